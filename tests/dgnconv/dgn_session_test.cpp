// The "DGN" converter in a session of the core: found through DBgetConvertProcedures, its read slot loads
// design files that GDAL's DGN driver wrote (and hand-built ones for the cases GDAL does not write), with
// the mapping rows of "dgn.log" in the parameter folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core.h"
#include "dgn_file.h"
#include "dgn_test_util.h"

#include "../common/converter_session.h"

namespace {

using dgntest::append;
using namespace tervalo::converters::dgnconv::format;

using converter_session::consoleText;

WorkFile* session() {
    return converter_session::session("dgn");
}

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
std::string info(DBObject* o, const char* name) {
    DBInfo* i = DBinfoElementOfObjectByName(o, name);
    if (!i) return "<none>";
    InfoSettings s{};
    DBreturnInfoSettings(i, &s);
    std::string v = s.value ? static_cast<const char*>(s.value) : "";
    Free(s.name);
    Free(s.value);
    return v;
}
std::string record(DBItem* item, const char* name) {
    DBInfoRecord* r = DBfindInformationRecord(item, name);
    if (!r) return "<none>";
    char value[64] = "";
    int length = sizeof value - 1;
    DBreturnInformationRecord(r, nullptr, nullptr, value, &length);
    value[length >= 0 && length < static_cast<int>(sizeof value) ? length : 0] = 0;
    return value;
}
std::vector<DBObject*> objectsOf(DBPlan* p) {
    std::vector<DBObject*> out;
    for (DBObject* o = DBfirstObjectOfPlan(p); o; o = DBnextObjectOfPlan(o))
        out.push_back(o);
    return out;
}
std::vector<DBString*> stringsOf(DBObject* o) {
    std::vector<DBString*> out;
    for (DBString* s = DBfirstStringElementOfObject(o); s; s = DBnextStringElementOfObject(s))
        out.push_back(s);
    return out;
}
int objectCountOfDB(WorkFile* ctx) {
    int n = 0;
    for (DBObject* o = DBfirstObjectOfDB(ctx); o; o = DBnextObjectOfDB(o))
        ++n;
    return n;
}
std::vector<int16_t> keysOf(DBObject* o) {
    int16_t keys[100];
    int n = 100;
    DBreturnObjectKeys(o, &n, keys);
    return std::vector<int16_t>(keys, keys + n);
}

// A feature as ogrinfo shows it: its DGN fields and the coordinates of its geometry (x, y and z when given).
struct OgrFeature {
    int type = -1, level = -1, colour = -1, group = -1;
    std::string text, geometry, style;
    std::vector<std::vector<double>> points;
};
std::vector<OgrFeature> ogrFeatures(const std::string& path) {
    std::string out = shapetest::run("ogrinfo -al -q '" + path + "'");
    std::vector<OgrFeature> features;
    std::size_t pos = 0;
    while (pos < out.size()) {
        std::size_t end = out.find('\n', pos);
        if (end == std::string::npos) end = out.size();
        std::string line = out.substr(pos, end - pos);
        pos = end + 1;
        auto field = [&](const char* name) {
            std::string prefix = std::string("  ") + name + " = ";
            return line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : std::string("\x01");
        };
        if (line.rfind("OGRFeature(", 0) == 0) {
            features.emplace_back();
            continue;
        }
        if (features.empty()) continue;
        OgrFeature& f = features.back();
        std::string v;
        if ((v = field("Type (Integer)")) != "\x01")
            f.type = std::stoi(v);
        else if ((v = field("Level (Integer)")) != "\x01")
            f.level = std::stoi(v);
        else if ((v = field("ColorIndex (Integer)")) != "\x01")
            f.colour = std::stoi(v);
        else if ((v = field("GraphicGroup (Integer)")) != "\x01")
            f.group = std::stoi(v);
        else if ((v = field("Text (String)")) != "\x01")
            f.text = v;
        else if ((v = field("Style")) != "\x01")
            f.style = v;
        else if (line.size() > 2 && line[0] == ' ' && line[1] == ' ' &&
                 std::isupper(static_cast<unsigned char>(line[2]))) {
            std::size_t open = line.find('(');
            if (open == std::string::npos) continue;
            f.geometry = line.substr(2, open - 2);
            while (!f.geometry.empty() && f.geometry.back() == ' ')
                f.geometry.pop_back();
            std::vector<double> point;
            const char* c = line.c_str() + open;
            while (*c) {
                if (*c == '-' || *c == '.' || std::isdigit(static_cast<unsigned char>(*c))) {
                    char* e = nullptr;
                    point.push_back(std::strtod(c, &e));
                    c = e;
                    continue;
                }
                if ((*c == ',' || *c == ')') && !point.empty()) {
                    f.points.push_back(point);
                    point.clear();
                }
                ++c;
            }
        }
    }
    return features;
}

class DgnSession : public ::testing::Test {
  protected:
    WorkFile* ctx = nullptr;
    const ConverterDescriptor* dgn = nullptr;
    shapetest::TempDir dir;
    char savedParameter[2001] = "";
    int segment = 0;
    void SetUp() override {
        ctx = session();
        ASSERT_NE(ctx, nullptr);
        dgn = DBgetConvertProcedures(ctx, "dgn");
        ASSERT_NE(dgn, nullptr) << "dgnconv not loaded from " << SYSpluginDirectory();
        // The mapping table of every test is its own, in its scratch folder.
        DBgetVariableText(ctx, "PLM$PARAMETER", savedParameter, "", 2, 2000);
        ASSERT_EQ(DBsetVariableText(ctx, "PLM$PARAMETER", dir.path().c_str(), 2), 0);
        static int next = 400;
        segment = next++;
    }
    void TearDown() override { DBsetVariableText(ctx, "PLM$PARAMETER", savedParameter, 2); }
    DBPlan* read(const std::string& path, std::vector<std::string> switches = {}, DBItem* target = nullptr) {
        switches.push_back("TYP/" + std::to_string(segment));
        std::vector<char*> argv;
        for (std::string& s : switches)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        consoleText.clear();
        return reinterpret_cast<DBPlan*>(dgn->conv_read(static_cast<int>(switches.size()), argv.data(), dgn,
                                                        nullptr, nullptr, 0, ctx, path.c_str(), target, 0, 0,
                                                        0, 0));
    }
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::string p = dir.file(name);
        shapetest::writeFile(p, std::string(bytes.begin(), bytes.end()));
        return p;
    }
    std::string fromGeoJson(const std::string& name, const std::string& json) {
        std::string src = dir.file(name + ".geojson");
        shapetest::writeFile(src, json);
        int status = 0;
        shapetest::run("ogr2ogr -f DGN '" + dir.file(name + ".dgn") + "' '" + src + "'", &status);
        EXPECT_EQ(status, 0);
        return dir.file(name + ".dgn");
    }
    std::string table() { return shapetest::readFile(dir.file("dgn.log")); }
};

TEST_F(DgnSession, TheDescriptorCarriesTheSlots) {
    EXPECT_STREQ(dgn->name, "DGN");
    EXPECT_NE(dgn->conv_read, nullptr);
    EXPECT_NE(dgn->conv_lock, nullptr);
    EXPECT_NE(dgn->conv_unlock, nullptr);
    EXPECT_EQ(dgn->kind, 0u);
}

// Lines, a polygon with a hole (GDAL writes it as two shapes: two strings come back) and a text.
TEST_F(DgnSession, ReadsWhatOgr2ogrWrites) {
    if (!shapetest::haveTool("ogr2ogr")) GTEST_SKIP() << "ogr2ogr missing";
    std::string path = fromGeoJson("plan", R"({"type":"FeatureCollection","features":[
 {"type":"Feature","properties":{"Level":5,"ColorIndex":3,"Weight":1},
  "geometry":{"type":"LineString","coordinates":[[100,200],[110,205.5],[120,200]]}},
 {"type":"Feature","properties":{},
  "geometry":{"type":"Polygon","coordinates":[[[0,0],[0,10],[10,10],[10,0],[0,0]],[[2,2],[4,2],[4,4],[2,4],[2,2]]]}},
 {"type":"Feature","properties":{"Level":2,"ColorIndex":1,"Text":"Hallo"},
  "geometry":{"type":"Point","coordinates":[50,60]}}]})");
    DBPlan* plan = read(path);
    ASSERT_NE(plan, nullptr) << consoleText;
    std::vector<DBObject*> objects = objectsOf(plan);
    std::vector<std::vector<Pt>> strings;
    std::vector<std::string> colours;
    int texts = 0;
    for (DBObject* o : objects) {
        for (DBString* s : stringsOf(o)) {
            strings.push_back(pointsOf(s));
            colours.push_back(record(s, "COLOR"));
        }
        for (DBText* t = DBfirstTextElementOfObject(o); t; t = DBnextTextElementOfObject(t)) {
            ++texts;
            TextSettings ts{};
            DBreturnTextSettings(t, &ts);
            EXPECT_NEAR(ts.x, 50, 1e-6);
            EXPECT_NEAR(ts.y, 60, 1e-6);
            char buffer[64] = "";
            DBreturnTextString(t, buffer, sizeof buffer);
            EXPECT_STREQ(buffer, "Hallo");
            EXPECT_EQ(record(t, "COLOR"), "1");
        }
    }
    EXPECT_EQ(texts, 1);
    ASSERT_EQ(strings.size(), 2u) << consoleText;
    ASSERT_EQ(strings[0].size(), 3u);
    EXPECT_NEAR(strings[0][1].x, 110, 1e-6);
    EXPECT_NEAR(strings[0][1].y, 205.5, 1e-6);
    EXPECT_EQ(strings[0][0].link, 3);
    EXPECT_EQ(strings[0][1].link, 1);
    EXPECT_EQ(colours[0], "3");
    // GDAL's cell around the polygon: one area, the outer ring and the hole as its two pieces, each closed
    // once at its first vertex, and no symbol.
    ASSERT_EQ(strings[1].size(), 10u);
    std::vector<int> links;
    for (const Pt& p : strings[1])
        links.push_back(p.link);
    EXPECT_EQ(links, (std::vector<int>{3, 1, 1, 1, 1, 3, 1, 1, 1, 1}));
    EXPECT_NEAR(strings[1][5].x, 2, 1e-6);
    EXPECT_NEAR(strings[1][9].x, strings[1][5].x, 1e-9);
    for (DBObject* o : objects)
        for (DBElement* e = DBfirstGraphicalElementOfObject(o); e; e = DBnextGraphicalElementOfObject(e))
            EXPECT_NE(DBreturnPointerTyp(e), PT_SYMBOL) << "the polygon's cell is no symbol";
    DBObject* first = objects[0];
    EXPECT_EQ(info(first, "LVL"), "5");
    EXPECT_NE(info(first, "DGN_FPOS"), "<none>");
    PlanSettings ps{};
    DBreturnPlanSettings(plan, &ps);
    EXPECT_STREQ(ps.name, "plan");
    EXPECT_STREQ(ps.format, "DGN");
    EXPECT_NEAR(ps.xmin, 0, 1e-6);
    EXPECT_NEAR(ps.xmax, 120, 1e-6);
    EXPECT_NEAR(ps.ymax, 205.5, 1e-6);
}

// The first line of an unknown level and symbology adds the rows "Level" and "Line"; a second one adds none.
TEST_F(DgnSession, UnknownLevelsAndSymbologiesAddRows) {
    std::vector<uint8_t> f = dgntest::header(2, -1e7, 0);
    int32_t a[3] = {100000, 200000, 0}, b[3] = {300000, 200000, 0};
    dgn_appendLine(f, {5, 0, 1, 3}, false, 2, a, b);
    dgn_appendLine(f, {5, 0, 1, 3}, false, 2, b, a);
    append(f, dgntest::end());
    shapetest::writeFile(dir.file("dgn.log"), "Level 1 7\nLevel 2 8/9\n");
    DBPlan* plan = read(write("lines.dgn", f));
    ASSERT_NE(plan, nullptr) << consoleText;
    std::string log = table();
    EXPECT_NE(log.find("Level 5 1"), std::string::npos) << log;
    EXPECT_NE(log.find("Line 5 0 1 3 3 0 1 1 0"), std::string::npos) << log;
    EXPECT_EQ(log.find("Line", log.find("Line 5") + 4), std::string::npos)
        << "one row for both lines: " << log;
    std::vector<DBObject*> objects = objectsOf(plan);
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(keysOf(objects[0]), std::vector<int16_t>{1});
    DBString* s = DBfirstStringElementOfObject(objects[0]);
    StringSettings ss{};
    DBreturnStringSettings(s, &ss);
    EXPECT_EQ(ss.dky, 3);
    EXPECT_EQ(ss.dka, 0);
    std::vector<Pt> p = pointsOf(s);
    ASSERT_EQ(p.size(), 2u);
    // The global origin -1e7 UOR moves x by +100 m.
    EXPECT_NEAR(p[0].x, 101, 1e-9);
    EXPECT_NEAR(p[0].y, 2, 1e-9);
    EXPECT_NEAR(p[1].x, 103, 1e-9);
}

// A row whose ignore column is set makes the object (with its level) but no string; a known level takes the
// row's keys.
TEST_F(DgnSession, MappingRowsDecideKeysAndIgnore) {
    std::vector<uint8_t> f = dgntest::header();
    int32_t a[3] = {0, 0, 0}, b[3] = {100000, 0, 0};
    dgn_appendLine(f, {2, 0, 0, 4}, false, 2, a, b);
    append(f, dgntest::end());
    shapetest::writeFile(dir.file("dgn.log"), "Level 2 8/9\nLine 2 0 0 4 4 0 8/9 1 1\n");
    DBPlan* plan = read(write("ignored.dgn", f));
    ASSERT_NE(plan, nullptr) << consoleText;
    std::vector<DBObject*> objects = objectsOf(plan);
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(keysOf(objects[0]), (std::vector<int16_t>{8, 9}));
    EXPECT_EQ(DBfirstStringElementOfObject(objects[0]), nullptr);
    EXPECT_EQ(info(objects[0], "LVL"), "2");
}

TEST_F(DgnSession, CirclesArcsAndPairedVertices) {
    std::vector<uint8_t> f = dgntest::header();
    DgnRange r;
    dgn_appendEllipse(f, {1, 0, 0, 2}, r, 500000, 10000000, 20000000); // radius 5 at (100, 200)
    dgn_appendArc(f, {1, 0, 0, 2}, false, r, 0, 90 * 360000, 100000, 0, 0);
    append(f, dgntest::lineString(4, 1, {{0, 0}, {100000, 0}, {0, 100000}, {100000, 100000}}, 0x8200));
    append(f, dgntest::lineString(6, 1, {{0, 0}, {100000, 0}, {0, 100000}}));
    append(f, dgntest::end());
    DBPlan* plan = read(write("round.dgn", f));
    ASSERT_NE(plan, nullptr) << consoleText;
    std::vector<DBObject*> objects = objectsOf(plan);
    ASSERT_EQ(objects.size(), 4u);
    std::vector<Pt> circle = pointsOf(DBfirstStringElementOfObject(objects[0]));
    const double want[5][2] = {{105, 200}, {100, 205}, {95, 200}, {100, 195}, {105, 200}};
    ASSERT_EQ(circle.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(circle[i].x, want[i][0], 1e-9);
        EXPECT_NEAR(circle[i].y, want[i][1], 1e-9);
        EXPECT_EQ(circle[i].link, i == 0 ? 3 : 2);
    }
    std::vector<Pt> arc = pointsOf(DBfirstStringElementOfObject(objects[1]));
    ASSERT_EQ(arc.size(), 3u);
    EXPECT_NEAR(arc[0].x, 1, 1e-9);
    EXPECT_NEAR(arc[1].x, std::sqrt(0.5), 1e-4);
    EXPECT_NEAR(arc[1].y, std::sqrt(0.5), 1e-4);
    EXPECT_NEAR(arc[2].y, 1, 1e-9);
    std::vector<int> links;
    for (const Pt& p : pointsOf(DBfirstStringElementOfObject(objects[2])))
        links.push_back(p.link);
    EXPECT_EQ(links, (std::vector<int>{3, 1, 3, 1}));
    links.clear();
    std::vector<Pt> shape = pointsOf(DBfirstStringElementOfObject(objects[3]));
    for (const Pt& p : shape)
        links.push_back(p.link);
    EXPECT_EQ(links, (std::vector<int>{3, 1, 1, 1}));
    EXPECT_NEAR(shape[3].x, 0, 1e-9);
}

// A complex chain of three components is one object with one string (the components joined where one ends
// and the next begins) and one "LVL".
TEST_F(DgnSession, ComplexChainIsOneString) {
    std::vector<uint8_t> f = dgntest::header();
    DgnRange r;
    std::size_t h = dgn_appendChainHeader(f, {3, 0, 0, 1}, r);
    int32_t p0[3] = {0, 0, 0}, p1[3] = {100000, 0, 0}, p2[3] = {100000, 100000, 0}, p3[3] = {0, 100000, 0};
    dgn_appendLine(f, {3, 0, 0, 1}, true, 2, p0, p1);
    dgn_appendLine(f, {3, 0, 0, 1}, true, 2, p1, p2);
    dgn_appendLine(f, {3, 0, 0, 1}, true, 2, p2, p3);
    dgn_completeChain(f, h, 3);
    dgn_appendLine(f, {3, 0, 0, 1}, false, 2, p3, p0);
    append(f, dgntest::end());
    DBPlan* plan = read(write("chain.dgn", f));
    ASSERT_NE(plan, nullptr) << consoleText;
    std::vector<DBObject*> objects = objectsOf(plan);
    ASSERT_EQ(objects.size(), 2u);
    ASSERT_EQ(stringsOf(objects[0]).size(), 1u);
    std::vector<Pt> chain = pointsOf(stringsOf(objects[0])[0]);
    ASSERT_EQ(chain.size(), 4u);
    EXPECT_EQ(chain[0].link, 3);
    EXPECT_EQ(chain[3].link, 1);
    EXPECT_NEAR(chain[3].x, 0, 1e-9);
    EXPECT_NEAR(chain[3].y, 1, 1e-9);
    EXPECT_EQ(stringsOf(objects[1]).size(), 1u);
    EXPECT_EQ(info(objects[0], "LVL"), "3");
}

// Linkages become information elements of the object; an identifier goes to the string itself.
TEST_F(DgnSession, LinkagesBecomeInformation) {
    std::vector<uint8_t> area = {0x07, 0x10, 0x91, 0x60, 0,    0, 8, 0, 0x67, 0x12, 0, 0,
                                 0,    0,    0,    0,    0x03, 0, 0, 0, 0x67, 0x12, 0, 0};
    std::vector<uint8_t> f = dgntest::header();
    append(f, dgntest::lineString(4, 1, {{0, 0}, {100000, 0}}, 0x0200, area));
    append(f, dgntest::end());
    DBPlan* plan = read(write("linked.dgn", f));
    ASSERT_NE(plan, nullptr) << consoleText;
    DBObject* o = objectsOf(plan).at(0);
    EXPECT_EQ(info(o, "OracleTable"), "8");
    EXPECT_EQ(info(o, "OracleId"), "4711");
    EXPECT_EQ(info(o, "ID"), "<none>");
    EXPECT_EQ(record(DBfirstStringElementOfObject(o), "ID"), "4711");
}

// Faulty files are refused with the element's offset and leave the work file as it was.
TEST_F(DgnSession, BadFilesLeaveTheWorkFileUnchanged) {
    std::vector<uint8_t> good = dgntest::header();
    int32_t a[3] = {0, 0, 0}, b[3] = {100000, 0, 0};
    dgn_appendLine(good, {1, 0, 0, 1}, false, 2, a, b);
    std::size_t at = good.size();
    auto bad = dgntest::lineString(4, 1, {{0, 0}, {5, 5}});
    dgn_putWord(bad.data() + 36, 300);
    append(good, bad);
    append(good, dgntest::end());
    int before = objectCountOfDB(ctx);
    DBSegment* seg = DBsegmentFromID(ctx, segment);
    EXPECT_EQ(read(write("bad.dgn", good)), nullptr);
    EXPECT_NE(consoleText.find("Byte " + std::to_string(at)), std::string::npos) << consoleText;
    EXPECT_EQ(objectCountOfDB(ctx), before);
    EXPECT_EQ(DBsegmentFromID(ctx, segment), seg);
    std::vector<uint8_t> truncated = dgntest::header();
    truncated.resize(700);
    EXPECT_EQ(read(write("short.dgn", truncated)), nullptr);
    EXPECT_EQ(read(dir.file("missing.dgn")), nullptr);
    EXPECT_EQ(objectCountOfDB(ctx), before);
}

// A text node's linkages go to its first text; the text keeps its own ones too.
TEST_F(DgnSession, TextNodeLinkagesGoToTheFirstText) {
    std::vector<uint8_t> f = dgntest::header();
    auto node = dgntest::element(7, 4, 36);
    dgn_putWord(node.data() + 38, 2);
    dgntest::withAttributes(node, {0x07, 0x10, 0x71, 0x19, 0, 0, 3, 0, 42, 0, 0, 0, 0, 0, 0, 0});
    append(f, node);
    DgnRange r;
    std::vector<uint8_t> t1, t2;
    dgn_appendText2D(t1, {4, 0, 0, 2}, r, 0, 0, 100000, 0, 100000, 200000, "eins");
    dgntest::withAttributes(t1, {0x03, 0, 0, 0, 7, 0, 0, 0});
    dgn_appendText2D(t2, {4, 0, 0, 2}, r, 0, 0, 16666667, 45 * 360000 + 180000, 300000, 200000, "zwei");
    append(f, t1);
    append(f, t2);
    append(f, dgntest::end());
    DBPlan* plan = read(write("node.dgn", f));
    ASSERT_NE(plan, nullptr) << consoleText;
    std::vector<DBObject*> objects = objectsOf(plan);
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(info(objects[0], "mslink"), "42");
    DBText* first = DBfirstTextElementOfObject(objects[0]);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(record(first, "ID"), "7") << "the text's own identifier";
    EXPECT_EQ(info(objects[1], "mslink"), "<none>");
    TextSettings ts{};
    DBreturnTextSettings(DBfirstTextElementOfObject(objects[1]), &ts);
    EXPECT_NEAR(ts.angle, 45 * std::acos(-1.0) / 180, 1e-6) << "45.5 degrees read in whole degrees";
    EXPECT_NEAR(ts.x, 3, 1e-9);
    EXPECT_EQ(ts.size, 100) << "the height multiplier 16666667 at 100000 units a metre is 1 m high: size 100 at "
                               "the plan's 1:1000";
}

// Cells become symbols by their "Symbol" row; shared cells become copies of their definition's object.
TEST_F(DgnSession, CellsAndSharedCells) {
    shapetest::writeFile(dir.file("dgn.log"), "Symbol \"\" 0 0 5 \"BAUM  \" 17 4 0 0\n");
    std::vector<uint8_t> f = dgntest::header();
    auto cell = dgntest::element(2, 3, 46, 5);
    uint16_t name[2];
    dgn_rad50Pack("BAUM  ", 6, name, 2);
    dgn_putWord(cell.data() + 38, name[0]);
    dgn_putWord(cell.data() + 40, name[1]);
    // A rotation by 90 degrees: t11 = 0, t12 = -1, t21 = 1.
    dgn_putInt32(cell.data() + 68, 0);
    dgn_putInt32(cell.data() + 72, -214748);
    dgn_putInt32(cell.data() + 76, 214748);
    dgn_putInt32(cell.data() + 84, 500000);
    dgn_putInt32(cell.data() + 88, 700000);
    append(f, cell);
    // A shared cell definition of one line, then two instances of it.
    auto def = dgntest::element(34, 1, 90);
    const char defName[] = "TOR";
    std::memcpy(def.data() + 164, defName, 3);
    uint32_t components = 26;
    uint32_t count = components + def.size() / 2 - 2 - 17;
    for (int k = 0; k < 4; ++k)
        def[36 + k] = static_cast<uint8_t>(count >> (8 * k));
    append(f, def);
    int32_t a[3] = {0, 0, 0}, b[3] = {100000, 0, 0};
    dgn_appendLine(f, {1, 0, 0, 1}, true, 2, a, b);
    for (int i = 0; i < 2; ++i) {
        auto inst = dgntest::element(35, 1, 86);
        dgn_putInt32(inst.data() + 82, 214748);
        dgn_putInt32(inst.data() + 94, 214748);
        dgn_putInt32(inst.data() + 150, 1000000 * (i + 1));
        dgn_putInt32(inst.data() + 154, 0);
        std::memcpy(inst.data() + 166, defName, 3);
        append(f, inst);
    }
    append(f, dgntest::end());
    DBPlan* plan = read(write("cells.dgn", f));
    ASSERT_NE(plan, nullptr) << consoleText;
    std::vector<DBObject*> objects = objectsOf(plan);
    ASSERT_EQ(objects.size(), 3u) << "the cell and two copies; the definition's own object is gone";
    DBSymbol* sym = nullptr;
    for (DBElement* e = DBfirstGraphicalElementOfObject(objects[0]); e; e = DBnextGraphicalElementOfObject(e))
        if (DBreturnPointerTyp(e) == PT_SYMBOL) sym = static_cast<DBSymbol*>(e);
    ASSERT_NE(sym, nullptr);
    SymbolSettings ss{};
    DBreturnSymbolSettings(sym, &ss);
    EXPECT_EQ(ss.number, 17);
    EXPECT_NEAR(ss.x, 5, 1e-9);
    EXPECT_NEAR(ss.y, 7, 1e-9);
    EXPECT_NEAR(ss.angle, std::acos(-1.0) / 2, 1e-3) << "turned by 90 degrees: t12 is negative";
    std::vector<Pt> copy = pointsOf(DBfirstStringElementOfObject(objects[2]));
    ASSERT_EQ(copy.size(), 2u);
    EXPECT_NEAR(copy[0].x, 20, 1e-6);
    EXPECT_NEAR(copy[1].x, 21, 1e-5) << "scale 214748 * 10000 / (2^31 - 1)";
}

// Unequal axes are no circle: the element is counted and reported, and the read goes on.
TEST_F(DgnSession, EllipsesWithUnequalAxesAreNotTaken) {
    std::vector<uint8_t> f = dgntest::header();
    DgnRange r;
    dgn_appendEllipse(f, {1, 0, 0, 2}, r, 1000000, 0, 0);
    uint8_t other[8];
    bool overflow = false;
    dgn_ieeeToVax(1001000, other, &overflow);
    std::memcpy(f.data() + f.size() - 72 + 44, other, 8);
    int32_t a[3] = {0, 0, 0}, b[3] = {100000, 0, 0};
    dgn_appendLine(f, {1, 0, 0, 1}, false, 2, a, b);
    append(f, dgntest::end());
    DBPlan* plan = read(write("ellipse.dgn", f));
    ASSERT_NE(plan, nullptr) << consoleText;
    EXPECT_NE(consoleText.find("Ellipsen 1 (nicht übernommen 1)"), std::string::npos) << consoleText;
    std::vector<DBObject*> objects = objectsOf(plan);
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(DBfirstStringElementOfObject(objects[0]), nullptr);
    EXPECT_NE(DBfirstStringElementOfObject(objects[1]), nullptr);
}

// A shape's string takes the DKA of its "Shape" row, keyed by the fill colour of its linkage; a shape without
// a row is an area all the same (key 1 when it has no fill colour).
TEST_F(DgnSession, ShapeTakesTheDkaOfItsFillColour) {
    shapetest::writeFile(dir.file("dgn.log"), "Shape 2 9 44\n");
    std::vector<uint8_t> f = dgntest::header();
    append(f, dgntest::lineString(6, 2, {{0, 0}, {100000, 0}, {0, 100000}}, 0x0200,
                                  {0x07, 0x10, 0x41, 0x00, 9, 0, 0, 0, 0x1F, 0, 0, 0, 0, 0, 0, 0}));
    append(f, dgntest::lineString(6, 2, {{0, 0}, {100000, 0}, {0, 100000}}));
    append(f, dgntest::end());
    DBPlan* plan = read(write("shape.dgn", f), {"LOGFILE/dgn.log"});
    ASSERT_NE(plan, nullptr) << consoleText;
    std::vector<DBObject*> objects = objectsOf(plan);
    ASSERT_EQ(objects.size(), 2u);
    StringSettings s1{}, s2{};
    DBreturnStringSettings(DBfirstStringElementOfObject(objects[0]), &s1);
    DBreturnStringSettings(DBfirstStringElementOfObject(objects[1]), &s2);
    EXPECT_EQ(s1.dka, 44);
    EXPECT_EQ(s2.dka, 1);
    EXPECT_EQ(info(objects[0], "Fillcolor"), "1F");
    EXPECT_NE(table().find("Shape 2 0 1"), std::string::npos) << table();
}

// A 3D file: coordinates with heights, texts turned by their quaternion; FORCE2D reads it flat.
TEST_F(DgnSession, ThreeDimensionalFiles) {
    std::vector<uint8_t> f = dgntest::header(3);
    int32_t a[3] = {100000, 200000, 300000}, b[3] = {400000, 500000, 600000};
    dgn_appendLine(f, {1, 0, 0, 1}, false, 3, a, b);
    DgnRange r;
    double half = 15 * std::acos(-1.0) / 180;
    int32_t q[4] = {static_cast<int32_t>(std::cos(half) * 2147483647.0), 0, 0,
                    static_cast<int32_t>(-std::sin(half) * 2147483647.0)};
    dgn_appendText3D(f, {1, 0, 0, 1}, r, 0, 0, 100000, q, 0, 0, 700000, "z");
    append(f, dgntest::end());
    std::string path = write("drei.dgn", f);
    DBPlan* plan = read(path);
    ASSERT_NE(plan, nullptr) << consoleText;
    std::vector<DBObject*> objects = objectsOf(plan);
    ASSERT_EQ(objects.size(), 2u);
    std::vector<Pt> p = pointsOf(DBfirstStringElementOfObject(objects[0]));
    ASSERT_EQ(p.size(), 2u);
    EXPECT_NEAR(p[1].z, 6, 1e-9);
    TextSettings ts{};
    DBreturnTextSettings(DBfirstTextElementOfObject(objects[1]), &ts);
    EXPECT_NEAR(ts.angle, 30 * std::acos(-1.0) / 180, 1e-6);
    EXPECT_NEAR(ts.z, 7, 1e-9);
    // Read as 2D, the words of a 3D line are taken as a 2D line's: x1, y1, then z1 and x2.
    std::vector<uint8_t> g = dgntest::header(3);
    dgn_appendLine(g, {1, 0, 0, 1}, false, 3, a, b);
    append(g, dgntest::end());
    ++segment;
    DBPlan* flat = read(write("flach.dgn", g), {"FORCE2D"});
    ASSERT_NE(flat, nullptr) << consoleText;
    std::vector<Pt> q2 = pointsOf(DBfirstStringElementOfObject(objectsOf(flat).at(0)));
    ASSERT_EQ(q2.size(), 2u);
    EXPECT_NEAR(q2[0].y, 2, 1e-9);
    EXPECT_NEAR(q2[1].x, 3, 1e-9);
    EXPECT_NEAR(q2[1].y, 4, 1e-9);
    EXPECT_NEAR(q2[1].z, 0, 1e-9);
}

// A plan file another work file holds is read without the lock and says so; with the loader's WRITE bit
// (flags bit 0) it is not read at all. A read for changes that takes the lock keeps it with the plan.
TEST_F(DgnSession, LockedDesignFiles) {
    std::vector<uint8_t> f = dgntest::header();
    int32_t a[3] = {0, 0, 0}, b[3] = {100000, 0, 0};
    dgn_appendLine(f, {1, 0, 0, 1}, false, 2, a, b);
    append(f, dgntest::end());
    std::string path = write("gesperrt.dgn", f);
    int state = 1;
    LockRecord holder{};
    SYSlockSperren(ctx, path.c_str(), &state, "jemand", "/anderswo/andere.wfl", 'W', "DGN", segment, 0, "",
                   &holder);
    ASSERT_EQ(state, 0);
    std::string typ = "TYP/" + std::to_string(segment);
    char* argv[] = {typ.data(), nullptr};
    consoleText.clear();
    EXPECT_EQ(dgn->conv_read(1, argv, dgn, nullptr, nullptr, 1, ctx, path.c_str(), nullptr, 1, 0, 0, 0), 0);
    EXPECT_NE(consoleText.find("jemand"), std::string::npos) << consoleText;
    EXPECT_NE(consoleText.find("nicht zum Schreiben"), std::string::npos) << consoleText;
    consoleText.clear();
    auto* plan = reinterpret_cast<DBPlan*>(
        dgn->conv_read(1, argv, dgn, nullptr, nullptr, 1, ctx, path.c_str(), nullptr, 0, 0, 0, 0));
    ASSERT_NE(plan, nullptr) << consoleText;
    EXPECT_NE(consoleText.find("nur gelesen"), std::string::npos) << consoleText;
    PlanSettings ps{};
    DBreturnPlanSettings(plan, &ps);
    EXPECT_EQ(ps.flags & 1, 0) << "read only";
    SYSlockEntsperren(path.c_str(), "DGN", segment, 0, "/anderswo/andere.wfl", "W", "");
    ++segment;
    argv[0] = (typ = "TYP/" + std::to_string(segment)).data();
    auto* mine = reinterpret_cast<DBPlan*>(
        dgn->conv_read(1, argv, dgn, nullptr, nullptr, 1, ctx, path.c_str(), nullptr, 0, 0, 0, 0));
    ASSERT_NE(mine, nullptr) << consoleText;
    SYSlockSperren(ctx, path.c_str(), &state, "jemand", "/anderswo/andere.wfl", 'W', "DGN", segment, 0, "",
                   &holder);
    EXPECT_EQ(state, 1) << "the plan keeps the lock its read took";
    // The converter's unlock slot releases it under the plan's directory and name.
    dgn->conv_unlock(mine, 0, nullptr, 0, ctx, dgn);
    SYSlockSperren(ctx, path.c_str(), &state, "jemand", "/anderswo/andere.wfl", 'W', "DGN", segment, 0, "",
                   &holder);
    EXPECT_EQ(state, 0);
    SYSlockEntsperren(path.c_str(), "DGN", segment, 0, "/anderswo/andere.wfl", "W", "");
}

// ---- Writing ----

class DgnWrite : public DgnSession {
  protected:
    DBPlan* plan = nullptr;
    void SetUp() override {
        DgnSession::SetUp();
        if (HasFatalFailure()) return;
        const char* data = SYSdataDirectory();
        ASSERT_NE(data, nullptr);
        for (const char* seed : {"seed_2d.dgn", "seed_3d.dgn"})
            std::filesystem::copy_file(std::string(data) + "/parameter/" + seed, dir.file(seed));
        plan = DBaddPlan(DBaddSegment(ctx, segment), ("out" + std::to_string(segment)).c_str(), 1, 0, 0, 500,
                         1000, 1000, (dir.path() + "/").c_str(), 1, 0, 0, 0, "DGN", 0.001);
        ASSERT_NE(plan, nullptr);
    }
    std::string planName() {
        PlanSettings ps{};
        DBreturnPlanSettings(plan, &ps);
        return ps.name;
    }
    DBString* line(DBObject* o, int dky, std::vector<Pt> pts, int dka = 0) {
        DBString* s = DBaddString(o, 0, dky, dka);
        for (const Pt& p : pts) {
            double xyz[3] = {p.x, p.y, p.z};
            DBaddPointExisting(s, xyz, p.link, 0, 0, 0);
        }
        return s;
    }
    std::intptr_t write(std::vector<std::string> switches = {}) {
        std::vector<char*> argv;
        for (std::string& s : switches)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        consoleText.clear();
        return dgn->conv_write(static_cast<int>(switches.size()), argv.data(), dgn, plan, ctx, nullptr,
                               nullptr, 0, 0);
    }
    std::string output() { return dir.file(planName() + ".dgn"); }
};

// GDAL reads what we write: chains, arcs, circles, texts on their levels and colours, at their coordinates.
TEST_F(DgnWrite, OgrReadsWhatWeWrite) {
    if (!shapetest::haveTool("ogrinfo")) GTEST_SKIP() << "ogrinfo missing";
    shapetest::writeFile(dir.file("dgn.log"), "Object 5 0 0 0 0 0 1 1 0 0\nObject 9 0 0 0 0 0 2 1 0 0\n");
    int16_t k1[] = {1}, k2[] = {2};
    DBObject* a = DBaddObject(plan, k1, 1);
    line(a, 3, {{100, 100, 0, 3}, {200, 100, 0, 1}, {200, 300, 0, 1}});
    line(a, 4, {{0, 0, 0, 3}, {10, 0, 0, 1}});
    DBObject* b = DBaddObject(plan, k2, 1);
    // A half circle of radius 10 about (500, 500), counter-clockwise through (500, 510).
    line(b, 6, {{510, 500, 0, 3}, {500, 510, 0, 2}, {490, 500, 0, 2}});
    ASSERT_NE(DBaddText(b, 7, 600, 700, 0, static_cast<float>(30.7 * std::acos(-1.0) / 180), 0, 0, 0, 250, 0,
                        "Straße", nullptr, 0, 1),
              nullptr);
    ASSERT_EQ(write(), 0) << consoleText;
    std::vector<OgrFeature> f = ogrFeatures(output());
    ASSERT_EQ(f.size(), 4u);
    auto near = [](const std::vector<double>& p, double x, double y) {
        return p.size() >= 2 && std::fabs(p[0] - x) < 1e-6 && std::fabs(p[1] - y) < 1e-6;
    };
    // The string of three points is one line string, on level 5 in colour 3.
    EXPECT_EQ(f[0].type, 4);
    EXPECT_EQ(f[0].level, 5);
    EXPECT_EQ(f[0].colour, 3);
    ASSERT_EQ(f[0].points.size(), 3u);
    EXPECT_TRUE(near(f[0].points[0], 100, 100));
    EXPECT_TRUE(near(f[0].points[1], 200, 100));
    EXPECT_TRUE(near(f[0].points[2], 200, 300));
    // Two points: one line, no chain.
    EXPECT_EQ(f[1].type, 3);
    EXPECT_EQ(f[1].colour, 4);
    ASSERT_EQ(f[1].points.size(), 2u);
    EXPECT_TRUE(near(f[1].points[1], 10, 0));
    // The arc, an element of its own, on level 9: every point on its circle, from (510, 500) over the top.
    EXPECT_EQ(f[2].type, 16);
    EXPECT_EQ(f[2].level, 9);
    EXPECT_EQ(f[2].colour, 6);
    ASSERT_GE(f[2].points.size(), 3u);
    for (const auto& p : f[2].points) {
        EXPECT_NEAR(std::hypot(p[0] - 500, p[1] - 500), 10, 1e-6);
        EXPECT_GE(p[1], 500 - 1e-6);
    }
    EXPECT_TRUE(near(f[2].points.front(), 510, 500));
    EXPECT_TRUE(near(f[2].points.back(), 490, 500));
    // The text in Windows-1252, its angle in whole degrees.
    EXPECT_EQ(f[3].type, 17);
    EXPECT_EQ(f[3].text, "Stra\xdf"
                         "e");
    EXPECT_EQ(f[3].colour, 7);
    EXPECT_NE(f[3].style.find("a:30)"), std::string::npos) << f[3].style;
    ASSERT_EQ(f[3].points.size(), 1u);
    EXPECT_TRUE(near(f[3].points[0], 600, 700));
    // The file is whole blocks, and the table lists the rows the writer met.
    EXPECT_EQ(shapetest::readFile(output()).size() % 256, 0u);
    std::string log = table();
    EXPECT_NE(log.find("Polyline 5 0 0 3 3 0 1 1 0 1"), std::string::npos) << log;
    EXPECT_NE(log.find("Line 5 0 0 4 4 0 1 1 0"), std::string::npos) << log;
    EXPECT_NE(log.find("Arc 9 0 0 6 6 0 2 1 0"), std::string::npos) << log;
    EXPECT_NE(log.find("Text 9 0 0 7 7 0 2 1 0 1 0"), std::string::npos) << log;
    EXPECT_NE(log.find("Scale"), std::string::npos) << log;
}

// A symbol whose definition has a diameter ("SYD") is written as a circle twice: an ellipse and an arc.
TEST_F(DgnWrite, PointSymbolsWithADiameterBecomeCircles) {
    if (!shapetest::haveTool("ogrinfo")) GTEST_SKIP() << "ogrinfo missing";
    DBSegment* symbols = DBsegmentFromID(ctx, 65534);
    if (!symbols) symbols = DBaddSegment(ctx, 65534);
    ASSERT_NE(symbols, nullptr);
    DBPlan* table = DBaddPlan(symbols, ("sym" + std::to_string(segment)).c_str(), 1, 0, 0, 1, 1, 1, "", 1, 0,
                              0, 0, "DBB", 0.001);
    ASSERT_NE(table, nullptr);
    int16_t key[] = {1};
    int number = 700 + segment % 100;
    DBObject* def = DBaddTempObject(table, key, 1, static_cast<uint32_t>(number), 0x40000000u);
    ASSERT_NE(def, nullptr);
    uint32_t diameter = 200;
    DBaddInfo(def, "SYD", &diameter, sizeof diameter, 3);
    int16_t k[] = {1};
    DBObject* o = DBaddObject(plan, k, 1);
    DBString* s = DBaddString(o, 0, 2, 0);
    double p1[3] = {100, 100, 0}, p2[3] = {200, 100, 0};
    DBaddPointExisting(s, p1, 3, number, 0, 0);
    DBaddPointExisting(s, p2, 1, 0, 0, 0);
    ASSERT_EQ(write(), 0) << consoleText;
    std::vector<OgrFeature> f = ogrFeatures(output());
    int ellipses = 0, arcs = 0;
    for (const OgrFeature& e : f) {
        if (e.type != 15 && e.type != 16) continue;
        (e.type == 15 ? ellipses : arcs)++;
        EXPECT_EQ(e.colour, 255);
        for (const auto& p : e.points)
            EXPECT_NEAR(std::hypot(p[0] - 100, p[1] - 100), 200 * 500 * 0.00001, 1e-6);
    }
    EXPECT_EQ(ellipses, 1);
    EXPECT_EQ(arcs, 1);
}

// A plan written and read again is the same plan: its objects with their levels, their strings (a jump, an
// arc, a hole, more points than a line string holds and the polygons of an area staying inside one string)
// and area keys, their texts; GDAL reads the file as the elements that belong together by their graphic
// group, each line string one feature and each polygon of an area one.
TEST_F(DgnWrite, RoundTripKeepsObjectsStringsLevelsAndHoles) {
    shapetest::writeFile(dir.file("dgn.log"), "Object 5 0 0 0 0 0 1 1 0 0\nObject 9 0 0 0 0 0 2 1 0 0\n"
                                              "Level 5 1\nLevel 9 2\n");
    int16_t k1[] = {1}, k2[] = {2};
    struct Want {
        int keys;
        std::vector<std::vector<Pt>> strings;
        int texts;
        int dka;
    };
    std::vector<Want> want;
    auto addObject = [&](int keys, std::vector<std::vector<Pt>> strings, bool text, int dka = 0) {
        DBObject* o = DBaddObject(plan, keys == 1 ? k1 : k2, 1);
        // Areas drawn in colours of their own, which key their rows when they are read.
        for (std::size_t i = 0; i < strings.size(); ++i)
            line(o, (dka ? 20 : 3) + static_cast<int>(i), strings[i], dka);
        if (text) DBaddText(o, 7, 300, 300, 0, 0, 0, 0, 0, 250, 0, "Flur 3", nullptr, 0, 1);
        want.push_back({keys, std::move(strings), text ? 1 : 0, dka});
    };
    // A string with a jump and a line, with a text.
    addObject(1,
              {{{100, 100, 0, 3}, {200, 100, 0, 1}, {200, 300, 0, 1}, {250, 300, 0, 3}, {260, 310, 0, 1}},
               {{0, 0, 0, 3}, {10, 0, 0, 1}}},
              true);
    // A half circle, and straight stretches on both sides of an arc.
    addObject(2,
              {{{510, 500, 0, 3}, {500, 510, 0, 2}, {490, 500, 0, 2}},
               {{400, 400, 0, 3}, {420, 400, 0, 1}, {430, 410, 0, 2}, {440, 400, 0, 2}, {460, 400, 0, 1}}},
              false);
    // An area with a hole.
    addObject(1,
              {{{0, 600, 0, 3},
                {100, 600, 0, 1},
                {100, 700, 0, 1},
                {0, 700, 0, 1},
                {0, 600, 0, 1},
                {20, 620, 0, 3},
                {40, 620, 0, 1},
                {40, 640, 0, 1},
                {20, 640, 0, 1},
                {20, 620, 0, 1}}},
              false, 4);
    // 250 points: more than a line string holds.
    std::vector<Pt> many;
    for (int i = 0; i < 250; ++i)
        many.push_back({600 + i * 0.5, 100 + (i % 7) * 0.25, 0, i == 0 ? 3 : 1});
    addObject(2, {many}, false);
    // A parcel: an area of one ring; the same closed ring as a line (no area key).
    const std::vector<Pt> parcel = {{0, 800, 0, 3}, {50, 800, 0, 1}, {50, 850, 0, 1}, {0, 800, 0, 1}};
    addObject(1, {parcel}, false, 4);
    addObject(1, {parcel}, false);
    // An area of two parts, the second with a hole; and an area of one ring of 150 points, more than a shape
    // holds.
    addObject(2,
              {{{0, 900, 0, 3},
                {30, 900, 0, 1},
                {30, 930, 0, 1},
                {0, 900, 0, 1},
                {100, 900, 0, 3},
                {200, 900, 0, 1},
                {200, 1000, 0, 1},
                {100, 1000, 0, 1},
                {100, 900, 0, 1},
                {120, 920, 0, 3},
                {140, 920, 0, 1},
                {130, 940, 0, 1},
                {120, 920, 0, 1}}},
              false, 4);
    std::vector<Pt> pond;
    for (int i = 0; i < 150; ++i)
        pond.push_back({1000 + std::round(5000 * std::cos(i * 2 * M_PI / 149)) / 100,
                        1000 + std::round(5000 * std::sin(i * 2 * M_PI / 149)) / 100, 0, i == 0 ? 3 : 1});
    pond.back() = pond.front();
    pond.back().link = 1;
    addObject(1, {pond}, false, 4);
    ASSERT_EQ(write(), 0) << consoleText;

    // GDAL: one feature a string or text, the elements of an object in one graphic group of their own.
    if (shapetest::haveTool("ogrinfo")) {
        std::vector<OgrFeature> f = ogrFeatures(output());
        ASSERT_EQ(f.size(), 12u);
        EXPECT_EQ(f[0].type, 12) << "the string with a jump is one chain";
        EXPECT_EQ(f[0].level, 5);
        EXPECT_EQ(f[1].type, 3);
        EXPECT_EQ(f[2].type, 17);
        EXPECT_GT(f[0].group, 0);
        EXPECT_EQ(f[1].group, f[0].group);
        EXPECT_EQ(f[2].group, f[0].group);
        EXPECT_EQ(f[3].type, 16);
        EXPECT_EQ(f[3].level, 9);
        EXPECT_EQ(f[4].type, 12);
        EXPECT_EQ(f[4].group, f[3].group);
        EXPECT_NE(f[3].group, f[0].group);
        EXPECT_EQ(f[5].group, 0) << "an object of one element needs no group";
        EXPECT_EQ(f[5].type, 14) << "the area with a hole is a complex shape";
        EXPECT_EQ(f[5].geometry, "POLYGON") << "which GDAL reads as a polygon";
        EXPECT_EQ(f[6].type, 12);
        ASSERT_GE(f[6].points.size(), 250u);
        EXPECT_NEAR(f[6].points.back()[0], 600 + 249 * 0.5, 1e-6);
        EXPECT_EQ(f[7].type, 6) << "the parcel is a shape";
        EXPECT_EQ(f[7].geometry, "POLYGON");
        EXPECT_EQ(f[7].points.size(), 4u) << "its closing vertex once";
        EXPECT_EQ(f[8].type, 4) << "the closed line stays a line string";
        EXPECT_EQ(f[8].geometry, "LINESTRING");
        EXPECT_EQ(f[9].type, 6) << "the first part of the area of two";
        EXPECT_EQ(f[10].type, 14) << "its second part, with its hole";
        EXPECT_EQ(f[9].geometry, "POLYGON");
        EXPECT_EQ(f[10].geometry, "POLYGON");
        EXPECT_GT(f[9].group, 0);
        EXPECT_EQ(f[10].group, f[9].group) << "the parts of an area share its group";
        EXPECT_EQ(f[11].type, 14) << "the ring of more points than a shape holds";
        EXPECT_EQ(f[11].geometry, "POLYGON");
        EXPECT_EQ(f[11].group, 0);
    }

    // Our reader: the same objects, strings, points and link codes, levels and texts.
    std::filesystem::copy_file(output(), dir.file("back.dgn"));
    DBPlan* back = read(dir.file("back.dgn"));
    ASSERT_NE(back, nullptr) << consoleText;
    std::vector<DBObject*> objects = objectsOf(back);
    ASSERT_EQ(objects.size(), want.size());
    for (std::size_t o = 0; o < objects.size(); ++o) {
        SCOPED_TRACE("object " + std::to_string(o));
        EXPECT_EQ(keysOf(objects[o]), (std::vector<int16_t>{static_cast<int16_t>(want[o].keys)}));
        EXPECT_EQ(info(objects[o], "LVL"), want[o].keys == 1 ? "5" : "9");
        std::vector<DBString*> strings = stringsOf(objects[o]);
        ASSERT_EQ(strings.size(), want[o].strings.size());
        for (std::size_t i = 0; i < strings.size(); ++i) {
            StringSettings ss{};
            DBreturnStringSettings(strings[i], &ss);
            EXPECT_EQ(ss.dka, want[o].dka) << "string " << i << ": an area comes back an area";
            std::vector<Pt> got = pointsOf(strings[i]), w = want[o].strings[i];
            ASSERT_EQ(got.size(), w.size()) << "string " << i;
            for (std::size_t k = 0; k < got.size(); ++k) {
                EXPECT_EQ(got[k].link, w[k].link) << "string " << i << " point " << k;
                if (w[k].link == 2 && k + 1 < w.size() && w[k + 1].link == 2) {
                    // An arc's middle point comes back on its circle, halfway.
                    continue;
                }
                EXPECT_NEAR(got[k].x, w[k].x, 1e-6) << "string " << i << " point " << k;
                EXPECT_NEAR(got[k].y, w[k].y, 1e-6) << "string " << i << " point " << k;
            }
        }
        int texts = 0;
        for (DBText* t = DBfirstTextElementOfObject(objects[o]); t; t = DBnextTextElementOfObject(t))
            ++texts;
        EXPECT_EQ(texts, want[o].texts);
    }
}

// A DGN line read in keeps its level when the plan is written again: the "Line" row the read added names it.
TEST_F(DgnWrite, ALineReadInKeepsItsLevel) {
    std::vector<uint8_t> f = dgntest::header();
    int32_t a[3] = {0, 0, 0}, b[3] = {100000, 200000, 0};
    dgn_appendLine(f, {3, 0, 0, 6}, false, 2, a, b);
    append(f, dgntest::end());
    DBPlan* in = read(DgnSession::write("line3.dgn", f), {}, plan);
    ASSERT_EQ(in, plan) << consoleText;
    ASSERT_EQ(write(), 0) << consoleText;
    DgnDesign d;
    ASSERT_FALSE(d.load(output()));
    std::vector<const DgnElement*> lines;
    for (const DgnElement& e : d.elements())
        if (e.type == 3) lines.push_back(&e);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]->level, 3);
    EXPECT_EQ(lines[0]->colour, 6);
}

// Coordinates are rounded to the nearest unit of resolution: generations of the file do not creep.
TEST_F(DgnWrite, CoordinatesRoundToTheNearestUnit) {
    int16_t k[] = {1};
    line(DBaddObject(plan, k, 1), 3, {{500.0000079, 500.0000071, 0, 3}, {499.9999929, 499.9999921, 0, 1}});
    ASSERT_EQ(write(), 0) << consoleText;
    DgnDesign d;
    ASSERT_FALSE(d.load(output()));
    for (const DgnElement& e : d.elements())
        if (e.type == 3) {
            EXPECT_EQ(e.vertices[0].x, 1);
            EXPECT_EQ(e.vertices[0].y, 1);
            EXPECT_EQ(e.vertices[1].x, -1);
            EXPECT_EQ(e.vertices[1].y, -1);
        }
}

// The global origin is the plan's centre; objects of other plans of the segment stay out; a "Polyline" row
// without the chain flag keeps a 2D string out of chains and a 3D string out of the file; both dimension
// switches together write 2D.
TEST_F(DgnWrite, OriginChainFlagAndDimension) {
    shapetest::writeFile(dir.file("dgn.log"), "Polyline 4 0 0 3 3 0 1 1 0 0\n");
    int16_t k[] = {1};
    DBObject* a = DBaddObject(plan, k, 1);
    line(a, 3, {{500, 500, 0, 3}, {600, 500, 0, 1}, {600, 600, 0, 1}});
    PlanSettings ps{};
    DBreturnPlanSettings(plan, &ps);
    DBPlan* other = DBaddPlan(DBownerOfPlan(plan), (std::string(ps.name) + "b").c_str(), 1, 0, 0, 500, 1000,
                              1000, (dir.path() + "/").c_str(), 1, 0, 0, 0, "DGN", 0.001);
    ASSERT_NE(other, nullptr);
    line(DBaddObject(other, k, 1), 3, {{0, 0, 0, 3}, {1, 1, 0, 1}});
    ASSERT_EQ(write({"2DIMENSIONAL", "3DIMENSIONAL"}), 0) << consoleText;
    DgnDesign d;
    ASSERT_FALSE(d.load(output()));
    EXPECT_EQ(d.dimension(), 2);
    EXPECT_EQ(d.units().origin[0], -500 * 100000.0);
    EXPECT_EQ(d.units().subunitsPerMaster, 1000);
    EXPECT_EQ(d.units().uorPerSubunit, 100);
    std::vector<const DgnElement*> graphics;
    for (const DgnElement& e : d.elements())
        if (e.type == 3 || e.type == 4 || e.type == 12) graphics.push_back(&e);
    ASSERT_EQ(graphics.size(), 1u) << "one line string of this plan, no chain";
    EXPECT_EQ(graphics[0]->type, 4);
    EXPECT_FALSE(graphics[0]->complexBit);
    EXPECT_EQ(graphics[0]->level, 4);
    EXPECT_EQ(graphics[0]->vertices[0].x, 0) << "500 is the origin";
    EXPECT_EQ(graphics[0]->vertices[2].y, 100 * 100000.0);
    ASSERT_EQ(write({"3DIMENSIONAL", "SEEDFILE/seed_3d"}), 0) << consoleText;
    ASSERT_FALSE(d.load(output()));
    EXPECT_EQ(d.dimension(), 3);
    for (const DgnElement& e : d.elements())
        EXPECT_NE(e.type, 3) << "a 3D string whose row has no chain flag is not written";
}

// A text written in 3D comes back at its place, in its size and at its angle.
TEST_F(DgnWrite, TextsRoundTripIn3D) {
    int16_t k[] = {1};
    DBObject* a = DBaddObject(plan, k, 1);
    ASSERT_NE(DBaddText(a, 7, 600, 700, 12.5, static_cast<float>(30.7 * std::acos(-1.0) / 180), 0, 0, 0, 250,
                        0, "Mast", nullptr, 0, 1),
              nullptr);
    ASSERT_EQ(write({"3DIMENSIONAL"}), 0) << consoleText;
    std::filesystem::copy_file(output(), dir.file("mast.dgn"));
    {
        // The plan read back has the written plan's scale, which its text sizes are measured at.
        std::ofstream log(dir.file("dgn.log"), std::ios::app);
        log << "Scale mast 500\n";
    }
    DBPlan* back = read(dir.file("mast.dgn"));
    ASSERT_NE(back, nullptr) << consoleText;
    DBText* t = DBfirstTextElementOfObject(objectsOf(back).at(0));
    ASSERT_NE(t, nullptr);
    TextSettings ts{};
    DBreturnTextSettings(t, &ts);
    EXPECT_NEAR(ts.x, 600, 1e-6);
    EXPECT_NEAR(ts.y, 700, 1e-6);
    EXPECT_EQ(ts.size, 250);
    EXPECT_NEAR(ts.angle, 30.7 * std::acos(-1.0) / 180, 1e-6)
        << "a 3D text turns by its quaternion, not in degrees";
    char buffer[16] = "";
    DBreturnTextString(t, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "Mast");
}

// With a full path and neither a target segment nor "TYP" the attribute export reads nothing (message 105).
TEST_F(DgnSession, AttributeExportWithoutASegmentNumberReadsNothing) {
    const ConverterDescriptor* exp = DBgetConvertProcedures(ctx, "exp");
    ASSERT_NE(exp, nullptr);
    EXPECT_STREQ(exp->name, "EXP");
    shapetest::writeFile(dir.file("leer.exp"), "filename=nichts\n");
    char* argv[] = {nullptr};
    consoleText.clear();
    EXPECT_EQ(exp->conv_read(0, argv, exp, nullptr, nullptr, 0, ctx, dir.file("leer.exp").c_str(), nullptr, 0,
                             0, 0, 0),
              0);
    EXPECT_NE(consoleText.find("TYP/"), std::string::npos) << consoleText;
}

// A seed that is missing fails with message 8 and leaves the previous file as it was.
TEST_F(DgnWrite, AMissingSeedKeepsThePreviousFile) {
    shapetest::writeFile(output(), "previous");
    EXPECT_EQ(write({"SEEDFILE/nothere"}), ERR_FILE);
    EXPECT_EQ(shapetest::readFile(output()), "previous");
    EXPECT_NE(consoleText.find("nothere"), std::string::npos) << consoleText;
}

// The export writes the objects of a list under the name of a plan record, 3D with its seed.
TEST_F(DgnWrite, ExportWritesTheListedObjectsIn3D) {
    if (!shapetest::haveTool("ogrinfo")) GTEST_SKIP() << "ogrinfo missing";
    int16_t k[] = {1};
    DBObject* a = DBaddObject(plan, k, 1);
    DBString* s = DBaddString(a, 1, 2, 0);
    double p1[3] = {10, 20, 3}, p2[3] = {30, 40, 5};
    DBaddPointExisting(s, p1, 3, 0, 0, 1);
    DBaddPointExisting(s, p2, 1, 0, 0, 1);
    DBObject* other = DBaddObject(plan, k, 1);
    line(other, 2, {{0, 0, 0, 3}, {1, 1, 0, 1}});
    PlanSettings ps{};
    DBreturnPlanSettings(plan, &ps);
    std::snprintf(ps.name, sizeof ps.name, "export3d");
    DBObject* list[] = {a, nullptr};
    std::string sw = "3DIMENSIONAL";
    char* argv[] = {sw.data(), nullptr};
    ASSERT_EQ(dgn->conv_export(1, argv, dgn, plan, ctx, list, &ps, 0, nullptr), 0) << consoleText;
    std::vector<OgrFeature> f = ogrFeatures(dir.file("export3d.dgn"));
    ASSERT_EQ(f.size(), 1u) << "only the listed object";
    EXPECT_EQ(f[0].geometry, "LINESTRING Z");
    ASSERT_EQ(f[0].points.size(), 2u);
    EXPECT_NEAR(f[0].points[0][0], 10, 1e-6);
    EXPECT_NEAR(f[0].points[0][1], 20, 1e-6);
    EXPECT_NEAR(f[0].points[1][2], 5, 1e-6);
    DBPlan* back = read(dir.file("export3d.dgn"));
    ASSERT_NE(back, nullptr) << consoleText;
    std::vector<Pt> pts = pointsOf(DBfirstStringElementOfObject(objectsOf(back).at(0)));
    ASSERT_EQ(pts.size(), 2u);
    EXPECT_NEAR(pts[1].x, 30, 1e-9);
    EXPECT_NEAR(pts[1].z, 5, 1e-9);
}

// GeoJSON through GDAL's DGN writer (its seed holds coordinates up to about 600 plan units), into the work
// file, out through ours, and GDAL reads it again.
TEST_F(DgnWrite, OgrToUsToOgr) {
    if (!shapetest::haveTool("ogr2ogr")) GTEST_SKIP() << "ogr2ogr missing";
    std::string path = fromGeoJson("both", R"({"type":"FeatureCollection","features":[
 {"type":"Feature","properties":{"Level":5,"ColorIndex":3},
  "geometry":{"type":"LineString","coordinates":[[100,200],[110,205.5],[120,200]]}}]})");
    DBPlan* in = read(path, {}, plan);
    ASSERT_EQ(in, plan) << consoleText;
    ASSERT_EQ(write(), 0) << consoleText;
    std::vector<OgrFeature> f = ogrFeatures(output());
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].level, 5) << "the mapping rows the read added take the level back";
    EXPECT_EQ(f[0].colour, 3);
    ASSERT_EQ(f[0].points.size(), 3u) << "one line string";
    EXPECT_EQ(f[0].type, 4);
    EXPECT_NEAR(f[0].points[0][0], 100, 1e-6);
    EXPECT_NEAR(f[0].points[1][1], 205.5, 1e-6);
    EXPECT_NEAR(f[0].points[2][0], 120, 1e-6);
}

} // namespace
