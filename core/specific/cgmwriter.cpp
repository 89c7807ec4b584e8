// The CGM writer behind "SaveAs FORMAT/gausz" (or FORMAT/CGM): the open plan as a Computer Graphics Metafile
// in the binary encoding (ISO/IEC 8632-3), version 1 elements only, so that every CGM reader takes it.
//
// Promises: the file holds one picture whose VDC are the plan's work-file coordinates as 64-bit reals (no
// transformation): the renderer draws the plan's objects, with the signature table and the symbol and
// character tables, through a plot device whose callbacks write polylines, three-point arcs, polygons (the
// areas, drawn first) and texts. The picture is written to a partial file beside its name and renamed over it
// only when it is whole, so a failure leaves no file and never half of one.
//
// Element layout (8632-3, 5.4): a 16-bit header word class << 12 | id << 5 | length, the long form (length
// 31, then a 15-bit length with the partition flag 0x8000) above 30 bytes, partitions of at most 32766 bytes,
// and a pad byte after an odd parameter list.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "basic.h"
#include "codes.h"
#include "database.h"
#include "internal/render.h"
#include "internal/styles.h"

namespace tervalo::core::plot {
namespace {

class CgmEncoder {
  public:
    // One element with its parameter bytes.
    void element(int cls, int id, const std::string& p) {
        std::size_t n = p.size();
        if (n <= 30) {
            word(static_cast<uint16_t>(cls << 12 | id << 5 | static_cast<int>(n)));
            out_ += p;
            if (n & 1) out_ += '\0';
            return;
        }
        word(static_cast<uint16_t>(cls << 12 | id << 5 | 31));
        constexpr std::size_t kPart = 32766; // even, so that only the last partition may need a pad
        for (std::size_t at = 0; at < n; at += kPart) {
            std::size_t len = std::min(kPart, n - at);
            bool more = at + len < n;
            word(static_cast<uint16_t>((more ? 0x8000 : 0) | len));
            out_.append(p, at, len);
        }
        if (n & 1) out_ += '\0';
    }
    const std::string& bytes() const { return out_; }

    // Parameter encoders.
    static void i16(std::string& p, int v) {
        auto u = static_cast<uint16_t>(static_cast<int16_t>(v));
        p += static_cast<char>(u >> 8);
        p += static_cast<char>(u & 0xFF);
    }
    static void real64(std::string& p, double v) {
        uint64_t u;
        std::memcpy(&u, &v, 8);
        for (int i = 7; i >= 0; --i)
            p += static_cast<char>((u >> (8 * i)) & 0xFF);
    }
    // The default real precision (fixed point 16.16): a signed whole part and an unsigned fraction.
    static void real32fixed(std::string& p, double v) {
        double whole = std::floor(v);
        i16(p, static_cast<int>(std::clamp(whole, -32768.0, 32767.0)));
        auto frac = static_cast<uint16_t>(std::clamp((v - whole) * 65536.0, 0.0, 65535.0));
        p += static_cast<char>(frac >> 8);
        p += static_cast<char>(frac & 0xFF);
    }
    static void text(std::string& p, const std::string& s) {
        std::string t = s.substr(0, 254);
        p += static_cast<char>(t.size());
        p += t;
    }
    static void colour(std::string& p, uint32_t rgb) {
        p += static_cast<char>((rgb >> 16) & 0xFF);
        p += static_cast<char>((rgb >> 8) & 0xFF);
        p += static_cast<char>(rgb & 0xFF);
    }

  private:
    void word(uint16_t w) {
        out_ += static_cast<char>(w >> 8);
        out_ += static_cast<char>(w & 0xFF);
    }
    std::string out_;
};

// Texts of the work file are UTF-8; the metafile's second character set is the right half of ISO 8859-1.
std::string latin1(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if ((c & 0xE0) == 0xC0 && i + 1 < s.size()) {
            unsigned v = (c & 0x1F) << 6 | (static_cast<unsigned char>(s[i + 1]) & 0x3F);
            out += v < 0x100 ? static_cast<char>(v) : '?';
            ++i;
        } else {
            while (i + 1 < s.size() && (static_cast<unsigned char>(s[i + 1]) & 0xC0) == 0x80)
                ++i;
            out += '?';
        }
    }
    return out;
}

struct CgmData {
    CgmEncoder cgm;
    std::vector<double> line; // the polyline being collected: x, y, ...
    DrawStyle lineStyle{};
    bool area = false;
    std::vector<double> ring; // the outline being collected
    uint32_t lastColour = 0xFFFFFFFFu;
    double lastWidth = -1;
};

CgmData* dataOf(PlotDevice* d) {
    return static_cast<CgmData*>(d->driverData);
}

// Line widths in VDC (ground metres): 1/100 mm on paper at the line scale.
double widthOf(const PlotDevice* d, DrawStyle s) {
    double scale = d->lineScale > 0 ? d->lineScale : d->scale;
    return s.width * 1e-5 * scale;
}

void points(std::string& p, const std::vector<double>& xy) {
    for (double v : xy)
        CgmEncoder::real64(p, v);
}

void flushLine(PlotDevice* d) {
    CgmData* c = dataOf(d);
    if (c->line.size() < 4) {
        c->line.clear();
        return;
    }
    uint32_t rgb = rgbOf(c->lineStyle);
    if (rgb != c->lastColour) {
        std::string p;
        CgmEncoder::colour(p, rgb);
        c->cgm.element(5, 4, p); // LINE COLOUR
        c->lastColour = rgb;
    }
    double w = widthOf(d, c->lineStyle);
    if (w != c->lastWidth) {
        std::string p;
        CgmEncoder::real64(p, w);
        c->cgm.element(5, 3, p); // LINE WIDTH (absolute: VDC)
        c->lastWidth = w;
    }
    std::string p;
    points(p, c->line);
    c->cgm.element(4, 1, p); // POLYLINE
    c->line.clear();
}

bool sameStyle(const DrawStyle& a, const DrawStyle& b) {
    return a.flags == b.flags && a.colour == b.colour && a.width == b.width &&
           a.lineTypeOrArea == b.lineTypeOrArea;
}

int cbPolyline(PlotDevice* d, DrawStyle s, double x1, double y1, double x2, double y2) {
    CgmData* c = dataOf(d);
    if (c->area) {
        if (c->ring.empty() || c->ring[c->ring.size() - 2] != x1 || c->ring.back() != y1) {
            c->ring.push_back(x1);
            c->ring.push_back(y1);
        }
        c->ring.push_back(x2);
        c->ring.push_back(y2);
        return 0;
    }
    // Connected segments of one style become one polyline.
    bool continues = !c->line.empty() && sameStyle(s, c->lineStyle) && c->line[c->line.size() - 2] == x1 &&
                     c->line.back() == y1;
    if (!continues) {
        flushLine(d);
        c->lineStyle = s;
        c->line = {x1, y1};
    }
    c->line.push_back(x2);
    c->line.push_back(y2);
    return 0;
}

int cbArc(PlotDevice* d, DrawStyle s, double xa, double ya, double xb, double yb, double xc, double yc) {
    CgmData* c = dataOf(d);
    if (c->area) {
        // An outline takes its arc as a chain of short chords (eight to the arc).
        double mx, my, r;
        double ax = xb - xa, ay = yb - ya, bx = xc - xa, by = yc - ya;
        double den = 2 * (ax * by - ay * bx);
        if (std::fabs(den) < 1e-18) return cbPolyline(d, s, xa, ya, xc, yc);
        double a2 = ax * ax + ay * ay, b2 = bx * bx + by * by;
        mx = xa + (by * a2 - ay * b2) / den;
        my = ya + (ax * b2 - bx * a2) / den;
        r = std::hypot(xa - mx, ya - my);
        double t1 = std::atan2(ya - my, xa - mx), t3 = std::atan2(yc - my, xc - mx);
        bool ccw = den > 0;
        double sweep = t3 - t1;
        if (ccw && sweep < 0) sweep += 2 * M_PI;
        if (!ccw && sweep > 0) sweep -= 2 * M_PI;
        double px = xa, py = ya;
        for (int i = 1; i <= 8; ++i) {
            double t = t1 + sweep * i / 8;
            double qx = i == 8 ? xc : mx + r * std::cos(t), qy = i == 8 ? yc : my + r * std::sin(t);
            cbPolyline(d, s, px, py, qx, qy);
            px = qx, py = qy;
        }
        return 0;
    }
    flushLine(d);
    c->lineStyle = s;
    c->line = {xa, ya};
    std::string p;
    uint32_t rgb = rgbOf(s);
    if (rgb != c->lastColour) {
        std::string q;
        CgmEncoder::colour(q, rgb);
        c->cgm.element(5, 4, q);
        c->lastColour = rgb;
    }
    double w = widthOf(d, s);
    if (w != c->lastWidth) {
        std::string q;
        CgmEncoder::real64(q, w);
        c->cgm.element(5, 3, q);
        c->lastWidth = w;
    }
    points(p, {xa, ya, xb, yb, xc, yc});
    c->cgm.element(4, 13, p); // CIRCULAR ARC 3 POINT
    c->line.clear();
    return 0;
}

int cbBeginArea(PlotDevice* d, DrawStyle, int mode, int) {
    CgmData* c = dataOf(d);
    if (mode != 1) return 0;
    flushLine(d);
    c->area = true;
    c->ring.clear();
    return 0;
}

int cbEndArea(PlotDevice* d, DrawStyle s, int mode, int) {
    CgmData* c = dataOf(d);
    if (mode != 1 || !c->area) return 0;
    c->area = false;
    if (c->ring.size() < 6) return 0;
    std::string p;
    // A hatch becomes the metafile's hatch of the nearest direction; a fill is solid.
    int hatch = s.lineTypeOrArea & 0x0F;
    CgmEncoder::i16(p, hatch ? 3 : 1);
    c->cgm.element(5, 22, p); // INTERIOR STYLE: solid 1, hatch 3
    if (hatch) {
        static const int kHatch[16] = {0, 1, 2, 4, 3, 5, 6, 1, 2, 4, 3, 5, 6, 3, 4, 6};
        p.clear();
        CgmEncoder::i16(p, kHatch[hatch]);
        c->cgm.element(5, 24, p); // HATCH INDEX
    }
    p.clear();
    CgmEncoder::colour(p, rgbOf(s));
    c->cgm.element(5, 23, p); // FILL COLOUR
    p.clear();
    points(p, c->ring);
    c->cgm.element(4, 7, p); // POLYGON
    c->ring.clear();
    return 0;
}

int cbText(PlotDevice* d, DrawStyle s, const char* text, const TextSettings* ts, void*, double x, double y,
           const char*, int*) {
    if (!text || !*text || !ts) return 0;
    flushLine(d);
    CgmData* c = dataOf(d);
    double height = ts->size * 1e-5 * (d->textScale > 0 ? d->textScale : d->scale);
    if (!(height > 0)) return 0;
    double angle = ts->angle + d->rotation;
    std::string p;
    CgmEncoder::colour(p, rgbOf(s));
    c->cgm.element(5, 14, p); // TEXT COLOUR
    p.clear();
    CgmEncoder::real64(p, height);
    c->cgm.element(5, 15, p); // CHARACTER HEIGHT
    p.clear();
    // Up vector, then base vector, both of the text's height.
    for (double v : {-std::sin(angle) * height, std::cos(angle) * height, std::cos(angle) * height,
                     std::sin(angle) * height})
        CgmEncoder::real64(p, v);
    c->cgm.element(5, 16, p); // CHARACTER ORIENTATION
    p.clear();
    CgmEncoder::i16(p, ts->mode == 2 ? 3 : ts->mode == 3 ? 2 : 1); // left 1, centre 2, right 3
    CgmEncoder::i16(p, 4);                                         // base line
    CgmEncoder::real32fixed(p, 0);
    CgmEncoder::real32fixed(p, 0);
    c->cgm.element(5, 18, p); // TEXT ALIGNMENT
    p.clear();
    CgmEncoder::real64(p, x);
    CgmEncoder::real64(p, y);
    CgmEncoder::i16(p, 1); // final
    CgmEncoder::text(p, latin1(text));
    c->cgm.element(4, 4, p); // TEXT
    return 0;
}

int cbIcon(PlotDevice*, DrawStyle, double, double, int, int, int, int, int, int) {
    return 0;
}

void beginMetafile(CgmEncoder& cgm, const std::string& name, const std::string& description, double x1,
                   double y1, double x2, double y2) {
    std::string p;
    CgmEncoder::text(p, name);
    cgm.element(0, 1, p); // BEGIN METAFILE
    p.clear();
    CgmEncoder::i16(p, 1);
    cgm.element(1, 1, p); // METAFILE VERSION 1
    p.clear();
    CgmEncoder::text(p, description);
    cgm.element(1, 2, p); // METAFILE DESCRIPTION
    p.clear();
    CgmEncoder::i16(p, 1);
    cgm.element(1, 3, p); // VDC TYPE real
    p.clear();
    CgmEncoder::i16(p, 1);
    CgmEncoder::i16(p, -1);
    CgmEncoder::i16(p, 1);
    cgm.element(1, 11, p); // METAFILE ELEMENT LIST: the drawing set
    p.clear();
    {
        // The VDC as 64-bit floating point (8632-3: exponent width 12, fraction 52).
        std::string q;
        CgmEncoder::i16(q, 0);
        CgmEncoder::i16(q, 12);
        CgmEncoder::i16(q, 52);
        CgmEncoder inner;
        inner.element(3, 2, q);            // VDC REAL PRECISION
        cgm.element(1, 12, inner.bytes()); // METAFILE DEFAULTS REPLACEMENT
    }
    CgmEncoder::text(p, "SANS-SERIF");
    cgm.element(1, 13, p); // FONT LIST
    p.clear();
    CgmEncoder::i16(p, 0); // 94-character set: ASCII
    CgmEncoder::text(p, "B");
    CgmEncoder::i16(p, 1); // 96-character set: the right half of ISO 8859-1
    CgmEncoder::text(p, "A");
    cgm.element(1, 14, p); // CHARACTER SET LIST
    p.clear();
    CgmEncoder::i16(p, 1);
    cgm.element(1, 15, p); // CHARACTER CODING ANNOUNCER: basic 8-bit
    p.clear();
    CgmEncoder::text(p, name);
    cgm.element(0, 3, p); // BEGIN PICTURE
    p.clear();
    CgmEncoder::i16(p, 1);
    cgm.element(2, 2, p); // COLOUR SELECTION MODE direct
    p.clear();
    CgmEncoder::i16(p, 1);
    cgm.element(2, 3, p); // line widths given in plan units, not scaled
    p.clear();
    for (double v : {x1, y1, x2, y2})
        CgmEncoder::real64(p, v);
    cgm.element(2, 6, p); // VDC EXTENT
    p.clear();
    CgmEncoder::colour(p, 0xFFFFFF);
    cgm.element(2, 7, p);  // BACKGROUND COLOUR
    cgm.element(0, 4, ""); // BEGIN PICTURE BODY
    p.clear();
    CgmEncoder::i16(p, 0);
    cgm.element(5, 30, p); // EDGE VISIBILITY off: areas are outlined by their own lines
}

} // namespace

int writeCgm(WorkFile* ctx, DBPlan* plan, const std::string& file, const std::string& description,
             int signatureSlot) {
    PlanSettings ps{};
    if (!plan || DBreturnPlanSettings(plan, &ps) != 0) return ERR_ARGUMENTS;
    std::vector<DBObject*> objects;
    double x1 = 1e300, y1 = 1e300, x2 = -1e300, y2 = -1e300;
    for (DBObject* o = DBfirstObjectOfPlan(plan); o; o = DBnextObjectOfPlan(o)) {
        objects.push_back(o);
        ObjectSettings os{};
        if (DBreturnObjectSettings(o, &os) == 0 && os.xmax >= os.xmin) {
            x1 = std::min(x1, os.xmin), y1 = std::min(y1, os.ymin);
            x2 = std::max(x2, os.xmax), y2 = std::max(y2, os.ymax);
        }
    }
    if (!(x2 > x1) || !(y2 > y1)) x1 = ps.xmin, y1 = ps.ymin, x2 = ps.xmax, y2 = ps.ymax;
    if (!(x2 > x1)) x2 = x1 + 1;
    if (!(y2 > y1)) y2 = y1 + 1;
    CgmData data;
    beginMetafile(data.cgm, ps.name, description, x1, y1, x2, y2);

    PlotDevice d{};
    d.colours[0] = 0xFFFFFF;
    for (int i = 1; i <= 16; ++i)
        d.colours[i] = kPenColours[i - 1];
    d.printing = 1;
    d.deviceOpen = 1;
    d.ctx = ctx;
    d.title = ps.name;
    d.driverData = &data;
    d.scale = ps.scale > 0 ? ps.scale : 1000;
    d.lineScale = d.scale;
    d.textScale = d.scale;
    d.auxScale = 1;
    d.coordinateFactor = 1; // the work file's coordinates as they are
    d.windowLeft = x1, d.windowBottom = y1, d.windowRight = x2, d.windowTop = y2;
    d.pixelSize = 0.0254 / 600;
    d.drawPolyline = cbPolyline;
    d.drawArc = cbArc;
    d.drawText = cbText;
    d.beginArea = cbBeginArea;
    d.endArea = cbEndArea;
    d.drawIcon = cbIcon;
    PlotRequest request;
    request.signatureSlot = signatureSlot;
    request.objects = &objects;
    int rc = renderWorkFile(ctx, &d, request);
    flushLine(&d);
    if (rc != 0) return rc;
    data.cgm.element(0, 5, ""); // END PICTURE
    data.cgm.element(0, 2, ""); // END METAFILE

    std::string partial = file + ".part";
    std::FILE* f = std::fopen(partial.c_str(), "wb");
    if (!f) return ERR_WRITE;
    const std::string& bytes = data.cgm.bytes();
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fflush(f) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(partial.c_str(), file.c_str()) != 0) {
        unlink(partial.c_str());
        return ERR_WRITE;
    }
    return 0;
}

} // namespace tervalo::core::plot
