// The warp of a map picture into the grid of a request in another CRS, with GDAL. A library of its own beside
// the core, opened at the first such request: GDAL's libraries would otherwise be loaded at every start.
#include <gdal.h>
#include <gdalwarper.h>
#include <cpl_conv.h>
#include <cpl_string.h>
#include <ogr_srs_api.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace webgate::ogc {

namespace {

// The CRS as WKT with its axes east, north (the order of a raster's geotransform); empty when unknown.
std::string wktOf(const std::string& crs) {
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    std::string out;
    if (OSRSetFromUserInput(srs, crs.c_str()) == OGRERR_NONE) {
        OSRSetAxisMappingStrategy(srs, OAMS_TRADITIONAL_GIS_ORDER);
        char* wkt = nullptr;
        if (OSRExportToWkt(srs, &wkt) == OGRERR_NONE && wkt)
            out = wkt;
        CPLFree(wkt);
    }
    OSRDestroySpatialReference(srs);
    return out;
}

const char* driverOf(const std::string& format) {
    if (format == "png")
        return "PNG";
    if (format == "jpeg" || format == "jpg")
        return "JPEG";
    return nullptr;
}

// Writes the picture with the driver beside the file and then puts it in the file's place, so that a reader
// never sees half a file. False when it could not be written; the file is then left as it was.
bool replaceWith(GDALDriverH driver, GDALDatasetH picture, const std::string& path) {
    std::string temp = path + ".new";
    char** options = CSLSetNameValue(nullptr, "WORLDFILE", "NO");
    GDALDatasetH written = GDALCreateCopy(driver, temp.c_str(), picture, FALSE, options, nullptr, nullptr);
    CSLDestroy(options);
    bool ok = written != nullptr;
    if (written)
        GDALClose(written);
    std::string aux = temp + ".aux.xml";
    std::remove(aux.c_str());
    ok = ok && std::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok)
        std::remove(temp.c_str());
    return ok;
}

} // namespace

} // namespace webgate::ogc

// The entry the web service finds by name: 1 when the picture was warped, else 0.
extern "C" __attribute__((visibility("default"))) int tervalo_warpPicture(const char* pathText, const char* formatText,
                                                                          const char* drawnCrs, const double drawn[4],
                                                                          const char* wantedCrs, const double wanted[4],
                                                                          int width, int height) {
    using namespace webgate::ogc;
    std::string path = pathText, format = formatText;
    static std::once_flag registered;
    std::call_once(registered, [] { GDALAllRegister(); });
    const char* driverName = driverOf(format);
    std::string fromWkt = wktOf(drawnCrs), toWkt = wktOf(wantedCrs);
    GDALDriverH mem = GDALGetDriverByName("MEM"), out = driverName ? GDALGetDriverByName(driverName) : nullptr;
    if (!out || !mem || fromWkt.empty() || toWkt.empty() || width < 1 || height < 1)
        return 0;
    GDALDatasetH file = GDALOpen(path.c_str(), GA_ReadOnly);
    if (!file)
        return 0;
    // The picture in memory, where it can be given its place.
    GDALDatasetH src = GDALCreateCopy(mem, "", file, FALSE, nullptr, nullptr, nullptr);
    GDALClose(file);
    if (!src)
        return 0;
    int bands = GDALGetRasterCount(src);
    int sw = GDALGetRasterXSize(src), sh = GDALGetRasterYSize(src);
    double sgt[6] = {drawn[0], (drawn[2] - drawn[0]) / sw, 0, drawn[3], 0, -(drawn[3] - drawn[1]) / sh};
    GDALSetGeoTransform(src, sgt);
    GDALSetProjection(src, fromWkt.c_str());
    GDALDatasetH dst = GDALCreate(mem, "", width, height, bands, GDT_Byte, nullptr);
    bool ok = false;
    if (dst) {
        double dgt[6] = {wanted[0], (wanted[2] - wanted[0]) / width, 0, wanted[3], 0, -(wanted[3] - wanted[1]) / height};
        GDALSetGeoTransform(dst, dgt);
        GDALSetProjection(dst, toWkt.c_str());
        for (int b = 1; b <= bands; ++b) {
            GDALRasterBandH band = GDALGetRasterBand(dst, b);
            bool alpha = GDALGetRasterColorInterpretation(GDALGetRasterBand(src, b)) == GCI_AlphaBand;
            GDALSetRasterColorInterpretation(band, GDALGetRasterColorInterpretation(GDALGetRasterBand(src, b)));
            GDALFillRaster(band, alpha ? 0 : 255, 0);
        }
        ok = GDALReprojectImage(src, fromWkt.c_str(), dst, toWkt.c_str(), GRA_Bilinear, 0, 0.125, nullptr, nullptr,
                                nullptr) == CE_None;
        ok = ok && replaceWith(out, dst, path);
        GDALClose(dst);
    }
    GDALClose(src);
    return ok ? 1 : 0;
}

// Lays a picture drawn with an alpha band over a colour (0xRRGGBB) and writes it in `format` ("png", "jpeg")
// in its place: the background of the map is then that colour, edges blended. 1 when done, else 0 (the file
// is left as it was; a picture without alpha band is left too).
extern "C" __attribute__((visibility("default"))) int tervalo_backgroundPicture(const char* pathText,
                                                                               const char* formatText, int colour) {
    using namespace webgate::ogc;
    std::string path = pathText, format = formatText;
    static std::once_flag registered;
    std::call_once(registered, [] { GDALAllRegister(); });
    const char* driverName = driverOf(format);
    GDALDriverH mem = GDALGetDriverByName("MEM"), out = driverName ? GDALGetDriverByName(driverName) : nullptr;
    if (!out || !mem)
        return 0;
    GDALDatasetH file = GDALOpen(path.c_str(), GA_ReadOnly);
    if (!file)
        return 0;
    int w = GDALGetRasterXSize(file), h = GDALGetRasterYSize(file);
    bool ok = GDALGetRasterCount(file) == 4 &&
              GDALGetRasterColorInterpretation(GDALGetRasterBand(file, 4)) == GCI_AlphaBand && w > 0 && h > 0;
    std::vector<unsigned char> pixels;
    if (ok) {
        pixels.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
        // Pixel-interleaved: r, g, b, a of each pixel side by side.
        ok = GDALDatasetRasterIO(file, GF_Read, 0, 0, w, h, pixels.data(), w, h, GDT_Byte, 4, nullptr, 4, 4 * w, 1) ==
             CE_None;
    }
    GDALClose(file);
    if (!ok)
        return 0;
    const int back[3] = {(colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF};
    std::vector<unsigned char> rgb(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3);
    for (std::size_t p = 0, n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h); p < n; ++p) {
        int a = pixels[4 * p + 3];
        for (int c = 0; c < 3; ++c)
            rgb[3 * p + c] = static_cast<unsigned char>((pixels[4 * p + c] * a + back[c] * (255 - a) + 127) / 255);
    }
    GDALDatasetH opaque = GDALCreate(mem, "", w, h, 3, GDT_Byte, nullptr);
    if (!opaque)
        return 0;
    ok = GDALDatasetRasterIO(opaque, GF_Write, 0, 0, w, h, rgb.data(), w, h, GDT_Byte, 3, nullptr, 3, 3 * w, 1) ==
         CE_None;
    ok = ok && replaceWith(out, opaque, path);
    GDALClose(opaque);
    return ok ? 1 : 0;
}
