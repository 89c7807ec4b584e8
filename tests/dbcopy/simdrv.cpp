// A database driver for the tests of the Access forms of db_copy: it is the ODBC driver in every respect but
// one, it calls its database kind "ODBC-ACCESS". The statements go to the SQLite file behind it, which takes
// Access's type names; what SQLite refuses of Access's statements (constraints added by ALTER TABLE) fails
// there as it would not on Access, and the tests read the statements from the copy's log instead.
#include <dlfcn.h>
#include <strings.h>

#include <cstring>
#include <mutex>

#include "core.h"

namespace {

// Wraps the function table of a second driver, loaded at run time, and passes calls through to it,
// except that a statement beginning with "Describe Driver" is answered here with one row of one
// column. simConnect pairs the inner connection with a Sim, which the other functions get back as
// conn. simSelectStatement chooses the slot, simPrepare decides who answers in it, and simExecute,
// simFetch, simGetColumn and simFreeStatement follow that decision until the slot is freed or
// prepared again.
constexpr int kSlots = 10;

const DriverProcs* odbc() {
    static const DriverProcs* procs = [] {
        // RTLD_LOCAL keeps the inner library's symbols out of the global scope, which matters
        // because both libraries export __DRIVER_PROCS; dlsym on the handle finds the inner one.
        // The handle is not closed, so the table stays valid, and a failed load is remembered as
        // null.
        void* h = dlopen(ODBCDRV_PATH, RTLD_NOW | RTLD_LOCAL);
        auto entry = h ? reinterpret_cast<DriverProcsEntry>(dlsym(h, "__DRIVER_PROCS")) : nullptr;
        return entry ? entry() : nullptr;
    }();
    return procs;
}

struct Sim {
    void* inner = nullptr;
    int current = 0;
    bool kind[kSlots] = {}; // the slot answers "Describe Driver"
    int fetched[kSlots] = {};
};

void* simConnect(IOPipes* out, void* owner, const char* source, const char* user, const char* password,
                 int flags) {
    // The other functions use odbc() without a check: they need a conn, and none comes into being
    // unless the load succeeded here.
    if (!odbc()) return nullptr;
    void* inner = odbc()->connect(out, owner, source, user, password, flags);
    if (!inner) return nullptr;
    auto* s = new Sim;
    s->inner = inner;
    return s;
}
void simDisconnect(IOPipes* out, void* conn) {
    auto* s = static_cast<Sim*>(conn);
    odbc()->disconnect(out, s->inner);
    delete s;
}
int simExecDirect(IOPipes* out, void* conn, const char* statement) {
    return odbc()->execDirect(out, static_cast<Sim*>(conn)->inner, statement);
}
int simPrepare(IOPipes* out, void* conn, const char* statement, const ParameterBinding* params, int count,
               int lock, int rowFlags) {
    auto* s = static_cast<Sim*>(conn);
    // The 15 characters of the prefix are compared without regard to case, and whatever follows
    // them is ignored. The inner driver hears nothing of such a statement.
    s->kind[s->current] = strncasecmp(statement, "Describe Driver", 15) == 0;
    s->fetched[s->current] = 0;
    if (s->kind[s->current]) return 0;
    return odbc()->prepare(out, s->inner, statement, params, count, lock, rowFlags);
}
int simExecute(IOPipes* out, void* conn) {
    auto* s = static_cast<Sim*>(conn);
    return s->kind[s->current] ? 0 : odbc()->execute(out, s->inner);
}
int simFetch(IOPipes* out, void* conn) {
    auto* s = static_cast<Sim*>(conn);
    // The first fetch after a prepare returns 0 for the row, later ones 1 for the end; executing
    // again does not rewind.
    if (s->kind[s->current]) return s->fetched[s->current]++ == 0 ? 0 : 1;
    return odbc()->fetch(out, s->inner);
}
int simGetColumn(IOPipes* out, void* conn, int column, char** text, int* length) {
    auto* s = static_cast<Sim*>(conn);
    if (!s->kind[s->current]) return odbc()->getColumn(out, s->inner, column, text, length);
    if (column != 1) return 1;
    *text = SYSstrdup("ODBC-ACCESS");
    if (length) *length = static_cast<int>(std::strlen(*text));
    return 0;
}
void simFreeStatement(IOPipes* out, void* conn) {
    auto* s = static_cast<Sim*>(conn);
    if (s->kind[s->current])
        s->kind[s->current] = false;
    else
        odbc()->freeStatement(out, s->inner);
}
int simTransaction(IOPipes* out, void* conn, int kind) {
    return odbc()->transaction(out, static_cast<Sim*>(conn)->inner, kind);
}
int simSetCursorName(IOPipes* out, void* conn, const char* name) {
    return odbc()->setCursorName(out, static_cast<Sim*>(conn)->inner, name);
}
int simGetCursorName(IOPipes* out, void* conn, char* buffer, int* length) {
    return odbc()->getCursorName(out, static_cast<Sim*>(conn)->inner, buffer, length);
}
int simSelectStatement(IOPipes* out, void* conn, int slot) {
    auto* s = static_cast<Sim*>(conn);
    // The check keeps current a valid index of kind and fetched; the slot number goes to the inner
    // driver either way.
    if (slot >= 0 && slot < kSlots) s->current = slot;
    return odbc()->selectStatement(out, s->inner, slot);
}
int simSetPosition(IOPipes* out, void* conn, int row) {
    return odbc()->setPosition(out, static_cast<Sim*>(conn)->inner, row);
}

// The entries are matched by position, so their order must be that of DriverProcs.
const DriverProcs g_procs = {nullptr,
                             "SIMACCESS",
                             0,
                             0,
                             simConnect,
                             simDisconnect,
                             simExecDirect,
                             simPrepare,
                             simExecute,
                             simFetch,
                             simGetColumn,
                             simFreeStatement,
                             simTransaction,
                             simSetCursorName,
                             simGetCursorName,
                             simSelectStatement,
                             simSetPosition};

} // namespace

TERVALO_EXPORT const DriverProcs* __DRIVER_PROCS() {
    return &g_procs;
}
