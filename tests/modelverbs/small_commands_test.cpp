// The small commands of scripts and dialogs: command-file names, the stop-watch, the symbol dialog's size
// fields and button grids, character boxes, memory figures, object counts, the virtual flag and the colour ramp.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "session.h"

using namespace plans_session;

namespace {

// Builds dialogs in memory and reads their fields back by dialog id and field number, so the
// commands can be tested without a person at the screen.
class SmallCommands : public SessionTest {
  protected:
    IOPipes* pipes() { return DBgetIOpipes(ctx); }
    // A dialog with edit fields `first`..`last` and buttons `buttons`..`buttons + 9`.
    void showDialog(DialogId id, int first, int last, int buttons = 0) {
        // Collects the dialog's description piece by piece. Each start call needs its end call,
        // and the text is released only after IOdialog has read it.
        MemText t{};
        IOdialogStart(&t);
        IOdialogFrameStart(&t, 0, 0, 200, 200, -2, "", "WS_VISIBLE");
        // The comma makes the start and the end of a field one statement and so one loop body. The
        // fields stand 10 units below each other.
        for (int f = first; f <= last; ++f)
            IOdialogAnyStart(&t, "EDIT", "", 10, 10 * (f - first), 80, 8, f, "", "WS_CHILD | WS_VISIBLE", nullptr),
                IOdialogAnyEnd(&t);
        // With the default of 0 for buttons the condition is false at once and no button is made.
        for (int b = buttons; buttons && b < buttons + 10; ++b)
            IOdialogButton(&t, "-", 100, 10 * (b - buttons), 30, 8, b, "", "WS_CHILD | WS_VISIBLE", nullptr);
        IOdialogFrameEnd(&t);
        IOdialogEnd(&t);
        ASSERT_EQ(IOdialog(pipes(), t.text, "Test", "", 0, 0, 200, 200, id, -2), 0);
        SYSmemMerkerRemove(&t);
    }
    // A question mark stands for a field that returned no content, which keeps it apart from an
    // empty field. The returned text belongs to the caller and is freed here after copying.
    std::string field(DialogId id, int number) {
        char* c = IOdialogFieldContent(pipes(), id, number);
        std::string s = c ? c : "?";
        Free(c);
        return s;
    }
    // The record starts zeroed, so a field for which nothing is filled in counts as visible.
    bool hidden(DialogId id, int number) {
        DialogFieldRecord r{};
        IOdialogFieldInfo(pipes(), id, number, &r);
        return r.hidden != 0;
    }
    // Takes the segment if it exists and creates it otherwise, so several plans can be put into
    // one segment.
    DBPlan* plan(int segment, const char* name) {
        DBSegment* seg = DBsegmentFromID(ctx, segment);
        if (!seg) seg = DBaddSegment(ctx, segment);
        return DBaddPlan(seg, name, 1, 0, 0, 1000, 100, 100, plans.c_str(), 1, 0, 0, 3, "DBB", 0.001);
    }
};

TEST_F(SmallCommands, CommandFileNames) {
    // The folder is dropped, a leading @ is kept and the suffix goes before the last dot:
    // a;b/c.d.cmd with X becomes c.dX.cmd. A name without an extension gets the suffix at its end.
    // With @ before both folder and file, one @ remains.
    struct Case {
        const char *path, *suffix, *result;
    } cases[] = {
        {"\"@C:\\\\batch\\\\run.cmd\"", "_2", "@run_2.cmd"},
        {"run", "_2", "run_2"},
        {"@run.cmd", "_2", "@run_2.cmd"},
        {"a;b/c.d.cmd", "X", "c.dX.cmd"},
        {"@x/@y.cmd", "_3", "@y_3.cmd"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(runText(std::string("ModifyCommandName ") + c.path + " " + c.suffix + "\n"), c.result) << c.path;
    EXPECT_EQ(runText("ModifyCommandName run\n"), "#0");
    // The name of the command file being read.
    std::filesystem::path file = plans / "lauf.cmd";
    writeFile(file, "Value(name GetCommandName())\n");
    IOPipes* p = pipes();
    // The file has to be the current input while the name is asked for, so the command is
    // dispatched directly between this push and the pop below.
    ASSERT_EQ(IOpushInputToFile(p, file.c_str()), 0);
    CommandResult r = SYSdispatchBefehl(ctx, "GetCommandName");
    ASSERT_TRUE(CR_isText(r));
    EXPECT_NE(std::string(CR_text(r)).find("lauf.cmd"), std::string::npos) << CR_text(r);
    // The result owns its text, so it is freed only after the last check has read it.
    CR_free(r);
    IOpopInput(p);
    EXPECT_EQ(runText("GetCommandName 99\n"), "#0");
    EXPECT_EQ(runText("ClearWorkspace alles\n"), "#0");
}

TEST_F(SmallCommands, StopWatchGrowsUntilReset) {
    // The value returned with /RESET is taken after the reset. The last call shows it: more than
    // 50 ms have passed by then, yet it returns less than 0.05.
    double first = std::stod(runText("CurrentTime /RESET\n"));
    EXPECT_LT(first, 0.05);
    // The pause is 60 ms and the limit 0.05 seconds, which leaves a little room for the clock's
    // resolution.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_GE(std::stod(runText("CurrentTime\n")), 0.05);
    EXPECT_LT(std::stod(runText("CurrentTime /RESET\n")), 0.05);
}

TEST_F(SmallCommands, SymbolSizeFieldsAndSymbolPick) {
    DBPlan* symbols = plan(65534, "Zeichen");
    ASSERT_NE(symbols, nullptr);
    DBObject* symbol = DBaddObject(symbols, nullptr, 0);
    ObjectSettings os{};
    // This number is what the commands below are given as 17 to find the symbol, together with the
    // plan's name.
    os.idSecond = 17;
    DBmodifyObjectSettings(symbol, OM_ID, &os);
    DBString* s = DBaddString(symbol, 1, 0, 0);
    // The symbol is 12.7 wide and 3.2 high. Field 115 gets the height as 3 and field 116 the width
    // as 12: the fraction is cut off, as rounding would give 13.
    const double a[3] = {1, 2, 0}, b[3] = {13.7, 5.2, 0};
    DBaddPointExisting(s, a, 3, 0, 0, 2);
    DBaddPointExisting(s, b, 1, 0, 0, 2);
    showDialog(500, 110, 116);
    // An old entry is put in first, so the check proves that the command overwrites the field and
    // does not just fill an empty one.
    IOchangeDialogEntry(pipes(), 500, 115, "alt", 0);
    ASSERT_EQ(runText("Symbolgroesse_berechnen 0 0 0 17 Zeichen\n"), "#0");
    EXPECT_EQ(field(500, 115), "3");
    EXPECT_EQ(field(500, 116), "12");
    // An unknown number or plan leaves the fields as they are.
    ASSERT_EQ(runText("Symbolgroesse_berechnen 0 0 0 18 Zeichen\n"), "#0");
    ASSERT_EQ(runText("Symbolgroesse_berechnen 0 0 0 17 Fehlt\n"), "#0");
    EXPECT_EQ(field(500, 115), "3");
    ASSERT_EQ(runText("Listbox_Auswahl 0 0 0 17 Zeichen\n"), "#0");
    EXPECT_EQ(field(500, 110), "noch leer");
    IOdeleteDialog(pipes(), 500);
    DBdeletePlan(symbols);
}

TEST_F(SmallCommands, ButtonGrid) {
    // Makes fields 10 to 31 and buttons 100 to 109, enough for the grid of two rows with five
    // columns.
    showDialog(77, 10, 31, 100);
    ASSERT_EQ(runText("DialogButtonArray ID/77 HIDE/10,19,30,30,31 ROWS/2 COLUMNS/5 STARTID/100 "
                      "\"LABEL/%2 (%0/%1) %5\" \"EXEC/Echo Knopf %2\" DATASTART \"2 3 Open\" \"1 1 Zu\" einzeln\n"),
              "#0");
    // HIDE takes its numbers in pairs as ranges: 10 to 19 and 30 to 30. The last number, 31, has
    // no partner and hides nothing, so that field stays visible.
    for (int f : {10, 15, 19, 30}) EXPECT_TRUE(hidden(77, f)) << f;
    for (int f : {20, 29, 31}) EXPECT_FALSE(hidden(77, f)) << f;
    // The session answers the dialog: it is printed with its labels first, then button 107 runs its command.
    Output::take();
    // The answer is put into the input before the dialog runs, which then reads it as the pressed
    // button. Number 107 is row 2, column 3: 100 + (2 - 1) * 5 + (3 - 1).
    IOungetRawData(pipes(), IOstringToCmd("107"), 1);
    IOdialogRun(pipes(), 77);
    std::string shown = Output::take();
    // In the label %0 and %1 are the row and column of the entry and %2 is its word, so "2 3 Open"
    // reads Open (2/3).
    EXPECT_NE(shown.find("Open (2/3) 5"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Zu (1/1) 5"), std::string::npos);
    // An entry without row and column has no place in the grid and leaves no label.
    EXPECT_EQ(shown.find("einzeln"), std::string::npos);
    EXPECT_NE(shown.find("Knopf Open"), std::string::npos);
    // The two refusals are told apart by their messages: the first call names no dialog, the
    // second names one but gives no number for the first button.
    EXPECT_EQ(runText("DialogButtonArray ROWS/1\n"), "#1");
    EXPECT_NE(Output::take().find("Kein Dialog"), std::string::npos);
    EXPECT_EQ(runText("DialogButtonArray ID/77 ROWS/1 COLUMNS/2\n"), "#1");
    EXPECT_NE(Output::take().find("STARTID"), std::string::npos);
    IOdeleteDialog(pipes(), 77);
}

TEST_F(SmallCommands, CharacterBoxes) {
    DBPlan* p = plan(4, "Texte");
    DBsetOpenPlan(ctx, p);
    std::vector<DBObject*> objects;
    // Each object gets one upright text with DKY 5 and one with DKY 6 turned by a right angle. All
    // three objects are selected, which makes six texts for the calls with /SELECTIONLIST.
    for (int i = 0; i < 3; ++i) {
        DBObject* o = DBaddObject(p, nullptr, 0);
        DBaddText(o, 5, 10.0 * i, 0, 0, 0, 0, 1, 1, 2, 0, "Abc", nullptr, 0, 0);
        DBaddText(o, 6, 10.0 * i, 5, 0, static_cast<float>(M_PI / 2), 0, 1, 1, 2, 0, "Xy", nullptr, 0, 0);
        objects.push_back(o);
        DBselectObjectsByObjectlist(ctx, 1, &o, 1);
    }
    auto strings = [](DBObject* o) {
        int n = 0;
        for (DBString* s = DBfirstStringElementOfObject(o); s; s = DBnextStringElementOfObject(s)) ++n;
        return n;
    };
    // The open text: its box in its own object, five points from corner 1 back to corner 1.
    DBText* rotated = DBnextTextElementOfObject(DBfirstTextElementOfObject(objects[0]));
    // The turned text is opened because its box differs from that of an upright one; a box drawn
    // without regard to the angle would fail the checks below.
    DBsetOpenElement(ctx, rotated);
    ASSERT_EQ(runText("CreateCharBox\n"), "#0");
    DBString* box = DBfirstStringElementOfObject(objects[0]);
    ASSERT_NE(box, nullptr);
    TextSettings ts{};
    DBreturnTextSettings(rotated, &ts, 2);
    std::vector<PointSettings> points;
    for (DBPoint* q = DBfirstPointOfString(box); q; q = DBnextPointOfString(q)) {
        PointSettings ps{};
        DBreturnPointSettings(q, &ps);
        points.push_back(ps);
    }
    ASSERT_EQ(points.size(), 5u);
    EXPECT_EQ(points[0].linkCode, 3);
    // The remainder leads the fifth point (i = 4) back to corner 0, so the ring has to close
    // exactly. The first point carries link code 3 and those after it carry 1.
    for (int i = 0; i < 5; ++i) {
        EXPECT_DOUBLE_EQ(points[static_cast<size_t>(i)].x, ts.corner[i % 4].x);
        EXPECT_DOUBLE_EQ(points[static_cast<size_t>(i)].y, ts.corner[i % 4].y);
        if (i) {
            EXPECT_EQ(points[static_cast<size_t>(i)].linkCode, 1);
        }
    }
    // The box of the text turned by a right angle runs up the y axis first.
    EXPECT_NEAR(points[1].x - points[0].x, 0, 1e-9);
    EXPECT_GT(points[1].y, points[0].y);
    // NEW and ONE over the selection: all boxes in one new object; the DKY filter takes only those texts.
    int before = 0;
    for (DBObject* o = DBfirstObjectOfPlan(p); o; o = DBnextObjectOfPlan(o)) ++before;
    // Without /ONE a new object is made for each box. The first call adds one object with six
    // boxes, and the second, limited to DKY 5, adds three objects with one box each.
    ASSERT_EQ(runText("CreateCharBox /NEW /ONE /SELECTIONLIST\n"), "#0");
    ASSERT_EQ(runText("CreateCharBox /NEW /SELECTIONLIST DKY/5\n"), "#0");
    std::vector<DBObject*> made;
    for (DBObject* o = DBfirstObjectOfPlan(p); o; o = DBnextObjectOfPlan(o)) made.push_back(o);
    // Three objects were there before, because the box of the open text went into an existing one.
    // With the four new ones at the end of the plan, index 3 is the object made with /ONE.
    ASSERT_EQ(made.size(), static_cast<size_t>(before) + 4);
    EXPECT_EQ(strings(made[static_cast<size_t>(before)]), 6);
    for (size_t i = static_cast<size_t>(before) + 1; i < made.size(); ++i) EXPECT_EQ(strings(made[i]), 1);
    // Refusals: the open element is no text; no open plan.
    DBsetOpenElement(ctx, box);
    EXPECT_EQ(runText("CreateCharBox\n"), "#1");
    DBsetOpenPlan(ctx, nullptr);
    EXPECT_EQ(runText("CreateCharBox /SELECTIONLIST\n"), "#1");
    DBdeselectAll(ctx);
}

TEST_F(SmallCommands, FiguresCountsFlagsAndColours) {
    EXPECT_EQ(runText("memdump\n"), "#0");
    for (const char* kind : {"VIRTUAL", "PHYSICAL", "USED", "FREE"}) {
        std::string v = runText(std::string("memdump ") + kind + "\n");
        ASSERT_FALSE(v.empty()) << kind;
        EXPECT_GT(std::stod(v), 0) << kind;
    }
    EXPECT_GE(std::stod(runText("memdump FREE\n")), std::stod(runText("memdump VIRTUAL\n")));
    // An unknown kind gives an empty text, while the call without a kind gives "#0".
    EXPECT_EQ(runText("memdump Anders\n"), "");
    DBPlan* p = plan(9, "Zaehlen");
    // An existing segment without objects answers with the text 0, and an unknown segment or a
    // missing number with "#0". A script can tell an empty segment from a missing one by this.
    EXPECT_EQ(runText("CountAllObjects 9\n"), "0");
    DBaddObject(p, nullptr, 0);
    DBaddObject(p, nullptr, 0);
    EXPECT_EQ(runText("CountAllObjects 9\n"), "2");
    EXPECT_EQ(runText("CountAllObjects 4711\n"), "#0");
    EXPECT_EQ(runText("CountAllObjects\n"), "#0");
    ASSERT_EQ(runText("SegmentSetVirtuel 9 1\n"), "#0");
    SegmentSettings ss{};
    // The command's own result does not show the flag, so it is read back from the segment after
    // setting and again after clearing.
    DBreturnSegmentSettings(DBsegmentFromID(ctx, 9), &ss);
    EXPECT_EQ(ss.isVirtual, 1);
    ASSERT_EQ(runText("SegmentSetVirtuel 9 0\n"), "#0");
    DBreturnSegmentSettings(DBsegmentFromID(ctx, 9), &ss);
    EXPECT_EQ(ss.isVirtual, 0);
    EXPECT_EQ(runText("SegmentSetVirtuel 9\n"), "#0");
    // The expected values are colours packed into one decimal number, one byte each: 8388352 is
    // 127 * 65536 + 255 * 256 + 0.
    struct Colour {
        const char* value;
        const char* rgb;
    } colours[] = {{"0.3", "16711680"}, {"0.55", "8388352"}, {"1", "3277055"}, {"0", "13369599"}};
    for (const Colour& c : colours) EXPECT_EQ(runText(std::string("RainbowColor ") + c.value + "\n"), c.rgb) << c.value;
    EXPECT_EQ(runText("RainbowColor\n"), "#1");
    EXPECT_EQ(runText("Absturz\n"), "#0");
}

} // namespace

TEST_F(SmallCommands, TheRightsAUserHoldsInAPlanFolder) {
    std::filesystem::path folder = plans / "rechte";
    std::filesystem::create_directories(folder);
    EXPECT_EQ(runText("DumpAccessRights\n"), "#1");
    Output::take();
    // This call has to come before the rules are written: a folder without a rules file allows
    // everything.
    EXPECT_EQ(runText("DumpAccessRights " + folder.string() + " anna\n"), "#0");
    EXPECT_NE(Output::take().find("alles ist erlaubt"), std::string::npos) << "a folder without rules";
    // A line holds a user and the letters for the rights; the line with the star covers users who
    // have no line of their own, and its dash grants nothing.
    tervalotest::writeFile(folder / "rechte.conf", "# plans of the survey\nanna RW\nbernd RQ\n* -\n");
    // ANNA finds the rule for anna, so case does not matter, but the name is printed as it was
    // typed. For bernd, R gives reading and Q the silent refusal. carla has no line, falls to the
    // star and gets empty brackets.
    struct Case {
        const char* user;
        const char* rights; // the entry's line as printed
    } cases[] = {
        {"anna", ": ( lesen schreiben ) für anna"},
        {"ANNA", ": ( lesen schreiben ) für ANNA"},
        {"bernd", ": ( lesen still verweigern ) für bernd"},
        {"carla", ": ( ) für carla"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(runText("DumpAccessRights " + folder.string() + " " + c.user + "\n"), "#0") << c.user;
        std::string shown = Output::take();
        EXPECT_NE(shown.find(folder.string() + c.rights + "\n"), std::string::npos) << c.user << "\n"
                                                                                    << shown;
        // The lists such rules do not fill are there, empty, with the reason.
        for (const char* why :
             {"nennen Benutzer, keine Gruppen", "kennen keine Bereiche", "nicht für Schlüsselbereiche"})
            EXPECT_NE(shown.find(why), std::string::npos) << why;
        // Each line once, and no word of a line on a line of its own.
        std::istringstream lines(shown);
        // Each line is compared with those before it and only then added, as otherwise it would
        // find itself and count as a repeat.
        std::vector<std::string> seen;
        for (std::string l; std::getline(lines, l);) {
            EXPECT_EQ(std::count(seen.begin(), seen.end(), l), 0) << "twice: " << l << "\n" << shown;
            seen.push_back(l);
            // A word standing alone would mean that an entry was broken over several lines instead
            // of being printed as one.
            for (const char* word : {"lesen", "schreiben", "für", "still verweigern"})
                EXPECT_NE(l, word) << shown;
        }
        // The exact number of lines also catches additional output that neither repeats a line nor
        // splits one.
        EXPECT_EQ(seen.size(), 10u) << shown;
    }
}

TEST_F(SmallCommands, TheControlIdsOfTheDialogsShown) {
    MemText t{};
    IOdialogStart(&t);
    IOdialogFrameStart(&t, 0, 0, 200, 200, -2, "", "WS_VISIBLE");
    IOdialogButton(&t, "Übernehmen", 10, 10, 40, 8, 1017, "", "WS_CHILD | WS_VISIBLE", nullptr);
    IOdialogAnyStart(&t, "EDIT", "Flurstück", 10, 30, 80, 8, 1018, "", "WS_CHILD | WS_VISIBLE", nullptr);
    IOdialogAnyEnd(&t);
    IOdialogFrameEnd(&t);
    IOdialogEnd(&t);
    ASSERT_EQ(IOdialog(pipes(), t.text, "Ids", "", 0, 0, 200, 200, 4711, -2), 0);
    SYSmemMerkerRemove(&t);
    // Drops what showing the dialog printed, so that the searches below see the output of
    // IdControl alone.
    Output::take();
    // The lookup works both ways. A label gives the control's number, whatever its case, and
    // dialog and number joined by a dot give the control's kind and label. An unknown label is
    // reported as number 0, and the command still returns the same result.
    struct Case {
        const char* id;
        const char* shown;
    } cases[] = {
        {"Übernehmen", "Steuerelement Übernehmen: Nummer 1017"},
        {"flurstück", "Steuerelement flurstück: Nummer 1018"},
        {"4711.1018", "Steuerelement 4711.1018: EDIT \"Flurstück\""},
        {"Abbrechen", "Steuerelement Abbrechen: Nummer 0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(runText(std::string("IdControl ") + c.id + "\n"), "#0") << c.id;
        EXPECT_NE(Output::take().find(c.shown), std::string::npos) << c.id;
    }
    EXPECT_EQ(runText("IdControl HELP\n"), "#0");
    EXPECT_NE(Output::take().find("IdControl Name|Dialog.Nummer"), std::string::npos) << "HELP is no id";
    EXPECT_EQ(runText("IdControl\n"), "#0");
    EXPECT_NE(Output::take().find("IdControl Name|Dialog.Nummer"), std::string::npos);
    IOdeleteDialog(pipes(), 4711);
}
