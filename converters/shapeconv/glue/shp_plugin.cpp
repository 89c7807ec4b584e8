// The converter library "shapeconv": the "SHP" descriptor that the core collects through `__CONVERT_PROCS`.
#include "shp_glue.h"

namespace {

using namespace tervalo::converters::shapeconv;

ConverterDescriptor makeDescriptor() {
    ConverterDescriptor d{};
    d.size = sizeof(ConverterDescriptor);
    d.name = "SHP";
    d.description = "ESRI Shapefile";
    d.displayName = "Shapefile";
    d.extensions = "shp";
    d.conv_read = shp_readShapefile;
    d.conv_write = shp_writePlan;
    d.conv_export = shp_exportObjects;
    d.kind = 4; // shapefiles keep no register layers
    return d;
}

} // namespace

TERVALO_EXPORT const ConverterDescriptor* __CONVERT_PROCS(WorkFile*) {
    static const ConverterDescriptor descriptor = makeDescriptor();
    return &descriptor;
}
