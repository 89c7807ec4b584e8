// LoaderEBE: drawing keys from a legend's layers and elements, with the colours, widths and line patterns of
// its attribute and pattern files, in both display signatures; the layer codes and the layer map.
#include <string>
#include <vector>

#include "session.h"

using namespace plans_session;

namespace {

class Legend : public SessionTest {
  protected:
    void SetUp() override {
        SessionTest::SetUp();
        for (int slot : {1, 2}) DBsignaturDeleteTable(ctx, slot);
    }
    void TearDown() override {
        for (int slot : {1, 2}) DBsignaturDeleteTable(ctx, slot);
        SessionTest::TearDown();
    }
    // The drawing-key entries of a slot as "key dkyFrom-dkyTo colour size [pattern values]".
    std::vector<std::string> entries(int slot) {
        std::vector<std::string> out;
        int n = DBsignaturCountEntries(ctx, slot, 1);
        for (int i = 1; i <= n; ++i) {
            DrawingkeyEntry e{};
            double pattern[32];
            int length = 32;
            if (DBsignaturReturnDrawingkeyEntry(ctx, slot, i, &e, &length, pattern) != 0) continue;
            char b[128];
            std::snprintf(b, sizeof b, "%d %u-%u %06x %d", e.keyFrom, static_cast<uint16_t>(e.dkyFrom),
                          static_cast<uint16_t>(e.dkyTo), e.colour & 0xFFFFFF, e.size);
            std::string s = b;
            for (int k = 0; k < length; ++k) s += " " + std::to_string(static_cast<int>(pattern[k]));
            out.push_back(s);
        }
        return out;
    }
};

TEST_F(Legend, LayersElementsColoursWidthsAndPatterns) {
    writeFile(plans / "legende.leg",
              "[Thema]\n"
              "ATTR=farben.atr\n"
              "[Folie12]\n"
              "EBE5=70 2 # Strasse\n"   // colour 70 is out of range: colour 1
              "EBE5=3 2 # doppelt\n"    // key 261 again: skipped
              "EBE7=3 1 - nicht\n"      // kind "-": skipped
              "[Folie12]\n"
              "EBE6=3 1 * Weg\n"        // the same layer: index 1 again
              "[FolieA]\n"
              "EBE1=3 3 # Graben\n"     // layer 1046, index 2
              "[FolieB3]\n"
              "FOLBEZx+\n"              // layer 139 is not defined
              "EBE2=3 3 # nie\n");
    // Written as a Windows program writes it: the section name in code page 1252.
    writeFile(plans / "farben.atr", "[Farbenliste]\r\nFNR1=255 0 0 rot\r\nFNR3=0 0 255 blau\r\n"
                                    "[St\xE4rkenliste]\r\nST1=-8\r\nST2=3\r\nST3=1\r\n");
    writeFile(plans / "farben.LIN", "[Musterarten]\n3\n1.0 0.5\n0.25 0.125 0.5\n2.0\n");
    ASSERT_EQ(run("LoaderEBE \"" + (plans / "legende.leg").string() + "\"\n"), 0);
    const std::vector<std::string> expected = {
        "261 1-32000 ff0000 36",       "261 3-3 ff0000 36 500 250 1000", "261 4-4 ff0000 36 4000",
        "262 1-32000 0000ff 8",        "262 3-3 0000ff 8 500 250 1000",  "262 4-4 0000ff 8 4000",
        "513 1-32000 0000ff 12",       "513 3-3 0000ff 12 500 250 1000", "513 4-4 0000ff 12 4000",
    };
    EXPECT_EQ(entries(1), expected);
    EXPECT_EQ(entries(2), expected);
    char map[100];
    DBgetVariableText(ctx, "System.CGM.folie2key", map, "", 2, sizeof map);
    EXPECT_STREQ(map, "-1,12,1046");
}

TEST_F(Legend, LayerCodesAndMissingFiles) {
    // Before the theme the lists are empty; a theme naming a missing file leaves them empty too.
    writeFile(plans / "codes.leg", "[Folie5]\nEBE1=2 1 # a\n[Folie7]\n[FolieAZ]\n[FolieB0]\n[Thema]\nATTR=fehlt.atr\n"
                                   "[Folie7]\nEBE2=2 1 # b\n");
    ASSERT_EQ(run("LoaderEBE \"" + (plans / "codes.leg").string() + "\"\n"), 0);
    char map[100];
    DBgetVariableText(ctx, "System.CGM.folie2key", map, "", 2, sizeof map);
    EXPECT_STREQ(map, "-1,1041,1043,135,136");
    EXPECT_EQ(entries(1), (std::vector<std::string>{"257 1-32000 000000 0", "514 1-32000 000000 0"}));
    EXPECT_EQ(run("LoaderEBE \"" + (plans / "fehlt.leg").string() + "\"\n"), 2);
    EXPECT_EQ(run("LoaderEBE\n"), 1);
}

} // namespace
