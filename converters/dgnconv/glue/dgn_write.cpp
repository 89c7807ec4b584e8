// The DGN writer: a plan, or a list of objects, as a version-7 design file.
//
// A file is built whole in memory: the seed design file's elements with units (1000 subunits of 100 UOR per
// plan unit, "m" and "mm") and the global origin put into its header, then one group of elements per object,
// then the end marker and the padding to whole 256-byte blocks. Only then is it written beside the output
// and renamed over it (the file it replaces kept in its backup generations), so a missing seed, a full
// disk or any other failure on the way leaves the previous file as it was. Level and symbology of every
// element come from the mapping table ("dgn.log"), which gains a row for every combination it does not know.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dgn_build.h"
#include "dgn_glue.h"
#include "dgn_numbers.h"
#include "support/conv/conv.h"
#include "support/files.h"

namespace tervalo::converters::dgnconv {

using namespace format;
using namespace mapping;

namespace {

constexpr double kUnit = 100000.0; // UOR per plan unit
constexpr double kDegree = 57.29577951308232;
constexpr double kPi = 3.14159265358979323846;

struct ElementRow {
    DgnSymbology symbology;
    int skip = 0;
    int chain = 0;
};

// Units rounded to the nearest 32-bit value (cutting towards zero would move every point by up to a unit
// towards the origin with each generation of the file); false when the value lies outside what a design
// file holds.
bool toUor(double v, int32_t* out) {
    double u = std::round(v);
    if (!(u >= -2147483648.0 && u <= 2147483647.0)) return false;
    *out = static_cast<int32_t>(u);
    return true;
}

using Ring = std::pair<std::size_t, std::size_t>; // first and last index of a closed run of a string

// The polygons of an area string, each its outer ring followed by its holes: every run (piece between jumps,
// lone points aside) closed on its first point, a ring inside an odd number of others a hole of the
// smallest one around it, one inside an even number (none, or an island in a hole) the outer ring of a
// polygon of its own. Empty when a run is not closed: such a string is no outline and stays a chain.
std::vector<std::vector<Ring>> areaPolygons(const std::vector<PointSettings>& pts) {
    std::vector<Ring> runs;
    for (std::size_t i = 0; i < pts.size(); ++i)
        if (i == 0 || pts[i].linkCode == 3)
            runs.emplace_back(i, i);
        else
            runs.back().second = i;
    // A lone point (a jump back to the start, as area strings may end) draws nothing and is no ring.
    std::erase_if(runs, [](const Ring& r) { return r.first == r.second; });
    if (runs.empty()) return {};
    for (auto [first, last] : runs)
        if (last < first + 3 || pts[first].x != pts[last].x || pts[first].y != pts[last].y) return {};
    auto area = [&](Ring r) {
        double a = 0;
        for (std::size_t i = r.first; i < r.second; ++i)
            a += pts[i].x * pts[i + 1].y - pts[i + 1].x * pts[i].y;
        return std::fabs(a) / 2;
    };
    // 1 inside the ring, -1 outside, 0 on its boundary (an arc counts by its points, enough to tell rings
    // apart that do not cross).
    auto side = [&](Ring r, double x, double y) {
        bool in = false;
        for (std::size_t i = r.first; i < r.second; ++i) {
            const PointSettings &a = pts[i], &b = pts[i + 1];
            double cross = (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
            double len = std::hypot(b.x - a.x, b.y - a.y);
            if (std::fabs(cross) <= 1e-9 * len * std::max(1.0, len) && x >= std::min(a.x, b.x) &&
                x <= std::max(a.x, b.x) && y >= std::min(a.y, b.y) && y <= std::max(a.y, b.y))
                return 0;
            if ((a.y > y) != (b.y > y) && x < a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y)) in = !in;
        }
        return in ? 1 : -1;
    };
    // Ring k lies inside ring j: none of its vertices outside, one inside (or, when all lie on j's boundary
    // as a hole may touch its outer ring, the middle of one of its edges).
    auto within = [&](Ring k, Ring j) {
        bool in = false;
        for (std::size_t i = k.first; i < k.second; ++i) {
            int s = side(j, pts[i].x, pts[i].y);
            if (s < 0) return false;
            in = in || s > 0;
        }
        for (std::size_t i = k.first; !in && i < k.second; ++i)
            in = side(j, (pts[i].x + pts[i + 1].x) / 2, (pts[i].y + pts[i + 1].y) / 2) > 0;
        return in;
    };
    const std::size_t n = runs.size();
    std::vector<double> areas(n);
    for (std::size_t k = 0; k < n; ++k)
        areas[k] = area(runs[k]);
    std::vector<std::size_t> parent(n, n), depth(n, 0);
    for (std::size_t k = 0; k < n; ++k)
        for (std::size_t j = 0; j < n; ++j)
            if (j != k && areas[j] > areas[k] && (parent[k] == n || areas[j] < areas[parent[k]]) &&
                within(runs[k], runs[j]))
                parent[k] = j;
    for (std::size_t k = 0; k < n; ++k)
        for (std::size_t p = parent[k]; p != n; p = parent[p])
            ++depth[k];
    std::vector<std::vector<Ring>> polygons;
    std::vector<std::size_t> polygonOf(n, 0);
    for (std::size_t k = 0; k < n; ++k)
        if (depth[k] % 2 == 0) {
            polygonOf[k] = polygons.size();
            polygons.push_back({runs[k]});
        }
    for (std::size_t k = 0; k < n; ++k)
        if (depth[k] % 2 == 1) polygons[polygonOf[parent[k]]].push_back(runs[k]);
    return polygons;
}

class Writer {
  public:
    Writer(WorkFile* ctx, int argc, char** argv, int dimension, MappingTable* table)
        : ctx_(ctx), argc_(argc), argv_(argv), dimension_(dimension), table_(table) {}
    // Copies the seed with units and origin into the output; false when it cannot be used.
    bool seed(const std::string& path, PlanSettings& settings);
    void object(DBObject* o);
    void finish() { dgn_appendEnd(out_); }
    // Symbol elements, which no element of the file stands for: the write says how many it left out.
    long symbolsLeftOut() const { return symbolsLeftOut_; }
    const std::vector<uint8_t>& bytes() const { return out_; }

  private:
    // The row of an element's keys, searched (and added when missing) once per combination of a write: once
    // found it stays the row of those keys.
    ElementRow lookup(const char* name, int dky, int dka, int n, const int16_t* keys, int objectLevel,
                      const char* fallback = nullptr);
    ElementRow findRow(const char* name, int dky, int dka, int n, const int16_t* keys, int objectLevel,
                       const char* fallback);
    void string(DBString* s, int objectLevel, int n, const int16_t* keys);
    struct Piece {
        std::vector<std::array<int32_t, 2>> vertices; // a line or line string
        bool arc = false;
        DgnRange range;
        int32_t start = 0, sweep = 0;
        double radius = 0, cx = 0, cy = 0;
    };
    void string2D(const std::vector<PointSettings>& pts, const StringSettings& ss, const ElementRow& row,
                  int objectLevel, int n, const int16_t* keys);
    std::vector<Piece> pieces(const std::vector<PointSettings>& pts, std::size_t from, std::size_t to);
    bool piece(const Piece& piece, const DgnSymbology& symbology, bool complex, const StringSettings& ss,
               int objectLevel, int n, const int16_t* keys);
    void complexElement(const std::vector<PointSettings>& pts, const std::vector<Ring>& rings,
                        const std::vector<Piece>& pieces, bool shape, const DgnSymbology& symbology,
                        const StringSettings& ss, int objectLevel, int n, const int16_t* keys);
    void circles(const std::vector<PointSettings>& pts, int objectLevel, int dky, int dka, int n,
                 const int16_t* keys);
    void textElement(DBText* t, int objectLevel, int n, const int16_t* keys);
    bool point(const PointSettings& p, bool heights, int32_t out[3]);
    void outOfRange(DBObject* o);

    WorkFile* ctx_;
    int argc_;
    char** argv_;
    int dimension_;
    MappingTable* table_;
    std::vector<uint8_t> out_;
    double x0_ = 0, y0_ = 0, scale_ = 1;
    DBObject* current_ = nullptr;
    std::unordered_map<std::string, ElementRow> rows_;
    long symbolsLeftOut_ = 0;
    uint16_t lastGroup_ = 0;
};

bool Writer::seed(const std::string& path, PlanSettings& settings) {
    std::FILE* f = path.empty() ? nullptr : util_openOnSearchPath(path.c_str(), "rb", 0, nullptr);
    if (!f) return false;
    std::vector<uint8_t> s;
    uint8_t chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        s.insert(s.end(), chunk, chunk + got);
    std::fclose(f);
    // The first element must be a design file header long enough for units and origin.
    if (s.size() < 4 || ((dgn_word(s.data()) >> 8) & 0x7F) != 9) return false;
    std::size_t first = (static_cast<std::size_t>(dgn_word(s.data() + 2)) + 2) * 2;
    if (first > s.size() || first < 1256) return false;
    x0_ = (settings.xmin + settings.xmax) * 0.5;
    y0_ = (settings.ymin + settings.ymax) * 0.5;
    double v = 0;
    if (SYShasValueSwitchDouble(argc_, argv_, "GLOBAL_X_ORIGIN", &v)) x0_ = v;
    if (SYShasValueSwitchDouble(argc_, argv_, "GLOBAL_Y_ORIGIN", &v)) y0_ = v;
    settings.xmin = x0_;
    settings.ymin = y0_;
    scale_ = settings.scale;
    out_.assign(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(first));
    dgn_patchSeedHeader(out_.data(), first, 1000, 100, "m", "mm", -x0_ * kUnit, -y0_ * kUnit);
    // The seed's other elements follow unchanged, up to its end marker.
    std::size_t pos = first;
    while (pos + 4 <= s.size() && dgn_word(s.data() + pos) != 0xFFFF) {
        std::size_t size = (static_cast<std::size_t>(dgn_word(s.data() + pos + 2)) + 2) * 2;
        if (size > s.size() - pos) return false;
        out_.insert(out_.end(), s.begin() + static_cast<std::ptrdiff_t>(pos),
                    s.begin() + static_cast<std::ptrdiff_t>(pos + size));
        pos += size;
    }
    return true;
}

bool Writer::point(const PointSettings& p, bool heights, int32_t out[3]) {
    out[2] = 0;
    return toUor((p.x - x0_) * kUnit, &out[0]) && toUor((p.y - y0_) * kUnit, &out[1]) &&
           (!heights || toUor(p.z * kUnit, &out[2]));
}

void Writer::outOfRange(DBObject* o) {
    ObjectSettings os{};
    DBreturnObjectSettings(o, &os);
    SYSmessageEx(ctx_, "DGN", 9, MSG_WARNING, nullptr, static_cast<long>(os.idFirst),
                 static_cast<long>(os.idSecond));
}

ElementRow Writer::lookup(const char* name, int dky, int dka, int n, const int16_t* keys, int objectLevel,
                          const char* fallback) {
    std::string key = std::string(name) + '/' + (fallback ? fallback : "") + ' ' + std::to_string(dky) + ' ' +
                      std::to_string(dka) + ' ' + std::to_string(objectLevel) + ' ';
    for (int i = 0; i < n; ++i)
        key += std::to_string(keys[i]) + '/';
    auto known = rows_.find(key);
    if (known != rows_.end()) return known->second;
    return rows_.emplace(key, findRow(name, dky, dka, n, keys, objectLevel, fallback)).first->second;
}

// The row `name` of the keys; without one, the row `fallback` (the "Line" or "Arc" row of a string that is
// one line or one arc, as a DGN line or arc read in leaves it), else the default row, added to the table.
ElementRow Writer::findRow(const char* name, int dky, int dka, int n, const int16_t* keys, int objectLevel,
                           const char* fallback) {
    ElementRow r;
    MappingRow* row = maptab_findRowTIL(table_, 0, name, 5, dky, 7, n, keys);
    bool own = row != nullptr;
    if (!row && fallback) row = maptab_findRowTIL(table_, 0, fallback, 5, dky, 7, n, keys);
    if (row) {
        r.symbology = {static_cast<int>(dgn_cellLong(row, 1)), static_cast<int>(dgn_cellLong(row, 2)),
                       static_cast<int>(dgn_cellLong(row, 3)), static_cast<int>(dgn_cellLong(row, 4))};
        r.skip = static_cast<int>(dgn_cellLong(row, 9));
        r.chain = own ? static_cast<int>(dgn_cellLong(row, 10)) : 1;
        return r;
    }
    r.symbology = {objectLevel, 0, 0, dky};
    bool polyline = std::strcmp(name, "Polyline") == 0;
    r.chain = polyline ? 1 : 0;
    if (polyline)
        maptab_addRow11(table_, dgn_textValue(name), dgn_intValue(objectLevel), dgn_intValue(0),
                        dgn_intValue(0), dgn_intValue(dky), dgn_intValue(dky), dgn_intValue(dka),
                        dgn_keyListValue(n, keys), dgn_intValue(1), dgn_intValue(0), dgn_intValue(1));
    else
        maptab_addRow10(table_, dgn_textValue(name), dgn_intValue(objectLevel), dgn_intValue(0),
                        dgn_intValue(0), dgn_intValue(dky), dgn_intValue(dky), dgn_intValue(dka),
                        dgn_keyListValue(n, keys), dgn_intValue(1), dgn_intValue(0));
    return r;
}

void Writer::object(DBObject* o) {
    current_ = o;
    int16_t keys[100];
    int n = 100;
    if (DBreturnObjectKeys(o, &n, keys) != 0) n = 0;
    n = std::clamp(n, 0, 100);
    int level = 63;
    if (MappingRow* row = maptab_findRowTL(table_, 0, "Object", 7, n, keys)) {
        if (dgn_cellLong(row, 9) != 0) return;
        level = static_cast<int>(dgn_cellLong(row, 1));
    } else {
        maptab_addRow11(table_, dgn_textValue("Object"), dgn_intValue(63), dgn_intValue(0), dgn_intValue(0),
                        dgn_intValue(0), dgn_intValue(0), dgn_intValue(0), dgn_keyListValue(n, keys),
                        dgn_intValue(1), dgn_intValue(0), dgn_intValue(0));
    }
    const std::size_t start = out_.size();
    for (DBString* s = DBfirstStringElementOfObject(o); s; s = DBnextStringElementOfObject(s))
        string(s, level, n, keys);
    for (DBText* t = DBfirstTextElementOfObject(o); t; t = DBnextTextElementOfObject(t))
        textElement(t, level, n, keys);
    for (DBSymbol* y = DBfirstSymbolElementOfObject(o); y; y = DBnextSymbolElementOfObject(y))
        ++symbolsLeftOut_;
    // An object of several elements carries one graphic group on all of them, so that it reads back as one
    // object (and other readers see which elements belong together). Neighbouring objects never share it.
    int topLevel = 0;
    for (std::size_t at = start; at + 4 <= out_.size();
         at += (std::size_t{dgn_word(out_.data() + at + 2)} + 2) * 2)
        if (!(dgn_word(out_.data() + at) & 0x80)) ++topLevel;
    if (topLevel >= 2) {
        lastGroup_ = static_cast<uint16_t>(lastGroup_ == 0xFFFF ? 1 : lastGroup_ + 1);
        dgn_setGraphicGroup(out_, start, lastGroup_);
    }
}

void Writer::string(DBString* s, int objectLevel, int n, const int16_t* keys) {
    StringSettings ss{};
    DBreturnStringSettings(s, &ss);
    bool heights = (ss.dimension & 1) != 0;
    std::vector<PointSettings> pts;
    for (DBPoint* p = DBfirstPointOfString(s); p; p = DBnextPointOfString(p)) {
        PointSettings ps{};
        DBreturnPointSettings(p, &ps);
        pts.push_back(ps);
    }
    const char* single = nullptr;
    if (dimension_ == 2 && pts.size() == 2 && pts[1].linkCode == 1) single = "Line";
    if (dimension_ == 2 && pts.size() == 3 && pts[1].linkCode == 2) single = "Arc";
    ElementRow row = lookup("Polyline", ss.dky, ss.dka, n, keys, objectLevel, single);
    if (row.skip) return;
    if (dimension_ == 3) {
        if (!row.chain) return;
        for (std::size_t i = 1; i < pts.size(); ++i) {
            if (pts[i].linkCode == 3) continue;
            int32_t a[3], b[3];
            if (!point(pts[i - 1], heights, a) || !point(pts[i], heights, b)) {
                outOfRange(current_);
                continue;
            }
            dgn_appendLine(out_, row.symbology, false, 3, a, b);
            lookup("Line", ss.dky, ss.dka, n, keys, objectLevel);
        }
        circles(pts, objectLevel, ss.dky, ss.dka, n, keys);
        return;
    }
    string2D(pts, ss, row, objectLevel, n, keys);
    circles(pts, objectLevel, ss.dky, ss.dka, n, keys);
}

// The elements of the points `from` to `to` of a 2D string: its straight stretches as lines or line strings
// (pieces of at most the vertex limit sharing their end points), its arcs as arcs; a jump (link code 3) ends
// a piece.
std::vector<Writer::Piece> Writer::pieces(const std::vector<PointSettings>& pts, std::size_t from,
                                          std::size_t to) {
    std::vector<Piece> pieces;
    bool joined = false; // the next straight segment continues the last piece
    for (std::size_t i = from + 1; i <= to; ++i) {
        const PointSettings& p = pts[i];
        if (p.linkCode == 1) {
            int32_t a[3], b[3];
            if (!point(pts[i - 1], false, a) || !point(p, false, b)) {
                outOfRange(current_);
                joined = false;
                continue;
            }
            if (!joined || pieces.back().vertices.size() >= kDgnMaxVertices) {
                pieces.emplace_back();
                pieces.back().vertices.push_back({a[0], a[1]});
            }
            pieces.back().vertices.push_back({b[0], b[1]});
            joined = true;
        } else if (p.linkCode == 2) {
            joined = false;
            if (i + 1 > to) break; // an arc point without an end point
            const PointSettings &a = pts[i - 1], &m = p, &e = pts[i + 1];
            ++i; // the end point belongs to this arc
            double radius = 0, cx = a.x, cy = a.y;
            bool ccw = true;
            if (!(a.x == m.x && a.y == m.y && m.x == e.x && m.y == e.y)) {
                if (GEOarcFrom3Points(a.x, a.y, m.x, m.y, e.x, e.y, &radius, &cx, &cy) != 0) {
                    SYSmessageEx(ctx_, "DGN", 7, MSG_WARNING, nullptr);
                    continue;
                }
                ccw = radius >= 0;
                radius = GEOdistance(cx, cy, a.x, a.y);
            }
            double start = std::trunc(GEOangle(cx, cy, a.x, a.y) * kDegree * 360000);
            double end = std::trunc(GEOangle(cx, cy, e.x, e.y) * kDegree * 360000);
            double sweep = end - start;
            if (ccw && end < start) sweep += 360.0 * 360000;
            if (!ccw && end > start) sweep -= 360.0 * 360000;
            int32_t ua[3], um[3], ue[3];
            if (!point(a, false, ua) || !point(m, false, um) || !point(e, false, ue)) {
                outOfRange(current_);
                continue;
            }
            Piece arc;
            arc.arc = true;
            arc.range.widen(ua[0], ua[1], 0, true);
            arc.range.widen(um[0], um[1], 0, false);
            arc.range.widen(ue[0], ue[1], 0, false);
            arc.start = static_cast<int32_t>(start);
            arc.sweep = static_cast<int32_t>(sweep);
            arc.radius = radius;
            arc.cx = cx, arc.cy = cy;
            pieces.push_back(std::move(arc));
        } else {
            joined = false; // a jump, or a point of no connection
        }
    }
    return pieces;
}

// One piece as an element (a component when `complex`); false when it was left out.
bool Writer::piece(const Piece& piece, const DgnSymbology& symbology, bool complex, const StringSettings& ss,
                   int objectLevel, int n, const int16_t* keys) {
    if (piece.arc) {
        DgnOverflow o =
            dgn_appendArc(out_, symbology, complex, piece.range, piece.start, piece.sweep,
                          piece.radius * kUnit, (piece.cx - x0_) * kUnit, (piece.cy - y0_) * kUnit);
        if (o == DgnOverflow::Axis)
            SYSmessageEx(ctx_, "DGN", 3, MSG_WARNING, nullptr, piece.radius);
        else if (o == DgnOverflow::Centre)
            SYSmessageEx(ctx_, "DGN", 4, MSG_WARNING, nullptr, piece.cx, piece.cy);
        lookup("Arc", ss.dky, ss.dka, n, keys, objectLevel);
        return o == DgnOverflow::None;
    }
    if (piece.vertices.size() == 2) {
        const int32_t a[3] = {piece.vertices[0][0], piece.vertices[0][1], 0},
                      b[3] = {piece.vertices[1][0], piece.vertices[1][1], 0};
        dgn_appendLine(out_, symbology, complex, 2, a, b);
        lookup("Line", ss.dky, ss.dka, n, keys, objectLevel);
        return true;
    }
    dgn_appendLineString(out_, symbology, complex, piece.vertices);
    return true;
}

// Pieces as a complex chain, or with `shape` a complex shape, whose range is that of the points `rings`.
void Writer::complexElement(const std::vector<PointSettings>& pts, const std::vector<Ring>& rings,
                            const std::vector<Piece>& pieces, bool shape, const DgnSymbology& symbology,
                            const StringSettings& ss, int objectLevel, int n, const int16_t* keys) {
    DgnRange whole;
    bool first = true;
    for (auto [from, to] : rings)
        for (std::size_t i = from; i <= to; ++i) {
            int32_t u[3];
            if (!point(pts[i], false, u)) continue;
            whole.widen(u[0], u[1], 0, first);
            first = false;
        }
    std::size_t header = dgn_appendChainHeader(out_, symbology, whole, shape);
    int components = 0;
    for (const Piece& p : pieces)
        if (piece(p, symbology, true, ss, objectLevel, n, keys)) ++components;
    dgn_completeChain(out_, header, components);
}

// A 2D string. A string of one element is that element; one of several is a complex chain of them (unless
// its row keeps it out of chains), so that it reads back as one string, and a jump inside it is a gap
// between two components. The outline of an area (a string with an area key, all of it closed rings) is
// written as shapes instead, which readers take as polygons: each of its polygons a shape, or a complex
// shape whose components are its rings (its outer ring first, then its holes) where it has holes or more
// vertices than a shape holds. The polygons of one area follow each other in the object's graphic group.
void Writer::string2D(const std::vector<PointSettings>& pts, const StringSettings& ss, const ElementRow& row,
                      int objectLevel, int n, const int16_t* keys) {
    if (pts.empty()) return;
    const DgnSymbology& symbology = row.symbology;
    std::vector<std::vector<Ring>> polygons;
    if (ss.dka != 0 && row.chain) polygons = areaPolygons(pts);
    for (const std::vector<Ring>& rings : polygons) {
        std::vector<Piece> parts;
        for (auto [from, to] : rings)
            for (Piece& p : pieces(pts, from, to))
                parts.push_back(std::move(p));
        if (parts.size() == 1 && !parts[0].arc && parts[0].vertices.size() >= 4) {
            dgn_appendLineString(out_, symbology, false, parts[0].vertices, true);
            // A shape takes its area key from the "Shape" row of its level when it is read: the area's key,
            // unless the row is there already.
            if (!maptab_findRowTII(table_, 0, "Shape", 1, symbology.level, 2, 0))
                maptab_addRow4(table_, dgn_textValue("Shape"), dgn_intValue(symbology.level), dgn_intValue(0),
                               dgn_intValue(ss.dka));
        } else if (!parts.empty()) {
            complexElement(pts, rings, parts, true, symbology, ss, objectLevel, n, keys);
        }
    }
    if (!polygons.empty()) return;
    std::vector<Piece> parts = pieces(pts, 0, pts.size() - 1);
    if (parts.empty()) return;
    if (row.chain && parts.size() >= 2)
        complexElement(pts, {{0, pts.size() - 1}}, parts, false, symbology, ss, objectLevel, n, keys);
    else
        for (const Piece& p : parts)
            piece(p, symbology, false, ss, objectLevel, n, keys);
}

void Writer::circles(const std::vector<PointSettings>& pts, int objectLevel, int dky, int dka, int n,
                     const int16_t* keys) {
    DBSegment* symbols = nullptr;
    for (const PointSettings& p : pts) {
        if (p.pointSymbol == 0) continue;
        if (!symbols) symbols = DBsegmentFromID(ctx_, 65534);
        if (!symbols) return;
        DBObject* def = DBobjectFromID2(symbols, static_cast<uint32_t>(p.pointSymbol), 0x40000000u);
        if (!def || !DBinfoElementOfObjectByName(def, "SYD")) continue;
        double axis = DBinfoElementOfObjectByNameAsULONG(def, "SYD") * scale_ * 0.00001 * kUnit;
        double cx = (p.x - x0_) * kUnit, cy = (p.y - y0_) * kUnit;
        int32_t lo[3], hi[3];
        DgnRange r;
        if (toUor(cx - axis, &lo[0]) && toUor(cy - axis, &lo[1]) && toUor(cx + axis, &hi[0]) &&
            toUor(cy + axis, &hi[1])) {
            r.widen(lo[0], lo[1], 0, true);
            r.widen(hi[0], hi[1], 0, false);
        }
        // The circle twice: as an ellipse and as an arc; each is left out alone when its doubles do not fit.
        auto written = [&](DgnOverflow o) {
            if (o == DgnOverflow::Axis) SYSmessageEx(ctx_, "DGN", 5, MSG_WARNING, nullptr, axis);
            if (o == DgnOverflow::Centre) SYSmessageEx(ctx_, "DGN", 6, MSG_WARNING, nullptr, p.x, p.y);
            lookup("Circle", dky, dka, n, keys, objectLevel);
        };
        written(dgn_appendEllipse(out_, {objectLevel, 0, 0, 255}, r, axis, cx, cy));
        written(dgn_appendArc(out_, {objectLevel, 0, 2, 255}, false, r, 0, 0, axis, cx, cy));
    }
}

void Writer::textElement(DBText* t, int objectLevel, int n, const int16_t* keys) {
    TextSettings ts{};
    DBreturnTextSettings(t, &ts);
    ElementRow row;
    if (MappingRow* r = maptab_findRowTILIIR(table_, 0, "Text", 5, ts.dky, 7, n, keys, 10, ts.mode, 11,
                                             ts.font, 12, 13, ts.size)) {
        if (dgn_cellLong(r, 9) != 0) return;
        row.symbology = {static_cast<int>(dgn_cellLong(r, 1)), static_cast<int>(dgn_cellLong(r, 2)),
                         static_cast<int>(dgn_cellLong(r, 3)), static_cast<int>(dgn_cellLong(r, 4))};
    } else {
        row.symbology = {objectLevel, 0, 0, ts.dky};
        maptab_addRow14(table_, dgn_textValue("Text"), dgn_intValue(objectLevel), dgn_intValue(0),
                        dgn_intValue(0), dgn_intValue(ts.dky), dgn_intValue(ts.dky), dgn_intValue(ts.dka),
                        dgn_keyListValue(n, keys), dgn_intValue(1), dgn_intValue(0), dgn_intValue(ts.mode),
                        dgn_intValue(ts.font), dgn_realValue(ts.size * 0.99), dgn_realValue(ts.size * 1.01));
    }
    char expanded[1001] = "";
    DBreturnExpandedText(t, expanded, sizeof expanded);
    std::string bytes = dgn_textFromUtf8(expanded);
    if (bytes.size() > 255) bytes.resize(255);
    const double h = ts.size * scale_ * 0.00001 * kUnit;
    const double nchars = static_cast<double>(bytes.size());
    int justification = ts.mode == 3 ? 6 : ts.mode == 2 ? 12 : 0;
    double x = ts.x, y = ts.y;
    if (dimension_ == 2 && justification != 0) {
        if (DBSegment* chars = DBsegmentFromID(ctx_, 65532)) {
            double len = DBcalculateTextLen(chars, expanded, ts.font) * ts.size * 0.00001 * scale_ / 256;
            x -= std::cos(ts.angle) * len / 2;
            y -= std::sin(ts.angle) * len / 2;
        }
    }
    PointSettings origin{};
    origin.x = x;
    origin.y = y;
    origin.z = ts.z;
    int32_t u[3];
    if (!point(origin, dimension_ == 3, u)) {
        outOfRange(current_);
        return;
    }
    int32_t hiX, hiY;
    DgnRange r;
    r.widen(u[0], u[1], dimension_ == 3 ? u[2] : 0, true);
    if (toUor(u[0] + nchars * h, &hiX) && toUor(u[1] + h, &hiY))
        r.widen(hiX, hiY, dimension_ == 3 ? u[2] : 0, false);
    // The multiplier a reader turns back into this size; a size too large for it is written as large as
    // the element holds, and said.
    int32_t m = 0;
    if (!dgn_textMultiplier(ts.size, 1.0 / kUnit, scale_, &m)) {
        m = 2147483647;
        SYSmessageEx(ctx_, "DGN", 11, MSG_WARNING, nullptr, static_cast<int>(ts.size),
                     dgn_textSize(m, 1.0 / kUnit, scale_), expanded);
    }
    if (dimension_ == 2) {
        long degrees = static_cast<long>(std::trunc(ts.angle * kDegree));
        dgn_appendText2D(out_, row.symbology, r, ts.font, justification, m | 1,
                         static_cast<int32_t>(degrees * 360000), u[0], u[1], bytes);
    } else {
        double a = ts.angle;
        int32_t q[4] = {
            static_cast<int32_t>(std::trunc(std::fabs(std::cos(a / 2)) * 2147483647.0)), 0, 0,
            static_cast<int32_t>(std::trunc((a < kPi ? -1 : 1) * std::sin(a / 2) * 2147483647.0))};
        dgn_appendText3D(out_, row.symbology, r, ts.font, justification, m | 1, q, u[0], u[1], u[2], bytes);
    }
}

int dimensionOf(int argc, char** argv) {
    return SYShasSwitch(argc, argv, "3DIMENSIONAL") && !SYShasSwitch(argc, argv, "2DIMENSIONAL") ? 3 : 2;
}

// The seed paths to try: "SEEDFILE" (or `fallback`) with ".DGN" below "PLM$PARAMETER", then in the
// installation's parameter folder; empty without a name.
std::string seedPath(WorkFile* ctx, int argc, char** argv, const char* fallback) {
    const char* name = SYShasValueSwitchText(argc, argv, "SEEDFILE");
    if (!name || !*name) name = fallback;
    if (!name || !*name) return {};
    char dir[2001] = "";
    DBgetVariableText(ctx, "PLM$PARAMETER", dir, "", 2, 2000);
    char path[CORE_PATH_MAX] = "", shipped[CORE_PATH_MAX] = "";
    if (SYSfullPath("PLM$PARAMETER", nullptr, name, ".DGN", path, DBgetPath(2), DBgetPath(2, dir, 0), 0,
                    sizeof path) != 0)
        return {};
    // The seeds that come with the system stand behind the parameter folder's own.
    if (SYSfullPath(nullptr, nullptr, name, ".DGN", shipped, DBgetPath(2), DBgetPath(2), 0, sizeof shipped) ==
            0 &&
        std::strcmp(path, shipped) != 0)
        return std::string(path) + ";" + shipped;
    return path;
}

void ensureScaleRow(MappingTable* t, const PlanSettings& ps) {
    if (!maptab_findRow2(t, 0, "Scale", 1, ps.name))
        maptab_addRow3(t, dgn_textValue("Scale"), dgn_textValue(ps.name), dgn_realValue(ps.scale));
}

// Builds and writes the file of `objects`; 0, or the error number after its message.
std::intptr_t writeFile(WorkFile* ctx, int argc, char** argv, int dimension, const std::string& seed,
                        const PlanSettings& plan, const std::string& directory, const std::string& fileName,
                        const std::vector<DBObject*>& objects, MappingTable* table) {
    ensureScaleRow(table, plan);
    PlanSettings own = plan;
    SYSmessageShow(ctx, "DGN", 1, plan.name);
    std::string path = conv_joinPath(directory, fileName + ".dgn");
    Writer w(ctx, argc, argv, dimension, table);
    if (!w.seed(seed, own)) {
        SYSmessageEx(ctx, "DGN", 8, MSG_ERROR, nullptr, seed.c_str());
        return ERR_FILE;
    }
    for (DBObject* o : objects)
        w.object(o);
    w.finish();
    if (w.symbolsLeftOut() > 0) SYSmessageEx(ctx, "DGN", 10, MSG_WARNING, nullptr, w.symbolsLeftOut());
    // Written whole or not at all: a write that fails (a full disk, a file-size limit) keeps the old file.
    int generations = DBgetVariableLong(ctx, "SYSTEM.fileGenerations", 1, 0);
    const std::vector<uint8_t>& b = w.bytes();
    if (!util_writeWhole(path.c_str(), b.data(), b.size(), generations)) {
        SYSmessageEx(ctx, "DGN", 2, MSG_ERROR, nullptr, path.c_str());
        return ERR_FILE;
    }
    return 0;
}

} // namespace

namespace {

// The seed and table of a write (the switches), the file, the table closed again whatever happens.
std::intptr_t writeObjects(WorkFile* ctx, int argc, char** argv, const PlanSettings& settings,
                           const std::string& directory, const std::vector<DBObject*>& objects,
                           std::string fileName = {}) {
    // The file is the name given (SaveAs NAME/), else the plan's; ".dgn" is added once.
    if (fileName.empty()) fileName = settings.name;
    if (fileName.size() > 4 && SYSstrcasecmp(fileName.c_str() + fileName.size() - 4, ".dgn") == 0)
        fileName.resize(fileName.size() - 4);
    MappingTable* table = nullptr;
    try {
        int dimension = dimensionOf(argc, argv);
        // Without "SEEDFILE" the shipped seed of the dimension: a plan closed after changes is written back
        // instead of failing for want of a switch that Close cannot pass.
        std::string seed = seedPath(ctx, argc, argv, dimension == 3 ? "SEED_3D" : "SEED_2D");
        table = dgn_openTable(ctx, argc, argv);
        std::intptr_t rc =
            writeFile(ctx, argc, argv, dimension, seed, settings, directory, fileName, objects, table);
        dgn_closeTable(table);
        return rc;
    } catch (...) {
        dgn_closeTable(table);
        SYSerrorMessage(ctx, ERR_OUT_OF_MEMORY);
        return ERR_OUT_OF_MEMORY;
    }
}

} // namespace

std::intptr_t dgn_writePlan(int argc, char** argv, const ConverterDescriptor*, DBPlan* plan, WorkFile* ctx,
                            const char* fileName, const char* directory, int, std::intptr_t) {
    if (!ctx || DBreturnPointerTypOf(ctx, plan) != PT_PLAN) return ERR_FILE;
    try {
        PlanSettings ps{};
        DBreturnPlanSettings(plan, &ps);
        std::vector<DBObject*> objects;
        for (DBObject* o = DBfirstObjectOfSegment(DBownerOfPlan(plan)); o; o = DBnextObjectOfSegment(o))
            if (DBplanOfObject(o) == plan) objects.push_back(o);
        return writeObjects(ctx, argc, argv, ps, directory && *directory ? directory : ps.directory, objects,
                            fileName ? fileName : "");
    } catch (...) {
        SYSerrorMessage(ctx, ERR_OUT_OF_MEMORY);
        return ERR_OUT_OF_MEMORY;
    }
}

std::intptr_t dgn_exportObjects(int argc, char** argv, const ConverterDescriptor*, DBPlan*, WorkFile* ctx,
                                DBObject* const* objects, const PlanSettings* settings, int,
                                const SegmentSettings*) {
    if (!ctx || !settings) return ERR_FILE;
    try {
        std::vector<DBObject*> list;
        for (DBObject* const* o = objects; o && *o; ++o)
            list.push_back(*o);
        return writeObjects(ctx, argc, argv, *settings, settings->directory, list);
    } catch (...) {
        SYSerrorMessage(ctx, ERR_OUT_OF_MEMORY);
        return ERR_OUT_OF_MEMORY;
    }
}

} // namespace tervalo::converters::dgnconv
