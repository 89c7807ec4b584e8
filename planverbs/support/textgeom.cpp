// Text and symbol geometry.
#include <cmath>
#include <cstring>
#include <vector>

#include "textgeom.h"

namespace {
constexpr double kSizeUnit = 1e-05;
// A "Breite" of 256 therefore advances the pen by exactly one character height: 256 * 3.90625e-08
// = 1e-05, which is kSizeUnit.
constexpr double kWidthUnit = 3.90625e-08; // glyph widths are in 1/256 of the size unit
// The line spacing of texts, in percent of the character height: a display parameter of the work file.
constexpr int kLineSpacingParameter = 538;
constexpr int kDisplayTable = 2;

// Does nothing when the copy failed or when the name or value is missing, so callers need not test
// first. The stored length counts the terminating NUL.
void tag(DBElement* copy, const char* name, const char* value) {
    if (copy && name && value)
        DBaddInformationRecord(copy, name, value, static_cast<int>(std::strlen(value) + 1));
}

// Gives the share of the text width that lies before the anchor. Codes 0, 6 and 7 give -1, which
// tells the caller to leave the point alone; code 1 gives a real factor of 0.
double horizontalFactor(int code) {
    static const double factors[6] = {0.0, 0.0, 1.0, 0.5, 0.25, 0.75};
    return (code >= 1 && code <= 5) ? factors[code] : -1.0;
}

double verticalFactor(int code) {
    switch (code) {
    case 0x10: return 0.25;
    case 0x18: return 0.5;
    case 0x20: return 0.75;
    case 0x28: return 1.0;
    default: return 0.0; // 0x08, 0x30, 0x38
    }
}
} // namespace

// Moves the point by a along the direction of angle and by b at right angles to it, downwards at
// angle 0. It adds to the values already in x and y, so both must be set before the call.
void cmdlib_rotateAdd(double* x, double* y, double a, double b, double angle) noexcept {
    if (!x || !y) return;
    *x += a * std::cos(angle) + b * std::sin(angle);
    *y += a * std::sin(angle) - b * std::cos(angle);
}

// Steps back from the anchor along the baseline by a share of the box width, then across it by a
// share of the box height. When an argument is null, x and y stay as they were.
void cmdlib_transformPoint(const TextSettings* text, const PlanSettings* plan, double* x, double* y) noexcept {
    if (!text || !plan || !x || !y) return;
    double px = text->x, py = text->y;
    double c = std::cos(text->angle), s = std::sin(text->angle);
    double w = std::hypot(text->corner[1].x - text->corner[0].x, text->corner[1].y - text->corner[0].y);
    double h = std::hypot(text->corner[2].x - text->corner[1].x, text->corner[2].y - text->corner[1].y);
    double f = horizontalFactor(text->mode & 0x07);
    if (f >= 0.0) {
        px -= c * w * f;
        py -= s * w * f;
    }
    int vertical = text->mode & 0x38;
    // Code 0 means the anchor already lies on the baseline. Otherwise the point goes up by h * v
    // and down by one character height t: at angle 0 with h = 3, t = 1 and v = 0.5, y rises by 1.5
    // - 1 = 0.5.
    if (vertical != 0) {
        double v = verticalFactor(vertical);
        double t = text->size * plan->scale * kSizeUnit;
        px -= s * h * v;
        py += c * h * v;
        px += s * t;
        py -= c * t;
    }
    *x = px;
    *y = py;
}

// Walks the expanded text byte by byte with a pen, copying each glyph's elements at the pen and
// then advancing by the glyph's width. Exceptions end as result 1, since none may leave a noexcept
// function; copies made before that stay in the object.
int cmdlib_copyWithWidth(DBText* text, const char* infoName, const char* infoValue) noexcept {
    auto* root = text ? DBcast<WorkFile>(DBgetAnyOwner(text, PT_ROOT)) : nullptr;
    auto* plan = text ? DBcast<DBPlan>(DBgetAnyOwner(text, PT_PLAN)) : nullptr;
    DBObject* object = text ? DBownerOfElement(text) : nullptr;
    if (!root || !plan || !object) return 1;
    PlanSettings ps{};
    TextSettings ts{};
    if (DBreturnPlanSettings(plan, &ps, 1) != 0 || DBreturnTextSettings(text, &ts, 2) != 0) return 1;
    try {
        int length = 0;
        if (DBreturnExpandedText(text, &length, nullptr) != 0) return 1;
        // The buffer starts as zeros and room leaves out its last byte, so the loop below finds a
        // terminator. A length of 10 gives 44 bytes and a room of 43.
        std::vector<char> buffer(static_cast<std::size_t>(4 * length + 4), '\0');
        int room = static_cast<int>(buffer.size()) - 1;
        if (DBreturnExpandedText(text, &room, buffer.data()) != 0) return 1;
        double penX = 0.0, penY = 0.0;
        cmdlib_transformPoint(&ts, &ps, &penX, &penY);
        double lineX = penX, lineY = penY;
        // g scales the glyph drawings, while t is the character height on the plan. Size 200 at
        // scale 1 gives g = 200 and t = 0.002; a spacing of 150 percent then makes step 0.003.
        double g = ts.size * ps.scale;
        double t = ts.size * ps.scale * kSizeUnit;
        double spacing = DBgetParameterValueLong(root, kLineSpacingParameter, kDisplayTable);
        double step = t * spacing * 0.01;
        StringSettings dky{};
        dky.dky = ts.dky;
        DBSegment* tables = DBsegmentFromID(root, SEG_CHARACTER_TABLES);
        for (const char* p = buffer.data(); *p; ++p) {
            // Character codes are unsigned: codes from 0x80 on name glyphs 128 to 255 of the font.
            unsigned code = static_cast<unsigned char>(*p);
            // The start of the line is kept apart from the pen, so a new line goes down from there
            // and not from the end of the previous line, also in rotated text.
            if (code == 10) {
                penX = lineX;
                penY = lineY;
                cmdlib_rotateAdd(&penX, &penY, 0.0, step, ts.angle);
                lineX = penX;
                lineY = penY;
                continue;
            }
            // The font's own set comes first, then set 0: font 2 with code 65 looks for object
            // 577, then for 65. A code found in neither is skipped without moving the pen.
            DBObject* glyph = tables ? DBobjectFromID2(tables, ts.font * 256u + code, 0) : nullptr;
            if (!glyph && tables) glyph = DBobjectFromID2(tables, code, 0);
            if (!glyph) continue;
            for (DBElement* e = DBfirstGraphicalElementOfObject(glyph); e; e = DBnextGraphicalElementOfObject(e)) {
                DBElement* copy = DBcopyElement(e, object, g, g, 1.0, penX, penY, 0.0, ts.angle, 0);
                if (!copy) continue;
                // Only strings take over the text's dky here; copies of other kinds are left as
                // DBcopyElement made them.
                if (auto* s = DBcast<DBString>(copy)) DBmodifyStringSettings(s, STM_DKY, &dky, 1);
                tag(copy, infoName, infoValue);
            }
            double width = DBinfoElementOfObjectByNameAsUSHORT(glyph, "Breite", 0) * ps.scale * ts.size * kWidthUnit;
            cmdlib_rotateAdd(&penX, &penY, width, 0.0, ts.angle);
        }
        return 0;
    } catch (...) {
        return 1;
    }
}

int cmdlib_copyElementsWithInfo(int16_t number, double x, double y, double angle, double sx, double sy,
                                DBObject* target, const char* infoName, const char* infoValue) noexcept {
    auto* root = target ? DBcast<WorkFile>(DBgetAnyOwner(target, PT_ROOT)) : nullptr;
    DBSegment* segment = root ? DBsegmentFromID(root, SEG_SYMBOL_DEFINITIONS) : nullptr;
    DBObject* definition =
        segment ? DBobjectFromID2(segment, static_cast<uint16_t>(number), 0x40000000) : nullptr;
    ObjectSettings os{};
    PlanSettings ps{};
    // The order of the tests matters: a null target leaves definition null, so the settings calls
    // after it are not reached.
    if (!definition || DBreturnObjectSettings(target, &os, 1) != 0 || !os.plan ||
        DBreturnPlanSettings(os.plan, &ps, 1) != 0)
        return 1;
    sx *= ps.scale;
    sy *= ps.scale;
    for (DBElement* e = DBfirstGraphicalElementOfObject(definition); e; e = DBnextGraphicalElementOfObject(e))
        tag(DBcopyElement(e, target, sx, sy, 1.0, x, y, 0.0, angle, 0), infoName, infoValue);
    return 0;
}
