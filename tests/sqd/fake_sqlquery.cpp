// A stand-in for the SQL command of the enquiry library, for the SQD commands' tests: the exchange's
// definition query only reads on the desktop database of the other GIS, which this machine lacks. It answers
// the definition query from a fixed table of display keys, as the SQL command answers (a text of quoted
// values, a number for a failure), and writes every call to the file that SQD_FAKE_LOG names.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core.h"

namespace {
struct Row {
    int number;
    const char* kind;
};
// The definitions the tests use; 30 fails, 40 has no row.
const Row kRows[] = {{10, "Bestand-Planung"}, {11, "Übersicht-Trasse"},   {12, "Bestand-Betrieb"},
                     {20, "Sonstiges"},       {500, "Übersicht-Betrieb"}, {501, "Bestand-Planung"}};
} // namespace

TERVALO_EXPORT CommandResult SQLquery(int argc, char** argv, WorkFile* ctx) {
    (void)ctx;
    const char* param = SYShasValueSwitchText(argc, argv, "PARAM");
    if (const char* log = std::getenv("SQD_FAKE_LOG")) {
        if (FILE* f = std::fopen(log, "a")) {
            std::fprintf(f, "%s|%s|%s\n", argc > 0 ? argv[0] : "", argc > 1 ? argv[1] : "",
                         param ? param : "");
            std::fclose(f);
        }
    }
    if (argc < 2 || std::strcmp(argv[0], "QXB") != 0 || !param) return 1;
    std::string statement = argv[1];
    const std::string tail = " FROM SEL_Abfrage WHERE XTC_def_log.Wert2 = ?";
    if (statement.rfind("SELECT ", 0) != 0 || statement.size() < tail.size() ||
        statement.compare(statement.size() - tail.size(), tail.size(), tail) != 0)
        return 1;
    std::string column = statement.substr(7, statement.size() - tail.size() - 7);
    int number = std::atoi(param);
    if (number == 30) {
        if (column == "XTC_def_log.Tabelle") return CR_fromText(SYSstrdup("\"Linien\""));
        return 1;
    }
    if (column != "Planwerkzuordnung.Planart") return 1;
    for (const Row& r : kRows)
        if (r.number == number) return CR_fromText(SYSstrdup((std::string("\"") + r.kind + "\"").c_str()));
    return CR_fromText(SYSstrdup(""));
}
