/*
 * Writes shapefiles with the shp_ functions, closes them and reads them again, checking record
 * numbers, geometry, bounding boxes and the byte layout of the .shp and .shx files. A record is
 * built first by shp_createRecord and then stored by shp_writeRecord, where -1 appends and returns
 * the new number, while an existing number rewrites that record. Two tests patch the closed files
 * byte by byte, so they depend on the 100-byte file header, the 8-byte record header and lengths
 * counted in 16-bit words.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "shape_file.h"
#include "test_util.h"

using namespace tervalo::converters::shapeconv::format;
using shapetest::TempDir;

TEST(ShapeFile, ThousandArcRecordsRoundTripWithNumbersAndBox) {
    TempDir dir;
    ShapeFile* f = shp_createShapeFile(dir.file("many.shp"), SHPT_ARCZ);
    ASSERT_NE(f, nullptr);
    for (int i = 0; i < 1000; ++i) {
        // The extremes come from different vertices: x runs to 999 + 2 = 1001, y down to -999 with
        // 7.5 on top, and z up to 999 * 0.25 = 249.75.
        double x[3] = {i * 1.0, i + 0.5, i + 2.0}, y[3] = {-i * 1.0, 3.0, 7.5}, z[3] = {1, 2, i * 0.25};
        // Part 0 holds vertices 0 and 1, part 1 only vertex 2.
        int starts[2] = {0, 2};
        ShapeRecord r = shp_createRecord(SHPT_ARCZ, -1, 2, starts, nullptr, 3, x, y, z, nullptr);
        ASSERT_EQ(shp_writeRecord(f, -1, r), i);
    }
    ASSERT_EQ(shp_closeShapeFile(f), 1);

    f = shp_openShapeFile(dir.file("many"), "rb");
    ASSERT_NE(f, nullptr);
    int count = 0, type = 0;
    double mn[4], mx[4];
    shp_getInfo(f, &count, &type, mn, mx);
    EXPECT_EQ(count, 1000);
    EXPECT_EQ(type, SHPT_ARCZ);
    EXPECT_EQ(mn[0], 0.0);
    EXPECT_EQ(mx[0], 1001.0);
    EXPECT_EQ(mn[1], -999.0);
    EXPECT_EQ(mx[1], 7.5);
    EXPECT_EQ(mx[2], 999 * 0.25);
    ShapeRecord r;
    for (int i : {0, 1, 500, 999}) {
        ASSERT_TRUE(shp_readRecord(f, i, r)) << f->error.text();
        EXPECT_EQ(r.shapeNumber, i);
        EXPECT_EQ(r.shapeType, SHPT_ARCZ);
        ASSERT_EQ(r.vertexCount(), 3);
        ASSERT_EQ(r.partCount(), 2);
        EXPECT_EQ(r.partStarts[1], 2);
        EXPECT_EQ(r.partTypes[1], SHP_PART_RING);
        EXPECT_EQ(r.x[1], i + 0.5);
        EXPECT_EQ(r.z[2], i * 0.25);
    }
    // Records count from 0, so 1000 is one past the last.
    EXPECT_FALSE(shp_readRecord(f, 1000, r));
    EXPECT_EQ(f->error.code, ErrorCode::RecordOutOfRange);
    shp_closeShapeFile(f);
    // The index length and the main length agree with what was written.
    EXPECT_EQ(std::filesystem::file_size(dir.file("many.shx")), 100u + 8 * 1000);
}

TEST(ShapeFile, RewritingARecordLargerMovesItToTheEnd) {
    TempDir dir;
    ShapeFile* f = shp_createShapeFile(dir.file("grow"), SHPT_ARC);
    double x[4] = {0, 1, 2, 3}, y[4] = {0, 1, 0, 1};
    ShapeRecord small = shp_createRecord(SHPT_ARC, -1, 0, nullptr, nullptr, 2, x, y, nullptr, nullptr);
    ShapeRecord big = shp_createRecord(SHPT_ARC, -1, 0, nullptr, nullptr, 4, x, y, nullptr, nullptr);
    ASSERT_EQ(shp_writeRecord(f, -1, small), 0);
    ASSERT_EQ(shp_writeRecord(f, -1, small), 1);
    long long before = f->fileSize;
    long long oldOffset = f->recordOffsets[0];
    ASSERT_EQ(shp_writeRecord(f, 0, big), 0);
    // The longer record does not fit its old place, so it goes to the former end of the file and
    // its index entry follows.
    EXPECT_EQ(f->recordOffsets[0], before);
    EXPECT_NE(f->recordOffsets[0], oldOffset);
    ASSERT_EQ(shp_writeRecord(f, 1, small), 1); // not larger: in place
    // Only the big record adds bytes: 8 for its header, 44 for type, box and the two counts, 4 for
    // one part start and 4 * 16 = 64 for the points, 120 in all.
    EXPECT_EQ(f->fileSize, before + 8 + 44 + 4 + 64);
    ASSERT_EQ(shp_closeShapeFile(f), 1);
    f = shp_openShapeFile(dir.file("grow.shp"), "rb");
    ShapeRecord r;
    ASSERT_TRUE(shp_readRecord(f, 0, r));
    EXPECT_EQ(r.vertexCount(), 4);
    ASSERT_TRUE(shp_readRecord(f, 1, r));
    EXPECT_EQ(r.vertexCount(), 2);
    shp_closeShapeFile(f);
}

TEST(ShapeFile, RecordsBuiltWithoutPartsGetOneRing) {
    double x[2] = {1, 2}, y[2] = {3, 4}, z[2] = {5, 6};
    ShapeRecord arc = shp_createRecord(SHPT_ARC, -1, 0, nullptr, nullptr, 2, x, y, z, nullptr);
    ASSERT_EQ(arc.partCount(), 1);
    EXPECT_EQ(arc.partStarts[0], 0);
    EXPECT_EQ(arc.partTypes[0], SHP_PART_RING);
    EXPECT_EQ(arc.z[0], 0.0); // an Arc has no z
    // Slot 0 is the smallest x, slot 5 the largest y.
    EXPECT_EQ(arc.box[0], 1.0);
    EXPECT_EQ(arc.box[5], 4.0);
    ShapeRecord pt = shp_createRecord(SHPT_POINT, -1, 0, nullptr, nullptr, 1, x, y, z, nullptr);
    EXPECT_EQ(pt.partCount(), 0);
    // With a count of 0, the coordinates passed in must not reach the box.
    ShapeRecord none = shp_createRecord(SHPT_POLYGON, -1, 0, nullptr, nullptr, 0, x, y, nullptr, nullptr);
    for (double v : none.box)
        EXPECT_EQ(v, 0.0);
}

TEST(ShapeFile, PointMWithoutMeasureReadsZeroAndNullRecordsCarryNoGeometry) {
    TempDir dir;
    ShapeFile* f = shp_createShapeFile(dir.file("pm"), SHPT_POINTM);
    double x = 10, y = 20, m = 7;
    ASSERT_EQ(shp_writeRecord(f, -1,
                              shp_createRecord(SHPT_POINTM, -1, 0, nullptr, nullptr, 1, &x, &y, nullptr, &m)),
              0);
    // A default record is a null shape: 8 header bytes and 4 for the type.
    ShapeRecord nul;
    ASSERT_EQ(shp_writeRecord(f, -1, nul), 1);
    ASSERT_EQ(shp_closeShapeFile(f), 1);
    // Cut record 0 to 20 content bytes (no m), as some writers store a PointM.
    std::string shp = shapetest::readFile(dir.file("pm.shp"));
    std::string shx = shapetest::readFile(dir.file("pm.shx"));
    ASSERT_EQ(shp.size(), 100u + 8 + 28 + 8 + 4);
    // Bytes 128 to 135 held m; dropping them moves the null record from 136 to 128, which the
    // index gives as 64 words.
    std::string cut = shp.substr(0, 108 + 20) + shp.substr(108 + 28);
    cut[107] = 10;                                        // content length 20 bytes = 10 words
    shx[100 + 8 + 3] = static_cast<char>((108 + 20) / 2); // second entry's offset moves back 8 bytes
    shx[100 + 7] = 10;
    shapetest::writeFile(dir.file("pm.shp"), cut);
    shapetest::writeFile(dir.file("pm.shx"), shx);
    f = shp_openShapeFile(dir.file("pm"), "rb");
    ASSERT_NE(f, nullptr);
    ShapeRecord r;
    ASSERT_TRUE(shp_readRecord(f, 0, r)) << f->error.text();
    EXPECT_EQ(r.x[0], 10);
    EXPECT_EQ(r.m[0], 0.0);
    ASSERT_TRUE(shp_readRecord(f, 1, r)) << f->error.text();
    EXPECT_EQ(r.shapeType, SHPT_NULL);
    EXPECT_EQ(r.vertexCount(), 0);
    shp_closeShapeFile(f);
}

TEST(ShapeFile, CreateFailsCleanlyInAMissingFolder) {
    FormatError err;
    // No file object exists after a failure, so the reason comes back through the optional last
    // argument.
    EXPECT_EQ(shp_createShapeFile("/nonexistent-folder/x.shp", SHPT_POINT, &err), nullptr);
    EXPECT_EQ(err.code, ErrorCode::CreateFailed);
    EXPECT_NE(err.file.find("x.shp"), std::string::npos);
}

TEST(ShapeFile, AnEmptyRecordReadsAsANullShape) {
    TempDir dir;
    ShapeFile* f = shp_createShapeFile(dir.file("e"), SHPT_POINT);
    double x = 1, y = 2;
    ASSERT_EQ(shp_writeRecord(f, -1, shp_createRecord(SHPT_POINT, -1, 0, nullptr, nullptr, 1, &x, &y, nullptr, nullptr)),
              0);
    ASSERT_EQ(shp_closeShapeFile(f), 1);
    std::string shp = shapetest::readFile(dir.file("e.shp"));
    std::string shx = shapetest::readFile(dir.file("e.shx"));
    // A point has 20 content bytes, 10 words, so the low byte of the big-endian length is the only
    // one to clear. The point's bytes stay in the file and must be ignored.
    shp[107] = 0; // content length 0 in the record header ...
    shx[107] = 0; // ... and in the index
    shapetest::writeFile(dir.file("e.shp"), shp);
    shapetest::writeFile(dir.file("e.shx"), shx);
    f = shp_openShapeFile(dir.file("e"), "rb");
    ShapeRecord r;
    ASSERT_TRUE(shp_readRecord(f, 0, r)) << f->error.text();
    EXPECT_EQ(r.shapeType, SHPT_NULL);
    EXPECT_EQ(r.vertexCount(), 0);
    shp_closeShapeFile(f);
}
