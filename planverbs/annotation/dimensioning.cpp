// Dimensioning: one linear dimension into the open object: the dimension line between the feet of two
// measured points on a chosen line, end symbols, an auxiliary line from each measured point across the
// dimension line, and the measured length as a text placed at once (GEN) or handed to the text buffer. The
// points of the last dimension are kept for the session, so that the next one can continue at its end
// (CHAIN) or measure again from its start (DIS).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "annotation/anno_common.h"
#include "annotation/dim_common.h"
#include "support/args.h"

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr const char* kSection = "Dimensioning";

// The last dimension of the session: its line A-B, its start S and end T on that line.
struct LastDimension {
    DimPoint a, b, s, t;
    bool begun = false;
};
LastDimension last;

double normalised(double angle) {
    return angle < 0 ? angle + 2 * kPi : angle;
}

DimPoint along(const DimPoint& p, double length, double angle) {
    return {p.x + length * std::cos(angle), p.y + length * std::sin(angle), 0.0};
}

// The unit vector from p towards q added `length` times to `from`; from itself when p and q coincide.
DimPoint towards(const DimPoint& from, const DimPoint& p, const DimPoint& q, double length) {
    double d = GEOdistance(p.x, p.y, q.x, q.y);
    if (!(d > 0)) return from;
    return {from.x + length * (q.x - p.x) / d, from.y + length * (q.y - p.y) / d, 0.0};
}

// Where the measured point meets the dimension line: its perpendicular foot, or with ORD_ANGLE the crossing
// along the reference direction. A reference direction parallel to the line has no crossing; the foot is
// taken then.
DimPoint footOnLine(const DimPoint& p, const DimPoint& a, const DimPoint& b, bool alongReference, double h) {
    DimPoint f;
    if (alongReference && h != 0.0) {
        double t1, t2;
        if (GEOintersectStraightStraight(a.x, a.y, b.x, b.y, p.x, p.y, p.x + 0.5 * std::cos(h),
                                         p.y + 0.5 * std::sin(h), &f.x, &f.y, &t1, &t2))
            return f;
    }
    double t;
    GEOperpendicularToLine(p.x, p.y, a.x, a.y, b.x, b.y, &f.x, &f.y, &t);
    return f;
}

bool symbolAt(DBObject* object, int number, const DimPoint& p, double angle) {
    return DBaddSymbol(object, number, p.x, p.y, 0.0, static_cast<float>(angle), 1.0f) != nullptr;
}
} // namespace

TERVALO_EXPORT CommandResult Dimensioning(int argc, char** argv, WorkFile* ctx) {
    double h = dim_referenceAngle(ctx);
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, kSection, 900, anno_helpStyle(ctx));
        return 0;
    }
    DBObject* object = DBgetOpenObject(ctx);
    if (!object) {
        SYSerrorMessage(ctx, 104);
        return 1;
    }
    if (!DBownerOfObject(object)) {
        SYSerrorMessage(ctx, 101);
        return 1;
    }
    std::vector<char*> words(argv, argv + argc);
    words.push_back(nullptr);
    int n = argc;
    char** w = words.data();
    bool in = SYShasSwitch(n, w, "IN"), out = SYShasSwitch(n, w, "OUT"), gen = SYShasSwitch(n, w, "GEN");
    DBSegment* metrics = DBsegmentFromID(ctx, 0xfffc);
    if (gen && !metrics) {
        SYSmessageShow(ctx, kSection, 18);
        return 1;
    }
    bool dis = SYShasSwitch(n, w, "DIS");
    int sym = 0;
    if (!args_takeInt(&n, w, "SYM/", &sym, 0)) {
        char line[302];
        IOnextAnswerKind(ctx, "number");
        dim_askLine(ctx, kSection, 1, line, sizeof line);
        sym = std::atoi(line);
    }
    int txm = 0;
    if (SYShasValueSwitchInt(n, w, "TXM", &txm) <= 0) txm = DBgetVariableLong(ctx, "TXM", 1, 8);
    int16_t dky = 0, tdky = 0, hdky = 0;
    args_takeShort(&n, w, "DKY/", &dky, static_cast<int16_t>(DBgetVariableLong(ctx, "DKY", 0, 8)));
    args_takeShort(&n, w, "TDKY/", &tdky, dky);
    args_takeShort(&n, w, "HDKY/", &hdky, dky);
    double len = 10.0;
    args_takeDouble(&n, w, "LEN/", &len, 10.0);
    double e = len * 0.1;
    int horizonSet = 0;
    double horizon = DBgetHorizont(ctx, &horizonSet);
    bool paral = SYShasSwitch(n, w, "PARAL"), hor = SYShasSwitch(n, w, "HOR"), vert = SYShasSwitch(n, w, "VERT");
    bool chain = SYShasSwitch(n, w, "CHAIN"), ordAngle = SYShasSwitch(n, w, "ORD_ANGLE");

    // Points A and B of the dimension line.
    DimPoint s0 = last.s, t0 = last.t;
    int statusB = 0;
    if (!chain) {
        if (dim_askPoint(ctx, kSection, 2, last.a) == kDimBreak) return 1;
    } else if (!last.begun) {
        SYSmessageEx(ctx, kSection, 15, MSG_ERROR);
        return 1;
    }
    if (chain) {
        paral = hor = vert = false;
        horizonSet = 0;
        h = 0.0;
        last.s = t0;
    } else if (!paral && !hor && !vert) {
        statusB = dim_askPoint(ctx, kSection, 3, last.b);
        if (statusB == kDimBreak) return 1;
    }
    last.begun = true;

    // The measured points C and D, each with an optional point that fixes its auxiliary line's length.
    DimPoint c, c2, d, d2;
    int statusC = kDimBreak, statusC2 = kDimBreak, statusD, statusD2 = kDimBreak;
    if (!chain && !dis) {
        statusC = dim_askPoint(ctx, kSection, 4, c);
        if (statusC == 1) statusC2 = dim_askPoint(ctx, kSection, 5, c2);
    }
    statusD = dim_askPoint(ctx, kSection, 6, d);
    if (chain) {
        // A chain continues only towards a new end beyond the last one.
        double span = GEOdistance(s0.x, s0.y, t0.x, t0.y);
        if (statusD == kDimBreak) {
            last.s = s0;
            return 1;
        }
        if (span >= 0.0005) {
            double u = ((d.x - s0.x) * (t0.x - s0.x) + (d.y - s0.y) * (t0.y - s0.y)) / span;
            if (u <= span) {
                SYSerrorMessage(ctx, 117);
                last.s = s0;
                return 1;
            }
        }
    }
    if (statusD == 1) statusD2 = dim_askPoint(ctx, kSection, 5, d2);

    // The line A-B and its direction.
    DimPoint& a = last.a;
    DimPoint& b = last.b;
    if (paral) {
        // Without C (DIS) the direction runs from the remembered start to D.
        const DimPoint& from = statusC == kDimBreak ? last.s : c;
        b = along(a, 100.0, GEOangle(from.x, from.y, d.x, d.y));
    }
    if (vert) b = {a.x, a.y + 100.0, 0.0};
    if (hor) b = {a.x + 100.0, a.y, 0.0};
    double theta, r;
    if (horizonSet && !paral && !chain) {
        double alpha = normalised(GEOangle(a.x, a.y, b.x, b.y));
        double delta = normalised(alpha - horizon) * 180.0 / kPi;
        theta = horizon;
        if (delta >= 45 && delta < 135)
            theta = horizon + kPi / 2;
        else if (delta >= 135 && delta < 225)
            theta = horizon + kPi;
        else if (delta >= 225 && delta < 315)
            theta = horizon + 3 * kPi / 2;
        b = along(a, GEOdistance(a.x, a.y, b.x, b.y), theta);
        r = horizon;
    } else {
        theta = r = normalised(GEOangle(a.x, a.y, b.x, b.y));
    }
    dim_marker(ctx, a.x, a.y);
    dim_marker(ctx, b.x, b.y);

    // Start and end on the line, outer ends of the auxiliary lines.
    DimPoint e1, e2;
    DimPoint keptS = last.s, keptT = last.t;
    if (!chain && !dis) {
        last.s = a;
        if (statusC != kDimBreak) {
            dim_marker(ctx, c.x, c.y);
            last.s = footOnLine(c, a, b, ordAngle, h);
            e1 = (statusC == 1 && statusC2 != kDimBreak)
                     ? towards(c, c, last.s, GEOdistance(c2.x, c2.y, c.x, c.y))
                     : towards(last.s, c, last.s, e);
        }
    }
    if (statusD == kDimBreak) {
        last.t = b;
    } else {
        dim_marker(ctx, d.x, d.y);
        last.t = footOnLine(d, a, b, ordAngle, h);
        e2 = (statusD == 1 && statusD2 != kDimBreak) ? towards(d, d, last.t, GEOdistance(d2.x, d2.y, d.x, d.y))
                                                     : towards(last.t, d, last.t, e);
    }
    const DimPoint s = last.s, t = last.t;
    if (!(GEOdistance(s.x, s.y, t.x, t.y) > 1e-9)) {
        // A dimension of no length measures nothing: nothing is drawn and the last dimension stays.
        SYSmessageShow(ctx, kSection, 30);
        last.s = keptS;
        last.t = keptT;
        return 1;
    }

    bool inner = in || (!out && statusB == 1);
    DBtransactionStartNamed(ctx, kSection);
    if (!anno_prepareObject(ctx, object)) {
        DBtransactionEnd(ctx);
        return 1;
    }
    DBString* lastString = nullptr;
    double sigma = GEOangle(s.x, s.y, t.x, t.y), tau = GEOangle(t.x, t.y, s.x, s.y);
    if (inner) {
        lastString = dim_addLine(object, dky, s, t);
        if (sym != 0) {
            if (!dis) symbolAt(object, sym, s, sigma);
            symbolAt(object, sym, t, tau);
        }
    } else if (sym != 0) {
        if (!dis) symbolAt(object, sym + 1, s, sigma);
        symbolAt(object, sym + 1, t, tau);
    }
    if (statusC != kDimBreak)
        if (DBString* l = dim_addLine(object, hdky, c, e1)) lastString = l;
    if (statusD != kDimBreak)
        if (DBString* l = dim_addLine(object, hdky, e2, d)) lastString = l;

    double v = dim_projectedDistance(s, t, theta);
    IOPipes* pipes = DBgetIOpipes(ctx);
    SYSmessageShow(ctx, kSection, 8);
    IOwprintf(pipes, " %f m\n", v);

    int decimals = 2;
    args_takeInt(&n, w, "TYP/", &decimals, 2);
    char* given = nullptr;
    args_takeDupText(&n, w, "TXT/", &given, "-1");
    std::string text = dim_formatValue(v, decimals, "");
    if (given && dim_beginsWith(given, "ASK")) {
        char line[302];
        dim_askLine(ctx, kSection, 20, line, sizeof line);
        if (line[0]) text = line;
    } else if (given && !dim_beginsWith(given, "-1")) {
        text = given;
    }
    std::free(given);

    if (!gen) {
        DBsetTextbufferContents(ctx, text.c_str());
    } else {
        char* sizeText = nullptr;
        args_takeDupText(&n, w, "TXI/", &sizeText, nullptr);
        double size;
        if (sizeText && (dim_beginsWith(sizeText, "ASK") || std::atof(sizeText) == 0.0)) {
            char line[101];
            IOnextAnswerKind(ctx, "number");
            dim_askLine(ctx, kSection, 21, line, sizeof line);
            size = std::atof(line);
        } else if (sizeText) {
            size = std::atof(sizeText);
        } else {
            size = DBgetVariableDouble(ctx, "TXI", 125.0, 8);
        }
        std::free(sizeText);
        double txh = DBgetVariableDouble(ctx, "TXH", 5.0, 8);
        args_takeDouble(&n, w, "TXH/", &txh, txh);
        double scale = DBgetTextScale(object);
        double o = txh * 0.00001 * scale;
        double angle = sigma, value = v;
        // Read in the reference direction: a dimension drawn against it is turned by half a turn.
        if (angle + kPi == r) {
            angle -= kPi;
            value = -value;
        } else if (angle - kPi == r) {
            angle += kPi;
            value = -value;
        }
        DimPoint p = along(along(s, value / 2, angle), o, angle + kPi / 2);
        int position = 3;
        bool txnGiven = SYShasValueSwitchInt(n, w, "TXN", &position) > 0;
        if (!txnGiven) position = 3;
        if (txnGiven && !metrics) {
            SYSmessageShow(ctx, kSection, 22);
            position = 3;
        } else {
            double l = DBcalculateTextLen(metrics, text.c_str(), 0) * size * 0.00001 * scale * 0.00390625;
            if (position == 2)
                p = along(p, l / 2, angle);
            else if (position == 1)
                p = along(p, -l / 2, angle);
            else
                position = 3;
        }
        DBaddText(object, tdky, p.x, p.y, 0.0, static_cast<float>(angle), 0.0f, 0, txm,
                  static_cast<int>(std::trunc(size)), 0.0, text.c_str(), nullptr, 0, position);
    }

    CommandResult result = 0;
    DBPlan* plan = DBgetOpenPlan(ctx);
    if (!plan) {
        SYSmessageEx(ctx, kSection, 25, MSG_REPORT);
        result = 1;
    } else {
        PlanSettings ps{};
        DBreturnPlanSettings(plan, &ps, 1);
        IOwprintf(pipes, "%lf\n", ps.scale);
    }
    if (result == 0 && SYShasSwitch(n, w, "TXT_ROT")) {
        DBText* newest = nullptr;
        for (DBText* x = DBfirstTextElementOfObject(object); x; x = DBnextTextElementOfObject(x))
            newest = x;
        if (!newest) {
            SYSmessageEx(ctx, kSection, 26, MSG_REPORT);
            result = 1;
        } else {
            DBsetOpen(ctx, newest);
            TextSettings ts{};
            DBreturnTextSettings(newest, &ts, 1);
            double alpha = ts.angle;
            if (alpha > kPi / 2 && alpha < 3 * kPi / 2) {
                DimPoint f;
                double tt;
                GEOperpendicularToLine(ts.x, ts.y, s.x, s.y, t.x, t.y, &f.x, &f.y, &tt);
                double dist = GEOdistance(ts.x, ts.y, f.x, f.y);
                alpha += kPi;
                ts.x += 2 * dist * std::cos(alpha + kPi / 2);
                ts.y += 2 * dist * std::sin(alpha + kPi / 2);
                ts.angle = static_cast<float>(alpha);
                DBmodifyTextSettings(newest, 0x60, &ts, 1);
                last.b = f;
            }
        }
    }
    if (result == 0 && SYShasSwitch(n, w, "Komma")) {
        for (DBText* x = DBfirstTextElementOfObject(object); x; x = DBnextTextElementOfObject(x)) {
            DBsetOpen(ctx, x);
            char* content = DBreturnTextString(x);
            if (!content) continue;
            if (std::strchr(content, '.')) {
                for (char* q = content; *q; ++q)
                    if (*q == '.') *q = ',';
                DBmodifyTextString(x, content);
            }
            Free(content);
        }
    }
    DBtransactionEnd(ctx);
    if (result != 0) return result;
    dim_previewString(ctx, t.x, t.y);
    DBsetOpenElement(ctx, lastString);
    return 0;
}
