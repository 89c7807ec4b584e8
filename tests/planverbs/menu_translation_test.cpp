// Menu texts translated through a stand-in translation service on loopback, the dictionary files that keep
// the answers, and NewLanguage on message files.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

#include "menus.h"

using namespace testing_session;

namespace {

// Checks menu translation against a small HTTP server run as a child process, and NewLanguage
// against files in the test's own directory. Translation::SetUp starts the server, waits for its
// port and then sets the service address; translated() sends a German text through
// DisplayMenuEntry and reads the window. The request log shows what was asked and the dictionary
// file what was kept, so a test can tell a stored answer from a new request. slurp() gives an
// empty string for a missing file, so a dictionary that was never written compares equal to an
// empty one.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The search goes on one character behind each hit, so overlapping hits count as well: "aa" is
// found twice in "aaa".
std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

class Translation : public MenuTest {
  protected:
    pid_t server = 0;
    std::string log;
    void SetUp() override {
        // The base class comes first: it creates the directory for the log and port files, and it
        // sets the language to DE, which would undo the EN set below.
        MenuTest::SetUp();
        log = file("requests.log");
        std::string portFile = file("port");
        server = fork();
        if (server == 0) {
            execlp("python3", "python3", TRANSLATION_SERVER, portFile.c_str(), log.c_str(),
                   static_cast<char*>(nullptr));
            // Reached only when execlp fails. _exit ends the child without running the exit
            // handlers and output buffers it inherited from the test process.
            _exit(127);
        }
        // The port file is the sign that the server is ready. The wait is at most 300 times 20 ms,
        // about 6 seconds.
        for (int i = 0; i < 300 && !std::filesystem::exists(portFile); ++i)
            usleep(20000);
        std::string port = slurp(portFile);
        // A failed assertion here skips the test body, but TearDown still runs and ends the
        // server.
        ASSERT_FALSE(port.empty()) << "the stand-in service did not start";
        DBsetVariableText(ctx, "SYSTEM.TranslationService", ("http://127.0.0.1:" + port + "/").c_str(), 8);
        // Puts the dictionary files into the test's directory, where dictionary() reads them and
        // TearDown deletes them.
        DBsetVariableText(ctx, "PLM$PARAMETER", dir.string().c_str(), 8);
        SYSglobalFlag(GF_LANGUAGE, 1, reinterpret_cast<std::intptr_t>("EN"));
    }
    void TearDown() override {
        // A process number of 0 or -1, before or after a failed fork, must not reach kill: there
        // it means the process group or every process that may be signalled.
        if (server > 0) {
            kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
        }
        // Deletes the directory, so it comes after the server, which writes its log there, has
        // ended.
        MenuTest::TearDown();
    }
    std::string requests() { return slurp(log); }
    std::string dictionary() { return slurp(file("Dictionary-DE-EN.dat")); }
    // The entry's text after DisplayMenuEntry translated it from its German language line.
    std::string translated(const std::string& german, int window) {
        std::string lines = "DisplayMenuEntry ID/" + std::to_string(window) + "\nS\n0\nDE:SPRACHE:" + german +
                            "\n\nx\nEcho x\n\n\n";
        EXPECT_EQ(runFile(lines), 0);
        std::string shown = menus(1, window);
        std::size_t end = shown.rfind(" = Echo x\n");
        // "File|New = Echo x" gives "File|New"; anything else comes back whole in angle brackets,
        // so that a failure shows it. Each call needs a fresh window, because the new entry is
        // added behind those already there and their text would be returned too.
        return end == std::string::npos ? "<" + shown + ">" : shown.substr(0, end);
    }
};

TEST_F(Translation, EveryPathNameIsTranslatedOnceAndTheAnswerKeptInTheDictionary) {
    EXPECT_EQ(translated("Datei|Neu", 90), "File|New");
    std::string sent = requests();
    EXPECT_EQ(count(sent, "\n"), 2u) << sent;
    EXPECT_NE(sent.find("/api/get?q=Datei&langpair=DE%7CEN\n"), std::string::npos) << sent;
    EXPECT_NE(sent.find("/api/get?q=Neu&langpair=DE%7CEN\n"), std::string::npos) << sent;
    // A dictionary entry is a header line with the language pair and the word, then the answer.
    // The line break stands before the header, so the file does not end with one.
    EXPECT_EQ(dictionary(), "\n--- DICT_DE_EN_Datei 1\nFile\n--- DICT_DE_EN_Neu 1\nNew");
    // The second time the dictionary answers.
    EXPECT_EQ(translated("Datei|Neu", 91), "File|New");
    EXPECT_EQ(requests(), sent);
    // Keys, numbers and empty names stay as they are.
    EXPECT_EQ(translated("CONTROL O|Datei|3 Fenster||ALT X|SHIFT Y", 92),
              "CONTROL O|File|3 Fenster||ALT X|SHIFT Y");
    // Datei is the one name in that path to translate, and it is already in the dictionary, so
    // nothing is sent.
    EXPECT_EQ(requests(), sent);
}

TEST_F(Translation, TheEscapesOfAnAnswerAreDecoded) {
    // The expected bytes lie at the borders of the UTF-8 lengths: 7F is the last one-byte code, DF
    // BF the last two-byte one, and the last character takes four bytes.
    EXPECT_EQ(translated("Umlaut", 93), "\xc3\xa4 \x7f \xdf\xbf \xf0\x9f\x98\x80");
    // An umlaut goes out as its UTF-8 bytes; "&#228;" comes back as a character, not as a byte.
    EXPECT_EQ(translated("Entit\xc3\xa4t", 94), "A\xc3\xa4 \"x\" say \"hi\"");
    EXPECT_NE(requests().find("q=Entit%C3%A4t&"), std::string::npos) << requests();
    // A percent sign survives the round trip.
    EXPECT_EQ(translated("Anteil %", 95), "Share %");
    // The percent sign travels as bbb and is turned back in the answer. The dictionary key uses
    // the same encoded form, so "Anteil %" is kept as Anteil%20bbb.
    EXPECT_NE(requests().find("q=Anteil%20bbb&"), std::string::npos) << requests();
    EXPECT_NE(dictionary().find("\n--- DICT_DE_EN_Anteil%20bbb 1\nShare %"), std::string::npos)
        << dictionary();
}

TEST_F(Translation, AnswersThatAreNoTranslationsLeaveTheTextAndAreNotKept) {
    EXPECT_EQ(translated("Warnung", 96), "Warnung");
    EXPECT_EQ(translated("Stumm", 97), "Stumm");
    EXPECT_EQ(translated("Warnung", 98), "Warnung");
    // A refused answer leaves nothing behind, so the word is asked for again on its second use:
    // windows 96 and 98 make two requests.
    EXPECT_EQ(count(requests(), "q=Warnung&"), 2u);
    EXPECT_EQ(dictionary(), "");
    // No answer at all: the service is not there.
    DBsetVariableText(ctx, "SYSTEM.TranslationService", "http://127.0.0.1:1", 8);
    EXPECT_EQ(translated("Datei", 99), "Datei");
    // Only http and https addresses are asked.
    std::ofstream(file("secret.txt")) << "{\"translatedText\": \"leaked\"}";
    // The # turns the query added behind the address into a fragment, so that the plain file name
    // would remain if such an address were opened.
    DBsetVariableText(ctx, "SYSTEM.TranslationService", ("file://" + file("secret.txt") + "#").c_str(), 8);
    EXPECT_EQ(translated("Datei", 100), "Datei");
}

TEST_F(Translation, AnAnswerCannotPlantFurtherDictionaryEntries) {
    EXPECT_EQ(translated("Zeilen", 101), "one --- DICT_DE_EN_Neu 1 planted");
    EXPECT_EQ(translated("Strich", 102), "--- DICT_DE_EN_Ende 1");
    std::string kept = dictionary();
    // The answer for Zeilen is kept on a single line, so its --- cannot start a line as a header
    // does. The one for Strich starts with --- itself: it is shown but not stored.
    EXPECT_EQ(kept, "\n--- DICT_DE_EN_Zeilen 1\none --- DICT_DE_EN_Neu 1 planted") << kept;
    // Neu and Ende are asked for, not taken from a planted entry.
    EXPECT_EQ(translated("Neu|Ende", 103), "New|Quit");
    EXPECT_NE(requests().find("q=Neu&"), std::string::npos);
    // A language code that is not a plain word names no dictionary and asks nothing.
    SYSglobalFlag(GF_LANGUAGE, 1, reinterpret_cast<std::intptr_t>("../x"));
    std::string before = requests();
    EXPECT_EQ(translated("Datei", 104), "Datei");
    EXPECT_EQ(requests(), before);
    // Used in a file name, ../x would lead out of the test's directory, so the check looks in the
    // folder above it.
    EXPECT_FALSE(std::filesystem::exists(dir.parent_path() / "x.dat"));
}

TEST_F(Translation, StoredEntriesGetTheirMissingTranslationsUpToThirtyTriesAProcess) {
    std::string lines = "DefineWindowMenu NAME/Viele\n";
    // One word more than the limit of 30. The entries are stored while the language is EN, so none
    // of them has a French text when the menu is displayed.
    for (int i = 1; i <= 31; ++i)
        lines += "S\n0\nDE:SPRACHE:Wort" + std::to_string(i) + "\n\nx\nEcho\n\n";
    // An entry with an English text is translated from it.
    lines += "S\n0\nDE:SPRACHE:Anders\nENG:SPRACHE:other\n\nx\nEcho\n\nS\n0\nOhne\nx\nEcho\n\n\n";
    ASSERT_EQ(runFile(lines), 0);
    SYSglobalFlag(GF_LANGUAGE, 1, reinterpret_cast<std::intptr_t>("FR"));
    ASSERT_EQ(run("DisplayWindowMenu NAME/Viele WINDOW/110\n"), 0);
    std::string shown = menus(1, 110);
    for (int i = 1; i <= 30; ++i)
        EXPECT_NE(shown.find("WORT" + std::to_string(i) + " = Echo\n"), std::string::npos) << i << shown;
    // The thirty tries are used up by then, so Wort31 keeps its German text and so does Anders;
    // the display itself still succeeds.
    EXPECT_NE(shown.find("Wort31 = Echo\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Anders = Echo\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Ohne = Echo\n"), std::string::npos) << shown;
    // As the limit is counted for the process, these requests leave no tries for stored entries in
    // a test run later in the same process.
    EXPECT_EQ(count(requests(), "langpair=DE%7CFR"), 30u);
    // The translations are kept on the entries.
    std::vector<Elements> o = objects("Viele");
    // Index 0 is the menu header, so o[1] is Wort1 and o[31] is Wort31, the one without a French
    // text.
    EXPECT_EQ(o[1]["TEXT_FR"], "WORT1");
    EXPECT_EQ(o[31].count("TEXT_FR"), 0u);
}

TEST_F(Translation, AnEnglishTextIsTheSourceWhenThereIsOne) {
    ASSERT_EQ(
        runFile("DefineWindowMenu NAME/Zwei\nS\n0\nDE:SPRACHE:Anders\nENG:SPRACHE:other\n\nx\nEcho\n\n\n"),
        0);
    SYSglobalFlag(GF_LANGUAGE, 1, reinterpret_cast<std::intptr_t>("VN"));
    ASSERT_EQ(run("DisplayWindowMenu NAME/Zwei WINDOW/111\n"), 0);
    EXPECT_EQ(menus(1, 111), "OTHER = Echo\n");
    // The program's code VN is sent as VI, and the dictionary file is named with the same form.
    // The source is the English text, so Anders is not asked for.
    EXPECT_NE(requests().find("q=other&langpair=EN%7CVI"), std::string::npos) << requests();
    EXPECT_TRUE(std::filesystem::exists(file("Dictionary-EN-VI.dat")));
}

// ---- NewLanguage ----

const char* kMessages =
    "---- DE Load 3\nZeile eins\nZeile zwei\n---- EN Load 3\nline\n---- DE Save 1\nSichern\n";

// Needs no server: the new blocks receive the German lines unchanged, to be translated later by
// hand or otherwise left as they are.
class NewLanguageFiles : public MenuTest {};

TEST_F(NewLanguageFiles, EveryGermanBlockGetsABlockOfTheNewLanguageAndUndoPutsTheFileBack) {
    std::string f = file("texte.msg");
    std::ofstream(f, std::ios::binary) << kMessages;
    EXPECT_EQ(run("NewLanguage /LANGUAGE/FR \"" + f + "\"\n"), 1) << Output::take();
    // Each new block stands directly behind its German one, with the same name and line count, and
    // the EN block in between keeps its text.
    EXPECT_EQ(slurp(f), "---- DE Load 3\nZeile eins\nZeile zwei\n---- FR Load 3\nZeile eins\nZeile zwei\n"
                        "---- EN Load 3\nline\n---- DE Save 1\nSichern\n---- FR Save 1\nSichern\n");
    EXPECT_EQ(slurp(file("texte.bak")), kMessages);
    // The message store reads the new blocks.
    SYSglobalFlag(GF_LANGUAGE, 1, reinterpret_cast<std::intptr_t>("FR"));
    char* text = SYSmessageStringFromFile(f.c_str(), "Load", 3, 0);
    EXPECT_STREQ(text ? text : "<none>", "Zeile eins\nZeile zwei");
    Free(text);
    // Back to German, because the message looked for at the end of this test is the German one.
    SYSglobalFlag(GF_LANGUAGE, 1, reinterpret_cast<std::intptr_t>("DE"));
    setEcho(getEcho(ctx) | 0x10u, ctx);
    // Drops the earlier output, so that the file name found below can only come from the undo.
    Output::take();
    EXPECT_EQ(run("NewLanguage /UNDO \"" + f + "\"\n"), 1);
    setEcho(getEcho(ctx) & ~0x10u, ctx);
    EXPECT_NE(Output::take().find(f), std::string::npos);
    EXPECT_EQ(slurp(f), kMessages);
    // The undo uses up the backup, which is why the second one below finds none.
    EXPECT_FALSE(std::filesystem::exists(file("texte.bak")));
    // Without a backup the file stays as it is.
    EXPECT_EQ(run("NewLanguage /UNDO \"" + f + "\"\n"), 1);
    EXPECT_NE(Output::take().find("keine Sicherung"), std::string::npos);
    EXPECT_EQ(slurp(f), kMessages);
}

TEST_F(NewLanguageFiles, AFileThatCannotBeWrittenStaysAsItWas) {
    std::string f = file("texte.msg");
    std::ofstream(f, std::ios::binary) << kMessages;
    std::ofstream(file("texte.bak"), std::ios::binary) << "old backup";
    // The new file cannot be made: its name is taken by a folder.
    std::filesystem::create_directory(f + "neu");
    EXPECT_EQ(run("NewLanguage /LANGUAGE/FR \"" + f + "\"\n"), 1);
    EXPECT_NE(Output::take().find("kann nicht geschrieben werden"), std::string::npos);
    EXPECT_EQ(slurp(f), kMessages);
    // The old backup survives, so it may be replaced only after the new file could be written. The
    // other order would lose it on this failure.
    EXPECT_EQ(slurp(file("texte.bak")), "old backup");
    // A file that is not there, and names whose backup would be the file itself.
    for (std::string name : {file("fehlt.msg"), file("alt.bak"), std::string("a")}) {
        EXPECT_EQ(run("NewLanguage /LANGUAGE/FR \"" + name + "\"\n"), 1);
        EXPECT_NE(Output::take().find("kann nicht gelesen werden"), std::string::npos) << name;
    }
}

TEST_F(NewLanguageFiles, AListFileNamesTheFilesAndUsageErrorsAnswerZero) {
    std::ofstream(file("a.msg"), std::ios::binary) << "---- DE A 1\neins\n";
    std::ofstream(file("b.msg"), std::ios::binary) << "---- DE B 1\nzwei\n";
    // The lines end once with CR LF and once with LF. A CR left on the first name would keep a.msg
    // from being found.
    std::ofstream(file("liste.txt"), std::ios::binary) << file("a.msg") << "\r\n" << file("b.msg") << "\n";
    EXPECT_EQ(run("NewLanguage /LANGUAGE/IT BATCH/\"" + file("liste.txt") + "\"\n"), 1);
    EXPECT_EQ(slurp(file("a.msg")), "---- DE A 1\neins\n---- IT A 1\neins\n");
    EXPECT_EQ(slurp(file("b.msg")), "---- DE B 1\nzwei\n---- IT B 1\nzwei\n");
    // A missing list answers 0 like a usage error, whereas a missing message file answers 1 with a
    // message.
    EXPECT_EQ(run("NewLanguage /LANGUAGE/IT BATCH/\"" + file("keine.txt") + "\"\n"), 0);
    EXPECT_NE(Output::take().find("Liste"), std::string::npos);
    struct Case {
        const char* line;
        const char* says;
    } cases[] = {{"NewLanguage\n", "NewLanguage /LANGUAGE/"},
                 {"NewLanguage /HELP\n", "NewLanguage /LANGUAGE/"},
                 {"NewLanguage /UNDO /LANGUAGE/EN x.msg\n", "Entweder"},
                 {"NewLanguage x.msg\n", "Entweder"},
                 {"NewLanguage /UNDO\n", "fehlt die Datei"}};
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.line), 0) << c.line;
        // Taking the output in every round ties each message to its own command line.
        EXPECT_NE(Output::take().find(c.says), std::string::npos) << c.line;
    }
}

} // namespace
