/*
 * Picks from the query pairs or the posted text which OGC service and which WMS handler answer a
 * request, and turns a posted WMS request into query pairs. The functions keep no state.
 * ogc_wmsBodyPairs yields the type ogc_chooseWmsVersion reads, so a version attribute of the
 * posted root element can choose the handler as a VERSION parameter does.
 */
#include "dispatch.h"

#include <strings.h>

namespace webgate::ogc {

OgcService ogc_chooseService(const QueryPairs& query) {
    for (const auto& [key, value] : query) {
        if (strcasecmp(key.c_str(), "SERVICE") != 0)
            continue;
        if (strcasecmp(value.c_str(), "WMS") == 0)
            return OgcService::Wms;
        if (strcasecmp(value.c_str(), "WFS") == 0)
            return OgcService::Wfs;
        if (strcasecmp(value.c_str(), "WPS") == 0)
            return OgcService::Wps;
        return OgcService::None;
    }
    return OgcService::None;
}

OgcService ogc_chooseServiceByBody(const std::string& body) {
    auto names = [&](const char* service) {
        return body.find(std::string("service='") + service + "'") != std::string::npos;
    };
    // The order of these tests decides when a body names several services: WFS wins over WMS even
    // if it stands later in the text.
    if (names("WFS")) return OgcService::Wfs;
    if (names("WMS")) return OgcService::Wms;
    if (names("WPS")) return OgcService::Wps;
    return OgcService::None;
}

QueryPairs ogc_wmsBodyPairs(const std::string& body) {
    QueryPairs pairs;
    // Passes over the XML declaration, comments and a DOCTYPE, whose "<" is followed by "?" or
    // "!", so that `open` stops at the root element.
    std::size_t open = body.find('<');
    while (open != std::string::npos && open + 1 < body.size() &&
           (body[open + 1] == '?' || body[open + 1] == '!'))
        open = body.find('<', open + 1);
    if (open == std::string::npos) return pairs;
    std::size_t close = body.find('>', open);
    std::string tag =
        body.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
    std::size_t end = tag.find_first_of(" \t\r\n/");
    std::string name = tag.substr(0, end);
    // The namespace prefix is dropped: <ogc:GetMap version="1.1.0"> gives REQUEST=GetMap, then
    // version=1.1.0.
    if (std::size_t colon = name.find(':'); colon != std::string::npos) name = name.substr(colon + 1);
    pairs.emplace_back("REQUEST", name);
    // The attributes: name="value" or name='value'; namespace declarations are no parameters.
    for (std::size_t at = end; at != std::string::npos && at < tag.size();) {
        std::size_t eq = tag.find('=', at);
        if (eq == std::string::npos || eq + 1 >= tag.size()) break;
        std::size_t keyStart = tag.find_last_of(" \t\r\n", eq);
        std::string key = tag.substr(keyStart + 1, eq - keyStart - 1);
        char quote = tag[eq + 1];
        if (quote != '"' && quote != '\'') break;
        std::size_t valueEnd = tag.find(quote, eq + 2);
        if (valueEnd == std::string::npos) break;
        if (key.rfind("xmlns", 0) != 0 && key.find(':') == std::string::npos)
            pairs.emplace_back(key, tag.substr(eq + 2, valueEnd - eq - 2));
        // Going on behind the closing quote keeps an "=" inside a value from being taken for the
        // next attribute.
        at = valueEnd + 1;
    }
    return pairs;
}

WmsHandler ogc_chooseWmsVersion(const QueryPairs& query) {
    for (const auto& [key, value] : query) {
        if (key.empty())
            continue;
        // A WMTVER of another value decides nothing and the search goes on, while the first
        // VERSION ends it.
        if (strcasecmp(key.c_str(), "WMTVER") == 0 && value == "1.0.0")
            return WmsHandler::Serve100;
        if (strcasecmp(key.c_str(), "VERSION") == 0)
            return value == "1.0.0" || value == "1.1.0" ? WmsHandler::Serve100 : WmsHandler::Serve130;
    }
    return WmsHandler::Serve130;
}

} // namespace webgate::ogc
