// What the SHP import decides from the files alone, before any work-file call: which files of
// one base name it reads (the kind slots), which trailing table fields carry display values,
// the object identifiers an OBJ_ID field gives, and the point runs of the strings it makes.
// The import glue walks the slots and features and turns each run into core calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "feature.h"

namespace tervalo::converters::shapeconv::format {

struct KindSuffix {
    int slot;
    const char* suffix;
    int shapeType;
};
// Slots 1 to 12: "_null", "_point", "_text", "_arc", "_polygon", "_mpnt", "_pointz", "_arcz",
// "_polygonz", "_mpntz", "_mpntm", "_mpatch".
const std::vector<KindSuffix>& shp_kindSuffixes();
constexpr int SHP_TEXT_SLOT = 3;

// The found path without a trailing ".shp" (or ".dbf": a table without shapes; case-blind) and without its
// kind suffix.
std::string shp_importBaseName(const std::string& foundPath);

struct ImportSlot {
    int slot;
    std::string path; // the ".shp" to read
};
// The files an import reads, in slot order: the found file in its kind slot (or slot 0 when its
// name has no kind suffix) and every existing file of the same base name with a kind suffix.
std::vector<ImportSlot> shp_findImportFiles(const std::string& foundPath);

// Which trailing fields of a table carry display values instead of attributes.
struct TrailingFields {
    int symbolField = -1;    // "SymbolNr": the symbol number
    int angleField = -1;     // "ANGLE": the symbol angle in radians
    int dkyField = -1;       // "ZSchluesse": the string's DKY
    int dkaField = -1;       // "Fschluesse": the string's DKA
    int textBase = -1;       // the first of the 12 text fields
    int attributeFields = 0; // fields from 0 that are stored as attributes (the rest are display values)
    bool textFieldsMissing = false; // a text file whose table has fewer than 12 fields
};
TrailingFields shp_recogniseTrailingFields(const std::vector<std::string>& fieldNames, int shapeType,
                                           bool textSlot);
// Whether field `index` of that name is left out of the attributes ("ObjName" 1, "ObjKeys" 2).
bool shp_isSkippedAttribute(int index, const std::string& name);

// "12/3/40": up to 10 keys; none when the text does not begin with a number.
std::vector<int> shp_parseObjectKeys(const std::string& text);
// A 16-digit hexadecimal id "%08x%08x" (first word, then second word).
bool shp_parseHexObjectId(const std::string& text, uint32_t* first, uint32_t* second);
// The "IDPROC" form: YYMMDDhhmmss, a flag character pair and a decimal number from character 15.
bool shp_parseObjectId(const std::string& text, uint32_t* first, uint32_t* second);
// The stable 64-bit checksum of a text (FNV-1a over its bytes), as the core's SYScalcDBChecksum.
uint64_t shp_textChecksum(const std::string& text);
// The block an id is derived from when no OBJ_ID gives one: the first key (2 bytes) and the
// coordinates (8-byte doubles): a point's first vertex, a string's first two and last two.
std::vector<unsigned char> shp_idHashBlock(int firstKey, const Geometry& geometry, bool asString);
// The id of an MD5 digest of that block: second word bytes 1-4, first word bytes 5-8 with bit 30 set, 31
// clear.
void shp_idFromDigest(const unsigned char digest[16], uint32_t* first, uint32_t* second);

// One point of a string the import makes.
struct StringPoint {
    double x, y, z;
    int linkCode; // 1 line, 3 no connection
    double m = 0; // the vertex's measure
};
// The text a string's or symbol's measures are kept in (information record SHP_MEASURES): one number per
// point, in the string's order; and back. False when the text is not such a list.
std::string shp_measuresText(const std::vector<double>& measures);
bool shp_parseMeasures(const std::string& text, std::vector<double>& measures);
constexpr const char* SHP_MEASURES = "SHP.M";
// A string's measures with the positions its points were read at ("xym x1 y1 m1 x2 y2 m2 ..."), so that the
// measures of the points it has after an edit are found again; and back.
struct PointMeasure {
    double x, y, m;
};
std::string shp_pointMeasuresText(const std::vector<StringPoint>& points);
// The measures of either form; `positions` is left empty for the plain list.
bool shp_parsePointMeasures(const std::string& text, std::vector<double>& measures,
                            std::vector<PointMeasure>& positions);
// The measures of the points a string has now (x, y of each), from those it was read with: a point at a
// position read keeps its measure, and so does a moved one (as many points between the same neighbours as
// before); a point put in between gets the measure interpolated along the string between its neighbours'
// (by length); one before the first or behind the last measured point has none (NaN).
std::vector<double> shp_alignMeasures(const std::vector<PointMeasure>& read, const std::vector<double>& xy);
// The plan record that names the coordinate system of the files a plan was read from when its records were
// transformed into the work file's system on the way in.
constexpr const char* SHP_FILE_SYSTEM = "SHP.CRS";

// Line strings: one run per part (part type not 0), each a string of its own.
std::vector<std::vector<StringPoint>> shp_lineStringRuns(const Geometry& geometry, bool withZ);
// An area: all rings in one string; after every ring but the first, an invisible connection back
// to the last vertex of the first ring (z of the ring's own first vertex when `withZ`, else 0).
std::vector<StringPoint> shp_areaStringPoints(const Geometry& geometry, bool withZ);

// A multipatch record as GDAL reads it: every triangle of a strip or a fan a polygon of its own, an outer
// (or first) ring a new polygon, inner rings (and rings of no stated kind) holes of the polygon before them.
// The result is a PolygonZ geometry, outer rings and holes marked.
Geometry shp_multiPatchAsPolygons(const Geometry& g);
// Back again: the polygons' rings as multipatch parts. With the multipatch they were read from, whose
// polygons they still are ring for ring (the same number of rings and vertices, every strip and fan still
// made of its triangles), the parts as read: their types, their strips and fans, the measures they had;
// otherwise each ring a part of its own, an outer ring (2) or, marked inner, an inner ring (3).
Geometry shp_polygonsAsMultiPatch(const Geometry& polygons, const Geometry* source);

} // namespace tervalo::converters::shapeconv::format
