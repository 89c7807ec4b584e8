// What the station diagram commands share: the station tables, the records on the diagram's elements and
// the attribute readers.
//
// A station diagram (`CircuitObject`) is an object of the station's plan with the key 6565 and the
// information elements "SID" (the station's id) and "SPTR" (the station object as "PTR_%lx"). Its feeder
// number texts and feeder switch symbols carry the record "LTGPTR" (the feeder's line object), its coupling
// symbols the records "vonschiene" and "nachschiene" (the two busbar names). The states of the switches live
// in the external tables STATIONSBELEGUNG (feeders) and STATIONINNEN (couplings), which the network tracer
// reads too; every value passes into a statement as a bound parameter.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core.h"
#include "support/cmdlib.h"

namespace spezial::circuits {

constexpr int16_t kCircuitKey = 6565;

// The attribute readers of the command support library, which the editing commands use too.
using ::constr_getAttributeText;
using ::constr_getObjectId;

// One row of a query result; a missing value reads as the empty text.
using Row = std::vector<std::string>;
// Runs a statement with bound parameters on the connection. Answers false when the connection refused it
// (the driver has said why on the console).
bool circ_query(WorkFile* ctx, ExtdbConnection* connection, const char* statement,
                const std::vector<std::string>& params, std::vector<Row>* rows);

// The value of an element's information record, or none.
std::optional<std::string> circ_getInfoRecord(const DBItem* item, const char* name);
// Sets a record: an old one of that name goes first. The value is stored with its terminating NUL.
bool circ_setInfoRecord(DBItem* item, const char* name, const std::string& value);
// The object named by a handle text, or none.
DBObject* circ_objectOfRef(WorkFile* ctx, const std::string& ref);
std::string circ_ref(const DBItem* item);

// A feeder state word and the symbol number that shows it.
struct SwitchStateWord {
    const char* word;
    int symbol;
};

// "Fehler: Nicht mit MDB %s verbunden !\n" when the connection does not exist.
ExtdbConnection* circ_connection(WorkFile* ctx, const char* name);

// The station's feeder rows of STATIONSBELEGUNG, with the matching done by Circuit.
struct FeederRecord {
    DBObject* line = nullptr;
    DBPoint* point = nullptr;
    int number = 0;
    bool found = false;
    std::string state, lineId, busbar, name, fuse;
};
// Reads the six columns for the station id; false when the statement failed.
bool circ_readFeeders(WorkFile* ctx, ExtdbConnection* c, const std::string& stationId, bool trace,
                      std::vector<Row>* rows);
FeederRecord circ_feederFromRow(const Row& row);

} // namespace spezial::circuits
