// Short-lived graphics for scripts: markers, lines, polylines and texts shown as the core's display items,
// which no plan holds and the core discards with its display. db_tempParam sets the colour, size, text
// height and line type the later calls use; the settings are shared by every script of the process.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core.h"

namespace {

std::atomic<int> g_colourMode{0};
std::atomic<uint32_t> g_colour{0};
std::atomic<int> g_size{0};
std::atomic<int> g_type{0};
std::atomic<int> g_textHeight{300};

// A coordinate as the script wrote it; a text that is no number counts as 0.
double coordinate(const char* text) {
    double v = 0;
    if (!text || std::sscanf(text, "%lf", &v) != 1) return 0;
    return v;
}

int linkOf(const char* letter) {
    switch (letter ? (letter[0] & ~0x20) : 0) {
    case 'P':
        return 3;
    case 'R':
        return 2;
    case 'C':
        return 4;
    default:
        return 1;
    }
}

} // namespace

TERVALO_EXPORT CommandResult db_tempParam(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1) {
        SYSmessageEx(ctx, "db_tempParam", 1, MSG_HELP_CONSOLE);
        return 0;
    }
    const char* key = argv[0];
    const int values = argc - 1;
    if (SYSstrcasecmp(key, "COL") == 0) {
        if (values == 1) {
            g_colourMode = 5;
            g_colour = static_cast<uint32_t>(std::atol(argv[1]));
        } else if (values == 3) {
            g_colourMode = 6;
            g_colour = static_cast<uint32_t>(std::atol(argv[1]) * 65536 + std::atol(argv[2]) * 256 + std::atol(argv[3]));
        }
    } else if (values == 1 && SYSstrcasecmp(key, "SIZE") == 0) {
        g_size = static_cast<int>(std::atol(argv[1]));
    } else if (values == 1 && SYSstrcasecmp(key, "HEIGHT") == 0) {
        g_textHeight = static_cast<int16_t>(std::atol(argv[1]));
    } else if (values == 1 && SYSstrcasecmp(key, "TYPE") == 0) {
        g_type = static_cast<int>(std::atol(argv[1]));
    }
    return 0;
}

TERVALO_EXPORT CommandResult db_tempMarker(int argc, char** argv, WorkFile* ctx) {
    if (argc < 3) {
        SYSmessageEx(ctx, "Scriptverbs", 27, 1, nullptr);
        return 0;
    }
    int style = std::atoi(argv[0]);
    double x = coordinate(argv[1]), y = coordinate(argv[2]);
    if (style < 256)
        DBnewDisplayMarker(ctx, x, y, style);
    else
        DBnewDisplayMarkerEx(ctx, x, y, style & 0xFF, style >> 8);
    return 0;
}

TERVALO_EXPORT CommandResult db_tempLine(int argc, char** argv, WorkFile* ctx) {
    if (argc != 4) {
        SYSmessageEx(ctx, "Scriptverbs", 28, 1, nullptr);
        return 0;
    }
    DBnewDisplayVector(ctx, coordinate(argv[0]), coordinate(argv[1]), coordinate(argv[2]), coordinate(argv[3]),
                       g_colourMode, g_colour, g_size, g_type);
    return 0;
}

TERVALO_EXPORT CommandResult db_tempPolyline(int argc, char** argv, WorkFile* ctx) {
    if (argc < 5) {
        SYSmessageEx(ctx, "Scriptverbs", 29, 1, nullptr);
        return 0;
    }
    DBString* s = DBnewDisplayStringColored(ctx, g_colourMode, g_colour, g_size, g_type);
    if (!s) return 0;
    double first[3] = {std::strtod(argv[0], nullptr), std::strtod(argv[1], nullptr), 0};
    DBaddPointExisting(s, first, 3, 0, 0, 0, 0, 0);
    for (int i = 2; i + 2 < argc; i += 3) {
        double p[3] = {std::strtod(argv[i + 1], nullptr), std::strtod(argv[i + 2], nullptr), 0};
        DBaddPointExisting(s, p, linkOf(argv[i]), 0, 0, 0, 0, 0);
    }
    return 0;
}

TERVALO_EXPORT CommandResult db_tempText(int argc, char** argv, WorkFile* ctx) {
    if (argc < 3) {
        SYSmessageEx(ctx, "db_tempParam", 27, 1, nullptr);
        return 0;
    }
    double x = coordinate(argv[1]), y = coordinate(argv[2]);
    DBObject* display = DBnewDisplayObject(ctx);
    if (!display) return 0;
    DBText* t = DBaddText(display, 0, x, y, 0, 0, 0, 0, 1, g_textHeight, 0, argv[0], nullptr, 0, 0);
    if (!t) return 0;
    // Display texts are always drawn in an RGB colour of their own.
    TextSettings ts{};
    DBreturnTextSettings(t, &ts);
    ts.lineColour.active = -1;
    ts.lineColour.kind = 6;
    ts.lineColour.value = static_cast<int32_t>(g_colour.load());
    ts.lineColour.size = static_cast<int16_t>(g_size.load());
    DBmodifyTextSettings(t, TM_COLOURS, &ts);
    return 0;
}
