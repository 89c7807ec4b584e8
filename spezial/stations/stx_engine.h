// The station text placement engine: outlines of texts and symbols as they are displayed, the rating of a
// position of a station's texts against the strings, texts and symbols around it, the ring search for a
// better position (the "Freistellung"), and the temporary display aids that show what the engine sees.
//
// The engine reads the work file through the core and changes it in two places only: the station texts'
// reference points (and the points of keyed line strings that follow them) when a found position is applied,
// and the three resizing operations of STSize. Each change keeps the changed object for the undo step that
// the driving command records.
//
// Run state (`stx_RunState`): one set per thread that runs a command, set by the driving command at its
// start (`stx_beginRun`) and living until the next command sets it again.
//
//   beginRun ──> outline factors from TSCALEW/TSCALEH, scale varies, counters 0
//      │
//      ├─ stx_checkScaleUniform (per station): scale varies off and the cached scale set when the
//      │  displayed scale is the same all around the station; on otherwise
//      ├─ stx_textOutline: both outline factors := displayed / plan scale wherever they differ, and the
//      │  new factors stay for the texts that follow
//      └─ stx_freeStationTexts / the driver: counters and attempt statistics grow; the driver prints them
#pragma once

#include <cstdint>
#include <vector>

#include "core.h"

namespace spezial::stations {

// A key list in the core's long-field form: entry 0 counts the entries that follow, then (from, to) pairs;
// room for 100 keys. An empty list (first entry 0) switches its test off.
struct KeyList {
    int32_t v[201] = {0};
    bool empty() const { return v[0] <= 0; }
    // Membership in a list that is not empty.
    bool has(long value) const { return !empty() && SYSvalueIsInLongfield(value, v) != 0; }
};
// Reads a key-list switch; an absent switch leaves the list empty. Answers whether the switch was given.
bool stx_readKeyList(int argc, char** argv, const char* name, KeyList& list);

struct stx_RunState {
    double factorW = 1.0, factorH = 1.0; // outline factors
    bool scaleVaries = true;
    double cachedScale = 0.0;
    bool verbose = false;
    bool explain = false;
    int notFreed = 0;            // stations the driver could not free
    int placedWithConflicts = 0; // texts the search placed at the least bad position
    int attemptsMin = 0, attemptsMax = 0, attemptsSum = 0;
    int conflictFound = 0; // the driver's check-only answer
};
stx_RunState& stx_state();
// What every driving command does at its start.
void stx_beginRun(double factorW, double factorH, bool verbose);

// The outline of a text as displayed: corners 0 upper left, 1 upper right, 2 lower right, 3 lower left for
// a text that is not turned; point 4 repeats point 0.
struct TextOutline {
    double X[5] = {}, Y[5] = {};
    double cx = 0, cy = 0, halfWidth = 0, halfHeight = 0;
};
// The box of a symbol definition placed like the symbol: points 0 to 3 the corners (xmin, ymin), (xmin,
// ymax), (xmax, ymax), (xmax, ymin), point 4 repeating point 0, point 5 the insertion point.
struct SymbolOutline {
    double X[6] = {}, Y[6] = {};
};
struct Box {
    double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
};

struct stx_ClearanceSettings {
    double dist = 0;    // clearance around each station text's box
    double minDist = 0; // the smallest clearance a retry may use
    double redDist = 0; // the step by which a retry lowers the clearance; 0 or less: no retry
};

// One station as the driver describes it to the engine; the engine keeps nothing of it after a call.
struct stx_StationScene {
    double x = 0, y = 0;
    DBSegment* symbolSegment = nullptr; // system segment 65534
    std::vector<DBText*> texts;
    std::vector<double> dx, dy; // the displacement at which each station text is rated
    std::vector<DBString*> strings;
    std::vector<DBText*> others;
    std::vector<DBSymbol*> symbols;
    const KeyList* closeKeys = nullptr; // foreign symbols of these keys must not lie nearer than the station
    const KeyList* lineKeys = nullptr;  // string drawing keys whose points follow a moved text
};

// ---- Outlines and the displayed text scale ----
double stx_displayedTextScale(WorkFile* ctx, DBElement* element, double x, double y);
void stx_checkScaleUniform(WorkFile* ctx, double x, double y, DBElement* element, double radius);
// False when the text cannot be read (the outline is then all zero).
bool stx_textOutline(WorkFile* ctx, DBText* text, double dx, double dy, TextOutline* out);
int stx_symbolOutline(WorkFile* ctx, DBSymbol* symbol, DBSegment* definitions, SymbolOutline* out);
void stx_rotatePoints(double ox, double oy, double angle, double* X, double* Y, int n);
bool stx_objectHasKey(WorkFile* ctx, DBObject* object, const KeyList& keys);
bool stx_pointInBox(double x, double y, const Box& box);
bool stx_segmentsCross(WorkFile* ctx, double a1x, double a1y, double a2x, double a2y, double b1x, double b1y,
                       double b2x, double b2y);
int stx_stringHitsInBox(WorkFile* ctx, const Box& box, DBString* string);
bool stx_outlinesCross(WorkFile* ctx, const TextOutline& text, const SymbolOutline& symbol);
int stx_lowestText(WorkFile* ctx, DBText* const* texts, int count);

// ---- Resizing the texts of a station (STSize) ----
void stx_scaleTextSpacing(WorkFile* ctx, DBObject* object, double factor);
void stx_restackTexts(WorkFile* ctx, DBObject* object, double spacing);
void stx_scaleTextHeight(WorkFile* ctx, DBObject* object, double factor);

// ---- Display aids (temporary display objects; they change no data) ----
void stx_showSegment(WorkFile* ctx, int startMarker, int endMarker, double x1, double y1, double x2,
                     double y2, int colour);
void stx_showCross(WorkFile* ctx, double x, double y, int style);
void stx_showPolyline(WorkFile* ctx, int colour, int n, const double* X, const double* Y);
void stx_showBox(WorkFile* ctx, int marker, const Box& box, int colour);
void stx_showCircle(WorkFile* ctx, double x, double y, double radius, int colour);
void stx_showTextOutline(WorkFile* ctx, DBText* text);
void trace_sym(WorkFile* ctx, DBSymbol* symbol, int style);
void stx_showObjectTextOutlines(WorkFile* ctx, DBObject* object);
void stx_showObjectSymbolOutlines(WorkFile* ctx, DBObject* object);
void stx_showStationScene(WorkFile* ctx, const stx_StationScene& scene);

// ---- Rating and search ----
int stx_conflictWeight(double d0, int t, int s, int h);
double stx_groupDistance(WorkFile* ctx, bool show, double px, double py, const std::vector<DBText*>& texts,
                         const std::vector<double>& dx, const std::vector<double>& dy,
                         double* positionWeight);
bool stx_groupReachesRadius(WorkFile* ctx, double sx, double sy, double radius,
                            const std::vector<DBText*>& texts, const std::vector<double>& dx,
                            const std::vector<double>& dy, bool show);
void stx_groupDisplacement(WorkFile* ctx, double px, double py, const std::vector<DBText*>& texts,
                           std::vector<double>& dx, std::vector<double>& dy);
void stx_applyGroupPosition(WorkFile* ctx, double px, double py, const std::vector<DBText*>& texts,
                            const KeyList* lineKeys);
void stx_moveStringPointsAt(WorkFile* ctx, double tolerance, double ox, double oy, double nx, double ny,
                            const KeyList& lineKeys);
int stx_evaluateConflicts(WorkFile* ctx, const stx_StationScene& scene, double clearance, bool sumAll);
int stx_freeStationTexts(WorkFile* ctx, stx_StationScene& scene, double radius, double minRadius, double step,
                         const stx_ClearanceSettings& clearance, bool makeTheBest);
void stx_attemptStatistics(WorkFile* ctx, int mode, int n);

// The session console, for the engine's and the commands' reports.
IOPipes* stx_console(WorkFile* ctx);
// Keeps an object for the undo step being recorded before the engine changes it.
void stx_keepForUndo(WorkFile* ctx, DBObject* object);

} // namespace spezial::stations
