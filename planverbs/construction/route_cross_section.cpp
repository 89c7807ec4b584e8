// Trassenquerschnitt: a schematic cross-section of the lines a route section crosses. The user draws the
// section line, picks where the drawing goes and its direction; the crossings, ordered along the section,
// become evenly spaced ticks on an axis, labelled from the crossed objects' attributes.
//
// Everything a run adds is kept on a list, so a failed or declined drawing is taken out again whole.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "construction/cons_common.h"
#include "construction/cross_section_params.h"
#include "support/planscale.h"
#include "support/raba/markers.h"

namespace {
// Turns the crossings of a section line into ticks and texts along an axis. The command gathers
// parameters, asks for the points, collects the crossings in a sorted list and works out a Drawing
// with position, direction and scale factor, from which ticks and texts are placed. Squaring the
// section moves its first point, so the crossings are searched again before drawing. A new element
// has to be entered in Added as soon as it exists, since it may sit in a crossed object that
// stays.
constexpr double kPi = 3.14159265358979323846;
constexpr std::size_t kContentRoom = 999;
constexpr int kMaxKeys = 200;
// Link codes of a string's points.
constexpr int kLine = 1, kArc = 2, kJump = 3;

struct Crossing {
    DBObject* object;
    DBString* string;
    double distance;  // from the section's first point
    int dky;
    int kind;  // 1 straight link, 2 arc
    // For a straight link, the perpendicular distances of the section's first and second point
    // from it; for an arc, their distances from the crossing itself.
    double d1, d2;
    // For a straight link, the foot of the perpendicular from the section's second point; for an
    // arc, the crossing.
    double fx, fy;
};

// Undo list of one run. Elements are listed on their own because, without VANTHRELL, ticks and
// texts go into the crossed objects, where deleting the new object would not reach them.
struct Added {
    std::vector<DBElement*> elements;
    DBObject* object = nullptr;
    void removeAll() {
        for (auto it = elements.rbegin(); it != elements.rend(); ++it)
            DBdeleteElement(*it);
        elements.clear();
        if (object) DBdeleteObject(object);
        object = nullptr;
    }
};

void note(WorkFile* ctx, int number, int style = MSG_WARNING) { SYSmessageEx(ctx, "QUP", number, style); }

// Reads at most 64 keys and caps the count again before copying. A failed read gives an empty
// list, like an object without keys.
std::vector<int> objectKeys(DBObject* o) {
    int16_t keys[64];
    int count = 64;
    if (DBreturnObjectKeys(o, &count, keys) != 0 || count <= 0) return {};
    return std::vector<int>(keys, keys + std::min(count, 64));
}

bool pointOf(DBPoint* p, PointSettings& s) { return p && DBreturnPointSettings(p, &s, 1) == 0; }

// A new record goes before an existing one at the same distance.
void insertSorted(std::vector<Crossing>& list, const Crossing& c) {
    auto at = std::lower_bound(list.begin(), list.end(), c.distance,
                               [](const Crossing& e, double d) { return e.distance < d; });
    list.insert(at, c);
}

void crossString(WorkFile* ctx, DBObject* o, DBString* s, double s1x, double s1y, double s2x, double s2y,
                 std::vector<Crossing>& list) {
    StringSettings ss{};
    DBreturnStringSettings(s, &ss, 1);
    DBPoint* p = DBfirstPointOfString(s);
    if (!p) {
        note(ctx, 43);
        return;
    }
    PointSettings prev{};
    if (!pointOf(p, prev)) return;
    for (p = DBnextPointOfString(p); p; p = DBnextPointOfString(p)) {
        PointSettings cur{};
        if (!pointOf(p, cur)) return;
        if (cur.linkCode == kLine) {
            double x, y;
            if (GEOintersectLineLine(prev.x, prev.y, cur.x, cur.y, s1x, s1y, s2x, s2y, &x, &y, nullptr, nullptr)) {
                Crossing c{o, s, GEOdistance(s1x, s1y, x, y), ss.dky, 1, 0, 0, 0, 0};
                double f1x, f1y;
                GEOperpendicularToLine(s1x, s1y, prev.x, prev.y, cur.x, cur.y, &f1x, &f1y, nullptr);
                GEOperpendicularToLine(s2x, s2y, prev.x, prev.y, cur.x, cur.y, &c.fx, &c.fy, nullptr);
                c.d1 = GEOdistance(s1x, s1y, f1x, f1y);
                c.d2 = GEOdistance(s2x, s2y, c.fx, c.fy);
                insertSorted(list, c);
            }
            prev = cur;
        } else if (cur.linkCode == kJump) {
            // A jump joins nothing: there is no line to cross.
            prev = cur;
        } else if (cur.linkCode == kArc) {
            // An arc takes two points after prev: cur is its middle and the next point its end.
            // With points A, B, C and the arc code on B, it runs from A through B to C.
            DBPoint* endPoint = DBnextPointOfString(p);
            PointSettings end{};
            if (!pointOf(endPoint, end)) {
                note(ctx, 44);
                return;
            }
            double r, cx, cy;
            if (GEOarcFrom3Points(prev.x, prev.y, cur.x, cur.y, end.x, end.y, &r, &cx, &cy) == 0) {
                double start = GEOangle(cx, cy, prev.x, prev.y), stop = GEOangle(cx, cy, end.x, end.y);
                double xs[2], ys[2], ts[2];
                int n = GEOintersectStraightCircle(s1x, s1y, s2x, s2y, cx, cy, r, &xs[0], &ys[0], &xs[1], &ys[1],
                                                   &ts[0], &ts[1]);
                // A hit counts only if its position along the section is between 0 and 1 and it
                // lies on the arc, not elsewhere on the circle.
                for (int k = 0; k < n; ++k) {
                    if (ts[k] < 0.0 || ts[k] > 1.0 || !cons_onArc(cx, cy, r, start, stop, xs[k], ys[k])) continue;
                    Crossing c{o, s, GEOdistance(s1x, s1y, xs[k], ys[k]), ss.dky, 2, 0, 0, xs[k], ys[k]};
                    c.d1 = c.distance;
                    c.d2 = GEOdistance(s2x, s2y, xs[k], ys[k]);
                    insertSorted(list, c);
                }
            }
            // The arc's end becomes the next link's start, and p moves on to it so that the loop
            // does not take it for a new link.
            prev = end;
            p = endPoint;
        }
    }
}

// With leitkeys given, the whole database is searched for objects carrying one of them; otherwise
// the selection list decides. The result is sorted by distance.
std::vector<Crossing> findCrossings(WorkFile* ctx, const CrossSectionParameters& prm, double s1x, double s1y,
                                    double s2x, double s2y) {
    std::vector<Crossing> list;
    auto visit = [&](DBObject* o) {
        if (!DBfirstStringElementOfObject(o) || !cmdlib_segmentTouchesBox(o, s1x, s1y, s2x, s2y)) return;
        for (DBString* s = DBfirstStringElementOfObject(o); s; s = DBnextStringElementOfObject(s))
            crossString(ctx, o, s, s1x, s1y, s2x, s2y, list);
    };
    if (prm.leitkeys) {
        for (DBObject* o = DBfirstObjectOfDB(ctx); o; o = DBnextObjectOfDB(o)) {
            std::vector<int> keys = objectKeys(o);
            if (std::any_of(keys.begin(), keys.end(), [&](int k) { return cons_keyInList(*prm.leitkeys, k); }))
                visit(o);
        }
    } else {
        for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o))
            visit(o);
    }
    return list;
}

// One point: 1 given, 0 the user broke off or declined to try again.
int askPoint(WorkFile* ctx, int prompt, double& x, double& y, int* statusOut = nullptr, bool* brokeOff = nullptr) {
    for (;;) {
        SYSmessageEx(ctx, "QUP", prompt, MSG_CONSOLE);
        int status = 0;
        int r = SYSgetCoordinate(ctx, &status, &x, &y, 1);
        // Status 5 is reported apart from a declined retry because the direction prompt gives it
        // its own meaning: the drawing then runs parallel to the section.
        if (status == 5) {
            if (brokeOff) *brokeOff = true;
            return 0;
        }
        if (r & 1) {
            DBnewDisplayMarker(ctx, x, y, 1);
            if (statusOut) *statusOut = status;
            return 1;
        }
        if (IOyesNo2(ctx, "QUP", 31, 1, 0) != 1) return 0;
    }
}

// The scale of a plan; 0 when it cannot be read.
double planScaleOf(DBPlan* plan) {
    PlanSettings ps{};
    return plan && DBreturnPlanSettings(plan, &ps, 1) == 0 ? ps.scale : 0.0;
}
} // namespace

namespace {
// Takes DisplayTextscale, or the plan scale when that is 0; a plan found at the position overrides
// both if parameter 544 is set. An unreadable plan gives 0, and the command then uses factor 1.
double textScaleAt(WorkFile* ctx, double x, double y) {
    double base = cons_planScale(ctx);
    double scale = DBgetVariableDouble(ctx, "DisplayTextscale", base, 8);
    if (scale == 0.0) scale = base;
    int32_t first = DBgetParameterValueLong(ctx, 544, 2);
    if (first != 0)
        if (DBPlan* p = cons_findPlanAtPoint(first, DBgetParameterValueLong(ctx, 545, 2), ctx, x, y))
            scale = planScaleOf(p);
    return scale;
}

std::string attribute(DBObject* o, const std::string& name, bool& found) {
    found = false;
    DBInfo* info = DBinfoElementOfObjectByName(o, name.c_str());
    InfoSettings r{};
    if (!info || DBreturnInfoSettings(info, &r, 1) != 0) return {};
    found = true;
    std::string v = r.value ? static_cast<const char*>(r.value) : "";
    Free(r.name);
    Free(r.value);
    return v;
}

// "%NAME%" becomes the attribute's value, "%%" one "%"; two placeholders written together get a blank
// between their values.
std::string fillPlaceholders(WorkFile* ctx, DBObject* o, const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (out.size() >= kContentRoom) {
            note(ctx, 35);
            out.resize(kContentRoom);
            return out;
        }
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        std::size_t close = text.find('%', i + 1);
        if (close == std::string::npos) {
            // A percent sign without a partner ends the filling: what was built so far is kept and
            // the rest is dropped.
            note(ctx, 36);
            return out;
        }
        bool found = false;
        std::string value = attribute(o, text.substr(i + 1, close - i - 1), found);
        out += value;
        // With A = 12 and B = 7, "%A%%B%" becomes "12 7". Then i stops on the closing sign, so the
        // next round starts at the second placeholder. A missing attribute adds no blank.
        if (found && close + 1 < text.size() && text[close + 1] == '%') out += ' ';
        i = close;
    }
    if (out.size() > kContentRoom) {
        note(ctx, 35);
        out.resize(kContentRoom);
    }
    return out;
}

// A DKY word: a number; with a leading sign it is added to the crossed line's DKY.
int signedKey(const std::string& word, int base) {
    const char* s = cons_skipBlanks(word.c_str());
    int v = std::atoi(s);
    // On a line with DKY 30, "+5" gives 35, "5" gives 5 and "-40" gives -10, which drawTicks
    // refuses.
    return (*s == '+' || *s == '-') ? base + v : v;
}

// The object's key order counts before the order of the definitions. The pointer leads into
// prm.texts, so prm must stay alive and unchanged while it is used.
const CrossTextDefinition* definitionFor(const CrossSectionParameters& prm, const std::vector<int>& keys, int side) {
    for (int k : keys)
        for (const CrossTextDefinition& t : prm.texts)
            if (t.side == side && cons_keyInList(t.keys, k)) return &t;
    return nullptr;
}

DBString* addLine(DBObject* target, int dky, double x1, double y1, double x2, double y2, Added& added) {
    DBString* s = DBaddString(target, 0, dky, 0);
    if (!s) return nullptr;
    // Entered before the points are added, so that a string left without its points is removed as
    // well.
    added.elements.push_back(s);
    double a[3] = {x1, y1, 0.0}, b[3] = {x2, y2, 0.0};
    // The first point carries the jump code, as no link leads to it.
    if (!DBaddPointExisting(s, a, 3, 0, 0, 0) || !DBaddPointExisting(s, b, 1, 0, 0, 0)) return nullptr;
    return s;
}

// Placement shared by axis and ticks: p3 is the axis start, (ux, uy) its unit direction and c the
// factor on the lengths given as parameters. flipped has to be set before drawTicks runs, since it
// turns the texts by half a circle.
struct Drawing {
    double p3x, p3y, ux, uy;
    double c;
    double scale;
    bool flipped;
    bool vanthrell;
    DBObject* object;
};

bool drawTicks(WorkFile* ctx, const CrossSectionParameters& prm, const std::vector<Crossing>& list, const Drawing& d,
               Added& added) {
    std::size_t n = list.size();
    // Left normal of the axis, so (ax, ay) below is the tick's left end and (zx, zy) its right
    // end.
    double nlx = -d.uy, nly = d.ux;
    for (std::size_t i = 0; i < n; ++i) {
        const Crossing& rec = list[i];
        // With predist 5, dist 10 and c = 2 the ticks stand at 10, 30 and 50. The true distances
        // along the section only set the order.
        double along = d.c * (static_cast<double>(i) * *prm.dist + *prm.predist);
        double bx = d.p3x + along * d.ux, by = d.p3y + along * d.uy;
        double first = *prm.sqlen;
        // Mode 2 changes the length evenly from sqlen to sqlenLast: 20 and 10 over three ticks
        // give 20, 15 and 10. A single tick keeps sqlen, since n - 1 would be 0.
        double len = prm.sqlenMode == 2 && n > 1
                         ? d.c * (first - static_cast<double>(i) * (first - prm.sqlenLast) / static_cast<double>(n - 1))
                         : d.c * first;
        double ax = bx + len / 2 * nlx, ay = by + len / 2 * nly;
        double zx = bx - len / 2 * nlx, zy = by - len / 2 * nly;
        // Mode 1 takes sqdky as the key, modes from 2 add it to the crossed line's DKY, others
        // keep that DKY. A result of 0 draws no tick, yet the texts still follow.
        int tickKey = prm.sqdkyMode == 1 ? *prm.sqdky : prm.sqdkyMode >= 2 ? rec.dky + *prm.sqdky : rec.dky;
        DBObject* target = d.vanthrell ? d.object : rec.object;
        if (tickKey != 0 && !addLine(target, tickKey, ax, ay, zx, zy, added)) return false;

        std::vector<int> keys = objectKeys(rec.object);
        if (keys.empty()) continue;
        const CrossTextDefinition* defs[2] = {definitionFor(prm, keys, -1), definitionFor(prm, keys, 1)};
        if (!defs[0] && !defs[1]) {
            note(ctx, 38);
            continue;
        }
        double t = d.c * *prm.tdist;
        double angle = GEOangle(ax, ay, zx, zy) + (d.flipped ? kPi : 0.0);
        for (int k = 0; k < 2; ++k) {
            const CrossTextDefinition* def = defs[k];
            if (!def) continue;
            int side = k == 0 ? -1 : 1;
            double s = def->b * 0.00001 * 0.5 * d.scale * d.c;
            double x, y;
            // Side -1 belongs at the tick's left end. On a flipped axis the ends swap along with
            // the turned angle, so each side keeps its place relative to the text.
            bool atFirstEnd = (side == -1) != d.flipped;
            double sign = d.flipped ? 1.0 : -1.0;
            if (atFirstEnd) {
                x = ax + t * nlx + sign * s * d.ux;
                y = ay + t * nly + sign * s * d.uy;
            } else {
                x = zx - t * nlx + sign * s * d.ux;
                y = zy - t * nly + sign * s * d.uy;
            }
            int dky = signedKey(def->dky, rec.dky);
            // A negative key fails the whole drawing, and the command then removes what was
            // already added.
            if (dky < 0) {
                SYSmessageEx(ctx, "QUP", 41, MSG_WARNING, nullptr, def->text.c_str());
                return false;
            }
            int dka = std::atoi(cons_skipBlanks(def->dka.c_str()));
            if (dka < 0) {
                SYSmessageEx(ctx, "QUP", 42, MSG_WARNING, nullptr, def->text.c_str());
                return false;
            }
            // A literal definition keeps its placeholders unfilled only when the text goes into
            // the crossed object; with VANTHRELL they are filled regardless.
            std::string content =
                d.vanthrell || def->literal == 0 ? fillPlaceholders(ctx, rec.object, def->text) : def->text;
            if (content.empty()) continue;
            DBText* text = DBaddText(target, dky, x, y, 0.0, static_cast<float>(angle), 0.0f, dka, def->a, def->b, 0.0,
                                     content.c_str(), nullptr, 0, side == -1 ? 2 : 1);
            if (!text) return false;
            added.elements.push_back(text);
        }
    }
    return true;
}
} // namespace

TERVALO_EXPORT CommandResult Trassenquerschnitt(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "QUP", 1, MSG_HELP_CONSOLE);
        return 0;
    }
    DBPlan* plan = DBgetOpenPlan(ctx);
    if (!plan) {
        note(ctx, 40);
        return 0;
    }
    CrossSectionParameters prm;
    int gathered = cons_gatherCrossSectionParameters(ctx, argc, argv, prm);
    if (gathered <= 0) return gathered < 0 ? 1 : 0;

    double p1x, p1y, p2x, p2y;
    int status2 = 0;
    if (!askPoint(ctx, 27, p1x, p1y) || !askPoint(ctx, 28, p2x, p2y, &status2)) return 0;
    if (status2 == 1) {
        // Button 1 on the second point squares the section to the last straight line it crosses.
        std::vector<Crossing> first = findCrossings(ctx, prm, p1x, p1y, p2x, p2y);
        if (first.empty()) {
            note(ctx, 33);
            return 0;
        }
        const Crossing* pick = nullptr;
        for (const Crossing& c : first)
            if (c.kind == 1) pick = &c;
        // Without a straight link the farthest arc crossing serves. Its foot is the crossing
        // itself, so the formula below gives back the old first point.
        if (!pick) pick = &first.back();
        if (pick->d2 > 0.0) {
            // The new first point lies on the perpendicular through the second, d1 beyond the
            // foot: d1 = 3 and d2 = 2 give f = 2.5, which stretches the 2 up to the foot to 5.
            double f = (pick->d1 + pick->d2) / pick->d2;
            p1x = p2x + (pick->fx - p2x) * f;
            p1y = p2y + (pick->fy - p2y) * f;
            DBnewDisplayMarker(ctx, p1x, p1y, 1);
        }
    }
    DBnewDisplayVector(ctx, p1x, p1y, p2x, p2y, 5, 3, 0, 0);

    double p3x, p3y, p4x, p4y;
    if (!askPoint(ctx, 29, p3x, p3y)) return 0;
    bool parallel = SYShasSwitch(argc, argv, "3POINT") != 0;
    if (!parallel) {
        bool brokeOff = false;
        if (!askPoint(ctx, 30, p4x, p4y, nullptr, &brokeOff)) {
            if (!brokeOff) return 0;
            parallel = true;
        }
    }
    if (parallel) {
        p4x = p3x + (p2x - p1x);
        p4y = p3y + (p2y - p1y);
    }
    double axisLength = GEOdistance(p3x, p3y, p4x, p4y);
    if (!(axisLength > 0.0)) {
        // A direction point on the drawing position gives no direction: the drawing runs along the section.
        p4x = p3x + (p2x - p1x);
        p4y = p3y + (p2y - p1y);
        axisLength = GEOdistance(p3x, p3y, p4x, p4y);
    }
    DBnewDisplayVector(ctx, p3x, p3y, p4x, p4y, 5, 3, 0, 0);

    // Searched afresh because squaring may have moved the first point, and with it the crossings
    // and their distances.
    std::vector<Crossing> list = findCrossings(ctx, prm, p1x, p1y, p2x, p2y);
    if (list.empty() || !(axisLength > 0.0)) {
        note(ctx, 33);
        return 0;
    }
    Drawing d{p3x, p3y, (p4x - p3x) / axisLength, (p4y - p3y) / axisLength, 1.0, *prm.scale, false,
              SYShasSwitch(argc, argv, "VANTHRELL") != 0, nullptr};
    if (*prm.scale > 0.0) {
        // A plan scale of 1000 against a scale of 500 gives c = 2, doubling the lengths.
        d.c = planScaleOf(plan) / *prm.scale;
    } else if (*prm.scale < 0.0) {
        d.c = textScaleAt(ctx, p3x, p3y) / -*prm.scale;
        d.scale = -*prm.scale;
    } else {
        // A scale of 0 draws at the plan's own scale.
        d.scale = planScaleOf(plan);
    }
    // Catches a scale that could not be read, which gives 0, as well as an infinite or undefined
    // factor.
    if (!(d.c > 0.0) || !std::isfinite(d.c)) d.c = 1.0;

    std::vector<int16_t> keys;
    // Only the low end of each range becomes a key of the new object; entries past 200 are
    // dropped.
    for (const CrossKeyRange& r : *prm.keys)
        if (static_cast<int>(keys.size()) < kMaxKeys) keys.push_back(static_cast<int16_t>(r.low));
    Added added;
    added.object = DBaddObject(plan, keys.data(), static_cast<int>(keys.size()));
    if (!added.object) {
        note(ctx, 32, MSG_ERROR);
        return 1;
    }
    DBsetOpenObject(ctx, added.object);
    d.object = added.object;

    bool ok = true;
    if (*prm.qdky != 0) ok = ok && addLine(added.object, *prm.qdky, p1x, p1y, p2x, p2y, added);
    double toDrawing = GEOdistance(p2x, p2y, p3x, p3y);
    if (ok && *prm.wqdky != 0 && toDrawing > 0.0) {
        // l is the share of the way to the drawing: wqlen 5 with c = 2 over a distance of 40 gives
        // 0.25.
        double l = d.c * *prm.wqlen / toDrawing;
        ok = addLine(added.object, *prm.wqdky, p2x, p2y, p2x + (p3x - p2x) * l, p2y + (p3y - p2y) * l, added);
    }
    if (ok && *prm.wsdky != 0 && toDrawing > 0.0) {
        double l = d.c * *prm.wslen / toDrawing;
        ok = addLine(added.object, *prm.wsdky, p3x, p3y, p3x + (p2x - p3x) * l, p3y + (p2y - p3y) * l, added);
    }
    double n = static_cast<double>(list.size());
    // Three crossings with dist 10, predist 5, postdist 5 and c = 1 give an axis of 30, with ticks
    // at 5, 15 and 25.
    double axisEnd = d.c * ((n - 1) * *prm.dist + *prm.predist + *prm.postdist);
    double ex = p3x + axisEnd * d.ux, ey = p3y + axisEnd * d.uy;
    if (ok && *prm.sdky != 0) ok = addLine(added.object, *prm.sdky, p3x, p3y, ex, ey, added);

    // Angle against the horizon, brought into the range from 0 to below a full circle. An axis at
    // 180 degrees or more, such as 270, is flipped so that its texts do not stand upside down.
    double turn = GEOangle(p3x, p3y, ex, ey) - DBgetHorizont(ctx);
    while (turn < 0.0)
        turn += 2 * kPi;
    while (turn >= 2 * kPi)
        turn -= 2 * kPi;
    d.flipped = turn >= kPi;
    if (!prm.noSelObj) DBselectObjectsByObjectlist(ctx, SEL_IOR, &added.object, 1);

    if (!ok || !drawTicks(ctx, prm, list, d, added)) {
        added.removeAll();
        return 0;
    }
    if (IOyesNo2(ctx, "QUP", 39, 1, 0) != 1) added.removeAll();
    return 0;
}
