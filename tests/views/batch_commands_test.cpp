// The batch commands run as scripts in one session over a small work file; the probe library's commands
// report each run through the display log.
#include <algorithm>
#include <set>

#include "fixture.h"

using namespace testing_session;
using namespace views_test;

namespace {

// Every test shares the display log and the break state of the session. SetUp clears both, so the
// runs a test reads back are its own. Each test then follows the same path: it runs a script, lets
// the probe commands write to the log, and compares the lines with those it expects.
class Batches : public SessionTest {
  protected:
    // Static because the library is to be loaded once for all tests of the class. It is set only
    // after the load succeeded, so after a failed load the next test tries again.
    static inline bool loaded = false;
    void SetUp() override {
        SessionTest::SetUp();
        if (!loaded) {
            ASSERT_EQ(SYSloadLibrary(VIEWS_PROBE), 0);
            loaded = true;
        }
        // A break still set would stop the first batch of this test. The log text is fetched only
        // to discard it, and the returned buffer has to be freed here.
        DBclearBreak(ctx, 0x0E);
        Free(DBdisplayLogText(ctx, 1));
    }
    // Needed besides the clearing inside the tests: an ASSERT that fails between a ProbeBreak and
    // its DBclearBreak leaves the test early.
    void TearDown() override { DBclearBreak(ctx, 0x0E); }
    // Reading consumes the lines: the tests call this after each run and expect that run's lines
    // alone. Where a result is looked at twice, keep it in a variable.
    std::vector<std::string> opened() { return logLines(ctx, "open "); }
    // Builds the line expected from ProbeOpen: kind number, handle, then the command's own
    // argument if there is one. Without a tail there is no trailing blank, since the lines are
    // compared as whole strings.
    static std::string opens(uint16_t kind, const void* item, const char* tail = nullptr) {
        std::string s = "open " + std::to_string(kind) + " " + ptr(item);
        if (tail) s += std::string(" ") + tail;
        return s;
    }
    // ProbeMark leaves its argument in this info element: "ProbeMark m" gives "m", and a bare
    // ProbeMark gives "1".
    std::string seen(DBObject* o) { return infoText(o, "SEEN"); }
    // A missing element, failed settings and a null value all give "", so a check against a
    // non-empty text fails in each of these cases. The value is copied before the name and value
    // buffers, which belong to the caller, are freed.
    static std::string infoText(DBObject* o, const char* name) {
        DBInfo* info = DBinfoElementOfObjectByName(o, name);
        InfoSettings is{};
        if (!info || DBreturnInfoSettings(info, &is) != 0) return "";
        std::string value = is.value ? static_cast<const char*>(is.value) : "";
        Free(is.name);
        Free(is.value);
        return value;
    }
};

} // namespace

// Two texts in the first object and one in the second make the order visible: members come object
// by object in list order, and inside an object in the order they were added.
TEST_F(Batches, ForeachRunsOncePerMember) {
    DBPlan* plan = makePlan(ctx, 5, "Schleife");
    DBObject* a = makeBox(plan, 0, 0, 1, 1);
    DBObject* b = makeBox(plan, 2, 0, 3, 1);
    DBText* ta1 = addText(a, 0, 0, "eins");
    DBText* ta2 = addText(a, 1, 1, "zwei");
    DBText* tb = addText(b, 2, 0, "drei");
    DBString* sa = DBfirstStringElementOfObject(a);
    std::string both = ptr(a) + "," + ptr(b);

    // The two forms differ when DO is missing: Foreach returns 1, ForeachParallel returns 0, and
    // neither runs anything. An unknown kind gives 1 in both, and an empty list gives 0. ELEMENT
    // reports the member's real kind, here PT_TEXT.
    struct Case {
        std::string script;
        CommandResult result;
        std::vector<std::string> runs;
    } cases[] = {
        {"Foreach TEXT IN " + both + " DO ProbeOpen",
         0,
         {opens(PT_TEXT, ta1), opens(PT_TEXT, ta2), opens(PT_TEXT, tb)}},
        {"Foreach text in " + both + " DO ProbeOpen",
         0,
         {opens(PT_TEXT, ta1), opens(PT_TEXT, ta2), opens(PT_TEXT, tb)}},
        {"Foreach OBJECT IN " + ptr(plan) + " DO \"ProbeOpen x\"",
         0,
         {opens(PT_OBJECT, a, "x"), opens(PT_OBJECT, b, "x")}},
        {"Foreach STRING IN " + ptr(a) + " DO ProbeOpen", 0, {opens(PT_STRING, sa)}},
        {"Foreach ELEMENT IN " + ptr(tb) + " DO ProbeOpen", 0, {opens(PT_TEXT, tb)}},
        {"Foreach PLAN IN " + ptr(plan) + " DO ProbeOpen", 0, {opens(PT_PLAN, plan)}},
        {"Foreach ATTRIB IN " + ptr(plan) + " DO ProbeOpen", 0, {}},
        // Two command words run as one sequence per member.
        {"Foreach OBJECT IN " + ptr(a) + " DO \"ProbeOpen 1\" \"ProbeOpen 2\"",
         0,
         {opens(PT_OBJECT, a, "1"), opens(PT_OBJECT, a, "2")}},
        // Pieces that are no live handle are skipped.
        {"Foreach OBJECT IN PTR_1," + ptr(a) + ",PTR_zz DO ProbeOpen", 0, {opens(PT_OBJECT, a)}},
        {"Foreach OBJECT UND " + ptr(a) + " DO ProbeOpen", 1, {}},
        {"Foreach OBJECT IN " + ptr(a) + " ProbeOpen x", 1, {}},
        {"ForeachParallel OBJECT IN " + ptr(a) + " ProbeOpen x", 0, {}},
        {"Foreach GURKE IN " + ptr(a) + " DO ProbeOpen", 1, {}},
        {"ForeachParallel GURKE IN " + ptr(a) + " DO ProbeOpen", 1, {}},
        {"Foreach OBJECT IN", 0, {}},
    };
    // The runs are compared for the refused scripts too, which shows that nothing ran before the
    // refusal.
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.script), c.result) << c.script;
        EXPECT_EQ(opened(), c.runs) << c.script;
    }
    // Points of a string, in order.
    EXPECT_EQ(run("Foreach POINT IN " + ptr(sa) + " DO ProbeOpen"), 0);
    auto points = opened();
    // An ASSERT, because points[0] is read next and must exist.
    ASSERT_EQ(points.size(), 5u);
    EXPECT_EQ(points[0], opens(PT_POINT, DBfirstPointOfString(sa)));

    // A failing command is reported with its member, and the batch goes on.
    Output::take();
    // The batch returns 0 although both members fail; the failures show only in the output. The
    // handle of b in it proves that the failure on a did not end the loop.
    EXPECT_EQ(run("Foreach OBJECT IN " + both + " DO ProbeFail"), 0);
    std::string out = Output::take();
    EXPECT_NE(out.find(ptr(a)), std::string::npos) << out;
    EXPECT_NE(out.find(ptr(b)), std::string::npos) << out;
    // A break stops the batch at the next member.
    EXPECT_EQ(run("Foreach OBJECT IN " + both + " DO \"ProbeOpen\" \"ProbeBreak\""), 0);
    // The sequence for a logs its line and then sets the break; b is never started, so one line
    // remains.
    EXPECT_EQ(opened().size(), 1u);
    DBclearBreak(ctx, 0x0E);
    DBdeletePlan(plan);
}

TEST_F(Batches, CountWritesProgressEvery256WordsOfLongLists) {
    DBPlan* plan = makePlan(ctx, 5, "Zaehlen");
    DBObject* a = makeBox(plan, 0, 0, 1, 1);
    std::string script = "Foreach /COUNT OBJECT IN";
    // The same handle 1998 times, each as a word of its own. Duplicates are not merged: the check
    // at the end expects 1998 runs.
    for (int i = 0; i < 1998; ++i)
        script += " " + ptr(a);
    // With DO and ProbeOpen, 2000 words follow IN: 1998 + 2, the total that the progress lines
    // name.
    script += " DO ProbeOpen";
    Output::take();
    EXPECT_EQ(run(script), 0);
    std::string out = Output::take();
    std::vector<std::string> lines;
    // Takes the text between the start of the line and " of 2000", so "256 of 2000" yields "256".
    // On the very first line rfind finds no line break and the cut starts at 0.
    for (std::size_t p = out.find(" of 2000"); p != std::string::npos; p = out.find(" of 2000", p + 1)) {
        std::size_t s = out.rfind('\n', p);
        lines.push_back(
            out.substr(s == std::string::npos ? 0 : s + 1, p - (s == std::string::npos ? 0 : s + 1)));
    }
    // Multiples of 256 up to 7 * 256 = 1792; the next one, 2048, lies beyond the 2000 words.
    EXPECT_EQ(lines, (std::vector<std::string>{"256", "512", "768", "1024", "1280", "1536", "1792"}));
    EXPECT_EQ(opened().size(), 1998u);
    DBdeletePlan(plan);
}

TEST_F(Batches, BlockFormNarrowsTheSelectionForEveryRow) {
    DBPlan* plan = makePlan(ctx, 5, "Bloecke");
    // A column of small objects 100 units high: with an edge of 1 every one lies inside some block.
    std::vector<DBObject*> objects;
    for (int i = 0; i < 100; ++i)
        objects.push_back(makeBox(plan, 0.2, i + 0.2, 0.6, i + 0.6));
    // BLOCK narrows an existing selection, so all 100 objects are selected first; otherwise the
    // counts below would say nothing.
    DBselectObjectsByObjectlist(ctx, 1, objects.data(), static_cast<int>(objects.size()));
    ASSERT_EQ(DBcountSelectedObjects(ctx), 100);
    EXPECT_EQ(run("Foreach OBJECT IN " + ptr(plan) + " BLOCK 1 DO ProbeSelected"), 0);
    auto runs = logLines(ctx, "selected ");
    ASSERT_EQ(runs.size(), 100u);
    // Two are allowed because the position of the blocks is left open. The boxes are 0.4 high with
    // gaps of 0.6, so a block of height 1 can touch two of them, as from 0.6 to 1.6, but never
    // three. The number starts after the nine characters of "selected ".
    for (const auto& r : runs)
        EXPECT_LE(std::stoi(r.substr(9)), 2) << "a run with the selection not narrowed: " << r;
    EXPECT_EQ(DBcountSelectedObjects(ctx), 100) << "the selection is restored";

    // An edge larger than the area: one block with every item.
    EXPECT_EQ(run("Foreach OBJECT IN " + ptr(plan) + " BLOCK 1000 DO ProbeSelected"), 0);
    runs = logLines(ctx, "selected ");
    ASSERT_EQ(runs.size(), 100u);
    for (const auto& r : runs)
        EXPECT_EQ(r, "selected 100");
    Output::take();
    // An edge that is no number is refused with 1 before any member runs.
    EXPECT_EQ(run("Foreach OBJECT IN " + ptr(plan) + " BLOCK x DO ProbeSelected"), 1);
    EXPECT_TRUE(logLines(ctx, "selected ").empty());
    // The selection belongs to the session, not to this plan, so it is dropped before the objects
    // go.
    DBdeselectAll(ctx);
    DBdeletePlan(plan);
}

TEST_F(Batches, ParallelFormGivesTheSameWorkFileAsTheSerialOne) {
    DBPlan* serial = makePlan(ctx, 5, "Seriell");
    DBPlan* parallel = makePlan(ctx, 5, "Parallel");
    std::vector<DBObject*> s, p;
    for (int i = 0; i < 200; ++i) {
        s.push_back(makeBox(serial, i, 0, i + 1, 1));
        p.push_back(makeBox(parallel, i, 0, i + 1, 1));
    }
    // The handles are joined by commas into a single word here; the break part further down passes
    // them as separate words.
    std::string ps, pp;
    for (int i = 0; i < 200; ++i) {
        ps += (i ? "," : "") + ptr(s[i]);
        pp += (i ? "," : "") + ptr(p[i]);
    }
    EXPECT_EQ(run("Foreach OBJECT IN " + ps + " DO \"ProbeMark m\""), 0);
    EXPECT_EQ(run("ForeachParallel OBJECT IN " + pp + " DO \"ProbeMark m\""), 0);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(seen(s[i]), "m");
        EXPECT_EQ(seen(p[i]), "m") << i;
    }
    // A parallel batch inside a parallel batch finishes: each task waits for its own tasks only.
    std::string inner = "\"ForeachParallel OBJECT IN " + pp + " DO ProbeMark\"";
    // Three outer tasks each start a batch over the same 200 objects. The bare ProbeMark replaces
    // the "m" of the earlier run by "1", so the check below cannot pass on old marks.
    EXPECT_EQ(run("ForeachParallel PLAN IN " + ptr(serial) + "," + ptr(parallel) + "," + ptr(serial) +
                  " DO " + inner),
              0);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(seen(p[i]), "1") << i;
    // A break in the middle stops the tasks not yet started.
    Free(DBdisplayLogText(ctx, 1));
    std::string items;
    for (int i = 0; i < 200; ++i)
        items += " " + ptr(p[i]);
    EXPECT_EQ(run("ForeachParallel OBJECT IN" + items + " DO ProbeOpen ProbeBreak"), 0);
    // How many tasks have started when the break takes effect depends on scheduling, so only the
    // upper bound is checked.
    EXPECT_LT(opened().size(), 200u);
    DBclearBreak(ctx, 0x0E);
    DBdeletePlan(serial);
    DBdeletePlan(parallel);
}

TEST_F(Batches, ParallelFormReadsLongListsAsTheSerialOneDoes) {
    // Long lists go to the tasks in stretches that the tasks read themselves: every piece must fall into
    // exactly one stretch, at the edges of words and stretches too, with pieces that do not read among them.
    DBPlan* plan = makePlan(ctx, 5, "Lang");
    // One handle that stands for three members: OBJECT IN a plan yields the plan's objects.
    DBPlan* whole = makePlan(ctx, 5, "Ganz");
    for (int i = 0; i < 3; ++i)
        makeBox(whole, i, 5, i + 1, 6);
    std::string words[3];
    for (int i = 0; i < 1500; ++i) {
        std::string& w = words[i % 3];
        if (!w.empty()) w += ",";
        w += ptr(makeBox(plan, i, 0, i + 1, 1));
        // Adds four pieces that yield nothing, one of them empty, at i = 0, 97, ..., 1455. As 97
        // leaves remainder 1 when divided by 3, they go to the three words in turn.
        if (i % 97 == 0) w += ",PTR_1,,PTR_zz,x";
        if (i == 700) w += "," + ptr(whole);
    }
    // The trailing comma puts an empty piece at the very end of a word.
    words[1] += ",";
    std::string list = " " + words[0] + " " + words[1] + " " + words[2];
    EXPECT_EQ(run("Foreach OBJECT IN" + list + " DO ProbeOpen"), 0);
    auto serial = opened();
    // 1500 boxes plus the three objects of the plan inserted at i = 700.
    EXPECT_EQ(serial.size(), 1503u);
    EXPECT_EQ(run("ForeachParallel OBJECT IN" + list + " DO ProbeOpen"), 0);
    auto parallel = opened();
    // The order of the parallel runs is not fixed. Sorted vectors, unlike sets, keep duplicates,
    // so a piece read by two stretches shows up as well as one that is left out.
    std::sort(serial.begin(), serial.end());
    std::sort(parallel.begin(), parallel.end());
    EXPECT_EQ(parallel, serial);
    // A list of one piece, and one whose only piece does not read.
    EXPECT_EQ(run("ForeachParallel OBJECT IN " + ptr(whole) + " DO ProbeOpen"), 0);
    EXPECT_EQ(opened().size(), 3u);
    EXPECT_EQ(run("ForeachParallel OBJECT IN PTR_zz DO ProbeOpen"), 0);
    EXPECT_EQ(opened().size(), 0u);
    DBdeletePlan(plan);
    DBdeletePlan(whole);
}

TEST_F(Batches, ParallelWritersChangeTheWorkFileAsTheSerialFormDoes) {
    // Every task copies its object into one plan that all tasks share and moves its own object; the
    // command takes no lock of its own.
    struct Side {
        DBPlan* items;
        DBPlan* copies;
        std::vector<DBObject*> objects;
        std::string list;
    } serial{makePlan(ctx, 5, "Seriell"), makePlan(ctx, 5, "KopienS"), {}, {}},
        parallel{makePlan(ctx, 5, "Parallel"), makePlan(ctx, 5, "KopienP"), {}, {}};
    for (Side* side : {&serial, &parallel})
        for (int i = 0; i < 200; ++i) {
            side->objects.push_back(makeBox(side->items, i, 0, i + 1, 1));
            side->list += (i ? "," : "") + ptr(side->objects.back());
        }
    EXPECT_EQ(run("Foreach OBJECT IN " + serial.list + " DO \"ProbeCopy " + ptr(serial.copies) + "\""), 0);
    EXPECT_EQ(run("ForeachParallel OBJECT IN " + parallel.list + " DO \"ProbeCopy " + ptr(parallel.copies) + "\""),
              0);
    auto extent = [](DBObject* o) {
        ObjectSettings os{};
        EXPECT_EQ(DBreturnObjectSettings(o, &os), 0);
        return std::vector<double>{os.xmin, os.ymin, os.xmax, os.ymax};
    };
    // Tasks may add their copies in any order, so the extents are compared without regard to their
    // place in the plan.
    std::multiset<std::vector<double>> copyExtents[2];
    for (int k = 0; k < 2; ++k) {
        Side& side = k ? parallel : serial;
        std::set<std::string> originals;
        for (int i = 0; i < 200; ++i) {
            originals.insert(ptr(side.objects[i]));
            // ProbeCopy moves the original by 10 in y: the box from (i, 0) to (i + 1, 1) ends at
            // (i, 10) to (i + 1, 11).
            EXPECT_EQ(extent(side.objects[i]), (std::vector<double>{double(i), 10, double(i + 1), 11})) << i;
        }
        // One copy of each original, taken before it moved.
        std::set<std::string> froms;
        int copies = 0;
        for (DBObject* o = DBfirstObjectOfPlan(side.copies); o; o = DBnextObjectOfPlan(o)) {
            ++copies;
            // FROM holds the handle of the original. 200 copies whose names form the full set of
            // 200 originals leave room for exactly one copy each.
            froms.insert(infoText(o, "FROM"));
            copyExtents[k].insert(extent(o));
        }
        EXPECT_EQ(copies, 200);
        EXPECT_EQ(froms, originals);
        PlanSettings ps{};
        ASSERT_EQ(DBreturnPlanSettings(side.copies, &ps), 0);
        // The plan's own counter is checked besides the walk through its objects, since concurrent
        // inserts could upset either one alone.
        EXPECT_EQ(ps.objectCount, 200);
    }
    EXPECT_EQ(copyExtents[0], copyExtents[1]);
    for (Side* side : {&serial, &parallel}) {
        DBdeletePlan(side->items);
        DBdeletePlan(side->copies);
    }
}

TEST_F(Batches, MultiExecSubstitutesAndCollects) {
    // Without REVERSE the last argument runs first, and the result holds one line per run in
    // running order; AGGREGATE gives a single value without a line break. "a b" fills %0 with a
    // and %1 with b. A placeholder past the last word becomes empty, and % before anything but a
    // digit stays. "#0" means there was nothing to run.
    struct Case {
        const char* script;
        std::string result;
        std::vector<std::string> runs;
    } cases[] = {
        {"MultiExec \"ProbeOpen %0_%1\" \"a b\" \"c d\"", "0\n0\n", {"c_d", "a_b"}},
        {"MultiExec REVERSE \"ProbeOpen %0_%1\" \"a b\" \"c d\"", "0\n0\n", {"a_b", "c_d"}},
        {"MultiExec REVERSE MULTILINE \"ProbeOpen %0\" a b", "0\n0\n", {"a", "b"}},
        {"MultiExec FINDEMPTY/- \"ProbeOpen %0\" -", "#0", {}},
        {"MultiExec FINDEMPTY/- \"ProbeOpen %0\" - x", "0\n0\n", {"x", "-"}},
        {"MultiExec EMPTYLINE/- \"ProbeOpen %0\" - x", "0\n", {"x"}},
        {"MultiExec \"ProbeOpen <%5>\" \"a b c\"", "0\n", {"<>"}},
        {"MultiExec \"ProbeOpen 5%x\" a", "0\n", {"5%x"}},
        {"MultiExec \"ProbeFail %0\" a", "1\n", {}},
        {"MultiExec AGGREGATE \"ProbeOpen %0\" a b", "0", {"b", "a"}},
        {"MultiExec \"ProbeOpen %0\"", "#0", {}},
        // A backslash in an argument reaches the command doubled.
        {"MultiExec \"ProbeOpen %0\" a\\b", "0\n", {"a\\\\b"}},
    };
    // Only the last blank-separated word of each log line is compared, which is why the templates
    // join their placeholders with "_" instead of a blank.
    for (const auto& c : cases) {
        EXPECT_EQ(runText(c.script), c.result) << c.script;
        std::vector<std::string> args;
        for (const auto& line : opened())
            args.push_back(line.substr(line.rfind(' ') + 1));
        EXPECT_EQ(args, c.runs) << c.script;
    }
    // A command longer than the command buffer is refused, not cut and run.
    std::string big(6000, 'x');
    Output::take();
    EXPECT_EQ(runText("MultiExec \"ProbeOpen %0\" " + big), "1\n");
    EXPECT_TRUE(opened().empty());
    // The message names the limit of 4999; this command has 10 + 6000 characters.
    EXPECT_NE(Output::take().find("4999"), std::string::npos);
}

// The help names the placeholders as a template writes them.
TEST_F(Batches, HelpShowsThePlaceholdersAsWritten) {
    // A "%%" in the output would be a percent sign escaped for a format string but printed as
    // plain text. HELP must also not be taken for a template, hence the check for no runs.
    for (const char* script : {"MultiExec HELP", "ParallelExec HELP"}) {
        Output::take();
        runText(script);
        std::string help = Output::take();
        EXPECT_NE(help.find("%N"), std::string::npos) << script << ": " << help;
        EXPECT_EQ(help.find("%%"), std::string::npos) << script << ": " << help;
        EXPECT_TRUE(opened().empty()) << script;
    }
}

// Argument words come from files and databases: a line break in one would add command lines of its own, so
// such an item is refused and counted as failed; line breaks the template holds are the user's own.
TEST_F(Batches, WordsWithLineBreaksAreNotRun) {
    // The commands are called directly with an argument array, because in a script the line breaks
    // would have to pass the script reader before they reached the command.
    CommandProc multi = SYSfindCommand("MultiExec");
    CommandProc parallel = SYSfindCommand("ParallelExec");
    ASSERT_NE(multi, nullptr);
    ASSERT_NE(parallel, nullptr);
    // MultiExec results follow the running order: for x and then a refused word, the refused one
    // comes first and gives "1\n0\n". With AGGREGATE the result stays "0" despite the refusal, and
    // ParallelExec returns an empty text, so there the message is the only sign of it.
    struct Case {
        bool parallel;
        std::vector<std::string> words;
        std::string result;
        std::vector<std::string> runs; // in order (a set for ParallelExec)
        const char* shown;             // the refused command as the message shows it
    } cases[] = {
        {false, {"RAW", "ProbeOpen %0", "x", "a\nProbeOpen injected"}, "1\n0\n", {"x"},
         "ProbeOpen a\\nProbeOpen injected"},
        {false, {"ProbeOpen %0", "\"a\rProbeOpen y\"", "z"}, "0\n1\n", {"z"}, "ProbeOpen a\\rProbeOpen y"},
        {false, {"REVERSE", "MULTILINE", "ProbeOpen %0", "\"b\nc\"", "d"}, "1\n0\n", {"d"}, "ProbeOpen b\\nc"},
        {false, {"RAW", "AGGREGATE", "ProbeOpen %0", "e", "f\ng"}, "0", {"e"}, "ProbeOpen f\\ng"},
        // The template's own line break runs as a second command line.
        {false, {"ProbeOpen %0\nProbeOpen t", "a"}, "0\n", {"a", "t"}, nullptr},
        {true, {"RAW", "ProbeOpen %0", "x", "a\nProbeOpen injected"}, "", {"x"},
         "ProbeOpen a\\nProbeOpen injected"},
        {true, {"RAW", "MULTILINE", "ProbeOpen %0", "p\rq", "r"}, "", {"r"}, "ProbeOpen p\\rq"},
    };
    for (const auto& c : cases) {
        std::string trace = (c.parallel ? "ParallelExec" : "MultiExec");
        std::vector<char*> argv;
        for (const auto& w : c.words) {
            trace += " [";
            for (char ch : w)
                trace += ch == '\n' ? std::string("\\n") : ch == '\r' ? std::string("\\r") : std::string(1, ch);
            trace += "]";
            // The pointers lead into the strings of the case, which outlive the call. The cast is
            // needed because the command takes char*.
            argv.push_back(const_cast<char*>(w.c_str()));
        }
        // The closing null is not part of the count passed to the command.
        argv.push_back(nullptr);
        Output::take();
        CommandResult r = (c.parallel ? parallel : multi)(static_cast<int>(c.words.size()), argv.data(), ctx);
        ASSERT_TRUE(CR_isText(r)) << trace;
        EXPECT_EQ(CR_text(r), c.result) << trace;
        // The text belongs to the result, so it is released only after the comparison.
        CR_free(r);
        std::vector<std::string> args;
        for (const auto& line : opened())
            args.push_back(line.substr(line.rfind(' ') + 1));
        if (c.parallel) std::sort(args.begin(), args.end());
        EXPECT_EQ(args, c.runs) << trace;
        std::string out = Output::take();
        if (c.shown)
            EXPECT_NE(out.find(c.shown), std::string::npos) << trace << "\n" << out;
        else
            EXPECT_EQ(out, "") << trace;
    }
}

TEST_F(Batches, ParallelExecRunsEveryText) {
    std::string script = "ParallelExec \"ProbeOpen %0\"";
    for (int i = 0; i < 50; ++i)
        script += " w" + std::to_string(i);
    EXPECT_EQ(runText(script), "");
    std::set<std::string> args;
    for (const auto& line : opened())
        args.insert(line.substr(line.rfind(' ') + 1));
    EXPECT_EQ(args.size(), 50u);
    EXPECT_TRUE(args.count("w0") && args.count("w49"));
    EXPECT_EQ(runText("ParallelExec MULTILINE \"ProbeOpen %0\" a b"), "");
    EXPECT_EQ(opened().size(), 2u);
}

// Each task logs the root it ran on. Once the batches have returned, the test asks whether those
// handles are still live.
TEST_F(Batches, ParallelTasksReleaseTheirRoots) {
    DBPlan* plan = makePlan(ctx, 5, "Wurzeln");
    std::string items;
    for (int i = 0; i < 20; ++i)
        items += (i ? "," : "") + ptr(makeBox(plan, i, 0, i + 1, 1));
    EXPECT_EQ(run("ForeachParallel OBJECT IN " + items + " DO ProbeRoot"), 0);
    EXPECT_EQ(runText("ParallelExec \"ProbeRoot %0\" a b c d"), "");
    auto roots = logLines(ctx, "root ");
    // 20 members of the first batch and 4 texts of the second.
    ASSERT_EQ(roots.size(), 24u);
    for (const auto& r : roots) {
        // Skips "root " and the four characters before the hexadecimal digits of the handle.
        unsigned long value = std::stoul(r.substr(9), nullptr, 16);
        // Only the address is of use: the root may be gone by now, so it is compared and its type
        // asked for, but never dereferenced here.
        auto* root = reinterpret_cast<DBItem*>(static_cast<uintptr_t>(value));
        EXPECT_NE(root, reinterpret_cast<DBItem*>(ctx)) << "each task runs on a root of its own";
        EXPECT_EQ(DBreturnPointerTyp(root), 0) << "a task's root is released when it ends: " << r;
    }
    DBdeletePlan(plan);
}
