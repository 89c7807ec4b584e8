// The renderer: draws the work file through a plot device.
//
// Promises: only what lies in the device's window is handed to the callbacks, in drawing order: the area
// fills of every visible object first, then the lines (area outlines included), then symbols and point
// elements, then texts, so that no fill covers a line or a text of another object. Visible objects are those
// of the switched-on user segments (1..65000 but the trash and tracer segments) in selectable plans whose
// extent meets the window, or the caller's list. Plot coordinates are work-file coordinates less the
// request's lower left corner.
//
// Styles: an element's own colour (an active colour set) wins; otherwise the signature table of the request
// gives the line (a drawing-key entry: colour, width, line type; its style bit 8 hides the line, its first
// symbol value is drawn at every point of the string) and the fill (an area-key entry: a hatch or a fill;
// flag 8 hides it, its first symbol value is drawn at the area's inner point with the texts of the symbol
// read from the area's object, as the parcel number is); without an entry lines are black, 0.18 mm wide, and
// areas take a light fill by their area key. A symbol is drawn from its definition object in segment 65534
// (strings and texts in metres on paper, times the symbol scale, as the copies of ExplodeSymbols take them);
// an undefined symbol is drawn as a marker and reported.
//
// Line styles: a string without a colour of its own whose drawing key has a line style (linestyles.tab, else
// the line pattern of its drawing-key entry, dash and gap in 1/100 mm on paper) is drawn through it: its dashes as solid strokes in the entry's colour and width, its components as parallels
// with their own drawing keys' entries and styles (ten levels deep), its symbols in the symbol pass. The
// geometry is the core's (DBlineStyleDashes, DBlineStyleSymbols, DBlineStyleParallel), the same that
// ExplodeSymbols /STRING writes into the work file, so a styled line looks as its exploded strokes on every
// device.
//
// Display states: an object of the selection is drawn in the "selected" state of the request's display
// parameter table (the signature table's number), every other one in the "selectable" state. A state may hide
// its objects (invisible above 0; the marking lines pass -1 for "shown"), give every element one colour, and
// fade the colours towards the paper (brightness in percent of the colour's strength). Tables that were never
// set change nothing.
//
// Texts whose font number names a character set of segment 65532 (objects set * 256 + code) are drawn with
// the strokes of its glyphs, advancing by their widths; other texts go to the device's own fonts. A text in a
// font number no character set and no device font knows (above 9) is reported.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "basic.h"
#include "codes.h"
#include "database.h"
#include "selection.h"
#include "system.h"
#include "internal/coarselines.h"
#include "internal/plotcanvas.h"
#include "internal/rasterdraw.h"
#include "internal/render.h"
#include "internal/styles.h"
#include "internal/styletable.h"
#include "internal/utf8.h"
#include "linestyles.h"

namespace tervalo::core::plot {
namespace {

struct Points {
    std::vector<double> xyz;
    std::vector<uint8_t> links;
    int count = 0;
    bool read(const DBItem* element) {
        int n = DBreturnStringPoints(element, xyz.data(), links.data(), static_cast<int>(links.size()));
        if (n > static_cast<int>(links.size())) {
            xyz.resize(3 * static_cast<std::size_t>(n));
            links.resize(static_cast<std::size_t>(n));
            n = DBreturnStringPoints(element, xyz.data(), links.data(), n);
        }
        count = n < 0 ? 0 : n;
        return count > 0;
    }
};

// Points as the pieces of a string are walked: x, y at every `stride` doubles, with their link codes.
struct PointsView {
    const double* xy = nullptr;
    int stride = 3;
    const uint8_t* links = nullptr;
    int count = 0;
    PointsView() = default;
    explicit PointsView(const Points& p)
        : xy(p.xyz.data()), stride(3), links(p.links.data()), count(p.count) {}
    explicit PointsView(const CoarsePoints& p) : xy(p.xy), stride(2), links(p.links), count(p.count) {}
    double x(int i) const { return xy[static_cast<std::size_t>(stride) * i]; }
    double y(int i) const { return xy[static_cast<std::size_t>(stride) * i + 1]; }
};

// Places geometry: work-file coordinates to plot coordinates (times the coordinate factor, less the offset,
// turned by the rotation, plus the origin), optionally through a symbol's own transform first.
// From this many objects in the drawn plans on, a window that holds less than a quarter of them is collected
// through the extent index.
constexpr std::size_t kIndexedFrom = 20000;

struct Placement {
    double cf = 1, ox = 0, oy = 0, cosR = 1, sinR = 0, px0 = 0, py0 = 0;
    bool symbol = false;
    double sx = 0, sy = 0, cosA = 1, sinA = 0, factor = 1;
    explicit Placement(const PlotDevice* d)
        : cf(d->coordinateFactor != 0 ? d->coordinateFactor : 1.0), ox(d->offsetX), oy(d->offsetY),
          cosR(std::cos(d->rotation)), sinR(std::sin(d->rotation)), px0(d->originX), py0(d->originY) {}
    void at(double x, double y, double* px, double* py) const {
        if (symbol) {
            double u = x * factor, v = y * factor;
            x = sx + u * cosA - v * sinA;
            y = sy + u * sinA + v * cosA;
        }
        double a = x * cf - ox, b = y * cf - oy;
        *px = a * cosR - b * sinR + px0;
        *py = a * sinR + b * cosR + py0;
    }
};

// The current renderer of this thread, for the device's drawObjectDefault; a nested plot (a detail view)
// stacks its own over it.
class Renderer;
thread_local Renderer* t_current = nullptr;

class Renderer {
public:
    Renderer(WorkFile* ctx, PlotDevice* d, PlotRequest& r) : ctx_(ctx), d_(d), r_(r) {}

    int run() {
        Renderer* outer = t_current;
        t_current = this;
        PlotObjectProc outerDefault = d_->drawObjectDefault;
        d_->drawObjectDefault = drawDefault;
        readStates();
        if (canvasPixel(d_) > 0) coarseLinesBegin(ctx_);
        styles_ = linestyles::current(ctx_);
        if (styles_->entries.empty()) styles_.reset();
        collect();
        scanSignature();
        // Rasters lie under every vector element.
        for (std::size_t i = 0; i < visible_.size() && rc_ == 0; ++i)
            if (!visible_[i].option) drawRasters(visible_[i].object);
        for (int pass = 0; pass < 4 && rc_ == 0; ++pass) {
            for (std::size_t i = 0; i < visible_.size() && rc_ == 0; ++i) {
                if ((i & 1023) == 0 && (DBgetBreak(ctx_) & BREAK_USER)) {
                    rc_ = 1;
                    break;
                }
                if (visible_[i].option) continue;
                if (!enterState(visible_[i].object)) continue;
                setPlanScales(visible_[i].planScale);
                drawObject(visible_[i].object, pass);
            }
        }
        // Objects with a draw option come last: the option draws over the map and says whether the object
        // is drawn the standard way as well.
        for (std::size_t i = 0; i < visible_.size() && rc_ == 0; ++i) {
            if (!visible_[i].option) continue;
            if (!enterState(visible_[i].object)) continue;
            setPlanScales(visible_[i].planScale);
            int output = 1;
            int dealt = 0;
            try {
                dealt = visible_[i].option(visible_[i].object, 1, nullptr, d_, 0, 0, 0, 0, 0, &output);
            } catch (...) {
                dealt = 1;
            }
            if (!dealt) drawWhole(visible_[i].object);
        }
        d_->drawObjectDefault = outerDefault;
        t_current = outer;
        return rc_;
    }

    // The standard drawing of one object, all its element kinds in drawing order.
    void drawWhole(DBObject* o) {
        if (!enterState(o)) return;
        drawRasters(o);
        for (int pass = 0; pass < 4 && rc_ == 0; ++pass) drawObject(o, pass);
    }

    void drawRasters(DBObject* o) {
        Placement place(d_);
        for (DBElement* e = DBfirstElementOfObject(o); e && rc_ == 0; e = DBnextElementOfObject(e))
            if (auto* r = DBcast<DBRaster>(e))
                keep(drawRasterElement(
                    d_, r,
                    [](const void* p, double x, double y, double* px, double* py) {
                        static_cast<const Placement*>(p)->at(x, y, px, py);
                    },
                    &place));
    }

    static int drawDefault(DBObject* object, void*, PlotDevice*, std::intptr_t, std::intptr_t, int*) {
        if (t_current && DBreturnPointerTyp(object) == PT_OBJECT) t_current->drawWhole(object);
        return 0;
    }

private:
    struct Visible {
        DBObject* object;
        double planScale;
        DrawOptionHandler option = nullptr;
    };

    // The draw option an object carries: the text of its information element "DrawOption" names the export
    // (of plotextras) that draws it.
    DrawOptionHandler optionOf(DBObject* o) {
        DBInfo* info = DBinfoElementOfObjectByName(o, "DrawOption");
        if (!info) return nullptr;
        char name[128] = "", value[128] = "";
        InfoSettings is{};
        is.name = name;
        is.nameCapacity = sizeof name;
        is.value = value;
        is.valueCapacity = sizeof value;
        if (DBreturnInfoSettings(info, &is) != 0 || is.kind != 1) return nullptr;
        value[sizeof value - 1] = 0;
        std::string key = value;
        auto it = options_.find(key);
        if (it != options_.end()) return it->second;
        void* entry = nullptr;
        DrawOptionHandler h = nullptr;
        if (!key.empty() && SYSfindExports(key.c_str(), &entry, 1) > 0) h = reinterpret_cast<DrawOptionHandler>(entry);
        options_[key] = h;
        return h;
    }

    struct StateLook {
        bool hidden = false, colour = false, fade = false;
        uint32_t rgb = 0;
        int brightness = 100;
        bool changes() const { return hidden || colour || fade; }
    };
    static constexpr int kSelectableState = 4, kSelectedState = 7;

    void readStates() {
        int table = r_.signatureSlot;
        if (table < 0 || table > 9) return;
        auto read = [&](int layer) {
            StateLook l;
            l.hidden = DBgetParameterValueLong(ctx_, layer, table) > 0;
            l.colour = DBgetParameterValueLong(ctx_, layer + 96, table) != 0;
            l.rgb = static_cast<uint32_t>(DBgetParameterValueLong(ctx_, layer + 128, table)) & 0xFFFFFFu;
            l.fade = DBgetParameterValueLong(ctx_, layer + 224, table) != 0;
            l.brightness = std::clamp(DBgetParameterValueLong(ctx_, layer + 256, table), 0, 100);
            return l;
        };
        selectable_ = read(kSelectableState);
        selected_ = read(kSelectedState);
        statesUsed_ = selectable_.changes() || selected_.changes();
    }

    // Takes the display state of the object about to be drawn; false when the state hides it.
    bool enterState(DBObject* o) {
        if (!statesUsed_) return true;
        look_ = DBobjectIsSelected(o) ? &selected_ : &selectable_;
        return !look_->hidden;
    }

    // A colour of the object being drawn, in its display state.
    void inState(DrawStyle& st) const {
        if (!statesUsed_ || !look_) return;
        if (look_->colour) {
            st.flags &= static_cast<uint8_t>(~DS_INDEX_COLOUR);
            st.colour = static_cast<int32_t>(look_->rgb);
        }
        if (look_->fade) {
            uint32_t rgb = rgbOf(st), out = 0;
            for (int shift = 0; shift <= 16; shift += 8) {
                uint32_t c = (rgb >> shift) & 0xFF;
                out |= (255 - (255 - c) * static_cast<uint32_t>(look_->brightness) / 100) << shift;
            }
            st.flags &= static_cast<uint8_t>(~DS_INDEX_COLOUR);
            st.colour = static_cast<int32_t>(out);
        }
    }

    void collect() {
        Placement place(d_);
        // The object's box turned into plot coordinates; touching the window counts as inside.
        auto inWindow = [&](DBObject* o) {
            ObjectSettings os{};
            if (DBreturnObjectSettings(o, &os) != 0) return false;
            if (os.xmax < os.xmin) return true;  // no extent known: let the callbacks clip
            double xs[4] = {os.xmin, os.xmax, os.xmax, os.xmin}, ys[4] = {os.ymin, os.ymin, os.ymax, os.ymax};
            double lx = 1e300, hx = -1e300, ly = 1e300, hy = -1e300;
            for (int k = 0; k < 4; ++k) {
                double px, py;
                place.at(xs[k], ys[k], &px, &py);
                lx = std::min(lx, px), hx = std::max(hx, px), ly = std::min(ly, py), hy = std::max(hy, py);
            }
            return !(lx > d_->windowRight || hx < d_->windowLeft || ly > d_->windowTop || hy < d_->windowBottom);
        };
        auto planScale = [](DBPlan* p) {
            PlanSettings ps{};
            if (!p || DBreturnPlanSettings(p, &ps) != 0 || !(ps.scale > 0)) return 1000.0;
            return ps.scale;
        };
        if (r_.objects) {
            for (DBObject* o : *r_.objects)
                if (DBreturnPointerTyp(o) == PT_OBJECT && inWindow(o))
                    visible_.push_back({o, planScale(DBplanOfObject(o)), optionOf(o)});
            return;
        }
        // The plans drawn: those of the drawn segments that may be selected, with their scales.
        std::unordered_map<DBPlan*, double> drawn;
        std::size_t objects = 0;
        for (DBSegment* s = DBfirstSegment(ctx_); s; s = DBnextSegment(s)) {
            int number = DBidFromSegment(s);
            if (number < 1 || number > SEG_LOU_SPECIAL || number == SEG_TRASH || number == SEG_TRACER_DEBUG)
                continue;
            SegmentSettings ss{};
            if (DBreturnSegmentSettings(s, &ss) != 0 || ss.flagWord == 0) continue;
            for (DBPlan* p = DBfirstPlanOfSegment(s); p; p = DBnextPlanOfSegment(p)) {
                if (!DBplanIsSelectable(p)) continue;
                PlanSettings ps{};
                if (DBreturnPlanSettings(p, &ps) != 0) continue;
                drawn[p] = ps.scale > 0 ? ps.scale : 1000.0;
                objects += static_cast<std::size_t>(std::max(0, ps.objectCount));
            }
        }
        // A small window of a large plan: the extent index names the objects that may meet it, in the work
        // file's order, so that a picture of a street does not visit every object of the town. An object
        // without an extent has no geometry and is not in the index; only the walk below hands such an object
        // to its draw option.
        double box[4];
        if (objects > kIndexedFrom && windowBox(place, box)) {
            int n = DBobjectsInBox(ctx_, box[0], box[1], box[2], box[3], nullptr, 0);
            std::vector<DBObject*> found(static_cast<std::size_t>(std::max(n, 0)));
            if (n > 0) n = std::min(n, DBobjectsInBox(ctx_, box[0], box[1], box[2], box[3], found.data(), n));
            if (n >= 0 && static_cast<std::size_t>(n) * 4 < objects) {
                found.resize(static_cast<std::size_t>(n));
                for (DBObject* o : found) {
                    auto p = drawn.find(DBplanOfObject(o));
                    if (p != drawn.end() && inWindow(o)) visible_.push_back({o, p->second, optionOf(o)});
                }
                return;
            }
        }
        for (DBSegment* s = DBfirstSegment(ctx_); s; s = DBnextSegment(s))
            for (DBPlan* p = DBfirstPlanOfSegment(s); p; p = DBnextPlanOfSegment(p)) {
                auto d = drawn.find(p);
                if (d == drawn.end()) continue;
                for (DBObject* o = DBfirstObjectOfPlan(p); o; o = DBnextObjectOfPlan(o))
                    if (inWindow(o)) visible_.push_back({o, d->second, optionOf(o)});
            }
    }

    // The device's window as a box of work-file coordinates (its four corners taken back through the
    // placement); false when the placement cannot be undone.
    bool windowBox(const Placement& place, double (&box)[4]) const {
        if (!(place.cf != 0) || !std::isfinite(place.cf)) return false;
        const double xs[4] = {d_->windowLeft, d_->windowRight, d_->windowRight, d_->windowLeft};
        const double ys[4] = {d_->windowBottom, d_->windowBottom, d_->windowTop, d_->windowTop};
        box[0] = box[1] = 1e300;
        box[2] = box[3] = -1e300;
        for (int k = 0; k < 4; ++k) {
            double u = xs[k] - place.px0, v = ys[k] - place.py0;
            double a = u * place.cosR + v * place.sinR, b = -u * place.sinR + v * place.cosR;
            double x = (a + place.ox) / place.cf, y = (b + place.oy) / place.cf;
            box[0] = std::min(box[0], x), box[1] = std::min(box[1], y);
            box[2] = std::max(box[2], x), box[3] = std::max(box[3], y);
        }
        return std::isfinite(box[0]) && std::isfinite(box[1]) && std::isfinite(box[2]) &&
               std::isfinite(box[3]);
    }

    void setPlanScales(double planScale) {
        if (r_.textScaleByPlan) d_->textScale = planScale;
        symbolScale_ = r_.symbolScale > 0 ? r_.symbolScale : planScale;
    }

    void drawObject(DBObject* o, int pass) {
        Placement place(d_);
        switch (pass) {
        case 0:
        case 1:
            for (DBString* s = DBfirstStringElementOfObject(o); s && rc_ == 0; s = DBnextStringElementOfObject(s)) {
                StringSettings ss{};
                if (DBreturnStringSettings(s, &ss) != 0) continue;
                if (pass == 0 && ss.dka) {
                    DrawStyle fill;
                    if (signatureFill(o, ss, &fill, nullptr)) drawArea(s, fill, place);
                } else if (pass == 1) {
                    LineLook look = signatureLine(o, ss);
                    if (!look.hidden && !styledLine(o, s, ss, look, pass, place)) drawLine(s, look.style, place);
                }
            }
            break;
        case 2:
            if (lineSymbols_ || areaSymbols_ || styles_) {
                for (DBString* s = DBfirstStringElementOfObject(o); s && rc_ == 0;
                     s = DBnextStringElementOfObject(s)) {
                    StringSettings ss{};
                    if (DBreturnStringSettings(s, &ss) != 0) continue;
                    if (styles_ || lineSymbols_) {
                        LineLook look = signatureLine(o, ss);
                        if (styles_ && !look.hidden) styledLine(o, s, ss, look, pass, place);
                        if (lineSymbols_ && look.symbol) pointSymbols(s, look.symbol, o, place);
                    }
                    DrawStyle fill;
                    int symbol = 0;
                    if (areaSymbols_ && ss.dka && signatureFill(o, ss, &fill, &symbol) && symbol) {
                        double x = 0, y = 0;
                        if (points_.read(s) && innerPoint(points_, &x, &y))
                            drawSymbolAt(symbol, x, y, 0, 1, o, place);
                    }
                }
            }
            for (DBSymbol* y = DBfirstSymbolElementOfObject(o); y && rc_ == 0; y = DBnextSymbolElementOfObject(y))
                drawSymbol(y, place);
            for (DBPointElement* e = DBfirstPointElementOfObject(o); e && rc_ == 0;
                 e = DBnextPointElementOfObject(e)) {
                PointelementSettings ps{};
                if (DBreturnPointelementSettings(e, &ps) != 0 || !d_->drawIcon) continue;
                DrawStyle st{};
                st.colour = kBlack;
                double px, py;
                place.at(ps.x, ps.y, &px, &py);
                // The icon number is the element's ICO code: its byte plus 256 times its icon field.
                int code = ps.sizeAndReference + 256 * ps.icon;
                inState(st);
                keep(d_->drawIcon(d_, st, px, py, code, 0, 0, 0, 0, 0));
            }
            break;
        default:
            for (DBText* t = DBfirstTextElementOfObject(o); t && rc_ == 0; t = DBnextTextElementOfObject(t))
                drawText(t, place);
        }
    }

    // Whether the slot's entries draw symbols at all: only then does the symbol pass look strings up.
    void scanSignature() {
        int slot = r_.signatureSlot;
        if (slot <= 0) return;
        for (int i = 1;; ++i) {
            DrawingkeyEntry e{};
            if (DBsignaturReturnDrawingkeyEntry(ctx_, slot, i, &e, nullptr, nullptr) != 0) break;
            if (e.symbol[0] > 0) lineSymbols_ = true;
        }
        for (int i = 1;; ++i) {
            AreakeyEntry e{};
            if (DBsignaturReturnAreakeyEntry(ctx_, slot, i, &e, nullptr, nullptr) != 0) break;
            if (e.symbol[0] > 0) areaSymbols_ = true;
        }
    }

    struct LineLook {
        DrawStyle style;
        bool hidden = false;
        int symbol = 0;  // drawn at every point of the string
        int patternCount = 0; // the entry's line pattern, 1/100 mm on paper
        double pattern[DKY_MAX_DASHES] = {};
    };

    // A string's line: its own colour, else the drawing-key entry of the signature table for the object and
    // its DKY, else the default.
    LineLook signatureLine(DBObject* o, const StringSettings& ss) {
        LineLook look{lineStyle(ss)};
        if (ss.lineColour.active == -1 || r_.signatureSlot <= 0) return look;
        int index = DBsignaturFindDrawingkeyEntry(ctx_, o, ss.dky, r_.signatureSlot);
        DrawingkeyEntry e{};
        int length = DKY_MAX_DASHES;
        if (index <= 0 ||
            DBsignaturReturnDrawingkeyEntry(ctx_, r_.signatureSlot, index, &e, &length, look.pattern) != 0)
            return look;
        look.patternCount = length;
        DrawStyle& st = look.style;
        st.flags = 0;
        st.colour = static_cast<int32_t>(e.colour & 0xFFFFFFu);
        if (e.size > 0) st.width = static_cast<uint16_t>(std::min(e.size, 65535));
        st.lineTypeOrArea = static_cast<uint8_t>(e.lineType >= 0 && e.lineType <= 15 ? e.lineType : 0);
        look.hidden = (e.style & 8) != 0;
        look.symbol = e.symbol[0] > 0 ? e.symbol[0] : 0;
        return look;
    }

    // The keys of the object being drawn (up to 100), read once per object.
    const int16_t* keysOf(DBObject* o, int* count) {
        if (o != keysObject_) {
            keysObject_ = o;
            keyCount_ = 100;
            if (DBreturnObjectKeys(o, &keyCount_, keys_) != 0) keyCount_ = 0;
        }
        *count = keyCount_;
        return keys_;
    }

    // A string drawn with the line style of its drawing key: in pass 1 its strokes, in pass 2 its symbols.
    // False when the string has no style (a colour of its own has none): it is drawn the standard way.
    bool styledLine(DBObject* o, const DBString* s, const StringSettings& ss, const LineLook& look, int pass,
                    const Placement& place) {
        if (ss.lineColour.active == -1) return false;
        DkyStyle room{};
        const DkyStyle* st = styleOf(o, ss, look, room);
        if (!st) return false;
        if (!points_.read(s)) return true;
        std::vector<double> xy(2 * static_cast<std::size_t>(points_.count));
        for (int i = 0; i < points_.count; ++i) {
            xy[2 * i] = points_.xyz[3 * i];
            xy[2 * i + 1] = points_.xyz[3 * i + 1];
        }
        int budget = kStyleCopies;
        walkStyle(o, ss, st, &look, xy, 1, pass, place, budget);
        return true;
    }

    // The style of a string's drawing key: the line-style table's, else its signature entry's line pattern
    // (kept in `room`); none for a line drawn the standard way.
    const DkyStyle* styleOf(DBObject* o, const StringSettings& ss, const LineLook& look, DkyStyle& room) {
        if (styles_) {
            int n = 0;
            const int16_t* keys = keysOf(o, &n);
            if (const DkyStyle* st = styles_->find(ss.dky, keys, n)) return st;
        }
        return linestyles::patternStyle(look.pattern, look.patternCount, &room) ? &room : nullptr;
    }

    // One level of a style: its dashes (or the line whole) and its symbols, then its components as
    // parallels with their own drawing keys, ten levels deep at most, as the explode commands go.
    void walkStyle(DBObject* o, const StringSettings& ss, const DkyStyle* st, const LineLook* given,
                   const std::vector<double>& xy, int depth, int pass, const Placement& place, int& budget) {
        LineLook look = given ? *given : signatureLine(o, ss);
        if (look.hidden || rc_) return;
        DkyStyle room{};
        if (!st && depth <= kStyleDepth) st = styleOf(o, ss, look, room);
        int n = static_cast<int>(xy.size() / 2);
        const int32_t kinds = DKY_COMPONENTS | DKY_MIDDLE_SYMBOL | DKY_INTERVAL_SYMBOLS | DKY_END_SYMBOLS;
        if (pass == 1) {
            DrawStyle solid = look.style;
            if (st && st->dashCount) {
                solid.lineTypeOrArea = 0;
                struct Ctx {
                    Renderer* r;
                    DrawStyle* style;
                    const Placement* place;
                } c{this, &solid, &place};
                DBlineStyleDashes(
                    st, xy.data(), n, symbolScale_,
                    [](void* u, const double* p, int k) {
                        auto* c = static_cast<Ctx*>(u);
                        c->r->strokeLine(p, k, *c->style, *c->place);
                        return c->r->rc_;
                    },
                    &c);
            } else if (!st || !(st->flags & kinds)) {
                strokeLine(xy.data(), n, solid, place);
            }
        } else if (pass == 2 && st) {
            struct Ctx {
                Renderer* r;
                DBObject* o;
                const Placement* place;
            } c{this, o, &place};
            DBlineStyleSymbols(
                st, xy.data(), n, symbolScale_, 1,
                [](void* u, int number, double x, double y, double angle) {
                    auto* c = static_cast<Ctx*>(u);
                    c->r->drawSymbolAt(number, x, y, angle, 1, c->o, *c->place);
                    return c->r->rc_;
                },
                &c);
        }
        if (!st || !(st->flags & DKY_COMPONENTS) || depth >= kStyleDepth) return;
        for (int i = 0; i < st->componentCount && i < DKY_MAX_COMPONENTS && rc_ == 0; ++i) {
            const DkyComponent& c = st->components[i];
            if (c.dky == 0 || --budget < 0) continue;
            std::vector<double> line = xy;
            if (c.offset != 0 &&
                DBlineStyleParallel(xy.data(), n, c.offset * 1e-5 * symbolScale_, line.data()) != 0)
                continue;
            StringSettings cs = ss;
            cs.dky = static_cast<uint16_t>(c.dky);
            walkStyle(o, cs, nullptr, nullptr, line, depth + 1, pass, place, budget);
        }
    }

    // A line of x, y pairs of the work file drawn in straight pieces.
    void strokeLine(const double* xy, int n, DrawStyle st, const Placement& place) {
        if (n < 2 || !d_->drawPolyline) return;
        inState(st);
        double px, py;
        place.at(xy[0], xy[1], &px, &py);
        for (int i = 1; i < n && rc_ == 0; ++i) {
            double x, y;
            place.at(xy[2 * i], xy[2 * i + 1], &x, &y);
            keep(d_->drawPolyline(d_, st, px, py, x, y));
            px = x;
            py = y;
        }
    }

    // An area's fill: its own colour, else the area-key entry (a hatch, or a fill when its flags say so; an
    // entry with neither, or hidden, leaves the area unfilled), else the default. `symbol` (none allowed) gets
    // the entry's area symbol. Answers false for no fill.
    bool signatureFill(DBObject* o, const StringSettings& ss, DrawStyle* fill, int* symbol) {
        *fill = fillStyle(ss);
        if (symbol) *symbol = 0;
        if (ss.areaColour.active == -1 || r_.signatureSlot <= 0) return true;
        int index = DBsignaturFindAreakeyEntry(ctx_, o, ss.dka, r_.signatureSlot);
        AreakeyEntry e{};
        if (index <= 0 || DBsignaturReturnAreakeyEntry(ctx_, r_.signatureSlot, index, &e, nullptr, nullptr) != 0)
            return true;
        if (symbol && e.symbol[0] > 0) *symbol = e.symbol[0];
        bool hatch = e.hatch1 >= 1 && e.hatch1 <= 15;
        if (symbol) return true;  // the symbol pass asks for the symbol alone
        if ((e.flags & 8) || (!hatch && !(e.flags & 0x80))) return false;
        fill->flags = 0;
        fill->colour = static_cast<int32_t>(e.colour & 0xFFFFFFu);
        fill->lineTypeOrArea = static_cast<uint8_t>(hatch ? e.hatch1 : 0);
        return true;
    }

    // A point inside the first ring of an area, for its label: the ring's centroid when it lies inside, else
    // the middle of the longest piece of the horizontal line through the centroid that lies inside.
    static bool innerPoint(const Points& p, double* x, double* y) {
        int n = p.count;
        for (int i = 1; i < p.count; ++i)
            if (p.links[i] == 3) {
                n = i;
                break;
            }
        if (n < 3) return false;
        auto X = [&](int i) { return p.xyz[3 * static_cast<std::size_t>(i % n)]; };
        auto Y = [&](int i) { return p.xyz[3 * static_cast<std::size_t>(i % n) + 1]; };
        double a = 0, cx = 0, cy = 0;
        for (int i = 0; i < n; ++i) {
            double c = X(i) * Y(i + 1) - X(i + 1) * Y(i);
            a += c;
            cx += (X(i) + X(i + 1)) * c;
            cy += (Y(i) + Y(i + 1)) * c;
        }
        if (std::fabs(a) < 1e-12) return false;
        cx /= 3 * a;
        cy /= 3 * a;
        // The crossings of the line y = cy with the ring, in order.
        std::vector<double> xs;
        for (int i = 0; i < n; ++i) {
            double y1 = Y(i), y2 = Y(i + 1);
            if ((y1 <= cy) != (y2 <= cy)) xs.push_back(X(i) + (cy - y1) / (y2 - y1) * (X(i + 1) - X(i)));
        }
        std::sort(xs.begin(), xs.end());
        double best = -1;
        bool inside = false;
        for (std::size_t k = 0; k + 1 < xs.size(); k += 2) {
            if (cx >= xs[k] && cx <= xs[k + 1]) inside = true;
            if (xs[k + 1] - xs[k] > best) {
                best = xs[k + 1] - xs[k];
                *x = (xs[k] + xs[k + 1]) / 2;
            }
        }
        if (best < 0) return false;
        if (inside) *x = cx;
        *y = cy;
        return true;
    }

    void keep(int result) {
        if (result && !rc_) rc_ = result;
    }

    // Which vertices of a straight run a picture of pixels can do without (none on other devices): a vertex
    // closer than a fraction of a device pixel to the last one drawn, so that the path keeps within that
    // fraction of its shape; and, where `outside` is set, a vertex that lies in one half-plane beyond the
    // window's widened edge together with the last one drawn and the next one, since the straight piece
    // that replaces it stays there too: what is seen inside the window, a fill as well as a stroke, is
    // the same. The first and last vertex of every run stay.
    struct Thinning {
        double near2 = 0; // squared plot distance
        bool outside = false;
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        int code(double x, double y) const {
            return (x < x1 ? 1 : 0) | (x > x2 ? 2 : 0) | (y < y1 ? 4 : 0) | (y > y2 ? 8 : 0);
        }
    };

    // The thinning of a line `width` plot units wide (0: a fill); a dashed line keeps its far vertices, whose
    // pieces set where its dashes fall.
    Thinning thinning(double width, bool dashed) const {
        Thinning t;
        double pixel = canvasPixel(d_);
        if (!(pixel > 0)) return t;
        // Half a pixel, the most a vertex moves when it is rounded to the pixel grid: a picture of a whole
        // region is drawn from two vertices a pixel at most, not from hundreds.
        double near = 0.5 * pixel;
        t.near2 = near * near;
        if (dashed) return t;
        // Beyond half the line's width and two pixels for the antialiased edge and a round cap.
        double margin = 0.5 * std::max(width, pixel) + 2 * pixel;
        t.outside = true;
        t.x1 = std::min(d_->windowLeft, d_->windowRight) - margin;
        t.x2 = std::max(d_->windowLeft, d_->windowRight) + margin;
        t.y1 = std::min(d_->windowBottom, d_->windowTop) - margin;
        t.y2 = std::max(d_->windowBottom, d_->windowTop) + margin;
        return t;
    }

    // Walks a string's pieces: straight segments, arcs (a middle and an end point of link code 2) and jumps.
    template <class Segment, class Arc>
    void pieces(const PointsView& p, const Placement& place, Segment seg, Arc arc,
                const Thinning& thin = {}) {
        double px = 0, py = 0;
        place.at(p.x(0), p.y(0), &px, &py);
        bool thinned = thin.near2 > 0 || thin.outside;
        int pcode = thin.outside ? thin.code(px, py) : 0;
        // The vertex after the current one, placed ahead of its turn when thinning looks at it.
        double nx = 0, ny = 0;
        bool ahead = false;
        for (int i = 1; i < p.count && rc_ == 0; ++i) {
            double x, y;
            if (ahead) {
                x = nx, y = ny;
                ahead = false;
            } else {
                place.at(p.x(i), p.y(i), &x, &y);
            }
            uint8_t link = p.links[i];
            if (link == 3) {
                px = x;
                py = y;
                pcode = thin.outside ? thin.code(px, py) : 0;
                continue;
            }
            if (link == 2 && i + 1 < p.count && p.links[i + 1] == 2) {
                double ex, ey;
                place.at(p.x(i + 1), p.y(i + 1), &ex, &ey);
                arc(px, py, x, y, ex, ey);
                px = ex;
                py = ey;
                pcode = thin.outside ? thin.code(px, py) : 0;
                ++i;
                continue;
            }
            // A vertex a straight piece goes on from may go; the end of a run, or where an arc or a jump
            // follows, stays.
            if (thinned && i + 1 < p.count && p.links[i + 1] != 2 && p.links[i + 1] != 3) {
                double dx = x - px, dy = y - py;
                if (dx * dx + dy * dy < thin.near2) continue;
                if (thin.outside) {
                    int c = thin.code(x, y);
                    if (pcode & c) {
                        place.at(p.x(i + 1), p.y(i + 1), &nx, &ny);
                        ahead = true;
                        if (pcode & c & thin.code(nx, ny)) continue;
                    }
                }
            }
            seg(px, py, x, y);
            px = x;
            py = y;
            pcode = thin.outside ? thin.code(px, py) : 0;
        }
    }

    // The points a picture draws of a string: for a coarse picture of pixels a simplified version, kept from
    // one picture to the next, when the string has many more points than the picture can show.
    bool drawnPoints(const DBItem* s, const Thinning& thin, const Placement& place, PointsView& view) {
        if (thin.near2 > 0 &&
            coarsePoints(ctx_, s, std::sqrt(thin.near2) / 4 / std::fabs(place.cf), coarse_)) {
            view = PointsView(coarse_);
            return true;
        }
        if (!points_.read(s)) return false;
        view = PointsView(points_);
        return true;
    }

    void drawLine(const DBItem* s, DrawStyle st, const Placement& place) {
        if (!d_->drawPolyline) return;
        Thinning thin = thinning(st.width * 0.00001 * d_->lineScale, st.lineTypeOrArea != 0);
        PointsView view;
        if (!drawnPoints(s, thin, place, view) || view.count < 2) return;
        inState(st);
        pieces(
            view, place,
            [&](double a, double b, double c, double e) { keep(d_->drawPolyline(d_, st, a, b, c, e)); },
            [&](double a, double b, double c, double e, double f, double g) {
                if (d_->drawArc)
                    keep(d_->drawArc(d_, st, a, b, c, e, f, g));
                else
                    keep(d_->drawPolyline(d_, st, a, b, f, g));
            },
            thin);
    }

    void drawArea(const DBItem* s, DrawStyle st, const Placement& place) {
        if (!d_->beginArea || !d_->endArea) return;
        Thinning thin = thinning(0, false);
        PointsView view;
        if (!drawnPoints(s, thin, place, view) || view.count < 3) return;
        DrawStyle none{};
        keep(d_->beginArea(d_, none, 1, 0));
        // Every ring is closed, also one whose last point does not repeat its first.
        double ringX = 0, ringY = 0, lastX = 0, lastY = 0;
        bool open = false;
        auto closeRing = [&]() {
            if (open && (lastX != ringX || lastY != ringY)) keep(d_->drawPolyline(d_, none, lastX, lastY, ringX, ringY));
            open = false;
        };
        auto start = [&](double a, double b) {
            if (!open || a != lastX || b != lastY) {
                closeRing();
                ringX = a;
                ringY = b;
                open = true;
            }
        };
        pieces(
            view, place,
            [&](double a, double b, double c, double e) {
                start(a, b);
                keep(d_->drawPolyline(d_, none, a, b, c, e));
                lastX = c;
                lastY = e;
            },
            [&](double a, double b, double c, double e, double f, double g) {
                start(a, b);
                if (d_->drawArc)
                    keep(d_->drawArc(d_, none, a, b, c, e, f, g));
                else
                    keep(d_->drawPolyline(d_, none, a, b, f, g));
                lastX = f;
                lastY = g;
            },
            thin);
        closeRing();
        inState(st);
        keep(d_->endArea(d_, st, 1, 0));
    }

    DBObject* symbolDefinition(int number) {
        auto it = definitions_.find(number);
        if (it != definitions_.end()) return it->second;
        DBObject* def = nullptr;
        if (DBSegment* seg = DBsegmentFromID(ctx_, SEG_SYMBOL_DEFINITIONS))
            def = DBobjectFromID2(seg, static_cast<uint32_t>(std::abs(number)), 0x40000000u);
        definitions_[number] = def;
        return def;
    }

    void drawSymbol(DBSymbol* y, const Placement& place) {
        SymbolSettings ss{};
        if (DBreturnSymbolSettings(y, &ss) != 0) return;
        drawSymbolAt(ss.number, ss.x, ss.y, ss.angle, ss.scale > 0 ? ss.scale : 1.0, DBownerOfElement(y), place);
    }

    // The symbol of a drawing-key entry at every point of a string (a jump's point too).
    void pointSymbols(const DBItem* s, int number, DBObject* o, const Placement& place) {
        if (!points_.read(s)) return;
        std::vector<double> xy(points_.xyz);
        int n = points_.count;
        for (int i = 0; i < n && rc_ == 0; ++i) drawSymbolAt(number, xy[3 * i], xy[3 * i + 1], 0, 1, o, place);
    }

    // Symbol `number` at (x, y) of the work file, turned by `angle` and scaled; its attribute texts read the
    // information of `attributes`, the object that carries it.
    void drawSymbolAt(int number, double x, double y, double angle, double scale, DBObject* attributes,
                      Placement place) {
        // The signature table may draw the symbol as another one.
        if (r_.signatureSlot > 0) {
            int index = DBsignaturFindSymbolEntry(ctx_, attributes, number, r_.signatureSlot);
            SymbolEntry e{};
            if (index > 0 && DBsignaturReturnSymbolEntry(ctx_, r_.signatureSlot, index, &e) == 0) {
                int target = e.count > 0 ? e.list[0] : e.target;
                if (target) number = target;
            }
        }
        DBObject* def = symbolDefinition(number);
        place.symbol = true;
        place.sx = x;
        place.sy = y;
        place.cosA = std::cos(angle);
        place.sinA = std::sin(angle);
        // Definition coordinates are metres on paper (the symbol tables' 1/100 mm times 0.00001): times the
        // plan's scale they are ground metres, the factor that ExplodeSymbols, the symbol boxes and the station
        // outlines use too.
        place.factor = symbolScale_ * scale;
        if (!def) {
            if (std::find(r_.missingSymbols.begin(), r_.missingSymbols.end(), number) == r_.missingSymbols.end())
                r_.missingSymbols.push_back(number);
            marker(place);
            return;
        }
        for (DBString* s = DBfirstStringElementOfObject(def); s && rc_ == 0; s = DBnextStringElementOfObject(s)) {
            StringSettings st{};
            if (DBreturnStringSettings(s, &st) != 0) continue;
            if (st.dka) {
                DrawStyle f = lineStyle(st);
                ownColour(st.areaColour, f);
                drawArea(s, f, place);
            }
            drawLine(s, lineStyle(st), place);
        }
        // The symbol's texts: sizes on paper at the symbol scale, angles added to the symbol's.
        double textScale = d_->textScale > 0 ? d_->textScale : symbolScale_;
        for (DBText* t = DBfirstTextElementOfObject(def); t && rc_ == 0; t = DBnextTextElementOfObject(t)) {
            TextSettings ts{};
            if (DBreturnTextSettings(t, &ts) != 0) continue;
            std::string content = textFor(t, ts, attributes);
            if (content.empty()) continue;
            double px, py;
            place.at(ts.x, ts.y, &px, &py);
            double size = ts.size * symbolScale_ * scale / textScale;
            ts.size = static_cast<uint16_t>(std::clamp(size, 0.0, 65535.0));
            ts.angle = static_cast<float>(ts.angle + angle);
            DrawStyle st{};
            st.colour = kBlack;
            ownColour(ts.lineColour, st);
            textAt(content, ts, st, px, py, 0);
        }
    }

    // The displayed content of a text: an attribute text reads "%NAME%" from `attributes` (the object that
    // carries a symbol), else from its own object.
    std::string textFor(DBText* t, const TextSettings& ts, DBObject* attributes) {
        if (!(ts.flags & 1) || !attributes || attributes == DBownerOfElement(t)) {
            int length = 0;
            DBreturnExpandedText(t, &length, nullptr);
            if (length <= 0) return {};
            std::string out(static_cast<std::size_t>(length) + 1, '\0');
            DBreturnExpandedText(t, out.data(), length + 1);
            out.resize(std::strlen(out.c_str()));
            return out;
        }
        char* raw = DBreturnTextString(t);
        std::string s = raw ? raw : "", out;
        Free(raw);
        for (std::size_t i = 0; i < s.size(); ++i) {
            std::size_t end = s[i] == '%' ? s.find('%', i + 1) : std::string::npos;
            if (s[i] != '%' || end == std::string::npos) {
                out += s[i];
                continue;
            }
            if (end == i + 1) {
                out += '%';
            } else if (char* v = DBreturnAttributeValue(attributes, s.substr(i + 1, end - i - 1).c_str())) {
                out += v;
                Free(v);
            }
            i = end;
        }
        return out;
    }

    // An undefined symbol: a circle of 1.5 mm on paper with a cross, so that it is seen and not mistaken.
    void marker(const Placement& place) {
        if (!d_->drawArc || !d_->drawPolyline) return;
        DrawStyle st{};
        st.colour = 0xC00000;
        st.width = kLineWidth;
        double x[5], yv[5];
        const double r = 0.0015;
        const double pts[5][2] = {{r, 0}, {0, r}, {-r, 0}, {0, -r}, {r, 0}};
        for (int i = 0; i < 5; ++i) place.at(pts[i][0], pts[i][1], &x[i], &yv[i]);
        keep(d_->drawArc(d_, st, x[0], yv[0], x[1], yv[1], x[2], yv[2]));
        keep(d_->drawArc(d_, st, x[2], yv[2], x[3], yv[3], x[4], yv[4]));
        keep(d_->drawPolyline(d_, st, x[0], yv[0], x[2], yv[2]));
        keep(d_->drawPolyline(d_, st, x[1], yv[1], x[3], yv[3]));
    }

    void drawText(DBText* t, const Placement& place) {
        if (!d_->drawText) return;
        TextSettings ts{};
        if (DBreturnTextSettings(t, &ts) != 0) return;
        std::string content = textFor(t, ts, nullptr);
        if (content.empty()) return;
        DrawStyle st{};
        st.colour = kBlack;
        ownColour(ts.lineColour, st);
        double px, py;
        place.at(ts.x, ts.y, &px, &py);
        textAt(content, ts, st, px, py, 0);
    }

    // The glyph of a character of a character set, or none.
    DBObject* glyph(int set, uint32_t code) {
        if (!charSegment_ || code > 255 || set < 0) return nullptr;
        uint32_t id = static_cast<uint32_t>(set) * 256 + code;
        auto it = glyphs_.find(id);
        if (it != glyphs_.end()) return it->second;
        DBObject* g = DBobjectFromID2(charSegment_, id, 0);
        glyphs_[id] = g;
        return g;
    }

    // Whether a character set has any glyph (looked up once per set and plot).
    bool setExists(int set) {
        auto it = sets_.find(set);
        if (it != sets_.end()) return it->second;
        bool found = false;
        for (uint32_t c = 0; c < 256 && !found; ++c) found = glyph(set, c) != nullptr;
        sets_[set] = found;
        return found;
    }

    // A text at plot point (px, py): in the strokes of its character set when the work file has one for its
    // font number, else through the device's fonts. `depth` counts glyphs drawn inside glyphs.
    void textAt(const std::string& content, const TextSettings& ts, DrawStyle st, double px, double py, int depth) {
        if (!charSegmentLooked_) {
            charSegment_ = DBsegmentFromID(ctx_, SEG_CHARACTER_TABLES);
            charSegmentLooked_ = true;
        }
        if (!setExists(ts.font)) {
            if (ts.font > 9 &&
                std::find(r_.unknownFonts.begin(), r_.unknownFonts.end(), ts.font) == r_.unknownFonts.end())
                r_.unknownFonts.push_back(ts.font);
            inState(st);
            keep(d_->drawText(d_, st, content.c_str(), &ts, nullptr, px, py, nullptr, nullptr));
            return;
        }
        // Glyph coordinates are in metres on paper for a text of size 1 (1/100 mm); widths in 1/256 of the
        // text's height.
        double textScale = d_->textScale > 0 ? d_->textScale : 1.0;
        double unit = ts.size * textScale;  // plot units per glyph unit
        double height = ts.size * 1e-5 * textScale;
        if (!(height > 0)) return;
        double angle = ts.angle + d_->rotation;
        double ca = std::cos(angle), sa = std::sin(angle);
        double total = DBcalculateTextLen(charSegment_, content.c_str(), ts.font) / 256.0 * height;
        double pen = ts.mode == 2 ? -total : ts.mode == 3 ? -total / 2 : 0;
        DrawStyle stroke = st;
        double lineScale = d_->lineScale > 0 ? d_->lineScale : textScale;
        stroke.width = static_cast<uint16_t>(std::clamp(ts.size / 14.0 * textScale / lineScale, 1.0, 65535.0));
        stroke.lineTypeOrArea = 0;
        Placement at(d_);
        at.cf = 1, at.ox = 0, at.oy = 0, at.cosR = 1, at.sinR = 0, at.px0 = 0, at.py0 = 0;
        at.symbol = true;
        at.cosA = ca;
        at.sinA = sa;
        at.factor = unit;
        // Glyphs drawn inside glyphs may name each other: a text draws at most kGlyphBudget of them in all.
        if (depth == 0) glyphBudget_ = kGlyphBudget;
        for (const char* p = content.c_str(); *p && rc_ == 0 && glyphBudget_ > 0;) {
            uint32_t code = utf8Next(p);
            DBObject* g = glyph(ts.font, code);
            --glyphBudget_;
            double advance = 256 * 0.6;
            if (g) {
                uint32_t w = DBinfoElementOfObjectByNameAsULONG(g, "Breite", 0xFFFFFFFFu);
                if (w != 0xFFFFFFFFu) advance = w;
                at.sx = px + pen * ca;
                at.sy = py + pen * sa;
                for (DBString* s = DBfirstStringElementOfObject(g); s && rc_ == 0; s = DBnextStringElementOfObject(s))
                    drawLine(s, stroke, at);
                // Texts inside a glyph: their size is in hundredths of the glyph's height.
                if (depth < 4)
                    for (DBText* t = DBfirstTextElementOfObject(g); t && rc_ == 0; t = DBnextTextElementOfObject(t)) {
                        TextSettings inner{};
                        if (DBreturnTextSettings(t, &inner) != 0) continue;
                        std::string c = textFor(t, inner, nullptr);
                        if (c.empty()) continue;
                        double ix, iy;
                        at.at(inner.x, inner.y, &ix, &iy);
                        inner.size = static_cast<uint16_t>(std::clamp(inner.size / 100.0 * ts.size, 0.0, 65535.0));
                        inner.angle = static_cast<float>(inner.angle + ts.angle);
                        textAt(c, inner, st, ix, iy, depth + 1);
                    }
            } else if (code != ' ' &&
                       std::find(r_.missingGlyphs.begin(), r_.missingGlyphs.end(), ts.font * 256 + static_cast<int>(code)) ==
                           r_.missingGlyphs.end()) {
                r_.missingGlyphs.push_back(ts.font * 256 + static_cast<int>(code));
            }
            pen += advance / 256.0 * height;
        }
    }

    WorkFile* ctx_;
    PlotDevice* d_;
    PlotRequest& r_;
    std::vector<Visible> visible_;
    std::map<int, DBObject*> definitions_;
    std::map<std::string, DrawOptionHandler> options_;
    Points points_;
    CoarsePoints coarse_;
    std::map<uint32_t, DBObject*> glyphs_;
    std::map<int, bool> sets_;
    DBSegment* charSegment_ = nullptr;
    bool charSegmentLooked_ = false;
    bool lineSymbols_ = false, areaSymbols_ = false;
    std::shared_ptr<const linestyles::Table> styles_; // none when no drawing key has a style
    // Component levels and copies of one styled string, as the explode commands make them at most.
    static constexpr int kStyleDepth = 10, kStyleCopies = 4096;
    DBObject* keysObject_ = nullptr;
    int16_t keys_[100] = {};
    int keyCount_ = 0;
    static constexpr int kGlyphBudget = 4096;
    int glyphBudget_ = 0;
    double symbolScale_ = 1000;
    StateLook selectable_, selected_;
    bool statesUsed_ = false;
    const StateLook* look_ = nullptr;  // the display state of the object being drawn
    int rc_ = 0;
};

} // namespace

int renderWorkFile(WorkFile* ctx, PlotDevice* device, PlotRequest& request) {
    if (!ctx || !device || !(device->scale > 0)) return 1;
    Renderer r(ctx, device, request);
    return r.run();
}

} // namespace tervalo::core::plot
