// The converter library "shapeconv": the "SHP" descriptor that the core collects through `__CONVERT_PROCS`.
#include "shp_glue.h"
#include "shp_sync.h"
#include "support/conv/conv.h"

namespace {

using namespace tervalo::converters::shapeconv;

ConverterDescriptor makeDescriptor() {
    ConverterDescriptor d{};
    d.size = sizeof(ConverterDescriptor);
    d.name = "SHP";
    d.description = "";
    d.displayName = "Shape";
    d.extensions = "shx;dbf;log";
    d.conv_read = shp_readShapefile;
    // The common plan lock: a shapefile plan is opened for changes by one work file at a time.
    d.conv_unlock = conv_releasePlanLock;
    d.conv_lock = conv_acquirePlanLock;
    d.conv_write = shp_writePlan;
    d.conv_export = shp_exportObjects;
    d.kind = 0;
    return d;
}

} // namespace

TERVALO_EXPORT const ConverterDescriptor* __CONVERT_PROCS(WorkFile*) {
    static const ConverterDescriptor descriptor = makeDescriptor();
    return &descriptor;
}

// At the start of a session: every shapefile plan of the work file in step with its files (a file changed
// outside is read anew, a write-back whose work-file save a kill cut off is completed in the work file).
TERVALO_EXPORT CommandResult USERinit(int, char**, WorkFile* ctx) {
    try {
        shp_bringAllInStep(ctx);
    } catch (...) {
    }
    return 0;
}
