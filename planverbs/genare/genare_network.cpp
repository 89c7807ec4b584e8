// The network of Genare (knots and edges of the strings that the boundary selection chooses), the seeds
// (texts, symbols, pointer lines and marked points of the objects that the control selection chooses) and
// the crossing check of the network's edges. Nothing here changes the work file.
//
// Knots are merged by exact coordinates through a hash of the coordinates, seeds by exact position through
// another, pointer lines find their seed through a hash grid of the tolerance's size, and the crossing check
// compares only the edges whose boxes share a grid cell. Each gives what a walk over the whole list gives.
#include <cmath>
#include <cstring>

#include "genare/genare.h"
#include "genare/genare_grid.h"

namespace {
// Holds one network per thread, shared by the functions here. genare_collectNetwork turns the
// chosen strings into knots, edges and the knots' edge lists, and genare_checkIntersections then
// reads those edges, so it has to run afterwards on the same thread. genare_countSeeds fills only
// the seeds and needs no network. Both builders first empty just the part they fill, so either can
// be repeated without touching the other's result.
thread_local GenareNetwork t_net;

// Copies the objects out of the selection list before the caller handles any of them, so the
// caller's loops do not walk the live list.
std::vector<DBObject*> selectKey(WorkFile* ctx, int key) {
    int16_t k = static_cast<int16_t>(key);
    DBselectObjectsByKeylist(ctx, SEL_NEW, &k, 1);
    std::vector<DBObject*> out;
    for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o))
        out.push_back(o);
    return out;
}

// A criterion of -1 accepts every value.
bool keyMatches(int criterion, int value) {
    return criterion == -1 || criterion == value;
}

// The points of the network: the first, then every point that is not an arc's middle point.
template <class F> void networkPoints(const std::vector<GenareStringPoint>& p, F f) {
    if (p.empty()) return;
    f(p[0]);
    for (std::size_t i = 1; i < p.size();) {
        if (p[i].link == 2) {
            // The point after a middle point is taken whatever its own link says. f gets
            // references into p itself, which genare_collectNetwork needs to work out a point's
            // index.
            if (i + 1 < p.size()) f(p[i + 1]);
            i += 2;
        } else {
            f(p[i]);
            ++i;
        }
    }
}
} // namespace

// The reference stays good for the thread's lifetime, but its contents are replaced by the next
// collect or count and emptied by the free functions.
GenareNetwork& genare_network() {
    return t_net;
}

// A point whose settings cannot be read is left out, so its neighbours become adjacent in the
// result; the result may also be empty.
void genare_readString(DBString* s, std::vector<GenareStringPoint>& out) {
    out.clear();
    for (DBPoint* p = DBfirstPointOfString(s); p; p = DBnextPointOfString(p)) {
        PointSettings ps{};
        if (DBreturnPointSettings(p, &ps) != 0) continue;
        out.push_back({p, ps.x, ps.y, ps.linkCode, ps.pointSymbol, ps.pointClass});
    }
}

// Works in four passes: choose the strings, read their points and number the knots, cut each
// string into edges, then list the edges at each knot. Returns the number of edges.
int genare_collectNetwork(WorkFile* ctx) {
    genare_freeNetwork();
    GenareNetwork& net = t_net;
    // The strings in the order of the walk, once for each line criterion they match.
    std::vector<DBString*> strings;
    for (auto& entry : genare_selection(2))
        for (DBObject* o : selectKey(ctx, entry->key))
            for (DBString* s = DBfirstStringElementOfObject(o); s; s = DBnextStringElementOfObject(s)) {
                StringSettings ss{};
                if (DBreturnStringSettings(s, &ss) != 0) continue;
                // A string that meets two criteria is entered twice and yields its edges twice.
                // Such doubles share both ends, so the crossing check passes over them.
                for (const GenareLineCriterion& c : entry->lines)
                    if (keyMatches(c.dky, static_cast<int16_t>(ss.dky)) &&
                        keyMatches(c.dka, static_cast<int16_t>(ss.dka)))
                        strings.push_back(s);
            }
    // Every string's points, read once, and the knot of each network point (-1 for an arc's middle point
    // and a point without a position): the edges take their knots from there.
    GenareXYIndex knotAt;
    std::vector<GenareStringPoint> all, pts;
    // Where each string begins in `all`; one closing entry is added after the loop, so string k
    // covers startOf[k] up to startOf[k + 1].
    std::vector<std::size_t> startOf;
    std::vector<int> knotOfPoint;
    for (DBString* s : strings) {
        genare_readString(s, pts);
        std::size_t base = all.size();
        startOf.push_back(base);
        all.insert(all.end(), pts.begin(), pts.end());
        knotOfPoint.resize(all.size(), -1);
        networkPoints(pts, [&](const GenareStringPoint& p) {
            // NaN does not equal even itself, so such a point could not be merged with another; it
            // keeps knot -1.
            if (std::isnan(p.x) || std::isnan(p.y)) return;
            bool made = false;
            // The returned number is used as an index into net.knots, so a knot must be appended
            // for each new position and at no other time. The knot keeps the point that reached
            // the position first.
            int knot = knotAt.add(p.x, p.y, &made);
            if (made) net.knots.push_back({p.x, p.y, p.point});
            // The address difference gives the point's index in pts, and base shifts it to the
            // index in `all`.
            knotOfPoint[base + static_cast<std::size_t>(&p - pts.data())] = knot;
        });
    }
    startOf.push_back(all.size());
    for (std::size_t k = 0; k + 1 < startOf.size(); ++k) {
        pts.assign(all.begin() + static_cast<std::ptrdiff_t>(startOf[k]),
                   all.begin() + static_cast<std::ptrdiff_t>(startOf[k + 1]));
        const int* knotOf = knotOfPoint.data() + startOf[k];
        // A string with a single point makes a knot but no edge.
        if (pts.size() < 2) continue;
        std::size_t prev = 0;
        // Points P0, P1 (link 2), P2 (link 2), P3 (another link) give two edges: the arc P0-P2
        // through P1, then the straight P2-P3.
        for (std::size_t i = 1; i < pts.size();) {
            std::size_t to = i;
            bool arc = false;
            if (pts[i].link == 2) {
                // An arc point as the last point has no end: the piece is left out.
                if (i + 1 >= pts.size()) break;
                to = i + 1;
                arc = true;
            }
            GenareEdge e{};
            e.from = pts[prev].point;
            e.to = pts[to].point;
            e.fx = pts[prev].x;
            e.fy = pts[prev].y;
            e.tx = pts[to].x;
            e.ty = pts[to].y;
            // The end point's own link decides: after a middle point it must be 2 as well,
            // otherwise the piece is kept as a straight edge past the middle point. When it is 2
            // here, the point before it is the middle point.
            e.arc = pts[to].link == 2;
            if (e.arc) {
                e.ax = pts[to - 1].x;
                e.ay = pts[to - 1].y;
            }
            // Numbers start at 1, while knotEdges holds indexes from 0.
            e.number = static_cast<int>(net.edges.size()) + 1;
            e.startKnot = knotOf[prev];
            e.endKnot = knotOf[to];
            // An edge that begins and ends at the same knot is counted twice there, and the fill
            // below enters it twice to match.
            if (e.startKnot >= 0) ++net.knots[static_cast<std::size_t>(e.startKnot)].edgeCount;
            if (e.endKnot >= 0) ++net.knots[static_cast<std::size_t>(e.endKnot)].edgeCount;
            net.edges.push_back(e);
            prev = to;
            i = arc ? i + 2 : i + 1;
        }
    }
    // The knots' edges in one array, each knot's in the order of the edges (start before end).
    int at = 0;
    // Turns counts into start positions: knots with 2, 3 and 1 edges begin at 0, 2 and 5, and `at`
    // ends at 6. The count is set back to 0 because the fill below uses it as its write position
    // and brings it up to the same value again.
    for (GenareKnot& k : net.knots) {
        k.firstEdge = at;
        at += k.edgeCount;
        k.edgeCount = 0;
    }
    net.knotEdges.assign(static_cast<std::size_t>(at), -1);
    for (std::size_t i = 0; i < net.edges.size(); ++i)
        for (int knot : {net.edges[i].startKnot, net.edges[i].endKnot})
            if (knot >= 0) {
                GenareKnot& k = net.knots[static_cast<std::size_t>(knot)];
                net.knotEdges[static_cast<std::size_t>(k.firstEdge + k.edgeCount++)] = static_cast<int>(i);
            }
    return static_cast<int>(net.edges.size());
}

// Clearing alone would keep the vectors' memory, hence the shrinking. The seeds are left as they
// are.
void genare_freeNetwork() {
    t_net.knots.clear();
    t_net.knots.shrink_to_fit();
    t_net.edges.clear();
    t_net.edges.shrink_to_fit();
    t_net.knotEdges.clear();
    t_net.knotEdges.shrink_to_fit();
}

void genare_freeSeeds() {
    t_net.seeds.clear();
    t_net.seeds.shrink_to_fit();
}

namespace {
// The main seeds with their exact positions and a grid of the tolerance's size for the pointer lines.
class SeedIndex {
  public:
    // A negative or NaN tolerance becomes 0. The cell is never narrower than the tolerance, so
    // everything within reach of a point lies in its own cell or the eight around it; the floor of
    // 1e-3 keeps cellOf from dividing by zero.
    explicit SeedIndex(double tolerance)
        : tol_(tolerance > 0 ? tolerance : 0), cell_(std::fmax(tol_, 1e-3)) {}

    // The index of a new main seed, or of the one already at that exact position.
    int add(std::vector<GenareSeed>& seeds, double x, double y, int kind, int number, bool* made) {
        // If a seed already stands at this exact position its index comes back and its kind and
        // number stay unchanged.
        int index = exact_.add(x, y, made); // numbered as the seeds are
        if (!*made) return index;
        GenareSeed s;
        s.x = x;
        s.y = y;
        s.kind = kind;
        s.number = number;
        seeds.push_back(std::move(s));
        int64_t i, j;
        if (cellOf(x, y, &i, &j)) {
            bool newCell = false;
            int cell = cells_.add(static_cast<double>(i), static_cast<double>(j), &newCell);
            // heads_ runs in step with the cell numbers, so each new cell adds one entry.
            if (newCell) heads_.push_back(-1);
            if (static_cast<std::size_t>(index) >= next_.size()) next_.resize(static_cast<std::size_t>(index) + 1, -1);
            // The new seed goes to the front of its cell's chain. Seeds 0, 4 and 7 in one cell
            // give head 7, then 4, then 0, then -1.
            next_[static_cast<std::size_t>(index)] = heads_[static_cast<std::size_t>(cell)];
            heads_[static_cast<std::size_t>(cell)] = index;
        } else {
            far_.push_back(index);
        }
        return index;
    }
    // The first main seed in list order within the tolerance of (x, y); -1 when none.
    int near(const std::vector<GenareSeed>& seeds, double x, double y) const {
        int best = -1;
        auto consider = [&](int k) {
            const GenareSeed& s = seeds[static_cast<std::size_t>(k)];
            if ((best < 0 || k < best) && GEOcmpPointsWithTolerance(s.x, s.y, x, y, tol_)) best = k;
        };
        int64_t i, j;
        // With tolerance 0.5, x = 1.2 falls in cell 2 (1.0 to 1.5); seeds within reach lie between
        // 0.7 and 1.7, thus in cells 1 to 3.
        if (cellOf(x, y, &i, &j)) {
            for (int64_t b = j - 1; b <= j + 1; ++b)
                for (int64_t a = i - 1; a <= i + 1; ++a) {
                    int cell = cells_.find(static_cast<double>(a), static_cast<double>(b));
                    for (int k = cell < 0 ? -1 : heads_[static_cast<std::size_t>(cell)]; k >= 0;
                         k = next_[static_cast<std::size_t>(k)])
                        consider(k);
                }
        } else {
            // A place without a cell has no neighbours to look up, so every seed is compared.
            for (std::size_t k = 0; k < seeds.size(); ++k)
                consider(static_cast<int>(k));
            return best;
        }
        // Seeds without a cell are on no chain and have to be compared in every search.
        for (int k : far_)
            consider(k);
        return best;
    }

  private:
    // The order matters: cell_ is initialised from tol_, which must therefore be declared first.
    double tol_, cell_;
    GenareXYIndex exact_;
    // The cells by their numbers (i, j), each with the last seed put there; per seed the one before it.
    GenareXYIndex cells_;
    std::vector<int> heads_, next_;
    std::vector<int> far_; // seeds whose cell cannot be numbered
    bool cellOf(double x, double y, int64_t* i, int64_t* j) const {
        double a = std::floor(x / cell_), b = std::floor(y / cell_);
        // Below 1e15 whole numbers are exact in a double, so the cell numbers and their neighbours
        // survive the way to int64 and back as keys. NaN and infinity fail the test as well.
        if (!(std::fabs(a) < 1e15) || !(std::fabs(b) < 1e15)) return false;
        *i = static_cast<int64_t>(a);
        *j = static_cast<int64_t>(b);
        return true;
    }
};

// Compares exact positions within one seed's own list. On false nothing was added, so the caller
// does not count it.
bool addSub(std::vector<GenareSeed>& list, double x, double y, int number) {
    for (const GenareSeed& s : list)
        if (s.x == x && s.y == y) return false;
    GenareSeed s;
    s.x = x;
    s.y = y;
    s.number = number;
    list.push_back(std::move(s));
    return true;
}

// One of the three rules is enough to switch the text requirement off; without a reference entry
// it stays on.
bool ruleTextOff(const GenareKeyEntry* ref) {
    if (!ref) return false;
    for (const auto* r : {ref->textRule.get(), ref->lineRule.get(), ref->symbolRule.get()})
        if (r && r->textOff) return true;
    return false;
}
} // namespace

// Each object may give main seeds from its symbols, or from its text when no symbol serves; its
// strings then add sub seeds through pointer lines and seeds through marked points. Pointer lines
// see only the seeds found so far, so the order of keys and objects affects the result. Seeds from
// texts and symbols share one number sequence, those from marked points have their own.
void genare_countSeeds(WorkFile* ctx, GenareRunCounts& counts, const GenareParameters& params) {
    genare_freeSeeds();
    std::vector<GenareSeed>& seeds = t_net.seeds;
    SeedIndex index(params.tolerance);
    int textSymbolNumber = 0, lineNumber = 0, sub2 = 0, sub3 = 0;
    std::vector<GenareStringPoint> pts;
    for (auto& entryPtr : genare_selection(1)) {
        const GenareKeyEntry& entry = *entryPtr;
        // The entry with the same key in list 3; it may be null, and the code below allows for
        // that.
        const GenareKeyEntry* ref = genare_findKeyEntry(3, entry.key);
        bool textOff = ruleTextOff(ref);
        // The reference's first text criterion with REF set, for control criteria without a font.
        const GenareTextCriterion* refText = nullptr;
        if (ref)
            for (const GenareTextCriterion& c : ref->texts)
                if (c.reference) {
                    refText = &c;
                    break;
                }
        for (DBObject* o : selectKey(ctx, entry.key)) {
            // Texts: the first that a criterion accepts.
            DBText* matched = nullptr;
            TextSettings matchedSettings{};
            for (DBText* t = DBfirstTextElementOfObject(o); t && !matched; t = DBnextTextElementOfObject(t)) {
                TextSettings ts{};
                if (DBreturnTextSettings(t, &ts) != 0) continue;
                int dky = static_cast<int16_t>(ts.dky), dka = static_cast<int16_t>(ts.dka);
                int font = static_cast<int16_t>(ts.font), size = static_cast<int16_t>(ts.size);
                for (const GenareTextCriterion& c : entry.texts) {
                    if (!keyMatches(c.dky, dky) || !keyMatches(c.dka, dka) || !keyMatches(c.size, size))
                        continue;
                    // A criterion with font -1 is settled by the reference text, which must agree
                    // in all four values; without such a reference it accepts nothing.
                    bool ok = c.font != -1 ? c.font == font
                                           : (refText && refText->dky == dky && refText->dka == dka &&
                                              refText->font == font && refText->size == size);
                    if (ok) {
                        matched = t;
                        matchedSettings = ts;
                        break;
                    }
                }
            }
            bool symbolSeed = false;
            // Stays true when no text matched and the rule does not switch texts off: the symbols
            // are skipped, but the object's lines may still point from another object's seed. It
            // turns false only when texts are off and neither a text nor a symbol was found.
            bool pointerLines = true;
            if (matched || textOff) {
                // Symbols.
                bool kept = false;
                int keptPcl = 0;
                double kx = 0, ky = 0;
                for (DBSymbol* y = DBfirstSymbolElementOfObject(o); y; y = DBnextSymbolElementOfObject(y)) {
                    SymbolSettings ys{};
                    if (DBreturnSymbolSettings(y, &ys) != 0) continue;
                    for (const GenareSymbolCriterion& c : entry.symbols) {
                        if (c.number == -1) {
                            if (!ref) continue;
                            for (const GenareSymbolCriterion& rc : ref->symbols)
                                if (rc.number == ys.number && rc.pcl) {
                                    int first = rc.pcl->empty() ? 0 : (*rc.pcl)[0];
                                    // Among the symbols admitted through the reference, the one
                                    // with the highest first pcl value wins and a tie keeps the
                                    // earlier one: values 3, 7, 7 keep the second symbol. An empty
                                    // list counts as 0. The seed is made after the loop, so these
                                    // criteria give an object at most one.
                                    if (!kept || first > keptPcl) {
                                        kept = true;
                                        keptPcl = first;
                                        kx = ys.x;
                                        ky = ys.y;
                                    }
                                    break;
                                }
                            continue;
                        }
                        if (c.number != ys.number) break;
                        bool made;
                        index.add(seeds, ys.x, ys.y, 2, textSymbolNumber + 1, &made);
                        // A number is used up only by a new seed; a symbol on an existing seed
                        // still counts as this object's symbol.
                        if (made) ++textSymbolNumber;
                        symbolSeed = true;
                    }
                }
                if (kept) {
                    bool made;
                    index.add(seeds, kx, ky, 2, textSymbolNumber + 1, &made);
                    if (made) ++textSymbolNumber;
                    symbolSeed = true;
                }
                // The text's position serves only when no symbol has taken its place.
                if (matched && !symbolSeed) {
                    bool made;
                    index.add(seeds, matchedSettings.x, matchedSettings.y, 1, textSymbolNumber + 1, &made);
                    if (made) ++textSymbolNumber;
                }
                if (symbolSeed && !matched) genare_reportMessage(ctx, o, 100, MSG_WARNING);
                if (!matched && !symbolSeed) pointerLines = false;
            }
            // Pointer lines and marked points.
            for (DBString* s = DBfirstStringElementOfObject(o); s; s = DBnextStringElementOfObject(s)) {
                StringSettings ss{};
                if (DBreturnStringSettings(s, &ss) != 0) continue;
                int dky = static_cast<int16_t>(ss.dky), dka = static_cast<int16_t>(ss.dka);
                // Both criterion loops below use pts, and this flag has the string read at most
                // once for them.
                bool read = false;
                if (pointerLines)
                    for (const GenareLineCriterion& c : entry.lines) {
                        if (c.dky != dky || c.dka != dka) break;
                        if (!read) {
                            genare_readString(s, pts);
                            read = true;
                        }
                        if (pts.empty()) continue;
                        // The line's first point finds the main seed and its last point becomes
                        // the sub seed. Two points make a sub2 seed and three a sub3 seed; other
                        // lengths add nothing.
                        int parent = index.near(seeds, pts[0].x, pts[0].y);
                        if (parent < 0) {
                            genare_reportMessage(ctx, o, 101, MSG_WARNING);
                            continue;
                        }
                        // This reference points into the seeds vector, so no main seed may be
                        // added while it is in use; addSub grows only the sub lists.
                        GenareSeed& p = seeds[static_cast<std::size_t>(parent)];
                        if (pts.size() == 2) {
                            if (addSub(p.sub2, pts.back().x, pts.back().y,
                                       p.sub2.empty() ? 1 : p.sub2.back().number + 1))
                                ++sub2;
                        } else if (pts.size() == 3) {
                            if (addSub(p.sub3, pts.back().x, pts.back().y,
                                       p.sub3.empty() ? 1 : p.sub3.back().number + 1))
                                ++sub3;
                        }
                    }
                for (const GenareLineCriterion& c : entry.psyLines) {
                    if (c.dky != dky || c.dka != dka) break;
                    if (!read) {
                        genare_readString(s, pts);
                        read = true;
                    }
                    // Starts anew for each criterion, so every matching criterion begins with its
                    // own main seed.
                    int lineSeed = -1;
                    int subNumber = 0;
                    for (const GenareStringPoint& p : pts) {
                        const int* value = nullptr;
                        // The sign is a flag and the size is the symbol to look for; the first
                        // entry that fits wins. The criterion must have its psy list, since it is
                        // used without a test.
                        for (const int& v : *c.psy)
                            if (std::abs(v) == p.symbol) {
                                value = &v;
                                break;
                            }
                        if (!value) continue;
                        // The first point with a non-negative value gives the main seed, later
                        // ones sub2 seeds and negative ones sub3 seeds; negative ones before the
                        // main seed are passed over. With psy {5, -7} and symbols 7, 5, 5, 7, 5 at
                        // different places, the first is ignored, the second is the main seed, and
                        // the rest are sub2 number 1, sub3 number 2 and sub2 number 3.
                        if (*value >= 0 && lineSeed < 0) {
                            bool made;
                            lineSeed = index.add(seeds, p.x, p.y, 3, lineNumber + 1, &made);
                            if (made) ++lineNumber;
                            subNumber = 0;
                        } else if (lineSeed >= 0) {
                            // Fetched again for each point, because adding a main seed may move
                            // the vector's contents.
                            GenareSeed& ls = seeds[static_cast<std::size_t>(lineSeed)];
                            if (addSub(*value >= 0 ? ls.sub2 : ls.sub3, p.x, p.y, subNumber + 1)) {
                                ++subNumber;
                                ++(*value >= 0 ? sub2 : sub3);
                            }
                        }
                    }
                }
            }
        }
    }
    counts.n[GC_MAIN_SEEDS] = static_cast<int>(seeds.size());
    counts.n[GC_SUB2_SEEDS] = sub2;
    counts.n[GC_SUB3_SEEDS] = sub3;
}

namespace {
// The circle and the bearings are filled only when `arc` is true; the box is set for every edge.
struct EdgeShape {
    bool arc;
    double r, cx, cy, start, end; // the arc's circle and the bearings of its ends
    GenareBox box;
};

GenareBox segmentBox(double ax, double ay, double bx, double by) {
    return {std::fmin(ax, bx), std::fmin(ay, by), std::fmax(ax, bx), std::fmax(ay, by)};
}

// The box of an arc: its ends and the points of its circle at the axes' directions that the arc passes.
GenareBox arcBox(const GenareEdge& e, double r, double cx, double cy) {
    GenareBox b = segmentBox(e.fx, e.fy, e.tx, e.ty);
    double s = GEOangle(cx, cy, e.fx, e.fy), t = GEOangle(cx, cy, e.tx, e.ty);
    // A negative r means the arc runs clockwise, so the sweep is measured from its end to its
    // start and `from` is switched to match.
    double sweep = r >= 0 ? GEOdiffAngles(s, t) : GEOdiffAngles(t, s);
    double from = r >= 0 ? s : t, ar = std::fabs(r);
    for (int k = 0; k < 4; ++k) {
        double a = k * 1.5707963267948966;
        // For a half circle of radius 1 about the origin from (1,0) over the top to (-1,0), the
        // ends alone give a flat box; the direction π/2 adds (0,1) and raises ymax to 1. The slack
        // can only enlarge the box, which costs a few more tests but loses no crossing.
        if (GEOdiffAngles(from, a) <= sweep + 1e-9) {
            double x = cx + ar * std::cos(a), y = cy + ar * std::sin(a);
            b = {std::fmin(b.xmin, x), std::fmin(b.ymin, y), std::fmax(b.xmax, x), std::fmax(b.ymax, y)};
        }
    }
    return b;
}

// Exact comparison, as for the knots. Edges that meet at a common end are left out entirely, even
// if they also cross elsewhere.
bool shareEnd(const GenareEdge& a, const GenareEdge& b) {
    auto eq = [](double x1, double y1, double x2, double y2) { return x1 == x2 && y1 == y2; };
    return eq(a.fx, a.fy, b.fx, b.fy) || eq(a.fx, a.fy, b.tx, b.ty) || eq(a.tx, a.ty, b.fx, b.fy) ||
           eq(a.tx, a.ty, b.tx, b.ty);
}

// One ordered pair: straight against straight, straight against arc (the crossings on the straight edge
// itself); arcs against arcs are not tested.
bool crosses(const GenareEdge& a, const EdgeShape& sa, const GenareEdge& b, const EdgeShape& sb) {
    if (!sa.arc && !sb.arc)
        return GEOintersectLineLine(a.fx, a.fy, a.tx, a.ty, b.fx, b.fy, b.tx, b.ty, nullptr, nullptr, nullptr,
                                    nullptr) != 0;
    if (sa.arc && sb.arc) return false;
    // The roles do not depend on the order of the arguments, so both orders of a mixed pair give
    // the same answer.
    const GenareEdge& line = sa.arc ? b : a;
    const EdgeShape& arc = sa.arc ? sa : sb;
    double x[2], y[2], t[2];
    int n = GEOintersectStraightArc(line.fx, line.fy, line.tx, line.ty, arc.cx, arc.cy, arc.r, arc.start,
                                    arc.end, &x[0], &y[0], &x[1], &y[1], &t[0], &t[1]);
    // The arrays hold two points, so no more than two are looked at; a result of 0 or less means
    // no crossing.
    for (int i = 0; i < n && i < 2; ++i)
        if (t[i] >= -1e-12 && t[i] <= 1 + 1e-12) return true;
    return false;
}
} // namespace

// Gives each edge a shape and a box, sorts the boxes into a grid, tests the pairs that share a
// cell, and reports the total. The edges themselves are only read.
void genare_checkIntersections(WorkFile* ctx) {
    SYSmessageShow(ctx, "GENARE", 60);
    const std::vector<GenareEdge>& edges = t_net.edges;
    std::vector<EdgeShape> shape(edges.size());
    // An inverted infinite box, so that the first edge's box replaces it completely.
    GenareBox ext{INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (std::size_t i = 0; i < edges.size(); ++i) {
        const GenareEdge& e = edges[i];
        EdgeShape& s = shape[i];
        s.arc = false;
        s.box = segmentBox(e.fx, e.fy, e.tx, e.ty);
        // An arc whose three points give no circle is treated as the straight line between its
        // ends.
        if (e.arc && GEOarcFrom3Points(e.fx, e.fy, e.ax, e.ay, e.tx, e.ty, &s.r, &s.cx, &s.cy) == 0) {
            s.arc = true;
            s.start = GEOangle(s.cx, s.cy, e.fx, e.fy);
            s.end = GEOangle(s.cx, s.cy, e.tx, e.ty);
            s.box = arcBox(e, s.r, s.cx, s.cy);
        }
        // A small margin: the crossing tests accept touches within their relative tolerance.
        double m = 1e-9 * (std::fabs(s.box.xmax) + std::fabs(s.box.ymax) + std::fabs(s.box.xmin) +
                           std::fabs(s.box.ymin) + 1.0);
        s.box = {s.box.xmin - m, s.box.ymin - m, s.box.xmax + m, s.box.ymax + m};
        ext = {std::fmin(ext.xmin, s.box.xmin), std::fmin(ext.ymin, s.box.ymin),
               std::fmax(ext.xmax, s.box.xmax), std::fmax(ext.ymax, s.box.ymax)};
    }
    long count = 0;
    // Without edges the extent is still the inverted box, and there is nothing to compare.
    if (!edges.empty()) {
        GenareGrid grid;
        grid.reset(ext, edges.size());
        for (std::size_t i = 0; i < edges.size(); ++i)
            grid.insert(static_cast<int>(i), shape[i].box);
        // The cells can be read only after all boxes have been inserted and sealed.
        grid.seal();
        for (int j = 0; j < grid.ny(); ++j)
            for (int i = 0; i < grid.nx(); ++i) {
                GenareGrid::Cell c = grid.cell(i, j);
                // Starting q after p takes each pair once within a cell; the corner test below
                // does the same across cells.
                for (std::size_t p = 0; p < c.size(); ++p)
                    for (std::size_t q = p + 1; q < c.size(); ++q) {
                        const EdgeShape &A = shape[static_cast<std::size_t>(c[p])],
                                        &B = shape[static_cast<std::size_t>(c[q])];
                        // This has to come before the corner test, which needs a common box. The
                        // corner then lies in both boxes, and insert used the same cx and cy, so
                        // the cell it falls in is sure to hold both edges.
                        if (A.box.xmax < B.box.xmin || B.box.xmax < A.box.xmin || A.box.ymax < B.box.ymin ||
                            B.box.ymax < A.box.ymin)
                            continue;
                        // The pair is taken in the one cell that holds the corner of their common box.
                        if (grid.cx(std::fmax(A.box.xmin, B.box.xmin)) != i ||
                            grid.cy(std::fmax(A.box.ymin, B.box.ymin)) != j)
                            continue;
                        const GenareEdge &a = edges[static_cast<std::size_t>(c[p])],
                                         &b = edges[static_cast<std::size_t>(c[q])];
                        if (shareEnd(a, b)) continue;
                        // Both orders are added, so a pair found by both calls raises the count by
                        // 2.
                        count += crosses(a, A, b, B);
                        count += crosses(b, B, a, A);
                    }
            }
    }
    // Sent even when the count is 0.
    SYSmessageEx(ctx, "GENARE", 102, MSG_WARNING, "GENARE", static_cast<int>(count));
}
