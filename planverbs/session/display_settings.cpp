// Display settings: _DisplaySettings writes the values of one display state of a display parameter table
// (the lines of the settings files) or fills the display-settings dialog with them; GetDisplaySettings
// answers one value. The tables live in the work file's parameters.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core.h"
#include "session/view_support.h"
#include "support/cmdlib.h"

using namespace planverbs::views;

namespace {

constexpr int kDefaultTable = 2;
constexpr int kTables = 10;
constexpr int kSettingsDialog = 16;

// The values of a display state, in the order of the positional arguments (positions 3 to 13).
struct Value {
    const char* name;
    int offset;
    bool hex;
    int dialogEntry; // 0: not in the dialog
    bool flag;
};
constexpr Value kValues[] = {
    {"invisible", 0, false, 101, true},     {"modifycolor", 96, false, 117, true},
    {"color", 128, true, 119, false},       {"modifypen", 32, false, 116, true},
    {"pen", 64, false, 107, false},         {"modifymarker", 160, false, 105, true},
    {"marker", 192, false, 106, false},     {"modifybrightness", 224, false, 118, true},
    {"brightness", 256, false, 108, false}, {"modifywidth", 288, false, 0, true},
    {"width", 320, false, 0, false},
};
// GetDisplaySettings tries the value switches in this order.
constexpr const char* kLookupOrder[] = {"invisible",        "color",  "modifycolor",  "pen",
                                        "modifypen",        "marker", "modifymarker", "brightness",
                                        "modifybrightness", "width",  "modifywidth"};
constexpr const char* kLayers[] = {
    "off",      "drawsegment", "raster",  "selectable", "unchangeable",  "readable",       "selected",
    "idobject", "idelement",   "idpoint", nullptr,      "highlightinfo", "highlightdelete"};

const Value* valueNamed(const char* name) {
    for (const auto& v : kValues)
        if (std::strcmp(v.name, name) == 0) return &v;
    return nullptr;
}

bool readInt(const char* text, bool hex, int32_t& out) {
    char* end = nullptr;
    long v = std::strtol(text, &end, hex ? 16 : 10);
    if (end == text) return false;
    out = static_cast<int32_t>(v);
    return true;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

extern "C" {

TERVALO_EXPORT CommandResult _DisplaySettings(int argc, char** argv, WorkFile* ctx) {
    if (argc == 0) return 1;
    int32_t table = kDefaultTable;
    if (SYShasValueSwitchLong(argc, argv, "TABLE", &table) < 0) return 1;
    // The positions count the words without the table switch.
    std::vector<char*> words;
    for (int i = 0; i < argc; ++i) {
        char* one[1] = {argv[i]};
        if (!SYShasValueSwitchText(1, one, "TABLE")) words.push_back(argv[i]);
    }
    argc = static_cast<int>(words.size());
    argv = words.data();
    if (argc == 0) return 1;
    if (SYSstrcasecmp(argv[0], "FILL") == 0) {
        if (argc < 2) return 1;
        int layer = std::atoi(argv[1]);
        if (layer <= 0 || layer > 16 || table < 0 || table >= kTables) return 1;
        IOPipes* pipes = DBgetIOpipes(ctx);
        for (int i = 0; i < 9; ++i) {
            const Value& v = kValues[i];
            int32_t value = DBgetParameterValueLong(ctx, layer + v.offset, table);
            if (v.flag) {
                IOdialogCheckEntry(pipes, kSettingsDialog, v.dialogEntry, value ? 1 : 0);
            } else {
                char text[32];
                std::snprintf(text, sizeof text, v.hex ? "%06x" : "%d",
                              v.hex ? static_cast<unsigned>(value) : value);
                IOchangeDialogEntry(pipes, kSettingsDialog, v.dialogEntry, text, 0);
            }
        }
        for (int index : {512, 515, 520, 514})
            DBsetParameterValueLong(ctx, index, 1, table);
        return 0;
    }
    bool set = SYSstrcasecmp(argv[0], "SET") == 0 || SYSstrcasecmp(argv[0], "PSET") == 0;
    if (!set && !isDigit(argv[0][0])) return 0;
    if (argc < 11) return 1;
    if (isDigit(argv[0][0])) table = std::atoi(argv[0]);
    int layer = std::atoi(argv[1]);
    if (layer <= 0 || layer > 16 || table < 0 || table >= kTables) return 1;
    // Every value is read before any is written, so that a bad call changes nothing.
    int last = argc > 12 ? 13 : argc > 11 ? 12 : 11;
    int32_t values[11];
    bool given[11] = {};
    for (int pos = 3; pos <= last; ++pos) {
        const char* text = argv[pos - 1];
        if (!text[0]) continue;
        const Value& v = kValues[pos - 3];
        if (!readInt(text, v.hex, values[pos - 3])) return 1;
        given[pos - 3] = true;
    }
    for (int i = 0; i <= last - 3; ++i)
        if (given[i]) DBsetParameterValueLong(ctx, layer + kValues[i].offset, values[i], table);
    // The views show the new look at once.
    DBrequestRedraw(ctx, 1);
    return 0;
}

TERVALO_EXPORT CommandResult GetDisplaySettings(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "GetDisplaySettings", 1, helpStyle(ctx));
        return 0;
    }
    int32_t table = kDefaultTable;
    if (SYShasValueSwitchLong(argc, argv, "table", &table) && (table < 1 || table >= kTables)) {
        SYSmessageEx(ctx, "GetDisplaySettings", 2, MSG_ERROR);
        return 0;
    }
    const char* layerName = SYShasValueSwitchText(argc, argv, "layer");
    if (!layerName) {
        SYSmessageEx(ctx, "GetDisplaySettings", 4, MSG_ERROR);
        return 0;
    }
    int layer = 0;
    for (int i = 0; i < static_cast<int>(std::size(kLayers)); ++i)
        if (kLayers[i] && SYSstrcasecmp(kLayers[i], layerName) == 0) layer = i + 1;
    if (!layer) {
        SYSmessageEx(ctx, "GetDisplaySettings", 3, MSG_ERROR, nullptr, layerName);
        return 0;
    }
    for (const char* name : kLookupOrder) {
        // A bare word would also match "layer/…" values: only switches count.
        for (int i = 0; i < argc; ++i) {
            char* one[1] = {argv[i]};
            if (argv[i][0] == '/' && !std::strchr(argv[i] + 1, '/') && SYShasSwitch(1, one, name)) {
                const Value* v = valueNamed(name);
                return session_resultFromLong(DBgetParameterValueLong(ctx, layer + v->offset, table));
            }
        }
    }
    SYSmessageEx(ctx, "GetDisplaySettings", 5, MSG_ERROR);
    return 0;
}

} // extern "C"
