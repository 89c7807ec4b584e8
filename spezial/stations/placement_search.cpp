// The rating of a position of a station's texts and the ring search for a free one.
//
// A conflict weighs truncate(1000000 t + 100000 s + 1000 h + d0): t for another text or a close symbol, s for
// a symbol, h the hits of a string, d0 the distance of the group from the station, so that of two positions
// with the same conflicts the nearer weighs less. The search walks rings around the station, from the
// smallest radius outwards at STEP spacing, candidates on a ring an arc length of STEP apart,
// counter-clockwise from the positive x axis. Without MAKETHEBEST the first free candidate wins; with it the
// free candidate with the smallest position weight times distance wins (a lower-right placement weighs 1.0,
// below 1.4), and while none is free the least conflicted one is kept. A pass that finds nothing free may be
// repeated with a smaller clearance. Rating never moves an element; only stx_applyGroupPosition does, at most
// once.
#include <algorithm>
#include <cmath>
#include <optional>

#include "stations/stx_engine.h"
#include "support/boxes.h"

namespace spezial::stations {

namespace {
constexpr double kPi = 3.14159265358979323846;

// Converts between plan coordinates and axes at (x0, y0), with u along the angle and v to the
// right of it. Mode 2 computes u and v from X and Y, mode 1 the reverse. At angle 0 a point 3 to
// the right and 4 above the origin has u = 3 and v = -4, so callers take the absolute value of v
// as a distance.
void localGlobal(int mode, double x0, double y0, double angle, double* u, double* v, double* X, double* Y) {
    double s = std::sin(kPi / 2 - angle), c = std::cos(kPi / 2 - angle);
    if (mode == 1) {
        *X = x0 + *u * s + *v * c;
        *Y = y0 + *u * c - *v * s;
    } else if (mode == 2) {
        double dx = *X - x0, dy = *Y - y0;
        *u = dx * s + dy * c;
        *v = dx * c - dy * s;
    }
}

// The axis-parallel box around the outline, widened by the clearance on each of its four sides.
Box boxOf(const TextOutline& o, double clearance) {
    return {o.cx - o.halfWidth - clearance, o.cy - o.halfHeight - clearance, o.cx + o.halfWidth + clearance,
            o.cy + o.halfHeight + clearance};
}

bool boxesOverlap(const Box& a, const Box& b) {
    return sel_boxesOverlap(a.xmin, a.ymin, a.xmax, a.ymax, b.xmin, b.ymin, b.xmax, b.ymax);
}
} // namespace

// Three hits at a distance of 12.7 weigh 3012. The classes stay apart only within limits: 100 hits
// weigh as much as one symbol, ten symbols as much as one text, and a distance of 1000 as much as
// one hit. Any conflict weighs at least 1000, so a total of 0 means that the position is free.
int stx_conflictWeight(double d0, int t, int s, int h) {
    return static_cast<int>(1000000.0 * t + 100000.0 * s + 1000.0 * h + d0);
}

double stx_groupDistance(WorkFile* ctx, bool show, double px, double py, const std::vector<DBText*>& texts,
                         const std::vector<double>& dx, const std::vector<double>& dy,
                         double* positionWeight) {
    // The start values are also the result for an empty group: a distance larger than any real one
    // and the weight 1.5. dx and dy need one entry for each text.
    double distance = 999999999.9;
    double weight = 1.5;
    double nx = px, ny = py;
    // The flags are set once for the whole group, so a corner of any text outside a quadrant
    // clears that flag for the texts that follow as well.
    bool lowerRight = true, upperRight = true, lowerLeft = true, upperLeft = true, below = true;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        TextOutline o;
        stx_textOutline(ctx, texts[i], dx[i], dy[i], &o);
        for (int k = 0; k < 4; ++k) {
            // The nearest point is either a corner or the foot of the perpendicular on a side, so
            // both are tried. From (0, 0) to a side from (5, -2) to (5, 2) the corners are about
            // 5.39 away, but the foot lies at 5. A point inside a text gets its distance from the
            // border, not 0.
            double d = GEOdistance(px, py, o.X[k], o.Y[k]);
            if (d < distance) {
                distance = d;
                nx = o.X[k];
                ny = o.Y[k];
            }
            double a = GEOangle(o.X[k], o.Y[k], o.X[k + 1], o.Y[k + 1]);
            double len = GEOdistance(o.X[k], o.Y[k], o.X[k + 1], o.Y[k + 1]);
            // A side of length 0 has no direction; its corners have been measured already.
            if (len > 0) {
                double u = 0, v = 0, X = px, Y = py;
                localGlobal(2, o.X[k], o.Y[k], a, &u, &v, &X, &Y);
                // Only a foot strictly between the ends counts. Otherwise the straight beyond the
                // side would yield a distance that is too small.
                if (u > 0 && u < len && std::fabs(v) < distance) {
                    distance = std::fabs(v);
                    // Converting back with v = 0 puts the nearest point on the side itself; it is
                    // needed only for the display.
                    double w0 = 0;
                    localGlobal(1, o.X[k], o.Y[k], a, &u, &w0, &nx, &ny);
                }
            }
        }
        for (int k = 0; k < 4; ++k) {
            double x = o.X[k], y = o.Y[k];
            if (!(x >= px && y <= py)) lowerRight = false;
            if (!(x >= px && y >= py)) upperRight = false;
            if (!(x <= px && y <= py)) lowerLeft = false;
            if (!(x <= px && y >= py)) upperLeft = false;
            if (!(y <= py)) below = false;
        }
        // The tests run from the worst place to the best, so the last one that holds decides: a
        // text to the lower right is also below and gets 1.4 first, then 1.0. Comparisons include
        // equality, so an edge in line with the station doesn't spoil the quadrant.
        if (below) weight = 1.4;
        if (upperLeft) weight = 1.3;
        if (lowerLeft) weight = 1.2;
        if (upperRight) weight = 1.1;
        if (lowerRight) weight = 1.0;
    }
    if (show) stx_showSegment(ctx, 0, 6, px, py, nx, ny, 0);
    if (positionWeight) *positionWeight = weight;
    return distance;
}

bool stx_groupReachesRadius(WorkFile* ctx, double sx, double sy, double radius,
                            const std::vector<DBText*>& texts, const std::vector<double>& dx,
                            const std::vector<double>& dy, bool show) {
    auto reaches = [&](double x, double y) {
        // Strictly less: a point exactly at the radius is out of reach.
        if (GEOdistance(sx, sy, x, y) >= radius) return false;
        if (show) {
            DBnewDisplayMarker(ctx, x, y, 4);
            DBnewDisplayMarker(ctx, sx, sy, 4);
        }
        return true;
    };
    for (std::size_t i = 0; i < texts.size(); ++i) {
        TextOutline o;
        stx_textOutline(ctx, texts[i], dx[i], dy[i], &o);
        for (int k = 0; k < 4; ++k)
            if (reaches(o.X[k], o.Y[k])) return true;
        // The middles of the left and right side catch a text beside the station whose corners lie
        // too far up and down.
        double left = o.cx - o.halfWidth, right = o.cx + o.halfWidth;
        if (reaches(left, o.cy) || reaches(right, o.cy)) return true;
        // Catches a wide text above or below the station. With a width of 20 and its bottom side 3
        // above, the nearest corner is about 10.4 away, but the vertical meets the side at 3 and
        // so reaches a radius of 5.
        if (sx >= left && sx <= right) {
            // The vertical through the station against the bottom side (3 to 2) and the top side (0 to 1).
            const int sides[2][2] = {{3, 2}, {0, 1}};
            for (const auto& side : sides) {
                double x = 0, y = 0, t1 = 0, t2 = 0;
                // Only t2, the place on the side, is limited to 0 to 1. t1 is left open because
                // the vertical has to reach both upwards and downwards.
                if (GEOintersectStraightStraight(sx, sy, sx, sy + 100.0, o.X[side[0]], o.Y[side[0]],
                                                 o.X[side[1]], o.Y[side[1]], &x, &y, &t1, &t2) &&
                    t2 >= 0 && t2 <= 1 && reaches(x, y))
                    return true;
            }
        }
    }
    return false;
}

void stx_groupDisplacement(WorkFile* ctx, double px, double py, const std::vector<DBText*>& texts,
                           std::vector<double>& dx, std::vector<double>& dy) {
    // dx and dy are overwritten, not resized, so the caller must provide one entry for each text.
    if (texts.empty()) return;
    TextOutline o;
    // Measured from where the first text stands now, not from an earlier displacement, so the
    // result doesn't depend on the candidates tried before.
    stx_textOutline(ctx, texts[0], 0, 0, &o);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // All texts get the same displacement, which keeps their arrangement. With the first text
        // centred at (100, 50), the target (112, 50) gives 12 and 0 for each of them.
        dx[i] = px - o.cx;
        dy[i] = py - o.cy;
    }
}

void stx_moveStringPointsAt(WorkFile* ctx, double tolerance, double ox, double oy, double nx, double ny,
                            const KeyList& lineKeys) {
    DBPoint* hits[100] = {};
    // On entry the count is the room in the array; the loop below stops at 100 whatever number
    // comes back.
    int count = 100;
    // A tolerance of 0 would make the core search its pick radius: only knots at the reference point move.
    DBidentifyObjectUsingKnots(ctx, ox, oy, tolerance > 1e-9 ? tolerance : 1e-9, &count, hits, IDK_STRINGS,
                               nullptr);
    for (int i = 0; i < count && i < 100; ++i) {
        auto* s = DBcast<DBString>(DBownerOfPoint(hits[i]));
        StringSettings ss{};
        // Knots of other objects may lie at the same place; only strings with one of the given
        // keys follow the text.
        if (!s || DBreturnStringSettings(s, &ss, 1) != 0 || !lineKeys.has(ss.dky)) continue;
        PointSettings ps{};
        if (DBreturnPointSettings(hits[i], &ps, 1) != 0) continue;
        // The owner is kept before the first change to the knot, so that undo can bring back the
        // old coordinates.
        stx_keepForUndo(ctx, DBownerOfElement(s));
        ps.x = nx;
        ps.y = ny;
        DBmodifyPointSettings(hits[i], PM_COORDS, &ps, 1);
    }
}

void stx_applyGroupPosition(WorkFile* ctx, double px, double py, const std::vector<DBText*>& texts,
                            const KeyList* lineKeys) {
    if (texts.empty()) return;
    std::vector<double> dx(texts.size()), dy(texts.size());
    // Worked out once, before anything moves. A second computation after the first text had moved
    // would give a different displacement.
    stx_groupDisplacement(ctx, px, py, texts, dx, dy);
    if (lineKeys && !lineKeys->empty()) {
        PlanSettings ps{};
        DBPlan* plan = DBplanOfObject(DBownerOfElement(texts[0]));
        // Half the plan's resolution takes in knots that differ from the reference point only by
        // rounding. Without readable plan settings the value is 0 and stx_moveStringPointsAt falls
        // back to its smallest tolerance.
        double tolerance = plan && DBreturnPlanSettings(plan, &ps, 1) == 0 ? ps.resolution * 0.5 : 0.0;
        // The line knots go first, while the texts still give their old reference points. After
        // the texts had moved, the search would look at the new place and miss the knots.
        for (DBText* t : texts) {
            TextSettings ts{};
            if (DBreturnTextSettings(t, &ts, 1) != 0) continue;
            stx_moveStringPointsAt(ctx, tolerance, ts.x, ts.y, ts.x + dx[0], ts.y + dy[0], *lineKeys);
        }
    }
    for (DBText* t : texts) {
        TextSettings ts{};
        if (DBreturnTextSettings(t, &ts, 1) != 0) continue;
        stx_keepForUndo(ctx, DBownerOfElement(t));
        ts.x += dx[0];
        ts.y += dy[0];
        DBmodifyTextSettings(t, TM_POSITION, &ts, 1);
    }
}

// Rates the group at the displacements in sc.dx and sc.dy and returns 0 when nothing is in its
// way. With sumAll false the first conflict ends the work, which is enough to reject a position.
// With true all weights are added, so that conflicted positions can be compared; d0 is then
// contained once in every conflict's weight.
int stx_evaluateConflicts(WorkFile* ctx, const stx_StationScene& sc, double clearance, bool sumAll) {
    stx_RunState& st = stx_state();
    IOPipes* out = stx_console(ctx);
    double d0 = stx_groupDistance(ctx, false, sc.x, sc.y, sc.texts, sc.dx, sc.dy, nullptr);
    if (st.explain) IOwprintf(out, "Für Konfliktbewerung: Abstand Text Station: %f\n", d0);
    int total = 0;
    for (std::size_t i = 0; i < sc.texts.size(); ++i) {
        TextOutline o;
        stx_textOutline(ctx, sc.texts[i], sc.dx[i], sc.dy[i], &o);
        // The clearance is added only here, to the text being placed. The boxes of other texts are
        // taken without it, so the gap between two texts is required once, not twice.
        Box B = boxOf(o, clearance);
        for (DBString* s : sc.strings) {
            ObjectSettings os{};
            DBObject* owner = DBownerOfElement(s);
            if (!owner || DBreturnObjectSettings(owner, &os, 1) != 0) continue;
            // A quick test with the box of the whole object spares walking the knots of strings
            // that are far away.
            if (!sel_boxesOverlap(os.xmin, os.ymin, os.xmax, os.ymax, B.xmin, B.ymin, B.xmax, B.ymax))
                continue;
            int hits = stx_stringHitsInBox(ctx, B, s);
            if (hits <= 0) continue;
            // The hits of one string go into one weight: a line crossing the box twice weighs 2000
            // plus the distance.
            int w = stx_conflictWeight(d0, 0, 0, hits);
            if (st.explain) {
                stx_showBox(ctx, 0, B, 0);
                IOwprintf(out, "Konflikt mit String, Gewicht: %d\n", w);
            }
            if (!sumAll) return w;
            total += w;
        }
        for (DBText* t : sc.others) {
            TextOutline other;
            stx_textOutline(ctx, t, 0, 0, &other);
            Box T = boxOf(other, 0);
            if (!boxesOverlap(B, T)) continue;
            int w = stx_conflictWeight(d0, 1, 0, 0);
            if (st.explain) {
                stx_showSegment(ctx, 6, 6, o.cx, o.cy, other.cx, other.cy, 0);
                stx_showBox(ctx, 0, B, 0);
                stx_showBox(ctx, 0, T, 0);
                IOwprintf(out, "Konflikt mit Text, Gewicht: %d\n", w);
            }
            if (!sumAll) return w;
            total += w;
        }
        for (DBSymbol* y : sc.symbols) {
            SymbolOutline so;
            bool conflict = false;
            if (stx_symbolOutline(ctx, y, sc.symbolSegment, &so)) {
                // Starts at 1 because point 4 repeats point 0; point 5 is the insertion point. The
                // loop ends at the first hit, so a symbol counts once for each text.
                for (int k = 1; k <= 5 && !conflict; ++k)
                    if (stx_pointInBox(so.X[k], so.Y[k], B)) {
                        conflict = true;
                        if (st.explain) {
                            IOwprintf(out, "pinwin\n");
                            stx_showCross(ctx, so.X[k], so.Y[k], 6);
                        }
                    }
                // Finds symbols that cut through the text without having a corner in its box. This
                // test uses the text's real outline, without the clearance.
                if (!conflict && stx_outlinesCross(ctx, o, so)) {
                    conflict = true;
                    if (st.explain) IOwprintf(out, "schnittumr\n");
                }
            } else {
                // A symbol without a usable outline is judged by its insertion point alone.
                SymbolSettings ss{};
                if (DBreturnSymbolSettings(y, &ss, 1) == 0 && stx_pointInBox(ss.x, ss.y, B)) {
                    conflict = true;
                    if (st.explain) IOwprintf(out, "pinwin\n");
                }
            }
            if (!conflict) continue;
            int w = stx_conflictWeight(d0, 0, 1, 0);
            if (st.explain) {
                stx_showBox(ctx, 0, B, 0);
                IOwprintf(out, "Konflikt mit Symbol, Gewicht: %d\n", w);
            }
            if (!sumAll) return w;
            total += w;
        }
    }
    if (sc.closeKeys && !sc.closeKeys->empty() && !sc.texts.empty()) {
        // Symbols of the texts' own object are exempt, since the station's own symbol naturally
        // lies close to them.
        DBObject* own = DBownerOfElement(sc.texts[0]);
        for (DBSymbol* y : sc.symbols) {
            DBObject* owner = DBownerOfElement(y);
            if (owner == own || !stx_objectHasKey(ctx, owner, *sc.closeKeys)) continue;
            SymbolSettings ss{};
            if (DBreturnSymbolSettings(y, &ss, 1) != 0) continue;
            double d1 = stx_groupDistance(ctx, false, ss.x, ss.y, sc.texts, sc.dx, sc.dy, nullptr);
            // The group must be nearer to its own station than to any close symbol, so that a
            // reader links it to the right one. With the station 8 away and the symbol 6, the
            // position weighs 1000008; equal distances are a conflict too.
            if (d1 > d0) continue;
            int w = stx_conflictWeight(d0, 1, 0, 0);
            if (st.explain) {
                IOwprintf(out, "Dichtliegendes Symbol, Abstand: %f, Gewicht: %d\n", d1, w);
                stx_showCross(ctx, ss.x, ss.y, 5);
            }
            if (!sumAll) return w;
            total += w;
        }
    }
    return total;
}

void stx_attemptStatistics(WorkFile* ctx, int mode, int n) {
    stx_RunState& st = stx_state();
    // Mode 1 enters the attempts of one search, mode 2 prints the summary, where n is the number
    // the sum is divided by.
    if (mode == 1) {
        // A minimum of 0 stands for "nothing entered yet", so the first value is taken whatever
        // its size.
        if (st.attemptsMin == 0 || n < st.attemptsMin) st.attemptsMin = n;
        if (n > st.attemptsMax) st.attemptsMax = n;
        st.attemptsSum += n;
    } else if (mode == 2 && n > 0) {
        IOPipes* out = stx_console(ctx);
        IOwprintf(out, "\nPositionierungsversuche pro Text:\n");
        IOwprintf(out, "Minimum:    %10d\n", st.attemptsMin);
        IOwprintf(out, "Maximum:    %10d\n", st.attemptsMax);
        // Integer division: 7 attempts over 2 texts are shown as 3. The condition n > 0 above
        // keeps the divisor from being 0.
        IOwprintf(out, "Mittelwert: %10d\n", st.attemptsSum / n);
    }
}

// Returns 1 when the texts were placed, even if conflicts remain, and 0 when they stay where they
// are. sc.dx and sc.dy serve as working space for each candidate's displacement.
int stx_freeStationTexts(WorkFile* ctx, stx_StationScene& sc, double radius, double minRadius, double step,
                         const stx_ClearanceSettings& cs, bool makeTheBest) {
    stx_RunState& st = stx_state();
    IOPipes* out = stx_console(ctx);
    // Turned off because the rating runs for every candidate and would otherwise draw and print
    // each conflict.
    st.explain = false;
    // A step of 0 would never leave the first ring.
    if (!(step > 0) || sc.texts.empty()) return 0;
    double clearance = cs.dist;
    // The widest text extends the outer limit of the rings: a centre can lie beyond the radius
    // while the near edge of its text is still within it.
    double maxWidth = 0;
    for (std::size_t i = 0; i < sc.texts.size(); ++i) {
        TextOutline o;
        stx_textOutline(ctx, sc.texts[i], sc.dx[i], sc.dy[i], &o);
        maxWidth = std::max(maxWidth, 2 * o.halfWidth);
    }
    // Both counts run on across repeated passes, so the statistics show all attempts of this
    // search.
    int attempts = 0, maxWeight = 0;
    // The score is used only for free positions and the weight only for conflicted ones; the other
    // is set to 0.
    struct Position {
        double x, y;
        double score, w;
        int weight;
    };
    std::optional<Position> best, freePos;
    std::optional<double> lastRingMin;
    for (;;) {
        // The first ring can't have radius 0, since the angular step below divides by r.
        double r = minRadius > 0 ? minRadius : step;
        bool alive = true;
        while (alive) {
            if (st.verbose)
                IOwprintf(out,
                          "Freistellung: min. Radius, max. Radius, aktueller Radius, Textabstand:  %f   %f   "
                          "%f   %f\n",
                          minRadius, radius, r, clearance);
            alive = false;
            std::optional<double> ringMin;
            // This comes to step / r in radians. A step of 2 on a ring of radius 10 gives 0.2,
            // hence 32 candidates; outer rings get more of them at the same spacing.
            double angularStep = step * 360.0 / (2 * kPi * r) * kPi / 180.0;
            for (double a = 0; a < 2 * kPi;) {
                // Added before use, so the first candidate lies one step past the x axis and the
                // last may go slightly beyond the full turn.
                a += angularStep;
                double px = sc.x + r * std::cos(a), py = sc.y + r * std::sin(a);
                stx_groupDisplacement(ctx, px, py, sc.texts, sc.dx, sc.dy);
                if (!stx_groupReachesRadius(ctx, sc.x, sc.y, radius, sc.texts, sc.dx, sc.dy, false)) continue;
                // Set before the candidate can be refused for covering the station or being too
                // near. Rings close to the station may consist only of such candidates, and the
                // search must still go on outwards.
                alive = true;
                bool covers = false;
                for (std::size_t i = 0; i < sc.texts.size() && !covers; ++i) {
                    TextOutline o;
                    stx_textOutline(ctx, sc.texts[i], sc.dx[i], sc.dy[i], &o);
                    // Needed as a test of its own, since stx_groupDistance gives a distance
                    // greater than 0 for a station in the middle of a text.
                    covers = stx_pointInBox(sc.x, sc.y, boxOf(o, 0));
                }
                if (covers) continue;
                double w = 1.5;
                double d = stx_groupDistance(ctx, false, sc.x, sc.y, sc.texts, sc.dx, sc.dy, &w);
                // The ring radius belongs to the centre of the first text; here the true distance
                // of the nearest edge is held against the smallest radius.
                if (minRadius > 0 && d < minRadius) continue;
                ++attempts;
                int weight = stx_evaluateConflicts(ctx, sc, clearance, makeTheBest);
                ringMin = ringMin ? std::min(*ringMin, d) : d;
                if (weight == 0 && !makeTheBest) {
                    stx_applyGroupPosition(ctx, px, py, sc.texts, sc.lineKeys);
                    IOwprintf(out, "Beschriftung wurde freigestellt, Abstand: %f m\n", d);
                    stx_attemptStatistics(ctx, 1, attempts);
                    return 1;
                }
                if (weight == 0) {
                    // A position to the lower right at distance 10 scores 10, one to the upper
                    // left at distance 8 scores 10.4, so the farther one wins.
                    double score = w * d;
                    if (!freePos || score < freePos->score) {
                        freePos = Position{px, py, score, w, 0};
                        if (st.verbose)
                            IOwprintf(out,
                                      "Konfliktfreie Position bei %f %f, Abstand: %f m, Gewichte der "
                                      "Position: %f (%f)\n",
                                      px, py, d, score, w);
                    }
                    continue;
                }
                // Once a free position is known, conflicted ones can no longer be chosen.
                if (freePos) continue;
                maxWeight = std::max(maxWeight, weight);
                if (!best || weight < best->weight) {
                    best = Position{px, py, 0, w, weight};
                    if (makeTheBest && st.verbose)
                        IOwprintf(out,
                                  "Bisher beste Position: %f %f, Abstand: %f m, Gewicht des Konflikts: %d\n",
                                  px, py, d, weight);
                }
            }
            // A ring without any rated candidate keeps the value of the ring before it.
            if (ringMin) lastRingMin = ringMin;
            r += step;
            if (!alive) break;
            // No weight is below 1.0, so a position scores at least its distance. With a best
            // score of 10 the search ends once a ring's nearest candidate is more than 14 away.
            if (freePos && lastRingMin && freePos->score * 1.4 < *lastRingMin) {
                if (st.verbose) IOwprintf(out, "Fertig sopt,smin %f %f\n", freePos->score, *lastRingMin);
                alive = false;
            } else if (radius + maxWidth < r) {
                // With a radius of 10 and a widest text of 6, a ring of 16.5 is no longer walked.
                alive = false;
            } else if (freePos && std::fabs(freePos->w - 1.0) < 0.01) {
                // Weight 1.0 is the best there is, and farther rings would mostly add distance.
                // The ring on which the position was found has been walked to its end by now.
                if (st.verbose) IOwprintf(out, "Fertig gewopt %f\n", freePos->w);
                alive = false;
            }
        }
        if (freePos || !(cs.redDist > 0)) break;
        // With a clearance of 1.0, a reduction of 0.3 and a minimum of 0.5, passes run at 1.0 and
        // 0.7; 0.4 would be too small and ends the search. The reduction must be above 0, or the
        // passes would never end.
        double next = clearance - cs.redDist;
        if (next < cs.minDist) break;
        IOwprintf(out,
                  "Keine Freistellung mit Abstand %f m möglich, neue Positionierungsversuche mit "
                  "Freistellungsabstand %f m\n",
                  clearance, next);
        clearance = next;
    }
    stx_attemptStatistics(ctx, 1, attempts);
    if (!makeTheBest) {
        IOwprintf(out, "Beschriftung wurde nicht freigestellt !\n");
        return 0;
    }
    // Cleared because the distance is measured again after the move. A leftover displacement would
    // be added to texts that already stand at their new place.
    std::fill(sc.dx.begin(), sc.dx.end(), 0.0);
    std::fill(sc.dy.begin(), sc.dy.end(), 0.0);
    if (freePos) {
        stx_applyGroupPosition(ctx, freePos->x, freePos->y, sc.texts, sc.lineKeys);
        double d = stx_groupDistance(ctx, false, sc.x, sc.y, sc.texts, sc.dx, sc.dy, nullptr);
        IOwprintf(out, "Beschriftung wurde freigestellt, Abstand: %f m\n", d);
        return 1;
    }
    if (best) {
        stx_applyGroupPosition(ctx, best->x, best->y, sc.texts, sc.lineKeys);
        double d = stx_groupDistance(ctx, false, sc.x, sc.y, sc.texts, sc.dx, sc.dy, nullptr);
        IOwprintf(out, "Beschriftung konnte nicht kollisionsfrei freigestellt werden ! Abstand: %f m\n", d);
        if (st.verbose) IOwprintf(out, "Gewicht der Konflikte: Min: %d, Max %d\n", best->weight, maxWeight);
        // Counted separately, since the return value doesn't tell a free placement from one with
        // conflicts.
        ++st.placedWithConflicts;
        return 1;
    }
    // Reached when no candidate could be rated at all; nothing has been moved.
    return 0;
}

} // namespace spezial::stations
