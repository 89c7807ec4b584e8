// The frame of the draw options and the five small ones: OnlyDraw, OnlyPrint, LookupDrawParams,
// CommandAtPrint and ShellPrint. A draw option answers 1 when the core need not draw the object itself.
#include "drawoptions.h"

#include <cstring>
#include <sstream>
#include <thread>
#include <vector>

namespace tervalo::plotextras {

std::optional<std::string> infoText(DBObject* object, const char* name) {
    DBInfo* info = object ? DBinfoElementOfObjectByName(object, name) : nullptr;
    if (!info) return std::nullopt;
    InfoSettings is{};
    if (DBreturnInfoSettings(info, &is, 2) != 0) return std::nullopt;
    std::string value;
    if (is.kind >= 3 && is.kind <= 7)
        value = std::to_string(static_cast<long>(reinterpret_cast<std::intptr_t>(is.value)));
    else if (is.value)
        value.assign(static_cast<const char*>(is.value), strnlen(static_cast<const char*>(is.value), is.valueLength));
    Free(is.name);
    if (is.kind < 3 || is.kind > 7) Free(is.value);
    return value;
}

std::optional<std::string> infoText(DBObject* object, const char* name, const char* alternative) {
    auto v = infoText(object, name);
    return v ? v : infoText(object, alternative);
}

void toPlot(const PlotDevice* d, double x, double y, double* px, double* py) {
    double f = d->coordinateFactor != 0 ? d->coordinateFactor : 1.0;
    double rx, ry;
    GEOrotate(x * f - d->offsetX, y * f - d->offsetY, d->rotation, &rx, &ry);
    *px = rx + d->originX;
    *py = ry + d->originY;
}

bool draw_objectInPlotWindow(DBObject* object, const PlotDevice* d) {
    ObjectSettings os{};
    if (!object || DBreturnObjectSettings(object, &os) != 0) return false;
    double xs[4] = {os.xmin, os.xmax, os.xmax, os.xmin}, ys[4] = {os.ymin, os.ymin, os.ymax, os.ymax};
    double lx = 1e300, hx = -1e300, ly = 1e300, hy = -1e300;
    for (int k = 0; k < 4; ++k) {
        double rx, ry;
        GEOrotate(xs[k] - d->offsetX, ys[k] - d->offsetY, d->rotation, &rx, &ry);
        lx = std::min(lx, rx), hx = std::max(hx, rx), ly = std::min(ly, ry), hy = std::max(hy, ry);
    }
    if (lx > d->windowRight) return false;
    if (hx < d->windowLeft) return false;
    if (ly > d->windowTop) return false;
    if (hy < d->windowBottom) return false;
    return true;
}

namespace {

void queue(WorkFile* ctx, const std::string& text) {
    if (RawRecord* cmd = IOstringToCmd(text.c_str())) IOputRawData(DBgetIOpipes(ctx), cmd);
}

int drawDefault(DBObject* object, void* drawContext, PlotDevice* d, std::intptr_t extra1, std::intptr_t extra2,
                int* outputFlag) {
    return d && d->drawObjectDefault ? d->drawObjectDefault(object, drawContext, d, extra1, extra2, outputFlag) : 0;
}

bool outputting(const int* outputFlag) { return outputFlag && *outputFlag; }

} // namespace
} // namespace tervalo::plotextras

using namespace tervalo::plotextras;

// The core's draw options, plot functions and detail views of this library are bound by name, not typed.
TERVALO_INTERFACE_ENTRIES("OnlyDraw", "OnlyPrint", "LookupDrawParams", "CommandAtPrint", "ShellPrint", "DrawDetail",
                          "DrawScalebar", "DrawDiagram", "SYSplot", "SYSplotTorte", "SYSplotBalken", "SYSplotSaeule");

TERVALO_EXPORT int OnlyDraw(DBObject*, int, void*, PlotDevice* d, std::intptr_t, std::intptr_t, std::intptr_t,
                            std::intptr_t, std::intptr_t, int*) {
    return d && d->printing ? 1 : 0;
}

TERVALO_EXPORT int OnlyPrint(DBObject*, int, void*, PlotDevice* d, std::intptr_t, std::intptr_t, std::intptr_t,
                             std::intptr_t, std::intptr_t, int*) {
    return d && !d->printing ? 1 : 0;
}

TERVALO_EXPORT int LookupDrawParams(DBObject*, int, void*, PlotDevice*, std::intptr_t, std::intptr_t, std::intptr_t,
                                    std::intptr_t, std::intptr_t, int*) {
    return 0;
}

// At print time the object's command text (its "NAM", else the variable "SYSTEM.CommandAtPrint") is queued
// into the session's input with OBJECT naming the object; it runs when the session reads its input next.
TERVALO_EXPORT int CommandAtPrint(DBObject* object, int phase, void* drawContext, PlotDevice* d, std::intptr_t extra1,
                                  std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t extra2, int* outputFlag) {
    if (phase != 1 || !d) return 0;
    try {
        if (outputting(outputFlag) && d->printing && draw_objectInPlotWindow(object, d)) {
            char handle[64];
            std::snprintf(handle, sizeof handle, "PTR_%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(object)));
            if (DBinfoElementOfObjectByName(object, "NAM")) {
                auto text = infoText(object, "NAM");
                if (text && !text->empty()) {
                    queue(d->ctx, std::string("Declare OBJECT\nValue OBJECT ") + handle + "\n");
                    queue(d->ctx, *text);
                }
            } else {
                char command[300] = "";
                DBgetVariableText(d->ctx, "SYSTEM.CommandAtPrint", command, "", 8, sizeof command);
                command[299] = 0;
                if (command[0]) {
                    char decl[200];
                    std::snprintf(decl, sizeof decl, "Declare OBJECT LINESCALE\nValue OBJECT %s\nValue LINESCALE %f", handle,
                                  d->lineScale);
                    queue(d->ctx, decl);
                    queue(d->ctx, command);
                }
            }
        }
    } catch (...) {
    }
    drawDefault(object, drawContext, d, extra1, extra2, outputFlag);
    return 1;
}

// At print time the external file the object names ("NAM", in the folder of PLM$DATA_EXTERN) goes to the
// printer through the print spooler's client "lp", started with an argument vector (no shell); the words of
// "PAR" are its options. It runs on its own; a thread reaps it.
TERVALO_EXPORT int ShellPrint(DBObject* object, int phase, void* drawContext, PlotDevice* d, std::intptr_t extra1,
                              std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t extra2, int* outputFlag) {
    if (phase != 1 || !d) return 0;
    try {
        if (outputting(outputFlag) && d->printing && draw_objectInPlotWindow(object, d)) {
            auto file = infoText(object, "NAM");
            auto parameters = infoText(object, "PAR");
            if (file && !file->empty()) {
                char folder[CORE_PATH_MAX] = "";
                DBgetVariableText(d->ctx, "PLM$DATA_EXTERN", folder, "", 8, sizeof folder);
                char path[CORE_PATH_MAX] = "";
                if (SYSfullPath("PLM$DATA_EXTERN", "", file->c_str(), "", path, DBgetPath(22), folder, 0) == 0 && path[0]) {
                    std::vector<std::string> words{"lp"};
                    std::istringstream in(parameters ? *parameters : "");
                    for (std::string w; in >> w;) words.push_back(w);
                    words.push_back("--");
                    words.push_back(path);
                    std::vector<const char*> args;
                    for (auto& w : words)
                        args.push_back(w.c_str());
                    args.push_back(nullptr);
                    ProcessStart how{args.data()};
                    int pid = -1;
                    if (SYSstartProcess(how, &pid) == 0) SYSreleaseProcess(pid);
                }
            }
        }
    } catch (...) {
    }
    drawDefault(object, drawContext, d, extra1, extra2, outputFlag);
    return 1;
}
