// The context menu text of what is open, temporary pop-up entries, accelerators, event commands and the status
// line.
#include <cstring>
#include <string>

#include "menuitems.h"
#include "ioevents.h"
#include "session.h"

using namespace plans_session;

namespace {

// The length handed over counts the terminating zero, so the value "Basis" goes in with length 6.
void info(DBObject* o, const char* name, const char* value) {
    DBaddInfo(o, name, value, static_cast<int>(std::strlen(value) + 1), 1);
}

// The language flag is global state that outlives a single test, so the fixture keeps the value it
// found and puts it back at the end. Tests may therefore change it freely through setLanguage.
class MenusEvents : public SessionTest {
  protected:
    IOPipes* pipes() { return DBgetIOpipes(ctx); }
    // The segment is looked up by number and added only when missing, so several plans can share
    // one. The plan itself is added on every call, without looking for one of the same name.
    DBPlan* plan(int segment, const char* name) {
        DBSegment* seg = DBsegmentFromID(ctx, segment);
        if (!seg) seg = DBaddSegment(ctx, segment);
        return DBaddPlan(seg, name, 1, 0, 0, 1000, 100, 100, plans.c_str(), 1, 0, 0, 3, "DBB", 0.001);
    }
    // Classes Basis (key 100) <- Leitung (key 101); both contribute context entries through method "Kontext".
    DBObject* classModel() {
        // A class is an ordinary object here: NAM gives its name, OKL the name of its super class,
        // F1 a method name and B1 that method's text.
        DBPlan* classes = plan(65100, "Klassen");
        int16_t kb = 100, kl = 101;
        DBObject* basis = DBaddObject(classes, &kb, 1);
        info(basis, "NAM", "Basis");
        info(basis, "F1", "Kontext");
        info(basis, "B1", "Declare ReturnValue\nValue ReturnValue Eigenschaften");
        DBObject* leitung = DBaddObject(classes, &kl, 1);
        info(leitung, "NAM", "Leitung");
        info(leitung, "OKL", "Basis");
        info(leitung, "F1", "Kontext");
        // This method writes its entries through RETURNADRESS/ReturnValue, while the one of Basis
        // assigns its value directly. The class test thus covers both ways of returning entries.
        info(leitung, "B1",
             "Declare ReturnValue\nExec RETURNADRESS/ReturnValue \"_DefaultKontextMenue Leitung Trennen Split\"");
        // The object has key 101 like Leitung, and that key is its only tie to the class, as it
        // gets no info of its own.
        return DBaddObject(plan(3, "Netz"), &kl, 1);
    }
    void setLanguage(const char* code) { SYSglobalFlag(GF_LANGUAGE, 1, reinterpret_cast<std::intptr_t>(code)); }
    void TearDown() override {
        setLanguage(saved.c_str());
        SessionTest::TearDown();
    }
    // This runs when the fixture is constructed, before a test body can change the language. The
    // text is copied into a string because the flag yields only a pointer; null counts as "DE".
    std::string saved = [] {
        const char* l = reinterpret_cast<const char*>(SYSglobalFlag(GF_LANGUAGE));
        return std::string(l ? l : "DE");
    }();
};

TEST_F(MenusEvents, ContextMenuOfTheOpenItem) {
    DBObject* o = DBaddObject(plan(3, "Plan"), nullptr, 0);
    DBText* text = DBaddText(o, 5, 1, 1, 0, 0, 0, 4, 1, 2, 0, "Text", nullptr, 0, 0);
    DBString* string = DBaddString(o, 0, 1, 0);
    const double xyz[3] = {2, 3, 0};
    DBPoint* point = DBaddPointExisting(string, xyz, 3, 0, 0, 0);
    // Entries are read as filter, label, command. LANG/EN governs only the entry right after it:
    // with "DE" the Edit entry drops out but Bearbeiten stays. DELETE takes a single word, so
    // reading resumes correctly at ALL_ELEMENT.
    const std::string entries = "_DefaultKontextMenue NO_SUPERCLASS LANG/EN ALL_TEXT Edit EditText ALL_TEXT "
                                "Bearbeiten TextEdit ALL_STRING Linie LineEdit Gebaeude G1 G2 DELETE weg "
                                "ALL_ELEMENT Element ElemInfo ALL_OBJECT Objekt ObjInfo ALL_POINT Punkt PtInfo\n";
    struct Case {
        const char* language;
        DBElement* element;
        bool point;
        const char* expected;
    } cases[] = {
        {"DE", text, false, "Bearbeiten\nTextEdit\nElement\nElemInfo\nObjekt\nObjInfo\n"},
        {"en", text, false, "Edit\nEditText\nBearbeiten\nTextEdit\nElement\nElemInfo\nObjekt\nObjInfo\n"},
        {"DE", string, true, "Linie\nLineEdit\nElement\nElemInfo\nObjekt\nObjInfo\nPunkt\nPtInfo\n"},
        // No open element: only the object's entries.
        {"DE", nullptr, false, "Objekt\nObjInfo\n"},
    };
    // Object, element and point are set anew in each pass, even to null, so nothing left open by
    // the previous case can select entries. The "en" case also shows that the language code
    // matches LANG/EN regardless of case.
    for (const Case& c : cases) {
        setLanguage(c.language);
        DBsetOpenObject(ctx, o);
        DBsetOpenElement(ctx, c.element);
        DBsetOpenPoint(ctx, c.point ? point : nullptr);
        EXPECT_EQ(runText(entries), c.expected) << c.language;
    }
    // A last entry without its command is not taken.
    DBsetOpenElement(ctx, text);
    // The open text does match ALL_TEXT, so the empty result comes from the missing command alone.
    EXPECT_EQ(runText("_DefaultKontextMenue NO_SUPERCLASS ALL_TEXT Nur\n"), "");
}

TEST_F(MenusEvents, ContextMenuOfAClassTakesItsSuperClasses) {
    DBObject* o = classModel();
    DBText* text = DBaddText(o, 5, 1, 1, 0, 0, 0, 4, 1, 2, 0, "Kabel 1", nullptr, 0, 0);
    DBsetOpenObject(ctx, o);
    DBsetOpenElement(ctx, text);
    char ref[40];
    SYSformatObjectRef(o, ref);
    // Inside the class's method the super classes' entries follow its own.
    EXPECT_EQ(runText(std::string("ClassExec Kontext ID/") + ref + "\n"), "Trennen\nSplit\nEigenschaften");
    // A class name of another class is read with its label and command but adds nothing.
    DBsetOpenObject(ctx, o);
    DBsetOpenElement(ctx, text);
    // Class names match regardless of case. NO_SUPERCLASS keeps out the entry for basis, although
    // Basis is the super class of Leitung; its words A and B must still be consumed for leitung to
    // be read as the next filter.
    EXPECT_EQ(runText("_DefaultKontextMenue NO_SUPERCLASS basis A B leitung Trennen Split\n"), "Trennen\nSplit\n");
}

TEST_F(MenusEvents, TemporaryPopupEntriesAreDeleted) {
    EXPECT_EQ(runText("io_DeleteTempMenueEntries\n"), "#1");
    // A missing pop-up plan is made empty.
    EXPECT_EQ(runText("io_DeleteTempMenueEntries 4\n"), "#0");
    // The argument 4 selects the plan named "PO4" in the pop-up segment.
    DBSegment* seg = DBsegmentFromID(ctx, SEG_POPUP_ENTRIES);
    ASSERT_NE(seg, nullptr);
    DBPlan* popup = DBplanOfSegmentByName(seg, "PO4");
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(DBfirstObjectOfPlan(popup), nullptr);
    // Temporary entries next to each other, first and last.
    const char* marks[] = {"TMP", "TMP", "", "TMP", "", "TMP"};
    // Neighbouring marked objects would expose a walk that loses its place after a deletion, and
    // the marked last one an end handled wrongly.
    for (const char* m : marks) {
        DBObject* e = DBaddObject(popup, nullptr, 0);
        info(e, "NAM", m[0] ? "temporaer" : "bleibt");
        // Only the presence of the TMP info makes an entry temporary; the name is there for the
        // reader.
        if (m[0]) info(e, m, "1");
    }
    EXPECT_EQ(runText("io_DeleteTempMenueEntries 4\n"), "#0");
    int kept = 0;
    for (DBObject* e = DBfirstObjectOfPlan(popup); e; e = DBnextObjectOfPlan(e)) {
        EXPECT_EQ(DBinfoElementOfObjectByName(e, "TMP"), nullptr);
        ++kept;
    }
    // Four of the six entries carry TMP, which leaves two.
    EXPECT_EQ(kept, 2);
}

TEST_F(MenusEvents, AcceleratorsEchoTheirKeyCode) {
    ASSERT_EQ(runText("LoadAllControlAccel\nLoadAllShiftAccel\nLoadAllControlAccel\n"), "#0");
    // The caller owns the returned text and must release it with Free.
    char* listed = IOmenuText(pipes(), 7, -2);
    ASSERT_NE(listed, nullptr);
    std::string table = listed;
    Free(listed);
    size_t control = 0, shift = 0;
    for (size_t at = 0; (at = table.find("CONTROL ", at)) != std::string::npos; ++at) ++control;
    for (size_t at = 0; (at = table.find("SHIFT ", at)) != std::string::npos; ++at) ++shift;
    // Keys 9 to 199 without 17, once each however often they are loaded.
    EXPECT_EQ(control, 190u);
    // 9 to 199 are 191 keys, less key 17 makes 190. Control was loaded twice and still has the
    // same count as Shift.
    EXPECT_EQ(shift, 190u);
    EXPECT_NE(table.find("CONTROL 9 = Echo /w 9"), std::string::npos);
    EXPECT_NE(table.find("SHIFT 199 = Echo /w 199"), std::string::npos);
    // The blank after the number matters: without it the search would also hit CONTROL 170 to 179.
    EXPECT_EQ(table.find("CONTROL 17 "), std::string::npos);
    EXPECT_EQ(table.find("CONTROL 200 "), std::string::npos);
    // Earlier output is dropped first, so the "65" found below can only come from the picked
    // accelerator.
    Output::take();
    EXPECT_EQ(IOmenuPick(pipes(), 7, -2, "CONTROL 65"), 0);
    EXPECT_NE(Output::take().find("65"), std::string::npos);
    // A key without an accelerator gives 1, where a pick that ran gave 0.
    EXPECT_EQ(IOmenuPick(pipes(), 7, -2, "CONTROL 17"), 1);
    Output::take();
}

TEST_F(MenusEvents, EventsRunTheirCommandTexts) {
    // A missing command text and, on the next line, an unknown event name are both refused with 1.
    EXPECT_EQ(runText("RegisterEvent KEY_INPUT_EVENT\n"), "#1");
    EXPECT_EQ(runText("RegisterEvent DOUBLE_CLICK Echo\n"), "#1");
    Output::take();
    EXPECT_EQ(runText("RegisterEvent HELP\n"), "#0");
    EXPECT_NE(Output::take().find("KEY_INPUT_EVENT"), std::string::npos);
    // Event names match regardless of case. Only %d is replaced by the key code; "100%" and "%s"
    // must come through unchanged, so the text cannot be treated as a plain printf format.
    ASSERT_EQ(runText("RegisterEvent key_input_event \"Echo Taste %d mit 100% und %s\"\n"), "#0");
    ASSERT_EQ(runText("RegisterEvent MOUSE_TEXT_EVENT \"Echo %d bleibt\"\n"), "#0");
    Output::take();
    IOEvent key{};
    key.event = 3;
    key.ctx = ctx;
    key.type = 2;
    key.code = 65;
    EXPECT_GE(IOfireEvent(pipes(), &key), 1);
    // The key's command ran.
    EXPECT_NE(Output::take().find("Taste 65 mit 100% und %s"), std::string::npos);
    // A mere move of the pointer runs no command; the mouse text of a click does.
    IOEvent mouse{};
    mouse.event = 0;
    mouse.ctx = ctx;
    mouse.x = 10;
    mouse.y = 20;
    EXPECT_GE(IOfireEvent(pipes(), &mouse), 1);
    EXPECT_EQ(Output::take().find("bleibt"), std::string::npos);
    // The length is that of the text without its terminating zero: "#L 10 20" has 8 characters.
    mouse.text = "#L 10 20";
    mouse.length = 8;
    EXPECT_GE(IOfireEvent(pipes(), &mouse), 1);
    EXPECT_NE(Output::take().find("%d bleibt"), std::string::npos);
    char* log = DBdisplayLogText(ctx, 0);
    ASSERT_NE(log, nullptr);
    std::string shown = log;
    Free(log);
    // The log shows the command as it ran, with 65 already in place of %d, whereas the mouse
    // command keeps its %d.
    EXPECT_NE(shown.find("command Echo Taste 65 mit 100% und %s"), std::string::npos) << shown;
    EXPECT_NE(shown.find("command Echo %d bleibt"), std::string::npos) << shown;
    // Typed as the screen sends them: a key at the prompt, the mouse text of a click (its way after the
    // keys).
    const std::string file = (plans / "ereignisse.cmd").string();
    // The first line is key code 66, the second a pointer event with the mouse text #L, the third
    // the same event without text, which must run nothing.
    writeFile(file, "#EVENT 3 2 66\n#EVENT 0 5 6 0 #L\n#EVENT 0 5 6 0\n");
    runText("@" + file + "\n");
    std::string typed = Output::take();
    EXPECT_NE(typed.find("Taste 66 mit"), std::string::npos) << typed;
    EXPECT_NE(typed.find("bleibt"), std::string::npos) << typed;
    // First and last occurrence coincide only if the word was printed exactly once.
    EXPECT_EQ(typed.find("bleibt"), typed.rfind("bleibt"))
        << "only the click's mouse text runs it: " << typed;
    EXPECT_EQ(typed.find("Unbekannter Befehl"), std::string::npos) << typed;
}

TEST_F(MenusEvents, StatusLineFields) {
    EXPECT_EQ(runText("defaultStatusLine 2\n"), "#1");
    ASSERT_EQ(runText("defaultStatusLine 2 \"Maßstab 1:500\"\ndefaultStatusLine 3 Bereit\n"), "#0");
    // An empty text is a valid value, unlike the missing text refused above: it replaces "Bereit"
    // and the field then reads as "", while field 4, never set here, gives null.
    ASSERT_EQ(runText("defaultStatusLine 3 \"\"\n"), "#0");
    char* two = IOstatusLineText(pipes(), -2, 2);
    char* three = IOstatusLineText(pipes(), -2, 3);
    ASSERT_NE(two, nullptr);
    ASSERT_NE(three, nullptr);
    EXPECT_STREQ(two, "Maßstab 1:500");
    EXPECT_STREQ(three, "");
    Free(two);
    Free(three);
    EXPECT_EQ(IOstatusLineText(pipes(), -2, 4), nullptr);
}

} // namespace
