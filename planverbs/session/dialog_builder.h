// The dialog builder: reads a dialog definition (a resource-script DIALOG template kept as a message) and
// emits it through the io library's dialog-text calls.
#pragma once

#include <string>

#include "core.h"

namespace planverbs::dialogs {

// Generated rows a page of a dialog must hold; left and top are set by the builder.
struct DialogRowArea {
    int rowCount;
    int left;
    int top;
};

// One field right of the current login: entry 0 stands for the dialog as a whole.
struct DialogRightEntry {
    int entry;
    int right; // 1 when HasRight is non-zero, plus 2 when HasExtRight is non-zero
};

constexpr int kMaxRightEntries = 100;
constexpr int kRowHeight = 14;

enum BuildResult : int { Built = 0, BuiltOwnClose = 4, NotBuilt = 3 };

// Builds dialog `number` of name `name` into `text`; `sequencePosition` 0 or 1 starts the dialog text, 2 and
// more adds the controls to the text already started. x, y, width, height are in and out.
int dlg_buildDialog(WorkFile* ctx, MemText* text, const char* name, int number, char* title, int* x, int* y,
                    int* width, int* height, int rowAreaCount, DialogRowArea* areas, int* deciphered,
                    const char* messageFile, int sequencePosition);

// Fills the field rights of a dialog for the current login; answers 0, or non-zero when the rights could not
// be read (the caller then forbids).
int dlg_queryFieldRights(WorkFile* ctx, int dialogNumber, DialogRightEntry* entries, int* count);
// -1 no entry for that number, 1 some entry grants, 0 entries exist and none grants.
int dlg_dialogRight(int entry, const DialogRightEntry* entries, int count);
// Hides a control whose entries deny it: its WS_VISIBLE becomes XX_VISIBLE.
void dlg_applyFieldRight(std::string& style, int controlNumber, const DialogRightEntry* entries, int count);
// Removes a leading "::ENCR::"/"::DECR::" marker and the name up to its colon, in place.
void dlg_stripCryptMarker(char* text);
// Adds a grid of push buttons labelled "P<number>".
void dlg_addButtonArray(MemText* text, int x, int y, int width, int height, int firstNumber, int columns,
                        int rows, int dialogHeight);

// MakeDialogBox with the command's words; without `answer` the dialog stays open for the caller to fill and
// answer (IOdialogRun). Answers the command's result.
int dlg_makeDialogBox(WorkFile* ctx, int argc, char** argv, bool answer);

// The header numbers of a definition's first line; false when no form of one to five words gives all four.
bool dlg_readHeader(const char* line, int values[4]);

} // namespace planverbs::dialogs
