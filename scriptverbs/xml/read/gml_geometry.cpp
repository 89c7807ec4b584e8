/*
 * Turns the point records of one object into symbols, strings and a text on a GeometrySink. Each
 * record holds one coordinate pair and the element path it was read under; the path is reduced to
 * flag bits, and the first record's bits choose between symbols, a linear ring and a run of
 * segments. A single record is handled directly, while several go through a Builder, which scans
 * all paths before it creates anything. When the geometry fails, the reason is printed, the sink
 * is told to discard and 1 is returned.
 */
#include "gml_geometry.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <strings.h>

namespace tervalo::xml {

namespace {

std::string format(const char* f, ...) __attribute__((format(printf, 1, 2)));
// Output beyond 1023 characters is cut. Long reports are therefore printed in pieces, one call per
// record.
std::string format(const char* f, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, f);
    std::vsnprintf(buf, sizeof buf, f, ap);
    va_end(ap);
    return buf;
}

// Blanks separate words as "|" does, and empty words vanish. In "position|gml:Point|gml:pos" the
// scan takes word 1 as the geometry type and ignores word 0.
std::vector<std::string> words(const std::string& path) {
    std::vector<std::string> w;
    std::string cur;
    for (char c : path) {
        if (c == '|' || c == ' ') {
            if (!cur.empty()) w.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) w.push_back(cur);
    return w;
}

// One pattern word: alternatives joined by "|".
bool wordMatches(const std::string& word, const char* alternatives) {
    // The lengths must agree as well, so that "gml:pos" does not match the word "gml:posList".
    const char* a = alternatives;
    while (*a) {
        const char* bar = std::strchr(a, '|');
        std::size_t n = bar ? static_cast<std::size_t>(bar - a) : std::strlen(a);
        if (word.size() == n && word.compare(0, n, a, n) == 0) return true;
        if (!bar) break;
        a = bar + 1;
    }
    return false;
}

// The path words from `from` on agree one by one with the pattern and are no more than it has.
bool matches(const std::vector<std::string>& w, std::size_t from, std::initializer_list<const char*> pattern) {
    // Surplus words fail but missing ones do not: a path that ends at gml:Point still matches a
    // pattern that goes on with gml:pos.
    if (w.size() < from || w.size() - from > pattern.size()) return false;
    std::size_t i = from;
    for (const char* p : pattern) {
        if (i >= w.size()) return true;
        if (!wordMatches(w[i++], p)) return false;
    }
    return true;
}

// 0 also covers a path that ends before the segment word. A curve is then refused by the scan,
// whereas a surface keeps its surface bit and is refused later by segments().
unsigned segmentKind(const std::vector<std::string>& w, std::size_t at) {
    if (at >= w.size()) return 0;
    if (w[at] == "gml:LineStringSegment") return GML_LINE_SEGMENT;
    if (w[at] == "gml:Arc") return GML_ARC;
    if (w[at] == "gml:Circle") return GML_CIRCLE;
    return 0;
}

constexpr const char* kKinds = "gml:LineStringSegment|gml:Arc|gml:Circle";
constexpr const char* kCoords = "gml:pos|gml:posList";

// The reading stands on its own (the conversion tool and the fuzz target link no core): distances and the
// circle through three points are computed here as the core's GEOdistance and GEOarcFrom3Points do.
double distance(double x1, double y1, double x2, double y2) { return std::hypot(x2 - x1, y2 - y1); }
double dist(const GeometryRecord& a, double x, double y) { return distance(a.x, a.y, x, y); }

// Centre and radius of the circle through three points; false when they are collinear or coincide.
bool circleThrough(double x1, double y1, double x2, double y2, double x3, double y3, double* r, double* cx,
                   double* cy) {
    // Relative to the first point, so that survey coordinates keep their precision.
    double bx = x2 - x1, by = y2 - y1, qx = x3 - x1, qy = y3 - y1;
    // d is four times the signed area of the triangle. For (0,0), (1,0), (0,1) it is 2, which
    // gives the centre (0.5,0.5) and a radius of about 0.707. The limit grows with the square of
    // the extent, so the collinearity test does not depend on the size of the figure.
    double d = 2 * (bx * qy - by * qx);
    double scale = std::max({std::fabs(bx), std::fabs(by), std::fabs(qx), std::fabs(qy)});
    if (scale == 0 || std::fabs(d) <= 1e-12 * scale * scale) return false;
    double b2 = bx * bx + by * by, q2 = qx * qx + qy * qy;
    double ux = (qy * b2 - by * q2) / d, uy = (bx * q2 - qx * b2) / d;
    *cx = x1 + ux;
    *cy = y1 + uy;
    *r = std::hypot(ux, uy);
    return std::isfinite(*r);
}

} // namespace

// Returns 0 with the bits in flags, or 1 with flags at 0 and a message for the caller to print.
int xml_scanGmlGeometry(const char* objectId, const std::string& path, unsigned* flags, std::string& message) {
    std::vector<std::string> w = words(path);
    *flags = 0;
    if (w.size() < 2) {
        message = format("Fehler Objekt %s: GML nicht gescannt: %s\n", objectId, path.c_str());
        return 1;
    }
    const std::string& type = w[1];
    unsigned f = 0;
    if (type == "gml:Point") {
        if (matches(w, 2, {"gml:pos"})) f = GML_POINT;
    } else if (type == "gml:MultiPoint") {
        if (matches(w, 2, {"gml:pointMember", "gml:Point", "gml:pos"})) f = GML_POINT;
    } else if (type == "gml:Polygon" || type == "gml:Surface" || type == "gml:MultiSurface") {
        // The words between the surface type and its boundary vary, so they are skipped and the
        // patterns are anchored at the exterior or interior word. A path without either is
        // refused.
        std::size_t k = 2;
        while (k < w.size() && w[k] != "gml:exterior" && w[k] != "gml:interior") ++k;
        if (k < w.size()) {
            unsigned interior = w[k] == "gml:interior" ? unsigned{GML_INTERIOR} : 0u;
            // Counted from the boundary word at k, Ring, curveMember, Curve and segments take the
            // next four places, so the segment kind stands at k + 5.
            if (matches(w, k,
                        {"gml:exterior|gml:interior", "gml:Ring", "gml:curveMember", "gml:Curve", "gml:segments",
                         kKinds, kCoords}))
                f = GML_SURFACE | interior | segmentKind(w, k + 5);
            else if (matches(w, k, {"gml:exterior|gml:interior", "gml:LinearRing", kCoords}))
                f = GML_SURFACE | interior | GML_LINEAR_RING;
        }
    } else if (type == "gml:Curve") {
        if (matches(w, 2, {"gml:segments", kKinds, kCoords})) f = segmentKind(w, 3);
    } else if (type == "gml:MultiCurve" || type == "gml:CompositeCurve") {
        if (matches(w, 2, {"gml:curveMember", "gml:Curve", "gml:segments", kKinds, kCoords}))
            f = segmentKind(w, 5);
    } else if (type == "gml:LineString") {
        // A plain LineString gets the same bit as a line segment of a Curve, so both are built in
        // the same way.
        if (matches(w, 2, {"gml:posList"})) f = GML_LINE_SEGMENT;
    }
    if (f == 0) {
        message = format("Fehler Objekt %s: GML nicht gescannt:\n", objectId) +
                  format("Tag %s, Path %s\n", type.c_str(), path.c_str());
        return 1;
    }
    *flags = f;
    return 0;
}

bool gml_isTextClass(const std::string& c) { return c == "AP_PTO" || c == "AP_LTO" || c == "AP_TPO"; }

TextPresentation gml_readTextPresentation(const std::function<bool(const char*, std::string&)>& attribute) {
    TextPresentation t;
    std::string v, art;
    bool haveArt = attribute("art", art);
    if (haveArt && art.size() > 79) art.resize(79);
    // Without a text content the art stands in between percent signs, so art "HNR" shows as
    // "%HNR%"; "Dummy" is used when that is absent too.
    if (attribute("schriftinhalt", v))
        t.text = v.substr(0, 255);
    else
        t.text = haveArt ? "%" + art + "%" : "Dummy";
    if (attribute("drehwinkel", v)) t.angle = std::atof(v.c_str());
    if (attribute("drehwinkel[uom]", v)) t.angleUnit = v;
    if (attribute("fontGroesse", v)) t.size = std::atof(v.c_str());
    if (attribute("horizontaleAusrichtung", v) && !v.empty()) {
        if (v[0] == 'r' || v[0] == 'R') t.alignment = 2;
        if (v[0] == 'z' || v[0] == 'Z') t.alignment = 3;
    }
    // The vertical part is added to the horizontal code: "z" with "m" gives 3 + 24 = 27.
    if (attribute("vertikaleAusrichtung", v) && !v.empty() && (v[0] == 'm' || v[0] == 'M')) t.alignment += 24;
    return t;
}

// Values are appended to xy, which is not cleared first. After a failure it still holds those read
// before the bad word, so the result must be checked before xy is used.
bool gml_readCoordinates(const std::string& text, int dimension, std::vector<double>& xy, std::string& badWord) {
    if (dimension < 2) dimension = 2;
    std::size_t i = 0, n = text.size(), count = 0;
    while (true) {
        while (i < n && std::strchr(" \t\r\n", text[i])) ++i;
        if (i >= n) break;
        std::size_t j = i;
        while (j < n && !std::strchr(" \t\r\n", text[j])) ++j;
        std::string word = text.substr(i, j - i);
        i = j;
        char* end = nullptr;
        errno = 0;
        double v = std::strtod(word.c_str(), &end);
        // The whole word has to be one finite number: "12.5m", "nan" and "1e999" all fail, the
        // last by overflow.
        if (*end || end == word.c_str() || !std::isfinite(v) || errno == ERANGE) {
            badWord = word;
            return false;
        }
        // Only the first two values of each tuple are kept: with dimension 3, "1 2 3 4 5 6" gives
        // 1 2 4 5.
        if (static_cast<int>(count % dimension) < 2) xy.push_back(v);
        ++count;
    }
    // An incomplete last tuple is an error. Five values in dimension 2 are reported as "(5
    // Werte)".
    if (count % dimension) {
        badWord = "(" + std::to_string(count) + " Werte)";
        return false;
    }
    return true;
}

namespace {

// The string builder of several records, after the text presentation.
class Builder {
  public:
    // The records and the id are referred to, not copied, and must outlive the builder. n must be
    // at least 1 and no more than the number of records, since the first record is read without a
    // test.
    Builder(GeometrySink& sink, const std::vector<GeometryRecord>& r, int n, const char* id)
        : sink_(sink), r_(r), n_(n), id_(id), flags_(static_cast<std::size_t>(n), 0) {}

    int build() {
        for (int i = 0; i < n_; ++i) {
            std::string message;
            if (xml_scanGmlGeometry(id_, r_[i].path, &flags_[i], message)) {
                sink_.print(message);
                return fail("GML nicht gescannt", i);
            }
        }
        int firstInterior = -1;
        // An interior ring needs an outline before it, so it may not come first. From the first
        // interior record on, LinearRing records are refused, because linearRing() builds a single
        // ring.
        for (int i = 0; i < n_ && firstInterior < 0; ++i)
            if (flags_[i] & GML_INTERIOR) firstInterior = i;
        if (firstInterior == 0) return fail("Flaeche beginnt mit Interior", 0);
        if (firstInterior > 0)
            for (int i = firstInterior; i < n_; ++i)
                if (flags_[i] & GML_LINEAR_RING) return fail("LinearRing mit Interior", i);
        if (flags_[0] & GML_POINT) {
            for (int i = 0; i < n_; ++i)
                if (!sink_.symbol(r_[i].x, r_[i].y)) {
                    sink_.print("Fehler: Symbol kann nicht angelegt werden !\n");
                    return fail("Symbol", i);
                }
            return 0;
        }
        if (!sink_.beginString((flags_[0] & GML_SURFACE) != 0)) {
            sink_.print("Fehler: String kann nicht angelegt werden !\n");
            sink_.discard();
            return 1;
        }
        return (flags_[0] & GML_LINEAR_RING) ? linearRing() : segments();
    }

  private:
    // Lists all records with an arrow at the offending one and discards what was built. The result
    // is always 1, so callers can return it directly.
    int fail(const char* reason, int at) {
        sink_.print(format("\nObjekt %s\nFehler in ScanGml: %s\n", id_, reason));
        for (int i = 0; i < n_; ++i)
            sink_.print(format(i == at ? "%d: --> %s X:%f, Y:%f\n" : "%d:     %s X:%f, Y:%f\n", i,
                               r_[i].path.c_str(), r_[i].x, r_[i].y));
        sink_.discard();
        return 1;
    }

    bool add(double x, double y, int linkCode) {
        // The last point is remembered only once the sink has taken it, so that addRecord compares
        // with a point that exists.
        if (!sink_.point(x, y, linkCode)) return false;
        lastX_ = x, lastY_ = y, haveLast_ = true;
        return true;
    }
    // A record's point, unless it repeats the point added last.
    bool addRecord(int i, int linkCode) {
        // Neighbouring segments both carry their common point: an arc that ends at (5,0) and a
        // line that starts there give one point, not two.
        if (haveLast_ && dist(r_[i], lastX_, lastY_) <= kGmlTolerance) return true;
        return add(r_[i].x, r_[i].y, linkCode);
    }

    int linearRing() {
        for (int i = 0; i < n_; ++i) {
            if (!(flags_[i] & GML_LINEAR_RING)) return fail("LinearRing erwartet", i);
            // Link code 3 marks the start of a ring and 1 each further point. Points go in through
            // add, so repeated ones are kept here.
            if (!add(r_[i].x, r_[i].y, i == 0 ? 3 : 1)) return fail("Punkt", i);
            // A return to the start before the last record means more than one ring: A B C A D A
            // fails at index 3. The last record is left to the closing test after the loop.
            if (i > 0 && i < n_ - 1 && dist(r_[i], r_[0].x, r_[0].y) <= kGmlTolerance)
                return fail("LinearRing: Umring schon geschlossen", i);
        }
        if (dist(r_[n_ - 1], r_[0].x, r_[0].y) > kGmlTolerance)
            return fail("LinearRing: Umring nicht geschlossen", n_ - 1);
        return 0;
    }

    // The point of the circle between a and b, on the arc that does not hold c.
    static void circlePoint(const GeometryRecord& a, const GeometryRecord& b, const GeometryRecord& c, double cx,
                            double cy, double r, double* x, double* y) {
        // The vector from the centre to the middle of the chord points at the middle of the short
        // arc; stretched to the radius it gives the point sought. On the unit circle, a (1,0), b
        // (0,1) and c (-1,0) give about (0.707,0.707).
        double dx = (a.x + b.x) / 2 - cx, dy = (a.y + b.y) / 2 - cy;
        double d = std::hypot(dx, dy);
        double chordX = b.x - a.x, chordY = b.y - a.y;
        // For a diameter the chord's middle is the centre itself and gives no direction, so a
        // perpendicular to the chord is used instead.
        if (d <= r * 1e-9) {
            // a and b lie opposite each other: the arc away from c.
            dx = -chordY, dy = chordX;
            if (dx * (c.x - cx) + dy * (c.y - cy) > 0) dx = -dx, dy = -dy;
        } else {
            // The chord's midpoint lies on the short arc; when c lies there too, the arc is the long one.
            double sideC = chordX * (c.y - a.y) - chordY * (c.x - a.x);
            // The short arc lies across the chord from the centre. Different signs therefore put c
            // on the short arc, and the direction is reversed to reach the long one.
            double sideCentre = chordX * (cy - a.y) - chordY * (cx - a.x);
            if ((sideC > 0) != (sideCentre > 0)) dx = -dx, dy = -dy;
        }
        // The length is taken again because the diameter case has replaced the vector by one as
        // long as the chord.
        d = std::hypot(dx, dy);
        *x = cx + r * dx / d;
        *y = cy + r * dy / d;
    }

    // Walks the records in steps of one for a line point and three for an arc or circle. A ring
    // ends when the walk has left its start and comes back to within the tolerance; the next
    // record then starts another ring.
    int segments() {
        const GeometryRecord& first = r_[0];
        int ringStart = 0, ringsClosed = 0;
        bool newRing = true, left = false, ringOpen = false;
        int i = 0;
        // Without this flag the first record, which lies on the ring's start, would already count
        // as closing it.
        auto leaves = [&](double x, double y) {
            if (distance(x, y, r_[ringStart].x, r_[ringStart].y) > kGmlTolerance) left = true;
        };
        while (i < n_) {
            if (newRing) ringStart = i, newRing = false, left = false, ringOpen = true;
            int startCode = i == ringStart ? 3 : 1;
            unsigned f = flags_[i];
            if (f & GML_LINE_SEGMENT) {
                if (!addRecord(i, startCode)) return fail("Punkt", i);
                leaves(r_[i].x, r_[i].y);
                i += 1;
            } else if (f & (GML_ARC | GML_CIRCLE)) {
                bool arc = f & GML_ARC;
                unsigned want = arc ? GML_ARC : GML_CIRCLE;
                // An arc or circle needs three records of its kind in a row. The report marks the
                // record that does not fit, or the last one when the list ends early.
                if (i + 1 >= n_ || !(flags_[i + 1] & want))
                    return fail(arc ? "Fehler in Arc(2)" : "Fehler in Circle(2)", i + 1 < n_ ? i + 1 : i);
                if (i + 2 >= n_ || !(flags_[i + 2] & want))
                    return fail(arc ? "Fehler in Arc(3)" : "Fehler in Circle(3)", i + 2 < n_ ? i + 2 : n_ - 1);
                const GeometryRecord &p1 = r_[i], &p2 = r_[i + 1], &p3 = r_[i + 2];
                if (!addRecord(i, startCode)) return fail("Punkt", i);
                if (arc) {
                    if (!add(p2.x, p2.y, 2) || !add(p3.x, p3.y, 2)) return fail("Punkt", i);
                    // The middle point is tested too, so an arc that comes back to the ring's
                    // start still counts as having left it.
                    leaves(p2.x, p2.y);
                    leaves(p3.x, p3.y);
                } else {
                    double radius = 0, cx = 0, cy = 0;
                    if (!circleThrough(p1.x, p1.y, p2.x, p2.y, p3.x, p3.y, &radius, &cx, &cy))
                        return fail("Circle: Punkte auf einer Geraden", i);
                    radius = std::fabs(radius);
                    double x[3], y[3];
                    // Each call gives a point on the arc between two of the records, away from the
                    // third. The circle thus becomes three arcs: p1 x0 p2, p2 x1 p3 and p3 x2 p1.
                    // For (1,0), (0,1), (-1,0) the added points are about (0.707,0.707),
                    // (-0.707,0.707) and (0,-1).
                    circlePoint(p1, p2, p3, cx, cy, radius, &x[0], &y[0]);
                    circlePoint(p2, p3, p1, cx, cy, radius, &x[1], &y[1]);
                    circlePoint(p3, p1, p2, cx, cy, radius, &x[2], &y[2]);
                    if (!add(x[0], y[0], 2) || !add(p2.x, p2.y, 2) || !add(x[1], y[1], 2) || !add(p3.x, p3.y, 2) ||
                        !add(x[2], y[2], 2) || !add(p1.x, p1.y, 2))
                        return fail("Punkt", i);
                    left = true;
                }
                i += 3;
            } else {
                return fail("Unbekannte Geometrie", i);
            }
            const GeometryRecord& cur = r_[i - 1];
            if (left && dist(cur, r_[ringStart].x, r_[ringStart].y) <= kGmlTolerance) {
                // After the second and each later ring the string goes back to the very first
                // point with code 3, unless it is already there. A hole closed at (2,2) in an
                // outline begun at (0,0) is followed by (0,0).
                if (ringsClosed > 0 && dist(cur, first.x, first.y) > kGmlTolerance)
                    if (!add(first.x, first.y, 3)) return fail("Punkt", i - 1);
                ++ringsClosed;
                newRing = true;
                ringOpen = false;
            }
        }
        // Only surfaces must be closed; a curve may end anywhere. A list that ends in a circle is
        // exempt, since its last record is the circle's third point and not its start.
        if ((flags_[0] & GML_SURFACE) && !(flags_[n_ - 1] & GML_CIRCLE) && ringOpen &&
            dist(r_[n_ - 1], r_[ringStart].x, r_[ringStart].y) > kGmlTolerance)
            return fail("Ring: Umring nicht geschlossen", n_ - 1);
        return 0;
    }

    GeometrySink& sink_;
    const std::vector<GeometryRecord>& r_;
    int n_;
    const char* id_;
    std::vector<unsigned> flags_;
    double lastX_ = 0, lastY_ = 0;
    // Keeps a first record at (0,0) from being taken for a repeat of the initial zeros above.
    bool haveLast_ = false;
};

} // namespace

int gml_buildGeometry(GeometrySink& sink, const std::vector<GeometryRecord>& records, int count,
                      const char* objectId, const TextPresentation* text) {
    if (count <= 0 || records.empty()) {
        sink.print("Fehler: addObjGeo ngeo <= 0 !\n");
        return 1;
    }
    // The count may be smaller than the list, which leaves the rest unused, but never larger.
    if (count > static_cast<int>(records.size())) count = static_cast<int>(records.size());
    if (text) {
        // Any unit but RAD is read as gon, 400 to the circle, and its direction is reversed: 100
        // becomes 300 * pi / 200, about 4.712 radians.
        double angle = strcasecmp(text->angleUnit.c_str(), "RAD") == 0 ? text->angle
                                                                          : (400.0 - text->angle) * M_PI * 0.005;
        int size = static_cast<int>(std::trunc(text->size * 100 + 0.5));
        // A text that cannot be placed is reported, but the geometry is still built.
        if (!sink.text(records[0].x, records[0].y, angle, size, text->text, text->alignment))
            sink.print("Fehler: Text kann nicht angelegt werden !\n");
    }
    // A lone record can only be a symbol, since one point makes neither a line nor a surface.
    if (count == 1) {
        unsigned f = 0;
        std::string message;
        if (xml_scanGmlGeometry(objectId, records[0].path, &f, message)) {
            sink.print(message);
            sink.discard();
            return 1;
        }
        if (!(f & GML_POINT)) {
            sink.print(format("Fehler: Kein Symbol in %s X:%f, Y:%f\n", records[0].path.c_str(), records[0].x,
                              records[0].y));
            sink.discard();
            return 1;
        }
        if (!sink.symbol(records[0].x, records[0].y)) {
            sink.print("Fehler: Symbol kann nicht angelegt werden !\n");
            sink.discard();
            return 1;
        }
        return 0;
    }
    return Builder(sink, records, count, objectId).build();
}

} // namespace tervalo::xml
