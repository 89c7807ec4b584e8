// Save, SaveAs and WDB: the core's commands that write the work file or a plan, and its window command.
//
//   Save [plan]                writes the changed plans (or the named one) through their converters, then the
//                              work file (one transaction: the last saved state survives a crash)
//   SaveAs [FORMAT/f] [NAME/n] [DIRECTORY/d] [switches of the format's writer]
//                              writes the open plan through the converter of the format (its own by default):
//                              the answer lines give the file name and the directory (empty: the plan's);
//                              KML, GEOJSON and DXF, which no converter writes, go through Export's writer;
//                              GAUSZ (or CGM) writes the plan as a binary metafile "<directory><name>.cgm".
//   WDB [words]                the enquiry's work-file browser, which has no window here: logged, answers 0.
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "basic.h"
#include "codes.h"
#include "database.h"
#include "internal/render.h"
#include "io.h"
#include "specific.h"
#include "system.h"

namespace tervalo::core::plot {
namespace {

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

CommandResult saveCommand(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "Save", 1, MSG_HELP_CONSOLE);
        return 0;
    }
    // The named plan, or every changed plan, through its converter; then the work file itself.
    const char* name = SYSgetNormalArg(argc, argv, 1);
    bool found = false;
    for (DBSegment* seg = DBfirstSegment(ctx); seg; seg = DBnextSegment(seg)) {
        // System plans (and plans without a format) live in the work file only.
        int number = DBidFromSegment(seg);
        if (number < 1 || number > SEG_LOU_SPECIAL) continue;
        for (DBPlan* p = DBfirstPlanOfSegment(seg); p; p = DBnextPlanOfSegment(p)) {
            PlanSettings ps{};
            if (DBreturnPlanSettings(p, &ps) != 0 || !ps.format[0]) continue;
            if (name && *name ? SYSstrcasecmp(ps.name, name) != 0 : !ps.changeMark) continue;
            found = true;
            if (int rc = DBsavePlan(p); rc != 0) {
                SYSmessageEx(ctx, "Save", 3, MSG_ERROR, nullptr, ps.name, rc);
                return 1;
            }
        }
    }
    if (name && *name && !found) {
        SYSmessageEx(ctx, "Save", 4, MSG_ERROR, nullptr, name);
        return 1;
    }
    int rc = DBsaveWorkfile(ctx);
    // A work file bound to no file has said so itself.
    if (rc == ERR_NO_WORKFILE) return 1;
    if (rc != 0) {
        SYSmessageEx(ctx, "Save", 2, MSG_ERROR, nullptr, DBgetWorkfile(ctx) ? DBgetWorkfile(ctx) : "", rc);
        return 1;
    }
    return 0;
}

CommandResult saveAsCommand(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "SaveAs", 1, MSG_HELP_CONSOLE);
        return 0;
    }
    DBPlan* plan = DBgetOpenPlan(ctx);
    if (!plan) {
        SYSerrorMessage(ctx, 102);
        return 1;
    }
    PlanSettings ps{};
    DBreturnPlanSettings(plan, &ps);
    const char* f = SYShasValueSwitchText(argc, argv, "FORMAT");
    std::string format = f ? trimmed(f) : trimmed(ps.format);
    std::string name = trimmed(SYShasValueSwitchText(argc, argv, "NAME"));
    std::string directory = trimmed(SYShasValueSwitchText(argc, argv, "DIRECTORY"));
    IOPipes* pipes = DBgetIOpipes(ctx);
    char line[CORE_PATH_MAX];
    bool batch = SYShasSwitch(argc, argv, "batch") != 0;
    auto prompt = [&](int number) {
        char* t = batch ? nullptr : SYSmessageString("SaveAs", number, 1);
        std::string s = t ? std::string(t) + " " : std::string();
        Free(t);
        return s;
    };
    if (name.empty() && IOgetText(pipes, prompt(4).c_str(), line, sizeof line) >= 0) name = trimmed(line);
    if (directory.empty() && IOgetText(pipes, prompt(5).c_str(), line, sizeof line) >= 0) directory = trimmed(line);
    if (name.empty()) name = trimmed(ps.name);
    if (directory.empty()) directory = trimmed(ps.directory);

    const ConverterDescriptor* converter = DBgetConvertProcedures(ctx, format.c_str());
    if (converter && converter->conv_write) {
        std::intptr_t rc = converter->conv_write(argc, argv, converter, plan, ctx, name.c_str(), directory.c_str(), 0, 0);
        if (rc != 0) {
            SYSmessageEx(ctx, "SaveAs", 6, MSG_ERROR, nullptr, name.c_str(), format.c_str());
            return 1;
        }
        return 0;
    }
    std::string f2 = upper(format);
    if (f2 == "JSON") f2 = "GEOJSON";
    if (f2 == "KML" || f2 == "GEOJSON" || f2 == "DXF") {
        char resolved[CORE_PATH_MAX] = "";
        std::string dir = directory;
        if (!dir.empty() && SYSresolvePath(dir.c_str(), resolved, sizeof resolved, 0) == 0) dir = resolved;
        if (dir.empty() || dir == "." || dir == "./") dir = ".";
        std::vector<DBObject*> objects;
        for (DBObject* o = DBfirstObjectOfPlan(plan); o; o = DBnextObjectOfPlan(o)) objects.push_back(o);
        double resolution = 0;
        SYShasValueSwitchDouble(argc, argv, "RESOLUTION", &resolution);
        const char* crs = SYShasValueSwitchText(argc, argv, "CRS");
        return exportWithOgr(ctx, objects, f2, dir + "/" + name, crs ? crs : "", resolution, true) ? 1 : 0;
    }
    if (f2 == "GAUSZ" || f2 == "CGM") {
        // The plan as a metafile "<directory><name>.cgm", in the plan's own coordinates (the switches of the
        // frame tables are the original plotter's and have nothing to say here).
        std::string dir = directory;
        char resolved[CORE_PATH_MAX] = "";
        if (!dir.empty() && SYSresolvePath(dir.c_str(), resolved, sizeof resolved, 0) == 0) dir = resolved;
        if (!dir.empty() && dir.back() != '/') dir += '/';
        std::string file = dir + name;
        std::size_t sep = file.find_last_of('/'), dot = file.find_last_of('.');
        if (dot == std::string::npos || (sep != std::string::npos && dot < sep) ||
            SYSstrcasecmp(file.c_str() + dot, ".cgm") != 0)
            file += ".cgm";
        std::string description = "Tervalo dorvelian";
        for (const char* key : {"VERSIONSTRING", "PLART", "PLFORM"})
            if (const char* v = SYShasValueSwitchText(argc, argv, key); v && *trimmed(v).c_str())
                description += " " + trimmed(v);
        int32_t slot = 1;
        SYShasValueSwitchInt(argc, argv, "SIG", &slot);
        if (writeCgm(ctx, plan, file, description, slot) != 0) {
            SYSmessageEx(ctx, "SaveAs", 6, MSG_ERROR, nullptr, file.c_str(), format.c_str());
            return 1;
        }
        return 0;
    }
    SYSmessageEx(ctx, "SaveAs", 3, MSG_ERROR, nullptr, format.c_str());
    return 1;
}

CommandResult windowDatabaseCommand(int argc, char** argv, WorkFile* ctx) {
    // The enquiry's work-file browser has no window here: the request is logged with its words.
    std::string line = "WDB";
    for (int i = 0; i < argc; ++i) {
        line += ' ';
        line += argv[i];
    }
    DBdisplayLogAdd(ctx, line.c_str());
    return 0;
}

} // namespace tervalo::core::plot
