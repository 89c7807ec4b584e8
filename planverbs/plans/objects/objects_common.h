// What the object commands (deleting, copying, searching, duplicates) share: the silent rule, confirmation
// questions with texts kept per process, the session output and the undo of changes to existing objects.
#pragma once

#include <string>

#include "core.h"

namespace tervalo::objects {

// A named transaction of the core, ended on every path.
struct Transaction {
    WorkFile* ctx;
    Transaction(WorkFile* c, const char* name) : ctx(c) { DBtransactionStartNamed(ctx, name); }
    ~Transaction() { DBtransactionEnd(ctx); }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
};

// Bit 0x200 of the echo flags, or the switch "SILENT".
bool silent(WorkFile* ctx, int argc, char** argv) noexcept;
// A message text fetched once and kept while the library is loaded; none when the store has no such text.
const char* text(const char* section, int number) noexcept;
// The yes/no question of a kept text (`source` and `line` name the asking place): 1 yes, 0 no, -1 when the
// message store has no text.
int ask(WorkFile* ctx, const char* section, int number, const char* source, int line) noexcept;
// A kept text used as a format with the arguments (each conversion checked against its argument).
template <class... A> std::string format(const char* section, int number, const A&... args) noexcept {
    const char* f = text(section, number);
    if (!f) return {};
    MessageArg packed[sizeof...(A) + 1] = {tervalo_detail::toMessageArg(args)...};
    char* t = SYSformatMessage(f, packed, static_cast<int>(sizeof...(A)));
    std::string out;
    try {
        out = t ? t : "";
    } catch (...) {
    }
    Free(t);
    return out;
}
// The same written to the session output.
template <class... A> void print(WorkFile* ctx, const char* section, int number, const A&... args) noexcept {
    std::string t = format(section, number, args...);
    if (!t.empty()) IOwprintf(DBgetIOpipes(ctx), "%s", t.c_str());
}
// The object that holds an element or a point; the object itself for an object.
DBObject* objectOf(DBItem* item) noexcept;
// Keeps an existing object for the undo of the running command (before it changes it).
void keep(WorkFile* ctx, DBItem* item) noexcept;
// The kept text of the help of a command: display kind 64 when the stop mode is dialogs, else 160.
void help(WorkFile* ctx, const char* section, int number) noexcept;
// A name or value read from an information element (its texts freed); false when it cannot be read.
bool infoOf(DBInfo* info, std::string& name, std::string& value, int level = 1) noexcept;

} // namespace tervalo::objects
