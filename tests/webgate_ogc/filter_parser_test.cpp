/*
 * Pins down what ogc_parseFilter takes out of a filter text: the operator code, the comma-joined
 * properties, literals and ids, and the corners and srsName of a box. Accepted texts go through
 * parse(), which marks two fields of the result, calls the parser and checks its return code, so
 * that a test body just compares fields. Refused texts call the parser directly and look for a
 * part of its message. The last test covers the lookup of one item in such a comma list.
 */
#include <gtest/gtest.h>

#include "filter_parser.h"

using namespace webgate::ogc;

namespace {

// Hands back the result even when the return code is wrong: EXPECT_EQ records the failure and goes
// on, whereas ASSERT_EQ cannot stand in a function that returns a value. The parser's message is
// printed with the failure.
FilterResult parse(const std::string& text, int expected = 0) {
    FilterResult r;
    // Marks by which a test can tell a field the parser left alone from one it wrote.
    r.ids = "untouched";
    r.lowerX = -7;
    EXPECT_EQ(ogc_parseFilter(text, r), expected) << r.error;
    return r;
}

} // namespace

TEST(FilterParser, EmptyTextIsNoFilter) {
    FilterResult r = parse("");
    EXPECT_EQ(r.code, FILTER_NONE);
    EXPECT_EQ(r.properties, "");
    EXPECT_EQ(r.literals, "");
    EXPECT_EQ(r.srsName, "");
    EXPECT_EQ(r.box, 0);
    EXPECT_EQ(r.envelope, 0);
    // Both marks set by parse() survive: an empty text leaves these fields as the caller handed
    // them in, so a reused result keeps its old ids and corner.
    EXPECT_EQ(r.ids, "untouched");
    EXPECT_EQ(r.lowerX, -7);
}

// The name becomes the last part of the test's name, so it must be unique in its suite and made of
// letters, digits and underscores.
struct EqualCase {
    const char* name;
    const char* text;
};
class EqualTo : public testing::TestWithParam<EqualCase> {};
TEST_P(EqualTo, GivesOperatorPropertyAndLiteral) {
    // One expectation holds for three spellings: a prefix is dropped whether or not it is
    // declared, and " NAME " loses the blanks around it.
    FilterResult r = parse(GetParam().text);
    EXPECT_EQ(r.code, FILTER_EQUAL);
    EXPECT_EQ(r.properties, "NAME");
    EXPECT_EQ(r.literals, "Hauptstrasse");
}
INSTANTIATE_TEST_SUITE_P(
    Prefixes, EqualTo,
    testing::Values(
        EqualCase{"plain", "<Filter><PropertyIsEqualTo><PropertyName>NAME</PropertyName><Literal>Hauptstrasse</Literal>"
                           "</PropertyIsEqualTo></Filter>"},
        EqualCase{"ogc_prefix_undeclared",
                  "<ogc:Filter><ogc:PropertyIsEqualTo><ogc:PropertyName>NAME</ogc:PropertyName>"
                  "<ogc:Literal>Hauptstrasse</ogc:Literal></ogc:PropertyIsEqualTo></ogc:Filter>"},
        EqualCase{"declared_namespace_and_blanks",
                  "<?xml version=\"1.0\"?>\n<ogc:Filter xmlns:ogc=\"http://www.opengis.net/ogc\">\n"
                  "  <ogc:PropertyIsEqualTo>\n    <ogc:PropertyName> NAME </ogc:PropertyName>\n"
                  "    <ogc:Literal>Hauptstrasse</ogc:Literal>\n  </ogc:PropertyIsEqualTo>\n</ogc:Filter>"}),
    [](const testing::TestParamInfo<EqualCase>& i) { return std::string(i.param.name); });

TEST(FilterParser, LogicalOperatorsCollectInDocumentOrderAndTheLastOperatorCounts) {
    FilterResult r = parse("<Filter><And><PropertyIsLessThan><PropertyName>A</PropertyName><Literal>1</Literal>"
                           "</PropertyIsLessThan><PropertyIsEqualTo><PropertyName>B</PropertyName><Literal>2</Literal>"
                           "</PropertyIsEqualTo></And></Filter>");
    // There is one code for the whole filter: the less-than of A is overwritten by the equality of
    // B, and the And leaves no code of its own. Properties and literals belong together by
    // position, A with 1 and B with 2.
    EXPECT_EQ(r.code, FILTER_EQUAL);
    EXPECT_EQ(r.properties, "A,B");
    EXPECT_EQ(r.literals, "1,2");
}

TEST(FilterParser, BetweenGivesTwoLiterals) {
    FilterResult r = parse("<Filter><PropertyIsBetween><PropertyName>F</PropertyName><LowerBoundary><Literal>10"
                           "</Literal></LowerBoundary><UpperBoundary><Literal>20</Literal></UpperBoundary>"
                           "</PropertyIsBetween></Filter>");
    EXPECT_EQ(r.code, FILTER_BETWEEN);
    // One property stands against two literals here, lower boundary first, so the two lists need
    // not have the same length.
    EXPECT_EQ(r.literals, "10,20");
}

struct BoxCase {
    const char* name;
    const char* text;
};
class BBox : public testing::TestWithParam<BoxCase> {};
TEST_P(BBox, GivesCornersAndSrsName) {
    FilterResult r = parse(GetParam().text);
    // A box is no operator: the code stays FILTER_NONE as for an empty text, and the box flag is
    // what tells the two apart.
    EXPECT_EQ(r.code, FILTER_NONE);
    EXPECT_EQ(r.properties, "geom");
    EXPECT_EQ(r.box, 1);
    // Set for the GML 2 Box form as well, not just for an element called Envelope.
    EXPECT_EQ(r.envelope, 1);
    EXPECT_EQ(r.srsName, "EPSG:25832");
    EXPECT_DOUBLE_EQ(r.lowerX, 10);
    EXPECT_DOUBLE_EQ(r.lowerY, 20);
    EXPECT_DOUBLE_EQ(r.upperX, 30);
    EXPECT_DOUBLE_EQ(r.upperY, 40);
}
INSTANTIATE_TEST_SUITE_P(
    Forms, BBox,
    testing::Values(
        BoxCase{"single_quotes", "<Filter><BBOX><PropertyName>geom</PropertyName><Envelope srsName='EPSG:25832'>"
                                 "<lowerCorner>10 20</lowerCorner><upperCorner>30 40</upperCorner></Envelope></BBOX>"
                                 "</Filter>"},
        // gml: prefixes and double quotes are the usual way clients write it.
        BoxCase{"gml_prefix_double_quotes",
                "<ogc:Filter><ogc:BBOX><ogc:PropertyName>geom</ogc:PropertyName><gml:Envelope srsName=\"EPSG:25832\">"
                "<gml:lowerCorner> 10 20</gml:lowerCorner><gml:upperCorner>30\n40</gml:upperCorner></gml:Envelope>"
                "</ogc:BBOX></ogc:Filter>"},
        // GML 2, as GDAL's WFS driver writes it.
        BoxCase{"gml2_box_coordinates",
                "<Filter xmlns=\"http://www.opengis.net/ogc\" xmlns:gml=\"http://www.opengis.net/gml\"><BBOX>"
                "<PropertyName>geom</PropertyName><gml:Box srsName=\"EPSG:25832\"><gml:coordinates>10.0,20.0 "
                "30.0,40.0</gml:coordinates></gml:Box></BBOX></Filter>"}),
    [](const testing::TestParamInfo<BoxCase>& i) { return std::string(i.param.name); });

TEST(FilterParser, ObjectIdsInEitherAttributeForm) {
    FilterResult r = parse("<Filter><GmlObjectId id='a.1'/><GmlObjectId gml:id=\"a.2\"/></Filter>");
    EXPECT_EQ(r.code, FILTER_OBJECT_ID);
    // Two id elements give one comma list in document order; the prefix of the attribute and the
    // kind of quotes make no difference.
    EXPECT_EQ(r.ids, "a.1,a.2");
}

TEST(FilterParser, FindsTheFilterInsideAnSld) {
    FilterResult r = parse(
        "<StyledLayerDescriptor version=\"1.0.0\"><NamedLayer><Name>flur</Name><UserStyle><FeatureTypeStyle><Rule>"
        "<ogc:Filter><ogc:PropertyIsEqualTo><ogc:PropertyName>FLSTNR</ogc:PropertyName><ogc:Literal>17/2"
        "</ogc:Literal></ogc:PropertyIsEqualTo></ogc:Filter></Rule></FeatureTypeStyle></UserStyle></NamedLayer>"
        "</StyledLayerDescriptor>");
    EXPECT_EQ(r.code, FILTER_EQUAL);
    // The text of the layer's Name element, which stands outside the filter, does not get into the
    // properties.
    EXPECT_EQ(r.properties, "FLSTNR");
    EXPECT_EQ(r.literals, "17/2");
}

struct BadCase {
    const char* name;
    const char* text;
    // A part of the expected message, searched with find, so the wording around it may change
    // without breaking the case.
    const char* says;
};
class Refused : public testing::TestWithParam<BadCase> {};
TEST_P(Refused, WithAMessage) {
    FilterResult r;
    EXPECT_EQ(ogc_parseFilter(GetParam().text, r), 1);
    EXPECT_NE(r.error.find(GetParam().says), std::string::npos) << r.error;
}
// The first two cases fail as XML and the third names the line of the fault. The others are
// well-formed and fail on their content: a corner needs exactly two numbers, so both "10 x" and "1
// 2 3" are refused with the name of the element.
INSTANTIATE_TEST_SUITE_P(
    Texts, Refused,
    testing::Values(BadCase{"not_xml", "PropertyIsEqualTo NAME=x", "kein gültiges XML"},
                    BadCase{"unclosed", "<Filter><PropertyIsEqualTo>", "kein gültiges XML"},
                    BadCase{"mismatched_tag", "<Filter><Literal>1</Filter>", "Zeile 1"},
                    BadCase{"corner_not_numbers",
                            "<Filter><BBOX><Envelope><lowerCorner>10 x</lowerCorner></Envelope></BBOX></Filter>",
                            "lowerCorner"},
                    BadCase{"corner_three_numbers",
                            "<Filter><BBOX><Envelope><upperCorner>1 2 3</upperCorner></Envelope></BBOX></Filter>",
                            "upperCorner"},
                    // A box without its corners would select the point 0,0.
                    BadCase{"box_without_corners", "<Filter><BBOX><PropertyName>g</PropertyName></BBOX></Filter>",
                            "BBOX ohne Ecken"},
                    BadCase{"coordinates_of_one_point",
                            "<Filter><BBOX><Box><coordinates>1,2</coordinates></Box></BBOX></Filter>",
                            "coordinates"}),
    [](const testing::TestParamInfo<BadCase>& i) { return std::string(i.param.name); });

TEST(ListHasItem, WholeItemsOnly) {
    EXPECT_EQ(ogc_listHasItem("a,bc,d", "bc"), 1);
    // "b" begins the item "bc" but is not an item itself, so a plain substring search would fail
    // here. Letter case counts too, unlike in wms_listContains.
    EXPECT_EQ(ogc_listHasItem("a,bc,d", "b"), 0);
    EXPECT_EQ(ogc_listHasItem("a,bc,d", "d"), 1);
    EXPECT_EQ(ogc_listHasItem("a,bc,d", "A"), 0);
    EXPECT_EQ(ogc_listHasItem("", "a"), 0);
}
