// Listings of the plan directory: its layer folders (db_enumLayer), the stored plans of a layer with chosen
// properties (db_enumAllPlans) and the lists of the load dialog (_load). Stored plans are reached only
// through the converters' enumerate slots.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core.h"
#include "enumerate.h"
#include "plans/plans_common.h"
#include "support/conv/conv.h"
#include "support/files.h"

using namespace tervalo::plans;

namespace {

// Turns what converters and directory scans report into text results or dialog list entries. A
// converter's conv_enumerate gets a callback and a void pointer to the data of that callback:
// EnumData for collectPlan, a MemText for collectName, a DialogList for addToList. The compiler
// cannot check this pairing, so callback and data must be changed together. The data lives on the
// caller's stack and is valid only until the calling function returns. Folder scans yield one text
// of names split at semicolons, which is freed after the loop.
void showHelp(WorkFile* ctx, const char* section) {
    int kind = (getEcho(ctx) & ECHO_STOPMODE_MASK) == ECHO_STOPMODE_MASK ? MSG_WINDOW : MSG_HELP_CONSOLE;
    SYSmessageEx(ctx, section, 1, kind);
}

// db_enumAllPlans fills in the switches, and collectPlan appends one entry per accepted plan to
// text.
struct EnumData {
    bool inverted = false;
    std::string filter;
    MemText text{};
    std::string separator;
    // Bits tested by collectPlan: 0x02 keeps only plans with flag 0x08, 0x10 adds the object
    // count, 0x40 the directory prefix, 0x80 the tail of the format.
    int output = 0;
    // Bits 0x01, 0x02, 0x04 and 0x08 add version, corner coordinates, scale and resolution.
    int properties = 0;
};

// The column order is fixed here, not by the order of the switches: a plan HOUSE of version 3 and
// scale 500, with both asked for, gives "HOUSE 3 500.000000" and then the separator. A rejected
// plan returns 0 just as a listed one does.
int collectPlan(const PlanSettings* s, void* data, WorkFile*) {
    auto* d = static_cast<EnumData*>(data);
    bool match = SYSmatch(d->filter.c_str(), upper(s->name).c_str()) != 0;
    // Equal values mean a miss: a plain filter drops names that do not match, an inverted one
    // drops those that do.
    if (match == d->inverted) return 0;
    if ((d->output & 0x02) && !(s->flags & 0x08)) return 0;
    std::string line;
    if (d->output & 0x40) {
        std::string dir = s->directory;
        // The bar stays in the output: directory "A|B" puts "A|" before the name, and one without
        // a bar adds nothing.
        std::size_t bar = dir.find('|');
        if (bar != std::string::npos) line += dir.substr(0, bar + 1);
    }
    line += s->name;
    if (d->output & 0x80) {
        std::string f = s->format;
        std::size_t bar = f.find('|');
        if (bar != std::string::npos) line += f.substr(bar);
    }
    char buf[256];
    if (d->properties & 0x01) {
        std::snprintf(buf, sizeof buf, " %d", s->version);
        line += buf;
    }
    if (d->properties & 0x02) {
        // snprintf cuts the text to 255 characters, so huge coordinates shorten the entry instead
        // of overrunning the buffer.
        std::snprintf(buf, sizeof buf, " %f %f %f %f", s->xmin, s->ymin, s->xmax, s->ymax);
        line += buf;
    }
    if (d->properties & 0x04) {
        std::snprintf(buf, sizeof buf, " %f", s->scale);
        line += buf;
    }
    if (d->properties & 0x08) {
        std::snprintf(buf, sizeof buf, " %f", s->resolution);
        line += buf;
    }
    if (d->output & 0x10) {
        std::snprintf(buf, sizeof buf, " %ld", static_cast<long>(s->objectCount));
        line += buf;
    }
    line += d->separator;
    SYSmemstrcat(&d->text, line.c_str());
    return 0;
}

int collectName(const PlanSettings* s, void* data, WorkFile*) {
    auto* text = static_cast<MemText*>(data);
    SYSmemstrcat(text, s->name);
    SYSmemstrcat(text, "\n");
    return 0;
}

// The lists of the load dialog: its layer list and its plan list.
constexpr int LAYER_LIST = 102;
constexpr int PLAN_LIST = 103;
constexpr int MAX_LAYERS = 1000;
constexpr std::size_t MAX_FORMAT_NAME = 27;

struct DialogList {
    IOPipes* pipes;
    std::intptr_t dialog;
    int control;
};

int addToList(const PlanSettings* s, void* data, WorkFile*) {
    auto* list = static_cast<DialogList*>(data);
    IOdialogAddEntry(list->pipes, list->dialog, list->control, s->name, 0, 0, 0);
    return 0;
}

// The layer folders of the plan directory, each name once whatever its case, at most a thousand.
void fillLayerList(WorkFile* ctx, std::intptr_t dialog) {
    IOPipes* pipes = DBgetIOpipes(ctx);
    // Cleared before the scan, so that a scan without result leaves an empty list, not the old
    // entries.
    IOdialogDeleteListboxEntries(pipes, dialog, LAYER_LIST);
    char* list = util_findFilesIn(planDirectory(ctx).c_str(), "*", 0, UTIL_SCAN_DIRECTORIES);
    if (!list) return;
    std::vector<std::string> seen;
    for (const auto& name : split(list, ";")) {
        if (seen.size() >= MAX_LAYERS) break;
        bool known = false;
        for (const auto& s : seen)
            known = known || SYSstrcasecmp(s.c_str(), name.c_str()) == 0;
        if (known) continue;
        seen.push_back(name);
        IOdialogAddEntry(pipes, dialog, LAYER_LIST, name.c_str(), 0, 0, 0);
    }
    Free(list);
}

// The plan list of a layer: what the format's converter reports, or the files of the layer folder.
void fillPlanList(WorkFile* ctx, std::intptr_t dialog, const std::string& directory,
                  const std::string& format, const ConverterDescriptor* d, int argc, char** argv) {
    IOPipes* pipes = DBgetIOpipes(ctx);
    IOdialogDeleteListboxEntries(pipes, dialog, PLAN_LIST);
    // An enumerating converter decides alone: the folder is not scanned even if it reports
    // nothing.
    if (d && d->conv_enumerate) {
        DialogList list{pipes, dialog, PLAN_LIST};
        d->conv_enumerate(directory.c_str(), d, ctx, addToList, &list, 0, 1, 0, nullptr, argc, argv);
        return;
    }
    std::string ending = format.empty() ? std::string() : "." + upper(format);
    // The joined pattern is a temporary that lives to the end of this statement; a pointer to it
    // kept for later would dangle.
    char* files = util_findAllFiles(directory.c_str(), format.empty() ? "*.*" : ("*" + ending).c_str(), 0);
    if (!files) return;
    for (std::string name : split(files, ";")) {
        // For format RUZ the file "house.ruz" is shown as "house". A name no longer than the
        // ending stays whole, so cutting never leaves an empty entry.
        if (!ending.empty() && name.size() > ending.size() &&
            SYSstrcasecmp(name.c_str() + name.size() - ending.size(), ending.c_str()) == 0)
            name.resize(name.size() - ending.size());
        IOdialogAddEntry(pipes, dialog, PLAN_LIST, name.c_str(), 0, 0, 0);
    }
    Free(files);
}

} // namespace

TERVALO_EXPORT CommandResult db_enumLayer(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        showHelp(ctx, "db_enumLayer");
        return 0;
    }
    MemText text = SYSmemMerkerMake();
    std::string dir = planDirectory(ctx);
    if (char* list = util_findFilesIn(dir.c_str(), "*", 0, UTIL_SCAN_DIRECTORIES)) {
        for (const auto& name : split(list, ";")) {
            SYSmemstrcat(&text, name.c_str());
            SYSmemstrcat(&text, "\n");
        }
        Free(list);
    }
    if (argc >= 1) {
        const ConverterDescriptor* d = DBgetConvertProcedures(ctx, argv[0]);
        // The plan directory is passed, so that the plan-storage formats list what it holds.
        if (d && d->conv_enumerate)
            d->conv_enumerate(dir.c_str(), d, ctx, collectName, &text, 0, 1, 0, nullptr, argc, argv);
    }
    return CR_fromText(SYSmemDetach(&text));
}

TERVALO_EXPORT CommandResult db_enumAllPlans(int argc, char** argv, WorkFile* ctx) {
    if (argc == 0 || SYShasSwitch(argc, argv, "HELP")) {
        showHelp(ctx, "enumAllPlans");
        return 0;
    }
    const char* layer = SYShasValueSwitchText(argc, argv, "LAYER");
    const char* format = SYShasValueSwitchText(argc, argv, "FORMAT");
    if (!format) format = SYShasValueSwitchText(argc, argv, "TYP");
    if (!layer || !format) {
        showHelp(ctx, "enumAllPlans");
        return 1;
    }
    EnumData data;
    const char* f = SYShasValueSwitchText(argc, argv, "FILTER");
    data.filter = upper(f ? f : "*");
    data.inverted = SYShasSwitch(argc, argv, "INVERSE") != 0;
    // A leading caret is a second way to invert: "^(A*)" loses the caret, then the bracket, then
    // its last character, which leaves "A*". With INVERSE given, the caret stays part of the
    // pattern.
    if (!data.inverted && !data.filter.empty() && data.filter[0] == '^') {
        data.inverted = true;
        data.filter.erase(0, 1);
        if (!data.filter.empty() && data.filter[0] == '(') {
            data.filter.erase(0, 1);
            if (!data.filter.empty()) data.filter.pop_back();
        }
    }
    const char* sep = SYShasValueSwitchText(argc, argv, "TRENNZEICHEN");
    data.separator = sep ? sep : "\n";
    int flags = 1;
    if (SYShasSwitch(argc, argv, "TREE")) flags |= 0x40;
    if (SYShasSwitch(argc, argv, "LOCKED")) {
        flags |= 0x02;
        if (SYShasSwitch(argc, argv, "USERNAME")) flags |= 0x04;
        if (SYShasSwitch(argc, argv, "DETAILS")) flags |= 0x80;
    }
    // The copy is taken before the names-only and object-count changes to flags below, so those
    // reach the converter alone.
    data.output = flags & ~1;
    if (SYShasSwitch(argc, argv, "OBJCNT")) data.output |= 0x10;
    if (SYShasSwitch(argc, argv, "VERSION")) data.properties |= 0x01;
    if (SYShasSwitch(argc, argv, "COORDS")) data.properties |= 0x02;
    if (SYShasSwitch(argc, argv, "SCALE")) data.properties |= 0x04;
    if (SYShasSwitch(argc, argv, "RESOLUTION")) data.properties |= 0x08;
    // The properties asked for are read from the files: with names alone every number would be 0.
    if (data.properties || (data.output & 0x10)) flags &= ~ENUM_NAMES_ONLY;
    if (data.output & 0x10) flags |= ENUM_OBJECT_COUNT;
    std::string dir = planDirectory(ctx, layer);
    if (dir.empty()) {
        showHelp(ctx, "enumAllPlans");
        return 1;
    }
    // With TREE, "p/A/" becomes "p/A|". Calling back() on an empty string is undefined, so the
    // check for an empty directory must stay in front.
    if ((flags & 0x40) && dir.back() == '/') dir.back() = '|';
    const ConverterDescriptor* d = plan_findConverter(DBgetConvertProcedures(ctx, nullptr), format);
    if (!d || !d->conv_enumerate) {
        SYSmessageEx(ctx, "enumAllPlans", 2, MSG_ERROR, nullptr, format);
        return 1;
    }
    // The text is made after the last early return, so no error path has to release it, and before
    // the enumeration, because collectPlan appends to it.
    data.text = SYSmemMerkerMake();
    d->conv_enumerate(dir.c_str(), d, ctx, collectPlan, &data, 0, flags, 0, nullptr, argc, argv);
    return CR_fromText(SYSmemDetach(&data.text));
}

// The modes are tried in order: CONTROL passes codes to a converter's conv_query and returns its
// answer, INITFILL fills the layer list alone, and NewLayer or NewFormat refill the plan list.
TERVALO_EXPORT CommandResult _load(int argc, char** argv, WorkFile* ctx) {
    if (argc == 0) return 1;
    int32_t dialogNumber = 3;
    SYShasValueSwitchLong(argc, argv, "DIALOG", &dialogNumber);
    std::intptr_t dialog = dialogNumber;
    const char* typ = SYShasValueSwitchText(argc, argv, "TYP");
    std::string format = typ ? typ : "";
    if (SYShasSwitch(argc, argv, "CONTROL")) {
        // The code is read from argv[2], so fewer than three arguments end here with 0.
        if (argc < 3) return 0;
        const ConverterDescriptor* d =
            plan_findConverter(DBgetConvertProcedures(ctx, nullptr), typ ? typ : "RUZ");
        if (!d || !d->conv_query) return 0;
        // Without a fourth argument the second code is 0.
        int code = std::atoi(argv[2]);
        int subCode = argc > 3 ? std::atoi(argv[3]) : 0;
        return static_cast<CommandResult>(d->conv_query(code, subCode, argc, argv, d, nullptr, ctx, 0));
    }
    if (SYShasSwitch(argc, argv, "INITFILL")) {
        fillLayerList(ctx, dialog);
        return 0;
    }
    const char* newLayer = SYShasValueSwitchText(argc, argv, "NewLayer");
    // NewLayer wins when both are given. The value of either switch is used as the layer;
    // NewFormat differs in that it also rebuilds the layer list.
    const char* newFormat = newLayer ? nullptr : SYShasValueSwitchText(argc, argv, "NewFormat");
    const char* layer = newLayer ? newLayer : newFormat;
    if (!layer) return 1;
    // A name of 27 characters passes and one of 28 is refused, before either list is touched.
    if (format.size() > MAX_FORMAT_NAME) {
        SYSerrorMessage(ctx, ERR_ARGUMENTS);
        return 1;
    }
    std::string directory = planDirectory(ctx, layer);
    if (directory.empty()) {
        SYSmessageShow(ctx, "Load", 12, layer);
        return 1;
    }
    // Without a format the converter is null, and fillPlanList then lists the layer folder with
    // the pattern "*.*".
    const ConverterDescriptor* d =
        format.empty() ? nullptr : plan_findConverter(DBgetConvertProcedures(ctx, nullptr), format.c_str());
    if (newFormat) {
        // A format that keeps no register layers shows an empty layer list; an enumerating converter adds
        // the layers it knows of.
        if (d && (d->kind & 0x04))
            IOdialogDeleteListboxEntries(DBgetIOpipes(ctx), dialog, LAYER_LIST);
        else
            fillLayerList(ctx, dialog);
        if (d && d->conv_enumerate) {
            DialogList list{DBgetIOpipes(ctx), dialog, LAYER_LIST};
            d->conv_enumerate(nullptr, d, ctx, addToList, &list, 0, 1, 0, nullptr, argc, argv);
        }
    }
    fillPlanList(ctx, dialog, directory, format, d, argc, argv);
    return 0;
}
