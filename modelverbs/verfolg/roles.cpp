// Network roles, the station tables and the query cache of the tracer.
//
// Role groups are parsed word by word: values of the keys, attribute and busbar switches wait as pending
// values until a closing switch (a symbol or line number list) makes an entry of them; the keys and the
// flags stay for the following entries, the texts do not. A station's passage is read from the station
// tables over the connection "DBODBC" names, every value bound as a parameter; the only names put into a
// statement are the fixed table names and the colour column, which must be a plain identifier.
#include <cctype>
#include <cstring>

#include "selection.h"
#include "verfolg/trace.h"

namespace verfolg {

// The fields are the switch names for keys, attribute name, attribute value, busbar, symbol closer
// and line closer. A null name turns that switch off, so this group makes symbol entries only.
const RoleGroup kStartGroup{"STARTKEYS",    "STARTQTX_NAME", "STARTQTX_VALUE",
                            "STARTSCHIENE", "STARTSYMBOL",   nullptr};
// Has both closers, so one group can hold stops that are symbols and stops that are lines with
// certain display keys.
const RoleGroup kStopGroup{"STOPKEYS",    "STOPQTX_NAME", "STOPQTX_VALUE",
                           "STOPSCHIENE", "STOPSYMBOL",   "STOPDKY"};
const RoleGroup kJunctionGroup{"JUNCTIONKEYS", "JUNCTIONQTX_NAME", "JUNCTIONQTX_VALUE",
                               nullptr,        "JUNCTIONSYMBOL",   nullptr};
const RoleGroup kDbstopGroup{"DBSTOPKEYS",    "DBSTOPQTX_NAME", "DBSTOPQTX_VALUE",
                             "DBSTOPSCHIENE", "DBSTOPSYMBOL",   nullptr};
// The only group with the contacts flag set. That flag admits EndContacts and MidContacts and
// gives the group a default entry when none is written.
const RoleGroup kLeitungsGroup{
    "LEITUNGSKEYS", "LEITUNGSQTX_NAME", "LEITUNGSQTX_VALUE", nullptr, nullptr, "LEITUNGSDKY", true};
const RoleGroup kPwrsrcGroup{"PWRSRCKEYS",    "PWRSRCQTX_NAME", "PWRSRCQTX_VALUE",
                             "PWRSRCSCHIENE", "PWRSRCSYMBOL",   nullptr};
const RoleGroup kPwrpathGroup{"PWRPATHKEYS", "PWRPATHQTX_NAME", "PWRPATHQTX_VALUE",
                              nullptr,       "PWRPATHSYMBOL",   nullptr};
const RoleGroup kSubnetstopGroup{"SUBNETSTOPKEYS", "SUBNETSTOPQTX_NAME", "SUBNETSTOPQTX_VALUE",
                                 nullptr,          "SUBNETSTOPSYMBOL",   nullptr};
const RoleGroup kPerisymGroup{"PERISYMKEYS",    "PERISYMQTX_NAME", "PERISYMQTX_VALUE",
                              "PERISYMSCHIENE", "PERISYMSYMBOL",   nullptr};
// Without a symbol closer, entries of this group come about through PERILINEDKY only and match
// lines.
const RoleGroup kPerilineGroup{"PERILINEKEYS", "PERILINEQTX_NAME", "PERILINEQTX_VALUE", "PERILINESCHIENE",
                               nullptr,        "PERILINEDKY"};
const RoleGroup kMainlineGroup{"MAINLINEKEYS", "MAINLINEQTX_NAME", "MAINLINEQTX_VALUE", "MAINLINESCHIENE",
                               nullptr,        "MAINLINEDKY"};

namespace {
// Room for the count and 100 values, that is 50 ranges for one switch.
constexpr int kRangeRoom = 101;

// Copies the count along with the values, because the matching functions expect it in front. A
// count of 0 or less gives an empty list.
ShortRanges shortRanges(const int16_t* list) {
    if (list[0] <= 0) return {};
    return ShortRanges(list, list + 1 + list[0]);
}
LongRanges longRanges(const int32_t* list) {
    if (list[0] <= 0) return {};
    return LongRanges(list, list + 1 + list[0]);
}
// An empty list is passed on as null, since there is no count element to point to.
const int16_t* keyList(const ShortRanges& r) {
    return r.empty() ? nullptr : r.data();
}
const int32_t* numberList(const LongRanges& r) {
    return r.empty() ? nullptr : r.data();
}
} // namespace

// Returns the value at a position counted from 0 through all ranges, 0 if the position is negative
// or past the end. With {4, 1, 3, 10, 12} and index 4, the first range uses up 3 positions,
// leaving 1, and the second gives 11.
int pulldown_nthInRanges(const int32_t* ranges, int index) {
    if (!ranges || index < 0) return 0;
    int n = ranges[0];
    // Steps through the pairs; a last value without a partner is ignored. Bounds given in reverse
    // order are swapped below.
    for (int i = 1; i + 1 <= n; i += 2) {
        int32_t lo = ranges[i], hi = ranges[i + 1];
        if (lo > hi) std::swap(lo, hi);
        long span = static_cast<long>(hi) - lo + 1;
        if (index < span) return static_cast<int>(lo + index);
        index -= static_cast<int>(span);
    }
    return 0;
}

// Returns null if no closing switch occurs, so that a caller can tell a group that was not given
// from one with entries. The group with the contacts flag always gets a list.
Roles trace_parseGroup(int argc, char** argv, const RoleGroup& g) {
    Roles roles;
    ShortRanges keys;
    int flags = 0;
    bool hasName = false, hasValue = false, hasBusbar = false;
    std::string name, value, busbar;
    // Turns the pending values into one entry. Keys and flags are copied, not moved, because the
    // next entry may use them again.
    auto close = [&](int kind, const int32_t* numbers) {
        if (!roles) roles = std::make_shared<TraceRoleList>();
        TraceRoleEntry e;
        e.kind = kind;
        e.flags = flags;
        e.keys = keys;
        e.numbers = longRanges(numbers);
        e.hasName = hasName;
        e.hasValue = hasValue;
        e.hasBusbar = hasBusbar;
        e.attrName = name;
        e.attrValue = value;
        e.busbar = busbar;
        auto& list = kind == kLineRole ? roles->lines : roles->symbols;
        // New entries go to the front. trace_matchRole takes the first match, so the entry written
        // last in the command wins over earlier ones.
        list.insert(list.begin(), std::move(e));
        // The marks are cleared with their texts, otherwise the next entry would inherit a
        // condition it was not given.
        hasName = hasValue = hasBusbar = false;
        name.clear();
        value.clear();
        busbar.clear();
    };
    // Each word is tested alone with a count of 1. This keeps the order of the words, on which the
    // assignment of values to entries depends.
    for (int i = 0; i < argc; ++i) {
        char** w = argv + i;
        int16_t sbuf[kRangeRoom];
        int32_t lbuf[kRangeRoom];
        if (g.contacts && SYShasSwitch(1, w, "EndContacts")) {
            flags &= ~kMidContacts;
        } else if (g.contacts && SYShasSwitch(1, w, "MidContacts")) {
            flags |= kMidContacts;
        } else if (SYShasSwitch(1, w, "DEF_OFF")) {
            flags |= kDefaultOff;
        } else if (SYShasSwitch(1, w, "DEF_ON")) {
            flags &= ~kDefaultOff;
        } else if (SYShasValueSwitchShortfield(1, w, g.keys, sbuf, kRangeRoom)) {
            keys = shortRanges(sbuf);
        } else if (const char* v = SYShasValueSwitchText(1, w, g.attrName)) {
            hasName = true;
            name = v;
        } else if (const char* b = g.busbar ? SYShasValueSwitchText(1, w, g.busbar) : nullptr) {
            hasBusbar = true;
            busbar = b;
        } else if (const char* a = SYShasValueSwitchText(1, w, g.attrValue)) {
            // Kept apart from the text so that an empty value is still a condition; attributeHolds
            // then accepts objects whose attribute is empty or missing.
            hasValue = true;
            value = a;
        } else if (g.symbolCloser && SYShasValueSwitchLongfield(1, w, g.symbolCloser, lbuf, kRangeRoom)) {
            close(kSymbolRole, lbuf);
        } else if (g.lineCloser && SYShasValueSwitchLongfield(1, w, g.lineCloser, lbuf, kRangeRoom)) {
            close(kLineRole, lbuf);
        }
    }
    if (g.contacts && !roles) {
        // Without an entry every line is a network line.
        roles = std::make_shared<TraceRoleList>();
        TraceRoleEntry e;
        e.kind = kLineRole;
        e.flags = flags;
        // The two ranges cover all keys from 0 up and all 16-bit display keys. The flags read so
        // far still apply to this entry.
        e.keys = {2, 0, 32767};
        e.numbers = {2, 0, 65535};
        roles->lines.push_back(std::move(e));
    }
    return roles;
}

// Builds a group from single switch names and uses the same parser. kind decides whether number
// closes symbol or line entries; the other closer stays off.
Roles trace_parseRoles(int argc, char** argv, const char* keys, const char* number, const char* attrName,
                       const char* attrValue, const char* busbar, int kind) {
    RoleGroup g{keys,
                attrName,
                attrValue,
                busbar,
                kind == kLineRole ? nullptr : number,
                kind == kLineRole ? number : nullptr};
    return trace_parseGroup(argc, argv, g);
}

// ---- Small helpers ----

bool trace_startsWith(const std::string& text, const char* prefix) {
    // The length is tested first, so a text shorter than the prefix never matches.
    std::size_t n = std::strlen(prefix);
    return text.size() >= n && SYSstrncasecmp(text.c_str(), prefix, n) == 0;
}
bool trace_equalNoCase(const std::string& a, const std::string& b) {
    // The sizes must agree, because the comparison looks only at the first a.size() characters and
    // would otherwise accept a longer b.
    return a.size() == b.size() && SYSstrncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}
// Accepts 1 to 49 letters, digits or underscores, not starting with a digit. A column name cannot
// be bound as a parameter and becomes part of the statement, so it has to have this form.
bool trace_checkedIdentifier(const std::string& name) {
    if (name.empty() || name.size() > 49) return false;
    if (!std::isalpha(static_cast<unsigned char>(name[0])) && name[0] != '_') return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}
bool trace_debugOn(TraceContext* ctx) {
    // ctx may be null; the echo state is then asked for without a window.
    return (getEcho(ctx ? ctx->wf : nullptr) & ECHO_VERBOSE) || SYSglobalFlag(GF_DEBUG) != 0;
}

// Copies the value and frees the library's buffer, so callers own nothing. A missing attribute and
// an empty one both give "", and only exists tells them apart.
std::string trace_attr(const DBItem* item, const std::string& path, bool* exists) {
    if (exists) *exists = false;
    if (!item || path.empty()) return "";
    char* v = DBreturnAttributeValue(item, path.c_str());
    if (!v) return "";
    if (exists) *exists = true;
    std::string s = v;
    Free(v);
    return s;
}

std::string trace_identifier(DBPoint* point, const std::string& attribute) {
    // Without a name the path would consist of the prefix alone, so the answer is empty right
    // away.
    if (attribute.empty()) return "";
    return trace_attr(point, "$up.$up." + attribute);
}

// ---- The cache text: rows in double quotes separated by a blank, cells as ""value"" or NULL ----
// A double quote or a backslash inside a value is written with a backslash before it, so that any value
// reads back as it was; values without them are written exactly as the plain form.

std::string trace_encodeRows(const Rows& rows) {
    // A row with the cells A and null becomes """A"" NULL": the row's quote, the cell in doubled
    // quotes, a blank, NULL and the closing quote. No rows give an empty text.
    std::string out;
    for (std::size_t r = 0; r < rows.rows.size(); ++r) {
        if (r) out += ' ';
        out += '"';
        for (std::size_t c = 0; c < rows.rows[r].size(); ++c) {
            if (c) out += ' ';
            const auto& cell = rows.rows[r][c];
            if (!cell) {
                // Written without quotes, which keeps a null cell distinct from a cell with the
                // text NULL.
                out += "NULL";
                continue;
            }
            out += "\"\"";
            for (char ch : *cell) {
                if (ch == '"' || ch == '\\') out += '\\';
                out += ch;
            }
            out += "\"\"";
        }
        out += '"';
    }
    return out;
}

// Reads back what trace_encodeRows writes. Text that does not start a row with a quote ends the
// reading, and the rows read so far are kept.
Rows trace_decodeRows(const std::string& t) {
    Rows out;
    std::size_t i = 0, n = t.size();
    while (i < n) {
        while (i < n && t[i] == ' ')
            ++i;
        if (i >= n || t[i] != '"') break;
        ++i; // the row's opening quote
        std::vector<std::optional<std::string>> row;
        while (i < n) {
            while (i < n && t[i] == ' ')
                ++i;
            // A single quote closes the row, while two in a row open a cell. This has to be tested
            // before the cell, since both begin with the same character.
            if (i < n && t[i] == '"' && !(i + 1 < n && t[i + 1] == '"')) {
                ++i; // the row's closing quote
                break;
            }
            if (t.compare(i, 4, "NULL") == 0) {
                row.emplace_back(std::nullopt);
                i += 4;
            } else if (t.compare(i, 2, "\"\"") == 0) {
                i += 2;
                std::string v;
                while (i < n && !(t[i] == '"' && i + 1 < n && t[i + 1] == '"')) {
                    // Skips the backslash and takes the next character as it is, so an escaped
                    // quote does not count as part of the cell's end.
                    if (t[i] == '\\' && i + 1 < n) ++i;
                    v += t[i++];
                }
                // If the closing quotes are missing this moves past the end of the text; the loop
                // conditions i < n then stop both loops.
                i += 2;
                row.emplace_back(std::move(v));
            } else {
                // Anything else ends the row: the text was not written by us.
                while (i < n && t[i] != ' ')
                    ++i;
            }
        }
        out.rows.push_back(std::move(row));
    }
    return out;
}

// Answers from the record on the element if there is one, else asks the database and stores the
// answer there. A null element or record name turns the cache off. Returns 0 on success, 1 without
// a connection, otherwise the query's error code.
int trace_queryCached(TraceContext* ctx, ExtdbConnection* c, const char* statement,
                      const std::vector<std::string>& params, Rows& out, DBItem* element,
                      const char* recordName) {
    out.rows.clear();
    if (element && recordName) {
        if (DBInfoRecord* r = DBfindInformationRecord(element, recordName)) {
            int vl = 0;
            // The first call asks only for the length, and the second fills a buffer of that size
            // plus the terminator.
            DBreturnInformationRecord(r, nullptr, nullptr, nullptr, &vl);
            std::string text(static_cast<std::size_t>(vl) + 1, '\0');
            int room = vl + 1;
            DBreturnInformationRecord(r, nullptr, nullptr, text.data(), &room);
            text.resize(std::strlen(text.c_str()));
            out = trace_decodeRows(text);
            // A stored answer is used before the connection is looked at, so it serves even
            // without one.
            return 0;
        }
    }
    if (!c) return 1;
    // The pointers refer to the strings in params, which must stay unchanged until the query has
    // returned.
    std::vector<const char*> p;
    for (const std::string& s : params)
        p.push_back(s.c_str());
    char*** rows = nullptr;
    int nr = 0, nc = 0;
    int rc = EXTDBexternQueryString(DBgetIOpipes(ctx->wf), c, statement, p.data(), static_cast<int>(p.size()),
                                    &rows, &nr, &nc);
    // A failed query leaves out empty and stores nothing, so the next call asks again.
    if (rc != 0) {
        SYSerrorMessage(ctx->wf, 121);
        return rc;
    }
    for (int r = 0; r < nr; ++r) {
        std::vector<std::optional<std::string>> row;
        // Copies the cells before the library's result is freed below. A null cell stays distinct
        // from an empty one, in the cache as well.
        for (int col = 0; col < nc; ++col)
            row.emplace_back(rows[r][col] ? std::optional<std::string>(rows[r][col]) : std::nullopt);
        out.rows.push_back(std::move(row));
    }
    EXTDBfreeResults(rows, nr, nc);
    // An answer without rows is stored too, as an empty text that decodes to no rows, so that
    // question is not repeated either.
    if (element && recordName) {
        std::string text = trace_encodeRows(out);
        if (DBInfoRecord* rec =
                DBaddInformationRecord(element, recordName, text.c_str(), static_cast<int>(text.size()) + 1))
            DBsetSysflags(rec, 0, 8);
    }
    return 0;
}

// ---- Matching ----

namespace {

struct ObjectKeys {
    int16_t keys[100];
    int count = 0;
};
ObjectKeys keysOf(DBObject* o) {
    ObjectKeys k;
    // Set to the room in the array before the call, which replaces it with the number of keys. A
    // missing object or a failed call counts as having no keys.
    k.count = 100;
    if (!o || DBreturnObjectKeys(o, &k.count, k.keys) != 0) k.count = 0;
    return k;
}

bool attributeHolds(const TraceRoleEntry& e, DBObject* o) {
    // The condition applies only if both name and value were given; an entry with just one of them
    // matches regardless of the attribute.
    if (!(e.hasName && e.hasValue)) return true;
    return trace_attr(o, e.attrName) == e.attrValue;
}

bool breakerOffline(TraceContext* ctx, DBPoint* at, const std::string& name) {
    // Without a SCADA connection or a name, the breaker counts as not offline. The same holds
    // further down if the query fails or finds no row.
    if (!ctx->scada || name.empty()) return false;
    Rows rows;
    // The breaker's name is part of the record name, so several breakers asked for at one element
    // keep separate answers.
    std::string rec = ".scadaCBR-" + name;
    // Kept on the element only with "CACHE", like every other station query: a breaker's state changes
    // between traces, and a kept one would be read as the state of today.
    trace_queryCached(ctx, ctx->scada, "SELECT isOffline FROM StatusCirquitBraker WHERE Name = ?", {name},
                      rows, at, ctx->cache ? rec.c_str() : nullptr);
    return !rows.rows.empty() && std::atoi(rows.cell(0, 0).c_str()) != 0;
}

// The station check of a symbol entry with a busbar condition.
bool stationCheck(TraceContext* ctx, const TraceRoleEntry& e, DBPoint* station, DBPoint* line) {
    std::string isa = trace_identifier(station, ctx->isaName);
    Rows typ;
    if (trace_queryCached(ctx, ctx->connection, "SELECT STATIONTYP FROM STATIONSTYP WHERE STATIONISA = ?",
                          {isa}, typ, station, ctx->cache ? ".styp" : nullptr) != 0)
        return true;
    if (typ.rows.empty() || typ.cell(0, 0).empty()) return true;
    Rows desc;
    trace_queryCached(
        ctx, ctx->connection,
        "SELECT DISTINCT SCHIENE, VOLTAGE, POWER FROM STATIONSBESCHREIBUNG WHERE STATIONSART = ?",
        {typ.cell(0, 0)}, desc, nullptr, nullptr);
    std::string lineIsa = trace_identifier(line, ctx->isaName);
    // The first four columns are fixed and read by position; SCHIENE is cell 2. Optional columns
    // may only be added after them, or those positions would shift.
    std::string sql = "SELECT ZUSTAND, ABGANG, SCHIENE, ABGANGNAME";
    if (ctx->tempState) sql += ", TEMPZUSTAND, TEMPZUSTANDBELEGT";
    if (!ctx->colourColumn.empty()) sql += ", " + ctx->colourColumn;
    sql += " FROM STATIONSBELEGUNG WHERE STATIONISA = ? AND LEITUNGISA = ?";
    Rows feeder;
    trace_queryCached(ctx, ctx->connection, sql.c_str(), {isa, lineIsa}, feeder, line,
                      ctx->cache ? ctx->feederRecord.c_str() : nullptr);
    // The busbar of the feeder's row counts; without a row or with an empty cell the default
    // busbar is taken.
    std::string busbar =
        feeder.rows.empty() || feeder.cell(0, 2).empty() ? ctx->defaultBusbar : feeder.cell(0, 2);
    std::string text;
    for (std::size_t r = 0; r < desc.rows.size(); ++r)
        if (trace_equalNoCase(desc.cell(r, 0), busbar)) {
            // Joins voltage and power with a comma, so values of 20 and 10 give "20,10". The
            // entry's busbar text must have this form, apart from upper and lower case.
            text = desc.cell(r, 1) + "," + desc.cell(r, 2);
            break;
        }
    if (!trace_equalNoCase(text, e.busbar)) return false;
    std::size_t comma = text.find(',');
    // With no power after the comma, the station's inner connections are not examined and the
    // entry fits.
    if (comma == std::string::npos || comma + 1 >= text.size()) return true;
    Rows innen;
    trace_queryCached(ctx, ctx->connection,
                      "SELECT VONABGANG, NACHABGANG, VONSCHIENE, NACHSCHIENE, ARTVERBINDUNG, ZUSTAND, LNR, "
                      "TEMPZUSTAND, TEMPZUSTANDBELEGT FROM STATIONINNEN WHERE STATIONISA = ?",
                      {isa}, innen, station, ctx->cache ? ".innen" : nullptr);
    bool sawOpen = false;
    for (std::size_t r = 0; r < innen.rows.size(); ++r) {
        std::string kind = innen.cell(r, 4);
        if (!trace_equalNoCase(kind, "Trafo") && !trace_equalNoCase(kind, "Schutzschalter")) continue;
        // Only connections that touch the feeder's busbar on one of their two sides count.
        if (!trace_equalNoCase(innen.cell(r, 2), busbar) && !trace_equalNoCase(innen.cell(r, 3), busbar))
            continue;
        std::string state = innen.cell(r, 5);
        std::string upper = state;
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (upper.find("OFFEN") != std::string::npos) {
            sawOpen = true;
            continue;
        }
        // Any state that is neither empty nor contains OFFEN counts as closed, and one closed
        // connection is enough. An empty state leaves the decision to the breaker named in LNR or,
        // failing that, in the station's SCADA attribute.
        if (!state.empty()) return true;
        std::string breaker = innen.cell(r, 6);
        if (breaker.empty() && !ctx->scadaName.empty())
            breaker = trace_attr(station, "$up.$up." + ctx->scadaName);
        if (ctx->scada && !ctx->scadaName.empty() && breakerOffline(ctx, station, breaker)) continue;
        return true;
    }
    // A station without a matching transformer or circuit breaker passes, because nothing open was
    // seen.
    return !sawOpen;
}

} // namespace

// Makes the check usable from other files; the function doing the work is local to this one.
bool trace_breakerOffline(TraceContext* ctx, DBPoint* at, const std::string& name) {
    return breakerOffline(ctx, at, name);
}

// Finds the first entry that fits the symbol or line owning the point, or null. The pointer refers
// into roles and is valid only while that list exists unchanged.
const TraceRoleEntry* trace_matchRole(DBPoint* point, const TraceRoleList* roles, TraceContext* ctx,
                                      DBPoint* linePoint) {
    if (!point || !roles) return nullptr;
    DBElement* element = DBownerOfPoint(point);
    if (!element) return nullptr;
    DBObject* object = DBownerOfElement(element);
    uint16_t kind = DBreturnPointerTyp(element);
    if (kind == PT_SYMBOL) {
        SymbolSettings ss{};
        if (DBreturnSymbolSettings(static_cast<DBSymbol*>(element), &ss, 1) != 0) return nullptr;
        ObjectKeys k = keysOf(object);
        // Number, keys and attribute must all fit. The cheap tests come first, and the station
        // check with its queries runs only for an entry that has passed them.
        for (const TraceRoleEntry& e : roles->symbols) {
            if (e.kind != kSymbolRole || !SYSvalueIsInLongfield(ss.number, numberList(e.numbers)) ||
                !SYSshortfieldMapsArray(keyList(e.keys), k.keys, k.count) || !attributeHolds(e, object))
                continue;
            // The busbar condition is checked only with a connection and a line point. If either
            // is missing, the entry matches without it.
            if (ctx && ctx->connection && e.hasBusbar && linePoint && !stationCheck(ctx, e, point, linePoint))
                continue;
            return &e;
        }
        return nullptr;
    }
    if (kind == PT_STRING) {
        StringSettings st{};
        if (DBreturnStringSettings(static_cast<DBString*>(element), &st, 1) != 0) return nullptr;
        ObjectKeys k = keysOf(object);
        // Lines are compared by display key where symbols use their number, and a busbar condition
        // plays no part here.
        for (const TraceRoleEntry& e : roles->lines)
            if (e.kind == kLineRole && SYSvalueIsInLongfield(st.dky, numberList(e.numbers)) &&
                SYSshortfieldMapsArray(keyList(e.keys), k.keys, k.count) && attributeHolds(e, object))
                return &e;
    }
    return nullptr;
}

} // namespace verfolg
