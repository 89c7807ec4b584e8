/*
 * Reads and extends text files made of lines of blank-separated words, where a word in double
 * quotes may hold blanks. controlfile_readLines turns a file into ControlLine values, and the
 * lookups walk through these in file order, picking words by position. One use keeps the numbers
 * of each plan and appends a line for a plan not found; the other ties table files and field names
 * to attribute types and names, and can append lines for fields that have none. Several lookups
 * take lines already read, so a caller must read the file again to see lines appended since.
 */
#include "control_file.h"

#include "file_open.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace tervalo::converters::shapeconv::format {

namespace {

// Bytes kept of one line; what lies beyond is dropped, both when reading and when splitting.
constexpr std::size_t kLineLimit = 1000;
// Reading stops quietly after this many lines, so later ones have no effect.
constexpr int kMaxLines = 19999;

bool equalsCaseBlind(const std::string& a, const std::string& b) {
    // The sizes must agree first: strncasecmp looks only at the first a.size() characters, so "ab"
    // would otherwise equal "abc".
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

bool startsCaseBlind(const std::string& text, const char* prefix) {
    return strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

std::string baseName(const std::string& path) {
    std::size_t s = path.find_last_of("/\\");
    return s == std::string::npos ? path : path.substr(s + 1);
}

// The file word names the table: compared whole (case-blind), as a path or by its last component.
bool sameTable(const std::string& word, const std::string& fileName) {
    // A word such as "C:\data\ROADS.DBF" matches "roads.dbf". Two full paths with different
    // directories also match when their last components agree.
    return equalsCaseBlind(word, fileName) || equalsCaseBlind(baseName(word), baseName(fileName));
}

// Reads "(n)" or "(n,m)" behind a keyword; answers how many numbers were read.
int parseParens(const char* p, int* a, int* b) {
    if (*p != '(') return 0;
    char* end = nullptr;
    // The value is held to 0 to 100000 before it is narrowed to int. "(12,3)" stores 12 and 3 and
    // answers 2; "(12,)" stores only 12, answers 1 and leaves `b` as it was.
    long v = std::strtol(p + 1, &end, 10);
    if (end == p + 1) return 0;
    *a = static_cast<int>(v < 0 ? 0 : v > 100000 ? 100000 : v);
    if (*end == ',') {
        char* e2 = nullptr;
        long w = std::strtol(end + 1, &e2, 10);
        if (e2 != end + 1) {
            *b = static_cast<int>(w < 0 ? 0 : w > 100 ? 100 : w);
            return 2;
        }
    }
    return 1;
}

bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Builds the line in the word order the lookups expect: key, quoted file, ATR, field, type,
// attribute name. A text field NAME of width 20 in roads.dbf gives 1 "roads.dbf" ATR NAME
// ATTRIBUT_TYP_TEXT(20) NAME. The attribute name is at first the field name itself.
std::string attributeLineFor(DbfTable* table, int field, const std::string& fileName) {
    char name[12];
    int width = 0, decimals = 0;
    dbf_fieldInfo(table, field, name, &width, &decimals);
    char letter = dbf_fieldLetter(table, field);
    char buf[200];
    switch (letter) {
    case 'C':
        std::snprintf(buf, sizeof buf, "ATTRIBUT_TYP_TEXT(%d)", width);
        break;
    case 'D':
        std::snprintf(buf, sizeof buf, "ATTRIBUT_TYP_DATE");
        break;
    case 'F':
        std::snprintf(buf, sizeof buf, "ATTRIBUT_TYP_DOUBLE(%d,%d)", width, decimals);
        break;
    case 'N':
        // Decimals of an "N" field are kept, or a re-export would turn its values into integers.
        if (decimals > 0)
            std::snprintf(buf, sizeof buf, "ATTRIBUT_TYP_DOUBLE(%d,%d)", width, decimals);
        else
            std::snprintf(buf, sizeof buf, "ATTRIBUT_TYP_LONG(%d)", width);
        break;
    default:
        // An empty text makes shp_extendAttributeFile pass the field over.
        return {};
    }
    return "1 \"" + fileName + "\" ATR " + name + " " + buf + " " + name + "\n";
}

} // namespace

// `words` and `quoted` grow together, so quoted[k] always belongs to words[k]. The flag lets
// callers tell a quoted name from a bare word after the quotes are gone.
ControlLine controlfile_splitLine(const std::string& raw) {
    ControlLine out;
    std::string line = raw.substr(0, kLineLimit);
    std::size_t i = 0, n = line.size();
    while (i < n) {
        while (i < n && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r' || line[i] == '\n'))
            ++i;
        if (i >= n) break;
        std::string w;
        bool q = false;
        // A quote counts only at the start of a word; inside one it is an ordinary character. A
        // pair of quotes with nothing between them gives an empty word that still takes its
        // position.
        if (line[i] == '"') {
            q = true;
            std::size_t e = line.find('"', i + 1);
            // An unclosed quote takes the rest of the line. `i` then becomes n + 1, which ends the
            // outer loop.
            if (e == std::string::npos) e = n;
            w = line.substr(i + 1, e - i - 1);
            i = e + 1;
        } else {
            std::size_t b = i;
            while (i < n && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '\n')
                ++i;
            w = line.substr(b, i - b);
        }
        out.words.push_back(std::move(w));
        out.quoted.push_back(q);
    }
    return out;
}

// False only when the file cannot be opened. An empty file answers true with no lines.
bool controlfile_readLines(const std::string& path, std::vector<ControlLine>& lines, bool* notRegular) {
    lines.clear();
    std::FILE* f = fopenRegular(path, "rb", notRegular);
    if (!f) return false;
    std::string line;
    int c;
    while (static_cast<int>(lines.size()) < kMaxLines) {
        line.clear();
        // Tells an empty line from the end of the file. A blank line yields a ControlLine without
        // words, which is why callers check the word count before indexing; a newline at the very
        // end adds no further line.
        bool any = false;
        while ((c = std::fgetc(f)) != EOF) {
            any = true;
            if (c == '\n') break;
            // The surplus is still read up to the newline, or the tail of a long line would come
            // back as a line of its own.
            if (line.size() < kLineLimit) line.push_back(static_cast<char>(c));
        }
        if (!any) break;
        lines.push_back(controlfile_splitLine(line));
        if (c == EOF) break;
    }
    std::fclose(f);
    return true;
}

// Case-blind for ASCII letters, and the pattern has to cover the whole text. Knows "*", "?",
// classes such as "[a-c]" or "[!x]", and a backslash that takes the next character literally.
bool controlfile_match(const std::string& pattern, const std::string& text) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    // Iterative glob with one backtrack point for "*": linear in practice, never recursive.
    std::size_t p = 0, t = 0, starP = std::string::npos, starT = 0;
    while (t < text.size()) {
        if (p < pattern.size()) {
            char pc = pattern[p];
            if (pc == '*') {
                // Remembers the place behind the star and where its share of the text begins. Only
                // the latest star is kept, because an earlier one never needs to take more once a
                // later one is reached.
                starP = ++p;
                starT = t;
                continue;
            }
            if (pc == '?') {
                ++p;
                ++t;
                continue;
            }
            if (pc == '[') {
                std::size_t q = p + 1;
                bool negate = q < pattern.size() && (pattern[q] == '!' || pattern[q] == '^');
                if (negate) ++q;
                bool hit = false;
                std::size_t start = q;
                // A "]" right after the opening bracket or the negation is a member of the class
                // and does not close it.
                while (q < pattern.size() && (pattern[q] != ']' || q == start)) {
                    char a = lower(pattern[q]);
                    if (q + 2 < pattern.size() && pattern[q + 1] == '-' && pattern[q + 2] != ']') {
                        char b = lower(pattern[q + 2]);
                        if (lower(text[t]) >= a && lower(text[t]) <= b) hit = true;
                        q += 3;
                    } else {
                        if (lower(text[t]) == a) hit = true;
                        ++q;
                    }
                }
                // A class that is never closed leaves `q` at the end of the pattern and matches no
                // character.
                if (q < pattern.size() && hit != negate) {
                    p = q + 1;
                    ++t;
                    continue;
                }
            } else {
                if (pc == '\\' && p + 1 < pattern.size()) pc = pattern[p + 1];
                if (lower(pc) == lower(text[t])) {
                    p += pattern[p] == '\\' && p + 1 < pattern.size() ? 2 : 1;
                    ++t;
                    continue;
                }
            }
        }
        if (starP == std::string::npos) return false;
        // Lets the last star take one more character and tries again from there. With "*.dbf" and
        // "a.b.dbf", the try at the first dot fails on "b" against "d"; the star then grows until
        // the second dot, where the rest fits.
        p = starP;
        t = ++starT;
    }
    // The text is used up; stars left over match nothing, but any other remaining pattern
    // character means no match.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

// "data/roads.shp" gives "data/shape.log". A path without a directory gives a bare "shape.log",
// relative to the working directory.
std::string controlfile_pathBeside(const std::string& path) {
    std::size_t s = path.find_last_of("/\\");
    return s == std::string::npos ? std::string("shape.log") : path.substr(0, s + 1) + "shape.log";
}

// Looks for the plan's own line and, failing that, picks a new key and tries to append a line for
// it. False only when the file can be neither read nor created; a line that could not be added
// still answers true, and `lineAdded` tells the difference.
bool shp_readNumbering(const std::string& controlPath, const std::string& planName, NumberingValues& out,
                       FormatError* error, const std::function<bool(int)>& taken) {
    out = NumberingValues();
    std::vector<ControlLine> lines;
    bool notRegular = false;
    if (!controlfile_readLines(controlPath, lines, &notRegular)) {
        std::FILE* f = notRegular ? nullptr : fopenRegular(controlPath, "w+", &notRegular);
        if (!f) {
            if (error)
                *error = notRegular
                             ? makeError(ErrorCode::NotRegular, controlPath, -1, kNotRegularDetail)
                             : makeError(ErrorCode::CreateFailed, controlPath, -1, std::strerror(errno));
            return false;
        }
        std::fclose(f);
        out.fileCreated = true;
    }
    int highest = 0;
    // Starting values of the five columns behind the key, in the order lineDky, lineDka, symbol,
    // areaDky, areaDka. A new plan takes over whatever the lines before it have left here.
    int values[5] = {9, 0, 1, 1, 1};
    for (const auto& l : lines) {
        if (l.words.size() < 2 || !l.quoted[0]) continue;
        std::vector<int> keys;
        const char* p = l.words[1].c_str();
        // The second word lists keys parted by slashes: "12/13" gives 12 and 13. All of them count
        // towards `highest`, but only the first ten are kept.
        while (*p) {
            char* end = nullptr;
            long v = std::strtol(p, &end, 10);
            if (end == p) break;
            if (v > highest && v < 65535) highest = static_cast<int>(v);
            if (keys.size() < 10) keys.push_back(static_cast<int>(v));
            p = end;
            if (*p != '/') break;
            ++p;
        }
        // Columns a line leaves out keep the values of the line before.
        for (std::size_t k = 0; k < 5 && k + 2 < l.words.size(); ++k) {
            char* end = nullptr;
            long v = std::strtol(l.words[k + 2].c_str(), &end, 10);
            // A word that does not begin with a number ends the columns of this line, so the later
            // ones keep their carried values too. After a line with key 5 and the single column 7,
            // the values are 7, 0, 1, 1, 1.
            if (end == l.words[k + 2].c_str()) break;
            values[k] = static_cast<int>(v);
        }
        // Compared exactly, case included, and the first such line wins. `keys` stays empty if its
        // second word does not begin with a number.
        if (l.words[0] == planName) {
            out.keys = keys;
            out.lineDky = values[0];
            out.lineDka = values[1];
            out.symbol = values[2];
            out.areaDky = values[3];
            out.areaDka = values[4];
            return true;
        }
    }
    int key = highest + 1;
    // With 7 as the highest key, 8 taken and 9 free, the plan gets 9 and `passedOver` holds 8, the
    // first key refused.
    if (taken) {
        while (key < 32767 && taken(key)) {
            if (!out.passedOver) out.passedOver = key;
            ++key;
        }
        if (key >= 32767) { // every key taken: the plain next one, as without the check
            key = highest + 1;
            out.passedOver = 0;
        }
    }
    out.keys = {key};
    out.lineDky = values[0];
    out.lineDka = values[1];
    out.symbol = values[2];
    out.areaDky = values[3];
    out.areaDka = values[4];
    // controlfile_splitLine ends a quoted word at the next quote and knows no escape, and a line
    // break would split the entry. Such a plan gets its key but no line, so a later call will not
    // find it.
    if (planName.find_first_of("\"\r\n") != std::string::npos)
        return true; // cannot be written back as a line
    std::FILE* f = fopenRegular(controlPath, "ab");
    if (!f) return true; // read-only file: the plan still gets its key
    // A line that does not go in whole (a full disk) is taken back: half a line would spoil the next one.
    struct stat before {};
    // The size has to be taken before anything is written, as it is the length the file is cut
    // back to.
    bool sized = fstat(fileno(f), &before) == 0;
    bool written = std::fprintf(f, "\"%s\" %d %d %d %d %d %d \n", planName.c_str(), out.keys[0], out.lineDky,
                                out.lineDka, out.symbol, out.areaDky, out.areaDka) > 0;
    // fprintf may only fill the buffer, so a full disk can show first at the flush. fflush stands
    // on the left so that it runs even after a failed print.
    written = std::fflush(f) == 0 && written;
    if (!written && sized && ftruncate(fileno(f), before.st_size) != 0) sized = false;
    bool closed = std::fclose(f) == 0;
    // Once fclose has failed the descriptor is gone, so the file can be cut back only by its path.
    if (written && !closed && sized) (void)truncate(controlPath.c_str(), before.st_size);
    out.lineAdded = written && closed;
    return true;
}

// Fills only what the word states, so `t` keeps its earlier values elsewhere:
// "ATTRIBUT_TYP_DOUBLE(12)" sets the width and leaves the decimals to the caller. An unknown word
// answers false and leaves `t` untouched.
bool controlfile_parseTypeWord(const std::string& w, AttributeType& t) {
    int a = 0, b = 0;
    // `keywordLength` must equal the length of the prefix just matched, as the parentheses are
    // looked for right behind it.
    auto withWidth = [&](AttributeTypeKind kind, std::size_t keywordLength, bool isDouble) {
        t.kind = kind;
        const char* rest = w.c_str() + keywordLength;
        if (!*rest) {
            t.hasWidth = false;
            t.width = 0;
            return true;
        }
        int got = parseParens(rest, &a, &b);
        t.hasWidth = true;
        // Something follows the keyword but holds no readable number, such as "()": the width
        // falls back to 1, and a double gets 6 decimals.
        if (got == 0) {
            t.width = 1;
            if (isDouble) t.decimals = 6;
        } else {
            t.width = a;
            if (isDouble && got == 2) t.decimals = b;
        }
        if (!isDouble) t.decimals = 0;
        return true;
    };
    if (startsCaseBlind(w, "ATTRIBUT_TYP_TEXT")) return withWidth(AttributeTypeKind::Text, 17, false);
    if (startsCaseBlind(w, "ATTRIBUT_TYP_LONG")) return withWidth(AttributeTypeKind::Integer, 17, false);
    if (startsCaseBlind(w, "ATTRIBUT_TYP_DOUBLE")) return withWidth(AttributeTypeKind::Double, 19, true);
    if (equalsCaseBlind(w, "ATTRIBUT_TYP_DATE")) {
        t.kind = AttributeTypeKind::Date;
        t.hasWidth = true;
        t.width = 8;
        t.decimals = 0;
        return true;
    }
    if (equalsCaseBlind(w, "SKIP_ATTRIBUT")) {
        t.kind = AttributeTypeKind::Skip;
        return true;
    }
    if (startsCaseBlind(w, "ATTRIBUT_ORDER")) {
        t.kind = AttributeTypeKind::Order;
        return true;
    }
    return false;
}

// Neither the key nor the third word is compared, so a line under another key also counts and
// keeps shp_extendAttributeFile from adding one.
bool shp_hasAttributeLine(const std::vector<ControlLine>& lines, const std::string& fileName,
                          const std::string& fieldName) {
    for (const auto& l : lines)
        if (l.words.size() >= 5 && l.quoted[1] && sameTable(l.words[1], fileName) &&
            equalsCaseBlind(l.words[3], fieldName))
            return true;
    return false;
}

// Answers the number of lines added, 0 when there is nothing to add or no file yet, and -1 when
// opening or writing fails. It never creates the file. Fields that already have a line are left
// alone, so an entry changed by hand survives.
int shp_extendAttributeFile(DbfTable* table, const std::string& controlPath, const std::string& fileName) {
    if (!table || !fileExists(controlPath)) return 0;
    std::vector<ControlLine> lines;
    controlfile_readLines(controlPath, lines);
    std::string add;
    int added = 0;
    for (int i = 0; i < dbf_fieldCount(table); ++i) {
        char name[12];
        dbf_fieldInfo(table, i, name, nullptr, nullptr);
        if (shp_hasAttributeLine(lines, fileName, name)) continue;
        std::string line = attributeLineFor(table, i, fileName);
        if (line.empty()) continue;
        add += line;
        ++added;
    }
    if (add.empty()) return 0;
    std::FILE* f = fopenRegular(controlPath, "ab");
    if (!f) return -1;
    bool ok = std::fwrite(add.data(), 1, add.size(), f) == add.size();
    // fclose stands first so that the file is closed even when the write failed; an error that
    // shows only at closing also counts.
    ok = (std::fclose(f) == 0) && ok;
    return ok ? added : -1;
}

// The result has one entry per field, in field order. A field without a matching line keeps its
// own name, which also covers a file that cannot be read.
std::vector<std::string> shp_readAttributeNames(DbfTable* table, const std::string& controlPath,
                                                const std::string& fileName) {
    std::vector<std::string> names;
    std::vector<ControlLine> lines;
    controlfile_readLines(controlPath, lines);
    for (int i = 0; i < dbf_fieldCount(table); ++i) {
        char name[12];
        dbf_fieldInfo(table, i, name, nullptr, nullptr);
        std::string attribute = name;
        // The loop does not stop at a match, so the last fitting line decides.
        for (const auto& l : lines)
            if (l.words.size() >= 6 && l.words[0] == "1" && l.quoted[1] && l.words[2] == "ATR" &&
                sameTable(l.words[1], fileName) && equalsCaseBlind(l.words[3], name))
                attribute = l.words[5];
        names.push_back(attribute);
    }
    return names;
}

// `a` is read as well as written: its name selects the lines and its decimals serve as default.
// Later lines override the type of earlier ones, but a skip once set is not cleared by a type line
// after it.
bool shp_lookupExportAttribute(const std::vector<ControlLine>& lines, int firstKey,
                               const std::string& planName, ExportAttribute& a) {
    bool matched = false;
    std::string key = std::to_string(firstKey);
    std::string table = planName + ".dbf";
    for (const auto& l : lines) {
        if (l.words.size() < 5 || !l.quoted[1]) continue;
        if (!equalsCaseBlind(l.words[0], key) || !sameTable(l.words[1], table) ||
            !equalsCaseBlind(l.words[3], a.name))
            continue;
        AttributeType t;
        // Set beforehand so that a double type without decimals keeps the caller's number.
        t.decimals = a.decimals;
        if (!controlfile_parseTypeWord(l.words[4], t)) continue;
        matched = true;
        switch (t.kind) {
        case AttributeTypeKind::Skip:
            a.skip = true;
            break;
        // An order line changes nothing in `a`, yet it counts as a match in the result.
        case AttributeTypeKind::Order:
        case AttributeTypeKind::None:
            break;
        default:
            a.kind = t.kind;
            a.fixedWidth = t.hasWidth;
            a.width = t.width;
            a.decimals = t.kind == AttributeTypeKind::Double ? t.decimals : 0;
            break;
        }
    }
    return matched;
}

// Here the second word is a pattern for controlfile_match, so one line can serve many tables. The
// last usable line wins, and `type` is untouched when none is found.
bool shp_lookupListedField(const std::vector<ControlLine>& lines, const std::string& tableFileName,
                           const std::string& fieldName, AttributeType& type) {
    bool found = false;
    for (const auto& l : lines) {
        if (l.words.size() < 5 || !l.quoted[1]) continue;
        if (!controlfile_match(l.words[1], tableFileName) || !equalsCaseBlind(l.words[3], fieldName))
            continue;
        AttributeType t;
        if (!controlfile_parseTypeWord(l.words[4], t)) continue;
        if (t.kind == AttributeTypeKind::Skip || t.kind == AttributeTypeKind::Order) continue;
        // A bare keyword gets the same fallback that controlfile_parseTypeWord uses for empty
        // parentheses, so the field always has a stated width.
        if (!t.hasWidth) {
            t.width = 1;
            if (t.kind == AttributeTypeKind::Double) t.decimals = 6;
        }
        type = t;
        found = true;
    }
    return found;
}

// The first LST line whose pattern fits decides alone, and the answer is then true even if no
// field comes out of it. The field names are its fifth word, parted by commas; a name without a
// usable type line is dropped.
bool shp_listedFields(const std::vector<ControlLine>& lines, const std::string& tableFileName,
                      std::vector<FieldDef>& fields) {
    fields.clear();
    for (const auto& l : lines) {
        if (l.words.size() < 5 || !l.quoted[1] || !equalsCaseBlind(l.words[2], "LST")) continue;
        if (!controlfile_match(l.words[1], tableFileName)) continue;
        const std::string& list = l.words[4];
        std::size_t b = 0;
        // "<=" lets an empty list or one with a comma at the end pass once more with an empty
        // name, which is skipped. After the last name `b` is size + 1, and that ends the loop.
        while (b <= list.size()) {
            std::size_t e = list.find(',', b);
            if (e == std::string::npos) e = list.size();
            std::string name = list.substr(b, e - b);
            AttributeType t;
            if (!name.empty() && shp_lookupListedField(lines, tableFileName, name, t)) {
                FieldKind kind = t.kind == AttributeTypeKind::Text      ? FieldKind::Text
                                 : t.kind == AttributeTypeKind::Integer ? FieldKind::Integer
                                 : t.kind == AttributeTypeKind::Double  ? FieldKind::Double
                                                                        : FieldKind::Date;
                // A dBASE date is always stored as eight digits, YYYYMMDD.
                int width = kind == FieldKind::Date ? 8 : t.width;
                fields.push_back(FieldDef{name, kind, width, kind == FieldKind::Double ? t.decimals : 0});
            }
            b = e + 1;
        }
        return true;
    }
    return false;
}

// Adds the fields in the order of the list. False means that no LST line fits, and the table has
// then not been touched, so the caller can still define fields another way.
bool shp_defineListedFields(DbfTable* table, const std::vector<ControlLine>& lines,
                            const std::string& tableFileName) {
    std::vector<FieldDef> fields;
    if (!shp_listedFields(lines, tableFileName, fields)) return false;
    for (const FieldDef& f : fields) {
        int kind = f.kind == FieldKind::Text      ? DBF_TEXT
                   : f.kind == FieldKind::Integer ? DBF_INTEGER
                   : f.kind == FieldKind::Double  ? DBF_DOUBLE
                                                  : DBF_DATE;
        dbf_addField(table, f.name.c_str(), kind, f.width, f.decimals);
    }
    return true;
}

} // namespace tervalo::converters::shapeconv::format
