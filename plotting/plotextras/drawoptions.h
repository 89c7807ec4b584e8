// What the draw options of plotextras share: the information texts of an object and the world-to-plot
// transform of a device.
#pragma once

#include <optional>
#include <string>

#include "core.h"
#include "plot.h"

namespace tervalo::plotextras {

// The value text of the object's information element `name`, or none when it has none.
std::optional<std::string> infoText(DBObject* object, const char* name);
// The first of two names that the object has.
std::optional<std::string> infoText(DBObject* object, const char* name, const char* alternative);
// A work-file point in the device's plot coordinates.
void toPlot(const PlotDevice* device, double x, double y, double* px, double* py);
// Whether the object's box, turned into plot coordinates, meets the device's window (touching counts).
bool draw_objectInPlotWindow(DBObject* object, const PlotDevice* device);

} // namespace tervalo::plotextras
