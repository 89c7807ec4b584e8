// libFuzzer target: the input is the ".dbf" beside a fixed valid shape file of three points. It is read
// as the import reads it, then field by field through the table module itself.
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
    if (!made) std::abort();
    shapefuzz::put(base + ".dbf", data, size);
    shapefuzz::readAll(base + ".shp");

    FormatError err;
    DbfTable* t = dbf_openTable(base, "rb", &err);
    if (!t) {
        shapefuzz::checkReported(err);
        return 0;
    }
    for (int rec = 0; rec < dbf_recordCount(t) && rec < 1000; ++rec) {
        for (int i = 0; i < dbf_fieldCount(t); ++i) {
            char name[12];
            int width = 0, decimals = 0;
            dbf_fieldInfo(t, i, name, &width, &decimals);
            dbf_findField(t, name);
            if (!dbf_readText(t, rec, i)) shapefuzz::checkReported(dbf_lastError(t));
            dbf_readDouble(t, rec, i);
            dbf_readInteger(t, rec, i);
            dbf_readInteger64(t, rec, i);
            dbf_isNull(t, rec, i);
            int y, m, d;
            dbf_dateDigits(dbf_readText(t, rec, i), &y, &m, &d);
        }
    }
    dbf_closeTable(t);
    return 0;
}
