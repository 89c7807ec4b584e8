// The io dialog text and its model, shared by the builder calls and the dialog model.
#pragma once

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

struct IOPipes;

namespace tervalo::io {

// Appends `value` as a quoted value of the dialog text: quotes doubled, backslash and control characters
// escaped.
void appendQuoted(std::string& out, const char* value);

struct DialogEntry {
    std::string text;
    std::intptr_t data = 0;
    uint32_t flags = 0;
    long colour = -1; // set by a metadata row "<first column>|<column>|<colour>"; -1 none
};

struct DialogControl {
    std::string cls; // as emitted: "BUTTON", "EDIT", "TEXT", "GROUPBOX", "FRAME", "COMBOBOX", ...
    std::string label;
    int x = 0, y = 0, width = 0, height = 0, number = 0;
    std::string style, command, help;
    bool hasHelp = false;
    // State of the shown dialog.
    std::string content;
    int check = 0;
    int selected = -1;
    int hiddenState = -1;   // set by IOchangeDialogFieldStatus: 1 hidden, 0 shown, -1 as the style says
    int disabledState = -1; // 1 disabled, 0 enabled, -1 as the style says
    std::vector<DialogEntry> entries;
};

struct DialogModel {
    std::intptr_t id = 0;
    std::string name; // the identifier as shown: "PTR_..." for an item's handle, else its number
    std::string title, help;
    int x = 0, y = 0, width = 0, height = 0, owner = 0;
    std::string frameStyle, frameCommand;
    std::vector<DialogControl> controls;
    int shown = 1;
    long order = 0; // stacking among the shown dialogs: the highest is in front (IOdialogShow TOP, BOTTOM)
    // Closed as by its close box when the user works elsewhere (IOdialogShow KILL_ON_FOCUS_LOOSE).
    bool closesOnFocusLoss = false;
    bool changed = false; // changed by the program since it was last printed
    // Shown and not printed yet: the console lists a dialog once, when the start commands that fill it have
    // run (at its answer or at the next line read), not once as shown and again as filled.
    bool unprinted = false;
    std::thread::id shownBy; // the thread that showed it: its console lists it
};

// Runs a command text of a dialog field or menu entry: as a sequence, or as a script when a line of it opens
// a condition or loop; answers the result.
intptr_t runCommandText(IOPipes* pipes, const std::string& text);

// Parses a dialog text into a model; false with `error` saying which line and why.
bool parseDialogText(const char* text, DialogModel& model, std::string& error);

// What kind of field a control is, from its class and style words.
enum class FieldKind { PushButton, CheckBox, Radio, Entry, Number, Static, List, Other };
FieldKind fieldKind(const DialogControl& c);
bool hasStyleWord(const std::string& style, const char* word);
bool isHidden(const DialogControl& c);
bool isDisabled(const DialogControl& c);

} // namespace tervalo::io
