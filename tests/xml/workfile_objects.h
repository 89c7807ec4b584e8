// An object of the work file as the NAS tests compare it with GDAL: its attributes, its strings split into
// rings at link code 3, its symbols and texts, with the identifiers of each.
#pragma once

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "core.h"
#include "gdal_peer.h"

namespace xmltest {

struct Ours {
    std::map<std::string, std::string> attributes;
    std::vector<Ring> rings;
    std::vector<std::pair<double, double>> symbols;
    std::vector<std::string> texts;
    std::vector<TextSettings> textSettings;
    std::vector<int> dka;
    int strings = 0, areas = 0;
    ObjectSettings settings{};
    std::vector<uint32_t> stringIds, textIds, symbolIds;
};

inline Ours readObject(DBObject* o) {
    Ours out;
    DBreturnObjectSettings(o, &out.settings, 1);
    for (DBElement* e = DBfirstElementOfObject(o); e; e = DBnextElementOfObject(e)) {
        uint16_t kind = DBreturnPointerTyp(e);
        if (kind == PT_INFO) {
            InfoSettings r{};
            if (DBreturnInfoSettings(static_cast<DBInfo*>(e), &r, 2) == 0) {
                out.attributes[r.name ? r.name : ""] = r.value ? static_cast<const char*>(r.value) : "";
                Free(r.name);
                Free(r.value);
            }
        } else if (kind == PT_STRING) {
            StringSettings s{};
            DBreturnStringSettings(static_cast<DBString*>(e), &s, 1);
            ++out.strings;
            if (s.dka == 1) ++out.areas;
            out.dka.push_back(s.dka);
            out.stringIds.push_back(s.idFirst);
            int n = DBreturnStringPoints(e, nullptr, nullptr, 0);
            std::vector<double> xyz(3 * static_cast<std::size_t>(n));
            std::vector<uint8_t> lc(static_cast<std::size_t>(n));
            DBreturnStringPoints(e, xyz.data(), lc.data(), n);
            for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
                if (lc[i] == 3 || out.rings.empty()) out.rings.emplace_back();
                out.rings.back().push_back({xyz[3 * i], xyz[3 * i + 1], lc[i]});
            }
        } else if (kind == PT_SYMBOL) {
            SymbolSettings s{};
            DBreturnSymbolSettings(static_cast<DBSymbol*>(e), &s, 1);
            out.symbols.push_back({s.x, s.y});
            out.symbolIds.push_back(s.idFirst);
        } else if (kind == PT_TEXT) {
            TextSettings s{};
            DBreturnTextSettings(static_cast<DBText*>(e), &s, 1);
            out.textSettings.push_back(s);
            out.textIds.push_back(s.idFirst);
            char* t = DBreturnTextString(static_cast<DBText*>(e));
            out.texts.push_back(t ? t : "");
            Free(t);
        }
    }
    return out;
}

// A GDAL value as our import keeps it: leading "urn:", "oid:", "adv:", "crs:" taken off, ":" made "_".
inline std::string cleaned(std::string v) {
    for (bool again = true; again;) {
        again = false;
        for (const char* p : {"urn:", "oid:", "adv:", "crs:"})
            if (v.rfind(p, 0) == 0) v = v.substr(4), again = true;
    }
    for (char& c : v)
        if (c == ':') c = '_';
    return v;
}

// Our attribute that holds a GDAL field: the path whose last element is the field.
inline const std::string* attributeFor(const Ours& o, const std::string& field) {
    for (const auto& [name, value] : o.attributes) {
        if (name.find('[') != std::string::npos) continue;
        if (name == field || (name.size() > field.size() &&
                              name.compare(name.size() - field.size(), field.size(), field) == 0 &&
                              name[name.size() - field.size() - 1] == '|'))
            return &value;
    }
    return nullptr;
}

// Our rings without the return to the first point that ends an area after its inner rings.
inline std::vector<Ring> outline(const Ours& o) {
    std::vector<Ring> r = o.rings;
    if (r.size() > 1 && r.back().size() == 1 && std::abs(r.back()[0].x - r[0][0].x) < 1e-9 &&
        std::abs(r.back()[0].y - r[0][0].y) < 1e-9)
        r.pop_back();
    return r;
}

} // namespace xmltest
