// The explode commands in a session: objects split into one object per element, symbols replaced by their
// definitions and texts by their strokes (with the inherited record and the number lists), point symbols made
// symbol elements, the refusals, and one undo step per command.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "query_fixture.h"

using namespace plans_session;

namespace {

// Builds small objects in a session's plan, runs the explode commands on them as text lines, and
// reads the results back as plain lists and strings to compare. The commands work on shared
// session state: the open segment, plan, object and element, and the selection. So each test opens
// or selects its target first and closes it before the next step. SetUp supplies one drawable
// symbol and one glyph, whose strokes reappear in the expected coordinates. Several tests roll
// back one transaction after a command and expect the earlier content again, which shows that the
// command made a single undo step.
class Explode : public QueryWorkFile {
  protected:
    DBSegment* seg = nullptr;
    void SetUp() override {
        QueryWorkFile::SetUp();
        seg = DBsegmentFromID(ctx, 1);
        // Symbol 9: one stroke 1 mm long; symbol 8 has no definition. Character 'A' of font 0: a stroke
        // of one character height (glyphs are drawn at size times plan scale).
        DBPlan* symbols = DBaddPlan(DBaddSegment(ctx, SEG_SYMBOL_DEFINITIONS), "Symbole", 1, 0, 0, 1000, 1, 1,
                                    "", 1, 0, 0, 3, "", 0.001);
        DBObject* def = DBaddTempObject(symbols, nullptr, 0, 9, 0x40000000);
        // 0.001 is in definition units: at the factor of 1000 a symbol of scale 1 gives a stroke 1
        // unit long, one of scale 2 a stroke 2 units long.
        stroke(def, 0, 0, 0.001, 0);
        DBPlan* tables = DBaddPlan(DBaddSegment(ctx, SEG_CHARACTER_TABLES), "Zeichen", 1, 0, 0, 1000, 1, 1,
                                   "", 1, 0, 0, 3, "", 0.001);
        DBObject* glyph = DBaddTempObject(tables, nullptr, 0, 'A', 0);
        // The height counts per unit of text size: 0.00001 times size 100 times 1000 gives the
        // stroke from 60 to 61 expected for the text below.
        stroke(glyph, 0, 0, 0, 0.00001);
        uint16_t width = 256;
        DBaddInfo(glyph, "Breite", &width, sizeof width, INFO_USHORT);
        // Both must be open before a test runs a command: the /SEL forms and ExplodeAllPSY return
        // 1 without an open plan.
        DBsetOpenSegment(ctx, seg);
        DBsetOpenPlan(ctx, plan);
        Output::take();
    }
    void TearDown() override {
        // Whatever is open is closed from the inside out before the definition segments go, and
        // the base class comes last because these calls still need ctx.
        closeAll();
        DBsetOpenPlan(ctx, nullptr);
        DBsetOpenSegment(ctx, nullptr);
        DBdeleteSegment(DBsegmentFromID(ctx, SEG_SYMBOL_DEFINITIONS));
        DBdeleteSegment(DBsegmentFromID(ctx, SEG_CHARACTER_TABLES));
        QueryWorkFile::TearDown();
    }
    // Closes from the innermost level outwards but leaves plan and segment open, so a test can
    // call it between two cases and go on.
    void closeAll() {
        DBsetOpenPoint(ctx, nullptr);
        DBsetOpenElement(ctx, nullptr);
        DBsetOpenObject(ctx, nullptr);
    }
    // A string of two points: link code 3 starts it, link code 1 joins the second point to the
    // first.
    static DBString* stroke(DBObject* o, double x0, double y0, double x1, double y1) {
        DBString* s = DBaddString(o, 0, 1, 1);
        const double a[3] = {x0, y0, 0}, b[3] = {x1, y1, 0};
        DBaddPointExisting(s, a, 3, 0, 0, 0);
        DBaddPointExisting(s, b, 1, 0, 0, 0);
        return s;
    }
    // Lists the fixture's plan through its own pointer, not through the session's open plan, so it
    // also works after a test has closed the plan.
    std::vector<DBObject*> objectsOfPlan() {
        std::vector<DBObject*> out;
        for (DBObject* o = DBfirstObjectOfPlan(plan); o; o = DBnextObjectOfPlan(o))
            out.push_back(o);
        return out;
    }
    // The type codes follow the element order, so entry i can be compared with the i-th object
    // made by splitting.
    static std::vector<int> kinds(DBObject* o) {
        std::vector<int> out;
        for (DBElement* e = DBfirstElementOfObject(o); e; e = DBnextElementOfObject(e))
            out.push_back(DBreturnPointerTyp(e));
        return out;
    }
    static int firstKey(DBObject* o) {
        int16_t k = 0;
        // On input n is the room in k, a single key; on return it tells whether there was one. An
        // object without keys gives -1.
        int n = 1;
        DBreturnObjectKeys(o, &n, &k);
        return n > 0 ? k : -1;
    }
    // The end points of the object's strings as "x0,y0-x1,y1" words.
    static std::string strokes(DBObject* o) {
        std::string out;
        for (DBString* s = DBfirstStringElementOfObject(o); s; s = DBnextStringElementOfObject(s)) {
            PointSettings a{}, b{};
            DBreturnPointSettings(DBfirstPointOfString(s), &a, 1);
            DBreturnPointSettings(DBlastPointOfString(s), &b, 1);
            // Four %g numbers of at most 13 characters, three separators and a blank make 56, so
            // nothing is cut off.
            char w[96];
            std::snprintf(w, sizeof w, "%s%g,%g-%g,%g", out.empty() ? "" : " ", a.x, a.y, b.x, b.y);
            out += w;
        }
        return out;
    }
    // Numbers come in element order, so the expected lists check the position of a symbol as well
    // as its presence.
    static std::vector<int> symbolNumbers(DBObject* o) {
        std::vector<int> out;
        for (DBSymbol* s = DBfirstSymbolElementOfObject(o); s; s = DBnextSymbolElementOfObject(s)) {
            SymbolSettings ss{};
            DBreturnSymbolSettings(s, &ss, 1);
            out.push_back(ss.number);
        }
        return out;
    }
};

TEST_F(Explode, ObjectsSplitIntoOneObjectPerElement) {
    struct Case {
        std::string line;
        // Without KEY/ the pieces keep the first key of the split object, 10 of {10, 11}.
        int key; // of every new object
        bool deleted;
    };
    const std::vector<Case> cases = {{"ExplodeObjects\n", 10, false},
                                     {"ExplodeObjects KEY/77\n", 77, false},
                                     {"ExplodeObjects /DEL\n", 10, true}};
    for (const Case& c : cases) {
        DBObject* o = DBaddObject(plan, std::vector<int16_t>{10, 11}.data(), 2);
        // An info counts as an element too, so name, string and text make three pieces. The length
        // 2 includes the terminating zero.
        DBaddInfo(o, "Name", "x", 2, 1);
        stroke(o, 0, 0, 1, 1);
        DBaddText(o, 3, 1, 1, 0, 0, 0, 4, 1, 2, 0, "t", nullptr, 0, 0);
        // Read before the command, because with /DEL the object is gone afterwards.
        std::vector<int> parts = kinds(o);
        std::vector<DBObject*> before = objectsOfPlan();
        DBsetOpenObject(ctx, o);
        ASSERT_EQ(run(c.line), 0) << c.line;
        std::vector<DBObject*> after = objectsOfPlan();
        // New objects are appended to the plan. With five objects before, they start at index 5;
        // with /DEL the original has dropped out of the list and they start at index 4.
        std::vector<DBObject*> made(after.begin() + static_cast<long>(before.size()) - (c.deleted ? 1 : 0),
                                    after.end());
        ASSERT_EQ(made.size(), parts.size()) << c.line;
        for (std::size_t i = 0; i < made.size(); ++i) {
            EXPECT_EQ(kinds(made[i]), std::vector<int>{parts[i]}) << c.line;
            EXPECT_EQ(firstKey(made[i]), c.key) << c.line;
        }
        // Only the address is compared; o is not read, as it may be deleted by now.
        EXPECT_EQ(std::find(after.begin(), after.end(), o) == after.end(), c.deleted) << c.line;
        // A deleted object must not remain the open one, while a kept object stays open.
        EXPECT_EQ(DBgetOpenObject(ctx) == nullptr, c.deleted);
        // Undone as one step: the pieces go, a deleted object comes back.
        ASSERT_EQ(DBtransactionRollback(ctx, 1, 0), 0);
        // The lists hold addresses, so a restored object must come back as the same pointer at its
        // old place.
        EXPECT_EQ(objectsOfPlan(), before) << c.line;
        closeAll();
    }
}

TEST_F(Explode, SelectedObjectsAndRefusals) {
    std::size_t before = objectsOfPlan().size();
    select({1, 2});
    ASSERT_EQ(run("ExplodeObjects /SEL /DEL KEY/5\n"), 0);
    std::vector<DBObject*> after = objectsOfPlan();
    // Objects 1 (name, string) and 2 (name) became three objects and are gone.
    EXPECT_EQ(after.size(), before - 2 + 3);
    EXPECT_EQ(after[0], objects[0]);
    // Deleting the split objects must also take them out of the selection.
    EXPECT_EQ(DBfirstObjectOfSelectionList(ctx), nullptr);

    for (const char* command : {"ExplodeObjects", "ExplodeSymbols", "ExplodeAllPSY"}) {
        // The help text has to start at position 0 of the output, so earlier output is drained
        // first.
        Output::take();
        // Help ends with result 1 for these three commands.
        EXPECT_EQ(run(std::string(command) + " /HELP\n"), 1) << command;
        EXPECT_EQ(Output::take().find(std::string(command) + " ["), 0u) << command;
    }
    EXPECT_EQ(run("ExplodeObjects\n"), 1); // no open object
    EXPECT_EQ(run("ExplodeSymbols\n"), 1); // no open element
    DBsetOpenObject(ctx, objects[0]);
    // An info element can be opened, but it is neither symbol, text nor string, so the command
    // returns 1.
    DBsetOpenElement(ctx, DBfirstInfoElementOfObject(objects[0]));
    EXPECT_EQ(run("ExplodeSymbols\n"), 1); // an element of no exploding kind
    DBsetOpenPlan(ctx, nullptr);
    for (const char* line : {"ExplodeObjects /SEL\n", "ExplodeSymbols /SEL\n", "ExplodeAllPSY\n"})
        EXPECT_EQ(run(line), 1) << line;
    // Without an open plan the open object cannot be split, and it is not deleted either.
    closeAll();
    DBsetOpenObject(ctx, objects[0]);
    // Result 0 although nothing was split: /DEL takes effect only where pieces were made.
    EXPECT_EQ(run("ExplodeObjects /DEL\n"), 0);
    EXPECT_EQ(objectsOfPlan()[0], objects[0]);
    DBsetOpenSegment(ctx, nullptr);
    EXPECT_EQ(run("ExplodeObjects /SEL\n"), 1);
}

TEST_F(Explode, SymbolsAndTextsOfTheSelection) {
    DBObject* o = objects[1];
    DBSymbol* inherited = DBaddSymbol(o, 9, 100, 200, 0, 0, 2);
    // The length 8 is the seven letters of the value plus the terminating zero.
    DBaddInformationRecord(inherited, "ART", "Leitung", 8);
    DBaddSymbol(o, 9, 300, 200, 0, 1.5707963267948966f, 1);
    DBaddSymbol(o, 8, 0, 0, 0, 0, 1); // no definition: stays
    DBText* text = DBaddText(o, 4, 50, 60, 0, 0, 0, 4, 0, 100, 0, "A", nullptr, 0, 0);
    ASSERT_NE(text, nullptr);
    select({1});
    // The level is noted after the setup, so the difference of 1 below counts the command alone.
    int steps = DBtransactionLevel(ctx);
    // Switches in small letters work like those in capitals elsewhere.
    ASSERT_EQ(run("ExplodeSymbols /sel /del INHERIT/ART /USESCALE\n"), 0);
    EXPECT_EQ(DBtransactionLevel(ctx), steps + 1);
    EXPECT_EQ(symbolNumbers(o), std::vector<int>{8});
    EXPECT_NE(DBfirstTextElementOfObject(o), nullptr); // texts only with DKY
    // The object's own string, then the two definitions: scaled by 2 and turned by 90 degrees.
    EXPECT_EQ(strokes(o), "0,0-30,40 100,200-102,200 300,200-300,201");
    // The first string belongs to the fixture's object; the second is the stroke of the symbol
    // that carried the ART record.
    DBString* s = DBnextStringElementOfObject(DBfirstStringElementOfObject(o));
    DBInfoRecord* r = DBfindInformationRecord(s, "ART");
    ASSERT_NE(r, nullptr);
    char value[32] = {};
    // Passes the size of the buffer in and takes the length of the value back.
    int length = sizeof value;
    DBreturnInformationRecord(r, nullptr, nullptr, value, &length);
    EXPECT_STREQ(value, "Leitung");
    // The second symbol had no ART record, so its stroke must not pick up the record of the first.
    EXPECT_EQ(DBfindInformationRecord(DBnextStringElementOfObject(s), "ART"), nullptr);
    ASSERT_EQ(DBtransactionRollback(ctx, 1, 0), 0);
    EXPECT_EQ(symbolNumbers(o), (std::vector<int>{9, 9, 8}));
    EXPECT_EQ(strokes(o), "0,0-30,40");

    // Only the listed numbers and drawing keys; a text becomes the strokes of its characters.
    ASSERT_EQ(run("ExplodeSymbols /sel SYMBOLS/8,10-12 DKY/4 /DEL\n"), 0);
    EXPECT_EQ(symbolNumbers(o), (std::vector<int>{9, 9, 8}));
    EXPECT_EQ(DBfirstTextElementOfObject(o), nullptr);
    EXPECT_EQ(strokes(o), "0,0-30,40 50,60-50,61");
}

TEST_F(Explode, OpenSymbolElement) {
    DBObject* o = objects[2];
    DBSymbol* s = DBaddSymbol(o, 9, 10, 10, 0, 0, 1);
    DBsetOpenObject(ctx, o);
    // The open element need not belong to the open object: this string is in objects[1] while
    // objects[2] is open.
    DBsetOpenElement(ctx, DBfirstStringElementOfObject(objects[1]));
    EXPECT_EQ(run("ExplodeSymbols /DEL\n"), 0); // a string with no line-style definition stays
    EXPECT_NE(DBfirstStringElementOfObject(objects[1]), nullptr);
    DBsetOpenElement(ctx, s);
    ASSERT_EQ(run("ExplodeSymbols /DEL\n"), 0);
    EXPECT_EQ(DBfirstSymbolElementOfObject(o), nullptr);
    EXPECT_EQ(strokes(o), "10,10-11,10");
    // The exploded symbol was the open element, so the command has to close it when it deletes it.
    EXPECT_EQ(DBgetOpenElement(ctx), nullptr);
}

TEST_F(Explode, PointSymbolsBecomeSymbolElements) {
    struct Case {
        std::string line;
        std::vector<int> symbols; // of the object afterwards
        int pointSymbol;          // of the first point afterwards
    };
    // The points carry symbols 9, none and 5. Plainly exploded they add 9 and 5 after the existing
    // 5. With /optsym the 5 at (3, 3) is not added twice, and /DEL also clears the symbol of the
    // point.
    const std::vector<Case> cases = {
        {"ExplodeAllPSY\n", {5, 9, 5}, 9},
        {"ExplodeAllPSY /optsym\n", {5, 9}, 9},
        {"ExplodeAllPSY /optsym /DEL\n", {5, 9}, 0},
    };
    for (const Case& c : cases) {
        int16_t key = 1;
        DBObject* o = DBaddObject(plan, &key, 1);
        DBString* s = DBaddString(o, 0, 1, 1);
        const double p1[3] = {1, 1, 0}, p2[3] = {2, 2, 0}, p3[3] = {3, 3, 0};
        DBaddPointExisting(s, p1, 3, 9, 0, 0);
        DBaddPointExisting(s, p2, 1, 0, 0, 0);
        DBaddPointExisting(s, p3, 1, 5, 0, 0);
        DBaddSymbol(o, 5, 3, 3, 0, 0, 1); // already there
        // Each case selects its own new object only, not the one of the case before.
        DBdeselectAll(ctx);
        DBselectObjectsByObjectlist(ctx, 1, &o, 1);
        ASSERT_EQ(run(c.line), 0) << c.line;
        EXPECT_EQ(symbolNumbers(o), c.symbols) << c.line;
        PointSettings ps{};
        DBreturnPointSettings(DBfirstPointOfString(DBfirstStringElementOfObject(o)), &ps, 1);
        EXPECT_EQ(ps.pointSymbol, c.pointSymbol) << c.line;
        ASSERT_EQ(DBtransactionRollback(ctx, 1, 0), 0);
        EXPECT_EQ(symbolNumbers(o), std::vector<int>{5}) << c.line;
        DBdeleteObjectReal(o);
    }
}

} // namespace
