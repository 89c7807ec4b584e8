// FileDump, StringDump and StringExtractNumbers: numbers read from bytes under the eight byte orders, the
// bounds of the double and float columns, the PDP-11 double, and positions at and beyond the end.
#include <fstream>
#include <string>

#include "session.h"

using namespace plans_session;

namespace {

using Dump = SessionTest;

TEST_F(Dump, ExtractNumbersByTypeOrderAndPosition) {
    struct Case {
        const char* line;
        const char* result;
    };
    const Case cases[] = {
        {"000000000000F03F 0 x double 0", "1.000000"},
        {"000000000000f03f 0 x DOUBLE", "1.000000"},
        // Halves swapped: about 5.3e-315, below 1e-7.
        {"000000000000F03F 0 x double 4", "0.000000"},
        // Bytes swapped in pairs and words swapped in halves give back 1.0 from its big-endian form.
        {"3FF0000000000000 0 x double 7", "1.000000"},
        {"0000803F00000000 0 x float 0", "1.000000"},
        {"803F000000000000 0 x float 2", "1.000000"},
        // 2e9 is kept at 1e8, as is a float infinity.
        {"0000000065CDDD41 0 x double", "100000000.000000"},
        {"0000807F00000000 0 x float", "100000000.000000"},
        {"0000000065CDDDC1 0 x double", "-100000000.000000"},
        // The integer ignores the order.
        {"FFFFFFFF00000000 0 x long 3", "-1"},
        {"FF2A000000000000000000 1 x long", "42"},
        {"0000000000000000 0 x int", ""},
        // A last single digit is ignored.
        {"000000000000F03F1 0 x double", "1.000000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(runText(std::string("StringExtractNumbers ") + c.line + "\n"), c.result) << c.line;
}

TEST_F(Dump, PositionsBeyondTheEndAreRefused) {
    // Nine bytes: position 1 has eight bytes to read, position 2 does not.
    EXPECT_EQ(runText("StringExtractNumbers 00000000000000F03F 1 x double\n"), "1.000000");
    Output::take();
    for (const char* position : {"2", "-1", "-8"}) {
        EXPECT_EQ(runText(std::string("StringExtractNumbers 00000000000000F03F ") + position + " x long\n"), "#0");
        EXPECT_NE(Output::take().find(std::string("Index out of range ") + position + " 00000000000000F03F"),
                  std::string::npos)
            << position;
    }
    // Odd length: the ninth digit pair is incomplete, so position 1 is beyond the end.
    EXPECT_EQ(runText("StringExtractNumbers 000000000000F03F1 1 x double\n"), "#0");
    EXPECT_NE(Output::take().find("Index out of range 1"), std::string::npos);
    EXPECT_EQ(runText("StringExtractNumbers 000000000000F03F 0 x\n"), "#0");
    EXPECT_EQ(runText("StringExtractNumbers 00ZZ000000000000 0 x long\n"), "#0");
    EXPECT_NE(Output::take().find("Keine Hexadezimalzahl: 00ZZ"), std::string::npos);
}

TEST_F(Dump, DumpShowsEveryColumnUnderEachOrder) {
    // A PDP-11 double 1.0 (first word 0x4080, words little-endian), then "AB".
    EXPECT_EQ(run("StringDump 8040000000000000414200\n"), 0);
    std::string out = Output::take();
    size_t headers = 0;
    for (size_t at = out.find("Dump 8040000000000000414200 11\n"); at != std::string::npos;
         at = out.find("Dump 8040000000000000414200 11\n", at + 1))
        ++headers;
    EXPECT_EQ(headers, 8u);
    // Position 0 under order 0: the PDP column is 1, the text column ends at the first zero byte.
    EXPECT_NE(out.find("    0/   0: Ch:'\x80' B: 80 Dbl:               0 Flt:               0 PDP:               1 "
                       "Hex:00004080 Txt:\x80@\n"),
              std::string::npos)
        << out;
    // Position 8: "AB" with its byte and integer; control codes show as a blank.
    EXPECT_NE(out.find("    8/   8: Ch:'A' B: 41 "), std::string::npos);
    EXPECT_NE(out.find("Hex:00004241 Txt:AB\n"), std::string::npos);
    EXPECT_NE(out.find("   10/   a: Ch:' ' B: 00 "), std::string::npos);
    EXPECT_EQ(run("StringDump\n"), 1);
    EXPECT_EQ(run("StringDump 0G\n"), 1);
}

TEST_F(Dump, FileDumpReadsTheFileAsBytes) {
    std::string path = (plans / "daten.bin").string();
    {
        std::ofstream f(path, std::ios::binary);
        const unsigned char bytes[] = {0x00, 0x00, 0x00, 0x00, 0x65, 0xCD, 0xDD, 0x41, 0x0A};
        f.write(reinterpret_cast<const char*>(bytes), sizeof bytes);
    }
    EXPECT_EQ(run("FileDump \"" + path + "\"\n"), 0);
    std::string out = Output::take();
    EXPECT_NE(out.find("Dump " + path + " 9\n"), std::string::npos);
    // 2e9 shows at the bound.
    EXPECT_NE(out.find("    0/   0: Ch:' ' B: 00 Dbl:           1e+08 "), std::string::npos) << out;
    EXPECT_NE(out.find("    8/   8: Ch:' ' B: 0a "), std::string::npos);
    EXPECT_EQ(run("FileDump \"" + path + ".fehlt\"\n"), 0);
    EXPECT_EQ(Output::take(), "");
    EXPECT_EQ(run("FileDump\n"), 1);
}

} // namespace
