// The GML path classification and the geometry builder's rules, through a sink that records what it is given.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "read/gml_geometry.h"

using namespace tervalo::xml;

namespace {

// Checks the path scan, the builder and the coordinate reader by what they return, report and
// emit. The tests make records from a path and a flat list of numbers, join lists with + where a
// geometry has several parts, and pass them through build() into a Recorder. A result of 0 means
// built and 1 refused, with the reason in Recorder::out. The counters and lists only grow, so each
// build gets a Recorder of its own.
struct Recorder : GeometrySink {
    struct P {
        double x, y;
        int link;
    };
    std::vector<P> points, symbols;
    // strings counts each string begun, areas only those begun with the area flag set.
    int strings = 0, areas = 0, texts = 0, discards = 0;
    std::string out;
    bool symbol(double x, double y) override {
        symbols.push_back({x, y, 0});
        return true;
    }
    bool beginString(bool area) override {
        ++strings;
        areas += area;
        return true;
    }
    bool point(double x, double y, int link) override {
        points.push_back({x, y, link});
        return true;
    }
    bool text(double, double, double, int, const std::string&, int) override {
        ++texts;
        return true;
    }
    // Only counts the call; points recorded before it stay, so after a refused build the points
    // list does not show what was kept.
    void discard() override { ++discards; }
    void print(const std::string& line) override { out += line; }
};

const char* kRing = "position|gml:Surface|gml:patches|gml:PolygonPatch|gml:exterior|gml:Ring|gml:curveMember|gml:Curve|"
                    "gml:segments|gml:LineStringSegment|gml:posList";
const char* kInner = "position|gml:Surface|gml:patches|gml:PolygonPatch|gml:interior|gml:Ring|gml:curveMember|"
                     "gml:Curve|gml:segments|gml:LineStringSegment|gml:posList";
const char* kLinear = "position|gml:Polygon|gml:exterior|gml:LinearRing|gml:posList";

// The list must have an even length, since each step reads two numbers and moves on by two.
std::vector<GeometryRecord> records(const char* path, std::initializer_list<double> xy) {
    std::vector<GeometryRecord> r;
    for (auto i = xy.begin(); i != xy.end(); i += 2) r.push_back({*i, *(i + 1), path});
    return r;
}
std::vector<GeometryRecord> operator+(std::vector<GeometryRecord> a, const std::vector<GeometryRecord>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Passes no text presentation, so nothing built through here covers that argument; "DEXX" is the
// object name given to the builder.
int build(Recorder& s, const std::vector<GeometryRecord>& r) {
    return gml_buildGeometry(s, r, static_cast<int>(r.size()), "DEXX", nullptr);
}

} // namespace

// Flags of 0 mark a path that must be refused, and the expected return code is derived from that.
// Near misses stand beside valid paths: LineString is accepted with posList but not with pos, and
// a LinearRing directly under Polygon, without exterior or interior, is refused.
TEST(GmlScan, PathsAndTheirKinds) {
    struct Case {
        const char* path;
        unsigned flags;
    } cases[] = {
        {"position|gml:Point|gml:pos", GML_POINT},
        {"position|gml:MultiPoint|gml:pointMember|gml:Point|gml:pos", GML_POINT},
        {kLinear, GML_SURFACE | GML_LINEAR_RING},
        {"position|gml:Polygon|gml:interior|gml:LinearRing|gml:pos", GML_SURFACE | GML_LINEAR_RING | GML_INTERIOR},
        {kRing, GML_SURFACE | GML_LINE_SEGMENT},
        {"position|gml:MultiSurface|gml:surfaceMember|gml:Polygon|gml:exterior|gml:Ring|gml:curveMember|gml:Curve|"
         "gml:segments|gml:Arc|gml:posList",
         GML_SURFACE | GML_ARC},
        {kInner, GML_SURFACE | GML_INTERIOR | GML_LINE_SEGMENT},
        {"position|gml:Curve|gml:segments|gml:Circle|gml:pos", GML_CIRCLE},
        {"position|gml:MultiCurve|gml:curveMember|gml:Curve|gml:segments|gml:LineStringSegment|gml:posList",
         GML_LINE_SEGMENT},
        {"position|gml:CompositeCurve|gml:curveMember|gml:Curve|gml:segments|gml:Arc|gml:posList", GML_ARC},
        {"position|gml:LineString|gml:posList", GML_LINE_SEGMENT},
        {"position|gml:LineString|gml:pos", 0},
        {"position|gml:Polygon|gml:LinearRing|gml:posList", 0},
        {"position|gml:Point|gml:pos|gml:extra", 0},
        {"position|gml:Solid|gml:pos", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        unsigned f = 0;
        std::string message;
        int rc = xml_scanGmlGeometry("DEXX", c.path, &f, message);
        EXPECT_EQ(rc, c.flags ? 0 : 1);
        EXPECT_EQ(f, c.flags);
        if (!c.flags) {
            // rfind with position 0 is a prefix test; the rest of the message is left open.
            EXPECT_EQ(message.rfind("Fehler Objekt DEXX: GML nicht gescannt:\nTag ", 0), 0u) << message;
        }
    }
    unsigned f;
    std::string message;
    // With no element below "position" the message names the whole path on one line and has no
    // "Tag" part.
    EXPECT_EQ(xml_scanGmlGeometry("DEXX", "position", &f, message), 1);
    EXPECT_EQ(message, "Fehler Objekt DEXX: GML nicht gescannt: position\n");
}

TEST(GmlBuild, LinearRingsCloseWithinTheTolerance) {
    Recorder open;
    // The last point misses the first by 0.001, which is too far, while the 0.00005 further down
    // is accepted; the limit lies between the two.
    EXPECT_EQ(build(open, records(kLinear, {0, 0, 10, 0, 10, 10, 0.001, 0})), 1);
    EXPECT_NE(open.out.find("Fehler in ScanGml: LinearRing: Umring nicht geschlossen"), std::string::npos);
    // Records are numbered from 0 in the listing, so the fourth point is number 3.
    EXPECT_NE(open.out.find("3: --> " + std::string(kLinear) + " X:0.001000, Y:0.000000"), std::string::npos)
        << open.out;
    EXPECT_EQ(open.discards, 1);

    Recorder closed;
    EXPECT_EQ(build(closed, records(kLinear, {0, 0, 10, 0, 10, 10, 0.00005, 0})), 0) << closed.out;
    // The nearly equal closing point is kept as a point of its own, with link 1, and not merged
    // into the first.
    ASSERT_EQ(closed.points.size(), 4u);
    EXPECT_EQ(closed.points[0].link, 3);
    EXPECT_EQ(closed.points[3].link, 1);
    EXPECT_EQ(closed.areas, 1);

    Recorder early;
    // The ring returns to 0,0 at its third point and then goes on. It is refused for that,
    // although its last point closes it as well.
    EXPECT_EQ(build(early, records(kLinear, {0, 0, 10, 0, 0, 0, 10, 10, 0, 0})), 1);
    EXPECT_NE(early.out.find("LinearRing: Umring schon geschlossen"), std::string::npos);
}

TEST(GmlBuild, SegmentsShareTheirJointAndInnerRingsJump) {
    Recorder curve;
    const char* c = "position|gml:Curve|gml:segments|gml:LineStringSegment|gml:posList";
    // Four records give three points, because the joint 5,0 ends one segment and starts the next.
    EXPECT_EQ(build(curve, records(c, {0, 0, 5, 0}) + records(c, {5, 0, 5, 5})), 0);
    ASSERT_EQ(curve.points.size(), 3u);
    EXPECT_EQ(curve.areas, 0);

    Recorder area;
    // The 10 records lose one at the joint 10,10 and gain one for the return to the start, so 10
    // points come out: 0 to 4 exterior, 5 to 8 interior, 9 the return.
    auto r = records(kRing, {0, 0, 10, 0, 10, 10}) + records(kRing, {10, 10, 0, 10, 0, 0}) +
             records(kInner, {2, 2, 4, 2, 4, 4, 2, 2});
    EXPECT_EQ(build(area, r), 0) << area.out;
    // exterior 0,0 10,0 10,10 0,10 0,0; inner 2,2 (jump) 4,2 4,4 2,2; back to 0,0 (jump).
    ASSERT_EQ(area.points.size(), 10u);
    EXPECT_EQ(area.points[5].link, 3);
    EXPECT_DOUBLE_EQ(area.points[5].x, 2);
    EXPECT_EQ(area.points[9].link, 3);
    // The return point carries link 3 like the start of a ring, so code that splits at 3 sees it
    // as a further ring of one point.
    EXPECT_DOUBLE_EQ(area.points[9].x, 0);
    EXPECT_DOUBLE_EQ(area.points[9].y, 0);

    Recorder unclosed;
    EXPECT_EQ(build(unclosed, records(kRing, {0, 0, 10, 0, 10, 10, 0, 10})), 1);
    EXPECT_NE(unclosed.out.find("Ring: Umring nicht geschlossen"), std::string::npos);

    Recorder inner;
    // An interior ring needs an exterior before it; alone it is refused even though it closes.
    EXPECT_EQ(build(inner, records(kInner, {2, 2, 4, 2, 4, 4, 2, 2})), 1);
    EXPECT_NE(inner.out.find("Flaeche beginnt mit Interior"), std::string::npos);
}

TEST(GmlBuild, ArcsNeedTheirThreePoints) {
    const char* arc = "position|gml:Curve|gml:segments|gml:Arc|gml:posList";
    Recorder ok;
    EXPECT_EQ(build(ok, records(arc, {0, 0, 1, 1, 2, 0})), 0);
    ASSERT_EQ(ok.points.size(), 3u);
    EXPECT_EQ(ok.points[1].link, 2);
    EXPECT_EQ(ok.points[2].link, 2);
    Recorder short2;
    // The two failures are told apart by their message: a list that ends after two arc points
    // gives Arc(3), a change of path after the first point gives Arc(2).
    EXPECT_EQ(build(short2, records(arc, {0, 0, 1, 1})), 1);
    EXPECT_NE(short2.out.find("Fehler in Arc(3)"), std::string::npos);
    Recorder mixed;
    EXPECT_EQ(build(mixed, records(arc, {0, 0}) + records("position|gml:LineString|gml:posList", {1, 1, 2, 2})), 1);
    EXPECT_NE(mixed.out.find("Fehler in Arc(2)"), std::string::npos);
}

// Three points close together on a circle: the arc from the third back to the first is the long one, and its
// middle lies opposite the others.
TEST(GmlBuild, CirclesKeepTheirLongArc) {
    const char* circle = "position|gml:Curve|gml:segments|gml:Circle|gml:posList";
    auto at = [](double deg) { return std::pair<double, double>{10 * std::cos(deg * M_PI / 180), 10 * std::sin(deg * M_PI / 180)}; };
    auto [x1, y1] = at(0);
    auto [x2, y2] = at(10);
    auto [x3, y3] = at(20);
    Recorder s;
    EXPECT_EQ(build(s, records(circle, {x1, y1, x2, y2, x3, y3})), 0) << s.out;
    // The points lie at 0, 10 and 20 degrees. The arc back from 20 to 360 spans 340 degrees, so
    // its middle is 20 + 170 = 190, at index 5; a middle taken on the short side would lie at 10.
    // Index 1 holds the middle of the first arc, at 5 degrees.
    ASSERT_EQ(s.points.size(), 7u);
    auto [mx, my] = at(190);
    EXPECT_NEAR(s.points[5].x, mx, 1e-9);
    EXPECT_NEAR(s.points[5].y, my, 1e-9);
    auto [ax, ay] = at(5);
    EXPECT_NEAR(s.points[1].x, ax, 1e-9);
    EXPECT_NEAR(s.points[1].y, ay, 1e-9);
    for (std::size_t i = 1; i < 7; ++i) EXPECT_EQ(s.points[i].link, 2);
}

TEST(GmlBuild, SingleRecords) {
    Recorder point;
    EXPECT_EQ(build(point, records("position|gml:Point|gml:pos", {3, 4})), 0);
    ASSERT_EQ(point.symbols.size(), 1u);
    Recorder polygon;
    // One record can only become a symbol, so a path that is not a point path is refused when it
    // comes alone.
    EXPECT_EQ(build(polygon, records(kLinear, {3, 4})), 1);
    EXPECT_EQ(polygon.out, std::string("Fehler: Kein Symbol in ") + kLinear + " X:3.000000, Y:4.000000\n");
    Recorder none;
    EXPECT_EQ(gml_buildGeometry(none, {}, 0, "DEXX", nullptr), 1);
    EXPECT_EQ(none.out, "Fehler: addObjGeo ngeo <= 0 !\n");
}

TEST(GmlCoordinates, NumbersOnly) {
    std::vector<double> xy;
    std::string bad;
    EXPECT_TRUE(gml_readCoordinates(" 1  2\t3\n4 ", 2, xy, bad));
    EXPECT_EQ(xy, (std::vector<double>{1, 2, 3, 4}));
    // Each text fails for one reason: the words nan and inf, a letter behind a number, a count
    // that is no multiple of the dimension 2, and a value beyond the range of double.
    for (const char* t : {"1 2 nan 4", "1 2 inf 4", "1 2 3x 4", "1 2 3", "1e999 2"}) {
        xy.clear();
        EXPECT_FALSE(gml_readCoordinates(t, 2, xy, bad)) << t;
    }
}
