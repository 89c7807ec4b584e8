// The one Expat parser behind XMLparse, XMLread and NASparse against documents that try to take it: a
// long attribute, a user's break in the middle of a large file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "read/xml_expat.h"

using tervalo::xml::XmlHandler;
using tervalo::xml::XmlParser;

namespace {

struct Counting : XmlHandler {
    int elements = 0;
    std::size_t longest = 0;
    XmlParser* parser = nullptr;
    void startElement(const char*, const char** attributes) override {
        ++elements;
        for (const char** a = attributes; a[0]; a += 2)
            longest = std::max(longest, std::string(a[1]).size());
    }
    void endElement(const char*) override {}
    void characterData(const char*, int) override {}
};

// A temporary file with the document; closed and removed with the holder.
struct Document {
    std::FILE* file = std::tmpfile();
    explicit Document(const std::string& text) {
        std::fwrite(text.data(), 1, text.size(), file);
        std::rewind(file);
    }
    ~Document() { std::fclose(file); }
};

std::string withAttribute(std::size_t length) {
    return "<?xml version='1.0'?><a><b v='" + std::string(length, 'x') + "'/><c/></a>";
}

} // namespace

// An attribute of a few megabytes is read whole (in few large pieces, so its time grows with its length);
// one past the bound ends the parse with an error instead of being handed on.
TEST(ExpatParser, LongAttributesAreReadWholeOrRefusedPastTheBound) {
    Counting ok;
    XmlParser parser(ok);
    Document fits(withAttribute(3 << 20));
    EXPECT_TRUE(parser.parseFile(fits.file)) << parser.errorText();
    EXPECT_EQ(ok.longest, std::size_t{3} << 20);
    EXPECT_EQ(ok.elements, 3);

    Counting refused;
    XmlParser bounded(refused);
    Document tooLong(withAttribute(XmlParser::kMaxAttribute + 1));
    EXPECT_FALSE(bounded.parseFile(tooLong.file));
    EXPECT_TRUE(bounded.failed());
    EXPECT_NE(bounded.errorText().find("Attributwert v"), std::string::npos) << bounded.errorText();
    EXPECT_EQ(refused.longest, 0u) << "nothing of it reached the handler";
    EXPECT_EQ(refused.elements, 1) << "no event after the refusal";

    Counting text;
    XmlParser inMemory(text);
    std::string doc = withAttribute(XmlParser::kMaxAttribute + 1);
    EXPECT_FALSE(inMemory.parseText(doc.data(), doc.size()));
    EXPECT_NE(inMemory.errorText().find("Attributwert v"), std::string::npos);
}

// A break (Ctrl-C sets the session's user break, SIGTERM its end) is asked for between pieces: the parse of a
// large document ends soon after it, with an error, not at the end of the file.
TEST(ExpatParser, ABreakEndsTheParseBetweenPieces) {
    std::string doc = "<?xml version='1.0'?><a>";
    while (doc.size() < 4 * XmlParser::kPiece)
        doc += "<b k='1'>text</b>";
    doc += "</a>";
    for (bool inMemory : {false, true}) {
        Counting counting;
        XmlParser parser(counting);
        parser.stopWhen([](void* c) { return static_cast<Counting*>(c)->elements > 0; }, &counting);
        Document file(doc);
        bool ok = inMemory ? parser.parseText(doc.data(), doc.size()) : parser.parseFile(file.file);
        EXPECT_FALSE(ok);
        EXPECT_TRUE(parser.failed());
        EXPECT_EQ(parser.errorText(), "Abbruch durch den Benutzer");
        int total = static_cast<int>(4 * XmlParser::kPiece / 17);
        EXPECT_GT(counting.elements, 0);
        EXPECT_LT(counting.elements, total / 2) << "ended after the first piece";
    }
}
