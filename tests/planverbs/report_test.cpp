// ReportRTF: templates of the three kinds filled from commands, written into the result directory.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "session.h"

using namespace testing_session;

namespace {

class Report : public SessionTest {
  protected:
    std::filesystem::path dir;
    void SetUp() override {
        SessionTest::SetUp();
        dir = std::filesystem::temp_directory_path() / ("tervalo-report-" + std::to_string(getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir / "out");
        DBsetVariableText(ctx, "PLM$REPORT", dir.c_str(), 8);
        DBsetVariableText(ctx, "PLM$RESULT", (dir / "out").c_str(), 8);
        DBsetVariableText(ctx, "T", "a 1\nb 2\nc 3", 8);
        DBsetVariableText(ctx, "EIN", "1 x", 8);
        DBsetVariableText(ctx, "X", "wert", 8);
        DBsetVariableText(ctx, "N", "3", 8);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    void write(const std::string& name, const std::string& text) {
        std::ofstream(dir / name, std::ios::binary) << text;
    }
    std::string read(const std::filesystem::path& path) {
        std::ifstream f(path, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    // Fills the template into out/<result> and answers what was written ("#<result>" when nothing was).
    std::string fill(const std::string& name, const std::string& text, const std::string& result = "r.txt") {
        write(name, text);
        std::filesystem::remove(dir / "out" / result);
        CommandResult r = run("ReportRTF " + name + " NEW_NAME/" + result + "\n");
        if (r != 0) return "#" + std::to_string(r);
        return read(dir / "out" / result);
    }
};

TEST_F(Report, MarkersOfEachKindOfTemplate) {
    struct Case {
        const char* name;
        const char* text;
        const char* expected;
    } cases[] = {
        // HTML: tags inside the marker word and the command text are dropped.
        {"a.html", "<p>$$Fe<b>ld(Val</b>ue(X))</p>", "<p>wert</p>"},
        // RTF written by a word processor: braces and control words inside the marker are dropped.
        {"a.rtf", "{\\rtf1 $$Feld(Val{\\b ue}(X))}", "{\\rtf1 wert}"},
        // A number result is written as a number; the command text ends with its own closing parenthesis.
        {"b.txt", "Ergebnis: $$Field(Echo(x))!", "Ergebnis: 0!"},
        // Exec runs and writes nothing.
        {"c.txt", "[$$Exec(Value(\"X\" \"neu\"))]$$Feld(Value(X))", "[]neu"},
        // Three data lines: two repeated rows, then the last row through the part after $$Zeile2.
        {"d.html", "<t>$$Tabelle(Value(T))|$$Zelle;$$Zeile2[$$Zelle]$$Ende.", "<t>a|1;b|2;c[3]."},
        // One line: only the part after $$Zeile2.
        {"e.txt", "#$$Table(Value(EIN))-$$Line2+$$EndTable=", "#1+x="},
        // A page written as often as its command says, its markers run each time.
        {"f.txt", "#$$Page(Value(N))<$$Feld(Value(X))>$$PageEnd.", "#<neu><neu><neu>."},
        // The first character is copied as it stands, so a template cannot begin with a marker.
        {"h.txt", "$$Feld(Value(X))", "$$Feld(Value(X))"},
        // A single "$" at the end and a "$" before another character stay.
        {"g.txt", "5 $ und $x $", "5 $ und $x $"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fill(c.name, c.text), c.expected) << c.name;
}

TEST_F(Report, UnknownMarkersAndMissingEnds) {
    // An unknown marker word is reported; what was read for it is not copied, the rest is.
    std::string out = fill("u.txt", "a$$Unsinn b");
    EXPECT_EQ(out.substr(0, 1), "a");
    EXPECT_EQ(out.find("Unsinn"), std::string::npos);
    EXPECT_NE(Output::take().find("Unsinn"), std::string::npos);
    // A table or page without its end marker is reported and writes nothing more.
    EXPECT_EQ(fill("t.txt", "x$$Tabelle(Value(T))|$$Zelle"), "x");
    EXPECT_EQ(fill("p.txt", "y$$Page(Value(N))z"), "y");
    EXPECT_NE(Output::take().find("Report"), std::string::npos);
}

TEST_F(Report, TemplateAndResultFiles) {
    // A missing template and a result that cannot be written fail with 1.
    EXPECT_EQ(run("ReportRTF fehlt.html NEW_NAME/r.txt\n"), 1);
    write("v.txt", "v");
    EXPECT_EQ(run("ReportRTF v.txt NEW_NAME/kein/ordner/r.txt\n"), 1);
    // The web pages give the result as "NEW/;<path>".
    std::filesystem::path target = dir / "seite.html";
    EXPECT_EQ(run("ReportRTF v.txt \"NEW/;" + target.string() + "\"\n"), 0);
    EXPECT_EQ(read(target), "v");
    // Without NEW_NAME the result takes the template's name; in the template's own folder another name.
    DBsetVariableText(ctx, "PLM$RESULT", dir.c_str(), 8);
    EXPECT_EQ(run("ReportRTF v.txt\n"), 0);
    EXPECT_EQ(read(dir / "v.txt"), "v") << "the template stays as it was";
    bool other = false;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().filename() != "v.txt" && read(e.path()) == "v") other = true;
    EXPECT_TRUE(other);
    EXPECT_EQ(run("ReportRTF /HELP\n"), 1);
}

} // namespace
