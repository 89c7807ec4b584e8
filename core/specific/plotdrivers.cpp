// The plot-driver list, the core's file drivers on the canvas, DBplot and the object-list plot.
//
// The list holds the core's own drivers ("PNG", "JPEG", "PDF", "SVG", "BMP" (24 bits), and "EMF", which is an
// SVG picture here) and the descriptors the plug-ins export as `__PLOT_PROCS`, collected at each look-up like
// the converters. A file driver's `printer` is the output file; the picture's size in pixels is the wanted
// size in ground metres divided by the device's scale and pixel size.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "basic.h"
#include "codes.h"
#include "database.h"
#include "internal/plotcanvas.h"
#include "internal/render.h"
#include "internal/styles.h"
#include "plot.h"
#include "system.h"

namespace tervalo::core::plot {
namespace {

// Dots per inch from the metres one pixel covers, so a pixel size of 0.0254 / 300 gives 300; an
// unset size counts as 96.
double dpiOf(const PlotDevice* d) {
    return d->pixelSize > 0 ? 0.0254 / d->pixelSize : 96.0;
}

// Ground metres divided by the scale are metres on paper, and those divided by the pixel's size
// are pixels: 200 m at scale 1000 and 96 dpi is 0.2 m, or 755.9, rounded to 756. 0 means refused;
// a NaN fails both comparisons and ends there too.
int pixels(double metres, const PlotDevice* d) {
    double px = std::round(metres / d->scale / (0.0254 / dpiOf(d)));
    return px >= 1 && px <= kMaxSidePixels ? static_cast<int>(px) : 0;
}

// A HEIGHT switch of the print fixes the picture's height: the window's height then fills it, stretched.
int fileOpen(FileKind kind, const char* file, double* width, double* height, PlotDevice* d, int argc,
             char** argv) {
    // Written as !(scale > 0) so that a NaN is refused as well; pixels() divides by the scale.
    if (!file || !*file || !d || !width || !height || !(d->scale > 0)) return 0;
    int w = pixels(*width, d), h = pixels(*height, d);
    if (!w || !h) return 0;
    int wanted = 0;
    double stretch = 1;
    // A HEIGHT outside 1 to kMaxSidePixels is ignored, not refused, and the height that follows
    // from the scale stays.
    if (SYShasValueSwitchInt(argc, argv, "HEIGHT", &wanted) && wanted > 0 && wanted <= kMaxSidePixels &&
        wanted != h) {
        // The factor is taken against the unrounded height, so rounding does not creep into the
        // drawing: 755.9 pixels with HEIGHT/1000 gives about 1.323.
        stretch = wanted / (*height / d->scale / (0.0254 / dpiOf(d)));
        h = wanted;
    }
    return canvasOpen(d, kind, file, w, h, dpiOf(d), SYShasSwitch(argc, argv, "TRANSPARENT") != 0, stretch)
               ? 1
               : 0;
}
// Only answers whether both sides give a permitted number of pixels; the wanted width and height
// are left as they came.
int fileSize(const char*, const char*, double* width, double* height, PlotDevice* d) {
    return width && height && d && pixels(*width, d) && pixels(*height, d) ? 1 : 0;
}
int fileClose(PlotDevice* d) {
    return canvasClose(d, true);
}

// The open signature has no parameter for the picture's kind, so each kind gets its own function
// with the kind built in. The form is ignored because the window, scale and resolution already fix
// the size.
#define FILE_DRIVER(fn, kind)                                                                                \
    int fn(const char* printer, const char* form, double* w, double* h, PlotDevice* d, int argc,             \
           char** argv) {                                                                                    \
        (void)form;                                                                                          \
        return fileOpen(kind, printer, w, h, d, argc, argv);                                                 \
    }
FILE_DRIVER(openPng, FileKind::Png)
FILE_DRIVER(openJpeg, FileKind::Jpeg)
FILE_DRIVER(openPdf, FileKind::Pdf)
FILE_DRIVER(openSvg, FileKind::Svg)
FILE_DRIVER(openBmp, FileKind::Bmp)
#undef FILE_DRIVER

PlotDriverDescriptor fileDriver(const char* name, decltype(PlotDriverDescriptor::open) open) {
    // Zeroed first, so that entries a file driver lacks, such as optionText and setup, are null;
    // the print commands test them before calling.
    PlotDriverDescriptor d{};
    d.size = sizeof d;
    d.name = name;
    d.kind = 2; // a file
    d.open = open;
    d.pageSize = fileSize;
    d.close = fileClose;
    return d;
}

// A std::list because look-ups hand out pointers to its elements and use them after the lock is
// released: appending to a list moves no element, whereas a growing vector would. Nothing is ever
// removed, for the same reason.
struct DriverList {
    std::mutex lock;
    std::list<PlotDriverDescriptor> copies;
    std::vector<void*> collected;
    bool built = false;
    // Goes from the back so that the following element is already known; the last one gets null.
    // Callers can then walk the whole list through next.
    void relink() {
        const PlotDriverDescriptor* next = nullptr;
        for (auto it = copies.rbegin(); it != copies.rend(); ++it) {
            it->next = next;
            next = &*it;
        }
    }
    // Takes over a whole chain. The first driver of a name wins, whatever the case of its letters,
    // so a later "png" does not replace "PNG". Copies are shallow: the name and functions they
    // point to must outlive the list.
    void add(const PlotDriverDescriptor* d) {
        for (; d; d = d->next) {
            if (d->size != sizeof(PlotDriverDescriptor) || !d->name) continue;
            bool known = std::any_of(copies.begin(), copies.end(), [&](const PlotDriverDescriptor& c) {
                return SYSstrcasecmp(c.name, d->name) == 0;
            });
            if (!known) copies.push_back(*d);
        }
        // The copies still carry the next pointers of the chain they came from, so they must be
        // linked anew.
        relink();
    }
    void collect() {
        // The own drivers go in before any plug-in is asked, which gives their names precedence
        // and keeps "PNG" at the head.
        if (!built) {
            built = true;
            copies.push_back(fileDriver("PNG", openPng));
            copies.push_back(fileDriver("JPEG", openJpeg));
            copies.push_back(fileDriver("JPG", openJpeg));
            copies.push_back(fileDriver("PDF", openPdf));
            copies.push_back(fileDriver("SVG", openSvg));
            copies.push_back(fileDriver("EMF", openSvg));
            copies.push_back(fileDriver("BMP", openBmp));
            relink();
        }
        void* entries[16];
        int n = SYSfindExports("__PLOT_PROCS", entries, 16);
        for (int i = 0; i < n && i < 16; ++i) {
            if (std::find(collected.begin(), collected.end(), entries[i]) != collected.end()) continue;
            // Noted before the call, so an entry that throws is not tried again at the next
            // look-up; its exception is dropped and the remaining entries still get their turn.
            collected.push_back(entries[i]);
            try {
                add(reinterpret_cast<PlotProcsEntry>(entries[i])(0));
            } catch (...) {
            }
        }
    }
};
// Never deleted, so descriptors handed out stay valid while the program shuts down.
DriverList& drivers() {
    static auto* l = new DriverList();
    return *l;
}

// The work of SYSplotObjectList between its phases.
struct ObjectListPlot {
    // Opening, drawing and closing all get the address of this one device, so the plot must not be
    // moved between the phases.
    PlotDevice device{};
    PlotRequest request;
    // Borrowed pointers: deleting the plot leaves the objects alone, and they must live until
    // phase 2 has drawn them.
    std::vector<DBObject*> objects;
    std::string file;
    bool fileDriver = true;
    const PlotDriverDescriptor* driver = nullptr;
    int tiles = 0;                          // INITFUNCTION/TILESnxn of a block of tiles
    const char* const* tileNames = nullptr; // USERDATA/PTR_…
};

double switchDouble(int argc, char** argv, const char* name, double fallback) {
    double v = 0;
    return SYShasValueSwitchDouble(argc, argv, name, &v) ? v : fallback;
}

} // namespace

// Must name the same drivers as collect() adds; the print command relies on it to treat the target
// as a path, and phase 3 to choose the closing of tiles.
bool isFileDriver(const char* name) {
    if (!name) return false;
    for (const char* n : {"PNG", "JPEG", "JPG", "PDF", "SVG", "EMF", "BMP"})
        if (SYSstrcasecmp(n, name) == 0) return true;
    return false;
}

} // namespace tervalo::core::plot

using namespace tervalo::core::plot;

// Without a name the answer is the head of the chain, to be walked through next; an unknown name
// gives null.
const PlotDriverDescriptor* DBgetPlotProcedures(WorkFile*, const char* name) noexcept {
    try {
        DriverList& l = drivers();
        // Held while plug-in entries run and not recursive, so an entry must not look up or add
        // drivers itself.
        std::lock_guard lock(l.lock);
        l.collect();
        if (!name) return l.copies.empty() ? nullptr : &l.copies.front();
        for (const PlotDriverDescriptor& d : l.copies)
            if (SYSstrcasecmp(d.name, name) == 0) return &d;
    } catch (...) {
    }
    return nullptr;
}

int DBaddPlotProcedures(const PlotDriverDescriptor* driver) noexcept {
    try {
        DriverList& l = drivers();
        std::lock_guard lock(l.lock);
        // Collecting first means that an added driver yields to own and plug-in drivers of the
        // same name.
        l.collect();
        l.add(driver);
    } catch (...) {
    }
    return 0;
}

int DBplot(WorkFile* ctx, PlotDevice* device) noexcept {
    try {
        if (!device) return 1;
        PlotRequest r;
        // A text scale that is zero, negative or NaN leaves the texts to each plan's scale.
        r.textScaleByPlan = !(device->textScale > 0);
        int rc = renderWorkFile(ctx, device, r);
        // Flushed whatever the rendering returned, so what was drawn before a failure still
        // appears.
        canvasFlush(device);
        return rc;
    } catch (...) {
        return 1;
    }
}

// Phase 1 opens the output and answers 1 with the plot in *state; phase 2 draws and phase 3 closes
// and frees, both answering 0 in any case. A 0 from phase 1 means nothing was started, and the
// later phases then do nothing.
int SYSplotObjectList(WorkFile* ctx, int argc, char** argv, int phase, void** state, int count,
                      DBObject* const* objects, const char* file, const char* driver, int option) noexcept {
    (void)option;
    try {
        if (!state) return 0;
        auto* p = static_cast<ObjectListPlot*>(*state);
        if (phase == 1) {
            // *state is deleted here, so before the first call it must be null or hold a plot made
            // by this function.
            delete p;
            *state = nullptr;
            auto plot = std::make_unique<ObjectListPlot>();
            for (int i = 0; objects && i < count; ++i)
                if (objects[i]) plot->objects.push_back(objects[i]);
            double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
            // All four corners are needed. If one is missing, those already read are overwritten
            // by the box of the first usable object.
            bool corners = SYShasValueSwitchDouble(argc, argv, "XUL", &x1) &&
                           SYShasValueSwitchDouble(argc, argv, "YUL", &y1) &&
                           SYShasValueSwitchDouble(argc, argv, "XOR", &x2) &&
                           SYShasValueSwitchDouble(argc, argv, "YOR", &y2);
            if (!corners) {
                bool any = false;
                for (DBObject* o : plot->objects) {
                    ObjectSettings os{};
                    // Objects without settings or with an inverted box do not widen the window.
                    if (DBreturnObjectSettings(o, &os) != 0 || os.xmax < os.xmin) continue;
                    if (!any) {
                        x1 = os.xmin, y1 = os.ymin, x2 = os.xmax, y2 = os.ymax;
                        any = true;
                    }
                    x1 = std::min(x1, os.xmin), y1 = std::min(y1, os.ymin);
                    x2 = std::max(x2, os.xmax), y2 = std::max(y2, os.ymax);
                }
                if (!any) return 0;
            }
            if (x2 < x1) std::swap(x1, x2);
            if (y2 < y1) std::swap(y1, y2);
            // A window without area, such as that of a single point object, is refused before
            // anything is opened.
            if (!(x2 > x1) || !(y2 > y1)) return 0;
            double dpi = switchDouble(argc, argv, "DPI", 96);
            int width = 0;
            SYShasValueSwitchInt(argc, argv, "WIDTH", &width);
            // SCALE goes before SCA; with neither the value is 0 and the default below applies.
            double scale = switchDouble(argc, argv, "SCALE", switchDouble(argc, argv, "SCA", 0));
            // WIDTH outranks a given scale: 800 pixels at 96 dpi are 0.2117 m of paper, so a
            // window of 400 m gets a scale of about 1890, which pixels() turns back into 800.
            if (width > 0) {
                // The width in pixels decides the scale at the resolution.
                scale = (x2 - x1) / (width * 0.0254 / dpi);
            } else if (!(scale > 0)) {
                scale = 1000;
            }
            PlotDevice& d = plot->device;
            d.colours[0] = 0xFFFFFF;
            for (int i = 1; i <= 16; ++i)
                d.colours[i] = kPenColours[i - 1];
            d.ctx = ctx;
            d.scale = scale;
            d.pixelSize = 0.0254 / dpi;
            d.lineScale = scale;
            d.coordinateFactor = 1;
            d.offsetX = x1;
            d.offsetY = y1;
            // The window is relative to the offset, so its lower left corner is 0, 0.
            d.windowLeft = 0, d.windowBottom = 0, d.windowRight = x2 - x1, d.windowTop = y2 - y1;
            plot->request.signatureSlot = static_cast<int>(switchDouble(argc, argv, "SIGNATURTABELLE", 1));
            plot->file = file ? file : "";
            const PlotDriverDescriptor* drv = DBgetPlotProcedures(ctx, driver && *driver ? driver : "PNG");
            if (!drv || !drv->open) return 0;
            double w = x2 - x1, h = y2 - y1;
            if (!drv->open(plot->file.c_str(), "", &w, &h, &d, argc, argv)) return 0;
            plot->driver = drv;
            // A block of tiles drawn in one print: each tile goes to its own file at the end.
            if (const char* init = SYShasValueSwitchText(argc, argv, "INITFUNCTION")) {
                int nx = 0, ny = 0;
                // Only square blocks from 2x2 to 16x16 count, as in "TILES4x4"; anything else is
                // printed as one picture.
                if (std::sscanf(init, "TILES%dx%d", &nx, &ny) == 2 && nx == ny && nx >= 2 && nx <= 16) {
                    const char* user = SYShasValueSwitchText(argc, argv, "USERDATA");
                    unsigned long long address = 0;
                    if (user && std::sscanf(user, "PTR_%llx", &address) == 1 && address) {
                        plot->tiles = nx;
                        plot->tileNames =
                            reinterpret_cast<const char* const*>(static_cast<std::uintptr_t>(address));
                    }
                }
            }
            *state = plot.release();
            return 1;
        }
        if (!p) return 0;
        if (phase == 2) {
            p->request.objects = &p->objects;
            renderWorkFile(ctx, &p->device, p->request);
            return 0;
        }
        if (phase == 3) {
            if (p->tiles && isFileDriver(p->driver->name))
                canvasCloseTiles(&p->device, p->tiles, p->tileNames);
            else if (p->driver && p->driver->close)
                p->driver->close(&p->device);
            // Only after closing, which still works on the plot's device and tile names.
            delete p;
            *state = nullptr;
        }
        return 0;
    } catch (...) {
        return 0;
    }
}
