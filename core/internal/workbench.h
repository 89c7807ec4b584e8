// The workbench: the session's screen as a page of the core's HTTP server (core/io/workbench.cpp), and what
// the models of views, menus and dialogs hand it.
#pragma once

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
// A model the page shows changed (views, display items, menus, dialogs, status line): the event streams
// send the new state. Cheap when no page is connected.
void screenChanged();

// JSON texts of the models, each taken under its model's lock.
std::string menusJson(IOPipes* pipes);
std::string dialogsJson(IOPipes* pipes);
// The shown dialogs, by identifier from the highest, with their titles.
std::vector<std::pair<std::intptr_t, std::string>> shownDialogs(IOPipes* pipes);
// The push button at the fractions of a dialog's area, while the session answers that dialog; 0 for none.
int dialogButtonAt(IOPipes* pipes, std::intptr_t dialog, double xFraction, double yFraction);
std::string viewsJson(WorkFile* ctx);
// The paper menus that are on, with each field's text, help and middle on the tablet (where "#T x y" picks
// it).
std::string papermenusJson(IOPipes* pipes);
// The information box, the busy box and the message boxes shown lately (each answered by its first button).
std::string boxesJson();
// The display items over the plan: the display objects' lines and markers, and the highlighted objects and
// strings, in work-file coordinates. The caller holds the core lock.
std::string displayItemsJson(WorkFile* ctx);
// The command of a menu entry or tool-bar button as the console would run it; false when there is no such
// entry or it is greyed or disabled.
bool menuEntryCommand(IOPipes* pipes, int kind, int window, const std::string& entry, std::string& command);

// A text as a JSON string, quotes included.
std::string jsonText(const std::string& text);

} // namespace tervalo::core
