// ReplaceLineSection in a session: sections spliced forwards and backwards with their link codes, the IDENT
// mode, the junctions left alone (two candidates, too far, wrong order), marking only, the lists' entries and
// one undo step; and DisplayRotation and SetOrigin.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "query_fixture.h"

using namespace plans_session;

namespace {

// Splices parts of one string into another with ReplaceLineSection and compares all points and
// link codes as text; after that it drives DisplayRotation and SetOrigin with prepared answers.
// Strings are built from lists of these points, named to the command by their reference text and
// read back by shape(). Most results are either the spliced or the untouched source line, held in
// two constants. Commands that ask questions get their answers queued before they run, and the
// queue is emptied afterwards so that no answer reaches the next command.
struct Pt {
    double x, y;
    int link;
};

class LineSectionCommand : public QueryWorkFile {
  protected:
    // Link codes are passed on as given: 3 for the first point of a string, 1 or 2 for the
    // connection into a later point.
    DBString* add(DBObject* o, const std::vector<Pt>& pts) {
        DBString* s = DBaddString(o, 0, 1, 1);
        for (const Pt& p : pts) {
            const double xyz[3] = {p.x, p.y, 0};
            DBaddPointExisting(s, xyz, p.link, 0, 0, 0);
        }
        return s;
    }
    // Writes each point as "x,y/link", so one comparison covers coordinates, link codes, and
    // number and order of points.
    static std::string shape(DBString* s) {
        std::string out;
        for (DBPoint* p = DBfirstPointOfString(s); p; p = DBnextPointOfString(p)) {
            PointSettings ps{};
            DBreturnPointSettings(p, &ps, 1);
            char b[64];
            std::snprintf(b, sizeof b, "%s%g,%g/%d", out.empty() ? "" : " ", ps.x, ps.y, ps.linkCode);
            out += b;
        }
        return out;
    }
    // The source line along the x axis, in object 0.
    DBString* source() {
        // The points at 10 and 30 are where the replacements join; the one at 20 lies between them
        // and has to vanish in a splice.
        return add(objects[0], {{0, 0, 3}, {10, 0, 1}, {20, 0, 1}, {30, 0, 1}, {40, 0, 1}});
    }
};

// (20, 0) has given way to three points, and the code 2 of (20, 8) must arrive with it. The points
// outside the junctions are the same as in kUnchanged.
const char* kSpliced = "0,0/3 10,0/1 15,5/1 20,8/2 25,5/1 30,0/1 40,0/1";
const char* kUnchanged = "0,0/3 10,0/1 20,0/1 30,0/1 40,0/1";

TEST_F(LineSectionCommand, ForwardsAndBackwards) {
    struct Case {
        std::vector<Pt> replacement;
        std::string extra; // further switches
        std::string expected;
        // Empty means that no "Replace:" line may be printed at all.
        std::string direction;
    };
    // In the backward case the walk starts at (10, 0): (15, 5) takes its code 1, (20, 8) the 2 of
    // (15, 5), and (25, 5) the 1 of (20, 8). IDENT finds the junctions inside the replacement and
    // leaves out its tails at (-5, -5) and (35, -5). MAXDIST/19.5 falls just short of the 20 units
    // between the junctions. An unknown mode changes nothing.
    const std::vector<Case> cases = {
        {{{10, 0, 3}, {15, 5, 1}, {20, 8, 2}, {25, 5, 1}, {30, 0, 1}}, "", kSpliced, "Vorwärts"},
        // The same line drawn the other way (a link code belongs to the connection into its point): each
        // inserted point takes the link code of the point walked before it, which gives the forward codes.
        {{{30, 0, 3}, {25, 5, 1}, {20, 8, 1}, {15, 5, 2}, {10, 0, 1}}, "", kSpliced, "Rückwärts"},
        {{{-5, -5, 3}, {10, 0, 1}, {15, 5, 1}, {20, 8, 2}, {25, 5, 1}, {30, 0, 1}, {35, -5, 1}},
         "MODE/IDENT",
         kSpliced,
         "Vorwärts"},
        {{{10, 0, 3}, {15, 5, 1}, {20, 8, 2}, {25, 5, 1}, {30, 0, 1}}, "MAXDIST/19.5", kUnchanged, ""},
        {{{10, 0, 3}, {15, 5, 1}, {20, 8, 2}, {25, 5, 1}, {30, 0, 1}}, "MODE/OTHER", kUnchanged, ""},
        // The default mode needs an end of the replacement at the junction.
        {{{-5, -5, 3}, {10, 0, 1}, {15, 5, 1}, {30, 0, 1}, {35, -5, 1}}, "", kUnchanged, ""},
    };
    for (const Case& c : cases) {
        DBString* s = source();
        DBString* r = add(objects[1], c.replacement);
        // Drains earlier output, so that the absence of "Replace:" below speaks for this command
        // alone.
        Output::take();
        ASSERT_EQ(run("ReplaceLineSection SRC/" + ref(s) + " REPLACE/" + ref(r) + " " + c.extra + "\n"), 0);
        std::string console = Output::take();
        EXPECT_EQ(shape(s), c.expected) << c.extra << console;
        // Both lists are printed with their index, even when nothing is replaced.
        EXPECT_NE(console.find("SRC Pointer:\n  0 " + ref(s) + "\nReplace Pointer:\n  0 " + ref(r) + "\n"),
                  std::string::npos)
            << console;
        if (!c.direction.empty()) {
            EXPECT_NE(console.find("Replace:PTR_"), std::string::npos) << console;
            EXPECT_NE(console.find(" " + c.direction + "\n"), std::string::npos) << console;
        } else {
            EXPECT_EQ(console.find("Replace:"), std::string::npos) << console;
        }
        // Every case builds its strings anew, because a splice changes the source.
        DBdeleteElement(s);
        DBdeleteElement(r);
    }
}

TEST_F(LineSectionCommand, JunctionsLeftAlone) {
    DBString* s = source();
    DBString* r = add(objects[1], {{10, 0, 3}, {15, 5, 1}, {30, 0, 1}});
    // Starts at (10, 0) like r, which makes that junction ambiguous.
    DBString* twin = add(objects[2], {{10, 0, 3}, {10, -5, 1}});
    // Two replacement points at (10, 0): nothing there; at (30, 0) the far junction lies before it.
    ASSERT_EQ(run("ReplaceLineSection SRC/" + ref(s) + " REPLACE/" + ref(r) + "," + ref(twin) + "\n"), 0);
    EXPECT_EQ(shape(s), kUnchanged);
    // An entry of 15 hexadecimal digits and an unknown handle are ignored; the object's id gives its strings.
    ObjectSettings os{};
    DBreturnObjectSettings(objects[1], &os, 1);
    // Two numbers of eight hexadecimal digits and the terminating zero.
    char id[17];
    std::snprintf(id, sizeof id, "%08x%08x", os.idFirst, os.idSecond);
    Output::take();
    // Dropping the first of the 16 digits gives the entry that is too short to be an id.
    ASSERT_EQ(run("ReplaceLineSection SRC/" + ref(s) + " REPLACE/" + std::string(id).substr(1) +
                  ",PTR_0,PTR_1234\n"),
              0);
    // The heading may appear, but no entry 0 may follow it.
    EXPECT_EQ(Output::take().find("Replace Pointer:\n  0"), std::string::npos);
    // The id stands for the strings of objects[1]. The twin in objects[2] is no longer named, so
    // (10, 0) has one candidate and the same source is now spliced.
    ASSERT_EQ(run("ReplaceLineSection SRC/" + ref(s) + " REPLACE/" + id + "\n"), 0);
    EXPECT_EQ(shape(s), "0,0/3 10,0/1 15,5/1 30,0/1 40,0/1");
    // SRC and REPLACE are both required; either one alone gives 1.
    EXPECT_EQ(run("ReplaceLineSection SRC/" + ref(s) + "\n"), 1);
    EXPECT_EQ(run("ReplaceLineSection REPLACE/" + ref(r) + "\n"), 1);
}

TEST_F(LineSectionCommand, MarkOnlyAndUndo) {
    DBString* s = source();
    DBString* r = add(objects[1], {{30, 0, 3}, {25, 5, 1}, {20, 8, 1}, {15, 5, 2}, {10, 0, 1}});
    ASSERT_EQ(run("ReplaceLineSection SRC/" + ref(s) + " REPLACE/" + ref(r) + " /MARK\n"), 0);
    EXPECT_EQ(shape(s), kUnchanged);
    std::vector<int> marks, replacementMarks;
    for (DBPoint* p = DBfirstPointOfString(s); p; p = DBnextPointOfString(p))
        marks.push_back(DBhighlight(p, 0));
    for (DBPoint* p = DBfirstPointOfString(r); p; p = DBnextPointOfString(p))
        replacementMarks.push_back(DBhighlight(p, 0));
    // On the source (10, 0) and (20, 0) are marked; on the replacement, which runs backwards,
    // every point but its first. The junction (30, 0) is thus unmarked in both.
    EXPECT_EQ(marks, (std::vector<int>{0, 4, 4, 0, 0}));
    EXPECT_EQ(replacementMarks, (std::vector<int>{0, 2, 2, 2, 2}));

    int steps = DBtransactionLevel(ctx);
    // The same call without /MARK now does the splice, so marking beforehand does not hinder it.
    ASSERT_EQ(run("ReplaceLineSection SRC/" + ref(s) + " REPLACE/" + ref(r) + "\n"), 0);
    EXPECT_EQ(shape(s), kSpliced);
    EXPECT_EQ(DBtransactionLevel(ctx), steps + 1);
    ASSERT_EQ(DBtransactionRollback(ctx, 1, 0), 0);
    // The string is looked up again through its object rather than through s, so the check does
    // not depend on the pointer outliving the rollback.
    EXPECT_EQ(shape(DBfirstStringElementOfObject(objects[0])), kUnchanged);
    ASSERT_EQ(DBtransactionRollforward(ctx, 1, 0), 0);
    EXPECT_EQ(shape(DBfirstStringElementOfObject(objects[0])), kSpliced);
}

using DisplayCommands = QueryWorkFile;

double rotation(WorkFile* ctx) {
    // NAN fails every comparison, so a call that does not fill in the angle cannot pass as a
    // rotation of 0.
    double a = NAN, b = 0;
    DBgetViewParameter(ctx, -2, 7, &a, &b, nullptr, 0);
    return a;
}

// The command reads its answers while it runs, so they are queued first, one per line. Emptying
// the queue before and after keeps leftovers, such as those of a cancelled command, away from
// other runs.
CommandResult runWithInput(WorkFile* ctx, const std::string& line, const std::string& input) {
    IOPipes* pipes = DBgetIOpipes(ctx);
    IOpopAllInput(pipes);
    IOpushInputToCMD(pipes, IOstringToCmd(input.c_str()));
    CommandResult r = run(line);
    IOpopAllInput(pipes);
    return r;
}

TEST_F(DisplayCommands, RotationByAngleDirectionHorizonAndCancel) {
    const double pi = 3.141592653589793;
    struct Case {
        std::string line, input;
        double expected;
    };
    // A typed angle is taken as it is; a direction given by two points is turned back to the
    // horizontal. (0, 0) to (1, 1) points 45 degrees up and gives -pi/4; (10, 0) to (10, -5)
    // counts as 270 degrees, not -90, and gives -1.5 pi. An empty or unreadable answer gives 0.
    const std::vector<Case> cases = {
        {"DisplayRotation\n", "-30\n", -30 * pi / 180},
        {"DisplayRotation\n", "#P 0 0\n#P 1 1\n", -pi / 4},
        {"DisplayRotation\n", "#P 10 0\n#P 10 -5\n", -1.5 * pi},
        {"DisplayRotation\n", "\n", 0},
        {"DisplayRotation\n", "abc\n", 0},
    };
    for (const Case& c : cases) {
        // Starts from an angle that no case expects, so a result of 0 has to come from the
        // command.
        DBsetViewParameter(ctx, -2, 7, 1.25, 0, nullptr, 0);
        ASSERT_EQ(runWithInput(ctx, c.line, c.input), 0) << c.input;
        EXPECT_NEAR(rotation(ctx), c.expected, 1e-12) << c.input;
    }
    Output::take();
    ASSERT_EQ(runWithInput(ctx, "DisplayRotation\n", "\n"), 0);
    EXPECT_NE(Output::take().find("nicht mehr gedreht"), std::string::npos);
    // Cancelled at the second point: the display stays as it was.
    DBsetViewParameter(ctx, -2, 7, 1.25, 0, nullptr, 0);
    ASSERT_EQ(runWithInput(ctx, "DisplayRotation\n", "#P 0 0\n\n"), 0);
    // Compared exactly, since a cancelled command must not write the angle at all.
    EXPECT_EQ(rotation(ctx), 1.25);
    // Grads as the angle unit.
    DBsetVariableLong(ctx, "WGR", 2, 8);
    ASSERT_EQ(runWithInput(ctx, "DisplayRotation\n", "+50\n"), 0);
    EXPECT_NEAR(rotation(ctx), pi / 4, 1e-12);
    DBsetVariableLong(ctx, "WGR", 8, 8);
    // The horizon angle, then the typed answer that ends the command.
    DBsetVariableDouble(ctx, "HOR2", 0.3, 8);
    ASSERT_EQ(runWithInput(ctx, "DisplayRotation /HORIZONT\n", "#CON\n"), 0);
    EXPECT_EQ(rotation(ctx), 0); // the cancelled question turns it back
    // With a point given before #CON the display is turned by the negative of HOR2.
    ASSERT_EQ(runWithInput(ctx, "DisplayRotation /HORIZONT\n", "#P 0 0\n#CON\n"), 0);
    EXPECT_NEAR(rotation(ctx), -0.3, 1e-12);
}

TEST_F(DisplayCommands, SetOrigin) {
    // Both fractions are exact in binary, so the offset can be compared without a tolerance.
    ASSERT_EQ(run("SetOrigin 3500000.125 5400000.5\n"), 0);
    double x = 0, y = 0;
    DBreturnDatabaseOffset(ctx, &x, &y);
    EXPECT_EQ(x, 3500000.125);
    EXPECT_EQ(y, 5400000.5);
    // One number missing, a word instead of a number, and a number with a letter behind it.
    for (const char* bad : {"SetOrigin 12\n", "SetOrigin 12 abc\n", "SetOrigin 1x 2\n"})
        EXPECT_EQ(run(bad), 1) << bad;
    ASSERT_EQ(runWithInput(ctx, "SetOrigin\n", "#P 100 200\n"), 0);
    DBreturnDatabaseOffset(ctx, &x, &y);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 200);
    // #CON instead of a point is refused, and the offset of the previous call stays.
    EXPECT_EQ(runWithInput(ctx, "SetOrigin\n", "#CON\n"), 1);
    DBreturnDatabaseOffset(ctx, &x, &y);
    EXPECT_EQ(x, 100);
    Output::take();
    // Unlike the explode commands, this one returns 0 for its help.
    EXPECT_EQ(run("SetOrigin /HELP\n"), 0);
    EXPECT_NE(Output::take().find("SetOrigin [x y]"), std::string::npos);
    // Sets the offset back to zero, so the work file does not keep 100, 200.
    DBsetDatabaseOffset(ctx, 0, 0, 0);
}

} // namespace
