// The raster database: a description table written here in its documented layout, two group 4 blocks made
// by libtiff's tools, and the retrievals through the library's exported interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "peer_images.h"
#include "rasterstore.h"

using namespace tervalo::rasterstore;
using namespace rastertest;

namespace {

// 254 dots per inch are 10 per millimetre of sheet, and 20 m at 1:1000 are 20 mm of sheet, so the
// side is 20 * 10 = 200. The extents, scale and resolution in writeTable describe the same block
// and have to change together with this number.
constexpr int kBlock = 200; // pixels of a block side: 20 m at 1:1000 and 254 dpi

// A picture of two blocks side by side, and a database that holds it as blocks 0 and 1 of layer 0.
class Database : public ::testing::Test {
  protected:
    // Runs once before the tests of the suite, which share the files it leaves behind. Each block
    // goes from PBM through an uncompressed TIFF to group 4, because tiffcp reads TIFF only.
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        bits_ = bilevelPicture(2 * kBlock, kBlock);
        for (int b = 0; b < 2; ++b) {
            std::vector<unsigned char> part = blockOf(bits_, 2 * kBlock, kBlock, b);
            std::string pbmPath = *dir_ / ("b" + std::to_string(b) + ".pbm");
            writeFile(pbmPath, pbm(part, kBlock, kBlock));
            std::string base = *dir_ / ("b" + std::to_string(b) + ".tif");
            ASSERT_TRUE(run(
                {"convert", pbmPath, "-compress", "None", "-define", "quantum:polarity=min-is-white", base}));
            // The arguments after the directory must equal those in writeTable (prefix KA, 2
            // blocks, number b, suffix .a, layer 0). Otherwise the table would name files that do
            // not exist.
            std::string name = rdb_blockFileName((dir_->path + "/blocks/").c_str(), "KA", 2, b, ".a", 0);
            // Both directories have to exist before the first tiffcp writes into blocks, so they
            // are made in the first pass. The local one stays empty until
            // LocalDirectoryIsSearchedFirst puts a block there.
            if (b == 0) {
                ASSERT_TRUE(run({"mkdir", "-p", dir_->path + "/blocks", dir_->path + "/local"}));
            }
            // Strips of 32 rows cut the 200 rows into six full strips and a last one of 8, so
            // reading a whole block crosses strip borders and ends in a short strip.
            ASSERT_TRUE(run({"tiffcp", "-c", "g4", "-r", "32", base, name}));
        }
        writeTable("plan", 2);
        // The directory values end in a slash because rdb_blockFileName puts the directory in
        // front of the name as it stands: "/d/" gives "/d/ABCDE0ff.a00".
        set_logical("RASTERDB_DIR", (dir_->path + "/").c_str());
        set_logical("RASTERDATEN_DIR", (dir_->path + "/blocks/").c_str());
        set_logical("ERROR_DIR", (dir_->path + "/").c_str());
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    // The table as the format describes it: 512 bytes, an index of N + 1 positions, then the entries.
    // A box larger than its two blocks and a count larger than the file holds make a table as damaged ones
    // come.
    static void writeTable(const std::string& name, int blocks, int32_t xUpper = 40, int32_t yUpper = 20,
                           int32_t records = 2) {
        // The struct is copied to the file as it lies in memory, so it has to be 512 bytes long
        // and the numbers take the byte order of the machine. The braces set the fields not named
        // below to zero.
        RdbDescriptionTable t{};
        std::snprintf(t.name, sizeof t.name, "%s", name.c_str());
        t.xLowerLeft = 0, t.yLowerLeft = 0, t.xUpperRight = xUpper, t.yUpperRight = yUpper;
        // With cells of 20 x 20 the default box of 40 x 20 has two columns and one row, which are
        // blocks 0 and 1.
        t.extentX = 20, t.extentY = 20;
        t.scaleNumber = 1000;
        t.unit = 1;
        std::snprintf(t.prefix, sizeof t.prefix, "KA");
        std::snprintf(t.suffix, sizeof t.suffix, ".a");
        t.resolutionCount = 1;
        t.resolution[0] = 254;
        // This count may contradict the file on purpose: the vast grid test passes INT32_MAX here,
        // while entryCount below keeps the number of entries really written.
        t.recordCount = records;
        t.entryCount = blocks;
        t.version = 3;
        // The index has room for 3 positions, which is N + 1 for the two blocks the callers ask
        // for; the third stays 0. From a fourth block on, the positions would overwrite the first
        // entry, so this size has to grow with the number of blocks.
        std::vector<unsigned char> file(512 + 4 * 3, 0);
        std::memcpy(file.data(), &t, 512);
        for (int b = 0; b < blocks; ++b) {
            RdbEntry e{};
            std::string n = rdb_blockFileName("", "KA", 2, b, ".a", 0);
            std::snprintf(e.dataFile, sizeof e.dataFile, "%s", n.c_str());
            std::snprintf(e.sheet, sizeof e.sheet, "SHEET%d", b);
            e.flag = 1;
            // The position is taken before the entry is appended, so it is the offset of the
            // entry's first byte: 512 + 12 = 524 for block 0 and 524 + 128 = 652 for block 1.
            int32_t pos = static_cast<int32_t>(file.size());
            std::memcpy(file.data() + 512 + 4 * b, &pos, 4);
            const auto* p = reinterpret_cast<const unsigned char*>(&e);
            file.insert(file.end(), p, p + 128);
        }
        writeFile(*dir_ / (name + ".dbv"), file);
    }

    // Returns what OpenRDBFile gives: a handle from 1 upwards, or a negative code such as -3015
    // for a missing database. The tests need only the handle, so the table pointer is dropped.
    static int open(const char* name = "plan") {
        void* table = nullptr;
        RdbDescriptionTable* t = nullptr;
        int h = OpenRDBFile(name, &t);
        (void)table;
        return h;
    }

    static TempDir* dir_;
    // One byte per pixel for both blocks in rows of 2 * kBlock = 400, nonzero for black. Pixel (x,
    // y) of block 0 is therefore at y * 400 + x.
    static std::vector<unsigned char> bits_;
};
TempDir* Database::dir_ = nullptr;
std::vector<unsigned char> Database::bits_;

} // namespace

// A name has eight characters before the suffix: the prefix, then the block number in hexadecimal,
// padded with zeros. Block 37 is 0x25, so KA is followed by 000025. The layer is added to the
// suffix as two decimal digits, as 12 gives .b12 and not .b0c.
TEST(BlockFiles, NamingRule) {
    EXPECT_EQ(rdb_blockFileName("", "KA", 300, 37, ".a", 1), "KA000025.a01");
    // Three hexadecimal digits of N leave five characters of the prefix.
    EXPECT_EQ(rdb_blockFileName("/d/", "ABCDEFGHI", 4095, 255, ".a", 0), "/d/ABCDE0ff.a00");
    EXPECT_EQ(rdb_blockFileName("", "", 5, 3, ".b", 12), "00000003.b12");
}

TEST(BlockFiles, BlockIndexAtTheBordersOfTheBox) {
    RdbDescriptionTable t{};
    t.xLowerLeft = 0, t.yLowerLeft = 0, t.xUpperRight = 40, t.yUpperRight = 20, t.extentX = 20,
    t.extentY = 20;
    t.recordCount = 2;
    EXPECT_EQ(rdb_blockIndex(0, 0, &t), 0);
    EXPECT_EQ(rdb_blockIndex(19.9, 19.9, &t), 0);
    // A border between two cells belongs to the cell on its right: 20 / 20 = 1 gives column 1. At
    // x = 40 the same division would give column 2, which the box does not have, so the outer
    // border is drawn back into column 1.
    EXPECT_EQ(rdb_blockIndex(20, 5, &t), 1);
    // The right and upper borders belong to the last blocks, not to the next row.
    EXPECT_EQ(rdb_blockIndex(40, 20, &t), 1);
    EXPECT_EQ(rdb_blockIndex(40, 0, &t), 1);
    // A point outside the box gives an error code instead of an index. The code also waits in the
    // error log, and rdb_clearError drops it so that it is not printed into the output of a later
    // test.
    EXPECT_EQ(rdb_blockIndex(-1, 0, &t), -3006);
    rdb_clearError();
}

TEST(Logicals, TableBeforeEnvironmentAndTenAtMost) {
    setenv("RASTER_TEST_NAME", "from env", 1);
    char buf[80];
    get_logical("RASTER_TEST_NAME", buf);
    EXPECT_STREQ(buf, "from env");
    // An unknown name overwrites the buffer with an empty string; the text of the call before does
    // not stay in it.
    get_logical("RASTER_TEST_NOWHERE", buf);
    EXPECT_STREQ(buf, "");
    // The environment still holds "from env" here, so the next result shows that an entry of the
    // table wins over a variable of the same name.
    set_logical("RASTER_TEST_NAME", "from table");
    get_logical("RASTER_TEST_NAME", buf);
    EXPECT_STREQ(buf, "from table");
    // The field starts at bit 2, counted from the lowest, and is 4 bits long: 300 >> 2 is 75,
    // binary 1001011, and its low four bits 1011 are 11. rdb_setBit counts the other way, with bit
    // 0 the highest of the byte (128) and bit 7 the lowest (1).
    EXPECT_EQ(rdb_bits(300, 2, 4), 11u);
    EXPECT_EQ(rdb_setBit(0, 0), 128);
    EXPECT_EQ(rdb_setBit(1, 7), 1);
    EXPECT_EQ(rdb_ipow(2, 10), 1024);
    EXPECT_EQ(rdb_ipow(7, 0), 1);
}

TEST_F(Database, OpenGivesTheDefaultPaletteAndCloseChecksTheHandle) {
    int h = open();
    ASSERT_GE(h, 1);
    EXPECT_EQ(open(), h) << "the same database keeps its slot";
    uint16_t *r, *g, *b;
    EXPECT_EQ(GetRDBColorTable(h, &r, &g, &b), 16);
    EXPECT_EQ(r[2], 65535);
    EXPECT_EQ(g[4], 32768);
    // The sign tells the kind of code: the error log prints 3002 as a warning (W) and -3003 as an
    // error (E). Closing a handle that is not open is thus a warning, while setting an empty
    // colour table is an error.
    EXPECT_EQ(CloseRDB(0), 3001);
    EXPECT_EQ(CloseRDB(h + 1), 3001);
    EXPECT_EQ(SetRDBColorTable(h, 0, nullptr), -3004);
    EXPECT_EQ(CloseRDB(h), 0);
    // Once the database is closed, even 1, the lowest handle there can be, is refused.
    EXPECT_EQ(SetRDBWindow(1, 0, 0, 0, 0, 0, 0, 0, 0), -3003);
    rdb_clearError();
    // With no database current there is no table to retrieve from.
    unsigned char px[4];
    EXPECT_EQ(GetRDBImage(0, px, 0, nullptr), -3003);
    EXPECT_EQ(open("missing"), -3015);
    rdb_clearError();
}

TEST_F(Database, OneBlockWindowIsTheBlockImage) {
    int h = open();
    ASSERT_GE(h, 1);
    // 9.95 pixels per metre put the block's 20 m on exactly 200 output columns and rows.
    ASSERT_EQ(SetRDBWindow(h, 0, 0, 0, 20, 20, 20, 20, 0), 0);
    // Corners go lower left, upper left, upper right, lower right, both here and in SetRDBWindow.
    // Pixels count from 1 with row 1 at the top, so the lower left map corner (0, 0) is column 1,
    // row 200.
    ASSERT_EQ(SetRDBImage(h, kBlock, kBlock, 1, 200, 1, 1, 200, 1, 200, 200), 0);
    std::vector<unsigned char> out(static_cast<std::size_t>(kBlock) * kBlock, 0);
    EXPECT_EQ(GetRDBImage(h, out.data(), 0, nullptr), 0);
    int bad = 0;
    for (int y = 0; y < kBlock; ++y)
        for (int x = 0; x < kBlock; ++x)
            bad += out[static_cast<std::size_t>(y) * kBlock + x] !=
                   (bits_[static_cast<std::size_t>(y) * 2 * kBlock + x] ? 15 : 0);
    EXPECT_EQ(bad, 0);
    // Null pointers are accepted when only the number of colours is wanted. The count was 16 after
    // opening, so it is the retrieval that changed the table.
    EXPECT_EQ(GetRDBColorTable(h, nullptr, nullptr, nullptr), 1) << "bilevel blocks leave one colour";
    CloseRDB(h);
}

// A window whose edges lie a rounding error off the block's edges decodes the same pixels as the exact one.
TEST_F(Database, WindowEdgesOffByARoundingErrorKeepThePixelGrid) {
    int h = open();
    ASSERT_GE(h, 1);
    auto decodeWindow = [&](double lx, double ly, double rx, double ry) {
        EXPECT_EQ(SetRDBWindow(h, lx, ly, lx, ry, rx, ry, rx, ly), 0);
        EXPECT_EQ(SetRDBImage(h, kBlock, kBlock, 1, 200, 1, 1, 200, 1, 200, 200), 0);
        std::vector<unsigned char> out(static_cast<std::size_t>(kBlock) * kBlock, 0);
        EXPECT_EQ(GetRDBImage(h, out.data(), 0, nullptr), 0);
        return out;
    };
    std::vector<unsigned char> exact = decodeWindow(0, 0, 20, 20);
    // The edges are moved one at a time in the order left, bottom, right, top. With -1e-12 the
    // left edge falls just outside the box, and with +1e-12 the right edge reaches just into block
    // 1; neither may add, drop or shift a column.
    for (double e : {1e-12, -1e-12, 1e-9})
        for (int edge = 0; edge < 4; ++edge) {
            double v[4] = {0, 0, 20, 20};
            v[edge] += e;
            std::vector<unsigned char> out = decodeWindow(v[0], v[1], v[2], v[3]);
            int bad = 0;
            for (std::size_t i = 0; i < out.size(); ++i)
                bad += out[i] != exact[i];
            EXPECT_EQ(bad, 0) << "edge " << edge << " moved by " << e;
        }
    CloseRDB(h);
}

TEST_F(Database, WholeBoxJoinsTheBlocks) {
    int h = open();
    ASSERT_GE(h, 1);
    // Here 399 pixel steps span 40 m, or 9.975 per metre, so the border at x = 20 falls at column
    // 1 + 199.5 = 200.5, between two pixels. That is why the comparison below cannot ask for
    // equality as the one-block test does.
    SetRDBWindow(h, 0, 0, 0, 20, 40, 20, 40, 0);
    SetRDBImage(h, 2 * kBlock, kBlock, 1, 200, 1, 1, 400, 1, 400, 200);
    std::vector<unsigned char> out(static_cast<std::size_t>(2 * kBlock) * kBlock, 0);
    EXPECT_EQ(GetRDBImage(h, out.data(), 0, nullptr), 0);
    // The second block starts on the first block's last output column: a column's shift at most.
    int bad = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        int x = static_cast<int>(i % (2 * kBlock)), y = static_cast<int>(i / (2 * kBlock));
        bool black = out[i] != 0;
        bool near = false;
        // A pixel passes if a source pixel of the same row, from two columns to the left to one to
        // the right, has its colour. Fewer than 20 of the 80000 pixels may fail.
        for (int dx = -2; dx <= 1 && !near; ++dx) {
            int sx = x + dx;
            if (sx >= 0 && sx < 2 * kBlock && bits_[static_cast<std::size_t>(y) * 2 * kBlock + sx] == black)
                near = true;
        }
        bad += !near;
    }
    EXPECT_LT(bad, 20);
    CloseRDB(h);
}

TEST_F(Database, WindowOutsideTheBoxAndMissingLayers) {
    int h = open();
    ASSERT_GE(h, 1);
    SetRDBWindow(h, -100, 0, -100, 20, -50, 20, -50, 0);
    SetRDBImage(h, 10, 10, 1, 10, 1, 1, 10, 1, 10, 10);
    // Filled with 7, which is neither paper (0) nor full black (15), so that a buffer cleared by
    // the call would show as well as a painted one.
    std::vector<unsigned char> out(100, 7);
    EXPECT_EQ(GetRDBImage(h, out.data(), 0, nullptr), 3002);
    EXPECT_EQ(out, std::vector<unsigned char>(100, 7)) << "the output is left as it was";
    SetRDBWindow(h, 0, 0, 0, 20, 20, 20, 20, 0);
    // A layer without a data file is no failure of the retrieval: the call returns 0 and the gap
    // is told by a line on the standard output alone.
    testing::internal::CaptureStdout();
    EXPECT_EQ(GetRDBImage(h, out.data(), 1, nullptr), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("kein Datenfile  zum Layer 1 vorhanden"),
              std::string::npos);
    // An output of 0 x 0 pixels is reported by the retrieval that follows, with -3005.
    SetRDBImage(h, 0, 0, 1, 10, 1, 1, 10, 1, 10, 10);
    EXPECT_EQ(GetRDBImage(h, out.data(), 0, nullptr), -3005);
    rdb_clearError();
    CloseRDB(h);
}

// A window over a box of 10^16 grid cells, of which the file holds two blocks, visits the cells that can
// hold them and answers at once.
TEST_F(Database, WindowOverAVastGridWalksOnlyTheCellsTheFileHolds) {
    // The box is 2000000000 / 20 = 10^8 cells wide and as many high. The first count is the true
    // one; the second claims far more records than the file holds, so the walk cannot rely on that
    // field to bound its work.
    for (int32_t records : {2, INT32_MAX}) {
        SCOPED_TRACE(records);
        writeTable("vast", 2, 2000000000, 2000000000, records);
        int h = open("vast");
        ASSERT_GE(h, 1);
        ASSERT_EQ(SetRDBWindow(h, 0, 0, 0, 2e9, 2e9, 2e9, 2e9, 0), 0);
        ASSERT_EQ(SetRDBImage(h, 100, 100, 1, 100, 1, 1, 100, 1, 100, 100), 0);
        std::vector<unsigned char> out(100 * 100, 0);
        testing::internal::CaptureStdout();
        EXPECT_EQ(GetRDBImage(h, out.data(), 0, nullptr), 0);
        testing::internal::GetCapturedStdout();
        rdb_clearError();
        // Closing matters for the loop: an open database keeps its slot, and the second pass has
        // to open the rewritten table.
        CloseRDB(h);
    }
}

TEST_F(Database, LocalDirectoryIsSearchedFirst) {
    std::string name = rdb_blockFileName("", "KA", 2, 0, ".a", 0);
    // The local copy is all white: a block read from it paints nothing.
    writeFile(*dir_ / "white.pbm", pbm(std::vector<unsigned char>(kBlock * kBlock, 0), kBlock, kBlock));
    ASSERT_TRUE(run(
        {"convert", *dir_ / "white.pbm", "-compress", "Group4", "tiff:" + dir_->path + "/local/" + name}));
    set_logical("RASTERDATEN_LCLDIR", (dir_->path + "/local/").c_str());
    int h = open();
    SetRDBWindow(h, 0, 0, 0, 20, 20, 20, 20, 0);
    SetRDBImage(h, kBlock, kBlock, 1, 200, 1, 1, 200, 1, 200, 200);
    std::vector<unsigned char> out(static_cast<std::size_t>(kBlock) * kBlock, 0);
    GetRDBImage(h, out.data(), 0, nullptr);
    EXPECT_EQ(std::count(out.begin(), out.end(), 0), kBlock * kBlock);
    // A block missing there comes from the block directory.
    SetRDBWindow(h, 20, 0, 20, 20, 40, 20, 40, 0);
    // The buffer is still all 0 from the white block, as checked above, so the values of 15
    // counted next can come only from block 1.
    GetRDBImage(h, out.data(), 0, nullptr);
    EXPECT_GT(std::count(out.begin(), out.end(), 15), 1000);
    // Entries of the table outlast the test, so the name is turned to a directory that does not
    // exist. Left as it was, later tests would read the white block in place of block 0.
    set_logical("RASTERDATEN_LCLDIR", (dir_->path + "/nowhere/").c_str());
    CloseRDB(h);
}

TEST_F(Database, TransformedRetrievalOfANorthUpFrameMatchesThePlainOne) {
    int h = open();
    ASSERT_GE(h, 1);
    // These small values apply to this test alone; at its end the names are set to 4096 and 1024,
    // as the table keeps them for the tests that follow.
    set_logical("DPX", "50");
    set_logical("DPY", "50");
    SetRDBWindow(h, 0, 0, 0, 20, 20, 20, 20, 0);
    SetRDBImage(h, 100, 100, 1, 100, 1, 1, 100, 1, 100, 100);
    std::vector<unsigned char> plain(100 * 100, 0), turned(100 * 100, 0);
    GetRDBImage(h, plain.data(), 0, nullptr);
    SetRDBWindow(h, 0, 0, 0, 20, 20, 20, 20, 0);
    SetRDBImage(h, 100, 100, 1, 100, 1, 1, 100, 1, 100, 100);
    EXPECT_EQ(GetRDBTImage(h, turned.data(), 0, nullptr), 0);
    // Each tile is read and resampled on its own: a pixel may move by one against the plain retrieval.
    int same = 0, black = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) {
            // Values run from 0 to 15, and those above 7 count as black. Each pixel is then looked
            // for in the 3 x 3 neighbourhood of the plain picture, where one of the same colour is
            // enough.
            bool t = turned[static_cast<std::size_t>(y) * 100 + x] > 7;
            black += t;
            bool found = false;
            for (int dy = -1; dy <= 1 && !found; ++dy)
                for (int dx = -1; dx <= 1 && !found; ++dx) {
                    int yy = y + dy, xx = x + dx;
                    if (yy >= 0 && yy < 100 && xx >= 0 && xx < 100)
                        found = (plain[static_cast<std::size_t>(yy) * 100 + xx] > 7) == t;
                }
            same += found;
        }
    // Two blank pictures would agree everywhere, so a minimum of black is asked for before the
    // agreement of at least 97 in 100 pixels means anything.
    EXPECT_GT(black, 200);
    EXPECT_GT(same, 9700) << "the same picture up to resampling";
    set_logical("DPX", "4096");
    set_logical("DPY", "1024");
    CloseRDB(h);
}

TEST(Fit, SimilarityOfARotationByThirtyDegreesAndScaleTwo) {
    double sx[4] = {0, 10, 10, 0}, sy[4] = {0, 0, 10, 10}, ix[4], iy[4];
    // The factors are c = 1.732051 and s = 1, and the points are u = c * x - s * y + 5 and v = s *
    // x + c * y - 3. The fit has to find a10 = b01 = c, b10 = s and a01 = -s. The first two are
    // compared to 1e-6 only, as the expected number is written with six decimals.
    const double c = 2 * std::cos(M_PI / 6), s = 2 * std::sin(M_PI / 6);
    for (int k = 0; k < 4; ++k)
        ix[k] = c * sx[k] - s * sy[k] + 5, iy[k] = s * sx[k] + c * sy[k] - 3;
    ASSERT_EQ(rdb_fitTransformation(1, 4, ix, iy, sx, sy), 0);
    const RdbTransformation& t = rdb_transformation();
    EXPECT_NEAR(t.a10, 1.732051, 1e-6);
    EXPECT_NEAR(t.b01, 1.732051, 1e-6);
    EXPECT_NEAR(t.b10, 1.0, 1e-9);
    EXPECT_NEAR(t.a01, -1.0, 1e-9);
    double u, v;
    // The fit leads from the last pair of arrays to the first. The corner (10, 10) goes to about
    // (12.32, 24.32), and the inverse below leads the image of corner 3 back to (0, 10).
    rdb_transformPoint(10, 10, &u, &v);
    EXPECT_NEAR(u, ix[2], 1e-9);
    EXPECT_NEAR(v, iy[2], 1e-9);
    double x, y;
    rdb_inverseTransformPoint(ix[3], iy[3], &x, &y);
    EXPECT_NEAR(x, 0, 1e-9);
    EXPECT_NEAR(y, 10, 1e-9);
}

TEST(Fit, DegenerateAndTooFewPointsKeepTheLastFit) {
    double a[3] = {0, 1, 2}, b[3] = {0, 1, 2}, p[3] = {0, 5, 0}, q[3] = {0, 0, 5};
    // Fitting the points to themselves leaves the identity in force. The two failing calls after
    // it must not disturb it, which the results of rdb_transformX show.
    ASSERT_EQ(rdb_fitTransformation(2, 3, p, q, p, q), 0);
    EXPECT_EQ(rdb_fitTransformation(2, 3, p, q, a, b), -4002) << "soll points on one line";
    EXPECT_EQ(rdb_fitTransformation(1, 1, p, q, p, q), -4001);
    // The result is cut towards zero: 2.9 becomes 2, and -0.7 becomes 0 where rounding down would
    // give -1.
    EXPECT_EQ(rdb_transformX(2.9, 0), 2);
    EXPECT_EQ(rdb_transformX(-0.7, 0), 0);
    EXPECT_EQ(rdb_fitTransformation(7, 0, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST(ErrorLog, ACodeIsPrintedWhenTheNextArrivesWithItsText) {
    TempDir dir;
    set_logical("ERROR_DIR", (dir.path + "/").c_str());
    rdb_resetErrorLog();
    testing::internal::CaptureStdout();
    // A reported code is held back until the next one pushes it out. The 0 that follows does so
    // and leaves no line of its own.
    rdb_reportError(-3003, "DBIMAGE");
    rdb_reportError(0, "DBIMAGE");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n% DBIMAGE-E-raster -3003 %")
        << "no message file: no text";
    writeFile(dir / "raster.err",
              {'-',  '3', '0', '0', '3', '=', 'k', 'e', 'i', 'n', ' ', 'H', 'a', 'n', 'd', 'l', 'e',
               '\n', '3', '0', '0', '2', '=', 'a', 'u', 's', 's', 'e', 'r', 'h', 'a', 'l', 'b', '\n'});
    rdb_resetErrorLog();
    testing::internal::CaptureStdout();
    // The first code is printed by the arrival of 3002, and 3002 by the flush. The third is
    // cleared before its flush, so it does not appear in the expected output.
    rdb_reportError(-3003, "DBIMAGE");
    rdb_reportError(3002, "DBIMAGE");
    rdb_flushError();
    rdb_reportError(-3006, "DBADMIN");
    rdb_clearError();
    rdb_flushError();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\n% DBIMAGE-E-raster -3003 %\n   kein Handle\n\n% DBIMAGE-W-raster 3002 %\n   ausserhalb\n")
        << "the text keeps its line end; a cleared code is not printed";
}

TEST(Progress, NothingWithoutLoadTraceAndOneSignAStep) {
    unsetenv("LOADTRACE");
    testing::internal::CaptureStdout();
    rdb_progressInit();
    rdb_progressBegin();
    rdb_progressStep();
    rdb_progressEnd();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Through the environment, so that the trace goes off again for the tests after this one.
    setenv("LPROZENT", "25", 1);
    setenv("LSIGN", "#*", 1);
    setenv("LOADTRACE", "1", 1);
    testing::internal::CaptureStdout();
    rdb_progressInit();
    // The step is a percentage: 25 of 1000 units is 250, the distance a caller would leave between
    // two steps.
    EXPECT_EQ(1000 * rdb_progressPercent() / 100, 250);
    rdb_progressBegin();
    rdb_progressStep();
    rdb_progressStep();
    rdb_progressEnd();
    // Two steps give two signs, both the first character of LSIGN; its second character does not
    // appear.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "      ##   ");
    unsetenv("LOADTRACE");
    // The 25 expected after this comes from the earlier rdb_progressInit, as "abc" holds no number
    // to replace it.
    setenv("LPROZENT", "abc", 1);
    rdb_progressInit();
    EXPECT_EQ(rdb_progressPercent(), 25) << "a value without digits keeps the step";
    unsetenv("LPROZENT");
    unsetenv("LSIGN");
}
