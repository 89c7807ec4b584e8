// User input of scripts answered from the session input: coordinates, hidden texts, yes/no questions and the
// look they ask for, angles, circle centres, locations against the open area; and the event functions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "session.h"

using namespace langtest;

namespace {

// Fetched anew from the session's root work file on each call, so no test holds on to the pipes.
IOPipes* pipes() {
    return DBgetIOpipes(root());
}

std::string withInput(const std::string& command, const std::string& input) {
    // The input has to be in place before the command runs, because the command reads its answers
    // while it executes. Afterwards all input is popped, so lines that a command left unread
    // cannot answer the question of the next case.
    IOpushInputToCMD(pipes(), IOstringToCmd(input.c_str()));
    std::string r = call(command);
    IOpopAllInput(pipes());
    return r;
}

std::string displayLog() {
    // The log text belongs to the caller and is released with Free after it has been copied. A
    // null text becomes an empty string, which lets the tests compare against "" when nothing was
    // logged.
    char* t = DBdisplayLogText(root(), 1);
    std::string s = t ? t : "";
    Free(t);
    return s;
}

// Builds the text form of an item for use in PTR/ arguments and callback registrations. The void
// pointer accepts elements and objects alike, but the cast back does not adjust the address, so
// the argument must point at the item itself.
std::string ref(const void* item) {
    char text[32];
    SYSformatObjectRef(static_cast<const DBItem*>(item), text);
    return text;
}

// Makes a string from plain coordinates at height 0: the first point gets code 3 as the start,
// each later one code 1 for a straight stroke. A closed ring needs its first point repeated at the
// end of the list.
DBString* line(DBObject* o, std::vector<std::pair<double, double>> points) {
    DBString* s = DBaddString(o, 0, 1, 0);
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double xyz[3] = {points[i].first, points[i].second, 0};
        DBaddPointExisting(s, xyz, i == 0 ? 3 : 1, 0, 0, 0);
    }
    return s;
}

} // namespace

TEST(UserInput, Coordinate) {
    struct Case {
        const char* input;
        const char* result;
    } cases[] = {
        {"#P 1.5 2\n", "#P 1.500000 2.000000"},
        {"#L 3 4\n", "#L 3.000000 4.000000"},
        {"#R -1 0.25\n", "#R -1.000000 0.250000"},
        {"#C 7 8\n", "#C 7.000000 8.000000"},
        {"5,6\n", "#P 5.000000 6.000000"},
        {"#CON\n", "#0"},
        {"\n", "#0"},
        {"", "#0"},
        {"keine Koordinate\n", "#0"},
    };
    // Letters given with a coordinate come back unchanged, while a bare pair such as "5,6" is
    // answered as "#P". Cancelling with "#CON", an empty line, the end of the input and unreadable
    // text all give "#0". The /IDENTIFY switch must not change any of these answers.
    for (const Case& c : cases) {
        EXPECT_EQ(withInput("io_GetCoordinate", c.input), c.result) << c.input;
        EXPECT_EQ(withInput("io_GetCoordinate /IDENTIFY", c.input), c.result) << c.input;
    }
    EXPECT_EQ(call("io_GetCoordinate /HELP"), "#1");
    EXPECT_NE(captured().find("io_GetCoordinate [/IDENTIFY]"), std::string::npos) << captured();
}

TEST(UserInput, HiddenText) {
    EXPECT_EQ(withInput("io_Text", "geheim wort\n"), "geheim wort");
    EXPECT_EQ(captured().find("geheim"), std::string::npos) << "the text is not echoed: " << captured();
    EXPECT_EQ(withInput("io_Text", "\n"), "") << "an empty line is an empty text";
    EXPECT_EQ(withInput("io_Text", ""), "#1") << "the end of the input cancels";
    // 1500 characters are more than the command returns: the answer is cut after 999 and the rest
    // is dropped.
    std::string longer(1500, 'x');
    EXPECT_EQ(withInput("io_Text", longer + "\n"), std::string(999, 'x'));
    // Characters are counted, not bytes.
    std::string umlauts;
    for (int i = 0; i < 1200; ++i)
        umlauts += "ä";
    std::string cut;
    for (int i = 0; i < 999; ++i)
        cut += "ä";
    // In UTF-8 an "ä" takes two bytes, so the expected 999 characters are 1998 bytes. A limit that
    // counted bytes would return about half of them and could split a character.
    EXPECT_EQ(withInput("io_Text", umlauts + "\n"), cut);
}

TEST(UserInput, YesNoQuestions) {
    struct Case {
        const char* line;
        const char* answer;
        const char* result;
    } cases[] = {
        {"io_YesNo Weiter?", "j\n", "#1"},       {"io_YesNo Weiter?", "n\n", "#0"},
        {"io_YesNo Weiter?", "\n", "#1"},        {"io_YesNo Weiter? DEFAULT/0", "\n", "#0"},
        {"io_YesNo Weiter?", "", "#0"},          {"io_YesNoCancel Weiter?", "a\n", "#-1"},
        {"io_YesNoCancel Weiter?", "", "#-1"},   {"io_YesNoCancel Weiter? DEFAULT/0", "\n", "#0"},
        {"io_YesNoCancel Weiter?", "y\n", "#1"},
    };
    // An empty line takes the default, which is yes unless DEFAULT/0 is given. The end of the
    // input does not take the default: it counts as no for io_YesNo and as cancel, "#-1", for
    // io_YesNoCancel.
    for (const Case& c : cases)
        EXPECT_EQ(withInput(c.line, c.answer), c.result) << c.line << " / " << c.answer;
    // A backslash and 'n' break the line of a yes/no question, not of a yes/no/cancel one.
    withInput("io_YesNo \"Zeile eins\\nZeile zwei\"", "j\n");
    EXPECT_NE(captured().find("Zeile eins\nZeile zwei"), std::string::npos) << captured();
    withInput("io_YesNoCancel \"Zeile eins\\nZeile zwei\"", "j\n");
    // Here the doubled backslash in the C++ literal stands for one backslash followed by 'n',
    // which must appear in the output untouched.
    EXPECT_NE(captured().find("Zeile eins\\nZeile zwei"), std::string::npos) << captured();
    EXPECT_EQ(call("io_YesNo /HELP"), "#1");
    EXPECT_EQ(call("io_YesNoCancel /HELP"), "#1");
}

TEST(UserInput, QuestionBoxLook) {
    struct Case {
        const char* switches;
        const char* look; // the display log line, empty for no look
    } cases[] = {
        {"", ""},
        {"/TASKDIALOG", "question box 0x800000\n"},
        {"/TASKDIALOG /NOHIDEBUTTON", "question box 0xC00000\n"},
        {"/BUTTONYESNO /BUTTONOK", "question box 0xF\n"},
        {"/ICONERROR /ICONQUESTION", "question box 0x30\n"},
        {"/ICONINFORMATION /BUTTONYESNOCANCEL /BUTTONCLOSE", "question box 0x43\n"},
        {"/BUTTONCANCELTRYCONTINUE", "question box 0x6\n"},
        {"/BUTTONRETRYIGNORE /BUTTONABORTRETRYIGNORE", "question box 0x2\n"},
    };
    // Every set of switches runs through both commands, since the look has to follow from the
    // switches alone and not from the kind of question.
    for (const Case& c : cases)
        for (const char* command : {"io_YesNo Frage ", "io_YesNoCancel Frage "}) {
            // Reading the log and dropping the result clears away earlier entries, so that the
            // comparison below sees just the line this command adds.
            displayLog();
            withInput(std::string(command) + c.switches, "j\n");
            EXPECT_EQ(displayLog(), c.look) << command << c.switches;
        }
}

TEST(UserInput, AngleBetweenTwoPoints) {
    // 90.5 degrees in radians, with acos(-1) as pi. The point at that angle on the unit circle
    // gives a result that is not a whole number. It is written with 17 significant digits, enough
    // for a double to survive the way through text.
    const double half = 90.5 * std::acos(-1.0) / 180.0;
    char halfPoint[80];
    std::snprintf(halfPoint, sizeof halfPoint, "X2/%.17g Y2/%.17g", std::cos(half), std::sin(half));
    struct Case {
        std::string line, input, result;
    } cases[] = {
        {"io_GetAngle X1/0 Y1/0 X2/0 Y2/1", "", "90"},
        {"io_GetAngle X1/0 Y1/0 X2/1 Y2/0 /HORIZONT", "", "0"},
        {std::string("io_GetAngle X1/0 Y1/0 ") + halfPoint, "", "90.500000"},
        {"io_GetAngle X1/0 Y1/0 X2/0 Y2/1 ANG/2", "", "100"},
        {"io_GetAngle X1/0 Y1/0 X2/0 Y2/1 ANG/3", "", "1.570796"},
        {"io_GetAngle X1/1 Y1/1 X2/0 Y2/1", "", "180"},
        {"io_GetAngle", "#P 0 0\n#P 1 1\n", "45"},
        {"io_GetAngle X1/0 Y1/0", "#P -1 0\n", "180"},
        // Only one of a pair: the point is asked for.
        {"io_GetAngle X1/5 X2/0 Y2/1", "#P 0 0\n", "90"},
        {"io_GetAngle", "#CON\n", "#1"},
        {"io_GetAngle X1/0 Y1/0", "\n", "#1"},
        {"io_GetAngle", "", "#1"},
        {"io_GetAngle X1/abc Y1/0 X2/0 Y2/1", "", "#1"},
    };
    // Whole results come without decimals ("90"), others with six ("90.500000"). ANG/2 divides the
    // full circle into 400, so a right angle is 100, and ANG/3 gives radians, pi / 2 = 1.570796.
    // Points that are missing or half given are asked for in order; cancelled input or a value
    // that is no number gives "#1".
    for (const Case& c : cases)
        EXPECT_EQ(withInput(c.line, c.input), c.result) << c.line << " / " << c.input;
    withInput("io_GetAngle", "#P 0 0\n#P 1 1\n");
    EXPECT_NE(captured().find("Erster Punkt"), std::string::npos) << captured();
    EXPECT_NE(captured().find("Zweiter Punkt"), std::string::npos) << captured();
    withInput("io_GetAngle X1/q Y1/0 X2/0 Y2/1", "");
    EXPECT_NE(captured().find("X1 ist keine Zahl"), std::string::npos) << captured();
    // Against a reference direction of 45 degrees.
    withInput("Horizont", "#P 0 0\n#P 1 1\n");
    // The direction from (0,0) to (1,1) lies at 45 degrees, so the upright line measures 90 - 45 =
    // 45. Without the switch the same line stays at 90, even while the reference direction is set.
    EXPECT_EQ(call("io_GetAngle X1/0 Y1/0 X2/0 Y2/1 /HORIZONT"), "45");
    EXPECT_EQ(call("io_GetAngle X1/0 Y1/0 X2/0 Y2/1"), "90");
    // This has to follow both measurements, as the first of them needs the reference direction.
    call("Horizont /DEL");
    EXPECT_EQ(call("io_GetAngle /HELP"), "#1");
}

TEST(UserInput, CircleCenter) {
    // The centre is where the perpendicular bisectors meet: x = 1 between (0,0) and (2,0), y = 1
    // between (0,0) and (0,2). The answer carries six decimals, the printed message three.
    EXPECT_EQ(call("io_GetCircleCenter 0 0 2 0 0 2"), "#P 1.000000 1.000000");
    EXPECT_NE(captured().find("Mittelpunkt: 1.000 1.000"), std::string::npos) << captured();
    EXPECT_EQ(call("io_GetCircleCenter 10 0 0 10 -10 0"), "#P 0.000000 0.000000");
    EXPECT_EQ(call("io_GetCircleCenter 0 0 1 1 2 2"), "#1") << "three points on a line";
    EXPECT_NE(captured().find("bestimmen keinen Kreis"), std::string::npos) << captured();
    // Three equal points determine no circle either and are refused like points on a line.
    EXPECT_EQ(call("io_GetCircleCenter 0 0 0 0 0 0"), "#1");
    EXPECT_EQ(call("io_GetCircleCenter 0 0 2 0 0"), "#1") << "five numbers";
    EXPECT_NE(captured().find("io_GetCircleCenter <x1>"), std::string::npos) << captured();
    EXPECT_EQ(call("io_GetCircleCenter 0 0 2 0 0 zwei"), "#1");
    EXPECT_NE(captured().find("zwei ist keine Zahl"), std::string::npos) << captured();
}

// Provides segment 41 with a plan of scale 1000 and, as the open element, a closed square from
// (0,0) to (10,10). The tests pass points or elements to io_IsInsideArea and compare them with
// this square. They also check that the command leaves the open element and the contents of the
// plan as they were.
class InsideArea : public ::testing::Test {
  protected:
    WorkFile* ctx = nullptr;
    DBSegment* seg = nullptr;
    DBPlan* plan = nullptr;
    DBString* area = nullptr;
    void SetUp() override {
        ctx = root();
        seg = DBaddSegment(ctx, 41);
        plan = DBaddPlan(seg, "Flaeche", 1, 0, 0, 1000, 100, 100, "", 1, 0, 0, 3, "", 0.001);
        // Picks find what lies in selectable segments and plans.
        DBmodifySegmentSelectability(seg, 1);
        DBmodifySegmentSelectability(plan, 1);
        DBObject* o = DBaddObject(plan, nullptr, 0);
        area = line(o, {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}});
        // Segment and plan are opened first, then openArea opens the object and the element, going
        // from the outermost level inward.
        DBsetOpenSegment(ctx, seg);
        DBsetOpenPlan(ctx, plan);
        openArea();
    }
    // The open items are released from the innermost level outward before segment 41 is deleted,
    // because the open square lies in that segment and must not stay open once it is gone.
    void TearDown() override {
        DBsetOpenElement(ctx, nullptr);
        DBsetOpenObject(ctx, nullptr);
        DBsetOpenPlan(ctx, nullptr);
        DBsetOpenSegment(ctx, nullptr);
        DBdeleteSegment(DBsegmentFromID(ctx, 41));
        // Only some tests create the segment of symbol definitions, so it is looked up before it
        // is deleted.
        if (DBSegment* s = DBsegmentFromID(ctx, SEG_SYMBOL_DEFINITIONS)) DBdeleteSegment(s);
    }
    void openArea() {
        DBsetOpenObject(ctx, DBownerOfElement(area));
        DBsetOpenElement(ctx, area);
    }
    // Objects of the plan, each as its element kinds.
    std::vector<std::vector<int>> shape() {
        // Taken before and after a command, two such lists differ as soon as an object or element
        // was added, removed or put in another order.
        std::vector<std::vector<int>> out;
        for (DBObject* o = DBfirstObjectOfPlan(plan); o; o = DBnextObjectOfPlan(o)) {
            out.emplace_back();
            for (DBElement* e = DBfirstElementOfObject(o); e; e = DBnextElementOfObject(e))
                out.back().push_back(DBreturnPointerTyp(e));
        }
        return out;
    }
};

TEST_F(InsideArea, PointsAgainstTheArea) {
    struct Case {
        const char* line;
        const char* result;
        const char* message;
    } cases[] = {
        {"io_IsInsideArea X/5 Y/5", "#2", "Innerhalb der Fläche."},
        {"io_IsInsideArea X/20 Y/5", "#4", "außerhalb"},
        {"io_IsInsideArea X/0 Y/5", "#1", "oder auf ihrem Rand"},
        {"io_IsInsideArea X/5 Y/5 /SILENT", "#2", nullptr},
    };
    // For a point the answer is 2 inside, 4 outside and 1 on the rim, here with x = 0. With
    // /SILENT the answer stays and the message goes.
    for (const Case& c : cases) {
        EXPECT_EQ(call(c.line), c.result) << c.line;
        if (c.message)
            EXPECT_NE(captured().find(c.message), std::string::npos) << c.line << ": " << captured();
        else
            EXPECT_EQ(captured(), "") << c.line;
        // The command has to leave the square open, since the following case is measured against
        // it again.
        EXPECT_EQ(DBgetOpenElement(ctx), area) << c.line;
    }
}

TEST_F(InsideArea, ElementsAgainstTheArea) {
    DBObject* o = DBaddObject(plan, nullptr, 0);
    DBString* inside = line(o, {{1, 1}, {2, 2}});
    DBString* crossing = line(o, {{5, 5}, {15, 5}});
    DBString* outside = line(o, {{20, 20}, {30, 20}});
    DBText* text = DBaddText(o, 1, 3, 3, 0, 0, 0, 0, 0, 1, 0, "Ab", nullptr, 0, 1);
    DBText* farText = DBaddText(o, 1, 50, 50, 0, 0, 0, 0, 0, 1, 0, "Ab", nullptr, 0, 1);
    ASSERT_TRUE(text && farText);
    // Recorded after the last element has been added, so any later difference comes from the
    // commands under test.
    const auto before = shape();
    EXPECT_EQ(call("io_IsInsideArea PTR/" + ref(inside)), "#1");
    EXPECT_NE(captured().find("oder auf ihrem Rand"), std::string::npos) << captured();
    EXPECT_EQ(call("io_IsInsideArea PTR/" + ref(outside)), "#4");
    // The line runs from x = 5 to x = 15 and cuts the side at x = 10, which is answered with 13.
    // For elements 1 covers inside or on the rim, unlike for points.
    EXPECT_EQ(call("io_IsInsideArea PTR/" + ref(crossing) + " /SILENT"), "#13");
    EXPECT_EQ(call("io_IsInsideArea PTR/" + ref(text)), "#1");
    EXPECT_EQ(call("io_IsInsideArea PTR/" + ref(farText)), "#4");
    // Picked at one of its knots.
    EXPECT_EQ(withInput("io_IsInsideArea", "#P 20 20\n"), "#4");
    EXPECT_NE(captured().find("Element zeigen"), std::string::npos) << captured();
    EXPECT_EQ(withInput("io_IsInsideArea", "#P 77 77\n"), "#0") << "nothing there";
    EXPECT_EQ(withInput("io_IsInsideArea", "#CON\n"), "#0");
    EXPECT_EQ(shape(), before) << "the frames made for the test are gone";
    EXPECT_EQ(DBgetOpenElement(ctx), area);
}

TEST_F(InsideArea, SymbolsAreTestedByTheirDefinition) {
    // Symbol 9: a stroke from (0, 0) to (2, 0) and a nested symbol 8, which is a stroke from (0, 0) to (0,
    // 3).
    DBPlan* symbols = DBaddPlan(DBaddSegment(ctx, SEG_SYMBOL_DEFINITIONS), "Symbole", 1, 0, 0, 1000, 1, 1, "",
                                1, 0, 0, 3, "", 0.001);
    DBObject* def9 = DBaddTempObject(symbols, nullptr, 0, 9, 0x40000000);
    // Definitions are in metres on paper: 0.002 at the plan scale of 1000 is drawn 0.002 * 1000 =
    // 2 long.
    line(def9, {{0, 0}, {0.002, 0}});
    DBaddSymbol(def9, 8, 0, 0, 0, 0, 1);
    DBObject* def8 = DBaddTempObject(symbols, nullptr, 0, 8, 0x40000000);
    line(def8, {{0, 0}, {0, 0.003}});
    DBObject* o = DBaddObject(plan, nullptr, 0);
    // Placed at (1,1), the stroke reaches (3,1) and the nested one (1,4), both within the square.
    DBSymbol* in = DBaddSymbol(o, 9, 1, 1, 0, 0, 1);
    // The stroke runs from x = 9 to 9 + 2 = 11, past the side at 10.
    DBSymbol* edge = DBaddSymbol(o, 9, 9, 1, 0, 0, 1);  // its stroke leaves the area
    // The nested stroke runs from y = 8 to 8 + 3 = 11, while the symbol's own stroke stays inside.
    // The result 13 therefore shows that nested definitions are followed.
    DBSymbol* upper = DBaddSymbol(o, 9, 1, 8, 0, 0, 1); // its nested stroke leaves the area
    DBSymbol* empty = DBaddSymbol(o, 7, 1, 1, 0, 0, 1); // no definition
    const auto before = shape();
    EXPECT_EQ(call("io_IsInsideArea PTR/" + ref(in)), "#1");
    EXPECT_EQ(call("io_IsInsideArea PTR/" + ref(edge) + " /SILENT"), "#13");
    EXPECT_EQ(call("io_IsInsideArea PTR/" + ref(upper) + " /SILENT"), "#13");
    // With no definition there is nothing to measure, so the answer is "#0" with a message and not
    // one of the location codes.
    EXPECT_EQ(call("io_IsInsideArea PTR/" + ref(empty)), "#0");
    EXPECT_NE(captured().find("nicht bestimmbar"), std::string::npos) << captured();
    EXPECT_EQ(shape(), before) << "no extra element is left behind";
    EXPECT_EQ(DBgetOpenElement(ctx), area);
    // Undoing and redoing what the test did leaves the plan as it is.
    for (int i = 0; i < 4; ++i)
        DBtransactionRollback(ctx, 1, 0);
    // Elements that were made for the test and then removed could come back through undo or redo,
    // so the contents are compared after each direction.
    EXPECT_EQ(shape(), before);
    for (int i = 0; i < 4; ++i)
        DBtransactionRollforward(ctx, 1, 0);
    EXPECT_EQ(shape(), before);
}

TEST_F(InsideArea, SymbolsAtTheScaleOfTheirPlanWhichStaysUnchanged) {
    DBPlan* symbols = DBaddPlan(DBaddSegment(ctx, SEG_SYMBOL_DEFINITIONS), "Symbole", 1, 0, 0, 1000, 1, 1, "",
                                1, 0, 0, 3, "", 0.001);
    line(DBaddTempObject(symbols, nullptr, 0, 9, 0x40000000), {{0, 0}, {0.002, 0}});
    // A plan of scale 500 draws the 2 mm stroke 1 long: from 8.5 it stays inside (at 1000 it would cross).
    DBPlan* half = DBaddPlan(seg, "Halb", 1, 0, 0, 500, 100, 100, "", 1, 0, 0, 3, "", 0.001);
    DBObject* o = DBaddObject(half, nullptr, 0);
    DBSymbol* s = DBaddSymbol(o, 9, 8.5, 1, 0, 0, 1);
    DBText* t = DBaddText(o, 1, 3, 3, 0, 0, 0, 0, 0, 1, 0, "Ab", nullptr, 0, 1);
    PlanSettings before{};
    DBreturnPlanSettings(half, &before, 1);
    // Adding the symbol and the text may have marked the plan as changed. The flag and the change
    // mark are reset here, so that whatever is read afterwards was caused by the two commands. The
    // cast is needed because the bit operation yields an int.
    before.flags = static_cast<uint8_t>(before.flags & ~PLAN_MODIFIED);
    before.changeMark = 0;
    DBmodifyPlanSettings(half, PLM_FLAGS, &before, 1);
    EXPECT_EQ(call("io_IsInsideArea PTR/" + ref(s) + " /SILENT"), "#1");
    EXPECT_EQ(call("io_IsInsideArea PTR/" + ref(t) + " /SILENT"), "#1");
    PlanSettings after{};
    DBreturnPlanSettings(half, &after, 1);
    EXPECT_EQ(after.flags & PLAN_MODIFIED, 0) << "a test changes nothing to save";
    EXPECT_EQ(after.changeMark, 0);
    EXPECT_DOUBLE_EQ(after.xmax, before.xmax);
    int elements = 0;
    for (DBElement* e = DBfirstElementOfObject(o); e; e = DBnextElementOfObject(e))
        ++elements;
    // The symbol and the text alone: a helper element left in the object would raise the count,
    // and a helper object would show in the two checks that follow.
    EXPECT_EQ(elements, 2);
    EXPECT_EQ(DBfirstObjectOfPlan(half), o);
    EXPECT_EQ(DBnextObjectOfPlan(o), nullptr);
}

TEST_F(InsideArea, Refusals) {
    DBObject* o = DBaddObject(plan, nullptr, 0);
    DBText* text = DBaddText(o, 1, 3, 3, 0, 0, 0, 0, 0, 1, 0, "Ab", nullptr, 0, 1);
    // The refusal is still printed with /SILENT, which in the other cases suppresses the message
    // about the location.
    EXPECT_EQ(call("io_IsInsideArea PTR/PTR_1 /SILENT"), "#0");
    EXPECT_NE(captured().find("keine Linie"), std::string::npos) << captured();
    EXPECT_EQ(call("io_IsInsideArea PTR/" + ref(o)), "#0") << "an object is no element";
    // From here the open items are taken away step by step: first an open element of the wrong
    // kind, then none, then no open plan. Each step is refused with "#0", and the missing plan has
    // its own message.
    DBsetOpenElement(ctx, text);
    EXPECT_EQ(call("io_IsInsideArea X/1 Y/1"), "#0") << "the open element is no string";
    EXPECT_NE(captured().find("Kein offenes Element"), std::string::npos) << captured();
    DBsetOpenElement(ctx, nullptr);
    EXPECT_EQ(call("io_IsInsideArea X/1 Y/1"), "#0");
    DBsetOpenPlan(ctx, nullptr);
    EXPECT_EQ(call("io_IsInsideArea X/1 Y/1"), "#0");
    EXPECT_NE(captured().find("Kein (offener) Plan"), std::string::npos) << captured();
    DBsetOpenPlan(ctx, plan);
    // Help answers "#0" here, whereas io_GetCoordinate, io_GetAngle and the yes/no questions
    // answer "#1".
    EXPECT_EQ(call("io_IsInsideArea /HELP"), "#0");
    EXPECT_NE(captured().find("io_IsInsideArea [X/"), std::string::npos) << captured();
}

namespace {
struct Fired {
    std::vector<std::string> commands;
};
// Global because recordCommand is handed over as a plain function and receives only the work file
// and the text, so it has no other way to reach the list.
Fired g_fired;
int recordCommand(WorkFile*, const char* text) {
    g_fired.commands.emplace_back(text);
    return 0;
}
// Runs an event with recordCommand in place of real execution and returns the command texts in the
// order they were fired. The list is cleared first, so each call reports its own event alone.
std::vector<std::string> fire(int event) {
    g_fired.commands.clear();
    DBdoEvents(event, root(), nullptr, nullptr, recordCommand);
    return g_fired.commands;
}
} // namespace

TEST(Events, EventPlans) {
    EXPECT_EQ(call("io_registerEvent Ereignisse 4711 \"Echo /NOW eins\" - Name Wert Rest"), "#0");
    EXPECT_EQ(call("io_registerEvent Ereignisse 4711 \"Echo /NOW zwei\" -"), "#0");
    EXPECT_EQ(call("io_registerEvent Ereignisse 4711 \"Echo /NOW eins\" -"), "#0");
    // Registering the same command twice keeps both entries, and they fire in the order of
    // registration.
    EXPECT_EQ(fire(4711), (std::vector<std::string>{"Echo /NOW eins", "Echo /NOW zwei", "Echo /NOW eins"}));
    DBPlan* plan = DBplanOfSegmentByName(DBsegmentFromID(root(), SEG_EVENTS), "Ereignisse");
    ASSERT_NE(plan, nullptr);
    DBObject* first = DBfirstObjectOfPlan(plan);
    EXPECT_NE(DBinfoElementOfObjectByName(first, "Name"), nullptr) << "the pairs after the fourth argument";
    EXPECT_EQ(DBinfoElementOfObjectByName(first, "Rest"), nullptr) << "a name without value";
    // The first object whose command matches goes.
    EXPECT_EQ(call("io_unregisterEvent Ereignisse \"Echo /NOW eins\""), "#0");
    // One call removed one entry: the later duplicate remains and keeps its place after "zwei".
    EXPECT_EQ(fire(4711), (std::vector<std::string>{"Echo /NOW zwei", "Echo /NOW eins"}));
    EXPECT_EQ(call("io_unregisterEvent Ereignisse \"Echo /NOW eins\""), "#0");
    EXPECT_EQ(call("io_unregisterEvent Ereignisse \"Echo /NOW eins\""), "#1");
    EXPECT_EQ(call("io_unregisterEvent Ereignisse \"Echo /NOW\""), "#1") << "compared exactly";
    EXPECT_EQ(call("io_unregisterEvent Keine \"Echo /NOW zwei\""), "#1");
    EXPECT_EQ(fire(4711), std::vector<std::string>{"Echo /NOW zwei"});
    EXPECT_EQ(call("io_unregisterEvent Ereignisse \"Echo /NOW zwei\""), "#0");
    // An event that is no number gives "#1"; too few arguments give "#2", as the next two calls
    // show.
    EXPECT_EQ(call("io_registerEvent Ereignisse x \"Echo /NOW x\" -"), "#1");
    EXPECT_EQ(call("io_registerEvent Ereignisse 4711 \"Echo /NOW x\""), "#2");
    EXPECT_EQ(call("io_unregisterEvent Ereignisse"), "#2");
    EXPECT_EQ(call("io_registerEvent /HELP"), "#0");
    EXPECT_NE(captured().find("io_registerEvent <"), std::string::npos) << captured();
}

TEST(Events, ObjectCallbacks) {
    WorkFile* ctx = root();
    DBPlan* plan =
        DBaddPlan(DBaddSegment(ctx, 42), "Objekte", 1, 0, 0, 1000, 100, 100, "", 1, 0, 0, 3, "", 0.001);
    DBObject* o = DBaddObject(plan, nullptr, 0);
    DBObject* other = DBaddObject(plan, nullptr, 0);
    const std::string r = ref(o);
    EXPECT_EQ(call("io_registerEvent 1013 5 \"Echo /NOW Rueckruf\" " + r + " 7 Zusatz"), "#0");
    EXPECT_EQ(call("io_registerEvent 1013 5 \"Echo /NOW Zweiter\" " + ref(other)), "#0");
    // The callbacks were registered under 1013 and are run with 13, so the two numbers differ by
    // 1000. The 5 selects which callbacks run, and the remaining arguments are passed on to them.
    EXPECT_EQ(call("io_doEvent 13 5 eins \"zwei drei\""), "#0");
    // The command text is followed by the object, the values given at registration and then those
    // of io_doEvent. The quoted "zwei drei" arrives without its quotes.
    EXPECT_NE(captured().find("Rueckruf " + r + " 7 Zusatz eins zwei drei"), std::string::npos) << captured();
    // This callback was registered without a number after its object, and 1000 appears in that
    // place.
    EXPECT_NE(captured().find("Zweiter " + ref(other) + " 1000 eins zwei drei"), std::string::npos)
        << captured();
    EXPECT_EQ(call("io_doEvent 13 6"), "#0");
    EXPECT_EQ(captured(), "") << "no callback for that event";
    // Event, number, command and object are all given as they were at registration; the callback
    // of the other object stays registered.
    EXPECT_EQ(call("io_unregisterEvent 1013 5 \"Echo /NOW Rueckruf\" " + r), "#0");
    call("io_doEvent 13 5");
    EXPECT_EQ(captured().find("Rueckruf"), std::string::npos) << captured();
    // An object that is gone takes its callbacks with it.
    DBdeleteObjectReal(other);
    call("io_doEvent 13 5");
    EXPECT_EQ(captured().find("Zweiter"), std::string::npos) << captured();
    EXPECT_EQ(call("io_registerEvent 1013 5 \"Echo /NOW x\" PTR_1"), "#0") << "nothing registered";
    // The answer "#0" does not show that the object is unknown; only the message does.
    EXPECT_NE(captured().find("PTR_1 gibt es nicht"), std::string::npos) << captured();
    // The open object stands in when none is named.
    call("io_registerEvent 1013 8 \"Echo /NOW offen\" " + r);
    DBsetOpenObject(ctx, o);
    // No object is named in this call, so the callback is found through the object opened just
    // before.
    EXPECT_EQ(call("io_unregisterEvent 1013 8 \"Echo /NOW offen\""), "#0");
    DBsetOpenObject(ctx, nullptr);
    call("io_doEvent 13 8");
    EXPECT_EQ(captured().find("offen"), std::string::npos) << captured();
    EXPECT_EQ(call("io_doEvent 13"), "#2");
    // Removes the segment with the object still in it, after the open object has been reset.
    DBdeleteSegment(DBsegmentFromID(ctx, 42));
}
