// The SLD body of a GetMap: refused unless it is XML, the last Filter holds, and the selection text the
// rendering step runs for it.
#include <gtest/gtest.h>

#include "getmap_commands.h"
#include "sld.h"

using namespace webgate::ogc;

namespace {

// Puts the rules side by side into one style, so a test can pass several. The prefixes ogc and gml
// are used without being declared, and the reader is expected to accept that.
std::string sld(const std::string& rules) {
    return "<?xml version=\"1.0\"?><StyledLayerDescriptor version=\"1.0.0\"><NamedLayer><Name>flur</Name><UserStyle>"
           "<FeatureTypeStyle>" + rules + "</FeatureTypeStyle></UserStyle></NamedLayer></StyledLayerDescriptor>";
}

// Name and literal go in as they are, so they must not contain characters that XML reserves, such
// as "<" or "&".
std::string equalTo(const char* name, const char* literal) {
    return std::string("<Rule><ogc:Filter><ogc:PropertyIsEqualTo><ogc:PropertyName>") + name +
           "</ogc:PropertyName><ogc:Literal>" + literal + "</ogc:Literal></ogc:PropertyIsEqualTo></ogc:Filter></Rule>";
}

// Every selection command ends with this text. When it comes back alone, with no SELECT in front,
// nothing was selected, which is how the tests below recognise a dropped filter.
const char* kMarking = "\n _DisplaySettings 1 \"01\" -1 0 0 0 0 0 0 1 30\n\n _DisplaySettings 1 \"04\" -1 0 0 0 0 0 0 1 30\n"
                       "\n _DisplaySettings 1 \"06\" 0 1 ffaaff 0 0 0 0 0 0\n\n _DisplaySettings 1 \"07\" 0 1 ffaaff 0 0 0 0 0 0\n";

} // namespace

struct NotXml {
    // Becomes part of the test's name, so it must be unique and made of letters, digits and
    // underscores.
    const char* name;
    const char* body;
};
class SldRefused : public testing::TestWithParam<NotXml> {};
TEST_P(SldRefused, WithTheParsersMessage) {
    FilterResult f;
    EXPECT_EQ(wms_readSldFilter(GetParam().body, f), 1);
    EXPECT_FALSE(f.error.empty());
}
// The bodies range from no markup at all to markup that goes wrong late: an element never closed,
// text before the root, and an end tag of another name.
INSTANTIATE_TEST_SUITE_P(Bodies, SldRefused,
                         testing::Values(NotXml{"plain_text", "Filter NAME=x"},
                                         NotXml{"json", "{\"rules\": []}"},
                                         NotXml{"unclosed", "<StyledLayerDescriptor><NamedLayer>"},
                                         NotXml{"text_before_the_root", "x<StyledLayerDescriptor/>"},
                                         NotXml{"mismatched", "<StyledLayerDescriptor><Rule></Filter>"}),
                         [](const testing::TestParamInfo<NotXml>& i) { return std::string(i.param.name); });

TEST(SldFilter, WithoutAFilterNothingIsSelected) {
    FilterResult f;
    ASSERT_EQ(wms_readSldFilter(sld("<Rule><Name>alle</Name></Rule>"), f), 0) << f.error;
    // Joined into one string, the three are empty only if each of them is.
    EXPECT_EQ(f.properties + f.literals + f.ids, "");
    EXPECT_EQ(f.box, 0);
    EXPECT_EQ(wms_sldSelectionCommand(f.ids, f.properties, f.literals), kMarking);
}

TEST(SldFilter, TheLastFilterReplacesAnEarlierOne) {
    FilterResult f;
    // The first rule's FLSTNR and 17/2 must vanish completely; if the reader collected filters,
    // both names would show up in the result.
    ASSERT_EQ(wms_readSldFilter(sld(equalTo("FLSTNR", "17/2") + equalTo("GEMARKUNG", "Dorvel")), f), 0) << f.error;
    EXPECT_EQ(f.properties, "GEMARKUNG");
    EXPECT_EQ(f.literals, "Dorvel");
    EXPECT_EQ(wms_sldSelectionCommand(f.ids, f.properties, f.literals),
              std::string("SELECT ALL\nSELECT NEW QTX/GEMARKUNG \"Dorvel\"") + kMarking);
}

TEST(SldFilter, ObjectIdsSelectByTheirId) {
    FilterResult f;
    ASSERT_EQ(wms_readSldFilter(sld("<Rule><Filter><GmlObjectId gml:id=\"0000001A00000002\"/>"
                                    "<GmlObjectId gml:id=\"0000001B00000002\"/></Filter></Rule>"),
                                f),
              0)
        << f.error;
    // Several ids of one Filter add up, unlike several Filters. They stand unquoted with a blank
    // after each, the last one included.
    EXPECT_EQ(wms_sldSelectionCommand(f.ids, f.properties, f.literals),
              std::string("SELECT ALL\nSELECT NEW QTX/$id 0000001A00000002 0000001B00000002 \n") + kMarking);
}

TEST(SldFilter, ABoxInTheFilterNarrowsTheWindow) {
    FilterResult f;
    ASSERT_EQ(wms_readSldFilter(sld("<Rule><Filter><BBOX><PropertyName>geom</PropertyName><gml:Envelope srsName="
                                    "\"EPSG:25832\"><gml:lowerCorner>477350 5578450</gml:lowerCorner><gml:upperCorner>"
                                    "477450 5578550</gml:upperCorner></gml:Envelope></BBOX></Filter></Rule>"),
                                f),
              0)
        << f.error;
    // The flag tells the caller that the corners hold values; without a box in the filter it stays
    // 0.
    EXPECT_EQ(f.box, 1);
    // One coordinate is checked from each corner, so swapped corners or swapped axes would show.
    EXPECT_DOUBLE_EQ(f.lowerX, 477350);
    EXPECT_DOUBLE_EQ(f.upperY, 5578550);
}

TEST(SldFilter, ValuesThatWouldEndTheLineSelectNothing) {
    // The quote would close the literal and the line break would start a second command, so the
    // whole selection is dropped, not just the offending characters.
    EXPECT_EQ(wms_sldSelectionCommand("", "NAME", "a\"\nSELECT ALL"), kMarking);
    EXPECT_EQ(wms_sldSelectionCommand("a.1\nb.2", "", ""), kMarking);
}

// Ids and the property name are plain words of the Select line, which the interpreter evaluates: from an
// anonymous GetMap, "f_unlink(x)" would run and "%name%" read a variable. The literal stands in quotes.
TEST(SldFilter, IdsAndNamesTheInterpreterWouldEvaluateSelectNothing) {
    // The first two lists also hold a well-formed id. One bad entry discards the list as a whole,
    // so that id is not selected either.
    for (const char* ids : {"0000001A00000002,f_unlink(work.wfl)", "%SYSTEM.DBpassword%,0000001B00000002",
                            "0000001A00000002 /ALL"})
        EXPECT_EQ(wms_sldSelectionCommand(ids, "", ""), kMarking) << ids;
    // The literal "a" is harmless here, which leaves the name as the sole reason for the empty
    // selection.
    for (const char* name : {"f_mkdir(x)", "%SYSTEM.DBpassword%", "NAME /ALL"})
        EXPECT_EQ(wms_sldSelectionCommand("", name, "a"), kMarking) << name;
    FilterResult f;
    // Reading such a document still succeeds with 0; the id is turned down later, when the command
    // is built.
    ASSERT_EQ(wms_readSldFilter(sld("<Rule><Filter><GmlObjectId gml:id=\"s_concat(a)\"/></Filter></Rule>"), f), 0);
    EXPECT_EQ(wms_sldSelectionCommand(f.ids, f.properties, f.literals), kMarking);
    // The counterpart: parentheses, a percent sign, blanks and UTF-8 letters are allowed in the
    // literal, because it stands in quotes.
    EXPECT_EQ(wms_sldSelectionCommand("", "NAME", "M\xc3\xbcller (alt) 50%"),
              std::string("SELECT ALL\nSELECT NEW QTX/NAME \"M\xc3\xbcller (alt) 50%\"") + kMarking);
}
