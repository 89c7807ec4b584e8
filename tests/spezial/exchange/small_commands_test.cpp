// ConcatText, ExpandObjects, korrectSymbols and io_sendMailslot on small made-up cases: words from
// one-character texts, list values and marked elements made into objects, symbol numbers from a reference
// segment with answered prompts, and a mailslot reader on a socket of a temporary directory. Changes are one
// undo step each.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "exchange_fixture.h"

using namespace exchange_test;
using plans_session::Output;
using plans_session::run;
using plans_session::runText;

namespace {

// Exercises four small commands by drawing a few objects, running one command line and reading the
// plan, the console output or a socket afterwards. The text and object tests compare contents and
// object order and then roll back one step to show that a command is a single undo step. The
// symbol tests add a second plan in segment 4 as reference and feed answers to prompts as further
// input lines. The mailslot tests play the receiving side themselves and steer the command through
// environment variables, which have to be put back afterwards.
class SpezSmallCommands : public ExchangeTest {};

TEST_F(SpezSmallCommands, ConcatTextJoinsOneCharacterTextsAlongTheirDirection) {
    // H a u s at steps of 1.0 along 30 degrees, then a gap of 1.6 before "1" "2", then a rotated "x".
    const double a = M_PI / 6;
    std::vector<DBObject*> objs;
    const char* chars[] = {"H", "a", "u", "s", "1", "2", "x"};
    double dist[] = {0, 1, 2, 3, 4.6, 5.6, 6.6};
    for (int i = 0; i < 7; ++i) {
        DBObject* o = object({20});
        // The position is worked out from the same angle the text carries, so the run lies on its
        // writing direction. Only the last text is turned to 1.0 rad instead of about 0.52, which
        // keeps it out of the run although it is just one step further.
        text(o, chars[i], dist[i] * std::cos(a), dist[i] * std::sin(a),
             i == 6 ? 1.0f : static_cast<float>(a));
        objs.push_back(o);
    }
    select(objs);
    EXPECT_EQ(run("ConcatText\n"), 0) << Output::take();
    // The joined word lands in the first object of its run; the other objects of the run lose
    // their text but are not deleted.
    std::vector<std::vector<std::string>> want = {{"Haus"}, {}, {}, {}, {"12"}, {}, {"x"}};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(textsOf(objs[i]), want[i]) << i;
    EXPECT_EQ(objects().size(), 7u) << "the objects stay";
    // One undo step brings every character back.
    EXPECT_EQ(DBtransactionRollback(ctx, 1, 0), 0);
    // The object handles are still used after the rollback, but the texts are read anew through
    // them.
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(textsOf(objs[i]), std::vector<std::string>{chars[i]}) << i;
}

TEST_F(SpezSmallCommands, ConcatTextAcrossTheZeroDirection) {
    // Texts at angle -0.005 (normalised just below 2 pi) running along the x axis belong together.
    std::vector<DBObject*> objs;
    for (int i = 0; i < 3; ++i) {
        DBObject* o = object({20});
        // The offsets follow the angle -0.005, so y falls slightly with each step. A plain
        // comparison of the normalised angle near 2 pi with a direction near 0 would see a large
        // difference where there is almost none.
        text(o, i == 0 ? "a" : i == 1 ? "b" : "c", i * std::cos(-0.005), i * std::sin(-0.005), -0.005f);
        objs.push_back(o);
    }
    select(objs);
    EXPECT_EQ(run("ConcatText\n"), 0);
    EXPECT_EQ(textsOf(objs[0]), std::vector<std::string>{"abc"});
}

TEST_F(SpezSmallCommands, ConcatTextEndsARunAtAnObjectThatIsNoSingleCharacter) {
    DBObject* h = object({20});
    text(h, "A", 0, 0);
    // Two characters in one text make this object unfit for joining, and its place in the
    // selection between A and B ends the run.
    DBObject* word = object({20});
    text(word, "xy", 1, 0);
    DBObject* b = object({20});
    text(b, "B", 2, 0);
    DBObject* c = object({20});
    text(c, "C", 3, 0, 0.0f, 300); // another size
    select({h, word, b, c});
    // B and C are one step apart with the same angle and differ only in size, 250 against 300,
    // which is enough to keep them separate.
    EXPECT_EQ(run("ConcatText\n"), 0);
    EXPECT_EQ(textsOf(h), std::vector<std::string>{"A"});
    EXPECT_EQ(textsOf(b), std::vector<std::string>{"B"});
    EXPECT_EQ(textsOf(c), std::vector<std::string>{"C"});
}

// The first value stays in the source object and each further value gets a copy. The copies come
// after all existing objects, which is why Allein stands between Bach and Mühle.
TEST_F(SpezSmallCommands, ExpandObjectsMakesOneObjectPerListValue) {
    DBObject* o = object({30});
    line(o, {{0, 0}, {10, 0}});
    info(o, "Name", "Bach Mühle Weg");
    DBObject* single = object({31});
    info(single, "Name", "Allein");
    select({o, single});
    EXPECT_EQ(run("ExpandObjects Qtx/Name\n"), 0) << Output::take();
    auto all = objects();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(infoValue(all[0], "Name"), "Bach");
    EXPECT_EQ(infoValue(all[1], "Name"), "Allein");
    EXPECT_EQ(infoValue(all[2], "Name"), "Mühle");
    EXPECT_EQ(infoValue(all[3], "Name"), "Weg");
    EXPECT_NE(DBfirstStringElementOfObject(all[3]), nullptr) << "a copy keeps the geometry";
    EXPECT_EQ(DBtransactionRollback(ctx, 1, 0), 0);
    all = objects();
    // The objects found after the rollback are filtered by flag 0x04, which marks a deleted
    // object, so that only the two originals are counted.
    int live = 0;
    for (DBObject* x : all) {
        ObjectSettings os{};
        DBreturnObjectSettings(x, &os);
        if (!(os.flagWord & 0x04)) ++live;
    }
    EXPECT_EQ(live, 2);
    EXPECT_EQ(infoValue(o, "Name"), "Bach Mühle Weg");
}

TEST_F(SpezSmallCommands, ExpandObjectsWithOtherSeparatorsAndEmptyParts) {
    DBObject* o = object({30});
    // Splitting at the semicolon gives "1", "", "2" and "". The empty parts make no object, so two
    // remain.
    info(o, "Nr", "1;;2;");
    select({o});
    EXPECT_EQ(run("ExpandObjects Qtx/Nr fieldsep/;\n"), 0);
    auto all = objects();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(infoValue(all[0], "Nr"), "1");
    EXPECT_EQ(infoValue(all[1], "Nr"), "2");
}

TEST_F(SpezSmallCommands, ExpandObjectsWithoutAttributeNameIsRefused) {
    DBObject* o = object({30});
    info(o, "Nr", "1 2");
    select({o});
    // A separator alone does not say which attribute to split; the command returns 1 and leaves
    // the single object as it was.
    EXPECT_EQ(run("ExpandObjects fieldsep/;\n"), 1);
    EXPECT_NE(Output::take().find("Falsche oder zu wenige Argumente"), std::string::npos);
    EXPECT_EQ(objects().size(), 1u);
}

TEST_F(SpezSmallCommands, ExpandObjectsElementModeMovesMarkedElementsAndKeepsTheRest) {
    // Two marked lines and one unmarked text: the lines go to objects of their own, the text stays.
    DBObject* o = object({40});
    DBString* l1 = line(o, {{0, 0}, {1, 0}});
    // The last argument is the length of the value with its closing NUL: 6 for the five letters of
    // "erste".
    DBaddInformationRecord(l1, "Bez", "erste", 6);
    DBString* l2 = line(o, {{0, 5}, {1, 5}});
    DBaddInformationRecord(l2, "Bez", "zweite", 7);
    text(o, "bleibt", 0, 9);
    info(o, "Name", "alt");
    // One graphical element: only the attribute is set.
    DBObject* one = object({41});
    DBString* l3 = line(one, {{0, 0}, {2, 0}});
    DBaddInformationRecord(l3, "Bez", "einzeln", 8);
    select({o, one});
    // EQtx names the record looked for on the elements, and its value is written to the object
    // attribute named by Qtx.
    EXPECT_EQ(run("ExpandObjects Qtx/Name EQtx/Bez\n"), 0) << Output::take();
    EXPECT_EQ(infoValue(one, "Name"), "einzeln");
    auto all = objects();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0], o) << "the source keeps its unmarked text";
    EXPECT_EQ(DBfirstStringElementOfObject(o), nullptr);
    EXPECT_EQ(textsOf(o), std::vector<std::string>{"bleibt"});
    // The two sources keep places 0 and 1, and the new objects follow in the order of the marked
    // lines. Each must hold exactly one line and no text.
    for (int i : {2, 3}) {
        EXPECT_EQ(textsOf(all[i]).size(), 0u);
        DBString* s = DBfirstStringElementOfObject(all[i]);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(DBnextStringElementOfObject(s), nullptr);
        EXPECT_NE(DBfindInformationRecord(s, "Bez"), nullptr) << "the moved element keeps its records";
    }
    EXPECT_EQ(infoValue(all[2], "Name"), "erste");
    EXPECT_EQ(infoValue(all[3], "Name"), "zweite");
}

// Both lines are marked and there is nothing else in the object, so moving them out leaves it
// empty. In the test before, one unmarked text was enough to keep the source.
TEST_F(SpezSmallCommands, ExpandObjectsElementModeDeletesAnEmptiedSource) {
    DBObject* o = object({40});
    DBString* l1 = line(o, {{0, 0}, {1, 0}});
    DBaddInformationRecord(l1, "Bez", "a", 2);
    DBString* l2 = line(o, {{0, 5}, {1, 5}});
    DBaddInformationRecord(l2, "Bez", "b", 2);
    select({o});
    EXPECT_EQ(run("ExpandObjects Qtx/Name EQtx/Bez\n"), 0);
    ObjectSettings os{};
    DBreturnObjectSettings(o, &os);
    EXPECT_TRUE(os.flagWord & 0x04) << "deleted";
}

// Sets up a reference object in segment 4 and an object to correct in segment 3, with one symbol
// for each outcome: same number, other number, no partner and two partners.
class KorrectSymbols : public ExchangeTest {
  protected:
    DBObject *ref = nullptr, *fix = nullptr;
    DBSymbol *same = nullptr, *differs = nullptr, *lonely = nullptr, *twice = nullptr;
    void SetUp() override {
        ExchangeTest::SetUp();
        DBSegment* segA = DBaddSegment(ctx, 4);
        DBPlan* a = DBaddPlan(segA, "referenz", 1, 0, 0, 500, 1000, 1000, (plans.string() + "/").c_str(), 1,
                              0, 0, 3, "DBB", 0.001);
        DBmodifySegmentSelectability(segA, 1);
        ref = object({1}, a);
        DBSymbol* r1 = DBaddSymbol(ref, 100, 10, 10, 0, 0, 1);
        DBSymbol* r2 = DBaddSymbol(ref, 200, 20, 20, 0, 0, 1);
        SymbolSettings rs{};
        DBreturnSymbolSettings(r2, &rs);
        // The value 77 is set only on the reference symbol, so finding it on the corrected one
        // proves that it was taken over along with the number.
        rs.dky = 77;
        DBmodifySymbolSettings(r2, SM_DKY, &rs);
        // Two reference symbols share the place 30, 30; the symbol drawn there later has no single
        // partner.
        DBaddSymbol(ref, 300, 30, 30, 0, 0, 1);
        DBaddSymbol(ref, 301, 30, 30, 0, 0, 1);
        (void)r1;
        fix = object({1});
        // Matching goes by place, so the numbers 999, 5 and 6 occur nowhere in the reference and
        // cannot match by accident.
        same = DBaddSymbol(fix, 100, 10, 10, 0, 0, 1);
        differs = DBaddSymbol(fix, 999, 20, 20, 0, 0, 1);
        lonely = DBaddSymbol(fix, 5, 50, 50, 0, 0, 1);
        twice = DBaddSymbol(fix, 6, 30, 30, 0, 0, 1);
        select({ref, fix});
    }
    // Reads the number afresh from the database, so a check sees the state after the command.
    static int number(DBSymbol* s) {
        SymbolSettings ss{};
        DBreturnSymbolSettings(s, &ss);
        return ss.number;
    }
    static int dky(DBSymbol* s) {
        SymbolSettings ss{};
        DBreturnSymbolSettings(s, &ss);
        return ss.dky;
    }
};

TEST_F(KorrectSymbols, TakesTheNumberOfTheOneSymbolAtTheSamePlaceAndAsksForTheOthers) {
    // The prompts (for the symbol without and the one with two matches) are answered 55 and 0.
    EXPECT_EQ(run("korrectSymbols 4 3\n55\n0\n"), 0);
    std::string out = Output::take();
    EXPECT_EQ(number(same), 100);
    EXPECT_EQ(number(differs), 200);
    EXPECT_EQ(dky(differs), 77);
    EXPECT_NE(out.find("Symbol 999 wird zu Symbol 200."), std::string::npos) << out;
    EXPECT_EQ(number(lonely), 55);
    EXPECT_EQ(number(twice), 6);
    EXPECT_NE(out.find("Symbol 5: keine eindeutige Entsprechung"), std::string::npos) << out;
    EXPECT_NE(out.find("Symbol 6: keine eindeutige Entsprechung"), std::string::npos) << out;
    double cx = 0, cy = 0;
    DBgetDisplayCenter(ctx, &cx, &cy);
    // The display was last moved for the second prompt, so its centre is the place of the symbol
    // with two matches.
    EXPECT_DOUBLE_EQ(cx, 30);
    EXPECT_DOUBLE_EQ(cy, 30);
    double rx = 0, ry = 0;
    DBgetDisplayRange(ctx, &rx, &ry);
    // The range is measured from the centre, so a window of 30 gives 15. The larger side may
    // exceed that, while the smaller may not, which leaves room for a display that is not square.
    EXPECT_GE(std::max(rx, ry), 15.0) << "a window of 30 by 30 around the symbol";
    EXPECT_LT(std::min(rx, ry), 15.0 + 1e-6);
    // All of it is one step (undo makes new element handles: the symbols are read again).
    EXPECT_EQ(DBtransactionRollback(ctx, 1, 0), 0);
    std::vector<int> numbers;
    for (DBSymbol* s = DBfirstSymbolElementOfObject(fix); s; s = DBnextSymbolElementOfObject(s))
        numbers.push_back(number(s));
    // The original numbers are back for both the automatic change and the answered prompt, in the
    // order the symbols were drawn.
    EXPECT_EQ(numbers, (std::vector<int>{100, 999, 5, 6}));
}

TEST_F(KorrectSymbols, WithoutAnswersTheUnmatchedSymbolsStay) {
    // No input follows the command line. The clear match is still corrected, and the two doubtful
    // symbols keep their numbers.
    EXPECT_EQ(run("korrectSymbols 4 3\n"), 0);
    EXPECT_EQ(number(differs), 200);
    EXPECT_EQ(number(lonely), 5);
    EXPECT_EQ(number(twice), 6);
}

// Covers a missing second segment, a segment number that does not exist and a word in place of a
// number.
TEST_F(KorrectSymbols, ArgumentErrors) {
    struct Case {
        const char* line;
        const char* message;
    } cases[] = {
        {"korrectSymbols 4\n", "Referenzsegment und zu korrigierendes Segment angeben"},
        {"korrectSymbols 4 9\n", "Segment 9 gibt es nicht"},
        {"korrectSymbols x 3\n", "Segment x gibt es nicht"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.line), 1) << c.line;
        EXPECT_NE(Output::take().find(c.message), std::string::npos) << c.line;
    }
    // The symbol that a successful run changes to 200 still has its old number after all the
    // refused calls.
    EXPECT_EQ(number(differs), 999);
}

// Binds a datagram socket named tervalo in a directory of the test and points the command there,
// so that messages can be read back directly.
class Mailslot : public ExchangeTest {
  protected:
    std::string dir;
    int reader = -1;
    void SetUp() override {
        ExchangeTest::SetUp();
        dir = (plans / "slots").string();
        std::filesystem::create_directories(dir);
        setenv("TERVALO_MAILSLOTS", dir.c_str(), 1);
        // A datagram socket keeps message borders, so one recv returns one message with its exact
        // length.
        reader = socket(AF_UNIX, SOCK_DGRAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::string path = dir + "/tervalo";
        std::strcpy(addr.sun_path, path.c_str());
        ASSERT_EQ(bind(reader, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    }
    void TearDown() override {
        // SetUp may end before the socket exists, and then reader is still -1.
        if (reader >= 0) close(reader);
        unsetenv("TERVALO_MAILSLOTS");
        ExchangeTest::TearDown();
    }
    std::string receive() {
        char buf[512];
        // MSG_DONTWAIT keeps a test from hanging when no message came. A failed read gives
        // "<nothing>", which differs from an empty message.
        ssize_t n = recv(reader, buf, sizeof buf, MSG_DONTWAIT);
        return n < 0 ? std::string("<nothing>") : std::string(buf, static_cast<std::size_t>(n));
    }
};

TEST_F(Mailslot, SendsTheWordsWithTheirNul) {
    EXPECT_EQ(runText("io_sendMailslot Hallo Welt\n"), "#1");
    // The length 11 is passed explicitly, ten characters and the NUL, because a string built from
    // the literal alone would stop before the NUL.
    EXPECT_EQ(receive(), std::string("Hallo Welt\0", 11));
    EXPECT_NE(Output::take().find("Nachricht erfolgreich gesendet."), std::string::npos);
}

TEST_F(Mailslot, SwitchesAreNoMessageWords) {
    // The switches stand before and after the words, and only the words reach the reader, joined
    // by one blank.
    EXPECT_EQ(runText("io_sendMailslot domain/. Guten Tag mailslot/tervalo\n"), "#1");
    EXPECT_EQ(receive(), std::string("Guten Tag\0", 10));
}

// Tries a slot without a reader, a slot name that climbs out of the directory and a foreign
// domain. Each gives the same message and #0.
TEST_F(Mailslot, UnreachableSlotsFail) {
    struct Case {
        const char* line;
    } cases[] = {
        {"io_sendMailslot mailslot/fehlt Text\n"},
        {"io_sendMailslot mailslot/../tervalo Text\n"},
        {"io_sendMailslot domain/anderswo Text\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(runText(c.line), "#0") << c.line;
        EXPECT_NE(Output::take().find("Mailslot konnte nicht verbunden werden"), std::string::npos) << c.line;
    }
    // The reader of the ordinary slot has stayed empty, so no failed call fell back to it.
    EXPECT_EQ(receive(), "<nothing>");
}

TEST_F(Mailslot, HelpPrintsHelp) {
    // Asking for help counts as nothing sent, hence #0, and the reader gets no message.
    EXPECT_EQ(runText("io_sendMailslot /h\n"), "#0");
    EXPECT_NE(Output::take().find("Help\n"), std::string::npos);
    EXPECT_EQ(receive(), "<nothing>");
}

// Without TERVALO_MAILSLOTS and XDG_RUNTIME_DIR the slots lie in /tmp/tervalo-mailslot-<uid>, which anyone
// may make first. A folder of another user there, or one that others may write, gets no message: its reader
// is not the user's. Run as root, so that the test can give the folder to nobody.
TEST_F(Mailslot, AFolderInTmpThatIsNotTheUsersOwnGetsNoMessage) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make a folder of another user";
    std::string shared = "/tmp/tervalo-mailslot-" + std::to_string(getuid());
    // The lock makes parallel runs of this test wait for each other, as they would all use the
    // same folder name in /tmp.
    int lock = ::open("/tmp/tervalo-mailslot-test.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    struct stat st {};
    // A folder already present is left alone, because the test changes the owner of its folder and
    // removes it at the end. lstat also notices a symbolic link whose target is missing.
    if (lstat(shared.c_str(), &st) == 0) {
        flock(lock, LOCK_UN);
        ::close(lock);
        GTEST_SKIP() << shared << " is there already";
    }
    // SetUp has set this variable; it must go, or the command would never look at the folder in
    // /tmp.
    unsetenv("TERVALO_MAILSLOTS");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // The value is copied before unsetenv, after which the pointer from getenv may no longer be
    // valid.
    std::string keptRuntime = runtime ? runtime : "";
    unsetenv("XDG_RUNTIME_DIR");
    struct Case {
        uid_t owner;
        mode_t mode;
        bool sent;
    } cases[] = {{65534, 0755, false}, {0, 0777, false}, {0, 0755, true}};
    for (const Case& c : cases) {
        ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
        int foreign = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::string path = shared + "/tervalo";
        std::strcpy(addr.sun_path, path.c_str());
        ASSERT_EQ(bind(foreign, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        // The mode is set with chmod because mkdir's mode is cut by the umask, which would usually
        // take the write bits out of 0777.
        ASSERT_EQ(chmod(shared.c_str(), c.mode), 0);
        ASSERT_EQ(chown(shared.c_str(), c.owner, 0), 0);
        EXPECT_EQ(runText("io_sendMailslot Kennwort 1234\n"), c.sent ? "#1" : "#0")
            << c.owner << " " << c.mode;
        char buf[64];
        ssize_t n = recv(foreign, buf, sizeof buf, MSG_DONTWAIT);
        // The reader is asked as well as the return value, so a message that went out despite #0
        // would be noticed.
        EXPECT_EQ(n > 0, c.sent) << c.owner << " " << c.mode;
        close(foreign);
        // Removes the folder together with the socket file, so that the next case can create it
        // again with its own owner and mode.
        std::filesystem::remove_all(shared);
    }
    Output::take();
    // Puts the environment back as SetUp left it, so TearDown and later tests find what they
    // expect.
    setenv("TERVALO_MAILSLOTS", dir.c_str(), 1);
    if (!keptRuntime.empty()) setenv("XDG_RUNTIME_DIR", keptRuntime.c_str(), 1);
    flock(lock, LOCK_UN);
    ::close(lock);
}

} // namespace
