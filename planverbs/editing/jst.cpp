// ConnectStrings: connects the ends of two line strings, round after round until the user breaks off. The
// user picks an end of a first and of a second string and chooses by button: 1 a straight connecting string,
// 2 a connecting string that continues both end segments and joins them with a tangent arc (a half circle
// for parallel ends facing the same way), 3 both strings extended or shortened until their ends meet, 4 pick
// again, 5 end.
//
// End segments are straight or arcs (middle and end point with link code 2); an end's arc is the circle
// through the end point P, its inner neighbour N and the point B after that, its radius signed by the sense
// P -> N -> B (negative clockwise). The whole command is one undo step.
#include <cmath>
#include <cstring>
#include <vector>

#include "editing/edit_common.h"
#include "support/args.h"
#include "support/raba/raba.h"
#include "support/raba/rabadb.h"

namespace {
constexpr const char* kSection = "ConnectStrings";

struct XY {
    double x = 0, y = 0;
};

enum EndKind { END_UNKNOWN = 0, END_ARC = 1, END_OTHER = 2, END_STRAIGHT = 3 };

struct End {
    DBPoint* p = nullptr;
    DBString* s = nullptr;
    PointSettings ps{};
    bool first = false;
    int kind = END_UNKNOWN;
    DBPoint* n = nullptr;
    DBPoint* b = nullptr;
    XY P, N, B;
    bool circle = false;
    double cx = 0, cy = 0, r = 0; // r signed: negative clockwise
    XY tangent;                    // unit vector leaving the string at P
};

XY xyOf(DBPoint* p) {
    XY q;
    edit_pointXY(p, q.x, q.y);
    return q;
}

DBPoint* jst_innerNeighbour(const End& e) {
    return e.first ? DBnextPointOfString(e.p) : DBpreviousPointOfString(e.p);
}

void jst_arcPointsFromEnd(End& e) {
    e.n = jst_innerNeighbour(e);
    e.b = e.n ? (e.first ? DBnextPointOfString(e.n) : DBpreviousPointOfString(e.n)) : nullptr;
}

int kindOfCode(int code) {
    switch (code) {
    case 1:
        return END_STRAIGHT;
    case 2:
        return END_ARC;
    case 4:
        return END_OTHER;
    default:
        return END_UNKNOWN;
    }
}

int jst_endSegmentKind(const End& e) {
    int code = e.ps.linkCode;
    if (code == 1 || code == 2 || code == 4) return kindOfCode(code);
    if (code != 3 || !e.n) return END_UNKNOWN;
    int inner = edit_linkCode(e.n);
    return inner == 3 ? END_STRAIGHT : kindOfCode(inner);
}

int jst_endPairKind(int k1, int k2) {
    auto pair = [&](int a, int b) { return (k1 == a && k2 == b) || (k1 == b && k2 == a); };
    if (pair(END_STRAIGHT, END_STRAIGHT)) return 3;
    if (pair(END_STRAIGHT, END_ARC)) return 1;
    if (pair(END_ARC, END_ARC)) return 5;
    if (pair(END_STRAIGHT, END_OTHER)) return 2;
    if (pair(END_ARC, END_OTHER)) return 4;
    if (pair(END_OTHER, END_OTHER)) return 6;
    return 0;
}

// Reads the end: its neighbours, its kind and, for an arc, its circle and end tangent.
bool loadEnd(End& e) {
    if (DBreturnPointSettings(e.p, &e.ps, 1) != 0) return false;
    e.first = e.p == DBfirstPointOfString(e.s);
    jst_arcPointsFromEnd(e);
    e.kind = jst_endSegmentKind(e);
    e.P = {e.ps.x, e.ps.y};
    if (e.n) e.N = xyOf(e.n);
    if (e.b) e.B = xyOf(e.b);
    if (e.kind == END_ARC && e.n && e.b &&
        raba_arcFrom3Points(e.P.x, e.P.y, e.N.x, e.N.y, e.B.x, e.B.y, &e.cx, &e.cy, &e.r)) {
        e.r *= raba_arcDirection(e.P.x, e.P.y, e.N.x, e.N.y, e.B.x, e.B.y, e.cx, e.cy);
        e.circle = e.r != 0 && raba_arcTangent(e.cx, e.cy, e.r, e.P.x, e.P.y, e.B.x, e.B.y, 1, &e.tangent.x,
                                               &e.tangent.y);
    }
    return true;
}

bool onEndArc(const End& e, const XY& q) {
    return e.circle && raba_pointOnArc(q.x, q.y, e.cx, e.cy, e.r, e.P.x, e.P.y, e.B.x, e.B.y);
}

// The picked point of a string, status 3 on success, 5 break off.
int jst_pickStringPoint(WorkFile* ctx, int prompt, DBPoint** point, DBString** string) {
    int status = 0;
    *point = nullptr;
    *string = nullptr;
    DBPoint* p = nullptr;
    int found = SYSidentifyCoordinate(ctx, nullptr, nullptr, &p, 0x84093A1u, 1, 1, 1, edit_text(kSection, prompt), 6,
                                      &status);
    if (status == 5) return 5;
    if (status != 3) return status;
    if (found && p && DBreturnPointerTyp(p) == PT_POINT) {
        DBElement* owner = DBownerOfPoint(p);
        if (owner && DBreturnPointerTyp(owner) == PT_STRING) {
            *point = p;
            *string = static_cast<DBString*>(static_cast<DBItem*>(owner));
        }
    }
    return 3;
}

// An end point of a string; false on break off.
bool jst_pickStringEnd(WorkFile* ctx, int prompt, End& e) {
    for (;;) {
        DBPoint* p = nullptr;
        DBString* s = nullptr;
        int status = jst_pickStringPoint(ctx, prompt, &p, &s);
        if (status == 5) return false;
        if (status != 3) continue;
        if (!s) {
            edit_print(ctx, kSection, 7);
            continue;
        }
        if (p != DBfirstPointOfString(s) && p != DBlastPointOfString(s)) {
            edit_print(ctx, kSection, 9);
            continue;
        }
        e = End{};
        e.p = p;
        e.s = s;
        if (loadEnd(e)) return true;
    }
}

void describe(WorkFile* ctx, int number, const End& e) {
    StringSettings ss{};
    DBreturnStringSettings(e.s, &ss, 1);
    char* text = SYSmessageString(kSection, number, 1);
    if (!text) return;
    IOwprintf(DBgetIOpipes(ctx), text, ss.dimension == 1 ? 3 : 2, static_cast<int>(ss.dky),
              static_cast<int>(e.ps.pointSymbol), static_cast<int>(e.ps.pointClass));
    Free(text);
}

// A new string in the object of the first string, with its settings.
DBString* newConnection(const End& e) {
    StringSettings ss{};
    if (DBreturnStringSettings(e.s, &ss, 1) != 0) return nullptr;
    DBObject* o = DBownerOfElement(e.s);
    return o ? DBaddString(o, ss.dimension, ss.dky, ss.dka) : nullptr;
}

bool add(DBString* s, const XY& q, double z, int link, const End& like) {
    double xyz[3] = {q.x, q.y, z};
    return DBaddPointExisting(s, xyz, link, like.ps.pointSymbol, like.ps.pointClass, 0) != nullptr;
}

double zOf(const End& e) {
    return e.ps.dimension == 1 ? e.ps.z : 0.0;
}

double dist(const XY& a, const XY& b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

bool intersect(const XY& a, const XY& b, const XY& c, const XY& d, XY& at, double& t1, double& t2) {
    return GEOintersectStraightStraight(a.x, a.y, b.x, b.y, c.x, c.y, d.x, d.y, &at.x, &at.y, &t1, &t2) == 1;
}

XY ahead(const End& e) {
    return {e.P.x + e.tangent.x, e.P.y + e.tangent.y};
}

// Mode 1 meeting points: 1 a point ahead of both ends, 4 parallel straight ends facing the same way, else 0.
int jst_intersectStraightEnds(const End& a, const End& b, XY& at) {
    double t1 = 0, t2 = 0;
    if (intersect(a.N, a.P, b.N, b.P, at, t1, t2)) return t1 > 1 && t2 > 1 ? 1 : 0;
    double d1 = raba_distancePointLine(a.P.x, a.P.y, b.P.x, b.P.y, b.N.x, b.N.y);
    double d2 = raba_distancePointLine(b.P.x, b.P.y, a.P.x, a.P.y, a.N.x, a.N.y);
    if (d1 == 0 || d2 == 0) return 0;
    if (d1 == d2 && raba_sign(a.N.x - a.P.x) == raba_sign(b.N.x - b.P.x) &&
        raba_sign(a.N.y - a.P.y) == raba_sign(b.N.y - b.P.y))
        return 4;
    return 0;
}

int jst_intersectStraightArcEnds(const End& straight, const End& arc, XY& at) {
    if (!arc.circle) return 0;
    double t1 = 0, t2 = 0;
    if (!intersect(straight.N, straight.P, arc.P, ahead(arc), at, t1, t2)) return 0;
    if (!(t1 > 1 && t2 > 1) || onEndArc(arc, at)) return 0;
    return 1;
}

int jst_intersectArcEnds(const End& a, const End& b, XY& at) {
    if (!a.circle || !b.circle) return 0;
    double t1 = 0, t2 = 0;
    if (!intersect(a.P, ahead(a), b.P, ahead(b), at, t1, t2)) return 0;
    if (!(t1 > 1 && t2 > 1) || (onEndArc(a, at) && onEndArc(b, at))) return 0;
    return 1;
}

// From the nearer end along a tangent arc to the farther end's line and straight on to that end.
bool jst_addFilletConnection(DBString* s, const End& e1, const End& e2, const XY& i) {
    double d1 = dist(e1.P, i), d2 = dist(e2.P, i);
    const End& E = d1 < d2 ? e1 : e2;
    const End& F = d1 < d2 ? e2 : e1;
    double dE = std::min(d1, d2), dF = std::max(d1, d2);
    if (!(dF > 0)) return false;
    XY a{i.x + (F.P.x - i.x) * dE / dF, i.y + (F.P.y - i.y) * dE / dF};
    XY c;
    double t1 = 0, t2 = 0;
    XY pa{a.x - (i.y - a.y), a.y + (i.x - a.x)}, pe{E.P.x - (i.y - E.P.y), E.P.y + (i.x - E.P.x)};
    if (!intersect(a, pa, E.P, pe, c, t1, t2)) return false;
    double r = dist(E.P, c), ic = dist(i, c);
    if (!(ic > 0) || !std::isfinite(r)) return false;
    XY m{c.x + (i.x - c.x) * r / ic, c.y + (i.y - c.y) * r / ic};
    if (!(add(s, E.P, 0, 3, E) && add(s, m, 0, 2, E) && add(s, a, 0, 2, E))) return false;
    // Ends equally far from the meeting point: the arc ends on F itself, and F is not doubled.
    return raba_pointsEqual(a.x, a.y, F.P.x, F.P.y) || add(s, F.P, 0, 1, E);
}

// Parallel straight ends facing the same way: the end with the shorter end segment is extended level with
// the other end, and a half circle bulging forward closes the turn.
bool jst_addTurnConnection(DBString* s, const End& e1, const End& e2) {
    bool firstExtended = dist(e1.P, e1.N) <= dist(e2.P, e2.N);
    const End& E = firstExtended ? e1 : e2;
    const End& O = firstExtended ? e2 : e1;
    XY g;
    raba_distancePointLine(O.P.x, O.P.y, E.N.x, E.N.y, E.P.x, E.P.y, &g.x, &g.y);
    double h = dist(O.P, g);
    XY dir{g.x - E.P.x, g.y - E.P.y};
    // Ends already level: no extension, and the half circle bulges the way the end faces.
    bool level = raba_pointsEqual(g.x, g.y, E.P.x, E.P.y);
    if (level) dir = {E.P.x - E.N.x, E.P.y - E.N.y};
    double len = std::hypot(dir.x, dir.y);
    if (!(len > 0) || !(h > 0)) return false;
    XY centre{(O.P.x + g.x) / 2, (O.P.y + g.y) / 2};
    XY mid{centre.x + h / 2 / len * dir.x, centre.y + h / 2 / len * dir.y};
    if (!add(s, E.P, zOf(E), 3, E)) return false;
    if (!level && !add(s, g, zOf(E), 1, E)) return false;
    return add(s, mid, 0, 2, E) && add(s, O.P, 0, 2, E);
}

bool jst_buildConnection(DBString* s, const End& e1, const End& e2) {
    XY at;
    switch (jst_endPairKind(e1.kind, e2.kind)) {
    case 3: {
        int r = jst_intersectStraightEnds(e1, e2, at);
        if (r == 1) return jst_addFilletConnection(s, e1, e2, at);
        if (r == 4) return jst_addTurnConnection(s, e1, e2);
        return false;
    }
    case 1: {
        bool straightFirst = e1.kind == END_STRAIGHT;
        const End& st = straightFirst ? e1 : e2;
        const End& arc = straightFirst ? e2 : e1;
        return jst_intersectStraightArcEnds(st, arc, at) == 1 && jst_addFilletConnection(s, e1, e2, at);
    }
    case 5:
        return jst_intersectArcEnds(e1, e2, at) == 1 && jst_addFilletConnection(s, e1, e2, at);
    default:
        return false;
    }
}

// Mode 0 meeting points: where the end lines or circles meet.
std::vector<XY> jst_findMeetingPoints(const End& e1, const End& e2) {
    std::vector<XY> out;
    XY p[2];
    double t1 = 0, t2 = 0;
    switch (jst_endPairKind(e1.kind, e2.kind)) {
    case 3:
        if (intersect(e1.N, e1.P, e2.N, e2.P, p[0], t1, t2)) out.push_back(p[0]);
        break;
    case 1: {
        const End& st = e1.kind == END_STRAIGHT ? e1 : e2;
        const End& arc = e1.kind == END_STRAIGHT ? e2 : e1;
        if (!arc.circle) break;
        int n = GEOintersectStraightCircle(st.N.x, st.N.y, st.P.x, st.P.y, arc.cx, arc.cy, arc.r, &p[0].x, &p[0].y,
                                           &p[1].x, &p[1].y, &t1, &t2);
        for (int k = 0; k < n && k < 2; ++k)
            out.push_back(p[k]);
        break;
    }
    case 5: {
        if (!e1.circle || !e2.circle) break;
        int n = GEOintersectCircleCircle(e1.cx, e1.cy, std::fabs(e1.r), e2.cx, e2.cy, std::fabs(e2.r), &p[0].x,
                                         &p[0].y, &p[1].x, &p[1].y);
        for (int k = 0; k < n && k < 2; ++k)
            out.push_back(p[k]);
        break;
    }
    default:
        break;
    }
    return out;
}

void moveTo(DBPoint* p, const XY& q) {
    PointSettings s{};
    if (DBreturnPointSettings(p, &s, 1) != 0) return;
    s.x = q.x, s.y = q.y;
    DBmodifyPointSettings(p, PM_COORDS, &s, 1);
}

// One end to X: a straight end point moves there; an arc end moves along its circle, its middle point put
// half-way when it no longer lies on the arc from X to B.
bool moveEndToPoint(const End& e, const XY& x) {
    if (e.kind == END_STRAIGHT) {
        moveTo(e.p, x);
        return true;
    }
    if (e.kind != END_ARC) return true;
    if (!e.circle) return false;
    // X on the end arc itself shortens the arc along the same circle.
    moveTo(e.p, x);
    if (!raba_pointOnArc(e.N.x, e.N.y, e.cx, e.cy, e.r, x.x, x.y, e.B.x, e.B.y)) {
        XY m;
        raba_arcMidpoint(e.cx, e.cy, e.r, x.x, x.y, e.B.x, e.B.y, &m.x, &m.y);
        moveTo(e.n, m);
    }
    return true;
}

int jst_extendToMeet(WorkFile* ctx, End& e1, End& e2) {
    std::vector<XY> candidates = jst_findMeetingPoints(e1, e2);
    DBObject* preview = DBnewDisplayObject(ctx);
    StringSettings ss{};
    DBreturnStringSettings(e1.s, &ss, 1);
    for (const XY& c : candidates) {
        if (DBString* s = preview ? DBaddString(preview, 0, ss.dky, ss.dka) : nullptr) {
            for (const XY& q : {e1.P, c, e2.P}) {
                double xyz[3] = {q.x, q.y, 0};
                DBaddPointExisting(s, xyz, &q == &e1.P ? 3 : 1, 0, 0, 0);
            }
        }
        DBnewDisplayMarker(ctx, c.x, c.y, 8);
    }
    bool same = e1.s == e2.s;
    // What the moves can change: the end points and the arc middle points, kept to put back on "no".
    struct Kept {
        DBPoint* p;
        PointSettings s;
    };
    std::vector<Kept> kept;
    for (DBPoint* p : {e1.p, e1.n, e2.p, e2.n}) {
        PointSettings s{};
        if (p && DBreturnPointSettings(p, &s, 1) == 0) kept.push_back({p, s});
    }
    bool chosen = !candidates.empty();
    XY x = chosen ? candidates[0] : XY{};
    if (candidates.size() == 2) {
        int status = 0;
        XY pick;
        double px = 0, py = 0;
        int r = SYSgetCoordinate(ctx, &status, &pick.x, &pick.y, 0x10000200u, edit_text(kSection, 6), &px, &py);
        if (!(r & 1) || status == 5) {
            chosen = false;
        } else {
            x = dist(pick, candidates[0]) < dist(pick, candidates[1]) ? candidates[0] : candidates[1];
        }
    }
    if (chosen) {
        bool moved = moveEndToPoint(e1, x);
        // Both picks on one string: its second end is read again after the first moved.
        if (same && moved) loadEnd(e2);
        moved = moved && moveEndToPoint(e2, x);
        DBrequestRedraw(ctx, 0);
        if (!moved || IOyesNo2(ctx, kSection, 5, 1, 0) != 1)
            for (auto it = kept.rbegin(); it != kept.rend(); ++it)
                DBmodifyPointSettings(it->p, PM_COORDS, &it->s, 1);
    }
    if (preview) DBdeleteObjectReal(preview);
    DBrequestRedraw(ctx, 0);
    return static_cast<int>(candidates.size());
}

void unhighlight(const End& a, const End& b) {
    DBhighlight(a.s, 0);
    DBhighlight(b.s, 0);
}
} // namespace

TERVALO_EXPORT CommandResult ConnectStrings(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        edit_print(ctx, kSection, 999);
        return 0;
    }
    std::vector<char*> args(argv, argv + argc);
    args.push_back(nullptr);
    int n = argc, askUndo = 0;
    args_takeFlag(&n, args.data(), "/undo", &askUndo);
    raba_takeToleranceFromPlan(ctx);
    DBtransactionStartNamed(ctx, "ConnectStrings");
    for (;;) {
        End e1, e2;
        if (!jst_pickStringEnd(ctx, 1, e1)) break;
        DBhighlight(e1.s, 2);
        if (!jst_pickStringEnd(ctx, 2, e2)) {
            DBhighlight(e1.s, 0);
            break;
        }
        DBhighlight(e2.s, 2);
        edit_print(ctx, kSection, 3);
        describe(ctx, 10, e1);
        describe(ctx, 11, e2);
        int status = 0;
        SYSgetCoordinate(ctx, &status, nullptr, nullptr, 0x151200u, edit_text(kSection, 8));
        if (status == 5) {
            unhighlight(e1, e2);
            DBrequestRedraw(ctx, 0);
            break;
        }
        if (status == 4) continue;
        if (status < 1 || status > 3) {
            unhighlight(e1, e2);
            DBrequestRedraw(ctx, 0);
            continue;
        }
        DBObject* o1 = DBownerOfElement(e1.s);
        DBObject* o2 = DBownerOfElement(e2.s);
        if (!edit_prepareObject(ctx, o1) || (status == 3 && o2 != o1 && !edit_prepareObject(ctx, o2))) {
            unhighlight(e1, e2);
            continue;
        }
        DBString* made = nullptr;
        if (status == 1) {
            made = newConnection(e1);
            if (made && !(add(made, e1.P, zOf(e1), 3, e1) && add(made, e2.P, zOf(e2), 1, e2))) {
                DBdeleteElement(made);
                made = nullptr;
            }
        } else if (status == 2) {
            made = newConnection(e1);
            if (made && !jst_buildConnection(made, e1, e2)) {
                DBdeleteElement(made);
                made = nullptr;
                edit_print(ctx, kSection, 4);
            }
        } else if (jst_extendToMeet(ctx, e1, e2) == 0) {
            edit_print(ctx, kSection, 4);
        }
        if (made && askUndo) {
            DBrequestRedraw(ctx, 0);
            if (IOyesNo2(ctx, kSection, 5, 1, 0) == 1) {
                DBsetOpenElement(ctx, made);
            } else {
                DBdeleteElement(made);
            }
        }
        DBrequestRedraw(ctx, 0);
        unhighlight(e1, e2);
    }
    DBtransactionEnd(ctx);
    return 0;
}
