// The converter library "tavexconv": the "TVQ" descriptor that the core collects through `__CONVERT_PROCS`,
// and its read slot, which resolves the file and the target plan, prepares the data model when asked,
// opens the mapping table and runs the object pass or the relations pass.
#include <cstring>
#include <string>

#include "support/conv/conv.h"
#include "tavex_glue.h"

namespace tervalo::converters::tavexconv {

namespace {

// Puts double quotes around an argument for the command strings. Quotes inside s are not escaped,
// so the caller has to rule them out first, as prepareModel does for the model name.
std::string quoted(const std::string& s) {
    return "\"" + s + "\"";
}

void run(WorkFile* ctx, const std::string& command) {
    // The command result belongs to this helper and is freed unread, so callers go on whatever the
    // command reported.
    CommandResult r = SYSdispatchBefehl(ctx, command.c_str());
    CR_free(r);
}

// The additional key of the file's model class (200 to 299), made below "Generic" when missing; -1 when none
// is free or the name cannot be passed to the class commands.
int prepareModel(WorkFile* ctx, const std::string& modelName) {
    // The class structures are set up once: a file that already has "Generic" skips all three
    // commands. This has to come first, because the model class further down is created beneath
    // "Generic".
    if (!DBclassClassobjectByName(ctx, "Generic")) {
        run(ctx, "ClassInitStructures BELQ KEYS");
        run(ctx, "ClassCreate \"\" \"0\" \"\"");
        run(ctx, "ClassCreate \"Generic\" \"0\" \"\"");
    }
    // The name ends up between double quotes in a ClassCreate command, where a quote of its own
    // would end the argument early.
    if (modelName.find('"') != std::string::npos) {
        tavex_print(ctx, "Fehler: Modellname %s enthält ein Anführungszeichen !\n", modelName.c_str());
        return -1;
    }
    // A class that already has this name is reused with its first key, which need not lie in 200
    // to 299. If the keys cannot be read or there are none, the result is 0, which the caller
    // accepts because only negative values stop the read.
    if (DBObject* c = DBclassClassobjectByName(ctx, modelName.c_str())) {
        int16_t keys[64] = {};
        int count = 64;
        if (DBreturnObjectKeys(c, &count, keys) == 0 && count > 0) return keys[0];
        return 0;
    }
    // Takes the lowest key that no class uses yet. With 200 and 201 taken, the class is created
    // with "202" and 202 is returned.
    for (int16_t k = 200; k <= 299; ++k) {
        if (DBclassClassobjectByKeys(ctx, 1, &k)) continue;
        run(ctx, "ClassCreate " + quoted(modelName) + " " + quoted(std::to_string(k)) + " \"Generic\"");
        return k;
    }
    tavex_print(ctx, "Fehler: Zusatzschlüssel kann nicht ermittelt werden !\n");
    return -1;
}

std::string switchText(int argc, char** argv, const char* name, bool* present) {
    char value[CORE_PATH_MAX] = "";
    *present = SYShasValueSwitchText(argc, argv, name, value) != 0;
    return value;
}
bool switchInt(int argc, char** argv, const char* name) {
    int v = 0;
    return SYShasValueSwitchInt(argc, argv, name, &v) && v != 0;
}

} // namespace

// Returns the plan pointer as an integer on success and 0 on every failure. A plan passed as
// target is filled and returned; for a segment or root target a new plan is made and removed again
// if the read fails.
std::intptr_t tavex_readFile(int argc, char** argv, const ConverterDescriptor*, const char* planName,
                             const char* directory, int, WorkFile* ctx, const char* fullPath, DBItem* target, int,
                             std::intptr_t, std::intptr_t, std::intptr_t) {
    // A non-empty full path wins over the plan name, and the directory is then left out. The same
    // flag later decides whether the loading status is set.
    bool hasFullPath = fullPath && *fullPath;
    const char* file = hasFullPath ? fullPath : planName;
    const char* dir = hasFullPath ? "" : (directory ? directory : "");
    if (!file || !*file) return 0;
    char completed[CORE_PATH_MAX] = "";
    if (SYSfullPath(nullptr, nullptr, file, ".TVQ", completed, dir, dir, 0, sizeof completed) != 0) return 0;
    std::string path = tavex_existingVariant(completed, ".TVQ");
    // The text handed to the parser stays as the caller gave it, while the plan name and directory
    // come from the path actually resolved.
    std::string fileNameText = file;
    std::string newName = conv_fileNamePart(path);
    std::string newDirectory = conv_directoryPart(path);

    DBPlan* plan = nullptr;
    DBSegment* segment = nullptr;
    // A null target is treated like the root. Anything other than root, segment or plan is refused
    // before the database is changed.
    uint16_t kind = target ? DBreturnPointerTyp(target) : static_cast<uint16_t>(PT_ROOT);
    if (kind == PT_PLAN) {
        plan = static_cast<DBPlan*>(target);
        segment = DBownerOfPlan(plan);
        DBsetOpenPlan(ctx, plan);
    } else if (kind == PT_SEGMENT) {
        segment = static_cast<DBSegment*>(target);
    } else if (kind != PT_ROOT) {
        return 0;
    }
    // Without a segment from the target, segment 150 is used, and it is created only when it does
    // not exist yet.
    if (!segment) {
        segment = DBsegmentFromID(ctx, 150);
        if (!segment) segment = DBaddSegment(ctx, 150);
        if (!segment) {
            SYSerrorMessage(ctx, ERR_NO_SEGMENT_CREATED);
            return 0;
        }
    }

    TavexParseOptions o;
    o.appendAttribute = switchText(argc, argv, "APPEND", &o.append);
    o.ignoreStrings = switchInt(argc, argv, "IGNORESTR");
    o.ignoreSymbols = switchInt(argc, argv, "IGNORESYM");
    o.ignoreTexts = switchInt(argc, argv, "IGNORETXT");
    o.fileNameAttributeName = switchText(argc, argv, "ATRFILNAM", &o.fileNameAttribute);
    o.lineNumberAttributeName = switchText(argc, argv, "ATRLINENR", &o.lineNumberAttribute);
    o.fileNameText = fileNameText;
    o.model = SYShasSwitch(argc, argv, "MODEL") != 0;
    bool relations = SYShasSwitch(argc, argv, "istrelation") != 0;
    // Append mode needs an attribute name, so an APPEND switch with empty text counts as not
    // given.
    if (o.append && o.appendAttribute.empty()) o.append = false;

    if (o.model) {
        std::string modelName = newName;
        // Only the last extension is cut off: "a.b.tvq" gives the model name "a.b".
        std::size_t dot = modelName.rfind('.');
        if (dot != std::string::npos) modelName.erase(dot);
        o.modelName = modelName;
        o.additionalKey = prepareModel(ctx, modelName);
        if (o.additionalKey < 0) return 0;
    }

    // Records whether the plan was made by this call. Only such a plan may be deleted on failure;
    // a plan handed in by the caller stays, together with whatever was read into it.
    bool created = false;
    DBPlan* previous = DBgetOpenPlan(ctx);
    if (!plan) {
        plan = DBaddPlan(segment, newName.c_str(), 1, 0.0, 0.0, 500.0, 1000.0, 1000.0, newDirectory.c_str(), 1, 0, 0,
                         3, "RUZ", 0.001);
        if (!plan) {
            SYSerrorMessage(ctx, ERR_PLAN_NOT_DELETABLE);
            return 0;
        }
        created = true;
        DBmodifySegmentSelectability(plan, 1);
        DBsetOpenPlan(ctx, plan);
    }
    // Every exit after this point has to take the loading status back if it was set here.
    bool loading = !hasFullPath;
    if (loading) DBsetLoadingStatus(ctx, 1);
    if (tavex_openTable(argc, argv, ctx) != 0) {
        if (loading) DBsetLoadingStatus(ctx, 0);
        // A plan made for a read that never started holds nothing: it goes again.
        if (created) {
            DBdeletePlan(plan);
            DBsetOpenPlan(ctx, previous);
        }
        return 0;
    }
    mapping::MappingTable* t = tavex_table();
    int failed = 0;
    if (relations) {
        failed = tavex_readRelations(ctx, segment, path.c_str());
    } else {
        // Aggregation is on unless the table has a STRAGGREG row with "0", whereas IGNOREEMPTYATTR
        // takes effect by its mere presence. Both are looked up here because the table has to be
        // open first.
        o.stringAggregation = !mapping::maptab_findRow2(t, 0, "STRAGGREG", 1, "0");
        o.ignoreEmptyAttributes = mapping::maptab_findRow(t, 0, "IGNOREEMPTYATTR") != nullptr;
        failed = tavexParse(ctx, segment, plan, path.c_str(), o);
    }
    if (loading) DBsetLoadingStatus(ctx, 0);
    if (failed && created) {
        DBdeletePlan(plan);
        DBsetOpenPlan(ctx, previous);
        tavex_closeTable();
        return 0;
    }
    if (created) {
        // AdjustPlanLimits names no plan, so the new plan is made the open one again before the
        // command runs. The earlier plan is reopened afterwards; if there was none, the new plan
        // stays open.
        DBsetOpenPlan(ctx, plan);
        DBmodifySegmentSelectability(plan, 1);
        run(ctx, "AdjustPlanLimits /SHRINK");
        if (previous) DBsetOpenPlan(ctx, previous);
    }
    tavex_closeTable();
    return failed ? 0 : reinterpret_cast<std::intptr_t>(plan);
}

} // namespace tervalo::converters::tavexconv

namespace {

using namespace tervalo::converters::tavexconv;

ConverterDescriptor makeDescriptor() {
    ConverterDescriptor d{};
    d.size = sizeof(ConverterDescriptor);
    d.next = nullptr;
    d.name = "TVQ";
    d.conv_read = tavex_readFile;
    d.conv_unlock = conv_releasePlanLock;
    d.conv_lock = conv_acquirePlanLock;
    d.description = "";
    d.extensions = "tvq";
    d.displayName = "TVQ";
    d.kind = 0;
    return d;
}

} // namespace

TERVALO_EXPORT const ConverterDescriptor* __CONVERT_PROCS(WorkFile*) {
    // Built on the first call and kept until the program ends, so the returned pointer stays valid
    // and repeated calls yield the same descriptor.
    static const ConverterDescriptor descriptor = makeDescriptor();
    return &descriptor;
}
