// The canvas of the core's file drivers and the drawing callbacks it fills into a plot device: cairo for the
// pictures and SVG, a writer of its own for PDF (cairo's PDF surface spends most of a large plot printing
// numbers at six decimals and repeating the pen's state for every path).
//
// Owns: the surface and context of one open plot, and the file it becomes. A plot goes: canvasOpen (surface
// made, background painted, callbacks filled, deviceOpen 1) -> callbacks draw -> canvasClose (pending strokes
// drawn, surface written to a partial file beside the named one, which is renamed over it only when the
// whole picture was written). So a failed plot leaves no file behind and never a half-written one.
//
// A thread that defers its pictures (SYSplotDeferPictures) gets the drawing calls of its PNG and JPEG plots
// taken down instead of drawn: canvasClose keeps them, and SYSplotFinishPictures plays them through the same
// callbacks onto an image and writes the files later, without the core lock, so that several web maps
// rasterise side by side. The calls are the same in the same order on the same kind of image, so the pixels
// are those of a direct plot.
//
// Between beginArea and endArea (mode 1) drawPolyline and drawArc add to one outline and draw nothing; every
// other time they stroke. Connected segments of one style are kept in one path and stroked together, which
// is both faster and gives proper line joins.
#include "internal/plotcanvas.h"
#include "internal/thinlines.h"
#include "internal/pdfwriter.h"

#include <cairo-ft.h>
#include <cairo-svg.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <jpeglib.h>
#include <fcntl.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "basic.h"

namespace tervalo::core::plot {
namespace {

// Fonts of one thread. cairo keeps one scaled font per face, size and options for the whole process, and it
// holds that font's lock (and the lock of the font file's FreeType face behind it) while it composites a
// text's glyphs: maps rasterised side by side would wait for each other at every parcel number. Each thread
// therefore draws with faces of its own, opened from the file fontconfig names for the face's name, so that
// its scaled fonts and glyph caches are its own. The hinting and smoothing are those fontconfig gives the
// file, as cairo's own look-up of a name applies them.
struct FontFile {
    std::string path;
    int index = 0;
    int loadFlags = 0;
    cairo_antialias_t antialias = CAIRO_ANTIALIAS_DEFAULT;
    cairo_hint_style_t hintStyle = CAIRO_HINT_STYLE_DEFAULT;
    bool found = false;
};

// The file of a face name, asked of fontconfig once per name for the process.
const FontFile& fontFile(const std::string& name) {
    static std::mutex lock;
    static std::map<std::string, FontFile> files;
    std::lock_guard guard(lock);
    auto [it, fresh] = files.try_emplace(name);
    if (!fresh) return it->second;
    FontFile& f = it->second;
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return f;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_MEDIUM);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) return f;
    FcChar8* file = nullptr;
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
        f.path = reinterpret_cast<const char*>(file);
        FcPatternGetInteger(match, FC_INDEX, 0, &f.index);
        FcBool on = FcTrue;
        if (FcPatternGetBool(match, FC_ANTIALIAS, 0, &on) == FcResultMatch)
            f.antialias = on ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE;
        FcBool hinting = FcTrue;
        FcPatternGetBool(match, FC_HINTING, 0, &hinting);
        int style = FC_HINT_FULL;
        if (FcPatternGetInteger(match, FC_HINT_STYLE, 0, &style) != FcResultMatch) style = FC_HINT_FULL;
        if (!hinting) style = FC_HINT_NONE;
        f.hintStyle = style == FC_HINT_NONE     ? CAIRO_HINT_STYLE_NONE
                      : style == FC_HINT_SLIGHT ? CAIRO_HINT_STYLE_SLIGHT
                      : style == FC_HINT_MEDIUM ? CAIRO_HINT_STYLE_MEDIUM
                                                : CAIRO_HINT_STYLE_FULL;
        FcBool autohint = FcFalse, bitmaps = FcTrue;
        FcPatternGetBool(match, FC_AUTOHINT, 0, &autohint);
        FcPatternGetBool(match, FC_EMBEDDED_BITMAP, 0, &bitmaps);
        if (autohint) f.loadFlags |= FT_LOAD_FORCE_AUTOHINT;
        if (!bitmaps) f.loadFlags |= FT_LOAD_NO_BITMAP;
        f.found = true;
    }
    FcPatternDestroy(match);
    return f;
}

// A FreeType library per thread, kept until its thread has ended and the last of its faces is gone (cairo
// may keep a face in its caches after the thread that made it ended). Faces are closed one at a time.
struct FontLibrary {
    FT_Library library = nullptr;
    int users = 1; // the thread, and each open face
};
std::mutex g_fontLibraries;

void releaseLibrary(FontLibrary* l) {
    std::lock_guard guard(g_fontLibraries);
    if (--l->users > 0) return;
    if (l->library) FT_Done_FreeType(l->library);
    delete l;
}

struct OpenFace {
    FontLibrary* library;
    FT_Face face;
};
const cairo_user_data_key_t kFaceKey{};

void closeFace(void* data) {
    auto* open = static_cast<OpenFace*>(data);
    {
        std::lock_guard guard(g_fontLibraries);
        FT_Done_Face(open->face);
    }
    releaseLibrary(open->library);
    delete open;
}

struct ThreadFonts {
    FontLibrary* library = nullptr;
    std::map<std::string, cairo_font_face_t*> faces;
    ~ThreadFonts() {
        for (auto& [name, face] : faces)
            cairo_font_face_destroy(face);
        if (library) releaseLibrary(library);
    }
};
thread_local ThreadFonts t_fonts;

// This thread's face of a name (a reference the caller destroys), or cairo's own look-up when the file
// cannot be opened.
cairo_font_face_t* threadFace(const std::string& name) {
    auto kept = t_fonts.faces.find(name);
    if (kept != t_fonts.faces.end()) return cairo_font_face_reference(kept->second);
    cairo_font_face_t* made = nullptr;
    const FontFile& file = fontFile(name);
    if (file.found) {
        if (!t_fonts.library) {
            auto* l = new (std::nothrow) FontLibrary;
            if (l && FT_Init_FreeType(&l->library) != 0) {
                delete l;
                l = nullptr;
            }
            t_fonts.library = l;
        }
        FT_Face face = nullptr;
        if (t_fonts.library &&
            FT_New_Face(t_fonts.library->library, file.path.c_str(), file.index, &face) == 0) {
            made = cairo_ft_font_face_create_for_ft_face(face, file.loadFlags);
            auto* open = new (std::nothrow) OpenFace{t_fonts.library, face};
            if (!open ||
                cairo_font_face_set_user_data(made, &kFaceKey, open, closeFace) != CAIRO_STATUS_SUCCESS) {
                delete open;
                cairo_font_face_destroy(made);
                FT_Done_Face(face);
                made = nullptr;
            } else {
                std::lock_guard guard(g_fontLibraries);
                ++t_fonts.library->users;
            }
        }
    }
    if (!made)
        made = cairo_toy_font_face_create(name.c_str(), CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    t_fonts.faces.emplace(name, made);
    return cairo_font_face_reference(made);
}

// The hinting and smoothing of a name's file, to be set on the context beside its face; none when cairo
// looks the name up itself.
cairo_font_options_t* faceOptions(cairo_t* cr, const std::string& name) {
    const FontFile& file = fontFile(name);
    if (!file.found) return nullptr;
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_get_font_options(cr, options);
    cairo_font_options_set_antialias(options, file.antialias);
    cairo_font_options_set_hint_style(options, file.hintStyle);
    return options;
}

CanvasData* dataOf(PlotDevice* d) {
    return d ? static_cast<CanvasData*>(d->driverData) : nullptr;
}

double devX(const PlotDevice* d, const CanvasData* c, double x) {
    return x / d->scale * c->pixelsPerMetre + c->deviceOriginX;
}
double devY(const PlotDevice* d, const CanvasData* c, double y) {
    return c->deviceOriginY - y / d->scale * c->pixelsPerMetre * c->stretchY;
}

// The colour rules of every callback: an index selects one of the device's colours (outside 1..16 the first),
// a contrast colour (top byte 0x01) is inverted on a dark background.
uint32_t resolveColour(const PlotDevice* d, DrawStyle s) {
    if (s.flags & DS_INDEX_COLOUR) {
        int c = s.colour;
        return d->colours[(c >= 1 && c <= 16) ? c : 1] & 0xFFFFFFu;
    }
    uint32_t c = static_cast<uint32_t>(s.colour);
    if ((c >> 24) == 0x01) return d->colours[0] < d->colours[1] ? (~c & 0xFFFFFFu) : (c & 0xFFFFFFu);
    return c;
}

void setColour(cairo_t* cr, uint32_t c, double alpha = 1.0) {
    cairo_set_source_rgba(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0,
                          alpha);
}

// Dash patterns of the line types 1-15, in millimetres on paper.
const std::vector<double>& dashPattern(int type) {
    static const std::vector<double> patterns[16] = {
        {},      {3, 1.5},     {0.3, 1},           {3, 1, 0.3, 1},     {3, 1, 0.3, 1, 0.3, 1},
        {6, 2},  {1.5, 1},     {6, 1.5, 1.5, 1.5}, {8, 2, 2, 2, 2, 2}, {2, 2},
        {10, 3}, {4, 1, 1, 1}, {0.6, 0.6},         {12, 2, 0.5, 2},    {5, 5},
        {1, 3},
    };
    return patterns[(type >= 1 && type <= 15) ? type : 0];
}

// A line type's dashes in device pixels (none for a solid line).
std::vector<double> dashPixels(const CanvasData* c, int type) {
    const std::vector<double>& mm = dashPattern(type);
    std::vector<double> px(mm.size());
    for (std::size_t i = 0; i < mm.size(); ++i)
        px[i] = mm[i] * 0.001 * c->pixelsPerMetre;
    return px;
}

double widthPixels(const PlotDevice* d, const CanvasData* c, uint16_t width) {
    return width * 0.00001 * d->lineScale / d->scale * c->pixelsPerMetre;
}

// Draws the pending thin line into the image, past cairo (whose own drawing is flushed first). The
// buffers are the thread's, kept from one picture to the next.
void strokeThin(CanvasData* c) {
    static thread_local ThinLines lines;
    c->thin = false;
    cairo_surface_flush(c->surface);
    ThinLines::Box b = lines.stroke(
        cairo_image_surface_get_data(c->surface), cairo_image_surface_get_stride(c->surface), c->widthPx,
        c->heightPx, cairo_image_surface_get_format(c->surface) == CAIRO_FORMAT_ARGB32, c->thinPath.data(),
        c->thinPath.size() / 2, c->thinWidth, c->thinColour, c->clip);
    if (b.width > 0) cairo_surface_mark_dirty_rectangle(c->surface, b.x, b.y, b.width, b.height);
    c->thinPath.clear();
}

void strokePending(CanvasData* c) {
    if (!c->strokePending) return;
    if (c->pdf)
        c->pdf->stroke();
    else if (c->thin)
        strokeThin(c);
    else
        cairo_stroke(c->cr);
    c->strokePending = false;
}

// Whether a line of this width and dash pattern is drawn by the canvas itself: solid, a few pixels at most,
// on a picture of pixels.
bool thinLine(const CanvasData* c, double width, const std::vector<double>& dashes) {
    return dashes.empty() && width <= ThinLines::kMaxWidth && c->surface && !c->pdf &&
           (c->kind == FileKind::Png || c->kind == FileKind::Jpeg || c->kind == FileKind::Bmp) &&
           cairo_surface_get_type(c->surface) == CAIRO_SURFACE_TYPE_IMAGE &&
           cairo_image_surface_get_data(c->surface) != nullptr;
}

bool sameStyle(const DrawStyle& a, const DrawStyle& b) {
    return a.flags == b.flags && a.lineTypeOrArea == b.lineTypeOrArea && a.colour == b.colour &&
           a.width == b.width;
}

// Makes the pen of `s` current and the pen position (x, y), continuing the pending path where it can.
void penTo(PlotDevice* d, CanvasData* c, DrawStyle s, double x, double y) {
    if (c->strokePending && sameStyle(s, c->pendingStyle) && x == c->penX && y == c->penY) return;
    strokePending(c);
    cairo_t* cr = c->cr;
    // No line is thinner than a device pixel (width 0 is the thinnest line the device draws).
    double w = std::max(widthPixels(d, c, s.width), 1.0);
    std::vector<double> px = dashPixels(c, s.lineTypeOrArea);
    if (thinLine(c, w, px)) {
        c->thin = true;
        c->thinWidth = w;
        c->thinColour = resolveColour(d, s);
        c->thinPath.clear();
        c->thinPath.push_back(x);
        c->thinPath.push_back(y);
    } else {
        setColour(cr, resolveColour(d, s));
        cairo_set_line_width(cr, w);
        cairo_set_dash(cr, px.empty() ? nullptr : px.data(), static_cast<int>(px.size()), 0);
        cairo_move_to(cr, x, y);
    }
    c->pendingStyle = s;
    c->strokePending = true;
    c->penX = x;
    c->penY = y;
}

// The device window in device pixels as x, y, width, height; `raiseTop` keeps its top on the surface.
std::array<double, 4> windowRect(const PlotDevice* d, const CanvasData* c, bool raiseTop) {
    double left = devX(d, c, d->windowLeft), right = devX(d, c, d->windowRight);
    double bottom = devY(d, c, d->windowBottom), top = devY(d, c, d->windowTop);
    if (raiseTop && top < 0) top = 0;
    return {std::min(left, right), std::min(top, bottom), std::fabs(right - left), std::fabs(bottom - top)};
}

void windowPath(PlotDevice* d, CanvasData* c, bool raiseTop) {
    auto [x, y, w, h] = windowRect(d, c, raiseTop);
    cairo_reset_clip(c->cr);
    cairo_new_path(c->cr);
    cairo_rectangle(c->cr, x, y, w, h);
    cairo_clip(c->cr);
    c->clip[0] = x, c->clip[1] = y, c->clip[2] = x + w, c->clip[3] = y + h;
}

int cbPolyline(PlotDevice* d, DrawStyle s, double x1, double y1, double x2, double y2) {
    CanvasData* c = dataOf(d);
    if (!c || !c->cr) return 0;
    double ax = devX(d, c, x1), ay = devY(d, c, y1), bx = devX(d, c, x2), by = devY(d, c, y2);
    if (c->outlineCount) {
        if (c->outlineCount == 1) {
            cairo_move_to(c->cr, ax, ay);
            c->outlineCount = 2;
            c->lastX = ax;
            c->lastY = ay;
        } else if (ax != c->lastX || ay != c->lastY) {
            // A jump in the outline starts the next ring (a hole or another part).
            cairo_move_to(c->cr, ax, ay);
            c->lastX = ax;
            c->lastY = ay;
            ++c->outlineCount;
        }
        if (bx != ax || by != ay) {
            cairo_line_to(c->cr, bx, by);
            c->lastX = bx;
            c->lastY = by;
            ++c->outlineCount;
        }
        c->outlineEndX = x2;
        c->outlineEndY = y2;
        return 0;
    }
    if (ax == bx && ay == by && s.width == 0) return 0;
    penTo(d, c, s, ax, ay);
    if (c->thin) {
        c->thinPath.push_back(bx);
        c->thinPath.push_back(by);
    } else {
        cairo_line_to(c->cr, bx, by);
    }
    c->penX = bx;
    c->penY = by;
    return 0;
}

// The circle through three device points; false when they are collinear or coincide.
bool circleOf(double ax, double ay, double bx, double by, double cx, double cy, double* mx, double* my,
              double* r) {
    double d = 2 * (ax * (by - cy) + bx * (cy - ay) + cx * (ay - by));
    if (std::fabs(d) < 1e-12) return false;
    double a2 = ax * ax + ay * ay, b2 = bx * bx + by * by, c2 = cx * cx + cy * cy;
    *mx = (a2 * (by - cy) + b2 * (cy - ay) + c2 * (ay - by)) / d;
    *my = (a2 * (cx - bx) + b2 * (ax - cx) + c2 * (bx - ax)) / d;
    *r = std::hypot(ax - *mx, ay - *my);
    return std::isfinite(*r) && *r > 0;
}

void circleArcPath(cairo_t* cr, double ax, double ay, double bx, double by, double cx, double cy);

// Adds the arc A-B-C to the current path, which stands at A; collinear points give the two segments. On a
// canvas stretched vertically the arc is drawn in the unstretched plane and stretched with it (an ellipse).
void arcPath(cairo_t* cr, double ax, double ay, double bx, double by, double cx, double cy, double stretchY) {
    if (stretchY == 1) {
        circleArcPath(cr, ax, ay, bx, by, cx, cy);
        return;
    }
    cairo_save(cr);
    cairo_scale(cr, 1, stretchY);
    circleArcPath(cr, ax, ay / stretchY, bx, by / stretchY, cx, cy / stretchY);
    cairo_restore(cr);
}

void circleArcPath(cairo_t* cr, double ax, double ay, double bx, double by, double cx, double cy) {
    double mx, my, r;
    // An arc back to its start through the opposite point is the full circle over that diameter.
    if (ax == cx && ay == cy && (bx != ax || by != ay)) {
        mx = (ax + bx) / 2;
        my = (ay + by) / 2;
        r = std::hypot(bx - ax, by - ay) / 2;
        double a1 = std::atan2(ay - my, ax - mx);
        cairo_arc(cr, mx, my, r, a1, a1 + 2 * M_PI);
        return;
    }
    if (!circleOf(ax, ay, bx, by, cx, cy, &mx, &my, &r)) {
        cairo_line_to(cr, bx, by);
        cairo_line_to(cr, cx, cy);
        return;
    }
    double a1 = std::atan2(ay - my, ax - mx), a3 = std::atan2(cy - my, cx - mx);
    // In device coordinates (y down) a positive turn from A over B to C runs with growing angles.
    double turn = (bx - ax) * (cy - by) - (by - ay) * (cx - bx);
    if (turn > 0)
        cairo_arc(cr, mx, my, r, a1, a3);
    else
        cairo_arc_negative(cr, mx, my, r, a1, a3);
}

int cbArc(PlotDevice* d, DrawStyle s, double xa, double ya, double xb, double yb, double xc, double yc) {
    CanvasData* c = dataOf(d);
    if (!c || !c->cr) return 0;
    double ax = devX(d, c, xa), ay = devY(d, c, ya), bx = devX(d, c, xb), by = devY(d, c, yb);
    double cx = devX(d, c, xc), cy = devY(d, c, yc);
    if (c->outlineCount) {
        if (c->outlineCount == 1) {
            cairo_move_to(c->cr, ax, ay);
            c->outlineCount = 2;
        } else if (ax != c->lastX || ay != c->lastY) {
            cairo_move_to(c->cr, ax, ay);
        }
        if (bx == ax && by == ay) {
            if (cx != bx || cy != by) cairo_line_to(c->cr, cx, cy);
        } else if (bx == cx && by == cy) {
            cairo_line_to(c->cr, cx, cy);
        } else {
            arcPath(c->cr, ax, ay, bx, by, cx, cy, c->stretchY);
        }
        ++c->outlineCount;
        c->lastX = cx;
        c->lastY = cy;
        return 0;
    }
    penTo(d, c, s, ax, ay);
    if (c->thin) {
        // The arc as cairo flattens it, into the thin line's points.
        cairo_new_path(c->cr);
        cairo_move_to(c->cr, ax, ay);
        arcPath(c->cr, ax, ay, bx, by, cx, cy, c->stretchY);
        cairo_path_t* flat = cairo_copy_path_flat(c->cr);
        cairo_new_path(c->cr);
        for (int i = 0; flat && flat->status == CAIRO_STATUS_SUCCESS && i < flat->num_data;
             i += flat->data[i].header.length) {
            const cairo_path_data_t& h = flat->data[i];
            if ((h.header.type == CAIRO_PATH_LINE_TO || h.header.type == CAIRO_PATH_MOVE_TO) && i > 0) {
                c->thinPath.push_back(flat->data[i + 1].point.x);
                c->thinPath.push_back(flat->data[i + 1].point.y);
            }
        }
        if (flat) cairo_path_destroy(flat);
        c->penX = c->thinPath[c->thinPath.size() - 2];
        c->penY = c->thinPath.back();
        return 0;
    }
    arcPath(c->cr, ax, ay, bx, by, cx, cy, c->stretchY);
    double px, py;
    cairo_get_current_point(c->cr, &px, &py);
    c->penX = px;
    c->penY = py;
    return 0;
}

bool validUtf8(const char* s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s);
    while (*p) {
        int n = *p < 0x80 ? 0 : (*p >> 5) == 6 ? 1 : (*p >> 4) == 14 ? 2 : (*p >> 3) == 30 ? 3 : -1;
        if (n < 0) return false;
        ++p;
        for (int i = 0; i < n; ++i, ++p)
            if ((*p & 0xC0) != 0x80) return false;
    }
    return true;
}

// What a text looks like on the canvas: its height in device pixels, turn, width factor and shear, the face's
// name and the text as UTF-8. False when there is nothing to draw.
struct TextLook {
    double height = 0, angle = 0, widthFactor = 1, shear = 0;
    std::string face = "DejaVu Sans";
    std::string utf8;
};

bool lookOfText(const PlotDevice* d, const CanvasData* c, const char* text, const TextSettings* ts,
                const char* fontName, TextLook& look) {
    look.height = ts->size * d->textScale / d->scale * c->pixelsPerMetre * 0.00001;
    if (!(look.height * 65536 >= 1)) return false;
    look.angle = ts->angle + d->rotation;
    int font = ts->font;
    const char* colon = fontName ? std::strchr(fontName, ':') : nullptr;
    if (colon) {
        const char* p = fontName;
        while (p < colon && !(*p >= '0' && *p <= '9'))
            ++p;
        if (p < colon) look.widthFactor = std::atoi(p) * 0.01;
        if (colon[1]) look.face = colon + 1;
    } else {
        if (font == 2 || font == 5 || font == 8) look.widthFactor = 0.6;
        if (font == 3 || font == 6 || font == 9) look.widthFactor = 1.4;
        if (fontName && *fontName) look.face = fontName;
    }
    if (font <= 0 || font > 9) font = 1;
    look.shear = font >= 7 ? -0.3 : font >= 4 ? 0.3 : 0.0;
    std::string& utf8 = look.utf8;
    utf8 = text;
    if (!validUtf8(utf8.c_str())) {
        // A text that is no UTF-8 comes from a legacy source: read it as Windows-1252.
        std::vector<char16_t> wide(utf8.size() + 1);
        int n = SYSmultiByteToWideChar(0, 0, utf8.c_str(), -1, wide.data(), static_cast<int>(wide.size()));
        utf8.clear();
        for (int i = 0; i < n && wide[i]; ++i) {
            char16_t u = wide[i];
            if (u < 0x80) {
                utf8 += static_cast<char>(u);
            } else if (u < 0x800) {
                utf8 += static_cast<char>(0xC0 | (u >> 6));
                utf8 += static_cast<char>(0x80 | (u & 0x3F));
            } else {
                utf8 += static_cast<char>(0xE0 | (u >> 12));
                utf8 += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
                utf8 += static_cast<char>(0x80 | (u & 0x3F));
            }
        }
        if (utf8.empty() || !validUtf8(utf8.c_str())) return false;
    }
    return true;
}

int cbText(PlotDevice* d, DrawStyle s, const char* text, const TextSettings* ts, void*, double x, double y,
           const char* fontName, int*) {
    CanvasData* c = dataOf(d);
    if (!c || !c->cr || !text || !*text || !ts) return 0;
    strokePending(c);
    TextLook look;
    if (!lookOfText(d, c, text, ts, fontName, look)) return 0;
    const double height = look.height, angle = look.angle, widthFactor = look.widthFactor, shear = look.shear;
    const std::string& face = look.face;
    const std::string& utf8 = look.utf8;
    cairo_t* cr = c->cr;
    // An upright text is set on the canvas's own state: texts of one face and size one after another then
    // keep their scaled font, which cairo otherwise looks up again in its process-wide font map (under its
    // lock) for every text. A turned text is set in a state of its own, turned about its point.
    bool upright = angle == 0;
    if (!upright) {
        cairo_save(cr);
        cairo_translate(cr, devX(d, c, x), devY(d, c, y));
        cairo_rotate(cr, -angle);
    }
    setColour(cr, resolveColour(d, s));
    // The face is looked up once per name and plot: the look-up costs more than drawing a short text.
    if (c->faceName != face || !c->face) {
        if (c->face) cairo_font_face_destroy(c->face);
        c->face = threadFace(face);
        c->faceName = face;
        if (c->faceOptions) cairo_font_options_destroy(c->faceOptions);
        c->faceOptions = faceOptions(cr, face);
    }
    cairo_set_font_face(cr, c->face);
    if (c->faceOptions) cairo_set_font_options(cr, c->faceOptions);
    cairo_matrix_t m;
    cairo_matrix_init(&m, height * widthFactor, 0, -shear * height, height, 0, 0);
    cairo_set_font_matrix(cr, &m);
    double dx = 0;
    if (ts->mode == 2 || ts->mode == 3) {
        cairo_text_extents_t e;
        cairo_text_extents(cr, utf8.c_str(), &e);
        dx = ts->mode == 2 ? -e.x_advance : -e.x_advance / 2;
    }
    if (upright) {
        cairo_move_to(cr, devX(d, c, x) + dx, devY(d, c, y));
        cairo_show_text(cr, utf8.c_str());
    } else {
        cairo_move_to(cr, dx, 0);
        cairo_show_text(cr, utf8.c_str());
        cairo_restore(cr);
    }
    return 0;
}

int cbBeginArea(PlotDevice* d, DrawStyle, int mode, int) {
    CanvasData* c = dataOf(d);
    if (!c || !c->cr || mode != 1) return 0;
    strokePending(c);
    windowPath(d, c, false);
    cairo_new_path(c->cr);
    c->outlineCount = 1;
    return 0;
}

// The tile of hatch pattern h (0-14), n x n device pixels, to be repeated over an area: line direction and
// spacing in millimetres.
cairo_surface_t* hatchTile(CanvasData* c, int h, uint32_t colour, int* size) {
    static const struct {
        int dirs; // bits: 1 horizontal, 2 vertical, 4 rising, 8 falling
        double spacing;
    } kinds[15] = {{1, 1.5}, {2, 1.5}, {8, 1.5}, {4, 1.5}, {3, 1.5}, {12, 1.5}, {1, 3},   {2, 3},
                   {8, 3},   {4, 3},   {3, 3},   {12, 3},  {4, 0.8}, {8, 0.8},  {12, 0.8}};
    auto k = kinds[(h >= 0 && h < 15) ? h : 0];
    int n = std::max(4, static_cast<int>(std::lround(k.spacing * 0.001 * c->pixelsPerMetre)));
    *size = n;
    cairo_surface_t* tile = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, n, n);
    cairo_t* t = cairo_create(tile);
    setColour(t, colour);
    cairo_set_line_width(t, std::max(1.0, c->dpi / 300.0));
    if (k.dirs & 1) {
        cairo_move_to(t, 0, n / 2.0);
        cairo_line_to(t, n, n / 2.0);
    }
    if (k.dirs & 2) {
        cairo_move_to(t, n / 2.0, 0);
        cairo_line_to(t, n / 2.0, n);
    }
    for (int o = -1; o <= 1; ++o) {
        if (k.dirs & 4) {
            cairo_move_to(t, o * n, n);
            cairo_line_to(t, o * n + n, 0);
        }
        if (k.dirs & 8) {
            cairo_move_to(t, o * n, 0);
            cairo_line_to(t, o * n + n, n);
        }
    }
    cairo_stroke(t);
    cairo_destroy(t);
    return tile;
}

// A hatch pattern of the tile, kept by the canvas.
cairo_pattern_t* hatchPattern(CanvasData* c, int h, uint32_t colour) {
    auto [kept, fresh] = c->hatches.try_emplace({h, colour}, nullptr);
    if (!fresh) return kept->second;
    int n = 0;
    cairo_surface_t* tile = hatchTile(c, h, colour, &n);
    cairo_pattern_t* p = cairo_pattern_create_for_surface(tile);
    cairo_surface_destroy(tile);
    cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
    kept->second = p;
    return p;
}

int cbEndArea(PlotDevice* d, DrawStyle s, int mode, int) {
    CanvasData* c = dataOf(d);
    if (!c || !c->cr) return 0;
    if (mode == 2) {
        strokePending(c);
        windowPath(d, c, true);
        return 0;
    }
    if (mode != 1) return 0;
    cairo_t* cr = c->cr;
    if (c->outlineCount >= 5) {
        uint32_t colour = resolveColour(d, s);
        uint32_t top = colour >> 24;
        double alpha = top >= 2 ? top / 255.0 : 1.0;
        int hatch = s.lineTypeOrArea & 0x0F;
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
        if (hatch) {
            if (s.lineTypeOrArea & 0x10) {
                setColour(cr, d->colours[0], alpha);
                cairo_fill_preserve(cr);
            }
            cairo_set_source(cr, hatchPattern(c, hatch - 1, colour));
            cairo_fill(cr);
        } else {
            setColour(cr, colour, alpha);
            cairo_fill(cr);
        }
    }
    cairo_new_path(cr);
    windowPath(d, c, false);
    c->outlineCount = 0;
    return 0;
}

// Rasters: 24-bit RGB pixels (kind 1) or 8-bit indices into the colour table (kind 2), placed on the
// rectangle from (x, y) (upper left) to (x2, y2), or at one device pixel per raster pixel without flags bit
// 0, and clipped to the quadrilateral when one is given.
int cbRaster(PlotDevice* d, DrawStyle, int kind, int width, int height, const void* pixels, int flags, int,
             double x, double y, double x2, double y2, const uint32_t* colourTable, int, int, int, int,
             const double* clip) {
    CanvasData* c = dataOf(d);
    if (!c || !c->cr || !pixels || width <= 0 || height <= 0 || width > 30000 || height > 30000) return 0;
    // Kinds: 1 RGB bytes, 2 palette indexes, 4 colours 0xAARRGGBB whose alpha lets the page show through;
    // the top row first.
    if ((kind == 2 && !colourTable) || (kind != 1 && kind != 2 && kind != 4)) return 0;
    strokePending(c);
    cairo_surface_t* img =
        cairo_image_surface_create(kind == 4 ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, width, height);
    if (cairo_surface_status(img) != CAIRO_STATUS_SUCCESS) return 0;
    cairo_surface_flush(img);
    unsigned char* dst = cairo_image_surface_get_data(img);
    int stride = cairo_image_surface_get_stride(img);
    const auto* src = static_cast<const unsigned char*>(pixels);
    for (int row = 0; row < height; ++row) {
        auto* out = reinterpret_cast<uint32_t*>(dst + row * stride);
        for (int col = 0; col < width; ++col) {
            if (kind == 1) {
                const unsigned char* p = src + (static_cast<std::size_t>(row) * width + col) * 3;
                out[col] = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
            } else if (kind == 4) {
                // cairo takes premultiplied colours.
                uint32_t p =
                    static_cast<const uint32_t*>(pixels)[static_cast<std::size_t>(row) * width + col];
                uint32_t a = p >> 24;
                out[col] = (a << 24) | ((((p >> 16) & 0xFF) * a / 255) << 16) |
                           ((((p >> 8) & 0xFF) * a / 255) << 8) | ((p & 0xFF) * a / 255);
            } else {
                out[col] = colourTable[src[static_cast<std::size_t>(row) * width + col]] & 0xFFFFFFu;
            }
        }
    }
    cairo_surface_mark_dirty(img);
    double left = devX(d, c, x), topY = devY(d, c, y);
    double w = width, h = height;
    if (flags & 1) {
        w = devX(d, c, x2) - left;
        h = devY(d, c, y2) - topY;
    }
    cairo_save(c->cr);
    // A clip quadrilateral (four plot points) keeps the piece inside its frame.
    if (clip) {
        cairo_new_path(c->cr);
        for (int k = 0; k < 4; ++k)
            cairo_line_to(c->cr, devX(d, c, clip[2 * k]), devY(d, c, clip[2 * k + 1]));
        cairo_close_path(c->cr);
        cairo_clip(c->cr);
    }
    cairo_translate(c->cr, left, topY);
    cairo_scale(c->cr, w / width, h / height);
    cairo_set_source_surface(c->cr, img, 0, 0);
    cairo_paint(c->cr);
    cairo_restore(c->cr);
    cairo_surface_destroy(img);
    return 0;
}

// Icons stand for point elements: a small marker of size/16 times 3 mm.
int cbIcon(PlotDevice* d, DrawStyle s, double x, double y, int, int, int, int, int, int size) {
    CanvasData* c = dataOf(d);
    if (!c || !c->cr) return 0;
    strokePending(c);
    double r = 1.5 * 0.001 * c->pixelsPerMetre * (size > 4 ? size / 16.0 : 1.0);
    setColour(c->cr, resolveColour(d, s));
    cairo_set_dash(c->cr, nullptr, 0, 0);
    cairo_set_line_width(c->cr, std::max(1.0, r / 4));
    cairo_new_path(c->cr);
    cairo_arc(c->cr, devX(d, c, x), devY(d, c, y), r, 0, 2 * M_PI);
    cairo_stroke(c->cr);
    return 0;
}

// The callbacks of a PDF canvas: the same geometry as the cairo ones, written by the canvas's PdfWriter.
// Segments of one pen are kept in one path until the pen changes or something else is drawn, connected or
// not (each piece starts its own subpath, so dashes and ends look as when stroked one by one).
template <class F> int written(CanvasData* c, F f) {
    if (!c || !c->pdf) return 0;
    try {
        f(*c->pdf);
        // The content goes out in pieces between whole paths, so that no reader meets a path split over two.
        if (!c->strokePending) c->pdf->maybeFlush();
        return 0;
    } catch (...) {
        c->pdf->fail();
        return 1;
    }
}

void pdfPenTo(PlotDevice* d, CanvasData* c, DrawStyle s, double x, double y) {
    PdfWriter& pdf = *c->pdf;
    if (c->strokePending && sameStyle(s, c->pendingStyle)) {
        if (x != c->penX || y != c->penY) pdf.moveTo(x, y);
    } else {
        strokePending(c);
        // No line is thinner than a device pixel (width 0 is the thinnest line the device draws).
        double w = std::max(widthPixels(d, c, s.width), 1.0);
        std::vector<double> px = dashPixels(c, s.lineTypeOrArea);
        pdf.strokeStyle(resolveColour(d, s), w, px.empty() ? 0 : s.lineTypeOrArea, px);
        pdf.moveTo(x, y);
        c->pendingStyle = s;
        c->strokePending = true;
    }
    c->penX = x;
    c->penY = y;
}

void pdfWindow(PlotDevice* d, CanvasData* c, bool raiseTop) {
    auto [x, y, w, h] = windowRect(d, c, raiseTop);
    c->pdf->clipRect(x, y, w, h);
}

int pdfPolyline(PlotDevice* d, DrawStyle s, double x1, double y1, double x2, double y2) {
    CanvasData* c = dataOf(d);
    return written(c, [&](PdfWriter& pdf) {
        double ax = devX(d, c, x1), ay = devY(d, c, y1), bx = devX(d, c, x2), by = devY(d, c, y2);
        if (c->outlineCount) {
            if (c->outlineCount == 1) {
                pdf.moveTo(ax, ay);
                c->outlineCount = 2;
                c->lastX = ax;
                c->lastY = ay;
            } else if (ax != c->lastX || ay != c->lastY) {
                // A jump in the outline starts the next ring (a hole or another part).
                pdf.moveTo(ax, ay);
                c->lastX = ax;
                c->lastY = ay;
                ++c->outlineCount;
            }
            if (bx != ax || by != ay) {
                pdf.lineTo(bx, by);
                c->lastX = bx;
                c->lastY = by;
                ++c->outlineCount;
            }
            c->outlineEndX = x2;
            c->outlineEndY = y2;
            return;
        }
        if (ax == bx && ay == by && s.width == 0) return;
        pdfPenTo(d, c, s, ax, ay);
        pdf.lineTo(bx, by);
        c->penX = bx;
        c->penY = by;
    });
}

int pdfArc(PlotDevice* d, DrawStyle s, double xa, double ya, double xb, double yb, double xc, double yc) {
    CanvasData* c = dataOf(d);
    return written(c, [&](PdfWriter& pdf) {
        double ax = devX(d, c, xa), ay = devY(d, c, ya), bx = devX(d, c, xb), by = devY(d, c, yb);
        double cx = devX(d, c, xc), cy = devY(d, c, yc);
        if (c->outlineCount) {
            if (c->outlineCount == 1) {
                pdf.moveTo(ax, ay);
                c->outlineCount = 2;
            } else if (ax != c->lastX || ay != c->lastY) {
                pdf.moveTo(ax, ay);
            }
            if (bx == ax && by == ay) {
                if (cx != bx || cy != by) pdf.lineTo(cx, cy);
            } else if (bx == cx && by == cy) {
                pdf.lineTo(cx, cy);
            } else {
                pdf.arcThrough(ax, ay, bx, by, cx, cy, c->stretchY);
            }
            ++c->outlineCount;
            c->lastX = cx;
            c->lastY = cy;
            return;
        }
        pdfPenTo(d, c, s, ax, ay);
        pdf.arcThrough(ax, ay, bx, by, cx, cy, c->stretchY);
        c->penX = cx;
        c->penY = cy;
    });
}

int pdfText(PlotDevice* d, DrawStyle s, const char* text, const TextSettings* ts, void*, double x, double y,
            const char* fontName, int*) {
    CanvasData* c = dataOf(d);
    if (!text || !*text || !ts) return 0;
    return written(c, [&](PdfWriter& pdf) {
        strokePending(c);
        TextLook look;
        if (!lookOfText(d, c, text, ts, fontName, look)) return;
        const FontFile* file = &fontFile(look.face);
        if (!file->found) file = &fontFile("sans-serif");
        if (!file->found) return;
        int font = pdf.fontFace(file->path, file->index);
        double h = look.height, w = look.height * look.widthFactor;
        // Glyph space (one em, y up) onto the device (y down): scaled, sheared, turned about the point.
        double cs = std::cos(-look.angle), sn = std::sin(-look.angle);
        double ex = w, ey = 0, fx = look.shear * h, fy = -h;
        double m[6] = {cs * ex - sn * ey, sn * ex + cs * ey, cs * fx - sn * fy, sn * fx + cs * fy, 0, 0};
        double dx = 0;
        if (ts->mode == 2 || ts->mode == 3) {
            double advance = pdf.advance(font, look.utf8) * w;
            dx = ts->mode == 2 ? -advance : -advance / 2;
        }
        m[4] = devX(d, c, x) + cs * dx;
        m[5] = devY(d, c, y) + sn * dx;
        pdf.text(font, look.utf8, resolveColour(d, s), m);
    });
}

int pdfBeginArea(PlotDevice* d, DrawStyle, int mode, int) {
    CanvasData* c = dataOf(d);
    if (mode != 1) return 0;
    return written(c, [&](PdfWriter& pdf) {
        strokePending(c);
        pdfWindow(d, c, false);
        pdf.beginOutline();
        c->outlineCount = 1;
    });
}

int pdfHatch(CanvasData* c, int h, uint32_t colour) {
    auto [kept, fresh] = c->pdfHatches.try_emplace({h, colour}, -1);
    if (!fresh) return kept->second;
    int n = 0;
    cairo_surface_t* tile = hatchTile(c, h, colour, &n);
    cairo_surface_flush(tile);
    const unsigned char* data = cairo_image_surface_get_data(tile);
    int stride = cairo_image_surface_get_stride(tile);
    std::vector<uint8_t> alpha(static_cast<std::size_t>(n) * n);
    for (int row = 0; row < n; ++row)
        for (int col = 0; col < n; ++col)
            alpha[static_cast<std::size_t>(row) * n + col] =
                static_cast<uint8_t>(reinterpret_cast<const uint32_t*>(data + row * stride)[col] >> 24);
    cairo_surface_destroy(tile);
    kept->second = c->pdf->hatchPattern(n, colour & 0xFFFFFFu, alpha);
    return kept->second;
}

int pdfEndArea(PlotDevice* d, DrawStyle s, int mode, int) {
    CanvasData* c = dataOf(d);
    return written(c, [&](PdfWriter& pdf) {
        if (mode == 2) {
            strokePending(c);
            pdfWindow(d, c, true);
            return;
        }
        if (mode != 1) return;
        if (c->outlineCount >= 5) {
            uint32_t colour = resolveColour(d, s);
            uint32_t top = colour >> 24;
            int alpha = top >= 2 ? static_cast<int>(top) : 255;
            int hatch = s.lineTypeOrArea & 0x0F;
            if (hatch) {
                if (s.lineTypeOrArea & 0x10) pdf.fillOutline(d->colours[0] & 0xFFFFFFu, alpha, true);
                pdf.fillOutlineWithPattern(pdfHatch(c, hatch - 1, colour), false);
            } else {
                pdf.fillOutline(colour & 0xFFFFFFu, alpha, false);
            }
        }
        pdf.dropOutline();
        pdfWindow(d, c, false);
        c->outlineCount = 0;
    });
}

int pdfRaster(PlotDevice* d, DrawStyle, int kind, int width, int height, const void* pixels, int flags, int,
              double x, double y, double x2, double y2, const uint32_t* colourTable, int, int, int, int,
              const double* clip) {
    CanvasData* c = dataOf(d);
    if (!pixels || width <= 0 || height <= 0 || width > 30000 || height > 30000) return 0;
    if ((kind == 2 && !colourTable) || (kind != 1 && kind != 2 && kind != 4)) return 0;
    return written(c, [&](PdfWriter& pdf) {
        strokePending(c);
        std::size_t count = static_cast<std::size_t>(width) * height;
        std::vector<uint8_t> rgb(count * 3), alpha;
        const auto* src = static_cast<const unsigned char*>(pixels);
        if (kind == 1) {
            std::memcpy(rgb.data(), src, count * 3);
        } else if (kind == 4) {
            alpha.resize(count);
            const auto* argb = static_cast<const uint32_t*>(pixels);
            for (std::size_t i = 0; i < count; ++i) {
                rgb[3 * i] = static_cast<uint8_t>(argb[i] >> 16);
                rgb[3 * i + 1] = static_cast<uint8_t>(argb[i] >> 8);
                rgb[3 * i + 2] = static_cast<uint8_t>(argb[i]);
                alpha[i] = static_cast<uint8_t>(argb[i] >> 24);
            }
        } else {
            for (std::size_t i = 0; i < count; ++i) {
                uint32_t p = colourTable[src[i]];
                rgb[3 * i] = static_cast<uint8_t>(p >> 16);
                rgb[3 * i + 1] = static_cast<uint8_t>(p >> 8);
                rgb[3 * i + 2] = static_cast<uint8_t>(p);
            }
        }
        double left = devX(d, c, x), topY = devY(d, c, y);
        double w = width, h = height;
        if (flags & 1) {
            w = devX(d, c, x2) - left;
            h = devY(d, c, y2) - topY;
        }
        double quad[8];
        if (clip)
            for (int k = 0; k < 4; ++k) {
                quad[2 * k] = devX(d, c, clip[2 * k]);
                quad[2 * k + 1] = devY(d, c, clip[2 * k + 1]);
            }
        pdf.image(width, height, rgb, alpha, left, topY, w, h, clip ? quad : nullptr);
    });
}

int pdfIcon(PlotDevice* d, DrawStyle s, double x, double y, int, int, int, int, int, int size) {
    CanvasData* c = dataOf(d);
    return written(c, [&](PdfWriter& pdf) {
        strokePending(c);
        double r = 1.5 * 0.001 * c->pixelsPerMetre * (size > 4 ? size / 16.0 : 1.0);
        pdf.strokeStyle(resolveColour(d, s), std::max(1.0, r / 4), 0, {});
        pdf.circle(devX(d, c, x), devY(d, c, y), r);
        pdf.stroke();
    });
}

struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

// libjpeg ends the process on an error unless told otherwise: its errors come back here instead.
[[noreturn]] void jpegFail(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

bool writeJpeg(cairo_surface_t* surface, const std::string& path, int quality) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    cairo_surface_flush(surface);
    int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    jpeg_compress_struct info{};
    JpegError err{};
    info.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegFail;
    std::vector<unsigned char> row(static_cast<std::size_t>(w) * 3);
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&info);
        std::fclose(f);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, f);
    info.image_width = static_cast<JDIMENSION>(w);
    info.image_height = static_cast<JDIMENSION>(h);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        const auto* px = reinterpret_cast<const uint32_t*>(data + info.next_scanline * stride);
        for (int i = 0; i < w; ++i) {
            row[3 * i] = (px[i] >> 16) & 0xFF;
            row[3 * i + 1] = (px[i] >> 8) & 0xFF;
            row[3 * i + 2] = px[i] & 0xFF;
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return std::fclose(f) == 0;
}

// The PNG of an image: RGB, or RGBA where a pixel is not opaque (colours taken back from cairo's
// premultiplied form as cairo's own writer does), so the pixels are those cairo would write. Maps are
// large fields of one colour: the rows go unfiltered, deflated whole by libdeflate at its level 1, which is
// several times as fast as zlib at level 2 (itself five times cairo's default: level 6, every filter tried
// on every row) for files of about the same size. The file is the signature and the chunks IHDR, bKGD
// (white), one IDAT and IEND.
bool writePng(cairo_surface_t* surface, const std::string& path) {
    cairo_surface_flush(surface);
    int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    cairo_format_t format = cairo_image_surface_get_format(surface);
    if (!data || w <= 0 || h <= 0 || (format != CAIRO_FORMAT_RGB24 && format != CAIRO_FORMAT_ARGB32))
        return cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    auto pixel = [&](int y, int x) {
        return reinterpret_cast<const uint32_t*>(data + static_cast<std::size_t>(y) * stride)[x];
    };
    bool alpha = false;
    for (int y = 0; format == CAIRO_FORMAT_ARGB32 && y < h && !alpha; ++y)
        for (int x = 0; x < w && !alpha; ++x)
            alpha = (pixel(y, x) >> 24) != 0xFF;
    struct Compressor {
        libdeflate_compressor* c = libdeflate_alloc_compressor(1);
        ~Compressor() {
            if (c) libdeflate_free_compressor(c);
        }
    };
    thread_local Compressor compressor;
    if (!compressor.c) return false;
    std::size_t rowBytes = 1 + static_cast<std::size_t>(w) * (alpha ? 4 : 3);
    std::vector<unsigned char> raw, packed;
    try {
        raw.resize(rowBytes * static_cast<std::size_t>(h));
        packed.resize(libdeflate_zlib_compress_bound(compressor.c, raw.size()));
    } catch (...) {
        return false;
    }
    for (int y = 0; y < h; ++y) {
        unsigned char* out = raw.data() + rowBytes * static_cast<std::size_t>(y);
        *out++ = 0; // filter type None
        for (int x = 0; x < w; ++x) {
            uint32_t p = pixel(y, x);
            uint32_t a = p >> 24, r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            if (!alpha) {
                *out++ = static_cast<unsigned char>(r), *out++ = static_cast<unsigned char>(g);
                *out++ = static_cast<unsigned char>(b);
            } else if (a == 0) {
                *out++ = 0, *out++ = 0, *out++ = 0, *out++ = 0;
            } else {
                *out++ = static_cast<unsigned char>((r * 255 + a / 2) / a);
                *out++ = static_cast<unsigned char>((g * 255 + a / 2) / a);
                *out++ = static_cast<unsigned char>((b * 255 + a / 2) / a);
                *out++ = static_cast<unsigned char>(a);
            }
        }
    }
    std::size_t n =
        libdeflate_zlib_compress(compressor.c, raw.data(), raw.size(), packed.data(), packed.size());
    if (n == 0 || n > 0x7FFFFFFF) return false;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = true;
    auto put32 = [](unsigned char* at, uint32_t v) {
        at[0] = static_cast<unsigned char>(v >> 24), at[1] = static_cast<unsigned char>(v >> 16);
        at[2] = static_cast<unsigned char>(v >> 8), at[3] = static_cast<unsigned char>(v);
    };
    auto chunk = [&](const char* type, const unsigned char* body, std::size_t size) {
        unsigned char head[8], tail[4];
        put32(head, static_cast<uint32_t>(size));
        std::memcpy(head + 4, type, 4);
        uint32_t crc = libdeflate_crc32(0, head + 4, 4);
        if (size) crc = libdeflate_crc32(crc, body, size);
        put32(tail, crc);
        ok = ok && std::fwrite(head, 1, 8, f) == 8 && (!size || std::fwrite(body, 1, size, f) == size) &&
             std::fwrite(tail, 1, 4, f) == 4;
    };
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    ok = std::fwrite(signature, 1, 8, f) == 8;
    unsigned char ihdr[13] = {};
    put32(ihdr, static_cast<uint32_t>(w));
    put32(ihdr + 4, static_cast<uint32_t>(h));
    ihdr[8] = 8;                      // bits a sample
    ihdr[9] = alpha ? 6 : 2;          // RGBA or RGB
    chunk("IHDR", ihdr, sizeof ihdr); // compression, filter method and interlace 0
    const unsigned char white[6] = {0, 0xFF, 0, 0xFF, 0, 0xFF};
    chunk("bKGD", white, sizeof white);
    chunk("IDAT", packed.data(), n);
    chunk("IEND", nullptr, 0);
    return std::fclose(f) == 0 && ok;
}

// A Windows bitmap file of 24 bits a pixel: the 14-byte file header, the 40-byte information header and the
// rows from the lowest up, each padded to a multiple of 4 bytes, the pixel bytes blue, green, red.
bool writeBmp(cairo_surface_t* surface, const std::string& path) {
    cairo_surface_flush(surface);
    int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    if (!data || w <= 0 || h <= 0) return false;
    uint32_t rowSize = (24u * static_cast<uint32_t>(w) + 31u) / 32u * 4u;
    uint32_t image = rowSize * static_cast<uint32_t>(h), offset = 54, total = offset + image;
    unsigned char head[54] = {'B', 'M'};
    auto put32 = [&](int at, uint32_t v) {
        for (int k = 0; k < 4; ++k)
            head[at + k] = static_cast<unsigned char>(v >> (8 * k));
    };
    put32(2, total);
    put32(10, offset);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(w));
    put32(22, static_cast<uint32_t>(h));
    head[26] = 1;  // planes
    head[28] = 24; // bits a pixel
    put32(34, image);
    put32(38, 3780); // 96 pixels an inch
    put32(42, 3780);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(head, 1, sizeof head, f) == sizeof head;
    std::vector<unsigned char> row(rowSize, 0);
    for (int y = h - 1; ok && y >= 0; --y) {
        const auto* px = reinterpret_cast<const uint32_t*>(data + static_cast<std::size_t>(y) * stride);
        for (int i = 0; i < w; ++i) {
            row[3 * i] = px[i] & 0xFF;
            row[3 * i + 1] = (px[i] >> 8) & 0xFF;
            row[3 * i + 2] = (px[i] >> 16) & 0xFF;
        }
        ok = std::fwrite(row.data(), 1, rowSize, f) == rowSize;
    }
    return std::fclose(f) == 0 && ok;
}

// Beside the named file, unique in the process: threads may write pictures at the same time.
std::string partialName(const std::string& file) {
    static std::atomic<unsigned> serial{0};
    return file + ".part" + std::to_string(getpid()) + "-" + std::to_string(serial.fetch_add(1));
}

// A rename over an existing file makes ext4 write the new file's data out first (so that a crash cannot
// leave the name empty), and it does so while it holds the folder's lock: on a busy disk that took tens to
// hundreds of milliseconds, and every file made in the folder meanwhile waited behind it (the maps drawn side
// by side each make a partial file in the tile cache, whose tile is there already as an empty file). Starting
// that write-out here, before the rename, makes the same writes without the folder's lock; the rename then
// finds nothing left to write. Where nothing is replaced, the write-out stays the kernel's to schedule.
void startWriteOut(const std::string& partial, const std::string& file) {
    struct stat st;
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    int fd = ::open(partial.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    ::close(fd);
}

// Writes an image to `file` through a partial file that is renamed over it when the whole picture was
// written.
bool writePicture(cairo_surface_t* image, FileKind kind, const std::string& file, int quality) {
    std::string partial = partialName(file);
    bool written = kind == FileKind::Png   ? writePng(image, partial)
                   : kind == FileKind::Bmp ? writeBmp(image, partial)
                                           : writeJpeg(image, partial, quality);
    if (written) startWriteOut(partial, file);
    if (written && std::rename(partial.c_str(), file.c_str()) == 0) return true;
    std::remove(partial.c_str());
    return false;
}

// Writes the tiles of an n x n picture whose name is given (names[row * n + column], row 0 the lowest).
// Answers false when one could not be written.
bool writeTiles(cairo_surface_t* image, FileKind kind, int n, const std::vector<std::string>& names,
                int quality) {
    int tw = cairo_image_surface_get_width(image) / n, th = cairo_image_surface_get_height(image) / n;
    bool all = true;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const std::string& name = names[static_cast<std::size_t>(j * n + i)];
            if (name.empty()) continue;
            // Row 0 is the lowest row of tiles, the top of the picture is its last.
            cairo_surface_t* tile = cairo_image_surface_create(cairo_image_surface_get_format(image), tw, th);
            cairo_t* t = cairo_create(tile);
            cairo_set_source_surface(t, image, -i * tw, -(n - 1 - j) * th);
            cairo_set_operator(t, CAIRO_OPERATOR_SOURCE);
            cairo_paint(t);
            cairo_destroy(t);
            if (!writePicture(tile, kind, name, quality)) all = false;
            cairo_surface_destroy(tile);
        }
    return all;
}

thread_local bool t_defer = false;

bool deferrable(FileKind kind) {
    return t_defer && (kind == FileKind::Png || kind == FileKind::Jpeg);
}

} // namespace

// What the drawing callbacks read of the device, as it stood at one call.
struct DeviceLook {
    uint32_t colours[17];
    double rotation, lineScale, textScale, scale, windowTop, windowLeft, windowBottom, windowRight;
    bool operator==(const DeviceLook&) const = default;
    // Whether the device reads as this look, without taking a copy.
    bool is(const PlotDevice* d) const {
        return rotation == d->rotation && lineScale == d->lineScale && textScale == d->textScale &&
               scale == d->scale && windowTop == d->windowTop && windowLeft == d->windowLeft &&
               windowBottom == d->windowBottom && windowRight == d->windowRight &&
               std::memcmp(colours, d->colours, sizeof colours) == 0;
    }
    static DeviceLook of(const PlotDevice* d) {
        DeviceLook l{};
        std::memcpy(l.colours, d->colours, sizeof l.colours);
        l.rotation = d->rotation, l.lineScale = d->lineScale, l.textScale = d->textScale, l.scale = d->scale;
        l.windowTop = d->windowTop, l.windowLeft = d->windowLeft, l.windowBottom = d->windowBottom;
        l.windowRight = d->windowRight;
        return l;
    }
    void onto(PlotDevice* d) const {
        std::memcpy(d->colours, colours, sizeof colours);
        d->rotation = rotation, d->lineScale = lineScale, d->textScale = textScale, d->scale = scale;
        d->windowTop = windowTop, d->windowLeft = windowLeft, d->windowBottom = windowBottom;
        d->windowRight = windowRight;
    }
};

// The drawing calls of a deferred picture in their order, with what each one read of the device. Played
// back through the same callbacks onto an image they draw exactly what a direct plot draws; taking them down
// costs the plot little, so the core lock is held for the walk of the work file alone. A polyline's segments
// that go on from each other in one style and look are one call: its first point, then its further points
// in `points`.
struct Tape {
    enum Kind : uint8_t { Polyline, Arc, Text, Raster, BeginArea, EndArea, Icon, Flush };
    struct Call {
        Kind kind;
        DrawStyle style;
        uint32_t look; // in looks
        double v[6];   // polylines: the first point and the last
        int n[5];      // areas: mode; rasters: kind, width, height, flags, intensity; icons: icon, size;
                       // polylines: the points after the first
        uint32_t extra; // in texts or rasters; polylines: the first of its points after the first in `points`
    };
    struct TextCall {
        std::string text, font;
        bool hasFont;
        TextSettings settings;
    };
    struct RasterCall {
        std::vector<unsigned char> pixels;
        std::vector<uint32_t> table;
        bool hasClip;
        double clip[8];
    };
    DeviceLook opened{}; // at canvasOpen: its background
    double dpi = 96, stretchY = 1;
    bool transparent = false;
    std::vector<DeviceLook> looks;
    std::vector<Call> calls;
    std::vector<TextCall> texts;
    std::vector<RasterCall> rasters;
    std::vector<double> points; // x, y

    Call& add(const PlotDevice* d, Kind kind, DrawStyle style) {
        if (looks.empty() || !looks.back().is(d)) looks.push_back(DeviceLook::of(d));
        Call c{};
        c.kind = kind;
        c.style = style;
        c.look = static_cast<uint32_t>(looks.size() - 1);
        calls.push_back(c);
        return calls.back();
    }
};

namespace {

Tape* tapeOf(PlotDevice* d) {
    CanvasData* c = dataOf(d);
    return c ? c->tape : nullptr;
}

// The callbacks of a deferred canvas: each takes its call down (and answers 1 when memory ran out).
template <class F> int taken(PlotDevice* d, F f) {
    Tape* t = tapeOf(d);
    if (!t) return 0;
    try {
        f(*t);
        return 0;
    } catch (...) {
        return 1;
    }
}

int tapePolyline(PlotDevice* d, DrawStyle s, double x1, double y1, double x2, double y2) {
    return taken(d, [&](Tape& t) {
        if (!t.calls.empty()) {
            Tape::Call& last = t.calls.back();
            if (last.kind == Tape::Polyline && last.v[2] == x1 && last.v[3] == y1 &&
                last.style.flags == s.flags && last.style.lineTypeOrArea == s.lineTypeOrArea &&
                last.style.colour == s.colour && last.style.width == s.width &&
                last.style.reserved[0] == s.reserved[0] && last.style.reserved[1] == s.reserved[1] &&
                t.looks[last.look].is(d)) {
                t.points.push_back(x2);
                t.points.push_back(y2);
                ++last.n[0];
                last.v[2] = x2, last.v[3] = y2;
                return;
            }
        }
        Tape::Call& c = t.add(d, Tape::Polyline, s);
        c.v[0] = x1, c.v[1] = y1, c.v[2] = x2, c.v[3] = y2;
        c.extra = static_cast<uint32_t>(t.points.size());
        c.n[0] = 1;
        t.points.push_back(x2);
        t.points.push_back(y2);
    });
}

int tapeArc(PlotDevice* d, DrawStyle s, double xa, double ya, double xb, double yb, double xc, double yc) {
    return taken(d, [&](Tape& t) {
        Tape::Call& c = t.add(d, Tape::Arc, s);
        c.v[0] = xa, c.v[1] = ya, c.v[2] = xb, c.v[3] = yb, c.v[4] = xc, c.v[5] = yc;
    });
}

int tapeText(PlotDevice* d, DrawStyle s, const char* text, const TextSettings* ts, void*, double x, double y,
             const char* fontName, int*) {
    if (!text || !*text || !ts) return 0;
    return taken(d, [&](Tape& t) {
        t.texts.push_back({text, fontName ? fontName : "", fontName != nullptr, *ts});
        Tape::Call& c = t.add(d, Tape::Text, s);
        c.v[0] = x, c.v[1] = y;
        c.extra = static_cast<uint32_t>(t.texts.size() - 1);
    });
}

int tapeRaster(PlotDevice* d, DrawStyle s, int kind, int width, int height, const void* pixels, int flags,
               int, double x, double y, double x2, double y2, const uint32_t* colourTable, int, int intensity,
               int, int, const double* clip) {
    // What the drawing callback would refuse is not kept.
    if (!pixels || width <= 0 || height <= 0 || width > 30000 || height > 30000) return 0;
    if ((kind == 2 && !colourTable) || (kind != 1 && kind != 2 && kind != 4)) return 0;
    return taken(d, [&](Tape& t) {
        std::size_t bytes = static_cast<std::size_t>(width) * height * (kind == 1 ? 3 : kind == 4 ? 4 : 1);
        Tape::RasterCall r{};
        r.pixels.assign(static_cast<const unsigned char*>(pixels),
                        static_cast<const unsigned char*>(pixels) + bytes);
        // A palette has an entry for every byte value: the drawing reads whichever index a pixel holds.
        if (kind == 2) r.table.assign(colourTable, colourTable + 256);
        r.hasClip = clip != nullptr;
        if (clip) std::memcpy(r.clip, clip, sizeof r.clip);
        t.rasters.push_back(std::move(r));
        Tape::Call& c = t.add(d, Tape::Raster, s);
        c.v[0] = x, c.v[1] = y, c.v[2] = x2, c.v[3] = y2;
        c.n[0] = kind, c.n[1] = width, c.n[2] = height, c.n[3] = flags, c.n[4] = intensity;
        c.extra = static_cast<uint32_t>(t.rasters.size() - 1);
    });
}

int tapeBeginArea(PlotDevice* d, DrawStyle s, int mode, int) {
    return taken(d, [&](Tape& t) { t.add(d, Tape::BeginArea, s).n[0] = mode; });
}

int tapeEndArea(PlotDevice* d, DrawStyle s, int mode, int) {
    return taken(d, [&](Tape& t) { t.add(d, Tape::EndArea, s).n[0] = mode; });
}

int tapeIcon(PlotDevice* d, DrawStyle s, double x, double y, int icon, int, int, int, int, int size) {
    return taken(d, [&](Tape& t) {
        Tape::Call& c = t.add(d, Tape::Icon, s);
        c.v[0] = x, c.v[1] = y;
        c.n[0] = icon, c.n[1] = size;
    });
}

// A deferred picture that waits to be drawn: the whole picture to `file`, or its tiles to `tileNames`.
struct PendingPicture {
    std::unique_ptr<Tape> tape;
    FileKind kind = FileKind::Png;
    int widthPx = 0, heightPx = 0;
    int jpegQuality = 85;
    std::string file;
    int tiles = 0;
    std::vector<std::string> tileNames;
};

thread_local std::vector<PendingPicture> t_pending;

// Hands a deferred canvas's calls over to the pending pictures of the thread.
void keepPending(CanvasData* c, int tiles, std::vector<std::string> names) {
    PendingPicture p;
    p.tape.reset(c->tape);
    c->tape = nullptr;
    p.kind = c->kind;
    p.widthPx = c->widthPx;
    p.heightPx = c->heightPx;
    p.jpegQuality = c->jpegQuality;
    p.file = c->file;
    p.tiles = tiles;
    p.tileNames = std::move(names);
    t_pending.push_back(std::move(p));
}

int finishCanvas(PlotDevice* device, CanvasData* c, bool keep, int tiles, const char* const* names);

// Draws a pending picture through the canvas callbacks onto an image and writes it (or its tiles).
bool drawPending(PendingPicture& p) {
    const Tape& t = *p.tape;
    PlotDevice d{};
    t.opened.onto(&d);
    bool deferring = t_defer;
    t_defer = false;
    bool opened = canvasOpen(&d, p.kind, p.file, p.widthPx, p.heightPx, t.dpi, t.transparent, t.stretchY);
    t_defer = deferring;
    if (!opened) return false;
    dataOf(&d)->jpegQuality = p.jpegQuality;
    for (const Tape::Call& c : t.calls) {
        t.looks[c.look].onto(&d);
        const double* v = c.v;
        switch (c.kind) {
        case Tape::Polyline: {
            double x = v[0], y = v[1];
            const double* p = t.points.data() + c.extra;
            for (int k = 0; k < c.n[0]; ++k, p += 2) {
                cbPolyline(&d, c.style, x, y, p[0], p[1]);
                x = p[0], y = p[1];
            }
            break;
        }
        case Tape::Arc:
            cbArc(&d, c.style, v[0], v[1], v[2], v[3], v[4], v[5]);
            break;
        case Tape::Text: {
            const Tape::TextCall& x = t.texts[c.extra];
            cbText(&d, c.style, x.text.c_str(), &x.settings, nullptr, v[0], v[1],
                   x.hasFont ? x.font.c_str() : nullptr, nullptr);
            break;
        }
        case Tape::Raster: {
            const Tape::RasterCall& r = t.rasters[c.extra];
            cbRaster(&d, c.style, c.n[0], c.n[1], c.n[2], r.pixels.data(), c.n[3], 0, v[0], v[1], v[2], v[3],
                     r.table.empty() ? nullptr : r.table.data(), 0, c.n[4], 0, 0,
                     r.hasClip ? r.clip : nullptr);
            break;
        }
        case Tape::BeginArea:
            cbBeginArea(&d, c.style, c.n[0], 0);
            break;
        case Tape::EndArea:
            cbEndArea(&d, c.style, c.n[0], 0);
            break;
        case Tape::Icon:
            cbIcon(&d, c.style, v[0], v[1], c.n[0], 0, 0, 0, 0, c.n[1]);
            break;
        case Tape::Flush:
            strokePending(dataOf(&d));
            break;
        }
    }
    std::vector<const char*> list;
    for (const std::string& name : p.tileNames)
        list.push_back(name.c_str());
    return finishCanvas(&d, dataOf(&d), true, p.tiles, list.data()) == 0;
}

} // namespace

namespace {

// Makes `c` the device's driver data with its drawing callbacks: the canvas's own, or for a deferred canvas
// those that take the calls down.
void attach(PlotDevice* device, CanvasData* c, double dpi, double stretchY) {
    bool tape = c->tape != nullptr;
    c->pixelsPerMetre = dpi / 0.0254;
    c->stretchY = stretchY > 0 ? stretchY : 1;
    device->driverData = c;
    device->pixelSize = 0.0254 / dpi;
    if (c->pdf) {
        device->drawPolyline = pdfPolyline;
        device->drawArc = pdfArc;
        device->drawText = pdfText;
        device->drawRaster = pdfRaster;
        device->beginArea = pdfBeginArea;
        device->endArea = pdfEndArea;
        device->drawIcon = pdfIcon;
    } else {
        device->drawPolyline = tape ? tapePolyline : cbPolyline;
        device->drawArc = tape ? tapeArc : cbArc;
        device->drawText = tape ? tapeText : cbText;
        device->drawRaster = tape ? tapeRaster : cbRaster;
        device->beginArea = tape ? tapeBeginArea : cbBeginArea;
        device->endArea = tape ? tapeEndArea : cbEndArea;
        device->drawIcon = tape ? tapeIcon : cbIcon;
    }
    device->deviceOpen = 1;
}

} // namespace

void canvasFlush(PlotDevice* device) {
    CanvasData* c = dataOf(device);
    if (c && c->tape)
        taken(device, [&](Tape& t) { t.add(device, Tape::Flush, DrawStyle{}); });
    else if (c && c->pdf)
        written(c, [&](PdfWriter&) { strokePending(c); });
    else if (c)
        strokePending(c);
}

bool canvasOpen(PlotDevice* device, FileKind kind, const std::string& file, int widthPx, int heightPx,
                double dpi, bool transparent, double stretchY) {
    if (!device || widthPx <= 0 || heightPx <= 0 || widthPx > kMaxSidePixels || heightPx > kMaxSidePixels ||
        static_cast<double>(widthPx) * heightPx > kMaxPixels || !(dpi > 0))
        return false;
    auto* c = new CanvasData;
    c->kind = kind;
    c->file = file;
    c->partial = partialName(file);
    c->widthPx = widthPx;
    c->heightPx = heightPx;
    c->dpi = dpi;
    c->transparent = transparent && kind != FileKind::Jpeg && kind != FileKind::Bmp;
    // What every kind of canvas starts with: its own drawing state, the page's height, the device attached.
    auto started = [&] {
        c->state = &c->ownState;
        c->ownState.dc = c->cr;
        c->ownState.colour = DRAWING_NO_COLOUR;
        c->deviceOriginX = 0;
        c->deviceOriginY = heightPx;
        c->pageHeight = heightPx;
        attach(device, c, dpi, stretchY);
        return true;
    };
    double pt = 72.0 / dpi;
    switch (kind) {
    case FileKind::Png:
    case FileKind::Jpeg:
    case FileKind::Bmp:
        if (deferrable(kind)) {
            auto* t = new (std::nothrow) Tape;
            if (!t) {
                delete c;
                return false;
            }
            t->opened = DeviceLook::of(device);
            t->dpi = dpi;
            t->stretchY = stretchY;
            t->transparent = transparent;
            c->tape = t;
            attach(device, c, dpi, stretchY);
            return true;
        } else {
            c->surface = cairo_image_surface_create(c->transparent ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24,
                                                    widthPx, heightPx);
        }
        break;
    case FileKind::Pdf: {
        c->pdf = new (std::nothrow) PdfWriter;
        if (!c->pdf || !c->pdf->open(c->partial, widthPx, heightPx, dpi)) {
            delete c->pdf;
            std::remove(c->partial.c_str());
            delete c;
            return false;
        }
        try {
            if (!c->transparent) c->pdf->paintPage(device->colours[0] & 0xFFFFFFu);
        } catch (...) {
            delete c->pdf;
            std::remove(c->partial.c_str());
            delete c;
            return false;
        }
        return started();
    }
    case FileKind::Svg:
        // SVG in CSS pixels (96 per inch), which is what viewers take a bare size for.
        pt = 96.0 / dpi;
        c->surface = cairo_svg_surface_create(c->partial.c_str(), widthPx * pt, heightPx * pt);
        if (cairo_surface_status(c->surface) == CAIRO_STATUS_SUCCESS)
            cairo_svg_surface_set_document_unit(c->surface, CAIRO_SVG_UNIT_PX);
        break;
    }
    if (!c->surface || cairo_surface_status(c->surface) != CAIRO_STATUS_SUCCESS) {
        if (c->surface) cairo_surface_destroy(c->surface);
        std::remove(c->partial.c_str());
        delete c;
        return false;
    }
    c->cr = cairo_create(c->surface);
    if (kind == FileKind::Svg) cairo_scale(c->cr, pt, pt);
    cairo_set_line_cap(c->cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(c->cr, CAIRO_LINE_JOIN_ROUND);
    if (!c->transparent) {
        setColour(c->cr, device->colours[0]);
        cairo_paint(c->cr);
    }
    return started();
}

namespace {

// Ends the canvas: a kept picture is written (or, deferred, handed to the pending pictures whole or as the
// given tiles); the device is free again. Answers 0 or 1 when the picture could not be written.
int finishCanvas(PlotDevice* device, CanvasData* c, bool keep, int tiles, const char* const* names) {
    std::vector<std::string> tileNames;
    for (int k = 0; tiles && k < tiles * tiles; ++k)
        tileNames.push_back(names[k] ? names[k] : "");
    int rc = 0;
    if (c->tape) {
        if (keep) {
            try {
                keepPending(c, tiles, std::move(tileNames));
            } catch (...) {
                rc = 1;
            }
        }
        delete c->tape;
        device->driverData = nullptr;
        device->deviceOpen = 0;
        delete c;
        return rc;
    }
    if (c->pdf) {
        // Written to the partial file as it drew; moved to its name only when the whole file was written.
        try {
            strokePending(c);
        } catch (...) {
            c->pdf->fail();
        }
        bool ok = false;
        if (keep && !c->pdf->failed()) {
            try {
                ok = c->pdf->finish();
            } catch (...) {
                ok = false;
            }
        }
        c->pdf->abandon();
        if (keep && (!ok || std::rename(c->partial.c_str(), c->file.c_str()) != 0)) rc = 1;
        if (rc || !keep) std::remove(c->partial.c_str());
        delete c->pdf;
        device->driverData = nullptr;
        device->deviceOpen = 0;
        delete c;
        return rc;
    }
    strokePending(c);
    bool ok = cairo_status(c->cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(c->cr);
    if (keep && ok && (c->kind == FileKind::Png || c->kind == FileKind::Jpeg || c->kind == FileKind::Bmp)) {
        ok = tiles ? writeTiles(c->surface, c->kind, tiles, tileNames, c->jpegQuality)
                   : writePicture(c->surface, c->kind, c->file, c->jpegQuality);
        rc = ok ? 0 : 1;
    }
    if (c->surface) {
        cairo_surface_finish(c->surface);
        ok = ok && cairo_surface_status(c->surface) == CAIRO_STATUS_SUCCESS;
        cairo_surface_destroy(c->surface);
        // The vector kinds wrote to the partial file as they drew.
        if (keep && (c->kind == FileKind::Pdf || c->kind == FileKind::Svg)) {
            if (!ok || std::rename(c->partial.c_str(), c->file.c_str()) != 0) rc = 1;
        } else if (keep && !ok) {
            rc = 1;
        }
    }
    if (c->face) cairo_font_face_destroy(c->face);
    if (c->faceOptions) cairo_font_options_destroy(c->faceOptions);
    for (auto& [kind, pattern] : c->hatches)
        cairo_pattern_destroy(pattern);
    if (rc || !keep) std::remove(c->partial.c_str());
    device->driverData = nullptr;
    device->deviceOpen = 0;
    delete c;
    return rc;
}

} // namespace

double canvasPixel(const PlotDevice* device) {
    if (!device || (device->drawPolyline != cbPolyline && device->drawPolyline != tapePolyline)) return 0;
    const CanvasData* c = dataOf(const_cast<PlotDevice*>(device));
    if (!c || (c->kind != FileKind::Png && c->kind != FileKind::Jpeg && c->kind != FileKind::Bmp) ||
        !(c->pixelsPerMetre > 0) || !(device->scale > 0))
        return 0;
    return device->scale / c->pixelsPerMetre / std::max(1.0, c->stretchY);
}

int canvasClose(PlotDevice* device, bool keep) {
    CanvasData* c = dataOf(device);
    if (!c) return 0;
    return finishCanvas(device, c, keep, 0, nullptr);
}

int canvasCloseTiles(PlotDevice* device, int n, const char* const* names) {
    CanvasData* c = dataOf(device);
    if (!c) return 0;
    if (n < 2 || !names ||
        (c->kind != FileKind::Png && c->kind != FileKind::Jpeg && c->kind != FileKind::Bmp) ||
        c->widthPx % n || c->heightPx % n)
        return canvasClose(device, true);
    return finishCanvas(device, c, true, n, names);
}

} // namespace tervalo::core::plot

int SYSplotDeferPictures(int on) noexcept {
    tervalo::core::plot::t_defer = on != 0;
    return 0;
}

int SYSplotFinishPictures() noexcept {
    using namespace tervalo::core::plot;
    int failed = 0;
    std::vector<PendingPicture> pending;
    pending.swap(t_pending);
    for (PendingPicture& p : pending) {
        bool ok = false;
        try {
            ok = drawPending(p);
        } catch (...) {
            ok = false;
        }
        if (!ok) ++failed;
    }
    return failed;
}
