// XML2DB on SQLite and PostgreSQL: tables made from the first row, rows inserted with bound values, missing
// columns added, and values that look like SQL stored as they are.
#include <string>

#include "testdb.h"

using testdb::takeOutput;

namespace {

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new testdb::Environment);

std::string run(const std::string& line) {
    return testdb::runSigned(line);
}

std::string file(const std::string& name, const std::string& text) {
    std::string p = testdb::backend().dir + "/" + name;
    // The stream is a temporary, so the file is written and closed when this statement ends,
    // before a command gets its path.
    std::ofstream(p) << text;
    return p;
}

class Xml2Db : public ::testing::Test {
  protected:
    void SetUp() override {
        c_ = testdb::connect();
        ASSERT_NE(c_, nullptr) << takeOutput();
        ASSERT_EQ(EXTDBsetConnection("xmldb", c_), 0);
        // A table left by an earlier case would change the counts and columns expected here. The
        // drop fails when the table does not exist; status takes that result and is left
        // unchecked.
        for (const char* t : {"parcel", "building"}) {
            int status = 0;
            testdb::table(c_, (std::string("DROP TABLE ") + t).c_str(), {}, &status);
        }
        // Drops the messages of those failed drops, so that the output a case takes later is its
        // own.
        takeOutput();
    }
    // Each case connects afresh: the connection of this one ends with it, its name too.
    void TearDown() override {
        // TearDown also runs after a failed assertion in SetUp, when c_ may still be null.
        if (c_) EXTDBexternDbDisconnect(nullptr, c_);
    }
    ExtdbConnection* c_ = nullptr;
};

} // namespace

TEST_F(Xml2Db, CreateThenInsertRows) {
    // The first row has no note, so that column has to be added when the second row arrives. The
    // parentheses and the quote test how values are cleaned.
    std::string doc = "<?xml version=\"1.0\"?>\n<data>\n"
                      "<parcel><nr>1</nr><area>96.5</area></parcel>\n"
                      "<parcel><nr>2</nr><area>(12)</area><note>x'); DROP TABLE parcel; --</note></parcel>\n"
                      "</data>\n";
    std::string f = file("rows.xml", doc);
    // With CREATE the table is made but no row is stored, hence the count of 0. The same command
    // without CREATE then inserts the rows.
    EXPECT_EQ(run("XML2DB " + f + " xmldb CREATE"), "#0");
    EXPECT_EQ(testdb::table(c_, "SELECT COUNT(*) FROM parcel"), "0") << takeOutput();
    EXPECT_EQ(run("XML2DB " + f + " xmldb"), "#0");
    std::string out = takeOutput();
    EXPECT_NE(out.find("."), std::string::npos) << out;
    // Quotes and parentheses arrive as blanks: "(12)" becomes " 12 " and "x');" becomes "x  ;".
    // The rest of the note stays plain text, and the table still exists to be queried. Row 1 has
    // no note and shows as <N>.
    EXPECT_EQ(testdb::table(c_, "SELECT nr, area, note FROM parcel ORDER BY nr"),
              "1|96.5|<N>\n2| 12 |x  ; DROP TABLE parcel; --") << out;
}

TEST_F(Xml2Db, FilteredColumnsAndRowsFromAText) {
    int status = 0;
    testdb::table(c_, "CREATE TABLE building (id TEXT, kind TEXT)", {}, &status);
    ASSERT_EQ(status, 0) << takeOutput();
    // The document is given as text instead of a path. The anchored filter lets only building, id
    // and kind through: skip would need a column the table lacks, and the id inside other must not
    // become a second row.
    EXPECT_EQ(run("XML2DB \"<?xml version='1.0'?><d><building><id>b1</id><kind>2000</kind><skip>z</skip></building>"
                  "<other><id>no</id></other></d>\" xmldb \"eFILTER/^(building|id|kind)$\""),
              "#0");
    EXPECT_EQ(testdb::table(c_, "SELECT id, kind FROM building"), "b1|2000") << takeOutput();
}
