// AuskunftWorkproc: the one command through which the enquiry is driven. Its first word picks the action:
// SAVE writes the settings files, RELOAD loads the data of the switched-on layers for the visible range or a
// given range, RESELECT sets the selectability of the layers' segments and plans to the layers' switches
// again and re-applies their selections, EXEC PLANART_LAYER_SWITCH switches one layer.
//
// The web map service runs, for each map, "AuskunftWorkproc RESELECT" and then
// "AuskunftWorkproc RELOAD /MANUAL_RANGE XLOW/x YLOW/y XHIGH/x YHIGH/y SCALE/s" by text under the core lock:
// no busy window, global flag 31 untouched, the plans loaded before are kept, the selections re-applied when
// anything changed. The command keeps no state of its own between calls.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "ausk.h"
#include "support/cmdlib.h"

namespace ausk {
namespace {

constexpr int kBusyFlag = 31;
constexpr int kReloadParameter = 527;
constexpr int kMainView = -2;

bool is(const char* word, const char* name) {
    return word && SYSstrcasecmp(word, name) == 0;
}

// A value switch that must hold a finite number, the whole value.
bool coordinate(int argc, char** argv, const char* name, double& out) {
    const char* text = SYShasValueSwitchText(argc, argv, name);
    if (!text || !*text) return false;
    char* end = nullptr;
    out = std::strtod(text, &end);
    return end != text && *end == '\0' && std::isfinite(out);
}

CommandResult reload(int argc, char** argv, WorkFile* ctx) {
    bool ui = SYShasSwitch(argc, argv, "UI") != 0;
    bool manual = SYShasSwitch(argc, argv, "MANUAL_RANGE") != 0;
    bool exact = SYShasSwitch(argc, argv, "EXACT") != 0;
    DBsetParameterValueLong(ctx, kReloadParameter, 1, 2);
    if (ui) {
        SYSglobalFlag(kBusyFlag, 1, 1);
        SYSbusyBox(ctx, 0, " Daten werden geladen ");
        SYSbusyBoxShow(ctx, 1);
    }
    CommandResult result = 0;
    int changed = 0;
    std::vector<DBPlan*> before;
    if (manual) {
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0, scale = 500;
        if (!coordinate(argc, argv, "XLOW", x0) || !coordinate(argc, argv, "YLOW", y0) ||
            !coordinate(argc, argv, "XHIGH", x1) || !coordinate(argc, argv, "YHIGH", y1)) {
            SYSmessageEx(ctx, "AuskunftWorkproc", 2, MSG_ERROR);
            result = 1;
        } else {
            if (SYShasValueSwitchText(argc, argv, "SCALE") &&
                (!coordinate(argc, argv, "SCALE", scale) || scale <= 0))
                scale = 500;
            changed = ausk_reloadLayers(x0, y0, x1, y1, ctx, &result, scale, 0, exact);
        }
    } else {
        ausk_recordPlans(before, ctx);
        int views[64];
        int count = DBlistViews(ctx, views, 64);
        for (int i = 0; i < count && i < 64; ++i) {
            if (DBgetBreak(ctx)) break;
            if (views[i] != kMainView) continue;
            double cx = 0, cy = 0, hw = 0, hh = 0;
            DBgetViewParameter(ctx, views[i], 257, &cx, &cy, nullptr, 0);
            DBgetViewParameter(ctx, views[i], 3, &hw, &hh, nullptr, 0);
            double x0 = cx - hw, y0 = cy - hh;
            changed |=
                ausk_reloadLayers(x0, y0, x0 + 2 * hw, y0 + 2 * hh, ctx, &result, -1.0, views[i], exact);
        }
    }
    if (changed) {
        DBstopRedraw(ctx, 1);
        if (!manual) ausk_dropSupersededPlans(ctx, before);
        DBaddSelectAllSelectableSegments(ctx);
        ausk_applySelections(argc, argv, ctx);
        DBstopRedraw(ctx, 0);
        DBdoRedraw(ctx);
    }
    DBsetParameterValueLong(ctx, kReloadParameter, 0, 2);
    if (ui) {
        SYSglobalFlag(kBusyFlag, 1, 0);
        SYSbusyBoxShow(ctx, 0);
    }
    return result;
}

// The selectability of the segments and plans of one layer's directories; true when any changed (what the
// plan window shows changed with it: only selectable segments and plans are drawn).
bool reselectLayer(WorkFile* ctx, const std::string& directories, bool on, bool useRegister) {
    bool changed = false;
    for (const std::string& item : ausk_items(directories)) {
        int n = ausk_layerNumber(ctx, item, useRegister);
        if (n == 0 || n == 150) continue;
        DBSegment* s = DBsegmentFromID(ctx, n);
        if (!s) continue;
        SegmentSettings ss{};
        if (DBreturnSegmentSettings(s, &ss) != 0 || (ss.flagWord != 0) != on) changed = true;
        DBmodifySegmentSelectability(s, on ? 1 : 0);
        if (!on) continue;
        for (DBPlan* p = DBfirstPlanOfSegment(s); p; p = DBnextPlanOfSegment(p))
            if (!DBplanIsSelectable(p)) {
                DBmodifySegmentSelectability(p, 1);
                changed = true;
            }
    }
    return changed;
}

CommandResult reselect(int argc, char** argv, WorkFile* ctx) {
    DBstopRedraw(ctx, 1);
    DBdeselectAll(ctx);
    std::string layers = ausk_text(ctx, "Auskunft.Planart->Layerliste");
    if (SYShasSwitch(argc, argv, "ADJUSTLAYER")) ausk_orderLayerSegments(layers, ctx);
    bool useRegister = !SYShasSwitch(argc, argv, "NOPLANVERWALTUNG") && ausk_registerOpen(ctx);
    bool changed = false;
    for (const std::string& L : ausk_items(layers)) {
        std::string base = ausk_referenceBase(ctx, L);
        changed |= reselectLayer(ctx, ausk_text(ctx, base + ".Verzeichnis"),
                                 ausk_long(ctx, base + ".Ein", 1) == 1, useRegister);
    }
    for (const std::string& T : ausk_items(ausk_text(ctx, "Auskunft.Planart->active")))
        for (const std::string& L : ausk_items(ausk_text(ctx, "Auskunft.Planarten." + T + ".Layerliste"))) {
            std::string base = ausk_typeLayerBase(T, L);
            changed |= reselectLayer(ctx, ausk_text(ctx, base + ".Verzeichnis"),
                                     ausk_long(ctx, base + ".Ein", 1) == 1, useRegister);
        }
    DBaddSelectAllSelectableSegments(ctx);
    ausk_applySelections(argc, argv, ctx);
    DBstopRedraw(ctx, 0);
    // A layer switched on or off is drawn or left out from now on.
    if (changed) DBdoRedraw(ctx);
    return 0;
}

CommandResult layerSwitch(int argc, char** argv, WorkFile* ctx) {
    std::string layer = argv[2];
    std::string own = "Auskunft.Planart->Layer." + layer;
    std::string ref = ausk_text(ctx, own + ".reference");
    std::string base = ref.empty() ? own : ref;
    DBsetVariableText(ctx, (base + ".Ein").c_str(), argv[3], 8);
    bool on = std::atol(argv[3]) != 0;
    std::string directories = ausk_text(ctx, base + ".Verzeichnis");
    int n = cmdlib_trailingNumber(directories.c_str());
    bool useRegister = !SYShasSwitch(argc, argv, "NOPLANVERWALTUNG") && ausk_registerOpen(ctx);
    if (n == 0 && useRegister) n = ausk_layerNumber(ctx, directories, true);
    if (n == 0) n = 150;
    if (n == 150) {
        DBdeselectAll(ctx);
        if (DBSegment* s = DBsegmentFromID(ctx, 150)) DBmodifySegmentSelectability(s, on ? 1 : 0);
    } else {
        // A layer with segments of its own is switched as RESELECT switches it, and drawn or left out.
        if (reselectLayer(ctx, directories, on, useRegister)) DBdoRedraw(ctx);
    }
    DBaddSelectAllSelectableSegments(ctx);
    ausk_applySelections(argc, argv, ctx);
    return 0;
}

} // namespace
} // namespace ausk

using namespace ausk;

TERVALO_EXPORT CommandResult AuskunftWorkproc(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1 || !argv[0]) return 0;
    if (SYShasSwitch(argc, argv, "HELP") && argv[0][0] == '/') {
        SYSmessageEx(ctx, "AuskunftWorkproc", 1, MSG_HELP_CONSOLE);
        return 0;
    }
    const char* action = argv[0];
    if (is(action, "RELOAD")) return reload(argc, argv, ctx);
    if (is(action, "RESELECT")) return reselect(argc, argv, ctx);
    if (is(action, "SAVE")) {
        const char* type = argc > 1 && argv[1][0] != '/' ? argv[1] : nullptr;
        return ausk_saveSettings(ctx, type);
    }
    if (is(action, "SETUP")) return ausk_setup(argc, argv, ctx);
    if (is(action, "EXEC")) {
        if (argc < 2) return 0;
        const char* sub = argv[1];
        if (argc >= 4 && is(sub, "PLANART_LAYER_SWITCH")) return layerSwitch(argc, argv, ctx);
        if (argc >= 3 && is(sub, "PLANART_THEMA")) return ausk_startTheme(argc, argv, ctx);
        if (argc >= 3 && (is(sub, "PLANART_SUCHE") || is(sub, "PLANART_SUCHE_UPD") ||
                          is(sub, "PLANART_SUCHE_STANDORT")))
            return ausk_search(argc, argv, ctx);
        if (argc >= 6 && is(sub, "OBJEKTGRUPPE_INTERN")) return ausk_objectGroup(argc, argv, ctx);
        if (argc >= 8 && is(sub, "GEM_STR_HNR_SEARCH")) return ausk_addressSearch(argc, argv, ctx);
        if (argc >= 5 && is(sub, "GEM_STR_HNR_FILLHNR")) return ausk_fillHouseNumbers(argc, argv, ctx);
        return 0;
    }
    return 0;
}
