// specific: views, display, rendering and geometry helpers.
#pragma once

#include "types.h"

// ---- Plane geometry (GEO…) — raba support ----
// Pure functions without work-file access. "Straight" is the unbounded line through two points, "line" the
// segment between them; a parameter t is 0 at a line's first point and 1 at its second.
TERVALO_CORE double GEOangle(double x1, double y1, double x2, double y2) noexcept;
TERVALO_CORE double GEOdistance(double x1, double y1, double x2, double y2) noexcept;
// Turns a vector counter-clockwise about the origin by `angle` (radians); the second form turns in place.
TERVALO_CORE void GEOrotate(double dx, double dy, double angle, double* rx, double* ry) noexcept;
TERVALO_CORE void GEOrotate(double angle, double* x, double* y) noexcept;
// The circle through three points: centre and a signed radius, negative when 1 -> 2 -> 3 turns clockwise.
// Answers 0 when formed, -1 when the points are collinear or coincide.
TERVALO_CORE int GEOarcFrom3Points(double x1, double y1, double x2, double y2, double x3, double y3,
                                   double* radius, double* cx, double* cy) noexcept;
TERVALO_CORE int GEOcmpPoints(double x1, double y1, double x2, double y2) noexcept;
TERVALO_CORE int GEOintersectStraightStraight(double ax, double ay, double bx, double by, double cx,
                                              double cy, double dx, double dy, double* x, double* y,
                                              double* t1, double* t2) noexcept;
TERVALO_CORE int GEOintersectLineLine(double ax, double ay, double bx, double by, double cx, double cy,
                                      double dx, double dy, double* x, double* y, double* t1,
                                      double* t2) noexcept;
TERVALO_CORE int GEOintersectStraightLine(double ax, double ay, double bx, double by, double cx, double cy,
                                          double dx, double dy, double* x, double* y, double* t,
                                          double* t2) noexcept;
TERVALO_CORE int GEOintersectStraightCircle(double ax, double ay, double bx, double by, double cx, double cy,
                                            double r, double* x1, double* y1, double* x2, double* y2,
                                            double* t1, double* t2) noexcept;
TERVALO_CORE int GEOintersectCircleCircle(double c1x, double c1y, double r1, double c2x, double c2y,
                                          double r2, double* x1, double* y1, double* x2, double* y2) noexcept;
// The crossings of the circle (centre, |r|) with the line a-b: 0, 1 or 2, a single one in the first pair.
TERVALO_CORE int GEOintersectCircleLine(double cx, double cy, double r, double ax, double ay, double bx,
                                        double by, double* x1, double* y1, double* x2, double* y2) noexcept;

// The angle brought into [0, 2π).
TERVALO_CORE double GEOnormAngle(double angle) noexcept;
// The counter-clockwise angle from a1 to a2, in [0, 2π).
TERVALO_CORE double GEOdiffAngles(double a1, double a2) noexcept;
// The angle at the vertex v from the direction to a counter-clockwise to the direction to b, in [0, 2π).
TERVALO_CORE double GEOenclosingAngle(double vx, double vy, double ax, double ay, double bx,
                                      double by) noexcept;
// The shortest distance from a point to the segment a-b.
TERVALO_CORE double GEOdistancePointLine(double px, double py, double ax, double ay, double bx,
                                         double by) noexcept;
// The shortest distance between two segments (0 when they cross).
TERVALO_CORE double GEOdistanceLineLine(double ax, double ay, double bx, double by, double cx, double cy,
                                        double dx, double dy) noexcept;
// The foot of the perpendicular from p onto the straight a-b and its parameter t (may be none). Answers where
// the foot lies: -1 before a, 0 on the segment, 1 beyond b; a and b equal give the foot a and -2.
TERVALO_CORE int GEOperpendicularToLine(double px, double py, double ax, double ay, double bx, double by,
                                        double* fx, double* fy, double* t) noexcept;
// As GEOintersectStraightCircle, keeping only the crossings on the arc from bearing `start` to bearing `end`
// (counter-clockwise for a positive r, clockwise for a negative one; equal bearings: the full circle). A
// single crossing comes in the first slots.
TERVALO_CORE int GEOintersectStraightArc(double ax, double ay, double bx, double by, double cx, double cy,
                                         double r, double start, double end, double* x1, double* y1,
                                         double* x2, double* y2, double* t1, double* t2) noexcept;

// ---- Typed coordinates and coordinate input — raba support ----
// Reads a typed line as a coordinate input: "#L x y" 1, "#R x y" 2, "#P x y", "x y" and "x,y" 3, "#C x y" 4,
// "#CON" 5, "#RPT" 6, "#CLS" or "#S" 7, "#EBD" 8; "#P x y n" gives the status n (1-9; 9 a function with x its
// code and y its row); a trailing " WNR n" is ignored. Answers 0 with *kind set,
// 1 when the text is no coordinate input (also "#PTR_…", which needs a work file). Outputs may be none.
TERVALO_CORE int SYSconvertToCoordinate(const char* text, int* kind, double* x, double* y,
                                        int reserved = 0) noexcept;
// Reads one coordinate, or a typed text when the mode allows one, from the session input. The tail is read by
// the mode bits, in this order: 0x10 (char* buffer, int size), 0x200 (const char* prompt), 0x8000 (int marker),
// 0x10000000 (double* pickX, double* pickY), 0x04000000 (int* pointSymbol, int* pointClass), 0x80000000 (int flags,
// then by its bits 0x08 double tolerance, 0x20 double* z, 0x40 a handler and void* record). Answers bit 0x01
// when a position was given, 0x10 when a text went into the buffer; *status is the input status (1-4 the way,
// 5 break off, also at the end of input, 6 repeat, 7 close, 8 end). status, x and y may be none.
TERVALO_CORE int SYSgetCoordinate(WorkFile* ctx, int* status, double* x, double* y, uint32_t mode, ...) noexcept;
// The identification options of a command's switches (DKY/, DKA/ and KEYS/ number lists), handed to the
// identification calls as their last argument: they then find only elements with one of the drawing keys,
// one of the area keys (strings and texts) and in objects with one of the keys. Freed with
// SYSfreeParameterList.
struct ParameterList;
TERVALO_CORE ParameterList* SYSmakeParameterList(int argc, char** argv) noexcept;
TERVALO_CORE void SYSfreeParameterList(ParameterList* list) noexcept;

// ---- Command support ----
// 1 stops redrawing, 0 resumes it; answers the previous state.
TERVALO_CORE int DBstopRedraw(WorkFile* ctx, int stop) noexcept;
// Marks the views for a redraw at the next idle point (0 the changed parts, 1 everything): headless a line of
// the display log. Answers 0.
TERVALO_CORE int DBrequestRedraw(WorkFile* ctx, int all) noexcept;
// Redraws all views now, unless redrawing is stopped (headless: one line in the display log). Answers 0.
TERVALO_CORE int DBdoRedraw(WorkFile* ctx) noexcept;

// ---- Identification, display items and the construction buffer — raba support ----
// Kind masks of the knot identification (IdentifyKinds).
enum IdentifyKindBits : uint32_t {
    IDK_STRINGS = 0x01,
    IDK_TEXTS = 0x02,
    IDK_POINTELEMENTS = 0x04,
    IDK_RASTERS = 0x08,
    IDK_SYMBOLS = 0x10,
    IDK_SETS = 0x20,
    IDK_ALL = 0x3F,
    IDK_WHOLE_FILE = 0x40,   // not only selectable segments and plans
    IDK_DISPLAY = 0x80,      // display objects too
    IDK_EVERY_POINT = 0x100, // every point at the position, not one per element
    IDK_SEED = 0x8000,       // the position is that of hits[0], which is not reported
    IDK_FILTER = 0x10000,    // hits holds *count candidates; those at the position are kept
};
// The identifier (first word) of the construction buffer's object in segment 65533.
constexpr uint32_t CONSTRUCTION_BUFFER_ID = 0x7FFF0001u;
// The points of elements of `kinds` within `tolerance` of (x, y), nearest first; tolerance 0 finds the knots
// at the position (within 1e-9). `*count` is the capacity on entry and the number found on return; a
// capacity of 0 with no `hits` answers how many there are.
TERVALO_CORE int DBidentifyObjectUsingKnots(WorkFile* ctx, double x, double y, double tolerance, int* count,
                                            DBPoint** hits, uint32_t kinds, void* params) noexcept;
// Path flags of DBidentifyObjectUsingPath, per hit.
enum PathFlagBits : uint32_t {
    PATH_FOOT_INSIDE = 0x01,     // the nearest point lies inside the piece, not at one of its ends
    PATH_AT_REFERENCE = 0x02,    // the position is the piece's start point (within the tolerance)
    PATH_BEFORE_POINT = 0x04,    // element search: the answered point ends the piece
    PATH_AFTER_POINT = 0x08,     // element search: the answered point starts the piece (the object search
                                 // always answers the start and sets neither)
    PATH_ARC_FIRST_HALF = 0x10,  // the piece runs from an arc's start to its middle point
    PATH_ARC_SECOND_HALF = 0x40, // the piece runs from an arc's middle point to its end
};
// The pieces of strings nearest to (x, y), nearest first, within `tolerance` (0: no limit): for each its
// start point, its path flags and the nearest point on it (the foot of the perpendicular, or the nearer end
// when that foot lies beyond the piece). An arc (a middle and an end point of link code 2) is two pieces.
// Pieces to a point of link code 3 count only with `hidden`. Only strings are searched (`kinds` bit 0x01);
// the outline bit 0x800 of texts and symbols is not served. The four outputs are arrays of room `*count`
// (each may be none); `*count` becomes the number found, which is also the answer.
TERVALO_CORE int DBidentifyObjectUsingPath(WorkFile* ctx, double x, double y, double tolerance, int* count,
                                           uint32_t kinds, DBPoint** points, uint32_t* flags, double* footX,
                                           double* footY, int hidden, void* params = nullptr) noexcept;
// The path search restricted to one string: its nearest piece, with the flags and the foot as for
// DBidentifyObjectUsingPath. Flag 0x04 (PATH_BEFORE_POINT) says that the answered point is the piece's end
// (the foot lies on the piece before it), flag 0x08 (PATH_AFTER_POINT) that it is the piece's start.
TERVALO_CORE int DBidentifyPointsInElementUsingPath(DBElement* element, double x, double y, double tolerance,
                                                    int* count, DBPoint** points, uint32_t* flags,
                                                    double* footX, double* footY, int hidden,
                                                    void* params = nullptr) noexcept;
// The knot search restricted to one element (tolerance 0: the knots at the position). Answers the number
// found.
TERVALO_CORE int DBidentifyPointsInElementUsingKnots(DBElement* element, double x, double y, double tolerance,
                                                     int* count, DBPoint** points, uint32_t kinds,
                                                     void* params) noexcept;
// A temporary empty display string of drawing key `key`; flags 1: an area. Points go in with
// DBaddPointExisting.
TERVALO_CORE DBString* DBnewDisplayString(WorkFile* ctx, int key, int flags) noexcept;
// Sets the highlight of an object, element or point (0 off, 2 on; see the catalogue for the other modes) and
// writes it to the display log. Answers the previous mode.
TERVALO_CORE int DBhighlight(DBItem* item, int mode) noexcept;
// The reference direction in radians: aid object 10 of segment 65533 (its first string's first two points)
// when it exists, else the variable "HOR2". *isSet tells whether either is set; 0.0 when none.
TERVALO_CORE double DBgetHorizont(WorkFile* ctx, int* isSet = nullptr, int reserved = 0) noexcept;
// Display items: objects of the plan "$Display" of segment 65535, removed by DBclearDisplayObjects.
TERVALO_CORE DBObject* DBnewDisplayObject(WorkFile* ctx) noexcept;
// A marker: a point element whose icon is the style, in a new display object.
TERVALO_CORE DBPointElement* DBnewDisplayMarker(WorkFile* ctx, double x, double y, int style) noexcept;
TERVALO_CORE DBPointElement* DBnewDisplayMarkerEx(WorkFile* ctx, double x, double y, int style,
                                                  int size) noexcept;
// A two-point display string (link codes 3 and 1) in a new display object; its line colour holds the colour.
TERVALO_CORE DBString* DBnewDisplayVector(WorkFile* ctx, double x1, double y1, double x2, double y2,
                                          int colourMode, uint32_t colour, int size, int type) noexcept;
// The construction buffer: the string of a core object in segment 65533, made when missing; none on failure.
TERVALO_CORE DBString* DBmakeConstructionBuffer(WorkFile* ctx) noexcept;
// The construction buffer when there is one, else none; nothing is made.
TERVALO_CORE DBString* DBgetConstructionBuffer(WorkFile* ctx) noexcept;
// As SYSconvertToCoordinate, and "#PTR_%lx" of a live point gives its position with kind 3.
TERVALO_CORE int DBconvertToCoordinates(WorkFile* ctx, const char* text, int* kind, double* x, double* y,
                                        int reserved = 0) noexcept;
// Reads a position from the session input and identifies the knot there. Tail by the mode bits: one mask
// for each of 0x20, 0x40, 0x80, 0x100 (ways 1-4), 0x200 prompt, 0x8000 marker, 0x10000000 pick x and y,
// 0x08000000 or 0x20000000 int* status, 0x80000000 flags (0x04 DBString* restrictTo, 0x08 double tolerance,
// 0x20 double* z, 0x40 handler and record). Answers 1 with *point set when something was identified; when
// some mask bits are given a way without a mask identifies nothing, without any every way takes all kinds. A
// typed "#PTR_%lx" names a live point directly (status 3).
TERVALO_CORE int SYSidentifyCoordinate(WorkFile* ctx, double* x, double* y, DBPoint** point, uint32_t mode,
                                       ...) noexcept;

// ---- Views, view navigation and the display log ----
// Headless, a view is a record per view number of the session: centre, half extent, fixed centre and fixed
// half extent, pixel size, window size in pixels, rotation and the signature number. View -2 is the current
// view; other numbers come into being when a setter names them. Every drawing request (redraws, markers,
// display strings, display transformations) is written as one line to the session's display log.
struct CoordinateInputInfo {
    int32_t size;  // the caller sets 20
    int32_t flags; // bit 2: the core filled `window`
    int32_t reserved1, reserved2;
    int32_t window;
};
// The input record of IOgetCoordinates.
using InputRecord = CoordinateInputInfo;
// A new parameter list with the options that depend on the input evaluated (the view the position was given
// in); the old one stays the caller's.
TERVALO_CORE ParameterList* SYSevaluateCoordinateParameters(ParameterList* list, const InputRecord* input,
                                                            WorkFile* ctx) noexcept;
TERVALO_CORE int DBzoomAbsolut(WorkFile* ctx, double halfWidth, double halfHeight, int view) noexcept;
TERVALO_CORE int DBzoomRelative(WorkFile* ctx, double factor, int view) noexcept;
TERVALO_CORE int DBmoveAbsolut(WorkFile* ctx, double x, double y, int view) noexcept;
TERVALO_CORE int DBmoveRelative(WorkFile* ctx, double dx, double dy, int view) noexcept;
TERVALO_CORE int DBgetViewParameter(WorkFile* ctx, int view, int code, double* a, double* b, char* text,
                                    int index) noexcept;
TERVALO_CORE int DBsetViewParameter(WorkFile* ctx, int view, int code, double a, double b, const char* text,
                                    int index) noexcept;
TERVALO_CORE int DBlistViews(WorkFile* ctx, int* list, int capacity) noexcept;
TERVALO_CORE int DBgetDisplayRange(WorkFile* ctx, double* rangeX, double* rangeY) noexcept;
TERVALO_CORE int DBgetDisplayCenter(WorkFile* ctx, double* cx, double* cy) noexcept;
TERVALO_CORE int IOsetDisplayTransformation(IOPipes* pipes, double cx, double cy, double halfWidth,
                                            double halfHeight, int view) noexcept;
// Reads one position from the session input ("#P x y", optionally " WNR n" naming the view); answers the
// input status 1-4, or 5 when nothing was given.
TERVALO_CORE int DBgetCoordinates(WorkFile* ctx, double* x, double* y,
                                  CoordinateInputInfo* info = nullptr) noexcept;
// Temporary display items: display objects of segment 65535 in the plan "$Display".
TERVALO_CORE DBObject* DBnewDisplayObject(WorkFile* ctx) noexcept;
TERVALO_CORE DBPointElement* DBnewDisplayMarker(WorkFile* ctx, double x, double y, int style) noexcept;
TERVALO_CORE DBString* DBnewDisplayStringColored(WorkFile* ctx, int colourMode, uint32_t colour, int size,
                                                 int type) noexcept;
// The display log as one text of lines (Malloc, the caller frees it); `clear` empties the log afterwards.
TERVALO_CORE char* DBdisplayLogText(WorkFile* ctx, int clear) noexcept;
// Appends one line to the display log.
TERVALO_CORE int DBdisplayLogAdd(WorkFile* ctx, const char* line) noexcept;
