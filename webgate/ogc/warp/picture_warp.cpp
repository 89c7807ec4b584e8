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
        if (ok) {
            // Written beside the picture and then put in its place, so that a reader never sees half a file.
            std::string temp = path + ".warp";
            char** options = nullptr;
            options = CSLSetNameValue(options, "WORLDFILE", "NO");
            GDALDatasetH written = GDALCreateCopy(out, temp.c_str(), dst, FALSE, options, nullptr, nullptr);
            CSLDestroy(options);
            ok = written != nullptr;
            if (written)
                GDALClose(written);
            std::string aux = temp + ".aux.xml";
            std::remove(aux.c_str());
            ok = ok && std::rename(temp.c_str(), path.c_str()) == 0;
            if (!ok)
                std::remove(temp.c_str());
        }
        GDALClose(dst);
    }
    GDALClose(src);
    return ok ? 1 : 0;
}
