// The WFS on loopback, asked by OWSLib and GDAL; transactions with the logins and rights of an SQLite
// "AccessDB".
#include "wfs_fixture.h"

using namespace wfs_test;

namespace {

// The ODBC lists of the run name an SQLite data source of its own; set before the session starts.
class OdbcEnvironment : public ::testing::Environment {
  public:
    // mkdtemp replaces the six X in place, so the pattern has to be a writable array and not a
    // literal pointer. Each run gets its own folder, and parallel runs don't share a database.
    void SetUp() override {
        char pattern[] = "/tmp/tervalo-wfs-odbc-XXXXXX";
        dir_ = mkdtemp(pattern);
        // The section name WfsSQLite is what the Driver line of odbc.ini refers to. DontDLClose
        // keeps the driver library loaded after a connection is closed.
        std::ofstream(dir_ + "/odbcinst.ini") << "[WfsSQLite]\nDontDLClose=1\nDriver=" TERVALO_SQLITE_ODBC "\n";
        // WfsTest is the name that SQLconnect asks for in WfsServer::SetUp. The database file lies
        // in the same folder, so TearDown removes it with the two lists.
        std::ofstream(dir_ + "/odbc.ini") << "[WfsTest]\nDriver=WfsSQLite\nDatabase=" << dir_
                                          << "/access.sqlite\nTimeout=5000\n";
        // unixODBC takes ODBCSYSINI as the folder that holds odbcinst.ini, but ODBCINI as the path
        // of the list itself. The 1 replaces values the caller's environment may already have.
        setenv("ODBCSYSINI", dir_.c_str(), 1);
        setenv("ODBCINI", (dir_ + "/odbc.ini").c_str(), 1);
    }
    // Global environments are torn down after the last suite, so WfsServer::TearDownTestSuite has
    // released the database before its file goes.
    void TearDown() override { std::filesystem::remove_all(dir_); }

  private:
    std::string dir_;
};
::testing::Environment* const g_odbc = ::testing::AddGlobalTestEnvironment(new OdbcEnvironment);

// Makes a password entry as "$M$1$", the salt in base64, then the digest of salt and password in
// base64. The 12 salt bytes give exactly 16 characters without padding, so the digest can follow
// with no separator. The salt comes from the seed alone (seed 1 gives 29, 34, 39 and so on), which
// keeps the entries the same in every run.
std::string storedPassword(const std::string& password, unsigned char seed) {
    unsigned char salt[12];
    for (int i = 0; i < 12; ++i)
        salt[i] = static_cast<unsigned char>(seed * 29 + i * 5);
    // The salt is raw bytes, so its length is passed; as a C string it would end at a zero byte or
    // run past the array. It goes before the password, and the digest depends on that order.
    std::string data(reinterpret_cast<char*>(salt), 12);
    data += password;
    unsigned char digest[32];
    std::size_t n = 32;
    SYScryptHash(data.data(), data.size(), digest, &n);
    char saltText[32], digestText[64];
    std::size_t sl = sizeof saltText, dl = sizeof digestText;
    SYSbase64Encode(salt, 12, saltText, &sl);
    SYSbase64Encode(digest, 32, digestText, &dl);
    return std::string("$M$1$") + saltText + digestText;
}

class WfsServer : public WfsDemo {
  protected:
    // Static because GoogleTest makes a new fixture object for each case. Zero means that no
    // server runs yet: the first case to come starts it, the later ones reuse its port.
    static inline int port = 0;
    void SetUp() override {
        WfsDemo::SetUp();
        if (!port) {
            // Port 0 lets the system pick a free one; the number is then known only from the
            // address the command prints.
            ASSERT_EQ(run("io_startService http 127.0.0.1:0\n"), 0);
            std::string out = Output::take();
            std::size_t at = out.find("http://127.0.0.1:");
            ASSERT_NE(at, std::string::npos) << out;
            port = std::atoi(out.c_str() + at + 17);
            ASSERT_EQ(run("io_registerHttpService OGC_SERVICE\nio_registerHttpService OGC_WFS_SERVICE\n"
                          "io_registerHttpService OGC_WFS_LAYER_SERVICE\n"),
                      0);
            ASSERT_EQ(run("SQLconnect WfsTest ALIAS/AccessDB\n"), 0) << Output::take();
            ExtdbConnection* c = EXTDBgetConnection("AccessDB");
            ASSERT_NE(c, nullptr);
            // Runs one statement with its values bound to the question marks. Only pointers are
            // passed, so the strings behind them must live until the call returns, as anna and
            // bert below do.
            auto exec = [&](const char* sql, std::vector<const char*> p) {
                ASSERT_EQ(EXTDBexternQueryString(DBgetIOpipes(ctx), c, sql, p.data(), static_cast<int>(p.size()),
                                                 nullptr, nullptr, nullptr),
                          0)
                    << sql << Output::take();
            };
            exec("CREATE TABLE \"Users\" (\"User\" VARCHAR(40), \"Password\" VARCHAR(100))", {});
            exec("CREATE TABLE \"UserGroups\" (\"UserName\" VARCHAR(40), \"GroupName\" VARCHAR(40))", {});
            exec("CREATE TABLE \"UserWMSRights\" (\"GroupName\" VARCHAR(40), \"HasRight\" VARCHAR(5), \"HasExtRight\" "
                 "VARCHAR(5), \"KindEntry\" VARCHAR(20), \"ServiceName\" VARCHAR(40), \"ServiceTyp\" VARCHAR(20), "
                 "\"Param1\" VARCHAR(40), \"Param2\" VARCHAR(40), \"Param3\" VARCHAR(40), \"Param4\" VARCHAR(40))",
                 {});
            std::string anna = storedPassword("geheim", 1), bert = storedPassword("bert", 2);
            exec("INSERT INTO \"Users\" VALUES (?, ?)", {"anna", anna.c_str()});
            exec("INSERT INTO \"Users\" VALUES (?, ?)", {"bert", bert.c_str()});
            exec("INSERT INTO \"UserGroups\" VALUES (?, ?)", {"anna", "Planer"});
            exec("INSERT INTO \"UserGroups\" VALUES (?, ?)", {"bert", "Gast"});
            // The two groups differ in HasRight alone: anna's may run transactions, bert's may
            // not. The columns not named here stay NULL.
            exec("INSERT INTO \"UserWMSRights\" (\"GroupName\", \"HasRight\", \"HasExtRight\", \"KindEntry\", "
                 "\"ServiceName\") VALUES (?, ?, ?, ?, ?)",
                 {"Planer", "1", "0", "WFS", "Transaction"});
            exec("INSERT INTO \"UserWMSRights\" (\"GroupName\", \"HasRight\", \"HasExtRight\", \"KindEntry\", "
                 "\"ServiceName\") VALUES (?, ?, ?, ?, ?)",
                 {"Gast", "0", "0", "WFS", "Transaction"});
        }
        // Outside the block above, so it runs before every case, with the port kept from the
        // first. The take after it drops what was printed, so a case starts with empty output.
        ASSERT_EQ(run("InitializeParameter WMS.Adress VALUE/http://127.0.0.1:" + std::to_string(port) + "/ogc_wms?\n"), 0);
        Output::take();
    }
    // The logins' database stays connected for the cases of the program, and is released after the last.
    static void TearDownTestSuite() {
        // The lookup gives null if no case got as far as connecting; then there is nothing to
        // release.
        if (ExtdbConnection* c = EXTDBgetConnection("AccessDB")) EXTDBexternDbDisconnect(nullptr, c);
    }
    // Returns standard output and error together and drops the exit status. A client that fails
    // therefore shows its traceback in the comparison, and a mere warning also breaks an exact
    // "OK\n".
    std::string command(const std::string& cmd) {
        std::string out;
        FILE* p = popen((cmd + " 2>&1").c_str(), "r");
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
            out.append(buf, n);
        pclose(p);
        return out;
    }
    std::string url(const std::string& rest) { return "http://127.0.0.1:" + std::to_string(port) + rest; }
};

TEST_F(WfsServer, OwsLibAndGdalReadTheDemosFeatures) {
    EXPECT_EQ(command("/usr/bin/python3 " WFS_TEST_DIR "/wfs_clients.py " + std::to_string(port) + " " +
                      (plans / "demo").string() + " " WFS_OUT_DIR),
              "OK\n");
}

TEST_F(WfsServer, TransactionsNeedTheRightAndAreSeenByTheClients) {
    EXPECT_EQ(command("/usr/bin/python3 " WFS_TEST_DIR "/wfs_transact_client.py " + std::to_string(port) + " " +
                      plans.string()),
              "OK\n");
}

TEST_F(WfsServer, VersionsAndRequestKinds) {
    // The single quotes keep the shell from reading the & of the address as its own. A version
    // that is not offered is answered with one that is: 1.0.5 gives 1.0.0, and 2.0.0 gives 1.1.0.
    std::string v100 = command("curl -s '" + url("/ogc_wfs?SERVICE=WFS&VERSION=1.0.5&REQUEST=GetCapabilities") + "'");
    EXPECT_NE(v100.find("version=\"1.0.0\""), std::string::npos) << v100;
    std::string v200 = command("curl -s '" + url("/ogc_wfs?SERVICE=WFS&VERSION=2.0.0&REQUEST=GetCapabilities") + "'");
    EXPECT_NE(v200.find("version=\"1.1.0\""), std::string::npos) << v200;
    std::string viaOgc = command("curl -s '" + url("/ogc?SERVICE=WFS&REQUEST=GetCapabilities") + "'");
    EXPECT_NE(viaOgc.find("<wfs:Name>Gebaeude</wfs:Name>"), std::string::npos) << viaOgc;
    std::string getTransaction = command("curl -s '" + url("/ogc_wfs?SERVICE=WFS&REQUEST=Transaction") + "'");
    EXPECT_NE(getTransaction.find("Error: Request not recognized"), std::string::npos) << getTransaction;
    // A POST body that holds GetCapabilities anywhere is a GetCapabilities.
    std::string post = command("curl -s -H 'Content-Type: text/xml' --data-binary "
                               "'<GetFeature service=\"WFS\" version=\"1.1.0\"><!-- GetCapabilities --></GetFeature>' '" +
                               url("/ogc_wfs") + "'");
    EXPECT_NE(post.find("<wfs:WFS_Capabilities"), std::string::npos) << post;
    // No content type is given here, so curl declares form data; the body must still be read as
    // XML. With resultType "hits" the answer carries the number of features, not the features.
    std::string postFeature =
        command("curl -s --data-binary '<wfs:GetFeature service=\"WFS\" version=\"1.1.0\" resultType=\"hits\" "
                "xmlns:wfs=\"http://www.opengis.net/wfs\"><wfs:Query typeName=\"Grenzpunkt\"/></wfs:GetFeature>' '" +
                url("/ogc_wfs") + "'");
    EXPECT_NE(postFeature.find("numberOfFeatures=\"71\""), std::string::npos) << postFeature;
}

TEST_F(WfsServer, ALayerPathServesThatLayersClasses) {
    // The parameters form a chain: the value of Auskunft.Planart is itself the prefix under which
    // Layerliste is looked up, and that list names the layer used in the path.
    ASSERT_EQ(run("Planverwaltung CREATE Register\nPlanverwaltung OPEN Register\n"
                  "InitializeParameter Auskunft.Planart VALUE/Auskunft.Planarten.Kataster\n"
                  "InitializeParameter Auskunft.Planarten.Kataster.Layerliste VALUE/haeuser\n"),
              0)
        << Output::take();
    std::string caps = command("curl -s '" + url("/ogc_wfs/haeuser?SERVICE=WFS&REQUEST=GetCapabilities") + "'");
    EXPECT_NE(caps.find("ogc_wfs/haeuser?"), std::string::npos) << caps;
    // The request names no feature type. The body is thrown away and curl prints only the status,
    // so the whole string is "400".
    std::string exc = command("curl -s -o /dev/null -w '%{http_code}' '" +
                              url("/ogc_wfs/haeuser?SERVICE=WFS&REQUEST=GetFeature") + "'");
    EXPECT_EQ(exc, "400");
}

} // namespace
