// Shared by the fuzz targets: the input is cut into the files of one shapefile, written to a
// scratch folder, and read through the public reader as the import would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "shapefile_reader.h"

namespace shapefuzz {

inline const std::string& scratch() {
    static std::string dir = [] {
        char tmpl[] = "/tmp/shpfuzz.XXXXXX";
        const char* d = mkdtemp(tmpl);
        return std::string(d ? d : "/tmp");
    }();
    return dir;
}

inline void put(const std::string& path, const uint8_t* data, std::size_t size) {
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
}

inline void readAll(const std::string& shp) {
    using namespace tervalo::converters::shapeconv::format;
    ShapefileReader r;
    if (r.open(shp)) return;
    Feature f;
    for (int i = 0; i < r.featureCount() && i < 10000; ++i)
        r.read(i, f);
}

} // namespace shapefuzz
