// The commands behind the developer dialog of symbol tables (dialog 500: field 101 the table names, field 108
// a table's symbols), the two layouts that show a table's symbols as a labelled matrix or one symbol framed,
// `colors` for one entry of a raster's colour table and `DeleteSymbolNumber0`. Symbol tables are the plans of
// segment 65534; a symbol's number is the second half of its object's id.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <vector>

#include "class_model.h"
#include "core.h"
#include "selection.h"

namespace {

constexpr int kSymbolSegment = 65534;
constexpr DialogId kDialog = 500;

// The symbol file records of the last Symbole_laden.
unsigned char g_symbolFile[3][50];

// The cast to unsigned char matters: std::toupper is undefined for negative values, which a plain
// char above 127 can hold. What happens to such letters depends on the C locale.
std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// A configured path gets a trailing slash unless it already ends in a separator, because
// Symbole_laden appends the file name directly: "/data/sym" becomes "/data/sym/". An empty value
// stays empty instead of turning into the root "/".
std::string symbolDirectory(WorkFile* ctx) {
    std::string fallback = std::string(SYSdataDirectory()) + "/Rahmen/Symbols/";
    char value[1000];
    DBgetVariableText(ctx, "SYSTEM.SymbolDirectory", value, fallback.c_str(), 8, sizeof value);
    std::string dir = value;
    if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += '/';
    return dir;
}

// Null when the segment or the plan is missing. spec_findSymbolObject accepts a null plan, so the
// two calls can be chained without a check between them.
DBPlan* symbolPlan(WorkFile* ctx, const char* name) {
    DBSegment* seg = DBsegmentFromID(ctx, kSymbolSegment);
    return seg ? classmodel::cls_findPlanByName(seg, name) : nullptr;
}

uint32_t symbolNumber(DBObject* o) {
    ObjectSettings os{};
    DBreturnObjectSettings(o, &os);
    return os.idSecond;
}

// A linear walk in plan order; if two objects carry the same number, the first wins. Every call
// starts again at the first object, so laying out a whole table costs cells times objects.
DBObject* spec_findSymbolObject(DBPlan* plan, uint32_t number) {
    for (DBObject* o = plan ? DBfirstObjectOfPlan(plan) : nullptr; o; o = DBnextObjectOfPlan(o))
        if (symbolNumber(o) == number) return o;
    return nullptr;
}

// The plan `name` of segment `segment` made anew (the one before deleted).
DBPlan* freshPlan(WorkFile* ctx, int segment, const char* name, int version, double scale, double xhigh, double yhigh,
                  const char* directory, double resolution) {
    DBSegment* seg = DBsegmentFromID(ctx, segment);
    if (!seg) seg = DBaddSegment(ctx, segment);
    if (!seg) return nullptr;
    // Pointers into the old plan must not be used after this call. The deletion comes before the
    // new plan is made, so when DBaddPlan fails the old layout is gone as well.
    if (DBPlan* old = DBplanOfSegmentByName(seg, name)) DBdeletePlan(old);
    DBPlan* plan = DBaddPlan(seg, name, version, 0, 0, scale, xhigh, yhigh, directory, 1, 0, 0, 1, "", resolution);
    // The laid-out symbols are selected, so their segment and plan must be selectable.
    if (plan) DBmodifySegmentSelectability(seg, 1), DBmodifySegmentSelectability(plan, 1);
    return plan;
}

void info(WorkFile* ctx, const char* text, const char* title = "Info") {
    IOinformation(DBgetIOpipes(ctx), text, title, 0x40, nullptr, 0);
}

// Clamped to the range of int16_t before the cast, since converting a double outside it is
// undefined. A cell of 2 gives 30000; a cell of 3 would give 45000 and is held at 32767.
int16_t textSize(double cell) {
    double size = cell * 15000;
    if (size > 32767) size = 32767;
    if (size < -32768) size = -32768;
    return static_cast<int16_t>(size);
}

} // namespace

TERVALO_EXPORT CommandResult Symboltabellen_aus_Speicher_listen(int, char**, WorkFile* ctx) {
    DBSegment* seg = DBsegmentFromID(ctx, kSymbolSegment);
    for (DBPlan* p = seg ? DBfirstPlanOfSegment(seg) : nullptr; p; p = DBnextPlanOfSegment(p)) {
        PlanSettings ps{};
        DBreturnPlanSettings(p, &ps);
        IOdialogAddEntry(DBgetIOpipes(ctx), kDialog, 101, upper(ps.name).c_str(), 0, 0, 0);
    }
    return 0;
}

TERVALO_EXPORT CommandResult Symboltabellen_listen(int, char**, WorkFile* ctx) {
    std::string dir = symbolDirectory(ctx);
    char native[4096];
    // A directory that can't be resolved or opened leaves the list without new entries and still
    // counts as success.
    if (SYSresolvePath(dir.c_str(), native, sizeof native, 1) != 0) return 0;
    DIR* d = opendir(native);
    if (!d) return 0;
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        // Copied at once, because the next readdir may overwrite the entry it returned.
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        // The last four characters are cut as the extension without looking at them: "roads.sym"
        // becomes "ROADS". A name of four characters or fewer becomes an empty entry.
        names.push_back(upper(n.size() > 4 ? n.substr(0, n.size() - 4) : std::string()));
    }
    closedir(d);
    for (const std::string& n : names) IOdialogAddEntry(DBgetIOpipes(ctx), kDialog, 101, n.c_str(), 0, 0, 0);
    return 0;
}

TERVALO_EXPORT CommandResult Symbole_laden(int argc, char** argv, WorkFile* ctx) {
    if (argc < 4) return 0;
    std::string path = symbolDirectory(ctx) + argv[3] + ".SYM";
    SYSprintf(ctx, 0, 1, "Dateiausgabe", "%s\n", path.c_str());
    SYSprintf(ctx, 0, 1, "Dateiausgabe", "Vor der IF-Anweisung!\n");
    char native[4096];
    std::FILE* f = SYSresolvePath(path.c_str(), native, sizeof native, 1) == 0 ? std::fopen(native, "rb") : nullptr;
    if (f) {
        SYSprintf(ctx, 0, 1, "Dateiausgabe", "Datei geöffnet!\n");
        // Cleared first so that a short file leaves zeros and not the records of an earlier load.
        // Reading stops at the first incomplete record: a file of 120 bytes fills two records and
        // 20 bytes of the third.
        std::memset(g_symbolFile, 0, sizeof g_symbolFile);
        for (auto& record : g_symbolFile)
            if (std::fread(record, 1, sizeof record, f) != sizeof record) break;
        std::fclose(f);
    }
    SYSprintf(ctx, 0, 1, "Dateiausgabe", "\n");
    return 0;
}

// Reduces a path to the bare table name and enters it in the dialog's list, provided the symbol
// segment has no plan of that name. Only the list entry is made here; no symbols are read and no
// plan is created.
TERVALO_EXPORT CommandResult Symboltabelle_hinzuladen(int argc, char** argv, WorkFile* ctx) {
    if (argc < 3) return 0;
    std::string name = upper(argv[2]);
    size_t slash = name.find_last_of("\\/");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    // The directory has to be gone by now, otherwise a dot in a folder name could be taken for the
    // extension. Only the last dot counts: "a.b/roads.v2.sym" ends as "ROADS.V2".
    size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(dot);
    IOPipes* pipes = DBgetIOpipes(ctx);
    if (!symbolPlan(ctx, name.c_str())) {
        IOdialogAddEntry(pipes, kDialog, 101, name.c_str(), 0, 0, 0);
        info(ctx, "Eintrag hinzugefügt!");
    }
    IOchangeDialogEntry(pipes, kDialog, 101, "", 0);
    return 0;
}

TERVALO_EXPORT CommandResult Symbole_in_Listbox_listen(int argc, char** argv, WorkFile* ctx) {
    if (argc < 3) return 0;
    IOPipes* pipes = DBgetIOpipes(ctx);
    // The dialog model has no column heads: the head goes in as the list's first row.
    IOdialogAddEntry(pipes, kDialog, 108, "Nr|Name", 0, 0, 0);
    DBPlan* plan = symbolPlan(ctx, argv[2]);
    // The bar separates the two columns as in the head row. An unknown table leaves the head as
    // the only row.
    for (DBObject* o = plan ? DBfirstObjectOfPlan(plan) : nullptr; o; o = DBnextObjectOfPlan(o))
        IOdialogAddEntry(pipes, kDialog, 108, (std::to_string(symbolNumber(o)) + "|noch leer").c_str(), 0, 0, 0);
    return 0;
}

TERVALO_EXPORT CommandResult Symbolgroesse_zuweisen(int argc, char** argv, WorkFile* ctx) {
    // The symbol is looked up; applying the given size to it is not defined, so nothing changes.
    if (argc >= 7) spec_findSymbolObject(symbolPlan(ctx, argv[4]), static_cast<uint32_t>(std::atoi(argv[3])));
    return 0;
}

// Works in two passes over the table argv[0]: the first finds the greatest number and the largest
// extents, the second copies the symbols cell by cell into a fresh plan, labels them and selects
// the copies.
TERVALO_EXPORT CommandResult Symbole_auffaechern(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1 || SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "Symbole_auffaechern", 1, MSG_HELP_CONSOLE);
        return argc < 1 ? 1 : 0;
    }
    DBPlan* table = symbolPlan(ctx, argv[0]);
    if (!table) return 1;
    PlanSettings ps{};
    DBreturnPlanSettings(table, &ps);
    uint32_t greatest = 0;
    double width = 0, height = 0;
    for (DBObject* o = DBfirstObjectOfPlan(table); o; o = DBnextObjectOfPlan(o)) {
        ObjectSettings os{};
        DBreturnObjectSettings(o, &os);
        if (os.idSecond > greatest) greatest = os.idSecond;
        // An object whose xmax lies below its xmin doesn't affect the cell size, but its number
        // still counts towards the greatest.
        if (os.xmax >= os.xmin) {
            width = std::max(width, os.xmax - os.xmin);
            height = std::max(height, os.ymax - os.ymin);
        }
    }
    double x0 = width, y0 = height;
    const char* v = nullptr;
    if ((v = SYShasValueSwitchText(argc, argv, "MATRIX_X"))) x0 = std::atof(v);
    if ((v = SYShasValueSwitchText(argc, argv, "MATRIX_Y"))) y0 = std::atof(v);
    int32_t columns = 50;
    SYShasValueSwitchLong(argc, argv, "COLUMNS", &columns);
    // The column count is the divisor of the row calculation, so zero must not get through.
    if (columns < 1) columns = 1;
    bool compact = SYShasSwitch(argc, argv, "COMPACT");
    // Cells for the numbers 0 to the greatest: a greatest number that is a multiple of the columns still gets its
    // row.
    int rows = static_cast<int>((greatest + static_cast<uint32_t>(columns)) / static_cast<uint32_t>(columns));
    // With 50 columns, a greatest number of 99 gives 149 / 50 = 2 rows and 100 gives 150 / 50 = 3.
    // The extent has one cell more each way because the first symbol sits at (x0, y0), not at the
    // origin.
    DBPlan* plan = freshPlan(ctx, 151, "Symbole", ps.version, ps.scale, (columns + 1) * x0, (rows + 1) * y0,
                             ps.directory, ps.resolution);
    if (!plan) return 1;
    int16_t size = textSize(y0);
    uint32_t n = 0;
    bool done = false;
    for (int row = 0; row < rows && !done; ++row) {
        double y = y0 + row * y0;
        for (int column = 0; column < columns; ++column) {
            double x = x0 + column * x0;
            // Without COMPACT, n follows the cells and an unused number gets a gap cell. With
            // COMPACT, n moves on to the next number in use: symbols 0, 3 and 7 fill three
            // neighbouring cells. The bound n < greatest ends that search.
            DBObject* symbol = spec_findSymbolObject(table, n);
            while (compact && !symbol && n < greatest) symbol = spec_findSymbolObject(table, ++n);
            if (n > greatest) {
                // The break leaves only the inner loop; the flag stops the rows too.
                done = true;
                break;
            }
            std::string label = std::to_string(n);
            if (symbol) {
                DBObject* copy = DBcopyObject(symbol, plan, ps.scale, ps.scale, ps.scale, x, y, 0, 0, 0);
                if (!copy) {
                    info(ctx, "Fehler beim Kopieren!");
                    done = true;
                    break;
                }
                // The label is added to the copy, so the symbol in the table stays as it is.
                DBaddText(copy, 1, x, y, 0, 0, 0, 0, 1, size, 0, label.c_str(), nullptr, 0, 0);
                if (DBselectObjectsByObjectlist(ctx, 1, &copy, 1) != 0) {
                    info(ctx, "Selektieren fehlgeschlagen");
                    done = true;
                    break;
                }
            } else {
                DBObject* gap = DBaddObject(plan, nullptr, 0);
                if (gap) DBaddText(gap, 0, x, y, 0, 0, 0, 0, 1, size, 0, "LÜCKE", nullptr, 0, 0);
            }
            ++n;
        }
    }
    return 0;
}

// Takes the symbol numbered argv[0] from the first plan of the symbol segment, whatever that plan
// is called. The target plan is renewed before the symbol is looked up, so an unknown number still
// replaces the previous layout.
TERVALO_EXPORT CommandResult SymbolAuffaechern(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1) return 1;
    DBPlan* plan = freshPlan(ctx, 30001, "Symbole", 1, 1.0, 10, 10, ".\\", 0.00001);
    DBSegment* symbols = DBsegmentFromID(ctx, kSymbolSegment);
    DBPlan* table = symbols ? DBfirstPlanOfSegment(symbols) : nullptr;
    DBObject* symbol = spec_findSymbolObject(table, static_cast<uint32_t>(std::atoi(argv[0])));
    if (!plan || !symbol) return 1;
    // spec_placeFramedSymbol at (0, 0) with the size 0.01 and the point-element icon 53.
    const double x = 0, y = 0, s = 0.01;
    // Half the frame size puts the copy at (0.005, 0.005), the centre of the frame.
    DBObject* copy = DBcopyObject(symbol, plan, 1, 1, 1, s / 2, s / 2, 0, 0, 0);
    if (!copy) {
        info(ctx, "Fehler beim Kopieren!");
        return 1;
    }
    DBString* frame = DBaddString(copy, 0, 11151, 0);
    // The first corner is repeated as the fifth point to close the square.
    const double corners[5][3] = {{x, y, 0}, {x, y + s, 0}, {x + s, y + s, 0}, {x + s, y, 0}, {x, y, 0}};
    for (int i = 0; frame && i < 5; ++i) DBaddPointExisting(frame, corners[i], i == 0 ? 3 : 1, 0, 0, 0);
    const double centre[3] = {x + s / 2, y + s / 2, 0};
    DBaddPointElement(copy, centre, 3, 53, 0, 0);
    DBaddText(copy, 11150, x, y, 0, 0, 0, 0, 1, 1, 0, argv[0], nullptr, 0, 0);
    if (DBselectObjectsByObjectlist(ctx, 1, &copy, 1) != 0) {
        info(ctx, "Selektieren fehlgeschlagen");
        return 1;
    }
    return 0;
}

TERVALO_EXPORT CommandResult colors(int argc, char** argv, WorkFile* ctx) {
    DBRaster* raster = DBcast<DBRaster>(DBgetOpenElement(ctx));
    if (!raster) {
        SYSmessageEx(ctx, "Test", 1, MSG_ERROR);
        return 1;
    }
    if (argc < 2) {
        SYSmessageEx(ctx, "Test", 2, MSG_ERROR);
        return 1;
    }
    RasterSettings rs{};
    DBreturnRasterSettings(raster, &rs);
    // A raster without a colour table gets one of 256 zeroed entries of four bytes, and the
    // command goes on: all entries but the chosen one are then written as 0.
    if (rs.colourTable.count <= 0) {
        SYSmessageEx(ctx, "Test", 3, 1);
        rs.colourTable.count = 256;
        rs.colourTable.entrySize = 4;
        std::memset(rs.colourTable.entries, 0, sizeof rs.colourTable.entries);
    }
    int index = std::atoi(argv[0]);
    // An index outside the table would write beyond it.
    if (index < 0 || index >= rs.colourTable.count || index >= 256) {
        SYSmessageEx(ctx, "Test", 8, MSG_ERROR, nullptr, index, static_cast<int>(rs.colourTable.count) - 1);
        return 1;
    }
    unsigned value = 0;
    // Only a lower-case "0x" selects hexadecimal: "0xFF" gives 255, "255" is read as decimal. Text
    // without leading digits gives 0.
    if (std::strncmp(argv[1], "0x", 2) == 0)
        std::sscanf(argv[1], "0x%x", &value);
    else
        value = static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10));
    rs.colourTable.entries[index] = value;
    // Up to here only the local copy of the settings has changed; this call hands it to the
    // raster.
    DBmodifyRasterSettings(raster, RM_COLOURS, &rs);
    return 0;
}

TERVALO_EXPORT CommandResult DeleteSymbolNumber0(int, char**, WorkFile* ctx) {
    for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o)) {
        // Each deletion waits until the walk has moved past the element.
        DBSymbol* pending = nullptr;
        // For elements numbered 0, 5, 0 the first is noted, then deleted once the walk stands on
        // the second; the third is noted when the walk ends.
        for (DBSymbol* s = DBfirstSymbolElementOfObject(o); s; s = DBnextSymbolElementOfObject(s)) {
            if (pending) DBdeleteElement(pending), pending = nullptr;
            SymbolSettings ss{};
            DBreturnSymbolSettings(s, &ss);
            if (ss.number == 0) pending = s;
        }
        // Catches a match in the last element, which has no further pass of the loop to delete it.
        if (pending) DBdeleteElement(pending);
    }
    return 0;
}
