/*
 * Turns kinds, texts and widths collected from a set of objects into what the shape files and
 * their tables need: file names, field lists, number and date texts, and points in place of arcs.
 * Two chains link the functions: shp_decimalText tries shortGeneral before the slower formatting,
 * and shp_arcPoints takes its circle from shp_circleFrom3Points and its spacing from shp_arcStep.
 * Nothing is kept between calls, so their order is free.
 */
#include "export_rules.h"

#include <cstdint>

#include "codepage.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace tervalo::converters::shapeconv::format {

namespace {

// printf's "%.15g" of a double whose shortest round-trip form has at most 15 digits: those digits are what
// %.15g gives (every 15-digit decimal survives the trip through a double), laid out as %g lays them out
// (plain from 1e-4 to below 1e15, else d.ddde+XX; no trailing zeros). The shortest form is several times
// cheaper than formatting to a precision. False for 16 and 17 digits and for subnormal numbers.
bool shortGeneral(double x, char* text, std::size_t size, std::to_chars_result& out) {
    // Below the normal range fewer digits survive the trip: those go the long way.
    if (x != 0 && std::fabs(x) < std::numeric_limits<double>::min()) return false;
    char sci[32];
    auto r = std::to_chars(sci, sci + sizeof sci, x, std::chars_format::scientific);
    if (r.ec != std::errc()) return false;
    const char* p = sci;
    const char* end = r.ptr;
    bool negative = *p == '-';
    if (negative) ++p;
    const char* e = std::find(p, end, 'e');
    if (e == end) return false;
    char digits[20];
    int count = 0;
    for (const char* q = p; q < e; ++q)
        if (*q != '.') {
            if (count == 17) return false;
            digits[count++] = *q;
        }
    if (count > 15) return false;
    int exponent = 0;
    if (std::from_chars(e + (e[1] == '+' ? 2 : 1), end, exponent).ec != std::errc()) return false;
    char* w = text;
    char* limit = text + size;
    // The longest result, a sign, 15 digits with their point and "e+308", is 22 characters, so
    // this one check covers every write below.
    if (limit - w < 40) return false;
    if (negative) *w++ = '-';
    if (exponent < -4 || exponent >= 15) {
        // The shortest scientific form is already %g's: one digit, the rest after the point, e+XX.
        std::size_t n = static_cast<std::size_t>(end - p);
        std::memcpy(w, p, n);
        out.ptr = w + n;
        out.ec = std::errc();
        return true;
    }
    // The digits stand behind the point: 0.00025 is "2.5e-04", so exponent -4 gives "0.", three
    // zeros and "25".
    if (exponent < 0) {
        *w++ = '0';
        *w++ = '.';
        for (int i = -1; i > exponent; --i)
            *w++ = '0';
        std::memcpy(w, digits, static_cast<std::size_t>(count));
        w += count;
    } else if (count <= exponent + 1) {
        std::memcpy(w, digits, static_cast<std::size_t>(count));
        w += count;
        // A whole number may have lost its zeros: 1500 has digits "15" and exponent 3, so two
        // zeros fill the places down to the units.
        for (int i = count; i <= exponent; ++i)
            *w++ = '0';
    } else {
        std::memcpy(w, digits, static_cast<std::size_t>(exponent + 1));
        w += exponent + 1;
        *w++ = '.';
        std::memcpy(w, digits + exponent + 1, static_cast<std::size_t>(count - exponent - 1));
        w += count - exponent - 1;
    }
    out.ptr = w;
    out.ec = std::errc();
    return true;
}

} // namespace

void shp_decimalText(double v, std::string& out) {
    char text[64];
    std::to_chars_result r{};
    // The rare infinities and NaNs keep printf's own spelling; to_chars with a precision is printf's %.*g.
    if (!std::isfinite(v)) {
        int n = std::snprintf(text, sizeof text, "%.15g", v);
        out.assign(text, static_cast<std::size_t>(std::max(n, 0)));
        return;
    }
    // A value such as 0.1 + 0.2 needs 17 digits, so shortGeneral refuses it and the rounding to 15
    // digits here gives "0.3".
    if (!shortGeneral(v, text, sizeof text, r))
        r = std::to_chars(text, text + sizeof text, v, std::chars_format::general, 15);
    out.assign(text, r.ec == std::errc() ? r.ptr : text);
}

const char* shp_exportSuffix(int kind) {
    switch (kind) {
    case 0:
        return "_null";
    case 1:
        return "_point";
    case 2:
        return "_text";
    case 3:
        return "_arc";
    case 5:
        return "_polygon";
    case 8:
        return "_mpnt";
    case 11:
        return "_pointz";
    case 13:
        return "_arcz";
    case 15:
        return "_polygonz";
    case 18:
        return "_mpntz";
    case 28:
        return "_mpntm";
    case 31:
        return "_mpatch";
    default:
        return "";
    }
}

int shp_exportShapeType(int kind) {
    return kind == SHP_KIND_TEXT ? 1 : kind;
}

// Texts keep their suffix even when alone: base "town" gives "town_text.shp" for them, while arcs
// alone give "town.shp" and arcs beside another kind "town_arc.shp".
std::string shp_exportFileName(const std::string& base, int kind, int usedKinds) {
    if (usedKinds == 1 && kind != SHP_KIND_TEXT) return base + ".shp";
    return base + shp_exportSuffix(kind) + ".shp";
}

bool shp_fieldKindOfInfoCode(int code, FieldKind* kind) {
    // `kind` stays untouched here, so the caller must look at the result first.
    if (code == 0) return false;
    if (code >= 3 && code <= 7)
        *kind = FieldKind::Integer;
    else if (code == 10)
        *kind = FieldKind::Double;
    else if (code == 12)
        *kind = FieldKind::Date;
    else
        *kind = FieldKind::Text;
    return true;
}

std::string shp_exportDateText(const std::string& text) {
    int y = 0, m = 0, d = 0;
    // sscanf stops after the third number, so "2024-05-17 10:30" also gives "20240517". The bounds
    // keep the year to four digits and month and day to two, which makes the result exactly eight
    // characters.
    if (std::sscanf(text.c_str(), "%d-%d-%d", &y, &m, &d) == 3 && y && m && d && y > 0 && y < 10000 &&
        m > 0 && m < 100 && d > 0 && d < 100) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, d);
        return buf;
    }
    return text;
}

std::vector<FieldDef> shp_defineFields(int kind, const std::vector<ExportField>& attributes, bool fullSet,
                                       const FieldSetWidths& w) {
    std::vector<FieldDef> f;
    // Raises a width below 1 to 1; `w.text`, for one, is 0 unless the caller sets it.
    auto add = [&](const char* name, FieldKind k, int width, int decimals) {
        f.push_back(FieldDef{name, k, width < 1 ? 1 : width, decimals});
    };
    add("OBJ_ID", FieldKind::Text, 17, 0);
    if (fullSet) {
        add("ObjName", FieldKind::Text, w.name, 0);
        add("ObjKeys", FieldKind::Text, w.keys, 0);
    }
    for (const auto& a : attributes)
        if (!a.skip)
            f.push_back(FieldDef{a.name, a.kind, a.width < 1 ? 1 : a.width,
                                 a.kind == FieldKind::Double ? a.decimals : 0});
    if (!fullSet) return f;
    switch (kind) {
    case 1:
    case 8:
    case 11:
    case 18:
        add("SymbolNr", FieldKind::Integer, 5, 0);
        add("ANGLE", FieldKind::Double, 15, 6);
        add("winkel360", FieldKind::Double, 12, 6);
        break;
    case 3:
    case 5:
    case 13:
    case 15:
    case 23:
    case 25:
        add("ZSchluesse", FieldKind::Integer, 5, 0);
        add("Fschluesse", FieldKind::Integer, 5, 0);
        break;
    case SHP_KIND_TEXT:
        add("ZSchluesse", FieldKind::Integer, 5, 0);
        add("alpha", FieldKind::Double, 12, 6);
        add("beta", FieldKind::Double, 12, 6);
        add("FSchluesse", FieldKind::Integer, 5, 0);
        add("textart", FieldKind::Integer, 5, 0);
        add("texthoehe", FieldKind::Integer, 5, 0);
        add("stdlinlang", FieldKind::Double, 5, 0);
        add("textString", FieldKind::Text, w.text, 0);
        add("standlinie", FieldKind::Integer, 16, 0);
        add("textmode", FieldKind::Integer, 5, 0);
        add("expanded", FieldKind::Text, w.text, 0);
        add("winkel360", FieldKind::Double, 12, 6);
        break;
    default:
        break;
    }
    return f;
}

std::size_t shp_storedTextLength(const std::string& utf8, int codePage) {
    if (codePage == 0 || codePage == CODEPAGE_UTF8) return utf8.size();
    std::string why, out;
    auto codec = TextCodec::create(codePage, &why);
    bool cut = false;
    // The limit of size_t(-1) lets the text convert whole, so the size is the full need. A code
    // page without a codec also answers SIZE_MAX, so test for that before calculating with the
    // result.
    if (!codec || !codec->fromUtf8(utf8, static_cast<std::size_t>(-1), out, &cut)) return SIZE_MAX;
    return out.size();
}

int shp_storedTextBound(int bytes, int characters, int codePage) {
    if (codePage == 0 || codePage == CODEPAGE_UTF8) return bytes;
    bool doubleByte = codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950;
    // Five ASCII characters are 5 bytes and stay 5, while five characters of three bytes each are
    // bounded by 10 instead of 15.
    return doubleByte ? std::min(bytes, 2 * characters) : characters;
}

int shp_utf8Characters(const std::string& utf8) {
    int n = 0;
    for (unsigned char c : utf8)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

bool shp_circleFrom3Points(const Vertex& a, const Vertex& b, const Vertex& c, double* cx, double* cy,
                           double* r) {
    double d1x = b.x - a.x, d1y = b.y - a.y, d2x = c.x - b.x, d2y = c.y - b.y;
    if ((std::fabs(d1x) < 0.001 && std::fabs(d1y) < 0.001) ||
        (std::fabs(d2x) < 0.001 && std::fabs(d2y) < 0.001))
        return false;
    // Bisector 1: m1 + s * n1 with n1 the unit normal of chord a-b; bisector 2: m2 + t * n2.
    double l1 = std::hypot(d1x, d1y);
    double n1x = -d1y / l1, n1y = d1x / l1;
    double n2x = -d2y, n2y = d2x;
    double m1x = (a.x + b.x) / 2, m1y = (a.y + b.y) / 2, m2x = (b.x + c.x) / 2, m2y = (b.y + c.y) / 2;
    // Cramer's rule for m1 + s * n1 = m2 + t * n2, of which only `s` is needed. The points (1,0),
    // (0,1), (-1,0) give det -1.414 and s 0.707, hence centre (0,0) and radius 1.
    double det = n1x * (-n2y) - n1y * (-n2x);
    if (std::fabs(det) < 1e-12) return false;
    double rx = m2x - m1x, ry = m2y - m1y;
    double s = (rx * (-n2y) - ry * (-n2x)) / det;
    // n1 has length 1, so `s` is a distance in coordinate units, as the limit is. Nearly straight
    // points, whose centre lies very far off, end here. A false return leaves the outputs unset.
    if (!std::isfinite(s) || std::fabs(s) > 100000) return false;
    *cx = m1x + s * n1x;
    *cy = m1y + s * n1y;
    *r = std::hypot(a.x - *cx, a.y - *cy);
    return true;
}

// The square root is half the chord that bows 0.03 from a circle of radius r, so r = 10 gives
// 0.774 / 10 = 0.0774 radians. The floor of 0.01 takes over at a radius of about 600 and limits a
// full turn to some 630 points.
double shp_arcStep(double r) {
    if (r < 0.8) return 0.1;
    double step = std::sqrt(r * r - (r - 0.03) * (r - 0.03)) / r;
    return step < 0.01 ? 0.01 : step;
}

std::vector<Vertex> shp_arcPoints(const Vertex& prev, const Vertex& arc, const Vertex& next) {
    std::vector<Vertex> out;
    // Three points on a line stay as they are (their bisectors never meet).
    double area = (arc.x - prev.x) * (next.y - prev.y) - (next.x - prev.x) * (arc.y - prev.y);
    // Also catches `prev` equal to `next`. The test is for exact zero: points almost on a line go
    // on to the circle and, when that fails, `arc` is dropped.
    if (area == 0) {
        out.push_back(arc);
        out.push_back(next);
        return out;
    }
    double cx, cy, r;
    if (!shp_circleFrom3Points(prev, arc, next, &cx, &cy, &r)) {
        out.push_back(next);
        return out;
    }
    double start = std::atan2(prev.y - cy, prev.x - cx);
    double end = std::atan2(next.y - cy, next.x - cx);
    double step = shp_arcStep(r);
    if (area > 0) {
        // A positive area means a counter-clockwise turn, so the end angle has to lie above the
        // start; atan2 wraps at pi and may put it a turn too low.
        if (end < start) end += 2 * M_PI;
        // Stopping half a step early keeps the last point from crowding `next`: the half circle
        // from (1,0) through (0,1) to (-1,0) has step 0.243 and gets 12 points, then `next` after
        // the remaining 0.224.
        for (int k = 1; start + k * step < end - step / 2; ++k)
            out.push_back(
                {cx + r * std::cos(start + k * step), cy + r * std::sin(start + k * step), arc.z, 0});
    } else {
        if (end > start) end -= 2 * M_PI;
        for (int k = 1; start - k * step > end + step / 2; ++k)
            out.push_back(
                {cx + r * std::cos(start - k * step), cy + r * std::sin(start - k * step), arc.z, 0});
    }
    out.push_back(next);
    return out;
}

} // namespace tervalo::converters::shapeconv::format
