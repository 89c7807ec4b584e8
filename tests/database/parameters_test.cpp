// Work-file parameters: addressing, refusal of addresses out of range, saving with the work file except the
// session state, and older files without a parameter table.
#include <sqlite3.h>

#include "fixture.h"

namespace {

struct Address {
    int index, table;
    int32_t value;
    bool saved;
};

// Display parameters of several tables, flags of several kinds, the fixed values and the session state.
const Address kAddresses[] = {
    {1 + 128, 2, 0x00FF8040, true}, // colour of layer 1, screen table
    {1 + 128, 1, 0x00102030, true}, // the same layer in the plotter table is another value
    {16 + 256, 9, 75, true},        // last layer, last offset, last table
    {7 + 0, 0, 1, true},            // table 0
    {512 + 3, 1, -5, true},         // PFLAG 3
    {512 + 3, 2, 42, true},         // ROOT FLAG 3
    {512 + 3, 17, 7, true},         // XFLAG kind 17
    {522, 3, 11, true},             // restore value of slot 3
    {538, 2, 120, true},            // line spacing
    {544, 2, 100, true},            // text-scale segments
    {545, 2, 200, true},
    {527, 2, 1, false}, // input state: session only
    {168, 2, 1, false}, // marker switches: session only
    {169, 2, 2, false},
    {170, 2, 3, false},
    {168, 3, 9, true},                // the same index in another table is a display parameter and saved
    {0x7FFFFFFF, 2, INT32_MIN, true}, // extremes
};

TEST_F(WorkFileTest, ParametersReadBackPerTableAndSurviveSaveExceptSessionState) {
    for (const Address& a : kAddresses)
        EXPECT_EQ(DBgetParameterValueLong(wf, a.index, a.table), 0) << a.index << '/' << a.table;
    for (const Address& a : kAddresses)
        ASSERT_EQ(DBsetParameterValueLong(wf, a.index, a.value, a.table), 0) << a.index << '/' << a.table;
    for (const Address& a : kAddresses)
        EXPECT_EQ(DBgetParameterValueLong(wf, a.index, a.table), a.value) << a.index << '/' << a.table;

    // A thread root reads and writes the work file's parameters.
    WorkFile* t = DBcreateRoot4thread(wf);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(DBgetParameterValueLong(t, 538, 2), 120);
    EXPECT_EQ(DBsetParameterValueLong(t, 538, 130, 2), 0);
    EXPECT_EQ(DBgetParameterValueLong(wf, 538, 2), 130);
    DBreleaseRoot4thread(t);
    ASSERT_EQ(DBsetParameterValueLong(wf, 538, 120, 2), 0);

    ASSERT_EQ(DBsaveWorkfile(wf), 0);
    reopen();
    for (const Address& a : kAddresses)
        EXPECT_EQ(DBgetParameterValueLong(wf, a.index, a.table), a.saved ? a.value : 0)
            << a.index << '/' << a.table;

    // Setting 0 is the same as never set, also across a save.
    ASSERT_EQ(DBsetParameterValueLong(wf, 544, 0, 2), 0);
    ASSERT_EQ(DBsaveWorkfile(wf), 0);
    reopen();
    EXPECT_EQ(DBgetParameterValueLong(wf, 544, 2), 0);
    EXPECT_EQ(DBgetParameterValueLong(wf, 545, 2), 200);
}

TEST_F(WorkFileTest, ParameterAddressesOutOfRangeAreRefused) {
    struct Bad {
        int index, table;
    } bad[] = {{-1, 2}, {5, 10}, {5, -1}, {511, 12}, {INT32_MIN, 2}};
    for (const Bad& b : bad) {
        EXPECT_EQ(DBsetParameterValueLong(wf, b.index, 1, b.table), ERR_ARGUMENTS)
            << b.index << '/' << b.table;
        EXPECT_EQ(DBgetParameterValueLong(wf, b.index, b.table), 0);
    }
    EXPECT_EQ(DBsetParameterValueLong(nullptr, 538, 1, 2), ERR_NO_WORKFILE);
    EXPECT_EQ(DBgetParameterValueLong(nullptr, 538, 2), 0);
    int junk = 0;
    EXPECT_EQ(DBsetParameterValueLong(reinterpret_cast<WorkFile*>(&junk), 538, 1, 2), ERR_NO_WORKFILE);
}

// A file written before the parameter table existed, and a file whose table holds rows out of range or the
// session state: both open, the bad rows are passed over.
TEST_F(WorkFileTest, ParameterTableMissingOrDamagedRowsInFile) {
    ASSERT_EQ(DBsetParameterValueLong(wf, 538, 120, 2), 0);
    ASSERT_EQ(DBsaveWorkfile(wf), 0);
    DBcloseWorkfile(wf);
    wf = nullptr;
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "INSERT INTO tervalo_parameters VALUES(2, 527, 1);"
                           "INSERT INTO tervalo_parameters VALUES(12, 5, 1);"
                           "INSERT INTO tervalo_parameters VALUES(2, 600, 99999999999);"
                           "INSERT INTO tervalo_parameters VALUES(2, 601, 4);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    wf = DBopenWorkfile(path.c_str());
    ASSERT_NE(wf, nullptr);
    EXPECT_EQ(DBgetParameterValueLong(wf, 538, 2), 120);
    EXPECT_EQ(DBgetParameterValueLong(wf, 527, 2), 0);
    EXPECT_EQ(DBgetParameterValueLong(wf, 600, 2), 0);
    EXPECT_EQ(DBgetParameterValueLong(wf, 601, 2), 4);

    DBcloseWorkfile(wf);
    wf = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "DROP TABLE tervalo_parameters;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    wf = DBopenWorkfile(path.c_str());
    ASSERT_NE(wf, nullptr);
    EXPECT_EQ(DBgetParameterValueLong(wf, 538, 2), 0);
    DBPlan* p = plan(5, "A");
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(DBsetParameterValueLong(wf, 538, 110, 2), 0);
    ASSERT_EQ(DBsaveWorkfile(wf), 0);
    reopen();
    EXPECT_EQ(DBgetParameterValueLong(wf, 538, 2), 110);
}

} // namespace
