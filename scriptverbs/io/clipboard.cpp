// The clipboard text, and the bitmaps of 4.122: `f_clipboard` reads and writes the desktop's clipboard text
// (through the core's clipboard, which reaches it with wl-copy/wl-paste or xclip where there is a display),
// `f_bitmap` renders objects into a BMP file of a given pixel size, and `f_bitmapColorExchange` replaces one
// colour by another in a 24-bit BMP file.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core.h"
#include "lang/common.h"
#include "plot.h"
#include "support/files.h"

namespace {

void help(WorkFile* ctx, const char* section) {
    SYSmessageEx(ctx, section, 1, (getEcho(ctx) & 0x60) == 0x60 ? 0x40 : 0xA0);
}

bool helpAsked(int argc, char** argv) {
    for (int i = 0; i < argc; ++i)
        if (lang::isHelp(argv[i])) return true;
    return false;
}

// An argument that is one of the words, case-blind, with or without a leading '/'.
bool hasWord(int argc, char** argv, int from, const char* word) {
    for (int i = from; i < argc; ++i) {
        const char* a = argv[i];
        if (a && *a == '/') ++a;
        if (a && SYSstrcasecmp(a, word) == 0) return true;
    }
    return false;
}

// The clipboard's refusals: no display, the display's tool missing, the tool failed.
void refusal(WorkFile* ctx, std::size_t why) {
    if (why == 419)
        SYSmessageShow(ctx, "f_clipboard", 3);
    else if (why == 2)
        SYSmessageShow(ctx, "f_clipboard", 4);
    else
        SYSmessageShow(ctx, "f_clipboard", 2);
}

bool extentOf(DBItem* item, ExtentRect& box) {
    ExtentRect e{};
    if (!item || DBreturnExtent(item, &e) != 0 || e.xmax < e.xmin || e.ymax < e.ymin) return false;
    box = e;
    return true;
}

} // namespace

TERVALO_EXPORT CommandResult f_clipboard(int argc, char** argv, WorkFile* ctx) {
    if (helpAsked(argc, argv)) {
        help(ctx, "f_clipboard");
        return 0;
    }
    if (argc == 0) {
        std::size_t length = 0;
        char* text = static_cast<char*>(SYSclipboardGet("CF_TEXT", &length));
        if (!text) {
            if (length == 0) return 0; // the clipboard holds no text
            refusal(ctx, length);
            return 1;
        }
        CommandResult r = lang::textResult(text);
        Free(text);
        return r;
    }
    // Objects travel on the clipboard of the page (the screen); here the words would only become text.
    for (const char* word : {"SELECTIONLIST", "OBJECT", "ELEMENT", "EXEC"})
        if (hasWord(argc, argv, 0, word)) {
            SYSmessageShow(ctx, "f_clipboard", 5, word);
            return 1;
        }
    std::string text;
    for (int i = 0; i < argc; ++i) {
        if (i) text += '\n';
        text += argv[i] ? argv[i] : "";
    }
    int rc = SYSclipboardPut("CF_TEXT", text.data(), text.size());
    if (rc != 0) {
        refusal(ctx, static_cast<std::size_t>(rc));
        return 1;
    }
    return 0;
}

TERVALO_EXPORT CommandResult f_bitmap(int argc, char** argv, WorkFile* ctx) {
    if (helpAsked(argc, argv)) {
        help(ctx, "f_bitmap");
        return 0;
    }
    bool selection = hasWord(argc, argv, 3, "SELECTIONLIST"), object = hasWord(argc, argv, 3, "OBJECT"),
         element = hasWord(argc, argv, 3, "ELEMENT");
    if (argc < 3 || !(selection || object || element)) return 0;
    long width = 0, height = 0;
    if (!lang::readWholeLong(argv[1], width) || !lang::readWholeLong(argv[2], height) || width < 1 ||
        height < 1 || width > 20000 || height > 20000) {
        SYSmessageShow(ctx, "f_bitmap", 2, argv[1], argv[2]);
        return 1;
    }
    // The source, as the copy of the clipboard finds it.
    DBObject* open = DBgetOpenObject(ctx);
    DBElement* openElement = DBgetOpenElement(ctx);
    if (element && !openElement) {
        SYSerrorMessage(ctx, ERR_NO_ELEMENT);
        return 1;
    }
    if ((object || element) && !open) {
        SYSerrorMessage(ctx, ERR_NO_OBJECT);
        return 1;
    }
    DBObject* first = open ? open : DBfirstObjectOfSelectionList(ctx);
    if (!first) {
        SYSerrorMessage(ctx, 111);
        return 1;
    }
    if (!(open ? DBplanOfObject(open) : DBgetOpenPlan(ctx))) {
        SYSerrorMessage(ctx, ERR_NO_PLAN);
        return 1;
    }
    // What is drawn, and the extent the picture shows.
    std::vector<DBObject*> objects;
    ExtentRect box{1e7, 1e7, -1e7, -1e7};
    if (selection) {
        for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o)) {
            objects.push_back(o);
            ExtentRect e{};
            if (!extentOf(o, e)) continue;
            box.xmin = std::min(box.xmin, e.xmin), box.ymin = std::min(box.ymin, e.ymin);
            box.xmax = std::max(box.xmax, e.xmax), box.ymax = std::max(box.ymax, e.ymax);
        }
    } else {
        objects.push_back(open);
        if (!extentOf(object ? static_cast<DBItem*>(open) : static_cast<DBItem*>(openElement), box)) box = {};
    }
    double w = box.xmax - box.xmin, h = box.ymax - box.ymin;
    if (!(w >= 0) || !(h >= 0) || (w == 0 && h == 0)) {
        SYSmessageShow(ctx, "f_bitmap", 3);
        return 1;
    }
    // The picture keeps its aspect inside width x height: the window grows on the side the picture does not
    // fill, centred, so that the extent spans the pixels the Part names.
    double W = static_cast<double>(width), H = static_cast<double>(height);
    double d = h / H >= w / W ? h / H : w / W;
    double cx = (box.xmin + box.xmax) / 2, cy = (box.ymin + box.ymax) / 2;
    char sw[4][64], size[2][32];
    std::snprintf(sw[0], sizeof sw[0], "XUL/%.17g", cx - W * d / 2);
    std::snprintf(sw[1], sizeof sw[1], "YUL/%.17g", cy - H * d / 2);
    std::snprintf(sw[2], sizeof sw[2], "XOR/%.17g", cx + W * d / 2);
    std::snprintf(sw[3], sizeof sw[3], "YOR/%.17g", cy + H * d / 2);
    std::snprintf(size[0], sizeof size[0], "WIDTH/%ld", width);
    std::snprintf(size[1], sizeof size[1], "HEIGHT/%ld", height);
    std::vector<char*> words{sw[0], sw[1], sw[2], sw[3], size[0], size[1]};
    char target[CORE_PATH_MAX];
    if (SYSresolvePath(argv[0], target, sizeof target, 0) != 0) {
        SYSmessageShow(ctx, "f_bitmap", 4, argv[0]);
        return 1;
    }
    void* state = nullptr;
    int n = static_cast<int>(words.size());
    bool ok = SYSplotObjectList(ctx, n, words.data(), 1, &state, static_cast<int>(objects.size()),
                                objects.data(), target, "BMP", 0) != 0;
    if (ok) SYSplotObjectList(ctx, n, words.data(), 2, &state, 0, nullptr, nullptr, nullptr, 2);
    SYSplotObjectList(ctx, n, words.data(), 3, &state, 0, nullptr, nullptr, nullptr, 0);
    std::FILE* written = ok ? std::fopen(target, "rb") : nullptr;
    if (!written) {
        SYSmessageShow(ctx, "f_bitmap", 4, argv[0]);
        return 1;
    }
    std::fclose(written);
    return 0;
}

TERVALO_EXPORT CommandResult f_bitmapColorExchange(int argc, char** argv, WorkFile* ctx) {
    if (helpAsked(argc, argv)) {
        help(ctx, "f_bitmapColorExchange");
        return 0;
    }
    if (argc < 7) return 1;
    int value[6];
    for (int i = 0; i < 6; ++i) {
        long v = 0;
        if (!lang::readWholeLong(argv[1 + i], v) || v < 0 || v > 255) {
            SYSmessageShow(ctx, "f_bitmapColorExchange", 2, argv[1 + i]);
            return 1;
        }
        value[i] = static_cast<int>(v);
    }
    char opened[UTIL_PATH_SIZE] = "";
    std::FILE* f = util_openOnSearchPath(argv[0], "rb+", 0, opened);
    if (!f) return 1;
    unsigned char head[54];
    if (std::fread(head, 1, sizeof head, f) != sizeof head || head[0] != 'B' || head[1] != 'M') {
        std::fclose(f);
        SYSmessageShow(ctx, "f_bitmapColorExchange", 3, argv[0]);
        return 1;
    }
    auto read32 = [&](int at) {
        return static_cast<int32_t>(
            static_cast<uint32_t>(head[at]) | static_cast<uint32_t>(head[at + 1]) << 8 |
            static_cast<uint32_t>(head[at + 2]) << 16 | static_cast<uint32_t>(head[at + 3]) << 24);
    };
    int bits = head[28] | head[29] << 8;
    IOwprintf(DBgetIOpipes(ctx), "%s %d\n", argv[0], bits);
    int32_t width = read32(18);
    if (bits == 24 && width > 0 && width <= 1000000) {
        // Row by row after the two headers, to the end of the file: blue, green, red.
        std::size_t rowSize = (24u * static_cast<uint32_t>(width) + 31u) / 32u * 4u;
        std::vector<unsigned char> row(rowSize);
        long at = 54;
        for (;;) {
            if (std::fseek(f, at, SEEK_SET) != 0 || std::fread(row.data(), 1, rowSize, f) != rowSize) break;
            bool changed = false;
            for (int32_t i = 0; i < width; ++i) {
                unsigned char* px = row.data() + 3 * i;
                if (px[2] == value[0] && px[1] == value[2] && px[0] == value[4]) {
                    px[2] = static_cast<unsigned char>(value[1]);
                    px[1] = static_cast<unsigned char>(value[3]);
                    px[0] = static_cast<unsigned char>(value[5]);
                    changed = true;
                }
            }
            if (changed) {
                if (std::fseek(f, at, SEEK_SET) != 0 || std::fwrite(row.data(), 1, rowSize, f) != rowSize)
                    break;
                std::fflush(f);
            }
            at += static_cast<long>(rowSize);
        }
    }
    std::fclose(f);
    return 0;
}
