// KWQ_merge and KWQ_merge4Zazizi: the pipe network clean-up of a customer migration. The strings of the
// selected objects are cut into straight and arc segments; segments that several strings draw exactly alike
// are found by one sort per kind and one pass over runs of equal coordinates. With "FLURSTUECKE" the
// duplicates are taken out; otherwise a shared pipe line of role 1 is replaced by a new one-segment
// string whose drawing key tells which other roles run along it. The two commands differ only in their role
// tables (and in how many keys an object may have before they warn).
//
// State and lifecycle: one run owns everything it collects — the two segment lists, the segments it takes
// out and the log file — and releases them on every path (RAII). Collection changes nothing; the removal or
// merge pass only notes which segments go, and the strings change at the end, after every segment was read:
// a string that cannot be read (an unknown link code) stops the command before anything is changed, and no
// record ever reads a string that is gone. Existing objects are kept for the undo before a string of theirs
// changes, so the whole run is one undo step.
//
// What goes is a segment, not its whole string: a string all of whose segments go is deleted; a string of
// several segments of which only some go keeps the others, as new strings of the same object and settings
// (one per stretch that is left, each beginning with link code 3). For the one-segment strings of a
// migration that is deleting the string; for longer ones it keeps what no other string draws.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <map>
#include <string>
#include <vector>

#include "core.h"
#include "edit.h"
#include "support/files.h"

namespace {

constexpr const char* kSection = "KWQ_merge";

// Link codes of a point: how it joins the point before it.
enum : int { LINK_LINE = 1, LINK_ARC = 2, LINK_MOVE = 3, LINK_FOURTH = 4 };

enum MergeKey : int {
    DKY_ROLE2_ROLE4 = 20000,
    DKY_ROLE2_ROLE3 = 20001,
    DKY_ROLE2_ROLE5 = 20002,
    DKY_ROLE4 = 20003,
    DKY_ROLE3 = 20004,
    DKY_ROLE5 = 20005,
    DKY_ROLE2 = 20006,
};

// One straight segment (three coordinate triples stand in an arc: start, middle, end). `at` holds the
// points in normal form: the end with the smaller x (then y) first, the later point of the string first when
// both are equal; `reversed` is 1 exactly when the later point stands first.
struct PipeSegment {
    bool arc = false;
    double at[3][3] = {};
    DBObject* object = nullptr;
    DBString* string = nullptr;
    uint16_t dky = 0, dka = 0;
    DBPoint* point[3] = {};
    int from = 0, to = 0; // the indices in the string of its earlier and its later point
    int reversed = 0;
    int16_t firstKey = 0;
    int role = 0;

    int ends() const { return arc ? 3 : 2; }
    const double* last() const { return at[ends() - 1]; }
};

// The keys of one object: `count` as the object has them, at most `room` kept.
struct ObjectKeys {
    int count = 0;
    std::vector<int16_t> keys;
};

enum class Variant { Merge, Zazizi };

struct MergeRun {
    WorkFile* ctx;
    Variant variant;
    DBPlan* plan = nullptr;
    std::vector<std::unique_ptr<PipeSegment>> lines, arcs;
    // The segments that go, per string (as point index ranges), and the strings in the order they were met.
    std::map<DBString*, std::vector<std::pair<int, int>>> removed;
    std::vector<std::pair<DBString*, DBObject*>> changed;
};

void message(WorkFile* ctx, int number) {
    SYSmessageEx(ctx, kSection, number, MSG_WARNING);
}
template <class... A> void message(WorkFile* ctx, int number, const A&... args) {
    SYSmessageEx(ctx, kSection, number, MSG_WARNING, nullptr, args...);
}

bool imp_pipeReadKeys(DBObject* object, ObjectKeys& out) {
    out.count = 0;
    out.keys.clear();
    int count = 0;
    if (DBreturnObjectKeys(object, &count, nullptr) != 0 || count <= 0) return true;
    out.keys.resize(static_cast<std::size_t>(count));
    int room = count;
    if (DBreturnObjectKeys(object, &room, out.keys.data()) != 0) room = 0;
    out.keys.resize(static_cast<std::size_t>(std::max(0, std::min(room, count))));
    out.count = static_cast<int>(out.keys.size());
    return true;
}

bool inList(int value, std::initializer_list<int> list) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

int roleMerge(WorkFile* ctx, const ObjectKeys& k, uint16_t dky) {
    if (k.count == 0) {
        message(ctx, 13, static_cast<int>(dky));
        return 0;
    }
    int first = k.keys[0];
    if (first == 233) return 1;
    if (inList(first, {239, 5101, 5201})) return 2;
    if (k.count == 2 && k.keys[1] == 11) return 3;
    message(ctx, 6, static_cast<int>(dky));
    return 0;
}

// The customer's third role: the lines that run beside a pipe in the same trench.
bool zaziziRole3(int v, bool asDrawingKey) {
    if (inList(v, {937, 960, 961, 1011, 1013, 1018, 1041, 1049, 1141, 1142, 2523, 5228})) return true;
    if ((v >= 963 && v <= 969) || (v >= 1044 && v <= 1046) || (v >= 2364 && v <= 2366)) return true;
    return asDrawingKey && (v == 1001 || v == 1032);
}

int roleZazizi(WorkFile* ctx, const ObjectKeys& k, uint16_t dky) {
    if (k.count == 0) {
        message(ctx, 13, static_cast<int>(dky));
        return 0;
    }
    int first = static_cast<uint16_t>(k.keys[0]);
    if (first == 233) return 1;
    if (inList(first, {239, 5101, 5201})) return 2;
    if (zaziziRole3(first, false)) return 3;
    if (inList(first, {1014, 1047})) return 4;
    if (inList(first, {1016, 1017})) return 5;
    if (first == 1001) {
        if (zaziziRole3(dky, true)) return 3;
        if (inList(dky, {1014, 1047})) return 4;
        if (inList(dky, {1016, 1017})) return 5;
        message(ctx, 6, static_cast<int>(dky));
        return 0;
    }
    message(ctx, 7, first);
    return 0;
}

int imp_pipeRole(MergeRun& run, const ObjectKeys& keys, uint16_t dky) {
    return run.variant == Variant::Merge ? roleMerge(run.ctx, keys, dky) : roleZazizi(run.ctx, keys, dky);
}

// Fills the record's coordinates in normal form from the points in string order.
void normalise(PipeSegment& s, const PointSettings* p[], DBPoint* const handles[]) {
    int n = s.ends();
    const PointSettings& a = *p[0];
    const PointSettings& b = *p[n - 1];
    // The later point first on equal x and y as well: that is the rule the sort relies on.
    s.reversed = (b.x < a.x || (b.x == a.x && b.y <= a.y)) ? 1 : 0;
    for (int i = 0; i < n; ++i) {
        int from = s.reversed ? n - 1 - i : i;
        s.at[i][0] = p[from]->x, s.at[i][1] = p[from]->y, s.at[i][2] = p[from]->z;
        s.point[i] = handles[from];
    }
}

// Builds, classifies and appends one record; 1 after message 4 (no memory).
int addSegment(MergeRun& run, DBObject* object, DBString* string, const StringSettings& ss,
               const PointSettings* p[], DBPoint* const handles[], bool arc, int from, int to) {
    try {
        auto s = std::make_unique<PipeSegment>();
        s->arc = arc;
        s->from = from, s->to = to;
        s->object = object;
        s->string = string;
        s->dky = ss.dky;
        s->dka = ss.dka;
        normalise(*s, p, handles);
        ObjectKeys keys;
        imp_pipeReadKeys(object, keys);
        int allowed = run.variant == Variant::Merge ? 2 : 1;
        if (keys.count > allowed) {
            message(run.ctx, 5, keys.count);
            keys.keys.resize(static_cast<std::size_t>(allowed));
            keys.count = allowed;
        }
        s->firstKey = keys.count > 0 ? keys.keys[0] : 0;
        s->role = imp_pipeRole(run, keys, ss.dky);
        (arc ? run.arcs : run.lines).push_back(std::move(s));
        return 0;
    } catch (const std::bad_alloc&) {
        message(run.ctx, 4);
        return 1;
    }
}

int imp_pipeAddLine(MergeRun& run, DBObject* object, DBPoint* previous, DBPoint* current,
                    const PointSettings& ps, const PointSettings& cs, DBString* string,
                    const StringSettings& ss, int index) {
    const PointSettings* p[] = {&ps, &cs};
    DBPoint* const h[] = {previous, current};
    return addSegment(run, object, string, ss, p, h, false, index - 1, index);
}

int imp_pipeAddArc(MergeRun& run, DBObject* object, DBPoint* start, DBPoint* middle, DBPoint* end,
                   const PointSettings& s1, const PointSettings& s2, const PointSettings& s3,
                   DBString* string, const StringSettings& ss, int index) {
    const PointSettings* p[] = {&s1, &s2, &s3};
    DBPoint* const h[] = {start, middle, end};
    return addSegment(run, object, string, ss, p, h, true, index - 2, index);
}

// 0, or 1 when the walk must stop (an unknown link code, no memory for an arc).
int imp_pipeWalkString(MergeRun& run, DBObject* object, DBString* string) {
    StringSettings ss{};
    if (DBreturnStringSettings(string, &ss, 1) != 0) return 0;
    DBPoint* prev = DBfirstPointOfString(string);
    PointSettings prevS{};
    if (!prev || DBreturnPointSettings(prev, &prevS, 1) != 0 || !DBnextPointOfString(prev)) return 0;
    bool expectMiddle = true;
    DBPoint* arcStart = nullptr;
    DBPoint* arcMiddle = nullptr;
    PointSettings startS{}, middleS{};
    int index = 0;
    for (DBPoint* p = DBnextPointOfString(prev); p; p = DBnextPointOfString(p)) {
        ++index;
        PointSettings cs{};
        if (DBreturnPointSettings(p, &cs, 1) != 0) return 1;
        switch (cs.linkCode) {
        case LINK_LINE:
        case LINK_MOVE:
        case LINK_FOURTH:
            // An arc is its middle and end point one after the other: a point between them breaks it, and
            // the broken arc is not collected (its pieces would not be one of the string's segments).
            expectMiddle = true;
            if (imp_pipeAddLine(run, object, prev, p, prevS, cs, string, ss, index) != 0) {
                // The message is out; the walk goes on with the next segment.
            }
            break;
        case LINK_ARC:
            if (expectMiddle) {
                arcStart = prev, startS = prevS;
                arcMiddle = p, middleS = cs;
                expectMiddle = false;
            } else {
                expectMiddle = true;
                if (imp_pipeAddArc(run, object, arcStart, arcMiddle, p, startS, middleS, cs, string, ss,
                                   index) != 0)
                    return 1;
            }
            break;
        default:
            message(run.ctx, 12, static_cast<int>(cs.linkCode));
            return 1;
        }
        prev = p, prevS = cs;
    }
    return 0;
}

int imp_pipeCollect(MergeRun& run) {
    for (DBObject* o = DBfirstObjectOfSelectionList(run.ctx); o; o = DBnextObjectOfSelectionList(o))
        for (DBString* s = DBfirstStringElementOfObject(o); s; s = DBnextStringElementOfObject(s))
            if (imp_pipeWalkString(run, o, s) != 0) return 1;
    return 0;
}

bool segmentLess(const std::unique_ptr<PipeSegment>& a, const std::unique_ptr<PipeSegment>& b) {
    // Heights take no part in the order; the pass compares them.
    for (int i = 0; i < a->ends(); ++i)
        for (int c = 0; c < 2; ++c)
            if (a->at[i][c] != b->at[i][c]) return a->at[i][c] < b->at[i][c];
    return a->role < b->role;
}

bool sameCoordinates(const PipeSegment& a, const PipeSegment& b) {
    for (int i = 0; i < a.ends(); ++i)
        for (int c = 0; c < 3; ++c)
            if (a.at[i][c] != b.at[i][c]) return false;
    return true;
}

// The end of the run that starts at `i`: every following record with exactly the same coordinates.
std::size_t runEnd(const std::vector<std::unique_ptr<PipeSegment>>& list, std::size_t i) {
    std::size_t j = i + 1;
    while (j < list.size() && sameCoordinates(*list[i], *list[j]))
        ++j;
    return j;
}

// Notes that the record's segment goes; the strings change in imp_pipeApplyRemovals.
void removeSegment(MergeRun& run, const PipeSegment& s) {
    auto [at, fresh] = run.removed.try_emplace(s.string);
    if (fresh) run.changed.emplace_back(s.string, s.object);
    at->second.emplace_back(s.from, s.to);
}

void removeDuplicatesOf(MergeRun& run, std::vector<std::unique_ptr<PipeSegment>>& list) {
    for (std::size_t i = 0; i < list.size();) {
        std::size_t j = runEnd(list, i);
        for (std::size_t k = i + 1; k < j; ++k)
            removeSegment(run, *list[k]);
        i = j;
    }
}

// One stretch [from, to] of the string as a new string of the same object, settings and point records.
void keepStretch(DBObject* object, DBString* string, int from, int to, int count) {
    auto* copy = static_cast<DBString*>(DBcopyElement(string, object, 1, 1, 1, 0, 0, 0, 0, 1));
    if (!copy) return;
    DBPoint* p = DBfirstPointOfString(copy);
    for (int i = 0; p && i <= to; ++i)
        p = DBnextPointOfString(p);
    if (p) DBdeletePoint(p, count - to - 1);
    if (from > 0) DBdeletePoint(DBfirstPointOfString(copy), from);
    PointSettings start{};
    start.linkCode = LINK_MOVE;
    DBmodifyPointSettings(DBfirstPointOfString(copy), PM_LINK, &start, 1);
}

void imp_pipeApplyRemovals(MergeRun& run) {
    for (const auto& [string, object] : run.changed) {
        StringSettings ss{};
        int count = DBreturnStringSettings(string, &ss, 1) == 0 ? ss.pointCount : 0;
        if (count < 2) continue;
        // gone[k]: the piece from point k to point k + 1 is taken out.
        std::vector<char> gone(static_cast<std::size_t>(count - 1), 0);
        for (const auto& [from, to] : run.removed[string])
            for (int k = from; k < to && k < count - 1; ++k)
                gone[static_cast<std::size_t>(k)] = 1;
        DBtransactionKeepObject(run.ctx, object);
        for (int k = 0; k < count - 1;) {
            if (gone[static_cast<std::size_t>(k)]) {
                ++k;
                continue;
            }
            int end = k;
            while (end < count - 1 && !gone[static_cast<std::size_t>(end)])
                ++end;
            keepStretch(object, string, k, end, count);
            k = end;
        }
        DBdeleteElement(string);
    }
}

void imp_pipeRemoveDuplicates(MergeRun& run) {
    removeDuplicatesOf(run, run.lines);
    removeDuplicatesOf(run, run.arcs);
}

// The new one-segment string of a merge, copied from `from` in its own string's direction.
void imp_pipeNewString(MergeRun& run, const PipeSegment& from, int dky) {
    DBObject* o = DBaddObject(run.plan, nullptr, 0);
    if (!o) return;
    int n = from.ends();
    PointSettings ps[3] = {};
    int order[3];
    for (int i = 0; i < n; ++i) {
        order[i] = from.reversed ? n - 1 - i : i;
        if (DBreturnPointSettings(from.point[order[i]], &ps[i], 1) != 0) ps[i] = PointSettings{};
    }
    DBString* s = DBaddString(o, ps[0].dimension, dky, 0);
    if (!s) {
        message(run.ctx, 10);
        return;
    }
    const int codes[3] = {LINK_MOVE, from.arc ? LINK_ARC : LINK_LINE, LINK_ARC};
    for (int i = 0; i < n; ++i)
        DBaddPointExisting(s, from.at[order[i]], codes[i], ps[i].pointSymbol, ps[i].pointClass,
                           ps[i].dimension);
}

void imp_pipeNewLineString(MergeRun& run, const PipeSegment& from, int dky) {
    imp_pipeNewString(run, from, dky);
}
void imp_pipeNewArcString(MergeRun& run, const PipeSegment& from, int dky) {
    imp_pipeNewString(run, from, dky);
}

int pairKey(int role) {
    return role == 3 ? DKY_ROLE2_ROLE3 : role == 4 ? DKY_ROLE2_ROLE4 : DKY_ROLE2_ROLE5;
}
int aloneKey(int role) {
    return role == 3 ? DKY_ROLE3 : role == 4 ? DKY_ROLE4 : DKY_ROLE5;
}

void mergeList(MergeRun& run, std::vector<std::unique_ptr<PipeSegment>>& list) {
    for (std::size_t i = 0; i < list.size();) {
        const PipeSegment& first = *list[i];
        if (first.role == 0) {
            ++i;
            continue;
        }
        std::size_t j = runEnd(list, i);
        if (first.role != 1) {
            i = j;
            continue;
        }
        const PipeSegment* role2 = nullptr;
        const PipeSegment* other = nullptr;
        for (std::size_t k = i + 1; k < j; ++k) {
            const PipeSegment& r = *list[k];
            if (r.role == 1)
                removeSegment(run, r);
            else if (r.role == 2)
                role2 = &r;
            else if (r.role >= 3 && r.role <= 5)
                other = &r;
        }
        auto fits = [](int role) { return role >= 3 && role <= 5; };
        const PipeSegment* copy = nullptr;
        int dky = 0;
        if (role2 && other) {
            if (first.role != 1 || role2->role != 2 || !fits(other->role)) {
                message(run.ctx, 9, first.role, role2->role, other->role);
            } else {
                copy = other, dky = pairKey(other->role);
            }
        } else if (other) {
            if (first.role != 1 || !fits(other->role))
                message(run.ctx, 11, first.role, other->role);
            else
                copy = other, dky = aloneKey(other->role);
        } else if (role2) {
            if (first.role != 1 || role2->role != 2)
                message(run.ctx, 11, first.role, role2->role);
            else
                copy = role2, dky = DKY_ROLE2;
        }
        if (copy) {
            removeSegment(run, first);
            if (copy->arc)
                imp_pipeNewArcString(run, *copy, dky);
            else
                imp_pipeNewLineString(run, *copy, dky);
        }
        i = j;
    }
}

void imp_pipeMerge(MergeRun& run) {
    mergeList(run, run.lines);
    mergeList(run, run.arcs);
}

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) {
            std::fflush(f);
            std::fclose(f);
        }
    }
};

CommandResult pipeMergeCommand(int argc, char** argv, WorkFile* ctx, Variant variant) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        message(ctx, 1);
        return 0;
    }
    MergeRun run{ctx, variant};
    run.plan = DBgetOpenPlan(ctx);
    if (!run.plan) {
        message(ctx, 2);
        return 1;
    }
    const char* name = SYShasValueSwitchText(argc, argv, "LOGFILE");
    if (!name || !*name) name = "KWQ_Default.log";
    char dir[300] = "";
    DBgetVariableText(ctx, "PLM$PARAMETER", dir, "", 2, 300);
    char full[512] = "";
    SYSfullPath("PLM$PARAMETER", "", name, ".LOG", full, DBgetPath(2), DBgetPath(2, dir, 0), 0, sizeof full);
    std::unique_ptr<std::FILE, FileCloser> log(full[0] ? util_openOnSearchPath(full, "a", 0, nullptr)
                                                       : nullptr);
    if (!log) {
        message(ctx, 3, static_cast<const char*>(full));
        return 1;
    }
    try {
        run.lines.reserve(1000);
        run.arcs.reserve(1000);
    } catch (const std::bad_alloc&) {
        message(ctx, 4);
        return 1;
    }
    if (imp_pipeCollect(run) != 0) return 1;
    std::sort(run.arcs.begin(), run.arcs.end(), segmentLess);
    std::sort(run.lines.begin(), run.lines.end(), segmentLess);
    try {
        if (SYShasSwitch(argc, argv, "FLURSTUECKE"))
            imp_pipeRemoveDuplicates(run);
        else
            imp_pipeMerge(run);
        imp_pipeApplyRemovals(run);
    } catch (const std::bad_alloc&) {
        message(ctx, 4);
        return 1;
    }
    return 0;
}

} // namespace

TERVALO_EXPORT CommandResult KWQ_merge(int argc, char** argv, WorkFile* ctx) {
    return pipeMergeCommand(argc, argv, ctx, Variant::Merge);
}

TERVALO_EXPORT CommandResult KWQ_merge4Zazizi(int argc, char** argv, WorkFile* ctx) {
    return pipeMergeCommand(argc, argv, ctx, Variant::Zazizi);
}
