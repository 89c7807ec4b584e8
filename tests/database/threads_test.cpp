// Threads on roots of their own read the work file side by side; every change takes the core lock for
// itself, so that writers on many threads keep the lists of one plan whole.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fixture.h"

using namespace std::chrono_literals;

namespace {

using ThreadRoots = WorkFileTest;

std::string captured;
void capture(void*, int, const char* text, std::size_t length) {
    captured.append(text, length);
}

TEST_F(ThreadRoots, WritersOnManyThreadsKeepOnePlanWhole) {
    DBPlan* shared = plan(5, "Gemeinsam");
    constexpr int kThreads = 8, kEach = 300;
    std::atomic<int> shortWalks{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            WorkFile* root = DBcreateRoot4thread(wf);
            ASSERT_NE(root, nullptr);
            DBenterDatabase(root, 0);
            for (int i = 0; i < kEach; ++i) {
                DBObject* o = DBaddObject(shared, nullptr, 0);
                DBString* s = DBaddString(o, 2, 0, 0);
                const double xyz[3] = {static_cast<double>(t), static_cast<double>(i), 0};
                DBaddPointExisting(s, xyz, 1, 0, 0, 2, 0, 0);
                char name[32];
                std::snprintf(name, sizeof name, "%d/%d", t, i);
                DBaddInfo(o, "NAM", name, static_cast<int>(std::strlen(name)) + 1, 1);
                // Between two changes the thread reads as the others write: its walk meets every object it
                // made itself.
                int n = 0;
                for (DBObject* p = DBfirstObjectOfPlan(shared); p; p = DBnextObjectOfPlan(p))
                    ++n;
                if (n < i + 1) ++shortWalks;
            }
            DBleaveDatabase(root, 0);
            DBreleaseRoot4thread(root);
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(shortWalks.load(), 0);
    std::set<std::string> names;
    int count = 0, misplaced = 0;
    for (DBObject* o = DBfirstObjectOfPlan(shared); o; o = DBnextObjectOfPlan(o)) {
        ++count;
        InfoSettings is{};
        DBInfo* info = DBinfoElementOfObjectByName(o, "NAM");
        ASSERT_NE(info, nullptr);
        ASSERT_EQ(DBreturnInfoSettings(info, &is), 0);
        std::string name = static_cast<const char*>(is.value);
        Free(is.name);
        Free(is.value);
        names.insert(name);
        // The object's extent is the point it was given.
        int t = 0, i = 0;
        ASSERT_EQ(std::sscanf(name.c_str(), "%d/%d", &t, &i), 2);
        ObjectSettings os{};
        ASSERT_EQ(DBreturnObjectSettings(o, &os), 0);
        if (os.xmin != t || os.ymin != i) ++misplaced;
    }
    EXPECT_EQ(count, kThreads * kEach);
    EXPECT_EQ(names.size(), static_cast<std::size_t>(kThreads * kEach));
    EXPECT_EQ(misplaced, 0);
    PlanSettings ps{};
    ASSERT_EQ(DBreturnPlanSettings(shared, &ps), 0);
    EXPECT_EQ(ps.objectCount, kThreads * kEach);
}

TEST_F(ThreadRoots, ReadersOnTheirOwnRootsRunSideBySide) {
    // Each reader waits inside the lock for the other one: held exclusively, the second could not enter.
    std::mutex m;
    std::condition_variable cv;
    int inside = 0;
    std::atomic<int> metTheOther{0};
    auto reader = [&] {
        WorkFile* root = DBcreateRoot4thread(wf);
        DBenterDatabase(root, 0);
        {
            std::unique_lock lock(m);
            ++inside;
            cv.notify_all();
            if (cv.wait_for(lock, 10s, [&] { return inside == 2; })) ++metTheOther;
        }
        DBleaveDatabase(root, 0);
        DBreleaseRoot4thread(root);
    };
    std::thread a(reader), b(reader);
    a.join();
    b.join();
    EXPECT_EQ(metTheOther.load(), 2);
}

TEST_F(ThreadRoots, TheCoreLockKeepsThreadRootsOutUntilAWaitGivesItUp) {
    SYSsync(1);
    SYSsync(1);
    std::atomic<bool> entered{false};
    std::thread reader([&] {
        WorkFile* root = DBcreateRoot4thread(wf);
        DBenterDatabase(root, 0);
        entered = true;
        DBleaveDatabase(root, 0);
        DBreleaseRoot4thread(root);
    });
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(entered.load());
    int token = SYSsyncReleaseAll();
    reader.join();
    EXPECT_TRUE(entered.load());
    SYSsyncRetake(token);
    // Both levels are held again: two releases, and a third one is refused with a message.
    captured.clear();
    IOsetOutputHook(capture, nullptr);
    SYSsync(0);
    SYSsync(0);
    EXPECT_TRUE(captured.empty()) << captured;
    SYSsync(0);
    IOsetOutputHook(nullptr, nullptr);
    EXPECT_NE(captured.find("SYSsync"), std::string::npos);
}

TEST_F(ThreadRoots, TheSessionRootIsEnteredByOneThreadAtATime) {
    std::atomic<int> inside{0}, most{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                DBenterDatabase(wf, 0);
                int now = ++inside;
                int seen = most.load();
                while (now > seen && !most.compare_exchange_weak(seen, now)) {
                }
                std::this_thread::yield();
                --inside;
                DBleaveDatabase(wf, 0);
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(most.load(), 1);
}

} // namespace
