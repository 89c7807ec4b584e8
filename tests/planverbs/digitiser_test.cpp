// The digitiser commands: the input transformation and its pass points, Transform, the local coordinate
// system, paper menus, the cursor viewport and the tablet layout editor.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dialogfunctions.h"
#include "planetransform.h"
#include "session.h"
#include "transform.h"

using namespace testing_session;

namespace {

// Drives the digitiser commands with scripts: runText gets the command together with the lines
// that answer its questions, and returns the command's result. The tests then check what the
// command left behind: the installed input transformation, points stored in segments, registered
// menus, files and messages. Digitiser supplies the helpers for transformations and plans, and
// PaperMenus extends it with a menu file and views of stored and registered menus. The open item,
// the input transformation and the collected output are shared between steps, so tests reset or
// empty them before a check that depends on them.
struct XY {
    double x, y;
};

class Digitiser : public SessionTest {
  protected:
    std::filesystem::path dir;
    // Each test starts with nothing open and the input transformation off, so a kind other than 0
    // comes from the test's own commands.
    void SetUp() override {
        SessionTest::SetUp();
        dir = std::filesystem::temp_directory_path() / ("tervalo-digitiser-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        DBsetOpen(ctx, nullptr);
        IOsetTransformation(pipes(), 0);
    }
    void TearDown() override {
        DBsetOpen(ctx, nullptr);
        std::filesystem::remove_all(dir);
    }
    IOPipes* pipes() { return DBgetIOpipes(ctx); }
    // 0 means that no input transformation is active; count, if given, receives the number of pass
    // points behind it.
    int kind(int* count = nullptr) { return IOgetTransformation(pipes(), count); }
    // x and y are copies that the call overwrites, so the caller's values stay as they were.
    XY applied(double x, double y) {
        IOapplyInputTransformation(ctx, &x, &y);
        return {x, y};
    }
    // The points of the first string of the first object of a segment, as (x, y, link code).
    std::vector<std::vector<double>> stringOf(int segment, uint32_t objectId = 0) {
        std::vector<std::vector<double>> out;
        DBSegment* s = DBsegmentFromID(ctx, segment);
        // Object number 0 stands for the first object of the segment. A missing segment, object or
        // string ends in an empty list, which the tests read as nothing stored.
        DBObject* o = !s ? nullptr : objectId ? DBobjectFromID2(s, objectId, 0) : DBfirstObjectOfSegment(s);
        DBString* str = o ? DBfirstStringElementOfObject(o) : nullptr;
        for (DBPoint* p = str ? DBfirstPointOfString(str) : nullptr; p; p = DBnextPointOfString(p)) {
            PointSettings r{};
            DBreturnPointSettings(p, &r);
            out.push_back({r.x, r.y, static_cast<double>(r.linkCode)});
        }
        return out;
    }
    // Reuses the segment if it exists and leaves the new plan open, because several commands work
    // on the open item. The corners are given as lower left, then upper right.
    DBPlan* openPlan(const char* name, double x0, double y0, double x1, double y1, int segment = 7) {
        DBSegment* seg = DBsegmentFromID(ctx, segment);
        if (!seg) seg = DBaddSegment(ctx, segment);
        DBPlan* plan = DBaddPlan(seg, name, 1, x0, y0, 1000, x1, y1, (dir.string() + "/").c_str(), 1, 0, 0, 3,
                                 "DBB", 0.001);
        DBsetOpen(ctx, plan);
        return plan;
    }
};

// A similarity that turns by 90 degrees, doubles and shifts by (100, 200).
XY similarity(double x, double y) {
    // For example (10, 0) becomes (100, 220) and (5, 5) becomes (90, 210).
    return {100 - 2 * y, 200 + 2 * x};
}

// Writes each point as a pick, such as "#P 10 0", as if it came from the digitiser.
std::string digitise(const std::vector<XY>& points) {
    std::string s;
    char line[80];
    for (const XY& p : points) {
        std::snprintf(line, sizeof line, "#P %g %g\n", p.x, p.y);
        s += line;
    }
    return s + "\n"; // break off ends the capture
}

// Writes the matching target coordinates as typed lines. No empty line follows, since the number
// of questions is fixed by the points captured before.
std::string targets(const std::vector<XY>& points) {
    std::string s;
    char line[80];
    for (const XY& p : points) {
        XY t = similarity(p.x, p.y);
        std::snprintf(line, sizeof line, "%g %g\n", t.x, t.y);
        s += line;
    }
    return s;
}

// Four corners satisfy the affine fit too, which asks for at least four points.
const std::vector<XY> kSquare = {{0, 0}, {10, 0}, {0, 10}, {10, 10}};

TEST_F(Digitiser, TransformationOnTakesTheKindByNameOrFromTheVariable) {
    EXPECT_EQ(runText("TransformationOn\n"), "#0");
    EXPECT_EQ(kind(), 2) << "a fresh work file has the Helmert kind";
    struct Case {
        const char* name;
        // The order matters: AFFIN stands last because the call without a name further down
        // expects kind 4 again.
        int kind;
    } cases[] = {{"helmert", 2}, {"HELMERT_RK", 3}, {"POLAR", 6}, {"AFFIN_RK", 5},
                 {"EXTERN", 7},  {"HELMERT_3P", 8}, {"AFFIN", 4}};
    for (const Case& c : cases) {
        EXPECT_EQ(runText(std::string("TransformationOn ") + c.name + "\n"), "#0") << c.name;
        EXPECT_EQ(kind(), c.kind) << c.name;
    }
    EXPECT_EQ(runText("TransformationOff\n"), "#0");
    EXPECT_EQ(kind(), 0);
    EXPECT_EQ(runText("TransformationOn\n"), "#0");
    EXPECT_EQ(kind(), 4) << "the kind chosen last, from the variable TRA";
    Output::take();
    // An unknown name fails with "#1" and is quoted in the message.
    EXPECT_EQ(runText("TransformationOn HELMERTX\n"), "#1");
    EXPECT_NE(Output::take().find("HELMERTX"), std::string::npos);
    EXPECT_EQ(kind(), 4) << "nothing changed";
}

TEST_F(Digitiser, SetTransformationFitsStoresProtocolsAndInstalls) {
    std::string result = dir.string();
    // The protocol file goes into the directory named by this variable and takes its name from the
    // open plan.
    DBsetVariableText(ctx, "PLM$RESULT", result.c_str(), 8);
    openPlan("Blatt1", 0, 0, 100, 100);
    // The script follows the dialogue: four picks, the empty line that ends the capture, four
    // targets, then j to accept the fit.
    EXPECT_EQ(runText("SetTransformation typ/ORT /NEW\n" + digitise(kSquare) + targets(kSquare) + "j\n"),
              "#0");
    std::string out = Output::take();
    EXPECT_NE(out.find("Anzahl aller Werte gesamt : 4"), std::string::npos) << out;
    EXPECT_EQ(out.find("Anzahl alter Werte"), std::string::npos);
    int n = 0;
    EXPECT_EQ(kind(&n), 2);
    EXPECT_EQ(n, 4);
    // (5, 5) gives 100 - 2 * 5 = 90 and 200 + 2 * 5 = 210, so the fit has recovered the
    // similarity.
    XY p = applied(5, 5);
    EXPECT_NEAR(p.x, 90, 1e-9);
    EXPECT_NEAR(p.y, 210, 1e-9);
    // Stored: target (link 3) then digitised (link 1) per point.
    auto s = stringOf(65065);
    ASSERT_EQ(s.size(), 8u);
    for (std::size_t i = 0; i < 4; ++i) {
        XY t = similarity(kSquare[i].x, kSquare[i].y);
        // Compared exactly, since the points are stored as entered and not as computed by the fit.
        EXPECT_EQ(s[2 * i][0], t.x);
        EXPECT_EQ(s[2 * i][1], t.y);
        EXPECT_EQ(s[2 * i][2], 3);
        EXPECT_EQ(s[2 * i + 1][0], kSquare[i].x);
        EXPECT_EQ(s[2 * i + 1][2], 1);
    }
    // The protocol: the heading, four numbered rows and the closing line, in the result directory.
    std::ifstream f(dir / "Blatt1.tra");
    ASSERT_TRUE(f) << "no protocol";
    std::vector<std::string> lines;
    for (std::string l; std::getline(f, l);)
        lines.push_back(l);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_NE(lines[0].find("Soll X"), std::string::npos);
    int number = 0;
    double tx, ty, dx, dy, rx, ry;
    // Row 2 belongs to point (10, 0). Its columns are the number, the target (100, 220), the
    // digitised point and the residuals.
    ASSERT_EQ(
        std::sscanf(lines[2].c_str(), "%d %lf %lf %lf %lf %lf %lf", &number, &tx, &ty, &dx, &dy, &rx, &ry),
        7);
    EXPECT_EQ(number, 2);
    EXPECT_EQ(dx, 10);
    EXPECT_EQ(tx, 100);
    EXPECT_EQ(ty, 220);
    EXPECT_EQ(rx, 0);
    EXPECT_NE(lines[5].find("Restfehler: 0.0000"), std::string::npos) << lines[5];

    // Kept points: the new one is number 5, and only it is asked for.
    XY extra{20, 5};
    EXPECT_EQ(runText("SetTransformation typ/ORT,old\n" + digitise({extra}) + targets({extra}) + "j\n"),
              "#0");
    out = Output::take();
    // Captured as 5 (the capture then asks for 6 and breaks off), and only 5 asked for its target.
    std::size_t first5 = out.find("Punkt 5:");
    ASSERT_NE(first5, std::string::npos) << out;
    EXPECT_NE(out.find("Punkt 5:", first5 + 1), std::string::npos) << out;
    EXPECT_EQ(out.find("Punkt 1:"), std::string::npos) << out;
    EXPECT_NE(out.find("Anzahl alter Werte : 4"), std::string::npos) << out;
    // Five points with two entries each.
    EXPECT_EQ(stringOf(65065).size(), 10u);

    // Stored points offered and taken.
    IOsetTransformation(pipes(), 0);
    EXPECT_EQ(runText("SetTransformation typ/AFF\nj\n"), "#0");
    EXPECT_EQ(kind(&n), 4);
    EXPECT_EQ(n, 5);
    // With /NEW nothing is offered: the first capture is point 1.
    EXPECT_EQ(runText("SetTransformation typ/ORT /NEW\n\n"), "#1");
    EXPECT_NE(Output::take().find("Punkt 1:"), std::string::npos);
}

TEST_F(Digitiser, TheProtocolStaysInTheResultDirectory) {
    std::filesystem::create_directories(dir / "ergebnis");
    DBsetVariableText(ctx, "PLM$RESULT", (dir / "ergebnis").string().c_str(), 8);
    // The plan name carries directory parts. Just its last part may reach the file name, or the
    // protocol would land outside the result directory.
    openPlan("../../Blatt2", 0, 0, 100, 100);
    EXPECT_EQ(runText("SetTransformation typ/ORT /NEW\n" + digitise(kSquare) + targets(kSquare) + "j\n"),
              "#0");
    EXPECT_TRUE(std::filesystem::exists(dir / "ergebnis" / "Blatt2.tra"));
    EXPECT_FALSE(std::filesystem::exists(dir / "Blatt2.tra"));
    EXPECT_FALSE(std::filesystem::exists(dir.parent_path() / "Blatt2.tra"));
}

TEST_F(Digitiser, SetTransformationRefusesTooFewPoints) {
    // A transformation is active beforehand, so kind 0 afterwards shows that the refused command
    // has switched it off.
    IOsetTransformation(pipes(), 2);
    EXPECT_EQ(runText("SetTransformation typ/AFF /NEW\n" + digitise({{0, 0}, {1, 0}, {0, 1}})), "#1");
    EXPECT_NE(Output::take().find("mindestens 4"), std::string::npos);
    EXPECT_EQ(kind(), 0);
    // POL with two points; excluding one leaves too few.
    EXPECT_EQ(runText("SetTransformation typ/POL /NEW\n" + digitise({{0, 0}, {1, 0}}) +
                      targets({{0, 0}, {1, 0}}) + "n\nCLE\n1\n"),
              "#1");
    EXPECT_NE(Output::take().find("mindestens 2"), std::string::npos);
    EXPECT_EQ(kind(), 0);
    // An unknown method answer, and an empty one.
    EXPECT_EQ(runText("SetTransformation /NEW\nXYZ\n"), "#1");
    EXPECT_NE(Output::take().find("Unbekannte Methode XYZ"), std::string::npos);
    // An empty answer to the question for the method ends the command with "#0", unlike an unknown
    // method.
    EXPECT_EQ(runText("SetTransformation /NEW\n\n"), "#0");
}

TEST_F(Digitiser, ReturnItGivesThePassPointText) {
    std::vector<XY> pts = {{1, 2}, {3, 5}};
    // /RETURNIT hands the points back as text and installs nothing. After the count come the
    // target and the digitised position of each point: (1, 2) has the target 100 - 4 = 96 and 200
    // + 2 = 202.
    EXPECT_EQ(runText("SetTransformation typ/POL /NEW /RETURNIT\n" + digitise(pts) + targets(pts) + "j\n"),
              "TRA,2,96.000000,202.000000,1.000000,2.000000,90.000000,206.000000,3.000000,5.000000");
    EXPECT_EQ(kind(), 0);
    // "ORT3" is the rigid Helmert of two points; the number pair carries the kind of its named method.
    EXPECT_EQ(runText("SetTransformation typ/ORT3 /NEW /RETURNIT\n" + digitise(pts) + targets(pts) + "j\n")
                  .substr(0, 6),
              "TRA,2,");
    Output::take();
    // The pair 1,0 selects a method that needs three points, so two are refused; 2,0 below is
    // given four.
    EXPECT_EQ(runText("SetTransformation typ/1,0 /NEW\n" + digitise(pts)), "#1");
    EXPECT_NE(Output::take().find("mindestens 3"), std::string::npos);
    EXPECT_EQ(runText("SetTransformation typ/2,0 /NEW /RETURNIT\n" +
                      digitise({{0, 0}, {1, 0}, {0, 1}, {1, 1}}) + "0 0\n1 0\n0 1\n1 1\nj\n")
                  .substr(0, 6),
              "TRA,4,");
    // The refused pair leads to the question for a method, and the empty line ends that with "#0".
    EXPECT_EQ(runText("SetTransformation typ/7,0 /NEW\n\n"), "#0");
    EXPECT_NE(Output::take().find("Unbekannte Methode 7,0"), std::string::npos);
}

TEST_F(Digitiser, CorrectionsExcludeChangeAndReinclude) {
    std::vector<XY> pts = {{0, 0}, {10, 0}, {0, 10}, {10, 10}};
    // Point 4's target is wrong; CLE excludes it (its row has no number), REA takes 3 back after CLE,
    // numbers 0 and 5 are refused, typos are asked again.
    std::string script = "SetTransformation typ/ORT /NEW /RETURNIT\n" + digitise(pts) +
                         "100 200\n100 220\nabc\n80 200\n" +
                         "500 500\nn\nCHN\n0\nCHA\n5\nCLE\n3\nREA\n3\nXXX\nCLE\n4\n";
    std::string text = runText(script);
    std::string out = Output::take();
    EXPECT_NE(out.find("abc ist keine Koordinate"), std::string::npos) << out;
    EXPECT_NE(out.find("Keine gültige Punktnummer"), std::string::npos) << out;
    EXPECT_NE(out.find("Unbekannte Auswahl XXX"), std::string::npos) << out;
    EXPECT_NE(out.find("  - "), std::string::npos) << "excluded rows without numbers";
    // Point 4 is gone and point 3 is back, so three points remain, each with its exact target.
    EXPECT_EQ(text, "TRA,3,100.000000,200.000000,0.000000,0.000000,100.000000,220.000000,10.000000,0.000000,"
                    "80.000000,200.000000,0.000000,10.000000");
    // CHN changes a digitised point; the empty text gives up.
    EXPECT_EQ(runText("SetTransformation typ/ORT /NEW /RETURNIT\n" + digitise(pts) + targets(pts) +
                      "n\nCHN\n2\n\n"),
              "#1");
}

TEST_F(Digitiser, PlanCornersArePassPoints) {
    openPlan("Ecken", 0, 0, 100, 50);
    // The corners of the plan stand in for the digitised points, so the script types targets
    // alone. The corners run from the lower left to the lower right, upper right and upper left.
    std::string text = runText("SetTransformation typ/CLB /NEW /RETURNIT\n1 1\n2 2\n3 3\n4 4\nj\n");
    EXPECT_EQ(text, "TRA,4,1.000000,1.000000,0.000000,0.000000,2.000000,2.000000,100.000000,0.000000,"
                    "3.000000,3.000000,100.000000,50.000000,4.000000,4.000000,0.000000,50.000000");
    // Without an open plan there are no corners to take, and the command fails.
    DBsetOpen(ctx, nullptr);
    EXPECT_EQ(runText("SetTransformation typ/CLB\n"), "#1");
}

TEST_F(Digitiser, TransformScalesAPlanAndKeepsItsExtent) {
    DBPlan* plan = openPlan("Massstab", 0, 0, 10, 10);
    DBObject* o = DBaddObject(plan, nullptr, 0);
    DBString* s = DBaddString(o, 0, 1, 0);
    const double a[3] = {1, 2, 0}, b[3] = {3, 4, 0};
    DBaddPointExisting(s, a, 3, 0, 0, 0);
    DBaddPointExisting(s, b, 1, 0, 0, 0);
    // For a plan each pair maps its first point to its second: (0, 0) stays and (1, 1) goes to
    // (1000, 1000), so (1, 2) becomes (1000, 2000).
    EXPECT_EQ(runText("Transform PLAN TRA,2,0,0,0,0,1,1,1000,1000\n"), "#0");
    DBPoint* p = DBfirstPointOfString(s);
    PointSettings r{};
    DBreturnPointSettings(p, &r);
    EXPECT_NEAR(r.x, 1000, 1e-9);
    EXPECT_NEAR(r.y, 2000, 1e-9);
    DBreturnPointSettings(DBnextPointOfString(p), &r);
    EXPECT_NEAR(r.x, 3000, 1e-9);
    EXPECT_NEAR(r.y, 4000, 1e-9);
    PlanSettings ps{};
    DBreturnPlanSettings(plan, &ps);
    // Without /BORDERS the geometry is scaled but the plan's limits are not.
    EXPECT_EQ(ps.xmax, 10);
    // One undo step brings the geometry back (element handles do not survive it: walk again).
    EXPECT_EQ(DBtransactionRollback(ctx, 1, 0), 0);
    DBString* back = DBfirstStringElementOfObject(o);
    ASSERT_NE(back, nullptr);
    DBreturnPointSettings(DBfirstPointOfString(back), &r);
    EXPECT_EQ(r.x, 1);
    EXPECT_EQ(r.y, 2);
    // A quarter turn with /BORDERS: the extent stays a box with its least corner first.
    EXPECT_EQ(runText("Transform PLAN TRA,2,0,0,0,0,1,0,0,1 /BORDERS\n"), "#0");
    DBreturnPlanSettings(plan, &ps);
    EXPECT_NEAR(ps.xmin, -10, 1e-9);
    EXPECT_NEAR(ps.xmax, 0, 1e-9);
    EXPECT_NEAR(ps.ymin, 0, 1e-9);
    EXPECT_NEAR(ps.ymax, 10, 1e-9);
}

TEST_F(Digitiser, TransformPairsParametersAndKinds) {
    // Both points move by 10 in x, so 5 becomes 15 and y stays.
    EXPECT_EQ(runText("Transform XY TRA,2,0,0,10,0,1,0,11,0 5 5\n"), "15.000000 5.000000");
    // A shear: the affine kind follows it, the Helmert kind (also for TYP 1 and 9) cannot.
    std::string shear = "TRA,3,0,0,0,0,1,0,1,0,0,1,1,1";
    EXPECT_EQ(runText("Transform XY " + shear + " 0 2 TYP/4\n"), "2.000000 2.000000");
    // No expected numbers are given for the Helmert fit; it must differ from the shear and be the
    // same for the default, TYP/1 and TYP/9.
    std::string helmert = runText("Transform XY " + shear + " 0 2\n");
    EXPECT_NE(helmert, "2.000000 2.000000");
    EXPECT_EQ(runText("Transform XY " + shear + " 0 2 TYP/1\n"), helmert);
    EXPECT_EQ(runText("Transform XY " + shear + " 0 2 TYP/9\n"), helmert);
    EXPECT_EQ(runText("Transform PARAMS " + shear + " TYP/4\n"),
              "0.000000 1.000000 1.000000 0.000000 0.000000 1.000000");
    EXPECT_EQ(runText("Transform PARAMS TRA,2,0,0,0,0,1,1,1000,1000\n"),
              "0.000000 1000.000000 0.000000 0.000000 0.000000 1000.000000 1000.000000 0.000000");
    // Failures: a bad text, a missing pair, points that determine nothing, an unknown target.
    for (const char* bad :
         {"Transform XY TRA,2,0,0,1 5 5\n", "Transform XY TRA,x 5 5\n", "Transform XY TRA,0 5 5\n",
          "Transform XY TRA,2,0,0,0,0,0,0,1,1 5 5\n", "Transform XY TRA,1,0,0,0,0\n",
          "Transform XY TRA,3,0,0,0,0,1,1,1,1,2,2,2,2 5 5 TYP/4\n"})
        EXPECT_EQ(runText(bad), "#1") << bad;
    // An unknown target or a missing text ends with "#0"; a proper text without an open plan is a
    // failure with "#1".
    EXPECT_EQ(runText("Transform NOTHING TRA,2,0,0,0,0,1,1,1000,1000\n"), "#0");
    EXPECT_EQ(runText("Transform PLAN\n"), "#0");
    EXPECT_EQ(runText("Transform PLAN TRA,2,0,0,0,0,1,1,2,2\n"), "#1") << "no open plan";
}

TEST_F(Digitiser, TransformAllLeavesSystemSegmentsAndTurnsTexts) {
    DBPlan* user = openPlan("Nutzer", 0, 0, 10, 10, 9);
    // Nothing is open, so the command has to find the plans by itself.
    DBsetOpen(ctx, nullptr);
    DBObject* o = DBaddObject(user, nullptr, 0);
    DBText* t = DBaddText(o, 0, -4, 3, 0, 0.5f, 0.0f, 0, 0, 100, 0.0, "x", nullptr, 0, 0);
    // The symbol in this segment is the counter-check: it must stay at (5, 5) while the text in
    // segment 9 turns.
    DBSegment* sys = DBsegmentFromID(ctx, 65001);
    if (!sys) sys = DBaddSegment(ctx, 65001);
    DBPlan* sysPlan = DBaddPlan(sys, "Sys", 1, 0, 0, 1000, 1, 1, "SYSTEM\\", 1, 0, 0, 7, "", 0.001);
    DBObject* so = DBaddObject(sysPlan, nullptr, 0);
    DBSymbol* sym = DBaddSymbol(so, 1, 5, 5, 0, 0.0f, 1.0f);
    // A quarter turn about the origin.
    EXPECT_EQ(runText("Transform ALL TRA,2,0,0,0,0,1,0,0,1 /ANGLE\n"), "#0");
    TextSettings tr{};
    DBreturnTextSettings(t, &tr);
    // The quarter turn takes (-4, 3) to (-3, -4).
    EXPECT_NEAR(tr.x, -3, 1e-9);
    EXPECT_NEAR(tr.y, -4, 1e-9);
    // The tolerance is wider here because the angle was handed over as a float.
    EXPECT_NEAR(tr.angle, 0.5 + M_PI / 2, 1e-5) << "the turn also where x < 0";
    SymbolSettings sr{};
    DBreturnSymbolSettings(sym, &sr);
    EXPECT_EQ(sr.x, 5);
    EXPECT_EQ(sr.y, 5);
}

TEST_F(Digitiser, TransformDigitizerInstallsTheAffineKind) {
    // For the digitiser the pairs read the other way round than for a plan: target first, then
    // tablet position, as /RETURNIT writes them. The fit is x = 100 + 10x and y = 100 + 20y, so
    // (1, 1) gives (110, 120).
    EXPECT_EQ(runText("Transform DIGITIZER TRA,3,100,100,0,0,110,100,1,0,100,120,0,1\n"), "#0");
    int n = 0;
    EXPECT_EQ(kind(&n), 4);
    EXPECT_EQ(n, 3);
    XY p = applied(1, 1);
    EXPECT_NEAR(p.x, 110, 1e-9);
    EXPECT_NEAR(p.y, 120, 1e-9);
}

// ---- The local coordinate system ----

TEST_F(Digitiser, LocalSystemBySwitchesAndByThreePicks) {
    // A system is stored as its origin, a point on the x axis and a point on the y axis. With a
    // switch the second point is turned about the first: (1, 1) and (1, 5) with /POS give (-3, 1).
    // With three picks the origin moves to the foot of the third pick on the line, so (3, 5) gives
    // (3, 0). A third pick on the other side makes the system negative, which adds a fourth point.
    struct Case {
        const char* script;
        std::vector<std::vector<double>> stored; // x, y per point
    } cases[] = {
        {"SetLocalCoordinateSystem /POS /NOWINDOW\n#P 0 0\n#P 10 0\n", {{0, 0}, {10, 0}, {0, 10}}},
        {"SetLocalCoordinateSystem /NEG\n#P 0 0\n#P 10 0\n", {{0, 0}, {10, 0}, {0, -10}, {0, 0}}},
        {"SetLocalCoordinateSystem\n#P 0 0\n#P 10 0\n#P 3 5\n", {{3, 0}, {10, 0}, {3, 5}}},
        {"SetLocalCoordinateSystem\n#P 0 0\n#P 10 0\n#P 3 -5\n", {{3, 0}, {10, 0}, {3, -5}, {0, 0}}},
        {"SetLocalCoordinateSystem /POS\n#P 1 1\n#P 1 5\n", {{1, 1}, {1, 5}, {-3, 1}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(runText(c.script), "#0") << c.script;
        auto s = stringOf(65533, 15);
        // The size tells a positive system (3 points) from a negative one (4) and guards the
        // indexing below.
        ASSERT_EQ(s.size(), c.stored.size()) << c.script;
        for (std::size_t i = 0; i < s.size(); ++i) {
            EXPECT_NEAR(s[i][0], c.stored[i][0], 1e-9) << c.script << " point " << i;
            EXPECT_NEAR(s[i][1], c.stored[i][1], 1e-9) << c.script << " point " << i;
        }
    }
}

TEST_F(Digitiser, LocalSystemHelpDeleteAndBadPoints) {
    // A negative system with its four points is stored first, so the count of 4 later shows that
    // help and the failed commands left it alone.
    EXPECT_EQ(runText("SetLocalCoordinateSystem /NEG\n#P 0 0\n#P 10 0\n"), "#0");
    Output::take();
    EXPECT_EQ(runText("SetLocalCoordinateSystem /POS /h\n"), "#0");
    EXPECT_NE(Output::take().find("SetLocalCoordinateSystem [/POS|/NEG]"), std::string::npos);
    EXPECT_EQ(stringOf(65533, 15).size(), 4u) << "help changes nothing";
    // Coinciding picks give no x axis, a third pick on the line gives no y axis, and a foot on the
    // second pick leaves the x axis without length. The last two cases break off at the first and
    // at the second pick.
    struct Case {
        const char* script;
        const char* result;
        const char* message;
    } cases[] = {
        {"SetLocalCoordinateSystem\n#P 1 1\n#P 1 1\n", "#1", "fallen zusammen"},
        {"SetLocalCoordinateSystem\n#P 0 0\n#P 10 0\n#P 20 0\n", "#1", "fallen zusammen"},
        {"SetLocalCoordinateSystem\n#P 0 0\n#P 10 0\n#P 10 4\n", "#1", "fallen zusammen"}, // foot at P
        {"SetLocalCoordinateSystem\n\n", "#1", nullptr},
        {"SetLocalCoordinateSystem\n#P 0 0\n\n", "#1", nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(runText(c.script), c.result) << c.script;
        std::string out = Output::take();
        if (c.message) {
            EXPECT_NE(out.find(c.message), std::string::npos) << c.script << out;
        }
        EXPECT_EQ(stringOf(65533, 15).size(), 4u) << "unchanged after " << c.script;
    }
    // A later positive system drops the fourth point; /D deletes, a second /D finds nothing.
    EXPECT_EQ(runText("SetLocalCoordinateSystem /POS\n#P 0 0\n#P 0 10\n"), "#0");
    EXPECT_EQ(stringOf(65533, 15).size(), 3u);
    EXPECT_EQ(runText("SetLocalCoordinateSystem /D\n"), "#0");
    EXPECT_EQ(stringOf(65533, 15).size(), 0u);
    Output::take();
    // Deleting where nothing is stored prints a message but is no failure.
    EXPECT_EQ(runText("SetLocalCoordinateSystem /D\n"), "#0");
    EXPECT_NE(Output::take().find("kein lokales System"), std::string::npos);
}

// ---- Paper menus, the cursor viewport and the tablet layout editor ----

class PaperMenus : public Digitiser {
  protected:
    std::string menuFile;
    // Writes a menu of 4 columns and 3 rows in which field 2 has no command. The help text of
    // field 6 contains a comma and brackets for the button label test. The stream closes at the
    // end of the function, so the file is complete before a command reads it.
    void SetUp() override {
        Digitiser::SetUp();
        menuFile = (dir / "main.men").string();
        std::ofstream f(menuFile);
        f << "---- DE MENU 0\n4 3\n";
        for (int k = 1; k <= 12; ++k)
            if (k != 2) f << "---- DE MENU " << k << "\nEcho Feld " << k << "\n";
        f << "---- DE MENU_HELP 6\nHilfe, (sechs) und mehr Text\n";
    }
    std::vector<PaperMenuStatusEntry> listed() {
        // The list has a header followed by its entries, so it needs a raw block; size and version
        // are filled in before the call. The entries are copied out because the block ends with
        // this function.
        std::vector<unsigned char> block(9200);
        auto* list = reinterpret_cast<PaperMenuStatusList*>(block.data());
        list->size = 9200;
        list->version = 1;
        EXPECT_EQ(IOlistPapiermenueStatus(pipes(), list), 0);
        return std::vector<PaperMenuStatusEntry>(list->entries, list->entries + list->count);
    }
    const PaperMenuStatusEntry* entry(int number) {
        // Static, so that the returned pointer stays valid after the call. The next hit overwrites
        // it, so two results cannot be held side by side.
        static PaperMenuStatusEntry found;
        for (const auto& e : listed())
            if (e.menu == number) {
                found = e;
                return &found;
            }
        return nullptr;
    }
    // The stored layout of a menu: columns, rows and the eight corner values.
    std::vector<double> stored(int number) {
        // Each menu is an object whose number is the menu number, with its layout in the info
        // element Daten. Whatever part is missing, the result is empty.
        DBSegment* s = DBsegmentFromID(ctx, 65531);
        DBObject* o = s ? DBobjectFromID2(s, static_cast<uint32_t>(number), 0) : nullptr;
        DBInfo* i = o ? DBinfoElementOfObjectByName(o, "Daten") : nullptr;
        InfoSettings r{};
        if (!i || DBreturnInfoSettings(i, &r, 1) != 0) return {};
        std::vector<double> out;
        // Two 4-byte integers and eight doubles make 72 bytes. They are copied with memcpy because
        // the value is a plain byte block.
        if (r.valueLength == 72) {
            int32_t cr[2];
            double c[8];
            std::memcpy(cr, r.value, 8);
            std::memcpy(c, static_cast<char*>(r.value) + 8, 64);
            out = {double(cr[0]), double(cr[1])};
            out.insert(out.end(), c, c + 8);
        }
        Free(r.name);
        Free(r.value);
        return out;
    }
    std::string field(int menu, int k, int help = 0) {
        char* t = IOpapiermenueFieldText(pipes(), menu, k, help);
        std::string s = t ? t : "<none>";
        Free(t);
        return s;
    }
    // One coordinate question answered by `line` from a pushed input file.
    int ask(const std::string& line, double& x, double& y) {
        std::string path = (dir / "input.txt").string();
        std::ofstream(path) << line << "\n";
        // The file becomes the source of input for one question and is taken off again afterwards,
        // so the next input comes from where it did before.
        IOpushInputToFile(pipes(), path.c_str());
        int status = 0;
        SYSgetCoordinate(ctx, &status, &x, &y, 0);
        IOpopInput(pipes());
        return status;
    }
};

TEST_F(PaperMenus, PapiermenueStoresRegistersAndMapsPicks) {
    // Two picks give opposite corners, and the empty line at the third completes the rectangle.
    // Corners are stored as P1, P2, P3, P4, with P1 to P2 and P3 to P4 as the diagonals.
    EXPECT_EQ(runText("Papiermenue NUMBER/5 FILE/" + menuFile + "\n#P 0 0\n#P 100 50\n\n"), "#0");
    EXPECT_EQ(stored(5), (std::vector<double>{4, 3, 0, 0, 100, 50, 0, 50, 100, 0}))
        << "break at P3: the rectangle";
    EXPECT_EQ(field(5, 7), "Echo Feld 7");
    EXPECT_EQ(field(5, 2), "<none>");
    EXPECT_EQ(field(5, 6, 1), "Hilfe, (sechs) und mehr Text");
    const PaperMenuStatusEntry* e = entry(5);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->on, 1);
    EXPECT_EQ(e->rows, 3);
    EXPECT_EQ(e->columns, 4);
    // A pick on the tablet: in the menu a field (row 2, column 3 is field 7), outside a position.
    double x = 0, y = 0;
    // Status 9 reports a menu field, with x as the menu number and y as the field. A field is 25
    // wide and about 16.7 high, and rows count from the top: 60 lies in column 3, 30 in row 2, so
    // the field is 4 + 3 = 7.
    EXPECT_EQ(ask("#T 60 30", x, y), 9);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 7);
    EXPECT_EQ(ask("#T 1 49", x, y), 9);
    EXPECT_EQ(y, 1) << "top left";
    // Outside the menu the position itself comes back, and the third number of the pick becomes
    // the status.
    EXPECT_EQ(ask("#T 200 30 2", x, y), 2);
    EXPECT_EQ(x, 200);
    // At the command prompt a pick runs its field's command; a field without one, or a miss, runs nothing.
    Output::take();
    std::string picks = (dir / "picks.cmd").string();
    // The picks hit field 7, then field 2, which has no command, then a place outside the menu.
    std::ofstream(picks) << "#T 60 30\n#T 30 40\n#T 500 500\n";
    run("@\"" + picks + "\"\n");
    std::string out = Output::take();
    EXPECT_NE(out.find("Feld 7"), std::string::npos) << out;
    EXPECT_EQ(out.find("Feld 2"), std::string::npos) << out;
    // Switched off, the menu lets the position through.
    EXPECT_EQ(runText("PapiermenueStatus 5 OFF\n"), "#0");
    // The same position that gave field 7 now passes through as a plain coordinate.
    EXPECT_EQ(ask("#T 60 30", x, y), 1);
    EXPECT_EQ(x, 60);
    // The input transformation was off while the corners were read and is back afterwards.
    EXPECT_EQ(runText("TransformationOn AFFIN\nPapiermenue NUMBER/6 /NOFILE\n#P 0 0\n#P 10 10\n#P 0 10\n#P "
                      "10 0\n2 2\n"),
              "#0");
    EXPECT_EQ(kind(), 4);
    EXPECT_EQ(stored(6), (std::vector<double>{2, 2, 0, 0, 10, 10, 0, 10, 10, 0}));
    // A break at P1 ends with 1 and keeps the stored menu.
    EXPECT_EQ(runText("Papiermenue NUMBER/6 /NOFILE\n\n"), "#1");
    EXPECT_EQ(stored(6).size(), 10u);
    // /NOPOSITION: new size and file on the stored corners.
    EXPECT_EQ(runText("Papiermenue NUMBER/6 /NOPOSITION FILE/" + menuFile + "\n"), "#0");
    EXPECT_EQ(stored(6), (std::vector<double>{4, 3, 0, 0, 10, 10, 0, 10, 10, 0}));
    EXPECT_EQ(field(6, 12), "Echo Feld 12");
    EXPECT_EQ(runText("Papiermenue NUMBER/9 /NOPOSITION FILE/" + menuFile + "\n"), "#1") << "nothing stored";
    EXPECT_EQ(runText("Papiermenue\nabc\n"), "#1");
    // A plain name is looked for in PLM$MENUE; the common file fills the fields the own file lacks.
    std::ofstream(dir / "gemein.men") << "---- DE MENU 2\nEcho gemeinsam\n---- DE MENU 3\nEcho nicht\n";
    DBsetVariableText(ctx, "PLM$MENUE", dir.string().c_str(), 8);
    EXPECT_EQ(runText("Papiermenue NUMBER/7 FILE/main COMMON/gemein\n#P 0 0\n#P 10 10\n\n"), "#0");
    EXPECT_EQ(field(7, 2), "Echo gemeinsam");
    EXPECT_EQ(field(7, 3), "Echo Feld 3");
}

TEST_F(PaperMenus, ReloadStatusAndFieldTexts) {
    // Two stored objects of number 5: AUTOLOAD registers the later.
    DBSegment* seg = DBaddSegment(ctx, 65531);
    DBPlan* plan = DBaddPlan(seg, "Menues", 1, 0.0, 0.0, 1000.0, 1.0, 1.0, "SYSTEM\\", 1, 0, 0, 7, "", 0.001);
    // Both objects get the number 5 and differ in their rows, so the 7 found below shows which of
    // them was registered.
    for (int rows : {2, 7}) {
        DBObject* o = DBaddTempObject(plan, nullptr, 0, 5, 0);
        // Built by hand in the same 72-byte form that stored() reads: columns and rows, then the
        // four corners.
        unsigned char layout[72] = {};
        int32_t cr[2] = {3, rows};
        double c[8] = {0, 0, 30, 20, 0, 20, 30, 0};
        std::memcpy(layout, cr, 8);
        std::memcpy(layout + 8, c, 64);
        DBaddInfo(o, "Daten", layout, 72, 2);
        // The length of 10 counts the nine characters and the closing zero.
        DBaddInfo(o, "1", "Echo eins", 10, 1);
    }
    EXPECT_EQ(runText("ReloadPapiermenue AUTOLOAD\n"), "#0");
    ASSERT_NE(entry(5), nullptr);
    EXPECT_EQ(entry(5)->rows, 7);
    EXPECT_EQ(field(5, 1), "Echo eins");
    EXPECT_EQ(runText("ReloadPapiermenue 8\n"), "#1");
    EXPECT_EQ(runText("ReloadPapiermenue\n"), "#1");
    Output::take();
    EXPECT_EQ(runText("PapiermenueStatus LIST\n"), "#0");
    std::string out = Output::take();
    EXPECT_NE(out.find("Papiermenü 5"), std::string::npos) << out;

    // SAVE, OFF, RESTORE; 250 is outside the saved table; DELETE of 1 is the cursor viewport.
    EXPECT_EQ(runText("PapiermenueStatus 5 SAVE\nPapiermenueStatus 5 OFF\n"), "#0");
    EXPECT_EQ(entry(5)->on, 0);
    EXPECT_EQ(runText("PapiermenueStatus 5 RESTORE\n"), "#0");
    EXPECT_EQ(entry(5)->on, 1);
    // A number outside the table is passed over without an error.
    EXPECT_EQ(runText("PapiermenueStatus 250 SAVE\nPapiermenueStatus 250 RESTORE\n"), "#0");
    // Registers menu 1 directly, without storing it; deleting it must leave menu 5 registered.
    IOcreateCursorViewport(pipes(), 0, 0, 10, 10);
    EXPECT_EQ(runText("PapiermenueStatus 1 DELETE\n"), "#0");
    EXPECT_EQ(entry(1), nullptr);
    EXPECT_NE(entry(5), nullptr);
    EXPECT_EQ(runText("PapiermenueStatus 5 TOGGLE\n"), "#0");
    EXPECT_EQ(entry(5)->on, 0);
    Output::take();
    // An unknown state is reported in the output, yet the command's result stays "#0".
    EXPECT_EQ(runText("PapiermenueStatus 5 BLAU\n"), "#0");
    EXPECT_NE(Output::take().find("Unbekannter Zustand"), std::string::npos);

    // MenueText binds a field for the session only.
    EXPECT_EQ(runText("MenueText 5 2 \"Echo zwei\"\n"), "#0");
    EXPECT_EQ(field(5, 2), "Echo zwei");
    // Without arguments the command asks first for menu and field, then for the text.
    EXPECT_EQ(runText("MenueText\n5 3\nFeld drei\n"), "#0");
    EXPECT_EQ(field(5, 3), "Feld drei");
    EXPECT_EQ(runText("MenueText\nnichts\n"), "#1");
    // Reloading registers the menu from the stored object again, which drops the text bound to
    // field 3.
    EXPECT_EQ(runText("ReloadPapiermenue 5\n"), "#0");
    EXPECT_EQ(field(5, 3), "<none>") << "the stored texts come back";
}

TEST_F(PaperMenus, FunctionNumbersAndBadSizeEntries) {
    EXPECT_EQ(runText("SetMenueFunction 12 \"Echo zwoelf\"\n"), "#0");
    char* bound = IOdialogFunctionText(pipes(), -2, 12);
    EXPECT_STREQ(bound ? bound : "<none>", "Echo zwoelf");
    Free(bound);
    Output::take();
    EXPECT_EQ(runText("SetMenueFunction 12\n"), "#0");
    EXPECT_NE(Output::take().find("SetMenueFunction n"), std::string::npos);
    // A size entry with one number is refused; so is a typed size of zero.
    std::string bad = (dir / "eins.men").string();
    std::ofstream(bad) << "---- DE MENU 0\n4\n";
    EXPECT_EQ(runText("Papiermenue NUMBER/8 FILE/" + bad + "\n#P 0 0\n#P 10 10\n\n"), "#1");
    EXPECT_EQ(runText("Papiermenue NUMBER/8 /NOFILE\n#P 0 0\n#P 10 10\n\n0 3\n"), "#1");
    // Neither refused size may leave a half-made menu registered.
    EXPECT_EQ(entry(8), nullptr);
}

TEST_F(PaperMenus, MenueToScreenLaysOutButtons) {
    Output::take();
    std::string upper = (dir / "main").string();
    std::filesystem::copy_file(menuFile, upper + ".MEN");
    EXPECT_EQ(runText("MenueToScreen " + upper + " 7\n"), "#0");
    std::string out = Output::take();
    // Field 6 is row 2, column 2: at (20, 10) with the default size; its label cut to 20 characters.
    EXPECT_NE(out.find("CONTROL BUTTON \"Hilfe-  sechs  und m\" 20 10 20 10 6"), std::string::npos) << out;
    // Field 1 has no help text, so its label is row and column. Heights count from the bottom, so
    // the top row of three starts at 20.
    EXPECT_NE(out.find("CONTROL BUTTON \"1:1\" 0 20 20 10 1"), std::string::npos) << out;
    EXPECT_EQ(out.find("CONTROL BUTTON \"1:2\""), std::string::npos) << "field 2 has no command";
    // With the file missing, a typed size of zero columns is refused as well.
    EXPECT_EQ(runText("MenueToScreen " + (dir / "fehlt").string() + "\n0 3\n"), "#1");
}

TEST_F(PaperMenus, CursorViewportOrdersItsCornersAndRestoresTheInput) {
    // The upper right corner is picked first; the viewport must still be stored with its least
    // corner first, as a menu of one field.
    EXPECT_EQ(runText("TransformationOn HELMERT_RK\nCursorViewport\n#P 100 80\n#P 10 20\n"), "#0");
    EXPECT_EQ(stored(1), (std::vector<double>{1, 1, 10, 20, 100, 80, 10, 80, 100, 20}));
    ASSERT_NE(entry(1), nullptr);
    EXPECT_EQ(entry(1)->on, 1);
    EXPECT_EQ(kind(), 3) << "the input transformation comes back as it was";
    // A tablet position in the viewport is a position of the view.
    double cx, cy, rx, ry, x, y;
    DBgetDisplayCenter(ctx, &cx, &cy);
    DBgetDisplayRange(ctx, &rx, &ry);
    // (55, 50) is the middle of the viewport from (10, 20) to (100, 80), so it must give the
    // centre of the display.
    EXPECT_EQ(ask("#T 55 50", x, y), 1);
    EXPECT_NEAR(x, cx, 1e-9);
    EXPECT_NEAR(y, cy, 1e-9);
    // The lower left corner gives the centre minus the range, so the range counts from the centre
    // to the edge.
    EXPECT_EQ(ask("#T 10 20", x, y), 1);
    EXPECT_NEAR(x, cx - rx, 1e-9);
    EXPECT_NEAR(y, cy - ry, 1e-9);
    // /d and a cancelled corner: no viewport, result 0.
    EXPECT_EQ(runText("CursorViewport /d\n\n"), "#0");
    EXPECT_EQ(entry(1), nullptr);
    EXPECT_EQ(kind(), 3);
    EXPECT_EQ(runText("ReloadPapiermenue 1\n"), "#0") << "the stored viewport registers again";
    EXPECT_NE(entry(1), nullptr);
}

// The texts of the display objects, as the editor shows them while it waits for a pick.
std::intptr_t collectDisplayTexts(void* user, const IOEvent* e) {
    // user is the vector that the test passed when it registered this handler. If the display
    // segment does not exist, the handler adds nothing.
    auto* texts = static_cast<std::vector<std::string>*>(user);
    DBSegment* s = DBsegmentFromID(e->ctx, 65535);
    for (DBPlan* p = s ? DBfirstPlanOfSegment(s) : nullptr; p; p = DBnextPlanOfSegment(p))
        for (DBObject* o = DBfirstObjectOfPlan(p); o; o = DBnextObjectOfPlan(o))
            for (DBElement* el = DBfirstElementOfObject(o); el; el = DBnextElementOfObject(el))
                if (DBreturnPointerTyp(el) == 14)
                    if (char* t = DBreturnTextString(static_cast<DBText*>(el))) {
                        // The text is copied into the vector, so the returned buffer can be freed
                        // at once.
                        texts->push_back(t);
                        Free(t);
                    }
    return 0;
}

TEST_F(PaperMenus, TabletEditorLabelsItsMenus) {
    EXPECT_EQ(runText("Papiermenue NUMBER/5 FILE/" + menuFile + "\n#P 0 0\n#P 300 200\n\n"), "#0");
    // A stored menu whose file has a Windows path and no extension.
    DBSegment* seg = DBsegmentFromID(ctx, 65531);
    ASSERT_NE(seg, nullptr);
    // Written directly as a stored object, so that the file name can be one that does not exist
    // here.
    DBObject* o = DBaddTempObject(DBfirstPlanOfSegment(seg), nullptr, 0, 12, 0);
    unsigned char layout[72] = {};
    int32_t cr[2] = {1, 1};
    double c[8] = {400, 0, 500, 100, 400, 100, 500, 0};
    std::memcpy(layout, cr, 8);
    std::memcpy(layout + 8, c, 64);
    DBaddInfo(o, "Daten", layout, 72, 2);
    // The folder has a dot and the file has none. Cutting the extension at the last dot of the
    // whole path would lose the file name; the label must read ohne/12.
    const char* datei = "C:\\Menues.alt\\ohne";
    DBaddInfo(o, "Datei", datei, static_cast<int>(std::strlen(datei)) + 1, 1);
    EXPECT_EQ(runText("CursorViewport\n#P 600 0\n#P 700 100\n"), "#0");
    std::vector<std::string> texts;
    // The handler reads the texts while the editor is running; the #EVENT line in the script sets
    // it off. It is taken off again below because texts is a local variable.
    IOregisterEvent(pipes(), 3, collectDisplayTexts, &texts, 1, 1);
    EXPECT_EQ(runText("ModifyTablett\n#EVENT 3 0 0\n\n"), "#0");
    IOregisterEvent(pipes(), 3, collectDisplayTexts, &texts, 0, 0);
    auto has = [&](const std::string& t) { return std::find(texts.begin(), texts.end(), t) != texts.end(); };
    EXPECT_TRUE(has("main/5"));
    EXPECT_TRUE(has("ohne/12")) << "a file name without extension";
    EXPECT_TRUE(has("Cursorviewport/1"));
    // One move label for each of the three menus: 5, 12 and the cursor viewport.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "move"), 3);
}

TEST_F(PaperMenus, TabletEditorTogglesAndMovesMenus) {
    EXPECT_EQ(runText("ModifyTablett\n"), "#1") << "no paper menus stored";
    EXPECT_EQ(runText("Papiermenue NUMBER/5 FILE/" + menuFile + "\n#P 0 0\n#P 300 200\n#P 0 200\n#P 300 0\n"),
              "#0");
    // The variable now names AFFIN while the transformation is off. The check for kind 0 below
    // shows that the editor restores the state, not the kind chosen last.
    EXPECT_EQ(runText("TransformationOn AFFIN\nTransformationOff\n"), "#0");
    // Upper part: toggled (on at the start, off at the end); lower third: new corners, accepted.
    EXPECT_EQ(runText("ModifyTablett\n#P 150 150\n#P 150 50\n#P 0 0\n#P 100 100\n#P 100 0\n#P 0 100\n\n"),
              "#0");
    EXPECT_EQ(stored(5), (std::vector<double>{4, 3, 0, 0, 100, 100, 100, 0, 0, 100}));
    ASSERT_NE(entry(5), nullptr);
    EXPECT_EQ(entry(5)->on, 0);
    // Index 2 is the x value of P2, so this checks the registered menu and not just the stored
    // one.
    EXPECT_EQ(entry(5)->corners[2], 100) << "registered again with the new corners";
    EXPECT_EQ(field(5, 7), "Echo Feld 7");
    EXPECT_EQ(kind(), 0) << "the input transformation comes back as it was";
    Output::take();
    // The menu's lower third is now the strip x < 100/3 (P1 to P3 runs along x). Diagonals that do not
    // cross are refused; a pick outside every menu changes only the frame.
    EXPECT_EQ(
        runText("ModifyTablett 1000 800\n#P 10 50\n#P 0 0\n#P 100 0\n#P 0 100\n#P 100 100\n#P 500 500\n\n"),
        "#0");
    std::string out = Output::take();
    EXPECT_NE(out.find("kein gültiges Viereck"), std::string::npos) << out;
    // The refused corners leave the stored layout as it was.
    EXPECT_EQ(stored(5), (std::vector<double>{4, 3, 0, 0, 100, 100, 100, 0, 0, 100}));
    EXPECT_NE(out.find("Ok"), std::string::npos);
    // A break after two corners completes the rectangle.
    EXPECT_EQ(runText("ModifyTablett\n#P 10 50\n#P 0 0\n#P 200 100\n\n\n"), "#0");
    EXPECT_EQ(stored(5), (std::vector<double>{4, 3, 0, 0, 200, 100, 0, 100, 200, 0}));
}

} // namespace
