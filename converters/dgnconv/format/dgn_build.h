// Element encoders of the design-file writer: each appends one whole element to an output buffer.
//
// Every element gets the header words of the writer: level and type in word 0 (the complex bit on the
// components of a chain), words to follow in word 1, the range in words 2-13 (each value + 2^31, stored
// high word first), graphic group and attribute index 0, properties 0x0200 and the symbology in word 17.
// No attribute linkages are written. Coordinates arrive as integers of design-file units (UOR).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tervalo::converters::dgnconv::format {

struct DgnSymbology {
    int level = 0, style = 0, weight = 0, colour = 0;
};

// x low, y low, z low, x high, y high, z high.
struct DgnRange {
    int32_t lo[3] = {0, 0, 0};
    int32_t hi[3] = {0, 0, 0};
    void widen(int32_t x, int32_t y, int32_t z, bool first);
};

enum class DgnOverflow { None = 0, Axis = 1, Centre = 2 };

void dgn_appendLine(std::vector<uint8_t>& out, const DgnSymbology& s, bool complex, int dimension,
                    const int32_t a[3], const int32_t b[3]);
// The most vertices a line string element holds.
constexpr std::size_t kDgnMaxVertices = 101;
// A 2D line string (type 4) of 2 to kDgnMaxVertices vertices; with `shape` a shape (type 6, the same layout),
// whose last vertex is its first.
void dgn_appendLineString(std::vector<uint8_t>& out, const DgnSymbology& s, bool complex,
                          const std::vector<std::array<int32_t, 2>>& vertices, bool shape = false);
// An arc of two equal axes and rotation 0; nothing is appended when a double does not fit VAX D.
DgnOverflow dgn_appendArc(std::vector<uint8_t>& out, const DgnSymbology& s, bool complex,
                          const DgnRange& range, int32_t start, int32_t sweep, double axis, double cx,
                          double cy);
DgnOverflow dgn_appendEllipse(std::vector<uint8_t>& out, const DgnSymbology& s, const DgnRange& range,
                              double axis, double cx, double cy);
// `bytes`: at most 255 characters of the file's code page.
void dgn_appendText2D(std::vector<uint8_t>& out, const DgnSymbology& s, const DgnRange& range, int font,
                      int justification, int32_t multiplier, int32_t rotation, int32_t x, int32_t y,
                      const std::string& bytes);
void dgn_appendText3D(std::vector<uint8_t>& out, const DgnSymbology& s, const DgnRange& range, int font,
                      int justification, int32_t multiplier, const int32_t quaternion[4], int32_t x,
                      int32_t y, int32_t z, const std::string& bytes);
// A complex chain header (type 12), or with `shape` a complex shape header (type 14, the same layout),
// whose totals dgn_completeChain fills in; answers its byte position.
std::size_t dgn_appendChainHeader(std::vector<uint8_t>& out, const DgnSymbology& s, const DgnRange& range,
                                  bool shape = false);
void dgn_completeChain(std::vector<uint8_t>& out, std::size_t header, int components);
// Puts `group` into the graphic group word of every element from byte position `from` to the end.
void dgn_setGraphicGroup(std::vector<uint8_t>& out, std::size_t from, uint16_t group);
// The end marker and the padding to a whole number of 256-byte blocks.
void dgn_appendEnd(std::vector<uint8_t>& out);

// Puts units and global origin into a copy of a seed's design file header of `bytes` bytes; false when it is
// too short to hold them.
bool dgn_patchSeedHeader(uint8_t* header, std::size_t bytes, int32_t subunitsPerMaster, int32_t uorPerSubunit,
                         const char* masterName, const char* subunitName, double originX, double originY);

} // namespace tervalo::converters::dgnconv::format
