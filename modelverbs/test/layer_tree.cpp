// The enquiry dialog's layer tree and the small dialog helpers around it:
// AuskunftLayers fills the tree of the current plan type's layers, their selections, directories and loaded
// plans (or sets a layer's not-identifiable state), ViewLoadedTables2 lists the loaded layers and symbol
// tables, io_DirName gives the directory of a path variable.
//
// A layer L is read under two bases: its own "Auskunft.Planart->Layer.L" and the base of its properties,
// which is the layer its "reference" names when that is set. Its switched-on state, invisibility,
// directories and the selections' switched-on states come from the property base; its selections list
// falls back to it only when the layer has no selections variable of its own, and a selection's
// invisibility is always the layer's own.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core.h"
#include "layer_variables.h"

namespace {

constexpr DialogId kLoadedTablesDialog = 501;
constexpr int kLoadedTablesField = 100;
// The base state of a tree entry; 1 is added when it is switched on or selectable, so 4 is off and
// 5 is on.
constexpr uint32_t kEntry = 4;
constexpr uint32_t kMarked = 0x40000000;
// States of the icon entries, whose text begins with "|" and the layer's name or number. They
// replace kEntry and are not added to it.
constexpr uint32_t kIdentifiable = 0x6400;
constexpr uint32_t kNotIdentifiable = 0x5400;

// The target field of one dialog. In the texts passed to add, "|" separates the levels, as in
// "L|Layer|T|plan".
struct Tree {
    IOPipes* pipes;
    DialogId dialog;
    int field;
    void add(const std::string& text, uint32_t state) const {
        IOdialogAddEntry(pipes, dialog, field, text.c_str(), 0, state, 0);
    }
};

// A missing variable reads as an empty text here; where the difference counts, spec_variableExists
// has to be asked.
std::string text(WorkFile* ctx, const std::string& name) {
    return spec_variableText(ctx, name);
}

// A number read as a layer switch: the default when the variable is missing or empty.
long number(WorkFile* ctx, const std::string& name, long fallback) {
    std::string v = text(ctx, name);
    // A text that isn't a number gives 0, thus off, and not the fallback.
    return v.empty() ? fallback : std::atol(v.c_str());
}

struct Bases {
    std::string own, property;
};
// The reference is taken as a complete base name, without the "Auskunft.Planart->Layer." prefix
// being added. It is followed one step only: a reference set at the referenced layer is not read.
Bases basesOf(WorkFile* ctx, const std::string& layer) {
    Bases b;
    b.own = "Auskunft.Planart->Layer." + layer;
    std::string ref = text(ctx, b.own + ".reference");
    b.property = ref.empty() ? b.own : ref;
    return b;
}

// Answers 0 or 1 so that callers can add it to kEntry. A segment whose settings can't be read
// counts as off.
uint32_t switchedOn(DBSegment* s) {
    SegmentSettings ss{};
    return DBreturnSegmentSettings(s, &ss, 1) == 0 && ss.flagWord != 0 ? 1 : 0;
}

// Bit 2 of the state word means not identifiable. A null segment or one with unreadable settings
// counts as identifiable.
uint32_t identifyState(DBSegment* s) {
    SegmentSettings ss{};
    if (!s || DBreturnSegmentSettings(s, &ss, 1) != 0) return kIdentifiable;
    return (ss.stateWord & 2) ? kNotIdentifiable : kIdentifiable;
}

// The plans are collected first because the walk through a segment runs forwards only, and
// `reverse` needs them from the end.
std::vector<DBPlan*> plansOf(DBSegment* s, bool reverse) {
    std::vector<DBPlan*> plans;
    for (DBPlan* p = DBfirstPlanOfSegment(s); p; p = DBnextPlanOfSegment(p))
        plans.push_back(p);
    if (reverse) std::reverse(plans.begin(), plans.end());
    return plans;
}

struct FillOptions {
    bool details = false, numbers = false, reverse = false, icons = false;
    DBPlan* marked = nullptr;
};

// The entries of a segment's plans: `head` and the plan name, the marked plan once more without the number
// prefix and selected.
void addPlans(const Tree& tree, DBSegment* s, const FillOptions& o, const std::string& head,
              const std::string& prefix) {
    for (DBPlan* p : plansOf(s, o.reverse)) {
        PlanSettings ps{};
        if (DBreturnPlanSettings(p, &ps, 1) != 0) continue;
        // With numbers on, a selectable marked plan P under "L|Pläne|" gives "L|Pläne|16:P" with
        // state 5 and then "L|Pläne|P" with 5 plus kMarked.
        uint32_t state = kEntry + ((ps.flags & PLAN_SELECTABLE) ? 1 : 0);
        tree.add(head + (o.numbers ? prefix : "") + ps.name, state);
        if (p == o.marked) tree.add(head + ps.name, state + kMarked);
    }
}

// Goes through the layer list, adding each visible layer with its selections and, with `details`,
// its directories and their plans. Segments met on the way are noted in `seen`, and the loop at
// the end adds the loaded segments that no listed layer has claimed.
void fillEnquiryLayerTree(WorkFile* ctx, const Tree& tree, const FillOptions& o) {
    // One flag for each segment number from 0 to 65535.
    std::vector<unsigned char> seen(65536, 0);
    std::vector<std::string> layers = spec_listItems(text(ctx, "Auskunft.Planart->Layerliste"));
    if (o.reverse) std::reverse(layers.begin(), layers.end());
    auto note = [&](DBSegment* s, const std::string& entry) {
        int n = DBidFromSegment(s);
        if (n >= 0 && n < 65536) seen[static_cast<std::size_t>(n)] = 1;
        if (n == 150) IOwprintf(DBgetIOpipes(ctx), "%s\n", entry.c_str());
    };
    for (const std::string& L : layers) {
        Bases b = basesOf(ctx, L);
        // Existence is tested, not the text: a layer whose own list is there but empty shows no
        // selections, and the property base's list isn't used.
        std::string selections = spec_variableExists(ctx, b.own + ".Selektionen")
                                     ? text(ctx, b.own + ".Selektionen")
                                     : text(ctx, b.property + ".Selektionen");
        // An invisible layer is left before its directories are looked up. With details its loaded
        // segments are therefore not noted and can appear by number at the end.
        if (number(ctx, b.property + ".Invisible", 0) != 0) continue;
        // A layer without an "Ein" variable counts as switched on.
        tree.add((o.numbers ? "10:" : "") + L, kEntry + (number(ctx, b.property + ".Ein", 1) != 0 ? 1 : 0));
        for (const std::string& X : spec_listItems(selections)) {
            if (number(ctx, b.own + ".Selektion." + X + ".invisible", 0) != 0) continue;
            tree.add(L + "|" + (o.numbers ? "11:" : "") + X,
                     kEntry + (number(ctx, b.property + ".Selektion." + X + ".Ein", 1) != 0 ? 1 : 0));
        }
        if (!o.details) continue;
        std::string D = text(ctx, b.property + ".Verzeichnis");
        // A single directory named like the layer, in any case, needs no level of its own: its
        // plans hang under "L|Pläne". Otherwise each directory gets a node under "L|Layer", so
        // "a,b" gives "L|Layer|a" and "L|Layer|b". An empty list adds nothing.
        if (D.find(',') == std::string::npos && SYSstrcasecmp(D.c_str(), L.c_str()) == 0) {
            DBSegment* s = spec_layerSegmentOfDirectory(L.c_str(), ctx, nullptr);
            if (!s) {
                // A directory that isn't loaded gets no node, but its layer still gets an icon, in
                // the identifiable state.
                if (o.icons) tree.add("|" + L, kIdentifiable);
                continue;
            }
            std::string entry = L + "|" + (o.numbers ? "15:" : "") + "Pläne";
            tree.add(entry, kEntry + switchedOn(s));
            note(s, entry);
            if (o.icons) tree.add("|" + L, identifyState(s));
            // The head is passed without the "15:" of the parent entry; only the last part of a
            // plan's path carries a number prefix.
            addPlans(tree, s, o, L + "|Pläne|", "16:");
            continue;
        }
        for (const std::string& T : spec_listItems(D)) {
            DBSegment* s = spec_layerSegmentOfDirectory(T.c_str(), ctx, nullptr);
            if (!s) {
                if (o.icons) tree.add("|" + L, kIdentifiable);
                continue;
            }
            if (o.icons) tree.add("|" + L, identifyState(s));
            std::string entry = L + "|" + (o.numbers ? "12:" : "") + "Layer|" + (o.numbers ? "13:" : "") + T;
            tree.add(entry, kEntry + switchedOn(s));
            note(s, entry);
            addPlans(tree, s, o, L + "|Layer|" + T + "|", "14:");
        }
    }
    // The segments left over are shown only with details, and `seen` is filled only in that case.
    if (!o.details) return;
    std::vector<DBSegment*> segments;
    for (DBSegment* s = DBfirstSegment(ctx); s; s = DBnextSegment(s))
        segments.push_back(s);
    if (o.reverse) std::reverse(segments.begin(), segments.end());
    for (DBSegment* s : segments) {
        int n = DBidFromSegment(s);
        // The range tests stand before the look into `seen`, which a negative number would index
        // out of bounds.
        if (n >= SEG_FIRST_SYSTEM || n < 0 || seen[static_cast<std::size_t>(n)]) continue;
        tree.add((o.numbers ? "17:" : "") + std::to_string(n), kEntry + switchedOn(s));
        if (o.icons) tree.add("|" + std::to_string(n), identifyState(s));
        char head[24];
        std::snprintf(head, sizeof head, "%03d|", n);
        addPlans(tree, s, o, head, "18:");
    }
}

// The settings are read first so that the other bits of the state word survive; SGM_STATE limits
// the write to that word.
void setNotIdentifiable(DBSegment* s, bool on) {
    SegmentSettings ss{};
    DBreturnSegmentSettings(s, &ss, 1);
    ss.stateWord = static_cast<uint16_t>(on ? (ss.stateWord | 2) : (ss.stateWord & ~2));
    DBmodifySegmentSettings(s, SGM_STATE, &ss, 1);
}

// The layer is either a segment number or a name. A text that atoi reads as nonzero is taken as a
// number, so "12abc" means segment 12. The icon entry is added after the change and its state is
// read back from the segment.
void setLayerNoIdentify(WorkFile* ctx, const Tree& tree, long flag, const std::string& layer) {
    if (int n = std::atoi(layer.c_str()); n != 0) {
        DBSegment* s = DBsegmentFromID(ctx, n);
        // A segment that isn't there yet is added, so that there is something to hold the state.
        if (!s) s = DBaddSegment(ctx, n);
        if (!s) return;
        setNotIdentifiable(s, flag != 0);
        tree.add("|" + std::to_string(n), identifyState(s));
        return;
    }
    Bases b = basesOf(ctx, layer);
    std::string D = text(ctx, b.property + ".Verzeichnis");
    std::vector<std::string> directories;
    // The same rule as in fillEnquiryLayerTree, so that the state is set on the directories whose
    // icons the tree shows.
    if (D.find(',') == std::string::npos && SYSstrcasecmp(D.c_str(), layer.c_str()) == 0)
        directories.push_back(layer);
    else
        directories = spec_listItems(D);
    for (const std::string& d : directories) {
        int n = 0;
        DBSegment* s = spec_layerSegmentOfDirectory(d.c_str(), ctx, &n);
        // Without a number no segment can be added. The work ends here, and directories already
        // handled keep their new state.
        if (!s && n == 0) return;
        if (!s) s = DBaddSegment(ctx, n);
        if (!s) return;
        setNotIdentifiable(s, flag != 0);
        tree.add("|" + layer, identifyState(s));
    }
}

// The position in this list is the index io_DirName passes to DBgetPath, so an entry moved or
// inserted would yield the path of another variable. PLM$DBB at 0 agrees with the DBgetPath(0) in
// spec_layerSegmentOfDirectory.
constexpr const char* kPathVariables[] = {
    "PLM$DBB",        "PLM$RASTER",     "PLM$PARAMETER",   "PLM$TABLES_CHECK",   "PLM$TABLES_TOOL",
    "PLM$TABLES_SIG", "PLM$TABLES_SYM", "PLM$TABLES_HEA",  "PLM$TABLES_DLT",     "PLM$TABLES_CHAR",
    "PLM$TABLES_TEX", "PLM$TABLES_RPO", "PLM$TABLES_ATX",  "PLM$TABLES_CLASSES", "PLM$BATCH",
    "PLM$MENUE",      "PLM$REPORT",     "PLM$PLOTFILES",   "PLM$RESULT",         "PLM$DATABASE",
    "PLM$DATA",       "PLM$DATA_OUT",   "PLM$DATA_EXTERN", "PLM$WORKFILE",       "PLM$BITMAP",
    "PLM$WWW",        "PLM$DOC",        "PLM$HELP",        "PLM$TABLES_LIB"};

} // namespace

// The first two arguments are the dialog and its field. NOIDENTIFY works only together with LAYER
// and then changes that layer's state without filling the tree; with one of them alone the tree is
// filled as usual.
TERVALO_EXPORT CommandResult AuskunftLayers(int argc, char** argv, WorkFile* ctx) {
    if (argc < 2) return 1;
    Tree tree{DBgetIOpipes(ctx), static_cast<DialogId>(std::atoi(argv[0])), std::atoi(argv[1])};
    int32_t flag = 0;
    const char* layer = SYShasValueSwitchText(argc, argv, "LAYER");
    if (SYShasValueSwitchLong(argc, argv, "NOIDENTIFY", &flag) && layer) {
        setLayerNoIdentify(ctx, tree, flag, layer);
        return 0;
    }
    FillOptions o;
    o.details = SYShasSwitch(argc, argv, "details") != 0;
    o.numbers = SYShasSwitch(argc, argv, "numbers") != 0;
    o.reverse = SYShasSwitch(argc, argv, "reverse") != 0;
    o.icons = SYShasSwitch(argc, argv, "ICONS") != 0;
    // A SELECT text of four characters or fewer is ignored, which leaves no plan marked.
    if (const char* sel = SYShasValueSwitchText(argc, argv, "SELECT"); sel && std::strlen(sel) > 4)
        o.marked = DBcast<DBPlan>(SYSparseObjectRef(ctx, sel, PT_PLAN));
    fillEnquiryLayerTree(ctx, tree, o);
    return 0;
}

// Fills a fixed dialog field with entries like "Layer|007|plan", all with state 0. Segments from
// SEG_FIRST_SYSTEM on are left out, and the symbol tables follow under a heading of their own.
TERVALO_EXPORT CommandResult ViewLoadedTables2(int argc, char** argv, WorkFile* ctx) {
    if (argc >= 1 && SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "VLT", 1, MSG_HELP_CONSOLE);
        return 0;
    }
    Tree tree{DBgetIOpipes(ctx), kLoadedTablesDialog, kLoadedTablesField};
    if (DBfirstSegment(ctx)) tree.add("Layer", 0);
    for (DBSegment* s = DBfirstSegment(ctx); s; s = DBnextSegment(s)) {
        int n = DBidFromSegment(s);
        if (n >= SEG_FIRST_SYSTEM) continue;
        char head[24];
        std::snprintf(head, sizeof head, "Layer|%03d", n);
        tree.add(head, 0);
        for (DBPlan* p = DBfirstPlanOfSegment(s); p; p = DBnextPlanOfSegment(p)) {
            PlanSettings ps{};
            if (DBreturnPlanSettings(p, &ps, 1) == 0) tree.add(std::string(head) + "|" + ps.name, 0);
        }
    }
    DBSegment* symbols = DBsegmentFromID(ctx, 65534);
    // The heading is added only when there is at least one plan to stand under it.
    if (symbols && DBfirstPlanOfSegment(symbols)) {
        tree.add("Symboltabellen", 0);
        for (DBPlan* p = DBfirstPlanOfSegment(symbols); p; p = DBnextPlanOfSegment(p)) {
            PlanSettings ps{};
            if (DBreturnPlanSettings(p, &ps, 1) == 0) tree.add(std::string("Symboltabellen|") + ps.name, 0);
        }
    }
    return 0;
}

// Answers the directory as a text result: with STANDARD the standard path, otherwise the full path
// built from the variable's value and that standard. Without an argument the answer is ".\".
TERVALO_EXPORT CommandResult io_DirName(int argc, char** argv, WorkFile* ctx) {
    if (argc >= 1 && SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "io_DirName", 1, MSG_HELP_CONSOLE);
        return 0;
    }
    if (argc < 1) return CR_fromText(SYSstrdup(".\\"));
    const char* standard = ".\\";
    // Names are compared without regard to case; a name not in the list keeps ".\" as its
    // standard.
    for (int i = 0; i < static_cast<int>(sizeof kPathVariables / sizeof kPathVariables[0]); ++i)
        if (SYSstrcasecmp(argv[0], kPathVariables[i]) == 0) standard = DBgetPath(i);
    if (SYShasSwitch(argc, argv, "STANDARD")) return CR_fromText(SYSstrdup(standard));
    char value[CORE_PATH_MAX] = "";
    char full[CORE_PATH_MAX] = "";
    DBgetVariableText(ctx, argv[0], value, "", 8);
    // When the path can't be built the answer is an empty text, not the standard. The buffer ends
    // with this call, so the result gets a copy.
    if (SYSfullPath(argv[0], "", "", "", full, standard, value, 0, sizeof full) != 0) full[0] = '\0';
    return CR_fromText(SYSstrdup(full));
}

// The check box of the enquiry dialogs for the automatic reloading: on, off, and its state.
TERVALO_EXPORT CommandResult AktualisiereEin(int, char**, WorkFile* ctx) {
    return DBautoLoad(ctx, 1);
}
TERVALO_EXPORT CommandResult AktualisiereAus(int, char**, WorkFile* ctx) {
    return DBautoLoad(ctx, 0);
}
TERVALO_EXPORT CommandResult AktualisiereStatus(int, char**, WorkFile* ctx) {
    return DBautoLoad(ctx, 2);
}
