// NASNBA_Insert, NASNBA_Replace and NASNBA_Delete in a session: finding the old objects by their
// identifiers, marking and classifying objects and components, the updates and the phases.
#include <gtest/gtest.h>

#include "nas_fixture.h"

using namespace plans_session;
using namespace nas_fixture;

namespace {

// The %s stands for the transaction kind and is filled in by nba(). The names after the slashes
// must match the attributes the tests write, and 4711 is the key by which the delete test finds
// the leftover components. There is no OId switch here, so the insert tests spell out their own
// arguments.
const std::string kSwitches =
    " AtrNam/TA AtrVal/%s FId/FID FilterFId/FILTER OArt/OART Work/NEU Flag/FLAG ErrKey/4711";

class NasNba : public SessionTest {
  protected:
    DBPlan* plan = nullptr;
    // The base class goes first because newPlan() already needs ctx.
    void SetUp() override {
        SessionTest::SetUp();
        plan = newPlan(ctx);
    }
    // Both the switches and extra are appended as they stand, so extra has to begin with a space:
    // value "delete" and extra " Phase/1" give "NASNBA_Delete AtrNam/TA AtrVal/delete ...
    // ErrKey/4711 Phase/1".
    CommandResult nba(const char* command, const char* value, const std::string& extra = "") {
        std::string s = kSwitches;
        s.replace(s.find("%s"), 2, value);
        return run(std::string(command) + s + extra);
    }
    // An old object whose graphical elements carry the given FId records ("" for none).
    DBObject* old(const char* fid, std::initializer_list<const char*> components,
                  const char* oart = "AX_Gebaeude") {
        DBObject* o = object(plan, {{"FID", fid}, {"OART", oart}});
        double x = 0;
        for (const char* c : components) {
            DBString* s = square(o, x, 0, 1);
            // An empty string leaves the record out altogether instead of writing an empty one;
            // that is how a test gets a component without FId.
            if (*c) record(s, "FID", c);
            // Squares of side 1 at x = 0, 2, 4 and so on keep a gap of 1 between neighbours, so
            // components do not touch.
            x += 2;
        }
        return o;
    }
};

TEST_F(NasNba, MissingSwitchesAndEmptySelectionFail) {
    DBObject* o = old("DENW01", {""});
    select(ctx, {o});
    // Measured against kSwitches, only FilterFId is absent here. The next call lacks OId, and the
    // one after has all switches but a phase that is not a number.
    EXPECT_EQ(run("NASNBA_Delete AtrNam/TA AtrVal/delete FId/FID OArt/OART Work/NEU Flag/FLAG ErrKey/1"), 1);
    EXPECT_EQ(run("NASNBA_Insert AtrNam/TA AtrVal/insert OArt/OART Work/NEU"), 1);
    EXPECT_EQ(nba("NASNBA_Replace", "replace", " Phase/x"), 1);
    DBdeselectAll(ctx);
    EXPECT_EQ(nba("NASNBA_Delete", "delete"), 1);
    EXPECT_TRUE(alive(o));
}

// A transaction object counts as arrived when an object marked NEU carries the same OID. Here t
// and n pair up through DENW01, lost has an OID without a partner, and broken has no OID at all.
// Either of the last two turns the result from 0 to 1.
TEST_F(NasNba, InsertChecksThatEveryInsertedObjectArrived) {
    DBObject* t = object(plan, {{"TA", "insert"}, {"OID", "DENW01"}, {"OART", "AX_Gebaeude"}});
    DBObject* n = object(plan, {{"OID", "DENW01"}, {"NEU", "1"}});
    DBObject* lost = object(plan, {{"TA", "insert"}, {"OID", "DENW02"}, {"OART", "AX_Weg"}});
    DBObject* broken = object(plan, {{"TA", "insert"}, {"OART", "AX_Weg"}});
    const std::string args = " AtrNam/TA AtrVal/insert OId/OID OArt/OART Work/NEU";
    select(ctx, {t, n});
    EXPECT_EQ(run("NASNBA_Insert" + args), 0);
    EXPECT_NE(Output::take().find("Insert Obj  OId DENW01 AX_Gebaeude\n"), std::string::npos);
    select(ctx, {t, n, lost});
    EXPECT_EQ(run("NASNBA_Insert" + args), 1);
    EXPECT_NE(Output::take().find("Insert Obj  OId DENW02 AX_Weg\nFehler: Objekt nicht gefunden !\n"),
              std::string::npos);
    select(ctx, {t, n, broken});
    EXPECT_EQ(run("NASNBA_Insert" + args), 1);
    EXPECT_NE(Output::take().find("Fehler: Löschobjekt ohne Attribut OID\n"), std::string::npos);
}

// The versions share one identifier and differ only in the time stamp behind it. FILTER names the
// 2019 version, so the 2018 one must stay alive and unflagged, which shows that the time stamp
// takes part in the comparison. The output shows the identifier without its urn:adv:oid: prefix.
TEST_F(NasNba, ReplaceFindsTheVersionNamedWithPrefixAndTimeStamp) {
    DBObject* current = old("DENW36AL10000AbC20190101T120000Z", {"DENW36AL10000AbC20190101T120000Z"});
    DBObject* older = old("DENW36AL10000AbC20180101T120000Z", {"DENW36AL10000AbC20180101T120000Z"});
    DBObject* fresh =
        object(plan, {{"FID", "DENW36AL10000AbC20200101T120000Z"}, {"NEU", "1"}, {"OART", "AX_Gebaeude"}});
    square(fresh, 0, 0, 1);
    DBObject* t = object(plan, {{"TA", "replace"},
                                {"FID", "urn:adv:oid:DENW36AL10000AbC20200101T120000Z"},
                                {"FILTER", "urn:adv:oid:DENW36AL10000AbC20190101T120000Z"},
                                {"OART", "AX_Gebaeude"}});
    // The settings are read before the command because it deletes this object; afterwards the new
    // object must carry the same idFirst and idSecond.
    ObjectSettings before{};
    DBreturnObjectSettings(current, &before, 1);
    select(ctx, {current, older, fresh, t});
    EXPECT_EQ(nba("NASNBA_Replace", "replace", " /Update"), 0);
    std::string out = Output::take();
    EXPECT_NE(
        out.find("Transaktion Replace\n  Filter     FId DENW36AL10000AbC20190101T120000Z OArt AX_Gebaeude\n"
                 "  Found Obj  FId DENW36AL10000AbC20190101T120000Z Oart AX_Gebaeude\n"),
        std::string::npos)
        << out;
    EXPECT_NE(out.find("Replace-Operationen: 1\n"), std::string::npos) << out;
    EXPECT_FALSE(alive(current));
    EXPECT_TRUE(alive(older));
    EXPECT_EQ(attribute(older, "FLAG"), "<none>");
    ObjectSettings after{};
    DBreturnObjectSettings(fresh, &after, 1);
    EXPECT_EQ(after.idFirst, before.idFirst);
    EXPECT_EQ(after.idSecond, before.idSecond);
}

TEST_F(NasNba, ReplaceWithoutNewObjectReportsItAndATransactionWithoutFIdStops) {
    DBObject* current = old("DENW01", {"DENW01"});
    DBObject* t =
        object(plan, {{"TA", "replace"}, {"FID", "DENW02"}, {"FILTER", "DENW01"}, {"OART", "AX_Weg"}});
    select(ctx, {current, t});
    // A missing new object is only reported: the command still returns 0 and flags the old object.
    EXPECT_EQ(nba("NASNBA_Replace", "replace"), 0);
    std::string out = Output::take();
    EXPECT_NE(out.find("*** Fehler bei Replace: Neues Objekt FID=DENW02 nicht gefunden !\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(attribute(current, "FLAG"), "1"); // named, all components named: removed whole with Update

    // This transaction has no FID. Although t is selected too and Update is given, the run returns
    // 1 and the old object stays alive.
    DBObject* bad = object(plan, {{"TA", "replace"}, {"FILTER", "DENW01"}});
    select(ctx, {current, t, bad});
    EXPECT_EQ(nba("NASNBA_Replace", "replace", " /Update"), 1);
    EXPECT_TRUE(alive(current));
}

TEST_F(NasNba, DummyTextOfTheNewObjectTakesTheOldText) {
    // Without components the text added next is the object's only graphical content, so the FID
    // record on that text is what ties it to the filter.
    DBObject* current = old("DENW01", {});
    DBText* oldText = text(current, 1, 1, "Hauptstraße 5");
    record(oldText, "FID", "DENW01");
    DBObject* fresh = object(plan, {{"FID", "DENW01X"}, {"NEU", "1"}});
    text(fresh, 1, 1, ".");
    // With two "." texts there is no single place for the old text, so both stay as they are and
    // an error is printed.
    DBObject* twice = object(plan, {{"FID", "DENW03X"}, {"NEU", "1"}});
    text(twice, 1, 1, ".");
    text(twice, 2, 2, ".");
    DBObject* third = old("DENW03", {});
    record(text(third, 1, 1, "alt"), "FID", "DENW03");
    DBObject* t1 = object(plan, {{"TA", "replace"}, {"FID", "DENW01X"}, {"FILTER", "DENW01"}, {"OART", "A"}});
    DBObject* t2 = object(plan, {{"TA", "replace"}, {"FID", "DENW03X"}, {"FILTER", "DENW03"}, {"OART", "A"}});
    select(ctx, {current, fresh, twice, third, t1, t2});
    EXPECT_EQ(nba("NASNBA_Replace", "replace"), 0);
    std::string out = Output::take();
    EXPECT_EQ(texts(fresh), (std::vector<std::string>{"Hauptstraße 5"})) << out;
    EXPECT_EQ(texts(twice), (std::vector<std::string>{".", "."})) << out;
    EXPECT_NE(out.find("+++ Dummytext !\nFehler: Mehr als ein Dummytext !\n"), std::string::npos) << out;
}

// Four cases in one run: whole has all its components named, part has one component with another
// FId, unnamed is mentioned by no filter, and t3 looks for an FId that no object has.
TEST_F(NasNba, DeleteRemovesWholeObjectsAndKeepsUnnamedComponentsUnderTheErrorKey) {
    DBObject* whole = old("DENW01", {"DENW01", "DENW01"});
    DBObject* part = old("DENW02", {"DENW02", "DENW09"});
    DBObject* unnamed = old("DENW05", {"DENW05"});
    DBObject* t1 = object(plan, {{"TA", "delete"}, {"FILTER", "DENW01"}, {"OART", "AX_Gebaeude"}});
    DBObject* t2 = object(plan, {{"TA", "delete"}, {"FILTER", "DENW02"}, {"OART", "AX_Gebaeude"}});
    DBObject* t3 = object(plan, {{"TA", "delete"}, {"FILTER", "DENW07"}, {"OART", "AX_Weg"}});
    select(ctx, {whole, part, unnamed, t1, t2, t3});
    EXPECT_EQ(nba("NASNBA_Delete", "delete", " /Update"), 0);
    std::string out = Output::take();
    EXPECT_NE(out.find("*** Fehler: Objekt oder Komponente mit FId DENW07 wurde nicht gefunden !\n"),
              std::string::npos)
        << out;
    // The count follows the transactions, not the hits: t3 found nothing and is still among the
    // three.
    EXPECT_NE(out.find("Löschoperationen: 3\n"), std::string::npos) << out;
    EXPECT_NE(out.find("*** Fehler in Objekt FId DENW02 AX_Gebaeude\nFindByAttributes /and FId/DENW02\n"
                       "    FLAG=2: Lösche: das Objekt wurde genannt, einige seiner Komponenten nicht\n"),
              std::string::npos)
        << out;
    EXPECT_FALSE(alive(whole));
    EXPECT_FALSE(alive(part));
    EXPECT_TRUE(alive(unnamed));
    // The unnamed component of the partly deleted object lives on in an object of the error key.
    int rests = 0;
    // The command creates the leftover object itself, so the test has no pointer to it and
    // searches the plan for an object whose only key is 4711.
    for (DBObject* o = DBfirstObjectOfPlan(plan); o; o = DBnextObjectOfPlan(o))
        if (keys(o) == "4711") {
            ++rests;
            ASSERT_EQ(countGraphics(o), 1);
            EXPECT_EQ(recordOf(DBfirstGraphicalElementOfObject(o), "FID"), "DENW09");
        }
    EXPECT_EQ(rests, 1);
}

// The phases hand their results on through FLAG: phase 1 writes OBJ on the object and 1 on the
// named component, phase 2 turns OBJ into a class, and phase 3 reports the filters without a hit.
// The selection is made once and serves all three calls, so their order matters.
TEST_F(NasNba, PhasesRunOneAfterTheOther) {
    DBObject* part = old("DENW02", {"DENW02", ""});
    DBObject* found = object(plan, {{"TA", "delete"}, {"FILTER", "DENW02"}, {"OART", "AX_Gebaeude"}});
    DBObject* lost = object(plan, {{"TA", "delete"}, {"FILTER", "DENW07"}, {"OART", "AX_Weg"}});
    select(ctx, {part, found, lost});
    EXPECT_EQ(nba("NASNBA_Delete", "delete", " Phase/1"), 0);
    EXPECT_EQ(attribute(part, "FLAG"), "OBJ");
    EXPECT_EQ(recordOf(DBfirstGraphicalElementOfObject(part), "FLAG"), "1");
    // The output of phase 1 is taken and dropped, so the text checked below comes from phase 2.
    Output::take();
    EXPECT_EQ(nba("NASNBA_Delete", "delete", " Phase/2"), 0);
    EXPECT_EQ(attribute(part, "FLAG"), "99"); // a component without FId
    std::string out = Output::take();
    EXPECT_NE(out.find("FLAG=99: Lösche: das Objekt hat ein grafisches Element ohne FId\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(nba("NASNBA_Delete", "delete", " Phase/3"), 0);
    out = Output::take();
    EXPECT_NE(out.find("Transaktion Delete \n  Filter     FId DENW07 OArt AX_Weg\n  +++ Filterobjekt wurde "
                       "nicht gefunden !\n"),
              std::string::npos)
        << out;
    // DENW02 was found in phase 1, so phase 3 must not mention it.
    EXPECT_EQ(out.find("DENW02"), std::string::npos) << out;
    EXPECT_TRUE(alive(part));
}

// The object has a component DENW09 that no filter names. Without Obj such an object is classed as
// 2 and that component is kept; with Obj it gets 1, its components receive no FLAG record, and
// Update removes it as a whole.
TEST_F(NasNba, WithObjWholeObjectsAreMarkedAndComponentsLeftAlone) {
    DBObject* part = old("DENW02", {"DENW02", "DENW09"});
    DBObject* t = object(plan, {{"TA", "delete"}, {"FILTER", "DENW02"}, {"OART", "AX_Gebaeude"}});
    DBObject* lost = object(plan, {{"TA", "delete"}, {"FILTER", "DENW07"}, {"OART", "AX_Weg"}});
    select(ctx, {part, t, lost});
    EXPECT_EQ(nba("NASNBA_Delete", "delete", " /Obj"), 0);
    std::string out = Output::take();
    EXPECT_EQ(attribute(part, "FLAG"), "1");
    EXPECT_EQ(recordOf(DBfirstGraphicalElementOfObject(part), "FLAG"), "<none>");
    EXPECT_EQ(out.find("Found Komp"), std::string::npos) << out;
    EXPECT_NE(
        out.find("*** Fehler: Objekt mit FId DENW07 wurde nicht gefunden !\n        Plan des Filters: nas\n"),
        std::string::npos)
        << out;
    EXPECT_TRUE(alive(part)); // without Update nothing is deleted
    // The selection and the FLAG from the first run are still there, so this also covers a
    // repeated run over marked objects.
    EXPECT_EQ(nba("NASNBA_Delete", "delete", " /Obj /Update"), 0);
    EXPECT_FALSE(alive(part));
}

TEST_F(NasNba, UpdateIsOneUndoStep) {
    DBObject* whole = old("DENW01", {"DENW01"});
    DBObject* t = object(plan, {{"TA", "delete"}, {"FILTER", "DENW01"}, {"OART", "AX_Gebaeude"}});
    select(ctx, {whole, t});
    EXPECT_EQ(nba("NASNBA_Delete", "delete", " /Update"), 0);
    // If the deletion had not happened, the checks after Undo would pass without proving anything,
    // so the test stops here.
    ASSERT_FALSE(alive(whole));
    EXPECT_EQ(run("Undo"), 0);
    EXPECT_TRUE(alive(whole));
    // The mark was set in the same run as the deletion; a single Undo has to take back both.
    EXPECT_EQ(attribute(whole, "FLAG"), "<none>");
}

} // namespace
