// Number tests and result rules of the maths functions.
#include "functions/numbers.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lang/common.h"

namespace lang::math {
namespace {
// The point is not in the list: math_isNumberText counts it itself, and math_isIntegerText refuses
// "1.5". A "/" is refused as well, which keeps switches out of numberArguments.
bool numberChar(char c) { return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == 'E' || c == 'e' || c == ' '; }
} // namespace

// sscanf reads a leading number and leaves value alone on failure: "12abc" gives 12, so callers
// that want a stricter text ask math_isNumberText first.
bool readNumber(const char* text, double& value) { return text && std::sscanf(text, "%lf", &value) == 1; }

bool readInteger(const char* text, long& value) {
    int v = 0;
    if (!text || std::sscanf(text, "%i", &v) != 1) return false;
    value = v;
    return true;
}

bool math_isNumberText(const char* text) {
    if (!text) return false;
    std::size_t n = std::strlen(text);
    if (n < 1 || n > 30) return false;
    int points = 0;
    for (const char* p = text; *p; ++p) {
        if (*p == '.') {
            if (++points > 1) return false;
        } else if (!numberChar(*p)) {
            return false;
        }
    }
    double v;
    return readNumber(text, v);
}

bool math_isIntegerText(const char* text) {
    if (!text || !*text) return false;
    for (const char* p = text; *p; ++p)
        if (!numberChar(*p)) return false;
    long v;
    return readInteger(text, v);
}

void math_trimZeros(std::string& text) {
    std::size_t point = text.find('.');
    if (point == std::string::npos) return;
    // The point itself is not a zero, so the search ends there at the latest: "2.500" becomes
    // "2.5", and "3.000" becomes "3." and then "3".
    std::size_t end = text.find_last_not_of('0');
    if (end == std::string::npos || end < point) end = point;
    text.erase(end + 1);
    if (text.back() == '.') text.pop_back();
}

double math_roundDecimals(double x, int n) {
    if (!std::isfinite(x) || n < 0) return x;
    // Rounded on the number's decimal digits (15 significant ones, as many as a double keeps for every decimal
    // text): x·10^n + 0.5 in binary would round 2.675 down to 2.67, since the double just below 2.675 is stored.
    char digits[64];
    // For 2.675 and n = 2 the digits are 267500000000000 with exponent 0, keep is 3, k is 267, the
    // next digit 5 makes it 268, and 268 / 100 reads back as 2.68. The sign is left out here and
    // put back at the end, so halves move away from zero on both sides.
    std::snprintf(digits, sizeof digits, "%.14e", std::fabs(x));
    std::string mantissa;
    for (const char* p = digits; *p && *p != 'e'; ++p)
        if (*p != '.') mantissa += *p;
    int exponent = std::atoi(std::strchr(digits, 'e') + 1);
    // The digit i of the mantissa weighs 10^(exponent - i): those down to 10^-n are kept.
    int keep = exponent + 1 + n;
    if (keep >= 15) return x;
    // The first digit lies below the one that decides the rounding: 0.004 to 1 decimal has keep
    // -1. With keep 0 it can still round up: 0.05 becomes 0.1.
    if (keep < 0) return 0.0;
    double k = keep > 0 ? std::strtod(mantissa.substr(0, static_cast<std::size_t>(keep)).c_str(), nullptr) : 0.0;
    if (mantissa[static_cast<std::size_t>(keep)] >= '5') k += 1;
    // Written and read back as a decimal text: the double nearest to the rounded value.
    char text[400];
    std::snprintf(text, sizeof text, "%.*f", n, k / std::pow(10.0, n));
    double r = std::strtod(text, nullptr);
    return x < 0 ? -r : r;
}

CommandResult math_realResult(bool show, double value, WorkFile* ctx, long precision) {
    if (precision < 0) precision = 0;
    // With at most 60 decimals, the 309 digits of the largest double still fit the buffer of 400.
    if (precision > 60) precision = 60;
    int prec = static_cast<int>(precision);
    if (show) IOwprintf(DBgetIOpipes(ctx), "%.*lf\n", prec, value);
    // Only whole values from -32766 to 32766 become status numbers; 32767 becomes the text "32767"
    // and 2.5 the text "2.5". SHOW has already printed the untrimmed form, such as "4.000000".
    if (value > -32767 && value < 32767 && std::ceil(value) == value)
        return CR_fromNumber(static_cast<int>(value));
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%.*lf", prec, value);
    std::string text = buffer;
    math_trimZeros(text);
    return textResult(text);
}

CommandResult math_intResult(bool show, long value, WorkFile* ctx) {
    if (show) IOwprintf(DBgetIOpipes(ctx), "%li\n", value);
    if (value >= -32766 && value <= 32766) return CR_fromNumber(static_cast<int>(value));
    return textResult(std::to_string(value));
}

CommandResult math_boolResult(bool show, bool value, WorkFile* ctx) {
    if (show) IOwprintf(DBgetIOpipes(ctx), "%s\n", value ? "TRUE" : "FALSE");
    return value ? 1 : 0;
}

NumberSwitches readSwitches(int argc, char** argv) {
    NumberSwitches s;
    s.show = SYShasSwitch(argc, argv, "SHOW") != 0;
    int32_t precision = 0;
    if (SYShasValueSwitchLong(argc, argv, "RESOLUTION", &precision)) s.precision = precision;
    return s;
}

// Arguments that are no number texts are passed over without a message, so the list can be empty;
// a caller that divides by its size has to check first.
std::vector<double> numberArguments(int argc, char** argv, int from) {
    std::vector<double> values;
    for (int i = from; i < argc; ++i) {
        double v;
        if (math_isNumberText(argv[i]) && readNumber(argv[i], v)) values.push_back(v);
    }
    return values;
}

// The qualified name is needed: inside this namespace a plain showHelp would find this function
// again and call itself without end.
void showHelp(WorkFile* ctx, const char* section, int number) { lang::showHelp(ctx, section, number); }

bool wantsHelp(int argc, char** argv) {
    for (int i = 0; i < argc; ++i)
        if (isHelp(argv[i])) return true;
    return false;
}

} // namespace lang::math
