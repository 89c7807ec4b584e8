// The small feature model the shapefile reader hands out and the writer takes in: one geometry
// (parts of vertices, rings with their role) and one value per attribute field. Texts are UTF-8.
#pragma once

#include <string>
#include <vector>

namespace tervalo::converters::shapeconv::format {

struct Vertex {
    double x = 0, y = 0, z = 0, m = 0;
};

enum class RingRole { None, Outer, Inner };

// A part: the one vertex of a point, the vertices of a multipoint, one line of an arc,
// one ring of a polygon (closed: last vertex equals first).
struct Part {
    std::vector<Vertex> vertices;
    RingRole role = RingRole::None;
    int partType = 5; // multipatch part type; 5 "ring" elsewhere
};

struct Geometry {
    int shapeType = 0; // the shape type code; 0 null
    std::vector<Part> parts;
    bool isNull() const { return shapeType == 0 || parts.empty(); }
    std::size_t vertexCount() const {
        std::size_t n = 0;
        for (const auto& p : parts)
            n += p.vertices.size();
        return n;
    }
};

enum class FieldKind { Text, Integer, Double, Date, Logical };

struct FieldDef {
    std::string name; // UTF-8, at most 10 bytes once stored
    FieldKind kind = FieldKind::Text;
    int width = 1;
    int decimals = 0;
};

struct FieldValue {
    enum class Type { Null, Text, Integer, Double, Date, Logical };
    Type type = Type::Null;
    std::string text;      // Text; for the others the stored digits as read
    long long integer = 0; // Integer; Date as yyyymmdd
    double number = 0;     // Double (and Integer as double)
    bool logical = false;
    // Written in place of a stored value: a number within this much (relative) of the stored one is that
    // one (a value that went through a float of the work file, as angles do).
    double tolerance = 0;

    static FieldValue null() { return {}; }
    static FieldValue ofText(std::string t) {
        FieldValue v;
        v.type = Type::Text;
        v.text = std::move(t);
        return v;
    }
    static FieldValue ofInteger(long long i) {
        FieldValue v;
        v.type = Type::Integer;
        v.integer = i;
        v.number = static_cast<double>(i);
        return v;
    }
    static FieldValue ofDouble(double d) {
        FieldValue v;
        v.type = Type::Double;
        v.number = d;
        return v;
    }
    static FieldValue ofDate(int year, int month, int day) {
        FieldValue v;
        v.type = Type::Date;
        v.integer = year * 10000LL + month * 100 + day;
        return v;
    }
    static FieldValue ofLogical(bool b) {
        FieldValue v;
        v.type = Type::Logical;
        v.logical = b;
        return v;
    }
    bool isNull() const { return type == Type::Null; }
};

struct Feature {
    int id = -1; // record number from 0
    Geometry geometry;
    std::vector<FieldValue> values; // one per field, in field order
};

// Signed area of a ring (positive counter-clockwise with y up).
double ringArea(const std::vector<Vertex>& ring);

} // namespace tervalo::converters::shapeconv::format
