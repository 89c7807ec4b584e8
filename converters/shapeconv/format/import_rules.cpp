#include "import_rules.h"

#include "shape_file.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace tervalo::converters::shapeconv::format {

namespace {

bool endsCaseBlind(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() &&
           strncasecmp(s.c_str() + s.size() - tail.size(), tail.c_str(), tail.size()) == 0;
}

bool exists(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The path of a ".shp" of that base name as it lies on disk (".shp" or ".SHP").
std::string existingShape(const std::string& base) {
    for (const char* ext : {".shp", ".SHP"})
        if (exists(base + ext)) return base + ext;
    return {};
}

void putLe(std::vector<unsigned char>& b, const void* p, std::size_t n) {
    const auto* c = static_cast<const unsigned char*>(p);
    b.insert(b.end(), c, c + n);
}

} // namespace

const std::vector<KindSuffix>& shp_kindSuffixes() {
    static const std::vector<KindSuffix> table = {
        {1, "_null", 0},      {2, "_point", 1},   {3, "_text", 1},    {4, "_arc", 3},
        {5, "_polygon", 5},   {6, "_mpnt", 8},    {7, "_pointz", 11}, {8, "_arcz", 13},
        {9, "_polygonz", 15}, {10, "_mpntz", 18}, {11, "_mpntm", 28}, {12, "_mpatch", 31},
    };
    return table;
}

std::string shp_importBaseName(const std::string& foundPath) {
    std::string base = foundPath;
    if (endsCaseBlind(base, ".shp")) base.resize(base.size() - 4);
    for (const auto& k : shp_kindSuffixes())
        if (endsCaseBlind(base, k.suffix)) {
            base.resize(base.size() - std::strlen(k.suffix));
            break;
        }
    return base;
}

std::vector<ImportSlot> shp_findImportFiles(const std::string& foundPath) {
    std::vector<ImportSlot> slots;
    std::string base = shp_importBaseName(foundPath);
    bool placed = false;
    for (const auto& k : shp_kindSuffixes()) {
        std::string name = base + k.suffix + ".shp";
        if (name.size() == foundPath.size() && strcasecmp(name.c_str(), foundPath.c_str()) == 0) {
            slots.push_back({k.slot, foundPath});
            placed = true;
            continue;
        }
        std::string found = existingShape(base + k.suffix);
        if (!found.empty()) slots.push_back({k.slot, found});
    }
    if (!placed) slots.insert(slots.begin(), ImportSlot{0, foundPath});
    return slots;
}

TrailingFields shp_recogniseTrailingFields(const std::vector<std::string>& names, int shapeType,
                                           bool textSlot) {
    TrailingFields t;
    int n = static_cast<int>(names.size());
    t.attributeFields = n;
    auto nameAt = [&](int fromEnd) -> std::string {
        return n - fromEnd >= 0 ? names[n - fromEnd] : std::string();
    };
    if (textSlot) {
        if (n < 12) {
            t.textFieldsMissing = true;
            return t;
        }
        t.textBase = n - 12;
        t.attributeFields = n - 12;
        return t;
    }
    if (shapeType == 1 || shapeType == 8 || shapeType == 21) {
        bool angles = nameAt(2) == "ANGLE" && nameAt(1) == "winkel360";
        if (angles) {
            t.angleField = n - 2;
            t.attributeFields = n - 2;
        }
        // "SymbolNr" third from the end gives the symbol number; it is left out of the attributes only
        // together with the two angle fields behind it, so no other field is ever lost.
        if (nameAt(3) == "SymbolNr") {
            t.symbolField = n - 3;
            if (angles) t.attributeFields = n - 3;
        }
    } else if (shapeType == 3 || shapeType == 5 || shapeType == 13 || shapeType == 15 || shapeType == 23 ||
               shapeType == 25) {
        if (nameAt(2) == "ZSchluesse" && nameAt(1) == "Fschluesse") {
            t.dkyField = n - 2;
            t.dkaField = n - 1;
            t.attributeFields = n - 2;
        }
    }
    return t;
}

bool shp_isSkippedAttribute(int index, const std::string& name) {
    return name.empty() || (index == 1 && name == "ObjName") || (index == 2 && name == "ObjKeys");
}

std::vector<int> shp_parseObjectKeys(const std::string& text) {
    std::vector<int> keys;
    const char* p = text.c_str();
    if (!std::isdigit(static_cast<unsigned char>(*p))) return keys;
    while (*p && keys.size() < 10) {
        char* end = nullptr;
        long v = std::strtol(p, &end, 10);
        if (end == p) break;
        keys.push_back(static_cast<int>(v));
        p = end;
        if (*p != '/') break;
        ++p;
    }
    return keys;
}

bool shp_parseHexObjectId(const std::string& text, uint32_t* first, uint32_t* second) {
    if (text.size() != 16) return false;
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    *first = static_cast<uint32_t>(std::strtoul(text.substr(0, 8).c_str(), nullptr, 16));
    *second = static_cast<uint32_t>(std::strtoul(text.substr(8, 8).c_str(), nullptr, 16));
    return true;
}

uint64_t shp_textChecksum(const std::string& text) {
    uint64_t h = 14695981039346656037ULL;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    return h;
}

bool shp_parseObjectId(const std::string& t, uint32_t* first, uint32_t* second) {
    if (t.size() < 15) return false;
    for (int i = 0; i < 12; ++i)
        if (!std::isdigit(static_cast<unsigned char>(t[i]))) return false;
    auto two = [&](int at) { return (t[at] - '0') * 10 + (t[at + 1] - '0'); };
    int yy = two(0), mm = two(2), dd = two(4), hh = two(6), mi = two(8), ss = two(10);
    if (mm < 1 || mm > 12 || dd < 1 || dd > 31 || hh > 23 || mi > 59 || ss > 59) return false;
    char* end = nullptr;
    unsigned long number = std::strtoul(t.c_str() + 14, &end, 10);
    if (end == t.c_str() + 14 || number == 0 || number > 0xFFFFFFFFul) return false;
    char c13 = t[12], c14 = t[13];
    bool flagged = (c13 == 'E' || c13 == 'G') && c14 >= '1' && c14 <= '4';
    if (!flagged) {
        // Ids of other forms are accepted only from 2023-11-25 on, and then derived from the text.
        bool late = yy > 23 || (yy == 23 && (mm > 11 || (mm == 11 && dd >= 25)));
        if (!late) return false;
        uint64_t sum = shp_textChecksum(t);
        *first = static_cast<uint32_t>(sum & 0xFFFFFFFFu) | 0x40000000u;
        *second = static_cast<uint32_t>(sum >> 32);
        return true;
    }
    uint32_t w1 = static_cast<uint32_t>(((((yy * 12 + mm - 1) * 31 + dd - 1) * 24 + hh) * 60 + mi) * 60 + ss);
    uint32_t w2 = static_cast<uint32_t>(number);
    uint32_t flags = (c13 == 'G' ? 0x10u : 0u) | static_cast<uint32_t>(c14 - '0') * 2u;
    w2 |= flags << 24;
    *first = w1 | 0x40000000u;
    *second = w2;
    return true;
}

std::vector<unsigned char> shp_idHashBlock(int firstKey, const Geometry& g, bool asString) {
    std::vector<unsigned char> b;
    int16_t key = static_cast<int16_t>(firstKey);
    putLe(b, &key, 2);
    std::size_t n = g.vertexCount();
    if (n == 0) return b;
    // Vertex i counted over all parts.
    auto at = [&](std::size_t i) -> const Vertex& {
        for (const auto& p : g.parts) {
            if (i < p.vertices.size()) return p.vertices[i];
            i -= p.vertices.size();
        }
        return g.parts.back().vertices.back();
    };
    b.reserve(2 + 4 * 16);
    auto add = [&](const Vertex& v) {
        putLe(b, &v.x, 8);
        putLe(b, &v.y, 8);
    };
    if (!asString) {
        add(at(0));
    } else if (n == 1) {
        add(at(0));
        add(at(0));
    } else {
        add(at(0));
        add(at(1));
        add(at(n - 2));
        add(at(n - 1));
    }
    return b;
}

void shp_idFromDigest(const unsigned char d[16], uint32_t* first, uint32_t* second) {
    auto word = [&](int at) {
        return uint32_t(d[at]) | (uint32_t(d[at + 1]) << 8) | (uint32_t(d[at + 2]) << 16) |
               (uint32_t(d[at + 3]) << 24);
    };
    *second = word(0);
    *first = (word(4) | 0x40000000u) & 0x7FFFFFFFu;
}

std::vector<std::vector<StringPoint>> shp_lineStringRuns(const Geometry& g, bool withZ) {
    std::vector<std::vector<StringPoint>> runs;
    for (const auto& p : g.parts) {
        if (p.partType == 0 || p.vertices.empty()) continue;
        std::vector<StringPoint> run;
        for (std::size_t i = 0; i < p.vertices.size(); ++i) {
            const Vertex& v = p.vertices[i];
            run.push_back({v.x, v.y, withZ ? v.z : 0.0, i == 0 ? 3 : 1, v.m});
        }
        runs.push_back(std::move(run));
    }
    return runs;
}

std::vector<StringPoint> shp_areaStringPoints(const Geometry& g, bool withZ) {
    std::vector<StringPoint> pts;
    const Part* firstRing = nullptr;
    for (const auto& p : g.parts) {
        if (p.partType == 0 || p.vertices.empty()) continue;
        for (std::size_t i = 0; i < p.vertices.size(); ++i) {
            const Vertex& v = p.vertices[i];
            pts.push_back({v.x, v.y, withZ ? v.z : 0.0, i == 0 ? 3 : 1, v.m});
        }
        if (!firstRing) {
            firstRing = &p;
            continue;
        }
        const Vertex& back = firstRing->vertices.back();
        pts.push_back({back.x, back.y, withZ ? p.vertices.front().z : 0.0, 3, back.m});
    }
    return pts;
}

Geometry shp_multiPatchAsPolygons(const Geometry& g) {
    Geometry out;
    out.shapeType = SHPT_POLYGONZ;
    auto ring = [&](std::vector<Vertex> v, RingRole role) {
        if (v.size() < 3) return;
        if (v.front().x != v.back().x || v.front().y != v.back().y || v.front().z != v.back().z)
            v.push_back(v.front());
        Part p;
        p.vertices = std::move(v);
        p.role = role;
        out.parts.push_back(std::move(p));
    };
    bool open = false; // a polygon that further rings may be holes of
    for (const Part& p : g.parts) {
        const auto& v = p.vertices;
        switch (p.partType) {
        case 0: // triangle strip
            for (std::size_t i = 0; i + 2 < v.size(); ++i)
                ring({v[i], v[i + 1], v[i + 2]}, RingRole::Outer);
            open = false;
            break;
        case 1: // triangle fan
            for (std::size_t i = 1; i + 1 < v.size(); ++i)
                ring({v[0], v[i], v[i + 1]}, RingRole::Outer);
            open = false;
            break;
        case 3: // inner ring
        case 5: // ring
            if (open) {
                ring(v, RingRole::Inner);
                break;
            }
            ring(v, RingRole::Outer);
            open = true;
            break;
        default: // outer ring, first ring
            ring(v, RingRole::Outer);
            open = true;
            break;
        }
    }
    if (out.parts.empty()) out.shapeType = SHPT_NULL;
    return out;
}

std::string shp_measuresText(const std::vector<double>& measures) {
    std::string out;
    char b[40];
    for (double v : measures) {
        std::snprintf(b, sizeof b, "%.17g", v);
        if (!out.empty()) out += ' ';
        out += b;
    }
    return out;
}

bool shp_parseMeasures(const std::string& text, std::vector<double>& measures) {
    measures.clear();
    const char* p = text.c_str();
    while (*p) {
        while (*p == ' ')
            ++p;
        if (!*p) break;
        char* end = nullptr;
        double v = std::strtod(p, &end);
        if (end == p) return false;
        measures.push_back(v);
        p = end;
    }
    return true;
}

} // namespace tervalo::converters::shapeconv::format
