// The plan-type setup steps and the enquiry themes in a session: the name lists and their dialogs, answered
// from the lines after the command as a user answers them, and theme files run and copied in the batch
// folder.
#include "fixture.h"

using namespace auskunft_test;

namespace {

// Fixture for commands that read and write session variables and theme files. A test sets its
// variables through set(), sends a command with its dialog answers through session(), then checks
// the printed text and the variables.
class Setup : public SessionTest {
  protected:
    // Names of the variables that TearDown sets back to empty. set() fills it; a variable that
    // only a command writes must be pushed by the test itself, or its value stays set when the
    // test ends.
    std::vector<std::string> names;
    std::filesystem::path batch;

    // The base class's SetUp runs first because ctx and plans, used here, belong to it. PLM$BATCH
    // gets a closing slash, and the theme files of the tests go into Themen below that folder.
    void SetUp() override {
        SessionTest::SetUp();
        batch = plans / "batch";
        std::filesystem::create_directories(batch / "Themen");
        set("PLM$BATCH", batch.string() + "/");
        Output::take();
    }
    // Blanks the variables while the base class's session is still there, so the base TearDown has
    // to come last.
    void TearDown() override {
        for (const std::string& n : names)
            DBsetVariableText(ctx, n.c_str(), "", 8);
        SessionTest::TearDown();
    }
    // Records the name before writing. Setting a name twice, as the layer test does with
    // DisplayScale, only blanks it twice at the end.
    void set(const std::string& name, const std::string& value) {
        names.push_back(name);
        DBsetVariableText(ctx, name.c_str(), value.c_str(), 8);
    }
    std::string var(const std::string& name) {
        char* v = DBgetVariableTextLong(ctx, name.c_str(), "<none>", 8);
        std::string s = v ? v : "";
        Free(v);
        return s;
    }
    // The console lines of a script.
    std::string session(const std::string& script) {
        // Drops older output, so that the returned text holds this script's lines only.
        Output::take();
        // EXPECT rather than ASSERT: an ASSERT cannot be used in a function that returns a value,
        // and this way the output still reaches the caller's checks when the script fails.
        EXPECT_EQ(run(script), 0) << script;
        return Output::take();
    }
    static bool has(const std::string& text, const std::string& part) {
        return text.find(part) != std::string::npos;
    }
};

TEST_F(Setup, NameListsAddAndRemoveWithoutRegardToCase) {
    set("Auskunft.Planartenliste", "Strom");
    // "strom" counts as the existing "Strom", so the list keeps its one entry in the old spelling.
    std::string out = session("AuskunftWorkproc SETUP PLANART_NEU strom\n");
    EXPECT_TRUE(has(out, "[Auskunft]\nName existiert schon")) << out;
    EXPECT_EQ(var("Auskunft.Planartenliste"), "Strom");
    session("AuskunftWorkproc SETUP PLANART_NEU Gas\n");
    EXPECT_EQ(var("Auskunft.Planartenliste"), "Strom,Gas");

    // One removal per row: the list before, the name to remove, the list after, and whether the
    // message is expected. "b" takes "B" out of "A,B,C" and leaves "A,C"; an unknown name is
    // passed over silently in a filled list and reported only for an empty one.
    struct Case {
        const char* list;
        const char* name;
        const char* after;
        bool message;
    } cases[] = {{"A,B,C", "b", "A,C", false}, {"A,B,C", "X", "A,B,C", false}, {"", "X", "", true}};
    for (const Case& c : cases) {
        set("Auskunft.Planarten.Strom.Layerliste", c.list);
        out = session(std::string("AuskunftWorkproc SETUP PLANART_LAYER_DEL Strom ") + c.name + "\n");
        EXPECT_EQ(var("Auskunft.Planarten.Strom.Layerliste"), c.after) << c.list << " - " << c.name;
        EXPECT_EQ(has(out, "Name existiert nicht"), c.message) << out;
    }
    // Adding a selection and a search writes their lists; an unknown step or too few words change nothing.
    names.push_back("Auskunft.Planarten.Strom.Layer.Kabel.Selektionen");
    // The second line lacks the selection's name, so the list must hold "Hoch" alone afterwards.
    session("AuskunftWorkproc SETUP PLANART_LAYER_SEL_NEU Strom Kabel Hoch\n"
            "AuskunftWorkproc SETUP PLANART_LAYER_SEL_NEU Strom Kabel\n");
    EXPECT_EQ(var("Auskunft.Planarten.Strom.Layer.Kabel.Selektionen"), "Hoch");
    out = session("AuskunftWorkproc SETUP PLANART_UMBENENNEN Strom Kabel Hoch\n");
    EXPECT_TRUE(has(out, "Falsche Funktion")) << out;
    // Missing words and an unknown function word still leave the script with result 0.
    EXPECT_EQ(run("AuskunftWorkproc SETUP\nAuskunftWorkproc\nAuskunftWorkproc UNBEKANNT\n"), 0);
}

TEST_F(Setup, LayerDialogShowsTheStoredValuesAndTheDialogStoresTheEdits) {
    set("Auskunft.Planarten.Strom.Layer.Kabel.Readonly", "3");
    set("Auskunft.Planarten.Strom.Layer.Kabel.DisplayScale", "500,5000");
    set("Auskunft.Planarten.Strom.Layer.Kabel.Verzeichnis", "160");
    set("Auskunft.Planarten.Strom.Layer.Kabel.Reference", "Auskunft.Planarten.Gas.Layer.Rohr");
    set("Auskunft.Planarten.Gas.Layer.Rohr.Selektionen", "Hoch,Nieder");
    // The dialog writes Datenformat without set(), so the name is recorded by hand for TearDown.
    names.push_back("Auskunft.Planarten.Strom.Layer.Kabel.Datenformat");
    names.push_back("Auskunft.Planarten.Strom.Layer.Kabel.Icon");
    std::string out = session("AuskunftWorkproc SETUP PLANART_LAYER_CHANGE Strom Kabel\n107=SHP\n1\n");
    EXPECT_TRUE(has(out, "Layer Strom bearbeiten")) << out;
    // The dialog is answered after it was filled: the user sees the stored values.
    EXPECT_TRUE(has(out, "111 CHECKBOX \"Nur lesen\" [x]")) << out;
    EXPECT_TRUE(has(out, "122 CHECKBOX \"Pläne unverändert\" [x]")) << out;
    EXPECT_TRUE(has(out, "119 EDIT \"\" = \"500\"")) << out;
    // DisplayScale is split at its comma: "500,5000" gives 500 here in field 119 and 5000 in field
    // 121. With "500" alone, further down, field 121 stays empty.
    EXPECT_TRUE(has(out, "121 EDIT \"\" = \"5000\"")) << out;
    EXPECT_TRUE(has(out, "110 EDIT \"\" = \"10034\"")) << out;
    EXPECT_TRUE(has(out, "126 EDIT \"\" = \"10034\"")) << out;
    // Kabel has no selections of its own in this test; the two shown come from the layer Rohr of
    // Gas, which its Reference names.
    EXPECT_TRUE(has(out, "113 LISTBOX \"\" = \"\" {Hoch | Nieder}")) << out;
    EXPECT_EQ(var("Auskunft.Planarten.Strom.Layer.Kabel.Datenformat"), "SHP");
    // Only field 107 was edited. Storing must leave the other values as they were, with the two
    // scales joined again by a comma.
    EXPECT_EQ(var("Auskunft.Planarten.Strom.Layer.Kabel.Verzeichnis"), "160");
    EXPECT_EQ(var("Auskunft.Planarten.Strom.Layer.Kabel.DisplayScale"), "500,5000");

    set("Auskunft.Planarten.Strom.Layer.Kabel.DisplayScale", "500");
    out = session("AuskunftWorkproc SETUP PLANART_LAYER_CHANGE Strom Kabel\n\n");
    EXPECT_TRUE(has(out, "119 EDIT \"\" = \"500\"")) << out;
    EXPECT_TRUE(has(out, "121 EDIT \"\" = \"\"")) << out;
}

TEST_F(Setup, PlanTypeDialogListsTheCurrentPlanType) {
    set("Auskunft.Planart", "Auskunft.Planarten.Strom");
    set("Auskunft.Planarten.Strom.Suchenliste", "Adresse");
    set("Auskunft.Planarten.Strom.Layerliste", "Kabel,Muffe");
    set("Auskunft.Planarten.Gas.Layerliste", "Rohr");
    std::string out = session("AuskunftWorkproc SETUP PLANART_CHANGE Gas\n\n");
    EXPECT_TRUE(has(out, "Planart Gas bearbeiten")) << out;
    EXPECT_TRUE(has(out, "106 EDIT \"\" = \"Gas\"")) << out;
    EXPECT_TRUE(has(out, "102 LISTBOX \"\" = \"\" {Adresse}")) << out;
    // The title and field 106 follow the word Gas in the command, but the lists follow
    // Auskunft.Planart, here Strom. Rohr is set for Gas so that a mix-up would show.
    EXPECT_TRUE(has(out, "109 LISTBOX \"\" = \"\" {Kabel | Muffe}")) << out;
}

TEST_F(Setup, SearchDialogsByKind) {
    set("Auskunft.Planarten.Strom.Suchenliste", "Adresse");
    set("Auskunft.Planarten.Strom.Suche.Adresse.Art", "GemStrHnr");
    set("Auskunft.Planarten.Strom.Suche.Adresse.Gemeindetabelle", "gemeinde");
    set("Auskunft.Planarten.Strom.Suche.Adresse.ShowGemNr", "1");
    set("Auskunft.Planarten.Strom.Suche.Adresse.Batch", "Echo a\r\nEcho b\nEcho c");
    std::string out = session("AuskunftWorkproc SETUP PLANART_SUCHE_CHANGE Strom Adresse\n\n");
    EXPECT_TRUE(has(out, "Dialog 32:")) << out;
    EXPECT_TRUE(has(out, "116 EDIT \"\" = \"gemeinde\"")) << out;
    EXPECT_TRUE(has(out, "102 CHECKBOX \"Gemeindenummern zeigen\" [x]")) << out;
    EXPECT_TRUE(has(out, "140 EDIT \"\" = \"10017\"")) << out;
    // "\r\n" comes out as "\r\n\r\n" and a lone "\n" as "\r\n", hence the blank line after "Echo
    // a" and none after "Echo b".
    EXPECT_TRUE(has(out, "= \"Echo a\r\n\r\nEcho b\r\nEcho c\"")) << "each line break doubled";
    // This local hides the fixture's folder of the same name for the rest of the test.
    char* batch = IOdialogFieldContent(DBgetIOpipes(ctx), 32, 142);
    EXPECT_EQ(batch, nullptr) << "the dialog closed with the empty line";
    Free(batch);

    // A new search offers the kinds; a kind without an edit dialog opens none.
    out = session("AuskunftWorkproc SETUP PLANART_SUCHE_NEU Strom Plan\n100=Dialog\n1\n");
    EXPECT_EQ(var("Auskunft.Planarten.Strom.Suchenliste"), "Adresse,Plan");
    EXPECT_TRUE(has(out, "{ObjektEinfach | GemStrHnr | Plangruppen | Planlisten | Dialog}")) << out;
    EXPECT_EQ(var("Auskunft.Planarten.Strom.Suche.Plan.Art"), "Dialog");
    EXPECT_FALSE(has(out, "Dialog 49:")) << out;
    names.push_back("Auskunft.Planarten.Strom.Suche.Plan.Art");
    out = session("AuskunftWorkproc SETUP PLANART_SUCHE_NEU Strom adresse\n");
    EXPECT_TRUE(has(out, "Name existiert schon")) << out;
    // The name is refused before the dialog opens, again without regard to case.
    EXPECT_FALSE(has(out, "Dialog 27:")) << out;
}

TEST_F(Setup, ThemesRunTheStopFileOfTheCurrentThemeAndTheStartFileOfTheNew) {
    set("Auskunft.Planart", "Auskunft.Planarten.Strom");
    set("Auskunft.CurrentThema", "Basis");
    // Both stop files exist, so the test shows which one wins: the name with the plan type in
    // front, taken from the end of Auskunft.Planart. Of the start files, Stadtplan exists only
    // without that prefix and Netz only with it, so both forms must be found.
    writeFile(batch / "Themen" / "Strom-Basis-Stop.cmd", "Echo stop Strom-Basis\n");
    writeFile(batch / "Themen" / "Basis-Stop.cmd", "Echo stop Basis\n");
    writeFile(batch / "Themen" / "Stadtplan.cmd", "Echo start Stadtplan\n");
    writeFile(batch / "Themen" / "Strom-Netz.cmd", "Echo start Strom-Netz\n");
    std::string out = session("AuskunftWorkproc EXEC PLANART_THEMA Stadtplan\n");
    std::size_t stop = out.find("stop Strom-Basis"), start = out.find("start Stadtplan");
    EXPECT_NE(stop, std::string::npos) << out;
    EXPECT_FALSE(has(out, "stop Basis")) << "the application's stop file comes first\n" << out;
    EXPECT_NE(start, std::string::npos) << out;
    // The old theme must be stopped before the new one starts.
    EXPECT_LT(stop, start);
    EXPECT_EQ(var("Auskunft.CurrentThema"), "Stadtplan");

    out = session("AuskunftWorkproc EXEC PLANART_THEMA Netz TEMP\n");
    EXPECT_TRUE(has(out, "start Strom-Netz")) << out;
    EXPECT_FALSE(has(out, "stop")) << out;
    EXPECT_EQ(var("Auskunft.CurrentThema"), "Stadtplan") << "a temporary theme keeps the current one";

    Output::take();
    // Inside the quotes "" stands for one quote, so the theme name is x" /y. The command answers
    // 1, and session() expects 0, so run() and Output are used directly.
    EXPECT_EQ(run("AuskunftWorkproc EXEC PLANART_THEMA \"x\"\" /y\"\n"), 1);
    out = Output::take();
    EXPECT_TRUE(has(out, "kann kein Thema sein")) << out;
}

TEST_F(Setup, ThemeCopyRewritesTheLinesThatNameTheTheme) {
    set("Auskunft.Planarten.Strom.Themenliste", "Basis,Alt");
    // The lines cover the cases of the rewrite: a comment and a plain command that stay as they
    // are, command names in other upper and lower case, and a menu entry given as a text or built
    // by s_concat.
    writeFile(batch / "Themen" / "Basis.cmd",
              "! Basis\ninitializeparameter Auskunft.Planarten.Strom.Thema Basis\n"
              "io_checkDialogEntry -2 \"Themen|Basis\" 1 1\nEcho weiter\n"
              "IO_CHECKDIALOGENTRY -2 s_concat(Message(AUSKUNFT_MSG 20 /RETURN) \"|Basis\") 1 1\n");
    writeFile(batch / "Themen" / "Basis-Stop.cmd", "InitializeParameter Auskunft.Planarten.Strom.Thema "
                                                   "Basis\nio_checkDialogEntry -2 \"Themen|Basis\" 0 1\n");
    std::string out = session("AuskunftWorkproc SETUP PLANART_THEMA_COPY Strom Basis Neu\n");
    EXPECT_EQ(var("Auskunft.Planarten.Strom.Themenliste"), "Basis,Alt,Neu");
    // The matched commands come back in one fixed spelling, and the parameter line also gains
    // quotes. "! Basis" keeps the old name because it is neither of the two commands.
    EXPECT_EQ(readFile(batch / "Themen" / "Neu.cmd"),
              "! Basis\nInitializeParameter \"Auskunft.Planarten.Strom.Thema\" \"Neu\"\n"
              "io_checkDialogEntry -2 \"Themen|Neu\" 1 1\nEcho weiter\n"
              "io_checkDialogEntry -2 s_concat(Message(AUSKUNFT_MSG 20 /RETURN) \"|Neu\") 1 1\n");
    // In the stop file only the menu entry changes to Neu; the parameter line still names Basis.
    EXPECT_EQ(readFile(batch / "Themen" / "Neu-Stop.cmd"),
              "InitializeParameter Auskunft.Planarten.Strom.Thema Basis\nio_checkDialogEntry -2 "
              "\"Themen|Neu\" 0 1\n");

    // "alt" collides with the listed "Alt". In the next call the source Fehlt is missing from the
    // list, which gives a different message.
    out = session("AuskunftWorkproc SETUP PLANART_THEMA_COPY Strom Basis alt\n");
    EXPECT_TRUE(has(out, "Thema existiert bereits")) << out;
    out = session("AuskunftWorkproc SETUP PLANART_THEMA_COPY Strom Fehlt Neu2\n");
    EXPECT_TRUE(has(out, "Thema existiert nicht")) << out;
    // Alt has no files: the list entry is made, the copy reports the missing file.
    out = session("AuskunftWorkproc SETUP PLANART_THEMA_COPY Strom Alt Neu3\n");
    EXPECT_TRUE(has(out, "Themendatei konnte nicht gelesen werden")) << out;
    // A theme without a stop file is copied without one.
    writeFile(batch / "Themen" / "Alt.cmd", "Echo alt\n");
    out = session("AuskunftWorkproc SETUP PLANART_THEMA_COPY Strom Alt Neu4\n");
    EXPECT_TRUE(std::filesystem::exists(batch / "Themen" / "Neu4.cmd"));
    EXPECT_FALSE(std::filesystem::exists(batch / "Themen" / "Neu4-Stop.cmd"));
    EXPECT_FALSE(has(out, "Fehler")) << out;
}

} // namespace
