// ComputeArea: areas enclosed by strings, by picking (a knot of the string or a position inside it; each
// added or, given as "#L", subtracted), of the open element, or of every selected object; printed with a
// running sum in one of five units and stored on request as an attribute in square work-file units (the unit
// changes only the printed line).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "construction/cons_common.h"
#include "editing/coordinate_text.h"
#include "selection.h"
#include "support/conv/conv.h"
#include "support/raba/markers.h"
#include "support/raba/raba.h"
#include "support/raba/rabadb.h"

namespace {
// A string of fewer than three points encloses nothing: it is reported as nothing to measure.
bool measurable(DBElement* e) {
    if (DBreturnPointerTyp(e) != PT_STRING) return false;
    int n = 0;
    for (DBPoint* p = DBfirstPointOfString(e); p && n < 3; p = DBnextPointOfString(p))
        ++n;
    return n >= 3;
}

constexpr double kUnitFactor[6] = {0, 1.0, 0.01, 0.0001, 0.000001, 0.0003916622931043937};

// The area of a string on the ellipsoid of a work file of geographic degrees, in square metres (square
// degrees are no area): each ring (a point of link code 3 begins the next) with its sense, summed as the
// plane's area is; an arc as chords of about 2 degrees of its turn.
double geodesicArea(DBString* string, double a, double f) {
    std::vector<std::pair<double, double>> all;
    std::vector<int> codes;
    for (DBPoint* p = DBfirstPointOfString(string); p; p = DBnextPointOfString(p)) {
        PointSettings r{};
        if (DBreturnPointSettings(p, &r, 1) != 0) continue;
        all.emplace_back(r.x, r.y);
        codes.push_back(r.linkCode);
    }
    double sum = 0;
    std::vector<double> xs, ys;
    auto ring = [&] {
        if (xs.size() >= 3) sum += SYSgeodesicArea(a, f, xs.data(), ys.data(), static_cast<int>(xs.size()));
        xs.clear();
        ys.clear();
    };
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (codes[i] == 3 && !xs.empty()) ring();
        if (codes[i] == 2 && i + 1 < all.size() && codes[i + 1] == 2 && !xs.empty()) {
            double cx = 0, cy = 0, r = 0;
            const double sx = xs.back(), sy = ys.back();
            const auto [mx, my] = all[i];
            const auto [ex, ey] = all[i + 1];
            if (raba_arcFrom3Points(sx, sy, mx, my, ex, ey, &cx, &cy, &r)) {
                double sense = raba_arcDirection(sx, sy, mx, my, ex, ey, cx, cy) < 0 ? -1.0 : 1.0;
                double from = std::atan2(sy - cy, sx - cx), to = std::atan2(ey - cy, ex - cx);
                double turn = sense * (to - from);
                while (turn <= 0)
                    turn += 2 * M_PI;
                int n = std::clamp(static_cast<int>(std::ceil(turn / (M_PI / 90))), 2, 720);
                for (int k = 1; k < n; ++k) {
                    double t = from + sense * turn * k / n;
                    xs.push_back(cx + r * std::cos(t));
                    ys.push_back(cy + r * std::sin(t));
                }
            }
            xs.push_back(ex);
            ys.push_back(ey);
            ++i;
            continue;
        }
        xs.push_back(all[i].first);
        ys.push_back(all[i].second);
    }
    ring();
    return sum;
}

struct AreaRun {
    WorkFile* ctx;
    // A work file of geographic degrees: areas in square metres on its ellipsoid.
    bool geographic = false;
    double a = 0, f = 0;
    bool all = false, open = false, show = true, save = false, force = false;
    std::string name = "ARE";
    int unit = 1, decimals = 5;
    double sum = 0;
    bool measured = false;
    DBString* lastString = nullptr;

    // The value in the unit with as many significant digits as its integer part and the decimals need.
    std::string printed(double squareUnits) const {
        double v = squareUnits * kUnitFactor[unit];
        char digits[512];
        int point = 0, negative = 0;
        if (fcvt_r(v, decimals, &point, &negative, digits, sizeof digits) != 0) point = 1;
        int significant = decimals + point;
        if (significant < 1) significant = 1;
        char text[560];
        gcvt(v, significant, text);
        std::size_t n = std::strlen(text);
        if (n && text[n - 1] == '.') text[n - 1] = 0;
        char* unitName = SYSmessageString("AREA", 10 + unit, 1);
        std::string out = std::string(text) + " " + (unitName ? unitName : "");
        Free(unitName);
        return out;
    }

    // Measures one string with the sign; false when the core refuses.
    bool measure(DBString* string, int sign) {
        bool silent = getEcho(ctx) & ECHO_SILENT;
        if (!silent) cons_show(ctx, "AREA", 20);
        IOPipes* pipes = DBgetIOpipes(ctx);
        double area = 0;
        int warning = 0;
        if (pipes) IOwprintf(pipes, " ");
        int rc = DBcomputeStringArea(ctx, string, !silent, &area, &warning);
        if (pipes) IOwprintf(pipes, " \n");
        if (rc != 0) {
            cons_show(ctx, "AREA", 105);
            return false;
        }
        if (geographic) {
            double measured = geodesicArea(string, a, f);
            if (!std::isfinite(measured)) {
                cons_show(ctx, "AREA", 105);
                return false;
            }
            area = measured;
        }
        if (warning) cons_show(ctx, "AREA", 104);
        area = raba_roundDecimals(std::fabs(area), decimals);
        sum += area * sign;
        measured = true;
        lastString = string;
        if (show) {
            std::string a = printed(area), s = printed(sum);
            SYSmessageEx(ctx, "AREA", 10, MSG_CONSOLE, nullptr, a.c_str(), s.c_str());
        }
        last = area;
        return true;
    }
    double last = 0;

    bool store(DBObject* object, double value) {
        if (!raba_setAttributeNumber(object, name.c_str(), value, decimals, force)) return false;
        SYSmessageEx(ctx, "AREA", 8, MSG_CONSOLE, nullptr, name.c_str());
        return true;
    }
};

// One picked area: 1 a position (sign set), 0 cancelled.
int pickArea(AreaRun& run, DBString** string, int* sign) {
    for (;;) {
        *sign = 1;
        cons_printPrompt(run.ctx, "AREA", 5);
        double x, y;
        // Each prompt of the loop says how to leave it (at a terminal): an empty line is no way out here.
        std::string hint;
        if (char* t = SYSmessageString("IODialog", 21, 1)) {
            hint = t;
            Free(t);
        }
        // A click adds the area clicked in, the other button subtracts it: the ways the prompt names for a
        // typed position ("#L" subtracts), whatever way a button gives elsewhere.
        IOnextAnswerKind(run.ctx, "position", "#P\n#L");
        int kind = cons_parseCoordinateText(run.ctx, &x, &y, 0, hint.empty() ? nullptr : hint.c_str());
        if (kind == 5) return 0;
        if (kind == 1) {
            *sign = -1;
        } else if (kind != 3) {
            raba_msgCancelled(run.ctx);
            continue;
        }
        DBPoint* point = nullptr;
        int count = 1;
        DBidentifyObjectUsingKnots(run.ctx, x, y, 0, &count, &point, IDK_STRINGS, nullptr);
        // A position on no knot (a click inside an area, not on its corner) measures the smallest closed
        // string that holds it.
        if (count != 1 || !point) {
            point = cmdlib_areaHolding(run.ctx, x, y, IDK_STRINGS, 0, nullptr, true);
            count = point ? 1 : 0;
        }
        if (count != 1 || !point) {
            cons_show(run.ctx, "AREA", 109);
            continue;
        }
        DBElement* owner = DBownerOfPoint(point);
        if (!measurable(owner)) {
            cons_show(run.ctx, "AREA", 109);
            continue;
        }
        raba_markPoint(point, *sign > 0 ? 2 : 6);
        DBhighlight(owner, *sign > 0 ? 2 : 0);
        *string = static_cast<DBString*>(owner);
        return 1;
    }
}

int runAll(AreaRun& run) {
    DBObject* o = DBfirstObjectOfSelectionList(run.ctx);
    if (!o || !DBfirstElementOfObject(o)) {
        cons_show(run.ctx, "AREA", 109);
        return 1;
    }
    for (; o; o = DBnextObjectOfSelectionList(o)) {
        DBElement* e = DBfirstElementOfObject(o);
        if (!e) break;
        DBPoint* first = measurable(e) ? DBfirstPointOfString(e) : nullptr;
        if (!first) {
            cons_show(run.ctx, "AREA", 109);
            continue;
        }
        raba_markPoint(first, 2);
        if (!run.measure(static_cast<DBString*>(e), 1)) return 1;
        if (run.save && !run.store(o, run.last)) return 1;
    }
    return 0;
}

int runOpen(AreaRun& run) {
    DBElement* e = DBgetOpenElement(run.ctx);
    if (!e) {
        cons_show(run.ctx, "AREA", 109);
        return 1;
    }
    DBObject* object = DBownerOfElement(e);
    DBPoint* first = measurable(e) ? DBfirstPointOfString(e) : nullptr;
    if (!first) {
        cons_show(run.ctx, "AREA", 109);
        return 0;
    }
    raba_markPoint(first, 2);
    if (!run.measure(static_cast<DBString*>(e), 1)) return 1;
    if (run.save) {
        if (!object) {
            cons_show(run.ctx, "AREA", 108);
            return 1;
        }
        if (!run.store(object, run.last)) return 1;
    }
    return 0;
}

int runPicks(AreaRun& run) {
    DBString* string = nullptr;
    int sign = 1;
    while (pickArea(run, &string, &sign))
        if (!run.measure(string, sign)) return 1;
    if (run.save && run.measured) {
        DBObject* object = DBgetOpenObject(run.ctx);
        if (!object && run.lastString) object = DBownerOfElement(run.lastString);
        if (!object) {
            cons_show(run.ctx, "AREA", 108);
            return 1;
        }
        if (!run.store(object, run.sum)) return 1;
    }
    return 0;
}
} // namespace

TERVALO_EXPORT CommandResult ComputeArea(int argc, char** argv, WorkFile* ctx) {
    AreaRun run{ctx};
    for (int i = 0; i < argc; ++i) {
        const char* a = argv[i];
        if (!a) continue;
        if (SYSstrncasecmp(a, "-h", 2) == 0 || SYSstrncasecmp(a, "/h", 2) == 0) {
            cons_show(ctx, "AREA", 1);
            return 0;
        }
        char word[256];
        if (SYSstrncasecmp(a, "/ALL", 4) == 0) {
            run.all = true;
        } else if (SYSstrncasecmp(a, "/NOSHOW", 7) == 0) {
            run.show = false;
        } else if (SYSstrncasecmp(a, "/SAVE", 7) == 0) {
            run.save = true;
        } else if (SYSstrncasecmp(a, "LBL/", 4) == 0) {
            run.save = true;
            run.name = std::sscanf(a + 4, "%255s", word) == 1 ? word : "";
        } else if (SYSstrncasecmp(a, "UNIT/", 5) == 0) {
            if (std::sscanf(a + 5, "%d", &run.unit) != 1) run.unit = 0;
        } else if (SYSstrncasecmp(a, "/OPEN", 5) == 0) {
            run.open = true;
        } else if (SYSstrncasecmp(a, "TYP/", 4) == 0) {
            if (std::sscanf(a + 4, "%d", &run.decimals) != 1) run.decimals = 0;
        }
    }
    run.force = SYShasSwitch(argc, argv, "FORCE");
    if (std::string system = conv_workFileSystem(ctx, nullptr); !system.empty())
        run.geographic = SYSgeographicSystem(system.c_str(), &run.a, &run.f) == 1;
    raba_takeToleranceFromPlan(ctx);
    if (run.name.empty()) {
        cons_printPrompt(ctx, "AREA", 2);
        char line[256] = "";
        IOgetText(ctx, line, sizeof line);
        char word[256];
        if (std::sscanf(line, "%255s", word) == 1) run.name = word;
        if (run.name.empty()) return 1;
    }
    while (run.unit < 1 || run.unit > 5)
        if (!raba_askNumberInt(ctx, "AREA", 3, &run.unit)) return 1;
    while (run.decimals < 1)
        if (!raba_askNumberInt(ctx, "AREA", 4, &run.decimals)) return 1;
    int rc = run.all ? runAll(run) : run.open ? runOpen(run) : runPicks(run);
    DBresetHighlight(ctx);
    return rc;
}
