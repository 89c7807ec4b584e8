// The renderer's entry points inside the core: the print and export commands share them.
#pragma once

#include <string>
#include <vector>

#include "plot.h"

namespace tervalo::core::plot {

// What a plot draws, besides the device's window and scales.
struct PlotRequest {
    int signatureSlot = 1;
    double symbolScale = 0;      // 0: each plan's scale
    bool textScaleByPlan = true; // the device's textScale follows each plan's scale
    bool lineScaleByPlot = true;
    const std::vector<DBObject*>* objects = nullptr; // only these, when given
    std::vector<int> missingSymbols;                 // filled: symbols drawn as markers
    std::vector<int> unknownFonts;                   // filled: font numbers no character set knows
    std::vector<int> missingGlyphs;                  // filled: set * 256 + code of characters left out
};

// Draws the work file (or the request's objects) through the device. Answers 0 or a callback's result.
int renderWorkFile(WorkFile* ctx, PlotDevice* device, PlotRequest& request);

// Writes objects as KML, GEOJSON or DXF (the format in capitals) to `name` plus the format's extension.
int exportWithOgr(WorkFile* ctx, const std::vector<DBObject*>& objects, const std::string& format,
                  const std::string& name, const std::string& crs, double resolution, bool closeAreas);

// Writes a plan as a binary CGM picture in its own coordinates, drawn with signature slot `signatureSlot`.
// Answers 0, or an error number (ERR_WRITE: the file could not be written; nothing is left behind).
int writeCgm(WorkFile* ctx, DBPlan* plan, const std::string& file, const std::string& description,
             int signatureSlot);

// A text without the blanks and line ends around it (none gives the empty text).
inline std::string trimmed(const std::string& s) {
    std::size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return "";
    return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}
inline std::string trimmed(const char* text) {
    return trimmed(std::string(text ? text : ""));
}

// The built-in file drivers by name: "PNG", "JPEG"/"JPG", "PDF", "SVG" and "EMF" (an SVG picture).
bool isFileDriver(const char* name);

} // namespace tervalo::core::plot

namespace tervalo::core::plot {
// The core's command texts of the map road.
CommandResult printCommand(int argc, char** argv, WorkFile* ctx);
CommandResult printSetupCommand(int argc, char** argv, WorkFile* ctx);
CommandResult exportCommand(int argc, char** argv, WorkFile* ctx);
CommandResult saveCommand(int argc, char** argv, WorkFile* ctx);
CommandResult saveAsCommand(int argc, char** argv, WorkFile* ctx);
CommandResult windowDatabaseCommand(int argc, char** argv, WorkFile* ctx);
} // namespace tervalo::core::plot
