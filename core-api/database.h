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

// ---- database: plan register ----
// A register is a layer table "<base>.gdv", a plan table "<base>.dbf" (row 0 the summary row) and a header
// table "<base>.hea"; each layer folder holds the same three tables as "GDVdefault". Register paths are given
// without extension. One register is open per session. Errors: 414 register not open (plan lookups), 416 folder
// unusable, 419 empty input, 420 gap while listing, 422 no register, 424 not in the register, 425 a table cannot
// be opened or made, 426 layer exists, 460 table not in the expected state, 464 rebuild refused.
struct PlanSettings;
TERVALO_CORE int DBgdvNewDatabase(const char* pathWithoutExtension) noexcept;
TERVALO_CORE int DBgdvOpen(WorkFile* ctx, const char* path, int mode) noexcept;
TERVALO_CORE int DBgdvClose(WorkFile* ctx) noexcept;
TERVALO_CORE int DBgdvReturnGdvName(WorkFile* ctx, int size, char* buffer) noexcept;
template <std::size_t N>
inline int DBgdvReturnGdvName(WorkFile* ctx, char (&buffer)[N]) noexcept {
    return DBgdvReturnGdvName(ctx, static_cast<int>(N), buffer);
}
TERVALO_CORE int DBgdvGetTree(WorkFile* ctx, MemText* text, int flags = 0) noexcept;
TERVALO_CORE int DBgdvReturnLayer(WorkFile* ctx, int number, GdvLayer* record, int mode,
                                  const char* registerPath) noexcept;
TERVALO_CORE int DBgdvInsertLayer(WorkFile* ctx, int number, int v2, double v3, const char* folder, int v5,
                                  char state, int v7, int v8, char v9, int v10, const char* loader,
                                  const char* registerPath) noexcept;
TERVALO_CORE int DBgdvModifyLayer(WorkFile* ctx, int number, uint32_t mask, const GdvLayer* record, int level,
                                  const char* registerPath) noexcept;
TERVALO_CORE int DBgdvDeleteLayer(WorkFile* ctx, int number, const char* registerPath) noexcept;
TERVALO_CORE int DBgdvInsertPlan(WorkFile* ctx, const char* name, double xmin, double ymin, double xmax,
                                 double ymax, int layer, const char* folderRegisterPath, double sxmin, double symin,
                                 double sxmax, double symax, int flags) noexcept;
TERVALO_CORE int DBgdvInsertOrUpdatePlan(WorkFile* ctx, const char* nameOrNull, const PlanSettings* settingsOrNull,
                                         double xmin, double ymin, double xmax, double ymax, int layer,
                                         const char* registerPath, double sxmin, double symin, double sxmax,
                                         double symax, int objectCount, const char* format, int version,
                                         const char* crs) noexcept;
TERVALO_CORE int DBgdvReturnPlanByName(WorkFile* ctx, const char* name, GdvPlanEntry* entry, int mode,
                                       const char* registerPath) noexcept;
TERVALO_CORE int DBgdvListAllPlans(WorkFile* ctx, const char* pattern, GdvPlanEntry** array, int mode,
                                   int reserved, int* count) noexcept;
TERVALO_CORE int DBgdvDeletePlan(WorkFile* ctx, const char* name, const char* registerPath) noexcept;
TERVALO_CORE int DBgdvDeletePlanInLayer(WorkFile* ctx, const char* name, int layer,
                                        const char* registerPath) noexcept;
TERVALO_CORE int DBgdvUpdatePlanLimits(WorkFile* ctx, const char* registerPath, int layer, const char* entryName,
                                       double* xul, double* yul, double* xor_, double* yor, double* minxul,
                                       double* minyul, double* maxxor, double* maxyor, const char* crs) noexcept;
TERVALO_CORE int DBgdvRepair(WorkFile* ctx, const char* registerPath, int layer, const char* folder,
                             GdvLayer record) noexcept;
TERVALO_CORE int DBgdvInsertHeader(WorkFile* ctx, const char* a, int b, const char* c, const char* d,
                                   int reserved) noexcept;
