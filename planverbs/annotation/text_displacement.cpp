// Textverdraengung: tidies the texts of the selected objects (typically dimension texts). A text that lies
// in another text, or whose ends are crossed by a string of its own object, is turned to the other side of
// its reference line; every conflict between two texts is shown with display graphics and reported with the
// dimension groups of both objects.
#include <cstdio>
#include <string>

#include "edit.h"
#include "genare/genare_geometry.h"

namespace {
constexpr const char* kGroup = "bem_bemassungsgruppe_id";

bool outlineOf(DBText* text, TextSettings& settings) {
    // Cleared first, so nothing from an earlier text stays in the structure when the caller reuses
    // it in a loop.
    settings = TextSettings{};
    return DBreturnTextSettings(text, &settings, 2) == 0;
}

void extent(const TextSettings& t, double& x0, double& y0, double& x1, double& y1) {
    // Starting from a real corner instead of zero keeps the origin out of the box.
    x0 = x1 = t.corner[0].x;
    y0 = y1 = t.corner[0].y;
    for (const TextCorner& c : t.corner) {
        if (c.x < x0) x0 = c.x;
        if (c.x > x1) x1 = c.x;
        if (c.y < y0) y0 = c.y;
        if (c.y > y1) y1 = c.y;
    }
}

// The test points at one and two thirds of the text's length, at half its height.
GenarePoint testPoint(const TextSettings& t, bool second) {
    // Corners 0 and 3 form one end of the text, 1 and 2 the other; weights of 2 and 1 place the
    // point a third of the way along. For corners (0,0), (6,0), (6,2), (0,2) the first point is
    // (2,1) and the second (4,1).
    const TextCorner* c = t.corner;
    if (!second)
        return {(2 * c[0].x + c[1].x + c[2].x + 2 * c[3].x) / 6, (2 * c[0].y + c[1].y + c[2].y + 2 * c[3].y) / 6};
    return {(c[0].x + 2 * c[1].x + 2 * c[2].x + c[3].x) / 6, (c[0].y + 2 * c[1].y + 2 * c[2].y + c[3].y) / 6};
}

void showOutline(WorkFile* ctx, const TextSettings& t, uint32_t colour, int size, int type) {
    for (int i = 0; i < 4; ++i) {
        const TextCorner& a = t.corner[i];
        // The modulo joins corner 3 back to corner 0 and closes the outline.
        const TextCorner& b = t.corner[(i + 1) % 4];
        DBnewDisplayVector(ctx, a.x, a.y, b.x, b.y, 5, colour, size, type);
    }
}

std::string groupOf(DBObject* object) {
    char* value = DBreturnAttributeValue(object, kGroup);
    // The value is copied before it is freed; an object without the attribute yields an empty
    // group.
    std::string group = value ? value : "";
    Free(value);
    return group;
}

bool lastOrFirst(DBString* string, bool last, double& x, double& y) {
    DBPoint* p = last ? DBlastPointOfString(string) : DBfirstPointOfString(string);
    PointSettings r{};
    if (!p || DBreturnPointSettings(p, &r, 1) != 0) return false;
    x = r.x;
    y = r.y;
    return true;
}
} // namespace

bool txt_outlinesOverlap(const TextSettings& a, const TextSettings& b) noexcept {
    double ax0, ay0, ax1, ay1, bx0, by0, bx1, by1;
    extent(a, ax0, ay0, ax1, ay1);
    extent(b, bx0, by0, bx1, by1);
    // Compares upright bounding boxes, and boxes that merely touch count as overlapping. Rotated
    // texts can pass without really meeting, so this serves as a cheap filter before the
    // point-in-polygon test.
    return ax0 <= bx1 && ay0 <= by1 && bx0 <= ax1 && by0 <= ay1;
}

bool txt_chordCrossesTextEnds(const TextSettings& t, DBString* string) noexcept {
    double x0, y0, x1, y1;
    // Takes the straight line from the string's first to its last point; points between them do
    // not count. A string whose end points cannot be read crosses nothing.
    if (!lastOrFirst(string, false, x0, y0) || !lastOrFirst(string, true, x1, y1)) return false;
    const TextCorner* c = t.corner;
    double x, y, s, u;
    return GEOintersectLineLine(x0, y0, x1, y1, c[0].x, c[0].y, c[3].x, c[3].y, &x, &y, &s, &u) > 0 ||
           GEOintersectLineLine(x0, y0, x1, y1, c[1].x, c[1].y, c[2].x, c[2].y, &x, &y, &s, &u) > 0;
}

void txt_flipVerticalPlacement(DBText* text, const TextSettings& settings) noexcept {
    TextSettings copy = settings;
    // The vertical placement sits in bits 3 to 5 of the mode. 1 and 5 change places, any other
    // value becomes 5, and the remaining bits stay: mode 0x0A (placement 1) becomes 0x2A
    // (placement 5).
    int placement = (copy.mode >> 3) & 7;
    int flipped = placement == 1 ? 5 : placement == 5 ? 1 : 5;
    copy.mode = static_cast<uint16_t>((copy.mode & ~0x38u) | (flipped << 3));
    DBmodifyTextSettings(text, 0x200, &copy, 1);
}

TERVALO_EXPORT CommandResult Textverdraengung(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    (void)argv;
    IOPipes* pipes = DBgetIOpipes(ctx);
    long examined = 0, overlapping = 0, conflicts = 0;
    DBtransactionStartNamed(ctx, "Textverdraengung");
    for (DBObject* x = DBfirstObjectOfSelectionList(ctx); x; x = DBnextObjectOfSelectionList(x)) {
        for (DBText* a = DBfirstTextElementOfObject(x); a; a = DBnextTextElementOfObject(a)) {
            if (++examined % 256 == 0) IOwprintf(pipes, "%d/%d/%d.\n", static_cast<int>(examined),
                                                 static_cast<int>(overlapping), static_cast<int>(conflicts));
            TextSettings sa;
            if (!outlineOf(a, sa)) continue;
            // The inner loops run over the whole selection again, so two texts meet twice, once in
            // each role. Only `a` is ever turned, and b's outline is read afresh, so turns made
            // earlier in the run are taken into account.
            for (DBObject* y = DBfirstObjectOfSelectionList(ctx); y; y = DBnextObjectOfSelectionList(y)) {
                for (DBText* b = DBfirstTextElementOfObject(y); b; b = DBnextTextElementOfObject(b)) {
                    if (b == a) continue;
                    TextSettings sb;
                    if (!outlineOf(b, sb) || !txt_outlinesOverlap(sa, sb)) continue;
                    ++overlapping;
                    GenarePoint ring[5];
                    // The ring repeats its first corner as the fifth point to close the polygon.
                    for (int i = 0; i < 5; ++i)
                        ring[i] = {sb.corner[i % 4].x, sb.corner[i % 4].y};
                    GenarePoint q1 = testPoint(sa, false), q2 = testPoint(sa, true);
                    // One of the two test points of `a` inside b's outline is enough for a
                    // conflict.
                    bool inside = genare_pointInPolygon(ctx, 2, ring, 5, q1, GenarePoint{0, 0}) == 1 ||
                                  genare_pointInPolygon(ctx, 2, ring, 5, q2, GenarePoint{0, 0}) == 1;
                    if (!inside) continue;
                    ++conflicts;
                    showOutline(ctx, sa, 2, 2, 0);
                    showOutline(ctx, sb, 3, 0, 1);
                    DBnewDisplayMarker(ctx, q1.x, q1.y, 27);
                    DBnewDisplayMarker(ctx, q2.x, q2.y, 27);
                    std::string gx = groupOf(x), gy = groupOf(y);
                    SYSmessageEx(ctx, "Textverdraengung", 11, MSG_REPORT, nullptr, static_cast<int>(examined),
                                 static_cast<int>(overlapping), static_cast<int>(conflicts), gx.c_str(), gy.c_str());
                    // The object is kept before the text changes, so that the undo step holds its
                    // earlier state.
                    DBtransactionKeepObject(ctx, x);
                    // `sa` is read once per text, so a further conflict of the same text writes
                    // the same placement again and does not turn it back.
                    txt_flipVerticalPlacement(a, sa);
                }
            }
            // The strings of its own object, typically the dimension line the text belongs to.
            for (DBString* s = DBfirstStringElementOfObject(x); s; s = DBnextStringElementOfObject(s)) {
                TextSettings again;
                // The settings are read again because the conflicts above, or an earlier string,
                // may have turned the text since `sa` was read.
                if (outlineOf(a, again) && txt_chordCrossesTextEnds(again, s)) {
                    DBtransactionKeepObject(ctx, x);
                    txt_flipVerticalPlacement(a, again);
                }
                // If the other side is crossed as well, the text is turned once more: placement 1
                // goes to 5 and back to 1. Without a first turn this test repeats the one above
                // with the same result.
                if (outlineOf(a, again) && txt_chordCrossesTextEnds(again, s)) {
                    DBtransactionKeepObject(ctx, x);
                    txt_flipVerticalPlacement(a, again);
                }
            }
        }
    }
    DBtransactionEnd(ctx);
    // The result is the number of overlapping boxes, not of conflicts; a pair that still overlaps
    // when its roles are swapped counts twice.
    return static_cast<CommandResult>(overlapping);
}
