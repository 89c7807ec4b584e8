// The map road in a session: the demo's shapefiles as two layers of a plan type behind a plan register,
// reloaded for the box of a request and printed, or exported.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include "extdb.h"
#include "image_compare.h"
#include "area_rings.h"
#include "feature_info.h"
#include "getmap.h"
#include "session.h"
#include "sld.h"

using namespace webgate::ogc;
using namespace plans_session;

namespace {

// A shapefile is a group of files sharing one base name, so the whole group is copied: shapes,
// index, attributes, projection and character set. copy_file throws when one is missing, which
// fails the test at the set-up instead of later in a map.
void copyDemo(const std::filesystem::path& to, const char* name) {
    std::filesystem::create_directories(to);
    for (const char* ext : {".shp", ".shx", ".dbf", ".prj", ".cpg"})
        std::filesystem::copy_file(std::string(DEMO_DIR) + "/" + name + ext, to / (std::string(name) + ext),
                                   std::filesystem::copy_options::overwrite_existing);
}

// Width and height from a PNG's header.
std::pair<int, int> pngSize(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    // Unsigned, because be() shifts and joins the bytes: a signed byte above 127 would turn
    // negative and spoil the number. The zeros make a missing or short file fail the signature
    // test below.
    unsigned char h[24] = {};
    in.read(reinterpret_cast<char*>(h), 24);
    if (std::string(reinterpret_cast<char*>(h + 1), 3) != "PNG")
        return {0, 0};
    // A PNG starts with an 8-byte signature, then the length and the name of its header chunk with
    // 4 bytes each, so the width stands at byte 16 and the height at byte 20, highest byte first.
    // The bytes 0, 0, 2, 16 give 2 * 256 + 16 = 528.
    auto be = [&](int o) { return (h[o] << 24) | (h[o + 1] << 16) | (h[o + 2] << 8) | h[o + 3]; };
    return {be(16), be(20)};
}

// Gives each test a plan register with two layers, flur in directory 151 and haeuser in 152, and a
// plan type that lists both. job() then makes a request over the box of the demo data, which a
// test passes to wms_produceMap.
class GetMap : public SessionTest {
  protected:
    void SetUp() override {
        SessionTest::SetUp();
        copyDemo(plans / "151", "flurstuecke");
        copyDemo(plans / "152", "gebaeude");
        // The numbers 151 and 152 tie the parts together: the directories filled above, the layers
        // and plans of the register and the Verzeichnis of the two map layers. Changing one of
        // them means changing it in all of these places.
        ASSERT_EQ(run("Planverwaltung CREATE Register\nPlanverwaltung OPEN Register\n"
                      "Planverwaltung LAYER 151 1000 0.001 151 1 R 0 0 W 0 SHP\n"
                      "Planverwaltung LAYER 152 1000 0.001 152 1 R 0 0 W 0 SHP\n"
                      "Planverwaltung PLAN flurstuecke 477300 5578398 477564 5578628 151\n"
                      "Planverwaltung PLAN gebaeude 477305 5578421 477559 5578467 152\n"
                      "InitializeParameter WMS.SRS VALUE/EPSG::25832\n"
                      "InitializeParameter Auskunft.Planart VALUE/Auskunft.Planarten.Kataster\n"
                      "InitializeParameter Auskunft.Planarten.Kataster.Layerliste VALUE/flur,haeuser\n"
                      "InitializeParameter Auskunft.Planarten.Kataster.Layer.flur.Verzeichnis VALUE/151\n"
                      "InitializeParameter Auskunft.Planarten.Kataster.Layer.flur.Datenformat VALUE/PV\n"
                      "InitializeParameter Auskunft.Planarten.Kataster.Layer.haeuser.Verzeichnis VALUE/152\n"
                      "InitializeParameter Auskunft.Planarten.Kataster.Layer.haeuser.Datenformat VALUE/PV\n"),
                  0)
            << Output::take();
        // Throws away the messages of the set-up, so that a test reading the console sees its own.
        Output::take();
    }
    void TearDown() override {
        // Takes back the two variables that SetUp gave a value, while the session of the base
        // class is still there.
        DBsetVariableText(ctx, "WMS.SRS", "", 8);
        DBsetVariableText(ctx, "Auskunft.Planart", "", 8);
        SessionTest::TearDown();
    }
    MapJob job(const std::string& format, const std::string& layers) {
        MapJob j;
        j.request.format = format;
        j.request.layers = layers;
        j.request.crs = "EPSG:25832";
        // 264 x 228 units on 528 x 456 pixels are two pixels per unit in both directions, so the
        // picture is not distorted.
        j.request.x1 = 477300, j.request.y1 = 5578400, j.request.x2 = 477564, j.request.y2 = 5578628;
        j.request.width = 528;
        j.request.height = 456;
        // Has to come after the box and the width, from which the scale is computed; 0.5 units per
        // pixel give about 1785.7.
        j.scale = wms_standardScale(j.request);
        // Jobs of the same format share this path. A test that wants to keep two pictures must
        // give one of them another output.
        j.output = (plans / ("map." + format)).string();
        return j;
    }
};

} // namespace

TEST_F(GetMap, PrintsTheRequestedLayersOfTheBoxAtTheRequestedSize) {
    MapJob j = job("png", "flur,haeuser");
    std::string file = wms_produceMap(ctx, j);
    // Success is told by the returned path, which for a picture is the path that was asked for.
    ASSERT_EQ(file, j.output);
    std::string console = Output::take();
    EXPECT_EQ(console.find("c_"), std::string::npos) << console;
    EXPECT_EQ(pngSize(file), std::make_pair(528, 456)) << Output::take();
    std::filesystem::copy_file(file, std::string(WMS_OUT_DIR) + "/wms_getmap_demo.png",
                               std::filesystem::copy_options::overwrite_existing);
}

namespace {
std::string slurp(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
} // namespace

TEST_F(GetMap, OnlyTheRequestedLayersAreDrawn) {
    MapJob both = job("png", "flur,haeuser");
    MapJob one = job("png", "flur");
    // Without a name of its own this map would overwrite the first one before the two are
    // compared.
    one.output = (plans / "one.png").string();
    ASSERT_EQ(wms_produceMap(ctx, both), both.output);
    ASSERT_EQ(wms_produceMap(ctx, one), one.output);
    EXPECT_NE(slurp(both.output), slurp(one.output));
    MapJob again = job("png", "flur,haeuser");
    again.output = (plans / "again.png").string();
    ASSERT_EQ(wms_produceMap(ctx, again), again.output);
    EXPECT_EQ(slurp(both.output), slurp(again.output)); // switching back restores the map
}

// A map of the layers the last map drew finds the selection that map's step left and builds none; whatever
// changed it since (another command's selection, a segment made unselectable, other layers) makes the map
// select afresh, so that every map starts from the selection of its own layers.
TEST_F(GetMap, TheSelectionOfTheLastMapIsKeptOnlyWhileNothingChangedIt) {
    // Copies the current selection as a list of object pointers. The saved list ends with a null
    // pointer and may itself be null, which gives an empty result. The list is freed here, the
    // objects in it are not.
    auto selection = [this] {
        std::vector<DBObject*> out;
        DBObject** saved = DBsaveSelection(ctx);
        for (DBObject** o = saved; o && *o; ++o)
            out.push_back(*o);
        Free(saved);
        return out;
    };
    MapJob both = job("png", "flur,haeuser");
    MapJob one = job("png", "flur");
    ASSERT_EQ(wms_produceMap(ctx, both), both.output);
    std::vector<DBObject*> full = selection();
    // An empty selection would make the comparisons below pass without proving anything.
    ASSERT_FALSE(full.empty());
    ASSERT_EQ(wms_produceMap(ctx, both), both.output);
    EXPECT_EQ(selection(), full);
    // The layers are the same as before, so a check of the layer names alone would wrongly keep
    // the now empty selection.
    DBdeselectAll(ctx);
    ASSERT_EQ(wms_produceMap(ctx, both), both.output);
    EXPECT_EQ(selection(), full) << "a selection changed by another command";
    DBObject* first = full.front();
    // Takes a single object out of the selection, a smaller change than the one above: the
    // selection is not empty and the layers have not changed, yet the next map must notice.
    DBselectObjectsByObjectlist(ctx, SEL_NOT, &first, 1);
    ASSERT_EQ(wms_produceMap(ctx, both), both.output);
    EXPECT_EQ(selection(), full) << "one object taken out";
    ASSERT_EQ(wms_produceMap(ctx, one), one.output);
    std::vector<DBObject*> parcels = selection();
    // With flur alone the buildings drop out, so that the next map has to bring them back.
    EXPECT_LT(parcels.size(), full.size());
    ASSERT_EQ(wms_produceMap(ctx, both), both.output);
    EXPECT_EQ(selection(), full) << "back to both layers";
    DBSegment* houses = DBsegmentFromID(ctx, 152);
    ASSERT_NE(houses, nullptr);
    // This changes the segment, not the selection list itself. The next map has to select the
    // buildings again and also make their segment selectable, which the last line of the test
    // checks.
    DBmodifySegmentSelectability(houses, 0);
    ASSERT_EQ(wms_produceMap(ctx, both), both.output);
    EXPECT_EQ(selection(), full) << "a segment made unselectable";
    EXPECT_EQ(DBsegmentIsSelectable(houses), 1);
}

TEST_F(GetMap, ExportsKmlAndZippedShapefiles) {
    MapJob kml = job("kml", "haeuser");
    std::string file = wms_produceMap(ctx, kml);
    ASSERT_EQ(file, (plans / "map.kml").string());
    std::string text = slurp(file);
    EXPECT_NE(text.find("<kml"), std::string::npos) << Output::take();
    EXPECT_NE(text.find("<coordinates>8.68"), std::string::npos) << text.substr(0, 400); // WGS 84: the village lies at 8.68° E
    MapJob shp = job("shp", "haeuser");
    file = wms_produceMap(ctx, shp);
    // The job asked for map.shp, but a shapefile is several files, so the answer is one archive
    // and the returned path differs from the output of the job. A caller has to use the returned
    // path.
    ASSERT_EQ(file, (plans / "map.zip").string());
    // Counts the archive entries ending in export.shp, export.shx and export.dbf, so 3 means that
    // no needed part is missing. The listing needs the 7za program on the machine.
    std::string list = "7za l '" + file + "' | grep -c 'export\\.\\(shp\\|shx\\|dbf\\)$'";
    FILE* p = popen(list.c_str(), "r");
    char buf[16] = "";
    ASSERT_NE(std::fgets(buf, sizeof buf, p), nullptr);
    pclose(p);
    EXPECT_EQ(std::atoi(buf), 3) << Output::take();
}

namespace {
// The "[selected FLSTNR $id]" lines of the site command, sorted.
std::vector<std::pair<std::string, std::string>> selectedLines(const std::string& console) {
    std::vector<std::pair<std::string, std::string>> out;
    // The text after "[selected ", which is 10 characters long, is split at its last blank: "105
    // x7" gives the number 105 and the id x7. Searching from the back keeps a number with a blank
    // in it whole.
    for (std::size_t at = console.find("[selected "); at != std::string::npos; at = console.find("[selected ", at + 1)) {
        std::size_t end = console.find(']', at);
        std::string line = console.substr(at + 10, end - at - 10);
        std::size_t blank = line.rfind(' ');
        out.emplace_back(line.substr(0, blank), line.substr(blank + 1));
    }
    // Sorted, so that the comparisons do not depend on the order in which the objects were
    // visited.
    std::sort(out.begin(), out.end());
    return out;
}
// The layer named here is flur, yet the filter works on both requested layers: the parcel test
// below also finds buildings.
std::string sldWith(const std::string& filter) {
    return "<StyledLayerDescriptor version=\"1.0.0\"><NamedLayer><Name>flur</Name><UserStyle><FeatureTypeStyle>"
           "<Rule><ogc:Filter>" + filter + "</ogc:Filter></Rule></FeatureTypeStyle></UserStyle></NamedLayer>"
           "</StyledLayerDescriptor>";
}
std::string equalTo(const char* name, const char* literal) {
    return std::string("<ogc:PropertyIsEqualTo><ogc:PropertyName>") + name + "</ogc:PropertyName><ogc:Literal>" +
           literal + "</ogc:Literal></ogc:PropertyIsEqualTo>";
}
} // namespace

// While the SLD step prints, the selection holds exactly the objects of the filter, of both layers; the site
// command sees it, and afterwards the selection is all again.
TEST_F(GetMap, AnSldFilterSelectsExactlyItsObjectsForThePrint) {
    // The library brings the site command that prints the "[selected ...]" lines; without it
    // render() would return empty lists.
    ASSERT_EQ(SYSloadLibrary(WMS_SITE_LIB), 0) << Output::take();
    std::filesystem::create_directories(plans / "mtemp");
    setenv("MTEMP", (plans / "mtemp").c_str(), 1);
    // Drawn before the first filter. It serves twice: as the picture without pink and, at the end,
    // as proof that the marking left no trace in the settings.
    MapJob plain = job("png", "flur,haeuser");
    plain.output = (plans / "before.png").string();
    ASSERT_EQ(wms_produceMap(ctx, plain), plain.output);
    auto render = [&](const std::string& sld, const char* name) {
        FilterResult f;
        EXPECT_EQ(wms_readSldFilter(sld, f), 0) << f.error;
        MapJob j = job("png", "flur,haeuser");
        std::string output = (plans / name).string();
        // Drops what was printed so far, so that the lines collected below come from this one
        // rendering.
        Output::take();
        EXPECT_TRUE(wms_renderWithSld(ctx, j.request, output, f.ids, f.properties, f.literals)) << Output::take();
        std::filesystem::copy_file(output, std::string(WMS_OUT_DIR) + "/" + name,
                                   std::filesystem::copy_options::overwrite_existing);
        return selectedLines(Output::take());
    };
    // The ten farmland parcels, and no building (buildings have no use).
    auto farmland = render(sldWith(equalTo("NUTZUNG", "Landwirtschaft")), "wms_sld_farmland.png");
    std::vector<std::string> numbers;
    for (auto& [number, id] : farmland)
        numbers.push_back(number);
    EXPECT_EQ(numbers, (std::vector<std::string>{"141", "142", "143", "144", "145", "146", "147/1", "147/2", "148/1",
                                                 "148/2"}));
    // A parcel number: the parcel and its two buildings.
    auto parcel = render(sldWith(equalTo("FLSTNR", "105")), "wms_sld_parcel.png");
    // Both layers carry the attribute FLSTNR, so one literal finds objects in each. The exact size
    // is asserted first because the next steps read the second element.
    ASSERT_EQ(parcel.size(), 3u);
    for (auto& [number, id] : parcel)
        EXPECT_EQ(number, "105");
    // Object ids: just those two objects, whatever else shares their numbers.
    ASSERT_GE(farmland.size(), 2u);
    // The second id belongs to one of the three objects numbered 105. Getting exactly two objects
    // back shows that an id is not widened to the others with the same number.
    auto byId = render(sldWith("<ogc:GmlObjectId gml:id=\"" + farmland[0].second + "\"/><ogc:GmlObjectId gml:id=\"" +
                               parcel[1].second + "\"/>"),
                       "wms_sld_ids.png");
    std::vector<std::pair<std::string, std::string>> want{farmland[0], parcel[1]};
    // render() returns sorted pairs, so the expected ones are sorted in the same way.
    std::sort(want.begin(), want.end());
    EXPECT_EQ(byId, want);
    // After the step every selectable object is selected again.
    EXPECT_EQ(DBcountSelectedObjects(ctx), 35 + 32);

    // The marked parcel and its buildings are pink, the rest of the map faded; the picture is the kept one.
    using namespace render_test;
    Image marked = readPng((plans / "wms_sld_parcel.png").string());
    Image before = readPng(plain.output);
    ASSERT_EQ(marked.width, 528);
    // A pixel holds red, green and blue from the highest byte down. Pink here means red and blue
    // above 224 and green between 145 and 191: 0xFFB0FF counts, while white fails because its
    // green is 255.
    auto pinkish = [](uint32_t p) { return (p >> 16) > 0xE0 && ((p >> 8) & 0xFF) > 0x90 && ((p >> 8) & 0xFF) < 0xC0 &&
                                           (p & 0xFF) > 0xE0; };
    auto count = [](const Image& img, auto test) {
        return std::count_if(img.rgb.begin(), img.rgb.end(), test);
    };
    EXPECT_GT(count(marked, pinkish), 500);
    // No pink before the marking, so the pink counted above must come from it.
    EXPECT_EQ(count(before, pinkish), 0);
    // Dark means red, green and blue all below 96. The check below wants more than ten times as
    // many such pixels before the marking as after it, which holds when the unmarked objects are
    // drawn pale.
    auto dark = [](uint32_t p) { return (p >> 16) < 0x60 && ((p >> 8) & 0xFF) < 0x60 && (p & 0xFF) < 0x60; };
    EXPECT_GT(count(before, dark), 10 * count(marked, dark)) << "the objects that are not marked are not faded";
    const std::filesystem::path reference = std::string(WMS_TEST_DIR) + "/reference/wms_sld_parcel.png";
    // With this variable set the new picture becomes the reference, and the comparison below then
    // passes by itself. Set it for an intended change of the drawing and look at the picture
    // before keeping it.
    if (std::getenv("TERVALO_UPDATE_REFERENCE"))
        std::filesystem::copy_file(plans / "wms_sld_parcel.png", reference, std::filesystem::copy_options::overwrite_existing);
    double d = differingShare(marked, readPng(reference.string()), 40);
    // One percent of 528 x 456 pixels is about 2400, room for small differences in drawing but not
    // for a missing object.
    EXPECT_LT(d, 0.01) << "the marked map differs from the kept one in " << d * 100 << " % of the pixels";
    // The settings came back: the next map is the one from before the marking.
    MapJob after = job("png", "flur,haeuser");
    after.output = (plans / "after.png").string();
    ASSERT_EQ(wms_produceMap(ctx, after), after.output);
    EXPECT_EQ(slurp(after.output), slurp(plain.output));
}

namespace {
WmsRequest featureInfo(const char* layers, const char* format) {
    WmsRequest r;
    r.kind = WmsRequestKind::GetFeatureInfo;
    r.queryLayers = layers;
    r.infoFormat = format;
    // The box measures 264 x 228 units on as many pixels, so one pixel is one unit. The click at
    // (21, 208) lies at x = 477300 + 21.5 = 477321.5 and y = 5578628 - 208.5 = 5578419.5.
    r.x1 = 477300, r.y1 = 5578400, r.x2 = 477564, r.y2 = 5578628;
    r.width = 264, r.height = 228, r.i = 21, r.j = 208;
    r.featureCount = 3;
    return r;
}
} // namespace

TEST_F(GetMap, FeatureInfoAsJsonAndTextComesFromTheDescriptionsTheServiceLends) {
    FeatureInfoHooks hooks;
    std::vector<DBObject*> described;
    // Stands in for the describing service: it notes the object and returns its running number, so
    // that the body shows how many objects were described and in which order. Here format 2 asks
    // for JSON, other values for text.
    hooks.describe = [&](DBObject* o, int format) {
        described.push_back(o);
        return format == 2 ? "{\"n\":" + std::to_string(described.size()) + "}" : "Objekt\n\r";
    };
    // The click lies inside one parcel: that parcel alone, not the neighbours whose boundaries are within
    // the pixel range.
    FeatureInfoAnswer json = wms_getFeatureInfo(ctx, featureInfo("flur", "application/json"), {}, hooks);
    EXPECT_EQ(json.media, "application/json; charset=utf-8");
    // Up to three objects were allowed by the request, but just one is described. The JSON pieces
    // are put into the Object list as they come from the hook.
    EXPECT_EQ(json.body, "{\"Object\":[{\"n\":1}]}") << json.body;
    ASSERT_EQ(described.size(), 1u);
    double px, py;
    wms_clickedPoint(featureInfo("flur", ""), px, py);
    // Checks the object itself and not just the count: the clicked point must lie within its area.
    EXPECT_TRUE(ogc_areaContains(ogc_areaPolygons(ogc_areaRings(described[0])), px, py));
    FeatureInfoAnswer text = wms_getFeatureInfo(ctx, featureInfo("flur", "TEXT/PLAIN"), {}, hooks);
    // The format was sent in capitals and comes back in small letters, so it is compared without
    // regard to case. The text of the hook is passed on unchanged.
    EXPECT_EQ(text.media, "text/plain; charset=utf-8");
    EXPECT_EQ(text.body, "Objekt\n\r");
    // Without the description the formats are refused, not answered empty.
    EXPECT_EQ(wms_getFeatureInfo(ctx, featureInfo("flur", "application/json"), {}).status, 501);
    // Nothing under the point: an empty answer in the form asked for, not the HTML page.
    for (const char* format : {"application/json", "text/plain"}) {
        WmsRequest away = featureInfo("flur", format);
        // Both edges move by the same amount, so width and scale stay as they were and just the
        // place is empty.
        away.x1 += 5000, away.x2 += 5000;
        FeatureInfoAnswer none = wms_getFeatureInfo(ctx, away, {}, hooks);
        EXPECT_EQ(none.media, std::string(format) + "; charset=utf-8");
        EXPECT_EQ(none.body, std::string(format) == "text/plain" ? "" : "{\"Object\":[]}") << none.body;
    }
}

TEST_F(GetMap, AClickLayerHandsThePointToTheWaitingCommand) {
    FeatureInfoHooks hooks;
    std::vector<std::string> handed;
    bool waiting = true;
    // The return value says whether a command was waiting for the click; the test switches it
    // through the variable.
    hooks.click = [&](const std::string& text) {
        handed.push_back(text);
        return waiting;
    };
    // The click layer is recognised as one item of the list, beside an ordinary layer.
    FeatureInfoAnswer ok = wms_getFeatureInfo(ctx, featureInfo("flur,M_CLICK_P", "text/html"), {}, hooks);
    EXPECT_EQ(ok.status, 200);
    EXPECT_NE(ok.body.find("<body>Ok</body>"), std::string::npos);
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0], "#P 477321.500000 5578419.500000\n"); // the centre of the clicked pixel
    wms_getFeatureInfo(ctx, featureInfo("M_CLICK_L", "text/html"), {}, hooks);
    EXPECT_EQ(handed.back(), ""); // a click without a point
    waiting = false;
    // Two different refusals: 404 when the hook finds no command waiting, 501 when there is no
    // hook to ask.
    EXPECT_EQ(wms_getFeatureInfo(ctx, featureInfo("M_CLICK_P", "text/html"), {}, hooks).status, 404);
    EXPECT_EQ(wms_getFeatureInfo(ctx, featureInfo("M_CLICK_P", "text/html"), {}).status, 501);
}

namespace {
void info(DBObject* o, const char* name, const char* value) {
    // The length counts the closing zero of the text, hence the 1 added to strlen.
    DBaddInfo(o, name, value, static_cast<int>(std::strlen(value) + 1), 1);
}
} // namespace

// A class of the parcels (key 7) names one of their attributes in its own words and may describe an object
// itself (method 18).
TEST_F(GetMap, FeatureInfoShowsClassAttributesAndTheClassMethodsPage) {
    DBSegment* seg = DBaddSegment(ctx, 65100);
    DBPlan* plan = DBaddPlan(seg, "Klassen", 1, 0.0, 0.0, 1000.0, 1000.0, 1000.0, "SYSTEM\\", 0, 0, 0, 3, "", 0.01);
    // The key is the link between class and object: a parcel belongs to this class once it carries
    // the same key 7, which DBaddObjectKeys gives it further down.
    int16_t key = 7;
    DBObject* cls = DBaddObject(plan, &key, 1);
    info(cls, "NAM", "Flurstueck");
    // The literal is split after \xbc because the following c is a hexadecimal digit and would be
    // read as part of the escape.
    info(cls, "ELN.AFLSTNR", "Flurst\xc3\xbc" "cksnummer");
    WmsRequest r = featureInfo("flur", "text/html");
    r.featureCount = 1;
    // Asked before the parcel joins the class, as the counterpart to the later answer: the heading
    // is Unbekannt and the attribute shows its raw name.
    FeatureInfoAnswer plain = wms_getFeatureInfo(ctx, r, {});
    // The nearest parcel, the one the answer shows, joins the class.
    std::vector<DBObject*> hit = wms_objectsAt(ctx, 477321, 5578420, 20 * 264.0 / 264, 1);
    ASSERT_EQ(hit.size(), 1u);
    char* number = DBreturnAttributeValue(reinterpret_cast<DBItem*>(hit[0]), "FLSTNR");
    ASSERT_NE(number, nullptr);
    std::string flstnr = number;
    Free(number);
    EXPECT_NE(plain.body.find("<th>FLSTNR</th><td>" + flstnr + "</td>"), std::string::npos) << plain.body;
    EXPECT_NE(plain.body.find("<h3>Unbekannt</h3>"), std::string::npos) << plain.body;
    DBaddObjectKeys(hit[0], key);
    FeatureInfoAnswer classed = wms_getFeatureInfo(ctx, r, {});
    EXPECT_NE(classed.body.find("<th>Flurst\xc3\xbc" "cksnummer</th><td>" + flstnr + "</td>"), std::string::npos)
        << classed.body;
    EXPECT_NE(classed.body.find("<h3>Flurstueck</h3>"), std::string::npos) << classed.body;
    // Its documents: a table of the connection "Dokumente" keyed by the parcel number.
    std::string db = (plans / "docs.sqlite").string();
    ExtdbConnection* docs =
        EXTDBexternDbConnect(nullptr, "ODBC", ("DRIVER=SQLite3;Database=" + db).c_str(), nullptr, nullptr, 0);
    ASSERT_NE(docs, nullptr) << Output::take();
    // The name under which the connection is registered is the one the class gives as
    // USR_DOC_DATABASE below.
    ASSERT_EQ(EXTDBsetConnection("Dokumente", docs), 0);
    EXTDBexternDbExec(nullptr, docs, "CREATE TABLE Akten (Nr VARCHAR(12), Titel VARCHAR(40), Datei VARCHAR(80))");
    // The second row carries the parcel number with an x in front. It must not appear in the
    // answer, which shows that the number is matched as a whole.
    const std::string insert = "INSERT INTO Akten VALUES ('" + flstnr + "', 'Kaufvertrag', 'kauf.pdf'), ('x" + flstnr +
                               "', 'Fremd', 'fremd.pdf')";
    ASSERT_EQ(EXTDBexternDbExec(nullptr, docs, insert.c_str()), 0) << Output::take();
    // These entries tell the class where its documents are: connection, table, the columns for
    // key, title and file, and in USR_DOC_ISA the attribute of the object whose value is looked up
    // in the key column.
    for (auto [name, value] : {std::pair{"USR_DOC_DATABASE", "Dokumente"}, {"USR_DOC_TABLE", "Akten"},
                               {"USR_DOC_INDEX", "Nr"}, {"USR_DOC_NAME", "Titel"}, {"USR_DOC_FILE", "Datei"},
                               {"USR_DOC_ISA", "FLSTNR"}})
        info(cls, name, value);
    FeatureInfoAnswer withDocs = wms_getFeatureInfo(ctx, r, {});
    EXPECT_NE(withDocs.body.find("<th>Kaufvertrag</th><td><a href=\"../documents/kauf.pdf\"  target=\"_blank\">"
                                 "../documents/kauf.pdf</a></td>"),
              std::string::npos)
        << withDocs.body;
    EXPECT_EQ(withDocs.body.find("Fremd"), std::string::npos) << withDocs.body;
    // The name is taken back before the connection is closed, so that it does not lead to a closed
    // one.
    EXTDBsetConnection("Dokumente", nullptr);
    EXTDBexternDbDisconnect(nullptr, docs);
    info(cls, "F18", "Beschreibung");
    info(cls, "B18", "Declare ReturnValue\nValue ReturnValue VALUE/<head>Flurstueck</head>");
    FeatureInfoAnswer page = wms_getFeatureInfo(ctx, r, {{"LAYERS", "flur"}});
    EXPECT_EQ(page.body, "<head>Flurstueck</head>") << page.body; // a whole page of its own
    DBdeleteSegment(seg);
}

// The service on loopback, asked by OWSLib and GDAL; the tile cache answers while the core lock is held.
class WmsServer : public GetMap {
  protected:
    // Shared by the tests of the process: the service is started by the first of them and goes on
    // running, and zero means that it has not been started yet.
    static inline int port = 0;
    void SetUp() override {
        GetMap::SetUp();
        std::filesystem::create_directories(plans / "mtemp");
        setenv("MTEMP", (plans / "mtemp").c_str(), 1);
        // One line per coordinate system with its EPSG code and axis order: xy puts east first, yx
        // north first, as WMS 1.3.0 has it for EPSG:4326.
        std::ofstream(plans / "epsg.log") << "UTM-32:D0 EPSG:25832 xy\nGEO:D0 EPSG:4326 yx\n";
        ASSERT_EQ(run("InitializeParameter PLM$PARAMETER " + plans.string() + "\n"
                      "InitializeParameter WMS.xLow VALUE/477300\nInitializeParameter WMS.yLow VALUE/5578398\n"
                      "InitializeParameter WMS.xHigh VALUE/477564\nInitializeParameter WMS.yHigh VALUE/5578628\n"),
                  0);
        if (!port) {
            ASSERT_EQ(run("io_startService http 127.0.0.1:0\n"), 0);
            std::string out = Output::take();
            std::size_t at = out.find("http://127.0.0.1:");
            ASSERT_NE(at, std::string::npos) << out;
            port = std::atoi(out.c_str() + at + 17);
            ASSERT_EQ(run("io_registerHttpService OGC_SERVICE\nio_registerHttpService OGC_WMS_SERVICE\n"), 0);
        }
        // Outside the block above because the session is set up anew for each test, while the
        // service and its port stay.
        ASSERT_EQ(run("InitializeParameter WMS.Adress VALUE/http://127.0.0.1:" + std::to_string(port) + "/ogc_wms?\n"), 0);
        Output::take();
    }
    // The output of a client script on the server's port.
    static std::string script(const std::string& name, const std::string& arguments) {
        // Error output is joined to the normal output, so that the message of a failing script
        // shows up in the comparison with "OK".
        std::string cmd = "/usr/bin/python3 " WMS_TEST_DIR "/" + name + " " + std::to_string(port) + " " WMS_OUT_DIR " " +
                          arguments + " 2>&1";
        std::string out;
        FILE* p = popen(cmd.c_str(), "r");
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
            out.append(buf, n);
        pclose(p);
        return out;
    }
    std::string client(const char* mode) { return script("wms_clients.py", std::string(mode) + " " WMS_SCHEMA_DIR); }
};

TEST_F(WmsServer, ABlockOfTilesIsPrintedOnceAndTheNeighboursComeFromTheCache) {
    // Sets the number of tiles for this test and puts it back to 1 in the destructor, so that a
    // failed assertion cannot carry the setting into a later test.
    struct Tiles {
        WorkFile* ctx;
        explicit Tiles(WorkFile* c) : ctx(c) { DBsetVariableLong(ctx, "WMS.NUMTILES", 3, 8); }
        ~Tiles() { DBsetVariableLong(ctx, "WMS.NUMTILES", 1, 8); }
    } tiles(ctx);
    EXPECT_EQ(client("metatile"), "OK\n");
    {
        // With the lock held by this thread a new map could not be drawn, so an answer here must
        // come from the tiles the first call left in the cache. The lock ends with this block,
        // before the last script runs.
        CoreLock held;
        EXPECT_EQ(script("wms_clients.py", "metatile_cached " + plans.string()), "OK\n");
    }
    EXPECT_EQ(script("wms_clients.py", "metatile_mosaic " + plans.string()), "OK\n");
}

TEST_F(WmsServer, QgisLoadsTheLayersAndDrawsWhatOurGetMapDraws) {
    std::string out = script("qgis_client.py", "");
    // Looks for an OK line anywhere in the output, so other lines printed by the client do no
    // harm.
    EXPECT_NE(out.find("OK\n"), std::string::npos) << out;
}

TEST_F(WmsServer, TheOldRoadDrawsInOneSequenceAndThe111CapabilitiesValidate) {
    EXPECT_EQ(client("old"), "OK\n");
}

TEST_F(WmsServer, OwsLibAndGdalFetchMapsAndTheCacheAnswersWithoutTheCoreLock) {
    EXPECT_EQ(client("clients"), "OK\n");
    EXPECT_EQ(client("cached"), "OK\n"); // renders and keeps the tile
    // Taken after the call above has stored the tile and held to the end of the test: the same
    // request must now be answered from the cache.
    CoreLock held;
    EXPECT_EQ(client("cached"), "OK\n");
}

// The kept capabilities stay valid over map and feature-info traffic (the plans those load for their box and
// the layers they switch are no change of the work file) and go stale when the data changes. What tells a
// kept document from a new one: a layer group added to the external table, which the change generation
// cannot see.
TEST_F(WmsServer, MapsAndFeatureInfoLeaveTheKeptCapabilitiesValid) {
    // curl adds a line break and the HTTP status behind the body. status() cuts at the last line
    // break, since the body may contain others.
    auto fetch = [](const std::string& query) {
        std::string out;
        FILE* p = popen(("curl -s -w '\\n%{http_code}' 'http://127.0.0.1:" + std::to_string(port) +
                         "/ogc_wms?SERVICE=WMS&VERSION=1.3.0&" + query + "'")
                            .c_str(),
                        "r");
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
            out.append(buf, n);
        pclose(p);
        return out;
    };
    auto status = [](const std::string& answer) { return answer.substr(answer.rfind('\n') + 1); };
    std::string db = (plans / "gruppen.db").string();
    ExtdbConnection* groups =
        EXTDBexternDbConnect(nullptr, "ODBC", ("DRIVER=SQLite3;Database=" + db).c_str(), nullptr, nullptr, 0);
    ASSERT_NE(groups, nullptr);
    ASSERT_EQ(EXTDBsetConnection("Workfile", groups), 0);
    ASSERT_EQ(EXTDBexternDbExec(nullptr, groups, "CREATE TABLE LayerGruppe (Gruppenname CHAR(50), Titel CHAR(50), "
                                                 "Layer CHAR(500), Styles CHAR(500))"),
              0);
    auto changeData = [&](int segment) {
        // The service reads the same work file from its own threads, so the change is made under
        // the lock.
        CoreLock lock;
        DBPlan* plan = DBaddPlan(DBaddSegment(ctx, segment), "neu", 1, 0.0, 0.0, 1000.0, 1000.0, 1000.0, "", 0, 0, 0,
                                 3, "", 0.01);
        int16_t key = 5;
        ASSERT_NE(DBaddObject(plan, &key, 1), nullptr);
    };
    const std::string caps = "REQUEST=GetCapabilities";
    changeData(153); // a document built now
    ASSERT_EQ(status(fetch(caps)), "200");
    // The row is added after the document was built and does not count as a change of the work
    // file. From here on Gruppe7 in an answer means a newly built document, its absence a kept
    // one.
    ASSERT_EQ(EXTDBexternDbExec(nullptr, groups, "INSERT INTO LayerGruppe VALUES ('Gruppe7', 'Sieben', 'flur', '')"),
              0);
    for (int k = 0; k < 3; ++k) {
        // The box changes with k, for k = 2 from 477314 to 477468, so that the requests do not
        // repeat one already answered.
        std::string box = "&BBOX=" + std::to_string(477300 + 7 * k) + ",5578398," + std::to_string(477450 + 9 * k) +
                          ",5578600&WIDTH=150&HEIGHT=202&CRS=EPSG:25832&STYLES=";
        EXPECT_EQ(status(fetch("REQUEST=GetMap&LAYERS=flur,haeuser&FORMAT=image/png" + box)), "200");
        EXPECT_EQ(status(fetch("REQUEST=GetFeatureInfo&LAYERS=flur&QUERY_LAYERS=flur&I=20&J=30&INFO_FORMAT=text/html" +
                               box)),
                  "200");
    }
    std::string kept = fetch(caps);
    EXPECT_EQ(kept.find("Gruppe7"), std::string::npos) << "maps and feature info made the kept document stale";
    // A real change of the work file must make the document stale, and the rebuilt one then
    // contains the group.
    changeData(154);
    EXPECT_NE(fetch(caps).find("<Name>Gruppe7</Name>"), std::string::npos) << "the data changed";
    EXTDBsetConnection("Workfile", nullptr);
    EXTDBexternDbDisconnect(nullptr, groups);
    // Removes the two segments that changeData() added, so the work file is left without them.
    for (int segment : {153, 154})
        DBdeleteSegment(DBsegmentFromID(ctx, segment));
}

// Maps drawn side by side are the maps drawn one after another: eight clients at once ask for boxes of their
// own (none kept in the tile cache yet) of alternating layers, and each picture is compared byte for byte
// with the same request asked alone, the cache emptied between.
TEST_F(WmsServer, MapsDrawnSideBySideAreTheMapsDrawnAlone) {
    auto get = [](const std::string& query) {
        std::string out;
        FILE* p = popen(("curl -s 'http://127.0.0.1:" + std::to_string(port) +
                         "/ogc_wms?SERVICE=WMS&VERSION=1.3.0&" + query + "'")
                            .c_str(),
                        "r");
        char buf[65536];
        for (std::size_t n; p && (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
            out.append(buf, n);
        if (p) pclose(p);
        return out;
    };
    std::vector<std::string> queries;
    for (int k = 0; k < 24; ++k) {
        // The start moves with k, so no two boxes are equal. For k = 7 it is 477335, 5578421 with
        // a width of 60 + 4 * 2 = 68 and a height of 51; the factor 0.75 fits the 400 x 300
        // pixels.
        double x = 477300 + 5 * k, y = 5578400 + 3 * k, w = 60 + 4 * (k % 5);
        char box[160];
        std::snprintf(box, sizeof box, "&BBOX=%.1f,%.1f,%.1f,%.1f&WIDTH=400&HEIGHT=300", x, y, x + w,
                      y + w * 0.75);
        // Every third request draws flur alone, so that maps running at the same time need
        // different selections and a mix-up would show in the picture.
        queries.push_back(std::string("REQUEST=GetMap&CRS=EPSG:25832&STYLES=&FORMAT=image/png&LAYERS=") +
                          (k % 3 == 0 ? "flur" : "flur,haeuser") + box);
    }
    // Removes what is in the cache directory but keeps the directory. The error code makes a
    // missing or vanished entry no failure.
    auto emptyCache = [this] {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(plans / "mtemp", ec))
            std::filesystem::remove_all(entry.path(), ec);
    };
    emptyCache();
    // Given its full size beforehand: each thread writes to its own elements and the vector does
    // not move, so no lock is needed.
    std::vector<std::string> together(queries.size());
    {
        std::vector<std::thread> clients;
        for (int c = 0; c < 8; ++c)
            clients.emplace_back([&, c] {
                // Client c takes the queries c, c + 8 and c + 16, three each, so the 24 queries
                // are shared out without overlap.
                for (std::size_t k = static_cast<std::size_t>(c); k < queries.size(); k += 8)
                    together[k] = get(queries[k]);
            });
        for (std::thread& t : clients)
            t.join();
    }
    for (std::size_t k = 0; k < queries.size(); ++k) {
        // Otherwise the single request would be answered with the picture kept from the parallel
        // run, and the comparison would prove nothing.
        emptyCache();
        std::string alone = get(queries[k]);
        // The first 8 bytes are the PNG signature. Without this check two equal error pages would
        // count as equal maps.
        ASSERT_EQ(alone.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0) << queries[k] << "\n" << alone.substr(0, 300);
        // Compared as a plain truth value, because EXPECT_EQ would print both pictures byte by
        // byte on failure; the message gives the sizes instead.
        EXPECT_TRUE(together[k] == alone) << queries[k] << ": " << together[k].size()
                                          << " bytes side by side, " << alone.size() << " alone";
    }
    std::set<std::string> distinct(together.begin(), together.end());
    // Guards against a service that sends the same picture for every box: more than 12 of the 24
    // must differ.
    EXPECT_GT(distinct.size(), queries.size() / 2) << "the boxes drew different maps";
    // A writer still keeps the maps out: a map asked while the core lock is held exclusively is drawn only
    // after it is released.
    std::atomic<bool> answered{false};
    std::string late;
    SYSsync(1);
    std::thread client([&] {
        // At 80 units this box is wider than those above, which reach 76 at most, so it cannot be
        // answered from the cache.
        late = get("REQUEST=GetMap&CRS=EPSG:25832&STYLES=&FORMAT=image/png&LAYERS=flur,haeuser"
                   "&BBOX=477310,5578410,477390,5578470&WIDTH=400&HEIGHT=300");
        answered = true;
    });
    // Gives the client time to get an answer if nothing held it back. The flag is read before the
    // lock is released, because afterwards the answer may arrive at any moment.
    SYSsleep(500);
    bool early = answered;
    SYSsync(0);
    client.join();
    // Checked after the release and the join, so that a failure leaves neither the lock held nor a
    // thread running.
    EXPECT_FALSE(early) << "a map was drawn beside a writer";
    EXPECT_EQ(late.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0) << late.substr(0, 300);
}
