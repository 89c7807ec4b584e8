// The "SHP" converter in a session of the core: found through DBgetConvertProcedures, its slots import
// shapefiles that ogr2ogr wrote into the work file and export plans that ogr2ogr reads back.
#include <cjson/cJSON.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core.h"
#include "test_util.h"

#include "../common/converter_session.h"

namespace {

using converter_session::consoleText;

WorkFile* session() {
    return converter_session::session("shp");
}

// One point of a string with its link code: 3 starts a new ring or part without a line to it, 1
// draws on from the point before. The polygon tests find the borders between rings by it.
struct Pt {
    double x, y, z;
    int link;
};
std::vector<Pt> pointsOf(DBString* s) {
    std::vector<Pt> out;
    for (DBPoint* p = DBfirstPointOfString(s); p; p = DBnextPointOfString(p)) {
        PointSettings ps{};
        DBreturnPointSettings(p, &ps);
        out.push_back({ps.x, ps.y, ps.z, ps.linkCode});
    }
    return out;
}
// An attribute's value as the language reads it.
std::string info(DBObject* o, const char* name) {
    // A missing attribute and one with an empty value must stay apart, so the first gives a text
    // that no value in these tests has.
    if (!DBinfoElementOfObjectByName(o, name)) return "<none>";
    char* v = DBreturnAttributeValue(o, name);
    std::string s = v ? v : "";
    // The value belongs to the caller, and s has its own copy by now.
    Free(v);
    return s;
}
int objectCount(DBPlan* p) {
    int n = 0;
    for (DBObject* o = DBfirstObjectOfPlan(p); o; o = DBnextObjectOfPlan(o))
        ++n;
    return n;
}
// Counts over all plans of the work file, so an import that fails but leaves objects behind in a
// plan of its own is seen too.
int objectCountOfDB(WorkFile* ctx) {
    int n = 0;
    for (DBObject* o = DBfirstObjectOfDB(ctx); o; o = DBnextObjectOfDB(o))
        ++n;
    return n;
}

// Gives each test the work file, the converter's descriptor and a folder of its own. googletest
// makes a new fixture object per test, so dir is a new one every time, while the work file comes
// from the session helper and may hold plans of other tests; checks therefore compare counts
// before and after or look at plans they made themselves.
class ShpSession : public ::testing::Test {
  protected:
    WorkFile* ctx = nullptr;
    const ConverterDescriptor* shp = nullptr;
    shapetest::TempDir dir;
    void SetUp() override {
        ctx = session();
        ASSERT_NE(ctx, nullptr);
        shp = DBgetConvertProcedures(ctx, "shp");
        ASSERT_NE(shp, nullptr) << "shapeconv not loaded from " << SYSpluginDirectory();
        // A plug-in that is not found fails the test, a missing ogr2ogr only skips it. The order
        // matters, since an earlier skip would hide a broken plug-in.
        if (!shapetest::haveTool("ogr2ogr")) GTEST_SKIP() << "ogr2ogr missing";
    }
    // Calls the read slot by path alone, without a plan name or folder. target says where the
    // contents go: nothing given, a segment or an existing plan. The tests take a null result as
    // the sign that the file was refused or could not be read.
    DBPlan* import(const std::string& path, DBItem* target = nullptr) {
        char* argv[] = {nullptr};
        return reinterpret_cast<DBPlan*>(
            shp->conv_read(0, argv, shp, nullptr, nullptr, 0, ctx, path.c_str(), target, 0, 0, 0, 0));
    }
    // Writes the GeoJSON and lets ogr2ogr turn it into name.shp with its .shx and .dbf. The path
    // comes back even when the conversion failed: googletest's ASSERT macros need a function
    // returning void, so the failure is recorded here and the test goes on.
    std::string fromGeoJson(const std::string& name, const std::string& json) {
        std::string src = dir.file(name + ".geojson");
        shapetest::writeFile(src, json);
        int status = 0;
        shapetest::run("ogr2ogr -f 'ESRI Shapefile' -lco ENCODING=UTF-8 '" + dir.file(name + ".shp") + "' '" +
                           src + "'",
                       &status);
        EXPECT_EQ(status, 0);
        return dir.file(name + ".shp");
    }
};

TEST_F(ShpSession, TheDescriptorCarriesTheSlots) {
    EXPECT_STREQ(shp->name, "SHP");
    EXPECT_NE(shp->conv_read, nullptr);
    EXPECT_NE(shp->conv_write, nullptr);
    EXPECT_NE(shp->conv_export, nullptr);
    EXPECT_STREQ(shp->extensions, "shx;dbf;log");
    EXPECT_STREQ(shp->displayName, "Shape");
    EXPECT_STREQ(shp->description, "");
    EXPECT_EQ(shp->kind, 0u);
    EXPECT_EQ(shp->conv_preLoad, nullptr);
}

// The lock slots: a shapefile plan held for changes by this work file is refused to another.
TEST_F(ShpSession, APlanIsLockedForOneWorkFileAtATime) {
    ASSERT_NE(shp->conv_lock, nullptr);
    ASSERT_NE(shp->conv_unlock, nullptr);
    PlanSettings s{};
    SYSstrlcpy(s.name, "Flur", sizeof s.name);
    SYSstrlcpy(s.directory, (dir.path() + "/").c_str(), sizeof s.directory);
    SYSstrlcpy(s.format, "SHP", sizeof s.format);
    EXPECT_EQ(shp->conv_lock(nullptr, 0, &s, 150, 0, ctx, shp), 0);
    std::string lockName = dir.path() + "/Flur";
    int state = 0;
    // Here 1 means refused and 0 means taken. The second holder asks directly, past the slot,
    // which shows that both ways use the same lock.
    EXPECT_EQ(SYSlockSperren(ctx, lockName.c_str(), &state, "anderer", "/anderswo.wfl", 'W', "SHP", 150), 1)
        << "held by this work file";
    EXPECT_EQ(shp->conv_unlock(nullptr, 0, &s, 0, ctx, shp), 0);
    EXPECT_EQ(SYSlockSperren(ctx, lockName.c_str(), &state, "anderer", "/anderswo.wfl", 'W', "SHP", 150), 0);
    EXPECT_NE(shp->conv_lock(nullptr, 0, &s, 150, 0, ctx, shp), 0) << "held by the other work file";
    // The lock now belongs to the other holder, so it is released under the same name, format and
    // number it was taken with.
    SYSlockEntsperren(lockName.c_str(), "SHP", 150, 0, nullptr, nullptr, "");
}

// Polygons with holes and several outer rings, lines of several parts, points: geometry and values.
TEST_F(ShpSession, ImportsWhatOgr2ogrWrites) {
    // The first parcel is an outer ring with a hole, the second two separate outer rings with an
    // empty date. Both give two rings of five points.
    std::string areas = fromGeoJson("parcels", R"({"type":"FeatureCollection","features":[
 {"type":"Feature","properties":{"NAME":"Flur Größe","NR":42,"WERT":12.5,"DATUM":"2024-05-17"},
  "geometry":{"type":"Polygon","coordinates":[[[0,0],[0,10],[10,10],[10,0],[0,0]],[[2,2],[4,2],[4,4],[2,4],[2,2]]]}},
 {"type":"Feature","properties":{"NAME":"Zwei","NR":7,"WERT":-0.25,"DATUM":null},
  "geometry":{"type":"MultiPolygon","coordinates":[[[[20,0],[20,5],[25,5],[25,0],[20,0]]],[[[30,0],[30,5],[35,5],[35,0],[30,0]]]]}}]})");
    DBPlan* plan = import(areas);
    ASSERT_NE(plan, nullptr);
    ASSERT_EQ(objectCount(plan), 2);
    DBObject* first = DBfirstObjectOfPlan(plan);
    EXPECT_EQ(info(first, "NAME"), "Flur Größe");
    EXPECT_EQ(info(first, "NR"), "42");
    EXPECT_DOUBLE_EQ(std::stod(info(first, "WERT")), 12.5);
    // Dates arrive as the eight digits the table stores, not in the ISO form of the GeoJSON.
    EXPECT_EQ(info(first, "DATUM"), "20240517");
    DBString* s = DBfirstStringElementOfObject(first);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(DBnextStringElementOfObject(s), nullptr) << "one area string for all rings";
    std::vector<Pt> pts = pointsOf(s);
    // ring 1 (5 points), ring 2 (5 points), the way back to the end of ring 1
    ASSERT_EQ(pts.size(), 11u);
    // Link 3 stands at 0 and 5, where the rings begin, and at 10, the way back. The last point
    // repeats point 4, the end of ring 1, and carries 3 as well, so no line is drawn from the hole
    // to the outer ring.
    EXPECT_EQ(pts[0].link, 3);
    EXPECT_EQ(pts[1].link, 1);
    EXPECT_EQ(pts[5].link, 3);
    EXPECT_EQ(pts[10].link, 3);
    EXPECT_DOUBLE_EQ(pts[10].x, pts[4].x);
    EXPECT_DOUBLE_EQ(pts[10].y, pts[4].y);
    DBObject* second = DBnextObjectOfPlan(first);
    EXPECT_EQ(info(second, "DATUM"), "<none>") << "an empty value is no attribute";
    // Two outer rings are stored like ring and hole: 5 + 5 + 1 points in one string.
    EXPECT_EQ(pointsOf(DBfirstStringElementOfObject(second)).size(), 11u);

    std::string lines = fromGeoJson("roads", R"({"type":"FeatureCollection","features":[
 {"type":"Feature","properties":{"KLASSE":"B"},
  "geometry":{"type":"MultiLineString","coordinates":[[[0,0],[1,1]],[[5,5],[6,6],[7,5]],[[9,9],[9,10]]]}}]})");
    DBPlan* roads = import(lines);
    ASSERT_NE(roads, nullptr);
    ASSERT_EQ(objectCount(roads), 1);
    // Lines differ from areas here: the parts are not joined by link codes, each becomes a string,
    // 2, 3 and 2 points long.
    int strings = 0;
    for (DBString* r = DBfirstStringElementOfObject(DBfirstObjectOfPlan(roads)); r;
         r = DBnextStringElementOfObject(r))
        ++strings;
    EXPECT_EQ(strings, 3) << "every part is a string of its own";

    std::string points = fromGeoJson("trees", R"({"type":"FeatureCollection","features":[
 {"type":"Feature","properties":{"ART":"Eiche"},"geometry":{"type":"Point","coordinates":[3.5,4.25]}},
 {"type":"Feature","properties":{"ART":"Buche"},"geometry":{"type":"Point","coordinates":[7,8]}}]})");
    DBPlan* trees = import(points);
    ASSERT_NE(trees, nullptr);
    DBSymbol* sym = DBfirstSymbolElementOfObject(DBfirstObjectOfPlan(trees));
    ASSERT_NE(sym, nullptr);
    SymbolSettings ss{};
    DBreturnSymbolSettings(sym, &ss);
    EXPECT_DOUBLE_EQ(ss.x, 3.5);
    EXPECT_DOUBLE_EQ(ss.y, 4.25);
    // One file, one plan: the same file is not read again, into another segment neither.
    EXPECT_EQ(import(points, DBownerOfPlan(trees)), nullptr) << "plan names are unique in a segment";
    EXPECT_EQ(import(points, DBaddSegment(ctx, 154)), nullptr) << "the file is read by a plan already";
    // A copy of the file (with its numbering) gives the same ids: they come from the keys and coordinates.
    std::filesystem::create_directories(dir.file("kopie"));
    // shape.log goes along when there is one, because the keys it assigns enter into the ids.
    for (const char* name : {"trees.shp", "trees.shx", "trees.dbf", "trees.prj", "shape.log"})
        if (shapetest::exists(dir.file(name)))
            std::filesystem::copy_file(dir.file(name), dir.file(std::string("kopie/") + name));
    DBPlan* again = import(dir.file("kopie/trees.shp"), DBaddSegment(ctx, 153));
    ObjectSettings a{}, b{};
    DBreturnObjectSettings(DBfirstObjectOfPlan(trees), &a);
    ASSERT_NE(again, nullptr);
    DBreturnObjectSettings(DBfirstObjectOfPlan(again), &b);
    EXPECT_EQ(a.idFirst, b.idFirst);
    EXPECT_EQ(a.idSecond, b.idSecond);
    // Ids the import makes up itself have bit 30 of the first word set.
    EXPECT_TRUE(a.idFirst & 0x40000000u);
}

// A record without geometry (a null shape) is a record all the same: an object with its attributes and no
// element, in its place among the others.
TEST_F(ShpSession, ARecordWithoutGeometryKeepsItsAttributes) {
    std::string areas = fromGeoJson("mixed", R"({"type":"FeatureCollection","features":[
 {"type":"Feature","properties":{"NAME":"Eins"},"geometry":{"type":"Polygon","coordinates":[[[0,0],[0,1],[1,1],[0,0]]]}},
 {"type":"Feature","properties":{"NAME":"Ohne"},"geometry":null},
 {"type":"Feature","properties":{"NAME":"Drei"},"geometry":{"type":"Polygon","coordinates":[[[5,5],[5,6],[6,6],[5,5]]]}}]})");
    DBPlan* plan = import(areas);
    ASSERT_NE(plan, nullptr);
    ASSERT_EQ(objectCount(plan), 3);
    DBObject* second = DBnextObjectOfPlan(DBfirstObjectOfPlan(plan));
    EXPECT_EQ(info(second, "NAME"), "Ohne");
    EXPECT_EQ(DBfirstStringElementOfObject(second), nullptr);
    EXPECT_EQ(info(DBnextObjectOfPlan(second), "NAME"), "Drei");
}

// Truncated and damaged files: a failure, and the work file keeps what it had.
TEST_F(ShpSession, BadFilesLeaveTheWorkFileUnchanged) {
    std::string good = fromGeoJson("good", R"({"type":"FeatureCollection","features":[
 {"type":"Feature","properties":{"A":"x"},"geometry":{"type":"LineString","coordinates":[[0,0],[1,1]]}},
 {"type":"Feature","properties":{"A":"y"},"geometry":{"type":"LineString","coordinates":[[2,2],[3,3],[4,4]]}}]})");
    DBPlan* target = import(good);
    ASSERT_NE(target, nullptr);
    std::string data = shapetest::readFile(good);
    struct Case {
        const char* name;
        std::string shp;
    };
    std::string wrongType = data;
    // Byte 108 is where the first record's content starts, behind the 100-byte file header and the
    // 8-byte record header; its first field is the little-endian shape type. 99 is no type of the
    // format.
    wrongType[100 + 8] = 99; // the second record's shape type
    // The loop puts the good .shx and .dbf beside each variant, so index and table still describe
    // two sound records and the fault has to be found in the .shp.
    Case cases[] = {{"truncated", data.substr(0, data.size() - 10)},
                    {"header only", data.substr(0, 100)},
                    {"empty", ""},
                    {"unknown record type", wrongType}};
    for (const Case& c : cases) {
        // The address gives the case number, 0 to 3, which works only while c is a reference into
        // the array.
        std::string base = dir.file(std::string("bad_") + std::to_string(&c - cases));
        shapetest::writeFile(base + ".shp", c.shp);
        std::filesystem::copy_file(dir.file("good.shx"), base + ".shx");
        std::filesystem::copy_file(dir.file("good.dbf"), base + ".dbf");
        int before = objectCountOfDB(ctx);
        int inPlan = objectCount(target);
        consoleText.clear();
        EXPECT_EQ(import(base + ".shp"), nullptr) << c.name;
        EXPECT_NE(consoleText.find(base), std::string::npos) << c.name << ": the message names the file\n"
                                                             << consoleText;
        // The same file once more, now into a plan that has contents: a partial import would show
        // in the count of that plan, one into a new plan in the count of the work file.
        EXPECT_EQ(import(base + ".shp", target), nullptr) << c.name;
        EXPECT_EQ(objectCountOfDB(ctx), before) << c.name;
        EXPECT_EQ(objectCount(target), inPlan) << c.name;
    }
    EXPECT_EQ(import(dir.file("missing.shp")), nullptr);
}

TEST_F(ShpSession, AMissingTableIsNamedAndTheShapesAreRead) {
    std::string shp = fromGeoJson("ohne", R"({"type":"FeatureCollection","features":[
 {"type":"Feature","properties":{"A":"x"},"geometry":{"type":"LineString","coordinates":[[0,0],[1,1]]}}]})");
    std::filesystem::remove(dir.file("ohne.dbf"));
    uint32_t echo = getEcho(ctx);
    // The verbose echo is on for this import, whose console text is checked for the note on the
    // missing table.
    setEcho(echo | ECHO_VERBOSE, ctx);
    consoleText.clear();
    DBPlan* plan = import(shp);
    // Restored ahead of the assertions, since a failing ASSERT leaves the test at once and the
    // echo setting belongs to the work file.
    setEcho(echo, ctx);
    ASSERT_NE(plan, nullptr) << consoleText;
    EXPECT_EQ(objectCount(plan), 1);
    EXPECT_NE(consoleText.find("Attributtabelle " + dir.file("ohne.dbf") + " fehlt"), std::string::npos)
        << consoleText;
}

// Lets GDAL, not the converter, say what a shapefile holds: ogr2ogr prints it as GeoJSON to
// standard output. The caller owns the returned tree and has to cJSON_Delete it; it is null when
// the output is no JSON.
cJSON* gdalRead(const std::string& shp) {
    int status = 0;
    std::string out = shapetest::run("ogr2ogr -f GeoJSON /vsistdout/ '" + shp + "'", &status);
    EXPECT_EQ(status, 0) << shp;
    return cJSON_Parse(out.c_str());
}
// Points into the tree of doc, so it must not be deleted and ends with it. An index past the last
// feature gives null.
cJSON* featureAt(cJSON* doc, int i) {
    return cJSON_GetArrayItem(cJSON_GetObjectItem(doc, "features"), i);
}
// An attribute as text, for comparing with literals: the number 3.75 gives "3.75" and 1 gives "1".
// A JSON null and a field that does not exist both give the placeholder.
std::string prop(cJSON* f, const char* name) {
    cJSON* p = cJSON_GetObjectItem(cJSON_GetObjectItem(f, "properties"), name);
    if (cJSON_IsString(p)) return p->valuestring;
    if (cJSON_IsNumber(p)) {
        char b[64];
        std::snprintf(b, sizeof b, "%.10g", p->valuedouble);
        return b;
    }
    return "<null>";
}
// cJSON hands back null when asked for an item of null, so a feature without geometry runs through
// the chain and ends in the placeholder.
std::string geometryType(cJSON* f) {
    cJSON* t = cJSON_GetObjectItem(cJSON_GetObjectItem(f, "geometry"), "type");
    return cJSON_IsString(t) ? t->valuestring : "<none>";
}
cJSON* coordinates(cJSON* f) {
    return cJSON_GetObjectItem(cJSON_GetObjectItem(f, "geometry"), "coordinates");
}

// A plan made in the work file: every kind of geometry and attribute, written and read back by GDAL.
TEST_F(ShpSession, OgrReadsWhatWeExport) {
    DBSegment* seg = DBaddSegment(ctx, 151);
    ASSERT_NE(seg, nullptr);
    DBPlan* plan =
        DBaddPlan(seg, "export", 1, 0, 0, 500, 100, 100, dir.path().c_str(), 1, 0, 0, 0, "SHP", 0.00001);
    ASSERT_NE(plan, nullptr);
    int16_t keys[] = {5};
    // Puts the same four attributes on each object, in the forms the table has to hold: text,
    // short, double and date. Texts are passed with their closing zero counted. The date goes in
    // as 2023-1-9 and is expected back as 2023-01-09.
    auto addInfos = [](DBObject* o, const char* name, int nr) {
        std::string n = name, d = "2023-1-9";
        int16_t i = static_cast<int16_t>(nr);
        double w = 3.75;
        DBaddInfo(o, "NAME", n.c_str(), static_cast<int>(n.size()) + 1, 1);
        DBaddInfo(o, "NR", &i, sizeof i, INFO_SHORT);
        DBaddInfo(o, "WERT", &w, sizeof w, INFO_DOUBLE);
        DBaddInfo(o, "DATUM", d.c_str(), static_cast<int>(d.size()) + 1, 12);
    };
    // an area with a hole, as the import stores it
    DBObject* area = DBaddObject(plan, keys, 1);
    addInfos(area, "Grünfläche Süd", 1);
    DBString* s = DBaddString(area, 0, 1, 1);
    double ring1[][2] = {{0, 0}, {0, 10}, {10, 10}, {10, 0}, {0, 0}};
    double ring2[][2] = {{2, 2}, {4, 2}, {4, 4}, {2, 4}, {2, 2}};
    // The first point of a ring gets link 3, the rest 1, which is how the export tells where a
    // ring starts within the one string.
    for (int i = 0; i < 5; ++i) {
        double p[3] = {ring1[i][0], ring1[i][1], 0};
        DBaddPointExisting(s, p, i ? 1 : 3, 0, 0, 0);
    }
    for (int i = 0; i < 5; ++i) {
        double p[3] = {ring2[i][0], ring2[i][1], 0};
        DBaddPointExisting(s, p, i ? 1 : 3, 0, 0, 0);
    }
    // The way back to (0,0), where ring 1 ended. With it the string has the 11 points an imported
    // polygon has.
    double back[3] = {0, 0, 0};
    DBaddPointExisting(s, back, 3, 0, 0, 0);
    // a line of two parts
    DBObject* line = DBaddObject(plan, keys, 1);
    addInfos(line, "Weg", 2);
    DBString* l = DBaddString(line, 0, 9, 0);
    double lp[][3] = {{0, 20, 0}, {5, 25, 0}, {8, 20, 0}, {9, 21, 0}};
    // Links 3, 1, 3, 1 make two parts of two points in a single string, where the import would
    // make two strings.
    int links[] = {3, 1, 3, 1};
    for (int i = 0; i < 4; ++i)
        DBaddPointExisting(l, lp[i], links[i], 0, 0, 0);
    // three symbols: one multipoint record
    DBObject* trees = DBaddObject(plan, keys, 1);
    addInfos(trees, "Bäume", 3);
    // Symbol numbers and angles differ, yet one multipoint record has one set of fields. The
    // checks below expect those of the first symbol: 12 and 0.5.
    DBaddSymbol(trees, 12, 1, 1, 0, 0.5f, 1.0f);
    DBaddSymbol(trees, 13, 2, 2, 0, 0.0f, 1.0f);
    DBaddSymbol(trees, 14, 3, 3, 0, 0.0f, 1.0f);

    char codepage[] = "/CODEPAGE=87";
    char* argv[] = {codepage, nullptr};
    // Without a name and folder the export uses those of the plan. As the plan holds three kinds
    // of geometry, each goes into a file of its own with _polygon, _arc or _mpnt after the name;
    // plans with a single kind get no such ending in the other tests.
    ASSERT_EQ(shp->conv_write(1, argv, shp, plan, ctx, nullptr, nullptr, 0, 0), 0);

    cJSON* polygons = gdalRead(dir.file("export_polygon.shp"));
    ASSERT_NE(polygons, nullptr);
    cJSON* f = featureAt(polygons, 0);
    EXPECT_EQ(geometryType(f), "Polygon");
    EXPECT_EQ(cJSON_GetArraySize(coordinates(f)), 2) << "outer ring and hole";
    EXPECT_EQ(cJSON_GetArraySize(cJSON_GetArrayItem(coordinates(f), 1)), 5);
    EXPECT_EQ(prop(f, "NAME"), "Grünfläche Süd");
    EXPECT_EQ(prop(f, "NR"), "1");
    EXPECT_EQ(prop(f, "WERT"), "3.75");
    EXPECT_EQ(prop(f, "DATUM"), "2023-01-09");
    EXPECT_EQ(prop(f, "ZSchluesse"), "1");
    cJSON_Delete(polygons);

    cJSON* arcs = gdalRead(dir.file("export_arc.shp"));
    ASSERT_NE(arcs, nullptr);
    f = featureAt(arcs, 0);
    EXPECT_EQ(geometryType(f), "MultiLineString");
    EXPECT_EQ(cJSON_GetArraySize(coordinates(f)), 2);
    EXPECT_DOUBLE_EQ(
        cJSON_GetArrayItem(cJSON_GetArrayItem(cJSON_GetArrayItem(coordinates(f), 1), 1), 0)->valuedouble, 9);
    cJSON_Delete(arcs);

    cJSON* points = gdalRead(dir.file("export_mpnt.shp"));
    ASSERT_NE(points, nullptr);
    f = featureAt(points, 0);
    EXPECT_EQ(geometryType(f), "MultiPoint");
    EXPECT_EQ(cJSON_GetArraySize(coordinates(f)), 3);
    EXPECT_EQ(prop(f, "SymbolNr"), "12");
    EXPECT_EQ(prop(f, "ANGLE"), "0.5");
    EXPECT_EQ(prop(f, "NAME"), "Bäume");
    cJSON_Delete(points);

    // Exported again, the files before are kept as a backup generation: one folder with the whole set, in
    // the write-back's private folder beside the files.
    const std::string generation = ".tervalo-" + std::to_string(geteuid()) + "/export.bak/";
    std::string polygonBefore = shapetest::readFile(dir.file("export_polygon.shp"));
    ASSERT_EQ(shp->conv_write(1, argv, shp, plan, ctx, nullptr, nullptr, 0, 0), 0);
    for (const char* kind : {"export_polygon", "export_arc", "export_mpnt"})
        for (const char* ext : {".shp", ".shx", ".dbf"})
            EXPECT_TRUE(shapetest::exists(dir.file(generation + kind + ext))) << kind << ext;
    EXPECT_EQ(shapetest::readFile(dir.file(generation + "export_polygon.shp")), polygonBefore);
    cJSON* kept = gdalRead(dir.file(generation + "export_polygon.shp"));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(cJSON_GetArraySize(cJSON_GetObjectItem(kept, "features")), 1);
    cJSON_Delete(kept);

    // Read back through the import: same rings, same values.
    DBPlan* back2 = import(dir.file("export_polygon.shp"));
    ASSERT_NE(back2, nullptr);
    // the import reads every kind file of the base name: arcs, then polygons, then multipoints
    EXPECT_EQ(objectCount(back2), 3);
    DBObject* o = DBfirstObjectOfPlan(back2);
    // Arcs come before polygons, and multipoints have no string. So the first object with a string
    // is the line, and the one behind it the area.
    while (o && !DBfirstStringElementOfObject(o))
        o = DBnextObjectOfPlan(o);
    if (o) o = DBnextObjectOfPlan(o);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(info(o, "NAME"), "Grünfläche Süd");
    EXPECT_EQ(pointsOf(DBfirstStringElementOfObject(o)).size(), 11u);
}

// A directory that cannot take files: error, no files.
TEST_F(ShpSession, ExportIntoAMissingDirectoryFails) {
    DBSegment* seg = DBaddSegment(ctx, 152);
    DBPlan* plan =
        DBaddPlan(seg, "nowhere", 1, 0, 0, 500, 100, 100, "/nonexistent/dir", 1, 0, 0, 0, "SHP", 0.00001);
    ASSERT_NE(plan, nullptr);
    char* argv[] = {nullptr};
    EXPECT_EQ(shp->conv_write(0, argv, shp, plan, ctx, nullptr, nullptr, 0, 0), ERR_WRITE);
}

} // namespace

namespace {

// A plan that names its coordinate system gets a ".prj" beside every file, from the parameter table.
TEST_F(ShpSession, TheProjectionFileNamesThePlansSystem) {
    // One row of 21 tab-separated columns, in the same order as prj_formatEsriWkt takes them. The
    // first column is the code by which the plan's coordinate system is found.
    shapetest::writeFile(
        dir.file("EPSGparams.log"),
        "25832\t\"ETRS89 / UTM zone 32N\"\tETRS_1989_UTM_Zone_32N\tGCS_ETRS_1989\tD_ETRS_1989\t"
        "GRS_1980\t6378137.0\t298.257222101\tGreenwich\t0.0\tDegree\t0.0174532925199433\t"
        "Transverse_Mercator\t500000.0\t0.0\t9.0\t0.9996\t0.0\tMeter\t1.0\tEPSG\n");
    char saved[2001] = "";
    DBgetVariableText(ctx, "PLM$PARAMETER", saved, "", 2, 2000);
    // The parameter table is searched in the folder this variable names, so it points to the test
    // folder during the export.
    ASSERT_EQ(DBsetVariableText(ctx, "PLM$PARAMETER", dir.path().c_str(), 2), 0);
    DBPlan* plan = DBaddPlan(DBaddSegment(ctx, 154), "utm", 1, 0, 0, 500, 100, 100, dir.path().c_str(), 1, 0,
                             0, 0, "SHP", 0.00001);
    ASSERT_NE(plan, nullptr);
    const char crs[] = "EPSG::25832";
    // The record TRS carries the system as text, closing zero included. The doubled colon is one
    // of the spellings prj_parseCoordinateSystemText accepts.
    ASSERT_NE(DBaddInformationRecord(plan, "TRS", crs, sizeof crs), nullptr);
    int16_t keys[] = {1};
    DBObject* o = DBaddObject(plan, keys, 1);
    DBaddSymbol(o, 1, 500000, 5700000, 0, 0, 1);
    char* argv[] = {nullptr};
    EXPECT_EQ(shp->conv_write(0, argv, shp, plan, ctx, nullptr, nullptr, 0, 0), 0);
    // Put back ahead of the checks on the written file, since a failing ASSERT there would leave
    // the variable pointing into this test's folder.
    DBsetVariableText(ctx, "PLM$PARAMETER", saved, 2);
    std::string prj = dir.file("utm.prj");
    ASSERT_TRUE(shapetest::exists(prj));
    std::string text = shapetest::readFile(prj);
    EXPECT_NE(text.find("AUTHORITY[\"EPSG\",25832]]"), std::string::npos) << text;
    if (shapetest::haveTool("gdalsrsinfo")) {
        std::string epsg = shapetest::run("gdalsrsinfo -o epsg '" + prj + "'");
        EXPECT_NE(epsg.find("25832"), std::string::npos) << epsg;
    }
}

} // namespace

namespace {

// Like prop, but for a node already found. Strings and numbers can give the same text, such as "3"
// and 3, so a comparison that must tell them apart has to check the type as well.
std::string valueText(cJSON* v) {
    if (cJSON_IsString(v)) return v->valuestring;
    if (cJSON_IsNumber(v)) {
        char b[64];
        std::snprintf(b, sizeof b, "%.10g", v->valuedouble);
        return b;
    }
    return "<null>";
}

// What ogr2ogr wrote, imported into the work file and exported again, reads in GDAL as the same
// geometry (rings, holes, parts, points) and the same values of the same types.
// Numeric fields read as the numbers GDAL reads in the table, also beyond a short's and a long's range, and
// an export writes them again with their values and types.
TEST_F(ShpSession, NumericFieldsKeepTheirValues) {
    // The values sit at the edges of the integer types: -32769 is one below a 16-bit short,
    // 2147483647 the largest 32-bit integer and 2147483648 one above it, while 123456789012 fits
    // neither. WERT has fractions that a double holds exactly, so equality can be tested without a
    // tolerance.
    std::string src = fromGeoJson("numbers", R"({"type":"FeatureCollection","features":[
 {"type":"Feature","properties":{"FLAECHE":790,"KLEIN":5,"GROSS":123456789012,"WERT":790.5},
  "geometry":{"type":"Point","coordinates":[1,2]}},
 {"type":"Feature","properties":{"FLAECHE":-32769,"KLEIN":0,"GROSS":-2147483648,"WERT":-0.25},
  "geometry":{"type":"Point","coordinates":[3,4]}},
 {"type":"Feature","properties":{"FLAECHE":2147483647,"KLEIN":9,"GROSS":2147483648,"WERT":12345678.125},
  "geometry":{"type":"Point","coordinates":[5,6]}}]})");
    DBPlan* plan = import(src);
    ASSERT_NE(plan, nullptr);
    cJSON* source = gdalRead(src);
    ASSERT_NE(source, nullptr);
    const char* fields[] = {"FLAECHE", "KLEIN", "GROSS", "WERT"};
    int i = 0;
    // Objects are paired with features by position, as the import keeps the record order. i is
    // checked afterwards, since an empty plan would pass through the loop untested.
    for (DBObject* o = DBfirstObjectOfPlan(plan); o; o = DBnextObjectOfPlan(o), ++i) {
        cJSON* f = featureAt(source, i);
        ASSERT_NE(f, nullptr);
        for (const char* field : fields) {
            cJSON* want = cJSON_GetObjectItem(cJSON_GetObjectItem(f, "properties"), field);
            ASSERT_TRUE(cJSON_IsNumber(want)) << field;
            std::string got = info(o, field);
            EXPECT_EQ(std::strtod(got.c_str(), nullptr), want->valuedouble)
                << field << " of " << i << ": " << got;
        }
    }
    EXPECT_EQ(i, 3);
    std::string out = dir.path() + "/out_numbers";
    std::filesystem::create_directories(out);
    char* argv[] = {nullptr};
    ASSERT_EQ(shp->conv_write(0, argv, shp, plan, ctx, "numbers", out.c_str(), 0, 0), 0);
    cJSON* back = gdalRead(out + "/numbers.shp");
    ASSERT_NE(back, nullptr);
    for (int k = 0; k < 3; ++k)
        for (const char* field : fields) {
            cJSON* a = cJSON_GetObjectItem(cJSON_GetObjectItem(featureAt(source, k), "properties"), field);
            cJSON* b = cJSON_GetObjectItem(cJSON_GetObjectItem(featureAt(back, k), "properties"), field);
            // A field written as text would still show the right digits, so the type is checked
            // first.
            ASSERT_TRUE(cJSON_IsNumber(b)) << field << " is exported as a number";
            EXPECT_EQ(a->valuedouble, b->valuedouble) << field << " of " << k;
        }
    cJSON_Delete(source);
    cJSON_Delete(back);
}

// Sends five small files through ogr2ogr, import and export, then lets GDAL read both ends and
// compares them feature by feature. The areas case has an outer ring with two holes and a two-part
// polygon whose second part has a hole, so ring order and ring kind must both survive the storage
// in one string. The 3d cases add heights, which differ from point to point in the line.
TEST_F(ShpSession, ImportAndExportKeepGeometryAndValues) {
    struct Case {
        const char* name;
        const char* json;
        const char* exported; // the kind file the export writes
    } cases[] = {
        {"areas", R"({"type":"FeatureCollection","features":[
 {"type":"Feature","properties":{"NAME":"Äcker und Wiesen","NR":42,"WERT":12.5,"DATUM":"2024-05-17"},
  "geometry":{"type":"Polygon","coordinates":[[[0,0],[0,10],[10,10],[10,0],[0,0]],[[2,2],[4,2],[4,4],[2,4],[2,2]],[[6,6],[8,6],[8,8],[6,8],[6,6]]]}},
 {"type":"Feature","properties":{"NAME":"Zwei Teile","NR":-7,"WERT":0.125,"DATUM":"1999-12-31"},
  "geometry":{"type":"MultiPolygon","coordinates":[[[[20,0],[20,5],[25,5],[25,0],[20,0]]],[[[30,0],[30,5],[35,5],[35,0],[30,0]],[[31,1],[32,1],[32,2],[31,2],[31,1]]]]}}]})",
         "areas.shp"},
        {"lines", R"({"type":"FeatureCollection","features":[
 {"type":"Feature","properties":{"NAME":"Straße","NR":1,"WERT":1.5,"DATUM":"2020-01-01"},
  "geometry":{"type":"LineString","coordinates":[[0.5,0.25],[1,1],[2,0]]}}]})",
         "lines.shp"},
        {"points", R"({"type":"FeatureCollection","features":[
 {"type":"Feature","properties":{"NAME":"Brücke","NR":3,"WERT":2.75,"DATUM":"2021-02-03"},
  "geometry":{"type":"Point","coordinates":[3.5,4.25]}},
 {"type":"Feature","properties":{"NAME":"Öl","NR":4,"WERT":-1,"DATUM":"2021-02-04"},
  "geometry":{"type":"Point","coordinates":[5,6]}}]})",
         "points.shp"},
        {"lines3d", R"({"type":"FeatureCollection","features":[
 {"type":"Feature","properties":{"NAME":"Hang","NR":5,"WERT":0.5,"DATUM":"2022-03-04"},
  "geometry":{"type":"LineString","coordinates":[[0,0,10],[1,1,11.5],[2,2,12],[3,2,12.25],[4,1,13]]}}]})",
         "lines3d.shp"},
        {"points3d", R"({"type":"FeatureCollection","features":[
 {"type":"Feature","properties":{"NAME":"Gipfel","NR":6,"WERT":2962.5,"DATUM":"2022-03-05"},
  "geometry":{"type":"Point","coordinates":[11,47.5,2962]}}]})",
         "points3d.shp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string src = fromGeoJson(c.name, c.json);
        DBPlan* plan = import(src);
        ASSERT_NE(plan, nullptr);
        std::string out = dir.path() + "/out_" + c.name;
        std::filesystem::create_directories(out);
        char codepage[] = "/CODEPAGE=87";
        char* argv[] = {codepage, nullptr};
        // Each plan has one kind of geometry, so the file gets the plain name, without a kind
        // ending.
        ASSERT_EQ(shp->conv_write(1, argv, shp, plan, ctx, c.name, out.c_str(), 0, 0), 0);
        cJSON* before = gdalRead(src);
        cJSON* after = gdalRead(out + "/" + c.exported);
        ASSERT_NE(before, nullptr);
        ASSERT_NE(after, nullptr);
        int n = cJSON_GetArraySize(cJSON_GetObjectItem(before, "features"));
        ASSERT_EQ(cJSON_GetArraySize(cJSON_GetObjectItem(after, "features")), n);
        for (int i = 0; i < n; ++i) {
            cJSON* a = featureAt(before, i);
            cJSON* b = featureAt(after, i);
            // The printed geometry includes ring order, starting points and direction, so a
            // polygon that is equal as an area but starts at another corner fails. The two texts
            // are allocated by cJSON and freed here.
            char* ga = cJSON_PrintUnformatted(cJSON_GetObjectItem(a, "geometry"));
            char* gb = cJSON_PrintUnformatted(cJSON_GetObjectItem(b, "geometry"));
            EXPECT_STREQ(ga, gb) << "feature " << i;
            cJSON_free(ga);
            cJSON_free(gb);
            for (const char* field : {"NAME", "NR", "WERT", "DATUM"}) {
                cJSON* va = cJSON_GetObjectItem(cJSON_GetObjectItem(a, "properties"), field);
                cJSON* vb = cJSON_GetObjectItem(cJSON_GetObjectItem(b, "properties"), field);
                EXPECT_EQ(valueText(va), valueText(vb)) << field << " of feature " << i;
                // valueText makes 42 and "42" alike, so a number exported into a text field is
                // caught here.
                EXPECT_EQ(cJSON_IsNumber(va), cJSON_IsNumber(vb)) << field << " keeps its type";
            }
        }
        cJSON_Delete(before);
        cJSON_Delete(after);
    }
}

} // namespace

namespace {

// A list of objects through the export slot: texts go into a "_text" point file of their own, which the
// import reads back as texts.
TEST_F(ShpSession, ExportedObjectsAndTextsComeBack) {
    DBPlan* plan =
        DBaddPlan(DBaddSegment(ctx, 155), "texte", 1, 0, 0, 500, 100, 100, "", 1, 0, 0, 0, "SHP", 0.00001);
    ASSERT_NE(plan, nullptr);
    int16_t keys[] = {7};
    DBObject* labelled = DBaddObject(plan, keys, 1);
    DBaddSymbol(labelled, 4, 10, 20, 0, 0, 1);
    ASSERT_NE(DBaddText(labelled, 11, 12.5, 21.5, 0, 0.25f, 0.0f, 3, 2, 250, 1.0, "Straße 1", nullptr, 0, 0),
              nullptr);
    DBObject* other = DBaddObject(plan, keys, 1);
    DBaddSymbol(other, 4, 50, 60, 0, 0, 1);
    DBObject* list[] = {labelled, nullptr};
    PlanSettings target{};
    std::snprintf(target.name, sizeof target.name, "%s", "auswahl");
    std::snprintf(target.directory, sizeof target.directory, "%s", dir.path().c_str());
    char* argv[] = {nullptr};
    ASSERT_EQ(shp->conv_export(0, argv, shp, plan, ctx, list, &target, 0, nullptr), 0);
    // The symbol and the text of the one listed object part ways: the symbol goes to _point, the
    // text to _text, one record each.
    cJSON* points = gdalRead(dir.file("auswahl_point.shp"));
    ASSERT_NE(points, nullptr);
    EXPECT_EQ(cJSON_GetArraySize(cJSON_GetObjectItem(points, "features")), 1) << "only the listed object";
    cJSON_Delete(points);
    cJSON* texts = gdalRead(dir.file("auswahl_text.shp"));
    ASSERT_NE(texts, nullptr);
    cJSON* f = featureAt(texts, 0);
    EXPECT_EQ(prop(f, "textString"), "Straße 1");
    EXPECT_EQ(prop(f, "ZSchluesse"), "11");
    EXPECT_EQ(prop(f, "texthoehe"), "250");
    cJSON_Delete(texts);

    DBPlan* back = import(dir.file("auswahl_text.shp"));
    ASSERT_NE(back, nullptr);
    int textCount = 0;
    for (DBObject* o = DBfirstObjectOfPlan(back); o; o = DBnextObjectOfPlan(o))
        for (DBText* t = DBfirstTextElementOfObject(o); t; t = DBnextTextElementOfObject(t)) {
            ++textCount;
            TextSettings ts{};
            DBreturnTextSettings(t, &ts);
            char content[100];
            DBreturnTextString(t, content, sizeof content);
            EXPECT_STREQ(content, "Straße 1");
            EXPECT_EQ(ts.dky, 11);
            EXPECT_EQ(ts.size, 250);
            EXPECT_DOUBLE_EQ(ts.x, 12.5);
            EXPECT_FLOAT_EQ(ts.angle, 0.25f);
        }
    EXPECT_EQ(textCount, 1);
}

} // namespace

namespace {

// The control file beside the files: its numbering line gives the keys and display values of an import,
// its attribute lines the types, widths and left-out fields of an export.
TEST_F(ShpSession, TheControlFileNumbersAndDescribes) {
    // WERT is text in the source file although it looks like a number. The type given in the
    // control file has to turn it into one on export.
    std::string lines = fromGeoJson("wege", R"({"type":"FeatureCollection","features":[
 {"type":"Feature","properties":{"WERT":"12.345","SECRET":"geheim","NAME":"Feldweg"},
  "geometry":{"type":"LineString","coordinates":[[0,0],[1,1]]}}]})");
    // The first line gives the object keys 12, 3 and 40 and, after them, 5 and 0 as the string's
    // dky and dka. The two ATR lines make WERT a double of width 8 with 2 decimals and drop
    // SECRET; NAME has no line and stays a text.
    shapetest::writeFile(dir.file("shape.log"), "\"wege\" 12/3/40 5 0 1 2 2\n"
                                                "12 \"wege.dbf\" ATR WERT ATTRIBUT_TYP_DOUBLE(8,2) WERT\n"
                                                "12 \"wege.dbf\" ATR SECRET SKIP_ATTRIBUT SECRET\n");
    DBPlan* plan = import(lines);
    ASSERT_NE(plan, nullptr);
    DBObject* o = DBfirstObjectOfPlan(plan);
    ASSERT_NE(o, nullptr);
    int16_t keys[10];
    int count = 10;
    ASSERT_EQ(DBreturnObjectKeys(o, &count, keys), 0);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(keys[0], 12);
    EXPECT_EQ(keys[2], 40);
    StringSettings ss{};
    DBreturnStringSettings(DBfirstStringElementOfObject(o), &ss);
    EXPECT_EQ(ss.dky, 5);
    EXPECT_EQ(ss.dka, 0);

    std::string out = dir.path() + "/out";
    std::filesystem::create_directories(out);
    // The export looks for the control file beside its output, so it is copied to the new folder
    // first.
    std::filesystem::copy_file(dir.file("shape.log"), out + "/shape.log");
    char* argv[] = {nullptr};
    ASSERT_EQ(shp->conv_write(0, argv, shp, plan, ctx, "wege", out.c_str(), 0, 0), 0);
    std::string described = shapetest::run("ogrinfo -al -so '" + out + "/wege.shp'");
    EXPECT_NE(described.find("WERT: Real (8.2)"), std::string::npos) << described;
    EXPECT_EQ(described.find("SECRET"), std::string::npos) << described;
    EXPECT_NE(described.find("NAME: String"), std::string::npos) << described;
    cJSON* doc = gdalRead(out + "/wege.shp");
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(prop(featureAt(doc, 0), "WERT"), "12.35");
    cJSON_Delete(doc);
}

} // namespace

namespace {

// An export that fails half-way leaves the files of the export before, not a mix and not only backups.
TEST_F(ShpSession, AFailedExportPutsThePreviousFilesBack) {
    DBPlan* plan = DBaddPlan(DBaddSegment(ctx, 156), "halb", 1, 0, 0, 500, 100, 100, dir.path().c_str(), 1, 0,
                             0, 0, "SHP", 0.00001);
    ASSERT_NE(plan, nullptr);
    int16_t keys[] = {2};
    DBObject* line = DBaddObject(plan, keys, 1);
    DBString* l = DBaddString(line, 0, 9, 0);
    double a[3] = {0, 0, 0}, b[3] = {1, 1, 0};
    DBaddPointExisting(l, a, 3, 0, 0, 0);
    DBaddPointExisting(l, b, 1, 0, 0, 0);
    DBaddSymbol(DBaddObject(plan, keys, 1), 1, 5, 5, 0, 0, 1);
    char* argv[] = {nullptr};
    // The first export succeeds with two kinds, arc and point, and its files are the state the
    // failing one has to restore.
    ASSERT_EQ(shp->conv_write(0, argv, shp, plan, ctx, nullptr, nullptr, 0, 0), 0);
    std::string arcBefore = shapetest::readFile(dir.file("halb_arc.shp"));
    std::string dbfBefore = shapetest::readFile(dir.file("halb_arc.dbf"));
    ASSERT_FALSE(arcBefore.empty());

    // Now with an area whose file cannot be made: its name is taken by a link into nowhere.
    DBObject* area = DBaddObject(plan, keys, 1);
    DBString* s = DBaddString(area, 0, 1, 1);
    double ring[][3] = {{0, 0, 0}, {0, 4, 0}, {4, 4, 0}, {0, 0, 0}};
    for (int i = 0; i < 4; ++i)
        DBaddPointExisting(s, ring[i], i ? 1 : 3, 0, 0, 0);
    // Creating a file through this link means creating it in a folder that does not exist, so the
    // polygon file cannot be made.
    std::filesystem::create_symlink("/nonexistent-folder/x.shp", dir.file("halb_polygon.shp"));
    // Without a change, a newly written arc file could equal the old one, and the comparison below
    // would not show that the old one came back.
    DBaddPointExisting(l, b, 1, 0, 0, 0); // the line changes too
    EXPECT_EQ(shp->conv_write(0, argv, shp, plan, ctx, nullptr, nullptr, 0, 0), ERR_WRITE);
    EXPECT_EQ(shapetest::readFile(dir.file("halb_arc.shp")), arcBefore);
    EXPECT_EQ(shapetest::readFile(dir.file("halb_arc.dbf")), dbfBefore);
    EXPECT_TRUE(shapetest::exists(dir.file("halb_point.shp")));
    // After the files are put back, no backup generation may remain, neither in the private folder
    // nor beside the files.
    EXPECT_FALSE(shapetest::exists(dir.file(".tervalo-" + std::to_string(geteuid()) + "/halb.bak")));
    EXPECT_FALSE(shapetest::exists(dir.file("halb.bak")));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("halb_polygon.shp")));
}

} // namespace

namespace {

// OBJ_ID: the export writes each object's id, the import makes the object with that id again, and
// records that share one id become one object. The new plan's box is that of its contents.
TEST_F(ShpSession, ObjectIdsSurviveTheRoundTrip) {
    // OBJ_ID is 16 hex digits, eight for each half of the id: 40000001 and 000000a2. The first two
    // records share it and become one object with both lines and both sets of attributes. The text
    // nohex is no id, so the third record gets an object of its own, two in all.
    std::string src = fromGeoJson("ids", R"({"type":"FeatureCollection","features":[
 {"type":"Feature","properties":{"OBJ_ID":"40000001000000a2","A":"eins"},"geometry":{"type":"LineString","coordinates":[[1,2],[3,4]]}},
 {"type":"Feature","properties":{"OBJ_ID":"40000001000000a2","B":"zwei"},"geometry":{"type":"LineString","coordinates":[[5,6],[7,9]]}},
 {"type":"Feature","properties":{"OBJ_ID":"nohex","A":"drei"},"geometry":{"type":"LineString","coordinates":[[0,0],[1,0]]}}]})");
    DBPlan* plan = import(src);
    ASSERT_NE(plan, nullptr);
    ASSERT_EQ(objectCount(plan), 2);
    DBObject* merged = DBfirstObjectOfPlan(plan);
    ObjectSettings os{};
    DBreturnObjectSettings(merged, &os);
    EXPECT_EQ(os.idFirst, 0x40000001u);
    EXPECT_EQ(os.idSecond, 0xa2u);
    int strings = 0;
    for (DBString* s = DBfirstStringElementOfObject(merged); s; s = DBnextStringElementOfObject(s))
        ++strings;
    EXPECT_EQ(strings, 2);
    EXPECT_EQ(info(merged, "A"), "eins");
    EXPECT_EQ(info(merged, "B"), "zwei");
    PlanSettings ps{};
    DBreturnPlanSettings(plan, &ps);
    // The box spans the points of all three lines: x from 0 to 7, y from 0 to 9.
    EXPECT_DOUBLE_EQ(ps.xmin, 0);
    EXPECT_DOUBLE_EQ(ps.ymin, 0);
    EXPECT_DOUBLE_EQ(ps.xmax, 7);
    EXPECT_DOUBLE_EQ(ps.ymax, 9);

    std::string out = dir.path() + "/ids_out";
    std::filesystem::create_directories(out);
    char* argv[] = {nullptr};
    ASSERT_EQ(shp->conv_write(0, argv, shp, plan, ctx, "ids", out.c_str(), 0, 0), 0);
    DBPlan* back = import(out + "/ids.shp", DBaddSegment(ctx, 157));
    ASSERT_NE(back, nullptr);
    std::vector<std::pair<uint32_t, uint32_t>> a, b;
    for (DBObject* o = DBfirstObjectOfPlan(plan); o; o = DBnextObjectOfPlan(o)) {
        DBreturnObjectSettings(o, &os);
        a.emplace_back(os.idFirst, os.idSecond);
    }
    for (DBObject* o = DBfirstObjectOfPlan(back); o; o = DBnextObjectOfPlan(o)) {
        DBreturnObjectSettings(o, &os);
        b.emplace_back(os.idFirst, os.idSecond);
    }
    // Order counts as well as the values. The object with the made-up id is covered too: its id
    // was written to the file and read back from there.
    EXPECT_EQ(a, b);
}

} // namespace

namespace {

// The string keys of a line come from its "ZSchluesse" and "Fschluesse" fields. A real number there that no
// integer holds reads as the nearest end of the range: 1e30 gives the largest key, -1e30 the smallest; a
// number in the range loses its fraction, and a field that is not a number gives 0.
TEST_F(ShpSession, RealKeysBeyondTheIntegerRangeGiveTheNearestEnd) {
    // What a field text has to become as a string key, which is 0 to 65535. The numbers pass
    // different integer limits: 1.5e19 is above a signed 64-bit integer but below the top of an
    // unsigned one, -9.3e18 is below the signed one. Negative numbers end at 0, 12.75 becomes 12,
    // and nan gives 0.
    struct Case {
        const char* dky;
        const char* dka;
        int storedDky, storedDka;
    } cases[] = {
        {"1e30", "-1e30", 65535, 0}, {"-1e30", "1e30", 0, 65535}, {"1.5e19", "-9.3e18", 65535, 0},
        {"12.75", "-0.5", 12, 0},    {"nan", "7.9", 0, 7},
    };
    std::string features;
    // 1.5 and -1.5 are placeholders with a fraction, so that ogr2ogr makes real-number fields and
    // not integer ones. The last coordinate, i + 1, makes each line different.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        features += std::string(i ? "," : "") +
                    R"({"type":"Feature","properties":{"ZSchluesse":1.5,"Fschluesse":-1.5},)"
                    R"("geometry":{"type":"LineString","coordinates":[[0,0],[1,)" +
                    std::to_string(i + 1) + "]]}}";
    std::string src = fromGeoJson("keys", R"({"type":"FeatureCollection","features":[)" + features + "]}");
    // ogr2ogr writes the reals as N fields of 24 characters; each record's texts are set by hand.
    std::string dbf = shapetest::readFile(dir.file("keys.dbf"));
    ASSERT_GT(dbf.size(), 32u);
    // Reads a little-endian 16-bit number. The bytes go through unsigned char because a plain char
    // above 127 may be negative and would spoil the result.
    auto u16 = [&](std::size_t at) {
        return static_cast<std::size_t>(static_cast<unsigned char>(dbf[at])) |
               static_cast<std::size_t>(static_cast<unsigned char>(dbf[at + 1])) << 8;
    };
    // In a dBASE header, bytes 8 and 9 hold the header length, 10 and 11 the record length.
    std::size_t headerLength = u16(8), recordLength = u16(10);
    std::map<std::string, std::pair<std::size_t, std::size_t>> fields; // name: offset in the record, width
    std::size_t offset = 1;                                            // behind the deletion flag
    // Field descriptors are 32 bytes each from byte 32 on, ended by a carriage return, with the
    // width in byte 16. Records store only the values in a row, so each field's offset is the flag
    // byte plus the widths before it.
    for (std::size_t d = 32; d + 32 <= headerLength && dbf[d] != '\r'; d += 32) {
        std::size_t width = static_cast<unsigned char>(dbf[d + 16]);
        fields[std::string(dbf.c_str() + d)] = {offset, width};
        offset += width;
    }
    ASSERT_EQ(fields.size(), 2u);
    ASSERT_EQ(fields["ZSchluesse"].second, 24u);
    ASSERT_GE(dbf.size(), headerLength + std::size(cases) * recordLength);
    // Overwrites one cell in place, right-aligned with blanks. The text must not be longer than
    // the field: width - text.size() is unsigned and would wrap. Replacing exactly width
    // characters keeps all later offsets valid.
    auto set = [&](std::size_t record, const char* field, const std::string& text) {
        auto [at, width] = fields[field];
        std::string cell = std::string(width - text.size(), ' ') + text;
        dbf.replace(headerLength + record * recordLength + at, width, cell);
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        set(i, "ZSchluesse", cases[i].dky);
        set(i, "Fschluesse", cases[i].dka);
    }
    shapetest::writeFile(dir.file("keys.dbf"), dbf);

    DBPlan* plan = import(src);
    ASSERT_NE(plan, nullptr);
    std::size_t i = 0;
    for (DBObject* o = DBfirstObjectOfPlan(plan); o; o = DBnextObjectOfPlan(o), ++i) {
        ASSERT_LT(i, std::size(cases));
        SCOPED_TRACE(std::string(cases[i].dky) + " " + cases[i].dka);
        StringSettings ss{};
        ASSERT_EQ(DBreturnStringSettings(DBfirstStringElementOfObject(o), &ss), 0);
        EXPECT_EQ(ss.dky, cases[i].storedDky);
        EXPECT_EQ(ss.dka, cases[i].storedDka);
        EXPECT_EQ(info(o, "ZSchluesse"), "<none>") << "the key fields are no attributes";
    }
    EXPECT_EQ(i, std::size(cases));
}

} // namespace

namespace {

// A table takes at most 100 attributes; the rest cannot go into the file, and the export says so.
TEST_F(ShpSession, AttributesBeyondWhatATableTakesAreNamedAsLeftOut) {
    DBPlan* plan = DBaddPlan(DBaddSegment(ctx, 158), "breit", 1, 0, 0, 500, 100, 100, dir.path().c_str(), 1,
                             0, 0, 0, "SHP", 0.00001);
    ASSERT_NE(plan, nullptr);
    int16_t keys[] = {2};
    DBObject* o =
        DBaddSymbol(DBaddObject(plan, keys, 1), 1, 5, 5, 0, 0, 1) ? DBfirstObjectOfPlan(plan) : nullptr;
    ASSERT_NE(o, nullptr);
    auto addColumns = [&](int count) {
        for (int i = 0; i < count; ++i) {
            std::string name = "A" + std::to_string(i), value = std::to_string(i);
            DBaddInfo(o, name.c_str(), value.c_str(), static_cast<int>(value.size()) + 1, 1);
        }
    };
    char* argv[] = {nullptr};
    const std::string leftOut = "nur die ersten 100 Attribute werden ausgegeben";

    // Exactly the limit, so no warning may appear. The second run has 103 attributes and must name
    // the 3 left over.
    addColumns(100);
    consoleText.clear();
    ASSERT_EQ(shp->conv_write(0, argv, shp, plan, ctx, nullptr, nullptr, 0, 0), 0);
    EXPECT_EQ(consoleText.find(leftOut), std::string::npos) << "a hundred fit: " << consoleText;

    for (int i = 100; i < 103; ++i) {
        std::string name = "A" + std::to_string(i);
        DBaddInfo(o, name.c_str(), "x", 2, 1);
    }
    consoleText.clear();
    ASSERT_EQ(shp->conv_write(0, argv, shp, plan, ctx, nullptr, nullptr, 0, 0), 0);
    EXPECT_NE(consoleText.find("breit.shp: " + leftOut + ", 3 weitere nicht"), std::string::npos)
        << consoleText;
    int status = 0;
    std::string fields = shapetest::run("ogrinfo -so -al '" + dir.file("breit.shp") + "'", &status);
    // A0 to A99 are the first hundred, so A99 is the last one in. The colon, which ogrinfo prints
    // behind each field name, keeps the search from matching the start of a longer name.
    EXPECT_NE(fields.find("A99:"), std::string::npos) << fields;
    EXPECT_EQ(fields.find("A100:"), std::string::npos) << fields;
}

} // namespace

namespace {

// The write-back copies records out of the file the plan was read from: when that file is another by now (a
// program rewrote it since), nothing of it is copied and the save is refused, the file left as that program
// wrote it.
TEST_F(ShpSession, AFileChangedSinceTheLoadIsNotPatchedOver) {
    std::string path = fromGeoJson("anders", R"({"type":"FeatureCollection","features":[
        {"type":"Feature","properties":{"name":"eins"},"geometry":{"type":"Point","coordinates":[1,1]}},
        {"type":"Feature","properties":{"name":"zwei"},"geometry":{"type":"Point","coordinates":[2,2]}}]})");
    char* args[] = {nullptr};
    std::string folder = dir.path() + "/";
    // Unlike import, this passes a plan name and folder. The write-back below names neither, so it
    // goes to the files the plan was read from.
    auto* plan = reinterpret_cast<DBPlan*>(
        shp->conv_read(0, args, shp, "anders", folder.c_str(), 0, ctx, path.c_str(), nullptr, 0, 0, 0, 0));
    ASSERT_NE(plan, nullptr);
    // Another program writes the same file anew: a value of the second record differs.
    std::string dbf = shapetest::readFile(dir.file("anders.dbf"));
    std::size_t at = dbf.find("zwei");
    ASSERT_NE(at, std::string::npos);
    // The new text has the same length, so file size, header and record offsets stay as they were
    // and only the contents differ.
    dbf.replace(at, 4, "ZWEI");
    shapetest::writeFile(dir.file("anders.dbf"), dbf);
    std::string shapes = shapetest::readFile(path);
    // The plan changes its first object and is written back.
    DBObject* first = DBfirstObjectOfPlan(plan);
    ASSERT_NE(first, nullptr);
    // The plan's edit is in the first record and the foreign one in the second, a record the plan
    // did not touch. A check limited to the edited record would miss it.
    DBfindChangeInfoElement(first, "name", "EINS");
    char* argv[] = {nullptr};
    EXPECT_EQ(shp->conv_write(0, argv, shp, plan, ctx, nullptr, nullptr, 0, 0), ERR_WRITE);
    // dbf holds ZWEI, so neither the plan's EINS nor the old zwei may be in the table.
    EXPECT_EQ(shapetest::readFile(dir.file("anders.dbf")), dbf) << "the other program's table stays";
    EXPECT_EQ(shapetest::readFile(path), shapes);
    EXPECT_NE(consoleText.find("wird nicht zurückgeschrieben"), std::string::npos) << consoleText;
}

} // namespace
