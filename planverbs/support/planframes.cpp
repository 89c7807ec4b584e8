// Extents of the loaded plans, plan frames, folder segments, register layers of folders and the plan backup
// command file.
#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "planframes.h"

namespace {
// Indexed by the sum that cmdlib_drawPlanFrames forms: 1 or 3 for the segment's flag word, plus 1
// for a selectable plan, plus 4 for the open one. Entry 0 is not reached.
const int kFrameColours[9] = {0, 4, 3, 4, 10, 5, 5, 5, 5};
// One entry, segment number 0. It applies when the caller passes no list; a caller that wants
// nothing excluded passes a list whose count is 0.
const int32_t kDefaultExclusion[2] = {1, 0};

bool planSettings(DBPlan* p, PlanSettings& r) {
    // Accepts a null plan, so callers can hand over the result of DBgetOpenPlan directly. The
    // settings may be used only after a true answer.
    return p && DBreturnPlanSettings(p, &r, 1) == 0;
}

DBObject* drawFrame(WorkFile* ctx, const PlanSettings& ps, int colour, double ox, double oy, bool names,
                    bool corners) {
    // Plan limits are moved by the database offset before drawing: an xmin of 1000 with an offset
    // of 900 is drawn at 100.
    double x0 = ps.xmin - ox, y0 = ps.ymin - oy, x1 = ps.xmax - ox, y1 = ps.ymax - oy;
    DBString* vector = DBnewDisplayVector(ctx, x0, y0, x1, y0, 1, static_cast<uint32_t>(colour), 0, 0);
    if (!vector) return nullptr;
    // The vector starts as the lower side, from (x0,y0) to (x1,y0). These three points add the
    // right, upper and left sides and end at the starting point, which closes the frame.
    const double ring[3][2] = {{x1, y1}, {x0, y1}, {x0, y0}};
    for (const auto& c : ring) {
        double xyz[3] = {c[0], c[1], 0.0};
        DBaddPointExisting(vector, xyz, 1, 0, 0, 0, 0, 0);
    }
    // The corner points and the name are attached to the element that owns the new vector, so the
    // whole frame is returned as one object.
    auto* display = DBcast<DBObject>(DBowner(vector));
    if (!display) return nullptr;
    if (corners) {
        const double all[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
        for (const auto& c : all) {
            double xyz[3] = {c[0], c[1], 0.0};
            DBaddPointElement(display, xyz, 3, 0, 2, 0);
        }
    }
    if (names) DBaddText(display, 0, x0, y0, 0.0, 0.0f, 0.0f, 0, 0, 0, 4000.0, ps.name, nullptr, 0, 1);
    return display;
}

// The exclusion list as the segment switches fill it: a count, then that many segment numbers. (The core's
// range test reads a long field as pairs of bounds, which would make a single number exclude nothing.)
bool excluded(int number, const int32_t* list) {
    // A list of {2, 7, 12} excludes segments 7 and 12. The first value is only the count and is
    // not compared.
    for (int32_t i = 1; i <= list[0]; ++i)
        if (list[i] == number) return true;
    return false;
}

// No quote or line break may reach the command text built from the plan's name and path.
bool safeInCommand(const char* text) {
    return text && !std::strpbrk(text, "\"\r\n");
}
} // namespace

int cmdlib_extentOfPlans(WorkFile* ctx, double* xmin, double* ymin, double* xmax, double* ymax, bool allPlans,
                         const int32_t* exclude) noexcept {
    // The limits start inverted, so the first plan counted replaces all four. The lower bound has
    // to be -DBL_MAX, since DBL_MIN is a tiny positive number and would spoil extents with
    // negative coordinates.
    double x0 = DBL_MAX, y0 = DBL_MAX, x1 = -DBL_MAX, y1 = -DBL_MAX;
    bool counted = false;
    const int32_t* list = exclude ? exclude : kDefaultExclusion;
    for (DBSegment* s = DBfirstSegment(ctx); s; s = DBnextSegment(s)) {
        SegmentSettings ss{};
        // Segments whose flag word is 0 and those numbered from SEG_FIRST_SYSTEM upwards do not
        // contribute, even when allPlans is set.
        if (DBreturnSegmentSettings(s, &ss, 1) != 0 || ss.flagWord == 0 || ss.number >= SEG_FIRST_SYSTEM) continue;
        if (excluded(ss.number, list)) continue;
        for (DBPlan* p = DBfirstPlanOfSegment(s); p; p = DBnextPlanOfSegment(p)) {
            PlanSettings ps{};
            if (!planSettings(p, ps) || !(allPlans || DBplanIsSelectable(p))) continue;
            counted = true;
            if (ps.xmin < x0) x0 = ps.xmin;
            if (ps.ymin < y0) y0 = ps.ymin;
            if (ps.xmax > x1) x1 = ps.xmax;
            if (ps.ymax > y1) y1 = ps.ymax;
        }
    }
    // Without a counted plan the inverted start values must not get out, so the caller's variables
    // stay unchanged.
    if (!counted) return CMDLIB_NO_PLAN;
    if (xmin) *xmin = x0;
    if (ymin) *ymin = y0;
    if (xmax) *xmax = x1;
    if (ymax) *ymax = y1;
    return 0;
}

int cmdlib_extentOfOpenPlan(WorkFile* ctx, double* xmin, double* ymin, double* xmax, double* ymax) noexcept {
    PlanSettings ps{};
    if (!planSettings(DBgetOpenPlan(ctx), ps)) return CMDLIB_NO_PLAN;
    if (xmin) *xmin = ps.xmin;
    if (ymin) *ymin = ps.ymin;
    if (xmax) *xmax = ps.xmax;
    if (ymax) *ymax = ps.ymax;
    return 0;
}

uint16_t cmdlib_segmentFlag(DBSegment* segment) noexcept {
    SegmentSettings ss{};
    // A failed query and a flag word that is really 0 give the same answer, so the caller cannot
    // tell them apart.
    return DBreturnSegmentSettings(segment, &ss, 1) == 0 ? ss.flagWord : 0;
}

DBObject* cmdlib_drawPlanFrames(WorkFile* ctx, DBSegment* first, bool names, bool corners) noexcept {
    double ox = 0.0, oy = 0.0, oz = 0.0;
    DBreturnDatabaseOffset(ctx, &ox, &oy, &oz);
    DBPlan* open = DBgetOpenPlan(ctx);
    DBObject* last = nullptr;
    // `first` is a starting point, not a filter: the segments after it in the chain are drawn too.
    for (DBSegment* s = first ? first : DBfirstSegment(ctx); s; s = DBnextSegment(s)) {
        SegmentSettings ss{};
        if (DBreturnSegmentSettings(s, &ss, 1) != 0 || ss.number >= SEG_FIRST_SYSTEM) continue;
        int base = ss.flagWord != 0 ? 1 : 3;
        // Within each segment the plans that are not selectable are drawn first, then the
        // selectable ones, and the open plan last. The passes restart for every segment, so this
        // order does not hold across segments.
        for (int pass = 0; pass < 3; ++pass) {
            for (DBPlan* p = DBfirstPlanOfSegment(s); p; p = DBnextPlanOfSegment(p)) {
                bool selectable = DBplanIsSelectable(p) != 0;
                bool isOpen = p == open;
                int wanted = isOpen ? 2 : (selectable ? 1 : 0);
                if (wanted != pass) continue;
                PlanSettings ps{};
                if (!planSettings(p, ps)) continue;
                // A selectable plan in a segment with flag word 0 gets 3 + 1 = 4, colour 10. The
                // largest sum is 3 + 1 + 4 = 8, the last table entry.
                int index = base + (selectable ? 1 : 0) + (isOpen ? 4 : 0);
                if (index > 8) index = 8;
                if (DBObject* d = drawFrame(ctx, ps, kFrameColours[index], ox, oy, names, corners)) last = d;
            }
        }
    }
    return last;
}

DBSegment* cmdlib_findSegmentByDir(WorkFile* ctx, const char* folder) noexcept {
    if (!folder) return nullptr;
    for (DBSegment* s = DBfirstSegment(ctx); s; s = DBnextSegment(s)) {
        DBInfoRecord* r = DBfindInformationRecord(s, "DIR");
        if (!r) continue;
        char name[64];
        char value[201] = {};
        int nameLength = sizeof name;
        // One byte less than the buffer is offered, which keeps room for the terminator.
        int valueLength = sizeof value - 1;
        if (DBreturnInformationRecord(r, name, &nameLength, value, &valueLength) != 0) continue;
        value[sizeof value - 1] = '\0';
        // Case is ignored and only the first 200 characters count, so folders that differ later
        // than that are taken as equal.
        if (SYSstrncasecmp(value, folder, 200) == 0) return s;
    }
    return nullptr;
}

bool cmdlib_openFolderRegister(WorkFile* ctx, const char* path, const char* component,
                               const char* registerFolder) noexcept {
    try {
        auto isSeparator = [](char c) { return c == '\\' || c == '/'; };
        std::string reg;
        // With register folder "C:\reg" and component "007" the name becomes
        // "C:\reg\007\GDVdefault". Without a register folder, the register is looked for in the
        // path itself.
        if (registerFolder && *registerFolder) {
            reg = registerFolder;
            if (!isSeparator(reg.back())) reg += '\\';
            reg += component ? component : "";
        } else {
            reg = path ? path : "";
        }
        // A component taken from a path with a trailing separator still carries it, so another one
        // is added only when needed.
        if (!reg.empty() && !isSeparator(reg.back())) reg += '\\';
        reg += "GDVdefault";
        return DBgdvOpen(ctx, reg.c_str(), 0) == 0;
    } catch (...) {
        return false;
    }
}

int cmdlib_openGdvLayer(const char* path, char* name, WorkFile* ctx, const char* registerFolder) noexcept {
    try {
        auto isSeparator = [](char c) { return c == '\\' || c == '/'; };
        auto setName = [&](const std::string& text) {
            if (name) SYSstrlcpy(name, text.c_str(), CMDLIB_LAYER_NAME_SIZE);
        };
        std::string p = path ? path : "";
        bool bare = p.find_first_of("\\/") == std::string::npos;
        if (bare) {
            // A name without separators may be a folder already tied to a segment by its DIR
            // record. That segment's number is used, and no register is opened.
            if (DBSegment* s = cmdlib_findSegmentByDir(ctx, p.c_str())) {
                setName(p);
                return DBidFromSegment(s);
            }
        }
        // The last component; for a path that ends with a separator the one before it, separator included.
        std::string component = p;
        if (!bare) {
            // For "C:\a\007\" the search starts before the final separator, finds the one after
            // "a" and yields the component "007\". A path of just one separator is kept whole.
            std::size_t end = isSeparator(p.back()) ? p.size() - 1 : p.size();
            std::size_t s = end == 0 ? std::string::npos : p.find_last_of("\\/", end - 1);
            component = s == std::string::npos ? p : p.substr(s + 1);
        }
        std::string folder = component.substr(0, component.find_first_of("\\/"));
        // Digits and blanks are taken as a layer number without a register lookup. An empty folder
        // name passes this test too and ends up as 150.
        if (folder.find_first_not_of("0123456789 ") == std::string::npos) {
            // The component's own number: a full path never begins with one.
            int n = std::atoi(folder.c_str());
            // Numbers outside 1 to 65535 fall back to 150, as do the failures further down.
            if (n <= 0 || n > 65535) n = 150;
            if (name) {
                // The number padded to three digits, 7 as "007", is the default name. The folder's
                // own spelling replaces it when the open register knows that layer.
                std::snprintf(name, CMDLIB_LAYER_NAME_SIZE, "%03d", n);
                char current[500];
                GdvLayer layer{};
                if (DBgdvReturnGdvName(ctx, current) > 0 && DBgdvReturnLayer(ctx, n, &layer, 1, nullptr) == 0)
                    setName(folder);
            }
            return n;
        }
        char current[500];
        // True only when this call opened the register itself. One that was open before is used as
        // it is and is not closed below.
        bool opened = DBgdvReturnGdvName(ctx, current) == 0 &&
                      cmdlib_openFolderRegister(ctx, p.c_str(), component.c_str(), registerFolder);
        if (!opened && DBgdvReturnGdvName(ctx, current) == 0) {
            setName(p);
            return 150;
        }
        // This lookup goes by name: the folder is put into the layer, and its number is read back
        // from the same structure.
        GdvLayer layer{};
        SYSstrlcpy(layer.name, folder.c_str(), sizeof layer.name);
        int rc = DBgdvReturnLayer(ctx, 0, &layer, 2, nullptr);
        if (opened) DBgdvClose(ctx);
        // A lookup that succeeds with number 0 returns before the name is set, so the caller's
        // buffer stays as it was.
        if (rc == 0 && layer.number == 0) return 0;
        setName(folder);
        if (rc != 0) return 150;
        int n = layer.number;
        if (n != 150 && bare) {
            DBSegment* s = DBsegmentFromID(ctx, n);
            // Remembering the folder lets the next call with the same bare name find the segment
            // through cmdlib_findSegmentByDir. A DIR record already present is kept.
            if (s && !DBfindInformationRecord(s, "DIR"))
                DBaddInformationRecord(s, "DIR", component.c_str(), static_cast<int>(component.size() + 1));
        }
        return n;
    } catch (...) {
        return 150;
    }
}

void cmdlib_runPlanBackup(DBPlan* plan) noexcept {
    PlanSettings ps{};
    if (!planSettings(plan, ps)) return;
    // The work file is reached two owners up from the plan, and the cast result is tested before
    // it is used.
    auto* ctx = DBcast<WorkFile>(DBowner(DBowner(plan)));
    if (!ctx || !safeInCommand(ps.name) || !safeInCommand(ps.directory)) return;
    try {
        std::string check = std::string("s_isValidCommand @\"") + ps.directory + "\\Backup\\" + ps.name + ".cmd\"";
        // Without the check command there is no yes: its failure result would read as one.
        CommandProc proc = nullptr;
        int kind = 0;
        if (!SYSfindCommand("s_isValidCommand") && !SYSgetStoredCommand("s_isValidCommand", &proc, &kind))
            return;
        int unknown = 0;
        CommandResult r = SYSdispatchBefehlDirect(ctx, check.c_str(), &unknown);
        // A text result is converted with atol, so "1" counts as yes, while "0" or text without a
        // leading number counts as no. It has to be read before CR_free releases the result.
        long valid = CR_isText(r) ? std::atol(CR_text(r)) : CR_number(r);
        CR_free(r);
        if (unknown || valid == 0) return;
        char ref[32];
        SYSformatObjectRef(plan, ref);
        // The plan reference is put into a variable declared inside the block that also starts the
        // backup file. For directory "C:\d" and plan "p1" the line before End is
        // @"C:\d\Backup\p1.cmd".
        std::string block = std::string("Begin\nDeclare plan\nValue plan ") + ref + "\n@\"" + ps.directory +
                            "\\Backup\\" + ps.name + ".cmd\"\nEnd";
        CR_free(SYSdispatchBefehlsSequenzEx(ctx, block.c_str(), 0));
    } catch (...) {
    }
}
