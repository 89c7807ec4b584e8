// The session commands that touch stored plans and files: Unlock, Variante, Trash, ShowTrash, EmptyTrash,
// UpdateLogfile and WriteImportID, run as scripts in one session with the session test converters.
#include <sys/stat.h>

#include <cstring>
#include <set>

#include "store_session.h"

using namespace store_session;
namespace fs = std::filesystem;

namespace {

// Runs the commands as scripts on scratch folders and small plans, and judges them by return
// value, console text and the files they leave. The test converters print each call in brackets,
// such as "[VAR unlock ...]", so a test sees whether a command got as far as its converter and
// with which arguments. Output::take() follows a run so that the next check meets only its own
// text. between() cuts a value out of such a line: it is empty if the start is not found and runs
// to the end if the closing text is not. The session outlives a single test, so each SetUp removes
// or rebuilds what its tests depend on.
std::string between(const std::string& text, const std::string& from, const std::string& to) {
    std::size_t a = text.find(from);
    if (a == std::string::npos) return std::string();
    a += from.size();
    std::size_t b = text.find(to, a);
    return text.substr(a, b == std::string::npos ? std::string::npos : b - a);
}

// ---- Unlock ----

class UnlockTest : public SessionTest {
  protected:
    // Stands for the plan directory; its subfolders, such as 001, are the layers named with
    // /LAYER.
    fs::path root;
    void SetUp() override {
        SessionTest::SetUp();
        root = scratch() / "dbb";
        fs::create_directories(root / "001");
        DBsetVariableText(ctx, "PLM$DBB", (root.string() + "/").c_str(), 8);
        // Drops whatever the preparation printed, so that the first check of a test sees only the
        // command's output.
        Output::take();
    }
};

TEST_F(UnlockTest, HelpAndMissingArgument) {
    EXPECT_EQ(run("Unlock"), 1);
    EXPECT_NE(Output::take().find("Unlock <"), std::string::npos);
    // Asking for help returns 1 here, the same as leaving out the argument.
    EXPECT_EQ(run("Unlock /HELP"), 1);
    EXPECT_NE(Output::take().find("Unlock <"), std::string::npos);
}

TEST_F(UnlockTest, HandsThePlanRecordToTheConverter) {
    // A format typed in lower case is found.
    EXPECT_EQ(run("Unlock Mitte /FORMAT/var /LAYER/001"), 0);
    std::string out = Output::take();
    std::string dir = between(out, " dir=", "]");
    EXPECT_NE(out.find("[VAR unlock plan=none name=Mitte flags=1 planflags=1 dir="), std::string::npos)
        << out;
    ASSERT_GE(dir.size(), 5u) << out;
    // The layer is appended as ';', its name and a backslash, five characters for 001, after the
    // full path of the plan directory.
    EXPECT_EQ(dir.substr(dir.size() - 5), ";001\\") << dir;
    EXPECT_EQ(dir.find(";;"), std::string::npos) << dir;
    EXPECT_EQ(dir.rfind(root.string(), 0), 0u) << "the full path of the plan directory comes first: " << dir;

    // A plan directory whose value already ends in ';' gets no second one.
    DBsetVariableText(ctx, "PLM$DBB", (root.string() + "/;").c_str(), 8);
    EXPECT_EQ(run("Unlock Mitte /FORMAT/VAR /LAYER/001"), 0);
    dir = between(Output::take(), " dir=", "]");
    EXPECT_NE(dir.find(";001\\"), std::string::npos) << dir;
    EXPECT_EQ(dir.find(";;"), std::string::npos) << dir;
}

TEST_F(UnlockTest, AsksForFormatAndLayer) {
    // The lines after the command answer its questions in order: first the format, then the layer.
    EXPECT_EQ(run("Unlock Mitte\nvar\n001\n"), 0);
    std::string out = Output::take();
    EXPECT_NE(out.find("/VAR/NOU"), std::string::npos) << "the formats on one line: " << out;
    EXPECT_NE(out.find(":\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[VAR unlock plan=none name=Mitte flags=1"), std::string::npos) << out;
}

TEST_F(UnlockTest, RefusedWithoutCallingTheConverter) {
    struct Case {
        const char* script;
        // `said` is null where only the return value and the absence of a converter call are
        // checked. A row ending in two line breaks gives an empty answer to the question asked.
        const char* said;
    } cases[] = {
        {"Unlock Mitte /FORMAT/XYZ /LAYER/001", "XYZ"},   // unknown format
        {"Unlock Mitte /FORMAT/NOU /LAYER/001", "NOU"},   // a format that cannot unlock
        {"Unlock Mitte\n\n", nullptr},                    // empty format
        {"Unlock Mitte /FORMAT/VAR\n\n", nullptr},        // empty layer
        {"Unlock Mitte /FORMAT/VAR /LAYER/../001", ".."}, // a layer outside the plan directory
        {"Unlock Mitte /FORMAT/VAR /LAYER/001/../../x", ".."},
        {"Unlock Mitte /FORMAT/VAR /LAYER//etc", "/etc"},
        {"Unlock ..\\Mitte /FORMAT/VAR /LAYER/001", "Mitte"}, // no plain plan name
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.script), 1) << c.script;
        std::string out = Output::take();
        EXPECT_EQ(out.find("[VAR unlock"), std::string::npos) << c.script << "\n" << out;
        if (c.said) {
            EXPECT_NE(out.find(c.said), std::string::npos) << c.script << "\n" << out;
        }
    }
    // A link in the plan directory that leads out of it.
    fs::create_directories(scratch() / "outside");
    std::error_code ec;
    // The name "link" has neither dots nor a leading slash, so the layer text alone does not give
    // it away; the refusal depends on where the link leads. The error code keeps a system that
    // does not allow links from throwing here.
    fs::create_directory_symlink(scratch() / "outside", root / "link", ec);
    EXPECT_EQ(run("Unlock Mitte /FORMAT/VAR /LAYER/link"), 1);
    EXPECT_EQ(Output::take().find("[VAR unlock"), std::string::npos);
}

TEST_F(UnlockTest, NeedsTheRightToWriteTheFolder) {
    fs::create_directories(root / "002");
    // The file is rewritten between two otherwise equal runs, so the test also shows that the
    // rights are read anew for each Unlock.
    writeFile(root / "002" / "rechte.conf", "* R\n");
    EXPECT_EQ(run("Unlock Mitte /FORMAT/VAR /LAYER/002"), 1);
    EXPECT_EQ(Output::take().find("[VAR unlock"), std::string::npos);
    writeFile(root / "002" / "rechte.conf", "* RW\n");
    EXPECT_EQ(run("Unlock Mitte /FORMAT/VAR /LAYER/002"), 0);
    EXPECT_NE(Output::take().find("[VAR unlock"), std::string::npos);
}

TEST_F(UnlockTest, ReleasesTheRuzLockOfAnotherWorkFile) {
    std::string plan = (root / "001" / "Mitte").string();
    int state = 0;
    // The lock is taken with plan and format as separate arguments, but its status is asked for
    // under the joined name, here the plan path plus ".RUZ".
    ASSERT_EQ(SYSlockSperren(ctx, plan.c_str(), &state, "other", "/other/a.wfl", 'W', "RUZ", 1), 0);
    LockRecord info{};
    ASSERT_EQ(SYSgetLockStatus(ctx, (plan + ".RUZ").c_str(), &info), 1) << "held by the other work file";
    EXPECT_EQ(run("Unlock Mitte /FORMAT/RUZ /LAYER/001"), 0);
    EXPECT_EQ(SYSgetLockStatus(ctx, (plan + ".RUZ").c_str(), &info), 0) << "released for every work file";
    // A lock granted to a third work file proves the release better than the status alone. It is
    // given back at once so that it does not outlast the test.
    EXPECT_EQ(SYSlockSperren(ctx, plan.c_str(), &state, "third", "/third/b.wfl", 'W', "RUZ", 1), 0);
    SYSlockEntsperren(plan.c_str(), "RUZ", 0, 0, nullptr, nullptr, "");
}

// ---- Variante ----

class VariantTest : public SessionTest {
  protected:
    DBPlan* open = nullptr;
    void SetUp() override {
        SessionTest::SetUp();
        // Variant lists from an earlier test would still be in this segment. The first check of
        // the listing test needs it to be gone altogether.
        if (DBSegment* s = DBsegmentFromID(ctx, SEG_PLAN_REFERENCES)) DBdeleteSegment(s);
        if (DBSegment* s = DBsegmentFromID(ctx, 21)) DBdeleteSegment(s);
        open = makePlan(ctx, 21, "Haupt");
        DBsetOpenPlan(ctx, open);
    }
    // The segment is created on the first call and reused afterwards, so several lists can stand
    // side by side. A list belongs to the open plan through its name, compared without regard to
    // case: "HAUPT" serves the plan "Haupt".
    DBPlan* variantList(const char* name) {
        DBSegment* s = DBsegmentFromID(ctx, SEG_PLAN_REFERENCES);
        if (!s) s = DBaddSegment(ctx, SEG_PLAN_REFERENCES);
        return DBaddPlan(s, name, 1, 0, 0, 1, 1, 1, "SYSTEM\\", 1, 0, 0, 7, "", 0.001);
    }
};

TEST_F(VariantTest, HelpForNoOrOneArgument) {
    EXPECT_EQ(run("Variante"), 0);
    EXPECT_NE(Output::take().find("Variante LIST"), std::string::npos);
    EXPECT_EQ(run("Variante ADDPLAN"), 0) << "one argument shows the help";
    std::string out = Output::take();
    EXPECT_NE(out.find("Variante LIST"), std::string::npos);
    EXPECT_EQ(out.find("[VAR"), std::string::npos);
}

TEST_F(VariantTest, ListsThePlansWithVariantLists) {
    EXPECT_EQ(runText("Variante LIST"), "") << "no variant segment: an empty text";
    variantList("Haupt");
    // A name with a '|' part is left out of the listing.
    variantList("Neben|1");
    variantList("Ost");
    // The separator stands only between the names, with none after the last, whereas GETPLAN ends
    // each of its lines with a line break.
    EXPECT_EQ(runText("Variante LIST"), "Haupt\nOst");
    EXPECT_EQ(runText("Variante LIST /SEPARATOR/,"), "Haupt,Ost");
}

TEST_F(VariantTest, ReferencesOfTheOpenPlan) {
    DBPlan* list = variantList("HAUPT");
    // Each bracketed part becomes one field of the output, the first being the name that GETPLAN
    // and /NAME compare in any case. "NORD" therefore finds the records 0 and 2.
    const char* refs[] = {"<Nord><a><b><c><d>", "<Sued><e><f><g><h>", "<nord><i><j><k><l>"};
    // The records are named $REF0 to $REF2, and their length includes the closing zero byte, hence
    // the + 1.
    for (int i = 0; i < 3; ++i)
        DBaddInformationRecord(list, ("$REF" + std::to_string(i)).c_str(), refs[i],
                               static_cast<int>(std::strlen(refs[i])) + 1);
    EXPECT_EQ(runText("Variante GETPLAN *"), "Nord a b c d\nSued e f g h\nnord i j k l\n");
    EXPECT_EQ(runText("Variante GETPLAN NORD"), "Nord a b c d\nnord i j k l\n");
    // /SEPARATOR replaces the blank between the fields but not the line break at the end, and
    // /NAME narrows what '*' would list.
    EXPECT_EQ(runText("Variante GETPLAN * /NAME/sued /SEPARATOR/;"), "Sued;e;f;g;h\n");
}

TEST_F(VariantTest, ChangesGoToTheVariantConverter) {
    variantList("Haupt");
    int level = DBtransactionLevel(ctx);
    // The converter's answer comes back as the command's own result. Here it is 100 for query 1
    // plus 3 arguments; removeplan gives 200 for query 2 plus 2 arguments.
    EXPECT_EQ(run("Variante ADDPLAN Nord /X"), 100 + 3);
    EXPECT_NE(Output::take().find("[VAR query 1 0 plan=Haupt desc=none args=ADDPLAN Nord /X]"),
              std::string::npos);
    EXPECT_EQ(run("Variante removeplan Nord"), 200 + 2);
    EXPECT_NE(Output::take().find("[VAR query 2 0 plan=Haupt"), std::string::npos);
    // APPLY goes to the write entry of the converter instead of the query entry, with flags=8 and
    // the arguments passed on unchanged.
    EXPECT_EQ(run("Variante APPLY Nord"), 77);
    EXPECT_NE(
        Output::take().find("[VAR write plan=Haupt flags=8 desc=none file=none dir=none args=APPLY Nord]"),
        std::string::npos);
    EXPECT_EQ(run("Variante FOO Nord"), 1) << "unknown sub-command";
    EXPECT_EQ(DBtransactionLevel(ctx), level) << "every run closes its transaction";
}

TEST_F(VariantTest, RefusedBeforeTheConverter) {
    // No variant list for the open plan.
    EXPECT_EQ(run("Variante ADDPLAN Nord"), 1);
    EXPECT_NE(Output::take().find("Variantenliste"), std::string::npos);
    variantList("Haupt");
    // A plan that may not be written.
    PlanSettings s{};
    DBreturnPlanSettings(open, &s, 1);
    // Only the one bit is cleared and the other flags stay. The cast is needed because the
    // operation is carried out in int.
    s.flags = static_cast<uint8_t>(s.flags & ~PLAN_WRITABLE);
    DBmodifyPlanSettings(open, PLM_FLAGS, &s, 1);
    EXPECT_EQ(run("Variante ADDPLAN Nord"), 1);
    std::string out = Output::take();
    EXPECT_NE(out.find("nicht schreibbar"), std::string::npos) << out;
    EXPECT_EQ(out.find("[VAR"), std::string::npos);
    // The list exists but holds no references, so the text is empty; what counts is that the
    // read-only plan does not stop the listing.
    EXPECT_EQ(runText("Variante GETPLAN *"), "") << "listing needs no right to write";
    // No open plan.
    DBsetOpenPlan(ctx, nullptr);
    EXPECT_EQ(run("Variante GETPLAN *"), 1);
}

// ---- Trash ----

class TrashTest : public SessionTest {
  protected:
    DBPlan* plan = nullptr;
    fs::path trashFile;
    void SetUp() override {
        SessionTest::SetUp();
        trashFile = scratch() / "session_-Trash.RUZ";
        // Objects stored by an earlier test would be added to the counts that ShowTrash returns.
        // The loaded trash segment is removed for the same reason.
        fs::remove(trashFile);
        if (DBSegment* s = DBsegmentFromID(ctx, SEG_TRASH)) DBdeleteSegment(s);
        if (DBSegment* s = DBsegmentFromID(ctx, 31)) DBdeleteSegment(s);
        plan = makePlan(ctx, 31, "Flur");
        DBdeselectAll(ctx);
    }
    // Makes a line from (x, 0) to (x + 1, 1) and deletes it. The object stays in the plan, marked
    // OBJ_DELETED, and that is where Trash finds it. Tests pass different x and keys to keep the
    // objects apart.
    DBObject* deleted(double x, int16_t key) {
        DBObject* o = makeLine(plan, {{x, 0}, {x + 1, 1}}, {key});
        EXPECT_EQ(DBdeleteObject(o), 0);
        return o;
    }
    // Without a trash segment the result is 0, so a trash that was never loaded and one that was
    // taken out again look the same.
    int trashPlans() {
        DBSegment* s = DBsegmentFromID(ctx, SEG_TRASH);
        int n = 0;
        for (DBPlan* p = s ? DBfirstPlanOfSegment(s) : nullptr; p; p = DBnextPlanOfSegment(p))
            ++n;
        return n;
    }
};

TEST_F(TrashTest, KeepsDeletedObjectsBesideTheWorkFile) {
    // A live object as a control: the counts below are 2, so it must not be copied along with the
    // deleted ones.
    makeLine(plan, {{0, 0}, {5, 5}}, {1});
    deleted(10, 2);
    deleted(20, 3);
    EXPECT_EQ(run("Trash"), 0);
    EXPECT_TRUE(fs::exists(trashFile)) << "named after the work file session.wfl";
    EXPECT_EQ(trashPlans(), 0) << "stored and taken out of the work file";
    EXPECT_EQ(DBfirstObjectOfPlanFlagged(plan, OBJ_DELETED, 0) != nullptr, true)
        << "the deleted objects stay";

    // Shown: the stored objects are loaded, selected and counted; the plan stays loaded.
    EXPECT_EQ(run("ShowTrash"), 2);
    EXPECT_NE(Output::take().find("2 Objekte"), std::string::npos);
    EXPECT_EQ(trashPlans(), 1);
    int selected = 0;
    for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o)) {
        ObjectSettings s{};
        DBreturnObjectSettings(o, &s, 1);
        EXPECT_EQ(s.flagWord & OBJ_DELETED, 0) << "copies are live objects";
        ++selected;
    }
    EXPECT_EQ(selected, 2);

    // Again and again: objects already in the trash are not copied a second time.
    run("Echo /VERBOSEON");
    EXPECT_EQ(run("Trash"), 0);
    EXPECT_NE(Output::take().find("schon im Papierkorb"), std::string::npos);
    run("Echo /VERBOSEOFF");
    EXPECT_EQ(run("ShowTrash"), 2);
    EXPECT_EQ(run("ShowTrash"), 2);
    // No Trash run follows this deletion. ShowTrash collects deleted objects itself before it
    // loads the file, which takes the count from 2 to 3.
    deleted(30, 4);
    EXPECT_EQ(run("ShowTrash"), 3);

    // The trash plan itself is no source.
    DBPlan* trashPlan = DBfirstPlanOfSegment(DBsegmentFromID(ctx, SEG_TRASH));
    ASSERT_NE(trashPlan, nullptr);
    EXPECT_EQ(run("Trash /PLAN/" + ptr(trashPlan)), 0);
    EXPECT_EQ(trashPlans(), 1) << "nothing done";

    // Emptied: the trash file holds no object, the previous one stays as a backup.
    EXPECT_EQ(run("EmptyTrash"), 0);
    EXPECT_EQ(trashPlans(), 0);
    EXPECT_TRUE(fs::exists(trashFile));
    // The backup may lie beside the file or in a BACKUP folder, and either place is accepted.
    EXPECT_TRUE(fs::exists(scratch() / "session_-Trash.RUZ.bak") ||
                fs::exists(scratch() / "BACKUP" / "session_-Trash.RUZ.bak"));
    // The deleted objects of the still unsaved plan come back with the next Trash; a saved plan has none.
    PlanSettings s{};
    DBreturnPlanSettings(plan, &s, 1);
    // A change mark of 0 makes the plan count as saved. Its three deleted objects are still there
    // but are no longer collected, so the trash stays at 0.
    s.changeMark = 0;
    DBmodifyPlanSettings(plan, PLM_FLAGS, &s, 1);
    EXPECT_EQ(run("ShowTrash"), 0);
    EXPECT_NE(Output::take().find("0 Objekte"), std::string::npos);
}

TEST_F(TrashTest, UndoAfterTheTrashLosesNothing) {
    deleted(1, 1);
    deleted(2, 2);
    EXPECT_EQ(run("Trash"), 0);
    // The copies were made in a plan that has left the work file since: undoing the step must cope.
    DBtransactionRollback(ctx, 0, 0);
    DBtransactionRollforward(ctx, 0, 0);
    // The result must be exactly 2: undoing and redoing may neither drop a stored object nor bring
    // one in twice.
    EXPECT_EQ(run("ShowTrash"), 2);
    DBtransactionRollback(ctx, 0, 0);
    EXPECT_EQ(run("ShowTrash"), 2) << "the stored trash keeps its objects";
    run("EmptyTrash");
}

TEST_F(TrashTest, OnlyChangedWritablePlansAndThePlanAsked) {
    // The last argument 0 makes the plan read-only, so the object deleted from it must not appear
    // in any of the counts.
    DBPlan* readOnly = makePlan(ctx, 31, "Nur-Lesen", 0);
    DBObject* a = makeLine(readOnly, {{0, 0}, {1, 1}});
    DBdeleteObject(a);
    deleted(1, 1);
    DBPlan* other = makePlan(ctx, 31, "Andere");
    DBObject* b = makeLine(other, {{0, 0}, {2, 2}});
    DBdeleteObject(b);
    EXPECT_EQ(run("Trash /PLAN/" + ptr(plan)), 0);
    // One object comes from Flur through /PLAN and one from Andere through the run inside
    // ShowTrash, so 2.
    EXPECT_EQ(run("ShowTrash"), 2) << "the plan asked for, then ShowTrash's own run over every plan";
    EXPECT_EQ(run("EmptyTrash"), 0);
    PlanSettings s{};
    DBreturnPlanSettings(other, &s, 1);
    // With the trash emptied and Andere marked as unchanged, only the object of Flur is left to
    // collect, so the next count is 1.
    s.changeMark = 0;
    DBmodifyPlanSettings(other, PLM_FLAGS, &s, 1);
    EXPECT_EQ(run("ShowTrash"), 1) << "an unchanged plan and a read-only one are passed over";
    EXPECT_EQ(run("Trash /PLAN/PTR_1"), 1) << "no live plan";
    run("EmptyTrash");
}

TEST_F(TrashTest, AnUnreadableTrashIsNeverReplaced) {
    writeFile(trashFile, "this is no RUZ plan file\n");
    // An old file: the reader takes a file that fails while it is still being written for one that changes.
    fs::last_write_time(trashFile, fs::file_time_type::clock::now() - std::chrono::hours(1));
    std::string before = readFile(trashFile);
    deleted(1, 1);
    EXPECT_EQ(run("Trash"), 1);
    EXPECT_NE(Output::take().find("Papierkorb kann weder"), std::string::npos);
    EXPECT_EQ(readFile(trashFile), before);
    // ShowTrash stores deleted objects before it shows them, so it too must stop at a file it
    // cannot read and leave the bytes as they are.
    EXPECT_EQ(run("ShowTrash"), 1);
    EXPECT_EQ(readFile(trashFile), before);
    fs::remove(trashFile);
}

TEST_F(TrashTest, EmptyTrashWithoutATrashFileWritesOne) {
    // Writing an empty trash does not depend on a previous file, and ShowTrash then loads it and
    // counts 0.
    EXPECT_EQ(run("EmptyTrash"), 0);
    EXPECT_TRUE(fs::exists(trashFile));
    EXPECT_EQ(run("ShowTrash"), 0);
    run("EmptyTrash");
}

TEST_F(TrashTest, TrashNamesFollowTheWorkFile) {
    // Kept as a copy of the text, because the loop sets other work file names. It has to be
    // restored at the end, as the other tests expect a trash named after session.wfl.
    std::string own = DBgetWorkfile(ctx);
    struct Case {
        const char* workFile;
        const char* trash;
    } cases[] = {{"Netz.wfl", "Netz_-Trash"}, {"Netz", "N-Trash"},  {"a.b.wfl", "a_b_-Trash"},
                 {".rc", ".rc-Trash"},        {"abc", "abc-Trash"}, {"ab", "ab-Trash"}};
    for (const auto& c : cases) {
        fs::path wf = scratch() / "names" / c.workFile;
        // The trash is written beside the work file, so the folder must exist even though the work
        // file itself is never created.
        fs::create_directories(wf.parent_path());
        DBsetWorkfile(ctx, wf.c_str());
        EXPECT_EQ(run("EmptyTrash"), 0) << c.workFile;
        EXPECT_TRUE(fs::exists(wf.parent_path() / (std::string(c.trash) + ".RUZ"))) << c.workFile;
    }
    DBsetWorkfile(ctx, own.c_str());
}

TEST_F(TrashTest, Help) {
    for (const char* c : {"Trash", "ShowTrash", "EmptyTrash"}) {
        EXPECT_EQ(run(std::string(c) + " /HELP"), 0);
        std::string out = Output::take();
        // rfind with position 0 tests for a beginning: the help text must start with the command's
        // name.
        EXPECT_EQ(out.rfind(c, 0), 0u) << c << "\n" << out;
    }
    EXPECT_FALSE(fs::exists(trashFile));
}

// ---- UpdateLogfile ----

class LogfileTest : public SessionTest {
  protected:
    fs::path file;
    void SetUp() override {
        SessionTest::SetUp();
        fs::path dir = scratch() / "log";
        // Removes the backups of earlier tests along with the log, so that the backup checks find
        // only files from their own run.
        fs::remove_all(dir);
        fs::create_directories(dir);
        file = dir / "map.txt";
    }
    std::string update(const std::string& args) {
        return "UpdateLogfile /LOGFILE/" + file.string() + " " + args;
    }
};

TEST_F(LogfileTest, ChangesDeletesAndAppends) {
    // Columns are counted from 0 and conditions separated by commas must hold together. K1 stands
    // in two lines on purpose: only the first matching line is changed or deleted, as the first
    // two cases show.
    const std::string start = "K0 a b\nK1 c d\nK1 e f\n";
    struct Case {
        const char* args;
        const char* result;
    } cases[] = {
        {"/UPDATE/0=K1 /VALUES/2=X /COLUMNS/3", "K0 a b\nK1 c X\nK1 e f\n"},
        {"/UPDATE/0=K1 /DELETE /COLUMNS/3", "K0 a b\nK1 e f\n"},
        {"/UPDATE/0=k1,1=E /VALUES/1=Y /COLUMNS/3", "K0 a b\nK1 c d\nK1 Y f\n"}, // any case
        {"/UPDATE/1=e /VALUES/2=Z /COLUMNS/3", "K0 a b\nK1 c d\nK1 e Z\n"},  // a condition on column 1 alone
        {"/UPDATE/0=K1 /DELETE /VALUES/2=X /COLUMNS/3", "K0 a b\nK1 e f\n"}, // DELETE first
        // No line matches: a new line with the key and the new text in their columns.
        {"/UPDATE/0=K9 /VALUES/2=X /COLUMNS/3", "K0 a b\nK1 c d\nK1 e f\nK9  X\n"},
        {"/UPDATE/0=K9 /DELETE /COLUMNS/3", "K0 a b\nK1 c d\nK1 e f\n"},
        {"/UPDATE/ /VALUES/1=N /COLUMNS/3", "K0 a b\nK1 c d\nK1 e f\n N \n"}, // no conditions
        {"/UPDATE/0=K1,5=q /VALUES/1=N /COLUMNS/3", "K0 a b\nK1 c d\nK1 e f\nK1 N    q\n"},
    };
    for (const auto& c : cases) {
        // Each case starts from the same text, so the rows do not depend on their order.
        writeFile(file, start);
        EXPECT_EQ(run(update(c.args)), 0) << c.args;
        EXPECT_EQ(readFile(file), c.result) << c.args;
    }
}

TEST_F(LogfileTest, LineEndsAndTheEmptyLastColumn) {
    // "0" matches a column that holds only the line end; CRLF lines keep their ends.
    writeFile(file, "A x \r\nB y z\r\n");
    EXPECT_EQ(run(update("/UPDATE/0=A,2=0 /VALUES/2=w /COLUMNS/3")), 0);
    EXPECT_EQ(readFile(file), "A x w\r\nB y z\r\n");
    // No line matches, so one is added. It takes over the CRLF of the lines already there, and its
    // empty third column leaves a blank before the end.
    EXPECT_EQ(run(update("/UPDATE/0=C /VALUES/1=v /COLUMNS/3")), 0);
    EXPECT_EQ(readFile(file), "A x w\r\nB y z\r\nC v \r\n");
    // Unselected lines come out byte for byte, also odd ones; a last line without its end gets one first.
    writeFile(file, "X  two  blanks\n\"quoted word\" q\nlast");
    EXPECT_EQ(run(update("/UPDATE/0=Y /VALUES/1=v /COLUMNS/2")), 0);
    EXPECT_EQ(readFile(file), "X  two  blanks\n\"quoted word\" q\nlast\nY v\n");
}

TEST_F(LogfileTest, KeepsTheOldContentAsBackup) {
    writeFile(file, "K1 c d\n");
    EXPECT_EQ(run(update("/UPDATE/0=K1 /VALUES/1=e /COLUMNS/3")), 0);
    // The place of the backup is settled once after the first run and used again after the second,
    // which must replace the backup there.
    std::string bak = fs::exists(file.string() + ".bak")
                          ? file.string() + ".bak"
                          : (file.parent_path() / "BACKUP" / "map.txt.bak").string();
    EXPECT_EQ(readFile(bak), "K1 c d\n");
    EXPECT_EQ(run(update("/UPDATE/0=K1 /VALUES/1=f /COLUMNS/3")), 0);
    EXPECT_EQ(readFile(file), "K1 f d\n");
    EXPECT_EQ(readFile(bak), "K1 e d\n") << "the newest backup is the previous content";
}

TEST_F(LogfileTest, MissingParametersAndFiles) {
    writeFile(file, "K1 c d\n");
    // The missing parameters are reported together in one run, and the one that was given is not
    // named. VALUES and DELETE share a message because either of them is enough.
    EXPECT_EQ(run("UpdateLogfile /UPDATE/0=K1"), 1);
    std::string out = Output::take();
    EXPECT_NE(out.find("Fehlender Parameter LOGFILE\n"), std::string::npos);
    EXPECT_NE(out.find("Fehlender Parameter VALUES oder DELETE\n"), std::string::npos);
    EXPECT_NE(out.find("Fehlender Parameter COLUMNS\n"), std::string::npos);
    EXPECT_EQ(out.find("Fehlender Parameter UPDATE"), std::string::npos);
    EXPECT_EQ(run(update("/VALUES/1=x /COLUMNS/3")), 1);
    EXPECT_NE(Output::take().find("Fehlender Parameter UPDATE\n"), std::string::npos);
    EXPECT_EQ(readFile(file), "K1 c d\n") << "not touched";
    // A file that cannot be read is left as it is (here: does not come into being).
    fs::path none = file.parent_path() / "none.txt";
    EXPECT_EQ(run("UpdateLogfile /LOGFILE/" + none.string() + " /UPDATE/0=K /VALUES/1=x /COLUMNS/2"), 1);
    EXPECT_FALSE(fs::exists(none));
}

// ---- WriteImportID ----

class ImportIdTest : public SessionTest {
  protected:
    DBPlan* plan = nullptr;
    void SetUp() override {
        SessionTest::SetUp();
        if (DBSegment* s = DBsegmentFromID(ctx, 41)) DBdeleteSegment(s);
        plan = makePlan(ctx, 41, "Import");
        DBdeselectAll(ctx);
        // Without a switch the command works on the open object, so one left open by an earlier
        // test would be changed in place of the expected refusal.
        DBsetOpen(ctx, nullptr);
    }
    // Returns both halves, so that comparing two results covers the whole identifier.
    static std::pair<uint32_t, uint32_t> id(DBObject* o) {
        ObjectSettings s{};
        DBreturnObjectSettings(o, &s, 1);
        return {s.idFirst, s.idSecond};
    }
    // The objects are added one call at a time, and the tests expect each of them to be handled,
    // so mode 1 has to extend the selection and not replace it.
    void select(DBObject* o) { DBselectObjectsByObjectlist(ctx, 1, &o, 1); }
};

TEST_F(ImportIdTest, TheDigestOfKeysAndPositions) {
    // Keys 7 and -2, the string (1,2) (3,4) ... (5,6) (7,8): the block written out by hand.
    DBObject* o = makeLine(plan, {{1, 2}, {3, 4}, {100, 100}, {5, 6}, {7, 8}}, {7, -2});
    // 104 bytes are room for ten keys of 4 bytes and four positions of two 8-byte doubles, 40 +
    // 64. Places without a key stay 0, and the middle point (100, 100) does not enter at all.
    unsigned char block[104] = {};
    int32_t keys[2] = {7, -2};
    std::memcpy(block, keys, sizeof keys);
    double pos[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The positions start behind the room for ten keys, at byte 40, however few keys the object
    // has.
    std::memcpy(block + 40, pos, sizeof pos);
    unsigned char digest[16];
    ASSERT_EQ(SYShashMD5(digest, block, sizeof block), 0);
    uint32_t d0, d1;
    // The digest is split in native byte order: bytes 0 to 3 become the second half of the
    // identifier, bytes 4 to 7 the first.
    std::memcpy(&d0, digest, 4);
    std::memcpy(&d1, digest + 4, 4);
    DBsetOpenObject(ctx, o);
    EXPECT_EQ(run("WriteImportID"), 0);
    // Bit 30 is set and bit 31 cleared, the rest of d1 stays: 0 would become 0x40000000 and
    // 0xFFFFFFFF would become 0x7FFFFFFF.
    EXPECT_EQ(id(o).first, (d1 | 0x40000000u) & 0x7FFFFFFFu);
    EXPECT_EQ(id(o).second, d0);
}

TEST_F(ImportIdTest, SameContentSameIdentifier) {
    // The same keys and the same first two and last two points, whatever lies between.
    DBObject* a = makeLine(plan, {{0, 0}, {1, 0}, {2, 5}, {3, 0}, {4, 0}}, {5});
    DBObject* b = makeLine(plan, {{0, 0}, {1, 0}, {9, 9}, {8, 8}, {3, 0}, {4, 0}}, {5});
    // Differs from the first object only in its last point, 4.5 in place of 4, which is enough for
    // another identifier.
    DBObject* c = makeLine(plan, {{0, 0}, {1, 0}, {3, 0}, {4.5, 0}}, {5});
    DBObject* twoPoints = makeLine(plan, {{0, 0}, {4, 0}}, {5});
    // More than 10 keys: only the first 10 count.
    DBObject* k11 = makeLine(plan, {{0, 0}, {4, 0}}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    DBObject* k12 = makeLine(plan, {{0, 0}, {4, 0}}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12});
    DBObject* symbol = DBaddObject(plan, nullptr, 0);
    DBaddSymbol(symbol, 3, 10.0, 20.0, 0, 0.f, 1.0f);
    DBObject* text = DBaddObject(plan, nullptr, 0);
    DBaddText(text, 1, 10.0, 20.0, 0, 0.f, 0.f, 0, 0, 100, 0, "T", nullptr, 0, 0);
    for (DBObject* o : {a, b, c, twoPoints, k11, k12, symbol, text})
        select(o);
    EXPECT_EQ(run("WriteImportID /SELECTIONLIST"), 0);
    EXPECT_EQ(id(a), id(b));
    EXPECT_NE(id(a), id(c));
    EXPECT_NE(id(a), id(twoPoints));
    EXPECT_EQ(id(k11), id(k12));
    EXPECT_EQ(id(symbol), id(text)) << "both give the position (10, 20) and no key";
    // Holds one object from each group of equal ones, five in all. Full size at the end means that
    // no two groups share an identifier.
    std::set<std::pair<uint32_t, uint32_t>> seen;
    for (DBObject* o : {a, c, twoPoints, k11, symbol}) {
        EXPECT_EQ(id(o).first >> 30, 1u) << "the top two bits are 0 and 1";
        seen.insert(id(o));
    }
    EXPECT_EQ(seen.size(), 5u);
}

TEST_F(ImportIdTest, ObjectsWithoutGeometryKeepTheirIdentifier) {
    // Three ways to have too little geometry: an information element alone, a string of a single
    // point, and no element at all.
    DBObject* info = DBaddObject(plan, nullptr, 0);
    DBaddInfo(info, "NAM", "x", 2, INFO_TEXT);
    DBObject* onePoint = makeLine(plan, {{1, 1}});
    DBObject* empty = DBaddObject(plan, nullptr, 0);
    // Taken after the objects exist and before the run, so the comparison is with the identifiers
    // they were created with.
    auto before = std::make_tuple(id(info), id(onePoint), id(empty));
    for (DBObject* o : {info, onePoint, empty})
        select(o);
    EXPECT_EQ(run("WriteImportID /SELECTIONLIST"), 0);
    EXPECT_EQ(std::make_tuple(id(info), id(onePoint), id(empty)), before);
    // The three objects are still selected, yet without /SELECTIONLIST only an open object counts,
    // and there is none.
    EXPECT_EQ(run("WriteImportID"), ERR_NO_OBJECT) << "no open object";
    EXPECT_EQ(Output::take(), "") << "and no message";
}

} // namespace
