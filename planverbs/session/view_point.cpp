// ViewPoint, ViewPointClass and ViewPointSymbol: the point displays. ViewPoint shows every point found at a
// position (typed, picked, or the open point) with its object, plan, segment, keys and point data;
// ViewPointClass and ViewPointSymbol mark the string points of the selected objects whose point class or
// point symbol lies in a range. They print, show the information window or add display objects; the work file
// itself is not changed. Output templates are formats of the sections "VPO", "VPC" and "VPS".
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core.h"
#include "plans/link_codes.h"
#include "session/view_output.h"
#include "session/view_support.h"

namespace {

using namespace planverbs::views;

constexpr int kMaxHits = 100;
constexpr uint32_t kPointKinds = 5; // string points and point elements
constexpr double kSamePoint = 1e-05;

// The place of a point in its string, counted from 1.
int positionInString(DBElement* string, DBPoint* point) {
    // Walks the chain from its first point; a point that is not in it ends with 0, a value no real
    // position takes.
    int n = 0;
    for (DBPoint* p = DBfirstPointOfString(string); p; p = DBnextPointOfString(p)) {
        ++n;
        if (p == point) return n;
    }
    return 0;
}

// The part that depends on the owner's kind is built first, because it can end the call: a point
// that cannot be read, has no object or belongs to another kind of owner then leaves no half-built
// output. Index and count come from the caller, so if the second of three hits is passed over, the
// other two still go out as 1 of 3 and 3 of 3.
void showPoint(WorkFile* ctx, DBPoint* point, int index, int count, bool window) {
    DBElement* owner = DBownerOfPoint(point);
    DBObject* object = owner ? DBownerOfElement(owner) : nullptr;
    PointSettings p{};
    if (!object || DBreturnPointSettings(point, &p, 1) != 0) return;
    double ox = 0, oy = 0, oz = 0;
    DBreturnDatabaseOffset(ctx, &ox, &oy, &oz);
    // Points are stored relative to the database offset, so it is added for display: a stored x of
    // 250.5 with an offset of 1000 is shown as 1250.5.
    double x = p.x + ox, y = p.y + oy, z = p.z + oz;
    int d = decimalsOfPlan(DBplanOfObject(object));
    int link = p.linkCode;
    int pointClass = p.pointClass;
    int symbol = p.pointSymbol;

    std::string tail;
    switch (DBreturnPointerTyp(owner)) {
    case PT_STRING: {
        StringSettings s{};
        if (DBreturnStringSettings(static_cast<DBString*>(owner), &s, 1) != 0) return;
        tail = formatted(outputFormat("VPO", 5), s.idFirst, s.idSecond, p.idFirst, p.idSecond, link,
                         tervalo::plans::linkLetter(link, ""), pointClass, symbol, d, x, d, y, d, z,
                         positionInString(owner, point));
        break;
    }
    case PT_SYMBOL: {
        SymbolSettings s{};
        if (DBreturnSymbolSettings(static_cast<DBSymbol*>(owner), &s, 1) != 0) return;
        // Shares template 5 with the string case, so both argument lists must keep the same order
        // and types. The place in the string is fixed at 1 here.
        tail = formatted(outputFormat("VPO", 5), s.idFirst, s.idSecond, p.idFirst, p.idSecond, link,
                         tervalo::plans::linkLetter(link, ""), pointClass, symbol, d, x, d, y, d, z, 1);
        break;
    }
    case PT_POINTELEMENT: {
        PointelementSettings s{};
        if (DBreturnPointelementSettings(static_cast<DBPointElement*>(owner), &s, 1) != 0) return;
        // Templates 7 and 8 differ by output target but receive the same arguments, which leave
        // out the link code, its letter and the place in the string.
        tail = formatted(outputFormat("VPO", window ? 7 : 8), s.idFirst, s.idSecond, p.idFirst, p.idSecond,
                         pointClass, symbol, d, x, d, y, d, z);
        break;
    }
    default:
        return; // an owner of another kind is not shown
    }

    std::string text = asLine(formatted(outputFormat("VPO", 6), index, count));
    ObjectSettings os{};
    PlanSettings ps{};
    if (DBreturnObjectSettings(object, &os, 1) == 0 && os.plan && DBreturnPlanSettings(os.plan, &ps, 1) == 0)
        text += asLine(formatted(outputFormat("VPO", 3), ps.name));
    SegmentSettings ss{};
    DBSegment* segment = DBownerOfObject(object);
    if (segment && DBreturnSegmentSettings(segment, &ss, 1) == 0)
        text += "Typ=" + std::to_string(ss.number) + "\n";
    int16_t keys[kMaxHits];
    int keyCount = kMaxHits;
    if (DBreturnObjectKeys(object, &keyCount, keys) == 0 && keyCount > 0) {
        text += "Keys:\n";
        for (int i = 0; i < keyCount; ++i)
            text += "  " + std::to_string(keys[i]) + "\n";
    }
    text += asLine(tail);
    if (window)
        showWindow(ctx, text, "ViewPoint");
    else
        printText(ctx, text);
}

// The points at a position (within 1e-05), each shown; false when there are none.
bool showPointsAt(WorkFile* ctx, double x, double y, bool window) {
    DBPoint* hits[kMaxHits];
    int count = kMaxHits;
    if (DBidentifyObjectUsingKnots(ctx, x, y, kSamePoint, &count, hits, kPointKinds, nullptr) <= 0 ||
        count <= 0)
        return false;
    if (count > kMaxHits) count = kMaxHits;
    for (int i = 0; i < count; ++i)
        showPoint(ctx, hits[i], i + 1, count, window);
    return true;
}

// Gives the stored coordinates without the database offset, as the searches and markers here take
// them. On failure x and y stay as they were, so callers must test the result.
bool pointPosition(DBPoint* point, double& x, double& y) {
    PointSettings p{};
    if (!point || DBreturnPointSettings(point, &p, 1) != 0) return false;
    x = p.x;
    y = p.y;
    return true;
}

// Works in two searches: the first finds one point for the pick, and the second collects what lies
// within 1e-05 of that point's own coordinates. Points stacked on one spot are thus shown
// together, because the second search starts from the point and not from the pick.
CommandResult viewNearPick(WorkFile* ctx, double x, double y, bool window) {
    DBPoint* hits[kMaxHits];
    int count = kMaxHits;
    if (DBidentifyObjectUsingKnots(ctx, x, y, 0.0, &count, hits, kPointKinds, nullptr) <= 0 || count <= 0)
        return 1;
    double px, py;
    if (!pointPosition(hits[0], px, py)) return 1;
    DBnewDisplayMarker(ctx, px, py, 4);
    return showPointsAt(ctx, px, py, window) ? 0 : 1;
}

// Along a line string: the nearer end of the piece picked, and every point there.
CommandResult viewAlongString(WorkFile* ctx, double x, double y, bool window) {
    int count = 1;
    DBPoint* found = nullptr;
    uint32_t flags = 0;
    int hidden = DBgetVariableLong(ctx, "pIsHiddenL", 0, 8);
    // The search also gets the addresses of x and y, so the distances below are measured from the
    // position it leaves there, not necessarily from the pick.
    if (DBidentifyObjectUsingPath(ctx, x, y, 0.0, &count, kPointKinds, &found, &flags, &x, &y, hidden) <= 0 ||
        count <= 0 || !found)
        return 1;
    // From here on each way out has to end the transaction, the failing ones included.
    DBtransactionStartNamed(ctx, nullptr);
    DBPoint* next = DBnextPointOfString(found);
    // The last point of a string has no successor; found then stands for both ends and the
    // comparison below picks it.
    DBPoint* q = next ? next : found;
    DBnewDisplayMarker(ctx, x, y, 5);
    double fx, fy, qx, qy;
    if (!pointPosition(found, fx, fy) || !pointPosition(q, qx, qy)) {
        DBtransactionEnd(ctx);
        return 1;
    }
    // Squared distances are enough to compare. With found at (0,0), its successor at (10,0) and
    // the position (7,1), df is 50 and dq is 10, so the points at (10,0) are shown; a tie goes to
    // found.
    double df = (fx - x) * (fx - x) + (fy - y) * (fy - y);
    double dq = (qx - x) * (qx - x) + (qy - y) * (qy - y);
    double tx = dq < df ? qx : fx, ty = dq < df ? qy : fy;
    DBPoint* hits[kMaxHits];
    int n = kMaxHits;
    if (DBidentifyObjectUsingKnots(ctx, tx, ty, kSamePoint, &n, hits, kPointKinds, nullptr) <= 0 || n <= 0) {
        DBtransactionEnd(ctx);
        return 1;
    }
    if (n > kMaxHits) n = kMaxHits;
    DBnewDisplayMarker(ctx, tx, ty, 4);
    for (int i = 0; i < n; ++i)
        showPoint(ctx, hits[i], i + 1, n, window);
    DBtransactionEnd(ctx);
    return 0;
}

struct RangeCommand {
    const char* section;
    bool bySymbol;
};

CommandResult markPointsInRange(WorkFile* ctx, int argc, char** argv, const RangeCommand& c) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageShow(ctx, c.section, 1);
        return 0;
    }
    int values[3] = {15, 15, 15};
    if (const char* typ = SYShasValueSwitchText(argc, argv, "TYP")) {
        // Numbers missing from the text keep their 15: "3,8" gives the range 3 to 8 and symbol 15.
        std::sscanf(typ, "%d,%d,%d", &values[0], &values[1], &values[2]);
    } else {
        for (int i = 0; i < 3; ++i) {
            if (const char* a = SYSgetNormalArg(argc, argv, i + 1)) {
                values[i] = std::atoi(a);
                continue;
            }
            // Messages 2, 3 and 4 ask for low, high and symbol, and only for the arguments that
            // were not given. A failed read or an empty answer counts as 0.
            SYSmessageShow(ctx, c.section, i + 2);
            IOnextAnswerKind(ctx, "number");
            char line[101] = "";
            values[i] = IOgetText(ctx, line, sizeof line) < 0 ? 0 : std::atoi(line);
        }
    }
    int low = values[0], high = values[1], symbol = values[2];
    for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o)) {
        DBObject* display = nullptr;
        // Separates "not created yet" from "creation failed". The display object is made at the
        // first matching point, so objects without a match get none, and after a failure it is not
        // tried again for the remaining points.
        bool tried = false;
        for (DBString* s = DBfirstStringElementOfObject(o); s; s = DBnextStringElementOfObject(s))
            for (DBPoint* p = DBfirstPointOfString(s); p; p = DBnextPointOfString(p)) {
                PointSettings ps{};
                if (DBreturnPointSettings(p, &ps, 1) != 0) continue;
                int field = c.bySymbol ? ps.pointSymbol : ps.pointClass;
                if (field < low || field > high) continue;
                if (!tried) {
                    display = DBnewDisplayObject(ctx);
                    tried = true;
                }
                if (!display) continue;
                double xyz[3] = {ps.x, ps.y, ps.z};
                DBaddPointElement(display, xyz, 3, 0, symbol, 1);
            }
    }
    return 0;
}

} // namespace

TERVALO_EXPORT CommandResult ViewPoint(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        prompt(ctx, "VPO", 1);
        return 0;
    }
    bool window = useWindow(ctx, argc, argv);
    if (SYShasSwitch(argc, argv, "OPEN")) {
        if (DBPoint* open = DBgetOpenPoint(ctx)) showPoint(ctx, open, 1, 1, window);
        return 0;
    }
    double x = 0, y = 0;
    // Asking for the second argument first means that a single coordinate is not used: the command
    // then prompts for a position.
    if (SYSgetNormalArg(argc, argv, 2)) {
        char* end1 = nullptr;
        char* end2 = nullptr;
        const char* a = SYSgetNormalArg(argc, argv, 1);
        const char* b = SYSgetNormalArg(argc, argv, 2);
        x = std::strtod(a, &end1);
        y = std::strtod(b, &end2);
        // strtod leaves the end pointer at the start when it reads no number. Trailing characters
        // are accepted, so "12.5m" counts as 12.5.
        if (end1 == a || end2 == b) return 1;
        return viewNearPick(ctx, x, y, window);
    }
    prompt(ctx, "VPO", 2);
    IOnextAnswerKind(ctx, "position");
    char line[101] = "";
    if (IOgetText(ctx, line, sizeof line) < 0) return 1;
    int kind = 0;
    // Kind 5 ends the command, kind 1 goes along a line string and the others are handled as a
    // pick near a point.
    if (DBconvertToCoordinates(ctx, line, &kind, &x, &y, 0) != 0 || kind == 5) return 1;
    if (kind == 1) return viewAlongString(ctx, x, y, window);
    return viewNearPick(ctx, x, y, window);
}

TERVALO_EXPORT CommandResult ViewPointClass(int argc, char** argv, WorkFile* ctx) {
    return markPointsInRange(ctx, argc, argv, {"VPC", false});
}

TERVALO_EXPORT CommandResult ViewPointSymbol(int argc, char** argv, WorkFile* ctx) {
    return markPointsInRange(ctx, argc, argv, {"VPS", true});
}
