// Plotting: the plot device through which the core draws the work file, the print-driver descriptor, the
// drawing state of the graphics layer and the core's plot operations.
#pragma once

#include "records.h"
#include "types.h"

// How a callback draws: passed by value. `colour` is an index into the device's colours when flags bit 0 is
// set, else 0xAARRGGBB (top byte 0x01 the contrast colour, 0x02-0xFF the opacity of an area fill).
struct DrawStyle {
    uint8_t flags;
    uint8_t lineTypeOrArea;  // lines: line type; endArea: bits 0-3 hatch, bit 4 opaque, bits 5-7 raster op
    uint8_t reserved[2];
    int32_t colour;
    uint16_t width;  // 1/100 mm on paper
};
constexpr uint8_t DS_INDEX_COLOUR = 0x01;

struct PlotDevice;
using PlotPolylineProc = int (*)(PlotDevice* device, DrawStyle style, double x1, double y1, double x2, double y2);
using PlotArcProc = int (*)(PlotDevice* device, DrawStyle style, double xa, double ya, double xb, double yb,
                            double xc, double yc);
using PlotTextProc = int (*)(PlotDevice* device, DrawStyle style, const char* text, const TextSettings* settings,
                             void* drawContext, double x, double y, const char* fontName, int* outputFlag);
using PlotRasterProc = int (*)(PlotDevice* device, DrawStyle style, int kind, int width, int height,
                               const void* pixels, int flags, int reserved1, double x, double y, double x2,
                               double y2, const uint32_t* colourTable, int reserved2, int intensity, int reserved3,
                               int reserved4, const double* clip);
// Modes: 1 begins (endArea: fills) an outline, 2 (endArea) sets the clipping to the window below its top.
using PlotAreaProc = int (*)(PlotDevice* device, DrawStyle style, int mode, int reserved);
// The core's standard drawing of an object (the draw options call it with what the core passed them).
using PlotObjectProc = int (*)(DBObject* object, void* drawContext, PlotDevice* device, std::intptr_t extra1,
                               std::intptr_t extra2, int* outputFlag);
using PlotIconProc = int (*)(PlotDevice* device, DrawStyle style, double x, double y, int icon, int reserved1,
                             int reserved2, int reserved3, int reserved4, int size);

// The device the core draws through. Plot coordinates are ground metres; divided by `scale` they are metres
// on paper. The driver fills the callbacks when it opens.
struct PlotDevice {
    uint32_t colours[17];  // 0x00RRGGBB; 0 the background, 1-16 the index colours
    int32_t printing;
    int32_t deviceOpen;
    WorkFile* ctx;
    void* driverData;
    const char* title;
    int32_t subPlotMarker;
    // A work-file point P is plotted at rotate(P * coordinateFactor - offset, rotation) + origin.
    double originX, originY;
    double rotation;          // radians, added to text angles
    double lineScale, textScale, auxScale;
    double scale;  // scale denominator
    double coordinateFactor;
    double windowTop, windowLeft, windowBottom, windowRight;
    double offsetX, offsetY;
    double pixelSize;  // metres on paper per device pixel
    PlotPolylineProc drawPolyline;
    PlotTextProc drawText;
    PlotRasterProc drawRaster;
    PlotArcProc drawArc;
    PlotAreaProc beginArea;
    PlotAreaProc endArea;
    PlotObjectProc drawObjectDefault;
    PlotIconProc drawIcon;
    double plotFactor;
    DBObject* headerObject;
};

// The drawing state of the graphics layer: `dc` is the layer's device context (a cairo context). The rest is
// the layer's: the chosen pen, fill and text attributes that GpiRealizeDrawParameter applies.
struct DrawingState {
    void* dc;
    uint32_t colour;  // 0xff000000: no colour chosen yet
    double posX, posY;
    int32_t lineType;
    int32_t lineWidth;  // device pixels
    int32_t fillKind;   // 0 solid, 2 hatch
    int32_t hatch;      // 0-14
    int32_t charBox[2];    // 16.16
    int32_t charShear[2];  // direction point
    int32_t charDirection[2];
    double charAngle;
    char fontName[128];
};
constexpr uint32_t DRAWING_NO_COLOUR = 0xff000000u;

// A print driver plug-in's descriptor (`__PLOT_PROCS`) and the core's own file drivers.
struct PlotDriverDescriptor {
    uint32_t size;
    const PlotDriverDescriptor* next;
    const char* name;
    std::intptr_t reserved1;
    std::intptr_t reserved2;
    int32_t kind;
    int (*open)(const char* printer, const char* form, double* width, double* height, PlotDevice* device,
                int argc, char** argv);
    int (*pageSize)(const char* printer, const char* form, double* width, double* height, PlotDevice* device);
    int (*close)(PlotDevice* device);
    CommandResult (*setup)(int argc, char** argv, std::intptr_t reserved, WorkFile* ctx);
    char* (*optionText)(PlotDevice* device, const char* key, const char* value);
    std::intptr_t reserved3;
};
using PlotProcsEntry = const PlotDriverDescriptor* (*)(int value);

// A draw option of `plotextras`: called for every object that carries the option; its result tells whether
// the core still draws the object.
using DrawOptionHandler = int (*)(DBObject* object, int phase, void* drawContext, PlotDevice* device,
                                  std::intptr_t extra1, std::intptr_t unused1, std::intptr_t unused2,
                                  std::intptr_t unused3, std::intptr_t extra2, int* outputFlag);

// ---- Plot operations ----
// Plots the selectable plans of the work file inside the device's window through its callbacks, with the
// device's scale, offsets, rotation and origin. An object whose information element "DrawOption" names an
// export (a DrawOptionHandler of plotextras) is handed to it last, and drawn the standard way as well when
// the option answers 0. Re-entrant. Answers 0, or the first non-zero callback result.
TERVALO_CORE int DBplot(WorkFile* ctx, PlotDevice* device) noexcept;
// The print driver of that name, case-blind, or the head of the list with none.
TERVALO_CORE const PlotDriverDescriptor* DBgetPlotProcedures(WorkFile* ctx, const char* name) noexcept;
// Adds a driver descriptor (a plug-in's, or the core's own). Answers 0.
TERVALO_CORE int DBaddPlotProcedures(const PlotDriverDescriptor* driver) noexcept;
// Renders a list of objects into a picture file: phase 1 sets up (answers non-zero on success), 2 draws,
// 3 finishes and closes. Arguments: "XUL/", "YUL/", "XOR/", "YOR/" the window (else the objects' extent),
// "WIDTH/" pixels, "DPI/", "SCALE/", "SIGNATURTABELLE/", "/TRANSPARENT"; "INITFUNCTION/TILESnxn" with
// "USERDATA/PTR_%x" (the address of n x n tile file names, const char*, row by row from the lowest row, an
// empty or null name skipped) writes the picture as n x n tiles instead of `file`.
TERVALO_CORE int SYSplotObjectList(WorkFile* ctx, int argc, char** argv, int phase, void** state, int count,
                                   DBObject* const* objects, const char* file, const char* driver,
                                   int option) noexcept;
// With `on` non-zero, the PNG and JPEG pictures the calling thread plots from now on are recorded when their
// plot closes instead of written; 0 ends that. Answers 0.
TERVALO_CORE int SYSplotDeferPictures(int on) noexcept;
// Rasterises the calling thread's recorded pictures and writes their files (or tiles); it needs no core lock,
// so threads finish their pictures side by side. Answers the number of pictures that could not be written.
TERVALO_CORE int SYSplotFinishPictures() noexcept;

// ---- Drawing state of the graphics layer ----
TERVALO_CORE int GpiSetColor(DrawingState* state, uint32_t colour) noexcept;
TERVALO_CORE int GpiSetLineType(DrawingState* state, int lineType) noexcept;
TERVALO_CORE int GpiSetLineWidthGeom(DrawingState* state, int width) noexcept;
TERVALO_CORE int GpiSetFillStyle(DrawingState* state, int style, int kind, int hatch) noexcept;
TERVALO_CORE int GpiSetCharBox(DrawingState* state, const int32_t box[2]) noexcept;
TERVALO_CORE int GpiSetCharShear(DrawingState* state, const int32_t shear[2]) noexcept;
TERVALO_CORE int AllGpiSetCharAngle(DrawingState* state, const int32_t direction[2], double angle) noexcept;
TERVALO_CORE int AllCreateFont(const char* name, int reserved, DrawingState* state) noexcept;
// 1 pen, 2 outline, 3 fill, 4 text.
TERVALO_CORE int GpiRealizeDrawParameter(DrawingState* state, int what) noexcept;

// ---- Icons of the image lists ----
// An icon as a bitmap: `pixels` holds width x height colours 0xAARRGGBB (not premultiplied), the top row
// first.
struct Icon {
    int32_t resource;
    int32_t width, height;
    const uint32_t* pixels;
};
// Image lists 0, 1 and 2 hold icons of 16, 24 and 32 pixels.
struct ImageList {
    int32_t list;
    int32_t iconWidth, iconHeight;
};
// Icons are PNG files "<resource>.png" (resource = index + 10000): in the folder that SYSimageListSource set,
// else in the folder "icons" of the installation's data. An icon is scaled to the size asked for.
// The image list `list` (0-2), or none. Borrowed.
TERVALO_CORE const ImageList* SYSimageListGetList(int list) noexcept;
// Icon `index` of a list at the list's icon size, or none when it has no file. Borrowed.
TERVALO_CORE const Icon* SYSimageListLoadIcon(int list, int index) noexcept;
// Icon `resource` scaled to `size` x `size` pixels (0: its own size; at most 2048), or none. Borrowed.
TERVALO_CORE const Icon* SYSloadIcon(int resource, int size) noexcept;
