// The dialog model: shown dialogs of a session, changed by commands and answered from the session input.
//
// Owns: the open dialogs of each IOPipes, by identifier. A dialog is open from IOdialog until it closes
// (a push button, an empty answer, the end of input) or IOdeleteDialog.
// States: shown (IOdialog) -> answered (IOdialogRun, IOdialogAnswer) -> closed (close control -4, then the
// frame command, then forgotten).
// Invariant: no command runs while the model lock is held, so commands may change the dialog that runs them.
// Safety: values of fields go into command texts only through the quoting helper; a value holding a control
// character is refused and the command does not run.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "basic.h"
#include "codes.h"
#include "database.h"
#include "dialogfunctions.h"
#include "internal/dispatch.h"
#include "internal/heldoutput.h"
#include "internal/session.h"
#include "internal/workbench.h"
#include "io.h"
#include "internal/controlids.h"
#include "io/dialogs_internal.h"
#include "system.h"

using namespace tervalo::io;

namespace {
// Guards the maps below. The mutex is not recursive, so code that holds it must not call prepare,
// setValue, press, closeDialog or isAnswered, which take it themselves. That is why the functions
// here work in short locked blocks, copy what they need out of the model, and look the dialog up
// again afterwards.
std::mutex g_lock;
// Holds g_lock. Console output made meanwhile (a dialog printed, a refused answer) is written once the lock
// is released: an output redirection into a list box or an info box adds to a dialog and needs the lock
// itself.
class DialogLock {
  public:
    DialogLock() : lock_(g_lock) { tervalo::core::holdOutput(); }
    // The order matters: the mutex is given back by hand before the held output is written,
    // because that output may end in a dialog and take the lock again. The member's own destructor
    // would run too late for this. Every DialogLock also reports a screen change, even after a
    // mere lookup, which is why the readers that serve the screen take g_lock directly.
    ~DialogLock() {
        lock_.unlock();
        tervalo::core::releaseOutput();
        tervalo::core::screenChanged();
    }
    DialogLock(const DialogLock&) = delete;
    DialogLock& operator=(const DialogLock&) = delete;

  private:
    std::unique_lock<std::mutex> lock_;
};
// Sessions first, then the dialogs of each by identifier, so a walk over the inner map goes by
// identifier and not by stacking. A pointer to a model stays good while other dialogs come and go,
// but ends when its own entry is erased.
std::map<IOPipes*, std::map<DialogId, DialogModel>> g_dialogs;
std::map<std::pair<DialogId, int>, std::string> g_functions; // bindings of items outside shown dialogs
// Per session output: while above 0, IOdialogRun leaves a dialog open unanswered (IOdialogHoldAnswers).
std::map<IOPipes*, int> g_holds;
// Per session output: the dialog IOdialogRun answers from the input now (the workbench page offers its form).
std::map<IOPipes*, DialogId> g_answering;
// The stacking of dialogs: each shown or raised dialog takes the next number.
long g_order = 0;

WorkFile* ctxOf(IOPipes* pipes) {
    return pipes ? static_cast<WorkFile*>(pipes->root) : nullptr;
}

// The caller must hold g_lock, and may use the result only as long as it does: once the lock is
// released, a command or another thread can erase or replace the dialog. Looking up with find
// rather than with the index operator keeps an unknown session from getting an empty entry.
DialogModel* findLocked(IOPipes* pipes, DialogId id) {
    auto p = g_dialogs.find(pipes);
    if (p == g_dialogs.end()) return nullptr;
    auto d = p->second.find(id);
    return d == p->second.end() ? nullptr : &d->second;
}

// Gives the first control with that number, as a pointer into the control vector, so it is bound
// to the lock just as the model is. Numbers may be negative: -4 is the close control.
DialogControl* controlOf(DialogModel& m, int number) {
    for (auto& c : m.controls)
        if (c.number == number) return &c;
    return nullptr;
}

// A dialog's identifier as the user sees it: an item's handle (the properties of an object, an element) in
// its reference form "PTR_...", which commands take back; any other identifier as its number.
std::string shownName(DialogId id) {
    // Identifier 0 is kept away from the pointer test, since it is a valid dialog number and no
    // item. When the reference comes back empty, the plain number is used after all.
    if (id != 0 && DBreturnPointerTyp(reinterpret_cast<const DBItem*>(id)) != 0) {
        char ref[32] = "";
        SYSformatObjectRef(reinterpret_cast<const DBItem*>(id), ref);
        if (ref[0]) return ref;
    }
    return std::to_string(static_cast<long long>(id));
}

// The three overloads differ in the arguments the message text takes; the shown name comes first
// in each. They may be called with a DialogLock held, because the output waits until that lock is
// released.
void error(IOPipes* pipes, int number, DialogId id) {
    SYSmessageEx(ctxOf(pipes), "IODialog", number, MSG_ERROR, nullptr, shownName(id).c_str());
}
void error(IOPipes* pipes, int number, DialogId id, int field) {
    SYSmessageEx(ctxOf(pipes), "IODialog", number, MSG_ERROR, nullptr, shownName(id).c_str(), field);
}
void error(IOPipes* pipes, int number, DialogId id, int field, const char* text) {
    SYSmessageEx(ctxOf(pipes), "IODialog", number, MSG_ERROR, nullptr, shownName(id).c_str(), field, text);
}

// In the default case the result points into the control itself, so it must be used or copied
// before the control changes or the lock is released.
const char* kindName(const DialogControl& c) {
    switch (fieldKind(c)) {
    case FieldKind::PushButton:
        return "BUTTON";
    case FieldKind::CheckBox:
        return "CHECKBOX";
    case FieldKind::Radio:
        return "RADIO";
    default:
        return c.cls.c_str();
    }
}

// The content a placeholder "%NNNc%" stands for.
std::string contentOf(const DialogControl& c) {
    // Check boxes and radio buttons give their state as "0", "1" or "2". A list gives the text of
    // its selected entry: with the entries "red" and "blue" and selected 1 that is "blue". With
    // selected -1, or an index outside the entries, the typed content stands instead.
    FieldKind k = fieldKind(c);
    if (k == FieldKind::CheckBox || k == FieldKind::Radio) return std::to_string(c.check);
    if (k == FieldKind::List && c.selected >= 0 && c.selected < static_cast<int>(c.entries.size()))
        return c.entries[static_cast<std::size_t>(c.selected)].text;
    return c.content;
}

// Takes a whole number with blanks around it and nothing else: " 12 " gives 12, while "12a" and an
// empty text are refused. On refusal the output is left as it was, so callers set it beforehand.
bool readInt(const char* s, long& out) {
    while (*s == ' ')
        ++s;
    if (!*s) return false;
    char* end = nullptr;
    long v = std::strtol(s, &end, 10);
    while (*end == ' ')
        ++end;
    if (*end) return false;
    out = v;
    return true;
}

// Whether the field holds a value, for "%?(filled(n))?(a):(b)%".
bool filled(const DialogModel& m, long n) {
    // A check box or radio button counts as filled in any state, because its content is a digit
    // even when it is off. A number that no control has counts as not filled.
    for (const auto& c : m.controls)
        if (c.number == n) return !contentOf(c).empty();
    return false;
}

// Fills the placeholders of a command for dialog `m`, whose control `self` runs it ("%c%"), on window message
// `message` (0: none, the control was used); false when a value cannot go into a command line.
bool expand(const DialogModel& m, const std::string& command, std::string& out, int& badField, int self = 0,
            int message = 0) {
    // Walks the command once from left to right and copies what is no placeholder. Values that
    // were put in are not scanned again, so a "%" typed into a field stays a plain character. On
    // false the output may hold the first part of the command and must not be run.
    out.clear();
    bool inQuotes = false;
    auto put = [&](const std::string& value, int field) {
        // A command text runs as a sequence in which line breaks separate commands and answers, so
        // a line break inside a value would become a line of its own. The number of the field is
        // handed back for the message in prepare.
        for (unsigned char ch : value)
            if (ch < 0x20 || ch == 0x7f) {
                badField = field;
                return false;
            }
        char* q = SYSquoteArg(value.c_str());
        if (!q) {
            badField = field;
            return false;
        }
        // The quoted text is copied first so that the buffer can be freed on every path from here
        // on. Cutting off the first and last character below relies on SYSquoteArg putting exactly
        // one quote at each end.
        std::string quoted = q;
        Free(q);
        // Inside a quoted word the value joins it; outside it becomes a quoted word of its own.
        out += inQuotes ? quoted.substr(1, quoted.size() - 2) : quoted;
        return true;
    };
    const char* p = command.c_str();
    while (*p) {
        // Quotes of the command itself are copied and counted here, since put has to know whether
        // a value lands inside a word: in "name %5c%" within quotes the value loses its own outer
        // quotes, while a bare %5c% keeps them.
        if (*p == '"') {
            inQuotes = !inQuotes;
            out += *p++;
            continue;
        }
        if (*p != '%') {
            out += *p++;
            continue;
        }
        // This is the plain number, also for a dialog whose shown name is a reference. Like the
        // position below, it consists of digits and perhaps a sign, so it needs no quoting.
        if (std::strncmp(p, "%I%", 3) == 0) {
            out += std::to_string(static_cast<long long>(m.id));
            p += 3;
            continue;
        }
        if (std::strncmp(p, "%px%", 4) == 0 || std::strncmp(p, "%py%", 4) == 0) {
            out += std::to_string(p[2] == 'x' ? m.x : m.y);
            p += 4;
            continue;
        }
        if (std::strncmp(p, "%c%", 3) == 0) {
            std::string v;
            // A control number that the dialog does not have leaves the value empty, which is
            // still put in as a word, so that the arguments after it keep their places.
            for (const auto& x : m.controls)
                if (x.number == self) v = contentOf(x);
            if (!put(v, self)) return false;
            p += 3;
            continue;
        }
        // Conditions: a checked field, a field that holds a value, and a window message, which a console
        // session sends only by the answer "#MSG" (otherwise the second text stands).
        int condition = std::strncmp(p, "%?(checked(", 11) == 0   ? 11
                        : std::strncmp(p, "%?(filled(", 10) == 0  ? 10
                        : std::strncmp(p, "%?(message(", 11) == 0 ? 11
                                                                  : 0;
        // In "%?(checked(5))?(yes):(no)%" the prefix is 11 characters long, n becomes 5, a points
        // at "yes", sep at the "):(" behind it and fin at the closing ")%". If one of these parts
        // is missing, fin stays null and the text is copied as it stands, starting with its "%".
        if (condition) {
            const char* q = p + condition;
            char* end = nullptr;
            long n = std::strtol(q, &end, 10);
            const char* a = (end != q && std::strncmp(end, "))?(", 4) == 0) ? end + 4 : nullptr;
            const char* sep = a ? std::strstr(a, "):(") : nullptr;
            const char* fin = sep ? std::strstr(sep + 3, ")%") : nullptr;
            if (fin) {
                bool checked = false;
                // The fourth character tells the conditions apart: c for checked, f for filled,
                // otherwise message. Only state 1 counts as checked, so the third state of a check
                // box chooses the second text.
                if (p[3] == 'c') {
                    for (const auto& c : m.controls)
                        if (c.number == n) checked = c.check == 1;
                } else if (p[3] == 'f') {
                    checked = filled(m, n);
                } else {
                    // Message 0 means that the control was simply used, so a condition that asks
                    // for message 0 does not hold either.
                    checked = message != 0 && n == message;
                }
                // The chosen text is filled in its turn.
                std::string branch = checked
                                         ? std::string(a, static_cast<std::size_t>(sep - a))
                                         : std::string(sep + 3, static_cast<std::size_t>(fin - (sep + 3)));
                std::string filledBranch;
                if (!expand(m, branch, filledBranch, badField, self, message)) return false;
                out += filledBranch;
                p = fin + 2;
                continue;
            }
        }
        {
            // Reads "%", an optional minus, digits, one letter and "%". For a list 12 with "red"
            // selected as its first entry, "%12i%" gives the index 0 and "%12s%" the quoted text
            // of that entry; "%12c%" gives the same text here, but falls back to the typed content
            // when nothing is selected. The minus reaches controls with negative numbers.
            const char* q = p + 1;
            bool negative = *q == '-';
            if (negative) ++q;
            const char* digits = q;
            while (*q >= '0' && *q <= '9')
                ++q;
            if (q > digits && (*q == 'c' || *q == 's' || *q == 'i') && q[1] == '%') {
                int n = std::atoi(digits) * (negative ? -1 : 1);
                const DialogControl* c = nullptr;
                for (const auto& x : m.controls)
                    if (x.number == n) c = &x;
                if (*q == 'i') {
                    // A missing control gives -1, the same as a list without a selection. For the
                    // letters c and s it gives an empty value.
                    out += std::to_string(c ? c->selected : -1);
                } else {
                    std::string v;
                    if (c && *q == 'c') v = contentOf(*c);
                    if (c && *q == 's' && c->selected >= 0 &&
                        c->selected < static_cast<int>(c->entries.size()))
                        v = c->entries[static_cast<std::size_t>(c->selected)].text;
                    if (!put(v, n)) return false;
                }
                p = q + 2;
                continue;
            }
        }
        // A "%" that begins none of the forms above is an ordinary character. Only this one is
        // copied, so a placeholder right behind it is still recognised.
        out += *p++;
    }
    return true;
}

// Expands a command of dialog `id` under the lock; false with a message when it must not run.
bool prepare(IOPipes* pipes, DialogId id, const std::string& command, std::string& out, int self = 0,
             int message = 0) {
    // The lock covers the expansion and nothing more. It must be released before this returns,
    // because callers run the text next and its commands may work on the same dialog.
    int bad = 0;
    bool ok;
    {
        DialogLock lock;
        DialogModel* m = findLocked(pipes, id);
        // A dialog that is already gone is no error here: the command is dropped without a
        // message. Only a value that cannot be put in is reported, with the number of its field.
        if (!m) return false;
        ok = expand(*m, command, out, bad, self, message);
    }
    if (!ok) error(pipes, 9, id, bad);
    return ok;
}

void run(IOPipes* pipes, const std::string& text) {
    // Must be called without the lock. The result of the command is thrown away, so a command that
    // fails does not keep its dialog open.
    CR_free(runCommandText(pipes, text));
}

// Closes a dialog: its close control (unless a push button closed it), then the frame command.
void closeDialog(IOPipes* pipes, DialogId id, bool runCloseControl) {
    // Works in three steps and looks the dialog up anew in each, since a command run in between
    // may change or delete it. If the close command deletes the dialog, the second lookup finds
    // nothing and the frame command does not run.
    std::string closeCommand, frameCommand;
    {
        DialogLock lock;
        DialogModel* m = findLocked(pipes, id);
        if (!m) return;
        // A push button has run its own command already, so press passes false here. An empty
        // answer, "#CON" and the end of input pass true.
        if (runCloseControl)
            if (DialogControl* c = controlOf(*m, -4)) closeCommand = c->command;
    }
    std::string text;
    if (!closeCommand.empty() && prepare(pipes, id, closeCommand, text)) run(pipes, text);
    {
        DialogLock lock;
        DialogModel* m = findLocked(pipes, id);
        if (!m) return;
        // Read only after the close command has run, so that a frame command which that command
        // has just bound is the one carried out.
        frameCommand = m->frameCommand;
    }
    if (!frameCommand.empty() && prepare(pipes, id, frameCommand, text)) {
        run(pipes, text);
    }
    // The entry goes last, because both commands above may hold placeholders that need the fields
    // of the dialog. Erasing an identifier that is already gone does nothing.
    DialogLock lock;
    auto p = g_dialogs.find(pipes);
    if (p != g_dialogs.end()) p->second.erase(id);
}

// Radio buttons that follow one another form a group; WS_GROUP starts a new one. The index of the first
// control of the group of radio button `index`.
std::size_t radioGroupOf(const DialogModel& m, std::size_t index) {
    // Walks back over neighbouring radio buttons and stops at one that carries WS_GROUP itself.
    // With radio buttons at places 1 to 4 and WS_GROUP at 1 and 3, place 4 leads to 3, and place 2
    // to 1. Places count in the control vector; the control numbers play no part.
    std::size_t first = index;
    while (first > 0 && fieldKind(m.controls[first - 1]) == FieldKind::Radio &&
           !hasStyleWord(m.controls[first].style, "WS_GROUP"))
        --first;
    return first;
}

void setRadio(DialogModel& m, DialogControl& on) {
    // The control must be an element of this model's vector, as its index comes from the distance
    // to the first element; a copy of the control would give a meaningless index.
    std::size_t first = radioGroupOf(m, static_cast<std::size_t>(&on - m.controls.data()));
    for (std::size_t i = first; i < m.controls.size() && fieldKind(m.controls[i]) == FieldKind::Radio; ++i) {
        // The first button of the group may carry WS_GROUP itself, so the style ends the loop only
        // from the second one on.
        if (i > first && hasStyleWord(m.controls[i].style, "WS_GROUP")) break;
        m.controls[i].check = 0;
    }
    on.check = 1;
}

// This thread showed a dialog it has not listed yet: lines read elsewhere need not look.
thread_local bool t_shownUnprinted = false;

void print(IOPipes* pipes, DialogModel& m) {
    // Both marks go before the output is made, so that neither printNewDialogs nor IOdialogRun
    // lists the same state twice. The caller holds the lock, and the text comes out when it is
    // released.
    m.changed = false;
    m.unprinted = false;
    IOwprintf(pipes, "Dialog %s: %s (%d, %d, %d x %d)\n", m.name.c_str(), m.title.c_str(), m.x, m.y, m.width,
              m.height);
    for (const auto& c : m.controls) {
        if (isHidden(c)) continue;
        // A checked box numbered 5 with the label Bold gives: 5 CHECKBOX "Bold" [x]. Buttons and
        // static texts end after the label, since they hold no value.
        std::string line = "  " + std::to_string(c.number) + " " + kindName(c) + " \"" + c.label + "\"";
        FieldKind k = fieldKind(c);
        if (k == FieldKind::CheckBox || k == FieldKind::Radio)
            line += c.check == 1 ? " [x]" : c.check == 2 ? " [?]" : " [ ]";
        if (k == FieldKind::Entry || k == FieldKind::Number || k == FieldKind::List || k == FieldKind::Other)
            line += " = \"" + contentOf(c) + "\"";
        if (k == FieldKind::List)
            for (std::size_t i = 0; i < c.entries.size(); ++i) {
                // The first entry opens the brace and the last one closes it, so a list without
                // entries prints none: "red" and "blue" become {red | blue}. A negative colour
                // means that the row has none; colour 255 is written as (#0000ff).
                line += (i == 0 ? " {" : " | ") + c.entries[i].text;
                if (c.entries[i].colour >= 0) {
                    char colour[32];
                    std::snprintf(colour, sizeof colour, " (#%06lx)",
                                  static_cast<unsigned long>(c.entries[i].colour));
                    line += colour;
                }
                if (i + 1 == c.entries.size()) line += "}";
            }
        if (isDisabled(c)) line += " (gesperrt)";
        IOwprintf(pipes, "%s\n", line.c_str());
    }
}

// The line a terminal user sees while the dialog waits: its buttons by number, whether fields take values,
// and what an empty line does.
std::string answerHint(const DialogModel& m) {
    // Fetches a message text without printing it and puts the value in place of its first "%s". A
    // text that cannot be found counts as empty, and a text without "%s" ignores the value.
    auto text = [](int number, const std::string& value) {
        char* t = SYSmessageString("IODialog", number, 0);
        std::string s = t ? t : "";
        Free(t);
        if (std::size_t at = s.find("%s"); at != std::string::npos) s.replace(at, 2, value);
        return s;
    };
    std::string buttons, messages;
    bool fields = false;
    for (const auto& c : m.controls) {
        if (isHidden(c) || isDisabled(c)) continue;
        // The window messages a control's command asks for, which a terminal user sends by "#MSG".
        for (std::size_t at = c.command.find("%?(message("); at != std::string::npos;
             at = c.command.find("%?(message(", at + 1)) {
            // The number starts 11 characters after the "%", behind "%?(message(". If the command
            // of control 7 asks for message 5, the hint offers "7 #MSG 5".
            long n = std::strtol(c.command.c_str() + at + 11, nullptr, 10);
            if (n <= 0) continue;
            std::string one = std::to_string(c.number) + " #MSG " + std::to_string(n);
            if (messages.find(one) == std::string::npos) messages += (messages.empty() ? "" : ", ") + one;
        }
        FieldKind k = fieldKind(c);
        if (k == FieldKind::PushButton) {
            if (!buttons.empty()) buttons += ", ";
            buttons += std::to_string(c.number) + " (" + c.label + ")";
        } else if (k != FieldKind::Static) {
            fields = true;
        }
    }
    std::string parts;
    // The parts are joined by "; " and any of the first three may be missing, so each one checks
    // whether something stands before it. The text about the empty line comes last and is there
    // for every dialog.
    if (!buttons.empty()) parts = text(13, buttons);
    if (fields) parts += (parts.empty() ? "" : "; ") + text(16, "");
    if (!messages.empty()) parts += (parts.empty() ? "" : "; ") + text(19, messages);
    parts += (parts.empty() ? "" : "; ") + text(17, "");
    return text(12, parts) + "\n";
}

// These values leave the file as the int result of IOdialogAnswer. IOdialogRun ends at Closed;
// after Taken and Refused it goes on with the next line while the dialog exists.
enum Outcome { Taken = 0, Refused = 1, Closed = 2 };

// Why field `field` of `m` does not take `value`: the number of its IODialog message (2 no such field, 3
// shut, 4 no whole number, 5 no check state, 6 no such entry, 7 nothing to set), 0 when it takes it.
int refusalOf(const DialogModel& m, int field, const std::string& value) {
    // Checks without changing or printing anything, so that setValue and answerRefusal judge a
    // value alike. The caller holds the lock. A kind of field that setValue learns to take needs
    // its rule here as well.
    const DialogControl* c = nullptr;
    for (const auto& x : m.controls)
        if (x.number == field) c = &x;
    if (!c) return 2;
    if (isHidden(*c) || isDisabled(*c)) return 3;
    long n = 0;
    switch (fieldKind(*c)) {
    case FieldKind::PushButton:
    case FieldKind::Static:
        return 7;
    case FieldKind::CheckBox:
    case FieldKind::Radio:
        // Check boxes take 0, 1 and 2, radio buttons only 0 and 1. Blanks around the digit are
        // allowed by readInt.
        return (!readInt(value.c_str(), n) || n < 0 || n > 2 || (n == 2 && fieldKind(*c) == FieldKind::Radio))
                   ? 5
                   : 0;
    case FieldKind::Number:
        return readInt(value.c_str(), n) ? 0 : 4;
    case FieldKind::List: {
        // The text of an entry is tried before the "#n" form, so an entry that is itself called
        // "#1" can still be chosen by its text. Otherwise "#1" means the second entry, and in a
        // list with only one entry it is no index.
        for (const auto& e : c->entries)
            if (e.text == value) return 0;
        if (value.size() > 1 && value[0] == '#' && readInt(value.c_str() + 1, n) && n >= 0 &&
            n < static_cast<long>(c->entries.size()))
            return 0;
        // Only a combo box whose style is not CBS_DROPDOWNLIST has a field to type in, so only
        // there may a value lie outside the entries.
        bool freeText =
            SYSstrcasecmp(c->cls.c_str(), "COMBOBOX") == 0 && !hasStyleWord(c->style, "CBS_DROPDOWNLIST");
        return freeText ? 0 : 6;
    }
    default:
        return 0;
    }
}

Outcome setValue(IOPipes* pipes, DialogId id, int field, const std::string& value) {
    DialogLock lock;
    DialogModel* m = findLocked(pipes, id);
    if (!m) return Closed;
    if (int why = refusalOf(*m, field, value)) {
        // The texts of messages 4 to 6 also quote the refused value and therefore need the
        // overload with one more argument.
        if (why >= 4 && why <= 6)
            error(pipes, why, id, field, value.c_str());
        else
            error(pipes, why, id, field);
        return Refused;
    }
    DialogControl* c = controlOf(*m, field);
    long n = 0;
    switch (fieldKind(*c)) {
    case FieldKind::PushButton:
    case FieldKind::Static:
        return Refused;
    case FieldKind::CheckBox:
    case FieldKind::Radio:
        // refusalOf has already read the same text with success, so the result is not tested
        // again, here or for numbers below.
        readInt(value.c_str(), n);
        // Setting a radio button to 1 clears the rest of its group. Setting it to 0 touches this
        // button alone, so a group can end up with none checked.
        if (n == 1 && fieldKind(*c) == FieldKind::Radio)
            setRadio(*m, *c);
        else
            c->check = static_cast<int>(n);
        return Taken;
    case FieldKind::Number:
        readInt(value.c_str(), n);
        // The number is stored in its plain form: " 007 " becomes "7".
        c->content = std::to_string(n);
        return Taken;
    case FieldKind::List: {
        // This must look in the same order as refusalOf, text first and "#n" second, or a value
        // would be accepted there for one entry and set here for another.
        for (std::size_t i = 0; i < c->entries.size(); ++i)
            if (c->entries[i].text == value) {
                c->selected = static_cast<int>(i);
                c->content = value;
                return Taken;
            }
        if (value.size() > 1 && value[0] == '#' && readInt(value.c_str() + 1, n) && n >= 0 &&
            n < static_cast<long>(c->entries.size())) {
            c->selected = static_cast<int>(n);
            c->content = c->entries[static_cast<std::size_t>(n)].text;
            return Taken;
        }
        // What gets this far is free text for a combo box. The selection has to go, because
        // contentOf prefers a selected entry to the typed content.
        c->selected = -1;
        c->content = value;
        return Taken;
    }
    default:
        c->content = value;
        return Taken;
    }
}

// True when a command text asks for window message `message` of its control.
bool listensTo(const std::string& command, int message) {
    // The closing "))?(" belongs to the search, so that message 5 is not found in a command that
    // asks for 51.
    return command.find("%?(message(" + std::to_string(message) + "))?(") != std::string::npos;
}

// Uses control `field`, or with `message` (not 0) sends it that window message: then only its command runs,
// with the message's condition holding, and neither its state nor the dialog's openness changes.
Outcome press(IOPipes* pipes, DialogId id, int field, int message = 0) {
    // Changes the state of the control and copies its command under the lock, then releases it to
    // run the command. From then on each step must expect that the dialog is gone, and answers
    // Closed in that case.
    std::string command;
    FieldKind kind;
    {
        DialogLock lock;
        DialogModel* m = findLocked(pipes, id);
        if (!m) return Closed;
        DialogControl* c = controlOf(*m, field);
        if (!c) {
            error(pipes, 2, id, field);
            return Refused;
        }
        if (isHidden(*c) || isDisabled(*c)) {
            error(pipes, 3, id, field);
            return Refused;
        }
        kind = fieldKind(*c);
        if (message) {
            if (!listensTo(c->command, message)) {
                SYSmessageEx(ctxOf(pipes), "IODialog", 18, MSG_ERROR, nullptr, shownName(id).c_str(), field,
                             message);
                return Refused;
            }
        } else if (kind == FieldKind::CheckBox) {
            bool three = hasStyleWord(c->style, "BS_3STATE") || hasStyleWord(c->style, "BS_AUTO3STATE");
            // A three-state box goes from 0 to 1 to 2 and back to 0. An ordinary box changes
            // between 0 and 1, and goes to 1 from a state 2 that was set from elsewhere.
            c->check = three ? (c->check + 1) % 3 : (c->check == 1 ? 0 : 1);
        } else if (kind == FieldKind::Radio) {
            setRadio(*m, *c);
        } else if (kind != FieldKind::PushButton && c->command.empty()) {
            error(pipes, 11, id, field);
            return Refused;
        }
        command = c->command;
    }
    std::string text;
    if (!command.empty()) {
        // When a value cannot go into the command, the answer ends here: a push button leaves its
        // dialog open, so that the user can correct the field and press again. The new state of a
        // check box or radio button remains.
        if (!prepare(pipes, id, command, text, field, message)) return Refused;
        run(pipes, text);
    }
    // A push button closes its dialog, unless its style leaves that to its command (which may have done so).
    if (kind == FieldKind::PushButton && !message) {
        // The style is read after the command has run, so a command can still decide whether its
        // dialog stays. If the button no longer exists by then, the dialog closes.
        bool keep = false;
        {
            DialogLock lock;
            DialogModel* m = findLocked(pipes, id);
            if (!m) return Closed;
            DialogControl* c = controlOf(*m, field);
            keep = c && hasStyleWord(c->style, "XX_KEEPOPEN");
        }
        if (!keep) {
            closeDialog(pipes, id, false);
            return Closed;
        }
    }
    DialogLock lock;
    return findLocked(pipes, id) ? Taken : Closed;
}
} // namespace

// A command text runs as a sequence, each command with the lines after it as its answers; a text with a
// condition or loop runs as a script, so that the block command reads its body from the lines after it.
CommandResult tervalo::io::runCommandText(IOPipes* pipes, const std::string& text) {
    if (text.empty()) return 0;
    return SYSdispatchBefehlsSequenzEx(ctxOf(pipes), text.c_str(), 0);
}

int IOdialog(IOPipes* pipes, const char* text, const char* title, const char* help, int x, int y, int width,
             int height, std::intptr_t number, int owner) noexcept {
    if (!pipes) return 1;
    try {
        // The text is parsed into a local model, so a text that does not parse leaves an open
        // dialog with the same number as it was.
        DialogModel m;
        std::string why;
        if (!parseDialogText(text, m, why)) {
            SYSmessageEx(ctxOf(pipes), "IODialog", 10, MSG_ERROR, nullptr, shownName(number).c_str(),
                         why.c_str());
            return 1;
        }
        m.id = number;
        m.name = shownName(number);
        m.title = title ? title : "";
        m.help = help ? help : "";
        m.x = x;
        m.y = y;
        // A width or height of 0 or less leaves the size that the model has after parsing.
        if (width > 0) m.width = width;
        if (height > 0) m.height = height;
        m.owner = owner;
        m.order = ++g_order;
        for (const DialogControl& c : m.controls)
            tervalo::database::registerControlID(number, c.number, c.cls, c.label);
        DialogLock lock;
        // Showing a number that is already open replaces the whole dialog, with its field values
        // and commands. The marks set after the move belong to the new one: unprinted and shownBy
        // for printNewDialogs, changed for IOdialogRun.
        DialogModel& slot = g_dialogs[pipes][number];
        slot = std::move(m);
        slot.unprinted = true;
        slot.shownBy = std::this_thread::get_id();
        slot.changed = true;
        t_shownUnprinted = true;
        return 0;
    } catch (...) {
        return 1;
    }
}

void tervalo::core::printNewDialogs(IOPipes* pipes) {
    // The thread's own mark is tested first, so that a thread without new dialogs neither takes
    // the lock nor reports a screen change.
    if (!pipes || !t_shownUnprinted) return;
    try {
        DialogLock lock;
        // Stays true when this thread has also shown dialogs in another session. The mark then
        // survives, and a later call for that session still lists them.
        bool left = false;
        std::vector<DialogModel*> due;
        // Only the thread that showed a dialog lists it: another one may write to a web client.
        for (auto& [p, dialogs] : g_dialogs)
            for (auto& [id, m] : dialogs)
                if (m.unprinted && m.shownBy == std::this_thread::get_id()) {
                    if (p == pipes)
                        due.push_back(&m);
                    else
                        left = true;
                }
        // The maps deliver the dialogs by identifier, but the user should see them in the order in
        // which they were shown. The pointers hold because the lock is kept and nothing is erased
        // until all are printed.
        std::sort(due.begin(), due.end(),
                  [](const DialogModel* a, const DialogModel* b) { return a->order < b->order; });
        for (DialogModel* m : due)
            print(pipes, *m);
        t_shownUnprinted = left;
    } catch (...) {
    }
}

int IOdialogAnswer(IOPipes* pipes, DialogId dialog, const char* line) noexcept {
    try {
        {
            // The check has a block of its own because closeDialog, press and setValue below take
            // the lock themselves. They look the dialog up again, so it may disappear in between.
            DialogLock lock;
            if (!findLocked(pipes, dialog)) {
                error(pipes, 1, dialog);
                return Refused;
            }
        }
        std::string l = line ? line : "";
        // Only the line end is cut off at the back: blanks before it may belong to a value, as in
        // "5=abc ". Blanks in front are dropped below.
        while (!l.empty() && (l.back() == '\r' || l.back() == '\n'))
            l.pop_back();
        std::size_t a = l.find_first_not_of(" \t");
        if (a == std::string::npos) {
            closeDialog(pipes, dialog, true);
            return Closed;
        }
        l.erase(0, a);
        // A break-off (Esc) is the dialog's own cancel: its close control, as the close box would.
        if (SYSstrncasecmp(l.c_str(), "#CON", 4) == 0) {
            closeDialog(pipes, dialog, true);
            return Closed;
        }
        if (SYSstrncasecmp(l.c_str(), "#POS", 4) == 0) {
            int x = 0, y = 0;
            char rest = 0;
            // The third conversion catches whatever follows the two numbers: "10 20" gives 2 and
            // is taken, "10 20 x" gives 3 and is refused.
            if (std::sscanf(l.c_str() + 4, "%d %d %c", &x, &y, &rest) != 2) {
                SYSmessageEx(ctxOf(pipes), "IODialog", 8, MSG_ERROR, nullptr, shownName(dialog).c_str(),
                             l.c_str());
                return Refused;
            }
            DialogLock lock;
            if (DialogModel* m = findLocked(pipes, dialog)) {
                m->x = x;
                m->y = y;
            }
            return Taken;
        }
        const char* s = l.c_str();
        char* end = nullptr;
        long field = std::strtol(s, &end, 10);
        // The bounds keep the number well inside an int, to which it is converted in the calls
        // below.
        if (end == s || field < -100000 || field > 100000) {
            SYSmessageEx(ctxOf(pipes), "IODialog", 8, MSG_ERROR, nullptr, shownName(dialog).c_str(),
                         l.c_str());
            return Refused;
        }
        const char* after = end;
        while (*after == ' ' || *after == '\t')
            ++after;
        // A number alone uses the control. "5 #MSG 7" sends it message 7, and "5=abc" sets its
        // value.
        if (!*after) return press(pipes, dialog, static_cast<int>(field));
        if (SYSstrncasecmp(after, "#MSG", 4) == 0) {
            long message = 0;
            char rest = 0;
            // Takes one number from 1 to 65535 with nothing behind it. Anything else falls through
            // to the message about a line that is not understood.
            if (std::sscanf(after + 4, "%ld %c", &message, &rest) == 1 && message > 0 && message < 0x10000)
                return press(pipes, dialog, static_cast<int>(field), static_cast<int>(message));
        }
        // Blanks before the "=" have been skipped, but everything after it is the value: "5 = a"
        // sets " a" with its blank.
        if (*after == '=') return setValue(pipes, dialog, static_cast<int>(field), std::string(after + 1));
        SYSmessageEx(ctxOf(pipes), "IODialog", 8, MSG_ERROR, nullptr, shownName(dialog).c_str(), l.c_str());
        return Refused;
    } catch (...) {
        return Refused;
    }
}

int IOdialogHoldAnswers(IOPipes* pipes, int hold) noexcept {
    try {
        DialogLock lock;
        // A counter rather than a switch, so that holds can be nested: two holds need two releases
        // before IOdialogRun asks again. A release at 0 stays at 0. The caller gets the count from
        // before the call.
        int& n = g_holds[pipes];
        int before = n;
        n = hold ? n + 1 : (n > 0 ? n - 1 : 0);
        return before;
    } catch (...) {
        return 0;
    }
}

int IOdialogRun(IOPipes* pipes, DialogId dialog) noexcept {
    try {
        {
            DialogLock lock;
            if (!findLocked(pipes, dialog)) {
                error(pipes, 1, dialog);
                return 1;
            }
            auto h = g_holds.find(pipes);
            // With a hold in place this counts as success: the dialog stays open and no input is
            // read.
            if (h != g_holds.end() && h->second > 0) return 0;
        }
        // A dialog reads the answers of the level it was shown from, never beyond it.
        int depth = IOinputDepth(pipes);
        // Which dialog is answered, and none when none is: a dialog may have the number 0.
        struct Answering {
            IOPipes* pipes;
            bool had = false;
            DialogId before = 0;
            // A command of one dialog may run another, so the dialog answered before is remembered
            // here and put back by the destructor on every way out, exceptions included. Both ends
            // take the lock, so the object must be made and destroyed outside any locked block.
            Answering(IOPipes* p, DialogId id) : pipes(p) {
                DialogLock lock;
                auto a = g_answering.find(p);
                had = a != g_answering.end();
                if (had) before = a->second;
                g_answering[p] = id;
            }
            ~Answering() {
                DialogLock lock;
                if (had)
                    g_answering[pipes] = before;
                else
                    g_answering.erase(pipes);
            }
        } answering(pipes, dialog);
        for (;;) {
            std::string hint;
            {
                // What the program filled in or changed since the dialog was shown is shown before the
                // next answer.
                DialogLock lock;
                // The dialog may have been deleted since the last round. It is then neither
                // printed nor hinted at, and the check at the end of the loop stops the asking.
                DialogModel* m = findLocked(pipes, dialog);
                if (m && m->changed) print(pipes, *m);
                if (m && tervalo::core::consoleIsTerminal()) hint = answerHint(*m);
            }
            std::string line;
            // The screen shows the dialog's form, not a question of its own.
            if (std::this_thread::get_id() == pipes->mainThread) tervalo::core::nextQuestion("dialog");
            // The page's user answers it: the later lines of the menu text that showed it wait.
            std::optional<tervalo::core::CommandTextHeld> held;
            if (std::this_thread::get_id() == pipes->mainThread) held.emplace();
            bool read = tervalo::core::readLine(pipes, line, depth, hint.c_str());
            // The hold lasts only while the line is read. It ends before the answer is carried
            // out, and thus before any command of the dialog runs.
            held.reset();
            // No more input at this level closes the dialog just as an empty answer does, with its
            // close control and frame command.
            if (!read) {
                closeDialog(pipes, dialog, true);
                return 0;
            }
            // A command line ends the answers (a command file without the closing empty line) and stays
            // in the input for the main loop.
            if (tervalo::core::isCommandLine(line.c_str())) {
                // The line goes back into the input before the dialog is closed, so that it is not
                // lost.
                IOungetRawData(pipes, IOstringToCmd(line.c_str()), 1);
                closeDialog(pipes, dialog, true);
                return 0;
            }
            if (IOdialogAnswer(pipes, dialog, line.c_str()) == Closed) return 0;
            DialogLock lock;
            // IOdialogAnswer reports a missing dialog as Refused and not as Closed. Without this
            // lookup the loop would go on reading answers for a dialog that another thread or a
            // command has deleted.
            if (!findLocked(pipes, dialog)) return 0;
        }
    } catch (...) {
        return 1;
    }
}

char* IOdialogExpandCommand(IOPipes* pipes, DialogId dialog, const char* command) noexcept {
    try {
        {
            // prepare is silent about a missing dialog, so the message is given here first. No
            // control is passed on, so "%c%" takes the content of control 0 if there is one, and
            // message conditions choose their second text. The result is a copy that belongs to
            // the caller.
            DialogLock lock;
            if (!findLocked(pipes, dialog)) {
                error(pipes, 1, dialog);
                return nullptr;
            }
        }
        std::string out;
        if (!prepare(pipes, dialog, command ? command : "", out)) return nullptr;
        return SYSstrdup(out.c_str());
    } catch (...) {
        return nullptr;
    }
}

int IOdialogShow(IOPipes* pipes, std::intptr_t dialog, int mode) noexcept {
    DialogLock lock;
    DialogModel* m = findLocked(pipes, dialog);
    if (!m) return 1;
    // Modes 0 and 1 hide and show, 1 and 2 bring to the front, 3 puts behind, and 4 makes the
    // dialog close when it loses the focus. Other modes change nothing but the mark for printing.
    if (mode == 0 || mode == 1) m->shown = mode;
    // In front of the others, or behind them; a dialog shown again comes to the front as a new one does.
    if (mode == 1 || mode == 2) m->order = ++g_order;
    if (mode == 4) m->closesOnFocusLoss = true;
    if (mode == 3) {
        // Starts from the dialog's own number and looks for the lowest of the session: with 4, 7
        // and 9, the dialog at 9 gets 3. The numbers may fall below 0, as only their order counts.
        long lowest = m->order;
        for (const auto& [other, d] : g_dialogs[pipes])
            lowest = std::min(lowest, d.order);
        m->order = lowest - 1;
    }
    m->changed = true;
    return 0;
}

int IOdeleteDialog(IOPipes* pipes, std::intptr_t dialog) noexcept {
    DialogLock lock;
    auto p = g_dialogs.find(pipes);
    // The dialog is dropped without running its close control or frame command, unlike in
    // closeDialog. An unknown dialog is a success too, so a command may delete its dialog more
    // than once.
    if (p != g_dialogs.end()) p->second.erase(dialog);
    return 0;
}

int IOchangeDialogEntry(IOPipes* pipes, std::intptr_t dialog, int field, const char* text,
                        int mode) noexcept {
    try {
        DialogLock lock;
        DialogModel* m = findLocked(pipes, dialog);
        DialogControl* c = m ? controlOf(*m, field) : nullptr;
        // Without a dialog of this number, field 1 in mode 0 is tried as the title of a view. The
        // null test is needed because the session is dereferenced here.
        if (!m && field == 1 && mode == 0 && pipes &&
            tervalo::core::setViewTitle(pipes->root, static_cast<long>(dialog), text))
            return 0;
        if (!c) return 1;
        m->changed = true;
        std::string t = text ? text : "";
        if (mode == 0) {
            // Mode 0 changes what the user would see as the text of the field: the content where a
            // value can be entered or chosen, the label for buttons and static texts.
            FieldKind k = fieldKind(*c);
            if (k == FieldKind::Entry || k == FieldKind::Number || k == FieldKind::List ||
                k == FieldKind::Other)
                c->content = t;
            else
                c->label = t;
        } else if (mode == 1) {
            c->help = t;
            c->hasHelp = true;
        } else if (mode == 2) {
            int w = 0, h = 0;
            // The text must begin with two whole numbers, as in "120 14". Otherwise the size stays
            // and the call fails.
            if (std::sscanf(t.c_str(), "%d %d", &w, &h) != 2) return 1;
            c->width = w;
            c->height = h;
        } else {
            return 1;
        }
        return 0;
    } catch (...) {
        return 1;
    }
}

int IOdialogCheckEntry(IOPipes* pipes, std::intptr_t dialog, int field, int state) noexcept {
    DialogLock lock;
    DialogModel* m = findLocked(pipes, dialog);
    DialogControl* c = m ? controlOf(*m, field) : nullptr;
    if (!c || state < 0 || state > 2) return 1;
    m->changed = true;
    // State 1 on a radio button goes through setRadio, so that the rest of its group is cleared as
    // it is when the user chooses it.
    if (state == 1 && fieldKind(*c) == FieldKind::Radio)
        setRadio(*m, *c);
    else
        c->check = state;
    return 0;
}

int IOdialogAddEntry(IOPipes* pipes, std::intptr_t dialog, int field, const char* text, intptr_t itemData,
                     uint32_t flags, int reserved) noexcept {
    (void)reserved;
    try {
        DialogLock lock;
        DialogModel* m = findLocked(pipes, dialog);
        DialogControl* c = m ? controlOf(*m, field) : nullptr;
        if (!c) return -1;
        m->changed = true;
        std::string t = text ? text : "";
        auto& e = c->entries;
        auto find = [&]() -> int {
            for (std::size_t i = 0; i < e.size(); ++i)
                if (e[i].text == t) return static_cast<int>(i);
            return -1;
        };
        // The top four bits of the flags choose the operation and the other 28 are stored with the
        // entry: 0x40000000 is operation 4, which selects.
        uint32_t op = (flags >> 28) & 0xF;
        auto append = [&]() -> int {
            DialogEntry entry{t, itemData, flags & 0x0FFFFFFF};
            // With this bit the entry goes before the first one that is not smaller, compared byte
            // by byte, which keeps a sorted list sorted. A selection at or behind that place moves
            // along: putting "b" into "a", "c" gives index 1, and a selected "c" goes from 1 to 2.
            if (flags & 0x100) {
                std::size_t i = 0;
                while (i < e.size() && e[i].text < t)
                    ++i;
                e.insert(e.begin() + static_cast<std::ptrdiff_t>(i), entry);
                if (c->selected >= static_cast<int>(i)) ++c->selected;
                return static_cast<int>(i);
            }
            e.push_back(entry);
            return static_cast<int>(e.size() - 1);
        };
        int i = find();
        switch (op) {
        case 0x0:
        case 0x5:
            return append();
        case 0x1:
            // Operation 1 keeps entry texts unique: a text already in the list gets new data and
            // flags in its old place, and only an unknown one is added.
            if (i < 0) return append();
            e[static_cast<std::size_t>(i)].data = itemData;
            e[static_cast<std::size_t>(i)].flags = flags & 0x0FFFFFFF;
            return i;
        case 0x2:
            // Operation 2 takes the selection away if it lies on this entry. The index comes back
            // either way, or -1 if the text is not in the list.
            if (i >= 0 && c->selected == i) c->selected = -1;
            return i;
        case 0x3: {
            // A metadata row "<first column>|<column>|<colour>" colours the row of that first column.
            std::size_t bar = t.find('|');
            std::size_t last = t.rfind('|');
            // At least two bars are needed. In "red|x|255" the first bar ends the name "red" and
            // the number after the last bar is the colour 255. The first row whose own first
            // column is "red" gets it; a row without a bar is compared as a whole.
            if (bar == std::string::npos || last == bar) return -1;
            std::string first = t.substr(0, bar);
            for (std::size_t r = 0; r < e.size(); ++r)
                if (e[r].text.substr(0, e[r].text.find('|')) == first) {
                    e[r].colour = std::strtol(t.c_str() + last + 1, nullptr, 10);
                    return static_cast<int>(r);
                }
            return -1;
        }
        case 0x4:
            // Operation 4 adds a missing text before selecting it, so the selection succeeds even
            // in an empty list.
            if (i < 0) i = append();
            c->selected = i;
            c->content = t;
            return i;
        case 0x8:
            if (i < 0) return -1;
            e.erase(e.begin() + i);
            // The index must follow the entry it means: with 3 selected, removing entry 1 makes it
            // 2, while removing entry 3 itself leaves no selection. The result is the place that
            // the entry had.
            if (c->selected == i)
                c->selected = -1;
            else if (c->selected > i)
                --c->selected;
            return i;
        default:
            return -1;
        }
    } catch (...) {
        return -1;
    }
}

char* IOdialogListEntry(IOPipes* pipes, std::intptr_t dialog, int field, int index, std::intptr_t* itemData,
                        uint32_t* flags) noexcept {
    try {
        DialogLock lock;
        DialogModel* m = findLocked(pipes, dialog);
        DialogControl* c = m ? controlOf(*m, field) : nullptr;
        if (!c || index < 0 || static_cast<std::size_t>(index) >= c->entries.size()) return nullptr;
        const DialogEntry& e = c->entries[static_cast<std::size_t>(index)];
        // Both outputs may be null, and they are written only when the entry exists. The text is a
        // copy for the caller.
        if (itemData) *itemData = e.data;
        if (flags) *flags = e.flags;
        return SYSstrdup(e.text.c_str());
    } catch (...) {
        return nullptr;
    }
}

int IOdialogDeleteListboxEntries(IOPipes* pipes, std::intptr_t dialog, int field) noexcept {
    DialogLock lock;
    DialogModel* m = findLocked(pipes, dialog);
    DialogControl* c = m ? controlOf(*m, field) : nullptr;
    if (!c) return 1;
    m->changed = true;
    c->entries.clear();
    // The old index would otherwise select some row as soon as the list is filled again.
    c->selected = -1;
    return 0;
}

int IOchangeDialogFieldStatus(IOPipes* pipes, std::intptr_t dialog, int field, int status) noexcept {
    DialogLock lock;
    DialogModel* m = findLocked(pipes, dialog);
    DialogControl* c = m ? controlOf(*m, field) : nullptr;
    if (!c) return 1;
    m->changed = true;
    // Status 1 hides and 2 shows, 3 disables and 4 enables. The style words of the control are
    // left alone, and an unknown status changes neither state.
    switch (status) {
    case 1:
        c->hiddenState = 1;
        break;
    case 2:
        c->hiddenState = 0;
        break;
    case 3:
        c->disabledState = 1;
        break;
    case 4:
        c->disabledState = 0;
        break;
    default:
        return 1;
    }
    return 0;
}

int IOchangeDialogFieldStatusEx(IOPipes* pipes, std::intptr_t dialog, int field, int mode,
                                const char* style) noexcept {
    try {
        DialogLock lock;
        DialogModel* m = findLocked(pipes, dialog);
        DialogControl* c = m ? controlOf(*m, field) : nullptr;
        // Mode 1 adds the words, 2 removes them and 3 replaces the whole style. Longer texts and
        // other modes are refused before anything changes.
        if (!c || !style || std::strlen(style) > 3999 || mode < 1 || mode > 3) return 1;
        m->changed = true;
        // The words stand each in parentheses; a text without them is one word list split at blanks and "|".
        std::vector<std::string> words;
        std::string w;
        for (const char* p = style;; ++p) {
            // The end of the text is treated like a separator, so the last word is stored before
            // the loop ends. Empty pieces, as between ")" and "(", are skipped.
            if (!*p || *p == '(' || *p == ')' || *p == ' ' || *p == '|' || *p == '\t') {
                if (!w.empty()) words.push_back(w);
                w.clear();
                if (!*p) break;
            } else {
                w += *p;
            }
        }
        // After clearing, mode 3 goes on as mode 1 does, so a word that is given twice is still
        // stored once.
        if (mode == 3) c->style.clear();
        for (const auto& word : words) {
            if (mode == 2) {
                std::string s = c->style;
                for (std::size_t at = 0; (at = s.find(word, at)) != std::string::npos;) {
                    std::size_t from = at, to = at + word.size();
                    // Only whole words count: removing WS_TAB must leave WS_TABSTOP alone. A
                    // letter, digit or underscore on either side means that the match is part of a
                    // longer word, and the search goes on behind it.
                    bool whole = (from == 0 || !(std::isalnum(static_cast<unsigned char>(s[from - 1])) ||
                                                 s[from - 1] == '_')) &&
                                 (to >= s.size() ||
                                  !(std::isalnum(static_cast<unsigned char>(s[to])) || s[to] == '_'));
                    if (!whole) {
                        at = to;
                        continue;
                    }
                    // Take the separator in front with the word.
                    std::size_t cut = from;
                    while (cut > 0 && (s[cut - 1] == ' ' || s[cut - 1] == '|'))
                        --cut;
                    // In "A | B | C" the word B starts at 4, cut moves back to 1, and four
                    // characters go, which leaves "A | C". Removing the word alone would leave two
                    // separators in a row.
                    s.erase(cut, to - cut);
                    at = cut;
                }
                c->style = s;
            } else if (!hasStyleWord(c->style, word.c_str())) {
                c->style += c->style.empty() ? word : " | " + word;
            }
        }
        return 0;
    } catch (...) {
        return 1;
    }
}

int IOchangeDialogFunction(IOPipes* pipes, std::intptr_t dialog, int item, const char* command,
                           int append) noexcept {
    try {
        DialogLock lock;
        DialogModel* m = findLocked(pipes, dialog);
        std::string* target = nullptr;
        // Item -2 is the frame command. Any other number is looked for among the controls, and
        // what no open dialog has is kept in g_functions under the dialog and item number.
        if (m && item == -2)
            target = &m->frameCommand;
        else if (m) {
            if (DialogControl* c = controlOf(*m, item)) target = &c->command;
        }
        if (!target) target = &g_functions[{dialog, item}];
        // Appending adds the text as it is, with no separator, so the caller supplies any line
        // break. A null command appends nothing, or clears the binding when it replaces.
        if (append)
            *target += command ? command : "";
        else
            *target = command ? command : "";
        return 0;
    } catch (...) {
        return 1;
    }
}

char* IOdialogFunctionText(IOPipes* pipes, std::intptr_t dialog, int item) noexcept {
    try {
        DialogLock lock;
        const std::string* bound = nullptr;
        DialogModel* m = findLocked(pipes, dialog);
        if (m && item == -2)
            bound = &m->frameCommand;
        else if (m) {
            if (DialogControl* c = controlOf(*m, item)) bound = &c->command;
        }
        // Searches in the same places as IOchangeDialogFunction. A control of an open dialog hides
        // a binding in g_functions, even if its own command is empty; the result is then null.
        if (!bound) {
            auto f = g_functions.find({dialog, item});
            if (f != g_functions.end()) bound = &f->second;
        }
        return bound && !bound->empty() ? SYSstrdup(bound->c_str()) : nullptr;
    } catch (...) {
        return nullptr;
    }
}

void SYSdebugStartpunkt() noexcept {}

int IOlistDialogsStatus(IOPipes* pipes, std::intptr_t* list) noexcept {
    if (!list) return 1;
    DialogLock lock;
    // The caller's array must have room for 100 elements. The identifiers start at index 3 and
    // their count is in element 2: dialogs 5 and 9 give a count of 2 with 5 and 9 behind it. At
    // most 97 fit, and further ones are left out.
    list[0] = 100;
    list[1] = 1;
    list[2] = 0;
    auto p = g_dialogs.find(pipes);
    if (p == g_dialogs.end()) return 0;
    int n = 0;
    for (const auto& [id, m] : p->second) {
        if (3 + n >= 100) break;
        list[3 + n++] = id;
    }
    list[2] = n;
    return 0;
}

char* IOdialogFieldContent(IOPipes* pipes, DialogId dialog, int field) noexcept {
    try {
        DialogLock lock;
        DialogModel* m = findLocked(pipes, dialog);
        DialogControl* c = m ? controlOf(*m, field) : nullptr;
        // This is the same text that a "%NNNc%" placeholder would get, before quoting. Null means
        // that there is no such field, while an empty field gives an empty text.
        return c ? SYSstrdup(contentOf(*c).c_str()) : nullptr;
    } catch (...) {
        return nullptr;
    }
}

int IOdialogFieldInfo(IOPipes* pipes, DialogId dialog, int field, DialogFieldRecord* record) noexcept {
    if (!record) return 1;
    DialogLock lock;
    DialogModel* m = findLocked(pipes, dialog);
    DialogControl* c = m ? controlOf(*m, field) : nullptr;
    if (!c) return 1;
    *record = DialogFieldRecord{};
    record->number = c->number;
    // The name is copied and cut to the size of the record, so the caller's record does not depend
    // on the dialog once the lock is gone.
    SYSstrlcpy(record->controlClass, kindName(*c), sizeof record->controlClass);
    record->x = c->x;
    record->y = c->y;
    record->width = c->width;
    record->height = c->height;
    record->hidden = isHidden(*c) ? 1 : 0;
    record->disabled = isDisabled(*c) ? 1 : 0;
    record->check = c->check;
    record->selected = c->selected;
    record->entries = static_cast<int>(c->entries.size());
    return 0;
}

int IOdialogSetTitle(IOPipes* pipes, std::intptr_t dialog, const char* title) noexcept {
    try {
        DialogLock lock;
        DialogModel* m = findLocked(pipes, dialog);
        if (!m) return 1;
        m->title = title ? title : "";
        return 0;
    } catch (...) {
        return 1;
    }
}

int IOdialogPlace(IOPipes* pipes, DialogId dialog, int* x, int* y, int* width, int* height, char* title,
                  int titleSize) noexcept {
    DialogLock lock;
    DialogModel* m = findLocked(pipes, dialog);
    if (!m) return 1;
    // Each output may be null when the caller does not want it. The title is cut to the given
    // size.
    if (x) *x = m->x;
    if (y) *y = m->y;
    if (width) *width = m->width;
    if (height) *height = m->height;
    if (title && titleSize > 0) SYSstrlcpy(title, m->title.c_str(), static_cast<std::size_t>(titleSize));
    return 0;
}

namespace {
// What the screen needs to draw a control as it behaves: a radio button's group (the place of its group's
// first control among the dialog's controls, so that the buttons of one group exclude each other), a combo
// box's kind ("list": a drop-down of its entries only, "simple": its list always open under the field,
// "edit": a drop-down whose field takes any text).
std::string controlShapeJson(const DialogModel& m, const DialogControl& c, FieldKind kind) {
    if (kind == FieldKind::Radio) {
        // The control must be an element of the model's vector, as for setRadio. The piece starts
        // with its own comma because it is set between two other members of the object; kinds
        // without a shape of their own give nothing.
        std::size_t group = radioGroupOf(m, static_cast<std::size_t>(&c - m.controls.data()));
        return ",\"group\":" + std::to_string(group);
    }
    if (kind == FieldKind::List && SYSstrcasecmp(c.cls.c_str(), "COMBOBOX") == 0) {
        const char* shape = hasStyleWord(c.style, "CBS_DROPDOWNLIST") ? "list"
                            : hasStyleWord(c.style, "CBS_SIMPLE")     ? "simple"
                                                                      : "edit";
        return std::string(",\"combo\":\"") + shape + "\"";
    }
    return {};
}
} // namespace

namespace tervalo::core {

std::string dialogsJson(IOPipes* pipes) {
    // Takes the plain mutex because a DialogLock would report a screen change each time the screen
    // fetches its state. Nothing in here may print or change a dialog.
    std::lock_guard lock(g_lock);
    auto a = g_answering.find(pipes);
    std::string answering =
        a == g_answering.end() ? std::string("null") : std::to_string(static_cast<long>(a->second));
    std::string out = "{\"answering\":" + answering + ",\"dialogs\":[";
    auto p = g_dialogs.find(pipes);
    bool firstDialog = true;
    if (p != g_dialogs.end())
        for (const auto& [id, m] : p->second) {
            if (!m.shown) continue;
            if (!firstDialog) out += ",";
            firstDialog = false;
            // Only the dialog that IOdialogRun is answering counts as modal. When dialogs are
            // nested, that is the innermost one.
            bool modal = a != g_answering.end() && a->second == id;
            out += "{\"id\":" + std::to_string(static_cast<long>(id)) + ",\"name\":" + jsonText(m.name) +
                   ",\"modal\":" + (modal ? "true" : "false") + ",\"title\":" + jsonText(m.title) +
                   ",\"x\":" + std::to_string(m.x) + ",\"y\":" + std::to_string(m.y) +
                   ",\"width\":" + std::to_string(m.width) + ",\"height\":" + std::to_string(m.height) +
                   ",\"order\":" + std::to_string(m.order) +
                   ",\"closesOnFocusLoss\":" + (m.closesOnFocusLoss ? "true" : "false") + ",\"controls\":[";
            bool first = true;
            for (const auto& c : m.controls) {
                if (isHidden(c)) continue;
                // Indexed by the numeric value of the kind, so the names must stay in the order of
                // FieldKind, and a new kind needs a name here.
                static const char* const kinds[] = {"button", "check",  "radio", "entry",
                                                    "number", "static", "list",  "other"};
                if (!first) out += ",";
                first = false;
                FieldKind kind = fieldKind(c);
                out += "{\"number\":" + std::to_string(c.number) + ",\"kind\":\"" +
                       kinds[static_cast<int>(kind)] + "\",\"class\":" + jsonText(c.cls) +
                       controlShapeJson(m, c, kind) + ",\"label\":" + jsonText(c.label) +
                       ",\"x\":" + std::to_string(c.x) + ",\"y\":" + std::to_string(c.y) +
                       ",\"width\":" + std::to_string(c.width) + ",\"height\":" + std::to_string(c.height) +
                       ",\"value\":" + jsonText(contentOf(c)) + ",\"check\":" + std::to_string(c.check) +
                       ",\"selected\":" + std::to_string(c.selected) +
                       ",\"disabled\":" + (isDisabled(c) ? "true" : "false") +
                       ",\"command\":" + (c.command.empty() ? "false" : "true") + ",\"entries\":[";
                for (std::size_t i = 0; i < c.entries.size(); ++i)
                    out += (i ? "," : "") + jsonText(c.entries[i].text);
                out += "]}";
            }
            out += "]}";
        }
    return out + "]}";
}

} // namespace tervalo::core

namespace tervalo::core {

std::vector<std::pair<std::intptr_t, std::string>> shownDialogs(IOPipes* pipes) {
    std::lock_guard lock(g_lock);
    std::vector<std::pair<std::intptr_t, std::string>> out;
    auto p = g_dialogs.find(pipes);
    // The reversed walk puts the highest identifier first, which says nothing about the stacking
    // order.
    if (p != g_dialogs.end())
        for (auto it = p->second.rbegin(); it != p->second.rend(); ++it)
            if (it->second.shown) out.emplace_back(it->first, it->second.title);
    return out;
}

int dialogControlAt(IOPipes* pipes, std::intptr_t dialog, double xFraction, double yFraction,
                    bool& answered) {
    std::lock_guard lock(g_lock);
    auto a = g_answering.find(pipes);
    DialogModel* m = findLocked(pipes, dialog);
    // Set before the early return, so that the caller learns it even when no control is hit. The
    // result 0 stands for no control.
    answered = a != g_answering.end() && a->second == dialog;
    if (!m || !m->shown || m->width <= 0 || m->height <= 0) return 0;
    // The fractions are measured from the top left corner; the model counts a control's y upward from the
    // dialog's bottom edge to the control's bottom edge.
    double x = xFraction * m->width, fromTop = yFraction * m->height;
    for (const auto& c : m->controls) {
        FieldKind k = fieldKind(c);
        if (k != FieldKind::PushButton && k != FieldKind::CheckBox && k != FieldKind::Radio) continue;
        // In a dialog 100 high, a button with y 10 and height 14 reaches from 76 to 90 measured
        // from the top, so a fraction of 0.8 hits it. Lower bounds are included and upper ones are
        // not, so buttons that touch do not share a point. Where buttons overlap, the first in the
        // list wins.
        double top = m->height - c.y - c.height;
        if (!isHidden(c) && !isDisabled(c) && x >= c.x && x < c.x + c.width && fromTop >= top &&
            fromTop < top + c.height)
            return c.number;
    }
    return 0;
}

bool isAnswered(IOPipes* pipes, std::intptr_t dialog) {
    std::lock_guard lock(g_lock);
    auto a = g_answering.find(pipes);
    return a != g_answering.end() && a->second == dialog;
}

int modelessAnswer(IOPipes* pipes, std::intptr_t dialog, const std::vector<std::string>& lines,
                   std::string& command) {
    // Returns 0 when all lines were taken, 1 when the dialog is missing, hidden or being answered
    // by IOdialogRun, and 2 when a line is refused. Nothing is run or closed here: the filled-in
    // command goes back to the caller.
    command.clear();
    {
        std::lock_guard lock(g_lock);
        DialogModel* m = findLocked(pipes, dialog);
        auto a = g_answering.find(pipes);
        if (!m || !m->shown || (a != g_answering.end() && a->second == dialog)) return 1;
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        char* end = nullptr;
        long field = std::strtol(l.c_str(), &end, 10);
        if (end == l.c_str() || field < -100000 || field > 100000) return 2;
        if (*end == '=') {
            // Values take effect line by line, so those set before a refused line remain. Unlike
            // in IOdialogAnswer, the "=" must follow the number directly.
            if (setValue(pipes, dialog, static_cast<int>(field), std::string(end + 1)) != Taken) return 2;
            continue;
        }
        // A control used: the last line only.
        if (*end || i + 1 != lines.size()) return 2;
        std::string raw;
        {
            DialogLock lock;
            DialogModel* m = findLocked(pipes, dialog);
            if (!m) return 1;
            DialogControl* c = controlOf(*m, static_cast<int>(field));
            if (!c) {
                error(pipes, 2, dialog, static_cast<int>(field));
                return 2;
            }
            if (isHidden(*c) || isDisabled(*c)) {
                error(pipes, 3, dialog, static_cast<int>(field));
                return 2;
            }
            FieldKind kind = fieldKind(*c);
            if (kind == FieldKind::CheckBox) {
                // The state changes just as it does in press, and before the command is filled in,
                // so that "%c%" gives the new state.
                bool three = hasStyleWord(c->style, "BS_3STATE") || hasStyleWord(c->style, "BS_AUTO3STATE");
                c->check = three ? (c->check + 1) % 3 : (c->check == 1 ? 0 : 1);
            } else if (kind == FieldKind::Radio) {
                setRadio(*m, *c);
            } else if (kind != FieldKind::PushButton && c->command.empty()) {
                // A field without a command of its own cannot be used, only filled.
                error(pipes, 11, dialog, static_cast<int>(field));
                return 2;
            }
            m->changed = true;
            raw = c->command;
        }
        // Runs after the block above has released the lock, because prepare takes it itself.
        if (!raw.empty() && !prepare(pipes, dialog, raw, command, static_cast<int>(field))) return 2;
    }
    return 0;
}

std::string answerRefusal(IOPipes* pipes, std::intptr_t dialog, const std::string& line) {
    char* end = nullptr;
    long field = std::strtol(line.c_str(), &end, 10);
    // A line that sets no value, such as the use of a control, gets an empty result, which means
    // that there is nothing to object to.
    if (end == line.c_str() || *end != '=' || field < -100000 || field > 100000) return {};
    int why = 0;
    std::string name;
    {
        std::lock_guard lock(g_lock);
        DialogModel* m = findLocked(pipes, dialog);
        if (!m) return {};
        why = refusalOf(*m, static_cast<int>(field), std::string(end + 1));
        // The name is copied under the lock, as the message is put together after the dialog may
        // have gone.
        name = m->name;
    }
    if (!why) return {};
    // The text as the console says it, made without saying it.
    char* format = SYSmessageString("IODialog", why, 0);
    if (!format) return line;
    const int number = static_cast<int>(field);
    const MessageArg args[3] = {tervalo_detail::toMessageArg(name.c_str()),
                                tervalo_detail::toMessageArg(number),
                                tervalo_detail::toMessageArg(static_cast<const char*>(end + 1))};
    // The argument count follows setValue: messages 4 to 6 also take the value, the others only
    // the name and the field.
    char* text = SYSformatMessage(format, args, why >= 4 && why <= 6 ? 3 : 2);
    Free(format);
    std::string out = text ? text : "";
    Free(text);
    // A refusal must not come back empty, since that would read as acceptance. Without a message
    // text the line itself is returned.
    return out.empty() ? line : out;
}

int modelessClose(IOPipes* pipes, std::intptr_t dialog, std::string& commands) {
    commands.clear();
    std::string closeCommand, frameCommand;
    {
        std::lock_guard lock(g_lock);
        DialogModel* m = findLocked(pipes, dialog);
        auto a = g_answering.find(pipes);
        // A dialog that IOdialogRun is answering is left to that loop, which closes it itself.
        if (!m || (a != g_answering.end() && a->second == dialog)) return 1;
        if (DialogControl* c = controlOf(*m, -4)) closeCommand = c->command;
        frameCommand = m->frameCommand;
    }
    std::string text;
    // Both commands are filled in while the model still exists, but unlike in closeDialog the
    // dialog is gone before the caller can run them. A command whose values cannot be put in is
    // left out, and the dialog closes all the same.
    if (!closeCommand.empty() && prepare(pipes, dialog, closeCommand, text)) commands += text;
    // The line break makes the frame command start on a line of its own instead of continuing the
    // last line of the close command.
    if (!commands.empty() && commands.back() != '\n') commands += '\n';
    if (!frameCommand.empty() && prepare(pipes, dialog, frameCommand, text)) commands += text;
    DialogLock lock;
    auto p = g_dialogs.find(pipes);
    if (p != g_dialogs.end()) p->second.erase(dialog);
    return 0;
}

} // namespace tervalo::core
