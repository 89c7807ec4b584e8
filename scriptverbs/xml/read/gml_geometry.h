// GML coordinates of one feature and the geometry built from them.
//
// The NAS reading collects every coordinate pair of a feature as a `GeometryRecord`, tagged with the element
// path it came from (property element down to the coordinate element, names joined by "|"). The path tells
// what the pair belongs to (`xml_scanGmlGeometry`); `gml_buildGeometry` then walks the records once and hands
// the result to a `GeometrySink`: symbols for points, one string for curves, rings and surfaces, a text for the
// text presentation classes. The sink decides where that goes (work-file elements, or a TAVEX file).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tervalo::xml {

struct GeometryRecord {
    double x = 0, y = 0;
    std::string path; // up to 255 characters
};

enum GmlKind : unsigned {
    GML_SURFACE = 0x01,
    GML_LINEAR_RING = 0x02,
    GML_POINT = 0x04,
    GML_INTERIOR = 0x08,
    GML_LINE_SEGMENT = 0x10,
    GML_ARC = 0x20,
    GML_CIRCLE = 0x40,
};

// Two points closer than this are the same point.
constexpr double kGmlTolerance = 0.0001;

// Classifies one record's path; 0 and the flags, or 1 with the report lines in `message`.
int xml_scanGmlGeometry(const char* objectId, const std::string& path, unsigned* flags, std::string& message);

struct TextPresentation {
    double angle = 0, size = 2.0;
    int alignment = 1;
    std::string angleUnit = "GON";
    std::string text;
};

// True for the classes whose objects carry a text presentation.
bool gml_isTextClass(const std::string& className);
// The text presentation from a feature's attributes; `attribute` answers a value by name, or false.
TextPresentation gml_readTextPresentation(const std::function<bool(const char*, std::string&)>& attribute);

class GeometrySink {
  public:
    virtual ~GeometrySink() = default;
    virtual bool symbol(double x, double y) = 0;
    virtual bool beginString(bool area) = 0;
    virtual bool point(double x, double y, int linkCode) = 0;
    // angle in radians, size in 1/100 of the text unit, mode word of the alignment.
    virtual bool text(double x, double y, double angle, int size, const std::string& content, int mode) = 0;
    // What was built for the feature is withdrawn (after an error).
    virtual void discard() = 0;
    virtual void print(const std::string& line) = 0;
};

// Builds the geometry of one feature: 0, or 1 after an error, whose report went to the sink; what the sink was
// given for this feature is then withdrawn. `text` is the text presentation of a text class, else none.
int gml_buildGeometry(GeometrySink& sink, const std::vector<GeometryRecord>& records, int count,
                      const char* objectId, const TextPresentation* text);

// Reads a coordinate text (numbers separated by white space) as points of `dimension` values each, x and y
// kept. False, with the offending word, when a word is no finite number or the count does not fill the points.
bool gml_readCoordinates(const std::string& text, int dimension, std::vector<double>& xy, std::string& badWord);

} // namespace tervalo::xml
