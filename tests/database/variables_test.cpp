// Core variables: scopes, search order, indirection and which of them the work file keeps.
#include <atomic>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bodies.h"
#include "fixture.h"

namespace {

TEST_F(WorkFileTest, VariablesFollowTheScopeRules) {
    struct Step {
        const char* name;
        const char* value; // none: a read
        int kind;
        const char* expect; // what the read gives, "-" for missing
    } steps[] = {
        {"Global.A", "g", 8, nullptr},       {"global.a", nullptr, 8, "g"},
        {"GLOBAL.A", nullptr, 2, "g"}, // a block read ends with the global variables
        {"GLOBAL.A", nullptr, 4, "-"}, // the hidden variables have no fallback
        {"Block.B", "b", 2, nullptr},        {"block.b", nullptr, 1, "b"},
        {"block.b", nullptr, 8, "-"},        {"Hidden.H", "h", 4, nullptr},
        {"hidden.h", nullptr, 4, "h"},       {"hidden.h", nullptr, 8, "-"},
        {"Global.A", "changed", 2, nullptr}, // a write changes the first existing variable
        {"global.a", nullptr, 8, "changed"}, {"Ptr", "Global", 8, nullptr},
        {"Ptr->A", nullptr, 8, "changed"}, // "a->b": the value of a, a dot and b
        {"Empty", "", 8, nullptr},           {"Empty", nullptr, 8, ""},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        if (s.value) {
            EXPECT_EQ(DBsetVariableText(wf, s.name, s.value, s.kind), 0);
            continue;
        }
        char buf[64];
        int found = DBgetVariableText(wf, s.name, buf, "-", s.kind);
        EXPECT_STREQ(buf, s.expect);
        EXPECT_EQ(found, std::strcmp(s.expect, "-") != 0 ? 1 : 0);
    }
    char small[4];
    DBsetVariableText(wf, "Long", "abcdefgh", 8);
    DBgetVariableText(wf, "Long", small, "", 8, -1);
    EXPECT_STREQ(small, "abc");
    DBsetVariableLong(wf, "N", -42, 8);
    EXPECT_EQ(DBgetVariableLong(wf, "n", 0, 8), -42);
    int exists = 1;
    EXPECT_EQ(DBgetVariableLong(wf, "missing", 7, 8, &exists), 7);
    EXPECT_EQ(exists, 0);
    DBsetVariableText(wf, "D", "2,5", 8);
    EXPECT_EQ(DBgetVariableDouble(wf, "d", 0, 8), 2.5);
    char* all = DBgetVariableTextLong(wf, "LONG", "", 8);
    EXPECT_STREQ(all, "abcdefgh");
    Free(all);
    EXPECT_NE(DBsetVariableText(wf, "", "x", 8), 0);
}

TEST_F(WorkFileTest, OnlyGlobalVariablesAreKeptWithTheWorkFile) {
    DBsetVariableText(wf, "Global.Keep", "ja", 8);
    DBsetVariableText(wf, "Block.Lose", "nein", 2);
    DBsetVariableText(wf, "Hidden.Lose", "nein", 4);
    ASSERT_EQ(DBsaveWorkfile(wf), 0);
    reopen();
    char buf[16];
    EXPECT_EQ(DBgetVariableText(wf, "global.keep", buf, "", 8), 1);
    EXPECT_STREQ(buf, "ja");
    EXPECT_EQ(DBgetVariableText(wf, "block.lose", buf, "", 2), 0);
    EXPECT_EQ(DBgetVariableText(wf, "hidden.lose", buf, "", 4), 0);
}

TEST_F(WorkFileTest, VariablesAreInformationElementsOfTheVariableObjects) {
    EXPECT_EQ(DBgetInitial(wf, 8), nullptr);
    DBsetVariableText(wf, "G", "1", 8);
    DBObject* global = DBgetInitial(wf, 8);
    ASSERT_NE(global, nullptr);
    EXPECT_EQ(DBidFromSegment(DBownerOfObject(global)), SEG_VARIABLES);
    EXPECT_EQ(DBinfoElementOfObjectByName(global, "g"), DBgetVariable(wf, "G", 8, 0));
    // A block: the current block until it is removed; its variables hide the base block's.
    DBsetVariableText(wf, "x", "base", 2);
    DBObject* base = DBgetInitial(wf, 2);
    DBObject* block = DBmakeBlock(wf, 2);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(DBgetInitial(wf, 1), block);
    EXPECT_EQ(DBgetInitial(wf, 2), base);
    char buf[16];
    DBgetVariableText(wf, "x", buf, "", 1);
    EXPECT_STREQ(buf, "base"); // the enclosing blocks are searched
    DBfindChangeInfoElement(block, "x", "inner");
    DBgetVariableText(wf, "x", buf, "", 1);
    EXPECT_STREQ(buf, "inner");
    DBgetVariableText(wf, "x", buf, "", 2);
    EXPECT_STREQ(buf, "base");
    DBdeleteObjectReal(block);
    EXPECT_EQ(DBgetInitial(wf, 1), base);
    DBgetVariableText(wf, "x", buf, "", 1);
    EXPECT_STREQ(buf, "base");
    // A deleted store object is passed over.
    DBdeleteObject(global);
    EXPECT_EQ(DBgetVariableText(wf, "G", buf, "-", 8), 0);
    EXPECT_NE(DBgetVariable(wf, "New", 8, 1), nullptr);
    EXPECT_NE(DBgetInitial(wf, 8), global);
}

TEST_F(WorkFileTest, ClosedBlocksGiveTheirPlacesToNewOnesUnderANewGeneration) {
    DBmakeInitial(wf, 2);
    // Blocks opened and closed again and again take no more room than the deepest nesting needs.
    std::set<DBItem*> places;
    for (int i = 0; i < 5000; ++i) {
        DBObject* outer = DBmakeBlock(wf, 2);
        DBObject* inner = DBmakeBlock(wf, 2);
        ASSERT_EQ(DBblockSetVariable(wf, inner, "arg1", std::to_string(i).c_str(), 1), 0);
        places.insert(outer);
        places.insert(inner);
        ASSERT_EQ(DBblockFindVariable(wf, "arg1", 0), inner);
        places.insert(DBgetVariable(wf, "arg1", 1, 0));
        ASSERT_EQ(DBdeleteBlock(wf, outer), 0); // with the block inside it
    }
    places.erase(nullptr);
    EXPECT_LE(places.size(), 6u);
    // A handle kept from before tells its block from the newer one in its place by the generation.
    DBObject* first = DBmakeBlock(wf, 2);
    uint32_t generation = DBhandleGeneration(first);
    DBdeleteBlock(wf, first);
    EXPECT_EQ(DBreturnPointerTyp(first), PT_NONE);
    DBObject* second = DBmakeBlock(wf, 2);
    EXPECT_EQ(second, first) << "the place is used again";
    EXPECT_NE(DBhandleGeneration(second), generation);
    DBdeleteBlock(wf, second);
}

TEST_F(WorkFileTest, BlocksAreFoundByTheirIdentifiersLikeAnyObject) {
    DBmakeInitial(wf, 2);
    DBSegment* variables = DBsegmentFromID(wf, 65523);
    ASSERT_NE(variables, nullptr);
    auto idOf = [](DBObject* o) {
        ObjectSettings s{};
        DBreturnObjectSettings(o, &s);
        return std::pair(s.idFirst, s.idSecond);
    };
    DBObject* before = DBmakeBlock(wf, 2); // made before the index exists
    auto [first0, second0] = idOf(before);
    EXPECT_EQ(DBobjectFromID2(variables, second0, first0), before); // builds the index
    DBObject* outer = DBmakeBlock(wf, 2);
    DBObject* inner = DBmakeBlock(wf, 2);
    auto [first1, second1] = idOf(outer);
    auto [first2, second2] = idOf(inner);
    EXPECT_EQ(DBobjectFromID2(variables, second1, first1), outer);
    EXPECT_EQ(DBobjectFromID2(variables, second2, first2), inner);
    // An object of another segment with the same identifier: the segment asked tells them apart.
    DBObject* twin = DBaddObject(plan(7, "Twin"), nullptr, 0);
    ObjectSettings same{};
    same.idFirst = first1;
    same.idSecond = second1;
    ASSERT_EQ(DBmodifyObjectSettings(twin, OM_ID, &same), 0);
    EXPECT_EQ(DBobjectFromID2(variables, second1, first1), outer);
    EXPECT_EQ(DBobjectFromID2(DBsegmentFromID(wf, 7), second1, first1), twin);
    DBdeleteBlock(wf, outer); // with the inner one
    EXPECT_EQ(DBobjectFromID2(variables, second1, first1), nullptr);
    EXPECT_EQ(DBobjectFromID2(variables, second2, first2), nullptr);
    EXPECT_EQ(DBreIndex(wf), 0);
    EXPECT_EQ(DBobjectFromID2(variables, second0, first0), before);
    EXPECT_EQ(DBobjectFromID2(DBsegmentFromID(wf, 7), second1, first1), twin);
}

TEST_F(WorkFileTest, ThreadsReadingVariablesBesideAWriterSeeWholeValues) {
    // Readers without the core lock (web handlers) read while the session writes and opens and closes
    // blocks: each read gives one whole value that the variable had, never a mix or freed memory.
    const std::string a(100, 'a'), b(300, 'b'), c(200, 'c');
    DBmakeInitial(wf, 2);
    ASSERT_EQ(DBsetVariableText(wf, "Shared", a.c_str(), 8), 0);
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0}, torn{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
        readers.emplace_back([&] {
            char value[512];
            while (!stop.load()) {
                if (DBgetVariableText(wf, "shared", value, "-", 1, sizeof value) != 1) ++torn;
                if (value != a && value != b && value != c) ++torn;
                ++reads;
            }
        });
    for (int i = 0; i < 4000 || reads.load() < 1000; ++i) {
        DBsetVariableText(wf, "Shared", (i % 2 ? a : b).c_str(), 8);
        if (i % 3 == 0) {
            DBObject* block = DBmakeBlock(wf, 2);
            DBblockSetVariable(wf, block, "Shared", c.c_str(), 1);
            DBdeleteBlock(wf, block);
        }
    }
    stop = true;
    for (auto& t : readers)
        t.join();
    EXPECT_EQ(torn.load(), 0);
}

TEST_F(WorkFileTest, ABlockWhoseHandleWentOutAsTextKeepsItsPlace) {
    DBmakeInitial(wf, 2);
    DBObject* block = DBmakeBlock(wf, 2);
    DBblockSetVariable(wf, block, "v", "1", 1);
    char text[40];
    SYSformatObjectRef(block, text);
    // The attribute "$pointer" gives the same text and the same promise.
    char* pointer = DBreturnAttributeValue(block, "$pointer");
    ASSERT_NE(pointer, nullptr);
    EXPECT_STREQ(pointer, text);
    Free(pointer);
    DBdeleteBlock(wf, block);
    for (int i = 0; i < 100; ++i) {
        DBObject* b = DBmakeBlock(wf, 2);
        ASSERT_NE(b, block);
        DBdeleteBlock(wf, b);
    }
    EXPECT_EQ(SYSparseObjectRef(wf, text), nullptr) << "a stale text names nothing";
}

TEST_F(WorkFileTest, ANameReadAgainFindsTheVariableAsTheObjectsNowStand) {
    // Reads of a name are answered from what the last read found while nothing changed: every change of the
    // stores or their variables through the common element calls in between shows in the next read.
    DBmakeInitial(wf, 2);
    ASSERT_EQ(DBsetVariableText(wf, "v", "base", 2), 0);
    DBObject* base = DBgetInitial(wf, 2);
    DBObject* block = DBmakeBlock(wf, 2);
    ASSERT_NE(block, nullptr);
    auto read = [&](const char* name) {
        char buf[32];
        return DBgetVariableText(wf, name, buf, "-", 1) ? std::string(buf) : std::string("-");
    };
    auto element = [&](DBObject* store, const char* name) {
        return reinterpret_cast<DBItem*>(DBinfoElementOfObjectByName(store, name));
    };
    struct Case {
        const char* what;
        std::function<void()> change;
        const char* v;  // what "v" reads afterwards
        const char* v2; // and "v2"
    } cases[] = {
        {"renamed", [&] { DBmodifyAttributeValue(element(base, "v"), "$name", "v2", 0); }, "-", "base"},
        {"renamed back", [&] { DBmodifyAttributeValue(element(base, "v2"), "$name", "V", 0); }, "base", "-"},
        {"added in front", [&] { DBaddInfo(block, "v", "inner", 6); }, "inner", "-"},
        {"written in place", [&] { DBsetVariableText(wf, "v", "again", 1); }, "again", "-"},
        {"removed", [&] { DBdeleteElement(reinterpret_cast<DBElement*>(element(block, "v"))); }, "base", "-"},
        {"made in the block", [&] { DBblockSetVariable(wf, block, "v2", "new", 1); }, "base", "new"},
        {"block deleted", [&] { DBdeleteObject(block); }, "base", "-"},
        {"base gone too", [&] { DBdeleteObject(base); }, "-", "-"},
    };
    EXPECT_EQ(read("v"), "base");
    EXPECT_EQ(read("v2"), "-");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        EXPECT_EQ(read("v"), c.v);
        EXPECT_EQ(read("v2"), c.v2);
    }
}

TEST_F(WorkFileTest, ALoopVariableIsWrittenWhereItIsWhileItsBlockLives) {
    DBmakeInitial(wf, 2);
    DBObject* block = DBmakeBlock(wf, 2);
    ASSERT_EQ(DBblockSetVariable(wf, block, "i", "0", 1), 0);
    KeptVariable kept;
    kept.block = block;
    kept.blockGeneration = DBhandleGeneration(block);
    auto read = [&](const char* name) {
        char* v = nullptr;
        std::string s = DBblockGetVariable(wf, block, name, &v) ? std::string(v) : std::string("-");
        Free(v);
        return s;
    };
    EXPECT_EQ(DBsetKeptVariable(wf, kept, "i", "1"), 0);
    EXPECT_EQ(DBsetKeptVariable(wf, kept, "i", "2"), 0);
    EXPECT_EQ(read("i"), "2");
    // Renamed meanwhile: the name is looked for again and not found; nothing is written or made.
    DBmodifyAttributeValue(reinterpret_cast<DBItem*>(DBinfoElementOfObjectByName(block, "i")), "$name", "j", 0);
    EXPECT_NE(DBsetKeptVariable(wf, kept, "i", "3"), 0);
    EXPECT_EQ(read("j"), "2");
    EXPECT_EQ(read("i"), "-");
    DBblockSetVariable(wf, block, "i", "x", 1);
    EXPECT_EQ(DBsetKeptVariable(wf, kept, "i", "4"), 0);
    EXPECT_EQ(read("i"), "4");
    // The block closed, and a new one in its place with a variable of the same name: that one stays as it is.
    DBdeleteBlock(wf, block);
    DBObject* next = DBmakeBlock(wf, 2);
    ASSERT_EQ(next, block) << "the place is used again";
    DBblockSetVariable(wf, next, "i", "other", 1);
    EXPECT_NE(DBsetKeptVariable(wf, kept, "i", "5"), 0);
    EXPECT_EQ(read("i"), "other");
}

} // namespace
