// The control files of the ALKIS-ALB commands: mapping tables named by a switch (or a default name) with the
// extension ".LOG" in the directory of "PLM$PARAMETER"; rows found by their first word together with their
// second or third word, compared without regard to letter case.
#pragma once

#include <string>
#include <vector>

#include "core.h"
#include "mapping_table.h"

namespace alb {

class AlkisAlbControlFile {
  public:
    AlkisAlbControlFile() = default;
    ~AlkisAlbControlFile();
    AlkisAlbControlFile(const AlkisAlbControlFile&) = delete;
    AlkisAlbControlFile& operator=(const AlkisAlbControlFile&) = delete;

    // Opens the file that the switch names, else the default one. A file that does not exist is reported
    // (message 1 of "tavexRead" with the path) and gives false.
    bool open(WorkFile* ctx, int argc, char** argv, const char* switchName, const char* defaultName);
    const std::string& path() const { return path_; }

    // Word 3 of the row whose words 1 and 2 are the keyword and the second word.
    bool word3(const char* keyword, const char* second, bool report, std::string& value);
    // Word 4 of the ATR_PAR row whose word 3 is the control name: the work-file attribute name.
    bool attributeName(bool report, const char* controlName, std::string& name);
    // The words of the row whose words 1 and 2 match (at most `most`); empty when there is none or when it
    // has fewer than three words (reported then when `report`).
    std::vector<std::string> rowWords(const char* keyword, const char* second, std::size_t most, bool report);
    // The row whose words 1 and 2 match, none when there is none.
    tervalo::converters::mapping::MappingRow* row(const char* keyword, const char* second);

  private:
    void notFound(const char* keyword, const char* second, const char* label);

    WorkFile* ctx_ = nullptr;
    tervalo::converters::mapping::MappingTable table_{};
    bool open_ = false;
    std::string path_;
};

// Whether a keyword (exact case) stands among the last `last` words of a row (all words when `last` is 0,
// from word `from` on, counted from 1).
bool hasKeyword(const std::vector<std::string>& words, const char* keyword, std::size_t last, std::size_t from = 1);

} // namespace alb
