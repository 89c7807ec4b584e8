// ReplaceLineSection: where a replacement line leaves a source line at one point and meets it again at
// another, the source's points between the two junctions are replaced by the replacement's points between
// them.
//
// Junctions are points at the same position, found by the core's identification of points by knots (exact
// position). The walk over a source string goes on after the far junction, so the points it inserted are not
// visited again. Every source object is kept for undo before its first change: one command is one undo step.
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core.h"
#include "edit.h"

namespace {

constexpr uint32_t kJunctionKinds = 0x13f;
constexpr int kJunctionCapacity = 100;

std::string refText(const DBItem* h) {
    char b[32];
    SYSformatObjectRef(h, b);
    return b;
}

// The strings of a switch value: "PTR_<hex>" entries (checked to be live strings; 0 skipped) and ids of
// exactly 16 hexadecimal digits, whose object gives its strings. Other entries are ignored.
std::vector<DBString*> linesec_readList(WorkFile* ctx, const char* value) {
    std::vector<DBString*> list;
    std::string all = value ? value : "";
    std::size_t at = 0;
    while (at <= all.size()) {
        std::size_t comma = all.find(',', at);
        std::string entry = all.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        at = comma == std::string::npos ? all.size() + 1 : comma + 1;
        while (!entry.empty() && entry.front() == ' ')
            entry.erase(entry.begin());
        while (!entry.empty() && entry.back() == ' ')
            entry.pop_back();
        if (entry.size() > 4 && SYSstrncasecmp(entry.c_str(), "PTR_", 4) == 0) {
            if (DBItem* item = SYSparseObjectRef(ctx, entry.c_str(), PT_STRING))
                list.push_back(static_cast<DBString*>(item));
            continue;
        }
        if (entry.size() != 16) continue;
        bool hex = true;
        for (char c : entry)
            if (!std::isxdigit(static_cast<unsigned char>(c))) hex = false;
        if (!hex) continue;
        unsigned long long id = std::strtoull(entry.c_str(), nullptr, 16);
        DBObject* o = DBfindID(ctx, static_cast<uint32_t>(id & 0xffffffffu), static_cast<uint32_t>(id >> 32));
        for (DBString* s = o ? DBfirstStringElementOfObject(o) : nullptr; s;
             s = DBnextStringElementOfObject(s))
            list.push_back(s);
    }
    return list;
}

bool positionOf(DBPoint* p, double& x, double& y) {
    PointSettings ps{};
    if (!p || DBreturnPointSettings(p, &ps, 1) != 0) return false;
    x = ps.x, y = ps.y;
    return true;
}

// The points of the strings that lie at the seed's position, in list order.
std::vector<DBPoint*> linesec_identifyPoints(const std::vector<DBString*>& list, DBPoint* seed) {
    std::vector<DBPoint*> out;
    double x, y;
    if (!positionOf(seed, x, y)) return out;
    for (DBString* s : list) {
        DBPoint* points[kJunctionCapacity] = {seed};
        int count = kJunctionCapacity;
        DBidentifyPointsInElementUsingKnots(s, x, y, 0, &count, points, kJunctionKinds, nullptr);
        for (int i = 0; i < count; ++i)
            out.push_back(points[i]);
    }
    return out;
}

bool isEnd(DBPoint* q) {
    return !DBnextPointOfString(q) || !DBpreviousPointOfString(q);
}

int indexOf(DBString* s, DBPoint* p) {
    int i = 0;
    for (DBPoint* r = DBfirstPointOfString(s); r; r = DBnextPointOfString(r), ++i)
        if (r == p) return i;
    return -1;
}

struct Options {
    bool ident = false;
    bool mark = false;
    double maxDist = 99999999;
};

// The far end E on q's string and the direction towards it; false when q gives none.
bool farEnd(const Options& o, DBString* source, DBPoint* p, DBPoint* q, DBPoint*& end, bool& forwards) {
    DBString* qs = static_cast<DBString*>(static_cast<DBElement*>(DBowner(q)));
    if (!o.ident) {
        bool next = DBnextPointOfString(q) != nullptr, prev = DBpreviousPointOfString(q) != nullptr;
        if (next == prev) return false;
        forwards = next;
        end = next ? DBlastPointOfString(qs) : DBfirstPointOfString(qs);
        return end != nullptr;
    }
    bool pEnd = p == DBfirstPointOfString(source) || p == DBlastPointOfString(source);
    if (pEnd != isEnd(q)) return false;
    std::vector<DBString*> only = {source};
    for (DBPoint* r = DBnextPointOfString(q); r; r = DBnextPointOfString(r))
        if (!linesec_identifyPoints(only, r).empty()) {
            end = r, forwards = true;
            return true;
        }
    for (DBPoint* r = DBpreviousPointOfString(q); r; r = DBpreviousPointOfString(r))
        if (!linesec_identifyPoints(only, r).empty()) {
            end = r, forwards = false;
            return true;
        }
    return false;
}

DBPoint* step(DBPoint* r, bool forwards) {
    return forwards ? DBnextPointOfString(r) : DBpreviousPointOfString(r);
}

// Replaces (or marks) the section of `source` from p to e by q's string from q to `end`. Answers the point
// after which the walk goes on.
DBPoint* splice(WorkFile* ctx, const Options& o, DBString* source, DBPoint* p, DBPoint* e, DBPoint* q,
                DBPoint* end, bool forwards, std::set<DBObject*>& kept) {
    if (o.mark) {
        for (DBPoint* r = p; r && r != e; r = DBnextPointOfString(r))
            DBhighlight(r, 4);
        for (DBPoint* r = q; r && r != end; r = step(r, forwards))
            DBhighlight(r, 2);
        return e;
    }
    DBObject* owner = DBownerOfElement(source);
    if (owner && kept.insert(owner).second) DBtransactionKeepObject(ctx, owner);
    for (DBPoint* r = DBnextPointOfString(p); r && r != e;) {
        DBPoint* next = DBnextPointOfString(r);
        DBdeletePoint(r, 1);
        r = next;
    }
    DBPoint* after = p;
    PointSettings qs{};
    DBreturnPointSettings(q, &qs, 1);
    int link = qs.linkCode;
    for (DBPoint* r = step(q, forwards); r && r != end; r = step(r, forwards)) {
        PointSettings rs{};
        if (DBreturnPointSettings(r, &rs, 1) != 0) break;
        double xyz[3] = {rs.x, rs.y, rs.z};
        int code = forwards ? rs.linkCode : link;
        DBPoint* added = DBinsertPoint(after, xyz, code, rs.pointSymbol, rs.pointClass, 1);
        if (!added) break;
        after = added;
        link = rs.linkCode;
    }
    return e;
}

} // namespace

TERVALO_EXPORT CommandResult ReplaceLineSection(int argc, char** argv, WorkFile* ctx) {
    const char* src = SYShasValueSwitchText(argc, argv, "SRC");
    const char* rep = SYShasValueSwitchText(argc, argv, "REPLACE");
    if (!src || !rep) return 1;
    Options o;
    const char* mode = SYShasValueSwitchText(argc, argv, "MODE");
    bool known = !mode || !*mode || SYSstrcasecmp(mode, "IDENT") == 0;
    o.ident = mode && SYSstrcasecmp(mode, "IDENT") == 0;
    o.mark = SYShasSwitch(argc, argv, "MARK") != 0;
    double d = 0;
    if (SYShasValueSwitchDouble(argc, argv, "MAXDIST", &d) > 0) o.maxDist = d;
    std::vector<DBString*> sources = linesec_readList(ctx, src);
    std::vector<DBString*> replacements = linesec_readList(ctx, rep);
    IOPipes* pipes = DBgetIOpipes(ctx);
    IOwprintf(pipes, "SRC Pointer:\n");
    for (std::size_t i = 0; i < sources.size(); ++i)
        IOwprintf(pipes, "%3d %s\n", static_cast<int>(i), refText(sources[i]).c_str());
    IOwprintf(pipes, "Replace Pointer:\n");
    for (std::size_t i = 0; i < replacements.size(); ++i)
        IOwprintf(pipes, "%3d %s\n", static_cast<int>(i), refText(replacements[i]).c_str());
    if (!known) return 0;

    DBtransactionStartNamed(ctx, "ReplaceLineSection");
    std::set<DBObject*> kept;
    for (DBString* s : sources) {
        std::vector<DBString*> only = {s};
        for (DBPoint* p = DBfirstPointOfString(s); p;) {
            std::vector<DBPoint*> hits = linesec_identifyPoints(replacements, p);
            if (hits.size() != 1) {
                p = DBnextPointOfString(p);
                continue;
            }
            DBPoint* q = hits[0];
            DBPoint* end = nullptr;
            bool forwards = true;
            if (!farEnd(o, s, p, q, end, forwards)) {
                p = DBnextPointOfString(p);
                continue;
            }
            std::vector<DBPoint*> ends = linesec_identifyPoints(only, end);
            double px, py, ex, ey;
            if (ends.size() != 1 || ends[0] == p || !positionOf(p, px, py) || !positionOf(ends[0], ex, ey) ||
                GEOdistance(px, py, ex, ey) > o.maxDist) {
                p = DBnextPointOfString(p);
                continue;
            }
            DBPoint* e = ends[0];
            IOwprintf(pipes, "Replace:%s->%s %s\n", refText(p).c_str(), refText(q).c_str(),
                      forwards ? "Vorwärts" : "Rückwärts");
            if (indexOf(s, p) >= indexOf(s, e)) {
                p = DBnextPointOfString(p);
                continue;
            }
            DBPoint* last = splice(ctx, o, s, p, e, q, end, forwards, kept);
            p = DBnextPointOfString(last);
        }
    }
    DBtransactionEnd(ctx);
    return 0;
}
