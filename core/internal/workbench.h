// The workbench: the session's screen as a page of the core's HTTP server (core/io/workbench.cpp), and what
// the models of views, menus and dialogs hand it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "types.h"

namespace tervalo::core {

// Serves the workbench on the running HTTP server at `address`:`port` and prints its address with the
// session's key. The key is made once per process from the system's random source.
void workbenchStart(WorkFile* ctx, const std::string& address, int port);
// Ends the page's event streams, before the server stops and waits for their connections.
void workbenchStop();
// At the end of the session, after the server stopped: the folder of the map pictures goes.
void workbenchEnd();
// Whether a page showed the plan window and told its size in pixels (view parameter 11 is then the page's).
bool planWindowOnScreen();
// A model the page shows changed (views, display items, menus, dialogs, status line): the event streams
// send the new state. Cheap when no page is connected.
void screenChanged();

// The main thread begins to read at the command prompt (`linesWaiting`: the page's lines are still queued),
// holding the core lock: a click's binding that has run to its end has its display items counted, so that
// they go when the next click's binding begins.
void workbenchAtPrompt(bool linesWaiting);

// A line was read at the command prompt (the core lock held): the marks of the click before go, unless the
// line is one of a click's binding itself (`binding`).
void workbenchCommandRead(bool binding);
// The highlights now, item and mode; and those of `list` taken away that still have their mode (a highlight
// set anew since stays). True when any went (specific/identify.cpp).
std::vector<std::pair<const DBItem*, int>> highlightsNow();
bool dropHighlights(const std::vector<std::pair<const DBItem*, int>>& list);

// JSON texts of the models, each taken under its model's lock.
std::string menusJson(IOPipes* pipes);
std::string dialogsJson(IOPipes* pipes);
// The shown dialogs, by identifier from the highest, with their titles.
std::vector<std::pair<std::intptr_t, std::string>> shownDialogs(IOPipes* pipes);
// The push button, check box or radio button at the fractions of a shown dialog's area (from its top left
// corner); 0 for none. `answered`: whether the session answers that dialog now (a modal dialog), so that the
// control is used by its answer line; otherwise it is a modeless dialog (modelessAnswer).
int dialogControlAt(IOPipes* pipes, std::intptr_t dialog, double xFraction, double yFraction, bool& answered);
// Whether the session answers that dialog now.
bool isAnswered(IOPipes* pipes, std::intptr_t dialog);
// A modeless dialog (shown, not answered by the session) used on the screen: "n=value" lines set fields, a
// last line "n" uses control n (a check box toggles); `command` is then the control's command with its
// placeholders filled, for the console to run at its prompt; a push button leaves the dialog open. Answers 0,
// 1 when the dialog is not shown or is the one the session answers, 2 when a line was refused (said on the
// console).
int modelessAnswer(IOPipes* pipes, std::intptr_t dialog, const std::vector<std::string>& lines,
                   std::string& command);
// Why dialog `dialog` would refuse the answer line "n=value" (its IODialog message, as the console says it);
// empty when the field takes it or the line sets no field.
std::string answerRefusal(IOPipes* pipes, std::intptr_t dialog, const std::string& line);
// Closes a modeless dialog by its close box: `commands` are its close control's and frame's commands, filled,
// for the console to run. Answers 0, or 1 when there is no such modeless dialog.
int modelessClose(IOPipes* pipes, std::intptr_t dialog, std::string& commands);
std::string viewsJson(WorkFile* ctx);
// The page's own moves of a view, set around them (thread-wide): they do not count as a command's moves.
struct PageViewMove {
    PageViewMove();
    ~PageViewMove();
    PageViewMove(const PageViewMove&) = delete;
    PageViewMove& operator=(const PageViewMove&) = delete;
};
// The display-log line count at the last move of `view` not made by the page (0 for none): a page's move
// computed from an older state than that would undo the command's move.
unsigned long viewCommandLines(WorkFile* ctx, int view);
// Item `item`, field 1, of a detail window (view -3 to -9) is its title: set, true when a view has it.
bool setViewTitle(WorkFile* ctx, long item, const char* title);
// The paper menus that are on, with each field's text, help and middle on the tablet (where "#T x y" picks
// it).
std::string papermenusJson(IOPipes* pipes);
// The areas on the tablet: the cursor viewport (number 1) and every paper menu, on or off, with its corners
// P1, P2, P3, P4 (lower left, upper right, upper left, lower right) in tablet units.
std::string tabletJson(IOPipes* pipes);
// The information box, the busy box and the message boxes shown lately (each answered by its first button).
std::string boxesJson();
// The serial of the newest information window shown (a message box of style 0), 0 for none.
unsigned long newestInformationWindow();
// The display items over the plan: the display objects' lines and markers, the highlighted objects and
// strings, and the selected objects with their count, in work-file coordinates. The caller holds the core
// lock.
std::string displayItemsJson(WorkFile* ctx);
// The figures that follow the pointer (interaction.h, and the rubber bands) as a JSON list.
std::string pointerFiguresJson(IOPipes* pipes);
// A rubber band's figure: the items' lines and markers (JSON lists, as itemLook makes them) dragged from the
// anchor (x, y) ("move"; mode 2 drags only their ends at the anchor), or turned about it ("rotate") from the
// direction of its start point (px, py) ((0, 0) for none); `angle` is the band's reference angle as given.
// `stretch` (as pointStretch makes it) holds segments whose first end stays and whose second one goes with
// the band; `labels` (as bandLabels makes them) the texts whose lengths follow what it drags.
void pointerFigureBand(IOPipes* pipes, const void* band, const char* kind, int mode, double x, double y,
                       double px, double py, double angle, const std::string& lines,
                       const std::string& markers, const std::string& stretch, const std::string& labels);
// The figure under `key` (a callback's user data, a band) is gone.
void pointerFigureGone(IOPipes* pipes, const void* key);
// Whether the figure under `key` is described.
bool pointerFigureDescribed(IOPipes* pipes, const void* key);
// The lines the pointer-move callbacks drew at the pointer's last position (x1, y1, x2, y2 each), as the
// figure "lines"; they go when a pointer-move callback is withdrawn.
void pointerFigureMoveLines(IOPipes* pipes, const std::vector<std::array<double, 4>>& lines);
void pointerMoveLinesGone(IOPipes* pipes);
// Whether a pointer-move callback (event 0 of IOregisterEvent) is registered whose drawing no figure
// describes: the screen then sends the pointer's positions (postPointerMove) and shows the lines it draws.
bool pointerMovesWanted(IOPipes* pipes);
// Whether a callback is registered on io event `event` of the session: the screen raises the events the user
// makes (a click's mouse text on event 0, a key on event 3) only for a session that listens.
bool eventWanted(IOPipes* pipes, int event);
// The look of an item on the screen, appended to JSON lists begun with "[": the strings of an object or
// element as lines of [x, y], its points and point elements as markers [x, y, icon], a text or symbol as the
// outline of its extent. `points` counts the positions appended, so that a caller can bound the text.
void itemLook(DBItem* item, std::string& lines, std::string& markers, std::size_t& points);
// A point dragged by a band pulls the lines that meet it: the segments from its neighbours in its string
// (those it is connected to) to it, as [[x, y], [x, y]] with the point last, appended to a JSON list begun
// with "[". Nothing for points of no string.
void pointStretch(DBPoint* point, std::string& stretch, std::size_t& points);
// The command of a menu entry or tool-bar button as the console would run it; false when there is no such
// entry or it is greyed or disabled.
bool menuEntryCommand(IOPipes* pipes, int kind, int window, const std::string& entry, std::string& command);

// A folder of the file selection asked last (empty: its start folder), as the screen lists it: the folder,
// its parent (null at the top of the session's folders), its subfolders and the files the selection's pattern
// matches. Only the session's own folders (the work file's, the current one) and those below them are
// listed; any other folder gives the empty text.
std::string browseListingJson(WorkFile* ctx, const std::string& folder);

// A text as a JSON string, quotes included.
std::string jsonText(const std::string& text);

// The parts of an attribute text whose lengths follow the points a rubber band drags, as a JSON list of
// literal texts and length terms {"stays": length, "pieces": [[x, y, dragged x, dragged y] ...],
// "decimals": n or -1}; empty when nothing of the text follows them (database/elements.cpp).
std::string liveTextParts(const DBText* text, const std::vector<const DBPoint*>& dragged);
// The labels of a band: the attribute texts of display objects whose lengths follow the points it drags, each
// as {"x", "y", "angle", "colour", "size", "parts"} appended to a JSON list begun with "[". While the band
// runs the display items leave these texts out (the band shows them); bandLabelsGone(band) gives them back.
void bandLabels(WorkFile* ctx, const void* band, const std::vector<const DBPoint*>& dragged,
                std::string& labels);
void bandLabelsGone(const void* band);

} // namespace tervalo::core
