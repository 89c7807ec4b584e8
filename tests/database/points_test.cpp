// Point handles: any value is safe to ask about; a handle names its point through every edit of its string,
// through a join and through readers on other threads; deleted points stay stale.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "edit.h"
#include "fixture.h"

namespace {

using PointHandles = WorkFileTest;

// A string whose point k lies at x = first + k, with the link codes of one run.
DBString* line(DBObject* o, int count, double first = 0) {
    DBString* s = DBaddString(o, 0, 1, 0);
    for (int k = 0; k < count; ++k) {
        double xyz[3] = {first + k, 0, 0};
        DBaddPointExisting(s, xyz, k ? 1 : 3, 0, 0, 0);
    }
    return s;
}

double xOf(DBPoint* p) {
    PointSettings ps{};
    return DBreturnPointSettings(p, &ps) == 0 ? ps.x : -1;
}

std::vector<double> walk(DBElement* s) {
    std::vector<double> xs;
    for (DBPoint* p = DBfirstPointOfString(s); p; p = DBnextPointOfString(p))
        xs.push_back(xOf(p));
    return xs;
}

std::vector<double> walkBack(DBElement* s) {
    std::vector<double> xs;
    for (DBPoint* p = DBlastPointOfString(s); p; p = DBpreviousPointOfString(p))
        xs.insert(xs.begin(), xOf(p));
    return xs;
}

TEST_F(PointHandles, ValuesThatAreNoLivePointAnswerNoneFromEveryPointOperation) {
    DBObject* o = DBaddObject(plan(1, "P"), nullptr, 0);
    DBString* s = line(o, 3);
    DBPoint* last = DBlastPointOfString(s);
    DBPoint* gone = DBnextPointOfString(DBfirstPointOfString(s));
    ASSERT_EQ(DBdeletePoint(gone, 1), 0);
    // A word that holds the point kind where a record would hold it, beside arbitrary values and the
    // handles of what is no point.
    uint64_t lookalike[4] = {26, 26, 26, 26};
    auto* heap = new uint64_t[4]{26, 26, 26, 26};
    const void* values[] = {reinterpret_cast<const void*>(0x10),
                            lookalike,
                            heap,
                            o,
                            s,
                            gone,
                            reinterpret_cast<const char*>(last) + 1, // the serial behind the last point
                            reinterpret_cast<const void*>(std::uintptr_t(1) << 62),
                            reinterpret_cast<const void*>(~std::uintptr_t(0))};
    for (const void* v : values) {
        SCOPED_TRACE(reinterpret_cast<std::uintptr_t>(v));
        auto* p = static_cast<DBPoint*>(const_cast<DBItem*>(static_cast<const DBItem*>(v)));
        bool isPoint = DBreturnPointerTyp(p) == PT_POINT;
        EXPECT_FALSE(isPoint);
        EXPECT_EQ(DBnextPointOfString(p), nullptr);
        EXPECT_EQ(DBpreviousPointOfString(p), nullptr);
        EXPECT_EQ(DBownerOfPoint(p), nullptr);
        PointSettings ps{};
        EXPECT_NE(DBreturnPointSettings(p, &ps), 0);
        EXPECT_NE(DBmodifyPointSettings(p, PM_COORDS, &ps), 0);
        double xyz[3] = {9, 9, 0};
        EXPECT_EQ(DBinsertPoint(p, xyz, 1, 0, 0, 0), nullptr);
        EXPECT_EQ(DBcopyPoint(p, s), nullptr);
        EXPECT_EQ(DBdeletePoint(p, 1), ERR_NO_POINT);
        EXPECT_EQ(DBsetOpenPoint(wf, p), ERR_ARGUMENTS);
    }
    delete[] heap;
    EXPECT_EQ(walk(s), (std::vector<double>{0, 2}));
}

// Each step edits the string through the handles kept of its points; after each, every kept handle names
// its own point or, once deleted, nothing, and the walks both ways meet the points in order.
TEST_F(PointHandles, KeptHandlesNameTheirPointsThroughEveryEditOfTheirString) {
    DBObject* o = DBaddObject(plan(1, "P"), nullptr, 0);
    DBString* s = line(o, 6); // 0 1 2 3 4 5
    std::vector<DBPoint*> kept;
    for (DBPoint* p = DBfirstPointOfString(s); p; p = DBnextPointOfString(p))
        kept.push_back(p);
    std::vector<double> keptX = {0, 1, 2, 3, 4, 5};
    auto keep = [&](DBPoint* p, double x) {
        ASSERT_NE(p, nullptr);
        kept.push_back(p);
        keptX.push_back(x);
    };
    struct Step {
        const char* what;
        std::function<void()> edit;
        std::vector<double> after;
    };
    double xyz[3] = {0, 0, 0};
    auto at = [&](double x) {
        xyz[0] = x;
        return xyz;
    };
    std::vector<Step> steps = {
        {"insert behind a kept point",
         [&] { keep(DBinsertPoint(kept[2], at(2.5), 1, 0, 0, 0), 2.5); },
         {0, 1, 2, 2.5, 3, 4, 5}},
        {"insert before the first",
         [&] { keep(DBinsertPoint(s, at(-1), 3, 0, 0, 0), -1); },
         {-1, 0, 1, 2, 2.5, 3, 4, 5}},
        {"delete two from a kept point",
         [&] { ASSERT_EQ(DBdeletePoint(kept[3], 2), 0); },
         {-1, 0, 1, 2, 2.5, 5}},
        {"append", [&] { keep(DBaddPointExisting(s, at(6), 1, 0, 0, 0), 6); }, {-1, 0, 1, 2, 2.5, 5, 6}},
        {"delete the last, then append",
         [&] {
             ASSERT_EQ(DBdeletePoint(DBlastPointOfString(s), 1), 0);
             keep(DBaddPointExisting(s, at(7), 1, 0, 0, 0), 7);
         },
         {-1, 0, 1, 2, 2.5, 5, 7}},
        {"a copy of a kept point behind the last",
         [&] { keep(DBcopyPoint(kept[5], s), 5); },
         {-1, 0, 1, 2, 2.5, 5, 7, 5}},
        {"delete every other point while walking",
         [&] {
             int k = 0;
             for (DBPoint* p = DBfirstPointOfString(s); p;) {
                 DBPoint* n = DBnextPointOfString(p);
                 if (k++ % 2) {
                     ASSERT_EQ(DBdeletePoint(p, 1), 0);
                 }
                 p = n;
             }
         },
         {-1, 1, 2.5, 7}},
        {"insert behind each point while walking",
         [&] {
             for (DBPoint* p = DBfirstPointOfString(s); p; p = DBnextPointOfString(p))
                 p = DBinsertPoint(p, at(xOf(p) + 0.25), 1, 0, 0, 0);
         },
         {-1, -0.75, 1, 1.25, 2.5, 2.75, 7, 7.25}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.edit();
        EXPECT_EQ(walk(s), step.after);
        EXPECT_EQ(walkBack(s), step.after);
        std::vector<double> live;
        for (std::size_t k = 0; k < kept.size(); ++k) {
            double x = xOf(kept[k]);
            if (DBreturnPointerTyp(kept[k]) != PT_POINT) {
                EXPECT_EQ(x, -1);
                EXPECT_EQ(DBownerOfPoint(kept[k]), nullptr);
                continue;
            }
            EXPECT_EQ(x, keptX[k]) << "kept point " << k;
            EXPECT_EQ(DBownerOfPoint(kept[k]), s);
            live.push_back(x);
        }
        // Every point kept and not deleted is still on the string; no handle names another point.
        for (double x : live)
            EXPECT_NE(std::find(step.after.begin(), step.after.end(), x), step.after.end()) << x;
    }
    // A handle given once is never given again, also after every point of the string went.
    std::vector<DBPoint*> before;
    for (DBPoint* p = DBfirstPointOfString(s); p; p = DBnextPointOfString(p))
        before.push_back(p);
    before.insert(before.end(), kept.begin(), kept.end());
    while (DBPoint* p = DBfirstPointOfString(s))
        ASSERT_EQ(DBdeletePoint(p, 1), 0);
    EXPECT_TRUE(walk(s).empty());
    for (int k = 0; k < 4; ++k)
        ASSERT_NE(DBaddPointExisting(s, at(100 + k), k ? 1 : 3, 0, 0, 0), nullptr);
    EXPECT_EQ(walk(s), (std::vector<double>{100, 101, 102, 103}));
    for (DBPoint* p = DBfirstPointOfString(s); p; p = DBnextPointOfString(p))
        EXPECT_EQ(std::find(before.begin(), before.end(), p), before.end());
    for (DBPoint* p : before)
        EXPECT_NE(DBreturnPointerTyp(p), PT_POINT);
}

TEST_F(PointHandles, JoinedStringsKeepTheHandlesRecordsAndSettingsOfTheirPoints) {
    DBObject* o = DBaddObject(plan(1, "P"), nullptr, 0);
    DBString* a = line(o, 3, 0); // 0 1 2
    DBString* b = line(o, 3, 2); // 2 3 4, its first point the joint
    DBString* c = line(o, 3, 4); // 4 5 6
    std::vector<DBPoint*> bs, cs;
    for (DBPoint* p = DBfirstPointOfString(b); p; p = DBnextPointOfString(p))
        bs.push_back(p);
    for (DBPoint* p = DBfirstPointOfString(c); p; p = DBnextPointOfString(p))
        cs.push_back(p);
    ASSERT_NE(DBaddInformationRecord(bs[1], "R", "b1", 3), nullptr);
    ASSERT_NE(DBaddInformationRecord(cs[2], "R", "c2", 3), nullptr);
    PointSettings ps{};
    ps.pointClass = 4;
    ps.pointSymbol = 77;
    ASSERT_EQ(DBmodifyPointSettings(cs[1], PM_CLASS | PM_SYMBOL, &ps), 0);
    ASSERT_EQ(SYSconcatSections(wf, o), 1);
    DBElement* joined = DBfirstStringElementOfObject(o);
    ASSERT_EQ(joined, a);
    EXPECT_EQ(DBnextStringElementOfObject(a), nullptr);
    EXPECT_EQ(walk(a), (std::vector<double>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(walkBack(a), (std::vector<double>{0, 1, 2, 3, 4, 5, 6}));
    // The joint points went; the others are the points of the joined string, under the handles they had.
    EXPECT_NE(DBreturnPointerTyp(bs[0]), PT_POINT);
    EXPECT_NE(DBreturnPointerTyp(cs[0]), PT_POINT);
    for (DBPoint* p : {bs[1], bs[2], cs[1], cs[2]})
        EXPECT_EQ(DBownerOfPoint(p), a);
    EXPECT_EQ(xOf(bs[1]), 3);
    EXPECT_EQ(xOf(cs[2]), 6);
    EXPECT_EQ(DBnextPointOfString(bs[2]), cs[1]);
    EXPECT_EQ(DBpreviousPointOfString(bs[1]),
              DBnextPointOfString(DBnextPointOfString(DBfirstPointOfString(a))));
    std::vector<DBPoint*> walked;
    for (DBPoint* p = DBfirstPointOfString(a); p; p = DBnextPointOfString(p))
        walked.push_back(p);
    EXPECT_EQ(walked[3], bs[1]);
    EXPECT_EQ(walked[6], cs[2]);
    ASSERT_EQ(DBreturnPointSettings(cs[1], &ps), 0);
    EXPECT_EQ(ps.pointClass, 4);
    EXPECT_EQ(ps.pointSymbol, 77);
    EXPECT_EQ(ps.infoRecordCount, 0);
    ASSERT_EQ(DBreturnPointSettings(cs[2], &ps), 0);
    EXPECT_EQ(ps.infoRecordCount, 1);
    char value[8] = {};
    int length = sizeof value;
    ASSERT_NE(DBfindInformationRecord(cs[2], "R"), nullptr);
    DBreturnInformationRecord(DBfindInformationRecord(cs[2], "R"), nullptr, nullptr, value, &length);
    EXPECT_STREQ(value, "c2");
    EXPECT_NE(DBfindInformationRecord(bs[1], "R"), nullptr);
    // Saved and loaded, the records are on the same points of the joined string.
    ASSERT_EQ(DBsaveWorkfile(wf), 0);
    reopen();
    DBObject* lo = DBfirstObjectOfPlan(DBfirstPlanOfSegment(DBsegmentFromID(wf, 1)));
    DBString* la = DBfirstStringElementOfObject(lo);
    std::vector<int> withRecords;
    int k = 0;
    for (DBPoint* p = DBfirstPointOfString(la); p; p = DBnextPointOfString(p), ++k)
        if (DBfindInformationRecord(p, "R")) withRecords.push_back(k);
    EXPECT_EQ(withRecords, (std::vector<int>{3, 6}));
    // The joined string deleted, no handle of its points names anything.
    std::vector<DBPoint*> points;
    for (DBPoint* p = DBfirstPointOfString(la); p; p = DBnextPointOfString(p))
        points.push_back(p);
    ASSERT_EQ(DBdeleteElement(la), 0);
    for (DBPoint* p : points) {
        EXPECT_NE(DBreturnPointerTyp(p), PT_POINT);
        EXPECT_EQ(DBnextPointOfString(p), nullptr);
    }
}

// Settings that most points do not have (z, a dimension word, class, symbol, identifiers, link codes other
// than those of one run) stay with their points when points are put before them or deleted before them,
// when the string is turned round by a join, and through a save.
TEST_F(PointHandles, EverySettingStaysWithItsPointThroughInsertsDeletesAndASave) {
    DBObject* o = DBaddObject(plan(1, "P"), nullptr, 0);
    DBString* s = DBaddString(o, 1, 1, 0);
    std::vector<DBPoint*> p;
    for (int k = 0; k < 5; ++k) {
        double xyz[3] = {double(k), 10.0 * k, 100.0 * k};
        p.push_back(DBaddPointExisting(s, xyz, k == 0 ? 3 : (k == 2 ? 2 : 1), k == 4 ? -5 : 0, k == 1 ? 2 : 0,
                                       k == 3 ? 0 : 1));
    }
    DBPoint* extra = DBcopyPoint(p[1], s); // a copy keeps every setting
    auto expect = [&](DBPoint* q, double x, double z, int link, int symbol, int cls, int dimension) {
        PointSettings r{};
        ASSERT_EQ(DBreturnPointSettings(q, &r), 0) << x;
        EXPECT_EQ(r.x, x);
        EXPECT_EQ(r.y, 10 * x);
        EXPECT_EQ(std::signbit(r.z), std::signbit(z)) << x;
        EXPECT_EQ(r.z, z) << x;
        EXPECT_EQ(r.linkCode, link) << x;
        EXPECT_EQ(r.pointSymbol, symbol) << x;
        EXPECT_EQ(r.pointClass, cls) << x;
        EXPECT_EQ(r.dimension, dimension) << x;
    };
    auto check = [&](bool withCopy) {
        expect(p[0], 0, 0, 3, 0, 0, 1);
        expect(p[1], 1, 100, 1, 0, 2, 1);
        expect(p[2], 2, 200, 2, 0, 0, 1);
        expect(p[3], 3, 0, 1, 0, 0, 0); // a point without z has none
        expect(p[4], 4, 400, 1, -5, 0, 1);
        if (withCopy) expect(extra, 1, 100, 1, 0, 2, 1);
    };
    check(true);
    double before[3] = {-1, -10, 0};
    DBPoint* first = DBinsertPoint(s, before, 3, 0, 0, 0);
    check(true);
    ASSERT_EQ(DBdeletePoint(first, 1), 0);
    ASSERT_EQ(DBdeletePoint(DBnextPointOfString(p[4]), 1), 0); // the copy
    check(false);
    // A z of -0.0 is a z of its own.
    DBString* t = DBaddString(o, 1, 1, 0);
    double flat[3] = {0, 0, 0}, minusZero[3] = {1, 0, -0.0};
    DBaddPointExisting(t, flat, 3, 0, 0, 1);
    DBPoint* mz = DBaddPointExisting(t, minusZero, 1, 0, 0, 1);
    PointSettings r{};
    ASSERT_EQ(DBreturnPointSettings(mz, &r), 0);
    EXPECT_TRUE(std::signbit(r.z));
    ASSERT_EQ(DBsaveWorkfile(wf), 0);
    reopen();
    DBString* ls =
        DBfirstStringElementOfObject(DBfirstObjectOfPlan(DBfirstPlanOfSegment(DBsegmentFromID(wf, 1))));
    p.clear();
    for (DBPoint* q = DBfirstPointOfString(ls); q; q = DBnextPointOfString(q))
        p.push_back(q);
    ASSERT_EQ(p.size(), 5u);
    check(false);
    DBString* lt = DBnextStringElementOfObject(ls);
    ASSERT_NE(lt, nullptr);
    ASSERT_EQ(DBreturnPointSettings(DBlastPointOfString(lt), &r), 0);
    EXPECT_TRUE(std::signbit(r.z));
}

// Readers on thread roots of their own walk the same strings side by side, each the first to ask for a handle
// of some of them (a loaded work file has given out none): every reader gets the same handle for a point.
// Points appended at once, with their symbols and classes, are the points appended one at a time: onto an
// empty string, onto one with points whose handles are out and that was edited, and with heights.
TEST_F(PointHandles, PointsAppendedAtOnceAreThosePutInOneAtATime) {
    DBPlan* p = plan(1, "P");
    const double xyz[] = {1, 2, 0, 3, 4, 5.5, -6, 7, 0, 8, -9, 0.25, 10, 11, -0.0};
    const uint8_t links[] = {3, 1, 2, 4, 1};
    const int16_t symbols[] = {0, 7, -300, 0, 32000};
    const uint8_t classes[] = {0, 0, 5, 255, 1};
    struct Case {
        int dimension;
        bool edited; // the string had points, one deleted and one inserted, with their handles out
        bool withSymbols, withClasses;
    } cases[] = {{0, false, false, false}, {1, false, true, true}, {1, true, true, false},
                 {0, true, false, true},   {1, true, true, true},  {1, false, false, false}};
    for (const Case& c : cases) {
        DBString* strings[2];
        for (DBString*& s : strings) {
            s = line(DBaddObject(p, nullptr, 0), c.edited ? 4 : 0, 100);
            if (c.edited) {
                DBPoint* second = DBnextPointOfString(DBfirstPointOfString(s));
                double at[3] = {150, 1, 2};
                ASSERT_NE(DBinsertPoint(second, at, 1, 3, 1, 1), nullptr);
                ASSERT_EQ(DBdeletePoint(DBfirstPointOfString(s), 1), 0);
            }
        }
        for (int k = 0; k < 5; ++k)
            ASSERT_NE(DBaddPointExisting(strings[0], xyz + 3 * k, links[k], c.withSymbols ? symbols[k] : 0,
                                         c.withClasses ? classes[k] : 0, c.dimension),
                      nullptr);
        DBPoint* last = DBaddPointsExisting(strings[1], 5, xyz, links, c.withSymbols ? symbols : nullptr,
                                            c.withClasses ? classes : nullptr, c.dimension);
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(last, DBlastPointOfString(strings[1]));
        DBPoint* a = DBfirstPointOfString(strings[0]);
        DBPoint* b = DBfirstPointOfString(strings[1]);
        int n = 0;
        for (; a && b; a = DBnextPointOfString(a), b = DBnextPointOfString(b), ++n) {
            PointSettings pa{}, pb{};
            ASSERT_EQ(DBreturnPointSettings(a, &pa), 0);
            ASSERT_EQ(DBreturnPointSettings(b, &pb), 0);
            EXPECT_EQ(std::memcmp(&pa.x, &pb.x, 3 * sizeof(double)), 0) << n;
            EXPECT_EQ(pa.dimension, pb.dimension) << n;
            EXPECT_EQ(pa.linkCode, pb.linkCode) << n;
            EXPECT_EQ(pa.pointSymbol, pb.pointSymbol) << n;
            EXPECT_EQ(pa.pointClass, pb.pointClass) << n;
        }
        EXPECT_EQ(a, nullptr);
        EXPECT_EQ(b, nullptr);
        EXPECT_EQ(n, c.edited ? 9 : 5);
        ObjectSettings oa{}, ob{};
        DBreturnObjectSettings(DBownerOfElement(strings[0]), &oa);
        DBreturnObjectSettings(DBownerOfElement(strings[1]), &ob);
        EXPECT_EQ(oa.xmin, ob.xmin);
        EXPECT_EQ(oa.ymax, ob.ymax);
    }
    // Nothing to append, or no string: nothing changes.
    DBString* s = line(DBaddObject(p, nullptr, 0), 2);
    EXPECT_EQ(DBaddPointsExisting(s, 0, xyz, links, symbols, classes, 1), nullptr);
    EXPECT_EQ(DBaddPointsExisting(nullptr, 5, xyz, links, symbols, classes, 1), nullptr);
    EXPECT_EQ(walk(s).size(), 2u);
}

TEST_F(PointHandles, ReadersOnManyThreadsGetOneHandleForEachPoint) {
    DBPlan* p = plan(1, "P");
    constexpr int kStrings = 400, kThreads = 6;
    for (int i = 0; i < kStrings; ++i) {
        DBString* s = DBaddString(DBaddObject(p, nullptr, 0), 0, 1, 0);
        std::vector<double> xyz;
        for (int k = 0; k < 8; ++k)
            xyz.insert(xyz.end(), {double(i), double(k), 0});
        ASSERT_NE(DBaddPointsExisting(s, 8, xyz.data(), nullptr, 0), nullptr);
    }
    ASSERT_EQ(DBsaveWorkfile(wf), 0);
    reopen();
    std::vector<DBString*> strings;
    for (DBObject* o = DBfirstObjectOfPlan(DBfirstPlanOfSegment(DBsegmentFromID(wf, 1))); o;
         o = DBnextObjectOfPlan(o))
        strings.push_back(DBfirstStringElementOfObject(o));
    ASSERT_EQ(strings.size(), std::size_t{kStrings});
    std::vector<std::vector<DBPoint*>> seen(kThreads);
    std::mutex m;
    std::condition_variable cv;
    int ready = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            WorkFile* root = DBcreateRoot4thread(wf);
            DBenterDatabase(root, 0);
            {
                std::unique_lock lock(m);
                ++ready;
                cv.notify_all();
                cv.wait(lock, [&] { return ready == kThreads; });
            }
            // Each reader starts at another string, so that the first asking is spread over the readers.
            for (int k = 0; k < kStrings; ++k) {
                DBString* s = strings[static_cast<std::size_t>((k + t * kStrings / kThreads) % kStrings)];
                for (DBPoint* q = DBfirstPointOfString(s); q; q = DBnextPointOfString(q))
                    seen[static_cast<std::size_t>(t)].push_back(q);
            }
            DBleaveDatabase(root, 0);
            DBreleaseRoot4thread(root);
        });
    for (auto& th : threads)
        th.join();
    std::vector<DBPoint*> mine;
    for (DBString* s : strings)
        for (DBPoint* q = DBfirstPointOfString(s); q; q = DBnextPointOfString(q))
            mine.push_back(q);
    ASSERT_EQ(mine.size(), std::size_t{kStrings} * 8);
    for (int t = 0; t < kThreads; ++t) {
        std::vector<DBPoint*> sorted = seen[static_cast<std::size_t>(t)], all = mine;
        std::sort(sorted.begin(), sorted.end());
        std::sort(all.begin(), all.end());
        EXPECT_EQ(sorted, all) << "reader " << t;
    }
}

} // namespace
