// The ISYBAU sewer imports on a small network: two manholes (a label text and a symbol each) joined by a
// pipe line. Data files are built here record by record at their fixed columns; broken and truncated files
// are refused with their line and change nothing, and an import is one undo step.
//
// The ISYBAU-96 mapping table lives for the process: the test that needs the table of a fresh session runs
// first.
#include <cmath>
#include <filesystem>

#include "network_fixture.h"
#include "session.h"

using namespace plans_session;
using network::Net;
using network::Pt;

namespace {

// One fixed-column record: texts placed at their offsets, blanks between.
class Record {
  public:
    explicit Record(const std::string& start) : text_(start) {}
    Record& at(std::size_t offset, const std::string& value) {
        if (text_.size() < offset + value.size()) text_.resize(offset + value.size(), ' ');
        text_.replace(offset, value.size(), value);
        return *this;
    }
    Record& width(std::size_t n) {
        text_.resize(n, ' ');
        return *this;
    }
    std::string line() const { return text_ + "\r\n"; }
    std::string cut(std::size_t n) const { return text_.substr(0, n); }

  private:
    std::string text_;
};

// The older format's records.
std::string header() {
    return Record("001")
        .at(3, "Kanal GmbH")
        .at(23, "Velmsried")
        .at(63, "Oberdorf")
        .at(103, "2024-05-02")
        .at(113, "2024-06-01")
        .at(143, "Tiefbauamt")
        .width(161)
        .line();
}
Record section(const std::string& start, const std::string& end) {
    return Record("002")
        .at(3, "H1")
        .at(13, "Hauptstrasse")
        .at(204, start)
        .at(244, end)
        .at(284, "DN300")
        .width(384);
}
Record observation(const char* distance, const char* code, const char* clock) {
    return Record("003P").at(10, distance).at(25, code).at(173, clock).width(175);
}
std::string node(const std::string& name) {
    return Record("003M").at(115, name).width(158).line();
}

// ISYBAU-96 records.
std::string hiHeader() {
    return Record("HI01").at(4, "2024-05-02").at(14, "Oberdorf").at(44, "Kanal GmbH").width(80).line();
}
std::string hiSection(const std::string& start, const std::string& end) {
    return Record("HI03").at(14, start).at(24, end).width(60).line();
}
Record hiObservation(const char* distance, const char* code) {
    return Record("HI04").at(14, distance).at(49, code).width(70);
}

class IsybauTest : public SessionTest {
  protected:
    std::filesystem::path data;
    DBObject* start = nullptr;
    DBObject* end = nullptr;
    DBObject* pipe = nullptr;

    void SetUp() override {
        SessionTest::SetUp();
        data = plans / "isybau";
        std::filesystem::create_directories(data);
        DBsetVariableText(ctx, "PLM$PARAMETER", (data.string() + "/").c_str(), 8);
    }
    // Manholes S1 at (0, 0) and S2 at (20, 0), selected; the pipe line drawn in `forward` direction.
    void network(Net& net, bool forward = true, double startX = 0) {
        start = manhole(net, "S1", startX, 0);
        end = manhole(net, "S2", 20, 0);
        pipe = net.object({300});
        if (forward)
            net.string(pipe, 4, {{0, 0, 0, 3}, {20, 0}});
        else
            net.string(pipe, 4, {{20, 0, 0, 3}, {0, 0}});
        net.select({start, end});
    }
    DBObject* manhole(Net& net, const char* name, double x, double y) {
        DBObject* o = net.object({200});
        DBaddText(o, 1, x + 1, y + 1, 0, 0, 0, 0, 0, 250, 0, name, nullptr, 0, 1);
        DBaddSymbol(o, 100, x, y, 0, 0, 1);
        return o;
    }
    std::string file(const char* name, const std::string& text) {
        writeFile(data / name, text);
        return (data / name).string();
    }
    // Runs the import with the answers to its pauses; the output in `out`.
    int import(const std::string& command, std::string& out, const std::string& answers = "") {
        Output::take();
        int r = static_cast<int>(run(command + "\n" + answers));
        out = Output::take();
        return r;
    }
    std::vector<DBObject*> objectsWithKey(Net& net, int16_t key) {
        std::vector<DBObject*> out;
        for (DBObject* o = DBfirstObjectOfPlan(net.plan); o; o = DBnextObjectOfPlan(o)) {
            int16_t k[4];
            int n = 4;
            if (DBreturnObjectKeys(o, &n, k) == 0 && n >= 1 && k[0] == key) out.push_back(o);
        }
        return out;
    }
    static std::vector<SymbolSettings> symbols(DBObject* o) {
        std::vector<SymbolSettings> out;
        for (DBSymbol* s = DBfirstSymbolElementOfObject(o); s; s = DBnextSymbolElementOfObject(s)) {
            SymbolSettings r{};
            DBreturnSymbolSettings(s, &r, 1);
            out.push_back(r);
        }
        return out;
    }
};

// ---- ISYBAU-96 (first: the mapping table of a fresh session) ----

TEST_F(IsybauTest, A96WithoutMappingFilePlacesSymbolOneOfClassOne) {
    Net net(ctx);
    network(net);
    std::string path = file("fresh.txt", hiSection("S1", "S2") + hiObservation("5.00", "BAB").line());
    std::string out;
    EXPECT_EQ(import("IsyBau96ImportKanal " + path, out), 0) << out;
    auto obs = objectsWithKey(net, 2490);
    ASSERT_EQ(obs.size(), 1u) << net.dump();
    auto sym = symbols(obs[0]);
    ASSERT_EQ(sym.size(), 1u);
    EXPECT_EQ(sym[0].number, 1);
    EXPECT_EQ(net.info(obs[0], "SKL"), "1");
    EXPECT_EQ(net.info(obs[0], "SHA"), "BAB");
    EXPECT_EQ(net.info(obs[0], "SBE"), "");
}

TEST_F(IsybauTest, A96ObservationGetsSymbolLeaderLabelAndInformation) {
    Net net(ctx);
    network(net);
    std::string path =
        file("obs.txt", hiHeader() + hiSection("S1", "S2") + hiObservation("5.00", "BAB").line() +
                            hiObservation("5.00", "BCA").line() + hiObservation("12.5", "BAB").line());
    std::string before = net.dump();
    std::string out;
    EXPECT_EQ(import("IsyBau96ImportKanal " + path, out), 0) << out;
    std::string after = net.dump();
    // The pipe object names its section.
    EXPECT_EQ(net.info(pipe, "HLT"), "S1-S2");
    EXPECT_EQ(net.info(pipe, "HLV"), "S1");
    EXPECT_EQ(net.info(pipe, "HLN"), "S2");
    auto obs = objectsWithKey(net, 2490);
    ASSERT_EQ(obs.size(), 4u) << after; // the header and three observations
    EXPECT_EQ(net.info(obs[0], "FIR"), std::string("Kanal GmbH") + std::string(26, ' '));
    EXPECT_EQ(net.info(obs[0], "ORT"), std::string("Oberdorf") + std::string(22, ' '));
    EXPECT_EQ(net.info(obs[0], "INS"), "2024-05-02");
    const double a = M_PI / 2; // the bearing from S1 to S2 plus a right angle
    // The first leader ends one unit along the angle; the second, at the same place, a unit to its left.
    struct Want {
        double x, ex, ey;
        const char* number;
    } want[] = {
        {5, 5 + std::cos(a), std::sin(a), "S1-S2-1"},
        {5, 5 + std::cos(a) + std::cos(a + M_PI / 2), std::sin(a) + std::sin(a + M_PI / 2), "S1-S2-2"},
        {12.5, 12.5 + std::cos(a), std::sin(a), "S1-S2-3"}};
    for (int i = 0; i < 3; ++i) {
        DBObject* o = obs[static_cast<std::size_t>(i) + 1];
        auto sym = symbols(o);
        ASSERT_EQ(sym.size(), 1u) << i;
        EXPECT_NEAR(sym[0].x, want[i].x, 1e-9);
        EXPECT_NEAR(sym[0].y, 0, 1e-9);
        EXPECT_NEAR(sym[0].angle, a, 1e-6);
        DBString* leader = DBfirstStringElementOfObject(o);
        ASSERT_NE(leader, nullptr);
        PointSettings p0{}, p1{};
        DBreturnPointSettings(DBfirstPointOfString(leader), &p0, 1);
        DBreturnPointSettings(DBlastPointOfString(leader), &p1, 1);
        EXPECT_NEAR(p0.x, want[i].x, 1e-9);
        EXPECT_EQ(p0.linkCode, 3);
        EXPECT_NEAR(p1.x, want[i].ex, 1e-9) << i;
        EXPECT_NEAR(p1.y, want[i].ey, 1e-9) << i;
        EXPECT_EQ(p1.linkCode, 1);
        DBText* label = DBfirstTextElementOfObject(o);
        ASSERT_NE(label, nullptr);
        TextSettings t{};
        DBreturnTextSettings(label, &t, 1);
        EXPECT_NEAR(t.x, want[i].ex + 0.5 * std::cos(a - M_PI / 2), 1e-6);
        EXPECT_NEAR(t.y, want[i].ey + 0.5 * std::sin(a - M_PI / 2), 1e-6);
        EXPECT_EQ(net.info(o, "HLR"), "S1-S2");
        EXPECT_EQ(net.info(o, "SNR"), want[i].number);
    }
    EXPECT_EQ(DBtransactionRollback(ctx, 1, 0), 0);
    EXPECT_EQ(net.dump(), before) << "undo";
    EXPECT_EQ(DBtransactionRollforward(ctx, 1, 0), 0);
    EXPECT_EQ(net.dump(), after) << "redo";
}

TEST_F(IsybauTest, A96MappingFileSetsSymbolsClassesAndNames) {
    file("ZUORD.LOG", "! Zuordnung der Schadenskodes\n"
                      "1 2 3 4 5 6 7 FIRMA ORT INSP HLR HLT HLV HLN BESCHR KODE KLASSE NUMMER\n"
                      "! Risse\n"
                      "BAB* 3001 2 Riss\n"
                      "BCA* -1 0 Ausgelassen\n"
                      "keine Zeile eines Eintrags\n");
    Net net(ctx);
    network(net);
    std::string path =
        file("map.txt", hiSection("S1", "S2") + hiObservation("2", "BABA").line() +
                            hiObservation("4", "BCAA").line() + hiObservation("6", "XYZ").line());
    std::string out;
    EXPECT_EQ(import("IsyBau96ImportKanal " + path + " LOGFILE/zuord", out), 0) << out;
    auto obs = objectsWithKey(net, 2490);
    ASSERT_EQ(obs.size(), 2u) << net.dump(); // the skipped code makes no object
    EXPECT_EQ(symbols(obs[0])[0].number, 3001);
    EXPECT_EQ(net.info(obs[0], "KLASSE"), "2");
    EXPECT_EQ(net.info(obs[0], "BESCHR"), "Riss");
    EXPECT_EQ(net.info(obs[0], "NUMMER"), "S1-S2-1");
    // The catch-all entry: no symbol, no leader, no label, but the information.
    EXPECT_TRUE(symbols(obs[1]).empty());
    EXPECT_EQ(DBfirstStringElementOfObject(obs[1]), nullptr);
    EXPECT_EQ(net.info(obs[1], "BESCHR"), "Default");
    EXPECT_EQ(net.info(obs[1], "KODE"), "XYZ");
    EXPECT_EQ(net.info(obs[1], "NUMMER"), "S1-S2-2");

    // A later call without LOGFILE/ keeps the table and the names.
    Net again(ctx);
    network(again);
    EXPECT_EQ(import("IsyBau96ImportKanal " + path, out), 0) << out;
    obs = objectsWithKey(again, 2490);
    ASSERT_EQ(obs.size(), 2u);
    EXPECT_EQ(again.info(obs[0], "KLASSE"), "2");

    // A first line of seven numbers only: message 11, the default names come back only through a file that
    // names them; here the names stay as they were and the entries are replaced.
    file("KURZ.LOG", "1 2 3 4 5 6 7\nB* 4002 3 Schaden\n");
    Net third(ctx);
    network(third);
    EXPECT_EQ(import("IsyBau96ImportKanal " + path + " LOGFILE/kurz", out), 0);
    EXPECT_NE(out.find("unvollständig"), std::string::npos) << out;
    obs = objectsWithKey(third, 2490);
    ASSERT_EQ(obs.size(), 3u) << third.dump();
    EXPECT_EQ(symbols(obs[0])[0].number, 4002);
    EXPECT_EQ(third.info(obs[0], "KLASSE"), "3");

    // A mapping file that is not there: core error 415, the import goes on with the table it has.
    Net fourth(ctx);
    network(fourth);
    EXPECT_EQ(import("IsyBau96ImportKanal " + path + " LOGFILE/fehlt", out), 0);
    EXPECT_NE(out.find("Eingabedatei kann nicht ge"), std::string::npos) << "core error 415: " << out;
    EXPECT_EQ(objectsWithKey(fourth, 2490).size(), 3u);

    // The default names again, from a full first line.
    file("STANDARD.LOG", "0 0 0 0 0 0 0 FIR ORT INS HLR HLT HLV HLN SBE SHA SKL SNR\n* 1 1 -\n");
    Net fifth(ctx);
    network(fifth);
    EXPECT_EQ(import("IsyBau96ImportKanal " + path + " LOGFILE/standard", out), 0);
    EXPECT_EQ(fifth.info(objectsWithKey(fifth, 2490)[0], "SKL"), "1");
}

TEST_F(IsybauTest, A96HeaderToleranceAndRecordsBeforeTheFirstSection) {
    Net net(ctx);
    network(net, true, 0.0005); // the start manhole's symbol lies half a millimetre beside the pipe's end
    std::string body = hiObservation("1", "BAB").line() + hiHeader() + hiSection("S1", "S2") +
                       hiObservation("3", "BAB").line();
    std::string path = file("tol.txt", body);
    std::string out;
    EXPECT_EQ(import("IsyBau96ImportKanal " + path + " /INFOONLY", out), 0);
    EXPECT_NE(out.find("Keine Haltungslinie"), std::string::npos) << out;
    EXPECT_TRUE(objectsWithKey(net, 2490).empty()) << "INFOONLY: no header; no pipe line: no observation";
    EXPECT_EQ(import("IsyBau96ImportKanal " + path + " TOLERANCE/0.001", out), 0);
    auto obs = objectsWithKey(net, 2490);
    ASSERT_EQ(obs.size(), 2u) << out << net.dump(); // the header and the observation after the section
    EXPECT_EQ(net.info(obs[1], "SNR"), "S1-S2-1");
}

TEST_F(IsybauTest, A96ColumnsCountCharactersInEitherCodePage) {
    // Manhole names with umlauts: in a Windows-1252 file one byte each, in a UTF-8 file two; the columns are
    // the same characters, and the names match the labels (UTF-8 in the work file).
    Net net(ctx);
    start = manhole(net, "M\xc3\xbchle1", 0, 0);
    end = manhole(net, "M\xc3\xbchle2", 20, 0);
    pipe = net.object({300});
    net.string(pipe, 4, {{0, 0, 0, 3}, {20, 0}});
    net.select({start, end});
    std::string cp1252 = hiSection("M\xfchle1", "M\xfchle2") + hiObservation("7", "BAB").line();
    // Laid out by characters: the builder counts bytes.
    std::string utf8 = std::string("HI03") + std::string(10, ' ') + "M\xc3\xbchle1" + std::string(4, ' ') +
                       "M\xc3\xbchle2" + std::string(26, ' ') + "\n" + hiObservation("5", "BAB").line();
    std::string out;
    EXPECT_EQ(import("IsyBau96ImportKanal " + file("utf8.txt", utf8), out), 0);
    EXPECT_EQ(import("IsyBau96ImportKanal " + file("cp1252.txt", cp1252), out), 0);
    auto obs = objectsWithKey(net, 2490);
    ASSERT_EQ(obs.size(), 2u) << out << net.dump();
    EXPECT_EQ(net.info(obs[0], "HLR"), "M\xc3\xbchle1-M\xc3\xbchle2");
    EXPECT_NEAR(symbols(obs[1])[0].x, 7, 1e-9);
}

TEST_F(IsybauTest, A96BrokenFilesAreRefusedWithTheirLine) {
    Net net(ctx);
    network(net);
    std::string good = hiHeader() + hiSection("S1", "S2") + hiObservation("3", "BAB").line();
    struct Case {
        std::string body;
        const char* message;
    } cases[] = {
        {good + hiObservation("4", "BAB").cut(40), "Zeile 4 endet vor Spalte 50"},
        {good + hiObservation("vier", "BAB").line(), "Zeile 4: die Station \"vier\""},
        {good + "HI03" + std::string(10, ' ') + "S1\n", "Zeile 4 endet vor Spalte 25"},
        {good + std::string(501, 'x') + "\n", "Zeile 4 ist länger als 500"},
    };
    std::string before = net.dump();
    for (const Case& c : cases) {
        std::string path = file("broken.txt", c.body);
        std::string out;
        EXPECT_EQ(import("IsyBau96ImportKanal " + path, out), 1) << c.message;
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        EXPECT_EQ(net.dump(), before) << c.message;
    }
}

// ---- The older fixed-column format ----

TEST_F(IsybauTest, FixedColumnsHeaderAndObservations) {
    Net net(ctx);
    network(net);
    std::string body = observation("1.00", "HF-", "3").line() + // before the first section: passed over
                       header() + section("S1", "S2").line() + observation("5.00", "HF- ", "3").line() +
                       observation("6.00", "XX-Y", "3").line() +  // an unknown code
                       observation("7.00", "BC-O", "  ").line() + // a blank clock
                       observation("8.00", "BC-O", "0").line() + node("S2") + node("S9") +
                       observation("12.5", "BC-R", "1").line();
    std::string path = file("alt.txt", body);
    std::string before = net.dump();
    std::string out;
    // Each header and section record waits for a line.
    EXPECT_EQ(import("isyBauImportKanal " + path, out, "\n\n"), 0) << out;
    std::string after = net.dump();
    auto head = objectsWithKey(net, 7500);
    ASSERT_EQ(head.size(), 1u) << after;
    EXPECT_EQ(net.info(head[0], "FIR"), std::string("Kanal GmbH") + std::string(10, ' '));
    EXPECT_EQ(net.info(head[0], "AMT"), std::string("Tiefbauamt") + std::string(8, ' '));
    EXPECT_EQ(net.info(head[0], "INS"), "2024-05-02");
    EXPECT_EQ(net.info(head[0], "AUS"), "2024-06-01");
    auto sym = symbols(pipe);
    ASSERT_EQ(sym.size(), 2u) << after;
    EXPECT_EQ(sym[0].number, 2004);
    EXPECT_NEAR(sym[0].x, 5, 1e-9);
    EXPECT_NEAR(sym[0].angle, M_PI / 2, 1e-6);
    EXPECT_EQ(sym[1].number, 2008);
    EXPECT_NEAR(sym[1].x, 12.5, 1e-9);
    EXPECT_NE(out.find("Schaden 4 bei Station 5.00"), std::string::npos) << out;
    EXPECT_NE(out.find("Schaden 6 bei Station 12.50"), std::string::npos) << out;
    EXPECT_NE(out.find("Der Schacht S9"), std::string::npos) << out;
    EXPECT_EQ(out.find("Der Schacht S2"), std::string::npos) << out;
    EXPECT_EQ(DBtransactionRollback(ctx, 1, 0), 0);
    EXPECT_EQ(net.dump(), before) << "undo";
    EXPECT_EQ(DBtransactionRollforward(ctx, 1, 0), 0);
    EXPECT_EQ(net.dump(), after) << "redo";
    // INFOONLY: no header object, the observations still go in.
    Net again(ctx);
    network(again);
    EXPECT_EQ(import("isyBauImportKanal " + path + " INFOONLY", out, "\n\n"), 0);
    EXPECT_TRUE(objectsWithKey(again, 7500).empty());
    EXPECT_EQ(symbols(pipe).size(), 2u);
}

TEST_F(IsybauTest, DistancesCountFromTheStartManhole) {
    // The pipe line is drawn from S2 to S1: a distance of 5 from S1 is still 5 units from S1. A distance
    // beyond the pipe line is passed over with a message; the end of the line is on it.
    Net net(ctx);
    network(net, false);
    std::string path = file(
        "rueck.txt", section("S1", "S2").line() + observation("5.00", "BC-O", "3").line() +
                         observation("20.0", "BC-U", "3").line() + observation("25.0", "BC-L", "3").line());
    std::string out;
    EXPECT_EQ(import("isyBauImportKanal " + path, out, "\n"), 0);
    auto sym = symbols(pipe);
    ASSERT_EQ(sym.size(), 2u) << net.dump();
    EXPECT_NEAR(sym[0].x, 5, 1e-9);
    EXPECT_NEAR(sym[1].x, 20, 1e-9);
    EXPECT_NE(out.find("Station 25.00 liegt nicht auf der Haltungslinie"), std::string::npos) << out;
}

TEST_F(IsybauTest, BrokenFilesAreRefusedAndNothingIsImported) {
    Net net(ctx);
    network(net);
    std::string good = header() + section("S1", "S2").line() + observation("5.00", "HF-", "3").line();
    struct Case {
        std::string body;
        const char* message;
    } cases[] = {
        // A file cut off in its last record (no line end).
        {good + observation("6.00", "BC-O", "3").cut(120), "Zeile 4 endet vor Spalte 174"},
        {good + section("S1", "S2").cut(230) + "\n", "Zeile 4 endet vor Spalte 245"},
        {good + observation("6,5", "BC-O", "3").line(), "Zeile 4: die Station \"6,5\""},
        {good + "003\n", "Zeile 4 endet vor Spalte 4"},
        {good + std::string(600, ' ') + "\n", "Zeile 4 ist länger als 500"},
        {good + std::string("003P\0x", 6) + "\n", "Zeile 4 enthält ein Nullzeichen"},
    };
    std::string before = net.dump();
    for (const Case& c : cases) {
        std::string path = file("kaputt.txt", c.body);
        std::string out;
        EXPECT_EQ(import("isyBauImportKanal " + path, out, "\n\n"), 1) << c.message;
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        EXPECT_EQ(net.dump(), before) << c.message;
    }
}

TEST_F(IsybauTest, StartFailures) {
    Net net(ctx);
    network(net);
    std::string out;
    EXPECT_EQ(import("isyBauImportKanal " + (data / "nirgends.txt").string(), out), 1);
    EXPECT_NE(out.find("nirgends.txt"), std::string::npos) << out;
    // Without a name the command asks for one; an empty answer ends it.
    EXPECT_EQ(import("IsyBau96ImportKanal", out, "\n"), 1);
    EXPECT_NE(out.find("Name der ISYBAU-Datei"), std::string::npos) << out;
    // The name typed at the prompt.
    std::string path = file("frage.txt", hiSection("S1", "S2") + hiObservation("3", "BAB").line());
    EXPECT_EQ(import("IsyBau96ImportKanal", out, path + "\n"), 0) << out;
    EXPECT_EQ(objectsWithKey(net, 2490).size(), 1u);
    DBsetOpenPlan(ctx, nullptr);
    std::string before = net.dump();
    EXPECT_EQ(import("isyBauImportKanal " + path, out), 1);
    EXPECT_EQ(import("IsyBau96ImportKanal " + path, out), 1);
    EXPECT_EQ(net.dump(), before);
}

} // namespace
