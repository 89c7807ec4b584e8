// Script functions over the core's key pairs, digests and base64: key pairs, encryption to hexadecimal text
// and back, digests, password digests with salt, salts, base64 both ways.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core.h"
#include "cryptokeys.h"

namespace {

// The copy is made with Malloc and handed to CR_fromText, so nothing is freed here. Without memory
// the result is 0, the same as for the other failures in these functions.
CommandResult textResult(const std::string& s) {
    char* t = static_cast<char*>(Malloc(s.size() + 1));
    if (!t) return 0;
    std::memcpy(t, s.data(), s.size());
    t[s.size()] = '\0';
    return CR_fromText(t);
}

// Encodes in two passes: the first, without a buffer, only asks for the size, the second writes.
// `room` goes in as the capacity and comes back as the length written, so the string is cut to it
// and the spare character never reaches the result.
CommandResult base64Result(const void* data, std::size_t length) {
    std::size_t need = 0;
    if (SYSbase64Encode(data, length, nullptr, &need) != 0) return 0;
    std::string out(need + 1, '\0');
    std::size_t room = out.size();
    if (SYSbase64Encode(data, length, out.data(), &room) != 0) return 0;
    out.resize(room);
    return textResult(out);
}

// Mirrors base64Result with a sizing pass and a decoding pass. The extra byte keeps the buffer
// non-empty even when the text decodes to nothing. `bytes` is usable only after true.
bool base64Bytes(const char* text, std::vector<unsigned char>& bytes) {
    std::size_t need = 0, length = std::strlen(text);
    if (SYSbase64Decode(text, length, nullptr, &need) != 0) return false;
    bytes.assign(need + 1, 0);
    std::size_t room = bytes.size();
    if (SYSbase64Decode(text, length, bytes.data(), &room) != 0) return false;
    bytes.resize(room);
    return true;
}

} // namespace

// Only a single argument is passed on; with none or several the core gets a null pointer. The
// core's answer is printed as a line of session output, while the command result stays 0.
TERVALO_EXPORT CommandResult s_generateKeypair(int argc, char** argv, WorkFile* ctx) {
    int answer = SYScryptGenerateKeypair(argc == 1 ? argv[0] : nullptr);
    IOwprintf(DBgetIOpipes(ctx), "%d\n", answer);
    return 0;
}

TERVALO_EXPORT CommandResult s_encrypt(int argc, char** argv, WorkFile*) {
    if (argc < 1) return 0;
    unsigned char cipher[384];
    // `length` carries the capacity in and the cipher length out; the loop below relies on the
    // latter.
    std::size_t length = sizeof cipher;
    if (SYScryptEncrypt(argv[0], std::strlen(argv[0]), cipher, &length, nullptr, 0) != 0) return 0;
    std::string hex;
    char pair[3];
    for (std::size_t i = 0; i < length; ++i) {
        // Each byte takes two digits, so 10 becomes "0a". s_decrypt reads fixed pairs and would
        // lose step without the leading zero.
        std::snprintf(pair, sizeof pair, "%02x", cipher[i]);
        hex += pair;
    }
    return textResult(hex);
}

TERVALO_EXPORT CommandResult s_decrypt(int argc, char** argv, WorkFile*) {
    if (argc < 1) return 0;
    // Two digits make one byte; an odd last digit is ignored, so "0aff1" gives the two bytes 0a
    // and ff.
    const std::size_t n = std::strlen(argv[0]) / 2;
    std::vector<unsigned char> cipher(n);
    for (std::size_t i = 0; i < n; ++i) {
        unsigned value = 0;
        if (std::sscanf(argv[0] + 2 * i, "%2x", &value) != 1) return 0;
        cipher[i] = static_cast<unsigned char>(value);
    }
    unsigned char plain[257];
    // The core is told of 256 bytes although the buffer has 257. The text taken below ends at the
    // first zero byte or at `length`, whichever comes first, so it needs no terminator.
    std::size_t length = 256;
    // A text that does not decrypt gives no result rather than the bytes of an empty buffer.
    if (SYScryptDecrypt(cipher.data(), cipher.size(), plain, &length, nullptr, 0) != 0) return 0;
    return textResult(std::string(reinterpret_cast<char*>(plain), strnlen(reinterpret_cast<char*>(plain), length)));
}

TERVALO_EXPORT CommandResult s_hash(int argc, char** argv, WorkFile*) {
    if (argc < 1) return 0;
    unsigned char digest[32];
    std::size_t length = sizeof digest;
    // The digest covers the characters of the argument without the terminating zero and leaves as
    // base64 text.
    if (SYScryptHash(argv[0], std::strlen(argv[0]), digest, &length) != 0) return 0;
    return base64Result(digest, length);
}

TERVALO_EXPORT CommandResult s_hashPassword(int argc, char** argv, WorkFile*) {
    const char* password = SYShasValueSwitchText(argc, argv, "password");
    if (!password) return 0;
    std::vector<unsigned char> data;
    if (const char* salt = SYShasValueSwitchText(argc, argv, "salt"))
        if (!base64Bytes(salt, data)) return 0;
    // rounds/ is read and not applied: stored digests are taken once, as the login checks them.
    int32_t rounds = 0;
    SYShasValueSwitchLong(argc, argv, "rounds", &rounds);
    // The password follows the decoded salt bytes, not the salt's base64 text. This order is part
    // of the digest: swapping it would make stored digests fail to match. Without a salt the
    // password is hashed alone.
    data.insert(data.end(), password, password + std::strlen(password));
    unsigned char digest[32];
    std::size_t length = sizeof digest;
    int rc = SYScryptHash(data.data(), data.size(), digest, &length);
    std::fill(data.begin(), data.end(), 0);
    if (rc != 0) return 0;
    return base64Result(digest, length);
}

TERVALO_EXPORT CommandResult s_generateSalt(int argc, char** argv, WorkFile*) {
    // The length counts random bytes, not characters of the result: the default 10 bytes become 16
    // characters of base64. Lengths outside 0 to 4096 give no result.
    int32_t length = 10;
    SYShasValueSwitchLong(argc, argv, "length", &length);
    if (length < 0 || length > 4096) return 0;
    // Salts come from the system's random source: 15-bit values scaled to bytes.
    std::random_device source;
    std::uniform_int_distribution<int> r(0, 32767);
    std::vector<unsigned char> bytes(static_cast<std::size_t>(length));
    // Scaling with rounding maps 0 to 0, 16384 to 128 and 32767 to 255.5, which the cast cuts to
    // 255, so the value stays within a byte.
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(r(source) * 255.0 / 32767.0 + 0.5);
    return base64Result(bytes.data(), bytes.size());
}

TERVALO_EXPORT CommandResult s_base64encode(int argc, char** argv, WorkFile*) {
    if (argc != 1) return 0;
    return base64Result(argv[0], std::strlen(argv[0]));
}

TERVALO_EXPORT CommandResult s_base64decode(int argc, char** argv, WorkFile*) {
    if (argc != 1) return 0;
    std::vector<unsigned char> bytes;
    if (!base64Bytes(argv[0], bytes)) return 0;
    return textResult(std::string(bytes.begin(), bytes.end()));
}
