// system: session start, main loop, dispatch, switches, plug-ins, flags, echo, lock, paths, registry.
#pragma once

#include "records.h"
#include "types.h"

// ---- Session start and main loop ----
TERVALO_CORE SessionRecord* PelmarPC_Init(const char* workfile, void* instance, int mode, int flags) noexcept;
TERVALO_CORE int PelmarPC_Exit(SessionRecord* session, int flags) noexcept;
TERVALO_CORE CommandResult SYShauptschleife(WorkFile* ctx, const char* endWord, std::intptr_t* state,
                                            int mode) noexcept;
TERVALO_CORE int SYSsetReplaceExpression(const char* name, const char* text) noexcept;
TERVALO_CORE int SYSreturnReplacement(int index, const char* name, int nameLength, char* buffer,
                                      int size) noexcept;
TERVALO_CORE int SYSdeleteReplacement(const char* name) noexcept;
// True once an exit was requested from outside (signal) and the main thread should wind down.
TERVALO_CORE int SYSexitRequested() noexcept;

// ---- Dispatch ----
TERVALO_CORE CommandResult SYSdispatchBefehl(WorkFile* ctx, const char* line) noexcept;
TERVALO_CORE CommandResult SYSdispatchBefehlEx(WorkFile* ctx, const char* line, int flags) noexcept;
TERVALO_CORE CommandResult SYSdispatchBefehlDirect(WorkFile* ctx, const char* line, int* status) noexcept;
TERVALO_CORE int SYSdispatchBefehlsSequenz(WorkFile* ctx, const char* text) noexcept;
TERVALO_CORE CommandResult SYSdispatchBefehlsSequenzEx(WorkFile* ctx, const char* text, int flags) noexcept;
TERVALO_CORE CommandResult SYSdispatchBefehlsSequenzCMD(WorkFile* ctx, RawRecord* list) noexcept;

// ---- Switches and arguments ----
TERVALO_CORE int SYShasSwitch(int argc, char** argv, const char* name) noexcept;
TERVALO_CORE int SYShasValueSwitchText(int argc, char** argv, const char* name, BufferArg value,
                                       int size = -1) noexcept;
template <std::size_t N>
inline int SYShasValueSwitchText(int argc, char** argv, const char* name, char (&value)[N],
                                 int size = -1) noexcept {
    int room = (size < 0 || static_cast<std::size_t>(size) > N) ? static_cast<int>(N) : size;
    return SYShasValueSwitchText(argc, argv, name, BufferArg(value), room);
}
TERVALO_CORE const char* SYShasValueSwitchText(int argc, char** argv, const char* name) noexcept;
TERVALO_CORE int SYShasValueSwitchLong(int argc, char** argv, const char* name, int32_t* value = nullptr) noexcept;
TERVALO_CORE int SYShasValueSwitchInt(int argc, char** argv, const char* name, int* value) noexcept;
TERVALO_CORE int SYShasValueSwitchDouble(int argc, char** argv, const char* name, double* value) noexcept;
TERVALO_CORE int SYShasValueSwitchPointer(int argc, char** argv, const char* name, DBItem** handle) noexcept;
TERVALO_CORE int SYShasValueSwitchID(int argc, char** argv, const char* name, uint32_t* first,
                                     uint32_t* second) noexcept;
TERVALO_CORE int SYShasValueSwitchShortfield(int argc, char** argv, const char* name, int16_t* list,
                                             int capacity) noexcept;
TERVALO_CORE int SYShasValueSwitchLongfield(int argc, char** argv, const char* name, int32_t* list,
                                            int capacity) noexcept;
TERVALO_CORE const char* SYSgetNormalArg(int argc, char** argv, int n) noexcept;
TERVALO_CORE int SYSparseArgs(char*** words, int max, const char* text, int grow = 0) noexcept;
TERVALO_CORE void SYSfreeArgs(char** words, int count, char** callersArray) noexcept;
// Writes a handle's text form "PTR_%lx" into `buffer` (at least 32 bytes).
TERVALO_CORE int SYSformatObjectRef(const DBItem* handle, char* buffer) noexcept;
TERVALO_CORE DBItem* SYSparseObjectRef(WorkFile* ctx, const char* text, uint16_t kind = 0) noexcept;
// The quoting helper for values put into command texts: doubles quotes, refuses line breaks (answers none).
TERVALO_CORE char* SYSquoteArg(const char* value) noexcept;
// The same for a value appended to the command text `before`: where `before` leaves a double quote open, only
// the value's quotes are doubled, so that it stays inside that word; otherwise SYSquoteArg's form.
TERVALO_CORE char* SYSquoteArgAt(const char* before, const char* value) noexcept;
// Escapes a value for one line of a command file: each character of `set` becomes a backslash followed by n,
// r, 033 or t (line feed, carriage return, escape, tab; any other by its three octal digits), a backslash
// becomes two; characters of `keep` stay as they are. `*result` is a new text. Answers 0 (1 without a result
// pointer or memory).
TERVALO_CORE int SYSconvertToSpecialText(char** result, const char* value, const char* keep, const char* set) noexcept;

// ---- Plug-ins ----
TERVALO_CORE int SYSloadLibrary(const char* path) noexcept;
TERVALO_CORE CommandProc SYSfindCommand(const char* name) noexcept;
// The exported entry `symbol` of every loaded library, in load order; answers how many were found.
TERVALO_CORE int SYSfindExports(const char* symbol, void** entries, int capacity) noexcept;
TERVALO_CORE const char* SYSpluginDirectory() noexcept;
TERVALO_CORE const char* SYSdataDirectory() noexcept;

// ---- Threads, core lock, timing ----
// SYSsync takes the core lock exclusively (recursive). DBenterDatabase takes it for work through `ctx`:
// shared on the calling thread's own thread root, so that such threads read the work file side by side
// (every change of records still takes it exclusively for the one operation), exclusively otherwise.
TERVALO_CORE int SYSsync(int take) noexcept;
TERVALO_CORE int DBenterDatabase(WorkFile* ctx, int flags) noexcept;
TERVALO_CORE int DBleaveDatabase(WorkFile* ctx, int flags = 0) noexcept;
TERVALO_CORE void SYSsleep(int milliseconds) noexcept;
// Converts an angle between units: 1 degrees, 2 gon, 3 radians; 0 is the session's unit (variable "WGR").
TERVALO_CORE double SYSconvertAngle(WorkFile* ctx, double value, int from, int to) noexcept;

// RAII form of the core lock.
class CoreLock {
  public:
    CoreLock() noexcept { SYSsync(1); }
    ~CoreLock() { SYSsync(0); }
    CoreLock(const CoreLock&) = delete;
    CoreLock& operator=(const CoreLock&) = delete;
};

// ---- Event objects ----
// Numbered events of the process, for one thread (or library) to signal and another to wait for. An event is
// auto-reset: a wait that finds it set takes the signal. Numbers are never reused.
// A new event, not set; answers its number (> 0), 0 when none can be made.
TERVALO_CORE long SYSeventCreate() noexcept;
// Removes the event; its waiters return -1. Answers 0, ERR_ARGUMENTS for an unknown number.
TERVALO_CORE int SYSeventClose(long number) noexcept;
// Sets the event. Answers 0, ERR_ARGUMENTS for an unknown number.
TERVALO_CORE int SYSeventSignal(long number) noexcept;
// Waits until the event is set (and takes the signal) for at most `milliseconds`, or without limit when it is
// negative; a user break of `ctx` ends the wait. The core lock is released meanwhile. Answers 0 when the event
// came, 1 when the time ran out or a break came, -1 for an unknown or closed event.
TERVALO_CORE int SYSeventWait(WorkFile* ctx, long number, long milliseconds) noexcept;

// ---- Global flags, echo word, error level ----
TERVALO_CORE std::intptr_t SYSglobalFlag(int number, int set = 0, std::intptr_t value = 0) noexcept;
TERVALO_CORE uint32_t getEcho(WorkFile* ctx = nullptr) noexcept;
TERVALO_CORE uint32_t setEcho(uint32_t flags, WorkFile* ctx = nullptr) noexcept;
TERVALO_CORE int getErrorLevel(WorkFile* ctx = nullptr) noexcept;
TERVALO_CORE int setErrorLevel(int level, WorkFile* ctx = nullptr) noexcept;

// ---- Paths and environment ----
TERVALO_CORE int SYSresolvePath(const char* path, char* result, std::size_t size, int mustExist = 0) noexcept;
TERVALO_CORE char* SYSgetenv(const char* name) noexcept;
TERVALO_CORE int SYSsetenv(const char* name, const char* value, int overwrite = 1) noexcept;

// Whether `path` is a folder of the user's own to meet the user's other programs in (a DDE service, a
// mailslot): a real folder, owned by the process's user, that neither its group nor others may write; with
// `make` 1 a missing one is made (mode 0700). A folder in a shared place such as /tmp that another user made
// first is refused. Answers 0, or an errno (ENOENT missing, ENOTDIR, EPERM another user's or open to writes).
TERVALO_CORE int SYSuserFolder(const char* path, int make = 0) noexcept;

// ---- Programs the session starts ----
// A started program's standard input, output or error: a descriptor of the caller (given to the program as
// 0, 1 or 2), or one of these.
enum : int {
    PROCESS_NULL = -1,    // /dev/null
    PROCESS_INHERIT = -2, // the session's own
};
struct ProcessStart {
    const char* const* argv;         // ends with none; argv[0] a path, or a name looked up in $PATH
    const char* directory = nullptr; // the folder it starts in; none: the session's
    int input = PROCESS_NULL;        // the session's input is its command script: a program must not read it
    int output = PROCESS_INHERIT;
    int error = PROCESS_INHERIT;
};
// Starts a program with an argument vector, never through a shell, with an empty signal mask and every
// signal at its default action, whatever the calling thread blocks (every thread of the session blocks the
// console signals, which one thread of its own takes): so SIGTERM, SIGINT and SIGHUP end it as any program.
// Every place that starts a program starts it here. Answers 0 with the process id in `pid`, or the errno of a
// failed start (ENOENT for a program that is not there).
TERVALO_CORE int SYSstartProcess(const ProcessStart& start, int* pid) noexcept;
// Waits for a started program: its exit code goes to `exitCode` (128 plus the signal for one a signal ended,
// as shells count). At most `milliseconds` (-1 without limit); with a session (`ctx`) the wait also ends at
// Ctrl-C or at the end of the session (SIGTERM, SIGHUP). Answers 0 when the program has ended and is
// collected, 1 when it still runs (the wait ended first: wait again, or leave it with SYSreleaseProcess),
// -1 for a process that is none of ours.
TERVALO_CORE int SYSwaitProcess(int pid, int* exitCode, WorkFile* ctx = nullptr,
                                long milliseconds = -1) noexcept;
// Leaves a started program running; it is collected when it ends, so it leaves no zombie behind.
TERVALO_CORE void SYSreleaseProcess(int pid) noexcept;

// ---- Rights ----
// The right of the session's login to an entry (`number` of `kind` in `dialog`, as "186", "DIALOGFIELD",
// "125"): 1 granted (also without the connection "AccessDB" and without a row), 0 refused or not readable.
TERVALO_CORE int SYScheckRight(WorkFile* ctx, const char* number, const char* kind,
                               const char* dialog) noexcept;

// ---- Registry replacement ----
TERVALO_CORE int SYSregistryGet(const char* key, const char* valueName, char* buffer, int size, int* type) noexcept;
TERVALO_CORE int SYSregistrySet(const char* key, const char* valueName, const void* data, int length,
                                int type) noexcept;
// 1 when the key or a key below it has entries.
TERVALO_CORE int SYSregistryKeyExists(const char* key) noexcept;
// The names of the key's values (`subkeys` 0) or direct sub-keys (1), each followed by "\n"; a new text.
TERVALO_CORE char* SYSregistryNames(const char* key, int subkeys) noexcept;
// Deletes a value (`subkey` 0) or a sub-key without sub-keys (1). Answers 0, or 1 when there was none.
TERVALO_CORE int SYSregistryDelete(const char* key, const char* name, int subkey) noexcept;

// ---- Clipboard replacement ----
// Empties the clipboard and puts one block on it under a format name ("CF_TEXT", "CF_RUZ", "CF_HDROP",
// "CF_PNG"). The text is the desktop's clipboard (wl-copy under Wayland); under X11 every format of a copy is
// the desktop's (held by tervalo-clipboard, read back through xclip); every copy is also kept whole in the
// user's clipboard store ($XDG_RUNTIME_DIR, else the user's cache folder), so that two
// sessions of one user exchange the other formats. Answers 0, 419 for a text without a display (neither
// WAYLAND_DISPLAY nor DISPLAY set), 2 when the display's tool is not installed, 5 when it failed, or the
// errno of a failed store.
TERVALO_CORE int SYSclipboardPut(const char* format, const void* data, std::size_t length) noexcept;
// Empties the clipboard and puts `count` blocks on it at once, formats[i] with lengths[i] bytes of data[i].
// A text among them also goes to the desktop where there is one; the copy stands when the store took it.
TERVALO_CORE int SYSclipboardPutFormats(int count, const char* const* formats, const void* const* data,
                                        const std::size_t* lengths) noexcept;
// The data of a format as a new block (zero-terminated, freed with Free), or none. The text is the desktop's;
// under X11 every format is what the clipboard's owner offers ("CF_HDROP" the local paths of its URI list,
// one a line; "CF_BITMAP" any picture); elsewhere the other formats are the store's while the desktop still
// holds the text of their copy (without a display, always). With none, `*length` is 0 when the clipboard
// holds nothing of the format, or for the text the refusal number SYSclipboardPut would answer.
TERVALO_CORE void* SYSclipboardGet(const char* format, std::size_t* length) noexcept;
// The folder of the user's clipboard store (mode 0700, the user's own), where the copies that the clipboard
// names by path belong; made when missing. Answers 0, or 1 when there is none or it does not fit `size`.
TERVALO_CORE int SYSclipboardFolder(char* out, std::size_t size) noexcept;

// ---- Thread quit messages and the end of the process ----
// Waits until the core posts the quit to the calling thread (the end of the session); -1 waits without limit.
// Answers 0 on the quit, 1 on the time-out.
TERVALO_CORE int SYSwaitForQuit(int timeoutMilliseconds = -1) noexcept;
// Posts the quit to one thread (kept until that thread waits for it).
TERVALO_CORE int SYSpostQuit(unsigned long threadId) noexcept;
// Ends the session from a command: the main loop returns and the launcher ends the process with `exitCode`
// after its shut-down; with `save` 0 the work file is not saved.
TERVALO_CORE int SYSrequestProcessEnd(WorkFile* ctx, int exitCode, int save) noexcept;
// The exit code a command asked for, or -1.
TERVALO_CORE int SYSprocessExitCode() noexcept;
TERVALO_CORE unsigned long SYSgetCurrentThreadId() noexcept;

// ---- system: plan locks ----
// The lock table of a plan is "sperren.dbf" in the directory of its lock name. Lock names are normalised: a
// trailing ".<kind>" is dropped, "\\" and "/" are alike and names compare case-blind, so a lock taken under a
// plan file's path is released under "directory\\name" and the reverse.
// Takes a lock: mode 'W' write, 'S' shared. *state becomes 0 when this work file holds the lock now (also when
// it held it already), else 1, and `record` then tells who holds it. Answers *state.
TERVALO_CORE int SYSlockSperren(WorkFile* ctx, const char* lockName, int* state, const char* user,
                                const char* workFile, char mode = 'W', const char* kind = "", int layer = 0,
                                int shared = 0, const char* reserved = "", LockRecord* record = nullptr) noexcept;
// Releases the locks of that name held by `workFile` (none: by every work file) of that kind (none or empty:
// any), layer (0: any) and mode (none or empty: any). Answers 0, or 1 when no such lock was held.
TERVALO_CORE int SYSlockEntsperren(const char* lockName, const char* kind, int layer, int reserved,
                                   const char* workFile, const char* mode, const char* reserved2) noexcept;
// 1 when another work file holds a lock on the plan file `path` (with or without its extension), with its
// texts in `info`; 0 otherwise.
TERVALO_CORE int SYSgetLockStatus(WorkFile* ctx, const char* path, LockRecord* info) noexcept;
// The rights of `user` to a plan file, from the "rechte.conf" of the file's folder (a folder path names the
// folder itself): none when the folder has no such file, and then everything is allowed. A file with a line
// that cannot be read as a rule allows nothing, with a warning on the console. Freed with SYSfreeRights.
TERVALO_CORE AccessRightsRecord* SYSparseRights(WorkFile* ctx, const char* path, const char* user) noexcept;
TERVALO_CORE void SYSfreeRights(AccessRightsRecord* record) noexcept;
// The user name of the process for lock rows (the account, else $USER, else the empty text).
TERVALO_CORE int SYSgetUserName(char* buffer, int size) noexcept;

// ---- Command support: files, beep, stored commands, history ----
// The full path of a file in a path variable's directory (see core-api.md); 0, or 1 when it does not fit.
TERVALO_CORE int SYSfullPath(const char* variable, const char* subPath, const char* file, const char* defaultExtension,
                             char* result, const char* standardDirectory, const char* variableValue, int flags,
                             std::size_t resultSize = CORE_PATH_MAX) noexcept;
TERVALO_CORE void SYSbeep(int frequency, int milliseconds) noexcept;
// Kinds: 1 export, 2 placeholder showing a text, 3 locked entry. Answers 1 when found.
TERVALO_CORE int SYSgetStoredCommand(const char* name, CommandProc* procedure, int* kind) noexcept;
TERVALO_CORE int SYSaddStoredCommand(const char* name, const char* text, int kind) noexcept;
TERVALO_CORE int SYSlockStoredCommand(const char* name) noexcept;
TERVALO_CORE int SYSdeleteCommandFromHistory(WorkFile* ctx) noexcept;
TERVALO_CORE int SYSreplayCommandFromHistory(WorkFile* ctx) noexcept;

// ---- Command language: expressions, stored procedures, thread pool ----
// A new text with the embedded expressions of `text` evaluated now ("name(args)", "%NAME%", "%%",
// "%?(cond)?(a):(b)%"; text in double quotes stays literal). The caller frees it.
TERVALO_CORE char* SYSevaluateParameter(WorkFile* ctx, const char* text) noexcept;

// Exported by a library as the data symbol "__PROCEDURE_PROCS": the dispatcher offers it every command word
// that names no loaded command. `run` answers 1 when it ran a procedure of that name (its result in *result),
// 0 when it has none.
struct ProcedureProcs {
    int (*run)(WorkFile* ctx, const char* name, int argc, char** argv, CommandResult* result);
};

using PoolTask = int (*)(void* a, void* b, void* c);
// Queues task(a, b, c) on the core's pool; the task belongs to `group`, or to the caller's own set of tasks.
TERVALO_CORE int SYSthreadpoolDispatch(PoolTask task, void* a, void* b, void* c, PoolGroup* group = nullptr) noexcept;
// Waits until the tasks of `group` have finished; with none: outside the pool every task, on a pool task
// the tasks it dispatched and their descendants. Runs queued tasks of that set meanwhile; the core lock is
// released completely for the wait and retaken to the same depth.
TERVALO_CORE int SYSthreadpoolWaitEmpty(PoolGroup* group) noexcept;
TERVALO_CORE int SYSthreadpoolSize() noexcept;
// Releases every level of the core lock the calling thread holds, in both its modes, and answers a token
// of them; SYSsyncRetake takes them again.
TERVALO_CORE int SYSsyncReleaseAll() noexcept;
TERVALO_CORE void SYSsyncRetake(int token) noexcept;
// Under global flag 22 prints the timing line "<section> <name> <ms> ms" on the process console. Answers 0.
TERVALO_CORE int SYSdebugCommandParameter2(const char* section, const char* name, int reserved, long milliseconds,
                                           int level) noexcept;

// ---- Coordinate systems ----
// Transforms count points in place from one named system to another: "GEO" (geographic degrees, longitude as x),
// "EPSG:n" or "EPSG::n", and the installation's named systems ("GK3-S": Gauss-Krueger 3-degree zones, zone 3
// unless the system's parameters (zone, datum 1 = DHDN) say otherwise). values holds sourceValueCount values for
// the source's parameters, then targetValueCount for the target's. Easting is always x, northing y. Answers 0,
// ERR_UNKNOWN_COORDSYS (413) for an unknown system, ERR_ARGUMENTS for parameters the system does not take or a
// point that cannot be transformed (the points before it are transformed, it and the later ones are kept).
TERVALO_CORE int SYStransformCoordinateExtern(const char* source, const char* target, const TransformValue* values,
                                              double* xs, double* ys, int count, int sourceValueCount,
                                              int targetValueCount) noexcept;
// Whether a system ("GEO", "EPSG:n" or a definition PROJ reads) is geographic, longitude and latitude in
// degrees: 1 with the semi-major axis `a` (metres) and the flattening `f` of its ellipsoid, else 0.
TERVALO_CORE int SYSgeographicSystem(const char* system, double* a, double* f) noexcept;
// The length in metres of the geodesic between two positions (x the longitude, y the latitude, in degrees) on
// the ellipsoid (a, f); NaN for a position that is none.
TERVALO_CORE double SYSgeodesicDistance(double a, double f, double x1, double y1, double x2,
                                        double y2) noexcept;
// The area in square metres enclosed on the ellipsoid (a, f) by the ring of `count` positions (longitude,
// latitude; a closing point equal to the first is counted once), positive for a ring counter-clockwise and
// negative for one clockwise, as the plane's shoelace sum; 0 for fewer than three, NaN for a position that
// is none.
TERVALO_CORE double SYSgeodesicArea(double a, double f, const double* xs, const double* ys,
                                    int count) noexcept;
