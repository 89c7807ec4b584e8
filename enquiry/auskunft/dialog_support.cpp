// What the enquiry's actions share to show dialogs and boxes and to build and run command texts.
//
// A setup or search action opens its dialog by running "MakeDialogBox" by text. A console session answers a
// dialog from its input as soon as it is shown; the action holds those answers (IOdialogHoldAnswers) until it
// has filled the dialog's fields and installed their commands, and then lets the session answer.
#include <cstdlib>

#include "ausk.h"

namespace ausk {

void ausk_info(WorkFile* ctx, const char* text, const char* title) {
    IOinformation(DBgetIOpipes(ctx), text, title, 0, "", 0);
}

DialogScope::DialogScope(WorkFile* ctx, const std::string& command, std::intptr_t id) : ctx_(ctx), id_(id) {
    IOdialogHoldAnswers(DBgetIOpipes(ctx), 1);
    CommandResult r = SYSdispatchBefehl(ctx, command.c_str());
    if (CR_isText(r)) CR_free(r);
    int x = 0, y = 0, w = 0, h = 0;
    char title[8];
    open_ = IOdialogPlace(DBgetIOpipes(ctx), id, &x, &y, &w, &h, title, sizeof title) == 0;
}

DialogScope::~DialogScope() {
    if (held_) IOdialogHoldAnswers(DBgetIOpipes(ctx_), 0);
}

void DialogScope::answer() {
    if (!held_) return;
    held_ = false;
    IOPipes* pipes = DBgetIOpipes(ctx_);
    IOdialogHoldAnswers(pipes, 0);
    if (open_) IOdialogRun(pipes, id_);
}

void ausk_setField(WorkFile* ctx, std::intptr_t dialog, int field, const std::string& text) {
    IOchangeDialogEntry(DBgetIOpipes(ctx), dialog, field, text.c_str(), 0);
}

void ausk_setCheck(WorkFile* ctx, std::intptr_t dialog, int field, int state) {
    IOdialogCheckEntry(DBgetIOpipes(ctx), dialog, field, state);
}

void ausk_setFieldCommand(WorkFile* ctx, std::intptr_t dialog, int field, const std::string& command) {
    IOchangeDialogFunction(DBgetIOpipes(ctx), dialog, field, command.c_str(), 0);
}

void ausk_setFieldStatus(WorkFile* ctx, std::intptr_t dialog, int field, int status) {
    IOchangeDialogFieldStatus(DBgetIOpipes(ctx), dialog, field, status);
}

void ausk_emptyList(WorkFile* ctx, std::intptr_t dialog, int field) {
    IOdialogDeleteListboxEntries(DBgetIOpipes(ctx), dialog, field);
}

void ausk_addEntry(WorkFile* ctx, std::intptr_t dialog, int field, const std::string& text) {
    IOdialogAddEntry(DBgetIOpipes(ctx), dialog, field, text.c_str(), 0, 0, 0);
}

std::string ausk_quote(const std::string& value, bool* ok) {
    char* q = SYSquoteArg(value.c_str());
    if (ok) *ok = q != nullptr;
    std::string s = q ? q : "";
    Free(q);
    return s;
}

long ausk_runSequence(WorkFile* ctx, const std::string& text) {
    if (text.empty()) return 0;
    CommandResult r = SYSdispatchBefehlsSequenzEx(ctx, text.c_str(), 0);
    if (CR_isText(r)) {
        long v = std::strtol(CR_text(r), nullptr, 10);
        CR_free(r);
        return v;
    }
    long v = static_cast<long>(r & 0xFFFF);
    return (v & 0x8000) ? v - 65536 : v;
}

bool ausk_trace(WorkFile* ctx) {
    return (getEcho(ctx) & ECHO_VERBOSE) != 0;
}

bool ausk_sameName(const std::string& a, const std::string& b) {
    return SYSstrcasecmp(a.c_str(), b.c_str()) == 0;
}

void ausk_replaceAll(std::string& text, const std::string& what, const std::string& with) {
    if (what.empty()) return;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

std::string ausk_expandLineBreaks(const std::string& text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (char c : text) {
        if (c == '\r' || c == '\n')
            out += "\r\n";
        else
            out += c;
    }
    return out;
}

} // namespace ausk
