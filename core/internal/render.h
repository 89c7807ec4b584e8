// The renderer's entry points inside the core: the print and export commands share them.
#pragma once

#include <string>
#include <vector>

#include "plot.h"

namespace tervalo::core::plot {

// What a plot draws, besides the device's window and scales.
struct PlotRequest {
    int signatureSlot = 1;
    double worldLeft = 0, worldBottom = 0;  // work-file coordinates of plot (0, 0)
    double symbolScale = 0;                 // 0: each plan's scale
    bool textScaleByPlan = true;            // the device's textScale follows each plan's scale
    bool lineScaleByPlot = true;
    const std::vector<DBObject*>* objects = nullptr;  // only these, when given
    std::vector<int> missingSymbols;                  // filled: symbols drawn as markers
};

// The pens of the index colours 1-16 (a plot device's colours 1-16 unless a driver sets others).
constexpr uint32_t kPenColours[16] = {0x000000, 0xFF0000, 0x00A000, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0x808080,
                                      0x800000, 0x008000, 0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0xFFFFFF};
// How a string is drawn: its line, and for an area its fill (the hatch in the second byte).
DrawStyle lineStyle(const StringSettings& ss);
DrawStyle fillStyle(const StringSettings& ss);
// The RGB of a style's colour (an index through kPenColours).
uint32_t rgbOf(DrawStyle style);

// Draws the work file (or the request's objects) through the device. Answers 0 or a callback's result.
int renderWorkFile(WorkFile* ctx, PlotDevice* device, PlotRequest& request);

// Writes objects as KML, GEOJSON or DXF (the format in capitals) to `name` plus the format's extension.
int exportWithOgr(WorkFile* ctx, const std::vector<DBObject*>& objects, const std::string& format,
                  const std::string& name, const std::string& crs, double resolution, bool closeAreas);

// The built-in file drivers by name: "PNG", "JPEG"/"JPG", "PDF", "SVG" and "EMF" (an SVG picture).
bool isFileDriver(const char* name);

} // namespace tervalo::core::plot

namespace tervalo::core::plot {
// The core's command texts of the map road.
CommandResult printCommand(int argc, char** argv, WorkFile* ctx);
CommandResult exportCommand(int argc, char** argv, WorkFile* ctx);
CommandResult saveCommand(int argc, char** argv, WorkFile* ctx);
CommandResult saveAsCommand(int argc, char** argv, WorkFile* ctx);
CommandResult windowDatabaseCommand(int argc, char** argv, WorkFile* ctx);
} // namespace tervalo::core::plot
