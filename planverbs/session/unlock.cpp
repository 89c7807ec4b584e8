// Unlock: releases the lock that a converter holds on a stored plan, for every work file at once. It is the
// manual remedy for a lock left behind by a session that ended abnormally.
//
// The plan is named by its plain name in a layer folder of the plan directory ("PLM$DBB"); the converter gets
// the directory text "<plan directory>;<layer>\" and reads it by its own convention. Since the call takes
// the locks of other sessions away, the layer must stay inside the plan directory (no absolute path, no "..",
// no link leading out of it) and the user must have the right to write the plans of that folder.
#include <cctype>
#include <cstring>
#include <string>

#include "core.h"
#include "plans/plans_common.h"
#include "session/answers.h"
#include "support/conv/conv.h"

namespace {

using planverbs::session::askLine;
using planverbs::session::trimmed;

std::string upper(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The plan directory as a full path (the value of "PLM$DBB" made full).
std::string planRoot(WorkFile* ctx) {
    char value[CORE_PATH_MAX] = "";
    DBgetVariableText(ctx, "PLM$DBB", value, "", 8);
    char full[CORE_PATH_MAX] = "";
    if (SYSfullPath("PLM$DBB", "", "", "", full, DBgetPath(0, value, 0), value, 0, sizeof full) != 0)
        SYSstrlcpy(full, value, sizeof full);
    return full;
}

// True when the layer names a folder below the root: relative, without ';', and (after links are followed)
// still inside the root.
bool layerInsideRoot(const std::string& root, const std::string& layer) {
    std::string l = tervalo::plans::slashes(layer);
    if (l.empty() || l[0] == '/' || (l.size() > 1 && l[1] == ':') || l.find(';') != std::string::npos)
        return false;
    std::string canonical;
    return tervalo::plans::insideTree(root, l, canonical);
}

} // namespace

TERVALO_EXPORT CommandResult Unlock(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1 || SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageShow(ctx, "UNLOCK", 1);
        return 1;
    }
    const char* plan = argv[0];
    if (!conv_isPlainName(plan) || plan[0] == '/') {
        SYSmessageShow(ctx, "UNLOCK", 3, plan ? plan : "");
        return 1;
    }

    std::string format;
    if (const char* f = SYShasValueSwitchText(argc, argv, "FORMAT"))
        format = trimmed(f);
    else
        format = trimmed(tervalo::plans::askFormat(ctx, "Load", 3).c_str());
    if (format.empty()) {
        SYSerrorMessage(ctx, ERR_ARGUMENTS);
        return 1;
    }
    format = upper(format);
    const ConverterDescriptor* converter =
        plan_findConverter(DBgetConvertProcedures(ctx, nullptr), format.c_str());
    if (!converter) {
        SYSmessageShow(ctx, "Load", 4, format.c_str());
        return 1;
    }
    if (!converter->conv_unlock) {
        SYSmessageShow(ctx, "UNLOCK", 2, converter->name ? converter->name : format.c_str());
        return 1;
    }

    std::string layer;
    if (const char* l = SYShasValueSwitchText(argc, argv, "LAYER"))
        layer = trimmed(l);
    else
        layer = askLine(ctx, "Load", 7);
    if (layer.empty()) {
        SYSerrorMessage(ctx, ERR_ARGUMENTS);
        return 1;
    }

    std::string root = planRoot(ctx);
    if (!layerInsideRoot(root, layer)) {
        SYSmessageShow(ctx, "UNLOCK", 4, layer.c_str());
        return 1;
    }
    // Releasing takes the lock from whoever holds it: only a user who may write the folder's plans may.
    std::string file = conv_joinPath(conv_joinPath(root, layer), plan);
    if (!(conv_rightsTo(ctx, file) & RIGHT_WRITE)) {
        SYSmessageShow(ctx, "UNLOCK", 5, file.c_str());
        return 1;
    }

    std::string directory = root;
    if (directory.empty() || directory.back() != ';') directory += ';';
    directory += layer + "\\";
    PlanSettings settings{};
    SYSstrlcpy(settings.name, plan, sizeof settings.name);
    settings.flags = PLAN_WRITABLE;
    SYSstrlcpy(settings.directory, directory.c_str(), sizeof settings.directory);
    // The unlock operation's answer is not looked at: a lock that was not held is no failure.
    converter->conv_unlock(nullptr, 1, &settings, 0, ctx, converter);
    return 0;
}
