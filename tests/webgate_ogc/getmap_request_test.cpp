/*
 * Tests the steps around a WMS map that need no session: choosing service and version, reading the
 * query pairs into a WmsRequest or a WmsRefusal, building the text of the print and export
 * commands, and the small helpers of feature info and exception reports. Request tests start from
 * base(), change one pair through with() and hand the pairs to wms_readRequest, which returns 0
 * with the request filled or 1 with the refusal filled. Command and report texts are compared
 * literally, since other programs read them.
 */
#include <gtest/gtest.h>

#include "getmap_commands.h"
#include "feature_info.h"
#include "getmap_request.h"

using namespace webgate::ogc;

namespace {

// A complete request that passes as it stands, so that a refusal in a test comes from the one pair
// it changes. The order matters: WmsRefused removes VERSION by its position, the second pair. The
// box of 100 x 50 has the same proportions as the 200 x 100 pixels.
QueryPairs base() {
    return {{"SERVICE", "WMS"},   {"VERSION", "1.3.0"}, {"REQUEST", "GetMap"}, {"CRS", "EPSG:25832"},
            {"BBOX", "0,0,100,50"}, {"WIDTH", "200"},   {"HEIGHT", "100"},     {"LAYERS", "flur"},
            {"FORMAT", "image/png"}};
}

// Works on its own copy of the pairs. The first pair with exactly this key gets the new value in
// place, which keeps the order; an unknown key goes to the end.
QueryPairs with(QueryPairs q, const std::string& key, const std::string& value) {
    for (auto& [k, v] : q)
        if (k == key) {
            v = value;
            return q;
        }
    q.emplace_back(key, value);
    return q;
}

} // namespace

TEST(WmsRequest, ReadsAPlainGetMap) {
    WmsRequest r;
    WmsRefusal no;
    ASSERT_EQ(wms_readRequest(base(), r, no, 4096), 0) << no.page;
    EXPECT_EQ(r.kind, WmsRequestKind::GetMap);
    EXPECT_EQ(wms_normalizeFormat(r.format), "png");
    EXPECT_EQ(r.width, 200);
    EXPECT_DOUBLE_EQ(r.x2, 100);
    // The standard pixel of WMS is 0.28 mm wide: 100 units over 200 pixels are 0.5 units per
    // pixel, and 0.5 / 0.00028 gives a scale of about 1785.7.
    EXPECT_DOUBLE_EQ(wms_standardScale(r), 100 / (200 * 0.28e-3));
}

TEST(WmsRequest, FormatOptions) {
    WmsRequest r;
    WmsRefusal no;
    // The options hang on the media type, separated by semicolons, with a colon between name and
    // value. The scale is kept both as the text that was sent and as a number.
    ASSERT_EQ(wms_readRequest(with(base(), "FORMAT", "image/png;SCALE:2500;CLIP:false"), r, no, 4096), 0);
    EXPECT_EQ(r.scaleText, "2500");
    EXPECT_DOUBLE_EQ(r.scale, 2500);
    EXPECT_FALSE(r.clip);
}

TEST(WmsRequest, CapabilitiesJsonOnlyWhenTheNextPairSaysSo) {
    WmsRequest a, b;
    WmsRefusal no;
    // FORMAT counts as the wish for JSON when it directly follows REQUEST. In the second call the
    // same pairs stand in the other order, and the request is still valid but asks for the
    // ordinary document. The size limit of 10 plays no part, as capabilities have no picture size.
    ASSERT_EQ(wms_readRequest({{"VERSION", "1.3.0"}, {"REQUEST", "GetCapabilities"}, {"FORMAT", "json"}}, a, no, 10), 0);
    EXPECT_TRUE(a.capabilitiesJson);
    ASSERT_EQ(wms_readRequest({{"VERSION", "1.3.0"}, {"FORMAT", "json"}, {"REQUEST", "GetCapabilities"}}, b, no, 10), 0);
    EXPECT_EQ(b.kind, WmsRequestKind::GetCapabilities);
    EXPECT_FALSE(b.capabilitiesJson);
}

TEST(WmsRequest, BoxClampedBeforeTheOrderCheck) {
    WmsRequest r;
    WmsRefusal no;
    // The values far outside are pulled to plus or minus 1e15 and the request goes through: x runs
    // from -1e15 to 1e15 and y from 0 to 1e15, so the lower corner is still below the upper one.
    ASSERT_EQ(wms_readRequest(with(base(), "BBOX", "-1e20,0,1e20,5e20"), r, no, 4096), 0);
    EXPECT_DOUBLE_EQ(r.x1, -1e15);
    EXPECT_DOUBLE_EQ(r.y2, 1e15);
}

TEST(WmsRequest, LayerPrefixesGo) {
    WmsRequest r;
    WmsRefusal no;
    ASSERT_EQ(wms_readRequest(with(base(), "LAYERS", "ns:flur,gebaeude,x:punkte"), r, no, 4096), 0);
    // The prefix goes from each item on its own, not just from the start of the list, and a name
    // without a colon stays whole.
    EXPECT_EQ(r.layers, "flur,gebaeude,punkte");
}

struct Refusal {
    const char* name;
    // A parameter name for with(), or the special "-VERSION", which removes the pair instead of
    // changing it.
    const char* key;
    const char* value;
    const char* page;
    const char* code; // of the exception report
};
class WmsRefused : public testing::TestWithParam<Refusal> {};
TEST_P(WmsRefused, With400) {
    QueryPairs q = base();
    // with() can replace or append but not remove, so the missing VERSION is made by erasing the
    // second pair of base().
    if (std::string(GetParam().key) == "-VERSION")
        q.erase(q.begin() + 1);
    else
        q = with(q, GetParam().key, GetParam().value);
    WmsRequest r;
    WmsRefusal refusal;
    // The last argument is the largest width and height allowed. The refusal is read after this
    // call and the request is not.
    ASSERT_EQ(wms_readRequest(q, r, refusal, 4096), 1);
    EXPECT_EQ(refusal.status, 400);
    EXPECT_EQ(refusal.reason, "Bad Request");
    // The message for people is matched in part, the code below it in full, because client
    // programs decide by the code.
    EXPECT_NE(refusal.page.find(GetParam().page), std::string::npos) << refusal.page;
    EXPECT_EQ(refusal.code, GetParam().code);
}
// Lower and upper corner must differ as well as stand in order: the inverted box runs in x from
// 100 to 0, the flat one from 0 to 0, and both are refused. A width of 5000 fails against the
// limit of 4096 passed in the test.
INSTANTIATE_TEST_SUITE_P(
    Parameters, WmsRefused,
    testing::Values(
        Refusal{"no_version", "-VERSION", "", "Parameter VERSION fehlt", "MissingParameterValue"},
        Refusal{"unknown_request", "REQUEST", "GetLegendGraphic", "Request not recognized",
                "OperationNotSupported"},
        Refusal{"inverted_box", "BBOX", "100,0,0,50", "BBOX Parameter falsch", "InvalidParameterValue"},
        Refusal{"format_with_blank", "FORMAT", "png /OVERWRITE", "", "InvalidFormat"},
        Refusal{"format_with_quote", "FORMAT", "png\"", "", "InvalidFormat"},
        Refusal{"scale_not_a_number", "FORMAT", "image/png;SCALE:25 00", "", "InvalidFormat"},
        Refusal{"crs_code_not_digits", "CRS", "EPSG:258 32", "", "InvalidCRS"},
        Refusal{"too_wide", "WIDTH", "5000", "höchstens 4096", "InvalidParameterValue"},
        Refusal{"zero_height", "HEIGHT", "0", "unzulässig", "InvalidParameterValue"},
        Refusal{"negative_width", "WIDTH", "-3", "unzulässig", "InvalidParameterValue"},
        Refusal{"box_without_numbers", "BBOX", "a,b,c,d", "BBOX Parameter falsch", "InvalidParameterValue"},
        Refusal{"flat_box", "BBOX", "0,0,0,50", "BBOX Parameter falsch", "InvalidParameterValue"},
        Refusal{"format_of_two_words", "FORMAT", "image/gif", "image/gif", "InvalidFormat"},
        // No default box, size or format stands in for a missing one, and three numbers are no box.
        Refusal{"no_request", "REQUEST", "", "Parameter REQUEST fehlt", "MissingParameterValue"},
        Refusal{"no_box", "BBOX", "", "Parameter BBOX fehlt", "MissingParameterValue"},
        Refusal{"no_width", "WIDTH", "", "Parameter WIDTH fehlt", "MissingParameterValue"},
        Refusal{"no_height", "HEIGHT", "", "Parameter HEIGHT fehlt", "MissingParameterValue"},
        Refusal{"no_format", "FORMAT", "", "Parameter FORMAT fehlt", "MissingParameterValue"},
        Refusal{"width_of_letters", "WIDTH", "abc", "WIDTH ist keine ganze Zahl", "InvalidParameterValue"},
        Refusal{"height_with_letters", "HEIGHT", "100px", "HEIGHT ist keine ganze Zahl",
                "InvalidParameterValue"},
        Refusal{"box_of_three_numbers", "BBOX", "80000,70000,85000", "BBOX Parameter falsch",
                "InvalidParameterValue"}),
    [](const testing::TestParamInfo<Refusal>& i) { return std::string(i.param.name); });

TEST(WmsCommands, PrintQuotesDriverAndPlotter) {
    PrintSpec p;
    p.width = 256;
    p.height = 128;
    p.driver = "png";
    // The blank and the quotes in the path test the quoting: the word is wrapped in quotes and an
    // inner quote is doubled, so that a "b".png becomes a ""b"".png and the command still reads it
    // as one word.
    p.output = "/tmp/a \"b\".png";
    p.crsCode = "25832";
    p.x2 = 100;
    p.y2 = 50;
    p.scale = 1000;
    std::string t = wms_printCommand(p);
    EXPECT_EQ(t.substr(0, t.find('\n')),
              "Print /batch SIG/1 TOOL/BETRIEB.TLS SCA/1 WIDTH/256 HEIGHT/128 \"DRIVER/png\" "
              "\"PLOTTER//tmp/a \"\"b\"\".png\" BLATTRAHMEN/--- /USEWINDOW /OVERWRITE CRS/EPSG::25832");
    // The lines after the command carry the corners of the box as points, lower left first. The
    // lower corner was not set in the spec and prints as 0.
    EXPECT_NE(t.find("\nOhne Name\n999.500000/0/0/0\n#P 0.000000 0.000000\n#P 100.000000 50.000000\n\n"),
              std::string::npos);
    // A line break inside the path would end the command line and make the rest a command of its
    // own, here Quit. Quoting cannot prevent that, so no command is built at all.
    p.output = "/tmp/x\nQuit";
    EXPECT_EQ(wms_printCommand(p), "");
}

TEST(WmsCommands, ExportWithAndWithoutClipping) {
    ExportSpec e;
    e.format = "kml";
    e.name = "/tmp/out";
    e.x2 = 10;
    e.y2 = 20;
    // Clipping is what a spec asks for when clip is not set. The format name is turned to capitals
    // for the command and its log file name.
    std::string clip = wms_exportCommand(e);
    EXPECT_EQ(clip.substr(0, clip.find('\n')), "Export FORMAT/KML SIG/1 SCALE/500 RESOLUTION/0.000001 "
                                               "/FILTER_UNDEFINED LOGFILE/KMLWEBEXPORT /CLOSE_AREA \"NAME//tmp/out\"");
    // The answer j is followed by the outline of the box as points, beginning at the lower left
    // and going on to the lower right corner. Without clipping the answer is n.
    EXPECT_NE(clip.find("\nj\n#P 0.000000 0.000000\n#P 10.000000 0.000000\n"), std::string::npos);
    e.clip = false;
    std::string sel = wms_exportCommand(e);
    // Without clipping the box picks objects instead of cutting them: those inside or partly
    // inside are selected for the export. This replaces the selection, which is why it is saved
    // first and restored after. rfind with position 0 tests for the start of the text.
    EXPECT_EQ(sel.rfind("db_SaveSelection\nSelectObjectsInPolygon \"SEL/IN,PART\"\n", 0), 0u);
    EXPECT_NE(sel.find("\nn\ndb_RestoreSelection\n"), std::string::npos);
    // An unknown format gives an empty command, which a caller has to treat as a refusal.
    e.format = "dwg";
    EXPECT_EQ(wms_exportCommand(e), "");
}

#include "dispatch.h"

TEST(OgcDispatch, ServiceByQueryAndBody) {
    // The value of SERVICE is compared without regard to case and may stand at any place in the
    // query.
    EXPECT_EQ(ogc_chooseService({{"REQUEST", "GetCapabilities"}, {"SERVICE", "wms"}}), OgcService::Wms);
    // Of two SERVICE pairs the first one decides.
    EXPECT_EQ(ogc_chooseService({{"SERVICE", "WFS"}, {"SERVICE", "WMS"}}), OgcService::Wfs);
    EXPECT_EQ(ogc_chooseService({{"SERVICE", "SOS"}}), OgcService::None);
    // The operation alone does not choose a service, even one like GetMap that belongs to WMS.
    EXPECT_EQ(ogc_chooseService({{"REQUEST", "GetMap"}}), OgcService::None);
    // In a posted body WFS wins although the WMS attribute stands first, unlike the query, where
    // the first pair decides.
    EXPECT_EQ(ogc_chooseServiceByBody("<GetCapabilities service='WMS' service='WFS'/>"), OgcService::Wfs);
    EXPECT_EQ(ogc_chooseServiceByBody("<GetCapabilities service=\"WMS\"/>"), OgcService::None);
}

// A WMS request posted to /ogc: the root names the operation, its attributes are the parameters.
TEST(OgcDispatch, PostedWmsRequestBecomesItsParameters) {
    QueryPairs pairs = ogc_wmsBodyPairs(
        "<?xml version=\"1.0\"?>\n<wms:GetCapabilities xmlns:wms='http://www.opengis.net/wms' "
        "service='WMS' version=\"1.3.0\" xsi:schemaLocation='x'/>");
    // The operation comes first, without its prefix. The attributes follow in their order with
    // their names as written, and those with a prefix, the namespace declaration and the schema
    // location, are left out.
    EXPECT_EQ(pairs, (QueryPairs{{"REQUEST", "GetCapabilities"}, {"service", "WMS"}, {"version", "1.3.0"}}));
    EXPECT_TRUE(ogc_wmsBodyPairs("kein XML").empty());
}

TEST(OgcDispatch, WmsVersionHandler) {
    EXPECT_EQ(ogc_chooseWmsVersion({{"VERSION", "1.1.0"}}), WmsHandler::Serve100);
    // A WMTVER of 1.0.0 leads to the old handler even beside a VERSION of 1.3.0, while the next
    // case shows that a WMTVER of 1.1.0 does not. Without a version the newer handler serves.
    EXPECT_EQ(ogc_chooseWmsVersion({{"WMTVER", "1.0.0"}, {"VERSION", "1.3.0"}}), WmsHandler::Serve100);
    EXPECT_EQ(ogc_chooseWmsVersion({{"WMTVER", "1.1.0"}, {"VERSION", "1.3.0"}}), WmsHandler::Serve130);
    EXPECT_EQ(ogc_chooseWmsVersion({{"VERSION", "1.1.1"}, {"VERSION", "1.0.0"}}), WmsHandler::Serve130);
    EXPECT_EQ(ogc_chooseWmsVersion({}), WmsHandler::Serve130);
}

TEST(FeatureInfo, ClickedPointIsThePixelCentreFromTheTopLeft) {
    // A box of 200 x 100 units drawn as 200 x 100 pixels: pixel (i, j) covers x1 + i .. x1 + i + 1 and
    // y2 - j - 1 .. y2 - j; the point is its centre.
    struct Case {
        int i, j;
        double x, y;
    } cases[] = {{50, 25, 150.5, 274.5}, {0, 0, 100.5, 299.5}, {199, 99, 299.5, 200.5}};
    for (const Case& c : cases) {
        WmsRequest r;
        r.x1 = 100, r.y1 = 200, r.x2 = 300, r.y2 = 300;
        r.width = 200, r.height = 100, r.i = c.i, r.j = c.j;
        double px = 0, py = 0;
        // For pixel (50, 25) x is 100 + 50 + 0.5 = 150.5 and y is 300 - 25 - 0.5 = 274.5: j counts
        // downwards from the upper edge, so it is taken from y2 and not added to y1.
        wms_clickedPoint(r, px, py);
        EXPECT_DOUBLE_EQ(px, c.x) << c.i << "," << c.j;
        EXPECT_DOUBLE_EQ(py, c.y) << c.i << "," << c.j;
    }
}

TEST(FeatureInfo, ListContainsWholeItemsIgnoringCase) {
    EXPECT_EQ(wms_listContains("FLSTNR,Nutzung", "nutzung"), 1);
    EXPECT_EQ(wms_listContains("FLSTNR,Nutzung", "Nutz"), 0);
    EXPECT_EQ(wms_listContains("", "a"), 0);
}

TEST(FeatureInfo, RequestArgumentsAreQuotedWordsAndOddKeysAreLeftOut) {
    // Three fates of a pair: with a value it becomes one quoted word with inner quotes doubled,
    // without one a bare switch, and it is dropped when the key contains a blank or the value a
    // line break. The words keep the order of the pairs.
    EXPECT_EQ(wms_appendRequestArguments({{"LAYERS", "flur"}, {"X", "a \"b\""}, {"FLAG", ""}, {"A B", "1"},
                                          {"NL", "x\nPrint"}}),
              " \"LAYERS/flur\" \"X/a \"\"b\"\"\" /FLAG");
}

// A bare switch is evaluated by the interpreter: a key that would call a function or read a variable is left
// out; with a value it stands quoted, as literal text.
TEST(FeatureInfo, KeysThatTheInterpreterWouldEvaluateAreLeftOut) {
    EXPECT_EQ(wms_appendRequestArguments({{"f_unlink(work.wfl)", ""}, {"%SYSTEM.DBpassword%", ""}, {"FLAG", ""},
                                          {"f_mkdir(x)", "1"}}),
              " /FLAG \"f_mkdir(x)/1\"");
}

TEST(WmsRequest, CapabilitiesWithoutAVersionAreThoseOfTheHighestOne) {
    WmsRequest r;
    WmsRefusal no;
    ASSERT_EQ(wms_readRequest({{"SERVICE", "WMS"}, {"REQUEST", "GetCapabilities"}}, r, no, 4096), 0) << no.page;
    EXPECT_EQ(r.kind, WmsRequestKind::GetCapabilities);
    EXPECT_EQ(r.version, "1.3.0");
    WmsRequest m;
    // The same omission is an error for GetMap: the default version is meant for capabilities,
    // where a client may not know the versions yet.
    EXPECT_EQ(wms_readRequest({{"SERVICE", "WMS"}, {"REQUEST", "GetMap"}}, m, no, 4096), 1);
    EXPECT_EQ(no.page, "Parameter VERSION fehlt<br>");
}

TEST(WmsRequest, ExceptionReportsOfBothVersions) {
    WmsRefusal r{400, "Bad Request", "Ebene <a&b> unbekannt<br>", "LayerNotDefined", "LAYERS"};
    std::string media;
    // The break tag at the end of the message disappears, while the other special characters are
    // escaped: <a&b> arrives as &lt;a&amp;b&gt;. Had the whole message been escaped first, the
    // break tag would show up as text.
    EXPECT_EQ(wms_exceptionReport("1.3.0", r, media),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ServiceExceptionReport version=\"1.3.0\" "
              "xmlns=\"http://www.opengis.net/ogc\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
              "xsi:schemaLocation=\"http://www.opengis.net/ogc http://schemas.opengis.net/wms/1.3.0/exceptions_1_3_0.xsd\">"
              "<ServiceException code=\"LayerNotDefined\" locator=\"LAYERS\">Ebene &lt;a&amp;b&gt; unbekannt"
              "</ServiceException></ServiceExceptionReport>\n");
    EXPECT_EQ(media, "text/xml");
    // The older version gets another media type, a document type line and a root element without
    // namespaces. The media variable is overwritten by each call, so it has to be checked before
    // the next one.
    std::string old = wms_exceptionReport("1.1.1", r, media);
    EXPECT_EQ(media, "application/vnd.ogc.se_xml");
    EXPECT_NE(old.find("<!DOCTYPE ServiceExceptionReport SYSTEM "
                       "\"http://schemas.opengis.net/wms/1.1.1/exception_1_1_1.dtd\">\n<ServiceExceptionReport "
                       "version=\"1.1.1\"><ServiceException code=\"LayerNotDefined\">Ebene"),
              std::string::npos)
        << old;
    EXPECT_EQ(old.find("locator"), std::string::npos) << "1.1.1 knows no locator";
    // Without a message the reason stands; without a code there is no code attribute.
    std::string bare = wms_exceptionReport("1.3.0", WmsRefusal{400, "Bad Request", "", "", ""}, media);
    EXPECT_NE(bare.find("<ServiceException>Bad Request</ServiceException>"), std::string::npos) << bare;
}

TEST(WmsRequest, VersionsCompareNumberByNumber) {
    struct Case {
        const char* version;
        const char* than;
        bool above;
    };
    // 1.10.0 is above 1.3.0 because 10 is greater than 3, whereas a comparison as text would say
    // the opposite. A text that is not three plain numbers is above nothing: "1.3" and "1.3.0a"
    // both fail against 1.1.1.
    for (const Case& c : {Case{"2.0.0", "1.3.0", true}, Case{"1.3.0", "1.3.0", false}, Case{"1.10.0", "1.3.0", true},
                          Case{"1.2.0", "1.1.1", true}, Case{"1.1.0", "1.1.1", false}, Case{"x", "1.1.1", false},
                          Case{"1.3", "1.1.1", false}, Case{"1.3.0a", "1.1.1", false}})
        EXPECT_EQ(wms_versionAbove(c.version, c.than), c.above) << c.version << " " << c.than;
}
