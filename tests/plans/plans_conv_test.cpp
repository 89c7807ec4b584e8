// The converter common routines, through the test converter's descriptor.
#include <sys/stat.h>

#include <cstring>

#include "session.h"
#include "support/conv/conv.h"

using namespace plans_session;

namespace {

// Calls the helper routines shared by converters directly, without going through a command:
// finding a converter, reading names and numbers, working out a layer from a path, and locking
// plan files. The session supplies the context and a plans directory, and the TST descriptor is
// passed where a routine needs a converter. In the lock test the steps build on each other,
// because each one starts from the lock the previous one took or released; a second work file,
// "/other.wfl", shows whether a lock is really held or free.
class ConvTest : public SessionTest {};

TEST_F(ConvTest, FindConverterAndWildcards) {
    // Without a format name the call returns the head of the converter list, which the lookups
    // below search without regard to case.
    const ConverterDescriptor* head = DBgetConvertProcedures(ctx, nullptr);
    const ConverterDescriptor* tst = plan_findConverter(head, "tst");
    ASSERT_NE(tst, nullptr);
    EXPECT_STREQ(tst->name, "TST");
    EXPECT_NE(plan_findConverter(head, "dbb"), nullptr) << "the core's own format is in the same list";
    EXPECT_EQ(plan_findConverter(head, "NOPE"), nullptr);
    EXPECT_EQ(plan_findConverter(head, nullptr), nullptr);
    // A backslash takes the special meaning from the next character. In a\*c the star is plain
    // text, while in a\\* the first backslash escapes the second and the star stays a wildcard. A
    // lone backslash at the end escapes nothing and must not lead past the end of the text.
    struct Case {
        const char* text;
        bool wild;
    } cases[] = {{"abc", false}, {"a*c", true},    {"a?", true}, {"[ab]x", true}, {"a\\*c", false},
                 {"a\\", false}, {"a\\\\*", true}, {"", false},  {"x\\[y", false}};
    for (const auto& c : cases)
        EXPECT_EQ(plan_hasWildcard(c.text), c.wild) << c.text;
}

TEST_F(ConvTest, NumbersAndTrimming) {
    // Digits count only when something else stands before them: "Mitte12" gives 12, but "12" alone
    // gives 0. Text after the digits does no harm, as "A12B" shows.
    struct Num {
        const char* text;
        int value;
    } nums[] = {{"Mitte12", 12}, {"A12B", 12}, {"Mitte", 0}, {"123", 0}, {"12", 0}, {"", 0}, {"Plan 7", 7}};
    for (const auto& n : nums)
        EXPECT_EQ(conv_trailingNumber(n.text), n.value) << n.text;
    // A text of blanks only keeps one blank instead of becoming empty, while an empty text stays
    // empty.
    struct Trim {
        const char* in;
        const char* out;
    } trims[] = {{"ab  ", "ab"}, {" ", " "}, {"   ", " "}, {"a b", "a b"}, {"", ""}};
    for (const auto& t : trims) {
        char buf[16];
        std::strcpy(buf, t.in);
        conv_trimRight(buf);
        EXPECT_STREQ(buf, t.out) << "'" << t.in << "'";
    }
}

TEST_F(ConvTest, RegisterLayerOfAPath) {
    char out[300];
    // The last folder name is read as the layer number. 000 is replaced by the default 150, also
    // in the text.
    EXPECT_EQ(conv_gdvDefaultLayer("C:\\plans\\000", out, ctx, nullptr), 150);
    EXPECT_STREQ(out, "150");
    // The closing backslash is skipped. The number is 15, but the text keeps its leading zero.
    EXPECT_EQ(conv_gdvDefaultLayer("C:\\plans\\015\\", out, ctx, nullptr), 15);
    EXPECT_STREQ(out, "015");
    EXPECT_EQ(conv_gdvDefaultLayer("/x/nowhere/Kanal", out, ctx, nullptr), 150)
        << "no register can be opened";
    EXPECT_STREQ(out, "/x/nowhere/Kanal");
    // A register folder named by its name: its default layer.
    std::string reg = (plans / "Kanal" / "GDVdefault").string();
    std::filesystem::create_directories(plans / "Kanal");
    ASSERT_EQ(DBgdvNewDatabase(reg.c_str()), 0);
    ASSERT_EQ(DBgdvInsertLayer(ctx, 42, 500, 0.01, "Kanal", 1, 'D', 0, 0, 'W', 0, "TST", reg.c_str()), 0);
    EXPECT_EQ(conv_gdvDefaultLayer("Kanal", out, ctx, (plans.string() + "/").c_str()), 42);
    EXPECT_STREQ(out, "Kanal");
    char name[500];
    DBgdvReturnGdvName(ctx, name);
    EXPECT_STREQ(name, "") << "the routine closes the register it opened";
}

TEST_F(ConvTest, LockPairOnPlanFiles) {
    const ConverterDescriptor* tst = DBgetConvertProcedures(ctx, "TST");
    PlanSettings s{};
    std::strcpy(s.name, "Mitte");
    // The directory ends in a backslash while the probes below use a slash. Both spellings must
    // lead to the same lock, or the refusal would not be seen.
    std::strcpy(s.directory, (plans.string() + "\\").c_str());
    std::strcpy(s.format, "TST");
    EXPECT_EQ(conv_acquirePlanLock(nullptr, 0, &s, 15, 0, ctx, tst), 0)
        << "a plan file that does not exist yet";
    LockRecord info;
    EXPECT_EQ(SYSgetLockStatus(ctx, (plans / "Mitte.TST").c_str(), &info), 0) << "held by this work file";
    // Another work file is refused.
    int state = 0;
    // Result 1 means refused and 0 granted, for this call as for conv_acquirePlanLock.
    EXPECT_EQ(SYSlockSperren(ctx, (plans / "Mitte").c_str(), &state, "other", "/other.wfl", 'W', "TST", 15),
              1);
    EXPECT_EQ(conv_releasePlanLock(nullptr, 0, &s, 0, ctx, tst), 0);
    EXPECT_EQ(SYSlockSperren(ctx, (plans / "Mitte").c_str(), &state, "other", "/other.wfl", 'W', "TST", 15),
              0);
    EXPECT_EQ(conv_acquirePlanLock(nullptr, 0, &s, 15, 0, ctx, tst), 1) << "held by the other work file";
    // The lock belongs to the other work file here; a release with flag 0 is meant for the
    // caller's own lock. The acquire that follows proves that it is gone.
    EXPECT_EQ(conv_releasePlanLock(nullptr, 1, &s, 0, ctx, tst), 0) << "flag 1 releases for every work file";
    EXPECT_EQ(conv_acquirePlanLock(nullptr, 0, &s, 15, 0, ctx, tst), 0);
    conv_releasePlanLock(nullptr, 0, &s, 0, ctx, tst);

    // A write-protected plan file: 1, and no lock left behind.
    writeFile(plans / "Alt.TST", "TST\n");
    // Read-only for everybody, so the lock routine finds a file it cannot write.
    chmod((plans / "Alt.TST").c_str(), 0444);
    std::strcpy(s.name, "Alt");
    EXPECT_EQ(conv_acquirePlanLock(nullptr, 0, &s, 15, 0, ctx, tst), 1);
    EXPECT_EQ(SYSlockSperren(ctx, (plans / "Alt").c_str(), &state, "other", "/other.wfl", 'W', "TST", 15), 0)
        << "nothing was kept";
    // Gives back the lock the probe has just taken for the other work file.
    SYSlockEntsperren((plans / "Alt").c_str(), "TST", 0, 0, nullptr, nullptr, "");

    // A shared lock is released by the same routine that releases write locks.
    std::strcpy(s.name, "Geteilt");
    EXPECT_EQ(conv_acquirePlanLock(nullptr, 0, &s, 15, 1, ctx, tst), 0);
    conv_releasePlanLock(nullptr, 0, &s, 0, ctx, tst);
    // A write lock for the other work file is granted only if the shared lock has really gone.
    EXPECT_EQ(SYSlockSperren(ctx, (plans / "Geteilt").c_str(), &state, "other", "/other.wfl", 'W', "TST", 15),
              0);

    // An empty directory: the plan name alone, tested in the current directory.
    PlanSettings bare{};
    std::strcpy(bare.name, "nodirplan");
    char lockName[500];
    // Only builds the name and takes no lock. With an empty directory no separator is put in
    // front.
    conv_lockName(bare, lockName, sizeof lockName);
    EXPECT_STREQ(lockName, "nodirplan");
    std::strcpy(bare.directory, "C:\\plans\\");
    conv_lockName(bare, lockName, sizeof lockName);
    EXPECT_STREQ(lockName, "C:\\plans\\nodirplan") << "no second backslash";
}

TEST_F(ConvTest, FindPlanInSegment) {
    DBSegment* seg = DBaddSegment(ctx, 150);
    ASSERT_NE(seg, nullptr);
    ASSERT_NE(DBaddPlan(seg, "Mitte", 1, 0, 0, 1000, 1, 1, "", 0, 0, 0, 0, "TST", 0.001), nullptr);
    // Case does not count in the comparison, and a missing segment is answered with 0 like a
    // missing plan.
    EXPECT_EQ(conv_findPlanInSegment(seg, "MITTE"), 1);
    EXPECT_EQ(conv_findPlanInSegment(seg, "Nord"), 0);
    EXPECT_EQ(conv_findPlanInSegment(nullptr, "Mitte"), 0);
}

} // namespace
