// Taking area strings apart: SeparateHoles writes the outline of the open area string and each of its holes
// (rings reached by a jump and left by a jump back) as strings of their own; SimplifyAreas splits a string of
// several rings one after the other into one string per outer ring with the rings inside it; splitPolygon
// makes one string of every straight piece and every arc.
//
// All three work in the open object and open no transaction of their own: the running command's undo step
// keeps the object before it is changed.
#include <algorithm>
#include <cstring>
#include <vector>

#include "editing/edit_common.h"
#include "selection.h"

namespace {
// Pairs a point with a copy of its settings, so later steps can look at neighbours by index
// without reading the database again.
struct PointData {
    DBPoint* point = nullptr;
    PointSettings s{};
};

std::vector<PointData> pointsOf(DBString* s) {
    std::vector<PointData> out;
    for (DBPoint* p = DBfirstPointOfString(s); p; p = DBnextPointOfString(p)) {
        PointData d;
        d.point = p;
        DBreturnPointSettings(p, &d.s, 1);
        out.push_back(d);
    }
    return out;
}

// The link code and the kind word come separately from the settings because callers replace them:
// a piece cut from the middle of a string starts with code 3, whatever code its first point had in
// the source.
DBPoint* appendPoint(DBString* s, const PointSettings& r, int link, int kindWord) {
    double xyz[3] = {r.x, r.y, r.z};
    return DBaddPointExisting(s, xyz, link, r.pointSymbol, r.pointClass, kindWord);
}

// ---- SeparateHoles ----

struct RingPointRecord {
    // Counts from 1 in string order and survives the sort by coordinates, so it is the way back to
    // the place in the string.
    int position;
    DBPoint* point;
    double x, y;
    int link;
    // The neighbours' coordinates are copied in because, once the table is sorted, the records
    // next to this one are no longer its neighbours in the string.
    double prevX, prevY;
    double nextX, nextY;
    int nextLink;
};

// A range of 1-based positions, both ends included. Both kinds are stepped over when a range is
// copied, but SeparateHoles makes strings of their own from kind 1 alone.
struct HoleRecord {
    int firstPosition;
    DBPoint* first;
    int lastPosition;
    DBPoint* last;
    int kind; // 1 ring hole, 0 jump section
};

// Equal coordinates end up side by side, and among them the lower position comes first.
// edit_findHoles relies on this: in each pair it tests, a lies before b in the string.
bool edit_compareRingPoints(const RingPointRecord& a, const RingPointRecord& b) {
    if (a.x != b.x) return a.x < b.x;
    if (a.y != b.y) return a.y < b.y;
    return a.position < b.position;
}

std::vector<RingPointRecord> edit_buildRingPointTable(const std::vector<PointData>& pts) {
    std::vector<RingPointRecord> t;
    t.reserve(pts.size());
    for (std::size_t i = 0; i < pts.size(); ++i) {
        const PointSettings& r = pts[i].s;
        // The first point keeps 0 for its previous coordinates and the last point 0 for its next
        // coordinates and next link. As that link is not 3, the last point cannot pass as the end
        // of a ring hole.
        RingPointRecord rec{static_cast<int>(i) + 1, pts[i].point, r.x, r.y, r.linkCode, 0, 0, 0, 0, 0};
        if (i > 0) rec.prevX = pts[i - 1].s.x, rec.prevY = pts[i - 1].s.y;
        if (i + 1 < pts.size())
            rec.nextX = pts[i + 1].s.x, rec.nextY = pts[i + 1].s.y, rec.nextLink = pts[i + 1].s.linkCode;
        t.push_back(rec);
    }
    return t;
}

// Finds holes by points that share exactly the same x and y. Sorting brings such points together,
// and each pair within a group is then tested as the two ends of a ring or as the two ends of a
// jump out and back.
std::vector<HoleRecord> edit_findHoles(const std::vector<PointData>& pts) {
    std::vector<RingPointRecord> t = edit_buildRingPointTable(pts);
    std::sort(t.begin(), t.end(), edit_compareRingPoints);
    std::vector<HoleRecord> holes;
    for (std::size_t i = 0; i + 1 < t.size(); ++i)
        for (std::size_t j = i + 1; j < t.size() && t[j].x == t[i].x && t[j].y == t[i].y; ++j) {
            const RingPointRecord &a = t[i], &b = t[j];
            // A ring hole is entered by a jump at a, left by a jump after b, and the jump returns
            // to the point it came from. Example: the outer ring is points 1 to 5, point 6 at
            // (2,2) has code 3, point 9 is (2,2) again, and point 10 has code 3 and repeats point
            // 5. The pair 6 and 9 gives the hole 6 to 9.
            if (a.prevX == b.nextX && a.prevY == b.nextY && a.link == 3 && b.nextLink == 3) {
                // A ring needs two more points between its equal ends: 6 and 9 pass, while 6 and 8
                // are just a line out and back and are not recorded.
                if (b.position - a.position >= 3) holes.push_back({a.position, a.point, b.position, b.point, 1});
            } else if (a.nextLink == 3 && b.link == 3 && (a.nextX != b.prevX || a.nextY != b.prevY)) {
                // Here a and b are the same anchor point, left by a jump and reached again by a
                // jump from a different place, as when several rings hang on one anchor. The
                // section is what lies between them, without the anchors.
                holes.push_back({a.position + 1, nullptr, b.position - 1, nullptr, 0});
            }
        }
    // The list in string order of the hole starts; a lookup takes the first hole of a start.
    std::stable_sort(holes.begin(), holes.end(),
                     [](const HoleRecord& a, const HoleRecord& b) { return a.firstPosition < b.firstPosition; });
    return holes;
}

// The result points into the vector, so it holds just as long as the list is not changed. Null
// means that no hole starts at this position.
const HoleRecord* edit_findHoleByStart(const std::vector<HoleRecord>& holes, int position) {
    for (const HoleRecord& h : holes)
        if (h.firstPosition == position) return &h;
    return nullptr;
}

// Copies the positions first to last, counted from 1 with both ends included, and leaves out holes
// that start inside the range. The same method therefore makes the outline (1 to n) and a single
// hole. Null comes back for a bad range or when no string could be added.
DBString* edit_copyStringRange(WorkFile* ctx, const std::vector<HoleRecord>& holes, const std::vector<PointData>& pts,
                               DBObject* target, int first, int last, int dky, int dka) {
    if (!target || first < 1 || last < first) return nullptr;
    DBString* s = DBaddString(target, 1, dky, dka);
    if (!s) {
        SYSmessageEx(ctx, "SeparateHoles", 2, 2);
        return nullptr;
    }
    int n = static_cast<int>(pts.size());
    for (int pos = first; pos <= n && pos <= last;) {
        const PointSettings& r = pts[static_cast<std::size_t>(pos - 1)].s;
        // The test pos > first lets a hole be copied by its own range; without it the hole would
        // be stepped over at its first point. For a hole 6 to 9 in the outline, pos goes from 6 to
        // 11, past point 10, which repeats the anchor already copied as point 5.
        const HoleRecord* h = r.linkCode == 3 && pos > first ? edit_findHoleByStart(holes, pos) : nullptr;
        if (h) {
            // Over the hole and the jump back after it.
            pos = h->lastPosition + 2;
            continue;
        }
        appendPoint(s, r, r.linkCode, 1);
        ++pos;
    }
    return s;
}

// ---- splitPolygon ----

DBString* edit_addSegmentString(DBObject* target, const StringSettings& ss, const PointSettings& a, const PointSettings& b) {
    DBString* s = DBaddString(target, a.dimension, ss.dky, ss.dka);
    if (!s) return nullptr;
    // The start gets code 3 because nothing leads to it in the new string; its own code describes
    // the piece before it in the source.
    appendPoint(s, a, 3, a.dimension);
    appendPoint(s, b, b.linkCode, b.dimension);
    return s;
}

DBString* edit_addArcSegmentString(DBObject* target, const StringSettings& ss, const PointSettings& a,
                                   const PointSettings& m, const PointSettings& e) {
    DBString* s = DBaddString(target, a.dimension, ss.dky, ss.dka);
    if (!s) return nullptr;
    appendPoint(s, a, 3, a.dimension);
    appendPoint(s, m, m.linkCode, m.dimension);
    appendPoint(s, e, e.linkCode, e.dimension);
    return s;
}

// False on success.
bool edit_splitStringIntoSegments(WorkFile* ctx, DBObject* target, DBString* string) {
    // The result is inverted: true means failure, so missing input returns true.
    if (!target || !string) return true;
    std::vector<PointData> pts = pointsOf(string);
    if (pts.size() < 2) return false;
    StringSettings ss{};
    DBreturnStringSettings(string, &ss, 1);
    // Code 2 comes in pairs, first the middle of an arc and then its end, and this flag tells
    // which is due. Codes 3, 1, 2, 2 on points P1 to P4 give the straight piece P1-P2 and then one
    // arc P2-P3-P4.
    bool expectMiddle = true;
    PointSettings arcStart{}, middle{};
    // Starts at the second point, since a link code describes the way from the previous point to
    // this one.
    for (std::size_t i = 1; i < pts.size(); ++i) {
        const PointSettings &prev = pts[i - 1].s, &cur = pts[i].s;
        switch (cur.linkCode) {
        case 1:
        case 3:
        case 4:
            if (!edit_addSegmentString(target, ss, prev, cur)) {
                SYSmessageEx(ctx, "splitPolygon", 6, 2);
                return true;
            }
            break;
        case 2:
            if (expectMiddle) {
                // The start must be kept now: in the next round prev is already the arc's middle.
                arcStart = prev, middle = cur, expectMiddle = false;
            } else {
                expectMiddle = true;
                if (!edit_addArcSegmentString(target, ss, arcStart, middle, cur)) {
                    SYSmessageEx(ctx, "splitPolygon", 7, 2);
                    return true;
                }
            }
            break;
        default:
            return true;
        }
    }
    return false;
}

// Without the switch every value passes and the list is not looked at.
bool inShortfield(int value, const int16_t* list, bool given) {
    return !given || SYSvalueIsInShortfield(value, list);
}
} // namespace

TERVALO_EXPORT CommandResult SeparateHoles(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        Free(SYSmessage(ctx, "SeparateHoles", 1));
        return 0;
    }
    DBPlan* plan = DBgetOpenPlan(ctx);
    DBObject* object = DBgetOpenObject(ctx);
    DBElement* element = DBgetOpenElement(ctx);
    if (!plan) {
        SYSerrorMessage(ctx, 102);
        return 1;
    }
    if (!object) {
        SYSerrorMessage(ctx, 104);
        return 1;
    }
    if (!element || DBreturnPointerTyp(element) != PT_STRING) {
        SYSerrorMessage(ctx, 105);
        return 1;
    }
    auto* string = static_cast<DBString*>(element);
    std::vector<PointData> pts = pointsOf(string);
    // The string must close exactly, without a tolerance. The empty test has to come first,
    // because front and back need at least one point.
    if (pts.empty() || pts.front().s.x != pts.back().s.x || pts.front().s.y != pts.back().s.y) {
        SYSmessageEx(ctx, "SeparateHoles", 3, 2);
        return 1;
    }
    int32_t dky = 1, dka = 0, dkyBoundary = 2, dkaBoundary = 0;
    SYShasValueSwitchLong(argc, argv, "DKY", &dky);
    SYShasValueSwitchLong(argc, argv, "DKA", &dka);
    SYShasValueSwitchLong(argc, argv, "DKY_BOUNDARY", &dkyBoundary);
    SYShasValueSwitchLong(argc, argv, "DKA_BOUNDARY", &dkaBoundary);
    bool boundary = SYShasSwitch(argc, argv, "BOUNDARY"), del = SYShasSwitch(argc, argv, "DELETE");
    if (!edit_prepareObject(ctx, object)) return 1;
    std::vector<HoleRecord> holes = edit_findHoles(pts);
    int n = static_cast<int>(pts.size());
    if (holes.empty()) {
        if (boundary) edit_copyStringRange(ctx, holes, pts, object, 1, n, dkyBoundary, dkaBoundary);
        if (del) DBdeleteElement(string);
        return 0;
    }
    // The outline is made even without BOUNDARY, because each hole is tested against it below.
    DBString* outline = edit_copyStringRange(ctx, holes, pts, object, 1, n, dkyBoundary, dkaBoundary);
    if (!outline) {
        SYSmessageEx(ctx, "SeparateHoles", 2, 2);
        return 1;
    }
    int kept = 0;
    for (const HoleRecord& h : holes) {
        if (h.kind != 1) continue;
        DBString* hole = edit_copyStringRange(ctx, holes, pts, object, h.firstPosition, h.lastPosition, dky, dka);
        if (!hole) continue;
        // The test takes a string, so the hole is written first and deleted again if the bit of
        // value 4 is set in the result.
        if (DBippLocationOfString(ctx, hole, outline) & 4)
            DBdeleteElement(hole);
        else
            ++kept;
    }
    // Without BOUNDARY the outline goes again if no hole was kept; with at least one kept hole it
    // stays.
    if (kept == 0 && !boundary) DBdeleteElement(outline);
    if (del) DBdeleteElement(string);
    return 0;
}

// Each round of the main loop makes one string from an outer ring and the rings directly after it
// that lie inside, then goes on at the first point not taken. Returns 1 after the work and 0 where
// it ends before changing anything.
TERVALO_EXPORT CommandResult SimplifyAreas(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    (void)argv;
    DBObject* object = DBgetOpenObject(ctx);
    DBElement* element = DBgetOpenElement(ctx);
    // Only a string can be simplified.
    if (!object || !element || DBreturnPointerTyp(element) != PT_STRING) {
        Free(SYSmessage(ctx, "SIMPLIFYAREAS", 3));
        return 0;
    }
    auto* string = static_cast<DBString*>(element);
    StringSettings ss{};
    DBreturnStringSettings(string, &ss, 1);
    DBPoint* p0 = DBfirstPointOfString(string);
    if (!p0) {
        Free(SYSmessage(ctx, "SIMPLIFYAREAS", 1));
        return 0;
    }
    DBPoint* p1 = DBnextPointOfString(p0);
    if (!p1) {
        Free(SYSmessage(ctx, "SIMPLIFYAREAS", 2));
        return 0;
    }
    if (!edit_prepareObject(ctx, object)) return 0;
    auto read = [](DBPoint* p) {
        PointSettings r{};
        DBreturnPointSettings(p, &r, 1);
        return r;
    };
    // A pair that ends the string is copied as well, so that nothing of the string is lost.
    while (p0 && p1) {
        PointSettings a = read(p0);
        DBString* s = DBaddString(object, a.dimension, ss.dky, ss.dka);
        if (!s) break;
        appendPoint(s, a, a.linkCode, a.dimension);
        PointSettings b = read(p1);
        appendPoint(s, b, b.linkCode, b.dimension);
        // The outer ring up to its closing point.
        DBPoint* q = p1;
        // A second point equal to the first already closes the ring, so the loop below then takes
        // no further points.
        bool closed = b.x == a.x && b.y == a.y;
        while (!closed) {
            DBPoint* n = DBnextPointOfString(q);
            if (!n) break;
            q = n;
            PointSettings r = read(q);
            appendPoint(s, r, r.linkCode, r.dimension);
            closed = r.x == a.x && r.y == a.y;
        }
        // The string ended before the ring closed. Its points are already copied, and nothing is
        // left for another round.
        if (!closed) break;
        // The rings after it that lie inside it.
        DBPoint* lastTaken = q;
        bool stop = false;
        while (!stop) {
            DBPoint* st = DBnextPointOfString(lastTaken);
            if (!st) break;
            PointSettings sr = read(st);
            // The test runs on the source points p0 to q, not on the copy. When it fails,
            // lastTaken has not moved, so this point starts the next outer ring.
            if (DBippIsInsideString(p0, q, nullptr, sr.x, sr.y) != 1) break;
            std::vector<DBPoint*> island{st};
            DBPoint* c = st;
            bool islandClosed = false;
            while (DBPoint* n = DBnextPointOfString(c)) {
                PointSettings r = read(n);
                int at = DBippIsInsideString(p0, q, nullptr, r.x, r.y);
                // The start of an inner ring must give 1, while its later points may also give 4.
                // Any other result ends the ring; the points collected so far are still copied,
                // and the failing point starts the next round.
                if (at != 1 && at != 4) {
                    stop = true;
                    break;
                }
                island.push_back(n);
                c = n;
                if (r.x == sr.x && r.y == sr.y) {
                    islandClosed = true;
                    break;
                }
            }
            for (DBPoint* p : island) {
                PointSettings r = read(p);
                appendPoint(s, r, r.linkCode, r.dimension);
            }
            lastTaken = island.back();
            if (!islandClosed || !DBnextPointOfString(lastTaken)) stop = true;
        }
        // Example: with an outer ring 1 to 5 and an inner ring 6 to 9, lastTaken is 9, and the
        // next round starts with points 10 and 11.
        p0 = DBnextPointOfString(lastTaken);
        p1 = p0 ? DBnextPointOfString(p0) : nullptr;
    }
    // Must wait until here, since the walk and the inside tests use the points of the source
    // string.
    DBdeleteElement(string);
    DBdoRedraw(ctx);
    return 1;
}

// Without SELECTION the open string is split straight into the open object. With it, the strings
// of each selected object that match DKY and DKA are split by way of a temporary object.
TERVALO_EXPORT CommandResult splitPolygon(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        Free(SYSmessage(ctx, "splitPolygon", 1));
        return 0;
    }
    bool del = SYShasSwitch(argc, argv, "DELETE");
    if (!SYShasSwitch(argc, argv, "SELECTION")) {
        DBObject* object = DBgetOpenObject(ctx);
        if (!object) {
            SYSmessageEx(ctx, "splitPolygon", 2, 2);
            return 0;
        }
        DBElement* e = DBgetOpenElement(ctx);
        if (!e || DBreturnPointerTyp(e) != PT_STRING) {
            SYSmessageEx(ctx, "splitPolygon", 3, 2);
            return 0;
        }
        DBPoint* first = DBfirstPointOfString(e);
        if (!first) {
            SYSmessageEx(ctx, "splitPolygon", 4, 2);
            return 0;
        }
        if (!DBnextPointOfString(first)) {
            SYSmessageEx(ctx, "splitPolygon", 5, 2);
            return 0;
        }
        if (!edit_prepareObject(ctx, object)) return 1;
        // True is a failure; the source string is then kept even with DELETE.
        if (edit_splitStringIntoSegments(ctx, object, static_cast<DBString*>(e))) {
            DBdoRedraw(ctx);
            return 1;
        }
        if (del) DBdeleteElement(e);
        DBdoRedraw(ctx);
        return 0;
    }
    int16_t dkyList[2 * 255 + 2] = {0}, dkaList[2 * 255 + 2] = {0};
    bool hasDky = SYShasValueSwitchShortfield(argc, argv, "DKY", dkyList, 255) > 0;
    bool hasDka = SYShasValueSwitchShortfield(argc, argv, "DKA", dkaList, 255) > 0;
    if (!edit_prepareSelection(ctx)) return 1;
    for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o)) {
        if (!DBfirstStringElementOfObject(o)) continue;
        DBPlan* plan = DBgetOpenPlan(ctx);
        // The pieces are collected in a separate object, so that they do not join the string list
        // being walked and get split in their turn.
        DBObject* temp = DBaddObject(plan ? plan : DBplanOfObject(o), nullptr, 0);
        if (!temp) {
            SYSmessageEx(ctx, "splitPolygon", 8, 2);
            continue;
        }
        for (DBString* s = DBfirstStringElementOfObject(o); s;) {
            // Fetched before the split because s may be deleted below, and the walk could not go
            // on from it.
            DBString* next = DBnextStringElementOfObject(s);
            StringSettings ss{};
            DBreturnStringSettings(s, &ss, 1);
            if (inShortfield(ss.dky, dkyList, hasDky) && inShortfield(ss.dka, dkaList, hasDka)) {
                if (edit_splitStringIntoSegments(ctx, temp, s)) {
                    DBdoRedraw(ctx);
                    return 1;
                }
                if (del) DBdeleteElement(s);
            }
            s = next;
        }
        // The pieces move to their object once its own strings have all been visited; the
        // temporary object is deleted after that.
        for (DBString* s = DBfirstStringElementOfObject(temp); s; s = DBnextStringElementOfObject(s))
            DBcopyElement(s, o, 1.0, 1.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0);
        DBdeleteObject(temp);
    }
    DBdoRedraw(ctx);
    return 0;
}
