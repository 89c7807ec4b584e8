// The server of the attack benchmark: a session holding the plan of the rendering benchmark, served as a WMS
// ("/ogc_wms") with the login service ("/api-auth/*"), and a user database on SQLite (through its ODBC
// driver) with one user, "anna" (password "anna-pw"). It prints "port <n>" once it serves, and serves until
// its standard input ends. The server's settings are its defaults.
//
//   attack_bench_server <work folder>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "core.h"
#include "parcels.h"

namespace {

std::string g_out;
void hook(void*, int, const char* text, std::size_t n) {
    g_out.append(text, n);
}

bool run(WorkFile* ctx, const std::string& text) {
    return SYSdispatchBefehlsSequenzEx(ctx, text.c_str(), 0) == 0;
}

// The stored form of a password, as the desktop login writes it: "$M$1$", 12 bytes of salt and the digest.
std::string storedPassword(const std::string& password) {
    unsigned char salt[12];
    for (int i = 0; i < 12; ++i)
        salt[i] = static_cast<unsigned char>(i * 37 + 11);
    std::string data(reinterpret_cast<char*>(salt), 12);
    data += password;
    unsigned char digest[32];
    std::size_t n = sizeof digest;
    if (SYScryptHash(data.data(), data.size(), digest, &n) != 0) return "";
    char saltText[32], digestText[64];
    std::size_t sl = sizeof saltText, dl = sizeof digestText;
    SYSbase64Encode(salt, 12, saltText, &sl);
    SYSbase64Encode(digest, n, digestText, &dl);
    return std::string("$M$1$") + saltText + digestText;
}

bool sql(const char* statement, std::initializer_list<const char*> params = {}) {
    std::vector<const char*> p(params);
    return EXTDBexternQueryString(nullptr, EXTDBgetConnection("AccessDB"), statement, p.data(),
                                  static_cast<int>(p.size()), nullptr, nullptr, nullptr) == 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir / "mtemp");
    setenv("MTEMP", (dir / "mtemp").c_str(), 1);
    std::ofstream(dir / "odbcinst.ini") << "[BenchSQLite]\nDontDLClose=1\nDriver=" TERVALO_SQLITE_ODBC "\n";
    std::ofstream(dir / "odbc.ini") << "[TervaloBench]\nDriver=BenchSQLite\nDatabase="
                                    << (dir / "users.sqlite").string() << "\nTimeout=5000\n";
    setenv("ODBCSYSINI", dir.c_str(), 1);
    setenv("ODBCINI", (dir / "odbc.ini").c_str(), 1);
    IOsetOutputHook(hook, nullptr);
    SYSsetReplaceExpression("____USERINIT_____", "1");
    SessionRecord* s = PelmarPC_Init((dir / "bench.wfl").c_str(), nullptr, 3, 0);
    if (!s || !s->root) return 1;
    WorkFile* ctx = s->root;
    bench_parcels::buildPlan(ctx);
    std::ofstream(dir / "epsg.log") << "UTM-32:D0 EPSG:25832 xy\n";
    run(ctx, "InitializeParameter PLM$PARAMETER " + dir.string() +
                 "\nInitializeParameter WMS.SRS VALUE/EPSG::25832\n");
    if (!run(ctx, "SQLconnect TervaloBench ALIAS/AccessDB\nSQLconnect TervaloBench ALIAS/Workfile\n"))
        return 1;
    std::string anna = storedPassword("anna-pw");
    if (!sql("CREATE TABLE \"Users\" (\"User\" VARCHAR(40), \"Password\" VARCHAR(100))") ||
        !sql("CREATE TABLE \"UserGroups\" (\"UserName\" VARCHAR(40), \"GroupName\" VARCHAR(40))") ||
        !sql("INSERT INTO \"Users\" VALUES (?, ?)", {"anna", anna.c_str()}))
        return 1;
    g_out.clear();
    if (!run(ctx, "io_startService http 127.0.0.1:0\n")) return 1;
    std::smatch m;
    if (!std::regex_search(g_out, m, std::regex("http://127\\.0\\.0\\.1:([0-9]+)"))) return 1;
    if (!run(ctx, "io_registerHttpService OGC_WMS_SERVICE\nio_registerHttpService API_AUTH_SERVICE\n"))
        return 1;
    std::printf("port %s\n", m[1].str().c_str());
    std::fflush(stdout);
    char line[64];
    while (std::fgets(line, sizeof line, stdin)) {
    }
    PelmarPC_Exit(s, 0);
    return 0;
}
