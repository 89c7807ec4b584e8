// Fuzz target of the character tables and the display tables: the first byte picks the language (width table,
// geometry table, display table), the rest is the table. A failure has a place and a message and gives nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "display_table.h"
#include "glyph_table.h"

using namespace tervalo::tables;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    TableError e;
    switch (data[0] % 3) {
    case 0: {
        GlyphTable t;
        if (!parseWidthTable("f.dat", text, t, e)) {
            if (e.message.empty() || !t.glyphs.empty()) std::abort();
            return 0;
        }
        for (const Glyph& g : t.glyphs)
            if (g.code < 0 || g.code > 255 || g.width < 0 || g.width > 32767 || g.elements.size() != 1) std::abort();
        return 0;
    }
    case 1: {
        GlyphTable t;
        if (!parseGeometryTable("f.sym", text, 2, t, e)) {
            if (e.message.empty() || !t.glyphs.empty()) std::abort();
            return 0;
        }
        if (t.glyphs.size() > static_cast<std::size_t>(kGeometryGlyphs)) std::abort();
        return 0;
    }
    default: {
        DisplayTable t;
        if (!parseDisplayTable("f.dlt", text, t, e)) {
            if (e.message.empty() || !t.entries.empty()) std::abort();
            return 0;
        }
        for (const DisplayEntry& d : t.entries)
            if (d.colourNumber < 1 || d.from > d.to) std::abort();
        return 0;
    }
    }
}
