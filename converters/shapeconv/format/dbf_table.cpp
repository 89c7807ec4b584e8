/*
 * Reads, writes and copies dBASE tables through a DbfTable that holds one record in memory at a
 * time. Reading a field makes its record current (`loadRecord`) and cuts the bytes out of the
 * buffer; writing goes through `prepareWrite` and `setField`, which only change the buffer, and
 * the record reaches the disk when another becomes current or the table closes. A new table gets
 * its fields first, because the first record written also writes the header and fixes the layout.
 * `dbf_closeTable` must end the work: it stores the last record and the final record count.
 * Failures leave their details in `t->error`.
 */
#include "dbf_table.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <sys/stat.h>

#include "codepage.h"
#include "file_open.h"

namespace tervalo::converters::shapeconv::format {

namespace {

// Buffer of 262144 bytes for each table stream, so that the small reads and writes of single
// records are gathered in memory instead of each going to the system.
constexpr std::size_t kStreamBuffer = 1 << 18;

// The format stores its numbers low byte first, whatever the machine does: the bytes 0x2C 0x01
// give 0x012C = 300.
unsigned le16(const unsigned char* p) {
    return p[0] | (p[1] << 8);
}
uint32_t le32(const unsigned char* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
void put16(unsigned char* p, unsigned v) {
    p[0] = v & 0xFF;
    p[1] = (v >> 8) & 0xFF;
}
void put32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = (v >> (8 * i)) & 0xFF;
}

// Notes the latest error, replacing an earlier one. This alone does not make closing fail: only
// `writeAt` sets `failed`, so a refused value or an unknown field leaves the table usable.
void fail(DbfTable* t, ErrorCode code, long record, std::string detail) {
    t->error = makeError(code, t->path, record, std::move(detail));
}

// Positions the stream; a change between reading and writing always seeks, as C streams require.
bool seekTo(DbfTable* t, long long pos, int op) {
    // Operation 1 is a read, 2 a write. When position and operation both match, the seek is
    // spared, so that records handled in file order do not disturb the stream buffer.
    if (t->filePosition == pos && t->lastOperation == op) return true;
    t->lastOperation = op;
    if (std::fseek(t->file, static_cast<long>(pos), SEEK_SET) != 0) {
        // -1 equals no real position, so the next access has to seek again instead of relying on a
        // place the stream may not have.
        t->filePosition = -1;
        return false;
    }
    t->filePosition = pos;
    return true;
}

bool writeAt(DbfTable* t, long long pos, const void* data, std::size_t size) {
    if (!seekTo(t, pos, 2) || std::fwrite(data, 1, size, t->file) != size) {
        t->filePosition = -1;
        // `failed` stays set until the table is closed, so `dbf_closeTable` reports the lost write
        // even if every later one succeeds.
        t->failed = true;
        fail(t, ErrorCode::WriteFailed, -1, std::strerror(errno));
        return false;
    }
    t->filePosition = pos + static_cast<long long>(size);
    return true;
}

// Unlike `writeAt`, this sets neither an error nor `failed`: the callers know what was being read
// and report it themselves, or simply answer no.
bool readAt(DbfTable* t, long long pos, void* data, std::size_t size) {
    if (!seekTo(t, pos, 1) || std::fread(data, 1, size, t->file) != size) {
        t->filePosition = -1;
        return false;
    }
    t->filePosition = pos + static_cast<long long>(size);
    return true;
}

// Writes the 32 fixed bytes, then 32 bytes for each field, then the end of the header: the tail
// taken over from a source table, or a single 13 as end mark where the header length leaves room
// for it. `code` counts only when there is no template, since a template brings its own language
// byte.
bool writeHeader(DbfTable* t, int code) {
    unsigned char head[32] = {};
    int fields = static_cast<int>(t->fieldTypes.size());
    if (t->headerTemplate.size() == 32) {
        // A table written in place of another keeps that one's header bytes (version, date, flags, language
        // driver); only the counts and lengths follow from its records.
        std::memcpy(head, t->headerTemplate.data(), 32);
    } else {
        head[0] = 3;
        // The language driver has one byte, so UTF-8 and codes outside 0 to 255 are stored as 0.
        head[29] = (code == CODEPAGE_UTF8 || code < 0 || code > 255) ? 0 : static_cast<unsigned char>(code);
    }
    put32(head + 4, static_cast<uint32_t>(t->recordCount));
    put16(head + 8, static_cast<unsigned>(t->headerLength));
    put16(head + 10, static_cast<unsigned>(t->recordLength));
    t->languageDriver = head[29];
    if (!writeAt(t, 0, head, 32)) return false;
    if (!t->descriptors.empty() && !writeAt(t, 32, t->descriptors.data(), t->descriptors.size()))
        return false;
    if (!t->headerTail.empty()) {
        if (!writeAt(t, 32 + 32LL * fields, t->headerTail.data(), t->headerTail.size())) return false;
    } else if (t->headerLength > 32 + 32 * fields) {
        unsigned char end = 13;
        if (!writeAt(t, 32 + 32LL * fields, &end, 1)) return false;
    }
    // Cleared only after every part was written, so after a failure the next write or the closing
    // tries the whole header again.
    t->headerPending = false;
    return true;
}

bool flushRecord(DbfTable* t) {
    if (!t->recordModified || t->currentRecord < 0) return true;
    // Cleared before the write, so a record that could not be stored is not tried again; the loss
    // stays known through `failed`.
    t->recordModified = false;
    // Record numbers start at 0 and follow the header without gaps: with a header of 65 bytes and
    // records of 11, record 2 begins at 65 + 2 * 11 = 87.
    return writeAt(t, t->headerLength + static_cast<long long>(t->currentRecord) * t->recordLength,
                   t->record.data(), t->record.size());
}

// Makes `record` current for reading; false (with the error set) when it cannot be.
bool loadRecord(DbfTable* t, int record) {
    if (record < 0 || record >= t->recordCount) {
        fail(t, ErrorCode::RecordOutOfRange, record,
             "table has " + std::to_string(t->recordCount) + " records");
        return false;
    }
    // Repeated access to the fields of one record ends here without touching the file, and changes
    // not yet stored stay visible to the reader.
    if (t->currentRecord == record) return true;
    // The buffer is about to be overwritten, so a changed record must go to the file first.
    if (!flushRecord(t)) return false;
    if (!readAt(t, t->headerLength + static_cast<long long>(record) * t->recordLength, t->record.data(),
                t->record.size())) {
        // A failed read may have filled part of the buffer. With no current record, these bytes
        // are neither handed out nor written back.
        t->currentRecord = -1;
        fail(t, ErrorCode::Truncated, record, "record cannot be read");
        return false;
    }
    t->currentRecord = record;
    return true;
}

// Makes `record` current for writing; a record number equal to the count appends one.
bool prepareWrite(DbfTable* t, int record, int code) {
    if (!t->writable) {
        fail(t, ErrorCode::WriteFailed, record, "table is open read-only");
        return false;
    }
    if (record < 0 || record > t->recordCount) {
        fail(t, ErrorCode::RecordOutOfRange, record,
             "table has " + std::to_string(t->recordCount) + " records");
        return false;
    }
    // The header goes out before the first record, and from then on `dbf_addField` refuses new
    // fields, because another field would shift every record. The count written here is still that
    // of before the append; `dbf_closeTable` corrects it.
    if (t->headerPending && !writeHeader(t, code)) return false;
    if (record == t->recordCount) {
        if (!flushRecord(t)) return false;
        t->recordCount++;
        // An appended record starts as blanks, which makes each field empty and the deletion flag
        // in byte 0 "not deleted". Nothing is written yet: the record is stored once
        // `recordModified` is set and it is flushed.
        std::memset(t->record.data(), ' ', t->record.size());
        t->currentRecord = record;
        return true;
    }
    return loadRecord(t, record);
}

// A given name takes precedence and the index is then ignored. Names are compared case-blind over
// the 11 name bytes of the descriptor, and the first match wins; -1 with the error set when there
// is none.
int resolveField(DbfTable* t, int field, const char* fieldName) {
    if (fieldName) {
        int found = -1;
        for (int i = 0; i < dbf_fieldCount(t); ++i)
            if (strncasecmp(reinterpret_cast<const char*>(&t->descriptors[32 * i]), fieldName, 11) == 0) {
                found = i;
                break;
            }
        if (found < 0) fail(t, ErrorCode::UnknownField, -1, fieldName);
        return found;
    }
    if (field < 0 || field >= dbf_fieldCount(t)) {
        fail(t, ErrorCode::UnknownField, -1, "field " + std::to_string(field));
        return -1;
    }
    return field;
}

// Fills the field with blanks, then copies the text to its left edge, cutting it at the width. An
// empty text thus makes the field blank, which is how a null value is stored. The field index must
// already be checked and the record current.
void setField(DbfTable* t, int field, const char* text, std::size_t len) {
    std::size_t w = static_cast<std::size_t>(t->fieldWidths[field]);
    char* dst = t->record.data() + t->fieldOffsets[field];
    std::memset(dst, ' ', w);
    std::memcpy(dst, text, len < w ? len : w);
    t->recordModified = true;
    t->updated = true;
}

// The answer points into the record buffer: exactly `*len` bytes without a closing zero, which
// stay those of this record only until another becomes current.
const char* fieldBytes(DbfTable* t, int record, int field, std::size_t* len) {
    if (field < 0 || field >= dbf_fieldCount(t)) {
        fail(t, ErrorCode::UnknownField, record, "field " + std::to_string(field));
        return nullptr;
    }
    if (!loadRecord(t, record)) return nullptr;
    *len = static_cast<std::size_t>(t->fieldWidths[field]);
    return t->record.data() + t->fieldOffsets[field];
}

bool isNumericLetter(char c) {
    return c == 'N' || c == 'F';
}

// printf's "%*.*f" and "%*lld": to_chars gives the same digits (both round exactly) at a fraction of the
// cost, which tells in tables of many numbers.
void alignRight(char* buf, std::size_t size, int width, const char* digits, std::size_t n) {
    // Width 8 and the digits "12.50" give 3 blanks in front. Digits longer than the width are kept
    // whole, so that `putNumber` can see they do not fit.
    std::size_t pad = width > 0 && static_cast<std::size_t>(width) > n ? width - n : 0;
    if (pad + n >= size) pad = 0;
    n = std::min(n, size - 1);
    std::memset(buf, ' ', pad);
    std::memcpy(buf + pad, digits, n);
    buf[pad + n] = 0;
}
void fixedText(char* buf, std::size_t size, int width, int decimals, double value) {
    char d[400];
    auto r = std::to_chars(d, d + sizeof d, value, std::chars_format::fixed, decimals);
    // A very large number with many decimals may need more than 400 characters; printf then writes
    // as much of it as the buffer takes.
    if (r.ec != std::errc()) {
        std::snprintf(buf, size, "%*.*f", width, decimals, value);
        return;
    }
    alignRight(buf, size, width, d, static_cast<std::size_t>(r.ptr - d));
}
// The decimals a value has in its shortest digits that give it back (fixed notation).
int ownDecimals(double value) {
    char d[400];
    auto r = std::to_chars(d, d + sizeof d, value, std::chars_format::fixed);
    if (r.ec != std::errc()) return 0;
    std::string_view text(d, static_cast<std::size_t>(r.ptr - d));
    std::size_t dot = text.find('.');
    return dot == std::string_view::npos ? 0 : static_cast<int>(text.size() - dot - 1);
}
void integerText(char* buf, std::size_t size, int width, long long value) {
    // The longest 64-bit number has 19 digits and a sign, so 24 characters hold every value and
    // the result needs no check.
    char d[24];
    auto r = std::to_chars(d, d + sizeof d, value);
    alignRight(buf, size, width, d, static_cast<std::size_t>(r.ptr - d));
}

// Writes a formatted number; refuses (blank field, result 0) when it does not fit the width,
// rather than cutting digits off and storing a different number.
int putNumber(DbfTable* t, int record, int field, const char* text) {
    std::size_t len = std::strlen(text);
    // The text already carries its padding, so its length is the field width or, for too many
    // digits, more: "12345" for a field of width 4 is refused and the field left blank.
    if (len > static_cast<std::size_t>(t->fieldWidths[field])) {
        setField(t, field, "", 0);
        fail(t, ErrorCode::ValueTooWide, record,
             std::string(text) + " does not fit field width " + std::to_string(t->fieldWidths[field]));
        return 0;
    }
    setField(t, field, text, len);
    return 1;
}

} // namespace

// Checks the form only, eight digits and nothing else: "20240229" gives 2024, 2 and 29, while
// "20241399" passes too and gives month 13 and day 99. The three results are left untouched when
// the answer is false.
bool dbf_dateDigits(const char* text, int* year, int* month, int* day) {
    if (!text || std::strlen(text) != 8 || std::strspn(text, "0123456789") != 8) return false;
    auto number = [&](int from, int n) {
        int x = 0;
        for (int k = from; k < from + n; ++k)
            x = x * 10 + (text[k] - '0');
        return x;
    };
    *year = number(0, 4);
    *month = number(4, 2);
    *day = number(6, 2);
    return true;
}

// A dot counts only behind the last slash of either kind: "a.b/roads.shp" becomes "a.b/roads", but
// "a.b/roads" stays as it is.
std::string dbf_stripExtension(const std::string& path) {
    std::size_t slash = path.find_last_of("/\\");
    std::size_t dot = path.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) return path.substr(0, dot);
    return path;
}

// Opens an existing table for reading, or with one of the "r+" modes for changing too. The
// extension of `path` does not matter: "roads.shp" opens "roads.dbf" and, failing that,
// "roads.DBF". All layout data is checked here against the file's size, and the other functions
// rely on it without checking again. The caller owns the result and gives it back through
// `dbf_closeTable`.
DbfTable* dbf_openTable(const std::string& path, const char* mode, FormatError* error) {
    auto report = [&](ErrorCode c, const std::string& file, std::string detail) -> DbfTable* {
        if (error) *error = makeError(c, file, -1, std::move(detail));
        return nullptr;
    };
    if (!mode) return report(ErrorCode::OpenFailed, path, "no mode");
    std::string m = mode;
    bool writable;
    if (m == "r" || m == "rb")
        writable = false;
    else if (m == "r+" || m == "rb+" || m == "r+b")
        writable = true;
    else
        return report(ErrorCode::OpenFailed, path, "mode " + m + " refused");

    std::string base = dbf_stripExtension(path);
    std::string name = base + ".dbf";
    bool notRegular = false;
    std::FILE* f = fopenRegular(name, writable ? "rb+" : "rb", &notRegular);
    if (!f && !notRegular) {
        name = base + ".DBF";
        f = fopenRegular(name, writable ? "rb+" : "rb", &notRegular);
    }
    // A FIFO or device under the table's name is refused by name, not taken for a missing table.
    if (!f && notRegular) return report(ErrorCode::NotRegular, name, kNotRegularDetail);
    if (!f) return report(ErrorCode::OpenFailed, base + ".dbf", std::strerror(errno));

    auto t = new DbfTable();
    t->file = f;
    t->path = name;
    t->writable = writable;
    // The buffer has to be set before the first read of the stream, as setvbuf demands.
    std::setvbuf(f, nullptr, _IOFBF, kStreamBuffer);
    // From here on a failure has to close the stream and free the table as well, so it leaves
    // through `bad` and no longer through `report`.
    auto bad = [&](ErrorCode c, std::string detail) -> DbfTable* {
        if (error) *error = makeError(c, name, -1, std::move(detail));
        std::fclose(t->file);
        delete t;
        return nullptr;
    };

    struct stat st {};
    if (fstat(fileno(f), &st) != 0) return bad(ErrorCode::OpenFailed, std::strerror(errno));
    long long fileSize = st.st_size;
    unsigned char head[32];
    if (fileSize < 32 || std::fread(head, 1, 32, f) != 32)
        return bad(ErrorCode::Truncated, "header shorter than 32 bytes");
    t->filePosition = 32;
    t->lastOperation = 1;
    uint32_t count = le32(head + 4);
    t->headerLength = static_cast<int>(le16(head + 8));
    t->recordLength = static_cast<int>(le16(head + 10));
    t->languageDriver = head[29];
    // 32 fixed bytes and at least one more behind them are the least a header can have; the size
    // of `block` below counts on this.
    if (t->headerLength < 33)
        return bad(ErrorCode::BadHeader, "header length " + std::to_string(t->headerLength));
    if (t->recordLength < 1) return bad(ErrorCode::BadHeader, "record length 0");
    if (t->headerLength > fileSize)
        return bad(ErrorCode::Truncated,
                   "header length " + std::to_string(t->headerLength) + " beyond end of file");

    std::vector<unsigned char> block(static_cast<std::size_t>(t->headerLength - 32));
    if (std::fread(block.data(), 1, block.size(), f) != block.size())
        return bad(ErrorCode::Truncated, "field descriptors cannot be read");
    t->filePosition = t->headerLength;
    // Fields run to the 0x0D terminator; some writers pad the header behind it.
    int fields = 0;
    while (static_cast<std::size_t>(32 * fields + 32) <= block.size() && block[32 * fields] != 0x0D)
        ++fields;
    t->descriptors.assign(block.begin(), block.begin() + 32 * fields);
    // Byte 0 of a record is its deletion flag, so the first field starts at 1.
    int offset = 1;
    for (int i = 0; i < fields; ++i) {
        const unsigned char* d = &t->descriptors[32 * i];
        char type = static_cast<char>(d[11]);
        int width, decimals;
        // Numbers keep the width in byte 16 and the decimals in byte 17. For the other types both
        // bytes together are the width, which allows text fields beyond 255: 0x2C and 0x01 mean
        // 300 bytes.
        if (type == 'N' || type == 'F') {
            width = d[16];
            decimals = d[17];
        } else {
            width = static_cast<int>(le16(d + 16));
            decimals = 0;
        }
        // Each field must end inside the record. Field access adds offset and width to the
        // buffer's start without a further check.
        if (offset + width > t->recordLength)
            return bad(ErrorCode::BadHeader, "field " + std::to_string(i + 1) + " ends at byte " +
                                                 std::to_string(offset + width) + " beyond record length " +
                                                 std::to_string(t->recordLength));
        t->fieldTypes.push_back(type);
        t->fieldWidths.push_back(width);
        t->fieldDecimals.push_back(decimals);
        t->fieldOffsets.push_back(offset);
        offset += width;
    }
    // Calculated in 64 bits, since count times record length can exceed 32. A header of 97 bytes
    // and 10 records of 20 need 297 bytes; a shorter file is refused, while bytes behind the last
    // record, such as an end mark, are accepted.
    long long need = t->headerLength + static_cast<long long>(count) * t->recordLength;
    if (count > 0x7FFFFFFFu || need > fileSize)
        return bad(ErrorCode::Truncated, "header promises " + std::to_string(count) + " records of " +
                                             std::to_string(t->recordLength) + " bytes, file holds " +
                                             std::to_string((fileSize - t->headerLength) / t->recordLength));
    t->recordCount = static_cast<int>(count);
    t->record.assign(static_cast<std::size_t>(t->recordLength), ' ');
    return t;
}

// Makes the file, emptying one of the same name, and reopens it for both reading and writing,
// which the closing needs to read the header back. The header itself waits (`headerPending`) until
// the first record is written or the table is closed, so fields can be added before that.
DbfTable* dbf_createTable(const std::string& path, FormatError* error) {
    std::string name = dbf_stripExtension(path) + ".dbf";
    std::FILE* f = fopenRegular(name, "wb");
    if (f) {
        bool ok = std::fputc(0, f) != EOF;
        ok = (std::fclose(f) == 0) && ok;
        f = ok ? fopenRegular(name, "rb+") : nullptr;
    }
    if (!f) {
        if (error) *error = makeError(ErrorCode::CreateFailed, name, -1, std::strerror(errno));
        return nullptr;
    }
    auto t = new DbfTable();
    t->file = f;
    t->path = name;
    t->writable = true;
    t->headerPending = true;
    // Without fields a record is just its deletion flag; each added field enlarges the buffer.
    t->record.assign(1, ' ');
    std::setvbuf(f, nullptr, _IOFBF, kStreamBuffer);
    return t;
}

// Adds a field to a table that has no records and no header on disk yet, and answers its index, or
// -1 if refused. Width and decimals are brought into range rather than refused, so the caller
// should ask `dbf_fieldInfo` for the values that really apply.
int dbf_addField(DbfTable* t, const char* name, int kind, int width, int decimals) {
    if (!t || !name) return -1;
    if (t->recordCount > 0 || !t->headerPending) {
        fail(t, ErrorCode::FieldRefused, -1, std::string(name) + ": table already has records");
        return -1;
    }
    if (decimals != 0 && kind != DBF_DOUBLE) {
        fail(t, ErrorCode::FieldRefused, -1, std::string(name) + ": decimals on a field that is no double");
        return -1;
    }
    if (width < 1) width = 1;
    char letter = kind == DBF_TEXT      ? 'C'
                  : kind == DBF_DATE    ? 'D'
                  : kind == DBF_DOUBLE  ? 'F'
                  : kind == DBF_LOGICAL ? 'L'
                                        : 'N';
    if (letter == 'C' && width > 254) width = 255;
    if (letter != 'C' && width > 255) width = 255;
    // Dates and logicals have fixed widths in the format, whatever the caller asked for.
    if (letter == 'D') width = 8;
    if (letter == 'L') width = 1;
    if (decimals < 0) decimals = 0;
    // The point and one digit before it need two places: width 5 with 4 decimals becomes 3
    // decimals, as in "9.999". A width of 2 or less leaves no room for decimals.
    if (decimals > 0 && decimals > width - 2) decimals = width > 2 ? width - 2 : 0;
    // The header keeps the record length in 16 bits, so 65535 is the largest it can state.
    if (t->recordLength + width > 65535) {
        fail(t, ErrorCode::FieldRefused, -1, std::string(name) + ": record would exceed 65535 bytes");
        return -1;
    }
    int field = static_cast<int>(t->fieldTypes.size());
    unsigned char d[32] = {};
    std::size_t len = std::strlen(name);
    if (len < 10) {
        std::memcpy(d, name, len);
    } else {
        std::memcpy(d, name, 10);
        // Names of ten or more bytes are cut to ten, which can make two of them equal. Then a
        // counter replaces the end from byte 7 on: "POPULATION_B" behind "POPULATION_A" is cut to
        // "POPULATION", clashes, and becomes "POPULAT~1"; the next round finds no clash and stops.
        // Bytes 7 to 10 are cleared first so that nothing of the longer name remains behind the
        // counter.
        for (int n = 1; n <= 99; ++n) {
            bool clash = false;
            for (int i = 0; i < field && !clash; ++i)
                clash = std::memcmp(&t->descriptors[32 * i], d, 10) == 0;
            if (!clash) break;
            std::memset(d + 7, 0, 4);
            std::snprintf(reinterpret_cast<char*>(d) + 7, 4, "~%d", n);
        }
    }
    d[11] = static_cast<unsigned char>(letter);
    if (letter == 'C') {
        put16(d + 16, static_cast<unsigned>(width));
    } else {
        d[16] = static_cast<unsigned char>(width);
        d[17] = static_cast<unsigned char>(decimals);
    }
    t->descriptors.insert(t->descriptors.end(), d, d + 32);
    t->fieldTypes.push_back(letter);
    t->fieldWidths.push_back(width);
    t->fieldDecimals.push_back(letter == 'C' ? 0 : decimals);
    t->fieldOffsets.push_back(t->recordLength);
    t->recordLength += width;
    t->headerLength += 32;
    // The header is still to be written, with the right count, so closing has nothing to correct
    // until a record changes.
    t->updated = false;
    t->record.assign(static_cast<std::size_t>(t->recordLength), ' ');
    return field;
}

int dbf_fieldCount(const DbfTable* t) {
    return t ? static_cast<int>(t->fieldTypes.size()) : 0;
}
int dbf_recordCount(const DbfTable* t) {
    return t ? t->recordCount : 0;
}

// `name` needs room for 12 bytes: the 11 of the descriptor and a closing zero. Each of the three
// results may be null if it is not wanted.
DbfFieldType dbf_fieldInfo(const DbfTable* t, int field, char* name, int* width, int* decimals) {
    if (!t || field < 0 || field >= dbf_fieldCount(t)) return DBF_INVALID;
    if (name) {
        std::memcpy(name, &t->descriptors[32 * field], 11);
        name[11] = 0;
        for (int i = 10; i >= 0 && (name[i] == ' ' || name[i] == 0); --i)
            name[i] = 0;
    }
    if (width) *width = t->fieldWidths[field];
    if (decimals) *decimals = t->fieldDecimals[field];
    char c = t->fieldTypes[field];
    // The decimals decide between double and integer, not the letter: an F field without decimals
    // is an integer, and so is a date. Use `dbf_fieldLetter` to tell dates and logicals apart from
    // the rest.
    if (c == 'N' || c == 'F' || c == 'D') return t->fieldDecimals[field] > 0 ? DBF_DOUBLE : DBF_INTEGER;
    return DBF_TEXT;
}

char dbf_fieldLetter(const DbfTable* t, int field) {
    if (!t || field < 0 || field >= dbf_fieldCount(t)) return 0;
    return t->fieldTypes[field];
}

// Compares the names as `dbf_fieldInfo` gives them, without trailing blanks, case-blind; the first
// match wins, and -1 means none. No error is set.
int dbf_findField(const DbfTable* t, const char* name) {
    if (!t || !name) return -1;
    char buf[12];
    for (int i = 0; i < dbf_fieldCount(t); ++i) {
        dbf_fieldInfo(t, i, buf, nullptr, nullptr);
        if (strcasecmp(buf, name) == 0) return i;
    }
    return -1;
}

// The text without the blanks around it and without zeros at its end, as bytes in the table's own
// encoding. It lies in a buffer of the table that the next read overwrites, so copy it before
// reading another field. Null means the field could not be read, while a blank field gives "".
const char* dbf_readText(DbfTable* t, int record, int field) {
    if (!t) return nullptr;
    std::size_t len = 0;
    const char* p = fieldBytes(t, record, field, &len);
    if (!p) return nullptr;
    std::size_t b = 0, e = len;
    while (b < e && p[b] == ' ')
        ++b;
    while (e > b && (p[e - 1] == ' ' || p[e - 1] == 0))
        --e;
    t->textBuffer.assign(p + b, e - b);
    return t->textBuffer.c_str();
}

const char* dbf_readTextByName(DbfTable* t, int record, const char* fieldName) {
    int f = dbf_findField(t, fieldName);
    return f < 0 ? nullptr : dbf_readText(t, record, f);
}

// A record or field that cannot be read counts as null too. Otherwise null is a blank field, a
// number of asterisks only, a date of eight zeros or a logical "?"; a number 0 is a value.
bool dbf_isNull(DbfTable* t, int record, int field) {
    const char* s = dbf_readText(t, record, field);
    if (!s || !*s) return true;
    char c = t->fieldTypes[field];
    if (c == 'N' || c == 'F') return std::strspn(s, "*") == std::strlen(s);
    if (c == 'D') return std::strcmp(s, "00000000") == 0;
    if (c == 'L') return *s == '?';
    return false;
}

// Blank and unreadable fields both give 0, so ask `dbf_isNull` first where the difference matters.
// The table itself must not be null.
double dbf_readDouble(DbfTable* t, int record, int field) {
    const char* s = dbf_readText(t, record, field);
    t->numberBuffer = (s && *s) ? std::strtod(s, nullptr) : 0.0;
    return t->numberBuffer;
}

int dbf_readInteger(DbfTable* t, int record, int field) {
    double v = dbf_readDouble(t, record, field);
    // Written as a negated range so that NaN, which fails every comparison, also gives 0;
    // converting such a value to int would be undefined. Inside the range the fraction is dropped:
    // -3.7 gives -3.
    if (!(v > -2147483648.0 && v < 2147483648.0)) return 0;
    return static_cast<int>(v);
}

long long dbf_readInteger64(DbfTable* t, int record, int field) {
    const char* s = dbf_readText(t, record, field);
    if (!s || !*s) return 0;
    // Integers beyond 2^53 lose digits through a double: read them exactly.
    char* end = nullptr;
    // strtoll reports overflow only through errno and never clears it, so an old value would be
    // mistaken for one.
    errno = 0;
    long long v = std::strtoll(s, &end, 10);
    // The exact reading counts if it used the whole text or stopped at a decimal point, so "12.00"
    // gives 12. "1E5" stops at the E and goes through the double below, giving 100000.
    if (errno == 0 && end && (*end == 0 || *end == '.')) return v;
    double d = std::strtod(s, nullptr);
    // The limits lie just inside the 64-bit range, so the conversion stays defined;
    // "99999999999999999999" overflows above, becomes 1e20 here and gives 0.
    if (!(d > -9.2e18 && d < 9.2e18)) return 0;
    return static_cast<long long>(d);
}

// A null `value` blanks the field. The record is made current, or appended if its number equals
// the count, before the number is formatted, so a value refused as too wide still leaves the new
// record in the table, with this field blank.
int dbf_writeInteger64(DbfTable* t, int record, int field, const long long* value, int code,
                       const char* fieldName) {
    if (!t) return 0;
    field = resolveField(t, field, fieldName);
    if (field < 0 || !prepareWrite(t, record, code)) return 0;
    if (!value) {
        setField(t, field, "", 0);
        return 1;
    }
    char buf[400];
    int w = t->fieldWidths[field];
    if (isNumericLetter(t->fieldTypes[field])) {
        // A field with decimals gets them for whole numbers too: 5 in a field with 2 decimals is
        // stored as "5.00".
        if (t->fieldDecimals[field] > 0)
            fixedText(buf, sizeof buf, w, t->fieldDecimals[field], static_cast<double>(*value));
        else
            integerText(buf, sizeof buf, w, *value);
        return putNumber(t, record, field, buf);
    }
    std::snprintf(buf, sizeof buf, "%lld", *value);
    setField(t, field, buf, std::strlen(buf));
    return 1;
}

int dbf_writeInteger(DbfTable* t, int record, int field, const int* value, int code, const char* fieldName) {
    long long v = value ? *value : 0;
    return dbf_writeInteger64(t, record, field, value ? &v : nullptr, code, fieldName);
}

int dbf_writeDouble(DbfTable* t, int record, int field, const double* value, int code,
                    const char* fieldName) {
    if (!t) return 0;
    field = resolveField(t, field, fieldName);
    if (field < 0 || !prepareWrite(t, record, code)) return 0;
    if (!value) {
        setField(t, field, "", 0);
        return 1;
    }
    // Infinity and NaN have no form in the table: the field becomes blank and the answer 0, though
    // the record remains.
    if (!std::isfinite(*value)) {
        setField(t, field, "", 0);
        fail(t, ErrorCode::ValueTooWide, record, "not a finite number");
        return 0;
    }
    char buf[400];
    int w = t->fieldWidths[field];
    int dec = t->fieldDecimals[field];
    if (isNumericLetter(t->fieldTypes[field])) {
        if (dec > 0) {
            // More decimals than declared where the value has them and the width holds them.
            int own = t->keepDigits ? std::min(ownDecimals(*value), 300) : dec;
            // Tries the value's own decimals first and goes down towards the declared number:
            // 0.1234 with 2 declared decimals and width 5 fails as "0.1234", then fits as "0.123".
            // Without `keepDigits` the loop does not run. The limit of 300 keeps the text of
            // ordinary numbers inside `buf`.
            for (int d = own; d > dec; --d) {
                fixedText(buf, sizeof buf, w, d, *value);
                if (std::strlen(buf) <= static_cast<std::size_t>(w)) {
                    dec = d;
                    break;
                }
            }
            fixedText(buf, sizeof buf, w, dec, *value);
            // Too wide with all its decimals (other writers give a Real 24 places and 15 decimals): the field
            // holds the value with as many decimals as fit (one at least), as they write it.
            for (int d = dec - 1; d >= 1 && std::strlen(buf) > static_cast<std::size_t>(w); --d)
                fixedText(buf, sizeof buf, w, d, *value);
        } else {
            // Without decimals the fraction is cut off, not rounded: 7.9 is stored as 7. The range
            // is checked before the conversion to a 64-bit integer, which would be undefined
            // beyond it.
            double tr = std::trunc(*value);
            if (!(tr > -9.2e18 && tr < 9.2e18)) {
                setField(t, field, "", 0);
                fail(t, ErrorCode::ValueTooWide, record, "number out of range");
                return 0;
            }
            integerText(buf, sizeof buf, w, static_cast<long long>(tr));
        }
        // For 123456.789 with 3 decimals in width 8 the loop above passes "123456.79", which has 9
        // characters, and ends at "123456.8". 1234567.5 needs 9 even with one decimal and is
        // refused here.
        return putNumber(t, record, field, buf);
    }
    std::snprintf(buf, sizeof buf, "%.15g", *value);
    setField(t, field, buf, std::strlen(buf));
    return 1;
}

// Stores the bytes as they are, without conversion, and cuts them at the field width without
// telling; null gives a blank field. `dbf_writeTextConverted` is the one that converts and reports
// a cut.
int dbf_writeText(DbfTable* t, int record, int field, const char* text, int code, const char* fieldName) {
    if (!t) return 0;
    field = resolveField(t, field, fieldName);
    if (field < 0 || !prepareWrite(t, record, code)) return 0;
    if (!text) text = "";
    setField(t, field, text, std::strlen(text));
    return 1;
}

// Converts UTF-8 text to the table's code page and stores it. `code` is either the UTF-8 constant
// or a language driver number; a driver other than 0 that has no known code page is refused before
// anything is written. `truncated` tells whether the conversion or the field width shortened the
// text.
int dbf_writeTextConverted(DbfTable* t, int record, int field, const char* text, int code, bool* truncated,
                           const char* fieldName) {
    if (truncated) *truncated = false;
    if (!t) return 0;
    if (!text) text = "";
    int cp = code == CODEPAGE_UTF8 ? CODEPAGE_UTF8 : dbf_codePageOfLanguage(code);
    if (code != 0 && code != CODEPAGE_UTF8 && cp == 0) {
        fail(t, ErrorCode::UnknownCodePage, record, "language driver " + std::to_string(code));
        return 0;
    }
    std::string err;
    // The codec is kept in the table and made anew only when the code page changes, so a run of
    // texts in one code page shares it.
    if (!t->codec || t->codec->codePage() != cp) t->codec = TextCodec::create(cp, &err);
    std::string out;
    bool cut = false;
    if (!t->codec) {
        fail(t, ErrorCode::UnknownCodePage, record, err);
        return 0;
    }
    if (!t->codec->fromUtf8(text, 254, out, &cut)) {
        fail(t, ErrorCode::ConversionFailed, record, "text has no form in code page " + std::to_string(cp));
        return 0;
    }
    int f = resolveField(t, field, fieldName);
    // An unknown field is passed over here, since `dbf_writeText` below looks it up again and
    // gives the failing answer.
    if (f >= 0 && out.size() > static_cast<std::size_t>(t->fieldWidths[f])) {
        // Cut again at the field width without splitting a UTF-8 character.
        std::size_t keep = cp == CODEPAGE_UTF8 || cp == 0 ? utf8CutLength(out, t->fieldWidths[f])
                                                          : static_cast<std::size_t>(t->fieldWidths[f]);
        out.resize(keep);
        cut = true;
    }
    if (truncated) *truncated = cut;
    return dbf_writeText(t, record, field, out.c_str(), code, fieldName);
}

// Makes an empty table that takes its layout from `source`, with fields left out, reordered,
// widened or added as `fields` says. Each entry names a source field by index, or a new field if
// the index is outside the source. Where a field is taken over, its descriptor is copied byte for
// byte, so that details unknown to this code survive. A failure on the way removes the file
// already begun.
DbfTable* dbf_createPatchTable(const std::string& path, const DbfTable* source,
                               const std::vector<DbfPatchField>& fields, FormatError* error) {
    if (!source) {
        if (error) *error = makeError(ErrorCode::CreateFailed, path, -1, "no source table");
        return nullptr;
    }
    DbfTable* t = dbf_createTable(path, error);
    if (!t) return nullptr;
    // True only if the list repeats all source fields in their order with their widths. Then the
    // header can be taken over in full, padding included.
    bool same = fields.size() == source->fieldTypes.size();
    for (std::size_t i = 0; i < fields.size() && same; ++i)
        same = fields[i].sourceField == static_cast<int>(i) && fields[i].width == source->fieldWidths[i];
    for (const DbfPatchField& f : fields) {
        if (f.sourceField < 0 || f.sourceField >= dbf_fieldCount(source)) {
            // A field the source did not have, made as any added field.
            int added = dbf_addField(t, f.name.c_str(), f.kind, f.width, f.decimals);
            if (added < 0) {
                if (error) *error = t->error;
                // Closing frees the table, so its error and path have to be copied before. The
                // file is removed only once it is closed.
                std::string made = t->path;
                dbf_closeTable(t);
                std::remove(made.c_str());
                return nullptr;
            }
            // A number field takes the letter the table's other numbers have: N, as GDAL, QGIS and ArcGIS
            // write them, unless the table has F fields.
            bool anyF = std::find(source->fieldTypes.begin(), source->fieldTypes.end(), 'F') !=
                        source->fieldTypes.end();
            if (t->fieldTypes[added] == 'F' && !anyF) {
                t->fieldTypes[added] = 'N';
                // Letter and descriptor must change together: the writing functions go by
                // `fieldTypes`, while the file receives the descriptor.
                t->descriptors[32 * added + 11] = 'N';
            }
            continue;
        }
        const unsigned char* d = &source->descriptors[32 * f.sourceField];
        unsigned char copy[32];
        std::memcpy(copy, d, 32);
        char letter = source->fieldTypes[f.sourceField];
        int width = source->fieldWidths[f.sourceField];
        if (f.width != width && letter == 'C' && f.width > 0 && f.width <= 255) {
            // Only a text field grows: its width is the 16-bit value of bytes 16 and 17.
            width = f.width;
            put16(copy + 16, static_cast<unsigned>(width));
        }
        if (t->recordLength + width > 65535) {
            if (error)
                *error = makeError(ErrorCode::FieldRefused, t->path, -1, "record would exceed 65535 bytes");
            std::string made = t->path;
            dbf_closeTable(t);
            std::remove(made.c_str());
            return nullptr;
        }
        t->descriptors.insert(t->descriptors.end(), copy, copy + 32);
        t->fieldTypes.push_back(letter);
        t->fieldWidths.push_back(width);
        t->fieldDecimals.push_back(source->fieldDecimals[f.sourceField]);
        t->fieldOffsets.push_back(t->recordLength);
        t->recordLength += width;
        t->headerLength += 32;
    }
    t->headerTemplate.assign(32, 0);
    // Reading moves the source's stream, but `readAt` records the new position in the source
    // table, so its later reads still find their place.
    if (!readAt(const_cast<DbfTable*>(source), 0, t->headerTemplate.data(), 32)) {
        if (error) *error = makeError(ErrorCode::Truncated, source->path, -1, "header cannot be read");
        std::string made = t->path;
        dbf_closeTable(t);
        std::remove(made.c_str());
        return nullptr;
    }
    if (same) {
        // The fields as they were: the header's bytes behind the descriptors too (the end mark, and what
        // some writers pad it with).
        std::size_t from = 32 + 32 * source->fieldTypes.size();
        t->headerTail.resize(static_cast<std::size_t>(source->headerLength) - from);
        if (!t->headerTail.empty() && !readAt(const_cast<DbfTable*>(source), static_cast<long long>(from),
                                              t->headerTail.data(), t->headerTail.size())) {
            if (error) *error = makeError(ErrorCode::Truncated, source->path, -1, "header cannot be read");
            std::string made = t->path;
            dbf_closeTable(t);
            std::remove(made.c_str());
            return nullptr;
        }
        t->headerLength = source->headerLength;
    } else {
        t->headerTail.assign(1, 13);
    }
    t->languageDriver = source->languageDriver;
    t->closingCode = source->languageDriver;
    t->record.assign(static_cast<std::size_t>(t->recordLength), ' ');
    t->updated = false;
    return t;
}

// The whole record with its deletion flag in byte 0, as long as the table's record length and
// without a closing zero. The pointer leads into the buffer and keeps this content only until
// another record becomes current.
const char* dbf_readRawRecord(DbfTable* t, int record) {
    if (!t || !loadRecord(t, record)) return nullptr;
    return t->record.data();
}

// `bytes` must hold a full record of this table, deletion flag first, laid out as its fields are;
// the length is taken from the table and cannot be checked here.
int dbf_appendRawRecord(DbfTable* t, const char* bytes, int code) {
    if (!t) return 0;
    int record = t->recordCount;
    if (!prepareWrite(t, record, code)) return 0;
    std::memcpy(t->record.data(), bytes, t->record.size());
    t->recordModified = true;
    t->updated = true;
    return 1;
}

// Puts bytes into a field without conversion or number formatting, filled up with blanks or cut at
// the width. A record number equal to the count appends a record, as in the other writing
// functions.
int dbf_writeFieldBytes(DbfTable* t, int record, int field, const char* bytes, std::size_t length) {
    if (!t) return 0;
    field = resolveField(t, field, nullptr);
    if (field < 0 || !prepareWrite(t, record, 0)) return 0;
    setField(t, field, bytes, length);
    return 1;
}

bool dbf_hasEndMark(DbfTable* t) {
    if (!t) return false;
    unsigned char c = 0;
    // The place right behind the last record, where the mark 0x1A stands if the file has one. The
    // size is checked first, as a file may end exactly here.
    long long at = t->headerLength + static_cast<long long>(t->recordCount) * t->recordLength;
    struct stat st {};
    if (fstat(fileno(t->file), &st) != 0 || st.st_size <= at) return false;
    return readAt(t, at, &c, 1) && c == 0x1A;
}

// Finishes the file and frees the table in every case, so the pointer is dead afterwards even when
// the answer is 0. The order matters: header, last record, end mark, then the count in the header.
// Each step runs even if an earlier one failed, and `error` receives the last failure noted.
int dbf_closeTable(DbfTable* t, FormatError* error) {
    if (!t) return 0;
    bool ok = !t->failed;
    if (t->writable) {
        // A table that never received a record still gets its header here, with the code set for
        // closing.
        if (t->headerPending) ok = writeHeader(t, t->closingCode) && ok;
        ok = flushRecord(t) && ok;
        if (t->endMark) {
            unsigned char end = 0x1A;
            ok = writeAt(t, t->headerLength + static_cast<long long>(t->recordCount) * t->recordLength, &end,
                         1) &&
                 ok;
        }
        if (t->updated) {
            unsigned char head[32];
            // The header is read back and only the changed bytes replaced, so that flags and
            // language driver of an opened table survive. A table made from a template also keeps
            // its bytes 1 to 3.
            if (readAt(t, 0, head, 32)) {
                if (t->headerTemplate.empty()) {
                    head[1] = 95;
                    head[2] = 7;
                    head[3] = 26;
                }
                put32(head + 4, static_cast<uint32_t>(t->recordCount));
                ok = writeAt(t, 0, head, 32) && ok;
            } else {
                fail(t, ErrorCode::WriteFailed, -1, "header cannot be read back");
                ok = false;
            }
        }
        // Buffered data may meet a full disk only now, so flushing and closing are checked like
        // any write.
        if (std::fflush(t->file) != 0) {
            fail(t, ErrorCode::WriteFailed, -1, std::strerror(errno));
            ok = false;
        }
    }
    if (std::fclose(t->file) != 0 && t->writable) {
        fail(t, ErrorCode::WriteFailed, -1, std::strerror(errno));
        ok = false;
    }
    if (!ok && error) *error = t->error;
    delete t;
    return ok ? 1 : 0;
}

// Stays valid only until the table is closed. A later success does not clear the error, so look at
// it only after a call has failed. Without a table the answer is a shared empty error.
const FormatError& dbf_lastError(const DbfTable* t) {
    static const FormatError none;
    return t ? t->error : none;
}

} // namespace tervalo::converters::shapeconv::format
