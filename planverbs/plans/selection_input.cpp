// Input helpers of the selection commands.
//
// The digitised polygon lives in a display object of its own, which is never the open object: the commands
// that use it must not leave it behind as the place where the next edit goes.
#include "plans/selection_input.h"

#include <cstring>
#include <vector>

int edit_splitWords(char* text, const char* separators, char** words, int room) noexcept {
    if (!text || !separators || !words || room <= 0) return 0;
    int n = 0;
    char* p = text;
    while (*p && n < room) {
        while (*p && std::strchr(separators, *p))
            ++p;
        if (!*p) break;
        words[n++] = p;
        while (*p && !std::strchr(separators, *p))
            ++p;
        if (*p) *p++ = '\0';
    }
    return n;
}

namespace {
struct XY {
    double x, y;
};

// Reads positions until an empty line, a break-off or the end of the input.
std::vector<XY> digitise(WorkFile* ctx) {
    std::vector<XY> points;
    for (;;) {
        double x = 0, y = 0;
        int status = IOgetCoordinates(ctx, &x, &y, static_cast<int>(getEcho(ctx) & 4));
        if (status < 1 || status > 4) break;
        points.push_back({x, y});
    }
    return points;
}

DBString* displayString(WorkFile* ctx, const std::vector<XY>& points, bool closed) {
    DBObject* holder = DBnewDisplayObject(ctx);
    DBString* s = holder ? DBaddString(holder, 0, 0, 0) : nullptr;
    if (!s) return nullptr;
    std::vector<XY> ring = points;
    if (ring.size() == 2) {
        XY a = ring[0], b = ring[1];
        ring = {a, {b.x, a.y}, b, {a.x, b.y}};
        closed = true;
    }
    if (closed && ring.size() > 1 && (ring.back().x != ring.front().x || ring.back().y != ring.front().y))
        ring.push_back(ring.front());
    for (std::size_t i = 0; i < ring.size(); ++i) {
        double xyz[3] = {ring[i].x, ring[i].y, 0.0};
        if (!DBaddPointExisting(s, xyz, i == 0 ? 3 : 1, 0, 0, 0)) return nullptr;
    }
    return s;
}
} // namespace

DBString* polysel_getPolygon(WorkFile* ctx, bool useOpen, bool silent, bool closed) noexcept {
    try {
        if (useOpen) {
            DBElement* open = DBgetOpenElement(ctx);
            if (DBreturnPointerTyp(open) != PT_STRING) return nullptr;
            DBhighlight(open, 2);
            int answer = IOyesNoCancel2(ctx, "SAR", 2, 1, 0);
            DBhighlight(open, 0);
            return answer == 1 ? static_cast<DBString*>(static_cast<DBItem*>(open)) : nullptr;
        }
        DBObject* openObject = DBgetOpenObject(ctx);
        DBElement* openElement = DBgetOpenElement(ctx);
        for (;;) {
            if (!silent) SYSmessageEx(ctx, "SAR", 1, MSG_CONSOLE, nullptr);
            std::vector<XY> points = digitise(ctx);
            if (points.size() < 2) {
                SYSmessageEx(ctx, "PolySel", 2, MSG_CONSOLE, nullptr);
                return DBreturnPointerTyp(openElement) == PT_STRING
                           ? static_cast<DBString*>(static_cast<DBItem*>(openElement))
                           : nullptr;
            }
            DBString* s = displayString(ctx, points, closed);
            DBsetOpenObject(ctx, openObject);
            DBsetOpenElement(ctx, openElement);
            if (!s) return nullptr;
            int answer = IOyesNoCancel2(ctx, "SAR", 2, 1, 0);
            if (answer == 1) return s;
            DBObject* holder = DBownerOfElement(s);
            DBdeleteElement(s);
            if (holder) DBdeleteObjectReal(holder);
            if (answer != 0) return nullptr;
        }
    } catch (...) {
        return nullptr;
    }
}
