/*
 * Checks how one row of projection parameters becomes the WKT text of a .prj file, and how such
 * text is read back to a system name and an EPSG code. One sample row feeds the formatter test,
 * the file that GDAL's gdalsrsinfo reads and one of the identification cases, so a change to the
 * row moves the expected results of several tests. Broken input to the formatter or the identifier
 * is answered with empty strings.
 */
#include <gtest/gtest.h>

#include "prj_file.h"
#include "test_util.h"

using namespace tervalo::converters::shapeconv::format;

namespace {
// The 21 columns go by position: 0 is the code, 2 the PROJCS name, 6 and 7 the ellipsoid numbers,
// 20 the authority. Column 1, the name with the slash, does not appear in the WKT. Numbers stay
// text, so 500000.0 is printed exactly as given.
std::vector<std::string> utm32Row() {
    return {"25832",
            "ETRS89 / UTM zone 32N",
            "ETRS_1989_UTM_Zone_32N",
            "GCS_ETRS_1989",
            "D_ETRS_1989",
            "GRS_1980",
            "6378137.0",
            "298.257222101",
            "Greenwich",
            "0.0",
            "Degree",
            "0.0174532925199433",
            "Transverse_Mercator",
            "500000.0",
            "0.0",
            "9.0",
            "0.9996",
            "0.0",
            "Meter",
            "1.0",
            "EPSG"};
}
} // namespace

TEST(PrjFile, RowBecomesOneLineOfEsriWkt) {
    std::string wkt = prj_formatEsriWkt(utm32Row());
    EXPECT_EQ(wkt, "PROJCS[\"ETRS_1989_UTM_Zone_32N\",GEOGCS[\"GCS_ETRS_1989\",DATUM[\"D_ETRS_1989\","
                   "SPHEROID[\"GRS_1980\",6378137.0,298.257222101]],PRIMEM[\"Greenwich\",0.0],"
                   "UNIT[\"Degree\",0.0174532925199433]],PROJECTION[\"Transverse_Mercator\"],"
                   "PARAMETER[\"False_Easting\",500000.0],PARAMETER[\"False_Northing\",0.0],"
                   "PARAMETER[\"Central_Meridian\",9.0],PARAMETER[\"Scale_Factor\",0.9996],"
                   "PARAMETER[\"Latitude_Of_Origin\",0.0],UNIT[\"Meter\",1.0],AUTHORITY[\"EPSG\",25832]]");
    auto row = utm32Row();
    row.pop_back();
    EXPECT_EQ(prj_formatEsriWkt(row), ""); // too few columns
    row = utm32Row();
    // Put between quotes, this value would end the PROJCS name early and open a node X of its own.
    row[2] = "evil\"],X[\"";
    EXPECT_EQ(prj_formatEsriWkt(row), ""); // a quote would break the text
    row = utm32Row();
    // Column 6 is printed without quotes, so it has to be a number.
    row[6] = "big";
    EXPECT_EQ(prj_formatEsriWkt(row), "");
}

TEST(PrjFile, CoordinateSystemTextsAndPaths) {
    struct Row {
        const char* text;
        bool byCode;
        // The digits alone when byCode is set, otherwise the whole text unchanged.
        const char* key;
    } rows[] = {{"EPSG:25832", true, "25832"},
                {"EPSG::25832", true, "25832"},
                {"epsg:4326", true, "4326"},
                {"ETRS89 / UTM zone 32N", false, "ETRS89 / UTM zone 32N"}};
    for (auto r : rows) {
        auto k = prj_parseCoordinateSystemText(r.text);
        EXPECT_EQ(k.byCode, r.byCode) << r.text;
        EXPECT_EQ(k.key, r.key) << r.text;
    }
    // Only the extension is exchanged; the _arc in the name stays.
    EXPECT_EQ(prj_pathFor("/data/roads_arc.shp"), "/data/roads_arc.prj");
    EXPECT_EQ(prj_pathFor("abc"), "abc.prj");
}

TEST(PrjFile, GdalReadsOurPrjAsEpsg25832) {
    if (!shapetest::haveTool("gdalsrsinfo")) GTEST_SKIP() << "gdalsrsinfo missing";
    shapetest::TempDir dir;
    FormatError err;
    ASSERT_TRUE(prj_writeFile(dir.file("utm.prj"), prj_formatEsriWkt(utm32Row()), &err));
    // The WKT is one line, and the writer adds no line break to it.
    EXPECT_EQ(shapetest::readFile(dir.file("utm.prj")).find('\n'), std::string::npos);
    int status = 0;
    std::string out = shapetest::run("gdalsrsinfo -e -o epsg '" + dir.file("utm.prj") + "'", &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(out.find("EPSG:25832"), std::string::npos) << out;
    std::string proj4 = shapetest::run("gdalsrsinfo -o proj4 '" + dir.file("utm.prj") + "'");
    EXPECT_NE(proj4.find("+proj=utm"), std::string::npos) << proj4;
    EXPECT_NE(proj4.find("+zone=32"), std::string::npos) << proj4;
}

// What a ".prj" names: the outer PROJCS and its own EPSG authority, not those of its parts.
TEST(PrjFile, IdentifiesTheProjectedSystemOfAFile) {
    // An empty projcs or epsg means nothing was identified: a foreign authority such as ESRI keeps
    // the name but gives no code, and a GEOGCS alone or an unclosed quote gives neither.
    struct Case {
        std::string wkt, projcs, epsg;
    } cases[] = {
        // as GDAL writes a shapefile's: no authority
        {"PROJCS[\"ETRS_1989_UTM_Zone_32N\",GEOGCS[\"GCS_ETRS_1989\",DATUM[\"D_ETRS_1989\",SPHEROID[\"GRS_"
         "1980\","
         "6378137.0,298.257222101]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]],"
         "PROJECTION[\"Transverse_Mercator\"],UNIT[\"Meter\",1.0]]",
         "ETRS_1989_UTM_Zone_32N", ""},
        // as we write them: the code without quotes
        {prj_formatEsriWkt(utm32Row()), "ETRS_1989_UTM_Zone_32N", "25832"},
        // OGC WKT with quoted codes on every part: only the outer one counts
        {"PROJCS[\"DHDN / 3-degree Gauss-Kruger zone 3\",GEOGCS[\"DHDN\",AUTHORITY[\"EPSG\",\"4314\"]],"
         "UNIT[\"metre\",1,AUTHORITY[\"EPSG\",\"9001\"]],AUTHORITY[\"EPSG\",\"31467\"]]\n",
         "DHDN / 3-degree Gauss-Kruger zone 3", "31467"},
        {"  PROJCS[\"x\",AUTHORITY[\"ESRI\",\"102100\"]]", "x", ""},
        {"GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\"]]", "", ""},
        {"PROJCS[\"open", "", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        PrjIdentity id = prj_identify(c.wkt);
        EXPECT_EQ(id.projcs, c.projcs) << c.wkt;
        EXPECT_EQ(id.epsg, c.epsg) << c.wkt;
    }
}
