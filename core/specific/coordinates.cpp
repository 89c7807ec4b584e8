// Typed coordinates and the headless coordinate input.
//
// Every coordinate question reads the session input: "#P x y" (or a bare "x y", "x,y") is a position of way
// 3,
// "#L", "#R", "#C" ways 1, 2 and 4, the keywords give their statuses, and an empty line or the end of input
// is a break-off, so that no question ever waits on a script that has run out. The variadic tail is read
// strictly by the mode bits, in one fixed order, and nothing is read that no bit asks for.
#include <array>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "basic.h"
#include "codes.h"
#include "database.h"
#include "io.h"
#include "interaction.h"
#include "internal/papermenus.h"
#include "internal/session.h"
#include "internal/workbench.h"
#include "ioevents.h"
#include "specific.h"
#include "system.h"
#include "transform.h"

namespace {
enum ModeBits : uint32_t {
    MODE_SILENT = 0x02,
    MODE_TEXT = 0x10,
    MODE_PROMPT = 0x200,
    MODE_MARKER = 0x8000,
    MODE_SYMBOL_CLASS = 0x04000000,
    MODE_PICK = 0x10000000,
    MODE_FLAGS = 0x80000000,
};
enum FlagBits : int {
    FLAG_TOLERANCE = 0x08,
    FLAG_Z = 0x20,
    FLAG_HANDLER = 0x40,
};
using AnyCallback = void (*)();

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
const char* skipBlanks(const char* p) {
    while (isBlank(*p))
        ++p;
    return p;
}

// A keyword as a whole word at p (followed by the end or a blank).
bool keyword(const char* p, const char* word) {
    std::size_t n = std::strlen(word);
    return SYSstrncasecmp(p, word, n) == 0 && (p[n] == '\0' || isBlank(p[n]));
}

bool readNumber(const char*& p, double& v) {
    char* end = nullptr;
    // Only decimal numbers: strtod would also read hexadecimal floats, "inf" and "nan".
    const char* q = p;
    if (*q == '+' || *q == '-') ++q;
    if (!((*q >= '0' && *q <= '9') || (*q == '.' && q[1] >= '0' && q[1] <= '9'))) return false;
    v = std::strtod(p, &end);
    if (end == p || !std::isfinite(v)) return false;
    for (const char* c = p; c < end; ++c)
        if (*c == 'x' || *c == 'X') return false;
    p = end;
    return true;
}

// "x y" or "x,y", with "#P" optionally a status digit 1-9 after it, then optionally " WNR n"; nothing else.
bool readPair(const char* p, double& x, double& y, int* status = nullptr) {
    p = skipBlanks(p);
    if (!readNumber(p, x)) return false;
    p = skipBlanks(p);
    if (*p == ',') p = skipBlanks(p + 1);
    if (!readNumber(p, y)) return false;
    p = skipBlanks(p);
    if (status && *p >= '1' && *p <= '9' && (p[1] == '\0' || isBlank(p[1]))) {
        *status = *p - '0';
        p = skipBlanks(p + 1);
    }
    if (keyword(p, "WNR")) {
        p = skipBlanks(p + 3);
        char* end = nullptr;
        std::strtol(p, &end, 10);
        if (end == p) return false;
        p = skipBlanks(end);
    }
    return *p == '\0';
}
// The drawing window's line operation for the cursor events: headless, every line a callback draws (a rubber
// band drawn again as the pointer moves) is a display-log line.
// The lines the callbacks draw for the typed pointer event being fired on this thread, for the screen.
thread_local std::vector<std::array<double, 4>>* t_movedLines = nullptr;
constexpr std::size_t kMovedLines = 10000;

void drawRubberLine(const IOEvent* e, double x1, double y1, double x2, double y2) {
    if (!e || !e->ctx) return;
    if (t_movedLines && t_movedLines->size() < kMovedLines) t_movedLines->push_back({x1, y1, x2, y2});
    char line[160];
    std::snprintf(line, sizeof line, "rubberline %.6f %.6f %.6f %.6f", x1, y1, x2, y2);
    DBdisplayLogAdd(e->ctx, line);
}

// "#EVENT k a b [keys [way]]": what a pointing device does while the input waits, typed: event k fired with
// the cursor position (a, b) and the keys held (PointerKeyBits) for the cursor events 0 and 4, with the
// notification type a and code b for the others. A way ("#L", "#R", "#C", "#P") makes event 0 the mouse text
// a click gives ("#L a b"), not a mere move.
bool fireTypedEvent(WorkFile* ctx, IOPipes* pipes, const char* line) {
    const char* p = skipBlanks(line);
    if (!keyword(p, "#EVENT")) return false;
    p = skipBlanks(p + 6);
    char* end = nullptr;
    long k = std::strtol(p, &end, 10);
    if (end == p) return false;
    double a = 0, b = 0;
    p = skipBlanks(end);
    if (!readNumber(p, a)) return false;
    p = skipBlanks(p);
    if (!readNumber(p, b)) return false;
    p = skipBlanks(p);
    long keys = std::strtol(p, &end, 10); // none (or not a number): no key held
    const bool keysGiven = end != p;
    if (!keysGiven || keys < 0) keys = 0;
    IOEvent e{};
    e.event = static_cast<int>(k);
    e.ctx = ctx;
    char mouseText[96];
    if (k == 0 && keysGiven) {
        const char* w = skipBlanks(end);
        if (w[0] == '#' && w[1] && std::strchr("LRCPlrcp", w[1]) && (!w[2] || isBlank(w[2]))) {
            std::snprintf(mouseText, sizeof mouseText, "#%c %.3f %.3f",
                          static_cast<char>(std::toupper(static_cast<unsigned char>(w[1]))), a, b);
            e.text = mouseText;
            e.length = static_cast<int>(std::strlen(mouseText));
        }
    }
    if (k == 0 || k == 4) {
        e.x = a;
        e.y = b;
        e.state = static_cast<int>(keys & 0xFF);
        e.drawLine = drawRubberLine;
        double perPixel = 0;
        if (DBgetViewParameter(ctx, -2, 9, &perPixel, nullptr, nullptr, 0) == 0) e.scale = perPixel;
    } else {
        e.type = static_cast<int>(a);
        e.code = static_cast<int>(b);
    }
    if (k != 0) {
        IOfireEvent(pipes, &e);
        return true;
    }
    // What callbacks that no screen can draw by itself drew goes to the screen as the pointer's lines.
    std::vector<std::array<double, 4>> lines;
    t_movedLines = &lines;
    IOfireEvent(pipes, &e);
    t_movedLines = nullptr;
    if (tervalo::core::pointerMovesWanted(pipes)) tervalo::core::pointerFigureMoveLines(pipes, lines);
    return true;
}

// A line of a position input. Each one a user types at a terminal says how to end the input (commands ask for
// positions in loops, and an empty line, "#CON" or Ctrl-C is the way out): a command that waits says so each
// time it waits.
int readPositionLine(WorkFile* ctx, char* line, int size, bool quiet, int bareWay) {
    if (quiet) return IOgetText(ctx, line, size);
    std::string hint;
    // Where a bare "x y" is no jump, the hint says which form is which.
    if (char* t = SYSmessageString("IODialog", bareWay == 3 ? 20 : 22, 1)) {
        hint = t;
        Free(t);
    }
    return IOgetTextHinted(ctx, hint.c_str(), line, size, nullptr);
}

} // namespace

int SYSconvertToCoordinate(const char* text, int* kind, double* x, double* y, int reserved) noexcept {
    (void)reserved;
    if (!text) return 1;
    const char* p = skipBlanks(text);
    int k = 0;
    double px = 0.0, py = 0.0;
    if (*p == '#') {
        // "#CON" cancels also as the start of a longer word ("#CONTINUE"), as every cancel test does.
        if (SYSstrncasecmp(p, "#CON", 4) == 0)
            k = 5;
        else if (keyword(p, "#RPT"))
            k = 6;
        else if (keyword(p, "#CLS") || keyword(p, "#S"))
            k = 7;
        else if (keyword(p, "#EBD"))
            k = 8;
        else if ((p[1] == 'M' || p[1] == 'm') && p[2] != '\0' && !isBlank(p[2]) && readPair(p + 2, px, py))
            k = 9; // "#M<code> <row>": a function, as tool-bar buttons type it
        else if (p[1] != '\0' && isBlank(p[2])) {
            switch (p[1]) {
            case 'L':
            case 'l':
                k = 1;
                break;
            case 'R':
            case 'r':
                k = 2;
                break;
            case 'P':
            case 'p':
                k = 3;
                break;
            case 'C':
            case 'c':
                k = 4;
                break;
            default:
                return 1;
            }
            if (!readPair(p + 2, px, py, k == 3 ? &k : nullptr)) return 1;
        } else {
            return 1;
        }
    } else {
        if (!readPair(p, px, py)) return 1;
        k = 3;
    }
    if (kind) *kind = k;
    // Positions, and for a function (9) its code and row.
    if (k <= 4 || k == 9) {
        if (x) *x = px;
        if (y) *y = py;
    }
    return 0;
}

int SYSgetCoordinate(WorkFile* ctx, int* status, double* x, double* y, uint32_t mode, ...) noexcept {
    char* buffer = nullptr;
    int size = 0;
    const char* prompt = nullptr;
    double* pickX = nullptr;
    double* pickY = nullptr;
    IOEventCallback handler = nullptr;
    void* record = nullptr;
    va_list ap;
    va_start(ap, mode);
    if (mode & MODE_TEXT) {
        buffer = va_arg(ap, char*);
        size = va_arg(ap, int);
    }
    if (mode & MODE_PROMPT) prompt = va_arg(ap, const char*);
    if (mode & MODE_MARKER) (void)va_arg(ap, int); // markers belong to a display; headless there is none
    if (mode & MODE_PICK) {
        pickX = va_arg(ap, double*);
        pickY = va_arg(ap, double*);
    }
    if (mode & MODE_SYMBOL_CLASS) {
        (void)va_arg(ap, int*); // symbol and class of the input stay as the caller set them
        (void)va_arg(ap, int*);
    }
    if (mode & MODE_FLAGS) {
        int flags = va_arg(ap, int);
        if (flags & FLAG_TOLERANCE) (void)va_arg(ap, double);
        if (flags & FLAG_Z) (void)va_arg(ap, double*); // a typed position carries no height
        if (flags & FLAG_HANDLER) {
            handler = reinterpret_cast<IOEventCallback>(va_arg(ap, AnyCallback));
            record = va_arg(ap, void*);
        }
    }
    va_end(ap);
    if (status) *status = 0;
    if (buffer && size > 0) buffer[0] = '\0';
    try {
        IOPipes* pipes = DBgetIOpipes(ctx);
        if (!pipes) {
            if (status) *status = 5;
            return 0;
        }
        bool quiet = (mode & MODE_SILENT) || (getEcho(ctx) & ECHO_SILENT);
        // A bare "x y" answers as the question's left button does: the command may have named that way.
        const int bareWay = tervalo::core::namedBareWay();
        tervalo::core::PositionWait waiting(pipes);
        char line[1024];
        bool ask = true;
        for (;;) {
            if (ask && prompt && *prompt && !quiet) IOputs(pipes, prompt);
            ask = true;
            if (readPositionLine(ctx, line, sizeof line, (getEcho(ctx) & ECHO_SILENT) != 0, bareWay) < 0 ||
                !*skipBlanks(line)) {
                if (status) *status = 5;
                return 0;
            }
            if (fireTypedEvent(ctx, pipes, line)) {
                ask = false;
                continue;
            }
            int kind = 0;
            double px = 0.0, py = 0.0;
            // "#T x y [button]": the digitiser puck on the tablet, where paper menus and the cursor viewport
            // lie.
            const char* t = skipBlanks(line);
            if ((t[0] == '#') && (t[1] == 'T' || t[1] == 't') && isBlank(t[2])) {
                int button = 1;
                if (!readPair(t + 2, px, py, &button) || button < 1 || button > 4) continue;
                tervalo::core::TabletHit hit = tervalo::core::tabletPosition(ctx, px, py);
                if (hit.kind == tervalo::core::TabletHit::FIELD) {
                    if (status) *status = 9;
                    if (x) *x = hit.menu;
                    if (y) *y = hit.field;
                    return 0;
                }
                if (hit.kind == tervalo::core::TabletHit::POSITION) IOapplyInputTransformation(ctx, &hit.x, &hit.y);
                if (status) *status = button;
                if (x) *x = hit.x;
                if (y) *y = hit.y;
                if (pickX) *pickX = hit.x;
                if (pickY) *pickY = hit.y;
                return 1;
            }
            if (SYSconvertToCoordinate(line, &kind, &px, &py) == 0) {
                if (kind == 3 && *t != '#') kind = bareWay;
                if (status) *status = kind;
                if (kind > 4 && kind != 9) return 0;
                if (kind >= 1 && kind <= 4) IOapplyInputTransformation(ctx, &px, &py);
                if (kind >= 1 && kind <= 4 && std::this_thread::get_id() == pipes->mainThread)
                    tervalo::core::positionTaken(px, py);
                if (x) *x = px;
                if (y) *y = py;
                if (kind == 9) return 0; // a function: its code and row, no position
                if (pickX) *pickX = px;
                if (pickY) *pickY = py;
                return 1;
            }
            if (buffer && size > 0) {
                SYSstrlcpy(buffer, line, static_cast<std::size_t>(size));
                return 0x10;
            }
            // A text where only a position will do goes to the caller's typed-text handler, which may change
            // the caller's record (a spacing, a fixed angle); the input reads on. Without a handler it is
            // passed over and the question asked again.
            if (handler) {
                IOEvent e{};
                e.ctx = ctx;
                e.text = line;
                e.length = static_cast<int>(std::strlen(line));
                e.record = record;
                handler(record, &e);
            }
        }
    } catch (...) {
        if (status) *status = 5;
        return 0;
    }
}

int IOgetCoordinates(WorkFile* ctx, double* x, double* y, int echo, void* record) noexcept {
    (void)record;
    int status = 5;
    double px = 0.0, py = 0.0;
    if (!(SYSgetCoordinate(ctx, &status, &px, &py, MODE_SILENT) & 1) || status < 1 || status > 4) return 5;
    if (x) *x = px;
    if (y) *y = py;
    if (echo)
        if (IOPipes* pipes = DBgetIOpipes(ctx)) IOwprintf(pipes, "%f %f\n", px, py);
    return status;
}

int IOfireTypedEvent(WorkFile* ctx, const char* line) noexcept {
    if (!ctx || !line) return 0;
    try {
        IOPipes* pipes = DBgetIOpipes(ctx);
        return pipes && fireTypedEvent(ctx, pipes, line) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}
