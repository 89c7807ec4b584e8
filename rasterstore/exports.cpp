// The raster library's exports: the nine functions the core binds by name, each forwarding to its worker.
// The two retrievals read layer 0.
#include <cstdint>

#include "export.h"
#include "rasterstore.h"

using namespace tervalo::rasterstore;

// The worker fills a local pointer, and the caller's *table is written only when the result is
// positive. On zero or a negative code it keeps its old value, so test the result first.
TERVALO_EXPORT int OpenRDBFile_dll(const char* name, void** table) {
    RdbDescriptionTable* t = nullptr;
    int rc = OpenRDBFile(name, &t);
    // A null table is accepted: the open still takes place and its code is returned.
    if (rc > 0 && table) *table = t;
    return rc;
}

TERVALO_EXPORT int CloseRDB_dll(int handle) {
    return CloseRDB(handle);
}

// The unnamed last argument is ignored; the four corner pairs keep their order.
TERVALO_EXPORT int SetRDBWindow_dll(int handle, double lux, double luy, double lox, double loy, double rox,
                                    double roy, double rux, double ruy, int) {
    return SetRDBWindow(handle, lux, luy, lox, loy, rox, roy, rux, ruy);
}

TERVALO_EXPORT int SetRDBImage_dll(int handle, int width, int height, int luc, int lur, int loc, int lor,
                                   int roc, int ror, int ruc, int rur, int) {
    return SetRDBImage(handle, width, height, luc, lur, loc, lor, roc, ror, ruc, rur);
}

// The unnamed third argument is replaced by a constant 0, so passing 3 reads the same layer as
// passing 0.
TERVALO_EXPORT int GetRDBImage_dll(int handle, unsigned char* image, int, const int* stop) {
    return GetRDBImage(handle, image, 0, stop);
}

TERVALO_EXPORT int GetRDBTImage_dll(int handle, unsigned char* image, int, const int* stop) {
    return GetRDBTImage(handle, image, 0, stop);
}

TERVALO_EXPORT int GetRDBColorTable_dll(int handle, uint16_t** red, uint16_t** green, uint16_t** blue) {
    return GetRDBColorTable(handle, red, green, blue);
}

// With no return value, the caller gets no result code from this call.
TERVALO_EXPORT void set_logical_dll(const char* name, const char* value) {
    set_logical(name, value);
}

TERVALO_EXPORT void get_logical_dll(const char* name, char* buffer) {
    get_logical(name, buffer);
}
