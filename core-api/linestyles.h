// Composed line styles: what a drawing key draws besides its colour and width. A style may cut the line into
// dashes, repeat it as parallels of other drawing keys (its components), and set symbols along it. The
// renderer draws every styled string through it on every device, and the explode commands write the same
// strokes and symbols into the work file.
#pragma once

#include "records.h"
#include "types.h"

constexpr int DKY_MAX_COMPONENTS = 16;
constexpr int DKY_MAX_DASHES = 16;

// Flags of a line style.
enum DkyStyleFlags : int32_t {
    DKY_COMPONENTS = 0x02,       // the style is made of the component styles
    DKY_MIDDLE_SYMBOL = 0x04,    // the symbol at half the length, turned by the direction there
    DKY_INTERVAL_SYMBOLS = 0x08, // the symbol every `interval`, the first at `first`
    DKY_END_SYMBOLS = 0x10,      // the symbol at both ends, turned by the direction there
    DKY_CHORD = 0x40,            // the middle symbol at the middle of the chord, turned by its bearing
};

// A component: a parallel of the line, drawn with drawing key `dky`, `offset` 1/100 mm on paper to the left
// of the line's direction (negative: to the right).
struct DkyComponent {
    int16_t dky;
    int16_t offset;
};

struct DkyStyle {
    int32_t flags;
    int16_t symbol; // the symbol number of the symbol flags
    int16_t componentCount;
    DkyComponent components[DKY_MAX_COMPONENTS];
    int32_t dashCount;             // 0: the line is drawn whole
    double dashes[DKY_MAX_DASHES]; // mm on paper, drawn and left out in turn from the line's start
    double interval, first;        // mm on paper (DKY_INTERVAL_SYMBOLS)
};

// The drawing data of a drawing mode: the signature slot whose entries colour the lines.
struct DrawingData {
    int32_t mode;
    int32_t signatureSlot;
};

// Borrowed: the drawing data of mode 1 (the plotter) or 2 (the screen); none for another mode.
TERVALO_CORE DrawingData* DBgetPZEICHENDATEN(WorkFile* ctx, int mode) noexcept;

// The line style of drawing key `dky` for an object with these keys (none: the object's own, up to 100). The
// styles are read from "linestyles.tab" of the signature-table folder (the core variable "PLM$TABLES_SIG"),
// again whenever that file changed; they hold for every drawing mode. A drawing key the table has no style for
// takes the line pattern of its drawing-key entry in the drawing data's signature slot (lengths drawn and left
// out in turn, 1/100 mm on paper) as a style of dashes. A string `element` with a colour of its own is drawn
// in that colour alone and has no style. Answers 0 with `style` filled, 1 when the key has no style.
//
// The table file: one style a line, "#" starts a comment:
//   <dky> <keys> <item> ...
// <dky> and <keys> are a number, a range "from-to" or "*"; a key range holds when one of the object's keys
// lies in it, and the first line that holds gives the style. Items (lengths in mm on paper):
//   DASH a b ...          drawn a, left out b, ... repeated along the line (up to 16 lengths)
//   COMPONENT dky offset  a parallel drawn with drawing key dky at offset mm to the left (up to 16)
//   SYMBOL n              the symbol of MIDDLE, EVERY and ENDS
//   MIDDLE [CHORD]        the symbol at half the length (CHORD: at the middle of the chord)
//   EVERY d [FIRST f]     the symbol every d mm, the first at f mm (default d / 2)
//   ENDS                  the symbol at both ends
TERVALO_CORE int DBgetDkyTable(WorkFile* ctx, int dky, const int16_t* keys, int keyCount, DBObject* object,
                               DBElement* element, int mode, DrawingData* data, DkyStyle* style) noexcept;
// Reads the table file of the session's signature-table folder when it changed. Answers 0, -1 when there is
// no table file (no styles then), or the number of the first line that is no style (the others hold).
TERVALO_CORE int DBloadLineStyles(WorkFile* ctx) noexcept;

// ---- The geometry of a style along a line ----
// Lines are `count` points (x, y pairs, ground metres) taken as straight pieces; `scale` is the plan's scale
// denominator, which makes the style's millimetres on paper ground metres.
using LineStrokeProc = int (*)(void* user, const double* xy, int count);
using LineSymbolProc = int (*)(void* user, int symbol, double x, double y, double angle);
// Calls `stroke` for every dash of the style along the line (each a line of its own, the line's corners
// inside it kept). Answers 0, the first non-zero result of `stroke`, or -1 for a style without dashes.
TERVALO_CORE int DBlineStyleDashes(const DkyStyle* style, const double* xy, int count, double scale,
                                   LineStrokeProc stroke, void* user) noexcept;
// Calls `place` for every symbol of the style's interval and end flags, and with `middle` its middle symbol
// (angles in radians from the x axis). Answers 0 or the first non-zero result of `place`.
TERVALO_CORE int DBlineStyleSymbols(const DkyStyle* style, const double* xy, int count, double scale,
                                    int middle, LineSymbolProc place, void* user) noexcept;
// The parallel of a line at `distance` to the left of its direction (negative: to the right), one point for
// each of its points, corners mitred (a mitre longer than ten times the distance is cut to that length).
// `out` has room for `count` x, y pairs. Answers 0, or -1 for a line without length.
TERVALO_CORE int DBlineStyleParallel(const double* xy, int count, double distance, double* out) noexcept;
