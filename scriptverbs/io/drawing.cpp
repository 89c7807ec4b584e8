// Interactive drawing for scripts: DrawLine, DrawCircle and DrawRect read two coordinates and show a rubber
// band from the first one to the pointer while the second is awaited; DrawString digitises a new line string
// into the open plan; Rubberband switches the rubber-band identification on and off.
//
// State and lifecycle: the rubber band's record lives on the command's stack. Its mouse-move callback is
// registered only after the first coordinate was read and withdrawn as soon as the second one has arrived,
// on every path, so no callback outlives its record. Pointer movements come as typed "#EVENT 0 x y [keys]"
// lines between the inputs; what the callback draws goes through the drawing window's line operation. The
// screen is told which figure the callback draws, so that it draws it itself as the pointer moves.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core.h"
#include "interaction.h"
#include "lang/common.h"

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr int kMaxChords = 100;
constexpr int kMinChords = 4;      // a circle of a few pixels is still drawn as a closed figure
constexpr int kEndChords = 20;     // chords of each half circle at the ends of an outline
constexpr int kInputRoom = 100;

struct Rubber {
    double x = 0, y = 0;
    double distance = 0; // DrawLine: the outline distance (0 none)
};

// The next input as received, pointer events on the way fired; false when there is none.
bool readInput(WorkFile* ctx, std::string& text) {
    char buffer[kInputRoom];
    for (;;) {
        if (IOgetText(ctx, buffer, kInputRoom) < 0) {
            text.clear();
            return false;
        }
        if (IOfireTypedEvent(ctx, buffer)) continue;
        text = buffer;
        return true;
    }
}

// A position typed or digitised (ways 1-4); what follows the first " WNR" names the window, not the place.
bool positionOf(const std::string& text, double& x, double& y) {
    std::string place = text.substr(0, text.find(" WNR"));
    int kind = 0;
    return SYSconvertToCoordinate(place.c_str(), &kind, &x, &y, 0) == 0 && kind >= 1 && kind <= 4;
}

bool keysHeld(const IOEvent* e) { return (e->state & (PK_SHIFT | PK_CONTROL | PK_ALT)) != 0; }

bool pointerMoved(const Rubber* r, const IOEvent* e) { return r && e && e->event == 0 && e->drawLine; }

// The line from the first point to the pointer, with the outline at the distance around it: the two parallels
// and a half circle at each end.
std::intptr_t ui_drawRubberLine(void* data, const IOEvent* e) {
    auto* r = static_cast<Rubber*>(data);
    if (!pointerMoved(r, e) || keysHeld(e)) return 0;
    e->drawLine(e, r->x, r->y, e->x, e->y);
    double d = r->distance;
    if (d == 0) return 0;
    double length = std::hypot(e->x - r->x, e->y - r->y);
    // Pointer on the first point: the outline is the circle around it.
    double ux = length > 0 ? (e->x - r->x) / length : 1.0, uy = length > 0 ? (e->y - r->y) / length : 0.0;
    double nx = -uy * d, ny = ux * d;
    // One walk round the line: a parallel, the half circle round the pointer's end, the other parallel back
    // and the half circle round the first point.
    auto halfCircle = [&](double cx, double cy, double vx, double vy) {
        for (int i = 0; i < kEndChords; ++i) {
            double wx = vx, wy = vy;
            GEOrotate(-kPi / kEndChords, &wx, &wy);
            e->drawLine(e, cx + vx, cy + vy, cx + wx, cy + wy);
            vx = wx, vy = wy;
        }
    };
    e->drawLine(e, r->x + nx, r->y + ny, e->x + nx, e->y + ny);
    halfCircle(e->x, e->y, nx, ny);
    e->drawLine(e, e->x - nx, e->y - ny, r->x - nx, r->y - ny);
    halfCircle(r->x, r->y, -nx, -ny);
    return 0;
}

std::intptr_t drawRubberCircle(void* data, const IOEvent* e) {
    auto* r = static_cast<Rubber*>(data);
    if (!pointerMoved(r, e)) return 0;
    double radius = std::hypot(e->x - r->x, e->y - r->y);
    if (radius == 0) return 0;
    int n = kMaxChords;
    if (e->scale > 0) {
        double chords = std::floor(1.5 * std::sqrt(2 * kPi * radius / e->scale));
        if (chords < kMaxChords) n = chords < kMinChords ? kMinChords : static_cast<int>(chords);
    }
    double vx = radius, vy = 0;
    for (int i = 0; i < n; ++i) {
        double wx = vx, wy = vy;
        GEOrotate(2 * kPi / n, &wx, &wy);
        e->drawLine(e, r->x + vx, r->y + vy, r->x + wx, r->y + wy);
        vx = wx, vy = wy;
    }
    return 0;
}

std::intptr_t drawRubberRect(void* data, const IOEvent* e) {
    auto* r = static_cast<Rubber*>(data);
    if (!pointerMoved(r, e)) return 0;
    e->drawLine(e, r->x, r->y, e->x, r->y);
    e->drawLine(e, e->x, r->y, e->x, e->y);
    e->drawLine(e, e->x, e->y, r->x, e->y);
    e->drawLine(e, r->x, e->y, r->x, r->y);
    return 0;
}

bool wantsHelp(int argc, char** argv) {
    for (int i = 0; i < argc; ++i)
        if (lang::isHelp(argv[i])) return true;
    return false;
}

// A text of the drawing commands' help in the session's language ("DrawHelp" messages).
std::string helpText(int number) {
    char* text = SYSmessageString("DrawHelp", number, 1);
    std::string s = text ? text : "";
    Free(text);
    return s;
}

// The built-in help of the drawing commands, by message number; `parameter` and `success` may be 0.
void help(WorkFile* ctx, int description, const char* call, int parameter, int success) {
    IOPipes* out = DBgetIOpipes(ctx);
    IOwprintf(out, "\n%s\n", helpText(description).c_str());
    IOwprintf(out, "%s\n", helpText(1).c_str());
    if (!success) {
        IOwprintf(out, "%s\n\n", call);
        return;
    }
    IOwprintf(out, "%s\n", call);
    if (parameter) {
        IOwprintf(out, "%s\n", helpText(2).c_str());
        IOwprintf(out, "%s\n", helpText(parameter).c_str());
    }
    IOwprintf(out, "%s\n", helpText(3).c_str());
    IOwprintf(out, "%s\n", helpText(4).c_str());
    IOwprintf(out, "%s\n", helpText(success).c_str());
}

enum class SecondInput { Required, EmptyCancels };

// Reads the first position, shows the band while the second input is awaited and answers both inputs;
// false when a position is missing.
bool twoInputs(WorkFile* ctx, IOEventCallback band, int figure, Rubber& r, SecondInput second,
               std::string& first, std::string& next, double& x2, double& y2) {
    if (!readInput(ctx, first) || !positionOf(first, r.x, r.y)) return false;
    IOPipes* out = DBgetIOpipes(ctx);
    IOregisterEvent(out, 0, band, &r, 1, 1);
    IOdescribePointerFigure(out, &r, figure, r.x, r.y, r.distance);
    bool given = readInput(ctx, next);
    IOregisterEvent(out, 0, band, &r, 0, 1);
    if (second == SecondInput::EmptyCancels) {
        if (!given || next.empty()) next = "#CON 0.000000 0.000000";
        return true;
    }
    return given && positionOf(next, x2, y2);
}
} // namespace

TERVALO_EXPORT CommandResult DrawLine(int argc, char** argv, WorkFile* ctx) {
    if (wantsHelp(argc, argv)) {
        help(ctx, 5, "\tDrawLine {UMRING/nn}", 6, 7);
        return 0;
    }
    Rubber r;
    SYShasValueSwitchDouble(argc, argv, "UMRING", &r.distance);
    if (!std::isfinite(r.distance)) r.distance = 0;
    std::string first, second;
    double x2 = 0, y2 = 0;
    if (!twoInputs(ctx, ui_drawRubberLine, PF_LINE, r, SecondInput::EmptyCancels, first, second, x2, y2))
        return 0;
    return lang::textResult(first + "\n" + second);
}

TERVALO_EXPORT CommandResult DrawCircle(int argc, char** argv, WorkFile* ctx) {
    if (wantsHelp(argc, argv)) {
        help(ctx, 8, "\tDrawCircle", 0, 9);
        return 0;
    }
    Rubber r;
    std::string first, second;
    double x2 = 0, y2 = 0;
    if (!twoInputs(ctx, drawRubberCircle, PF_CIRCLE, r, SecondInput::Required, first, second, x2, y2))
        return 0;
    char radius[64];
    std::snprintf(radius, sizeof radius, "%f", std::hypot(x2 - r.x, y2 - r.y));
    return lang::textResult(first + "\n" + radius);
}

TERVALO_EXPORT CommandResult DrawRect(int argc, char** argv, WorkFile* ctx) {
    if (wantsHelp(argc, argv)) {
        help(ctx, 10, "\tDrawRect", 0, 7);
        return 0;
    }
    Rubber r;
    std::string first, second;
    double x2 = 0, y2 = 0;
    if (!twoInputs(ctx, drawRubberRect, PF_RECTANGLE, r, SecondInput::Required, first, second, x2, y2))
        return 0;
    return lang::textResult(first + "\n" + second);
}

TERVALO_EXPORT CommandResult DrawString(int argc, char** argv, WorkFile* ctx) {
    if (wantsHelp(argc, argv)) {
        help(ctx, 11, "\tDrawString KEY/nnn", 0, 0);
        return 0;
    }
    int key = 0;
    if (!SYShasValueSwitchInt(argc, argv, "KEY", &key)) return 0;
    DBPlan* plan = DBgetOpenPlan(ctx);
    if (!plan) {
        SYSerrorMessage(ctx, 102);
        return 0;
    }
    int16_t keys[1] = {static_cast<int16_t>(key)};
    DBObject* object = DBaddObject(plan, keys, 1);
    DBString* string = object ? DBaddString(object, 0, 10, 0) : nullptr;
    if (!string) {
        if (object) DBdeleteObject(object);
        SYSerrorMessage(ctx, 104);
        return 0;
    }
    IOPipes* out = DBgetIOpipes(ctx);
    // The handles are diagnostics: on the process console, never among what the user reads.
    char planRef[40], stringRef[40];
    SYSformatObjectRef(plan, planRef);
    SYSformatObjectRef(string, stringRef);
    IOpprintf("ptrPlan: %s\n", planRef + 4);
    IOpprintf("ptrString: %s\n", stringRef + 4);
    bool first = true;
    for (;;) {
        IOwprintf(out, "%s", "Punkt digitalisieren:\n");
        // After the first point the buttons' ways are named: a typed bare "x y" is the straight point a left
        // click gives.
        IOnextAnswerKind(ctx, "position", first ? nullptr : "#L\n#R\n#C",
                         "beenden die Linie, ihre Punkte bis hierher bleiben");
        int kind = 0, marker = 0;
        double x = 0, y = 0, px = 0, py = 0;
        SYSgetCoordinate(ctx, &kind, &x, &y, 0x10408003u, marker, &px, &py);
        // Only the four ways are points; the end, a repeat, a close or an end of digitising stop.
        if (kind < 1 || kind > 4) break;
        double xyz[3] = {x, y, 0};
        DBaddPointExisting(string, xyz, first ? 3 : kind, 0, 0, 0);
        if (!first) DBrequestRedraw(ctx, 0);
        first = false;
    }
    DBsetOpen(ctx, string);
    return 1;
}

TERVALO_EXPORT CommandResult Rubberband(int argc, char** argv, WorkFile* ctx) {
    if (wantsHelp(argc, argv)) {
        lang::showHelp(ctx, "Rubberband", 1);
        return 0;
    }
    IOPipes* out = DBgetIOpipes(ctx);
    if (SYShasSwitch(argc, argv, "START_IDENT")) {
        double tolerance = DBgetVariableDouble(ctx, "TOL_CR", 0, 8);
        if (tolerance != 0 && std::isfinite(tolerance)) IOchangeWindowVariable(out, 1, tolerance, nullptr);
    } else if (SYShasSwitch(argc, argv, "STOP_IDENT")) {
        IOchangeWindowVariable(out, 1, 0, nullptr);
    }
    return 0;
}
