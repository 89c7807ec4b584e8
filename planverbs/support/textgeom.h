// cmdlib text and symbol geometry: where a text's first line begins, texts as glyph lines, symbol drawings
// copied into objects.
#pragma once

#include "core.h"

// The start of the first baseline of a text (settings read with level 2) on a plan.
void cmdlib_transformPoint(const TextSettings* text, const PlanSettings* plan, double* x, double* y) noexcept;
void cmdlib_rotateAdd(double* x, double* y, double a, double b, double angle) noexcept;
// The text written as the glyphs of the character tables into its own object; every copy tagged with the
// information record (name, value) when both are given. 0 done, 1 without text, root, plan or object.
// The line spacing in percent of the character height is display parameter 538 of table 2.
int cmdlib_copyWithWidth(DBText* text, const char* infoName, const char* infoValue) noexcept;
// The drawing of symbol `number` at (x, y), rotated and scaled (times the target plan's scale), into `target`.
int cmdlib_copyElementsWithInfo(int16_t number, double x, double y, double angle, double sx, double sy,
                                DBObject* target, const char* infoName, const char* infoValue) noexcept;
