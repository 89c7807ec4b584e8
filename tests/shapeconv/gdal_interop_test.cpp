// GDAL as the independent peer: it must read what we write, and we must read what it writes,
// with the same geometry and values.
#include <gtest/gtest.h>

#include <string>

#include <cjson/cJSON.h>
#include <cmath>
#include <memory>

#include "shapefile_reader.h"
#include "shapefile_writer.h"
#include "test_util.h"

using namespace tervalo::converters::shapeconv::format;
using shapetest::TempDir;

namespace {

using Coords = std::vector<std::array<double, 3>>;
using Parts = std::vector<Coords>;

// Owns the parsed tree from construction to destruction. The nodes that features() and later
// lookups hand out point into it, so a JsonDoc has to outlive them; the tests keep it as a named
// local for that reason. Text that does not parse leaves root null, and features() then returns
// null, which the tests assert against before they go on.
struct JsonDoc {
    cJSON* root = nullptr;
    explicit JsonDoc(const std::string& text) : root(cJSON_Parse(text.c_str())) {}
    ~JsonDoc() { cJSON_Delete(root); }
    cJSON* features() const { return root ? cJSON_GetObjectItem(root, "features") : nullptr; }
};

// Turns one GeoJSON position array into vertices of fixed size three. A missing height stays 0 and
// ordinates past the third are ignored, so [[0,0],[1,2]] gives {0,0,0} and {1,2,0}. A null array
// gives no vertices.
Coords coordList(const cJSON* arr) {
    Coords c;
    const cJSON* p;
    cJSON_ArrayForEach(p, arr) {
        std::array<double, 3> v{0, 0, 0};
        int i = 0;
        const cJSON* n;
        cJSON_ArrayForEach(n, p) if (i < 3) v[i++] = n->valuedouble;
        c.push_back(v);
    }
    return c;
}

// The parts of a GeoJSON geometry in the order a shapefile stores them.
Parts jsonParts(const cJSON* g, std::string* type) {
    // The result is one flat list of parts, one for each point, line or ring, which is the form
    // featureParts() gives too. A null geometry sets the type to "null" and gives no parts, as
    // does a type that none of the branches handles.
    Parts parts;
    if (!g || cJSON_IsNull(g)) {
        *type = "null";
        return parts;
    }
    *type = cJSON_GetObjectItem(g, "type")->valuestring;
    const cJSON* c = cJSON_GetObjectItem(g, "coordinates");
    const cJSON* e;
    if (*type == "Point") {
        Coords one;
        const cJSON* n;
        std::array<double, 3> v{0, 0, 0};
        int i = 0;
        cJSON_ArrayForEach(n, c) if (i < 3) v[i++] = n->valuedouble;
        one.push_back(v);
        parts.push_back(one);
    } else if (*type == "MultiPoint" || *type == "LineString") {
        parts.push_back(coordList(c));
    } else if (*type == "MultiLineString" || *type == "Polygon") {
        cJSON_ArrayForEach(e, c) parts.push_back(coordList(e));
    } else if (*type == "MultiPolygon") {
        const cJSON* r;
        // Both levels are flattened into one list: polygons with one and two rings become three
        // parts. Which ring belongs to which polygon is lost here, so the tests check that
        // separately, through the GeoJSON type or the ring roles.
        cJSON_ArrayForEach(e, c) cJSON_ArrayForEach(r, e) parts.push_back(coordList(r));
    }
    return parts;
}

// Keeps only x, y and z, so that both sides can be compared as plain coordinates. Ring roles and
// the fourth vertex value play no part in the comparison.
Parts featureParts(const Feature& f) {
    Parts parts;
    for (const auto& p : f.geometry.parts) {
        Coords c;
        for (const auto& v : p.vertices)
            c.push_back({v.x, v.y, v.z});
        parts.push_back(c);
    }
    return parts;
}

// Same parts in the same order; a ring may run the other way round.
::testing::AssertionResult sameParts(const Parts& a, const Parts& b, bool withZ) {
    if (a.size() != b.size())
        return ::testing::AssertionFailure() << a.size() << " parts against " << b.size();
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The counts must agree before the loop below, which indexes b[i] with positions taken
        // from a[i].
        if (a[i].size() != b[i].size())
            return ::testing::AssertionFailure()
                   << "part " << i << ": " << a[i].size() << " vertices against " << b[i].size();
        // The first pass compares forwards, the second backwards: with five vertices, vertex 0 is
        // then held against vertex 4. A closed ring starts and ends on the same point, so turning
        // it round still lines up; a ring that begins at another vertex does not match. Each part
        // chooses its direction for itself.
        for (int dir = 0; dir < 2; ++dir) {
            bool same = true;
            for (std::size_t k = 0; k < a[i].size() && same; ++k) {
                const auto& p = a[i][k];
                const auto& q = dir == 0 ? b[i][k] : b[i][b[i].size() - 1 - k];
                // The tolerance is absolute. Near 5e6, the largest coordinate used here,
                // neighbouring doubles lie about 9.3e-10 apart, so a difference of one last bit
                // still passes and anything larger fails.
                same = std::fabs(p[0] - q[0]) < 1e-9 && std::fabs(p[1] - q[1]) < 1e-9 &&
                       (!withZ || std::fabs(p[2] - q[2]) < 1e-9);
            }
            if (same) break;
            // A mismatch is final only once the backward pass has failed too.
            if (dir == 1) return ::testing::AssertionFailure() << "part " << i << " differs";
        }
    }
    return ::testing::AssertionSuccess();
}

// Reduces a date to its digits whatever the separator, so "2023-11-25" and "2023/11/25" both
// become "20231125".
std::string digits(const std::string& s) {
    std::string d;
    for (char c : s)
        if (c >= '0' && c <= '9') d += c;
    return d;
}

// Our value against GDAL's property.
::testing::AssertionResult sameValue(const FieldValue& v, const cJSON* p) {
    using T = FieldValue::Type;
    // An absent property and a JSON null count the same: our value must be null as well. The
    // message binds to the failure branch only, because << ranks above the conditional operator.
    // Past this point p is a real value, so a null on our side is a mismatch.
    if (!p || cJSON_IsNull(p))
        return v.isNull() ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "GDAL has null";
    switch (v.type) {
    case T::Null:
        return ::testing::AssertionFailure() << "we have null, GDAL " << cJSON_PrintUnformatted(p);
    case T::Text:
        if (cJSON_IsString(p) && v.text == p->valuestring) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "\"" << v.text << "\" against " << cJSON_PrintUnformatted(p);
    case T::Integer:
        // Compares through valuedouble because valueint holds only an int. The largest test
        // number, about 1.2e14, is far below 2^53, so its conversion to double is exact.
        if (cJSON_IsNumber(p) && p->valuedouble == static_cast<double>(v.integer))
            return ::testing::AssertionSuccess();
        // GDAL writes booleans as one-digit numbers.
        if (cJSON_IsBool(p) && v.integer == (cJSON_IsTrue(p) ? 1 : 0)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << v.integer << " against " << cJSON_PrintUnformatted(p);
    case T::Double:
        // The tolerance grows with the value: about 1.2e-6 at 1234.5, and 1e-9 at zero, where a
        // purely relative one would allow nothing.
        if (cJSON_IsNumber(p) && std::fabs(p->valuedouble - v.number) < 1e-9 * (1 + std::fabs(v.number)))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << v.number << " against " << cJSON_PrintUnformatted(p);
    case T::Date:
        // Our date is a number whose decimal digits are year, month and day, so 29 February 2024
        // is compared as "20240229".
        if (cJSON_IsString(p) && digits(p->valuestring) == std::to_string(v.integer))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << v.integer << " against " << cJSON_PrintUnformatted(p);
    case T::Logical:
        if (cJSON_IsBool(p) && cJSON_IsTrue(p) == v.logical) return ::testing::AssertionSuccess();
        if (cJSON_IsNumber(p) && (p->valueint != 0) == v.logical) return ::testing::AssertionSuccess();
        // GDAL 3.6 reads a logical field as the text of its letter.
        if (cJSON_IsString(p) && std::string(p->valuestring) == (v.logical ? "T" : "F"))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << v.logical << " against " << cJSON_PrintUnformatted(p);
    }
    // Reached only if the type is none of the cases above; every case returns by itself.
    return ::testing::AssertionFailure();
}

// /vsistdout/ sends the GeoJSON to standard output, where run() collects it. The status is checked
// with EXPECT because ASSERT needs a function returning void; after a failure the text is still
// returned, and the caller's check for features decides whether to go on.
std::string gdalGeoJson(const std::string& shp) {
    int status = 0;
    std::string out = shapetest::run("ogr2ogr -f GeoJSON /vsistdout/ '" + shp + "'", &status);
    EXPECT_EQ(status, 0) << shp;
    return out;
}

// The role matters beyond the writer: the test closes the expected ring only for parts whose role
// is not None, so area rings must be given one and lines must not.
Part makePart(std::initializer_list<std::array<double, 3>> pts, RingRole role = RingRole::None) {
    Part p;
    for (auto& a : pts)
        p.vertices.push_back({a[0], a[1], a[2], 0});
    p.role = role;
    return p;
}

Feature feature(int type, std::vector<Part> parts, std::vector<FieldValue> values) {
    Feature f;
    f.geometry.shapeType = type;
    f.geometry.parts = std::move(parts);
    f.values = std::move(values);
    return f;
}

// The order must match values(), since field k is compared with value k. The accented names and
// texts are split into several literals because a hex escape takes in every hex digit that
// follows: "\x9F" directly before "e" would be read as one longer escape.
const std::vector<FieldDef> kFields = {
    {"NAME", FieldKind::Text, 40, 0},
    {"Gr\xC3\xB6\xC3\x9F"
     "e",
     FieldKind::Double, 15, 3},
    {"ANZAHL", FieldKind::Integer, 9, 0},
    {"GROSS", FieldKind::Integer, 18, 0},
    {"DATUM", FieldKind::Date, 8, 0},
    {"OK", FieldKind::Logical, 1, 0},
};

// One value for each entry of kFields, varied by i. Record 0 holds 1234.5, -42, 123456789012345,
// 29 February and true; record 1 holds 1234.625, -41, 123456789012346, 28 February and false. The
// doubles need at most three decimals, which is what the field keeps, so nothing is rounded. The
// day is 29 - i, so i must stay below 29.
std::vector<FieldValue> values(int i) {
    const char* names[] = {"M\xC3\xBCllerstra\xC3\x9F"
                           "e",
                           "\xC3\x84rger \xC3\xB6"
                           "de \xC3\x9C"
                           "bel",
                           "plain"};
    std::vector<FieldValue> v = {
        FieldValue::ofText(names[i % 3]),    FieldValue::ofDouble(1234.5 + i * 0.125),
        FieldValue::ofInteger(-42 + i),      FieldValue::ofInteger(123456789012345LL + i),
        FieldValue::ofDate(2024, 2, 29 - i), FieldValue::ofLogical(i % 2 == 0)};
    // The text and the 18-digit number keep their values, so this record mixes filled and empty
    // fields.
    if (i == 2) v[1] = v[2] = v[4] = v[5] = FieldValue::null(); // empty fields read back as null
    return v;
}

struct Layer {
    const char* name;
    int type;
    std::vector<Feature> features;
};

// One layer per shape type, each written to its own set of files. Every feature must carry the
// type of its layer and a full set of values.
std::vector<Layer> layers() {
    std::vector<Layer> out;
    out.push_back({"points",
                   SHPT_POINT,
                   {feature(SHPT_POINT, {makePart({{3.5, 4.25, 0}})}, values(0)),
                    feature(SHPT_POINT, {makePart({{-1e6, 5e6, 0}})}, values(1)),
                    feature(SHPT_POINT, {makePart({{0.1, 0.2, 0}})}, values(2))}});
    out.push_back(
        {"lines",
         SHPT_ARC,
         {feature(SHPT_ARC, {makePart({{0, 0, 0}, {1, 1, 0}, {2, 0, 0}})}, values(0)),
          feature(SHPT_ARC, {makePart({{0, 0, 0}, {1, 0, 0}}), makePart({{5, 5, 0}, {6, 7, 0}, {8, 9, 0}})},
                  values(1))}});
    // The first feature is already closed and runs as shapefiles want it, outer ring clockwise and
    // holes counter-clockwise. The second has open rings of four and three vertices, which must
    // come back with five and four.
    out.push_back(
        {"areas",
         SHPT_POLYGON,
         {// outer ring with two holes
          feature(
              SHPT_POLYGON,
              {makePart({{0, 0, 0}, {0, 100, 0}, {100, 100, 0}, {100, 0, 0}, {0, 0, 0}}, RingRole::Outer),
               makePart({{10, 10, 0}, {20, 10, 0}, {20, 20, 0}, {10, 20, 0}, {10, 10, 0}}, RingRole::Inner),
               makePart({{50, 50, 0}, {60, 50, 0}, {60, 60, 0}, {50, 50, 0}}, RingRole::Inner)},
              values(0)),
          // two outer rings (a multi-part area), given counter-clockwise: the writer turns them
          feature(SHPT_POLYGON,
                  {makePart({{200, 0, 0}, {210, 0, 0}, {210, 10, 0}, {200, 10, 0}}, RingRole::Outer),
                   makePart({{300, 0, 0}, {310, 0, 0}, {305, 10, 0}}, RingRole::Outer)},
                  values(1))}});
    // Within a ring the heights differ from vertex to vertex, apart from the closing one, so a
    // height attached to the wrong vertex shows up in the comparison.
    out.push_back(
        {"areasz",
         SHPT_POLYGONZ,
         {feature(SHPT_POLYGONZ,
                  {makePart({{0, 0, 1}, {0, 10, 2}, {10, 10, 3}, {10, 0, 4}, {0, 0, 1}}, RingRole::Outer),
                   makePart({{2, 2, 5}, {4, 2, 6}, {4, 4, 7}, {2, 2, 5}}, RingRole::Inner)},
                  values(0))}});
    out.push_back({"pointsz", SHPT_POINTZ, {feature(SHPT_POINTZ, {makePart({{1, 2, 3.5}})}, values(1))}});
    out.push_back({"mpoints",
                   SHPT_MULTIPOINT,
                   {feature(SHPT_MULTIPOINT, {makePart({{1, 2, 0}, {3, 4, 0}, {5, 6, 0}})}, values(2))}});
    return out;
}

} // namespace

// The parameter is the code page handed to the writer; the fixture itself holds no state.
class GdalReadsOurFiles : public ::testing::TestWithParam<int> {};

// Writes each layer, lets ogr2ogr turn it into GeoJSON, and compares that with the features in
// memory. Our own reader takes no part, so an error shared by our writer and reader cannot hide.
TEST_P(GdalReadsOurFiles, SameGeometryAndValues) {
    if (!shapetest::haveTool("ogr2ogr")) GTEST_SKIP() << "ogr2ogr missing";
    int code = GetParam();
    TempDir dir;
    for (const Layer& layer : layers()) {
        std::string base = dir.file(layer.name);
        ShapefileWriter w;
        WriterOptions o;
        o.code = code;
        // The writer's calls yield something that tests true on failure, hence ASSERT_FALSE for
        // success.
        ASSERT_FALSE(w.create(base, layer.type, kFields, o)) << layer.name;
        for (const auto& f : layer.features)
            ASSERT_FALSE(w.write(f)) << layer.name;
        // Closed before ogr2ogr runs, so that another process sees the finished files.
        ASSERT_FALSE(w.close());

        JsonDoc doc(gdalGeoJson(base + ".shp"));
        ASSERT_NE(doc.features(), nullptr) << layer.name;
        ASSERT_EQ(cJSON_GetArraySize(doc.features()), static_cast<int>(layer.features.size())) << layer.name;
        // For the flat types the heights are left out of the comparison.
        bool withZ = layer.type == SHPT_POLYGONZ || layer.type == SHPT_POINTZ;
        for (std::size_t i = 0; i < layer.features.size(); ++i) {
            const cJSON* jf = cJSON_GetArrayItem(doc.features(), static_cast<int>(i));
            std::string type;
            Parts gp = jsonParts(cJSON_GetObjectItem(jf, "geometry"), &type);
            // A copy, because the closing vertex is added to the expectation and the layer is
            // const. Only x and y decide whether a ring is open; the ring starting at (200, 0) and
            // ending at (200, 10) gets (200, 0) appended.
            Feature expected = layer.features[i];
            // What we wrote: rings closed.
            for (auto& p : expected.geometry.parts)
                if (p.role != RingRole::None && (p.vertices.front().x != p.vertices.back().x ||
                                                 p.vertices.front().y != p.vertices.back().y))
                    p.vertices.push_back(p.vertices.front());
            EXPECT_TRUE(sameParts(featureParts(expected), gp, withZ))
                << layer.name << " feature " << i << " " << type;
            const cJSON* props = cJSON_GetObjectItem(jf, "properties");
            // Properties are looked up by name, so this also tests the accented field name: if it
            // came back garbled, the lookup would find nothing and a filled value would fail.
            for (std::size_t k = 0; k < kFields.size(); ++k)
                EXPECT_TRUE(
                    sameValue(expected.values[k], cJSON_GetObjectItem(props, kFields[k].name.c_str())))
                    << layer.name << " feature " << i << " field " << kFields[k].name << " code " << code;
        }
        // sameParts() saw only a flat list of rings, so the grouping is checked here. The 3 is the
        // outer ring plus its two holes.
        if (layer.type == SHPT_POLYGON) {
            // The two holes are holes for GDAL, the two outer rings two polygons.
            const cJSON* g0 = cJSON_GetObjectItem(cJSON_GetArrayItem(doc.features(), 0), "geometry");
            EXPECT_STREQ(cJSON_GetObjectItem(g0, "type")->valuestring, "Polygon");
            EXPECT_EQ(cJSON_GetArraySize(cJSON_GetObjectItem(g0, "coordinates")), 3);
            const cJSON* g1 = cJSON_GetObjectItem(cJSON_GetArrayItem(doc.features(), 1), "geometry");
            EXPECT_STREQ(cJSON_GetObjectItem(g1, "type")->valuestring, "MultiPolygon");
        }
    }
}

// 0 undeclared (UTF-8 with a .cpg), 65001 UTF-8, 87 Windows-1252, 2 CP850.
INSTANTIATE_TEST_SUITE_P(CodePages, GdalReadsOurFiles, ::testing::Values(0, 65001, 87, 2),
                         [](const ::testing::TestParamInfo<int>& info) { return "Code" + std::to_string(info.param); });

TEST(GdalInterop, OgrinfoReportsTheDeclaredEncodingAndAllFeatures) {
    if (!shapetest::haveTool("ogrinfo")) GTEST_SKIP() << "ogrinfo missing";
    TempDir dir;
    ShapefileWriter w;
    WriterOptions o;
    o.code = 87;
    ASSERT_FALSE(w.create(dir.file("enc"), SHPT_POINT, kFields, o));
    ASSERT_FALSE(w.write(feature(SHPT_POINT, {makePart({{1, 2, 0}})}, values(0))));
    ASSERT_FALSE(w.close());
    std::string dbf = shapetest::readFile(dir.file("enc.dbf"));
    // Byte 29 of a ".dbf" header holds the code page mark. The cast keeps the comparison right
    // where char is signed.
    EXPECT_EQ(static_cast<unsigned char>(dbf[29]), 87);
    // In Windows-1252 each accented letter is a single byte, FC and DF, where UTF-8 would take
    // two. Below, ogrinfo must print the same name in UTF-8, which it can only do if it honours
    // the declared code page.
    EXPECT_NE(dbf.find("M\xFCllerstra\xDF"
                       "e"),
              std::string::npos); // stored in Windows-1252
    std::string info = shapetest::run("ogrinfo -al '" + dir.file("enc.shp") + "'");
    EXPECT_NE(info.find("Feature Count: 1"), std::string::npos) << info;
    EXPECT_NE(info.find("NAME (String) = M\xC3\xBCllerstra\xC3\x9F"
                        "e"),
              std::string::npos)
        << info;
    EXPECT_NE(info.find("POINT (1 2)"), std::string::npos) << info;
}

// Shapefiles written by ogr2ogr from GeoJSON read into our feature model unchanged.
TEST(GdalInterop, WeReadWhatOgr2ogrWrites) {
    if (!shapetest::haveTool("ogr2ogr")) GTEST_SKIP() << "ogr2ogr missing";
    const std::string props =
        R"("NAME": "Stra\u00dfe \u00c4\u00d6\u00dc", "ANZAHL": 17, "WERT": 2.5, "DATUM": "2023-11-25", "OK": true)";
    // OK stays false instead of null, so the second record also covers a boolean that reads back
    // as the integer 0.
    const std::string nulls = R"("NAME": null, "ANZAHL": null, "WERT": null, "DATUM": null, "OK": false)";
    // The GeoJSON is both the input of ogr2ogr and the expectation, so nothing is compared with
    // GDAL's own reading. The type is the one the resulting shapefile must have; "lin" mixes
    // single and multiple lines because a shapefile has one type for both.
    struct Fixture {
        const char* name;
        std::string geojson;
        int type;
    } fixtures[] = {
        {"pts",
         R"({"type":"FeatureCollection","features":[
            {"type":"Feature","properties":{)" +
             props + R"(},"geometry":{"type":"Point","coordinates":[7.5,51.25]}},
            {"type":"Feature","properties":{)" +
             nulls + R"(},"geometry":{"type":"Point","coordinates":[-3,4]}}]})",
         SHPT_POINT},
        {"lin",
         R"({"type":"FeatureCollection","features":[
            {"type":"Feature","properties":{)" +
             props + R"(},"geometry":{"type":"LineString","coordinates":[[0,0],[1,2],[3,1]]}},
            {"type":"Feature","properties":{)" +
             nulls +
             R"(},"geometry":{"type":"MultiLineString","coordinates":[[[0,0],[1,1]],[[5,5],[6,6],[7,5]]]}}]})",
         SHPT_ARC},
        {"pol",
         R"({"type":"FeatureCollection","features":[
            {"type":"Feature","properties":{)" +
             props + R"(},"geometry":{"type":"Polygon","coordinates":[
               [[0,0],[10,0],[10,10],[0,10],[0,0]],[[2,2],[2,4],[4,4],[4,2],[2,2]],[[6,6],[6,8],[8,8],[6,6]]]}},
            {"type":"Feature","properties":{)" +
             nulls + R"(},"geometry":{"type":"MultiPolygon","coordinates":[
               [[[20,0],[30,0],[30,10],[20,0]]],[[[40,0],[50,0],[50,10],[40,10],[40,0]],[[42,2],[42,4],[44,4],[42,2]]]]}}]})",
         SHPT_POLYGON},
        {"ptz",
         R"({"type":"FeatureCollection","features":[
            {"type":"Feature","properties":{)" +
             props + R"(},"geometry":{"type":"Point","coordinates":[1,2,3.25]}}]})",
         SHPT_POINTZ},
    };
    for (const char* encoding : {"UTF-8", "CP1252", "CP850"}) {
        for (const auto& fx : fixtures) {
            // A fresh folder for each encoding and fixture, so ogr2ogr never meets files of the
            // same name from an earlier round.
            TempDir dir;
            std::string src = dir.file(std::string(fx.name) + ".geojson");
            shapetest::writeFile(src, fx.geojson);
            int status = 0;
            shapetest::run(std::string("ogr2ogr -f 'ESRI Shapefile' -lco ENCODING=") + encoding + " '" +
                               dir.file(fx.name) + ".shp' '" + src + "'",
                           &status);
            ASSERT_EQ(status, 0) << fx.name << " " << encoding;
            ShapefileReader r;
            FormatError e = r.open(dir.file(fx.name) + ".shp");
            ASSERT_FALSE(e) << e.text();
            EXPECT_EQ(r.shapeType(), fx.type) << fx.name;
            JsonDoc doc(fx.geojson);
            ASSERT_NE(doc.features(), nullptr);
            ASSERT_EQ(r.featureCount(), cJSON_GetArraySize(doc.features()));
            std::vector<std::string> names;
            for (const auto& f : r.fields())
                names.push_back(f.name);
            // Checks names and order together. It must hold before the fixed indexes 3 and 4 below
            // are used, and before values are matched to names by position.
            ASSERT_EQ(names, (std::vector<std::string>{"NAME", "ANZAHL", "WERT", "DATUM", "OK"})) << encoding;
            EXPECT_EQ(r.fields()[3].kind, FieldKind::Date);
            EXPECT_EQ(r.fields()[4].kind, FieldKind::Integer); // GDAL stores booleans as N(1)
            for (int i = 0; i < r.featureCount(); ++i) {
                Feature f;
                e = r.read(i, f);
                ASSERT_FALSE(e) << e.text();
                const cJSON* jf = cJSON_GetArrayItem(doc.features(), i);
                std::string type;
                Parts expected = jsonParts(cJSON_GetObjectItem(jf, "geometry"), &type);
                // The outer rings in the fixture run counter-clockwise, while a shapefile stores
                // them clockwise, so the polygons rely on the backward pass of sameParts().
                EXPECT_TRUE(sameParts(featureParts(f), expected, fx.type == SHPT_POINTZ))
                    << fx.name << " " << i;
                if (fx.type == SHPT_POLYGON) {
                    // Roles follow the rings: the first of each polygon outer, its holes inner.
                    std::vector<RingRole> roles;
                    for (const auto& p : f.geometry.parts)
                        roles.push_back(p.role);
                    // The second feature is a triangle without a hole followed by a square with
                    // one, which flattens to outer, outer, inner. The coordinates alone would not
                    // show a hole taken for an area.
                    std::vector<RingRole> want =
                        i == 0 ? std::vector<RingRole>{RingRole::Outer, RingRole::Inner, RingRole::Inner}
                               : std::vector<RingRole>{RingRole::Outer, RingRole::Outer, RingRole::Inner};
                    EXPECT_EQ(roles, want) << fx.name << " " << i;
                }
                const cJSON* props = cJSON_GetObjectItem(jf, "properties");
                for (std::size_t k = 0; k < names.size(); ++k)
                    EXPECT_TRUE(sameValue(f.values[k], cJSON_GetObjectItem(props, names[k].c_str())))
                        << fx.name << " " << encoding << " feature " << i << " " << names[k];
            }
        }
    }
}
