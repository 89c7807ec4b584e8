// The request helpers: decoding, quoting, base64, pair lookup, the language of a request and the transfer log.
#include <cstring>
#include <fstream>
#include <sstream>

#include "http_fixture.h"
#include "request_helpers.h"

using namespace httptest;
using namespace webgate;

namespace {

// Source and target are the same buffer, which works because decoding never lengthens the text:
// three characters become one. Returning through c_str() cuts the string at the new terminator and
// drops the leftover tail.
std::string decoded(const char* text) {
    std::string s = text;
    svc_urlDecode(s.c_str(), s.data());
    return s.c_str();
}

std::string decodedInPlace(const char* text) {
    std::string s = text;
    svc_urlDecodeInPlace(s.data());
    return s.c_str();
}

// The two decoders differ on bad digits, and the expectations pin both down. A digit that is none
// counts as -1, as in svc_hexDigitValue, so svc_urlDecode turns "%zz" into -16 - 1 = -17, the byte
// EF, and "%4z" into 64 - 1 = 3F.
TEST(RequestHelpers, UrlDecodingKeepsPlusAndReadsEitherCase) {
    EXPECT_EQ(decoded("a%20b+c"), "a b+c");
    EXPECT_EQ(decoded("%41%4a%4A"), "AJJ");
    EXPECT_EQ(decoded("%zz"), "\xEF");
    EXPECT_EQ(decoded("%4z"), "\x3F");
    EXPECT_EQ(decoded("ende%"), "ende%");
    EXPECT_EQ(decoded("ende%4"), "ende%4");
    EXPECT_EQ(decodedInPlace("a%20b+c"), "a b+c");
    // The decoder in place uses the one valid digit and gives 04; without a valid digit it leaves
    // the sequence as it stands.
    EXPECT_EQ(decodedInPlace("%4z"), "\x04");
    EXPECT_EQ(decodedInPlace("%zz"), "%zz");
    EXPECT_EQ(decodedInPlace("%"), "%");
}

// The argument passes to the function: the result is either the same pointer, when there is no
// quote to double, or a new text. The test therefore frees just the result, never the argument as
// well.
TEST(RequestHelpers, QuotedDecodingDoublesQuotesInANewText) {
    char* plain = SYSstrdup("ohne%20Zeichen");
    char* same = svc_urlDecodeQuoted(plain);
    EXPECT_EQ(same, plain);
    EXPECT_STREQ(same, "ohne Zeichen");
    Free(same);
    char* quoted = SYSstrdup("%22a%22 \"b\"");
    char* out = svc_urlDecodeQuoted(quoted);
    EXPECT_STREQ(out, "\"\"a\"\" \"\"b\"\"");
    Free(out);
}

TEST(RequestHelpers, SmallTextTools) {
    EXPECT_EQ(svc_hexDigitValue('7'), 7);
    EXPECT_EQ(svc_hexDigitValue('f'), 15);
    EXPECT_EQ(svc_hexDigitValue('G'), -1);
    char target[32];
    // The target must have room for one more character per backslash: these 6 characters become 8.
    svc_doubleBackslashes("C:\\a\\b", target);
    EXPECT_STREQ(target, "C:\\\\a\\\\b");
    char text[] = "a\"b\nc\rd";
    svc_blankQuotesAndNewlines(text);
    EXPECT_STREQ(text, "a b c d");
}

// n goes in as the length of the plain text and comes back as that of the coded one, 1 and 4 for
// "f". Lengths 0 to 6 cover every case of padding.
TEST(RequestHelpers, Base64AgainstRfcVectors) {
    const char* plain[] = {"", "f", "fo", "foo", "foob", "fooba", "foobar"};
    const char* coded[] = {"", "Zg==", "Zm8=", "Zm9v", "Zm9vYg==", "Zm9vYmE=", "Zm9vYmFy"};
    for (int i = 0; i < 7; ++i) {
        int n = static_cast<int>(std::strlen(plain[i]));
        char* e = svc_base64Encode(plain[i], &n);
        EXPECT_STREQ(e, coded[i]);
        EXPECT_EQ(n, static_cast<int>(std::strlen(coded[i])));
        Free(e);
        char* d = svc_base64Decode(coded[i], static_cast<int>(std::strlen(coded[i])));
        EXPECT_STREQ(d, plain[i]);
        Free(d);
    }
    // The length is an upper bound, so 100 is harmless: decoding ends at the terminator, and line
    // breaks are skipped. Any other foreign character, such as the "!" below, ends it early and
    // keeps what was decoded so far.
    char* lines = svc_base64Decode("Zm9v\r\nYmFy", 100);
    EXPECT_STREQ(lines, "foobar");
    Free(lines);
    char* stop = svc_base64Decode("Zm9v!YmFy", 100);
    EXPECT_STREQ(stop, "foo");
    Free(stop);
    char* shortRead = svc_base64Decode("Zm9vYmFy", 4);
    EXPECT_STREQ(shortRead, "foo");
    Free(shortRead);
}

// The chain runs a, b, c. Both b and c match, and the comparison of pointers shows that the first
// of them wins.
TEST(RequestHelpers, FindPairIgnoresCaseAndSkipsKeylessPairs) {
    hpair_t c{const_cast<char*>("lang"), const_cast<char*>("zwei"), nullptr};
    hpair_t b{const_cast<char*>("LANG"), const_cast<char*>("eins"), &c};
    hpair_t a{nullptr, const_cast<char*>("x"), &b};
    EXPECT_EQ(svc_findPair(&a, "Lang"), &b);
    EXPECT_EQ(svc_findPair(&a, "other"), nullptr);
}

// The language is kept in a global flag, so it is put back to DE before and after each test;
// otherwise a choice made in one would become the fallback of the next.
class Language : public ::testing::Test {
  protected:
    void setLanguages(const char* list) {
        CoreLock lock;
        DBsetVariableText(ctx(), "System.Languages", list, 8);
    }
    // The pair lives only for this call, and the chosen language is copied into the returned
    // string. An empty result stands for a null as well as for an empty language.
    std::string select(const char* value) {
        hpair_t p{const_cast<char*>("LANG"), const_cast<char*>(value), nullptr};
        const char* out = nullptr;
        svc_selectRequestLanguage(ctx(), &p, &out);
        return out ? out : "";
    }
    void SetUp() override { SYSglobalFlag(GF_LANGUAGE, 1, reinterpret_cast<std::intptr_t>("DE")); }
    void TearDown() override { SYSglobalFlag(GF_LANGUAGE, 1, reinterpret_cast<std::intptr_t>("DE")); }
};

TEST_F(Language, MatchesByTheShorterLengthAndHoldsForTheSession) {
    setLanguages("DE\nEN");
    char part[20], entry[20];
    EXPECT_EQ(svc_matchLanguage(ctx(), "en-GB", part, entry), 1);
    EXPECT_STREQ(part, "en");
    EXPECT_STREQ(entry, "EN");
    EXPECT_EQ(svc_matchLanguage(ctx(), "fr", part, entry), 0);
    EXPECT_STREQ(entry, "");
    EXPECT_EQ(svc_matchLanguage(ctx(), "verylonglang", part, entry), 0);
    // No entry matches, so the current DE stays. For "english" only the two letters of EN are
    // compared, and the choice is then found in the global flag.
    EXPECT_EQ(select("fr"), "DE");
    EXPECT_EQ(select("english"), "EN");
    EXPECT_STREQ(reinterpret_cast<const char*>(SYSglobalFlag(GF_LANGUAGE)), "EN");
}

// The line break at the end makes a third, empty entry. Compared over its length of 0 it matches
// anything, so "fr" fails on DE and EN and ends there.
TEST_F(Language, AnEmptyEntryAgreesWithEveryLanguage) {
    setLanguages("DE\nEN\n");
    EXPECT_EQ(select("fr"), "");
}

TEST(TransferLog, Level50OnlyWhileDebugging) {
    std::string dir = server().dir + "/mtemp";
    ASSERT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);
    setenv("MTemp", dir.c_str(), 1);
    SYSglobalFlag(GF_DEBUG, 1, 0);
    svc_writeTransferLogAlways("immer\n");
    svc_writeTransferLog("verborgen\n", 50);
    SYSglobalFlag(GF_DEBUG, 1, 1);
    svc_writeTransferLog("sichtbar\n", 50);
    SYSglobalFlag(GF_DEBUG, 1, 0);
    std::ifstream in(dir + "/transfer.log");
    std::stringstream s;
    s << in.rdbuf();
    std::string log = s.str();
    // rfind with position 0 tests only the start, so the log must begin with this line: it carries
    // no time stamp, unlike the line matched below, and the file must not exist beforehand.
    EXPECT_EQ(log.rfind("immer\n", 0), 0u) << log;
    EXPECT_EQ(log.find("verborgen"), std::string::npos);
    EXPECT_TRUE(std::regex_search(log, std::regex("\n[0-9]+ - [A-Z][a-z]{2} .* [0-9]{4}: sichtbar\n$"))) << log;
}

TEST(RequestHelpers, TempFileNamesAreFreshFilesInMtemp) {
    std::string dir = server().dir + "/mtemp2";
    ASSERT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);
    setenv("MTEMP", dir.c_str(), 1);
    char a[256], b[256];
    ASSERT_EQ(svc_makeTempFileName(a, sizeof a), 0);
    ASSERT_EQ(svc_makeTempFileName(b, sizeof b), 0);
    EXPECT_STRNE(a, b);
    EXPECT_EQ(std::string(a).rfind(dir + "/", 0), 0u);
    EXPECT_TRUE(std::ifstream(a).good());
    // Four bytes cannot hold the folder's path, which is reported by 1.
    char tiny[4];
    EXPECT_EQ(svc_makeTempFileName(tiny, sizeof tiny), 1);
}

} // namespace
