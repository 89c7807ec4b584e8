// The mapping rows of the design-file exchange: what a level, a symbology or a cell name becomes in the work
// file. Every combination the table does not know yet is added with defaults that keep the DGN values, so
// that after one read the table file lists all of them for the user to complete.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dgn_glue.h"
#include "dgn_numbers.h"

namespace tervalo::converters::dgnconv {

using namespace mapping;

namespace {

const char* cell(const MappingRow* r, int column) {
    return r && column < r->wordCount ? r->words[column] : nullptr;
}
bool cellEmpty(const MappingRow* r, int column) {
    const char* c = cell(r, column);
    return !c || !*c;
}

MappingValue keyList(const std::vector<int16_t>& keys) {
    return dgn_keyListValue(static_cast<int>(keys.size()), keys.data());
}

// The columns of a found "Line", "Circle", "Arc", "Polyline" or "Text" row.
DgnMapResult symbologyOf(const MappingRow* r) {
    // dgn_mapSymbology and dgn_mapText write rows that agree up to column 9, so one reader serves
    // both.
    DgnMapResult m;
    m.dky = static_cast<int>(dgn_cellLong(r, 5));
    m.dka = static_cast<int>(dgn_cellLong(r, 6));
    m.keys = dgn_parseKeyList(cell(r, 7));
    m.ignore = static_cast<int>(dgn_cellLong(r, 9));
    return m;
}

// Gives six characters with trailing blanks included, so a filled name cell of a "Symbol" row
// matches only if it holds those blanks too.
std::string cellNameText(const uint16_t name[2]) {
    return format::dgn_rad50Unpack(name[0]) + format::dgn_rad50Unpack(name[1]);
}

} // namespace

// Reads up to the end or the first thing that is neither number nor separator: "12/3" gives 12 and
// 3, "5 6 x 7" gives 5 and 6, "7,8" only 7. Null or empty text gives no keys.
std::vector<int16_t> dgn_parseKeyList(const char* c) {
    std::vector<int16_t> keys;
    if (!c) return keys;
    const char* p = c;
    while (*p) {
        while (*p == '/' || *p == ' ' || *p == '\t')
            ++p;
        if (!*p) break;
        char* end = nullptr;
        long v = std::strtol(p, &end, 10);
        // strtol leaves end at p when it finds no number; going on would loop for ever at the same
        // place.
        if (end == p) { // a word that is no number ends the list
            break;
        }
        keys.push_back(static_cast<int16_t>(v));
        p = end;
    }
    return keys;
}

// A known level answers the key list in column 2, which may hold several keys, or none when the
// cell is empty. An unknown level gets a single number, at least 1, and a row that records it for
// later calls.
std::vector<int16_t> dgn_mapLevel(MappingTable* t, int level) {
    if (MappingRow* r = maptab_findRowTI(t, 0, "Level", 1, level)) return dgn_parseKeyList(cell(r, 2));
    int n = maptab_firstFreeNumber(t, 2);
    if (n < 1) n = 1;
    maptab_addRow3(t, dgn_textValue("Level"), dgn_intValue(level), dgn_intValue(n));
    return {static_cast<int16_t>(n)};
}

// A found row decides everything, its own keys included, and the level is not looked up. Otherwise
// the colour becomes the dky, dka stays 0 and the keys come from dgn_mapLevel, which may first add
// a "Level" row. The new row holds the same values as the result, in the columns symbologyOf
// reads.
DgnMapResult dgn_mapSymbology(MappingTable* t, const char* keyword, int level, int style, int weight,
                              int colour) {
    if (MappingRow* r = maptab_findRowTIIII(t, 0, keyword, 1, level, 2, style, 3, weight, 4, colour))
        return symbologyOf(r);
    DgnMapResult m;
    m.dky = colour;
    m.keys = dgn_mapLevel(t, level);
    if (std::strcmp(keyword, "Polyline") == 0)
        maptab_addRow11(t, dgn_textValue(keyword), dgn_intValue(level), dgn_intValue(style),
                        dgn_intValue(weight), dgn_intValue(colour), dgn_intValue(colour), dgn_intValue(0),
                        keyList(m.keys), dgn_intValue(1), dgn_intValue(0), dgn_intValue(1));
    else
        maptab_addRow10(t, dgn_textValue(keyword), dgn_intValue(level), dgn_intValue(style),
                        dgn_intValue(weight), dgn_intValue(colour), dgn_intValue(colour), dgn_intValue(0),
                        keyList(m.keys), dgn_intValue(1), dgn_intValue(0));
    return m;
}

DgnMapResult dgn_mapText(MappingTable* t, int level, int style, int weight, int colour, int mode, int size,
                         int font) {
    if (MappingRow* r = maptab_findRowTIIII(t, 0, "Text", 1, level, 2, style, 3, weight, 4, colour))
        return symbologyOf(r);
    DgnMapResult m;
    m.dky = colour;
    m.keys = dgn_mapLevel(t, level);
    // The size is stored as a band of one per cent to either side: 300 gives 297 and 303. Mind the
    // order: the parameters run mode, size, font, but the row has mode, font and then the two
    // limits.
    maptab_addRow14(t, dgn_textValue("Text"), dgn_intValue(level), dgn_intValue(style), dgn_intValue(weight),
                    dgn_intValue(colour), dgn_intValue(colour), dgn_intValue(0), keyList(m.keys),
                    dgn_intValue(1), dgn_intValue(0), dgn_intValue(mode), dgn_intValue(font),
                    dgn_realValue(size * 0.99), dgn_realValue(size * 1.01));
    return m;
}

// Walks the rows itself because empty cells act as wildcards here. The first row that fits wins,
// so the order of overlapping rows matters. When none fits, the cell name passes unchanged and the
// colour serves as symbol number.
DgnMapResult dgn_mapSymbol(MappingTable* t, int level, int style, int weight, int colour,
                           const uint16_t name[2]) {
    DgnMapResult m;
    std::string nameText = cellNameText(name);
    // An empty level or cell-name cell matches any.
    for (MappingRow* r = t ? t->firstRow : nullptr; r; r = r->next) {
        const char* k = cell(r, 0);
        if (!k || std::strcmp(k, "Symbol") != 0) continue;
        if (!cellEmpty(r, 1) && dgn_cellLong(r, 1) != level) continue;
        if (dgn_cellLong(r, 2) != style || dgn_cellLong(r, 3) != weight || dgn_cellLong(r, 4) != colour)
            continue;
        if (!cellEmpty(r, 5) && nameText != cell(r, 5)) continue;
        const char* c5 = cellEmpty(r, 5) ? nameText.c_str() : cell(r, 5);
        std::size_t len = std::min<std::size_t>(std::strlen(c5), 6);
        // Packing fills only (len + 2) / 3 words, so both are cleared first; a zero word unpacks
        // to three blanks.
        m.cellName[0] = m.cellName[1] = 0;
        format::dgn_rad50Pack(c5, len, m.cellName, 2);
        m.symbol = static_cast<int>(dgn_cellLong(r, 6));
        m.keys = dgn_parseKeyList(cell(r, 7));
        m.further = static_cast<int>(dgn_cellLong(r, 8));
        m.ignore = static_cast<int>(dgn_cellLong(r, 9));
        // This may change the row's place in the list, so the loop must not step on from it; the
        // return sees to that.
        maptab_moveToFront(t, r);
        return m;
    }
    m.cellName[0] = name[0];
    m.cellName[1] = name[1];
    m.symbol = colour;
    m.keys = dgn_mapLevel(t, level);
    maptab_addRow10(t, dgn_textValue("Symbol"), dgn_intValue(level), dgn_intValue(style),
                    dgn_intValue(weight), dgn_intValue(colour), dgn_textValue(nameText.c_str()),
                    dgn_intValue(colour), keyList(m.keys), dgn_intValue(0), dgn_intValue(0));
    return m;
}

double dgn_mapScale(MappingTable* t, const char* planName) {
    if (MappingRow* r = maptab_findRow2(t, 0, "Scale", 1, planName)) {
        const char* c = cell(r, 2);
        // A row without a usable number gives 0, not 1000; dgn_textSize and dgn_textMultiplier put
        // 1000 in place of such a scale.
        return c ? std::strtod(c, nullptr) : 0.0;
    }
    maptab_addRow3(t, dgn_textValue("Scale"), dgn_textValue(planName), dgn_intValue(1000));
    return 1000.0;
}

// Fill 5 adds a row with 5 and answers 5, fill 0 adds one with 1. A row already there is answered
// as it stands, even when its cell is 0.
int dgn_mapShape(MappingTable* t, int level, int fill) {
    if (MappingRow* r = maptab_findRowTII(t, 0, "Shape", 1, level, 2, fill))
        return static_cast<int>(dgn_cellLong(r, 3));
    // A shape is an area: one without a fill colour gets the area key 1 (a DKA of 0 would read it as a line).
    const int dka = fill != 0 ? fill : 1;
    maptab_addRow4(t, dgn_textValue("Shape"), dgn_intValue(level), dgn_intValue(fill), dgn_intValue(dka));
    return dka;
}

// Null is answered only when the allocation fails. A path that cannot be built is no failure: the
// table is then opened without a file, as with an empty LOGFILE.
MappingTable* dgn_openTable(WorkFile* ctx, int argc, char** argv) {
    auto* t = static_cast<MappingTable*>(Calloc(1, sizeof(MappingTable)));
    if (!t) return nullptr;
    const char* name = SYShasValueSwitchText(argc, argv, "LOGFILE");
    if (!name) name = "dgn.log";
    if (!*name) {
        maptab_open(t, nullptr, ctx);
        return t;
    }
    char dir[2001] = "";
    DBgetVariableText(ctx, "PLM$PARAMETER", dir, "", 2, 2000);
    char path[CORE_PATH_MAX] = "";
    if (SYSfullPath("PLM$PARAMETER", nullptr, name, ".LOG", path, DBgetPath(2), DBgetPath(2, dir, 0), 0,
                    sizeof path) != 0)
        maptab_open(t, nullptr, ctx);
    else
        maptab_open(t, path, ctx);
    return t;
}

void dgn_closeTable(MappingTable* t) {
    if (!t) return;
    // Closing works on the structure itself, so it has to come before Free.
    maptab_close(t);
    Free(t);
}

void dgn_rotateByQuaternion(double x, double y, double z, const int32_t q[4], double* ox, double* oy,
                            double* oz) {
    // Four zeros have no length to divide by: n below would be 0 and the point would become NaN.
    if (q[0] == 0 && q[1] == 0 && q[2] == 0 && q[3] == 0) {
        *ox = x;
        *oy = y;
        *oz = z;
        return;
    }
    // The products are formed as double because squares of 32-bit integers overflow int32_t.
    // Dividing by n makes the length 1, so only the ratio of the four integers counts. q[0] is the
    // scalar part: equal q[0] and q[3] with zeros between are a quarter turn about z, taking (1,
    // 0, 0) to (0, 1, 0).
    double n =
        std::sqrt(double(q[0]) * q[0] + double(q[1]) * q[1] + double(q[2]) * q[2] + double(q[3]) * q[3]);
    double w = q[0] / n, a = q[1] / n, b = q[2] / n, c = q[3] / n;
    *ox = (1 - 2 * (b * b + c * c)) * x + 2 * (a * b - w * c) * y + 2 * (a * c + w * b) * z;
    *oy = 2 * (a * b + w * c) * x + (1 - 2 * (a * a + c * c)) * y + 2 * (b * c - w * a) * z;
    *oz = 2 * (a * c - w * b) * x + 2 * (b * c + w * a) * y + (1 - 2 * (a * a + b * b)) * z;
}

} // namespace tervalo::converters::dgnconv
