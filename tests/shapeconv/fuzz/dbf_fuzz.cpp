// libFuzzer target: the input is the ".dbf" beside a fixed valid shape file of three points.
#include "fuzz_common.h"
#include "shapefile_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace tervalo::converters::shapeconv::format;
    const std::string base = shapefuzz::scratch() + "/d";
    static bool made = [&] {
        ShapefileWriter w;
        if (w.create(base, SHPT_POINT, {{"A", FieldKind::Text, 5, 0}})) return false;
        for (int i = 0; i < 3; ++i) {
            Feature f;
            f.geometry.shapeType = SHPT_POINT;
            f.geometry.parts.resize(1);
            f.geometry.parts[0].vertices.push_back({double(i), double(i), 0, 0});
            w.write(f);
        }
        w.close();
        std::remove((base + ".cpg").c_str());
        return true;
    }();
    if (!made) return 0;
    shapefuzz::put(base + ".dbf", data, size);
    shapefuzz::readAll(base + ".shp");
    return 0;
}
