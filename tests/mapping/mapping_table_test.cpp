/*
 * Checks a table that is a linked list of word rows backed by a text file: how lines split into
 * words, how rows are written back, and how the lookups choose a row. Most tests put a file into a
 * scratch folder, open a table on it, search or append, close it, and compare the bytes on disk.
 * An appended row is written at once; one that cannot be written yet stays pending and is tried
 * again at the close. Messages are caught through the output hook in one global string, so a test
 * clears that string before it sets the hook, and removes the hook afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core.h"
#include "mapping_table.h"

using namespace tervalo::converters::mapping;

namespace {

class Scratch {
  public:
    Scratch() {
        // mkdtemp writes the unique name over the X characters in place, so it needs a string of
        // its own that it may change.
        std::string t = (std::filesystem::temp_directory_path() / "maptab.XXXXXX").string();
        if (mkdtemp(t.data())) dir_ = t;
    }
    ~Scratch() {
        // With an error code the calls report failure instead of throwing, which in a destructor
        // would end the program.
        std::error_code ec;
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(dir_, ec);
    }
    std::string file(const std::string& n) const { return dir_ + "/" + n; }

  private:
    std::string dir_;
};

std::string slurp(const std::string& p) {
    // Binary mode keeps carriage returns, which several expected texts contain. A file that cannot
    // be opened reads as empty.
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
void put(const std::string& p, const std::string& text) {
    // The temporary stream is closed at the end of this statement, so the text is on disk when the
    // function returns.
    std::ofstream(p, std::ios::binary) << text;
}

std::vector<std::string> words(const MappingRow* r) {
    std::vector<std::string> w;
    // A word may be a null pointer. It is shown as "(null)" to keep it apart from the text
    // "<NULL>" that a file can hold.
    for (int i = 0; i < r->wordCount; ++i)
        w.push_back(r->words[i] ? r->words[i] : "(null)");
    return w;
}

std::vector<std::vector<std::string>> rows(const MappingTable& t) {
    std::vector<std::vector<std::string>> out;
    for (MappingRow* r = t.firstRow; r; r = r->next)
        out.push_back(words(r));
    return out;
}

std::string g_console;
// The text comes with its length, so it is appended by count and not up to a terminator.
void captureConsole(void*, int, const char* text, std::size_t n) {
    g_console.append(text, n);
}

} // namespace

TEST(MappingTable, LoadingSplitsWordsByTheFileRules) {
    Scratch s;
    std::string w99, w100;
    for (int i = 0; i < 99; ++i)
        w99 += "w" + std::to_string(i) + " ";
    w100 = w99 + "extra";
    // Eleven lines give seven rows: the two that start with a blank or a tab and the empty one are
    // skipped, and the line of 100 words is dropped. A lone dash vanishes even when quoted, and a
    // comma separates words, so "C1,,C3" has an empty one in the middle.
    put(s.file("t.log"), "Object - A,B\n"
                         " indented row\n"
                         "\tTabbed row\n"
                         "\n"
                         "Quoted \"two words\" x\r\n"
                         "a , b\n"
                         "- \"-\"\n"
                         "C1,,C3\n" +
                             w99 + "\n" + w100 + "\n" + "Long " + std::string(3000, 'x') + " end\n");
    MappingTable t;
    maptab_open(&t, s.file("t.log").c_str(), nullptr);
    auto r = rows(t);
    ASSERT_EQ(r.size(), 7u);
    EXPECT_EQ(r[0], (std::vector<std::string>{"Object", "A", "B"}));
    EXPECT_EQ(r[1], (std::vector<std::string>{"Quoted", "two words", "x"}));
    EXPECT_EQ(r[2], (std::vector<std::string>{"a", "", "b"}));
    EXPECT_TRUE(r[3].empty()); // only dropped words: a row no lookup finds
    EXPECT_EQ(r[4], (std::vector<std::string>{"C1", "", "C3"}));
    EXPECT_EQ(r[5].size(), 99u); // 99 words kept, the line of 100 dropped
    // A line longer than any read piece stays one row; its tail does not become a row.
    EXPECT_EQ(r[6].size(), 3u);
    EXPECT_EQ(r[6][2], "end");
    maptab_close(&t);
}

TEST(MappingTable, AppendedRowsAreWrittenAtOnceInTheRowForm) {
    Scratch s;
    std::string f = s.file("new.log");
    MappingTable t;
    maptab_open(&t, f.c_str(), nullptr);
    const char* w[] = {"Key", "", "with blank", nullptr, "a,b", "7"};
    // The count is passed because a null pointer is a valid word and cannot mark the end of the
    // list.
    maptab_appendRow(&t, maptab_newRow(w, 6));
    // Each word is followed by one blank, the last one too. A null word is written as "<NULL>"
    // filled up to ten characters, which gives the five blanks before the next word.
    EXPECT_EQ(slurp(f), "Key \"\" \"with blank\" <NULL>     \"a,b\" 7 \n");
    MappingValue v[4];
    // Each builder fills the slot it is given and returns its address. The four values are in use
    // in the same call, so each needs a slot of its own.
    maptab_addRow4(&t, *maptab_textValue(&v[0], "Level"), *maptab_intValue(&v[1], -5),
                   *maptab_doubleValue(&v[2], 2.5),
                   *maptab_shortListValue(&v[3], 3, std::vector<int16_t>{1, 20, 300}.data()));
    EXPECT_EQ(slurp(f), "Key \"\" \"with blank\" <NULL>     \"a,b\" 7 \nLevel -5 2.500000 1/20/300 \n");
    maptab_close(&t);
    // What was written reads back as the same words (the comma word included).
    maptab_open(&t, f.c_str(), nullptr);
    auto r = rows(t);
    ASSERT_EQ(r.size(), 2u);
    // The null word comes back as the text "<NULL>", not as a null pointer.
    EXPECT_EQ(r[0], (std::vector<std::string>{"Key", "", "with blank", "<NULL>", "a,b", "7"}));
    maptab_close(&t);
    // No pending rows: the file is unchanged by the close.
    EXPECT_EQ(slurp(f), "Key \"\" \"with blank\" <NULL>     \"a,b\" 7 \nLevel -5 2.500000 1/20/300 \n");
}

// The format has no escape. Words that need quoting only to read back get it; a row that no writing gives
// back as the same words is refused whole, reported, and the file stays as it was.
TEST(MappingTable, RowsTheFileCannotGiveBackAreRefused) {
    // Set in both languages, so the test does not depend on which one is active.
    SYSputMessage("Maptab", 1, "UNWRITABLE %s %d", "EN");
    SYSputMessage("Maptab", 1, "UNWRITABLE %s %d", "DE");
    SYSputMessage("Maptab", 2, "TOO LONG %s %d", "EN");
    SYSputMessage("Maptab", 2, "TOO LONG %s %d", "DE");
    // The limit is 1048576 characters. "Key " takes 4, so the word shortened by 4 just fits: 4 +
    // 1048572 = 1048576. The full word makes the row too long.
    const std::string longWord(1u << 20, 'x');
    struct Case {
        std::vector<std::string> words;
        bool tabs;
        std::string written; // the row as the file holds it; empty: refused
        // The number in the report is the index of the word at fault, from 0: the bad first word
        // of the third case gives " 0". A null message on a refused row stands for the report of a
        // row that is too long.
        const char* message; // the report's tail after the file name
    } cases[] = {
        {{"Key", "a\nb"}, false, "", " 1"},
        {{"Key", "x\n"}, false, "", " 1"},
        {{"\"Key", "x"}, false, "", " 0"},
        {{"Key", "\"\""}, false, "", " 1"},
        {{"Key", "say \"hi\"", "z"}, false, "", " 1"},
        {{"Key", "a\"b,c"}, false, "", " 1"},
        {{"Key", "a\"b\tc"}, true, "", " 1"},
        {{"Key", longWord}, false, "", nullptr},
        // What reads back as written stays as it is written.
        {{"Key", longWord.substr(4)}, false, "Key " + longWord.substr(4) + " \n", nullptr},
        {{"Key", "a\"b"}, false, "Key a\"b \n", nullptr},
        {{"Key", "x\r", "y"}, false, "Key x\r y \n", nullptr},
        {{"Key", "a\tb"}, false, "Key a\tb \n", nullptr},
        {{"Key", "a\tb"}, true, "Key \"a\tb\" \n", nullptr},
        // A leading blank or control byte would make the line a comment, a trailing one would be cut.
        {{"\tKey", "x"}, false, "\"\tKey\" x \n", nullptr},
        {{"Key", "x\r"}, false, "Key \"x\r\" \n", nullptr},
        {{"Key", "x\t"}, false, "Key \"x\t\" \n", nullptr},
    };
    for (const auto& c : cases) {
        // A readable name for the case, used in failure texts: control bytes appear as numbers,
        // such as <10>, and the huge word as "(long)".
        std::string trace;
        for (const auto& w : c.words) {
            trace += "[";
            // The cast matters where char is signed: without it a byte above 127 would be negative
            // and pass for a control byte.
            for (char ch : w.size() > 40 ? std::string("(long)") : w)
                trace += static_cast<unsigned char>(ch) < 32 ? "<" + std::to_string(ch) + ">" : std::string(1, ch);
            trace += "]";
        }
        Scratch s;
        std::string f = s.file("t.log");
        // One row is there beforehand, so that a refusal can be shown to leave the file as it was.
        put(f, "Row 1\n");
        g_console.clear();
        IOsetOutputHook(captureConsole, nullptr);
        MappingTable t;
        // With the flag set, a tab separates words as well, so "a<tab>b" needs quotes only then.
        maptab_openTabs(&t, f.c_str(), nullptr, c.tabs);
        std::vector<const char*> w;
        for (const auto& word : c.words)
            w.push_back(word.c_str());
        int result = maptab_appendRow(&t, maptab_newRow(w.data(), static_cast<int>(w.size())));
        // Copied before the close, after which the rows must not be read.
        std::vector<std::vector<std::string>> inMemory = rows(t);
        maptab_close(&t);
        IOsetOutputHook(nullptr, nullptr);
        if (c.written.empty()) {
            EXPECT_EQ(result, 1) << trace;
            EXPECT_EQ(inMemory.size(), 1u) << trace << ": a refused row is not kept";
            EXPECT_EQ(slurp(f), "Row 1\n") << trace;
            std::string report =
                c.message ? "UNWRITABLE " + f + c.message : "TOO LONG " + f + " " + std::to_string(1u << 20);
            EXPECT_NE(g_console.find(report), std::string::npos) << trace << "\n" << g_console;
            continue;
        }
        EXPECT_EQ(result, 0) << trace;
        EXPECT_EQ(slurp(f), "Row 1\n" + c.written) << trace;
        EXPECT_EQ(g_console, "") << trace;
        // Read back with the same tab setting as it was written, since the setting decides how the
        // line splits.
        maptab_openTabs(&t, f.c_str(), nullptr, c.tabs);
        auto back = rows(t);
        ASSERT_EQ(back.size(), 2u) << trace;
        EXPECT_EQ(back[1], c.words) << trace;
        maptab_close(&t);
    }

    // The adders are refused the same way and answer none.
    Scratch s;
    std::string f = s.file("v.log");
    MappingTable t;
    maptab_open(&t, f.c_str(), nullptr);
    MappingValue v[2];
    g_console.clear();
    IOsetOutputHook(captureConsole, nullptr);
    EXPECT_EQ(maptab_addRow2(&t, *maptab_textValue(&v[0], "K"), *maptab_textValue(&v[1], "zwei\nZeilen")), nullptr);
    IOsetOutputHook(nullptr, nullptr);
    EXPECT_NE(g_console.find("UNWRITABLE " + f + " 1"), std::string::npos) << g_console;
    EXPECT_EQ(t.firstRow, nullptr);
    ASSERT_NE(maptab_addRow2(&t, *maptab_textValue(&v[0], "K"), *maptab_textValue(&v[1], "eine")), nullptr);
    maptab_close(&t);
    EXPECT_EQ(slurp(f), "K eine \n");

    // Rows still pending at the close are held to the same rule: here the file could not be written at
    // first (a folder had its name), and one row's word was changed meanwhile.
    std::string g = s.file("later.log");
    std::filesystem::create_directory(g);
    maptab_open(&t, g.c_str(), nullptr);
    const char* first[] = {"A", "1"};
    const char* second[] = {"B", "2"};
    // The append succeeds although nothing reaches the disk: a row that has to wait is not a
    // failed one.
    ASSERT_EQ(maptab_appendRow(&t, maptab_newRow(first, 2)), 0);
    ASSERT_EQ(maptab_appendRow(&t, maptab_newRow(second, 2)), 0);
    ASSERT_EQ(t.firstRow->pending, 1);
    // The row owns its words, so the old one is released and the new one made with the core's own
    // allocator.
    Free(t.firstRow->words[1]);
    // Written as it is, this word would read back as two rows, "A 1" and "C 3".
    t.firstRow->words[1] = SYSstrdup("1\nC 3");
    // The folder has to go before the close, so that a file can be made under its name.
    std::filesystem::remove(g);
    g_console.clear();
    IOsetOutputHook(captureConsole, nullptr);
    maptab_close(&t);
    IOsetOutputHook(nullptr, nullptr);
    // The bad row is left out alone; the good row after it is still written.
    EXPECT_EQ(slurp(g), "B 2 \n");
    EXPECT_NE(g_console.find("UNWRITABLE " + g + " 1"), std::string::npos) << g_console;
}

TEST(MappingTable, WriteProtectedTableKeepsRowsPendingAndReportsOnceAtClose) {
    Scratch s;
    std::string f = s.file("ro.log");
    // Root writes through file permissions; a folder of that name opens for reading only, for anyone.
    bool asFolder = geteuid() == 0;
    if (asFolder) {
        std::filesystem::create_directory(f);
    } else {
        put(f, "Row 1\n");
        chmod(f.c_str(), 0444);
    }
    SYSputMessage("Config", 2, "READONLY %s", "EN");
    SYSputMessage("Config", 2, "READONLY %s", "DE");
    g_console.clear();
    IOsetOutputHook(captureConsole, nullptr);
    MappingTable t;
    maptab_open(&t, f.c_str(), nullptr);
    MappingValue v;
    // The adder returns the row although the file cannot be written. The row stays in memory with
    // its pending mark.
    MappingRow* row = maptab_addRow1(&t, *maptab_textValue(&v, "New"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->pending, 1);
    maptab_close(&t);
    IOsetOutputHook(nullptr, nullptr);
    if (asFolder)
        EXPECT_TRUE(std::filesystem::is_directory(f));
    else
        EXPECT_EQ(slurp(f), "Row 1\n");
    // The search goes on just behind the first report, so a second one would be found.
    std::size_t first = g_console.find("READONLY " + f);
    EXPECT_NE(first, std::string::npos) << g_console;
    EXPECT_EQ(g_console.find("READONLY", first + 1), std::string::npos) << g_console;
}

TEST(MappingTable, MissingFileIsCreatedAtCloseWithItsMessage) {
    Scratch s;
    std::string f = s.file("made.log");
    SYSputMessage("DXF", 170, "CREATED %s", "EN");
    SYSputMessage("DXF", 170, "CREATED %s", "DE");
    g_console.clear();
    IOsetOutputHook(captureConsole, nullptr);
    MappingTable t;
    maptab_open(&t, f.c_str(), nullptr);
    // No row was added, so opening and closing alone must leave a file behind.
    maptab_close(&t);
    IOsetOutputHook(nullptr, nullptr);
    EXPECT_TRUE(std::filesystem::exists(f));
    EXPECT_NE(g_console.find("CREATED " + f), std::string::npos) << g_console;
}

TEST(MappingTable, KeyedLookupsScoreAndMoveToFront) {
    Scratch s;
    put(s.file("k.log"), "LAYER roads <NULL> 1 A\n"
                         "LAYER ROADS <NULL> 1 B\n"
                         "LAYER rivers txt 2 <NULL>\n"
                         "<NULL> roads x 1 A\n"
                         "LAYER ^ri.* txt 3 C\n");
    MappingTable t;
    maptab_open(&t, s.file("k.log").c_str(), nullptr);
    // Same score for the first two rows: the first in list order wins ...
    MappingRow* r = maptab_findKeyedRow2(&t, "LAYER", 1, "roads", 4, "A");
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->words[4], "A");
    r = maptab_findKeyedRow2(&t, "LAYER", 1, "roads", 4, "B");
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->words[4], "B");
    // ... and once the second was found it stands first and wins the tie.
    r = maptab_findKeyedRow4(&t, "LAYER", 1, "roads", 2, "any", 3, 1, 4, "zzz");
    EXPECT_EQ(r, nullptr); // last key "zzz" matches neither A nor B
    const char* noLast = nullptr;
    r = maptab_findKeyedRow4(&t, "LAYER", 1, "rivers", 2, "txt", 3, 2, 4, noLast);
    ASSERT_NE(r, nullptr); // a null last value finds only a "<NULL>" last cell
    EXPECT_STREQ(r->words[1], "rivers");
    // "river" is not equal to "rivers", so only the pattern can match, and the 3 and the "C" agree
    // with its row.
    r = maptab_findKeyedRow4(&t, "LAYER", 1, "river", 2, "txt", 3, 3, 4, "C");
    ASSERT_NE(r, nullptr); // the pattern row
    EXPECT_STREQ(r->words[1], "^ri.*");
    EXPECT_EQ(maptab_findKeyedRow2(&t, "layer", 1, "roads", 4, "A"), nullptr); // keyword case matters
    // A null keyword finds nothing, even though one row has "<NULL>" in that column.
    EXPECT_EQ(maptab_findKeyedRow2(&t, nullptr, 1, "roads", 4, "A"), nullptr);
    // The pattern row found last stands first now and is the first that matches.
    r = maptab_findKeyedRow(&t, "LAYER", 1, "RIVERS");
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->words[1], "^ri.*");
    // The earlier finds have left the order pattern row, rivers, ROADS, roads. The first two do
    // not match, so the row with "B" is met before the one with "A".
    r = maptab_findKeyedRow(&t, "LAYER", 1, "ROADS");
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->words[4], "B");
    maptab_close(&t);
}

TEST(MappingTable, NumberRangesInKeyedLookups) {
    Scratch s;
    put(s.file("r.log"), "K a t u 1 10 <NULL> <NULL> <NULL> <NULL> L1\n"
                         "K a t u 1 <NULL> 10 <NULL> <NULL> <NULL> L2\n"
                         "K a t u 1 <NULL> <NULL> <NULL> <NULL> <NULL> L3\n"
                         "K a t u 1 5 10 <NULL> <NULL> <NULL> L4\n");
    MappingTable t;
    maptab_openEx(&t, s.file("r.log").c_str(), nullptr, 0, 0); // no move to front: order stays
    auto find = [&](double x) {
        const char* noLast = nullptr;
        // Columns 5 and 6 are the low and high bound for x. Columns 7 and 8 are a second pair,
        // "<NULL>" in all rows, so the 0.0 has no effect. The null last value fits the "<NULL>" in
        // column 9, and column 10 only names the row.
        MappingRow* r =
            maptab_findKeyedRowRanges(&t, "K", 1, "a", 2, "t", 3, "u", 4, 1, 5, 6, x, 7, 8, 0.0, 9, noLast);
        return r ? std::string(r->words[10]) : std::string("none");
    };
    EXPECT_EQ(find(7), "L4"); // 5 <= 7 <= 10 scores two points
    // Both bounds are inclusive. At 10 the first two rows also fit, with one point each, but the
    // last one has two.
    EXPECT_EQ(find(10), "L4");
    EXPECT_EQ(find(11), "L1"); // L4 rejects 11; low bound 10 takes it
    // L1 and L4 reject 3 as too low. L2 scores one point for its high bound and beats L3, which
    // has no bounds and scores none.
    EXPECT_EQ(find(3), "L2");  // high bound 10 only
    maptab_close(&t);
}

TEST(MappingTable, PatternsOfFiveOrMoreCharactersAreMadeCaseBlind) {
    // Static because the matcher is a plain function pointer, so the lambda can capture nothing.
    // It is therefore cleared for a repeated run.
    static std::vector<std::string> seen;
    seen.clear();
    maptab_setMatcher([](const char* pattern, const char* value, int) -> int {
        seen.push_back(pattern);
        // Passed on to the default matcher, so that listening does not change the result.
        return maptab_defaultMatcher(pattern, value, 0);
    });
    Scratch s;
    put(s.file("p.log"), "K a?c\nK ^abcd\n");
    MappingTable t;
    maptab_open(&t, s.file("p.log").c_str(), nullptr);
    // The value matches neither row, so both patterns are tried and recorded.
    EXPECT_EQ(maptab_findKeyedRow(&t, "K", 1, "zzz"), nullptr);
    ASSERT_EQ(seen.size(), 2u);
    // "a?c" has three characters and is handed over as it stands; "^abcd" has five and gets the
    // case-blind prefix. That prefix is what lets "ABCDE" match below.
    EXPECT_EQ(seen[0], "a?c");
    EXPECT_EQ(seen[1], "(?i)^abcd");
    EXPECT_NE(maptab_findKeyedRow(&t, "K", 1, "ABCDE"), nullptr);
    // The matcher is not tied to a table and would stay in force for later tests.
    maptab_setMatcher(nullptr);
    maptab_close(&t);
    struct Row {
        const char* cell;
        bool wild;
    } cells[] = {{"abc", false}, {"a*c", false},  {"a?c", true},  {"[ab]", true},
                 {"a|b", true},  {"\\?x", false}, {"x\\", false}, {"^x", true}};
    // A star alone does not make a cell a pattern, and neither does a question mark behind a
    // backslash. A cell that ends in a backslash has nothing after it to escape.
    for (auto c : cells)
        EXPECT_EQ(maptab_hasWildcards(c.cell), c.wild) << c.cell;
    char* p = maptab_caseBlindPattern("(?i)abc");
    // The pattern already starts with the prefix, so the answer is null and there is no new string
    // to free.
    EXPECT_EQ(p, nullptr);
    // A catastrophic pattern ends at the match limit instead of hanging the lookup.
    EXPECT_EQ(maptab_defaultMatcher("^(a+)+$", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", 0), 0);
}

TEST(MappingTable, ExactLookups) {
    Scratch s;
    put(s.file("e.log"), "SYM Tree 12 1/2/3 0 100 2.5\n"
                         "SYM tree 13 4 0 100 7.5\n"
                         "SYM Bush 14 <NULL> 5 9 x\n");
    MappingTable t;
    maptab_openEx(&t, s.file("e.log").c_str(), nullptr, 0, 0);
    // This lookup minds case and passes over "Tree" to the second row, while the two-column one
    // below ignores case and stops at the first.
    EXPECT_EQ(maptab_findRow(&t, 1, "tree")->words[2], std::string("13"));
    EXPECT_EQ(maptab_findRow2(&t, 0, "sym", 1, "TREE")->words[2], std::string("12")); // case-blind
    EXPECT_EQ(maptab_findRowTI(&t, 1, "Tree", 2, 12)->words[2], std::string("12"));
    EXPECT_EQ(maptab_findRowTI(&t, 1, "Tree", 2, 13), nullptr);
    EXPECT_EQ(maptab_findRowTI(&t, 1, nullptr, 2, 14)->words[1], std::string("Bush")); // null text: any
    // A list matches when each number of the cell is among those given. Extra ones, like the 9, do
    // no harm.
    int16_t have[] = {1, 2, 3, 9};
    int16_t few[] = {1, 2};
    EXPECT_EQ(maptab_findRowTL(&t, 1, "Tree", 3, 4, have)->words[2], std::string("12"));
    EXPECT_EQ(maptab_findRowTL(&t, 1, "Tree", 3, 2, few), nullptr); // 3 is not among them
    EXPECT_EQ(maptab_findRowTL(&t, 1, "Bush", 3, 2, few)->words[2],
              std::string("14")); // "<NULL>" has no numbers
    MappingValue v;
    // All conditions must hold for one row. 50 lies between columns 4 and 5 in the first two rows,
    // 0 to 100, and the 7.5 in column 6 picks the second. Values compare as numbers, although 7.5
    // would be written as 7.500000.
    EXPECT_EQ(maptab_findRowWhere(&t,
                                  std::vector<MappingCondition>{maptabT(0, "SYM"), maptabR(4, 5, 50.0),
                                                                maptabV(6, *maptab_doubleValue(&v, 7.5))}
                                      .data(),
                                  3)
                  ->words[2],
              std::string("13"));
    EXPECT_EQ(maptab_findRowTILIIR(&t, 0, "SYM", 2, 14, 3, 2, few, 4, 5, 5, 9, 4, 5, 5)->words[1],
              std::string("Bush"));
    // The rows have seven cells. Asking for column 9 means no match, not a read past the end.
    EXPECT_EQ(maptab_findRowTIII(&t, 1, "Tree", 2, 12, 4, 0, 9, 1), nullptr); // column beyond the row
    MappingValue a, b, c, d, e, f;
    maptab_textValue(&a, "SYM");
    maptab_textValue(&b, "Bush");
    maptab_intValue(&c, 14);
    // Given as a text value, "<NULL>" is compared like any other word and equals the cell.
    maptab_textValue(&d, "<NULL>");
    maptab_intValue(&e, 5);
    maptab_intValue(&f, 9);
    MappingRow* r = maptab_findRowV6(&t, 0, a, 1, b, 2, c, 3, d, 4, e, 5, f);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->words[1], std::string("Bush"));
    maptab_close(&t);
}

TEST(MappingTable, FirstFreeNumberStartsWhereTheLastSearchEnded) {
    Scratch s;
    put(s.file("n.log"), "N 1\nN 2\nN 4\n");
    MappingTable t;
    maptab_open(&t, s.file("n.log").c_str(), nullptr);
    EXPECT_EQ(maptab_firstFreeNumber(&t, 1), 3);
    // Asking does not take the number: until a row with 3 is added, the answer stays 3.
    EXPECT_EQ(maptab_firstFreeNumber(&t, 1), 3);
    MappingValue v[2];
    maptab_addRow2(&t, *maptab_textValue(&v[0], "N"), *maptab_intValue(&v[1], 3));
    // 3 is taken now and 4 was in the file from the start, so 5 is next.
    EXPECT_EQ(maptab_firstFreeNumber(&t, 1), 5);
    // None of these rows has a column 13, and the answer is -1.
    EXPECT_EQ(maptab_firstFreeNumber(&t, 13), -1);
    maptab_close(&t);
    // Loaded rows keep their exact text; only the added one has the trailing blank of the written
    // form.
    EXPECT_EQ(slurp(s.file("n.log")), "N 1\nN 2\nN 4\nN 3 \n");
}

TEST(MappingTable, ValuesAndCells) {
    MappingValue v;
    char buf[64];
    int32_t ints[] = {7, -8};
    struct Row {
        MappingValue* value;
        const char* text;
    } rows[] = {{maptab_textValue(new MappingValue, "abc"), "abc"},
                {maptab_intValue(new MappingValue, -12), "-12"},
                {maptab_doubleValue(new MappingValue, 1.5), "1.500000"},
                {maptab_intListValue(new MappingValue, 2, ints), "7/-8"},
                {maptab_intListValue(new MappingValue, 0, ints), ""}};
    for (auto& r : rows) {
        EXPECT_EQ(maptab_formatValue(r.value, buf, sizeof buf), static_cast<int>(std::strlen(r.text)));
        EXPECT_STREQ(buf, r.text);
        EXPECT_EQ(maptab_valueLength(r.value), static_cast<int>(std::strlen(r.text)));
        EXPECT_EQ(maptab_compareValue(r.value, r.text), 0);
        delete r.value;
    }
    // Numbers are compared as numbers, and the sign is that of the cell minus the value: 9 - 10 is
    // below zero, 1.5 - 1.0 above.
    EXPECT_LT(maptab_compareValue(maptab_intValue(&v, 10), "9"), 0);
    EXPECT_GT(maptab_compareValue(maptab_doubleValue(&v, 1.0), "1.5"), 0);
    char small[4];
    // The result is the full length, 6, even though only three characters and the terminator fit.
    // A result not smaller than the buffer size therefore tells that the text was cut.
    EXPECT_EQ(maptab_formatValue(maptab_textValue(&v, "abcdef"), small, sizeof small), 6);
    EXPECT_STREQ(small, "abc"); // cut to the buffer, never beyond it
}
