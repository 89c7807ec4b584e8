// ReadRBDfiles and WriteRBDfiles on page files made here byte by byte: runs of text and the key of the cell
// after them, the four mapped letters, blanks as symbols 32, a run at the end of a row, the place of page
// 033, writing back (attributes from keys, blank cells, texts cut at the row's end, the header kept),
// truncated files and the refusals.
#include <filesystem>
#include <fstream>
#include <vector>

#include "session.h"

using namespace plans_session;
namespace fs = std::filesystem;

namespace {

constexpr int kRows = 46, kCols = 80;

struct Page {
    std::vector<unsigned char> header = std::vector<unsigned char>(160, 0);
    std::vector<unsigned char> cells = std::vector<unsigned char>(kRows * kCols * 2, 0);
    Page() {
        for (int i = 0; i < 160; ++i)
            header[i] = static_cast<unsigned char>(i * 7);
        for (int i = 0; i < kRows * kCols; ++i) {
            cells[2 * i] = 0xE0;
            cells[2 * i + 1] = ' ';
        }
    }
    void put(int row, int col, unsigned char attribute, unsigned char code) {
        cells[(row * kCols + col) * 2] = attribute;
        cells[(row * kCols + col) * 2 + 1] = code;
    }
    void put(int row, int col, unsigned char attribute, const std::string& text) {
        for (std::size_t i = 0; i < text.size(); ++i)
            put(row, col + static_cast<int>(i), attribute, text[i]);
    }
    void write(const fs::path& p) const {
        std::ofstream out(p, std::ios::binary);
        out.write(reinterpret_cast<const char*>(header.data()), 160);
        out.write(reinterpret_cast<const char*>(cells.data()), static_cast<std::streamsize>(cells.size()));
    }
    static std::vector<unsigned char> bytes(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    }
};

struct Found {
    std::string text;
    int16_t key;
    double x, y;
    int size, font, mode, dky;
};

class RbdPages : public SessionTest {
  protected:
    DBPlan* plan = nullptr;
    std::string base;
    void SetUp() override {
        SessionTest::SetUp();
        DBSegment* seg = DBaddSegment(ctx, 4);
        plan = DBaddPlan(seg, "masken", 1, 0, -5000, 1, 30000, 0, (plans.string() + "/").c_str(), 1, 0, 0, 3,
                         "DBB", 0.001);
        DBmodifySegmentSelectability(seg, 1);
        DBmodifySegmentSelectability(plan, 1);
        DBsetOpenSegment(ctx, seg);
        DBsetOpenPlan(ctx, plan);
        base = (plans / "maske").string();
    }
    std::vector<Found> texts() {
        std::vector<Found> out;
        for (DBObject* o = DBfirstObjectOfPlan(plan); o; o = DBnextObjectOfPlan(o)) {
            int n = 1;
            int16_t key = 0;
            DBreturnObjectKeys(o, &n, &key);
            for (DBText* t = DBfirstTextElementOfObject(o); t; t = DBnextTextElementOfObject(t)) {
                TextSettings ts{};
                DBreturnTextSettings(t, &ts);
                char* c = DBreturnTextString(t);
                out.push_back({c, key, ts.x, ts.y, ts.size, ts.font, ts.mode, ts.dky});
                Free(c);
            }
        }
        return out;
    }
    const Found* text(const std::string& t) {
        static std::vector<Found> keep;
        keep = texts();
        for (const Found& f : keep)
            if (f.text == t) return &f;
        return nullptr;
    }
    // The symbol at a cell centre: its number and key, or {-1, -1}.
    std::pair<int, int> symbolAt(double x, double y) {
        for (DBObject* o = DBfirstObjectOfPlan(plan); o; o = DBnextObjectOfPlan(o))
            for (DBSymbol* s = DBfirstSymbolElementOfObject(o); s; s = DBnextSymbolElementOfObject(s)) {
                SymbolSettings ss{};
                DBreturnSymbolSettings(s, &ss);
                if (ss.x == x && ss.y == y) {
                    int n = 1;
                    int16_t key = 0;
                    DBreturnObjectKeys(o, &n, &key);
                    return {ss.number, key};
                }
            }
        return {-1, -1};
    }
};

TEST_F(RbdPages, ReadingTurnsRunsIntoTextsAndOtherCellsIntoSymbols) {
    Page p;
    p.put(0, 0, 0x00, "ABC");
    p.put(0, 3, 0x30, ' ');
    p.put(1, 4, 0x10, 'X');
    p.put(1, 5, 0x10, 0xAD);
    p.put(1, 6, 0x10, 'Y');
    p.put(1, 7, 0x50, 0x07);
    p.put(2, 77, 0x70, "END");
    p.write(base + "001.rbd");
    Page q;
    q.put(0, 0, 0x20, "Unten");
    q.write(base + "033.rbd");
    EXPECT_EQ(run("ReadRBDfiles " + base + "\n"), 0);
    std::string out = Output::take();
    EXPECT_NE(out.find("maske001.rbd"), std::string::npos) << out;
    const Found* abc = text("ABC");
    ASSERT_NE(abc, nullptr);
    EXPECT_EQ(abc->key, 4) << "the key of the blank after the run (attribute 0x30)";
    EXPECT_DOUBLE_EQ(abc->x, 5);
    EXPECT_DOUBLE_EQ(abc->y, -5);
    EXPECT_EQ(abc->size, 60);
    EXPECT_EQ(abc->font, 1);
    EXPECT_EQ(abc->mode, 16);
    EXPECT_EQ(abc->dky, 2);
    EXPECT_EQ(symbolAt(35, -5), std::make_pair(32, 4)) << "the blank is a symbol too";
    EXPECT_EQ(symbolAt(55, -5), std::make_pair(32, 15)) << "an untouched blank cell: attribute 0xE0";
    // 0xAD is the letter U umlaut in the text and symbol 173 at its cell.
    const Found* xy = text("X\xC3\x9CY");
    ASSERT_NE(xy, nullptr);
    EXPECT_DOUBLE_EQ(xy->x, 45);
    EXPECT_DOUBLE_EQ(xy->y, -15);
    EXPECT_EQ(xy->key, 6);
    EXPECT_EQ(symbolAt(55, -15), std::make_pair(173, 2));
    // A run at the end of its row is a text with the key of the row's last cell.
    const Found* end = text("END");
    ASSERT_NE(end, nullptr);
    EXPECT_DOUBLE_EQ(end->x, 775);
    EXPECT_EQ(end->key, 8);
    // Page 033 lies below page 001.
    const Found* below = text("Unten");
    ASSERT_NE(below, nullptr);
    EXPECT_DOUBLE_EQ(below->x, 5);
    EXPECT_DOUBLE_EQ(below->y, -455);
    // Reading is one undo step.
    EXPECT_EQ(DBtransactionRollback(ctx, 1, 0), 0);
    EXPECT_EQ(DBfirstObjectOfPlan(plan), nullptr);
}

TEST_F(RbdPages, WritingFillsTheCellsBackAndKeepsTheHeader) {
    Page p;
    p.put(0, 0, 0x00, "ABC");
    p.put(0, 3, 0x30, ' ');
    p.put(1, 4, 0x10, "X");
    p.put(1, 5, 0x10, 0xAD);
    p.put(1, 6, 0x10, "Y");
    p.write(base + "001.rbd");
    ASSERT_EQ(run("ReadRBDfiles " + base + "\n"), 0);
    // A long text near the end of row 10 and a text with the letters the screen stores differently.
    int16_t key = 16;
    DBObject* o = DBaddObject(plan, &key, 1);
    DBaddText(o, 2, 755, -105, 0, 0, 0, 0, 1, 60, 0, "LONGTEXT", nullptr, 0, 16);
    DBaddText(o, 2, 5, -205, 0, 0, 0, 0, 1, 60, 0, "\xC3\x84\xC3\x96\xC3\x9C\xC3\x9F", nullptr, 0, 16);
    // Cells of row 10 and 20 had blank symbols; take those away so that only the texts are there.
    for (DBObject* s = DBfirstObjectOfPlan(plan); s; s = DBnextObjectOfPlan(s))
        if (DBSymbol* sym = DBfirstSymbolElementOfObject(s)) {
            SymbolSettings ss{};
            DBreturnSymbolSettings(sym, &ss);
            if (ss.y == -105 || ss.y == -115 || ss.y == -205) DBdeleteElement(sym);
        }
    Output::take();
    EXPECT_EQ(run("WriteRBDfiles " + base + "\n"), 0);
    EXPECT_NE(Output::take().find("maske001.rbd"), std::string::npos);
    std::vector<unsigned char> b = Page::bytes(base + "001.rbd");
    ASSERT_EQ(b.size(), 160u + kRows * kCols * 2);
    EXPECT_TRUE(std::equal(p.header.begin(), p.header.end(), b.begin())) << "the header is kept";
    auto cell = [&](int r, int c) {
        return std::make_pair(int(b[160 + (r * kCols + c) * 2]), int(b[161 + (r * kCols + c) * 2]));
    };
    // Key 4 is written as 0x31; the blank symbols of key 15 as 0xE1.
    EXPECT_EQ(cell(0, 0), std::make_pair(0x31, int('A')));
    EXPECT_EQ(cell(0, 2), std::make_pair(0x31, int('C')));
    EXPECT_EQ(cell(0, 3), std::make_pair(0x31, int(' ')));
    EXPECT_EQ(cell(0, 4), std::make_pair(0xE1, int(' ')));
    EXPECT_EQ(cell(1, 5), std::make_pair(0xE1, 0xAD)) << "the text's key came from the blank after it";
    // Key 16 gives 0xF1; the text is cut at the row's end and row 11 stays blank without an object.
    EXPECT_EQ(cell(10, 75), std::make_pair(0xF1, int('L')));
    EXPECT_EQ(cell(10, 79), std::make_pair(0xF1, int('T')));
    EXPECT_EQ(cell(11, 0), std::make_pair(0xE0, int(' ')));
    EXPECT_EQ(cell(20, 0), std::make_pair(0xF1, 0xDF));
    EXPECT_EQ(cell(20, 1), std::make_pair(0xF1, 0xFE));
    EXPECT_EQ(cell(20, 2), std::make_pair(0xF1, 0xAD));
    EXPECT_EQ(cell(20, 3), std::make_pair(0xF1, 0xBD));
    EXPECT_EQ(cell(20, 4), std::make_pair(0xE0, int(' ')));
}

TEST_F(RbdPages, RefusalsAndTruncatedFiles) {
    EXPECT_EQ(run("ReadRBDfiles\n"), 1);
    EXPECT_EQ(run("WriteRBDfiles\n"), 1);
    Page good;
    good.put(0, 0, 0x00, "OK");
    good.write(base + "002.rbd");
    std::ofstream(base + "001.rbd", std::ios::binary) << std::string(500, 'x');
    Output::take();
    EXPECT_EQ(run("ReadRBDfiles " + base + "\n"), 1);
    std::string out = Output::take();
    EXPECT_NE(out.find("maske001.rbd"), std::string::npos) << out;
    EXPECT_NE(text("OK"), nullptr) << "the good page is still read";
    // Writing leaves the short file as it was.
    EXPECT_EQ(run("WriteRBDfiles " + base + "\n"), 1);
    EXPECT_EQ(fs::file_size(base + "001.rbd"), 500u);
    DBsetOpenPlan(ctx, nullptr);
    EXPECT_EQ(run("ReadRBDfiles " + base + "\n"), 2);
    EXPECT_EQ(run("WriteRBDfiles " + base + "\n"), 2);
}

} // namespace
