// SlopeArea: embankment (Böschung) objects from upper-edge and lower-edge line work, recognised by their
// drawing keys. Each slope object is the area NewArea traces around a position beside an upper edge; its
// edges get the finished drawing keys, its sections are joined, and the strip between its edges is hatched
// by HatchWithLines in mode 3. Open upper-edge ends can first be joined to nearby lower-edge ends.
#include <cmath>
#include <cstdio>
#include <vector>

#include "annotation/anno_common.h"
#include "edit.h"
#include "support/raba/objrefdb.h"

namespace {
constexpr double kTwoPi = 6.283185307179586;
constexpr double kHalfPi = 1.5707963267948966;
// The size check stands before the push, so the 3999th area is still stored and the next
// successful one ends the selection run with status 2.
constexpr std::size_t kMaxSlopes = 3999;

// The switch values of one run. okd and oku are the two keys that mark an upper edge, ukd and uku
// those of a lower edge; slope_finishArea replaces them by sok and suk. sdky, sabs and sprp go
// into the hatch command. errKey and errDky take effect from 1 upwards, so their default 0 means
// that they were not given.
struct SlopeValues {
    int okd = 0, oku = 0, ukd = 0, uku = 0, key = 0, sok = 0, suk = 0, sdky = 0, sabs = 0, sprp = 0;
    int dky = 0, dka = 0, errKey = 0, errDky = 0, closeDky = 0;
    double closeTol = 0;
    // dkyGiven is kept apart from dky because a given DKY/0 and a missing DKY both leave 0 there,
    // yet slope_finishArea treats them differently.
    bool dkyGiven = false, close = false, sel = false, silent = false, noHatch = false;
};

void say(WorkFile* ctx, const char* text) {
    if (IOPipes* pipes = DBgetIOpipes(ctx)) IOwprintf(pipes, "%s", text);
}

// A string whose settings cannot be read yields -1, which matches no edge key as long as the
// switches hold no negative number; such a string is then neither an upper nor a lower edge.
int dkyOf(DBString* s) {
    StringSettings r{};
    return DBreturnStringSettings(s, &r, 1) == 0 ? r.dky : -1;
}

// Two keys are accepted for one kind of edge. The test relies on the original keys, so it has to
// run before slope_finishArea has rewritten them.
bool isUpper(const SlopeValues& v, DBString* s) {
    int k = dkyOf(s);
    return k == v.okd || k == v.oku;
}
bool isLower(const SlopeValues& v, DBString* s) {
    int k = dkyOf(s);
    return k == v.ukd || k == v.uku;
}

// A null point gives false, so callers may pass a neighbour that does not exist without testing it
// first.
bool xy(DBPoint* p, double& x, double& y) {
    return p && objref_pointXY(p, &x, &y);
}

// The key is narrowed to 16 bits, so a larger number wraps: 65537 is stored as 1.
void hatch_setStringDrawingKey(DBString* string, int dky) {
    StringSettings s{};
    s.dky = static_cast<uint16_t>(dky);
    DBmodifyStringSettings(string, 2, &s, 1);
}

// Draws one straight line as a string of its own. The first point gets link code 3, which places
// it without a line leading to it, and the second gets code 1, the straight line from the first.
void add_vektor(WorkFile* ctx, DBObject* object, int dky, double x1, double y1, double x2, double y2) {
    DBString* s = DBaddString(object, 0, dky, 0);
    if (!s) {
        say(ctx, "add_vektor: String kann nicht angelegt werden !\n");
        return;
    }
    double a[3] = {x1, y1, 0}, b[3] = {x2, y2, 0};
    DBaddPointExisting(s, a, 3, 0, 0, 0);
    DBaddPointExisting(s, b, 1, 0, 0, 0);
}

// An end is open when no point of another string lies within 0.001 of it. Points inside their
// string fail at once, and so does a point without owner or coordinates.
bool slope_isOpenEnd(WorkFile* ctx, DBPoint* p) {
    DBElement* s = DBownerOfPoint(p);
    double x, y;
    if (!s || !xy(p, x, y) || (p != DBfirstPointOfString(s) && p != DBlastPointOfString(s))) return false;
    DBPoint* hits[100];
    int count = 100;
    // The search radius of 0.01 merely gathers candidates and the measured distance below decides:
    // a foreign point 0.005 away is found but leaves the end open.
    DBidentifyObjectUsingKnots(ctx, x, y, 0.01, &count, hits, 1, nullptr);
    for (int i = 0; i < count && i < 100; ++i) {
        double hx, hy;
        if (DBownerOfPoint(hits[i]) != s && xy(hits[i], hx, hy) && GEOdistance(x, y, hx, hy) < 0.001) return false;
    }
    return true;
}

// The tolerance is the one slope_joinSections uses for touching ends. A string with a single point
// counts as closed, because its first and last point are the same.
bool slope_isClosed(DBString* s) {
    double ax, ay, bx, by;
    return xy(DBfirstPointOfString(s), ax, ay) && xy(DBlastPointOfString(s), bx, by) && GEOdistance(ax, ay, bx, by) < 0.001;
}

// The neighbour of an end on its string and the direction the edge leaves the end in.
bool leaving(DBPoint* p, double& angle) {
    DBElement* s = DBownerOfPoint(p);
    // From the last point the step goes backwards, so at both ends the angle points into the
    // string. On an arc the neighbour is the arc's middle point, and the angle is then that of the
    // chord to it, not of the tangent.
    DBPoint* n = p == DBfirstPointOfString(s) ? DBnextPointOfString(p) : DBpreviousPointOfString(p);
    double x, y, nx, ny;
    if (!xy(p, x, y) || !xy(n, nx, ny)) return false;
    angle = GEOangle(x, y, nx, ny);
    return true;
}

// Two ends fit together when their edges run off to the same side of the joining line, that is
// when their directions differ by less than a quarter turn. This keeps an upper edge from being
// tied to a lower edge that runs the opposite way.
bool slope_endsMatch(WorkFile* ctx, DBPoint* p, DBPoint* q) {
    double a1, a2;
    if (!leaving(p, a1) || !leaving(q, a2)) {
        say(ctx, "Fehler in matchangle\n");
        return false;
    }
    // The difference is brought into one turn before the test. Directions of 350 and 10 degrees
    // give -340, then 20, and match; 10 and 350 give 340, which is above 270 and matches as well.
    double d = a2 - a1;
    if (d < 0) d += kTwoPi;
    return d < kHalfPi || d > 3 * kHalfPi;
}

// Ties one open upper-edge end to the nearest lower-edge end that is itself open and runs in a
// matching direction. The new line goes into the upper edge's object with the key closeDky;
// without a partner nothing is changed.
bool slope_joinOpenEnd(WorkFile* ctx, const SlopeValues& v, DBPoint* p) {
    auto* s = static_cast<DBString*>(DBownerOfPoint(p));
    if (!isUpper(v, s)) {
        say(ctx, "Fehler in closeopenend\n");
        return false;
    }
    double x, y;
    if (!xy(p, x, y)) return false;
    DBPoint* hits[100];
    int count = 100;
    DBidentifyObjectUsingKnots(ctx, x, y, v.closeTol, &count, hits, 1, nullptr);
    DBPoint* best = nullptr;
    // Starting at the tolerance makes one comparison serve both as limit and as search for the
    // minimum; an end exactly closeTol away is not taken.
    double bestDistance = v.closeTol;
    for (int i = 0; i < count && i < 100; ++i) {
        DBPoint* q = hits[i];
        auto* t = static_cast<DBString*>(DBownerOfPoint(q));
        double qx, qy;
        if (!t || t == s || !xy(q, qx, qy)) continue;
        double d = GEOdistance(x, y, qx, qy);
        // The distance and key tests come first because the open-end test runs a further search in
        // the plan for each candidate that reaches it.
        if (d < bestDistance && isLower(v, t) && slope_isOpenEnd(ctx, q) && slope_endsMatch(ctx, p, q)) {
            best = q;
            bestDistance = d;
        }
    }
    if (!best) return false;
    double qx, qy;
    xy(best, qx, qy);
    auto* object = static_cast<DBObject*>(DBownerOfElement(s));
    if (!anno_prepareObject(ctx, object)) return false;
    add_vektor(ctx, object, v.closeDky, x, y, qx, qy);
    return true;
}

// The upper edges come from the selection list, even when the slope itself will be traced at a
// picked position. Whether an end is open is tested just before it is joined, not while gathering,
// since an earlier join may have put a line there.
void slope_joinOpenEnds(WorkFile* ctx, const SlopeValues& v) {
    int joined = 0;
    std::vector<DBPoint*> ends;
    for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o))
        for (DBString* s = DBfirstStringElementOfObject(o); s; s = DBnextStringElementOfObject(s))
            if (isUpper(v, s)) {
                ends.push_back(DBfirstPointOfString(s));
                ends.push_back(DBlastPointOfString(s));
            }
    // The ends are gathered first: a joining line belongs to the upper edge's object and must not be
    // taken as an edge of its own.
    for (DBPoint* p : ends)
        if (p && slope_isOpenEnd(ctx, p) && slope_joinOpenEnd(ctx, v, p)) ++joined;
    if (joined > 0) {
        char text[80];
        std::snprintf(text, sizeof text, "Offene Böschungskanten verbunden: %d\n", joined);
        say(ctx, text);
    }
}

// Judges an area by the keys its traced strings carry. An area bounded by upper edges alone, such
// as the flat ground above a slope, fails because no string has a lower key.
bool slope_checkEdges(const SlopeValues& v, DBObject* o, bool* upper, bool* lower) {
    *upper = *lower = false;
    for (DBString* s = DBfirstStringElementOfObject(o); s; s = DBnextStringElementOfObject(s)) {
        if (isUpper(v, s)) *upper = true;
        if (isLower(v, s)) *lower = true;
    }
    return *upper && *lower;
}

// Finds one position 0.1 to the right and one 0.1 to the left of the edge, beside its first piece
// that is longer than 0.001. A string without such a piece gives false, and the caller skips it.
bool slope_testPointsBesideEdge(DBString* s, double* rx, double* ry, double* lx, double* ly) {
    DBPoint* prev = DBfirstPointOfString(s);
    for (DBPoint* q = prev ? DBnextPointOfString(prev) : nullptr; q; prev = q, q = DBnextPointOfString(q)) {
        double ax, ay, bx, by;
        if (!xy(prev, ax, ay) || !xy(q, bx, by)) return false;
        int code = objref_pointLinkCode(q);
        double d = GEOdistance(ax, ay, bx, by);
        if (!((code == 1 || code == 2) && d > 0.001)) continue;
        double a = GEOangle(ax, ay, bx, by);
        // A straight piece is measured at its midpoint. For an arc, q is already the arc's middle
        // point and lies on the curve, so the full distance is used; half of it would end beside
        // the curve. For a line from (0,0) to (10,0), u is 5 and the positions are (5,-0.1) on the
        // right and (5,0.1) on the left.
        double u = code == 1 ? d / 2 : d;
        auto at = [&](double w, double* x, double* y) {
            *x = ax + u * std::cos(a) + w * std::sin(a);
            *y = ay + u * std::sin(a) - w * std::cos(a);
        };
        at(0.1, rx, ry);
        at(-0.1, lx, ly);
        return true;
    }
    return false;
}

// A position counts as covered when a closed string of an area in the table encloses it; open
// strings are passed over. The table grows while the selection is processed, so the answer depends
// on the edges handled before.
bool insideMadeSlope(const std::vector<DBObject*>& table, double x, double y) {
    for (DBObject* o : table)
        for (DBString* s = DBfirstStringElementOfObject(o); s; s = DBnextStringElementOfObject(s))
            if (slope_isClosed(s) &&
                (DBippIsInsideString(DBfirstPointOfString(s), DBlastPointOfString(s), nullptr, x, y) & 1))
                return true;
    return false;
}

// Sets or removes the key as add says; the choice between the two is made by the caller.
void toggleKey(DBObject* o, int key, bool add) {
    int16_t k = static_cast<int16_t>(key);
    if (add) DBaddObjectKeys(o, k);
    else DBdeleteObjectKeys(o, 1, &k);
}

class Progress {
public:
    // Totals of 100 or less print nothing, which also keeps the division in step away from a total
    // of zero.
    Progress(WorkFile* ctx, int total, bool on) : ctx_(ctx), total_(total), on_(on && total > 100) {}
    void step(int n) {
        if (!on_) return;
        // The share is rounded to whole percent. A new ten prints the number, a new even step a
        // dot. With 200 strings the first step gives 0.5 + 0.5 = 1 and prints 1%; going from 1 to
        // 2 percent prints a dot, because 2/2 is 1 and 1/2 is 0.
        int p = static_cast<int>(static_cast<double>(n) / total_ * 100 + 0.5);
        char text[16];
        if (p / 10 != last_ / 10) {
            std::snprintf(text, sizeof text, "%d%s", p, "%");
            say(ctx_, text);
            last_ = p;
        } else if (p / 2 != last_ / 2) {
            say(ctx_, ".");
            last_ = p;
        }
    }
    void end() {
        if (on_) say(ctx_, "\n");
    }

private:
    WorkFile* ctx_;
    int total_;
    bool on_;
    // A start far below zero makes the first step differ in its tens, so the output opens with a
    // percentage.
    int last_ = -1000;
};

// 0 on success, 1 when the step fails, 2 when the table is full.
int slope_createAreasFromSelection(WorkFile* ctx, const SlopeValues& v, std::vector<DBObject*>& table) {
    // All strings are counted, not just the upper edges, because the loop below advances the
    // progress for each string before it looks at the key. A selection without strings is a
    // failure.
    int total = 0;
    for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o))
        for (DBString* s = DBfirstStringElementOfObject(o); s; s = DBnextStringElementOfObject(s))
            ++total;
    if (total == 0) return 1;
    Progress progress(ctx, total, !v.silent);
    int n = 0;
    // Objects and strings are copied into vectors before the work starts, since the loop creates
    // and deletes objects and changes keys, and must not depend on lists that move under it.
    std::vector<DBObject*> objects;
    for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o))
        objects.push_back(o);
    for (DBObject* o : objects) {
        DBPlan* plan = DBplanOfObject(o);
        std::vector<DBString*> strings;
        for (DBString* s = DBfirstStringElementOfObject(o); s; s = DBnextStringElementOfObject(s))
            strings.push_back(s);
        for (DBString* s : strings) {
            progress.step(++n);
            if (!isUpper(v, s)) continue;
            // During this run the error key means the reverse of its final sense: it is cleared
            // here and set once a slope is found, and slope_toggleErrorKey inverts it at the end.
            // Each upper edge starts afresh, so in an object with several of them the last one
            // decides.
            if (v.errKey >= 1) toggleKey(o, v.errKey, false);
            double pos[2][2];
            if (!slope_testPointsBesideEdge(s, &pos[0][0], &pos[0][1], &pos[1][0], &pos[1][1])) continue;
            // One covered side is enough: the slope of this edge was already traced from another
            // edge, so the edge counts as done and no second area is made.
            if (insideMadeSlope(table, pos[0][0], pos[0][1]) || insideMadeSlope(table, pos[1][0], pos[1][1])) {
                if (v.errKey >= 1) toggleKey(o, v.errKey, true);
                continue;
            }
            // It is not known on which side the slope lies, so both are traced. The side without a
            // lower edge is thrown away by the check below.
            for (auto& p : pos) {
                int16_t key = static_cast<int16_t>(v.key);
                DBObject* area = plan ? DBaddObject(plan, &key, 1) : nullptr;
                if (!area) continue;
                // NewArea is called with /OPENOBJECT and writes into the open object, so the new
                // area has to be opened before the command runs.
                DBsetOpenObject(ctx, area);
                char cmd[300];
                std::snprintf(cmd, sizeof cmd, "NewArea /OPENOBJECT DKY/%d DKA/%d XPOS/%f YPOS/%f /COPYSTR /SILENT", v.dky,
                              v.dka, p[0], p[1]);
                bool up, low;
                // The edges are examined only after a trace that succeeded; either failure removes
                // the object, so no empty or half-bounded area stays in the plan.
                if (CR_number(SYSdispatchBefehl(ctx, cmd)) != 0 || !slope_checkEdges(v, area, &up, &low)) {
                    DBdeleteObject(area);
                    continue;
                }
                if (table.size() >= kMaxSlopes) {
                    progress.end();
                    return 2;
                }
                table.push_back(area);
                if (v.errKey >= 1) toggleKey(o, v.errKey, true);
            }
        }
    }
    progress.end();
    return 0;
}

// Traces a single slope at a position the user gives. Unlike the selection run it leaves out
// /SILENT and reports which edge is missing.
int slope_createAreaAtPosition(WorkFile* ctx, const SlopeValues& v, std::vector<DBObject*>& table) {
    SYSmessageShow(ctx, "NewArea", 3);
    int status = 0;
    double x = 0, y = 0;
    if (!SYSgetCoordinate(ctx, &status, nullptr, nullptr, 0x10400002u, &x, &y) || status == 5) {
        SYSmessageShow(ctx, "NewArea", 5);
        return 1;
    }
    int16_t key = static_cast<int16_t>(v.key);
    // The open plan is used without a test here because SlopeArea has already refused to run
    // without one.
    DBObject* area = DBaddObject(DBgetOpenPlan(ctx), &key, 1);
    if (!area) return 1;
    DBsetOpenObject(ctx, area);
    char cmd[300];
    if (v.errDky >= 1)
        std::snprintf(cmd, sizeof cmd, "NewArea /OPENOBJECT DKY/%d DKA/%d XPOS/%f YPOS/%f ERRDKY/%d /COPYSTR", v.dky,
                      v.dka, x, y, v.errDky);
    else
        std::snprintf(cmd, sizeof cmd, "NewArea /OPENOBJECT DKY/%d DKA/%d XPOS/%f YPOS/%f /COPYSTR", v.dky, v.dka, x,
                      y);
    bool ok = CR_number(SYSdispatchBefehl(ctx, cmd)) == 0;
    if (ok) {
        bool up, low;
        slope_checkEdges(v, area, &up, &low);
        // If both edges are missing, just the upper one is reported.
        if (!up) say(ctx, "Fehler: Böschungsfläche enthält keine Oberkante\n");
        else if (!low) say(ctx, "Fehler: Böschungsfläche enthält keine Unterkante\n");
        ok = up && low;
    }
    if (!ok) {
        DBdeleteObject(area);
        return 1;
    }
    table.push_back(area);
    return 0;
}

// An arc takes two successive points with link code 2, its middle and its end. The flag flips on
// each of them, so it is still set at another code or at the string's end when the run was odd.
// Codes 3, 2, 2, 1 pass; 3, 2, 1 and 3, 2 are reported.
bool slope_hasIsolatedArcPoint(DBString* s) {
    bool flag = false;
    for (DBPoint* p = DBfirstPointOfString(s); p; p = DBnextPointOfString(p)) {
        if (objref_pointLinkCode(p) == 2) flag = !flag;
        else if (flag) return true;
    }
    return flag;
}

// Joins the pieces of one edge: strings of the same drawing key where one ends at the other's start
// (NewArea writes the outline piece by piece). The core's section join would also join the upper edge, the
// connecting lines and the lower edge into one ring, which leaves no edges to hatch.
void slope_joinSections(DBObject* o) {
    // After each join the search starts over, because the deleted string may be the one a loop
    // stands on. Each join removes one string, so the passes come to an end.
    for (bool changed = true; changed;) {
        changed = false;
        for (DBString* a = DBfirstStringElementOfObject(o); a && !changed; a = DBnextStringElementOfObject(a))
            for (DBString* b = DBfirstStringElementOfObject(o); b && !changed; b = DBnextStringElementOfObject(b)) {
                double ax, ay, bx, by;
                // Just the end of a against the start of b is compared, so pieces running against
                // each other stay apart. A closed string is not extended.
                if (a == b || dkyOf(a) != dkyOf(b) || slope_isClosed(a) ||
                    !xy(DBlastPointOfString(a), ax, ay) || !xy(DBfirstPointOfString(b), bx, by) ||
                    GEOdistance(ax, ay, bx, by) >= 0.001)
                    continue;
                // The points are appended before b is deleted, as b is their source.
                SYSappendStringElement(a, b);
                DBdeleteElement(b);
                changed = true;
            }
    }
}

// Turns a traced area into a finished slope in a fixed order: new keys, joined sections, hatching.
// The keys come first because pieces with OKD and OKU must share the key SOK before
// slope_joinSections can see them as one edge.
void slope_finishArea(WorkFile* ctx, const SlopeValues& v, DBObject* o) {
    bool warned = false;
    std::vector<DBString*> strings;
    for (DBString* s = DBfirstStringElementOfObject(o); s; s = DBnextStringElementOfObject(s))
        strings.push_back(s);
    for (DBString* s : strings) {
        if (isUpper(v, s)) {
            hatch_setStringDrawingKey(s, v.sok);
            if (slope_hasIsolatedArcPoint(s)) {
                say(ctx, "Achtung: Isolierte R-Verbindung in Oberkante !\n");
                warned = true;
            }
        } else if (isLower(v, s)) {
            hatch_setStringDrawingKey(s, v.suk);
            if (slope_hasIsolatedArcPoint(s)) {
                say(ctx, "Achtung: Isolierte R-Verbindung in Unterkante !\n");
                warned = true;
            }
        } else if (!v.dkyGiven && dkyOf(s) == 0) {
            DBdeleteElement(s);
        }
    }
    // An isolated arc point stops the work here: the area keeps its new keys but is neither joined
    // nor hatched.
    if (warned) return;
    slope_joinSections(o);
    if (v.noHatch) return;
    DBString *upper = nullptr, *lower = nullptr;
    // Should an edge still consist of several strings, the last one with the key is taken.
    for (DBString* s = DBfirstStringElementOfObject(o); s; s = DBnextStringElementOfObject(s)) {
        int k = dkyOf(s);
        if (k == v.sok) upper = s;
        if (k == v.suk) lower = s;
    }
    if (!upper || !lower) return;
    DBsetOpenObject(ctx, o);
    char up[40] = "", low[40] = "";
    SYSformatObjectRef(DBfirstPointOfString(upper), up);
    SYSformatObjectRef(DBfirstPointOfString(lower), low);
    char cmd[300];
    // The two reference lines hand over the edges in this order, the upper one first.
    std::snprintf(cmd, sizeof cmd, "HatchWithLines dky/%d mod/3 abs/%d prp/%d ang/90\n#%s\n#%s\n", v.sdky, v.sabs, v.sprp,
                  up, low);
    SYSdispatchBefehlsSequenzEx(ctx, cmd, 0);
}

// Turns the marks of the selection run round: objects whose upper edge got a slope lose the error
// key, those left without one receive it. It must run once, after the tracing; a second call would
// undo the first. Objects without an upper edge are left alone.
void slope_toggleErrorKey(WorkFile* ctx, const SlopeValues& v) {
    for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o)) {
        bool upper = false;
        for (DBString* s = DBfirstStringElementOfObject(o); s && !upper; s = DBnextStringElementOfObject(s))
            upper = isUpper(v, s);
        if (!upper) continue;
        int16_t keys[100];
        int count = 100;
        // Keys that cannot be read count as no keys, so the object receives the error key.
        if (DBreturnObjectKeys(o, &count, keys) != 0) count = 0;
        bool has = false;
        for (int i = 0; i < count && i < 100; ++i)
            has = has || keys[i] == static_cast<int16_t>(v.errKey);
        toggleKey(o, v.errKey, !has);
    }
}
} // namespace

// Reads the switches, joins open ends if asked, builds the table of areas and then finishes each
// of them. No area is finished unless the whole building step returned 0.
TERVALO_EXPORT CommandResult SlopeArea(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageShow(ctx, "SlopeArea", 1);
        return 0;
    }
    if (!DBgetOpenPlan(ctx)) {
        SYSmessageEx(ctx, "ZAE", 1, 1, nullptr);
        return 1;
    }
    SlopeValues v;
    // Every switch is read, also after a missing one: `&` of numbers, not `&&`.
    auto need = [&](const char* name, int* value) {
        return SYShasValueSwitchInt(argc, argv, name, value) > 0 ? 1 : 0;
    };
    bool ok = (need("OKD", &v.okd) & need("OKU", &v.oku) & need("UKD", &v.ukd) & need("UKU", &v.uku) &
               need("KEY", &v.key) & need("SOK", &v.sok) & need("SUK", &v.suk) & need("SDKY", &v.sdky) &
               need("SABS", &v.sabs) & need("SPRP", &v.sprp)) != 0;
    v.dkyGiven = need("DKY", &v.dky);
    need("DKA", &v.dka);
    need("ERRKEY", &v.errKey);
    need("ERRDKY", &v.errDky);
    bool closeDky = need("CLOSEDKY", &v.closeDky);
    bool closeTol = SYShasValueSwitchDouble(argc, argv, "CLOSETOL", &v.closeTol) > 0;
    // CLOSEDKY and CLOSETOL belong together: one without the other is a parameter error, both
    // missing turns the joining off.
    if (!ok || closeDky != closeTol) {
        say(ctx, "Parameterfehler\n");
        return 1;
    }
    v.close = closeDky;
    v.sel = SYShasSwitch(argc, argv, "SEL") != 0;
    v.silent = SYShasSwitch(argc, argv, "SILENT") != 0;
    v.noHatch = SYShasSwitch(argc, argv, "NOSCHRAFF") != 0;
    // The joining lines must exist before the tracing, since NewArea needs them to find a closed
    // outline.
    if (v.close) slope_joinOpenEnds(ctx, v);
    std::vector<DBObject*> table;
    int built = v.sel ? slope_createAreasFromSelection(ctx, v, table) : slope_createAreaAtPosition(ctx, v, table);
    if (built != 0) return 1;
    for (DBObject* o : table)
        slope_finishArea(ctx, v, o);
    // The marks exist only after a selection run, so the other way of working has nothing to
    // invert and redraws instead.
    if (v.sel && v.errKey >= 1) slope_toggleErrorKey(ctx, v);
    else if (!v.sel) DBdoRedraw(ctx);
    char text[80];
    std::snprintf(text, sizeof text, "Böschungen erzeugt: %d\n", static_cast<int>(table.size()));
    say(ctx, text);
    return 0;
}
