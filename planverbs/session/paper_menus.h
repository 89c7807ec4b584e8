// Paper menus of the digitiser as the work file keeps them: one object per menu in the plan "Menues" of
// segment 65531, its number as the object's identifier, with the layout ("Daten", 72 bytes), the menu file
// ("Datei") and the field texts ("%d") and help texts ("H%d"). Menu 1 is the cursor viewport.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core.h"
#include "planetransform.h"

constexpr int kPaperMenuSegment = SEG_PAPER_MENUS;

// The "Daten" element: 72 bytes, little-endian.
struct PaperMenuLayout {
    std::int32_t columns;
    std::int32_t rows;
    double x1, y1, x2, y2, x3, y3, x4, y4; // P1 lower left, P2 upper right, P3 upper left, P4 lower right
};
static_assert(sizeof(PaperMenuLayout) == 72, "72 bytes");

DBObject* tablet_storePaperMenu(WorkFile* ctx, int number, int columns, int rows, const char* file, double x1,
                                double y1, double x2, double y2, double x3, double y3, double x4,
                                double y4) noexcept;
void tablet_deletePaperMenu(WorkFile* ctx, int number) noexcept;
// The menu number of a stored menu object.
int tablet_menuNumber(DBObject* object) noexcept;
// The stored object of a number (the last of that number), or none.
DBObject* tablet_findPaperMenu(WorkFile* ctx, int number) noexcept;
// The "Daten" element into `layout` (zeroed first); false when it is missing or not 72 bytes.
bool tablet_readLayout(DBObject* object, PaperMenuLayout* layout) noexcept;
// A text information element ("Datei", "%d", "H%d"); false when missing.
bool tablet_infoText(DBObject* object, const char* name, std::string& out) noexcept;
// Registers a stored menu with the core; 0, or 1 (message MEN 3) without a layout.
int tablet_registerStoredMenu(WorkFile* ctx, DBObject* object, int number) noexcept;

// The state of every paper menu registered with the console, as IOlistPapiermenueStatus lists them in a
// 9200-byte block; none when they cannot be listed.
std::vector<PaperMenuStatusEntry> tablet_paperMenuStates(IOPipes* pipes) noexcept;

// True when `value` is one of the first `count` entries of `list`.
bool view_shortInList(int16_t value, const int16_t* list, int count) noexcept;
