// GetUser: who is working. The account name, or with FULLNAME the account's full name and with COMMENT the
// rest of its description, both from the user database (the GECOS field: full name, then office, phones and
// other notes, separated by commas). FULLNAME wins over COMMENT. The result is a text of the core allocator
// (200 bytes, cut at a character boundary); it is printed unless SILENT is given or the session is silent.
// When the user database has no entry for the account, the login name of the session is answered, printed
// never and whatever the switches.
#include <pwd.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "core.h"

namespace {

constexpr std::size_t kResultSize = 200;

char* resultText(const std::string& value) {
    auto* out = static_cast<char*>(Malloc(kResultSize));
    if (!out) return nullptr;
    std::memset(out, 0, kResultSize);
    std::memcpy(out, value.data(), std::min(value.size(), kResultSize - 1));
    SYSutf8Truncate(out, kResultSize);
    return out;
}

} // namespace

TERVALO_EXPORT CommandResult GetUser(int argc, char** argv, WorkFile* ctx) {
    try {
        long room = sysconf(_SC_GETPW_R_SIZE_MAX);
        std::vector<char> buffer(room > 0 ? static_cast<std::size_t>(room) : 16384);
        passwd entry{};
        passwd* found = nullptr;
        if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
            std::string gecos = found->pw_gecos ? found->pw_gecos : "";
            std::size_t comma = gecos.find(',');
            std::string value = found->pw_name ? found->pw_name : "";
            if (SYShasSwitch(argc, argv, "FULLNAME"))
                value = gecos.substr(0, comma);
            else if (SYShasSwitch(argc, argv, "COMMENT"))
                value = comma == std::string::npos ? std::string() : gecos.substr(comma + 1);
            char* text = resultText(value);
            if (!text) return 0;
            if (!(getEcho(ctx) & 0x200) && !SYShasSwitch(argc, argv, "SILENT"))
                IOwprintf(DBgetIOpipes(ctx), "%s\n", text);
            return CR_fromText(text);
        }
        char login[kResultSize] = "";
        if (SYSgetUserName(login, sizeof login) != 0 || !login[0]) return 0;
        return CR_fromText(resultText(login));
    } catch (...) {
        return 0;
    }
}
