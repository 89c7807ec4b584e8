// Attribute paths: plain names through the class chain, the computed "$" attributes of every item kind,
// navigation, writes (create, modify-only, delete, rename, kinds kept) and the work file's coordinate system.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "fixture.h"

namespace {

// Builds one object with information elements of several kinds, two strings, a text and a symbol,
// and reads and writes it through path texts. Reads go through get, which folds return code and
// buffer into one comparable string; writes go through DBmodifyAttributeValue and are checked by
// reading a path afterwards. The write and rename steps run in order on the same object, so a step
// may depend on what earlier ones left. The last test addresses the work file itself, before and
// after saving and reopening it.
class AttributeTest : public WorkFileTest {
  protected:
    void SetUp() override {
        WorkFileTest::SetUp();
        DBPlan* cp = plan(SEG_CLASSES, "SYSTEM");
        // A class is an ordinary object of the class segment. NAM holds its own name and OKL the
        // name of its superclass, so the chain is linked by name and ends at an empty OKL.
        auto cls = [&](const char* name, const char* super, std::vector<int16_t> keys) {
            DBObject* c = DBaddObject(cp, keys.data(), static_cast<int>(keys.size()));
            DBaddInfo(c, "NAM", name, -1);
            DBaddInfo(c, "OKL", super, -1);
            return c;
        };
        DBObject* top = cls("Objekt", "", {1});
        DBaddInfo(top, "Farbe", "rot", -1);
        DBaddInfo(top, "Herkunft", "Kataster", -1);
        // Farbe stands in both classes and Herkunft only in the upper one: the first shows that
        // the nearest class wins, the second that the search goes on upwards.
        DBObject* building = cls("Gebaeude", "Objekt", {20, 21});
        DBaddInfo(building, "Farbe", "grau", -1);

        p = plan(7, "Flur1");
        // The class has the same keys in the opposite order. The object must still find Gebaeude,
        // while $keys must answer in the stored order, "21,20".
        int16_t keys[] = {21, 20};
        o = DBaddObject(p, keys, 2);
        DBaddInfo(o, "NAM", "Haus 5", -1);
        DBaddInfo(o, "ALTNAM", "H5", -1);
        // The length passed with a binary value is the byte size of its kind: 2 for INFO_SHORT, 4
        // for INFO_LONG, 8 for INFO_DOUBLE.
        int16_t floors = -3;
        DBaddInfo(o, "Geschosse", &floors, 2, INFO_SHORT);
        int32_t area = 123456;
        DBaddInfo(o, "Flaeche", &area, 4, INFO_LONG);
        double height = 7.25;
        DBaddInfo(o, "Hoehe", &height, 8, INFO_DOUBLE);
        // The dot belongs to the name, so a lookup that split every path at its dots would miss
        // this element.
        DBaddInfo(o, "System.Pfad", "a.b", -1);

        s = DBaddString(o, 0, 11, 12);
        // The sides are 3 and 4 long, which gives the $len of 7. The number after the coordinates
        // reads back as $slink; the 7 and 2 of the last point read back as $psy and $pcl.
        double a[3] = {0, 0, 0}, b[3] = {3, 0, 0}, c[3] = {3, 4, 0};
        DBaddPointExisting(s, a, 3, 0, 0, 0);
        DBaddPointExisting(s, b, 1, 0, 0, 0);
        DBaddPointExisting(s, c, 1, 7, 2, 0);
        // The second string is a half circle of radius 1 from (10, 0) through (11, 1) to (12, 0), then a
        // line.
        arc = DBaddString(o, 0, 1, 0);
        // The points with link 2 are the arc's middle and its end, so the arc adds pi * 1; the
        // last point has link 1 and adds a straight 2.
        double a0[3] = {10, 0, 0}, a1[3] = {11, 1, 0}, a2[3] = {12, 0, 0}, a3[3] = {12, 2, 0};
        DBaddPointExisting(arc, a0, 3, 0, 0, 0);
        DBaddPointExisting(arc, a1, 2, 0, 0, 0);
        DBaddPointExisting(arc, a2, 2, 0, 0, 0);
        DBaddPointExisting(arc, a3, 1, 0, 0, 0);
        // The angles 0.5 here and 1.5 for the symbol are exact in binary, so they read back from a
        // float without stray digits.
        t = DBaddText(o, 4, 5, 6, 0, 0.5f, 0, 2, 3, 250, 0, "Hallo", nullptr, 0, 1);
        sy = DBaddSymbol(o, 12, 8, 9, 0, 1.5f, 1);
        DBaddInformationRecord(p, "DIR", "C:\\daten", 9);
    }
    // The buffer starts with "<" to show what the call did to it: a hit has to append behind the
    // mark, which is then cut off, and a miss has to leave the buffer alone. "MISSING:<" therefore
    // means refused and nothing written.
    std::string get(DBItem* item, const char* path) {
        MemText m = SYSmemMerkerMake();
        SYSmemstrcpy(&m, "<");
        int rc = DBreturnAttributeValue(item, path, &m);
        std::string v = m.text ? m.text : "";
        SYSmemMerkerRemove(&m);
        return rc == 0 ? v.substr(1) : "MISSING:" + v;
    }
    DBPlan* p = nullptr;
    DBObject* o = nullptr;
    DBString* s = nullptr;
    DBString* arc = nullptr;
    DBText* t = nullptr;
    DBSymbol* sy = nullptr;
};

TEST_F(AttributeTest, PathsOfEveryKindResolve) {
    char ptr[32];
    std::snprintf(ptr, sizeof ptr, "PTR_%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(o)));
    // Pointer and id are not known beforehand, so their expected texts are built here. The id is
    // its two halves in order, each padded to eight hex digits.
    ObjectSettings os{};
    DBreturnObjectSettings(o, &os);
    char id[24];
    std::snprintf(id, sizeof id, "%08x%08x", os.idFirst, os.idSecond);
    // Each $up climbs one level: object, plan Flur1, segment 7, root; a further step finds
    // nothing. $str and $pos count from 1, so index 0 and an index past the last one miss. A plain
    // name asked of a string is answered from its object.
    struct Case {
        DBItem* item;
        const char* path;
        std::string want;
    } cases[] = {
        {o, "NAM", "Haus 5"},
        {o, "nam", "Haus 5"},
        {o, "Geschosse", "-3"},
        {o, "Flaeche", "123456"},
        {o, "Hoehe", "7.25"},
        {o, "System.Pfad", "a.b"},
        {o, "Farbe", "grau"},        // the class's own
        {o, "Herkunft", "Kataster"}, // the superclass's
        {o, "Fehlt", "MISSING:<"},
        {o, "$name", "Haus 5"},
        {o, "$altname", "H5"},
        {o, "$keys", "21,20"},
        {o, "$id", id},
        {o, "$pointer", ptr},
        {o, "$typ", "Object"},
        {o, "$box.xul", "0"},
        {o, "$box.yul", "9"}, // the symbol is the highest
        {o, "$box.xor", "12"},
        {o, "$box.yor", "0"},
        {o, "$x", "0"},
        {o, "$str.1.$len", "7"},
        {o, "$str.1.$dky", "11"},
        {o, "$str.1.$dka", "12"},
        {o, "$str.1.$numP", "3"},
        {o, "$str.1.$pos.3.$y", "4"},
        {o, "$str.1.$pos.3.$psy", "7"},
        {o, "$str.1.$pos.3.$pcl", "2"},
        {o, "$str.1.$pos.2.$slink", "1"},
        {o, "$str.1.$pos.4.$x", "MISSING:<"},
        {o, "$str.3.$dky", "MISSING:<"},
        {o, "$str.0.$dky", "MISSING:<"},
        {o, "$txt.1.$text", "Hallo"},
        {o, "$txt.1.$dky", "4"},
        {o, "$txt.1.$font", "3"},
        {o, "$txt.1.$size", "250"},
        {o, "$txt.1.$pos.$x", "5"},
        {o, "$txt.1.$pos.$y", "6"},
        {o, "$txt.1.$ang", "0.5"},
        {o, "$txt.1.$isAtx", "0"},
        {o, "$sym.num12.$ang", "1.5"},
        {o, "$sym.num12.$pos.$y", "9"},
        {o, "$sym.num13.$ang", "MISSING:<"},
        {o, "$sym.12.$ang", "MISSING:<"},
        {o, "$class.$upsearch.Herkunft", "Kataster"},
        {o, "$class.$name", "Gebaeude"},
        {o, "$up.$name", "Flur1"},
        {o, "$up.$scale", "500"},
        {o, "$up.$format", "DBB"},
        {o, "$up.DIR", "C:\\daten"},
        {o, "$up.$inf.DIR", "C:\\daten"},
        {o, "$up.$up.$id", "7"},
        {o, "$up.$up.$up.$typ", "Root"},
        {o, "$up.$up.$up.$up.$id", "MISSING:<"},
        {s, "$up.$name", "Haus 5"},
        {s, "NAM", "Haus 5"},
        {s, "$numP", "3"},
        {DBfirstPointOfString(s), "$up.$up.$keys", "21,20"},
        {DBfirstPointOfString(s), "$slink", "3"},
        {t, "$text", "Hallo"},
        {sy, "$x", "8"},
        {o, "$unbekannt", "MISSING:<"},
        {o, "", "MISSING:<"},
        {o, "$up.", "MISSING:<"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(get(c.item, c.path), c.want) << c.path;

    // The half circle counts pi, the line after it 2.
    MemText m = SYSmemMerkerMake();
    // Compared as a number because pi has no finite decimal text; the tolerance still demands
    // about nine correct decimals in the answer.
    ASSERT_EQ(DBreturnAttributeValue(arc, "$len", &m), 0);
    EXPECT_NEAR(std::atof(m.text), 3.141592653589793 + 2, 1e-9);
    SYSmemMerkerRemove(&m);
    // An object's length is that of all its strings: 7 of the first, pi + 2 of the second.
    m = SYSmemMerkerMake();
    ASSERT_EQ(DBreturnAttributeValue(o, "$len", &m), 0);
    EXPECT_NEAR(std::atof(m.text), 7 + 3.141592653589793 + 2, 1e-9);
    SYSmemMerkerRemove(&m);

    // This form returns a text of its own that the caller releases with Free. A miss is nullptr,
    // which keeps it apart from an empty value.
    char* text = DBreturnAttributeValue(o, "$name");
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "Haus 5");
    Free(text);
    EXPECT_EQ(DBreturnAttributeValue(o, "Fehlt"), nullptr);

    int kind = 0;
    m = SYSmemMerkerMake();
    EXPECT_EQ(DBreturnAttributeValueEx(o, "Hoehe", &m, 0, &kind), 0);
    EXPECT_EQ(kind, INFO_DOUBLE);
    SYSmemMerkerRemove(&m);
}

TEST_F(AttributeTest, StaleAndForeignHandlesAnswerMissing) {
    // Zeroed memory that was never an item: a handle must be recognised by what it points to
    // before anything else is done with it.
    int junk[8] = {};
    EXPECT_EQ(get(reinterpret_cast<DBItem*>(junk), "$name"), "MISSING:<");
    EXPECT_EQ(get(nullptr, "$name"), "MISSING:<");
    DBObject* gone = DBaddObject(p, nullptr, 0);
    DBaddInfo(gone, "NAM", "weg", -1);
    // The handle outlives its object on purpose; after the real deletion both reading and writing
    // through it must be refused.
    ASSERT_EQ(DBdeleteObjectReal(gone), 0);
    EXPECT_EQ(get(gone, "NAM"), "MISSING:<");
    EXPECT_NE(DBmodifyAttributeValue(gone, "NAM", "x", 1), 0);
    EXPECT_NE(DBmodifyAttributeValue(reinterpret_cast<DBItem*>(junk), "NAM", "x", 1), 0);
}

TEST_F(AttributeTest, WritesCreateModifyDeleteAndKeepTheKind) {
    // Mode 0 changes only what exists, mode 1 may also create. A refused value must leave no part
    // behind: "5,x" does not store the 5, and $keys still reads "5,6,7". Deleting Neu succeeds
    // once; the second time there is nothing left to delete, which counts as refused.
    struct Case {
        DBItem* item;
        const char* name;
        const char* value;
        int mode;
        int wantRc;       // 0 done, 1 refused
        const char* read; // the path read afterwards
        const char* want;
    } cases[] = {
        {o, "Neu", "eins", 0, 1, "Neu", "MISSING:<"}, // modify-only does not create
        {o, "Neu", "eins", 1, 0, "Neu", "eins"},
        {o, "neu", "zwei", 0, 0, "Neu", "zwei"},
        {o, "Geschosse", "12", 0, 0, "Geschosse", "12"},
        {o, "Geschosse", "70000", 0, 1, "Geschosse", "12"}, // out of range for a SHORT
        {o, "Geschosse", "zwoelf", 0, 1, "Geschosse", "12"},
        {o, "Hoehe", "8,5", 0, 0, "Hoehe", "8.5"},    // decimal comma
        {o, "$Flaeche", "99", 0, 0, "Flaeche", "99"}, // "$" + the name of an element
        {o, "$Unbekannt", "1", 1, 1, "Unbekannt", "MISSING:<"},
        {o, "$name", "Haus 6", 0, 0, "$name", "Haus 6"},
        {o, "$altname", "H6", 1, 0, "ALTNAM", "H6"},
        {o, "$keys", "5,6,7", 1, 0, "$keys", "5,6,7"},
        {o, "$keys", "5,x", 1, 1, "$keys", "5,6,7"},
        {o, "$id", "0", 1, 1, "$keys", "5,6,7"},
        {o, "$up.$scale", "0.002", 1, 0, "$up.$scale", "0.002"},
        {o, "$up.$scale", "-1", 1, 1, "$up.$scale", "0.002"},
        {o, "$up.$format", "CLS", 1, 0, "$up.$format", "CLS"},
        {s, "Ueber", "Element", 1, 0, "Ueber", "Element"}, // an element writes its object's elements
        {o, "Neu", nullptr, 0, 0, "Neu", "MISSING:<"},     // none deletes
        {o, "Neu", nullptr, 0, 1, "Neu", "MISSING:<"},
    };
    for (const Case& c : cases) {
        // Any non-zero code is folded to 1, so the table tells done from refused without fixing
        // the particular error.
        EXPECT_EQ(DBmodifyAttributeValue(c.item, c.name, c.value, c.mode) == 0 ? 0 : 1, c.wantRc)
            << c.name << '=' << (c.value ? c.value : "(none)");
        EXPECT_EQ(get(c.item, c.read), c.want) << c.name;
    }
    // The value was written as the text "12", yet the element must still be stored as a SHORT.
    // Name and value of the settings are released by the caller.
    auto* e = static_cast<DBInfo*>(DBinfoElementOfObjectByName(o, "Geschosse"));
    InfoSettings r{};
    ASSERT_EQ(DBreturnInfoSettings(e, &r, 2), 0);
    EXPECT_EQ(r.kind, INFO_SHORT);
    Free(r.name);
    Free(r.value);
}

TEST_F(AttributeTest, RenamingAnInformationElementKeepsNamesUnique) {
    DBInfo* e = DBinfoElementOfObjectByName(o, "Flaeche");
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(DBobjectCreateInfoIndex(o), 0); // the index follows the rename
    // NAM already belongs to another element of the object, and an empty name is not accepted
    // either; after both refusals the element is still Flaeche.
    EXPECT_NE(DBmodifyAttributeValue(e, "$name", "NAM", 0), 0);
    EXPECT_NE(DBmodifyAttributeValue(e, "$name", "", 0), 0);
    EXPECT_EQ(DBmodifyAttributeValue(e, "$name", "Grundflaeche", 0), 0);
    EXPECT_EQ(DBinfoElementOfObjectByName(o, "grundflaeche"), e);
    EXPECT_EQ(DBinfoElementOfObjectByName(o, "Flaeche"), nullptr);
    EXPECT_EQ(get(o, "Grundflaeche"), "123456");
    // Works only if the first rename really gave up the old name; an index entry left behind would
    // make it look taken. The new spelling is kept as written.
    EXPECT_EQ(DBmodifyAttributeValue(e, "$name", "FLAECHE", 0), 0); // back, in another case
    EXPECT_EQ(get(e, "$name"), "FLAECHE");
}

TEST_F(AttributeTest, CoordinateSystemIsSavedWithTheWorkFile) {
    EXPECT_STREQ(DBgetCoordSys(wf), "");
    // An unset coordinate system is an empty value, not a missing one, so get returns "" without
    // the MISSING mark.
    EXPECT_EQ(get(wf, "$coordSys"), "");
    ASSERT_EQ(DBmodifyAttributeValue(wf, "$coordSys", "EPSG:25832", 1), 0);
    EXPECT_STREQ(DBgetCoordSys(wf), "EPSG:25832");
    EXPECT_EQ(get(o, "$up.$up.$up.$coordSys"), "EPSG:25832");
    WorkFile* th = DBcreateRoot4thread(wf);
    ASSERT_NE(th, nullptr);
    EXPECT_STREQ(DBgetCoordSys(th), "EPSG:25832");
    DBreleaseRoot4thread(th);
    ASSERT_EQ(DBsaveWorkfile(wf), 0);
    // From here on only wf may be used: p, o and the other handles belong to the work file that
    // was closed.
    reopen();
    EXPECT_STREQ(DBgetCoordSys(wf), "EPSG:25832");
    // A null value clears the setting. Saving and reopening once more shows that the cleared state
    // replaces the one stored before.
    ASSERT_EQ(DBmodifyAttributeValue(wf, "$coordSys", nullptr, 1), 0);
    EXPECT_STREQ(DBgetCoordSys(wf), "");
    ASSERT_EQ(DBsaveWorkfile(wf), 0);
    reopen();
    EXPECT_STREQ(DBgetCoordSys(wf), "");
    EXPECT_STREQ(DBgetCoordSys(nullptr), "");
}

} // namespace
