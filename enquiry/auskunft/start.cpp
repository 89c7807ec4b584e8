// The start of the enquiry mode: the module start hook, the plan-type setup dialog, AuskunftStart, which builds
// the enquiry menus and enters the mode, and AuskunftNewProfile, which stops the current plan type and starts
// another.
//
// Switching runs, in this order: the pre-stop batch (a result of 10 vetoes the switch), the removal of the old
// entries, the stop batch, the new current plan type, its entries, the layer selection, the start batch.
#include <cstdlib>
#include <string>

#include "ausk.h"

namespace ausk {
namespace {

// Builds the enquiry menus and switches between plan types. AuskunftStart adds one menu entry per
// plan type, whose command calls AuskunftNewProfile, and that swaps the search, theme, settings
// and layer entries. The link between them is the variable Auskunft.Planart, which holds a full
// name such as Auskunft.Planarten.A and through which the settings of the current type are read.
// Window and captions are worked out anew on each call, so removal names the same entries only
// while Auskunft.Menüfenster, Auskunft.Dedicated and the message texts are unchanged since they
// were added.
const std::string kEsc = "\x1b";

struct Mode {
    int window = -2;
    bool dedicated = true;
};

// A stored window of 0 counts as not set and becomes -2, so window 0 cannot be chosen by this
// variable.
Mode modeOf(WorkFile* ctx) {
    Mode m;
    long w = ausk_long(ctx, "Auskunft.Menüfenster", 0);
    m.window = w == 0 ? -2 : static_cast<int>(w);
    m.dedicated = ausk_long(ctx, "Auskunft.Dedicated", 1) != 0;
    return m;
}

// Adding and removing must pass the same pair of message numbers, since the caption is what
// identifies a menu.
std::string title(WorkFile* ctx, const Mode& m, int dedicated, int shared) {
    return ausk_message(ctx, m.dedicated ? dedicated : shared);
}

// Two spaces stand in for an empty message, so the layer menu calls never receive an empty
// caption.
std::string directoryCaption(WorkFile* ctx) {
    std::string c = ausk_message(ctx, 19);
    return c.empty() ? "  " : c;
}

// The flag's value is used as a pointer to text; null or an empty text gives DE, which leads to
// keys such as NameDE.
std::string language() {
    const char* l = reinterpret_cast<const char*>(SYSglobalFlag(GF_LANGUAGE));
    return l && *l ? l : "DE";
}

// Fixed positions apply only in dedicated mode, where 4, 5 and 6 follow the plan type menu at 3.
// Otherwise -1 is passed.
void addPopup(WorkFile* ctx, const Mode& m, const std::string& caption, int position) {
    IOaddItemToMenu(DBgetIOpipes(ctx), 1, m.window, 0x10, 0, caption.c_str(), m.dedicated ? position : -1, 0, "", 0,
                    nullptr, nullptr, 0);
}

// Each popup is added before the call that fills it under the same caption. A change to the
// captions here must be repeated in removeEntries.
void addEntries(WorkFile* ctx, const Mode& m, const char* type, bool entering) {
    std::string searches = title(ctx, m, 1, 2), themes = title(ctx, m, 20, 21), layers = title(ctx, m, 3, 4);
    addPopup(ctx, m, searches, 4);
    ausk_addSearchMenu(ctx, m.window, searches.c_str(), type);
    addPopup(ctx, m, themes, 5);
    ausk_addThemeMenu(ctx, m.window, themes.c_str(), type);
    ausk_addSettingsButton(ctx, m.window, type);
    addPopup(ctx, m, layers, 6);
    ausk_addLayerMenu(m.window, layers.c_str(), ctx, directoryCaption(ctx).c_str(), type, entering);
}

void removeEntries(WorkFile* ctx, const Mode& m, const char* type) {
    ausk_removeSearchMenu(ctx, m.window, title(ctx, m, 1, 2).c_str(), type);
    ausk_removeThemeMenu(ctx, m.window, title(ctx, m, 20, 21).c_str(), type);
    ausk_removeSettingsButton(ctx, m.window, type);
    ausk_removeLayerMenu(m.window, title(ctx, m, 3, 4).c_str(), ctx, directoryCaption(ctx).c_str(), type);
}

// Drops the sequence's result, so a batch whose result matters, such as the pre-stop batch, must
// call ausk_runSequence itself.
void run(WorkFile* ctx, const std::string& text) {
    if (!text.empty()) ausk_runSequence(ctx, text);
}

} // namespace
} // namespace ausk

using namespace ausk;

TERVALO_EXPORT CommandResult USERinit(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    (void)argv;
    DBsetVariableText(ctx, "Installed.Auskunft", "1", 8);
    return 0;
}

TERVALO_EXPORT CommandResult AuskunftSetup(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    (void)argv;
    DialogScope d(ctx, "MakeDialogBox 25", 25);
    IOPipes* pipes = DBgetIOpipes(ctx);
    IOdialogDeleteListboxEntries(pipes, 25, 100);
    std::string current = ausk_text(ctx, "Auskunft.Planart");
    // Keeps what follows the last dot, as the list holds short names: Auskunft.Planarten.A gives
    // A. A text without a dot is kept whole, and an empty one matches no entry.
    std::string last = current.substr(current.rfind('.') == std::string::npos ? 0 : current.rfind('.') + 1);
    for (const std::string& P : ausk_items(ausk_text(ctx, "Auskunft.Planartenliste"))) {
        IOdialogAddEntry(pipes, 25, 100, P.c_str(), 0, 0, 0);
        if (!last.empty() && ausk_sameName(P, last)) IOchangeDialogEntry(pipes, 25, 100, P.c_str(), 0);
    }
    d.answer();
    return 0;
}

TERVALO_EXPORT CommandResult AuskunftStart(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    (void)argv;
    int tb = 9;
    ausk_toolbarKind(tb, ctx);
    Mode m = modeOf(ctx);
    if (ausk_trace(ctx)) SYSmessageEx(ctx, "Start", 1, MSG_REPORT, nullptr, m.window);
    std::string list = ausk_text(ctx, "Auskunft.Planartenliste");
    bool single = !list.empty() && list.find(',') == std::string::npos;
    std::string types = ausk_message(ctx, m.dedicated ? 13 : 14);
    IOPipes* pipes = DBgetIOpipes(ctx);
    IOaddItemToMenu(pipes, 1, m.window, 0x10, 0, types.c_str(), m.dedicated ? 3 : -1, 0, "", 0, nullptr, nullptr, 0);
    SYSsleep(100);
    for (const std::string& P : ausk_items(list)) {
        std::string name = ausk_text(ctx, "Auskunft.Planarten." + P + ".Name" + language());
        // LocalName is read only when the language's variable does not exist. One that exists but
        // is empty goes straight to the next fallback, the list name P.
        if (!ausk_exists(ctx, "Auskunft.Planarten." + P + ".Name" + language()))
            name = ausk_text(ctx, "Auskunft.Planarten." + P + ".LocalName");
        if (name.empty()) name = P;
        std::string templ = ausk_message(ctx, 27);
        ausk_replacePositional(templ, 1, P);
        std::string command = "%?(message(18))?(" + templ + "):(" + kEsc + "AuskunftNewProfile " +
                              ausk_quote("Auskunft.Planarten." + P) + "\n)%";
        std::string caption = types + "|" + name;
        IOdeleteItemFromMenu(pipes, 1, m.window, caption.c_str()); // started again: replaced, not doubled
        IOaddItemToMenu(pipes, 1, m.window, 0, 0, caption.c_str(), -1, 0, command.c_str(), 0, nullptr, nullptr, 0);
    }
    SYSsleep(100);
    IOaddMenuToWindow(pipes, tb, m.window);
    SYSsleep(100);
    addEntries(ctx, m, nullptr, false);
    if (!ausk_text(ctx, "Auskunft.Planart->Auskunftformular").empty()) {
        IOdeleteItemFromMenu(pipes, tb, m.window, "Merkblatt");
        IOaddItemToMenu(pipes, tb, m.window, 0, 0, "Merkblatt|Hilfe|10020", -1, 0,
                        (kEsc + "is.MakeDialogBox 30\n").c_str(), 0, nullptr, "App", 0);
    }
    // A sole plan type becomes current by itself: the list A gives Auskunft.Planarten.A. This must
    // precede the restart batch, which is read through that variable.
    if (ausk_text(ctx, "Auskunft.Planart").empty() && single)
        DBsetVariableText(ctx, "Auskunft.Planart", ("Auskunft.Planarten." + list).c_str(), 8);
    run(ctx, ausk_text(ctx, "Auskunft.Planart->Restartbatch"));
    ausk_runSequence(ctx, "AuskunftWorkproc RESELECT");
    return 0;
}

TERVALO_EXPORT CommandResult AuskunftNewProfile(int argc, char** argv, WorkFile* ctx) {
    const char* type = SYSgetNormalArg(argc, argv, 1);
    if (!type || !*type) return 1;
    std::string P = type;
    bool start = SYShasSwitch(argc, argv, "START") != 0, stop = SYShasSwitch(argc, argv, "STOP") != 0;
    // Neither switch means a full switch, as from the menu. START alone adds a type beside the
    // current one, and STOP alone takes the named type away; both leave Auskunft.Planart as it is.
    if (!start && !stop) start = stop = true;
    Mode m = modeOf(ctx);
    if (stop) {
        std::string pre = ausk_text(ctx, "Auskunft.Planart->preStopbatch");
        // The veto comes before anything is removed, so the old type stays fully in place, and the
        // caller still gets 0.
        if (!pre.empty() && ausk_runSequence(ctx, pre) == 10) return 0;
        removeEntries(ctx, m, start ? nullptr : P.c_str());
        // In a full switch the old type's batch is read here, while Auskunft.Planart still names
        // it; after the assignment below the same text would give the new type's batch.
        run(ctx, start ? ausk_text(ctx, "Auskunft.Planart->Stopbatch") : ausk_text(ctx, P + ".Stopbatch"));
    }
    if (start && stop) DBsetVariableText(ctx, "Auskunft.Planart", P.c_str(), 8);
    if (start) addEntries(ctx, m, P.c_str(), true);
    ausk_runSequence(ctx, "AuskunftWorkproc RESELECT");
    if (start) run(ctx, stop ? ausk_text(ctx, "Auskunft.Planart->Startbatch") : ausk_text(ctx, P + ".Startbatch"));
    return 0;
}
