/*
 * Each of the four arguments goes through ogc_xmlEscape on its way into the one returned string,
 * so callers pass plain, unescaped text; an empty locator leaves out the whole attribute rather
 * than writing an empty one.
 */
#include "ows_exception.h"

#include "layers.h"

namespace webgate::ogc {

std::string ogc_owsExceptionReport(const std::string& version, const std::string& code, const std::string& locator,
                                   const std::string& text) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ows:ExceptionReport xmlns:ows=\"http://www.opengis.net/ows/1.1\" "
           "version=\"" + ogc_xmlEscape(version) + "\"><ows:Exception exceptionCode=\"" + ogc_xmlEscape(code) + "\"" +
           (locator.empty() ? std::string() : " locator=\"" + ogc_xmlEscape(locator) + "\"") + "><ows:ExceptionText>" +
           ogc_xmlEscape(text) + "</ows:ExceptionText></ows:Exception></ows:ExceptionReport>\n";
}

} // namespace webgate::ogc
