// The "RUZ" converter: the system's own text plan files, bound to the work file. The format itself lives in
// format/; this library opens, names, locks, checks rights and reports. Reading is in ruz_read.cpp, the
// operations on stored plans in ruz_ops.cpp.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bridge.h"
#include "export.h"
#include "httpclient.h"
#include "ruz_plugin.h"
#include "support/conv/conv.h"
#include "support/files.h"

namespace hdfconv {

std::string planFilePath(const std::string& directory, const std::string& name) {
    std::string path = conv_joinPath(directory, name + ".RUZ");
    char found[CORE_PATH_MAX];
    if (SYSresolvePath(path.c_str(), found, sizeof found, 1) == 0) return found;
    return path;
}

int planRevision(DBPlan* plan, int argc, char** argv) {
    bool found = false;
    std::string r = conv_recordText(plan, "REVISION", &found);
    int revision = found ? std::atoi(r.c_str()) : 4;
    int32_t v = 0;
    if (SYShasValueSwitchLong(argc, argv, "REVISION", &v)) revision = v;
    return revision;
}

void reportSkipped(WorkFile* ctx, const std::vector<int>& kinds) {
    for (int k : kinds)
        SYSmessageEx(ctx, "RUZ", 2, MSG_WARNING, nullptr, k);
}

namespace {

bool writesPlain(DBPlan* plan) {
    bool found = false;
    std::string v = conv_recordText(plan, "COMPRESS", &found);
    return found && std::atoi(v.c_str()) == 0;
}

struct BackupContext {
    int generations;
};
void rotate(const std::string& path, void* user) {
    auto* b = static_cast<BackupContext*>(user);
    if (b->generations > 0 && access(path.c_str(), F_OK) == 0)
        util_rotateBackups(path.c_str(), b->generations);
}

} // namespace

int writeModel(WorkFile* ctx, const ruz::Plan& model, const std::string& named,
               const ruz::WriteOptions& options, int defaultGenerations) {
    BackupContext b{DBgetVariableLong(ctx, "SYSTEM.fileGenerations", defaultGenerations, 8)};
    std::string error;
    // A plan file on a connected WebDAV share is written through its local copy, which goes back to the
    // share.
    std::string path = named;
    char local[CORE_PATH_MAX];
    if (SYSwebdavOwns(named.c_str()) && SYSresolvePath(named.c_str(), local, sizeof local, 0) == 0)
        path = local;
    if (!ruz::writePlanFile(path, model, options, error, rotate, &b)) {
        SYSmessageEx(ctx, "RUZ", 1, MSG_ERROR, nullptr, path.c_str(), error.c_str());
        return ERR_OPEN_INPUT;
    }
    return 0;
}

std::intptr_t writePlanFile(DBPlan* plan, bool noIds, WorkFile* ctx, const char* directory, int flags,
                            int revision, int segmentNumber, const char* fileName) {
    PlanSettings ps{};
    if (DBreturnPlanSettings(plan, &ps, 1) != 0) return ERR_NO_PLAN;
    // A name given to the save is the file's; the plan's own file is left alone then.
    std::string name(ps.name, strnlen(ps.name, sizeof ps.name));
    if (fileName && *fileName) {
        name = fileName;
        if (!(flags & 1) && name.size() > 4 && SYSstrcasecmp(name.c_str() + name.size() - 4, ".RUZ") == 0)
            name.resize(name.size() - 4);
    }
    if (!conv_isPlainName(name.c_str())) {
        SYSmessageEx(ctx, "RUZ", 1, MSG_ERROR, nullptr, name.c_str(), "name");
        return ERR_OPEN_INPUT;
    }
    if (!directory) {
        // Saved in place: the file carries the next version.
        ps.version = static_cast<int16_t>(ps.version + 1);
        DBmodifyPlanSettings(plan, PLM_VERSION, &ps);
    }
    ruz::WriteOptions o;
    o.noIds = noIds;
    o.objectFlags = flags & 2;
    o.revision = revision;
    o.compact = DBfindInformationRecord(plan, "KOMPACT") != nullptr;
    o.compress = !writesPlain(plan);
    o.commitToDisk = SYSglobalFlag(GF_COMMIT_TO_DISK, 0, 0) != 0;
    if (!(getEcho(ctx) & ECHO_SILENT)) SYSmessageEx(ctx, "RUZ", 3, MSG_REPORT, nullptr, ps.name);
    std::string path = conv_joinPath(directory ? directory : ps.directory, name);
    if (!(flags & 1)) path += ".RUZ";
    std::vector<int> skipped;
    ToModelOptions mo;
    mo.flaggedOnly = flags & 2;
    ruz::Plan model = planToModel(plan, mo, &skipped);
    if (segmentNumber >= 0) model.header.segment = model.header.type = segmentNumber;
    reportSkipped(ctx, skipped);
    return writeModel(ctx, model, path, o, 1);
}

std::intptr_t ruz_writePlan(int argc, char** argv, const ConverterDescriptor*, DBPlan* plan, WorkFile* ctx,
                            const char* fileName, const char* directory, int flags, std::intptr_t) {
    if (DBreturnPointerTypOf(ctx, plan) != PT_PLAN) return ERR_NO_PLAN;
    try {
        return writePlanFile(plan, SYShasSwitch(argc, argv, "NOIDS") != 0, ctx, directory, flags,
                             planRevision(plan, argc, argv), -1, fileName);
    } catch (...) {
        SYSerrorMessage(ctx, ERR_OUT_OF_MEMORY);
        return ERR_OUT_OF_MEMORY;
    }
}

} // namespace hdfconv

namespace {

ConverterDescriptor makeDescriptor() {
    using namespace hdfconv;
    ConverterDescriptor d{};
    d.size = sizeof(ConverterDescriptor);
    d.name = "RUZ";
    // Format prompts print the description right after the name: it stays empty, as in every format.
    d.description = "";
    d.conv_onEvent = ruz_onPlanEvent;
    d.conv_read = ruz_readPlanFile;
    d.conv_unlock = conv_releasePlanLock;
    d.conv_lock = conv_acquirePlanLock;
    d.conv_write = ruz_writePlan;
    d.conv_enumerate = ruz_enumeratePlans;
    d.conv_apply = ruz_applyObjectOps;
    d.conv_export = ruz_exportObjects;
    d.conv_delete = ruz_deletePlanFile;
    d.kind = 2;
    d.extensions = "TIF;ECW;TWF";
    return d;
}

} // namespace

TERVALO_EXPORT const ConverterDescriptor* __CONVERT_PROCS(WorkFile*) {
    static const ConverterDescriptor descriptor = makeDescriptor();
    return &descriptor;
}
