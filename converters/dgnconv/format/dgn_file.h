// A version-7 design file read whole and checked before anything of it is used.
//
// The file is a stream of elements of 16-bit words; word 0 holds level (bits 0-5), the complex bit (7), the
// type (8-14) and the deleted bit (15), word 1 the number of words that follow. Type 127 (a word 0xFFFF)
// ends the stream, as does a file that ends before four bytes of a header. Graphic elements carry the
// display header in words 2-17: range, graphic group, attribute index, properties, symbology.
//
// DgnDesign::parse promises: either every element that is not deleted has a body that fits its stored
// length (vertex and character counts, fixed parts, attribute areas, VAX doubles that have a value) and
// a design file header (type 9) comes before the first graphic element, or it answers the first fault
// with the element's byte offset and keeps no elements. So a converter that walks `elements()` never
// reads past an element and never has to take back half a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tervalo::converters::dgnconv::format {

enum class DgnErrorCode : int {
    None = 0,
    OpenFailed = 1,   // file cannot be opened or read
    PastEnd = 2,      // the element's length runs past the end of the file
    BadWordCount = 3, // the element is too short for its body (fixed part, vertices, characters)
    BadDouble = 4,    // a VAX double of the element has no value (reserved operand)
    BadLinkage = 5,   // the attribute area claims more words than the element has
    NoHeader = 6,     // a graphic element (or the end) before any design file header
    ShortHeader = 7,  // the design file header is too short for its units and origin
};

struct DgnError {
    DgnErrorCode code = DgnErrorCode::None;
    std::size_t offset = 0; // byte position of the element's first word
    int type = 0;
    std::string detail;
    explicit operator bool() const { return code != DgnErrorCode::None; }
    // A one-line English text for logs and tests; users see the message store's text.
    std::string text() const;
};

// A coordinate as stored, in units of resolution.
struct DgnVertex {
    double x = 0, y = 0, z = 0;
};

// Units and origin of the first design file header.
struct DgnUnits {
    int32_t subunitsPerMaster = 0;
    int32_t uorPerSubunit = 0;
    char masterName[3] = "";
    char subunitName[3] = "";
    bool threeD = false;          // the 3D bit of the header as stored
    double origin[3] = {0, 0, 0}; // global origin, UOR
};

struct DgnElement {
    std::size_t offset = 0;
    int type = 0;
    int level = 0;
    bool deleted = false;
    bool complexBit = false;
    uint16_t wordsToFollow = 0;
    // Display header (graphic elements only).
    uint16_t graphicGroup = 0;
    uint16_t attributeIndex = 0;
    uint16_t properties = 0;
    int style = 0, weight = 0, colour = 0;
    // Body, by type; coordinates and axes in UOR as stored.
    std::vector<DgnVertex> vertices;      // 3 two; 4, 6 n; 2, 15, 16, 17, 35 the origin
    double primary = 0, secondary = 0;    // 15, 16
    int32_t rotation = 0;                 // 15, 16, 17 (2D), 1/360000 degree
    int32_t start = 0, sweep = 0;         // 16
    int32_t quaternion[4] = {0, 0, 0, 0}; // 15, 16, 17 (3D)
    int font = 0, justification = 0;      // 17
    int32_t lengthMultiplier = 0, heightMultiplier = 0;
    std::string text;              // 17 the characters (bytes as stored); 34, 35 the name
    uint16_t cellName[2] = {0, 0}; // 2
    int32_t transform[9] = {};     // 2, 35: the stored coefficients, row by row (4 in 2D, 9 in 3D)
    int32_t count = 0;             // 7, 12, 14: components that follow; 2: total length; 34: component words
    // The attribute area: bytes from the element's start; none when attrSize is 0.
    std::size_t attrStart = 0, attrSize = 0;
    std::size_t words() const { return static_cast<std::size_t>(wordsToFollow) + 2; }
};

class DgnDesign {
  public:
    DgnError load(const std::string& path, bool force2d = false);
    DgnError parse(std::vector<uint8_t> bytes, bool force2d = false);

    const std::vector<DgnElement>& elements() const { return elements_; }
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    // 3 when the header says 3D (and 2D was not forced), else 2.
    int dimension() const { return dimension_; }
    bool hasHeader() const { return hasHeader_; }
    const DgnUnits& units() const { return units_; }
    // Bytes of one element's attribute area.
    const uint8_t* attributeArea(const DgnElement& e) const { return bytes_.data() + e.offset + e.attrStart; }

  private:
    DgnError decodeBody(DgnElement& e, const uint8_t* p, std::size_t size);
    std::vector<uint8_t> bytes_;
    std::vector<DgnElement> elements_;
    DgnUnits units_;
    int dimension_ = 2;
    bool hasHeader_ = false;
};

// Texts of design files are single-byte (Windows-1252); the work file keeps UTF-8. A text that is whole UTF-8
// with at least one multi-byte character (as GDAL's DGN writer leaves its texts) is taken as it is:
// Windows-1252 umlauts are never followed by the continuation bytes that would make them UTF-8.
std::string dgn_textToUtf8(const std::string& bytes);
std::string dgn_textFromUtf8(const std::string& text);

} // namespace tervalo::converters::dgnconv::format
