// Settings by keyword and the appearance of elements.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "session.h"

using namespace langtest;

namespace {
// Turns an element into the text that db_SetElement takes, so that a test can open an element it
// made through the core.
std::string ref(const DBItem* item) {
    char text[40];
    SYSformatObjectRef(item, text);
    return text;
}

TEST(Settings, GlobalFlagsTakeNumbersAndTexts) {
    // The lower-case keywords here and the capitals in the next line reach the same flag, so
    // keywords ignore case.
    EXPECT_EQ(call("AnyModify global flag 25 1"), "#0");
    EXPECT_EQ(call("AnyGetinfo GLOBAL FLAG 25"), "1");
    EXPECT_EQ(call("AnyModify GLOBAL FLAG 25 -5"), "#0");
    EXPECT_EQ(call("AnyGetinfo GLOBAL FLAG 25"), "-5");
    // Flag 27 takes a text, and the T before the number asks for it as text.
    EXPECT_EQ(call("AnyModify GLOBAL FLAG 27 EN"), "#0");
    EXPECT_EQ(call("AnyGetinfo GLOBAL FLAG T27"), "EN");
    // A flag that holds a number is never read as a text's address.
    EXPECT_EQ(call("AnyModify GLOBAL FLAG 28 123456789"), "#0");
    EXPECT_EQ(call("AnyGetinfo GLOBAL FLAG T28"), "");
    // Three refusals: a flag number that may not be set, a text for a flag that takes numbers, and
    // a missing value.
    EXPECT_EQ(call("AnyModify GLOBAL FLAG 2 1"), "#1");
    EXPECT_EQ(call("AnyModify GLOBAL FLAG 26 text"), "#1");
    EXPECT_EQ(call("AnyModify GLOBAL FLAG 25"), "#1");
}

TEST(Settings, RootParametersAndFacts) {
    EXPECT_EQ(call("AnyModify ROOT FLAG 7 42"), "#0");
    EXPECT_EQ(call("AnyGetinfo ROOT FLAG 7"), "42");
    // XFLAG gets two values after the flag number; PFLAG answers the first of them, 9.
    EXPECT_EQ(call("AnyModify ROOT XFLAG 8 9 1"), "#0");
    EXPECT_EQ(call("AnyGetinfo ROOT PFLAG 8"), "9");
    EXPECT_EQ(call("AnyGetinfo ROOT PROCESSID"), std::to_string(DBgetProcessID()));
    EXPECT_EQ(call("AnyGetinfo ROOT WORKFILE"), DBgetWorkfile(root()));
    EXPECT_EQ(call("AnyModify ROOT NOSUCH"), "#1");
    // Without a number the answer is #0, with the number of an unset name #1. This holds just as
    // long as nobody has set name 3 in the session, so the order of these lines matters.
    EXPECT_EQ(call("AnyGetinfo ROOT ALTPOS NAME"), "#0");
    EXPECT_EQ(call("AnyGetinfo ROOT ALTPOS NAME 3"), "#1");
    EXPECT_EQ(call("AnyModify ROOT ALTPOS NAME 3 Nordost"), "#0");
    EXPECT_EQ(call("AnyGetinfo ROOT ALTPOS NAME 3"), "Nordost");
    EXPECT_EQ(call("AnyGetinfo SEGMENT 0"), "#0");
    // The plain "0" is a text answer meaning that there is no such segment; a numeric result would
    // read "#0". CREATE makes the segment, and the last query must find that same one.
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
    // Flag bits 0 to 3 are set beforehand so that clearing one can be seen: ATXFLAG 0 takes away
    // bit 0, and 0x0F becomes 0x0E.
    ts.flags = 0x0F;
    DBmodifyTextSettings(t, TM_FLAGS, &ts, 1);
    // The OPEN in the commands below means the element set here, so it must be set again before
    // the string is tested.
    ASSERT_EQ(call("db_SetElement " + ref(t)), "#0");
    EXPECT_EQ(call("AnyModify TEXT OPEN ATXFLAG 0"), "#0");
    DBreturnTextSettings(t, &ts, 1);
    EXPECT_EQ(ts.flags, 0x0E);
    EXPECT_EQ(call("AnyModify TEXT OPEN LINECOL RGB 255"), "#0");
    DBreturnTextSettings(t, &ts, 1);
    EXPECT_EQ(ts.lineColour.active, -1);
    EXPECT_EQ(ts.lineColour.kind, 6);
    EXPECT_EQ(ts.lineColour.value, 255);
    // The object was added without keys, so no drawing key supplies a size and it stays 0. The
    // next test shows the other case.
    EXPECT_EQ(ts.lineColour.size, 0);
    // Refused are a colour word the area colour does not take and a STRING command while a text is
    // the open element.
    EXPECT_EQ(call("AnyModify TEXT OPEN AREACOL BLINK"), "#1");
    EXPECT_EQ(call("AnyModify STRING OPEN LINETYPE 3"), "#1");
    ASSERT_EQ(call("db_SetElement " + ref(st)), "#0");
    StringSettings ss{};
    DBreturnStringSettings(st, &ss, 1);
    // Known values are stored first to show what the commands leave alone: the hatching bits
    // outside the command's reach, and the colour value 77 when just the line type is set.
    ss.hatching = 0x8001;
    ss.lineColour.value = 77;
    DBmodifyStringSettings(st, STM_DISPLAY, &ss, 1);
    EXPECT_EQ(call("AnyModify STRING OPEN AREACOL SCHRAFFUR 65535"), "#0");
    EXPECT_EQ(call("AnyModify STRING OPEN LINETYPE 3"), "#0");
    DBreturnStringSettings(st, &ss, 1);
    // Though 65535 has all 16 low bits set, just those of 0x788 are added. The bits of 0x8001
    // stay, which gives 0x8789.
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
    // The entry covers key 4711, the object's key, and the range 30 to 35, which takes in the
    // text's 33. Its 9 is the size that the RGB command must pick up when none is given.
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
    // The session is shared by the tests of the executable, so the entry is removed to keep it
    // from giving sizes to later ones.
    DBsignaturDeleteTable(ctx, 2);
}

TEST(Settings, SignatureTablesAndSlots) {
    EXPECT_EQ(call("AnyModify ROOT SIGNATUR NAME 5 basis.sig,kataster.sig"), "#0");
    EXPECT_EQ(call("AnyGetinfo ROOT SIGNATUR NAME 5"), "basis.sig,kataster.sig");
    std::string slot = call("AnyModify ROOT SIGNATUR ADDSLOT Flurkarte");
    ASSERT_FALSE(slot.empty());
    // A leading # would mean a numeric result and not a slot number. The check must stop the test
    // here, since std::stoi throws on such a text.
    ASSERT_NE(slot[0], '#');
    EXPECT_GE(std::stoi(slot), 10);
    EXPECT_EQ(call("AnyGetinfo ROOT SIGNATUR GETSLOT Flurkarte"), slot);
    EXPECT_EQ(call("AnyModify ROOT SIGNATUR ADDSLOT flurkarte"), slot) << "names ignore case";
    EXPECT_EQ(call("AnyGetinfo ROOT SIGNATUR SLOTNAME " + slot), "Flurkarte");
    // The list is a.sig,b.sig at first; c.sig is added at the end, z.sig at the front, and a.sig
    // is taken out, which leaves z.sig,b.sig,c.sig.
    EXPECT_EQ(call("AnyModify ROOT SIGNATUR REFNAMES " + slot + " a.sig,b.sig"), "#0");
    EXPECT_EQ(call("AnyModify ROOT SIGNATUR ADDREFNAME " + slot + " c.sig"), "#0");
    EXPECT_EQ(call("AnyModify ROOT SIGNATUR ADDREFNAMEPRE " + slot + " z.sig"), "#0");
    EXPECT_EQ(call("AnyModify ROOT SIGNATUR DELREFNAME " + slot + " a.sig"), "#0");
    EXPECT_EQ(call("AnyGetinfo ROOT SIGNATUR REFNAMES " + slot), "z.sig,b.sig,c.sig");
    // Renaming changes the name alone: the new name leads to the same slot number, and DELSLOT
    // below finds the slot by it.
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
    // An unknown word after SIGNATUR answers #0, unlike an unknown word directly after ROOT, which
    // gives #1.
    EXPECT_EQ(call("AnyModify ROOT SIGNATUR NOSUCH"), "#0");
    EXPECT_EQ(call("AnyGetinfo ROOT SIGNATUR NOSUCH 1"), "#0");
    EXPECT_EQ(call("AnyGetinfo ROOT SIGNATUR NAME"), "#0");
    // Clears the slots and also the name list stored under 5 at the start of the test.
    EXPECT_EQ(call("AnyModify ROOT SIGNATUR DELALLTABLES"), "#0");
    EXPECT_EQ(call("AnyGetinfo ROOT SIGNATUR SLOTCOUNT"), "0");
    EXPECT_EQ(call("AnyGetinfo ROOT SIGNATUR NAME 5"), "");
}
} // namespace

namespace {
// The outfit table of the session: the signature-table folder of its own.
std::string outfitFolder() {
    static std::string dir = tempDir("outfits");
    return dir;
}
// The old table is overwritten as a whole. A failed ASSERT leaves just this helper, so the calling
// test goes on with whatever table is there.
void writeOutfits(const std::string& text) {
    std::FILE* f = std::fopen((outfitFolder() + "/outfits.tab").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(text.c_str(), f);
    std::fclose(f);
}
} // namespace

TEST(Appearance, OutfitByModelAndScale) {
    WorkFile* ctx = root();
    DBsetVariableText(ctx, "PLM$TABLES_SIG", (outfitFolder() + "/").c_str(), 8);
    // Left of the arrow stand the conditions, with * for any value and an open or closed range
    // where one is allowed; right of it the new values. A size below zero is a factor, zero keeps
    // the old size, and a positive one replaces it.
    writeOutfits("# kind model scales keys dky dka -> new dky dka font size\n"
                 "TEXT   2 1-1000 100-199 12 3   13 4 7 -1.5\n"
                 "TEXT   2 1-1000 *       12 *   14 5 8 12\n"
                 "TEXT   3 *      *       *  *   15 6 9 0\n"
                 "STRING 2 501-*  4711    21 1   22 2\n"
                 "SYMBOL 2 500    *       4711   4712\n");
    DBSegment* s = DBsegmentFromID(ctx, 152);
    if (!s) s = DBaddSegment(ctx, 152);
    DBPlan* p =
        DBaddPlan(s, "AusstattungPlan", 1, 0.0, 0.0, 1000.0, 1000.0, 1000.0, "", 1, 0, 0, 0, "RUZ", 0.001);
    // Just 150 lies in the first entry's range 100-199. The entry applies all the same, so it is
    // enough that one of the object's keys fits.
    int16_t keys[] = {7, 150};
    DBObject* o = DBaddObject(p, keys, 2);
    int16_t otherKey = 4711;
    DBObject* other = DBaddObject(p, &otherKey, 1);
    struct Case {
        const char* line;
        int dky, dka, font, size; // the text of key 150 (dky 12, dka 3, font 1, size 20) afterwards
    } cases[] = {
        {"AnyModify TEXT OPEN OUTFIT MODEL2 SCALE500", 13, 4, 7, 30},   // factor -1.5: 20 x 1.5
        {"AnyModify TEXT OPEN OUTFIT model2 scale1001", 12, 3, 1, 20},  // no entry at that scale
        {"AnyModify TEXT OPEN OUTFIT MODEL0 SCALE500", 12, 3, 1, 20},   // model 0 changes nothing
        {"AnyModify TEXT OPEN OUTFIT MODEL2", 12, 3, 1, 20},            // no scale
        {"AnyModify TEXT OPEN OUTFIT SCALE500 MODEL2", 12, 3, 1, 20},   // the prefixes in their places
        {"AnyModify TEXT OPEN OUTFIT MODEL3 SCALE99999", 15, 6, 9, 20}, // factor 0 keeps the size
    };
    for (const auto& c : cases) {
        // Each case gets a fresh text, because an entry that fits changes dky and dka and the next
        // case would no longer start from 12 and 3.
        DBText* t = DBaddText(o, 12, 1, 2, 0, 0.0f, 0.0f, 3, 1, 20, 0, "T", nullptr, 0, 0);
        ASSERT_EQ(call("db_SetElement " + ref(t)), "#0");
        EXPECT_EQ(call(c.line), "#0") << c.line;
        TextSettings ts{};
        DBreturnTextSettings(t, &ts, 1);
        EXPECT_EQ(ts.dky, c.dky) << c.line;
        EXPECT_EQ(ts.dka, c.dka) << c.line;
        EXPECT_EQ(ts.font, c.font) << c.line;
        EXPECT_EQ(ts.size, c.size) << c.line;
    }
    // The second text entry holds for objects of other keys; a positive factor is the size.
    DBText* t = DBaddText(other, 12, 1, 2, 0, 0.0f, 0.0f, 9, 1, 20, 0, "T", nullptr, 0, 0);
    ASSERT_EQ(call("db_SetElement " + ref(t)), "#0");
    // Scale 1000 is the upper end of 1-1000 and still belongs to it, while 1001 above found no
    // entry. Key 4711 is outside 100-199, so the second entry with its * applies.
    EXPECT_EQ(call("AnyModify TEXT OPEN OUTFIT MODEL2 SCALE1000"), "#0");
    TextSettings ts{};
    DBreturnTextSettings(t, &ts, 1);
    EXPECT_EQ(ts.dky, 14);
    EXPECT_EQ(ts.dka, 5);
    EXPECT_EQ(ts.size, 12);
    // Strings and symbols of every selected object.
    DBString* line = DBaddString(other, 0, 21, 1);
    DBString* kept = DBaddString(o, 0, 21, 1); // key 150: no string entry
    DBSymbol* y = DBaddSymbol(o, 4711, 0, 0, 0, 0.0f, 1.0f);
    DBObject* both[] = {o, other};
    DBselectObjectsByObjectlist(ctx, SEL_NEW, both, 2);
    // Scale 600 lies in the string entry's open range 501-*. The symbol entry names the single
    // scale 500, hence the different scale in the next command.
    EXPECT_EQ(call("AnyModify STRING SEL OUTFIT MODEL2 SCALE600"), "#0");
    EXPECT_EQ(call("AnyModify SYMBOL SEL OUTFIT MODEL2 SCALE500"), "#0");
    StringSettings ss{};
    DBreturnStringSettings(line, &ss, 1);
    EXPECT_EQ(ss.dky, 22);
    EXPECT_EQ(ss.dka, 2);
    DBreturnStringSettings(kept, &ss, 1);
    EXPECT_EQ(ss.dky, 21);
    SymbolSettings sy{};
    DBreturnSymbolSettings(y, &sy, 1);
    EXPECT_EQ(sy.number, 4712);
    // A line that is no entry is reported; the entries around it still hold.
    writeOutfits("SYMBOL 2 500 * 4712 4713\nSYMBOL 2 500 * nine 1\nSYMBOL 2 * * 4713 4714 extra\n");
    // The symbol carries 4712 from the step before, which is the number the first line of the new
    // table looks for.
    EXPECT_EQ(call("db_SetElement " + ref(y)), "#0");
    captured().clear();
    IOsetOutputHook(capture, nullptr);
    CommandResult r = SYSdispatchBefehl(root(), "AnyModify SYMBOL OPEN OUTFIT MODEL2 SCALE500");
    IOsetOutputHook(nullptr, nullptr);
    EXPECT_EQ(workfile_session::resultText(r), "#0");
    EXPECT_NE(captured().find("outfits.tab"), std::string::npos) << captured();
    DBreturnSymbolSettings(y, &sy, 1);
    // The result stays 4713: the third line, which starts from 4713, is not applied on top of the
    // first.
    EXPECT_EQ(sy.number, 4713);
    // Later tests in the session must not find these two objects selected.
    DBdeselectAll(ctx);
}
