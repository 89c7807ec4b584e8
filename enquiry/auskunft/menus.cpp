// The enquiry's menus and tool bars: the searches, themes and layers of a plan type as entries of pop-ups of
// the menu window and as tool-bar buttons, and the settings button. Builders and removers come in pairs and
// name every entry alike, so that what a plan type added is removed when it stops.
//
// Keys: with a plan type given (its prefix "Auskunft.Planarten.<type>") a key is prefix "." key; without one
// "Auskunft.Planart" "->" key, the current plan type.
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "ausk.h"
#include "layer_variables.h"

namespace ausk {
namespace {

// Starts the lines of a command text that a menu entry or button carries. The listing command that
// addSubFolderEntries dispatches itself goes without it.
const std::string kEsc = "\x1b";

// Null and an empty type both mean the current plan type. prefix and sep stay readable on their
// own because the builders also put them one by one into message texts and command arguments.
struct Keys {
    std::string prefix, sep;
    explicit Keys(const char* type) : prefix(type && *type ? type : "Auskunft.Planart"), sep(type && *type ? "." : "->") {}
    std::string operator()(const std::string& key) const { return prefix + sep + key; }
};

// The result ends the "Name" keys, such as "NameDE", and is half of the key under which
// ausk_message keeps its texts. A flag that is null or empty counts as "DE", so the key is never a
// bare "Name".
std::string language() {
    const char* l = reinterpret_cast<const char*>(SYSglobalFlag(GF_LANGUAGE));
    return l && *l ? l : "DE";
}

std::string lowerText(std::string s) {
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which umlauts have where char is signed.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A plain search without regard to case. Word limits come from the caller, who puts blanks into
// the word: " TEMP " is found in "A TEMP B" but not in "A TEMPO B", nor in "TEMP B", where no
// blank stands before it.
bool hasWord(const std::string& text, const char* word) {
    return lowerText(text).find(lowerText(word)) != std::string::npos;
}

// A layer name may hold '|', which parts the levels of a menu caption. In variable keys the name
// stands with '_' instead: "A|B" is found under "Layer.A_B.".
std::string underscored(std::string s) {
    for (char& c : s)
        if (c == '|') c = '_';
    return s;
}

std::string textWithFallback(WorkFile* ctx, const std::string& first, const std::string& second) {
    char buf[1000] = "";
    spec_getVariableTextWithFallback(ctx, first.c_str(), second.c_str(), buf, sizeof buf, "");
    return buf;
}

long longWithFallback(WorkFile* ctx, const std::string& first, const std::string& second) {
    return spec_getVariableLongWithFallback(ctx, first.c_str(), second.c_str());
}

std::string conditional(const std::string& templ, const std::string& command) {
    return "%?(message(18))?(" + templ + "):(" + command + ")%";
}

// An entry that is there already is replaced, not added twice: the enquiry may be started again.
void addEntry(WorkFile* ctx, int kind, int window, uint32_t style, uint32_t check, const std::string& caption,
              const std::string& command, const char* image, int position = -1) {
    IOPipes* pipes = DBgetIOpipes(ctx);
    // The callers here pass style 0 or 2, so the delete runs before each add. A button is deleted
    // by its name alone: "Einstellungen|Hilfe|10652" goes as "Einstellungen". A menu entry goes by
    // its full caption, since find's npos makes substr take the whole text.
    if (!(style & 0x10)) {
        std::size_t help = kind == 1 ? std::string::npos : caption.find("|Hilfe|");
        IOdeleteItemFromMenu(pipes, kind, window, caption.substr(0, help).c_str());
    }
    IOaddItemToMenu(pipes, kind, window, style, check, caption.c_str(), position, 0, command.c_str(), 0,
                    nullptr, image, 0);
}

// Deletes an entry, and a caption path once more without its last part (the pop-up). A button goes by its
// name, the part of its caption before "|Hilfe|".
void removeEntry(WorkFile* ctx, int kind, int window, const std::string& caption) {
    IOPipes* pipes = DBgetIOpipes(ctx);
    if (kind != 1) {
        IOdeleteItemFromMenu(pipes, kind, window, caption.substr(0, caption.find("|Hilfe|")).c_str());
        return;
    }
    IOdeleteItemFromMenu(pipes, kind, window, caption.c_str());
    // "Themen|Wasser" is deleted first as it stands and then as "Themen". A caption without '|'
    // has no pop-up above it and is done after the first delete.
    std::size_t bar = caption.rfind('|');
    if (kind == 1 && bar != std::string::npos) IOdeleteItemFromMenu(pipes, kind, window, caption.substr(0, bar).c_str());
}

// 9 is the value that lets ausk_toolbarKind choose the bar, so the result is 3, 4 or 5. Adding and
// removing both ask here, so they meet on the same bar as long as SYSTEM.BitmapSize has not
// changed in between.
int toolbar(WorkFile* ctx) {
    int kind = 9;
    ausk_toolbarKind(kind, ctx);
    return kind;
}

// The words of ENTER or LEAVE of a layer's display parameters on its state; writes the state variable and
// clears the layer's segments where the word says so.
void applyStateWords(WorkFile* ctx, const Keys& k, const std::string& L, const std::string& L_, const char* phase,
                     bool& on) {
    std::string params = ausk_text(ctx, k("Layer." + L_ + ".DisplayParams"));
    std::string reference = ausk_text(ctx, k("Layer." + L_ + ".Reference"));
    // A layer with a reference keeps its state with the layer it refers to, so both show and
    // switch the same variable. layerOn picks the key by the same test; the two must agree.
    std::string stateKey = reference.empty() ? k("Layer." + L_ + ".Ein") : k("Layer." + L_ + ".Reference->Ein");
    std::string p = phase;
    // The word is looked for between blanks, so for phase "ENTER" and "EIN" the parameters must
    // hold " ENTER/EIN ". "EMPTY" is not found inside "FORCEEMPTY", because the slash must stand
    // right before it.
    auto word = [&](const char* w) { return hasWord(params, (" " + p + "/" + w + " ").c_str()); };
    auto clear = [&](int keep) {
        std::string dirs = textWithFallback(ctx, k("Layer." + L_ + ".Verzeichnis"),
                                            k("Layer." + L_ + ".Reference->Verzeichnis"));
        // A layer for which neither it nor its reference names a directory is cleared under its
        // own name.
        if (dirs.empty()) dirs = L;
        ausk_clearLayerSegments(ctx, dirs.c_str(), keep);
    };
    // At most one branch runs. EIN, AUS and EMPTY act only when they change the state, and one
    // that has nothing to change lets the next be tried: with both ENTER/EIN and ENTER/AUS given,
    // a layer that is off goes on and one that is on goes off. FORCEEMPTY clears the segments even
    // of a layer that is off. The caller's flag is kept in step with the variable.
    if (word("EIN") && !on) {
        DBsetVariableText(ctx, stateKey.c_str(), "1", 8);
        on = true;
    } else if (word("AUS") && on) {
        DBsetVariableText(ctx, stateKey.c_str(), "0", 8);
        on = false;
    } else if (word("EMPTY") && on) {
        DBsetVariableText(ctx, stateKey.c_str(), "0", 8);
        clear(0);
        on = false;
    } else if (word("FORCEEMPTY")) {
        DBsetVariableText(ctx, stateKey.c_str(), "0", 8);
        clear(1);
        on = false;
    }
}

// A state that was never set counts as on; "0" and any text that does not begin with a number
// count as off, since atol gives 0 for them.
bool layerOn(WorkFile* ctx, const Keys& k, const std::string& L_) {
    std::string reference = ausk_text(ctx, k("Layer." + L_ + ".Reference"));
    std::string v = ausk_text(ctx, reference.empty() ? k("Layer." + L_ + ".Ein") : k("Layer." + L_ + ".Reference->Ein"));
    return v.empty() || std::atol(v.c_str()) != 0;
}

} // namespace

void ausk_toolbarKind(int& kind, WorkFile* ctx) {
    // Any kind other than 9 is the caller's own choice and stays as it is. For 9, SMALL gives 3,
    // NORMAL gives 4, and everything else, the default BIG included, gives 5.
    if (kind != 9) return;
    std::string size = ausk_text(ctx, "SYSTEM.BitmapSize", "BIG");
    kind = ausk_sameName(size, "SMALL") ? 3 : ausk_sameName(size, "NORMAL") ? 4 : 5;
}

// The store takes no positional conversions: the texts name their values as {1}, {2}, ...
void ausk_replacePositional(std::string& text, int n, const std::string& value) {
    ausk_replaceAll(text, "{" + std::to_string(n) + "}", value);
}

std::string ausk_message(WorkFile* ctx, int number) {
    // The texts are kept for the session: the menus of a plan type are removed under the captions they were
    // added with, whatever the store says later.
    static std::mutex lock;
    static std::map<std::pair<std::string, int>, std::string> kept;
    // Held until the return, the call to the store included, so two threads cannot change the map
    // at once or load the same text twice.
    std::lock_guard guard(lock);
    auto key = std::make_pair(language(), number);
    auto it = kept.find(key);
    if (it != kept.end()) return it->second;
    // The text is copied into a string before its buffer is freed. A null result becomes an empty
    // text and is kept like any other, so the store is asked once for each language and number.
    char* t = SYSmessageString("AUSKUNFT_MSG", number, 0);
    std::string s = t ? t : "";
    Free(t);
    // The texts become parts of captions, button names and commands. A line end left on a button's
    // prefix would stand in the middle of its name.
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    (void)ctx;
    return kept[key] = s;
}

void ausk_addSettingsButton(WorkFile* ctx, int window, const char* type) {
    Keys k(type);
    // The variable holds the number of the dialog that the button opens; 0, also the default,
    // means that the plan type has no such button.
    long dialog = ausk_long(ctx, k("settingsTB"), 0);
    if (!dialog) return;
    std::string d = std::to_string(dialog);
    // The hidden position parameter is set before MakeDialogBox, both within one block, so that
    // the box finds its place when it is made. With dialog 120 the parameter is
    // Default.Dialogs.Dialog.120.POS.
    std::string command = kEsc + "WindowSeparatLines\n" + kEsc + "is.Begin /IOBLOCK\n" + kEsc +
                          "InitializeParameter Default.Dialogs.Dialog." + d +
                          ".POS s_concat( s_getOneArg( 1 s_strtok(m_sub(%xf% %p-2x%) .)) : s_getOneArg( 1 "
                          "s_strtok(m_sub(%yf% %p-2y%) .)) ) /HIDDEN\n" +
                          kEsc + "MakeDialogBox " + d + "\n" + kEsc + "End\n";
    addEntry(ctx, toolbar(ctx), window, 0, 0, "Einstellungen|Hilfe|10652", command, "App");
}

void ausk_removeSettingsButton(WorkFile* ctx, int window, const char* type) {
    Keys k(type);
    // The name is the part before "|Hilfe|" of the caption that ausk_addSettingsButton uses; a
    // change there has to be made here too.
    if (ausk_long(ctx, k("settingsTB"), 0)) IOdeleteItemFromMenu(DBgetIOpipes(ctx), toolbar(ctx), window, "Einstellungen");
}

namespace {

// One theme as both the menu and the tool bar need it. caption is the menu path, button is empty
// when the theme has no icon, and the one command serves both.
struct ThemeEntry {
    std::string caption, button, command;
};

// Adding and removing both build their list here, so removal finds the captions again only while
// the theme list, names, icons and invisible flags still read as they did when the menu was added.
std::vector<ThemeEntry> themeEntries(WorkFile* ctx, const std::string& title, const Keys& k) {
    std::vector<ThemeEntry> out;
    for (const std::string& T : ausk_items(ausk_text(ctx, k("Themenliste")))) {
        std::string Tv = T;
        for (char& c : Tv)
            if (c == '|') c = '!';
        if (ausk_long(ctx, k("Thema." + Tv + ".invisible"), 0) != 0) continue;
        // TEMP between blanks in the theme's parameters is handed on as a further word of the
        // command.
        bool temp = hasWord(ausk_text(ctx, k("Thema." + Tv + ".Parameter")), " TEMP ");
        std::string N = ausk_text(ctx, k("Thema." + Tv + ".Name" + language()));
        if (N.empty()) N = T;
        // The message text takes five values: {1} the key prefix, {2} the separator, {3} the
        // theme's name in key form, {4} its name as listed and {5} the name shown.
        std::string templ = ausk_message(ctx, 23);
        ausk_replacePositional(templ, 1, k.prefix);
        ausk_replacePositional(templ, 2, k.sep);
        ausk_replacePositional(templ, 3, Tv);
        ausk_replacePositional(templ, 4, T);
        ausk_replacePositional(templ, 5, N);
        ThemeEntry e;
        e.command = conditional(templ, kEsc + "AuskunftWorkproc EXEC planart_THEMA " + ausk_quote(T) + (temp ? " TEMP" : "") + "\n");
        e.caption = title + "|" + N;
        long icon = ausk_long(ctx, k("Thema." + T + ".Icon"), 0);
        // Message 22 is put before the shown name. With a name "Wasser" and icon 4711 the button
        // is that text, then "Wasser|Hilfe|4711"; the part before "|Hilfe|" is the name it is
        // later deleted by.
        if (icon) e.button = ausk_message(ctx, 22) + N + "|Hilfe|" + std::to_string(icon);
        out.push_back(e);
    }
    return out;
}

struct SearchEntry {
    std::string caption, button, command;
};

std::vector<SearchEntry> searchEntries(WorkFile* ctx, const std::string& title, const Keys& k, bool typed) {
    std::vector<SearchEntry> out;
    for (const std::string& S : ausk_items(ausk_text(ctx, k("Suchenliste")))) {
        if (ausk_long(ctx, k("Suche." + S + ".invisible"), 0) != 0) continue;
        std::string templ = ausk_message(ctx, 25);
        ausk_replacePositional(templ, 1, k.prefix);
        ausk_replacePositional(templ, 2, k.sep);
        ausk_replacePositional(templ, 3, S);
        std::string line = kEsc + "AuskunftWorkproc EXEC planart_suche " + ausk_quote(S);
        // With a plan type given, the command also carries its key prefix with a dot, such as
        // "Auskunft.Planarten.X.", so that it names the type the search belongs to. For the
        // current plan type the search's name is enough.
        if (typed) line += " " + ausk_quote(k.prefix + ".");
        line += "\n";
        SearchEntry e;
        e.command = conditional(templ, line);
        // Name and icon may come from the search itself or, through its reference, from the search
        // of the same name there. With neither name set, the listed name is shown.
        std::string N = textWithFallback(ctx, k("Suche." + S + ".Name" + language()),
                                         k("Suche." + S + ".Reference->Suche." + S + ".Name" + language()));
        if (N.empty()) N = S;
        e.caption = title + "|" + N;
        long icon = longWithFallback(ctx, k("Suche." + S + ".Icon"), k("Suche." + S + ".Reference->Suche." + S + ".Icon"));
        if (icon) e.button = ausk_message(ctx, 16) + N + "|Hilfe|" + std::to_string(icon);
        out.push_back(e);
    }
    return out;
}

} // namespace

void ausk_addThemeMenu(WorkFile* ctx, int window, const char* title, const char* type) {
    Keys k(type);
    int tb = toolbar(ctx);
    for (const ThemeEntry& e : themeEntries(ctx, title, k)) {
        addEntry(ctx, 1, window, 0, 0, e.caption, e.command, nullptr);
        if (!e.button.empty()) addEntry(ctx, tb, window, 0, 0, e.button, e.command, "App");
    }
}

void ausk_removeThemeMenu(WorkFile* ctx, int window, const char* title, const char* type) {
    Keys k(type);
    int tb = toolbar(ctx);
    // The list is built anew from the variables, not remembered from the adding, so this has to
    // run while the plan type's variables are still in place.
    auto entries = themeEntries(ctx, title, k);
    for (const ThemeEntry& e : entries) {
        removeEntry(ctx, 1, window, e.caption);
        if (!e.button.empty()) removeEntry(ctx, tb, window, e.button);
    }
    if (!entries.empty()) IOdeleteItemFromMenu(DBgetIOpipes(ctx), tb, window, "AuskunftSeparator");
}

void ausk_addSearchMenu(WorkFile* ctx, int window, const char* title, const char* type) {
    Keys k(type);
    int tb = toolbar(ctx);
    // The last argument is the same test that Keys makes for its prefix, so a null or empty type
    // means the current plan type in both.
    for (const SearchEntry& e : searchEntries(ctx, title, k, type && *type)) {
        addEntry(ctx, 1, window, 0, 0, e.caption, e.command, nullptr);
        if (!e.button.empty()) addEntry(ctx, tb, window, 0, 0, e.button, e.command, "App");
    }
}

void ausk_removeSearchMenu(WorkFile* ctx, int window, const char* title, const char* type) {
    Keys k(type);
    int tb = toolbar(ctx);
    auto entries = searchEntries(ctx, title, k, type && *type);
    for (const SearchEntry& e : entries) {
        removeEntry(ctx, 1, window, e.caption);
        if (!e.button.empty()) removeEntry(ctx, tb, window, e.button);
    }
    if (!entries.empty()) IOdeleteItemFromMenu(DBgetIOpipes(ctx), tb, window, "AuskunftSeparator");
}

namespace {

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

// The folder filter of " SELSWITCHDIR:<F>" in a layer's display parameters: the rest of the text, without the
// blanks that end it (the words of the parameters stand between blanks); empty when the word is not there.
std::string switchDirFilter(const std::string& params) {
    static const std::string word = " SELSWITCHDIR:";
    // The lowered copy serves only to find the place; the folder is cut from the original and
    // keeps its case. Lowering goes character by character, so positions are the same in both
    // texts.
    std::string lower = lowerText(params);
    std::size_t at = lower.find(lowerText(word));
    if (at == std::string::npos) return "";
    std::string f = params.substr(at + word.size());
    while (!f.empty() && (f.back() == ' ' || f.back() == '\t' || f.back() == '\r' || f.back() == '\n'))
        f.pop_back();
    return f;
}

// The display form of a folder filter: without leading separators, at most 99 characters, up to the next one.
std::string switchDirDisplay(const std::string& f) {
    std::size_t b = 0;
    while (b < f.size() && isSeparator(f[b]))
        ++b;
    // The limit counts from the first character that is no separator. "\Plan\Nord\" is shown as
    // "Plan"; a filter of separators alone gives an empty text.
    std::string d = f.substr(b, 99);
    std::size_t e = 0;
    while (e < d.size() && !isSeparator(d[e]))
        ++e;
    return d.substr(0, e);
}

// Where `f` occurs in `text` from `from` on, letters compared without case and "\\" and "/" alike.
std::size_t findFolder(const std::string& text, const std::string& f, std::size_t from) {
    // An empty filter would match at every place, so it is taken as not found.
    if (f.empty()) return std::string::npos;
    // The sum on the left keeps the test right for a text shorter than the filter; text.size() -
    // f.size() would wrap around, being unsigned.
    for (std::size_t i = from; i + f.size() <= text.size(); ++i) {
        std::size_t k = 0;
        for (; k < f.size(); ++k) {
            char a = text[i + k], b = f[k];
            if (isSeparator(a) && isSeparator(b)) continue;
            if (std::tolower(static_cast<unsigned char>(a)) != std::tolower(static_cast<unsigned char>(b))) break;
        }
        if (k == f.size()) return i;
    }
    return std::string::npos;
}

// The sub-folders that the plan names of a listing hold after the filter: the text after each place of the
// filter up to the next separator, at most 100 characters, each one not the same as the one before. A name
// with no separator after the filter within its line is a plan of that folder, not a sub-folder.
std::vector<std::string> switchDirSubFolders(const std::string& listing, const std::string& f) {
    std::vector<std::string> out;
    for (std::size_t at = findFolder(listing, f, 0); at != std::string::npos;
         at = findFolder(listing, f, at + 1)) {
        // With the filter "\Plan\", a line "X\Plan\Nord\a" gives "Nord", while "X\Plan\b" ends
        // before another separator and gives nothing. A filter without its closing separator,
        // "\Plan", finds an empty name at both (e == b), so it yields no entries for them.
        std::size_t b = at + f.size(), e = b;
        while (e < listing.size() && !isSeparator(listing[e]) && listing[e] != '\n' && listing[e] != '\r')
            ++e;
        if (e >= listing.size() || !isSeparator(listing[e]) || e == b) continue;
        std::string sub = listing.substr(b, std::min<std::size_t>(e - b, 100));
        // Only neighbours are compared. A folder that comes up again later in the listing is
        // listed twice, but under the same caption, so addEntry replaces the first entry.
        if (out.empty() || out.back() != sub) out.push_back(sub);
    }
    return out;
}

// A folder text as a part of a file-name pattern: each separator matches either separator, and the characters
// that the patterns give a meaning stand for themselves.
std::string folderPattern(const std::string& text) {
    std::string p;
    for (char c : text) {
        // "\Plan\" becomes "[/\]Plan[/\]", so the pattern fits plan names written with either
        // separator. In the same way "Nord.1" becomes "Nord\.1", with the dot as a plain dot.
        if (isSeparator(c)) {
            p += "[/\\]";
            continue;
        }
        if (std::strchr("*?[]{}()|+^$.", c)) p += '\\';
        p += c;
    }
    return p;
}

// The sub-folder entries of a layer with " SELSWITCHDIR:": caption and sub-folder; the list is also kept in
// the layer's "TempSelliste".
struct SubFolderEntry {
    std::string caption, sub;
};

std::vector<SubFolderEntry> subFolderEntries(const std::string& title, const std::string& L,
                                             const std::string& dirCaption, const std::string& filter,
                                             const std::vector<std::string>& subs) {
    std::vector<SubFolderEntry> out;
    // The captions depend on nothing but the arguments, so adding, with folders from the listing,
    // and removing, with those from "TempSelliste", come to the same text. Title "Layer", layer
    // "Kanal", dirCaption "Ordner ", filter "\Plan\" and folder "Nord" give "Layer|Kanal|Ordner
    // Plan|Nord".
    for (const std::string& sub : subs)
        out.push_back({title + "|" + L + "|" + dirCaption + switchDirDisplay(filter) + "|" + sub, sub});
    return out;
}

// The command of a sub-folder entry. The segment is named through DBquery, the script function that reads
// segments, by the layer's number: whatever the segment's handle is when the entry is picked.
std::string subFolderCommand(int window, int segment, const std::string& caption, const std::string& filter,
                             const std::string& sub, const std::string& dirs) {
    std::string n = std::to_string(segment), w = std::to_string(window);
    auto read = [&](const char* attribute) {
        return std::string("DBquery(") + attribute + " FROM SEGMENT SEGMENT " + n + " /NOQUOTE)";
    };
    // For filter "\Plan\" and folder "Nord" this is "*[/\]Plan[/\]Nord[/\]*", the plans of that
    // one folder. The pattern below, "^(*[/\]Plan[/\]*)", is set when the folder is switched off
    // again.
    std::string shown = "*" + folderPattern(filter) + folderPattern(sub) + "[/\\]*";
    std::string hidden = "^(*" + folderPattern(filter) + "*)";
    std::string q = shown;
    // The pattern stands as a quoted argument inside the quoted condition of c_if, so its own
    // quotes have to be doubled.
    ausk_replaceAll(q, "\"", "\"\"");
    std::string c = kEsc + "c_if \"s_compare " + read("$inf.FILTER") + " \"\"" + q + "\"\"\"\n";
    c += kEsc + "Attr " + read("$pointer") + " ->$inf.FILTER " + ausk_quote(shown) + "\n";
    // The entry noted in $inf.Check loses its mark before the next line notes the new caption
    // there. The other way round the name of the old entry would be lost and two folders would
    // stay marked.
    c += kEsc + "io_checkDialogEntry " + w + " " + read("$inf.Check") + " 0 1\n";
    c += kEsc + "Attr " + read("$pointer") + " ->$inf.Check " + ausk_quote(caption) + "\n";
    c += kEsc + "io_checkDialogEntry " + w + " " + ausk_quote(caption) + " 1 1\n";
    c += kEsc + "c_else\n";
    c += kEsc + "Attr " + read("$pointer") + " ->$inf.FILTER " + ausk_quote(hidden) + "\n";
    c += kEsc + "io_checkDialogEntry " + w + " " + ausk_quote(caption) + " 0 1\n";
    c += kEsc + "c_endIf\n";
    // Behind c_endIf, so the plans are loaded again after either branch; both have changed the
    // segment's filter.
    c += kEsc + "LoadArea " + ausk_quote(dirs) + " format/PV /UNLOAD\n";
    c += kEsc + "AuskunftWorkproc RELOAD\n";
    return c;
}

// L is the name as listed, L_ its form for keys. An empty caption marks a hidden layer. selections
// holds only the visible ones, in the order of the list, and ausk_addLayerMenu counts on that
// order.
struct LayerEntry {
    std::string L, L_, caption, button, command;
    std::vector<std::pair<std::string, std::string>> selections; // caption, button
};

std::string switchCommand(const std::string& stateKey, int window, const std::string& button,
                          const std::string& menuCaption, const std::string& function, const std::string& base) {
    std::string w = std::to_string(window);
    // One command ties the state variable, the button and the menu entry together, so that both
    // show the same state whichever of them is used. The names must be those under which the
    // entries were added. A selection without an icon passes an empty button name.
    std::string c = kEsc + "SyncSwitchesToVariable UM " + ausk_quote(stateKey) + " TB " + w + " " + ausk_quote(button) +
                    " MENUE " + w + " " + ausk_quote(menuCaption) + "\n" + kEsc + "AuskunftWorkproc RESELECT\n";
    // The layer's own function is run after the switch, with base as its argument, and only if the
    // script finds it to be a valid command at the time the entry is picked.
    if (!function.empty())
        c += kEsc + "c_if \"s_isValidCommand(" + function + ")\"\n" + kEsc + "Exec " + ausk_quote(function) + " " +
             ausk_quote(base) + "\n" + kEsc + "c_endIf\n";
    return c;
}

std::vector<LayerEntry> layerEntries(WorkFile* ctx, const std::string& title, const std::string& dirCaption,
                                     const Keys& k, int window) {
    std::vector<LayerEntry> out;
    for (const std::string& L : ausk_items(ausk_text(ctx, k("Layerliste")))) {
        LayerEntry e;
        e.L = L;
        e.L_ = underscored(L);
        const std::string& L_ = e.L_;
        std::string lk = "Layer." + L_ + ".";
        // A hidden layer stays in the list, with no caption, because ausk_addLayerMenu still has
        // to switch it off.
        if (ausk_long(ctx, k(lk + "invisible"), 0) != 0) {
            e.caption.clear();
            out.push_back(e);
            continue;
        }
        std::string N = textWithFallback(ctx, k(lk + "Name" + language()), k(lk + "Reference->Name" + language()));
        if (N.empty()) N = L;
        std::string templ = ausk_message(ctx, 24);
        ausk_replacePositional(templ, 1, k.prefix);
        ausk_replacePositional(templ, 2, k.sep);
        ausk_replacePositional(templ, 3, L_);
        ausk_replacePositional(templ, 4, L);
        e.caption = title + "|" + N;
        std::string buttonName = ausk_message(ctx, 17) + L;
        e.command = conditional(templ, switchCommand(k(lk + "Ein"), window, buttonName, e.caption,
                                                     ausk_text(ctx, k(lk + "Function")), k.prefix + k.sep + "Layer." + L_));
        long icon = longWithFallback(ctx, k(lk + "Icon"), k(lk + "Reference->Icon"));
        std::string iconText = ausk_text(ctx, k(lk + "Icon"));
        if (icon)
            e.button = ausk_message(ctx, 17) + L_ + "|Hilfe|" + std::to_string(icon);
        else if (!iconText.empty() && iconText != "0")
            e.button = ausk_message(ctx, 17) + L_ + "|Hilfe|" + iconText;
        std::string params = textWithFallback(ctx, k(lk + "DisplayParams"), k(lk + "Reference->DisplayParams"));
        bool subFolder = hasWord(params, " SELSUBFOLDER ");
        bool objClasses = hasWord(params, " SELOBJCLASSES ");
        // The layer's own list counts as soon as it exists, even when empty, so a layer can drop
        // the selections of its reference. Only without one is the reference's list taken.
        std::string sels = ausk_exists(ctx, k(lk + "Selektionen")) ? ausk_text(ctx, k(lk + "Selektionen"))
                                                                   : ausk_text(ctx, k(lk + "Reference->Selektionen"));
        for (const std::string& X : ausk_items(sels)) {
            std::string sk = lk + "Selektion." + X + ".";
            if (ausk_long(ctx, k(sk + "invisible"), 0) != 0) continue;
            std::string SN = textWithFallback(ctx, k(sk + "Name" + language()),
                                              k(lk + "Reference->Selektion." + X + ".Name" + language()));
            if (SN.empty()) SN = X;
            // With SELSUBFOLDER the selections move one pop-up deeper, below an entry "   ...":
            // title "Layer", dirCaption "Ordner " and selection "Nord" give "Layer|Ordner
            // ...|Nord" instead of "Layer|Ordner Nord".
            std::string caption = title + "|" + dirCaption + (subFolder ? "   ...|" : "") + SN;
            long sicon = longWithFallback(ctx, k(sk + "Icon"), k(lk + "Reference->Selektion." + X + ".Icon"));
            std::string button = sicon ? ausk_message(ctx, 17) + L + ausk_message(ctx, 18) + SN + "|Hilfe|" +
                                             std::to_string(sicon)
                                       : "";
            e.selections.emplace_back(caption, button);
            (void)objClasses;
        }
        out.push_back(e);
    }
    return out;
}

// A layer's sub-folders, offered one by one: the plan names the listing converter gives for the layer's
// directories name them after the folder filter.
void addSubFolderEntries(WorkFile* ctx, const Keys& k, const LayerEntry& e, int window, const std::string& title,
                         const std::string& dirCaption, const std::string& filter) {
    std::string lk = "Layer." + e.L_ + ".";
    std::string dirs = textWithFallback(ctx, k(lk + "Verzeichnis"), k(lk + "Reference->Verzeichnis"));
    CommandResult r = SYSdispatchBefehl(ctx, ("db_enumAllPlans format/PV " + ausk_quote("layer/" + dirs)).c_str());
    // A result that is no text gives no entries, and "TempSelliste" is left as it was. The result
    // is freed on both ways out; below, the text is copied first.
    if (!CR_isText(r)) {
        CR_free(r);
        return;
    }
    std::string listing = CR_text(r);
    CR_free(r);
    Layer layer;
    ausk_resolveLayer(dirs.c_str(), ctx, layer, true);
    IOwprintf(DBgetIOpipes(ctx), "Verzeichnis: %s, Layer %d\n", dirs.c_str(), layer.number);
    std::vector<std::string> subs = switchDirSubFolders(listing, filter);
    std::string kept;
    for (const SubFolderEntry& s : subFolderEntries(title, e.L, dirCaption, filter, subs)) {
        // Quoting is tried here only for its verdict. Without a segment the entry is left out too,
        // since its command works on the filter of the segment with this number.
        bool ok = true;
        ausk_quote(s.caption, &ok);
        // A folder name that no command line can hold gets no entry.
        if (!ok || !layer.segment) continue;
        addEntry(ctx, 1, window, 0, 0x40, s.caption,
                 subFolderCommand(window, layer.number, s.caption, filter, s.sub, dirs), nullptr);
        // Only folders that got an entry are noted, parted by commas, for ausk_removeLayerMenu.
        // The list is written even when empty, so none from an earlier start stays behind.
        kept += (kept.empty() ? "" : ",") + s.sub;
    }
    DBsetVariableText(ctx, k(lk + "TempSelliste").c_str(), kept.c_str(), 8);
}

} // namespace

void ausk_addLayerMenu(int window, const char* title, WorkFile* ctx, const char* dirCaption, const char* type,
                       bool entering) {
    Keys k(type);
    int tb = toolbar(ctx);
    IOPipes* pipes = DBgetIOpipes(ctx);
    for (const LayerEntry& e : layerEntries(ctx, title, dirCaption, k, window)) {
        std::string lk = "Layer." + e.L_ + ".";
        if (e.caption.empty()) {
            // A hidden layer gets no entries and is switched off, under its reference when it has one.
            bool referenced = !ausk_text(ctx, k(lk + "Reference")).empty();
            DBsetVariableText(ctx, (referenced ? k(lk + "Reference->Ein") : k(lk + "Ein")).c_str(), "0", 8);
            continue;
        }
        addEntry(ctx, 1, window, 0, 0x40, e.caption, e.command, nullptr);
        // The state is read first because the ENTER words act on changes to it, and the marks are
        // set afterwards so that they show what the words have left. The entry must already be
        // there to be marked.
        bool on = layerOn(ctx, k, e.L_);
        if (entering) applyStateWords(ctx, k, e.L, e.L_, "ENTER", on);
        if (on) IOmenueCheckEntry(pipes, window, e.caption.c_str(), 1, 1);
        if (!e.button.empty()) {
            addEntry(ctx, tb, window, 2, 0, e.button, e.command, "App");
            std::string name = e.button.substr(0, e.button.find("|Hilfe|"));
            if (on) IOmenueCheckEntry(pipes, window, name.c_str(), 6, tb);
        }
        std::string params = textWithFallback(ctx, k(lk + "DisplayParams"), k(lk + "Reference->DisplayParams"));
        bool objClasses = hasWord(params, " SELOBJCLASSES ");
        std::string filter = switchDirFilter(params);
        if (!filter.empty()) addSubFolderEntries(ctx, k, e, window, title, dirCaption, filter);
        std::string sels = ausk_exists(ctx, k(lk + "Selektionen")) ? ausk_text(ctx, k(lk + "Selektionen"))
                                                                   : ausk_text(ctx, k(lk + "Reference->Selektionen"));
        // Counts the visible selections only. This loop must skip exactly what layerEntries
        // skipped: with A, B and C listed and B invisible, e.selections holds two items and C is
        // number 1.
        std::size_t i = 0;
        for (const std::string& X : ausk_items(sels)) {
            std::string sk = lk + "Selektion." + X + ".";
            if (ausk_long(ctx, k(sk + "invisible"), 0) != 0) continue;
            if (i >= e.selections.size()) break;
            const auto& [caption, button] = e.selections[i++];
            std::string command;
            // With SELOBJCLASSES an entry opens a dialog for the layer instead of switching a
            // state, so it gets no mark either.
            if (objClasses) {
                command = kEsc + "MakeDialogBox 437 /USERPARAMS " + ausk_quote(k.prefix + k.sep + "Layer." + e.L) + "\n";
            } else {
                std::string buttonName = button.substr(0, button.find("|Hilfe|"));
                command = switchCommand(k("Layer." + e.L + ".Selektion." + X + ".Ein"), window, buttonName, caption,
                                        ausk_text(ctx, k(sk + "Function")), k.prefix + k.sep + "Layer." + e.L);
            }
            addEntry(ctx, 1, window, 0, 0x40, caption, command, nullptr);
            std::string state =
                textWithFallback(ctx, k(sk + "Ein"), k(lk + "Reference->Selektion." + X + ".Ein"));
            // As with layers, a selection whose state was never set counts as on.
            bool selOn = state.empty() || std::atol(state.c_str()) != 0;
            if (selOn && !objClasses) IOmenueCheckEntry(pipes, window, caption.c_str(), 1, 1);
            if (!button.empty()) {
                addEntry(ctx, tb, window, 2, 0, button, command, "App");
                if (selOn && !objClasses)
                    IOmenueCheckEntry(pipes, window, button.substr(0, button.find("|Hilfe|")).c_str(), 6, tb);
            }
        }
    }
}

void ausk_removeLayerMenu(int window, const char* title, WorkFile* ctx, const char* dirCaption, const char* type) {
    Keys k(type);
    int tb = toolbar(ctx);
    auto entries = layerEntries(ctx, title, dirCaption, k, window);
    for (const LayerEntry& e : entries) {
        // A hidden layer was given no entries, so there is nothing to delete, and its LEAVE words
        // are not applied.
        if (e.caption.empty()) continue;
        bool on = layerOn(ctx, k, e.L_);
        applyStateWords(ctx, k, e.L, e.L_, "LEAVE", on);
        std::string lk = "Layer." + e.L_ + ".";
        std::string filter = switchDirFilter(
            textWithFallback(ctx, k(lk + "DisplayParams"), k(lk + "Reference->DisplayParams")));
        if (!filter.empty())
            for (const SubFolderEntry& s :
                 subFolderEntries(title, e.L, dirCaption, filter, ausk_items(ausk_text(ctx, k(lk + "TempSelliste")))))
                removeEntry(ctx, 1, window, s.caption);
        for (const auto& [caption, button] : e.selections) {
            removeEntry(ctx, 1, window, caption);
            if (!button.empty()) IOdeleteItemFromMenu(DBgetIOpipes(ctx), tb, window, button.substr(0, button.find("|Hilfe|")).c_str());
        }
        // The layer's own entry goes after those below it; removeEntry then also deletes the
        // pop-up named by the title.
        removeEntry(ctx, 1, window, e.caption);
        if (!e.button.empty())
            IOdeleteItemFromMenu(DBgetIOpipes(ctx), tb, window, e.button.substr(0, e.button.find("|Hilfe|")).c_str());
    }
    if (!entries.empty()) IOdeleteItemFromMenu(DBgetIOpipes(ctx), tb, window, "AuskunftSeparator");
}

} // namespace ausk
