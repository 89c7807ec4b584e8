#include "layers.h"

#include <strings.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>
#include <vector>

#include "core.h"

namespace webgate::ogc {

namespace {

constexpr int kVar = 8;

std::string textVariable(WorkFile* ctx, const std::string& name, const char* fallback = "") {
    return ogc_variableText(ctx, name, fallback);
}

std::string upper(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

std::vector<std::string> wms_splitList(const std::string& list, char separator) {
    std::vector<std::string> out;
    std::size_t start = 0;
    if (list.empty())
        return out;
    for (;;) {
        std::size_t sep = list.find(separator, start);
        out.push_back(list.substr(start, sep == std::string::npos ? std::string::npos : sep - start));
        if (sep == std::string::npos)
            return out;
        start = sep + 1;
    }
}

std::vector<LayerItem> wms_splitLayerList(const std::string& list) {
    std::vector<LayerItem> out;
    for (const std::string& item : wms_splitList(list)) {
        if (item.empty())
            continue;
        std::size_t bar = item.find('|');
        if (bar == std::string::npos)
            out.push_back({item, ""});
        else
            out.push_back({item.substr(0, bar), item.substr(bar + 1)});
    }
    return out;
}

std::string ogc_variableText(WorkFile* ctx, const std::string& name, const char* fallback) {
    char* v = DBgetVariableTextLong(ctx, name.c_str(), fallback, kVar);
    std::string s = v ? v : fallback;
    Free(v);
    return s;
}

std::string ogc_xmlEscape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string wms_layerPrefix(WorkFile* ctx, const std::string& layer) {
    std::string reference = textVariable(ctx, "Auskunft.Planart->Layer." + layer + ".reference");
    return reference.empty() ? "Auskunft.Planart->Layer." + layer : reference;
}

namespace {

// The values the layer switches get for a list of layers, each switch once with its final value.
std::vector<std::pair<std::string, long>> switchValues(WorkFile* ctx, const std::string& list,
                                                       bool selections) {
    std::vector<std::pair<std::string, long>> values;
    auto set = [&values](std::string name, long value) {
        for (auto& [n, v] : values)
            if (strcasecmp(n.c_str(), name.c_str()) == 0) {
                v = value;
                return;
            }
        values.emplace_back(std::move(name), value);
    };
    for (const std::string& layer : wms_splitList(textVariable(ctx, "Auskunft.Planart->Layerliste"))) {
        if (layer.empty())
            continue;
        std::string prefix = wms_layerPrefix(ctx, layer);
        set(prefix + ".Ein", 0);
        if (!selections)
            continue;
        for (const std::string& sel : wms_splitList(textVariable(ctx, prefix + ".Selektionen")))
            if (!sel.empty()) set(prefix + ".Selektion." + sel + ".Ein", 0);
    }
    for (const LayerItem& item : wms_splitLayerList(list)) {
        std::string prefix = wms_layerPrefix(ctx, item.layer);
        set(prefix + ".Ein", 1);
        if (!selections)
            continue;
        for (const std::string& sel : wms_splitList(textVariable(ctx, prefix + ".Selektionen")))
            if (!sel.empty() && (item.selection.empty() || sel == item.selection))
                set(prefix + ".Selektion." + sel + ".Ein", 1);
    }
    return values;
}

} // namespace

namespace {

// The text of a plan's information record; empty when it has none.
std::string planRecord(DBPlan* plan, const char* name) {
    DBInfoRecord* r = DBfindInformationRecord(plan, name);
    char value[201] = "";
    int length = 200;
    if (!r || DBreturnInformationRecord(r, nullptr, nullptr, value, &length) != 0) return {};
    value[std::clamp(length, 0, 200)] = 0;
    return value;
}

// The shared segment 150, which the enquiry's RESELECT leaves as it is: the layers whose directory it is (the
// demo's plans, and a served file's plan that was loaded there) are drawn, found and counted only while one
// of them is switched on, and each of them with its own plans, so that a layer of one's own file answers its
// own data alone. A plan that names the feature type it serves ("WFS.CLASS") is the plan of the layer of that
// type ("%s.Objektart", which ServeShapefile sets); the other plans are those of the other layers. Without
// such a layer the segment is left as it is.
void switchSharedSegment(WorkFile* ctx, const std::vector<std::pair<std::string, long>>& values) {
    struct Reader {
        std::string type; // the feature type the layer serves; empty for a layer of the plan type's own
        bool on = false;
    };
    std::vector<Reader> readers;
    for (const std::string& layer : wms_splitList(textVariable(ctx, "Auskunft.Planart->Layerliste"))) {
        if (layer.empty()) continue;
        std::string prefix = wms_layerPrefix(ctx, layer);
        bool reads = false;
        for (const std::string& item : wms_splitList(textVariable(ctx, prefix + ".Verzeichnis"))) {
            std::size_t a = item.find_first_not_of(" "), b = item.find_last_not_of(" ");
            reads = reads || (a != std::string::npos && item.substr(a, b - a + 1) == "150");
        }
        if (!reads) continue;
        Reader r{textVariable(ctx, prefix + ".Objektart"), false};
        for (const auto& [name, value] : values)
            if (strcasecmp(name.c_str(), (prefix + ".Ein").c_str()) == 0) r.on = r.on || value == 1;
        readers.push_back(r);
    }
    DBSegment* segment = readers.empty() ? nullptr : DBsegmentFromID(ctx, 150);
    if (!segment) return;
    bool any = std::any_of(readers.begin(), readers.end(), [](const Reader& r) { return r.on; });
    if ((DBsegmentIsSelectable(segment) != 0) != any) DBmodifySegmentSelectability(segment, any ? 1 : 0);
    bool served =
        std::any_of(readers.begin(), readers.end(), [](const Reader& r) { return !r.type.empty(); });
    if (!served) return;
    for (DBPlan* p = DBfirstPlanOfSegment(segment); p; p = DBnextPlanOfSegment(p)) {
        std::string type = planRecord(p, "WFS.CLASS");
        bool typed =
            std::any_of(readers.begin(), readers.end(), [&](const Reader& r) { return r.type == type; });
        bool on = false;
        for (const Reader& r : readers)
            on = on || (r.on && (typed && !type.empty() ? r.type == type : r.type.empty()));
        if ((DBplanIsSelectable(p) != 0) != on) DBmodifySegmentSelectability(p, on ? 1 : 0);
    }
}

} // namespace

void wms_switchLayers(WorkFile* ctx, const std::string& list, bool selections) {
    // Every switch gets its final value once: a layer switched off and on again for each map would count as
    // a change of the work file each time, and what is kept for unchanged data (the capabilities, the last
    // map's selection) would be built again for every request.
    std::vector<std::pair<std::string, long>> values = switchValues(ctx, list, selections);
    for (const auto& [name, value] : values)
        DBsetVariableLong(ctx, name.c_str(), value, kVar);
    switchSharedSegment(ctx, values);
}

bool wms_layersSwitchedAs(WorkFile* ctx, const std::string& list) {
    for (const auto& [name, value] : switchValues(ctx, list, true)) {
        // A switch that is not there yet would be made: that is a change.
        if (DBgetVariableLong(ctx, name.c_str(), value == 0 ? 1 : 0, kVar) != value ||
            DBgetVariableLong(ctx, name.c_str(), value == 0 ? 2 : 3, kVar) != value)
            return false;
    }
    return true;
}

long wms_layerCacheTime(WorkFile* ctx, const std::string& list) {
    long best = INT_MAX;
    for (const LayerItem& item : wms_splitLayerList(list)) {
        std::string base = "Auskunft.Planart->Layer." + item.layer;
        long t = -1;
        if (!item.selection.empty())
            t = DBgetVariableLong(ctx, (base + ".Selektion." + item.selection + ".Cachetime").c_str(), -1, kVar);
        if (t == -1)
            t = DBgetVariableLong(ctx, (base + ".cachetime").c_str(), 100000, kVar);
        best = std::min(best, t);
    }
    return best;
}

int wms_checkLayerRight(WorkFile* ctx, const std::string& layer, int featureInfo, const char* user) {
    ExtdbConnection* db = EXTDBgetConnection("AccessDB");
    if (!db)
        return 1;
    char login[100] = "";
    if (!user || !*user) {
        DBgetLogin(ctx, login, sizeof login);
        user = login;
    }
    // Only the rows of this layer and operation: their users and verdicts. The passwords are not read.
    const char* sql = "SELECT Users.\"User\", UserWMSRights.HasRight FROM Users "
                      "JOIN UserGroups ON Users.\"User\" = UserGroups.UserName "
                      "JOIN UserWMSRights ON UserGroups.GroupName = UserWMSRights.GroupName "
                      "WHERE upper(UserWMSRights.KindEntry) = ? AND upper(UserWMSRights.ServiceName) = ?";
    std::string kind = featureInfo ? "GETFEATUREINFO" : "GETMAP";
    std::string name = upper(layer);
    const char* params[2] = {kind.c_str(), name.c_str()};
    char*** rows = nullptr;
    int count = 0, columns = 0;
    int allowed = 0;
    if (EXTDBexternQueryString(DBgetIOpipes(ctx), db, sql, params, 2, &rows, &count, &columns) != 0) {
        allowed = 0;
    } else {
        allowed = count == 0 ? 1 : 0;
        for (int r = 0; r < count && !allowed; ++r)
            if (columns >= 2 && rows[r][0] && strcasecmp(rows[r][0], user) == 0 && rows[r][1] &&
                std::atol(rows[r][1]) != 0)
                allowed = 1;
        EXTDBfreeResults(rows, count, columns);
    }
    if (getEcho() & 0x10) {
        std::string line = "WMS <" + layer + "> " + (allowed ? "Erlaubt" : "Verboten") + "\n";
        IOwprintf(DBgetIOpipes(ctx), "%s", line.c_str());
    }
    return allowed;
}

void wms_filterLayersByRights(WorkFile* ctx, std::string& list, int featureInfo, const char* user) {
    std::string kept;
    for (const std::string& item : wms_splitList(list)) {
        std::string layer = item.substr(0, std::min<std::size_t>(item.find('|'), 127));
        if (item.empty() || !wms_checkLayerRight(ctx, layer, featureInfo, user))
            continue;
        if (!kept.empty())
            kept += ',';
        kept += item;
    }
    list = kept;
}

void wms_extractPseudoLayers(std::string& list, const std::string& styles, int& legend, std::string& frame) {
    std::vector<std::string> items = wms_splitList(list);
    for (std::size_t i = 0; i < items.size(); ++i)
        if (strcasecmp(items[i].c_str(), "M_Legend") == 0) {
            legend = 1;
            std::vector<std::string> styleItems = wms_splitList(styles);
            frame = i < styleItems.size() && !styleItems[i].empty() ? styleItems[i] : "A4";
            items.erase(items.begin() + static_cast<long>(i));
            std::string joined;
            for (std::size_t k = 0; k < items.size(); ++k)
                joined += (k ? "," : "") + items[k];
            list = joined;
            break;
        }
    std::string up = upper(list);
    for (const char* click : {"M_CLICK_P", "M_CLICK_L", "M_CLICK_R", "M_CLICK_C", "M_CLICK_CLS"})
        if (up.find(click) != std::string::npos) {
            legend = 1;
            frame = click;
        }
}

std::string wms_unknownLayer(WorkFile* ctx, const std::string& list) {
    std::vector<std::string> known = wms_splitList(textVariable(ctx, "Auskunft.Planart->Layerliste"));
    for (const char* pseudo : {"M_Legend", "M_CLICK_P", "M_CLICK_L", "M_CLICK_R", "M_CLICK_C", "M_CLICK_CLS"})
        known.emplace_back(pseudo);
    bool groupsRead = false;
    auto isKnown = [&known](const std::string& name) {
        return std::any_of(known.begin(), known.end(),
                           [&name](const std::string& k) { return strcasecmp(k.c_str(), name.c_str()) == 0; });
    };
    for (const LayerItem& item : wms_splitLayerList(list)) {
        if (isKnown(item.layer))
            continue;
        if (!groupsRead) {
            groupsRead = true;
            if (ExtdbConnection* db = EXTDBgetConnection("Workfile")) {
                char*** rows = nullptr;
                int count = 0, columns = 0;
                if (EXTDBexternQueryString(DBgetIOpipes(ctx), db, "Select Gruppenname FROM LayerGruppe", nullptr, 0,
                                           &rows, &count, &columns) == 0) {
                    for (int r = 0; r < count; ++r)
                        if (columns >= 1 && rows[r][0] && *rows[r][0])
                            known.emplace_back(rows[r][0]);
                    EXTDBfreeResults(rows, count, columns);
                }
            }
            if (isKnown(item.layer))
                continue;
        }
        return item.selection.empty() ? item.layer : item.layer + "|" + item.selection;
    }
    return {};
}

std::string wms_unknownStyle(WorkFile* ctx, const std::string& styles) {
    std::vector<std::string> known = wms_splitList(textVariable(ctx, "Auskunft.Planart->Layerliste"));
    for (const std::string& theme : wms_splitList(textVariable(ctx, "Auskunft.Planart->Themenliste")))
        for (const char* kind : {"WMSsignaturePre", "WMSsignature"}) {
            std::string name = theme;
            std::replace(name.begin(), name.end(), '|', '_');
            std::string style = textVariable(ctx, ("Auskunft.Planart->Thema." + name + "." + kind).c_str());
            if (!style.empty()) known.push_back(style);
        }
    for (const std::string& item : wms_splitList(styles)) {
        // The default style, a signature table by number, and the signature-register forms ("_") stand as
        // they are; every other name is a style of the capabilities.
        if (item.empty() || strcasecmp(item.c_str(), "default") == 0 || item.find('_') != std::string::npos ||
            std::all_of(item.begin(), item.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        if (std::none_of(known.begin(), known.end(),
                         [&item](const std::string& k) { return strcasecmp(k.c_str(), item.c_str()) == 0; }))
            return item;
    }
    return {};
}

} // namespace webgate::ogc
