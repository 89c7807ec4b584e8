// Profile records and the bands they describe.
//
// A band is drawn as its outer edge (forward along the axis) and its inner edge (backward), each beginning
// with a jump, and the band's first outer point once more. A band further out takes the widths of the bands
// nearer the axis as its inner offset, and their width changes become vertices of its edges.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "construction/profile_lines.h"
#include "support/raba/objrefdb.h"

namespace {
constexpr int kMaxWords = 1000;
constexpr int kObjectKey = 11911;

bool readInt(const char* word, int32_t* value) {
    int v = 0;
    if (std::sscanf(word, "%d", &v) != 1) return false;
    *value = v;
    return true;
}

// Whatever whole number the word begins with, else 0.
int32_t lenientInt(const char* word) { return static_cast<int32_t>(std::atoi(word)); }

double readReal(const char* word) {
    double v = 0.0;
    if (std::sscanf(word, "%lf", &v) != 1 || !std::isfinite(v)) return 0.0;
    return v;
}

bool isMultiObjectWord(const char* word) {
    if (*word == '/') ++word;
    return SYSstrcasecmp(word, "MULTIOBJECT") == 0;
}

void addInfo(DBObject* object, const char* name, const char* value) {
    DBaddInfo(object, name, value, static_cast<int>(std::strlen(value)) + 1, 1);
}

// "name:=<type letter>value": the value without its type letter; for the letter f the first comma is the
// decimal point.
void addAssignment(DBObject* object, const char* word) {
    const char* mark = std::strstr(word, ":=");
    if (!mark || mark == word) return;
    std::string name(word, static_cast<std::size_t>(mark - word));
    std::string value = mark[2] ? mark + 3 : "";
    if (mark[2] == 'f' || mark[2] == 'F') {
        std::size_t comma = value.find(',');
        if (comma != std::string::npos) value[comma] = '.';
    }
    addInfo(object, name.c_str(), value.c_str());
}

struct Words {
    char* slots[kMaxWords + 1] = {};
    char** words = slots;
    int count = 0;
    explicit Words(const char* line) { count = SYSparseArgs(&words, kMaxWords + 1, line); }
    ~Words() { SYSfreeArgs(words, count, slots); }
    Words(const Words&) = delete;
    Words& operator=(const Words&) = delete;
};
} // namespace

int cons_readProfileRecords(int argc, char** argv, ProfileRecord* records, int room, WorkFile* ctx) noexcept {
    if (argc < 1) return -2;
    if (argc > kMaxWords) return -1;
    if (argc == 1 && std::strcmp(argv[0], "-1") == 0) return -5;
    bool multi = SYShasSwitch(argc, argv, "MULTIOBJECT") != 0;
    DBPlan* plan = DBgetOpenPlan(ctx);
    if (!plan) {
        SYSmessageEx(ctx, "Profile", 7, MSG_WARNING);
        return -1;
    }
    int count = 0;
    DBObject* firstObject = nullptr;
    for (int i = 0; i < argc && count < room; ++i) {
        Words line(argv[i]);
        // The switch itself, with or without its slash, is no record line.
        if (multi && line.count == 1 && isMultiObjectWord(line.words[0])) continue;
        if (line.count > kMaxWords) return -3;
        if (line.count < 12) return -4;
        ProfileRecord r{};
        DBObject* object = firstObject;
        if (multi || !firstObject) {
            int16_t key = kObjectKey;
            object = DBaddObject(plan, &key, 1);
            if (!object) {
                SYSmessageEx(ctx, "Profile", 8, MSG_WARNING);
                return -1;
            }
            DBselectObjectsByObjectlist(ctx, SEL_IOR, &object, 1);
        }
        bool named = line.count >= 13;
        std::snprintf(r.name, sizeof r.name, "%s", named ? line.words[0] : "unbekannt");
        if (multi || !firstObject) addInfo(object, "KNOT_AB_A1", r.name);
        if (!firstObject) firstObject = object;
        r.object = object;
        char** w = line.words + (named ? 1 : 0);
        r.position = readReal(w[0]);
        r.width = readReal(w[1]);
        r.length = readReal(w[2]);
        if (!readInt(w[3], &r.key)) {
            SYSmessageEx(ctx, "Profile", 9, MSG_REPORT, nullptr, r.name, r.position);
            continue;
        }
        r.mode = lenientInt(w[4]);
        if (!readInt(w[5], &r.areaKey)) {
            SYSmessageEx(ctx, "Profile", 10, MSG_REPORT, nullptr, r.name, r.position);
            continue;
        }
        r.kind = lenientInt(w[6]);
        r.start = readReal(w[7]);
        r.end = readReal(w[8]);
        r.widthAtStart = readReal(w[9]);
        r.widthAtEnd = readReal(w[10]);
        r.extra = lenientInt(w[11]);
        for (int k = (named ? 13 : 12); k < line.count; ++k)
            addAssignment(object, line.words[k]);
        if (!(r.length > 0.0)) {
            SYSmessageEx(ctx, "Profile", 11, MSG_REPORT, nullptr, r.name, r.position);
            continue;
        }
        if (r.kind == 2 && r.width + r.widthAtStart + r.widthAtEnd != 0.0) {
            SYSmessageEx(ctx, "Profile", 12, MSG_REPORT, nullptr, r.name, r.position);
            continue;
        }
        records[count++] = r;
    }
    return count;
}

namespace {
// A point of a band while it is built. Kinds: 1 band start or the second node of a break, 2 end of an
// incoming axis segment at a vertex, 3 start of the outgoing one, 4 band end or the first node of a break.
struct Node {
    double x, y;
    double dx, dy;  // unit direction of the axis
    double inner, outer;
    double station;
    int kind;
};

struct Axis {
    std::vector<double> x, y, station;
    double length = 0;

    explicit Axis(DBElement* string) {
        for (DBPoint* p = DBfirstPointOfString(string); p; p = DBnextPointOfString(p)) {
            PointSettings s{};
            if (DBreturnPointSettings(p, &s, 1) != 0) continue;
            if (!x.empty() && GEOcmpPoints(x.back(), y.back(), s.x, s.y)) continue;
            length += x.empty() ? 0.0 : std::hypot(s.x - x.back(), s.y - y.back());
            x.push_back(s.x);
            y.push_back(s.y);
            station.push_back(length);
        }
    }
    std::size_t segments() const { return x.size() < 2 ? 0 : x.size() - 1; }
    void direction(std::size_t seg, double& dx, double& dy) const {
        double l = station[seg + 1] - station[seg];
        dx = (x[seg + 1] - x[seg]) / l;
        dy = (y[seg + 1] - y[seg]) / l;
    }
    // The point at a station; at a vertex, `leaving` takes the direction of the piece that leaves it.
    void at(double s, bool leaving, double& px, double& py, double& dx, double& dy) const {
        std::size_t seg = 0;
        while (seg + 1 < segments() && (leaving ? station[seg + 1] <= s : station[seg + 1] < s))
            ++seg;
        direction(seg, dx, dy);
        double t = s - station[seg];
        px = x[seg] + t * dx;
        py = y[seg] + t * dy;
    }
};

bool sameStation(double a, double b, double scale) { return std::fabs(a - b) <= 1e-9 * (1.0 + scale); }

// Two coincident nodes at a station strictly between two neighbours, interpolated between them.
void insertBreak(std::vector<Node>& nodes, double station, double scale) {
    for (std::size_t i = 0; i + 1 < nodes.size(); ++i) {
        const Node& a = nodes[i];
        const Node& b = nodes[i + 1];
        if (sameStation(station, a.station, scale) || sameStation(station, b.station, scale)) return;
        if (station > a.station && station < b.station) {
            double t = (station - a.station) / (b.station - a.station);
            Node n = a;
            n.x = a.x + t * (b.x - a.x);
            n.y = a.y + t * (b.y - a.y);
            n.inner = a.inner + t * (b.inner - a.inner);
            n.outer = a.outer + t * (b.outer - a.outer);
            n.station = station;
            n.kind = 4;
            Node m = n;
            m.kind = 1;
            nodes.insert(nodes.begin() + static_cast<std::ptrdiff_t>(i) + 1, {n, m});
            return;
        }
    }
}

// Joins P0->P1 with P2->P3: 3 when P1 and P2 coincide, 2 when parallel, 1 (P1 and P2 replaced by the
// crossing) when it lies on or beyond P0 on the first line and on or before P3 on the second, else 4.
int cornerJoin(double p0x, double p0y, double& p1x, double& p1y, double& p2x, double& p2y, double p3x, double p3y) {
    if (GEOcmpPoints(p1x, p1y, p2x, p2y)) return 3;
    double x, y, t1, t2;
    if (!GEOintersectStraightStraight(p0x, p0y, p1x, p1y, p2x, p2y, p3x, p3y, &x, &y, &t1, &t2)) return 2;
    if (t1 >= 0.0 && t2 <= 1.0) {
        p1x = p2x = x;
        p1y = p2y = y;
        return 1;
    }
    return 4;
}

// Cuts the loops of a stretch of one string: where a segment crosses a later one that does not touch it,
// the points between them go and the crossing takes their place. The segment that ends at `last` is not
// tested, so `last` stays.
void removeStringLoops(DBPoint* first, DBPoint* last) {
    if (!first || !last) return;
    for (DBPoint* seg = first; seg && seg != last; seg = DBnextPointOfString(seg)) {
        DBPoint* segEnd = DBnextPointOfString(seg);
        if (!segEnd || segEnd == last) return;
        double ax, ay, bx, by;
        if (!objref_pointXY(seg, &ax, &ay) || !objref_pointXY(segEnd, &bx, &by)) return;
        DBPoint* q0 = DBnextPointOfString(segEnd);
        while (q0 && q0 != last) {
            DBPoint* q1 = DBnextPointOfString(q0);
            if (!q1 || q1 == last) break;
            double cx, cy, dx, dy, x, y;
            if (objref_pointXY(q0, &cx, &cy) && objref_pointXY(q1, &dx, &dy) &&
                GEOintersectLineLine(ax, ay, bx, by, cx, cy, dx, dy, &x, &y, nullptr, nullptr)) {
                int between = 0;
                for (DBPoint* p = DBnextPointOfString(seg); p && p != q1; p = DBnextPointOfString(p))
                    ++between;
                DBdeletePoint(DBnextPointOfString(seg), between);
                double xyz[3] = {x, y, 0.0};
                DBinsertPoint(seg, xyz, 1, 0, 0, 0);
            }
            q0 = q1;
        }
    }
}

// Width of an inner record at a node (before the side's sign).
double innerWidth(const ProfileRecord* records, int index, const Node& node, double scale, double axisLength) {
    const ProfileRecord& r = records[index];
    if (r.mode == 1) return index > 0 && records[index - 1].position == r.position ? 0.0 : r.width;
    if (r.mode != 2) return 0.0;
    double s = r.start * scale, e = r.end * scale;
    if (node.kind == 1) return sameStation(node.station, s, axisLength) ? r.widthAtStart : 0.0;
    if (node.kind == 4) return sameStation(node.station, e, axisLength) ? r.widthAtEnd : 0.0;
    if (node.station >= s && node.station < e && e > s)
        return r.widthAtStart + (r.widthAtEnd - r.widthAtStart) * (node.station - s) / (e - s);
    return 0.0;
}

// One edge of a band as points: the offset points of the nodes (forward or backward), corners at axis
// vertices joined. Sets `loops` when a corner may leave a loop.
std::vector<std::pair<double, double>> edgePoints(const std::vector<Node>& nodes, bool outer, bool forward,
                                                  bool& loops) {
    std::size_t n = nodes.size();
    auto offsetPoint = [&](std::size_t k, double& px, double& py) {
        const Node& nd = nodes[forward ? k : n - 1 - k];
        double off = outer ? nd.outer : nd.inner;
        px = nd.x - off * nd.dy;  // left normal (-dy, dx)
        py = nd.y + off * nd.dx;
    };
    auto kindAt = [&](std::size_t k) { return nodes[forward ? k : n - 1 - k].kind; };
    auto stationAt = [&](std::size_t k) { return nodes[forward ? k : n - 1 - k].station; };
    // Walking backward, a vertex is met at its outgoing node first.
    int cornerFirst = forward ? 2 : 3, cornerSecond = forward ? 3 : 2;
    std::vector<std::pair<double, double>> out;
    for (std::size_t k = 0; k < n; ++k) {
        double px, py;
        offsetPoint(k, px, py);
        if (kindAt(k) == cornerFirst && k > 0 && k + 1 < n && kindAt(k + 1) == cornerSecond) {
            std::size_t next = k + 2;
            while (next < n && stationAt(next) == stationAt(k))
                ++next;
            double p0x, p0y, p2x, p2y, p3x, p3y;
            offsetPoint(k - 1, p0x, p0y);
            offsetPoint(k + 1, p2x, p2y);
            if (next < n) {
                offsetPoint(next, p3x, p3y);
                int code = cornerJoin(p0x, p0y, px, py, p2x, p2y, p3x, p3y);
                if (code == 1) {
                    out.emplace_back(px, py);
                    ++k;
                    continue;
                }
                if (code == 2 || code == 4) loops = true;
            }
            out.emplace_back(px, py);
            out.emplace_back(p2x, p2y);
            ++k;
            continue;
        }
        out.emplace_back(px, py);
    }
    return out;
}
} // namespace

bool cons_buildProfileLines(WorkFile* ctx, DBElement* axisString, DBObject* object, int side, ProfileRecord* records,
                            int count, int* startIndex) noexcept {
    if (!axisString || !records || !startIndex) return false;
    try {
        Axis axis(axisString);
        if (axis.segments() == 0 || !(axis.length > 0.0)) return false;
        double nominal = 0.0;
        for (int i = 0; i < count; ++i)
            nominal = std::max(nominal, records[i].mode == 1 ? records[i].length : records[i].end);
        // No nominal length would stretch every station to infinity.
        if (!(nominal > 0.0)) return false;
        double scale = axis.length / nominal;
        double sign = side == 1 ? -1.0 : 1.0;
        int step = side == 1 ? 1 : -1;

        std::vector<Node> nodes;
        DBString* band = nullptr;
        bool loops = false;
        int previous = -1;
        for (int i = *startIndex; i >= 0 && i < count; i += step) {
            const ProfileRecord& r = records[i];
            if (r.kind != 1 && r.kind != 2) {
                SYSmessageEx(ctx, "Profile", 13, MSG_ERROR, nullptr, r.kind);
                return false;
            }
            bool continues = previous >= 0 && r.position == records[previous].position &&
                             r.start == records[previous].end;
            if (continues && !object && r.object != records[previous].object) {
                DBdeleteObject(r.object);
                records[i].object = records[previous].object;
            }
            if (!continues) {
                DBObject* target = object ? object : r.object;
                band = target ? DBaddString(target, 0, r.key, r.kind == 1 ? r.areaKey : 0) : nullptr;
                if (!band) {
                    SYSmessageEx(ctx, "PARALLEL", 113, MSG_ERROR);
                    return false;
                }
                nodes.clear();
            }
            double ws = sign * (r.mode == 2 ? r.widthAtStart : r.width);
            double we = sign * (r.mode == 2 ? r.widthAtEnd : r.width);
            double ss = r.start * scale, se = r.end * scale;
            auto width = [&](double st) { return se > ss ? ws + (we - ws) * (st - ss) / (se - ss) : ws; };
            auto add = [&](double st, int kind, bool leaving, const double* dir) {
                Node n{};
                axis.at(st, leaving, n.x, n.y, n.dx, n.dy);
                if (dir) {
                    n.dx = dir[0];
                    n.dy = dir[1];
                }
                n.station = st;
                n.kind = kind;
                n.outer = width(st);
                n.inner = 0.0;
                nodes.push_back(n);
            };
            add(ss, 1, true, nullptr);
            for (std::size_t v = 1; v + 1 < axis.x.size(); ++v) {
                double st = axis.station[v];
                if (st < ss || st >= se) continue;
                double in[2], outd[2];
                axis.direction(v - 1, in[0], in[1]);
                axis.direction(v, outd[0], outd[1]);
                if (!GEOcmpPoints(in[0], in[1], outd[0], outd[1])) add(st, 2, false, in);
                add(st, 3, true, outd);
            }
            add(se, 4, false, nullptr);
            previous = i;

            int next = i + step;
            bool nextContinues = next >= 0 && next < count && records[next].position == r.position &&
                                 records[next].start == r.end && (records[next].kind == 1 || records[next].kind == 2);
            if (nextContinues) continue;

            // The band is complete: the bands nearer the axis on the same side shape it.
            bool positive = r.position > 0.0;
            std::vector<int> inner;
            for (int k = 0; k < count; ++k) {
                const ProfileRecord& o = records[k];
                if ((o.position > 0.0) != positive) continue;
                if (side == 1 ? o.position < r.position : o.position > r.position) inner.push_back(k);
            }
            for (int k : inner) {
                insertBreak(nodes, records[k].start * scale, axis.length);
                insertBreak(nodes, records[k].end * scale, axis.length);
            }
            for (Node& n : nodes) {
                double kept = 0.0;
                for (int k : inner) {
                    if (records[k].kind != 1) continue;
                    double w = innerWidth(records, k, n, scale, axis.length);
                    if (w == 0.0 || records[k].position == kept) continue;
                    n.outer += sign * w;
                    n.inner += sign * w;
                    kept = std::trunc(records[k].position);
                }
            }
            auto put = [&](double x, double y, int code) {
                double xyz[3] = {x, y, 0.0};
                return DBaddPointExisting(band, xyz, code, 0, 0, 0);
            };
            std::vector<std::pair<double, double>> outerEdge = edgePoints(nodes, true, true, loops);
            DBPoint* firstPoint = nullptr;
            DBPoint* lastOuter = nullptr;
            for (std::size_t k = 0; k < outerEdge.size(); ++k) {
                lastOuter = put(outerEdge[k].first, outerEdge[k].second, k == 0 ? 3 : 1);
                if (k == 0) firstPoint = lastOuter;
            }
            if (loops) removeStringLoops(firstPoint, lastOuter);
            std::vector<std::pair<double, double>> innerEdge = edgePoints(nodes, false, false, loops);
            for (std::size_t k = 0; k < innerEdge.size(); ++k)
                put(innerEdge[k].first, innerEdge[k].second, k == 0 ? 3 : 1);
            if (!outerEdge.empty()) put(outerEdge[0].first, outerEdge[0].second, 3);
            if (loops && r.kind == 1) removeStringLoops(lastOuter, DBlastPointOfString(band));
        }
        return true;
    } catch (...) {
        return false;
    }
}
