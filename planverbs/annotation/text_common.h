// What the text and symbol commands share: the reference of the open element, the direction of a string
// piece at a foot, the attribute-text form of a content and the check of a content before it is written.
#pragma once

#include <string>

#include "core.h"

// The position and direction of an element: a text's reference point and angle, a symbol's position and
// angle, a string's open point (its first point when the open point lies elsewhere) with the direction of
// the piece that follows it (or, at its last point, of the piece before). False for other elements.
bool text_referenceOf(WorkFile* ctx, DBElement* element, double& x, double& y, double& angle);
// The direction at the foot (fx, fy) of the piece that the path identification answered with `point` and
// `flags`: a straight piece's direction, or the tangent of an arc (the direction from its centre plus π/2,
// in [0, 2π]); 0 without a usable piece.
double text_pieceDirection(DBPoint* point, uint32_t flags, double fx, double fy);
// The words of the content (separated by blanks or commas) in upper case, each between percent signs; a
// content that holds a percent sign already stays as it is.
std::string text_attributeForm(const std::string& content);
// A content may be written when it is UTF-8, holds at most `maxChars` characters and, when character table
// `font` is loaded (segment 65532), only characters that the table has (blanks aside). Otherwise message
// TEXT 121 or 122 and false.
bool text_acceptContent(WorkFile* ctx, const char* content, int maxChars, int font);
