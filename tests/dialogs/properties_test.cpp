// Properties: the dialogs of objects and elements, shown with their generated rows and answered from the
// session's input; what the answers change is read back from the work file.
#include <gtest/gtest.h>

#include <string>

#include "session_fixture.h"
#include "workfile_helpers.h"

using namespace dialogs_test;

namespace {

// The last printing of a dialog in the output, from its head line ("Dialog <id>: title (x, y, w x h)") to the
// next head line. The dialogs of Properties are named by their item's reference ("PTR_...").
std::string lastShown(const std::string& out, DialogId id) {
    char ref[32] = "";
    SYSformatObjectRef(reinterpret_cast<const DBItem*>(id), ref);
    std::string head = "Dialog " + std::string(ref) + ":";
    for (std::size_t at = out.rfind(head); at != std::string::npos;
         at = at ? out.rfind(head, at - 1) : std::string::npos) {
        std::size_t end = out.find('\n', at);
        std::string line = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (line.empty() || line.back() != ')') continue;
        std::size_t next = out.find("\nDialog ", at + 1);
        return out.substr(at, next == std::string::npos ? std::string::npos : next - at);
    }
    return "";
}

struct House {
    DBPlan* plan = nullptr;
    DBObject* object = nullptr;
    DBString* outline = nullptr;
};

// A house of the class "Wohnhaus" (keys 80, memberships 81 and 82), member of 82, with two class
// attributes, one extra information element and an outline.
House makeHouse() {
    static bool classes = false;
    if (!classes) {
        addClass("Wohnhaus", {80, -81, -82},
                 {{"ELN.AStrasse", "Straße"},
                  {"ELN.AHausnr", "Hausnummer"},
                  {"ELV.AHausnr", "5"},
                  {"ELN.A.intern", "verborgen"},
                  {"ELN.PUmriss", "Gebäudeumriss"}});
        addClass("Garten", {81}, {{"altname", "Garten mit Zaun"}});
        addClass("Keller", {82});
        classes = true;
    }
    static int count = 0;
    House h;
    h.plan = openPlan(260, ("Haeuser" + std::to_string(++count)).c_str());
    int16_t keys[] = {80, 82};
    h.object = DBaddObject(h.plan, keys, 2);
    addInfo(h.object, "Strasse", "Hauptstr. 1");
    addInfo(h.object, "Bemerkung", "alt");
    addInfo(h.object, ".versteckt", "x");
    h.outline = DBaddString(h.object, 0, 3, 0);
    double a[3] = {100.123456, 200.5, 0}, b[3] = {110, 210, 0};
    DBaddPointExisting(h.outline, a, 1, 0, 0, 0);
    DBaddPointExisting(h.outline, b, 1, 0, 0, 0);
    DBsetOpenObject(session(), h.object);
    return h;
}

} // namespace

TEST(PropertiesObject, RowsOfTheClassAndTheObjectAreShownAndApplied) {
    House h = makeHouse();
    DialogId id = reinterpret_cast<DialogId>(h.object);
    std::string out;
    EXPECT_EQ(run("Properties /OBJECT\n"
                  "150\n151\n"
                  "301=Neben\"str 2\n301\n"
                  "303=7\n303\n"
                  "401=neu\n"
                  "\n",
                  &out),
              0);
    std::string shown = lastShown(out, id);
    // One row of memberships, two attribute rows and one extra row make the dialog 56 units higher.
    EXPECT_TRUE(has(shown, "Wohnhaus (0, 0, 260 x 252)")) << out;
    PlanSettings plan{};
    DBreturnPlanSettings(h.plan, &plan);
    EXPECT_TRUE(has(shown, std::string("127 EDIT \"\" = \"") + plan.name + "\"")) << shown;
    for (const char* line :
         {"150 CHECKBOX \"Garten mit Zaun\" [ ]", "151 CHECKBOX \"Keller\" [x]", "300 TEXT \"Straße\"",
          "301 EDIT \"Hauptstr. 1\" = \"Hauptstr. 1\"", "302 TEXT \"Hausnummer\"", "303 EDIT \"\" = \"\"",
          "400 TEXT \"Bemerkung\"", "401 EDIT \"alt\" = \"alt\" (gesperrt)", "122 EDIT \"\" = \"80\"",
          "102 EDIT \"\" = \"80,82\"", "129 EDIT \"\" = \"260\"", "113 EDIT \"\" = \"100.123\"",
          "115 EDIT \"\" = \"200.500\"", "117 LISTBOX \"\" = \"\" {|L|Gebäudeumriss | 4|L|String DKY 3}"})
        EXPECT_TRUE(has(shown, line)) << line << "\n" << shown;
    // Hidden attributes and elements get no row.
    EXPECT_FALSE(has(shown, "verborgen")) << shown;
    EXPECT_FALSE(has(shown, "versteckt")) << shown;
    EXPECT_TRUE(has(out, "Feld 401 ist gesperrt")) << out;

    // The boxes added 81 and took 82; the entries stored their texts.
    EXPECT_EQ(keysOf(h.object), (std::vector<int16_t>{80, 81}));
    EXPECT_EQ(infoOf(h.object, "Strasse"), "Neben\"str 2");
    EXPECT_EQ(infoOf(h.object, "Hausnr"), "7");
    EXPECT_EQ(infoOf(h.object, "Bemerkung"), "alt");
    EXPECT_EQ(DBgetOpenObject(session()), h.object);
}

TEST(PropertiesObject, NoChangeLocksTheFieldsAndKeysCanBeAppliedFromTheField) {
    House h = makeHouse();
    std::string out;
    EXPECT_EQ(run("Properties /OBJECT /NOCHANGE\n106\n\n", &out), 0);
    EXPECT_TRUE(has(out, "Feld 106 ist gesperrt")) << out;
    EXPECT_EQ(keysOf(h.object), (std::vector<int16_t>{80, 82}));
    // The key field applies what is typed into it.
    EXPECT_EQ(run("Properties /OBJECT\n102=80,81,9\n106\n"), 0);
    EXPECT_EQ(keysOf(h.object), (std::vector<int16_t>{80, 81, 9}));
    // No open object.
    DBsetOpenObject(session(), nullptr);
    EXPECT_EQ(run("Properties /OBJECT", &out), 1);
    EXPECT_TRUE(has(out, "Kein (offenes) Objekt")) << out;
    EXPECT_EQ(run("Properties /HELP", &out), 0);
    EXPECT_TRUE(has(out, "Properties /OBJECT")) << out;
}

TEST(PropertiesObject, ObjectsWithoutClassShowTheirKeys) {
    DBPlan* p = openPlan(261, "ohne");
    int16_t keys[] = {999, 998};
    DBObject* o = DBaddObject(p, keys, 2);
    addInfo(o, "Notiz", "frei");
    DBsetOpenObject(session(), o);
    std::string out;
    EXPECT_EQ(run("Properties /OBJECT\n\n", &out), 0);
    std::string shown = lastShown(out, reinterpret_cast<DialogId>(o));
    // One empty row for the keys, one extra row; the position fields of an object without one element go.
    EXPECT_TRUE(has(shown, "Objekt (0, 0, 260 x 224)")) << shown;
    EXPECT_TRUE(has(shown, "122 EDIT \"\" = \"999,998\"")) << shown;
    EXPECT_TRUE(has(shown, "102 EDIT \"\" = \"999,998\"")) << shown;
    EXPECT_TRUE(has(shown, "401 EDIT \"frei\"")) << shown;
    EXPECT_FALSE(has(shown, "113 EDIT")) << shown;
    EXPECT_FALSE(has(shown, "CHECKBOX")) << shown;
}

// The position of a one-element object has as many decimals as the plan's resolution resolves; a plan
// without a resolution shows three, and no more than ten are shown.
TEST(PropertiesObject, ThePositionHasTheDecimalsOfThePlansResolution) {
    struct Case {
        double resolution;
        const char* x;
        const char* y;
    } cases[] = {
        {0.0, "100.123", "200.250"},
        {-1.0, "100.123", "200.250"},
        {1e-12, "100.1234560000", "200.2500000000"},
        {1e-5, "100.12346", "200.25000"},
        {0.1, "100.1", "200.2"},
        {10.0, "100", "200"},
    };
    DBSegment* segment = DBsegmentFromID(session(), 262);
    if (!segment) segment = DBaddSegment(session(), 262);
    ASSERT_NE(segment, nullptr);
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.resolution);
        DBPlan* plan = DBaddPlan(segment, ("Aufloesung" + std::to_string(++n)).c_str(), 1, 0.0, 0.0, 1000.0,
                                 1000.0, 1000.0, "", 1, 0, 0, 0, "RUZ", c.resolution);
        ASSERT_NE(plan, nullptr);
        PlanSettings ps{};
        ASSERT_EQ(DBreturnPlanSettings(plan, &ps), 0);
        ASSERT_EQ(ps.resolution, c.resolution);
        int16_t keys[] = {997};
        DBObject* o = DBaddObject(plan, keys, 1);
        DBString* line = DBaddString(o, 0, 1, 0);
        double a[3] = {100.123456, 200.25, 0}, b[3] = {110, 210, 0};
        DBaddPointExisting(line, a, 3, 0, 0, 0);
        DBaddPointExisting(line, b, 1, 0, 0, 0);
        DBsetOpenObject(session(), o);
        std::string out;
        EXPECT_EQ(run("Properties /OBJECT\n\n", &out), 0);
        std::string shown = lastShown(out, reinterpret_cast<DialogId>(o));
        EXPECT_TRUE(has(shown, std::string("113 EDIT \"\" = \"") + c.x + "\"")) << shown;
        EXPECT_TRUE(has(shown, std::string("115 EDIT \"\" = \"") + c.y + "\"")) << shown;
    }
}

TEST(PropertiesTabbed, TheAttributeListWithGroupsRowsLinesAndOptionalAttributes) {
    addClass("Schule", {90},
             {{"ELN.AName", "Name"},
              {"ELN.A_DEName", "Schulname"},
              {"ELN.GLage", "Lage"},
              {"ELN.AFlur", "Flur"},
              {"ELV.AFlur", "-1"},
              {"ELN.ARaeume", "Räume"},
              {"ELV.ARaeume", "32"},
              {"ELN.ANotiz", "Notiz"},
              {"ELV.ANotiz", "64"}});
    DBPlan* p = openPlan(262, "Schulen");
    int16_t key = 90;
    DBObject* o = DBaddObject(p, &key, 1);
    addInfo(o, "Name", "Goethe");
    addInfo(o, "Raeume", "A1|10\nB2|20");
    addInfo(o, "Notiz", "Zeile1\nZeile2");
    addInfo(o, "Baujahr", "1910");
    DBsetOpenObject(session(), nullptr);
    std::string out;
    EXPECT_EQ(run("Properties /TABBED_OBJECT PTR/" + refText(o) + "\n\n", &out), 0);
    std::string shown = lastShown(out, reinterpret_cast<DialogId>(o));
    EXPECT_TRUE(has(shown,
                    "140 SysListView32 \"\" = \"\" { | Schulname|Name|Goethe | Lage | Räume | A1| |10 | "
                    "B2| |20 | Notiz | ||Zeile1 | Zeile1 | ||Zeile2 | Zeile2 | Erweiterte Daten | "
                    "Baujahr||1910 | ||}"))
        << shown;
    // The keys and the plan; the element list lies on a page not shown.
    EXPECT_TRUE(has(shown, "122 EDIT \"\" = \"90\"")) << shown;
    EXPECT_TRUE(has(shown, "127 EDIT \"\" = \"Schulen\"")) << shown;
    EXPECT_FALSE(has(shown, "133 SysListView32")) << shown;
    // All attributes: the optional one with its colour row.
    EXPECT_EQ(run("Properties /TABBED_OBJECT PTR/" + refText(o) + " /showAllQTX\n\n", &out), 0);
    shown = lastShown(out, reinterpret_cast<DialogId>(o));
    EXPECT_TRUE(has(shown, "| Lage | Flur|Flur| (#e0e0e0) | Räume |")) << shown;
    EXPECT_EQ(run("Properties /TABBED_OBJECT PTR/" + refText(p), &out), 1);
    EXPECT_TRUE(has(out, "Kein (offenes) Objekt")) << out;
}

TEST(PropertiesElement, ElementDialogsByKind) {
    House h = makeHouse();
    std::string out;
    DBsetOpenElement(session(), h.outline);
    EXPECT_EQ(run("Properties\n\n", &out), 0);
    std::string shown = lastShown(out, reinterpret_cast<DialogId>(h.outline));
    EXPECT_TRUE(has(shown, ": Linie (")) << out;
    // The keys of the owner's class.
    EXPECT_TRUE(has(shown, "109 EDIT \"\" = \"80\"")) << shown;
    EXPECT_EQ(run("Properties /NOCHANGE\n139\n\n", &out), 0);
    EXPECT_TRUE(has(out, "Feld 139 ist gesperrt")) << out;

    DBText* text = DBaddText(h.object, 2, 5, 5, 0, 0, 0, 0, 0, 0, 0, "Beschriftung", nullptr, 0, 0);
    DBsetOpenElement(session(), text);
    EXPECT_EQ(run("Properties\n\n", &out), 0);
    EXPECT_TRUE(has(out, ": Text (")) << out;
    // The element's button opens the object's dialog.
    EXPECT_EQ(run("Properties\n138\n\n\n", &out), 0);
    EXPECT_TRUE(has(out, "Wohnhaus (0, 0, 260 x 252)")) << out;

    // An information element has no dialog; no element is an error.
    DBsetOpenElement(session(), DBinfoElementOfObjectByName(h.object, "Strasse"));
    EXPECT_EQ(run("Properties", &out), 0);
    EXPECT_TRUE(has(out, "keinen Dialog")) << out;
    DBsetOpenElement(session(), nullptr);
    EXPECT_EQ(run("Properties", &out), 1);
    EXPECT_TRUE(has(out, "Kein offenes Element")) << out;
}

TEST(PropertiesElement, PointElementsAreListedWithIconSizeAndReference) {
    House h = makeHouse();
    double at[3] = {1, 2, 0};
    ASSERT_NE(DBaddPointElement(h.object, at, 2, 4, 5, 0), nullptr);
    std::string out;
    EXPECT_EQ(run("Properties /OBJECT\n\n", &out), 0);
    EXPECT_TRUE(has(out, "5|P|Pointelement Icon 10001 size 2 refpoint 0")) << out;
}

TEST(PropertiesRaster, ColourTableAndFileAreChangedFromTheDialog) {
    House h = makeHouse();
    unsigned char pixel = 0;
    DBRaster* raster =
        DBaddRasterElement(h.object, 1, 1, 1, &pixel, 0x4, 0, 0, 1, 1, nullptr, 1, "alt.tif", "TIFF", 0, 0);
    ASSERT_NE(raster, nullptr);
    DBsetOpenElement(session(), raster);
    std::string ref = refText(raster);
    auto colour = [&](int i) {
        RasterSettings s{};
        DBreturnRasterSettings(raster, &s);
        return s.colourTable.count > i ? s.colourTable.entries[i] : 0xFFFFFFFFu;
    };
    // A raster without colour table gets a grey one before its entry changes.
    EXPECT_EQ(run("Properties /CHANGE FKT/SETRASTERCOLOR INDEX/3 VALUE/0xff0000"), 0);
    EXPECT_EQ(colour(3), 0xff0000u);
    EXPECT_EQ(colour(255), 254u * 0x010101u);
    EXPECT_EQ(colour(128), 127u * 0x010101u);
    std::string out;
    EXPECT_EQ(run("Properties /CHANGE FKT/SETRASTERCOLOR INDEX/256 VALUE/1", &out), 1);
    EXPECT_TRUE(has(out, "außerhalb der Farbtabelle")) << out;
    EXPECT_EQ(run("Properties /CHANGE FKT/SETRASTERCOLOR INDEX/-1 VALUE/1"), 1);
    EXPECT_EQ(run("Properties /CHANGE FKT/SETRASTERCOLOR INDEX/2", &out), 1);
    EXPECT_TRUE(has(out, "ohne ihre Werte")) << out;
    EXPECT_EQ(run("Properties /CHANGE FKT/FARBE", &out), 1);

    // The dialog: mode 4 and bit 3 checked, the file and the first colour; the index entry reads a colour,
    // the button sets it, the file entry stores a new file name.
    EXPECT_EQ(run("Properties\n108=3\n108\n119=0x00ff00\n108=5\n142\n", &out), 0);
    std::string first = lastShown(out.substr(0, out.find("108=")), reinterpret_cast<DialogId>(raster));
    for (const char* line :
         {"114 RADIO \"Modus 4\" [x]", "113 RADIO \"Modus 2\" [ ]", "118 CHECKBOX \"Sichtbar\" [x]",
          "103 EDIT \"\" = \"alt.tif\"", "108 EDIT \"\" = \"0\"", "119 EDIT \"\" = \"0x0\""})
        EXPECT_TRUE(has(out, line)) << line << "\n" << out;
    EXPECT_TRUE(has(out, "119 EDIT \"\" = \"0xff0000\"")) << out;
    EXPECT_EQ(colour(5), 0x00ff00u);
    EXPECT_EQ(run("Properties\n103=neu/bild.tif\n103\n\n"), 0);
    RasterSettings s{};
    DBreturnRasterSettings(raster, &s);
    EXPECT_STREQ(s.file, "neu/bild.tif");
    // Every raster of the selection.
    DBObject* list[] = {h.object};
    DBselectObjectsByObjectlist(session(), SEL_NEW, list, 1);
    EXPECT_EQ(run("Properties /CHANGE FKT/SETRASTERCOLOR INDEX/7 VALUE/42 /SELECTIONLIST ID/" + ref), 0);
    EXPECT_EQ(colour(7), 42u);
}

TEST(PropertiesTabbed, SetsAndTheirEntriesHaveAListOfTheirOwn) {
    DBPlan* p = openPlan(263, "Mengen");
    int16_t key = 1;
    DBObject* owner = DBaddObject(p, &key, 1);
    addInfo(owner, "ALTNAM", "Leitungsnetz");
    DBObject* part = DBaddObject(p, &key, 1);
    DBSet* set = DBaddSet(owner, "Netz", 0);
    ASSERT_NE(set, nullptr);
    ASSERT_NE(DBaddMasterElement(part, set, 0, 0), nullptr);
    std::string out;
    EXPECT_EQ(run("Properties /TABBED_OBJECT PTR/" + refText(owner) + "\n\n", &out), 0);
    EXPECT_TRUE(
        has(lastShown(out, reinterpret_cast<DialogId>(owner)), "170 SysListView32 \"\" = \"\" {2|SET|Netz}"))
        << out;
    EXPECT_EQ(run("Properties /TABBED_OBJECT PTR/" + refText(part) + "\n\n", &out), 0);
    EXPECT_TRUE(has(lastShown(out, reinterpret_cast<DialogId>(part)),
                    "170 SysListView32 \"\" = \"\" {1|MASTER_OF|Leitungsnetz|Netz}"))
        << out;
    // In the object dialog, set entries get no row.
    DBsetOpenObject(session(), part);
    EXPECT_EQ(run("Properties /OBJECT\n\n", &out), 0);
    EXPECT_TRUE(has(lastShown(out, reinterpret_cast<DialogId>(part)), "117 LISTBOX \"\" = \"\"\n")) << out;
}
