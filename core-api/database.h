// database: the work file, its root and session state, core variables and events.
#pragma once

#include "records.h"
#include "types.h"

// ---- Root, session state, work-file identity, handles ----
TERVALO_CORE uint16_t DBreturnPointerTyp(const DBItem* item) noexcept;
TERVALO_CORE const char* DBgetWorkfile(WorkFile* ctx) noexcept;
TERVALO_CORE int DBsetWorkfile(WorkFile* ctx, const char* name) noexcept;
TERVALO_CORE int32_t DBgetSystemID(WorkFile* ctx) noexcept;
TERVALO_CORE int DBsetSystemID(WorkFile* ctx, int32_t id) noexcept;
TERVALO_CORE int32_t DBgetProcessID() noexcept;
TERVALO_CORE WorkFile* DBowner(WorkFile* ctx) noexcept;
TERVALO_CORE uint32_t DBgetBreak(WorkFile* ctx) noexcept;
TERVALO_CORE int DBsetUserBreak(WorkFile* ctx) noexcept;
TERVALO_CORE int DBsetExtreemBreak(WorkFile* ctx) noexcept;
// Clears the given break bits of a root (the main loop clears the user break after each command).
TERVALO_CORE int DBclearBreak(WorkFile* ctx, uint32_t bits) noexcept;

// ---- Opening, saving and closing the work file ----
// Opens the work file at `path` (a new empty one when the file does not exist); none with a message on failure.
TERVALO_CORE WorkFile* DBopenWorkfile(const char* path) noexcept;
// Writes the work file to its path in one transaction; answers 0 or a core error number.
TERVALO_CORE int DBsaveWorkfile(WorkFile* ctx) noexcept;
TERVALO_CORE int DBcloseWorkfile(WorkFile* ctx) noexcept;
// The session root of the process, or none before PelmarPC_Init.
TERVALO_CORE WorkFile* DBsessionRoot() noexcept;

// ---- Variables ----
TERVALO_CORE int DBgetVariableText(WorkFile* ctx, const char* name, BufferArg buffer, const char* fallback, int kind,
                                   long size) noexcept;
template <std::size_t N>
inline int DBgetVariableText(WorkFile* ctx, const char* name, char (&buffer)[N], const char* fallback, int kind,
                             long size = -1) noexcept {
    long room = (size < 0 || static_cast<std::size_t>(size) > N) ? static_cast<long>(N) : size;
    return DBgetVariableText(ctx, name, BufferArg(buffer), fallback, kind, room);
}
TERVALO_CORE char* DBgetVariableTextLong(WorkFile* ctx, const char* name, const char* fallback, int kind) noexcept;
TERVALO_CORE int32_t DBgetVariableLong(WorkFile* ctx, const char* name, int32_t fallback, int kind,
                                       int* exists = nullptr) noexcept;
TERVALO_CORE double DBgetVariableDouble(WorkFile* ctx, const char* name, double fallback, int kind) noexcept;
TERVALO_CORE int DBsetVariableText(WorkFile* ctx, const char* name, const char* value, int kind) noexcept;
TERVALO_CORE int DBsetVariableLong(WorkFile* ctx, const char* name, int32_t value, int kind) noexcept;
TERVALO_CORE int DBsetVariableDouble(WorkFile* ctx, const char* name, double value, int kind) noexcept;

// ---- Events ----
TERVALO_CORE int DBdoEvents(int event, WorkFile* ctx, DBPlan* plan, void* reserved, SequenceRunner runner) noexcept;

// ---- Command language: variable blocks ----
// Blocks nest per thread: a pool task's first block encloses the session's current block, so a task sees the
// session's variables but its own blocks never become current for anyone else.
// kind 2: a new block, current now; its enclosing block is the previous current block.
TERVALO_CORE DBObject* DBmakeBlock(WorkFile* ctx, int kind) noexcept;
// 1 the current block (the base block when none is open), 2 the base block, 4 the hidden variables,
// 8 the global variables.
TERVALO_CORE DBObject* DBgetInitial(WorkFile* ctx, int kind) noexcept;
// As DBgetInitial; the stores always exist, so this makes sure a current block exists.
TERVALO_CORE DBObject* DBmakeInitial(WorkFile* ctx, int kind) noexcept;
// The block that encloses `block`: the next outer block, the base block under the outermost, none for the
// base block and the hidden and global stores.
TERVALO_CORE DBObject* DBenclosingBlock(WorkFile* ctx, DBObject* block) noexcept;
// Deletes a block of the calling thread with its variables (and the blocks opened inside it); its enclosing
// block becomes current. The base, hidden and global stores are never deleted. Answers 0, 1 when refused.
TERVALO_CORE int DBdeleteBlock(WorkFile* ctx, DBObject* block) noexcept;
// Answers 1 when the store holds the variable (its value as a new text in *value when value is given), else 0.
TERVALO_CORE int DBblockGetVariable(WorkFile* ctx, DBObject* block, const char* name, char** value) noexcept;
// mode 0: change an existing variable (1 when missing); 1: change or add; 2: add only (1 when it exists).
// flags 8 marks a new variable volatile. Answers 0 on success.
TERVALO_CORE int DBblockSetVariable(WorkFile* ctx, DBObject* block, const char* name, const char* value, int mode,
                                    uint32_t flags = 0) noexcept;
