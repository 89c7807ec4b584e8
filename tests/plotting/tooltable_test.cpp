// The tool table reader: ".TLS" files in the folder of PLM$TABLES_TOOL read into packed entries.
#include <cstring>
#include <fstream>
#include <vector>

#include "plan_fixture.h"
#include "tooltable.h"

using namespace testing_session;
namespace fs = std::filesystem;

namespace {

// A widened copy of one table entry. In the cases below, kind 1 comes from RGB lines, with the
// colour as 0xRRGGBB, and kind 2 from lines that start with a plain number.
struct Entry {
    int kind, colour, first, following;
    bool operator==(const Entry&) const = default;
};

class ToolTables : public SessionTest {
  protected:
    fs::path dir;
    void SetUp() override {
        SessionTest::SetUp();
        dir = render_test::freshDir();
        ASSERT_EQ(DBsetVariableText(ctx, "PLM$TABLES_TOOL", (dir.string() + "/").c_str(), 8), 0);
    }
    void TearDown() override {
        DBsetVariableText(ctx, "PLM$TABLES_TOOL", "", 8);
        fs::remove_all(dir);
    }
    void write(const char* name, const std::string& text) { std::ofstream(dir / name, std::ios::binary) << text; }
    // The entries read, or none.
    std::optional<std::vector<Entry>> read(const char* name) {
        // Entry 0 is the table's head: its colour holds the number of entries, which follow at 1
        // to that number. The copy outlives the block, which the caller has to free.
        ToolTable* t = draw_readToolTable(ctx, name);
        if (!t) return std::nullopt;
        std::vector<Entry> out;
        for (int i = 1; i <= t[0].colour; ++i) out.push_back({t[i].kind, t[i].colour, t[i].first, t[i].following});
        Free(t);
        return out;
    }
};

} // namespace

// A struct with a 4-byte aligned member would be rounded up to 16 bytes, so 13 shows that nothing
// is padded.
TEST_F(ToolTables, EntriesAreTheSameSizeWithoutGaps) { EXPECT_EQ(sizeof(ToolTableEntry), 13u); }

// "RGB(255,0,0) 3 10 11" has first number 3 and two following numbers, so it gives two entries
// that differ in following alone. A file whose lines yield no entry gives no table at all, not an
// empty one.
TEST_F(ToolTables, LinesGiveOneEntryPerFollowingNumber) {
    struct Case {
        const char* name;
        const char* text;
        std::optional<std::vector<Entry>> entries;
    } cases[] = {
        {"rgb", "RGB(255,0,0) 3 10 11\n", std::vector<Entry>{{1, 0xFF0000, 3, 10}, {1, 0xFF0000, 3, 11}}},
        {"number", "7 2 5\n", std::vector<Entry>{{2, 7, 2, 5}}},
        {"no following number", "RGB(0,0,255) 4\n", std::nullopt},
        {"skipped lines", "RGB(a,b,c) 1 2\nStift 1 2\n\n   \n\a\a 9,1,2\n", std::vector<Entry>{{2, 9, 1, 2}}},
        {"separators", "RGB(0, 128, 255),\a5,,6\a7\r\n", std::vector<Entry>{{1, 0x0080FF, 5, 6}, {1, 0x0080FF, 5, 7}}},
        {"numbers end at a word", "3 1 2 x 4\n", std::vector<Entry>{{2, 3, 1, 2}}},
        {"no first number", "RGB(1,2,3) x 2\n", std::nullopt},
        {"last line without line end", "1 2 3\n4 5 6", std::vector<Entry>{{2, 1, 2, 3}, {2, 4, 5, 6}}},
        {"empty file", "", std::nullopt},
    };
    for (const Case& c : cases) {
        std::string file = std::string(c.name) + ".TLS";
        for (char& ch : file)
            if (ch == ' ') ch = '_';
        write(file.c_str(), c.text);
        // Cuts the four characters of ".TLS", since the reader adds the suffix itself.
        std::string base = file.substr(0, file.size() - 4);
        auto got = read(base.c_str());
        // Has to stop the test on a mismatch, because *c.entries is read below when got holds a
        // value.
        ASSERT_EQ(got.has_value(), c.entries.has_value()) << c.name;
        if (got) {
            EXPECT_EQ(*got, *c.entries) << c.name;
        }
    }
}

TEST_F(ToolTables, ATableGrowsInStepsOfAHundred) {
    std::string text;
    // Line i reads "i 1 i+1000", so the last one, 149, becomes {2, 149, 1, 1149}.
    for (int i = 0; i < 150; ++i) text += std::to_string(i) + " 1 " + std::to_string(i + 1000) + "\n";
    write("GROSS.TLS", text);
    auto got = read("GROSS");
    ASSERT_TRUE(got);
    ASSERT_EQ(got->size(), 150u);
    EXPECT_EQ((*got)[149], (Entry{2, 149, 1, 1149}));
    // Room for 201 entries after one growth: the whole block is writable.
    ToolTable* t = draw_readToolTable(ctx, "GROSS");
    ASSERT_NE(t, nullptr);
    // Index 200 is the last of the 201 places: the head and 200 entries.
    t[200].kind = 2;
    Free(t);
}

TEST_F(ToolTables, OnlyTablesOfTheToolFolderAreRead) {
    write("BETRIEB.TLS", "1 2 3\n");
    fs::create_directory(dir / "sub");
    std::ofstream(dir / "sub" / "X.TLS") << "1 2 3\n";
    EXPECT_TRUE(read("BETRIEB"));
    // "sub/X" names a table that exists, so its refusal comes from the name and not from a missing
    // file.
    for (const char* name : {"FEHLT", "", "sub/X", "../BETRIEB", "/etc/passwd", "A;B", "%HOME%x"})
        EXPECT_FALSE(read(name)) << name;
    EXPECT_FALSE(draw_readToolTable(ctx, nullptr));
}

// The separators after a token go in one run, here comma, blank, bell and blank. At the end of the
// text the result is an empty string, not null, and an empty token before a separator is passed
// too.
TEST_F(ToolTables, SkippingATokenPassesItsSeparators) {
    EXPECT_STREQ(draw_skipToken("12, \a 7"), "7");
    EXPECT_STREQ(draw_skipToken("12"), "");
    EXPECT_STREQ(draw_skipToken(",,3"), "3");
}
