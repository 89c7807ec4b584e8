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
    if (body.find("service='WFS'") != std::string::npos)
        return OgcService::Wfs;
    if (body.find("service='WMS'") != std::string::npos)
        return OgcService::Wms;
    if (body.find("service='WPS'") != std::string::npos)
        return OgcService::Wps;
    return OgcService::None;
}

WmsHandler ogc_chooseWmsVersion(const QueryPairs& query) {
    for (const auto& [key, value] : query) {
        if (key.empty())
            continue;
        if (strcasecmp(key.c_str(), "WMTVER") == 0 && value == "1.0.0")
            return WmsHandler::Serve100;
        if (strcasecmp(key.c_str(), "VERSION") == 0)
            return value == "1.0.0" || value == "1.1.0" ? WmsHandler::Serve100 : WmsHandler::Serve130;
    }
    return WmsHandler::Serve130;
}

} // namespace webgate::ogc
