// NASparse against GDAL's NAS reader: the same features, classes, object numbers, attribute values and
// geometry; the geometry builder's rules on rings, arcs and circles; bad documents.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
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

// Most tests here write a small NAS document into one temporary folder, import it with the
// NASparse command and read the objects back from the work file through readObject. The results
// are compared with gdalFeatures for the large fixture and with literal values elsewhere. The
// folder is made on the first call and shared by all tests, as is the session's work file. Plans
// are found by the file's base name, so importNas removes an older plan of that name before it
// imports.
std::string folder() {
    static std::string d = tempDir("xml");
    return d;
}

// The plan NASparse makes for a file: named by the file's base name.
DBPlan* nasPlan(const std::string& file) {
    // "/tmp/a/cadastre.xml" becomes "cadastre.xml" and then "cadastre". Without a slash, npos + 1
    // wraps to 0 and the whole name is used.
    std::string name = file.substr(file.find_last_of('/') + 1);
    name = name.substr(0, name.rfind('.'));
    return DBplanOfSegmentByName(DBsegmentFromID(root(), 150), name.c_str());
}

// The map is keyed by object number, so objects that share a number collapse into one entry and
// the size counts distinct numbers.
std::map<std::string, Ours> importNas(const std::string& file, std::string* output = nullptr) {
    DBPlan* old = nasPlan(file);
    // Without this, objects from an earlier import of the same base name could be taken for the
    // result of this one.
    if (old) DBdeletePlan(old);
    std::string r = call("NASparse " + file);
    // Handed over before the plan is looked up, so the messages reach the caller even when the
    // import made no plan.
    if (output) *output = captured();
    std::map<std::string, Ours> out;
    DBPlan* plan = nasPlan(file);
    if (!plan) return out;
    for (DBObject* o = DBfirstObjectOfPlan(plan); o; o = DBnextObjectOfPlan(o)) {
        Ours x = readObject(o);
        // An object without OBNR ends up under the empty key, since [] creates the entry it does
        // not find.
        out[x.attributes["OBNR"]] = x;
    }
    return out;
}

bool onCircle(const Pt& p, double cx, double cy, double r) { return std::abs(std::hypot(p.x - cx, p.y - cy) - r) < 1e-6; }

// Solves for the centre that has the same distance to all three points. d is four times the signed
// area of their triangle, so the points must not lie on one line, where d would be 0. For (0,0),
// (1,1), (2,0): d is -4, the centre (1,0) and r is 1.
void circleThrough(const Pt& a, const Pt& b, const Pt& c, double& cx, double& cy, double& r) {
    double d = 2 * (a.x * (b.y - c.y) + b.x * (c.y - a.y) + c.x * (a.y - b.y));
    double a2 = a.x * a.x + a.y * a.y, b2 = b.x * b.x + b.y * b.y, c2 = c.x * c.x + c.y * c.y;
    cx = (a2 * (b.y - c.y) + b2 * (c.y - a.y) + c2 * (a.y - b.y)) / d;
    cy = (a2 * (c.x - b.x) + b2 * (a.x - c.x) + c2 * (b.x - a.x)) / d;
    r = std::hypot(a.x - cx, a.y - cy);
}

} // namespace

TEST(NasImport, FeaturesMatchGdalsNasReader) {
    std::string file = folder() + "/cadastre.xml";
    write(file, nasDocument(cadastreFeatures()));
    std::string raw;
    std::vector<PeerFeature> peer = gdalFeatures(file, &raw);
    // Stops the test when ogrinfo gave nothing; otherwise the loop over peer would compare nothing
    // and pass.
    ASSERT_EQ(peer.size(), 7u) << raw;
    std::map<std::string, Ours> ours = importNas(file);
    // Equal sizes, together with the lookup of each peer feature below, show that neither side has
    // a feature the other lacks.
    ASSERT_EQ(ours.size(), peer.size());
    for (const PeerFeature& f : peer) {
        SCOPED_TRACE(f.fields.at("gml_id"));
        ASSERT_TRUE(ours.count(f.fields.at("gml_id")));
        const Ours& o = ours.at(f.fields.at("gml_id"));
        EXPECT_EQ(o.attributes.at("OART"), f.layer);
        for (const auto& [name, value] : f.fields) {
            // Already matched as the map key; on our side it is stored as OBNR.
            if (name == "gml_id") continue;
            SCOPED_TRACE(name);
            const std::string* mine = attributeFor(o, name);
            ASSERT_NE(mine, nullptr);
            const std::string& type = f.types.at(name);
            if (type == "Real" || type == "Integer") {
                // Compared as numbers, since the two sides may write the same value with different
                // digits.
                EXPECT_DOUBLE_EQ(std::atof(mine->c_str()), std::atof(value.c_str()));
            } else if (type == "StringList") {
                // "(2:a,b)": the values of the repeated property, which we keep one per line.
                std::string items = value.substr(value.find(':') + 1);
                items.pop_back();
                std::string joined;
                for (char c : items) joined += c == ',' ? std::string("\r\n") : std::string(1, c);
                EXPECT_EQ(*mine, cleaned(joined));
            } else {
                EXPECT_EQ(*mine, cleaned(value));
            }
        }
        // outline() drops the single return point that ends an area with inner rings, which GDAL's
        // rings do not have; the ring counts could not agree otherwise.
        std::vector<Ring> mine = outline(o);
        if (f.wkt.empty()) {
            EXPECT_TRUE(mine.empty() && o.symbols.empty());
        } else if (f.wkt.rfind("POINT", 0) == 0) {
            ASSERT_EQ(o.symbols.size(), 1u);
            EXPECT_DOUBLE_EQ(o.symbols[0].first, f.rings[0][0].x);
            EXPECT_DOUBLE_EQ(o.symbols[0].second, f.rings[0][0].y);
        } else if (f.wkt.find("CIRCULARSTRING (150 140") != std::string::npos) {
            // A full circle: GDAL keeps the three points and one on the remaining arc; ours are the three
            // points and the three arc middles, all on the same circle.
            ASSERT_EQ(mine.size(), 1u);
            const Ring& g = f.rings[0];
            // The circle is taken from GDAL's three given points, so our seven are measured
            // against an independent centre and radius.
            double cx, cy, r;
            circleThrough(g[0], g[1], g[2], cx, cy, r);
            ASSERT_EQ(mine[0].size(), 7u);
            for (const Pt& p : mine[0]) EXPECT_TRUE(onCircle(p, cx, cy, r)) << p.x << " " << p.y;
            // Index 5 is the middle of the arc from the third point back to the first, the same
            // point GDAL adds as its fourth.
            EXPECT_NEAR(mine[0][5].x, g[3].x, 1e-9);
            EXPECT_NEAR(mine[0][5].y, g[3].y, 1e-9);
            EXPECT_EQ(o.areas, 1);
        } else {
            ASSERT_EQ(mine.size(), f.rings.size()) << f.wkt;
            for (std::size_t i = 0; i < mine.size(); ++i) {
                ASSERT_EQ(mine[i].size(), f.rings[i].size()) << f.wkt;
                for (std::size_t k = 0; k < mine[i].size(); ++k) {
                    EXPECT_DOUBLE_EQ(mine[i][k].x, f.rings[i][k].x);
                    EXPECT_DOUBLE_EQ(mine[i][k].y, f.rings[i][k].y);
                    EXPECT_EQ(mine[i][k].link, f.rings[i][k].link) << f.wkt << " point " << k;
                }
            }
            // Each fixture geometry that reaches this branch must be an area; a plain line added
            // to the fixtures would fail here.
            EXPECT_EQ(o.areas, 1);
        }
    }
}

TEST(NasImport, AttributesByPathRepeatsReferencesAndAngles) {
    std::string file = folder() + "/values.xml";
    write(file, nasDocument(member("<AX_Flurstueck gml:id=\"urn:adv:oid:DENW36AL1000Val\">"
                                   "<lebenszeitintervall><AA_Lebenszeitintervall><beginnt>2019-01-01T12:00:00Z</beginnt>"
                                   "</AA_Lebenszeitintervall></lebenszeitintervall>"
                                   "<name>A</name><name>B</name>"
                                   "<istGebucht xlink:href=\"urn:adv:oid:DENW36AL10000Bst\"/>"
                                   "<drehwinkel uom=\"urn:adv:uom:rad\">0</drehwinkel>"
                                   "<winkel uom=\"urn:adv:uom:rad\">1.5707963267948966</winkel>"
                                   "</AX_Flurstueck>")));
    auto ours = importNas(file);
    ASSERT_EQ(ours.size(), 1u);
    const Ours& o = ours.begin()->second;
    EXPECT_EQ(o.attributes.at("OBNR"), "DENW36AL1000Val");
    // The key is the element path joined with "|", and colons in the value become "_".
    EXPECT_EQ(o.attributes.at("lebenszeitintervall|AA_Lebenszeitintervall|beginnt"), "2019-01-01T12_00_00Z");
    EXPECT_EQ(o.attributes.at("name"), "A\r\nB");
    EXPECT_EQ(o.attributes.at("istGebucht"), "DENW36AL10000Bst");
    // A reference is stored twice, as the value of its element and under the name of its XML
    // attribute in brackets, both without the urn prefix.
    EXPECT_EQ(o.attributes.at("istGebucht[xlink_href]"), "DENW36AL10000Bst");
    // Radians become gon counted the other way: pi/2 is 100 gon, and 400 - 100 gives 300. An angle
    // of 0 comes out as 400, not 0.
    EXPECT_EQ(o.attributes.at("drehwinkel"), "400.000000");
    EXPECT_EQ(o.attributes.at("winkel"), "300.000000");
    // "urn:adv:uom:rad" loses "urn:" and then "adv:"; the colon that is left turns into "_".
    EXPECT_EQ(o.attributes.at("drehwinkel[uom]"), "uom_rad");
}

TEST(NasImport, TextPresentationBecomesATextAtItsPosition) {
    std::string file = folder() + "/cadastre.xml";
    // The same file name as in the comparison with GDAL; importNas replaces the plan, so the order
    // of the two tests does not matter.
    write(file, nasDocument(cadastreFeatures()));
    auto ours = importNas(file);
    const Ours& o = ours.at("DENW36AL40000Pto");
    ASSERT_EQ(o.texts.size(), 1u);
    EXPECT_EQ(o.texts[0], "17/3");
    const TextSettings& t = o.textSettings[0];
    EXPECT_DOUBLE_EQ(t.x, 105);
    EXPECT_DOUBLE_EQ(t.y, 205);
    // M_PI * 0.005 turns gon into radians, 400 gon being a full turn, so the 370 gon here are
    // about 5.812.
    EXPECT_NEAR(t.angle, (400.0 - 30.0) * M_PI * 0.005, 1e-6);
    EXPECT_EQ(t.size, 200);
    EXPECT_EQ(t.mode, 3 + 24); // centred, middle
    ASSERT_EQ(o.symbols.size(), 1u);
}

TEST(NasImport, CoordinatesWithRunsOfBlanksAndThreeDimensions) {
    std::string file = folder() + "/blanks.xml";
    write(file, nasDocument(
                    member("<AX_Gebaeude gml:id=\"DENW36AL2000Bl1\"><position><gml:LineString><gml:posList>"
                           "1 2    3   4\n 5 6</gml:posList></gml:LineString></position></AX_Gebaeude>") +
                    member("<AX_Gebaeude gml:id=\"DENW36AL2000Bl2\"><position><gml:LineString>"
                           "<gml:posList srsDimension=\"3\">1 2 9 3 4 9 5 6 9</gml:posList></gml:LineString></position>"
                           "</AX_Gebaeude>")));
    auto ours = importNas(file);
    for (const char* id : {"DENW36AL2000Bl1", "DENW36AL2000Bl2"}) {
        SCOPED_TRACE(id);
        const Ours& o = ours.at(id);
        ASSERT_EQ(o.rings.size(), 1u);
        ASSERT_EQ(o.rings[0].size(), 3u);
        // Both documents must give 1 2, 3 4, 5 6. In the second the third number of each triple,
        // 9, is dropped; reading it in pairs would put 4 9 at index 2.
        EXPECT_DOUBLE_EQ(o.rings[0][2].x, 5);
        EXPECT_DOUBLE_EQ(o.rings[0][2].y, 6);
        EXPECT_EQ(o.areas, 0);
    }
}

TEST(NasImport, BadCoordinatesAreToldWithTheirLineAndBuildNothing) {
    std::string file = folder() + "/nan.xml";
    write(file, nasDocument(member("<AX_Gebaeude gml:id=\"DENW36AL2000NaN\"><position><gml:Polygon><gml:exterior>"
                                   "<gml:LinearRing><gml:posList>0 0 1 0\nNaN 1 0 0</gml:posList></gml:LinearRing>"
                                   "</gml:exterior></gml:Polygon></position><name>x</name></AX_Gebaeude>") +
                            member("<AX_Gebaeude gml:id=\"DENW36AL2000Odd\"><position><gml:Point><gml:pos>1 2 3"
                                   "</gml:pos></gml:Point></position></AX_Gebaeude>")));
    std::string out;
    auto ours = importNas(file, &out);
    // Unreadable coordinates cost a feature its geometry, not its place: both objects exist, and
    // the name that follows the bad position is still read.
    ASSERT_EQ(ours.size(), 2u);
    // The line number counts from the top of the document, so it shifts when nasDocument or member
    // puts a different number of lines before the feature.
    EXPECT_NE(out.find("Fehler Objekt DENW36AL2000NaN, Zeile 7: Koordinate nicht lesbar: NaN"), std::string::npos)
        << out;
    EXPECT_NE(out.find("Fehler Objekt DENW36AL2000Odd"), std::string::npos) << out;
    EXPECT_TRUE(ours.at("DENW36AL2000NaN").rings.empty());
    EXPECT_EQ(ours.at("DENW36AL2000NaN").attributes.at("name"), "x");
    EXPECT_TRUE(ours.at("DENW36AL2000Odd").symbols.empty());
}

TEST(NasImport, BrokenDocumentsKeepTheWholeFeaturesOnly) {
    std::string whole = nasDocument(cadastreFeatures());
    std::string file = folder() + "/broken.xml";
    // Cut inside the second parcel: the first stays, the second is taken out again.
    write(file, whole.substr(0, whole.find("05123400100002")));
    std::string out;
    auto ours = importNas(file, &out);
    EXPECT_EQ(ours.size(), 1u);
    EXPECT_TRUE(ours.count("DENW36AL10000AbC"));
    EXPECT_NE(out.find("XML-Fehler"), std::string::npos) << out;
    EXPECT_NE(out.find("Zeile"), std::string::npos) << out;

    // Nested entities: Expat's expansion limit refuses the document before its memory grows.
    std::string bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE a [<!ENTITY e0 \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\">";
    // Each of the 11 levels refers four times to the one below, so &e11; would expand to 4^11 =
    // 4194304 copies of e0 from a document of a few lines.
    for (int i = 1; i < 12; ++i)
        bomb += "<!ENTITY e" + std::to_string(i) + " \"" + std::string("&e") + std::to_string(i - 1) + ";&e" +
                std::to_string(i - 1) + ";&e" + std::to_string(i - 1) + ";&e" + std::to_string(i - 1) + ";\">";
    bomb += "]>\n<a><gml:featureMember><AX_Gebaeude gml:id=\"DENW36AL2000Bom\"><name>&e11;</name></AX_Gebaeude>"
            "</gml:featureMember></a>\n";
    std::string bombFile = folder() + "/bomb.xml";
    write(bombFile, bomb);
    // importNas assigns out afresh, so the error text of the cut document cannot satisfy the check
    // below.
    ours = importNas(bombFile, &out);
    EXPECT_TRUE(ours.empty());
    EXPECT_NE(out.find("XML-Fehler"), std::string::npos) << out;

    // A file that cannot be opened gives the answer "#0" and must not leave an empty plan behind.
    EXPECT_EQ(call("NASparse " + folder() + "/missing.xml"), "#0");
    EXPECT_EQ(nasPlan(folder() + "/missing.xml"), nullptr);
}

TEST(NasImport, WideningObjectNumbers) {
    std::string file = folder() + "/ids.xml";
    write(file, nasDocument(member("<AX_Gebaeude gml:id=\"DEBWabcd12345678\"><k>DEBWabcd1234567x</k>"
                                   "<l>DEBWabcd123456789</l></AX_Gebaeude>")));
    importNas(file);
    DBObject* o = DBfirstObjectOfPlan(nasPlan(file));
    ASSERT_NE(o, nullptr);
    // The command text names only attributes, so the object to change has to be selected
    // beforehand.
    DBselectObjectsByObjectlist(root(), 2, &o, 1);
    call("NASmodifyIDs16to18 OBNR k l");
    Ours x = readObject(o);
    // OBNR and k have 16 characters and grow to 18, with the endings O0 and O1. The value of l has
    // 17, so it is no 16-character number and stays as it was.
    EXPECT_EQ(x.attributes.at("OBNR"), "DEBWabcd12345678O0");
    EXPECT_EQ(x.attributes.at("k"), "DEBWabcd1234567xO1");
    EXPECT_EQ(x.attributes.at("l"), "DEBWabcd123456789");
}
