// SmallworldCollectDimensiontexts: the value texts of dimensions taken over from Smallworld arrive as text
// objects of their own near the measure lines. For every dimension part of the selection the texts that carry
// its values near its measure line are looked for; a text found exactly once is moved into the part. A part
// for which no text or several qualify is marked with an object key telling what was found, and the run ends
// with how often each case occurred.
//
// The strings of the selection do not change during a run (only texts move), so the chords that the
// separation test crosses and the candidate texts are taken once at the start, into cell indexes: every
// search looks only near a part, so it asks only the cells there (in the order the texts were found).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core.h"
#include "edit.h"
#include "smallworld/sw_common.h"

using namespace spezial::smallworld;

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 2.0 * kPi;
constexpr double kAngleTolerance = 0.1;
constexpr int kTallyPlaces = 10000;
constexpr std::size_t kMaxChainLines = 100;
constexpr double kNearEnds = 10.0;  // how near a G1 text must stand to an end of its measure line

// The state of one run.
struct SwDimensionTally {
    double distance = 3.0;
    long none = 0, one = 0, several = 0;
    std::vector<long> tally = std::vector<long>(kTallyPlaces, 0);

    void count(std::size_t n) {
        if (n == 0) ++none;
        else if (n == 1) ++one;
        else ++several;
        if (n < kTallyPlaces) ++tally[n];
    }
};

double sw_angleModPi(double x) {
    double r = std::fmod(x, kPi);
    if (r < 0) r += kPi;
    if (r >= kPi) r -= kPi;
    return r;
}

bool sw_sameDirection(double a, double b, double tol) {
    return std::fabs(sw_angleModPi(a) - sw_angleModPi(b)) <= std::fabs(tol);
}

// 0 when a - b - c matches 0 modulo π (modulo 2π when `halfTurns` is off) within tol, else 1.
int angleOff(double a, double b, double c, double tol, bool halfTurns) {
    double g = a - b - c;
    if (!std::isfinite(g)) return 1;
    if (g < -tol) {
        g += std::ceil((-tol - g) / kTwoPi) * kTwoPi;
        while (g < -tol)
            g += kTwoPi;
    }
    auto inside = [&](double v) { return v > -tol && v < tol; };
    if (inside(g) || inside(g - kTwoPi)) return 0;
    if (halfTurns && inside(g - kPi)) return 0;
    return 1;
}

int sw_angleOffModPi(double a, double b, double c, double tol) {
    return angleOff(a, b, c, tol, true);
}

int sw_angleOffMod2Pi(double a, double b, double c, double tol) {
    return angleOff(a, b, c, tol, false);
}

double sw_distance(double px, double py, double qx, double qy) {
    return std::hypot(px - qx, py - qy);
}

// A text of a text object: a candidate until it has been moved.
struct Candidate {
    DBText* text;
    DBObject* owner;
    std::string content;
    double x, y, angle;
    bool gone = false;
};

struct Chord {
    double ax, ay, bx, by;
    double xmin, xmax, ymin, ymax;
};

// Ids of boxes in square cells. A box that spans too many cells, or lies beyond the cells' range, is kept
// in a list that every query gets; a query that spans too many cells gets every id.
class CellIndex {
  public:
    explicit CellIndex(double size) : size_(size) {}

    void add(int id, double xmin, double ymin, double xmax, double ymax) {
        ++count_;
        int64_t x0, y0, x1, y1;
        if (!cellsOf(xmin, ymin, xmax, ymax, x0, y0, x1, y1)) {
            always_.push_back(id);
            return;
        }
        for (int64_t cx = x0; cx <= x1; ++cx)
            for (int64_t cy = y0; cy <= y1; ++cy)
                cells_[key(cx, cy)].push_back(id);
    }

    // The ids that may lie in the box, ascending, each once.
    std::vector<int> near(double xmin, double ymin, double xmax, double ymax) const {
        std::vector<int> ids;
        int64_t x0, y0, x1, y1;
        if (!cellsOf(xmin, ymin, xmax, ymax, x0, y0, x1, y1)) {
            for (int i = 0; i < count_; ++i)
                ids.push_back(i);
            return ids;
        }
        ids = always_;
        for (int64_t cx = x0; cx <= x1; ++cx)
            for (int64_t cy = y0; cy <= y1; ++cy) {
                auto it = cells_.find(key(cx, cy));
                if (it != cells_.end()) ids.insert(ids.end(), it->second.begin(), it->second.end());
            }
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        return ids;
    }

  private:
    static constexpr double kRange = 1e15;
    static constexpr int64_t kMaxCells = 4096;

    bool cellsOf(double xmin, double ymin, double xmax, double ymax, int64_t& x0, int64_t& y0, int64_t& x1,
                 int64_t& y1) const {
        double c[4] = {xmin / size_, ymin / size_, xmax / size_, ymax / size_};
        for (double v : c)
            if (!(std::fabs(v) < kRange)) return false;
        x0 = static_cast<int64_t>(std::floor(c[0])), y0 = static_cast<int64_t>(std::floor(c[1]));
        x1 = static_cast<int64_t>(std::floor(c[2])), y1 = static_cast<int64_t>(std::floor(c[3]));
        return x1 >= x0 && y1 >= y0 && (x1 - x0 + 1) * (y1 - y0 + 1) <= kMaxCells;
    }
    static std::pair<int64_t, int64_t> key(int64_t cx, int64_t cy) { return {cx, cy}; }

    double size_;
    int count_ = 0;
    std::map<std::pair<int64_t, int64_t>, std::vector<int>> cells_;
    std::vector<int> always_;
};

class Collector {
  public:
    Collector(WorkFile* ctx, const SwLineKeys& keys, double distance)
        : ctx_(ctx), keys_(keys), out_(DBgetIOpipes(ctx)), texts_(std::max(kNearEnds, std::fabs(distance))),
          chordCells_(std::max(kNearEnds, std::fabs(distance))) {
        tally_.distance = distance;
    }

    void run(bool silent) {
        parts_ = sw_collectParts(ctx_);
        takeCandidates();
        takeChords();
        uint32_t echo = getEcho(ctx_);
        bool quiet = silent || (echo & ECHO_SILENT);
        for (std::size_t i = 0; i < parts_.size(); ++i) {
            const SwPart& p = parts_[i];
            if (sw_isG1(p)) collectG1(p);
            else if (sw_isP(p)) collectP(i);
            else if (sw_sameCaseBlind(p.kind, "SD") || sw_sameCaseBlind(p.kind, "SF")) collectSD(p);
            if (quiet) continue;
            if (echo & ECHO_VERBOSE) IOputs(out_, "\n");
            if (i % 256 == 0)
                SYSmessageEx(ctx_, "SPEZ", 18, MSG_REPORT, nullptr, static_cast<long>(i),
                             static_cast<long>(parts_.size()));
        }
        SYSmessageEx(ctx_, "SPEZ", 19, MSG_REPORT, nullptr, tally_.none, tally_.one, tally_.several);
        for (int n = 0; n < kTallyPlaces; ++n)
            if (tally_.tally[n] != 0) SYSmessageEx(ctx_, "SPEZ", 20, MSG_REPORT, nullptr, n, tally_.tally[n]);
    }

  private:
    // ---- What the run reads once ----

    void takeCandidates() {
        for (const SwPart& p : parts_) {
            if (!p.kind.empty()) continue;
            for (DBText* t = DBfirstTextElementOfObject(p.object); t; t = DBnextTextElementOfObject(t)) {
                TextSettings ts{};
                if (DBreturnTextSettings(t, &ts, 1) != 0) continue;
                char buffer[101] = "";
                DBreturnTextString(t, buffer, static_cast<int>(sizeof buffer));
                texts_.add(static_cast<int>(candidates_.size()), ts.x, ts.y, ts.x, ts.y);
                candidates_.push_back({t, p.object, buffer, ts.x, ts.y, static_cast<double>(ts.angle)});
            }
        }
    }

    void takeChords() {
        for (DBObject* o = DBfirstObjectOfSelectionList(ctx_); o; o = DBnextObjectOfSelectionList(o))
            for (DBString* s = DBfirstStringElementOfObject(o); s; s = DBnextStringElementOfObject(s)) {
                std::vector<SwPoint> pts = sw_points(s);
                if (pts.size() == 1) ++singlePointStrings_;
                if (pts.size() < 2) continue;
                const SwPoint &a = pts.front(), &b = pts.back();
                Chord c{a.x, a.y, b.x, b.y, std::min(a.x, b.x), std::max(a.x, b.x), std::min(a.y, b.y),
                        std::max(a.y, b.y)};
                chordCells_.add(static_cast<int>(chords_.size()), c.xmin, c.ymin, c.xmax, c.ymax);
                chords_.push_back(c);
            }
    }

    // ---- Geometric tests ----

    void singlePointLine() { SYSmessageEx(ctx_, "SPEZ", 17, MSG_REPORT); }

    // Whether a line of the selection lies between the text and the measure line: the way from the text
    // towards the line's nearest point, stopped 0.1 before the line, crosses the chord of a string.
    bool sw_textSeparatedFromLine(const Candidate& t, DBString* line) {
        if (sw_points(line).size() < 2) {
            singlePointLine();
            return false;
        }
        int found = 1;
        DBPoint* point = nullptr;
        uint32_t flags = 0;
        double nx = 0, ny = 0;
        DBidentifyPointsInElementUsingPath(line, t.x, t.y, 0.0, &found, &point, &flags, &nx, &ny, 0, nullptr);
        if (found == 0) return false;
        double d = sw_distance(nx, ny, t.x, t.y);
        if (d == 0.0) return false;  // the text stands on the line
        double qx = nx + 0.1 * (t.x - nx) / d, qy = ny + 0.1 * (t.y - ny) / d;
        for (long k = 0; k < singlePointStrings_; ++k)
            singlePointLine();
        double xmin = std::min(t.x, qx), xmax = std::max(t.x, qx), ymin = std::min(t.y, qy),
               ymax = std::max(t.y, qy);
        for (int id : chordCells_.near(xmin, ymin, xmax, ymax)) {
            const Chord& c = chords_[id];
            if (c.xmax < xmin || c.xmin > xmax || c.ymax < ymin || c.ymin > ymax) continue;
            if (GEOintersectLineLine(t.x, t.y, qx, qy, c.ax, c.ay, c.bx, c.by, nullptr, nullptr, nullptr,
                                     nullptr) > 0)
                return true;
        }
        return false;
    }

    // The measure line: the part's first string with the measure-line number.
    DBString* measureLine(DBObject* o) const {
        for (DBString* s = DBfirstStringElementOfObject(o); s; s = DBnextStringElementOfObject(s)) {
            StringSettings ss{};
            if (DBreturnStringSettings(s, &ss, 1) == 0 && ss.dky == keys_.measure) return s;
        }
        return nullptr;
    }

    // The measure line's points, or none after the message of a missing line or one of a single point.
    bool measurePoints(DBObject* o, DBString*& line, std::vector<SwPoint>& pts) {
        line = measureLine(o);
        if (!line) {
            SYSmessageEx(ctx_, "SPEZ", 16, MSG_REPORT);
            return false;
        }
        pts = sw_points(line);
        if (pts.size() < 2) {
            singlePointLine();
            return false;
        }
        return true;
    }

    // Nearness to a part: to one of its points or to the middle of a string's first and last point.
    struct PartShape {
        std::vector<SwPoint> vertices, chordMiddles;
        bool near(double x, double y, double distance) const {
            for (const SwPoint& v : vertices)
                if (sw_distance(x, y, v.x, v.y) <= distance) return true;
            for (const SwPoint& m : chordMiddles)
                if (sw_distance(x, y, m.x, m.y) <= distance) return true;
            return false;
        }
    };

    static PartShape shapeOf(DBObject* o) {
        PartShape s;
        for (DBString* str = DBfirstStringElementOfObject(o); str; str = DBnextStringElementOfObject(str)) {
            std::vector<SwPoint> pts = sw_points(str);
            if (pts.empty()) continue;
            s.vertices.insert(s.vertices.end(), pts.begin(), pts.end());
            s.chordMiddles.push_back({(pts.front().x + pts.back().x) / 2, (pts.front().y + pts.back().y) / 2});
        }
        return s;
    }

    // The candidates that can lie within 10 of either end of a measure line, in the order found.
    std::vector<int> nearEnds(const SwPoint& a, const SwPoint& b) const {
        std::vector<int> ids = texts_.near(a.x - kNearEnds, a.y - kNearEnds, a.x + kNearEnds, a.y + kNearEnds);
        std::vector<int> more = texts_.near(b.x - kNearEnds, b.y - kNearEnds, b.x + kNearEnds, b.y + kNearEnds);
        ids.insert(ids.end(), more.begin(), more.end());
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        return ids;
    }

    // The candidates that can lie within the search distance of a part, in the order found.
    std::vector<int> nearShape(const PartShape& shape) const {
        double xmin = INFINITY, ymin = INFINITY, xmax = -INFINITY, ymax = -INFINITY;
        for (const std::vector<SwPoint>* list : {&shape.vertices, &shape.chordMiddles})
            for (const SwPoint& p : *list) {
                xmin = std::min(xmin, p.x), ymin = std::min(ymin, p.y);
                xmax = std::max(xmax, p.x), ymax = std::max(ymax, p.y);
            }
        double r = std::fabs(tally_.distance);
        return texts_.near(xmin - r, ymin - r, xmax + r, ymax + r);
    }

    // ---- Changes: each kept for undo before it is made ----

    void keep(DBObject* o) { DBtransactionKeepObject(ctx_, o); }

    void mark(DBObject* part, long key) {
        keep(part);
        DBaddObjectKeys(part, static_cast<int16_t>(std::min(key, 32767L)));
    }

    void move(Candidate* c, DBObject* part) {
        if (c->gone) return;
        keep(part);
        keep(c->owner);
        if (!DBcopyElement(c->text, part, 1.0, 1.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1)) return;
        DBdeleteElement(c->text);
        c->gone = true;
    }

    // ---- The parts ----

    void collectG1(const SwPart& p) {
        DBObject* o = p.object;
        if (DBfirstTextElementOfObject(o)) return;
        DBString* line = nullptr;
        std::vector<SwPoint> pts;
        if (!measurePoints(o, line, pts)) return;
        const SwPoint &a = pts.front(), &b = pts.back();
        double angle = GEOangle(a.x, a.y, b.x, b.y);
        double value = sw_measuredValue(o, "gemwert2");
        std::string v = sw_formatValue(value);
        std::vector<Candidate*> values, zeros;
        std::vector<int> near = nearEnds(a, b);
        for (int id : near) {
            Candidate& c = candidates_[id];
            if (c.gone) continue;
            bool isValue = c.content == v, isZero = c.content == "0.0";
            if (!isValue && !isZero) continue;
            if (!(sw_distance(c.x, c.y, a.x, a.y) <= 10.0 || sw_distance(c.x, c.y, b.x, b.y) <= 10.0)) continue;
            if (sw_angleOffModPi(angle, c.angle, kPi / 2, kAngleTolerance) != 0) continue;
            double fx = a.x, fy = a.y;
            GEOperpendicularToLine(c.x, c.y, a.x, a.y, b.x, b.y, &fx, &fy, nullptr);
            if (isValue &&
                (sw_distance(fx, fy, b.x, b.y) <= 2.5 || sw_distance(fx, fy, a.x, a.y) <= 2.5) &&
                !sw_textSeparatedFromLine(c, line))
                values.push_back(&c);
            if (isZero && sw_distance(fx, fy, a.x, a.y) <= tally_.distance && !sw_textSeparatedFromLine(c, line))
                zeros.push_back(&c);
        }
        if (zeros.size() > 1 && values.size() == 1) {
            // The zero text belongs at the other end of the value text's line: a measure length away from
            // it, turned like it.
            const Candidate& pv = *values.front();
            zeros.clear();
            for (int id : near) {
                Candidate& c = candidates_[id];
                if (c.gone || c.content != "0.0") continue;
                if (sw_angleOffMod2Pi(pv.angle, c.angle, 0, kAngleTolerance) != 0) continue;
                if (!(sw_distance(c.x, c.y, a.x, a.y) <= 10.0 || sw_distance(c.x, c.y, b.x, b.y) <= 10.0)) continue;
                if (!(std::fabs(sw_distance(c.x, c.y, pv.x, pv.y) - value) <= value * 0.1 + 2.0)) continue;
                if (sw_angleOffMod2Pi(GEOangle(c.x, c.y, pv.x, pv.y), pv.angle, kPi / 2, kAngleTolerance) != 0)
                    continue;
                zeros.push_back(&c);
            }
        }
        tally_.count(values.size());
        if (values.size() == 1) move(values.front(), o);
        else if (values.size() > 1) mark(o, 10000 + static_cast<long>(values.size()));
        tally_.count(zeros.size());
        // With the value 0 one text can be both; it moves once.
        if (zeros.size() == 1) move(zeros.front(), o);
        else if (zeros.empty()) mark(o, 19999);
        else mark(o, 20000 + static_cast<long>(zeros.size()));
    }

    // The first value of a P, SD or SF part: a text with it near the part, along the measure line.
    void collectFirstValue(DBObject* o, DBString* line, double angle, const PartShape& shape,
                           const std::string& w) {
        std::vector<Candidate*> found;
        for (int id : nearShape(shape)) {
            Candidate& c = candidates_[id];
            if (c.gone || c.content != w) continue;
            if (!shape.near(c.x, c.y, tally_.distance)) continue;
            if (sw_angleOffModPi(angle, c.angle, 0, kAngleTolerance) != 0) continue;
            if (sw_textSeparatedFromLine(c, line)) continue;
            found.push_back(&c);
        }
        tally_.count(found.size());
        if (found.empty()) mark(o, 9999);
        else if (found.size() == 1) move(found.front(), o);
        else mark(o, 10000 + static_cast<long>(found.size()));
    }

    void collectP(std::size_t index) {
        DBObject* o = parts_[index].object;
        DBString* line = nullptr;
        std::vector<SwPoint> pts;
        if (!measurePoints(o, line, pts)) return;
        const SwPoint &f = pts.front(), &l = pts.back();
        double angle = GEOangle(f.x, f.y, l.x, l.y);
        PartShape shape = shapeOf(o);
        std::string w1 = sw_formatValue(sw_measuredValue(o, "gemwert1"));
        if (!sw_hasText(o, w1)) collectFirstValue(o, line, angle, shape, w1);
        std::string w2 = sw_formatValue(sw_measuredValue(o, "gemwert2"));
        if (w2 == "0.0" || sw_hasText(o, w2)) return;
        std::vector<Candidate*> found;
        for (int id : nearShape(shape)) {
            Candidate& c = candidates_[id];
            if (c.gone || c.content != w2) continue;
            if (!shape.near(c.x, c.y, tally_.distance)) continue;
            if (!sw_sameDirection(angle, c.angle, kAngleTolerance)) continue;
            found.push_back(&c);
        }
        tally_.count(found.size());
        if (found.empty()) mark(o, 9999);
        else if (found.size() == 1) move(found.front(), o);
        else assignChainText(index, f, l, angle, w2, found);
    }

    void collectSD(const SwPart& p) {
        DBObject* o = p.object;
        if (DBfirstTextElementOfObject(o)) return;
        DBString* line = nullptr;
        std::vector<SwPoint> pts;
        if (!measurePoints(o, line, pts)) return;
        const SwPoint &f = pts.front(), &l = pts.back();
        collectFirstValue(o, line, GEOangle(f.x, f.y, l.x, l.y), shapeOf(o),
                          sw_formatValue(sw_measuredValue(o, "gemwert2")));
    }

    // ---- Chains ----

    // The first points of the measure lines of the chain's other parts that still lack the running value.
    std::vector<SwPoint> sw_findChainLines(std::size_t index, double angle, const std::string& w2) {
        std::vector<SwPoint> lines;
        const SwPart& self = parts_[index];
        std::string own;
        if (!cmdlib_attributeValue(self.object, "gemwert2", own)) return lines;
        for (std::size_t i = 0; i < parts_.size() && lines.size() < kMaxChainLines; ++i) {
            const SwPart& q = parts_[i];
            if (i == index || !sw_isP(q) || !sw_sameGroup(self, q)) continue;
            if (sw_formatValue(sw_measuredValue(q.object, "gemwert2")) != w2) continue;
            if (sw_hasText(q.object, w2)) continue;
            for (DBString* s = DBfirstStringElementOfObject(q.object); s; s = DBnextStringElementOfObject(s)) {
                StringSettings ss{};
                if (DBreturnStringSettings(s, &ss, 1) != 0 || ss.dky != keys_.measure) continue;
                std::vector<SwPoint> pts = sw_points(s);
                if (pts.empty()) continue;
                const SwPoint &a = pts.front(), &b = pts.back();
                if (!sw_sameDirection(GEOangle(a.x, a.y, b.x, b.y), angle, kAngleTolerance)) continue;
                lines.push_back(a);
                break;
            }
        }
        return lines;
    }

    // Several lines of one chain end at the same running value: lines and texts are ranked across the
    // chain's direction, and the part takes the text of its own line's rank.
    void assignChainText(std::size_t index, const SwPoint& f, const SwPoint& l, double angle,
                         const std::string& w2, const std::vector<Candidate*>& texts) {
        DBObject* o = parts_[index].object;
        std::vector<SwPoint> others = sw_findChainLines(index, angle, w2);
        if (others.size() == kMaxChainLines) others.pop_back();
        std::size_t lineCount = others.size() + 1;
        if (lineCount != texts.size()) {
            mark(o, 10000 + static_cast<long>(texts.size()));
            return;
        }
        double dx = l.x - f.x, dy = l.y - f.y;
        double rx = f.x - dy, ry = f.y + dx;
        auto keyOf = [&](double x, double y) {
            double ix, iy, t1 = 0, t2 = 0;
            if (GEOintersectStraightStraight(f.x, f.y, rx, ry, x, y, x + dx, y + dy, &ix, &iy, &t1, &t2) == 0)
                return 0.0;
            return t1;
        };
        struct Ranked {
            double key;
            std::size_t index;
        };
        std::vector<Ranked> lineKeys, textKeys;
        for (std::size_t i = 0; i < others.size(); ++i)
            lineKeys.push_back({keyOf(others[i].x, others[i].y), i});
        lineKeys.push_back({0.0, others.size()});  // the part's own line
        for (std::size_t i = 0; i < texts.size(); ++i) {
            // A text has no points of its own; its reference point stands for it.
            double x = texts[i]->x, y = texts[i]->y;
            if (DBPoint* p = DBfirstPointOfString(texts[i]->text)) {
                PointSettings ps{};
                if (DBreturnPointSettings(p, &ps, 1) == 0) x = ps.x, y = ps.y;
            }
            textKeys.push_back({keyOf(x, y), i});
        }
        auto byKey = [](const Ranked& a, const Ranked& b) { return a.key < b.key; };
        std::stable_sort(lineKeys.begin(), lineKeys.end(), byKey);
        std::stable_sort(textKeys.begin(), textKeys.end(), byKey);
        for (std::size_t r = 0; r < lineKeys.size(); ++r)
            if (lineKeys[r].index == others.size()) {
                move(texts[textKeys[r].index], o);
                return;
            }
    }

    WorkFile* ctx_;
    SwLineKeys keys_;
    IOPipes* out_;
    SwDimensionTally tally_;
    std::vector<SwPart> parts_;
    std::vector<Candidate> candidates_;
    std::vector<Chord> chords_;
    CellIndex texts_, chordCells_;
    long singlePointStrings_ = 0;
};

} // namespace

TERVALO_EXPORT CommandResult SmallworldCollectDimensiontexts(int argc, char** argv, WorkFile* ctx) {
    SwLineKeys keys;
    if (!sw_readLineKeys(argc, argv, keys)) return 1;
    double distance = 3.0;
    if (SYShasValueSwitchDouble(argc, argv, "distance", &distance) < 0 || !std::isfinite(distance)) {
        const char* given = SYShasValueSwitchText(argc, argv, "distance");
        SYSmessageEx(ctx, "SmallworldCollectDimensiontexts", 1, MSG_ERROR, nullptr, given ? given : "");
        return 1;
    }
    Collector(ctx, keys, distance).run(SYShasSwitch(argc, argv, "SILENT") > 0);
    return 0;
}
