// MigrationNAS in a session: the control file's lines and their faults, the class keys, and the merging of
// presentation objects, of objects linked by attribute and of objects lying inside others.
#include <gtest/gtest.h>

#include "nas_fixture.h"

using namespace plans_session;
using namespace nas_fixture;

namespace {

// Each test writes a control file, builds objects in plan, selects them and runs the command, then
// reads back keys, texts and which objects are still alive. The command works on the selection, so
// an object left out of select() takes no part.
class MigrationNas : public SessionTest {
  protected:
    std::filesystem::path parameters;
    DBPlan* plan = nullptr;
    void SetUp() override {
        SessionTest::SetUp();
        parameters = plans / "parameter";
        std::filesystem::create_directories(parameters);
        // The run looks for its control file in the directory this variable names, so it has to be
        // set before migrate().
        DBsetVariableText(ctx, "PLM$PARAMETER", (parameters.string() + "/").c_str(), 8);
        plan = newPlan(ctx);
    }
    // NAS is the name the command uses when no LOGFILE option is given. The extension is added
    // here, as the command does itself: LOGFILE/Fehlt looks for Fehlt.LOG.
    void control(const std::string& text, const char* name = "NAS") {
        writeFile(parameters / (std::string(name) + ".LOG"), text);
    }
    CommandResult migrate(const std::string& args = "") { return run("MigrationNAS " + args); }
};

// Whether one entry line, in its section, makes the control file bad.
struct LineCase {
    const char* name;
    const char* section;
    const char* line;
    bool bad;
};

// Joins the fixture with a LineCase parameter, so every case gets its own session and its own
// control file.
class ControlFileLines : public MigrationNas, public ::testing::WithParamInterface<LineCase> {};

TEST_P(ControlFileLines, BadLinesAreReportedWithTheirNumber) {
    const LineCase& c = GetParam();
    control(std::string("* comment\n") + c.section + "\n" + c.line + "\n");
    // An empty selection or an object without OBNR also makes the command return 1. A valid object
    // has to be selected, or the good lines would fail for another reason.
    DBObject* o = object(plan, {{"OART", "AX_Gebaeude"}, {"OBNR", "DENW01"}});
    select(ctx, {o});
    CommandResult r = migrate();
    std::string out = Output::take();
    if (c.bad) {
        EXPECT_EQ(r, 1);
        // The message repeats the line unchanged, trailing blanks included.
        EXPECT_NE(out.find("Fehler in Steuerdatei NAS.LOG !\nZeile 3: " + std::string(c.line) + "\n"),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find("Es wurden keine Daten importiert !\n\n"), std::string::npos) << out;
    } else {
        EXPECT_EQ(r, 0) << out;
        EXPECT_EQ(out.find("Fehler in Steuerdatei"), std::string::npos) << out;
    }
}

// A class rule has eight fields, split by semicolons or commas. With Global as the condition a
// value of 0 is accepted; a named attribute with 0, an empty condition or a display key of 0 is
// bad. An aggregation rule names its attribute in the third or the fourth field, or says implizit
// there. Test names may hold just letters, digits and underscores and must be unique, so the name
// field has to keep to that.
INSTANTIATE_TEST_SUITE_P(
    Lines, ControlFileLines,
    ::testing::Values(
        LineCase{"ClassRule", "$OBJEKTKLASSEN", "AX_Gebaeude;1200;7;31;Global;0; ;0", false},
        LineCase{"DisplayKeyZero", "$OBJEKTKLASSEN", "AX_Gebaeude;1200;7;0;Global;0; ;0", true},
        LineCase{"ConditionValueZero", "$OBJEKTKLASSEN", "AX_Gebaeude;1200;7;31;funktion;0; ;0", true},
        LineCase{"ConditionEmpty", "$OBJEKTKLASSEN", "AX_Gebaeude;1200;7;31;;1; ;0", true},
        LineCase{"TooFewFields", "$OBJEKTKLASSEN", "AX_Gebaeude;1200;7;31;Global;0; ", true},
        LineCase{"LowerCaseHeaderIsAnEntry", "$OBJEKTKLASSEN", "$objektklassen", true},
        LineCase{"FieldTooLong", "$OBJEKTKLASSEN",
                 "AX_Gebaeude;1200;7;31;Global;0;"
                 "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx;0",
                 true},
        LineCase{"CommaSeparated", "$OBJEKTKLASSEN", "AX_Gebaeude,1200,7,31,Global,0, ,0", false},
        LineCase{"AttributeRule", "$OBJEKTKAGGREGATION", "AX_Flurstueck;AX_Gebaeude;gehoertZu", false},
        LineCase{"AttributeOnClassB", "$OBJEKTKAGGREGATION", "AX_Flurstueck;AX_Gebaeude;;gehoertZu", false},
        LineCase{"LocationRule", "$OBJEKTKAGGREGATION", "AX_Flurstueck;AX_Gebaeude;implizit", false},
        LineCase{"NoAttribute", "$OBJEKTKAGGREGATION", "AX_Flurstueck;AX_Gebaeude;;", true},
        LineCase{"NoClassB", "$OBJEKTKAGGREGATION", "AX_Flurstueck;;implizit", true},
        LineCase{"PresentationObject", "$PRAESENTATIONSOBJEKTE", "AP_PTO;dientZurDarstellungVon", false},
        LineCase{"PresentationObjectEmpty", "$PRAESENTATIONSOBJEKTE", "AP_PTO;", true},
        LineCase{"PresentationText", "$PRAESENTATIONSTEXTE", "%HNR%;hausnummer;1", false},
        LineCase{"PresentationTextNoNumber", "$PRAESENTATIONSTEXTE", "%HNR%;hausnummer", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MigrationNas, HeaderWithTrailingBlanksOpensItsSectionAndLinesBeforeAnyHeaderAreIgnored) {
    // The first line has four fields and would be a bad class rule if it were checked; the return
    // of 0 shows that it is passed over. The keys 1200,7 come from the second and third field of
    // the rule.
    control("AX_Gebaeude;1;2;3\n$OBJEKTKLASSEN   \nAX_Gebaeude;1200;7;31;Global;0;x;0\n");
    DBObject* o = object(plan, {{"OART", "AX_Gebaeude"}, {"OBNR", "DENW01"}});
    select(ctx, {o});
    EXPECT_EQ(migrate(), 0) << Output::take();
    EXPECT_EQ(keys(o), "1200,7");
}

TEST_F(MigrationNas, EleventhPresentationObjectLineIsBad) {
    std::string text = "$PRAESENTATIONSOBJEKTE\n";
    for (int i = 0; i < 11; ++i)
        text += "AP_P" + std::to_string(i) + ";ref\n";
    control(text);
    DBObject* o = object(plan, {{"OART", "AX_Gebaeude"}, {"OBNR", "DENW01"}});
    select(ctx, {o});
    EXPECT_EQ(migrate(), 1);
    std::string out = Output::take();
    EXPECT_NE(out.find("Zeile 12: AP_P10;ref\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Zeile 11:"), std::string::npos) << out;
}

TEST_F(MigrationNas, MissingControlFileAndEmptySelectionStopWithAFailure) {
    DBObject* o = object(plan, {{"OART", "AX_Gebaeude"}, {"OBNR", "DENW01"}});
    select(ctx, {o});
    // LOGFILE takes the name without its extension. No file has been written yet, but an object is
    // selected, so the missing file is the cause of the failure.
    EXPECT_EQ(migrate("LOGFILE/Fehlt"), 1);
    std::string out = Output::take();
    EXPECT_NE(out.find("Steuerdatei Fehlt.LOG nicht gefunden !\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Es wurden keine Daten importiert !\n\n"), std::string::npos) << out;

    control("$OBJEKTKLASSEN\nAX_Gebaeude;1200;7;31;Global;0;x;0\n");
    // Now the control file is valid and the selection is empty. The object selected above has to
    // be deselected first, or the run would succeed and give it keys.
    DBdeselectAll(ctx);
    EXPECT_EQ(migrate(), 1);
    EXPECT_NE(Output::take().find("Es wurden keine Daten importiert !"), std::string::npos);
    EXPECT_EQ(keys(o), "");
}

TEST_F(MigrationNas, ClassRulesChooseKeysAndDisplayKeys) {
    // Several rules may fit one object, and the more specific one wins: both conditions before one
    // condition, one condition before Global. A blank seventh field means no second condition. In
    // the AX_Weg lines the attribute x with value 0 does not keep the rule from matching, although
    // weg has no such attribute.
    control("$OBJEKTKLASSEN\n"
            "AX_Gebaeude;1200;1;31;Global;0; ;0\n"         // second pass: no field 7
            "AX_Gebaeude;1200;2;32;funktion;2000; ;0\n"    // second pass: condition only
            "AX_Gebaeude;1200;3;33;funktion;2000;dach;1\n" // first pass: both conditions
            "AX_Weg;1300;1;40;Global;0;x;0\n"
            "AX_Weg;1300;2;41;Global;0;x;0\n" // the later line wins
            "AX_Baum;1400;1;50;Global;0; ;0\n");
    // All three AX_Gebaeude rules fit this object; the value 1 in the rule accepts "true", so it
    // gets key 3 and display key 33.
    DBObject* both =
        object(plan, {{"OART", "AX_Gebaeude"}, {"OBNR", "DE1"}, {"funktion", "2000"}, {"dach", "true"}});
    // With dach at "false" the third rule drops out and the second, on funktion alone, gives key
    // 2.
    DBObject* one =
        object(plan, {{"OART", "AX_Gebaeude"}, {"OBNR", "DE2"}, {"funktion", "2000"}, {"dach", "false"}});
    // funktion is 3000, so neither rule with a condition fits and the Global one gives key 1.
    DBObject* none = object(plan, {{"OART", "AX_Gebaeude"}, {"OBNR", "DE3"}, {"funktion", "3000"}});
    DBObject* weg = object(plan, {{"OART", "AX_Weg"}, {"OBNR", "DE4"}});
    DBObject* other = object(plan, {{"OART", "AX_Unbekannt"}, {"OBNR", "DE5"}});
    // No rule names this object's class. The key set beforehand shows that such an object keeps
    // its keys instead of losing them.
    DBaddObjectKeys(other, 999);
    // The two squares differ in their last argument, 6 and 0. Afterwards both have the display key
    // 33 in dky, but dka becomes 33 for the first and stays 0 for the second, so a string without
    // a fill key is not given one.
    DBString* area = square(both, 0, 0, 1, 5, 6);
    DBString* line = square(both, 2, 2, 1, 5, 0);
    select(ctx, {both, one, none, weg, other});
    EXPECT_EQ(migrate(), 0);
    EXPECT_EQ(keys(both), "1200,3");
    EXPECT_EQ(keys(one), "1200,2");
    EXPECT_EQ(keys(none), "1200,1");
    EXPECT_EQ(keys(weg), "1300,2");
    EXPECT_EQ(keys(other), "999");
    StringSettings s{};
    DBreturnStringSettings(area, &s, 1);
    EXPECT_EQ(s.dky, 33);
    EXPECT_EQ(s.dka, 33);
    DBreturnStringSettings(line, &s, 1);
    EXPECT_EQ(s.dky, 33);
    EXPECT_EQ(s.dka, 0);
}

TEST_F(MigrationNas, PresentationObjectsGoIntoTheObjectTheyPresent) {
    control("$PRAESENTATIONSOBJEKTE\nAP_PTO;dientZurDarstellungVon\n"
            "$PRAESENTATIONSTEXTE\n%HNR%;hausnummer;1\n");
    DBObject* house =
        object(plan, {{"OART", "AX_Gebaeude"}, {"OBNR", "DENW36AL20000Geb"}, {"hausnummer", "17a"}});
    square(house, 0, 0, 10);
    // The reference carries the prefix urn:adv:oid:, which is removed before it is compared with
    // the OBNR of the house.
    DBObject* label = object(plan, {{"OART", "AP_PTO"},
                                    {"OBNR", "DENW36AL40000Pto"},
                                    {"dientZurDarstellungVon", "urn:adv:oid:DENW36AL20000Geb"},
                                    {"art", "HNR"}});
    // %HNR% has a line in the control file and is replaced by the hausnummer of the house, 17a,
    // not by anything from the label. %ORT% has no such line: it is reported and goes into the
    // house as it stands.
    text(label, 5, 5, "%HNR%");
    text(label, 6, 6, "%ORT%");
    // Refers to an OBNR that no selected object has. That is reported, but the run goes on and
    // returns 0, and the object stays with its text.
    DBObject* lost = object(plan, {{"OART", "AP_PTO"},
                                   {"OBNR", "DENW36AL40000Lst"},
                                   {"dientZurDarstellungVon", "urn:adv:oid:DENW36AL2000Fehlt"}});
    text(lost, 1, 1, "x");
    select(ctx, {house, label, lost});
    EXPECT_EQ(migrate(), 0);
    std::string out = Output::take();
    EXPECT_NE(out.find("Objekt mit OBNR DENW36AL20000Geb gefunden !\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Fehler: Objekt mit OBNR DENW36AL2000Fehlt nicht gefunden !\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("Fehler: Text %ORT% kann nicht expandiert werden !\n"), std::string::npos) << out;
    EXPECT_EQ(texts(house), (std::vector<std::string>{"17a", "%ORT%"}));
    // The label itself is deleted, so its attributes are carried along as records on the copied
    // text; OBNR there still tells where the text came from.
    DBText* copy = DBfirstTextElementOfObject(house);
    EXPECT_EQ(recordOf(copy, "art"), "HNR");
    EXPECT_EQ(recordOf(copy, "OBNR"), "DENW36AL40000Pto");
    EXPECT_FALSE(alive(label));
    EXPECT_TRUE(alive(lost));
    EXPECT_EQ(attribute(lost, "aggreg"), "<none>");
}

TEST_F(MigrationNas, PlaceholderWhoseAttributeIsMissingKeepsItsText) {
    control(
        "$PRAESENTATIONSOBJEKTE\nAP_PTO;dientZurDarstellungVon\n$PRAESENTATIONSTEXTE\n%HNR%;hausnummer;1\n");
    // The house lacks hausnummer, so the placeholder is known to the control file but has no value
    // to take. The text is still moved into the house, unchanged, and the run does not fail.
    DBObject* house = object(plan, {{"OART", "AX_Gebaeude"}, {"OBNR", "DENW1"}});
    // This reference has no urn prefix and is matched all the same.
    DBObject* label =
        object(plan, {{"OART", "AP_PTO"}, {"OBNR", "DENW2"}, {"dientZurDarstellungVon", "DENW1"}});
    text(label, 5, 5, "%HNR%");
    select(ctx, {house, label});
    EXPECT_EQ(migrate(), 0);
    EXPECT_EQ(texts(house), (std::vector<std::string>{"%HNR%"}));
    EXPECT_NE(Output::take().find("Attribut hausnummer fehlt"), std::string::npos);
}

TEST_F(MigrationNas, ObjectsLinkedByAttributeAreMergedFromTheSideTheRuleNames) {
    // In both forms the class-B object goes into the class-A object and is then deleted. The field
    // the attribute stands in decides merely which of the two objects carries the reference.
    control("$OBJEKTKAGGREGATION\n"
            "AX_Flurstueck;AX_Buchung;istGebucht\n" // reference on the class-A object
            "AX_Gebaeude;AX_Punkt;;gehoertZu\n");   // reference on the class-B object
    DBObject* parcel =
        object(plan, {{"OART", "AX_Flurstueck"}, {"OBNR", "DEF1"}, {"istGebucht", "urn:adv:oid:DEB1"}});
    square(parcel, 0, 0, 10);
    // Parcel and booking refer to each other. If both references were followed, the booking could
    // be merged twice or the parcel could vanish into it.
    DBObject* booking =
        object(plan, {{"OART", "AX_Buchung"}, {"OBNR", "DEB1"}, {"istGebucht", "urn:adv:oid:DEF1"}});
    text(booking, 1, 1, "B");
    DBObject* house = object(plan, {{"OART", "AX_Gebaeude"}, {"OBNR", "DEG1"}});
    // The blanks behind the OBNR are part of the test: they must not keep the reference from
    // matching DEG1.
    DBObject* point =
        object(plan, {{"OART", "AX_Punkt"}, {"OBNR", "DEP1"}, {"gehoertZu", "urn:adv:oid:DEG1   "}});
    text(point, 2, 2, "P");
    select(ctx, {parcel, booking, house, point});
    EXPECT_EQ(migrate(), 0);
    // The booking has the attribute too, but its rule reads it from the parcel: it goes into the parcel once.
    EXPECT_EQ(texts(parcel), (std::vector<std::string>{"B"}));
    EXPECT_EQ(recordOf(DBfirstTextElementOfObject(parcel), "OBNR"), "DEB1");
    EXPECT_EQ(texts(house), (std::vector<std::string>{"P"}));
    EXPECT_TRUE(alive(parcel));
    EXPECT_TRUE(alive(house));
    EXPECT_FALSE(alive(booking));
    EXPECT_FALSE(alive(point));
}

TEST_F(MigrationNas, ObjectsInsideAnotherAreMergedByLocation) {
    // Two rules take the same class B, so one building can belong to a parcel and to a block at
    // once.
    control("$OBJEKTKAGGREGATION\nAX_Flurstueck;AX_Gebaeude;implizit\nAX_Block;AX_Gebaeude;implizit\n");
    DBObject* parcel = object(plan, {{"OART", "AX_Flurstueck"}, {"OBNR", "DEF1"}});
    DBString* ring = square(parcel, 0, 0, 100);
    DBObject* block = object(plan, {{"OART", "AX_Block"}, {"OBNR", "DEK1"}});
    square(block, 0, 0, 100);
    DBObject* corner = object(plan, {{"OART", "AX_Gebaeude"}, {"OBNR", "DEG1"}});
    square(corner, 95, 95, 4); // in the corner, further from the centre than half a side
    // The square from 40 to 50 lies inside, but the text at x = 150 lies outside the ring. One
    // element outside is enough to keep the whole object where it is.
    DBObject* straddling = object(plan, {{"OART", "AX_Gebaeude"}, {"OBNR", "DEG2"}});
    square(straddling, 40, 40, 10);
    text(straddling, 150, 50, "aussen");
    // Lies wholly inside both areas, yet its class is named in no rule, so it must stay.
    DBObject* tree = object(plan, {{"OART", "AX_Baum"}, {"OBNR", "DEB1"}});
    square(tree, 20, 20, 5);
    select(ctx, {parcel, block, corner, straddling, tree});
    EXPECT_EQ(migrate(), 0);
    std::string out = Output::take();
    EXPECT_NE(out.find("Geometrische Aggregation: Klassen: AX_Flurstueck AX_Gebaeude\n"), std::string::npos)
        << out;
    // The string that served as the enclosing area is marked with a record of its own.
    EXPECT_EQ(recordOf(ring, "defgeo"), "1");
    // The corner building went into both the parcel and the block, and is deleted once.
    EXPECT_EQ(countGraphics(parcel), 2);
    // Two means the area's own square and the one of the corner building; the straddling building
    // or the tree would raise the count. As the second rule still finds the corner building, it
    // cannot be deleted until both rules have been worked through.
    EXPECT_EQ(countGraphics(block), 2);
    EXPECT_FALSE(alive(corner));
    EXPECT_TRUE(alive(straddling));
    EXPECT_TRUE(alive(tree));
}

TEST_F(MigrationNas, AnObjectWithoutObnrStopsTheRunWithNothingChanged) {
    control("$OBJEKTKLASSEN\nAX_Gebaeude;1200;7;31;Global;0;x;0\n");
    // The good object comes first in the selection and has a matching rule. Its keys staying empty
    // shows that the check for OBNR covers the whole selection before anything is written.
    DBObject* good = object(plan, {{"OART", "AX_Gebaeude"}, {"OBNR", "DE1"}});
    DBObject* bad = object(plan, {{"OART", "AX_Gebaeude"}});
    select(ctx, {good, bad});
    EXPECT_EQ(migrate(), 1);
    std::string out = Output::take();
    EXPECT_NE(out.find("Attribut OBNR fehlt !\n"), std::string::npos) << out;
    EXPECT_EQ(keys(good), "");
}

TEST_F(MigrationNas, TheRunIsOneUndoStep) {
    // Class keys and merging are used together, so that the undo has to take back a changed
    // object, an added text and a deleted object.
    control("$OBJEKTKLASSEN\nAX_Gebaeude;1200;7;31;Global;0;x;0\n"
            "$OBJEKTKAGGREGATION\nAX_Gebaeude;AX_Punkt;;gehoertZu\n");
    DBObject* house = object(plan, {{"OART", "AX_Gebaeude"}, {"OBNR", "DEG1"}});
    square(house, 0, 0, 10, 1, 0);
    DBObject* point = object(plan, {{"OART", "AX_Punkt"}, {"OBNR", "DEP1"}, {"gehoertZu", "DEG1"}});
    text(point, 2, 2, "P");
    select(ctx, {house, point});
    EXPECT_EQ(migrate(), 0);
    // ASSERT rather than EXPECT: if the run had changed nothing, the checks after Undo would pass
    // without proving anything.
    ASSERT_EQ(keys(house), "1200,7");
    ASSERT_FALSE(alive(point));
    // A single Undo must bring back everything: the keys are gone, the house has just its own
    // square again and the point is alive. If the run were split into several steps, some of these
    // changes would remain.
    EXPECT_EQ(run("Undo"), 0);
    EXPECT_EQ(keys(house), "");
    EXPECT_EQ(countGraphics(house), 1);
    EXPECT_TRUE(alive(point));
    EXPECT_EQ(attribute(point, "aggreg"), "<none>");
}

// Runs the importer and the migration one after the other, so that the attributes the importer
// sets, such as OART, OBNR and the reference taken from xlink:href, are shown to be the ones the
// control file works with.
TEST_F(MigrationNas, ImportedNasFeaturesAreMigrated) {
    control("$OBJEKTKLASSEN\nAX_Gebaeude;1200;7;31;Global;0;x;0\n"
            "$PRAESENTATIONSOBJEKTE\nAP_PTO;dientZurDarstellungVon\n");
    std::filesystem::path file = plans / "lieferung.xml";
    writeFile(
        file,
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<AX_Bestandsdatenauszug xmlns=\"http://www.adv-online.de/namespaces/adv/gid/6.0\" "
        "xmlns:gml=\"http://www.opengis.net/gml/3.2\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
        "xmlns:wfs=\"http://www.adv-online.de/namespaces/adv/gid/wfs\">\n<enthaelt>\n"
        "<wfs:FeatureCollection gml:id=\"fc\">\n"
        "<gml:featureMember><AX_Gebaeude gml:id=\"DENW36AL20000Geb\"><position><gml:Polygon><gml:exterior>"
        "<gml:LinearRing><gml:posList>120 200 130 200 130 208 120 208 120 200</gml:posList></gml:LinearRing>"
        "</gml:exterior></gml:Polygon></position><gebaeudefunktion>2000</gebaeudefunktion></AX_Gebaeude>"
        "</gml:featureMember>\n"
        "<gml:featureMember><AP_PTO gml:id=\"DENW36AL40000Pto\"><position><gml:Point><gml:pos>125 204"
        "</gml:pos></gml:Point></position><art>HNR</art><schriftinhalt>12</schriftinhalt>"
        "<dientZurDarstellungVon xlink:href=\"urn:adv:oid:DENW36AL20000Geb\"/></AP_PTO>"
        "</gml:featureMember>\n"
        "</wfs:FeatureCollection>\n</enthaelt>\n</AX_Bestandsdatenauszug>\n");
    ASSERT_EQ(run("NASparse " + file.string()), 0);
    // The importer names its plan after the file without the extension, here "lieferung", in the
    // segment with ID 150.
    DBPlan* nas = DBplanOfSegmentByName(DBsegmentFromID(ctx, 150), file.stem().string().c_str());
    ASSERT_NE(nas, nullptr);
    // The objects are collected before the migration, because it deletes one of them and the plan
    // could not be walked for both afterwards.
    std::vector<DBObject*> objects;
    for (DBObject* o = DBfirstObjectOfPlan(nas); o; o = DBnextObjectOfPlan(o))
        objects.push_back(o);
    ASSERT_EQ(objects.size(), 2u);
    select(ctx, objects);
    // Throws away what the import printed, so that out holds the messages of the migration alone.
    Output::take();
    EXPECT_EQ(migrate(), 0);
    std::string out = Output::take();
    // The order of the two objects in the plan is not taken for granted; the class tells which one
    // is the house.
    DBObject* house = attribute(objects[0], "OART") == "AX_Gebaeude" ? objects[0] : objects[1];
    DBObject* label = house == objects[0] ? objects[1] : objects[0];
    EXPECT_EQ(keys(house), "1200,7") << out;
    EXPECT_FALSE(alive(label)) << out;
    // The text 12 was the label's schriftinhalt and is now the one text of the house. It holds no
    // placeholder, so the control file needs no section for presentation texts.
    EXPECT_EQ(texts(house), (std::vector<std::string>{"12"})) << out;
}

} // namespace
