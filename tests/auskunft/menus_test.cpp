// The enquiry's menus and tool bars and the start of the enquiry mode from a profile: entries of searches,
// themes and layers, picked as a user picks them, and the switch between plan types with their batches.
#include <algorithm>
#include <sstream>

#include "fixture.h"

using namespace auskunft_test;

namespace {

// Builds on the plain session, without a plan register, since these tests look at menus, variables
// and batches and load no plans. Strom is equipped with searches, themes, layers, a settings bar
// and batches. Gas has little more than one layer, so a switch to it shows what must disappear.
class Menus : public SessionTest {
  protected:
    // Every name passed to set(), for TearDown to clear. A name set twice is listed twice and is
    // simply cleared again.
    std::vector<std::string> names;

    void SetUp() override {
        SessionTest::SetUp();
        // The pairs cover one case each: a caption from NameDE or from LocalName, a hidden search,
        // a selection that is off. The theme "Bau|Plan" carries a bar in the list, but in variable
        // names it is written "Bau!Plan".
        for (auto [k, v] : std::initializer_list<std::pair<const char*, const char*>>{
                 {"Auskunft.Planartenliste", "Strom,Gas"},
                 {"Auskunft.Planart", "Auskunft.Planarten.Strom"},
                 {"Auskunft.Planarten.Strom.NameDE", "Stromnetz"},
                 {"Auskunft.Planarten.Gas.LocalName", "Gasnetz"},
                 {"Auskunft.Planarten.Strom.Suchenliste", "Adresse,Versteckt"},
                 {"Auskunft.Planarten.Strom.Suche.Adresse.NameDE", "Adresssuche"},
                 {"Auskunft.Planarten.Strom.Suche.Adresse.Icon", "10017"},
                 {"Auskunft.Planarten.Strom.Suche.Versteckt.invisible", "1"},
                 {"Auskunft.Planarten.Strom.Themenliste", "Basis,Bau|Plan"},
                 {"Auskunft.Planarten.Strom.Thema.Bau!Plan.NameDE", "Bauplan"},
                 {"Auskunft.Planarten.Strom.Thema.Bau!Plan.Parameter", " temp "},
                 {"Auskunft.Planarten.Strom.Layerliste", "Kabel,Leer"},
                 {"Auskunft.Planarten.Strom.Layer.Kabel.Icon", "10034"},
                 {"Auskunft.Planarten.Strom.Layer.Kabel.Selektionen", "Hoch"},
                 {"Auskunft.Planarten.Strom.Layer.Kabel.Selektion.Hoch.Ein", "0"},
                 {"Auskunft.Planarten.Strom.Layer.Leer.DisplayParams", " ENTER/EMPTY "},
                 {"Auskunft.Planarten.Strom.Layer.Leer.Verzeichnis", "170"},
                 {"Auskunft.Planarten.Strom.settingsTB", "26"},
                 {"Auskunft.Planarten.Strom.Stopbatch", "Echo Strom stop"},
                 {"Auskunft.Planarten.Strom.preStopbatch", "Echo Strom vor dem Stop"},
                 {"Auskunft.Planarten.Gas.Startbatch", "Echo Gas start"},
                 {"Auskunft.Planarten.Gas.Layerliste", "Rohr"},
                 {"SYSTEM.BitmapSize", "small"}})
            set(k, v);
        Output::take();
    }
    void TearDown() override {
        for (const std::string& n : names)
            DBsetVariableText(ctx, n.c_str(), "", 8);
        // Menus of kind 1 and tool bars of kind 3 are both removed by name. The list holds the
        // names of both kinds, so a test that brings in a new search or layer with a button needs
        // its name here too.
        for (int kind : {1, 3})
            for (const char* e : {"Planarten", "Suchen", "Themen", "Layer", "Einstellungen", "Suche Adresssuche",
                                  "Layer Kabel", "Layer Rohr"})
                IOdeleteItemFromMenu(DBgetIOpipes(ctx), kind, -2, e);
        SessionTest::TearDown();
    }
    // Variables should be set through this helper, as it also enters them for clearing.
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
    std::string menu(int kind) {
        char* t = IOmenuText(DBgetIOpipes(ctx), kind, -2);
        std::string s = t ? t : "<none>";
        Free(t);
        return s;
    }
    static bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
};

TEST_F(Menus, StartBuildsTheMenusOfThePlanType) {
    // The menus are made from the variables at this moment, so a test that needs other settings
    // changes them before the start.
    ASSERT_EQ(run("AuskunftStart\n"), 0) << Output::take();
    std::string m = menu(1);
    // A line of the listing is the path of captions, then "[x]" if the entry is checked, then " =
    // " and the command. The command carries the plan type's variable name, not its caption.
    EXPECT_TRUE(has(m, "Planarten|Stromnetz = AuskunftNewProfile \"Auskunft.Planarten.Strom\"\n")) << m;
    EXPECT_TRUE(has(m, "Planarten|Gasnetz = ")) << m;
    EXPECT_TRUE(has(m, "Suchen|Adresssuche = AuskunftWorkproc EXEC planart_suche \"Adresse\"\n")) << m;
    EXPECT_FALSE(has(m, "Versteckt")) << m;
    EXPECT_TRUE(has(m, "Themen|Basis = AuskunftWorkproc EXEC planart_THEMA \"Basis\"\n")) << m;
    // The caption comes from the variables written with "!", while the command gets the real theme
    // name with its bar. The parameter " temp " arrives trimmed and in capitals.
    EXPECT_TRUE(has(m, "Themen|Bauplan = AuskunftWorkproc EXEC planart_THEMA \"Bau|Plan\" TEMP\n")) << m;
    // Kabel has no "Ein" variable and is checked: a layer counts as on until it is switched off.
    EXPECT_TRUE(has(m, "Layer|Kabel [x] = SyncSwitchesToVariable UM")) << m;
    EXPECT_TRUE(has(m, "Layer|VerzeichnisseHoch = ")) << "a selection that is off is not checked\n" << m;
    EXPECT_FALSE(has(m, "Layer|VerzeichnisseHoch [x]")) << m;
    // "small" bitmaps: tool bar kind 3.
    std::string tb = menu(3);
    // The button's bar is named by its kind and caption, here "Suche " and "Adresssuche". Removing
    // it later depends on this name.
    EXPECT_TRUE(has(tb, "Suche Adresssuche|Hilfe|10017 = ")) << tb;
    EXPECT_TRUE(has(tb, "Layer Kabel|Hilfe|10034 [x] = ")) << tb;
    EXPECT_TRUE(has(tb, "Einstellungen|Hilfe|10652 = WindowSeparatLines ; is.Begin /IOBLOCK")) << tb;
    EXPECT_EQ(menu(5), "<none>");

    // A layer with ENTER/EMPTY that is on when its plan type is entered is switched off.
    EXPECT_EQ(run("AuskunftNewProfile Auskunft.Planarten.Strom\n"), 0);
    EXPECT_EQ(var("Auskunft.Planarten.Strom.Layer.Leer.Ein"), "0");
    EXPECT_FALSE(has(menu(1), "Layer|Leer [x]")) << menu(1);
}

// Started a second time, the enquiry has each entry once: a user who starts it again sees no doubled layers.
TEST_F(Menus, StartedTwiceEveryEntryIsThereOnce) {
    ASSERT_EQ(run("AuskunftStart\n"), 0);
    // Copies of the first state, taken before the second start changes the menus.
    std::string once = menu(1), onceTools = menu(3);
    ASSERT_EQ(run("AuskunftStart\n"), 0);
    // The entries whose caption is `part` (a line of the listing begins with the caption).
    auto count = [](const std::string& text, const std::string& part) {
        // A line counts if the text is followed by its end, a blank or a bar. "Layer|Kabel" thus
        // finds "Layer|Kabel [x] = ..." but would not find "Layer|Kabelnetz", and "Layer
        // Kabel|Hilfe" finds the button whose icon number follows after a bar.
        std::size_t n = 0;
        std::istringstream in(text);
        for (std::string l; std::getline(in, l);)
            if (l.compare(0, part.size(), part) == 0 &&
                (l.size() == part.size() || l[part.size()] == ' ' || l[part.size()] == '|'))
                ++n;
        return n;
    };
    std::string twice = menu(1), twiceTools = menu(3);
    for (const char* entry : {"Layer|Kabel", "Planarten|Stromnetz", "Suchen|Adresssuche", "Themen|Basis"})
        EXPECT_EQ(count(twice, entry), 1u) << entry << "\n" << twice;
    for (const char* button : {"Layer Kabel|Hilfe", "Suche Adresssuche|Hilfe", "Einstellungen|Hilfe"})
        EXPECT_EQ(count(twiceTools, button), 1u) << button << "\n" << twiceTools;
    // Sorted, so that the second start may bring the entries in another order. Captions, check
    // marks and commands still have to agree line by line.
    auto lines = [](const std::string& text) {
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string l; std::getline(in, l);)
            out.push_back(l);
        std::sort(out.begin(), out.end());
        return out;
    };
    // Goes further than the counts above: a doubled, lost or changed entry shows up here even if
    // no list names it.
    EXPECT_EQ(lines(twice), lines(once));
    EXPECT_EQ(lines(twiceTools), lines(onceTools));
}

TEST_F(Menus, PickingAThemeEntryRunsItsCommand) {
    // The directory variable ends in a slash, and the theme's batch is found below it as
    // "Themen/Basis.cmd".
    std::filesystem::path batch = plans / "batch";
    set("PLM$BATCH", batch.string() + "/");
    writeFile(batch / "Themen" / "Basis.cmd", "Echo Thema Basis gestartet\n");
    ASSERT_EQ(run("AuskunftStart\n"), 0);
    // Drops what the start printed, so the text found below can only come from the picked entry.
    Output::take();
    // The entry is picked by its path of captions, and its stored command runs at once.
    EXPECT_EQ(IOmenuPick(DBgetIOpipes(ctx), 1, -2, "Themen|Basis"), 0);
    EXPECT_TRUE(has(Output::take(), "Thema Basis gestartet"));
    // The pick leaves the theme's name in this variable. Setting it to empty afterwards also
    // enters it for TearDown.
    EXPECT_EQ(var("Auskunft.CurrentThema"), "Basis");
    set("Auskunft.CurrentThema", "");
    // A path that leads to no entry gives 1.
    EXPECT_EQ(IOmenuPick(DBgetIOpipes(ctx), 1, -2, "Themen|Gibtsnicht"), 1);
}

TEST_F(Menus, NewProfileSwitchesPlanTypesWithTheirBatches) {
    ASSERT_EQ(run("AuskunftStart\n"), 0);
    Output::take();
    EXPECT_EQ(run("AuskunftNewProfile Auskunft.Planarten.Gas\n"), 0);
    std::string out = Output::take();
    // The required order is pre-stop and stop of the old plan type, then start of the new one. The
    // three texts differ enough that none is found inside another.
    std::size_t pre = out.find("Strom vor dem Stop"), stop = out.find("Strom stop"), start = out.find("Gas start");
    // Checked apart from the order because npos is the largest value: a missing start text would
    // otherwise pass as coming last.
    EXPECT_TRUE(pre != std::string::npos && stop != std::string::npos && start != std::string::npos) << out;
    EXPECT_TRUE(pre < stop && stop < start) << out;
    EXPECT_EQ(var("Auskunft.Planart"), "Auskunft.Planarten.Gas");
    std::string m = menu(1);
    // Gas has no searches, themes or settings bar, so anything of these still found was left over
    // from Strom.
    EXPECT_FALSE(has(m, "Adresssuche")) << m;
    EXPECT_FALSE(has(m, "Themen|Basis")) << m;
    // Rohr has no switch variable and is therefore on.
    EXPECT_TRUE(has(m, "Layer|Rohr [x]")) << m;
    EXPECT_FALSE(has(menu(3), "Einstellungen")) << menu(3);
    // The old plan type's buttons go by their names too, not only its menu entries.
    EXPECT_FALSE(has(menu(3), "Suche Adresssuche")) << menu(3);

    // A pre-stop batch that answers 10 keeps the plan type.
    set("Auskunft.Planarten.Gas.preStopbatch", "m_add 4 6");
    // The batch adds 4 and 6 and so answers 10. Keeping the plan type is no error: the command
    // still gives 0, and the caller has to look at "Auskunft.Planart" to see whether the switch
    // took place.
    EXPECT_EQ(run("AuskunftNewProfile Auskunft.Planarten.Strom\n"), 0);
    EXPECT_EQ(var("Auskunft.Planart"), "Auskunft.Planarten.Gas");
    // The menus stay with the plan type as well; they are not taken down before the pre-stop batch
    // has answered.
    EXPECT_TRUE(has(menu(1), "Layer|Rohr")) << menu(1);
    EXPECT_EQ(run("AuskunftNewProfile\n"), 1);
}

TEST_F(Menus, ASinglePlanTypeBecomesCurrentAndTheSetupListsThePlanTypes) {
    set("Auskunft.Planartenliste", "Strom");
    set("Auskunft.Planart", "");
    // With no current plan type and a list of just one, the start makes that one current and
    // writes its full variable name.
    ASSERT_EQ(run("AuskunftStart\n"), 0);
    EXPECT_EQ(var("Auskunft.Planart"), "Auskunft.Planarten.Strom");
    EXPECT_EQ(var("Installed.Auskunft"), "1");
    Output::take();
    EXPECT_EQ(run("AuskunftSetup\n\n"), 0);
    std::string out = Output::take();
    // The list box is printed with its selected text and its entries. Gas still has its variables,
    // but it is missing because the plan type list no longer names it.
    EXPECT_TRUE(has(out, "100 LISTBOX \"\" = \"Strom\" {Strom}")) << out;
}

} // namespace

namespace {

// A dialog with two empty drop-down lists, fields 106 and 107, and helpers that read the entry
// count, the selected index and the content of a field.
class ListFill : public SessionTest {
  protected:
    // The command lines of the steps contain this number as text, so both have to stay the same.
    static constexpr DialogId kId = 4712;
    void SetUp() override {
        SessionTest::SetUp();
        MemText t{};
        ASSERT_EQ(IOdialogStart(&t), 0);
        IOdialogFrameStart(&t, 0, 0, 1, 1, -2, "", "WS_VISIBLE");
        for (int field : {106, 107})
            IOdialogAnyStart(&t, "COMBOBOX", "", 10, 10, 80, 60, field, "", "CBS_DROPDOWNLIST | WS_VISIBLE",
                             nullptr);
        IOdialogAnyEnd(&t);
        IOdialogFrameEnd(&t);
        IOdialogEnd(&t);
        ASSERT_EQ(IOdialog(DBgetIOpipes(ctx), t.text, "Liste", "", 0, 0, 100, 100, kId, -2), 0);
        // The template is released only after the dialog was made from it.
        SYSmemMerkerRemove(&t);
    }
    void TearDown() override {
        IOdeleteDialog(DBgetIOpipes(ctx), kId);
        SessionTest::TearDown();
    }
    // Expects the query to succeed. If it fails, the test is marked as failed but goes on with the
    // zeroed record.
    DialogFieldRecord info(int field) {
        DialogFieldRecord r{};
        EXPECT_EQ(IOdialogFieldInfo(DBgetIOpipes(ctx), kId, field, &r), 0);
        return r;
    }
    std::string content(int field) {
        char* c = IOdialogFieldContent(DBgetIOpipes(ctx), kId, field);
        std::string s = c ? c : "<none>";
        Free(c);
        return s;
    }
};

} // namespace

// The switches of a fill say what happens to each entry: sorted in, selected, deselected, deleted.
TEST_F(ListFill, SwitchesActOnTheEntriesAndTextsStayTexts) {
    // The steps build on one another and can't be reordered. The first gives Nord and Sued, /SORT
    // puts Mitte in front at index 0, and /DESELECT sets the index to -1 but leaves the content.
    // Without Nord, "Delete" and "Select" make four entries, and Sued is then selected at index 1.
    // Removing "Delete" leaves three, and deleting the absent "Fehlt" changes nothing and is no
    // error.
    struct Step {
        const char* line;
        int entries, selected;
        const char* content;
    } steps[] = {
        {"io_fillListbox 4712 106-107 Nord Sued", 2, -1, ""},
        {"io_fillListbox 4712 106 Mitte /SORT /SELECT", 3, 0, "Mitte"},
        {"io_fillListbox 4712 106 /DESELECT Mitte", 3, -1, "Mitte"},
        {"io_fillListbox 4712 106 Nord /DELETE", 2, -1, "Mitte"},
        // A text that reads like a switch word is an entry.
        {"io_fillListbox 4712 106 Delete Select", 4, -1, "Mitte"},
        {"io_fillListbox 4712 106 Sued /FLAGS/1073741824", 4, 1, "Sued"},
        {"io_fillListbox 4712 106 Delete /DEL", 3, 1, "Sued"},
        {"io_fillListbox 4712 106 Fehlt /DELETE", 3, 1, "Sued"},
    };
    // The command line is the message of each check, because the loop would otherwise not tell
    // which step failed.
    for (const Step& s : steps) {
        EXPECT_EQ(run(std::string(s.line) + "\n"), 0) << s.line;
        EXPECT_EQ(info(106).entries, s.entries) << s.line;
        EXPECT_EQ(info(106).selected, s.selected) << s.line;
        EXPECT_EQ(content(106), s.content) << s.line;
    }
    // The first line fills the field range 106-107. The later ones name 106 alone, so field 107
    // still holds Nord and Sued.
    EXPECT_EQ(info(107).entries, 2) << "only the first fill named field 107";
}

namespace {

// A layer whose directory holds sub-registers below a folder "Bezirke": the layer menu offers each sub-folder,
// and picking one shows that sub-folder alone, picking it again hides the folder.
class SubFolders : public EnquirySession {
  protected:
    std::vector<std::string> names;
    // Path of the layer's own register without a file extension, as the register functions take
    // it.
    std::string reg300;

    void SetUp() override {
        EnquirySession::SetUp();
        // The layer's format is PV, not a plan format: its directory contains further registers,
        // which in turn lead to the RUZ files.
        ASSERT_EQ(run("Planverwaltung LAYER 300 1000 0.001 300 1 D 0 0 W 0 PV\n"), 0) << Output::take();
        reg300 = (plans / "300" / "GDVdefault").string();
        // Three plans side by side: N1 from x = 0 to 10, S1 from 20 to 30 and S2 from 40 to 50.
        // Sued gets two, which later shows that a folder is offered once and not once per plan.
        for (auto [folder, plan, x] : {std::tuple{"Nord", "N1", 0.0}, {"Sued", "S1", 20.0}, {"Sued", "S2", 40.0}})
            subPlan(folder, plan, x);
        // The rows of the sub-folders in the layer's register. Their extent of 0 to 50 by 0 to 10
        // covers the three plans, so the rows themselves rule none of them out.
        for (const char* row : {"Bezirke/Nord", "Bezirke/Sued"})
            ASSERT_EQ(DBgdvInsertPlan(ctx, row, 0, 0, 50, 10, 300, reg300.c_str(), 0, 0, 0, 0, 0), 0);
        for (auto [k, v] : std::initializer_list<std::pair<const char*, const char*>>{
                 {"Auskunft.Planart", "Auskunft.Planarten.Strom"},
                 {"Auskunft.Planartenliste", "Strom"},
                 {"Auskunft.Planarten.Strom.Layerliste", "Netz"},
                 {"Auskunft.Planarten.Strom.Layer.Netz.Verzeichnis", "300"},
                 {"Auskunft.Planarten.Strom.Layer.Netz.Datenformat", "PV"},
                 {"Auskunft.Planarten.Strom.Layer.Netz.DisplayParams", " SELSUBFOLDER SELSWITCHDIR:Bezirke\\ "}})
            set(k, v);
        Output::take();
    }
    void TearDown() override {
        for (const std::string& n : names)
            DBsetVariableText(ctx, n.c_str(), "", 8);
        // The enquiry writes this variable itself. It never passes through set() and has to be
        // cleared by name.
        DBsetVariableText(ctx, "Auskunft.Planarten.Strom.Layer.Netz.TempSelliste", "", 8);
        for (const char* e : {"Planarten", "Suchen", "Themen", "Layer"})
            IOdeleteItemFromMenu(DBgetIOpipes(ctx), 1, -2, e);
        EnquirySession::TearDown();
    }
    void set(const std::string& name, const std::string& value) {
        names.push_back(name);
        DBsetVariableText(ctx, name.c_str(), value.c_str(), 8);
    }
    // A RUZ plan in the sub-register of Bezirke/<folder>.
    void subPlan(const std::string& folder, const std::string& plan, double x) {
        std::filesystem::path dir = plans / "300" / "Bezirke" / folder;
        std::string reg = (dir / "GDVdefault").string();
        // The sub-register is made with the folder's first plan. The second plan of Sued finds it
        // there and just adds its row.
        if (!std::filesystem::exists(dir / "GDVdefault.dbf")) {
            std::filesystem::create_directories(dir);
            ASSERT_EQ(DBgdvNewDatabase(reg.c_str()), 0);
            // Inside the sub-register the plans belong to a layer with the same number 300, but
            // with the format RUZ.
            ASSERT_EQ(DBgdvInsertLayer(ctx, 300, 1000, 0.001, folder.c_str(), 1, 'R', 0, 0, 'W', 0, "RUZ",
                                       reg.c_str()),
                      0);
        }
        std::filesystem::path f = dir / (plan + ".RUZ");
        writeFile(f, ruzPlan(plan, x, 0, x + 10, 10));
        std::filesystem::last_write_time(f, std::filesystem::last_write_time(f) - std::chrono::minutes(10));
        // The row goes into the sub-register named by the path, not into the layer's own register.
        ASSERT_EQ(DBgdvInsertPlan(ctx, plan.c_str(), x, 0, x + 10, 10, 300, reg.c_str(), 0, 0, 0, 0, 0), 0);
    }
    std::string menu() {
        char* t = IOmenuText(DBgetIOpipes(ctx), 1, -2);
        std::string s = t ? t : "<none>";
        Free(t);
        return s;
    }
    std::string filter() {
        DBSegment* s = DBsegmentFromID(ctx, 300);
        char* v = s ? DBreturnAttributeValue(s, "$inf.FILTER") : nullptr;
        std::string f = v ? v : "<none>";
        Free(v);
        return f;
    }
    static bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
    // The entries of a menu text with that caption.
    static int entries(const std::string& menuText, const std::string& caption) {
        int n = 0;
        std::istringstream in(menuText);
        for (std::string line; std::getline(in, line);)
            if (line.rfind(caption + " = ", 0) == 0 || line.rfind(caption + " [x] = ", 0) == 0) ++n;
        return n;
    }
};

TEST_F(SubFolders, EachSubFolderIsAnEntryThatShowsItAloneAndHidesTheFolderWhenPickedAgain) {
    DBzoomAbsolut(ctx, 30, 10, -2);
    // The point (25, 5) is the middle of the area in which the three plans lie.
    DBmoveAbsolut(ctx, 25, 5, -2);
    ASSERT_EQ(run("AuskunftStart\n"), 0);
    std::string out = Output::take();
    EXPECT_TRUE(has(out, "Verzeichnis: 300, Layer 300\n")) << out;
    std::string m = menu();
    // The sub-menu's caption is "Verzeichnisse" with the folder from SELSWITCHDIR joined to it,
    // and the sub-folders follow as its entries.
    std::string nord = "Layer|Netz|VerzeichnisseBezirke|Nord", sued = "Layer|Netz|VerzeichnisseBezirke|Sued";
    EXPECT_TRUE(has(m, nord + " = c_if ")) << m;
    EXPECT_TRUE(has(m, sued + " = c_if ")) << m;
    EXPECT_EQ(entries(m, sued), 1) << "Sued holds two plans and is offered once\n" << m;
    // The list of the sub-folders offered is kept in this variable, separated by commas.
    char* kept = DBgetVariableTextLong(ctx, "Auskunft.Planarten.Strom.Layer.Netz.TempSelliste", "", 8);
    EXPECT_STREQ(kept, "Nord,Sued");
    Free(kept);
    // Loaded without a filter: every plan of the layer.
    ASSERT_EQ(run("AuskunftWorkproc RELOAD\n"), 0) << Output::take();
    EXPECT_EQ(loaded(300), "N1 S1 S2");

    // The entry is a reference to one of the two strings above, which live longer than the array.
    // The rows depend on their order, because what a pick does depends on the one before.
    struct Pick {
        const std::string& entry;
        const char* filter;
        bool nordChecked, suedChecked;
        const char* plans;
    } picks[] = {
        {nord, "*Bezirke[/\\]Nord[/\\]*", true, false, "N1"},
        {sued, "*Bezirke[/\\]Sued[/\\]*", false, true, "S1 S2"},
        {sued, "^(*Bezirke[/\\]*)", false, false, ""},
        {nord, "*Bezirke[/\\]Nord[/\\]*", true, false, "N1"},
    };
    // Picking Nord shows N1. Picking Sued replaces that by S1 and S2 rather than adding to it.
    // Sued once more negates the filter for the whole folder and leaves nothing loaded, and Nord
    // then brings N1 back.
    for (const Pick& p : picks) {
        EXPECT_EQ(IOmenuPick(DBgetIOpipes(ctx), 1, -2, p.entry.c_str()), 0) << p.entry;
        std::string said = Output::take();
        // The part "[/\]" accepts either slash, so the filter fits whichever one a plan name uses.
        EXPECT_EQ(filter(), p.filter) << p.entry << "\n" << said;
        m = menu();
        EXPECT_EQ(has(m, nord + " [x]"), p.nordChecked) << m;
        EXPECT_EQ(has(m, sued + " [x]"), p.suedChecked) << m;
        // The pick loads again by itself; no RELOAD is run between the filter change and this
        // check.
        EXPECT_EQ(loaded(300), p.plans) << p.entry << "\n" << said;
    }

    // Leaving the plan type removes the entries it added.
    ASSERT_EQ(run("AuskunftNewProfile Auskunft.Planarten.Strom\n"), 0);
    m = menu();
    // Entries that were not removed on leaving would be counted twice here.
    EXPECT_EQ(entries(m, sued), 1) << "built again, once\n" << m;
}

TEST_F(SubFolders, AFilterThatNoPlanNameHoldsGivesNoEntries) {
    set("Auskunft.Planarten.Strom.Layer.Netz.DisplayParams", " SELSWITCHDIR:Gibtsnicht\\ ");
    // The parameters are changed before the start, since that is when the sub-folder entries are
    // made.
    ASSERT_EQ(run("AuskunftStart\n"), 0);
    std::string m = menu();
    EXPECT_FALSE(has(m, "Gibtsnicht")) << m;
    // The layer itself stays in the menu and switched on; only the sub-folder entries are missing.
    EXPECT_TRUE(has(m, "Layer|Netz [x]")) << m;
}

} // namespace
