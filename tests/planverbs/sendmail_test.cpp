// SendMail through stand-in mail programs: the submission program gets the recipients as arguments and the
// mail on its input, which Python's e-mail parser reads back; the mail window gets its fields as options.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "session.h"

using namespace testing_session;
namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

class SendMailTest : public SessionTest {
  protected:
    fs::path dir;
    void SetUp() override {
        SessionTest::SetUp();
        dir = fs::temp_directory_path() / ("tervalo-mail-" + std::to_string(getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        writeFile(dir / "sendmail", "#!/bin/sh\nd=$(dirname \"$0\")\nprintf '%s\\n' \"$@\" > \"$d/args\"\n"
                                    "cat > \"$d/message\"\n[ -f \"$d/fail\" ] && exit 75\nexit 0\n");
        writeFile(dir / "mailwindow", "#!/bin/sh\nd=$(dirname \"$0\")\nprintf '%s\\n' \"$@\" > \"$d/window.tmp\"\n"
                                      "mv \"$d/window.tmp\" \"$d/window\"\n");
        fs::permissions(dir / "sendmail", fs::perms::owner_all);
        fs::permissions(dir / "mailwindow", fs::perms::owner_all);
        DBsetVariableText(ctx, "SYSTEM.MailProgram", (dir / "sendmail").c_str(), 8);
        DBsetVariableText(ctx, "SYSTEM.MailWindowProgram", (dir / "mailwindow").c_str(), 8);
    }
    void TearDown() override { fs::remove_all(dir); }
    // Header fields, recipients, body and attachments as Python's parser reads them.
    std::string parsed() {
        std::string cmd = "python3 -c 'import sys, email, email.policy\n"
                          "m = email.message_from_binary_file(open(sys.argv[1], \"rb\"), policy=email.policy.default)\n"
                          "print(\"To:\", m[\"To\"]); print(\"Cc:\", m[\"Cc\"]); print(\"Bcc:\", m[\"Bcc\"])\n"
                          "print(\"Subject:\", m[\"Subject\"])\n"
                          "print(\"Body:\", repr(m.get_body((\"plain\",)).get_content()))\n"
                          "[print(\"File:\", a.get_filename(), repr(a.get_content())) for a in m.iter_attachments()]' " +
                          (dir / "message").string();
        std::string out;
        if (FILE* p = popen(cmd.c_str(), "r")) {
            char buf[512];
            while (fgets(buf, sizeof buf, p)) out += buf;
            pclose(p);
        }
        return out;
    }
};

TEST_F(SendMailTest, ImmediateMailWithRecipientsBodyAndAttachment) {
    writeFile(dir / "plan.txt", "Flurstück 12/3\n");
    writeFile(dir / "sig.txt", "Vermessungsamt");
    std::string line = "SendMail /IMMEDIATELY \"TO/a@example.org;\"\"Anna Müller\"\" <anna@example.org>\" "
                       "CC/c@example.org BCC/geheim@example.org \"SUBJECT/Plan Süd\" \"BODY/Hallo,\" "
                       "SFILE/" + (dir / "sig.txt").string() + " ATTACHMENT/" + (dir / "plan.txt").string() + "\n";
    EXPECT_EQ(runText(line), "#0");
    EXPECT_NE(Output::take().find("Mail an a@example.org"), std::string::npos);
    // Every recipient, the blind copy too, is an argument behind the end of the options.
    EXPECT_EQ(readFile(dir / "args"), "-i\n--\na@example.org\nanna@example.org\nc@example.org\ngeheim@example.org\n");
    std::string p = parsed();
    EXPECT_NE(p.find("To: a@example.org, Anna Müller <anna@example.org>"), std::string::npos) << p;
    EXPECT_NE(p.find("Cc: c@example.org"), std::string::npos) << p;
    EXPECT_NE(p.find("Bcc: None"), std::string::npos) << p;
    EXPECT_NE(p.find("Subject: Plan Süd"), std::string::npos) << p;
    EXPECT_NE(p.find("Body: 'Hallo,\\r\\nVermessungsamt'"), std::string::npos) << p;
    EXPECT_NE(p.find("File: plan.txt b'Flurst\\xc3\\xbcck 12/3\\n'"), std::string::npos) << p;
}

// A mail program that ends without reading the mail (a full queue, a wrong setting) is a failure to report:
// the mail it left unread must not end the session (a pipe to it would raise SIGPIPE).
TEST_F(SendMailTest, AMailProgramThatReadsNothingIsAFailureAndTheSessionGoesOn) {
    writeFile(dir / "stumm", "#!/bin/sh\nexit 75\n");
    fs::permissions(dir / "stumm", fs::perms::owner_all);
    DBsetVariableText(ctx, "SYSTEM.MailProgram", (dir / "stumm").c_str(), 8);
    writeFile(dir / "gross.txt", std::string(4u << 20, 'x'));
    EXPECT_EQ(runText("SendMail /IMMEDIATELY TO/a@example.org BODY/x ATTACHMENT/" +
                      (dir / "gross.txt").string() + "\n"),
              "#0");
    EXPECT_NE(Output::take().find("nicht gesendet werden"), std::string::npos);
}

TEST_F(SendMailTest, ImmediateMailWarningsAndFailures) {
    // No TO: nothing sent.
    EXPECT_EQ(runText("SendMail /IMMEDIATELY SUBJECT/x\n"), "#1");
    EXPECT_NE(Output::take().find("TO"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "message"));
    // No subject and no body: warnings, then sent.
    EXPECT_EQ(runText("SendMail /IMMEDIATELY TO/a@example.org\n"), "#0");
    std::string shown = Output::take();
    EXPECT_NE(shown.find("SUBJECT"), std::string::npos) << shown;
    EXPECT_NE(shown.find("BODY"), std::string::npos) << shown;
    EXPECT_TRUE(fs::exists(dir / "message"));
    // A body file that cannot be read is reported and left out.
    EXPECT_EQ(runText("SendMail /IMMEDIATELY TO/a@example.org BODY/bleibt BFILE/" + (dir / "fehlt.txt").string() + "\n"),
              "#0");
    EXPECT_NE(Output::take().find("fehlt.txt"), std::string::npos);
    EXPECT_NE(parsed().find("Body: 'bleibt'"), std::string::npos);
    // The mail program fails: reported, with its code under echo bit 0x10.
    writeFile(dir / "fail", "");
    uint32_t echo = getEcho(ctx);
    run("Echo /VERBOSEON\n");
    EXPECT_EQ(runText("SendMail /IMMEDIATELY TO/a@example.org BODY/x\n"), "#0");
    shown = Output::take();
    EXPECT_NE(shown.find("nicht gesendet werden"), std::string::npos) << shown;
    EXPECT_NE(shown.find("75"), std::string::npos) << shown;
    if (!(echo & 0x10)) run("Echo /VERBOSEOFF\n");
    // An attachment that cannot be read sends nothing.
    fs::remove(dir / "fail");
    fs::remove(dir / "message");
    EXPECT_EQ(runText("SendMail /IMMEDIATELY TO/a@example.org BODY/x ATTACHMENT/" + (dir / "weg.dat").string() + "\n"),
              "#0");
    EXPECT_NE(Output::take().find("weg.dat"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "message"));
}

TEST_F(SendMailTest, FieldsThatWouldWriteHeadersOrOptionsAreRefused) {
    // Values with line breaks come from variables or callers, not from a typed line: call the command itself.
    CommandProc sendMail = SYSfindCommand("SendMail");
    ASSERT_NE(sendMail, nullptr);
    std::vector<std::vector<std::string>> calls = {
        {"/IMMEDIATELY", "TO/a@example.org\nBcc: x@evil.example", "BODY/x"},
        {"/IMMEDIATELY", "TO/a@example.org", "SUBJECT/Hallo\r\nBcc: x@evil.example", "BODY/x"},
        {"/IMMEDIATELY", "TO/\"x\r\n\" <a@example.org>", "BODY/x"},
        {"/IMMEDIATELY", "TO/-oQ/tmp/x", "BODY/x"},
        {"TO/a@example.org", "ATTACHMENT/--help"},
    };
    for (auto& c : calls) {
        std::vector<char*> argv;
        for (auto& a : c) argv.push_back(a.data());
        argv.push_back(nullptr);
        EXPECT_EQ(sendMail(static_cast<int>(c.size()), argv.data(), ctx), 1) << c[1];
        EXPECT_NE(Output::take().find("Nicht gesendet"), std::string::npos) << c[1];
    }
    EXPECT_FALSE(fs::exists(dir / "message"));
    EXPECT_FALSE(fs::exists(dir / "window"));
}

TEST_F(SendMailTest, MailWindowOpensWithWhatWasGiven) {
    EXPECT_EQ(runText("SendMail \"TO/a@example.org;b@example.org\" CC/c@example.org \"SUBJECT/Plan Süd\" "
                      "BODY/Text SIGNATUR/Gruß ATTACHMENT/" + (dir / "a.pdf").string() + "\n"),
              "#0");
    EXPECT_NE(Output::takeProcess().find("ThreadID: Planverbs, sendmail, SendMail(displayMailWindow): 0x") +
                  Output::take().find("ThreadID: Planverbs"),
              2 * std::string::npos);
    for (int i = 0; i < 200 && !fs::exists(dir / "window"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(readFile(dir / "window"), "--subject\nPlan Süd\n--body\nText\nGruß\n--cc\nc@example.org\n--attach\n" +
                                            (dir / "a.pdf").string() + "\na@example.org\nb@example.org\n");
    // No field is needed for the window.
    fs::remove(dir / "window");
    EXPECT_EQ(runText("SendMail CC/c@example.org x\n"), "#0");
    for (int i = 0; i < 200 && !fs::exists(dir / "window"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(readFile(dir / "window"), "--cc\nc@example.org\n");
    EXPECT_EQ(runText("SendMail x\n"), "#0");
    EXPECT_NE(Output::take().find("SendMail [TO/"), std::string::npos);
}

} // namespace
