// The WFS capabilities documents, from the template pieces of "XFS_CAP_1_0_0" and "XFS_CAP_1_1_0": the 1.0.0
// document (the service and its GetCapabilities, no feature types), the 1.1.0 document with one feature type
// per class of the data model that has keys, and the 1.1.0 document of one layer, which lists the classes with
// objects among that layer's plans. The callers hold the core lock.
#pragma once

#include <string>

#include "wfs_common.h"

namespace webgate::ogc {

// `path` is the service's own path in the documents' addresses (the gazetteer's "/ogc_wfs_g?").
void wfs_writeCapabilities100(WorkFile* ctx, WfsAnswer& out, const std::string& path = "/ogc_wfs?");
void wfs_writeCapabilities110(WorkFile* ctx, WfsAnswer& out, int gazetteer, const std::string& path = "/ogc_wfs?");
void wfs_writeLayerCapabilities(WorkFile* ctx, WfsAnswer& out, int gazetteer, const std::string& layer);

// The extent of the service ("WMS.xLow" … "WMS.yHigh") in longitude and latitude, each "%7.3f"; the texts as
// stored when the work file's system is geographic.
void wfs_geographicExtent(WorkFile* ctx, const std::string& epsg, std::string extent[4]);

} // namespace webgate::ogc
