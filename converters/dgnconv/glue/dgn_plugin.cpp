// The converter library "dgnconv": the "DGN" descriptor, followed by "EXP", that the core collects through
// `__CONVERT_PROCS`.
#include "support/conv/conv.h"
#include "dgn_glue.h"

namespace {

using namespace tervalo::converters::dgnconv;

// Both descriptors sit in one object because dgn.next points at its sibling exp; a copy of the
// struct would still point into the original.
struct Descriptors {
    ConverterDescriptor dgn{};
    ConverterDescriptor exp{};
    Descriptors() {
        dgn.size = sizeof(ConverterDescriptor);
        dgn.name = "DGN";
        dgn.description = "";
        dgn.conv_read = dgn_readDesignFile;
        dgn.conv_unlock = conv_releasePlanLock;
        dgn.conv_lock = conv_acquirePlanLock;
        dgn.conv_write = dgn_writePlan;
        dgn.conv_export = dgn_exportObjects;
        dgn.next = &exp;
        // The write, export and next members are not assigned here, so they keep what the empty
        // braces gave them.
        exp.size = sizeof(ConverterDescriptor);
        exp.name = "EXP";
        exp.description = "";
        exp.conv_read = exp_readAttributeExport;
        exp.conv_unlock = conv_releasePlanLock;
        exp.conv_lock = conv_acquirePlanLock;
    }
};

} // namespace

TERVALO_EXPORT const ConverterDescriptor* __CONVERT_PROCS(WorkFile*) {
    // Built on the first call and kept until the program ends, so the returned pointer and its
    // chain stay valid, and later calls return the same address.
    static const Descriptors descriptors;
    return &descriptors.dgn;
}
