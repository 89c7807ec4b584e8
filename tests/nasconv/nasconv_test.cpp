// The "NAS" converter: the conversion tool nba2tvl started through ShellExec, the two TVQ loads with the
// mapping table TAVEX_ALKIS, the identifiers from the object numbers, the file-head queries; objects against
// GDAL's NAS reader; a failing and a missing conversion.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures.h"
#include "gdal_peer.h"
#include "session.h"
#include "workfile_objects.h"

using namespace langtest;
using namespace xmltest;

namespace {

::testing::Environment* const g_session = ::testing::AddGlobalTestEnvironment(new Session);

// The static is made on the first call, so tempDir runs once and the tests share one directory. An
// input file is therefore named after its test (utm.xml, kopf.xml), and a new test needs names of
// its own.
std::string folder() {
    static std::string d = tempDir("nasconv");
    return d;
}

// Reads the whole file through the stream buffer. A file that can't be opened gives an empty
// string and no error, so the caller notices it only by what is then lacking.
std::string readFile(const std::string& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The fixture gives a test its own parameter directory, TEMP directory and database segment, then
// runs the converter directly through the procedures in its descriptor: load() calls conv_read,
// query() calls conv_query. The tests share the session and the input folder.
class NasConverter : public ::testing::Test {
  protected:
    WorkFile* ctx = nullptr;
    const ConverterDescriptor* nas = nullptr;
    std::string parameter, temp;
    // 2000 characters, the length passed in SetUp, and one byte for the terminator.
    char savedParameter[2001] = "";
    DBSegment* segment = nullptr;

    void SetUp() override {
        ctx = root();
        nas = DBgetConvertProcedures(ctx, "NAS");
        ASSERT_NE(nas, nullptr);
        // The counter outlives the fixture object, which gtest builds anew for every test. The
        // first test works in case1, the second in case2, so slots and markers from one test can't
        // be found by the next.
        static int n = 0;
        std::string d = folder() + "/case" + std::to_string(++n);
        parameter = d + "/parameter";
        temp = d + "/temp";
        ASSERT_EQ(std::system(("mkdir -p '" + parameter + "' '" + temp + "'").c_str()), 0);
        // The shipped table, copied: the TVQ reader appends the rows it lacks.
        write(parameter + "/TAVEX_ALKIS.log", readFile(std::string(SYSdataDirectory()) + "/parameter/TAVEX_ALKIS.log"));
        // Must come before the variable is set below: TearDown writes this text back, and after
        // the change it would only hold the test's own directory.
        DBgetVariableText(ctx, "PLM$PARAMETER", savedParameter, "", 2, 2000);
        ASSERT_EQ(DBsetVariableText(ctx, "PLM$PARAMETER", parameter.c_str(), 2), 0);
        setenv("TEMP", temp.c_str(), 1);
        // Every test takes a fresh segment: 800, then 801 and so on. Lookups such as
        // DBplanOfSegmentByName(segment, "kaputt.xml") then can't meet a plan that another test
        // loaded.
        static int next = 800;
        segment = DBaddSegment(ctx, next++);
        ASSERT_NE(segment, nullptr);
    }
    void TearDown() override { DBsetVariableText(ctx, "PLM$PARAMETER", savedParameter, 2); }

    // Runs one conversion and load and returns the plan, or null when none was loaded. The
    // switches are taken by value because argv needs writable characters. The output is cleared
    // first and the hook removed afterwards, so captured() holds the messages of the latest load
    // until the next one starts.
    DBPlan* load(const std::string& path, std::vector<std::string> switches) {
        std::vector<char*> argv;
        // argv points into the strings of `switches`, which must not grow or change until
        // conv_read has returned. The closing null pointer is not counted in the argument number.
        for (std::string& s : switches) argv.push_back(s.data());
        argv.push_back(nullptr);
        captured().clear();
        IOsetOutputHook(capture, nullptr);
        auto r = nas->conv_read(static_cast<int>(switches.size()), argv.data(), nas, nullptr, nullptr, 0, ctx,
                                path.c_str(), segment, 0, 0, 0, 0);
        IOsetOutputHook(nullptr, nullptr);
        return reinterpret_cast<DBPlan*>(r);
    }
    // The three switches a normal load needs, with those of the caller behind them, as in
    // standard({"PREPARE", "SLOT/3"}).
    static std::vector<std::string> standard(std::vector<std::string> more = {}) {
        std::vector<std::string> s = {"Schema/AdV_6.0", "Bundesland/05", "KoordSys/ETRS89_UTM32"};
        s.insert(s.end(), more.begin(), more.end());
        return s;
    }
    // Keys the objects by their FID attribute, which the tests look up by gml_id. Two objects with
    // the same FID fall into one entry, and so do those without one, under the empty key;
    // comparing the size with the number of features shows that. A null plan gives an empty map.
    std::map<std::string, Ours> objects(DBPlan* plan) {
        std::map<std::string, Ours> out;
        for (DBObject* o = plan ? DBfirstObjectOfPlan(plan) : nullptr; o; o = DBnextObjectOfPlan(o)) {
            Ours x = readObject(o);
            out[x.attributes["FID"]] = x;
        }
        return out;
    }
    // Asks for one property of a file, chosen by `code`. The answer is an allocated text that the
    // caller owns, so it is copied into a std::string before Free. A null answer becomes an empty
    // string.
    std::string query(int code, const std::string& file) {
        std::string arg = "NAME/" + file;
        char* argv[] = {arg.data(), nullptr};
        auto r = nas->conv_query(code, 0, 1, argv, nas, nullptr, ctx, 0);
        std::string s = r ? reinterpret_cast<char*>(r) : "";
        Free(reinterpret_cast<void*>(r));
        return s;
    }
};

} // namespace

TEST_F(NasConverter, LoadsTheFeaturesGdalReads) {
    std::string file = folder() + "/bestand.xml";
    write(file, nasDocument(cadastreFeatures()));
    DBPlan* plan = load(file, standard());
    std::string out = captured();
    ASSERT_NE(plan, nullptr) << out;
    std::map<std::string, Ours> ours = objects(plan);
    std::vector<PeerFeature> peer = gdalFeatures(file);
    ASSERT_EQ(peer.size(), 7u);
    // Compared before the loop, which runs over GDAL's features alone and would not notice an
    // additional object on our side.
    ASSERT_EQ(ours.size(), peer.size()) << out;
    for (const PeerFeature& f : peer) {
        std::string id = f.fields.at("gml_id");
        SCOPED_TRACE(id);
        ASSERT_TRUE(ours.count(id)) << out;
        const Ours& o = ours.at(id);
        EXPECT_EQ(o.attributes.at("_SG"), f.layer);
        // The object number is the first 16 characters of the gml_id. An id such as
        // DENW36AL40000Pto has just that length and stays whole.
        EXPECT_EQ(o.attributes.at("OBNR"), id.substr(0, 16));
        for (const auto& [name, value] : f.fields) {
            if (name == "gml_id") continue;
            SCOPED_TRACE(name);
            const std::string* mine = attributeFor(o, name);
            ASSERT_NE(mine, nullptr);
            const std::string& type = f.types.at(name);
            // Numbers are compared by value, since the two readers may write the same number
            // differently, such as 12.50 and 12.5. For a StringList the test asks only that the
            // attribute exists.
            if (type == "Real" || type == "Integer") {
                EXPECT_DOUBLE_EQ(std::atof(mine->c_str()), std::atof(value.c_str()));
            } else if (type != "StringList") {
                EXPECT_EQ(*mine, cleaned(value));
            }
        }
        std::vector<Ring> rings = o.rings;
        // A last ring of a single point has no counterpart in GDAL's geometry and would upset the
        // ring count. It is dropped only when another ring stands before it.
        if (rings.size() > 1 && rings.back().size() == 1) rings.pop_back();
        if (f.wkt.rfind("POINT", 0) == 0) {
            ASSERT_EQ(o.symbols.size(), 1u);
            EXPECT_DOUBLE_EQ(o.symbols[0].first, f.rings[0][0].x);
            EXPECT_DOUBLE_EQ(o.symbols[0].second, f.rings[0][0].y);
        } else if (f.wkt.find("CIRCULARSTRING (150 140") != std::string::npos) {
            // The arc has to be handled before the general branch, which demands equal point
            // counts. Here the ring holds seven points, and its sixth must meet GDAL's fourth; the
            // tolerance is 1e-6 where the straight rings have 1e-9.
            ASSERT_EQ(rings.size(), 1u);
            ASSERT_EQ(rings[0].size(), 7u);
            EXPECT_NEAR(rings[0][5].x, f.rings[0][3].x, 1e-6);
            EXPECT_NEAR(rings[0][5].y, f.rings[0][3].y, 1e-6);
        } else if (!f.wkt.empty()) {
            ASSERT_EQ(rings.size(), f.rings.size()) << f.wkt;
            for (std::size_t i = 0; i < rings.size(); ++i) {
                ASSERT_EQ(rings[i].size(), f.rings[i].size()) << f.wkt;
                for (std::size_t k = 0; k < rings[i].size(); ++k) {
                    EXPECT_NEAR(rings[i][k].x, f.rings[i][k].x, 1e-9);
                    EXPECT_NEAR(rings[i][k].y, f.rings[i][k].y, 1e-9);
                    EXPECT_EQ(rings[i][k].link, f.rings[i][k].link) << f.wkt << " point " << k;
                }
            }
            ASSERT_FALSE(o.dka.empty());
            EXPECT_EQ(o.dka[0], 1);
        }
    }
    // The text presentation: its content at its position, the angle and size as NASparse gives them.
    const Ours& pto = ours.at("DENW36AL40000Pto");
    ASSERT_EQ(pto.texts.size(), 1u);
    EXPECT_EQ(pto.texts[0], "17/3");
    EXPECT_DOUBLE_EQ(pto.textSettings[0].x, 105);
    // The factor pi * 0.005 turns gon into radians, as 400 gon are 2 pi. The expected angle is 370
    // gon, about 5.812.
    EXPECT_NEAR(pto.textSettings[0].angle, (400.0 - 30.0) * M_PI * 0.005, 1e-5);
    EXPECT_EQ(pto.textSettings[0].size, 200);
    EXPECT_EQ(pto.textSettings[0].mode, 27);
}

// Coordinates as a cadastre in ETRS89 / UTM zone 32N holds them (seven digits, millimetres), a hole, and
// names and texts with umlauts: every point and value as GDAL's NAS reader gives them.
TEST_F(NasConverter, UtmCoordinatesAndUmlautsAsGdalReadsThem) {
    std::string file = folder() + "/utm.xml";
    write(file,
          nasDocument(
              member("<AX_Flurstueck gml:id=\"DENW36AL1000UtmA\">" +
                     surface(ringOfSegments("exterior", {"565000.125 5933000.251 565100.503 5933000.251 "
                                                         "565100.503 5933080.749",
                                                         "565100.503 5933080.749 565000.125 5933080.749 "
                                                         "565000.125 5933000.251"}) +
                             ringOfSegments("interior", {"565010.001 5933010.002 565020.003 5933010.002 "
                                                         "565020.003 5933020.004 565010.001 5933010.002"})) +
                     "<amtlicheFlaeche uom=\"m2\">8080.123</amtlicheFlaeche>"
                     "<flurstueckskennzeichen>05123400100099______</flurstueckskennzeichen>"
                     "</AX_Flurstueck>") +
              member("<AX_Gebaeude gml:id=\"DENW36AL2000UtmG\">"
                     "<position><gml:Polygon><gml:exterior><gml:LinearRing><gml:posList>565200.5 5933000.25 "
                     "565230.75 5933000.25 565230.75 5933012.125 565200.5 5933000.25</gml:posList>"
                     "</gml:LinearRing></gml:exterior></gml:Polygon></position>"
                     "<gebaeudefunktion>2000</gebaeudefunktion><name>Bürgerhaus Größe</name>"
                     "</AX_Gebaeude>") +
              member("<AX_PunktortAU gml:id=\"DENW36AL3000UtmP\">"
                     "<position><gml:Point><gml:pos>565000.125 5933000.251</gml:pos></gml:Point></position>"
                     "<genauigkeitsstufe>2100</genauigkeitsstufe></AX_PunktortAU>") +
              member("<AP_PTO gml:id=\"DENW36AL4000UtmT\">"
                     "<position><gml:Point><gml:pos>565050.5 5933040.25</gml:pos></gml:Point></position>"
                     "<art>Strasse</art><schriftinhalt>Schloßstraße</schriftinhalt></AP_PTO>")));
    DBPlan* plan = load(file, standard());
    ASSERT_NE(plan, nullptr) << captured();
    std::map<std::string, Ours> ours = objects(plan);
    std::vector<PeerFeature> peer = gdalFeatures(file);
    ASSERT_EQ(peer.size(), 4u);
    for (const PeerFeature& f : peer) {
        std::string id = f.fields.at("gml_id");
        SCOPED_TRACE(id);
        ASSERT_TRUE(ours.count(id)) << captured();
        const Ours& o = ours.at(id);
        for (const auto& [name, value] : f.fields) {
            // StringList fields are passed over here altogether, without the check for presence
            // that the first test makes.
            if (name == "gml_id" || f.types.at(name) == "StringList") continue;
            const std::string* mine = attributeFor(o, name);
            ASSERT_NE(mine, nullptr) << name;
            if (f.types.at(name) == "Real" || f.types.at(name) == "Integer")
                EXPECT_DOUBLE_EQ(std::atof(mine->c_str()), std::atof(value.c_str())) << name;
            else
                EXPECT_EQ(*mine, cleaned(value)) << name;
        }
        if (f.wkt.rfind("POINT", 0) == 0) {
            // Both layers are points for GDAL, but an AP_PTO becomes a text and the PunktortAU a
            // symbol, so the position is read from a different place.
            if (f.layer == "AP_PTO") {
                ASSERT_EQ(o.texts.size(), 1u);
                EXPECT_EQ(o.texts[0], "Schloßstraße");
                EXPECT_NEAR(o.textSettings[0].x, f.rings[0][0].x, 1e-6);
                EXPECT_NEAR(o.textSettings[0].y, f.rings[0][0].y, 1e-6);
            } else {
                ASSERT_EQ(o.symbols.size(), 1u);
                EXPECT_NEAR(o.symbols[0].first, f.rings[0][0].x, 1e-6);
                EXPECT_NEAR(o.symbols[0].second, f.rings[0][0].y, 1e-6);
            }
            // Points are finished here; the ring comparison below is for the parcel and the
            // building.
            continue;
        }
        std::vector<Ring> rings = o.rings;
        if (rings.size() > 1 && rings.back().size() == 1) rings.pop_back();
        ASSERT_EQ(rings.size(), f.rings.size()) << f.wkt;
        for (std::size_t i = 0; i < rings.size(); ++i) {
            ASSERT_EQ(rings[i].size(), f.rings[i].size()) << f.wkt;
            for (std::size_t k = 0; k < rings[i].size(); ++k) {
                EXPECT_NEAR(rings[i][k].x, f.rings[i][k].x, 1e-6) << f.wkt << " point " << k;
                EXPECT_NEAR(rings[i][k].y, f.rings[i][k].y, 1e-6) << f.wkt << " point " << k;
            }
        }
    }
    // Checked against the literal too: the loop above shows only that the value agrees with GDAL's
    // after cleaned() has worked on it.
    EXPECT_EQ(*attributeFor(ours.at("DENW36AL2000UtmG"), "name"), "Bürgerhaus Größe");
}

TEST_F(NasConverter, IdentifiersFromTheObjectNumbers) {
    std::string file = folder() + "/kennungen.xml";
    // Two objects share the prefix DEXX0000, so that the end of the test can tell one message for
    // the prefix from one message for each object.
    write(file, nasDocument(cadastreFeatures() + member("<AX_Gebaeude gml:id=\"DEXX0000abcdefgh\"><name>x</name>"
                                                        "</AX_Gebaeude>") +
                            member("<AX_Gebaeude gml:id=\"DEXX0000abcdefgi\"><name>y</name></AX_Gebaeude>")));
    DBPlan* plan = load(file, standard());
    ASSERT_NE(plan, nullptr) << captured();
    std::string out = captured();
    auto ours = objects(plan);
    // "10000AbC": 1 0 0 0 0 36 11 38, six bits each; prefix DENW36AL is number 1; bits 62 and 63 set.
    uint64_t low48 = 0;
    // Digits count from 0, small letters from 10 and capitals from 36, so b is 11 and A is 36.
    // Eight characters of six bits fill bits 0 to 47, which leaves bit 48 upwards for the prefix
    // number.
    for (int v : {1, 0, 0, 0, 0, 36, 11, 38}) low48 = (low48 << 6) | static_cast<uint64_t>(v);
    uint64_t id = low48 | (1ull << 48) | (3ull << 62);
    const Ours& parcel = ours.at("DENW36AL10000AbC");
    // Worked out, the upper word is 0xC0010400: the two top bits, prefix number 1 at bit 16 and
    // the leading character 1 at bit 10. The lower word is 0x000242E6, from 36, 11 and 38.
    EXPECT_EQ(parcel.settings.idFirst, static_cast<uint32_t>(id >> 32));
    EXPECT_EQ(parcel.settings.idSecond, static_cast<uint32_t>(id));
    ASSERT_EQ(parcel.stringIds.size(), 1u);
    // The parcel's string carries the object's upper word with bit 28 set as well, here
    // 0xD0010400.
    EXPECT_EQ(parcel.stringIds[0], static_cast<uint32_t>(id >> 32) | (1u << 28));
    const Ours& point = ours.at("DENW36AL30000Pkt");
    ASSERT_EQ(point.symbolIds.size(), 1u);
    // In the symbol's identifier bits 28 and 29 are both set beside the two top bits, which makes
    // the highest four bits 0xF.
    EXPECT_EQ(point.symbolIds[0] >> 28, 0xFu);
    // A prefix that the table does not list: the objects keep their identifiers, and it is said once.
    EXPECT_NE(ours.at("DEXX0000abcdefgh").settings.idFirst >> 30, 3u);
    std::size_t first = out.find("DEXX0000");
    ASSERT_NE(first, std::string::npos) << out;
    // The search goes on behind the first hit, eight characters being the length of the prefix.
    EXPECT_EQ(out.find("DEXX0000", first + 8), std::string::npos) << out;
}

TEST_F(NasConverter, PreparedConversionsAndTheirBound) {
    std::string file = folder() + "/vorbereitet.xml";
    write(file, nasDocument(cadastreFeatures()));
    // PREPARE converts without loading, so null is the expected result. The plan comes from the
    // later call with ISPREPARED, which must name the same file and the same slot.
    EXPECT_EQ(load(file, standard({"PREPARE", "SLOT/3"})), nullptr);
    // The slot number is a directory below TEMP, the Bundesland switch appears as 05 in the path,
    // and the file name stands in capitals.
    std::string marker = temp + "/3/TAVEX_DataOut/xyz/Nas/alkis/05/Tervalo/VORBEREITET.XML.tvqok";
    DBPlan* plan = load(file, standard({"ISPREPARED", "SLOT/3"}));
    ASSERT_NE(plan, nullptr) << captured();
    struct stat st {};
    EXPECT_EQ(stat(marker.c_str(), &st), 0) << marker;
    EXPECT_EQ(objects(plan).size(), 7u);

    // Nothing was started for slot 4: the wait ends at its bound with a message.
    DBsetVariableLong(ctx, "SYSTEM.NASWartezeit", 2, 8);
    auto t0 = std::chrono::steady_clock::now();
    write(folder() + "/nie.xml", nasDocument(cadastreFeatures()));
    EXPECT_EQ(load(folder() + "/nie.xml", standard({"ISPREPARED", "SLOT/4"})), nullptr);
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    DBsetVariableLong(ctx, "SYSTEM.NASWartezeit", 3600, 8);
    // Half a second below the bound, so that coarse timing doesn't fail the test, yet far more
    // than a load that gave up at once would need.
    EXPECT_GE(waited, 1.5);
    EXPECT_NE(captured().find("nicht beendet"), std::string::npos) << captured();
    EXPECT_EQ(DBplanOfSegmentByName(segment, "nie.xml"), nullptr);
}

// Children of this process that sleep, standing for conversions that still run.
std::vector<pid_t> sleepers(int count, const char* seconds) {
    std::vector<pid_t> pids;
    for (int i = 0; i < count; ++i) {
        pid_t pid = 0;
        char program[] = "/bin/sleep";
        char* argv[] = {program, const_cast<char*>(seconds), nullptr};
        // A child that can't be started is left out of the list, which is why the caller checks
        // the size before relying on the count.
        if (posix_spawn(&pid, program, nullptr, nullptr, argv, environ) == 0) pids.push_back(pid);
    }
    return pids;
}

// waitpid takes the ended child out of the process table. With `stop` the sleepers are terminated
// first; without it the call blocks until they have slept out their time.
void collect(const std::vector<pid_t>& pids, bool stop) {
    for (pid_t pid : pids) {
        if (stop) kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
}

TEST_F(NasConverter, ANewConversionWaitsWhileThreeAProcessorRun) {
    // One processor makes the limit three running conversions, whatever machine the test runs on.
    // The three sleepers use it up.
    setenv("NUMBER_OF_PROCESSORS", "1", 1);
    std::string file = folder() + "/gedraengt.xml";
    write(file, nasDocument(cadastreFeatures()));
    // Three run: the fourth starts only when one of them has ended.
    std::vector<pid_t> running = sleepers(3, "3");
    ASSERT_EQ(running.size(), 3u);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(load(file, standard({"PREPARE", "SLOT/6"})), nullptr);
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // The sleepers last 3 seconds, but they start before the clock does; the bound of 2 leaves
    // room for that.
    EXPECT_GE(waited, 2.0) << captured();
    collect(running, false);
    DBPlan* plan = load(file, standard({"ISPREPARED", "SLOT/6"}));
    ASSERT_NE(plan, nullptr) << captured();
    EXPECT_EQ(objects(plan).size(), 7u);

    // Three that never end: the new conversion gives up at the bound and starts nothing.
    running = sleepers(3, "60");
    // With a bound of 1 second against sleepers of 60, the wait can only end by giving up.
    DBsetVariableLong(ctx, "SYSTEM.NASWartezeit", 1, 8);
    write(folder() + "/nie_begonnen.xml", nasDocument(cadastreFeatures()));
    EXPECT_EQ(load(folder() + "/nie_begonnen.xml", standard({"PREPARE", "SLOT/7"})), nullptr);
    DBsetVariableLong(ctx, "SYSTEM.NASWartezeit", 3600, 8);
    // Ends the sleepers before the checks, so that they neither hold up the test for a minute nor
    // count as running in a later one.
    collect(running, true);
    unsetenv("NUMBER_OF_PROCESSORS");
    EXPECT_NE(captured().find("nicht begonnen"), std::string::npos) << captured();
    struct stat st {};
    // The slot directory is the evidence: without a directory 7 below TEMP no conversion has begun
    // its work.
    EXPECT_NE(stat((temp + "/7").c_str(), &st), 0) << "a conversion was started";
}

TEST_F(NasConverter, AFailingConversionLoadsNothing) {
    std::string file = folder() + "/kaputt.xml";
    std::string whole = nasDocument(cadastreFeatures());
    // Cutting the text in the middle leaves elements open, so the document is not well-formed and
    // the conversion has to fail with an XML error.
    write(file, whole.substr(0, whole.size() / 2));
    EXPECT_EQ(load(file, standard()), nullptr);
    std::string out = captured();
    EXPECT_NE(out.find("NAS-Konvertierung fehlgeschlagen"), std::string::npos) << out;
    EXPECT_NE(out.find("XML-Fehler"), std::string::npos) << out;
    // No plan of that name may remain in the segment, not even an empty one.
    EXPECT_EQ(DBplanOfSegmentByName(segment, "kaputt.xml"), nullptr);

    // Values that a command interpreter would read as its own are refused before anything runs.
    write(folder() + "/gut.xml", whole);
    EXPECT_EQ(load(folder() + "/gut.xml", {"Schema/AdV_6.0", "Bundesland/05&touch", "KoordSys/x"}), nullptr);
    // The switch KoordSys is missing here, which alone is enough for a refusal; the file itself is
    // whole.
    EXPECT_EQ(load(folder() + "/gut.xml", {"Schema/AdV_6.0", "Bundesland/05"}), nullptr);
    EXPECT_EQ(load(folder() + "/fehlt.xml", standard()), nullptr);
    // Looks at the messages of the last load only, the one for the file that doesn't exist,
    // because load() clears the earlier output.
    EXPECT_NE(captured().find("fehlt"), std::string::npos) << captured();
}

TEST_F(NasConverter, TheFileHeadTellsSchemaStateAndCoordinateSystem) {
    std::string file = folder() + "/kopf.xml";
    std::string doc = nasDocument(cadastreFeatures());
    // A length of 0 makes replace() insert: the envelope goes in front of the first feature and
    // nothing is overwritten.
    doc.replace(doc.find("<gml:featureMember>"), 0,
                "<gml:boundedBy><gml:Envelope srsName=\"urn:adv:crs:ETRS89_UTM32\"><gml:lowerCorner>1 2</gml:lowerCorner>"
                "</gml:Envelope></gml:boundedBy>\n");
    write(file, doc);
    EXPECT_EQ(query(0, file), "AdV_6.0");
    EXPECT_EQ(query(1, file), "05");
    EXPECT_EQ(query(2, file), "ETRS89_UTM32");
    EXPECT_EQ(query(3, file), "undefiniert");
    // A missing file is reported in the answer itself, as a text in place of the schema name, so a
    // caller can't tell it from a value by a null result.
    EXPECT_EQ(query(0, folder() + "/nichtda.xml"), "Datei nicht vorhanden, Schema undefiniert");
    EXPECT_EQ(query(7, file), "_load: Parameterfehler");
}
