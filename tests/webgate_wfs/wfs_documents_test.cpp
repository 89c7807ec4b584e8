// The WFS documents written into memory: capabilities, DescribeFeatureType and GetFeature on the demo's data
// model, their exceptions, forms and filters.
#include "wfs_capabilities.h"
#include "wfs_describe.h"
#include "wfs_features.h"
#include "wfs_fixture.h"
#include "wfs_getfeature.h"

#include <tuple>

using namespace webgate::ogc;
using namespace wfs_test;

namespace {

// Checks the WFS answers as text: a test on the demo's model builds a request, has a WfsTextAnswer
// filled and then searches, counts or lints its body. Documents and the parameterised Filters take
// their data model from WfsDemo, which is set up anew for each test, so a test may add classes and
// attributes or delete the class segment without regard to the next one. The suites that start
// with Wfs need no session and call the functions for names, filters, formats and values directly.
// The counts 35, 32 and 71 that recur are the demo's parcels, buildings and boundary points.
class Documents : public WfsDemo {};

TEST_F(Documents, CapabilitiesListTheClassesWithKeysAndTheServiceAddress) {
    ASSERT_EQ(run("ClassCreate \"Ohne\" \"\" \"\"\n"), 0) << Output::take();
    WfsTextAnswer out;
    wfs_writeCapabilities110(ctx, out, 0);
    EXPECT_EQ(out.status, 200);
    EXPECT_EQ(out.media, "text/xml");
    EXPECT_EQ(xmllint(out.body), "ok");
    for (const char* name : {"Flurstueck", "Gebaeude", "Grenzpunkt"})
        EXPECT_EQ(count(out.body, std::string("<wfs:Name>") + name + "</wfs:Name>"), 1) << name;
    EXPECT_EQ(count(out.body, "<wfs:FeatureType>"), 3); // neither the class without keys nor the root class
    EXPECT_NE(out.body.find("xlink:href=\"http://wfs.example:8080/ogc_wfs?\""), std::string::npos);
    EXPECT_NE(out.body.find("<wfs:DefaultSRS>EPSG:25832</wfs:DefaultSRS>"), std::string::npos);
    // Each type's extent is that of its features, in degrees, in full: the village lies at 8.68 E, 50.36 N,
    // and three decimals would move its corner by up to a hundred metres. The buildings lie within the
    // parcels.
    auto boxOf = [&](const std::string& name) {
        std::size_t at = out.body.find("<wfs:Name>" + name + "</wfs:Name>");
        // The search starts at the type's own name, so it finds the first corner after that name
        // and not the one of a type listed earlier.
        std::size_t lower = out.body.find("<ows:LowerCorner>", at);
        // The tag <ows:LowerCorner> has 17 characters. The 36 after it are two numbers of 17
        // characters each, the blank between them and the < of the closing tag, which proves that
        // no further digits follow.
        return at == std::string::npos ? std::string() : out.body.substr(lower + 17, 36);
    };
    EXPECT_EQ(boxOf("Flurstueck"), "8.680872717063238 50.35722876011437<") << out.body;
    EXPECT_EQ(boxOf("Gebaeude"), "8.680962002069203 50.35742938638281<") << out.body;
}

TEST_F(Documents, CapabilitiesWithoutAddressOrDataModel) {
    DBsetVariableText(ctx, "WMS.Adress", "", 8);
    WfsTextAnswer none;
    wfs_writeCapabilities110(ctx, none, 0);
    // Without an address the answer is a short HTML page rather than a WFS exception, and the text
    // is compared whole, so a change of wording shows here.
    EXPECT_EQ(none.body, "<html><body>Error: WebServer not initialised</body></html>");
    ASSERT_EQ(run("InitializeParameter WMS.Adress VALUE/http://wfs.example/\n"), 0);
    // The address is set again first, so that the second answer gets past the address check and
    // shows the effect of the missing class segment alone. The selection is dropped before the
    // segment goes, as in the fixture's TearDown.
    DBdeselectAll(ctx);
    DBdeleteSegment(DBsegmentFromID(ctx, 65100));
    WfsTextAnswer empty;
    wfs_writeCapabilities110(ctx, empty, 0);
    EXPECT_EQ(count(empty.body, "<wfs:FeatureType>"), 0);
    // A missing class segment does not break the document off: the root element is still closed,
    // no type is listed, and the reason appears in the session's output instead of the answer.
    EXPECT_NE(empty.body.find("</wfs:WFS_Capabilities>"), std::string::npos);
    EXPECT_NE(Output::take().find("Klassensegment 65100"), std::string::npos);
}

// 1.0.0 offers GetCapabilities alone; its feature type list may not be empty, so it names the types
// (served by 1.1.0) and validates against the 1.0.0 schema.
TEST_F(Documents, Capabilities100NameTheServiceOnly) {
    WfsTextAnswer out;
    wfs_writeCapabilities100(ctx, out);
    EXPECT_EQ(xmllint(out.body, OGC_SCHEMA_DIR "/schemas.opengis.net/wfs/1.0.0/WFS-capabilities.xsd"), "ok");
    EXPECT_NE(out.body.find("<WFS_Capabilities version=\"1.0.0\""), std::string::npos);
    EXPECT_EQ(count(out.body, "<FeatureType>"), 3);
    EXPECT_NE(
        out.body.find("<FeatureType><Name>Flurstueck</Name><Title>Flurstueck</Title><SRS>EPSG:25832</SRS>"),
        std::string::npos);
    // The schema check alone would not notice an operation offered too much, so its absence is
    // tested separately.
    EXPECT_EQ(out.body.find("<GetFeature>"), std::string::npos);
    EXPECT_NE(out.body.find("<Get onlineResource=\"http://wfs.example:8080/ogc_wfs?\"/>"), std::string::npos);
}

TEST_F(Documents, DescribeFeatureTypeDeclaresTheComponentsInOrder) {
    // These two attributes join the four that the fixture gave the class. The first is a label in
    // one language for the existing FLSTNR, the second a text component that comes last in the
    // expected order.
    ASSERT_EQ(run("AddAttribut ELN.A_DEFLSTNR Flurstücksnummer ID/db_ClassObjectByName(Flurstueck)\n"
                  "AddAttribut ELN.T_1 Beschriftung ID/db_ClassObjectByName(Flurstueck)\n"),
              0);
    WfsTextAnswer out;
    // Keine is no class of the model. It is passed over without spoiling the answer for
    // Flurstueck, hence exactly one declared feature element below.
    wfs_describeFeatureType(ctx, get({{"TYPENAME", "Flurstueck,Keine"}}), out);
    EXPECT_EQ(out.media, "text/xml; charset=utf-8");
    EXPECT_EQ(xmllint(out.body), "ok");
    EXPECT_EQ(count(out.body, "substitutionGroup=\"gml:_Feature\""), 1);
    // The four positions in the text stand for the order of the declarations, which has to follow
    // the order of the AddAttribut calls: FLSTNR, NUTZUNG, Grenze, then the added Beschriftung.
    std::size_t a = out.body.find("name=\"FLSTNR\" type=\"xsd:string\""),
                b = out.body.find("name=\"NUTZUNG\""),
                c = out.body.find("name=\"Grenze\" type=\"gml:MultiPolygonPropertyType\""),
                d = out.body.find("name=\"Beschriftung\" type=\"gml:PointPropertyType\"");
    ASSERT_NE(a, std::string::npos);
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    EXPECT_LT(c, d) << out.body; // a text component is declared even with "_"
    EXPECT_EQ(out.body.find("Flurstücksnummer"), std::string::npos); // the language label is no element
    // The table's types: FLSTNR is a text field, FLAECHE an integer one of the parcels and a real one of the
    // buildings (as ogrinfo reads the demo's DBF files).
    EXPECT_NE(out.body.find("name=\"FLAECHE\" type=\"xsd:int\""), std::string::npos) << out.body;
    // The longer text must start at the position already held in b, so it is the same element that
    // carries the type and not a second one of that name.
    EXPECT_EQ(out.body.find("name=\"NUTZUNG\" type=\"xsd:string\""), b) << out.body;
    // The fixture gives the buildings no FLAECHE, so it is added here to show that one column name
    // gets its type from the table of each class: int for the parcels, double for the buildings.
    ASSERT_EQ(run("AddAttribut ELN.AFLAECHE FLAECHE ID/db_ClassObjectByName(Gebaeude)\n"), 0);
    WfsTextAnswer buildings;
    wfs_describeFeatureType(ctx, get({{"TYPENAME", "Gebaeude"}}), buildings);
    EXPECT_NE(buildings.body.find("name=\"FLAECHE\" type=\"xsd:double\""), std::string::npos)
        << buildings.body;
    EXPECT_NE(buildings.body.find("name=\"ADRESSE\" type=\"xsd:string\""), std::string::npos)
        << buildings.body;
}

// A request that names no type means all three, by GET as well as by a POST body without TypeName
// elements (the last case). The second case also has blanks around a name, which are trimmed, and
// the prefix tvl without a declaration, which is accepted.
TEST_F(Documents, DescribeFeatureTypeWithoutTypeNameDescribesEveryType) {
    WfsTextAnswer out;
    wfs_describeFeatureType(ctx, get({{"SERVICE", "WFS"}}), out);
    EXPECT_EQ(out.status, 200);
    EXPECT_EQ(count(out.body, "substitutionGroup=\"gml:_Feature\""), 3) << out.body;
    // TypeName elements with any prefix; type names with the capabilities' own or a bound one.
    struct Case {
        std::string body;
        int types;
    } cases[] = {
        {"<wfs:DescribeFeatureType xmlns:wfs=\"http://www.opengis.net/wfs\"><wfs:TypeName>Flurstueck</wfs:TypeName>"
         "</wfs:DescribeFeatureType>", 1},
        {"<DescribeFeatureType><TypeName>Gebaeude</TypeName><TypeName> tvl:Flurstueck </TypeName></DescribeFeatureType>", 2},
        {"<wfs:DescribeFeatureType xmlns:wfs=\"http://www.opengis.net/wfs\" xmlns:k='urn:x-tervalo:dorvelian'>"
         "<wfs:TypeName>k:Grenzpunkt</wfs:TypeName></wfs:DescribeFeatureType>", 1},
        {"<wfs:DescribeFeatureType xmlns:wfs=\"http://www.opengis.net/wfs\"/>", 3},
    };
    for (const Case& c : cases) {
        WfsRequest post;
        // The request holds a pointer to the body and no copy, so the string must live until the
        // answer is written. The cases array outlives each request made from it.
        post.body = &c.body;
        WfsTextAnswer answer;
        wfs_describeFeatureType(ctx, post, answer);
        EXPECT_EQ(answer.status, 200) << c.body;
        EXPECT_EQ(count(answer.body, "substitutionGroup=\"gml:_Feature\""), c.types) << c.body;
    }
    std::string other = "<DescribeFeatureType xmlns:k='urn:x-anderswo'><TypeName>k:Gebaeude</TypeName></DescribeFeatureType>";
    WfsRequest post;
    post.body = &other;
    WfsTextAnswer refused;
    wfs_describeFeatureType(ctx, post, refused);
    EXPECT_EQ(refused.status, 400) << "a prefix bound elsewhere names no type";
}

TEST(WfsTypeNames, PrefixesOfTheTypesNamespace) {
    // With none the request declares no prefix. In bound, x stands for the namespace of the types,
    // while tvl, the prefix the service itself writes, is bound to a foreign one.
    std::map<std::string, std::string> none, bound{{"x", "urn:x-tervalo:dorvelian"}, {"tvl", "urn:x-anderswo"}};
    EXPECT_EQ(wfs_requestTypeName("Flurstueck", none), "Flurstueck");
    EXPECT_EQ(wfs_requestTypeName("tvl:Flurstueck", none), "Flurstueck");
    // A prefix that is neither tvl nor declared stays on the name, so the result matches no class
    // instead of being taken for Flurstueck.
    EXPECT_EQ(wfs_requestTypeName("x:Flurstueck", none), "x:Flurstueck");
    EXPECT_EQ(wfs_requestTypeName("x:Flurstueck", bound), "Flurstueck");
    // A declaration in the request outweighs the default meaning of tvl: here it points elsewhere,
    // so the name keeps its prefix.
    EXPECT_EQ(wfs_requestTypeName("tvl:Flurstueck", bound), "tvl:Flurstueck");
    WfsRequest r;
    r.query = {{"NAMESPACE", "xmlns(a=urn:x-tervalo:dorvelian),xmlns(b=http://x.example/ns?a=1,2)"}};
    EXPECT_EQ(wfs_requestNamespaces(r),
              (std::map<std::string, std::string>{{"a", "urn:x-tervalo:dorvelian"}, {"b", "http://x.example/ns?a=1,2"}}));
    // Blanks around the equals sign and both kinds of quotes are valid XML and must be read. The
    // inner element declares a once more as urn:3, which must not replace the root's urn:1.
    std::string body = "<a:GetFeature xmlns:a = \"urn:1\" xmlns:b='urn:x-tervalo:dorvelian'><c xmlns:a='urn:3'/></a:GetFeature>";
    WfsRequest post;
    post.body = &body;
    EXPECT_EQ(wfs_requestNamespaces(post),
              (std::map<std::string, std::string>{{"a", "urn:1"}, {"b", "urn:x-tervalo:dorvelian"}}));
    // Each name in the list is treated by itself: b is bound to the types' namespace and falls
    // away, the plain name stays as it is, and a, bound to urn:1, is kept.
    EXPECT_EQ(wfs_requestTypeList("b:Gebaeude,Flurstueck,a:Grenzpunkt", wfs_requestNamespaces(post)),
              "Gebaeude,Flurstueck,a:Grenzpunkt");
}

TEST_F(Documents, GetFeatureWritesEveryObjectOfTheClassWithItsComponents) {
    WfsTextAnswer out;
    wfs_getFeature(ctx, get({{"TYPENAME", "Grenzpunkt,Keine"}}), out);
    EXPECT_EQ(out.status, 200);
    EXPECT_EQ(xmllint(out.body), "ok");
    // All 71 members are boundary points. The unknown Keine adds none and does not turn the answer
    // into an exception.
    EXPECT_EQ(count(out.body, "<gml:featureMember>"), 71);
    EXPECT_NE(out.body.find("numberOfFeatures=\"71\""), std::string::npos);
    EXPECT_NE(out.body.find("TYPENAME=Grenzpunkt,Keine"), std::string::npos); // the head names both
    EXPECT_NE(out.body.find("<tvl:Punkt><gml:Point><gml:description>Symbol 1, Winkel 0</gml:description><gml:pos>477300 5578400</gml:pos>"),
              std::string::npos)
        << out.body.substr(0, 2000);
    // Besides its attributes a feature carries its origin: the segment, the file it was loaded
    // from and the key 3 that links this plan to the class Grenzpunkt.
    EXPECT_NE(out.body.find("<tvl:Segment>150</tvl:Segment><tvl:Plan>grenzpunkte.shp</tvl:Plan><tvl:Keys>3</tvl:Keys>"),
              std::string::npos);
}

TEST_F(Documents, HitsCountTheFeaturesOfTheBoxAndTheFilter) {
    WfsTextAnswer all;
    wfs_getFeature(ctx, get({{"TYPENAME", "Flurstueck"}, {"resultType", "hits"}}), all);
    EXPECT_NE(all.body.find("numberOfFeatures=\"35\""), std::string::npos);
    EXPECT_EQ(all.body.find("featureMember"), std::string::npos);
    WfsTextAnswer box;
    // The box is 30 by 32 metres in the lower left corner of an area of 264 by 230, so it has to
    // meet some parcels but not all 35. The test asks for just that and no exact number.
    wfs_getFeature(ctx, get({{"TYPENAME", "Flurstueck"}, {"BBOX", "477300,5578398,477330,5578430"}, {"resultType", "hits"}}),
                   box);
    std::size_t at = box.body.find("numberOfFeatures=\"");
    ASSERT_NE(at, std::string::npos);
    // The searched text numberOfFeatures=" has 18 characters, so atoi starts at the first digit
    // and stops at the closing quote.
    int n = std::atoi(box.body.c_str() + at + 18);
    EXPECT_GT(n, 0);
    EXPECT_LT(n, 35);
    WfsTextAnswer filtered;
    // The filter's ogc prefix is declared nowhere in the parameter, and the property has the
    // prefix tvl; both are accepted in a GET request.
    wfs_getFeature(ctx,
                   get({{"TYPENAME", "Flurstueck"},
                        {"FILTER", "<ogc:Filter><ogc:PropertyIsEqualTo><ogc:PropertyName>tvl:FLSTNR</ogc:PropertyName>"
                                   "<ogc:Literal>102</ogc:Literal></ogc:PropertyIsEqualTo></ogc:Filter>"}}),
                   filtered);
    EXPECT_NE(filtered.body.find("numberOfFeatures=\"1\""), std::string::npos);
    EXPECT_EQ(count(filtered.body, "<gml:featureMember>"), 1);
    EXPECT_NE(filtered.body.find("<tvl:FLSTNR>102</tvl:FLSTNR>"), std::string::npos);
}

// One filter and what it should select. The name becomes part of the test's name, and a negative
// number of features means that the request is refused with status 400.
struct FilterCase {
    const char* name;
    const char* filter;
    int features;
};

class Filters : public WfsDemo, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(Filters, SelectTheFeaturesTheyName) {
    WfsTextAnswer out;
    wfs_getFeature(ctx, get({{"TYPENAME", "Flurstueck"}, {"FILTER", GetParam().filter}}), out);
    if (GetParam().features < 0) {
        EXPECT_EQ(out.status, 400) << out.body;
        return;
    }
    // The members are counted in the body without a look at the status, so an expected 0 says only
    // that no feature is written.
    EXPECT_EQ(count(out.body, "<gml:featureMember>"), GetParam().features) << out.body.substr(0, 600);
}

// Builds a filter from string literals that the compiler joins, so the arguments must be literals
// and not variables. CMP yields a complete Filter element, also where a case sets it inside And,
// Or or Not; the reader has to cope with that nesting.
#define CMP(op, prop, lit) \
    "<Filter><" op "><PropertyName>" prop "</PropertyName><Literal>" lit "</Literal></" op "></Filter>"
// The counts follow from the 35 parcels, whose numbers occur once each: not 101 leaves 34, neither
// 101 nor 102 leaves 33, above 105 and up to 107 gives 106 and 107, and {101, 102} with {102, 103}
// share only 102. GoogleTest needs unique names without blanks or punctuation, since the lambda at
// the end makes them part of the test names.
INSTANTIATE_TEST_SUITE_P(
    Operators, Filters,
    ::testing::Values(
        FilterCase{"equal", CMP("PropertyIsEqualTo", "FLSTNR", "101"), 1},
        FilterCase{"notEqual", CMP("PropertyIsNotEqualTo", "FLSTNR", "101"), 34},
        FilterCase{"and",
                   "<Filter><And>" CMP("PropertyIsGreaterThan", "FLSTNR", "105")
                       CMP("PropertyIsLessThanOrEqualTo", "FLSTNR", "107") "</And></Filter>",
                   2},
        FilterCase{"noSuchProperty", CMP("PropertyIsEqualTo", "GIBTESNICHT", "1"), 0},
        FilterCase{"or",
                   "<Filter><Or>" CMP("PropertyIsEqualTo", "FLSTNR", "101")
                       CMP("PropertyIsEqualTo", "FLSTNR", "102") "</Or></Filter>",
                   2},
        FilterCase{"not", "<Filter><Not>" CMP("PropertyIsEqualTo", "FLSTNR", "101") "</Not></Filter>", 34},
        FilterCase{"notOfOr",
                   "<Filter><Not><Or>" CMP("PropertyIsEqualTo", "FLSTNR", "101")
                       CMP("PropertyIsEqualTo", "FLSTNR", "102") "</Or></Not></Filter>",
                   33},
        FilterCase{"andOfOrs",
                   "<Filter><And><Or>" CMP("PropertyIsEqualTo", "FLSTNR", "101")
                       CMP("PropertyIsEqualTo", "FLSTNR", "102") "</Or><Or>" CMP("PropertyIsEqualTo",
                                                                                 "FLSTNR", "102")
                           CMP("PropertyIsEqualTo", "FLSTNR", "103") "</Or></And></Filter>",
                   1},
        FilterCase{
            "boxUnderOrIsRefused",
            "<Filter><Or>" CMP(
                "PropertyIsEqualTo", "FLSTNR",
                "101") "<BBOX><PropertyName>Grenze</PropertyName><Envelope><lowerCorner>0 0</lowerCorner>"
                       "<upperCorner>1 1</upperCorner></Envelope></BBOX></Or></Filter>",
            -1},
        FilterCase{"emptyOrIsRefused", "<Filter><Or></Or></Filter>", -1},
        FilterCase{"notOfTwoIsRefused",
                   "<Filter><Not>" CMP("PropertyIsEqualTo", "FLSTNR", "101")
                       CMP("PropertyIsEqualTo", "FLSTNR", "102") "</Not></Filter>",
                   -1},
        FilterCase{"likeIsRefused", CMP("PropertyIsLike", "FLSTNR", "1*"), -1},
        FilterCase{"notXml", "<Filter><PropertyIsEqualTo>", -1},
        FilterCase{"ids", "<Filter><GmlObjectId gml:id=\"Flurstueck.0000000000000000\"/></Filter>", 0}),
    [](const auto& info) { return std::string(info.param.name); });
#undef CMP

TEST(WfsCompare, MatchCaseFalseComparesLettersOfEitherCase) {
    // The bytes C3 84 and C3 A4 are the capital and small a umlaut in UTF-8. The literals are
    // split after them because a following c or C would be read as a further hex digit. The signs
    // C3 97 and C3 B7 lie the same 0x20 apart as a pair of letters, so folding by that distance
    // alone would wrongly make them equal. "B" is less than "a" with matchCase, as 0x42 is below
    // 0x61.
    struct Case {
        const char *value, *literal;
        int code;
        bool matchCase, holds;
    } cases[] = {
        {"Acker", "acker", FILTER_EQUAL, false, true},
        {"Acker", "acker", FILTER_EQUAL, true, false},
        {"ACKER", "acker", FILTER_NOT_EQUAL, false, false},
        {"\xc3\x84"
         "cker",
         "\xc3\xa4"
         "CKER",
         FILTER_EQUAL, false, true},
        {"\xc3\x84"
         "cker",
         "\xc3\xa4"
         "CKER",
         FILTER_EQUAL, true, false},
        {"b", "A", FILTER_GREATER, false, true},
        {"B", "a", FILTER_LESS, true, true},
        {"10", "9", FILTER_GREATER, false, true},
        {"\xc3\x97", "\xc3\xb7", FILTER_EQUAL, false, false}, // the multiplication sign is no capital
    };
    for (const Case& c : cases)
        EXPECT_EQ(wfs_compare(c.value, c.code, c.literal, c.matchCase), c.holds)
            << c.value << " " << c.literal;
}

// A comparison follows the attribute's type: dates as dates (also with a time of day), numbers as numbers,
// texts as texts; a value that is none of its type (an empty date) passes no comparison, NotEqualTo neither.
TEST(WfsCompare, ValuesCompareAsTheirTypeCompares) {
    // The type decides the result: 10 is greater than 9 as xsd:int but not as xsd:string, where
    // the character 1 comes before 9. An integer value is not compared with a truncated literal,
    // so 5 is less than 5.5. A date without a time counts as midnight, hence before 12:00 of the
    // same day.
    struct Case {
        const char *value, *type;
        int code;
        const char* literal;
        bool holds;
    } cases[] = {
        {"2019-01-01", "xsd:date", FILTER_EQUAL, "2019-01-01", true},
        {"2019-01-01", "xsd:date", FILTER_EQUAL, "2019/01/01", true},
        {"2019-01-01", "xsd:date", FILTER_EQUAL, "2019-01-01T00:00:00Z", true},
        {"2019-01-01", "xsd:date", FILTER_LESS, "2019-01-01T12:00:00", true},
        {"2024-05-15", "xsd:date", FILTER_GREATER, "2024-06-30", false},
        {"2001-12-31", "xsd:date", FILTER_LESS_OR_EQUAL, "2001-12-31", true},
        {"1999-03-04", "xsd:date", FILTER_LESS_OR_EQUAL, "2001-12-31", true},
        {"2000-02-29", "xsd:date", FILTER_GREATER, "2000-02-28", true},
        {"", "xsd:date", FILTER_LESS_OR_EQUAL, "2019-02-02", false},
        {"", "xsd:date", FILTER_NOT_EQUAL, "2019-02-02", false},
        {"10", "xsd:int", FILTER_GREATER, "9", true},
        {"5", "xsd:int", FILTER_LESS, "5.5", true},
        {"-3.5", "xsd:double", FILTER_GREATER_OR_EQUAL, "-3.50", true},
        {"10", "xsd:string", FILTER_GREATER, "9", false},
        {"Acker", "xsd:string", FILTER_LESS, "B", true},
        {"10", "", FILTER_GREATER, "9", true}, // an untyped path compares numbers as numbers
    };
    for (const Case& c : cases)
        EXPECT_EQ(wfs_compareTyped(c.value, c.type, c.code, c.literal), c.holds)
            << c.value << " " << c.type << " " << c.literal;
    // A literal that is no value of the type cannot be compared.
    for (auto [type, literal, fits] : {std::tuple{"xsd:date", "abc", false}, {"xsd:date", "2019-02-30", false},
                                       {"xsd:date", "2019-13-01", false}, {"xsd:date", "20240229", true},
                                       {"xsd:date", "2023-02-29", false}, {"xsd:int", "1a", false},
                                       {"xsd:double", "2.5e3", true}, {"xsd:string", "abc", true}})
        EXPECT_EQ(wfs_literalFits(type, literal), fits) << type << " " << literal;
}

TEST(WfsFilter, AndOrNotAreReadAsATree) {
    std::string body =
        "<wfs:GetFeature xmlns:wfs=\"http://www.opengis.net/wfs\" xmlns:ogc=\"http://www.opengis.net/ogc\">"
        "<wfs:Query typeName=\"A\"><ogc:Filter><ogc:Or><ogc:PropertyIsEqualTo matchCase=\"false\">"
        "<ogc:PropertyName>N</ogc:PropertyName><ogc:Literal>x</ogc:Literal></ogc:PropertyIsEqualTo>"
        "<ogc:Not><ogc:PropertyIsLessThan><ogc:PropertyName>W</ogc:PropertyName><ogc:Literal>5"
        "</ogc:Literal></ogc:PropertyIsLessThan></ogc:Not></ogc:Or></ogc:Filter></wfs:Query>"
        "</wfs:GetFeature>";
    WfsRequest r;
    r.body = &body;
    WfsFeatureQuery q;
    std::string detail;
    ASSERT_EQ(wfs_readFeatureQuery(r, q, detail), 0) << detail;
    // The Filter element itself is no node; the list holds its one child, the Or. The size and the
    // kind are asserted before the children are indexed, as a wrong shape would otherwise read
    // past the end.
    ASSERT_EQ(q.filter.size(), 1u);
    const WfsFilterNode& top = q.filter[0];
    ASSERT_EQ(top.kind, WfsFilterNode::Kind::Or);
    ASSERT_EQ(top.children.size(), 2u);
    EXPECT_EQ(top.children[0].comparison.property, "N");
    EXPECT_FALSE(top.children[0].comparison.matchCase);
    ASSERT_EQ(top.children[1].kind, WfsFilterNode::Kind::Not);
    ASSERT_EQ(top.children[1].children.size(), 1u);
    EXPECT_EQ(top.children[1].children[0].comparison.code, FILTER_LESS);
    // Without the attribute, matchCase is true; only the comparison that says false ignores case.
    EXPECT_TRUE(top.children[1].children[0].comparison.matchCase);
    // The comparisons are also kept in a flat list, regardless of their depth in the tree: one
    // lies directly under Or, the other under Not.
    EXPECT_EQ(q.comparisons.size(), 2u);
    // N = "X" or W >= 5, for each pair of values.
    struct Values {
        const char *n, *w;
        bool holds;
    } table[] = {{"X", "9", true}, {"X", "1", true}, {"y", "5", true}, {"y", "4", false}};
    for (const Values& v : table) {
        // Stands in for a feature: wfs_filterHolds walks the tree and asks this function about
        // each comparison it needs, which picks the value by property name.
        auto test = [&](const WfsComparison& c) {
            return wfs_compare(c.property == "N" ? v.n : v.w, c.code, c.literal, c.matchCase);
        };
        // For y and 5 the left side fails, but 5 < 5 is false and Not makes it true. For y and 4
        // both sides fail, as 4 < 5 holds and is negated.
        EXPECT_EQ(wfs_filterHolds(top, test), v.holds) << v.n << " " << v.w;
    }
}

TEST(WfsOutputFormat, OnlyGml311IsOffered) {
    // Letter case and quotes around the subtype make no difference, but the subtype itself is
    // required: neither text/xml alone nor the short name GML3 is taken.
    for (const char* yes :
         {"text/xml; subtype=gml/3.1.1", "TEXT/XML;SUBTYPE=GML/3.1.1", "text/xml; subtype=\"gml/3.1.1\""})
        EXPECT_TRUE(wfs_isOfferedOutputFormat(yes)) << yes;
    for (const char* no : {"GML2", "GML3", "text/xml; subtype=gml/2.1.2", "application/json", "text/xml", ""})
        EXPECT_FALSE(wfs_isOfferedOutputFormat(no)) << no;
}

TEST(WfsTypedValue, ValuesAsTheirTypeWritesThem) {
    struct Case {
        const char *type, *value;
        bool kept;
        const char* written;
    } cases[] = {{"xsd:date", "20240131", true, "2024-01-31"},
                 {"xsd:date", "00000000", false, ""},
                 {"xsd:date", "2024-01-31", false, ""},
                 {"xsd:double", "-2.25", true, "-2.25"},
                 {"xsd:double", "", false, ""},
                 {"xsd:double", "abc", false, ""},
                 {"xsd:int", "12", true, "12"},
                 {"xsd:int", "1.5", false, ""},
                 {"xsd:string", "", true, ""}};
    for (const Case& c : cases) {
        // wfs_typedValue rewrites the text in place, so it gets a copy: 20240131 becomes
        // 2024-01-31. The date is expected as eight digits, and one that already has hyphens is
        // rejected.
        std::string v = c.value;
        EXPECT_EQ(wfs_typedValue(c.type, v), c.kept) << c.type << " " << c.value;
        // When the result is false the value is not to be written, so its text is not looked at.
        if (c.kept) {
            EXPECT_EQ(v, c.written);
        }
    }
}

TEST_F(Documents, LessThanComparesNumbersAsNumbers) {
    WfsTextAnswer all, small;
    wfs_getFeature(ctx, get({{"TYPENAME", "Flurstueck"}}), all);
    wfs_getFeature(ctx,
                   get({{"TYPENAME", "Flurstueck"},
                        {"FILTER", "<Filter><PropertyIsLessThan><PropertyName>FLAECHE</PropertyName><Literal>13000"
                                   "</Literal></PropertyIsLessThan></Filter>"}}),
                   small);
    int expected = 0;
    // The expected number is taken from the unfiltered answer instead of being fixed.
    // <tvl:FLAECHE> has 13 characters, so atoi reads from the first digit up to the next tag, and
    // each area below 13000 adds one.
    for (std::size_t at = all.body.find("<tvl:FLAECHE>"); at != std::string::npos;
         at = all.body.find("<tvl:FLAECHE>", at + 1))
        expected += std::atoi(all.body.c_str() + at + 13) < 13000;
    // Guards against a comparison of 0 with 0. Compared as texts, an area such as 9500 would come
    // after 13000 and be missing from the filtered answer.
    EXPECT_GT(expected, 0);
    EXPECT_EQ(count(small.body, "<gml:featureMember>"), expected);
}

TEST_F(Documents, AFeatureIdentifierSelectsItsFeature) {
    WfsTextAnswer all;
    wfs_getFeature(ctx, get({{"TYPENAME", "Gebaeude"}}), all);
    std::size_t at = all.body.find("gml:id=\"");
    ASSERT_NE(at, std::string::npos);
    // Cuts out the text between the quotes: gml:id=" has 8 characters, so the length is the
    // position of the closing quote less the start and those 8.
    std::string id = all.body.substr(at + 8, all.body.find('"', at + 8) - at - 8);
    WfsTextAnswer one;
    wfs_getFeature(ctx, get({{"TYPENAME", "Gebaeude"}, {"FEATUREID", id}}), one);
    EXPECT_EQ(count(one.body, "<gml:featureMember>"), 1);
    EXPECT_NE(one.body.find("gml:id=\"" + id + "\""), std::string::npos);
}

TEST_F(Documents, PropertyFormsWriteTheNamedAttributesOnly) {
    WfsTextAnswer one, two, star;
    wfs_getFeature(ctx, get({{"PROPERTYNAME", "Gebaeude/ADRESSE"}}), one); // the type list from the property list
    EXPECT_EQ(one.status, 200) << one.body;
    // Each building has exactly one ADRESSE, so equal counts show that the attribute is written
    // for every member.
    EXPECT_EQ(count(one.body, "<gml:featureMember>"), count(one.body, "<tvl:ADRESSE>"));
    EXPECT_EQ(one.body.find("<tvl:FUNKTION>"), std::string::npos);
    EXPECT_EQ(one.body.find("LineString"), std::string::npos);
    // A listed property that the type lacks is passed over, and the 32 buildings still come. A
    // filter in a POST body that names such a property is refused instead, as the last test shows.
    wfs_getFeature(ctx, get({{"TYPENAME", "Gebaeude"}, {"PROPERTYNAME", "ADRESSE,GIBTESNICHT"}}), two);
    EXPECT_EQ(count(two.body, "<gml:featureMember>"), 32);
    wfs_getFeature(ctx, get({{"TYPENAME", "Gebaeude"}, {"PROPERTYNAME", "*"}}), star);
    EXPECT_EQ(count(star.body, "<gml:MultiPolygon>"), 32); // "*" is every property
}

TEST_F(Documents, ValuesAreEscaped) {
    ASSERT_EQ(run("ClassCreate \"A&B\" \"7\" \"\"\n"), 0);
    WfsTextAnswer caps;
    wfs_writeCapabilities110(ctx, caps, 0);
    EXPECT_NE(caps.body.find("<wfs:Name>A&amp;B</wfs:Name>"), std::string::npos);
    EXPECT_EQ(xmllint(caps.body), "ok");
    WfsTextAnswer types;
    // The head of the answer repeats parameters of the request, as TYPENAME shows further up, so a
    // value full of markup characters must not break the document.
    wfs_getFeature(ctx, get({{"TYPENAME", "Flurstueck"}, {"resultType", "hits"}, {"x", "<&>"}}), types);
    EXPECT_EQ(xmllint(types.body), "ok");
}

TEST_F(Documents, GetFeatureWithoutTypeNameAnswersTheException) {
    WfsTextAnswer out;
    wfs_getFeature(ctx, get({{"SERVICE", "WFS"}}), out);
    EXPECT_EQ(out.status, 400);
    EXPECT_NE(out.body.find("exceptionCode=\"MissingParameterValue\""), std::string::npos);
    EXPECT_EQ(xmllint(out.body), "ok");
    WfsTextAnswer post;
    // The Filter stands before the Query that names the type, so the reader cannot rely on having
    // seen the type first. The literal kein matches no parcel number, which makes the right answer
    // an empty collection.
    std::string body =
        "<GetFeature><Filter><PropertyIsEqualTo><PropertyName>FLSTNR</PropertyName><Literal>kein"
        "</Literal></PropertyIsEqualTo></Filter><Query typeName=\"Flurstueck\"/></GetFeature>";
    WfsRequest r;
    r.body = &body;
    wfs_getFeature(ctx, r, post);
    EXPECT_EQ(post.status, 200); // a POST Query after the filter still names its type
    EXPECT_NE(post.body.find("numberOfFeatures=\"0\""), std::string::npos);
    // A property that the type lacks is refused, not answered with an empty collection.
    std::string unknown = body;
    // Works on a copy and replaces the 6 characters of FLSTNR in the PropertyName. The request is
    // then pointed at the new text, since it holds only the address of its body.
    unknown.replace(unknown.find("FLSTNR"), 6, "A");
    r.body = &unknown;
    WfsTextAnswer refused;
    wfs_getFeature(ctx, r, refused);
    EXPECT_EQ(refused.status, 400);
    EXPECT_NE(refused.body.find("exceptionCode=\"InvalidParameterValue\" locator=\"Filter\""),
              std::string::npos);
}

} // namespace
