// The GML geometry builder under libFuzzer. An input that begins with "#" is a list of records, one a line,
// "k x y" with k picking one of the builder's coordinate paths; any other input is a NAS document whose
// features are read and built. Either way the builder must answer 0 or 1 and never read out of its records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "read/gml_geometry.h"
#include "read/nas_reader.h"

using namespace tervalo::xml;

namespace {

// Both kinds of input end in gml_buildGeometry: LLVMFuzzerTestOneInput either fills a record list
// itself, or lets XmlParser drive a NasReader that hands finished records to Features::endFeature.
// The sinks throw away what they are given, and no return value of the builder is looked at, so a
// fault shows only as a crash or a sanitizer report.
struct Sink : GeometrySink {
    bool symbol(double, double) override { return true; }
    bool beginString(bool) override { return true; }
    // The comparison fails only for NaN, so a NaN coordinate is refused here while infinities
    // pass.
    bool point(double x, double y, int) override { return x == x && y == y; }
    bool text(double, double, double, int, const std::string&, int) override { return true; }
    void discard() override {}
    void print(const std::string&) override {}
};

struct Features : NasSink {
    Sink geometry;
    bool beginFeature(const std::string&, const std::string&, const std::string&) override { return true; }
    void attribute(const std::string&, const std::string&) override {}
    void endFeature(const std::vector<GeometryRecord>& r, int n, bool valid) override {
        TextPresentation t;
        // An odd count gets a default text presentation and an even one null, so the input itself
        // picks the branch: 3 records pass &t, 4 pass nullptr.
        if (valid && n > 0) gml_buildGeometry(geometry, r, n, "F", n % 2 ? &t : nullptr);
    }
    void abandonFeature() override {}
    void print(const std::string&) override {}
};

// Long paths are two adjacent literals joined into one entry; only a comma starts the next.
const char* const kPaths[] = {
    "position|gml:Point|gml:pos",
    "position|gml:Polygon|gml:exterior|gml:LinearRing|gml:posList",
    "position|gml:Polygon|gml:interior|gml:LinearRing|gml:posList",
    "position|gml:Surface|gml:patches|gml:PolygonPatch|gml:exterior|gml:Ring|gml:curveMember|gml:Curve|gml:segments|"
    "gml:LineStringSegment|gml:posList",
    "position|gml:Surface|gml:patches|gml:PolygonPatch|gml:interior|gml:Ring|gml:curveMember|gml:Curve|gml:segments|"
    "gml:LineStringSegment|gml:posList",
    "position|gml:Surface|gml:patches|gml:PolygonPatch|gml:exterior|gml:Ring|gml:curveMember|gml:Curve|gml:segments|"
    "gml:Arc|gml:posList",
    "position|gml:Surface|gml:patches|gml:PolygonPatch|gml:exterior|gml:Ring|gml:curveMember|gml:Curve|gml:segments|"
    "gml:Circle|gml:posList",
    "position|gml:Curve|gml:segments|gml:Arc|gml:posList",
    "position|gml:Curve|gml:segments|gml:Circle|gml:posList",
    "position|gml:LineString|gml:posList",
    "position|gml:Solid|gml:posList",
    "position",
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    if (!input.empty() && input[0] == '#') {
        std::vector<GeometryRecord> records;
        std::istringstream in(input.substr(1));
        std::string line;
        while (std::getline(in, line) && records.size() < 2000) {
            std::istringstream words(line);
            unsigned k = 0;
            double x = 0, y = 0;
            // A line without three readable numbers is skipped. Only the "#" was cut off, so "#0 1
            // 2" already holds the first record.
            if (!(words >> k >> x >> y)) continue;
            // The modulo keeps each k inside the table: with its 12 entries, 13 picks entry 1.
            records.push_back({x, y, kPaths[k % (sizeof kPaths / sizeof kPaths[0])]});
        }
        Sink sink;
        TextPresentation t;
        int n = static_cast<int>(records.size());
        // An empty list is built too, and gets the presentation because 0 % 3 is 0.
        gml_buildGeometry(sink, records, n, "F", n % 3 == 0 ? &t : nullptr);
        return 0;
    }
    Features features;
    NasReader reader(features);
    XmlParser parser(reader);
    // Parser and reader refer to each other, so the second link can be set only once both exist.
    reader.setParser(&parser);
    if (!parser.parseText(input.data(), input.size())) reader.broken();
    return 0;
}
