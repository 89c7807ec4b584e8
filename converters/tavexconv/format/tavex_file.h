// TAVEX files (".tvq"): line-oriented text files of feature objects. Per object a block
//
//   FACDEF                      opens the block; data lines right after it are object coordinates
//   ATTSEG = <class>            opens the attribute section and names the class (third word)
//   <number> <name> [word]:<value>   attribute lines
//   PICTURE                     closes the attributes; data lines right after it are base points
//   LINE = <name> / ARC / SPLINE / ARROW / SYLINE   followed by point lines "x y"
//   CIR = <name>                pairs of lines: the centre "x y", then the radius
//   SYMB = <name> [ANGLE = a]   point lines
//   TEXT = <name> [REFPOS/JUST/ANGLE/SIZE]   a point line, then content lines "'text'"
//   FTEXT = <name> [REFPOS/ANGLE/SIZE] FLDID = n   point lines; the text is attribute n
//   SHADE = <name> ... SHADE    the line elements between form a shaded part
//   ENDFAC
//
// This layer never calls the core: it cuts a file into classified lines and reads the values of a line,
// so the readers of the work-file side, the tests, the fuzz target and the writer share one reading.
// TavexWriter writes blocks that this reader reads back as written, and refuses what it could not.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tervalo::converters::tavexconv::format {

constexpr int TAVEX_LINE_MAX = 511;        // characters of one read line; a longer line continues
constexpr int TAVEX_MAX_COORDINATES = 99;  // object coordinates or base points of a block
constexpr int TAVEX_MAX_ATTRIBUTES = 511;  // attribute records of an object
constexpr int TAVEX_NAME_MAX = 255;        // class, attribute, element names; attribute values
constexpr int TAVEX_REFPOS_MAX = 8;
constexpr int TAVEX_SIZE_MAX = 79;
constexpr int TAVEX_TEXT_MAX = 78;         // characters of a text content line between its delimiters

// The kind of a line, in the order in which the keywords are tried (as case-blind prefixes).
enum class TavexKind : int {
    Data = 0,
    Comment, // "*"
    Facdef,
    Endfac,
    Attseg,
    Picture,
    Line,
    Arc,
    Cir,
    Spline,
    Arrow,
    Symb,
    Ftext,
    Text,
    Refpos,
    Just,
    Angle,
    Size,
    Fldid,
    Shade,
    Syline,
};

// The keyword of a kind ("LINE"), "" for data lines.
const char* tavex_keywordName(TavexKind kind);
// True for LINE, ARC, CIR, SPLINE, ARROW and SYLINE: the elements that make strings.
bool tavex_isLineElement(TavexKind kind);
// The kind of a line (its line end already cut): a digit first is data, else the first keyword that the
// line begins with, else data.
TavexKind tavex_classify(std::string_view line);

// One line as the reader hands it on: its number (from 1, blank lines counted), its text without the line
// end (a trailing CR of a file written on Windows is cut too) and its kind.
struct TavexLine {
    int number = 0;
    std::string text;
    TavexKind kind = TavexKind::Data;
};

// Reads lines from a file or from memory. A line of more than TAVEX_LINE_MAX characters is cut there and
// its rest read as the next line; lines that hold no character above the blank are passed over (their
// numbers are still counted).
class TavexLineReader {
  public:
    explicit TavexLineReader(std::FILE* file);
    explicit TavexLineReader(std::string_view text);
    // The next line that is not blank; false at the end of the input or on a read error.
    bool next(TavexLine& line);
    // Like next, but blank lines are handed on as well (kind Data, empty text).
    bool nextAny(TavexLine& line);
    bool failed() const { return failed_; } // a read error of the file ended the input
    int lineNumber() const { return number_; }

  private:
    bool readPiece(std::string& out);
    std::FILE* file_ = nullptr;
    std::string_view text_;
    std::size_t pos_ = 0;
    int number_ = 0;
    bool failed_ = false;
    std::vector<char> buffer_;
};

// The value of a keyword line: after the first "=" up to the next "=" or the end, leading blanks and tabs
// removed, cut at the first control character other than a tab, at most `maxLength` characters. Empty
// without "=".
std::string tavex_keywordValue(std::string_view line, int maxLength = TAVEX_NAME_MAX);
// The blank-separated word `index` (from 0) of a line, "" when the line has fewer words.
std::string tavex_word(std::string_view line, int index, int maxLength = TAVEX_NAME_MAX);
// The two numbers of a point line "x y" (more words may follow). False unless both are finite numbers.
bool tavex_readPoint(std::string_view line, double* x, double* y);
// The one number of a radius line. False unless it is a finite number.
bool tavex_readNumber(std::string_view line, double* value);
// An object coordinate or base point kept as text: leading blanks removed, runs of blanks made one.
std::string tavex_normalisePoint(std::string_view line);

// An attribute line "number name [word]:value".
struct TavexAttributeLine {
    int number = 0;
    std::string name;
    std::string value; // as it stands after the colon, at most TAVEX_NAME_MAX characters
    int words = 0;     // words before the colon (2 or 3 when read)
};
enum class TavexAttributeResult : int {
    Ok = 0,
    NoColon,       // no ":" on the line
    TooFewWords,   // fewer than two words before the colon, or the first is no integer
};
TavexAttributeResult tavex_readAttribute(std::string_view line, TavexAttributeLine* out);

// The content of a TEXT content line: the characters between its first and its last character, at most
// TAVEX_TEXT_MAX; empty when there is none between them.
std::string tavex_textContent(std::string_view line);
// The SIZE value with its blanks removed.
std::string tavex_sizeText(std::string_view value);
// The text height of a SIZE value: the number from its second character (blanks removed), times 100,
// rounded. 0 when no number follows.
int tavex_sizeHeight(std::string_view value);
// A whole number of degrees (ANGLE) or an attribute number (FLDID): the leading integer, 0 when none.
int tavex_intValue(std::string_view value);
// The case suffix of a 16-character identifier: two characters that encode which of the characters 6 to 10
// and 11 to 15 are lower-case letters, so that the value stays unique when compared without case. Other
// values are answered unchanged.
std::string tavex_caseSuffixed(std::string_view value);

// ---- Writing ----
// A block writer. Every call checks that what it writes reads back as the same value (names one word
// beginning with a letter, no "=", ":" or control characters where the reader would cut them, lengths
// within the limits above, finite numbers); a call that could not answers false, writes nothing and keeps
// the reason in error(). The text is collected in text() or, with a file, written as it grows.
class TavexWriter {
  public:
    TavexWriter() = default;
    explicit TavexWriter(std::FILE* file) : file_(file) {}

    bool comment(std::string_view text);
    // FACDEF and its object coordinates.
    bool beginObject(const std::vector<std::pair<double, double>>& coordinates = {});
    // ATTSEG = class.
    bool attributes(std::string_view className);
    // "number name:value" (the value written as it is, read back as it is).
    bool attribute(int number, std::string_view name, std::string_view value);
    // PICTURE and its base points.
    bool picture(const std::vector<std::pair<double, double>>& basePoints = {});
    // An element line: LINE, ARC, CIR, SPLINE, ARROW, SYLINE, SYMB, TEXT, FTEXT or SHADE = name.
    bool element(TavexKind kind, std::string_view name);
    // A modifier line: REFPOS, JUST, ANGLE, SIZE or FLDID = value.
    bool modifier(TavexKind kind, std::string_view value);
    bool point(double x, double y);
    bool radius(double r);
    // A content line of a TEXT element, written between double quotes.
    bool textContent(std::string_view text);
    bool endObject();

    const std::string& text() const { return text_; }
    const std::string& error() const { return error_; }
    bool failed() const { return failed_; } // a file write failed

  private:
    bool put(const std::string& line);
    bool refuse(const std::string& why);
    std::FILE* file_ = nullptr;
    std::string text_;
    std::string error_;
    bool failed_ = false;
};

// A number as the writer writes it: the shortest text that reads back as the same double.
std::string tavex_numberText(double value);

} // namespace tervalo::converters::tavexconv::format
