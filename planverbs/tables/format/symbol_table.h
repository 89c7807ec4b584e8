// The symbol table language (".SYM" symbol tables and libraries) and the sheet-header language (".HEA"): a
// table is a row of figures, FIG n [KEY k] ... FIE, each made of strings, texts, symbols, point elements,
// rasters and information elements in table units of 0.00001. parseFigureTable reads a table and the tables it
// includes into plain figures; the loaders write them into the work file once the whole table has read.
//
// Grammar (n a NUMBER, p a point "x y", s a STRING, w a WORD; brackets optional, star repeated):
//   table      = definition*
//   definition = INCLUDE DEF | FIG n [KEY n] element* FIE
//   element    = REF n [n] | DKY n | DKA n | TXM n | TXN n | TXI n | SYD n | QTX s s
//              | TEX p n s [n] | TEX p n w [n] | TEX p n n s [n]
//              | LIN p p* | PLG p p* | IPO p p* | CIT p n | CSP p p n [n]
//              | RASTER s s p p | SYM n p n | ICO n p | ICO n n p | FRM p p            (FRM: sheet headers)
// Keywords are exact (fig is a WORD); a word that begins with a digit, "-" or "+" is a NUMBER; a STRING is
// written between double quotes or two "$"; "!" at a word start comments to the end of the line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "table_input.h"

namespace tervalo::tables {

enum class FigureDialect {
    Symbols,      // symbol tables and libraries
    SheetHeaders  // sheet-header tables: REF n alone, FRM, SYD as a 4-byte integer of kind 4
};

struct FigPoint {
    double x = 0, y = 0;
    int link = 1;  // 3 starts a line, 1 line, 4 interpolated, 2 arc
};

struct FigElement {
    enum Kind { String, Text, Symbol, PointElement, Raster, Info } kind = String;
    int dky = 0, dka = 0;
    std::vector<FigPoint> points;  // String; the reference point of the others
    // Text
    double angle = 0, angle2 = 0;
    int font = 0, size = 0, mode = 0, flags = 0;
    std::string text;  // UTF-8: the text of a Text, the file of a Raster, the name of an Info
    // Symbol
    int number = 0;
    // PointElement: the packed icon code
    int code = 0;
    // Raster: the second point; its format
    double x2 = 0, y2 = 0;
    std::string format;
    // Info: the value bytes and the value kind of the work file
    std::string value;
    int valueKind = 1;
};

struct Figure {
    long long number = 0;
    int key = 0;
    std::vector<FigElement> elements;
};

struct FigureTable {
    std::vector<Figure> figures;
    std::vector<TableNote> notes;  // arcs that cannot be drawn, texts that cannot be made
};

// Reads the table; false with the place and reason in `error`.
bool parseFigureTable(const std::string& path, const std::string& bytes, FigureDialect dialect,
                      const IncludeOpener& include, FigureTable& out, TableError& error);

// The centres of the circles of radius r through a and b: 0, 1 or 2 of them.
int circleCentres(double ax, double ay, double bx, double by, double r, double c[4]);
// The angle swept counter-clockwise from bearing b1 to bearing b2, in (0, 2 pi].
double sweptAngle(double b1, double b2);

} // namespace tervalo::tables
