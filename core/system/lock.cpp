// The core lock (SYSsync, DBenterDatabase, the dispatcher): one process-wide lock in two modes.
//
// Exclusive: SYSsync(1), and work through any root but the calling thread's own thread root, commands of
// the session among them. Recursive per thread.
// Shared: commands and DBenterDatabase on the calling thread's own thread root (DBcreateRoot4thread). Such
// threads read the work file side by side; a change they make takes the exclusive mode for that one
// operation (ModelChange), so the database locks per operation for them, not per command. So does a change
// made by a thread that holds no level at all: every change of records happens in the exclusive mode.
//
// Per thread: `exclusive` and `shared` count the levels taken; `reading` says whether the thread is entered
// in the lock as a reader. A thread with exclusive levels is never also a reader: taking the exclusive mode
// steps out of the reader slot first (so two readers that both change something cannot wait for each
// other), and dropping the last exclusive level steps back in while shared levels remain.
#include "internal/lock.h"

#include <type_traits>

#include "internal/readmostly.h"
#include "internal/session.h"
#include "io.h"
#include "system.h"

namespace {
using tervalo::core::ReadMostlyLock;

// Made before any code runs and never torn down (its destructor does nothing), so pool threads may still
// hold it while the process ends; a plain object, so that taking it checks no guard of a local static.
static_assert(std::is_trivially_destructible_v<ReadMostlyLock>);
constinit ReadMostlyLock g_coreLock;

ReadMostlyLock& coreLock() {
    return g_coreLock;
}

using Levels = tervalo::core::CoreLevels;

void takeExclusive() {
    Levels& t = tervalo::core::t_coreLevels;
    if (t.exclusive++ > 0) return;
    if (t.reading) {
        coreLock().unlock_shared();
        t.reading = false;
    }
    coreLock().lock();
}

void dropExclusive() {
    Levels& t = tervalo::core::t_coreLevels;
    if (t.exclusive == 0) {
        IOpprintf("SYSsync: Freigabe ohne Sperre\n");
        return;
    }
    if (--t.exclusive > 0) return;
    coreLock().unlock();
    if (t.shared > 0) {
        coreLock().lock_shared();
        t.reading = true;
    }
}

void takeShared() {
    Levels& t = tervalo::core::t_coreLevels;
    ++t.shared;
    if (t.exclusive == 0 && !t.reading) {
        coreLock().lock_shared();
        t.reading = true;
    }
}

void dropShared() {
    Levels& t = tervalo::core::t_coreLevels;
    if (t.shared == 0) {
        IOpprintf("SYSsync: Freigabe ohne Sperre\n");
        return;
    }
    if (--t.shared == 0 && t.reading) {
        coreLock().unlock_shared();
        t.reading = false;
    }
}

// The levels a release gave up, for the retake: exclusive in the low half, shared in the high half.
constexpr int kSharedShift = 16;
} // namespace

int SYSsync(int take) noexcept {
    if (take)
        takeExclusive();
    else
        dropExclusive();
    return 0;
}

int DBenterDatabase(WorkFile* ctx, int flags) noexcept {
    (void)flags;
    tervalo::core::enterWorkFile(ctx);
    return 0;
}

int DBleaveDatabase(WorkFile* ctx, int flags) noexcept {
    (void)flags;
    tervalo::core::leaveWorkFile(ctx);
    return 0;
}

// A wait inside a command must not keep other threads from the work file: it gives up every level the
// thread holds and takes the same levels back afterwards.
int SYSsyncReleaseAll() noexcept {
    Levels& t = tervalo::core::t_coreLevels;
    int token = t.exclusive | (t.shared << kSharedShift);
    if (t.exclusive > 0) coreLock().unlock();
    if (t.reading) coreLock().unlock_shared();
    t = Levels{};
    return token;
}

void SYSsyncRetake(int token) noexcept {
    Levels& t = tervalo::core::t_coreLevels;
    int exclusive = token & ((1 << kSharedShift) - 1);
    int shared = token >> kSharedShift;
    if (exclusive > 0) {
        takeExclusive();
        t.exclusive += exclusive - 1;
    }
    if (shared > 0) {
        takeShared();
        t.shared += shared - 1;
    }
}

namespace tervalo::core {

constinit thread_local CoreLevels t_coreLevels;

int releaseCoreLock() noexcept { return SYSsyncReleaseAll(); }

void retakeCoreLock(int depth) noexcept { SYSsyncRetake(depth); }

void enterWorkFile(WorkFile* ctx) noexcept {
    if (onOwnThreadRoot(ctx))
        takeShared();
    else
        takeExclusive();
}

void leaveWorkFile(WorkFile* ctx) noexcept {
    Levels& t = tervalo::core::t_coreLevels;
    // The mode is decided as the entry did; a root made or released in between cannot unbalance the levels.
    bool shared = onOwnThreadRoot(ctx) ? t.shared > 0 : t.exclusive == 0;
    if (shared)
        dropShared();
    else
        dropExclusive();
}

// A thread that holds no level takes the exclusive mode as well: the handle registry relies on every
// change of records happening under the exclusive core lock (liveKind).
ModelChange::ModelChange(bool needed) noexcept : upgraded_(needed && tervalo::core::t_coreLevels.exclusive == 0) {
    if (upgraded_) takeExclusive();
}

ModelChange::~ModelChange() {
    if (upgraded_) dropExclusive();
}

bool beginModelChange() noexcept {
    bool upgraded = tervalo::core::t_coreLevels.exclusive == 0;
    if (upgraded) takeExclusive();
    return upgraded;
}

void endModelChange(bool upgraded) noexcept {
    if (upgraded) dropExclusive();
}

bool holdsCoreLock() noexcept {
    return tervalo::core::t_coreLevels.exclusive > 0 || tervalo::core::t_coreLevels.reading;
}

bool holdsExclusiveCoreLock() noexcept {
    return tervalo::core::t_coreLevels.exclusive > 0;
}

} // namespace tervalo::core
