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

// ---- Command support: paths, services, display objects, indexes ----
// The standard directory of a path kind ("PLM$DBB" 0 ... "PLM$TABLES_DETAIL" 29), with a trailing "/".
TERVALO_CORE const char* DBgetPath(int kind) noexcept;
// The variable's text with its "%VAR%" elements expanded, or the standard directory when it is empty.
TERVALO_CORE const char* DBgetPath(int kind, const char* value, int flags) noexcept;
// A service record by name (case-blind); with none the head of the list.
TERVALO_CORE const ServiceProcedures* DBgetServiceProcedures(const char* name) noexcept;
// Appends a service record (kept, never freed); 1 when the name is taken.
TERVALO_CORE int DBaddServiceProcedures(ServiceProcedures* service) noexcept;
TERVALO_CORE int DBclearDisplayObjects(WorkFile* ctx) noexcept;
TERVALO_CORE int DBreIndex(WorkFile* ctx) noexcept;

// ---- Login of the session ----
// The session's login name ("*" when no valid login was made, the initial value), per session root.
TERVALO_CORE int DBgetLogin(WorkFile* ctx, char* buffer, std::size_t size = 100) noexcept;
// Sets the login name; "*" clears it. The third argument is ignored.
TERVALO_CORE int DBsetLogin(WorkFile* ctx, const char* user, const char* reserved = "") noexcept;
