// Shape files: the main file ".shp" and its index ".shx" of the ESRI Shapefile Technical Description.
//
// A ShapeFile owns both streams and the index in memory. Invariants: recordOffsets/recordSizes
// hold recordCount entries (sizes without the 8-byte record header); fileSize is the main file's
// length in bytes and every record written lies below it. Reading never trusts a stored count or
// offset: each record is checked against the index, the main file's real size and its own
// content length before a byte of it is used.
//
// Lifecycle: shp_openShapeFile | shp_createShapeFile -> shp_readRecord / shp_writeRecord ->
// shp_closeShapeFile (rewrites both headers and the index when a record was written).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "format_error.h"

namespace tervalo::converters::shapeconv::format {

enum ShapeType : int {
    SHPT_NULL = 0,
    SHPT_POINT = 1,
    SHPT_ARC = 3,
    SHPT_POLYGON = 5,
    SHPT_MULTIPOINT = 8,
    SHPT_POINTZ = 11,
    SHPT_ARCZ = 13,
    SHPT_POLYGONZ = 15,
    SHPT_MULTIPOINTZ = 18,
    SHPT_POINTM = 21,
    SHPT_ARCM = 23,
    SHPT_POLYGONM = 25,
    SHPT_MULTIPOINTM = 28,
    SHPT_MULTIPATCH = 31,
};

constexpr int SHP_PART_RING = 5;
// Multipatch part types.
constexpr int SHP_PART_TRIANGLE_STRIP = 0, SHP_PART_TRIANGLE_FAN = 1, SHP_PART_OUTER_RING = 2,
              SHP_PART_INNER_RING = 3, SHP_PART_FIRST_RING = 4;

// The standard's "no data" for a measure: any value below -1e38. A vertex without a measure carries NaN or
// such a value, and is written with this one.
constexpr double SHP_NO_DATA_MEASURE = -1.0e39;
inline bool shp_isNoDataMeasure(double m) {
    return !(m >= -1.0e38);
}

bool shp_isKnownType(int type);
bool shp_hasParts(int type); // 3, 5, 13, 15, 23, 25, 31
bool shp_hasZ(int type);     // 11, 13, 15, 18, 31
bool shp_hasM(int type);     // the Z types and 21, 23, 25, 28
bool shp_isMultiPoint(int type);
bool shp_isPoint(int type);

struct ShapeRecord {
    int shapeType = 0;
    int shapeNumber = -1;
    bool hasM = false; // read: the record holds measures (a Z record may have none)
    std::vector<int> partStarts;
    std::vector<int> partTypes;
    std::vector<double> x, y, z, m;
    double box[8] = {}; // x, y, z, m minimum, then x, y, z, m maximum

    int partCount() const { return static_cast<int>(partStarts.size()); }
    int vertexCount() const { return static_cast<int>(x.size()); }
};

struct ShapeFile {
    std::FILE* main = nullptr;
    std::FILE* index = nullptr;
    std::string path; // the main file's name
    std::string indexPath;
    bool writable = false;
    int shapeType = 0;
    long long fileSize = 100;
    long long realMainSize = 0; // bytes actually in the main file at open
    int recordCount = 0;
    std::vector<long long> recordOffsets;
    std::vector<long long> recordSizes;
    double boxMin[4] = {};
    double boxMax[4] = {};
    bool updated = false;
    bool boxSet = false;  // the box holds at least one vertex
    bool boxMSet = false; // the box's measures hold at least one measure
    // Whether the records of a Z type carry measures: -1 when they have some, else 0 never, 1 always (as
    // the other records of the file a write-back patches).
    int zMeasures = -1;
    bool failed = false;
    long long mainPosition = -1;
    int lastOperation = 0;
    std::vector<unsigned char> buffer;
    FormatError error;
};

ShapeFile* shp_openShapeFile(const std::string& path, const char* mode, FormatError* error = nullptr);
ShapeFile* shp_createShapeFile(const std::string& path, int shapeType, FormatError* error = nullptr);
// Answers 1, or 0 when a write since the open failed or the headers could not be rewritten.
int shp_closeShapeFile(ShapeFile* file, FormatError* error = nullptr);
void shp_getInfo(const ShapeFile* file, int* recordCount, int* shapeType, double* boxMin, double* boxMax);
// Reads one record into `out`; false with dbf_lastError-style detail in file->error.
bool shp_readRecord(ShapeFile* file, int record, ShapeRecord& out);
// Writes or (record -1) appends; the record number, or -1 with file->error set.
int shp_writeRecord(ShapeFile* file, int record, const ShapeRecord& shape);
// The content bytes of a record as they stand in the file (without the 8-byte record header), checked
// against the index and the file's size as shp_readRecord checks them.
bool shp_readRawRecord(ShapeFile* file, int record, std::vector<unsigned char>& content);
// Appends a record of the given content bytes unchanged (the record header numbered anew); its vertices
// go into the file's box. The record number, or -1 with file->error set (a content that is no record).
int shp_appendRawRecord(ShapeFile* file, const unsigned char* content, std::size_t size);
// Decodes a record's content bytes; false with `why` when they do not hold the record they announce.
bool shp_parseRecordContent(const unsigned char* content, long long size, int record, ShapeRecord& out,
                            std::string* why);
ShapeRecord shp_createRecord(int shapeType, int shapeNumber, int partCount, const int* partStarts,
                             const int* partTypes, int vertexCount, const double* x, const double* y,
                             const double* z, const double* m);
void shp_computeExtents(ShapeRecord& shape);

} // namespace tervalo::converters::shapeconv::format
