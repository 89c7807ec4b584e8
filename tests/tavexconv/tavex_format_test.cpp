// The TAVEX line layer alone: classifying lines, reading their values, and the block writer's round trip.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "tavex_file.h"

namespace {

using namespace tervalo::converters::tavexconv::format;

struct KindCase {
    const char* line;
    TavexKind kind;
};

// Keywords match whatever their case, after leading blanks or tabs, and by prefix: "Textur" is
// TEXT and "CIRCLE" is CIR. What matches no keyword falls through to Data, so a misspelt keyword
// is not reported at this layer.
TEST(TavexFormat, LinesAreClassifiedByTheFirstKeywordTheyBeginWith) {
    const KindCase cases[] = {
        {"FACDEF", TavexKind::Facdef},
        {"  facdef = X", TavexKind::Facdef},
        {"ENDFAC", TavexKind::Endfac},
        {"ATTSEG = Flurstueck", TavexKind::Attseg},
        {"PICTURE", TavexKind::Picture},
        {"linear = Grenze", TavexKind::Line}, // a longer word counts as the keyword it begins with
        {"Textur = Nummer", TavexKind::Text},
        {"ARC = Bogen", TavexKind::Arc},
        {"ARROW = Pfeil", TavexKind::Arrow},
        {"CIRCLE = Kreis", TavexKind::Cir},
        {"SPLINE = S", TavexKind::Spline},
        {"SYMB = P", TavexKind::Symb},
        {"SYLINE = L", TavexKind::Syline},
        {"FTEXT = F", TavexKind::Ftext},
        {"REFPOS = CC", TavexKind::Refpos},
        {"JUST = 1", TavexKind::Just},
        {"ANGLE = 45", TavexKind::Angle},
        {"SIZE = X2.5", TavexKind::Size},
        {"FLDID = 2", TavexKind::Fldid},
        {"SHADE = Schraffur", TavexKind::Shade},
        {"* Kommentar", TavexKind::Comment},
        {"\t*", TavexKind::Comment},
        {"12.5 30", TavexKind::Data},
        {"-12.5 30", TavexKind::Data}, // a minus sign is no keyword
        {"4 LINE:x", TavexKind::Data}, // a digit first is data whatever follows
        {"\"Hallo\"", TavexKind::Data},
        {"Unbekannt", TavexKind::Data},
    };
    for (const KindCase& c : cases)
        EXPECT_EQ(tavex_classify(c.line), c.kind) << c.line;
}

TEST(TavexFormat, TheReaderCountsBlankLinesCutsLongLinesAndLineEnds) {
    std::string longLine(600, 'x');
    std::string text = "FACDEF\r\n\n   \t\nATTSEG = A\n" + longLine + "\nENDFAC";
    TavexLineReader r(text);
    TavexLine l;
    std::vector<std::pair<int, std::string>> got;
    while (r.next(l))
        got.emplace_back(l.number, l.text);
    // The size is asserted, not just expected, because the indexed checks below would otherwise
    // read past the end of the vector.
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0], (std::pair<int, std::string>{1, "FACDEF"})) << "the CR of a Windows line end is cut";
    EXPECT_EQ(got[1].first, 4) << "blank lines are passed over but counted";
    EXPECT_EQ(got[2], (std::pair<int, std::string>{5, std::string(511, 'x')}));
    EXPECT_EQ(got[3], (std::pair<int, std::string>{6, std::string(89, 'x')})) << "the rest is a further line";
    EXPECT_EQ(got[4], (std::pair<int, std::string>{7, "ENDFAC"})) << "a last line without a line end";
}

TEST(TavexFormat, TheReaderReadsFilesAsItReadsMemory) {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    std::fputs("FACDEF\n\nATTSEG = A\n", f);
    // A stream opened for update needs a repositioning call between writing and reading, and the
    // reader has to start at the first byte.
    std::rewind(f);
    TavexLineReader r(f);
    TavexLine l;
    ASSERT_TRUE(r.next(l));
    EXPECT_EQ(l.kind, TavexKind::Facdef);
    ASSERT_TRUE(r.next(l));
    EXPECT_EQ(l.number, 3);
    EXPECT_EQ(l.kind, TavexKind::Attseg);
    EXPECT_FALSE(r.next(l));
    // Reaching the end of the file makes next() return false as well, so failed() is what tells a
    // normal end from a read error.
    EXPECT_FALSE(r.failed());
    // The reader is given an open stream and the test closes it, after its last use of the reader.
    std::fclose(f);
}

TEST(TavexFormat, KeywordValues) {
    // Leading blanks and tabs of the value are dropped, trailing ones stay, as "a " shows. A
    // control character such as 0x01 ends the value, a tab does not. The literal with \x01 is
    // split in two because a hex escape would otherwise swallow the following "cd" as further
    // digits.
    struct {
        const char* line;
        int max;
        const char* value;
    } cases[] = {
        {"LINE = Grenze", 255, "Grenze"},
        {"LINE=\t Grenze", 255, "Grenze"},
        {"LINE = a = b", 255, "a "}, // up to the next "="
        {"LINE", 255, ""},           // no "=": empty
        {"LINE = ab\x01" "cd", 255, "ab"},
        {"LINE = a\tb", 255, "a\tb"}, // a tab is no cut
        {"REFPOS = CCCCCCCCCCCC", 8, "CCCCCCCC"},
    };
    for (auto& c : cases)
        EXPECT_EQ(tavex_keywordValue(c.line, c.max), c.value) << c.line;
    // The limit counts bytes, not characters. In the second check 254 letters and the two bytes of
    // "ä" make 256; a plain cut at 255 would keep half of the character, so the value stops at
    // 254.
    EXPECT_EQ(tavex_keywordValue("LINE = " + std::string(300, 'n')).size(), 255u);
    // A cut never splits a UTF-8 character.
    EXPECT_EQ(tavex_keywordValue("LINE = " + std::string(254, 'n') + "\xc3\xa4").size(), 254u);
}

TEST(TavexFormat, PointsAndRadii) {
    double x = 0, y = 0;
    EXPECT_TRUE(tavex_readPoint("3500000.125 5800000.5", &x, &y));
    EXPECT_EQ(x, 3500000.125);
    EXPECT_EQ(y, 5800000.5);
    // Text after the second number is allowed when a blank separates it. "1 2x" in the list below
    // fails because the x touches the number.
    EXPECT_TRUE(tavex_readPoint("  -3 4e2 Rest", &x, &y));
    EXPECT_EQ(x, -3);
    EXPECT_EQ(y, 400);
    // strtod would accept several of these, such as "nan", "inf" and the hexadecimal "0x10", so
    // the reader has to be stricter than a bare conversion. "1e999" is beyond the range of a
    // double, and "1,5" shows that a decimal comma is refused.
    for (const char* bad : {"1", "", "a b", "1 nan", "nan 1", "1e999 2", "0x10 2", "1 inf", "1,5 2", "1 2x"})
        EXPECT_FALSE(tavex_readPoint(bad, &x, &y)) << bad;
    double r = 0;
    EXPECT_TRUE(tavex_readNumber(" 2.5", &r));
    EXPECT_EQ(r, 2.5);
    EXPECT_FALSE(tavex_readNumber("zwei", &r));
    // Leading blanks go and runs of blanks shrink to one, but the tab is left as it is.
    EXPECT_EQ(tavex_normalisePoint("   12.5    30\t1"), "12.5 30\t1");
}

TEST(TavexFormat, AttributeLines) {
    // One structure serves all the calls, so each successful read must overwrite the fields of the
    // one before; "2 Leer:" proves it by clearing a value that was filled.
    TavexAttributeLine a;
    ASSERT_EQ(tavex_readAttribute("1 FLSTNR:12/3", &a), TavexAttributeResult::Ok);
    EXPECT_EQ(a.number, 1);
    EXPECT_EQ(a.name, "FLSTNR");
    EXPECT_EQ(a.value, "12/3");
    // The words are counted left of the first colon, the number included: "1 FLSTNR" gives 2 and
    // "17 Zeit T" gives 3. The name is the second word alone, so the T is counted but not kept.
    EXPECT_EQ(a.words, 2);
    ASSERT_EQ(tavex_readAttribute("  17 Zeit T: 12:30 Uhr ", &a), TavexAttributeResult::Ok);
    EXPECT_EQ(a.number, 17);
    EXPECT_EQ(a.name, "Zeit");
    EXPECT_EQ(a.value, " 12:30 Uhr ") << "the value as it stands after the first colon";
    EXPECT_EQ(a.words, 3);
    ASSERT_EQ(tavex_readAttribute("2 Leer:", &a), TavexAttributeResult::Ok);
    EXPECT_EQ(a.value, "");
    EXPECT_EQ(tavex_readAttribute("1 FLSTNR 12/3", &a), TavexAttributeResult::NoColon);
    // A missing colon and a bad left side are told apart because the converter reports them with
    // different messages. A first word that is no number ends in TooFewWords too, though two words
    // are there.
    EXPECT_EQ(tavex_readAttribute("1:x", &a), TavexAttributeResult::TooFewWords);
    EXPECT_EQ(tavex_readAttribute("eins Name:x", &a), TavexAttributeResult::TooFewWords);
    ASSERT_EQ(tavex_readAttribute("3 Lang:" + std::string(400, 'v'), &a), TavexAttributeResult::Ok);
    EXPECT_EQ(a.value.size(), 255u);
}

TEST(TavexFormat, TextContentSizeAngleAndCaseSuffix) {
    // The first and last characters are taken off whichever quote is used, and quotes inside stay.
    // A single quote character is opening and closing mark at once and gives an empty text.
    EXPECT_EQ(tavex_textContent("\"Hallo\""), "Hallo");
    EXPECT_EQ(tavex_textContent("'a\"b'"), "a\"b");
    EXPECT_EQ(tavex_textContent("\"\""), "");
    EXPECT_EQ(tavex_textContent("\""), "");
    EXPECT_EQ(tavex_textContent("\"" + std::string(100, 't') + "\"").size(), 78u);
    // The number from the second character, times 100, rounded.
    EXPECT_EQ(tavex_sizeHeight("X2.5"), 250);
    EXPECT_EQ(tavex_sizeHeight(" X 2.0 "), 200);
    // 0.254 times 100 is 25.4, rounded to 25.
    EXPECT_EQ(tavex_sizeHeight("H0.254"), 25);
    EXPECT_EQ(tavex_sizeHeight("2.5"), 50) << "the first character is no part of the number";
    EXPECT_EQ(tavex_sizeHeight("X"), 0);
    EXPECT_EQ(tavex_sizeText(" X 2.5 "), "X2.5");
    // Leading digits are read and the rest is ignored. Without a number the result is 0, which a
    // caller can't tell from a written 0.
    EXPECT_EQ(tavex_intValue("45"), 45);
    EXPECT_EQ(tavex_intValue(" -90 Grad"), -90);
    EXPECT_EQ(tavex_intValue("x"), 0);
    // Positions 6 to 10 all lower case give V (31); 11 to 15: 11 weighs 16, 15 weighs 1.
    EXPECT_EQ(tavex_caseSuffixed("DEBWL0abcdeFGHIJ"), "DEBWL0abcdeFGHIJV0");
    // f at position 11 weighs 16 and j at position 15 weighs 1, together 17, which is H when
    // digits run 0 to 9 and then A onwards. Positions count from 0.
    EXPECT_EQ(tavex_caseSuffixed("DEBWL0ABCDEfGHIj"), "DEBWL0ABCDEfGHIj0H");
    EXPECT_EQ(tavex_caseSuffixed("DEBWL0ABCDEFGHIJ"), "DEBWL0ABCDEFGHIJ00");
    // An identifier that does not have exactly 16 characters comes back unchanged, here with 4 and
    // below with 17.
    EXPECT_EQ(tavex_caseSuffixed("kurz"), "kurz");
    EXPECT_EQ(tavex_caseSuffixed("DEBWL0abcdeFGHIJK"), "DEBWL0abcdeFGHIJK");
}

TEST(TavexFormat, WrittenBlocksReadBackAsWritten) {
    // Each call is asserted because the checks below address lines by index, and one line missing
    // would shift those after it.
    TavexWriter w;
    ASSERT_TRUE(w.comment("aus NAS"));
    ASSERT_TRUE(w.beginObject({{3500000.125, 5800000.5}}));
    ASSERT_TRUE(w.attributes("AX_Flurstueck"));
    ASSERT_TRUE(w.attribute(1, "FLSTNR", "12/3"));
    ASSERT_TRUE(w.attribute(2, "Lage", " Hauptstraße 1: hinten"));
    ASSERT_TRUE(w.picture({{10, 20}}));
    ASSERT_TRUE(w.element(TavexKind::Line, "Grenze"));
    // Neither -0.1 nor 1e-7 has an exact binary form, so the writer must print enough digits for
    // the same double to come back. The checks below compare without tolerance.
    ASSERT_TRUE(w.point(-0.1, 1e-7));
    ASSERT_TRUE(w.point(1e20, 2));
    ASSERT_TRUE(w.element(TavexKind::Cir, "Kreis"));
    ASSERT_TRUE(w.point(5, 5));
    ASSERT_TRUE(w.radius(2.25));
    ASSERT_TRUE(w.element(TavexKind::Text, "Nummer"));
    ASSERT_TRUE(w.modifier(TavexKind::Refpos, "CC"));
    ASSERT_TRUE(w.modifier(TavexKind::Size, "X2.5"));
    ASSERT_TRUE(w.point(5, 5));
    ASSERT_TRUE(w.textContent("12/3 \"a\""));
    ASSERT_TRUE(w.endObject());

    TavexLineReader r(w.text());
    TavexLine l;
    std::vector<TavexLine> lines;
    while (r.next(l))
        lines.push_back(l);
    ASSERT_EQ(lines.size(), 20u) << w.text();
    EXPECT_EQ(lines[0].kind, TavexKind::Comment);
    EXPECT_EQ(lines[1].kind, TavexKind::Facdef);
    EXPECT_EQ(tavex_normalisePoint(lines[2].text), "3500000.125 5800000.5");
    EXPECT_EQ(tavex_word(lines[3].text, 2), "AX_Flurstueck");
    TavexAttributeLine a;
    ASSERT_EQ(tavex_readAttribute(lines[5].text, &a), TavexAttributeResult::Ok);
    // The leading blank and the second colon survive because the reader splits at the first colon
    // and takes the remainder untouched.
    EXPECT_EQ(a.value, " Hauptstraße 1: hinten");
    EXPECT_EQ(lines[6].kind, TavexKind::Picture);
    EXPECT_EQ(lines[8].kind, TavexKind::Line);
    EXPECT_EQ(tavex_keywordValue(lines[8].text), "Grenze");
    double x = 0, y = 0;
    ASSERT_TRUE(tavex_readPoint(lines[9].text, &x, &y));
    EXPECT_EQ(x, -0.1);
    EXPECT_EQ(y, 1e-7);
    ASSERT_TRUE(tavex_readPoint(lines[10].text, &x, &y));
    EXPECT_EQ(x, 1e20);
    ASSERT_TRUE(tavex_readNumber(lines[13].text, &x));
    EXPECT_EQ(x, 2.25);
    EXPECT_EQ(tavex_keywordValue(lines[15].text, TAVEX_REFPOS_MAX), "CC");
    EXPECT_EQ(tavex_sizeHeight(tavex_keywordValue(lines[16].text, TAVEX_SIZE_MAX)), 250);
    EXPECT_EQ(tavex_textContent(lines[18].text), "12/3 \"a\"");
    EXPECT_EQ(lines[19].kind, TavexKind::Endfac);
}

TEST(TavexFormat, TheWriterRefusesWhatWouldNotReadBack) {
    TavexWriter w;
    EXPECT_FALSE(w.attributes("zwei Worte"));
    EXPECT_FALSE(w.attributes("1Klasse"));
    // The reader would split "A:B" at its first colon and take "B:x" for the value; a line break
    // would start a new line, and a value of 256 bytes would be cut to 255.
    EXPECT_FALSE(w.attribute(1, "A:B", "x"));
    EXPECT_FALSE(w.attribute(1, "A", "zwei\nZeilen"));
    EXPECT_FALSE(w.attribute(1, "A", std::string(256, 'v')));
    // Reading stops at the next "=", so "a=b" would come back as "a".
    EXPECT_FALSE(w.element(TavexKind::Line, "a=b"));
    EXPECT_FALSE(w.element(TavexKind::Endfac, "x"));
    EXPECT_FALSE(w.modifier(TavexKind::Refpos, "ZUVIELEZEICHEN"));
    // The point reader refuses nan and inf, so writing them would make a file that can't be
    // loaded.
    EXPECT_FALSE(w.point(std::nan(""), 1));
    EXPECT_FALSE(w.radius(std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(w.picture({{-1, 2}})) << "a base point may not begin with a minus sign";
    EXPECT_FALSE(w.beginObject(std::vector<std::pair<double, double>>(100, {1, 2})));
    EXPECT_FALSE(w.textContent(""));
    EXPECT_FALSE(w.error().empty());
    EXPECT_EQ(w.text(), "") << "a refused call writes nothing";
}

} // namespace
