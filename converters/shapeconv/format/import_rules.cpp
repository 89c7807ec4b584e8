/*
 * Turns file names, table field names, identifier texts and shapefile geometry into plain values
 * for an import, and turns measures and multipatches back into the form they were read from. File
 * lookup strips the found path to a base name and tries it with each suffix of one constant table,
 * the only data the functions share. Where a hash supplies the id, the caller digests the block
 * built here and passes the digest back for the two id words. Point measures go out as text, are
 * parsed again and then aligned with the edited points. The multipatch write-back reruns the read
 * conversion to compare rings, so both must split parts in the same way.
 */
#include "import_rules.h"

#include "shape_file.h"

#include <cctype>
#include <cmath>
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

// stat() follows symbolic links, so a link to a regular file counts; a folder of that name does
// not.
bool exists(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The path of a ".shp" of that base name as it lies on disk (".shp" or ".SHP").
std::string existingShape(const std::string& base) {
    // Lower case wins when both exist; a mixed spelling such as ".Shp" is not looked for.
    for (const char* ext : {".shp", ".SHP"})
        if (exists(base + ext)) return base + ext;
    return {};
}

// Copies the bytes as they lie in memory, so the block is little-endian on a little-endian host.
// Ids hashed from it depend on this order.
void putLe(std::vector<unsigned char>& b, const void* p, std::size_t n) {
    const auto* c = static_cast<const unsigned char*>(p);
    b.insert(b.end(), c, c + n);
}

} // namespace

// The rows ascend by slot, and shp_findImportFiles relies on that to return its files in slot
// order.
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
    // One extension and then at most one kind suffix come off: "roads_ARC.shp" becomes "roads",
    // and "a_point_arc.shp" becomes "a_point", because the loop stops at its first hit.
    if (endsCaseBlind(base, ".shp") || endsCaseBlind(base, ".dbf")) base.resize(base.size() - 4);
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
        // The found file keeps its own spelling, so "roads_Arc.Shp" is entered as given even
        // though existingShape would not find it. The continue keeps it from being entered twice.
        if (name.size() == foundPath.size() && strcasecmp(name.c_str(), foundPath.c_str()) == 0) {
            slots.push_back({k.slot, foundPath});
            placed = true;
            continue;
        }
        std::string found = existingShape(base + k.suffix);
        if (!found.empty()) slots.push_back({k.slot, found});
    }
    // Slot 0 goes in front to keep the slot order: "roads.shp" beside "roads_point.shp" gives
    // slots 0 and 2. A ".dbf" path also lands here, even with a kind suffix, since the names
    // compared above end in ".shp".
    if (!placed) slots.insert(slots.begin(), ImportSlot{0, foundPath});
    return slots;
}

TrailingFields shp_recogniseTrailingFields(const std::vector<std::string>& names, int shapeType,
                                           bool textSlot) {
    TrailingFields t;
    int n = static_cast<int>(names.size());
    t.attributeFields = n;
    // Counts from the end, 1 being the last field. A table too short gives an empty name, which
    // matches none of the names below, instead of an index below 0.
    auto nameAt = [&](int fromEnd) -> std::string {
        return n - fromEnd >= 0 ? names[n - fromEnd] : std::string();
    };
    if (textSlot) {
        if (n < 12) {
            t.textFieldsMissing = true;
            return t;
        }
        // The text fields are the last twelve: of 15 fields, 0 to 2 are attributes and textBase is
        // 3. In the short table above, all fields stay attributes.
        t.textBase = n - 12;
        t.attributeFields = n - 12;
        return t;
    }
    if (shapeType == 1 || shapeType == 8 || shapeType == 21) {
        // Both names must be there, in this order. With six fields ending in SymbolNr, ANGLE,
        // winkel360, symbolField is 3, angleField 4 and attributeFields 3; if the last two have
        // other names, symbolField is still 3 but all six remain attributes.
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
        // The two keys are taken as a pair or not at all; one alone stays an ordinary attribute.
        if (nameAt(2) == "ZSchluesse" && nameAt(1) == "Fschluesse") {
            t.dkyField = n - 2;
            t.dkaField = n - 1;
            t.attributeFields = n - 2;
        }
    }
    return t;
}

// Name and position must both match: an "ObjName" at index 4 is an attribute like others. A field
// without a name is left out at any index.
bool shp_isSkippedAttribute(int index, const std::string& name) {
    return name.empty() || (index == 1 && name == "ObjName") || (index == 2 && name == "ObjKeys");
}

std::vector<int> shp_parseObjectKeys(const std::string& text) {
    std::vector<int> keys;
    const char* p = text.c_str();
    // strtol would accept leading blanks or a sign; this test makes such a text give no keys.
    if (!std::isdigit(static_cast<unsigned char>(*p))) return keys;
    while (*p && keys.size() < 10) {
        char* end = nullptr;
        long v = std::strtol(p, &end, 10);
        if (end == p) break;
        keys.push_back(static_cast<int>(v));
        p = end;
        // Anything but a slash ends the list and keeps what was read: "12/3abc" gives 12 and 3,
        // and "12/" gives 12.
        if (*p != '/') break;
        ++p;
    }
    return keys;
}

bool shp_parseHexObjectId(const std::string& text, uint32_t* first, uint32_t* second) {
    // Exact length and digits are checked first, so strtoul cannot meet a sign, a blank or "0x",
    // and each half fits 32 bits. "0000000A000000FF" gives 10 and 255. On false the outputs are
    // untouched.
    if (text.size() != 16) return false;
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    *first = static_cast<uint32_t>(std::strtoul(text.substr(0, 8).c_str(), nullptr, 16));
    *second = static_cast<uint32_t>(std::strtoul(text.substr(8, 8).c_str(), nullptr, 16));
    return true;
}

uint64_t shp_textChecksum(const std::string& text) {
    uint64_t h = 14695981039346656037ULL;
    // Taking the bytes as unsigned keeps values from 0x80 up from being sign-extended, which would
    // change the sum. The multiplication wraps modulo 2^64 by design of the hash, and an empty
    // text returns the start value.
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    return h;
}

bool shp_parseObjectId(const std::string& t, uint32_t* first, uint32_t* second) {
    // Twelve digits of time, two flag characters and at least one character of number.
    if (t.size() < 15) return false;
    for (int i = 0; i < 12; ++i)
        if (!std::isdigit(static_cast<unsigned char>(t[i]))) return false;
    auto two = [&](int at) { return (t[at] - '0') * 10 + (t[at + 1] - '0'); };
    int yy = two(0), mm = two(2), dd = two(4), hh = two(6), mi = two(8), ss = two(10);
    // A plain range check without the calendar: day 31 passes in every month.
    if (mm < 1 || mm > 12 || dd < 1 || dd > 31 || hh > 23 || mi > 59 || ss > 59) return false;
    char* end = nullptr;
    unsigned long number = std::strtoul(t.c_str() + 14, &end, 10);
    // Number 0, no number, or one above 32 bits is refused for both forms of id, before the flags
    // are looked at.
    if (end == t.c_str() + 14 || number == 0 || number > 0xFFFFFFFFul) return false;
    char c13 = t[12], c14 = t[13];
    bool flagged = (c13 == 'E' || c13 == 'G') && c14 >= '1' && c14 <= '4';
    if (!flagged) {
        // Ids of other forms are accepted only from 2023-11-25 on, and then derived from the text.
        bool late = yy > 23 || (yy == 23 && (mm > 11 || (mm == 11 && dd >= 25)));
        if (!late) return false;
        // The sum covers the whole text, so the flag characters and anything behind the number
        // count too. Its low half gives the first word, with bit 30 set, and its high half the
        // second.
        uint64_t sum = shp_textChecksum(t);
        *first = static_cast<uint32_t>(sum & 0xFFFFFFFFu) | 0x40000000u;
        *second = static_cast<uint32_t>(sum >> 32);
        return true;
    }
    // Counts seconds as if every month had 31 days, so it is no calendar time: 240101000000 gives
    // 771379200.
    uint32_t w1 = static_cast<uint32_t>(((((yy * 12 + mm - 1) * 31 + dd - 1) * 24 + hh) * 60 + mi) * 60 + ss);
    uint32_t w2 = static_cast<uint32_t>(number);
    // 'G' adds 0x10 and the digit counts double, and the result goes into the top byte of the
    // second word: "G3" with number 5 gives 0x16000005.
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
    // Without vertices the block is just the two key bytes, so all such geometries with the same
    // key share one block.
    if (n == 0) return b;
    // Vertex i counted over all parts.
    auto at = [&](std::size_t i) -> const Vertex& {
        for (const auto& p : g.parts) {
            if (i < p.vertices.size()) return p.vertices[i];
            i -= p.vertices.size();
        }
        // Reached only by an index behind the last vertex; the calls below stay within n.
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
        // A string of one vertex repeats it, so its block (34 bytes) differs from that of a point
        // (18 bytes).
        add(at(0));
        add(at(0));
    } else {
        // The four picks overlap in short strings: three vertices give 0, 1, 1, 2, and two give 0,
        // 1, 0, 1. The block thus has 66 bytes from two vertices on, and a change to inner
        // vertices of a longer string leaves it as it was.
        add(at(0));
        add(at(1));
        add(at(n - 2));
        add(at(n - 1));
    }
    return b;
}

// The words are put together byte by byte, so the id does not depend on the host's byte order. A
// first word of 0 becomes 0x40000000, and 0xFFFFFFFF becomes 0x7FFFFFFF.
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
        // Skipped parts leave no empty run behind, so a run's index can differ from its part's
        // index.
        if (p.partType == 0 || p.vertices.empty()) continue;
        std::vector<StringPoint> run;
        for (std::size_t i = 0; i < p.vertices.size(); ++i) {
            const Vertex& v = p.vertices[i];
            // The first point has code 3, so nothing is drawn to it. The measure is kept even when
            // z is dropped.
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
        // The first ring with vertices is the anchor and gets no way back of its own.
        if (!firstRing) {
            firstRing = &p;
            continue;
        }
        const Vertex& back = firstRing->vertices.back();
        // Two rings of four vertices give nine points with codes 3 1 1 1, 3 1 1 1, 3. The string
        // therefore has one point more than the vertices for each ring after the first.
        pts.push_back({back.x, back.y, withZ ? p.vertices.front().z : 0.0, 3, back.m});
    }
    return pts;
}

Geometry shp_multiPatchAsPolygons(const Geometry& g) {
    Geometry out;
    out.shapeType = SHPT_POLYGONZ;
    auto ring = [&](std::vector<Vertex> v, RingRole role) {
        // shp_polygonsAsMultiPatch uses the same limit of three to know which parts made no ring;
        // change both together.
        if (v.size() < 3) return;
        // Closing compares x, y and z exactly and ignores the measure, so a ring that returns at
        // another height gets a closing vertex.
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
            // Five vertices give the triangles 012, 123 and 234, each closed to four vertices by
            // ring(). The sum on the left avoids an unsigned underflow for short parts.
            for (std::size_t i = 0; i + 2 < v.size(); ++i)
                ring({v[i], v[i + 1], v[i + 2]}, RingRole::Outer);
            // A ring that follows must not become a hole of the last triangle, so it starts a
            // polygon of its own.
            open = false;
            break;
        case 1: // triangle fan
            // Every triangle shares vertex 0: five vertices give 012, 023 and 034.
            for (std::size_t i = 1; i + 1 < v.size(); ++i)
                ring({v[0], v[i], v[i + 1]}, RingRole::Outer);
            open = false;
            break;
        case 3: // inner ring
        case 5: // ring
            // With no polygon open, even a ring marked inner becomes an outer one, so no hole
            // stands without its polygon.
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

Geometry shp_polygonsAsMultiPatch(const Geometry& polygons, const Geometry* source) {
    Geometry out;
    out.shapeType = SHPT_MULTIPATCH;
    // Pointers into the caller's parts, in their order; empty parts are passed over so that they
    // do not upset the count.
    std::vector<const Part*> rings;
    for (const Part& p : polygons.parts)
        if (!p.vertices.empty()) rings.push_back(&p);
    auto same = [](const Vertex& a, const Vertex& b) { return a.x == b.x && a.y == b.y && a.z == b.z; };
    if (source) {
        // Converting the source again shows how many rings it gave and how long each was. Once
        // these agree, every ring has at least three vertices, which the tri[2] accesses below
        // rely on.
        Geometry read = shp_multiPatchAsPolygons(*source);
        bool fits = read.parts.size() == rings.size();
        for (std::size_t k = 0; k < rings.size() && fits; ++k)
            fits = read.parts[k].vertices.size() == rings[k]->vertices.size();
        std::size_t k = 0; // the ring the next part begins at
        for (std::size_t p = 0; p < source->parts.size() && fits; ++p) {
            const Part& part = source->parts[p];
            const auto& v = part.vertices;
            Part made = part; // measures and anything the rings do not carry stay as read
            auto take = [&](std::size_t i, const Vertex& w) {
                made.vertices[i].x = w.x;
                made.vertices[i].y = w.y;
                made.vertices[i].z = w.z;
            };
            if (part.partType == SHP_PART_TRIANGLE_STRIP || part.partType == SHP_PART_TRIANGLE_FAN) {
                // A strip or fan of n vertices made n - 2 rings; a shorter one made none and goes
                // out as read.
                std::size_t triangles = v.size() >= 3 ? v.size() - 2 : 0;
                if (k + triangles > rings.size()) {
                    fits = false;
                    break;
                }
                bool strip = part.partType == SHP_PART_TRIANGLE_STRIP;
                for (std::size_t t = 0; t < triangles; ++t) {
                    const auto& tri = rings[k + t]->vertices;
                    // The first triangle supplies vertices 0 and 1, and each triangle t adds
                    // vertex t + 2, so five vertices come back from three triangles.
                    if (t == 0) {
                        take(0, tri[0]);
                        take(1, tri[1]);
                    }
                    take(t + 2, tri[2]);
                }
                // Every triangle must be the strip's (or fan's) own again, else the strip no longer holds.
                for (std::size_t t = 0; t < triangles && fits; ++t) {
                    const auto& tri = rings[k + t]->vertices;
                    // Triangle t uses t, t + 1, t + 2 in a strip and 0, t + 1, t + 2 in a fan. If
                    // a shared vertex was moved in just one of its triangles, the comparison fails
                    // and the rings are written singly.
                    const Vertex& a = strip ? made.vertices[t] : made.vertices[0];
                    const Vertex& b = made.vertices[strip ? t + 1 : t + 1];
                    const Vertex& c = made.vertices[t + 2];
                    fits = same(tri[0], a) && same(tri[1], b) && same(tri[2], c) && same(tri.back(), a);
                }
                k += triangles;
            } else {
                if (v.size() < 3) {
                    out.parts.push_back(made); // no ring was made of it: it stays as read
                    continue;
                }
                if (k >= rings.size()) {
                    fits = false;
                    break;
                }
                const auto& ring = rings[k]->vertices;
                // The ring was closed when read; a part that was not is written without the closing vertex.
                bool closed = same(v.front(), v.back());
                // An open part of four vertices was read as a ring of five, so four are taken
                // back.
                std::size_t n = closed ? ring.size() : ring.size() - 1;
                if (n != v.size()) {
                    fits = false;
                    break;
                }
                for (std::size_t i = 0; i < n; ++i)
                    take(i, ring[i]);
                ++k;
            }
            out.parts.push_back(std::move(made));
        }
        // Every ring must have been used up. Otherwise the parts collected so far are dropped, and
        // all rings are written anew below.
        if (fits && k == rings.size()) return out;
        out.parts.clear();
    }
    for (const Part* r : rings) {
        Part p;
        p.vertices = r->vertices;
        p.partType = r->role == RingRole::Inner ? SHP_PART_INNER_RING : SHP_PART_OUTER_RING;
        out.parts.push_back(std::move(p));
    }
    if (out.parts.empty()) out.shapeType = SHPT_NULL;
    return out;
}

std::string shp_measuresText(const std::vector<double>& measures) {
    std::string out;
    char b[40];
    for (double v : measures) {
        // Seventeen significant digits bring a double back unchanged through strtod; NaN is
        // written as a word that strtod also reads.
        std::snprintf(b, sizeof b, "%.17g", v);
        if (!out.empty()) out += ' ';
        out += b;
    }
    return out;
}

std::string shp_pointMeasuresText(const std::vector<StringPoint>& points) {
    std::string out = "xym";
    // A number takes at most 24 characters with this format, so three with their blanks need 75
    // and the terminator still fits.
    char b[80];
    for (const StringPoint& p : points) {
        std::snprintf(b, sizeof b, " %.17g %.17g %.17g", p.x, p.y, p.m);
        out += b;
    }
    return out;
}

bool shp_parsePointMeasures(const std::string& text, std::vector<double>& measures,
                            std::vector<PointMeasure>& positions) {
    positions.clear();
    // No number begins with "x", so the prefix tells the two forms apart.
    if (text.rfind("xym", 0) != 0) return shp_parseMeasures(text, measures);
    std::vector<double> all;
    // A count that is no multiple of three is refused as a whole, and both lists end up empty.
    // "xym" alone is valid and gives two empty lists.
    if (!shp_parseMeasures(text.substr(3), all) || all.size() % 3 != 0) {
        measures.clear();
        return false;
    }
    measures.clear();
    for (std::size_t i = 0; i < all.size(); i += 3) {
        // Both lists grow together, so index i means the same point in each.
        positions.push_back({all[i], all[i + 1], all[i + 2]});
        measures.push_back(all[i + 2]);
    }
    return true;
}

std::vector<double> shp_alignMeasures(const std::vector<PointMeasure>& read, const std::vector<double>& xy) {
    const std::size_t n0 = read.size(), n1 = xy.size() / 2;
    const double none = std::nan("");
    std::vector<double> m(n1, none);
    if (n0 == n1) {
        // The same number of points: every point is the one it was, moved or not.
        for (std::size_t i = 0; i < n1; ++i)
            m[i] = read[i].m;
        return m;
    }
    auto same = [&](std::size_t r, std::size_t k) {
        // Exact comparison works because the positions were stored with 17 digits; a point moved
        // by the slightest amount is no match.
        return read[r].x == xy[2 * k] && read[r].y == xy[2 * k + 1];
    };
    // Anchors: points at a position read, matched in order.
    std::vector<std::pair<std::size_t, std::size_t>> anchors;
    std::size_t r = 0;
    for (std::size_t k = 0; k < n1 && r < n0; ++k) {
        // The search starts behind the last match, so anchors rise in both lists. Reading A B C
        // and now having A X B C gives the pairs 0-0, 1-2 and 2-3; X finds nothing and leaves r
        // where it was.
        std::size_t look = r;
        while (look < n0 && !same(look, k))
            ++look;
        if (look == n0) continue;
        anchors.emplace_back(look, k);
        r = look + 1;
    }
    for (const auto& [a, k] : anchors)
        m[k] = read[a].m;
    // Between two anchors (or an end): as many points as before are those points, moved.
    std::size_t prevR = 0, prevK = 0;
    auto gap = [&](std::size_t r0, std::size_t r1, std::size_t k0, std::size_t k1) {
        // The ranges are half-open. Read as A B C and now A B' C Y, the gap between A and C holds
        // one point on both sides, so B' takes B's measure; behind C it is none against one, so Y
        // gets nothing.
        if (r1 - r0 != k1 - k0) return;
        for (std::size_t i = 0; i < k1 - k0; ++i)
            m[k0 + i] = read[r0 + i].m;
    };
    for (const auto& [a, k] : anchors) {
        gap(prevR, a, prevK, k);
        prevR = a + 1;
        prevK = k + 1;
    }
    gap(prevR, n0, prevK, n1);
    // Points put in between: interpolated along the string between the measured neighbours.
    std::vector<double> along(n1, 0.0);
    // Running length in the x, y plane, so that a measure grows with distance and not with the
    // number of points.
    for (std::size_t k = 1; k < n1; ++k)
        along[k] = along[k - 1] + std::hypot(xy[2 * k] - xy[2 * k - 2], xy[2 * k + 1] - xy[2 * k - 1]);
    // n1 is no valid index and stands for "none yet", so points before the first measured one stay
    // NaN; those behind the last are not reached either.
    std::size_t last = n1; // the last measured point so far
    for (std::size_t k = 0; k < n1; ++k) {
        if (std::isnan(m[k])) continue;
        if (last != n1 && k > last + 1) {
            double d = along[k] - along[last];
            // With 10 at length 0 and 20 at length 100, a point at 25 gets 12.5. When the
            // neighbours lie at the same length, the earlier measure is used instead of dividing
            // by zero. A NaN that was read in is filled in the same way.
            for (std::size_t i = last + 1; i < k; ++i)
                m[i] = d > 0 ? m[last] + (m[k] - m[last]) * (along[i] - along[last]) / d : m[last];
        }
        last = k;
    }
    return m;
}

bool shp_parseMeasures(const std::string& text, std::vector<double>& measures) {
    measures.clear();
    const char* p = text.c_str();
    while (*p) {
        while (*p == ' ')
            ++p;
        // Trailing blanks end the list without an error, and an empty text is a valid list of
        // none.
        if (!*p) break;
        char* end = nullptr;
        double v = std::strtod(p, &end);
        // The numbers before the unreadable place stay in `measures`, so a caller must look at the
        // result before using them.
        if (end == p) return false;
        measures.push_back(v);
        p = end;
    }
    return true;
}

} // namespace tervalo::converters::shapeconv::format
