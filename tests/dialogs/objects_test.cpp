// Typed attributes, objects by keys and class, and object keys, through the session; the results are read
// back from the work file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../common/workfile_session.h"
#include "session_fixture.h"
#include "workfile_helpers.h"

using namespace dialogs_test;

namespace {

// A fresh open object in a plan of its own.
DBObject* openObject(int segment, const char* plan, std::vector<int16_t> keys = {1}) {
    DBPlan* p = openPlan(segment, plan);
    DBObject* o = DBaddObject(p, keys.data(), static_cast<int>(keys.size()));
    DBsetOpenObject(session(), o);
    return o;
}

std::string textResult(const std::string& lines) {
    takeOutput();
    return workfile_session::resultText(SYSdispatchBefehlsSequenzEx(session(), lines.c_str(), 0));
}

} // namespace

TEST(TypedAttributes, NamesAndValuesFromArgumentsSwitchesAndTheTextTable) {
    DBObject* o = openObject(201, "attributes");
    // A text table with entry 7.
    DBPlan* table = openPlan(SEG_TEXT_TABLES, "texte");
    DBObject* entries = DBaddObject(table, nullptr, 0);
    ASSERT_NE(DBaddText(entries, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, "aus der Tabelle", nullptr, 0, 0), nullptr);
    DBsetOpenObject(session(), o);
    struct Case {
        const char* line;
        const char* name;
        const char* value;
    } cases[] = {
        {"AddAttribut Farbe rot", "Farbe", "rot"},
        {"AddAttribute Form rund", "Form", "rund"},
        {"AddAttribut LBL/Bezeichnung \"Haus am See\"", "Bezeichnung", "Haus am See"},
        {"AddAttribut Eigentum TXT/privat ignoriert", "Eigentum", "privat"},
        {"AddAttribut Quelle QTX/7", "Quelle", "aus der Tabelle"},
        {"AddAttribut Leer QTX/999", "Leer", ""},
        {"AddAttribut Zitat \"TXT/sagt \"\"ja\"\"\"", "Zitat", "sagt \"ja\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.line), 0) << c.line;
        EXPECT_EQ(infoOf(o, c.name), c.value) << c.line;
        EXPECT_EQ(infoKind(o, c.name), 1) << c.line;
    }
    // NOEMPTY stores no empty value.
    EXPECT_EQ(run("AddAttribut Nichts TXT/ /NOEMPTY"), 0);
    EXPECT_EQ(infoOf(o, "Nichts"), "<none>");
    // LINK and VOLATIL are kinds of text.
    EXPECT_EQ(run("AddAttribut Verweis http://x DATATYPE/link /VOLATIL"), 0);
    EXPECT_EQ(infoKind(o, "Verweis"), 13 + 256);
    EXPECT_EQ(infoOf(o, "Verweis"), "http://x");
    // An existing attribute: asked, kept on no, changed on yes; FORCE changes it without asking.
    std::string out;
    EXPECT_EQ(run("AddAttribut Farbe blau\nn\n", &out), 0);
    EXPECT_TRUE(has(out, "Überschreiben? (j/n)")) << out;
    EXPECT_EQ(infoOf(o, "Farbe"), "rot");
    EXPECT_EQ(run("AddAttribut Farbe blau\nj\n"), 0);
    EXPECT_EQ(infoOf(o, "Farbe"), "blau");
    EXPECT_EQ(run("AddAttribut Farbe gelb /FORCE", &out), 0);
    EXPECT_FALSE(has(out, "Überschreiben")) << out;
    EXPECT_EQ(infoOf(o, "Farbe"), "gelb");
}

TEST(TypedAttributes, NumbersAreStoredAsNumbersAlsoWhenOverwritten) {
    DBObject* o = openObject(202, "numbers");
    struct Case {
        const char* line;
        const char* name;
        int kind;
        const char* value; // nullptr: refused, nothing stored
    } cases[] = {
        {"AddAttribut Hausnr 12 DATATYPE/LONG", "Hausnr", 5, "12"},
        {"AddAttribut Etage -2 DATATYPE/short", "Etage", 3, "-2"},
        {"AddAttribut Zimmer 70000 DATATYPE/SHORT", "Zimmer", 0, nullptr},
        {"AddAttribut Code 255 DATATYPE/BYTE", "Code", 7, "255"},
        {"AddAttribut Code2 256 DATATYPE/BYTE", "Code2", 0, nullptr},
        {"AddAttribut Menge -1 DATATYPE/ULONG", "Menge", 0, nullptr},
        {"AddAttribut Anzahl zwölf DATATYPE/USHORT", "Anzahl", 0, nullptr},
        {"AddAttribut Flüchtig 9 DATATYPE/LONG /VOLATIL", "Flüchtig", 5 + 256, "9"},
        {"AddAttribut Art 4 DATATYPE/GIBTESNICHT", "Art", 1, "4"},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(run(c.line, &out), 0) << c.line;
        int length = 0;
        EXPECT_EQ(infoKind(o, c.name, &length), c.kind) << c.line;
        if (c.value) {
            EXPECT_EQ(infoOf(o, c.name), c.value) << c.line;
            if (c.kind != 1) {
                EXPECT_EQ(length, 4) << c.line;
            }
        } else {
            EXPECT_TRUE(has(out, "keine ganze Zahl")) << c.line << " -> " << out;
        }
    }
    // Overwritten, a number stays a number of its type.
    EXPECT_EQ(run("AddAttribut Hausnr 14 DATATYPE/LONG /FORCE"), 0);
    int length = 0;
    EXPECT_EQ(infoKind(o, "Hausnr", &length), 5);
    EXPECT_EQ(length, 4);
    EXPECT_EQ(infoOf(o, "Hausnr"), "14");
    EXPECT_EQ(run("AddAttribut Hausnr 14a DATATYPE/LONG /FORCE /NOWARNINGS"), 0);
    EXPECT_EQ(infoOf(o, "Hausnr"), "14");
}

TEST(TypedAttributes, PromptsPresetsAndTheTextBuffer) {
    DBObject* o = openObject(203, "prompts");
    std::string out;
    // Name and value asked in one line.
    EXPECT_EQ(run("AddAttribut\nStrasse Am Markt 3\n", &out), 0);
    EXPECT_TRUE(has(out, "Attributname und Wert")) << out;
    EXPECT_EQ(infoOf(o, "Strasse"), "Am Markt 3");
    // An empty answer for the name: result 1, nothing stored.
    EXPECT_EQ(run("AddAttribut\n\n"), 1);
    // The value asked: the answer is taken and goes into the text buffer.
    EXPECT_EQ(run("AddAttribut Ort\nNeustadt\n", &out), 0);
    EXPECT_TRUE(has(out, "Wert von Ort")) << out;
    EXPECT_EQ(infoOf(o, "Ort"), "Neustadt");
    char buffer[200];
    DBgetTextbufferContents(session(), buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "Neustadt");
    // No value: an empty answer, a coordinate, a cancel, or the value the attribute has already.
    for (const char* answer : {"", "12.5 30", "#CON"}) {
        EXPECT_EQ(run(std::string("AddAttribut Neu\n") + answer + "\n", &out), 0) << answer;
        EXPECT_EQ(infoOf(o, "Neu"), "<none>") << answer;
        EXPECT_TRUE(has(out, "Element konnte nicht")) << answer << " -> " << out;
    }
    EXPECT_EQ(run("AddAttribut Ort\nNeustadt\n", &out), 0);
    EXPECT_FALSE(has(out, "Überschreiben")) << out;
    // The name asked, the value from the text table is not there: an empty table entry.
    EXPECT_EQ(run("AddAttribut QTX/12345\nKommentar\n"), 0);
    EXPECT_EQ(infoOf(o, "Kommentar"), "");
}

TEST(TypedAttributes, SelectionPseudoAttributesOtherObjectsAndErrors) {
    DBPlan* p = openPlan(204, "selection");
    int16_t k = 2;
    DBObject* a = DBaddObject(p, &k, 1);
    DBObject* b = DBaddObject(p, &k, 1);
    DBObject* c = DBaddObject(p, &k, 1);
    DBObject* both[] = {a, b};
    DBselectObjectsByObjectlist(session(), SEL_NEW, both, 2);
    DBsetOpenObject(session(), nullptr);
    EXPECT_EQ(run("AddAttribut Zustand gut /SELECTIONLIST"), 0);
    EXPECT_EQ(infoOf(a, "Zustand"), "gut");
    EXPECT_EQ(infoOf(b, "Zustand"), "gut");
    EXPECT_EQ(infoOf(c, "Zustand"), "<none>");
    EXPECT_EQ(run("AddAttribut Zustand schlecht /SELECTIONLIST"), 0);
    EXPECT_EQ(infoOf(b, "Zustand"), "schlecht");
    // Without a value the selection loses the attribute; the open element is released first.
    DBsetOpenObject(session(), a);
    DBsetOpenElement(session(), DBinfoElementOfObjectByName(a, "Zustand"));
    EXPECT_EQ(run("AddAttribut Zustand /SELECTIONLIST"), 0);
    EXPECT_EQ(infoOf(a, "Zustand"), "<none>");
    EXPECT_EQ(infoOf(b, "Zustand"), "<none>");
    EXPECT_EQ(DBgetOpenElement(session()), nullptr);

    // ID/ names another object than the open one.
    EXPECT_EQ(run("AddAttribut Nummer 3 ID/" + refText(c)), 0);
    EXPECT_EQ(infoOf(c, "Nummer"), "3");
    EXPECT_EQ(infoOf(a, "Nummer"), "<none>");
    // Pseudo attributes go to the core: the name and the keys of the object.
    EXPECT_EQ(run("AddAttribut $name Rathaus"), 0);
    EXPECT_EQ(infoOf(a, "NAM"), "Rathaus");
    EXPECT_EQ(run("AddAttribut $keys 4,5 /PSEUDO"), 0);
    EXPECT_EQ(keysOf(a), (std::vector<int16_t>{4, 5}));
    std::string out;
    EXPECT_EQ(run("AddAttribut $id 1234", &out), 0);
    EXPECT_TRUE(has(out, "Element konnte nicht")) << out;

    // No object: error 104 and result 104, silent with NOWARNINGS; a handle that is no object is none.
    DBsetOpenObject(session(), nullptr);
    EXPECT_EQ(run("AddAttribut Farbe rot", &out), 104);
    EXPECT_TRUE(has(out, "Kein (offenes) Objekt")) << out;
    EXPECT_EQ(run("AddAttribut Farbe rot /NOWARNINGS", &out), 104);
    EXPECT_FALSE(has(out, "Kein (offenes) Objekt")) << out;
    EXPECT_EQ(run("AddAttribut Farbe rot ID/" + refText(p), &out), 104);
    EXPECT_EQ(run("AddAttribut Farbe rot ID/PTR_12345678"), 104);
    EXPECT_EQ(run("AddAttribut /HELP", &out), 0);
    EXPECT_TRUE(has(out, "AddAttribut|AddAttribute [Name]")) << out;
}

TEST(ObjectCommand, KeysPromptsAndReferences) {
    DBPlan* p = openPlan(210, "objects");
    std::string out;
    // Positive and negative keys together: the negative ones become 0; the object is opened and selected.
    EXPECT_EQ(run("Object 3 -5 0 key/8"), 0);
    DBObject* made = DBgetOpenObject(session());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(DBplanOfObject(made), p);
    EXPECT_EQ(keysOf(made), (std::vector<int16_t>{3, 0, 8}));
    EXPECT_EQ(DBfirstObjectOfSelectionList(session()), made);
    EXPECT_EQ(DBnextObjectOfSelectionList(made), nullptr);
    // Negative keys alone stay.
    EXPECT_EQ(run("Object -4 -6"), 0);
    EXPECT_EQ(keysOf(DBgetOpenObject(session())), (std::vector<int16_t>{-4, -6}));
    // DONOTOPEN hands back the reference and leaves the open object.
    DBObject* before = DBgetOpenObject(session());
    std::string ref = textResult("Object 11 /DONOTOPEN");
    DBObject* other = lastObject(p);
    EXPECT_EQ(ref, refText(other));
    EXPECT_EQ(keysOf(other), (std::vector<int16_t>{11}));
    EXPECT_EQ(DBgetOpenObject(session()), before);
    // Keys asked until an empty answer; /1 asks for one, and none is an error.
    EXPECT_EQ(run("Object\n21\n22\n\n", &out), 0);
    EXPECT_TRUE(has(out, "Objektschlüssel oder Klassenname")) << out;
    EXPECT_EQ(keysOf(DBgetOpenObject(session())), (std::vector<int16_t>{21, 22}));
    EXPECT_EQ(run("Object /1\n23\n"), 0);
    EXPECT_EQ(keysOf(DBgetOpenObject(session())), (std::vector<int16_t>{23}));
    int count = objectCount(p);
    EXPECT_EQ(run("Object /1\n\n", &out), 1);
    EXPECT_TRUE(has(out, "kein Schlüssel angegeben")) << out;
    EXPECT_EQ(objectCount(p), count);
    // A named plan of the open segment, a segment by number; unknown ones make nothing.
    DBPlan* second = openPlan(211, "zweiter");
    openPlan(211, "dritter");
    EXPECT_EQ(run("Object 31 PLAN/zweiter"), 0);
    EXPECT_EQ(DBplanOfObject(DBgetOpenObject(session())), second);
    DBPlan* first = DBfirstPlanOfSegment(DBsegmentFromID(session(), 210));
    EXPECT_EQ(run("Object 32 SEGMENT/210"), 0);
    EXPECT_EQ(DBplanOfObject(DBgetOpenObject(session())), first);
    EXPECT_EQ(run("Object 33 SEGMENT/999", &out), 1);
    EXPECT_TRUE(has(out, "Objekt konnte nicht")) << out;
    EXPECT_EQ(run("Object 34 PLAN/fehlt", &out), 1);
    // Without a plan nothing is made.
    DBsetOpenPlan(session(), nullptr);
    EXPECT_EQ(run("Object 35", &out), 1);
    EXPECT_TRUE(has(out, "Objekt konnte nicht")) << out;
    EXPECT_EQ(run("Object /HELP", &out), 0);
    EXPECT_TRUE(has(out, "Object [Schlüssel")) << out;
}

TEST(ObjectCommand, ClassesProceduresAndSuperclasses) {
    DBPlan* p = openPlan(220, "classes");
    addClass("Garage", {40, -41, -42});
    // The creation procedure sees the words as ARGC and ARG<n>; its block is gone afterwards.
    addClass("Haus", {43},
             {{"F0", "Erzeugen"}, {"B0", "Object 44\nAddAttribut Art %ARG2%\nAddAttribut Worte %ARGC%"}});
    addClass("Villa", {45}, {{"OKL", "Haus"}});
    addClass("Schuppen", {46}, {{"OKL", "Basis"}});
    addClass("Basis", {47});
    addClass("Ohne", {}, {{"OKL", "Basis"}});
    addClass("Selbst", {48}, {{"OKL", "Selbst"}});
    addClass("Ring1", {49}, {{"OKL", "Ring2"}});
    addClass("Ring2", {50}, {{"OKL", "Ring1"}});

    // CREATE takes the class's keys, negative ones as 0.
    std::string ref = textResult("Object Garage /CREATE /DONOTOPEN");
    DBObject* garage = lastObject(p);
    EXPECT_EQ(ref, refText(garage));
    EXPECT_EQ(keysOf(garage), (std::vector<int16_t>{40, 0, 0}));

    EXPECT_EQ(run("Object Haus Ziegel"), 0);
    DBObject* haus = DBgetOpenObject(session());
    EXPECT_EQ(keysOf(haus), (std::vector<int16_t>{44}));
    EXPECT_EQ(infoOf(haus, "Art"), "Ziegel");
    EXPECT_EQ(infoOf(haus, "Worte"), "2");
    char value[100];
    DBgetVariableText(session(), "ARG2", value, "weg", 8, 100);
    EXPECT_STREQ(value, "weg");
    // A subclass runs its superclass's procedure; a chain without one adds an object of the class's keys.
    EXPECT_EQ(run("Object key/Villa Stein"), 0);
    EXPECT_EQ(infoOf(DBgetOpenObject(session()), "Art"), "Stein");
    EXPECT_EQ(run("Object Schuppen"), 0);
    EXPECT_EQ(keysOf(DBgetOpenObject(session())), (std::vector<int16_t>{46}));
    // A chain that comes back to itself ends.
    EXPECT_EQ(run("Object Ring1"), 0);
    EXPECT_EQ(keysOf(DBgetOpenObject(session())), (std::vector<int16_t>{49}));

    std::string out;
    int count = objectCount(p);
    struct Case {
        const char* line;
        int result;
        const char* output;
    } cases[] = {
        {"Object Selbst", 0, "kein Objekt gefunden oder erzeugt"},
        {"Object Basis", 0, "kein Objekt gefunden oder erzeugt"},
        {"Object Ohne", 1, "kein Objekt gefunden oder erzeugt"},
        {"Object Unbekannt", 1, "die Klasse \"Unbekannt\" gibt es nicht"},
        // "key/" with a minus sign is a class name; a value switch before the first key too.
        {"Object key/-5", 1, "die Klasse \"-5\" gibt es nicht"},
        {"Object SEGMENT/220 7", 1, "die Klasse \"SEGMENT/220\" gibt es nicht"},
        // A class name at the prompt.
        {"Object\nUnbekannt\n", 1, "die Klasse \"Unbekannt\" gibt es nicht"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.line, &out), c.result) << c.line;
        EXPECT_TRUE(has(out, c.output)) << c.line << " -> " << out;
    }
    EXPECT_EQ(objectCount(p), count);
    // After a key a value switch is only the switch.
    EXPECT_EQ(run("Object 7 SEGMENT/220"), 0);
    EXPECT_EQ(keysOf(DBgetOpenObject(session())), (std::vector<int16_t>{7}));
}

TEST(ObjectCommand, TheClassChoosesThePlanOfItsDefaultSegment) {
    // Segment 7: no plan that is changed, but it may get one: a new RUZ plan.
    DBSegment* seven = DBaddSegment(session(), 7);
    DBPlan* unchanged = DBaddPlan(seven, "alt", 1, 0, 0, 1000, 1000, 1000, "", 0, 0, 0, 0, "RUZ", 0.001);
    SegmentSettings s{};
    DBreturnSegmentSettings(seven, &s);
    s.isVirtual = 0x2;
    DBmodifySegmentSettings(seven, SGM_VIRTUAL, &s);
    addClass("Leitung", {60}, {{"defSeg", "7"}});
    openPlan(230, "offen");
    EXPECT_EQ(run("Object 60"), 0);
    DBPlan* chosen = DBplanOfObject(DBgetOpenObject(session()));
    EXPECT_NE(chosen, unchanged);
    EXPECT_EQ(DBownerOfPlan(chosen), seven);
    PlanSettings ps{};
    DBreturnPlanSettings(chosen, &ps);
    EXPECT_STREQ(ps.format, "RUZ");
    // Now a writable, changed plan of segment 7 is there: it is taken.
    EXPECT_EQ(run("Object 60"), 0);
    EXPECT_EQ(DBplanOfObject(DBgetOpenObject(session())), chosen);
    // A named plan turns the default off.
    DBPlan* named = openPlan(230, "benannt");
    EXPECT_EQ(run("Object 60 PLAN/benannt"), 0);
    EXPECT_EQ(DBplanOfObject(DBgetOpenObject(session())), named);
    // A default segment that does not exist leaves the open plan.
    addClass("Fern", {61}, {{"defSeg", "4711"}});
    EXPECT_EQ(run("Object 61"), 0);
    EXPECT_EQ(DBplanOfObject(DBgetOpenObject(session())), named);
}

TEST(ObjectKeys, AddAndDeleteKeysAndTheKeysOfClasses) {
    DBObject* o = openObject(240, "keys", {1});
    addClass("Wasser", {70, 71, -72});
    std::string out;
    EXPECT_EQ(run("AOK 5 key/6 Wasser Unbekannt -9"), 0);
    EXPECT_EQ(keysOf(o), (std::vector<int16_t>{1, 5, 6, 70, 71}));
    EXPECT_EQ(run("AddKey\n8,9 10\n"), 0);
    EXPECT_EQ(keysOf(o), (std::vector<int16_t>{1, 5, 6, 70, 71, 8, 9, 10}));
    EXPECT_EQ(run("AddKey\n# nein\n"), 1);
    EXPECT_EQ(run("DOK 6 Wasser 99", &out), 0);
    EXPECT_TRUE(has(out, "hat den Schlüssel 99 nicht")) << out;
    EXPECT_EQ(keysOf(o), (std::vector<int16_t>{1, 5, 8, 9, 10}));
    EXPECT_EQ(run("DeleteObjectKey 1 5 8 9 10 /NOTALL", &out), 1);
    EXPECT_TRUE(has(out, "behielte keinen Schlüssel")) << out;
    EXPECT_EQ(keysOf(o), (std::vector<int16_t>{1, 5, 8, 9, 10}));
    EXPECT_EQ(run("DeleteObjectKey\n5\n", &out), 0);
    EXPECT_TRUE(has(out, "vorhanden: 1,5,8,9,10")) << out;
    EXPECT_EQ(run("DeleteObjectKey\nALL\n"), 0);
    EXPECT_TRUE(keysOf(o).empty());
    DBsetOpenObject(session(), nullptr);
    EXPECT_EQ(run("AOK 3", &out), 1);
    EXPECT_TRUE(has(out, "Kein (offenes) Objekt")) << out;
}

TEST(ScriptFunctions, ObjectReferencesAreBuiltAndOpened) {
    DBObject* o = openObject(250, "script", {3});
    DBsetOpenObject(session(), nullptr);
    EXPECT_EQ(textResult("s_concat a \"\" b"), "ab");
    EXPECT_EQ(textResult("s_dez2hex 255"), "ff");
    EXPECT_EQ(textResult("s_dez2hex"), "0");
    std::string decimal = std::to_string(reinterpret_cast<std::intptr_t>(o));
    EXPECT_EQ(run("db_SetObject s_concat( PTR_ s_dez2hex(" + decimal + "))"), 0);
    EXPECT_EQ(DBgetOpenObject(session()), o);
    EXPECT_EQ(run("db_SetObject PTR_12345"), 1);
    EXPECT_EQ(DBgetOpenObject(session()), o);
    EXPECT_EQ(run("db_SetObject"), 1);
    EXPECT_EQ(run("db_SetObject 0"), 0);
    EXPECT_EQ(DBgetOpenObject(session()), nullptr);
}
