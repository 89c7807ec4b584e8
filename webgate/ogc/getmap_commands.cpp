/*
 * Turns print, reload, selection and export settings into command text for the core's interpreter;
 * the functions keep no state and run nothing. The driver, the output path, the export name and
 * the sheet frame are quoted first, and a refused word makes the whole text empty, so a caller has
 * to test for empty before running it. Coordinates follow their command as "#P x y" lines in map
 * units. The CRS code, the scale text and the DXF version go in unquoted and rely on the checks
 * made when the request was read.
 */
#include "getmap_commands.h"

#include <cstdio>

#include "core.h"

namespace webgate::ogc {

namespace {

// Two "%f" values within ±1e15, the range the request readers clamp to, take at most 24 characters
// each, so a "#P" line fits the buffer. Longer text would be cut and lose its line end.
std::string fmt(const char* f, double a, double b) {
    char buf[120];
    std::snprintf(buf, sizeof buf, f, a, b);
    return buf;
}

// Walks round the box from the lower left corner and does not repeat the first point: the box
// 0,0,10,5 gives 0 0, 10 0, 10 5, 0 5.
std::string corners4(const ExportSpec& e) {
    return fmt("#P %f %f\n", e.x1, e.y1) + fmt("#P %f %f\n", e.x2, e.y1) + fmt("#P %f %f\n", e.x2, e.y2) +
           fmt("#P %f %f\n", e.x1, e.y2);
}

} // namespace

std::string wms_quotedSwitch(const char* name, const std::string& value) {
    std::string word = std::string(name) + "/" + value;
    // Name and value are joined before quoting, so that the quotes enclose the switch as one word.
    char* q = SYSquoteArg(word.c_str());
    if (!q)
        return {};
    std::string s = q;
    // The helper's buffer belongs to this function, so it is copied first and then released.
    Free(q);
    return s;
}

// The text ends with its own line break, which lets the window sequences below append it or put a
// further command straight after it.
std::string wms_reloadCommand(double x1, double y1, double x2, double y2, double scale) {
    char buf[400];
    std::snprintf(buf, sizeof buf,
                  "AuskunftWorkproc RELOAD /MANUAL_RANGE XLOW/%f YLOW/%f XHIGH/%f YHIGH/%f SCALE/%f\n", x1, y1, x2,
                  y2, scale);
    return buf;
}

// An empty scaleText selects the plain form whatever `legend` says; with a scale text, `legend`
// decides between the window print and the framed sheet.
std::string wms_printCommand(const PrintSpec& p) {
    std::string driver = wms_quotedSwitch("DRIVER", p.driver);
    std::string plotter = wms_quotedSwitch("PLOTTER", p.output);
    if (driver.empty() || plotter.empty())
        return {};
    std::string crs = p.crsCode.empty() ? std::string() : " CRS/EPSG::" + p.crsCode;
    std::string transparent = p.transparent ? " /TRANSPARENT" : "";
    std::string sig = "Print /batch SIG/" + std::to_string(p.signature) + " TOOL/BETRIEB.TLS SCA/1";
    // A height of 0 or less leaves HEIGHT out, so only the width is prescribed.
    std::string size = " WIDTH/" + std::to_string(p.width) + (p.height > 0 ? " HEIGHT/" + std::to_string(p.height) : "");
    std::string text;
    if (p.scaleText.empty()) {
        // The scale line keeps line widths and symbol sizes to the request's scale.
        char scaleLine[64];
        // Above 100 half a unit is taken off, so 5000 is written as 4999.500000, while 80 stays
        // 80.000000.
        std::snprintf(scaleLine, sizeof scaleLine, "%f/0/0/0\n", p.scale > 100 ? p.scale - 0.5 : p.scale);
        text = sig + size + " " + driver + " " + plotter + " BLATTRAHMEN/--- /USEWINDOW /OVERWRITE" + crs +
               transparent + "\nOhne Name\n" + scaleLine + fmt("#P %f %f\n", p.x1, p.y1) +
               fmt("#P %f %f\n", p.x2, p.y2) + "\n";
    } else if (!p.legend) {
        // The scale stands in PLOTTSCALE here, and no scale line comes between the sheet name and
        // the two corners.
        text = sig + " PLOTTSCALE/" + p.scaleText + size + " " + driver + " " + plotter +
               " BLATTRAHMEN/--- /OVERWRITE DPI/300 LINESCALE/0 TEXTSCALE/0 SYMBOLSCALE/0 /USEWINDOW" + crs +
               transparent + "\nOhne Name\n" + fmt("#P %f %f\n", p.x1, p.y1) + fmt("#P %f %f\n", p.x2, p.y2) + "\n";
    } else {
        std::string frame = wms_quotedSwitch("BLATTRAHMEN", p.frame);
        if (frame.empty())
            return {};
        // The framed sheet gets no WIDTH or HEIGHT and a single point, the middle of the box:
        // 0,0,100,50 gives "#P 50 25".
        text = sig + " PLOTTSCALE/" + p.scaleText + " /OVERWRITE " + driver + " " + plotter + " " + frame +
               " DPI/300 LINESCALE/0 TEXTSCALE/0 SYMBOLSCALE/0 /USEWINDOW" + crs + transparent + "\nOhne Name\n" +
               fmt("#P %f %f\n", (p.x1 + p.x2) * 0.5, (p.y1 + p.y2) * 0.5) + "\n";
    }
    return text;
}

// The factor is about 566.93, so 1000 units across 500 pixels in both directions give 2 * 566.93 =
// 1133.86. Width and height must be at least 1, since both are divisors.
double wms_oldScale(double x1, double y1, double x2, double y2, int width, int height) {
    const double f = 72 * 0.39370078740157477 * 20;
    return ((x2 - x1) / width * f + (y2 - y1) / height * f) / 2;
}

std::string wms_oldMapCommand(const PrintSpec& p) {
    std::string driver = wms_quotedSwitch("DRIVER", p.driver);
    std::string plotter = wms_quotedSwitch("PLOTTER", p.output);
    if (driver.empty() || plotter.empty())
        return {};
    char scaleLine[64];
    std::snprintf(scaleLine, sizeof scaleLine, "%f/0/0/0\n", p.scale * 7.0);
    // The same box goes to the window, the reload and the print, in that order, so that the print
    // finds the window set and the data of the box loaded.
    return "SetWindow\n" + fmt("#P %f %f\n", p.x1, p.y1) + fmt("#P %f %f\n", p.x2, p.y2) +
           wms_reloadCommand(p.x1, p.y1, p.x2, p.y2, p.scale) + "Print /batch SIG/" + std::to_string(p.signature) +
           " TOOL/BETRIEB.TLS SCA/1 WIDTH/" + std::to_string(p.width) + " HEIGHT/" + std::to_string(p.height) + " " +
           driver + " " + plotter + " BLATTRAHMEN/--- /USEWINDOW /OVERWRITE" + (p.transparent ? " /TRANSPARENT" : "") +
           "\nOhne Name\n" + scaleLine + fmt("#P %f %f\n", p.x1, p.y1) + fmt("#P %f %f\n", p.x2, p.y2) + "\n";
}

std::string wms_sldWindowCommand(double x1, double y1, double x2, double y2, double scale) {
    return "SetWindow\n" + fmt("#P %f %f\n", x1, y1) + fmt("#P %f %f\n", x2, y2) + "AuskunftWorkproc RESELECT\n" +
           wms_reloadCommand(x1, y1, x2, y2, scale);
}

namespace {
// The literal is put between double quotes in the Select line, so a quote inside it would end the
// word early and a line break would end the command.
bool insertable(const std::string& v) { return v.find_first_of("\r\n\"") == std::string::npos; }
// Ids and property names stand as plain words of the Select line, whose arguments the interpreter evaluates:
// a blank would add a switch, "(" or "%" a function call or a variable read. Names and ids hold none of them.
bool plainWord(const std::string& v) { return v.find_first_of(" \t\r\n\"()%") == std::string::npos; }
// Splits at commas just as the selection does. Empty items pass, because the selection skips them:
// "12,,34" is accepted.
bool plainItems(const std::string& list) {
    for (std::size_t start = 0;;) {
        std::size_t comma = list.find(',', start);
        if (!plainWord(list.substr(start, comma == std::string::npos ? comma : comma - start)))
            return false;
        if (comma == std::string::npos)
            return true;
        start = comma + 1;
    }
}
// Without a comma, find answers npos and substr then returns the whole list.
std::string firstItem(const std::string& list) { return list.substr(0, list.find(',')); }
} // namespace

std::string wms_sldSelectionCommand(const std::string& ids, const std::string& properties,
                                    const std::string& literals) {
    std::string text;
    // The limit of 4 counts the characters of the whole list, not the ids. A longer list that
    // fails the checks does not fall back to the property, since that branch asks for a short
    // list. "123,456" becomes "SELECT NEW QTX/$id 123 456 ".
    if (ids.size() > 4 && insertable(ids) && plainItems(ids)) {
        text = "SELECT ALL\nSELECT NEW QTX/$id ";
        std::size_t start = 0;
        for (;;) {
            std::size_t comma = ids.find(',', start);
            std::string id = ids.substr(start, comma == std::string::npos ? comma : comma - start);
            if (!id.empty())
                text += id + " ";
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
        text += "\n";
    } else if (ids.size() <= 4 && !properties.empty() && !literals.empty() && insertable(properties) &&
               plainWord(firstItem(properties)) && insertable(literals)) {
        // Only the first pair counts: properties "name,street" with literals "Main,High" select by
        // name and "Main". The line is left open here; the break that starts the display settings
        // ends it.
        text = "SELECT ALL\nSELECT NEW QTX/" + firstItem(properties) + " \"" + firstItem(literals) + "\"";
    }
    // The marking settings are added even when nothing is selected, so the text is never empty.
    return text + "\n _DisplaySettings 1 \"01\" -1 0 0 0 0 0 0 1 30\n" +
           "\n _DisplaySettings 1 \"04\" -1 0 0 0 0 0 0 1 30\n" + "\n _DisplaySettings 1 \"06\" 0 1 ffaaff 0 0 0 0 0 0\n" +
           "\n _DisplaySettings 1 \"07\" 0 1 ffaaff 0 0 0 0 0 0\n";
}

// The blank line after the sheet name stands where the plain print writes its scale line.
std::string wms_sldPrintCommand(const PrintSpec& p) {
    std::string driver = wms_quotedSwitch("DRIVER", p.driver);
    std::string plotter = wms_quotedSwitch("PLOTTER", p.output);
    if (driver.empty() || plotter.empty())
        return {};
    // HEIGHT as well: a client gets the picture of the size it asked for, also when its pixels are not square.
    return "Print /batch SIG/" + std::to_string(p.signature) + " TOOL/BETRIEB.TLS SCA/1 WIDTH/" +
           std::to_string(p.width) + " HEIGHT/" + std::to_string(p.height) + " " + driver + " " + plotter +
           " BLATTRAHMEN/--- /USEWINDOW" + (p.transparent ? " /TRANSPARENT" : "") + "\nOhne Name\n\n" +
           fmt("#P %f %f\n", p.x1, p.y1) + fmt("#P %f %f\n", p.x2, p.y2) + "\n";
}

// SHP ignores the scale text and the signature, as its head is fixed; a format outside the four
// gives an empty text.
std::string wms_exportCommand(const ExportSpec& e) {
    std::string scale = "SCALE/" + (e.scaleText.empty() ? std::string("500") : e.scaleText);
    std::string sig = "SIG/" + std::to_string(e.signature);
    // For SHP the name is a folder, so the file name is added: "out" and "export" give
    // "out/export".
    std::string name = wms_quotedSwitch("NAME", e.format == "shp" ? e.name + "/" + e.shpName : e.name);
    if (name.empty())
        return {};
    std::string head;
    if (e.format == "kml")
        head = "Export FORMAT/KML " + sig + " " + scale + " RESOLUTION/0.000001 /FILTER_UNDEFINED LOGFILE/KMLWEBEXPORT";
    else if (e.format == "json")
        head = "Export FORMAT/geoJSON " + sig + " " + scale + " RESOLUTION/0.000001";
    else if (e.format == "dxf")
        head = "Export FORMAT/DXF " + sig + " VER/" + e.dxfVersion + " " + scale +
               " RESOLUTION/0.001 /FILTER_UNDEFINED LOGFILE/DXFWEBEXPORT";
    else if (e.format == "shp")
        head = "Export FORMAT/SHP SCALE/500 RESOLUTION/0.001";
    else
        return {};
    // With clipping the box ring follows directly as the area of the export, introduced by the
    // answer "j".
    if (e.clip)
        return head + " /CLOSE_AREA " + name + "\nj\n" + corners4(e) + "\nj\n";
    // Without clipping: the objects inside or partly inside the box, whole.
    std::string extra = e.format == "shp" ? " /CLOSE_AREA /FILTER_UNDEFINED" : "";
    // The selection is saved before the box selects its objects and restored last, so the export
    // leaves the session's own selection as it was. The answer after the name is "n" here, as no
    // clipping ring follows.
    return "db_SaveSelection\nSelectObjectsInPolygon \"SEL/IN,PART\"\n" + corners4(e) + "\nj\n" + head + extra + " " +
           name + "\nn\ndb_RestoreSelection\n";
}

} // namespace webgate::ogc
