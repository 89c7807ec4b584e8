// The 1.3.0 capabilities of a plan type, validated by xmllint against the OGC schema and read by OWSLib.
#include <cstdlib>
#include <ctime>
#include <fstream>

#include "capabilities.h"
#include "capabilities_cache.h"
#include "feature_info.h"
#include "session.h"

using namespace webgate::ogc;
using namespace plans_session;

namespace {

// Every setting goes through this one call with the same last argument, 8. TearDown and the JSON
// test pass the same 8 when they blank a variable again.
void set(const char* name, const char* value) { DBsetVariableText(session(), name, value, 8); }

// Each test starts from the same map: a 1000 by 1000 box in EPSG:25832 and two layers, flur and
// gebaeude<&>. The second name carries markup characters, so every document format has to prove
// its escaping with it.
class Capabilities : public SessionTest {
  protected:
    // Path of the CRS table that SetUp writes. The document writers take it as an argument, and
    // the cache tests also make it part of their key.
    std::string epsg;
    // The base set-up comes first because the lines after it use plans and session(). The unnamed
    // stream closes at the end of its statement, so the table is complete on disk before a writer
    // reads it.
    void SetUp() override {
        SessionTest::SetUp();
        epsg = (plans / "epsg.log").string();
        std::ofstream(epsg) << "UTM-32:D0 EPSG:25832 xy\nGEO:D0 EPSG:4326 yx\nGK3-3:D1 EPSG:31467 yx\n";
        set("WMS.Adress", "http://127.0.0.1:1/ogc_wms?a=1&");
        set("WMS.SRS", "EPSG::25832");
        set("WMS.xLow", "32500000");
        set("WMS.xLow", "500000");
        set("WMS.yLow", "5700000");
        set("WMS.xHigh", "501000");
        set("WMS.yHigh", "5701000");
        set("auskunft.planart", "Auskunft.Planarten.Kataster");
        set("Auskunft.Planart->Layerliste", "flur,gebaeude<&>");
        set("Auskunft.Planart->Layer.flur.Selektionen", "wald,,acker");
    }
    // Blanks the variables SetUp has set, while the session can still be used, and only then runs
    // the base. A variable added to SetUp belongs in this list too, and a test that sets a further
    // one blanks it itself.
    void TearDown() override {
        for (const char* v : {"WMS.Adress", "WMS.SRS", "WMS.xLow", "WMS.yLow", "WMS.xHigh", "WMS.yHigh", "auskunft.planart",
                              "Auskunft.Planart->Layerliste", "Auskunft.Planart->Layer.flur.Selektionen"})
            DBsetVariableText(session(), v, "", 8);
        SessionTest::TearDown();
    }
    // There is one caps.xml per plans directory, and a second call overwrites it. A test that
    // writes two documents must therefore finish its checks on the first before it calls this
    // again.
    std::string write(const std::string& doc) {
        std::string file = (plans / "caps.xml").string();
        std::ofstream(file) << doc;
        return file;
    }
};

} // namespace

TEST_F(Capabilities, ValidatesAgainstTheSchemaAndOwsLibListsLayersCrsAndBoxes) {
    bool ok = false;
    std::string doc = wms_writeCapabilities130(session(), epsg, ok);
    ASSERT_TRUE(ok) << doc;
    std::string file = write(doc);
    // The exit status of xmllint is the verdict, 0 only for a valid document. The schema directory
    // is joined as a string literal, so the macro must expand to one.
    std::string lint = "xmllint --noout --schema " WMS_SCHEMA_DIR "/capabilities_1_3_0.xsd '" + file + "' 2>&1";
    EXPECT_EQ(std::system(lint.c_str()), 0) << doc;
    // Run without a version argument, unlike the 1.1.1 test, which passes its version as the
    // second one.
    std::string check = "/usr/bin/python3 " WMS_TEST_DIR "/read_capabilities.py '" + file + "'";
    EXPECT_EQ(std::system(check.c_str()), 0) << doc;
}

// Overrides the layer list after SetUp, so the boxes can only come from the WMS.* settings and not
// from a layer.
TEST_F(Capabilities, APlanTypeWithoutLayersStillHasTheRootLayerAndItsBoxes) {
    set("Auskunft.Planart->Layerliste", "");
    bool ok = false;
    std::string doc = wms_writeCapabilities130(session(), epsg, ok);
    ASSERT_TRUE(ok);
    EXPECT_NE(doc.find("<BoundingBox CRS=\"EPSG:25832\" minx=\"500000\" miny=\"5700000\" maxx=\"501000\" maxy=\"5701000\"/>"),
              std::string::npos)
        << doc;
    // Easting 500000 is the central meridian of UTM zone 32, hence exactly 9 degrees for the west
    // bound. At this latitude 1000 m to the east are about 0.014 degrees, so the east bound begins
    // with 9.01; the search text stops there to leave the further digits open.
    EXPECT_NE(doc.find("<EX_GeographicBoundingBox><westBoundLongitude>9</westBoundLongitude><eastBoundLongitude>9.01"), std::string::npos) << doc;
    std::string lint = "xmllint --noout --schema " WMS_SCHEMA_DIR "/capabilities_1_3_0.xsd '" + write(doc) + "' 2>&1";
    EXPECT_EQ(std::system(lint.c_str()), 0) << doc;
}

TEST_F(Capabilities, The111DocumentValidatesAgainstTheDtdAndOwsLibReadsIt) {
    bool ok = false;
    std::string doc = wms_writeCapabilities111(session(), epsg, ok);
    ASSERT_TRUE(ok) << doc;
    EXPECT_NE(doc.find("<WMT_MS_Capabilities version=\"1.1.1\">"), std::string::npos) << doc;
    // The same box as in 1.3.0, but the attribute is called SRS in this version.
    EXPECT_NE(doc.find("<BoundingBox SRS=\"EPSG:25832\" minx=\"500000\" miny=\"5700000\" maxx=\"501000\" maxy=\"5701000\"/>"),
              std::string::npos)
        << doc;
    std::string file = write(doc);
    std::string lint = "xmllint --noout --dtdvalid " WMS_SCHEMA_DIR "/capabilities_1_1_1.dtd '" + file + "' 2>&1";
    EXPECT_EQ(std::system(lint.c_str()), 0) << doc;
    std::string check = "/usr/bin/python3 " WMS_TEST_DIR "/read_capabilities.py '" + file + "' 1.1.1";
    EXPECT_EQ(std::system(check.c_str()), 0) << doc;
    // Without layers the root layer alone is still a valid document.
    set("Auskunft.Planart->Layerliste", "");
    doc = wms_writeCapabilities111(session(), epsg, ok);
    lint = "xmllint --noout --dtdvalid " WMS_SCHEMA_DIR "/capabilities_1_1_1.dtd '" + write(doc) + "' 2>&1";
    EXPECT_EQ(std::system(lint.c_str()), 0) << doc;
}

// No schema or DTD is applied here: the fragments are searched for in the text, and xmllint only
// checks that the document is well-formed.
TEST_F(Capabilities, The100DocumentListsTheLayersWithTheMapsCrsAndBoxes) {
    bool ok = false;
    std::string doc = wms_writeCapabilities100(session(), epsg, ok);
    ASSERT_TRUE(ok) << doc;
    for (const char* part : {"<WMT_MS_Capabilities version=\"1.0.0\">", "<Format><PNG /><JPEG /></Format>",
                             "<SRS>EPSG:25832</SRS>", "<Name>flur</Name>", "<Name>gebaeude&lt;&amp;&gt;</Name>",
                             "<Get onlineResource=\"http://127.0.0.1:1/ogc_wms?a=1&amp;\"/>",
                             "<LatLonBoundingBox minx=\"9"})
        EXPECT_NE(doc.find(part), std::string::npos) << part << "\n" << doc;
    std::string lint = "xmllint --noout '" + write(doc) + "' 2>&1";
    EXPECT_EQ(std::system(lint.c_str()), 0) << doc;
}

// A layer appears once per slot: flur with "oben,unten" gives two entries, while gebaeude<&>
// without a slot list gives one with an empty slot. The name stays unescaped, since JSON needs no
// XML entities.
TEST_F(Capabilities, TheJsonFormIsJsonWithTheBoundsAndEveryLayerAndSlot) {
    set("Auskunft.Planarten.flur.Slotliste", "oben,unten");
    bool ok = false;
    std::string doc = wms_writeCapabilitiesJson(session(), epsg, "*", ok);
    ASSERT_TRUE(ok) << doc;
    std::string file = (plans / "caps.json").string();
    std::ofstream(file) << doc;
    // The script stands in double quotes for the shell, so its Python strings use single quotes.
    // The bounds are pairs with the northing first: [5700000, 500000] is the lower corner,
    // [5701000, 501000] the upper. The trailing ", d" prints the document when an assertion fails.
    std::string check = "/usr/bin/python3 -c \"import json, sys; d = json.load(open(sys.argv[1])); "
                        "assert d['crs'] == 'EPSG:25832', d; assert d['bounds'] == [[5700000, 500000], [5701000, 501000]], d; "
                        "assert [(l['name'], l['slot']) for l in d['layers']] == "
                        "[('flur', 'oben'), ('flur', 'unten'), ('gebaeude<&>', '')], d\" '" +
                        file + "'";
    EXPECT_EQ(std::system(check.c_str()), 0) << doc;
    // TearDown does not know this variable, so it is blanked here to keep the slots out of later
    // tests.
    DBsetVariableText(session(), "Auskunft.Planarten.flur.Slotliste", "", 8);
}

// The object menu of GetFeatureInfo, from the pieces of the message store.
TEST_F(Capabilities, ObjectMenuOpensEachGroupAndSubgroupOnce) {
    EXPECT_EQ(wms_objectMenu(""), "");
    EXPECT_EQ(wms_objectMenu("1"), "");
    // The pieces come in pairs of lines: a link, then its path of group, subgroup and entry
    // separated by "|". Plan occurs three times and Druck twice, yet each may be opened only once.
    std::string m = wms_objectMenu("a.html\nPlan|Druck|A4\nb.html\nPlan|Druck|A3\nc.html\nPlan|Info|<Akte>\n");
    // Counts occurrences in the finished menu, so that a group opened twice is noticed and not
    // merely one that is missing.
    auto count = [&](const std::string& part) {
        int n = 0;
        for (std::size_t at = m.find(part); at != std::string::npos; at = m.find(part, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("<li>Plan"), 1) << m;
    EXPECT_EQ(count(">Druck</a>"), 1) << m;
    // A subgroup takes the link of its first entry: Druck points to a.html although A3 below it
    // has b.html.
    for (const char* part : {"<li><a href=\"a.html\">Druck</a>", "<li><a href=\"a.html\">A4</a>",
                             "<li><a href=\"b.html\">A3</a>", "<li><a href=\"c.html\">Info</a>",
                             "<li><a href=\"c.html\">&lt;Akte&gt;</a>"})
        EXPECT_EQ(count(part), 1) << part << "\n" << m;
    // Entries keep the order of the input, A4 before A3, and are not sorted.
    EXPECT_LT(m.find(">A4<"), m.find(">A3<")) << m;
    EXPECT_EQ(m.rfind("</div>"), m.size() - std::string("</div>").size() - (m.back() == '\n' ? 1 : 0)) << m;
}

// A kept document is served without building it again until something it could show changes: a setting, the
// data (an object made), the language; the same value set again is no change.
TEST_F(Capabilities, AKeptDocumentIsServedUntilTheWorkFileChanges) {
    // The cache calls this only when it has no usable document. The status and media type are
    // given before the body is written.
    auto build = [this](WfsAnswer& out) {
        bool ok = false;
        std::string doc = wms_writeCapabilities130(session(), epsg, ok);
        out.begin("text/xml", ok ? 200 : 500, ok ? "OK" : "Error");
        out.write(doc);
    };
    // Uses a fresh answer on each call, so the text compared is what this call delivered. The key
    // begins differently from that of the revalidation test, which keeps the two tests' documents
    // apart.
    auto served = [&]() {
        WfsTextAnswer a;
        ogc_cachedCapabilities(session(), "test 1.3.0\n" + epsg, build, a);
        EXPECT_EQ(a.status, 200);
        EXPECT_EQ(a.media, "text/xml");
        return a.body;
    };
    // The counter runs on across tests of the same program, so each check is relative to this
    // starting value.
    unsigned long built = ogc_capabilitiesBuilt();
    std::string first = served();
    EXPECT_EQ(ogc_capabilitiesBuilt(), built + 1);
    EXPECT_EQ(served(), first);
    EXPECT_EQ(ogc_capabilitiesBuilt(), built + 1) << "kept";
    bool ok = false;
    // Calls the writer directly, past the cache, and so does not raise the counter: the next
    // rebuild is expected to be built + 2.
    EXPECT_EQ(first, wms_writeCapabilities130(session(), epsg, ok)) << "the builder's own document";

    set("WMS.xHigh", "502000");
    std::string changed = served();
    EXPECT_EQ(ogc_capabilitiesBuilt(), built + 2);
    EXPECT_NE(changed.find("maxx=\"502000\""), std::string::npos) << changed;
    set("WMS.xHigh", "502000");
    EXPECT_EQ(served(), changed);
    EXPECT_EQ(ogc_capabilitiesBuilt(), built + 2) << "the same value again";

    // The change generation must rise when an object is added; the rebuild that follows shows that
    // the cache notices data changes as well as settings.
    uint64_t before = DBchangeGeneration(session());
    DBSegment* seg = DBaddSegment(session(), 7);
    DBPlan* plan = DBaddPlan(seg, "Neu", 1, 0.0, 0.0, 1000.0, 1000.0, 1000.0, "", 0, 0, 0, 3, "", 0.01);
    int16_t key = 5;
    ASSERT_NE(DBaddObject(plan, &key, 1), nullptr);
    EXPECT_GT(DBchangeGeneration(session()), before);
    served();
    EXPECT_EQ(ogc_capabilitiesBuilt(), built + 3) << "after the data changed";

    const char* language = reinterpret_cast<const char*>(SYSglobalFlag(GF_LANGUAGE));
    std::string kept = language ? language : "";
    // Picks a language that surely differs from the current one: EN becomes DE, anything else, an
    // unset one included, becomes EN. The last line of the test puts the former text back.
    SYSglobalFlag(GF_LANGUAGE, 1, reinterpret_cast<std::intptr_t>(kept == "EN" ? "DE" : "EN"));
    served();
    EXPECT_EQ(ogc_capabilitiesBuilt(), built + 4) << "after the language changed";
    SYSglobalFlag(GF_LANGUAGE, 1, reinterpret_cast<std::intptr_t>(kept.c_str()));
}

TEST_F(Capabilities, AKeptDocumentRevalidatesAndChangesItsTagWithItsText) {
    auto build = [this](WfsAnswer& out) {
        bool ok = false;
        std::string doc = wms_writeCapabilities130(session(), epsg, ok);
        out.begin("text/xml", ok ? 200 : 500, ok ? "OK" : "Error");
        out.write(doc);
    };
    // Gives an empty string for a header that is not there, so a missing ETag fails the check for
    // a non-empty tag below.
    auto header = [](const WfsTextAnswer& a, const char* name) {
        for (const auto& [k, v] : a.headers)
            if (k == name) return v;
        return std::string();
    };
    // A null pointer stands for a request without conditions, which gets the full document.
    auto served = [&](const OgcConditions* conditions) {
        WfsTextAnswer a;
        ogc_cachedCapabilities(session(), "revalidate 1.3.0\n" + epsg, build, a, conditions);
        return a;
    };
    WfsTextAnswer first = served(nullptr);
    ASSERT_EQ(first.status, 200);
    std::string tag = header(first, "ETag"), modified = header(first, "Last-Modified");
    EXPECT_EQ(header(first, "Cache-Control"), "no-cache");
    ASSERT_FALSE(tag.empty());
    std::time_t when = 0;
    ASSERT_TRUE(ogc_readHttpDate(modified, when)) << modified;
    // The date is that of the build just made; five seconds leave room for a slow run and for the
    // whole seconds of an HTTP date.
    EXPECT_LE(std::abs(std::time(nullptr) - when), 5);
    // The conditions a client sends, and what it gets.
    struct Case {
        // The first text is If-None-Match, the second If-Modified-Since. A weak tag, a list
        // containing the tag and "*" all match. A date ten seconds before the document's gives
        // 200, and an unreadable date is ignored.
        OgcConditions conditions;
        int status;
    } cases[] = {
        {{tag, ""}, 304},
        {{"W/" + tag, ""}, 304},
        {{"\"other\", " + tag, ""}, 304},
        {{"*", ""}, 304},
        {{"\"other\"", modified}, 200}, // If-None-Match decides alone
        {{"", modified}, 304},
        {{"", ogc_httpDate(when - 10)}, 200},
        {{"", "kein Datum"}, 200},
    };
    for (const Case& c : cases) {
        WfsTextAnswer a = served(&c.conditions);
        EXPECT_EQ(a.status, c.status) << c.conditions.ifNoneMatch << " / " << c.conditions.ifModifiedSince;
        // A 304 has no body but still carries the tag, which stays the same through all cases
        // because nothing is changed in between.
        EXPECT_EQ(a.body.empty(), c.status == 304);
        EXPECT_EQ(header(a, "ETag"), tag);
    }
    // A change of the document's text gives another tag; the same text again gives the same one.
    set("WMS.xHigh", "503000");
    // The client still holds the old tag; since the text now differs, it must get 200 with the new
    // document instead of 304.
    OgcConditions held{tag, ""};
    WfsTextAnswer changed = served(&held);
    EXPECT_EQ(changed.status, 200);
    EXPECT_NE(header(changed, "ETag"), tag);
    EXPECT_NE(changed.body.find("503000"), std::string::npos);
}

TEST(HttpDate, WrittenAndReadBack) {
    EXPECT_EQ(ogc_httpDate(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
    std::time_t t = 0;
    EXPECT_TRUE(ogc_readHttpDate("Sun, 06 Nov 1994 08:49:37 GMT", t));
    EXPECT_EQ(t, 784111777);
    // An empty text, an unknown month name and a date without weekday and time must all be
    // refused.
    for (const char* bad : {"", "Sun, 06 Xyz 1994 08:49:37 GMT", "06 Nov 1994"})
        EXPECT_FALSE(ogc_readHttpDate(bad, t)) << bad;
}

TEST(FillPiece, MarkersInOrderAndByPosition) {
    // Plain markers take the values in order, and %d takes text just as %s does; "%%" becomes a
    // single percent sign.
    EXPECT_EQ(wms_fillPiece("a%sb%dc%%", {"1", "2"}), "a1b2c%");
    // Numbered markers choose by position, counted from 1. Only two values are given, so the third
    // marker leaves nothing behind.
    EXPECT_EQ(wms_fillPiece("%2$s-%1$s-%3$s", {"x", "y"}), "y-x-");
    EXPECT_EQ(wms_fillPiece("%s%s", {"only"}), "only");
    // A percent sign at the very end starts no marker and is kept.
    EXPECT_EQ(wms_fillPiece("100%", {}), "100%");
}
