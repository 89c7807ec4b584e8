// The parallel engine: a run of string points as a chain of straight and arc pieces, the joins between
// neighbouring pieces, the chain offset to one side, and the chain written back as string points.
//
// Sign conventions, which every user of the engine keeps:
// - an arc piece's radius is negative clockwise, positive counter-clockwise;
// - a positive offset distance lies to the LEFT of the direction of travel. A straight piece's end point P
//   moves to P + d/L * (-(dy), dx); an arc keeps its centre and gets the radius r - d, its points scaled
//   about the centre by (r - d) / r (so an offset through the centre mirrors the arc).
//
// Ownership: a node belongs to the chain that links it; two chains never share one. A failed operation may
// leave a partly built chain behind, which its caller frees with cons_freeGeometryList.
//
// Messages come from section "PARALLEL": 107 unusable string or point, 109 unknown piece or join, no
// memory, 111 crossings or lines that do not meet.
#pragma once

#include <cstdint>

#include "core.h"

enum JoinKind : uint8_t { JOIN_SMOOTH = 0, JOIN_REVERSAL = 1, JOIN_CORNER = 2, JOIN_UNCLASSIFIED = 3 };
enum PieceKind : uint8_t { PIECE_LINE = 0, PIECE_ARC = 1 };

// Straight: g = start x, start y, end x, end y. Arc: g = signed radius, centre x, centre y, start x, start y,
// end x, end y.
struct GeometryPiece {
    uint8_t kind;
    double g[7];
    uint8_t join;
    GeometryPiece* previous;
    GeometryPiece* next;
};

struct GeometryList {
    GeometryPiece* first = nullptr;
    GeometryPiece* last = nullptr;
};

// What one offset run needs besides the chains.
struct OffsetParameters {
    double distance = 0.0;
    bool roundEdges = false; // the EDGE switch
    bool keepStart = false;  // the parallel begins at the base's own start point
    bool keepEnd = false;    // and ends at its own end point
};

bool cons_buildGeometryList(WorkFile* ctx, DBElement* string, DBPoint* start, DBPoint* stop,
                            GeometryList* out) noexcept;
uint8_t cons_joinKind(WorkFile* ctx, GeometryPiece a, GeometryPiece b) noexcept;
bool cons_classifyJoins(WorkFile* ctx, GeometryList chain) noexcept;
bool cons_offsetGeometryList(WorkFile* ctx, GeometryList source, const OffsetParameters& parameters,
                             GeometryList* out) noexcept;
// Writes the chain as one string (into the buffer, else a new string of the object). False on failure;
// `refused`, when given, is set when the chain left the doubles and was refused whole (nothing written).
bool cons_writeGeometryList(WorkFile* ctx, GeometryList chain, DBString* buffer, DBObject* object, int dky,
                            int dka, int16_t symbol, bool* refused = nullptr) noexcept;
void cons_freeGeometryList(GeometryList* chain) noexcept;
bool cons_newLinePiece(WorkFile* ctx, GeometryPiece** out, double sx, double sy, double ex,
                       double ey) noexcept;
bool cons_newArcPiece(WorkFile* ctx, GeometryPiece** out, double cx, double cy, double r, double sx,
                      double sy, double ex, double ey) noexcept;
void cons_appendPiece(GeometryPiece* node, GeometryList* chain) noexcept;
GeometryPiece* cons_popFirstPiece(GeometryList* chain) noexcept;
void cons_pieceStartPoint(const GeometryPiece* node, double* x, double* y) noexcept;

// Piece accessors the cleaning and command code share.
void cons_pieceEndPoint(const GeometryPiece* node, double* x, double* y) noexcept;
void cons_setPieceStart(GeometryPiece* node, double x, double y) noexcept;
void cons_setPieceEnd(GeometryPiece* node, double x, double y) noexcept;
// Forward unit direction at the piece's end, and backward unit direction at its start.
bool cons_pieceEndDirection(const GeometryPiece* node, double* x, double* y) noexcept;
bool cons_pieceStartBackDirection(const GeometryPiece* node, double* x, double* y) noexcept;
// Shows message `number` of section "PARALLEL".
void cons_parallelMessage(WorkFile* ctx, int number) noexcept;

// Closing and cleaning of offset chains.
bool cons_closeOffsetFigure(WorkFile* ctx, double closingDistance, bool roundEdges, int joinKind,
                            GeometryList* source, GeometryList* offset) noexcept;
void cons_rotateToVisibleStart(WorkFile* ctx, DBElement* base, double distance,
                               GeometryList* offset) noexcept;
bool cons_cutOverlaps(WorkFile* ctx, DBElement* base, double distance, GeometryList* offset) noexcept;
bool cons_isAtOffsetDistance(double x, double y, DBElement* base, double distance, int hidden) noexcept;
bool cons_filletArc(double ax, double ay, double bx, double by, double cx, double cy, double* mx, double* my,
                    double* r, WorkFile* ctx) noexcept;
