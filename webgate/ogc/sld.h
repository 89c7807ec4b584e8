// The filter of a GetMap's SLD body: the body must be well-formed XML; of its Filter elements the last one
// holds (a later Filter replaces an earlier one), and what it names becomes the selection of the rendering
// step.
#pragma once

#include <string>

#include "filter_parser.h"

namespace webgate::ogc {

// Reads the SLD text. Answers 0 with the last Filter's values in `filter` (all empty without one), or 1 with
// `filter.error` set when the text is not well-formed XML or its filter cannot be read.
int wms_readSldFilter(const std::string& sld, FilterResult& filter);

} // namespace webgate::ogc
