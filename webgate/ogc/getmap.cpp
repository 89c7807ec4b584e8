#include "getmap.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>

#include "core.h"
#include "getmap_commands.h"
#include "layers.h"

extern char** environ;

namespace webgate::ogc {

namespace {

void runSequence(WorkFile* ctx, const std::string& text) {
    CommandResult r = SYSdispatchBefehlsSequenzEx(ctx, text.c_str(), 0);
    if (r > 0xFFFF)
        Free(reinterpret_cast<void*>(r));
}

void runDirect(WorkFile* ctx, const char* line) {
    int status = 0;
    CommandResult r = SYSdispatchBefehlDirect(ctx, line, &status);
    if (r > 0xFFFF)
        Free(reinterpret_cast<void*>(r));
}

std::string crsCode(const std::string& crs) {
    std::size_t colon = crs.rfind(':');
    return colon == std::string::npos ? crs : crs.substr(colon + 1);
}

std::string stripExtension(const std::string& path) {
    std::filesystem::path p(path);
    return (p.parent_path() / p.stem()).string();
}

} // namespace

void wms_runSiteReorg(WorkFile* ctx) {
    // Asked directly: a block of the command language does not run as a command sequence.
    CommandResult valid = SYSdispatchBefehl(ctx, "s_isValidCommand WMSreorg");
    bool exists = !CR_isText(valid) && CR_number(valid) == 1;
    if (CR_isText(valid))
        Free(reinterpret_cast<void*>(valid));
    if (exists)
        runDirect(ctx, "WMSreorg");
}

int wms_zipFolder(const std::string& folder, const std::string& archive) {
    std::vector<std::string> args = {"7za", "a", "-tzip", "-bd", "-y", archive};
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        args.push_back(entry.path().string());
    if (args.size() == 6)
        return 1;
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, "7za", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return 1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}

PrintSpec wms_boxPrint(const WmsRequest& r, const std::string& format, const std::string& output) {
    PrintSpec p;
    p.width = r.width;
    p.height = r.height;
    p.driver = format;
    p.output = output;
    p.transparent = r.transparent;
    p.x1 = r.x1, p.y1 = r.y1, p.x2 = r.x2, p.y2 = r.y2;
    return p;
}

std::string wms_produceMap(WorkFile* ctx, const MapJob& job) {
    const WmsRequest& r = job.request;
    std::string format = wms_normalizeFormat(r.format);
    wms_switchLayers(ctx, r.layers);
    runDirect(ctx, "AuskunftWorkproc RESELECT");
    std::string reload = wms_reloadCommand(r.x1, r.y1, r.x2, r.y2, job.scale);
    reload.pop_back();
    runDirect(ctx, reload.c_str());

    std::string send = job.output;
    if (format == "kml" || format == "json" || format == "dxf" || format == "shp") {
        ExportSpec e;
        e.format = format;
        e.signature = job.signature;
        e.scaleText = r.scaleText;
        e.dxfVersion = r.dxfVersion;
        e.clip = r.clip;
        e.x1 = r.x1, e.y1 = r.y1, e.x2 = r.x2, e.y2 = r.y2;
        std::string base = stripExtension(job.output);
        if (format == "shp") {
            // A folder of its own for the shapefile's parts, packed into the zip that is sent.
            char stamp[32];
            std::time_t now = std::time(nullptr);
            std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", std::localtime(&now));
            std::string folder = base + "_shape_" + stamp;
            std::filesystem::create_directories(folder);
            e.name = folder;
            std::string text = wms_exportCommand(e);
            if (text.empty())
                return {};
            runSequence(ctx, text);
            send = base + ".zip";
            std::filesystem::remove(send);
            if (wms_zipFolder(folder, send) != 0)
                std::filesystem::remove(send);
            std::error_code ec;
            std::filesystem::remove_all(folder, ec);
        } else {
            e.name = base;
            std::string text = wms_exportCommand(e);
            if (text.empty())
                return {};
            std::filesystem::remove(job.output);
            runSequence(ctx, text);
            send = base + (format == "kml" ? ".kml" : format == "json" ? ".json" : ".dxf");
        }
    } else {
        PrintSpec p;
        p.signature = job.signature;
        p.width = r.width;
        p.height = r.height;
        p.driver = format;
        p.output = job.output;
        p.crsCode = crsCode(r.crs);
        p.transparent = r.transparent;
        p.x1 = r.x1, p.y1 = r.y1, p.x2 = r.x2, p.y2 = r.y2;
        p.scale = job.scale;
        p.scaleText = r.scaleText;
        p.legend = job.legend != 0;
        p.frame = job.frame;
        std::string text = wms_printCommand(p);
        if (text.empty())
            return {};
        runSequence(ctx, text);
    }
    wms_runSiteReorg(ctx);
    return send;
}

bool wms_renderWithSld(WorkFile* ctx, const WmsRequest& r, const std::string& output, const std::string& ids,
                       const std::string& properties, const std::string& literals) {
    std::string format = wms_normalizeFormat(r.format.empty() ? "JPEG" : r.format);
    // The session's settings are kept in a command file of the temporary folder and run again at the end.
    const char* mtemp = std::getenv("MTEMP");
    std::string settings = std::string(mtemp && *mtemp ? mtemp : "/tmp") + "/set.cmd";
    char* q = SYSquoteArg(settings.c_str());
    std::string settingsArg = q ? q : "";
    Free(q);
    bool restorable = !settingsArg.empty() && settingsArg == settings; // "@file" takes a plain path only
    if (!settingsArg.empty())
        runSequence(ctx, "SaveSettings " + settingsArg + " /CHOOSE /SIGNATUR\n");
    double scale = ((r.x2 - r.x1) / r.width * 72 * 0.39370078740157477 * 20 +
                    (r.y2 - r.y1) / r.height * 72 * 0.39370078740157477 * 20) /
                   2;
    std::string print = wms_sldPrintCommand(wms_boxPrint(r, format, output));
    if (!print.empty()) {
        DBenterDatabase(ctx, 0);
        runSequence(ctx, wms_sldWindowCommand(r.x1, r.y1, r.x2, r.y2, scale));
        runSequence(ctx, wms_sldSelectionCommand(ids, properties, literals));
        runSequence(ctx, print);
        wms_runSiteReorg(ctx);
        if (restorable)
            runSequence(ctx, "@" + settings + "\nSELECT ALL\n");
        DBleaveDatabase(ctx, 0);
    }
    struct stat st;
    return stat(output.c_str(), &st) == 0 && st.st_size > 0;
}

} // namespace webgate::ogc
