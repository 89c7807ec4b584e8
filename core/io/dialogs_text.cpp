// The dialog text: what the builder calls emit and what IOdialog parses back into a model.
//
// One line per element:
//   DIALOG
//   FRAME <x> <y> <w> <h> <number> "<style>" "<command>"             the dialog's own frame (first FRAME
//   only) CONTROL <class> "<label>" <x> <y> <w> <h> <number> "<style>" "<command>" "<help>"|- ENDFRAME END
// Quoted values double their quotes and escape backslash (\\), line feed (\n), carriage return (\r) and other
// control characters (\xHH), so that a value never spans lines. The format is private to io.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "basic.h"
#include "codes.h"
#include "io.h"
#include "io/dialogs_internal.h"

namespace tervalo::io {

// Counterpart of nextWord, which undoes each of these escapes. A null value is written as an empty
// quoted value, so the word count of a line stays right. For example a"b followed by a line feed
// becomes "a""b\n", on one line. Bytes from 0x80 up pass unchanged.
void appendQuoted(std::string& out, const char* value) {
    out += '"';
    for (const char* p = value ? value : ""; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"')
            out += "\"\"";
        else if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c < 0x20 || c == 0x7f) {
            // Backslash, x, two digits and the terminator take 5 bytes. A tab becomes \x09;
            // nextWord takes exactly two digits, so a digit that follows in the value is not drawn
            // into the escape.
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else
            out += static_cast<char>(c);
    }
    out += '"';
}

namespace {
// The caller's line must bring its own line feed. A text without a buffer gets one here, so a
// builder call does not depend on an earlier one having made it.
int appendLine(MemText* text, const std::string& line) {
    if (!text) return ERR_ARGUMENTS;
    if (!text->text && SYSmemMerkerMake(text) != 0) return ERR_OUT_OF_MEMORY;
    return SYSmemstrcat(text, line.c_str()) == 0 ? 0 : ERR_OUT_OF_MEMORY;
}

// Looks for FRAME only at the start of a line. "CONTROL FRAME" and "ENDFRAME" do not match, and a
// label cannot imitate one because its line feeds are escaped.
bool hasOwnFrame(const MemText* text) {
    if (!text || !text->text) return false;
    return std::strncmp(text->text, "FRAME ", 6) == 0 || std::strstr(text->text, "\nFRAME ") != nullptr;
}

// Begins with a blank and ends without one: place(1, 2, 30, 40, 5) gives " 1 2 30 40 5".
std::string place(int x, int y, int w, int h, int number) {
    return " " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + " " +
           std::to_string(h) + " " + std::to_string(number);
}

// Writes one complete CONTROL line for the builder calls. The parameters run command, style, but
// the line carries style before command, the order in which parseDialogText picks them up.
int control(MemText* text, const char* cls, const char* label, int x, int y, int w, int h, int number,
            const char* command, const char* style, const char* help) {
    // The public callers are noexcept: an exception from a growing string would end the process,
    // so it becomes an error code here.
    try {
        std::string line = "CONTROL ";
        line += cls;
        line += ' ';
        appendQuoted(line, label);
        line += place(x, y, w, h, number);
        line += ' ';
        appendQuoted(line, style);
        line += ' ';
        appendQuoted(line, command);
        line += ' ';
        // Null help becomes a bare - and empty help a quoted empty value; the parser tells the two
        // apart by the quotes, so even a help text "-" survives.
        if (help)
            appendQuoted(line, help);
        else
            line += '-';
        line += '\n';
        return appendLine(text, line);
    } catch (...) {
        return ERR_OUT_OF_MEMORY;
    }
}

// Reads one word of a dialog-text line: a quoted value (unescaped) or a bare word. False at the end.
bool nextWord(const char*& p, std::string& word, bool& quoted, std::string& error) {
    while (*p == ' ' || *p == '\t')
        ++p;
    word.clear();
    quoted = false;
    // False with `error` untouched means the end of the line; false with `error` set means a
    // malformed value. Callers must check which.
    if (!*p) return false;
    if (*p != '"') {
        while (*p && *p != ' ' && *p != '\t')
            word += *p++;
        return true;
    }
    quoted = true;
    ++p;
    for (;;) {
        if (!*p) {
            error = "quoted value not closed";
            return false;
        }
        // A quote ends the value only if no second quote follows: "a""b" reads as a"b. Two quoted
        // values therefore need a blank between them.
        if (*p == '"') {
            if (p[1] == '"') {
                word += '"';
                p += 2;
                continue;
            }
            ++p;
            return true;
        }
        // A backslash at the very end of the line makes e the terminator and ends as a bad escape.
        // The checks for \x stop at the first character that is no hex digit, so nothing past the
        // terminator is read.
        if (*p == '\\') {
            char e = p[1];
            if (e == '\\')
                word += '\\';
            else if (e == 'n')
                word += '\n';
            else if (e == 'r')
                word += '\r';
            else if (e == 'x' && std::isxdigit(static_cast<unsigned char>(p[2])) &&
                     std::isxdigit(static_cast<unsigned char>(p[3]))) {
                char hex[3] = {p[2], p[3], 0};
                word += static_cast<char>(std::strtol(hex, nullptr, 16));
                p += 4;
                continue;
            } else {
                error = "bad escape in a quoted value";
                return false;
            }
            p += 2;
            continue;
        }
        word += *p++;
    }
}

// Accepts a word only if the number runs to its end: "12a" fails. The bounds fit an int and also
// catch the extreme value strtol returns on overflow. `out` changes only on success.
bool readInt(const std::string& w, int& out) {
    if (w.empty()) return false;
    char* end = nullptr;
    long v = std::strtol(w.c_str(), &end, 10);
    if (*end || v < -1000000000L || v > 1000000000L) return false;
    out = static_cast<int>(v);
    return true;
}
} // namespace

// The model is filled line by line and not cleared first: controls are added to those it has, and
// after a failure it keeps what the lines before the bad one set.
bool parseDialogText(const char* text, DialogModel& model, std::string& error) {
    if (!text || !*text) {
        error = "empty dialog text";
        return false;
    }
    // DIALOG must come first and once, the dialog's own FRAME may come once or not at all, and
    // after END only blank lines may follow.
    bool started = false, framed = false, ended = false;
    int lineNo = 0;
    const char* p = text;
    while (*p) {
        // The last line may lack its line feed; p then lands on the terminator and the loop ends.
        const char* nl = std::strchr(p, '\n');
        std::string line(p, nl ? static_cast<std::size_t>(nl - p) : std::strlen(p));
        p = nl ? nl + 1 : p + line.size();
        ++lineNo;
        // Lets texts with CR LF line ends parse. A carriage return inside a written value is
        // escaped and so is not touched.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const char* q = line.c_str();
        std::string word, problem;
        bool quoted = false;
        auto fail = [&](const std::string& why) {
            error = "line " + std::to_string(lineNo) + ": " + why;
            return false;
        };
        // A blank line gives no word and no problem: it is skipped, but still counted in the line
        // numbers of the errors.
        if (!nextWord(q, word, quoted, problem)) {
            if (!problem.empty()) return fail(problem);
            continue;
        }
        if (ended) return fail("text after END");
        if (word == "DIALOG") {
            if (started) return fail("second DIALOG");
            started = true;
            continue;
        }
        if (!started) return fail("the text does not begin with DIALOG");
        if (word == "END") {
            ended = true;
            continue;
        }
        // Controls are kept as one flat list, so the end of a frame changes nothing in the model,
        // and its pairing with a start is not checked.
        if (word == "ENDFRAME") continue;
        // Kept apart because the loop below reuses `word` for each value.
        const std::string head = word;
        std::vector<std::string> words;
        // Runs parallel to `words`; it is needed to tell a bare - from a quoted one in the help
        // value.
        std::vector<bool> quotes;
        while (nextWord(q, word, quoted, problem)) {
            words.push_back(word);
            quotes.push_back(quoted);
        }
        if (!problem.empty()) return fail(problem);
        if (head == "FRAME") {
            if (framed) return fail("second dialog frame");
            // Five numbers, the style and the command.
            if (words.size() != 7) return fail("FRAME needs 7 values");
            int v[5];
            for (int i = 0; i < 5; ++i)
                if (!readInt(words[static_cast<std::size_t>(i)], v[i]))
                    return fail("FRAME: not a number: " + words[static_cast<std::size_t>(i)]);
            model.frameStyle = words[5];
            model.frameCommand = words[6];
            // A size already set in the model wins: with a width of 400 preset, a frame width of
            // 300 is ignored. The frame's position and number are checked as numbers but not
            // stored.
            if (model.width <= 0) model.width = v[2];
            if (model.height <= 0) model.height = v[3];
            framed = true;
            continue;
        }
        if (head == "CONTROL") {
            // Class, label, five numbers, style, command and help; the numbers therefore start at
            // words[2].
            if (words.size() != 10) return fail("CONTROL needs 10 values");
            DialogControl c;
            c.cls = words[0];
            c.label = words[1];
            int v[5];
            for (int i = 0; i < 5; ++i)
                if (!readInt(words[static_cast<std::size_t>(i) + 2], v[i]))
                    return fail("CONTROL: not a number: " + words[static_cast<std::size_t>(i) + 2]);
            c.x = v[0];
            c.y = v[1];
            c.width = v[2];
            c.height = v[3];
            c.number = v[4];
            c.style = words[7];
            c.command = words[8];
            c.hasHelp = quotes[9];
            if (c.hasHelp)
                c.help = words[9];
            else if (words[9] != "-")
                return fail("CONTROL: help is neither quoted nor -");
            // Entry fields start with their label as preset text; check states come from the style.
            if (fieldKind(c) == FieldKind::Entry || fieldKind(c) == FieldKind::Number) c.content = c.label;
            if (hasStyleWord(c.style, "BST_CHECKED")) c.check = 1;
            model.controls.push_back(std::move(c));
            continue;
        }
        return fail("unknown element " + head);
    }
    // Reached without an earlier error when the text holds nothing but blank lines.
    if (!started) {
        error = "the text does not begin with DIALOG";
        return false;
    }
    if (!ended) {
        error = "line " + std::to_string(lineNo) + ": END missing";
        return false;
    }
    return true;
}

// Matches whole words only: WS_CHILD is not found in "WS_CHILDWINDOW", because a W follows. After
// such a hit the search goes on one character further, so "WS_CHILDWINDOW WS_CHILD" still matches.
// At the end of the style hit[n] is the terminator, which is no word character.
bool hasStyleWord(const std::string& style, const char* word) {
    std::size_t n = std::strlen(word);
    const char* s = style.c_str();
    auto isWordChar = [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_'; };
    for (const char* hit = SYSstristr(s, word); hit; hit = SYSstristr(hit + 1, word)) {
        bool before = hit == s || !isWordChar(hit[-1]);
        bool after = !isWordChar(hit[n]);
        if (before && after) return true;
    }
    return false;
}

// The class decides first, then the style words. For a BUTTON the check box words are tested
// before the radio words, so a style with both is a check box, and one with neither is a push
// button.
FieldKind fieldKind(const DialogControl& c) {
    const char* k = c.cls.c_str();
    if (SYSstrcasecmp(k, "BUTTON") == 0) {
        if (hasStyleWord(c.style, "BS_AUTOCHECKBOX") || hasStyleWord(c.style, "BS_CHECKBOX") ||
            hasStyleWord(c.style, "BS_3STATE") || hasStyleWord(c.style, "BS_AUTO3STATE"))
            return FieldKind::CheckBox;
        if (hasStyleWord(c.style, "BS_RADIOBUTTON") || hasStyleWord(c.style, "BS_AUTORADIOBUTTON"))
            return FieldKind::Radio;
        return FieldKind::PushButton;
    }
    if (SYSstrcasecmp(k, "EDIT") == 0)
        return hasStyleWord(c.style, "ES_NUMBER") ? FieldKind::Number : FieldKind::Entry;
    if (SYSstrcasecmp(k, "TEXT") == 0 || SYSstrcasecmp(k, "GROUPBOX") == 0 ||
        SYSstrcasecmp(k, "FRAME") == 0 || SYSstrcasecmp(k, "msctls_statusbar32") == 0)
        return FieldKind::Static;
    // As a Number, a scroll bar also takes its label as starting content in parseDialogText.
    if (SYSstrcasecmp(k, "SCROLLBAR") == 0) return FieldKind::Number;
    if (SYSstrcasecmp(k, "COMBOBOX") == 0 || SYSstrcasecmp(k, "LISTBOX") == 0 ||
        SYSstrcasecmp(k, "SysListView32") == 0 || SYSstrcasecmp(k, "SysTreeView32") == 0 ||
        SYSstrcasecmp(k, "SysTabControl32") == 0)
        return FieldKind::List;
    return FieldKind::Other;
}

// Hidden: a style whose visibility was taken away (a denied right writes XX_VISIBLE), a child style without
// WS_VISIBLE (the hidden default control), or a field status that hid it.
bool isHidden(const DialogControl& c) {
    // A field status overrides the style both ways: 0 shows even a control whose style says
    // XX_VISIBLE. Without a status, a style naming neither WS_CHILD nor XX_VISIBLE, such as an
    // empty one, counts as visible.
    if (c.hiddenState >= 0) return c.hiddenState == 1;
    if (hasStyleWord(c.style, "XX_VISIBLE")) return true;
    return hasStyleWord(c.style, "WS_CHILD") && !hasStyleWord(c.style, "WS_VISIBLE");
}

// Read-only fields count as disabled too. As in isHidden, a status that was set wins: 0 enables a
// field despite ES_READONLY.
bool isDisabled(const DialogControl& c) {
    if (c.disabledState >= 0) return c.disabledState == 1;
    return hasStyleWord(c.style, "WS_DISABLED") || hasStyleWord(c.style, "ES_READONLY");
}

} // namespace tervalo::io

using namespace tervalo::io;

// Must come before the other builder calls: it copies where they append, and the parser accepts no
// element ahead of DIALOG.
int IOdialogStart(MemText* text) noexcept {
    if (!text) return ERR_ARGUMENTS;
    if (!text->text && SYSmemMerkerMake(text) != 0) return ERR_OUT_OF_MEMORY;
    return SYSmemstrcpy(text, "DIALOG\n") == 0 ? 0 : ERR_OUT_OF_MEMORY;
}

// The first call on a text writes the dialog's own FRAME; later ones write a control of class
// FRAME with an empty label, since the parser refuses a second FRAME line. A null text passes
// hasOwnFrame as false and is then refused by appendLine.
int IOdialogFrameStart(MemText* text, int x, int y, int width, int height, int number, const char* command,
                       const char* style) noexcept {
    try {
        if (hasOwnFrame(text))
            return control(text, "FRAME", "", x, y, width, height, number, command, style, nullptr);
        std::string line = "FRAME" + place(x, y, width, height, number) + " ";
        appendQuoted(line, style);
        line += ' ';
        appendQuoted(line, command);
        line += '\n';
        return appendLine(text, line);
    } catch (...) {
        return ERR_OUT_OF_MEMORY;
    }
}

int IOdialogFrameEnd(MemText* text) noexcept {
    return appendLine(text, "ENDFRAME\n");
}

int IOdialogButton(MemText* text, const char* label, int x, int y, int width, int height, int number,
                   const char* command, const char* style, const char* help) noexcept {
    return control(text, "BUTTON", label, x, y, width, height, number, command, style, help);
}

// The box has no end element, and the text does not record which controls lie inside it.
int IOdialogGroupboxStart(MemText* text, const char* label, int x, int y, int width, int height, int number,
                          const char* command, const char* style) noexcept {
    return control(text, "GROUPBOX", label, x, y, width, height, number, command, style, nullptr);
}

int IOdialogAnyStart(MemText* text, const char* controlClass, const char* label, int x, int y, int width,
                     int height, int number, const char* command, const char* style,
                     const char* help) noexcept {
    // A class name becomes one bare word of the text.
    std::string cls = controlClass && *controlClass ? controlClass : "TEXT";
    for (char& ch : cls)
        if (ch == ' ' || ch == '\t' || ch == '"' || static_cast<unsigned char>(ch) < 0x20) ch = '_';
    return control(text, cls.c_str(), label, x, y, width, height, number, command, style, help);
}

// Writes nothing, because the start call already put out the whole CONTROL line; only the argument
// is checked.
int IOdialogAnyEnd(MemText* text) noexcept {
    return text ? 0 : ERR_ARGUMENTS;
}

// The label doubles as the field's starting text: the parser copies it into the content of an
// EDIT.
int IOdialogEntryfieldStart(MemText* text, const char* label, int x, int y, int width, int height, int number,
                            const char* command, const char* style, const char* help) noexcept {
    return control(text, "EDIT", label, x, y, width, height, number, command, style, help);
}

int IOdialogEntryfieldEnd(MemText* text) noexcept {
    return text ? 0 : ERR_ARGUMENTS;
}

int IOdialogText(MemText* text, const char* label, int x, int y, int width, int height, int number,
                 const char* style) noexcept {
    return control(text, "TEXT", label, x, y, width, height, number, "", style, nullptr);
}

// Belongs last: the parser refuses a text without END as well as one with elements after it, while
// the builder calls do not check the order.
int IOdialogEnd(MemText* text) noexcept {
    return appendLine(text, "END\n");
}
