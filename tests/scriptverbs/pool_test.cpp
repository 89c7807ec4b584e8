// The core's thread pool: nested waits and the core lock.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "session.h"

namespace {
std::atomic<int> g_leaves{0};
std::atomic<int> g_parents{0};

int leaf(void*, void*, void*) {
    // Each leaf needs the core lock, which the waiting dispatcher holds twice over.
    CoreLock lock;
    ++g_leaves;
    return 0;
}

int parent(void*, void*, void*) {
    for (int i = 0; i < 4; ++i) SYSthreadpoolDispatch(leaf, nullptr, nullptr, nullptr);
    // A task waits for its own children only, running them itself when every worker is busy.
    SYSthreadpoolWaitEmpty(nullptr);
    ++g_parents;
    return 0;
}

TEST(ThreadPool, NestedWaitsFinishAndTheLockComesBackToItsDepth) {
    int tasks = 4 * SYSthreadpoolSize();
    SYSsync(1);
    SYSsync(1);
    for (int i = 0; i < tasks; ++i) SYSthreadpoolDispatch(parent, nullptr, nullptr, nullptr);
    SYSthreadpoolWaitEmpty(nullptr);
    EXPECT_EQ(g_parents.load(), tasks);
    EXPECT_EQ(g_leaves.load(), 4 * tasks);
    // Both levels are held again: two releases, no complaint.
    langtest::captured().clear();
    IOsetOutputHook(langtest::capture, nullptr);
    SYSsync(0);
    SYSsync(0);
    SYSsync(0);  // one too many
    IOsetOutputHook(nullptr, nullptr);
    EXPECT_EQ(std::count(langtest::captured().begin(), langtest::captured().end(), '\n'), 1);
}
// Lines left unread on a task's root must not reach the next root of that thread, which the allocator is
// free to place at the same address.
TEST(ThreadRoots, AReleasedRootLeavesNoInputForTheNextOne) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer keeps freed blocks from being handed out again at once";
#endif
    WorkFile* wf = langtest::root();
    int sameAddress = 0, depthOfTheNext = -1, depthBefore = -1;
    std::thread t([&] {
        WorkFile* first = DBcreateRoot4thread(wf);
        IOPipes* pipes = DBgetIOpipes(first);
        SYSglobalFlag(GF_THREAD_ROOT, 1, reinterpret_cast<std::intptr_t>(first));
        IOpushInputToCMD(pipes, IOstringToCmd("Liegengeblieben\n"));
        depthBefore = IOinputDepth(pipes);
        DBreleaseRoot4thread(first);
        SYSglobalFlag(GF_THREAD_ROOT, 1, 0);
        for (int i = 0; i < 8 && !sameAddress; ++i) {
            WorkFile* next = DBcreateRoot4thread(wf);
            if (next == first) {
                sameAddress = 1;
                SYSglobalFlag(GF_THREAD_ROOT, 1, reinterpret_cast<std::intptr_t>(next));
                depthOfTheNext = IOinputDepth(pipes);
                SYSglobalFlag(GF_THREAD_ROOT, 1, 0);
            }
            DBreleaseRoot4thread(next);
        }
    });
    t.join();
    EXPECT_EQ(depthBefore, 1);
    ASSERT_EQ(sameAddress, 1) << "the allocator gave the record another place: nothing to compare";
    EXPECT_EQ(depthOfTheNext, 0);
}

TEST(ThreadInput, ATextQueuedByAnotherThreadIsReadAfterTheLevelsAbove) {
    IOPipes* pipes = DBgetIOpipes(langtest::root());
    ASSERT_EQ(IOinputDepth(pipes), 0) << "input left over from an earlier test";
    IOpushInputToCMD(pipes, IOstringToCmd("oben\n"));
    // The main thread reads its levels without their lock: the other thread's text waits until it looks.
    std::thread t([&] { IOputRawData(pipes, IOstringToCmd("unten1\nunten2\n")); });
    t.join();
    std::thread u([&] { IOputRawData(pipes, IOstringToCmd("unten3\n")); });
    u.join();
    EXPECT_EQ(IOinputDepth(pipes), 2);
    std::string read;
    for (RawRecord* r; (r = IOgetRawData(pipes));) {
        read += std::string(r->text ? r->text : "") + ";";
        IOfreeBefehl(r);
    }
    EXPECT_EQ(read, "oben;unten1;unten2;unten3;");
    EXPECT_EQ(IOinputDepth(pipes), 0);
}

} // namespace
