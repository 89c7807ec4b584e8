// The "PV" converter: plan directories of the plan register, each layer keeping its plans in a format of its
// own. The listing of layers is in pv_register.cpp, the slots that hand on in pv_slots.cpp, the save and the
// tiling of big plans in pv_save.cpp.
#include "export.h"
#include "pv_plugin.h"

namespace {

ConverterDescriptor makeDescriptor() {
    using namespace pvconv;
    ConverterDescriptor d{};
    d.size = sizeof(ConverterDescriptor);
    d.name = "PV";
    // Format prompts print the description right after the name: it stays empty, as in every format.
    d.description = "";
    d.conv_onEvent = pv_onPlanEvent;
    d.conv_read = pv_readPlan;
    d.conv_unlock = pv_unlockPlan;
    d.conv_lock = pv_lockPlan;
    d.conv_help = pv_printHelp;
    d.conv_write = pv_writePlan;
    d.conv_enumerate = pv_enumeratePlans;
    d.conv_apply = pv_applyObjectOps;
    d.conv_delete = pv_deletePlan;
    d.kind = 2;
    return d;
}

} // namespace

TERVALO_EXPORT const ConverterDescriptor* __CONVERT_PROCS(WorkFile*) {
    static const ConverterDescriptor descriptor = makeDescriptor();
    return &descriptor;
}
