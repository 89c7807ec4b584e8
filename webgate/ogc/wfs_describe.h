// DescribeFeatureType: the XML schema of the feature types, one complex type per class of the data model with
// one element per component, from the pieces 1 to 8 and 41 of "WFS_FEATURE_1_1_0". The layer form describes
// only the classes with objects among the plans of that layer.
#pragma once

#include <string>

#include "wfs_common.h"

namespace webgate::ogc {

// Takes the core lock itself.
void wfs_describeFeatureType(WorkFile* ctx, const WfsRequest& request, WfsAnswer& out);
// Runs inside the lock of the layer handler.
void wfs_describeLayerFeatureType(WorkFile* ctx, const WfsRequest& request, WfsAnswer& out, const std::string& layer);

} // namespace webgate::ogc
