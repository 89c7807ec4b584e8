// Paper menus: grids of command fields on the digitiser's tablet, switched on and off, and their status list.
// Not part of core.h.
#pragma once

#include "core.h"

// One entry of the status list: the menu, its rows and columns, its on/off state (1 on) and its four corners
// (x1, y1 .. x4, y4), 80 bytes.
struct PaperMenuStatusEntry {
    int32_t menu;
    int32_t reserved1; // the rows of the grid
    int32_t reserved2; // the columns of the grid
    int32_t on;
    double corner[8];
};
// The status list block of 9200 bytes: the caller sets `size` (9200) and `one` (1); the core sets `count`
// and the entries, at most 114.
struct PaperMenuStatusList {
    int32_t size;
    int32_t one;
    int32_t count;
    int32_t reserved;
    PaperMenuStatusEntry entries[114];
    char tail[64];
};
static_assert(sizeof(PaperMenuStatusEntry) == 80 && sizeof(PaperMenuStatusList) == 9200);

// Defines paper menu `number` (a new menu is switched on): a grid of rows x columns between four corners; a
// menu defined again is replaced. Answers 0, or 1 for a grid without rows or columns.
TERVALO_CORE int IOcreatePapiermenue(IOPipes* pipes, int number, int rows, int columns, double x1, double y1,
                                     double x2, double y2, double x3, double y3, double x4,
                                     double y4) noexcept;
// Sets the command text, or the help text, of field `field` (from 1). Answers 0, or 1 for an unknown menu or
// a field outside the grid.
TERVALO_CORE int IOcreatePapiermenueText(IOPipes* pipes, int number, int field, const char* text) noexcept;
TERVALO_CORE int IOcreatePapiermenueHelp(IOPipes* pipes, int number, int field, const char* help) noexcept;
// Removes a paper menu. Answers 0 (also for an unknown one).
TERVALO_CORE int IOdeletePapiermenue(IOPipes* pipes, int number) noexcept;
// 1 switches a paper menu on, 2 off, 3 toggles it. Answers 0, or 1 for an unknown menu or operation.
TERVALO_CORE int IOpapiermenueStatus(IOPipes* pipes, int number, int operation) noexcept;
// Fills the status list with the menus in the order of their definition, as many as the block's `size` holds
// (at most 114). Answers 0, or 1 for a block whose `size` is too small for its head.
TERVALO_CORE int IOlistPapiermenueStatus(IOPipes* pipes, PaperMenuStatusList* list) noexcept;
