// ALB register files: fixed-column text lines in code page 850, fields cut by column and converted to UTF-8,
// and the two character maps of ALB texts.
#pragma once

#include <cstdio>
#include <string>

#include "core.h"

namespace alb {

// A line holds at most this many characters; what stands beyond is no field of any record.
constexpr std::size_t kLineLimit = 149;

// One line of an ALB file as read: bytes of the file, without the line end.
struct AlbFileLine {
    std::string raw;

    char at(int column) const {
        return column >= 1 && static_cast<std::size_t>(column) <= raw.size() ? raw[column - 1] : '\0';
    }
    // Columns from..to (counted from 1, both included) as bytes; a field the line does not reach is empty.
    std::string bytes(int from, int to) const;
    // The same field as UTF-8 text.
    std::string field(int from, int to) const;
    // From a column to the end of the line.
    std::string rest(int from) const { return field(from, static_cast<int>(raw.size())); }
    char kind() const { return at(1); }
    char satzart() const { return at(27); }
    int length() const { return static_cast<int>(raw.size()); }
};

// The file, read line by line; a line longer than the limit keeps its first characters.
class AlbReader {
  public:
    explicit AlbReader(const char* path);
    ~AlbReader();
    AlbReader(const AlbReader&) = delete;
    AlbReader& operator=(const AlbReader&) = delete;
    bool ok() const { return file_ != nullptr; }
    // The next line without its line end; false at the end of the file.
    bool next(AlbFileLine& line);
    void rewind();
    // Reads from a byte offset of the file on.
    void seek(long offset);

  private:
    std::FILE* file_ = nullptr;
};

// Code page 850 bytes as UTF-8 (the OEM umlauts among them); bytes that do not convert become '?'.
std::string fromCp850(const std::string& bytes);
// The German reference version of ISO 646 (DIN 66003): [ \ ] { | } ~ as the umlauts and sharp s.
std::string germanCharacters(const std::string& text);

// Field rules of the import.
std::string trim(const std::string& s);       // both sides; blanks only give one blank
std::string trimRight(const std::string& s);  // trailing blanks go
std::string noZeros(const std::string& s);    // leading '0's go; zeros only give "0"
// Cuts a line at its first control character other than TAB.
void cutAtControl(std::string& s);

} // namespace alb
