// Loop and procedure bodies kept for running again and again: the lines are copied once into a body of
// their own, and the main loop takes from it what it would otherwise work out of each line on every pass
// (its first word, its words, its command). A body is read as a borrowed input level.
#pragma once

#include <cstdint>
#include <memory>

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
