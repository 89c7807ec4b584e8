// Loop and procedure bodies kept for running again and again: the lines are copied once into a body of
// their own, and the main loop takes from it what it would otherwise work out of each line on every pass
// (its first word, its words, its command). A body is read as a borrowed input level.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codes.h"
#include "io.h"

struct KeptBody;
struct KeptCommand;

TERVALO_CORE void SYSfreeKeptCommand(KeptCommand* command) noexcept;
struct KeptCommandFree {
    void operator()(KeptCommand* command) const noexcept { SYSfreeKeptCommand(command); }
};

// A place per kept line for what a construct found in the lines from there on (the branches of a
// condition, the end of a loop), so that it looks only once. `owner` tells whose it is; empty at first.
// `command`: a command line the construct runs from there again and again (a condition), split ahead by
// the dispatcher.
struct KeptSlot {
    const void* owner = nullptr;
    const RawRecord* at[4] = {};
    std::unique_ptr<KeptCommand, KeptCommandFree> command;
};

// Runs `line` as SYSdispatchBefehl does, kept split ahead in `slot` (none: SYSdispatchBefehl): the first
// line run through a slot is kept there; any other line runs the common way.
TERVALO_CORE CommandResult SYSdispatchKept(WorkFile* ctx, const char* line, KeptSlot* slot) noexcept;

// Copies `list` into a new body; none when memory is short (the caller then runs the list itself).
TERVALO_CORE KeptBody* IOkeepLines(const RawRecord* list) noexcept;
TERVALO_CORE void IOfreeKeptLines(KeptBody* body) noexcept;
// The body's records, linked in order: they stay as they are while the body lives.
TERVALO_CORE const RawRecord* IOkeptLinesHead(const KeptBody* body) noexcept;
// Pushes the body's records from `first` (none: its first record) up to, not including, `end` (none: to its
// end) as a borrowed level.
TERVALO_CORE int IOpushKeptRange(IOPipes* pipes, const KeptBody* body, const RawRecord* first,
                                 const RawRecord* end) noexcept;
// When the top input level is a borrowed list with records left: its next record, which stays unread, and in
// *end where the level ends (none: at the list's end); otherwise none. A construct reads its lines from there
// without copying them. In *slot the slot of the record it answers when the level reads a kept body
// (otherwise none).
TERVALO_CORE const RawRecord* IOpeekKeptInput(IOPipes* pipes, const RawRecord** end, KeptSlot** slot) noexcept;
// IOpeekKeptInput; and where the slot it answers holds what `owner` found there for this level's end
// (slot->owner and slot->at[0] as the construct noted them), the input is moved on at once past
// slot->at[past] as IOskipBorrowedInput moves it, and *moved is set.
TERVALO_CORE const RawRecord* IOpeekKeptInputPast(IOPipes* pipes, const void* owner, int past, const RawRecord** end,
                                                  KeptSlot** slot, bool* moved) noexcept;
// Pops the input levels above `depth`.
TERVALO_CORE void IOpopInputTo(IOPipes* pipes, int depth) noexcept;
// IOpopInputTo(depth), then IOpushKeptRange(body, first, end) (body none: IOpushBorrowedRange(first, end)),
// in one step: the passes of a loop. A borrowed level left on top at depth + 1 (the last pass's) is set
// to the range again instead of being dropped and made anew.
TERVALO_CORE int IOrepushRange(IOPipes* pipes, int depth, const KeptBody* body, const RawRecord* first,
                               const RawRecord* end) noexcept;

// A loop's variable, written on every pass: `block` and `blockGeneration` (DBhandleGeneration) name the
// block it was found in when the loop began; the rest is DBsetKeptVariable's own, empty at first.
struct KeptVariable {
    DBObject* block = nullptr;
    uint32_t blockGeneration = 0;
    const void* model = nullptr;
    uint64_t layout = 0;
    uint64_t generation = 0;
    void* element = nullptr;
};
// As DBblockSetVariable(ctx, v.block, name, value, 0), once the block is closed (its handle's generation
// moved on) not at all (1). The variable found is written again in place for as long as no store or
// variable of the session is made, removed, renamed, deleted or restored; after that it is found afresh.
TERVALO_CORE int DBsetKeptVariable(WorkFile* ctx, KeptVariable& v, const char* name, const char* value) noexcept;

// A command line translated once for a body that runs again and again: its command resolved, its words split
// ahead and the variables it reads bound to the elements found for them. SYScompileCommand answers none
// where the line must go the general way: its word names no loaded command (a stored command or procedure,
// an unknown word), a replacement may apply to it, a word is not plain (a call, a part of a word in "%"),
// it inserts a file, or it is one word written as a call.
struct CompiledCommand;
TERVALO_CORE CompiledCommand* SYScompileCommand(WorkFile* ctx, const char* line) noexcept;
TERVALO_CORE void SYSfreeCompiledCommand(CompiledCommand* command) noexcept;
struct CompiledCommandFree {
    void operator()(CompiledCommand* command) const noexcept { SYSfreeCompiledCommand(command); }
};
// The command it calls.
TERVALO_CORE CommandProc SYScompiledProc(const CompiledCommand* command) noexcept;
// Whether it still calls what its line names: no library loaded or unloaded and no replacement set or
// removed since it was made.
TERVALO_CORE bool SYScompiledCurrent(const CompiledCommand* command) noexcept;
// Runs it as the main loop runs its line inside a loop or procedure body. Where the main loop would stop
// before the line (end of job, exit, an extreme break) it runs nothing and sets *stop to 2; after the
// command *stop is 1 when a user break is set (inner loops end with the command it interrupted), else 0.
TERVALO_CORE CommandResult SYSrunCompiled(WorkFile* ctx, CompiledCommand* command, int* stop) noexcept;
// Word `i` of the line (0 the command word): its text, or for a variable (*variable set) the variable's name;
// none past the last word.
TERVALO_CORE const char* SYScompiledWord(const CompiledCommand* command, int i, bool* variable) noexcept;
// The arguments its next run would pass (the variables read through their bindings), without running it:
// valid until it is run or asked again. Answers their number.
TERVALO_CORE int SYScompiledArguments(WorkFile* ctx, CompiledCommand* command, char*** argv) noexcept;
// 2 where the main loop would stop before its next line (end of job, exit, an extreme break), else 0.
TERVALO_CORE int SYSlineStops(WorkFile* ctx) noexcept;
// A variable a compiled body writes, bound to the element found for it (DBsetBoundVariable's own; empty at
// first).
struct VariableSlot {
    const void* model = nullptr;
    uint64_t layout = 0;
    uint64_t generation = 0;
    void* found = nullptr;
};
// As DBsetFoundVariable; the variable found is written again through the slot for as long as no store or
// variable of the session is made, removed, renamed, deleted or restored.
TERVALO_CORE int DBsetBoundVariable(WorkFile* ctx, VariableSlot& slot, const char* name, const char* value) noexcept;
// The same with the value of the variable `sourceName` (bound through `source`), up to its NUL: 0 set; 1 no
// variable `name`; 2 no variable `sourceName`, 3 its value holds a "/" (nothing changed in either case).
TERVALO_CORE int DBsetBoundVariableFrom(WorkFile* ctx, VariableSlot& slot, const char* name, VariableSlot& source,
                                        const char* sourceName) noexcept;
// 2 where the main loop would stop before its next line (as SYSlineStops), else 1 when a user break is set
// (the main loop ends after the command it interrupted), else 0.
TERVALO_CORE int SYSlineState(WorkFile* ctx) noexcept;
// The words of a line as the dispatcher splits them; false where a word is not literal text that evaluation
// leaves as it is (a variable, a call, a part in "%").
TERVALO_CORE bool SYSliteralWords(const char* line, std::vector<std::string>& words) noexcept;

// The variable writes of a compiled body between two of its commands, under one hold: the session found, the
// change guard and the variable lock taken once, the store's layout and variable generation read once, and a
// change counted once when the hold ends. While it is held nothing but the writes below and PassWatch reads
// may run (any other read or write of variables, a command, a message waits for the lock the hold keeps).
struct VariableWrites {
    void* session = nullptr;
    const void* model = nullptr;
    uint64_t layout = 0;
    uint64_t generation = 0;
    bool upgraded = false;
    bool changed = false;
};
// False (nothing held) where the handle names no session with a work file.
TERVALO_CORE bool DBholdVariableWrites(WorkFile* ctx, VariableWrites& w) noexcept;
TERVALO_CORE void DBreleaseVariableWrites(VariableWrites& w) noexcept;
// Whether the hold should be given up now: a reader of variables on another thread waits for it. Then
// DBreleaseVariableWrites lets that reader in before the next hold is taken.
TERVALO_CORE bool DBvariableReaderWaits(const VariableWrites& w) noexcept;
// DBsetBoundVariable under the hold, with the value's length known.
TERVALO_CORE int DBwriteBoundVariable(VariableWrites& w, VariableSlot& slot, const char* name,
                                      const char* value, std::size_t length) noexcept;
// DBsetBoundVariableFrom under the hold (the same answers).
TERVALO_CORE int DBwriteBoundVariableFrom(VariableWrites& w, VariableSlot& slot, const char* name,
                                          VariableSlot& source, const char* sourceName) noexcept;
// DBsetKeptVariable under the hold.
TERVALO_CORE int DBwriteKeptVariable(VariableWrites& w, KeptVariable& v, const char* name, const char* value,
                                     std::size_t length) noexcept;

// What the main loop looks at before and after each line of a body, for a compiled body's pass to read in
// place: found for the handle by SYSwatchPasses (false: no live root, where the main loop runs no line),
// valid while the root lives.
struct PassWatch {
    const std::atomic<uint32_t>* breakWord = nullptr;
    const std::atomic<bool>* endOfJob = nullptr;
    const std::atomic<bool>* exit = nullptr;
    const std::atomic<uint32_t>* echo = nullptr;
    const std::atomic<int>* errorLevel = nullptr;
};
TERVALO_CORE bool SYSwatchPasses(WorkFile* ctx, PassWatch& w) noexcept;
// As SYSlineState.
inline int SYSwatchedLineState(const PassWatch& w) noexcept {
    uint32_t b = w.breakWord->load();
    if (w.endOfJob->load() || w.exit->load() || (b & BREAK_EXTREME)) return 2;
    return (b & BREAK_USER) ? 1 : 0;
}
