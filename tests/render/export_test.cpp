// Export writes KML, GeoJSON and DXF through OGR and SHP through the converter; GDAL's ogrinfo reads every
// file back with the same features and coordinates (KML and GeoJSON in WGS 84).
#include <array>
#include <cstdio>
#include <fstream>
#include <regex>

#include "plan_fixture.h"

using namespace testing_session;
using namespace render_test;
namespace fs = std::filesystem;

namespace {

// Runs GDAL's ogrinfo on the file, read-only and over all layers, and gives back what it printed.
// Error output is merged into the same text and the exit status is dropped, so a file that cannot
// be read shows up as missing features or as an error text in the result. The result is empty when
// the command cannot be started. The path stands in single quotes for the shell.
std::string ogrinfo(const fs::path& file) {
    std::string cmd = "ogrinfo -ro -al -q '" + file.string() + "' 2>&1";
    std::string out;
    if (std::FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

// The coordinate pairs of the geometry lines ogrinfo prints, in order.
std::vector<std::array<double, 2>> coordinates(const std::string& info, const std::string& kind) {
    std::vector<std::array<double, 2>> out;
    std::istringstream in(info);
    std::string line;
    // Two numbers with a blank between them, each with an optional exponent. A third number, the
    // height, is matched but not captured: "9.0 51.4 0,9.1 51.4 0" gives (9.0, 51.4) and (9.1,
    // 51.4).
    std::regex pair(R"((-?[0-9.]+(?:e-?[0-9]+)?) (-?[0-9.]+(?:e-?[0-9]+)?)(?: -?[0-9.]+)?)");
    while (std::getline(in, line)) {
        // The bracket must follow the kind after one blank, so "POLYGON ((" is taken and "POLYGON
        // Z ((" is not. Being a substring search, it also takes "MULTIPOLYGON (".
        std::size_t at = line.find(kind + " (");
        if (at == std::string::npos) continue;
        // Cuts off whatever stands before the kind, so that numbers there are not read as
        // coordinates. Pairs of several matching lines run together in one list; the callers' size
        // checks therefore also notice a second polygon or a hole.
        std::string rest = line.substr(at);
        for (std::sregex_iterator it(rest.begin(), rest.end(), pair), end; it != end; ++it)
            out.push_back({std::stod((*it)[1]), std::stod((*it)[2])});
    }
    return out;
}

// Counts substrings, not words: "POINT (" is also counted inside "MULTIPOINT (".
int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Gives each test a directory of its own and both fixture plans; the expected coordinates below
// are those of makeUtmPlan.
class Export : public SessionTest {
  protected:
    fs::path dir;
    void SetUp() override {
        // The base class goes first: the calls after it work on ctx.
        SessionTest::SetUp();
        makeTestPlan(ctx);
        makeUtmPlan(ctx);
        dir = freshDir();
        // A selection left by an earlier test would be exported where a script names no polygon,
        // and would spoil the "nothing selected" refusal.
        DBdeselectAll(ctx);
    }
    void TearDown() override {
        if (!std::getenv("TERVALO_KEEP_OUTPUT")) fs::remove_all(dir);
    }
    // The box of the UTM plan as the export polygon, cut at it.
    CommandResult exportBox(const std::string& format, const std::string& name, const std::string& extra = "") {
        // The lines after the command are its input: "j" is followed by the polygon's corners, a
        // blank line ends them, and a last "j" follows. The box reaches 10 m beyond the plan's
        // extent of (500000, 5700000)-(500100, 5700060) on every side, so it takes in all three
        // objects uncut.
        return run("Export FORMAT/" + format + " SIG/1 SCALE/500 " + extra + " /CLOSE_AREA \"NAME/" + (dir / name).string() +
                   "\"\nj\n#P 499990 5699990\n#P 500110 5699990\n#P 500110 5700070\n#P 499990 5700070\n\nj\n");
    }
};

} // namespace

TEST_F(Export, KmlInWgs84WithTheParcelLineAndText) {
    ASSERT_EQ(exportBox("KML", "karte", "RESOLUTION/0.000001 /FILTER_UNDEFINED LOGFILE/KMLWEBEXPORT"), 0) << Output::take();
    ASSERT_TRUE(fs::exists(dir / "karte.kml"));
    std::string info = ogrinfo(dir / "karte.kml");
    auto poly = coordinates(info, "POLYGON");
    // Four corners and the first one repeated to close the ring.
    ASSERT_EQ(poly.size(), 5u) << info;
    // (500000, 5700000) in UTM 32 is 9° E 51.4511822° N; (500040, 5700000) lies 0.0005756° further east.
    bool corner = false, east = false;
    // Searches all vertices, so the test does not depend on where the ring starts. At six decimals
    // 9.0005756 is written as 9.000576, which is 0.0000004 off and within the tolerance.
    for (auto& p : poly) {
        corner = corner || (std::fabs(p[0] - 9.0) < 1e-6 && std::fabs(p[1] - 51.4511822) < 1e-6);
        east = east || std::fabs(p[0] - 9.0005756) < 2e-6;
    }
    EXPECT_TRUE(corner && east) << info;
    EXPECT_EQ(count(info, "LINESTRING ("), 1) << info;
    EXPECT_EQ(count(info, "POINT ("), 1) << info;
    EXPECT_NE(info.find("Name (String) = Weg"), std::string::npos) << info;
    EXPECT_NE(info.find("flst (String) = 12/3"), std::string::npos) << info;
}

TEST_F(Export, GeoJsonOfTheSelectionKeepsWholeObjects) {
    DBPlan* plan = makeUtmPlan(ctx);
    std::vector<DBObject*> all;
    // The fixture adds the parcel first, then the line and the text; the selection below relies on
    // the parcel being all[0].
    for (DBObject* o = DBfirstObjectOfPlan(plan); o; o = DBnextObjectOfPlan(o)) all.push_back(o);
    DBselectObjectsByObjectlist(ctx, 1, all.data(), 1);  // the parcel alone
    // With "n" no corners follow, and the selection decides what is exported.
    ASSERT_EQ(run("Export FORMAT/geoJSON SIG/1 SCALE/500 RESOLUTION/0.000001 \"NAME/" + (dir / "sel").string() + "\"\nn\n"),
              0)
        << Output::take();
    std::string info = ogrinfo(dir / "sel.json");
    auto poly = coordinates(info, "POLYGON");
    ASSERT_EQ(poly.size(), 5u) << info;
    // In a ring of four corners, index 2 lies opposite the start in either direction. That makes
    // it (500040, 5700030) as long as the ring starts at (500000, 5700000).
    EXPECT_NEAR(poly[2][0], 9.0005756, 2e-6);
    EXPECT_NEAR(poly[2][1], 51.4514520, 2e-6);
    EXPECT_EQ(count(info, "OGRFeature("), 1) << info;
    std::ifstream in(dir / "sel.json");
    std::string json((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Looks at the raw file because ogrinfo formats numbers itself. An unrounded 9.0005756 would
    // not contain this text.
    EXPECT_NE(json.find("9.000576"), std::string::npos) << "six decimals: " << json;
}

// A name with GeoJSON's own extension is written as given; one without an extension gets ".json".
TEST_F(Export, GeoJsonNamesKeepTheirExtension) {
    DBPlan* plan = makeUtmPlan(ctx);
    std::vector<DBObject*> all;
    for (DBObject* o = DBfirstObjectOfPlan(plan); o; o = DBnextObjectOfPlan(o)) all.push_back(o);
    DBselectObjectsByObjectlist(ctx, 1, all.data(), static_cast<int>(all.size()));
    for (auto [name, written] : {std::pair{"a.geojson", "a.geojson"}, {"b.JSON", "b.JSON"}, {"c", "c.json"}}) {
        ASSERT_EQ(run("Export FORMAT/geoJSON SIG/1 \"NAME/" + (dir / name).string() + "\"\nn\n"), 0) << Output::take();
        EXPECT_NE(ogrinfo(dir / written).find("OGRFeature("), std::string::npos) << name << " as " << written;
        // Catches an extension appended to one already there, such as "a.geojson.json".
        EXPECT_FALSE(fs::exists(dir / (std::string(written) + ".json"))) << name;
    }
}

TEST_F(Export, PolygonCutsTheParcel) {
    // The polygon spans 500020 to 500050 and the parcel 500000 to 500040. What remains is the
    // strip from 500020 to 500040 over the parcel's full height, again a rectangle of five ring
    // points.
    ASSERT_EQ(run("Export FORMAT/geoJSON RESOLUTION/0.000001 /CLOSE_AREA \"NAME/" + (dir / "cut").string() +
                  "\"\nj\n#P 500020 5699990\n#P 500050 5699990\n#P 500050 5700040\n#P 500020 5700040\n\nj\n"),
              0)
        << Output::take();
    std::string info = ogrinfo(dir / "cut.json");
    auto poly = coordinates(info, "POLYGON");
    ASSERT_EQ(poly.size(), 5u) << info;
    double west = 1e9;
    for (auto& p : poly) west = std::min(west, p[0]);
    // 20 m is half the parcel's width, hence half of 0.0005756° east of 9°. An uncut parcel would
    // give 9.0 here.
    EXPECT_NEAR(west, 9.0002878, 2e-6) << "the cut edge at 500020";
}

TEST_F(Export, DxfKeepsWorkFileCoordinates) {
    ASSERT_EQ(exportBox("DXF", "zeichnung", "VER/2000 RESOLUTION/0.001"), 0) << Output::take();
    std::string info = ogrinfo(dir / "zeichnung.dxf");
    // This point is both a parcel corner and the line's start; the next one checked is the line's
    // far end alone.
    EXPECT_NE(info.find("500040 5700030"), std::string::npos) << info;
    EXPECT_NE(info.find("500100 5700060"), std::string::npos) << info;
    EXPECT_NE(info.find("Text (String) = Weg"), std::string::npos) << info;
    // The key 12 is the one makeUtmPlan gives the parcel.
    EXPECT_NE(info.find("Layer (String) = 12"), std::string::npos) << "the object's key names the layer: " << info;
}

TEST_F(Export, ShpThroughTheConverter) {
    fs::create_directory(dir / "shape");
    ASSERT_EQ(run("Export FORMAT/SHP SCALE/500 RESOLUTION/0.001 /CLOSE_AREA \"NAME/" + (dir / "shape" / "export").string() +
                  "\"\nj\n#P 499990 5699990\n#P 500110 5699990\n#P 500110 5700070\n#P 499990 5700070\n\nj\n"),
              0)
        << Output::take();
    // Without this flag the test would pass on an empty folder, as the loop would check nothing.
    bool any = false;
    for (const auto& e : fs::directory_iterator(dir / "shape"))
        if (e.path().extension() == ".shp") {
            any = true;
            std::string info = ogrinfo(e.path());
            EXPECT_EQ(info.find("FAILURE"), std::string::npos) << info;
        }
    EXPECT_TRUE(any) << "a shapefile was written";
}

TEST_F(Export, RefusalsLeaveNoFile) {
    struct Case {
        const char* name;
        std::string script;
        const char* message;
    } cases[] = {
        {"DWG", "Export FORMAT/DWG VER/2000 \"NAME/" + (dir / "a").string() + "\"\nn\n", "DWG kann nicht"},
        {"unknown format", "Export FORMAT/XYZ \"NAME/" + (dir / "a").string() + "\"\nn\n", "unbekannt"},
        {"no name", "Export FORMAT/KML\nn\n", "Kein Dateiname"},
        {"nothing selected", "Export FORMAT/KML \"NAME/" + (dir / "a").string() + "\"\nn\n", "Keine Objekte"},
        {"unknown system",
         "Export FORMAT/KML CRS/EPSG:999999 \"NAME/" + (dir / "a").string() +
             "\"\nj\n#P 499990 5699990\n#P 500110 5699990\n#P 500110 5700070\n\nj\n",
         "Koordinatensystem"},
        {"missing folder",
         "Export FORMAT/geoJSON \"NAME/" + (dir / "nowhere" / "a").string() +
             "\"\nj\n#P 499990 5699990\n#P 500110 5699990\n#P 500110 5700070\n\nj\n",
         "kann nicht geschrieben"},
    };
    for (const Case& c : cases) {
        // Drops earlier output, so that the message found below belongs to this case.
        Output::take();
        EXPECT_EQ(run(c.script), 1) << c.name;
        EXPECT_NE(Output::take().find(c.message), std::string::npos) << c.name;
    }
    // A created "nowhere" folder would fail this too, not only a file.
    EXPECT_TRUE(fs::is_empty(dir)) << "no file is left";
}

TEST_F(Export, SaveAsWritesTheOpenPlanInAnotherFormat) {
    DBsetOpenPlan(ctx, makeUtmPlan(ctx));
    // The name and the folder are answered as input lines here; the SHP call below passes them as
    // the options NAME and DIRECTORY.
    ASSERT_EQ(run("SaveAs FORMAT/geoJSON RESOLUTION/0.000001\nflur\n" + dir.string() + "\n"), 0) << Output::take();
    std::string info = ogrinfo(dir / "flur.json");
    // The parcel, the line and the text: the open plan is saved whole, with nothing selected.
    EXPECT_EQ(count(info, "OGRFeature("), 3) << info;
    EXPECT_EQ(coordinates(info, "POLYGON").size(), 5u) << info;
    ASSERT_EQ(run("SaveAs FORMAT/SHP \"NAME/flur\" \"DIRECTORY/" + dir.string() + "\"\n"), 0) << Output::take();
    // The converter writes one file per kind of geometry.
    std::string shp = ogrinfo(dir / "flur_polygon.shp");
    // The shapefile keeps the plan's UTM metres, unlike the GeoJSON above.
    EXPECT_NE(shp.find("POLYGON ((500000 5700000"), std::string::npos) << shp;
    EXPECT_NE(shp.find("500040 5700030"), std::string::npos) << shp;
    Output::take();
    EXPECT_EQ(run("SaveAs FORMAT/XYZ\nx\n" + dir.string() + "\n"), 1);
    EXPECT_NE(Output::take().find("Kein Konverter"), std::string::npos);
    // Needed for the refusal below, and it leaves no open plan to later tests.
    DBsetOpenPlan(ctx, nullptr);
    EXPECT_EQ(run("SaveAs FORMAT/geoJSON\nx\n" + dir.string() + "\n"), 1) << "no plan is open";
}

// The frame command's save: the plan as a binary metafile that a reader of its own (cgm_read.py, after the
// encoding standard) takes apart into the plan's coordinates and texts.
TEST_F(Export, SaveAsGauszWritesAMetafileInThePlansCoordinates) {
    DBsetOpenPlan(ctx, makeUtmPlan(ctx));
    const std::string save = "SaveAs format/gausz ggtab/Header2Rahgg.tab lintab/Header2RahLin.tab \"versionstring/ 1.2h\" "
                             "\"plart/  \" \"plform/    \" /predrawareas /no_transform\n";
    ASSERT_EQ(run(save + "flur\n" + dir.string() + "\n\n"), 0) << Output::take();
    ASSERT_TRUE(fs::exists(dir / "flur.cgm"));
    // CGM_READER has to be a string literal, as it is joined to its neighbours at compile time.
    std::string read = "/usr/bin/python3 " CGM_READER " '" + (dir / "flur.cgm").string() + "' 2>&1";
    std::string out;
    if (FILE* p = popen(read.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
        // pclose gives 0 only if the reader exited with 0; its error text is in `out`.
        EXPECT_EQ(pclose(p), 0) << out;
    }
    EXPECT_NE(out.find("VDCEXTENT 500000.000 5700000.000 500100.000 5700060.000"), std::string::npos) << out;
    // Only the beginning of the point list is compared, so a repeated closing point may follow.
    EXPECT_NE(out.find("POLYGON 500000.000 5700000.000 500040.000 5700000.000 500040.000 5700030.000 "
                       "500000.000 5700030.000"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("POLYLINE 500040.000 5700030.000 500100.000 5700060.000"), std::string::npos) << out;
    EXPECT_NE(out.find("TEXT 500070.000 5700050.000 'Weg'"), std::string::npos) << out;
    // The areas come before the lines.
    EXPECT_LT(out.find("POLYGON"), out.find("POLYLINE")) << out;
    Output::take();
    // Two folder levels are missing; the check below shows that not even the upper one was
    // created.
    EXPECT_EQ(run(save + "flur\n" + (dir / "fehlt" / "tief").string() + "\n\n"), 1);
    EXPECT_NE(Output::take().find("kann nicht"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "fehlt")) << "nothing is left behind";
    DBsetOpenPlan(ctx, nullptr);
}

TEST_F(Export, SaveWritesTheChangedPlansAndTheWorkFile) {
    EXPECT_EQ(run("Save"), 0) << Output::take();
    EXPECT_EQ(run("Save keinplan"), 1);
    EXPECT_NE(Output::take().find("Kein Plan namens keinplan"), std::string::npos);
    // The caller owns the returned log text and has to release it with Free.
    Free(DBdisplayLogText(ctx, 1));
    EXPECT_EQ(run("WDB /REFRESH"), 0) << "the browser request is logged";
    char* log = DBdisplayLogText(ctx, 1);
    // A std::string must not be built from a null pointer, so a missing log counts as empty and
    // fails the check.
    EXPECT_NE(std::string(log ? log : "").find("WDB /REFRESH"), std::string::npos);
    Free(log);
}
