// RenameQTXbyList on objects of the test's own, with control files in a temporary PLM$PARAMETER folder.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "session.h"

using namespace langtest;

namespace {
std::string folder() {
    static std::string d = tempDir("rename");
    return d;
}
// Binary mode keeps the bytes as given, which the 8-bit test needs. The stream is a temporary, so
// the file is closed and complete before the variable is set. Commands name the file without
// ".LOG".
void controlFile(const std::string& name, const std::string& content) {
    std::ofstream(folder() + "/" + name + ".LOG", std::ios::binary) << content;
    DBsetVariableText(root(), "PLM$PARAMETER", folder().c_str(), 8);
}

using Attributes = std::vector<std::pair<std::string, std::string>>;

// The plan is made by the first call and shared by later objects, and segment 150 is reused if it
// is there already. The value length passed on counts the terminating zero, hence size plus 1.
DBObject* object(const Attributes& attributes) {
    WorkFile* ctx = root();
    DBSegment* s = DBsegmentFromID(ctx, 150);
    if (!s) s = DBaddSegment(ctx, 150);
    static DBPlan* plan = nullptr;
    if (!plan) plan = DBaddPlan(s, "Umbenennen", 1, 0.0, 0.0, 1000.0, 1000.0, 1000.0, "", 1, 0, 0, 0, "RUZ", 0.001);
    DBObject* o = DBaddObject(plan, nullptr, 0);
    for (const auto& [n, v] : attributes) DBaddInfo(o, n.c_str(), v.c_str(), static_cast<int>(v.size() + 1), 1);
    return o;
}

// Tests call this several times in one session and rely on SEL_NEW putting the new list in place
// of the old selection. An empty list selects nothing.
void select(const std::vector<DBObject*>& objects) {
    DBselectObjectsByObjectlist(root(), SEL_NEW, objects.data(), static_cast<int>(objects.size()));
}

// The object's attributes as name=value in their order.
std::string attributes(DBObject* o) {
    std::string s;
    for (DBElement* e = DBfirstElementOfObject(o); e; e = DBnextElementOfObject(e)) {
        // An object can hold elements of other kinds; the cast to DBInfo below is valid just for
        // PT_INFO.
        if (DBreturnPointerTyp(e) != PT_INFO) continue;
        InfoSettings r{};
        if (DBreturnInfoSettings(static_cast<DBInfo*>(e), &r, 2) != 0) continue;
        if (!s.empty()) s += " ";
        s += std::string(r.name) + "=" + static_cast<const char*>(r.value);
        // Name and value are copied into the string first and then released, once for each
        // successful read. A failed read skips both.
        Free(r.name);
        Free(r.value);
    }
    return s;
}

struct Outcome {
    std::string result, output;
};
// The output is copied at once, because the next call or run clears the shared buffer.
Outcome rename(const std::string& arguments) {
    std::string r = call("RenameQTXbyList " + arguments);
    return {r, captured()};
}

TEST(RenameByList, RulesOfTheObjectsGroupInFileOrder) {
    // A line holds the group's key value, an attribute to look for, its required value or * for
    // any, the attribute to rename, its new name, and 0 or 1. With 1 the attribute looked for is
    // deleted: the third line turns NEU into ZIEL and removes ALT.
    controlFile("regeln", "! Gebäude\n"
                          "GEB NAME * NAME BEZ 0\n"
                          "GEB FUNK 1000 FUNK FUNKTION 0\n"
                          "GEB ALT * NEU ZIEL 1\n"
                          "\n"
                          "geb NAME * NAME klein 0\n"
                          "WEG NAME * NAME STRASSE 0 (weitere Wörter zählen nicht)\n");
    DBObject* full = object({{"ART", "GEB"}, {"NAME", "x"}, {"FUNK", "1000"}, {"ALT", "a"}, {"NEU", "n"}});
    DBObject* partly = object({{"ART", "GEB"}, {"NAME", "y"}, {"FUNK", "2000"}});
    DBObject* lower = object({{"ART", "geb"}, {"NAME", "z"}});
    DBObject* noKey = object({{"NAME", "w"}});
    DBObject* otherGroup = object({{"ART", "WEG"}, {"NAME", "v"}});
    DBObject* unselected = object({{"ART", "GEB"}, {"NAME", "u"}});
    select({full, partly, lower, noKey, otherGroup});
    Outcome o = rename("LOGFILE/regeln QTX/ART");
    EXPECT_EQ(o.result, "#0");
    // Three replacements come from the first object and one each from the second, the lower-case
    // one and the WEG one. The object without ART and the unselected one add nothing.
    EXPECT_EQ(o.output, "6 Ersetzungen durchgeführt\n");
    EXPECT_EQ(attributes(full), "ART=GEB BEZ=x FUNKTION=1000 ZIEL=n");
    EXPECT_EQ(attributes(partly), "ART=GEB BEZ=y FUNK=2000");
    EXPECT_EQ(attributes(lower), "ART=geb klein=z") << "keys differing in case are groups of their own";
    EXPECT_EQ(attributes(noKey), "NAME=w");
    EXPECT_EQ(attributes(otherGroup), "ART=WEG STRASSE=v");
    EXPECT_EQ(attributes(unselected), "ART=GEB NAME=u");

    // The whole renaming is one undo step.
    ASSERT_EQ(DBtransactionRollback(root(), 1, 0), 0);
    EXPECT_EQ(attributes(full), "ART=GEB NAME=x FUNK=1000 ALT=a NEU=n");
    EXPECT_EQ(attributes(partly), "ART=GEB NAME=y FUNK=2000");
    EXPECT_EQ(attributes(otherGroup), "ART=WEG NAME=v");
    ASSERT_EQ(DBtransactionRollforward(root(), 1, 0), 0);
    EXPECT_EQ(attributes(full), "ART=GEB BEZ=x FUNKTION=1000 ZIEL=n");
}

TEST(RenameByList, ALineSeesWhatTheLinesBeforeItRenamed) {
    // The value 1 moves from A to B by the first line and from B to D by the third, so rules work
    // on the current names and not on those at the start.
    controlFile("folge", "K A * A B 0\n"
                         "K A * A C 0\n"
                         "K B * B D 0\n"
                         "K X * Y Z 0\n");
    DBObject* o = object({{"Q", "K"}, {"A", "1"}, {"X", "2"}});
    select({o});
    Outcome r = rename("LOGFILE/folge QTX/Q");
    EXPECT_EQ(r.result, "#0");
    // The second line finds no A any more; the fourth counts although there is no Y to rename.
    EXPECT_EQ(r.output, "3 Ersetzungen durchgeführt\n");
    // D stands where A stood: renaming keeps the attribute's place in the order.
    EXPECT_EQ(attributes(o), "Q=K D=1 X=2");
}

TEST(RenameByList, CommentsOnlyAndNothingSelected) {
    // An exclamation mark starts a comment with or without a blank after it. A file without any
    // rule is still valid and gives #0.
    controlFile("leer", "! nur\n!Kommentare\n");
    DBObject* o = object({{"Q", "K"}, {"A", "1"}});
    select({o});
    Outcome r = rename("LOGFILE/leer QTX/Q");
    EXPECT_EQ(r.result, "#0");
    EXPECT_EQ(r.output, "0 Ersetzungen durchgeführt\n");
    controlFile("eine", "K A * A B 0\n");
    // The rule would fit the object, but it is no longer selected and so keeps its A.
    select({});
    r = rename("LOGFILE/eine QTX/Q");
    EXPECT_EQ(r.output, "0 Ersetzungen durchgeführt\n");
    EXPECT_EQ(attributes(o), "Q=K A=1");
}

// Bad control files and switches: a message, result 1, and no object changed.
TEST(RenameByList, RefusedWithoutChangingAnything) {
    struct Case {
        const char* file;
        const char* content;
        const char* arguments;
        const char* says;
    };
    const std::string longField(128, 'x');
    // The line has 12 + 990 = 1002 characters. Its first six fields are valid and further words do
    // not count, so the length alone is what gets it refused.
    const std::string longLine = "K A * A B 0 " + std::string(990, 'y');
    // The cases below keep pointers into these strings, so the strings must live as long as the
    // table does.
    const std::string field = "K " + longField + " * A B 0\n";
    const std::string line = "K A * A B 0\n" + longLine + "\n";
    // Messages name the file and the line counted from 1. Where a good line comes before the bad
    // one, the unchanged objects also show that no rule is applied before the whole file has been
    // accepted.
    const Case cases[] = {
        {"fuenf", "K A * A B 0\nK A * A B\n", "LOGFILE/fuenf QTX/Q", "fuenf.LOG, Zeile 2"},
        {"zahl", "K A * A B x\n", "LOGFILE/zahl QTX/Q", "zahl.LOG, Zeile 1"},
        {"feld", field.c_str(), "LOGFILE/feld QTX/Q", "feld.LOG, Zeile 1"},
        {"zeile", line.c_str(), "LOGFILE/zeile QTX/Q", "zeile.LOG, Zeile 2"},
        // The object already has an attribute of the new name.
        {"doppelt", "K A * A B 0\n", "LOGFILE/doppelt QTX/Q", "doppelt.LOG, Zeile 1"},
        {"da", "K A * A B 0\n", "LOGFILE/fehlt QTX/Q", "Steuerdatei fehlt.LOG nicht gefunden !\n"},
        {"da", "K A * A B 0\n", "QTX/Q", "LOGFILE"},
        {"da", "K A * A B 0\n", "LOGFILE/da", "QTX"},
    };
    for (const Case& c : cases) {
        controlFile(c.file, c.content);
        // The first object could be renamed; the second one collides in the "doppelt" case.
        DBObject* fine = object({{"Q", "K"}, {"A", "1"}});
        // The existing attribute is a small "b" while the rule renames A to B: names collide
        // regardless of case, although group keys that differ in case are kept apart.
        DBObject* taken = object({{"Q", "K"}, {"A", "2"}, {"b", "3"}});
        select({fine, taken});
        Outcome r = rename(c.arguments);
        EXPECT_EQ(r.result, "#1") << c.file << " " << c.arguments;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << c.file << ": " << r.output;
        EXPECT_EQ(attributes(fine), "Q=K A=1") << c.file;
        EXPECT_EQ(attributes(taken), "Q=K A=2 b=3") << c.file;
    }
}

TEST(RenameByList, DeletingTheOldAttributeMakesRoomForItsName) {
    // Both lines rename NEU to ALT. The K line looks for NEU and deletes nothing, so an existing
    // ALT blocks it. The L line looks for ALT and deletes it, which frees the name: ALT=a goes and
    // NEU=n becomes ALT=n.
    controlFile("ersetzen", "K NEU * NEU ALT 0\n"
                            "L ALT * NEU ALT 1\n");
    DBObject* keep = object({{"Q", "K"}, {"ALT", "a"}, {"NEU", "n"}});
    DBObject* replace = object({{"Q", "L"}, {"ALT", "a"}, {"NEU", "n"}});
    select({replace});
    Outcome r = rename("LOGFILE/ersetzen QTX/Q");
    EXPECT_EQ(r.result, "#0");
    EXPECT_EQ(attributes(replace), "Q=L ALT=n");
    select({keep});
    r = rename("LOGFILE/ersetzen QTX/Q");
    EXPECT_EQ(r.result, "#1") << "ALT is still there: " << r.output;
    EXPECT_EQ(attributes(keep), "Q=K ALT=a NEU=n");
}

// The literal is split after \xdf because a hex escape takes in every hex digit that follows, and
// the "e" is one. The object's own names are UTF-8, so the rule matches just when the file's bytes
// are converted first.
TEST(RenameByList, EightBitControlFile) {
    // "Straße" and "Weg" in Windows-1252, as the control files are written.
    controlFile("ansi", "K Stra\xdf" "e * Stra\xdf" "e Weg\xe4" " 0\n");
    DBObject* o = object({{"Q", "K"}, {"Straße", "1"}});
    select({o});
    Outcome r = rename("LOGFILE/ansi QTX/Q");
    EXPECT_EQ(r.result, "#0") << r.output;
    EXPECT_EQ(attributes(o), "Q=K Wegä=1");
}
} // namespace
