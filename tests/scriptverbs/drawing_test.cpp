// The interactive drawing commands and LocateObject, driven by typed inputs and pointer events; what they
// draw is read back from the display log.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "interaction.h"
#include "selection.h"
#include "session.h"

using namespace langtest;

namespace {
// The end points of one "rubberline" entry of the display log.
struct Line {
    double x1, y1, x2, y2;
};

// Runs one command line with the input lines after it; answers its result as call() does and leaves what it
// drew in `lines`.
std::string withInput(const std::string& command, const std::string& input, std::vector<Line>* lines = nullptr,
                      std::string* log = nullptr) {
    WorkFile* ctx = root();
    // Reading the log with 1 also empties it. Doing so before the command keeps the drawing of
    // earlier commands out of the result.
    Free(DBdisplayLogText(ctx, 1));
    IOPipes* pipes = DBgetIOpipes(ctx);
    IOpushInputToCMD(pipes, IOstringToCmd(input.c_str()));
    std::string r = call(command);
    IOpopAllInput(pipes);
    char* text = DBdisplayLogText(ctx, 1);
    std::string all = text ? text : "";
    Free(text);
    // The raw text is handed out as well, because the parsing below drops log lines that are not
    // rubber lines.
    if (log) *log = all;
    if (lines) {
        lines->clear();
        std::istringstream in(all);
        for (std::string l; std::getline(in, l);) {
            Line v{};
            // Only lines with four readable numbers count, so other entries of the log do not
            // change the number of lines a test compares.
            if (std::sscanf(l.c_str(), "rubberline %lf %lf %lf %lf", &v.x1, &v.y1, &v.x2, &v.y2) == 4) lines->push_back(v);
        }
    }
    return r;
}

// Distance to the segment, not to the endless line: t is the position of the foot point and is
// limited to 0..1. For the segment from (0, 0) to (10, 0) and the point (-2.5, 0), t is -0.25,
// becomes 0, and the distance is 2.5.
double distanceToSegment(double px, double py, double ax, double ay, double bx, double by) {
    double dx = bx - ax, dy = by - ay, l2 = dx * dx + dy * dy;
    // A segment of length 0 would divide by zero; with t = 0 the result is the distance to its
    // single point.
    double t = l2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / l2 : 0;
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    return std::hypot(px - ax - t * dx, py - ay - t * dy);
}

// Every line after the first of a closed figure continues where another one ended.
bool closedChain(const std::vector<Line>& lines, std::size_t from) {
    // Looks for a line whose end lies on the start of line i, in whatever order they were drawn. A
    // line does not count as its own neighbour. An empty range passes as closed, so the tests
    // check the number of lines too.
    for (std::size_t i = from; i < lines.size(); ++i) {
        bool joined = false;
        for (std::size_t j = from; j < lines.size() && !joined; ++j)
            joined = j != i && std::hypot(lines[j].x2 - lines[i].x1, lines[j].y2 - lines[i].y1) < 1e-9;
        if (!joined) return false;
    }
    return true;
}

TEST(DrawLine, TheBandFollowsThePointerUntilTheSecondInput) {
    std::vector<Line> lines;
    // Two movements between the two inputs give two lines, both from the first coordinate; the
    // second input itself draws none.
    std::string r = withInput("DrawLine", "#P 100 100\n#EVENT 0 110 100\n#EVENT 0 120 105\n#P 130 100 WNR 1\n", &lines);
    EXPECT_EQ(r, "#P 100 100\n#P 130 100 WNR 1");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].x1, 100);
    EXPECT_EQ(lines[0].x2, 110);
    EXPECT_EQ(lines[1].x2, 120);
    EXPECT_EQ(lines[1].y2, 105);
    // The callback is gone with the command: a later movement draws nothing.
    Free(DBdisplayLogText(root(), 1));
    IOfireTypedEvent(root(), "#EVENT 0 1 1");
    char* after = DBdisplayLogText(root(), 1);
    EXPECT_EQ(std::string(after ? after : "").find("rubberline"), std::string::npos);
    Free(after);
}

TEST(DrawLine, AHeldKeyHidesTheBandUntilItIsReleased) {
    std::vector<Line> lines;
    // The fourth value of an event is the key state. The movements with 1, 2 and 4 draw nothing,
    // and only the last one, which has none, leaves a line.
    std::string r = withInput("DrawLine", "#P 0 0\n#EVENT 0 5 5 1\n#EVENT 0 6 6 2\n#EVENT 0 7 7 4\n#EVENT 0 8 8\n#P 9 9\n",
                              &lines);
    EXPECT_EQ(r, "#P 0 0\n#P 9 9");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].x2, 8);
}

TEST(DrawLine, TheOutlineSurroundsTheLineAtItsDistance) {
    // The second movement puts the pointer back on the start, so the outline has to work for a
    // line of length 0 as well.
    for (const char* move : {"#EVENT 0 30 40", "#EVENT 0 10 20"}) {
        std::vector<Line> lines;
        std::string r = withInput("DrawLine UMRING/2.5", std::string("#P 10 20\n") + move + "\n#P 30 40\n", &lines);
        EXPECT_EQ(r, "#P 10 20\n#P 30 40");
        ASSERT_GT(lines.size(), 1u) << move;
        // The first line is the band itself and the others are its outline, so the distances are
        // measured against the end point that was really drawn.
        double ex = lines[0].x2, ey = lines[0].y2;
        EXPECT_EQ(lines[0].x1, 10);
        EXPECT_EQ(lines[0].y1, 20);
        // Every corner of the outline lies 2.5 from the line, and the outline is one closed figure.
        for (std::size_t i = 1; i < lines.size(); ++i) {
            EXPECT_NEAR(distanceToSegment(lines[i].x1, lines[i].y1, 10, 20, ex, ey), 2.5, 1e-5) << move << " " << i;
            EXPECT_NEAR(distanceToSegment(lines[i].x2, lines[i].y2, 10, 20, ex, ey), 2.5, 1e-5) << move << " " << i;
        }
        EXPECT_TRUE(closedChain(lines, 1)) << move;
    }
}

TEST(DrawLine, MissingInputs) {
    struct Case {
        const char* input;
        const char* result;
    };
    // A missing second input still gives an answer of two lines, with "#CON 0.000000 0.000000" in
    // second place. Only a missing or unusable first input gives "#0".
    const Case cases[] = {
        {"", "#0"},                                        // no first input
        {"keine Koordinate\n#P 1 1\n", "#0"},              // unreadable first input
        {"#CON\n", "#0"},                                  // cancelled
        {"#P 1 1\n\n", "#P 1 1\n#CON 0.000000 0.000000"},  // an empty second input
        {"#P 1 1\n", "#P 1 1\n#CON 0.000000 0.000000"},    // none at all
        {"#L 1 1\nirgendwas\n", "#L 1 1\nirgendwas"},      // the second input as received
    };
    for (const Case& c : cases) {
        std::vector<Line> lines;
        EXPECT_EQ(withInput("DrawLine", c.input, &lines), c.result) << c.input;
    }
    // An unreadable first input registers no band: the movement after it draws nothing.
    std::vector<Line> lines;
    EXPECT_EQ(withInput("DrawLine", "nichts\n#EVENT 0 5 5\n", &lines), "#0");
    EXPECT_TRUE(lines.empty());
}

TEST(DrawCircle, ChordsByPixelSizeAtMostAHundred) {
    WorkFile* ctx = root();
    // The number of chords depends on the size of a pixel, so the view is fixed first: 100 units
    // over 800 pixels and 75 over 600 both give 0.125.
    DBsetViewParameter(ctx, -2, 11, 800, 600, nullptr, 0);
    DBzoomAbsolut(ctx, 50, 37.5, -2); // 0.125 units a pixel
    struct Case {
        double radius;
        std::size_t chords;
    };
    // 1000 spans thousands of pixels; 2 gives floor(1.5 * sqrt(2 pi 2 / 0.125)) = 15; 0.01 the smallest figure.
    const Case cases[] = {{1000, 100}, {2, 15}, {0.01, 4}};
    // By the formula, 1000 would give 336 chords and is cut to 100, while 0.01 would give 1 and is
    // raised to 4.
    for (const Case& c : cases) {
        std::vector<Line> lines;
        char move[80];
        // The pointer moves along x only, so its distance from the centre is exactly the radius of
        // the case.
        std::snprintf(move, sizeof move, "#EVENT 0 %.6f 300", 500 + c.radius);
        std::string r = withInput("DrawCircle", std::string("#P 500 300\n") + move + "\n#P 500 310\n", &lines);
        // The radius in the answer comes from the second input, 10 above the centre, and not from
        // the last movement.
        EXPECT_EQ(r, "#P 500 300\n10.000000");
        EXPECT_EQ(lines.size(), c.chords) << c.radius;
        for (const Line& l : lines) {
            EXPECT_NEAR(std::hypot(l.x1 - 500, l.y1 - 300), c.radius, 1e-5);
            EXPECT_NEAR(std::hypot(l.x2 - 500, l.y2 - 300), c.radius, 1e-5);
        }
        EXPECT_TRUE(closedChain(lines, 0)) << c.radius;
    }
    // The pointer on the centre draws nothing; a missing second coordinate answers 0.
    std::vector<Line> lines;
    EXPECT_EQ(withInput("DrawCircle", "#P 500 300\n#EVENT 0 500 300\n#CON\n", &lines), "#0");
    EXPECT_TRUE(lines.empty());
}

TEST(DrawRect, FourSidesAndBothInputs) {
    std::vector<Line> lines;
    EXPECT_EQ(withInput("DrawRect", "#P 1 2\n#EVENT 0 4 6\n#P 4 6\n", &lines), "#P 1 2\n#P 4 6");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(closedChain(lines, 0));
    for (const Line& l : lines) EXPECT_TRUE(l.x1 == l.x2 || l.y1 == l.y2) << "axis-parallel";
    // Unlike DrawLine, a missing second input drops the first one too and answers "#0".
    EXPECT_EQ(withInput("DrawRect", "#P 1 2\n\n", &lines), "#0");
}

TEST(DrawingHelp, BuiltInTexts) {
    std::string help = call("DrawLine HELP");
    EXPECT_EQ(help, "#0");
    EXPECT_EQ(captured(), "\nDrawLine zeichnet eine Linie während der Mausbewegung, nachdem die erste Koordinate "
                          "identifiziert wurde.\nAufruf:\n\tDrawLine {UMRING/nn}\nParameter:\n\tUMRING\tAbstand des "
                          "Umrings in Meter\nErgebnis:\n\t0\tEs wurde keine Koordinate eingegeben\n\tsonst\tAnfangs- "
                          "und Endkoordinate\n");
    call("DrawString HELP");
    EXPECT_EQ(captured(), "\nDrawString zeichnet einen String\nAufruf:\n\tDrawString KEY/nnn\n\n");
    // In an English session the texts are English; the call lines stay as they are typed.
    const char* before = reinterpret_cast<const char*>(SYSglobalFlag(GF_LANGUAGE));
    // Keeps a copy of the language, since the pointer need not stay valid once the flag is set. A
    // null pointer means no language was set and is put back as 0.
    std::string language = before ? before : "";
    SYSglobalFlag(GF_LANGUAGE, 1, reinterpret_cast<std::intptr_t>("EN"));
    call("DrawCircle HELP");
    std::string english = captured();
    // The language is restored before the comparison, so the tests that follow run with the old
    // setting.
    SYSglobalFlag(GF_LANGUAGE, 1, before ? reinterpret_cast<std::intptr_t>(language.c_str()) : 0);
    EXPECT_EQ(english, "\nDrawCircle draws a circle while the pointer moves, after the first coordinate has been "
                       "given.\nCall:\n\tDrawCircle\nResult:\n\t0\tNo coordinate was entered\n\totherwise\tcentre "
                       "and radius\n");
}

DBPlan* drawingPlan() {
    WorkFile* ctx = root();
    DBSegment* s = DBsegmentFromID(ctx, 160);
    if (!s) s = DBaddSegment(ctx, 160);
    // Static, so the plan is created on the first call only and the drawing tests share it along
    // with the objects already in it.
    static DBPlan* p = DBaddPlan(s, "Zeichnen", 1, 9000000, 9000000, 500, 9001000, 9001000, "", 1, 0, 0, 0, "RUZ", 0.001);
    DBmodifySegmentSelectability(s, 1);
    DBmodifySegmentSelectability(p, 1);
    return p;
}

TEST(DrawString, DigitisesIntoANewObjectOfTheOpenPlan) {
    WorkFile* ctx = root();
    DBsetOpenPlan(ctx, drawingPlan());
    EXPECT_EQ(withInput("DrawString", "#P 1 1\n"), "#0") << "KEY is needed";
    EXPECT_EQ(withInput("DrawString KEY/12", "#P 9000001 9000001\n#L 9000002 9000001\n#R 9000003 9000002\n"
                                             "#P 9000004 9000001\n#CON\n"),
              "#1");
    EXPECT_NE(captured().find("Punkt digitalisieren:"), std::string::npos);
    auto* s = static_cast<DBString*>(DBgetOpenElement(ctx));
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(DBreturnPointerTyp(s), PT_STRING);
    // Collects the link codes in point order. "3123" means that #P gave 3, #L 1, #R 2 and the
    // closing #P 3 again.
    std::string links;
    for (DBPoint* p = DBfirstPointOfString(s); p; p = DBnextPointOfString(p)) {
        PointSettings ps{};
        DBreturnPointSettings(p, &ps, 1);
        links += std::to_string(ps.linkCode);
    }
    EXPECT_EQ(links, "3123");
    int16_t key = 0;
    // Goes in as the room in key, which is a single number here.
    int count = 1;
    DBreturnObjectKeys(DBowner(s), &count, &key);
    EXPECT_EQ(key, 12);
    // Ended at the first prompt: an empty string in a new object, and still 1.
    EXPECT_EQ(withInput("DrawString KEY/13", "#CON\n"), "#1");
    s = static_cast<DBString*>(DBgetOpenElement(ctx));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(DBfirstPointOfString(s), nullptr);
    // Closes the plan for the check that follows and leaves none open for later tests.
    DBsetOpenPlan(ctx, nullptr);
    EXPECT_EQ(withInput("DrawString KEY/14", "#P 1 1\n"), "#0") << "no open plan";
}

TEST(Rubberband, IdentificationToleranceFromTolCr) {
    WorkFile* ctx = root();
    IOPipes* pipes = DBgetIOpipes(ctx);
    // START_IDENT takes the tolerance from this variable and stores it as window variable 1, where
    // the test reads it back.
    DBsetVariableText(ctx, "TOL_CR", "0.5", 8);
    EXPECT_EQ(call("Rubberband START_IDENT"), "#0");
    EXPECT_EQ(IOgetWindowVariable(pipes, 1), 0.5);
    DBsetVariableText(ctx, "TOL_CR", "0", 8);
    EXPECT_EQ(call("Rubberband START_IDENT"), "#0");
    EXPECT_EQ(IOgetWindowVariable(pipes, 1), 0.5) << "a tolerance of 0 changes nothing";
    EXPECT_EQ(call("Rubberband"), "#0");
    EXPECT_EQ(IOgetWindowVariable(pipes, 1), 0.5);
    std::string log;
    EXPECT_EQ(withInput("Rubberband STOP_IDENT", "", nullptr, &log), "#0");
    EXPECT_EQ(IOgetWindowVariable(pipes, 1), 0.0);
    EXPECT_NE(log.find("window variable 1 0.000000"), std::string::npos) << log;
}

// Adds an object with one closed line string through three corners of the square, whose extent is
// the full square of the given size. Key 0 means an object without a key.
DBObject* square(double x, double y, double size, int16_t key = 0) {
    DBObject* o = DBaddObject(drawingPlan(), key ? &key : nullptr, key ? 1 : 0);
    DBString* s = DBaddString(o, 0, 1, 0);
    const double corners[][2] = {{x, y}, {x + size, y}, {x + size, y + size}, {x, y}};
    for (std::size_t i = 0; i < 4; ++i) {
        double xyz[3] = {corners[i][0], corners[i][1], 0};
        DBaddPointExisting(s, xyz, i ? 1 : 3, 0, 0, 0);
    }
    return o;
}

std::string ref(const DBItem* item) {
    char text[40];
    SYSformatObjectRef(item, text);
    return text;
}

// Reads the centre and the half width and height of the view, the values the LocateObject tests
// compare.
void view(double& cx, double& cy, double& hw, double& hh) {
    DBgetViewParameter(root(), -2, 1, &cx, &cy, nullptr, 0);
    DBgetViewParameter(root(), -2, 3, &hw, &hh, nullptr, 0);
}

TEST(LocateObject, TwoCornersWithTheMarginTheSecondMarked) {
    WorkFile* ctx = root();
    DBObject* a = square(9000000, 9000000, 10);
    DBObject* b = square(9000990, 9000980, 10);
    DBresetHighlight(ctx);
    DBsetVariableText(ctx, "SYSTEM.Umgebung", "5", 8);
    // Together the two extents run from 9000000 to 9001000 in x and to 9000990 in y. With the
    // margin of 5 on each side the half sizes are 505 and 500, and the centre is (9000500,
    // 9000495).
    EXPECT_EQ(call("LocateObject " + ref(a) + "," + ref(b)), "#0");
    DBsetVariableText(ctx, "SYSTEM.Umgebung", "1", 8);
    double cx, cy, hw, hh;
    view(cx, cy, hw, hh);
    EXPECT_EQ(cx, 9000500);
    EXPECT_EQ(cy, 9000495);
    EXPECT_EQ(hw, 505);
    EXPECT_EQ(hh, 500);
    // The first object of the list is opened and stays unmarked; the second one is highlighted
    // instead.
    EXPECT_EQ(DBgetOpenObject(ctx), a);
    EXPECT_EQ(DBreturnHighlight(a), 0);
    EXPECT_EQ(DBreturnHighlight(b), 2);
    EXPECT_NE(captured().find("2 Objekt(e) gefunden"), std::string::npos) << captured();

    // An element counts with its object and is opened with it.
    DBElement* e = DBfirstElementOfObject(b);
    EXPECT_EQ(call("LocateObject " + ref(e)), "#0");
    EXPECT_EQ(DBgetOpenObject(ctx), b);
    EXPECT_EQ(DBgetOpenElement(ctx), e);
    view(cx, cy, hw, hh);
    // Half the size of b is 5, and the margin, set back to 1 above, makes it 6.
    EXPECT_EQ(hw, 6);
}

TEST(LocateObject, ByKeyByPositionAndNothing) {
    WorkFile* ctx = root();
    DBObject* k = square(9000500, 9000500, 20, 4711);
    // The range encloses 4711, the key of the object just added.
    EXPECT_EQ(call("LocateObject KEY/4710-4712"), "#0");
    EXPECT_EQ(DBgetOpenObject(ctx), k);
    // A position typed: the objects whose extent holds it.
    EXPECT_EQ(withInput("LocateObject ASK", "#P 9000510 9000505\n"), "#0");
    EXPECT_EQ(DBgetOpenObject(ctx), k);
    // Nothing there: the view shows the position, message 4.
    EXPECT_EQ(withInput("LocateObject ASK", "#P 9000700 9000300\n"), "#0");
    EXPECT_NE(captured().find("die Ansicht zeigt die Stelle"), std::string::npos) << captured();
    double cx, cy, hw, hh;
    view(cx, cy, hw, hh);
    EXPECT_EQ(cx, 9000700);
    EXPECT_EQ(cy, 9000300);
    // A position has no extent of its own, so the half width is the margin of 1 alone.
    EXPECT_EQ(hw, 1);
    // Nothing found at all: message 2, result 1, the view stays.
    EXPECT_EQ(call("LocateObject PTR_0 KEY/31000"), "#1");
    EXPECT_NE(captured().find("kein Objekt gefunden"), std::string::npos) << captured();
    double cx2, cy2, hw2, hh2;
    view(cx2, cy2, hw2, hh2);
    // Compared with the values read before the failing call, which shows that the view did not
    // move.
    EXPECT_EQ(cx2, cx);
    EXPECT_EQ(hw2, hw);
    EXPECT_EQ(call("LocateObject"), "#0") << "help";
}
} // namespace
