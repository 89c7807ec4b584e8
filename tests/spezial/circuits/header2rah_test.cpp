// Header2Rah on a small drawn title block: the corner markers, the placeholder texts and their field names,
// the "Range" markers, the frame file that replaces the CGM file, ONLY_SAVE, the refusals and the undo step.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "edit.h"
#include "session.h"

using namespace plans_session;
namespace fs = std::filesystem;

namespace {

// Checks a command that turns a drawn title block into a frame file. The fixture builds the plan
// kopf with one frame line and a row of texts and makes it the open plan, on which the command
// works. Tests take a snapshot of every text with its object's keys, run the command and compare a
// second snapshot, the plan settings or the saved file. Coordinates are compared through a factor,
// since the scaling depends on a command the session may lack. Most expectations rest on the
// placeholders and the range set up here.
struct TextSeen {
    std::string text;
    double x, y;
    float angle;
    int dky, size, font, mode;
    std::vector<int16_t> keys;
};

class Header2RahTest : public SessionTest {
  protected:
    DBPlan* plan = nullptr;
    void SetUp() override {
        SessionTest::SetUp();
        DBSegment* seg = DBaddSegment(ctx, 3);
        // The range from (0, 0) to (500, 200) is where the corner markers are expected later.
        plan = DBaddPlan(seg, "kopf", 1, 0, 0, 100, 500, 200, (plans.string() + "/").c_str(), 1, 0, 0, 3,
                         "DBB", 0.001);
        DBmodifySegmentSelectability(seg, 1);
        DBmodifySegmentSelectability(plan, 1);
        // Segment and plan must be open, as the command takes no plan name; without an open plan
        // it returns 1.
        DBsetOpenSegment(ctx, seg);
        DBsetOpenPlan(ctx, plan);
        // A frame line and a keyed object with the placeholders.
        int16_t k = 7;
        DBObject* frame = DBaddObject(plan, &k, 1);
        DBString* s = DBaddString(frame, 0, 5, 0);
        double a[3] = {1, 2, 0}, b[3] = {3, 4, 0};
        DBaddPointExisting(s, a, 3, 0, 0, 0);
        DBaddPointExisting(s, b, 1, 0, 0, 0);
        // Two keys that no other object here has, so a field text can be shown to have taken them
        // from the object of its placeholder.
        int16_t keys[2] = {40, 41};
        DBObject* texts = DBaddObject(plan, keys, 2);
        double x = 10;
        // The texts stand at x = 10, 20 and so on up to 80, in this order, and a later test counts
        // x in the same way. The two without a field name, %% and Titel, must survive the command.
        for (const char* t : {"%Bearbeiter%", "%1%", "%%", "%Sca%", "%SCA%", "%dat%", "%0,0%", "Titel"}) {
            DBaddText(texts, 12, x, 20, 0, 0.5f, 0.25f, 0, 3, 180, 0, t, nullptr, 0, 2);
            x += 10;
        }
    }
    // Copies everything it reads, so a snapshot stays valid after the command has deleted or
    // replaced the elements, and one from before can be compared with one from after.
    std::vector<TextSeen> texts() {
        std::vector<TextSeen> out;
        for (DBObject* o = DBfirstObjectOfPlan(plan); o; o = DBnextObjectOfPlan(o)) {
            // Goes in as the room in keys and comes back as the number of keys the object has, so
            // it must be set again for every object.
            int n = 10;
            int16_t keys[10];
            DBreturnObjectKeys(o, &n, keys);
            for (DBText* t = DBfirstTextElementOfObject(o); t; t = DBnextTextElementOfObject(t)) {
                TextSettings ts{};
                DBreturnTextSettings(t, &ts);
                char* c = DBreturnTextString(t);
                out.push_back({c, ts.x, ts.y, ts.angle, ts.dky, ts.size, ts.font, ts.mode,
                               std::vector<int16_t>(keys, keys + n)});
                // The string belongs to the caller; push_back has already copied it into the
                // std::string.
                Free(c);
            }
        }
        return out;
    }
    // Returns a pointer into the given vector, so the caller must keep that vector alive and
    // unchanged; with equal texts the first one is found.
    const TextSeen* find(const std::vector<TextSeen>& all, const std::string& text) {
        for (const TextSeen& t : all)
            if (t.text == text) return &t;
        return nullptr;
    }
    // The factor by which the session's "Transform" scales the plan (1 where it has no such command).
    double factor() { return SYSfindCommand("Transform") ? 1000.0 : 1.0; }
};

TEST_F(Header2RahTest, PlaceholdersBecomeFieldNamesOnObjectsOfTheirKeys) {
    EXPECT_EQ(run("Header2Rah\n"), 0) << Output::take();
    auto all = texts();
    // A name without a meaning of its own gets the prefix RA99 and a number the prefix RA. Upper
    // and lower case count: %Sca% gives Maszstab and %SCA% gives MASZSTAB.
    const std::map<std::string, std::string> want = {{"%Bearbeiter%", "RA99Bearbeiter"},
                                                     {"%1%", "RA1"},
                                                     {"%Sca%", "Maszstab"},
                                                     {"%SCA%", "MASZSTAB"},
                                                     {"%dat%", "DATUM"},
                                                     {"%0,0%", "ZEICHNUNG"}};
    double x = 10;
    for (const char* t : {"%Bearbeiter%", "%1%", "%%", "%Sca%", "%SCA%", "%dat%", "%0,0%", "Titel"}) {
        auto it = want.find(t);
        // What is missing from the map is a text that must stay as it is.
        if (it == want.end()) {
            const TextSeen* kept = find(all, t);
            ASSERT_NE(kept, nullptr) << t << " stays";
        } else {
            EXPECT_EQ(find(all, t), nullptr) << t << " is replaced";
            const TextSeen* f = find(all, it->second);
            ASSERT_NE(f, nullptr) << it->second;
            // The field text stands where its placeholder stood, after the scaling: %1% is second,
            // at x = 20, and so comes out at 20000 when the factor is 1000.
            EXPECT_NEAR(f->x, x * factor(), 1e-6) << it->second;
            EXPECT_NEAR(f->y, 20 * factor(), 1e-6);
            EXPECT_FLOAT_EQ(f->angle, 0.5f);
            EXPECT_EQ(f->size, 180);
            EXPECT_EQ(f->mode, 2);
            EXPECT_EQ(f->dky, 12);
            EXPECT_EQ(f->keys, (std::vector<int16_t>{40, 41}));
        }
        // Advances for the texts that stay as well, otherwise all later positions would be wrong.
        x += 10;
    }
}

TEST_F(Header2RahTest, CornerMarkersAndTheFrameFile) {
    EXPECT_EQ(run("Header2Rah\n"), 0) << Output::take();
    auto all = texts();
    // PLU1 marks the lower corner of the plan's range and PRO1 the opposite one, at (500, 200)
    // times the factor and turned by half a circle.
    const TextSeen* lu = find(all, "PLU1");
    const TextSeen* ro = find(all, "PRO1");
    ASSERT_NE(lu, nullptr);
    ASSERT_NE(ro, nullptr);
    EXPECT_NEAR(lu->x, 0, 1e-9);
    EXPECT_NEAR(lu->y, 0, 1e-9);
    EXPECT_NEAR(ro->x, 500 * factor(), 1e-6);
    EXPECT_NEAR(ro->y, 200 * factor(), 1e-6);
    EXPECT_FLOAT_EQ(lu->angle, 0.0f);
    EXPECT_FLOAT_EQ(ro->angle, 3.14159274f);
    EXPECT_EQ(lu->dky, 254);
    EXPECT_EQ(lu->size, 500);
    EXPECT_EQ(lu->font, 1);
    EXPECT_EQ(lu->mode, 1);
    // Markers stand on objects with the single key 9999, apart from the keys of the drawing.
    EXPECT_EQ(lu->keys, (std::vector<int16_t>{9999}));
    EXPECT_EQ(find(all, "CLU1"), nullptr) << "no Range, no range markers";
    // The CGM file became the frame file.
    EXPECT_FALSE(fs::exists(plans / "kopf.cgm"));
    ASSERT_TRUE(fs::exists(plans / "kopf.rah"));
    std::ifstream in(plans / "kopf.rah", std::ios::binary);
    unsigned char head[2] = {};
    in.read(reinterpret_cast<char*>(head), 2);
    // The upper four bits of a binary CGM command header are the element class, and BEGIN METAFILE
    // belongs to class 0.
    EXPECT_EQ(head[0] >> 4, 0) << "a binary CGM begins with the BEGIN METAFILE element";
    PlanSettings ps{};
    DBreturnPlanSettings(plan, &ps);
    // The command leaves the plan at scale 1000.
    EXPECT_DOUBLE_EQ(ps.scale, 1000.0);
}

TEST_F(Header2RahTest, SymbolsAreExplodedIntoTheirStrings) {
    DBSegment* defs = DBsegmentFromID(ctx, 65534);
    if (!defs) defs = DBaddSegment(ctx, 65534);
    DBPlan* sym = DBplanOfSegmentByName(defs, "stylesym");
    if (!sym) sym = DBaddPlan(defs, "stylesym", 1, -10, -10, 1, 10, 10, "SYSTEM\\", 1, 0, 0, 3, "", 0.001);
    // The command replaces a symbol by the strings of its definition, so symbol 5 needs one; this
    // is a single line from -1 to 1.
    if (!DBobjectFromID2(defs, 5, 0x40000000u)) {
        DBObject* def = DBaddTempObject(sym, nullptr, 0, 5, 0x40000000u);
        DBString* s = DBaddString(def, 0, 1, 0);
        double a[3] = {-1, 0, 0}, b[3] = {1, 0, 0};
        DBaddPointExisting(s, a, 3, 0, 0, 0);
        DBaddPointExisting(s, b, 1, 0, 0, 0);
    }
    int16_t k = 3;
    DBObject* o = DBaddObject(plan, &k, 1);
    DBaddSymbol(o, 5, 50, 60, 0, 0, 1);
    EXPECT_EQ(run("Header2Rah\n"), 0) << Output::take();
    // The object itself remains. It was made without a string, so the one found now must come from
    // the exploded symbol.
    EXPECT_EQ(DBfirstSymbolElementOfObject(o), nullptr);
    EXPECT_NE(DBfirstStringElementOfObject(o), nullptr);
}

TEST_F(Header2RahTest, TheFrameFileHoldsTheMarkersAndFieldsForAnIndependentReader) {
    ASSERT_EQ(run("Header2Rah\n"), 0) << Output::take();
    // Error output is joined to the listing, so a failure message of the reader appears in the
    // test's report.
    std::string command = "/usr/bin/python3 " CGM_READER " '" + (plans / "kopf.rah").string() + "' 2>&1";
    std::string listing;
    if (FILE* p = popen(command.c_str(), "r")) {
        char b[512];
        // Reads at most 511 characters at a time; longer lines come in pieces and are joined again
        // by the appending.
        while (std::fgets(b, sizeof b, p))
            listing += b;
        // An exit status of 0 means the reader got through the whole file. If the pipe cannot be
        // opened, the listing stays empty and the searches below fail instead.
        EXPECT_EQ(pclose(p), 0) << listing;
    }
    for (const char* t : {"'PLU1'", "'PRO1'", "'RA99Bearbeiter'", "'RA1'", "'DATUM'", "'Titel'"})
        EXPECT_NE(listing.find(t), std::string::npos) << t << "\n" << listing;
    EXPECT_EQ(listing.find("'%dat%'"), std::string::npos);
    EXPECT_NE(listing.find("POLYLINE"), std::string::npos) << "the frame line";
}

TEST_F(Header2RahTest, RangeMarkersNeedFourNumbers) {
    struct Case {
        const char* value;
        bool marked;
    };
    for (Case c : {Case{"1 2 30 40", true}, Case{"1 2 30", false}, Case{"x", false}}) {
        int16_t k = 1;
        DBObject* o = DBaddObject(plan, &k, 1);
        // The length includes the terminating zero, hence the + 1.
        DBaddInfo(o, "Range", c.value, static_cast<int>(std::strlen(c.value)) + 1, 1);
        // A malformed range does not fail the command: it returns 0, sets no markers and prints
        // the value it could not use.
        EXPECT_EQ(run("Header2Rah\n"), 0);
        std::string out = Output::take();
        auto all = texts();
        const TextSeen* lu = find(all, "CLU1");
        EXPECT_EQ(lu != nullptr, c.marked) << c.value << "\n" << out;
        if (c.marked) {
            const TextSeen* ro = find(all, "CRO1");
            ASSERT_NE(ro, nullptr);
            // The first two numbers are the lower corner and the last two the upper one, so 1 2 30
            // 40 gives CLU1 at x = 1 and CRO1 at y = 40, both times the factor.
            EXPECT_NEAR(lu->x, 1 * factor(), 1e-6);
            EXPECT_NEAR(ro->y, 40 * factor(), 1e-6);
        } else {
            EXPECT_NE(out.find(c.value), std::string::npos) << out;
        }
        // Takes back the run and then deletes the object, so the next case starts with unscaled
        // texts and with no other Range.
        EXPECT_EQ(DBtransactionRollback(ctx, 1, 0), 0);
        DBdeleteObjectReal(o);
    }
}

TEST_F(Header2RahTest, RasterCornersAreMarked) {
    int16_t k = 2;
    DBObject* o = DBaddObject(plan, &k, 1);
    unsigned char pixels[4] = {0, 255, 255, 0};
    ASSERT_NE(DBaddRasterElement(o, 1, 2, 2, pixels, 0, 100, 50, 140, 90, nullptr, 4, "", "", 1, 0), nullptr);
    // The outline points are read before the command runs, because it scales the drawing; the
    // expected places are these values times the factor.
    DBPoint* p1 = DBfirstPointOfString(DBfirstGraphicalElementOfObject(o));
    ASSERT_NE(p1, nullptr);
    PointSettings a{}, b{};
    DBreturnPointSettings(p1, &a);
    DBreturnPointSettings(DBnextPointOfString(p1), &b);
    EXPECT_EQ(run("Header2Rah\n"), 0) << Output::take();
    auto all = texts();
    const TextSeen* lu = find(all, "LLU1");
    const TextSeen* ro = find(all, "LRO1");
    ASSERT_NE(lu, nullptr);
    ASSERT_NE(ro, nullptr);
    // Marked after the scaling, at the raster's first outline point and the one after it.
    EXPECT_NEAR(lu->x, a.x * factor(), 1e-6);
    EXPECT_NEAR(lu->y, a.y * factor(), 1e-6);
    EXPECT_NEAR(ro->x, b.x * factor(), 1e-6);
    EXPECT_NEAR(ro->y, b.y * factor(), 1e-6);
}

TEST_F(Header2RahTest, UnifiedKeysAndDrawingKeys) {
    EXPECT_EQ(run("Header2Rah /UNIFY_KEYS KEY/77 DKY/33\n"), 0) << Output::take();
    for (DBObject* o = DBfirstObjectOfPlan(plan); o; o = DBnextObjectOfPlan(o)) {
        int n = 10;
        int16_t keys[10];
        DBreturnObjectKeys(o, &n, keys);
        // UNIFY_KEYS leaves one key on every object, also on the one that had 40 and 41.
        ASSERT_EQ(n, 1);
        bool marker = false;
        for (DBText* t = DBfirstTextElementOfObject(o); t; t = DBnextTextElementOfObject(t)) {
            char* c = DBreturnTextString(t);
            std::string s = c;
            Free(c);
            TextSettings ts{};
            DBreturnTextSettings(t, &ts);
            if (s == "PLU1" || s == "PRO1") {
                marker = true;
            } else if (s.rfind("RA", 0) == 0 || s == "DATUM" || s == "Maszstab" || s == "MASZSTAB" ||
                       s == "ZEICHNUNG") {
                EXPECT_EQ(ts.dky, 254) << s;
            } else {
                EXPECT_EQ(ts.dky, 33) << s;
            }
        }
        // Markers and field texts are made after the unification: 9999; the old objects: KEY.
        if (marker) {
            EXPECT_EQ(keys[0], 9999);
        }
        StringSettings st{};
        // In this plan only the frame object has a string, so this is where the new key 77 and
        // drawing key 33 of an old object are checked.
        if (DBString* s = DBfirstStringElementOfObject(o)) {
            DBreturnStringSettings(s, &st);
            EXPECT_EQ(st.dky, 33);
            EXPECT_EQ(keys[0], 77);
        }
    }
}

TEST_F(Header2RahTest, OnlySaveChangesNothingButTheScale) {
    auto before = texts();
    EXPECT_EQ(run("Header2Rah /ONLY_SAVE\n"), 0) << Output::take();
    auto after = texts();
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].text, before[i].text);
        // Compared exactly and without the factor, because with ONLY_SAVE the coordinates are not
        // scaled although the plan's scale still becomes 1000.
        EXPECT_EQ(after[i].x, before[i].x);
    }
    PlanSettings ps{};
    DBreturnPlanSettings(plan, &ps);
    EXPECT_DOUBLE_EQ(ps.scale, 1000.0);
    EXPECT_TRUE(fs::exists(plans / "kopf.rah"));
}

TEST_F(Header2RahTest, OneUndoStepTakesEverythingBack) {
    auto before = texts();
    EXPECT_EQ(run("Header2Rah\n"), 0) << Output::take();
    // Makes sure the command has changed something before it is taken back: each field text
    // replaces one placeholder, but the corner markers come on top.
    ASSERT_NE(texts().size(), before.size());
    EXPECT_EQ(DBtransactionRollback(ctx, 1, 0), 0);
    auto after = texts();
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].text, before[i].text);
        EXPECT_NEAR(after[i].x, before[i].x, 1e-9);
    }
}

TEST_F(Header2RahTest, RefusalsAndAFailedSave) {
    DBsetOpenPlan(ctx, nullptr);
    EXPECT_EQ(run("Header2Rah\n"), 1);
    // Empties the output, so that the name found after HELP cannot come from the refusal.
    Output::take();
    // HELP works without an open plan and returns 0.
    EXPECT_EQ(run("Header2Rah HELP\n"), 0);
    EXPECT_NE(Output::take().find("Header2Rah"), std::string::npos);
    // A plan whose directory is a file: nothing can be saved there, and an old CGM beside it is not taken.
    fs::path blocker = plans / "blocker";
    // The plan's directory becomes a path below this regular file, which cannot exist as a
    // directory, so the save has to fail.
    std::ofstream(blocker) << "x";
    PlanSettings ps{};
    DBreturnPlanSettings(plan, &ps);
    std::snprintf(ps.directory, sizeof ps.directory, "%s/", blocker.c_str());
    // The mask PLM_DIRECTORY limits the change to the directory; the other settings in ps were
    // just read from the same plan.
    DBmodifyPlanSettings(plan, PLM_DIRECTORY, &ps);
    DBsetOpenPlan(ctx, plan);
    EXPECT_EQ(run("Header2Rah /ONLY_SAVE\n"), 1);
    // The message must name the file that could not be written.
    EXPECT_NE(Output::take().find("kopf.rah"), std::string::npos);
}

} // namespace
