// ExplodeMultilineText, QXB_EBJR2LT and QXB_TextPos: rework existing texts in place. The first splits a text
// with line breaks into one text per line stacked by the line spacing (optionally centred where the block
// stood); the second puts an attribute text "%EBJR%" behind each text of the selected objects; the third
// moves the texts of the open plan from one scheme of reference points to another. Each is one undo step:
// every object is kept before its first change, and objects of plans that may not be written are left alone.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "editing/edit_common.h"
#include "editing/kept_objects.h"

namespace {
constexpr double kHalfPi = 1.5707963267948966;
// Character-table units per unit of size, times the size unit: plan length = units × size × scale × this.
constexpr double kTextUnit = 3.90625e-8;

struct MemoryText {
    char* text = nullptr;
    ~MemoryText() { Free(text); }
};

double mlt_defaultTextScale(WorkFile* ctx) {
    PlanSettings ps{};
    if (DBPlan* plan = DBgetOpenPlan(ctx); plan && DBreturnPlanSettings(plan, &ps, 1) == 0) return ps.scale;
    for (DBSegment* s = DBfirstSegment(ctx); s; s = DBnextSegment(s)) {
        SegmentSettings ss{};
        if (DBreturnSegmentSettings(s, &ss, 1) != 0 || ss.number > 65000) continue;
        if (DBPlan* plan = DBfirstPlanOfSegment(s); plan && DBreturnPlanSettings(plan, &ps, 1) == 0)
            return ps.scale;
    }
    return 250;
}

// Plan and local coordinates about origin (ox, oy) and direction a, v measured to the right: mode 1 local to
// plan, mode 2 plan to local.
void dim_localTransform(int mode, double ox, double oy, double a, double* u, double* v, double* x,
                        double* y) {
    double c = std::cos(a), s = std::sin(a);
    if (mode == 1) {
        *x = ox + *u * c + *v * s;
        *y = oy + *u * s - *v * c;
    } else {
        double dx = *x - ox, dy = *y - oy;
        *u = dx * c + dy * s;
        *v = dx * s - dy * c;
    }
}

// Outline corners 1 to 4 of the text and corner 1 again.
bool mlt_textCorners(DBText* t, double xs[5], double ys[5]) {
    TextSettings s{};
    if (DBreturnTextSettings(t, &s, 2) != 0) return false;
    for (int i = 0; i < 4; ++i)
        xs[i] = s.corner[i].x, ys[i] = s.corner[i].y;
    xs[4] = xs[0], ys[4] = ys[0];
    return true;
}

void mlt_centreTexts(double mx, double my, double a, const std::vector<DBText*>& texts) {
    bool seen = false;
    double least = 0, greatest = 0;
    for (DBText* t : texts) {
        double xs[5], ys[5];
        if (!mlt_textCorners(t, xs, ys)) continue;
        for (int i = 0; i < 4; ++i) {
            double u, v;
            dim_localTransform(2, mx, my, a, &u, &v, &xs[i], &ys[i]);
            if (!seen) least = greatest = u, seen = true;
            least = std::fmin(least, u), greatest = std::fmax(greatest, u);
        }
    }
    if (!seen) return;
    double c = (least + greatest) / 2;
    for (DBText* t : texts) {
        TextSettings s{};
        if (DBreturnTextSettings(t, &s, 1) != 0) continue;
        double u, v;
        dim_localTransform(2, mx, my, a, &u, &v, &s.x, &s.y);
        u -= c;
        dim_localTransform(1, mx, my, a, &u, &v, &s.x, &s.y);
        DBmodifyTextSettings(t, TM_POSITION, &s, 1);
    }
}

// Splits one text at its line breaks (a CR before the LF belongs to the break). The whole content is read,
// however long, so that nothing is lost when the source text is deleted. False only when the text's plan may
// not be written.
bool mlt_explodeText(WorkFile* ctx, DBText* text, bool keepPosition) {
    MemoryText content{DBreturnTextString(text)};
    if (!content.text || !std::strchr(content.text, '\n')) return true;
    TextSettings s{};
    if (DBreturnTextSettings(text, &s, 1) != 0) return true;
    DBObject* object = DBownerOfElement(text);
    if (!object) return true;
    if (!edit_prepareObject(ctx, object)) return false;
    double scale = DBgetVariableDouble(ctx, "DisplayTextscale", mlt_defaultTextScale(ctx), 8);
    double spacing = DBgetParameterValueLong(ctx, 538, 2) * 0.01;
    double step = s.size * scale * 0.00001 * spacing;
    double xs[5], ys[5];
    bool corners = mlt_textCorners(text, xs, ys);
    std::vector<DBText*> made;
    double x = s.x, y = s.y, dx = step * std::cos(s.angle - kHalfPi), dy = step * std::sin(s.angle - kHalfPi);
    for (const char* p = content.text;;) {
        const char* end = std::strchr(p, '\n');
        std::string line = end ? std::string(p, end) : std::string(p);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (DBText* t = DBaddText(object, s.dky, x, y, s.z, s.angle, s.beta, s.dka, s.font, s.size, s.length,
                                  line.c_str(), nullptr, s.flags & 1, s.mode))
            made.push_back(t);
        if (!end) break;
        p = end + 1;
        x += dx, y += dy;
    }
    DBdeleteElement(text);
    if (keepPosition && corners) {
        double a = GEOangle(xs[3], ys[3], xs[0], ys[0]);
        mlt_centreTexts((xs[0] + xs[3]) / 2, (ys[0] + ys[3]) / 2, a, made);
    }
    return true;
}

std::size_t mlt_characterCount(const char* text) {
    std::size_t n = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        if ((*p & 0xC0) != 0x80) ++n;
    return n;
}

// The length of the text's displayed content in plan units at the scale: from the character tables of the
// text-metrics segment, else 150 units a character with the font's factor.
double mlt_textLength(WorkFile* ctx, DBText* t, const TextSettings& s, double scale) {
    // The whole displayed content, however long.
    int need = 0;
    DBreturnExpandedText(t, &need, nullptr);
    std::string content(static_cast<std::size_t>(need > 0 ? need : 0) + 1, '\0');
    int room = static_cast<int>(content.size());
    DBreturnExpandedText(t, &room, content.data());
    const char* text = content.c_str();
    double units = 0;
    if (DBSegment* metrics = DBsegmentFromID(ctx, 0xfffc)) {
        DBcalculateTextLen(metrics, text, s.font, &units, nullptr);
    } else {
        double factor = 1;
        if (s.font == 2 || s.font == 5 || s.font == 8)
            factor = 0.6;
        else if (s.font == 3 || s.font == 6 || s.font == 9)
            factor = 1.4;
        units = static_cast<double>(mlt_characterCount(text)) * 150 * factor;
    }
    return units * s.size * scale * kTextUnit;
}

double mlt_planScale(DBPlan* plan) {
    PlanSettings ps{};
    return plan && DBreturnPlanSettings(plan, &ps, 1) == 0 ? ps.scale : 0.0;
}

bool mlt_isEbjrText(DBText* t) {
    char buffer[16] = "";
    int room = static_cast<int>(sizeof buffer);
    DBreturnTextString(t, &room, buffer);
    return std::strcmp(buffer, "%EBJR%") == 0;
}

bool mlt_hasReadableInfo(DBObject* o, const char* name) {
    DBInfo* info = DBinfoElementOfObjectByName(o, name);
    InfoSettings r{};
    if (!info || DBreturnInfoSettings(info, &r, 1) != 0) return false;
    Free(r.name);
    Free(r.value);
    return true;
}

} // namespace

TERVALO_EXPORT CommandResult ExplodeMultilineText(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "ExplodeMultilineText", 1, (getEcho(ctx) & 0x60) == 0x60 ? 0x40 : 0xA0);
        return 0;
    }
    bool keep = SYShasSwitch(argc, argv, "fixposition");
    if (SYShasSwitch(argc, argv, "SELECTIONLIST")) {
        for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o)) {
            if (!DBfirstTextElementOfObject(o) || !edit_planWritable(ctx, o)) continue;
            for (DBText* t = DBfirstTextElementOfObject(o); t;) {
                DBText* next = DBnextTextElementOfObject(t);
                if (!mlt_explodeText(ctx, t, keep)) break;
                t = next;
            }
        }
        return 0;
    }
    DBElement* e = DBgetOpenElement(ctx);
    if (!e || DBreturnPointerTyp(e) != PT_TEXT) {
        SYSerrorMessage(ctx, 110);
        return 1;
    }
    return mlt_explodeText(ctx, static_cast<DBText*>(e), keep) ? 0 : 1;
}

TERVALO_EXPORT CommandResult QXB_EBJR2LT(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    (void)argv;
    DBPlan* plan = DBgetOpenPlan(ctx);
    if (!plan) {
        SYSmessageEx(ctx, "QXB", 1, 1, nullptr);
        return 1;
    }
    double scale = mlt_planScale(plan);
    edit_KeptObjects kept{ctx, {}, {}};
    for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o)) {
        for (DBText* t = DBfirstTextElementOfObject(o); t; t = DBnextTextElementOfObject(t)) {
            TextSettings s{};
            if (DBreturnTextSettings(t, &s, 1) != 0 || mlt_isEbjrText(t)) continue;
            if (!mlt_hasReadableInfo(o, "EBJR")) break;
            if (!kept.prepare(o)) break;
            double length = mlt_textLength(ctx, t, s, scale);
            double ca = std::cos(s.angle), sa = std::sin(s.angle), along = 0;
            int mode = s.mode;
            switch (s.mode & 7) {
            case 1:
                along = length + 2;
                break;
            case 2:
                along = 1, mode -= 1;
                break;
            case 3:
                along = length / 2 + 1, mode -= 2;
                break;
            case 4:
                along = 0.75 * length + 1, mode -= 3;
                break;
            case 5:
                along = 0.25 * length + 1, mode -= 4;
                break;
            default:
                break;
            }
            DBaddText(o, s.dky, s.x + along * ca, s.y + along * sa, s.z, s.angle, s.beta, s.dka, s.font,
                      s.size, s.length, "%EBJR%", s.previous, 1, mode);
        }
    }
    return 0;
}

TERVALO_EXPORT CommandResult QXB_TextPos(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    (void)argv;
    DBPlan* plan = DBgetOpenPlan(ctx);
    if (!plan) {
        SYSmessageEx(ctx, "QXB", 1, 1, nullptr);
        return 1;
    }
    double scale = mlt_planScale(plan);
    for (DBObject* o = DBfirstObjectOfPlan(plan); o; o = DBnextObjectOfPlan(o)) {
        for (DBText* t = DBfirstTextElementOfObject(o); t; t = DBnextTextElementOfObject(t)) {
            TextSettings s{};
            if (DBreturnTextSettings(t, &s, 1) != 0) continue;
            const int j = s.mode;
            bool changed = false;
            double ca = std::cos(s.angle), sa = std::sin(s.angle);
            switch (j & 7) {
            case 4:
            case 5:
                s.mode = static_cast<uint16_t>(s.mode - 3), changed = true;
                break;
            case 1:
            case 2: {
                double quarter = mlt_textLength(ctx, t, s, scale) / 4 * ((j & 7) == 1 ? 1 : -1);
                s.x += quarter * ca, s.y += quarter * sa, changed = true;
                break;
            }
            default:
                break;
            }
            // A quarter of the text height in plan units, at the same scale as the length above.
            double q = s.size * 0.00001 * 0.25 * scale;
            switch (j & 0x38) {
            case 0x20:
                s.mode = static_cast<uint16_t>(s.mode + 8), changed = true;
                break;
            case 0x10:
                s.mode = static_cast<uint16_t>(s.mode - 8), changed = true;
                break;
            case 0x28:
                s.x -= q * sa, s.y += q * ca, changed = true;
                break;
            case 0x08:
                s.x += q * sa, s.y -= q * ca, changed = true;
                break;
            default:
                break;
            }
            if (!changed) continue;
            // Every object lies in the open plan: a plan that may not be written refuses them all.
            if (!edit_prepareObject(ctx, o)) return 1;
            DBmodifyTextSettings(t, 0x3fff, &s, 1);
        }
    }
    return 0;
}
