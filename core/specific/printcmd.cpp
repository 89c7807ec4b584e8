// Print: renders a window of the work file through a plot driver into a picture file or onto a printer.
//
//   Print [/batch] [SIG/n] [WIDTH/px] [HEIGHT/px] [DRIVER/name] [PLOTTER/file-or-printer] [PFORM/form]
//         [PLOTTSCALE/s] [DPI/d] [LINESCALE/f] [TEXTSCALE/f] [SYMBOLSCALE/f] [BLATTRAHMEN/frame] [/USEWINDOW]
//         [/OVERWRITE] [/TRANSPARENT] [CRS/code] [ORIENTATION/o] [COPIES/n]
// then the lines: the plot's name; optionally "scale/rotation/…"; up to two corners "#P x y" (two give the
// window, one its centre); an empty line ends them. Without corners /USEWINDOW takes the current view.
// BLATTRAHMEN names a sheet (A0-A5, Letter, Legal; "---" none): its frame is drawn along the window's edge,
// and a print by its centre covers that sheet.
//
// The picture's geometry: with WIDTH the window fills that many pixels and the height follows the window's
// aspect, or, with HEIGHT as well, fills that many pixels too (the pixels are then not square); the scale
// (PLOTTSCALE, else the scale line, else the one the resolution gives) sets line widths, text and symbol
// sizes. Without WIDTH the scale and the resolution give the size. The sizes of lines (and of texts and
// symbols, by their switches) are in millimetres on paper at the plot scale: a factor of 0 keeps them at
// their paper size, none takes each plan's scale for texts and symbols.
//
// Refusals leave no file and change nothing: a window without area, a picture beyond the driver's limit, an
// unknown driver, an output that cannot be written, an existing file without /OVERWRITE in a batch.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "basic.h"
#include "codes.h"
#include "database.h"
#include "internal/plotcanvas.h"
#include "internal/render.h"
#include "internal/styles.h"
#include "io.h"
#include "linestyles.h"
#include "plot.h"
#include "specific.h"
#include "system.h"

namespace tervalo::core::plot {
namespace {

constexpr const char* kSection = "PRINT";

bool hasDouble(int argc, char** argv, const char* name, double* value) {
    return SYShasValueSwitchDouble(argc, argv, name, value) != 0;
}

std::string switchText(int argc, char** argv, const char* name) {
    const char* v = SYShasValueSwitchText(argc, argv, name);
    return v ? trimmed(v) : std::string();
}

// The lines after the command: name, scale line, corners.
struct PlotLines {
    std::string name;
    double scale = 0;
    double rotation = 0;
    int corners = 0;
    double x[2] = {0, 0}, y[2] = {0, 0};
};

// Characters a character set has no glyph for, one warning per set with its characters.
void reportMissingGlyphs(WorkFile* ctx, std::vector<int> missing) {
    std::sort(missing.begin(), missing.end());
    for (std::size_t i = 0; i < missing.size();) {
        int set = missing[i] / 256;
        std::string chars;
        for (; i < missing.size() && missing[i] / 256 == set; ++i) {
            auto code = static_cast<unsigned>(missing[i] % 256);
            if (code < 0x80) {
                chars += static_cast<char>(code < 32 ? '?' : code);
            } else {
                chars += static_cast<char>(0xC0 | (code >> 6));
                chars += static_cast<char>(0x80 | (code & 0x3F));
            }
        }
        SYSmessageEx(ctx, kSection, 23, MSG_WARNING, nullptr, set, chars.c_str());
    }
}

PlotLines readLines(WorkFile* ctx, bool batch) {
    PlotLines lines;
    IOPipes* pipes = DBgetIOpipes(ctx);
    char buffer[1024];
    auto prompt = [&](int number) -> std::string {
        if (batch) return "";
        char* text = SYSmessageString(kSection, number, 1);
        std::string s = text ? std::string(text) + " " : std::string();
        Free(text);
        return s;
    };
    if (IOgetText(pipes, prompt(2).c_str(), buffer, sizeof buffer) < 0) return lines;
    lines.name = trimmed(buffer);
    for (int read = 0; read < 4 && lines.corners < 2; ++read) {
        if (IOgetText(pipes, prompt(3).c_str(), buffer, sizeof buffer) < 0) break;
        std::string line = trimmed(buffer);
        if (line.empty()) {
            // An empty line right after the name stands for the default scale line.
            if (read == 0) continue;
            break;
        }
        int kind = 0;
        double x = 0, y = 0;
        if (SYSconvertToCoordinate(line.c_str(), &kind, &x, &y) == 0 && kind >= 1 && kind <= 4) {
            lines.x[lines.corners] = x;
            lines.y[lines.corners] = y;
            ++lines.corners;
            continue;
        }
        if (read == 0 && line.find('/') != std::string::npos) {
            // "scale/rotation/…": the rotation in the session's angle unit is not applied to the window.
            lines.scale = std::strtod(line.c_str(), nullptr);
            continue;
        }
        break;
    }
    return lines;
}

// Paper sizes (metres) of the forms a print without corners may name; A4 portrait when none is named.
// Answers whether the form is one of them.
bool formSize(const std::string& form, double* w, double* h) {
    struct Form {
        const char* name;
        double w, h;
    };
    static const Form forms[] = {{"A0", 0.841, 1.189},       {"A1", 0.594, 0.841},     {"A2", 0.420, 0.594},
                                 {"A3", 0.297, 0.420},       {"A4", 0.210, 0.297},     {"A5", 0.148, 0.210},
                                 {"Letter", 0.2159, 0.2794}, {"Legal", 0.2159, 0.3556}};
    *w = 0.210;
    *h = 0.297;
    for (const Form& f : forms)
        if (SYSstrcasecmp(f.name, form.c_str()) == 0) {
            *w = f.w;
            *h = f.h;
            return true;
        }
    return false;
}

// A named sheet frame: the border of the sheet, a line of 0.5 mm on paper just inside the plot window.
int drawSheetFrame(PlotDevice* d) {
    if (!d->drawPolyline) return 0;
    double keep = d->lineScale;
    d->lineScale = d->scale;
    DrawStyle st{};
    st.colour = 0x000000;
    st.width = 50;
    double inset = 0.00025 * d->scale;
    double l = d->windowLeft + inset, r = d->windowRight - inset, b = d->windowBottom + inset,
           t = d->windowTop - inset;
    int rc = d->drawPolyline(d, st, l, b, r, b);
    if (rc == 0) rc = d->drawPolyline(d, st, r, b, r, t);
    if (rc == 0) rc = d->drawPolyline(d, st, r, t, l, t);
    if (rc == 0) rc = d->drawPolyline(d, st, l, t, l, b);
    d->lineScale = keep;
    return rc;
}

bool writableTarget(const std::string& path) {
    std::string dir =
        path.substr(0, path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/'));
    if (dir.empty()) dir = ".";
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    return access(dir.c_str(), W_OK) == 0;
}

CommandResult fail(WorkFile* ctx, int number, const std::string& detail = std::string()) {
    SYSmessageEx(ctx, kSection, number, MSG_ERROR, nullptr, detail.c_str());
    return 1;
}

} // namespace

CommandResult printCommand(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP") || SYShasSwitch(argc, argv, "?")) {
        SYSmessageEx(ctx, kSection, 1, MSG_HELP_CONSOLE);
        return 0;
    }
    bool batch = SYShasSwitch(argc, argv, "batch") != 0;
    std::string driverName = switchText(argc, argv, "DRIVER");
    if (driverName.empty()) {
        char v[100] = "";
        DBgetVariableText(ctx, "SYSTEM.PlottDriver", v, "PNG", 8, sizeof v);
        driverName = trimmed(v);
    }
    const PlotDriverDescriptor* driver = DBgetPlotProcedures(ctx, driverName.c_str());
    std::string target;
    if (const char* t = SYShasValueSwitchText(argc, argv, "PLOTTER")) {
        char path[CORE_PATH_MAX] = "";
        std::string raw = trimmed(t);
        target = raw;
        if (isFileDriver(driverName.c_str()) && SYSresolvePath(raw.c_str(), path, sizeof path, 0) == 0)
            target = path;
    }
    PlotLines lines = readLines(ctx, batch);
    // Its lines broken off (Esc on the page, Ctrl-C): nothing is printed.
    if (DBgetBreak(ctx) & BREAK_USER) return 1;
    if (!driver || !driver->open) return fail(ctx, 10, driverName);
    bool file = isFileDriver(driverName.c_str());
    if (file && target.empty()) return fail(ctx, 11, target);

    // A sheet frame named other than "---" is a sheet of a known paper size, or warned about after the print.
    std::string frame = switchText(argc, argv, "BLATTRAHMEN");
    bool frameNamed = !frame.empty() && frame.find_first_not_of('-') != std::string::npos;
    double sheetW = 0, sheetH = 0;
    bool frameKnown = frameNamed && formSize(frame, &sheetW, &sheetH);

    // The window in work-file coordinates.
    double x1, y1, x2, y2;
    double plotScale = 0;
    hasDouble(argc, argv, "PLOTTSCALE", &plotScale);
    if (!(plotScale > 0)) plotScale = lines.scale > 0 ? lines.scale : 0;
    int width = 0, height = 0;
    SYShasValueSwitchInt(argc, argv, "WIDTH", &width);
    SYShasValueSwitchInt(argc, argv, "HEIGHT", &height);
    double dpi = file && (SYSstrcasecmp(driverName.c_str(), "PNG") == 0 ||
                          SYSstrcasecmp(driverName.c_str(), "JPEG") == 0 ||
                          SYSstrcasecmp(driverName.c_str(), "JPG") == 0)
                     ? 96
                     : 300;
    hasDouble(argc, argv, "DPI", &dpi);
    if (!(dpi >= 10 && dpi <= 2400)) return fail(ctx, 12, std::to_string(dpi));
    if (lines.corners == 2) {
        x1 = std::min(lines.x[0], lines.x[1]), x2 = std::max(lines.x[0], lines.x[1]);
        y1 = std::min(lines.y[0], lines.y[1]), y2 = std::max(lines.y[0], lines.y[1]);
        if (lines.x[0] == lines.x[1] || lines.y[0] == lines.y[1]) x2 = x1, y2 = y1;
    } else if (lines.corners == 1) {
        // The centre of a sheet: the sheet frame's, else the form's, else A4.
        double fw = sheetW, fh = sheetH;
        if (!frameKnown) formSize(switchText(argc, argv, "PFORM"), &fw, &fh);
        double s = plotScale > 0 ? plotScale : 1000;
        x1 = lines.x[0] - fw * s / 2, x2 = lines.x[0] + fw * s / 2;
        y1 = lines.y[0] - fh * s / 2, y2 = lines.y[0] + fh * s / 2;
    } else {
        double cx = 0, cy = 0, hw = 0, hh = 0;
        DBgetViewParameter(ctx, -2, 1, &cx, &cy, nullptr, 0);
        DBgetViewParameter(ctx, -2, 3, &hw, &hh, nullptr, 0);
        x1 = cx - hw, x2 = cx + hw, y1 = cy - hh, y2 = cy + hh;
    }
    double boxW = x2 - x1, boxH = y2 - y1;
    char box[200];
    std::snprintf(box, sizeof box, "%.3f %.3f %.3f %.3f", x1, y1, x2, y2);
    if (!(boxW > 0) || !(boxH > 0) || !std::isfinite(boxW) || !std::isfinite(boxH)) return fail(ctx, 13, box);

    // Pixels and scale.
    double scale;
    double ppmOverScale; // device pixels per ground metre
    if (width > 0) {
        ppmOverScale = width / boxW;
        scale = plotScale > 0 ? plotScale : boxW / (width * 0.0254 / dpi);
    } else if (width < 0) {
        return fail(ctx, 14, std::to_string(width));
    } else {
        scale = plotScale > 0 ? plotScale : 1000;
        ppmOverScale = dpi / 0.0254 / scale;
    }
    double pxW = boxW * ppmOverScale, pxH = height > 0 ? height : boxH * ppmOverScale;
    if (!(pxW >= 1 && pxH >= 1) || pxW > kMaxSidePixels || pxH > kMaxSidePixels || pxW * pxH > kMaxPixels) {
        char size[100];
        std::snprintf(size, sizeof size, "%.0f x %.0f", pxW, pxH);
        return fail(ctx, 14, size);
    }
    // With WIDTH and HEIGHT the window fills both (pixels that need not be square); with HEIGHT alone it
    // fits.
    bool stretched = width > 0 && height > 0;
    if (height > 0 && !stretched) ppmOverScale = std::min(ppmOverScale, height / boxH);

    // The output.
    if (file) {
        struct stat st {};
        bool exists = stat(target.c_str(), &st) == 0;
        if (exists && S_ISDIR(st.st_mode)) return fail(ctx, 11, target);
        if (exists && st.st_size > 0 && !SYShasSwitch(argc, argv, "OVERWRITE")) {
            if (batch) return fail(ctx, 15, target);
            char* q = SYSmessage(ctx, kSection, 16, nullptr, target.c_str());
            int yes = IOyesNo3(ctx, q ? q : target.c_str(), 0, 0, nullptr, 0, 0);
            Free(q);
            if (yes != 1) return 1;
        }
        if (!writableTarget(target)) return fail(ctx, 11, target);
    }

    PlotDevice d{};
    d.colours[0] = 0xFFFFFF;
    for (int i = 1; i <= 16; ++i)
        d.colours[i] = kPenColours[i - 1];
    d.printing = 1; // a picture file is a print too: only the screen draws with 0
    d.ctx = ctx;
    d.title = lines.name.c_str();
    d.scale = scale;
    d.pixelSize = 1.0 / (ppmOverScale * scale);
    d.auxScale = 1;
    hasDouble(argc, argv, "SCA", &d.auxScale);
    d.coordinateFactor = 1;
    d.offsetX = x1;
    d.offsetY = y1;
    d.windowLeft = 0, d.windowBottom = 0, d.windowRight = boxW, d.windowTop = boxH;
    PlotRequest request;
    request.signatureSlot = 1;
    SYShasValueSwitchInt(argc, argv, "SIG", &request.signatureSlot);
    double factor = 0;
    d.lineScale = hasDouble(argc, argv, "LINESCALE", &factor) && factor > 0 ? factor : scale;
    if (hasDouble(argc, argv, "TEXTSCALE", &factor)) {
        request.textScaleByPlan = false;
        d.textScale = factor > 0 ? factor : scale;
    }
    if (hasDouble(argc, argv, "SYMBOLSCALE", &factor)) request.symbolScale = factor > 0 ? factor : scale;

    double w = boxW, h = stretched ? boxH : pxH / ppmOverScale;
    std::string form = switchText(argc, argv, "PFORM");
    // The print options go to a driver that takes them before its job is opened.
    if (driver->optionText)
        for (const char* key : {"ORIENTATION", "COPIES"})
            if (const char* v = SYShasValueSwitchText(argc, argv, key)) Free(driver->optionText(&d, key, v));
    if (!driver->open(target.c_str(), form.c_str(), &w, &h, &d, argc, argv)) {
        if (file) return fail(ctx, 11, target);
        return fail(ctx, 17, target.empty() ? driverName : target);
    }
    // The unprintable borders of the open page (left, bottom, right, top in metres), reported when verbose.
    if (driver->optionText && (getEcho(ctx) & 0x10))
        if (char* borders = driver->optionText(&d, "BORDERS", nullptr)) {
            SYSmessageEx(ctx, kSection, 25, MSG_REPORT, nullptr, borders);
            Free(borders);
        }
    // A line of the line-style table that is no style is named at every print until it is mended.
    int badStyle = DBloadLineStyles(ctx);
    int rc = renderWorkFile(ctx, &d, request);
    if (rc == 0 && frameKnown) rc = drawSheetFrame(&d);
    bool broken = rc != 0 && (DBgetBreak(ctx) & BREAK_USER);
    int closed = 0;
    if (file && broken)
        canvasClose(&d, false);
    else if (driver->close)
        closed = driver->close(&d);
    if (badStyle > 0) SYSmessageEx(ctx, kSection, 9300, MSG_WARNING, nullptr, badStyle);
    for (int number : request.missingSymbols)
        SYSmessageEx(ctx, kSection, 18, MSG_WARNING, nullptr, number);
    for (int font : request.unknownFonts)
        SYSmessageEx(ctx, kSection, 22, MSG_WARNING, nullptr, font);
    reportMissingGlyphs(ctx, request.missingGlyphs);
    if (frameNamed && !frameKnown) SYSmessageEx(ctx, kSection, 24, MSG_WARNING, nullptr, frame.c_str());
    if (SYShasValueSwitchText(argc, argv, "SIG") &&
        DBsignaturCountEntries(ctx, request.signatureSlot, 1) == 0 &&
        DBsignaturCountEntries(ctx, request.signatureSlot, 2) == 0)
        SYSmessageEx(ctx, kSection, 21, MSG_WARNING, nullptr, request.signatureSlot);
    if (broken) return fail(ctx, 19, target);
    if (file && closed) return fail(ctx, 11, target);
    if (closed) return 1; // the driver said why
    if (getEcho(ctx) & 0x10) SYSmessageEx(ctx, kSection, 20, MSG_REPORT, nullptr, target.c_str(), box);
    return 0;
}

// PrintSetup: the set-up operation of a print driver (DRIVER/name, else the one of "SYSTEM.PlottDriver",
// else "SYSdriver") with the command's arguments: the printer list and details of the set-up dialog, the
// printer's properties, and the printer, form and form-size lists as text.
CommandResult printSetupCommand(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, kSection, 26, MSG_HELP_CONSOLE);
        return 0;
    }
    std::string name = switchText(argc, argv, "DRIVER");
    if (name.empty()) {
        char v[100] = "";
        DBgetVariableText(ctx, "SYSTEM.PlottDriver", v, "SYSdriver", 8, sizeof v);
        name = trimmed(v);
        if (name.empty() || isFileDriver(name.c_str())) name = "SYSdriver";
    }
    const PlotDriverDescriptor* driver = DBgetPlotProcedures(ctx, name.c_str());
    if (!driver || !driver->setup) return fail(ctx, 27, name);
    return driver->setup(argc, argv, 0, ctx);
}

} // namespace tervalo::core::plot
