/*
 * Wraps an Expat parser so that errors, stops and limits are kept in one place. Data goes in
 * through `feed`, Expat calls the static callbacks, and these reach the handler through the event
 * methods of the object set as user data. Once `failed_` is set, events are held back and further
 * pieces are refused, so the first error is the one that stays.
 */
#include "xml_expat.h"

// The library is built with DTD support; its header declares the entity limits only when told so.
#ifndef XML_DTD
#define XML_DTD
#endif
#include <expat.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace tervalo::xml {

namespace {
XML_Parser P(void* p) { return static_cast<XML_Parser>(p); }

void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** attributes) {
    static_cast<XmlParser*>(data)->startEvent(name, attributes);
}
void XMLCALL onEnd(void* data, const XML_Char* name) {
    static_cast<XmlParser*>(data)->endEvent(name);
}
void XMLCALL onText(void* data, const XML_Char* text, int length) {
    static_cast<XmlParser*>(data)->textEvent(text, length);
}

// Entities may expand to at most this many times their own size once this many bytes have been produced.
constexpr float kMaximumAmplification = 50.0f;
constexpr unsigned long long kActivationBytes = 1ull << 20;
} // namespace

// The parser is stored only when fully set up; if Expat cannot create one, `valid()` is false and
// `feed` refuses every piece. Expat keeps the address of this object, which therefore must not
// move.
XmlParser::XmlParser(XmlHandler& handler) : handler_(handler) {
    XML_Parser p = XML_ParserCreate(nullptr);
    if (!p) return;
    XML_SetUserData(p, this);
    XML_SetElementHandler(p, onStart, onEnd);
    XML_SetCharacterDataHandler(p, onText);
    XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetBillionLaughsAttackProtectionMaximumAmplification(p, kMaximumAmplification);
    XML_SetBillionLaughsAttackProtectionActivationThreshold(p, kActivationBytes);
    parser_ = p;
}

XmlParser::~XmlParser() {
    if (parser_) XML_ParserFree(P(parser_));
}

bool XmlParser::check(int status) {
    if (status == XML_STATUS_OK) return true;
    XML_Error code = XML_GetErrorCode(P(parser_));
    // Expat reports a requested stop as an aborted parse. A stop is no error, and after `refuse`
    // the text and line are already set, so neither may be overwritten with Expat's own message.
    if (code == XML_ERROR_ABORTED && (stopped_ || failed_)) return false;
    if (status == XML_STATUS_SUSPENDED) return true;
    failed_ = true;
    const XML_LChar* text = XML_ErrorString(code);
    errorText_ = text ? text : "unknown error";
    errorLine_ = XML_GetCurrentLineNumber(P(parser_));
    return false;
}

void XmlParser::refuse(const std::string& text) {
    if (failed_) return;
    failed_ = true;
    errorText_ = text;
    errorLine_ = currentLine();
    XML_StopParser(P(parser_), XML_FALSE);
}

void XmlParser::startEvent(const char* name, const char** attributes) {
    // Expat may still deliver the end of an empty element after it was told to stop, so the event
    // methods test `failed_` themselves.
    if (failed_) return;
    for (const char** a = attributes; a && a[0]; a += 2)
        if (a[1] && std::strlen(a[1]) > kMaxAttribute)
            return refuse("Attributwert " + std::string(a[0]) + " l\xc3\xa4nger als " +
                          std::to_string(kMaxAttribute) + " Bytes");
    handler_.startElement(name, attributes);
}

void XmlParser::endEvent(const char* name) {
    if (!failed_) handler_.endElement(name);
}

void XmlParser::textEvent(const char* text, int length) {
    if (!failed_) handler_.characterData(text, length);
}

bool XmlParser::feed(const char* data, std::size_t length, bool final) {
    if (!parser_ || failed_ || stopped_) return false;
    if (interrupted_ && interrupted_(interruptData_)) {
        refuse("Abbruch durch den Benutzer");
        return false;
    }
    // A stop asked for while this piece runs ends the parse after it: the piece is given whole.
    bool ok = check(XML_Parse(P(parser_), data, static_cast<int>(length), final ? XML_TRUE : XML_FALSE));
    return ok && !stopped_ && !failed_;
}

bool XmlParser::feedPieces(const char* data, std::size_t length, bool final) {
    // The loop runs at least once, so an empty text still reaches Expat as a final piece and fails
    // there as a document without elements. A text of 2.5 MiB goes in three pieces, of which only
    // the last is final.
    do {
        std::size_t n = std::min(length, kPiece);
        if (!feed(data, n, final && n == length)) return false;
        data += n;
        length -= n;
    } while (length);
    return true;
}

bool XmlParser::parseText(const char* text, std::size_t length) {
    return feedPieces(text, length, true);
}

bool XmlParser::parseFile(std::FILE* file, bool fromFirstTag) {
    std::vector<char> buffer(kPiece);
    char* piece = buffer.data();
    bool first = true;
    while (true) {
        std::size_t n = std::fread(piece, 1, kPiece, file);
        // Decided before the bytes ahead of the first "<" are taken off, or a shortened full piece
        // would pass for the end. A file of exactly kPiece bytes ends with a second, empty piece.
        bool final = n < kPiece;
        const char* start = piece;
        if (first && fromFirstTag) {
            const char* lt = static_cast<const char*>(std::memchr(piece, '<', n));
            if (lt) {
                n -= static_cast<std::size_t>(lt - piece);
                start = lt;
            }
        }
        first = false;
        if (!feed(start, n, final)) return false;
        if (final) return true;
    }
}

void XmlParser::stop() {
    // A repeated call does nothing, so a handler may ask more than once.
    if (!parser_ || stopped_) return;
    stopped_ = true;
    XML_StopParser(P(parser_), XML_FALSE);
}

unsigned long XmlParser::currentLine() const { return parser_ ? XML_GetCurrentLineNumber(P(parser_)) : 0; }

} // namespace tervalo::xml
