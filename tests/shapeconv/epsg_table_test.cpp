#include <gtest/gtest.h>

#include <cstring>

#include "epsg_table.h"
#include "test_util.h"

using namespace tervalo::converters::shapeconv;
using shapetest::TempDir;

namespace {
// Two rows as the parameter table holds them: tab-separated, names with blanks in quotes.
const char* kTable =
    "25832\t\"ETRS89 / UTM zone "
    "32N\"\tETRS_1989_UTM_Zone_32N\tGCS_ETRS_1989\tD_ETRS_1989\tGRS_1980\t6378137.0\t"
    "298.257222101\tGreenwich\t0.0\tDegree\t0.0174532925199433\tTransverse_Mercator\t500000.0\t0.0\t9.0\t0."
    "9996\t"
    "0.0\tMeter\t1.0\tEPSG\n"
    "31467\t\"DHDN / 3-degree Gauss-Kruger zone "
    "3\"\tDHDN_3_Degree_Gauss_Zone_3\tGCS_Deutsches_Hauptdreiecksnetz\t"
    "D_Deutsches_Hauptdreiecksnetz\tBessel_1841\t6377397.155\t299.1528128\tGreenwich\t0.0\tDegree\t"
    "0.0174532925199433\tGauss_Kruger\t3500000.0\t0.0\t9.0\t1.0\t0.0\tMeter\t1.0\tEPSG\n";
} // namespace

TEST(EpsgTable, ProjectionFilesByCodeAndByName) {
    TempDir dir;
    std::string table = dir.file("EPSGparams.log");
    shapetest::writeFile(table, kTable);
    struct Row {
        const char* crs;
        const char* shape;
        bool written;
        const char* ends;
    } rows[] = {
        {"EPSG:25832", "a_arc.shp", true, "AUTHORITY[\"EPSG\",25832]]"},
        {"EPSG::25832", "b_arc.shp", true, "AUTHORITY[\"EPSG\",25832]]"},
        {"DHDN / 3-degree Gauss-Kruger zone 3", "c.shp", true, "AUTHORITY[\"EPSG\",31467]]"},
        {"EPSG:4711", "d.shp", false, ""},
        {"ETRS89", "e.shp", false, ""},
        {"", "f.shp", false, ""},
    };
    for (auto r : rows) {
        std::string shp = dir.file(r.shape);
        std::string prj = shp.substr(0, shp.size() - 4) + ".prj";
        EXPECT_EQ(shp_writeProjectionFileWith(table.c_str(), nullptr, shp.c_str(), r.crs), r.written)
            << r.crs;
        EXPECT_EQ(shapetest::exists(prj), r.written) << r.crs;
        if (r.written) {
            std::string text = shapetest::readFile(prj);
            EXPECT_EQ(text.rfind(r.ends), text.size() - std::strlen(r.ends)) << text;
        }
    }
    EXPECT_EQ(shapetest::readFile(table), kTable); // the table is read, never written
    EXPECT_FALSE(shp_writeProjectionFileWith(dir.file("missing.log").c_str(), nullptr,
                                             dir.file("g.shp").c_str(), "EPSG:25832"));
    EXPECT_FALSE(shapetest::exists(dir.file("missing.log"))); // and a missing one is not created

    MappingTable* t = shp_openEpsgTableAt(table.c_str(), nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(shp_hasCoordinateSystem(t, 0, "31467"));
    EXPECT_FALSE(shp_hasCoordinateSystem(t, 0, "3146"));
    EXPECT_TRUE(shp_hasCoordinateSystem(t, 1, "ETRS89 / UTM zone 32N"));
    shp_closeEpsgTable(t);
}

TEST(EpsgTable, GdalAgreesWithOurPrjFiles) {
    if (!shapetest::haveTool("gdalsrsinfo")) GTEST_SKIP() << "gdalsrsinfo missing";
    TempDir dir;
    std::string table = dir.file("EPSGparams.log");
    shapetest::writeFile(table, kTable);
    for (const char* code : {"25832", "31467"}) {
        std::string shp = dir.file(std::string("p") + code + ".shp");
        ASSERT_TRUE(shp_writeProjectionFileWith(table.c_str(), nullptr, shp.c_str(),
                                                (std::string("EPSG:") + code).c_str()));
        std::string prj = shp.substr(0, shp.size() - 4) + ".prj";
        std::string out = shapetest::run("gdalsrsinfo -e -o epsg '" + prj + "'");
        EXPECT_NE(out.find(std::string("EPSG:") + code), std::string::npos) << code << ": " << out;
    }
}

// A ".prj" read by the import names the plan's system by the code its row has: by its authority, else by the
// PROJCS name in column 2 with the row's parameters; a system the table lacks names none.
namespace {
// The parameters of ETRS89 / UTM zone 32N and of Gauss-Krüger zone 3, as ESRI writes them.
const std::string kUtm32 = "PARAMETER[\"False_Easting\",500000.0],PARAMETER[\"False_Northing\",0.0],"
                           "PARAMETER[\"Central_Meridian\",9.0],"
                           "PARAMETER[\"Scale_Factor\",0.9996],PARAMETER[\"Latitude_Of_Origin\",0.0],";
const std::string kGk3 = "PARAMETER[\"False_Easting\",3500000.0],PARAMETER[\"False_Northing\",0.0],PARAMETER["
                         "\"Central_Meridian\",9.0],"
                         "PARAMETER[\"Scale_Factor\",1.0],PARAMETER[\"Latitude_Of_Origin\",0.0],";
} // namespace

TEST(EpsgTable, ProjectionFilesNameTheirCode) {
    TempDir dir;
    std::string table = dir.file("EPSGparams.log");
    shapetest::writeFile(table, kTable);
    MappingTable* t = shp_openEpsgTableAt(table.c_str(), nullptr);
    ASSERT_NE(t, nullptr);
    struct Case {
        std::string wkt;
        std::string crs;
    } cases[] = {
        {"PROJCS[\"ETRS_1989_UTM_Zone_32N\",GEOGCS[\"GCS_ETRS_1989\"]," + kUtm32 + "UNIT[\"Meter\",1.0]]",
         "EPSG:25832"},
        // numbers written otherwise are the same numbers
        {"PROJCS[\"ETRS_1989_UTM_Zone_32N\",PARAMETER[\"False_Easting\",5e5],PARAMETER[\"False_Northing\",0],"
         "PARAMETER[\"Central_Meridian\",9],PARAMETER[\"Scale_Factor\",0.99960],"
         "PARAMETER[\"Latitude_Of_Origin\",-0.0]]",
         "EPSG:25832"},
        {"PROJCS[\"DHDN_3_Degree_Gauss_Zone_3\",GEOGCS[\"x\"],AUTHORITY[\"EPSG\",31467]]", "EPSG:31467"},
        // an authority the table does not hold: the name and the parameters decide
        {"PROJCS[\"DHDN_3_Degree_Gauss_Zone_3\"," + kGk3 + "AUTHORITY[\"EPSG\",\"4711\"]]", "EPSG:31467"},
        // the name of a row with other parameters (the zone before the false easting), or none at all
        {"PROJCS[\"ETRS_1989_UTM_Zone_32N\",PARAMETER[\"False_Easting\",32500000.0],"
         "PARAMETER[\"False_Northing\",0.0],PARAMETER[\"Central_Meridian\",9.0],"
         "PARAMETER[\"Scale_Factor\",0.9996],PARAMETER[\"Latitude_Of_Origin\",0.0]]",
         ""},
        {"PROJCS[\"ETRS_1989_UTM_Zone_32N\",GEOGCS[\"GCS_ETRS_1989\"]]", ""},
        {"PROJCS[\"ETRS_1989_UTM_Zone_33N\",GEOGCS[\"GCS_ETRS_1989\"]," + kUtm32 + "]", ""},
        {"GEOGCS[\"GCS_WGS_1984\"]", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shp_coordinateSystemOfPrj(t, c.wkt), c.crs) << c.wkt;
    EXPECT_EQ(shp_coordinateSystemOfPrj(nullptr, cases[0].wkt), "");
    shp_closeEpsgTable(t);
}

// The table shipped with the installation: every row gives a ".prj" that GDAL names by the row's code, and
// the
// ".prj" GDAL writes for that code is named by the row again.
TEST(EpsgTable, TheShippedTableAgreesWithGdal) {
    if (!shapetest::haveTool("gdalsrsinfo") || !shapetest::haveTool("ogr2ogr"))
        GTEST_SKIP() << "gdal-bin missing";
    std::string table = std::string(TERVALO_SOURCE_DIR) + "/data/config/parameter/EPSGparams.log";
    ASSERT_TRUE(shapetest::exists(table));
    MappingTable* t = shp_openEpsgTableAt(table.c_str(), nullptr);
    ASSERT_NE(t, nullptr);
    TempDir dir;
    for (const char* code : {"25832", "25833", "31466", "31467", "31468", "31469", "32632", "32633"}) {
        std::string crs = std::string("EPSG:") + code;
        std::string shp = dir.file(std::string("ours") + code + ".shp");
        ASSERT_TRUE(shp_writeProjectionFileWith(table.c_str(), nullptr, shp.c_str(), crs.c_str())) << code;
        std::string out =
            shapetest::run("gdalsrsinfo -e -o epsg '" + dir.file(std::string("ours") + code + ".prj") + "'");
        EXPECT_NE(out.find(crs), std::string::npos) << code << ": " << out;
        std::string base = dir.file(std::string("gdal") + code);
        shapetest::writeFile(base + ".geojson", "{\"type\":\"Point\",\"coordinates\":[500000,5700000]}");
        shapetest::run("ogr2ogr -f 'ESRI Shapefile' -a_srs " + crs + " '" + base + ".shp' '" + base +
                       ".geojson'");
        EXPECT_EQ(shp_coordinateSystemOfPrj(t, shapetest::readFile(base + ".prj")), crs) << code;
    }
    shp_closeEpsgTable(t);
}

// Systems the table does not hold are named through PROJ, geographic ones too.
TEST(EpsgTable, SystemsBeyondTheTableThroughProj) {
    if (!shapetest::haveTool("ogr2ogr")) GTEST_SKIP() << "gdal-bin missing";
    TempDir dir;
    for (const char* code : {"4269", "4326", "3857", "31467", "2056"}) {
        std::string base = dir.file(std::string("gdal") + code);
        shapetest::writeFile(base + ".geojson", "{\"type\":\"Point\",\"coordinates\":[1,2]}");
        shapetest::run(std::string("ogr2ogr -f 'ESRI Shapefile' -a_srs EPSG:") + code + " '" + base +
                       ".shp' '" + base + ".geojson'");
        std::string prj = shapetest::readFile(base + ".prj");
        ASSERT_FALSE(prj.empty()) << code;
        EXPECT_EQ(shp_identifyPrj(nullptr, prj), std::string("EPSG:") + code) << prj;
    }
    EXPECT_EQ(shp_identifyPrj(nullptr, "GEOGCS[\"nothing\"]"), "");
    EXPECT_EQ(shp_identifyPrj(nullptr, "not a system"), "");
}
