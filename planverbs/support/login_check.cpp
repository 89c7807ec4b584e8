// The stored password form and its check (login_check.h). Buffers that held the password are wiped.
#include "support/login_check.h"

#include <cstring>
#include <string>
#include <vector>

#include "core.h"

int loginCheckPassword(const char* entered, const char* stored) {
    if (!entered || !stored || stored[0] != '$') return 1;
    // Dropping the leading "$" leaves "M$1$...", which splits into "M", "1" and the joined salt
    // and digest.
    std::string copy = stored + 1;
    std::vector<std::string> fields;
    std::size_t pos = 0;
    while (fields.size() < 3) {
        // The third field takes the whole remainder without looking for another separator.
        std::size_t e = fields.size() < 2 ? copy.find('$', pos) : std::string::npos;
        if (e == std::string::npos) {
            fields.push_back(copy.substr(pos));
            break;
        }
        fields.push_back(copy.substr(pos, e - pos));
        pos = e + 1;
    }
    if (fields.size() < 3) return 1;
    if (fields[0].substr(0, 4) != "M") return 1;
    if (fields[1].size() > 4) return 1;
    const std::string& third = fields[2];
    // 16 characters of salt and 44 of digest make 60. The test also guarantees that the fixed
    // 16-character read and the cut at 16 below stay inside the text.
    if (third.size() < 60) return 1;
    unsigned char salt[12];
    std::size_t saltLength = sizeof salt;
    if (SYSbase64Decode(third.c_str(), 16, salt, &saltLength) != 0) return 1;
    std::string expected = third.substr(16);
    std::size_t passwordLength = std::strlen(entered);
    // Salt first, then password without its terminator. loginMakePassword must build the same
    // sequence, or no stored password would match any more.
    std::vector<unsigned char> data(saltLength + passwordLength);
    std::memcpy(data.data(), salt, saltLength);
    std::memcpy(data.data() + saltLength, entered, passwordLength);
    unsigned char digest[32];
    std::size_t digestLength = sizeof digest;
    int rc = SYScryptHash(data.data(), data.size(), digest, &digestLength);
    // Wiped before the result is tested, so the failure path leaves no copy of the password in
    // this buffer either.
    explicit_bzero(data.data(), data.size());
    if (rc != 0) return 1;
    char text[64];
    std::size_t textLength = sizeof text;
    if (SYSbase64Encode(digest, digestLength, text, &textLength) != 0) return 1;
    // The comparison reads textLength bytes from both sides, so the lengths must agree first. An
    // overlong third field is turned away here.
    if (textLength != expected.size()) return 1;
    return SYSconstantTimeCompare(text, expected.data(), textLength);
}

std::string loginMakePassword(const char* password, const unsigned char* salt12) {
    if (!password || !salt12) return "";
    std::size_t n = std::strlen(password);
    // An 8-character password gives 20 bytes: 12 of salt, then the password.
    std::vector<unsigned char> data(12 + n);
    std::memcpy(data.data(), salt12, 12);
    std::memcpy(data.data() + 12, password, n);
    unsigned char digest[32];
    std::size_t digestLength = sizeof digest;
    int rc = SYScryptHash(data.data(), data.size(), digest, &digestLength);
    explicit_bzero(data.data(), data.size());
    if (rc != 0) return "";
    char saltText[32], digestText[64];
    // These carry the buffer sizes in and the text lengths out, and the strings below are built
    // from those lengths.
    std::size_t sl = sizeof saltText, dl = sizeof digestText;
    if (SYSbase64Encode(salt12, 12, saltText, &sl) != 0 || SYSbase64Encode(digest, digestLength, digestText, &dl) != 0)
        return "";
    // The prefix has 5 characters, so with 16 of salt and 44 of digest the stored form is 65 long.
    return std::string("$M$1$") + std::string(saltText, sl) + std::string(digestText, dl);
}
