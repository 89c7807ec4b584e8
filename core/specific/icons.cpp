// The icons of the image lists: PNG files read with cairo and scaled to the size asked for.
//
// Icons are handed out borrowed: a loaded icon stays in the cache for the life of the process, so a caller
// may keep the pointer. The cache holds at most kCacheLimit icons; past it an icon lives in a slot of the
// calling thread until that thread's next load, so no number of sizes asked for grows memory without end.
#include <cairo.h>
#include <sys/stat.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "io.h"
#include "plot.h"
#include "system.h"

namespace {

constexpr int kMaxIconSide = 2048;
constexpr std::size_t kCacheLimit = 256;

const ImageList kLists[3] = {{0, 16, 16}, {1, 24, 24}, {2, 32, 32}};

struct LoadedIcon {
    Icon icon{};
    std::vector<uint32_t> pixels;
};

std::mutex g_lock;
std::map<std::tuple<std::string, int, int>, std::unique_ptr<LoadedIcon>> g_cache;
thread_local std::unique_ptr<LoadedIcon> t_overflow;

bool isFile(const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
bool isDirectory(const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The icon's file: in the image-list source folder when one is set and holds it, else the installation's.
std::string iconFile(int resource) {
    std::string name = "/" + std::to_string(resource) + ".png";
    if (const char* source = SYSimageListSourceText()) {
        std::string dir = source;
        if (!dir.empty() && isDirectory(dir) && isFile(dir + name)) return dir + name;
    }
    std::string installed = std::string(SYSdataDirectory()) + "/icons" + name;
    return isFile(installed) ? installed : std::string();
}

// Reads the file and scales it to side x side pixels (0 keeps its size), as colours 0xAARRGGBB.
std::unique_ptr<LoadedIcon> readIcon(const std::string& path, int resource, int side) {
    cairo_surface_t* png = cairo_image_surface_create_from_png(path.c_str());
    std::unique_ptr<LoadedIcon> out;
    if (cairo_surface_status(png) == CAIRO_STATUS_SUCCESS) {
        int w0 = cairo_image_surface_get_width(png), h0 = cairo_image_surface_get_height(png);
        int w = side > 0 ? side : w0, h = side > 0 ? side : h0;
        if (w0 > 0 && h0 > 0 && w <= kMaxIconSide && h <= kMaxIconSide) {
            cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
            cairo_t* cr = cairo_create(img);
            cairo_scale(cr, static_cast<double>(w) / w0, static_cast<double>(h) / h0);
            cairo_set_source_surface(cr, png, 0, 0);
            cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
            cairo_paint(cr);
            cairo_destroy(cr);
            cairo_surface_flush(img);
            if (cairo_surface_status(img) == CAIRO_STATUS_SUCCESS) {
                out = std::make_unique<LoadedIcon>();
                out->pixels.resize(static_cast<std::size_t>(w) * h);
                const unsigned char* data = cairo_image_surface_get_data(img);
                int stride = cairo_image_surface_get_stride(img);
                for (int row = 0; row < h; ++row) {
                    const auto* in = reinterpret_cast<const uint32_t*>(data + static_cast<std::size_t>(row) * stride);
                    for (int col = 0; col < w; ++col) {
                        // cairo keeps premultiplied colours; the icon's are straight.
                        uint32_t p = in[col], a = p >> 24;
                        uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
                        if (a > 0 && a < 255) r = r * 255 / a, g = g * 255 / a, b = b * 255 / a;
                        out->pixels[static_cast<std::size_t>(row) * w + col] = (a << 24) | (r << 16) | (g << 8) | b;
                    }
                }
                out->icon = Icon{resource, w, h, out->pixels.data()};
            }
            cairo_surface_destroy(img);
        }
    }
    cairo_surface_destroy(png);
    return out;
}

} // namespace

const ImageList* SYSimageListGetList(int list) noexcept { return list >= 0 && list <= 2 ? &kLists[list] : nullptr; }

const Icon* SYSimageListLoadIcon(int list, int index) noexcept {
    const ImageList* l = SYSimageListGetList(list);
    if (!l || index < 0 || index > 0xFFFF) return nullptr;
    return SYSloadIcon(index + 10000, l->iconWidth);
}

const Icon* SYSloadIcon(int resource, int size) noexcept {
    if (resource < 0 || size < 0 || size > kMaxIconSide) return nullptr;
    try {
        std::string path = iconFile(resource);
        if (path.empty()) return nullptr;
        auto key = std::make_tuple(path, resource, size);
        {
            std::lock_guard g(g_lock);
            auto it = g_cache.find(key);
            if (it != g_cache.end()) return &it->second->icon;
        }
        std::unique_ptr<LoadedIcon> icon = readIcon(path, resource, size);
        if (!icon) return nullptr;
        std::lock_guard g(g_lock);
        auto it = g_cache.find(key);
        if (it != g_cache.end()) return &it->second->icon;
        if (g_cache.size() < kCacheLimit) return &g_cache.emplace(key, std::move(icon)).first->second->icon;
        t_overflow = std::move(icon);
        return &t_overflow->icon;
    } catch (...) {
        return nullptr;
    }
}
