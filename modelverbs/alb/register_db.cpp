// The register database of the imports (see register_db.h).
#include "register_db.h"

#include <cctype>
#include <cstring>

#include "support/cmdlib.h"

namespace alb {

namespace {
constexpr int16_t kSqlDouble = 8;

std::string lower(std::string s) {
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // plain char can give for non-ASCII letters.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
} // namespace

ExtdbConnection* registerConnection(WorkFile* ctx, int argc, char** argv) {
    const char* name = SYShasValueSwitchText(argc, argv, "ODBC");
    if (!name) {
        SYSmessageEx(ctx, "ALBimport", 8, MSG_WARNING, nullptr);
        return nullptr;
    }
    if (!*name) {
        SYSmessageEx(ctx, "ALBimport", 7, MSG_WARNING, nullptr);
        return nullptr;
    }
    ExtdbConnection* c = EXTDBgetConnection(name);
    if (!c) SYSmessageEx(ctx, "ALBimport", 18, MSG_WARNING, nullptr, name);
    return c;
}

RegisterDb::RegisterDb(WorkFile* ctx, ExtdbConnection* connection)
    : ctx_(ctx), c_(connection), out_(DBgetIOpipes(ctx)) {
    trace_ = (getEcho(ctx) & 0x10) != 0;
}

// A transaction that was begun but neither committed nor rolled back is undone here, so a command
// can simply return on an error.
RegisterDb::~RegisterDb() {
    if (open_) rollback();
}

// Result rows pass to the caller only on success and only if rows is given; then rowCount and
// columnCount must be given too. In the other cases the results are freed here and the caller's
// variables stay untouched.
int RegisterDb::run(const std::string& statement, const std::vector<Param>& params, bool report, char**** rows,
                    int* rowCount, int* columnCount) {
    if (trace_) IOwprintf(out_, "%s\n", statement.c_str());
    std::vector<ExtdbParam> bound;
    bound.reserve(params.size());
    for (const Param& p : params)
        bound.push_back(ExtdbParam{p.null ? nullptr : p.text.c_str(), p.number ? kSqlDouble : int16_t(0)});
    char*** r = nullptr;
    int nr = 0, nc = 0;
    // Inside the import's transaction a failing statement must not take the work before it along (PostgreSQL
    // aborts the whole transaction otherwise): each statement runs in a savepoint of its own.
    if (open_) EXTDBexternDbExec(nullptr, c_, "SAVEPOINT alb_row");
    int status = EXTDBexternQueryString(report ? out_ : nullptr, c_, statement.c_str(), bound.data(),
                                        static_cast<int>(bound.size()), &r, &nr, &nc);
    if (open_) EXTDBexternDbExec(nullptr, c_, status == 0 ? "RELEASE SAVEPOINT alb_row" : "ROLLBACK TO SAVEPOINT alb_row");
    if (rows && status == 0) {
        *rows = r;
        *rowCount = nr;
        *columnCount = nc;
    } else {
        EXTDBfreeResults(r, nr, nc);
    }
    return status;
}

// False covers a failed statement, an empty result and a null value alike, and value is empty in
// each case. Further rows are ignored and freed.
bool RegisterDb::first(const std::string& statement, const std::vector<Param>& params, std::string& value,
                       bool report) {
    value.clear();
    char*** rows = nullptr;
    int nr = 0, nc = 0;
    if (run(statement, params, report, &rows, &nr, &nc) != 0) return false;
    bool found = nr > 0 && nc > 0 && rows[0][0];
    if (found) value = rows[0][0];
    EXTDBfreeResults(rows, nr, nc);
    return found;
}

// A failed statement and one without rows both give an empty list; only the first leads to driver
// output.
std::vector<std::string> RegisterDb::column(const std::string& statement, const std::vector<Param>& params) {
    std::vector<std::string> values;
    char*** rows = nullptr;
    int nr = 0, nc = 0;
    if (run(statement, params, true, &rows, &nr, &nc) != 0) return values;
    for (int i = 0; i < nr; ++i)
        if (nc > 0 && rows[i][0]) values.emplace_back(rows[i][0]);
    EXTDBfreeResults(rows, nr, nc);
    return values;
}

// Answers from the cache after the first request, whatever the case of the name. The returned
// reference stays valid when further tables are added, since a map does not move its elements.
const std::set<std::string>& RegisterDb::columnsOf(const std::string& table) {
    std::string key = lower(table);
    auto it = catalogue_.find(key);
    if (it != catalogue_.end()) return it->second;
    // The entry is created before the query, so an unknown table is remembered as empty and not
    // asked for again; a table created later is not noticed by this object.
    std::set<std::string>& columns = catalogue_[key];
    // The name becomes part of the statement text and cannot be bound, so only plain identifiers
    // go further.
    if (!cmdlib_isPlainIdentifier(table)) return columns;
    char*** rows = nullptr;
    int nr = 0, nc = 0;
    // The catalogue row of a column: catalogue, schema, table, column, ...
    std::string describe = "Describe COLUMNS " + table;
    if (EXTDBexternQueryString(nullptr, c_, describe.c_str(), static_cast<const char* const*>(nullptr), 0, &rows,
                               &nr, &nc) == 0)
        for (int i = 0; i < nr; ++i)
            if (nc > 3 && rows[i][3]) columns.insert(lower(rows[i][3]));
    EXTDBfreeResults(rows, nr, nc);
    return columns;
}

// Stops at the first missing column. Column names must also be plain identifiers, because callers
// join them into their statements as text.
bool RegisterDb::check(const std::string& table, const std::vector<std::string>& columns) {
    const std::set<std::string>& have = columnsOf(table);
    if (have.empty()) {
        SYSmessageEx(ctx_, "ALBimport", 20, MSG_WARNING, nullptr, table.c_str());
        return false;
    }
    for (const std::string& c : columns)
        if (!cmdlib_isPlainIdentifier(c) || !have.count(lower(c))) {
            SYSmessageEx(ctx_, "ALBimport", 21, MSG_WARNING, nullptr, c.c_str(), table.c_str());
            return false;
        }
    return true;
}

bool RegisterDb::begin() {
    if (EXTDBexternDbExec(out_, c_, "BEGIN") != 0) {
        SYSmessageEx(ctx_, "ALBimport", 23, MSG_WARNING, nullptr);
        return false;
    }
    // Set only after BEGIN succeeded, since this flag makes run() use savepoints and the
    // destructor roll back.
    open_ = true;
    return true;
}

bool RegisterDb::commit() {
    if (!open_) return false;
    // Cleared before the outcome is known, so after a failed COMMIT neither rollback() nor the
    // destructor sends a ROLLBACK. A second call returns false.
    open_ = false;
    return EXTDBexternDbExec(out_, c_, "COMMIT") == 0;
}

void RegisterDb::rollback() {
    // Without an open transaction this does nothing, so calling it after commit() has no effect.
    if (!open_) return;
    open_ = false;
    EXTDBexternDbExec(out_, c_, "ROLLBACK");
}

} // namespace alb
