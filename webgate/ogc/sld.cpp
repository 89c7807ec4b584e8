#include "sld.h"

#include <strings.h>

namespace webgate::ogc {

namespace {

// The qualified name of the element that starts at `lt` ("<ogc:Filter ...>"), and where it ends.
std::string elementName(const std::string& text, std::size_t lt) {
    std::size_t end = text.find_first_of(" \t\r\n/>", lt + 1);
    return text.substr(lt + 1, (end == std::string::npos ? text.size() : end) - lt - 1);
}

bool isFilter(const std::string& qualified) {
    std::size_t colon = qualified.rfind(':');
    std::string local = colon == std::string::npos ? qualified : qualified.substr(colon + 1);
    return strcasecmp(local.c_str(), "Filter") == 0;
}

} // namespace

int wms_readSldFilter(const std::string& sld, FilterResult& filter) {
    filter = FilterResult{};
    FilterResult whole;
    if (ogc_parseFilter(sld, whole) != 0) {
        filter.error = whole.error;
        return 1;
    }
    // The last Filter element; the document is well-formed, so it is closed after its start (filters do not
    // nest) or closes itself.
    std::size_t start = std::string::npos;
    std::string name;
    for (std::size_t lt = sld.find('<'); lt != std::string::npos; lt = sld.find('<', lt + 1)) {
        std::string n = elementName(sld, lt);
        if (isFilter(n)) {
            start = lt;
            name = n;
        }
    }
    if (start == std::string::npos)
        return 0;
    std::size_t gt = sld.find('>', start);
    if (gt == std::string::npos || sld[gt - 1] == '/')
        return 0;
    std::size_t close = sld.find("</" + name, gt);
    if (close == std::string::npos)
        return 0;
    std::size_t closeEnd = sld.find('>', close);
    if (ogc_parseFilter(std::string_view(sld).substr(start, closeEnd + 1 - start), filter) != 0)
        return 1;
    return 0;
}

} // namespace webgate::ogc
