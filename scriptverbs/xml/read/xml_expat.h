// The one Expat parser behind the XML commands, the NAS import and the NAS conversion tool.
//
// A `XmlParser` owns one Expat parser for one document and hands its events to a `XmlHandler`. It promises:
// - entity expansion is bounded (Expat's protection against exponential entity growth is set explicitly, so a
//   document of nested entities fails with Expat's own error instead of filling the memory);
// - external entities and external DTD subsets are never fetched;
// - an error is kept with Expat's text and the line where it was found; a stop asked for by a handler is no
//   error (`stopped()`): no further event is handed on;
// - time and memory grow linearly with the document: a file is given to Expat in pieces of kPiece bytes
// (Expat
//   scans an unfinished token again with every piece, so small pieces make a long token cost its length
//   squared), and an attribute value longer than kMaxAttribute ends the parse with an error;
// - an interrupt (`stopWhen`, asked between pieces) ends the parse with an error.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace tervalo::xml {

class XmlHandler {
  public:
    virtual ~XmlHandler() = default;
    // attributes: name, value pairs ended by a null name, as Expat gives them.
    virtual void startElement(const char* name, const char** attributes) = 0;
    virtual void endElement(const char* name) = 0;
    virtual void characterData(const char* text, int length) = 0;
};

class XmlParser {
  public:
    static constexpr std::size_t kPiece = 1 << 20;
    static constexpr std::size_t kMaxAttribute = 4 << 20;

    explicit XmlParser(XmlHandler& handler);
    ~XmlParser();
    XmlParser(const XmlParser&) = delete;
    XmlParser& operator=(const XmlParser&) = delete;

    bool valid() const { return parser_ != nullptr; }
    // One piece of the document; `final` on the last. False after an error or a stop.
    bool feed(const char* data, std::size_t length, bool final);
    // A whole text at once.
    bool parseText(const char* text, std::size_t length);
    // A file in pieces of kPiece bytes, the last (shorter) piece marked final. With `fromFirstTag` the first
    // piece starts at its first "<".
    bool parseFile(std::FILE* file, bool fromFirstTag = false);
    // Asked from a handler: no further event comes, and the parse ends without an error.
    void stop();
    // `interrupted(data)` is asked before each piece: true ends the parse with an error (a user's break).
    void stopWhen(bool (*interrupted)(void* data), void* data) {
        interrupted_ = interrupted;
        interruptData_ = data;
    }
    // The events of Expat, checked and handed on to the handler.
    void startEvent(const char* name, const char** attributes);
    void endEvent(const char* name);
    void textEvent(const char* text, int length);

    bool failed() const { return failed_; }
    bool stopped() const { return stopped_; }
    // Expat's error text and the line of the error.
    const std::string& errorText() const { return errorText_; }
    unsigned long errorLine() const { return errorLine_; }
    // The line of the event being handled.
    unsigned long currentLine() const;

  private:
    bool check(int status);
    // Ends the parse with an error of our own.
    void refuse(const std::string& text);
    bool feedPieces(const char* data, std::size_t length, bool final);
    XmlHandler& handler_;
    bool (*interrupted_)(void*) = nullptr;
    void* interruptData_ = nullptr;
    void* parser_ = nullptr;
    bool failed_ = false, stopped_ = false;
    std::string errorText_;
    unsigned long errorLine_ = 0;
};

} // namespace tervalo::xml
