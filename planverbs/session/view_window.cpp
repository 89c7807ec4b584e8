// The view window: SetWindow, SetFullRange, ZoomFactor and ZoomOut; the zoom and paging commands
// ZoomAbsolut, ZoomToObject, PageDown/Up/Left/Right and MoveRelative; DrawViewFrames.
//
// The commands keep no state; the view lives in the core. All centres and fixed centres are given to the
// core in work-file coordinates (the coordinates of the plan and object extents); only the display
// transformation takes database coordinates, so only it has the database offset taken off.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core.h"
#include "session/view_support.h"

using namespace planverbs::views;

namespace {

constexpr int kDefaultView = -2;

// Collects extents into one bounding rectangle. The set flag tells an empty box from one at the
// origin; without it the first add would stretch from (0,0). Adding 10,10,20,20 and then
// 30,5,40,15 gives 10,5,40,20, with centre (25, 12.5) and half sizes 15 and 7.5.
struct Box {
    double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
    bool set = false;
    // Expects each minimum no larger than its maximum; callers sort typed corners and turn away
    // reversed extents before they get here.
    void add(double x0, double y0, double x1, double y1) {
        if (!set) {
            xmin = x0, ymin = y0, xmax = x1, ymax = y1;
            set = true;
            return;
        }
        xmin = std::min(xmin, x0), ymin = std::min(ymin, y0);
        xmax = std::max(xmax, x1), ymax = std::max(ymax, y1);
    }
    double cx() const { return (xmin + xmax) * 0.5; }
    double cy() const { return (ymin + ymax) * 0.5; }
    // A negative margin in SetWindow can turn the box inside out: 0 to 10 with margin -6 becomes 6
    // to 4, and fabs still yields a half width of 1.
    double hw() const { return std::fabs(xmax - xmin) * 0.5; }
    double hh() const { return std::fabs(ymax - ymin) * 0.5; }
};

void redraw(WorkFile* ctx, int view) {
    DBsetViewParameter(ctx, view, 12, 0, 0, nullptr, 0);
}

double defaultMargin(WorkFile* ctx) {
    return static_cast<double>(DBgetVariableLong(ctx, "SYSTEM.Umgebung", 1, 8));
}

int viewSwitch(int argc, char** argv, const char* name) {
    int32_t v = kDefaultView;
    if (SYShasValueSwitchLong(argc, argv, name, &v)) return v;
    return kDefaultView;
}

bool objectBox(DBObject* object, Box& box) {
    ObjectSettings os{};
    if (DBreturnObjectSettings(object, &os) != 0) return false;
    // A minimum above its maximum is taken as no extent; the box then stays untouched, which lets
    // SetWindow run over a selection and ignore single failures.
    if (os.xmin > os.xmax || os.ymin > os.ymax) return false;
    box.add(os.xmin, os.ymin, os.xmax, os.ymax);
    return true;
}

// The extent of the plans of the switched-on user segments that the exclusion list does not name; without
// a list the segment numbered 0 is left out. `all` takes unselectable plans too.
bool extentOfPlans(WorkFile* ctx, const int32_t* exclude, bool all, Box& box) {
    for (DBSegment* seg = DBfirstSegment(ctx); seg; seg = DBnextSegment(seg)) {
        SegmentSettings ss{};
        if (DBreturnSegmentSettings(seg, &ss) != 0 || ss.flagWord == 0 || ss.number >= 65001) continue;
        // A given list replaces the rule for segment 0 instead of adding to it: with a list
        // holding just 7, segment 0 counts towards the extent and segment 7 does not.
        if (exclude ? SYSvalueIsInLongfield(ss.number, exclude) : ss.number == 0) continue;
        for (DBPlan* plan = DBfirstPlanOfSegment(seg); plan; plan = DBnextPlanOfSegment(plan)) {
            PlanSettings ps{};
            if (DBreturnPlanSettings(plan, &ps) != 0) continue;
            if (!all && !(ps.flags & 0x04)) continue;
            if (ps.xmin > ps.xmax || ps.ymin > ps.ymax) continue;
            box.add(ps.xmin, ps.ymin, ps.xmax, ps.ymax);
        }
    }
    return box.set;
}

bool extentOfOpenPlan(WorkFile* ctx, Box& box) {
    DBPlan* plan = DBgetOpenPlan(ctx);
    PlanSettings ps{};
    if (!plan || DBreturnPlanSettings(plan, &ps) != 0 || ps.xmin > ps.xmax || ps.ymin > ps.ymax) return false;
    box.add(ps.xmin, ps.ymin, ps.xmax, ps.ymax);
    return true;
}

// The "EXTENT" record of the first switched-on segment that carries one; false when it holds no four numbers.
bool storedExtent(WorkFile* ctx, Box& box) {
    for (DBSegment* seg = DBfirstSegment(ctx); seg; seg = DBnextSegment(seg)) {
        SegmentSettings ss{};
        if (DBreturnSegmentSettings(seg, &ss) != 0 || ss.flagWord == 0) continue;
        DBInfoRecord* record = DBfindInformationRecord(seg, "EXTENT");
        // A segment without the record is passed over, but the first record found decides: if it
        // cannot be read, the search ends and SMART falls back to the plan extents.
        if (!record) continue;
        char value[1001] = {};
        int length = 1000;
        int nameLength = 0;
        if (DBreturnInformationRecord(record, nullptr, &nameLength, value, &length) != 0) return false;
        // The text was read with room for 1000 characters in 1001 bytes, and the clamp keeps the
        // terminator inside the buffer whatever length comes back.
        value[std::min(std::max(length, 0), 1000)] = '\0';
        double x0, y0, x1, y1;
        if (std::sscanf(value, "%lf %lf %lf %lf", &x0, &y0, &x1, &y1) != 4) return false;
        if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1))
            return false;
        box.add(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
        return true;
    }
    return false;
}

void sendOverview(WorkFile* ctx, double x0, double y0, double x1, double y1) {
    char text[1400];
    // Twenty significant digits are more than the 17 a double needs to survive the trip through
    // text. The leading numbers are repeated in SetFullRange's entry for an empty extent and have
    // to change together with it.
    std::snprintf(text, sizeof text, "-2 198 135 150 %.20g %.20g %.20g %.20g", x0, y0, x1, y1);
    IOchangeDialogEntry(DBgetIOpipes(ctx), -2, 1001, text, 0);
}

bool isNumberStart(const char* s) {
    return s && ((*s >= '0' && *s <= '9') || *s == '-');
}

// Reads a line after a prompt; false when nothing was given.
bool askLine(WorkFile* ctx, const char* section, int number, std::string& answer) {
    prompt(ctx, section, number);
    char buffer[101] = {};
    // Text that arrived counts even when the call reports non-zero. An empty line with a zero
    // result is also an answer, which readDouble turns into 0.
    if (IOgetText(ctx, buffer, 100) != 0 && buffer[0] == '\0') return false;
    answer = buffer;
    return true;
}

// Maps null, unreadable, infinite and NaN input to 0, which the callers read as no value:
// ZoomFactor and ZoomAbsolut stop, ZoomOut falls back to 2 and a margin becomes 0.
double readDouble(const char* text) {
    double v = text ? std::strtod(text, nullptr) : 0.0;
    return std::isfinite(v) ? v : 0.0;
}

// Adds three nested rectangles to one string, each d further out than the one before. With hw 10,
// hh 5 and d 1 around the origin, the upper right corners are (10,5), (11,6) and (12,7). The fifth
// corner repeats the first to close the ring.
void drawRings(double hw, double hh, double cx, double cy, DBString* string, double d) {
    for (int i = 0; i < 3; ++i) {
        double e = i * d;
        const double corners[5][2] = {{cx + hw + e, cy + hh + e},
                                      {cx + hw + e, cy - hh - e},
                                      {cx - hw - e, cy - hh - e},
                                      {cx - hw - e, cy + hh + e},
                                      {cx + hw + e, cy + hh + e}};
        for (int k = 0; k < 5; ++k) {
            PointSettings p{};
            p.x = corners[k][0], p.y = corners[k][1];
            DBaddPointExisting(string, &p, k == 0 ? 3 : 1, 0, 0, 0, 0, 0);
        }
    }
}

void tagFrame(DBString* string) {
    // The length 10 covers the nine letters and the terminating zero, which DrawViewFrames strips
    // again before it compares.
    if (auto* owner = DBcast<DBObject>(DBowner(string))) DBaddInfo(owner, "ART", "ViewFrame", 10, 1);
}

} // namespace

extern "C" {

// Three forms fill the same box: two picked corners without arguments, the extent of the open
// object or the selection, or four leading numbers. Margin, zoom and centre are then applied in
// one place. The form without arguments has no margin, and the one with numbers has one only if it
// is given as the fifth argument.
TERVALO_EXPORT CommandResult SetWindow(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "WDI", 1, helpStyle(ctx));
        return 0;
    }
    int view = kDefaultView;
    std::vector<DBPointElement*> markers;
    Box box;
    double margin = 0;
    if (argc == 0) {
        double x[2], y[2];
        for (int i = 0; i < 2; ++i) {
            prompt(ctx, "WDI", 2 + i);
            // On the screen a box dragged gives both corners.
            if (i == 0) IOnextBoxQuestion(ctx, "brechen ab, die Ansicht bleibt", "");
            // Result 5 means the input was broken off. The markers set so far are removed and the
            // view is left as it was.
            if (DBgetCoordinates(ctx, &x[i], &y[i], nullptr) == 5) {
                IOputs(DBgetIOpipes(ctx), "\nAbbruch\n");
                for (DBPointElement* m : markers)
                    DBdeleteObjectReal(DBownerOfElement(m));
                return 1;
            }
            if (DBPointElement* m = DBnewDisplayMarker(ctx, x[i], y[i], 1)) markers.push_back(m);
        }
        box.add(std::min(x[0], x[1]), std::min(y[0], y[1]), std::max(x[0], x[1]), std::max(y[0], y[1]));
    } else if (SYShasSwitch(argc, argv, "OPEN") || SYShasSwitch(argc, argv, "SELECTION")) {
        margin = defaultMargin(ctx);
        if (const char* m = SYSgetNormalArg(argc, argv, 1)) margin = readDouble(m);
        view = viewSwitch(argc, argv, "VIEW");
        if (SYShasSwitch(argc, argv, "OPEN")) {
            DBObject* object = DBgetOpenObject(ctx);
            if (!object) {
                SYSerrorMessage(ctx, ERR_NO_OBJECT);
                return 1;
            }
            if (!objectBox(object, box)) {
                SYSerrorMessage(ctx, 468);
                return 1;
            }
        } else {
            for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o))
                objectBox(o, box);
            if (!box.set) {
                SYSmessageEx(ctx, "WDI", 4, MSG_ERROR);
                return 1;
            }
        }
    } else {
        if (argc < 4 || !isNumberStart(argv[0]) || !isNumberStart(argv[1]) || !isNumberStart(argv[2]) ||
            !isNumberStart(argv[3])) {
            SYSmessageEx(ctx, "WDI", 1, helpStyle(ctx));
            return 1;
        }
        double v[4];
        for (int i = 0; i < 4; ++i) {
            char* end = nullptr;
            v[i] = std::strtod(argv[i], &end);
            if (!std::isfinite(v[i])) {
                SYSmessageEx(ctx, "WDI", 1, helpStyle(ctx));
                return 1;
            }
        }
        view = viewSwitch(argc, argv, "VIEW");
        if (const char* m = SYSgetNormalArg(argc, argv, 5)) margin = readDouble(m);
        box.add(std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]), std::max(v[1], v[3]));
    }
    // The margin goes on at each side, so the centre stays put: 0,0 to 100,50 with margin 5 gives
    // -5,-5 to 105,55, half sizes 55 and 30 and centre (50,25).
    box.xmin -= margin, box.ymin -= margin, box.xmax += margin, box.ymax += margin;
    for (DBPointElement* m : markers)
        DBdeleteObjectReal(DBownerOfElement(m));
    DBzoomAbsolut(ctx, box.hw(), box.hh(), view);
    DBsetViewParameter(ctx, view, SYShasSwitch(argc, argv, "RAW") ? 1 : 1 | 256, box.cx(), box.cy(), nullptr,
                       0);
    redraw(ctx, view);
    return 0;
}

TERVALO_EXPORT CommandResult SetFullRange(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "WDB", 1, helpStyle(ctx));
        return 0;
    }
    int view = viewSwitch(argc, argv, "WINDOW");
    int32_t exclude[202] = {};
    bool hasExclude = SYShasValueSwitchLongfield(argc, argv, "EXCLUDE", exclude, 201) != 0;
    const int32_t* list = hasExclude ? exclude : nullptr;
    bool silent = SYShasSwitch(argc, argv, "SILENT") || (getEcho(ctx) & ECHO_SILENT);
    auto noExtent = [&] {
        if (!silent) SYSmessageEx(ctx, "WDB", 2, MSG_ERROR);
    };
    Box box;
    bool defaultForm = false;
    // The switches are tested in this order, so the first match wins if several are given. Outside
    // OVERVIEW and SMART the results of the extent functions are ignored, because box.set is
    // tested once after the chain.
    if (SYShasSwitch(argc, argv, "ALL")) {
        extentOfPlans(ctx, list, true, box);
    } else if (SYShasSwitch(argc, argv, "OPEN")) {
        extentOfOpenPlan(ctx, box);
    } else if (SYShasSwitch(argc, argv, "OVERVIEW")) {
        // This form leaves the view alone and only sends a range to the dialog; when there is no
        // extent, 0 to 100 goes out in both directions.
        if (!extentOfPlans(ctx, list, false, box)) {
            noExtent();
            IOchangeDialogEntry(DBgetIOpipes(ctx), -2, 1001, "-2 198 135 150 0 0 100 100", 0);
            return 1;
        }
        double f = 0;
        if (!SYShasValueSwitchDouble(argc, argv, "FACTOR", &f)) {
            sendOverview(ctx, box.xmin, box.ymin, box.xmax, box.ymax);
            return 0;
        }
        if (f == 0 || !std::isfinite(f)) f = 10;
        double cx = 0, cy = 0, hx = 0, hy = 0, fx = 0, fy = 0;
        DBgetViewParameter(ctx, -2, 1, &cx, &cy, nullptr, 0);
        DBgetViewParameter(ctx, -2, 3, &hx, &hy, nullptr, 0);
        DBgetViewParameter(ctx, -2, 5, &fx, &fy, nullptr, 0);
        // The range is f times the view's half size, capped by parameter 5, where FIX stores the
        // half size of the full extent. With hx 50, f 10 and fx 300, the product 500 is cut to
        // 300; around a centre of 100 that sends -200 to 400.
        double dx = hx * f > fx ? fx : hx * f;
        double dy = hy * f > fy ? fy : hy * f;
        sendOverview(ctx, cx - dx, cy - dy, cx + dx, cy + dy);
        return 0;
    } else if (SYShasSwitch(argc, argv, "SMART")) {
        if (!storedExtent(ctx, box)) extentOfPlans(ctx, list, false, box);
    } else {
        defaultForm = true;
        extentOfPlans(ctx, list, false, box);
    }
    if (!box.set) {
        noExtent();
        return 1;
    }
    double ox = 0, oy = 0, oz = 0;
    DBreturnDatabaseOffset(ctx, &ox, &oy, &oz);
    // Only the centre loses the offset, since half sizes are lengths: a centre of 1250 with an
    // offset of 1000 is passed as 250.
    if (defaultForm)
        IOsetDisplayTransformation(DBgetIOpipes(ctx), box.cx() - ox, box.cy() - oy, box.hw(), box.hh(), view);
    DBzoomAbsolut(ctx, box.hw(), box.hh(), view);
    DBmoveAbsolut(ctx, box.cx(), box.cy(), view);
    redraw(ctx, view);
    if (SYShasSwitch(argc, argv, "FIX")) {
        DBsetViewParameter(ctx, view, 5, box.hw(), box.hh(), nullptr, 0);
        DBsetViewParameter(ctx, view, 4, box.cx(), box.cy(), nullptr, 0);
    }
    return 0;
}

TERVALO_EXPORT CommandResult ZoomFactor(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        Free(SYSmessage(ctx, "ZoomFactor", 1));
        return 0;
    }
    int view = kDefaultView;
    std::string answer;
    IOnextAnswerKind(ctx, "number");
    if (!askLine(ctx, "WFC", 2, answer)) return 1;
    double factor = readDouble(answer.c_str());
    if (factor == 0) return 1;
    if (factor < 0) {
        SYSmessageEx(ctx, "WFC", 4, MSG_ERROR);
        return 1;
    }
    prompt(ctx, "WFC", 3);
    CoordinateInputInfo info{20, 0, 0, 0, 0};
    double x = 0, y = 0;
    if (DBgetCoordinates(ctx, &x, &y, &info) == 5) return 1;
    // A pick can come from another window; its number then replaces the default view for the zoom,
    // the move and the redraw.
    if (info.flags & 2) view = info.window;
    DBzoomRelative(ctx, factor, view);
    DBmoveAbsolut(ctx, x, y, view);
    redraw(ctx, view);
    return 0;
}

TERVALO_EXPORT CommandResult ZoomOut(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        Free(SYSmessage(ctx, "ZoomOut", 1));
        return 0;
    }
    double factor = 0;
    if (const char* first = SYSgetNormalArg(argc, argv, 1)) {
        factor = readDouble(first);
    } else if (argc == 0) {
        std::string answer;
        IOnextAnswerKind(ctx, "number");
        if (askLine(ctx, "ZoomOut", 2, answer)) factor = readDouble(answer.c_str());
    }
    // Covers an empty or unreadable answer and a call with switches alone, which is not prompted.
    if (factor == 0) factor = 2;
    if (factor < 0) {
        SYSmessageEx(ctx, "WFC", 4, MSG_ERROR);
        return 1;
    }
    double cxArg = 0, cyArg = 0;
    int32_t wnr = 0;
    if (SYShasValueSwitchDouble(argc, argv, "CX", &cxArg) &&
        SYShasValueSwitchDouble(argc, argv, "CY", &cyArg) && SYShasValueSwitchLong(argc, argv, "WNR", &wnr)) {
        double cx = 0, cy = 0;
        if (DBgetViewParameter(ctx, wnr, 1, &cx, &cy, nullptr, 0) != 0) return 1;
        // Divides the distance between the centre and the given point by the factor: with CX 100,
        // a centre at 140 and factor 2 the new centre is 120.
        DBsetViewParameter(ctx, wnr, 1, cxArg + (cx - cxArg) / factor, cyArg + (cy - cyArg) / factor, nullptr,
                           0);
        DBzoomRelative(ctx, factor, wnr);
        redraw(ctx, wnr);
        return 0;
    }
    DBzoomRelative(ctx, factor, kDefaultView);
    redraw(ctx, kDefaultView);
    return 0;
}

TERVALO_EXPORT CommandResult ZoomAbsolut(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "ZoomAbsolut", 1, helpStyle(ctx));
        return 0;
    }
    std::string answer;
    IOnextAnswerKind(ctx, "number");
    if (!askLine(ctx, "WSC", 2, answer)) return 1;
    double scale = readDouble(answer.c_str());
    if (scale == 0) return 1;
    if (scale < 0) {
        SYSmessageEx(ctx, "WFC", 4, MSG_ERROR);
        return 1;
    }
    prompt(ctx, "WSC", 3);
    double x = 0, y = 0;
    bool keepCentre = false;
    // Breaking off the pick normally ends the command; with NOMOVE the new scale is still applied
    // around the present centre.
    if (DBgetCoordinates(ctx, &x, &y, nullptr) == 5) {
        if (!SYShasSwitch(argc, argv, "NOMOVE")) return 1;
        keepCentre = true;
    }
    double w = 0, h = 0, f = 0, unused = 0;
    DBgetViewParameter(ctx, kDefaultView, 11, &w, &h, nullptr, 0);
    DBgetViewParameter(ctx, kDefaultView, 8, &f, &unused, nullptr, 0);
    // The zoom takes half sizes, hence the 0.5: scale 500 with w 0.4 and f 1 gives a half width of
    // 100.
    DBzoomAbsolut(ctx, scale * w * 0.5 * f, scale * h * 0.5 * f, kDefaultView);
    if (!keepCentre) DBmoveAbsolut(ctx, x, y, kDefaultView);
    redraw(ctx, kDefaultView);
    return 0;
}

TERVALO_EXPORT CommandResult ZoomToObject(int argc, char** argv, WorkFile* ctx) {
    double m = defaultMargin(ctx);
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "ZoomToObject", 1, helpStyle(ctx));
        return 0;
    }
    DBObject* object = DBgetOpenObject(ctx);
    if (!object) {
        SYSerrorMessage(ctx, ERR_NO_OBJECT);
        return 1;
    }
    Box box;
    if (!objectBox(object, box)) {
        SYSerrorMessage(ctx, 468);
        return 1;
    }
    // objectBox has refused reversed extents, so the differences are not negative. The margin is
    // added on each side: an object 20 wide with margin 1 gets a half width of 11.
    DBzoomAbsolut(ctx, (box.xmax - box.xmin) * 0.5 + m, (box.ymax - box.ymin) * 0.5 + m, kDefaultView);
    DBmoveAbsolut(ctx, box.cx(), box.cy(), kDefaultView);
    redraw(ctx, kDefaultView);
    return 0;
}

#define TERVALO_PAGE(Name, dx, dy)                                                                           \
    TERVALO_EXPORT CommandResult Name(int argc, char** argv, WorkFile* ctx) {                                \
        (void)argc, (void)argv;                                                                              \
        DBmoveRelative(ctx, dx, dy, kDefaultView);                                                           \
        redraw(ctx, kDefaultView);                                                                           \
        return 0;                                                                                            \
    }
TERVALO_PAGE(PageDown, 0.0, -1.6)
TERVALO_PAGE(PageUp, 0.0, 1.6)
TERVALO_PAGE(PageLeft, -1.6, 0.0)
TERVALO_PAGE(PageRight, 1.6, 0.0)
#undef TERVALO_PAGE

TERVALO_EXPORT CommandResult MoveRelative(int argc, char** argv, WorkFile* ctx) {
    double cxArg = 0, cyArg = 0;
    int32_t wnr = 0;
    // All three switches are needed; without one of them the command does nothing and still
    // returns 0.
    if (!SYShasValueSwitchDouble(argc, argv, "CX", &cxArg) ||
        !SYShasValueSwitchDouble(argc, argv, "CY", &cyArg) || !SYShasValueSwitchLong(argc, argv, "WNR", &wnr))
        return 0;
    double factor = readDouble(SYSgetNormalArg(argc, argv, 1));
    double cx = 0, cy = 0;
    if (DBgetViewParameter(ctx, wnr, 1, &cx, &cy, nullptr, 0) != 0) return 0;
    // Moves the centre along the line through the given point. A centre at 140 with CX 100 goes to
    // 160 for factor 0.5 and to 120 for -0.5; a missing factor reads as 0 and leaves it in place.
    // No redraw follows here, unlike in the zoom commands.
    DBsetViewParameter(ctx, wnr, 1, (cx - cxArg) * factor + cx, (cy - cyArg) * factor + cy, nullptr, 0);
    return 0;
}

TERVALO_EXPORT CommandResult DrawViewFrames(int argc, char** argv, WorkFile* ctx) {
    (void)argc, (void)argv;
    double cx = 0, cy = 0, hw = 0, hh = 0, d = 0, unused = 0;
    DBgetViewParameter(ctx, kDefaultView, 1, &cx, &cy, nullptr, 0);
    DBgetViewParameter(ctx, kDefaultView, 3, &hw, &hh, nullptr, 0);
    // Without a ring spacing there is nothing to draw.
    if (DBgetViewParameter(ctx, kDefaultView, 9, &d, &unused, nullptr, 0) != 0 || !(d > 0)) return 0;
    // Removes the frames of an earlier call first, recognised by the tag that tagFrame gave them.
    if (DBSegment* seg = DBsegmentFromID(ctx, 65535)) {
        DBObject* next = nullptr;
        for (DBObject* o = DBfirstObjectOfSegment(seg); o; o = next) {
            // Fetched before the object may be deleted, since the chain cannot be followed from a
            // deleted one.
            next = DBnextObjectOfSegment(o);
            DBInfo* info = DBinfoElementOfObjectByName(o, "Art");
            InfoSettings is{};
            if (!info || DBreturnInfoSettings(info, &is) != 0) continue;
            std::string value = is.value ? std::string(static_cast<const char*>(is.value), is.valueLength) : "";
            Free(is.name);
            Free(is.value);
            if (!value.empty() && value.back() == '\0') value.pop_back();
            if (value == "ViewFrame") DBdeleteObjectReal(o);
        }
    }
    const uint32_t colours[3] = {0x000000, 0x0000ff, 0xffffff};
    // Each pass adds three rings and starts 3 * d further out. With hw 10 and d 1 the half widths
    // are 10 to 12, 13 to 15 and 16 to 18, one colour for each group.
    for (int k = 0; k < 3; ++k) {
        DBString* string = DBnewDisplayStringColored(ctx, 6, colours[k], 10, 0);
        if (!string) return 0;
        tagFrame(string);
        drawRings(hw + 3 * k * d, hh + 3 * k * d, cx, cy, string, d);
    }
    return 0;
}

} // extern "C"
