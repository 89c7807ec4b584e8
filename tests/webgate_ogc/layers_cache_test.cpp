// Layer switches, cache times, pseudo layers, the tile cache's key and files, and the EPSG lookups, on the
// variables of a real session.
#include <sys/stat.h>
#include <utime.h>

#include <fstream>
#include <thread>

#include "epsg.h"
#include "layers.h"
#include "session.h"
#include "tile_cache.h"

using namespace webgate::ogc;
using namespace plans_session;

namespace {

// Passes -99 as the default, so a switch that was never written cannot be taken for 0 or 1.
long var(const std::string& name) { return DBgetVariableLong(session(), name.c_str(), -99, 8); }
void set(const std::string& name, const std::string& value) { DBsetVariableText(session(), name.c_str(), value.c_str(), 8); }

// The plan type has three layers that differ in kind: a is plain, b has the selections s1 and s2,
// and c only refers to another layer's entry, so switching c has to act on "Layer.andere".
class WmsSession : public SessionTest {
  protected:
    std::filesystem::path cache;
    void SetUp() override {
        SessionTest::SetUp();
        cache = plans / "mtemp";
        std::filesystem::create_directories(cache);
        // The tile cache takes its root from MTEMP, so this has to be set before a test asks for a
        // tile path.
        setenv("MTEMP", cache.c_str(), 1);
        set("Auskunft.Planart", "Auskunft.Planarten.Kataster");
        set("Auskunft.Planart->Layerliste", "a,b,c");
        set("Auskunft.Planart->Layer.b.Selektionen", "s1,s2");
        set("Auskunft.Planart->Layer.c.reference", "Auskunft.Planart->Layer.andere");
    }
    // Blanks what SetUp and the tests wrote to the session's variables. A leftover cachetime or
    // DisplayScale would change the results of other tests on the same session. It runs before the
    // base class's TearDown because it still needs the session.
    void TearDown() override {
        for (const char* v : {"Auskunft.Planart", "Auskunft.Planart->Layerliste", "Auskunft.Planart->Layer.b.Selektionen",
                              "Auskunft.Planart->Layer.c.reference", "Auskunft.Planart->Layer.a.cachetime",
                              "Auskunft.Planart->Layer.b.cachetime", "Auskunft.Planart->Layer.b.Selektion.s1.Cachetime",
                              "Auskunft.Planart->Layer.a.DisplayScale", "Auskunft.Planart->Layer.b.DisplayScale"})
            DBsetVariableText(session(), v, "", 8);
        unsetenv("MTEMP");
        SessionTest::TearDown();
    }
    // The box is 200 by 200 units on 256 by 256 pixels. The scale of 1000 is what the layers'
    // DisplayScale ranges are compared with.
    TileRequest tile() {
        TileRequest r;
        r.format = "png";
        r.layers = "a,b";
        r.crs = "EPSG:25832";
        r.x1 = 100, r.y1 = 200, r.x2 = 300, r.y2 = 400;
        r.width = r.height = 256;
        r.scale = 1000;
        return r;
    }
};

} // namespace

TEST_F(WmsSession, SwitchLayersTurnsOnExactlyTheRequestedLayersAndSelections) {
    // Both switches start at 1, so the zeros expected below prove that the call turned them off
    // and not merely that nobody had turned them on.
    DBsetVariableLong(session(), "Auskunft.Planart->Layer.andere.Ein", 1, 8);
    DBsetVariableLong(session(), "Auskunft.Planart->Layer.b.Selektion.s2.Ein", 1, 8);
    // The bar ties selection s1 to layer b alone; a stands without one.
    wms_switchLayers(session(), "a,b|s1");
    EXPECT_EQ(var("Auskunft.Planart->Layer.a.Ein"), 1);
    EXPECT_EQ(var("Auskunft.Planart->Layer.b.Ein"), 1);
    EXPECT_EQ(var("Auskunft.Planart->Layer.b.Selektion.s1.Ein"), 1);
    EXPECT_EQ(var("Auskunft.Planart->Layer.b.Selektion.s2.Ein"), 0);
    EXPECT_EQ(var("Auskunft.Planart->Layer.andere.Ein"), 0); // c through its reference
    // Named without a bar, b gets its selections back: s2 goes from 0 to 1, while a goes off
    // because the new list lacks it.
    wms_switchLayers(session(), "b");
    EXPECT_EQ(var("Auskunft.Planart->Layer.a.Ein"), 0);
    EXPECT_EQ(var("Auskunft.Planart->Layer.b.Selektion.s2.Ein"), 1);
}

// The shared segment 150, which the enquiry's reselection leaves as it is: a layer of it is drawn with its
// own plans only, the plan of a served feature type with that type's layer, the others with the layer of the
// plan type's own.
TEST_F(WmsSession, TheSharedSegmentDrawsTheSwitchedLayersOwnPlansOnly) {
    DBSegment* shared = DBaddSegment(session(), 150);
    ASSERT_NE(shared, nullptr);
    DBPlan* village = DBaddPlan(shared, "dorf.shp", 0, 0, 0, 1000, 100, 100, "", 1, 0, 0, 0, "", 0.001);
    DBPlan* own = DBaddPlan(shared, "wiesen.shp", 0, 0, 0, 1000, 100, 100, "", 1, 0, 0, 0, "", 0.001);
    ASSERT_TRUE(village && own);
    // This record ties the plan to the layer whose Objektart is "Wiesen". The village plan has no
    // such record and therefore falls to dorf, the layer of the segment without an Objektart.
    DBaddInformationRecord(own, "WFS.CLASS", "Wiesen", 7);
    set("Auskunft.Planart->Layerliste", "dorf,wiesen,fern");
    set("Auskunft.Planart->Layer.dorf.Verzeichnis", "150");
    set("Auskunft.Planart->Layer.wiesen.Verzeichnis", "150");
    set("Auskunft.Planart->Layer.wiesen.Objektart", "Wiesen");
    set("Auskunft.Planart->Layer.fern.Verzeichnis", "151");
    // The cases run one after the other on the same segment, so each call also has to undo the one
    // before: after "wiesen", the call for "dorf" must turn the village plan on and the meadow
    // plan off again.
    struct Case {
        const char* layers;
        bool segment, village, own;
    } cases[] = {{"wiesen", true, false, true},
                 {"dorf", true, true, false},
                 {"fern", false, false, false},
                 {"dorf,wiesen", true, true, true}};
    for (const Case& c : cases) {
        wms_switchLayers(session(), c.layers);
        EXPECT_EQ(DBsegmentIsSelectable(shared) != 0, c.segment) << c.layers;
        // With the segment itself off, the state of its plans is left open; the two false values
        // of "fern" are not compared.
        if (!c.segment) continue;
        EXPECT_EQ(DBplanIsSelectable(village) != 0, c.village) << c.layers;
        EXPECT_EQ(DBplanIsSelectable(own) != 0, c.own) << c.layers;
    }
    // Without a layer of a served type the segment's plans are all the plan type's layer's.
    set("Auskunft.Planart->Layer.wiesen.Objektart", "");
    // The meadow plan still carries its class record, but no layer claims that class now, so dorf
    // alone must keep the segment selectable.
    wms_switchLayers(session(), "dorf");
    EXPECT_TRUE(DBsegmentIsSelectable(shared));
    for (const char* v :
         {"Auskunft.Planart->Layer.dorf.Verzeichnis", "Auskunft.Planart->Layer.wiesen.Verzeichnis",
          "Auskunft.Planart->Layer.fern.Verzeichnis"})
        set(v, "");
}

TEST_F(WmsSession, CacheTimeIsTheSmallestOfTheItems) {
    // No item gives the largest signed 32-bit value, the neutral start for a minimum: whatever
    // time comes next is smaller or equal.
    EXPECT_EQ(wms_layerCacheTime(session(), ""), 2147483647);
    // A layer without a cachetime of its own counts as 100000.
    EXPECT_EQ(wms_layerCacheTime(session(), "a"), 100000);
    set("Auskunft.Planart->Layer.a.cachetime", "3600");
    set("Auskunft.Planart->Layer.b.cachetime", "600");
    EXPECT_EQ(wms_layerCacheTime(session(), "a,b"), 600);
    set("Auskunft.Planart->Layer.b.Selektion.s1.Cachetime", "60");
    // A selection's time joins the minimum once the selection is requested: 3600 for a, 600 for b
    // and 60 for s1 give 60.
    EXPECT_EQ(wms_layerCacheTime(session(), "a,b|s1"), 60);
}

TEST(PseudoLayers, LegendTakesItsStyleItemAsSheetFrame) {
    std::string list = "a,b,M_Legend,c";
    int legend = 0;
    std::string frame;
    // Styles belong to layers by position. M_Legend is the third layer, so the third style,
    // SheetA, becomes the frame, and the legend's name leaves the list.
    wms_extractPseudoLayers(list, "x,y,SheetA,z", legend, frame);
    EXPECT_EQ(list, "a,b,c");
    EXPECT_EQ(legend, 1);
    EXPECT_EQ(frame, "SheetA");
    list = "M_legend";
    // The name is matched here with a small l as well, and a legend without a style item gets the
    // frame A4. The list may end up empty.
    wms_extractPseudoLayers(list, "", legend, frame);
    EXPECT_EQ(list, "");
    EXPECT_EQ(frame, "A4");
    list = "a,M_CLICK_CLS";
    legend = 0;
    // Unlike the legend, this pseudo layer stays in the list and hands its own name over as the
    // frame.
    wms_extractPseudoLayers(list, "", legend, frame);
    EXPECT_EQ(list, "a,M_CLICK_CLS");
    EXPECT_EQ(frame, "M_CLICK_CLS");
}

TEST_F(WmsSession, LayersWithoutRightsConnectionAreOpen) {
    std::string list = "a,b|s1";
    // The 0 stands for no rights connection; the list then comes back unchanged, selection
    // included, whatever the user's name.
    wms_filterLayersByRights(session(), list, 0, "otto");
    EXPECT_EQ(list, "a,b|s1");
}

TEST(TileKey, NamesCannotLeaveTheirFolder) {
    // Each dot and slash of "../../" turns into one underscore, which makes six before "etc".
    EXPECT_EQ(wms_cacheName("../../etc/passwd"), "______etc_passwd");
    // The control character \x01 is replaced like the punctuation, one underscore for each
    // character.
    EXPECT_EQ(wms_cacheName("a:b*c?d\"e<f>g|h\\i\x01j"), "a_b_c_d_e_f_g_h_i_j");
    TileRequest r;
    r.layers = "roads|main,..";
    r.styles = "../x";
    r.crs = "EPSG:25832";
    r.format = "png";
    std::string key = wms_tileKey(r, "Kataster", "", false);
    EXPECT_EQ(key.find(".."), std::string::npos) << key;
    // Layers and selections are split at the bar into separate folders, ".." becomes "__", and the
    // "EPSG:" prefix is dropped. The comma between layers survives.
    EXPECT_NE(key.find("LAYERS(roads,__)/SELECTION(main)/STYLES(___x)/EPSG(25832)"), std::string::npos) << key;
}

TEST_F(WmsSession, TilePathPiecesAndEmptyTilesOutOfScale) {
    std::string path;
    ASSERT_EQ(wms_tileCachePath(session(), tile(), path), 1);
    // The root is resolved first because the returned path is compared as text, and a link in the
    // temporary folder's path would make the two differ.
    std::string root = std::filesystem::weakly_canonical(cache).string();
    // SIZE holds the box's extent, 300-100 and 400-200 with two decimals, and then the pixels.
    // Empty user and styles keep their folders, but without a selection there is no SELECTION
    // folder.
    EXPECT_EQ(path, root + "/APP(Kataster)/USER()/LAYERS(a,b)/STYLES()/EPSG(25832)/"
                           "SIZE(200.00,200.00,256,256) BBOX(100,200,300,400).png");
    // Building the path also creates its folder, so a renderer can write the tile straight away.
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(path).parent_path()));
    set("Auskunft.Planart->Layer.a.DisplayScale", "1,500");
    set("Auskunft.Planart->Layer.b.DisplayScale", "5000,100000");
    // Scale 1000 lies above a's 1 to 500 and below b's 5000 to 100000. With nothing to draw, the
    // name drops size and box, so such requests under one folder share a single file.
    ASSERT_EQ(wms_tileCachePath(session(), tile(), path), 1);
    EXPECT_EQ(std::filesystem::path(path).filename(), "SIZE(Empty) BBOX(Empty).png");
    set("Auskunft.Planart->Layer.b.DisplayScale", "500,100000");
    // One layer in range is enough for a real tile: b's 500 to 100000 now includes 1000.
    ASSERT_EQ(wms_tileCachePath(session(), tile(), path), 1);
    EXPECT_NE(std::filesystem::path(path).filename(), "SIZE(Empty) BBOX(Empty).png");
}

TEST_F(WmsSession, LongPathsUseTheDigestFolderAndLongLayerListsAreNotCached) {
    TileRequest r = tile();
    std::string path;
    // Grow the style text until the path passes 250 characters.
    std::string shortPath;
    ASSERT_EQ(wms_tileCachePath(session(), r, shortPath), 1);
    // With empty styles the path has shortPath.size() characters, so this many more make exactly
    // 251. The temporary folder must be short enough to keep the unsigned subtraction from
    // wrapping.
    r.styles = std::string(251 - shortPath.size(), 's');
    ASSERT_EQ(wms_tileCachePath(session(), r, path), 1);
    // The digest takes the place of the readable folders, while the one for the plan type stays.
    EXPECT_EQ(path.find("STYLES("), std::string::npos) << path;
    EXPECT_NE(path.find("/APP(Kataster)/"), std::string::npos);
    r.styles.pop_back(); // exactly 250
    ASSERT_EQ(wms_tileCachePath(session(), r, path), 1);
    EXPECT_EQ(path.size(), 250u);
    EXPECT_NE(path.find("STYLES("), std::string::npos);
    r.layers = std::string(201, 'x');
    // A layer list of 201 characters returns 0: the tile is not cached at all, not even under a
    // digest.
    EXPECT_EQ(wms_tileCachePath(session(), r, path), 0);
}

TEST_F(WmsSession, StaleTilesAreDeletedWhenTheKeyIsBuilt) {
    set("Auskunft.Planart->Layer.a.cachetime", "60");
    std::string path;
    ASSERT_EQ(wms_tileCachePath(session(), tile(), path), 1);
    std::ofstream(path) << "png";
    // Asking for the path again must not remove a tile that is still within its 60 seconds.
    ASSERT_EQ(wms_tileCachePath(session(), tile(), path), 1);
    EXPECT_EQ(wms_tileMarker(path, 0, 0), 1); // fresh
    // An age of 120 seconds exceeds a's limit of 60, which as the smaller value decides for the
    // whole tile.
    struct utimbuf old = {time(nullptr) - 120, time(nullptr) - 120};
    utime(path.c_str(), &old);
    // This call alone deletes the old file; the query after it merely reports that the tile is
    // gone.
    ASSERT_EQ(wms_tileCachePath(session(), tile(), path), 1);
    EXPECT_EQ(wms_tileMarker(path, 0, 0), 0);
}

TEST_F(WmsSession, AReaderWaitsForTheRenderersMarker) {
    std::string path;
    ASSERT_EQ(wms_tileCachePath(session(), tile(), path), 1);
    // The offset comes from the tile's path, so this also requires a marker path of the same
    // length, with "png" exchanged for "wrk".
    EXPECT_EQ(wms_markerPath(path).substr(path.size() - 3), "wrk");
    // Marker and tile must exist before the thread starts; otherwise the reader could find no work
    // in progress and return at once.
    ASSERT_EQ(wms_tileMarker(path, 1, 1), 1);
    ASSERT_EQ(wms_tileMarker(path, 1, 0), 1);
    // The renderer writes the content before it removes the marker. The temporary stream closes at
    // the end of its statement, so the text is in the file when the reader is let through.
    std::thread renderer([&] {
        SYSsleep(30);
        std::ofstream(path) << "done";
        wms_tileMarker(path, 2, 1);
    });
    std::FILE* f = wms_openCachedTile(path);
    // Joined before the ASSERT, which leaves the function on failure: destroying a thread that is
    // still joinable would end the whole test program.
    renderer.join();
    ASSERT_NE(f, nullptr);
    char buf[8] = "";
    std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    EXPECT_EQ(std::string(buf, n), "done");
    EXPECT_EQ(wms_tileMarker(path, 0, 1), 0);
}

TEST_F(WmsSession, EpsgLookupsBothWays) {
    std::string file = (plans / "epsg.log").string();
    // The entries vary on purpose: the second has "xy" on the line after it, and the last one
    // stands behind the end word, where it must not be found.
    std::ofstream(file) << "GK3-3:D1 EPSG:31467 yx\nUTM-32:D0 EPSG:25832\nxy\nGEO:D0 EPSG:4326 yx ---END--- X-1:D9 EPSG:9 xy\n";
    EpsgSystem s;
    // The code is matched regardless of case. "GK3-3:D1" is taken apart into the name GK3-S and
    // the parameters 3, after the dash, and 1, after the D.
    ASSERT_EQ(ogc_systemForEpsg(session(), file, "epsg:31467", s), 0);
    EXPECT_EQ(s.name, "GK3-S");
    EXPECT_EQ(s.count, 1);
    EXPECT_EQ(s.params[0], 3);
    EXPECT_EQ(s.params[1], 1);
    EXPECT_EQ(s.axisOrder, "yx");
    EpsgSystem u;
    ASSERT_EQ(ogc_systemForEpsg(session(), file, "EPSG:25832", u), 0);
    EXPECT_EQ(u.name, "UTM-S");
    EXPECT_EQ(u.params[1], 0);
    EXPECT_EQ(u.axisOrder, "xy");
    EpsgSystem none;
    // Filled beforehand to show that a failed lookup leaves the axis order alone.
    none.axisOrder = "kept";
    EXPECT_EQ(ogc_systemForEpsg(session(), file, "EPSG:9", none), 1); // after the end word
    EXPECT_EQ(none.name, "");
    EXPECT_EQ(none.axisOrder, "kept");

    std::string code, axis;
    int gk[2] = {3, 1};
    // The way back puts 3 and 1 in place of the S and the datum, which leads to the entry
    // "GK3-3:D1".
    ASSERT_EQ(ogc_epsgForSystem(session(), file, "GK3-S", gk, 2, code, axis), 0);
    EXPECT_EQ(code, "EPSG:31467");
    EXPECT_EQ(axis, "yx");
    int utm[2] = {32, 0};
    ASSERT_EQ(ogc_epsgForSystem(session(), file, "UTM-S", utm, 2, code, axis), 0);
    EXPECT_EQ(code, "EPSG:25832");
    int unknown[2] = {5, 2};
    Output::take();
    // No entry has zone 5 with datum 2, so the result is 1, yet the caller still receives a usable
    // code, EPSG:4326.
    EXPECT_EQ(ogc_epsgForSystem(session(), file, "GK3-S", unknown, 2, code, axis), 1);
    EXPECT_EQ(code, "EPSG:4326");
    // A table that cannot be opened gives 2, distinct from the 1 for a code the table lacks.
    EXPECT_EQ(ogc_systemForEpsg(session(), (plans / "fehlt.log").string(), "EPSG:1", none), 2);
}
