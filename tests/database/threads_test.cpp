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
#include "selection.h"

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

// A thread root takes the session's selection as it stands, in its order; a change of either selection
// afterwards leaves the other as it was, and each change gives its root a new selection generation.
TEST_F(ThreadRoots, ATakenSelectionStaysTheTakersAndTheGiversApart) {
    DBPlan* p = plan(5, "Auswahl");
    DBmodifySegmentSelectability(p, 1);
    std::vector<DBObject*> objects;
    for (int i = 0; i < 5; ++i)
        objects.push_back(DBaddObject(p, nullptr, 0));
    DBObject* given[3] = {objects[3], objects[0], objects[4]};
    ASSERT_EQ(DBselectObjectsByObjectlist(wf, SEL_NEW, given, 3), 0);
    uint64_t before = DBselectionGeneration(wf);
    auto listOf = [](WorkFile* root) {
        std::vector<DBObject*> out;
        for (DBObject* o = DBfirstObjectOfSelectionList(root); o; o = DBnextObjectOfSelectionList(o))
            out.push_back(o);
        return out;
    };
    std::vector<DBObject*> taken, takenAfterGiver, giverAfterTaker;
    uint64_t takenGeneration = 0, takerChanged = 0;
    std::thread t([&] {
        WorkFile* root = DBcreateRoot4thread(wf);
        ASSERT_NE(root, nullptr);
        DBenterDatabase(root, 0);
        ASSERT_EQ(DBtakeSelectionOf(root, wf), 0);
        taken = listOf(root);
        takenGeneration = DBselectionGeneration(root);
        DBleaveDatabase(root, 0);
        // The session deselects one object; the taker's selection stays as it was taken.
        DBenterDatabase(wf, 0);
        DBselectObjectsByObjectlist(wf, SEL_NOT, &objects[0], 1);
        DBleaveDatabase(wf, 0);
        DBenterDatabase(root, 0);
        takenAfterGiver = listOf(root);
        // The taker adds one of its own; the session does not get it.
        DBselectObjectsByObjectlist(root, SEL_IOR, &objects[1], 1);
        takerChanged = DBselectionGeneration(root);
        DBleaveDatabase(root, 0);
        DBreleaseRoot4thread(root);
    });
    t.join();
    giverAfterTaker = listOf(wf);
    EXPECT_EQ(taken, (std::vector<DBObject*>{objects[3], objects[0], objects[4]}));
    EXPECT_EQ(takenGeneration, before);
    EXPECT_EQ(takenAfterGiver, taken);
    EXPECT_NE(takerChanged, before);
    EXPECT_EQ(giverAfterTaker, (std::vector<DBObject*>{objects[3], objects[4]}));
    EXPECT_NE(DBselectionGeneration(wf), before);
    EXPECT_NE(DBselectionGeneration(wf), takerChanged);
    EXPECT_FALSE(DBobjectIsSelected(objects[1]));
    // Deleting a selected object takes it out of the selection and counts a change.
    uint64_t kept = DBselectionGeneration(wf);
    ASSERT_EQ(DBdeleteObjectReal(objects[3]), 0);
    EXPECT_EQ(listOf(wf), (std::vector<DBObject*>{objects[4]}));
    EXPECT_NE(DBselectionGeneration(wf), kept);
}

} // namespace
