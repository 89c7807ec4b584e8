// The core's canvas behind its file drivers (PNG, JPEG and SVG through cairo, PDF through its own writer):
// one device record per open plot.
#pragma once

#include <cairo.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "plot.h"

namespace tervalo::core::plot {

enum class FileKind { Png, Jpeg, Pdf, Svg, Bmp };

struct Tape;
class PdfWriter;

// The driver data of a canvas device. The first members follow the print driver's record so that the
// device transform reads the same in both: device X = x / scale * pixelsPerMetre + deviceOriginX, device
// Y = deviceOriginY - y / scale * pixelsPerMetre * stretchY.
struct CanvasData {
    DrawingState* state = nullptr;
    double deviceOriginX = 0, deviceOriginY = 0;
    double outlineEndX = 0, outlineEndY = 0;
    int outlineCount = 0;
    double pixelsPerMetre = 0;
    // Device pixels per unit of the plane vertically, per horizontal one: a picture of a fixed width and
    // height shows exactly its window, with pixels that are not square (a web map asks for that).
    double stretchY = 1;
    double lastX = 0, lastY = 0;
    int pageHeight = 0;
    // The canvas's own.
    DrawingState ownState{};
    FileKind kind = FileKind::Png;
    std::string file;    // the output the caller named
    std::string partial; // where the driver writes until the plot is closed
    int widthPx = 0, heightPx = 0;
    double dpi = 96;
    bool transparent = false;
    int jpegQuality = 85;
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    // Connected segments of one style are stroked as one path.
    bool strokePending = false;
    DrawStyle pendingStyle{};
    double penX = 0, penY = 0;
    // A pending solid line of a few pixels on a picture of pixels is the canvas's own to draw (ThinLines):
    // its points (x, y pairs), width in pixels and colour.
    bool thin = false;
    std::vector<double> thinPath;
    double thinWidth = 1;
    uint32_t thinColour = 0;
    // The clip rectangle in device pixels (x0, y0, x1, y1): the whole surface until the window is set.
    double clip[4] = {-1e9, -1e9, 1e9, 1e9};
    bool failed = false;
    // Deferred: no surface; the drawing calls are taken down and drawn by SYSplotFinishPictures.
    Tape* tape = nullptr;
    cairo_font_face_t* face = nullptr;
    cairo_font_options_t* faceOptions = nullptr; // the hinting and smoothing of the face's file
    std::string faceName;
    // Hatch patterns by pattern and colour, made once per plot: a PDF then holds each tile once, not once
    // per hatched area.
    std::map<std::pair<int, uint32_t>, cairo_pattern_t*> hatches;
    // A PDF is written by a writer of its own instead of a cairo surface (no surface, no context then).
    PdfWriter* pdf = nullptr;
    std::map<std::pair<int, uint32_t>, int> pdfHatches; // the writer's patterns
};

// The largest picture a file driver makes, per side and in all; larger requests are refused.
constexpr int kMaxSidePixels = 20000;
constexpr double kMaxPixels = 120e6;

// Opens a canvas of widthPx x heightPx device pixels at `dpi` (vertically `stretchY` times as many) for
// `file`, fills the device's callbacks and driver data. Answers false (nothing written) when the surface
// cannot be made.
bool canvasOpen(PlotDevice* device, FileKind kind, const std::string& file, int widthPx, int heightPx,
                double dpi, bool transparent, double stretchY = 1);
// Finishes the picture and moves it to its name. Answers 0, or an error text's number when the file could
// not be written (the partial file is removed).
int canvasClose(PlotDevice* device, bool keep);
// Finishes a picture of n x n tiles and writes each tile whose name is given (names[row * n + column], row 0
// the lowest), instead of the whole picture; a picture that does not divide into n x n is written whole.
int canvasCloseTiles(PlotDevice* device, int n, const char* const* names);
// Strokes what is pending; the renderer calls it before it reads back.
void canvasFlush(PlotDevice* device);
// The plot units of one device pixel (the shorter side of a pixel that is not square) when `device` is open
// as a canvas of pixels (PNG, JPEG, BMP, drawn at once or deferred), else 0: vector pictures and the other
// drivers draw every vertex.
double canvasPixel(const PlotDevice* device);

} // namespace tervalo::core::plot
