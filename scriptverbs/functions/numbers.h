// Number tests and the result rules every maths function shares.
//
// A value travels as a status number when it is small and whole, else as a new text. The status number 0 is the
// same as no result, so a function that refuses answers 0 ("nothing"); 65535 (the number -1) is the absent value.
#pragma once

#include <string>
#include <vector>

#include "core.h"

namespace lang::math {

constexpr CommandResult kNothing = 0;
constexpr CommandResult kAbsent = 0xFFFF;

// 1 to 30 characters, each a digit, "-", "+", "E", "e" or a blank, at most one ".", and readable as a number
// (a lone "-" or "E" passes the character rule but holds no value, so it is no number here).
bool math_isNumberText(const char* text);
// At least one character, each a digit, "-", "+", "E", "e" or a blank, and readable as an integer.
bool math_isIntegerText(const char* text);
// Reads a number text with "%lf"; false when it holds none.
bool readNumber(const char* text, double& value);
// Reads an integer text with "%i" (decimal, 0 octal, 0x hexadecimal); false when it holds none.
bool readInteger(const char* text, long& value);

// Cuts trailing zeros after a decimal point, and then the point itself when nothing follows it.
void math_trimZeros(std::string& text);
// x rounded to n decimals, halves away from zero.
double math_roundDecimals(double x, int n);

CommandResult math_realResult(bool show, double value, WorkFile* ctx, long precision);
CommandResult math_intResult(bool show, long value, WorkFile* ctx);
CommandResult math_boolResult(bool show, bool value, WorkFile* ctx);

// The switches every maths function reads: SHOW and RESOLUTION/<n> (default 6 decimals).
struct NumberSwitches {
    bool show = false;
    long precision = 6;
};
NumberSwitches readSwitches(int argc, char** argv);

// The arguments that are number texts, in their order.
std::vector<double> numberArguments(int argc, char** argv, int from = 0);

// The help of a function: message `number` of `section`, in a window in dialog mode, else on the console.
void showHelp(WorkFile* ctx, const char* section, int number);
bool wantsHelp(int argc, char** argv);

} // namespace lang::math
