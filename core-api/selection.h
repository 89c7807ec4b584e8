// Core operations of the selection, polygon and join commands: saved selections in 4-byte entries, the
// object extent index, locations of points and elements against area strings, string areas, highlights
// reset at once, and the element and titled console reports. Included by the files that use them (core.h
// does not), so that adding to it rebuilds only those.
#pragma once

#include "core.h"
#include "edit.h"

// ---- Selection ----
// A saved selection as 4-byte entries ended by an entry 0 (no entry before the end is 0), freed with Free:
// with `byIdentifier` 0 the objects' handles, with 1 their identifiers, which survive a reload of the plans.
// DBrestoreSelection takes either form and the array of DBsaveSelection; objects that are gone are skipped.
TERVALO_CORE uint32_t* DBsaveSelectionEx(WorkFile* ctx, int byIdentifier) noexcept;
// Gives `to`, the calling thread's own thread root, the selection of `from`, a root of the same session, in
// the same order: a thread that draws what the session selected then reads it beside other readers, under
// the shared core lock. Answers 0, ERR_ARGUMENTS for other roots, ERR_OUT_OF_MEMORY.
TERVALO_CORE int DBtakeSelectionOf(WorkFile* to, WorkFile* from) noexcept;
// A number that changes whenever the root's selection changes (and that a thread root takes with the
// selection it takes): a reader that kept what it built from a selection compares it instead of the objects.
// 0 for no root.
TERVALO_CORE uint64_t DBselectionGeneration(WorkFile* ctx) noexcept;
// The live objects of every segment whose extent meets the box (x1, y1)-(x2, y2) (corners in either order,
// touching counts), in the work file's order, through the work file's extent index. Writes at most `room`
// of them and answers how many there are.
TERVALO_CORE int DBobjectsInBox(WorkFile* ctx, double x1, double y1, double x2, double y2, DBObject** out,
                                int room) noexcept;

// ---- Highlights ----
// Clears every highlight of the root. Answers 0.
TERVALO_CORE int DBresetHighlight(WorkFile* ctx) noexcept;
// The item's highlight mode as DBhighlight set it (9 the tracer's "visited" mark), 0 when none.
TERVALO_CORE int DBreturnHighlight(const DBItem* item) noexcept;

// ---- Locations against areas ----
// An area string is read as rings: its points in order, arcs (a middle and an end point of link code 2)
// flattened into chords of at most 2 degrees, a new ring at each point of link code 3, each ring closed from
// its last point back to its first. A point is inside when it lies inside an odd number of rings.
// DBippIsInsideString, the location of a point against a ring, is declared in edit.h.
// The location of an element against an area string: 1 completely inside (on the boundary counts as
// inside), 2 partly inside (crossing or touching the boundary from outside, or points on both sides), 4
// completely outside; 0 undetermined (an area of fewer than two points, an element without position). An
// area without inside (a line run forth and back) still tells what crosses or touches it.
TERVALO_CORE int DBippLocationOfElement(WorkFile* ctx, DBElement* element, DBString* area) noexcept;
// The location of a string against an area string as location bits: 1 some part inside (the boundary counts
// as inside), 4 some part outside, 8 the string crosses the boundary; 0 undetermined.
TERVALO_CORE int DBippLocationOfString(WorkFile* ctx, DBString* string, DBString* area) noexcept;
// The area of a string read as one closed ring, arcs with their segments, positive for counter-clockwise
// rings. `*warning` (none allowed) is 1 when the first and last point differ (the closing piece is added) or
// the ring crosses itself; `verbose` shows that warning. Answers 0, ERR_NO_ELEMENT for no string.
TERVALO_CORE int DBcomputeStringArea(WorkFile* ctx, DBString* string, int verbose, double* area,
                                     int* warning = nullptr) noexcept;

// ---- Overlay of area nets ----
// The overlay of two nets of closed strings (mode 1 builds faces): one object per face of the noded line
// work of both nets that lies inside a string of either net, made in `plan` with the keys, holding one area
// string of the face's outline (arcs as chords; a further ring of link code 3 per hole) in the drawing and
// area key of the string it lies in (net A first). The outputs are Malloc arrays that the caller frees: the
// pieces, the origins as triples (index in net A, index in net B, index of the piece; -1 for none, the first
// string in net order holding the face), and pairs (index in A, index in B) of faces that lie in more than
// one string of one net. Answers 0, 11341 when pairs were reported, 11342 on failure.
TERVALO_CORE int DBippOverlay(WorkFile* ctx, DBString* const* netA, int countA, DBString* const* netB,
                              int countB, int mode, DBPlan* plan, const int16_t* keys, int keyCount,
                              DBObject*** pieces, int* pieceCount, int** origins, int* originCount,
                              int** pairs, int* pairCount) noexcept;

// ---- Clipping by a polygon ----
// Clips the graphics of an object, or one string of it, by the area string `polygon` (its rings as above):
// side 2 removes what lies inside it, side 4 what lies outside; the polygon's boundary belongs to its
// inside. Area strings (DKA not 0) keep their areas: the cut runs along the polygon, points are added at the
// crossings, and holes arise where the polygon lies inside. Line strings are cut at the crossings. Texts,
// symbols and point elements are kept or deleted by their reference point; other elements stay. With
// `replace` 0 each remaining piece (an area with its holes, or a run of a line) becomes a copy of the string
// (settings and information records kept) and the string is deleted; with any other value the string keeps
// its place and holds all remaining pieces, each a section beginning with link code 3. A string that is not
// cut stays unchanged, one left with nothing is deleted; the object stays even when empty. Arcs of a cut
// string become chords. The change is undone as one step of the open transaction. Answers 1, or 0 for a bad
// side, target or polygon (fewer than three points, no area) and when an element could not be written.
TERVALO_CORE int SYSdeleteAreaFromElement(WorkFile* ctx, DBItem* target, DBString* polygon, int side,
                                          int replace) noexcept;

// ---- Reports ----
// One element report on the session console: the item ("PTR_%lx", its kind's name, its object's identifier
// and plan; none for no item), the source module and line, the text (a format of the arguments) and the kind
// of report. Shown under the echo rules of SYSmessageEx (level 2 a warning, 3 an error). Answers 0.
TERVALO_CORE int SYSprintErrorV(DBItem* item, int level, const char* module, int line, const char* text,
                                const char* kind, const MessageArg* args, int count) noexcept;
template <class... A>
int SYSprintError(DBItem* item, int level, const char* module, int line, const char* text, const char* kind,
                  const A&... args) noexcept {
    MessageArg packed[sizeof...(A) + 1] = {tervalo_detail::toMessageArg(args)...};
    return SYSprintErrorV(item, level, module, line, text, kind, packed, static_cast<int>(sizeof...(A)));
}
// As SYSprintError with a plain text, naming a second item after the first (the tracer's conflict lines).
TERVALO_CORE int SYSprintError2(DBItem* item, int level, const char* module, int line, const char* text,
                                const char* kind, DBItem* second) noexcept;
// The text that SYSprintError would print for the item (without origin), as a new text freed with Free; the
// text is taken literally. None when memory is short.
TERVALO_CORE char* SYSreturnError(DBItem* item, const char* text, const char* kind) noexcept;
// One titled console entry: channel 0 the session console, 3 the trace channel (only under echo bit 0x10);
// kind 1 plain, 2 warning, 3 error (plain and warning entries are kept back under echo bit 0x200); the title
// heads the entry when given. Answers the number of bytes written.
TERVALO_CORE int SYSprintf(WorkFile* ctx, int channel, int kind, const char* title, const char* format,
                           ...) noexcept __attribute__((format(printf, 5, 6)));
