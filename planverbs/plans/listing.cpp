// Listings of the plan directory: its layer folders (db_enumLayer) and the stored plans of a layer with
// chosen properties (db_enumAllPlans). Stored plans are reached only through the converters' enumerate slots.
#include <cstdio>
#include <cstring>
#include <string>

#include "core.h"
#include "plans/plans_common.h"
#include "support/conv/conv.h"
#include "support/files.h"

using namespace tervalo::plans;

namespace {

void showHelp(WorkFile* ctx, const char* section) {
    int kind = (getEcho(ctx) & ECHO_STOPMODE_MASK) == ECHO_STOPMODE_MASK ? MSG_WINDOW : MSG_HELP_CONSOLE;
    SYSmessageEx(ctx, section, 1, kind);
}

struct EnumData {
    bool inverted = false;
    std::string filter;
    MemText text{};
    std::string separator;
    int output = 0;
    int properties = 0;
};

int collectPlan(const PlanSettings* s, void* data, WorkFile*) {
    auto* d = static_cast<EnumData*>(data);
    bool match = SYSmatch(d->filter.c_str(), upper(s->name).c_str()) != 0;
    if (match == d->inverted) return 0;
    if ((d->output & 0x02) && !(s->flags & 0x08)) return 0;
    std::string line;
    if (d->output & 0x40) {
        std::string dir = s->directory;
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
    data.output = flags & ~1;
    if (SYShasSwitch(argc, argv, "OBJCNT")) data.output |= 0x10;
    if (SYShasSwitch(argc, argv, "VERSION")) data.properties |= 0x01;
    if (SYShasSwitch(argc, argv, "COORDS")) data.properties |= 0x02;
    if (SYShasSwitch(argc, argv, "SCALE")) data.properties |= 0x04;
    if (SYShasSwitch(argc, argv, "RESOLUTION")) data.properties |= 0x08;
    std::string dir = planDirectory(ctx, layer);
    if (dir.empty()) {
        showHelp(ctx, "enumAllPlans");
        return 1;
    }
    if ((flags & 0x40) && dir.back() == '/') dir.back() = '|';
    const ConverterDescriptor* d = plan_findConverter(DBgetConvertProcedures(ctx, nullptr), format);
    if (!d || !d->conv_enumerate) {
        SYSmessageEx(ctx, "enumAllPlans", 2, MSG_ERROR, nullptr, format);
        return 1;
    }
    data.text = SYSmemMerkerMake();
    d->conv_enumerate(dir.c_str(), d, ctx, collectPlan, &data, 0, flags, 0, nullptr, argc, argv);
    return CR_fromText(SYSmemDetach(&data.text));
}
