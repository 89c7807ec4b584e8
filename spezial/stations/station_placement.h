// The per-station driver between the station-text commands and the placement engine, and what the commands
// share: the position table of placed texts, the time-stamp lines and the switch readers.
#pragma once

#include <string>
#include <vector>

#include "stations/stx_engine.h"

namespace spezial::stations {

struct StationPlacementOptions {
    double radius = 0;    // RADIUS
    double minRadius = 0; // MINRADIUS
    KeyList stringKeys, textKeys, stringDkys, textDkys, symbolNumbers, skipDkys, movedStrings;
    double step = 1.0;
    stx_ClearanceSettings distances;
    bool reset = false;
    bool makeTheBest = false;
    bool checkOnly = false;
    bool show = false;
};

// Places the texts of one station around (x, y): all of them together, or `text` alone with the station's
// other texts as obstacles. Results reach the caller through the work file, the run state and the console.
void stpos_placeStation(WorkFile* ctx, DBSegment* symbolSegment, const KeyList& stationKeys,
                        DBObject* station, DBText* text, double x, double y,
                        const StationPlacementOptions& options);
// Puts the station's texts back onto the station point and marks the station "reset".
void stpos_resetStation(WorkFile* ctx, DBObject* station, double x, double y, const KeyList& movedStrings);
void stpos_setInfo(WorkFile* ctx, DBObject* object, const char* name, const char* value);
void stpos_deleteInfo(WorkFile* ctx, DBObject* object, const char* name);

// The label padded to 70 characters and the local time of day, into `line`, and printed.
void stpos_timeStamp(WorkFile* ctx, bool newlineBefore, bool newlineAfter, const char* label,
                     std::string& line);
// The closing lines of a placement run: how many were handled as `countLabel`, how many stayed in conflict,
// the attempt statistics and the running time from `start` to now, stamped `endLabel`.
void stpos_printRunSummary(WorkFile* ctx, const char* countLabel, int count, const std::string& start,
                           const char* endLabel);

// The value of a value switch whose name must be given in full: the core also takes a leading abbreviation
// of a name, so "odbc/..." would otherwise answer for "odbctable".
const char* stpos_exactValue(int argc, char** argv, const char* name);

// The switches STPos and TxtFrei read alike: the key lists of what is placed and what is moved, the search
// step (the caller's default stays when STEP is missing) and the clearances.
void stpos_readPlacementSwitches(int argc, char** argv, StationPlacementOptions& options);
// The bounds of the step and the clearances against the radius; false after the message of each broken one.
bool stpos_checkPlacementSwitches(IOPipes* out, const StationPlacementOptions& options);

// ---- The position table of placed station texts ----
struct PositionTable {
    std::string connection, table, project, subproject;
    bool skipEntry = false;
};
struct TextOriginRecord {
    double x = 0, y = 0;
    DBText* text = nullptr;
    double resolution = 0;
    int stored = 0;
};
int existvDB(WorkFile* ctx, const PositionTable& t, double x, double y, double resolution);
int updateDB(WorkFile* ctx, const PositionTable& t, double xFrom, double yFrom, double xTo, double yTo,
             double resolution);
int stpos_storedFlagOfStation(WorkFile* ctx, DBObject* station, const std::vector<TextOriginRecord>& records);
// The resolution of the plan of an object (0.001 when it cannot be read).
double stpos_resolutionOf(DBObject* object);

} // namespace spezial::stations
