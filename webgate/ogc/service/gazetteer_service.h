// The WFS-G gazetteer of "/ogc_wfs_g": the list of the plan types' place searches as the feature type
// "SI_Gazetteer", and the hits of one search as location instances with their extents. Version 1.0.0 answers
// GetCapabilities only; 1.1.0 (the default) also DescribeFeatureType and GetFeature.
//
// The searches are configured by core variables (a search's table, columns and condition); request values
// reach the external queries only as bound parameters and are compared with the results, never written into
// a statement.
#pragma once

#include <string>

#include "http.h"

namespace webgate::ogc {

void ogc_wfsGHandler(HttpConnection* connection, HttpRequest* request);
void wfs_gazetteer100(HttpConnection* connection, HttpRequest* request, const std::string* body);
void wfs_gazetteer110(HttpConnection* connection, HttpRequest* request, const std::string* body);

// The UTF-8 form of one Windows-1252 character into `out` (at least 2 bytes): 0, 1 or 2 bytes; characters
// whose code point is 0x800 or above give none.
int ogc_utf8FromAnsiChar(unsigned char c, char* out);
// A text for the gazetteer's pieces: valid UTF-8 is kept, other text read as Windows-1252; in both, every
// character at or above 0x800 is left out.
std::string ogc_gazetteerText(const std::string& text);

// What a GetFeature asks: the type list, the property list and the filter's properties and literals.
struct GazetteerQuery {
    std::string types, properties, filterProperties, filterLiterals;
};
// Reads a GetFeature POST body (TypeName='..' attributes, PropertyName elements, the Filter).
GazetteerQuery wfs_gazetteerReadBody(WorkFile* ctx, const std::string& body);
// The GetFeature answer text (pieces 100 to 101); empty when piece 100 is missing.
std::string wfs_gazetteerAnswer(WorkFile* ctx, const GazetteerQuery& query);

} // namespace webgate::ogc
