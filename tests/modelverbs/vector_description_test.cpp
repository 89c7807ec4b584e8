// xxxxx and DSS on vector description files: the line work of the graphs drawn as display vectors, numbers
// and words told apart, keywords outside the grammar refused on their line, and files that cannot be opened.
#include <string>
#include <vector>

#include "session.h"

using namespace plans_session;

namespace {

class VectorDescription : public SessionTest {
  protected:
    // The display vectors as "x1 y1 x2 y2", in the order they were drawn.
    std::vector<std::string> vectors() {
        std::vector<std::string> out;
        DBSegment* seg = DBsegmentFromID(ctx, SEG_REGISTER_AND_DISPLAY);
        DBPlan* p = seg ? DBplanOfSegmentByName(seg, "$Display") : nullptr;
        for (DBObject* o = p ? DBfirstObjectOfPlan(p) : nullptr; o; o = DBnextObjectOfPlan(o))
            for (DBString* s = DBfirstStringElementOfObject(o); s; s = DBnextStringElementOfObject(s)) {
                std::string v;
                for (DBPoint* q = DBfirstPointOfString(s); q; q = DBnextPointOfString(q)) {
                    PointSettings ps{};
                    DBreturnPointSettings(q, &ps);
                    char b[64];
                    std::snprintf(b, sizeof b, "%s%g %g", v.empty() ? "" : " ", ps.x, ps.y);
                    v += b;
                }
                out.push_back(v);
            }
        return out;
    }
    void clearDisplay() {
        DBSegment* seg = DBsegmentFromID(ctx, SEG_REGISTER_AND_DISPLAY);
        if (DBPlan* p = seg ? DBplanOfSegmentByName(seg, "$Display") : nullptr) DBdeletePlan(p);
    }
    std::string file(const std::string& name, const std::string& graphs, const std::string& areas = "<Areas>\n") {
        std::string path = (plans / name).string();
        writeFile(path, "! a test file\n"
                        "<Project_Definition> P : a b c d e : 1 2 3 w : 1 2 3 4 5 v\n"
                        "<Object_Definitions>\n"
                        "OBJE 1 2 <NO_RANGE> Name w1 w2 CREA\n"
                        "OBJE 1 3 R <NO_NAME> w1 w2 RDWR\n"
                        "<Point_Object_Definitions> <Point_Definitions>\n" +
                            graphs + areas);
        return path;
    }
};

TEST_F(VectorDescription, GraphsAreDrawn) {
    clearDisplay();
    std::string path = file("graph.vec", "<Graphs>\nOBJE 1 2\nGRAF g 0 0\nPITM 0 0 <PNT> 10 20 0\n"
                                         "LITM l 0 0 0 0 <PNT> 30 40\n"
                                         "AITM a 0 0 0 0 <PNT> 1 2 3 4 5 6\n"
                                         "IITM i 0 0 0 0 <PNT> 50 60 0\nEPLN\nEGRA\nEDET\n",
                             "<Areas>\nOBJE 1 3\nAREA f 1 2 3 4 5 6 BORD PITM 0 0 <PNT> 0 0 0 "
                             "LITM b 0 0 0 0 <PNT> +3 -0.5 EPLN EBOR EARE\nEDET\n");
    ASSERT_EQ(run("xxxxx \"" + path + "\"\n"), 0) << Output::take();
    EXPECT_EQ(vectors(), (std::vector<std::string>{"10 20 30 40", "30 40 50 60", "0 0 3 -0.5"}));
    EXPECT_EQ(run("DSS \"" + path + "\"\n"), 0);
    clearDisplay();
}

TEST_F(VectorDescription, ParseErrorsNameTheirLine) {
    struct Case {
        const char* graphs;
        const char* line;
    } cases[] = {
        // ".5" is a word, not a number.
        {"<Graphs>\nOBJE 1 2\nGRAF g 0 0\nPITM 0 0 <PNT> .5 20 0\nEPLN\nEGRA\nEDET\n", "line 9: parse error"},
        // A keyword that has no place in the grammar.
        {"<Graphs>\n<Symbols>\n", "line 7: parse error"},
        // ":" must stand apart: "g:" is one word, so the graph misses its numbers.
        {"<Graphs>\nOBJE 1 2\nGRAF g: 0\n", "line 9: parse error"},
        // A quoted text has no place either.
        {"<Graphs>\nOBJE 1 2\nGRAF \"g\" 0 0\n", "line 8: parse error"},
        // The file ends early.
        {"<Graphs>\nOBJE 1 2\nGRAF g 0 0\n", "line 9: parse error"},
    };
    for (const Case& c : cases) {
        std::string path = file("bad.vec", c.graphs);
        Output::take();
        EXPECT_EQ(run("xxxxx \"" + path + "\"\n"), 101) << c.graphs;
        EXPECT_NE(Output::take().find(c.line), std::string::npos) << c.graphs;
        EXPECT_EQ(run("DSS \"" + path + "\"\n"), 0);
    }
    clearDisplay();
    EXPECT_EQ(run("xxxxx \"" + (plans / "fehlt.vec").string() + "\"\n"), 102);
    EXPECT_EQ(run("DSS \"" + (plans / "fehlt.vec").string() + "\"\n"), 102);
    EXPECT_EQ(run("xxxxx\n"), 1);
    EXPECT_EQ(run("DSS\n"), 1);
}

} // namespace
