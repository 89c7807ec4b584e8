// Column types across database kinds (see sql_types.h).
#include "workfile/sql_types.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sqltypes {

namespace {

// One row per kind, in the order SQLITE, ODBC-ACCESS, ODBC-ORACLE, ORACLE, ODBC-POSTGRESQL; column n holds
// the type that the kind uses for the n-th kind of column.
const char* const kTypeMap[kKinds][kTypeColumns] = {
    {"SQLITE",   "TEXT",     "CHAR",    "VARCHAR", "VARCHAR", "TEXT(1)", "BLOB",   "LONG",
     "INTEGER",  "INTEGER",  "INTEGER", "INTEGER", "BIT",     "REAL",    "DOUBLE", "TEXT(25)",
     "TEXT(25)", "TEXT(25)", "NUMBER",  "DECIMAL", "REAL",    "COUNTER", "FLOAT",  "REAL",
     "TEXT",     "",         "LONG",    "TEXT",    "TEXT",    "TEXT"},
    {"ODBC-ACCESS", "TEXT",     "CHAR",    "VARCHAR",  "VARCHAR", "LONGCHAR", "LONGCHAR", "LONG",
     "INTEGER",     "SMALLINT", "BYTE",    "BIT",      "BIT",     "DOUBLE",   "DOUBLE",   "TEXT(25)",
     "TEXT(25)",    "DATETIME", "DECIMAL", "DECIMAL",  "DOUBLE",  "COUNTER",  "FLOAT",    "DOUBLE",
     "LONGCHAR",    "TEXT",     "LONG",    "LONGCHAR", "TEXT",    "TEXT"},
    {"ODBC-ORACLE",      "VARCHAR2",     "CHAR",         "VARCHAR2",
     "NVARCHAR2",        "CLOB",         "BLOB",         "NUMBER(21)",
     "NUMBER(11)",       "NUMBER(6)",    "NUMBER(4)",    "NUMBER(2)",
     "NUMBER(2)",        "NUMBER(12,8)", "NUMBER(12,8)", "DATE",
     "TIMESTAMP",        "VARCHAR2(25)", "NUMBER",       "DECIMAL",
     "DOUBLE PRECISION", "NUMBER(10)",   "NUMBER(12,8)", "FLOAT",
     "VARCHAR2",         "VARCHAR2",     "NUMBER(8)",    "CLOB",
     "VARCHAR2",         "VARCHAR2"},
    {"ORACLE",           "VARCHAR2",     "CHAR",         "VARCHAR2",
     "NVARCHAR2",        "CLOB",         "BLOB",         "NUMBER(21)",
     "NUMBER(11)",       "NUMBER(6)",    "NUMBER(4)",    "NUMBER(2)",
     "NUMBER(2)",        "NUMBER(12,8)", "NUMBER(12,8)", "DATE",
     "TIMESTAMP",        "VARCHAR2(25)", "NUMBER",       "DECIMAL",
     "DOUBLE PRECISION", "NUMBER(10)",   "NUMBER(12,8)", "FLOAT",
     "ST_GEOMETRY",      "VARCHAR2",     "NUMBER(8)",    "CLOB",
     "VARCHAR2",         "VARCHAR2"},
    // Column 4 (national varying texts) is VARCHAR: PostgreSQL has no type VARCHAR2.
    {"ODBC-POSTGRESQL",
     "TEXT",
     "CHAR",
     "VARCHAR",
     "VARCHAR",
     "TEXT",
     "BYTEA",
     "NUMERIC(21)",
     "NUMERIC(11)",
     "BIGINT",
     "INT4",
     "SMALLINT",
     "SMALLINT",
     "REAL",
     "DOUBLE PRECISION",
     "DATE",
     "TIMESTAMP",
     "TIMESTAMP",
     "NUMERIC",
     "REAL",
     "DOUBLE PRECISION",
     "NUMERIC(10)",
     "REAL",
     "FLOAT",
     "TEXT",
     "TEXT",
     "INT8",
     "GEOMETRY",
     "UUID",
     "_INT8"},
};

// Whole items of a comma list, without case.
bool listHas(std::string_view list, std::string_view item) {
    if (item.empty()) return false;
    std::size_t at = 0;
    // The comparison includes list.size() so that an empty last part is still visited; the step to
    // end + 1 then ends the loop.
    while (at <= list.size()) {
        std::size_t end = list.find(',', at);
        if (end == std::string_view::npos) end = list.size();
        std::string_view part = list.substr(at, end - at);
        // Equal length turns the prefix test into a whole-word test: "INT" does not match the item
        // "INTEGER".
        if (part.size() == item.size() && startsWithNoCase(part, item)) return true;
        at = end + 1;
    }
    return false;
}

// The result is a view into the caller's text, so it lives only as long as that text.
// "ODBC-ORACLE" gives "ORACLE"; a kind without the prefix comes back unchanged.
std::string_view withoutOdbc(std::string_view kind) {
    if (startsWithNoCase(kind, "ODBC-")) kind.remove_prefix(5);
    return kind;
}

std::string trimmed(std::string_view s) {
    std::size_t b = s.find_first_not_of(" \t");
    if (b == std::string_view::npos) return "";
    std::size_t e = s.find_last_not_of(" \t");
    return std::string(s.substr(b, e - b + 1));
}

// An entry fits a type when the type begins with the entry's key; an empty entry fits only an empty type.
bool entryFits(std::string_view entry, std::string_view type) {
    // Only the part before the parenthesis counts, so the entry "NUMBER(21)" also fits
    // "NUMBER(5,2)". The empty key needs its own rule, because an empty prefix would fit every
    // type.
    std::string key = keyOf(entry);
    if (key.empty()) return type.empty();
    return startsWithNoCase(type, key);
}

// The generic names of the fall-back rules are no types of PostgreSQL (LONG, DOUBLE) or mean something else
// on Oracle (LONG is a long text there): they become the target's own types of those columns.
std::string targetsOwn(std::string type, std::string_view targetKind, int targetRow) {
    // Without a target row there is nothing to look up, and a negative index must not reach the
    // map. Other target kinds keep the generic name.
    if (targetRow < 0 || !(isPostgres(targetKind) || isOracle(targetKind))) return type;
    // Column 7 is NUMBER(21) on Oracle and NUMERIC(21) on PostgreSQL; column 20 below is DOUBLE
    // PRECISION on both. A change in the column order of the map must be followed here.
    if (type == "LONG") return kTypeMap[targetRow][7];
    if (type == "DOUBLE") return kTypeMap[targetRow][20];
    return type;
}

} // namespace

const char* typeMapEntry(int row, int column) {
    if (row < 0 || row >= kKinds || column < 0 || column >= kTypeColumns) return "";
    return kTypeMap[row][column];
}

// An empty prefix fits every text. The casts to unsigned char are needed because toupper is
// undefined for negative char values.
bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(s[i])) !=
            std::toupper(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

std::string upper(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

std::string lower(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

// "NUMBER(10,2)" gives "NUMBER", and a type without a parenthesis comes back whole. A blank before
// the parenthesis stays in the key.
std::string keyOf(std::string_view type) {
    return std::string(type.substr(0, type.find('(')));
}

// The full kind is tried against all rows before the prefix is dropped, so "ODBC-ORACLE" gets its
// own row and not that of "ORACLE". "ODBC-SQLITE" fits no row in the first pass and finds "SQLITE"
// in the second. As prefixes are compared, a kind may carry a suffix.
int findRow(std::string_view kind) {
    for (int r = 0; r < kKinds; ++r)
        if (startsWithNoCase(kind, kTypeMap[r][0])) return r;
    std::string_view native = withoutOdbc(kind);
    // The lengths differ only when a prefix was really removed; otherwise the second pass would
    // repeat the first.
    if (native.size() != kind.size())
        for (int r = 0; r < kKinds; ++r)
            if (startsWithNoCase(native, kTypeMap[r][0])) return r;
    return -1;
}

bool kindIs(std::string_view kind, std::string_view name) {
    return startsWithNoCase(kind, name) || startsWithNoCase(withoutOdbc(kind), name);
}
// The word may stand anywhere in the kind here, whereas the tests for the other kinds look at its
// beginning.
bool isOracle(std::string_view kind) {
    return upper(kind).find("ORACLE") != std::string::npos;
}
bool isAccess(std::string_view kind) {
    return startsWithNoCase(kind, "ODBC-ACCESS");
}
// The prefix is required: a bare "POSTGRESQL" does not count, unlike a bare "SQLITE" in isSqlite.
bool isPostgres(std::string_view kind) {
    return startsWithNoCase(kind, "ODBC-POSTGRESQL");
}
bool isSqlite(std::string_view kind) {
    return kindIs(kind, "SQLITE");
}

// "ORACLE" and "ODBC-ORACLE" are the same kind in either order. The lengths must agree, so a kind
// with a suffix differs from one without.
bool sameKind(std::string_view a, std::string_view b) {
    auto eq = [](std::string_view x, std::string_view y) {
        return x.size() == y.size() && startsWithNoCase(x, y);
    };
    return eq(a, b) || eq(withoutOdbc(a), b) || eq(a, withoutOdbc(b));
}

// "NUMBER(12,8)" gives 12 and 8, "VARCHAR(40)" gives 40 and 0. Without a parenthesis, or with no
// number behind it, both stay 0, which callers read as not stated.
void precisionScale(std::string_view type, int& precision, int& scale) {
    precision = 0;
    scale = 0;
    std::size_t open = type.find('(');
    if (open == std::string_view::npos) return;
    // sscanf needs a terminated text, which a view does not guarantee, hence the copy.
    std::string rest(type.substr(open + 1));
    std::sscanf(rest.c_str(), "%d,%d)", &precision, &scale);
}

// The answers are tried in order: same kind, type map, then the fall-back rules for SQLite and
// PostgreSQL sources. If none applies, the source type itself is returned with message 5. Message
// 0 means that there is nothing to report. sourceType is changed to upper case in place, except
// between equal kinds, where it stays untouched.
Conversion convertType(std::string_view sourceKind, std::string_view targetKind, std::string& sourceType,
                       int sourceRow, int targetRow) {
    if (sameKind(sourceKind, targetKind)) return {sourceType, 0};
    sourceType = upper(sourceType);
    const std::string& type = sourceType;
    int fit = 0;
    // Column 0 holds the name of the kind, so the search starts at 1 and a fit of 0 means none.
    // The first fitting entry wins, which makes the column order matter: from ORACLE,
    // "VARCHAR2(40)" stops at column 1 and becomes TEXT on PostgreSQL.
    if (sourceRow >= 0)
        for (int col = 1; col < kTypeColumns; ++col)
            if (entryFits(kTypeMap[sourceRow][col], type)) {
                fit = col;
                break;
            }
    if (fit > 0) {
        std::string_view entry = kTypeMap[sourceRow][fit];
        int p = 0, s = 0;
        // Access gets a type chosen by precision and scale where the entry is a bare NUMBER or
        // DECIMAL. From SQLITE, "DECIMAL(10,2)" becomes DOUBLE, "DECIMAL(15)" LONG and
        // "DECIMAL(8)" INTEGER.
        if (isAccess(targetKind) && !entry.empty() && listHas("NUMBER,DECIMAL", entry)) {
            precisionScale(type, p, s);
            return {s != 0 ? "DOUBLE" : p > 11 ? "LONG" : "INTEGER", 0};
        }
        std::string target = targetRow >= 0 ? kTypeMap[targetRow][fit] : "";
        // A missing target row and an empty map entry both end here: the source type is kept and
        // message 6 tells that the target has no counterpart.
        if (target.empty()) return {type, 6};
        // Only an empty pair of parentheses is cut off; a length such as that of "NUMBER(11)"
        // stays.
        std::size_t open = target.find('(');
        if (open != std::string::npos && open + 1 < target.size() && target[open + 1] == ')')
            target.resize(open);
        return {target, 0};
    }
    // This is reached for declared types that no map entry fits, such as NUMERIC, INT or NVARCHAR.
    if (isSqlite(sourceKind) && !type.empty()) {
        std::string name = trimmed(keyOf(type));
        int p = 0, s = 0;
        precisionScale(type, p, s);
        if (listHas("NUMBER,NUMERIC,DEC,DECIMAL,DOUBLE,DOUBLE PRECISION,REAL,FLOAT,INTEGER,INT,BIGINT",
                    name)) {
            // A scale matters only for names without "INT". "NUMERIC(10,2)" gives DOUBLE,
            // "NUMERIC(15)" gives LONG and "BIGINT", with precision 0, gives INTEGER; targetsOwn
            // then turns the first two into the types of Oracle or PostgreSQL.
            std::string r = s != 0 && name.find("INT") == std::string::npos ? "DOUBLE"
                            : p > 11                                        ? "LONG"
                                                                            : "INTEGER";
            return {targetsOwn(r, targetKind, targetRow), 0};
        }
        // Any other name becomes a text: "NVARCHAR(40)" gives VARCHAR(40), and 255 stands in when
        // no length was stated.
        if (p == 0) return {"VARCHAR(255)", 0};
        return {"VARCHAR(" + std::to_string(p) + ")", 0};
    }
    if (isPostgres(sourceKind) && !type.empty()) {
        if (startsWithNoCase(type, "INT")) {
            // The digits right behind "INT" are read: "INT2" gives 2, and "INTEGER" gives 0 as no
            // digit follows. Both become INTEGER.
            int n = std::atoi(type.c_str() + 3);
            return {targetsOwn(n > 11 ? "LONG" : "INTEGER", targetKind, targetRow), 0};
        }
        // Each map row has a FLOAT entry, so this line answers only when the source row is
        // negative.
        if (startsWithNoCase(type, "FLOAT")) return {targetsOwn("DOUBLE", targetKind, targetRow), 0};
    }
    return {type, 5};
}

// The first line that is neither empty nor a remark becomes the header with the kinds, and each
// later one a row of types. Fields are separated by blanks or tabs, so a type in the table cannot
// contain a blank.
EquivalenceTable parseEquivalences(std::string_view text) {
    EquivalenceTable t;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (line.size() > 1000) line = line.substr(0, 1000);
        // The carriage return of a file with Windows line ends goes here as well; otherwise it
        // would stick to the last field.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        // A remark needs its "!" in the very first position, because leading blanks have not been
        // removed at this point.
        if (line.empty() || line[0] == '!') continue;
        std::vector<std::string> fields;
        std::size_t i = 0;
        while (i < line.size()) {
            while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
                ++i;
            std::size_t b = i;
            while (i < line.size() && line[i] != ' ' && line[i] != '\t')
                ++i;
            if (i > b) fields.emplace_back(line.substr(b, i - b));
        }
        if (fields.empty()) continue;
        if (t.header.empty()) {
            t.header = std::move(fields);
        } else {
            // Short lines are filled with empty fields and long ones cut, so that a column index
            // found in the header is valid in every line.
            fields.resize(t.header.size());
            t.lines.push_back(std::move(fields));
        }
    }
    return t;
}

// Each kind is first assigned a column of the table; then the lines are searched for one that fits
// both types. Messages are collected for the caller to report, not printed here.
Equivalence testEquivalence(const EquivalenceTable& table, std::string_view sourceKind,
                            std::string_view targetKind, std::string_view sourceType,
                            std::string_view targetType) {
    Equivalence e;
    bool same = sameKind(sourceKind, targetKind);
    // Identical types of one kind need no table, so this succeeds even with an empty one.
    if (same && sourceType.size() == targetType.size() && startsWithNoCase(sourceType, targetType)) {
        e.compatible = true;
        return e;
    }
    auto column = [&](std::string_view kind) {
        for (std::size_t i = 0; i < table.header.size(); ++i)
            if (kindIs(kind, table.header[i])) return static_cast<int>(i);
        return -1;
    };
    int sourceColumn = column(sourceKind);
    if (sourceColumn < 0) {
        e.messages.emplace_back(4, std::string(sourceKind));
        // An unknown kind still gets a fixed column, counted from 0, and the search goes on. If
        // the table is narrower, the field reads as empty and fits only an empty type.
        sourceColumn = 5;
    }
    int targetColumn = column(targetKind);
    if (targetColumn < 0) {
        e.messages.emplace_back(4, std::string(targetKind));
        targetColumn = 6;
    } else if (same) {
        // Between equal kinds both searches find the same column, so the target types are read
        // from the one to its right.
        ++targetColumn;
    }
    auto field = [](const std::vector<std::string>& line, int col) -> std::string_view {
        return col >= 0 && static_cast<std::size_t>(col) < line.size()
                   ? std::string_view(line[static_cast<std::size_t>(col)])
                   : std::string_view();
    };
    bool known = false;
    for (const auto& line : table.lines) {
        // Several lines may fit the source type, so a mismatch on the target side only moves on to
        // the next line.
        if (!entryFits(field(line, sourceColumn), sourceType)) continue;
        known = true;
        if (entryFits(field(line, targetColumn), targetType)) {
            e.compatible = true;
            return e;
        }
    }
    // Message 5 is for a source type that fits no line; a known type with no fitting target is
    // incompatible without a message.
    if (!known) e.messages.emplace_back(5, std::string(sourceType));
    return e;
}

namespace {
bool plainPart(std::string_view part) {
    if (part.empty()) return false;
    for (char c : part)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
    return true;
}
} // namespace

// A quote inside the name is doubled, as SQL requires: a"b becomes "a""b".
std::string quotedName(std::string_view name) {
    std::string r = "\"";
    for (char c : name) {
        if (c == '"') r += '"';
        r += c;
    }
    return r + "\"";
}

// Each part between dots must be plain, so "main.orders" passes unchanged. An empty part, as in
// "a..b" or "a.", makes the name not plain, and then the whole text including its dots is quoted
// as one name.
std::string checkedName(std::string_view name) {
    bool plain = !name.empty();
    std::size_t at = 0;
    while (plain && at <= name.size()) {
        std::size_t dot = name.find('.', at);
        if (dot == std::string_view::npos) dot = name.size();
        plain = plainPart(name.substr(at, dot - at));
        at = dot + 1;
    }
    return plain ? std::string(name) : quotedName(name);
}

// A single quote inside is doubled: it's becomes 'it''s'.
std::string textLiteral(std::string_view text) {
    std::string r = "'";
    for (char c : text) {
        if (c == '\'') r += '\'';
        r += c;
    }
    return r + "'";
}

// Accepts a name of letters, digits, underscores and blanks, optionally followed by one pair of
// parentheses at the very end. "NUMBER(10,2)" and "_INT8" pass; "VARCHAR()" fails for want of a
// digit, and "TIMESTAMP(3) WITH TIME ZONE" because text follows the parenthesis.
bool safeTypeText(std::string_view type) {
    std::size_t i = 0;
    auto isName = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ' '; };
    if (type.empty() || !(std::isalpha(static_cast<unsigned char>(type[0])) || type[0] == '_')) return false;
    while (i < type.size() && isName(type[i]))
        ++i;
    if (i == type.size()) return true;
    if (type[i] != '(' || type.back() != ')') return false;
    // For "NUMBER(10,2)" i is 6 and the size 12, which leaves the 4 characters "10,2". The checks
    // above ensure two separate parentheses, so the length cannot fall below 0.
    std::string_view inner = type.substr(i + 1, type.size() - i - 2);
    int commas = 0;
    bool digit = false;
    for (char c : inner) {
        if (std::isdigit(static_cast<unsigned char>(c)))
            digit = true;
        else if (c == ',')
            ++commas;
        else if (c != ' ')
            return false;
    }
    return digit && commas <= 1;
}

// Reduces a catalogue default to a plain literal or one of a few keywords; everything else, such
// as a function call, gives the empty text.
std::string safeDefault(std::string_view value) {
    std::string v = trimmed(value);
    // A cast behind the value: "'abc'::character varying", "0::numeric".
    if (std::size_t cast = v.rfind("::"); cast != std::string::npos && cast > 0) {
        // Only the last cast is removed. In "0::int::numeric" the rest "0::int" matches none of
        // the forms below and is refused.
        std::string type = trimmed(std::string_view(v).substr(cast + 2));
        if (!safeTypeText(type)) return "";
        v = trimmed(std::string_view(v).substr(0, cast));
    }
    // One pair goes per round: "((0))" becomes "0". The pair need not belong together, but
    // "(1)+(2)" then leaves "1)+(2", which no later test accepts.
    while (v.size() > 2 && v.front() == '(' && v.back() == ')')
        v = trimmed(std::string_view(v).substr(1, v.size() - 2));
    if (v.empty()) return "";
    if (v.front() == '\'') {
        if (v.size() < 2 || v.back() != '\'') return "";
        // Quotes inside the literal must come in pairs before the closing one: 'it''s' passes,
        // while 'a' || 'b' stops at the second quote.
        for (std::size_t i = 1; i + 1 < v.size(); ++i)
            if (v[i] == '\'') {
                if (i + 2 < v.size() && v[i + 1] == '\'')
                    ++i;
                else
                    return "";
            }
        return v;
    }
    // The character test comes first because strtod would also take words such as "inf" or "nan".
    // strtod must then use up the whole text, so "2024-01-01" is refused.
    if (v.find_first_not_of("0123456789.eE+-") == std::string::npos) {
        char* end = nullptr;
        std::strtod(v.c_str(), &end);
        if (end && *end == '\0') return v;
    }
    static const char* const kWords[] = {"NULL",         "TRUE",         "FALSE",
                                         "CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP"};
    // The whole value must equal the word; "current_date" comes back as CURRENT_DATE.
    for (const char* w : kWords)
        if (v.size() == std::strlen(w) && startsWithNoCase(v, w)) return upper(v);
    return "";
}

} // namespace sqltypes
