// Polygon selection: where the elements of an object lie against a selection polygon, strings walked piece by
// piece along their crossings with the polygon's boundary, each step reported to a callback.
#pragma once

#include "core.h"

// Results: 0 outside, 2 inside, 1 partly inside, -1 failure, -3 ignored (a degenerate arc), -2 empty string.
struct PolySelEvent {
    DBString* polygon;
    int kind;    // 1 first point, 2 piece event, 3 whole string, 4 object, 5 point element, 6 text, 7 symbol
    int subkind; // kind 2: 4 crossing on an arc, 3 crossing on a straight piece, 0 end of the piece
    int state;   // the classification (for crossings the state before the crossing)
    DBItem* item;
    double x, y;
};
using PolySelCallback = void (*)(WorkFile* ctx, const PolySelEvent* event, void* context);

// The polygon of a selection. With `useOpenElement` the open element when it is a string (closed first with
// `close`) and the user confirms it ("SAR" 2), else none. Otherwise the user digitises a string with AddString
// into a display object; two points give their rectangle, `close` closes it back to its first point, and
// "SAR" 2 confirms it (yes: the string, still highlighted; no: digitise again; cancel: none). Nothing
// digitised shows "PolySel" 2 and gives none. The open object is cleared before the return.
DBString* polysel_getPolygon(WorkFile* ctx, bool useOpenElement, bool silent, bool close) noexcept;
// The number of crossings of the ray from (x, y) in +x direction with the polygon, -1 when a polygon piece
// is no straight line.
int polysel_countRayCrossings(DBString* polygon, double x, double y) noexcept;
int polysel_classifyString(WorkFile* ctx, DBString* polygon, DBString* string, PolySelCallback cb, void* context) noexcept;
int polysel_classifyText(WorkFile* ctx, DBString* polygon, DBText* text, PolySelCallback cb, void* context) noexcept;
int polysel_classifySymbol(WorkFile* ctx, DBString* polygon, DBSymbol* symbol, PolySelCallback cb,
                           void* context) noexcept;
int polysel_classifyPointElement(WorkFile* ctx, DBString* polygon, DBPointElement* element, PolySelCallback cb,
                                 void* context) noexcept;
// Strings without points are deleted first; information elements are passed over.
int polysel_classifyObject(WorkFile* ctx, DBString* polygon, DBObject* object, PolySelCallback cb, void* context) noexcept;
