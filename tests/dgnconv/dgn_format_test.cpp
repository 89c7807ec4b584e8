// The design-file format code: number encodings, the checked element stream, linkages and the encoders.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dgn_file.h"
#include "dgn_linkage.h"
#include "dgn_test_util.h"

namespace {

using namespace tervalo::converters::dgnconv::format;
using dgntest::append;

// Checks the number encodings, the element parser, the linkage decoder and the encoders against
// hand-set bytes and against each other. The design tests join byte vectors with file(), let parse
// step through them and look at elements(), where the header is element 0. parse gives back a
// DgnError that is true on failure, so ASSERT_FALSE stands for success. The fault cases damage
// such files and expect an error code and the byte offset of the element.
TEST(DgnNumbers, Int32IsStoredHighWordFirst) {
    // Each word has its low byte first, but the high word comes first: 0x0001 and 0x0002 give 1 *
    // 65536 + 2 = 65538.
    const uint8_t a[] = {0x01, 0x00, 0x02, 0x00};
    EXPECT_EQ(dgn_int32(a), 65538);
    const uint8_t b[] = {0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(dgn_int32(b), -1);
    uint8_t c[4];
    dgn_putInt32(c, -123456789);
    EXPECT_EQ(dgn_int32(c), -123456789);
}

// There are 360000 units to a degree. The magnitude of -90 degrees is 32400000 = 0x01EE6280, and
// with the sign bit the first word becomes 0x81EE; the rest of the number is not complemented.
TEST(DgnNumbers, SweepIsSignAndMagnitude) {
    uint8_t p[4];
    dgn_putSignMagnitude(p, -90 * 360000);
    EXPECT_EQ(dgn_word(p) & 0x8000, 0x8000);
    EXPECT_EQ(dgn_signMagnitude(p), -90 * 360000);
    dgn_putSignMagnitude(p, 45 * 360000);
    EXPECT_EQ(dgn_signMagnitude(p), 45 * 360000);
}

TEST(DgnNumbers, VaxOneAndZero) {
    // The first word is 0x4080: the exponent field is 129, less the bias of 128, and the fraction
    // starts at 0.5, which gives 0.5 * 2 = 1.
    const uint8_t one[8] = {0x80, 0x40, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(dgn_vaxToIeee(one), 1.0);
    const uint8_t zero[8] = {};
    EXPECT_EQ(dgn_vaxToIeee(zero), 0.0);
    // -0.0 equals 0.0 in a comparison, so the sign is asked for separately.
    EXPECT_FALSE(std::signbit(dgn_vaxToIeee(zero)));
    uint8_t out[8];
    bool overflow = true;
    dgn_ieeeToVax(0.0, out, &overflow);
    EXPECT_FALSE(overflow);
    for (uint8_t b : out)
        EXPECT_EQ(b, 0);
}

// The VAX format keeps 56 bits of fraction against the 53 of a double, so values within its range
// come back bit for bit and are compared for equality.
TEST(DgnNumbers, VaxRoundTripIsExact) {
    for (double v : {1.0, -1.0, 0.1, 123456.789, -5e-30, 1e37, 50000000.0, 3.141592653589793}) {
        uint8_t out[8];
        bool overflow = false;
        dgn_ieeeToVax(v, out, &overflow);
        EXPECT_FALSE(overflow) << v;
        EXPECT_EQ(dgn_vaxToIeee(out), v) << v;
    }
}

TEST(DgnNumbers, VaxRangeEnds) {
    uint8_t out[8];
    bool overflow = false;
    // The 8-bit exponent ends at 255, which reaches just under 2^127; 2^127 itself would need 256.
    // NaN has no VAX form and raises the same flag.
    dgn_ieeeToVax(std::ldexp(1.0, 127), out, &overflow);
    EXPECT_TRUE(overflow);
    dgn_ieeeToVax(std::numeric_limits<double>::quiet_NaN(), out, &overflow);
    EXPECT_TRUE(overflow);
    // Below the smallest VAX magnitude the value becomes zero instead of a corrupted exponent.
    dgn_ieeeToVax(std::ldexp(1.0, -140), out, &overflow);
    EXPECT_FALSE(overflow);
    EXPECT_EQ(dgn_vaxToIeee(out), 0.0);
    const uint8_t reserved[8] = {0x00, 0x80, 0x12, 0x34, 0, 0, 0, 0};
    EXPECT_TRUE(dgn_vaxIsReserved(reserved));
}

TEST(DgnNumbers, Rad50) {
    uint16_t w[2] = {0, 0};
    // Three characters fill one word in base 40: A is 1, B is 2 and the digit 1 is 31, so 1600 +
    // 80 + 31 = 1711. Five characters need two words, and the empty place reads back as a blank.
    EXPECT_EQ(dgn_rad50Pack("ab1", 3, w, 2), 1);
    EXPECT_EQ(w[0], 1 * 1600 + 2 * 40 + 31);
    EXPECT_EQ(dgn_rad50Unpack(w[0]), "AB1");
    EXPECT_EQ(dgn_rad50Pack("SYM$.", 5, w, 2), 2);
    EXPECT_EQ(dgn_rad50Unpack(w[0]) + dgn_rad50Unpack(w[1]), "SYM$. ");
}

std::vector<uint8_t> file(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts)
        append(out, p);
    return out;
}

TEST(DgnDesign, HeaderOnlyIsAnEmptyDesign) {
    DgnDesign d;
    ASSERT_FALSE(d.parse(file({dgntest::header(2, -5e7, -5e7), dgntest::end()})));
    EXPECT_EQ(d.elements().size(), 1u);
    EXPECT_EQ(d.units().subunitsPerMaster, 1000);
    EXPECT_EQ(d.units().uorPerSubunit, 100);
    EXPECT_EQ(d.units().origin[0], -5e7);
    EXPECT_EQ(d.dimension(), 2);
}

TEST(DgnDesign, EndMarkerEndsTheStreamWhateverFollows) {
    std::vector<uint8_t> garbage(10, 0x41);
    DgnDesign d;
    ASSERT_FALSE(d.parse(file({dgntest::header(), dgntest::end(), garbage})));
    EXPECT_EQ(d.elements().size(), 1u);
}

TEST(DgnDesign, DeletedElementsAreSkippedWhole) {
    auto deleted = dgntest::lineString(4, 1, {{0, 0}, {10, 10}});
    // The top bit of the second byte marks deletion. The element stays in elements(), flagged, and
    // the end marker after it is still found.
    deleted[1] |= 0x80;
    deleted[36] = 0xFF; // a vertex count far beyond the element: not looked at
    DgnDesign d;
    ASSERT_FALSE(d.parse(file({dgntest::header(), deleted, dgntest::end()})));
    ASSERT_EQ(d.elements().size(), 2u);
    EXPECT_TRUE(d.elements()[1].deleted);
}

TEST(DgnDesign, ThreeDHeaderSetsTheDimensionUnlessForced) {
    DgnDesign d;
    ASSERT_FALSE(d.parse(file({dgntest::header(3), dgntest::end()})));
    EXPECT_EQ(d.dimension(), 3);
    // The second argument forces two dimensions over what the header says. The same object is
    // parsed again, so the 3 of the first run must not survive.
    ASSERT_FALSE(d.parse(file({dgntest::header(3), dgntest::end()}), true));
    EXPECT_EQ(d.dimension(), 2);
}

// offset is where the refused element begins, not the damaged byte. name becomes part of a test
// name, so it must be unique and free of blanks and punctuation.
struct FaultCase {
    const char* name;
    std::vector<uint8_t> bytes;
    DgnErrorCode code;
    std::size_t offset;
};

std::vector<FaultCase> faultCases() {
    std::vector<FaultCase> cases;
    auto head = dgntest::header();
    const std::size_t at = head.size();
    auto line = dgntest::lineString(4, 1, {{0, 0}, {100, 100}, {200, 0}});

    auto truncated = file({head, line});
    truncated.resize(truncated.size() - 6);
    cases.push_back({"TruncatedElement", truncated, DgnErrorCode::PastEnd, at});

    auto longer = line;
    // The word at byte 2 counts the words after the first two: 5000 means 10004 bytes in all, far
    // beyond the end of this file.
    dgn_putWord(longer.data() + 2, 5000);
    cases.push_back({"LengthPastTheEnd", file({head, longer, dgntest::end()}), DgnErrorCode::PastEnd, at});

    auto count = line;
    dgn_putWord(count.data() + 36, 40);
    cases.push_back(
        {"ImpossibleVertexCount", file({head, count, dgntest::end()}), DgnErrorCode::BadWordCount, at});

    std::vector<uint8_t> shortLine(20, 0);
    // Type 3 with 8 further words makes 20 bytes, so the length is consistent, but the element
    // ends before its vertices, which would start at byte 36.
    dgn_putWord(shortLine.data(), 0x0301);
    dgn_putWord(shortLine.data() + 2, 8);
    cases.push_back(
        {"LineTooShort", file({head, shortLine, dgntest::end()}), DgnErrorCode::BadWordCount, at});

    auto linked = dgntest::lineString(4, 1, {{0, 0}, {5, 5}}, 0x0200,
                                      {0x07, 0x10, 0x71, 0x19, 0, 0, 1, 0, 7, 0, 0, 0, 0, 0, 0, 0});
    // The word at byte 30 places the linkages, in words counted from byte 32: 200 points to byte
    // 432, beyond the element.
    dgn_putWord(linked.data() + 30, 200);
    cases.push_back(
        {"LinkageBeyondTheElement", file({head, linked, dgntest::end()}), DgnErrorCode::BadLinkage, at});

    auto inside = dgntest::lineString(4, 1, {{0, 0}, {5, 5}}, 0x0200,
                                      {0x07, 0x10, 0x71, 0x19, 0, 0, 1, 0, 7, 0, 0, 0, 0, 0, 0, 0});
    dgn_putWord(inside.data() + 30, 0);
    cases.push_back(
        {"LinkageInsideTheVertices", file({head, inside, dgntest::end()}), DgnErrorCode::BadLinkage, at});

    std::vector<uint8_t> ellipse;
    DgnRange r;
    dgn_appendEllipse(ellipse, {}, r, 1000, 0, 0);
    // The origin follows 36 bytes of header, two axes of 8 and the rotation of 4, hence byte 56.
    ellipse[56] = 0x00;
    ellipse[57] = 0x80; // sign set, exponent 0: the reserved operand
    cases.push_back(
        {"ReservedVaxOrigin", file({head, ellipse, dgntest::end()}), DgnErrorCode::BadDouble, at});

    cases.push_back({"GraphicBeforeHeader", file({line, head, dgntest::end()}), DgnErrorCode::NoHeader, 0});
    // An element of a kind the reader passes over, and the end: no header anywhere.
    cases.push_back({"NoHeaderAtAll",
                     file({std::vector<uint8_t>{0x00, 0x32, 0x02, 0x00, 1, 2, 3, 4}, dgntest::end()}),
                     DgnErrorCode::NoHeader, 0});
    std::vector<uint8_t> shortHeader(head.begin(), head.begin() + 1000);
    // 498 + 2 words are the 1000 bytes left, so the length agrees and the header's size alone is
    // at fault.
    dgn_putWord(shortHeader.data() + 2, 498);
    cases.push_back({"ShortHeader", file({shortHeader, dgntest::end()}), DgnErrorCode::ShortHeader, 0});

    std::vector<uint8_t> text;
    dgn_appendText2D(text, {}, r, 0, 0, 100, 0, 0, 0, "abc");
    // Byte 58 is the character count; the characters themselves start at byte 60.
    text[58] = 200; // more characters than the element holds
    cases.push_back(
        {"TextLongerThanItsElement", file({head, text, dgntest::end()}), DgnErrorCode::BadWordCount, at});
    return cases;
}

class DgnFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(DgnFault, IsRefusedWithTheElementsOffset) {
    const FaultCase& c = GetParam();
    DgnDesign d;
    DgnError e = d.parse(c.bytes);
    ASSERT_TRUE(e) << c.name;
    EXPECT_EQ(e.code, c.code) << e.text();
    EXPECT_EQ(e.offset, c.offset) << e.text();
    EXPECT_TRUE(d.elements().empty()) << "nothing of a faulty file is kept";
}

INSTANTIATE_TEST_SUITE_P(Faults, DgnFault, ::testing::ValuesIn(faultCases()),
                         [](const ::testing::TestParamInfo<FaultCase>& i) {
                             return std::string(i.param.name);
                         });

TEST(DgnDesign, LineStringVerticesAndAttributeArea) {
    // 0x07 in the first byte means seven words follow, 16 bytes in all. The word at byte 6 is the
    // entity, 3, and the one at byte 8 the key, 0x2A = 42.
    std::vector<uint8_t> area = {0x07, 0x10, 0x71, 0x19, 0, 0, 3, 0, 0x2A, 0, 0, 0, 0, 0, 0, 0};
    DgnDesign d;
    ASSERT_FALSE(d.parse(
        file({dgntest::header(), dgntest::lineString(6, 12, {{1, 2}, {3, 4}, {5, 6}}, 0x0200, area, 7),
              dgntest::end()})));
    const DgnElement& e = d.elements()[1];
    EXPECT_EQ(e.type, 6);
    EXPECT_EQ(e.level, 12);
    EXPECT_EQ(e.colour, 7);
    ASSERT_EQ(e.vertices.size(), 3u);
    EXPECT_EQ(e.vertices[2].x, 5);
    EXPECT_EQ(e.vertices[2].y, 6);
    ASSERT_EQ(e.attrSize, 16u);
    DgnLinkages l = dgn_decodeLinkageArea(d.attributeArea(e), e.attrSize);
    ASSERT_EQ(l.values.size(), 3u);
    EXPECT_EQ(l.values[0].name, "Linkart");
    EXPECT_EQ(l.values[0].value, "dBASE");
    EXPECT_EQ(l.values[1].value, "3");
    EXPECT_EQ(l.values[2].value, "42");
}

TEST(DgnLinkage, SuffixesTellTheLinkagesOfOneElementApart) {
    std::vector<uint8_t> area = {
        0x00, 0,    5,    0,    9,    0,    0, 0,                               // DMRS at 0
        0x07, 0x10, 0x71, 0x19, 0,    0,    6, 0, 10,   0,    0, 0, 0, 0, 0, 0, // dBASE at 8
        0x07, 0x10, 0x91, 0x60, 0,    0,    8, 0, 0x67, 0x12, 0, 0, 0, 0, 0, 0, // Oracle
        0x07, 0x10, 0x91, 0x60, 0,    0,    9, 0, 1,    0,    0, 0, 0, 0, 0, 0, // Oracle again
        0x03, 0,    0,    0,    0x67, 0x12, 0, 0};                              // identifier 4711
    DgnLinkages l = dgn_decodeLinkageArea(area.data(), area.size());
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& v : l.values)
        got.emplace_back(v.name, v.value);
    // A suffix is counted per name, not per linkage: EntityId from the DMRS linkage makes the
    // dBASE one EntityId1, while OracleTable is first met without a suffix. The bytes 0x67 0x12
    // are 0x1267 = 4711.
    std::vector<std::pair<std::string, std::string>> want = {
        {"Linkart", "DMRS"},   {"EntityId", "5"},  {"mslink", "9"},      {"Linkart1", "dBASE"},
        {"EntityId1", "6"},    {"mslink1", "10"},  {"OracleTable", "8"}, {"OracleId", "4711"},
        {"OracleTable1", "9"}, {"OracleId1", "1"}, {"ID", "4711"}};
    EXPECT_EQ(got, want);
    EXPECT_TRUE(l.values.back().onElement);
}

TEST(DgnLinkage, FillColourDumpsAndEndings) {
    std::vector<uint8_t> area = {0x07, 0x10, 0x41, 0x00, 0x05, 0,    0, 0, 0xAB, 0, 0, 0, 0, 0,
                                 0,    0,    0x07, 0x10, 0xF9, 0x79, 1, 2, 3,    4, 5, 6, 7, 8,
                                 9,    10,   11,   12,   0x05, 0,    0, 0, 0,    0, 0, 0};
    // The colour index 5 and the text AB come from different bytes of the first linkage. The line
    // style is dumped word by word, and as words have their low byte first, bytes 1 and 2 print as
    // 0201. The last eight bytes give no value.
    DgnLinkages l = dgn_decodeLinkageArea(area.data(), area.size());
    ASSERT_EQ(l.values.size(), 2u);
    EXPECT_EQ(l.values[0].name, "Fillcolor");
    EXPECT_EQ(l.values[0].value, "AB");
    EXPECT_TRUE(l.fillColourSet);
    EXPECT_EQ(l.fillColour, 5);
    EXPECT_EQ(l.values[1].name, "Linestyle");
    EXPECT_EQ(l.values[1].value, "1007 79F9 0201 0403 0605 0807 0A09 0C0B");
    EXPECT_EQ(l.values[1].length, 40);

    const uint8_t six[6] = {0x07, 0x10, 0x71, 0x19, 0, 0};
    EXPECT_FALSE(dgn_decodeLinkageArea(six, sizeof six).anyKnown);
    // A user data linkage cut short by the end of the area is not read beyond it.
    const uint8_t cut[12] = {0x07, 0x10, 0x71, 0x19, 0, 0, 1, 0, 2, 0, 0, 0};
    EXPECT_TRUE(dgn_decodeLinkageArea(cut, sizeof cut).values.empty());
}

TEST(DgnBuild, EndPaddingFillsWholeBlocks) {
    std::vector<uint8_t> out(256 - 4, 0);
    dgn_appendEnd(out);
    // The pair 0xFFFF 0 ends on a block end: 127 zero words and the final 0xFFFF follow.
    EXPECT_EQ(out.size(), 512u);
    EXPECT_EQ(dgn_word(out.data() + 252), 0xFFFF);
    EXPECT_EQ(dgn_word(out.data() + 510), 0xFFFF);
    std::vector<uint8_t> other(100, 0);
    dgn_appendEnd(other);
    EXPECT_EQ(other.size() % 256, 0u);
}

TEST(DgnBuild, TextOfThreeCharactersHas32Words) {
    std::vector<uint8_t> out;
    // The text starts at byte 60, so three characters end at 63 and one zero byte fills the last
    // word: 64 bytes, 32 words.
    dgn_appendText2D(out, {5, 0, 0, 3}, {}, 1, 0, 100, 30 * 360000, 10, 20, "abc");
    EXPECT_EQ(out.size(), 64u);
    EXPECT_EQ(out[63], 0);
    DgnDesign d;
    std::vector<uint8_t> f = dgntest::header();
    append(f, out);
    append(f, dgntest::end());
    ASSERT_FALSE(d.parse(f));
    const DgnElement& t = d.elements()[1];
    EXPECT_EQ(t.text, "abc");
    EXPECT_EQ(t.rotation, 30 * 360000);
    EXPECT_EQ(t.colour, 3);
    EXPECT_EQ(t.level, 5);
}

TEST(DgnText, Windows1252ToUtf8AndBack) {
    // The literal is split because a hex escape takes in the hex digits after it: \xdf and e
    // joined would be read as one number. Byte 0x80 is the euro sign, U+20AC, which takes three
    // bytes in UTF-8.
    std::string bytes = "Stra\xdf"
                        "e \x80";
    std::string utf8 = dgn_textToUtf8(bytes);
    EXPECT_EQ(utf8, "Stra\xc3\x9f"
                    "e \xe2\x82\xac");
    EXPECT_EQ(dgn_textFromUtf8(utf8), bytes);
}

// Texts that GDAL's DGN writer leaves in UTF-8 read as they are; any other bytes are Windows-1252.
TEST(DgnText, WholeUtf8TextsAreTakenAsTheyAre) {
    // The choice is made for the whole text: one sequence that is not valid UTF-8 has each byte
    // read as Windows-1252. The overlong \xc0\xaf thus becomes two characters, U+00C0 and U+00AF,
    // of two bytes each.
    struct Case {
        std::string bytes, utf8;
    } cases[] = {
        {"Schlo\xc3\x9fstra\xc3\x9f"
         "e \xe2\x82\xac",
         "Schlo\xc3\x9fstra\xc3\x9f"
         "e \xe2\x82\xac"},
        {"\xf0\x9f\x97\xba Karte", "\xf0\x9f\x97\xba Karte"},
        {"plain", "plain"},
        // a Windows-1252 umlaut before ASCII, a lone continuation byte, an overlong form, a cut sequence
        {"Gr\xfc\xdf"
         "e",
         "Gr\xc3\xbc\xc3\x9f"
         "e"},
        {"a\x9f"
         "b",
         "a\xc5\xb8"
         "b"},
        {"\xc0\xaf", "\xc3\x80\xc2\xaf"},
        {"\xc3", "\xc3\x83"},
        // a surrogate's bytes are no UTF-8
        {"\xed\xa0\x80", "\xc3\xad\xc2\xa0\xe2\x82\xac"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dgn_textToUtf8(c.bytes), c.utf8) << c.bytes;
}

} // namespace
