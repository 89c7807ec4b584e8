// The OGC filter parser: reads an OGC Filter Encoding text (a Filter element, or an SLD or WFS request that
// holds Filter elements) and collects what the callers turn into selections of the work file: the comparison
// operator, the property names, the literals, the feature identifiers and one bounding box. It builds no
// expression tree; And, Or and Not are not interpreted, their parts are collected in document order.
#pragma once

#include <string>
#include <string_view>

namespace webgate::ogc {

// The code of the last operator element met.
enum FilterOperator : int {
    FILTER_NONE = 0,
    FILTER_EQUAL = 1,
    FILTER_NOT_EQUAL = 2,
    FILTER_LESS = 3,
    FILTER_GREATER = 4,
    FILTER_LESS_OR_EQUAL = 5,
    FILTER_GREATER_OR_EQUAL = 6,
    FILTER_LIKE = 7,
    FILTER_NULL = 8,
    FILTER_BETWEEN = 9,
    FILTER_OBJECT_ID = 10,
};

// What the parser hands back. The lists are comma-joined in document order; item i of `literals` belongs to
// item i of `properties` only by position. `ids` is written only when the code is FILTER_OBJECT_ID, the
// corners only when their element is met: the caller's values stay otherwise.
struct FilterResult {
    std::string properties;
    std::string literals;
    std::string ids;
    std::string srsName;
    double lowerX = 0, lowerY = 0, upperX = 0, upperY = 0;
    int envelope = 0; // an Envelope was met inside a BBOX
    int box = 0;      // a BBOX element was processed
    int code = FILTER_NONE;
    std::string error; // why the text was refused (empty after a successful parse)
};

// Parses `text`. Element names are compared ignoring case and without their namespace prefix (ogc:, gml:,
// fes:), attribute values may be in single or double quotes. Answers 0, or 1 with `error` set when the text
// is not well-formed XML or a corner is not two numbers; the collected values are then not to be used.
// An empty text is no filter: 0 with everything empty.
int ogc_parseFilter(std::string_view text, FilterResult& result);

// 1 when one comma-separated item of `list` equals `item` exactly (case-sensitive, whole item), else 0.
int ogc_listHasItem(std::string_view list, std::string_view item);

} // namespace webgate::ogc
