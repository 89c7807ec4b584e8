// The contents of one RUZ plan file, independent of the work file: what the reader builds and the writer
// writes. Texts here are UTF-8; the file's single-byte code page is applied at the reader and writer.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace ruz {

// An information record. `text` values get a terminating 0 in the work file; byte values keep their length.
struct InfoRecord {
    std::string name;
    std::string value;
    bool text = true;
};
using InfoList = std::vector<InfoRecord>;

struct Id {
    uint32_t first = 0, second = 0;
    bool operator==(const Id&) const = default;
};

struct Point {
    double x = 0, y = 0, z = 0;
    int link = 3;  // 1 L, 2 R, 3 P, 4 C
    int symbol = 0;
    int pointClass = 0;
    InfoList infos;
};

struct Colours {
    bool present = false;
    int toi = 0, lt = 0, siz = 0, pen = 0;
};

enum Kind : int {
    K_STRING = 8,
    K_ATTRIBUTE = 12,
    K_TEXT = 14,
    K_SYMBOL = 16,
    K_POINTELEMENT = 18,
    K_MASTER = 20,
    K_MEMBER = 22,
    K_RASTER = 48,
    K_SET = 50,
};

struct StringElement {
    Id id;
    int dky = 0, dka = 0;
    int flags = 0;
    InfoList infos;
    Colours line, area;
    std::vector<Point> points;
};

struct TextElement {
    int dky = 0, dka = 0, flags = 0;
    double fit = 0;  // "Passung"
    Id baseline;
    bool attributeText = false;
    int height = 0;  // "Hoehe"
    std::string text;
    int mode = 1, font = 1;  // "Mode", "Art"
    double angle = 0, beta = 0;
    InfoList infos;
    Colours line, area;
    std::vector<Point> points;
};

struct SymbolElement {
    int number = 0;
    double angle = 0;
    int flags = 0;
    double scale = 0;  // 0: not given
    bool hasPosition = false;
    Point position;
    InfoList infos;
};

struct PointElement {
    int icon = 0, sizeAndReference = 0;
    double x = 0, y = 0, z = 0;
};

// Type 1 text (UTF-8), 3..7 a decimal number as text, any other type raw bytes.
struct Attribute {
    std::string name;
    int type = 1;
    std::string value;
};

struct RasterElement {
    int type = 0, flags = 0;
    int width = 0, height = 0;
    double minScale = 0, maxScale = 0;
    int dky = 0;
    std::string file, fileFormat;
    std::vector<uint32_t> colourTable;  // the declared ColorTableLen entries
    std::string data;                   // Datalen bytes
    std::vector<Point> origin, clip;
    InfoList infos;
};

struct SetElement {
    std::string name;
    std::vector<Id> members, masters;
};

// A master or member entry; `set` is the identifier of the set it belongs to (0 0 when none is known).
struct SetEntry {
    Id set;
};

struct Element {
    int kind = 0;
    std::variant<StringElement, TextElement, SymbolElement, PointElement, Attribute, RasterElement, SetElement,
                 SetEntry>
        body;
};

struct Object {
    Id id;        // first word 0: none
    int flags = -1;  // -1: no Flags line
    std::vector<int16_t> keys;
    std::vector<Element> elements;
    // The extent of a ".LIMIT" attribute, which is kept aside and never stored as an attribute.
    bool hasLimit = false;
    int limitKind = 0;
    double limit[4] = {0, 0, 0, 0};  // xmin, ymin, xmax, ymax
};

struct Header {
    double resolution = 0.001;
    double xlow = 0, ylow = 0, xhigh = 0, yhigh = 0;
    double textscale = 0;
    double id = 0;
    int type = 0, version = 0, segment = 0;
    std::string name;
};

struct Plan {
    Header header;
    InfoList infos;
    std::vector<Object> objects;
};

// ".LIMIT" attribute values and other reserved names.
inline constexpr const char* kLimitVersion = ".LimitVersion";
inline constexpr const char* kLimit = ".LIMIT";

} // namespace ruz
