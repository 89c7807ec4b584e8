// The outline builder of Umring and UmringPartial: its records and the operations its modules share.
//
// Modules (one job each):
//   elements.cpp      the outline element record: kinds, making, copying, reversing, moving, freeing
//   geometry.cpp      orientation, sweeps, normals, order along an element, splits, distances, crossings
//   offsets.cpp       one element offset by a signed distance
//   corners.cpp       joining two consecutive offset elements; end caps of open pieces
//   chains.cpp        element chains from strings, texts and symbols; the element error report
//   crossings.cpp     the crossings of raw rings and the split into clean and crossing rings
//   graph.cpp         the outline graph of the crossing rings
//   tracing.cpp       edge marking against the sources and ring tracing
//   writer.cpp        rings written as one string
//   construction.cpp  the passes of one outline with their retries (both sides)
//   partial.cpp       the one-sided outline
//   commands.cpp      the commands, their switches and their sources
//
// Conventions. Records carry a magic number first (elements 9000, crossings 9001, graph records 9050 to 9053,
// pieces 17144); freeing checks it and negates it, and a wrong or negated number frees nothing and prints one
// of the three magic-check lines. Operations answer true or false and hand records back through slots that
// they empty first and fill only on success. Lists never own their payloads. A positive offset distance lies
// on the right of the direction of travel, a negative one on the left, for lines and arcs alike.
#pragma once

#include <cstdint>
#include <vector>

#include "core.h"
#include "support/list.h"

// ---- Options (the commands) ----
enum umring_EndStyle : uint8_t { UMRING_END_CUT = 1, UMRING_END_ROUND = 2 };
enum umring_CornerStyle : uint8_t { UMRING_CORNER_ANGULAR = 0, UMRING_CORNER_ROUND = 2 };
enum umring_ConcatMode : uint8_t { UMRING_CONCAT_ALL = 0, UMRING_CONCAT_NONE = 1, UMRING_CONCAT_OBJECT = 2 };
enum umring_Position : int32_t { UMRING_INSIDE = 33, UMRING_OUTSIDE = 44 };

struct umring_Options {
    DBObject* target = nullptr;
    uint8_t endStyle = UMRING_END_ROUND;
    uint8_t cornerStyle = UMRING_CORNER_ROUND;
    uint8_t paintFlag = 4; // 3 when PAINT_LINK_P was given: jumps are drawn as lines
    uint8_t filter = 1;
    double width = 0.0;
    int32_t dky = 1;
    int32_t dka = 0;
    uint8_t keyGiven = 0;
    int16_t key = 0;
    uint8_t concatMode = UMRING_CONCAT_NONE;
    int16_t restrictDky[100] = {0};
    int32_t position = UMRING_OUTSIDE;
};

constexpr const char* kUmringSection = "Umring";
// Link codes of string points: a line to the point, an arc point (middle and end), a jump, and the code 4
// that outlines refuse.
enum umring_LinkCode : int {
    UMRING_LINK_LINE = 1,
    UMRING_LINK_ARC = 2,
    UMRING_LINK_JUMP = 3,
    UMRING_LINK_4 = 4
};

// ---- Elements ----
constexpr int32_t UMRING_ELEMENT_MAGIC = 9000;
enum umring_ElementKind : uint8_t {
    UMRING_ARC = 0,
    UMRING_LINE = 1,
    UMRING_POINT = 2,
    UMRING_STRAIGHT = 3,
    UMRING_UNDEFINED = 5
};
enum umring_Orientation : int32_t { UMRING_CW = -1, UMRING_UNDEFINED_ORIENTATION = 0, UMRING_CCW = 1 };
enum umring_LineFlag : uint8_t { UMRING_JUMP = 0, UMRING_DRAWN = 1 };

struct umring_Edge;

struct umring_ArcBody {
    double radius, cx, cy, sx, sy, startAngle, ex, ey, endAngle;
    int32_t orientation;
};
struct umring_LineBody {
    double sx, sy, ex, ey;
    uint8_t flag;
};
struct umring_PointBody {
    double x, y;
};
struct umring_StraightBody {
    double x, y, dx, dy;
};

struct umring_Element {
    int32_t magic;
    umring_Edge* edge;
    uint8_t kind;
    union {
        umring_ArcBody arc;
        umring_LineBody line;
        umring_PointBody point;
        umring_StraightBody straight;
    } body;
};

// True when the record may be freed; otherwise prints the magic-check line for a record of kind `expected`.
bool umring_magicCheck(WorkFile* ctx, int32_t found, int32_t expected) noexcept;

bool umring_elementAlloc(umring_Element** slot) noexcept;
bool umring_makeArc(umring_Element** slot, double cx, double cy, double radius, double sx, double sy,
                    double ex, double ey, int orientation) noexcept;
bool umring_makeArcByAngles(umring_Element** slot, double cx, double cy, double radius, double startAngle,
                            double endAngle, int orientation) noexcept;
bool umring_makeLine(umring_Element** slot, double sx, double sy, double ex, double ey,
                     uint8_t flag) noexcept;
bool umring_makePoint(umring_Element** slot, double x, double y) noexcept;
bool umring_elementCopy(WorkFile* ctx, umring_Element** slot, const umring_Element* source) noexcept;
bool umring_elementReverse(umring_Element** slot, const umring_Element* source) noexcept;
bool umring_elementAssign(umring_Element* target, const umring_Element* source) noexcept;
bool umring_elementTranslate(umring_Element* element, double dx, double dy) noexcept;
void umring_elementFree(WorkFile* ctx, umring_Element** slot) noexcept;
bool umring_startPoint(double* x, double* y, const umring_Element* element) noexcept;
bool umring_endPoint(double* x, double* y, const umring_Element* element) noexcept;
bool umring_setStartPoint(umring_Element* element, double x, double y) noexcept;
bool umring_setEndPoint(umring_Element* element, double x, double y) noexcept;
void umring_arcStartCcw(double* x, double* y, const umring_ArcBody& arc) noexcept;
void umring_arcEndCcw(double* x, double* y, const umring_ArcBody& arc) noexcept;
double umring_arcStartAngleCcw(const umring_ArcBody& arc) noexcept;
double umring_arcEndAngleCcw(const umring_ArcBody& arc) noexcept;
bool umring_lineFlag(WorkFile* ctx, const umring_Element* element) noexcept;
bool umring_pointsCoincide(double x1, double y1, double x2, double y2) noexcept;
bool umring_startsAt(double x, double y, const umring_Element* element) noexcept;
bool umring_endsAt(double x, double y, const umring_Element* element) noexcept;
bool umring_joins(WorkFile* ctx, const umring_Element* a, const umring_Element* b) noexcept;
umring_Element* umring_nodeElement(const ListNode* node) noexcept;
int umring_reverseOrientation(int orientation) noexcept;
bool umring_isFullCircle(const umring_Element* element) noexcept;

// ---- Element geometry ----
int umring_arcOrientation(double p1x, double p1y, double p2x, double p2y, double p3x, double p3y, double cx,
                          double cy) noexcept;
bool umring_normalAtStart(double a1x, double a1y, double a2x, double a2y, double out[4]) noexcept;
void umring_midpoint(double ax, double ay, double bx, double by, double* x, double* y) noexcept;
void umring_midpointOf(double ax, double ay, double bx, double by, double* x, double* y) noexcept;
bool umring_intersectNormals(double a1x, double a1y, double a2x, double a2y, double b1x, double b1y,
                             double b2x, double b2y, double* x, double* y) noexcept;
int umring_intersectNormalsAt(double a1x, double a1y, double a2x, double a2y, double b1x, double b1y,
                              double b2x, double b2y, double* x, double* y) noexcept;
int umring_intersectRays(double a1x, double a1y, double a2x, double a2y, double b1x, double b1y, double b2x,
                         double b2y, double* x, double* y, double* t1 = nullptr,
                         double* t2 = nullptr) noexcept;
bool umring_angleInSweep(double start, double end, double test) noexcept;
bool umring_angleInRange(double a, double b, double c) noexcept;
double umring_angleDistance(double a, double b) noexcept;
bool umring_pointPrecedes(WorkFile* ctx, double ax, double ay, double bx, double by,
                          const umring_Element* element) noexcept;
int umring_splitElementAt(WorkFile* ctx, umring_Element** first, umring_Element** second,
                          const umring_Element* element, double px, double py) noexcept;
bool umring_elementDistance(double* distance, const umring_Element* a, const umring_Element* b) noexcept;
int umring_intersectElements(const umring_Element* a, const umring_Element* b, double** xs,
                             double** ys) noexcept;
int umring_pointSideOfStraight(double x, double y, double ax, double ay, double bx, double by) noexcept;
bool umring_pointOnStraight(double x, double y, double ax, double ay, double bx, double by) noexcept;
// The box of an element (an arc's box holds its whole sweep); false for kinds without one.
bool umring_elementBox(const umring_Element* element, double box[4]) noexcept;

// ---- Offsets ----
bool umring_offsetElement(umring_Element** first, umring_Element** second, uint8_t* inside,
                          const umring_Element* source, double d) noexcept;
bool umring_offsetClosedArc(umring_Element** slot, uint8_t* inside, const umring_Element* arc,
                            double d) noexcept;
bool umring_offsetArc(umring_Element** first, umring_Element** second, const umring_Element* arc,
                      double d) noexcept;
bool umring_offsetLine(umring_Element** slot, const umring_Element* line, double d) noexcept;
bool umring_offsetPoint(umring_Element** first, umring_Element** second, const umring_Element* point,
                        double d) noexcept;

// ---- Corners and end caps ----
enum umring_CornerKind : int {
    UMRING_CORNER_ARC = 0,
    UMRING_CORNER_TRIMMED = 1,
    UMRING_CORNER_EXTENDED = 3,
    UMRING_CORNER_MET = 4,
    UMRING_CORNER_UNDECIDED = 5
};
bool umring_joinElements(WorkFile* ctx, umring_Element** connector, umring_Element* prev,
                         umring_Element* next, double d, bool round) noexcept;
bool umring_makeConnector(umring_Element** connector, const umring_Element* a,
                          const umring_Element* b) noexcept;
bool umring_semicircleByDirection(double p1x, double p1y, double p2x, double p2y, double qx, double qy,
                                  double* mx, double* my, int* orientation) noexcept;
bool umring_capEnds(WorkFile* ctx, umring_Element** connector, const umring_Element* a,
                    const umring_Element* b, bool round) noexcept;

// ---- Pieces ----
constexpr int32_t UMRING_PIECE_MAGIC = 17144;
enum umring_PieceState : uint8_t { UMRING_ACTIVE = 0, UMRING_FLAGGED = 1, UMRING_EXCLUDED = 2 };

struct umring_Piece {
    int32_t magic;
    DBObject* owner;
    DBElement* source;
    uint8_t state;
    ListHeader* elements;
};

bool umring_pieceAlloc(WorkFile* ctx, umring_Piece** out) noexcept;
void umring_pieceFree(WorkFile* ctx, umring_Piece** piece) noexcept;
void umring_pieceListFree(WorkFile* ctx, ListHeader** list) noexcept;
umring_Piece* umring_nodePiece(WorkFile* ctx, const ListNode* node) noexcept;
bool umring_firstElement(umring_Element** out, const umring_Piece* piece) noexcept;
bool umring_lastElement(umring_Element** out, const umring_Piece* piece) noexcept;
bool umring_pieceReverse(WorkFile* ctx, umring_Piece** out, const umring_Piece* piece) noexcept;
bool umring_pieceIsClosed(WorkFile* ctx, const umring_Piece* piece) noexcept;
int umring_countPiecesInState(WorkFile* ctx, const ListHeader* list, uint8_t state) noexcept;
bool umring_pieceMarkIfHolds(umring_Piece* piece, const ListNode* node, uint8_t state) noexcept;
bool umring_markPieceHolding(WorkFile* ctx, const ListHeader* pieces, const ListNode* node,
                             uint8_t state) noexcept;
bool umring_collectElement(WorkFile* ctx, DBElement* element, ListHeader* pieces,
                           const umring_Options& options) noexcept;
bool umring_piecesFromString(WorkFile* ctx, DBElement* string, ListHeader* pieces,
                             const umring_Options& options) noexcept;
bool umring_piecesFromStringRange(WorkFile* ctx, DBElement* string, DBPoint* first, DBPoint* last,
                                  ListHeader* pieces, const umring_Options& options) noexcept;
bool umring_pieceFromText(WorkFile* ctx, DBElement* text, ListHeader* pieces) noexcept;
bool umring_pieceFromSymbol(WorkFile* ctx, DBElement* symbol, ListHeader* pieces) noexcept;
void umring_reportElementError(DBElement* element, const char* kind, int number) noexcept;
// Message n of section "Umring" shown, its text released.
void umring_message(WorkFile* ctx, int number) noexcept;

// ---- Crossings ----
constexpr int32_t UMRING_CROSSING_MAGIC = 9001;
struct umring_Vertex;

struct umring_Crossing {
    int32_t magic;
    ListNode* nodeA;
    ListNode* nodeB;
    umring_Vertex* vertex;
    double x, y;
};

bool umring_crossingAlloc(umring_Crossing** slot) noexcept;
void umring_crossingFree(WorkFile* ctx, umring_Crossing** slot) noexcept;
void umring_crossingListFree(WorkFile* ctx, ListHeader** list) noexcept;
umring_Crossing* umring_nodeCrossing(const ListNode* node) noexcept;
void umring_clearCrossingVertices(const ListHeader* list) noexcept;
bool umring_splitByIntersections(WorkFile* ctx, ListHeader* crossings, ListHeader* clean,
                                 ListHeader* crossing, const ListHeader* rings) noexcept;
bool umring_selfCrossings(WorkFile* ctx, ListHeader* crossings, int* count,
                          const umring_Piece* ring) noexcept;
bool umring_mutualCrossings(WorkFile* ctx, ListHeader* crossings, int* count, const umring_Piece* a,
                            const umring_Piece* b) noexcept;
bool umring_crossElements(WorkFile* ctx, ListHeader* crossings, int* count, ListNode* a,
                          ListNode* b) noexcept;
bool umring_addCrossing(ListHeader* crossings, ListNode* a, ListNode* b, double x, double y) noexcept;

// ---- Outline graph ----
constexpr int32_t UMRING_VERTEX_MAGIC = 9050;
constexpr int32_t UMRING_EDGE_MAGIC = 9051;
constexpr int32_t UMRING_GRAPH_MAGIC = 9052;
constexpr int32_t UMRING_CUTLIST_MAGIC = 9053;
enum umring_EdgeState : uint8_t {
    UMRING_EDGE_FREE = 0,
    UMRING_EDGE_CLOSE = 1,
    UMRING_EDGE_TRACED = 2,
    UMRING_EDGE_NEW = 3
};

struct umring_Vertex {
    int32_t magic;
    ListHeader* edges;
    double x, y;
};
struct umring_Edge {
    int32_t magic;
    umring_Vertex* start;
    umring_Vertex* end;
    uint8_t state;
    ListNode* first;
    ListNode* last;
};
struct umring_CutList {
    int32_t magic;
    ListNode* node;
    ListHeader* crossings;
};
struct umring_Graph {
    int32_t magic;
    ListHeader* vertices;
    ListHeader* edges;
    const ListHeader* pieces;
};

bool umring_buildGraph(WorkFile* ctx, umring_Graph** slot, const ListHeader* pieces,
                       const ListHeader* crossings) noexcept;
void umring_graphFree(WorkFile* ctx, umring_Graph** slot, const ListHeader* crossings) noexcept;
bool umring_rebuildIncidence(WorkFile* ctx, umring_Graph* graph) noexcept;

// ---- Marking and tracing ----
enum umring_MarkMode : int { UMRING_MARK_ALL = 9060, UMRING_MARK_ENDS = 9061 };
bool umring_ringTooClose(WorkFile* ctx, bool* tooClose, double tolerance, const umring_Element* element,
                         const umring_Piece* source) noexcept;
bool umring_markEdges(WorkFile* ctx, umring_Graph* graph, double tolerance, const ListHeader* sources,
                      int mode) noexcept;
// The elements of the active sources (pieces in a state other than 2) indexed by their boxes, for the
// distance filter and the edge marking: whether an element comes closer than a tolerance to any of them.
struct umring_SourceIndex {
    std::vector<const umring_Element*> elements; // boxed elements, by the smallest x of their boxes
    std::vector<double> boxes;                   // four values per boxed element, in that order
    std::vector<const umring_Element*> unboxed;  // elements without a box, always tested
    double widest = 0.0;                         // the largest box width
    bool active = false;                         // there is an active source
};
bool umring_sourceIndex(WorkFile* ctx, umring_SourceIndex* index, const ListHeader* sources) noexcept;
// Sets `tooClose` when the element comes closer than the tolerance to an indexed element (the distance of
// umring_elementDistance, strictly below the tolerance); false when a distance cannot be computed.
bool umring_indexTooClose(bool* tooClose, double tolerance, const umring_Element* element,
                          const umring_SourceIndex& index) noexcept;
bool umring_traceRings(WorkFile* ctx, ListHeader* rings, umring_Graph* graph) noexcept;
bool umring_traceRingsPartial(WorkFile* ctx, ListHeader* rings, umring_Graph* graph) noexcept;

// ---- Writing ----
bool umring_writeRings(WorkFile* ctx, const ListHeader* rings, DBObject* target, int dky, int dka) noexcept;
double umring_arcSweep(double cx, double cy, double signedRadius, double sx, double sy, double ex,
                       double ey) noexcept;
void umring_arcMidpoint(const umring_ArcBody& arc, double* x, double* y) noexcept;

// ---- Construction ----
bool umring_buildRing(WorkFile* ctx, ListHeader* pieces, DBObject* target, umring_Options options) noexcept;
bool umring_offsetPiece(WorkFile* ctx, umring_Piece** out, const umring_Piece* source,
                        const umring_Options& options) noexcept;
bool umring_closeCorner(WorkFile* ctx, umring_Piece* piece, const umring_Options& options) noexcept;
bool umring_keepDistantRings(WorkFile* ctx, ListHeader* result, const ListHeader* clean,
                             const ListHeader* sources, double tolerance, bool* failed) noexcept;
bool umring_excludeFailedSources(WorkFile* ctx, const ListHeader* sources,
                                 const ListHeader* crossingRings) noexcept;
// The target of an outline: DEST, a new object of KEY in the open plan (selected), or `fallback`.
bool umring_targetObject(WorkFile* ctx, const umring_Options& options, DBObject* fallback,
                         DBObject** target) noexcept;

// The passes of an outline with the offset step of its builder (both sides, or one side for UmringPartial,
// whose open chains are traced as chains).
using umring_OffsetStep = bool (*)(WorkFile* ctx, ListHeader* raw, umring_Options& options,
                                   const ListHeader* pieces);
bool umring_buildPartialPasses(WorkFile* ctx, ListHeader* pieces, DBObject* target, umring_Options& options,
                               double tolerance, umring_OffsetStep offset) noexcept;

// ---- One-sided outline ----
bool umring_buildPartialRing(WorkFile* ctx, DBElement* string, umring_Options& options) noexcept;
int umring_stringOrientation(DBPoint* first, DBPoint* last) noexcept;
