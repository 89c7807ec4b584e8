// printdrv: the print driver "SYSdriver" on CUPS.
//
// A print job goes: (plot_optionText keeps orientation and copies) -> plot_open: the CUPS destination and its
// paper are found, the page is drawn into a PDF file through the core's PDF driver (600 device pixels per
// inch), callbacks filled -> the core draws -> plot_close: the PDF is finished and handed to the CUPS queue
// as one job with its title, copies, orientation and paper, then removed. The printer and paper catalogue
// come from CUPS: its destinations, their default destination and their media.
//
// One job is open at a time (the driver's state is process-wide, as the core's print dialog has one).
// A job CUPS refuses is reported and plot_close answers 1, so the print does not pass for done.
#include <cups/cups.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "core.h"
#include "plot.h"
#include "icons.h"
#include "raster.h"

namespace {

// Paper forms by name (case-sensitive, first match) with their Windows paper code and size in millimetres.
struct PaperForm {
    const char* name;
    int code;
    double w, h;
};
const PaperForm plot_paperNames[] = {
    {"Letter", 1, 215.9, 279.4},
    {"Legal", 5, 215.9, 355.6},
    {"A4", 9, 210, 297},
    {"Ledger", 4, 431.8, 279.4},
    {"Letter Small", 2, 215.9, 279.4},
    {"Statement", 6, 139.7, 215.9},
    {"Executive", 7, 184.2, 266.7},
    {"Tabloid", 3, 279.4, 431.8},
    {"A3", 8, 297, 420},
    {"A4 Small", 10, 210, 297},
    {"A5", 11, 148, 210},
    {"B4", 12, 250, 353},
    {"B5", 13, 176, 250},
    {"Folio", 14, 215.9, 330.2},
    {"Quarto", 15, 215, 275},
    {"10x14", 16, 254, 355.6},
    {"11x17", 17, 279.4, 431.8},
    {"Note", 18, 215.9, 279.4},
    {"Envelop #9", 19, 98.4, 225.4},
    {"Envelop #10", 20, 104.8, 241.3},
    {"Envelop #11", 21, 114.3, 263.5},
    {"Envelop #12", 22, 120.7, 279.4},
    {"Envelop #14", 23, 127, 292.1},
    {"Envelop C3", 29, 324, 458},
    {"Envelop C4", 30, 229, 324},
    {"Envelop C5", 28, 162, 229},
    {"Envelop C6", 31, 114, 162},
    {"Envelop C65", 32, 114, 229},
    {"Envelop B4", 33, 250, 353},
    {"Envelop B5", 34, 176, 250},
    {"Envelop B6", 35, 176, 125},
    {"Envelop Italy", 36, 110, 230},
    {"Envelop Monarch", 37, 98.4, 190.5},
    {"Envelop Personal", 38, 92.1, 165.1},
    {"US Std Fanfold", 39, 377.8, 279.4},
    {"German Std Fanfold (VS)", 40, 215.9, 304.8},
    {"German Legal Fanfold (VS)", 41, 215.9, 330.2},
};

const PaperForm* paperForm(const char* name) {
    for (const PaperForm& f : plot_paperNames)
        if (name && std::strcmp(f.name, name) == 0) return &f;
    return nullptr;
}

// The options of the next job and the open job.
struct DriverState {
    std::mutex lock;
    int orientation = 0; // 0 printer default, 1 portrait, 2 landscape
    int copies = 0;
    bool open = false;
    std::string printer, title, pdf, media;
    double marginMm[4] = {0, 0, 0, 0}; // left, bottom, right, top
    std::string cachedPrinter;         // the printer whose settings PRINTPROPS kept
    std::string cachedMedia;
    PlotRasterProc pageRaster = nullptr; // the PDF page's own raster drawing
};
DriverState& state() {
    static auto* s = new DriverState();
    return *s;
}

// A page: paper size and printable margins in millimetres, and the media name CUPS takes.
struct Page {
    std::string media;
    double w = 0, h = 0;
    double left = 0, bottom = 0, right = 0, top = 0;
};

cups_dest_t* destination(const std::string& name) {
    return cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.empty() ? nullptr : name.c_str(), nullptr);
}

bool pageOf(cups_dest_t* dest, const char* form, Page* page) {
    cups_dinfo_t* info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest);
    cups_size_t size{};
    bool found = false;
    if (form && *form) {
        if (const PaperForm* f = paperForm(form)) {
            found =
                info && cupsGetDestMediaBySize(CUPS_HTTP_DEFAULT, dest, info, static_cast<int>(f->w * 100),
                                               static_cast<int>(f->h * 100), CUPS_MEDIA_FLAGS_DEFAULT, &size);
            if (!found) {
                page->media = f->name;
                page->w = f->w;
                page->h = f->h;
                if (info) cupsFreeDestInfo(info);
                return true;
            }
        } else {
            found = info && cupsGetDestMediaByName(CUPS_HTTP_DEFAULT, dest, info, form,
                                                   CUPS_MEDIA_FLAGS_DEFAULT, &size);
        }
    } else {
        found =
            info && cupsGetDestMediaDefault(CUPS_HTTP_DEFAULT, dest, info, CUPS_MEDIA_FLAGS_DEFAULT, &size);
    }
    if (info) cupsFreeDestInfo(info);
    if (!found) {
        if (form && *form) return false;
        // A queue that names no paper prints on A4.
        page->media = "iso_a4_210x297mm";
        page->w = 210;
        page->h = 297;
        return true;
    }
    page->media = size.media;
    page->w = size.width / 100.0;
    page->h = size.length / 100.0;
    page->left = size.left / 100.0;
    page->bottom = size.bottom / 100.0;
    page->right = size.right / 100.0;
    page->top = size.top / 100.0;
    return true;
}

// The page for a wanted size (tenths of a millimetre): the named form, else the printer's paper, else a
// paper of the wanted size with the margins added, turned to landscape when it is wider than high.
bool choosePage(cups_dest_t* dest, const char* form, int W, int H, int orientation, Page* page) {
    if (!pageOf(dest, form, page)) return false;
    if (form && *form) return true;
    double pw = page->w - page->left - page->right, ph = page->h - page->top - page->bottom;
    if (W == 0 || H == 0 || (pw * 10 >= W && ph * 10 >= H)) return true;
    double w = W / 10.0 + page->left + page->right, h = H / 10.0 + page->top + page->bottom;
    if (orientation == 2 || (orientation == 0 && w > h)) std::swap(w, h);
    char media[64];
    std::snprintf(media, sizeof media, "Custom.%.0fx%.0fmm", std::ceil(w), std::ceil(h));
    page->media = media;
    page->w = std::ceil(w);
    page->h = std::ceil(h);
    return true;
}

// The printable size in ground metres, and the wanted size cut to it.
void returnSize(const Page& p, bool landscape, double scale, double wantW, double* width, double* height) {
    double pw = (p.w - p.left - p.right) * 0.001 * scale, ph = (p.h - p.top - p.bottom) * 0.001 * scale;
    if (landscape) std::swap(pw, ph);
    if (wantW == 0) {
        *width = pw;
        *height = ph;
        return;
    }
    *width = std::min(*width, pw);
    *height = std::min(*height, ph);
}

std::string titleOf(const PlotDevice* d) {
    const char* t = d && d->title && *d->title ? d->title : nullptr;
    std::string out;
    if (char* format = SYSmessageString("PRINTDRV", 99, 0)) {
        std::vector<char> buf(400);
        std::string f = format;
        Free(format);
        // The stored format has one text placeholder; any other conversion is not trusted.
        std::size_t at = f.find("%s");
        if (at != std::string::npos && f.find('%', at + 2) == std::string::npos)
            out = f.substr(0, at) + (t ? t : "-nn-") + f.substr(at + 2);
    }
    if (out.empty()) out = t ? std::string("Tervalo - ") + t : std::string("Tervalo");
    if (out.size() > 199) out.resize(199);
    return out;
}

void rasterProgress(PlotDevice* device, const char* text) {
    if (device && device->ctx) IOwprintf(DBgetIOpipes(device->ctx), "%s", text);
}

int plot_drawRasterPiece(PlotDevice* device, DrawStyle style, int kind, int width, int height,
                         const void* pixels, int flags, int, double x, double y, double x2, double y2,
                         const uint32_t* colourTable, int, int intensity, int, int, const double* clip) {
    printdrv::RasterTarget target{state().pageRaster, rasterProgress};
    return printdrv::plot_drawRaster(target, device, style, kind, width, height, pixels, flags, x, y, x2, y2,
                                     colourTable, intensity, clip);
}

int plot_drawIconOnPage(PlotDevice* device, DrawStyle, double x, double y, int icon, int, int, int, int,
                        int size) {
    return printdrv::plot_drawIcon(state().pageRaster, device, x, y, icon, size);
}

int plot_open(const char* printer, const char* form, double* width, double* height, PlotDevice* device,
              int argc, char** argv) {
    if (!device || !width || !height || !(device->scale > 0)) return 0;
    DriverState& s = state();
    std::lock_guard g(s.lock);
    if (s.open) return 0;
    int H = static_cast<int>(std::min(100000.0, *height * 10000 / device->scale));
    int W = static_cast<int>(std::min(100000.0, *width * 10000 / device->scale));
    cups_dest_t* dest = destination(printer ? printer : "");
    if (!dest) return 0;
    std::string name = dest->name;
    Page page;
    bool ok = choosePage(dest, form, W, H, s.orientation, &page);
    cupsFreeDests(1, dest);
    if (!ok) return 0;
    bool landscape = s.orientation == 2 || (s.orientation == 0 && page.w > page.h && W > H);
    const PlotDriverDescriptor* pdf = DBgetPlotProcedures(device->ctx, "PDF");
    if (!pdf || !pdf->open) return 0;
    const char* tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/tervalo-print-XXXXXX";
    std::vector<char> buf(path.begin(), path.end());
    buf.push_back(0);
    int fd = mkstemp(buf.data());
    if (fd < 0) return 0;
    close(fd);
    // The PDF page is the paper; the plot stands on its printable area from the lower left corner.
    double pw = page.w, ph = page.h;
    if (landscape) std::swap(pw, ph);
    double pageW = pw * 0.001 * device->scale, pageH = ph * 0.001 * device->scale;
    // 600 device pixels per inch, fewer on paper so large that the canvas would refuse the page.
    double longest = std::max(pw, ph) / 25.4;
    device->pixelSize = 0.0254 / std::min(600.0, std::floor(19000 / longest));
    if (!pdf->open(buf.data(), "", &pageW, &pageH, device, argc, argv)) {
        unlink(buf.data());
        return 0;
    }
    returnSize(page, landscape, device->scale, W == 0 ? 0 : *width, width, height);
    // Rasters go through the driver's reduction and fading onto the page, icons through its pixel transfer.
    s.pageRaster = device->drawRaster;
    device->drawRaster = plot_drawRasterPiece;
    device->drawIcon = plot_drawIconOnPage;
    s.open = true;
    s.printer = name;
    s.title = titleOf(device);
    s.pdf = buf.data();
    s.media = page.media;
    s.marginMm[0] = page.left, s.marginMm[1] = page.bottom, s.marginMm[2] = page.right,
    s.marginMm[3] = page.top;
    if (landscape) s.orientation = 2;
    device->deviceOpen = 1;
    return 1;
}

int plot_pageSize(const char* printer, const char* form, double* width, double* height, PlotDevice* device) {
    if (!device || !width || !height || !(device->scale > 0) || !printer || !*printer) return 0;
    DriverState& s = state();
    std::lock_guard g(s.lock);
    int H = static_cast<int>(std::min(100000.0, *height * 10000 / device->scale));
    int W = static_cast<int>(std::min(100000.0, *width * 10000 / device->scale));
    cups_dest_t* dest = destination(printer);
    if (!dest) return 0;
    Page page;
    bool ok = choosePage(dest, form, W, H, s.orientation, &page);
    cupsFreeDests(1, dest);
    if (!ok) return 0;
    bool landscape = s.orientation == 2 || (s.orientation == 0 && page.w > page.h && W > H);
    returnSize(page, landscape, device->scale, W == 0 ? 0 : *width, width, height);
    device->pixelSize = 0.0254 / 600;
    return 1;
}

int plot_close(PlotDevice* device) {
    DriverState& s = state();
    std::lock_guard g(s.lock);
    if (!device || !s.open) return 0;
    s.open = false;
    const PlotDriverDescriptor* pdf = DBgetPlotProcedures(device->ctx, "PDF");
    int rc = pdf && pdf->close ? pdf->close(device) : 1;
    int job = 0;
    if (rc == 0) {
        cups_option_t* options = nullptr;
        int n = 0;
        if (s.copies > 0) n = cupsAddOption("copies", std::to_string(s.copies).c_str(), n, &options);
        if (s.orientation)
            n = cupsAddOption("orientation-requested", s.orientation == 2 ? "4" : "3", n, &options);
        if (!s.media.empty()) n = cupsAddOption("media", s.media.c_str(), n, &options);
        job = cupsPrintFile(s.printer.c_str(), s.pdf.c_str(), s.title.c_str(), n, options);
        cupsFreeOptions(n, options);
    }
    if (job <= 0)
        SYSmessageEx(device->ctx, "PRINTDRV", 2, MSG_ERROR, nullptr, s.printer.c_str(),
                     rc ? "PDF" : cupsLastErrorString());
    else if (getEcho(device->ctx) & 0x10)
        SYSmessageEx(device->ctx, "PRINTDRV", 3, MSG_REPORT, nullptr, job, s.printer.c_str());
    unlink(s.pdf.c_str());
    s.orientation = 0;
    s.copies = 0;
    return job > 0 ? 0 : 1;
}

// The printers CUPS knows, the default one first marked by `defaultName`.
std::vector<std::string> printerNames(std::string* defaultName) {
    cups_dest_t* dests = nullptr;
    int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i) {
        if (dests[i].instance) continue;
        names.push_back(dests[i].name);
        if (defaultName && dests[i].is_default) *defaultName = dests[i].name;
    }
    cupsFreeDests(n, dests);
    return names;
}

std::string option(cups_dest_t* d, const char* name) {
    const char* v = cupsGetOption(name, d->num_options, d->options);
    return v ? v : "";
}

void fillDetails(IOPipes* pipes, int box, const std::string& printer) {
    cups_dest_t* d = destination(printer);
    if (!d) return;
    IOchangeDialogEntry(pipes, box, 161, option(d, "printer-info").c_str(), 0);
    IOchangeDialogEntry(pipes, box, 164, option(d, "printer-make-and-model").c_str(), 0);
    IOchangeDialogEntry(pipes, box, 166, option(d, "printer-location").c_str(), 0);
    IOchangeDialogEntry(pipes, box, 168, option(d, "printer-info").c_str(), 0);
    cupsFreeDests(1, d);
}

std::vector<Page> mediaOf(const std::string& printer) {
    std::vector<Page> out;
    cups_dest_t* d = destination(printer);
    if (!d) return out;
    if (cups_dinfo_t* info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, d)) {
        int n = cupsGetDestMediaCount(CUPS_HTTP_DEFAULT, d, info, CUPS_MEDIA_FLAGS_DEFAULT);
        for (int i = 0; i < n; ++i) {
            cups_size_t size{};
            if (!cupsGetDestMediaByIndex(CUPS_HTTP_DEFAULT, d, info, i, CUPS_MEDIA_FLAGS_DEFAULT, &size))
                continue;
            Page p;
            p.media = size.media;
            p.w = size.width / 100.0, p.h = size.length / 100.0;
            p.left = size.left / 100.0, p.bottom = size.bottom / 100.0;
            p.right = size.right / 100.0, p.top = size.top / 100.0;
            out.push_back(p);
        }
        cupsFreeDestInfo(info);
    }
    cupsFreeDests(1, d);
    return out;
}

CommandResult text(const std::string& s) {
    return CR_fromText(SYSstrdup(s.c_str()));
}

CommandResult plot_setup(int argc, char** argv, std::intptr_t, WorkFile* ctx) {
    IOPipes* pipes = DBgetIOpipes(ctx);
    int32_t box = 14;
    SYShasValueSwitchLong(argc, argv, "BOXID", &box);
    const char* printerSwitch = SYShasValueSwitchText(argc, argv, "PRINTER");
    std::string printer = printerSwitch ? printerSwitch : "";
    if (SYShasSwitch(argc, argv, "FILL")) {
        DBsetVariableText(ctx, "SYSTEM.PlottDriver", "SYSdriver", 8);
        char incl[400] = "", excl[400] = "";
        DBgetVariableText(ctx, "System.Print.PrinterIncl", incl, "", 8, sizeof incl);
        DBgetVariableText(ctx, "System.Print.PrinterExcl", excl, "", 8, sizeof excl);
        IOdialogDeleteListboxEntries(pipes, box, 124);
        IOdialogAddEntry(pipes, box, 124, "", 0, 0, 0);
        std::string def;
        for (const std::string& n : printerNames(&def)) {
            // The inclusion pattern names the exceptions to the exclusion: a printer is left out only when
            // both are set, the exclusion matches and the inclusion does not; one pattern alone keeps all.
            if (excl[0] && incl[0] && SYSmatchEx(excl, n.c_str(), 1) && !SYSmatchEx(incl, n.c_str(), 1))
                continue;
            IOdialogAddEntry(pipes, box, 124, n.c_str(), 0, 0, 0);
        }
        IOchangeDialogEntry(pipes, box, 124, def.c_str(), 0);
        for (int f : {123, 124, 104, 105, 102, 103, 106, 107, 161, 164, 166, 168})
            IOchangeDialogFieldStatus(pipes, box, f, f == 123 || f == 104 ? 1 : 2);
        if (!def.empty()) fillDetails(pipes, box, def);
        return 0;
    }
    if (SYShasSwitch(argc, argv, "REFILL")) {
        if (!printer.empty()) fillDetails(pipes, box, printer);
        return 0;
    }
    if (SYShasSwitch(argc, argv, "PRINTPROPS")) {
        // Headless there is no properties dialog: the printer's own default paper becomes its kept setting.
        if (printer.empty()) return 0;
        cups_dest_t* d = destination(printer);
        if (!d) return 0;
        Page page;
        bool ok = pageOf(d, nullptr, &page);
        cupsFreeDests(1, d);
        if (!ok) return 0;
        DriverState& s = state();
        std::lock_guard g(s.lock);
        s.cachedPrinter = printer;
        s.cachedMedia = page.media;
        int code = 0;
        for (const PaperForm& f : plot_paperNames)
            if (std::fabs(f.w - page.w) < 1 && std::fabs(f.h - page.h) < 1) {
                code = f.code;
                break;
            }
        if (char* m = SYSmessageString("BIT", 4, 1)) {
            std::string t = m;
            Free(m);
            std::size_t at = t.find("%d");
            IOpprintf("%s\n", at == std::string::npos
                                  ? t.c_str()
                                  : (t.substr(0, at) + std::to_string(code) + t.substr(at + 2)).c_str());
        }
        return 0;
    }
    if (SYShasSwitch(argc, argv, "FORMS")) {
        std::string def;
        if (printer.empty()) printerNames(&def);
        std::string out;
        for (const Page& p : mediaOf(printer.empty() ? def : printer))
            out += p.media + "\n";
        return text(out);
    }
    if (SYShasSwitch(argc, argv, "FSIZE")) {
        if (printer.empty()) return 0;
        const char* form = SYShasValueSwitchText(argc, argv, "PFORM");
        const char* o = SYShasValueSwitchText(argc, argv, "ORIENTATION");
        bool landscape = o && SYSstrcasecmp(o, "LANDSCAPE") == 0;
        std::string out;
        for (Page p : mediaOf(printer)) {
            if (form && SYSstrcasecmp(form, p.media.c_str()) != 0) continue;
            if (landscape) {
                std::swap(p.w, p.h);
                std::swap(p.left, p.bottom);
                std::swap(p.right, p.top);
            }
            char line[400];
            std::snprintf(line, sizeof line, "\"%s\" %f %f %f %f %f %f\n", p.media.c_str(), p.left, p.top,
                          p.w - p.left - p.right, p.h - p.top - p.bottom, p.w, p.h);
            out += line;
        }
        return text(out);
    }
    if (printerSwitch || SYShasSwitch(argc, argv, "PRINTER")) {
        std::string out;
        for (const std::string& n : printerNames(nullptr))
            out += n + "\n";
        return text(out);
    }
    return 0;
}

char* plot_optionText(PlotDevice* device, const char* key, const char* value) {
    if (!key) return nullptr;
    DriverState& s = state();
    std::lock_guard g(s.lock);
    if (SYSstrcasecmp(key, "ORIENTATION") == 0) {
        if (value && SYSstrcasecmp(value, "PORTRAIT") == 0) s.orientation = 1;
        if (value && SYSstrcasecmp(value, "LANDSCAPE") == 0) s.orientation = 2;
    } else if (SYSstrcasecmp(key, "COPIES") == 0) {
        s.copies = std::max(1, value ? std::atoi(value) : 1);
    } else if (SYSstrcasecmp(key, "BORDERS") == 0 && s.open && device && device->deviceOpen) {
        char t[200];
        std::snprintf(t, sizeof t, "%f %f %f %f", s.marginMm[0] * 0.001, s.marginMm[1] * 0.001,
                      s.marginMm[2] * 0.001, s.marginMm[3] * 0.001);
        return SYSstrdup(t);
    }
    return nullptr;
}

const PlotDriverDescriptor kDescriptor = [] {
    PlotDriverDescriptor d{};
    d.size = sizeof d;
    d.name = "SYSdriver";
    d.kind = 1;
    d.open = plot_open;
    d.pageSize = plot_pageSize;
    d.close = plot_close;
    d.setup = plot_setup;
    d.optionText = plot_optionText;
    return d;
}();

} // namespace

TERVALO_EXPORT const PlotDriverDescriptor* __PLOT_PROCS(int) {
    return &kDescriptor;
}
