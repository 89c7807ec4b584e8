// SeparatePlanObjects: rebuilds one picked object so that each of its pieces lies in the plan whose extent
// holds it. Strings are cut where they cross a plan border and each piece goes into a new object of that
// plan; texts and symbols go to the plan of their reference point; the attributes go into every new object;
// the source object is deleted once everything is re-created.
//
// Plans are searched in a fixed order: first those that already have a target object (newest first), then
// the others in reverse order of their enumeration. A plan gets its target object when a piece first needs
// it, and then moves to the front of the active list.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <list>
#include <vector>

#include "editing/edit_common.h"
#include "support/raba/raba.h"
#include "support/raba/rabadb.h"

namespace {
constexpr const char* kSection = "SOC";

// The extent is held in the coordinates of the points, with the database offset already taken off.
// `target` stays null as long as the plan is in the waiting list.
struct SocPlanBox {
    DBPlan* plan;
    double xmin, ymin, xmax, ymax;
    DBObject* target = nullptr;
};

// Both lists are std::list because `current` points into them, and moving a node by splice leaves
// its address valid. A null `current` means that no plan holds the place and `home` takes the
// piece; `failed` tells this apart from an object that could not be created.
struct SocRun {
    WorkFile* ctx;
    bool ask = false, cutJumps = false;
    std::list<SocPlanBox> waiting, active;
    DBObject* source = nullptr;
    DBObject* home = nullptr;
    std::vector<int16_t> keys;
    SocPlanBox* current = nullptr;
    bool failed = false;
};

// The border belongs to the box, so a point on a common border lies in both plans.
// soc_findPlanOfPoint relies on skipping the current plan to get across.
bool inBox(const SocPlanBox& b, double x, double y) {
    return b.xmin <= x && x <= b.xmax && b.ymin <= y && y <= b.ymax;
}

// `it` must point into the waiting list. For the source's own plan no question is asked, because
// `home` does not exist yet and could not stand in for a refused object.
bool soc_targetObjectForPlan(SocRun& run, std::list<SocPlanBox>::iterator it, bool ownPlan) {
    SocPlanBox& b = *it;
    bool create = true;
    if (run.ask && !ownPlan) {
        // The frame shows the plan in question while the user decides and is deleted after the
        // answer. Five points are needed, the last repeating the first to close it.
        DBString* frame = DBnewDisplayString(run.ctx, 2, 0);
        if (frame) {
            double c[5][2] = {{b.xmin, b.ymin}, {b.xmax, b.ymin}, {b.xmax, b.ymax}, {b.xmin, b.ymax}, {b.xmin, b.ymin}};
            for (int i = 0; i < 5; ++i) {
                double xyz[3] = {c[i][0], c[i][1], 0};
                DBaddPointExisting(frame, xyz, i ? 1 : 3, 0, 0, 0);
            }
            DBhighlight(frame, 2);
        }
        PlanSettings ps{};
        DBreturnPlanSettings(b.plan, &ps, 1);
        char question[400];
        std::snprintf(question, sizeof question, edit_text(kSection, 3), static_cast<const char*>(ps.name));
        create = IOyesNo3(run.ctx, question, 1, 0, "soc", __LINE__, 0) == 1;
        if (frame) {
            DBObject* holder = DBownerOfElement(frame);
            DBdeleteElement(frame);
            if (holder) DBdeleteObjectReal(holder);
        }
    }
    if (create) {
        b.target = DBaddObject(b.plan, run.keys.data(), static_cast<int>(run.keys.size()));
        if (!b.target) return false;
        DBselectObjectsByObjectlist(run.ctx, SEL_IOR, &b.target, 1);
    } else {
        if (!run.home) return false;
        // After a no, the pieces for this plan go into the home object. The plan still becomes
        // active, so the question comes once per plan and not for every piece.
        b.target = run.home;
    }
    // To the front, so the newest target is searched first. The caller reads the source plan's
    // object from there as well.
    run.active.splice(run.active.begin(), run.waiting, it);
    return true;
}

// The plan of a point: active plans first, then waiting ones (which get their target object); none when no
// plan holds it.
void soc_findPlanOfPoint(SocRun& run, double x, double y) {
    for (SocPlanBox& b : run.active)
        if (&b != run.current && inBox(b, x, y)) {
            run.current = &b;
            return;
        }
    for (auto it = run.waiting.begin(); it != run.waiting.end(); ++it)
        if (&*it != run.current && inBox(*it, x, y)) {
            // The address is kept because the node moves to the other list during the call.
            SocPlanBox* b = &*it;
            if (!soc_targetObjectForPlan(run, it, false)) {
                run.failed = true;
                return;
            }
            run.current = b;
            return;
        }
    run.current = nullptr;
}

DBObject* targetOfCurrent(const SocRun& run) {
    return run.current ? run.current->target : run.home;
}

// The string being built. startPiece replaces it after each cut, and the finished one stays in its
// target object.
struct Piece {
    DBString* string = nullptr;
};

bool addPoint(DBString* s, double x, double y, int link, int symbol, int cls) {
    double xyz[3] = {x, y, 0};
    return s && DBaddPointExisting(s, xyz, link, symbol, cls, 0, 0, 0);
}

// The boxes in search order: the current one alone, or the first that the test finds crossed.
std::vector<SocPlanBox*> boxesToCut(SocRun& run) {
    std::vector<SocPlanBox*> out;
    // Inside a plan only its own border can end the piece, even if other plans overlap it. Outside
    // all plans any border may be the one where the string enters.
    if (run.current) {
        out.push_back(run.current);
        return out;
    }
    for (SocPlanBox& b : run.active)
        out.push_back(&b);
    for (SocPlanBox& b : run.waiting)
        out.push_back(&b);
    return out;
}

// The first crossing of S-Q with the border of a box, nearest to S; candidates at S or Q are passed over.
bool firstLineCrossing(SocRun& run, double sx, double sy, double qx, double qy, double& cx, double& cy) {
    for (SocPlanBox* b : boxesToCut(run)) {
        double e[4][4] = {{b->xmin, b->ymin, b->xmax, b->ymin}, {b->xmax, b->ymin, b->xmax, b->ymax},
                          {b->xmax, b->ymax, b->xmin, b->ymax}, {b->xmin, b->ymax, b->xmin, b->ymin}};
        double best = -1;
        for (auto& edge : e) {
            double x = 0, y = 0, t1 = 0, t2 = 0;
            if (GEOintersectLineLine(sx, sy, qx, qy, edge[0], edge[1], edge[2], edge[3], &x, &y, &t1, &t2) != 1) continue;
            // The start is usually the last cut and lies on a border, so accepting it would find
            // the same crossing again. A crossing at the end would leave a piece without length.
            if (raba_pointsEqual(x, y, sx, sy) || raba_pointsEqual(x, y, qx, qy)) continue;
            double d = raba_distance(sx, sy, x, y);
            if (best < 0 || d < best) best = d, cx = x, cy = y;
        }
        if (best >= 0) return true;
        if (run.current) return false;
    }
    return false;
}

// Must run after the plan has been determined, since the new string goes into the object of the
// current plan, or into the home object if there is none. It takes over `dky` and `dka` from the
// source string.
bool startPiece(SocRun& run, DBString* source, Piece& piece) {
    StringSettings ss{};
    DBreturnStringSettings(source, &ss, 1);
    DBObject* target = targetOfCurrent(run);
    piece.string = target ? DBaddString(target, 0, ss.dky, ss.dka) : nullptr;
    return piece.string != nullptr;
}

// With plans from x 0 to 100 and 100 to 200, a line from (50,10) to (250,10) is cut at 100 and at
// 200: one piece for each plan, and the rest, which no plan holds, goes into the home object.
bool soc_cutLine(SocRun& run, DBString* source, Piece& piece, double sx, double sy, const PointSettings& q) {
    // A bound in case the cuts do not come to an end; reaching it makes the whole run fail.
    for (int guard = 0; guard < 1000; ++guard) {
        double cx = 0, cy = 0;
        if (!firstLineCrossing(run, sx, sy, q.x, q.y, cx, cy))
            return addPoint(piece.string, q.x, q.y, q.linkCode, q.pointSymbol, q.pointClass);
        // The crossing is written twice, as the end of the old piece with the link code of q and
        // as the start of the new one with code 3, so the pieces meet without a gap.
        if (!addPoint(piece.string, cx, cy, q.linkCode, q.pointSymbol, q.pointClass)) return false;
        soc_findPlanOfPoint(run, cx, cy);
        if (run.failed || !startPiece(run, source, piece)) return false;
        if (!addPoint(piece.string, cx, cy, 3, q.pointSymbol, q.pointClass)) return false;
        sx = cx, sy = cy;
    }
    return false;
}

bool soc_cutArc(SocRun& run, DBString* source, Piece& piece, double sx, double sy, const PointSettings& m,
                const PointSettings& e) {
    double cx, cy, r;
    if (!raba_arcFrom3Points(sx, sy, m.x, m.y, e.x, e.y, &cx, &cy, &r)) return false;
    // The sign of the radius carries the direction of the arc, and the calls below need it to
    // follow the arc the right way round.
    r *= raba_arcDirection(sx, sy, m.x, m.y, e.x, e.y, cx, cy);
    for (int guard = 0; guard < 1000; ++guard) {
        double best = -1, bx = 0, by = 0;
        for (SocPlanBox* b : boxesToCut(run)) {
            double edges[4][4] = {{b->xmin, b->ymin, b->xmax, b->ymin}, {b->xmax, b->ymin, b->xmax, b->ymax},
                                  {b->xmax, b->ymax, b->xmin, b->ymax}, {b->xmin, b->ymax, b->xmin, b->ymin}};
            for (auto& edge : edges) {
                double x[2], y[2];
                int n = raba_intersectSegmentArc(edge[0], edge[1], edge[2], edge[3], cx, cy, r, sx, sy, e.x, e.y, &x[0],
                                                 &y[0], &x[1], &y[1]);
                for (int k = 0; k < n; ++k) {
                    if (raba_pointsEqual(x[k], y[k], sx, sy)) continue;
                    // Measured along the arc from the start, so the crossing met first wins, not
                    // the one nearest in a straight line.
                    double l = raba_arcLength(cx, cy, r, sx, sy, x[k], y[k]);
                    if (best < 0 || l < best) best = l, bx = x[k], by = y[k];
                }
            }
            // The first box in search order that is crossed settles the cut.
            if (best >= 0 || run.current) break;
        }
        double ex = best < 0 ? e.x : bx, ey = best < 0 ? e.y : by;
        double mx = m.x, my = m.y;
        // Every partial arc needs a point between its ends. For an arc from 0 to 180 degrees with
        // its middle at 90, cut at 60, the first part gets a computed middle at 30, while the
        // second keeps the original one.
        if (!raba_pointOnArc(m.x, m.y, cx, cy, r, sx, sy, ex, ey)) raba_arcMidpoint(cx, cy, r, sx, sy, ex, ey, &mx, &my);
        if (!addPoint(piece.string, mx, my, 2, m.pointSymbol, m.pointClass) ||
            !addPoint(piece.string, ex, ey, 2, e.pointSymbol, e.pointClass))
            return false;
        if (best < 0) return true;
        soc_findPlanOfPoint(run, bx, by);
        if (run.failed || !startPiece(run, source, piece)) return false;
        if (!addPoint(piece.string, bx, by, 3, e.pointSymbol, e.pointClass)) return false;
        // Centre and radius are kept from the original arc and only the start moves on, so all
        // parts lie on the same circle.
        sx = bx, sy = by;
    }
    return false;
}

// Link code 1 is a straight piece, 3 a jump and 2 an arc, which takes two points in a row, the
// middle and the end. Pieces are attached to the string in `piece`, which changes at each cut.
bool soc_separateString(SocRun& run, DBString* s) {
    std::vector<PointSettings> pts;
    for (DBPoint* p = DBfirstPointOfString(s); p; p = DBnextPointOfString(p)) {
        PointSettings r{};
        DBreturnPointSettings(p, &r, 1);
        pts.push_back(r);
    }
    if (pts.size() < 2) return true;
    // Otherwise the plan where the last string ended would be excluded from the search for this
    // one.
    run.current = nullptr;
    soc_findPlanOfPoint(run, pts[0].x, pts[0].y);
    Piece piece;
    if (run.failed || !startPiece(run, s, piece)) return false;
    if (!addPoint(piece.string, pts[0].x, pts[0].y, pts[0].linkCode, pts[0].pointSymbol, pts[0].pointClass)) return false;
    PointSettings prev = pts[0];
    for (std::size_t i = 1; i < pts.size(); ++i) {
        const PointSettings& q = pts[i];
        // With `cutJumps` a jump is cut at the borders like a line; without it only the place
        // where it lands counts.
        if (q.linkCode == 1 || (q.linkCode == 3 && run.cutJumps)) {
            if (!soc_cutLine(run, s, piece, prev.x, prev.y, q)) return false;
        } else if (q.linkCode == 3) {
            if (!run.current || !inBox(*run.current, q.x, q.y)) {
                // Remembered because the search overwrites `current`. When a jump leads from
                // outside all plans to outside all plans, the string simply goes on in the home
                // object.
                SocPlanBox* before = run.current;
                soc_findPlanOfPoint(run, q.x, q.y);
                if (run.failed) return false;
                if (before || run.current)
                    if (!startPiece(run, s, piece)) return false;
            }
            if (!addPoint(piece.string, q.x, q.y, 3, q.pointSymbol, q.pointClass)) return false;
        } else if (q.linkCode == 2) {
            if (i + 1 >= pts.size() || pts[i + 1].linkCode != 2) return false;
            if (!soc_cutArc(run, s, piece, prev.x, prev.y, q, pts[i + 1])) return false;
            // Steps over the end point that soc_cutArc has used; the next piece starts from there.
            prev = pts[++i];
            continue;
        } else {
            SYSmessageEx(run.ctx, kSection, 109, 2);
            return false;
        }
        prev = q;
    }
    return true;
}

// For elements that are placed whole by one point. A failed search also returns the home object,
// so the caller has to check `failed` as well.
DBObject* targetAt(SocRun& run, double x, double y) {
    run.current = nullptr;
    soc_findPlanOfPoint(run, x, y);
    return targetOfCurrent(run);
}
} // namespace

// The order matters: plans are listed, the source is picked, its own plan gets the home object,
// then strings, texts and symbols are distributed. Attributes follow when all targets are known.
// The failure exits all lie before the source is deleted.
TERVALO_EXPORT CommandResult SeparatePlanObjects(int argc, char** argv, WorkFile* ctx) {
    SocRun run{ctx};
    for (int i = 0; i < argc; ++i) {
        if (SYSstrncasecmp(argv[i], "-h", 2) == 0 || SYSstrncasecmp(argv[i], "/h", 2) == 0) {
            edit_print(ctx, kSection, 1);
            return 0;
        }
        if (SYSstrncasecmp(argv[i], "/ASK", 4) == 0) run.ask = true;
    }
    run.cutJumps = DBgetVariableLong(ctx, "pIsHiddenL", 0, 8) != 0;
    raba_takeToleranceFromPlan(ctx);
    auto fail = [&] {
        SYSmessageEx(ctx, kSection, 109, 2);
        return static_cast<CommandResult>(1);
    };
    if (!DBfirstSegment(ctx)) return fail();
    double ox = 0, oy = 0, oz = 0;
    DBreturnDatabaseOffset(ctx, &ox, &oy, &oz);
    for (DBSegment* seg = DBfirstSegment(ctx); seg; seg = DBnextSegment(seg)) {
        if (!DBsegmentIsSelectable(seg)) continue;
        for (DBPlan* p = DBfirstPlanOfSegment(seg); p; p = DBnextPlanOfSegment(p)) {
            PlanSettings ps{};
            if (!DBplanIsSelectable(p) || DBreturnPlanSettings(p, &ps, 1) != 0) continue;
            // The offset is subtracted so that the boxes fit the point coordinates: with an offset
            // of 1000, a plan beginning at 1200 begins at 200 here.
            run.waiting.push_front({p, ps.xmin - ox, ps.ymin - oy, ps.xmax - ox, ps.ymax - oy});
        }
    }
    DBPoint* point = nullptr;
    if (SYSidentifyCoordinate(ctx, nullptr, nullptr, &point, 0x9601, edit_text(kSection, 2), 2) == 0 || !point) return 1;
    DBElement* element = DBreturnPointerTyp(point) == PT_POINT ? DBownerOfPoint(point) : nullptr;
    run.source = element ? DBownerOfElement(element) : nullptr;
    if (!run.source) return 1;
    run.keys.resize(100);
    int count = 100;
    if (DBreturnObjectKeys(run.source, &count, run.keys.data()) != 0) count = 0;
    // The count returned is held within the buffer of 100 before the list is shortened to it.
    run.keys.resize(static_cast<std::size_t>(std::clamp(count, 0, 100)));
    DBPlan* own = DBplanOfObject(run.source);
    if (!edit_planWritable(ctx, run.source)) return 1;
    auto it = run.waiting.begin();
    while (it != run.waiting.end() && it->plan != own)
        ++it;
    // The source's own plan is missing from the list if it or its segment is not selectable; there
    // is then no home object and the run stops.
    if (it == run.waiting.end()) return fail();
    if (!soc_targetObjectForPlan(run, it, true)) return fail();
    // Set before anything is distributed, because refused plans and places outside all plans fall
    // back on it.
    run.home = run.active.front().target;
    for (DBString* s = DBfirstStringElementOfObject(run.source); s; s = DBnextStringElementOfObject(s))
        if (!soc_separateString(run, s)) return fail();
    for (DBText* t = DBfirstTextElementOfObject(run.source); t; t = DBnextTextElementOfObject(t)) {
        TextSettings r{};
        DBreturnTextSettings(t, &r, 1);
        DBObject* target = targetAt(run, r.x, r.y);
        if (run.failed || !target || !DBcopyElement(t, target, 1.0, 1.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0)) return fail();
    }
    for (DBSymbol* s = DBfirstSymbolElementOfObject(run.source); s; s = DBnextSymbolElementOfObject(s)) {
        SymbolSettings r{};
        DBreturnSymbolSettings(s, &r, 1);
        DBObject* target = targetAt(run, r.x, r.y);
        if (run.failed || !target || !DBcopyElement(s, target, 1.0, 1.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0)) return fail();
    }
    // Attributes go into each target object once, also where declined plans share the home object.
    std::vector<DBObject*> done;
    // Only now is the active list complete, since plans join it while strings, texts and symbols
    // are being placed.
    for (const SocPlanBox& b : run.active) {
        if (std::find(done.begin(), done.end(), b.target) != done.end()) continue;
        done.push_back(b.target);
        for (DBInfo* i = DBfirstInfoElementOfObject(run.source); i; i = DBnextInfoElementOfObject(i))
            DBcopyElement(i, b.target, 1.0, 1.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0);
    }
    DBdeleteObject(run.source);
    return 0;
}
