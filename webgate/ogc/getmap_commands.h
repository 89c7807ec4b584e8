// The command texts of the map road: reload of a range, the single print, the exports and the old one-
// sequence road. Every value that is not a number goes in as one word through the core's quoting helper
// (SYSquoteArg), so no request text can end a line or start a command of its own; a value the helper
// refuses gives no text (empty answer).
#pragma once

#include <string>

namespace webgate::ogc {

struct PrintSpec {
    int signature = 1;
    int width = 0, height = 0;
    std::string driver;    // the normalised format ("png")
    std::string output;    // the output file
    std::string crsCode;   // the code after "EPSG:" ("25832"); empty for none
    bool transparent = false;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    double scale = 0;       // the scale denominator
    std::string scaleText;  // the SCALE option; empty without one
    bool legend = false;
    std::string frame;      // the sheet frame with the legend flag
};

// One quoted word "NAME/value", or empty when the value holds a line break.
std::string wms_quotedSwitch(const char* name, const std::string& value);

std::string wms_reloadCommand(double x1, double y1, double x2, double y2, double scale);
// The print of the window into a picture file (the three forms: plain, with a SCALE option, with the legend).
std::string wms_printCommand(const PrintSpec& p);

// The old road as one sequence: the window, the reload of the box at `p.scale`, the print at WIDTH x HEIGHT
// with the scale line `p.scale` * 7.
std::string wms_oldMapCommand(const PrintSpec& p);
// The old road's scale: the mean of both directions at 72 dots an inch, twenty-fold.
double wms_oldScale(double x1, double y1, double x2, double y2, int width, int height);

// The rendering step with an SLD filter: the window, the enquiry's reselect and reload of the box.
std::string wms_sldWindowCommand(double x1, double y1, double x2, double y2, double scale);
// The selection of the filtered objects (by "$id" when `ids` names more than four characters, else by the
// first property and literal) and the four marking display settings; a value with a line break or a double
// quote, or an id or property name with a blank, "(" or "%", selects nothing.
std::string wms_sldSelectionCommand(const std::string& ids, const std::string& properties,
                                    const std::string& literals);
// The print of the window with the default scale line.
std::string wms_sldPrintCommand(const PrintSpec& p);

struct ExportSpec {
    std::string format; // "kml", "json", "dxf", "shp"
    int signature = 1;
    std::string name;   // the output without extension (for SHP the folder)
    std::string shpName = "export";
    std::string scaleText; // empty: 500
    std::string dxfVersion = "2000";
    bool clip = true;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};
// The export sequence; empty for a format that has none here (DWG: no free library writes it).
std::string wms_exportCommand(const ExportSpec& e);

} // namespace webgate::ogc
