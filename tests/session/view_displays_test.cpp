// The information displays of elements, objects and points, run as scripts in one session: console lines and
// information windows ("[title]" blocks) are read from the captured output, markers from the display objects.
#include <cstring>

#include "store_session.h"

using namespace store_session;

namespace {

// Fixture for the display tests. The session and its work file outlive a single test, so SetUp
// rebuilds the state the expectations count on: a new segment 12 with the one plan "Anzeige", no
// display objects, nothing selected or open, and a zero offset. A test then opens or selects what
// it needs, runs a script and checks two things: the text from Output::take() and, for commands
// that draw, what markers() and displayObjects() find in segment 65535. State outside this list,
// such as other segments or the construction buffer, is left for the tests to tidy.
class Displays : public SessionTest {
  protected:
    // Selectable and created with resolution 0.001, which is why coordinates in this plan are
    // expected with three decimals.
    DBPlan* plan = nullptr;
    void SetUp() override {
        // Has to run first: it fills ctx, which the calls below use.
        SessionTest::SetUp();
        // Deleting the segment drops the plans and objects of the previous test. makePlan then
        // finds no segment 12 and adds an empty one, so object numbers and counts start afresh.
        if (DBSegment* s = DBsegmentFromID(ctx, 12)) DBdeleteSegment(s);
        DBclearDisplayObjects(ctx);
        DBdeselectAll(ctx);
        DBsetOpen(ctx, nullptr);
        DBsetDatabaseOffset(ctx, 0, 0, 0);
        plan = makePlan(ctx, 12, "Anzeige");
        run("Echo /NOSTOP");
        // Discards what the set-up printed. Tests that compare the whole output, or its very
        // beginning, would otherwise see this text too.
        Output::take();
    }
    // Counts occurrences, overlapping ones included, because the search resumes one character
    // after the last hit: "aa" is found twice in "aaa".
    static std::size_t count(const std::string& text, const std::string& what) {
        std::size_t n = 0;
        for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
            ++n;
        return n;
    }
    // Gathers the point elements from segment 65535, where the display objects are looked up. The
    // result is empty when that segment does not exist, so a command that drew nothing needs no
    // special case.
    std::vector<DBPointElement*> markers() {
        std::vector<DBPointElement*> out;
        DBSegment* s = DBsegmentFromID(ctx, 65535);
        for (DBObject* o = s ? DBfirstObjectOfSegment(s) : nullptr; o; o = DBnextObjectOfSegment(o))
            for (DBElement* e = DBfirstElementOfObject(o); e; e = DBnextElementOfObject(e))
                if (DBreturnPointerTyp(e) == PT_POINTELEMENT) out.push_back(static_cast<DBPointElement*>(e));
        return out;
    }
    // Counts objects, not their elements: two markers drawn in one display object give 1 here and
    // 2 from markers().size().
    int displayObjects() {
        int n = 0;
        DBSegment* s = DBsegmentFromID(ctx, 65535);
        for (DBObject* o = s ? DBfirstObjectOfSegment(s) : nullptr; o; o = DBnextObjectOfSegment(o))
            ++n;
        return n;
    }
};

// ---- ViewElement ----

TEST_F(Displays, StringElement) {
    DBObject* o = makeLine(plan, {{1, 2}, {3.25, 4.5}, {6, 7}}, {4});
    DBString* s = DBfirstStringElementOfObject(o);
    DBObject* other = makeLine(plan, {{50, 50}, {60, 60}});
    // Nothing has been opened since SetUp, so the command has to fail with 1 and leave a message
    // instead of printing an element.
    EXPECT_EQ(run("ViewElement /NOWINDOW"), 1) << "no open element";
    EXPECT_NE(Output::take().find("Element"), std::string::npos) << "core error 105";

    DBsetOpenElement(ctx, s);
    // The second of three points, hence "Position=2": positions count from 1, which leaves 0 free
    // for a point that is not on the string.
    DBsetOpenPoint(ctx, DBnextPointOfString(DBfirstPointOfString(s)));
    EXPECT_EQ(run("ViewElement /NOWINDOW"), 0);
    std::string out = Output::take();
    EXPECT_NE(out.find("DKY=1 DKA=0 Punkte=3 Position=2 X=3.250 Y=4.500"), std::string::npos) << out;
    EXPECT_NE(out.find("(String)"), std::string::npos) << "the kind's name: " << out;
    EXPECT_EQ(run("ViewElement /NOWINDOW /VANTHRELL"), 0);
    out = Output::take();
    EXPECT_NE(out.find("Punkte=3 Pos=2 3.250 4.500"), std::string::npos) << out;

    // The open point lies on another string: position 0, its coordinates; no open point: 0 and 0.
    DBsetOpenPoint(ctx, DBfirstPointOfString(DBfirstStringElementOfObject(other)));
    // The element is opened again after the point, so that the command describes s whatever
    // opening a point of another string did to the open element. The same order is kept below.
    DBsetOpenElement(ctx, s);
    run("ViewElement /NOWINDOW");
    EXPECT_NE(Output::take().find("Position=0 X=50.000 Y=50.000"), std::string::npos);
    DBsetOpenPoint(ctx, nullptr);
    DBsetOpenElement(ctx, s);
    run("ViewElement /NOWINDOW");
    EXPECT_NE(Output::take().find("Position=0 X=0.000 Y=0.000"), std::string::npos);

    // The window: the fixed title, the plan's name and the element's information records.
    DBaddInformationRecord(s, "HERKUNFT", "Messung", 8);
    EXPECT_EQ(run("ViewElement /WINDOW"), 0);
    out = Output::take();
    // rfind with start position 0 can match at the very beginning only, so this asserts a prefix:
    // no other text may come before the window's title.
    EXPECT_EQ(out.rfind("[Linienzug]\n", 0), 0u) << out;
    EXPECT_NE(out.find("Plan:\t\t\tAnzeige\n"), std::string::npos) << out;
    EXPECT_NE(out.find("HERKUNFT\t\t\t: Messung\n"), std::string::npos) << out;
}

// Runs through the remaining element kinds on one object. Each part opens its element just before
// the command, since ViewElement describes the open element and not the whole object.
TEST_F(Displays, TextSymbolAndPointElement) {
    DBObject* o = DBaddObject(plan, nullptr, 0);
    DBText* t = DBaddText(o, 2, 10.5, 20.25, 0, 0.5f, 0.f, 3, 1, 250, 12.0, "Flur 7", nullptr, 0, 3 + 8);
    EXPECT_EQ(DBsetOpenElement(ctx, t), 0);
    EXPECT_EQ(run("ViewElement /NOWINDOW"), 0);
    std::string out = Output::take();
    EXPECT_NE(out.find("Modus=Mitte, unten Höhe=250 X=10.500 Y=20.250"), std::string::npos) << out;
    EXPECT_NE(out.find("\"Flur 7\""), std::string::npos) << out;
    EXPECT_EQ(out.find("ATTRIBUT-"), std::string::npos);
    // A mode without a text for one of its parts: "---".
    TextSettings ts{};
    // The settings are read before the mode is changed, so the structure handed back carries the
    // text's own values in its other fields.
    DBreturnTextSettings(t, &ts, 1);
    ts.mode = 6;
    DBmodifyTextSettings(t, TM_MODE, &ts, 1);
    run("ViewElement /NOWINDOW");
    EXPECT_NE(Output::take().find("Modus=---"), std::string::npos);

    // An attribute text in the window: its own title and the expanded content.
    DBaddInfo(o, "NR", "42", 3);
    // "%NR%" refers to the information "NR" added to the same object above, so the window is
    // expected to show "Nr. 42" and not the raw text.
    DBText* atx = DBaddText(o, 2, 1, 1, 0, 0.f, 0.f, 0, 0, 100, 0, "Nr. %NR%", nullptr, 1, 0);
    DBsetOpenElement(ctx, atx);
    EXPECT_EQ(run("ViewElement /WINDOW"), 0);
    out = Output::take();
    EXPECT_EQ(out.rfind("[ViewElement - Attributtext]\n", 0), 0u) << out;
    EXPECT_NE(out.find("ATTRIBUT-Text"), std::string::npos) << out;
    EXPECT_NE(out.find("ATX-Text-Inhalt\t: Nr. 42\n"), std::string::npos) << out;
    EXPECT_EQ(run("ViewElement /NOWINDOW /VANTHRELL"), 0);
    EXPECT_EQ(Output::take().rfind("A T X - ", 0), 0u);

    DBSymbol* sym = DBaddSymbol(o, 17, 5.0, 6.0, 0, 0.f, 1.0f);
    DBsetOpenElement(ctx, sym);
    run("ViewElement /NOWINDOW");
    EXPECT_NE(Output::take().find("Nummer=17 X=5.000 Y=6.000"), std::string::npos);
    run("ViewElement /WINDOW");
    EXPECT_EQ(Output::take().rfind("[ViewElement - Symbol]\n", 0), 0u);

    double xyz[3] = {7, 8, 0};
    DBPointElement* pe = DBaddPointElement(o, xyz, 3, 9, 2, 0);
    DBsetOpenElement(ctx, pe);
    run("ViewElement /NOWINDOW");
    EXPECT_NE(Output::take().find("Größe/Bezug=2 Icon=9 X=7.000 Y=8.000"), std::string::npos);

    // Another kind of element shows nothing.
    DBsetOpenElement(ctx, DBinfoElementOfObjectByName(o, "NR"));
    // An information element is open, which is no error: the result is 0 as for the kinds with a
    // display, but the output stays empty.
    EXPECT_EQ(run("ViewElement /NOWINDOW"), 0);
    EXPECT_EQ(Output::take(), "");
}

// The last argument of DBaddPlan is the resolution that sets the number of decimals. 0.1 gives
// one, so 1 is shown as "1.0"; 0.0 gives no usable count and falls back to three, "1.000".
TEST_F(Displays, DecimalsFollowTheResolution) {
    DBSegment* seg = DBsegmentFromID(ctx, 12);
    DBPlan* coarse = DBaddPlan(seg, "Grob", 1, 0, 0, 500, 100, 100, "./", 1, 0, 0, 3, "DBB", 0.1);
    DBPlan* none = DBaddPlan(seg, "Ohne", 1, 0, 0, 500, 100, 100, "./", 1, 0, 0, 3, "DBB", 0.0);
    struct Case {
        DBPlan* plan;
        const char* shown;
    } cases[] = {{coarse, "X=1.0 Y=2.0"}, {none, "X=1.000 Y=2.000"}};
    for (const auto& c : cases) {
        // The line is added to the plan under test and not to the fixture's plan, because the
        // decimals come from the plan that holds the element.
        DBObject* o = makeLine(c.plan, {{1, 2}, {3, 4}});
        DBString* s = DBfirstStringElementOfObject(o);
        DBsetOpenElement(ctx, s);
        DBsetOpenPoint(ctx, DBfirstPointOfString(s));
        run("ViewElement /NOWINDOW");
        EXPECT_NE(Output::take().find(c.shown), std::string::npos) << c.shown;
    }
}

// ---- ViewObject ----

TEST_F(Displays, ObjectOnConsoleAndInTheWindow) {
    // Two objects go in ahead of the one examined, so that its number in the plan is 3. With a
    // single object a display that printed a constant 1 would pass.
    makeLine(plan, {{0, 0}, {1, 1}});
    makeLine(plan, {{0, 0}, {1, 2}});
    DBObject* o = makeLine(plan, {{0, 0}, {1, 3}}, {7, -3});
    DBaddText(o, 1, 0, 0, 0, 0.f, 0.f, 0, 0, 100, 0, "a", nullptr, 0, 0);
    DBaddText(o, 1, 0, 0, 0, 0.f, 0.f, 0, 0, 100, 0, "%X%", nullptr, 1, 0);
    DBaddSymbol(o, 1, 0, 0, 0, 0.f, 1.0f);
    DBaddInfo(o, "X", "Wert", 5);
    EXPECT_EQ(run("ViewObject /NOWINDOW"), 1) << "no open object";
    DBsetOpenObject(ctx, o);
    EXPECT_EQ(run("ViewObject /NOWINDOW"), 0);
    std::string out = Output::take();
    EXPECT_NE(out.find("Objekt 3 im Plan Anzeige ("), std::string::npos) << out;
    // The console puts one blank before a key, while the window below right-aligns keys to five
    // characters: four blanks and "7", three blanks and "-3".
    EXPECT_NE(out.find("\n 7\n -3\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Linien 1, Symbole 1, Texte 2, Informationen 1, Punktelemente 0, andere 0"),
              std::string::npos)
        << out;
    EXPECT_EQ(run("ViewObject /NOWINDOW /VANTHRELL"), 0);
    EXPECT_NE(Output::take().find("Linienzüge 1, Symbole 1, Texte 2, Infoelemente 1"), std::string::npos);

    EXPECT_EQ(run("ViewObject /WINDOW"), 0);
    out = Output::take();
    EXPECT_EQ(out.rfind("[ViewObject]\n", 0), 0u) << out;
    EXPECT_NE(out.find("\n    7\n   -3\n"), std::string::npos) << out;
    // Of the two texts only "%X%" was added as an attribute text, so the window counts 1 here
    // although the console line counts both under "Texte".
    EXPECT_NE(out.find("Attributtexte:\t\t1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("X\t\t\t: Wert\n"), std::string::npos) << out;
}

// A class is an object in a plan of segment SEG_CLASSES whose key is the class number and whose
// information "NAM" is the name. The object examined carries the keys 920 and 930: the first
// supplies the window title, so "920" stands without a name in the key list, while "930" is
// followed by "Rohr".
TEST_F(Displays, ClassNamesInTheWindows) {
    DBSegment* seg = DBsegmentFromID(ctx, SEG_CLASSES);
    if (!seg) seg = DBaddSegment(ctx, SEG_CLASSES);
    DBPlan* classes = DBaddPlan(seg, "Anzeigeklassen", 1, 0, 0, 1, 1, 1, "./", 1, 0, 0, 3, "", 0.001);
    ASSERT_NE(classes, nullptr);
    int16_t kabel = 920, rohr = 930;
    DBaddInfo(DBaddObject(classes, &kabel, 1), "NAM", "Kabel", 6);
    DBaddInfo(DBaddObject(classes, &rohr, 1), "NAM", "Rohr", 5);
    DBObject* o = makeLine(plan, {{0, 0}, {1, 1}}, {920, 930});
    // Checks that the core resolves the class at all, so that a failure in the titles below points
    // at the display and not at the class plan.
    ASSERT_NE(DBclassObjectOfObject(o), nullptr);
    DBsetOpenObject(ctx, o);
    EXPECT_EQ(run("ViewObject /WINDOW"), 0);
    std::string out = Output::take();
    EXPECT_EQ(out.rfind("[Kabel]\n", 0), 0u) << "the class's name is the title: " << out;
    EXPECT_NE(out.find("\n  920\n  930 Rohr\n"), std::string::npos)
        << "keys of other classes are named: " << out;
    DBsetOpenElement(ctx, DBfirstStringElementOfObject(o));
    EXPECT_EQ(run("ViewElement /WINDOW"), 0);
    EXPECT_EQ(Output::take().rfind("[Kabel/]\n", 0), 0u);
    // SetUp clears segment 12 but not SEG_CLASSES. Left in place, these classes could change the
    // titles later tests expect for objects with the same keys.
    DBdeletePlan(classes);
}

// The 35 keys run from 101 to 135, so the thirtieth is 130 and the first one dropped is 131.
// Checking both neighbours catches a limit that is off by one in either direction.
TEST_F(Displays, AtMostThirtyKeys) {
    std::vector<int16_t> keys;
    for (int i = 1; i <= 35; ++i)
        keys.push_back(static_cast<int16_t>(100 + i));
    DBObject* o = DBaddObject(plan, keys.data(), static_cast<int>(keys.size()));
    DBsetOpenObject(ctx, o);
    EXPECT_EQ(run("ViewObject /NOWINDOW"), 0);
    std::string out = Output::take();
    EXPECT_NE(out.find(" 130\n"), std::string::npos);
    EXPECT_EQ(out.find(" 131\n"), std::string::npos) << out;
}

// ---- ViewAttributs ----

TEST_F(Displays, Attributes) {
    DBObject* o = DBaddObject(plan, nullptr, 0);
    DBsetOpenObject(ctx, o);
    EXPECT_EQ(runText("ViewAttributs /RETURN"), "") << "an empty text, not 0";
    DBaddInfo(o, "A", "eins", 5);
    DBaddInfo(o, "Bez", "zwei", 5);
    // In the returned text the first line has no leading blank and the following ones do; the
    // information window further down shows the same form.
    EXPECT_EQ(runText("ViewAttributs /RETURN"), "A eins\n Bez zwei\n");
    Output::take();
    EXPECT_EQ(run("ViewAttributs /NOWINDOW"), 0);
    // The console form differs: a heading, a blank before each name, the name padded to six
    // characters and one more blank, so "A" is followed by six blanks and "Bez" by four.
    EXPECT_EQ(Output::take(), "Attribute des offenen Objekts:\n A      eins\n Bez    zwei\n\n");
    // Names: only those, a leading "nam/" dropped, any case; the display switches are no names.
    EXPECT_EQ(run("ViewAttributs nam/bez"), 0);
    EXPECT_EQ(Output::take(), "Attribute des offenen Objekts:\n Bez    zwei\n\n");
    EXPECT_EQ(run("ViewAttributs /NOWINDOW A"), 0);
    EXPECT_EQ(Output::take(), "Attribute des offenen Objekts:\n A      eins\n\n");
    EXPECT_EQ(run("ViewAttributs /WINDOW bez"), 0);
    // With /WINDOW and a name the heading is missing as well, unlike the calls without /WINDOW
    // above.
    EXPECT_EQ(Output::take(), " Bez    zwei\n\n") << "names always print on the console";
    EXPECT_EQ(run("ViewAttributs /WINDOW"), 0);
    EXPECT_EQ(Output::take(), "[ViewAttributs]\nA eins\n Bez zwei\n");
    // A long value is cut on the console, never in the returned text.
    std::string longValue(10001, 'v');
    // 10001 characters are one more than the console prints, so it shows 10000 of them and "...",
    // while /RETURN still delivers the full value.
    DBaddInfo(o, "L", longValue.c_str(), static_cast<int>(longValue.size()) + 1);
    run("ViewAttributs /NOWINDOW");
    std::string out = Output::take();
    EXPECT_NE(out.find(" L      " + std::string(10000, 'v') + "...\n"), std::string::npos);
    EXPECT_NE(runText("ViewAttributs /RETURN").find(longValue + "\n"), std::string::npos);
    EXPECT_EQ(run("ViewAttributs /HELP"), 0);
    DBsetOpenObject(ctx, nullptr);
    // Without an open object the result is 1, which differs from an open object without
    // attributes: that one succeeds with an empty text.
    EXPECT_EQ(run("ViewAttributs /RETURN"), 1);
}

// ---- ViewPoint ----

TEST_F(Displays, PointsAtAPosition) {
    DBObject* line = makeLine(plan, {{0, 0}, {10, 20}, {30, 20}}, {5});
    double xyz[3] = {10, 20, 3};
    DBObject* marker = DBaddObject(plan, nullptr, 0);
    // Same x and y as the line's second point but z 3 instead of 0. Both are expected in the
    // result, so the search goes by x and y alone.
    DBaddPointElement(marker, xyz, 3, 0, 0, 1);
    (void)line;
    EXPECT_EQ(run("ViewPoint 10 20 /NOWINDOW"), 0);
    std::string out = Output::take();
    // Adding the two counts requires one heading for each of the two points without fixing
    // anything about which of them is reported first.
    EXPECT_EQ(count(out, "Punkt 1 von 2\n") + count(out, "Punkt 2 von 2\n"), 2u) << out;
    EXPECT_NE(out.find("Plan: Anzeige\nTyp=12\nKeys:\n  5\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Verbindung 1 (L) Klasse 0 Symbol 0 X=10.000 Y=20.000 Z=0.000 Position 2"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Punktelement "), std::string::npos) << out;
    // Two points were found at the one position, yet a single marker is expected.
    EXPECT_EQ(markers().size(), 1u) << "the marker at the point found";

    // The database offset is added; the window shows one block per point.
    DBsetDatabaseOffset(ctx, 1000, 2000, 0);
    // The position is typed without the offset, and the offset shows up in the output only: 30 +
    // 1000 = 1030 and 20 + 2000 = 2020.
    EXPECT_EQ(run("ViewPoint 30 20 /WINDOW"), 0);
    out = Output::take();
    EXPECT_EQ(count(out, "[ViewPoint]\n"), 1u) << out;
    EXPECT_NE(out.find("X=1030.000 Y=2020.000"), std::string::npos) << out;
    DBsetDatabaseOffset(ctx, 0, 0, 0);

    EXPECT_EQ(run("ViewPoint 500 500 /NOWINDOW"), 1) << "nothing there";
    EXPECT_EQ(run("ViewPoint x 5 /NOWINDOW"), 1);
    // In these scripts the lines after the command are answers to its questions. "#CON" calls the
    // question off and gives 1; a typed position, as in the next call, is used like arguments on
    // the command line.
    EXPECT_EQ(run("ViewPoint /NOWINDOW\n#CON\n"), 1) << "cancelled";
    EXPECT_EQ(run("ViewPoint /NOWINDOW\n30 20\n"), 0) << "asked for";
    EXPECT_NE(Output::take().find("Punkt 1 von 1"), std::string::npos);
}

TEST_F(Displays, PointsAlongAString) {
    makeLine(plan, {{0, 0}, {10, 0}});
    // The foot (6, 0) is nearer to (10, 0); at (5, 0) both ends are as far: the point picked, the first.
    EXPECT_EQ(run("ViewPoint /NOWINDOW\n#L 6 1\n"), 0);
    std::string out = Output::take();
    EXPECT_NE(out.find("X=10.000 Y=0.000 Z=0.000 Position 2"), std::string::npos) << out;
    EXPECT_EQ(run("ViewPoint /NOWINDOW\n#L 5 1\n"), 0);
    out = Output::take();
    EXPECT_NE(out.find("X=0.000 Y=0.000 Z=0.000 Position 1"), std::string::npos) << out;
    EXPECT_EQ(DBtransactionLevel(ctx) >= 0, true);
}

// A missing open point is no error for ViewPoint /OPEN: it returns 0 and prints nothing, whereas a
// position without points returns 1.
TEST_F(Displays, OpenPoint) {
    DBObject* o = makeLine(plan, {{3, 4}, {5, 6}});
    EXPECT_EQ(run("ViewPoint /OPEN /NOWINDOW"), 0);
    EXPECT_EQ(Output::take(), "") << "no open point";
    DBsetOpenPoint(ctx, DBlastPointOfString(DBfirstStringElementOfObject(o)));
    EXPECT_EQ(run("ViewPoint /OPEN /NOWINDOW"), 0);
    EXPECT_NE(Output::take().find("Punkt 1 von 1\n"), std::string::npos);
}

// The four points have the classes 1, 3, 5 and 20 and the symbols 10, 20, 30 and 40, so that a
// range can be checked by the number of markers. "/TYP/3" covers classes 3 to 15 and hits 3 and 5;
// "4, 30, 9" hits 5 and 20 and draws them with symbol 9.
TEST_F(Displays, PointClassesAndSymbols) {
    DBObject* o = DBaddObject(plan, nullptr, 0);
    DBString* s = DBaddString(o, 0, 1, 0);
    const int classes[] = {1, 3, 5, 20};
    for (int i = 0; i < 4; ++i) {
        double xyz[3] = {static_cast<double>(i), 0, 0};
        DBaddPointExisting(s, xyz, i ? 1 : 3, 10 * (i + 1), classes[i], 0);
    }
    // Its points have class 0 and symbol 0, outside every range in the table. It is selected too,
    // so it would show up as a second display object if objects without matches got one.
    DBObject* none = makeLine(plan, {{50, 50}, {51, 51}});
    DBselectObjectsByObjectlist(ctx, 1, &o, 1);
    DBselectObjectsByObjectlist(ctx, 1, &none, 1);
    struct Case {
        const char* script;
        std::size_t marks;
        int symbol;
    } cases[] = {
        {"ViewPointClass /TYP/3", 2, 15}, // classes 3 to 15, symbol 15
        {"ViewPointClass 1 3 7", 2, 7},         {"ViewPointClass 4\n30\n9\n", 2, 9}, // the rest asked for
        {"ViewPointSymbol /TYP/20,30,4", 2, 4}, // by point symbol 10, 20, 30, 40
        {"ViewPointSymbol 100 200 1", 0, 0},
    };
    for (const auto& c : cases) {
        // The markers of the previous script have to go first, or the counts would add up from
        // case to case.
        DBclearDisplayObjects(ctx);
        EXPECT_EQ(run(c.script), 0) << c.script;
        auto m = markers();
        EXPECT_EQ(m.size(), c.marks) << c.script;
        EXPECT_EQ(displayObjects(), c.marks ? 1 : 0)
            << "one display object per object with matches: " << c.script;
        for (DBPointElement* e : m) {
            PointelementSettings ps{};
            DBreturnPointelementSettings(e, &ps, 1);
            EXPECT_EQ(ps.sizeAndReference, c.symbol) << c.script;
        }
    }
    Output::take();
    EXPECT_EQ(run("ViewPointClass /HELP"), 0);
    EXPECT_EQ(Output::take().rfind("ViewPointClass", 0), 0u);
}

// ---- Work-file displays ----

TEST_F(Displays, FramesOfThePlans) {
    DBSegment* seg = DBsegmentFromID(ctx, 12);
    // Made without makePlan, so it is not switched to selectable and its frame is expected in
    // colour 4. The left edge at 1000 keeps it apart from the fixture's plan, whose extent is set
    // to start at 10.
    DBPlan* hidden =
        DBaddPlan(seg, "Verdeckt", 1, 1000, 1000, 500, 1100, 1100, "./", 1, 0, 0, 3, "DBB", 0.001);
    DBsetOpenPlan(ctx, nullptr);
    PlanSettings ps{};
    DBreturnPlanSettings(plan, &ps, 1);
    ps.xmin = 10, ps.ymin = 20, ps.xmax = 30, ps.ymax = 40;
    DBmodifyPlanSettings(plan, PLM_EXTENT, &ps, 1);
    // Finds a frame by the x of its first point and packs two results into one number: 1000 times
    // the point count plus the colour, so five points in colour 3 give 5003. Without such a frame
    // it returns -1. The comparison is exact, so x has to be a value that a double holds without
    // rounding.
    auto colourOfFrameAt = [&](double x) {
        DBSegment* d = DBsegmentFromID(ctx, 65535);
        for (DBObject* o = d ? DBfirstObjectOfSegment(d) : nullptr; o; o = DBnextObjectOfSegment(o))
            for (DBString* st = DBfirstStringElementOfObject(o); st; st = DBnextStringElementOfObject(st)) {
                PointSettings p{};
                DBreturnPointSettings(DBfirstPointOfString(st), &p, 1);
                StringSettings ss{};
                DBreturnStringSettings(st, &ss, 1);
                if (p.x == x) return static_cast<int>(ss.lineColour.value) + 1000 * ss.pointCount;
            }
        return -1;
    };
    // A selected segment: its selectable plan 3, the other 4; the open plan 5.
    EXPECT_EQ(run("ViewLimits"), 0);
    EXPECT_EQ(Output::take(), "");
    EXPECT_EQ(colourOfFrameAt(10), 5003) << "a closed rectangle of five points in colour 3";
    EXPECT_EQ(colourOfFrameAt(1000), 5004);
    DBclearDisplayObjects(ctx);
    DBsetOpenPlan(ctx, plan);
    run("ViewLimits /H");
    EXPECT_EQ(colourOfFrameAt(10), 5005) << "every word a switch: the frames are drawn";
    EXPECT_EQ(Output::take(), "");
    // The database offset is taken off.
    DBclearDisplayObjects(ctx);
    DBsetDatabaseOffset(ctx, 5, 0, 0);
    run("ViewLimits");
    // The frame's left edge moves from 10 to 10 - 5 = 5.
    EXPECT_EQ(colourOfFrameAt(5), 5005);
    DBsetDatabaseOffset(ctx, 0, 0, 0);
    // Names and corner marks.
    DBclearDisplayObjects(ctx);
    run("ViewLimits /NAMES /SYMBOLS");
    // Two frames with four corners each make 8 markers.
    EXPECT_EQ(markers().size(), 8u);
    bool named = false;
    DBSegment* d = DBsegmentFromID(ctx, 65535);
    for (DBObject* o = d ? DBfirstObjectOfSegment(d) : nullptr; o; o = DBnextObjectOfSegment(o))
        for (DBText* t = DBfirstTextElementOfObject(o); t; t = DBnextTextElementOfObject(t)) {
            char text[64] = "";
            DBreturnTextString(t, text, sizeof text);
            named = named || std::string(text) == "Verdeckt";
        }
    EXPECT_TRUE(named);
    // A word that is no switch: nothing drawn, a message for each word.
    DBclearDisplayObjects(ctx);
    // The single word "x" is enough to suppress the drawing, although the other two are switches.
    // "/H" prints its usage text here, whereas alone it drew the frames silently.
    EXPECT_EQ(run("ViewLimits x /H /names"), 0);
    std::string out = Output::take();
    EXPECT_EQ(displayObjects(), 0);
    EXPECT_EQ(count(out, "Unbekannter Schalter"), 1u) << out;
    EXPECT_EQ(count(out, "ViewLimits [/NAMES]"), 1u) << out;
    (void)hidden;
}

TEST_F(Displays, SegmentsAndTheirPlans) {
    DBsetOpenPlan(ctx, plan);
    EXPECT_EQ(run("ViewSegments"), 0);
    std::string out = Output::take();
    EXPECT_NE(out.find("Segment 12  S\n Plan Anzeige ID="), std::string::npos) << out;
    EXPECT_NE(out.find(" OS\n"), std::string::npos) << out;
    // Makes sure a system segment exists; otherwise the check that it is hidden would pass with
    // nothing to hide.
    if (!DBsegmentFromID(ctx, SEG_FIND)) DBaddSegment(ctx, SEG_FIND);
    run("ViewSegments");
    EXPECT_EQ(Output::take().find("Segment 65524"), std::string::npos) << "system segments only with ALL";
    run("ViewSegments /ALL");
    EXPECT_NE(Output::take().find("Segment 65524"), std::string::npos);
    DBSegment* seg = DBsegmentFromID(ctx, 12);
    // The names have 23 to 25 characters, so 120 of them come to nearly 2900 before any text
    // around them. That is meant to overflow the window's text, which has to end up below 4000
    // characters with "...." marking the cut.
    for (int i = 0; i < 120; ++i)
        DBaddPlan(seg, ("Plan-mit-langem-Namen-" + std::to_string(i)).c_str(), 1, 0, 0, 1, 1, 1, "./", 1, 0,
                  0, 3, "DBB", 0.001);
    EXPECT_EQ(run("ViewSegments /WINDOW"), 0);
    out = Output::take();
    EXPECT_EQ(out.rfind("[Segmente]\n", 0), 0u);
    EXPECT_NE(out.find("...."), std::string::npos);
    EXPECT_LT(out.size(), 4000u);
}

TEST_F(Displays, LoadedTables) {
    // SetUp clears segment 12 only, so leftovers in the two other segments used here are removed
    // first.
    if (DBSegment* s = DBsegmentFromID(ctx, 60010)) DBdeleteSegment(s);
    if (DBSegment* s = DBsegmentFromID(ctx, 13)) DBdeleteSegment(s);
    makePlan(ctx, 60010, "Hilfsplan");
    DBaddSegment(ctx, 13);
    DBsetOpenPlan(ctx, plan);
    EXPECT_EQ(run("ViewLoadedTables /NOWINDOW"), 0);
    std::string out = Output::take();
    EXPECT_NE(out.find(std::string("\nWorkfile:\t") + DBgetWorkfile(ctx) + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Plottersignatur:\t"), std::string::npos);
    // "O" marks the open plan. "Hilfsplan" is created by makePlan in the same way but is not open,
    // so further down it appears as "[WS]".
    EXPECT_NE(out.find("Segment\t\t\t12\n  Pläne:\n\tAnzeige[WOS]\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Hilfsplan"), std::string::npos) << "segments from 60000 on are left out of the list";
    EXPECT_EQ(out.find("Segment\t\t\t13\n"), std::string::npos) << "and those without plans";
    std::string loaded = out.substr(out.find("Geladene Segmente:\t"));
    // /VERBOSE brings in the segment without plans; segments from 60000 on are checked with /all.
    run("ViewLoadedTables /NOWINDOW /VERBOSE");
    out = Output::take();
    EXPECT_NE(out.find("Segment\t\t\t13\n"), std::string::npos);
    EXPECT_NE(out.find("Anzeige[WOS]"), std::string::npos);
    run("ViewLoadedTables /NOWINDOW /all");
    out = Output::take();
    EXPECT_NE(out.find("\tHilfsplan[WS]\n"), std::string::npos) << out;
    EXPECT_EQ(run("ViewLoadedTables -h"), 0);
    EXPECT_NE(Output::take().find("ViewLoadedTables [/all]"), std::string::npos);
    (void)loaded;
}

// Checks which records ViewHeader prints for which words. "Name" and "Datum" belong to the plan
// and "Art" to the segment, each with a distinct value, so the output shows which source and which
// label were used.
TEST_F(Displays, SheetHeader) {
    DBaddInformationRecord(plan, "Name", "Flur 3", 7);
    DBaddInformationRecord(plan, "Datum", "2026", 5);
    DBSegment* seg = DBsegmentFromID(ctx, 12);
    DBaddInformationRecord(seg, "Art", "Kataster", 9);
    EXPECT_EQ(run("ViewHeader LBL/ALL /NOWINDOW"), 1) << "no open plan";
    DBsetOpenPlan(ctx, plan);
    // The first word is taken as the label, where case and a leading "LBL/" do not matter; later
    // words are compared as they stand. So "/WINDOW LBL/Name" prints no record while "/WINDOW
    // Name" prints one. "/WINDOW" alone prints them all, "/NOWINDOW" alone none.
    struct Case {
        const char* script;
        bool name, date, art;
    } cases[] = {
        {"ViewHeader LBL/ALL /NOWINDOW", true, true, false},
        {"ViewHeader\n\n", true, true, false},         // asked; empty is all
        {"ViewHeader /NOWINDOW", false, false, false}, // the label is the first word
        {"ViewHeader lbl/name /NOWINDOW", true, false, false},
        {"ViewHeader x Datum /NOWINDOW", false, true, false},   // failing the label, any word
        {"ViewHeader /SEGMENT /NOWINDOW", false, false, false}, // the label is the first word, a switch too
        {"ViewHeader LBL/ALL /SEGMENT /NOWINDOW", false, false, true},
        {"ViewHeader /WINDOW", true, true, false},
        {"ViewHeader /WINDOW LBL/Name", false, false, false},
        {"ViewHeader /WINDOW Name", true, false, false},
    };
    for (const auto& c : cases) {
        // Both are opened anew for each script, the plan last, so that no case depends on what the
        // previous script or opening the segment left open.
        DBsetOpenSegment(ctx, seg);
        DBsetOpenPlan(ctx, plan);
        EXPECT_EQ(run(c.script), 0) << c.script;
        std::string out = Output::take();
        EXPECT_EQ(out.find("Flur 3") != std::string::npos, c.name) << c.script << "\n" << out;
        EXPECT_EQ(out.find("2026") != std::string::npos, c.date) << c.script << "\n" << out;
        EXPECT_EQ(out.find("Kataster") != std::string::npos, c.art) << c.script << "\n" << out;
        EXPECT_NE(out.find("== Blattkopf =="), std::string::npos) << c.script;
        // The plan's coordinate system heads a plan's records, whichever are asked for; a segment has none.
        bool segment = std::string(c.script).find("/SEGMENT") != std::string::npos;
        EXPECT_EQ(out.find("Koordinatensystem    unbekannt\n") != std::string::npos, !segment)
            << c.script << "\n"
            << out;
    }
    // The system the import wrote into the plan's "CRS" record.
    DBaddInformationRecord(plan, "CRS", "EPSG:25832", 11);
    DBsetOpenPlan(ctx, plan);
    // Asking for "Name" alone still has to print the coordinate system, now with the value of the
    // "CRS" record in place of "unbekannt".
    EXPECT_EQ(run("ViewHeader lbl/Name /NOWINDOW"), 0);
    std::string out = Output::take();
    EXPECT_NE(out.find("== Blattkopf ==\nKoordinatensystem    EPSG:25832\n"), std::string::npos) << out;
}

TEST_F(Displays, ConstructionBuffer) {
    // SetUp does not delete the construction buffer, so one left by another test is removed here;
    // the first check needs a session without it.
    if (DBString* b = DBgetConstructionBuffer(ctx)) DBdeleteElement(b);
    EXPECT_EQ(run("ViewConstructionBuffer"), 0);
    EXPECT_EQ(displayObjects(), 0) << "no buffer: nothing";
    DBString* buffer = DBmakeConstructionBuffer(ctx);
    ASSERT_NE(buffer, nullptr);
    for (int i = 0; i < 3; ++i) {
        double xyz[3] = {static_cast<double>(i), 1, 0};
        DBaddPointExisting(buffer, xyz, i ? 1 : 3, 0, 0, 0);
    }
    EXPECT_EQ(run("ViewConstructionBuffer /MARKER/3"), 0);
    EXPECT_EQ(markers().size(), 3u);
    // Removes the markers so that the first object found below is the one drawn by /LINES.
    DBclearDisplayObjects(ctx);
    EXPECT_EQ(run("ViewConstructionBuffer /LINES"), 0);
    DBSegment* d = DBsegmentFromID(ctx, 65535);
    DBObject* o = d ? DBfirstObjectOfSegment(d) : nullptr;
    ASSERT_NE(o, nullptr);
    DBString* copy = DBfirstStringElementOfObject(o);
    ASSERT_NE(copy, nullptr);
    StringSettings s{};
    DBreturnStringSettings(copy, &s, 1);
    EXPECT_EQ(s.pointCount, 3);
    EXPECT_EQ(s.lineColour.active, -1);
    EXPECT_EQ(s.lineColour.kind, 5);
    EXPECT_EQ(s.lineColour.value, 3);
    StringSettings own{};
    DBreturnStringSettings(buffer, &own, 1);
    // The display colours a copy. If it changed the buffer itself, the user's unfinished line
    // would keep the display colour.
    EXPECT_NE(own.lineColour.active, -1) << "the buffer itself is left as it is";
    DBdeleteElement(buffer);
}

TEST_F(Displays, VersionTexts) {
    VersionRecord v{};
    IOversion(&v);
    char expected[64];
    // Builds the text from the record the core reports, so the test does not depend on a fixed
    // version. The minor number gets two digits and 96 is taken off the third: 3, 4 and 98 would
    // give "3.04.2 ".
    std::snprintf(expected, sizeof expected, "%d.%02d.%d ", v.major, v.minor, v.third - 96);
    EXPECT_EQ(runText("Version /RETURNIT"), expected) << "ends in a blank";
    EXPECT_EQ(runText("Version /RETURNIT /DATE"), std::string(v.build) + " " + v.product);
    EXPECT_EQ(run("Version /NOWINDOW"), 0);
    std::string out = Output::take();
    // The trailing blank is cut off because " vom " brings its own.
    EXPECT_NE(out.find(std::string("Version ") + std::string(expected).substr(0, std::strlen(expected) - 1) +
                       " vom "),
              std::string::npos)
        << out;
    EXPECT_EQ(run("Version /WINDOW"), 0);
    out = Output::take();
    EXPECT_EQ(out.rfind("[Tervalo]\nVersion ", 0), 0u) << out;
    EXPECT_NE(out.find(std::string("\n\n") + v.build + " " + v.product), std::string::npos) << out;
}

// ---- Without the variant converter ----

TEST_F(Displays, VariantsNeedTheirConverter) {
    // No converter "VAR" is expected in this session, so the command has to fail, and its message
    // has to name the converter it lacks.
    EXPECT_EQ(run("Variante LIST"), 1);
    EXPECT_NE(Output::take().find("VAR"), std::string::npos);
}

} // namespace
