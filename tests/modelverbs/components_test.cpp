// Class components, their descriptions, methods with bodies from arguments or from the following lines, mouse
// bindings and free attributes, as the class commands write them.
#include <filesystem>
#include <string>

#include "class_fixture.h"

using namespace plans_session;

namespace {

// Runs the commands that describe a class and reads back the elements they write on Kabel, which
// the base fixture creates for each test. An element name is put together from the command's
// arguments: "ELN." or "ELV." with a kind and a number or name for component names and
// descriptions, F or B with a two-digit number for a method's name and body. The return code alone
// does not tell whether something was stored, so most checks read the element too. Methods whose
// body follows on further lines are run from a command file.
class Components : public KabelModel {
  protected:
    std::string element(const char* name) { return classInfoText(DBclassClassobjectByName(ctx, "Kabel"), name); }
};

TEST_F(Components, ComponentNamesAreAddedOnce) {
    ASSERT_EQ(run("ClassCreateObjectComponent Kabel Beschriftung TEXT 3 x\n"), 0);
    ASSERT_EQ(run("ClassCreateObjectComponent Kabel Andere TEXT 3 x\n"), 0);
    // The second command also returned 0, but the first name stays. TEXT 3 x becomes T_x3: kind,
    // suffix, number.
    EXPECT_EQ(element("ELN.T_x3"), "Beschriftung");
    ASSERT_EQ(run("ClassCreateObjectComponent Kabel Linie string 3\n"), 0);
    EXPECT_EQ(element("ELN.P3"), "Linie");
    ASSERT_EQ(run("ClassCreateObjectComponent Kabel Besitzer ATTRIBUT Owner\n"), 0);
    EXPECT_EQ(element("ELN.AOwner"), "Besitzer");
    // A surplus word makes the command store nothing although it returns 0, so only the element
    // shows the difference.
    EXPECT_EQ(run("ClassCreateObjectComponent Kabel Gruppe Group 2 zuviel\n"), 0);
    EXPECT_EQ(element("ELN.G2"), "<none>");
    ASSERT_EQ(run("ClassCreateObjectComponent Kabel Gruppe Group 2\n"), 0);
    EXPECT_EQ(element("ELN.G2"), "Gruppe");
    EXPECT_EQ(run("ClassCreateObjectComponent Kabel Wert TEXT\n"), 1);
    EXPECT_EQ(run("ClassCreateObjectComponent Keine Wert TEXT 1\n"), 1);
}

TEST_F(Components, TextDescriptionsMerge) {
    ASSERT_EQ(run("ClassCreateComponentDescription Kabel TEXT 1 a b c d F fuenf\n"), 0);
    EXPECT_EQ(element("ELV.T1"), "a | b | c | d |F|fuenf");
    // Unlike names, descriptions are merged field by field: "" keeps the old b, and the missing
    // last pair leaves F and fuenf in place.
    ASSERT_EQ(run("ClassCreateComponentDescription Kabel TEXT 1 A \"\" C D\n"), 0);
    EXPECT_EQ(element("ELV.T1"), "A | b | C | D |F|fuenf");
    // Four empty fields keep the texts, while G and neu replace the last pair.
    ASSERT_EQ(run("ClassCreateComponentDescription Kabel TEXT 1 \"\" \"\" \"\" \"\" G neu\n"), 0);
    EXPECT_EQ(element("ELV.T1"), "A | b | C | D |G|neu");
}

TEST_F(Components, HiddenMarksOfAttributeDescriptions) {
    // The attribute needs a component name first; without one the result is 419.
    EXPECT_EQ(run("ClassCreateComponentDescription Kabel HIDDEN ATTRIBUT Street 1\n"), 419);
    ASSERT_EQ(run("ClassCreateObjectComponent Kabel Strasse ATTRIBUT Street\n"), 0);
    // With no description yet there is no mark to remove, so 0 returns 1, while 1 creates a
    // description of just "-".
    EXPECT_EQ(run("ClassCreateComponentDescription Kabel HIDDEN ATTRIBUT Street 0\n"), 1);
    EXPECT_EQ(run("ClassCreateComponentDescription Kabel HIDDEN ATTRIBUT Street 1\n"), 0);
    EXPECT_EQ(element("ELV.AStreet"), "-");
    struct Case {
        const char* before;
        const char* flag;
        const char* after;
    };
    // Flag 0 removes a leading "-" or "+", and flag 1 leaves exactly one "-", so "+Street" becomes
    // "-Street". Each round first overwrites the description, so it does not depend on the round
    // before.
    for (const Case& c : {Case{"-Street", "0", "Street"}, Case{"+Street", "0", "Street"},
                          Case{"+Street", "1", "-Street"}, Case{"Street", "1", "-Street"},
                          Case{"Street", "0", "Street"}}) {
        ASSERT_EQ(run(std::string("ClassCreateComponentDescription Kabel ATTRIBUT Street ") + c.before + "\n"), 0);
        ASSERT_EQ(run(std::string("ClassCreateComponentDescription Kabel HIDDEN ATTRIBUT Street ") + c.flag + "\n"),
                  0);
        EXPECT_EQ(element("ELV.AStreet"), c.after) << c.before << " " << c.flag;
    }
    ASSERT_EQ(run("ClassCreateComponentDescription Kabel STRING 2 erste\n"
                  "ClassCreateComponentDescription Kabel STRING 2 zweite\n"
                  "ClassCreateComponentDescription Kabel ATL 4 atl\n"),
              0);
    // A STRING description keeps its first text, unlike the attribute descriptions above.
    EXPECT_EQ(element("ELV.P2"), "erste");
    EXPECT_EQ(element("ELV.TD4"), "atl");
}

TEST_F(Components, MethodsBindingsAndAttributes) {
    // Creating a method returns 1 even when it succeeds, whereas a successful mouse binding
    // returns 0.
    EXPECT_EQ(run("ClassCreateClassFunction Kabel 2 Zeigen \"Echo eins\"\n"), 1);
    EXPECT_EQ(element("F02"), "Zeigen");
    EXPECT_EQ(element("B02"), "Echo eins");
    // A body read from the lines that follow keeps its line breaks; the end line may carry one character in
    // front.
    std::filesystem::path file = plans / "methode.cmd";
    // The attribute after the end line proves that reading the body stops there and commands run
    // again.
    writeFile(file, "ClassCreateClassFunction Kabel 3 Lang\nEcho a\nEcho b\n ClassCreateClassFunctionEnd\n"
                    "ClassCreateAttribute Kabel Danach ja\n");
    run("@\"" + file.string() + "\"\n");
    EXPECT_EQ(element("B03"), "Echo a\nEcho b\n");
    EXPECT_EQ(element("Danach"), "ja");
    Output::take();
    // A number already in use is overwritten, and the output says so.
    EXPECT_EQ(run("ClassCreateClassFunction Kabel 3 Anders \"Echo c\"\n"), 1);
    EXPECT_NE(Output::take().find("ersetzt"), std::string::npos);
    EXPECT_EQ(element("F03"), "Anders");
    EXPECT_EQ(run("ClassCreateClassFunction Kabel LeftClick Zeigen\n"), 0);
    EXPECT_EQ(element("LKL"), "Zeigen");
    EXPECT_EQ(run("ClassCreateClassFunction Kabel SideClick Zeigen\n"), 1);
    // The lines of a method of a class that does not exist are not run.
    Output::take();
    // Farbe stands where the body would be and must be skipped with it; Danach comes after the end
    // line, so it is run and changes from ja to nein.
    writeFile(file, "ClassCreateClassFunction Keine 1 X\nClassCreateAttribute Kabel Farbe rot\n"
                    "ClassCreateClassFunctionEnd\nClassCreateAttribute Kabel Danach nein\n");
    run("@\"" + file.string() + "\"\n");
    EXPECT_EQ(element("Farbe"), "<none>");
    EXPECT_EQ(element("Danach"), "nein");
    EXPECT_EQ(run("ClassCreateAttribute Kabel Farbe blau\n"), 0);
    EXPECT_EQ(element("Farbe"), "blau");
    EXPECT_EQ(run("ClassCreateAttribute Keine Farbe blau\n"), 1);
}

TEST_F(Components, MethodOneMarksTheFirstRecord) {
    EXPECT_EQ(run("ClassCreateClassFunction Kabel 1 Start 0 \"Echo start\"\n"), 1);
    DBInfo* first = DBfirstInfoElementOfObject(DBclassClassobjectByName(ctx, "Kabel"));
    InfoSettings is{};
    // Asserted because the bytes are read through is.value right after.
    ASSERT_EQ(DBreturnInfoSettings(first, &is, 2), 0);
    const auto* b = static_cast<const unsigned char*>(is.value);
    // Bytes 12 and 13, low byte first, must read 11 once method 1 exists.
    EXPECT_EQ(b[12] | b[13] << 8, 11);
    Free(is.name);
    Free(is.value);
    // The 0 in front of the body is an argument of its own and does not end up in the text.
    EXPECT_EQ(element("B01"), "Echo start");
}

} // namespace
