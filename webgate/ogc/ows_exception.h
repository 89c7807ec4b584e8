// The exception report of OWS Common 1.1 (SOS 1.0.0, WPS 1.0.0): one exception with its code, locator and
// text, in the language of the request.
#pragma once

#include <string>

namespace webgate::ogc {

// `version` is the service's version ("1.0.0"); `locator` may be empty; the text is escaped here.
std::string ogc_owsExceptionReport(const std::string& version, const std::string& code, const std::string& locator,
                                   const std::string& text);

} // namespace webgate::ogc
