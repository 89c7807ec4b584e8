/*
 * Checks how dBASE language drivers and .cpg texts map to code pages, how the codecs for those
 * pages convert, and whether the error codes have their message texts. The mappings yield the
 * number that TextCodec::create takes, with 0 where no page is known, and the codecs are run from
 * UTF-8 to stored bytes and back. The message test reads the message file from the source tree
 * instead. The tests share no state and need no order.
 */
#include <gtest/gtest.h>

#include "codepage.h"
#include "format_error.h"
#include "test_util.h"

using tervalo::converters::shapeconv::format::ErrorCode;

static std::string shapetest_readMessages() {
    return shapetest::readFile(TERVALO_SOURCE_DIR "/data/messages/shapeconv.msg");
}

using namespace tervalo::converters::shapeconv::format;

TEST(CodePage, LanguageDriverTable) {
    struct Row {
        int driver, codePage;
    } rows[] = {{1, 437},   {27, 437},  {2, 850},    {55, 850},   {100, 852}, {38, 866}, {19, 932}, {3, 1252},
                {87, 1252}, {89, 1252}, {200, 1250}, {204, 1257}, {0, 0},     {4, 0},    {255, 0}};
    for (auto r : rows)
        EXPECT_EQ(dbf_codePageOfLanguage(r.driver), r.codePage) << r.driver;
    // Several drivers share a page, so the way back has to pick one: 1252 belongs to 3, 87 and 89
    // and gives 87, 850 belongs to 2 and 55 and gives 2.
    EXPECT_EQ(dbf_languageOfCodePage(1252), 87);
    EXPECT_EQ(dbf_languageOfCodePage(850), 2);
    EXPECT_EQ(dbf_languageOfCodePage(12345), 0);
}

TEST(CodePage, CpgTexts) {
    struct Row {
        const char* text;
        int codePage;
    } rows[] = {{"UTF-8", 65001},
                {"utf8\r\n", 65001},
                {"1252", 1252},
                {"CP850", 850},
                {"ANSI 1251", 1251},
                {"8859-1", 28591},
                {"ISO-8859-15", 28605},
                {"\xEF\xBB\xBFUTF-8", 65001},
                {"KLINGON", 0},
                {"99999", 0},
                {"", 0}};
    for (auto r : rows)
        EXPECT_EQ(codePageFromCpgText(r.text), r.codePage) << r.text;
}

TEST(CodePage, ConvertsUmlautsBothWaysAndCutsWholeCharacters) {
    // The literal is split because a hex escape takes in every hex digit behind it: "\x9Fe" would
    // be read as one number.
    const std::string utf8 = "Stra\xC3\x9F"
                             "e \xC3\xA4\xC3\xB6\xC3\xBC \xE2\x82\xAC"; // Straße äöü €
    struct Row {
        int codePage;
        std::string bytes;
    } rows[] = {{1252, "Stra\xDF"
                       "e \xE4\xF6\xFC \x80"},
                {65001, utf8}};
    for (const auto& r : rows) {
        auto codec = TextCodec::create(r.codePage, nullptr);
        ASSERT_TRUE(codec);
        std::string out, back;
        // Starts as true, so the check below fails unless the call resets it.
        bool cut = true;
        ASSERT_TRUE(codec->fromUtf8(utf8, 254, out, &cut));
        EXPECT_FALSE(cut);
        EXPECT_EQ(out, r.bytes);
        ASSERT_TRUE(codec->toUtf8(out, back));
        EXPECT_EQ(back, utf8);
    }
    auto cp850 = TextCodec::create(850, nullptr);
    std::string out;
    EXPECT_FALSE(cp850->fromUtf8("\xE2\x82\xAC", 10, out, nullptr)); // no euro sign in CP850
    auto utf = TextCodec::create(65001, nullptr);
    bool cut = false;
    // "aä" takes three bytes. The limit of 2 falls inside the ä, which is left out whole, so one
    // byte remains.
    ASSERT_TRUE(utf->fromUtf8("a\xC3\xA4", 2, out, &cut));
    EXPECT_EQ(out, "a");
    EXPECT_TRUE(cut);
    std::string bad;
    EXPECT_FALSE(utf->toUtf8("\xFF\xFE", bad)); // not UTF-8 in a table that says it is
    auto undeclared = TextCodec::create(0, nullptr);
    ASSERT_TRUE(undeclared->toUtf8("\xE4", bad)); // legacy byte taken as Windows-1252
    EXPECT_EQ(bad, "\xC3\xA4");
    EXPECT_EQ(TextCodec::create(4711, nullptr), nullptr);
}

// Every failure code has a German and an English text taking the file name and the detail.
TEST(FormatMessages, EveryErrorCodeHasItsTexts) {
    std::string store = shapetest_readMessages();
    for (int code = 1; code <= static_cast<int>(ErrorCode::BadGeometry); ++code) {
        for (const char* lang : {"DE", "EN"}) {
            // The newline is part of the searched head, otherwise code 1 would also match a head
            // of code 10.
            std::string head = std::string("---- ") + lang + " ShpFormat " + std::to_string(code) + "\n";
            std::size_t at = store.find(head);
            ASSERT_NE(at, std::string::npos) << head;
            std::size_t b = at + head.size();
            std::string text = store.substr(b, store.find('\n', b) - b);
            std::size_t first = text.find("%s");
            ASSERT_NE(first, std::string::npos) << text;
            // Each search goes on two characters behind the last "%s", so the line needs a second
            // one and may have no "%" after it.
            EXPECT_NE(text.find("%s", first + 2), std::string::npos) << text;
            EXPECT_EQ(text.find('%', text.find("%s", first + 2) + 2), std::string::npos) << text;
        }
    }
}
