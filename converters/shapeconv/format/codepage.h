// Code pages of dBASE tables: the language driver byte, the ".cpg" file, and iconv conversion
// between a table's code page and the UTF-8 texts of the system.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace tervalo::converters::shapeconv::format {

constexpr int CODEPAGE_UTF8 = 65001;

// Windows code page of a dBASE language driver number, 0 for a number the table does not name.
int dbf_codePageOfLanguage(int languageDriver);
// The language driver number we write for a code page (the first of the table), 0 when there is none.
int dbf_languageOfCodePage(int codePage);
// Code page named by the text of a ".cpg" file as GDAL reads it ("UTF-8", "1252", "CP1252", "ANSI 1252",
// "8859-1", "88591", "ISO-8859-15", and the names iconv knows such as "LATIN1", "BIG5", "KOI8-R"); 0 when the
// text names none we know (an empty one names none).
int codePageFromCpgText(std::string_view text);
// The text we write into a ".cpg" file for a code page ("UTF-8", "1252", "8859-1").
std::string cpgTextOfCodePage(int codePage);
// iconv's name of a code page, or an empty text for one we do not support.
std::string iconvNameOfCodePage(int codePage);

// True when the text is valid UTF-8 (ASCII included).
bool isValidUtf8(std::string_view text);
// True when the text is valid UTF-8 and holds at least one multi-byte character.
bool hasMultiByte(std::string_view text);
// Length of the longest prefix of at most `limit` bytes that does not split a UTF-8 character.
std::size_t utf8CutLength(std::string_view text, std::size_t limit);

// A two-way converter for one code page. Texts inside the system are UTF-8; a text handed to
// fromUtf8 that is not valid UTF-8 is taken as legacy Windows-1252 bytes first.
class TextCodec {
  public:
    // Code page 0 means "undeclared": reads take valid UTF-8 as UTF-8 and anything else as
    // Windows-1252; writes store UTF-8 unchanged.
    static std::unique_ptr<TextCodec> create(int codePage, std::string* error);
    ~TextCodec();
    TextCodec(const TextCodec&) = delete;
    TextCodec& operator=(const TextCodec&) = delete;

    int codePage() const { return codePage_; }
    // Table bytes to UTF-8. False when the bytes are not valid in the code page.
    bool toUtf8(std::string_view bytes, std::string& out);
    // UTF-8 to table bytes, cut to at most `maxBytes` bytes without splitting a character;
    // `truncated` tells whether anything was cut. False when a character has no form in the page.
    bool fromUtf8(std::string_view utf8, std::size_t maxBytes, std::string& out, bool* truncated);

  private:
    TextCodec() = default;
    int codePage_ = 0;
    void* toUtf8_ = nullptr;     // iconv_t
    void* fromUtf8_ = nullptr;   // iconv_t
    void* fromLegacy_ = nullptr; // iconv_t CP1252 -> UTF-8 for legacy inputs
};

} // namespace tervalo::converters::shapeconv::format
