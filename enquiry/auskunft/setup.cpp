// AuskunftWorkproc SETUP: the steps of the plan-type setup dialogs. They keep the name lists of plan types,
// layers, selections and searches, fill the dialog lists and open the edit dialogs with the stored values;
// the dialogs' own commands write edited values back.
//
// Lists are compared without regard to letter case. Removing an item removes only its name from the list; its
// own variables stay, so that a name added again finds its settings.
#include <cstdlib>
#include <string>
#include <vector>

#include "ausk.h"

namespace ausk {
namespace {

// Carries out one setup step per call on the stored plan types, their layers, selections, searches
// and themes. ausk_setup matches its first argument against a table of actions, checks the word
// count and calls the step. The steps share no state in memory: settings are text variables named
// by typeKey, such as Auskunft.Planarten.A.Suchenliste, and a name list is one comma-separated
// text. Adding and removing change the variable and the dialog's list field together, so that both
// show the same names. The change steps open a numbered dialog, copy variables into its fields and
// then call answer().
std::string typeKey(const std::string& type, const std::string& key) {
    return "Auskunft.Planarten." + type + "." + key;
}

// With the list Kataster,Wasser the name WASSER counts as present, which is what makes addItem
// refuse it.
bool listHas(const std::string& list, const std::string& name) {
    for (const std::string& item : ausk_items(list))
        if (ausk_sameName(item, name)) return true;
    return false;
}

// The list writes of addItem and removeItem both go through here, so that they pass the same last
// argument 8 as the variable writes in the other enquiry files.
void setVar(WorkFile* ctx, const std::string& name, const std::string& value) {
    DBsetVariableText(ctx, name.c_str(), value.c_str(), 8);
}

// Adds a name to a list and to its list field; false (with the box) when it is listed already.
bool addItem(WorkFile* ctx, const std::string& listName, std::intptr_t dialog, int field,
             const std::string& name, int traceMessage) {
    std::string list = ausk_text(ctx, listName);
    // A traceMessage of 0 keeps the list out of the trace, as PLANART_NEU asks. Otherwise the text
    // reported is the list before the new name joins it.
    if (traceMessage && ausk_trace(ctx))
        SYSmessageEx(ctx, "Auskunft", traceMessage, MSG_REPORT, nullptr, list.c_str());
    // Checked before the field and the variable are touched, so a refused name leaves both as they
    // were.
    if (listHas(list, name)) {
        ausk_info(ctx, "Name existiert schon", "Auskunft");
        return false;
    }
    ausk_addEntry(ctx, dialog, field, name);
    // The first name is stored without a comma: an empty list and A give A, and adding B then
    // gives A,B.
    setVar(ctx, listName, list.empty() ? name : list + "," + name);
    return true;
}

// Rebuilds the list instead of cutting the name out: the field is emptied, and the items that
// differ from the name go back into the field and into kept in their old order. Every match drops
// out, so A,b,B,C without b becomes A,C. Removing the last name stores an empty text.
void removeItem(WorkFile* ctx, const std::string& listName, std::intptr_t dialog, int field,
                const std::string& name) {
    std::string list = ausk_text(ctx, listName);
    ausk_emptyList(ctx, dialog, field);
    std::string kept;
    bool met = false;
    for (const std::string& item : ausk_items(list)) {
        if (ausk_sameName(item, name)) {
            met = true;
            continue;
        }
        // The comma is written only when kept already holds an item, so dropping the first name
        // leaves no leading comma.
        kept += (kept.empty() ? "" : ",") + item;
        ausk_addEntry(ctx, dialog, field, item);
    }
    if (met || !list.empty()) {
        ausk_setField(ctx, dialog, field, "");
        setVar(ctx, listName, kept);
    } else {
        ausk_info(ctx, "Name existiert nicht", "Auskunft");
    }
}

// The field is emptied first, since the entries are appended and would otherwise join those of an
// earlier filling.
void fillList(WorkFile* ctx, std::intptr_t dialog, int field, const std::string& list) {
    ausk_emptyList(ctx, dialog, field);
    for (const std::string& item : ausk_items(list))
        ausk_addEntry(ctx, dialog, field, item);
}

// "MakeDialogBox <n>" with a title in double quotes.
std::string dialogCommand(int number, const std::string& title) {
    std::string command = "MakeDialogBox " + std::to_string(number);
    if (!title.empty()) command += " " + ausk_quote(title);
    return command;
}

std::string orDefault(const std::string& value, const char* fallback) {
    return value.empty() ? fallback : value;
}

void changePlanType(WorkFile* ctx, const std::string& type) {
    DialogScope d(ctx, dialogCommand(26, "Planart " + type + " bearbeiten"), 26);
    ausk_setField(ctx, 26, 106, type);
    // The lists shown are those of the current plan type ("Auskunft.Planart"), which the enquiry works on.
    fillList(ctx, 26, 102, ausk_text(ctx, "Auskunft.Planart->Suchenliste"));
    fillList(ctx, 26, 109, ausk_text(ctx, "Auskunft.Planart->Layerliste"));
    d.answer();
}

// The base ends in a dot, so the keys are appended directly: type A and layer L read the icon from
// Auskunft.Planarten.A.Layer.L.Icon.
void changeLayer(WorkFile* ctx, const std::string& type, const std::string& layer) {
    std::string base = typeKey(type, "Layer." + layer + ".");
    DialogScope d(ctx, dialogCommand(31, "Layer " + type + " bearbeiten"), 31);
    ausk_setField(ctx, 31, 102, type);
    ausk_setField(ctx, 31, 103, layer);
    ausk_setField(ctx, 31, 128, layer);
    ausk_setField(ctx, 31, 107, ausk_text(ctx, base + "Datenformat"));
    ausk_setField(ctx, 31, 105, ausk_text(ctx, base + "Verzeichnis"));
    // Readonly holds two independent bits: 1 ticks field 111 and 2 ticks field 122. A value of 0
    // ticks neither, 2 ticks 122 alone and 3 ticks both; higher bits have no effect here.
    long readOnly = ausk_long(ctx, base + "Readonly", 0);
    ausk_setCheck(ctx, 31, 111, (readOnly & 1) ? 1 : 0);
    ausk_setCheck(ctx, 31, 122, (readOnly & 2) ? 1 : 0);
    std::string scale = ausk_text(ctx, base + "DisplayScale");
    // DisplayScale holds one value or two parted by a comma: 500,2000 puts 500 in field 119 and
    // 2000 in 121. For a plain 500 find returns npos, so substr gives the whole text to 119 and
    // 121 is emptied. Without the npos test, npos + 1 would wrap to 0 and repeat the whole text in
    // 121.
    std::size_t comma = scale.find(',');
    ausk_setField(ctx, 31, 119, scale.substr(0, comma));
    ausk_setField(ctx, 31, 121, comma == std::string::npos ? "" : scale.substr(comma + 1));
    std::string icon = orDefault(ausk_text(ctx, base + "Icon"), "10034");
    ausk_setField(ctx, 31, 110, icon);
    ausk_setField(ctx, 31, 126, icon);
    std::string selections = ausk_text(ctx, base + "Selektionen");
    std::string reference = ausk_text(ctx, base + "Reference");
    // The layer's own selections win, and the reference is followed only when there are none. The
    // reference carries no trailing dot, which is why one is added here while base already ends
    // with it. The other fields show the layer's own values even when a reference is set.
    if (selections.empty() && !reference.empty()) selections = ausk_text(ctx, reference + ".Selektionen");
    fillList(ctx, 31, 113, selections);
    d.answer();
}

// Both names are part of the base, because selections hang below their layer: type A, layer L and
// selection S read Auskunft.Planarten.A.Layer.L.Selektion.S.Groups.
void changeSelection(WorkFile* ctx, const std::string& type, const std::string& layer,
                     const std::string& sel) {
    std::string base = typeKey(type, "Layer." + layer + ".Selektion." + sel + ".");
    DialogScope d(ctx, dialogCommand(45, "Layer " + type + " bearbeiten"), 45);
    ausk_setField(ctx, 45, 102, type);
    ausk_setField(ctx, 45, 103, layer);
    ausk_setField(ctx, 45, 112, sel);
    ausk_setField(ctx, 45, 110, orDefault(ausk_text(ctx, base + "Icon"), "10040"));
    ausk_setField(ctx, 45, 105, ausk_text(ctx, base + "Groups"));
    d.answer();
}

// Pairs a dialog field with the last part of a variable name; changeSearch fills it with string
// literals, so the key pointers stay valid.
struct FieldKey {
    int field;
    const char* key;
};

// Copies plain texts; values that need a default, a check box or a conversion are set by
// changeSearch itself. Field numbers have a meaning only within their dialog: 108 takes Praefix in
// dialog 49 but X1Spalte in dialog 28.
void fillSearchDialog(WorkFile* ctx, int dialog, const std::string& base,
                      const std::vector<FieldKey>& fields) {
    for (const FieldKey& f : fields)
        ausk_setField(ctx, dialog, f.field, ausk_text(ctx, base + f.key));
}

void changeSearch(WorkFile* ctx, const std::string& type, const std::string& search) {
    std::string base = typeKey(type, "Suche." + search + ".");
    // Art picks the dialog: Plangruppen and Planlisten share 49, ObjektEinfach uses 28 and
    // GemStrHnr uses 32. With another value no dialog is opened.
    std::string kind = ausk_text(ctx, base + "Art");
    if (ausk_sameName(kind, "Plangruppen") || ausk_sameName(kind, "Planlisten")) {
        DialogScope d(ctx, "MakeDialogBox 49", 49);
        ausk_setField(ctx, 49, 119, type);
        ausk_setField(ctx, 49, 104, search);
        fillSearchDialog(ctx, 49, base,
                         {{100, "Database"},
                          {102, "ObjektSpalte"},
                          {106, "Tabelle"},
                          {115, "Muster"},
                          {108, "Praefix"},
                          {112, "Bedingung"}});
        ausk_setField(ctx, 49, 122, orDefault(ausk_text(ctx, base + "Icon"), "10017"));
        d.answer();
    } else if (ausk_sameName(kind, "ObjektEinfach")) {
        DialogScope d(ctx, "MakeDialogBox 28", 28);
        ausk_setField(ctx, 28, 119, type);
        ausk_setField(ctx, 28, 104, search);
        fillSearchDialog(ctx, 28, base,
                         {{100, "Database"},
                          {102, "ObjektSpalte"},
                          {106, "Tabelle"},
                          {108, "X1Spalte"},
                          {114, "X2Spalte"},
                          {110, "Y1Spalte"},
                          {115, "Y2Spalte"},
                          {112, "Bedingung"},
                          {116, "Bereich"}});
        ausk_setField(ctx, 28, 122, orDefault(ausk_text(ctx, base + "Icon"), "10017"));
        d.answer();
    } else if (ausk_sameName(kind, "GemStrHnr")) {
        DialogScope d(ctx, "MakeDialogBox 32", 32);
        ausk_setField(ctx, 32, 107, type);
        ausk_setField(ctx, 32, 108, search);
        fillSearchDialog(ctx, 32, base,
                         {{110, "Database"},
                          {116, "GemeindeTabelle"},
                          {117, "StrassenTabelle"},
                          {118, "PositionsTabelle"},
                          {122, "GemNameSpalte"},
                          {123, "GemNummerSpalte"},
                          {129, "StrGemSpalte"},
                          {127, "StrNameSpalte"},
                          {128, "StrNummerSpalte"},
                          {134, "GSHGemSpalte"},
                          {135, "GSHStrSpalte"},
                          {136, "GSHHnrSpalte"},
                          {144, "GSHX1Spalte"},
                          {145, "GSHX2Spalte"},
                          {146, "GSHY1Spalte"},
                          {147, "GSHY2Spalte"},
                          {138, "Bereich"}});
        // Any nonzero number ticks the box, unlike Readonly of a layer, where single bits count.
        ausk_setCheck(ctx, 32, 102, ausk_long(ctx, base + "ShowGemNr", 0) ? 1 : 0);
        // Batch and PreBatch pass through ausk_expandLineBreaks before they are shown. The table
        // above hands its texts on as stored, so these two cannot simply move into it.
        ausk_setField(ctx, 32, 142, ausk_expandLineBreaks(ausk_text(ctx, base + "Batch")));
        ausk_setField(ctx, 32, 151, ausk_expandLineBreaks(ausk_text(ctx, base + "PreBatch")));
        ausk_setField(ctx, 32, 140, orDefault(ausk_text(ctx, base + "Icon"), "10017"));
        d.answer();
    }
}

// The name joins the list before the dialog opens, and nothing here takes it back afterwards. A
// name that is listed already ends the step without a dialog.
void newSearch(WorkFile* ctx, const std::string& type, const std::string& search) {
    if (!addItem(ctx, typeKey(type, "Suchenliste"), 26, 102, search, 12)) return;
    DialogScope d(ctx, "MakeDialogBox 27", 27);
    ausk_setField(ctx, 27, 102, type);
    ausk_setField(ctx, 27, 103, search);
    // The first four names are the ones changeSearch looks for in Art, so a renamed kind must be
    // changed in both places.
    for (const char* kind : {"ObjektEinfach", "GemStrHnr", "Plangruppen", "Planlisten", "Dialog"})
        ausk_addEntry(ctx, 27, 100, kind);
    d.answer();
}

} // namespace

// Returns 0 on every path, also for an unknown action, so the result does not tell a caller
// whether anything was done.
CommandResult ausk_setup(int argc, char** argv, WorkFile* ctx) {
    if (argc < 2) return 0;
    const std::string sub = argv[1];
    // Gives an empty text for an argument that was not passed, so type, a and b can be read before
    // the branch is known.
    auto word = [&](int i) { return std::string(argc > i ? argv[i] : ""); };
    struct Action {
        const char* name;
        // The smallest argc accepted, counting the command word in argv[0] and the action name:
        // PLANART_LAYER_NEU needs 4, those two plus type and layer. Extra words do no harm to the
        // check.
        int words;
    };
    static const Action kActions[] = {{"PLANART_NEU", 3},           {"PLANART_DEL", 3},
                                      {"PLANART_CHANGE", 3},        {"PLANART_LAYER_NEU", 4},
                                      {"PLANART_LAYER_CHANGE", 4},  {"PLANART_LAYER_DEL", 4},
                                      {"PLANART_LAYER_SEL_NEU", 5}, {"PLANART_LAYER_SEL_CHANGE", 5},
                                      {"PLANART_LAYER_SEL_DEL", 5}, {"PLANART_SUCHE_NEU", 4},
                                      {"PLANART_SUCHE_CHANGE", 4},  {"PLANART_SUCHE_DEL", 4},
                                      {"PLANART_THEMA_COPY", 5}};
    const Action* action = nullptr;
    for (const Action& a : kActions)
        if (ausk_sameName(sub, a.name)) action = &a;
    if (!action) {
        ausk_info(ctx, "Falsche Funktion", "");
        return 0;
    }
    // Too few words end the call silently, whereas an unknown action shows a box.
    if (argc < action->words) return 0;
    std::string type = word(2), a = word(3), b = word(4);
    // Takes the table's spelling, not the typed one: the search ignores letter case but the
    // comparisons below do not, so planart_neu still reaches its branch. A new action needs both a
    // table row and a branch.
    std::string s = action->name;
    if (s == "PLANART_NEU") {
        addItem(ctx, "Auskunft.Planartenliste", 25, 100, type, 0);
    } else if (s == "PLANART_DEL") {
        removeItem(ctx, "Auskunft.Planartenliste", 25, 100, type);
    } else if (s == "PLANART_CHANGE") {
        changePlanType(ctx, type);
    } else if (s == "PLANART_LAYER_NEU") {
        addItem(ctx, typeKey(type, "Layerliste"), 26, 109, a, 11);
    } else if (s == "PLANART_LAYER_CHANGE") {
        changeLayer(ctx, type, a);
    } else if (s == "PLANART_LAYER_DEL") {
        removeItem(ctx, typeKey(type, "Layerliste"), 26, 109, a);
    } else if (s == "PLANART_LAYER_SEL_NEU") {
        addItem(ctx, typeKey(type, "Layer." + a + ".Selektionen"), 31, 113, b, 10);
    } else if (s == "PLANART_LAYER_SEL_CHANGE") {
        changeSelection(ctx, type, a, b);
    } else if (s == "PLANART_LAYER_SEL_DEL") {
        removeItem(ctx, typeKey(type, "Layer." + a + ".Selektionen"), 31, 113, b);
    } else if (s == "PLANART_SUCHE_NEU") {
        newSearch(ctx, type, a);
    } else if (s == "PLANART_SUCHE_CHANGE") {
        changeSearch(ctx, type, a);
    } else if (s == "PLANART_SUCHE_DEL") {
        removeItem(ctx, typeKey(type, "Suchenliste"), 26, 102, a);
    } else if (s == "PLANART_THEMA_COPY") {
        ausk_copyTheme(ctx, type, a, b);
    }
    return 0;
}

} // namespace ausk
