// The enquiry layer tree: layers of the current plan type with their selections, directories and loaded
// plans, reference layers, the reverse order, the not-identifiable switch; the loaded-tables tree and the
// directories of path variables.
#include "fixture.h"

using namespace auskunft_test;

namespace {

// The command lines below spell this number out, as in "AuskunftLayers 77 100", so a change here
// has to be made in them as well.
constexpr DialogId kDialog = 77;

// Both layer kinds are loaded and the plan type has three layers: Kabel with its own settings, Gas
// with a reference, and Leer, which is invisible. Segment 12 belongs to no layer at all. The
// expected listings follow from this state, so a change to it shifts nearly every expectation
// below.
class LayerTree : public EnquirySession {
  protected:
    void SetUp() override {
        EnquirySession::SetUp();
        ruzPlans({{"West", 0, 0, 100, 100}, {"Mitte", 150, 0, 250, 100}});
        // The commands fill a field of a dialog that already exists, so the tree has to be up
        // before a test runs one.
        ASSERT_TRUE(showTree(kDialog));
        set("Auskunft.Planart", "Auskunft.Planarten.Strom");
        set("Auskunft.Planarten.Strom.Layerliste", "Kabel,Gas,Leer");
        set("Auskunft.Planarten.Strom.Layer.Kabel.Verzeichnis", "151");
        set("Auskunft.Planarten.Strom.Layer.Kabel.Selektionen", "Hoch,Nieder,Mittel");
        set("Auskunft.Planarten.Strom.Layer.Kabel.Selektion.Nieder.invisible", "1");
        set("Auskunft.Planarten.Strom.Layer.Kabel.Selektion.Mittel.Ein", "0");
        // Gas takes its switches from another plan type's layer, but keeps its own (empty) selections.
        set("Auskunft.Planarten.Strom.Layer.Gas.reference", "Auskunft.Planarten.Gas.Layer.Leitung");
        set("Auskunft.Planarten.Strom.Layer.Gas.Selektionen", "");
        set("Auskunft.Planarten.Gas.Layer.Leitung.Verzeichnis", "150,151,152");
        set("Auskunft.Planarten.Gas.Layer.Leitung.Ein", "0");
        set("Auskunft.Planarten.Gas.Layer.Leitung.Selektionen", "Druck");
        set("Auskunft.Planarten.Strom.Layer.Leer.Invisible", "1");
        // The helper builds the plan in segment 64002 and deletes that segment again. What stays
        // is the file and its register row, and the plan enters the work file only through the
        // load that follows.
        shpPlan("Ost", 100, 0, 200, 50);
        // The range 0 to 300 by 0 to 100 meets West, Mitte and Ost, so segment 150 gets two plans
        // and segment 151 gets "Ost.shp".
        ASSERT_EQ(run("LoadArea 150,151 0 0 300 100 FORMAT/PV\n"), 0);
        // No register layer stands behind segment 12, and its plan has no directory. It is the
        // case of a segment that the tree can list only after the layers, as "012|Skizze".
        DBSegment* other = DBaddSegment(ctx, 12);
        DBaddPlan(other, "Skizze", 1, 0, 0, 1000, 1, 1, "", 1, 0, 0, 3, "", 0.001);
        Output::take();
    }
    // Clears the variables that the base class doesn't clear. The selections of Gas are missing
    // from the list because SetUp already left them empty.
    void TearDown() override {
        IOdeleteDialog(DBgetIOpipes(ctx), kDialog);
        for (const char* v :
             {"Auskunft.Planarten.Strom.Layer.Kabel.Selektionen",
              "Auskunft.Planarten.Strom.Layer.Kabel.Selektion.Nieder.invisible",
              "Auskunft.Planarten.Strom.Layer.Kabel.Selektion.Mittel.Ein",
              "Auskunft.Planarten.Strom.Layer.Gas.reference",
              "Auskunft.Planarten.Gas.Layer.Leitung.Verzeichnis", "Auskunft.Planarten.Gas.Layer.Leitung.Ein",
              "Auskunft.Planarten.Gas.Layer.Leitung.Selektionen",
              "Auskunft.Planarten.Strom.Layer.Leer.Invisible"})
            DBsetVariableText(ctx, v, "", 8);
        EnquirySession::TearDown();
    }
    void set(const char* name, const char* value) { DBsetVariableText(ctx, name, value, 8); }
    // A dialog with one tree field, 100.
    bool showTree(DialogId id) {
        MemText t{};
        IOdialogStart(&t);
        IOdialogFrameStart(&t, 0, 0, 1, 1, -2, "", "WS_VISIBLE");
        IOdialogAnyStart(&t, "SysTreeView32", "", 10, 10, 80, 60, 100, "", "WS_CHILD | WS_VISIBLE", nullptr);
        IOdialogAnyEnd(&t);
        IOdialogFrameEnd(&t);
        IOdialogEnd(&t);
        // The result is kept in a variable because the template text must stay alive until the
        // dialog is built and is released only afterwards.
        bool shown = IOdialog(DBgetIOpipes(ctx), t.text, "Baum", "", 0, 0, 100, 100, id, -2) == 0;
        SYSmemMerkerRemove(&t);
        return shown;
    }
    // The entries of a dialog's field 100 in order, read by picking each in turn; the field is emptied.
    std::string entries(DialogId dialog = kDialog) {
        // The record starts zeroed and its entry count drives the loop, so a count of zero gives
        // an empty string.
        DialogFieldRecord r{};
        IOdialogFieldInfo(DBgetIOpipes(ctx), dialog, 100, &r);
        std::string out;
        for (int i = 0; i < r.entries; ++i) {
            // Entries are addressed by their zero-based index, and the field content is then the
            // text of the picked one. This moves the selection, so a test that checks the selected
            // entry has to read it before calling this helper.
            IOdialogAnswer(DBgetIOpipes(ctx), dialog, ("100=#" + std::to_string(i)).c_str());
            char* c = IOdialogFieldContent(DBgetIOpipes(ctx), dialog, 100);
            // The separator between entries has blanks around its bar, while the bar between tree
            // levels has none: "Kabel | Kabel|Hoch" is two entries. An entry without content shows
            // as "?".
            out += (i ? " | " : "") + std::string(c ? c : "?");
            Free(c);
        }
        // Emptying the field lets a test run several commands in a row and see just the entries of
        // the latest one.
        IOdialogDeleteListboxEntries(DBgetIOpipes(ctx), dialog, 100);
        return out;
    }
};

// Nieder and Leer are left out because they are invisible, while Mittel is listed although it is
// switched off. Gas shows no "Druck": its own empty selection list wins over the one of the layer
// it refers to.
TEST_F(LayerTree, ListsLayersAndVisibleSelectionsOfThePlanType) {
    EXPECT_EQ(run("AuskunftLayers 77 100\n"), 0);
    EXPECT_EQ(entries(), "Kabel | Kabel|Hoch | Kabel|Mittel | Gas");
    // The reverse order turns the layers round but leaves the selections of Kabel in their order.
    // The number stands before the last part of the entry, 10 at layers and 11 at selections.
    EXPECT_EQ(run("AuskunftLayers 77 100 /reverse /numbers\n"), 0);
    EXPECT_EQ(entries(), "10:Gas | 10:Kabel | Kabel|11:Hoch | Kabel|11:Mittel");
}

TEST_F(LayerTree, DetailsShowDirectoriesPlansAndTheSegmentsNoLayerShowed) {
    char ref[40];
    // SELECT/ takes the plan as a printed object reference, so West must already be loaded when
    // the reference is formed.
    SYSformatObjectRef(DBplanOfSegmentByName(DBsegmentFromID(ctx, 150), "West"), ref);
    EXPECT_EQ(run(std::string("AuskunftLayers 77 100 /details /numbers SELECT/") + ref + "\n"), 0);
    // The marked plan's second entry, without the number prefix, is the selected one.
    char* selected = IOdialogFieldContent(DBgetIOpipes(ctx), kDialog, 100);
    // Read before entries() is called, since that picks every entry in turn and would lose the
    // selection made by SELECT/.
    EXPECT_STREQ(selected, "150|West");
    Free(selected);
    // Segment 150 is no layer segment of a directory: it shows among the segments no layer showed.
    EXPECT_EQ(
        entries(),
        "10:Kabel | Kabel|11:Hoch | Kabel|11:Mittel | Kabel|12:Layer|13:151 | Kabel|Layer|151|14:Ost.shp | "
        "10:Gas | Gas|12:Layer|13:151 | Gas|Layer|151|14:Ost.shp | 17:12 | 012|18:Skizze | 17:150 | "
        "150|18:Mitte | 150|18:West | 150|West");
    // Here the reverse order also reaches the remaining segments and their plans: 150 comes before
    // 12, and West before Mitte. Icon entries begin with a bar, three for Gas with its directories
    // 150, 151 and 152, and one for Kabel.
    EXPECT_EQ(run("AuskunftLayers 77 100 /details /reverse /ICONS\n"), 0);
    // Every directory of a layer gives its icon entry: 150 (no layer segment) and 152 (not loaded) too.
    EXPECT_EQ(entries(),
              "Gas | |Gas | |Gas | Gas|Layer|151 | Gas|Layer|151|Ost.shp | |Gas | Kabel | Kabel|Hoch | "
              "Kabel|Mittel | |Kabel | Kabel|Layer|151 | Kabel|Layer|151|Ost.shp | 150 | |150 | 150|West | "
              "150|Mitte | 12 | |12 | 012|Skizze");
}

TEST_F(LayerTree, ADirectoryNamedLikeTheLayerTakesThePlansNode) {
    // The layer has the number 152 but the directory "Strassen", so number and directory name can
    // be told apart in what follows.
    ASSERT_EQ(run("Planverwaltung LAYER 152 1000 0.001 Strassen 1 R 0 0 W 0 RUZ\n"), 0) << Output::take();
    // Written by hand because ruzFile() writes into the directory of layer 150. The file time is
    // set back ten minutes for the same reason as there.
    writeFile(plans / "Strassen" / "Allee.RUZ", ruzPlan("Allee", 0, 0, 10, 10));
    std::filesystem::last_write_time(plans / "Strassen" / "Allee.RUZ",
                                     std::filesystem::last_write_time(plans / "Strassen" / "Allee.RUZ") -
                                         std::chrono::minutes(10));
    ASSERT_EQ(run("Planverwaltung ADDPLANS 152 LOADER/RUZ\nLoadArea Strassen 0 0 5 5 FORMAT/PV\n"), 0)
        << Output::take();
    // The load named the directory, yet the plan lands in the segment with the layer's number.
    EXPECT_EQ(loaded(152), "Allee");
    set("Auskunft.Planarten.Strom.Layerliste", "Strassen");
    set("Auskunft.Planarten.Strom.Layer.Strassen.Verzeichnis", "STRASSEN");
    EXPECT_EQ(run("AuskunftLayers 77 100 /details\n"), 0);
    // "STRASSEN" matches the layer name without regard to case, and the plans hang under "Pläne"
    // instead of under a directory node. Segment 151 moves to the end because Kabel is no longer
    // in the layer list.
    EXPECT_EQ(entries(),
              "Strassen | Strassen|Pläne | Strassen|Pläne|Allee | 12 | 012|Skizze | 150 | 150|Mitte | "
              "150|West | 151 | 151|Ost.shp");
    set("Auskunft.Planarten.Strom.Layer.Strassen.Verzeichnis", "");
}

TEST_F(LayerTree, NoIdentifySetsTheBitOfTheLayersSegments) {
    // The layer name leads to its directory 151 and from there to segment 151, whose state word
    // gets the bit with value 2.
    EXPECT_EQ(run("AuskunftLayers 77 100 NOIDENTIFY/1 LAYER/Kabel\n"), 0);
    SegmentSettings ss{};
    DBreturnSegmentSettings(DBsegmentFromID(ctx, 151), &ss, 1);
    EXPECT_TRUE(ss.stateWord & 2);
    EXPECT_EQ(entries(), "|Kabel");
    // "12" is no layer of the plan type, so the name is taken as the segment's own number.
    EXPECT_EQ(run("AuskunftLayers 77 100 NOIDENTIFY/1 LAYER/12\n"), 0);
    DBreturnSegmentSettings(DBsegmentFromID(ctx, 12), &ss, 1);
    EXPECT_TRUE(ss.stateWord & 2);
    EXPECT_EQ(entries(), "|12");
    EXPECT_EQ(run("AuskunftLayers 77 100 NOIDENTIFY/0 LAYER/Kabel\n"), 0);
    DBreturnSegmentSettings(DBsegmentFromID(ctx, 151), &ss, 1);
    EXPECT_FALSE(ss.stateWord & 2);
    // Without a field number the command fails.
    EXPECT_EQ(run("AuskunftLayers 77\n"), 1);
}

TEST_F(LayerTree, LoadedTablesAndPathDirectories) {
    IOdeleteDialog(DBgetIOpipes(ctx), kDialog);
    // ViewLoadedTables2 is given neither dialog nor field. Its entries arrive in field 100 of
    // dialog 501, which therefore has to exist under exactly that number.
    ASSERT_TRUE(showTree(501));
    EXPECT_EQ(run("ViewLoadedTables2\n"), 0);
    EXPECT_EQ(entries(501),
              "Layer | Layer|012 | Layer|012|Skizze | Layer|150 | Layer|150|Mitte | Layer|150|West | "
              "Layer|151 | Layer|151|Ost.shp");
    // TearDown removes only dialog 77, so this one is deleted here.
    IOdeleteDialog(DBgetIOpipes(ctx), 501);
    // The variable is found by its lower-case name, and the directory comes back with a closing
    // slash. An unknown variable or a missing argument gives ".\" instead.
    EXPECT_EQ(runText("io_DirName plm$dbb\n"), plans.string() + "/");
    EXPECT_EQ(runText("io_DirName PLM$NIRGENDS /STANDARD\n"), ".\\");
    EXPECT_EQ(runText("io_DirName\n"), ".\\");
}

} // namespace
