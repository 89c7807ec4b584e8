// Digests and base64 for stored passwords. The digest is a standard key-derivation function (PBKDF2 with
// HMAC-SHA256 from libcrypto); its iteration count is fixed, because stored digests verify only with the
// count that made them.
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>

#include "basic.h"

namespace {
// Turns data into a 32-byte digest, converts bytes to and from base64 text, and compares two byte
// blocks. The functions share no state and answer 0 for success. The hash and base64 functions use
// their length argument in both directions: the room on entry, the bytes produced on return.
constexpr int kIterations = 100000;
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int decodeChar(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}
} // namespace

int SYScryptHash(const void* data, std::size_t length, unsigned char* digest,
                 std::size_t* digestLength) noexcept {
    // Null data is accepted only with length 0; the digest buffer must have room for 32 bytes.
    if (!digest || !digestLength || *digestLength < 32 || (!data && length)) return 1;
    static const unsigned char kNoSalt[1] = {0};
    int ok = PKCS5_PBKDF2_HMAC(static_cast<const char*>(data ? data : ""), static_cast<int>(length), kNoSalt,
                               0, kIterations, EVP_sha256(), 32, digest);
    if (ok != 1) return 1;
    *digestLength = 32;
    return 0;
}

// With `out` null it only reports the text length, without the terminator; the buffer then needs
// one byte more. For 4 bytes, (4 + 2) / 3 * 4 gives 8, so 9 bytes of room.
int SYSbase64Encode(const void* data, std::size_t length, char* out, std::size_t* outLength) noexcept {
    if (!outLength || (!data && length)) return 1;
    std::size_t need = (length + 2) / 3 * 4;
    if (!out) {
        *outLength = need;
        return 0;
    }
    if (*outLength < need + 1) return 1;
    const auto* p = static_cast<const unsigned char*>(data);
    std::size_t o = 0;
    for (std::size_t i = 0; i < length; i += 3) {
        // Three bytes form 24 bits, cut into four 6-bit indexes. The two bytes "Ma" (0x4D, 0x61)
        // give 0x4D6100, hence 19, 22, 4 and padding: "TWE=".
        uint32_t v = static_cast<uint32_t>(p[i]) << 16;
        if (i + 1 < length) v |= static_cast<uint32_t>(p[i + 1]) << 8;
        if (i + 2 < length) v |= p[i + 2];
        out[o++] = kAlphabet[(v >> 18) & 63];
        out[o++] = kAlphabet[(v >> 12) & 63];
        out[o++] = i + 1 < length ? kAlphabet[(v >> 6) & 63] : '=';
        out[o++] = i + 2 < length ? kAlphabet[v & 63] : '=';
    }
    out[o] = '\0';
    *outLength = o;
    return 0;
}

// With `out` null it counts the bytes without writing. Blanks and line breaks are skipped, a zero
// byte ends the text early, and no terminator is added to the output.
int SYSbase64Decode(const char* text, std::size_t length, unsigned char* out,
                    std::size_t* outLength) noexcept {
    if (!text || !outLength) return 1;
    std::size_t room = out ? *outLength : 0;
    std::size_t n = 0;
    uint32_t acc = 0;
    int bits = 0;
    bool padding = false;
    for (std::size_t i = 0; i < length && text[i]; ++i) {
        char c = text[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        if (c == '=') {
            padding = true;
            continue;
        }
        int v = decodeChar(c);
        if (v < 0 || padding) return 1;
        // Old bits may fall off the top of `acc`, as at most the lowest 12 are still needed. For
        // "TWE=", T and W give 12 bits: the upper 8 are 77 ('M') and 4 remain for the next
        // character.
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            if (out) {
                if (n >= room) return 1;
                out[n] = static_cast<unsigned char>((acc >> bits) & 0xFF);
            }
            ++n;
        }
    }
    *outLength = n;
    return 0;
}

// Answers 0 for equal and 1 for different or null. The time taken depends on the length, not on
// where the blocks differ.
int SYSconstantTimeCompare(const void* a, const void* b, std::size_t length) noexcept {
    if (!a || !b) return 1;
    return CRYPTO_memcmp(a, b, length) == 0 ? 0 : 1;
}
