// Test pictures drawn here, turned into TIFF, GIF and PCX files by libtiff's tools and ImageMagick, and the
// same tools' decodes of those files, for pixel-by-pixel comparison with the raster library's decoders.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace rastertest {

struct TempDir {
    std::string path;
    TempDir() {
        char tmpl[] = "/tmp/rastertest.XXXXXX";
        const char* base = std::getenv("TMPDIR");
        std::string t = std::string(base && *base ? base : "/tmp") + "/rastertest.XXXXXX";
        std::vector<char> buf(t.begin(), t.end());
        buf.push_back(0);
        char* d = mkdtemp(buf.data());
        path = d ? d : mkdtemp(tmpl);
    }
    ~TempDir() {
        if (path.empty()) return;
        std::string cmd = "rm -rf '" + path + "'";
        [[maybe_unused]] int rc = std::system(cmd.c_str());
    }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// Runs a program with its arguments (no shell); true when it exits with 0.
inline bool run(const std::vector<std::string>& args) {
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        int devnull = open("/dev/null", 1);
        if (devnull >= 0) dup2(devnull, 2);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline std::vector<unsigned char> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const std::vector<unsigned char>& data) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// A bilevel plan-like picture (1 = black): rings, lines of several slopes, a frame and blocks of text-like
// marks, at a width that is no multiple of 8.
inline std::vector<unsigned char> bilevelPicture(int w, int h) {
    std::vector<unsigned char> p(static_cast<std::size_t>(w) * h, 0);
    uint32_t seed = 12345;
    auto rnd = [&]() { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int dx = x - w / 3, dy = y - h / 2;
            int r2 = dx * dx + dy * dy;
            bool ring = (r2 / 97) % 7 == 0;
            bool line = (x + 2 * y) % 53 == 0 || (3 * x - y + 1000) % 71 < 2 || y == h / 3;
            bool frame = x < 2 || y < 2 || x >= w - 2 || y >= h - 3;
            p[static_cast<std::size_t>(y) * w + x] = ring || line || frame;
        }
    for (int k = 0; k < 60; ++k) {
        int bx = static_cast<int>(rnd() % static_cast<uint32_t>(w - 12)),
            by = static_cast<int>(rnd() % static_cast<uint32_t>(h - 8));
        for (int y = by; y < by + 6; ++y)
            for (int x = bx; x < bx + 9; ++x)
                if (rnd() % 3) p[static_cast<std::size_t>(y) * w + x] ^= 1;
    }
    return p;
}

// The square block b (0-based, from the left) of side `side` of a picture `width` pixels wide.
inline std::vector<unsigned char> blockOf(const std::vector<unsigned char>& bits, int width, int side, int b) {
    std::vector<unsigned char> part(static_cast<std::size_t>(side) * side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            part[static_cast<std::size_t>(y) * side + x] = bits[static_cast<std::size_t>(y) * width + b * side + x];
    return part;
}

inline std::vector<unsigned char> pbm(const std::vector<unsigned char>& bits, int w, int h) {
    std::ostringstream s;
    s << "P4\n" << w << " " << h << "\n";
    std::string head = s.str();
    std::vector<unsigned char> out(head.begin(), head.end());
    int rowBytes = (w + 7) / 8;
    for (int y = 0; y < h; ++y)
        for (int b = 0; b < rowBytes; ++b) {
            unsigned char v = 0;
            for (int k = 0; k < 8; ++k) {
                int x = b * 8 + k;
                if (x < w && bits[static_cast<std::size_t>(y) * w + x])
                    v |= static_cast<unsigned char>(0x80 >> k);
            }
            out.push_back(v);
        }
    return out;
}

// A colour picture of 24 colours (bands, a disc and a checker) as a binary PPM.
inline std::vector<unsigned char> colourPicture(int w, int h) {
    std::ostringstream s;
    s << "P6\n" << w << " " << h << "\n255\n";
    std::string head = s.str();
    std::vector<unsigned char> out(head.begin(), head.end());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int band = (x * 6 / w) + 6 * ((y * 3 / h) % 3);
            int dx = x - w / 2, dy = y - h / 2;
            if (dx * dx + dy * dy < (h / 3) * (h / 3)) band = 18 + ((x / 7 + y / 5) % 6);
            out.push_back(static_cast<unsigned char>((band * 37) % 256));
            out.push_back(static_cast<unsigned char>((band * 91 + 40) % 256));
            out.push_back(static_cast<unsigned char>((band * 53 + 100) % 256));
        }
    return out;
}

// The pixels of a binary PGM or PPM (after its header).
inline std::vector<unsigned char> netpbmPixels(const std::vector<unsigned char>& file, int* w = nullptr,
                                               int* h = nullptr) {
    std::size_t p = 0;
    auto token = [&]() {
        while (p < file.size() && (std::isspace(file[p]) || file[p] == '#')) {
            if (file[p] == '#')
                while (p < file.size() && file[p] != '\n')
                    ++p;
            else
                ++p;
        }
        std::string t;
        while (p < file.size() && !std::isspace(file[p]))
            t += static_cast<char>(file[p++]);
        return t;
    };
    std::string magic = token();
    int ww = std::atoi(token().c_str()), hh = std::atoi(token().c_str());
    token();
    ++p;
    if (w) *w = ww;
    if (h) *h = hh;
    return std::vector<unsigned char>(file.begin() + static_cast<long>(p), file.end());
}

} // namespace rastertest
