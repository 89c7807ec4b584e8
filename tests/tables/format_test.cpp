// The table languages read apart from the work file: entries, carried attributes, includes, and the errors
// with their file and line.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "display_table.h"
#include "glyph_table.h"
#include "signature_table.h"
#include "symbol_table.h"

using namespace tervalo::tables;

namespace {

// Included tables from a map of name -> text.
struct Files {
    // Keyed by the name an INCLUDE gives; for the next file of a name the key is the path of the
    // including file with "+next" behind it.
    std::map<std::string, std::string> files;
    // The lambda keeps a pointer to this object, not a copy of the map, so the Files object must
    // outlive each SignatureEnv or parse that uses the opener. Tables may still be added after the
    // call.
    IncludeOpener opener() {
        return [this](const std::string& name, bool next, const std::string& current, std::string& path,
                      std::string& bytes) {
            // With next set, the name is ignored and the path of the current file decides: an
            // INCLUDE DEF in "t.sym" looks for "t.sym+next".
            std::string key = next ? current + "+next" : name;
            auto it = files.find(key);
            if (it == files.end()) return false;
            // The key also serves as the path, so a table included twice comes back under one and
            // the same path, which is what makes a cycle recognisable.
            path = key;
            bytes = it->second;
            return true;
        };
    }
};

// Parses a table that must be valid and returns it. EXPECT is used since ASSERT needs a function
// returning void; after a failure the test therefore goes on with whatever is in t.
SignatureTable sig(const std::string& text, SignatureEnv env = {}) {
    SignatureTable t;
    TableError e;
    EXPECT_TRUE(parseSignatureTable("t.sig", text, env, t, e)) << e.file << ":" << e.line << ": " << e.message;
    return t;
}

// The counterpart of sig for tables that must fail. It also demands that no entry is left over,
// even where the error comes after entries that were read properly, as in "DKY 1" followed by a
// bad second line.
TableError sigError(const std::string& text, SignatureEnv env = {}) {
    SignatureTable t;
    TableError e;
    EXPECT_FALSE(parseSignatureTable("t.sig", text, env, t, e));
    EXPECT_TRUE(t.entries.empty());
    return e;
}

// DKY 11 has no items of its own and takes over colour and symbol of DKY 10, while its key range
// is its own. RGB 255 0 0 is packed with red highest, giving 0xFF0000.
TEST(SignatureTable, EntriesWithoutItemsRepeatTheEntryBefore) {
    SignatureTable t = sig("DKY 10 RGB 255 0 0 SYM 4 5\nDKY 11\n");
    ASSERT_EQ(t.entries.size(), 2u);
    EXPECT_EQ(t.entries[1].from, 11);
    EXPECT_EQ(t.entries[1].colour, 0xFF0000u);
    EXPECT_EQ(t.entries[1].symbol[1], 5);
}

// One item is enough to end the carrying over: TLN 2 on the second entry puts the colour back to 0
// instead of leaving the red of DKY 10.
TEST(SignatureTable, AGivenAttributeStartsTheOthersAfresh) {
    SignatureTable t = sig("DKY 10 RGB 255 0 0\nDKY 11 TLN 2\n");
    EXPECT_EQ(t.entries[1].lineType, 2);
    EXPECT_EQ(t.entries[1].colour, 0u);
}

// Line type and colour exclude each other within an entry: whichever is read second sets the first
// back to 0, so the order of the items matters.
TEST(SignatureTable, TheLaterOfLineTypeAndColourHolds) {
    SignatureTable a = sig("DKY 5 RGB 1 2 3 TLN 4\n");
    EXPECT_EQ(a.entries[0].lineType, 4);
    EXPECT_EQ(a.entries[0].colour, 0u);
    SignatureTable b = sig("DKY 5 TLN 4 RGB 1 2 3\n");
    EXPECT_EQ(b.entries[0].lineType, 0);
    EXPECT_EQ(b.entries[0].colour, 0x010203u);
}

// Both callbacks take precedence over the table, but only where they return true. For "rot" the
// colour callback refuses, so the DEF value 0xFF0000 stays, and the secondary 3 becomes 17. For
// "blau" the callback's text 0x20 0x40 0x60 replaces the defined blue with 0x204060, and the
// secondary 4 stays as written.
TEST(SignatureTable, NamedColoursAndTheirOverrides) {
    SignatureEnv env;
    env.colourText = [](const std::string& name, std::string& text) {
        // The entry writes BLAU, yet this comparison with the small spelling must succeed, so the
        // parser may not pass on the name as the entry spells it.
        if (name != "blau") return false;
        text = "0x20 0x40 0x60";
        return true;
    };
    env.secondaryText = [](const std::string& name, int n, std::string& text) {
        if (name != "rot" || n != 3) return false;
        text = "17";
        return true;
    };
    SignatureTable t =
        sig("DEF COLVAL rot 255 0 0\nDEF COLVAL blau 0 0 255\nDKY 1 COLVAL rot 3\nDKY 2 COLVAL BLAU 4\n", env);
    EXPECT_EQ(t.entries[0].colour, 0xFF0000u);
    EXPECT_EQ(t.entries[0].secondary, 17);
    EXPECT_EQ(t.entries[1].colour, 0x204060u);
    EXPECT_EQ(t.entries[1].secondary, 4);
}

TEST(SignatureTable, KeyRangesAndFurtherKeyRanges) {
    // A single KEY number is a range of one key, 4 to 4. AOK lines add up until an entry takes
    // them, here (7,7) and (9,11). An AOK without numbers clears the list for the entries after it
    // and leaves those already read as they are.
    SignatureTable t = sig("KEY 4\nAOK 7\nAOK 9 11\nDKY 3 RGB 1 1 1\nAOK\nDKY 4\n");
    EXPECT_EQ(t.entries[0].keyFrom, 4);
    EXPECT_EQ(t.entries[0].keyTo, 4);
    ASSERT_EQ(t.entries[0].extraKeys.size(), 2u);
    EXPECT_EQ(t.entries[0].extraKeys[1], std::make_pair(9, 11));
    EXPECT_TRUE(t.entries[1].extraKeys.empty());
}

TEST(SignatureTable, AreaFlagsFollowTheThirdHatchValue) {
    // Without a third SRA value the entry gets flag 0x80; a third value of 1 leaves the flags at
    // 0. The second entry has items, so nothing of the first one's flag is carried over.
    SignatureTable t = sig("DKA 2 SRA 1 2\nDKA 3 SRA 1 2 1\n");
    EXPECT_EQ(t.entries[0].flags, 0x80);
    EXPECT_EQ(t.entries[1].flags, 0);
    EXPECT_EQ(t.entries[0].hatch2, 2);
}

TEST(SignatureTable, ConditionsAndSymbolReplacement) {
    // Every QTX adds a condition to the entry it stands in. The word after the name picks the
    // kind: TEXT gives 5 and INT gives 1. A SYM after a KEY line opens a symbol entry, whereas
    // behind DKY it is an item; the number after REPLACE SYM becomes the target.
    SignatureTable t = sig("DKA 5 RGB 255 0 0 QTX NUT TEXT Wohnhaus QTX GESCH INT 1 3\n"
                           "KEY 0 32767\nSYM 10 20 QTX ART REAL 1.5 FLAGS 2 REPLACE SYM 44\n");
    ASSERT_EQ(t.entries.size(), 2u);
    ASSERT_EQ(t.entries[0].conditions.size(), 2u);
    EXPECT_EQ(t.entries[0].conditions[0].kind, 5);
    EXPECT_EQ(t.entries[0].conditions[0].text, "Wohnhaus");
    EXPECT_EQ(t.entries[0].conditions[1].kind, 1);
    EXPECT_EQ(t.entries[1].kind, SigEntry::Symbol);
    EXPECT_EQ(t.entries[1].target, 44);
    EXPECT_EQ(t.entries[1].flags, 2);
    EXPECT_DOUBLE_EQ(t.entries[1].conditions[0].realLow, 1.5);
}

// The definition comes from the included table and must be known to the line right behind the
// INCLUDE, so the include is read at its place and shares its colour names with the including
// table.
TEST(SignatureTable, IncludesReadInPlace) {
    Files f;
    f.files["farben"] = "DEF COLVAL gruen 0 255 0\n";
    SignatureEnv env;
    env.include = f.opener();
    SignatureTable t = sig("INCLUDE farben\nDKY 1 COLVAL gruen\n", env);
    EXPECT_EQ(t.entries[0].colour, 0x00FF00u);
}

// One faulty table with the line the error must name and a piece of the message. The name becomes
// part of the test's name, so it must be unique and consist of letters and digits.
struct BadTable {
    const char* name;
    const char* text;
    int line;
    const char* says;
};

class SignatureErrors : public ::testing::TestWithParam<BadTable> {};

TEST_P(SignatureErrors, NameTheLine) {
    Files f;
    // This table includes itself and serves the IncludeCycle case. "fehlt" is deliberately not in
    // the map, so that the opener returns false for MissingInclude.
    f.files["selbst"] = "INCLUDE selbst\n";
    SignatureEnv env;
    env.include = f.opener();
    TableError e = sigError(GetParam().text, env);
    EXPECT_EQ(e.line, GetParam().line) << e.message;
    EXPECT_NE(e.message.find(GetParam().says), std::string::npos) << e.message;
}

INSTANTIATE_TEST_SUITE_P(
    Table, SignatureErrors,
    ::testing::Values(BadTable{"Empty", "! nichts\n", 1, "leere Tabelle"},
                      BadTable{"UnknownWord", "DKY 1\nXYZ 2\n", 2, "XYZ"},
                      BadTable{"KeywordReadAsText", "DKY 1 QTX a TEXT Text\n", 1, "Syntaxfehler"},
                      BadTable{"ComponentOutOfRange", "DKY 1\nDKY 2 RGB 300 0 0\n", 2, "300"},
                      BadTable{"DrawingKeyOutOfRange", "DKY 70000\n", 1, "70000"},
                      BadTable{"NotANumber", "DKY zehn\n", 1, "Zahl erwartet"},
                      BadTable{"UnknownColourName", "DKY 1\n\nDKY 2 COLVAL lila\n", 3, "lila"},
                      BadTable{"OddPattern", "DKY 1 BLN 10 20 30\n", 1, "ungerade"},
                      BadTable{"MissingInclude", "DKY 1\nINCLUDE fehlt\n", 2, "fehlt"},
                      BadTable{"IncludeCycle", "INCLUDE selbst\n", 1, "Zyklus"},
                      BadTable{"ReservedKeyword", "FOL 1\n", 1, "Syntaxfehler"},
                      BadTable{"TooManyExtraKeys",
                               "AOK 1\nAOK 2\nAOK 3\nAOK 4\nAOK 5\nAOK 6\nAOK 7\nAOK 8\nAOK 9\nAOK 10\nAOK 11\nAOK "
                               "12\nAOK 13\n",
                               13, "weitere"},
                      BadTable{"Utf16", "\xFF\xFE" "D\0K\0Y\0", 0, "UTF-16"}),
    [](const auto& info) { return std::string(info.param.name); });

// The encoding is found from the bytes. FC followed by "n" is not valid UTF-8 and is kept as code
// page 1252; C3 BC is valid and becomes FC. A leading mark is dropped from the output, and the
// three bytes of the euro sign become the single byte 80.
TEST(TableInputs, CodePages) {
    std::string out, message;
    ASSERT_TRUE(tableBytesToCp1252("Gr\xFCn", out, message)); // code page 1252 as it stands
    EXPECT_EQ(out, "Gr\xFCn");
    ASSERT_TRUE(tableBytesToCp1252("Gr\xC3\xBCn", out, message)); // UTF-8 without the mark
    EXPECT_EQ(out, "Gr\xFCn");
    ASSERT_TRUE(tableBytesToCp1252("\xEF\xBB\xBFGr\xC3\xBCn \xE2\x82\xAC", out, message));
    EXPECT_EQ(out, "Gr\xFCn \x80");
    EXPECT_FALSE(tableBytesToCp1252("\xE4\xB8\xAD", out, message)); // a character that code page 1252 lacks
    EXPECT_EQ(message, "UTF-8");
    EXPECT_EQ(cp1252ToUtf8("Gr\xFCn \x80"), "Gr\xC3\xBCn \xE2\x82\xAC");
}

TEST(SignatureTable, AnIncludeAtTheEndOfAnIncludedFileIsStillInsideIt) {
    // The name of the include is the last word of the included file: reading on behind it ends that file, yet
    // the include is the file's own and includes the file itself.
    Files f;
    // No line end may follow the name here, or the reader would not meet the end of the file while
    // reading the include.
    f.files["a"] = "INCLUDE a";
    SignatureEnv env;
    env.include = f.opener();
    TableError e = sigError("INCLUDE a", env);
    // If "a" counted as finished before its include was opened, it would no longer be among the
    // open files, and the table would include itself without end.
    EXPECT_NE(e.message.find("Zyklus"), std::string::npos) << e.message;
}

// The fourth value goes into the top byte: 128 is 0x80, giving 0x80FF0000. A decimal value is a
// share of 255 and is cut, not rounded: 0.5 * 255 = 127.5 gives 127, which is 0x7F. A word is
// refused here, as names are resolved elsewhere.
TEST(SignatureTable, ColourTexts) {
    uint32_t v;
    ASSERT_TRUE(parseColourText("255 0 0 128", v));
    EXPECT_EQ(v, 0x80FF0000u);
    ASSERT_TRUE(parseColourText("0.5 0 0", v));
    EXPECT_EQ(v, 0x7F0000u);
    EXPECT_FALSE(parseColourText("rot", v));
}

// ---- Symbol tables ----
FigureTable fig(const std::string& text, FigureDialect d = FigureDialect::Symbols, IncludeOpener inc = {}) {
    FigureTable t;
    TableError e;
    // Notes do not make the parse fail; they stay in the returned table for the test to check.
    EXPECT_TRUE(parseFigureTable("t.sym", text, d, inc, t, e)) << e.line << ": " << e.message;
    return t;
}

TEST(SymbolTable, FiguresAndTheirElements) {
    FigureTable t = fig("FIG 12 KEY 7 ! Grenzpunkt\n"
                        "DKY 3 REF 10 20 SYD 5\n"
                        "PLG 0 0 100000 0 100000 100000\n"
                        "CIT 0 0 100000\n"
                        "TEX 0 0 90 #FLUR\n"
                        "TEX 1 1 0 \"a!b\" 4\n"
                        "ICO 20005 10 10\n"
                        "FIE\nFIG 13 FIE\n");
    ASSERT_EQ(t.figures.size(), 2u);
    const Figure& f = t.figures[0];
    EXPECT_EQ(f.number, 12);
    EXPECT_EQ(f.key, 7);
    // The key belongs to its figure: FIG 13 gives none and gets 0, not the 7 of the figure before.
    EXPECT_EQ(t.figures[1].key, 0);
    std::map<int, int> kinds;
    for (const auto& e : f.elements) ++kinds[e.kind];
    EXPECT_EQ(kinds[FigElement::Info], 3);
    const FigElement* plg = nullptr;
    const FigElement* cit = nullptr;
    std::vector<const FigElement*> texts;
    for (const auto& e : f.elements) {
        // Relies on the elements keeping the order of the table: the first string is the PLG, a
        // later one the CIT. The pointers stay valid because t is not changed any more.
        if (e.kind == FigElement::String && !plg)
            plg = &e;
        else if (e.kind == FigElement::String)
            cit = &e;
        if (e.kind == FigElement::Text) texts.push_back(&e);
        if (e.kind == FigElement::PointElement) {
            // 1000 + 135 + 15 + 1 = 1151. The check runs for point elements that are there; it
            // does not demand that there is one.
            EXPECT_EQ(e.code, 1000 + 27 * 5 + 15 + 1);
        }
    }
    ASSERT_TRUE(plg && cit);
    // PLG gives three points and the parser closes the polygon with a fourth equal to the first.
    // The starting point has link 3.
    ASSERT_EQ(plg->points.size(), 4u);
    EXPECT_EQ(plg->points[0].link, 3);
    EXPECT_EQ(plg->points[3].x, plg->points[0].x);
    EXPECT_EQ(plg->dky, 3);
    // A circle becomes five points. With centre 0 0 and radius 100000, in units of 0.00001, the
    // second lies at y = -1.0.
    ASSERT_EQ(cit->points.size(), 5u);
    EXPECT_DOUBLE_EQ(cit->points[1].y, -1.0);
    ASSERT_EQ(texts.size(), 2u);
    // The "#" is replaced by a percent sign on either side of the word. Angles are given in
    // degrees, so 90 becomes half of pi. In the second text the quotes keep "!" from starting a
    // comment, and the number behind the text becomes the flags.
    EXPECT_EQ(texts[0]->text, "%FLUR%");
    EXPECT_NEAR(texts[0]->angle, 3.141592653589793 / 2, 1e-12);
    EXPECT_EQ(texts[1]->text, "a!b");
    EXPECT_EQ(texts[1]->flags, 4);
}

TEST(SymbolTable, WordsNumbersAndStrings) {
    FigureTable t = fig("FIG 1\n"
                        "LIN +5 -5 +100000 -100000 ! a comment behind the points\n"
                        "TXM 4 TXI 3\n"
                        "TEX 0 0 30 99 $zwei Worte$ 2\n"
                        "TEX 0 0 0 x5\n"
                        "QTX \"Name\" $mit ! Zeichen$\n"
                        "FIE\n");
    // at() throws when the parse gave no figure, so a failure in fig ends this test instead of
    // reading past the vector.
    const auto& e = t.figures.at(0).elements;
    // LIN, the first TEX and QTX give the three elements. TXM and TXI only set values for later
    // texts, and the TEX with x5 is left out.
    ASSERT_EQ(e.size(), 3u);
    // Signed words are numbers, in units of 0.00001.
    ASSERT_EQ(e[0].points.size(), 2u);
    EXPECT_DOUBLE_EQ(e[0].points[0].x, 0.00005);
    EXPECT_DOUBLE_EQ(e[0].points[0].y, -0.00005);
    EXPECT_EQ(e[0].points[0].link, 3);
    EXPECT_DOUBLE_EQ(e[0].points[1].x, 1.0);
    EXPECT_EQ(e[0].points[1].link, 1);
    // Two numbers before the text: the angle twice, TXI as its first value, the second number unused.
    EXPECT_EQ(e[1].kind, FigElement::Text);
    EXPECT_EQ(e[1].text, "zwei Worte");
    EXPECT_NEAR(e[1].angle, 3.141592653589793 / 6, 1e-12);
    EXPECT_DOUBLE_EQ(e[1].angle2, e[1].angle);
    EXPECT_EQ(e[1].font, 3);
    EXPECT_EQ(e[1].size, 0);
    EXPECT_EQ(e[1].flags, 2);
    // x5 is a word and no text; "!" inside a string is text.
    ASSERT_EQ(t.notes.size(), 1u);
    EXPECT_EQ(t.notes[0].line, 5);
    EXPECT_EQ(e[2].kind, FigElement::Info);
    EXPECT_EQ(e[2].text, "Name");
    // An info value includes its closing zero byte. The expected string gets it appended
    // explicitly, as a plain literal would be compared without it.
    EXPECT_EQ(e[2].value, std::string("mit ! Zeichen") + '\0');
}

TEST(SymbolTable, ArcThroughTwoPoints) {
    FigureTable t = fig("FIG 1 CSP 0 0 200000 0 100000 FIE\n");
    const auto& p = t.figures[0].elements[0].points;
    ASSERT_EQ(p.size(), 3u);
    EXPECT_NEAR(p[1].x, 1.0, 1e-4);
    // The radius is widened by 0.000001 so that two points a diameter apart still meet.
    EXPECT_NEAR(std::fabs(p[1].y), 1.0, 2e-3);
}

TEST(SymbolTable, TextWithoutHashIsANote) {
    // A bare word is neither a "#" word nor a quoted string. The element is dropped and noted with
    // its line, but the table as a whole is still accepted.
    FigureTable t = fig("FIG 1\nTEX 0 0 0 Flur\nFIE\n");
    EXPECT_TRUE(t.figures[0].elements.empty());
    ASSERT_EQ(t.notes.size(), 1u);
    EXPECT_EQ(t.notes[0].line, 2);
}

TEST(SymbolTable, IncludeDefReadsTheNextFileOfTheName) {
    Files f;
    f.files["t.sym+next"] = "FIG 2 FIE\n";
    FigureTable t = fig("FIG 1 FIE INCLUDE DEF FIG 3 FIE", FigureDialect::Symbols, f.opener());
    ASSERT_EQ(t.figures.size(), 3u);
    // Figure 2 stands between 1 and 3, so the next file is read where the INCLUDE stands and
    // reading then returns to the including table.
    EXPECT_EQ(t.figures[1].number, 2);
    // The last file of the name along the path: nothing.
    FigureTable alone = fig("FIG 1 FIE INCLUDE DEF");
    EXPECT_EQ(alone.figures.size(), 1u);
}

TEST(SymbolTable, Errors) {
    struct Case {
        const char* text;
        int line;
        const char* says;
    } cases[] = {
        {"fig 1 FIE\n", 1, "fig"},
        {"FIG 1\nLIN 0 0 5\nFIE\n", 3, "FIE"},
        {"FIG 1\nTEX 0 0 0 \"offen\nFIE\n", 2, "ohne Ende"},
        {"FIG 1 DKY 1x FIE\n", 1, "Zahl erwartet"},
        {"FIG 1 LIN 0 0 1 1\n", 1, "endet in einer Figur"},
        {"FIG 1 REF 40000 0 FIE\n", 1, "40000"},
    };
    for (const Case& c : cases) {
        FigureTable t;
        TableError e;
        EXPECT_FALSE(parseFigureTable("t.sym", c.text, FigureDialect::Symbols, {}, t, e)) << c.text;
        EXPECT_EQ(e.line, c.line) << c.text << ": " << e.message;
        EXPECT_NE(e.message.find(c.says), std::string::npos) << c.text << ": " << e.message;
        // Nothing is handed out on failure, although most cases have already opened a figure when
        // the error comes.
        EXPECT_TRUE(t.figures.empty());
    }
}

TEST(SheetHeaderTable, FramesRangesAndDetails) {
    // Of the four FRM, the one before any REF stays a string, and those behind a REF become infos.
    // The two under REF 2 are numbered, so that neither replaces the other.
    FigureTable t = fig("FIG 1 FRM 0 0 100 50 REF 1 FRM 0 0 200 100 REF 2 FRM 1 1 2 2 REF 2 FRM 3 3 4 4\n"
                        "REF 20 SYM 5 0 0 0 TEX 0 0 0 Kopf FIE\n",
                        FigureDialect::SheetHeaders);
    std::map<std::string, std::string> infos;
    int strings = 0;
    for (const auto& e : t.figures[0].elements) {
        if (e.kind == FigElement::Info) infos[e.text] = e.value;
        if (e.kind == FigElement::String) ++strings;
    }
    EXPECT_EQ(strings, 1);
    EXPECT_EQ(infos.count("Range"), 1u);
    EXPECT_EQ(infos.count("Detail1"), 1u);
    EXPECT_EQ(infos.count("Detail2"), 1u);
    // c_str() cuts the value at its closing zero byte; compared whole, it would differ from "5".
    EXPECT_EQ(std::string(infos["Nordpfeil"].c_str()), "5");
}

// ---- Character tables ----
TEST(WidthTable, CharactersItemsAndOutlines) {
    GlyphTable t;
    TableError e;
    ASSERT_TRUE(parseWidthTable("c.dat",
                                "32\nA 10 1 2\nA 12 2\n, 5\n5 12\n"
                                "LIN 0 48 10 58\nLIN 10 58 20 48\nDKY 1\n",
                                t, e))
        << e.line << ": " << e.message;
    ASSERT_EQ(t.glyphs.size(), 5u);
    // A line with a number alone sets the width of the blank. The widths agree with a factor of
    // 1.6 without the fraction: 32 gives 51, 10 gives 16 and 12 gives 19. The second line for "A"
    // stands for the small letter.
    EXPECT_EQ(t.glyphs[0].code, 32);
    EXPECT_EQ(t.glyphs[0].width, 51);
    EXPECT_EQ(t.glyphs[1].code, 'A');
    EXPECT_EQ(t.glyphs[1].width, 16);
    EXPECT_EQ(t.glyphs[2].code, 'a');
    EXPECT_EQ(t.glyphs[2].width, 19);
    EXPECT_EQ(t.glyphs[3].code, ',');
    EXPECT_EQ(t.glyphs[4].code, '5');
    // "A" uses items 1 and 2: the second line starts where the first ended and continues it.
    const auto& pts = t.glyphs[1].elements[0].points;
    ASSERT_EQ(pts.size(), 3u);
    EXPECT_EQ(pts[0].link, 3);
    EXPECT_EQ(pts[1].link, 1);
    EXPECT_DOUBLE_EQ(pts[0].y, 0.0);
    // "a" uses item 2 alone, so there is no earlier line to continue and the two points stand by
    // themselves.
    EXPECT_EQ(t.glyphs[2].elements[0].points.size(), 2u);
}

TEST(WidthTable, TheLastTokenCountsAtTheEndOfTheFile) {
    GlyphTable t;
    TableError e;
    ASSERT_TRUE(parseWidthTable("c.dat", "B 10 1\nLIN 0 0 5", t, e)) << e.message;
    // (0,0) and the single value 5 as the point (5,5).
    ASSERT_EQ(t.glyphs[0].elements[0].points.size(), 2u);
    EXPECT_DOUBLE_EQ(t.glyphs[0].elements[0].points[1].y, (5 - 48) * kGlyphGrid);
}

TEST(WidthTable, Errors) {
    // One table and one error object serve all three calls, so each failure must set the line
    // afresh: 3, then 1, then 2.
    GlyphTable t;
    TableError e;
    EXPECT_FALSE(parseWidthTable("c.dat", "A 10 1\nLIN 0 0 1 1\nKEY 3\n", t, e));
    EXPECT_EQ(e.line, 3);
    EXPECT_FALSE(parseWidthTable("c.dat", "A 99999\n", t, e));
    EXPECT_EQ(e.line, 1);
    EXPECT_FALSE(parseWidthTable("c.dat", "A 10\nCIT 1 2\n", t, e));
    EXPECT_EQ(e.line, 2);
}

TEST(GeometryTable, GlyphsLinesTextsAndReferences) {
    GlyphTable t;
    TableError e;
    ASSERT_TRUE(parseGeometryTable("g.sym",
                                   "kopf\n**eins\nLI 0 0 0 0 100000 100000\n"
                                   "TX 0 0 0 0 2.5 0 Z 0 0 w 0 Hallo\n**zwei\nSY 0 0 0 0 eins 0 90 0\n",
                                   3, t, e))
        << e.line << ": " << e.message;
    ASSERT_EQ(t.glyphs.size(), 2u);
    // Glyphs are numbered from 1 in the order of their "**" lines; the text before the first one
    // is skipped.
    EXPECT_EQ(t.glyphs[0].code, 1);
    EXPECT_EQ(t.glyphs[0].width, 200);
    ASSERT_EQ(t.glyphs[0].elements.size(), 2u);
    EXPECT_NEAR(t.glyphs[0].elements[0].points[1].x, 1.0, 1e-6);
    EXPECT_EQ(t.glyphs[0].elements[1].size, 250);
    EXPECT_EQ(t.glyphs[0].elements[1].mode, 3);
    const FigElement& ref = t.glyphs[1].elements[0];
    // A reference by name is stored as a text whose single character is the code of the glyph,
    // here 1 for "eins". Its font is the number passed to the parser, 3.
    EXPECT_EQ(ref.text, std::string(1, '\x01'));
    EXPECT_EQ(ref.font, 3);
    // An unknown name in SY is an error at the line of the reference, not a note. The same holds
    // for a coordinate that is not a number.
    EXPECT_FALSE(parseGeometryTable("g.sym", "**a\nSY 0 0 0 0 fehlt 0 0 0\n", 0, t, e));
    EXPECT_EQ(e.line, 2);
    EXPECT_FALSE(parseGeometryTable("g.sym", "**a\nLI 0 0 1 x 3 4\n", 0, t, e));
    EXPECT_EQ(e.line, 2);
}

// A text height is kept in hundredths in 16 bits: a height past that is refused, never converted blindly.
TEST(GeometryTable, TextHeightOutOfRangeIsRefused) {
    GlyphTable t;
    TableError e;
    // 400 would be 40000 and 327.69 would be 32769, both above 32767. The two huge values would
    // not even fit an int, so the range must be checked before the conversion.
    for (const char* height :
         {"28000000000000000000000000", "-28000000000000000000000000", "400", "327.69"}) {
        std::string table = std::string("**a\nTX 0 0 0 0 ") + height + " 0 Z 0 0 w 0 Hallo\n";
        EXPECT_FALSE(parseGeometryTable("g.sym", table, 0, t, e)) << height;
        EXPECT_EQ(e.line, 2) << height;
    }
    ASSERT_TRUE(parseGeometryTable("g.sym", "**a\nTX 0 0 0 0 -327.67 0 Z 0 0 w 0 Hallo\n", 0, t, e))
        << e.message;
    EXPECT_EQ(t.glyphs[0].elements[0].size, -32767);
}

// ---- Display tables ----
TEST(DisplayTable, KeysDrawingKeysAreasAndPatterns) {
    DisplayTable t;
    TableError e;
    // A D before the first K holds for keys up to 32767; after K 5 the entries start at key 5. The
    // stored colour number is one above the written one: 3 gives 4 and 12 gives 13.
    ASSERT_TRUE(parseDisplayTable("d.dlt", "D 3/1 ! vor K\nK 5\nD 12/3\nA 7/14\n12/12\n", t, e)) << e.message;
    ASSERT_EQ(t.entries.size(), 4u);
    EXPECT_EQ(t.entries[0].keyTo, 32767);
    EXPECT_EQ(t.entries[1].keyFrom, 5);
    EXPECT_EQ(t.entries[1].colourNumber, 4);
    EXPECT_TRUE(t.entries[1].pattern.empty());
    EXPECT_TRUE(t.entries[2].area);
    EXPECT_EQ(t.entries[2].pattern, (std::vector<double>{100, 30, 30, 30}));
    EXPECT_EQ(t.entries[3].to, 65535);
    EXPECT_EQ(t.entries[3].colourNumber, 13);
    // The slash and the number behind it are required, so "D 12" fails. An empty text, in
    // contrast, is a valid display table, unlike a signature table without content.
    EXPECT_FALSE(parseDisplayTable("d.dlt", "K 5\nD 12\n", t, e));
    EXPECT_EQ(e.line, 2);
    EXPECT_TRUE(parseDisplayTable("d.dlt", "", t, e));
}

} // namespace
