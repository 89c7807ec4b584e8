// Maths functions: arithmetic, statistics, rounding, trigonometry and angle units. No function keeps state.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core.h"
#include "functions/numbers.h"
#include "lang/common.h"

using namespace lang::math;

namespace {
// The help of a function when it is asked for or when the arguments are too few.
bool helpWanted(WorkFile* ctx, int argc, char** argv, int minimum, const char* section, int number) {
    // True means the help has been shown and the caller has to return at once; after false,
    // argv[0] to argv[minimum - 1] exist and may be read.
    if (argc >= minimum && !wantsHelp(argc, argv)) return false;
    showHelp(ctx, section, number);
    return true;
}

void verboseMessage(WorkFile* ctx, int number) {
    if (lang::verbose(ctx)) SYSmessageEx(ctx, "CLL", number, MSG_CONSOLE);
}

CommandResult real(WorkFile* ctx, int argc, char** argv, double value) {
    NumberSwitches s = readSwitches(argc, argv);
    return math_realResult(s.show, value, ctx, s.precision);
}

// The first argument as a number text; nothing when it is none.
bool firstNumber(WorkFile* ctx, int argc, char** argv, double& value, bool alwaysTell) {
    // The value is set only when the answer is true. A failure is told in any case for alwaysTell
    // (m_div, m_fit), otherwise only in verbose mode (m_sub).
    if (argc >= 1 && math_isNumberText(argv[0]) && readNumber(argv[0], value)) return true;
    if (alwaysTell) SYSmessageEx(ctx, "CLL", 100, MSG_CONSOLE);
    else verboseMessage(ctx, 100);
    return false;
}
} // namespace

TERVALO_EXPORT CommandResult m_add(int argc, char** argv, WorkFile* ctx) {
    if (helpWanted(ctx, argc, argv, 1, "CLL", 10)) return kNothing;
    double sum = 0;
    // strtod reads a leading number and gives 0 for a text without one, so "/SHOW" adds nothing.
    // Unlike numberArguments, it takes the 4 of "4x": "3 4x" gives 7.
    for (int i = 0; i < argc; ++i) sum += std::strtod(argv[i], nullptr);
    return real(ctx, argc, argv, sum);
}

TERVALO_EXPORT CommandResult m_sub(int argc, char** argv, WorkFile* ctx) {
    if (helpWanted(ctx, argc, argv, 1, "CLL", 15)) return kNothing;
    double v;
    if (!firstNumber(ctx, argc, argv, v, false)) return kNothing;
    for (double d : numberArguments(argc, argv, 1)) v -= d;
    return real(ctx, argc, argv, v);
}

TERVALO_EXPORT CommandResult m_mul(int argc, char** argv, WorkFile* ctx) {
    if (helpWanted(ctx, argc, argv, 1, "CLL", 20)) return kNothing;
    double v = 1;
    for (double d : numberArguments(argc, argv)) v *= d;
    return real(ctx, argc, argv, v);
}

TERVALO_EXPORT CommandResult m_div(int argc, char** argv, WorkFile* ctx) {
    if (helpWanted(ctx, argc, argv, 1, "CLL", 25)) return kNothing;
    double v;
    if (!firstNumber(ctx, argc, argv, v, true)) return kNothing;
    for (double d : numberArguments(argc, argv, 1)) {
        // Tested before each division, so a zero among the divisors ends the call with message 125
        // and no partial quotient: "100 5 0" answers nothing, "100 5 2" gives 10.
        if (d == 0) {
            SYSmessageEx(ctx, "CLL", 125, MSG_CONSOLE);
            return kNothing;
        }
        v /= d;
    }
    return real(ctx, argc, argv, v);
}

TERVALO_EXPORT CommandResult m_divI(int argc, char** argv, WorkFile* ctx) {
    if (helpWanted(ctx, argc, argv, 1, "m_divI", 1)) return kNothing;
    double v = static_cast<double>(std::atol(argv[0]));
    for (double d : numberArguments(argc, argv, 1)) {
        if (d == 0) {
            SYSmessageEx(ctx, "CLL", 125, MSG_CONSOLE);
            return kNothing;
        }
        // Cut toward zero after each divisor, not once at the end: "20 3 4" goes from 6.67 to 6,
        // then from 1.5 to 1, and "-7 2" gives -3.
        v = std::trunc(v / d);
    }
    return real(ctx, argc, argv, v);
}

TERVALO_EXPORT CommandResult m_mod(int argc, char** argv, WorkFile* ctx) {
    if (helpWanted(ctx, argc, argv, 2, "m_mod", 1)) return kNothing;
    // Both are cut to whole numbers first, so a divisor of "0.5" becomes 0 and is refused below.
    // The minimum of 2 above makes argv[1] readable.
    long a = std::atol(argv[0]), b = std::atol(argv[1]);
    if (b == 0) {
        SYSmessageEx(ctx, "CLL", 125, MSG_CONSOLE);
        return kNothing;
    }
    return real(ctx, argc, argv, static_cast<double>(a % b));
}

TERVALO_EXPORT CommandResult m_max(int argc, char** argv, WorkFile* ctx) {
    if (helpWanted(ctx, argc, argv, 1, "CLL", 76)) return kNothing;
    // The lowest finite double. DBL_MIN would not do: it is the smallest positive normal value and
    // would win against "-5 -2".
    double v = -DBL_MAX;
    for (double d : numberArguments(argc, argv)) v = std::max(v, d);
    return real(ctx, argc, argv, v);
}

TERVALO_EXPORT CommandResult m_min(int argc, char** argv, WorkFile* ctx) {
    if (helpWanted(ctx, argc, argv, 1, "CLL", 77)) return kNothing;
    double v = DBL_MAX;
    for (double d : numberArguments(argc, argv)) v = std::min(v, d);
    return real(ctx, argc, argv, v);
}

TERVALO_EXPORT CommandResult m_avr(int argc, char** argv, WorkFile* ctx) {
    if (helpWanted(ctx, argc, argv, 1, "CLL", 78)) return kNothing;
    auto values = numberArguments(argc, argv);
    // helpWanted counts arguments of whatever kind, so a call with only words gets here. Leaving
    // now also keeps the mean below from dividing by zero.
    if (values.empty()) return kAbsent;
    double sum = 0;
    for (double d : values) sum += d;
    return real(ctx, argc, argv, sum / static_cast<double>(values.size()));
}

TERVALO_EXPORT CommandResult m_avr2(int argc, char** argv, WorkFile* ctx) {
    if (helpWanted(ctx, argc, argv, 1, "CLL", 79)) return kNothing;
    auto values = numberArguments(argc, argv);
    if (values.empty()) return kAbsent;
    // Root mean square: the squares drop the signs, so "3 4" and "-3 4" both give the root of 25 /
    // 2, 3.535534.
    double squares = 0;
    for (double d : values) squares += d * d;
    return real(ctx, argc, argv, std::sqrt(squares / static_cast<double>(values.size())));
}

namespace {
// The population variance, from the deviations about the mean: the textbook form n·Σx² − (Σx)² cancels for
// coordinate-sized values and can even turn negative.
double variance(const std::vector<double>& values) {
    // Needs at least one value, since n is a divisor; both callers return first on an empty list.
    // The mean takes its own pass because the deviations need it complete: 2, 4, 6 have the mean
    // 4, the squares sum to 8, and 8 / 3 is 2.666667.
    double n = static_cast<double>(values.size()), mean = 0;
    for (double d : values) mean += d;
    mean /= n;
    double sum = 0;
    for (double d : values) sum += (d - mean) * (d - mean);
    return sum / n;
}
} // namespace

TERVALO_EXPORT CommandResult m_varianz(int argc, char** argv, WorkFile* ctx) {
    if (helpWanted(ctx, argc, argv, 1, "m_varianz", 1)) return kNothing;
    auto values = numberArguments(argc, argv);
    if (values.empty()) return kAbsent;
    // One number has no spread: the call ends here, so SHOW prints nothing, while m_stdAbw prints
    // the 0.
    if (values.size() == 1) return kNothing;
    return real(ctx, argc, argv, variance(values));
}

TERVALO_EXPORT CommandResult m_stdAbw(int argc, char** argv, WorkFile* ctx) {
    if (helpWanted(ctx, argc, argv, 1, "m_stdAbw", 1)) return kNothing;
    auto values = numberArguments(argc, argv);
    if (values.empty()) return kAbsent;
    return real(ctx, argc, argv, std::sqrt(variance(values)));
}

TERVALO_EXPORT CommandResult m_power(int argc, char** argv, WorkFile* ctx) {
    double b, e;
    if (argc < 2 || wantsHelp(argc, argv) || !math_isNumberText(argv[0]) || !math_isNumberText(argv[1]) ||
        !readNumber(argv[0], b) || !readNumber(argv[1], e)) {
        showHelp(ctx, "CLL", 80);
        return kNothing;
    }
    // 0^0 has no agreed value, though pow would answer 1, and a negative base with a fractional
    // exponent has no real power, where pow would give NaN. "-2 3" passes and gives -8.
    if ((b == 0 && e == 0) || (b < 0 && std::trunc(e) != e)) return kNothing;
    return real(ctx, argc, argv, std::pow(b, e));
}

namespace {
// The functions of one number argument that show their help also when it is no number text.
bool oneNumber(WorkFile* ctx, int argc, char** argv, const char* section, double& v) {
    if (argc >= 1 && !wantsHelp(argc, argv) && math_isNumberText(argv[0]) && readNumber(argv[0], v)) return true;
    showHelp(ctx, section, 1);
    return false;
}
} // namespace

TERVALO_EXPORT CommandResult m_abs(int argc, char** argv, WorkFile* ctx) {
    double v;
    if (!oneNumber(ctx, argc, argv, "m_abs", v)) return kNothing;
    return real(ctx, argc, argv, std::fabs(v));
}

TERVALO_EXPORT CommandResult m_arctan(int argc, char** argv, WorkFile* ctx) {
    double v;
    if (!oneNumber(ctx, argc, argv, "m_arctan", v)) return kNothing;
    return real(ctx, argc, argv, std::atan(v));
}

TERVALO_EXPORT CommandResult m_arctan2(int argc, char** argv, WorkFile* ctx) {
    double y, x;
    if (argc < 2 || wantsHelp(argc, argv) || !math_isNumberText(argv[0]) || !math_isNumberText(argv[1]) ||
        !readNumber(argv[0], y) || !readNumber(argv[1], x)) {
        showHelp(ctx, "m_arctan2", 1);
        return kNothing;
    }
    if (y == 0 && x == 0) {
        SYSmessageEx(ctx, "m_arctan2", 2, MSG_CONSOLE);
        return kNothing;
    }
    // The signs of both arguments choose the quadrant: y 1 and x -1 give 2.356194, where m_arctan
    // of their quotient would give -0.785398.
    return real(ctx, argc, argv, std::atan2(y, x));
}

TERVALO_EXPORT CommandResult m_round(int argc, char** argv, WorkFile* ctx) {
    if (helpWanted(ctx, argc, argv, 1, "m_round", 1)) return kNothing;
    NumberSwitches s = readSwitches(argc, argv);
    double v;
    int decimals = 0;
    // Bad input goes through math_intResult rather than kNothing, so SHOW still prints a 0. "%d"
    // stops at the point: "2.7" asks for 2 decimals.
    if (argc < 2 || !math_isNumberText(argv[0]) || !readNumber(argv[0], v) || !math_isNumberText(argv[1]) ||
        std::sscanf(argv[1], "%d", &decimals) != 1 || decimals < 0)
        return math_intResult(s.show, 0, ctx);
    // More decimals than a double holds change nothing, and 10^n would overflow.
    if (decimals > 15) decimals = 15;
    // The output needs at least as many decimals as were asked for: with the default of 6,
    // "1.23456789 8" would lose its last two digits.
    return math_realResult(s.show, math_roundDecimals(v, decimals), ctx, std::max<long>(s.precision, decimals));
}

TERVALO_EXPORT CommandResult m_fit(int argc, char** argv, WorkFile* ctx) {
    if (helpWanted(ctx, argc, argv, 1, "m_fit", 1)) return kNothing;
    double x;
    if (!firstNumber(ctx, argc, argv, x, true)) return kNothing;
    int step = 0;
    // A missing step is no step: as one below 1.
    if (argc < 2 || std::sscanf(argv[1], "%d", &step) != 1 || step < 1) {
        SYSmessageEx(ctx, "CLL", 125, MSG_CONSOLE);
        return kNothing;
    }
    long n = static_cast<long>(std::trunc(x));
    // Integer division gives the multiple of step at or below a positive n: 18 by 5 has low 15 and
    // r 3.
    long low = n / step * step, r = n - low, result = n;
    if (r != 0) {
        const char* mode = SYShasValueSwitchText(argc, argv, "MODE");
        // Only the first character of MODE counts. For 16 by 5, "+" gives 20 and "-" gives 15;
        // without either the remainder decides, and a half goes up: 6 by 4 has r 2 and gives 8.
        if (mode && *mode == '+') result = low + step;
        else if (mode && *mode == '-') result = low;
        else result = r >= step * 0.5 ? low + step : low;
    }
    return math_intResult(readSwitches(argc, argv).show, result, ctx);
}

namespace {
// These codes are passed to SYSconvertAngle as they are, so they cannot be renumbered here alone.
// 0 stands for an unknown name and becomes kAbsent in m_convertUnits.
int angleUnit(const char* name) {
    if (SYSstrcasecmp(name, "RADIANT") == 0 || SYSstrcasecmp(name, "RADIAN") == 0) return 3;
    if (SYSstrcasecmp(name, "GRAD") == 0 || SYSstrcasecmp(name, "DEGREE") == 0) return 1;
    if (SYSstrcasecmp(name, "NEUGRAD") == 0 || SYSstrcasecmp(name, "GON") == 0) return 2;
    return 0;
}
} // namespace

TERVALO_EXPORT CommandResult m_convertUnits(int argc, char** argv, WorkFile* ctx) {
    if (helpWanted(ctx, argc, argv, 1, "m_convertUnits", 1)) return kNothing;
    double v;
    if (argc < 3 || !math_isNumberText(argv[2]) || !readNumber(argv[2], v)) return kNothing;
    NumberSwitches s = readSwitches(argc, argv);
    // Equal names return the value before angleUnit sees them, so they need not be known units.
    // Both exits pass true for show: the value is printed even without SHOW, and only RESOLUTION
    // is used.
    if (SYSstrcasecmp(argv[0], argv[1]) == 0) return math_realResult(true, v, ctx, s.precision);
    int from = angleUnit(argv[0]), to = angleUnit(argv[1]);
    if (!from || !to) return kAbsent;
    return math_realResult(true, SYSconvertAngle(ctx, v, from, to), ctx, s.precision);
}

namespace {
// Body of m_ln, m_sin, m_cos and m_sqrt. Unlike real, it answers a text with six decimals even for
// small whole values, so m_sqrt of "4" is "2.000000". It takes exactly one argument: a switch
// after the number shows the help.
CommandResult oneArgumentFunction(WorkFile* ctx, int argc, char** argv, const char* section, double (*f)(double),
                                  bool positiveOnly) {
    if (argc != 1 || wantsHelp(argc, argv)) {
        showHelp(ctx, section, 1);
        return kNothing;
    }
    double v;
    if (!readNumber(argv[0], v)) return kNothing;
    // glibc writes "-nan"; the language's text for a value that does not exist is "NaN".
    if (positiveOnly && v < 0) return lang::textResult("NaN");
    double r = f(v);
    if (std::isnan(r)) return lang::textResult("NaN");
    // Room for the largest double: 309 digits before the point, the point and six decimals.
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%f", r);
    return lang::textResult(buffer);
}
// Zero belongs to the refused range here, where log would give minus infinity, so the test sits in
// lnOf and m_ln passes positiveOnly as false.
double lnOf(double v) { return v <= 0 ? std::nan("") : std::log(v); }
// The argument is in radians: "90" gives 0.893997, not 1.
double sinOf(double v) { return std::sin(v); }
double cosOf(double v) { return std::cos(v); }
double sqrtOf(double v) { return std::sqrt(v); }
} // namespace

TERVALO_EXPORT CommandResult m_ln(int argc, char** argv, WorkFile* ctx) {
    return oneArgumentFunction(ctx, argc, argv, "m_ln", lnOf, false);
}
TERVALO_EXPORT CommandResult m_sin(int argc, char** argv, WorkFile* ctx) {
    return oneArgumentFunction(ctx, argc, argv, "m_sin", sinOf, false);
}
TERVALO_EXPORT CommandResult m_cos(int argc, char** argv, WorkFile* ctx) {
    return oneArgumentFunction(ctx, argc, argv, "m_cos", cosOf, false);
}
TERVALO_EXPORT CommandResult m_sqrt(int argc, char** argv, WorkFile* ctx) {
    return oneArgumentFunction(ctx, argc, argv, "m_sqrt", sqrtOf, true);
}
