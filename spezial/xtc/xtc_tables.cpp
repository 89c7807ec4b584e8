/*
 * Keeps the working tables of a style conversion, resolves references from the style file to table
 * indices, and exchanges colours, patterns and symbol rows with the database. Stored colours and
 * patterns are loaded first, so that index i stands for number i + 1; lookups may then append new
 * colours, and the store functions write the entries marked as new. Statements become one command
 * line each, go through SYSdispatchBefehl and come back as text. Colours are percentages in the
 * built-in palette but bytes in the tables and the database. The list of taken colour numbers is
 * shared state, renewed by each load, so conversions must not overlap.
 */
#include "xtc/xtc_tables.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "support/cmdlib.h"
#include "xtc/xtc_scan.h"

namespace spezial::xtc {

// ---- Working tables ----

bool xtc_allocateTables(XtcVariableTables& t) {
    t.tbt = static_cast<XtcTextBundle*>(Calloc(kMaxTextBundles, sizeof(XtcTextBundle)));
    t.lbt = static_cast<XtcLineBundle*>(Calloc(kMaxLineBundles, sizeof(XtcLineBundle)));
    t.glt = static_cast<XtcLineStyle*>(Calloc(kMaxLineStyles, sizeof(XtcLineStyle)));
    t.gtt = static_cast<XtcTextStyle*>(Calloc(kMaxTextStyles, sizeof(XtcTextStyle)));
    t.gat = static_cast<XtcAreaStyle*>(Calloc(kMaxAreaStyles, sizeof(XtcAreaStyle)));
    t.gpt = static_cast<XtcPointStyle*>(Calloc(kMaxPointStyles, sizeof(XtcPointStyle)));
    // One failed allocation gives up the whole set, so the caller ends with either six usable
    // tables or six null pointers. The colour and pattern tables are not allocated here.
    if (t.tbt && t.lbt && t.glt && t.gtt && t.gat && t.gpt) return true;
    xtc_releaseTables(t);
    return false;
}

// The pointers are cleared but the entry counts stay as they are. The lookups loop up to those
// counts, so they must not run on released tables.
void xtc_releaseTables(XtcVariableTables& t) {
    Free(t.tbt);
    Free(t.lbt);
    Free(t.glt);
    Free(t.gtt);
    Free(t.gat);
    Free(t.gpt);
    t.tbt = nullptr;
    t.lbt = nullptr;
    t.glt = nullptr;
    t.gtt = nullptr;
    t.gat = nullptr;
    t.gpt = nullptr;
}

// Copies at most room - 1 bytes and always terminates the field; a longer name is cut silently.
// The room must be at least 1, because room - 1 is unsigned and would wrap around at 0. Name and
// field must not overlap.
void xtc_setName(char* field, std::size_t room, const char* name) {
    std::size_t n = std::min(std::strlen(name), room - 1);
    std::memcpy(field, name, n);
    field[n] = 0;
}

namespace {

// A reference compared with a name field: both as far as a name holds.
bool sameName(const char* field, const char* reference) {
    // The reference is cut to the length that xtc_setName leaves in a field of kNameSize, so an
    // overlong name still finds its shortened entry. Two names that differ only beyond that length
    // count as the same. The comparison is case-sensitive.
    std::size_t n = std::min(std::strlen(reference), static_cast<std::size_t>(kNameSize - 1));
    return std::strlen(field) == n && std::strncmp(field, reference, n) == 0;
}

} // namespace

// Accepts a reference made of digits alone, such as 4711, or one starting with gh(, where the
// number is read from behind the bracket. Other references give -1. The lookups treat only results
// above 0 as identifiers and otherwise compare names.
int xtc_numericId(const char* reference) {
    int n = xtc_trimmedLength(reference);
    if (n > 0) {
        bool digits = true;
        for (int i = 0; i < n && digits; ++i)
            digits = std::isdigit(static_cast<unsigned char>(reference[i])) != 0;
        if (digits) return xtc_atoi(reference);
    }
    if (std::strncmp(reference, "gh(", 3) == 0) return xtc_atoi(reference + 3);
    return -1;
}

namespace {

// Colour numbers of stored rows beyond the run read at the start of the conversion.
std::vector<int> g_takenColourNumbers;

} // namespace

// Finds the index for the next new colour; index i always belongs to colour number i + 1. Numbers
// held by stored rows behind a gap are covered with placeholder entries: with 5 entries and 6 and
// 7 taken, indices 5 and 6 are filled and 7 is returned, which is number 8. Placeholders are not
// new, so they are never stored, and their components of -1 match no real colour. The returned
// index is not yet counted; a full table gives -1.
int xtc_newColourIndex(XtcColour* col, int* count) {
    while (*count < kMaxColours && std::find(g_takenColourNumbers.begin(), g_takenColourNumbers.end(),
                                             *count + 1) != g_takenColourNumbers.end()) {
        XtcColour& c = col[(*count)++];
        xtc_setName(c.name, sizeof c.name, kNoName);
        c.id = -1;
        c.red = c.green = c.blue = -1;
        c.isNew = 0;
    }
    return *count < kMaxColours ? *count : -1;
}

// Resolves a colour reference to an index, with "0" standing for index 0. A numeric reference is
// tried by identifier, then by the palette's colour value, and is appended as a new colour if
// neither is in the table. A name is only looked up and never creates an entry. Unknown references
// are reported and give -1.
int get_col(WorkFile* ctx, int trace, const char* reference, XtcColour* col, int* count) {
    if (std::strcmp(reference, "0") == 0) return 0;
    int id = xtc_numericId(reference);
    if (trace) xtc_print(ctx, "get_col %d %s %d\n", *count, reference, id);
    if (id > 0) {
        for (int i = 0; i < *count; ++i)
            if (col[i].id == id) return i;
        int r = 0, g = 0, b = 0;
        if (xtc_colourById(id, &r, &g, &b) == 0) {
            // The palette delivers percentages while the table holds bytes, so the conversion has
            // to come before the comparison.
            r = xtc_percentToByte(r);
            g = xtc_percentToByte(g);
            b = xtc_percentToByte(b);
            for (int i = 0; i < *count; ++i)
                if (col[i].red == r && col[i].green == g && col[i].blue == b) return i;
            int i = xtc_newColourIndex(col, count);
            if (i >= 0) {
                XtcColour& c = col[i];
                xtc_setName(c.name, sizeof c.name, kNoName);
                // The identifier is not kept, so a later reference to the same one goes through
                // the palette again and finds this entry by its colour value.
                c.id = -1;
                c.red = r;
                c.green = g;
                c.blue = b;
                c.isNew = 1;
                *count = i + 1;
                return i;
            }
            // The table is full: the colour cannot be kept and counts as unknown.
        }
    } else {
        for (int i = 0; i < *count; ++i)
            if (sameName(col[i].name, reference)) {
                if (trace) xtc_print(ctx, "get_col found %d\n", i);
                return i;
            }
    }
    xtc_print(ctx, "Zeile %d: Fehler in get_col\n", xtc_lineNumber);
    xtc_print(ctx, "Achtung: Farbe %s ist unbekannt\n", reference);
    return -1;
}

// Gives the index of the first matching text bundle. Unlike the line lookups, "0" is not accepted
// as "none" here: it is reported as unknown and gives -1 like any other miss.
int get_txt(WorkFile* ctx, int trace, const char* reference, const XtcTextBundle* tbt, int count) {
    if (std::strcmp(reference, "0") != 0) {
        int id = xtc_numericId(reference);
        if (trace) xtc_print(ctx, "get_txt %d %s %d\n", count, reference, id);
        for (int i = 0; i < count; ++i) {
            if (id > 0 ? tbt[i].id == id : sameName(tbt[i].name, reference)) {
                if (trace && id <= 0) xtc_print(ctx, "get_txt found %d\n", i);
                return i;
            }
        }
    }
    xtc_print(ctx, "Zeile %d: Fehler in get_txt\n", xtc_lineNumber);
    xtc_print(ctx, "Achtung: Text %s ist unbekannt\n", reference);
    return -1;
}

// Two negative results must be told apart: -1 means that the reference is "0" and no bundle is
// wanted, -2 that the bundle is unknown, which the message announces as an abort.
int get_lbt(WorkFile* ctx, const char* reference, const XtcLineBundle* lbt, int count) {
    if (std::strcmp(reference, "0") == 0) return -1;
    int id = xtc_numericId(reference);
    for (int i = 0; i < count; ++i)
        if (id > 0 ? lbt[i].id == id : sameName(lbt[i].name, reference)) return i;
    xtc_print(ctx, "Zeile %d: Fehler in get_lbt (Abbruch !!!)\n", xtc_lineNumber);
    xtc_print(ctx, "LBT %s ist unbekannt\n", reference);
    return -2;
}

// Follows the same convention as get_lbt: -1 for "0", -2 for an unknown line style.
int get_glt(WorkFile* ctx, const char* reference, const XtcLineStyle* glt, int count) {
    if (std::strcmp(reference, "0") == 0) return -1;
    int id = xtc_numericId(reference);
    for (int i = 0; i < count; ++i)
        if (id > 0 ? glt[i].id == id : sameName(glt[i].name, reference)) return i;
    xtc_print(ctx, "Zeile %d: Fehler in get_glt (Abbruch !!!)\n", xtc_lineNumber);
    xtc_print(ctx, "GLT %s ist unbekannt\n", reference);
    return -2;
}

// Maps equal colours to their first entry, so that duplicates share one number. An index of 0 or
// below comes back unchanged, which lets the -1 of a failed lookup pass through without touching
// the table.
int xtc_firstSameColour(const XtcColour* col, int index) {
    if (index <= 0) return index;
    for (int i = 0; i < index; ++i)
        if (col[i].red == col[index].red && col[i].green == col[index].green &&
            col[i].blue == col[index].blue)
            return i;
    return index;
}

// Looks through all four style tables, because a reference does not say which kind it means. Kind
// becomes 1 for point, 2 for line, 3 for area and 4 for text styles.
int get_styleentry(WorkFile* ctx, const char* reference, int trace, const XtcVariableTables& t, int* kind,
                   int* index) {
    int id = xtc_numericId(reference);
    int matches = 0;
    // Every match overwrites kind and index, so the two are meaningful only if the final count is
    // one.
    auto match = [&](int k, int i, int entryId, const char* name, const char* what) {
        if (id > 0 ? entryId != id : !sameName(name, reference)) return;
        ++matches;
        *kind = k;
        *index = i;
        if (!trace) return;
        if (id > 0)
            xtc_print(ctx, "get_styleentry found %sid %d: %d\n", what, i, entryId);
        else
            xtc_print(ctx, "get_styleentry found %s %d: %s\n", what, i, name);
    };
    for (int i = 0; i < t.ngpt; ++i)
        match(1, i, t.gpt[i].id, t.gpt[i].name, "gpt");
    for (int i = 0; i < t.nglt; ++i)
        match(2, i, t.glt[i].id, t.glt[i].name, "glt");
    for (int i = 0; i < t.ngat; ++i)
        match(3, i, t.gat[i].id, t.gat[i].name, "gat");
    for (int i = 0; i < t.ngtt; ++i)
        match(4, i, t.gtt[i].id, t.gtt[i].name, "gtt");
    // A reference found twice is as unusable as one not found: both give 1 with kind 0 and index
    // -1.
    if (matches == 1) return 0;
    *kind = 0;
    *index = -1;
    return 1;
}

namespace {

// The text between "sh(" (or another opening of `head`) and the closing ")" of a statement line, with its
// fields 1 and 2 (or `second`); false when the shape is wrong or a field is empty.
bool assignFields(const char* line, const char* head, int second, char* first, char* other) {
    // In "sh(12,NAME)" the head is 3 long and the trimmed length is 11, so the fields are read
    // from positions 3 to 9, between the brackets. At least one character must stand there. Both
    // output buffers must hold kFieldSize characters, and the first may already be filled when the
    // result is false.
    int h = static_cast<int>(std::strlen(head));
    int n = xtc_trimmedLength(line);
    if (std::strncmp(line, head, h) != 0 || n < 1 || line[n - 1] != ')' || n - 1 - h < 1) return false;
    if (xtc_getField(1, ',', line, h, n - 2, kFieldSize, first) != 0 || !*first) return false;
    if (xtc_getField(second, ',', line, h, n - 2, kFieldSize, other) != 0 || !*other) return false;
    return true;
}

} // namespace

// Gives the number of an sh( statement as identifier to the entries bearing its name. All seven
// tables are searched to the end, so equal names in several tables all receive it. The result is 1
// only for a line of another shape; a name that matches nothing still gives 0.
int exec_sh(WorkFile* ctx, const char* line, int trace, XtcVariableTables& t) {
    char value[kFieldSize], name[kFieldSize];
    if (!assignFields(line, "sh(", 2, value, name)) return 1;
    int v = xtc_atoi(value);
    if (trace) xtc_print(ctx, "exec_sh var %s, wert %d\n", name, v);
    auto set = [&](auto* table, int count, const char* what) {
        for (int i = 0; i < count; ++i)
            if (sameName(table[i].name, name)) {
                table[i].id = v;
                if (trace) {
                    xtc_print(ctx, "%s    %d\n", line, v);
                    xtc_print(ctx, "exec_sh found %s %d: %s\n", what, i, table[i].name);
                }
            }
    };
    set(t.col, t.ncol, "col");
    set(t.lbt, t.nlbt, "lbt");
    set(t.tbt, t.ntbt, "tbt");
    set(t.glt, t.nglt, "glt");
    set(t.gpt, t.ngpt, "gpt");
    set(t.gtt, t.ngtt, "gtt");
    set(t.gat, t.ngat, "gat");
    return 0;
}

// Entries are not removed, since indices already handed out must stay valid. Only the name is
// replaced by kNoName, so the variable's name can be used again while the entry can still be found
// by its identifier.
void del_var(const char* name, XtcVariableTables& t) {
    auto blank = [&](auto* table, int count) {
        for (int i = 0; i < count; ++i)
            if (sameName(table[i].name, name)) xtc_setName(table[i].name, kNameSize, kNoName);
    };
    blank(t.col, t.ncol);
    blank(t.lbt, t.nlbt);
    blank(t.tbt, t.ntbt);
    blank(t.gpt, t.ngpt);
    blank(t.glt, t.nglt);
    blank(t.gtt, t.ngtt);
    blank(t.gat, t.ngat);
}

// Widths up to 1000 are taken as they are; larger ones are scaled by a millionth and divided by
// the pixel size. With a pixel size of 0.0001 a width of 2000 becomes 0.002 / 0.0001 = 20. The
// result is at least 1, and the pixel size must be above zero.
int xtc_lineWidth(double pixelSize, int width) {
    int w = width;
    if (width > 1000) w = static_cast<int>(width * 0.001 * 0.001 / pixelSize + 0.5);
    return w < 1 ? 1 : w;
}

// Picks fields 1 and 5 of the insert statement. Both buffers need room for kFieldSize characters.
int xtc_scanSytInsert(const char* line, char* first, char* fifth) {
    return assignFields(line, "syt.insert({", 5, first, fifth) ? 0 : 1;
}

// The statement has the number first and the name second, the reverse of the parameter order. The
// number is written only on success.
int xtc_scanShAssign(const char* line, char* name, int* number) {
    char value[kFieldSize];
    if (!assignFields(line, "sh(", 2, value, name)) return 1;
    *number = xtc_atoi(value);
    return 0;
}

// ---- Colours ----

namespace {

// Components are percentages from 0 to 100, not bytes.
struct IdColour {
    int id;
    int r, g, b;
};

// The palette of the exchanging system as far as it is known here: four single colours, the run of 125
// palette identifiers 17727 to 17851, and one further identifier.
const std::vector<IdColour>& idTable() {
    // Built once, on the first call, and shared by all later lookups.
    static const std::vector<IdColour> table = [] {
        std::vector<IdColour> t = {{1, 100, 0, 0}, {4496, 0, 0, 0}, {4505, 100, 0, 100}, {4510, 0, 100, 0}};
        // A hue (degrees) at a value and saturation as percentages.
        auto hsv = [](double h, double s, double v) {
            // The remainder brings hues of 360 and more back into the circle. Saturation runs from
            // 0 to 1 and value from 0 to 100, so the results are percentages. A hue of 60 at full
            // saturation and value gives c = 100, x = 100 and m = 0, which is yellow.
            h = std::fmod(h, 360.0);
            double c = v * s, x = c * (1 - std::fabs(std::fmod(h / 60.0, 2.0) - 1)), m = v - c;
            double r = 0, g = 0, b = 0;
            if (h < 60)
                r = c, g = x;
            else if (h < 120)
                r = x, g = c;
            else if (h < 180)
                g = c, b = x;
            else if (h < 240)
                g = x, b = c;
            else if (h < 300)
                r = x, b = c;
            else
                r = c, b = x;
            return IdColour{0, static_cast<int>(std::lround(r + m)), static_cast<int>(std::lround(g + m)),
                            static_cast<int>(std::lround(b + m))};
        };
        // 30 full hues: red, yellow at 7, cyan at 14, blue at 19, back towards red.
        const double anchors[][2] = {{0, 0}, {7, 60}, {14, 180}, {19, 240}, {30, 360}};
        for (int k = 0; k < 30; ++k) {
            int a = 0;
            // Finds the pair of anchors around k and interpolates the hue between them. For k = 10
            // that is the pair 7 and 14: f = 3/7, the hue is about 111.4 and entry 17737 becomes
            // 14, 100, 0. As k ends at 29, the search never passes the last anchor at 30.
            while (k > anchors[a + 1][0])
                ++a;
            double f = (k - anchors[a][0]) / (anchors[a + 1][0] - anchors[a][0]);
            IdColour c = hsv(anchors[a][1] + f * (anchors[a + 1][1] - anchors[a][1]), 1.0, 100.0);
            c.id = 17727 + k;
            t.push_back(c);
        }
        // Sixteen greys from 6 to 100 percent, identifiers 17757 to 17772.
        for (int k = 0; k < 16; ++k) {
            int v = static_cast<int>(std::lround(6 + 94.0 * k / 15));
            t.push_back({17757 + k, v, v, v});
        }
        // Two rings of 16 hues in steps of 22.5 degrees, at value 70 from 17773 and at value 40
        // from 17789.
        for (int ring = 0; ring < 2; ++ring) {
            double v = ring == 0 ? 70.0 : 40.0;
            for (int k = 0; k < 16; ++k) {
                IdColour c = hsv(9.4 + 22.5 * k, 1.0, v);
                c.id = 17773 + 16 * ring + k;
                t.push_back(c);
            }
        }
        // Four rings of softer tints.
        const double tint[4][2] = {{0.68, 60}, {0.5, 75}, {0.35, 85}, {0.33, 36}};
        int id = 17805;
        for (int ring = 0; ring < 4; ++ring) {
            // The last ring has 11 entries, so the four rings fill 17805 to 17851 without a gap
            // and the run comes to 30 + 16 + 32 + 47 = 125.
            int n = ring < 3 ? 12 : 11;
            for (int k = 0; k < n; ++k, ++id) {
                IdColour c = hsv(10.0 + 360.0 * k / n, tint[ring][0], tint[ring][1]);
                c.id = id;
                t.push_back(c);
            }
        }
        t.push_back({2786392, 40, 17, 0});
        // Rows the exchanging system is known to use as they stand.
        const IdColour exact[] = {{17727, 100, 0, 0}, {17734, 100, 100, 0}, {17741, 0, 100, 100},
                                  {17746, 0, 0, 100}, {17757, 6, 6, 6},     {17772, 100, 100, 100},
                                  {17773, 70, 11, 0}, {17789, 40, 6, 0},    {17805, 60, 26, 19},
                                  {17851, 36, 24, 34}};
        // Known rows replace the computed ones with the same identifier, so no duplicates arise.
        // Entry 17851, for instance, is computed as 36, 24, 29 and becomes 36, 24, 34.
        for (const IdColour& e : exact)
            for (IdColour& c : t)
                if (c.id == e.id) c = e;
        // xtc_colourById searches by bisection and depends on ascending identifiers.
        std::sort(t.begin(), t.end(), [](const IdColour& a, const IdColour& b) { return a.id < b.id; });
        return t;
    }();
    return table;
}

} // namespace

// Delivers percentages, which callers must convert with xtc_percentToByte before comparing them
// with table colours. An identifier outside the palette gives 1 and leaves the outputs untouched.
int xtc_colourById(int id, int* red, int* green, int* blue) {
    const auto& t = idTable();
    auto it = std::lower_bound(t.begin(), t.end(), id, [](const IdColour& c, int v) { return c.id < v; });
    if (it == t.end() || it->id != id) return 1;
    *red = it->r;
    *green = it->g;
    *blue = it->b;
    return 0;
}

// Adding 0.5 before the cut rounds to the nearest byte for values from zero up: 50 percent is
// 127.5 and becomes 128.
int xtc_percentToByte(double percent) {
    return static_cast<int>(percent * 0.01 * 255 + 0.5);
}

// Inverse of xtc_percentToByte: 128 is 50.2 percent and gives 50 again. Whole percentages from 0
// to 100 survive the round trip, as a byte step is smaller than half a percent.
int xtc_byteToPercent(int value) {
    return static_cast<int>(value * (1.0 / 255) * 100 + 0.5);
}

// Turns the braced list of a pattern into dash lengths, each value times 0.2 with one decimal: the
// fields 10 and 5 become "2.0,1.0". At most 16 fields are used. The output buffer must hold
// kFieldSize characters and is left empty if no field is usable.
void xtc_patternDashText(const char* format, char* out) {
    std::string text;
    int n = static_cast<int>(std::strlen(format));
    for (int i = 1; i <= 16; ++i) {
        char f[kFieldSize];
        if (xtc_getBracedField(i, ',', format, 0, n - 1, kFieldSize, f) != 0) break;
        // Past the last field the reader repeats it: a field number beyond the commas ends the list.
        int commas = static_cast<int>(std::count(format, format + n, ','));
        if (i > commas + 1) break;
        int v = xtc_atoi(f);
        // A value of zero or less ends the list; fields behind it are dropped.
        if (v <= 0) break;
        char num[32];
        std::snprintf(num, sizeof num, text.empty() ? "%.1f" : ",%.1f", v * 0.2);
        text += num;
    }
    xtc_setName(out, kFieldSize, text.c_str());
}

// ---- SQL access ----

XtcAnswer xtc_sql(WorkFile* ctx, const char* connection, const std::string& statement,
                  const std::vector<std::string>& values, bool read) {
    XtcAnswer a;
    bool ok = true;
    // The values follow the statement as PARAM/ arguments in the order of its question marks. The
    // line is kept in the answer before any check, so callers can print it for failed statements
    // too.
    std::string line = "SQLquery " + cmdlib_quoted(connection, ok) + " " + cmdlib_quoted(statement, ok);
    for (const std::string& v : values)
        line += " " + cmdlib_quoted("PARAM/" + v, ok);
    // Only reading statements carry the /NOQ switch.
    if (read) line += " /NOQ";
    a.dispatched = line;
    if (!ok) return a; // a value with a line break cannot be carried; it counts as a failed statement
    CommandResult r = SYSdispatchBefehl(ctx, line.c_str());
    // A text result is the sign of success, even when the text is empty. The text is copied into
    // the answer before the result is freed.
    if (CR_isText(r)) {
        a.ran = true;
        a.text = CR_text(r);
        CR_free(r);
    }
    return a;
}

// Splits the first line at white space, which suits numeric columns; a value containing blanks
// would fall into several words. Empty text gives no words.
std::vector<std::string> xtc_firstRow(const std::string& text) {
    std::istringstream in(text.substr(0, text.find('\n')));
    std::vector<std::string> words;
    std::string w;
    while (in >> w)
        words.push_back(w);
    return words;
}

// Accepts letters, digits and underscores only; null and the empty name are refused. The cast is
// needed because isalnum is undefined for negative characters.
bool xtc_isPlainName(const char* name) {
    if (!name || !*name) return false;
    for (const char* p = name; *p; ++p)
        if (!std::isalnum(static_cast<unsigned char>(*p)) && *p != '_') return false;
    return true;
}

CommandResult xtc_runSql(WorkFile* ctx, const char* connection, const char* statement) {
    bool ok = true;
    std::string line =
        "SQLquery " + cmdlib_quoted(connection, ok) + " " + cmdlib_quoted(statement, ok) + " /NOQ";
    // A text that cannot be quoted, or a line of more than 2047 characters, is refused with 1
    // before anything is dispatched.
    if (!ok || line.size() > 2047) return 1;
    CommandResult r = SYSdispatchBefehl(ctx, line.c_str());
    CR_free(r);
    return r;
}

// A failed query, an absent row and a row with fewer than three values all give 1 and leave the
// outputs unchanged.
int xtc_loadColour(WorkFile* ctx, const char* connection, int number, int* red, int* green, int* blue) {
    XtcAnswer a = xtc_sql(ctx, connection,
                          "SELECT r, g, b FROM xtccolour WHERE FIndex = " + std::to_string(number), {}, true);
    if (!a.ran || a.text.empty()) return 1;
    std::vector<std::string> w = xtc_firstRow(a.text);
    if (w.size() < 3) return 1;
    *red = xtc_atoi(w[0].c_str());
    *green = xtc_atoi(w[1].c_str());
    *blue = xtc_atoi(w[2].c_str());
    return 0;
}

int xtc_loadPattern(WorkFile* ctx, const char* connection, int number, char* name, char* format) {
    // Both outputs are preset so that they hold valid strings even if the query fails. The
    // caller's buffers must have kFieldSize characters, the limit passed to the field reader.
    std::strcpy(name, kNoName);
    std::strcpy(format, kNoName);
    XtcAnswer a =
        xtc_sql(ctx, connection,
                "SELECT pattern_name, pattern_format FROM xtcpattern WHERE lnr = " + std::to_string(number),
                {}, true);
    if (!a.ran) return 1;
    std::string row = a.text.substr(0, a.text.find('\n'));
    int n = static_cast<int>(row.size());
    xtc_getField(1, ' ', row.c_str(), 0, n - 1, kFieldSize, name);
    xtc_getField(2, ' ', row.c_str(), 0, n - 1, kFieldSize, format);
    return xtc_trimmedLength(row.c_str()) >= 2 ? 0 : 1;
}

// Fills both tables from number 1 upwards until the first row that cannot be loaded. Entries are
// appended, so the counts must be zero on entry for index i to stand for number i + 1. Returns 1
// if a table overflows.
int xtc_loadColoursAndPatterns(WorkFile* ctx, const char* connection, XtcVariableTables& t) {
    g_takenColourNumbers.clear();
    for (int number = 1;; ++number) {
        int r = 0, g = 0, b = 0;
        // With rows 1 to 5, 7 and 8 the run ends at 6, and 7 and 8 are noted as taken.
        // xtc_newColourIndex then hands out number 6 first and 9 next.
        if (xtc_loadColour(ctx, connection, number, &r, &g, &b) != 0) {
            // Rows after a gap are not read, but their numbers stay theirs.
            XtcAnswer a =
                xtc_sql(ctx, connection,
                        "SELECT FIndex FROM xtccolour WHERE FIndex > " + std::to_string(number), {}, true);
            std::istringstream in(a.text);
            std::string w;
            while (in >> w)
                g_takenColourNumbers.push_back(xtc_atoi(w.c_str()));
            break;
        }
        // Checked after a successful read, so a database with exactly kMaxColours rows still
        // loads.
        if (t.ncol >= kMaxColours) {
            xtc_print(ctx, "Mehr als %d Farben (Abbruch !!!)\n", kMaxColours);
            return 1;
        }
        XtcColour& c = t.col[t.ncol++];
        xtc_setName(c.name, sizeof c.name, kNoName);
        c.id = -1;
        c.red = r;
        c.green = g;
        c.blue = b;
        c.isNew = 0;
    }
    for (int number = 1;; ++number) {
        char name[kFieldSize], format[kFieldSize];
        if (xtc_loadPattern(ctx, connection, number, name, format) != 0) break;
        if (t.npattern >= kMaxPatterns) {
            xtc_print(ctx, "Mehr als %d Pattern (Abbruch !!!)\n", kMaxPatterns);
            return 1;
        }
        XtcPattern& p = t.pattern[t.npattern++];
        xtc_setName(p.name, sizeof p.name, name);
        xtc_setName(p.format, sizeof p.format, format);
        p.isNew = 0;
    }
    return 0;
}

// Writes each new colour value once. A new entry equal to an earlier one is represented by that
// first entry and gets no row of its own, so its number has to be found through
// xtc_firstSameColour.
int xtc_storeNewColours(WorkFile* ctx, const char* connection, XtcColour* col, int count) {
    int stored = 0;
    for (int i = 0; i < count; ++i) {
        if (!col[i].isNew) continue;
        int j = xtc_firstSameColour(col, i);
        if (!col[j].isNew) continue;
        col[j].isNew = 0;
        XtcColour& c = col[j];
        xtc_print(ctx, "Neue Farbe %d: %d %d %d    Ori %d %d %d\n", j + 1, c.red, c.green, c.blue,
                  xtc_byteToPercent(c.red), xtc_byteToPercent(c.green), xtc_byteToPercent(c.blue));
        // The row number is the index plus one, matching the order in which
        // xtc_loadColoursAndPatterns reads the rows back.
        std::string st = "INSERT INTO xtccolour (FIndex, GFIndex, r, g, b) VALUES (" + std::to_string(j + 1) +
                         ", 1, " + std::to_string(c.red) + ", " + std::to_string(c.green) + ", " +
                         std::to_string(c.blue) + ")";
        XtcAnswer a = xtc_sql(ctx, connection, st, {}, false);
        xtc_print(ctx, "%s\n", a.dispatched.c_str());
        if (!a.ran) {
            xtc_print(ctx, "Fehler beim Update\n");
            return 1;
        }
        ++stored;
    }
    xtc_print(ctx, "Neue Farben: %d\n", stored);
    return 0;
}

// Lists every pattern but inserts only the new ones, with their dash lengths in place of the
// original format. Stops with 1 at the first failed insert.
int xtc_storeNewPatterns(WorkFile* ctx, const char* connection, XtcPattern* pattern, int count) {
    int stored = 0;
    for (int i = 0; i < count; ++i) {
        char text[kFieldSize];
        xtc_patternDashText(pattern[i].format, text);
        xtc_print(ctx, "Pattern %d %s %s   Neu: %d\n", i, pattern[i].name, text, pattern[i].isNew);
        if (!pattern[i].isNew) continue;
        XtcAnswer a = xtc_sql(ctx, connection,
                              "INSERT INTO xtcpattern (GIndex, pattern_name, pattern_format) VALUES (" +
                                  std::to_string(i + 1) + ", ?, ?)",
                              {pattern[i].name, text}, false);
        xtc_print(ctx, "%s\n", a.dispatched.c_str());
        if (!a.ran) {
            xtc_print(ctx, "Fehler beim Update\n");
            return 1;
        }
        // Cleared only after the insert has succeeded, so a second call does not write the same
        // pattern again.
        pattern[i].isNew = 0;
        ++stored;
    }
    xtc_print(ctx, "Neue Pattern: %d\n", stored);
    return 0;
}

// ---- Symbol rows ----

int xtc_selectMax(WorkFile* ctx, const char* connection, const char* table, const char* column) {
    // Table and column names are put into the statement itself, because SQL parameters can stand
    // only for values. No rows and a failed query both give 0.
    XtcAnswer a = xtc_sql(ctx, connection, std::string("SELECT MAX(") + column + ") FROM " + table, {}, true);
    if (!a.ran || a.text.empty()) return 0;
    return xtc_atoi(a.text.c_str());
}

// Gives 1 only if the query ran and returned a row; a failed query looks the same as a free
// number.
int xtc_symNrInUse(WorkFile* ctx, const char* connection, int number) {
    XtcAnswer a =
        xtc_sql(ctx, connection, "SELECT Dky FROM xtcsym WHERE Sym = " + std::to_string(number), {}, true);
    return a.ran && !a.text.empty() ? 1 : 0;
}

// A row is identified by style, class, element, scale and drawing key. The symbol number is not
// part of the key, so a row with another number also counts as existing.
int xtc_symRowExists(WorkFile* ctx, const char* connection, const char* style, const char* klasse,
                     const char* element, int scale, int dky) {
    XtcAnswer a =
        xtc_sql(ctx, connection,
                "SELECT sym FROM xtcsym WHERE Style = ? AND Klasse = ? AND ElName = ? AND Scale = " +
                    std::to_string(scale) + " AND Dky = " + std::to_string(dky),
                {style, klasse, element}, true);
    return a.ran && !a.text.empty() ? 1 : 0;
}

std::string xtc_threeDecimals(double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%.3f", v);
    return b;
}

// Turns a table index into the number used in the database: 4 becomes 5, while negative values
// such as -1 for "none" stay as they are.
int xtc_plusOne(int index) {
    return index >= 0 ? index + 1 : index;
}

// Takes colour, pattern and area colour as table indices and stores them as numbers. If the row
// already exists nothing is written and the result is 0, so a repeated run adds no duplicates but
// also does not update changed values.
int AddSym(WorkFile* ctx, const char* connection, const char* style, const char* klasse, const char* element,
           int symbol, int scale, int dky, int dka, int colour, int width, int pattern, int areaColour,
           int elementType, double textSize, double textAspect, int trace) {
    colour = xtc_plusOne(colour);
    pattern = xtc_plusOne(pattern);
    areaColour = xtc_plusOne(areaColour);
    if (xtc_symRowExists(ctx, connection, style, klasse, element, scale, dky)) return 0;
    xtc_print(ctx, "AddSym Kl %s, El %s, Snr %d, Dky %d\n", klasse, element, symbol, dky);
    std::string st =
        "INSERT INTO xtcsym (Style, Klasse, ElName, Sym, Scale, Dky, Farbe, Width, Pattern, Dka, "
        "AFarbe, ElArt, TSize, TAspect) VALUES (?, ?, ?, " +
        std::to_string(symbol) + ", " + std::to_string(scale) + ", " + std::to_string(dky) + ", " +
        std::to_string(colour) + ", " + std::to_string(width) + ", " + std::to_string(pattern) + ", " +
        std::to_string(dka) + ", " + std::to_string(areaColour) + ", " + std::to_string(elementType) +
        ", ?, ?)";
    // The order must follow the question marks: three names at the start of the value list, text
    // size and aspect at its end.
    std::vector<std::string> values = {style, klasse, element, xtc_threeDecimals(textSize),
                                       xtc_threeDecimals(textAspect)};
    // Rebuilds the command line that xtc_sql will form, so that it is printed before the statement
    // runs.
    if (trace) {
        bool ok = true;
        std::string shown = "SQLquery " + cmdlib_quoted(connection, ok) + " " + cmdlib_quoted(st, ok);
        for (const std::string& v : values)
            shown += " " + cmdlib_quoted("PARAM/" + v, ok);
        xtc_print(ctx, "%s\n", shown.c_str());
    }
    XtcAnswer a = xtc_sql(ctx, connection, st, values, false);
    if (!a.ran) {
        xtc_print(ctx, "Fehler beim Update xtcsym\n");
        return 1;
    }
    return 0;
}

namespace {

// Shared tail of the queries on xtcsubsym; callers put the selected column in front and bind
// style, class and element in this order.
std::string subSymCondition(int scale, int subcode) {
    return " FROM xtcsubsym WHERE style = ? AND klasse = ? AND elname = ? AND scale = " +
           std::to_string(scale) + " AND subcode = " + std::to_string(subcode);
}

} // namespace

int xtc_subSymExists(WorkFile* ctx, const char* connection, const char* style, const char* klasse,
                     const char* element, int scale, int subcode) {
    XtcAnswer a = xtc_sql(ctx, connection, "SELECT key" + subSymCondition(scale, subcode),
                          {style, klasse, element}, true);
    return a.ran && !a.text.empty() ? 1 : 0;
}

// Returns -1 if there is no row or the query fails.
int xtc_getSubSym(WorkFile* ctx, const char* connection, const char* style, const char* klasse,
                  const char* element, int scale, int subcode) {
    XtcAnswer a = xtc_sql(ctx, connection, "SELECT SubSym" + subSymCondition(scale, subcode),
                          {style, klasse, element}, true);
    if (!a.ran || a.text.empty()) return -1;
    return xtc_atoi(a.text.c_str());
}

// Unlike AddSym this does not look for an existing row; a caller that wants no duplicates has to
// ask xtc_subSymExists first.
int xtc_insertSubSym(WorkFile* ctx, const char* connection, const char* style, const char* klasse,
                     const char* element, int scale, int key, int sym, int subcode, int subsym, int trace) {
    std::string st = "INSERT INTO xtcsubsym (style, klasse, elname, key, sym, subcode, subsym, scale) VALUES "
                     "(?, ?, ?, " +
                     std::to_string(key) + ", " + std::to_string(sym) + ", " + std::to_string(subcode) +
                     ", " + std::to_string(subsym) + ", " + std::to_string(scale) + ")";
    XtcAnswer a = xtc_sql(ctx, connection, st, {style, klasse, element}, false);
    if (trace) xtc_print(ctx, "%s\n", a.dispatched.c_str());
    if (!a.ran) {
        xtc_print(ctx, "Fehler beim Update xtcsubsym\n");
        return 1;
    }
    return 0;
}

// The answer is not looked at, so a failed insert is neither printed nor passed on to the caller.
void xtc_insertModifiedSymbol(WorkFile* ctx, const char* connection, const char* style, const char* klasse,
                              const char* element, int scale, int subcode, int subsym) {
    xtc_sql(ctx, connection,
            "INSERT INTO xtcsymmodified (style, klasse, elname, subcode, subsym, scale) VALUES (?, ?, ?, " +
                std::to_string(subcode) + ", " + std::to_string(subsym) + ", " + std::to_string(scale) + ")",
            {style, klasse, element}, false);
}

} // namespace spezial::xtc
