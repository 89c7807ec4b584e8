// SQS2DB: an SQS record file (and its continuation files) loaded into tables of a named external connection.
// Every record type becomes a table of character columns, every field a column as wide as its longest value,
// every record a row.
//
// Two passes over the same stream of files: the first learns the record types, their fields and widths; the
// tables (and on request an index on each) are then created; the second pass inserts the records. Every
// statement runs through the SQL command (SQLquery) by text. Names from the file and the switches are
// delimited identifiers (standard double quotes, inner quotes doubled), so they never change what a
// statement does; record values never enter a statement's text: they go to SQLquery as "PARAM/" arguments,
// bound to the "?" markers of the insert.
#include <cstdio>
#include <cstring>
#include <deque>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "core.h"
#include "support/files.h"

namespace {

constexpr const char* kSection = "SQS2DB";
// A file line holds at most this many characters; a type line at most kTypeLine.
constexpr std::size_t kLine = 511;
constexpr std::size_t kTypeLine = 299;
// The width of a column added for a field the first pass did not meet in that table.
constexpr std::size_t kUnknownWidth = 255;

std::size_t characters(const std::string& text) {
    std::size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// The file and its continuation files ("DATA.SQS", "DATA.002" ... "DATA.999") as one stream of lines.
class RecordStream {
  public:
    RecordStream(WorkFile* ctx, std::string path) : ctx_(ctx), path_(std::move(path)) {}
    ~RecordStream() { close(); }
    RecordStream(const RecordStream&) = delete;
    RecordStream& operator=(const RecordStream&) = delete;

    bool open() {
        file_ = util_openOnSearchPath(path_.c_str(), "r", 0);
        next_ = 2;
        line_ = 0;
        return file_ != nullptr;
    }

    // The next line, its line end removed, leading blanks and tabs skipped, in UTF-8 (a file in Windows-1252
    // is converted); false at the end of the last file.
    bool next(std::string& text) {
        while (file_) {
            std::string raw;
            int c;
            bool any = false;
            while ((c = std::fgetc(file_)) != EOF) {
                any = true;
                if (c == '\n') break;
                // What is beyond the line limit is dropped with the line, not read as a line of its own.
                if (raw.size() < kLine) raw += static_cast<char>(c);
            }
            if (c == EOF && std::ferror(file_)) {
                SYSmessageEx(ctx_, kSection, 5, MSG_WARNING, nullptr, line_ + 1);
                nextFile();
                continue;
            }
            if (!any) {
                nextFile();
                continue;
            }
            ++line_;
            if (!raw.empty() && static_cast<unsigned char>(raw.back()) < 32) raw.pop_back();
            std::vector<char> buffer(raw.size() * 4 + 1);
            std::memcpy(buffer.data(), raw.c_str(), raw.size() + 1);
            SYSconvertCharacter(buffer.data(), buffer.size(), 0);
            const char* p = buffer.data();
            while (isBlank(*p))
                ++p;
            text = p;
            return true;
        }
        return false;
    }

    long lineNumber() const { return line_; }

  private:
    void close() {
        if (file_) std::fclose(file_);
        file_ = nullptr;
    }
    void nextFile() {
        close();
        if (next_ > 999 || path_.size() < 3) return;
        char digits[16];
        std::snprintf(digits, sizeof digits, "%03d", next_++);
        std::string name = path_.substr(0, path_.size() - 3) + digits;
        file_ = util_openOnSearchPath(name.c_str(), "r", 0);
        line_ = 0;
    }

    WorkFile* ctx_;
    std::string path_;
    std::FILE* file_ = nullptr;
    int next_ = 2;
    long line_ = 0;
};

enum class LineKind { Skip, Type, Field };

struct Line {
    LineKind kind = LineKind::Skip;
    std::string name;  // the type name, or the field name
    std::string value; // a field's value
    bool quoted = false;
};

// A value after a name: in single quotes the text up to the next quote (or the end), else up to a blank.
std::string valueAt(const char* p, bool& quoted) {
    quoted = *p == '\'';
    if (quoted) {
        const char* end = std::strchr(p + 1, '\'');
        return end ? std::string(p + 1, end) : std::string(p + 1);
    }
    const char* end = p;
    while (*end && *end != ' ' && *end != '\t' && *end != '\n' && *end != '\r')
        ++end;
    return std::string(p, end);
}

Line classify(const std::string& text) {
    Line l;
    if (text.empty() || text[0] == '*') return l;
    if (text.compare(0, 7, "SATZTYP") == 0) {
        l.kind = LineKind::Type;
        std::string head = text.substr(0, kTypeLine);
        std::size_t blank = head.find_first_of(" \t");
        if (blank == std::string::npos) return l;
        const char* p = head.c_str() + blank;
        while (isBlank(*p))
            ++p;
        bool quoted = false;
        l.name = valueAt(p, quoted);
        return l;
    }
    std::size_t blank = text.find_first_of(" \t");
    if (blank == std::string::npos) return l;
    l.kind = LineKind::Field;
    l.name = text.substr(0, blank);
    const char* p = text.c_str() + blank;
    while (isBlank(*p))
        ++p;
    l.value = valueAt(p, l.quoted);
    return l;
}

struct Field {
    std::string name;
    std::size_t width = 0;
};

struct Table {
    std::string name;
    std::deque<Field> fields; // newest first
    bool created = false;
    bool tried = false;

    Field* field(const std::string& n) {
        for (Field& f : fields)
            if (f.name == n) return &f;
        return nullptr;
    }
};

struct Tables {
    std::deque<Table> list; // newest first

    Table* find(const std::string& n) {
        for (Table& t : list)
            if (t.name == n) return &t;
        return nullptr;
    }
    Table& findOrAdd(const std::string& n) {
        if (Table* t = find(n)) return *t;
        list.push_front(Table{n, {}, false, false});
        return list.front();
    }
};

std::string identifier(const std::string& name) {
    std::string q = "\"";
    for (char c : name) {
        if (c == '"') q += '"';
        q += c;
    }
    return q + "\"";
}

// Runs statements through the SQL command on the named connection.
class Sql {
  public:
    Sql(WorkFile* ctx, std::string connection) : ctx_(ctx), connection_(std::move(connection)) {}

    // True for a text result: the statement ran. `silent` keeps the SQL command's own error lines off the
    // console (failed records are counted, not reported one by one).
    bool run(const std::string& statement, const std::vector<std::string>& values = {}, bool silent = false) {
        std::string line = "SQLquery";
        if (!append(line, connection_) || !append(line, statement)) return false;
        for (const std::string& v : values)
            if (!append(line, "PARAM/" + v)) return false;
        if (silent) line += " /SILENT";
        CommandResult r = SYSdispatchBefehl(ctx_, line.c_str());
        bool ran = CR_isText(r);
        CR_free(r);
        return ran;
    }

  private:
    // A word quoted for the command line; a text with a line break cannot be one.
    static bool append(std::string& line, const std::string& word) {
        char* q = SYSquoteArg(word.c_str());
        if (!q) return false;
        line += ' ';
        line += q;
        Free(q);
        return true;
    }

    WorkFile* ctx_;
    std::string connection_;
};

struct IndexRequest {
    std::vector<std::string> columns;
    std::string name = "newIndex";
    bool unique = false;
    bool primary = false;
};

std::vector<std::string> indexColumns(const char* value) {
    std::vector<std::string> columns;
    std::string current;
    for (const char* p = value; *p; ++p) {
        if (*p == ',') {
            if (!current.empty()) columns.push_back(current);
            current.clear();
            while (p[1] == ' ')
                ++p;
        } else {
            current += *p;
        }
    }
    if (!current.empty()) columns.push_back(current);
    return columns;
}

void createTable(Sql& sql, Table& t) {
    t.tried = true;
    if (t.fields.empty()) return; // no table of no columns
    std::string s = "CREATE TABLE " + identifier(t.name) + " (";
    bool first = true;
    for (const Field& f : t.fields) {
        // A field whose values were all empty still gets a column a value can go into.
        std::size_t width = f.width > 0 ? f.width : 1;
        s += (first ? "" : ", ") + identifier(f.name) + " CHAR(" + std::to_string(width) + ")";
        first = false;
    }
    s += ")";
    t.created = sql.run(s);
}

// The index of a created table. Index names are unique per schema on some databases (SQLite, PostgreSQL):
// when the name is taken by the index of another table of this run, "<name>_<table>" is tried. A database
// that cannot add a primary key to an existing table (SQLite) gets a unique index in its place.
bool createIndex(Sql& sql, Table& t, const IndexRequest& index) {
    // The table holds exactly the fields of its type; a column it lacks is refused here, since SQLite would
    // take the delimited name for a text and index a constant.
    std::string columns;
    for (std::size_t i = 0; i < index.columns.size(); ++i) {
        if (!t.field(index.columns[i])) return false;
        columns += (i ? ", " : "") + identifier(index.columns[i]);
    }
    for (const std::string& name : {index.name, index.name + "_" + t.name}) {
        std::vector<std::string> statements;
        if (index.primary)
            statements.push_back("ALTER TABLE " + identifier(t.name) + " ADD CONSTRAINT " + identifier(name) +
                                 " PRIMARY KEY (" + columns + ")");
        statements.push_back(std::string("CREATE ") + (index.unique || index.primary ? "UNIQUE " : "") +
                             "INDEX " + identifier(name) + " ON " + identifier(t.name) + " (" + columns +
                             ")");
        for (const std::string& s : statements)
            if (sql.run(s, {}, true)) return true;
    }
    return false;
}

struct Record {
    std::string type;
    std::vector<std::pair<std::string, std::string>> fields;
    bool open = false; // a named record is being collected
};

struct Counts {
    long inserted = 0;
    long failed = 0;
};

void insert(Sql& sql, Tables& tables, const Record& r, bool noFields, Counts& counts) {
    Table* t = tables.find(r.type);
    if (!t || r.fields.empty()) {
        ++counts.failed;
        return;
    }
    std::string names, markers;
    std::vector<std::string> values;
    for (const auto& [name, value] : r.fields) {
        names += (values.empty() ? "" : ", ") + identifier(name);
        markers += values.empty() ? "?" : ", ?";
        values.push_back(value);
    }
    std::string statement =
        "INSERT INTO " + identifier(t->name) + " (" + names + ") VALUES (" + markers + ")";
    if (sql.run(statement, values, true)) {
        ++counts.inserted;
        return;
    }
    if (!t->created || noFields) {
        ++counts.failed;
        return;
    }
    for (const auto& f : r.fields) {
        const Field* known = t->field(f.first);
        std::size_t width = known && known->width > 0 ? known->width : kUnknownWidth;
        sql.run("ALTER TABLE " + identifier(t->name) + " ADD " + identifier(f.first) + " CHAR(" +
                    std::to_string(width) + ")",
                {}, true);
    }
    if (sql.run(statement, values, true))
        ++counts.inserted;
    else
        ++counts.failed;
}

// Progress lines of the second pass, in steps of a hundredth of the step unit (1.0 = 10000).
class Progress {
  public:
    Progress(WorkFile* ctx, long total) : ctx_(ctx), total_(total) {
        step_ = total < 3000 ? 10000 : total > 30000 ? 100 : 1000;
        threshold_ = step_;
    }
    void check(long handled) {
        if (static_cast<long long>(handled) * 10000 > static_cast<long long>(total_) * threshold_) {
            print((threshold_ + 50) / 100);
            threshold_ += step_;
        }
    }
    // A load that showed progress ends with its line of 100 percent.
    void finish() {
        if (step_ < 10000) print(100);
    }

  private:
    void print(long percent) {
        if (IOPipes* pipes = DBgetIOpipes(ctx_)) IOwprintf(pipes, "%ld%% der Daten bearbeitet\n", percent);
    }
    WorkFile* ctx_;
    long total_;
    long step_ = 10000;
    long threshold_ = 10000;
};

// The first pass: the record types with their fields and widths; answers the number of type lines.
long learn(RecordStream& in, Tables& tables) {
    long total = 0;
    Table* current = nullptr;
    std::string text;
    while (in.next(text)) {
        Line l = classify(text);
        if (l.kind == LineKind::Type) {
            ++total;
            current = l.name.empty() ? nullptr : &tables.findOrAdd(l.name);
        } else if (l.kind == LineKind::Field && current) {
            std::size_t length = characters(l.value);
            if (Field* f = current->field(l.name)) {
                if (length > f->width) f->width = length;
            } else {
                current->fields.push_front(Field{l.name, length});
            }
        }
    }
    return total;
}

void load(WorkFile* ctx, RecordStream& in, Sql& sql, Tables& tables, long total, bool noFields,
          Counts& counts) {
    Progress progress(ctx, total);
    Record record;
    std::string text;
    while (in.next(text)) {
        Line l = classify(text);
        if (l.kind == LineKind::Type) {
            if (record.open) insert(sql, tables, record, noFields, counts);
            progress.check(counts.inserted + counts.failed);
            record = Record{};
            if (l.name.empty()) {
                SYSmessageEx(ctx, kSection, 6, MSG_WARNING, nullptr, in.lineNumber());
                continue;
            }
            record.type = l.name;
            record.open = true;
        } else if (l.kind == LineKind::Field && record.open) {
            if (l.value.empty()) continue; // an empty value adds nothing
            record.fields.emplace_back(l.name, l.value);
        }
    }
    if (record.open) insert(sql, tables, record, noFields, counts);
    progress.finish();
}

} // namespace

TERVALO_EXPORT CommandResult SQS2DB(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        Free(SYSmessage(ctx, kSection, 1));
        return 0;
    }
    const char* connection = SYShasValueSwitchText(argc, argv, "ODBC");
    if (!connection || !*connection) {
        SYSmessageEx(ctx, kSection, 2, MSG_ERROR);
        return 1;
    }
    const char* path = SYShasValueSwitchText(argc, argv, "SQS");
    if (!path || !*path) {
        SYSmessageEx(ctx, kSection, 3, MSG_ERROR);
        return 1;
    }
    // Every statement would fail on a connection that is not there: said once, before anything is read.
    if (!EXTDBgetConnection(connection)) {
        SYSmessageEx(ctx, kSection, 12, MSG_ERROR, nullptr, connection);
        return 1;
    }
    try {
        Tables tables;
        long total = 0;
        {
            RecordStream in(ctx, path);
            if (!in.open()) {
                SYSmessageEx(ctx, kSection, 4, MSG_ERROR, nullptr, path);
                return 1;
            }
            total = learn(in, tables);
        }
        bool noFields = SYShasSwitch(argc, argv, "NOFIELDS") != 0;
        const char* indexValue = SYShasValueSwitchText(argc, argv, "INDEX");
        IndexRequest index;
        if (indexValue) {
            index.columns = indexColumns(indexValue);
            index.primary = SYShasSwitch(argc, argv, "PRIMARY") != 0;
            index.unique = SYShasSwitch(argc, argv, "UNIQUE") != 0 || index.primary;
            const char* name = SYShasValueSwitchText(argc, argv, "NAME");
            if (name && *name) {
                index.name = name;
            } else {
                SYSmessageEx(ctx, kSection, 10, MSG_WARNING);
            }
        }
        RecordStream in(ctx, path);
        if (!in.open()) {
            SYSmessageEx(ctx, kSection, 4, MSG_ERROR, nullptr, path);
            return 1;
        }
        Sql sql(ctx, connection);
        for (Table& t : tables.list) {
            createTable(sql, t);
            if (t.created && indexValue && !index.columns.empty() && !createIndex(sql, t, index))
                SYSmessageEx(ctx, kSection, 11, MSG_WARNING, nullptr, index.name.c_str());
        }
        Counts counts;
        load(ctx, in, sql, tables, total, noFields, counts);
        SYSmessageEx(ctx, kSection, 8, MSG_REPORT, nullptr, counts.inserted);
        SYSmessageEx(ctx, kSection, 9, MSG_REPORT, nullptr, counts.failed);
        return 0;
    } catch (const std::bad_alloc&) {
        SYSmessageEx(ctx, kSection, 7, MSG_ERROR);
        return 1;
    } catch (...) {
        SYSmessageEx(ctx, kSection, 7, MSG_ERROR);
        return 1;
    }
}
