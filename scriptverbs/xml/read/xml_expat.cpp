#include "xml_expat.h"

// The library is built with DTD support; its header declares the entity limits only when told so.
#ifndef XML_DTD
#define XML_DTD
#endif
#include <expat.h>

#include <cstring>

namespace tervalo::xml {

namespace {
XML_Parser P(void* p) { return static_cast<XML_Parser>(p); }

void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** attributes) {
    static_cast<XmlHandler*>(data)->startElement(name, attributes);
}
void XMLCALL onEnd(void* data, const XML_Char* name) { static_cast<XmlHandler*>(data)->endElement(name); }
void XMLCALL onText(void* data, const XML_Char* text, int length) {
    static_cast<XmlHandler*>(data)->characterData(text, length);
}

// Entities may expand to at most this many times their own size once this many bytes have been produced.
constexpr float kMaximumAmplification = 50.0f;
constexpr unsigned long long kActivationBytes = 1ull << 20;
} // namespace

XmlParser::XmlParser(XmlHandler& handler) {
    XML_Parser p = XML_ParserCreate(nullptr);
    if (!p) return;
    XML_SetUserData(p, &handler);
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
    if (code == XML_ERROR_ABORTED && stopped_) return false;
    if (status == XML_STATUS_SUSPENDED) return true;
    failed_ = true;
    const XML_LChar* text = XML_ErrorString(code);
    errorText_ = text ? text : "unknown error";
    errorLine_ = XML_GetCurrentLineNumber(P(parser_));
    return false;
}

bool XmlParser::feed(const char* data, std::size_t length, bool final) {
    if (!parser_ || failed_ || stopped_) return false;
    // A stop asked for while this piece runs ends the parse after it: the piece is given whole.
    bool ok = check(XML_Parse(P(parser_), data, static_cast<int>(length), final ? XML_TRUE : XML_FALSE));
    return ok && !stopped_;
}

bool XmlParser::parseText(const char* text, std::size_t length) { return feed(text, length, true); }

bool XmlParser::parseFile(std::FILE* file, bool fromFirstTag) {
    char piece[4096];
    bool first = true;
    while (true) {
        std::size_t n = std::fread(piece, 1, sizeof piece, file);
        bool final = n < sizeof piece;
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
    if (!parser_ || stopped_) return;
    stopped_ = true;
    XML_StopParser(P(parser_), XML_FALSE);
}

unsigned long XmlParser::currentLine() const { return parser_ ? XML_GetCurrentLineNumber(P(parser_)) : 0; }

} // namespace tervalo::xml
