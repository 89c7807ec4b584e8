// The attribute synchronisation: the attributes (information elements) of work-file objects kept in step with
// tables of an external database. "SyncDescription" says per class and attribute which table and column hold
// it and in which direction ("W" written, "R" read); "SyncPlanNames" numbers the writing plans and keeps their
// versions; one "KEY_" table per class holds a row per object.
//
// SyncDatabaseCreate creates the tables for the classes of the selected objects. SyncDatabaseWrite and
// SyncDatabaseRead move values of the selected objects, SyncWrite and SyncRead those of the open plan.
//
// Values reach the database only as bound parameters. Table and column names come from class and attribute
// names and from the description rows; they are used only when they are plain identifiers (letters, digits,
// underscores, not starting with a digit), so nothing read from the work file or the database becomes SQL.
//
// A row is written by an update when it exists and by an insert otherwise (looked up first rather than
// trying the insert), so that no statement fails on purpose: inside SyncWrite's transaction a failing
// statement would void the whole transaction on servers such as PostgreSQL. SyncWrite rolls its transaction
// back when any statement failed, so that the plan's version is never recorded without its rows.
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "core.h"
#include "edit.h"

namespace {

// Capacity of the stack array in objectKeys, which also passes it on as the upper limit for the
// keys returned.
constexpr int kMaxKeys = 100;
// Limit on the columns of one class table. Beyond it collectColumns adds no new names, but still
// widens the columns it already has.
constexpr int kMaxAttributes = 200;

// ---- small helpers ----

// The buffer is cleared after use: the variable may hold a password.
std::string variableText(WorkFile* ctx, const char* name) {
    char buf[400];
    // Terminated beforehand, so that buf is a valid string even if the call leaves it untouched.
    buf[0] = 0;
    DBgetVariableText(ctx, name, buf, "", 8);
    std::string s = buf;
    // A plain memset on a buffer that is not read again may be optimised away; explicit_bzero is
    // not. The returned string is a further copy, which its holder has to wipe.
    explicit_bzero(buf, sizeof buf);
    return s;
}

// The value of a switch "NAME/value", else the fallback variable; empty when neither is set.
std::string switchOrVariable(WorkFile* ctx, int argc, char** argv, const char* name, const char* variable) {
    // Only a null pointer leads on to the variable: whatever text the switch yields wins, even an
    // empty one.
    if (const char* v = SYShasValueSwitchText(argc, argv, name)) return v;
    return variableText(ctx, variable);
}

// Overwrites the characters before clear(), which by itself only resets the length and leaves the
// old bytes in memory. It covers size() bytes, so call it before the string is shortened or
// reassigned.
void wipe(std::string& secret) {
    if (!secret.empty()) explicit_bzero(secret.data(), secret.size());
    secret.clear();
}

// The test for names that are concatenated into SQL, because a table or column name cannot be a
// bound parameter. "_x1" passes; an empty name, "2nd_floor" (leading digit) and "a-b" (hyphen) do
// not.
bool isIdentifier(const std::string& s) {
    if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
    // Taken as unsigned char because isalnum is undefined for negative values, which bytes above
    // 127 give where char is signed.
    for (unsigned char c : s)
        if (!(std::isalnum(c) || c == '_')) return false;
    return true;
}

// Removes blanks at the end only; leading blanks and tabs stay, and a string of nothing but blanks
// becomes empty. The argument is a copy, so the caller's string keeps its padding.
std::string trimRight(std::string s) {
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

bool sameNoCase(const std::string& a, const std::string& b) {
    return SYSstrcasecmp(a.c_str(), b.c_str()) == 0;
}

bool tracing(WorkFile* ctx) {
    return (getEcho(ctx) & ECHO_VERBOSE) != 0;
}

// The value of an attribute of an object as text; empty when it has none.
std::string attributeValue(DBObject* o, const std::string& name) {
    // The description can leave an attribute name blank; that is answered here without asking the
    // object.
    if (name.empty()) return "";
    char* v = DBreturnAttributeValue(o, name.c_str());
    if (!v) return "";
    std::string s = v;
    // The text is handed over to the caller, so it is released once it has been copied.
    Free(v);
    return s;
}

// Rows of a query: each row its column values, none for NULL.
struct Rows {
    // Both tables have the same shape. A NULL appears in `values` as an empty string, so look at
    // `nulls` first wherever NULL and an empty text must be told apart.
    std::vector<std::vector<std::string>> values;
    std::vector<std::vector<bool>> nulls;
};

// Binds `params` by position to the question marks of the statement and returns the status, 0 for
// success. Pass null as `result` when the rows do not matter. Rows are appended, so a Rows object
// that is reused still holds the earlier ones.
int query(IOPipes* out, ExtdbConnection* c, const std::string& statement, const std::vector<std::string>& params,
          Rows* result) {
    // These pointers reach into `params` and hold only while it is unchanged. Numbers travel as
    // text like everything else.
    std::vector<const char*> p;
    for (const auto& s : params)
        p.push_back(s.c_str());
    char*** rows = nullptr;
    int nr = 0, nc = 0;
    int r = EXTDBexternQueryString(out, c, statement.c_str(), p.data(), static_cast<int>(p.size()), &rows, &nr,
                                   &nc);
    if (r == 0 && result) {
        for (int i = 0; i < nr; ++i) {
            std::vector<std::string> row;
            std::vector<bool> nulls;
            for (int j = 0; j < nc; ++j) {
                nulls.push_back(rows[i][j] == nullptr);
                row.emplace_back(rows[i][j] ? rows[i][j] : "");
            }
            result->values.push_back(std::move(row));
            result->nulls.push_back(std::move(nulls));
        }
    }
    // Reached after success and failure alike; the rows wanted have been copied into std::string
    // by now.
    EXTDBfreeResults(rows, nr, nc);
    return r;
}

// ---- synchronisation key ----

struct SyncKey {
    // Stays false for an object with neither a named class nor keys. Such an object matches
    // nothing in sameKey and is passed over by the group loops.
    bool valid = false;
    DBObject* cls = nullptr;    // the class, or none for an object keyed by its keys
    std::vector<int16_t> keys;  // without class
    std::string text;           // the value of column ObjClass
};

// `n` goes in as the capacity and comes back as the number of keys. A failing call and an object
// without keys both give an empty vector.
std::vector<int16_t> objectKeys(DBObject* o) {
    int16_t keys[kMaxKeys];
    int n = kMaxKeys;
    if (DBreturnObjectKeys(o, &n, keys) != 0 || n <= 0) return {};
    return std::vector<int16_t>(keys, keys + n);
}

// A named class takes precedence over the object's own keys. Without one the keys are joined in
// their order, so 12, 7 and 30 give the text "12_7_30". The text serves both as the value of
// ObjClass and, through tableOf, as part of the table name.
SyncKey classKey(WorkFile* ctx, DBObject* o) {
    SyncKey k;
    if (DBObject* c = DBclassObjectOfObject(o)) {
        char name[201] = "";
        DBclassNameOfClass(ctx, c, name, sizeof name);
        if (name[0]) {
            k.valid = true;
            k.cls = c;
            k.text = name;
            return k;
        }
    }
    // An object whose class has no name also ends up here, with `cls` left null, and is treated
    // like one without a class.
    k.keys = objectKeys(o);
    if (k.keys.empty()) return k;
    k.valid = true;
    for (std::size_t i = 0; i < k.keys.size(); ++i)
        k.text += (i ? "_" : "") + std::to_string(k.keys[i]);
    return k;
}

// Classes are compared by pointer, not by name, and an object with a class never equals one keyed
// by its keys. Key lists must agree in order as well: 3, 5 is not the same as 5, 3.
bool sameKey(const SyncKey& a, const SyncKey& b) {
    if (!a.valid || !b.valid) return false;
    if (a.cls || b.cls) return a.cls == b.cls;
    return a.keys == b.keys;
}

// "Steel beam" becomes "KEY_Steel_beam". The prefix also gives keys that begin with a digit a
// valid start, as in "KEY_12_7". Other special characters are left as they are, so the result
// still has to pass isIdentifier.
std::string tableOf(const std::string& key) {
    std::string s = "KEY_";
    for (char ch : key)
        s += (ch == '&' || ch == ',' || ch == ' ') ? '_' : ch;
    return s;
}

// ---- SyncDatabaseCreate ----

struct Column {
    std::string name;
    // The longest text met so far. It becomes the n of CHAR(n) and therefore never falls below 1.
    std::size_t length = 1;
};

// The attribute columns met on one object, added to `columns` (names compared without case, first order).
void collectColumns(DBObject* o, std::vector<Column>& columns) {
    for (DBInfo* info = DBfirstInfoElementOfObject(o); info; info = DBnextInfoElementOfObject(info)) {
        InfoSettings is{};
        if (DBreturnInfoSettings(info, &is, 2) != 0) continue;
        std::string name = is.name ? is.name : "";
        // Released before the test for an empty name, so that skipping a nameless element does not
        // leave them allocated.
        Free(is.name);
        Free(is.value);
        if (name.empty()) continue;
        // The length of the value as it is written: the text form (numbers included).
        std::size_t length = attributeValue(o, name).size();
        bool found = false;
        for (auto& c : columns)
            if (sameNoCase(c.name, name)) {
                if (length > c.length) c.length = length;
                found = true;
                break;
            }
        // An attribute without a value on this object still gets its column, with length 1.
        if (!found && columns.size() < static_cast<std::size_t>(kMaxAttributes))
            columns.push_back({name, length < 1 ? 1 : length});
    }
}

// Runs the statement through the program's own SQLquery command. The statement is put between
// double quotes as it stands, so it must not contain any itself; the callers build theirs from
// fixed text, checked identifiers and numbers.
CommandResult runSqlquery(WorkFile* ctx, const std::string& connection, const std::string& statement) {
    char* name = SYSquoteArg(connection.c_str());
    if (!name) return 1;
    std::string line = std::string("SQLquery ") + name + " \"" + statement + "\"";
    Free(name);
    CommandResult r = SYSdispatchBefehl(ctx, line.c_str());
    // A text result owns storage that has to be released here; it is reported as 0, and other
    // results are passed on unchanged.
    if (CR_isText(r)) {
        CR_free(r);
        return 0;
    }
    return r;
}

// ---- description rows ----

struct DescriptionRow {
    // The fields stand in the order of the SELECT in descriptionRows, which fills them by
    // position, so change both together. `idxAttrib` is the attribute that identifies an object,
    // `idxColumn` the column that holds its value.
    std::string driver, dbname, table, idxAttrib, idxColumn, attrib, column, modifyIndex, inPlan;
};

struct RowSet {
    // Never empty once rowSets has returned, since a set is made together with its first row; that
    // is why rows.front() is used without a check.
    std::vector<DescriptionRow> rows;
    std::size_t first = 0; // the place of its first row among all description rows
    // False when a name that would enter a statement is not a plain identifier. The group
    // operations then warn and leave this table out.
    bool usable = true;
};

// Fetches the rows for one class and one direction. The direction is one of two fixed letters and
// may stand in the statement itself, while the key comes from the work file and is bound.
std::vector<DescriptionRow> descriptionRows(IOPipes* out, ExtdbConnection* c, const std::string& key,
                                            bool reading) {
    std::string statement =
        std::string("Select Driver,DBname,Tabelle,IdxAttrib,IdxSpalte,Attrib,Spalte,ModifyIndex,InPlan FROM "
                    "SyncDescription WHERE Art='") +
        (reading ? "R" : "W") + "' AND ObjClass=?";
    Rows rows;
    std::vector<DescriptionRow> result;
    if (query(out, c, statement, {key}, &rows) != 0) return result;
    for (const auto& r : rows.values) {
        // Nine columns are addressed by index below.
        if (r.size() < 9) continue;
        // These are CHAR columns, which may come back padded. Untrimmed, a name such as "Width   "
        // would fail isIdentifier because of its blanks.
        result.push_back({trimRight(r[0]), trimRight(r[1]), trimRight(r[2]), trimRight(r[3]), trimRight(r[4]),
                          trimRight(r[5]), trimRight(r[6]), trimRight(r[7]), trimRight(r[8])});
    }
    return result;
}

// Splits the rows by driver, database and table, as one statement serves one table. Sets keep the
// order of their first rows: rows for tables A, B, A give a set for A with two rows and `first` 0,
// and one for B with `first` 1.
std::vector<RowSet> rowSets(const std::vector<DescriptionRow>& rows) {
    std::vector<RowSet> sets;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const DescriptionRow& r = rows[i];
        // Looked up anew for each row, because emplace_back may move the sets and leave an older
        // pointer dangling.
        RowSet* set = nullptr;
        for (auto& s : sets) {
            const DescriptionRow& f = s.rows.front();
            if (sameNoCase(f.driver, r.driver) && sameNoCase(f.dbname, r.dbname) && sameNoCase(f.table, r.table)) {
                set = &s;
                break;
            }
        }
        if (!set) {
            sets.emplace_back();
            set = &sets.back();
            set->first = i;
        }
        set->rows.push_back(r);
    }
    for (auto& s : sets) {
        // The table, index, change and plan columns are taken from the first row alone, here and
        // in the group operations, so only `column` needs checking on every row.
        const DescriptionRow& f = s.rows.front();
        s.usable = isIdentifier(f.table) && isIdentifier(f.idxColumn) && isIdentifier(f.modifyIndex) &&
                   isIdentifier(f.inPlan);
        // One unsuitable column rules out the whole set, since all its columns go into the same
        // statement.
        for (const auto& r : s.rows)
            if (!isIdentifier(r.column)) s.usable = false;
    }
    return sets;
}

void traceDescription(WorkFile* ctx, const std::string& key, const std::vector<DescriptionRow>& rows) {
    if (!tracing(ctx)) return;
    IOPipes* out = DBgetIOpipes(ctx);
    SYSmessageEx(ctx, "Sync", 23, MSG_REPORT, nullptr, key.c_str());
    for (const auto& r : rows) {
        for (const std::string* v : {&r.driver, &r.dbname, &r.table, &r.idxAttrib, &r.idxColumn, &r.attrib,
                                     &r.column, &r.modifyIndex, &r.inPlan})
            IOwprintf(out, " %s", v->c_str());
        IOwprintf(out, "\n");
    }
}

// At the start of a row set: its first attribute and those of every later description row.
void traceRowSet(WorkFile* ctx, const std::vector<DescriptionRow>& all, const RowSet& set, bool reading) {
    if (!tracing(ctx)) return;
    // One line: the first attribute and " + " with each later one.
    std::string names = set.rows.front().attrib;
    // Runs over all description rows, not just those of the set: with attributes a, b, c and a set
    // that starts at 1, the line reads "b + c".
    for (std::size_t i = set.first + 1; i < all.size(); ++i)
        names += " + " + all[i].attrib;
    SYSmessageEx(ctx, "Sync", 24, MSG_REPORT, nullptr, names.c_str());
    SYSmessageEx(ctx, "Sync", reading ? 27 : 25, MSG_REPORT);
}

void traceStatement(WorkFile* ctx, const std::string& statement) {
    if (tracing(ctx)) IOwprintf(DBgetIOpipes(ctx), "%s\n", statement.c_str());
}

// ---- plans ----

struct PlanIdentity {
    // A plan is identified by its name and segment number; the latter is stored in column typ. The
    // version is not part of the identity, so a new version updates the plan's row instead of
    // adding one.
    bool valid = false;
    std::string name;
    int version = 0;
    int segment = 0;
};

// `valid` is set only after both the plan and its segment could be read, so a caller never gets a
// valid identity that is half filled.
PlanIdentity planIdentity(DBPlan* plan) {
    PlanIdentity p;
    if (!plan) return p;
    PlanSettings ps{};
    if (DBreturnPlanSettings(plan, &ps) != 0) return p;
    SegmentSettings ss{};
    DBSegment* seg = DBownerOfPlan(plan);
    if (!seg || DBreturnSegmentSettings(seg, &ss) != 0) return p;
    p.valid = true;
    p.name = ps.name;
    p.version = ps.version;
    p.segment = ss.number;
    return p;
}

// Null when the settings cannot be read. takeGroup compares these pointers, so such objects form
// groups among themselves, and writeGroup turns those away because planIdentity rejects a null
// plan.
DBPlan* planOf(DBObject* o) {
    ObjectSettings os{};
    if (DBreturnObjectSettings(o, &os) != 0) return nullptr;
    return os.plan;
}

// The plan's number in "SyncPlanNames", its row made or its version brought up to date. 0 when it cannot
// be had; `failed` is set when a statement failed.
long planNumber(IOPipes* out, ExtdbConnection* c, const PlanIdentity& p, bool& failed) {
    // Looks the plan up first, then updates or inserts. Repeated calls for the same plan and
    // version are harmless: they find the row up to date and issue just the SELECT, which is what
    // happens when writeGroup calls this after SyncWrite.
    std::string typ = std::to_string(p.segment);
    std::string version = std::to_string(p.version);
    Rows rows;
    if (query(out, c, "SELECT lfdNum, version FROM SyncPlanNames WHERE name=? AND typ=?", {p.name, typ}, &rows) !=
        0) {
        failed = true;
        return 0;
    }
    if (!rows.values.empty() && !rows.nulls[0][0]) {
        long number = std::strtol(rows.values[0][0].c_str(), nullptr, 10);
        // A NULL version counts as different and is therefore filled in.
        bool same = !rows.nulls[0][1] && std::strtol(rows.values[0][1].c_str(), nullptr, 10) == p.version;
        if (!same &&
            query(out, c, "UPDATE SyncPlanNames SET version=? WHERE lfdNum=?", {version, std::to_string(number)},
                  nullptr) != 0)
            failed = true;
        // The number is returned even if the update failed, so a caller that depends on the
        // recorded version must look at `failed` as well, as SyncWrite does.
        return number;
    }
    Rows max;
    if (query(out, c, "Select MAX(lfdNum) FROM SyncPlanNames", {}, &max) != 0) {
        failed = true;
        return 0;
    }
    // MAX over an empty table yields one row holding NULL, so the first plan gets 1; with 7 as the
    // highest number the next is 8. This keeps 0 free to mean that there is no number.
    long number = 1;
    if (!max.values.empty() && !max.nulls[0][0]) number = std::strtol(max.values[0][0].c_str(), nullptr, 10) + 1;
    if (query(out, c, "INSERT INTO SyncPlanNames (lfdNum, name, inUse, typ, version) VALUES (?, ?, '0', ?, ?)",
              {std::to_string(number), p.name, typ, version}, nullptr) != 0) {
        failed = true;
        return 0;
    }
    return number;
}

// ---- the group operations ----

struct Run {
    // The state of one command, passed by reference down to the single statement, so that a
    // failure noted in writeGroup reaches the decision between commit and rollback in SyncWrite.
    WorkFile* ctx = nullptr;
    IOPipes* out = nullptr;
    ExtdbConnection* c = nullptr;
    bool failed = false;  // a write statement failed
    bool changed = false; // a read changed an object
};

// Must run within the work-file transaction that onSelection or SyncRead has started, because it
// registers the object there before changing it. A null value means there is nothing to set.
void setAttribute(Run& run, DBObject* o, const std::string& name, const std::string* value) {
    if (!value) return;
    SYSmessageEx(run.ctx, "Sync", 20, MSG_REPORT, nullptr, name.c_str(), value->c_str());
    // The object's state before the change is kept for undo, once per object and step.
    DBtransactionKeepObject(run.ctx, o);
    if (DBmodifyAttributeValue(o, name.c_str(), value->c_str(), 0) != 0)
        SYSmessageEx(run.ctx, "Sync", 21, MSG_REPORT, nullptr, name.c_str(), value->c_str());
    else
        run.changed = true;
}

// Writes one row per object into each table described for the key. The objects of a group share
// their plan, so its identity and number are determined once, from the first object.
void writeGroup(Run& run, const std::vector<DBObject*>& group, const std::string& key) {
    PlanIdentity plan = planIdentity(planOf(group.front()));
    if (!plan.valid) return;
    std::vector<DescriptionRow> all = descriptionRows(run.out, run.c, key, false);
    traceDescription(run.ctx, key, all);
    // Tested before planNumber, so that a class without writing rows makes no entry in
    // SyncPlanNames.
    if (all.empty()) return;
    long number = planNumber(run.out, run.c, plan, run.failed);
    if (number == 0) return;
    std::string version = std::to_string(plan.version);
    std::string planText = std::to_string(number);
    for (const RowSet& set : rowSets(all)) {
        traceRowSet(run.ctx, all, set, false);
        if (!set.usable) {
            SYSmessageEx(run.ctx, "Sync", 32, MSG_WARNING, nullptr, set.rows.front().table.c_str());
            continue;
        }
        const DescriptionRow& f = set.rows.front();
        // The three lists grow in step because parameters are bound by position. With ObjectID,
        // ChangeIndex, InPlan and one attribute column Width, the insert has four marks; the
        // update assigns ChangeIndex, InPlan and Width and takes the ID last, for its WHERE.
        std::string columns = f.idxColumn + ", " + f.modifyIndex + ", " + f.inPlan;
        std::string marks = "?, ?, ?";
        std::string assignments = f.modifyIndex + "=?, " + f.inPlan + "=?";
        for (const auto& r : set.rows) {
            columns += ", " + r.column;
            marks += ", ?";
            assignments += ", " + r.column + "=?";
        }
        std::string exists = "SELECT COUNT(*) FROM " + f.table + " WHERE " + f.idxColumn + "=?";
        std::string insert = "INSERT INTO " + f.table + " (" + columns + ") VALUES (" + marks + ")";
        std::string update = "UPDATE " + f.table + " SET " + assignments + " WHERE " + f.idxColumn + "=?";
        for (DBObject* o : group) {
            std::string id = attributeValue(o, f.idxAttrib);
            // Gathered in the order of set.rows, the order in which the columns were added to both
            // statements.
            std::vector<std::string> values;
            for (const auto& r : set.rows)
                values.push_back(attributeValue(o, r.attrib));
            Rows count;
            int status = query(run.out, run.c, exists, {id}, &count);
            // COUNT(*) returns a row even when nothing matches, so the number in it decides, not
            // the number of rows.
            bool present = status == 0 && !count.values.empty() &&
                           std::strtol(count.values[0][0].c_str(), nullptr, 10) > 0;
            const std::string* last = &insert;
            // After a failed lookup it is unknown whether the row exists, so neither statement is
            // tried.
            if (status == 0) {
                std::vector<std::string> params;
                if (present) {
                    // The order follows the update's assignments, with the ID at the end; the
                    // insert below has the ID first instead.
                    params = {version, planText};
                    params.insert(params.end(), values.begin(), values.end());
                    params.push_back(id);
                    last = &update;
                } else {
                    params = {id, version, planText};
                    params.insert(params.end(), values.begin(), values.end());
                }
                status = query(run.out, run.c, *last, params, nullptr);
            }
            if (status != 0) {
                // The loop goes on with the next object. For SyncWrite the flag later leads to the
                // rollback.
                SYSmessageEx(run.ctx, "Sync", 26, MSG_REPORT, nullptr, id.c_str(), f.table.c_str());
                run.failed = true;
            }
            traceStatement(run.ctx, *last);
        }
    }
}

// Reads in one of two ways. With a plan, one query per table fetches the rows changed since the
// plan's version and the matching object is sought for each. Otherwise every object of the group
// is looked up by its own ID.
void readGroup(Run& run, const std::vector<DBObject*>& group, const std::string& key, bool planMode,
               const PlanIdentity* plan) {
    std::vector<DescriptionRow> all = descriptionRows(run.out, run.c, key, true);
    traceDescription(run.ctx, key, all);
    for (const RowSet& set : rowSets(all)) {
        traceRowSet(run.ctx, all, set, true);
        if (!set.usable) {
            SYSmessageEx(run.ctx, "Sync", 32, MSG_WARNING, nullptr, set.rows.front().table.c_str());
            continue;
        }
        const DescriptionRow& f = set.rows.front();
        std::string columns;
        for (const auto& r : set.rows)
            columns += (columns.empty() ? "" : ", ") + r.column;
        // Plan mode without a valid identity (SyncRead then passes null) falls through to the
        // lookup per object below.
        if (planMode && plan && !f.modifyIndex.empty()) {
            Rows found;
            int status = query(run.out, run.c, "SELECT lfdNum FROM SyncPlanNames WHERE name=? AND typ=?",
                               {plan->name, std::to_string(plan->segment)}, &found);
            // Reading never assigns a plan number: a plan without exactly one usable entry is
            // reported and the table left out.
            if (status != 0 || found.values.size() != 1 || found.nulls[0][0]) {
                SYSmessageEx(run.ctx, "Sync", 29, MSG_REPORT, nullptr, plan->name.c_str(), f.table.c_str());
                continue;
            }
            // The comparison is strict: for a plan at version 4, rows with a change index of 5 or
            // more are fetched and those at 4 are not. The ID stands first in the column list, so
            // the values of a row begin at index 1.
            std::string statement = "SELECT " + f.idxColumn + ", " + columns + " FROM " + f.table + " WHERE " +
                                    f.modifyIndex + ">? AND " + f.inPlan + "=?";
            traceStatement(run.ctx, statement);
            Rows rows;
            if (query(run.out, run.c, statement, {std::to_string(plan->version), trimRight(found.values[0][0])},
                      &rows) != 0)
                continue;
            for (std::size_t i = 0; i < rows.values.size(); ++i) {
                // A row without an ID cannot be matched to an object.
                if (rows.nulls[i][0]) continue;
                std::string id = trimRight(rows.values[i][0]);
                DBObject* target = nullptr;
                // The first object with this ID wins, compared without case. The attribute is read
                // again for every row, so the effort grows with rows times objects.
                for (DBObject* o : group)
                    if (sameNoCase(attributeValue(o, f.idxAttrib), id)) {
                        target = o;
                        break;
                    }
                // Rows whose object is not in the group are ignored; reading creates no objects.
                if (!target) continue;
                for (std::size_t j = 0; j < set.rows.size() && j + 1 < rows.values[i].size(); ++j) {
                    // NULL leaves the attribute as it is, whereas an empty or blank column sets it
                    // to an empty text.
                    if (rows.nulls[i][j + 1]) continue;
                    std::string v = trimRight(rows.values[i][j + 1]);
                    // Index j in the description belongs to j + 1 in the row because of the
                    // leading ID.
                    setAttribute(run, target, set.rows[j].attrib, &v);
                }
            }
            continue;
        }
        std::string statement = "SELECT " + columns + " FROM " + f.table + " WHERE " + f.idxColumn + "=?";
        for (DBObject* o : group) {
            std::string id = attributeValue(o, f.idxAttrib);
            traceStatement(run.ctx, statement);
            Rows rows;
            int status = query(run.out, run.c, statement, {id}, &rows);
            // Exactly one row is required; with none or several the object is reported and stays
            // unchanged.
            if (status != 0 || rows.values.size() != 1) {
                SYSmessageEx(run.ctx, "Sync", 28, MSG_REPORT, nullptr, id.c_str(), f.table.c_str());
                continue;
            }
            // Trailing blanks are the padding of CHAR columns (some servers hand it out), not the value.
            for (std::size_t j = 0; j < set.rows.size() && j < rows.values[0].size(); ++j) {
                // The ID is not selected here, so the index in the row equals that in the
                // description.
                if (rows.nulls[0][j]) continue;
                std::string v = trimRight(rows.values[0][j]);
                setAttribute(run, o, set.rows[j].attrib, &v);
            }
        }
    }
}

// The objects of `objects` from `first` on that form its group: same plan and same key.
std::vector<DBObject*> takeGroup(WorkFile* ctx, std::vector<DBObject*>& objects, std::size_t first,
                                 const SyncKey& key) {
    // Taken objects are replaced by null in `objects`, which tells groupLoop that they are done.
    // The entry at `first` must not be null and `key` must be its key.
    std::vector<DBObject*> group;
    group.reserve(100);
    // Has to be read before the entry is set to null below.
    DBPlan* plan = planOf(objects[first]);
    group.push_back(objects[first]);
    objects[first] = nullptr;
    for (std::size_t i = first + 1; i < objects.size(); ++i) {
        DBObject* o = objects[i];
        if (!o || planOf(o) != plan) continue;
        if (!sameKey(classKey(ctx, o), key)) continue;
        group.push_back(o);
        objects[i] = nullptr;
    }
    return group;
}

enum class Mode { WriteObjects, ReadObjects, WritePlan, ReadPlan };

// The group loop over `objects`.
void groupLoop(Run& run, std::vector<DBObject*> objects, Mode mode, const PlanIdentity* plan) {
    // `objects` is the loop's own copy, as takeGroup punches holes into it. With A1, B1, A2 from
    // two classes of one plan, the first pass takes A1 and A2, the second B1, and the third finds
    // null.
    for (std::size_t i = 0; i < objects.size(); ++i) {
        if (!objects[i]) continue;
        SyncKey key = classKey(run.ctx, objects[i]);
        if (!key.valid) continue;
        std::vector<DBObject*> group = takeGroup(run.ctx, objects, i, key);
        switch (mode) {
        case Mode::WritePlan:
            SYSmessageEx(run.ctx, "Sync", 30, MSG_REPORT, nullptr, key.text.c_str());
            [[fallthrough]];
        case Mode::WriteObjects:
            writeGroup(run, group, key.text);
            break;
        case Mode::ReadObjects: readGroup(run, group, key.text, false, nullptr); break;
        case Mode::ReadPlan: readGroup(run, group, key.text, true, plan); break;
        }
        // SyncWrite writes all or nothing: after a failure the rest would be rolled back anyway.
        if (mode == Mode::WritePlan && run.failed) break;
    }
}

std::vector<DBObject*> selectedObjects(WorkFile* ctx) {
    std::vector<DBObject*> objects;
    for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o))
        objects.push_back(o);
    return objects;
}

// Collects the objects first, so that the later work does not depend on walking the plan's list
// while objects change.
std::vector<DBObject*> planObjects(DBPlan* plan, bool changedOnly) {
    std::vector<DBObject*> objects;
    for (DBObject* o = DBfirstObjectOfPlan(plan); o; o = DBnextObjectOfPlan(o)) {
        if (changedOnly) {
            ObjectSettings os{};
            // Keeps an object when at least one of the three lowest flag bits is set: 0x0A passes
            // because of 0x02, 0x08 does not. An object whose settings cannot be read is left out.
            if (DBreturnObjectSettings(o, &os) != 0 || !(os.flagWord & 0x07)) continue;
        }
        objects.push_back(o);
    }
    return objects;
}

struct Login {
    std::string source, user, password;
    // Covers the exits that come before connect has wiped the password, such as a missing plan.
    ~Login() { wipe(password); }
};

ExtdbConnection* connect(WorkFile* ctx, Login& login) {
    ExtdbConnection* c = EXTDBexternDbConnect(DBgetIOpipes(ctx), "ODBC", login.source.c_str(), login.user.c_str(),
                                              login.password.c_str(), 0);
    // Wiped whether or not the connection was made, so one Login serves for a single attempt.
    wipe(login.password);
    // The password is never shown: the message names the source and the user only.
    if (!c) SYSmessageEx(ctx, "SyncDatabase", 3, MSG_ERROR, nullptr, login.source.c_str(), login.user.c_str());
    return c;
}

// The database must be given as a switch, while user and password may fall back to variables and
// may be empty. On false the message has already been shown.
bool readLogin(WorkFile* ctx, int argc, char** argv, Login& login) {
    const char* source = SYShasValueSwitchText(argc, argv, "DATABASE");
    if (!source) {
        SYSmessageEx(ctx, "SyncDatabase", 2, MSG_ERROR);
        return false;
    }
    login.source = source;
    login.user = switchOrVariable(ctx, argc, argv, "USER", "SYSTEM.DBusername");
    login.password = switchOrVariable(ctx, argc, argv, "PASSWORD", "SYSTEM.DBpassword");
    return true;
}

// The work of SyncDatabaseWrite and SyncDatabaseRead.
CommandResult onSelection(int argc, char** argv, WorkFile* ctx, const char* section, bool reading) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, section, 1, MSG_WARNING);
        return 0;
    }
    Login login;
    if (!readLogin(ctx, argc, argv, login)) return 1;
    std::vector<DBObject*> objects = selectedObjects(ctx);
    Run run;
    run.ctx = ctx;
    run.out = DBgetIOpipes(ctx);
    run.c = connect(ctx, login);
    if (!run.c) return 1;
    // Only reading changes the work file and needs its transaction. It starts after the connection
    // is made, so a failed login leaves none open.
    if (reading) DBtransactionStartNamed(ctx, section);
    groupLoop(run, std::move(objects), reading ? Mode::ReadObjects : Mode::WriteObjects, nullptr);
    if (reading) DBtransactionEnd(ctx);
    EXTDBexternDbDisconnect(run.out, run.c);
    return 0;
}

} // namespace

TERVALO_EXPORT CommandResult SyncDatabaseCreate(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) SYSmessageEx(ctx, "SyncDatabaseCreate", 1, MSG_WARNING);
    const char* database = SYShasValueSwitchText(argc, argv, "DATABASE");
    if (!database) {
        SYSmessageEx(ctx, "SyncDatabase", 2, MSG_ERROR);
        return 1;
    }
    std::string connection = database;
    runSqlquery(ctx, connection,
                "CREATE TABLE SyncDescription (ObjClass CHAR(40), Driver CHAR(10), DBname CHAR(50), "
                "Tabelle CHAR(40), IdxAttrib CHAR(20), IdxSpalte CHAR(20), Attrib CHAR(20), Art CHAR(1), "
                "Spalte CHAR(20), InUse CHAR(20), InPlan CHAR(20), ModifyIndex CHAR(20), "
                "constraint PK__Key_SyncDescription primary key (ObjClass, Attrib, Art))");
    runSqlquery(ctx, connection, "CREATE INDEX SyncDescriptionIdx ON SyncDescription (ObjClass)");
    runSqlquery(ctx, connection,
                "CREATE TABLE SyncPlanNames (lfdNum INTEGER constraint PK__Key_SyncGlobalChangeflag primary key , "
                "name    CHAR(30), inUse   CHAR(1), typ     INTEGER, version INTEGER, constraint  "
                "UQ__Key_SyncGlobalChangeflag2 UNIQUE (name,typ))");
    ExtdbConnection* c = EXTDBgetConnection(connection.c_str());
    IOPipes* out = DBgetIOpipes(ctx);

    std::vector<DBObject*> objects = selectedObjects(ctx);
    // Objects are grouped by key alone here, unlike in takeGroup: those of one class share a table
    // even when they belong to different plans.
    std::vector<bool> handled(objects.size(), false);
    for (std::size_t i = 0; i < objects.size(); ++i) {
        if (handled[i]) continue;
        SyncKey key = classKey(ctx, objects[i]);
        if (!key.valid) continue;
        std::vector<Column> columns;
        // Starts at i itself, so the first object passes through the same collection as the
        // others.
        for (std::size_t j = i; j < objects.size(); ++j) {
            if (handled[j]) continue;
            if (j != i && !sameKey(classKey(ctx, objects[j]), key)) continue;
            collectColumns(objects[j], columns);
            handled[j] = true;
        }
        if (columns.empty()) continue;
        std::string table = tableOf(key.text);
        // Cuts off "KEY_", so table KEY_Beam gets the constraint PK__Key_Beam.
        std::string suffix = table.substr(4);
        if (!isIdentifier(table)) {
            SYSmessageEx(ctx, "SyncDatabaseCreate", 2, MSG_WARNING, nullptr, key.text.c_str(), table.c_str());
            continue;
        }
        // The description rows inserted below refer to ObjectID, ChangeIndex and InPlan by name,
        // so a renaming has to be made in both places.
        std::string definition = "ObjectID CHAR(20) constraint PK__Key_" + suffix +
                                 " primary key, ChangeIndex INTEGER, InUse CHAR(1), inPlan INTEGER";
        // Points into `columns`, which must not grow from here on.
        std::vector<const Column*> kept;
        for (const auto& col : columns) {
            if (!isIdentifier(col.name)) {
                SYSmessageEx(ctx, "SyncDatabaseCreate", 3, MSG_WARNING, nullptr, key.text.c_str(),
                             col.name.c_str());
                continue;
            }
            definition += ", " + col.name + " CHAR(" + std::to_string(col.length) + ")";
            kept.push_back(&col);
        }
        if (kept.empty()) continue;
        runSqlquery(ctx, connection, "CREATE TABLE " + table + " (" + definition + ")");
        // The table has been requested by now, but without a connection under this name its
        // description rows cannot be inserted.
        if (!c) continue;
        // Each attribute is described for writing, to a column of its own name and identified by
        // $ID. No rows with direction "R" are made here, so reading needs a description from
        // elsewhere.
        for (const Column* col : kept)
            query(out, c,
                  "INSERT INTO SyncDescription (ObjClass, Driver, DBname, Tabelle, IdxAttrib, IdxSpalte, Attrib, "
                  "Art, Spalte, InUse, InPlan, ModifyIndex) VALUES (?, 'ODBC', ?, ?, '$ID', 'ObjectID', ?, 'W', ?, "
                  "'InUse', 'InPlan', 'ChangeIndex')",
                  {key.text, connection, table, col->name, col->name}, nullptr);
    }
    return 0;
}

TERVALO_EXPORT CommandResult SyncDatabaseWrite(int argc, char** argv, WorkFile* ctx) {
    return onSelection(argc, argv, ctx, "SyncDatabaseWrite", false);
}

TERVALO_EXPORT CommandResult SyncDatabaseRead(int argc, char** argv, WorkFile* ctx) {
    return onSelection(argc, argv, ctx, "SyncDatabaseRead", true);
}

// The plan is determined before connecting, so a missing plan costs no connection. After that the
// order is fixed: database transaction, plan version, rows, then commit or rollback.
TERVALO_EXPORT CommandResult SyncWrite(int argc, char** argv, WorkFile* ctx) {
    Login login;
    if (!readLogin(ctx, argc, argv, login)) return 1;
    DBPlan* plan = DBgetOpenPlan(ctx);
    if (!plan) {
        SYSerrorMessage(ctx, 102);
        return 1;
    }
    PlanIdentity identity = planIdentity(plan);
    std::vector<DBObject*> objects = planObjects(plan, true);
    Run run;
    run.ctx = ctx;
    run.out = DBgetIOpipes(ctx);
    run.c = connect(ctx, login);
    if (!run.c) return 0;
    // Opened before planNumber is called, so that the version and the rows stand or fall together.
    if (EXTDBtransaction(run.out, run.c, 1) != 0) {
        SYSmessageEx(ctx, "Sync", 33, MSG_ERROR);
        EXTDBexternDbDisconnect(run.out, run.c);
        return 0;
    }
    bool recorded = false;
    if (identity.valid) {
        bool failed = false;
        // Both conditions count, since planNumber returns a number even when its update failed.
        // The version is recorded here even if no object has changed.
        recorded = planNumber(run.out, run.c, identity, failed) != 0 && !failed;
    }
    if (!recorded) {
        SYSmessageEx(ctx, "Sync", 22, MSG_REPORT, nullptr, identity.name.c_str());
        run.failed = true;
    }
    if (!run.failed) groupLoop(run, std::move(objects), Mode::WritePlan, &identity);
    if (run.failed) {
        // Nothing of a failed write stays: neither rows nor the plan's version.
        EXTDBtransaction(run.out, run.c, 4);
        SYSmessageEx(ctx, "Sync", 33, MSG_ERROR);
    } else if (EXTDBtransaction(run.out, run.c, 2) == 0) {
        SYSmessageEx(ctx, "Sync", 31, MSG_REPORT);
    } else {
        // A commit that was refused is followed by a rollback, so the connection is not closed
        // with the transaction still pending.
        EXTDBtransaction(run.out, run.c, 4);
        SYSmessageEx(ctx, "Sync", 33, MSG_ERROR);
    }
    EXTDBexternDbDisconnect(run.out, run.c);
    return 0;
}

TERVALO_EXPORT CommandResult SyncRead(int argc, char** argv, WorkFile* ctx) {
    Login login;
    if (!readLogin(ctx, argc, argv, login)) return 1;
    DBPlan* plan = DBgetOpenPlan(ctx);
    if (!plan) {
        SYSerrorMessage(ctx, 102);
        return 1;
    }
    PlanIdentity identity = planIdentity(plan);
    // All objects of the plan, changed or not, because the change index in the database decides
    // what is newer.
    std::vector<DBObject*> objects = planObjects(plan, false);
    Run run;
    run.ctx = ctx;
    run.out = DBgetIOpipes(ctx);
    run.c = connect(ctx, login);
    if (!run.c) return 0;
    // One transaction spans all groups, so the objects kept by setAttribute belong to a single
    // step.
    DBtransactionStartNamed(ctx, "SyncRead");
    groupLoop(run, std::move(objects), Mode::ReadPlan, identity.valid ? &identity : nullptr);
    DBtransactionEnd(ctx);
    EXTDBexternDbDisconnect(run.out, run.c);
    return 0;
}
