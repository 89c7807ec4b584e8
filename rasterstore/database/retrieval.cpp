// Window image retrieval: the part of the current database inside the window, block by block, into the
// caller's 8-bit output image.
//
// Every raster block of the grid that meets the window is visited once: its image file for the layer is
// opened in an image slot, the slot is told which pixels of the file go to which pixels of the output, and
// GetImage decodes just that piece. A block without a readable file is left unpainted with a warning; the
// retrieval goes on. The stop flag is read after each block.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "rasterstore.h"

namespace tervalo::rasterstore {
namespace {

// A block's data file is a bare name: one with a directory part would read files outside the block
// directories, and is treated as missing.
bool bareName(const char* name) {
    return !std::strchr(name, '/') && !std::strchr(name, '\\') && std::strcmp(name, "..") != 0 &&
           std::strcmp(name, ".") != 0;
}

int openBlockFile(const char* name, RdbImageInfo** info, std::string& path) {
    const char* local = rdb_logicalValue("RASTERDATEN_LCLDIR");
    const char* dir = rdb_logicalValue("RASTERDATEN_DIR");
    if (!bareName(name)) return -2002;
    int slot = 0;
    if (local) {
        path = std::string(local) + name;
        slot = rdb_openImageFile(path.c_str(), info);
        if (slot < 1) rdb_clearError();
    }
    if (slot < 1 && dir) {
        path = std::string(dir) + name;
        slot = rdb_openImageFile(path.c_str(), info);
    }
    return slot;
}

void traceHeader(const std::string& path, const RdbImageInfo* info) {
    std::printf("\n\nDatenheader: \n");
    std::printf("\n  File:     %s", path.c_str());
    std::printf("\n  Format:   %s", info->format);
    std::printf("\n  Version:  %s", info->version);
    std::printf("\n  Compr.:   %d", info->compression);
    std::printf("\n  Anzal Bilder:  %d ", info->imageCount);
    for (int k = 1; k <= info->imageCount && k <= kMaxImages; ++k) {
        std::printf("\n  Bild %d", k);
        std::printf("\n    Anzahl Spalten: %d", info->images[k].columns);
        std::printf("\n    Anzahl Zeilen:  %d", info->images[k].rows);
        std::printf("\n    Aufloesung:     %f", static_cast<double>(info->images[k].resolution));
    }
}

// A pixel position truncated toward zero, held within the range positions can take. A position within a
// millionth of a pixel of a whole number is that number: a window edge that lies a rounding error off a
// block's edge must not move the block's last column or row, and with it the scale of every run.
int toPixel(double v) {
    if (!(v > -1e9)) return -1000000000;
    if (v > 1e9) return 1000000000;
    double whole = std::round(v);
    if (std::fabs(v - whole) < 1e-6) return static_cast<int>(whole);
    return static_cast<int>(std::trunc(v));
}

} // namespace

int GetRDBImage(int handle, unsigned char* image, int layer, const int* stop) {
    RdbState& st = rdb_state();
    // Without a current database there is no table to walk (handle 0 would otherwise pass the check).
    if (handle != st.handle || st.handle == 0) {
        rdb_reportError(-3003, "DBIMAGE");
        return -3003;
    }
    RdbWindow& w = st.window;
    const RdbDescriptionTable& t = st.table;
    if (w.width == 0 || w.height == 0 || !image) {
        rdb_reportError(-3005, "DBIMAGE");
        return -3005;
    }
    if (!(t.xLowerLeft < w.ro.x && t.xUpperRight >= w.lu.x && t.yLowerLeft < w.ro.y &&
          t.yUpperRight >= w.lu.y)) {
        if (st.dbTrace) std::printf("\nDaten liegen ausserhalb der Datenbank!");
        rdb_reportError(3002, "DBIMAGE");
        return 3002;
    }
    if (!(w.ro.x > w.lu.x)) {
        rdb_reportError(-3005, "DBIMAGE");
        return -3005;
    }
    st.palette.count = 1;
    double sx = std::max(w.lu.x, double(t.xLowerLeft)), sy = std::max(w.lu.y, double(t.yLowerLeft));
    int start = rdb_blockIndex(std::trunc(sx), std::trunc(sy), &t);
    if (start < 0) {
        rdb_reportError(start, "DBIMAGE");
        return start;
    }
    RdbEntry entry{};
    int rc = rdb_readEntry(handle, start, &entry);
    if (rc != 0) {
        rdb_reportError(rc, "DBIMAGE");
        return rc;
    }
    double f = rdb_unitFactor(t.unit);
    double scale = t.scaleNumber > 0 ? t.scaleNumber : 1;
    const double bwd = std::trunc(t.extentX * double(t.resolution[0]) / scale * f);
    const double bhd = std::trunc(t.extentY * double(t.resolution[0]) / scale * f);
    // A block image no decoder can hold makes the table unusable.
    if (!(bwd >= 1) || !(bhd >= 1) || bwd > double(kMaxImageSide) || bhd > double(kMaxImageSide)) {
        rdb_reportError(-3002, "DBIMAGE");
        return -3002;
    }
    const int bw = static_cast<int>(bwd), bh = static_cast<int>(bhd);
    double s = (w.ro.column - w.lu.column) / (w.ro.x - w.lu.x);
    const double ex = t.extentX, ey = t.extentY;
    // A block that meets the window by less than a millionth of a pixel (an edge a rounding error off the
    // block's edge) is not in the window.
    const double tx = 1e-6 * ex / bw, ty = 1e-6 * ey / bh;

    // Cells past the table's last block (by its count, and by what its file has room for) hold no entry:
    // the walk ends before them, so a window far larger than the blocks skips the empty cells of the grid.
    const int64_t columns = rdb_gridColumns(&t);
    const int64_t last = std::min<int64_t>(t.recordCount, rdb_blockCapacity(handle) - 1);
    if (last < 0 || columns < 1) return 0;
    const double yEnd = std::min(double(t.yUpperRight), t.yLowerLeft + double(last / columns + 1) * ey);
    const double xEnd =
        std::min(double(t.xUpperRight), t.xLowerLeft + double(std::min(last, columns - 1) + 1) * ex);

    int result = 0;
    // The first row and column of blocks the window meets (the repeated steps of a block's extent, counted).
    double y0 = t.yLowerLeft;
    if (w.lu.y - y0 >= ey) y0 += std::floor((w.lu.y - y0) / ey) * ey;
    while (y0 + ey <= w.lu.y + ty)
        y0 += ey;
    for (; y0 < w.ro.y - ty && y0 < yEnd; y0 += ey) {
        int bottomRow, topRow;
        double yb, yt;
        if (y0 <= w.lu.y) {
            bottomRow = toPixel(bh - (w.lu.y - y0) * bh / ey);
            yb = w.lu.y;
        } else {
            bottomRow = bh;
            yb = y0;
        }
        if (y0 + ey > w.ro.y) {
            topRow = toPixel((y0 + ey - w.ro.y) * bh / ey + 1.0);
            yt = w.ro.y;
        } else {
            topRow = 1;
            yt = y0 + ey;
        }
        double x0 = t.xLowerLeft;
        if (w.lu.x - x0 >= ex) x0 += std::floor((w.lu.x - x0) / ex) * ex;
        while (x0 + ex <= w.lu.x + tx)
            x0 += ex;
        for (; x0 < w.ro.x - tx && x0 < xEnd; x0 += ex) {
            int index = rdb_blockIndex(x0, y0, &t);
            if (index < 0) {
                rdb_clearError();
                continue;
            }
            if (rdb_readEntry(handle, index, &entry) != 0) {
                rdb_flushError();
                continue;
            }
            if (!entry.dataFile[0]) continue;
            std::string name;
            if (entry.layer == layer) {
                name = entry.dataFile;
            } else {
                RdbEntry follow = entry;
                int guard = 0;
                // A chain that loops back is cut after as many links as the file can hold entries.
                long limit = rdb_fileSize(rdb_slotFile(handle)) / 128 + 1;
                while (follow.next > 0 && guard++ < limit) {
                    if (rdb_readEntryAt(handle, follow.next, &follow) != 0) {
                        rdb_flushError();
                        break;
                    }
                    if (follow.layer == layer) {
                        name = follow.dataFile;
                        break;
                    }
                }
                if (name.empty()) {
                    std::printf("\nkein Datenfile %s zum Layer %d vorhanden", "", layer);
                    continue;
                }
            }
            RdbImageInfo* info = nullptr;
            std::string path;
            int slot = openBlockFile(name.c_str(), &info, path);
            if (slot < 1) {
                rdb_reportError(3005, "DBIMAGE");
                rdb_flushError();
                if (slot == 0 && !rdb_logicalValue("RASTERDATEN_DIR") &&
                    !rdb_logicalValue("RASTERDATEN_LCLDIR"))
                    std::printf("\nLogicals fuer Datendirectory ueberpruefen!");
                continue;
            }
            if (info->colorCount > 2) {
                if (info->colorCount > st.palette.count) st.palette.count = info->colorCount;
                for (int k = 0; k < info->colorCount && k < 256; ++k) {
                    st.palette.red[k] = info->red ? info->red[k] : 0;
                    st.palette.green[k] = info->green ? info->green[k] : 0;
                    st.palette.blue[k] = info->blue ? info->blue[k] : 0;
                }
            }
            if (st.dbTrace) traceHeader(path, info);
            int firstColumn, lastColumn;
            double xl, xr;
            if (x0 >= w.lu.x) {
                firstColumn = 1;
                xl = x0;
            } else {
                firstColumn = toPixel((w.lu.x - x0) * bw / ex + 1.0);
                xl = w.lu.x;
            }
            if (x0 + ex <= w.ro.x) {
                lastColumn = bw;
                xr = x0 + ex;
            } else {
                lastColumn = toPixel(bw - (x0 + ex - w.ro.x) * bw / ex);
                xr = w.ro.x;
            }
            int left = toPixel((xl - w.lu.x) * s + w.lu.column);
            int right = toPixel((xr - w.lu.x) * s + w.lu.column);
            int top = toPixel((w.ro.y - yt) * s + w.ro.row);
            int bottom = toPixel((w.ro.y - yb) * s + w.ro.row);
            if (st.dbTrace) {
                std::printf("\n\n  Window Bereich lu: %d %d  ro: %d %d", firstColumn, bottomRow, lastColumn,
                            topRow);
                std::printf("\n  Image Bereich lu: %d %d  ro: %d %d", left, bottom, right, top);
                std::printf("\n  Verhaeltnis Window/Image Spalten: %d/%d Zeilen %d/%d",
                            lastColumn - firstColumn, right - left, bottomRow - topRow, bottom - top);
            }
            int r1 = rdb_setRasterWindow(slot, 1, firstColumn, bottomRow, firstColumn, topRow, lastColumn,
                                         topRow, lastColumn, bottomRow);
            if (r1) rdb_flushError();
            int r2 = rdb_setImageWindow(slot, w.width, w.height, left, bottom, left, top, right, top, right,
                                        bottom);
            if (r2) rdb_flushError();
            int r3 = rdb_setColorMap(slot, st.colorMap.values, st.colorMap.count);
            if (r3) rdb_flushError();
            rdb_setReduction(slot, st.reduction);
            result = GetImage(slot, image);
            // A block that could not be decoded is named at once, not left as a blank piece of the sheet.
            if (result) rdb_flushError();
            FreeImage(slot);
            if (stop && *stop) {
                rdb_reportError(result, "DBIMAGE");
                return result;
            }
        }
    }
    return 0;
}

} // namespace tervalo::rasterstore
