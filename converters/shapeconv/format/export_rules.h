// What the SHP export decides without the work file: the file of each kind of geometry, the
// fields of its table, the field kind of an information record, dates as dBASE writes them,
// and the points that stand for an arc. The export glue surveys the objects, then hands the
// writer features built with these rules.
#pragma once

#include <string>
#include <vector>

#include "feature.h"

namespace tervalo::converters::shapeconv::format {

constexpr int SHP_KIND_TEXT = 2; // texts: a Point file of its own

// "_point", "_text", "_arc", "_polygon", "_mpnt", "_pointz", "_arcz", "_polygonz", "_mpntz",
// "_null", "_mpntm", "_mpatch"; empty for any other kind.
const char* shp_exportSuffix(int kind);
// The shape type of a kind's file (texts are points).
int shp_exportShapeType(int kind);
// base + suffix + ".shp", or base + ".shp" when this is the only kind and not the text kind.
std::string shp_exportFileName(const std::string& base, int kind, int usedKinds);

// Field kind of an information-record kind code; false for code 0 (not exported).
bool shp_fieldKindOfInfoCode(int code, FieldKind* kind);
// The text printf's "%.15g" gives for `v` (the decimal form numbers of the work file are read in), made
// without printf.
void shp_decimalText(double v, std::string& out);
// "2024-5-17" -> "20240517"; any other text as it is.
std::string shp_exportDateText(const std::string& text);

// An attribute as the survey collected it.
struct ExportField {
    std::string name;
    FieldKind kind = FieldKind::Text;
    int width = 1;
    int decimals = 0;
    bool skip = false;
    int whole = 0; // widest integer part of a double's values, with its sign
    // The longest text value, in UTF-8 bytes and in characters, not cut to any width.
    int bytes = 0, characters = 0;
};
struct FieldSetWidths {
    int name = 1; // widest "$name"
    int keys = 1; // widest "$keys"
    int text = 0; // widest raw or expanded text
    // The longest raw or expanded text and "$name", not cut, in UTF-8 bytes and characters.
    int textBytes = 0, textCharacters = 0, nameBytes = 0, nameCharacters = 0;
};

// The bytes a text (UTF-8) takes in a table of the code page (0 undeclared and 65001: its UTF-8 bytes);
// SIZE_MAX when the code page has no form for one of its characters.
std::size_t shp_storedTextLength(const std::string& utf8, int codePage);
// At most how many bytes texts of that many UTF-8 bytes and characters take in the code page (every
// character one byte in a single-byte page, at most two in the double-byte ones of East Asia).
int shp_storedTextBound(int bytes, int characters, int codePage);
// The characters of a UTF-8 text.
int shp_utf8Characters(const std::string& utf8);
// The fields of a kind's table: "OBJ_ID", in the full set "ObjName" and "ObjKeys", the
// attributes, and in the full set the kind's display fields.
std::vector<FieldDef> shp_defineFields(int kind, const std::vector<ExportField>& attributes, bool fullSet,
                                       const FieldSetWidths& widths);

// The circle through three points; false when a chord is shorter than 0.001 in x and y, or the
// bisectors do not meet within 100000 of the first chord.
bool shp_circleFrom3Points(const Vertex& a, const Vertex& b, const Vertex& c, double* cx, double* cy,
                           double* r);
// The points written after `prev` for an arc through `arc` to `next`: points on the circle then
// `next`; `arc` and `next` as they are when the three lie on a line; only `next` without a circle.
std::vector<Vertex> shp_arcPoints(const Vertex& prev, const Vertex& arc, const Vertex& next);
// The angular step of the arc points for a radius.
double shp_arcStep(double radius);

} // namespace tervalo::converters::shapeconv::format
