// io: console, input stack, text input and questions, version, end of job.
#pragma once

#include "records.h"
#include "types.h"

// ---- Console ----
TERVALO_CORE IOPipes* DBgetIOpipes(WorkFile* ctx) noexcept;
TERVALO_CORE int IOwprintf(IOPipes* pipes, const char* format, ...) noexcept __attribute__((format(printf, 2, 3)));
TERVALO_CORE int IOputs(IOPipes* pipes, const char* text) noexcept;
TERVALO_CORE int IOpprintf(const char* format, ...) noexcept __attribute__((format(printf, 1, 2)));
TERVALO_CORE int IOversion(VersionRecord* record) noexcept;
TERVALO_CORE int IOeoj(IOPipes* pipes) noexcept;
// True after IOeoj was called on the session of `pipes`.
TERVALO_CORE int IOeojRequested(IOPipes* pipes) noexcept;

// The output hook through which tests capture the consoles: channel 0 session console, 1 process console.
using IOOutputHook = void (*)(void* context, int channel, const char* text, std::size_t length);
TERVALO_CORE void IOsetOutputHook(IOOutputHook hook, void* context) noexcept;

// ---- Input stack ----
TERVALO_CORE RawRecord* IOstringToCmd(const char* text) noexcept;
TERVALO_CORE RawRecord* IOcopyBefehl(const RawRecord* list) noexcept;
TERVALO_CORE void IOfreeBefehl(RawRecord* list) noexcept;
TERVALO_CORE RawRecord* IOgetRawData(IOPipes* pipes) noexcept;
TERVALO_CORE int IOgetRawInput(IOPipes* pipes, char* buffer, int size, int echo) noexcept;
TERVALO_CORE int IOungetRawData(IOPipes* pipes, RawRecord* list, int takeOwnership) noexcept;
TERVALO_CORE int IOputRawData(IOPipes* pipes, RawRecord* list) noexcept;
TERVALO_CORE int IOpushInputToCMD(IOPipes* pipes, RawRecord* list) noexcept;
TERVALO_CORE int IOpushInputToFile(IOPipes* pipes, const char* file) noexcept;
TERVALO_CORE int IOpopInput(IOPipes* pipes) noexcept;
TERVALO_CORE int IOpopAllInput(IOPipes* pipes) noexcept;
TERVALO_CORE int IOinputName(IOPipes* pipes, int level, int reserved, char** name) noexcept;
// The number of input levels the calling thread has pushed on `pipes` (the console is not counted).
TERVALO_CORE int IOinputDepth(IOPipes* pipes) noexcept;

// ---- Text input and questions ----
TERVALO_CORE int IOgetText(WorkFile* ctx, char* buffer, int size) noexcept;
TERVALO_CORE int IOgetText(IOPipes* pipes, const char* prompt, char* buffer, int size) noexcept;
TERVALO_CORE int IOgetTextNoEcho(WorkFile* ctx, char* buffer, int size) noexcept;
TERVALO_CORE int IOyesNo2(WorkFile* ctx, const char* section, int number, int preselected, int flags) noexcept;
TERVALO_CORE int IOyesNo3(WorkFile* ctx, const char* text, int preselected, int owner, const char* module,
                          int line, uint32_t flags) noexcept;
TERVALO_CORE int IOyesNoCancel2(WorkFile* ctx, const char* section, int number, int preselected,
                                int flags) noexcept;
TERVALO_CORE int IOyesNoCancel3(WorkFile* ctx, const char* text, int preselected, int owner, const char* module,
                                int line, uint32_t flags) noexcept;

// ---- Command language: input ----
// Pushes a list in front of the input without taking it: the caller keeps it whole and frees it after the
// level is used up or popped (a loop body read once per pass).
TERVALO_CORE int IOpushBorrowedInput(IOPipes* pipes, const RawRecord* list) noexcept;
