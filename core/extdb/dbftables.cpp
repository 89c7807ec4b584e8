// dBASE III table files: the plan register's tables and the plan lock tables.
//
// A table is a header (version, date, row count, header and row lengths, language-driver byte), 32-byte field
// descriptors ended by 0x0D, then fixed-width rows, each led by its deletion byte (blank live, "*" deleted),
// and an end-of-file byte 0x1A. Rows are read from and written to the file on each call, so a table opened
// shared sees other writers' rows. Tables opened for writing hold an open-file-description lock on the whole
// file, so two writers (also two in one process) exclude each other; a second writer's open fails and callers
// retry.
//
// Text fields are converted between UTF-8 and the code page of the language-driver byte; new files are
// written in Windows-1252.
//
// CSV files (kind 1, open flag EXTDB_CSV) are text in UTF-8 after RFC 4180: a head line of column names, then
// one line per row, fields separated by "," and quoted with '"' where they hold a separator, a quote, a line
// break or outer blanks, lines ended by CR LF. A file may be created without columns: rows then name their
// values, and the columns follow the order in which the first row put them; a value under a name the head
// line lacks adds a column at the end (earlier rows are rewritten with an empty value there).
#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "basic.h"
#include "extdb.h"
#include "platform/path.h"

namespace {

// Describes one column of a row image. Offsets run without gaps: with widths 10 and 6 the columns
// start at 1 and 11, and the row is 17 bytes long.
struct Field {
    std::string name; // upper case as stored
    char type = 'C';
    int width = 0;
    int decimals = 0;
    int offset = 0; // from the row start (the deletion byte is offset 0)
};

// The column plan of a DBF table. It is shared by pointer between a table and its rows, so a row
// can still be read after its table was closed. A CSV table leaves it without fields and keeps its
// names in ExtdbTable::columns.
struct Layout {
    std::vector<Field> fields;
    // Counts the deletion byte, so an empty layout already has length 1 and the first inserted
    // field lands at offset 1.
    int rowLength = 1;
    const char* codepage = "CP1252";

    // The first match wins, and a null name finds nothing. The pointer goes into the vector, so it
    // must not be kept across an insert of another field.
    const Field* find(const char* name) const {
        if (!name) return nullptr;
        for (const auto& f : fields)
            if (SYSstrcasecmp(f.name.c_str(), name) == 0) return &f;
        return nullptr;
    }
};

// Maps the byte at header offset 29 to a name iconv understands. An id without a case of its own,
// such as 0 or the 0x03 that new files carry, is read as CP1252.
const char* codepageOfDriver(unsigned char id) {
    switch (id) {
    case 0x01:
        return "CP437";
    case 0x02:
        return "CP850";
    case 0x64:
        return "CP852";
    case 0x65:
        return "CP866";
    case 0x66:
        return "CP865";
    case 0x67:
        return "CP861";
    case 0xC8:
        return "CP1250";
    case 0xC9:
        return "CP1251";
    case 0xCB:
        return "CP1253";
    case 0xCA:
        return "CP1254";
    default:
        return "CP1252";
    }
}

// Converts the whole text in memory. When iconv does not know one of the pages the text comes back
// unconverted, so callers cannot tell this case from a text that needed no change.
std::string convert(const std::string& text, const char* to, const char* from) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return text;
    std::string out;
    // Four bytes for each input byte cover the longest UTF-8 character, so a single-byte page
    // cannot outgrow the buffer. The 8 extra bytes keep it usable for an empty text.
    out.resize(text.size() * 4 + 8);
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char* o = out.data();
    size_t outLeft = out.size();
    while (inLeft > 0) {
        // A successful call consumes all input and so ends the loop. A failing one has already
        // advanced the pointers past what it could convert, so the loop resumes from the offending
        // byte.
        if (iconv(cd, &in, &inLeft, &o, &outLeft) == static_cast<size_t>(-1)) {
            if (errno == EILSEQ || errno == EINVAL) {
                // A character the page cannot hold becomes "?" rather than ending the text.
                ++in;
                --inLeft;
                if (outLeft > 0) {
                    *o++ = '?';
                    --outLeft;
                }
                continue;
            }
            break;
        }
    }
    iconv_close(cd);
    // outLeft is what iconv did not fill, so this cuts the buffer to the bytes really written.
    out.resize(out.size() - outLeft);
    return out;
}

// The table stores its numbers with the low byte first. Writing byte by byte keeps this
// independent of the machine: 65 becomes 41 00 in hexadecimal, 321 becomes 41 01.
void put16(unsigned char* p, unsigned v) {
    p[0] = static_cast<unsigned char>(v & 0xFF);
    p[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
}
void put32(unsigned char* p, unsigned long v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
}
unsigned get16(const unsigned char* p) {
    return p[0] | (p[1] << 8);
}
// Each byte is widened before its shift. As a plain int, a top byte of 0x80 or more would be
// shifted into the sign bit.
unsigned long get32(const unsigned char* p) {
    return static_cast<unsigned long>(p[0]) | (static_cast<unsigned long>(p[1]) << 8) |
           (static_cast<unsigned long>(p[2]) << 16) | (static_cast<unsigned long>(p[3]) << 24);
}

// Tries the lock once and answers false at once when another open file holds a conflicting one, so
// no caller ever waits here. The empty braces matter: l_pid has to be 0 for this kind of lock, or
// the call is refused.
bool lockWhole(int fd, short type) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    // Tables never reach this size; the bytes above it stay free for locks of their owners (the register's
    // writer lock).
    fl.l_len = 0x40000000;
    return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// Decides whether a text may go into a numeric column. Outer blanks are ignored and the rest must
// be consumed completely: " 42 " passes, "12a" fails at the "a", and "1e999" fails because strtod
// reports a range error.
bool isNumberText(const std::string& t) {
    size_t a = t.find_first_not_of(' ');
    if (a == std::string::npos) return true; // blank: an empty number
    size_t b = t.find_last_not_of(' ');
    std::string s = t.substr(a, b - a + 1);
    char* end = nullptr;
    errno = 0;
    std::strtod(s.c_str(), &end);
    return end && *end == 0 && errno == 0;
}

} // namespace

// State of one open or emerging table. While it is being created fd stays -1 and only the layout
// or the column names grow; after an open, fd is valid until EXTDBclose. The struct has no
// destructor that closes fd, so each path that drops a table has to close the file itself.
struct ExtdbTable {
    std::string path;
    int fd = -1;
    int mode = EXTDB_READ;
    // Set only by EXTDBcreateDatabase. EXTDBinsertField and EXTDBendCreateDatabase refuse a table
    // without it, so the layout of an existing file cannot be altered.
    bool creating = false;
    int maxFields = 0;
    std::shared_ptr<Layout> layout = std::make_shared<Layout>();
    unsigned headerLength = 0;
    unsigned char driver = 0x03;
    // Set after a successful write of a row. It makes EXTDBclose stamp the header of a DBF file
    // with the current date.
    bool changed = false;
    // CSV: the columns of the head line and the number of rows below it.
    bool csv = false;
    std::vector<std::string> columns;
    // Taken when the file is opened and then advanced by csvAdd, whereas a DBF table looks its
    // count up in the header each time.
    long csvRows = 0;

    // Reads the count afresh from header bytes 4 to 7, which is how rows appended through another
    // handle become visible. A header that cannot be read counts as zero rows.
    long countOnDisk() const {
        unsigned char h[8];
        if (pread(fd, h, 8, 0) != 8) return 0;
        return static_cast<long>(get32(h + 4));
    }
    // Updates date and count in one write. The first 8 bytes are read beforehand so that the
    // version byte at offset 0 survives.
    bool writeCount(long count) {
        unsigned char h[8];
        if (pread(fd, h, 8, 0) != 8) return false;
        std::time_t now = std::time(nullptr);
        std::tm tm{};
        localtime_r(&now, &tm);
        // tm_year counts from 1900, so a change made in 2025 stores 125. The month needs the added
        // 1 because tm_mon starts at 0.
        h[1] = static_cast<unsigned char>(tm.tm_year % 256);
        h[2] = static_cast<unsigned char>(tm.tm_mon + 1);
        h[3] = static_cast<unsigned char>(tm.tm_mday);
        put32(h + 4, static_cast<unsigned long>(count));
        return pwrite(fd, h, 8, 0) == 8;
    }
};

// A detached copy of one row; changing it touches no file until it is put or added. A DBF row uses
// layout and bytes, a CSV row uses cells and has a null layout. Code that reads layout must
// therefore handle the csv case first.
struct ExtdbRow {
    std::shared_ptr<Layout> layout;
    // The row exactly as it stands in the file, with the deletion byte at index 0. Its length must
    // stay equal to rowLength, because EXTDBputDataset and EXTDBaddDataset refuse any other size.
    std::string bytes;
    // CSV: the values by name, in the order they were put.
    bool csv = false;
    std::vector<std::pair<std::string, std::string>> cells;
};

namespace {

// Inner quotes are doubled and the whole is wrapped, so a"b is written as "a""b". Values without
// special characters stay bare.
std::string csvQuote(const std::string& v) {
    bool quote = v.find_first_of(",\"\r\n") != std::string::npos ||
                 (!v.empty() && (v.front() == ' ' || v.back() == ' '));
    if (!quote) return v;
    std::string out = "\"";
    for (char c : v) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::string csvLine(const std::vector<std::string>& values) {
    std::string line;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) line += ',';
        line += csvQuote(values[i]);
    }
    return line + "\r\n";
}

// Splits a CSV text into records of fields (quoted fields may hold line breaks).
std::vector<std::vector<std::string>> csvParse(const std::string& text) {
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> fields;
    std::string field;
    // quoted is true between an opening and a closing quote. any records that the current line
    // held at least one character, which separates a blank line from a record of empty fields: ","
    // yields two empty fields, an empty line yields no record.
    bool quoted = false, any = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (quoted) {
            // A doubled quote inside quotes stands for one quote character. It has to be tested
            // before the single quote, which would otherwise end the quoted part too early.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
            continue;
        }
        if (c == '"') {
            quoted = true;
            any = true;
        } else if (c == ',') {
            fields.push_back(field);
            field.clear();
            any = true;
        } else if (c == '\n' || c == '\r') {
            // CR LF is taken as one line break; a lone CR or a lone LF ends a record as well.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            if (any || !field.empty()) {
                fields.push_back(field);
                records.push_back(fields);
            }
            fields.clear();
            field.clear();
            any = false;
        } else {
            field += c;
            any = true;
        }
    }
    // The last line may lack its line break. Without this step its fields would be lost.
    if (any || !field.empty()) {
        fields.push_back(field);
        records.push_back(fields);
    }
    return records;
}

// Uses pread with its own position, so the file offset of the descriptor is neither used nor
// moved. False means a read error; an empty file gives true and an empty text.
bool readWhole(int fd, std::string& text) {
    text.clear();
    char buf[65536];
    off_t at = 0;
    for (;;) {
        ssize_t n = pread(fd, buf, sizeof buf, at);
        if (n < 0) return false;
        if (n == 0) return true;
        text.append(buf, static_cast<std::size_t>(n));
        at += n;
    }
}

bool writeWhole(int fd, const std::string& text) {
    // Cutting the file first keeps the tail of a longer old text from remaining behind a shorter
    // new one.
    if (ftruncate(fd, 0) != 0) return false;
    return pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
}

// Answers the position of a column or -1. Names are compared without regard to case, so "Plan" and
// "PLAN" share one column.
int csvColumn(const ExtdbTable* t, const std::string& name) {
    for (std::size_t i = 0; i < t->columns.size(); ++i)
        if (SYSstrcasecmp(t->columns[i].c_str(), name.c_str()) == 0) return static_cast<int>(i);
    return -1;
}

// Builds the table from an already opened descriptor. On success the table owns fd; on a null
// answer the descriptor is still open and EXTDBopen closes it.
ExtdbTable* csvOpen(const std::string& native, int fd, int mode) {
    std::string text;
    // A file with NUL bytes is no text table (a DBF file opened as CSV, say).
    if (!readWhole(fd, text) || text.find('\0') != std::string::npos) return nullptr;
    auto t = std::make_unique<ExtdbTable>();
    t->path = native;
    t->fd = fd;
    t->mode = mode;
    t->csv = true;
    auto records = csvParse(text);
    if (!records.empty()) {
        t->columns = records.front();
        // The head line is a record too, so a file of four records has three rows. An empty file
        // leaves both columns and count empty.
        t->csvRows = static_cast<long>(records.size()) - 1;
    }
    return t.release();
}

// Appends a row; new names widen the head line (and every earlier row) first.
long csvAdd(ExtdbTable* t, const ExtdbRow* row) {
    bool widened = false;
    // All missing names are collected before anything is written, so a row bringing three new
    // names causes one rewrite, not three.
    for (const auto& [name, value] : row->cells)
        if (csvColumn(t, name) < 0) {
            t->columns.push_back(name);
            widened = true;
        }
    if (widened) {
        std::string text;
        if (!readWhole(t->fd, text)) return -1;
        // The old head line is record 0 and is replaced by the widened one; the copying therefore
        // starts at record 1. For a file created without columns there are no records, and only
        // the new head line is written.
        auto records = csvParse(text);
        std::string out = csvLine(t->columns);
        for (std::size_t r = 1; r < records.size(); ++r) {
            // Brings each earlier row to the new column count. The added fields are empty strings.
            records[r].resize(t->columns.size());
            out += csvLine(records[r]);
        }
        if (!writeWhole(t->fd, out)) return -1;
    }
    // Values are placed by column and not by the order in which they were put: with columns A, B,
    // C and a row holding C=3 and A=1 the line is 1,,3. The lookups cannot fail here, as the loop
    // above added each missing name.
    std::vector<std::string> values(t->columns.size());
    for (const auto& [name, value] : row->cells)
        values[static_cast<std::size_t>(csvColumn(t, name))] = value;
    std::string line = csvLine(values);
    off_t end = lseek(t->fd, 0, SEEK_END);
    if (end < 0 || pwrite(t->fd, line.data(), line.size(), end) != static_cast<ssize_t>(line.size())) return -1;
    t->changed = true;
    // Answers the zero-based index of the new row and then advances the count, so the first row
    // added to an empty table gets 0.
    return t->csvRows++;
}

} // namespace

ExtdbTable* EXTDBopen(const char* path, int mode, int flags) noexcept {
    if (!path || !*path) return nullptr;
    try {
        bool found = false;
        std::string native = tervalo::platform::resolve(path, &found);
        if (!found) return nullptr;
        int fd = ::open(native.c_str(), mode == EXTDB_READ ? O_RDONLY : O_RDWR | O_CLOEXEC);
        if (fd < 0) return nullptr;
        // The lock is taken before the header or the CSV text is read. An exclusive writer
        // therefore derives its layout and counts from a file no other locking writer is changing.
        if (mode != EXTDB_READ && !(flags & (EXTDB_NOLOCK | EXTDB_SHARED)) && !lockWhole(fd, F_WRLCK)) {
            ::close(fd);
            return nullptr;
        }
        if (flags & EXTDB_CSV) {
            ExtdbTable* t = csvOpen(native, fd, mode);
            if (!t) ::close(fd);
            return t;
        }
        unsigned char h[32];
        // Only the low three bits of the version byte decide, so a file with higher flag bits set,
        // such as 0x83, is accepted as well.
        if (pread(fd, h, 32, 0) != 32 || (h[0] & 0x07) != 0x03) {
            ::close(fd);
            return nullptr;
        }
        auto t = std::make_unique<ExtdbTable>();
        t->path = native;
        t->fd = fd;
        t->mode = mode;
        t->headerLength = get16(h + 8);
        t->layout->rowLength = static_cast<int>(get16(h + 10));
        t->driver = h[29];
        t->layout->codepage = codepageOfDriver(h[29]);
        // 33 is the least possible header: 32 fixed bytes and the terminator. The test also keeps
        // the subtraction below from wrapping around to a huge size.
        if (t->headerLength < 33 || t->layout->rowLength < 1) {
            ::close(fd);
            return nullptr;
        }
        std::vector<unsigned char> desc(t->headerLength - 32);
        if (pread(fd, desc.data(), desc.size(), 32) != static_cast<ssize_t>(desc.size())) {
            ::close(fd);
            return nullptr;
        }
        int offset = 1;
        // Stops at the terminator or when less than a full descriptor is left, so a header without
        // its 0x0D is not read past its end.
        for (size_t p = 0; p + 32 <= desc.size() && desc[p] != 0x0D; p += 32) {
            Field f;
            // The stored name fills up to 11 bytes and may lack a closing zero. The twelfth byte
            // guarantees one.
            char name[12] = {};
            std::memcpy(name, &desc[p], 11);
            f.name = name;
            f.type = static_cast<char>(desc[p + 11]);
            f.width = desc[p + 16];
            f.decimals = desc[p + 17];
            f.offset = offset;
            offset += f.width;
            t->layout->fields.push_back(f);
        }
        // The fields together may not reach past the row. Later code cuts cells out of the row by
        // offset and width and relies on this. A row longer than its fields is accepted.
        if (offset > t->layout->rowLength) {
            ::close(fd);
            return nullptr;
        }
        return t.release();
    } catch (...) {
        return nullptr;
    }
}

// Ends the table and frees the handle; null is allowed. Closing the descriptor is also what gives
// up the lock taken by EXTDBopen. Rows obtained earlier stay valid, as they hold their own bytes
// and a share of the layout.
int EXTDBclose(ExtdbTable* table) noexcept {
    if (!table) return 0;
    if (table->fd >= 0) {
        // The count is written back as it stands on disk, so this only renews the date.
        if (table->changed && !table->csv) table->writeCount(table->countOnDisk());
        ::close(table->fd);
    }
    delete table;
    return 0;
}

long EXTDBcountDatasets(ExtdbTable* table) noexcept {
    if (table && table->csv) return table->csvRows;
    return table && table->fd >= 0 ? table->countOnDisk() : 0;
}

// Answers a new row that the caller has to release, or null for an index out of range or a failed
// read. Deleted rows are returned too; callers ask EXTDBdatasetIsDeleted. For CSV the whole file
// is read and parsed on each call, so walking a large file costs time quadratic in its size.
ExtdbRow* EXTDBgetDataset(ExtdbTable* table, long index) noexcept {
    if (!table || table->fd < 0 || index < 0) return nullptr;
    if (table->csv) {
        try {
            std::string text;
            if (!readWhole(table->fd, text)) return nullptr;
            auto records = csvParse(text);
            // Record 0 is the head line, so row index is record index + 1. With three records the
            // valid indexes are 0 and 1.
            if (static_cast<std::size_t>(index) + 1 >= records.size()) return nullptr;
            auto row = std::make_unique<ExtdbRow>();
            row->csv = true;
            const auto& r = records[static_cast<std::size_t>(index) + 1];
            // The cells follow the columns known to the table. A line with too few fields gets
            // empty values for the rest, and surplus fields are dropped.
            for (std::size_t i = 0; i < table->columns.size(); ++i)
                row->cells.emplace_back(table->columns[i], i < r.size() ? r[i] : std::string());
            return row.release();
        } catch (...) {
            return nullptr;
        }
    }
    if (index >= table->countOnDisk()) return nullptr;
    try {
        auto row = std::make_unique<ExtdbRow>();
        row->layout = table->layout;
        row->bytes.assign(static_cast<size_t>(table->layout->rowLength), ' ');
        // With one 10-byte field the header has 65 bytes and a row 11, so row 2 starts at 65 + 2 *
        // 11 = 87. The wide type is used before multiplying so that large tables do not overflow.
        off_t at =
            static_cast<off_t>(table->headerLength) + static_cast<off_t>(index) * table->layout->rowLength;
        if (pread(table->fd, row->bytes.data(), row->bytes.size(), at) !=
            static_cast<ssize_t>(row->bytes.size()))
            return nullptr;
        return row.release();
    } catch (...) {
        return nullptr;
    }
}

// Answers 1 for deleted, 0 for live and -1 for a null row or an unknown mark. CSV has no deletion
// mark, so its rows are live.
int EXTDBdatasetIsDeleted(const ExtdbRow* row) noexcept {
    if (row && row->csv) return 0;
    if (!row || row->bytes.empty()) return -1;
    if (row->bytes[0] == '*') return 1;
    if (row->bytes[0] == ' ') return 0;
    return -1;
}

// Changes only the copy in memory; EXTDBputDataset has to follow for the file to change. A CSV row
// has no bytes and is refused with 1.
int EXTDBsetDatasetDeleted(ExtdbRow* row, int deleted) noexcept {
    if (!row || row->bytes.empty()) return 1;
    row->bytes[0] = deleted ? '*' : ' ';
    return 0;
}

// Overwrites an existing row in place and does not extend the table. The caller keeps the row,
// unlike with EXTDBaddDataset. CSV rows fail the length check, since their bytes are empty while
// rowLength is at least 1.
int EXTDBputDataset(ExtdbTable* table, long index, const ExtdbRow* row) noexcept {
    if (!table || !row || table->fd < 0 || table->mode == EXTDB_READ) return 1;
    if (index < 0 || index >= table->countOnDisk()) return 1;
    if (static_cast<int>(row->bytes.size()) != table->layout->rowLength) return 1;
    off_t at = static_cast<off_t>(table->headerLength) + static_cast<off_t>(index) * table->layout->rowLength;
    if (pwrite(table->fd, row->bytes.data(), row->bytes.size(), at) !=
        static_cast<ssize_t>(row->bytes.size()))
        return 1;
    table->changed = true;
    return 0;
}

void EXTDBdisposeDataset(ExtdbRow* row) noexcept {
    delete row;
}

// Answers 0 when the field exists and 1 otherwise. The buffer is emptied first, so it holds a
// valid string after a failure too, and it may be null when only the field's presence matters.
int EXTDBgetFieldByName(const ExtdbRow* row, const char* field, char* buffer, int size) noexcept {
    if (buffer && size > 0) buffer[0] = 0;
    if (!row) return 1;
    if (row->csv) {
        for (const auto& [name, value] : row->cells)
            if (field && SYSstrcasecmp(name.c_str(), field) == 0) {
                if (buffer && size > 0) SYSstrlcpy(buffer, value.c_str(), static_cast<size_t>(size));
                return 0;
            }
        return 1;
    }
    const Field* f = row->layout->find(field);
    if (!f) return 1;
    try {
        std::string raw = row->bytes.substr(static_cast<size_t>(f->offset), static_cast<size_t>(f->width));
        // The explicit length 2 is needed: without it the set would end at its zero byte, and
        // cells padded with NULs would keep their padding.
        size_t end = raw.find_last_not_of(" \0", std::string::npos, 2);
        raw.resize(end == std::string::npos ? 0 : end + 1);
        // Numbers are stored right-aligned, so their leading blanks are padding. In text fields
        // leading blanks belong to the value and are kept.
        if (f->type == 'N' || f->type == 'F') {
            size_t a = raw.find_first_not_of(' ');
            raw = a == std::string::npos ? std::string() : raw.substr(a);
        }
        std::string text = convert(raw, "UTF-8", row->layout->codepage);
        if (buffer && size > 0) SYSstrlcpy(buffer, text.c_str(), static_cast<size_t>(size));
        return 0;
    } catch (...) {
        return 1;
    }
}

// The ok flag separates a stored zero from a missing field, an empty cell or a text that does not
// begin with a number; these all answer 0.0. Text after the number is ignored, so "12 m" gives 12.
double EXTDBgetDoubleByName(const ExtdbRow* row, const char* field, int* ok) noexcept {
    char text[256];
    if (ok) *ok = 0;
    if (EXTDBgetFieldByName(row, field, text, sizeof text) != 0 || !*text) return 0.0;
    char* end = nullptr;
    double v = std::strtod(text, &end);
    if (end == text) return 0.0;
    if (ok) *ok = 1;
    return v;
}

int EXTDBhasField(const ExtdbTable* table, const char* field) noexcept {
    if (table && table->csv) return field && csvColumn(table, field) >= 0 ? 1 : 0;
    return table && table->layout->find(field) ? 1 : 0;
}

// Looks from start for the next live row whose field equals value, without regard to case or
// trailing blanks. The caller owns the row found and continues the search at position + 1. A
// negative start means the beginning, and a row that cannot be read ends the search.
ExtdbRow* EXTDBfindDataset(ExtdbTable* table, long start, long* position, const char* field,
                           const char* value) noexcept {
    if (!table || !field || !value || !table->layout->find(field)) return nullptr;
    long n = table->countOnDisk();
    for (long i = start < 0 ? 0 : start; i < n; ++i) {
        ExtdbRow* row = EXTDBgetDataset(table, i);
        if (!row) return nullptr;
        char text[512];
        if (EXTDBdatasetIsDeleted(row) == 0 && EXTDBgetFieldByName(row, field, text, sizeof text) == 0) {
            std::string want(value);
            // Stored values come back without trailing blanks, so the wanted value has to lose
            // them too or it could never match.
            size_t e = want.find_last_not_of(' ');
            want.resize(e == std::string::npos ? 0 : e + 1);
            if (SYSstrcasecmp(text, want.c_str()) == 0) {
                if (position) *position = i;
                return row;
            }
        }
        EXTDBdisposeDataset(row);
    }
    return nullptr;
}

// Stores a text in the row copy only. A DBF value is converted and fitted to its column. A CSV
// value is kept as given, and its name is checked against the columns only when the row is added.
// A null text empties the field.
int EXTDBputField(ExtdbTable* table, ExtdbRow* row, const char* field, const char* text) noexcept {
    (void)table;
    if (!row) return 1;
    if (row->csv) {
        if (!field || !*field) return 1;
        try {
            for (auto& [name, value] : row->cells)
                if (SYSstrcasecmp(name.c_str(), field) == 0) {
                    value = text ? text : "";
                    return 0;
                }
            row->cells.emplace_back(field, text ? text : "");
            return 0;
        } catch (...) {
            return 1;
        }
    }
    const Field* f = row->layout->find(field);
    if (!f) return 1;
    try {
        std::string value = text ? convert(text, row->layout->codepage, "UTF-8") : std::string();
        if (value.size() > 254) value.resize(254);
        std::string cell(static_cast<size_t>(f->width), ' ');
        if (f->type == 'N' || f->type == 'F') {
            if (!isNumberText(value)) return 1;
            size_t a = value.find_first_not_of(' ');
            value =
                a == std::string::npos ? std::string() : value.substr(a, value.find_last_not_of(' ') - a + 1);
            if (static_cast<int>(value.size()) > f->width) return 1; // a cut number would be a wrong number
            // Right-aligns the number: "42" in a cell of width 6 replaces positions 4 and 5 and
            // leaves four blanks before it.
            cell.replace(cell.size() - value.size(), value.size(), value);
        } else {
            // Text that is too long is cut to the column width, counted in bytes of the code page,
            // and written from the left.
            if (static_cast<int>(value.size()) > f->width) value.resize(static_cast<size_t>(f->width));
            cell.replace(0, value.size(), value);
        }
        // The cell has exactly the field's width, so the row keeps its length and the later fields
        // their offsets.
        row->bytes.replace(static_cast<size_t>(f->offset), static_cast<size_t>(f->width), cell);
        return 0;
    } catch (...) {
        return 1;
    }
}

int EXTDBputLong(ExtdbTable* table, ExtdbRow* row, const char* field, int32_t value) noexcept {
    char text[32];
    std::snprintf(text, sizeof text, "%ld", static_cast<long>(value));
    return EXTDBputField(table, row, field, text);
}

int EXTDBputDouble(ExtdbTable* table, ExtdbRow* row, const char* field, double value) noexcept {
    if (!row) return 1;
    if (row->csv) {
        if (!std::isfinite(value)) return 1;
        char text[64];
        // Fifteen digits keep a value such as 0.1 readable; seventeen would print
        // 0.10000000000000001.
        std::snprintf(text, sizeof text, "%.15g", value);
        return EXTDBputField(table, row, field, text);
    }
    const Field* f = row->layout->find(field);
    if (!f || !std::isfinite(value)) return 1;
    char text[400];
    // The column decides the decimals. 1234.5 with two decimals becomes "1234.50", which needs 7
    // bytes, so a column of width 6 makes EXTDBputField answer 1.
    std::snprintf(text, sizeof text, "%.*f", f->decimals, value);
    return EXTDBputField(table, row, field, text);
}

ExtdbRow* EXTDBnewDataset(ExtdbTable* table) noexcept {
    if (!table) return nullptr;
    try {
        auto row = std::make_unique<ExtdbRow>();
        if (table->csv) {
            row->csv = true;
            return row.release();
        }
        row->layout = table->layout;
        // Blanks throughout mean a live row whose fields are all empty, because the deletion byte
        // is one of them.
        row->bytes.assign(static_cast<size_t>(table->layout->rowLength), ' ');
        return row.release();
    } catch (...) {
        return nullptr;
    }
}

// Appends the row and answers its index or -1. The row is consumed in either case, so the caller
// must not use or release it afterwards.
long EXTDBaddDataset(ExtdbTable* table, ExtdbRow* row) noexcept {
    long index = -1;
    if (table && row && table->csv) {
        if (row->csv && table->fd >= 0 && table->mode != EXTDB_READ) {
            try {
                index = csvAdd(table, row);
            } catch (...) {
                index = -1;
            }
        }
        EXTDBdisposeDataset(row);
        return index;
    }
    if (table && row && !row->csv && table->fd >= 0 && table->mode != EXTDB_READ &&
        static_cast<int>(row->bytes.size()) == table->layout->rowLength) {
        long n = table->countOnDisk();
        // The new row begins where the old end-of-file byte stood and overwrites it. Row and new
        // end byte go out in one write, and the count is raised only after that succeeded, so the
        // header never announces a row that was not written.
        off_t at = static_cast<off_t>(table->headerLength) + static_cast<off_t>(n) * table->layout->rowLength;
        std::string out = row->bytes;
        out.push_back('\x1A');
        if (pwrite(table->fd, out.data(), out.size(), at) == static_cast<ssize_t>(out.size()) &&
            table->writeCount(n + 1)) {
            index = n;
            table->changed = true;
        }
    }
    EXTDBdisposeDataset(row);
    return index;
}

// Only prepares the table in memory. The fields follow through EXTDBinsertField, and no file
// appears before EXTDBendCreateDatabase.
ExtdbTable* EXTDBcreateDatabase(const char* path, int kind, int maxFields) noexcept {
    if (!path || !*path || (kind != 0 && kind != 1) || maxFields <= 0 || maxFields > 255) return nullptr;
    try {
        auto t = std::make_unique<ExtdbTable>();
        t->csv = kind == 1;
        t->path = tervalo::platform::resolve(path);
        t->creating = true;
        t->maxFields = maxFields;
        t->mode = EXTDB_READWRITE;
        return t.release();
    } catch (...) {
        return nullptr;
    }
}

// Adds a column to a table under creation. The limits on width and count keep the row length
// within the header's 16-bit number: 255 fields of 254 bytes and the deletion byte make 64771.
int EXTDBinsertField(ExtdbTable* table, const char* name, char type, int width, int decimals) noexcept {
    if (!table || !table->creating || !name || !*name) return 1;
    if (static_cast<int>(table->layout->fields.size()) >= table->maxFields) return 1;
    if (type != 'C' && type != 'N' && type != 'D' && type != 'L' && type != 'F') return 1;
    if (width < 1 || width > 254 || decimals < 0 || decimals >= width) return 1;
    if (table->csv) {
        try {
            // A CSV column name is kept in full and a repeated one is refused, whereas a DBF name
            // is shortened and made unique below.
            if (csvColumn(table, name) >= 0) return 1;
            table->columns.emplace_back(name);
            return 0;
        } catch (...) {
            return 1;
        }
    }
    try {
        std::string n(name);
        for (auto& c : n)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (n.size() > 10) n.resize(10);
        // Cutting to 10 characters can make names collide. When "DESCRIPTIO" is taken, the next
        // one becomes "DESCRIPT~1" and the tenth alternative "DESCRIP~10"; the suffix takes its
        // room from the end of the name.
        std::string candidate = n;
        for (int i = 1; table->layout->find(candidate.c_str()); ++i) {
            if (i > 99) return 1;
            std::string suffix = "~" + std::to_string(i);
            candidate = n.substr(0, 10 - suffix.size()) + suffix;
        }
        Field f;
        f.name = candidate;
        f.type = type;
        f.width = width;
        f.decimals = decimals;
        // The current row length is the offset of the new field; only then does the row grow by
        // its width.
        f.offset = table->layout->rowLength;
        table->layout->rowLength += width;
        table->layout->fields.push_back(f);
        return 0;
    } catch (...) {
        return 1;
    }
}

// Writes the empty table and frees the handle, whether or not this succeeds; a table that is not
// being created is refused and left alone. To add rows the caller has to open the file anew.
int EXTDBendCreateDatabase(ExtdbTable* table) noexcept {
    if (!table || !table->creating) return 1;
    std::unique_ptr<ExtdbTable> t(table);
    if (t->csv) {
        try {
            std::string head = t->columns.empty() ? std::string() : csvLine(t->columns);
            std::string tmp = t->path + ".new";
            int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0) return 1;
            bool ok = ::write(fd, head.data(), head.size()) == static_cast<ssize_t>(head.size());
            ok = ::close(fd) == 0 && ok;
            if (ok) ok = std::rename(tmp.c_str(), t->path.c_str()) == 0;
            if (!ok) ::unlink(tmp.c_str());
            return ok ? 0 : 1;
        } catch (...) {
            return 1;
        }
    }
    try {
        size_t n = t->layout->fields.size();
        std::vector<unsigned char> head(32 + 32 * n + 1, 0);
        head[0] = 0x03;
        // The size is taken before the end-of-file byte is appended, so the header length excludes
        // it. With one field it is 65, and the first row will overwrite the byte at offset 65.
        put16(&head[8], static_cast<unsigned>(head.size()));
        put16(&head[10], static_cast<unsigned>(t->layout->rowLength));
        head[29] = 0x03; // Windows ANSI
        for (size_t i = 0; i < n; ++i) {
            unsigned char* d = &head[32 + 32 * i];
            const Field& f = t->layout->fields[i];
            // Names have at most 10 bytes here, so the zero-filled descriptor keeps a closing zero
            // in its 11-byte name.
            std::memcpy(d, f.name.c_str(), f.name.size());
            d[11] = static_cast<unsigned char>(f.type);
            d[16] = static_cast<unsigned char>(f.width);
            d[17] = static_cast<unsigned char>(f.decimals);
        }
        head.back() = 0x0D;
        head.push_back(0x1A);
        // Written beside the target and renamed, so that a failing write never leaves half a table.
        std::string tmp = t->path + ".new";
        int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) return 1;
        bool ok = ::write(fd, head.data(), head.size()) == static_cast<ssize_t>(head.size());
        // close is called even after a failed write, and its own result counts too, because some
        // write errors show only then.
        ok = ::close(fd) == 0 && ok;
        t->fd = -1;
        if (ok) ok = std::rename(tmp.c_str(), t->path.c_str()) == 0;
        if (!ok) {
            ::unlink(tmp.c_str());
            return 1;
        }
        // The header's date and count are written the way every later change writes them.
        int fd2 = ::open(t->path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd2 >= 0) {
            t->fd = fd2;
            t->writeCount(0);
            ::close(fd2);
            t->fd = -1;
        }
        return 0;
    } catch (...) {
        return 1;
    }
}
