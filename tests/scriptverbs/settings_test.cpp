// Settings by keyword and the appearance of elements.
#include <gtest/gtest.h>

#include <string>

#include "session.h"

using namespace langtest;

namespace {
std::string ref(const DBItem* item) {
    char text[40];
    SYSformatObjectRef(item, text);
    return text;
}

TEST(Settings, GlobalFlagsTakeNumbersAndTexts) {
    EXPECT_EQ(call("AnyModify global flag 25 1"), "#0");
    EXPECT_EQ(call("AnyGetinfo GLOBAL FLAG 25"), "1");
    EXPECT_EQ(call("AnyModify GLOBAL FLAG 25 -5"), "#0");
    EXPECT_EQ(call("AnyGetinfo GLOBAL FLAG 25"), "-5");
    EXPECT_EQ(call("AnyModify GLOBAL FLAG 27 EN"), "#0");
    EXPECT_EQ(call("AnyGetinfo GLOBAL FLAG T27"), "EN");
    // A flag that holds a number is never read as a text's address.
    EXPECT_EQ(call("AnyModify GLOBAL FLAG 28 123456789"), "#0");
    EXPECT_EQ(call("AnyGetinfo GLOBAL FLAG T28"), "");
    EXPECT_EQ(call("AnyModify GLOBAL FLAG 2 1"), "#1");
    EXPECT_EQ(call("AnyModify GLOBAL FLAG 26 text"), "#1");
    EXPECT_EQ(call("AnyModify GLOBAL FLAG 25"), "#1");
}

TEST(Settings, RootParametersAndFacts) {
    EXPECT_EQ(call("AnyModify ROOT FLAG 7 42"), "#0");
    EXPECT_EQ(call("AnyGetinfo ROOT FLAG 7"), "42");
    EXPECT_EQ(call("AnyModify ROOT XFLAG 8 9 1"), "#0");
    EXPECT_EQ(call("AnyGetinfo ROOT PFLAG 8"), "9");
    EXPECT_EQ(call("AnyGetinfo ROOT PROCESSID"), std::to_string(DBgetProcessID()));
    EXPECT_EQ(call("AnyGetinfo ROOT WORKFILE"), DBgetWorkfile(root()));
    EXPECT_EQ(call("AnyModify ROOT NOSUCH"), "#1");
    EXPECT_EQ(call("AnyGetinfo ROOT ALTPOS NAME"), "#0");
    EXPECT_EQ(call("AnyGetinfo ROOT ALTPOS NAME 3"), "#1");
    EXPECT_EQ(call("AnyModify ROOT ALTPOS NAME 3 Nordost"), "#0");
    EXPECT_EQ(call("AnyGetinfo ROOT ALTPOS NAME 3"), "Nordost");
    EXPECT_EQ(call("AnyGetinfo SEGMENT 0"), "#0");
    EXPECT_EQ(call("AnyGetinfo SEGMENT 65110"), "0");
    std::string made = call("AnyGetinfo SEGMENT 65110 CREATE");
    EXPECT_NE(made, "0");
    EXPECT_EQ(call("AnyGetinfo SEGMENT 65110"), made);
}

TEST(Appearance, TextAndStringKeywords) {
    WorkFile* ctx = root();
    DBSegment* s = DBsegmentFromID(ctx, 150);
    if (!s) s = DBaddSegment(ctx, 150);
    DBPlan* p = DBaddPlan(s, "AussehenPlan", 1, 0.0, 0.0, 1000.0, 1000.0, 1000.0, "", 1, 0, 0, 0, "RUZ", 0.001);
    DBObject* o = DBaddObject(p, nullptr, 0);
    DBText* t = DBaddText(o, 1, 1, 2, 0, 0.0f, 0.0f, 0, 1, 20, 0, "T", nullptr, 0, 0);
    DBString* st = DBaddString(o, 0, 1, 0);
    TextSettings ts{};
    DBreturnTextSettings(t, &ts, 1);
    ts.flags = 0x0F;
    DBmodifyTextSettings(t, TM_FLAGS, &ts, 1);
    ASSERT_EQ(call("db_SetElement " + ref(t)), "#0");
    EXPECT_EQ(call("AnyModify TEXT OPEN ATXFLAG 0"), "#0");
    DBreturnTextSettings(t, &ts, 1);
    EXPECT_EQ(ts.flags, 0x0E);
    EXPECT_EQ(call("AnyModify TEXT OPEN LINECOL RGB 255"), "#0");
    DBreturnTextSettings(t, &ts, 1);
    EXPECT_EQ(ts.lineColour.active, -1);
    EXPECT_EQ(ts.lineColour.kind, 6);
    EXPECT_EQ(ts.lineColour.value, 255);
    EXPECT_EQ(ts.lineColour.size, 0);
    EXPECT_EQ(call("AnyModify TEXT OPEN AREACOL BLINK"), "#1");
    EXPECT_EQ(call("AnyModify STRING OPEN LINETYPE 3"), "#1");
    ASSERT_EQ(call("db_SetElement " + ref(st)), "#0");
    StringSettings ss{};
    DBreturnStringSettings(st, &ss, 1);
    ss.hatching = 0x8001;
    ss.lineColour.value = 77;
    DBmodifyStringSettings(st, STM_DISPLAY, &ss, 1);
    EXPECT_EQ(call("AnyModify STRING OPEN AREACOL SCHRAFFUR 65535"), "#0");
    EXPECT_EQ(call("AnyModify STRING OPEN LINETYPE 3"), "#0");
    DBreturnStringSettings(st, &ss, 1);
    EXPECT_EQ(ss.hatching, 0x8001 | 0x788);
    EXPECT_EQ(ss.lineColour.active, -1);
    EXPECT_EQ(ss.lineColour.kind, 6);
    EXPECT_EQ(ss.lineColour.lineType, 3);
    EXPECT_EQ(ss.lineColour.value, 77);
    EXPECT_EQ(call("AnyModify STRING OPEN"), "#1");
    // Symbols know no colour keywords; an open element of another kind shows the help.
    EXPECT_EQ(call("AnyModify SYMBOL OPEN LINECOL PEN 3"), "#1");
    EXPECT_EQ(call("AnyModify SYMBOL OPEN"), "#1");
}

TEST(Appearance, RgbLineColourTakesTheDrawingKeySize) {
    WorkFile* ctx = root();
    DBSegment* s = DBsegmentFromID(ctx, 151);
    if (!s) s = DBaddSegment(ctx, 151);
    DBPlan* p = DBaddPlan(s, "GroessePlan", 1, 0.0, 0.0, 1000.0, 1000.0, 1000.0, "", 1, 0, 0, 0, "RUZ", 0.001);
    int16_t key = 4711;
    DBObject* o = DBaddObject(p, &key, 1);
    DBText* t = DBaddText(o, 33, 1, 2, 0, 0.0f, 0.0f, 0, 1, 20, 0, "T", nullptr, 0, 0);
    ASSERT_GT(DBsignaturAddDrawingkeyEntry(ctx, 2, 4711, 4711, 30, 35, 1, 0xFF000000u, 9, 0, 0, 0, 0, 0, nullptr, 0,
                                           0, 0),
              0);
    ASSERT_EQ(call("db_SetElement " + ref(t)), "#0");
    EXPECT_EQ(call("AnyModify TEXT OPEN LINECOL RGB 255"), "#0");
    TextSettings ts{};
    DBreturnTextSettings(t, &ts, 1);
    EXPECT_EQ(ts.lineColour.size, 9);
    // An explicit size wins.
    EXPECT_EQ(call("AnyModify TEXT OPEN LINECOL RGB 255 4"), "#0");
    DBreturnTextSettings(t, &ts, 1);
    EXPECT_EQ(ts.lineColour.size, 4);
    DBsignaturDeleteTable(ctx, 2);
}

TEST(Settings, SignatureTablesAndSlots) {
    EXPECT_EQ(call("AnyModify ROOT SIGNATUR NAME 5 basis.sig,kataster.sig"), "#0");
    EXPECT_EQ(call("AnyGetinfo ROOT SIGNATUR NAME 5"), "basis.sig,kataster.sig");
    std::string slot = call("AnyModify ROOT SIGNATUR ADDSLOT Flurkarte");
    ASSERT_FALSE(slot.empty());
    ASSERT_NE(slot[0], '#');
    EXPECT_GE(std::stoi(slot), 10);
    EXPECT_EQ(call("AnyGetinfo ROOT SIGNATUR GETSLOT Flurkarte"), slot);
    EXPECT_EQ(call("AnyModify ROOT SIGNATUR ADDSLOT flurkarte"), slot) << "names ignore case";
    EXPECT_EQ(call("AnyGetinfo ROOT SIGNATUR SLOTNAME " + slot), "Flurkarte");
    EXPECT_EQ(call("AnyModify ROOT SIGNATUR REFNAMES " + slot + " a.sig,b.sig"), "#0");
    EXPECT_EQ(call("AnyModify ROOT SIGNATUR ADDREFNAME " + slot + " c.sig"), "#0");
    EXPECT_EQ(call("AnyModify ROOT SIGNATUR ADDREFNAMEPRE " + slot + " z.sig"), "#0");
    EXPECT_EQ(call("AnyModify ROOT SIGNATUR DELREFNAME " + slot + " a.sig"), "#0");
    EXPECT_EQ(call("AnyGetinfo ROOT SIGNATUR REFNAMES " + slot), "z.sig,b.sig,c.sig");
    EXPECT_EQ(call("AnyModify ROOT SIGNATUR SLOTNAME " + slot + " Stadtkarte"), "#0");
    EXPECT_EQ(call("AnyGetinfo ROOT SIGNATUR GETSLOT Stadtkarte"), slot);
    EXPECT_NE(call("AnyGetinfo ROOT SIGNATUR SLOTCOUNT"), "0");
    EXPECT_EQ(call("AnyModify ROOT SIGNATUR DELSLOT Stadtkarte"), "#0");
    EXPECT_EQ(call("AnyGetinfo ROOT SIGNATUR GETSLOT Stadtkarte"), "0");
    // Missing arguments show the help; a slot out of range and an unknown slot name are refused.
    EXPECT_EQ(call("AnyModify ROOT SIGNATUR SLOTNAME 12"), "#1");
    EXPECT_EQ(call("AnyModify ROOT SIGNATUR"), "#1");
    EXPECT_EQ(call("AnyModify ROOT SIGNATUR SLOTNAME 100 X"), "#1");
    EXPECT_EQ(call("AnyModify ROOT SIGNATUR DELSLOT Nirgendwo"), "#1");
    EXPECT_EQ(call("AnyModify ROOT SIGNATUR NOSUCH"), "#0");
    EXPECT_EQ(call("AnyGetinfo ROOT SIGNATUR NOSUCH 1"), "#0");
    EXPECT_EQ(call("AnyGetinfo ROOT SIGNATUR NAME"), "#0");
    EXPECT_EQ(call("AnyModify ROOT SIGNATUR DELALLTABLES"), "#0");
    EXPECT_EQ(call("AnyGetinfo ROOT SIGNATUR SLOTCOUNT"), "0");
    EXPECT_EQ(call("AnyGetinfo ROOT SIGNATUR NAME 5"), "");
}
} // namespace
