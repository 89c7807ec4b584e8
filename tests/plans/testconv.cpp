// A converter for tests only: the format "TST" (text files "<name>.tst") whose slots write what they are
// called with to the session console as "[TST <slot> ...]" lines, and the format "TSX" that has no slots at
// all and keeps no register layers (kind 4), and the project format "PRJ" whose query slot adds (code 1) and
// removes (code 2) the plan references of a project plan.
//
// A "TST" file begins with the line "TST"; then "XY xmin ymin xmax ymax" gives the plan's extent and each
// "OBJECT <key>" line an object, "VERSION <n>" the stored version (1 without it). The words "REJECT" (the read fails), "NUMBER" (the read answers 5, a number
// and no plan), "NOWRITE" (writing it back fails) and "SELFREMOVE" (the converter removes the plan itself
// when it leaves, answering 464) make a file misbehave on purpose. Event 3 (a new plan) is refused for plans
// whose name begins with "Abgelehnt".
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core.h"
#include "support/conv/conv.h"

namespace {

// Supplies three chained converter descriptors whose behaviour the tests can watch and steer. The
// TST slots print a trace line through say and then work on small text files: filePath builds the
// file's path, readFile parses it, and tst_read, tst_write and tst_enumerate carry its contents to
// and from the core. Words inside the file choose the failures. When a plan leaves, tst_onEvent
// joins these parts: it writes a changed plan back through tst_write before it gives up the lock
// through tst_unlock. The PRJ query slot works on the plan's information records instead of files.
void say(WorkFile* ctx, const std::string& text) {
    IOwprintf(DBgetIOpipes(ctx), "[TST %s]\n", text.c_str());
}

// Turns both separators '\' and '|' into '/' and drops trailing slashes, so "a|b\" becomes "a/b".
// Null becomes the empty string.
std::string nativeDir(const char* dir) {
    std::string d = dir ? dir : "";
    for (auto& c : d)
        if (c == '\\' || c == '|') c = '/';
    // The size test keeps a lone "/", which would otherwise shrink to an empty directory.
    while (d.size() > 1 && d.back() == '/')
        d.pop_back();
    return d;
}

// An empty directory gives the bare file name, without a leading slash that would turn it into an
// absolute path.
std::string filePath(const char* dir, const std::string& name) {
    std::string n = name;
    // The length is tested first because the pointer to the last four characters would lie before
    // the start of a shorter name. The comparison is case-blind, so "a.TST" gets no second
    // extension.
    if (n.size() < 4 || SYSstrcasecmp(n.c_str() + n.size() - 4, ".tst") != 0) n += ".tst";
    std::string d = nativeDir(dir);
    return d.empty() ? n : d + "/" + n;
}

// Reverses filePath for a name that may carry a path: "dir\Plan.TST" becomes "Plan". A name that
// is just ".tst" stays as it is, since cutting it would leave nothing.
std::string baseName(std::string name) {
    for (auto& c : name)
        if (c == '\\') c = '/';
    size_t s = name.find_last_of('/');
    if (s != std::string::npos) name = name.substr(s + 1);
    if (name.size() > 4 && SYSstrcasecmp(name.c_str() + name.size() - 4, ".tst") == 0)
        name.resize(name.size() - 4);
    return name;
}

// The defaults hold for a file that cannot be read and for lines that are absent; ok tells the two
// apart. Words keep their spelling, so has compares them case-sensitively.
struct TstFile {
    bool ok = false;
    double box[4] = {0, 0, 0, 0};
    int version = 1;
    std::vector<int> keys;
    std::vector<std::string> words;
    bool has(const char* w) const {
        for (const auto& x : words)
            if (x == w) return true;
        return false;
    }
};

// Answers ok = false when the path does not resolve, the file cannot be opened or its first line
// does not begin with "TST". Later lines may come in any order; if XY or VERSION is repeated, the
// later one counts.
TstFile readFile(const std::string& path) {
    TstFile f;
    char native[CORE_PATH_MAX];
    if (SYSresolvePath(path.c_str(), native, sizeof native, 1) != 0) return f;
    std::ifstream in(native);
    std::string line;
    if (!std::getline(in, line) || line.rfind("TST", 0) != 0) return f;
    f.ok = true;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string w;
        s >> w;
        if (w == "XY") {
            s >> f.box[0] >> f.box[1] >> f.box[2] >> f.box[3];
        } else if (w == "VERSION") {
            s >> f.version;
        } else if (w == "OBJECT") {
            // A bare OBJECT line leaves k at 0 and still counts as one object.
            int k = 0;
            s >> k;
            f.keys.push_back(k);
        } else if (!w.empty()) {
            // Just the first word of a line is kept, so text after REJECT or NOWRITE has no
            // effect.
            f.words.push_back(w);
        }
    }
    return f;
}

// Declared ahead because makeTst stores its address before the definition further down.
std::intptr_t tst_onEvent(int event, int, int argc, char** argv, const ConverterDescriptor* d, WorkFile* ctx,
                          DBPlan* plan);

std::intptr_t tst_preLoad(int one, int, int, char**, const ConverterDescriptor*, char* name, char* dir,
                          WorkFile* ctx) {
    say(ctx, "preLoad " + std::to_string(one) + " " + (name ? name : "") + " dir=" + (dir ? dir : ""));
    return 0;
}

// Answers the plan pointer as an integer, or 0 for a failed read. The file is parsed and its
// misbehaving words are checked before anything is added, so a rejected file leaves no segment or
// plan behind.
std::intptr_t tst_read(int, char**, const ConverterDescriptor* d, const char* planName, const char* directory,
                       int updateFlag, WorkFile* ctx, const char* fullPath, DBItem* target, int flags,
                       std::intptr_t, std::intptr_t, std::intptr_t) {
    std::string name = planName ? planName : "";
    say(ctx, "read " + name + " dir=" + (directory ? directory : "") +
                 " update=" + std::to_string(updateFlag) + " flags=" + std::to_string(flags) +
                 (fullPath ? std::string(" full=") + fullPath : ""));
    // A non-empty full path wins over directory and name.
    std::string path = fullPath && *fullPath ? std::string(fullPath) : filePath(directory, name);
    TstFile f = readFile(path);
    if (!f.ok || f.has("REJECT")) return 0;
    if (f.has("NUMBER")) return 5;
    DBPlan* plan = nullptr;
    // The target decides where the objects go: into a given plan, into a new plan in a given
    // segment, or into a new plan in a segment added with number 150. A given plan keeps its
    // settings, and no lock is taken for it here.
    uint16_t kind = DBreturnPointerTyp(target);
    if (kind == PT_PLAN) {
        plan = static_cast<DBPlan*>(target);
    } else {
        DBSegment* seg = kind == PT_SEGMENT ? static_cast<DBSegment*>(target) : DBaddSegment(ctx, 150);
        // The plan's directory comes from the full path when there is one, so "/p/a.tst" gives
        // "/p". tst_write and tst_onEvent later find the file again through this directory and the
        // plan name.
        std::string dir = fullPath && *fullPath ? nativeDir(path.substr(0, path.find_last_of('/')).c_str())
                                                : std::string(directory ? directory : "");
        plan = DBaddPlan(seg, baseName(name).c_str(), f.version, f.box[0], f.box[1], 1000.0, f.box[2], f.box[3],
                         dir.c_str(), updateFlag, 0, 0, 0, "TST", 0.001);
        if (!plan) return 0;
        // A lock held elsewhere does not stop the load; the plan just loses PLAN_WRITABLE.
        // tst_onEvent tests that flag, so such a plan is neither written back nor unlocked when it
        // leaves.
        if (updateFlag && conv_acquirePlanLock(plan, 0, nullptr, 0, 0, ctx, d) != 0) {
            say(ctx, "locked " + baseName(name));
            PlanSettings s{};
            DBreturnPlanSettings(plan, &s, 1);
            s.flags &= static_cast<uint8_t>(~PLAN_WRITABLE);
            DBmodifyPlanSettings(plan, PLM_FLAGS, &s, 2);
        }
    }
    for (int k : f.keys) {
        int16_t key = static_cast<int16_t>(k);
        DBaddObject(plan, &key, 1);
    }
    return reinterpret_cast<std::intptr_t>(plan);
}

// An empty or null file name falls back to the plan's own name, and a null directory to the plan's
// own directory. Answers 0 or an error code.
std::intptr_t tst_write(int, char**, const ConverterDescriptor*, DBPlan* plan, WorkFile* ctx,
                        const char* fileName, const char* directory, int, std::intptr_t) {
    PlanSettings s{};
    if (DBreturnPlanSettings(plan, &s, 1) != 0) return ERR_NO_PLAN;
    std::string name = fileName && *fileName ? fileName : s.name;
    say(ctx, "write " + name);
    std::string path = filePath(directory ? directory : s.directory, name);
    // The file about to be replaced is read first, because NOWRITE stands in it. Where no file
    // exists yet, has finds no word and the write goes on.
    TstFile old = readFile(path);
    if (old.has("NOWRITE")) return ERR_WRITE;
    std::ostringstream out;
    out << "TST\nXY " << s.xmin << " " << s.ymin << " " << s.xmax << " " << s.ymax << "\n";
    for (DBObject* o = DBfirstObjectOfPlan(plan); o; o = DBnextObjectOfPlan(o)) {
        // Up to eight keys are fetched but the first alone is written, matching the one key per
        // OBJECT line that readFile takes. An object without keys is written as key 0.
        int16_t keys[8];
        int n = 8;
        DBreturnObjectKeys(o, &n, keys);
        out << "OBJECT " << (n > 0 ? keys[0] : 0) << "\n";
    }
    char native[CORE_PATH_MAX];
    SYSresolvePath(path.c_str(), native, sizeof native, 0);
    // The text goes to a neighbouring ".new" file that is then renamed over the old one, so a
    // failed write leaves the old file whole. The inner block closes the stream, and so flushes
    // it, before the rename.
    std::string tmp = std::string(native) + ".new";
    {
        std::ofstream o(tmp);
        o << out.str();
        if (!o) return ERR_WRITE;
    }
    return std::rename(tmp.c_str(), native) == 0 ? 0 : ERR_WRITE;
}

// Reports each file as a filled PlanSettings to the callback. Answers 1 if the callback stopped
// the walk and 0 otherwise, also for a missing directory.
std::intptr_t tst_enumerate(const char* directory, const ConverterDescriptor*, WorkFile* ctx,
                            EnumerateCallback cb, void* userData, std::intptr_t, int flags, std::intptr_t,
                            DBSegment*, int, char**) {
    say(ctx,
        std::string("enumerate ") + (directory ? directory : "(none)") + " flags=" + std::to_string(flags));
    if (!directory || !cb) return 0;
    std::string dir = nativeDir(directory);
    char native[CORE_PATH_MAX];
    if (SYSresolvePath(dir.c_str(), native, sizeof native, 1) != 0) return 0;
    DIR* d = opendir(native);
    if (!d) return 0;
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        std::string f = e->d_name;
        if (f.size() > 4 && SYSstrcasecmp(f.c_str() + f.size() - 4, ".tst") == 0) names.push_back(f);
    }
    closedir(d);
    // readdir promises no order; sorting gives the tests the same sequence on each run.
    std::sort(names.begin(), names.end());
    for (const auto& f : names) {
        PlanSettings s{};
        std::string name = f.substr(0, f.size() - 4);
        std::string path = std::string(native) + "/" + f;
        // The result's ok is not consulted: a file without the TST head is listed with version 1,
        // a zero extent and no objects.
        TstFile t = readFile(path);
        s.version = static_cast<int16_t>(t.version);
        s.xmin = t.box[0];
        s.ymin = t.box[1];
        s.xmax = t.box[2];
        s.ymax = t.box[3];
        s.objectCount = static_cast<int32_t>(t.keys.size());
        s.scale = 1000;
        s.resolution = 0.001;
        LockRecord lock{};
        // Bit 2 asks for the lock state and bit 4 for the holder's name as well. With flags 6 a
        // locked "Plan" held by "eva" is listed as "Plan|eva"; with flags 4 alone the lock is not
        // looked up.
        if ((flags & 2) && SYSgetLockStatus(ctx, path.c_str(), &lock)) {
            s.flags |= 0x08;
            if (flags & 4) name += std::string("|") + lock.user;
        }
        SYSstrlcpy(s.name, name.c_str(), sizeof s.name);
        // The directory goes back as the caller spelled it, not in its resolved form.
        SYSstrlcpy(s.directory, directory, sizeof s.directory);
        SYSstrlcpy(s.format, "TST|test", sizeof s.format);
        if (cb(&s, userData, ctx) == 1) return 1;
    }
    return 0;
}

// Takes a list of directories separated by ';' and removes the file from the first one where that
// succeeds, answering 0. Copies in later directories stay. Answers 1 if none could be removed.
std::intptr_t tst_delete(int, char**, WorkFile* ctx, const char* planName, const char* formatName,
                         const char* directory, const char* layer, std::intptr_t,
                         const ConverterDescriptor*) {
    say(ctx, std::string("delete ") + (planName ? planName : "") +
                 " format=" + (formatName ? formatName : "") + " path=" + (directory ? directory : "") +
                 " layer=" + (layer ? layer : "(none)"));
    std::string name = planName ? planName : "";
    // A name containing a separator is refused, since it could lead out of the listed directories.
    if (name.empty() || name.find_first_of("/\\") != std::string::npos || name == "..") return 1;
    std::string dirs = directory ? directory : "";
    size_t start = 0;
    while (start < dirs.size()) {
        size_t e = dirs.find(';', start);
        // For "/a;;/b" the pieces are "/a", an empty one that is skipped, and "/b"; the last piece
        // has no ';' after it, which ends the loop.
        std::string one = dirs.substr(start, e == std::string::npos ? std::string::npos : e - start);
        char native[CORE_PATH_MAX];
        if (!one.empty() &&
            SYSresolvePath(filePath(one.c_str(), name).c_str(), native, sizeof native, 1) == 0 &&
            unlink(native) == 0)
            return 0;
        if (e == std::string::npos) break;
        start = e + 1;
    }
    return 1;
}

std::intptr_t tst_query(int code, int subCode, int, char**, const ConverterDescriptor*, DBPlan*,
                        WorkFile* ctx, std::intptr_t) {
    say(ctx, "query " + std::to_string(code) + " " + std::to_string(subCode));
    char text[64];
    std::snprintf(text, sizeof text, "TST answer %d/%d", code, subCode);
    // The text is copied because the local array ends with the call. The caller receives the sole
    // pointer to the copy.
    return reinterpret_cast<std::intptr_t>(SYSstrdup(text));
}

// The lock is tried before the trace line is printed, because the line shows its result.
std::intptr_t tst_lock(DBPlan* plan, int r, const PlanSettings* s, int layer, int shared, WorkFile* ctx,
                       const ConverterDescriptor* d) {
    std::intptr_t rc = conv_acquirePlanLock(plan, r, s, layer, shared, ctx, d);
    say(ctx, std::string("lock ") + (s ? s->name : "") + " layer=" + std::to_string(layer) + " -> " +
                 std::to_string(rc));
    return rc;
}

std::intptr_t tst_unlock(DBPlan* plan, int flags, const PlanSettings* s, std::intptr_t r, WorkFile* ctx,
                         const ConverterDescriptor* d) {
    // Without a plan the name in the trace comes from the settings passed in. It is read before
    // the release, while own can still be filled from the plan.
    PlanSettings own{};
    if (plan) DBreturnPlanSettings(plan, &own, 1);
    say(ctx,
        std::string("unlock ") + (plan ? own.name : (s ? s->name : "")) + " flags=" + std::to_string(flags));
    return conv_releasePlanLock(plan, flags, s, r, ctx, d);
}

// PRJ: code 1 adds the reference "<name><><><><>" of the first word after the sub-command, code 2 removes the
// references of that name; both answer the number of references after the change.
std::intptr_t prj_query(int code, int, int argc, char** argv, const ConverterDescriptor*, DBPlan* plan,
                        WorkFile* ctx, std::intptr_t) {
    std::string name = argc > 1 && argv[1] ? argv[1] : "";
    say(ctx, "project " + std::to_string(code) + " " + name);
    std::vector<std::string> refs;
    // Takes the records out one by one until a number is missing, then stores the remaining ones
    // again from 0. Removing B from A, B, C therefore leaves $REF0 = A and $REF1 = C; a gap would
    // hide the records behind it from this loop.
    for (int n = 0;; ++n) {
        std::string label = "$REF" + std::to_string(n);
        DBInfoRecord* r = DBfindInformationRecord(plan, label.c_str());
        if (!r) break;
        // The buffer is zero-filled and one byte longer than the length passed on, which leaves
        // room for a terminator.
        char data[1001] = "";
        int nameLength = 0, length = 1000;
        DBreturnInformationRecord(r, nullptr, &nameLength, data, &length);
        refs.push_back(data);
        DBdeleteInformationRecord(plan, r);
    }
    std::string mine = "<" + name + "><><><><>";
    if (code == 1) refs.push_back(mine);
    // Each equal reference goes, so a name added twice is removed by one call. Codes other than 1
    // and 2 store the list unchanged and just count it.
    if (code == 2) refs.erase(std::remove(refs.begin(), refs.end(), mine), refs.end());
    for (std::size_t n = 0; n < refs.size(); ++n)
        DBaddInformationRecord(plan, ("$REF" + std::to_string(n)).c_str(), refs[n].c_str(),
                               static_cast<int>(refs[n].size()) + 1);
    return static_cast<std::intptr_t>(refs.size());
}

ConverterDescriptor makePrj() {
    // The empty braces null the slots that are not set, so a caller must test a slot before using
    // it.
    ConverterDescriptor d{};
    d.size = sizeof d;
    d.name = "PRJ";
    d.description = "";
    d.kind = 4;
    d.conv_query = prj_query;
    return d;
}
ConverterDescriptor g_prj = makePrj();

ConverterDescriptor makeTsx() {
    ConverterDescriptor d{};
    d.size = sizeof d;
    d.next = &g_prj;
    d.name = "TSX";
    d.description = "";
    d.kind = 4; // keeps no register layers: the load dialog shows none
    return d;
}
ConverterDescriptor g_tsx = makeTsx();

// Head of the chain TST, TSX, PRJ, linked through next; PRJ ends it with a null pointer.
ConverterDescriptor makeTst() {
    ConverterDescriptor d{};
    d.size = sizeof d;
    d.next = &g_tsx;
    d.name = "TST";
    d.description = "";
    d.conv_onEvent = tst_onEvent;
    d.conv_preLoad = tst_preLoad;
    d.conv_read = tst_read;
    d.conv_unlock = tst_unlock;
    d.conv_lock = tst_lock;
    d.conv_write = tst_write;
    d.conv_enumerate = tst_enumerate;
    d.kind = 2;
    d.conv_delete = tst_delete;
    d.extensions = "tst";
    d.displayName = "Test";
    d.conv_query = tst_query;
    return d;
}
ConverterDescriptor g_tst = makeTst();

// Answers 0 to let the event pass. Events 3 and 4 can answer otherwise: 7 refuses a new plan, 464
// says that the plan is already gone, and 465 that it could not be written back.
std::intptr_t tst_onEvent(int event, int, int argc, char** argv, const ConverterDescriptor*, WorkFile* ctx,
                          DBPlan* plan) {
    std::string text = "event " + std::to_string(event) + " argc=" + std::to_string(argc);
    // For event 4 the single argument is not text but a PlanSettings passed as a char pointer.
    if (event == 4 && argc == 1 && argv && argv[0])
        text += std::string(" plan=") + reinterpret_cast<const PlanSettings*>(argv[0])->name;
    say(ctx, text);
    if (event == 3 && plan) {
        // A new plan whose name begins with "Abgelehnt" is refused, as a converter refuses a plan it cannot keep.
        PlanSettings s{};
        DBreturnPlanSettings(plan, &s, 1);
        return std::strncmp(s.name, "Abgelehnt", 9) == 0 ? 7 : 0;
    }
    if (event != 4 || !plan) return 0;
    // The real converter's duty before a plan leaves: write a changed writable plan back, then unlock it.
    const ConverterDescriptor* d = DBgetConvertProcedures(ctx, "TST");
    PlanSettings s{};
    DBreturnPlanSettings(plan, &s, 1);
    // A plan whose file says SELFREMOVE is removed by the converter itself.
    if (readFile(filePath(s.directory, s.name)).has("SELFREMOVE")) {
        // Unlocking comes before the deletion, since tst_unlock reads the name from the plan.
        if (s.flags & PLAN_WRITABLE) tst_unlock(plan, 0, nullptr, 0, ctx, d);
        DBdeletePlan(plan);
        return 464;
    }
    // The order of the conditions matters: tst_write runs just for a writable plan marked as
    // changed. On failure the function returns before the unlock, so the plan stays locked.
    if ((s.flags & PLAN_WRITABLE) && s.changeMark == 1 &&
        tst_write(0, nullptr, d, plan, ctx, nullptr, nullptr, 0, 0) != 0) {
        say(ctx, std::string("write back failed ") + s.name);
        return 465;
    }
    if (s.flags & PLAN_WRITABLE) tst_unlock(plan, 0, nullptr, 0, ctx, d);
    return 0;
}

} // namespace

// Hands out the head of the chain; the other two formats are reached through next. The descriptors
// are globals of the plug-in, so the pointer holds while the plug-in stays loaded.
TERVALO_EXPORT const ConverterDescriptor* __CONVERT_PROCS(WorkFile*) {
    return &g_tst;
}
