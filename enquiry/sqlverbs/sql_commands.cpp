// The SQL commands over the session's named external connections: SQLconnect, SQLalias, SQLdisconnect,
// SQLenumConnections and SQLquery. They keep no state of their own; names and connections live in extdb.
//
// The result text of SQLquery is an interface other commands parse: rows separated by one newline (none after
// the last), values separated by one blank, each in double quotes with inner quotes doubled (unless NOQUOTE),
// NULL empty (or "<NULL>" with NULL), trailing blanks of values removed, with COLNAMES a names line first.
//
// Values reach the database only as bound parameters: the "%s" placeholders of the TABLE form, and for the
// other forms the "PARAM/value" arguments, bound in order to the "?" markers of the statement.
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "core.h"

namespace {

// The failure result of SQLquery when ERR2 is given; otherwise a failure is 1.
constexpr CommandResult kErr2 = 0xFFFF;

void help(WorkFile* ctx, const char* section) {
    Free(SYSmessage(ctx, section, 1));
}

bool isSwitch(int argc, char** argv, const char* name) {
    return SYShasSwitch(argc, argv, name) != 0;
}

std::string variableText(WorkFile* ctx, const char* name, const char* fallback) {
    char buf[400];
    DBgetVariableText(ctx, name, buf, fallback, 8);
    return buf;
}

// An absent switch and one with an empty value both give empty text; present tells them apart.
// SQLconnect needs this, because an empty USER is taken as given while an absent one is read from
// a variable.
std::string valueOf(int argc, char** argv, const char* name, bool* present = nullptr) {
    const char* v = SYShasValueSwitchText(argc, argv, name);
    if (present) *present = v != nullptr;
    return v ? v : "";
}

// A text result of the core allocator (an empty text too).
CommandResult textResult(const std::string& s) {
    char* t = SYSstrdup(s.c_str());
    return t ? CR_fromText(t) : 1;
}

// The "PARAM/value" arguments, in order.
std::vector<std::string> paramArgs(int argc, char** argv) {
    std::vector<std::string> p;
    for (int i = 0; i < argc; ++i)
        if (argv[i] && SYSstrncasecmp(argv[i], "PARAM/", 6) == 0) p.emplace_back(argv[i] + 6);
    return p;
}

// Only blanks are removed, no tabs or line breaks. The text must not be null.
std::string trimRight(const char* v) {
    std::string s = v;
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// Filled by collectRow(). rows and nulls grow together, so the same pair of indexes addresses a
// value and its NULL mark.
struct QueryRows {
    std::vector<std::vector<std::string>> rows; // data rows; NULL marked by `nulls`
    std::vector<std::vector<bool>> nulls;
    std::vector<std::string> names; // the names pseudo row, when asked for
    bool wantNamesLine = false;
    int pseudoLeft = 0;
    WorkFile* ctx = nullptr;
    bool broken = false;
};

// Called once per row of the result. Returning 1 ends the fetch and 0 goes on to the next row.
int collectRow(void* context, long row, int columns, char* const* cols) {
    auto* q = static_cast<QueryRows*>(context);
    if (DBgetBreak(q->ctx) & 0x0E) {
        q->broken = true;
        return 1;
    }
    // The column names arrive as a row numbered 0. They are set apart only when COLNAMES asked for
    // them and only once; a further row numbered 0 is kept as data.
    if (row == 0 && q->wantNamesLine && q->names.empty()) {
        for (int i = 0; i < columns; ++i)
            q->names.emplace_back(cols[i] ? cols[i] : "");
        return 0;
    }
    std::vector<std::string> r;
    std::vector<bool> n;
    for (int i = 0; i < columns; ++i) {
        // A NULL is stored as empty text, so without this mark it could not be told from a value
        // that is really empty.
        n.push_back(cols[i] == nullptr);
        r.emplace_back(cols[i] ? cols[i] : "");
    }
    q->rows.push_back(std::move(r));
    q->nulls.push_back(std::move(n));
    return 0;
}

// The value a"b becomes "a""b", so a reader can tell an inner quote from the closing one.
std::string quoted(const std::string& v) {
    std::string q = "\"";
    for (char c : v) {
        if (c == '"') q += '"';
        q += c;
    }
    return q + "\"";
}

// ---- EXEC: one command per row ----
struct ExecContext {
    long rows = 0;
    WorkFile* ctx = nullptr;
    std::string output;
    // The command with its column marks: "%0" is the first column of the row, and "%999" is the
    // row count.
    std::string templ;
};

// Builds one command from the template and the row, runs it and adds its result to the output. It
// returns 1 only on a break, so a command that reports an error does not stop the remaining rows.
int execRowCallback(void* context, long row, int columns, char* const* cols) {
    (void)row;
    auto* e = static_cast<ExecContext*>(context);
    if (DBgetBreak(e->ctx) & 0x0E) return 1;
    ++e->rows;
    std::string cmd;
    const std::string& t = e->templ;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] != '%') {
            cmd += t[i];
            continue;
        }
        std::size_t j = i + 1;
        // The "q" is optional and changes nothing: "%q3" and "%3" insert the same quoted value.
        if (j < t.size() && t[j] == 'q') ++j;
        std::size_t k = j;
        // At most three digits belong to the number, so "%0123" is column 12 followed by a literal
        // 3.
        while (k < t.size() && k < j + 3 && std::isdigit(static_cast<unsigned char>(t[k])))
            ++k;
        if (k == j) {
            // "%" not followed by a column number: copied with the character after it.
            cmd += '%';
            if (i + 1 < t.size()) cmd += t[i + 1];
            // Both characters are used up here, so in "%%5" the second "%" does not start a column
            // mark and the 5 stays literal.
            i += 1;
            continue;
        }
        int column = std::stoi(t.substr(j, k - j));
        // The row has been counted already, so the first one gives 1. A NULL, or a column the
        // result does not have, inserts nothing.
        if (column == 999) {
            cmd += std::to_string(e->rows);
        } else if (column < columns && cols[column]) {
            // A value is data: one literal word of the command, never evaluated; one that cannot be a word (a
            // line break in it) runs nothing of its row.
            char* q = SYSquoteArgAt(cmd.c_str(), cols[column]);
            if (!q) {
                SYSmessageEx(e->ctx, "SQLquery", 3, MSG_WARNING, nullptr, e->rows);
                // Returning 0 goes on with the next row. The row left out keeps its number in the
                // count.
                return 0;
            }
            cmd += q;
            Free(q);
        }
        // The loop adds one more, so reading goes on right behind the last digit.
        i = k - 1;
    }
    CommandResult r = SYSdispatchBefehlsSequenzEx(e->ctx, cmd.c_str(), 0);
    if (CR_isText(r)) {
        // The text result belongs to this function, so it is copied into the output and then
        // freed.
        e->output += CR_text(r);
        CR_free(r);
    } else if (r != 0) {
        // The low 16 bits are read as a signed number: 0xFFFF is 65535, has the top bit set and
        // becomes -1. A result of 0 writes nothing.
        int v = static_cast<int>(r & 0xFFFF);
        if (v & 0x8000) v -= 65536;
        e->output += " " + std::to_string(v) + "\n";
    }
    return 0;
}

// ---- TABLE: the statement as a template with "%s" placeholders ----
std::string tableTemplate(const std::string& s, int& placeholders) {
    std::string out;
    placeholders = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // The quotes around '%s' have to go as well, because a "?" inside quotes is plain text to
        // SQL and not a marker. "VALUES('%s',%s)" becomes "VALUES(?,?)" with two placeholders, and
        // "%%" becomes a single "%".
        if (s[i] == '\'' && s.compare(i, 4, "'%s'") == 0) {
            out += '?';
            ++placeholders;
            i += 3;
        } else if (s[i] == '%') {
            if (i + 1 < s.size() && s[i + 1] == 's') {
                out += '?';
                ++placeholders;
                ++i;
            } else if (i + 1 < s.size() && s[i + 1] == '%') {
                out += '%';
                ++i;
            }
            // a "%" before any other character is dropped
        } else {
            out += s[i];
        }
    }
    return out;
}

} // namespace

TERVALO_EXPORT CommandResult SQLconnect(int argc, char** argv, WorkFile* ctx) {
    const char* source = SYSgetNormalArg(argc, argv, 1);
    if (argc == 0 || isSwitch(argc, argv, "HELP") || !source) {
        help(ctx, "SQLconnect");
        return 0;
    }
    bool silent = isSwitch(argc, argv, "SILENT");
    std::string name = valueOf(argc, argv, "ALIAS");
    // Without ALIAS the connection goes by the name of its source.
    if (name.empty()) name = source;
    // This is tested before connecting, so a name in use is neither replaced nor a second
    // connection opened for it.
    if (EXTDBgetConnection(name.c_str())) {
        if (!silent) SYSmessageEx(ctx, "SQLconnect", 2, MSG_ERROR, nullptr, name.c_str());
        return 1;
    }
    bool has = false;
    std::string user = valueOf(argc, argv, "USER", &has);
    if (!has) user = variableText(ctx, "SYSTEM.DBusername", "");
    std::string password = valueOf(argc, argv, "PASSWORD", &has);
    if (!has) password = variableText(ctx, "SYSTEM.DBpassword", "");
    std::string driver = valueOf(argc, argv, "DRIVER", &has);
    // Unlike user and password, an empty driver also falls back to the variable, and then to ODBC.
    if (!has || driver.empty()) driver = variableText(ctx, "SYSTEM.DBdriver", "ODBC");
    int flags = (isSwitch(argc, argv, "CREATE") ? 1 : 0) | (isSwitch(argc, argv, "NOTIFY") ? 2 : 0);
    ExtdbConnection* c = EXTDBexternDbConnect(DBgetIOpipes(ctx), driver.c_str(), source, user.c_str(),
                                              password.c_str(), flags);
    // This copy of the password is overwritten as soon as the connect call has returned and on
    // both outcomes, so it has to stay ahead of the test of c. explicit_bzero is used because an
    // ordinary memset before the end of a lifetime may be optimized away.
    explicit_bzero(password.data(), password.size());
    if (!c) {
        if (!silent && !(getEcho(ctx) & ECHO_SILENT))
            SYSmessageEx(ctx, "SQLconnect", 3, MSG_ERROR, nullptr, user.c_str(), name.c_str());
        return 1;
    }
    EXTDBsetConnection(name.c_str(), c);
    return 0;
}

TERVALO_EXPORT CommandResult SQLalias(int argc, char** argv, WorkFile* ctx) {
    if (argc < 2 || isSwitch(argc, argv, "HELP")) {
        help(ctx, "SQLalias");
        return 0;
    }
    // The new name must be free, and the old one must belong to a connection.
    if (EXTDBgetConnection(argv[1])) {
        SYSmessageEx(ctx, "SQLconnect", 2, MSG_ERROR, nullptr, argv[1]);
        return 1;
    }
    ExtdbConnection* c = EXTDBgetConnection(argv[0]);
    if (!c) {
        SYSmessageEx(ctx, "SQLdisconnect", 2, MSG_ERROR, nullptr, argv[0]);
        return 1;
    }
    // Both names now stand for the same connection and no second one is opened. SQLdisconnect
    // therefore has to look for other names before it closes anything.
    EXTDBsetConnection(argv[1], c);
    return 0;
}

TERVALO_EXPORT CommandResult SQLdisconnect(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1 || isSwitch(argc, argv, "HELP")) {
        help(ctx, "SQLdisconnect");
        return 0;
    }
    ExtdbConnection* c = EXTDBgetConnection(argv[0]);
    if (!c) {
        // An unknown name is reported only with verbose echo, but the result is 1 either way.
        if (getEcho(ctx) & ECHO_VERBOSE) SYSmessageEx(ctx, "SQLdisconnect", 2, MSG_ERROR, nullptr, argv[0]);
        return 1;
    }
    // Only the last name closes the connection; as long as another one holds it, just this name is
    // removed. The name goes before the close, so that it never stands for a closed connection.
    bool shared = EXTDBfindSameConnection(argv[0], c) != nullptr;
    EXTDBsetConnection(argv[0], nullptr);
    if (!shared) EXTDBexternDbDisconnect(DBgetIOpipes(ctx), c);
    return 0;
}

TERVALO_EXPORT CommandResult SQLenumConnections(int argc, char** argv, WorkFile* ctx) {
    if (isSwitch(argc, argv, "HELP")) help(ctx, "SQLenumConnections");
    MemText names;
    if (SYSmemMerkerMake(&names) != 0) return 1;
    EXTDBgetConnections(&names, isSwitch(argc, argv, "UNIQ") ? 1 : 0);
    return CR_fromText(SYSmemDetach(&names));
}

// After the common arguments there are three ways through: TABLE runs the statement once per
// argument row, EXEC runs a command for each result row, and otherwise the rows are collected
// first and then written to a dialog or returned as text.
TERVALO_EXPORT CommandResult SQLquery(int argc, char** argv, WorkFile* ctx) {
    bool silent = isSwitch(argc, argv, "SILENT");
    bool showNull = isSwitch(argc, argv, "NULL");
    if (isSwitch(argc, argv, "HELP")) {
        help(ctx, "SQLquery");
        return 0;
    }
    CommandResult failure = isSwitch(argc, argv, "ERR2") ? kErr2 : 1;
    long firstRow = 0, lastRow = 0;
    // "5,9" means rows 5 to 9 and "5" only row 5. A start below 1 becomes 1, and an end before the
    // start is raised to it, so "7,2" is row 7 alone. Without ROWS both limits stay 0.
    if (const char* rows = SYShasValueSwitchText(argc, argv, "ROWS")) {
        char* end = nullptr;
        long a = std::strtol(rows, &end, 10);
        long b = 0;
        if (end && *end == ',') b = std::strtol(end + 1, nullptr, 10);
        if (a < 1) a = 1;
        firstRow = a;
        lastRow = b > a ? b : a;
    }
    bool quote = !isSwitch(argc, argv, "NOQUOTE");
    if (argc < 2) return 0;
    ExtdbConnection* c = EXTDBgetConnection(argv[0]);
    if (!c) {
        SYSmessageEx(ctx, "Query", 2, MSG_ERROR, nullptr, argv[0]);
        return failure;
    }
    IOPipes* out = silent ? nullptr : DBgetIOpipes(ctx);
    // The dialog form is DIALOG, the dialog number, one or more field numbers and then the
    // statement.
    bool dialog = SYSstrcasecmp(argv[1], "DIALOG") == 0;
    int statementAt = 1;
    std::vector<int> fields;
    std::intptr_t dialogNumber = 0;
    if (dialog) {
        if (argc < 4) return 0;
        quote = false;
        dialogNumber = static_cast<std::intptr_t>(std::atol(argv[2]));
        fields.push_back(std::atoi(argv[3]));
        statementAt = 4;
        // Arguments that begin with a digit are further fields; the first one that does not is the
        // statement.
        while (statementAt < argc && std::isdigit(static_cast<unsigned char>(argv[statementAt][0])))
            fields.push_back(std::atoi(argv[statementAt++]));
        if (statementAt >= argc) return 0;
    }
    std::string statement = argv[statementAt];
    // Leading blanks are removed so that the comparisons with COMMIT and SELECT below see the
    // first word. A statement of blanks only becomes empty.
    statement.erase(0, statement.find_first_not_of(" \t") == std::string::npos
                           ? statement.size()
                           : statement.find_first_not_of(" \t"));
    // The whole statement has to be the one word; anything longer goes on as an ordinary
    // statement.
    if (SYSstrcasecmp(statement.c_str(), "COMMIT") == 0 ||
        SYSstrcasecmp(statement.c_str(), "ROLLBACK") == 0 || SYSstrcasecmp(statement.c_str(), "BEGIN") == 0) {
        int kind = SYSstrcasecmp(statement.c_str(), "COMMIT") == 0     ? 2
                   : SYSstrcasecmp(statement.c_str(), "ROLLBACK") == 0 ? 4
                                                                       : 1;
        EXTDBtransaction(out, c, kind);
        return 0;
    }

    if (isSwitch(argc, argv, "TABLE")) {
        int placeholders = 0;
        std::string filled = tableTemplate(statement, placeholders);
        static const char* const kNotRows[] = {"VERBOSE", "NULL", "NOQUOTE", "TABLE", "SILENT", "ERR2"};
        for (int i = statementAt + 1; i < argc; ++i) {
            // Each argument after the statement that is neither a switch nor a PARAM/ value is one
            // row of values.
            bool isRow = std::strncmp(argv[i], "PARAM/", 6) != 0;
            for (const char* s : kNotRows)
                if (SYShasSwitch(1, &argv[i], s)) isRow = false;
            if (!isRow) continue;
            char* fixed[16];
            char** words = fixed;
            int n = SYSparseArgs(&words, 1000, argv[i], 1);
            // A row with too few words is skipped without a message. Surplus words are ignored,
            // since only as many as there are placeholders are bound.
            if (n < placeholders) {
                SYSfreeArgs(words, n, fixed);
                continue;
            }
            char*** rows = nullptr;
            int nr = 0, nc = 0;
            int r = EXTDBexternQueryString(out, c, filled.c_str(), const_cast<const char* const*>(words),
                                           placeholders, &rows, &nr, &nc);
            // Results and words are released before r is looked at, so the failure path frees them
            // too.
            EXTDBfreeResults(rows, nr, nc);
            SYSfreeArgs(words, n, fixed);
            // The first failing row ends the command; the statements for the rows before it have
            // already been run.
            if (r != 0) {
                setErrorLevel(10, ctx);
                return failure;
            }
        }
        return 0;
    }

    std::vector<std::string> params = paramArgs(argc, argv);
    // These pointers lead into the strings of params, which therefore has to stay unchanged until
    // the query has run.
    std::vector<const char*> paramPtrs;
    for (const auto& p : params)
        paramPtrs.push_back(p.c_str());

    if (const char* templ = SYShasValueSwitchText(argc, argv, "EXEC")) {
        ExecContext e;
        e.ctx = ctx;
        e.templ = templ;
        int r = EXTDBexternQueryStringRow(out, c, statement.c_str(), paramPtrs.data(),
                                          static_cast<int>(paramPtrs.size()), nullptr, nullptr, nullptr, 0,
                                          firstRow, lastRow, 0, execRowCallback, &e);
        // A failure shows only in the error level. The output of the rows already handled is
        // returned all the same.
        if (r != 0) setErrorLevel(10, ctx);
        return textResult(e.output);
    }

    QueryRows q;
    q.ctx = ctx;
    int rowFlags = 0;
    // NAMES and TYPES take effect only together with ROWS.
    if (firstRow > 0)
        rowFlags |= (isSwitch(argc, argv, "NAMES") ? 8 : 0) | (isSwitch(argc, argv, "TYPES") ? 16 : 0);
    // The names line comes from the result's own column names, so it matches the selected columns.
    if (isSwitch(argc, argv, "COLNAMES") && SYSstrncasecmp(statement.c_str(), "SELECT", 6) == 0 &&
        SYSstristr(statement.c_str(), "FROM") && !(rowFlags & 8)) {
        // The same flag as NAMES asks for the row of names, but here collectRow() sets it apart as
        // a heading. When NAMES has set the flag already, that row stays an ordinary data row.
        q.wantNamesLine = true;
        rowFlags |= 8;
    }
    int r = EXTDBexternQueryStringRow(out, c, statement.c_str(), paramPtrs.data(),
                                      static_cast<int>(paramPtrs.size()), nullptr, nullptr, nullptr, 0,
                                      firstRow, lastRow, rowFlags, collectRow, &q);
    // The rows collected before a failure are dropped, unlike with EXEC.
    if (r != 0) {
        setErrorLevel(10, ctx);
        return failure;
    }
    if (dialog) {
        IOPipes* pipes = DBgetIOpipes(ctx);
        auto cell = [&](std::size_t r2, std::size_t i) {
            return q.nulls[r2][i] ? std::string(showNull ? "<NULL>" : "") : trimRight(q.rows[r2][i].c_str());
        };
        if (q.wantNamesLine && !q.names.empty()) {
            std::string names;
            for (std::size_t i = 0; i < q.names.size(); ++i) names += (i ? "|" : "") + q.names[i];
            IOchangeDialogEntry(pipes, dialogNumber, fields[0], names.c_str(), 0);
        }
        for (std::size_t r2 = 0; r2 < q.rows.size(); ++r2) {
            if ((r2 + 1) % 256 == 0)
                SYSmessageEx(ctx, "SQLquery", 2, MSG_REPORT, nullptr, static_cast<long>(r2 + 1));
            // Several fields act as a form with one column each, while a single field is a list
            // that gets one entry per row, its columns joined by "|".
            if (fields.size() > 1) {
                // Field j takes column j; later rows overwrite earlier ones.
                for (std::size_t j = 0; j < fields.size() && j < q.rows[r2].size(); ++j)
                    IOchangeDialogEntry(pipes, dialogNumber, fields[j], cell(r2, j).c_str(), 0);
            } else {
                std::string line;
                for (std::size_t i = 0; i < q.rows[r2].size(); ++i) line += (i ? "|" : "") + cell(r2, i);
                IOdialogAddEntry(pipes, dialogNumber, fields[0], line.c_str(), 0, 0, 0);
            }
        }
        long n = static_cast<long>(q.rows.size());
        // The result is the number of rows, held at 32767, the largest value that a signed 16-bit
        // number can carry.
        return n > 32767 ? 32767 : n;
    }
    std::string text;
    if (q.wantNamesLine && !q.names.empty()) {
        for (std::size_t i = 0; i < q.names.size(); ++i) {
            if (i) text += ' ';
            text += quote ? quoted(q.names[i]) : q.names[i];
        }
    }
    for (std::size_t r2 = 0; r2 < q.rows.size(); ++r2) {
        if ((r2 + 1) % 256 == 0)
            SYSmessageEx(ctx, "SQLquery", 2, MSG_REPORT, nullptr, static_cast<long>(r2 + 1));
        // The line break is written before each line except the first. The text alone cannot
        // decide this: with NOQUOTE a first row of one empty value leaves it empty, and the next
        // row still needs its break.
        if (!text.empty() || r2 > 0 || (q.wantNamesLine && !q.names.empty())) text += '\n';
        const auto& row = q.rows[r2];
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i) text += ' ';
            std::string v = q.nulls[r2][i] ? (showNull ? "<NULL>" : "") : trimRight(row[i].c_str());
            text += quote ? quoted(v) : v;
        }
    }
    return textResult(text);
}
