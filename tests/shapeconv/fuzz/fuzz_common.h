// Shared by the fuzz targets: the input is cut into the files of one shapefile, written to a
// scratch folder, and read through the public reader as the import would. Any failure must be a
// FormatError that names one of the scratch files and says what is wrong; anything else aborts, so
// that libFuzzer keeps the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "shapefile_reader.h"

namespace shapefuzz {

// Removed at exit; never destroyed itself, so that it outlives the exit handler that removes it.
inline const std::string& scratch() {
    static const std::string* dir = [] {
        char tmpl[] = "/tmp/shpfuzz.XXXXXX";
        const char* d = mkdtemp(tmpl);
        if (!d) std::abort();
        auto* s = new std::string(d);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(scratch(), ec);
        });
        return s;
    }();
    return *dir;
}

inline void put(const std::string& path, const uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    if (std::fclose(f) != 0) std::abort();
}

// A failure must name a file of the scratch folder and carry its reason.
inline void checkReported(const tervalo::converters::shapeconv::format::FormatError& e) {
    if (e.file.rfind(scratch() + "/", 0) != 0 || e.text().empty()) {
        std::fprintf(stderr, "failure without its file: %s\n", e.text().c_str());
        std::abort();
    }
}

inline void readAll(const std::string& shp) {
    using namespace tervalo::converters::shapeconv::format;
    ShapefileReader r;
    if (FormatError e = r.open(shp)) {
        checkReported(e);
        return;
    }
    Feature f;
    for (int i = 0; i < r.featureCount() && i < 10000; ++i) {
        if (FormatError e = r.read(i, f)) {
            checkReported(e);
            continue;
        }
        // What a read hands back is whole: every vertex of the record in one part or another, one value
        // per field.
        std::size_t vertices = 0;
        for (const Part& p : f.geometry.parts)
            vertices += p.vertices.size();
        if (f.geometry.shapeType != SHPT_NULL &&
            vertices != static_cast<std::size_t>(r.lastRecord().vertexCount()))
            std::abort();
        if (f.values.size() != r.fields().size()) std::abort();
    }
}

} // namespace shapefuzz
