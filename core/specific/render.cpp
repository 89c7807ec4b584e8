// The renderer: draws the work file through a plot device.
//
// Promises: only what lies in the device's window is handed to the callbacks, in drawing order: the area
// fills of every visible object first, then the lines (area outlines included), then symbols and point
// elements, then texts, so that no fill covers a line or a text of another object. Visible objects are those
// of the switched-on user segments (1..65000 but the trash and tracer segments) in selectable plans whose
// extent meets the window, or the caller's list. Plot coordinates are work-file coordinates less the
// request's lower left corner.
//
// Styles: an element's own colour (an active colour set) wins; otherwise lines are black, 0.18 mm wide, and
// areas take a light fill by their area key. A symbol is drawn from its definition object in segment 65534
// (strings in millimetres at the symbol scale); an undefined symbol is drawn as a marker and reported.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "basic.h"
#include "codes.h"
#include "database.h"
#include "system.h"
#include "internal/rasterdraw.h"
#include "internal/render.h"
#include "internal/styles.h"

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

// Places geometry: work-file coordinates to plot coordinates (times the coordinate factor, less the offset,
// turned by the rotation, plus the origin), optionally through a symbol's own transform first.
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
        collect();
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
                setPlanScales(visible_[i].planScale);
                drawObject(visible_[i].object, pass);
            }
        }
        // Objects with a draw option come last: the option draws over the map and says whether the object
        // is drawn the standard way as well.
        for (std::size_t i = 0; i < visible_.size() && rc_ == 0; ++i) {
            if (!visible_[i].option) continue;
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
                double scale = ps.scale > 0 ? ps.scale : 1000.0;
                for (DBObject* o = DBfirstObjectOfPlan(p); o; o = DBnextObjectOfPlan(o))
                    if (inWindow(o)) visible_.push_back({o, scale, optionOf(o)});
            }
        }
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
                    if (signatureFill(o, ss, &fill)) drawArea(s, fill, place);
                } else if (pass == 1) {
                    drawLine(s, signatureLine(o, ss), place);
                }
            }
            break;
        case 2:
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
                keep(d_->drawIcon(d_, st, px, py, ps.icon, 0, 0, 0, 0, ps.sizeAndReference));
            }
            break;
        default:
            for (DBText* t = DBfirstTextElementOfObject(o); t && rc_ == 0; t = DBnextTextElementOfObject(t))
                drawText(t, place);
        }
    }

    // A string's line: its own colour, else the drawing-key entry of the signature table for the object and
    // its DKY, else the default.
    DrawStyle signatureLine(DBObject* o, const StringSettings& ss) {
        DrawStyle st = lineStyle(ss);
        if (ss.lineColour.active == -1 || r_.signatureSlot <= 0) return st;
        int index = DBsignaturFindDrawingkeyEntry(ctx_, o, ss.dky, r_.signatureSlot);
        DrawingkeyEntry e{};
        if (index <= 0 || DBsignaturReturnDrawingkeyEntry(ctx_, r_.signatureSlot, index, &e, nullptr, nullptr) != 0)
            return st;
        st.flags = 0;
        st.colour = static_cast<int32_t>(e.colour & 0xFFFFFFu);
        if (e.size > 0) st.width = static_cast<uint16_t>(std::min(e.size, 65535));
        st.lineTypeOrArea = static_cast<uint8_t>(e.lineType >= 0 && e.lineType <= 15 ? e.lineType : 0);
        return st;
    }

    // An area's fill: its own colour, else the area-key entry (a hatch, or a fill when its flags say so; an
    // entry with neither leaves the area unfilled), else the default. Answers false for no fill.
    bool signatureFill(DBObject* o, const StringSettings& ss, DrawStyle* fill) {
        *fill = fillStyle(ss);
        if (ss.areaColour.active == -1 || r_.signatureSlot <= 0) return true;
        int index = DBsignaturFindAreakeyEntry(ctx_, o, ss.dka, r_.signatureSlot);
        AreakeyEntry e{};
        if (index <= 0 || DBsignaturReturnAreakeyEntry(ctx_, r_.signatureSlot, index, &e, nullptr, nullptr) != 0)
            return true;
        bool hatch = e.hatch1 >= 1 && e.hatch1 <= 15;
        if (!hatch && !(e.flags & 0x80)) return false;
        fill->flags = 0;
        fill->colour = static_cast<int32_t>(e.colour & 0xFFFFFFu);
        fill->lineTypeOrArea = static_cast<uint8_t>(hatch ? e.hatch1 : 0);
        return true;
    }

    void keep(int result) {
        if (result && !rc_) rc_ = result;
    }

    // Walks a string's pieces: straight segments, arcs (a middle and an end point of link code 2) and jumps.
    template <class Segment, class Arc>
    void pieces(const Points& p, const Placement& place, Segment seg, Arc arc) {
        double px = 0, py = 0;
        place.at(p.xyz[0], p.xyz[1], &px, &py);
        for (int i = 1; i < p.count && rc_ == 0; ++i) {
            double x, y;
            place.at(p.xyz[3 * i], p.xyz[3 * i + 1], &x, &y);
            uint8_t link = p.links[i];
            if (link == 3) {
                px = x;
                py = y;
                continue;
            }
            if (link == 2 && i + 1 < p.count && p.links[i + 1] == 2) {
                double ex, ey;
                place.at(p.xyz[3 * (i + 1)], p.xyz[3 * (i + 1) + 1], &ex, &ey);
                arc(px, py, x, y, ex, ey);
                px = ex;
                py = ey;
                ++i;
                continue;
            }
            seg(px, py, x, y);
            px = x;
            py = y;
        }
    }

    void drawLine(const DBItem* s, DrawStyle st, const Placement& place) {
        if (!points_.read(s) || points_.count < 2 || !d_->drawPolyline) return;
        pieces(
            points_, place, [&](double a, double b, double c, double e) { keep(d_->drawPolyline(d_, st, a, b, c, e)); },
            [&](double a, double b, double c, double e, double f, double g) {
                if (d_->drawArc)
                    keep(d_->drawArc(d_, st, a, b, c, e, f, g));
                else
                    keep(d_->drawPolyline(d_, st, a, b, f, g));
            });
    }

    void drawArea(const DBItem* s, DrawStyle st, const Placement& place) {
        if (!points_.read(s) || points_.count < 3 || !d_->beginArea || !d_->endArea) return;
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
            points_, place,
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
            });
        closeRing();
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

    void drawSymbol(DBSymbol* y, Placement place) {
        SymbolSettings ss{};
        if (DBreturnSymbolSettings(y, &ss) != 0) return;
        double scale = ss.scale > 0 ? ss.scale : 1.0;
        // The signature table may draw the symbol as another one.
        if (r_.signatureSlot > 0) {
            int index = DBsignaturFindSymbolEntry(ctx_, DBownerOfElement(y), ss.number, r_.signatureSlot);
            SymbolEntry e{};
            if (index > 0 && DBsignaturReturnSymbolEntry(ctx_, r_.signatureSlot, index, &e) == 0) {
                int target = e.count > 0 ? e.list[0] : e.target;
                if (target) ss.number = static_cast<int16_t>(target);
            }
        }
        DBObject* def = symbolDefinition(ss.number);
        place.symbol = true;
        place.sx = ss.x;
        place.sy = ss.y;
        place.cosA = std::cos(ss.angle);
        place.sinA = std::sin(ss.angle);
        // Definitions are drawn in millimetres on paper at the symbol scale.
        place.factor = 0.001 * symbolScale_ * scale;
        if (!def) {
            if (std::find(r_.missingSymbols.begin(), r_.missingSymbols.end(), ss.number) == r_.missingSymbols.end())
                r_.missingSymbols.push_back(ss.number);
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
    }

    // An undefined symbol: a circle of 1.5 mm with a cross, so that it is seen and not mistaken.
    void marker(const Placement& place) {
        if (!d_->drawArc || !d_->drawPolyline) return;
        DrawStyle st{};
        st.colour = 0xC00000;
        st.width = kLineWidth;
        double x[5], yv[5];
        const double pts[5][2] = {{1.5, 0}, {0, 1.5}, {-1.5, 0}, {0, -1.5}, {1.5, 0}};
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
        int length = 0;
        DBreturnExpandedText(t, &length, nullptr);
        if (length <= 0) return;
        text_.resize(static_cast<std::size_t>(length) + 1);
        DBreturnExpandedText(t, text_.data(), length + 1);
        DrawStyle st{};
        st.colour = kBlack;
        ownColour(ts.lineColour, st);
        double px, py;
        place.at(ts.x, ts.y, &px, &py);
        keep(d_->drawText(d_, st, text_.data(), &ts, nullptr, px, py, nullptr, nullptr));
    }

    WorkFile* ctx_;
    PlotDevice* d_;
    PlotRequest& r_;
    std::vector<Visible> visible_;
    std::map<int, DBObject*> definitions_;
    std::map<std::string, DrawOptionHandler> options_;
    Points points_;
    std::vector<char> text_;
    double symbolScale_ = 1000;
    int rc_ = 0;
};

} // namespace

int renderWorkFile(WorkFile* ctx, PlotDevice* device, PlotRequest& request) {
    if (!ctx || !device || !(device->scale > 0)) return 1;
    Renderer r(ctx, device, request);
    return r.run();
}

} // namespace tervalo::core::plot
