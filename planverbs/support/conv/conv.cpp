// Converter lookup, the plan-file lock pair and the small name and layer helpers of the converters.
#include "support/conv/conv.h"
#include "support/planframes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int DEFAULT_LAYER = 150;

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

// The number of the segment that holds the plan, which is also its register layer.
int layerOfPlan(DBPlan* plan) {
    DBSegment* segment = DBownerOfPlan(plan);
    SegmentSettings s{};
    if (!segment || DBreturnSegmentSettings(segment, &s, 1) != 0) return 0;
    return s.number;
}

// A plan file that exists but may not be written (no write permission, or no write bit at all: the read-only
// attribute of the files these plans come from).
bool writeProtected(const std::string& path) {
    char native[CORE_PATH_MAX];
    if (SYSresolvePath(path.c_str(), native, sizeof native, 1) != 0) return false;
    struct stat st {};
    if (stat(native, &st) != 0) return false;
    // This test has to come before access(), which grants a privileged process write access even
    // when the file has no write bit at all.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return true;
    return access(native, W_OK) != 0;
}

} // namespace

const ConverterDescriptor* plan_findConverter(const ConverterDescriptor* head, const char* name) {
    if (!name) return nullptr;
    // Descriptors without a name are passed over, and between equal names the order of the list
    // decides.
    for (const ConverterDescriptor* d = head; d; d = d->next)
        if (d->name && SYSstrcasecmp(d->name, name) == 0) return d;
    return nullptr;
}

bool plan_hasWildcard(const char* text) {
    if (!text) return false;
    for (const char* p = text; *p; ++p) {
        if (*p == '\\') {
            if (!p[1]) return false;
            // Skips the escaped character as well: in "a\*b*" the first '*' is passed over and the
            // second one gives true.
            ++p;
            continue;
        }
        if (*p == '*' || *p == '?' || *p == '[') return true;
    }
    return false;
}

// Only the last ';' splits root from layer, and the separators around it are reduced to one:
// "C:\plans\;\12\" becomes root "C:\plans" and layer "12\", joined as "C:\plans\12\". If one side
// is empty, the other stands alone.
std::string conv_planFolder(const char* directory) {
    std::string name = directory ? directory : "";
    std::size_t list = name.rfind(';');
    if (list != std::string::npos) {
        std::string root = name.substr(0, list), layer = name.substr(list + 1);
        // At least one character stays, so a root of "/" survives; the join below then sees its
        // separator and adds none.
        while (root.size() > 1 && isSeparator(root.back()))
            root.pop_back();
        while (!layer.empty() && isSeparator(layer.front()))
            layer.erase(0, 1);
        name = root.empty()               ? layer
               : layer.empty()            ? root
               : isSeparator(root.back()) ? root + layer
                                          : root + '\\' + layer;
    }
    return name;
}

// Locking and unlocking both build their name here, with buffers of the same size. A change that
// reached only one of them would leave locks that are never found again.
void conv_lockName(const PlanSettings& settings, char* buffer, std::size_t size) {
    std::string name = conv_planFolder(settings.directory);
    if (!name.empty() && !isSeparator(name.back())) name += '\\';
    name += settings.name;
    SYSstrlcpy(buffer, name.c_str(), size);
}

// The answer is 0 even when nothing could be released, for example when the plan's settings cannot
// be read. A given plan overrides both `settings` and the layer, which otherwise stays 0.
std::intptr_t conv_releasePlanLock(DBPlan* plan, int flags, const PlanSettings* settings,
                                   std::intptr_t ignored, WorkFile* ctx,
                                   const ConverterDescriptor* descriptor) {
    (void)ignored;
    PlanSettings local{};
    int layer = 0;
    if (plan) {
        if (DBreturnPlanSettings(plan, &local, 1) != 0) return 0;
        settings = &local;
        layer = layerOfPlan(plan);
    }
    if (!settings || !descriptor) return 0;
    char lockName[500];
    conv_lockName(*settings, lockName, sizeof lockName);
    // Flag bit 0 passes no work file, which widens the release from this work file's lock to those
    // of all holders.
    const char* workFile = (flags & 1) ? nullptr : DBgetWorkfile(ctx);
    // Every mode of this holder is released: a shared lock taken by the same slot must not outlive the plan.
    SYSlockEntsperren(lockName, descriptor->name, layer, 0, workFile, nullptr, "");
    return 0;
}

// With a plan given, its own settings and segment number replace the `settings` and `layer`
// arguments. A result of 1 also covers unreadable settings and a descriptor without a name; these
// return before any lock is requested.
std::intptr_t conv_acquirePlanLock(DBPlan* plan, int ignored, const PlanSettings* settings, int layer,
                                   int shared, WorkFile* ctx, const ConverterDescriptor* descriptor) {
    (void)ignored;
    PlanSettings local{};
    if (plan) {
        if (DBreturnPlanSettings(plan, &local, 1) != 0) return 1;
        settings = &local;
        layer = layerOfPlan(plan);
    }
    if (!settings || !descriptor || !descriptor->name) return 1;
    char lockName[500];
    conv_lockName(*settings, lockName, sizeof lockName);
    char user[100];
    SYSgetUserName(user, sizeof user);
    const char* workFile = DBgetWorkfile(ctx);
    int state = 0;
    LockRecord record{};
    SYSlockSperren(ctx, lockName, &state, user, workFile ? workFile : "", shared ? 'S' : 'W',
                   descriptor->name, layer, shared, "", &record);
    if (state != 0) return state;
    std::string file = std::string(lockName) + "." + descriptor->name;
    // The write check runs only once the lock is held, so a refusal has to give the lock back,
    // under the same name, layer and work file it was taken with. The file tested is the lock name
    // plus the converter's name as extension.
    if (writeProtected(file)) {
        SYSlockEntsperren(lockName, descriptor->name, layer, 0, workFile ? workFile : "", nullptr, "");
        return 1;
    }
    return 0;
}

int conv_findPlanInSegment(DBSegment* segment, const char* name) {
    if (!segment || !name) return 0;
    for (DBPlan* p = DBfirstPlanOfSegment(segment); p; p = DBnextPlanOfSegment(p)) {
        PlanSettings s{};
        // A plan whose settings cannot be read is skipped and does not end the search.
        if (DBreturnPlanSettings(p, &s, 1) == 0 && SYSstrcasecmp(s.name, name) == 0) return 1;
    }
    return 0;
}

int conv_trailingNumber(const char* text) {
    if (!text) return 0;
    std::size_t n = std::strlen(text);
    // Runs from the end down to index 1, because the test looks at the character before. In
    // "Mitte12" the '2' fails since '1' precedes it, then the '1' behind 'e' starts the run and
    // gives 12.
    for (std::size_t p = n; p-- > 1;) {
        if (std::isdigit(static_cast<unsigned char>(text[p])) &&
            !std::isdigit(static_cast<unsigned char>(text[p - 1]))) {
            long v = 0;
            // The limit on v ends the loop after nine significant digits, so the value stays
            // within int: "A1234567890" gives 123456789.
            for (const char* q = text + p; std::isdigit(static_cast<unsigned char>(*q)) && v < 100000000; ++q)
                v = v * 10 + (*q - '0');
            return static_cast<int>(v);
        }
    }
    return 0;
}

void conv_trimRight(char* text) {
    if (!text || !*text) return;
    std::size_t n = std::strlen(text);
    while (n > 1 && text[n - 1] == ' ')
        text[--n] = 0;
}

// Tries the folder name as a number first, which needs no register. Otherwise it asks the register
// that is already open and opens one only when none is. `outName` gets the number with at least
// three digits, the folder name, or the whole path when no register could be opened.
int conv_gdvDefaultLayer(const char* path, char* outName, WorkFile* ctx, const char* baseDirectory) {
    if (!path) path = "";
    std::string p = path;
    // The last component; with a trailing separator the one before it, which starts behind a separator or
    // ';'.
    std::string component;
    // Here ';' also separates, so "root;12\" yields the component "12".
    if (!p.empty() && isSeparator(p.back())) {
        std::string head = p.substr(0, p.size() - 1);
        std::size_t s = head.find_last_of("\\/;");
        component = s == std::string::npos ? head : head.substr(s + 1);
    } else {
        std::size_t s = p.find_last_of("\\/");
        component = s == std::string::npos ? p : p.substr(s + 1);
    }
    // Blanks are allowed among the digits, and `anyDigit` keeps a component made of blanks alone
    // from passing as a number.
    bool digits = !component.empty();
    bool anyDigit = false;
    for (char c : component) {
        if (std::isdigit(static_cast<unsigned char>(c)))
            anyDigit = true;
        else if (c != ' ')
            digits = false;
    }
    if (digits && anyDigit) {
        long v = std::strtol(component.c_str(), nullptr, 10);
        // Values outside 1 to 65535 fall back to 150, so "000" gives layer 150 and the name "150",
        // while "7" gives 7 and "007".
        if (v <= 0 || v > 65535) v = DEFAULT_LAYER;
        if (outName) std::snprintf(outName, 300, "%03ld", v);
        return static_cast<int>(v);
    }
    char current[500];
    DBgdvReturnGdvName(ctx, current);
    // Remembers whether this call opened the register: one that was open before belongs to the
    // caller and must stay open.
    bool opened = false;
    if (!*current) {
        opened = cmdlib_openFolderRegister(ctx, p.c_str(), component.c_str(), baseDirectory);
        DBgdvReturnGdvName(ctx, current);
    }
    if (!*current) {
        if (outName) SYSstrlcpy(outName, path, 300);
        return DEFAULT_LAYER;
    }
    std::string name = component;
    std::size_t cut = name.find_last_of('\\');
    if (cut != std::string::npos) name.resize(cut);
    GdvLayer rec{};
    // The layer has to be read before the register is closed. On failure the answer is 0 and
    // `outName` is left as it was.
    int rc = DBgdvReturnLayer(ctx, 0, &rec, 2, nullptr);
    if (opened) DBgdvClose(ctx);
    if (rc != 0) return 0;
    if (outName) SYSstrlcpy(outName, name.c_str(), 300);
    return rec.number ? rec.number : DEFAULT_LAYER;
}

std::string conv_joinPath(const std::string& directory, const std::string& name) {
    std::string d = directory;
    // A drive alone says nothing about a folder, so "X:" with "flur.shp" gives just "flur.shp".
    if (d.size() == 2 && d[1] == ':') d.clear();
    std::string out = d.empty() ? name : (isSeparator(d.back()) ? d + name : d + "/" + name);
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

std::string conv_fileNamePart(const std::string& path) {
    std::size_t s = path.find_last_of("/\\");
    return s == std::string::npos ? path : path.substr(s + 1);
}

std::string conv_directoryPart(const std::string& path) {
    std::size_t s = path.find_last_of("/\\");
    return s == std::string::npos ? std::string() : path.substr(0, s + 1);
}

bool conv_isPlainName(const char* name) {
    if (!name || !*name || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
    return !std::strpbrk(name, "/\\");
}

std::string conv_sessionUser(WorkFile* ctx) {
    char login[200] = "";
    DBgetLogin(ctx, login, sizeof login);
    // A login of "*" counts as no login, and the account name is used.
    if (*login && std::strcmp(login, "*") != 0) return login;
    char user[100] = "";
    SYSgetUserName(user, sizeof user);
    return user;
}

uint8_t conv_rightsTo(WorkFile* ctx, const std::string& path) {
    AccessRightsRecord* r = SYSparseRights(ctx, path.c_str(), conv_sessionUser(ctx).c_str());
    if (!r) return RIGHT_READ | RIGHT_WRITE | RIGHT_DELETE;
    // The rights are copied out first, because the record is released before the return.
    uint8_t rights = r->fileRights;
    SYSfreeRights(r);
    return rights;
}

// A record that exists but holds no text gives an empty result with `found` true, which is how a
// caller tells it from a missing one.
std::string conv_recordText(const DBItem* item, const char* name, bool* found) {
    if (found) *found = false;
    DBInfoRecord* r = DBfindInformationRecord(item, name);
    if (!r) return {};
    if (found) *found = true;
    char value[64] = "";
    int length = sizeof value - 1;
    DBreturnInformationRecord(r, nullptr, nullptr, value, &length);
    // The terminating zero is set from the reported length; a length outside the buffer gives
    // empty text instead of a write beyond it.
    value[length >= 0 && length < static_cast<int>(sizeof value) ? length : 0] = 0;
    return value;
}

std::string conv_planSystem(DBPlan* plan) {
    std::string target;
    for (DBInfoRecord* r = DBfirstInformationRecord(plan); r; r = DBnextInformationRecord(r)) {
        char name[201] = "", value[201] = "";
        int nameLength = 200, valueLength = 200;
        if (DBreturnInformationRecord(r, name, &nameLength, value, &valueLength) != 0) continue;
        value[valueLength >= 0 && valueLength <= 200 ? valueLength : 0] = 0;
        if (SYSstrcasecmp(name, "CRS") == 0 && *value) return value;
        // TRD is only remembered, since a CRS record further on still has to win. Among several
        // filled TRD records the last one counts.
        if (SYSstrcasecmp(name, "TRD") == 0 && *value) target = value;
    }
    if (!target.empty()) return target;
    PlanSettings s{};
    // The field may be filled to its last byte without a terminating zero, so its length is
    // bounded by the array size.
    if (DBreturnPlanSettings(plan, &s, 1) == 0) return std::string(s.crs, strnlen(s.crs, sizeof s.crs));
    return {};
}

std::string conv_workFileSystem(WorkFile* ctx, DBPlan* except) {
    if (const char* own = DBgetCoordSys(ctx); own && *own) return own;
    for (DBSegment* seg = DBfirstSegment(ctx); seg; seg = DBnextSegment(seg))
        for (DBPlan* p = DBfirstPlanOfSegment(seg); p; p = DBnextPlanOfSegment(p))
            if (p != except)
                if (std::string other = conv_planSystem(p); !other.empty()) return other;
    return {};
}

std::string conv_planFilePath(DBPlan* plan) {
    PlanSettings s{};
    if (!plan || DBreturnPlanSettings(plan, &s, 1) != 0) return {};
    std::string dir(s.directory, strnlen(s.directory, sizeof s.directory));
    std::string name(s.name, strnlen(s.name, sizeof s.name));
    return name.empty() ? std::string() : conv_joinPath(dir, name);
}

// A path that is empty or cannot be examined is never the same as another, so two missing files
// with equal names give false.
bool conv_sameFile(const std::string& a, const std::string& b) {
    struct stat x {
    }, y{};
    if (a.empty() || b.empty() || stat(a.c_str(), &x) != 0 || stat(b.c_str(), &y) != 0) return false;
    return x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

// The file is examined once before the loops and its device and inode are compared with those of
// each candidate. A null or empty format accepts plans of every format.
DBPlan* conv_planReadingFile(WorkFile* ctx, const std::string& path, const char* format) {
    struct stat st {};
    if (!ctx || path.empty() || stat(path.c_str(), &st) != 0) return nullptr;
    std::size_t n = format ? std::strlen(format) : 0;
    for (DBSegment* seg = DBfirstSegment(ctx); seg; seg = DBnextSegment(seg)) {
        if (DBidFromSegment(seg) >= 65000) continue;
        for (DBPlan* p = DBfirstPlanOfSegment(seg); p; p = DBnextPlanOfSegment(p)) {
            PlanSettings s{};
            if (DBreturnPlanSettings(p, &s, 1) != 0 || (n && SYSstrncasecmp(s.format, format, n) != 0))
                continue;
            struct stat other {};
            std::string own = conv_planFilePath(p);
            if (!own.empty() && stat(own.c_str(), &other) == 0 && other.st_dev == st.st_dev &&
                other.st_ino == st.st_ino)
                return p;
        }
    }
    return nullptr;
}

// With a field of width 80, 60 bytes keep 80, 100 bytes ask for 100, and 300 bytes give -1. The
// fit is tested first, so a field that is wide enough keeps its width even above the limit.
int conv_textFieldWidth(int fieldWidth, std::size_t storedBytes) {
    // A negative width would turn into a huge unsigned number in this comparison, so it counts as
    // 0.
    if (storedBytes <= static_cast<std::size_t>(std::max(fieldWidth, 0))) return fieldWidth;
    if (storedBytes > static_cast<std::size_t>(CONV_TEXT_FIELD_LIMIT)) return -1;
    return static_cast<int>(storedBytes);
}

// Counts characters by their lead bytes: "Müll" has 5 bytes in UTF-8, takes 4 in a single-byte
// page and 5 in page 936, where the ü takes two.
std::size_t conv_storedTextLength(const std::string& utf8, int codePage) {
    if (codePage == 0 || codePage == 65001) return utf8.size();
    bool doubleByte = codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950;
    std::size_t n = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        if ((c & 0xC0) == 0x80) continue; // a continuation byte of the character before
        n += doubleByte && c >= 0x80 ? 2 : 1;
    }
    return n;
}
