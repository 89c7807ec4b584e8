// UpdateAlkisPraes in a session: placeholders filled from generated texts, from agreeing presentation texts
// and from class attributes; conflicting texts listed; the NBA form.
#include <gtest/gtest.h>

#include "nas_fixture.h"

using namespace plans_session;
using namespace nas_fixture;

namespace {

// Checks how one command fills placeholder texts from the other texts or attributes of the same
// object. The tests tell the texts apart by the record _SG: GB_ marks generated texts, PB_
// presentation texts, and PB_SONST___ those that hold the placeholders. Each test builds labelled
// texts, selects their objects, runs the command through praes and compares all remaining texts in
// element order. A text the command removes is therefore missing from the list, and one it fills
// keeps its place there.
class AlkisPraes : public SessionTest {
  protected:
    DBPlan* plan = nullptr;
    void SetUp() override {
        SessionTest::SetUp();
        plan = newPlan(ctx);
    }
    // A null role leaves the text without an _SG record, which is how a test makes a text that is
    // neither generated nor a presentation text.
    DBText* labelled(DBObject* o, double x, double y, const char* content, const char* role, int dky = 1) {
        DBText* t = text(o, x, y, content, dky);
        if (role) record(t, "_SG", role);
        return t;
    }
    // The arguments are appended directly to the command name, so each non-empty value must begin
    // with a blank.
    CommandResult praes(const std::string& args = " DefaultText/XXX") {
        return run("UpdateAlkisPraes" + args);
    }
};

TEST_F(AlkisPraes, OnePlaceholderTakesTheGeneratedTextAndItsSettings) {
    // The class name begins with a small ax_ and is still taken as an ALKIS object.
    DBObject* o = object(plan, {{"OART", "ax_Grenzpunkt"}, {"OBNR", "DE1"}});
    DBText* placeholder = labelled(o, 1, 1, "XXX", "PB_SONST___1");
    labelled(o, 5, 5, "17", "GB_GEN", 7);
    labelled(o, 9, 9, "", "PB_X");
    select(ctx, {o});
    EXPECT_EQ(praes(), 0);
    // One text is left of three: the generated one is used up and the empty one is dropped.
    // Reading the settings through placeholder shows that the survivor is the placeholder itself,
    // with the drawing key 7 of the generated text.
    EXPECT_EQ(texts(o), (std::vector<std::string>{"17"}));
    TextSettings s{};
    DBreturnTextSettings(placeholder, &s, 1);
    EXPECT_EQ(s.dky, 7);
    EXPECT_DOUBLE_EQ(s.x, 1); // the position stays
}

TEST_F(AlkisPraes, TwoPlaceholdersShareAGeneratedFraction) {
    DBObject* o = object(plan, {{"OART", "AX_Flurstueck"}, {"OBNR", "DE1"}});
    labelled(o, 1, 1, "XXX", "PB_SONST___Z");
    labelled(o, 2, 1, "XXX", "PB_SONST___N");
    labelled(o, 5, 5, "12/3", "GB_GEN");
    select(ctx, {o});
    EXPECT_EQ(praes(), 0);
    // At equal y the earlier placeholder takes the part before the slash.
    EXPECT_EQ(texts(o), (std::vector<std::string>{"12", "3"}));

    DBObject* q = object(plan, {{"OART", "AX_Flurstueck"}, {"OBNR", "DE2"}});
    // Here the heights differ, so position decides and not the order of creation: the text at y =
    // 3 takes 45 from before the slash, and the earlier one at y = 1 takes 6.
    labelled(q, 1, 1, "XXX", "PB_SONST___Z");
    labelled(q, 1, 3, "XXX", "PB_SONST___N");
    labelled(q, 5, 5, "45/6", "GB_GEN");
    select(ctx, {q});
    EXPECT_EQ(praes(), 0);
    EXPECT_EQ(texts(q), (std::vector<std::string>{"6", "45"}));
}

TEST_F(AlkisPraes, ConflictingTextsAreListedAndKept) {
    DBObject* o = object(plan, {{"OART", "AX_Gebaeude"}, {"OBNR", "DE1"}});
    labelled(o, 1, 2, "XXX", "PB_SONST___1");
    labelled(o, 3, 4, "A", "GB_1");
    labelled(o, 5, 6, "B", "GB_2");
    select(ctx, {o});
    // A conflict is no failure of the command: it returns 0, prints the texts with their positions
    // and changes none of them.
    EXPECT_EQ(praes(), 0);
    std::string out = Output::take();
    EXPECT_NE(out.find("Objekt AX_Gebaeude: Unterschiedliche PräsTexte vorhanden\n"
                       "Text Sonstig  : 1.000000 2.000000 Inhalt:XXX\n"
                       "Text Generiert: 3.000000 4.000000 Inhalt:A\n"
                       "Text Generiert: 5.000000 6.000000 Inhalt:B\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(texts(o), (std::vector<std::string>{"XXX", "A", "B"}));
}

TEST_F(AlkisPraes, AgreeingPresentationTextsOrAClassAttributeFillPlaceholders) {
    // The two presentation texts agree on Haus, so there is one clear value. All four texts end as
    // Haus, the xxx text included.
    DBObject* agree = object(plan, {{"OART", "AX_Gebaeude"}, {"OBNR", "DE1"}});
    labelled(agree, 1, 1, "xxx", "PB_SONST___1"); // differs from the default only in case: no placeholder
    labelled(agree, 1, 1, "XXX", "PB_SONST___2");
    labelled(agree, 2, 2, "Haus", "PB_A");
    labelled(agree, 3, 3, "Haus", "PB_B");
    // The attribute LBEZ supplies the value for this class. It wins although alt and anders
    // disagree, and it also replaces the text without a role.
    DBObject* street =
        object(plan, {{"OART", "AX_LagebezeichnungOhneHausnummer"}, {"OBNR", "DE2"}, {"LBEZ", "Ring"}});
    labelled(street, 1, 1, "XXX", "PB_SONST___1");
    labelled(street, 2, 2, "alt", "PB_A");
    labelled(street, 3, 3, "anders", "PB_B");
    labelled(street, 4, 4, "frei", nullptr);
    // Neither another text nor a class attribute offers a value, so XXX stays and the message
    // names the class and the OBNR.
    DBObject* unknown = object(plan, {{"OART", "AX_Weg"}, {"OBNR", "DENW7"}});
    labelled(unknown, 1, 1, "XXX", "PB_SONST___1");
    // BX_ is not the AX_ prefix, so the object is passed over and even its empty text stays.
    DBObject* other = object(plan, {{"OART", "BX_Weg"}});
    labelled(other, 1, 1, "", "PB_SONST___1");
    select(ctx, {agree, street, unknown, other});
    EXPECT_EQ(praes(), 0);
    EXPECT_EQ(texts(agree), (std::vector<std::string>{"Haus", "Haus", "Haus", "Haus"}));
    EXPECT_EQ(texts(street), (std::vector<std::string>{"Ring", "Ring", "Ring", "Ring"}));
    EXPECT_EQ(texts(unknown), (std::vector<std::string>{"XXX"}));
    EXPECT_EQ(texts(other), (std::vector<std::string>{""}));
    EXPECT_NE(Output::take().find("Objekt AX_Weg DENW7: Präsentationstext kann nicht ermittelt werden !\n"),
              std::string::npos);
}

TEST_F(AlkisPraes, NbaDropsGeneratedTextsOfObjectsWithPresentationTexts) {
    // Holds a presentation text, so both generated ones go; the next object has nothing but a
    // generated text and must keep it.
    DBObject* both = object(plan, {{"OART", "AX_Gebaeude"}});
    labelled(both, 1, 1, "P", "PB_SONST___1");
    labelled(both, 2, 2, "G1", "GB_1");
    labelled(both, 3, 3, "G2", "GB_2");
    DBObject* generated = object(plan, {{"OART", "AX_Gebaeude"}});
    labelled(generated, 2, 2, "G", "GB_1");
    select(ctx, {both, generated});
    EXPECT_EQ(praes(" /NBA"), 0);
    EXPECT_EQ(texts(both), (std::vector<std::string>{"P"}));
    EXPECT_EQ(texts(generated), (std::vector<std::string>{"G"}));
    EXPECT_EQ(run("Undo"), 0);
    EXPECT_EQ(texts(both), (std::vector<std::string>{"P", "G1", "G2"}));
}

// No text here equals the default, so nothing is filled, yet both empty texts go, with a role and
// without one.
TEST_F(AlkisPraes, EmptyTextsOfAlkisObjectsGoEvenWhenNothingElseChanges) {
    DBObject* o = object(plan, {{"OART", "AX_Gebaeude"}});
    labelled(o, 1, 1, "", "PB_A");
    labelled(o, 2, 2, "Haus", "PB_B");
    labelled(o, 3, 3, "", nullptr);
    select(ctx, {o});
    EXPECT_EQ(praes(), 0);
    EXPECT_EQ(texts(o), (std::vector<std::string>{"Haus"}));
}

TEST_F(AlkisPraes, WithoutDefaultTextOrNbaTheCommandFails) {
    EXPECT_EQ(praes(""), 1);
}

} // namespace
