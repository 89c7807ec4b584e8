// Paths, environment, installation folders and the registry replacement.
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "basic.h"
#include "internal/davcache.h"
#include "database.h"
#include "platform/path.h"
#include "platform/registry.h"
#include "system.h"

extern char** environ;

namespace {
// Held by SYSgetenv and SYSsetenv, so that a value is not replaced while it is being copied.
std::mutex g_envLock;
std::string g_dataDir, g_pluginDir;
std::once_flag g_dirsOnce;

// For each folder the environment variable wins, then a folder beside the executable's own if it
// is readable, then the built-in default. A variable set to an empty text counts as unset.
void findDirectories() {
    std::string exe = tervalo::platform::executableDirectory();
    if (const char* d = std::getenv("TERVALO_DATA"); d && *d)
        g_dataDir = d;
    else if (access((exe + "/../share/tervalo").c_str(), R_OK) == 0)
        g_dataDir = exe + "/../share/tervalo";
    else
        g_dataDir = TERVALO_DEFAULT_DATA_DIR;
    if (const char* p = std::getenv("TERVALO_PLUGINS"); p && *p)
        g_pluginDir = p;
    else if (access((exe + "/../lib/tervalo").c_str(), R_OK) == 0)
        g_pluginDir = exe + "/../lib/tervalo";
    else
        g_pluginDir = TERVALO_DEFAULT_PLUGIN_DIR;
}
} // namespace

// Whichever of the two getters runs first fixes both folders; later changes to the environment
// have no effect. The strings are not written again, so the returned pointer stays valid.
const char* SYSdataDirectory() noexcept {
    std::call_once(g_dirsOnce, findDirectories);
    return g_dataDir.c_str();
}

const char* SYSpluginDirectory() noexcept {
    std::call_once(g_dirsOnce, findDirectories);
    return g_pluginDir.c_str();
}

namespace {
// The drive letters follow the session's "SYSTEM.DriveMap" ("D=/srv/daten;E=/mnt/e"); without it they are
// dropped.
void followDriveMap() {
    static std::mutex lock;
    static std::string current;
    // Stays empty without a session, so a map set earlier is then replaced by an empty one.
    char map[2048] = "";
    if (WorkFile* s = DBsessionRoot()) DBgetVariableText(s, "SYSTEM.DriveMap", map, "", 8);
    std::lock_guard guard(lock);
    // Parsing and setting the map happen only when its text has changed, since this runs for every
    // path with a colon.
    if (current == map) return;
    current = map;
    tervalo::platform::setDriveMap(tervalo::platform::parseDriveMap(current));
}
} // namespace

// Returns 0 on success and 1 on bad arguments, too small a buffer, an exception or, with
// mustExist, a missing file. In that last case the result has already been filled in.
int SYSresolvePath(const char* path, char* result, std::size_t size, int mustExist) noexcept {
    if (!path || !result || size == 0) return 1;
    try {
        // A name on a connected WebDAV share is opened as its local copy.
        std::string copy;
        bool copied = false;
        if (tervalo::core::davLocalPath(path, copy, copied)) {
            // The terminator needs a byte too: a path of 10 characters needs a size of 11. A path
            // that does not fit is refused, not cut.
            if (copy.size() + 1 > size) return 1;
            SYSstrlcpy(result, copy.c_str(), size);
            return (mustExist && !copied) ? 1 : 0;
        }
        // Only a name with a colon can carry a drive letter; the others skip the session lookup.
        if (std::strchr(path, ':')) followDriveMap();
        bool found = false;
        std::string r = tervalo::platform::resolve(path, &found);
        if (r.size() + 1 > size) return 1;
        SYSstrlcpy(result, r.c_str(), size);
        return (mustExist && !found) ? 1 : 0;
    } catch (...) {
        return 1;
    }
}

// The exact spelling is tried first, and only then the first entry that matches without regard to
// case.
char* SYSgetenv(const char* name) noexcept {
    if (!name) return nullptr;
    std::lock_guard lock(g_envLock);
    // Copied while the lock is held, because a later setenv may invalidate the pointer getenv
    // returns.
    if (const char* v = std::getenv(name)) return SYSstrdup(v);
    std::size_t n = std::strlen(name);
    // The test for '=' directly after the name rejects longer names: "path" (n = 4) matches
    // "PATH=/bin", whose value starts at index 5, but not "PATHEXT=x".
    for (char** e = environ; e && *e; ++e)
        if (strncasecmp(*e, name, n) == 0 && (*e)[n] == '=') return SYSstrdup(*e + n + 1);
    return nullptr;
}

// A null value removes the variable whatever overwrite says. With overwrite 0 an existing value is
// kept and the call still returns 0.
int SYSsetenv(const char* name, const char* value, int overwrite) noexcept {
    if (!name || !*name) return 1;
    std::lock_guard lock(g_envLock);
    if (!value) return unsetenv(name) == 0 ? 0 : 1;
    return setenv(name, value, overwrite) == 0 ? 0 : 1;
}

// Returns an errno value for failures caught here: ENOENT for a null or empty path, ENOMEM for any
// exception.
int SYSuserFolder(const char* path, int make) noexcept {
    if (!path || !*path) return ENOENT;
    try {
        return tervalo::platform::userFolder(path, make != 0);
    } catch (...) {
        return ENOMEM;
    }
}

// Returns 2 for null names, a missing value and an exception alike. A null buffer or a size of 0
// still lets the caller ask for the type.
int SYSregistryGet(const char* key, const char* valueName, char* buffer, int size, int* type) noexcept {
    if (!key || !valueName) return 2;
    try {
        int t = 0;
        auto v = tervalo::platform::registryGet(key, valueName, &t);
        if (!v) return 2;
        if (buffer && size > 0) SYSstrlcpy(buffer, v->c_str(), static_cast<std::size_t>(size));
        if (type) *type = t;
        return 0;
    } catch (...) {
        return 2;
    }
}

// Values are handed on as text. A DWORD of exactly 4 bytes becomes its decimal digits, and null
// data becomes an empty text.
int SYSregistrySet(const char* key, const char* valueName, const void* data, int length, int type) noexcept {
    if (!key || !valueName) return 2;
    try {
        std::string value;
        if (type == tervalo::platform::REG_TYPE_DWORD && data && length == 4) {
            uint32_t v;
            std::memcpy(&v, data, 4);
            value = std::to_string(v);
        } else if (data) {
            // A negative length means the text is zero-terminated; otherwise it ends at the length
            // or at an earlier zero byte, so length 8 with "ab" and a terminator stores "ab".
            const char* s = static_cast<const char*>(data);
            value =
                length < 0 ? std::string(s) : std::string(s, strnlen(s, static_cast<std::size_t>(length)));
        }
        return tervalo::platform::registrySet(key, valueName, value, type) ? 0 : 1;
    } catch (...) {
        return 1;
    }
}

int SYSregistryKeyExists(const char* key) noexcept {
    if (!key) return 0;
    try {
        return tervalo::platform::registryKeyExists(key) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

// Each name is followed by a newline, the last one too. A null key and an exception give an empty
// text, the same as a key without names.
char* SYSregistryNames(const char* key, int subkeys) noexcept {
    if (!key) return SYSstrdup("");
    try {
        std::string out;
        for (const auto& n : tervalo::platform::registryNames(key, subkeys != 0))
            out += n + "\n";
        return SYSstrdup(out.c_str());
    } catch (...) {
        return SYSstrdup("");
    }
}

// A nonzero subkey makes name a key below key, otherwise it is one of key's values.
int SYSregistryDelete(const char* key, const char* name, int subkey) noexcept {
    if (!key || !name) return 1;
    try {
        bool ok = subkey ? tervalo::platform::registryDeleteKey(key, name)
                         : tervalo::platform::registryDeleteValue(key, name);
        return ok ? 0 : 1;
    } catch (...) {
        return 1;
    }
}
