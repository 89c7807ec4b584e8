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

// ---- Thread slots and input ring buffers ----
// Every thread that calls the io library has an index (0 the session's main thread) and numbered slots:
// 2 an output callback (IOThreadOutput) that gets the thread's session-console texts in place of the console,
// with the values of slots 3 and 4; 3 the HttpConnection; 4 the HttpRequest; 5 a ring buffer from which the
// thread's console input is read once its pushed input is used up; 6 (value 0) answers slot 5's buffer; 7 an
// output flag. A thread's slots are removed when it ends or calls IOthreadDied.
using IOThreadOutput = void (*)(const char* text, void* slot3, void* slot4);
TERVALO_CORE int IOgetCurrentThreadIndex(IOPipes* pipes) noexcept;
// Sets the slot and answers its previous value (slot 6: the buffer of slot 5, nothing set); 0 for an unknown
// thread or slot.
TERVALO_CORE intptr_t IOthreadParameter(IOPipes* pipes, int thread, int slot, intptr_t value) noexcept;
// A console input ring buffer (kind 1: 64 KiB), safe for one writer and one reader; none on failure.
TERVALO_CORE IORingBuffer* IOringbufferCreate(int kind) noexcept;
// Writes the bytes, waiting up to 10 s for room; "\n", "\r\n" and a NUL byte end an input line, and a NUL
// right after "\n" makes no extra line. Answers 0, or 1 on time-out or for a buffer that is gone.
TERVALO_CORE int IOringbufferWrite(IORingBuffer* ring, const void* bytes, int length, int* written) noexcept;
// Deletes the buffer; a reader waiting on it sees the end of input. Answers 0 (1 for an unknown buffer).
TERVALO_CORE int IOringbufferDelete(IORingBuffer* ring) noexcept;
// The calling thread's output ends: its slots are removed. Answers 0.
TERVALO_CORE int IOthreadDied(IOPipes* pipes) noexcept;

// The output hook through which tests capture the consoles: channel 0 session console, 1 process console.
using IOOutputHook = void (*)(void* context, int channel, const char* text, std::size_t length);
TERVALO_CORE void IOsetOutputHook(IOOutputHook hook, void* context) noexcept;
// Registers (on 1) or withdraws (on 0) a callback of an io event of the session of `pipes`. For event 1 the
// callback sees every text of the session console before it is shown, and answering 2 keeps it from being shown.
// `last` 1 puts the callback last, 2 replaces the callback of the same user data. Event 5 takes a status record
// in place of the user data, with the value 1 in place of a callback. Answers 0.
TERVALO_CORE int IOregisterEvent(IOPipes* pipes, int event, IOEventCallback callback, void* userData, int on,
                                 int last) noexcept;
// Fires event 2 (input state) to the callbacks of the session of `pipes`.
TERVALO_CORE int IOsignalInputState(IOPipes* pipes, int state) noexcept;
// The status record registered on event 5 for `pipes`, or none.
TERVALO_CORE void* IOstatusRecord(IOPipes* pipes) noexcept;

// ---- Input stack ----
TERVALO_CORE RawRecord* IOstringToCmd(const char* text) noexcept;
TERVALO_CORE RawRecord* IOcopyBefehl(const RawRecord* list) noexcept;
TERVALO_CORE void IOfreeBefehl(RawRecord* list) noexcept;
TERVALO_CORE RawRecord* IOgetRawData(IOPipes* pipes) noexcept;
// As IOgetRawData, for the lines of a block that began with `depth` input levels (IOinputDepth): none once
// the level it began on is used up, so that an open block at the end of a command file does not read on into
// the levels below. At depth 0 the block reads the console, and `prompt` is shown there when it is a
// terminal.
TERVALO_CORE RawRecord* IOgetRawDataWithin(IOPipes* pipes, int depth, const char* prompt) noexcept;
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
// As IOgetText(ctx, ...), with `hint` shown just before the read when the line is read from a terminal, where
// a user types it (how to end a looping input); *shown (may be none) tells whether it was shown.
TERVALO_CORE int IOgetTextHinted(WorkFile* ctx, const char* hint, char* buffer, int size,
                                 bool* shown = nullptr) noexcept;
// Reads a raw position from the session input ("#P x y" and the other ways); `echo` (echo bit 0x4) prints the
// position. Answers the input status: 1-4 the way, 5 break off or nothing given. `record` may be none.
TERVALO_CORE int IOgetCoordinates(WorkFile* ctx, double* x, double* y, int echo, void* record = nullptr) noexcept;
TERVALO_CORE int IOgetTextNoEcho(WorkFile* ctx, char* buffer, int size) noexcept;
// Says what the next question read from the console waits for, so that the screen offers the right control:
// `kind` "number", "text" or "choice" (`choices`: the possible answers, one a line; may be none), or
// "position" for a point picked in the plan that a command reads as a line (`choices`: the ways the mouse
// buttons give, left, right and middle, such as "#P" and "#L"; a button without one gives its usual way;
// `ends`: what ending the input with an empty line or "#CON" does); "yesno" or "yesnoall" for a yes/no (and
// cancel) answer a command reads as a line (`choices`: "j", "n" or "a", what an empty line gives; none: "n");
// "secret" for a password (the screen hides what is typed and keeps and shows no answer); "continue" for a
// line that only lets the command go on (any line, an empty one too). A kind already said for the same read
// stands (a command's own, before the routine it reads with says it). The words of the question stay what
// the command printed before it reads.
TERVALO_CORE void IOnextAnswerKind(WorkFile* ctx, const char* kind, const char* choices = nullptr,
                                   const char* ends = nullptr) noexcept;
// Says that the next question reads the first corner of a box: a box dragged on the screen answers it with
// its two corners ("#L x y" each) followed by the lines of `then` (one a line, empty ones included: "\nj" is
// an empty line and "j"); `ends` says what ending the input with an empty line or "#CON" does.
TERVALO_CORE void IOnextBoxQuestion(WorkFile* ctx, const char* ends, const char* then) noexcept;
TERVALO_CORE int IOyesNo2(WorkFile* ctx, const char* section, int number, int preselected, int flags) noexcept;
TERVALO_CORE int IOyesNo3(WorkFile* ctx, const char* text, int preselected, int owner, const char* module,
                          int line, uint32_t flags) noexcept;
TERVALO_CORE int IOyesNoCancel2(WorkFile* ctx, const char* section, int number, int preselected,
                                int flags) noexcept;
TERVALO_CORE int IOyesNoCancel3(WorkFile* ctx, const char* text, int preselected, int owner, const char* module,
                                int line, uint32_t flags) noexcept;

// ---- Dialogs ----
// A dialog is built as a text by the builder calls and shown with IOdialog. Headless the shown dialog is a
// model: printed on the console, changed by the calls below, and answered from the session input with
// IOdialogRun, one answer per line:
//   "<n>=<value>"  sets the content of field n (a check box or radio button takes 0, 1 or 2);
//   "<n>"          uses control n: a push button runs its command and closes the dialog (XX_KEEPOPEN: its
//                  command closes it), a check box or radio button changes state and runs its command, another
//                  field runs its command; "<n> #MSG <m>" sends control n window message m (below), nothing else;
//   "#POS <x> <y>" moves the dialog; an empty line, or the end of the input, closes the dialog; so does a
//   command line, which stays in the input to be run next.
// A refused answer (unknown field, wrong type, hidden or disabled field) shows a message; the dialog goes on.
// Closing runs control -4's command (the dialog's own close control) when it is not closed by a push button,
// then the frame command. Commands get their placeholders filled: "%I%", "%px%", "%py%", "%NNNc%", "%NNNs%",
// "%NNNi%", "%c%" (the content of the control whose command runs), "%?(checked(n))?(a):(b)%",
// "%?(filled(n))?(a):(b)%" (a when field n holds a value) and "%?(message(n))?(a):(b)%" (a only for the answer
// "#MSG n" to that control; a console sends no other window messages); substituted values are quoted.
using DialogId = std::intptr_t;
TERVALO_CORE int IOdialogStart(MemText* text) noexcept;
TERVALO_CORE int IOdialogFrameStart(MemText* text, int x, int y, int width, int height, int number,
                                    const char* command, const char* style) noexcept;
TERVALO_CORE int IOdialogFrameEnd(MemText* text) noexcept;
TERVALO_CORE int IOdialogButton(MemText* text, const char* label, int x, int y, int width, int height, int number,
                                const char* command, const char* style, const char* help) noexcept;
TERVALO_CORE int IOdialogGroupboxStart(MemText* text, const char* label, int x, int y, int width, int height,
                                       int number, const char* command, const char* style) noexcept;
TERVALO_CORE int IOdialogAnyStart(MemText* text, const char* controlClass, const char* label, int x, int y,
                                  int width, int height, int number, const char* command, const char* style,
                                  const char* help) noexcept;
TERVALO_CORE int IOdialogAnyEnd(MemText* text) noexcept;
TERVALO_CORE int IOdialogEntryfieldStart(MemText* text, const char* label, int x, int y, int width, int height,
                                         int number, const char* command, const char* style,
                                         const char* help) noexcept;
TERVALO_CORE int IOdialogEntryfieldEnd(MemText* text) noexcept;
TERVALO_CORE int IOdialogText(MemText* text, const char* label, int x, int y, int width, int height, int number,
                              const char* style) noexcept;
TERVALO_CORE int IOdialogEnd(MemText* text) noexcept;
// Shows a dialog text as dialog `number` (modeless: it stays open until answered or deleted); answers 0, or 1
// with a message saying where when the text cannot be parsed.
TERVALO_CORE int IOdialog(IOPipes* pipes, const char* text, const char* title, const char* help, int x, int y,
                          int width, int height, std::intptr_t number, int owner) noexcept;
// Answers an open dialog from the session input until it closes; answers 0, or 1 for an unknown dialog.
// While answers are held it returns 0 at once and the dialog stays open.
TERVALO_CORE int IOdialogRun(IOPipes* pipes, DialogId dialog) noexcept;
// Holds (1) or releases (0, one hold) the answering of dialogs by IOdialogRun, so that a command that opens a
// dialog by text can fill its fields before the session answers it; answers the holds before the call.
TERVALO_CORE int IOdialogHoldAnswers(IOPipes* pipes, int hold) noexcept;
// Applies one answer line to an open dialog: 0 taken, 1 refused (with a message), 2 the dialog closed.
TERVALO_CORE int IOdialogAnswer(IOPipes* pipes, DialogId dialog, const char* line) noexcept;
// The command text with the dialog's placeholders filled, as a new text; none (with a message) when a value
// cannot be put into a command line or the dialog is unknown.
TERVALO_CORE char* IOdialogExpandCommand(IOPipes* pipes, DialogId dialog, const char* command) noexcept;
TERVALO_CORE int IOdialogShow(IOPipes* pipes, std::intptr_t dialog, int mode) noexcept;
TERVALO_CORE int IOdeleteDialog(IOPipes* pipes, std::intptr_t dialog) noexcept;
TERVALO_CORE int IOchangeDialogEntry(IOPipes* pipes, std::intptr_t dialog, int field, const char* text,
                                     int mode) noexcept;
TERVALO_CORE int IOdialogCheckEntry(IOPipes* pipes, std::intptr_t dialog, int field, int state) noexcept;
TERVALO_CORE int IOdialogAddEntry(IOPipes* pipes, std::intptr_t dialog, int field, const char* text,
                                  intptr_t itemData, uint32_t flags, int reserved) noexcept;
TERVALO_CORE int IOdialogDeleteListboxEntries(IOPipes* pipes, std::intptr_t dialog, int field) noexcept;
TERVALO_CORE int IOchangeDialogFieldStatus(IOPipes* pipes, std::intptr_t dialog, int field, int status) noexcept;
TERVALO_CORE int IOchangeDialogFieldStatusEx(IOPipes* pipes, std::intptr_t dialog, int field, int mode,
                                             const char* style) noexcept;
TERVALO_CORE int IOchangeDialogFunction(IOPipes* pipes, std::intptr_t dialog, int item, const char* command,
                                        int append) noexcept;
TERVALO_CORE int IOlistDialogsStatus(IOPipes* pipes, std::intptr_t* list) noexcept;
// Inspection of a shown dialog: a field's content as a new text (none for an unknown dialog or field) and its
// record (0, or 1 when unknown); the dialog's title and place.
TERVALO_CORE char* IOdialogFieldContent(IOPipes* pipes, DialogId dialog, int field) noexcept;
TERVALO_CORE int IOdialogFieldInfo(IOPipes* pipes, DialogId dialog, int field, DialogFieldRecord* record) noexcept;
TERVALO_CORE int IOdialogPlace(IOPipes* pipes, DialogId dialog, int* x, int* y, int* width, int* height,
                               char* title, int titleSize) noexcept;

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

// ---- Menus and tool bars ----
// Kept as models per window and kind (1 the menu bar, 2 pop-up, 3 to 5 tool bars of three bitmap sizes). A
// window's menu bar always exists; a tool bar exists after IOaddMenuToWindow. An entry's caption is a path
// "A|B" (pop-up A, entry B); a tool-bar caption is "name|Hilfe|bitmap" and the button is known by its name.
// Picking an entry runs its command; of a conditional command "%?(message(n))?(a):(b)%" a console session runs
// b (it sends no window messages).
TERVALO_CORE int IOaddMenuToWindow(IOPipes* pipes, int kind, int window) noexcept;
TERVALO_CORE int IOaddItemToMenu(IOPipes* pipes, int kind, int window, uint32_t style, uint32_t attribute,
                                 const char* text, int position, int number, const char* command, int reserved1,
                                 const char* help, const char* name, int icon) noexcept;
TERVALO_CORE int IOdeleteItemFromMenu(IOPipes* pipes, int kind, int window, const char* text) noexcept;
TERVALO_CORE int IOmenueCheckEntry(IOPipes* pipes, int window, const char* entry, int state, int kind) noexcept;
// Inspection: the entries of a menu as lines "<caption>[ [x]] = <command>" (commands with their line breaks
// and escape bytes shown as " ; "), as a new text; none when the window has no menu of that kind.
TERVALO_CORE char* IOmenuText(IOPipes* pipes, int kind, int window) noexcept;
// Picks an entry by caption (or a tool-bar button by name): runs its command; answers the command's result,
// or 1 with a message when there is no such entry.
TERVALO_CORE CommandResult IOmenuPick(IOPipes* pipes, int kind, int window, const char* entry) noexcept;

// ---- Command language: input ----
// Pushes a list in front of the input without taking it: the caller keeps it whole and frees it after the
// level is used up or popped (a loop body read once per pass).
TERVALO_CORE int IOpushBorrowedInput(IOPipes* pipes, const RawRecord* list) noexcept;
// Pushes the borrowed records from `first` up to, not including, `end` (none: to the list's end).
TERVALO_CORE int IOpushBorrowedRange(IOPipes* pipes, const RawRecord* first, const RawRecord* end) noexcept;
// Moves the borrowed top level on so that `next` (a later record of it, or its end) is read next.
TERVALO_CORE int IOskipBorrowedInput(IOPipes* pipes, const RawRecord* next) noexcept;

// ---- HTTP: requests from other sites' pages ----
// Whether the browser says the request comes from a page of another site: "Sec-Fetch-Site" other than
// "same-origin" and "none"; without it an "Origin", else a "Referer", whose host and port are not the
// request's "Host" (or the "X-Forwarded-Host" of a proxy in front). A request that names no origin (curl,
// scripts, other servers) is none. A handler that acts for a session cookie or a browser's cached Basic login
// refuses a cross-site request.
TERVALO_CORE int IOhttpCrossSite(const HttpRequest* request) noexcept;
// The form token of a session: HMAC-SHA256 of the session's key under a random secret of the process, as 64
// hex digits into `out` (65 bytes). Answers 0; 1 (and an empty text) without a key.
TERVALO_CORE int IOhttpCsrfToken(const char* sessionKey, char* out) noexcept;
// 1 when `token` is the form token of the session's key (compared in constant time), else 0.
TERVALO_CORE int IOhttpCheckCsrfToken(const char* sessionKey, const char* token) noexcept;
// The client address ("127.0.0.1", "::1") of the request the calling thread's handler answers, into `out`;
// an empty text on any other thread. Answers 0, 1 when there is none.
TERVALO_CORE int IOhttpClientAddress(char* out, std::size_t size) noexcept;
// The port the session's HTTP server listens on (io_startService http), 0 while it does not run (proposed:
// a command that serves a file says when nothing could reach it).
TERVALO_CORE int IOhttpServerPort() noexcept;
