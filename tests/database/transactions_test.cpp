// Transactions and undo: steps made by the outermost transaction, undo and redo of made and deleted objects
// with every field kept, the redo stack, the limit, the recording switch and its brackets, the dispatcher's
// transaction, and handles that went away meanwhile.
#include <sstream>
#include <string>
#include <vector>

#include "edit.h"
#include "fixture.h"

namespace {

class UndoTest : public WorkFileTest {
  protected:
    void SetUp() override {
        WorkFileTest::SetUp();
        p = plan(3, "P");
    }
    DBObject* make(const char* name) {
        int16_t keys[] = {7, 9};
        DBObject* o = DBaddObject(p, keys, 2);
        DBaddInfo(o, "NAM", name, -1);
        DBString* s = DBaddString(o, 0, 2, 3);
        double a[3] = {1, 2, 0}, b[3] = {4, 6, 0};
        DBaddPointExisting(s, a, 3, 0, 0, 0);
        DBaddPointExisting(s, b, 1, 0, 0, 0);
        return o;
    }
    // Every field an object shows, as text.
    static std::string fields(DBObject* o) {
        std::ostringstream out;
        ObjectSettings r{};
        DBreturnObjectSettings(o, &r);
        out << r.idFirst << ' ' << r.idSecond << ' ' << r.xmin << ' ' << r.ymin << ' ' << r.xmax << ' '
            << r.ymax << ' ' << r.keyCount << ' ' << (r.flagWord & ~OBJ_DELETED) << '|';
        char* name = DBreturnAttributeValue(o, "NAM");
        out << (name ? name : "-") << '|';
        Free(name);
        for (DBString* s = DBfirstStringElementOfObject(o); s; s = DBnextStringElementOfObject(s))
            for (DBPoint* q = DBfirstPointOfString(s); q; q = DBnextPointOfString(q)) {
                PointSettings ps{};
                DBreturnPointSettings(q, &ps);
                out << ps.x << ',' << ps.y << ',' << int(ps.linkCode) << ';';
            }
        return out.str();
    }
    std::vector<DBObject*> walk() {
        std::vector<DBObject*> v;
        for (DBObject* o = DBfirstObjectOfPlan(p); o; o = DBnextObjectOfPlan(o))
            v.push_back(o);
        return v;
    }
    int count() {
        PlanSettings r{};
        DBreturnPlanSettings(p, &r);
        return r.objectCount;
    }
    static bool flaggedDeleted(DBObject* o) {
        ObjectSettings r{};
        DBreturnObjectSettings(o, &r);
        return r.flagWord & OBJ_DELETED;
    }
    DBPlan* p = nullptr;
};

TEST_F(UndoTest, MadeObjectsUndoToFlaggedAndRedoWithEveryField) {
    EXPECT_EQ(DBtransactionStartNamed(wf, "Zeichnen"), 1);
    DBObject* a = make("A");
    DBObject* b = make("B");
    std::string fa = fields(a), fb = fields(b);
    EXPECT_EQ(DBtransactionEnd(wf), 0);
    EXPECT_EQ(DBtransactionLevel(wf), 1);
    EXPECT_EQ(DBtransactionCountGet(), 1u);
    EXPECT_GT(DBtransactionMemoryGet(), 0u);
    DBsetOpenObject(wf, a);

    ASSERT_EQ(DBtransactionRollback(wf, 1, 1), 0);
    EXPECT_EQ(DBreturnPointerTyp(a), PT_OBJECT); // stays registered
    EXPECT_TRUE(flaggedDeleted(a));
    EXPECT_TRUE(flaggedDeleted(b));
    EXPECT_TRUE(walk().empty());
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(DBgetOpenObject(wf), nullptr); // the open item went with it
    EXPECT_EQ(DBtransactionRollback(wf, 1, 0), 2);
    EXPECT_EQ(DBtransactionLevel(wf), 1); // the step is there to redo

    ASSERT_EQ(DBtransactionRollforward(wf, 1, 1), 0);
    EXPECT_EQ(walk(), (std::vector<DBObject*>{a, b}));
    EXPECT_EQ(count(), 2);
    EXPECT_EQ(fields(a), fa);
    EXPECT_EQ(fields(b), fb);
    EXPECT_EQ(DBtransactionRollforward(wf, 1, 0), 2);
}

TEST_F(UndoTest, AnObjectWhosePointsCameAtOnceUndoesAndRedoes) {
    DBtransactionStartNamed(wf, "Import");
    DBObject* o = DBaddObject(p, nullptr, 0);
    DBString* s = DBaddString(o, 0, 1, 1);
    const double xyz[] = {0, 0, 0, 10, 0, 0, 10, 10, 0, 0, 0, 0};
    const uint8_t links[] = {3, 1, 1, 1};
    ASSERT_NE(DBaddPointsExisting(s, 4, xyz, links, 0), nullptr);
    std::string before = fields(o);
    DBtransactionEnd(wf);
    ASSERT_EQ(DBtransactionRollback(wf, 1, 0), 0);
    EXPECT_TRUE(walk().empty());
    ASSERT_EQ(DBtransactionRollforward(wf, 1, 0), 0);
    EXPECT_EQ(walk(), std::vector<DBObject*>{o});
    EXPECT_EQ(fields(o), before);
}

TEST_F(UndoTest, DeletionsUndoAndSurviveASave) {
    DBObject* a = make("A");
    DBObject* b = make("B");
    std::string fa = fields(a);
    DBtransactionStartNamed(wf, "Loeschen");
    ASSERT_EQ(DBdeleteObject(a), 0);
    DBtransactionEnd(wf);
    EXPECT_EQ(walk(), std::vector<DBObject*>{b});
    ASSERT_EQ(DBtransactionRollback(wf, 1, 0), 0);
    EXPECT_EQ(walk(), (std::vector<DBObject*>{a, b}));
    EXPECT_EQ(fields(a), fa);
    ASSERT_EQ(DBtransactionRollforward(wf, 1, 0), 0);
    EXPECT_EQ(walk(), std::vector<DBObject*>{b});
    ASSERT_EQ(DBtransactionRollback(wf, 1, 0), 0);
    ASSERT_EQ(DBsaveWorkfile(wf), 0);
    reopen();
    p = DBfirstPlanOfSegment(DBsegmentFromID(wf, 3));
    ASSERT_NE(p, nullptr);
    auto v = walk();
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(fields(v[0]), fa);
    EXPECT_EQ(DBtransactionLevel(wf), 0); // the undo log belongs to the session
}

TEST_F(UndoTest, NestingEmptyStepsRedoStackAndLimit) {
    EXPECT_EQ(DBtransactionEnd(wf), 2);
    EXPECT_EQ(DBtransactionStartNamed(wf, "Aussen"), 1);
    EXPECT_EQ(DBtransactionStartNamed(wf, "Innen"), 2);
    make("A");
    EXPECT_EQ(DBtransactionEnd(wf), 0);
    EXPECT_EQ(DBtransactionLevel(wf), 1); // open, no step yet
    make("B");
    EXPECT_EQ(DBtransactionEnd(wf), 0);
    EXPECT_EQ(DBtransactionLevel(wf), 1); // one step for both
    ASSERT_EQ(DBtransactionRollback(wf, 1, 0), 0);
    EXPECT_TRUE(walk().empty());

    // A transaction that changed nothing leaves no step and keeps the redo stack.
    DBtransactionStartNamed(wf, "Nichts");
    DBtransactionEnd(wf);
    EXPECT_EQ(DBtransactionLevel(wf), 1);
    DBObject* undone = DBfirstObjectOfPlanFlagged(p, OBJ_DELETED);
    ASSERT_NE(undone, nullptr);

    // Objects made and removed for real within one step (a command taking back what it made) leave no step,
    // and the redo stack stays.
    DBtransactionStartNamed(wf, "Zurueckgenommen");
    DBObject* gone = make("X");
    EXPECT_EQ(DBdeleteObjectReal(gone), 0);
    DBtransactionEnd(wf);
    EXPECT_EQ(DBtransactionLevel(wf), 1);
    EXPECT_EQ(DBfirstObjectOfPlanFlagged(p, OBJ_DELETED), undone);

    // A new step discards the redo stack; the objects only it could bring back go for real.
    DBtransactionStartNamed(wf, "Neu");
    DBObject* c = make("C");
    DBtransactionEnd(wf);
    EXPECT_EQ(DBtransactionRollforward(wf, 1, 0), 2);
    EXPECT_EQ(DBreturnPointerTyp(undone), PT_NONE);
    EXPECT_EQ(walk(), std::vector<DBObject*>{c});

    EXPECT_EQ(DBtransactionLimitSet(wf, 2), 50);
    for (const char* n : {"1", "2", "3"}) {
        DBtransactionStartNamed(wf, n);
        make(n);
        DBtransactionEnd(wf);
    }
    EXPECT_EQ(DBtransactionCountGet(), 2u);
    EXPECT_EQ(DBtransactionLimitSet(wf, 50), 2);
    EXPECT_EQ(DBtransactionDump(wf, 1, 10), 0);
    EXPECT_EQ(DBtransactionDump(wf, 3, 10), 0);
}

TEST_F(UndoTest, RecordingSwitchBracketsAndSessionStores) {
    // The user's switch off; a plan read's bracket inside it does not switch it on.
    DBtransactionDump(wf, 2, 0);
    DBtransactionStartNamed(wf, "Aus");
    DBtransactionDump(wf, 2, 0);
    make("A");
    DBtransactionDump(wf, 2, 1);
    make("B");
    DBtransactionEnd(wf);
    EXPECT_EQ(DBtransactionLevel(wf), 0);
    DBtransactionDump(wf, 2, 1);

    // Variable blocks are session stores: undo never takes them away.
    DBtransactionStartNamed(wf, "Block");
    DBObject* block = DBmakeBlock(wf, 2);
    ASSERT_NE(block, nullptr);
    DBsetVariableText(wf, "x", "1", 1);
    DBtransactionEnd(wf);
    EXPECT_EQ(DBtransactionLevel(wf), 0);

    DBtransactionStartNamed(wf, "An");
    make("C");
    DBtransactionEnd(wf);
    EXPECT_EQ(DBtransactionLevel(wf), 1);
}

TEST_F(UndoTest, DispatcherTransactionAndHandlesGoneMeanwhile) {
    // A command that opens none still undoes as one step; one left open is closed with the command.
    EXPECT_EQ(DBtransactionBeginCommand(wf, "Befehl"), 0);
    make("A");
    EXPECT_EQ(DBtransactionLevel(wf), 0); // the dispatcher's transaction is not counted
    EXPECT_EQ(DBtransactionEnd(wf), 2);   // and not closed
    DBtransactionStartNamed(wf, "Offen");
    make("B");
    EXPECT_EQ(DBtransactionEndCommand(wf), 1);
    EXPECT_EQ(DBtransactionLevel(wf), 1);
    ASSERT_EQ(DBtransactionRollback(wf, 1, 0), 0);
    EXPECT_TRUE(walk().empty());
    ASSERT_EQ(DBtransactionRollforward(wf, 1, 0), 0);
    EXPECT_EQ(walk().size(), 2u);

    // TransactionStart's transaction stays open across commands until its commit.
    DBtransactionStartNamed(wf, "Lang");
    DBtransactionBeginCommand(wf, "Eins");
    DBObject* c = make("C");
    EXPECT_EQ(DBtransactionEndCommand(wf), 0);
    DBtransactionBeginCommand(wf, "Zwei");
    make("D");
    DBtransactionEndCommand(wf);
    EXPECT_EQ(DBtransactionLevel(wf), 2); // one step, one open
    EXPECT_EQ(DBtransactionEnd(wf), 0);
    EXPECT_EQ(DBtransactionLevel(wf), 2); // two steps

    // An object removed for real after its step is passed over by undo and redo.
    ASSERT_EQ(DBdeleteObjectReal(c), 0);
    ASSERT_EQ(DBtransactionRollback(wf, 2, 0), 0);
    EXPECT_EQ(walk().size(), 2u);
    ASSERT_EQ(DBtransactionRollforward(wf, 2, 0), 0);
    EXPECT_EQ(walk().size(), 3u);

    // A command run inside a command (a loop's body, a procedure) belongs to the outer command's step, also
    // with what the outer command does after it; a transaction the inner one leaves open closes with it.
    DBtransactionBeginCommand(wf, "Schleife");
    make("E");
    DBtransactionBeginCommand(wf, "Innen");
    make("F");
    DBtransactionStartNamed(wf, "Vergessen");
    EXPECT_EQ(DBtransactionEndCommand(wf), 1);
    make("G");
    EXPECT_EQ(DBtransactionEndCommand(wf), 0);
    EXPECT_EQ(walk().size(), 6u);
    ASSERT_EQ(DBtransactionRollback(wf, 1, 0), 0);
    EXPECT_EQ(walk().size(), 3u) << "E, F and G go as one step";
    ASSERT_EQ(DBtransactionRollforward(wf, 1, 0), 0);
    EXPECT_EQ(walk().size(), 6u);

    // Other handles: no crash, nothing done.
    int junk = 0;
    auto* bad = reinterpret_cast<WorkFile*>(&junk);
    EXPECT_EQ(DBtransactionStartNamed(bad, "x"), 0);
    EXPECT_EQ(DBtransactionEnd(bad), 2);
    EXPECT_EQ(DBtransactionRollback(bad, 1, 0), 2);
    EXPECT_EQ(DBtransactionLevel(nullptr), 0);
}

} // namespace

namespace {

// A thread root keeps its own log; released with a transaction open, its log goes with it.
// An object made for an input that was then given up and removed for real (an empty object made for a
// digitising broken off at once) leaves no step behind: neither its own nor the next one's, which kept it.
TEST_F(UndoTest, AnObjectGivenUpForRealLeavesNoStep) {
    DBtransactionStartNamed(wf, "Vorher");
    make("A");
    DBtransactionEnd(wf);
    int16_t key = 901;
    DBtransactionStartNamed(wf, "Object");
    DBObject* o = DBaddObject(p, &key, 1);
    DBtransactionEnd(wf);
    EXPECT_EQ(DBtransactionLevel(wf), 2);
    DBtransactionStartNamed(wf, "AddString");
    ASSERT_EQ(DBtransactionKeepObject(wf, o), 0);
    DBString* s = DBaddString(o, 0, 1, 0);
    DBdeleteElement(s);
    ASSERT_EQ(DBdeleteObjectReal(o), 0);
    DBtransactionEnd(wf);
    EXPECT_EQ(DBtransactionLevel(wf), 1) << "only the step before is left";
    EXPECT_EQ(walk().size(), 1u);
    ASSERT_EQ(DBtransactionRollback(wf, 1, 0), 0);
    EXPECT_TRUE(walk().empty()) << "the first undo takes back what the user made before";
    ASSERT_EQ(DBtransactionRollforward(wf, 1, 0), 0);
    EXPECT_EQ(walk().size(), 1u);

    // A step that made something that stays is kept, though another of its objects went for real.
    DBtransactionStartNamed(wf, "Zwei");
    DBObject* gone = make("B");
    make("C");
    DBtransactionEnd(wf);
    ASSERT_EQ(DBdeleteObjectReal(gone), 0);
    DBtransactionStartNamed(wf, "Leer");
    DBtransactionEnd(wf);
    EXPECT_EQ(DBtransactionLevel(wf), 2);
    ASSERT_EQ(DBtransactionRollback(wf, 1, 0), 0);
    EXPECT_EQ(walk().size(), 1u) << "C taken back";
}

TEST_F(UndoTest, ThreadRootsKeepTheirOwnLog) {
    WorkFile* t = DBcreateRoot4thread(wf);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(DBtransactionStartNamed(t, "Faden"), 1);
    EXPECT_EQ(DBtransactionLevel(wf), 0);
    EXPECT_EQ(DBtransactionLevel(t), 1);
    EXPECT_EQ(DBtransactionEnd(wf), 2); // not the thread's
    ASSERT_EQ(DBreleaseRoot4thread(t), 0);
    EXPECT_EQ(DBtransactionLevel(t), 0);
    DBtransactionStartNamed(wf, "Sitzung");
    make("A");
    DBtransactionEnd(wf);
    EXPECT_EQ(DBtransactionLevel(wf), 1);
}

} // namespace

namespace {

// Every element of an object in its order, with every field of its information elements and the points of
// its strings, as text.
std::string chain(DBObject* o) {
    std::ostringstream out;
    for (DBElement* e = DBfirstElementOfObject(o); e; e = DBnextElementOfObject(e)) {
        int k = DBreturnPointerTyp(e);
        out << k << '{';
        if (k == PT_INFO) {
            InfoSettings r{};
            if (DBreturnInfoSettings(reinterpret_cast<DBInfo*>(e), &r, 1) == 0) {
                out << (r.name ? r.name : "?") << ' ' << r.kind << ' ' << r.sysFlags << ' ';
                const auto* v = static_cast<const unsigned char*>(r.value);
                for (uint32_t i = 0; v && i < r.valueLength; ++i)
                    out << int(v[i]) << '.';
                Free(r.name);
                Free(r.value);
            }
        } else if (k == PT_STRING) {
            for (DBPoint* q = DBfirstPointOfString(reinterpret_cast<DBString*>(e)); q;
                 q = DBnextPointOfString(q)) {
                PointSettings ps{};
                DBreturnPointSettings(q, &ps);
                out << ps.x << ',' << ps.y << ',' << int(ps.linkCode) << ';';
            }
        }
        out << '}';
    }
    return out.str();
}

class AttributeUndo : public UndoTest {
  protected:
    // Objects of four kinds: none, information elements before and after the string, three in front, a
    // binary one behind.
    void build(int n) {
        for (int i = 0; i < n; ++i) {
            DBObject* o = DBaddObject(p, nullptr, 0);
            std::string v = std::to_string(i);
            if (i % 4 == 1) {
                DBaddInfo(o, "NAM", v.c_str(), -1);
                DBaddInfo(o, "TYP", "Haus", -1);
            }
            if (i % 4 == 2)
                for (const char* name : {"A", "B", "C"})
                    DBaddInfo(o, name, name, -1);
            DBString* s = DBaddString(o, 0, 2, 3);
            double a[3] = {double(i), 2, 0}, b[3] = {4, double(i) + 6, 0};
            DBaddPointExisting(s, a, 3, 0, 0, 0);
            DBaddPointExisting(s, b, 1, 0, 0, 0);
            if (i % 4 == 1) DBaddInfo(o, "NR", v.c_str(), -1);
            const unsigned char blob[] = {0, 255, 7};
            if (i % 4 == 3) DBaddInfo(o, "X", blob, 3, INFO_BLOB);
            objects.push_back(o);
        }
    }
    std::vector<std::string> state() {
        std::vector<std::string> v;
        for (DBObject* o : walk())
            v.push_back(chain(o));
        return v;
    }
    // Writes, adds and deletes attributes of every object by each way the core offers.
    void writeAttributes() {
        for (std::size_t i = 0; i < objects.size(); ++i) {
            DBObject* o = objects[i];
            std::string v = "neu" + std::to_string(i);
            ASSERT_NE(DBaddInfo(o, "NEU", v.c_str(), -1), nullptr);
            if (DBInfo* nam = DBinfoElementOfObjectByName(o, "NAM"))
                DBchangeInfoElement(nam, "Anders", -1, INFO_TEXT);
            if (DBInfo* typ = DBinfoElementOfObjectByName(o, "TYP")) {
                ASSERT_EQ(DBdeleteElement(typ), 0);
            }
            if (DBInfo* b = DBinfoElementOfObjectByName(o, "B")) {
                ASSERT_EQ(DBdeleteElement(b), 0);
            }
            const char* names[] = {"P", "Q"};
            const void* values[] = {"p", "q"};
            int lengths[] = {-1, -1};
            ASSERT_EQ(DBaddInfos(o, 2, names, values, lengths, nullptr), 2);
            ASSERT_NE(DBfindChangeInfoElement(o, "NR", "9", -1, INFO_TEXT, 0), nullptr);
            ASSERT_EQ(DBmodifyAttributeValue(o, "C", "geschrieben", 1), 0);
        }
    }
    template <class F> unsigned long stepMemory(const char* name, F work) {
        unsigned long before = DBtransactionMemoryGet();
        DBtransactionStartNamed(wf, name);
        work();
        DBtransactionEnd(wf);
        return DBtransactionMemoryGet() - before;
    }
    void movePoints() {
        for (DBObject* o : objects) {
            PointSettings ps{};
            ps.x = 50, ps.y = 60;
            ASSERT_EQ(
                DBmodifyPointSettings(DBfirstPointOfString(DBfirstStringElementOfObject(o)), PM_COORDS, &ps),
                0);
        }
    }
    std::vector<DBObject*> objects;
};

TEST_F(AttributeUndo, AStepOfAttributesOnlyPutsBackEveryAttributeInItsPlace) {
    build(40);
    std::vector<std::string> before = state();
    unsigned long attributes = stepMemory("Attribute", [this] { writeAttributes(); });
    std::vector<std::string> after = state();
    ASSERT_NE(after, before);
    // An element the step made is no longer open once the step is undone, and its handle is no element's
    // while it is undone.
    DBInfo* made = DBinfoElementOfObjectByName(objects[0], "NEU");
    DBsetOpenObject(wf, objects[0]);
    DBsetOpenElement(wf, reinterpret_cast<DBElement*>(made));
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(DBtransactionRollback(wf, 1, 0), 0);
        EXPECT_EQ(state(), before) << "round " << round;
        if (round == 0) {
            EXPECT_EQ(DBgetOpenElement(wf), nullptr);
        }
        EXPECT_NE(DBreturnPointerTyp(made), PT_INFO);
        EXPECT_NE(DBdeleteElement(reinterpret_cast<DBElement*>(made)), 0);
        EXPECT_NE(DBchangeInfoElement(made, "x", -1, INFO_TEXT), 0);
        EXPECT_EQ(state(), before) << "round " << round;
        EXPECT_EQ(DBinfoElementOfObjectByName(objects[1], "TYP") != nullptr, true);
        EXPECT_EQ(DBinfoElementOfObjectByName(objects[0], "NEU"), nullptr);
        ASSERT_EQ(DBtransactionRollforward(wf, 1, 0), 0);
        EXPECT_EQ(state(), after) << "round " << round;
    }
    // The step keeps the attributes only: far less than one that keeps the objects whole.
    unsigned long whole = stepMemory("Verschieben", [this] { movePoints(); });
    EXPECT_LT(2 * attributes, whole) << attributes << " bytes for the attributes, " << whole
                                     << " for the points";
    ASSERT_EQ(DBtransactionRollback(wf, 1, 0), 0);
    EXPECT_EQ(state(), after);
    ASSERT_EQ(DBtransactionRollback(wf, 1, 0), 0);
    EXPECT_EQ(state(), before);
}

TEST_F(AttributeUndo, AnAttributeWrittenAndThenAPointMovedUndoneTogether) {
    build(8);
    std::vector<std::string> before = state();
    unsigned long attributes = stepMemory("Attribute", [this] { writeAttributes(); });
    std::vector<std::string> middle = state();
    // In one step: attributes, then a point of the same object, then attributes again.
    unsigned long start = DBtransactionMemoryGet();
    DBtransactionStartNamed(wf, "Beides");
    for (DBObject* o : objects) {
        ASSERT_EQ(DBmodifyAttributeValue(o, "NEU", "zuerst", 1), 0);
        ASSERT_NE(DBaddInfo(o, "Z", "z", -1), nullptr);
    }
    movePoints();
    for (DBObject* o : objects) {
        ASSERT_EQ(DBmodifyAttributeValue(o, "NEU", "danach", 1), 0);
        ASSERT_EQ(DBdeleteElement(reinterpret_cast<DBElement*>(DBinfoElementOfObjectByName(o, "P"))), 0);
    }
    DBtransactionEnd(wf);
    unsigned long both = DBtransactionMemoryGet() - start;
    std::vector<std::string> after = state();
    ASSERT_NE(after, middle);
    // The point's change keeps each object whole besides its attributes.
    EXPECT_GT(both, attributes);
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(DBtransactionRollback(wf, 1, 0), 0);
        EXPECT_EQ(state(), middle) << "round " << round;
        ASSERT_EQ(DBtransactionRollback(wf, 1, 0), 0);
        EXPECT_EQ(state(), before) << "round " << round;
        ASSERT_EQ(DBtransactionRollforward(wf, 1, 0), 0);
        EXPECT_EQ(state(), middle) << "round " << round;
        ASSERT_EQ(DBtransactionRollforward(wf, 1, 0), 0);
        EXPECT_EQ(state(), after) << "round " << round;
    }
}

} // namespace
