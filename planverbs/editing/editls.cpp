// Line-segment editing: the part of the open string between two picked positions is cut out as its own
// string (the middle piece M, between the piece A before it and B after it), deleted, moved or copied, and
// the pieces are put back together by the modes OLD (what becomes of A and B) and NEW (of M).
//
// Arcs are three points (start, middle and end, the last two with link code 2); a cut inside an arc gives
// each part a new middle point half-way along its sweep on the arc's circle. Every piece begins with a jump at
// its cut position, so joined pieces meet in a zero-length jump.
//
// State: the positions kept by IdentifyLineSegment for DeleteLineSegment and CopyLineSegment live for the
// session (per thread); they name the string by handle.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "editing/edit_common.h"
#include "support/raba/raba.h"
#include "support/raba/rabadb.h"

namespace {
// Four commands share one path: two picked positions are put in string order, and
// editls_splitString builds three new strings from them without touching the source.
// EditLineSegment does everything in one run and refills the source string from the pieces.
// IdentifyLineSegment only stores the picks; DeleteLineSegment and CopyLineSegment split with them
// later. As the source is cleared or deleted only after the split has succeeded and the user has
// decided, giving up means no more than deleting the pieces. The tolerance has to be taken from
// the plan before positions are compared.
constexpr const char* kSection = "EDITLS";
// kOnPoint: the cut lies on the reference point itself. kSecondHalf: the reference point is an
// arc's middle point, so the cut lies on it or between it and the arc's end.
constexpr int kOnPoint = 0x02, kSecondHalf = 0x10;

// A cut on the string: ref is the point at or before the cut, and x, y is the exact position.
// Without kOnPoint the cut lies between ref and the point after it.
struct LineSegmentPick {
    DBPoint* ref = nullptr;
    double x = 0, y = 0;
    int flags = 0;
};

// valid is set only once both picks are made and ordered. A new identification resets it, and so
// does deleting the string the picks refer to.
struct StoredLineSegment {
    DBString* string = nullptr;
    LineSegmentPick a, b;
    bool valid = false;
};
thread_local StoredLineSegment t_stored;

// A null member is a piece that was never made, was deleted, or was joined to another string.
// After a successful split all three exist, but a or b has no points when a cut lies on that end
// of the string.
struct Pieces {
    DBString* a = nullptr;
    DBString* m = nullptr;
    DBString* b = nullptr;
};

bool settingsOf(DBPoint* p, PointSettings& s) {
    // Null answers false, so the result of a next or previous step can be passed in without a
    // test.
    return p && DBreturnPointSettings(p, &s, 1) == 0;
}

bool isArcMiddle(DBString* s, DBPoint* p) {
    return raba_previousPointOfString(s, p, nullptr);
}

DBString* owningString(DBPoint* p) {
    DBElement* e = p ? DBownerOfPoint(p) : nullptr;
    return e && DBreturnPointerTyp(e) == PT_STRING ? static_cast<DBString*>(static_cast<DBItem*>(e)) : nullptr;
}

// The circle of the arc whose middle point is `middle`, its radius signed by the arc's sense.
bool arcCircle(DBPoint* middle, double& cx, double& cy, double& r) {
    PointSettings s{}, m{}, e{};
    // Needs both neighbours of the middle point; at a string end one is null and the answer is
    // false.
    if (!settingsOf(DBpreviousPointOfString(middle), s) || !settingsOf(middle, m) ||
        !settingsOf(DBnextPointOfString(middle), e))
        return false;
    if (!raba_arcFrom3Points(s.x, s.y, m.x, m.y, e.x, e.y, &cx, &cy, &r)) return false;
    // The sign carries the turning direction into raba_arcMidpoint and raba_pointOnArc, which get
    // the centre and radius but no third point to tell which way round the arc runs.
    r *= raba_arcDirection(s.x, s.y, m.x, m.y, e.x, e.y, cx, cy);
    return r != 0;
}

bool addPoint(DBString* piece, double x, double y, double z, int link, const PointSettings& like) {
    double xyz[3] = {x, y, z};
    // A piece without points starts with link code 3 whatever the caller passed. Otherwise a piece
    // taken from the inside of the string could begin with a line or arc code that has no point
    // before it.
    if (!DBfirstPointOfString(piece)) link = 3;
    return DBaddPointExisting(piece, xyz, link, like.pointSymbol, like.pointClass, 0) != nullptr;
}

bool copyPoint(DBString* piece, DBPoint* p) {
    PointSettings s{};
    return settingsOf(p, s) && addPoint(piece, s.x, s.y, s.z, s.linkCode, s);
}

// The new middle point of the part from (fx, fy) to (tx, ty) of the arc whose middle is `middle`, with the
// symbol and class of `like`.
bool addMiddle(DBString* piece, DBPoint* middle, double fx, double fy, double tx, double ty, DBPoint* like) {
    double cx, cy, r, mx, my;
    PointSettings l{};
    if (!arcCircle(middle, cx, cy, r) || !settingsOf(like, l)) return false;
    // The half-way point is measured along the signed sweep, so from and to must be given in
    // string order; swapped, they would describe the rest of the circle.
    raba_arcMidpoint(cx, cy, r, fx, fy, tx, ty, &mx, &my);
    return addPoint(piece, mx, my, 0, 2, l);
}

// For a part that ends on the old middle point, which then serves as the arc's end and is added by
// the caller. On the arc (1,0), (0,1), (-1,0) with a start at (1,0), the new middle is about
// (0.71, 0.71).
bool editls_addArcMidFromStart(DBString* piece, double sx, double sy, DBPoint* middle) {
    PointSettings m{};
    return settingsOf(middle, m) && addMiddle(piece, middle, sx, sy, m.x, m.y, DBnextPointOfString(middle));
}

// The same when the piece already contains the arc's own start, so the sweep begins there and not
// at the piece's first cut.
bool editls_addFirstHalfMid(DBString* piece, DBPoint* middle) {
    PointSettings s{};
    return settingsOf(DBpreviousPointOfString(middle), s) && editls_addArcMidFromStart(piece, s.x, s.y, middle);
}

// For a cut in the first half: the old middle lies beyond the cut, so a new one is placed between
// the arc's start and the cut.
bool editls_addArcMidToCut(DBString* piece, DBPoint* start, double x, double y) {
    PointSettings s{};
    DBPoint* middle = DBnextPointOfString(start);
    return settingsOf(start, s) && middle && addMiddle(piece, middle, s.x, s.y, x, y, middle);
}

// For the rest of an arc whose old middle lies at or behind the cut. The arc's end point is not
// added here; the caller copies it next.
bool editls_addArcMidFromCut(DBString* piece, double x, double y, DBPoint* middle) {
    PointSettings e{};
    DBPoint* end = DBnextPointOfString(middle);
    return settingsOf(end, e) && addMiddle(piece, middle, x, y, e.x, e.y, end);
}

// Ends a piece at a cut; `arc` tells whether the cut lies in the second half of an arc.
bool editls_closePieceAtCut(DBString* string, DBString* piece, double sx, double sy, DBPoint* start,
                            const LineSegmentPick& cut, bool& arc) {
    // Expects the piece to hold the points before cut.ref but not cut.ref itself. The flag arc
    // tells the caller that the next piece starts behind the old middle point and needs a new one.
    DBPoint* p = cut.ref;
    arc = false;
    if (cut.flags & kOnPoint) {
        if (cut.flags & kSecondHalf) {
            arc = true;
            DBPoint* before = DBpreviousPointOfString(p);
            // If the piece began before this arc, the whole first half belongs to it. If it began
            // on the arc's first half, the sweep starts at the piece's own start (sx, sy).
            bool ok = start && start != before ? editls_addFirstHalfMid(piece, p)
                                               : editls_addArcMidFromStart(piece, sx, sy, p);
            if (!ok) return false;
        }
        return copyPoint(piece, p);
    }
    if (!copyPoint(piece, p)) return false;
    DBPoint* q = DBnextPointOfString(p);
    PointSettings qs{};
    if (!settingsOf(q, qs)) return false;
    // The old middle was just copied and lies on the arc between its start and the cut, so it goes
    // on serving as middle point and no new one is added.
    if (isArcMiddle(string, p)) {
        arc = true;
    } else if (qs.linkCode == 2 && !editls_addArcMidToCut(piece, p, cut.x, cut.y)) {
        return false;
    }
    // The cut takes the link code of the point it stands in for: 2 closes a shortened arc, and
    // another code keeps the kind of connection the segment had.
    return addPoint(piece, cut.x, cut.y, 0, qs.linkCode, qs);
}

bool editls_addArcPieceBetweenCuts(DBString* piece, DBPoint* ref, const LineSegmentPick& a, const LineSegmentPick& b) {
    DBPoint* next = DBnextPointOfString(ref);
    PointSettings ns{};
    if (!settingsOf(next, ns)) {
        // The second cut on the string's last point: it takes that point's symbol and class.
        if (!settingsOf(ref, ns)) return false;
        ns.linkCode = 1;
    }
    if (next && ns.linkCode == 2) {
        // Both cuts share one reference point, so both lie in the same half. From the second half
        // the arc's start is one point back, and the circle is always taken from the middle point
        // after that start.
        DBPoint* start = (a.flags & kSecondHalf) ? DBpreviousPointOfString(ref) : ref;
        DBPoint* middle = start ? DBnextPointOfString(start) : nullptr;
        if (!middle || !addMiddle(piece, middle, a.x, a.y, b.x, b.y, next)) return false;
    }
    return addPoint(piece, b.x, b.y, 0, ns.linkCode, ns);
}

// Copies the points from `from` up to, not including, `to`; false when the string ends first.
bool copyUpTo(DBString* piece, DBPoint* from, DBPoint* to) {
    // Reaching the end before `to` means the positions are not in string order or not on this
    // string, and the split fails.
    for (DBPoint* p = from; p != to; p = DBnextPointOfString(p))
        if (!p || !copyPoint(piece, p)) return false;
    return true;
}

// Needs a before b along the string. For the line (0,0) to (10,0) with cuts at x = 3 and x = 7, A
// runs from 0 to 3, M from 3 to 7 and B from 7 to 10. On failure out can hold some of the new
// strings, so the caller must pass it to deletePieces.
bool editls_splitString(DBObject* object, DBString* string, const LineSegmentPick& a, const LineSegmentPick& b,
                        Pieces& out) {
    StringSettings ss{};
    if (DBreturnStringSettings(string, &ss, 1) != 0) return false;
    out.a = DBaddString(object, 0, ss.dky, ss.dka);
    out.m = DBaddString(object, 0, ss.dky, ss.dka);
    out.b = DBaddString(object, 0, ss.dky, ss.dka);
    if (!out.a || !out.m || !out.b) return false;
    DBPoint* first = DBfirstPointOfString(string);
    PointSettings fs{};
    if (!settingsOf(first, fs)) return false;
    bool arcA = false, arcM = false;
    // A cut on the very first point leaves A without points instead of giving it a single one.
    if (!(a.ref == first && (a.flags & kOnPoint))) {
        if (!copyUpTo(out.a, first, a.ref) || !editls_closePieceAtCut(string, out.a, fs.x, fs.y, first, a, arcA))
            return false;
    }
    PointSettings as{};
    settingsOf(a.ref, as);
    if (!addPoint(out.m, a.x, a.y, 0, 3, as)) return false;
    // Remembers whether the old middle point lies at or behind the last cut. With both cuts on one
    // reference point, the answer for a holds for b as well.
    bool arcLast = arcA;
    if (a.ref == b.ref) {
        if (!editls_addArcPieceBetweenCuts(out.m, a.ref, a, b)) return false;
    } else {
        // A cut in an arc's second half leaves the old middle behind, so M needs its own before
        // the arc's end is copied. After a first-half cut the old middle is still ahead and is
        // copied as it is.
        if (arcA && !editls_addArcMidFromCut(out.m, a.x, a.y, a.ref)) return false;
        if (!copyUpTo(out.m, DBnextPointOfString(a.ref), b.ref) ||
            !editls_closePieceAtCut(string, out.m, a.x, a.y, a.ref, b, arcM))
            return false;
        arcLast = arcM;
    }
    // Nothing follows a cut on the last point, so B stays without points.
    if (b.ref == DBlastPointOfString(string) && (b.flags & kOnPoint)) return true;
    PointSettings bs{};
    settingsOf(b.ref, bs);
    if (!addPoint(out.b, b.x, b.y, 0, 3, bs)) return false;
    if (arcLast && !editls_addArcMidFromCut(out.b, b.x, b.y, b.ref)) return false;
    for (DBPoint* p = DBnextPointOfString(b.ref); p; p = DBnextPointOfString(p))
        if (!copyPoint(out.b, p)) return false;
    return true;
}

void deletePieces(Pieces& p) {
    for (DBString* s : {p.a, p.m, p.b})
        if (s) DBdeleteElement(s);
    // The pointers are reset so that a second call finds nothing to delete.
    p = Pieces{};
}

// 1 picked, 0 cancelled.
int editls_pickPosition(WorkFile* ctx, const char* prompt, int hidden, DBString* string, LineSegmentPick& out) {
    // Repeats until one point of this string is found or the user cancels; out is written only on
    // success.
    for (;;) {
        int status = 0;
        double x = 0, y = 0;
        SYSgetCoordinate(ctx, &status, &x, &y, 0x1200u, prompt);
        if (status == 5) return 0;
        int count = 1;
        DBPoint* point = nullptr;
        int flags = 0;
        if (status == 3) {
            DBidentifyPointsInElementUsingKnots(string, x, y, 0, &count, &point, 1, nullptr);
            flags = kOnPoint;
            if (count == 1 && point) {
                if (isArcMiddle(string, point)) flags |= kSecondHalf;
                // The cut is moved from the cursor to the exact position of the point found.
                edit_pointXY(point, x, y);
            }
        } else if (status == 1) {
            uint32_t pathFlags = 0;
            double fx = x, fy = y;
            DBidentifyPointsInElementUsingPath(string, x, y, 0, &count, &point, &pathFlags, &fx, &fy, hidden);
            if (count == 1 && point) {
                if ((pathFlags & 0x04) && DBpreviousPointOfString(point)) point = DBpreviousPointOfString(point);
                // The position found on the path replaces the cursor position, so that the cut
                // lies on the string.
                x = fx, y = fy;
                double px, py;
                // A path pick that meets its reference point within the tolerance counts as a pick
                // on the point. The split then ends there and adds no extra point at almost the
                // same place.
                if (edit_pointXY(point, px, py) && raba_pointsEqual(px, py, x, y)) flags |= kOnPoint;
                if (isArcMiddle(string, point)) flags |= kSecondHalf;
            }
        } else {
            raba_msgCancelled(ctx);
            continue;
        }
        // None or several points found: ask again without a message.
        if (count != 1 || !point) continue;
        if (owningString(point) != string) {
            edit_print(ctx, kSection, 106);
            continue;
        }
        DBnewDisplayMarker(ctx, x, y, 6);
        out = {point, x, y, flags};
        return 1;
    }
}

// 1 picked and ordered, 0 cancelled, -1 an arc that cannot be evaluated.
int editls_pickTwoPositions(WorkFile* ctx, DBString* string, int hidden, LineSegmentPick& a, LineSegmentPick& b) {
    for (;;) {
        if (!editls_pickPosition(ctx, edit_text(kSection, 2), hidden, string, a)) return 0;
        if (!editls_pickPosition(ctx, edit_text(kSection, 3), hidden, string, b)) return 0;
        // Equal positions would give a middle piece without length, so both are asked for again.
        if (!raba_pointsEqual(a.x, a.y, b.x, b.y)) break;
        edit_print(ctx, kSection, 104);
    }
    // The split walks forward only, so the picks are exchanged when b comes first. How that is
    // found depends on whether both share a reference point.
    bool swap = false;
    if (a.ref == b.ref) {
        DBPoint* next = DBnextPointOfString(a.ref);
        if (next && edit_linkCode(next) == 2) {
            DBPoint* start = (a.flags & kSecondHalf) ? DBpreviousPointOfString(a.ref) : a.ref;
            DBPoint* middle = start ? DBnextPointOfString(start) : nullptr;
            double cx, cy, r, sx, sy;
            if (!middle || !DBnextPointOfString(middle) || !arcCircle(middle, cx, cy, r) || !edit_pointXY(start, sx, sy))
                return -1;
            // If b lies on the arc between its start and a, it was passed first.
            swap = raba_pointOnArc(b.x, b.y, cx, cy, r, sx, sy, a.x, a.y);
        } else {
            double rx, ry;
            edit_pointXY(a.ref, rx, ry);
            // With the reference point at (0,0), a at (7,0) and b at (3,0), b lies between the
            // reference point and a, so the two are exchanged.
            swap = raba_pointOnSegment(b.x, b.y, rx, ry, a.x, a.y);
        }
    } else {
        // Walking on from b and meeting a's reference point proves that b comes first.
        for (DBPoint* p = b.ref; p && !swap; p = DBnextPointOfString(p))
            swap = p == a.ref;
    }
    if (swap) std::swap(a, b);
    return 1;
}

void editls_normaliseModes(int& oldMode, int& newMode) {
    if (oldMode < 1 || oldMode > 5) oldMode = 1;
    if (newMode < 1 || newMode > 4) newMode = 2;
    // Some pairs have the same effect in editls_reassemble and are reduced to one. With OLD 1 both
    // A and B go back into the string, so joining M to either of them (NEW 3 or 4) is the same as
    // putting M into the string (NEW 1).
    if (oldMode == 1 && (newMode == 3 || newMode == 4)) newMode = 1;
    else if (oldMode == 2 && newMode == 4) newMode = 3;
    else if (oldMode == 4 && newMode == 3) newMode = 1;
    else if (oldMode == 5 && newMode == 4) newMode = 1;
}

// A value switch matched as a case-blind four-letter prefix.
void readMode(int argc, char** argv, const char* name, int& value) {
    for (int i = 0; i < argc; ++i) {
        const char* slash = argv[i] ? std::strchr(argv[i], '/') : nullptr;
        // Three letters are compared and at least three must stand before the slash, so "OLD/4"
        // and "oldmode/4" both give 4. A value that is no number leaves the mode alone, and the
        // last match wins.
        if (slash && slash - argv[i] >= 3 && SYSstrncasecmp(argv[i], name, 3) == 0) {
            int v = 0;
            if (std::sscanf(slash + 1, "%d", &v) == 1) value = v;
        }
    }
}

void readModes(int argc, char** argv, int& oldMode, int& newMode) {
    readMode(argc, argv, "OLD", oldMode);
    readMode(argc, argv, "NEW", newMode);
    // Comes after both switches, because what a mode is reduced to depends on the other one.
    editls_normaliseModes(oldMode, newMode);
}

bool editls_askMoveVector(WorkFile* ctx, DBString* m, double& dx, double& dy) {
    for (;;) {
        int status = 0;
        double ox = 0, oy = 0, tx = 0, ty = 0;
        int r = SYSgetCoordinate(ctx, &status, &ox, &oy, 0x9201u, edit_text(kSection, 5), 1);
        if (!(r & 1) || status == 5) return false;
        status = 0;
        r = SYSgetCoordinate(ctx, &status, &tx, &ty, 0x1200u, edit_text(kSection, 6));
        if (!(r & 1) || status == 5) {
            // Only one position: it is the target of the moved piece's first point.
            tx = ox, ty = oy;
            // With M beginning at (2,0) and the single position (5,4), the vector becomes (3,4).
            if (!edit_pointXY(DBfirstPointOfString(m), ox, oy)) return false;
        }
        // A vector without length would move nothing, so both positions are asked for again.
        if (raba_pointsEqual(ox, oy, tx, ty)) {
            edit_print(ctx, kSection, 105);
            continue;
        }
        DBnewDisplayMarker(ctx, ox, oy, 1);
        DBnewDisplayMarker(ctx, tx, ty, 1);
        dx = tx - ox, dy = ty - oy;
        return true;
    }
}

// The piece is used up: its points go to the end of target, the string is deleted and the caller's
// pointer becomes null, which later steps read as "already joined". Its first point keeps link
// code 3, so no line is drawn from target's last point to it.
void editls_appendPiece(DBString* target, DBString*& piece) {
    if (!piece) return;
    for (DBPoint* p = DBfirstPointOfString(piece); p; p = DBnextPointOfString(p)) {
        PointSettings s{};
        if (!settingsOf(p, s)) continue;
        double xyz[3] = {s.x, s.y, s.z};
        DBaddPointExisting(target, xyz, s.linkCode, s.pointSymbol, s.pointClass, 0);
    }
    DBdeleteElement(piece);
    piece = nullptr;
}

void editls_clearString(DBString* s) {
    // Stops when a point cannot be deleted; the same first point would otherwise come back
    // forever.
    while (DBPoint* p = DBfirstPointOfString(s))
        if (DBdeletePoint(p, 1) != 0) break;
}

// Points can only be added at the end, so the order A, M, B must stay. By default (OLD 1, NEW 2) A
// and B return to the string and M remains a string of its own. If M was deleted, A and B are
// joined with a gap between them. Pieces that are not joined stay in the object as separate
// strings.
void editls_reassemble(DBString* string, Pieces& p, int oldMode, int newMode) {
    if (oldMode == 1 || oldMode == 4) editls_appendPiece(string, p.a);
    if (p.m) {
        // NEW 1 puts M into the string, 2 leaves it alone, 3 joins it to A and 4 to B. This branch
        // is taken when the piece M belongs with is in the string itself, or in mode 4 is about to
        // be added there.
        if (newMode == 1 || (newMode == 3 && (oldMode == 1 || oldMode == 4)) ||
            (newMode == 4 && (oldMode == 1 || oldMode == 5)))
            editls_appendPiece(string, p.m);
        else if (p.a && ((newMode == 3 && (oldMode == 3 || oldMode == 5)) || ((newMode == 3 || newMode == 4) && oldMode == 2)))
            editls_appendPiece(p.a, p.m);
    }
    // OLD 1 and 5 return B to the string, and OLD 2 joins it to A. In the last case B follows M
    // because NEW 4 asked for the two together while B is not going into the string.
    if (oldMode == 1 || oldMode == 5) editls_appendPiece(string, p.b);
    else if (oldMode == 2 && p.a) editls_appendPiece(p.a, p.b);
    else if (p.m && newMode == 4 && (oldMode == 3 || oldMode == 4)) editls_appendPiece(p.m, p.b);
}

bool helpAsked(WorkFile* ctx, int argc, char** argv, int number) {
    if (!SYShasSwitch(argc, argv, "HELP")) return false;
    edit_print(ctx, kSection, number);
    return true;
}

// The open string and its object; core errors 104 and 105 when missing.
bool openString(WorkFile* ctx, DBObject*& object, DBString*& string) {
    object = DBgetOpenObject(ctx);
    if (!object) {
        SYSerrorMessage(ctx, 104);
        return false;
    }
    DBElement* e = DBgetOpenElement(ctx);
    string = e && DBreturnPointerTyp(e) == PT_STRING ? static_cast<DBString*>(static_cast<DBItem*>(e)) : nullptr;
    if (!string) {
        SYSerrorMessage(ctx, 105);
        return false;
    }
    return true;
}

// The modes read, the open string and its object found, and the tolerance taken from the open plan.
bool startOnOpenString(WorkFile* ctx, int argc, char** argv, int& oldMode, int& newMode, DBObject*& object,
                       DBString*& string) {
    readModes(argc, argv, oldMode, newMode);
    // raba_pointsEqual and the other position tests take no tolerance argument, so it must be set
    // before the first pick.
    return openString(ctx, object, string) && raba_takeToleranceFromPlan(ctx);
}

int hiddenLines(WorkFile* ctx) {
    return static_cast<int>(DBgetVariableLong(ctx, "pIsHiddenL", 0, 8));
}

bool startsWith(const char* text, const char* word) {
    // Case-blind, and only the beginning counts: "d", "D" and "delete" all match "D".
    return SYSstrncasecmp(text, word, std::strlen(word)) == 0;
}

int runEdit(WorkFile* ctx, DBString* string, DBObject* owner, int oldMode, int newMode) {
    LineSegmentPick a, b;
    // A cancelled pick and an arc that cannot be evaluated end alike here, before any piece
    // exists.
    if (editls_pickTwoPositions(ctx, string, hiddenLines(ctx), a, b) != 1) return 1;
    Pieces p;
    if (!editls_splitString(owner, string, a, b, p)) {
        deletePieces(p);
        return 1;
    }
    bool changed = false;
    for (;;) {
        edit_print(ctx, kSection, 4);
        char line[256] = "";
        if (IOgetText(ctx, line, sizeof line) < 0) break;
        const char* w = line;
        while (*w == ' ' || *w == '\t')
            ++w;
        if (raba_isCancelInput(w) || startsWith(w, "E")) break;
        if (startsWith(w, "D")) {
            // Ends the loop, since no middle piece is left to move or copy.
            DBdeleteElement(p.m);
            p.m = nullptr;
            changed = true;
            break;
        }
        if (startsWith(w, "M")) {
            double dx, dy;
            if (p.m && editls_askMoveVector(ctx, p.m, dx, dy)) {
                DBmoveElement(p.m, 1, 1, 1, dx, dy, 0, 0);
                changed = true;
            }
        } else if (startsWith(w, "C")) {
            int copies = 1;
            // The number starts right after the slash: "COPY/3" is read from offset 5 and "C/3"
            // from offset 2, both giving 3. Without a slash one copy is made.
            if (startsWith(w, "COPY/")) copies = std::atoi(w + 5);
            else if (startsWith(w, "C/")) copies = std::atoi(w + 2);
            DBObject* target = DBgetOpenObject(ctx);
            // Scales of 1 and shifts of 0 put each copy exactly on M. M itself stays the working
            // piece, so a following move takes it away and leaves the copies behind.
            for (int i = 0; p.m && target && i < copies; ++i)
                DBcopyElement(p.m, target, 1.0, 1.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1);
            changed = true;
        } else {
            raba_msgCancelled(ctx);
            continue;
        }
        DBrequestRedraw(ctx, 0);
    }
    // The question comes only when nothing was deleted, moved or copied. An answer other than 1
    // drops the pieces and leaves the source string as it was.
    if (!changed && IOyesNo2(ctx, kSection, 7, 1, 0) != 1) {
        deletePieces(p);
    } else {
        // The old points must go first, because the pieces are added at the string's end and would
        // otherwise double it.
        editls_clearString(string);
        editls_reassemble(string, p, oldMode, newMode);
    }
    DBrequestRedraw(ctx, 0);
    return 0;
}
} // namespace

TERVALO_EXPORT CommandResult EditLineSegment(int argc, char** argv, WorkFile* ctx) {
    if (helpAsked(ctx, argc, argv, 99)) return 0;
    int oldMode = 1, newMode = 2;
    DBObject* object = nullptr;
    DBString* string = nullptr;
    if (!startOnOpenString(ctx, argc, argv, oldMode, newMode, object, string)) return 1;
    DBObject* owner = DBownerOfElement(string);
    DBtransactionStartNamed(ctx, "EditLineSegment");
    // The transaction is already open when the object is kept, and each way out below closes it.
    if (!edit_prepareObject(ctx, owner)) {
        DBtransactionEnd(ctx);
        return 1;
    }
    // Copies of M go into the open object, which need not be the one that owns the string, so it
    // has to be writable and kept too.
    if (object != owner && !edit_prepareObject(ctx, object)) {
        DBtransactionEnd(ctx);
        return 1;
    }
    int result = runEdit(ctx, string, owner, oldMode, newMode);
    DBtransactionEnd(ctx);
    return result;
}

TERVALO_EXPORT CommandResult IdentifyLineSegment(int argc, char** argv, WorkFile* ctx) {
    if (helpAsked(ctx, argc, argv, 1)) return 0;
    int oldMode = 1, newMode = 2;
    DBObject* object = nullptr;
    DBString* string = nullptr;
    if (!startOnOpenString(ctx, argc, argv, oldMode, newMode, object, string)) return 1;
    // Earlier picks are dropped before the new ones are asked for, so a cancelled command leaves
    // nothing for the other two to use.
    t_stored = StoredLineSegment{};
    t_stored.string = string;
    int r = editls_pickTwoPositions(ctx, string, hiddenLines(ctx), t_stored.a, t_stored.b);
    // A cancelled pick and an arc that cannot be evaluated give different results, 107 and 419;
    // valid stays false in both cases.
    if (r == 0) return 107;
    if (r < 0) return 419;
    t_stored.valid = true;
    return 0;
}

TERVALO_EXPORT CommandResult DeleteLineSegment(int argc, char** argv, WorkFile* ctx) {
    if (helpAsked(ctx, argc, argv, 97)) return 0;
    if (!t_stored.valid || !t_stored.string) {
        edit_print(ctx, kSection, 10);
        return 1;
    }
    if (!raba_takeToleranceFromPlan(ctx)) return 1;
    DBString* string = t_stored.string;
    DBObject* owner = DBownerOfElement(string);
    DBnewDisplayMarker(ctx, t_stored.a.x, t_stored.a.y, 6);
    DBnewDisplayMarker(ctx, t_stored.b.x, t_stored.b.y, 6);
    DBtransactionStartNamed(ctx, "DeleteLineSegment");
    if (!edit_prepareObject(ctx, owner)) {
        DBtransactionEnd(ctx);
        return 1;
    }
    Pieces p;
    if (!editls_splitString(owner, string, t_stored.a, t_stored.b, p)) {
        deletePieces(p);
        edit_print(ctx, kSection, 11);
        DBtransactionEnd(ctx);
        return 1;
    }
    DBhighlight(p.m, 4);
    if (IOyesNo3(ctx, "Diesen Teil löschen", 1, 0, kSection, 0, 0) != 1) {
        // The picks stay valid after a refusal, so the command can be given again without
        // identifying anew.
        deletePieces(p);
    } else {
        // The stored reference points belong to the string deleted on the next line. Here A and B
        // replace it as two separate strings; it is not refilled as in EditLineSegment.
        t_stored.valid = false;
        DBdeleteElement(string);
        DBdeleteElement(p.m);
        // A cut on an end of the string left that piece without points, and it is removed so that
        // no empty string stays in the object.
        for (DBString* s : {p.a, p.b})
            if (!DBfirstPointOfString(s)) DBdeleteElement(s);
        if (DBobjectIsSelected(owner)) {
            DBselectObjectsByObjectlist(ctx, 0, &owner, 1);
            DBselectObjectsByObjectlist(ctx, 1, &owner, 1);
        }
    }
    DBtransactionEnd(ctx);
    return 0;
}

TERVALO_EXPORT CommandResult CopyLineSegment(int argc, char** argv, WorkFile* ctx) {
    if (helpAsked(ctx, argc, argv, 98)) return 0;
    DBObject* object = DBgetOpenObject(ctx);
    if (!object) {
        SYSerrorMessage(ctx, 104);
        return 1;
    }
    if (!t_stored.valid || !t_stored.string) {
        edit_print(ctx, kSection, 12);
        return 1;
    }
    if (!raba_takeToleranceFromPlan(ctx)) return 1;
    DBnewDisplayMarker(ctx, t_stored.a.x, t_stored.a.y, 14);
    DBnewDisplayMarker(ctx, t_stored.b.x, t_stored.b.y, 14);
    if (IOyesNo3(ctx, "Diesen Teil kopieren", 1, 0, kSection, 0, 0) != 1) return 0;
    DBtransactionStartNamed(ctx, "CopyLineSegment");
    // Only the open object is prepared, as it receives the pieces; the string the picks lie on is
    // just read.
    if (!edit_prepareObject(ctx, object)) {
        DBtransactionEnd(ctx);
        return 1;
    }
    Pieces p;
    if (!editls_splitString(object, t_stored.string, t_stored.a, t_stored.b, p)) {
        deletePieces(p);
        edit_print(ctx, kSection, 11);
        DBtransactionEnd(ctx);
        return 1;
    }
    // Only M is wanted. The source string and the stored picks are unchanged, so the same part can
    // be copied again, for example into another open object.
    DBdeleteElement(p.a);
    DBdeleteElement(p.b);
    DBsetOpenPoint(ctx, DBfirstPointOfString(p.m));
    DBrequestRedraw(ctx, 0);
    DBtransactionEnd(ctx);
    return 0;
}
