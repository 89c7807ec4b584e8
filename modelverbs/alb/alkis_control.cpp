// The control files of the ALKIS-ALB commands (see alkis_control.h).
#include "alkis_control.h"

#include <sys/stat.h>

namespace alb {

using tervalo::converters::mapping::maptab_close;
using tervalo::converters::mapping::maptab_findRow2;
using tervalo::converters::mapping::maptab_openTabs;
using tervalo::converters::mapping::MappingRow;

// Closes only what open() has opened; before that, table_ is merely zero-initialised.
AlkisAlbControlFile::~AlkisAlbControlFile() {
    if (open_) maptab_close(&table_);
}

bool AlkisAlbControlFile::open(WorkFile* ctx, int argc, char** argv, const char* switchName, const char* defaultName) {
    ctx_ = ctx;
    std::string name = defaultName;
    const char* given = SYShasValueSwitchText(argc, argv, switchName);
    // A switch with an empty text counts as not given, and the default name stands.
    if (given && *given) name = given;
    char dir[2000] = "";
    DBgetVariableText(ctx, "PLM$PARAMETER", dir, "", 2, sizeof dir);
    char full[CORE_PATH_MAX] = "";
    SYSfullPath("PLM$PARAMETER", nullptr, name.c_str(), ".LOG", full, DBgetPath(2), DBgetPath(2, dir, 0), 0,
                sizeof full);
    path_ = full;
    // The mapping-table library makes an empty table of a file that is not there; the commands would then
    // report every row as missing and do nothing, so a missing control file is refused here.
    struct stat st {};
    // path_ is already set here so that the message can name it; a directory is refused like a
    // missing file.
    if (path_.empty() || stat(path_.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        SYSmessageEx(ctx, "tavexRead", 1, MSG_WARNING, nullptr, path_.c_str());
        return false;
    }
    maptab_openTabs(&table_, path_.c_str(), ctx, 0);
    // Set last, because row(), attributeName() and the destructor touch table_ only when it is
    // true.
    open_ = true;
    return true;
}

// The library counts columns from 0: 0 and 1 are words 1 and 2, and attributeName passes 2 for
// word 3.
MappingRow* AlkisAlbControlFile::row(const char* keyword, const char* second) {
    return open_ ? maptab_findRow2(&table_, 0, keyword, 1, second) : nullptr;
}

void AlkisAlbControlFile::notFound(const char* keyword, const char* second, const char* label) {
    IOwprintf(DBgetIOpipes(ctx_), "Fehler: w1=%s %s=%s nicht im Logfile gefunden !\n", keyword, label, second);
}

// True says only that the row exists; with fewer than three words `value` stays empty, which
// callers using atoi read as 0.
bool AlkisAlbControlFile::word3(const char* keyword, const char* second, bool report, std::string& value) {
    value.clear();
    MappingRow* r = row(keyword, second);
    if (!r) {
        if (report) notFound(keyword, second, "w2");
        return false;
    }
    if (r->wordCount >= 3 && r->words[2]) value = r->words[2];
    return true;
}

// Stricter than word3: an empty name counts as failure. A row found without a fourth word gives
// false and no message, even when `report` is set.
bool AlkisAlbControlFile::attributeName(bool report, const char* controlName, std::string& name) {
    name.clear();
    MappingRow* r = open_ ? maptab_findRow2(&table_, 0, "ATR_PAR", 2, controlName) : nullptr;
    if (!r) {
        if (report) notFound("ATR_PAR", controlName, "w3");
        return false;
    }
    if (r->wordCount >= 4 && r->words[3]) name = r->words[3];
    return !name.empty();
}

std::vector<std::string> AlkisAlbControlFile::rowWords(const char* keyword, const char* second, std::size_t most,
                                                       bool report) {
    std::vector<std::string> words;
    MappingRow* r = row(keyword, second);
    if (!r || r->wordCount < 3) {
        if (report) notFound(keyword, second, "w2");
        return words;
    }
    // A null word becomes an empty one, so the words after it keep their positions.
    for (int i = 0; i < r->wordCount && words.size() < most; ++i)
        words.emplace_back(r->words[i] ? r->words[i] : "");
    return words;
}

// Example: with 7 words and `last` 4 the search starts at index 3 and covers words 4 to 7; a row
// shorter than `last` is searched whole. `from` must be at least 1, since 0 would wrap around in
// the subtraction and nothing would be found.
bool hasKeyword(const std::vector<std::string>& words, const char* keyword, std::size_t last, std::size_t from) {
    std::size_t start = last && words.size() > last ? words.size() - last : 0;
    if (start < from - 1) start = from - 1;
    for (std::size_t i = start; i < words.size(); ++i)
        if (words[i] == keyword) return true;
    return false;
}

} // namespace alb
