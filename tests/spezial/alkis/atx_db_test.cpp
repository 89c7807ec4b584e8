// UpdateAlkisATX on SQLite and on PostgreSQL (see testdb.h): placeholder texts become attribute texts named
// by the model tables; missing rows, other key counts and bad connection switches.
#include <string>

#include "nas_fixture.h"
#include "testdb.h"

using namespace nas_fixture;
using testdb::takeOutput;

namespace {

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new testdb::Environment);

// Runs on testdb::ctx(), the context that newPlan and select are also given, so a command meets
// the plan and the selection the test has just built.
CommandResult command(const std::string& line) {
    return SYSdispatchBefehl(testdb::ctx(), line.c_str());
}

// The expected texts come from a walk through three tables. The object's keys joined by a comma
// find a row of Objects; its ObjectID, the type ATX and the text's drawing key as ComponentsValue
// find a ComponentsID; that and the text's last argument as TextDKA find TextContent. Keys 1200,7
// lead to object 11, drawing key 5 to component 101 and TextDKA 2 to LBEZ, so XXX becomes %LBEZ%.
class AlkisAtx : public ::testing::Test {
  protected:
    ExtdbConnection* c = nullptr;
    DBPlan* plan = nullptr;
    void SetUp() override {
        std::string user = testdb::backend().user.empty() ? "" : " USER/" + testdb::backend().user;
        ASSERT_EQ(command("SQLconnect TervaloTest ALIAS/Modell" + user), 0) << takeOutput();
        c = EXTDBgetConnection("Modell");
        ASSERT_NE(c, nullptr);
        // TearDown drops no table, so a test can meet those of the one before it; without the drop
        // CREATE TABLE would fail.
        for (const char* t : {"Objects", "ObjectsComponents", "ModelText"})
            exec(std::string("DROP TABLE IF EXISTS ") + t);
        exec("CREATE TABLE Objects (ObjectID INTEGER, Objectkey VARCHAR(20))");
        exec("CREATE TABLE ObjectsComponents (ComponentsID INTEGER, ObjectID INTEGER, ComponentsType "
             "VARCHAR(10), "
             "ComponentsValue INTEGER)");
        exec("CREATE TABLE ModelText (ComponentsID INTEGER, TextDKA INTEGER, TextContent VARCHAR(100))");
        exec("INSERT INTO Objects VALUES (11, '1200,7'), (12, '-1,3'), (13, '1300,1')");
        // Component 102 has type ATP, so a text with drawing key 6 finds no ATX row although
        // object 11 itself is known.
        exec("INSERT INTO ObjectsComponents VALUES (101, 11, 'ATX', 5), (102, 11, 'ATP', 6), (103, 12, "
             "'ATX', 5), "
             "(104, 13, 'ATX', 5)");
        // The doubled quote is SQL for one quote, giving NAME'X. The 78 letters fit the column,
        // but with two percent signs they make 80 characters, and the test expects that text to
        // stay XXX.
        exec("INSERT INTO ModelText VALUES (101, 0, 'HNR'), (101, 2, 'LBEZ'), (103, 0, 'NAME''X'), (104, 0, "
             "'" +
             std::string(78, 'a') + "')");
        plan = newPlan(testdb::ctx(), "alkis");
        // Drains what the setup printed, so that a test searches the messages of its own commands.
        takeOutput();
    }
    void TearDown() override {
        DBdeletePlan(plan);
        command("SQLdisconnect Modell");
    }
    void exec(const std::string& sql) {
        int status = 0;
        testdb::table(c, sql.c_str(), {}, &status);
        // rfind with position 0 matches at the start of the statement only, so the status of a
        // DROP is ignored and every other statement must succeed.
        if (sql.rfind("DROP", 0) != 0) {
            ASSERT_EQ(status, 0) << sql << "\n" << takeOutput();
        }
    }
    // The order of the keys counts, because Objectkey holds them as one string such as '1200,7'.
    DBObject* keyed(std::initializer_list<int16_t> keys) {
        DBObject* o = object(plan, {{"OART", "AX_Gebaeude"}});
        std::vector<int16_t> k(keys);
        DBaddObjectKeys(o, static_cast<int>(k.size()), k.data());
        return o;
    }
    static uint16_t flags(DBText* t) {
        TextSettings s{};
        DBreturnTextSettings(t, &s, 1);
        return s.flags;
    }
};

TEST_F(AlkisAtx, PlaceholdersBecomeAttributeTexts) {
    DBObject* house = keyed({1200, 7});
    DBText* number = text(house, 1, 1, "XXX", 5, 0);
    DBText* street = text(house, 2, 2, "XXX", 5, 2);
    DBText* kept = text(house, 3, 3, "xxx", 5, 0);
    DBText* noComponent = text(house, 4, 4, "XXX", 6, 0);
    TextSettings marked{};
    marked.flags = 1;
    DBmodifyTextSettings(street, TM_FLAGS, &marked, 1); // already an attribute text: keeps the bit
    DBObject* minus = keyed({-1, 3});
    DBText* quoted = text(minus, 1, 1, "XXX", 5, 0);
    // Three keys, of which the first two would match object 11: the text must still stay as it is.
    DBObject* three = keyed({1200, 7, 1});
    DBText* untouched = text(three, 1, 1, "XXX", 5, 0);
    DBObject* lost = keyed({999, 9});
    text(lost, 1, 1, "XXX", 5, 0);
    DBObject* longer = keyed({1300, 1});
    DBText* tooLong = text(longer, 1, 1, "XXX", 5, 0);
    select(testdb::ctx(), {house, minus, three, lost, longer});
    // Missing rows are reported in the output but do not fail the command: it returns 0 and still
    // fills the texts it can resolve.
    EXPECT_EQ(command("UpdateAlkisATX DefaultText/XXX ODBC/Modell"), 0);
    std::string out = takeOutput();
    EXPECT_EQ(texts(house), (std::vector<std::string>{"%HNR%", "%LBEZ%", "xxx", "XXX"})) << out;
    EXPECT_EQ(flags(number) & 1, 1);
    EXPECT_EQ(flags(street) & 1, 1);
    EXPECT_EQ(flags(kept) & 1, 0);
    EXPECT_EQ(flags(noComponent) & 1, 0);
    EXPECT_EQ(texts(minus), (std::vector<std::string>{"%NAME'X%"})) << out;
    EXPECT_EQ(flags(quoted) & 1, 1);
    EXPECT_EQ(texts(three), (std::vector<std::string>{"XXX"}));
    EXPECT_EQ(flags(untouched) & 1, 0);
    EXPECT_EQ(texts(longer), (std::vector<std::string>{"XXX"}));
    EXPECT_EQ(flags(tooLong) & 1, 0);
    EXPECT_NE(out.find("Fehler: Keys 999,9 fehlen im Datenmodell\n"), std::string::npos) << out;
    // The message must come exactly once, for the text with drawing key 6. The second search
    // starts one character after the first hit, so it finds a repetition if there is one.
    std::size_t first = out.find("Fehler: Komponente fehlt im Datenmodell\n");
    EXPECT_NE(first, std::string::npos) << out;
    EXPECT_EQ(out.find("Fehler: Komponente fehlt im Datenmodell\n", first + 1), std::string::npos) << out;
    EXPECT_EQ(command("Undo"), 0);
    EXPECT_EQ(texts(house), (std::vector<std::string>{"XXX", "XXX", "xxx", "XXX"}));
}

// Each call lacks one thing: the default text, the connection switch, the alias after ODBC/, or a
// connection of that name. The text must still read XXX after all four.
TEST_F(AlkisAtx, ConnectionSwitchesAreChecked) {
    DBObject* house = keyed({1200, 7});
    text(house, 1, 1, "XXX", 5, 0);
    select(testdb::ctx(), {house});
    EXPECT_EQ(command("UpdateAlkisATX ODBC/Modell"), 1);
    EXPECT_EQ(command("UpdateAlkisATX DefaultText/XXX"), 1);
    EXPECT_EQ(command("UpdateAlkisATX DefaultText/XXX ODBC/"), 1);
    EXPECT_EQ(command("UpdateAlkisATX DefaultText/XXX ODBC/Fehlt"), 1);
    std::string out = takeOutput();
    EXPECT_NE(out.find("Fehlt"), std::string::npos) << out;
    EXPECT_EQ(texts(house), (std::vector<std::string>{"XXX"}));
}

} // namespace
