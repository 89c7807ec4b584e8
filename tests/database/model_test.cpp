// Invariants of the work-file model: order, owners, kinds, masks, deletion, identifiers, extents.
#include <algorithm>
#include <cstring>
#include <vector>

#include "fixture.h"

namespace {

// Turns a handle into the text that SYSparseObjectRef reads back. Tests take this text while an
// item lives and parse it after a deletion, so they can ask for the item without using the stale
// pointer. SYSformatObjectRef is not given a size, so the buffer has to hold the longest reference
// together with its NUL.
std::string ref(const DBItem* h) {
    char buf[32];
    SYSformatObjectRef(h, buf);
    return buf;
}

// Collects the numbers exactly as the walk delivers them, without sorting or removing duplicates,
// so that a comparison with the result checks the order as well as the absence of a repeated
// segment.
std::vector<int> segmentNumbers(WorkFile* wf) {
    std::vector<int> n;
    for (DBSegment* s = DBfirstSegment(wf); s; s = DBnextSegment(s))
        n.push_back(DBidFromSegment(s));
    return n;
}

TEST_F(WorkFileTest, SegmentsWalkInAscendingNumberWhateverTheCreationOrder) {
    // "add" is the creation order and "walk" the expected one. Adding 1 three times succeeds each
    // time but leaves a single segment. The last row uses both ends of the number range, 0 and
    // 65535.
    struct Case {
        std::vector<int> add;
        std::vector<int> walk;
    } cases[] = {
        {{65523, 5, 150, 3}, {3, 5, 150, 65523}},
        {{1, 1, 1}, {1}},
        {{65535, 0, 64998}, {0, 64998, 65535}},
    };
    for (const Case& c : cases) {
        // The file is removed between closing and opening so that a case cannot meet segments of
        // the one before. The new handle goes back into the fixture's wf, because the old one is
        // stale after the close.
        DBcloseWorkfile(wf);
        std::filesystem::remove(path);
        wf = DBopenWorkfile(path.c_str());
        for (int n : c.add)
            ASSERT_NE(DBaddSegment(wf, n), nullptr);
        EXPECT_EQ(segmentNumbers(wf), c.walk);
        EXPECT_EQ(DBidFromSegment(DBlastSegment(wf)), c.walk.back());
    }
    // -1 and 65536 lie one step outside the range that the last case has just shown to work, and
    // are refused with null. The line with 0 relies on that case too: the segment exists already,
    // so adding it must return the same handle.
    EXPECT_EQ(DBaddSegment(wf, -1), nullptr);
    EXPECT_EQ(DBaddSegment(wf, 65536), nullptr);
    EXPECT_EQ(DBaddSegment(wf, 0), DBsegmentFromID(wf, 0));
}

// Checks the rule on both ways a name can enter a segment, creation and renaming, and shows that
// the lookup by name ignores case as well.
TEST_F(WorkFileTest, PlanNamesAreUniquePerSegmentCaseBlind) {
    DBSegment* s = DBaddSegment(wf, 10);
    DBPlan* a = plan(10, "Kataster");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(plan(10, "KATASTER"), nullptr);
    EXPECT_NE(plan(11, "kataster"), nullptr); // another segment may hold the name
    EXPECT_EQ(DBplanOfSegmentByName(s, "kAtAsTeR"), a);
    EXPECT_EQ(DBplanOfSegmentByName(s, "Other"), nullptr);
    PlanSettings ps{};
    DBPlan* b = plan(10, "Zweiter");
    // The settings are read first so that the record holds the plan's own values and differs just
    // in the name. The rename to "kataster" then collides with "Kataster" in the same segment and
    // must return an error.
    DBreturnPlanSettings(b, &ps);
    std::strcpy(ps.name, "kataster");
    EXPECT_NE(DBmodifyPlanSettings(b, PLM_NAME, &ps), 0); // a rename may not make a duplicate
}

// Builds one item of each kind in the table below it and checks for each of them its kind, its
// direct owner, its name, the round trip through its text reference and the climb to the root.
TEST_F(WorkFileTest, EveryKindAnswersItsKindAndItsOwners) {
    DBPlan* p = plan(20, "P");
    int16_t keys[] = {7, 8};
    DBObject* o = DBaddObject(p, keys, 2);
    DBString* s = DBaddString(o, 0, 1, 0);
    double xyz[3] = {1, 2, 3};
    DBPoint* pt = DBaddPointExisting(s, xyz, 3, 0, 0, 0);
    DBText* t = DBaddText(o, 1, 5, 5, 0, 0, 0, 0, 1, 250, 0, "Text", nullptr, 0, 1);
    DBSymbol* sy = DBaddSymbol(o, 12, 3, 3, 0, 0, 1);
    DBPointElement* pe = DBaddPointElement(o, xyz, 3, 1, 2, 0);
    DBRaster* r = DBaddRasterElement(o, 1, 1, 1, nullptr, 0, 0, 0, 10, 10, nullptr, 0, "a.tif", "TIF", 0, 0);
    DBInfo* in = DBaddInfo(o, "NAM", "x", 2);
    DBSet* set = DBaddSet(o, "S", 0);
    // The member and master entries go into a second object while their set stays in the first.
    // The owner check can then tell the object that holds an entry from the object that holds the
    // set.
    DBObject* o2 = DBaddObject(p, nullptr, 0);
    DBSetMember* mem = DBaddMemberElement(o2, set, 0, 0);
    DBSetMaster* mas = DBaddMasterElement(o2, set, 0, 0);
    // The record hangs on a point rather than on an object, so its owner chain is the longest
    // here: record, point, string, object, plan, segment, root.
    DBInfoRecord* rec = DBaddInformationRecord(pt, "R", "v", 2);
    struct Case {
        const DBItem* item;
        uint16_t kind;
        const DBItem* owner;
        const char* name;
    } cases[] = {
        {DBsegmentFromID(wf, 20), PT_SEGMENT, wf, "Segment"},
        {p, PT_PLAN, DBsegmentFromID(wf, 20), "Plan"},
        {o, PT_OBJECT, p, "Object"},
        {s, PT_STRING, o, "String"},
        {pt, PT_POINT, s, "Point"},
        {t, PT_TEXT, o, "Text"},
        {sy, PT_SYMBOL, o, "Symbol"},
        {pe, PT_POINTELEMENT, o, "PointElement"},
        {r, PT_RASTER, o, "Raster"},
        {in, PT_INFO, o, "Info"},
        {set, PT_SET, o, "Set"},
        {mem, PT_SETMEMBER, o2, "Member"},
        {mas, PT_SETMASTER, o2, "Master"},
        {rec, PT_INFORECORD, pt, "Record"},
        {wf, PT_ROOT, nullptr, "Root"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.item, nullptr);
        EXPECT_EQ(DBreturnPointerTyp(c.item), c.kind);
        EXPECT_EQ(DBowner(c.item), c.owner);
        // The name comes back as an allocated string that the caller owns and has to release with
        // Free.
        char* n = DBreturnPointerName(c.item);
        EXPECT_STREQ(n, c.name);
        Free(n);
        EXPECT_EQ(SYSparseObjectRef(wf, ref(c.item).c_str(), c.kind), c.item);
        // The climb begins with the item itself, not with its owner: the last row passes the root
        // and expects the root back, although its owner is null.
        EXPECT_EQ(DBgetAnyOwner(c.item, PT_ROOT), wf);
    }
    EXPECT_EQ(DBgetAnyOwner(pt, PT_OBJECT), o);
    EXPECT_EQ(DBgetAnyOwner(pt, PT_PLAN), p);
    EXPECT_EQ(DBgetAnyOwner(pt, PT_STRING), s);
    // The search for an owner goes upwards, so an object does not find a string that lies below it
    // and answers null.
    EXPECT_EQ(DBgetAnyOwner(o, PT_STRING), nullptr);
    // A text casts to DBElement, the type it shares with the other elements, and keeps its
    // address. The cast to the sibling kind DBString gives null, so the result has to be tested
    // before use.
    EXPECT_EQ(DBcast<DBElement>(t), t);
    EXPECT_EQ(DBcast<DBString>(t), nullptr);
    EXPECT_EQ(DBcast<DBObject>(o), o);
    // A reference point per text, symbol and point element; a frame of its two corners for a raster, and
    // no clip outline until one is asked for.
    EXPECT_EQ(DBnextPointOfString(DBfirstPointOfString(t)), nullptr);
    int n = 0;
    // The point functions named after strings walk a raster's points too. The two corners come
    // back as ordinary points whose owner is the raster.
    for (DBPoint* q = DBfirstPointOfString(r); q; q = DBnextPointOfString(q)) {
        EXPECT_EQ(DBownerOfPoint(q), r);
        ++n;
    }
    EXPECT_EQ(n, 2);
    RasterSettings rs{};
    DBreturnRasterSettings(r, &rs);
    EXPECT_EQ(rs.firstOriginPoint, DBfirstPointOfString(r));
    EXPECT_EQ(rs.firstClipPoint, nullptr);
}

TEST_F(WorkFileTest, ValuesThatAreNoLiveHandleAnswerNone) {
    DBPlan* p = plan(1, "P");
    DBObject* o = DBaddObject(p, nullptr, 0);
    int onStack = 0;
    auto* heap = new int(3);
    // Null, a stack address, a foreign heap block, the inside of a live record, an address far
    // behind it and two addresses at the ends of the address space. The last two cannot be read at
    // all, so a handle must be judged without dereferencing it.
    const void* values[] = {nullptr,
                            &onStack,
                            heap,
                            reinterpret_cast<const char*>(o) + 1, // inside a record, not at its start
                            reinterpret_cast<const char*>(o) + 4096 * 64,
                            reinterpret_cast<const void*>(0x10),
                            reinterpret_cast<const void*>(~std::uintptr_t(0))};
    for (const void* v : values) {
        SCOPED_TRACE(reinterpret_cast<std::uintptr_t>(v));
        auto* item = static_cast<const DBItem*>(v);
        EXPECT_EQ(DBreturnPointerTyp(item), PT_NONE);
        // Formatting has to work for a value that is no handle too. The text it yields must then
        // parse to null.
        EXPECT_EQ(SYSparseObjectRef(wf, ref(item).c_str(), 0), nullptr);
        char* n = DBreturnPointerName(item);
        EXPECT_EQ(n, nullptr);
    }
    delete heap;
    // Checked calls refuse the wrong kind instead of reading it as another.
    ObjectSettings os{};
    EXPECT_NE(DBreturnObjectSettings(reinterpret_cast<DBObject*>(p), &os), 0);
    // The reference itself is good, since o is alive. It is the requested kind, plan instead of
    // object, that makes the parse answer null.
    EXPECT_EQ(SYSparseObjectRef(wf, ref(o).c_str(), PT_PLAN), nullptr);
    EXPECT_EQ(SYSparseObjectRef(wf, "PTR_zz", 0), nullptr);
    EXPECT_EQ(SYSparseObjectRef(wf, "", 0), nullptr);
}

// Opens two work files at once and parses the same text against both. The first parse succeeds and
// proves the text valid, so the null from the second can come only from asking the wrong work
// file.
TEST_F(WorkFileTest, HandlesOfAnotherWorkFileAreRefusedByTheCheckedParse) {
    std::string other = dir + "/other.twf";
    WorkFile* wf2 = DBopenWorkfile(other.c_str());
    ASSERT_NE(wf2, nullptr);
    DBPlan* p2 = DBaddPlan(DBaddSegment(wf2, 1), "X", 0, 0, 0, 1, 1, 1, "", 1, 0, 0, 3, "DBB", 0);
    ASSERT_NE(p2, nullptr);
    EXPECT_EQ(SYSparseObjectRef(wf2, ref(p2).c_str(), PT_PLAN), p2);
    EXPECT_EQ(SYSparseObjectRef(wf, ref(p2).c_str(), PT_PLAN), nullptr);
    DBcloseWorkfile(wf2);
    // Closing a work file makes its items stale. Asking such a handle for its kind is still
    // allowed and answers PT_NONE.
    EXPECT_EQ(DBreturnPointerTyp(p2), PT_NONE);
}

TEST_F(WorkFileTest, DeletingAnItemMakesItAndEverythingBelowItStale) {
    // Each row deletes at one level of the chain segment, plan, object, string, point. The lambdas
    // all take the five handles so that they fit one pointer type, and each uses the one it
    // deletes. The flags say which levels must be gone afterwards.
    struct Case {
        const char* what;
        int (*remove)(DBSegment*, DBPlan*, DBObject*, DBString*, DBPoint*);
        bool objectGone, stringGone, pointGone, planGone;
    } cases[] = {
        {"point", [](DBSegment*, DBPlan*, DBObject*, DBString*, DBPoint* q) { return DBdeletePoint(q, 1); },
         false, false, true, false},
        {"element", [](DBSegment*, DBPlan*, DBObject*, DBString* s, DBPoint*) { return DBdeleteElement(s); },
         false, true, true, false},
        {"object",
         [](DBSegment*, DBPlan*, DBObject* o, DBString*, DBPoint*) { return DBdeleteObjectReal(o); }, true,
         true, true, false},
        {"plan", [](DBSegment*, DBPlan* p, DBObject*, DBString*, DBPoint*) { return DBdeletePlan(p); }, true,
         true, true, true},
        {"segment", [](DBSegment* s, DBPlan*, DBObject*, DBString*, DBPoint*) { return DBdeleteSegment(s); },
         true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The plans of the first three rows survive in segment 30, and names are unique within a
        // segment. Using the row's own text as the plan name keeps the next creation from being
        // refused.
        DBPlan* p = plan(30, c.what);
        DBObject* o = DBaddObject(p, nullptr, 0);
        DBString* s = DBaddString(o, 0, 1, 0);
        double xyz[3] = {1, 1, 0};
        DBPoint* q = DBaddPointExisting(s, xyz, 3, 0, 0, 0);
        DBInfoRecord* r = DBaddInformationRecord(q, "R", "x", 2);
        // The texts are taken before the deletion, while all five items are alive. Parsing them
        // later answers whether an item still exists.
        std::string texts[] = {ref(o), ref(s), ref(q), ref(r), ref(p)};
        // Opening the point opens its string, object and plan along with it. The deletion can then
        // be seen to clear the levels from the deleted one downwards and to leave the others open.
        DBsetOpen(wf, q);
        ASSERT_EQ(c.remove(DBsegmentFromID(wf, 30), p, o, s, q), 0);
        EXPECT_EQ(SYSparseObjectRef(wf, texts[0].c_str()) == nullptr, c.objectGone);
        EXPECT_EQ(SYSparseObjectRef(wf, texts[1].c_str()) == nullptr, c.stringGone);
        EXPECT_EQ(SYSparseObjectRef(wf, texts[2].c_str()), nullptr);
        EXPECT_EQ(SYSparseObjectRef(wf, texts[3].c_str()), nullptr); // the point's records go with it
        EXPECT_EQ(SYSparseObjectRef(wf, texts[4].c_str()) == nullptr, c.planGone);
        // Open items below the deleted item are cleared, those above stay.
        EXPECT_EQ(DBgetOpenPoint(wf), nullptr);
        EXPECT_EQ(DBgetOpenElement(wf) == nullptr, c.stringGone);
        EXPECT_EQ(DBgetOpenObject(wf) == nullptr, c.objectGone);
        EXPECT_EQ(DBgetOpenPlan(wf) == nullptr, c.planGone);
        // A new record never takes the address of a destroyed one.
        DBPlan* p2 = plan(31, c.what);
        // The object is made in segment 31, because in segment 30 a plan of this name may still
        // exist. Comparing the texts matters for the rows that destroyed the first object: reusing
        // its address would make an old reference point to a new item.
        DBObject* o2 = DBaddObject(p2, nullptr, 0);
        EXPECT_NE(ref(o2), texts[0]);
    }
}

// DBdeleteObject marks an object and keeps its record, in contrast to DBdeleteObjectReal, which
// destroys it. The middle one of three objects is deleted, so the walks must step over a gap and
// not just stop earlier.
TEST_F(WorkFileTest, UndoableDeletionKeepsTheObjectButHidesItFromWalksAndLookups) {
    DBPlan* p = plan(1, "P");
    DBObject* a = DBaddObject(p, nullptr, 0);
    DBObject* b = DBaddObject(p, nullptr, 0);
    DBObject* c = DBaddObject(p, nullptr, 0);
    ObjectSettings os{};
    // The identifier is read before the deletion because the later lookup needs it. Selecting and
    // opening b first gives the deletion something to undo in both places.
    DBreturnObjectSettings(b, &os);
    DBselectObjectsByObjectlist(wf, SEL_NEW, &b, 1);
    DBsetOpenPlan(wf, p);
    DBsetOpenObject(wf, b);
    ASSERT_EQ(DBdeleteObject(b), 0);
    // The handle stays valid and keeps its kind. This is what separates a marked object from a
    // destroyed one, which would answer PT_NONE.
    EXPECT_EQ(DBreturnPointerTyp(b), PT_OBJECT);
    EXPECT_EQ(DBfirstObjectOfPlan(p), a);
    EXPECT_EQ(DBnextObjectOfPlan(a), c);
    // With OBJ_DELETED the walk visits the marked objects. With 0 it does not filter, so after a
    // it meets b, which the plain walk passes over on its way to c.
    EXPECT_EQ(DBfirstObjectOfPlanFlagged(p, OBJ_DELETED), b);
    EXPECT_EQ(DBnextObjectOfPlanFlagged(b, OBJ_DELETED), nullptr);
    EXPECT_EQ(DBnextObjectOfPlanFlagged(a, 0), b);
    EXPECT_EQ(DBobjectFromID2(wf, os.idSecond, os.idFirst), nullptr);
    EXPECT_EQ(DBcountSelectedObjects(wf), 0);
    EXPECT_EQ(DBgetOpenObject(wf), nullptr);
    EXPECT_EQ(DBgetOpenPlan(wf), p);
    PlanSettings ps{};
    DBreturnPlanSettings(p, &ps);
    // Three objects were added and one is marked, so the plan's count covers the visible ones.
    EXPECT_EQ(ps.objectCount, 2);
    EXPECT_EQ(DBdeleteObject(reinterpret_cast<DBObject*>(p)), ERR_NO_OBJECT);
}

TEST_F(WorkFileTest, WalksCrossPlansAndSegmentsInOrder) {
    DBPlan* p1 = plan(2, "A");
    DBPlan* p2 = plan(2, "B");
    DBPlan* p3 = plan(65523, "C");
    DBObject* o1 = DBaddObject(p1, nullptr, 0);
    DBObject* o2 = DBaddObject(p2, nullptr, 0);
    DBObject* o3 = DBaddObject(p3, nullptr, 0);
    // An empty plan in segment 3 lies between the filled segments 2 and 65523. The walk over the
    // whole work file has to pass it and go on to o3.
    plan(3, "Empty");
    std::vector<DBObject*> walk;
    for (DBObject* o = DBfirstObjectOfDB(wf); o; o = DBnextObjectOfDB(o))
        walk.push_back(o);
    EXPECT_EQ(walk, (std::vector<DBObject*>{o1, o2, o3}));
    EXPECT_EQ(DBfirstObjectOfSegment(DBsegmentFromID(wf, 2)), o1);
    EXPECT_EQ(DBnextObjectOfSegment(o1), o2);
    // The walk of a segment ends with its last object, even though o3 follows in a later segment.
    EXPECT_EQ(DBnextObjectOfSegment(o2), nullptr);
    // Moving an object behind another, and to the front of a plan.
    DBObject* o4 = DBaddObject(p1, nullptr, 0);
    // With a plan as the target the object goes to the front: p2 held o2 and now reads o4, o2.
    // With an object as the target it goes directly behind that one, so the next move gives o4,
    // o2, o1 and leaves p1 empty.
    EXPECT_EQ(DBmoveObjectToPlan(o4, p2), 0);
    EXPECT_EQ(DBfirstObjectOfPlan(p2), o4);
    EXPECT_EQ(DBplanOfObject(o4), p2);
    EXPECT_EQ(DBmoveObjectToPlan(o1, o2), 0);
    EXPECT_EQ(DBnextObjectOfPlan(o2), o1);
    EXPECT_EQ(DBfirstObjectOfPlan(p1), nullptr);
    EXPECT_EQ(DBnextBlock(o4), o2);
    EXPECT_EQ(DBpreviousBlock(o2), o4);
    // The conditional yields the segment, as o1 is not null. A segment is neither a plan nor an
    // object, so it is no valid target and the move must fail.
    EXPECT_NE(DBmoveObjectToPlan(o1, o1 == nullptr ? nullptr : DBsegmentFromID(wf, 2)), 0);
}

// The elements are created in the order i1, s1, t1, s2, i2. The kinds alternate so that a walk by
// kind has to skip others in between.
TEST_F(WorkFileTest, ElementWalksByKind) {
    DBObject* o = DBaddObject(plan(1, "P"), nullptr, 0);
    DBInfo* i1 = DBaddInfo(o, "A", "1", 2);
    DBString* s1 = DBaddString(o, 0, 1, 0);
    DBText* t1 = DBaddText(o, 1, 0, 0, 0, 0, 0, 0, 1, 250, 0, "t", nullptr, 0, 1);
    DBString* s2 = DBaddString(o, 0, 2, 0);
    DBInfo* i2 = DBaddInfo(o, "B", "2", 2);
    EXPECT_EQ(DBfirstElementOfObject(o), i1);
    EXPECT_EQ(DBfirstGraphicalElementOfObject(o), s1);
    EXPECT_EQ(DBnextGraphicalElementOfObject(s1), t1);
    // The information element i2 still follows s2, but it is not graphical, so this walk ends
    // here.
    EXPECT_EQ(DBnextGraphicalElementOfObject(s2), nullptr);
    EXPECT_EQ(DBfirstStringElementOfObject(o), s1);
    EXPECT_EQ(DBnextStringElementOfObject(s1), s2);
    EXPECT_EQ(DBfirstInfoElementOfObject(o), i1);
    EXPECT_EQ(DBnextInfoElementOfObject(i1), i2);
    EXPECT_EQ(DBfirstTextElementOfObject(o), t1);
    EXPECT_EQ(DBnextTextElementOfObject(t1), nullptr);
    EXPECT_EQ(DBownerOfElement(t1), o);
    // Without s1 the object reads i1, t1, s2, i2. Both the general walk and the walk by kind must
    // close the gap.
    ASSERT_EQ(DBdeleteElement(s1), 0);
    EXPECT_EQ(DBfirstStringElementOfObject(o), s2);
    EXPECT_EQ(DBnextElementOfObject(i1), t1);
}

// Builds the string out of order and reads it back: 1, 3 by appending, then 1, 2, 3 and finally 0,
// 1, 2, 3 by inserting. The deletions that follow check the links in both directions.
TEST_F(WorkFileTest, PointsKeepTheirOrderThroughInsertAndDelete) {
    DBString* s = DBaddString(DBaddObject(plan(1, "P"), nullptr, 0), 1, 1, 0);
    auto add = [&](double x) {
        double xyz[3] = {x, 0, x};
        return DBaddPointExisting(s, xyz, 1, 0, 0, 1);
    };
    DBPoint* a = add(1);
    DBPoint* c = add(3);
    double bx[3] = {2, 0, 2};
    // Given a point, the insertion goes directly behind it. Given the string itself, as for z
    // below, it goes in front of the first point.
    DBPoint* b = DBinsertPoint(a, bx, 1, 0, 0, 1);
    double zx[3] = {0, 0, 0};
    DBPoint* z = DBinsertPoint(s, zx, 3, 0, 0, 1);
    std::vector<double> xs;
    for (DBPoint* p = DBfirstPointOfString(s); p; p = DBnextPointOfString(p)) {
        PointSettings ps{};
        DBreturnPointSettings(p, &ps);
        xs.push_back(ps.x);
    }
    EXPECT_EQ(xs, (std::vector<double>{0, 1, 2, 3}));
    EXPECT_EQ(DBlastPointOfString(s), c);
    EXPECT_EQ(DBpreviousPointOfString(c), b);
    EXPECT_EQ(DBownerOfPoint(b), s);
    // The count includes the point passed in and runs forward, so 2 removes a and its successor b.
    // Points z and c must then be linked to each other both ways.
    ASSERT_EQ(DBdeletePoint(a, 2), 0); // a and b
    EXPECT_EQ(DBnextPointOfString(z), c);
    EXPECT_EQ(DBpreviousPointOfString(c), z);
    ASSERT_EQ(DBdeletePoint(c, 5), 0); // fewer points than asked: the string ends
    StringSettings ss{};
    DBreturnStringSettings(s, &ss);
    // Five points were asked for but c was the last one. The call still reports success, and z
    // remains as the single point.
    EXPECT_EQ(ss.pointCount, 1);
    EXPECT_EQ(DBdeletePoint(nullptr, 1), ERR_NO_POINT);
    // A point goes only on strings and rasters.
    DBText* t =
        DBaddText(DBaddObject(plan(1, "Q"), nullptr, 0), 1, 0, 0, 0, 0, 0, 0, 1, 1, 0, "t", nullptr, 0, 1);
    EXPECT_EQ(DBaddPointExisting(t, zx, 1, 0, 0, 0), nullptr);
}

// Fills one string with the bulk call and a twin with single calls, then compares points, links,
// ownership and extents. The single calls serve as the reference for what the bulk call has to do.
TEST_F(WorkFileTest, PointsAppendedAtOnceEqualThoseAppendedOneByOne) {
    DBPlan* p = plan(1, "P");
    // Three points in x, y, z triples: (1, 2, 9), (4, -3, 8) and (7, 5, 6). The negative y makes
    // the extent grow downwards as well, beyond the first point at the origin.
    const double xyz[] = {1, 2, 9, 4, -3, 8, 7, 5, 6};
    const uint8_t links[] = {3, 2, 1};
    for (int dimension : {0, 1}) {
        DBObject* oa = DBaddObject(p, nullptr, 0);
        DBObject* ob = DBaddObject(p, nullptr, 0);
        DBString* a = DBaddString(oa, dimension, 1, 0);
        DBString* b = DBaddString(ob, dimension, 1, 0);
        double first[3] = {0, 0, 1};
        DBaddPointExisting(a, first, 3, 0, 0, dimension); // the bulk call appends behind what is there
        DBaddPointExisting(b, first, 3, 0, 0, dimension);
        // The call returns the last point it added, which must also be the last point of the
        // string.
        DBPoint* last = DBaddPointsExisting(a, 3, xyz, links, dimension);
        for (int i = 0; i < 3; ++i)
            DBaddPointExisting(b, xyz + 3 * i, links[i], 0, 0, dimension);
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(last, DBlastPointOfString(a));
        // Flattens each point to one text so that two strings can be compared as a whole. The last
        // part is 1 if the point names this string as its owner, which a wrongly linked point
        // would fail.
        auto points = [](DBString* s) {
            std::vector<std::string> out;
            for (DBPoint* q = DBfirstPointOfString(s); q; q = DBnextPointOfString(q)) {
                PointSettings ps{};
                DBreturnPointSettings(q, &ps);
                out.push_back(std::to_string(ps.x) + "," + std::to_string(ps.y) + "," + std::to_string(ps.z) +
                              "," + std::to_string(ps.linkCode) + "," + std::to_string(ps.dimension) + "," +
                              std::to_string(DBownerOfPoint(q) == s));
            }
            return out;
        };
        EXPECT_EQ(points(a), points(b));
        // The walk backwards meets the same points.
        EXPECT_EQ(DBpreviousPointOfString(DBpreviousPointOfString(last)),
                  DBnextPointOfString(DBfirstPointOfString(a)));
        ExtentRect ra{}, rb{};
        DBreturnExtent(oa, &ra);
        DBreturnExtent(ob, &rb);
        EXPECT_EQ(std::vector<double>({ra.xmin, ra.ymin, ra.xmax, ra.ymax}),
                  std::vector<double>({rb.xmin, rb.ymin, rb.xmax, rb.ymax}));
        StringSettings ss{};
        DBreturnStringSettings(a, &ss);
        EXPECT_EQ(ss.pointCount, 4);

        // Read back at once: the count is always the whole string's, the arrays get what fits.
        double back[12] = {};
        uint8_t codes[4] = {};
        // With room for two points the call fills six coordinates and two link codes but returns
        // 4. A caller can thus see that its arrays were too small, and back[6], the x of the third
        // point, keeps its 0.
        EXPECT_EQ(DBreturnStringPoints(a, back, codes, 2), 4);
        EXPECT_EQ(back[3], 1);
        EXPECT_EQ(back[6], 0); // beyond the room: untouched
        EXPECT_EQ(DBreturnStringPoints(a, back, codes, 4), 4);
        EXPECT_EQ(back[9], 7);
        // The z of the last point is 6 and survives with dimension 1. With dimension 0 it reads
        // back as 0, although 6 was passed in.
        EXPECT_EQ(back[11], dimension ? 6 : 0);
        EXPECT_EQ(std::vector<int>(codes, codes + 4), (std::vector<int>{3, 3, 2, 1}));
    }
    // Without link codes every point is a line point.
    DBString* s = DBaddString(DBaddObject(p, nullptr, 0), 0, 1, 0);
    ASSERT_NE(DBaddPointsExisting(s, 2, xyz, nullptr, 0), nullptr);
    uint8_t codes[2] = {};
    EXPECT_EQ(DBreturnStringPoints(s, nullptr, codes, 2), 2);
    // Two points with link code 1 each add up to 2. The coordinates are not wanted here, so null
    // is passed for them.
    EXPECT_EQ(codes[0] + codes[1], 2);
    // No points, no string, or an element that takes no points: nothing appended.
    EXPECT_EQ(DBaddPointsExisting(s, 0, xyz, nullptr, 0), nullptr);
    EXPECT_EQ(DBaddPointsExisting(nullptr, 2, xyz, nullptr, 0), nullptr);
    EXPECT_EQ(DBaddPointsExisting(s, 2, nullptr, nullptr, 0), nullptr);
    DBSymbol* y = DBaddSymbol(DBaddObject(p, nullptr, 0), 1, 0, 0, 0, 0, 1);
    EXPECT_EQ(DBaddPointsExisting(y, 2, xyz, nullptr, 0), nullptr);
    // The refused calls above must not have changed the string, which still has its two points.
    // Null arrays with room 0 make this a plain question for the count.
    EXPECT_EQ(DBreturnStringPoints(s, nullptr, nullptr, 0), 2);
    // A plan has no points to read. The answer is -1 and not 0, so a wrong kind can be told from
    // an empty string.
    EXPECT_EQ(DBreturnStringPoints(p, nullptr, nullptr, 0), -1);
}

TEST_F(WorkFileTest, ExtentsFollowThePoints) {
    DBObject* o = DBaddObject(plan(1, "P"), nullptr, 0);
    ObjectSettings os{};
    DBreturnObjectSettings(o, &os);
    // An object without points has an inverted extent, its maximum below its minimum.
    // DBreturnExtent reports the same state by returning 1, and it returns 0 once there is a
    // point.
    EXPECT_LT(os.xmax, os.xmin); // empty
    ExtentRect r{};
    EXPECT_EQ(DBreturnExtent(o, &r), 1);
    DBString* s = DBaddString(o, 0, 1, 0);
    // The rows build on each other in one string. (5, 5) gives a single spot, (-1, 7) widens x to
    // -1..5 and y to 5..7, and (3, -2) changes just the lower y, giving -2..7.
    struct Step {
        double x, y;
        double xmin, xmax, ymin, ymax;
    } steps[] = {{5, 5, 5, 5, 5, 5}, {-1, 7, -1, 5, 5, 7}, {3, -2, -1, 5, -2, 7}};
    DBPoint* last = nullptr;
    for (const Step& st : steps) {
        double xyz[3] = {st.x, st.y, 0};
        last = DBaddPointExisting(s, xyz, 1, 0, 0, 0);
        ASSERT_EQ(DBreturnExtent(o, &r), 0);
        EXPECT_EQ(r.xmin, st.xmin);
        EXPECT_EQ(r.xmax, st.xmax); // ExtentRect has the x pair first
        EXPECT_EQ(r.ymin, st.ymin);
        EXPECT_EQ(r.ymax, st.ymax);
    }
    // Moving and deleting points shrink the extent again.
    PointSettings ps{};
    // The settings are read before they are changed so that the fields left alone keep the point's
    // own values.
    DBreturnPointSettings(last, &ps);
    ps.x = 4;
    ps.y = 6;
    DBmodifyPointSettings(last, PM_COORDS, &ps);
    DBreturnExtent(o, &r);
    // The moved point was the one holding ymin at -2. Now at (4, 6), it leaves (5, 5) as the
    // lowest, so the extent has to be found anew from all points and not merely widened.
    EXPECT_EQ(r.ymin, 5);
    // Deleting (5, 5) leaves (-1, 7) and (4, 6), so x runs from -1 to 4. The object's settings
    // must show the same extent as DBreturnExtent.
    DBdeletePoint(DBfirstPointOfString(s), 1);
    DBreturnObjectSettings(o, &os);
    EXPECT_EQ(os.xmin, -1);
    EXPECT_EQ(os.xmax, 4);
    // The plan's data extent is refreshed from its objects on request.
    PlanSettings pl{};
    DBPlan* p = DBplanOfObject(o);
    // The record passed in is all zero and this mask bit asks for a calculation. The -1 and 7 read
    // back below therefore come from the objects and not from the record.
    DBmodifyPlanSettings(p, PLM_REFRESH_EXTENT, &pl);
    DBreturnPlanSettings(p, &pl);
    EXPECT_EQ(pl.xmin, -1);
    EXPECT_EQ(pl.ymax, 7);
    // An element's extent.
    DBreturnExtent(s, &r);
    EXPECT_EQ(r.xmax, 4);
}

TEST_F(WorkFileTest, IdentifiersNumberNewObjectsAndFindTheFirstHolder) {
    DBsetSystemID(wf, 0x40000005);
    DBPlan* p = plan(1, "P");
    DBObject* a = DBaddObject(p, nullptr, 0);
    DBObject* b = DBaddObject(p, nullptr, 0);
    ObjectSettings sa{}, sb{};
    DBreturnObjectSettings(a, &sa);
    DBreturnObjectSettings(b, &sb);
    EXPECT_EQ(sa.idFirst, 5u); // the session's high word without the own bit
    EXPECT_EQ(sb.idSecond, sa.idSecond + 1);
    // The lookups take the second half of the identifier before the first. Swapping the two halves
    // compiles without complaint, as both are plain numbers.
    EXPECT_EQ(DBfindID(wf, sb.idSecond, sb.idFirst), b);
    EXPECT_EQ(DBobjectFromID2(wf, sb.idSecond, sb.idFirst), b);
    // The search may start at a segment instead of the root and then covers that segment alone.
    // This is why the same identifier is not found from the newly added segment 2.
    EXPECT_EQ(DBobjectFromID2(DBsegmentFromID(wf, 1), sb.idSecond, sb.idFirst), b);
    EXPECT_EQ(DBobjectFromID2(DBaddSegment(wf, 2), sb.idSecond, sb.idFirst), nullptr);
    // A temporary object with a given identifier; a later plan's holder of the same id comes second.
    DBPlan* q = plan(0, "Early");
    DBObject* t = DBaddTempObject(q, nullptr, 0, 42, 0x40000000);
    DBObject* t2 = DBaddTempObject(p, nullptr, 0, 42, 0x40000000);
    EXPECT_EQ(DBfindID(wf, 42, 0x40000000), t);
    // A marked object no longer counts as a holder of its identifier, so the lookup moves on to
    // t2.
    DBdeleteObject(t);
    EXPECT_EQ(DBfindID(wf, 42, 0x40000000), t2);
    // Mask 1 moves the object in the index.
    ObjectSettings os{};
    DBreturnObjectSettings(a, &os);
    os.idFirst = 9;
    os.idSecond = 99;
    DBmodifyObjectSettings(a, OM_ID, &os);
    EXPECT_EQ(DBfindID(wf, 99, 9), a);
    EXPECT_EQ(DBfindID(wf, sa.idSecond, sa.idFirst), nullptr);
}

// Follows one object from three keys up to the limit and back to none. The count argument works
// both ways: it carries the room in and the number of keys out.
TEST_F(WorkFileTest, KeysAreAddedRemovedAndLimited) {
    int16_t k[] = {1, -1, 1};
    DBObject* o = DBaddObject(plan(1, "P"), k, 3);
    int16_t out[10];
    int n = 0;
    // With a null array nothing is copied and the count becomes the total number of keys. With an
    // array, as below, it is cut to the room given: 2 out of 3.
    DBreturnObjectKeys(o, &n, nullptr);
    EXPECT_EQ(n, 3);
    n = 2;
    DBreturnObjectKeys(o, &n, out);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(out[1], -1);
    int16_t del[] = {1};
    // Keys may repeat, and deletion goes by value. From 1, -1, 1 the first 1 disappears, which
    // leaves -1, 1 in the old order.
    DBdeleteObjectKeys(o, 1, del); // the first occurrence only
    n = 10;
    DBreturnObjectKeys(o, &n, out);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(out[0], -1);
    EXPECT_EQ(out[1], 1);
    std::vector<int16_t> many(198, 5);
    // Two keys are left from before, and 198 more reach the limit of 200 exactly. One further key
    // is then refused with 1.
    EXPECT_EQ(DBaddObjectKeys(o, static_cast<int>(many.size()), many.data()), 0);
    EXPECT_EQ(DBaddObjectKeys(o, int16_t(5)), 1); // 201 keys are refused
    EXPECT_EQ(DBdeleteAllObjectKeys(o), 0);
    n = 0;
    DBreturnObjectKeys(o, &n, nullptr);
    EXPECT_EQ(n, 0);
    std::vector<int16_t> tooMany(201, 1);
    // The limit holds at creation too and shows there as a null object. The plan is called "Q"
    // because segment 1 already has a "P".
    EXPECT_EQ(DBaddObject(plan(1, "Q"), tooMany.data(), 201), nullptr);
}

// Each mask bit writes its fields and no others.
TEST_F(WorkFileTest, TextMasksWriteOnlyTheirFields) {
    DBObject* o = DBaddObject(plan(1, "P"), nullptr, 0);
    DBString* base = DBaddStringExisting(o, 0, 1, 0, 77, 0x40000001);
    // A row pairs a mask bit with a test for the fields it governs. Running all tests after each
    // write shows a bit that writes too little as well as one that spills into the fields of
    // another.
    struct Case {
        uint32_t mask;
        bool (*changed)(const TextSettings&, const TextSettings&);
    } cases[] = {
        {TM_FLAGS, [](const TextSettings& a, const TextSettings& b) { return a.flags != b.flags; }},
        {TM_DKY, [](const TextSettings& a, const TextSettings& b) { return a.dky != b.dky; }},
        {TM_DKA, [](const TextSettings& a, const TextSettings& b) { return a.dka != b.dka; }},
        {TM_FONT, [](const TextSettings& a, const TextSettings& b) { return a.font != b.font; }},
        {TM_SIZE, [](const TextSettings& a,
                     const TextSettings& b) { return a.size != b.size || a.length != b.length; }},
        {TM_POSITION, [](const TextSettings& a, const TextSettings& b) { return a.x != b.x || a.z != b.z; }},
        {TM_ANGLES,
         [](const TextSettings& a, const TextSettings& b) { return a.angle != b.angle || a.beta != b.beta; }},
        {TM_BASEWORDS,
         [](const TextSettings& a, const TextSettings& b) { return a.baseWord2 != b.baseWord2; }},
        {TM_MODE, [](const TextSettings& a, const TextSettings& b) { return a.mode != b.mode; }},
        {TM_ID, [](const TextSettings& a, const TextSettings& b) { return a.idSecond != b.idSecond; }},
        {TM_COLOURS, [](const TextSettings& a,
                        const TextSettings& b) { return a.lineColour.value != b.lineColour.value; }},
        {TM_BASEID,
         [](const TextSettings& a, const TextSettings& b) { return a.baseIdSecond != b.baseIdSecond; }},
        {TM_SYSFLAGS, [](const TextSettings& a, const TextSettings& b) { return a.sysFlags != b.sysFlags; }},
    };
    // The fields tested above get values here that differ from those the texts are created with.
    // An equal value would make a correct write look like none.
    TextSettings other{};
    other.flags = 1, other.dky = 9, other.dka = 8, other.font = 7, other.size = 600, other.length = 12;
    other.x = 50, other.z = 3, other.angle = 1.5f, other.beta = 0.5f, other.baseWord2 = 4, other.mode = 0x13;
    other.idSecond = 1234, other.lineColour.value = 0xFF0000, other.baseIdSecond = 555, other.sysFlags = 0x40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        // Each row starts with a new text, so what an earlier mask wrote cannot show up in this
        // comparison.
        DBText* t = DBaddText(o, 1, 5, 5, 0, 0.25f, 0, 2, 1, 250, 0, "x", nullptr, 0, 1);
        TextSettings before{}, after{};
        DBreturnTextSettings(t, &before);
        ASSERT_EQ(DBmodifyTextSettings(t, c.mask, &other), 0);
        DBreturnTextSettings(t, &after);
        EXPECT_TRUE(c.changed(before, after));
        for (const Case& d : cases) {
            if (d.mask != c.mask) {
                EXPECT_FALSE(d.changed(before, after)) << "mask " << d.mask;
            }
        }
    }
    // 0x100 links the base string and takes its identifier.
    DBText* t = DBaddText(o, 1, 5, 5, 0, 0, 0, 2, 1, 250, 0, "x", nullptr, 0, 1);
    // Just the base string is set in the zeroed record. The identifier 77 / 0x40000001 read back
    // can therefore come only from the string it refers to.
    TextSettings r{};
    r.baseString = base;
    DBmodifyTextSettings(t, TM_BASESTRING, &r);
    DBreturnTextSettings(t, &r);
    EXPECT_EQ(r.baseString, base);
    EXPECT_EQ(r.baseIdSecond, 77u);
    EXPECT_EQ(r.baseIdFirst, 0x40000001u);
}

TEST_F(WorkFileTest, SymbolPlanAndPointMasksWriteOnlyTheirFields) {
    DBPlan* p = plan(1, "P");
    DBObject* o = DBaddObject(p, nullptr, 0);
    DBSymbol* s = DBaddSymbol(o, 3, 1, 1, 0, 0.5f, 0);
    SymbolSettings in{};
    in.number = -9, in.dky = 4, in.scale = 2, in.angle = 1, in.x = 8;
    // The masks are applied one after another to the same symbol, so a row lists the state after
    // all masks so far. From row to row one value changes, for example dky from 0 to 4 with
    // SM_DKY.
    struct SymCase {
        uint32_t mask;
        int16_t number;
        uint16_t dky;
        float scale, angle;
        double x;
    } sc[] = {{SM_NUMBER, -9, 0, 0, 0.5f, 1},
              {SM_DKY, -9, 4, 0, 0.5f, 1},
              {SM_SCALE, -9, 4, 2, 0.5f, 1},
              {SM_ANGLE, -9, 4, 2, 1, 1},
              {SM_POSITION, -9, 4, 2, 1, 8}};
    for (const SymCase& c : sc) {
        DBmodifySymbolSettings(s, c.mask, &in);
        SymbolSettings out{};
        DBreturnSymbolSettings(s, &out);
        EXPECT_EQ(out.number, c.number);
        EXPECT_EQ(out.dky, c.dky);
        EXPECT_EQ(out.scale, c.scale); // 0 stays 0: "not given"
        EXPECT_EQ(out.angle, c.angle);
        EXPECT_EQ(out.x, c.x);
    }
    PlanSettings ps{};
    DBreturnPlanSettings(p, &ps);
    // PLM_FLAGS also writes the change mark from the record. The usual marking of a changed plan
    // must not override the 0 given here.
    ps.flags = 0;
    ps.changeMark = 0;
    DBmodifyPlanSettings(p, PLM_FLAGS, &ps); // written as given: the change mark is cleared
    DBreturnPlanSettings(p, &ps);
    EXPECT_EQ(ps.changeMark, 0);
    ps.scale = 1000;
    // The format is changed in the record but is not covered by PLM_SCALE. The plan must keep
    // "DBB" until the call with PLM_FORMAT further down.
    std::strcpy(ps.format, "SHP");
    DBmodifyPlanSettings(p, PLM_SCALE, &ps, 2); // level 2: no change mark
    PlanSettings after{};
    DBreturnPlanSettings(p, &after);
    EXPECT_EQ(after.scale, 1000);
    EXPECT_STREQ(after.format, "DBB");
    EXPECT_EQ(after.changeMark, 0);
    // Without an explicit level the change is marked, in contrast to the call with level 2 above.
    DBmodifyPlanSettings(p, PLM_FORMAT, &ps);
    DBreturnPlanSettings(p, &after);
    EXPECT_STREQ(after.format, "SHP");
    EXPECT_EQ(after.changeMark, 1);

    DBString* str = DBaddString(o, 0, 1, 0);
    double xyz[3] = {1, 2, 3};
    DBPoint* q = DBaddPointExisting(str, xyz, 1, 4, 2, 1);
    PointSettings pin{};
    pin.linkCode = 2, pin.pointClass = 6, pin.pointSymbol = -3, pin.x = 9;
    // As with the symbol, the rows accumulate on one point, which starts with link 1, class 2,
    // symbol 4 and x 1.
    struct PtCase {
        uint32_t mask;
        uint8_t link, cls;
        int16_t symbol;
        double x;
    } pc[] = {
        {PM_LINK, 2, 2, 4, 1}, {PM_CLASS, 2, 6, 4, 1}, {PM_SYMBOL, 2, 6, -3, 1}, {PM_COORDS, 2, 6, -3, 9}};
    for (const PtCase& c : pc) {
        DBmodifyPointSettings(q, c.mask, &pin);
        PointSettings out{};
        DBreturnPointSettings(q, &out);
        EXPECT_EQ(out.linkCode, c.link);
        EXPECT_EQ(out.pointClass, c.cls);
        EXPECT_EQ(out.pointSymbol, c.symbol);
        EXPECT_EQ(out.x, c.x);
    }
}

TEST_F(WorkFileTest, InformationElementsAreUniqueCaseBlindAndTyped) {
    DBObject* o = DBaddObject(plan(1, "P"), nullptr, 0);
    // The length counts the terminating NUL: "Haus" has four characters and is passed with 5.
    DBInfo* a = DBaddInfo(o, "ModelName", "Haus", 5);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(DBaddInfo(o, "MODELNAME", "x", 2), nullptr);
    EXPECT_EQ(DBinfoElementOfObjectByName(o, "modelname"), a);
    // The number is stored as four raw bytes with its own kind, while "T" holds the digits as
    // text. The numeric getters must return a number for both, and the given default where the
    // name is missing.
    uint32_t syd = 77;
    DBaddInfo(o, "SYD", &syd, 4, INFO_ULONG);
    DBaddInfo(o, "T", "123", 4);
    EXPECT_EQ(DBinfoElementOfObjectByNameAsULONG(o, "SYD"), 77u);
    EXPECT_EQ(DBinfoElementOfObjectByNameAsULONG(o, "T"), 123u);
    EXPECT_EQ(DBinfoElementOfObjectByNameAsULONG(o, "none", 5), 5u);
    EXPECT_EQ(DBinfoElementOfObjectByNameAsUSHORT(o, "T"), 123);
    // The name exists already in other case, so this changes the value of the element found and
    // returns the same handle instead of adding a second one.
    DBInfo* f = DBfindChangeInfoElement(o, "modelName", "Garage");
    EXPECT_EQ(f, a);
    InfoSettings is{};
    // Four bytes leave room for three characters and the NUL. The value length still reports the
    // full 7 bytes of "Garage" with its NUL, so a caller can see that the text was cut.
    char name[4], value[4];
    is.name = name, is.nameCapacity = sizeof name, is.value = value, is.valueCapacity = sizeof value;
    DBreturnInfoSettings(a, &is);
    EXPECT_STREQ(name, "Mod"); // cut to the room
    EXPECT_STREQ(value, "Gar");
    EXPECT_EQ(is.valueLength, 7u);
    // With no buffers given, name and value are allocated for the caller, who has to release both
    // with Free.
    InfoSettings all{};
    DBreturnInfoSettings(a, &all); // a zeroed record: the core allocates
    EXPECT_STREQ(all.name, "ModelName");
    EXPECT_STREQ(static_cast<char*>(all.value), "Garage");
    Free(all.name);
    Free(all.value);
    // No element is called "Null" yet, so this call creates one, even with a null value.
    DBInfo* z = DBfindChangeInfoElement(o, "Null", nullptr);
    ASSERT_NE(z, nullptr);
    // The index is built before another element is added. The lookup of "later" would fail if an
    // outdated index were still used.
    DBobjectCreateInfoIndex(o);
    EXPECT_EQ(DBinfoElementOfObjectByName(o, "NULL"), z);
    DBInfo* later = DBaddInfo(o, "Later", "1", 2); // the index is dropped when the elements change
    EXPECT_EQ(DBinfoElementOfObjectByName(o, "later"), later);
    DBInfo* v = DBfindChangeInfoElement(o, "Vol", "1", -1, 1, 257);
    InfoSettings vs{};
    DBreturnInfoSettings(v, &vs, 2);
    EXPECT_EQ(vs.sysFlags & SYSF_VOLATILE, SYSF_VOLATILE);
    Free(vs.name);
    Free(vs.value);
}

TEST_F(WorkFileTest, InformationElementsAddedAtOnceAsOneByOne) {
    DBPlan* p = plan(1, "P");
    DBObject* o = DBaddObject(p, nullptr, 0);
    // This element exists before the bulk call. It must keep its value "alt", so adding does not
    // turn into changing when the name is already present.
    DBaddInfo(o, "Name", "alt", -1);
    const char* names[] = {"NAME", "Fläche", "", "FLÄCHE", "Datum", nullptr};
    const void* values[] = {"neu", "12.5", "leer", "13", "20240101", "x"};
    int lengths[] = {-1, 5, -1, 3, 9, -1}; // -1 only for texts
    int kinds[] = {1, 10, 1, 10, 12, 1};
    // The existing name, the empty one, the second Fläche in other case and the missing one are passed over.
    EXPECT_EQ(DBaddInfos(o, 6, names, values, lengths, kinds), 2);
    std::vector<std::string> got;
    for (DBInfo* i = DBfirstInfoElementOfObject(o); i; i = DBnextInfoElementOfObject(i)) {
        InfoSettings s{};
        DBreturnInfoSettings(i, &s);
        got.push_back(std::string(s.name) + "=" + static_cast<const char*>(s.value) + "/" +
                      std::to_string(s.kind));
        Free(s.name);
        Free(s.value);
    }
    EXPECT_EQ(got, (std::vector<std::string>{"Name=alt/1", "Fläche=12.5/10", "Datum=20240101/12"}));
    // A missing object answers -1, while an empty list answers 0. The caller can thus tell an
    // error from having nothing to add.
    EXPECT_EQ(DBaddInfos(nullptr, 1, names, values, lengths, kinds), -1);
    EXPECT_EQ(DBaddInfos(o, 0, names, values, lengths, kinds), 0);
    // Without kinds every element is a text.
    const char* more[] = {"Ort"};
    const void* moreValues[] = {"Hof"};
    int moreLengths[] = {-1};
    EXPECT_EQ(DBaddInfos(o, 1, more, moreValues, moreLengths, nullptr), 1);
    InfoSettings s{};
    DBreturnInfoSettings(DBinfoElementOfObjectByName(o, "ORT"), &s);
    EXPECT_EQ(s.kind, 1);
    Free(s.name);
    Free(s.value);
}

// Values of up to 16 bytes live inside the element, longer ones beside it: every length across that border,
// a value changed from short to long and back (also onto its own bytes' length), copied with its object and
// saved and loaded again reads back byte for byte.
TEST_F(WorkFileTest, InformationValuesOfEveryLengthReadBackWhole) {
    DBPlan* p = plan(1, "P");
    DBObject* o = DBaddObject(p, nullptr, 0);
    // 15, 16 and 17 sit on both sides of the border at 16 bytes. 70000 does not fit into 16 bits
    // and would expose a length that is stored too narrowly.
    const std::size_t lengths[] = {0, 1, 15, 16, 17, 31, 100, 70000};
    // The remainder plus 1 lies between 1 and 251, so no byte is zero and a stray NUL cannot pass
    // for content. With seed 2 the bytes begin 3, 10, 17. The seed gives each value its own
    // pattern.
    auto bytes = [](std::size_t n, int seed) {
        std::string b(n, '\0');
        for (std::size_t i = 0; i < n; ++i)
            b[i] = static_cast<char>((i * 7 + seed) % 251 + 1);
        return b;
    };
    // Builds the string from the reported length rather than up to a NUL, as these values are raw
    // bytes. "?" marks a failed read and equals none of the expected values.
    auto read = [](DBInfo* i) {
        InfoSettings s{};
        if (DBreturnInfoSettings(i, &s) != 0) return std::string("?");
        std::string v(static_cast<const char*>(s.value), s.valueLength);
        Free(s.name);
        Free(s.value);
        return v;
    };
    // The position in this list is also the number in the element's name, V0 to V7. It is kept up
    // to date when values are changed, so one check serves all stages.
    std::vector<std::string> want;
    for (std::size_t k = 0; k < std::size(lengths); ++k) {
        want.push_back(bytes(lengths[k], static_cast<int>(k)));
        ASSERT_NE(DBaddInfo(o, ("V" + std::to_string(k)).c_str(), want[k].data(),
                            static_cast<int>(lengths[k]), INFO_BLOB),
                  nullptr);
    }
    auto check = [&](DBObject* of, const char* when) {
        for (std::size_t k = 0; k < std::size(lengths); ++k)
            EXPECT_EQ(read(DBinfoElementOfObjectByName(of, ("V" + std::to_string(k)).c_str())), want[k])
                << when << ", value " << k;
    };
    check(o, "as added");
    // Short to long, long to short, and to a length of its own bytes.
    DBInfo* v1 = DBinfoElementOfObjectByName(o, "V1");
    DBInfo* v6 = DBinfoElementOfObjectByName(o, "V6");
    want[1] = bytes(40, 9);
    want[6] = bytes(3, 8);
    // V1 grows from 1 byte to 40 and V6 shrinks from 100 to 3, so both cross the 16-byte border,
    // in opposite directions.
    ASSERT_EQ(DBchangeInfoElement(v1, want[1].data(), 40, INFO_BLOB), 0);
    ASSERT_EQ(DBchangeInfoElement(v6, want[6].data(), 3, INFO_BLOB), 0);
    check(o, "changed");
    DBObject* copy = DBcopyObject(o, p, 1, 1, 1, 0, 0, 0, 0, 0);
    ASSERT_NE(copy, nullptr);
    check(copy, "copied");
    // Saving comes before closing because the test reads the file again. After the close all
    // handles from above are stale, and objects are reached through the walk from the new root.
    ASSERT_EQ(DBsaveWorkfile(wf), 0);
    DBcloseWorkfile(wf);
    wf = DBopenWorkfile(path.c_str());
    ASSERT_NE(wf, nullptr);
    int objects = 0;
    for (DBSegment* s = DBfirstSegment(wf); s; s = DBnextSegment(s))
        for (DBPlan* q = DBfirstPlanOfSegment(s); q; q = DBnextPlanOfSegment(q))
            for (DBObject* x = DBfirstObjectOfPlan(q); x; x = DBnextObjectOfPlan(x)) {
                check(x, "loaded");
                ++objects;
            }
    // Counts the original and its copy. Without this check the loop above would also succeed on a
    // work file that came back empty.
    EXPECT_EQ(objects, 2);
}

TEST_F(WorkFileTest, ObjectKeysOfEveryCountReadBackWhole) {
    DBPlan* p = plan(1, "P");
    // The room of 256 exceeds the limit of 200 keys, so the result is not cut. A failed read gives
    // the single key -1, which occurs in none of the expected lists.
    auto keysOf = [](DBObject* o) {
        int16_t k[256];
        int n = 256;
        if (DBreturnObjectKeys(o, &n, k) != 0) return std::vector<int16_t>{-1};
        return std::vector<int16_t>(k, k + n);
    };
    // The keys of one object rise in steps of 37 from about -15000, so they are all different.
    // Deleting by value then removes exactly the two keys intended.
    auto made = [](std::size_t n, int seed) {
        std::vector<int16_t> k(n);
        for (std::size_t i = 0; i < n; ++i)
            k[i] = static_cast<int16_t>((static_cast<int>(i) * 37 + seed) % 30000 - 15000);
        return k;
    };
    // Counts on both sides of what an object holds inside its record, up to the limit of 200.
    const std::size_t counts[] = {0, 1, 7, 8, 9, 17, 200};
    std::vector<DBObject*> objects;
    std::vector<std::vector<int16_t>> want;
    for (std::size_t c = 0; c < std::size(counts); ++c) {
        want.push_back(made(counts[c], static_cast<int>(c)));
        objects.push_back(DBaddObject(p, want[c].data(), static_cast<int>(counts[c])));
        ASSERT_NE(objects[c], nullptr);
    }
    // Growing past the inside by adding, shrinking by deleting, and an object's own keys added again.
    int16_t more[3] = {901, 902, 903};
    // Object 3 grows from 8 keys to 11, and object 4 shrinks from 9 to 7 by losing the keys at
    // positions 3 and 4.
    ASSERT_EQ(DBaddObjectKeys(objects[3], 3, more), 0);
    want[3].insert(want[3].end(), more, more + 3);
    ASSERT_EQ(DBdeleteObjectKeys(objects[4], 2, want[4].data() + 3), 0);
    want[4].erase(want[4].begin() + 3, want[4].begin() + 5);
    EXPECT_EQ(DBaddObjectKeys(objects[6], 1, more), 1) << "beyond 200 keys";
    // The 7 keys are read back from the object and appended to it again, which makes 14. The old
    // ones must stay intact while the object makes room for the new.
    std::vector<int16_t> own = keysOf(objects[2]);
    ASSERT_EQ(DBaddObjectKeys(objects[2], static_cast<int>(own.size()), own.data()), 0);
    want[2].insert(want[2].end(), own.begin(), own.end());
    for (std::size_t c = 0; c < objects.size(); ++c)
        EXPECT_EQ(keysOf(objects[c]), want[c]) << "changed, object " << c;
    // Object 5 has 17 keys, more than fit inside the record, so the copy has to take over the keys
    // kept outside as well.
    DBObject* copy = DBcopyObject(objects[5], p, 1, 1, 1, 0, 0, 0, 0, 0);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(keysOf(copy), want[5]);
    objects.push_back(copy);
    want.push_back(want[5]);
    ASSERT_EQ(DBsaveWorkfile(wf), 0);
    DBcloseWorkfile(wf);
    wf = DBopenWorkfile(path.c_str());
    ASSERT_NE(wf, nullptr);
    std::vector<std::vector<int16_t>> loaded;
    for (DBSegment* s = DBfirstSegment(wf); s; s = DBnextSegment(s))
        for (DBPlan* q = DBfirstPlanOfSegment(s); q; q = DBnextPlanOfSegment(q))
            for (DBObject* x = DBfirstObjectOfPlan(q); x; x = DBnextObjectOfPlan(x))
                loaded.push_back(keysOf(x));
    // Both lists are sorted by content because the test is about the keys and not about the order
    // of the objects after loading. The copy is part of the expected list.
    std::sort(loaded.begin(), loaded.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(loaded, want);
}

// Records differ from information elements in that names may repeat: "DIR" and "dir" live side by
// side on one plan, and the lookup returns the first of them.
TEST_F(WorkFileTest, InformationRecordsKeepOrderAndOwners) {
    DBPlan* p = plan(1, "P");
    DBInfoRecord* a = DBaddInformationRecord(p, "DIR", "a", 2);
    DBInfoRecord* b = DBaddInformationRecord(p, "dir", "bb", 3);
    DBInfoRecord* c = DBaddInformationRecord(wf, "Root", "r", 2);
    EXPECT_EQ(DBfindInformationRecord(p, "Dir"), a);
    EXPECT_EQ(DBnextInformationRecord(a), b);
    EXPECT_EQ(DBlastInformationRecord(p), b);
    EXPECT_EQ(DBprevInformationRecord(b), a);
    EXPECT_EQ(DBfirstInformationRecord(wf), c);
    char name[10], value[2];
    // The lengths carry the room in and the used length out. The value "bb" needs 3 bytes but has
    // 2, so "b" and the NUL arrive and the length says 2.
    int nl = sizeof name, vl = sizeof value;
    DBreturnInformationRecord(b, name, &nl, value, &vl);
    EXPECT_STREQ(name, "dir");
    EXPECT_EQ(vl, 2);
    EXPECT_EQ(value[1], 0); // a cut text keeps its NUL
    nl = 0;
    // Without buffers the call tells the length of the name, 3 for "dir". That does not include
    // the NUL, so a caller has to add one when allocating.
    DBreturnInformationRecord(b, nullptr, &nl, nullptr, nullptr);
    EXPECT_EQ(nl, 3);
    EXPECT_EQ(DBchangeInformationRecord(wf, a, "changed", 8), 0);
    // The record belongs to the plan, so naming the root as its item is refused with 1 and the
    // record stays. The change just above accepts the root.
    EXPECT_EQ(DBdeleteInformationRecord(wf, a), 1); // not the record's item
    EXPECT_EQ(DBdeleteInformationRecord(p, a), 0);
    EXPECT_EQ(DBreturnPointerTyp(a), PT_NONE);
    EXPECT_EQ(DBfirstInformationRecord(p), b);
}

TEST_F(WorkFileTest, SetsRelateMastersAndMembers) {
    DBPlan* p = plan(1, "P");
    DBObject* so = DBaddObject(p, nullptr, 0);
    DBObject* m1 = DBaddObject(p, nullptr, 0);
    DBObject* m2 = DBaddObject(p, nullptr, 0);
    DBSet* set = DBaddSet(so, "Flurstueck", 1);
    DBSetMember* e1 = DBaddMemberElement(m1, set, 0, 0);
    DBSetMember* e2 = DBaddMemberElement(m2, set, 0, 0);
    // The call returns null because there is no object to hold an entry, yet the set records the
    // relation, which is why it counts 3 members below. The first half of the identifier comes
    // before the second here, the other way round than in DBfindID.
    EXPECT_EQ(DBaddMemberElement(nullptr, set, 0x40000000, 5), nullptr); // by identifier, not loaded
    EXPECT_EQ(DBfindSetElementByName(so, "FLURSTUECK"), set);
    SetSettings ss{};
    DBreturnSetSettings(set, &ss);
    EXPECT_EQ(ss.memberCount, 3);
    EXPECT_EQ(ss.flags, 1);
    SetRelation rel[4];
    // The relations come in the order in which they were added. The third has an identifier but no
    // object, so a null object must be expected when reading the list.
    ASSERT_EQ(DBreturnSetMembers(set, rel, 4), 3);
    EXPECT_EQ(rel[0].object, m1);
    EXPECT_EQ(rel[2].object, nullptr);
    EXPECT_EQ(rel[2].idSecond, 5u);
    EXPECT_EQ(DBfirstMemberOfConnection(set), e1);
    EXPECT_EQ(DBnextMemberOfConnection(e1), e2);
    EXPECT_EQ(DBfirstMemberElementOfObject(m2), e2);
    SetRelation back{};
    EXPECT_EQ(DBreturnSetOfMemberElement(e1, &back), 0);
    EXPECT_EQ(back.object, so);
    // Disconnecting also destroys the entry in the member object, so e1 becomes stale. A second
    // attempt finds nothing to separate, returns 1 and leaves an error behind for
    // DBreturnLastError.
    EXPECT_EQ(DBdisconnectMember(set, m1, 0, 0), 0);
    EXPECT_EQ(DBreturnPointerTyp(e1), PT_NONE);
    EXPECT_EQ(DBdisconnectMember(set, m1, 0, 0), 1);
    EXPECT_NE(DBreturnLastError(set), 0);
    // An entry whose set's object is deleted answers 1 and names no object.
    DBdeleteObject(so);
    EXPECT_EQ(DBreturnSetOfMemberElement(e2, &back), 1);
    EXPECT_EQ(back.object, nullptr);
    // Removing the set itself leaves the entries without a set.
    DBdeleteObjectReal(so);
    EXPECT_EQ(DBreturnSetOfMemberElement(e2, &back), 1);
    // A reverse entry finds its set by the set object's identifier.
    DBObject* so2 = DBaddObject(p, nullptr, 0);
    ObjectSettings o2{}, om{};
    DBreturnObjectSettings(so2, &o2);
    DBreturnObjectSettings(m2, &om);
    DBSet* set2 = DBaddSet(so2, "", 0);
    // The set notes m2 by identifier, without an object. The entry made next in m2 names the set's
    // object by identifier too, and the two sides must find each other. DBaddMaster takes the
    // second half of the identifier first.
    DBaddMasterElement(nullptr, set2, om.idFirst, om.idSecond);
    DBSetMaster* rev = DBaddMaster(m2, o2.idSecond, o2.idFirst);
    EXPECT_EQ(DBreturnSetOfMasterElement(rev, &back), 0);
    EXPECT_EQ(back.object, so2);
    EXPECT_EQ(DBfirstMasterOfConnection(set2), rev);
}

TEST_F(WorkFileTest, OpenItemsAndSelectionArePerRoot) {
    DBPlan* p = plan(1, "P");
    // The plan has to be selectable for the bulk selections below to consider its objects.
    DBmodifySegmentSelectability(p, 1);
    int16_t k1[] = {10}, k2[] = {20};
    DBObject* a = DBaddObject(p, k1, 1);
    DBObject* b = DBaddObject(p, k2, 1);
    DBString* s = DBaddString(a, 0, 1, 0);
    double xyz[3] = {1, 1, 0};
    DBPoint* q = DBaddPointExisting(s, xyz, 3, 0, 0, 0);
    double xyz2[3] = {50, 50, 0};
    DBaddPointExisting(DBaddString(b, 0, 1, 0), xyz2, 3, 0, 0, 0);
    DBsetOpen(wf, q);
    EXPECT_EQ(DBgetOpen(wf), q);
    EXPECT_EQ(DBgetOpenElement(wf), s);
    EXPECT_EQ(DBgetOpenObject(wf), a);
    EXPECT_EQ(DBgetOpenPlan(wf), p);
    EXPECT_EQ(DBgetOpenSegment(wf), DBsegmentFromID(wf, 1));
    EXPECT_NE(DBsetOpenPlan(wf, reinterpret_cast<DBPlan*>(a)), 0); // the wrong kind is refused
    // Opening an item higher up closes what was open below it, so the object is no longer open.
    DBsetOpen(wf, p);
    EXPECT_EQ(DBgetOpenObject(wf), nullptr);

    // The rows work on one running selection: {a}, then {a, b}, then {b}, then {b, a}, then {a}.
    // With SEL_XOR the object a comes back at the end, so the list keeps the order of selection
    // and not that of the plan.
    struct Case {
        int mode;
        int16_t key;
        std::vector<DBObject*> after;
    } cases[] = {
        {SEL_NEW, 10, {a}},    {SEL_IOR, 20, {a, b}}, {SEL_NOT, 10, {b}},
        {SEL_XOR, 10, {b, a}}, {SEL_AND, 10, {a}},
    };
    for (const Case& c : cases) {
        DBselectObjectsByKeylist(wf, c.mode, &c.key, 1);
        std::vector<DBObject*> got;
        for (DBObject* o = DBfirstObjectOfSelectionList(wf); o; o = DBnextObjectOfSelectionList(o))
            got.push_back(o);
        EXPECT_EQ(got, c.after) << "mode " << c.mode;
    }
    // The corners are given from high to low, so the call has to order them itself. The point of b
    // at (50, 50) lies inside and the one of a at (1, 1) outside.
    DBselectObjectsByArea(wf, SEL_NEW, 60, 60, 40, 40);
    EXPECT_EQ(DBfirstObjectOfSelectionList(wf), b);
    EXPECT_EQ(DBcountSelectedObjects(wf), 1);
    // The saved selection is a separate allocation. It survives deselecting everything and has to
    // be released with Free by the caller.
    DBObject** saved = DBsaveSelection(wf);
    DBdeselectAll(wf);
    DBrestoreSelection(wf, saved);
    Free(saved);
    EXPECT_TRUE(DBobjectIsSelected(b));
    // An unselectable plan takes no part in bulk selection.
    DBmodifySegmentSelectability(p, 0);
    DBselectAllSelectableSegments(wf);
    // b is still selected from before, and a is not added, because its plan is no longer
    // selectable.
    EXPECT_EQ(DBcountSelectedObjects(wf), 1);

    // A thread root has its own open items and selection, on the same work file.
    WorkFile* tr = DBcreateRoot4thread(wf);
    ASSERT_NE(tr, nullptr);
    EXPECT_EQ(DBowner(tr), wf);
    EXPECT_EQ(DBowner(wf), nullptr);
    EXPECT_EQ(DBgetOpenPlan(tr), nullptr);
    EXPECT_EQ(DBcountSelectedObjects(tr), 0);
    EXPECT_EQ(DBfirstSegment(tr), DBfirstSegment(wf));
    EXPECT_EQ(SYSparseObjectRef(tr, ref(a).c_str(), PT_OBJECT), a);
    // The object is opened in the thread root but deleted without naming a root. The deletion
    // therefore has to reach the open items of all roots. The selection of wf holds b and stays at
    // 1.
    DBsetOpen(tr, a);
    DBdeleteObjectReal(a); // deletion clears the open items of every root of the work file
    EXPECT_EQ(DBgetOpenObject(tr), nullptr);
    EXPECT_EQ(DBcountSelectedObjects(wf), 1);
    // The text is taken before the release because the root is gone afterwards.
    std::string trText = ref(tr);
    EXPECT_EQ(DBreleaseRoot4thread(tr), 0);
    EXPECT_EQ(SYSparseObjectRef(wf, trText.c_str(), PT_ROOT), nullptr);
    EXPECT_EQ(DBreleaseRoot4thread(wf), ERR_NO_WORKFILE); // a session root is no thread root
}

TEST_F(WorkFileTest, CopiesTransformAndKeepSettings) {
    DBPlan* p = plan(1, "P");
    int16_t k[] = {3};
    DBObject* o = DBaddObject(p, k, 1);
    DBString* s = DBaddString(o, 1, 5, 6);
    double a[3] = {1, 0, 2}, b[3] = {2, 0, 2};
    DBPoint* q = DBaddPointExisting(s, a, 3, 0, 0, 1);
    DBaddPointExisting(s, b, 1, 0, 0, 1);
    DBaddInformationRecord(q, "R", "x", 2);
    DBaddText(o, 1, 0, 0, 0, 0, 0, 0, 1, 83, 0, "T", nullptr, 0, 1);
    DBaddInfo(o, "NAM", "n", 2);
    // The scale factors come first, then the shift, the angle and a last argument of 1. Here the
    // information record of the point comes along, whereas the element copy further down passes 0
    // there and gets none.
    DBObject* c = DBcopyObject(o, p, 2, 2, 1, 10, 0, 0, 3.141592653589793 / 2, 1);
    ASSERT_NE(c, nullptr);
    ObjectSettings so{}, sc{};
    DBreturnObjectSettings(o, &so);
    DBreturnObjectSettings(c, &sc);
    EXPECT_NE(sc.idSecond, so.idSecond); // a new identifier
    EXPECT_EQ(sc.keyCount, 1);
    DBString* cs = DBfirstStringElementOfObject(c);
    StringSettings ss{};
    DBreturnStringSettings(cs, &ss);
    EXPECT_EQ(ss.dky, 5);
    EXPECT_EQ(ss.dka, 6);
    EXPECT_EQ(ss.pointCount, 2);
    PointSettings ps{};
    DBreturnPointSettings(DBfirstPointOfString(cs), &ps);
    EXPECT_NEAR(ps.x, 10, 1e-9); // (1,0) scaled by 2 and turned by 90 degrees is (0,2), then shifted
    EXPECT_NEAR(ps.y, 2, 1e-9);
    EXPECT_EQ(ps.infoRecordCount, 1);
    TextSettings ts{};
    DBreturnTextSettings(DBfirstTextElementOfObject(c), &ts);
    EXPECT_EQ(ts.size, 83); // text sizes are never scaled
    EXPECT_NE(DBinfoElementOfObjectByName(c, "NAM"), nullptr);
    // Plain factors 1 with nine zero words: an untransformed copy; factor 0 counts as 1.
    DBElement* e = DBcopyElement(s, c, 0, 0, 0, 0, 0, 0, 0, 0);
    DBreturnPointSettings(DBfirstPointOfString(e), &ps);
    // The first point keeps its x of 1. If the factors of 0 were applied as they stand, all
    // coordinates would collapse to 0.
    EXPECT_EQ(ps.x, 1);
    EXPECT_EQ(ps.infoRecordCount, 0);
    // Moving changes the element in place. The point at (1, 0) shifted by (5, 5) must read (6, 5).
    DBmoveElement(e, 1, 1, 1, 5, 5, 0, 0);
    DBreturnPointSettings(DBfirstPointOfString(e), &ps);
    EXPECT_EQ(ps.x, 6);
    EXPECT_EQ(ps.y, 5);
}

TEST_F(WorkFileTest, ClassesAreFoundByNamePathAndKeys) {
    DBPlan* cp = plan(SEG_CLASSES, "SYSTEM");
    // A class is an ordinary object in the class segment: its keys identify it, "NAM" holds its
    // name and "OKL" the name of its superclass. The superclass is found by name ignoring case, as
    // "gebaeude" for the garage shows.
    auto cls = [&](const char* name, const char* super, std::vector<int16_t> keys) {
        DBObject* c = DBaddObject(cp, keys.data(), static_cast<int>(keys.size()));
        DBaddInfo(c, "NAM", name, static_cast<int>(std::strlen(name) + 1));
        DBaddInfo(c, "OKL", super, static_cast<int>(std::strlen(super) + 1));
        return c;
    };
    DBObject* root = cls("Objekt", "", {1});
    DBObject* building = cls("Gebaeude", "Objekt", {20, 21});
    DBObject* garage = cls("Garage", "gebaeude", {22});
    EXPECT_EQ(DBclassClassobjectByName(wf, "GARAGE"), garage);
    // A path runs from an ancestor down to the class and may leave out levels, here "Gebaeude". In
    // the opposite direction it finds nothing.
    EXPECT_EQ(DBclassClassobjectByName(wf, "Objekt|Garage"), garage);
    EXPECT_EQ(DBclassClassobjectByName(wf, "Garage|Objekt"), nullptr);
    EXPECT_EQ(DBclassClassobjectByName(wf, "Nichts"), nullptr);
    EXPECT_EQ(DBclassSuperOfClass(garage), building);
    EXPECT_EQ(DBclassSuperOfClass(root), root); // the top is its own superclass
    // The keys are given in the reverse of the order in which the class holds them. The lookup
    // must still find it, so the order of keys does not matter.
    int16_t keys[] = {21, 20};
    EXPECT_EQ(DBclassClassobjectByKeys(wf, 2, keys), building);
    DBObject* o = DBaddObject(plan(1, "P"), keys, 2);
    EXPECT_EQ(DBclassObjectOfObject(o), building);
    // For an object that is itself a class, the answer is its superclass and not a class looked up
    // by its keys.
    EXPECT_EQ(DBclassObjectOfObject(garage), building);
    EXPECT_STREQ(DBclassNameOfClass(garage), "Garage");
    char name[4];
    EXPECT_EQ(DBclassNameOfClass(wf, garage, name, sizeof name), 0);
    EXPECT_STREQ(name, "Gar");
    // After the removal from the key table, objects with these keys have no class, although the
    // class object still exists.
    EXPECT_EQ(DBremoveClassObjectFromKeyHashTable(building), 0);
    EXPECT_EQ(DBclassObjectOfObject(o), nullptr);
    DBObject* twin = cls("Zwilling", "Objekt", {20, 21});
    // The twin took over keys 20 and 21 while they were free, so the building cannot be entered
    // again until the twin is deleted.
    EXPECT_EQ(DBinsertClassObject2KeyHashTable(building), 1); // another class holds those keys
    DBdeleteClassObject(twin, 0);
    EXPECT_EQ(DBinsertClassObject2KeyHashTable(building), 0);
    EXPECT_EQ(DBclassObjectOfObject(o), building);
    EXPECT_EQ(DBclassObjectOfObject(nullptr), nullptr);
}

TEST_F(WorkFileTest, EventsRunTheRegisteredCommandsOfSegment65520) {
    DBPlan* ep = plan(SEG_EVENTS, "Events");
    // The key of an object in this segment is the number of the event, and its "NAM" element is
    // the command to run.
    int16_t nine = 9, eight = 8;
    DBaddInfo(DBaddObject(ep, &nine, 1), "NAM", "Zoom %s 100%%", 14);
    DBaddInfo(DBaddObject(ep, &eight, 1), "NAM", "Bye", 4);
    DBObject* gone = DBaddObject(ep, &nine, 1);
    DBaddInfo(gone, "NAM", "Deleted", 8);
    // This command has the same event number but its object is marked as deleted. Event 9 must
    // therefore run one command and not two.
    DBdeleteObject(gone);
    DBPlan* loaded = plan(1, "Flur 7");
    // Static, so that the lambda can fill it without a capture. It outlives the test body and is
    // therefore cleared before use.
    static std::vector<std::string> ran;
    ran.clear();
    SequenceRunner runner = [](WorkFile*, const char* text) {
        ran.emplace_back(text);
        return 0;
    };
    EXPECT_EQ(DBdoEvents(9, wf, loaded, nullptr, runner), 1);
    ASSERT_EQ(ran.size(), 1u);
    // The template is not treated as a printf format: "%%" stays as two characters. The plan name
    // contains a space and is put in quotes so that it remains one word.
    EXPECT_EQ(ran[0], "Zoom \"Flur 7\" 100%%"); // only "%s" is replaced, by one word
    EXPECT_EQ(DBdoEvents(8, wf, nullptr, nullptr, runner), 1);
    EXPECT_EQ(ran.back(), "Bye");
    EXPECT_EQ(DBdoEvents(8, wf, nullptr, nullptr, nullptr), 0); // event 8 without a runner runs nothing
    EXPECT_EQ(DBdoEvents(5, wf, nullptr, nullptr, runner), 0);
}

// A plan's name is data: it reaches the event's command as one literal word, in a quoted template or not,
// and a name that cannot be one word (a line break) runs nothing of that event.
TEST_F(WorkFileTest, EventCommandsTakeThePlanNameAsOneLiteralWord) {
    DBPlan* ep = plan(SEG_EVENTS, "Events");
    int16_t nine = 9;
    DBaddInfo(DBaddObject(ep, &nine, 1), "NAM", "Zoom %s", 8);
    DBaddInfo(DBaddObject(ep, &nine, 1), "NAM", "Echo \"geladen: %s\"", 19);
    static std::vector<std::string> ran;
    SequenceRunner runner = [](WorkFile*, const char* text) {
        ran.emplace_back(text);
        return 0;
    };
    // In the bare template the name is wrapped in quotes, in the quoted one it goes inside those
    // already there. Quotes within the name are doubled in both cases. "%Projekt%" must arrive
    // unchanged, without being replaced as a variable.
    struct Case {
        const char* name;
        const char* bare;   // the first command
        const char* quoted; // the second
    } cases[] = {
        {"s_concat(EVAL UATED).RUZ", "Zoom \"s_concat(EVAL UATED).RUZ\"",
         "Echo \"geladen: s_concat(EVAL UATED).RUZ\""},
        {"io_putRawData(\"TestEcho X\")", "Zoom \"io_putRawData(\"\"TestEcho X\"\")\"",
         "Echo \"geladen: io_putRawData(\"\"TestEcho X\"\")\""},
        {"%Projekt%", "Zoom \"%Projekt%\"", "Echo \"geladen: %Projekt%\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DBPlan* p = plan(1, c.name);
        ran.clear();
        EXPECT_EQ(DBdoEvents(9, wf, p, nullptr, runner), 2);
        ASSERT_EQ(ran.size(), 2u);
        EXPECT_EQ(ran[0], c.bare);
        EXPECT_EQ(ran[1], c.quoted);
        // Split as a command line, the name is one word as it stands.
        char* fixed[4];
        // The parser gets a fixed array of four words through a pointer that it may change.
        // SYSfreeArgs therefore receives both the current array and the fixed one.
        char** words = fixed;
        ASSERT_EQ(SYSparseArgs(&words, 4, ran[0].c_str()), 2);
        // Parsing takes off the outer quotes and turns doubled ones back into single ones. The
        // word must equal the plan name exactly.
        EXPECT_STREQ(words[1], c.name);
        SYSfreeArgs(words, 2, fixed);
    }
    // Both kinds of line break are tried. Two commands are registered for event 9, and neither may
    // run, so the count is 0 and the runner is not called.
    for (const char* name : {"Flur\nio_putRawData(TestEcho X)", "Flur\rTestEcho X"}) {
        DBPlan* p = plan(2, name);
        ran.clear();
        EXPECT_EQ(DBdoEvents(9, wf, p, nullptr, runner), 0);
        EXPECT_TRUE(ran.empty());
    }
}

TEST_F(WorkFileTest, DeleteDatabaseKeepsTheSystemStores) {
    plan(1, "User");
    plan(SEG_CLASSES, "Classes");
    plan(SEG_VARIABLES, "Blocks");
    plan(SEG_TRASH, "Trash");
    // The trash is emptied together with the user's segment, although it has a special segment
    // number as well. The plans of classes and variables remain.
    ASSERT_EQ(DBdeleteDatabase(wf), 0);
    EXPECT_EQ(DBfirstPlanOfSegment(DBsegmentFromID(wf, 1)), nullptr);
    EXPECT_EQ(DBfirstPlanOfSegment(DBsegmentFromID(wf, SEG_TRASH)), nullptr);
    EXPECT_NE(DBfirstPlanOfSegment(DBsegmentFromID(wf, SEG_CLASSES)), nullptr);
    EXPECT_NE(DBfirstPlanOfSegment(DBsegmentFromID(wf, SEG_VARIABLES)), nullptr);
}

} // namespace

// The text buffer belongs to its session: a work file opened after another was closed starts without it.
TEST_F(WorkFileTest, TheTextBufferEndsWithItsSession) {
    ASSERT_EQ(DBsetTextbufferContents(wf, "Flurstück 12/3"), 0);
    char buffer[64];
    // The length is counted in bytes without the NUL: the text has 14 characters, and the "ü"
    // takes two bytes in UTF-8, which makes 15.
    EXPECT_EQ(DBgetTextbufferContents(wf, buffer, sizeof buffer), 15);
    EXPECT_STREQ(buffer, "Flurstück 12/3");
    DBcloseWorkfile(wf);
    wf = DBopenWorkfile(path.c_str());
    ASSERT_NE(wf, nullptr);
    // The same file is opened again, so a leftover could come only from the earlier session. An
    // empty text buffer answers 0 and still writes a terminated string, which the next check
    // relies on.
    EXPECT_EQ(DBgetTextbufferContents(wf, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
}
