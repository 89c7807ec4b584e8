/*
 * Runs bound-parameter statements against an external database and reads or writes text records on
 * plan elements. Query results are copied into plain string rows, so callers never hold driver
 * memory. For feeders, circ_readFeeders fetches the rows and circ_feederFromRow turns each into a
 * record by column position, so the two must change together.
 */
#include "circuits/circuit_common.h"

#include <cstring>

namespace spezial::circuits {

bool circ_query(WorkFile* ctx, ExtdbConnection* connection, const char* statement,
                const std::vector<std::string>& params, std::vector<Row>* rows) {
    // These pointers borrow the text of params, which must stay unchanged until the query call
    // returns.
    std::vector<const char*> p;
    for (const std::string& s : params)
        p.push_back(s.c_str());
    char*** result = nullptr;
    int nr = 0, nc = 0;
    int rc = EXTDBexternQueryString(DBgetIOpipes(ctx), connection, statement, p.data(),
                                    static_cast<int>(p.size()), &result, &nr, &nc);
    if (rc != 0) return false;
    // A null rows runs the statement and discards its result; on failure the caller's rows keep
    // their old content.
    if (rows) {
        rows->clear();
        for (int r = 0; r < nr; ++r) {
            Row row;
            for (int c = 0; c < nc; ++c)
                row.emplace_back(result[r][c] ? result[r][c] : "");
            rows->push_back(std::move(row));
        }
    }
    EXTDBfreeResults(result, nr, nc);
    return true;
}

std::optional<std::string> circ_getInfoRecord(const DBItem* item, const char* name) {
    DBInfoRecord* r = item ? DBfindInformationRecord(item, name) : nullptr;
    if (!r) return std::nullopt;
    int length = 0;
    DBreturnInformationRecord(r, nullptr, nullptr, nullptr, &length);
    // The first call only asks for the length, the second fills the buffer. The spare byte
    // guarantees a NUL for strlen: a reported length of 3 gives 4 bytes, and "AB" is then trimmed
    // to 2.
    std::string value(static_cast<std::size_t>(std::max(length, 0)) + 1, '\0');
    int room = length + 1;
    DBreturnInformationRecord(r, nullptr, nullptr, value.data(), &room);
    value.resize(std::strlen(value.c_str()));
    return value;
}

bool circ_setInfoRecord(DBItem* item, const char* name, const std::string& value) {
    if (DBInfoRecord* old = DBfindInformationRecord(item, name)) DBdeleteInformationRecord(item, old);
    return DBaddInformationRecord(item, name, value.c_str(), static_cast<int>(value.size()) + 1) != nullptr;
}

DBObject* circ_objectOfRef(WorkFile* ctx, const std::string& ref) {
    DBItem* h = SYSparseObjectRef(ctx, ref.c_str());
    // A reference can name another kind of item, so the type is checked before the cast.
    return h && DBreturnPointerTyp(h) == PT_OBJECT ? static_cast<DBObject*>(h) : nullptr;
}

std::string circ_ref(const DBItem* item) {
    char b[40];
    SYSformatObjectRef(item, b);
    return b;
}

ExtdbConnection* circ_connection(WorkFile* ctx, const char* name) {
    ExtdbConnection* c = EXTDBgetConnection(name);
    if (!c) IOwprintf(DBgetIOpipes(ctx), "Fehler: Nicht mit MDB %s verbunden !\n", name);
    return c;
}

bool circ_readFeeders(WorkFile* ctx, ExtdbConnection* c, const std::string& stationId, bool trace,
                      std::vector<Row>* rows) {
    if (trace) IOwprintf(DBgetIOpipes(ctx), "Station %s\n", stationId.c_str());
    // Without ORDER BY, the row order is up to the database.
    return circ_query(ctx, c,
                      "SELECT ABGANG, ZUSTAND, LEITUNGISA, SCHIENE, ABGANGNAME, SICHERUNGSWERT FROM "
                      "STATIONSBELEGUNG WHERE STATIONISA = ?",
                      {stationId}, rows);
}

namespace {
std::string cut(const std::string& s, std::size_t n) {
    return s.size() > n ? s.substr(0, n) : s;
}
} // namespace

FeederRecord circ_feederFromRow(const Row& row) {
    FeederRecord f;
    // A short row reads as empty texts, which makes the number 0.
    auto at = [&](std::size_t i) { return i < row.size() ? row[i] : std::string(); };
    f.number = std::atoi(at(0).c_str());
    // Limits count bytes: a 100-byte state keeps its first 79.
    f.state = cut(at(1), 79);
    f.lineId = cut(at(2), 79);
    f.busbar = cut(at(3), 79);
    f.name = cut(at(4), 255);
    f.fuse = cut(at(5), 255);
    return f;
}

} // namespace spezial::circuits
