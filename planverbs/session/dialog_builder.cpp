// The dialog builder: a DIALOG template of the message store (or of a message file) becomes a dialog text.
//
// A definition is the message n of section "<name>Define": a header line with four numbers (x, y, width,
// height), STYLE/CAPTION/FONT statements in lines 2 to 6, and control lines from the sixth line on:
// [P<k>] <keyword> text, number, class, style, x, y, width, height. Lines with fewer fields (BEGIN, END,
// blank lines) are passed over. Commands and help texts of controls are the messages of "<name>Exec_<n>" and
// "<name>Help_<n>" under the control's number.
// Rights: the field rights of the current login hide the controls they deny; a dialog denied as a whole is
// not built.
#include "session/dialog_builder.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace planverbs::dialogs {
namespace {

// A message of the definition's source: the message file when one is given, else the store. A new text or
// none.
char* message(const char* file, const std::string& section, int number) {
    // The caller owns the text and releases it with Free.
    return file ? SYSmessageStringFromFile(file, section.c_str(), number, 0)
                : SYSmessageString(section.c_str(), number, 0);
}

// "<prefix><name><middle><number><suffix>", the shape of the dialog's sections and variables.
std::string key(const char* prefix, const char* name, const char* middle, int number, const char* suffix) {
    return std::string(prefix) + name + middle + std::to_string(number) + suffix;
}

// Where a definition comes from, for messages: the message file or the store.
const char* origin(const char* file) {
    return file ? file : "Meldungsspeicher";
}

// Empty lines are kept, so index plus one is the line number shown in messages and the fixed line
// positions of a definition hold. Even an empty text gives one empty line.
std::vector<std::string> splitLines(const char* text) {
    std::vector<std::string> lines;
    const char* p = text;
    for (;;) {
        const char* nl = std::strchr(p, '\n');
        std::string line(p, nl ? static_cast<std::size_t>(nl - p) : std::strlen(p));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        if (!nl) break;
        p = nl + 1;
    }
    return lines;
}

// Text and class fields lose leading quotes and blanks and end at the next quote.
std::string cleanField(const std::string& f) {
    // The field ` "Save as" ` becomes `Save as`. Blanks before a closing quote stay, and a field
    // of only quotes and blanks becomes empty.
    std::size_t a = f.find_first_not_of("\" ");
    if (a == std::string::npos) return "";
    std::string s = f.substr(a);
    std::size_t q = s.find('"');
    if (q != std::string::npos) s.erase(q);
    return s;
}

// Accepts one whole number with blanks around it: " 12 " reads as 12, while "12x" and an empty
// field fail. Values that overflow are clamped by strtol and so fall outside the range check.
// `out` is written only on success.
bool readInteger(const std::string& f, int& out) {
    const char* s = f.c_str();
    while (*s == ' ' || *s == '\t')
        ++s;
    char* end = nullptr;
    long v = std::strtol(s, &end, 10);
    if (end == s) return false;
    while (*end == ' ' || *end == '\t' || *end == '\r')
        ++end;
    if (*end || v < -1000000 || v > 1000000) return false;
    out = static_cast<int>(v);
    return true;
}

// One control as the template has it: y counts from the top of the dialog, and dlg_buildDialog
// turns it round. The page mark names a row area starting at 1; page 0 comes from a mark that does
// not start with a digit and belongs to no area.
struct ControlLine {
    int page = -1; // -1: no page mark
    std::string text, cls, style;
    int number = 0, x = 0, y = 0, width = 0, height = 0;
};

// 0 a control, 1 not a control line (passed over), 2 a control line whose numbers do not read (`why` says).
int parseControlLine(std::string line, ControlLine& c, std::string& why) {
    if (line.size() > 500) line.resize(500);
    std::size_t pos = 0;
    // The mark counts only in the first column. "P2 CONTROL ..." gives page 2, and the search for
    // the keyword goes on at the blank behind it.
    if (!line.empty() && line[0] == 'P') {
        std::size_t e = line.find_first_of(" \t", 0);
        std::string mark = line.substr(1, e == std::string::npos ? std::string::npos : e - 1);
        c.page = std::isdigit(static_cast<unsigned char>(mark.empty() ? 'x' : mark[0]))
                     ? std::atoi(mark.c_str())
                     : 0;
        pos = e == std::string::npos ? line.size() : e;
    }
    pos = line.find_first_not_of(" \t", pos);
    if (pos == std::string::npos) return 1;
    // The keyword is skipped without being looked at; the class field decides later what is built.
    std::size_t kwEnd = line.find_first_of(" ,\t", pos);
    if (kwEnd == std::string::npos) return 1;
    std::vector<std::string> fields;
    std::size_t start = kwEnd + 1;
    // Stops after eight fields, so whatever follows the comma behind the height is ignored. With
    // `CONTROL "OK", 1, "BUTTON", WS_VISIBLE, 10, 20, 50, 14` the number is field 1 and the place
    // and size are fields 4 to 7.
    while (fields.size() < 8) {
        std::size_t comma = line.find(',', start);
        if (comma == std::string::npos) {
            fields.push_back(line.substr(start));
            break;
        }
        fields.push_back(line.substr(start, comma - start));
        start = comma + 1;
    }
    if (fields.size() < 8) return 1;
    c.text = cleanField(fields[0]);
    c.cls = cleanField(fields[2]);
    c.style = fields[3];
    int* numbers[5] = {&c.number, &c.x, &c.y, &c.width, &c.height};
    const std::size_t at[5] = {1, 4, 5, 6, 7};
    for (int i = 0; i < 5; ++i)
        if (!readInteger(fields[at[i]], *numbers[i])) {
            why = "keine ganze Zahl: \"" + fields[at[i]] + "\"";
            return 2;
        }
    return 0;
}

void report(WorkFile* ctx, const std::string& section, int number, const char* file, int line,
            const std::string& why) {
    SYSmessageEx(ctx, "Dialog", 3, MSG_ERROR, nullptr, section.c_str(), number, origin(file), line,
                 why.c_str());
}

bool isClass(const std::string& cls, const char* name) {
    return SYSstrcasecmp(cls.c_str(), name) == 0;
}

} // namespace

// Reads the four numbers behind one to five leading words, trying the longest form first. For "12
// DIALOG 10, 20, 200, 100" the forms that skip five, four and three words swallow some of the
// numbers and read fewer than four; the one that skips two words fits. `values` is left alone
// unless all four were read.
bool dlg_readHeader(const char* line, int values[4]) {
    static const char* const forms[] = {"%*s %*s %*s %*s %*s %d, %d, %d, %d",
                                        "%*s %*s %*s %*s %d, %d, %d, %d", "%*s %*s %*s %d, %d, %d, %d",
                                        "%*s %*s %d, %d, %d, %d", "%*s %d, %d, %d, %d"};
    for (const char* form : forms) {
        int v[4];
        if (std::sscanf(line, form, &v[0], &v[1], &v[2], &v[3]) == 4) {
            std::memcpy(values, v, sizeof v);
            return true;
        }
    }
    return false;
}

// Collects the field rights of the login's groups for one dialog. 0 means the answer can be used,
// and no entries then means no restriction; 1 means the rights could not be read. `entries` must
// have room for kMaxRightEntries.
int dlg_queryFieldRights(WorkFile* ctx, int dialogNumber, DialogRightEntry* entries, int* count) {
    if (count) *count = 0;
    // Without the rights database everything is allowed.
    ExtdbConnection* c = EXTDBgetConnection("AccessDB");
    if (!c) return 0;
    if (!entries || !count) return 1;
    char login[200];
    DBgetLogin(ctx, login, sizeof login);
    std::string dialog = std::to_string(dialogNumber);
    // The parameters follow the order of the question marks: the dialog number as text, then the
    // login, which is compared without regard to case.
    const char* params[] = {dialog.c_str(), login};
    char*** rows = nullptr;
    int rowCount = 0, columns = 0;
    if (EXTDBexternQueryString(
            nullptr, c,
            "SELECT \"MenuEntry\", \"HasRight\", \"HasExtRight\" FROM \"UserRights\" WHERE "
            "\"KindEntry\" = 'DIALOGFIELD' AND \"MenuName\" = ? AND \"GroupName\" IN (SELECT "
            "\"GroupName\" FROM \"UserGroups\" WHERE UPPER(\"UserName\") = UPPER(?))",
            params, 2, &rows, &rowCount, &columns) != 0)
        return 1;
    auto granted = [](const char* v) { return v && std::strtol(v, nullptr, 10) != 0; };
    int result = 0;
    for (int r = 0; r < rowCount && columns >= 3; ++r) {
        const char* entry = rows[r][0];
        if (!entry) continue;
        // HasRight counts 1 and HasExtRight 2, so 0 is left only when neither is granted, and that
        // is a denial.
        DialogRightEntry e{std::atoi(entry), (granted(rows[r][1]) ? 1 : 0) + (granted(rows[r][2]) ? 2 : 0)};
        // Rows of one entry grant together, so they share one slot; more entries than slots would drop
        // denials, and then the rights count as unreadable.
        int i = 0;
        while (i < *count && entries[i].entry != e.entry)
            ++i;
        if (i < *count) {
            // If one group denies entry 12 and another grants it, 0 | 1 gives 1 and the field is
            // allowed.
            entries[i].right |= e.right;
        } else if (*count < kMaxRightEntries) {
            entries[(*count)++] = e;
        } else {
            result = 1;
            break;
        }
    }
    // Reached after a full table as well, since the loop is left with break, so the rows are
    // released on that path too.
    EXTDBfreeResults(rows, rowCount, columns);
    return result;
}

// Answers 1 for granted, 0 for denied and -1 when no entry speaks of it. Callers test for 0, so a
// control without an entry stays allowed. Entry 0 stands for the dialog as a whole.
int dlg_dialogRight(int entry, const DialogRightEntry* entries, int count) {
    int result = -1;
    for (int i = 0; i < count; ++i) {
        if (entries[i].entry != entry) continue;
        if (entries[i].right != 0) return 1;
        result = 0;
    }
    return result;
}

void dlg_applyFieldRight(std::string& style, int controlNumber, const DialogRightEntry* entries, int count) {
    if (dlg_dialogRight(controlNumber, entries, count) != 0) return;
    const char* hit = SYSstristr(style.c_str(), "WS_VISIBLE");
    if (!hit) return;
    std::size_t at = static_cast<std::size_t>(hit - style.c_str());
    // The flag becomes "XX_VISIBLE" and is no longer recognised by its name, while the length of
    // the style stays the same. The control is still built under its number, only without the
    // visible flag.
    style[at] = 'X';
    style[at + 1] = 'X';
}

// Removes the marker in place: the eight characters, then everything up to the next colon and one
// character after it. "::DECR::ab:#Text" becomes "Text". Without a further colon only the eight
// characters go.
void dlg_stripCryptMarker(char* text) {
    if (!text || (std::strncmp(text, "::ENCR::", 8) != 0 && std::strncmp(text, "::DECR::", 8) != 0)) return;
    char* rest = text + 8;
    if (char* colon = std::strchr(rest, ':')) {
        rest = colon + 1;
        if (*rest) ++rest;
    }
    // The two ranges overlap, hence memmove; the added one carries the terminating zero along.
    std::memmove(text, rest, std::strlen(rest) + 1);
}

void dlg_addButtonArray(MemText* text, int x, int y, int width, int height, int firstNumber, int columns,
                        int rows, int dialogHeight) {
    // A grid without columns or rows has no buttons (and no division by zero); a huge one is refused.
    if (columns <= 0 || rows <= 0 || static_cast<long>(columns) * rows > 10000) return;
    // Whole-number division: a width of 100 over 3 columns gives buttons of 33 and leaves 1 unit
    // free at the right.
    int bw = width / columns;
    int bh = height / rows;
    int number = firstNumber;
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j) {
            SYSmemMerkerAssertFree(text, 1000);
            char label[32];
            std::snprintf(label, sizeof label, "P%d", number);
            // Numbers run row by row from the top, while the y handed over is a button's lower
            // edge counted from the bottom. With a dialog height of 200, y 20 and two rows of 20,
            // the rows lie at 160 and 140.
            IOdialogButton(text, label, x + j * bw, (dialogHeight - y) - (i + 1) * bh, bw, bh, number, "",
                           "BS_PUSHBUTTON | WS_CHILD | WS_VISIBLE | WS_TABSTOP", nullptr);
            ++number;
        }
}

// Builds one dialog, or adds one to a sequence: positions up to 1 create the text and open the
// frame, later ones only append controls to a text that already exists. The dialog and its outer
// frame are still open on return. The output pointers may be null; `title` needs room for 300
// characters. NotBuilt is returned before any dialog element is written, though title, place and
// width may already be set by then.
int dlg_buildDialog(WorkFile* ctx, MemText* text, const char* name, int number, char* title, int* x, int* y,
                    int* width, int* height, int rowAreaCount, DialogRowArea* areas, int* deciphered,
                    const char* messageFile, int sequencePosition) {
    if (!text) return NotBuilt;
    if (!name || !*name) name = "Dialog";
    const std::string defineSection = std::string(name) + "Define";
    const std::string execSection = key("", name, "Exec_", number, "");
    const std::string helpSection = key("", name, "Help_", number, "");

    // 1. Rights of the dialog as a whole.
    DialogRightEntry rights[kMaxRightEntries] = {};
    int rightCount = 0;
    if (dlg_queryFieldRights(ctx, number, rights, &rightCount) != 0) {
        // Rights that cannot be read count as a denial of the whole dialog: a single entry 0
        // without rights replaces whatever was collected, and the next check refuses the dialog.
        rights[0] = DialogRightEntry{0, 0};
        rightCount = 1;
    }
    if (dlg_dialogRight(0, rights, rightCount) == 0) {
        SYSmessageEx(ctx, "Dialog", 5, MSG_WARNING, nullptr, number);
        return NotBuilt;
    }

    // 2., 3. The definition, without its cipher marker.
    char* definition = message(messageFile, defineSection, number);
    if (!definition) {
        SYSmessageEx(ctx, "Dialog", 6, MSG_ERROR, nullptr, defineSection.c_str(), number,
                     origin(messageFile));
        return NotBuilt;
    }
    // Has to be asked before the marker is stripped. `deciphered` is only ever set to 1 here, so
    // the caller must clear it first.
    if (std::strncmp(definition, "::DECR::", 8) == 0 && deciphered) *deciphered = 1;
    dlg_stripCryptMarker(definition);
    std::vector<std::string> lines = splitLines(definition);
    // The lines are copies, so the definition can go before they are used.
    Free(definition);

    // 4. Place and size: the header, then the stored place.
    int header[4];
    if (lines.empty() || !dlg_readHeader(lines[0].c_str(), header)) {
        report(ctx, defineSection, number, messageFile, 1, "Kopfzeile ohne x, y, Breite, Höhe");
        return NotBuilt;
    }
    char pos[300];
    DBgetVariableText(ctx, key("Default.Dialogs.", name, ".", number, ".POS").c_str(), pos, "", 4, 300);
    {
        int stored[4];
        // A stored place may be partial: "100:50" replaces x and y and leaves width and height to
        // the header. An empty text gives a negative count, and the header stays as it is.
        int n = std::sscanf(pos, "%d:%d:%d:%d", &stored[0], &stored[1], &stored[2], &stored[3]);
        for (int i = 0; i < n && i < 4; ++i)
            header[i] = stored[i];
    }
    if (x) *x = header[0];
    if (y) *y = header[1];
    if (width) *width = header[2];
    // The height is not handed out yet, because row areas may still add to it.
    int dialogHeight = header[3];

    // 5. Title, style and font.
    if (title) SYSstrlcpy(title, name, 300);
    std::string style, font;
    bool hasStyle = false;
    // The sixth line is looked at here and again as a control line, so a template may use it for
    // either.
    for (std::size_t i = 1; i < lines.size() && i <= 5; ++i) {
        const std::string& l = lines[i];
        if (l.rfind("STYLE ", 0) == 0) {
            // The word STYLE stays part of the text and goes into the frame style with it.
            style = l.substr(0, 200);
            hasStyle = true;
        } else if (l.rfind("CAPTION ", 0) == 0) {
            // Nine characters cover `CAPTION "`, so `CAPTION "Layers"` leaves `Layers"`, which is
            // then cut at the quote.
            std::string t = l.size() > 9 ? l.substr(9, 200) : "";
            std::size_t q = t.find('"');
            if (q != std::string::npos) t.erase(q);
            if (title) SYSstrlcpy(title, t.c_str(), 300);
        } else if (l.rfind("FONT ", 0) == 0) {
            std::size_t q = l.find('"');
            if (q != std::string::npos) {
                // Only the quoted font name is kept; a size in front of it is dropped, and a line
                // without quotes leaves the font empty.
                font = l.substr(q + 1, 199);
                std::size_t e = font.find('"');
                if (e != std::string::npos) font.erase(e);
            }
        }
    }

    // 6. The frame, for the first dialog of a sequence.
    if (sequencePosition <= 1) {
        if (SYSmemMerkerMake(text) != 0) return NotBuilt;
        SYSmemMerkerAssertFree(text, 1000);
        IOdialogStart(text);
        if (areas)
            for (int i = 0; i < rowAreaCount; ++i)
                dialogHeight += kRowHeight * areas[i].rowCount;
        // The frame goes under number -2, and its command is found under the same number in the
        // Exec section.
        char* frameCommand = message(messageFile, execSection, -2);
        std::string frameStyle = "WS_VISIBLE";
        if (hasStyle) {
            frameStyle = style + "|FONT=" + font;
            // Only the existence of this message counts; its text is not used.
            if (char* compatible = message(messageFile, std::string(name) + "Compatible", number)) {
                frameStyle += "|COMPATIBLE35";
                Free(compatible);
            }
            char conf[300];
            DBgetVariableText(ctx, key("Default.Dialogs.", name, ".", number, ".Conf").c_str(), conf, "", 4,
                              300);
            frameStyle += conf;
        }
        // Commands have no fixed length, so the room asked for includes the command's own.
        SYSmemMerkerAssertFree(text, (frameCommand ? std::strlen(frameCommand) : 0) + 1000);
        IOdialogFrameStart(text, 0, 0, 1, 1, -2, frameCommand ? frameCommand : "", frameStyle.c_str());
        Free(frameCommand);
    }
    if (height) *height = dialogHeight;

    // 7. The controls.
    bool ownClose = false;
    int offset = 0;
    for (std::size_t i = 5; i < lines.size(); ++i) {
        ControlLine c;
        std::string why;
        int kind = parseControlLine(lines[i], c, why);
        if (kind == 1) continue;
        if (kind == 2) {
            // A control whose numbers do not read is reported with its line and left out; the rest
            // of the dialog is still built.
            report(ctx, defineSection, number, messageFile, static_cast<int>(i) + 1, why);
            continue;
        }
        // Must come before the style is used below, as the denial works through the style text
        // alone.
        dlg_applyFieldRight(c.style, c.number, rights, rightCount);
        if (c.number == -4) ownClose = true;
        // `offset` is the growth of the row areas met so far. It follows the order of the lines,
        // not their y, so controls below a row area have to come after it in the template.
        int y0 = c.y + offset;
        int h0 = c.height;
        if (areas && c.page >= 1 && c.page <= rowAreaCount) {
            int grow = kRowHeight * areas[c.page - 1].rowCount;
            h0 += grow;
            // The rows start 12 units inside the upper left corner of the grown control. The
            // caller reads these values back to place its rows, with top counted from the bottom
            // of the dialog.
            areas[c.page - 1].top = dialogHeight - y0 - 12;
            areas[c.page - 1].left = c.x + 12;
            offset += grow;
        }
        // Turns the upper edge counted from the top into the lower edge counted from the bottom:
        // height 100, y 10 and control height 14 give 76. Growth cancels out for controls below an
        // area, because dialogHeight and y0 both contain it, so their distance from the bottom
        // stays the same.
        int ioY = dialogHeight - y0 - h0;
        char* command = message(messageFile, execSection, c.number);
        char* help = message(messageFile, helpSection, c.number);
        SYSmemMerkerAssertFree(text,
                               (command ? std::strlen(command) : 0) + (help ? std::strlen(help) : 0) + 1000);
        const char* cmd = command ? command : "";
        const char* cls = c.cls.c_str();
        if (isClass(c.cls, "BUTTON")) {
            if (SYSstristr(c.style.c_str(), "BS_GROUPBOX")) {
                // The group box is closed at once, so the controls it surrounds are written beside
                // it and not inside it.
                IOdialogGroupboxStart(text, c.text.c_str(), c.x, ioY, c.width, h0, c.number, cmd,
                                      c.style.c_str());
                IOdialogAnyEnd(text);
            } else {
                IOdialogButton(text, c.text.c_str(), c.x, ioY, c.width, h0, c.number, cmd, c.style.c_str(),
                               help);
            }
        } else if (isClass(c.cls, "STATIC")) {
            // A static control with a black frame becomes a frame element, other static ones a
            // text; the end call below closes either.
            if (SYSstristr(c.style.c_str(), "SS_BLACKFRAME"))
                IOdialogFrameStart(text, c.x, ioY, c.width, h0, c.number, cmd, c.style.c_str());
            else
                IOdialogAnyStart(text, "TEXT", c.text.c_str(), c.x, ioY, c.width, h0, c.number, cmd,
                                 c.style.c_str(), help);
            IOdialogAnyEnd(text);
        } else if (isClass(c.cls, "EDIT")) {
            IOdialogEntryfieldStart(text, c.text.c_str(), c.x, ioY, c.width, h0, c.number, cmd,
                                    c.style.c_str(), nullptr);
            IOdialogEntryfieldEnd(text);
        } else {
            static const char* const known[] = {"COMBOBOX",        "LISTBOX",       "SysListView32",
                                                "SysTabControl32", "SysTreeView32", "SCROLLBAR"};
            // The comparison ignores case, and a known class is written in the spelling of this
            // list. Other classes go through as the template has them.
            for (const char* k : known)
                if (isClass(c.cls, k)) cls = k;
            // A status bar counts like a control with number -4: both make the result
            // BuiltOwnClose.
            if (isClass(c.cls, "msctls_statusbar32")) ownClose = true;
            IOdialogAnyStart(text, cls, c.text.c_str(), c.x, ioY, c.width, h0, c.number, cmd, c.style.c_str(),
                             nullptr);
            IOdialogAnyEnd(text);
        }
        Free(command);
        Free(help);
    }
    return ownClose ? BuiltOwnClose : Built;
}

} // namespace planverbs::dialogs
