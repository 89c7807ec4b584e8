// WriteStatistics on hand-built scenes: the whole report against a text composed here from the scene, the
// SIMPLE and NOWARNINGS parts, key combinations, long lists, a collection that stops at bad data, and the
// refusals without an open plan or a selection.
#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "store_session.h"

using namespace store_session;

namespace {

// Builds small plans through the DB calls, runs WriteStatistics on them and checks the text of
// Stat.SDS, the file the command leaves. Objects made by a test are gathered in `selected`;
// report() turns that list into the selection, opens the plan, runs the command and reads the file
// back. list() and nums() lay out member lists the way the report is expected to, and idOf()
// supplies the identifiers named under its warnings. Segment 100 holds the plan under test and
// 65100 the class plan, and both are deleted after each test.
constexpr int kSegment = 100;

// The width is tested before a member is appended, so a line may run past 70 characters and is
// closed only when another member follows. With four-digit members a line holds 10 + 11*4 + 10*2 =
// 74 characters, then the comma. The ten blanks of the indent count towards the width.
std::string list(const std::vector<std::string>& members) {
    std::string text(10, ' ');
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i) {
            if (text.size() > lineStart + 70) {
                text += ",\n";
                lineStart = text.size();
                text += std::string(10, ' ');
            } else {
                text += ", ";
            }
        }
        text += members[i];
    }
    return text + "\n";
}

// The vector is taken by value, so the caller's order stays. Sorting must come before unique,
// which only drops neighbouring duplicates, and it is done on numbers so that 9 precedes 12.
std::string nums(std::vector<long> v) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    std::vector<std::string> s;
    for (long x : v)
        s.push_back(std::to_string(x));
    return list(s);
}

// The overloads return only the second half of the identifier, because that is the number the
// report prints for an element or object.
uint32_t idOf(DBObject* o) {
    ObjectSettings s{};
    DBreturnObjectSettings(o, &s, 1);
    return s.idSecond;
}
uint32_t idOf(DBString* e) {
    StringSettings s{};
    DBreturnStringSettings(e, &s, 1);
    return s.idSecond;
}
uint32_t idOf(DBText* e) {
    TextSettings s{};
    DBreturnTextSettings(e, &s, 1);
    return s.idSecond;
}
uint32_t idOf(DBSymbol* e) {
    SymbolSettings s{};
    DBreturnSymbolSettings(e, &s, 1);
    return s.idSecond;
}

class Statistics : public SessionTest {
  protected:
    DBPlan* plan = nullptr;
    // Only objects in this list reach the report. object() appends its result, while a test that
    // calls DBaddObject itself has to push the object here.
    std::vector<DBObject*> selected;

    void SetUp() override {
        SessionTest::SetUp();
        plan = makePlan(ctx, kSegment, "Stat");
        ASSERT_NE(plan, nullptr);
        // The command writes into the directory this variable names, under the plan's name, which
        // is how "Stat" becomes Stat.SDS.
        ASSERT_EQ(DBsetVariableText(ctx, "PLM$RESULT", (scratch().string() + "/").c_str(), 8), 0);
        // A report left by an earlier test would be read as a fresh one, and would break the check
        // that a refused run writes no file.
        std::filesystem::remove(scratch() / "Stat.SDS");
    }
    void TearDown() override {
        // The selection and the open plan are given up before the segments go, so that the context
        // does not refer to deleted objects.
        DBdeselectAll(ctx);
        DBsetOpenPlan(ctx, nullptr);
        DBdeleteSegment(DBsegmentFromID(ctx, kSegment));
        DBdeleteSegment(DBsegmentFromID(ctx, 65100));
    }

    // An empty key list is passed as a null pointer with count 0.
    DBObject* object(std::initializer_list<int16_t> keys) {
        DBObject* o = DBaddObject(plan, keys.size() ? keys.begin() : nullptr, static_cast<int>(keys.size()));
        selected.push_back(o);
        return o;
    }
    // One point is added per link code, at (0, 0), (10, 10) and so on, so the length of the list
    // fixes the number of points and an empty list gives a string without any. The report shows
    // code 1 as L, 2 as R, 3 as P and 4 as C.
    DBString* string(DBObject* o, int dky, int dka, std::initializer_list<int> codes) {
        DBString* s = DBaddString(o, 0, dky, dka);
        double x = 0;
        for (int c : codes) {
            double xyz[3] = {x, x, 0};
            x += 10;
            DBaddPointExisting(s, xyz, c, 0, 0, 0);
        }
        return s;
    }
    std::string report(const std::string& switches = "") {
        DBselectObjectsByObjectlist(ctx, SEL_NEW, selected.data(), static_cast<int>(selected.size()));
        DBsetOpenPlan(ctx, plan);
        CommandResult r = run("WriteStatistics" + (switches.empty() ? "" : " " + switches));
        // The console text is taken only if the check fails, since the message is not evaluated
        // otherwise. After a good run it is still there for the test to take.
        EXPECT_EQ(r, 0) << Output::take();
        return readFile(scratch() / "Stat.SDS");
    }
};

TEST_F(Statistics, WholeReportOfAMixedScene) {
    // A class for the keys 5 and 7.
    DBPlan* classes = makePlan(ctx, 65100, "Klassen");
    const int16_t classKeys[] = {5, 7};
    DBObject* cls = DBaddObject(classes, classKeys, 2);
    // This text is the class name the report prints for objects whose distinct keys are 5 and 7,
    // in whatever order they carry them.
    DBaddInfo(cls, "NAM", "Haus", -1, 1);

    // A: keys 5 7, one string of five points, one with a point class, one with a point attribute.
    DBObject* a = object({5, 7});
    DBString* sa = string(a, 3, 4, {3, 1, 2, 2, 4});
    DBPoint* p1 = DBnextPointOfString(DBfirstPointOfString(sa));
    PointSettings ps{};
    DBreturnPointSettings(p1, &ps, 1);
    ps.pointClass = 2;
    DBmodifyPointSettings(p1, PM_CLASS, &ps, 1);
    DBPoint* p2 = DBnextPointOfString(p1);
    // Read again because ps still holds the values of p1. The dimension set next is what the
    // report counts as the point attribute.
    DBreturnPointSettings(p2, &ps, 1);
    ps.dimension = 1;
    DBmodifyPointSettings(p2, PM_COORDS, &ps, 1);
    // B: keys 7 5 (the same combination), symbols with and without a number, an SWT text and an empty
    // attribute text of size 0.
    DBObject* b = object({7, 5});
    DBaddSymbol(b, 12, 1, 1, 0, 0, 1);
    // Number 0 is what makes a symbol count as one without a number.
    DBSymbol* nameless = DBaddSymbol(b, 0, 2, 2, 0, 0, 1);
    DBaddText(b, 6, 1, 1, 0, 0, 0, 0, 2, 250, 0, "SWT1", nullptr, 0, 1);
    // This one text appears under three headings: empty texts, texts of size 0 and attribute
    // texts. Its size stays out of the smallest and largest size, which are both 250.
    DBText* empty = DBaddText(b, 6, 2, 2, 0, 0, 0, 9, 1, 0, 0, "", nullptr, 1, 3);
    // C: key 9 and no elements. D: no keys, a string of one point, one without points, an attribute.
    DBObject* c = object({9});
    DBObject* d = object({});
    // The single point of this string is missing from the totals: the report says 5 points and P
    // 1, although code 3 occurs twice in the scene.
    DBString* one = string(d, 8, 0, {3});
    DBString* none = string(d, 8, 0, {});
    DBaddInfo(d, "NAME", "Meier", -1, 1);

    std::string got = report();
    std::ostringstream want;
    // The key total is 2 + 2 + 1 + 0 = 5 over the four objects, with 5, 7 and 9 as the distinct
    // ones. The elements are 3 strings, 2 symbols and 2 texts, so 7.
    want << "STATISTIK\n"
         << "1 Pläne:\n"
         << list({"Stat"}) << "4 Objekte\n"
         << "WARNUNG: 1 Objekte ohne Elemente:\n"
         << nums({idOf(c)}) << "5 Schlüssel, 3 verschiedene:\n"
         << nums({5, 7, 9}) << "3 Schlüsselkombinationen:\n"
         << "       1 Objekte, Klasse '', Schlüssel \n"
         << "       1 Objekte, Klasse '', Schlüssel 9\n"
         << "       2 Objekte, Klasse 'Haus', Schlüssel 5, 7\n"
         << "1 Informationselemente, 1 Namen:\n"
         << list({"NAME"}) << "3 Darstellungsschlüssel (DKY):\n"
         << nums({3, 6, 8}) << "3 Flächenschlüssel (DKA):\n"
         << nums({0, 4, 9}) << "7 Elemente: 3 Linien, 2 Symbole, 2 Texte\n"
         << "5 Punkte: 1 P, 1 L, 2 R, 1 C\n"
         << "WARNUNG: 1 Linien ohne Punkte:\n"
         << nums({idOf(none)}) << "WARNUNG: 1 Linien mit nur einem Punkt:\n"
         << nums({idOf(one)}) << "WARNUNG: 1 Symbole ohne Nummer:\n"
         << nums({idOf(nameless)}) << "WARNUNG: 1 leere Texte:\n"
         << nums({idOf(empty)}) << "WARNUNG: 1 Texte beginnen mit SWT:\n"
         << list({"SWT1"}) << "WARNUNG: 1 Texte der Größe 0:\n"
         << nums({idOf(empty)}) << "Verbindungsarten: P 1, L 1, R 2, C 1\n"
         << "1 Punkte mit Punktklasse, 1 verschiedene:\n"
         << nums({2}) << "1 Punkte mit Punktattribut, 1 verschiedene:\n"
         << nums({1}) << "1 Symbolnummern:\n"
         << nums({12}) << "1 Attributtexte\n"
         << "2 Textmodi:\n"
         << nums({1, 3}) << "2 Schriften:\n"
         << nums({1, 2}) << "Textgröße: kleinste 250, größte 250\n"
         << "ENDE\n";
    EXPECT_EQ(got, want.str());
    std::string console = Output::take();
    EXPECT_NE(console.find("Stat.SDS"), std::string::npos) << console;
}

TEST_F(Statistics, SimpleAndNoWarningsLeaveTheirPartsOut) {
    DBObject* a = object({5});
    string(a, 3, 4, {3, 1});
    // The DKY 6 of this text is the probe for /SIMPLE: if texts were counted there, the heading
    // would say 2 keys and list 3 and 6.
    DBaddText(a, 6, 1, 1, 0, 0, 0, 0, 2, 250, 0, "SWT1", nullptr, 0, 1);
    object({}); // no elements
    std::string simple = report("/SIMPLE");
    // The keys of strings only; no combinations, information elements or details.
    EXPECT_NE(simple.find("1 Darstellungsschlüssel (DKY):\n" + nums({3})), std::string::npos) << simple;
    for (const char* part : {"Schlüsselkombinationen", "Verbindungsarten", "Textgröße", "Attributtexte"})
        EXPECT_EQ(simple.find(part), std::string::npos) << part << "\n" << simple;
    EXPECT_NE(simple.find("WARNUNG: 1 Objekte ohne Elemente"), std::string::npos) << simple;
    EXPECT_NE(simple.find("WARNUNG: 1 Texte beginnen mit SWT"), std::string::npos) << simple;
    // The second run works on the same selection, and the details that /SIMPLE dropped have to be
    // back.
    std::string quiet = report("/NOWARNINGS");
    EXPECT_EQ(quiet.find("WARNUNG"), std::string::npos) << quiet;
    EXPECT_NE(quiet.find("Textgröße: kleinste 250, größte 250"), std::string::npos) << quiet;
    EXPECT_NE(quiet.find("2 Objekte\n"), std::string::npos) << quiet;
}

TEST_F(Statistics, KeyCombinationsCountTheDistinctKeys) {
    // 5 7, 7 5 and 7 5 5 are one combination; 5 alone another; counter 1 counts every key.
    for (auto keys : {std::vector<int16_t>{5, 7}, {7, 5}, {7, 5, 5}, {5}}) {
        // The keys total 2 + 2 + 3 + 1 = 8, since the repeated 5 of the third object is counted
        // again, while only 5 and 7 are distinct.
        DBObject* o = DBaddObject(plan, keys.data(), static_cast<int>(keys.size()));
        string(o, 1, 0, {3, 1});
        selected.push_back(o);
    }
    std::string got = report();
    EXPECT_NE(got.find("8 Schlüssel, 2 verschiedene:\n" + nums({5, 7})), std::string::npos) << got;
    EXPECT_NE(got.find("2 Schlüsselkombinationen:\n       1 Objekte, Klasse '', Schlüssel 5\n"
                       "       3 Objekte, Klasse '', Schlüssel 5, 7\n"),
              std::string::npos)
        << got;
    // No text with a size: -1 for both.
    EXPECT_NE(got.find("Textgröße: kleinste -1, größte -1"), std::string::npos) << got;
}

TEST_F(Statistics, LongListsAreBrokenIntoIndentedLines) {
    std::vector<long> keys;
    for (int k = 1000; k < 1040; ++k) {
        // Forty keys of four digits fill lines of 11, 11, 11 and 7 members.
        object({static_cast<int16_t>(k)});
        keys.push_back(k);
    }
    std::string got = report("/SIMPLE /NOWARNINGS");
    std::string want = nums(keys);
    ASSERT_NE(got.find(want), std::string::npos) << got;
    // Each line a little over 70 characters, continuation lines indented by 10 blanks.
    std::istringstream lines(want);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        EXPECT_EQ(line.rfind("          ", 0), 0u) << line;
        EXPECT_NE(line[10], ' ') << line;
        // The last line holds whatever is left over, so its length is not checked.
        if (lines.peek() != EOF) {
            EXPECT_GT(line.size(), 70u) << line;
            EXPECT_LT(line.size(), 80u) << line;
        }
    }
    EXPECT_GE(count, 3);
}

TEST_F(Statistics, BadDataStopsTheCollectionAndWhatWasCollectedIsWritten) {
    DBObject* a = object({1});
    string(a, 3, 0, {3, 1});
    DBObject* b = object({2});
    string(b, 4, 0, {3, 7}); // a link code outside 1-4
    // Its key 3 must not show up in the report. Key 2 does, although its object holds the bad
    // code, so an object's keys are counted before its elements are examined.
    object({3});
    std::string got = report("/NOWARNINGS");
    std::string console = Output::take();
    EXPECT_NE(console.find("die Sammlung endet hier"), std::string::npos) << console;
    // The third object was not reached; the report is complete with its closing line.
    EXPECT_NE(got.find("2 Objekte\n"), std::string::npos) << got;
    EXPECT_NE(got.find("2 Schlüssel, 2 verschiedene:\n" + nums({1, 2})), std::string::npos) << got;
    EXPECT_EQ(got.substr(got.size() - 5), "ENDE\n") << got;
}

TEST_F(Statistics, NoOpenPlanOrNoSelectionIsRefused) {
    DBObject* a = object({1});
    string(a, 3, 0, {3, 1});
    DBsetOpenPlan(ctx, nullptr);
    // With a selection in place and no plan open, the refusal can only be due to the plan. Further
    // down the roles are swapped.
    DBselectObjectsByObjectlist(ctx, SEL_NEW, selected.data(), 1);
    EXPECT_EQ(run("WriteStatistics"), 1);
    EXPECT_NE(Output::take().find("Kein (offener) Plan"), std::string::npos);
    DBdeselectAll(ctx);
    DBsetOpenPlan(ctx, plan);
    EXPECT_EQ(run("WriteStatistics"), 1);
    EXPECT_NE(Output::take().find("Kein (offenes) Objekt"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(scratch() / "Stat.SDS"));
    // The help needs no selection and returns 0, unlike the refusals.
    EXPECT_EQ(run("WriteStatistics HELP"), 0);
    EXPECT_NE(Output::take().find("WriteStatistics [/NOWARNINGS]"), std::string::npos);
}

} // namespace
