// The two character table languages of a vector character set:
//   - width tables (".DAT"): a character section, one line per character with its width and the numbers of
//     the drawing items it is made of, then the numbered drawing items (LIN, PLG, IPO, CIT, CSP; DKY and DKA
//     only take a number) on a grid whose base line is at y 48, in units of 0.0000000625;
//   - geometry tables (".SYM"): "**name" starts a glyph, then LI, KR, TX, BO and SY lines (line, circle, text,
//     arc, a reference to another glyph of the table), in units of 0.00001.
// Both read into plain glyphs; the loader writes them as the objects set * 256 + code of segment 65532.
#pragma once

#include <string>
#include <vector>

#include "symbol_table.h"
#include "table_input.h"

namespace tervalo::tables {

constexpr double kGlyphGrid = 0.0000000625;
constexpr int kGeometryGlyphs = 512;

struct Glyph {
    int code = 0;   // the character code (width tables) or glyph number from 1 (geometry tables)
    int width = 0;  // the "Breite" of the character
    std::vector<FigElement> elements;  // strings (a width table gives one string of all the drawing) and texts
};

struct GlyphTable {
    std::vector<Glyph> glyphs;
    std::vector<TableNote> notes;
    int characterLines = 0;  // the character lines read (width tables)
};

bool parseWidthTable(const std::string& path, const std::string& bytes, GlyphTable& out, TableError& error);
// `set` is the number of the set being loaded: a reference (SY) becomes a text in that set's font.
bool parseGeometryTable(const std::string& path, const std::string& bytes, int set, GlyphTable& out,
                        TableError& error);

} // namespace tervalo::tables
