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

// ---- Command support: boxes, image source, menu repeat ----
// A message box (style bits of icons and buttons) or, with style 0, the information window; answers the button.
TERVALO_CORE int IOinformation(IOPipes* pipes, const char* text, const char* title, uint32_t style, const char* help,
                               int owner) noexcept;
TERVALO_CORE int SYSinformationBox(WorkFile* ctx, int lines, int columns) noexcept;
TERVALO_CORE int SYSinformationBoxShow(WorkFile* ctx, int show) noexcept;
TERVALO_CORE int SYSinformationBoxTitle(WorkFile* ctx, const char* title) noexcept;
TERVALO_CORE int SYSinformationBoxLine(WorkFile* ctx, int line, const char* text) noexcept;
TERVALO_CORE int SYSinformationBoxText(WorkFile* ctx, const char* text) noexcept;
TERVALO_CORE int SYSbusyBox(WorkFile* ctx, int reserved, const char* text) noexcept;
TERVALO_CORE int SYSbusyBoxShow(WorkFile* ctx, int show) noexcept;
TERVALO_CORE int SYSbusyBoxText(WorkFile* ctx, const char* text) noexcept;
// Takes a text of the C library's allocator and keeps it.
TERVALO_CORE int SYSimageListSource(char* source) noexcept;
TERVALO_CORE const char* SYSimageListSourceText() noexcept;
// The menus record the command of the last menu entry chosen; IOrepeatCommand pushes it as the next input.
TERVALO_CORE int IOsetMenuCommand(IOPipes* pipes, const char* line) noexcept;
TERVALO_CORE int IOrepeatCommand(IOPipes* pipes) noexcept;
