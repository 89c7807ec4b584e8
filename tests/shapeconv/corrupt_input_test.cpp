// Truncated, corrupt and lying shapefiles: each gives a clear failure naming the file, never a crash.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <random>

#include "shapefile_reader.h"
#include "shapefile_writer.h"
#include "test_util.h"

using namespace tervalo::converters::shapeconv::format;
using shapetest::TempDir;

namespace {

// The role is stored as passed, not worked out from the vertex order. Callers may leave the ring
// open: the four corners used in writeFixture end up as five stored points, which is 80 of the 136
// bytes of a record.
Part ring(std::vector<std::pair<double, double>> xy, RingRole role) {
    Part p;
    for (auto [x, y] : xy)
        p.vertices.push_back({x, y, 0, 0});
    p.role = role;
    return p;
}

// A valid polygon file of three records with a text and a number field.
void writeFixture(const std::string& base) {
    // ASSERT macros leave a function with a plain return, so this helper has to be void. A failed
    // assertion ends only the helper, and the calling test goes on, which is why the first test
    // reads the fixture back before spoiling it.
    ShapefileWriter w;
    std::vector<FieldDef> fields = {{"NAME", FieldKind::Text, 10, 0}, {"N", FieldKind::Integer, 5, 0}};
    ASSERT_FALSE(w.create(base, SHPT_POLYGON, fields));
    for (int i = 0; i < 3; ++i) {
        Feature f;
        f.geometry.shapeType = SHPT_POLYGON;
        f.geometry.parts.push_back(ring({{0, 0}, {0, 10.0 + i}, {10, 10}, {10, 0}}, RingRole::Outer));
        f.values = {FieldValue::ofText("n" + std::to_string(i)), FieldValue::ofInteger(i)};
        ASSERT_FALSE(w.write(f));
    }
    ASSERT_FALSE(w.close());
}

// Overwrites bytes in place and keeps the file's length, so the damage lies in the content alone.
// A patch may end exactly at the end of the file but not beyond it.
void patch(const std::string& path, std::size_t at, std::initializer_list<unsigned char> bytes) {
    std::string s = shapetest::readFile(path);
    ASSERT_LE(at + bytes.size(), s.size());
    for (unsigned char b : bytes)
        s[at++] = static_cast<char>(b);
    shapetest::writeFile(path, s);
}

// resize_file would also lengthen a file, filling it with zero bytes, so a cut needs a size below
// the present one.
void truncate(const std::string& path, std::size_t size) {
    std::filesystem::resize_file(path, size);
}

// Opens and reads every feature; answers the first error.
FormatError readAll(const std::string& path) {
    // The reader lives only as long as this call, so a test can change the files afterwards and
    // read them again from scratch.
    ShapefileReader r;
    FormatError e = r.open(path);
    if (e) return e;
    Feature f;
    for (int i = 0; i < r.featureCount(); ++i)
        if ((e = r.read(i, f))) return e;
    return {};
}

} // namespace

TEST(CorruptInput, EachFaultGivesItsErrorAndNamesTheFile) {
    // The spoil function gets the path without extension because a fault may touch several sibling
    // files: the language driver case removes the .cpg and patches the .dbf.
    struct Case {
        const char* name;
        const char* file; // extension of the file the fault is in
        std::function<void(const std::string& base)> spoil;
        ErrorCode code;
    };
    // Record 0 starts at byte 100: header 8, type 4, box 32, parts at 144, points at 148, starts at 152.
    const Case cases[] = {
        {"shp shorter than its header", ".shp", [](auto b) { truncate(b + ".shp", 50); },
         ErrorCode::Truncated},
        {"shp cut inside the last record", ".shp", [](auto b) { truncate(b + ".shp", 100 + 2 * 136 + 60); },
         ErrorCode::Truncated},
        {"shp wrong file code", ".shp",
         [](auto b) {
             // The file code is big-endian: 0x0000270A (9994) becomes 0x0000270B.
             patch(b + ".shp", 0, {0, 0, 0x27, 0x0B});
         },
         ErrorCode::BadHeader},
        {"shp unknown file shape type", ".shp", [](auto b) { patch(b + ".shp", 32, {7}); },
         ErrorCode::UnknownShapeType},
        {"record with impossible part count", ".shp",
         [](auto b) {
             // Counts inside a record are little-endian, so this is 0x7FFFFFFF, the largest signed
             // 32-bit value. Multiplying it by the four bytes of a part start overflows 32 bits.
             patch(b + ".shp", 144, {0xFF, 0xFF, 0xFF, 0x7F});
         },
         ErrorCode::BadRecord},
        {"record with negative vertex count", ".shp",
         [](auto b) {
             // All bits set read as -1 in a signed count, which a check against an upper limit
             // alone would let through.
             patch(b + ".shp", 148, {0xFF, 0xFF, 0xFF, 0xFF});
         },
         ErrorCode::BadRecord},
        {"record counts beyond its length", ".shp", [](auto b) { patch(b + ".shp", 148, {200}); },
         ErrorCode::BadRecord},
        {"record with points in no part", ".shp",
         [](auto b) {
             // The five points stay in the record while the part count drops from 1 to 0, so no
             // part owns them.
             patch(b + ".shp", 144, {0, 0, 0, 0});
         },
         ErrorCode::BadRecord},
        {"part start beyond the vertices", ".shp", [](auto b) { patch(b + ".shp", 152, {9}); },
         ErrorCode::BadRecord},
        {"record of another shape type", ".shp", [](auto b) { patch(b + ".shp", 108, {3}); },
         ErrorCode::BadGeometry},
        {"record of unknown shape type", ".shp", [](auto b) { patch(b + ".shp", 108, {99}); },
         ErrorCode::UnknownShapeType},
        {"record header length disagrees with index", ".shp", [](auto b) { patch(b + ".shp", 107, {0x30}); },
         ErrorCode::IndexMismatch},
        {"shx missing", ".shx", [](auto b) { std::filesystem::remove(b + ".shx"); }, ErrorCode::OpenFailed},
        {"shx header promises more records", ".shx", [](auto b) { patch(b + ".shx", 26, {0x10}); },
         ErrorCode::Truncated},
        {"shx shorter than its header", ".shx", [](auto b) { truncate(b + ".shx", 99); },
         ErrorCode::Truncated},
        {"shx offset beyond the main file", ".shx", [](auto b) { patch(b + ".shx", 108, {0x7F}); },
         ErrorCode::IndexMismatch},
        {"shx offset inside the header", ".shx",
         [](auto b) {
             // Index offsets are big-endian and count 16-bit words: 10 words is byte 20, inside
             // the 100-byte header of the main file.
             patch(b + ".shx", 100, {0, 0, 0, 10});
         },
         ErrorCode::IndexMismatch},
        {"dbf header length below 33", ".dbf",
         [](auto b) {
             // The true header length is 97: 32 fixed bytes, two field descriptors of 32 and one
             // terminator. The value is little-endian, so it now says 20, too short even for the
             // fixed part and a terminator.
             patch(b + ".dbf", 8, {20, 0});
         },
         ErrorCode::BadHeader},
        {"dbf header length beyond the file", ".dbf",
         [](auto b) {
             // Reads as 0x7FFF, or 32767 bytes of header, far more than the whole table holds.
             patch(b + ".dbf", 8, {0xFF, 0x7F});
         },
         ErrorCode::Truncated},
        {"dbf record count lies", ".dbf",
         [](auto b) {
             // The third byte of the little-endian count makes it 65536 records, while the file
             // has room for three of 16 bytes each.
             patch(b + ".dbf", 4, {0, 0, 1, 0});
         },
         ErrorCode::Truncated},
        {"dbf field wider than the record", ".dbf", [](auto b) { patch(b + ".dbf", 32 + 16, {200}); },
         ErrorCode::BadHeader},
        {"dbf record length zero", ".dbf",
         [](auto b) {
             // The true record length is 16: a deletion flag, 10 bytes of NAME and 5 of N. With
             // zero, all records would share one position.
             patch(b + ".dbf", 10, {0, 0});
         },
         ErrorCode::BadHeader},
        {"dbf shorter than its header", ".dbf", [](auto b) { truncate(b + ".dbf", 10); },
         ErrorCode::Truncated},
        {"dbf language driver names no code page", ".dbf",
         [](auto b) {
             // The .cpg has to go first, so that the language driver byte in the table header is
             // what decides the code page.
             std::filesystem::remove(b + ".cpg");
             patch(b + ".dbf", 29, {153});
         },
         ErrorCode::UnknownCodePage},
        {"cpg names no code page", ".cpg", [](auto b) { shapetest::writeFile(b + ".cpg", "KLINGON-42\n"); },
         ErrorCode::UnknownCodePage},
        {"text not valid in the declared UTF-8", ".dbf",
         [](auto b) {
             // Byte 98 is the first character of NAME in record 0: 97 bytes of header, then the
             // deletion flag. Neither 0xFF nor 0xFE can occur in UTF-8.
             patch(b + ".dbf", 32 * 3 + 1 + 1, {0xFF, 0xFE});
         },
         ErrorCode::ConversionFailed},
    };
    // Each case gets a fresh directory, so damage never carries over. The checks on the outcome
    // are EXPECT, which lets the remaining cases run after a mismatch.
    for (const auto& c : cases) {
        TempDir dir;
        std::string base = dir.file("fix");
        writeFixture(base);
        ASSERT_FALSE(readAll(base + ".shp")) << "fixture must be valid";
        c.spoil(base);
        FormatError e = readAll(base + ".shp");
        EXPECT_EQ(e.code, c.code) << c.name << ": " << e.text();
        EXPECT_NE(e.file.find(std::string("fix") + c.file), std::string::npos) << c.name << ": " << e.text();
    }
}

// Random damage (flipped bytes, cut files) in a fixed sequence: every outcome is success or a
// reported failure; the sanitizer build catches any read out of bounds.
TEST(CorruptInput, RandomDamageNeverCrashes) {
    // The raw generator output is used with % because the standard fixes the sequence of mt19937
    // but not the results of its distributions. The same damage thus recurs with every standard
    // library.
    std::mt19937 rng(20241217);
    int failures = 0;
    for (int round = 0; round < 300; ++round) {
        TempDir dir;
        std::string base = dir.file("fz");
        writeFixture(base);
        const char* exts[] = {".shp", ".shx", ".dbf"};
        std::string path = base + exts[round % 3];
        std::string s = shapetest::readFile(path);
        // Every seventh round cuts and the others overwrite. As 3 and 7 share no factor, cuts
        // reach all three files: round 0 the .shp, 7 the .shx, 14 the .dbf. The new size is at
        // most one byte below the old and may be 0.
        if (round % 7 == 0) {
            s.resize(rng() % s.size());
        } else {
            // One to eight writes, which may hit the same byte twice or store the value already
            // there. A round can therefore leave the file readable, and success is accepted.
            int flips = 1 + rng() % 8;
            for (int i = 0; i < flips; ++i)
                s[rng() % s.size()] = static_cast<char>(rng());
        }
        shapetest::writeFile(path, s);
        FormatError e = readAll(base + ".shp");
        if (e) {
            ++failures;
            EXPECT_FALSE(e.file.empty());
            EXPECT_FALSE(e.text().empty());
        }
    }
    // Guards against a run in which the damage never reaches the reader, which would pass without
    // testing anything.
    EXPECT_GT(failures, 0);
}

// Integer fields whose digits do not fit 64 bits: the nearest end of the range, the stored digits kept.
TEST(CorruptInput, IntegerBeyond64BitsReadsAsTheEndOfTheRange) {
    // The last three cases mark the border: 9223372036854775808 is one above the largest value and
    // is clamped to it, 9223372036854775807 is that value itself, and -123 passes unchanged.
    const struct {
        const char* digits; // 21 characters, the field's width
        long long integer;
    } cases[] = {
        {"500000000000000000000", std::numeric_limits<long long>::max()},
        {"-50000000000000000000", std::numeric_limits<long long>::min()},
        {"+50000000000000000000", std::numeric_limits<long long>::max()},
        {"9999999999999999999.0", std::numeric_limits<long long>::max()},
        {"  9223372036854775808", std::numeric_limits<long long>::max()},
        {"  9223372036854775807", std::numeric_limits<long long>::max()},
        {"                 -123", -123},
    };
    for (const auto& c : cases) {
        TempDir dir;
        std::string base = dir.file("big");
        {
            // A valid table with the value 1 is written first and its digits are replaced
            // afterwards, because ofInteger could not carry numbers beyond 64 bits.
            ShapefileWriter w;
            ASSERT_FALSE(w.create(base, SHPT_POINT, {{"BIG", FieldKind::Integer, 21, 0}}));
            Feature f;
            f.geometry.shapeType = SHPT_POINT;
            f.geometry.parts.resize(1);
            f.geometry.parts[0].vertices.push_back({1, 2, 0, 0});
            f.values = {FieldValue::ofInteger(1)};
            ASSERT_FALSE(w.write(f));
            ASSERT_FALSE(w.close());
        }
        // One field: the header is 65 bytes, the record's field starts behind its deletion flag.
        std::string dbf = shapetest::readFile(base + ".dbf");
        ASSERT_GE(dbf.size(), 65u + 22u);
        // Exactly 21 bytes replace 21 bytes, so the lengths in the header remain true. A shorter
        // string in the table of cases would shift the rest of the file.
        dbf.replace(66, 21, c.digits);
        shapetest::writeFile(base + ".dbf", dbf);

        ShapefileReader r;
        ASSERT_FALSE(r.open(base + ".shp"));
        Feature f;
        ASSERT_FALSE(r.read(0, f)) << c.digits;
        ASSERT_EQ(f.values.size(), 1u);
        EXPECT_EQ(f.values[0].type, FieldValue::Type::Integer) << c.digits;
        EXPECT_EQ(f.values[0].integer, c.integer) << c.digits;
        // The stored text loses its leading blanks but keeps sign and decimals. It is what tells a
        // clamped value from a real one: 9223372036854775808 and 9223372036854775807 give the same
        // integer.
        std::string trimmed = c.digits;
        trimmed.erase(0, trimmed.find_first_not_of(' '));
        EXPECT_EQ(f.values[0].text, trimmed);
    }
}
