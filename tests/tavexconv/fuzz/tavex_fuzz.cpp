// libFuzzer target: the input is a TAVEX file. Its lines are read as the converter reads them and every
// value a line can give is taken; what reads as a name or an attribute is written again and must read back
// the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tavex_file.h"

using namespace tervalo::converters::tavexconv::format;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // A view of the input, not a copy: the reader works directly on the bytes, which stay valid
    // for the whole call.
    std::string_view text(reinterpret_cast<const char*>(data), size);
    TavexLineReader reader(text);
    TavexLine line;
    int last = 0;
    while (reader.next(line)) {
        // Starting from last = 0, numbers must be at least 1 and strictly rise, so no line is
        // given twice.
        if (line.number <= last || line.text.size() > static_cast<std::size_t>(TAVEX_LINE_MAX)) std::abort();
        last = line.number;
        if (tavex_classify(line.text) != line.kind) std::abort();
        std::string value = tavex_keywordValue(line.text);
        if (value.size() > static_cast<std::size_t>(TAVEX_NAME_MAX) || value.find('=') != std::string::npos)
            std::abort();
        if (tavex_keywordValue(line.text, TAVEX_REFPOS_MAX).size() > static_cast<std::size_t>(TAVEX_REFPOS_MAX))
            std::abort();
        // The results are dropped on purpose here; the calls are made so that a crash or an
        // endless loop would show.
        tavex_sizeHeight(value);
        tavex_intValue(value);
        double x = 0, y = 0;
        if (tavex_readPoint(line.text, &x, &y)) {
            TavexWriter w;
            if (!w.point(x, y)) std::abort();
            double x2 = 0, y2 = 0;
            // Compared exactly, without tolerance: the written text must restore both doubles. A
            // NaN would abort too, as it differs from itself.
            if (!tavex_readPoint(w.text(), &x2, &y2) || x2 != x || y2 != y) std::abort();
        }
        tavex_readNumber(line.text, &x);
        tavex_normalisePoint(line.text);
        if (tavex_textContent(line.text).size() > static_cast<std::size_t>(TAVEX_TEXT_MAX)) std::abort();
        TavexAttributeLine a;
        if (tavex_readAttribute(line.text, &a) == TavexAttributeResult::Ok) {
            if (a.value.size() > static_cast<std::size_t>(TAVEX_NAME_MAX)) std::abort();
            tavex_caseSuffixed(a.value);
            TavexWriter w;
            // The writer may refuse an attribute, which is no failure. Only what it accepts must
            // read back with equal number, name and value.
            if (w.attribute(a.number, a.name, a.value)) {
                TavexLineReader back(w.text());
                TavexLine l;
                TavexAttributeLine b;
                if (!back.next(l) || tavex_readAttribute(l.text, &b) != TavexAttributeResult::Ok ||
                    b.number != a.number || b.name != a.name || b.value != a.value)
                    std::abort();
            }
        }
        std::string name = tavex_word(line.text, 2);
        TavexWriter w;
        if (w.attributes(name)) {
            TavexLineReader back(w.text());
            TavexLine l;
            // Besides the name, the line must be classified as Attseg, so the written keyword is
            // checked as well.
            if (!back.next(l) || l.kind != TavexKind::Attseg || tavex_word(l.text, 2) != name) std::abort();
        }
    }
    return 0;
}
