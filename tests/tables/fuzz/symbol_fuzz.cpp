// Fuzz target of the symbol table and sheet-header languages: the first byte picks the dialect, the rest is
// the table (and the table INCLUDE DEF reads once). A failure has a place and a message and gives no figure;
// a success gives figures whose strings have points and whose texts have a reference point.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "symbol_table.h"

using namespace tervalo::tables;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    FigureDialect dialect = data[0] & 1 ? FigureDialect::SheetHeaders : FigureDialect::Symbols;
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    IncludeOpener include = [&text](const std::string&, bool next, const std::string& current, std::string& path,
                                    std::string& bytes) {
        if (!next || current != "f.sym") return false;
        path = "g.sym";
        bytes = text;
        return true;
    };
    FigureTable t;
    TableError e;
    if (!parseFigureTable("f.sym", text, dialect, include, t, e)) {
        if (e.message.empty() || e.line < 0 || !t.figures.empty()) std::abort();
        return 0;
    }
    for (const Figure& f : t.figures)
        for (const FigElement& el : f.elements) {
            if (el.kind == FigElement::String && el.points.size() < 1) std::abort();
            if ((el.kind == FigElement::Text || el.kind == FigElement::Symbol) && el.points.size() != 1) std::abort();
        }
    return 0;
}
