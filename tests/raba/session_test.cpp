// raba and objref prompts answered from the session input, strict number parsing and handle-text lists.
//
// One session for the whole executable; standard input is /dev/null, so running out of pushed answers is the
// end of input.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "support/raba/coordinput.h"
#include "support/raba/objref.h"
#include "support/raba/raba.h"

#include "../common/workfile_session.h"

namespace {
using workfile_session::g_out;
using workfile_session::g_root;

// GoogleTest takes ownership of the environment object, so nothing here deletes it. The lambda
// stores the two texts under the section RabaTest; the prompt tests below count exactly "Zahl? "
// and "Text? " in the output, so both places must change together.
const auto* g_env = ::testing::AddGlobalTestEnvironment(new workfile_session::SessionEnvironment("raba-session", [] {
    SYSputMessage("RabaTest", 1, "Zahl? ", "DE");
    SYSputMessage("RabaTest", 2, "Text? ", "DE");
}));

// Puts the answer lines on top of the session input; the previous output is dropped.
void answers(const char* text) {
    // Forgetting the old output first keeps the prompt counts of one case from including those of
    // the case before.
    g_out.clear();
    // A case may leave lines unread: after "#con\n5\n" the 5 is still waiting. Without dropping
    // it, it would answer the first prompt of the next case.
    IOpopAllInput(DBgetIOpipes(g_root));
    // An empty text pushes nothing, so the next read goes straight to the end of standard input.
    // That is how the rows with "" test the end of input.
    if (*text) IOpushInputToCMD(DBgetIOpipes(g_root), IOstringToCmd(text));
}

// Counts the places where part begins in s. The search resumes one character after each hit, so
// overlapping hits count too: "aa" is found twice in "aaa".
int count(const std::string& s, const std::string& part) {
    int n = 0;
    for (std::size_t p = s.find(part); p != std::string::npos; p = s.find(part, p + 1))
        ++n;
    return n;
}
} // namespace

// Runs each text through both parsers. Blanks around a number are accepted, a tab is not; a blank
// text or a lone sign reads as 0; exponents, hex and a second decimal point are refused.
TEST(RabaParse, StrictIntegerAndDecimalSyntax) {
    // The values i and d matter only where isInt or isReal is true. In the refused rows the zeros
    // are fillers and are not compared.
    struct Case {
        const char* text;
        bool isInt;
        int i;
        bool isReal;
        double d;
    } cases[] = {
        {"  -12  ", true, -12, true, -12.0},
        {"1 2", false, 0, false, 0},
        {"12a", false, 0, false, 0},
        {"+", true, 0, true, 0.0},
        {"", true, 0, true, 0.0},
        {"   ", true, 0, true, 0.0},
        {"3.25", false, 0, true, 3.25},
        {".5", false, 0, true, 0.5},
        {"-.5 ", false, 0, true, -0.5},
        {"1.2.3", false, 0, false, 0},
        {"1e3", false, 0, false, 0},
        {"--1", false, 0, false, 0},
        {"\t7", false, 0, false, 0},
        {"0x10", false, 0, false, 0},
        {"99999999999", false, 0, true, 99999999999.0}, // beyond int: refused, not cut
        {"2147483647", true, 2147483647, true, 2147483647.0},
    };
    for (const auto& c : cases) {
        // No row expects -777. A parser that reports success without storing a value is therefore
        // caught even in the rows whose answer is 0.
        int i = -777;
        double d = -777;
        EXPECT_EQ(raba_parseInt(c.text, &i), c.isInt) << '"' << c.text << '"';
        if (c.isInt) {
            EXPECT_EQ(i, c.i) << c.text;
        }
        EXPECT_EQ(raba_parseReal(c.text, &d), c.isReal) << '"' << c.text << '"';
        if (c.isReal) {
            // Exact comparison works here because the decimals in the table, such as 3.25 and 0.5,
            // have an exact binary form, and 99999999999 lies well below 2^53.
            EXPECT_EQ(d, c.d) << c.text;
        }
    }
    // The largest double is about 1.8e308 and has 309 digits, so 400 nines can only convert to
    // infinity. The syntax is fine; the refusal has to come from checking the converted value.
    std::string big(400, '9');
    double d;
    EXPECT_FALSE(raba_parseReal(big.c_str(), &d)) << "an infinite value is no number";
    // Both pointers are null, so the refusal must come before anything is read or stored.
    EXPECT_FALSE(raba_parseInt(nullptr, nullptr));
}

// An empty answer cancels as well. Case does not matter for the words listed, but the "#" must be
// the first character: " #con" and a plain "n" are ordinary answers, and "#C" alone is too short.
TEST(RabaParse, CancelInputs) {
    for (const char* t : {"", "#con", "#Continue", "#CON", "#n", "#NO", "#N"})
        EXPECT_TRUE(raba_isCancelInput(t)) << t;
    for (const char* t : {"#X", "#C", " #con", "n", "12"})
        EXPECT_FALSE(raba_isCancelInput(t)) << t;
}

// Each refused line costs one more prompt. In "1 2\n12a\n3.5\n4\n" three lines fail the integer
// syntax and the fourth gives 4, hence four prompts. "#X" is not a cancel, so it also leads to a
// new question.
TEST(RabaPrompt, NumberPromptsRepeatUntilANumberOrACancel) {
    struct Case {
        const char* lines;
        bool given;
        int value;
        int prompts;
    } cases[] = {
        {"12\n", true, 12, 1},
        {"#X\n  -7 \n", true, -7, 2},
        {"1 2\n12a\n3.5\n4\n", true, 4, 4},
        {"#con\n5\n", false, 0, 1},
        {"#Continue\n", false, 0, 1},
        {"#n\n", false, 0, 1},
        {"#NO\n", false, 0, 1},
        {"\n5\n", false, 0, 1},
        {"", false, 0, 1},          // end of input is a cancel, not an endless prompt
        {"#X\nabc\n", false, 0, 3}, // invalid answers, then the end of input
    };
    for (const auto& c : cases) {
        answers(c.lines);
        int v = -1;
        EXPECT_EQ(raba_askNumberInt(g_root, "RabaTest", 1, &v), c.given) << c.lines;
        if (c.given) {
            EXPECT_EQ(v, c.value) << c.lines;
        }
        // The prompt count shows where reading stopped: for "#con\n5\n" it stays at 1, so the 5
        // after the cancel was not taken as an answer.
        EXPECT_EQ(count(g_out, "Zahl? "), c.prompts) << c.lines << " -> " << g_out;
    }
    // The real prompt uses the same strict syntax: "1.2.3" and "1e3" are refused and ".5" is
    // taken, which makes three prompts.
    answers("1.2.3\n1e3\n.5\n");
    double d = 0;
    EXPECT_TRUE(raba_askNumberReal(g_root, "RabaTest", 1, &d));
    EXPECT_EQ(d, 0.5);
    EXPECT_EQ(count(g_out, "Zahl? "), 3);
    answers("");
    EXPECT_FALSE(raba_askNumberReal(g_root, "RabaTest", 1, &d));
    // The answers after a given number stay for the next question.
    answers("8\nweiter\n");
    int v = 0;
    EXPECT_TRUE(raba_askNumberInt(g_root, "RabaTest", 1, &v));
    char line[50];
    EXPECT_GE(IOgetText(g_root, line, sizeof line), 0);
    EXPECT_STREQ(line, "weiter");
}

TEST(RabaPrompt, SilentEchoKeepsThePromptQuiet) {
    uint32_t old = getEcho(g_root);
    // The silent bit is added to the old value so that the other echo settings stay as they were.
    // The question is still asked and answered; just its text is missing from the output.
    setEcho(old | ECHO_SILENT, g_root);
    answers("3\n");
    int v = 0;
    EXPECT_TRUE(raba_askNumberInt(g_root, "RabaTest", 1, &v));
    EXPECT_EQ(v, 3);
    EXPECT_EQ(count(g_out, "Zahl? "), 0);
    // All tests share one session, so the old echo value has to come back. With the bit left on,
    // later tests that count prompts would find none.
    setEcho(old, g_root);
}

// Compares the whole output of each notice with the stored text plus one line end. Taking the text
// from the store by number keeps the test independent of its wording.
TEST(RabaMessages, FixedNoticesComeFromTheStore) {
    struct Case {
        void (*show)(WorkFile*);
        int number;
    } cases[] = {
        {raba_msgCancelled, 102},    {raba_msgArcFailed, 106},    {raba_msgConstructionFailed, 210},
        {raba_printMessage100, 100}, {raba_printMessage105, 105},
    };
    for (const auto& c : cases) {
        g_out.clear();
        c.show(g_root);
        char* text = SYSmessageString("RABA", c.number, 0);
        // This must stop the test, because building a std::string from a null pointer in the next
        // check is undefined.
        ASSERT_NE(text, nullptr) << "RABA " << c.number << " is in the store";
        EXPECT_EQ(g_out, std::string(text) + "\n");
        Free(text);
    }
}

// Unlike raba_isCancelInput, which also accepts "#Continue" and "#NO", this prompt compares
// exactly: "#Con" in mixed case is handed back as text.
TEST(ObjrefPrompt, OnlyTheFourExactFormsCancel) {
    struct Case {
        const char* line;
        bool given;
        const char* text;
    } cases[] = {
        {"#Con\n", true, "#Con"}, {"#CONX\n", true, "#CONX"}, {"Haus 12\n", true, "Haus 12"},
        {"#CON\n", false, ""},    {"#con\n", false, ""},      {"#N\n", false, ""},
        {"#n\n", false, ""},      {"\n", false, ""},          {"", false, ""},
    };
    for (const auto& c : cases) {
        answers(c.line);
        // The buffer starts with "alt" so that a cancel is seen to empty it, not merely to leave
        // it alone.
        char buffer[40] = "alt";
        EXPECT_EQ(objref_askText(g_root, "RabaTest", 2, sizeof buffer, buffer), c.given) << c.line;
        EXPECT_STREQ(buffer, c.text);
        EXPECT_EQ(count(g_out, "Text? "), 1);
    }
    answers("frei\n");
    char buffer[40];
    EXPECT_TRUE(objref_askText(g_root, nullptr, 0, sizeof buffer, buffer));
    EXPECT_EQ(count(g_out, "Text? "), 0) << "no section, no prompt";
    // The buffer size bounds the answer.
    answers("abcdefghij\n");
    char small[5];
    // Five bytes hold four characters and the terminator, so "abcdefghij" arrives as "abcd".
    EXPECT_TRUE(objref_askText(g_root, nullptr, 0, sizeof small, small));
    EXPECT_STREQ(small, "abcd");

    double d = 1;
    answers("2.5m\n");
    // Here the text after the number is ignored and "2.5m" gives 2.5, while raba_parseReal refuses
    // "12a". A cancel stores 0.0, so the 2.5 from the call before does not survive.
    EXPECT_TRUE(objref_askReal(g_root, "RabaTest", 2, &d));
    EXPECT_EQ(d, 2.5);
    answers("#n\n");
    EXPECT_FALSE(objref_askReal(g_root, "RabaTest", 2, &d));
    EXPECT_EQ(d, 0.0);
}

TEST(ObjrefLists, HandleTextsAreCheckedAgainstTheLiveHandles) {
    char a[32], b[32];
    SYSformatObjectRef(g_root, a);
    // A second live handle of the same work file: handles of another work file are refused.
    DBSegment* other = DBaddSegment(g_root, 4711);
    ASSERT_NE(other, nullptr);
    SYSformatObjectRef(other, b);
    std::string ab = std::string(a) + "," + b;
    DBItem** items = nullptr;
    int n = -1;
    // On success the parser hands out an array with one entry for each list item, in list order.
    // The caller owns it and releases it with Free.
    ASSERT_TRUE(objref_parsePtrList(g_root, ab.c_str(), &items, &n));
    ASSERT_EQ(n, 2);
    EXPECT_EQ(items[0], static_cast<DBItem*>(g_root));
    EXPECT_EQ(items[1], static_cast<DBItem*>(other));
    Free(items);

    // Skipping four characters drops the prefix "PTR_" and leaves the bare number, so PTR_1f would
    // become PTR_0x1f here.
    std::string upper = std::string("PTR_0x") + (a + 4);
    std::string trailing = std::string(a) + "zz";
    struct Case {
        std::string text;
        bool ok;
        int count;
    } cases[] = {
        {a, true, 1},
        {upper, true, 1},    // a "0x" prefix reads
        {trailing, true, 1}, // anything after the number is ignored
        {"", true, 0},
        {"PTR_0", false, 0},                       // a zero handle
        {"PTR_1f,PTR_2e", false, 0},               // well formed, but no live handles
        {std::string(a + 4), false, 0},            // no prefix
        {std::string(" ") + a, false, 0},          // a blank before the prefix
        {std::string("ptr_") + (a + 4), false, 0}, // the prefix as the commands write it
        {ab + ",PTR_0", false, 0},                 // one bad item fails the whole list
        {std::string(a) + ",," + b, false, 0},     // an empty field is an item that does not convert
        {"PTR_", false, 0},
    };
    for (const auto& c : cases) {
        // Both outputs start with values that cannot be right. The parser has to overwrite them on
        // failure too, since the Free at the end of the loop would otherwise be given the address
        // 1.
        items = reinterpret_cast<DBItem**>(1);
        n = -1;
        EXPECT_EQ(objref_parsePtrList(g_root, c.text.c_str(), &items, &n), c.ok) << c.text;
        EXPECT_EQ(n, c.count) << c.text;
        if (c.ok && c.count == 0) {
            EXPECT_EQ(items, nullptr);
        }
        if (!c.ok) {
            EXPECT_EQ(items, nullptr) << "nothing is handed out on failure";
        }
        Free(items);
    }
    EXPECT_FALSE(objref_parsePtrList(g_root, nullptr, &items, &n));
    DBdeleteSegment(other);
    // A deleted segment's handle is no longer live.
    EXPECT_FALSE(objref_parsePtrList(g_root, b, &items, &n));
}

TEST(ObjrefLists, NumbersAndTexts) {
    int16_t* shorts = nullptr;
    int n = 0;
    ASSERT_TRUE(objref_parseShortList(g_root, "3,-4,12", &shorts, &n));
    ASSERT_EQ(n, 3);
    EXPECT_EQ(shorts[0], 3);
    EXPECT_EQ(shorts[1], -4);
    EXPECT_EQ(shorts[2], 12);
    Free(shorts);
    // The two flags differ only for 40000, which fits an int but not an int16_t with its limit of
    // 32767; it is refused, not cut. A lone "+" fails here although raba_parseInt reads it as 0.
    struct Case {
        const char* text;
        bool shortOk;
        bool intOk;
        int count;
    } cases[] = {
        {"3,x", false, false, 0},         {"", true, true, 0},
        {" 5,6kg", true, true, 2},        {"40000", false, true, 1},
        {"-32768,32767", true, true, 2},  {"1,,2", false, false, 0},
        {"99999999999", false, false, 0}, {"+", false, false, 0},
    };
    for (const auto& c : cases) {
        // The array is freed after every row, accepted or not. Without this reset, a refused row
        // that leaves the output alone would free the previous row's array a second time.
        shorts = nullptr;
        EXPECT_EQ(objref_parseShortList(g_root, c.text, &shorts, &n), c.shortOk) << c.text;
        if (c.shortOk) {
            EXPECT_EQ(n, c.count) << c.text;
        }
        Free(shorts);
        int* ints = nullptr;
        EXPECT_EQ(objref_parseIntList(g_root, c.text, &ints, &n), c.intOk) << c.text;
        if (c.intOk) {
            EXPECT_EQ(n, c.count) << c.text;
        }
        Free(ints);
    }
    int* ints = nullptr;
    ASSERT_TRUE(objref_parseIntList(g_root, "40000,-2", &ints, &n));
    EXPECT_EQ(ints[0], 40000);
    Free(ints);
    EXPECT_FALSE(objref_parseIntList(g_root, nullptr, &ints, &n));

    char** texts = nullptr;
    // Only the comma separates; blanks stay part of the item, so the third text is " Weg".
    ASSERT_TRUE(objref_splitList(g_root, "Haus,Baum, Weg", &texts, &n));
    ASSERT_EQ(n, 3);
    EXPECT_STREQ(texts[2], " Weg");
    // It takes the address of the array so that it can set the pointer to null, which is what
    // makes the second call below harmless.
    objref_freeTextArray(&texts, n);
    EXPECT_EQ(texts, nullptr);
    objref_freeTextArray(&texts, n); // nothing for a NULL array

    // Each character of the second argument separates on its own. A separator at the end opens no
    // further token, so "a,b," counts 2.
    EXPECT_EQ(objref_countTokens("a,b;c", ",;"), 3);
    EXPECT_EQ(objref_countTokens("a,b,", ","), 2);
    EXPECT_EQ(objref_countTokens("", ","), 0);
    EXPECT_EQ(objref_countTokens(nullptr, ","), 0);
    char* dup = objref_dupText("Kopie");
    EXPECT_STREQ(dup, "Kopie");
    Free(dup);
    EXPECT_EQ(objref_dupText(nullptr), nullptr);
}

// Each value is written in lower-case hex with a blank before it: 255, 16 and 0 give " ff 10 0".
// For an empty list a notice replaces the title and the count.
TEST(ObjrefLists, HexListOutput) {
    int values[] = {255, 16, 0};
    g_out.clear();
    objref_printHexList(g_root, "Liste", values, 3);
    EXPECT_EQ(g_out, "Liste: 3 Werte\n ff 10 0\n");
    g_out.clear();
    objref_printHexList(g_root, "Liste", nullptr, 0);
    EXPECT_EQ(g_out, "Keine Werte\n\n");
}

TEST(ObjrefPoints, RecordOrderWithoutTolerance) {
    // x and nx differ by the smallest possible step. Any tolerance in the comparison would make
    // them equal and let y or the number decide.
    double x = 1.0, nx = std::nextafter(1.0, 2.0);
    struct Case {
        ObjrefPointRecord a, b;
        int expected;
    } cases[] = {
        {{
             9,
             nullptr,
             x,
             5,
         },
         {1, nullptr, nx, 0},
         -1}, // x decides, last bit included
        {{1, nullptr, nx, 0}, {9, nullptr, x, 5}, 1},
        {{2, nullptr, 1, 1}, {7, nullptr, 1, 1}, -1}, // same place: by number
        {{7, nullptr, 1, 1}, {2, nullptr, 1, 1}, 1},
        {{3, nullptr, 1, 0}, {1, nullptr, 1, 2}, -1}, // then y
        {{4, nullptr, 1, 1}, {4, nullptr, 1, 1}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(objref_comparePointRecords(&c.a, &c.b), c.expected);
    // Sorted by x, then y, then number: (0,9) has number 4, the two records at (1,1) follow as 1
    // and 2, and (2,0) with number 3 comes last.
    ObjrefPointRecord list[] = {
        {3, nullptr, 2, 0}, {2, nullptr, 1, 1}, {1, nullptr, 1, 1}, {4, nullptr, 0, 9}};
    qsort(list, 4, sizeof list[0],
          [](const void* a, const void* b) { return objref_comparePointRecords(a, b); });
    EXPECT_EQ(list[0].number, 4);
    EXPECT_EQ(list[1].number, 1);
    EXPECT_EQ(list[2].number, 2);
    EXPECT_EQ(list[3].number, 3);

    EXPECT_EQ(objref_sign(-0.0), 0);
    EXPECT_EQ(objref_sign(-2), -1);
    // NaN gives 1, so a result of 1 does not prove that the argument was greater than zero.
    EXPECT_EQ(objref_sign(NAN), 1);
    // Whatever the names suggest, this pair converts angles: 180 degrees up to pi radians, and pi
    // back down to 180.
    EXPECT_NEAR(objref_scaleUp(180), 3.141592653589793, 1e-15);
    EXPECT_NEAR(objref_scaleDown(3.141592653589793), 180, 1e-12);
    double p = 1, q = 2;
    objref_swapPoints(&p, &q);
    EXPECT_EQ(p, 2);
    EXPECT_EQ(q, 1);
}

TEST(CoordinateInput, TailIsReadByTheModeBitsInOrder) {
    int status = -1;
    double x = 0, y = 0, px = 0, py = 0, z = 7;
    char buffer[16];
    int symbol = 11, cls = 12;
    // Text buffer, prompt, marker and pick outputs, in that order.
    answers("Haus\n");
    // The mode bits tell the function which arguments follow, so their order and types must match.
    // The cast keeps the buffer size an int, where sizeof alone would pass a wider type. A text
    // answer returns the text bit 0x10 and sets status 0.
    EXPECT_EQ(SYSgetCoordinate(g_root, &status, &x, &y, 0x10 | 0x200 | 0x8000 | 0x10000000, buffer,
                               static_cast<int>(sizeof buffer), "Punkt? ", 8, &px, &py),
              0x10);
    EXPECT_STREQ(buffer, "Haus");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(count(g_out, "Punkt? "), 1);
    answers("#P 3 4\n");
    // A position returns 1 and puts the way it was given in status: 3 for "#P", 1 for "#L", 2 for
    // "#R", 4 for "#C". The text buffer is emptied, and the pick outputs receive the same
    // position.
    EXPECT_EQ(SYSgetCoordinate(g_root, &status, &x, &y, 0x10 | 0x200 | 0x8000 | 0x10000000, buffer,
                               static_cast<int>(sizeof buffer), "Punkt? ", 8, &px, &py),
              1);
    EXPECT_EQ(status, 3);
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 4);
    EXPECT_EQ(px, 3);
    EXPECT_EQ(py, 4);
    EXPECT_STREQ(buffer, "");
    // Pick outputs, symbol and class, the flag word with a tolerance, a height and a handler.
    answers("#L 5 6\n");
    px = py = 0;
    // The typed position leaves symbol, cls and z at their starting values 11, 12 and 7. The null
    // handler is cast so that it is passed as a function pointer.
    EXPECT_EQ(SYSgetCoordinate(g_root, &status, &x, &y, 0x10000000 | 0x04000000 | 0x80000000, &px, &py,
                               &symbol, &cls, 0x08 | 0x20 | 0x40, 0.5, &z, static_cast<void (*)()>(nullptr),
                               nullptr),
              1);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(px, 5);
    EXPECT_EQ(py, 6);
    EXPECT_EQ(symbol, 11);
    EXPECT_EQ(cls, 12);
    EXPECT_EQ(z, 7);
    // The silent bit keeps the prompt quiet; a text where only a position will do is passed over.
    answers("Haus\n#R 1 1\n");
    // 0x202 is the prompt bit 0x200 with the silent bit 0x02. Without 0x10 there is no buffer for
    // a text, so "Haus" is skipped and the next line is read; the unsilenced call below therefore
    // prompts twice.
    EXPECT_EQ(SYSgetCoordinate(g_root, &status, &x, &y, 0x202, "Punkt? "), 1);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(count(g_out, "Punkt? "), 0);
    answers("Haus\n#R 1 1\n");
    EXPECT_EQ(SYSgetCoordinate(g_root, &status, &x, &y, 0x200, "Punkt? "), 1);
    EXPECT_EQ(count(g_out, "Punkt? "), 2);
}

// A third number after "#P x y" replaces the status. With 1 the line is still a position; with 7
// it counts as a function, the answer is 0 and x keeps its -1.
TEST(CoordinateInput, KeywordsEmptyLinesAndTheEndOfInput) {
    struct Case {
        const char* lines;
        int answer;
        int status;
    } cases[] = {
        {"#CON\n", 0, 5},   {"#RPT\n", 0, 6},     {"#CLS\n", 0, 7},     {"#S\n", 0, 7},
        {"#EBD\n", 0, 8},   {"\n#P 1 1\n", 0, 5}, {"   \n", 0, 5},      {"", 0, 5},
        {"#C 2 2\n", 1, 4}, {"#P 2 2 1\n", 1, 1}, {"#P 2 2 7\n", 0, 7},
    };
    for (const auto& c : cases) {
        answers(c.lines);
        int status = -1;
        double x = -1, y = -1;
        EXPECT_EQ(SYSgetCoordinate(g_root, &status, &x, &y, 0), c.answer) << c.lines;
        EXPECT_EQ(status, c.status) << c.lines;
        if (c.answer == 0) {
            EXPECT_EQ(x, -1) << "no position, no change";
        }
    }
    answers("#P 12 15 9\n");
    int status = 0;
    double x = 0, y = 0;
    // Function 9 also answers 0 but does deliver its position, unlike the "#P 2 2 7" row above.
    // Here a caller has to look at status, not just at the answer.
    EXPECT_EQ(SYSgetCoordinate(g_root, &status, &x, &y, 0), 0) << "a function is no position";
    EXPECT_EQ(status, 9);
    EXPECT_EQ(x, 12);
    EXPECT_EQ(y, 15);
    EXPECT_EQ(SYSgetCoordinate(nullptr, nullptr, nullptr, nullptr, 2), 0) << "no session: break off";
    // A click waits for exactly one input line.
    answers("#P 1 1\nweiter\n");
    raba_waitForClick(g_root);
    char line[20];
    EXPECT_GE(IOgetText(g_root, line, sizeof line), 0);
    EXPECT_STREQ(line, "weiter");
}

// The result is the number of the way, and bare numbers such as "7 8" count as way 3. Text, cancel
// and end of input all give 0; only a non-empty buffer tells text from the other two.
TEST(CoordinateInput, InputCoordinateGivesTheWayOrZero) {
    struct Case {
        const char* lines;
        int result;
        double x, y;
        const char* text;
    } cases[] = {
        {"#P 1 2\n", 3, 1, 2, ""}, {"#L 3 4\n", 1, 3, 4, ""},         {"#C 5 6\n", 4, 5, 6, ""},
        {"7 8\n", 3, 7, 8, ""},    {"Haus 12\n", 0, 0, 0, "Haus 12"}, {"#CON\n", 0, 0, 0, ""},
        {"", 0, 0, 0, ""},
    };
    for (const auto& c : cases) {
        answers(c.lines);
        double x = 0, y = 0;
        char buffer[100] = "alt";
        EXPECT_EQ(cmdlib_inputCoordinate(g_root, &x, &y, 0, buffer), c.result) << c.lines;
        EXPECT_EQ(x, c.x) << c.lines;
        EXPECT_EQ(y, c.y) << c.lines;
        EXPECT_STREQ(buffer, c.text) << c.lines;
        // The first call has used up the lines, so they are pushed again for the variant without a
        // text buffer.
        answers(c.lines);
        x = y = 0;
        EXPECT_EQ(cmdlib_askCoordinate(g_root, &x, &y, 0), c.result) << c.lines;
    }
    // Under the silent echo bit the same input reads the same.
    uint32_t old = getEcho(g_root);
    setEcho(old | ECHO_SILENT, g_root);
    answers("#P 1 2\n");
    double x = 0, y = 0;
    EXPECT_EQ(cmdlib_askCoordinate(g_root, &x, &y, 0), 3);
    setEcho(old, g_root);
}

TEST(CoordinateInput, TextDirection) {
    constexpr double kPi = 3.141592653589793;
    // The angle is measured from the line's end (10,0). For "#P 5 5" the vector is (-5,5), which
    // is 135 degrees; "#R" adds a quarter turn. "#C 10 10" gives 90 degrees and then asks for an
    // extra angle in degrees, repeating after "x".
    struct Case {
        const char* lines;
        bool ok;
        double direction;
    } cases[] = {
        {"", true, 0.0}, // nothing given: along the line (0,0)->(10,0)
        {"#CON\n", true, 0.0},
        {"#P 5 5\n", true, 3 * kPi / 4}, // from (10,0) towards the point
        {"#L 20 0\n", true, 0.0},
        {"#R 5 5\n", true, 3 * kPi / 4 + 1.5707963267948966},
        {"#C 10 10\n90\n", true, kPi / 2 + 90 * kPi * (1.0 / 180)},
        {"#C 10 10\nx\n-45\n", true, kPi / 2 - 45 * kPi * (1.0 / 180)},
        {"#C 10 10\n#con\n", false, -1},
        {"#C 10 10\n", false, -1}, // the end of input cancels the extra angle
    };
    for (const auto& c : cases) {
        answers(c.lines);
        // A cancelled extra angle must leave this -1 in place.
        double d = -1;
        EXPECT_EQ(cmdlib_askTextDirection(g_root, 0, 0, 10, 0, &d), c.ok) << c.lines;
        EXPECT_NEAR(d, c.direction, 1e-15) << c.lines;
        char* prompt = SYSmessageString("TEXT", 9, 0);
        ASSERT_NE(prompt, nullptr);
        // The rows that ask for the extra angle also show this prompt just once, so the second
        // question uses a different text.
        EXPECT_EQ(count(g_out, prompt), 1) << c.lines;
        Free(prompt);
    }
}
