// Pipe drawing: RohrZeichnen draws a pipe as one outline along existing line work between two picked
// positions: a centre line and two walls at the half width on either side (one side widened up to a third
// picked position), closed at both ends. The geometry is the construction commands' (InsertPoint for the
// ends, GeneralParallels for centre line and walls); this command drives them and joins their strings.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "annotation/anno_common.h"
#include "edit.h"
#include "projection.h"

namespace {
const char* const kSection = "ROHRZEICHNEN";

struct End {
    double x = 0, y = 0;
    DBString* string = nullptr;
    bool onPoint = false;
    DBPoint* inserted = nullptr;
};

void notice(WorkFile* ctx, int n) {
    SYSmessageShow(ctx, kSection, n);
}

// One typed line after the prompt; false when nothing was typed.
bool askLine(WorkFile* ctx, int prompt, char* buffer, int size) {
    notice(ctx, prompt);
    buffer[0] = '\0';
    if (IOgetText(ctx, buffer, size) < 0) return false;
    const char* p = buffer;
    while (*p == ' ' || *p == '\t')
        ++p;
    return *p != '\0';
}

// The nearest piece of line work to (x, y): its start point and the foot of the position on it.
bool identify(WorkFile* ctx, double x, double y, DBPoint** point, double* fx, double* fy) {
    int count = 1;
    uint32_t flags = 0;
    *point = nullptr;
    int hidden = static_cast<int>(DBgetVariableLong(ctx, "pIsHiddenL", 0, 8));
    DBidentifyObjectUsingPath(ctx, x, y, 0.0, &count, 1, point, &flags, fx, fy, hidden);
    return count == 1 && *point;
}

// A picked end of the pipe: 1 when taken, 0 when the input gave no position, -1 when nothing is there.
int pickEnd(WorkFile* ctx, int prompt, End& end) {
    notice(ctx, prompt);
    int status = 0;
    double x = 0, y = 0;
    if (!(SYSgetCoordinate(ctx, &status, &x, &y, 0) & 1) || status < 1 || status > 4) return 0;
    DBPoint* point = nullptr;
    double fx = x, fy = y, px, py;
    if (!identify(ctx, x, y, &point, &fx, &fy)) return -1;
    end.x = fx;
    end.y = fy;
    if (anno_pointXY(point, px, py) && GEOdistance(px, py, fx, fy) < 0.05) {
        end.x = px;
        end.y = py;
        end.onPoint = true;
    } else if (DBPoint* next = DBnextPointOfString(point);
               next && anno_pointXY(next, px, py) && GEOdistance(px, py, fx, fy) < 0.05) {
        // The piece's far end: a point cannot be inserted where one stands already.
        end.x = px;
        end.y = py;
        end.onPoint = true;
    }
    end.string = DBcast<DBString>(DBownerOfPoint(point));
    return end.string ? 1 : -1;
}

std::string nkeysWords(const char* nkeys) {
    return nkeys && *nkeys ? std::string("NKEYS/") + nkeys : std::string();
}

bool insertEnd(WorkFile* ctx, End& end, const std::string& nkeys) {
    if (end.onPoint) return true;
    DBsetOpenElement(ctx, end.string);
    DBsetOpenPoint(ctx, nullptr);
    char line[512];
    std::snprintf(line, sizeof line, "InsertPoint %s\n#P %.12g %.12g\n\n", nkeys.c_str(), end.x, end.y);
    SYSdispatchBefehlsSequenzEx(ctx, line, 0);
    end.inserted = DBgetOpenPoint(ctx);
    return end.inserted != nullptr;
}

DBString* lastString(DBObject* object) {
    DBString* last = nullptr;
    for (DBString* s = DBfirstStringElementOfObject(object); s; s = DBnextStringElementOfObject(s))
        last = s;
    return last;
}

// One parallel at the offset `basis` (0: the path itself, which the parallels make only when told "BASE").
void parallel(WorkFile* ctx, DBObject* object, int depth, double basis, const End& a, const End& b,
              const std::string& nkeys) {
    DBsetOpen(ctx, object);
    char line[640];
    std::snprintf(line, sizeof line,
                  "GeneralParallels TIEFE/%d COUNT/1 ABSTAND/0 BASIS/%.12g /METER /MULTIELEMENT /ORTHO%s %s\n"
                  "#P %.12g %.12g\n#P %.12g %.12g\n",
                  depth, basis, basis == 0 ? " /BASE" : "", nkeys.c_str(), a.x, a.y, b.x, b.y);
    SYSdispatchBefehlsSequenzEx(ctx, line, 0);
}

// The signed distance of (tx, ty) from the nearest piece of the line beside which it lies, positive to the
// right; 0 on a point of the line or beside none of its pieces.
double offsetFromLine(DBString* line, double tx, double ty) {
    double best = 0, bestAbs = -1;
    double ax = 0, ay = 0;
    bool havePrevious = false;
    for (DBPoint* p = DBfirstPointOfString(line); p; p = DBnextPointOfString(p)) {
        double bx, by;
        if (!anno_pointXY(p, bx, by)) continue;
        if (GEOdistance(bx, by, tx, ty) <= 0.01) return 0;
        if (havePrevious) {
            double l = GEOdistance(ax, ay, bx, by);
            if (l > 0.01) {
                double a = GEOangle(ax, ay, bx, by);
                double u = (tx - ax) * std::cos(a) + (ty - ay) * std::sin(a);
                double v = (tx - ax) * std::sin(a) - (ty - ay) * std::cos(a);
                if (u >= 0 && u <= l && (bestAbs < 0 || std::fabs(v) < bestAbs)) {
                    bestAbs = std::fabs(v);
                    best = v;
                }
            }
        }
        ax = bx, ay = by, havePrevious = true;
    }
    return best;
}

bool endLine(DBObject* object, int dky, DBPoint* a, DBPoint* b) {
    double ax, ay, bx, by;
    if (!anno_pointXY(a, ax, ay) || !anno_pointXY(b, bx, by)) return false;
    DBString* s = DBaddString(object, 0, dky, 0);
    double p[3] = {ax, ay, 0}, q[3] = {bx, by, 0};
    return s && DBaddPointExisting(s, p, 3, 0, 0, 0) && DBaddPointExisting(s, q, 1, 0, 0, 0);
}

// What a run has made so far, taken away again when it fails.
struct Made {
    WorkFile* ctx;
    DBObject* object = nullptr;
    bool createdObject = false;
    DBString* lastBefore = nullptr; // the object's last string before the run
    End* ends[2] = {nullptr, nullptr};

    int fail(int message) {
        if (object && !createdObject) {
            DBString* s = lastBefore ? DBnextStringElementOfObject(lastBefore) : DBfirstStringElementOfObject(object);
            while (s) {
                DBString* next = DBnextStringElementOfObject(s);
                DBdeleteElement(s);
                s = next;
            }
        }
        for (End* e : ends)
            if (e && e->inserted) {
                DBdeletePoint(e->inserted, 1);
                e->inserted = nullptr;
            }
        if (createdObject) DBdeleteObject(object);
        DBtransactionEnd(ctx);
        if (message) SYSmessageEx(ctx, kSection, message, MSG_ERROR);
        return 1;
    }
};
} // namespace

TERVALO_EXPORT CommandResult RohrZeichnen(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, kSection, 1, anno_helpStyle(ctx));
        return 0;
    }
    DBPlan* plan = DBgetOpenPlan(ctx);
    if (!plan) {
        SYSmessageEx(ctx, kSection, 5, MSG_ERROR);
        return 1;
    }
    std::string nkeys = nkeysWords(SYShasValueSwitchText(argc, argv, "NKEYS"));
    int16_t keys[50] = {0};
    if (SYShasValueSwitchShortfield(argc, argv, "KEY", keys, 50) <= 0) {
        char answer[11];
        if (!askLine(ctx, 3, answer, sizeof answer) || SYStextToShortfield(answer, keys, 50) <= 0) return 1;
    }
    std::vector<int16_t> keyList;
    for (int i = 1; i + 1 <= keys[0]; i += 2)
        keyList.push_back(keys[i]);
    int depth = 30, dky = 0;
    if (SYShasValueSwitchInt(argc, argv, "TIEFE", &depth) < 0 || SYShasValueSwitchInt(argc, argv, "DKY", &dky) < 0) {
        SYSerrorMessage(ctx, 108);
        return 1;
    }
    if (SYShasValueSwitchInt(argc, argv, "DKY", &dky) == 0) {
        char answer[11];
        if (!askLine(ctx, 10, answer, sizeof answer)) return 1;
        dky = std::atoi(answer);
    }
    DBtransactionStartNamed(ctx, "RohrZeichnen");
    Made made{ctx};
    DBObject* object = nullptr;
    if (!keyList.empty() && keyList[0] != 0) {
        object = DBaddObject(plan, keyList.data(), static_cast<int>(keyList.size()));
        if (!object) return made.fail(2);
        made.object = object;
        made.createdObject = true;
        DBsetOpenObject(ctx, object);
    } else {
        object = DBgetOpenObject(ctx);
        if (!object) return made.fail(2);
        if (!anno_prepareObject(ctx, object)) return made.fail(0);
        made.object = object;
        made.lastBefore = lastString(object);
    }
    End start, end;
    made.ends[0] = &start;
    made.ends[1] = &end;
    for (auto [prompt, e] : {std::pair<int, End*>{6, &start}, std::pair<int, End*>{8, &end}}) {
        int got = pickEnd(ctx, prompt, *e);
        if (got <= 0) {
            if (got < 0) notice(ctx, 7);
            return made.fail(0);
        }
    }
    notice(ctx, 9);
    double tx = 0, ty = 0;
    int kind = DBgetCoordinates(ctx, &tx, &ty, 0);
    if (kind < 1 || kind > 4) return made.fail(0);
    DBPoint* tp = nullptr;
    double fx = tx, fy = ty;
    if (!identify(ctx, tx, ty, &tp, &fx, &fy)) {
        notice(ctx, 7);
        return made.fail(0);
    }
    tx = fx, ty = fy;
    double half = 0;
    const char* given = SYShasValueSwitchText(argc, argv, "Abstand");
    char answer[11];
    if (given) {
        half = std::atof(given);
    } else {
        if (!askLine(ctx, 11, answer, sizeof answer)) return made.fail(0);
        half = std::atof(answer);
    }
    // A negative half width is a length on paper in 1/100 mm at the scale under the third position.
    if (half < 0) half = half * DBgetScaleUnderPosition(ctx, tx, ty) * -0.00001;
    if (!std::isfinite(half)) {
        SYSerrorMessage(ctx, 108);
        return made.fail(0);
    }
    DBObject* routeStart = DBownerOfElement(start.string);
    DBObject* routeEnd = DBownerOfElement(end.string);
    if ((routeStart && !anno_prepareObject(ctx, routeStart)) || (routeEnd && !anno_prepareObject(ctx, routeEnd)))
        return made.fail(0);
    bool ok = insertEnd(ctx, start, nkeys);
    ok = insertEnd(ctx, end, nkeys) && ok;
    if (!ok) return made.fail(2);
    DBString* before = lastString(object);
    parallel(ctx, object, depth, 0, start, end, nkeys);
    DBString* centre = lastString(object);
    if (!centre || centre == before) return made.fail(2);
    double d = offsetFromLine(centre, tx, ty);
    parallel(ctx, object, depth, half + (d > 0.1 ? d : 0), start, end, nkeys);
    parallel(ctx, object, depth, -half + (d < -0.1 ? d : 0), start, end, nkeys);
    DBString* first = DBnextStringElementOfObject(centre);
    DBString* second = first ? DBnextStringElementOfObject(first) : nullptr;
    if (!first || !second) return made.fail(2);
    for (DBString* wall : {first, second}) {
        StringSettings ss{};
        DBreturnStringSettings(wall, &ss, 1);
        ss.dky = static_cast<int16_t>(dky);
        ss.dka = 0;
        DBmodifyStringSettings(wall, 2, &ss, 1);
        DBmodifyStringSettings(wall, 4, &ss, 1);
    }
    DBdeleteElement(centre);
    centre = nullptr;
    if (!endLine(object, dky, DBfirstPointOfString(first), DBfirstPointOfString(second)) ||
        !endLine(object, dky, DBlastPointOfString(first), DBlastPointOfString(second)))
        return made.fail(2);
    if (start.inserted) DBdeletePoint(start.inserted, 1);
    if (end.inserted) DBdeletePoint(end.inserted, 1);
    SYSconcatSections(ctx, object);
    DBaddSelectAllSegments(ctx);
    DBtransactionEnd(ctx);
    DBsetOpenObject(ctx, object);
    return 0;
}
