// Tolerant comparison of rendered pictures with kept references: sizes must agree, and only a small share of
// pixels may differ by more than a channel tolerance (antialiasing and font hinting move single pixels).
#pragma once

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <jpeglib.h>  // after <cstdio>: it uses FILE and size_t without including them

namespace render_test {

struct Image {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb;  // 0xRRGGBB
};

inline Image readPng(const std::string& path) {
    Image img;
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
        img.width = cairo_image_surface_get_width(s);
        img.height = cairo_image_surface_get_height(s);
        int stride = cairo_image_surface_get_stride(s);
        const unsigned char* d = cairo_image_surface_get_data(s);
        bool alpha = cairo_image_surface_get_format(s) == CAIRO_FORMAT_ARGB32;
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x) {
                uint32_t p = reinterpret_cast<const uint32_t*>(d + y * stride)[x];
                // Transparent pixels count as white, as a viewer shows them on paper.
                if (alpha) {
                    unsigned a = p >> 24;
                    auto ch = [&](int shift) { return ((p >> shift) & 0xFF) + (255 - a); };
                    p = (std::min(255u, ch(16)) << 16) | (std::min(255u, ch(8)) << 8) | std::min(255u, ch(0));
                }
                img.rgb.push_back(p & 0xFFFFFF);
            }
    }
    cairo_surface_destroy(s);
    return img;
}

inline Image readJpeg(const std::string& path) {
    Image img;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return img;
    jpeg_decompress_struct info{};
    jpeg_error_mgr err{};
    info.err = jpeg_std_error(&err);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, f);
    if (jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK) {
        info.out_color_space = JCS_RGB;
        jpeg_start_decompress(&info);
        img.width = static_cast<int>(info.output_width);
        img.height = static_cast<int>(info.output_height);
        std::vector<unsigned char> row(info.output_width * 3);
        while (info.output_scanline < info.output_height) {
            JSAMPROW rows[1] = {row.data()};
            jpeg_read_scanlines(&info, rows, 1);
            for (int x = 0; x < img.width; ++x)
                img.rgb.push_back((uint32_t{row[3 * x]} << 16) | (uint32_t{row[3 * x + 1]} << 8) | row[3 * x + 2]);
        }
        jpeg_finish_decompress(&info);
    }
    jpeg_destroy_decompress(&info);
    std::fclose(f);
    return img;
}

// The share of pixels (0..1) whose largest channel difference exceeds `tolerance`; 1 when sizes differ.
inline double differingShare(const Image& a, const Image& b, int tolerance) {
    if (a.width != b.width || a.height != b.height || a.rgb.empty()) return 1.0;
    std::size_t n = 0;
    for (std::size_t i = 0; i < a.rgb.size(); ++i) {
        int worst = 0;
        for (int shift : {16, 8, 0}) {
            int d = std::abs(static_cast<int>((a.rgb[i] >> shift) & 0xFF) - static_cast<int>((b.rgb[i] >> shift) & 0xFF));
            worst = std::max(worst, d);
        }
        if (worst > tolerance) ++n;
    }
    return static_cast<double>(n) / a.rgb.size();
}

// Compares the PNG `file` with its kept reference (TERVALO_UPDATE_REFERENCE=1 writes the reference first). A
// picture that differs in 1 % of its pixels or more is kept as `failedCopy` for looking at; `what` begins the
// failure message.
inline void expectLikeReference(const std::string& file, const std::string& reference,
                                const std::string& failedCopy, const char* what) {
    Image got = readPng(file);
    ASSERT_GT(got.width, 0);
    if (std::getenv("TERVALO_UPDATE_REFERENCE"))
        std::filesystem::copy_file(file, reference, std::filesystem::copy_options::overwrite_existing);
    Image want = readPng(reference);
    ASSERT_GT(want.width, 0) << "reference missing";
    double d = differingShare(got, want, 64);
    if (d >= 0.01)
        std::filesystem::copy_file(file, failedCopy, std::filesystem::copy_options::overwrite_existing);
    EXPECT_LT(d, 0.01) << what << " in " << d * 100 << " % of the pixels";
}

inline uint32_t pixelAt(const Image& img, int x, int y) {
    return img.rgb.at(static_cast<std::size_t>(y) * img.width + x);
}

} // namespace render_test
