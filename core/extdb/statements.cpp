// Statements on external connections: driver loading, connect, exec, queries with bound parameters, streamed
// rows, transactions and result tables.
//
// extdb never talks to a database itself: it finds the driver whose `__DRIVER_PROCS` table carries the driver
// name, and runs every statement through that table. Values always travel as bound parameters: the caller's
// texts become ParameterBinding records (UTF-16 for texts, so no code page of the driver decides their
// bytes).
//
// A query takes a free statement slot of the connection for its whole run and selects it before each driver
// call, so that a row callback may run further statements on the same connection without disturbing it.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>
#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "basic.h"
#include "extdb.h"
#include "extdb/connection_internal.h"
#include "io.h"
#include "system.h"

namespace {

// ODBC type codes, as the drivers read them from the bindings.
constexpr int16_t kSqlVarchar = 12;
constexpr int16_t kSqlWVarchar = -9;
constexpr int16_t kCChar = 1;
constexpr int16_t kCWChar = -8;
constexpr long kNullData = -1;
// The slots are bits 0 to 9 of busySlots. Since a query keeps its slot while its rows are handed
// out, this is also how deeply row callbacks can nest queries on one connection.
constexpr int kSlots = 10;

// ---- Messages of section "EXTDB" ----
template <class... A> void printMessage(IOPipes* out, int number, const A&... args) {
    if (!out) return;
    // Both the format and the finished text are allocated for this function and freed here. A
    // missing message prints nothing and is no error for the caller.
    char* format = SYSmessageString("EXTDB", number, 1);
    if (!format) return;
    // The extra element keeps the array legal for a message without arguments, where its size
    // would otherwise be zero.
    MessageArg packed[sizeof...(A) + 1] = {tervalo_detail::toMessageArg(args)...};
    if (char* text = SYSformatMessage(format, packed, static_cast<int>(sizeof...(A)))) {
        IOputs(out, text);
        IOputs(out, "\n");
        Free(text);
    }
    Free(format);
}

// ---- The live set ----
std::mutex g_liveLock;
// Connections that may still be used. A caller's pointer is looked up here before it is
// dereferenced, so a handle already closed is recognised without touching its memory. g_liveLock
// also guards uses, closing and closeOut of the records.
std::set<ExtdbConnection*> g_live;

void freeRecord(IOPipes* out, ExtdbConnection* c) {
    {
        // The inner block ends before the delete, because the mutex is part of the record and must
        // not be destroyed while held.
        std::lock_guard lock(c->lock);
        if (c->disconnect) c->disconnect(out, c);
    }
    delete c;
}

// ---- Drivers ----
std::mutex g_driverLock;
// Drivers loaded by findDriver, guarded by g_driverLock. They are not unloaded again, since
// connections keep pointers to their DriverProcs tables.
std::vector<void*> g_driverHandles;

// One library may offer several drivers as a linked chain, so the whole chain is searched. A null
// entry, as dlsym answers for a library without the symbol, matches nothing.
const DriverProcs* matchDriver(DriverProcsEntry entry, const char* name) {
    if (!entry) return nullptr;
    for (const DriverProcs* p = entry(); p; p = p->next)
        if (p->name && strcasecmp(p->name, name) == 0) return p;
    return nullptr;
}

// The sections of an ini text, by name in upper case, in their order; text before the first section goes
// with the empty name.
std::vector<std::pair<std::string, std::string>> iniSections(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> out{{"", ""}};
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        // The line keeps its line break, so the collected bodies reproduce the text unchanged.
        std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at + 1);
        at = end == std::string::npos ? text.size() : end + 1;
        std::size_t b = line.find_first_not_of(" \t");
        if (b != std::string::npos && line[b] == '[') {
            std::size_t close = line.find(']', b);
            std::string name = line.substr(b + 1, close == std::string::npos ? std::string::npos : close - b - 1);
            for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            out.emplace_back(name, "");
        }
        // The head line goes into the body as well, so a body can be appended to another list as a
        // complete section.
        out.back().second += line;
    }
    return out;
}

std::string readText(const std::string& path) {
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        std::fclose(f);
    }
    // A missing file and an empty one both give an empty text. Other texts get a final line break,
    // so that a section appended later starts on a line of its own.
    if (!text.empty() && text.back() != '\n') text += '\n';
    return text;
}

// Makes a folder and the folders above it; true when it exists afterwards.
bool makeFolders(const std::string& dir) {
    // Walks the path from the top: "/home/u/.cache" is tried as "/home", "/home/u" and then in
    // full, when find answers npos and ends the loop. A folder that exists already is no failure.
    for (std::size_t at = 1; at != std::string::npos;) {
        at = dir.find('/', at + 1);
        std::string part = dir.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

// Writes `text` to `path` through a file beside it, so that a session starting meanwhile reads either list.
bool writeAtomically(const std::string& path, const std::string& text) {
    // The process id in the name keeps two sessions from writing into the same temporary file.
    std::string tmp = path + "." + std::to_string(getpid());
    FILE* f = std::fopen(tmp.c_str(), "w");
    if (!f) return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // Buffered text may reach the disk only at fclose, so its result counts as much as that of
    // fwrite.
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}
} // namespace

std::string tervalo::extdb::mergeOdbcList(const std::string& system, const std::string& own) {
    // The machine's entries stay as they are; ours are added where the machine has none of that name.
    std::string out = system;
    std::set<std::string> known;
    for (const auto& [name, body] : iniSections(system)) known.insert(name);
    // The insert both tests and records the name. With [A] in the machine's list and [a] and [B]
    // in ours, only [B] is added; a section repeated in our own list is taken once. Text before
    // the first section is left out.
    for (const auto& [name, body] : iniSections(own))
        if (!name.empty() && known.insert(name).second) out += (out.empty() || out.back() == '\n' ? "" : "\n") + body;
    return out;
}

namespace {
// The ODBC driver manager reads its driver and system data-source lists from the folder ODBCSYSINI names
// (the machine's /etc by default) and the user's data sources from ~/.odbc.ini. Unless the environment
// names its own folder, the lists of the machine and those of the installation (the embedded data source
// "Tervalo" and its drivers) are joined into a folder of the user's cache, so that both work on a fresh
// machine; without a cache folder the installation's lists alone are used, as before.
void ensureOdbcLists() {
    static std::once_flag once;
    // Runs once per process, and threads connecting at the same time wait until it has finished,
    // so none of them proceeds with the variable half prepared.
    std::call_once(once, [] {
        const char* sys = std::getenv("ODBCSYSINI");
        if (sys && *sys) return;
        std::string own = std::string(SYSdataDirectory()) + "/odbc";
        std::string ownInst = readText(own + "/odbcinst.ini");
        if (ownInst.empty()) return;
        std::string cache;
        // Relative paths are passed over, since the folder they mean would depend on the current
        // directory. HOME is tried when XDG_CACHE_HOME is absent or relative.
        if (const char* x = std::getenv("XDG_CACHE_HOME"); x && *x == '/')
            cache = x;
        else if (const char* h = std::getenv("HOME"); h && *h == '/')
            cache = std::string(h) + "/.cache";
        std::string dir = cache.empty() ? "" : cache + "/tervalo/odbc";
        // The variable is pointed at the folder only after both lists were written. If any step
        // fails, the installation's own folder is used.
        if (!dir.empty() && makeFolders(dir) &&
            writeAtomically(dir + "/odbcinst.ini", tervalo::extdb::mergeOdbcList(readText("/etc/odbcinst.ini"), ownInst)) &&
            writeAtomically(dir + "/odbc.ini", tervalo::extdb::mergeOdbcList(readText("/etc/odbc.ini"), readText(own + "/odbc.ini")))) {
            setenv("ODBCSYSINI", dir.c_str(), 0);
            return;
        }
        setenv("ODBCSYSINI", own.c_str(), 0);
    });
}

// Searches in three steps: libraries already in the process, drivers loaded by earlier calls, then
// the plug-in folders. The lock is held throughout, so two threads asking for the same driver do
// not both load it.
const DriverProcs* findDriver(const char* name) {
    std::lock_guard lock(g_driverLock);
    void* entries[16];
    int n = SYSfindExports("__DRIVER_PROCS", entries, 16);
    // The second limit guards the array in case the number of exports reported exceeds its 16
    // places.
    for (int i = 0; i < n && i < 16; ++i)
        if (auto* p = matchDriver(reinterpret_cast<DriverProcsEntry>(entries[i]), name)) return p;
    for (void* h : g_driverHandles)
        if (auto* p = matchDriver(reinterpret_cast<DriverProcsEntry>(dlsym(h, "__DRIVER_PROCS")), name))
            return p;
    // Not loaded with the command libraries: look for lib<name>drv.so in the plug-in folders.
    std::string file = "lib";
    // The file name is in lower case whatever the caller wrote: "ODBC" leads to libodbcdrv.so.
    for (const char* q = name; *q; ++q)
        file += static_cast<char>(std::tolower(static_cast<unsigned char>(*q)));
    file += "drv.so";
    std::string dirs = SYSpluginDirectory();
    std::size_t pos = 0;
    // The folders are separated by colons and empty parts are skipped. After the last part pos
    // becomes the size plus one, which ends the loop.
    while (pos <= dirs.size()) {
        std::size_t e = dirs.find(':', pos);
        if (e == std::string::npos) e = dirs.size();
        if (e > pos) {
            std::string path = dirs.substr(pos, e - pos) + "/" + file;
            // RTLD_NOW makes a driver with unresolved symbols fail here, where the next folder can
            // still be tried, and not in the middle of a statement. RTLD_LOCAL keeps its symbols
            // from being used by libraries loaded later.
            if (void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
                if (auto* p =
                        matchDriver(reinterpret_cast<DriverProcsEntry>(dlsym(h, "__DRIVER_PROCS")), name)) {
                    // A library that holds the driver is remembered and stays loaded; one that
                    // loads but does not know the name is closed again.
                    g_driverHandles.push_back(h);
                    return p;
                }
                dlclose(h);
            }
        }
        pos = e + 1;
    }
    return nullptr;
}

// Called by freeRecord through the connection's disconnect pointer. Clearing driverData keeps a
// second call from reaching the driver again.
void driverDisconnect(IOPipes* out, ExtdbConnection* self) {
    if (self->procs && self->driverData) self->procs->disconnect(out, self->driverData);
    self->driverData = nullptr;
}

// ---- Parameters ----
std::u16string toUtf16(const char* s) {
    std::size_t n = std::strlen(s);
    // A UTF-8 text of n bytes needs at most n UTF-16 units, as even a 4-byte character becomes
    // only two. One more leaves room for the terminator.
    std::u16string w(n + 1, u'\0');
    w.resize(static_cast<std::size_t>(SYSmultiByteToWideChar(65001, 0, s, -1, w.data(), static_cast<int>(n + 1))));
    return w;
}

// Owns the converted parameter values for the time of a query. The records hold raw pointers into
// wide, narrow and nullCell, so the object has to stay in place and unchanged until the driver is
// done with the statement.
struct Bindings {
    std::vector<ParameterBinding> records;
    std::vector<std::u16string> wide;
    std::vector<std::string> narrow;
    char16_t nullCell = 0;

    void build(const ExtdbParam* params, int count) {
        // All three vectors get their full size before the first pointer is taken. Growing them in
        // the loop would move the strings, and short ones carry their characters inside the string
        // object, so earlier records would point to freed memory.
        records.resize(static_cast<std::size_t>(count));
        wide.resize(static_cast<std::size_t>(count));
        narrow.resize(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            auto& r = records[static_cast<std::size_t>(i)];
            const ExtdbParam& p = params[i];
            int16_t type = p.sqlType ? p.sqlType : kSqlVarchar;
            if (!p.text) {
                // NULL is told by the length marker; nullCell only provides a valid address. A
                // NULL without a given type is declared like the texts.
                r = {type == kSqlVarchar ? kSqlWVarchar : type, kCWChar, kNullData, 0, &nullCell};
            } else if (type == kSqlVarchar || type == kSqlWVarchar) {
                auto& w = wide[static_cast<std::size_t>(i)];
                w = toUtf16(p.text);
                // The length is given in bytes, two for each UTF-16 unit.
                r = {kSqlWVarchar, kCWChar, static_cast<long>(w.size() * sizeof(char16_t)), 0, w.data()};
            } else {
                auto& n = narrow[static_cast<std::size_t>(i)];
                // Other types travel as plain characters under their declared type. The copy gives
                // the record a writable pointer that lives as long as the bindings.
                n = p.text;
                r = {type, kCChar, static_cast<long>(n.size()), 0, n.data()};
            }
        }
    }
};

// ---- Results ----
void freeRow(std::vector<char*>& row) {
    for (char* t : row)
        Free(t);
    row.clear();
}

// Gathers the rows of queryCollect. It owns the row arrays and their texts until they are handed
// to the caller. failed is needed because the sink can only ask to stop, not say why.
struct Collector {
    std::vector<char**> rows;
    int columns = 0;
    bool failed = false;
};

// Takes a free statement slot of a connection (under its lock); released on destruction.
class Slot {
  public:
    explicit Slot(ExtdbConnection* c) : c_(c) {
        // Takes the lowest free bit: with slots 0 and 2 busy it picks 1. If all are taken, index_
        // stays -1, which the caller must check before calling select.
        for (int i = 0; i < kSlots; ++i)
            if (!(c->busySlots & (1u << i))) {
                index_ = i;
                c->busySlots |= 1u << i;
                break;
            }
    }
    ~Slot() {
        if (index_ >= 0) c_->busySlots &= ~(1u << index_);
    }
    int index() const { return index_; }
    void select(IOPipes* out) const { c_->procs->selectStatement(out, c_->driverData, index_); }

  private:
    ExtdbConnection* c_;
    int index_ = -1;
};

// Runs a statement and hands each row to `sink`; answers 0 or the driver's failure status.
template <class Sink>
int runQuery(IOPipes* out, ExtdbConnection* c, const char* statement, const Bindings& b, long firstRow,
             long lastRow, int rowFlags, Sink&& sink) {
    if (!statement) return EXTDB_FAILED;
    // The order of these three guards matters. They end in reverse: the slot is freed, then the
    // lock, then the use. The end of the last use may delete the connection, which has to happen
    // when nothing here still holds its lock or writes its slot bits.
    tervalo::extdb::Use use(c);
    if (!use.ok() || !c->procs || !c->driverData) {
        printMessage(out, 2);
        return EXTDB_FAILED;
    }
    // Stays held while the sink runs, so statements of other threads on this connection wait for
    // the last row. A callback's nested statement takes it again in the same thread.
    std::lock_guard lock(c->lock);
    Slot slot(c);
    if (slot.index() < 0) {
        printMessage(out, 3);
        return EXTDB_FAILED;
    }
    const DriverProcs* p = c->procs;
    // Has to be asked before prepare, since a failing call may take the names away. Comparing
    // before and after tells a lost connection from one that never had a name.
    bool named = EXTDBfindSameConnection(nullptr, c) != nullptr;
    slot.select(out);
    int r = p->prepare(out, c->driverData, statement, b.records.data(), static_cast<int>(b.records.size()), 0,
                       rowFlags & 0x18);
    if (r == 0) {
        slot.select(out);
        r = p->execute(out, c->driverData);
        if (r == EXTDB_RECONNECTED) return r; // every statement of the connection is gone
        if (r != 0) {
            slot.select(out);
            p->freeStatement(out, c->driverData);
        }
    }
    if (r != 0) {
        // A driver that could not reach a lost server again has unbound every name of the connection: the
        // connection is gone, and is closed once its last use ends.
        if (named && !EXTDBfindSameConnection(nullptr, c)) tervalo::extdb::retire(out, c);
        return r;
    }
    // Rows count from 1 and both ends are included. Passing 0 for both therefore means all rows.
    if (firstRow < 1) firstRow = 1;
    if (lastRow <= 0) lastRow = 0x7fffffff;
    // Each of the two flags makes the driver put one extra row before the data. With 0x18 the
    // first two fetched rows reach the sink as row 0, outside the count and the range. With
    // firstRow 3 and lastRow 4, data rows 1 and 2 are then skipped, and 3 and 4 delivered.
    int pseudo = ((rowFlags & 0x08) ? 1 : 0) + ((rowFlags & 0x10) ? 1 : 0);
    long dataRow = 0;
    int columns = -1;
    std::vector<char*> row;
    for (;;) {
        slot.select(out);
        if (p->fetch(out, c->driverData) != 0) break;
        bool isPseudo = pseudo > 0;
        if (isPseudo)
            --pseudo;
        else
            ++dataRow;
        // Skipped rows are passed over before their columns are read, so no texts are allocated
        // for them.
        if (!isPseudo && dataRow < firstRow) continue;
        if (!isPseudo && dataRow > lastRow) break;
        // The first row read has no known width and is read until the driver refuses a column;
        // that number then holds for the rest.
        for (int col = 1; columns < 0 || col <= columns; ++col) {
            char* text = nullptr;
            int length = 0;
            slot.select(out);
            if (p->getColumn(out, c->driverData, col, &text, &length) != 0) break;
            row.push_back(text);
        }
        if (columns < 0) columns = static_cast<int>(row.size());
        // A later row that ends early is filled with nulls, because the sink reads exactly columns
        // entries.
        while (static_cast<int>(row.size()) < columns)
            row.push_back(nullptr);
        // The sink takes over the texts and must leave row empty, or the next row would be
        // appended behind them.
        bool stop = sink(isPseudo ? 0 : dataRow, columns, row);
        // Stops right after the last wanted row, without fetching one more just to discard it.
        if (stop || (!isPseudo && dataRow >= lastRow)) break;
    }
    freeRow(row);
    slot.select(out);
    p->freeStatement(out, c->driverData);
    return 0;
}

// Runs a query in one of three ways. With a callback the rows are passed on one by one and none is
// kept; with rows the complete table goes to the caller; with neither the rows are only counted.
// The results are cleared first, so after a failure they are null and zero.
int queryCollect(IOPipes* out, ExtdbConnection* c, const char* statement, const Bindings& b, char**** rows,
                 int* rowCount, int* columnCount, long firstRow, long lastRow, int rowFlags,
                 ExtdbRowCallback callback, void* context) {
    if (rows) *rows = nullptr;
    if (rowCount) *rowCount = 0;
    if (columnCount) *columnCount = 0;
    Collector col;
    int r = runQuery(out, c, statement, b, firstRow, lastRow, rowFlags,
                     [&](long rowNo, int columns, std::vector<char*>& row) {
                         col.columns = columns;
                         if (callback) {
                             int stop = callback(context, rowNo, columns, row.data());
                             // The texts live only for the duration of the callback; one that
                             // wants to keep a value has to copy it.
                             freeRow(row);
                             return stop != 0;
                         }
                         // One element more than there are columns, zeroed, so each row array ends
                         // with a null pointer.
                         auto** copy = static_cast<char**>(
                             Calloc(static_cast<std::size_t>(columns) + 1, sizeof(char*)));
                         if (!copy) {
                             col.failed = true;
                             freeRow(row);
                             return true;
                         }
                         for (int i = 0; i < columns; ++i)
                             copy[i] = row[static_cast<std::size_t>(i)];
                         // The pointers now belong to copy, so the vector is only emptied. freeRow
                         // would free texts that are still in use.
                         row.clear();
                         col.rows.push_back(copy);
                         return false;
                     });
    auto release = [&] {
        for (char** rw : col.rows) {
            for (int i = 0; i < col.columns; ++i)
                Free(rw[i]);
            Free(rw);
        }
    };
    if (r != 0 || col.failed) {
        release();
        // A status from the driver goes before 407, the answer when memory for the rows ran out.
        return r != 0 ? r : 407;
    }
    if (columnCount) *columnCount = col.columns;
    if (!rows) {
        if (rowCount) *rowCount = static_cast<int>(col.rows.size());
        release();
        return 0;
    }
    // A query without rows succeeds and leaves *rows null, so callers have to go by the status and
    // not by the pointer.
    if (!col.rows.empty()) {
        auto** table = static_cast<char***>(Malloc(col.rows.size() * sizeof(char**)));
        if (!table) {
            release();
            return 407;
        }
        for (std::size_t i = 0; i < col.rows.size(); ++i)
            table[i] = col.rows[i];
        *rows = table;
    }
    if (rowCount) *rowCount = static_cast<int>(col.rows.size());
    return 0;
}

// Type 0 lets Bindings::build choose the text type. A null array with a positive count gives that
// many NULL parameters.
std::vector<ExtdbParam> textParams(const char* const* params, int count) {
    std::vector<ExtdbParam> v;
    for (int i = 0; i < count; ++i)
        v.push_back({params ? params[i] : nullptr, 0});
    return v;
}

} // namespace

namespace tervalo::extdb {

// Registers a use only while the connection is live. The lookup and the counting share one lock,
// so retire cannot free the record between them.
Use::Use(ExtdbConnection* c) noexcept {
    std::lock_guard lock(g_liveLock);
    if (c && g_live.count(c) && !c->closing) {
        ++c->uses;
        c_ = c;
    }
}

Use::~Use() {
    if (!c_) return;
    bool last = false;
    IOPipes* out = nullptr;
    {
        std::lock_guard lock(g_liveLock);
        // Once closing is set the connection has left the live set and no new use can begin, so
        // the count reaches zero just once and a single thread does the freeing.
        last = --c_->uses == 0 && c_->closing;
        out = c_->closeOut;
    }
    // Runs after the lock was released, so a slow disconnect does not hold up work on other
    // connections.
    if (last) freeRecord(out, c_);
}

void enterLive(ExtdbConnection* c) noexcept {
    try {
        std::lock_guard lock(g_liveLock);
        g_live.insert(c);
    } catch (...) {
    }
}

// Takes a connection out of service. It frees the record at once if nobody uses it, and otherwise
// leaves that to the last Use, which reports to the stream kept in closeOut. A second call for the
// same connection finds it gone and does nothing.
void retire(IOPipes* out, ExtdbConnection* c) noexcept {
    bool now = false;
    {
        std::lock_guard lock(g_liveLock);
        if (!g_live.count(c) || c->closing) return;
        g_live.erase(c);
        c->closing = true;
        c->closeOut = out;
        now = c->uses == 0;
    }
    if (now) freeRecord(out, c);
}

} // namespace tervalo::extdb

// Answers a live connection or null. A missing driver name means ODBC, and an empty user or
// password is passed on as null, so the driver sees one form of "not given".
ExtdbConnection* EXTDBexternDbConnect(IOPipes* out, const char* driver, const char* source, const char* user,
                                      const char* password, int flags) noexcept {
    try {
        if (!driver || !*driver) driver = "ODBC";
        if (!source) return nullptr;
        // Has to come before connect, as the driver manager takes its lists from the environment
        // variable set here.
        if (strcasecmp(driver, "ODBC") == 0) ensureOdbcLists();
        const DriverProcs* p = findDriver(driver);
        if (!p) {
            printMessage(out, 1, driver);
            return nullptr;
        }
        auto* c = new ExtdbConnection{};
        c->driver = p->name;
        c->procs = p;
        c->disconnect = driverDisconnect;
        c->driverData = p->connect(out, c, source, user && *user ? user : nullptr,
                                   password && *password ? password : nullptr, flags);
        if (!c->driverData) {
            // A failed connect deletes the record directly: it never entered the live set, so no
            // other thread can hold it, and there is no driver data to disconnect.
            delete c;
            return nullptr;
        }
        // Comes last, so that other threads can only find a completely built connection.
        tervalo::extdb::enterLive(c);
        return c;
    } catch (...) {
        return nullptr;
    }
}

// Runs a statement without parameters or rows in a single driver call. It takes a slot as well, so
// that it may be called from the row callback of a running query without disturbing that query's
// statement.
int EXTDBexternDbExec(IOPipes* out, ExtdbConnection* connection, const char* statement) noexcept {
    try {
        if (!statement) return EXTDB_FAILED;
        tervalo::extdb::Use use(connection);
        if (!use.ok() || !connection->procs || !connection->driverData) {
            printMessage(out, 2);
            return EXTDB_FAILED;
        }
        std::lock_guard lock(connection->lock);
        Slot slot(connection);
        if (slot.index() < 0) {
            printMessage(out, 3);
            return EXTDB_FAILED;
        }
        slot.select(out);
        return connection->procs->execDirect(out, connection->driverData, statement);
    } catch (...) {
        return EXTDB_FAILED;
    }
}

int EXTDBexternQueryString(IOPipes* out, ExtdbConnection* connection, const char* statement,
                           const ExtdbParam* params, int paramCount, char**** rows, int* rowCount,
                           int* columnCount, int flags) noexcept {
    (void)flags;
    try {
        Bindings b;
        if (paramCount > 0 && params) b.build(params, paramCount);
        // The zeros ask for all data rows without extra rows before them.
        return queryCollect(out, connection, statement, b, rows, rowCount, columnCount, 0, 0, 0, nullptr,
                            nullptr);
    } catch (...) {
        return EXTDB_FAILED;
    }
}

// The form for plain texts: each becomes a parameter without a given type, then the typed form
// does the work.
int EXTDBexternQueryString(IOPipes* out, ExtdbConnection* connection, const char* statement,
                           const char* const* params, int paramCount, char**** rows, int* rowCount,
                           int* columnCount, int flags) noexcept {
    try {
        auto typed = textParams(params, paramCount > 0 ? paramCount : 0);
        return EXTDBexternQueryString(out, connection, statement, typed.data(),
                                      static_cast<int>(typed.size()), rows, rowCount, columnCount, flags);
    } catch (...) {
        return EXTDB_FAILED;
    }
}

// The full form with a row range, extra rows and a callback. When a callback is given the rows
// argument is ignored and *rows is not written, while columnCount is still filled in; rowCount
// stays 0.
int EXTDBexternQueryStringRow(IOPipes* out, ExtdbConnection* connection, const char* statement,
                              const char* const* params, int paramCount, char**** rows, int* rowCount,
                              int* columnCount, int flags, long firstRow, long lastRow, int rowFlags,
                              ExtdbRowCallback callback, void* context) noexcept {
    (void)flags;
    try {
        auto typed = textParams(params, paramCount > 0 ? paramCount : 0);
        Bindings b;
        if (!typed.empty()) b.build(typed.data(), static_cast<int>(typed.size()));
        return queryCollect(out, connection, statement, b, callback ? nullptr : rows, rowCount, columnCount,
                            firstRow, lastRow, rowFlags, callback, context);
    } catch (...) {
        return EXTDB_FAILED;
    }
}

// Releases a table from the query functions. Both counts must be those the query answered, because
// the outer array carries no end mark of its own.
void EXTDBfreeResults(char*** rows, int rowCount, int columnCount) noexcept {
    SYSfreeResults(rows, rowCount, columnCount);
}

int EXTDBtransaction(IOPipes* out, ExtdbConnection* connection, int kind) noexcept {
    try {
        tervalo::extdb::Use use(connection);
        if (!use.ok() || !connection->procs || !connection->driverData) {
            printMessage(out, 2);
            return 1;
        }
        std::lock_guard lock(connection->lock);
        // No slot is taken, as a transaction concerns the whole connection and not one statement.
        // The lock keeps it from falling into another thread's statement.
        return connection->procs->transaction(out, connection->driverData, kind);
    } catch (...) {
        return 1;
    }
}

int EXTDBremove(int flags) noexcept {
    // extdb keeps no statement caches; the DESCRIBE answers are made afresh on every call.
    (void)flags;
    return 0;
}

// The answer points into the connection's record and the use ends on return, so the text may be
// read only while the caller keeps the connection open. Null means that the connection is not
// live.
const char* EXTDBdriverName(ExtdbConnection* connection) noexcept {
    tervalo::extdb::Use use(connection);
    return use.ok() ? connection->driver.c_str() : nullptr;
}
