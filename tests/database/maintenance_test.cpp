// Maintenance operations of the work file.
#include <cstring>
#include <set>
#include <thread>

#include "fixture.h"

namespace {

// Exercises operations on a whole work file and values derived from its content: new ids,
// clearing, reindexing, selection, expanded texts, text widths, walks by several threads and
// display objects. Each test builds a little content, runs the operation and reads the result back
// through navigation, counts or text buffers. Steps within a test often lean on state left by
// earlier ones, such as the open plan or the current selection.
TEST_F(WorkFileTest, UuidsAreVersionFourAndDistinct) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        // 36 characters and the NUL.
        char text[37];
        unsigned char bytes[16];
        ASSERT_EQ(DBnewUUID(wf, text, bytes), 0);
        ASSERT_EQ(std::strlen(text), 36u);
        // Dashes stand at 8 and 13, so character 14 opens the third group. It is the version
        // digit, the same four bits as the upper half of byte 6; the top two bits of byte 8 must
        // be 10, the variant.
        EXPECT_EQ(text[14], '4');
        EXPECT_EQ(bytes[6] >> 4, 4);
        EXPECT_EQ(bytes[8] & 0xC0, 0x80);
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 100u);
    EXPECT_EQ(DBnewUUID(wf, nullptr, nullptr), 0);
}

TEST_F(WorkFileTest, ClearWorkspaceKeepsWhatItMust) {
    struct Case {
        int all;
        std::vector<int> kept;
    } cases[] = {
        {0, {SEG_CLASSES, SEG_WINDOW_MENUS, SEG_EVENTS, SEG_VARIABLES}},
        {1, {SEG_CLASSES, SEG_WINDOW_MENUS, SEG_VARIABLES}},
    };
    for (const Case& c : cases) {
        // Filled anew for each row, because the clearing before it removed most of these segments.
        for (int n :
             {1, 150, 64998, int(SEG_CLASSES), int(SEG_WINDOW_MENUS), int(SEG_EVENTS), int(SEG_VARIABLES)})
            plan(n, "P");
        // Non-zero means done here, unlike the calls that report success with 0.
        EXPECT_NE(SYSclearWorkspace(wf, c.all), 0);
        std::vector<int> left;
        for (DBSegment* s = DBfirstSegment(wf); s; s = DBnextSegment(s))
            left.push_back(DBidFromSegment(s));
        // Vectors are compared, so the order in which the segments are walked counts as well as
        // which ones are left.
        EXPECT_EQ(left, c.kept) << "all " << c.all;
    }
}

TEST_F(WorkFileTest, LoadingMarkTextScaleReindexAndSegmentSelection) {
    // The call returns the status in force before it: 0 at first, then the 1 just set.
    EXPECT_EQ(DBsetLoadingStatus(wf, 1), 0);
    EXPECT_EQ(DBsetLoadingStatus(wf, 0), 1);
    DBPlan* p = plan(4, "P"); // scale 500
    DBmodifySegmentSelectability(p, 1);
    int16_t k1 = 5, k2 = 50;
    DBObject* a = DBaddObject(p, &k1, 1);
    DBObject* b = DBaddObject(p, &k2, 1);
    DBObject* other = DBaddObject(plan(6, "Q"), &k1, 1);
    EXPECT_EQ(DBgetTextScale(a), 500);
    // The root has no scale of its own: it answers 1 until a plan is open and then that plan's
    // 500, while an object answers with the scale of its own plan.
    EXPECT_EQ(DBgetTextScale(wf), 1.0);
    DBsetOpenPlan(wf, p);
    EXPECT_EQ(DBgetTextScale(wf), 500);
    ObjectSettings os{};
    DBreturnObjectSettings(b, &os);
    ASSERT_EQ(DBreIndex(wf), 0);
    // The second half of the id is passed before the first.
    EXPECT_EQ(DBfindID(wf, os.idSecond, os.idFirst), b);
    DBSegment* s4 = DBsegmentFromID(wf, 4);
    // Range 0 to 10 takes a with key 5, the full range then adds b, and 40 to 60 under AND keeps
    // only b with key 50. The object in segment 6 also has key 5 and must stay out.
    DBselectSegmentObjectsByKeygroup(s4, SEL_NEW, 0, 10);
    EXPECT_EQ(DBcountSelectedObjects(wf), 1);
    EXPECT_TRUE(DBobjectIsSelected(a));
    EXPECT_FALSE(DBobjectIsSelected(other));
    DBselectSegmentObjectsByKeygroup(s4, SEL_IOR, 0, 32767);
    EXPECT_EQ(DBcountSelectedObjects(wf), 2);
    DBselectSegmentObjectsByKeygroup(s4, SEL_AND, 40, 60);
    EXPECT_EQ(DBfirstObjectOfSelectionList(wf), b);
    EXPECT_EQ(DBcountSelectedObjects(wf), 1);
    EXPECT_EQ(DBdumpRoot(wf, 3), 0);
}

} // namespace

namespace {

TEST_F(WorkFileTest, AttributeTextsShowTheirObjectsValues) {
    DBObject* o = DBaddObject(plan(1, "P"), nullptr, 0);
    DBaddInfo(o, "Nummer", "17/3", 5);
    uint32_t area = 250;
    DBaddInfo(o, "Flaeche", &area, 4, INFO_ULONG);
    // Names between percent signs are matched without regard to case, and "%%" gives one percent
    // sign. An unknown name expands to nothing, an unclosed one stays as written, and with
    // attribute 0 the whole content is left as it is.
    struct Case {
        const char* content;
        int attribute;
        const char* shown;
    } cases[] = {
        {"Flst. %NUMMER%", 1, "Flst. 17/3"},
        {"%Flaeche% m2, 100%%", 1, "250 m2, 100%"},
        {"%Fehlt%x", 1, "x"},
        {"offen %Nummer", 1, "offen %Nummer"},
        {"Flst. %NUMMER%", 0, "Flst. %NUMMER%"},
    };
    for (const Case& c : cases) {
        DBText* t = DBaddText(o, 1, 0, 0, 0, 0, 0, 0, 1, 250, 0, c.content, nullptr, c.attribute, 1);
        char buf[64];
        ASSERT_EQ(DBreturnExpandedText(t, buf, sizeof buf), 0);
        EXPECT_STREQ(buf, c.shown);
        int n = 0;
        // Asks for the length alone, counted without the NUL, so that a caller can size a buffer.
        DBreturnExpandedText(t, &n, nullptr);
        EXPECT_EQ(n, static_cast<int>(std::strlen(c.shown)));
        char small[5];
        DBreturnTextString(t, small, sizeof small);
        // DBreturnTextString gives the unexpanded content, hence the comparison with content
        // rather than shown; five bytes hold four characters and the NUL.
        EXPECT_EQ(std::strlen(small), std::min<std::size_t>(4, std::strlen(c.content)));
    }
}

// A measured line's label: "$" paths of the text's object, with ":resN" as N decimals; "$len" of the object
// is its strings' length together (a measured chain of pieces).
TEST_F(WorkFileTest, AttributeTextsShowLengthsWithTheirDecimals) {
    DBObject* o = DBaddObject(plan(1, "P"), nullptr, 0);
    DBaddInfo(o, "Nummer", "17/3", 5);
    uint32_t area = 250;
    DBaddInfo(o, "Flaeche", &area, 4, INFO_ULONG);
    // From a to b is 5 (3 and 4 across), from b to c is 6, together 11.
    double a[3] = {0, 0, 0}, b[3] = {3, 4, 0}, c[3] = {3, 10, 0};
    DBString* first = DBaddString(o, 0, 1, 0);
    DBaddPointExisting(first, a, 3, 0, 0, 0);
    DBaddPointExisting(first, b, 1, 0, 0, 0);
    DBString* second = DBaddString(o, 0, 1, 0);
    DBaddPointExisting(second, b, 3, 0, 0, 0);
    DBaddPointExisting(second, c, 1, 0, 0, 0);
    // The suffix is matched in either case and rounds only numbers: "17/3" stays as it is. A
    // missing string or a suffix without a number of decimals expands to nothing.
    struct Case {
        const char* content;
        const char* shown;
    } cases[] = {
        {"%$str.1.$len:res3%", "5.000"},
        {"%$str.2.$len:res1%\n%$len:res2%", "6.0\n11.00"},
        {"%$len%", "11"},
        {"%$str.1.$len:RES0% m", "5 m"},
        {"[%$str.3.$len:res3%]", "[]"},
        {"%Flaeche:res1% m2", "250.0 m2"},
        {"%Nummer:res2%", "17/3"},
        {"%$len:resx%", ""},
        {"%$x:res2%/%$y:res2%", "0.00/0.00"},
    };
    for (const Case& k : cases) {
        DBText* t = DBaddText(o, 1, 0, 0, 0, 0, 0, 0, 1, 250, 0, k.content, nullptr, 1, 1);
        char buf[64];
        ASSERT_EQ(DBreturnExpandedText(t, buf, sizeof buf), 0);
        EXPECT_STREQ(buf, k.shown) << k.content;
    }
    // The label follows its line: moved, the expansion shows the new length.
    PointSettings r{};
    DBPoint* end = DBlastPointOfString(second);
    // The settings are read first so that x and z go back unchanged. Moving y from 10 to 12 makes
    // the second string 8 long and the whole 13.
    ASSERT_EQ(DBreturnPointSettings(end, &r, 1), 0);
    r.y = 12;
    DBmodifyPointSettings(end, PM_COORDS, &r, 1);
    DBText* t =
        DBaddText(o, 1, 0, 0, 0, 0, 0, 0, 1, 250, 0, "%$str.2.$len:res3%\n%$len:res3%", nullptr, 1, 1);
    char buf[64];
    ASSERT_EQ(DBreturnExpandedText(t, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "8.000\n13.000");
}

TEST_F(WorkFileTest, TextLengthComesFromTheCharacterTable) {
    DBPlan* tab = plan(SEG_CHARACTER_TABLES, "Zeichen");
    // The glyph is found by font * 256 + character code, here 2 * 256 + 65 = 577; its width is the
    // element Breite.
    DBObject* g = DBaddTempObject(tab, nullptr, 0, 2 * 256 + 'A', 0);
    uint32_t w = 300;
    DBaddInfo(g, "Breite", &w, 4, INFO_ULONG);
    DBSegment* s = DBsegmentFromID(wf, SEG_CHARACTER_TABLES);
    double units = 0, widest = 0;
    EXPECT_DOUBLE_EQ(DBcalculateTextLen(s, "AA", 2, &units, &widest), 600);
    EXPECT_DOUBLE_EQ(widest, 300);
    // A character without a glyph counts 256 * 0.6 = 153.6, so "AB" is 453.6. The two bytes of 'ä'
    // count once, not twice.
    EXPECT_DOUBLE_EQ(DBcalculateTextLen(s, "AB", 2), 300 + 256 * 0.6); // a missing glyph
    EXPECT_DOUBLE_EQ(DBcalculateTextLen(s, "A", 3), 256 * 0.6);        // another font's table
    EXPECT_DOUBLE_EQ(DBcalculateTextLen(s, "\xC3\xA4", 2), 256 * 0.6); // one character, two bytes
    EXPECT_DOUBLE_EQ(DBcalculateTextLen(nullptr, "", 2), 0);
}

} // namespace

namespace {

TEST_F(WorkFileTest, ThreadRootsWalkTheSameWorkFileSideBySide) {
    DBPlan* p = plan(1, "P");
    DBmodifySegmentSelectability(p, 1);
    for (int i = 0; i < 200; ++i) {
        // 200 objects over four keys make 50 for each key, and five points each make the 1000
        // points that every thread must count.
        int16_t key = static_cast<int16_t>(i % 4);
        DBString* s = DBaddString(DBaddObject(p, &key, 1), 0, 1, 0);
        for (int k = 0; k < 5; ++k) {
            double xyz[3] = {double(i), double(k), 0};
            DBaddPointExisting(s, xyz, 1, 0, 0, 0);
        }
    }
    // Sized before the threads start; each worker writes only to its own index, so no lock is
    // needed.
    std::vector<int> points(4, 0), selected(4, 0);
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&, t] {
            WorkFile* root = DBcreateRoot4thread(wf);
            // The counts then stay 0 and the comparison after the join fails.
            if (!root) return;
            int16_t key = static_cast<int16_t>(t);
            DBselectObjectsByKeylist(root, SEL_NEW, &key, 1);
            selected[static_cast<std::size_t>(t)] = DBcountSelectedObjects(root);
            for (DBObject* o = DBfirstObjectOfPlan(p); o; o = DBnextObjectOfPlan(o)) {
                char text[32];
                SYSformatObjectRef(o, text);
                // The reference text must lead back to the very same object through this thread's
                // root; otherwise its points are not counted.
                if (SYSparseObjectRef(root, text, PT_OBJECT) != o) continue;
                for (DBPoint* q = DBfirstPointOfString(DBfirstStringElementOfObject(o)); q;
                     q = DBnextPointOfString(q))
                    ++points[static_cast<std::size_t>(t)];
            }
            DBreleaseRoot4thread(root);
        });
    // The results may be read only after the join.
    for (auto& w : workers)
        w.join();
    for (int t = 0; t < 4; ++t) {
        EXPECT_EQ(points[static_cast<std::size_t>(t)], 1000);
        EXPECT_EQ(selected[static_cast<std::size_t>(t)], 50);
    }
    EXPECT_EQ(DBcountSelectedObjects(wf), 0); // the session root's selection is its own
}

} // namespace

namespace {

TEST_F(WorkFileTest, DisplayObjectsAreClearedAndNeverSaved) {
    DBPlan* display = plan(SEG_REGISTER_AND_DISPLAY, "$Display");
    DBPlan* registered = plan(SEG_REGISTER_AND_DISPLAY, "Blatt 1");
    DBObject* shown = DBaddObject(display, nullptr, 0);
    DBaddObject(registered, nullptr, 0);
    // Saved while the display object still exists, so the missing plan after reopening shows that
    // saving itself leaves $Display out.
    ASSERT_EQ(DBsaveWorkfile(wf), 0);
    ASSERT_EQ(DBclearDisplayObjects(wf), 0);
    // Clearing removes the objects but keeps the plan, and the old handle must no longer pass as
    // any item. The other plan of the same segment keeps its object.
    EXPECT_EQ(DBreturnPointerTyp(shown), PT_NONE);
    EXPECT_EQ(DBfirstObjectOfPlan(display), nullptr);
    EXPECT_NE(DBfirstObjectOfPlan(registered), nullptr);
    reopen();
    DBSegment* s = DBsegmentFromID(wf, SEG_REGISTER_AND_DISPLAY);
    EXPECT_EQ(DBplanOfSegmentByName(s, "$Display"), nullptr);
    EXPECT_NE(DBplanOfSegmentByName(s, "Blatt 1"), nullptr);
}

} // namespace
