// The electric-network tracer: role definitions, station tables, the trace engine and its results.
//
// A trace knows nothing fixed about cables, stations or switches. The command line says, in role groups,
// which drawing elements are network lines, stops, stations (decided from the station tables), junctions,
// power sources and subnetwork borders; the engine walks lines from knot to knot by the mutual recursion of
// trace_walkLine and trace_visitKnot, records what it meets in the context's result list, and the output
// turns that list into colours, attributes and the user exit's text.
//
// State and lifecycle: a TraceContext lives for one command (or, holding only role lists, as a stored
// template for the life of the library). A trace marks every line element it enters with the highlight 9
// ("visited"); a marked line is never entered again, which ends cycles, and the mark stays after the command
// unless "RESETHIGHLIGHT" removes it. Station query results are kept as information records (system flag 8)
// on the elements they concern when the command asks for "CACHE".
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core.h"

namespace verfolg {

constexpr int kSymbolRole = 16; // PointerTyp of symbols
constexpr int kLineRole = 8;    // PointerTyp of strings
constexpr int kMidContacts = 1;
constexpr int kDefaultOff = 2;
constexpr const char* kModule = "verfolg";
constexpr const char* kSection = "NETFOLLOW";

// A range list {count of bound values, from1, to1, ...}; empty when none was given (which passes everything).
using ShortRanges = std::vector<int16_t>;
using LongRanges = std::vector<int32_t>;

int pulldown_nthInRanges(const int32_t* ranges, int index);

struct TraceRoleEntry {
    int kind = 0;
    int flags = 0;
    ShortRanges keys;
    LongRanges numbers;
    bool hasValue = false, hasName = false, hasBusbar = false;
    std::string attrValue, attrName, busbar;
};

// Symbol entries first, line entries second; the entry given last on the command line is tested first.
struct TraceRoleList {
    std::vector<TraceRoleEntry> symbols, lines;
};
using Roles = std::shared_ptr<TraceRoleList>; // none: the role is absent

// The switches of one role group.
struct RoleGroup {
    const char* keys;
    const char* attrName;
    const char* attrValue;
    const char* busbar; // none for groups without
    const char* symbolCloser;
    const char* lineCloser;
    bool contacts = false; // LEITUNGS: "EndContacts", "MidContacts" and the default entry
};
extern const RoleGroup kStartGroup, kStopGroup, kJunctionGroup, kDbstopGroup, kLeitungsGroup, kPwrsrcGroup,
    kPwrpathGroup, kSubnetstopGroup, kPerisymGroup, kPerilineGroup, kMainlineGroup;

Roles trace_parseGroup(int argc, char** argv, const RoleGroup& group);
// The generic parser: one closing switch of the given element kind.
Roles trace_parseRoles(int argc, char** argv, const char* keys, const char* number, const char* attrName,
                       const char* attrValue, const char* busbar, int kind);

// One query result: rows of cells, an absent cell as none.
struct Rows {
    std::vector<std::vector<std::optional<std::string>>> rows;
    std::string cell(std::size_t row, std::size_t col) const {
        if (row >= rows.size() || col >= rows[row].size() || !rows[row][col]) return "";
        return *rows[row][col];
    }
};
std::string trace_encodeRows(const Rows& rows);
Rows trace_decodeRows(const std::string& text);

enum TraceElementKind : int {
    LEITUNG = 1,
    STOP = 2,
    DBSTOP_ON = 3,
    DBSTOP_OFF = 4,
    ANSCHLUSS = 5,
    KNOT = 6,
    START = 7,
    POWER = 8,
    STRANG = 9,
    OFFEN_INNEN = 10,
    IMPULS = 11,
};
const char* trace_kindWord(int kind);

struct TraceResultElement {
    int kind = 0;
    DBItem* element = nullptr;
    int level = 0;
    double key = 0;
    int bits = 0; // power-direction bits, or the feeder number of a STRANG record
    std::string text;
};

struct TraceContext {
    std::string templateName;
    WorkFile* wf = nullptr;
    int argc = 0;
    char** argv = nullptr;
    double tolerance = 0;
    std::string isaName, odbcName;
    ExtdbConnection* connection = nullptr;
    bool connectionNamed = false;
    Roles pwrpath, pwrsrc, stop, dbstop, leitungs, junction, subnetstop;
    std::vector<TraceResultElement> results;
    std::vector<DBPoint*> visited;
    double box[4] = {0, 0, 0, 0};
    std::string reloadLayer;
    DBSegment* reloadSegment = nullptr;
    std::string format;
    int depthLimit = 200;
    double distanceLimit = 1.7976931348623157e308;
    bool tempState = false;
    std::string colourColumn, colourAttr, stationColour;
    double firstSource[2] = {0, 0};
    int sources = 0;
    int pwrMultiSource = 0;
    bool cache = false, silent = false, debug = false;
    int offsetCollision = 10;
    std::string dirAttr, dirExistsAttr;
    std::string feederRecord = ".con";
    bool colOnlyFromPwr = false, markRing = false, colKnots = false, createColQtx = false,
         resetHighlight = false, readOnly = false;
    int pwrNoSource = 0;
    ExtdbConnection* scada = nullptr;
    std::string scadaName, worldAttr;
    std::string defaultBusbar = "n.n.";
};

// Roles and station tables.
const TraceRoleEntry* trace_matchRole(DBPoint* point, const TraceRoleList* roles, TraceContext* ctx,
                                      DBPoint* linePoint);
int trace_queryCached(TraceContext* ctx, ExtdbConnection* connection, const char* statement,
                      const std::vector<std::string>& params, Rows& out, DBItem* element,
                      const char* recordName);
bool trace_breakerOffline(TraceContext* ctx, DBPoint* at, const std::string& name);
bool trace_checkedIdentifier(const std::string& name);
std::string trace_identifier(DBPoint* point, const std::string& attribute);
std::string trace_attr(const DBItem* item, const std::string& path, bool* exists = nullptr);
bool trace_startsWith(const std::string& text, const char* prefix);
bool trace_equalNoCase(const std::string& a, const std::string& b);
bool trace_debugOn(TraceContext* ctx);
// A message of the tracer's section formatted with its arguments, for a report line; not shown on its own.
template <class... A> std::string trace_messageText(int number, const A&... args) {
    char* format = SYSmessageString("NETFOLLOW", number, 1);
    MessageArg packed[sizeof...(A) + 1] = {tervalo_detail::toMessageArg(args)...};
    char* text = format ? SYSformatMessage(format, packed, static_cast<int>(sizeof...(A))) : nullptr;
    std::string out = text ? text : "";
    Free(text);
    Free(format);
    return out;
}

// The engine.
struct KnotCandidates {
    std::vector<DBPoint*> points;
    bool searched = false;
    bool extended = false;
};
const TraceRoleEntry* trace_findAtKnot(DBPoint* point, DBPoint** found, const Roles& roles, TraceContext* ctx,
                                       KnotCandidates& candidates);
std::vector<DBPoint*> trace_knotNeighbours(DBPoint* point, TraceContext* ctx, bool all,
                                           KnotCandidates& candidates);
int trace_visitKnot(TraceContext* ctx, DBPoint* point, int level, double key, double distance, int* power);
int trace_walkLine(TraceContext* ctx, DBPoint* entry, int level, double key, double distance, int* power);
struct FeederState {
    int feeder = -1;
    std::string busbar; // in/out
    int mismatch = 1;
    std::string colour;
    bool lowVoltage = false, impulse = false;
};
bool trace_feederPasses(TraceContext* ctx, DBPoint* line, DBPoint* station, FeederState& state,
                        bool wantMismatch, const TraceRoleEntry* entry);
void trace_fetchStationFeeders(TraceContext* ctx, DBPoint* station, const std::vector<DBPoint*>& neighbours);
void trace_reloadAround(TraceContext* ctx, DBPoint* point);
void trace_countSource(TraceContext* ctx, DBPoint* at, bool lowVoltage, const std::string& colour,
                       int* power);
bool trace_directionHolds(TraceContext* ctx, DBPoint* point);
bool trace_directionExists(TraceContext* ctx, DBPoint* point);
bool trace_scadaPowerOnline(TraceContext* ctx, DBPoint* source);
int trace_directionBits(DBPoint* point);
void trace_takeStationColour(TraceContext* ctx, const std::string& colour);
// Runs a call on a private stack of the given size when it is larger than 0; answers false when that stack
// cannot be had (the call did not run).
bool trace_onPrivateStack(std::size_t bytes, void (*call)(void*), void* data);

// Results.
int trace_addResult(TraceContext* ctx, int kind, DBItem* element, int level, double key);
int trace_addResultText(TraceContext* ctx, int kind, DBItem* element, int level, double key, int number,
                        const std::string& text);
void trace_outputResult(TraceContext* ctx, int mode, const char* userExit);
std::string trace_userExitText(TraceContext* ctx, const char* userExit, int index, int colour);
DBObject* trace_objectOf(DBItem* element);
void trace_debugMarker(WorkFile* wf, double x, double y, int number);

} // namespace verfolg
