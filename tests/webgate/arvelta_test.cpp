// The tree-cadastre service through curl: its one right, plain file names from the client, uploads and
// downloads, the database tool started with an argument vector in its folder, and the supervisor exchange.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "arvelta.h"
#include "web_users.h"

using namespace webusers;

namespace {

namespace fs = std::filesystem;

// Sends requests to the tree-cadastre service with curl and compares both the answers and the
// files they leave on disk. The suite builds one folder tree with a database, a plan, a file
// outside the served folders and a shell script in place of the database tool; set() points the
// service's settings at it. The tree is shared by the tests, so those that depend on an absent
// file remove it first. readAll() gives an empty text for a file that cannot be opened, so a
// missing file shows up as a failed comparison.
std::string readAll(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The lock guards the change of the variable and ends with this function, so it is not held while
// a later request runs.
void set(const std::string& name, const std::string& value) {
    CoreLock lock;
    DBsetVariableText(testdb::ctx(), ("Auskunft.Planarten.Arvelta." + name).c_str(), value.c_str(), 8);
}

class Arvelta : public ::testing::Test {
  protected:
    // Set once for the whole suite. The service works in the folder abcd below MTEMP; uploads go
    // to its db_up and snapshots to its db.
    static inline fs::path dir, work, tool;
    static void SetUpTestSuite() {
        setUp(webusers::kRights);
        dir = fs::path(testdb::backend().dir) / "arvelta";
        work = dir / "mtemp" / "abcd";
        tool = dir / "tool";
        for (const fs::path& d :
             {dir / "mtemp", tool, dir / "database" / "arvelta", dir / "dbb" / "Einzelbaum"})
            fs::create_directories(d);
        SYSsetenv("MTEMP", (dir / "mtemp").c_str());
        // The stream is a temporary that closes at the end of the statement, so the content is on
        // disk before the first request. The same holds for the script below, which could not be
        // started while still open for writing.
        std::ofstream(dir / "database" / "arvelta" / "arvelta.dbs") << "DBS-DATEN";
        std::ofstream(dir / "dbb" / "Einzelbaum" / "PWKPWK-Einzelbaum.ruz") << "RUZ-ALT";
        // Lies three levels above the service's db folder, exactly where the climbing names of the
        // download test lead. Because it exists, a 404 there means that the name was refused and
        // not that the file was missing.
        std::ofstream(dir / "geheim.txt") << "geheim";
        // The database tool: notes its folder and arguments; a backup leaves a snapshot in the folder its
        // script names.
        std::ofstream(tool / "sqlnttlk.exe")
            << "#!/bin/sh\necho \"$PWD|$*\" >> \"" << (tool / "calls.txt").string()
            << "\"\nto=$(sed -n 's/^BACKUP SNAPSHOT FROM .* TO \\(.*\\);$/\\1/p' "
               "\"${3#INPUT=}\")\n[ -n \"$to\" ] && echo snap > \"$to/snap.bkp\"\n"
               "exit 0\n";
        // A file written through a stream has no execute permission, and the service has to start
        // this one.
        fs::permissions(tool / "sqlnttlk.exe", fs::perms::owner_all);
        set("DatabasePath", (dir / "database").string());
        set("ToolFolder", tool.string());
        ASSERT_EQ(run("InitializeParameter PLM$DBB " + (dir / "dbb").string()), "#0");
    }
    // The trailing blank lets further curl options follow directly.
    static std::string anna() { return "-u anna:anna-pw "; }
};

TEST_F(Arvelta, EveryOperationNeedsTheRight) {
    const std::string refused = "User has not the right to access this service<br>";
    // A wrong password of bert: five in a row lock his logins for a moment (the brake on guessing).
    for (const char* who : {"", "-u carl:carl-pw ", "-u bert:falsch "}) {
        // The last name is no operation at all, yet it gets the same refusal, so the right is
        // checked before the operation is looked up.
        for (const char* op :
             {"getDatabase", "getPlan?FILENAME=PWKPWK-Einzelbaum", "stopBackupDatabase", "irgendwas"}) {
            std::string out = curl(who, std::string("/arvelta/") + op);
            // The refusal comes as a normal page with status 200, so just its text tells it from a
            // success.
            EXPECT_EQ(statusOf(out), "200");
            EXPECT_NE(bodyOf(out).find(refused), std::string::npos) << who << op;
        }
        // For bert this is the fifth wrong password after the four operations. The answer is not
        // looked at; the check after the loop shows that no file was written.
        curl(std::string(who) + "-H 'X-Filename: carl.dbs' --data-binary inhalt ", "/arvelta/uploadDatabase");
    }
    EXPECT_FALSE(fs::exists(work / "db_up" / "carl.dbs"));
    // The query's user and password, taken as they stand.
    EXPECT_EQ(bodyOf(curl("", "/arvelta/getDatabase?user=anna&pw=anna-pw")), "DBS-DATEN");
    EXPECT_NE(bodyOf(curl("", "/arvelta/getDatabase?user=anna&pw=falsch")).find(refused), std::string::npos);
}

TEST_F(Arvelta, DownloadsOfPlainNamesOnly) {
    std::string out = shell("curl -s -i " + anna() + "'" + base() + "/arvelta/getDatabase'");
    EXPECT_NE(out.find("Content-Disposition: attachment; filename=export.kml"), std::string::npos) << out;
    EXPECT_NE(out.find("application/octet-stream"), std::string::npos) << out;
    EXPECT_EQ(out.substr(out.size() - 9), "DBS-DATEN");
    fs::create_directories(work / "db");
    std::ofstream(work / "db" / "b1.bkp") << "B1";
    EXPECT_EQ(bodyOf(curl(anna(), "/arvelta/getDatabase?FILENAME=b1.bkp")), "B1");
    // Covers backslashes and slashes, plain and percent-encoded, the bare parent folder and a
    // drive prefix.
    for (const char* name :
         {"..%5C..%5C..%5Cgeheim.txt", "../../../geheim.txt", "..", "c:geheim.txt", "%2E%2E%2Fgeheim.txt"})
        EXPECT_EQ(statusOf(curl(anna(), std::string("/arvelta/getDatabase?FILENAME=") + name)), "404")
            << name;
    // The client names the plan without its ending; the service adds .ruz.
    out = shell("curl -s -i " + anna() + "'" + base() + "/arvelta/getPlan?FILENAME=PWKPWK-Einzelbaum'");
    EXPECT_NE(out.find("filename=PWKPWK-Einzelbaum.ruz"), std::string::npos) << out;
    EXPECT_NE(bodyOf(curl(anna(), "/arvelta/getPlan")).find("Server</h3><br></body>"), std::string::npos);
    EXPECT_EQ(statusOf(curl(anna(), "/arvelta/getPlan?FILENAME=..%2Fgeheim")), "404");
    // A longer text is another operation for the exact names, the same one for the others.
    EXPECT_NE(bodyOf(curl(anna(), "/arvelta/getDatabaseX")).find("Arvelta Service<br>"), std::string::npos);
}

TEST_F(Arvelta, UploadsAreWrittenWholeUnderPlainNames) {
    std::string out =
        curl(anna() + "-H 'X-Filename: snap1.dbs' --data-binary 'SNAP 1' ", "/arvelta/uploadDatabase");
    EXPECT_EQ(bodyOf(out), "Backup Database");
    EXPECT_EQ(readAll(work / "db_up" / "snap1.dbs"), "SNAP 1");
    // The answer is the same as for an accepted upload, so the disk has to be checked: from db_up
    // this name would lead to boese.dbs in the work folder.
    out = curl(anna() + "-H 'X-Filename: ../boese.dbs' --data-binary 'X' ", "/arvelta/uploadDatabaseNow");
    EXPECT_EQ(bodyOf(out), "Backup Database");
    EXPECT_FALSE(fs::exists(work / "boese.dbs"));
    // Another plan name: nothing changes.
    out = curl(anna() + "-H 'X-Filename: Anderer' --data-binary 'RUZ-NEU' ", "/arvelta/uploadPlan");
    EXPECT_EQ(statusOf(out), "404");
    EXPECT_EQ(readAll(dir / "dbb" / "Einzelbaum" / "PWKPWK-Einzelbaum.ruz"), "RUZ-ALT");
    out = curl(anna() + "-H 'X-Filename: PWKPWK-Einzelbaum' --data-binary 'RUZ-NEU' ", "/arvelta/uploadPlan");
    EXPECT_EQ(bodyOf(out), "Upload Plan");
    EXPECT_EQ(readAll(dir / "dbb" / "Einzelbaum" / "PWKPWK-Einzelbaum.ruz"), "RUZ-NEU");
}

TEST_F(Arvelta, RestoreAndBackupRunTheToolInItsFolder) {
    // The script appends to this file, so lines of an earlier run would spoil the exact comparison
    // below.
    fs::remove(tool / "calls.txt");
    set("Database", "");
    // Without a database name both operations must stop early, before the SQL file is written or
    // the tool is started.
    for (const char* op : {"restoreDatabase", "startBackupDatabase"}) {
        std::string out = curl(anna(), std::string("/arvelta/") + op);
        EXPECT_EQ(statusOf(out), "500") << op;
        EXPECT_EQ(bodyOf(out), "Error");
    }
    EXPECT_FALSE(fs::exists(work / "SQLBaseRestore.sql"));
    EXPECT_FALSE(fs::exists(tool / "calls.txt"));
    set("Database", "baumdb");
    EXPECT_EQ(bodyOf(curl(anna(), "/arvelta/restoreDatabase")), "Restore Database");
    EXPECT_EQ(readAll(work / "SQLBaseRestore.sql"),
              "SET SERVER DIZA121;\nRESTORE SNAPSHOT FROM " + (work / "db_up").string() + " TO baumdb;\n");
    // The script notes its working folder and its arguments, so this one line shows that the tool
    // ran once, in its own folder, with the three expected words.
    EXPECT_EQ(readAll(tool / "calls.txt"),
              tool.string() + "|BAT NOCONNECT INPUT=" + (work / "SQLBaseRestore.sql").string() + "\n");
    // Removes what the download test put there, since the backup's answer lists the files of this
    // folder. The service must create it again, as the script cannot write its snapshot into a
    // missing folder.
    fs::remove_all(work / "db");
    // The script takes the path after INPUT=, finds the target folder in the BACKUP line and
    // writes snap.bkp there. A RESTORE line does not match, so the call before left no snapshot.
    EXPECT_EQ(bodyOf(curl(anna(), "/arvelta/startBackupDatabase")), "snap.bkp\n");
    EXPECT_EQ(readAll(work / "SQLBaseBackup.sql"),
              "SET SERVER DIZA121;\nBACKUP SNAPSHOT FROM baumdb TO " + (work / "db").string() + ";\n");
    EXPECT_EQ(bodyOf(curl(anna(), "/arvelta/getDatabase?FILENAME=snap.bkp")), "snap\n");
    EXPECT_EQ(bodyOf(curl(anna(), "/arvelta/stopBackupDatabase")), "Ok");
    // is_empty throws for a missing path, so the folder itself has to survive the clean-up.
    EXPECT_TRUE(fs::is_empty(work / "db"));
    EXPECT_FALSE(fs::exists(work / "SQLBaseBackup.sql"));
}

TEST_F(Arvelta, TheSupervisorGetsOneMessage) {
    fs::path socketPath = dir / "supervisor.sock";
    // bind fails if a file of that name is left over.
    fs::remove(socketPath);
    // SOCK_SEQPACKET keeps message limits, so a single recv gets one whole message.
    int listener = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Listening starts before the request is sent, so the service can connect even if the thread
    // has not reached accept yet.
    ASSERT_EQ(listen(listener, 1), 0);
    std::string got;
    // Needs its own thread: curl waits for the page, and the page waits for this reply.
    std::thread peer([&] {
        int c = accept(listener, nullptr, nullptr);
        char buf[64] = {};
        ssize_t n = recv(c, buf, sizeof buf, 0);
        // A failed recv gives -1, which is turned into an empty text instead of a huge length.
        got.assign(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
        send(c, "Dienst gestartet", 16, 0);
        close(c);
    });
    set("SupervisorSocket", socketPath.string());
    std::string out = curl(anna(), "/arvelta/startDatabaseNow");
    // got is written by the thread and may be read only after the join.
    peer.join();
    close(listener);
    // The message includes its terminating zero, so the length is given; without it the expected
    // text would end after "start".
    EXPECT_EQ(got, std::string("start\0", 6));
    EXPECT_NE(bodyOf(out).find("Dienst gestartet<br>"), std::string::npos) << out;
    // No supervisor: the page with an empty reply.
    fs::remove(socketPath);
    // The setting still names the removed socket, so the connection fails, and the page must come
    // all the same.
    out = curl(anna(), "/arvelta/stopDatabase");
    EXPECT_EQ(statusOf(out), "200");
    EXPECT_NE(bodyOf(out).find("Server</h3><br></body>"), std::string::npos) << out;
}

} // namespace
