// GMLparse, XMLparse and XMLread through the session: answers, the command lines run per element, the
// element-tree plans.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fixtures.h"
#include "session.h"

using namespace langtest;

namespace {
std::string dir() {
    // The static makes one directory on the first call, so all cases of this process share it and
    // must use different names in it.
    static std::string d = tempDir("xmltree");
    return d;
}
// Four elements on three levels: a at 0, b and c at 1, d at 2. b has two attributes and text, d is
// empty; the expected lines and objects below depend on this shape.
const char* kDoc = "<?xml version='1.0'?><a><b k='1' m='2'>x</b><c><d/></c></a>";

DBPlan* treePlan(const char* name) { return DBplanOfSegmentByName(DBsegmentFromID(root(), 65507), name); }

std::string attr(DBObject* o, const char* name) {
    char* v = DBreturnAttributeValue(o, name);
    std::string s = v ? v : "<none>";
    Free(v);
    return s;
}
} // namespace

TEST(GmlParse, ValuesOfAnElementOrAttribute) {
    // The answer is the number of hits followed by the values, in document order and at any depth:
    // a, then the b nested in x, gives "2,a,b".
    EXPECT_EQ(call("GMLparse \"<?xml version='1.0'?><r><name>a</name><x><name>b</name></x></r>\" name"), "2,a,b");
    EXPECT_EQ(call("GMLparse \"<?xml version='1.0'?><r><name>a</name><name>b</name></r>\" name SEPARATOR/;"), "2;a;b");
    // The name is also compared with attribute names, whatever element carries them.
    EXPECT_EQ(call("GMLparse \"<?xml version='1.0'?><r><p srs='u'/><q srs='v'/></r>\" srs"), "2,u,v");
    // Here "gml" is neither an element nor an attribute name but the value of type; the answer is
    // the value of the attribute a.
    EXPECT_EQ(call("GMLparse \"<?xml version='1.0'?><r><p a='1' type='gml'/></r>\" gml"), "1,1");
    // A BoundingBox yields its attribute values and one more, empty value, so the count is 3 and
    // the answer ends in a comma.
    EXPECT_EQ(call("GMLparse \"<?xml version='1.0'?><r><BoundingBox minx='1' maxx='2'/></r>\" BoundingBox"),
              "3,1,2,");
    // A value is cut to 49 characters: of the 53 given, the last digit and "xyz" are lost.
    EXPECT_EQ(call("GMLparse \"<?xml version='1.0'?><r><name>0123456789012345678901234567890123456789"
                   "0123456789xyz</name></r>\" name"),
              "1,0123456789012345678901234567890123456789012345678");
    // No hit in a well-formed document gives an empty answer, not a count of 0. "#0" is what the
    // next case gets, where the argument is a command line whose answer is no document.
    EXPECT_EQ(call("GMLparse \"<?xml version='1.0'?><r><other/></r>\" name"), "");
    EXPECT_EQ(call("GMLparse \"s_isdigit 5\" name"), "#0");
    // A broken text answers what was collected before the error.
    EXPECT_EQ(call("GMLparse \"<?xml version='1.0'?><r><name>a</name><name>b</r>\" name"), "1,a");
    captured().clear();
    EXPECT_EQ(call("GMLparse only-one"), "#0");
    EXPECT_NE(captured().find("GMLparse"), std::string::npos);
}

TEST(XmlParse, StartAndEndLinesPerElement) {
    std::string out = run(std::string("XMLparse \"") + kDoc + "\" \"Echo /NOW S:\" \"Echo /NOW E:\"");
    // A line holds the level, the path of the enclosing elements and the element name. Start lines
    // add the attributes as name/value, end lines add the text, which is empty for c and d.
    EXPECT_NE(out.find(" S: 0 history/ a\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" S: 1 history/<a> b k/1 m/2\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" E: 1 history/<a> b x\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" E: 2 history/<a><c> d \n"), std::string::npos) << out;
    EXPECT_NE(out.find(" E: 1 history/<a> c\n"), std::string::npos) << out;

    // RESULTS picks attributes and fixes their order, without names: m,K gives "2 1". K finds k,
    // so case does not count.
    out = run(std::string("XMLparse \"") + kDoc + "\" \"Echo /NOW S:\" \"Echo /NOW E:\" RESULTS/m,K");
    EXPECT_NE(out.find(" S: 1 history/<a> b 2 1\n"), std::string::npos) << out;

    // The two filters work apart: sFILTER matches no element and silences the start lines, while
    // eFILTER still lets the end lines of b and d through and holds back that of c.
    out = run(std::string("XMLparse \"") + kDoc + "\" \"Echo /NOW S:\" \"Echo /NOW E:\" sFILTER/^zzz$ eFILTER/^[bd]$");
    EXPECT_EQ(out.find(" S:"), std::string::npos) << out;
    EXPECT_NE(out.find(" E: 1 history/<a> b x\n"), std::string::npos) << out;
    EXPECT_EQ(out.find(" E: 1 history/<a> c"), std::string::npos) << out;

    // This filter looks at the path instead of the name. Only d has a path ending in <c>, so the
    // level 1 elements print no start line.
    out = run(std::string("XMLparse \"") + kDoc + "\" \"Echo /NOW S:\" \"Echo /NOW E:\" shistoryFILTER/<c>$");
    EXPECT_NE(out.find(" S: 2 history/<a><c> d\n"), std::string::npos) << out;
    EXPECT_EQ(out.find(" S: 1"), std::string::npos) << out;
}

// A value never leaves its word: quotes and line breaks become blanks, and what looks like a second command
// or an expression is passed on as text.
// A document that does not open with exactly "<?xml" (a blank, a byte-order mark, a comment, no declaration)
// is still the document: run as a command line, the calls in its text would be evaluated.
TEST(XmlParse, MarkupIsNeverRunAsACommandLine) {
    // The directory is the evidence: it can exist after the loop only if the call in one of the
    // documents was evaluated.
    std::string made = dir() + "/angelegt";
    std::string mkdir = "f_mkdir(" + made + ")";
    const std::string docs[] = {" <r><name>a</name> " + mkdir + "</r>",
                                "\xEF\xBB\xBF<r><name>a</name> " + mkdir + "</r>",
                                "<!-- " + mkdir + " --><r><name>a</name></r>",
                                "<r><name>a</name></r> " + mkdir};
    for (const std::string& doc : docs) {
        EXPECT_EQ(call("GMLparse \"" + doc + "\" name"), "1,a") << doc;
        std::string out = run("XMLparse \"" + doc + "\" \"Echo /NOW S:\" \"Echo /NOW E:\"");
        EXPECT_NE(out.find(" S: 1 history/<r> name"), std::string::npos) << out;
        run("XMLread \"" + doc + "\" PLAN/markup");
    }
    EXPECT_FALSE(std::filesystem::exists(made)) << "a call in the document ran";
    // A command line that answers the document still does.
    EXPECT_EQ(call("GMLparse \"s_concat(<r><name>b</name></r>)\" name"), "1,b");
}

TEST(XmlParse, ValuesStayInsideTheirWord) {
    // The entities &quot; and &#10; become a real quote and line break only once the parser has
    // decoded them, so the value must be cleaned after parsing.
    std::string out = run("XMLparse \"<?xml version='1.0'?><a v='x&quot; ; Echo /NOW EVIL'>%SYSTEM.Umgebung% "
                          "&#10;Echo /NOW EVIL2</a>\" \"Echo /NOW S:\" \"Echo /NOW E:\"");
    EXPECT_EQ(out.find("\n EVIL"), std::string::npos) << out;
    // The two blanks before Echo are the one in the text and the one that replaces the line break.
    // The %...% expression is passed on unexpanded.
    EXPECT_NE(out.find(" E: 0 history/ a %SYSTEM.Umgebung%  Echo /NOW EVIL2\n"), std::string::npos) << out;
}

TEST(XmlRead, ElementTreeIntoAPlan) {
    std::string file = dir() + "/tree.xml";
    xmltest::write(file, kDoc);
    std::string out = run("XMLread " + file);
    EXPECT_NE(out.find(" S: 1 history/<a> b k/1 m/2\n"), std::string::npos) << out;
    // Without PLAN/ the plan takes the file name without its directory.
    DBPlan* plan = treePlan("tree.xml");
    ASSERT_NE(plan, nullptr);
    std::vector<DBObject*> objects;
    for (DBObject* o = DBfirstObjectOfPlan(plan); o; o = DBnextObjectOfPlan(o)) objects.push_back(o);
    // One object per element in document order, so the indexes 0 to 3 are a, b, c and d.
    ASSERT_EQ(objects.size(), 4u);
    EXPECT_EQ(attr(objects[0], "_Name"), "a");
    EXPECT_EQ(attr(objects[0], "_Parent"), "<none>");
    EXPECT_EQ(attr(objects[1], "_Name"), "b");
    EXPECT_EQ(attr(objects[1], "k"), "1");
    EXPECT_EQ(attr(objects[1], "_Data"), "x");
    // The tree is held in the attributes: _Parent repeats the $id of the enclosing element's
    // object, and the root has none.
    EXPECT_EQ(attr(objects[1], "_Parent"), attr(objects[0], "$id"));
    EXPECT_EQ(attr(objects[3], "_Data"), "");
    EXPECT_EQ(attr(objects[3], "_Parent"), attr(objects[2], "$id"));
    int count = 0;
    int16_t keys[4];
    // count goes in as the room in keys and comes back as the number of keys found, so it must be
    // set before each call.
    count = 4;
    DBreturnObjectKeys(objects[3], &count, keys);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(keys[0], 2);

    // Again: the plan is replaced, not doubled.
    run("XMLread " + file);
    int n = 0;
    for (DBObject* o = DBfirstObjectOfPlan(treePlan("tree.xml")); o; o = DBnextObjectOfPlan(o)) ++n;
    EXPECT_EQ(n, 4);

    // A document given as text has no file name; its plan is called XMLfile unless PLAN/ names it.
    run(std::string("XMLread \"") + kDoc + "\"");
    EXPECT_NE(treePlan("XMLfile"), nullptr);
    run(std::string("XMLread \"") + kDoc + "\" PLAN/named");
    // A backslash separates directories here as well, so the plan is called plan.xml and not by
    // the whole path.
    run("XMLread C:\\daten\\plan.xml");
    EXPECT_NE(treePlan("plan.xml"), nullptr);
    EXPECT_NE(treePlan("named"), nullptr);

    // b is still open when </a> arrives. The error is reported with its line, and the objects made
    // before it stay in the plan.
    out = run("XMLread \"<?xml version='1.0'?><a><b></a>\" PLAN/broken");
    EXPECT_NE(out.find("XML-Fehler: mismatched tag in Zeile 1"), std::string::npos) << out;
    ASSERT_NE(treePlan("broken"), nullptr);
    EXPECT_NE(DBfirstObjectOfPlan(treePlan("broken")), nullptr);
}
