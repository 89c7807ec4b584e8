/*
 * Folds a file's bytes, block by block, into one 64-bit hash that ends with the size; a failed
 * open or read leaves the result not present.
 */
#include "file_hash.h"

#include <cstring>
#include <vector>

#include "file_open.h"

namespace tervalo::converters::shapeconv::format {

namespace {

inline uint64_t mix(uint64_t h, uint64_t v) {
    h ^= v * 0x9E3779B97F4A7C15ull;
    h = (h << 27) | (h >> 37);
    return h * 0xC2B2AE3D27D4EB4Full + 0x165667B19E3779F9ull;
}

} // namespace

FileFingerprint fileFingerprint(const std::string& path) {
    FileFingerprint f;
    std::FILE* in = fopenRegular(path, "rb");
    if (!in) return f;
    // The size must stay a multiple of 8: fread fills each block but the last, so only the file's
    // end leaves a tail.
    std::vector<unsigned char> buffer(1 << 20);
    uint64_t h = 0x27D4EB2F165667C5ull, size = 0;
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0) {
        std::size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            uint64_t w;
            std::memcpy(&w, buffer.data() + i, 8);
            h = mix(h, w);
        }
        uint64_t tail = 0;
        if (i < n) {
            std::memcpy(&tail, buffer.data() + i, n - i);
            // The count separates tails that differ only in trailing zero bytes, such as 41 and 41
            // 00.
            h = mix(h, tail ^ (static_cast<uint64_t>(n - i) << 56));
        }
        size += n;
    }
    bool failed = std::ferror(in) != 0;
    std::fclose(in);
    if (failed) return f;
    f.present = true;
    f.size = size;
    f.hash = mix(h, size);
    return f;
}

} // namespace tervalo::converters::shapeconv::format
