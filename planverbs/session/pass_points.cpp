// Pass points in text form, in the work file, and the protocol's file name.
#include "session/pass_points.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tervalo::passpoints {

namespace {
// Converts lists of target and digitised point pairs between memory, a text line and the work
// file, and derives a file name from a plan name. `store` writes the pairs as neighbouring points
// of one string and `load` reads them back in the same order, so both must agree on target first,
// digitised second. `parse` and `load` empty the caller's list before they read.
constexpr int kMaxStored = 300;
constexpr int kErrorStoreMissingPair = 107;
constexpr int kErrorPlan = 116;
constexpr int kErrorObject = 115;
constexpr int kErrorString = 118;
constexpr int kErrorPoint = 117;

// Prefers the plan named "Passpnt", then takes the segment's first plan whatever its name, and
// creates one only if the segment has none and `make` is set.
DBPlan* passPlan(DBSegment* segment, bool make) {
    for (DBPlan* p = DBfirstPlanOfSegment(segment); p; p = DBnextPlanOfSegment(p)) {
        PlanSettings s{};
        if (DBreturnPlanSettings(p, &s) == 0 && SYSstrcasecmp(s.name, "Passpnt") == 0) return p;
    }
    if (DBPlan* first = DBfirstPlanOfSegment(segment)) return first;
    if (!make) return nullptr;
    return DBaddPlan(segment, "Passpnt", 1, 0.0, 0.0, 1000.0, 1.0, 1.0, "SYSTEM\\", 1, 0, 0, 7, "", 0.0001);
}

// Reads one number with blanks around it and leaves `p` on the character after them, where `parse`
// expects a comma or the end. Infinite, overflowing and not-a-number values are refused.
bool readNumber(const char*& p, double& v) {
    while (*p == ' ' || *p == '\t')
        ++p;
    char* end = nullptr;
    errno = 0;
    v = std::strtod(p, &end);
    if (end == p || !std::isfinite(v)) return false;
    p = end;
    while (*p == ' ' || *p == '\t')
        ++p;
    return true;
}
} // namespace

// A single point (1, 2) to (3, 4) gives "TRA,1,1.000000,2.000000,3.000000,4.000000"; an empty list
// gives "TRA,0", which `parse` does not accept.
std::string text(const PassPoints& points) {
    std::string s = "TRA," + std::to_string(points.count());
    char buf[200];
    for (int i = 0; i < points.count(); ++i) {
        std::snprintf(buf, sizeof buf, ",%f,%f,%f,%f", points.tx[i], points.ty[i], points.dx[i],
                      points.dy[i]);
        s += buf;
    }
    return s;
}

bool parse(const char* text, PassPoints& points, int limit) {
    // Cleared first, so a wrong head leaves an empty list. A fault in a later point leaves the
    // points before it in place, so callers must go by the result.
    points = PassPoints();
    if (!text || SYSstrncasecmp(text, "TRA,", 4) != 0) return false;
    const char* p = text + 4;
    char* end = nullptr;
    long n = std::strtol(p, &end, 10);
    if (end == p || n < 1 || n > limit) return false;
    p = end;
    // Reads exactly n groups of four numbers, each led by a comma; text after the last group is
    // not looked at.
    for (long i = 0; i < n; ++i) {
        double v[4];
        for (double& value : v) {
            if (*p != ',') return false;
            ++p;
            if (!readNumber(p, value)) return false;
        }
        points.add(v[0], v[1], v[2], v[3]);
    }
    return true;
}

bool store(WorkFile* ctx, int segmentNumber, const PassPoints& points) {
    DBSegment* segment = DBsegmentFromID(ctx, segmentNumber);
    if (!segment) segment = DBaddSegment(ctx, segmentNumber);
    if (!segment) {
        SYSerrorMessage(ctx, ERR_NO_SEGMENT_CREATED);
        return false;
    }
    DBPlan* plan = passPlan(segment, true);
    if (!plan) {
        SYSerrorMessage(ctx, kErrorPlan);
        return false;
    }
    // Gathered before the new object is added, so that it is not among those deleted at the end.
    // The walk covers the whole segment, whichever plan the objects belong to.
    std::vector<DBObject*> old;
    for (DBObject* o = DBfirstObjectOfSegment(segment); o; o = DBnextObjectOfSegment(o))
        old.push_back(o);
    DBObject* object = DBaddObject(plan, nullptr, 0);
    if (!object) {
        SYSerrorMessage(ctx, kErrorObject);
        return false;
    }
    DBString* string = DBaddString(object, 0, 10, 0);
    if (!string) {
        // From here on each failure removes the half-built object, so the segment holds just what
        // it held before.
        DBdeleteObjectReal(object);
        SYSerrorMessage(ctx, kErrorString);
        return false;
    }
    for (int i = 0; i < points.count(); ++i) {
        double target[3] = {points.tx[i], points.ty[i], 0};
        double digitised[3] = {points.dx[i], points.dy[i], 0};
        if (!DBaddPointExisting(string, target, 3, 0, 0, 0) ||
            !DBaddPointExisting(string, digitised, 1, 0, 0, 0)) {
            DBdeleteObjectReal(object);
            SYSerrorMessage(ctx, kErrorPoint);
            return false;
        }
    }
    // Only now are all points written. Once the old objects are gone the new one is the segment's
    // first, which is where `load` looks.
    for (DBObject* o : old)
        DBdeleteObjectReal(o);
    return true;
}

bool load(WorkFile* ctx, int segmentNumber, PassPoints& points) {
    points = PassPoints();
    DBSegment* segment = DBsegmentFromID(ctx, segmentNumber);
    if (!segment) return true;
    DBObject* object = DBfirstObjectOfSegment(segment);
    if (!object) return true;
    DBElement* element = DBfirstElementOfObject(object);
    // Skips to the first element of type 8, which is then walked as the string of points.
    while (element && DBreturnPointerTyp(element) != 8)
        element = DBnextElementOfObject(element);
    if (!element) return true;
    // Read into a separate list, so that a missing partner leaves the caller's list empty rather
    // than half filled.
    PassPoints read;
    for (DBPoint* p = DBfirstPointOfString(element); p && read.count() < kMaxStored;) {
        DBPoint* q = DBnextPointOfString(p);
        if (!q) {
            SYSerrorMessage(ctx, kErrorStoreMissingPair);
            return false;
        }
        PointSettings a{}, b{};
        DBreturnPointSettings(p, &a);
        DBreturnPointSettings(q, &b);
        read.add(a.x, a.y, b.x, b.y);
        p = DBnextPointOfString(q);
    }
    points = read;
    return true;
}

// "plans/north:2.pln" becomes "north2.pln"; a name that ends in a separator gives an empty result.
std::string protocolName(const std::string& planName) {
    std::string name = planName;
    std::size_t cut = name.find_last_of("/\\");
    if (cut != std::string::npos) name = name.substr(cut + 1);
    std::string out;
    for (char c : name) {
        unsigned char u = static_cast<unsigned char>(c);
        // The test for control characters must come first: `strchr` would also find a zero
        // character, as the end of the list.
        if (u < 0x20 || std::strchr(":*?\"<>|", c)) continue;
        out += c;
    }
    // Both are directory references, not usable as file names.
    if (out == "." || out == "..") out.clear();
    return out;
}

} // namespace tervalo::passpoints
