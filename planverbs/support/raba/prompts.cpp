// raba messages, cancel inputs, strict number parsing and number prompts.
//
// Every prompt reads the session input, so a command that asks runs from a script as well as from the
// console. The end of input and a user break answer like a cancel, so a batch never waits for an answer
// that cannot come.
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "support/raba/raba.h"

namespace {
void showRaba(WorkFile* ctx, int number) {
    Free(SYSmessage(ctx, "RABA", number, nullptr));
}

enum class Syntax { Integer, Decimal };

// Blanks, an optional sign, digits (one '.' for decimals), blanks. No digit is needed: blanks or a lone sign
// read as 0.
bool strictSyntax(const char* text, Syntax syntax) {
    if (!text) return false;
    const char* p = text;
    while (*p == ' ')
        ++p;
    if (*p == '+' || *p == '-') ++p;
    bool dot = false;
    for (; *p && *p != ' '; ++p) {
        if (*p >= '0' && *p <= '9') continue;
        if (*p == '.' && syntax == Syntax::Decimal && !dot) {
            dot = true;
            continue;
        }
        return false;
    }
    while (*p == ' ')
        ++p;
    return *p == '\0';
}

// Prints the prompt and reads one answer line; false at the end of input or on a user break.
bool promptAndRead(WorkFile* ctx, const char* prompt, char* buffer, int size) {
    IOPipes* pipes = DBgetIOpipes(ctx);
    if (prompt && !(getEcho(ctx) & ECHO_SILENT)) IOwprintf(pipes, "%s", prompt);
    return IOgetText(ctx, buffer, size) >= 0;
}

template <class T, class Parse>
bool askNumber(WorkFile* ctx, const char* section, int number, T* value, Parse parse) {
    char* prompt = SYSmessageString(section, number, 1);
    char line[256];
    bool given = false;
    for (;;) {
        IOnextAnswerKind(ctx, "number");
        if (!promptAndRead(ctx, prompt, line, 255) || raba_isCancelInput(line)) break;
        T v{};
        if (parse(line, &v)) {
            if (value) *value = v;
            given = true;
            break;
        }
    }
    Free(prompt);
    return given;
}
} // namespace

void raba_msgCancelled(WorkFile* ctx) noexcept {
    showRaba(ctx, 102);
}
void raba_msgArcFailed(WorkFile* ctx) noexcept {
    showRaba(ctx, 106);
}
void raba_msgConstructionFailed(WorkFile* ctx) noexcept {
    showRaba(ctx, 210);
}
void raba_printMessage100(WorkFile* ctx) noexcept {
    showRaba(ctx, 100);
}
void raba_printMessage105(WorkFile* ctx) noexcept {
    showRaba(ctx, 105);
}

bool raba_isCancelInput(const char* text) noexcept {
    if (!text || !*text) return true;
    return SYSstrncasecmp(text, "#CON", 4) == 0 || SYSstrncasecmp(text, "#N", 2) == 0;
}

bool raba_parseInt(const char* text, int* value) noexcept {
    if (!strictSyntax(text, Syntax::Integer)) return false;
    // atoi has no defined result beyond the int range; such a number is refused like any invalid text.
    errno = 0;
    long v = std::strtol(text, nullptr, 10);
    if (errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
    if (value) *value = static_cast<int>(v);
    return true;
}

bool raba_parseReal(const char* text, double* value) noexcept {
    if (!strictSyntax(text, Syntax::Decimal)) return false;
    double v = std::strtod(text, nullptr);
    if (!std::isfinite(v)) return false;
    if (value) *value = v;
    return true;
}

bool raba_askNumberInt(WorkFile* ctx, const char* section, int number, int* value) noexcept {
    try {
        return askNumber(ctx, section, number, value, raba_parseInt);
    } catch (...) {
        return false;
    }
}

bool raba_askNumberReal(WorkFile* ctx, const char* section, int number, double* value) noexcept {
    try {
        return askNumber(ctx, section, number, value, raba_parseReal);
    } catch (...) {
        return false;
    }
}

void raba_waitForClick(WorkFile* ctx) noexcept {
    SYSgetCoordinate(ctx, nullptr, nullptr, nullptr, 2);
}
