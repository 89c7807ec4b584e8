/*
 * Exercises the dbf_ functions by writing small tables, closing them, and then checking either the
 * raw bytes on disk or the values read back through a new handle. Closing comes before any look at
 * the file, since a table's header and records are only expected to be complete then. Most writing
 * calls answer 1 or 0 and dbf_addField answers the new field's index or -1, so the tests compare
 * exact numbers. Byte positions follow from the layout: 32 bytes, 32 per field, one terminator,
 * then records that each begin with a deletion flag.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "dbf_table.h"
#include "test_util.h"

using namespace tervalo::converters::shapeconv::format;
using shapetest::TempDir;

namespace {

// Opens for reading only. The caller owns the handle and has to pass it to dbf_closeTable.
DbfTable* reopen(const std::string& path) {
    return dbf_openTable(path, "rb");
}

} // namespace

// Passing "cut" here and "cut.dbf" on reopening shows that creation adds the extension itself.
TEST(DbfTable, ConvertedTextIsCutAtField254WithoutSplittingACharacter) {
    TempDir dir;
    DbfTable* t = dbf_createTable(dir.file("cut"));
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(dbf_addField(t, "TXT", DBF_TEXT, 254, 0), 0);
    // 253 ASCII bytes, then "ä" (two bytes) across the cut at byte 254, then more.
    std::string text(253, 'a');
    text += "\xC3\xA4";
    text += std::string(45, 'b');
    ASSERT_EQ(text.size(), 300u);
    bool truncated = false;
    // A plain cut at 254 would keep the byte C3 without its A4. The text must end at 253 instead,
    // one byte short of the width. Cutting still counts as a successful write, so the loss shows
    // only in the flag.
    EXPECT_EQ(dbf_writeTextConverted(t, 0, 0, text.c_str(), CODEPAGE_UTF8, &truncated, nullptr), 1);
    EXPECT_TRUE(truncated);
    std::string ascii(300, 'c');
    EXPECT_EQ(dbf_writeTextConverted(t, 1, 0, ascii.c_str(), 0, &truncated, nullptr), 1);
    EXPECT_TRUE(truncated);
    // The flag is still true from the call before, so this also checks that a write that fits sets
    // it back to false.
    EXPECT_EQ(dbf_writeTextConverted(t, 2, 0, "kurz", 0, &truncated, nullptr), 1);
    EXPECT_FALSE(truncated);
    ASSERT_EQ(dbf_closeTable(t), 1);

    t = reopen(dir.file("cut.dbf"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(std::string(dbf_readText(t, 0, 0)), std::string(253, 'a'));
    EXPECT_EQ(std::string(dbf_readText(t, 1, 0)), std::string(254, 'c'));
    EXPECT_STREQ(dbf_readText(t, 2, 0), "kurz");
    dbf_closeTable(t);
}

TEST(DbfTable, NumbersAreFormattedRightAlignedAndNeverCutToAnotherValue) {
    TempDir dir;
    DbfTable* t = dbf_createTable(dir.file("num.dbf"));
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(dbf_addField(t, "SMALL", DBF_INTEGER, 4, 0), 0);
    ASSERT_EQ(dbf_addField(t, "AREA", DBF_DOUBLE, 10, 2), 1);
    ASSERT_EQ(dbf_addField(t, "BIG", DBF_INTEGER, 19, 0), 2);
    int wide = 123456, fits = 1234;
    double area = 3.14159;
    long long big = 1234567890123456789LL;
    // A number wider than its field is refused and leaves the field empty instead of "1234".
    EXPECT_EQ(dbf_writeInteger(t, 0, 0, &wide, 0, nullptr), 0);
    EXPECT_EQ(dbf_lastError(t).code, ErrorCode::ValueTooWide);
    EXPECT_EQ(dbf_writeDouble(t, 0, 1, &area, 0, nullptr), 1);
    // The value has 19 digits, more than a double can hold exactly, so a detour through floating
    // point would change its last digits.
    EXPECT_EQ(dbf_writeInteger64(t, 0, 2, &big, 0, nullptr), 1);
    EXPECT_EQ(dbf_writeInteger(t, 1, 0, &fits, 0, "small"), 1); // by name, case-blind
    // A given name takes precedence over the index: field 0 exists, yet the unknown name makes the
    // write fail.
    EXPECT_EQ(dbf_writeInteger(t, 1, 0, &fits, 0, "NOSUCH"), 0);
    // A null value pointer stores an empty field and counts as success.
    EXPECT_EQ(dbf_writeDouble(t, 1, 1, nullptr, 0, nullptr), 1);
    ASSERT_EQ(dbf_closeTable(t), 1);

    std::string raw = shapetest::readFile(dir.file("num.dbf"));
    int header = 32 + 3 * 32 + 1;
    // 129 bytes of header and two records of 34 give 197. The exact match also means that nothing
    // follows the last record.
    ASSERT_EQ(raw.size(), static_cast<std::size_t>(header + 2 * (1 + 4 + 10 + 19)));
    EXPECT_EQ(raw.substr(header, 1 + 4 + 10), std::string(" ") + "    " + "      3.14");
    t = reopen(dir.file("num"));
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(dbf_isNull(t, 0, 0));
    EXPECT_DOUBLE_EQ(dbf_readDouble(t, 0, 1), 3.14);
    EXPECT_EQ(dbf_readInteger64(t, 0, 2), big);
    EXPECT_EQ(dbf_readInteger(t, 1, 0), 1234);
    EXPECT_TRUE(dbf_isNull(t, 1, 1));
    // An empty number reads as 0.0, so only dbf_isNull can tell it from a stored zero.
    EXPECT_EQ(dbf_readDouble(t, 1, 1), 0.0);
    dbf_closeTable(t);
}

TEST(DbfTable, FieldNamesWidthsAndTypes) {
    TempDir dir;
    DbfTable* t = dbf_createTable(dir.file("names"));
    ASSERT_NE(t, nullptr);
    // Names are cut to 10 characters and the width is limited to 255, both without failing the
    // call.
    EXPECT_EQ(dbf_addField(t, "LONGFIELDNAME1", DBF_TEXT, 300, 0), 0);
    EXPECT_EQ(dbf_addField(t, "LONGFIELDNAME2", DBF_INTEGER, 5, 0), 1);
    EXPECT_EQ(dbf_addField(t, "WHEN", DBF_DATE, 8, 0), 2);
    EXPECT_EQ(dbf_addField(t, "BAD", DBF_INTEGER, 5, 2), -1); // decimals only for doubles
    char name[12];
    int width = 0, decimals = 0;
    EXPECT_EQ(dbf_fieldInfo(t, 0, name, &width, &decimals), DBF_TEXT);
    EXPECT_STREQ(name, "LONGFIELDN");
    EXPECT_EQ(width, 255);
    dbf_fieldInfo(t, 1, name, nullptr, nullptr);
    // Cut to 10 characters, the second name would equal the first. It therefore keeps 7 characters
    // and gets "~1", so that lookup by name stays unambiguous.
    EXPECT_STREQ(name, "LONGFIE~1");
    EXPECT_EQ(dbf_fieldInfo(t, 2, nullptr, nullptr, nullptr), DBF_INTEGER); // a date reads back as integer
    // The refused BAD field left nothing behind, so index 3 is past the end.
    EXPECT_EQ(dbf_fieldInfo(t, 3, nullptr, nullptr, nullptr), DBF_INVALID);
    EXPECT_EQ(dbf_findField(t, "longfie~1"), 1);
    EXPECT_EQ(dbf_writeText(t, 0, 0, "x", 87, nullptr), 1);
    // Another field would change the record length, and a record already exists with the old one.
    EXPECT_EQ(dbf_addField(t, "LATE", DBF_TEXT, 5, 0), -1); // after the first record
    ASSERT_EQ(dbf_closeTable(t), 1);
    std::string raw = shapetest::readFile(dir.file("names.dbf"));
    EXPECT_EQ(static_cast<unsigned char>(raw[29]), 87); // the language driver of the first write
}

TEST(DbfTable, ClosedWithoutRecordsStillHasAHeader) {
    TempDir dir;
    DbfTable* t = dbf_createTable(dir.file("empty.dbf"));
    ASSERT_NE(t, nullptr);
    dbf_addField(t, "A", DBF_TEXT, 10, 0);
    // With no record written, closing is the last chance to put the header on disk: 32 + 32 + 1 =
    // 65 bytes, ending in the terminator 13.
    ASSERT_EQ(dbf_closeTable(t), 1);
    std::string raw = shapetest::readFile(dir.file("empty.dbf"));
    ASSERT_EQ(raw.size(), 65u);
    EXPECT_EQ(raw[0], 3);
    EXPECT_EQ(raw[29], 0);
    EXPECT_EQ(raw[64], 13);
    t = reopen(dir.file("empty"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(dbf_recordCount(t), 0);
    EXPECT_EQ(dbf_fieldCount(t), 1);
    EXPECT_EQ(dbf_readText(t, 0, 0), nullptr); // no such record
    dbf_closeTable(t);
}

TEST(DbfTable, BlankFieldsReadAsEmptyAndZeroAndRecordsCanBeRewritten) {
    TempDir dir;
    DbfTable* t = dbf_createTable(dir.file("blank"));
    dbf_addField(t, "T", DBF_TEXT, 6, 0);
    dbf_addField(t, "N", DBF_INTEGER, 6, 0);
    EXPECT_EQ(dbf_writeText(t, 0, 0, "  ab  ", 0, nullptr), 1);
    EXPECT_EQ(dbf_writeText(t, 1, 0, "second", 0, nullptr), 1);
    // Two records exist, so index 2 would append and 3 would leave a hole. An index may be at most
    // the current count.
    EXPECT_EQ(dbf_writeText(t, 3, 0, "gap", 0, nullptr), 0);   // beyond the count
    // Going back after record 1 was begun must lose neither record; both are checked after
    // reopening.
    EXPECT_EQ(dbf_writeText(t, 0, 0, "first", 0, nullptr), 1); // back to record 0
    ASSERT_EQ(dbf_closeTable(t), 1);
    t = dbf_openTable(dir.file("blank.dbf"), "r+");
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(dbf_readText(t, 0, 0), "first");
    EXPECT_STREQ(dbf_readText(t, 0, 1), "");
    EXPECT_EQ(dbf_readDouble(t, 0, 1), 0.0);
    EXPECT_STREQ(dbf_readText(t, 1, 0), "second");
    int v = 42;
    // Index 2 equals the count of the reopened table, so this adds a record, and the count must be
    // 3 after closing.
    EXPECT_EQ(dbf_writeInteger(t, 2, 1, &v, 0, nullptr), 1); // append in update mode
    ASSERT_EQ(dbf_closeTable(t), 1);
    t = reopen(dir.file("blank"));
    EXPECT_EQ(dbf_recordCount(t), 3);
    EXPECT_EQ(dbf_readInteger(t, 2, 1), 42);
    dbf_closeTable(t);
}

TEST(DbfTable, OpenAcceptsOnlyReadModesAndFindsUpperCaseExtension) {
    TempDir dir;
    DbfTable* t = dbf_createTable(dir.file("modes"));
    dbf_addField(t, "A", DBF_TEXT, 3, 0);
    dbf_closeTable(t);
    std::filesystem::rename(dir.file("modes.dbf"), dir.file("modes.DBF"));
    // The name is passed with .shp and the file on disk ends in .DBF, so opening has to swap the
    // extension and also try the upper-case form.
    for (const char* mode : {"r", "r+", "rb", "rb+", "r+b"}) {
        DbfTable* o = dbf_openTable(dir.file("modes.shp"), mode);
        EXPECT_NE(o, nullptr) << mode;
        if (o) dbf_closeTable(o);
    }
    FormatError err;
    // The file exists, so it is the mode that is refused. With no handle returned there is nothing
    // to ask with dbf_lastError, hence the separate error argument.
    EXPECT_EQ(dbf_openTable(dir.file("modes"), "w", &err), nullptr);
    EXPECT_EQ(err.code, ErrorCode::OpenFailed);
    EXPECT_EQ(dbf_openTable(dir.file("missing"), "r", &err), nullptr);
    EXPECT_EQ(err.code, ErrorCode::OpenFailed);
    EXPECT_NE(err.file.find("missing.dbf"), std::string::npos);
}

TEST(DbfTable, WritesToAReadOnlyTableAreRefused) {
    TempDir dir;
    DbfTable* t = dbf_createTable(dir.file("ro"));
    dbf_addField(t, "A", DBF_TEXT, 3, 0);
    dbf_writeText(t, 0, 0, "abc", 0, nullptr);
    dbf_closeTable(t);
    t = reopen(dir.file("ro"));
    EXPECT_EQ(dbf_writeText(t, 0, 0, "x", 0, nullptr), 0);
    // A refused write does not make closing fail, and the bytes behind the 65-byte header and the
    // flag must be unchanged.
    EXPECT_EQ(dbf_closeTable(t), 1);
    EXPECT_EQ(shapetest::readFile(dir.file("ro.dbf")).substr(66, 3), "abc");
}

// A Real of other writers (24 places, 15 decimals) holds values whose integer part leaves fewer decimals
// room: they are written with the decimals that fit, the integer part never cut.
TEST(DbfTable, DecimalsGiveWayToTheIntegerPart) {
    TempDir dir;
    DbfTable* t = dbf_createTable(dir.file("real.dbf"));
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(dbf_addField(t, "WERT", DBF_DOUBLE, 24, 15), 0);
    ASSERT_EQ(dbf_addField(t, "KURZ", DBF_DOUBLE, 6, 2), 1);
    // In WERT, "-98765432." takes 10 of 24 places, leaving 14 decimals instead of 15, while
    // -1234567 fits with all 15. In KURZ, 1234.25 keeps one decimal, and the tie rounds to the
    // even digit, 1234.2. 12345.25 is refused although a bare 12345 would fit in six places: the
    // decimals may shrink but not vanish.
    struct Case {
        double value;
        const char* wert;
        const char* kurz; // nullptr: refused, blank
    } cases[] = {
        {-98765432.25, "-98765432.25000000000000", nullptr}, {1.5, "       1.500000000000000", "  1.50"},
        {12345.25, "   12345.250000000000000", nullptr},     {1234.25, "    1234.250000000000000", "1234.2"},
        {-1234567.0, "-1234567.000000000000000", nullptr},
    };
    int r = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(dbf_writeDouble(t, r, 0, &c.value, 0, nullptr), 1) << c.value;
        EXPECT_EQ(dbf_writeDouble(t, r, 1, &c.value, 0, nullptr), c.kurz ? 1 : 0) << c.value;
        ++r;
    }
    ASSERT_EQ(dbf_closeTable(t), 1);
    std::string raw = shapetest::readFile(dir.file("real.dbf"));
    // The header is 97 bytes and a record 31. WERT starts 1 byte into the record, behind the flag,
    // and KURZ at 25.
    int header = 32 + 2 * 32 + 1, length = 1 + 24 + 6;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(raw.substr(header + i * length + 1, 24), cases[i].wert) << i;
        EXPECT_EQ(raw.substr(header + i * length + 25, 6), cases[i].kurz ? cases[i].kurz : "      ") << i;
    }
}
