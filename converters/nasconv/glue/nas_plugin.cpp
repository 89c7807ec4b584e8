// The "NAS" converter: a NAS file is turned into a TAVEX file by the conversion tool nba2tvl, which is then
// loaded through the "TVQ" converter with the mapping table "TAVEX_ALKIS" (objects, then relations); at the
// end the new objects get work-file identifiers made from their ALKIS object numbers.
//
// The tool runs as a process of its own, started by ShellExec with an argument vector: the values go to it
// as quoted words, never through a shell. A conversion started before (PREPARE) is waited for at most
// "SYSTEM.NASWartezeit" seconds (default one hour), so that a tool that died cannot hang the session; a tool
// that fails leaves its reason beside the result file and the wait ends at once.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core.h"
#include "nas_glue.h"
#include "support/conv/conv.h"

namespace tervalo::converters::nasconv {

namespace {

bool exists(const std::string& p) {
    struct stat st {};
    return stat(p.c_str(), &st) == 0;
}

// The child processes of this program that still run (ended ones not yet collected do not count), from /proc.
int runningChildren() {
    DIR* d = opendir("/proc");
    if (!d) return 0;
    const pid_t self = getpid();
    int n = 0;
    while (const dirent* e = readdir(d)) {
        if (!std::isdigit(static_cast<unsigned char>(e->d_name[0]))) continue;
        std::ifstream in(std::string("/proc/") + e->d_name + "/stat");
        std::string line;
        std::getline(in, line);
        // "pid (name) state ppid ...": the name may hold blanks and parentheses, so read after the last ")".
        std::size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        long parent = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %ld", &state, &parent) == 2 && parent == self &&
            state != 'Z' && state != 'X')
            ++n;
    }
    closedir(d);
    return n;
}

// At most three conversions a processor run at once: NUMBER_OF_PROCESSORS when it is set, else the processors
// online.
int conversionLimit() {
    long cpus = 0;
    if (const char* v = std::getenv("NUMBER_OF_PROCESSORS")) cpus = std::strtol(v, nullptr, 10);
    if (cpus <= 0) cpus = sysconf(_SC_NPROCESSORS_ONLN);
    return static_cast<int>(3 * std::max(1L, cpus));
}

std::string readAll(const std::string& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    std::string t = s.str();
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
    return t;
}

void run(WorkFile* ctx, const std::string& line) { CR_free(SYSdispatchBefehl(ctx, line.c_str())); }

std::string quoted(const std::string& v) {
    char* q = SYSquoteArg(v.c_str());
    std::string s = q ? q : "\"\"";
    Free(q);
    return s;
}

// The values that travel to the tool and into load commands must not hold what a command interpreter
// would read as its own.
bool plainValue(const std::string& v, const char* forbidden) { return v.find_first_of(forbidden) == std::string::npos; }

// Clears the loading state on every way out of the read.
struct LoadingState {
    WorkFile* ctx;
    bool on;
    LoadingState(WorkFile* c, bool set) : ctx(c), on(set) {
        if (on) DBsetLoadingStatus(ctx, 1);
    }
    ~LoadingState() {
        if (on) DBsetLoadingStatus(ctx, 0);
    }
};

} // namespace

std::string nas_markerPath(const std::string& workDirectory, const std::string& state, const std::string& baseName) {
    return workDirectory + "/TAVEX_DataOut/xyz/Nas/alkis/" + state + "/Tervalo/" + baseName + ".tvqok";
}

std::string nas_baseName(const std::string& planName) {
    std::string b = planName;
    for (char& c : b) c = c == ' ' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return b;
}

std::intptr_t nas_readNasFile(int argc, char** argv, const ConverterDescriptor*, const char* planName,
                              const char* directory, int, WorkFile* ctx, const char* fullPath, DBItem* target, int,
                              std::intptr_t, std::intptr_t, std::intptr_t) {
    IOPipes* out = DBgetIOpipes(ctx);
    bool hasFullPath = fullPath && *fullPath;
    const char* file = hasFullPath ? fullPath : planName;
    const char* dir = hasFullPath ? "" : (directory ? directory : "");
    if (!file || !*file) return 0;
    char completed[CORE_PATH_MAX] = "";
    if (SYSfullPath(nullptr, nullptr, file, ".XML", completed, dir, dir, 0, sizeof completed) != 0) return 0;
    std::string path = completed;
    if (!exists(path)) {
        // The completed extension is upper case; a file written on Linux usually carries it in lower case.
        std::string lower = path;
        if (lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".XML") == 0) {
            lower.replace(lower.size() - 4, 4, ".xml");
            if (exists(lower)) path = lower;
        }
    }
    char native[CORE_PATH_MAX] = "";
    if (SYSresolvePath(path.c_str(), native, sizeof native, 0) == 0) path = native;
    if (std::FILE* f = std::fopen(path.c_str(), "r")) {
        std::fclose(f);
    } else {
        SYSmessageEx(ctx, "NAS", 112, 3, nullptr, path.c_str());
        return 0;
    }
    const char* schema = SYShasValueSwitchText(argc, argv, "Schema");
    const char* state = SYShasValueSwitchText(argc, argv, "Bundesland");
    const char* crs = SYShasValueSwitchText(argc, argv, "KoordSys");
    if (!schema || !state || !crs) {
        SYSerrorMessage(ctx, 108);
        return 0;
    }
    std::string name = conv_fileNamePart(path);
    static const char kForbidden[] = "\"&|<>^%";
    if (!plainValue(schema, kForbidden) || !plainValue(state, kForbidden) || !plainValue(crs, kForbidden) ||
        !plainValue(name, kForbidden) || !plainValue(path, "\"%") || !*state ||
        std::strchr(state, '/') || std::strcmp(state, ".") == 0 || std::strcmp(state, "..") == 0) {
        SYSerrorMessage(ctx, 108);
        return 0;
    }
    int segmentId = 150;
    SYShasValueSwitchInt(argc, argv, "PLANTYP", &segmentId);
    int slot = 0;
    SYShasValueSwitchInt(argc, argv, "SLOT", &slot);
    bool prepare = SYShasSwitch(argc, argv, "PREPARE") != 0, prepared = SYShasSwitch(argc, argv, "ISPREPARED") != 0;
    bool visible = SYShasSwitch(argc, argv, "VISIBLE") != 0;

    DBPlan* plan = nullptr;
    DBSegment* segment = nullptr;
    uint16_t kind = target ? DBreturnPointerTyp(target) : static_cast<uint16_t>(PT_ROOT);
    if (kind == PT_PLAN) {
        plan = static_cast<DBPlan*>(target);
        segment = DBownerOfPlan(plan);
    } else if (kind == PT_SEGMENT) {
        segment = static_cast<DBSegment*>(target);
    } else if (kind != PT_ROOT) {
        return 0;
    }
    if (!segment) {
        segment = DBsegmentFromID(ctx, segmentId);
        if (!segment) segment = DBaddSegment(ctx, segmentId);
        if (!segment) {
            SYSerrorMessage(ctx, 114);
            return 0;
        }
    }
    std::string base = SYSdataDirectory();
    // A plan made for this read that receives nothing goes again: nothing is left half loaded.
    DBPlan* made = nullptr;
    auto giveUp = [&]() -> std::intptr_t {
        if (made) DBdeletePlan(made);
        return 0;
    };
    if (!prepare && !plan) {
        plan = DBaddPlan(segment, name.c_str(), 1, 0.0, 0.0, 500.0, 1000.0, 1000.0, conv_directoryPart(path).c_str(), 1,
                         0, 0, 3, "RUZ", 0.001);
        if (!plan) {
            if (conv_findPlanInSegment(segment, name.c_str()))
                IOwprintf(out, "Plan %s kann nicht angelegt werden, da schon vorhanden !\n", name.c_str());
            else
                IOwprintf(out, "Plan %s kann nicht angelegt werden !\n", name.c_str());
            return 0;
        }
        DBmodifySegmentSelectability(plan, 1);
        made = plan;
    }
    if (plan) DBsetOpenPlan(ctx, plan);
    LoadingState loading(ctx, !hasFullPath);

    std::string tool = base + "/system/filter/tavex/nba2tvl";
    if (!exists(tool)) {
        SYSmessageEx(ctx, "NAS", 113, 3, nullptr, tool.c_str());
        return giveUp();
    }
    // The temporary folder of the platform when TEMP is not set, as on most Linux systems.
    const char* temp = std::getenv("TEMP");
    if (!temp || !*temp) temp = std::getenv("TMPDIR");
    if (!temp || !*temp) temp = "/tmp";
    if (!exists(temp)) {
        SYSmessageEx(ctx, "NAS", 114, 3, nullptr, temp);
        return giveUp();
    }
    std::string work = std::string(temp) + "/" + std::to_string(slot);
    std::string baseName = nas_baseName(name);
    std::string marker = nas_markerPath(work, state, baseName);
    std::string errorFile = marker.substr(0, marker.size() - 6) + ".tvqerr";

    if (!prepared && !exists(marker)) {
        // Conversions started before (PREPARE) run beside the session: a new one waits while too many run,
        // as long as a prepared one is waited for.
        int waitLimit = DBgetVariableLong(ctx, "SYSTEM.NASWartezeit", 3600, 8);
        for (int waited = 0; runningChildren() >= conversionLimit(); ++waited) {
            if (waited >= waitLimit || (DBgetBreak(ctx) & 0xE)) {
                SYSmessageEx(ctx, "NAS", 117, 3, nullptr, waited, conversionLimit());
                return giveUp();
            }
            usleep(1000 * 1000);
        }
        std::string parameters = quoted(base) + " " + quoted(schema) + " " + quoted(state) + " " + quoted(path) + " " +
                                 quoted(baseName) + " " + quoted(crs) + " " + quoted(work) + (prepare ? "" : " /WAIT");
        std::string line = "ShellExec " + quoted("PROGRAM/" + tool) + " " + quoted("PARAMETER/" + parameters) +
                           " PROCESS" + (visible ? "" : " INVISIBLE") + (prepare ? "" : " WAIT RETURN");
        std::remove(errorFile.c_str());
        CommandResult r = SYSdispatchBefehl(ctx, line.c_str());
        int code = CR_isText(r) ? 1 : CR_number(r);
        CR_free(r);
        if (!prepare && code != 0) {
            std::string why = exists(errorFile) ? readAll(errorFile) : "";
            SYSmessageEx(ctx, "NAS", 115, 3, nullptr, code, why.c_str());
            return giveUp();
        }
    }
    if (prepare) return giveUp();
    if (prepared) {
        int limit = DBgetVariableLong(ctx, "SYSTEM.NASWartezeit", 3600, 8);
        for (int waited = 0; !exists(marker); ++waited) {
            if (exists(errorFile)) {
                SYSmessageEx(ctx, "NAS", 115, 3, nullptr, 1, readAll(errorFile).c_str());
                return giveUp();
            }
            if (waited >= limit || (DBgetBreak(ctx) & 0xE)) {
                SYSmessageEx(ctx, "NAS", 116, 3, nullptr, waited, marker.c_str());
                return giveUp();
            }
            usleep(1000 * 1000);
        }
    }
    if (!exists(marker)) {
        IOwprintf(out, "Fehler: Datei %s nicht vorhanden !\n", marker.c_str());
        return giveUp();
    }
    for (const char* pass : {"", " /istrelation"}) {
        if (!exists(marker)) {
            SYSmessageEx(ctx, "NAS", 111, 3, nullptr, marker.c_str());
            continue;
        }
        run(ctx, std::string("Load format/TVQ") + pass + " /oldplan LOGFILE/TAVEX_ALKIS destinationFormat/RUZ " +
                     quoted("name/" + marker));
    }
    if (plan) DBsetOpenPlan(ctx, plan);
    nas_assignIdentifiers(ctx);
    return reinterpret_cast<std::intptr_t>(plan);
}

} // namespace tervalo::converters::nasconv

namespace {

using namespace tervalo::converters::nasconv;

ConverterDescriptor makeDescriptor() {
    ConverterDescriptor d{};
    d.size = sizeof(ConverterDescriptor);
    d.next = nullptr;
    d.name = "NAS";
    d.conv_read = nas_readNasFile;
    d.conv_unlock = conv_releasePlanLock;
    d.conv_lock = conv_acquirePlanLock;
    d.description = "";
    d.extensions = "xml;nas";
    d.displayName = "NAS";
    d.conv_query = nas_queryFileInfo;
    d.kind = 0;
    return d;
}

} // namespace

TERVALO_EXPORT const ConverterDescriptor* __CONVERT_PROCS(WorkFile*) {
    static const ConverterDescriptor descriptor = makeDescriptor();
    return &descriptor;
}
