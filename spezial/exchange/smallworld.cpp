// SmallworldSachdatenInDB and SmallworldBemerkungInDB: load text dumps of Smallworld object data into a table
// of an external connection, one row per dumped record.
//
// A dump is a sequence of records: an opening line (not used), field lines, and a line beginning "**" that
// ends the record (the end of the file ends the last one). The table is named after the dump file: its name
// without directory, cut at the first ".", with "!" and "?" turned into "_". Table and column names must be
// plain identifiers (letters, digits, "_", not led by a digit); they go into the statements as such, and
// every value goes in as a bound parameter. A record with no usable field gives no statement, since an insert
// without columns can only fail.
//
// The dumps are read as UTF-8; a line that is not valid UTF-8 is taken as Windows-1252, the code page such
// dumps are written in on Windows.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "core.h"
#include "exchange/exchange_common.h"
#include "support/cmdlib.h"

namespace spezial::exchange {
namespace {

constexpr const char* kSection = "SmallworldSachdatenInDB";
constexpr std::size_t kLineRoom = 1999;
constexpr std::size_t kColumnPartRoom = 20000, kValuePartRoom = 10000, kDefinitionRoom = 10000;

using Field = std::pair<std::string, std::string>;

// A dump line as UTF-8: valid UTF-8 stays, anything else is read as Windows-1252, with "?" for the bytes that
// page leaves undefined (a NUL there would cut the value short).
std::string lineAsUtf8(const std::string& line) {
    std::string buffer(line);
    buffer.resize(4 * line.size() + 1, '\0');
    SYSconvertCharacter(buffer.data(), buffer.size(), 0);
    buffer.resize(std::strlen(buffer.c_str()));
    return buffer;
}

std::string sqlName(std::string name) {
    for (char& c : name)
        if (c == '!' || c == '?') c = '_';
    return name;
}

bool startsWith(const std::string& s, const char* head) {
    return s.compare(0, std::strlen(head), head) == 0;
}

// ---- Field lines of the attribute dump ----

bool physicalField(const std::string& line, Field& f) {
    std::size_t from = std::strlen("physical: ");
    std::size_t colon = line.find(':', from);
    std::size_t h1 = line.find('#');
    std::size_t h2 = h1 == std::string::npos ? h1 : line.find('#', h1 + 1);
    if (colon == std::string::npos || h2 == std::string::npos || h2 == h1 + 1) return false;
    f = {line.substr(from, colon - from), line.substr(h1 + 1, h2 - h1 - 1)};
    return true;
}

bool geometryField(const std::string& line, Field& f) {
    std::size_t from = std::strlen("geometry: ");
    std::size_t colon = line.find(':', from);
    if (colon == std::string::npos) return false;
    std::string geometry = colon + 2 <= line.size() ? line.substr(colon + 2) : std::string();
    const char* kind = "UNBEK.";
    if (geometry.find("_unset##") != std::string::npos)
        kind = "LEER";
    else if (geometry.find("chain:") != std::string::npos)
        kind = "LINIE";
    else if (geometry.find("text:") != std::string::npos)
        kind = "TEXT";
    else if (geometry.find("point:") != std::string::npos)
        kind = "SYMBOL";
    else if (geometry.find("area:") != std::string::npos)
        kind = "FL\xC3\x84"
               "CHE";
    f = {line.substr(from, colon - from), kind};
    return true;
}

bool joinField(const std::string& line, Field& f) {
    if (line.find("dd!") == std::string::npos) return false;
    std::vector<char> first(line.size() + 1), second(line.size() + 1);
    if (std::sscanf(line.c_str(), "join: follow %s links to: %s", first.data(), second.data()) != 2)
        return false;
    std::string column = second.data();
    if (!column.empty() && column[0] == '#') column.erase(0, 1);
    column = column.substr(0, column.find('#'));
    std::string word = first.data();
    std::size_t bang = word.find('!');
    if (bang == std::string::npos) return false;
    std::string value = word.substr(bang + 1);
    value = value.substr(0, value.find('!'));
    value = value.substr(0, value.find('#'));
    f = {column, value};
    return true;
}

// ---- Field lines of the remark dump ----

bool keyField(const std::string& line, Field& f) {
    std::size_t h = line.find('#');
    if (h == std::string::npos) return false;
    std::size_t nameEnd = line.find("##", h + 1);
    if (nameEnd == std::string::npos) return false;
    std::size_t v = line.find('#', nameEnd + 2);
    if (v == std::string::npos) return false;
    std::size_t valueEnd = line.find("##", v + 1);
    if (valueEnd == std::string::npos) return false;
    f = {line.substr(h + 1, nameEnd - h - 1), line.substr(v + 1, valueEnd - v - 1)};
    return true;
}

bool remarkJoinField(const std::string& line, Field& f) {
    char column[300] = "", value[300] = "";
    if (std::sscanf(line.c_str(), "join: text, %*s %299[^,], #%299[^#]", column, value) != 2) return false;
    f = {column, value};
    return true;
}

class Loader {
  public:
    Loader(WorkFile* ctx, ExtdbConnection* c, bool remarks, bool geometry)
        : ctx_(ctx), c_(c), remarks_(remarks), geometry_(geometry), out_(DBgetIOpipes(ctx)),
          verbose_((getEcho(ctx) & ECHO_VERBOSE) != 0) {}

    void loadFile(const char* path) {
        IOwprintf(out_, "%s\n", path);
        std::string base = path;
        std::size_t slash = base.find_last_of("\\/");
        if (slash != std::string::npos) base.erase(0, slash + 1);
        table_ = sqlName(base.substr(0, base.find('.')));
        if (!cmdlib_isPlainIdentifier(table_)) {
            SYSmessageEx(ctx_, kSection, 3, MSG_ERROR, nullptr, table_.c_str(), path);
            return;
        }
        std::vector<char> native(CORE_PATH_MAX);
        if (SYSresolvePath(path, native.data(), native.size(), 1) != 0)
            native.assign(path, path + std::strlen(path) + 1);
        std::ifstream in(native.data(), std::ios::binary);
        if (!in) {
            SYSerrorMessage(ctx_, ERR_OPEN_INPUT);
            SYSmessageEx(ctx_, kSection, 4, MSG_ERROR, nullptr, path);
            return;
        }
        std::string line;
        std::vector<Field> fields;
        bool inRecord = false;
        first_ = true;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.size() > kLineRoom) line.resize(kLineRoom);
            line = lineAsUtf8(line);
            if (!inRecord) {
                // The opening line of a record; blank lines between records open none.
                if (!line.empty()) inRecord = true;
                fields.clear();
                continue;
            }
            if (startsWith(line, "**")) {
                inRecord = false;
                if (!record(fields)) return;
                continue;
            }
            Field f;
            if (fieldOf(line, f)) fields.push_back(std::move(f));
        }
        if (inRecord) record(fields);
    }

  private:
    bool fieldOf(const std::string& line, Field& f) const {
        if (remarks_) {
            if (startsWith(line, "key: ")) return keyField(line, f);
            if (startsWith(line, "join:")) return remarkJoinField(line, f);
            return false;
        }
        if (startsWith(line, "physical: ")) return physicalField(line, f);
        if (geometry_ && startsWith(line, "geometry: ")) return geometryField(line, f);
        if (startsWith(line, "join:")) return joinField(line, f);
        return false;
    }

    // The fields of a record that can go into a statement: checked names, within the statement bounds.
    std::vector<Field> usable(const std::vector<Field>& fields) {
        std::vector<Field> out;
        std::size_t columnPart = 0, valuePart = 0;
        for (const Field& f : fields) {
            std::string name = sqlName(f.first);
            if (!cmdlib_isPlainIdentifier(name)) {
                SYSmessageEx(ctx_, kSection, 5, MSG_WARNING, nullptr, f.first.c_str());
                continue;
            }
            if (columnPart + name.size() + 2 > kColumnPartRoom ||
                valuePart + f.second.size() + 3 > kValuePartRoom) {
                SYSmessageEx(ctx_, kSection, 6, MSG_WARNING, nullptr, name.c_str());
                continue;
            }
            columnPart += name.size() + 2;
            valuePart += f.second.size() + 3;
            out.push_back({name, f.second});
        }
        return out;
    }

    bool run(const std::string& sql, const std::vector<const char*>& params) {
        if (verbose_) IOwprintf(out_, "%s\n", sql.c_str());
        char*** rows = nullptr;
        int nr = 0, nc = 0;
        int r = EXTDBexternQueryString(out_, c_, sql.c_str(), params.data(), static_cast<int>(params.size()),
                                       &rows, &nr, &nc);
        EXTDBfreeResults(rows, nr, nc);
        if (r != 0) SYSmessageEx(ctx_, "SPEZ", 14, MSG_ERROR, nullptr, sql.c_str());
        return r == 0;
    }

    // Writes one record; answers false when the rest of the file is to be skipped.
    bool record(const std::vector<Field>& raw) {
        bool first = first_;
        first_ = false;
        std::vector<Field> fields = usable(raw);
        if (remarks_ && first) createTable(fields);
        if (fields.empty()) return true;
        std::string sql = "INSERT INTO " + table_ + " (";
        std::string marks;
        std::vector<const char*> params;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            sql += (i ? ", " : "") + fields[i].first;
            marks += i ? ", ?" : "?";
            params.push_back(fields[i].second.c_str());
        }
        sql += ") VALUES (" + marks + ")";
        if (run(sql, params)) return true;
        // A first record that cannot be written means the table does not fit the dump.
        return !first;
    }

    void createTable(const std::vector<Field>& fields) {
        std::string sql = "CREATE TABLE " + table_ + " (";
        std::size_t n = 0;
        for (const Field& f : fields) {
            std::string column = (n ? ", " : "") + f.first + " VARCHAR(200)";
            if (sql.size() + column.size() + 1 > kDefinitionRoom) break;
            sql += column;
            ++n;
        }
        if (n == 0) return;
        sql += ")";
        run(sql, {});
    }

    WorkFile* ctx_;
    ExtdbConnection* c_;
    bool remarks_, geometry_;
    IOPipes* out_;
    bool verbose_;
    std::string table_;
    bool first_ = true;
};

// A switch word: "/NAME" with no further slash and no dot, so that an absolute path is never taken for one.
bool isSwitchWord(const char* w) {
    return w && w[0] == '/' && !std::strchr(w + 1, '/') && !std::strchr(w + 1, '.');
}

CommandResult loadDumps(int argc, char** argv, WorkFile* ctx, bool remarks) {
    if (ex_helpAsked(argc, argv)) {
        SYSmessageEx(ctx, kSection, 1, (getEcho(ctx) & ECHO_STOPMODE_MASK) == 0x60 ? 64 : 160);
        return 0;
    }
    // Argument 1 is the connection, every further word that is no switch a dump file (a path may hold
    // slashes, so the files are not read as normal arguments).
    std::vector<const char*> words;
    bool geometry = false;
    for (int i = 0; i < argc; ++i) {
        if (isSwitchWord(argv[i])) {
            if (SYShasSwitch(1, &argv[i], "GEOMETRY")) geometry = !remarks;
            continue;
        }
        if (argv[i]) words.push_back(argv[i]);
    }
    if (words.empty()) return 1;
    ExtdbConnection* c = EXTDBgetConnection(words[0]);
    if (!c) {
        SYSmessageEx(ctx, kSection, 2, MSG_ERROR, nullptr, words[0]);
        return 0;
    }
    Loader loader(ctx, c, remarks, geometry);
    for (std::size_t n = 1; n < words.size(); ++n)
        loader.loadFile(words[n]);
    return 0;
}

} // namespace
} // namespace spezial::exchange

TERVALO_EXPORT CommandResult SmallworldSachdatenInDB(int argc, char** argv, WorkFile* ctx) {
    return spezial::exchange::loadDumps(argc, argv, ctx, false);
}

TERVALO_EXPORT CommandResult SmallworldBemerkungInDB(int argc, char** argv, WorkFile* ctx) {
    return spezial::exchange::loadDumps(argc, argv, ctx, true);
}
