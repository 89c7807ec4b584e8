// libFuzzer target: the input is a design file. It is checked as the reader checks it, 2D and with 2D
// forced, and every element's attribute area is walked as the reader walks it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "dgn_file.h"
#include "dgn_linkage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace tervalo::converters::dgnconv::format;
    for (bool force2d : {false, true}) {
        DgnDesign d;
        DgnError e = d.parse(std::vector<uint8_t>(data, data + size), force2d);
        if (e) {
            // A refused file keeps nothing and names a fault.
            if (!d.elements().empty() || e.text().empty()) std::abort();
            continue;
        }
        for (const DgnElement& el : d.elements()) {
            if (el.offset + el.words() * 2 > size) std::abort();
            if (el.attrSize) {
                if (el.attrStart + el.attrSize > el.words() * 2) std::abort();
                DgnLinkages l = dgn_decodeLinkageArea(d.attributeArea(el), el.attrSize);
                for (const DgnLinkageValue& v : l.values)
                    if (v.name.empty()) std::abort();
            }
            dgn_textToUtf8(el.text);
        }
    }
    return 0;
}
