// libFuzzer target: the first two bytes give the length of the index, the rest is index then main
// file; the table is left out so the shape reader alone is under test.
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    std::size_t indexSize = (data[0] | (data[1] << 8)) % (size - 1);
    const std::string base = shapefuzz::scratch() + "/s";
    shapefuzz::put(base + ".shx", data + 2, indexSize);
    shapefuzz::put(base + ".shp", data + 2 + indexSize, size - 2 - indexSize);
    std::remove((base + ".dbf").c_str());
    shapefuzz::readAll(base + ".shp");
    return 0;
}
