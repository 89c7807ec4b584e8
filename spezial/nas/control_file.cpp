/*
 * Turns the lines of a migration control file into rule lists and picks the key numbers of an
 * object from them. mig_readControlFile builds the path and hands it to mig_readControlFileAt,
 * which reads line by line: a header line switches the section, and other lines go through
 * readEntry to that section's reader, which takes its fields from a FieldCursor. Faulty lines are
 * reported and reading goes on, so the lists may be filled although the result is 1.
 * mig_findClassKeys relies on two things done while reading: later class rules stand first, and
 * their texts are trimmed at the end.
 */
#include "nas/control_file.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "nas/nas_util.h"
#include "support/files.h"

namespace spezial::nas {

namespace {

// Limits in bytes. Too long a line or field makes the line bad, whereas text over kTextLimit is
// merely cut.
constexpr std::size_t kLineLimit = 199;
constexpr std::size_t kFieldLimit = 79;
constexpr std::size_t kTextLimit = 59;

enum class Section { None, Classes, Aggregation, PresentationObjects, PresentationTexts };

// The fields of one entry line, separated by ";" or ",". A field read past the end or longer than its limit
// marks the line bad; an empty field reads as one blank.
class FieldCursor {
  public:
    // Keeps a reference, so the line must outlive the cursor.
    explicit FieldCursor(const std::string& content) : s_(content) {}
    bool next(std::string& field) {
        if (ended_) return bad();
        while (pos_ < s_.size() && s_[pos_] == ' ')
            ++pos_;
        // For "a;" the first call gives a, the second one blank for the empty field after the
        // separator, and the third is bad.
        std::size_t end = s_.find_first_of(";,", pos_);
        if (end == std::string::npos) {
            field = s_.substr(pos_);
            ended_ = true;
        } else {
            field = s_.substr(pos_, end - pos_);
            pos_ = end + 1;
        }
        if (field.size() > kFieldLimit) return bad();
        if (field.empty()) field.assign(1, ' ');
        return true;
    }
    bool isBad() const { return bad_; }
    bool bad() {
        bad_ = true;
        return false;
    }

  private:
    const std::string& s_;
    std::size_t pos_ = 0;
    bool ended_ = false;
    bool bad_ = false;
};

// Text without a leading number, including the blank of an empty field, gives 0; "12abc" gives 12,
// and values beyond int are held at its limits.
int toInt(const std::string& field) {
    errno = 0;
    long v = std::strtol(field.c_str(), nullptr, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

std::string textField(const std::string& field) {
    if (field.size() <= kTextLimit) return field;
    // Steps back from a UTF-8 continuation byte to the start of its character: if a two-byte
    // character fills bytes 58 and 59, counted from 0, the result is 58 bytes long.
    std::size_t k = kTextLimit;
    while (k > 0 && (static_cast<unsigned char>(field[k]) & 0xC0) == 0x80)
        --k;
    return field.substr(0, k);
}

// Needed because FieldCursor hands out an empty field as one blank, so empty() would miss it.
bool blank(const std::string& field) {
    return mig_trimmedLength(field) == 0;
}

Section headerOf(const std::string& line) {
    std::string t = nas_rtrim(line);
    if (t == "$OBJEKTKLASSEN") return Section::Classes;
    if (t == "$OBJEKTKAGGREGATION") return Section::Aggregation;
    if (t == "$PRAESENTATIONSOBJEKTE") return Section::PresentationObjects;
    if (t == "$PRAESENTATIONSTEXTE") return Section::PresentationTexts;
    return Section::None;
}

// One entry of a section; false marks the line bad.
bool readClassRule(FieldCursor& c, NasMigrationControlFile& file) {
    std::string f[8];
    // All eight fields must be there, the unused ones as empty fields; anything after them is not
    // read.
    for (auto& x : f)
        if (!c.next(x)) return false;
    mig_ClassRule r;
    r.oart = textField(f[0]);
    r.key1 = toInt(f[1]);
    r.key2 = toInt(f[2]);
    r.displayKey = toInt(f[3]);
    r.condition1 = textField(f[4]);
    r.value1 = toInt(f[5]);
    r.condition2 = textField(f[6]);
    r.value2 = toInt(f[7]);
    bool global = nas_rtrim(r.condition1) == "Global";
    // A Global rule needs neither a first condition nor its value. The checks decide only whether
    // the line is reported; the rule is stored either way.
    bool ok = r.displayKey >= 1 && (global || !blank(r.condition1)) && (global || r.value1 >= 1);
    // Stored in front, so that of two rules that fit equally the later line is found first.
    file.classRules.insert(file.classRules.begin(), r);
    return ok;
}

bool readAggregationRule(FieldCursor& c, NasMigrationControlFile& file) {
    std::string a, b, third;
    if (!c.next(a) || !c.next(b) || !c.next(third)) return false;
    mig_AggregationRule r;
    r.classA = nas_rtrim(textField(a));
    r.classB = nas_rtrim(textField(b));
    bool ok = !r.classA.empty() && !r.classB.empty();
    // The length of the third field selects the form: "A;B;name" gives kind 1 with attribute name,
    // "A;B;x;name" gives kind 2 with the attribute from the fourth field.
    if (mig_trimmedLength(third) >= 2) {
        r.attribute = nas_rtrim(textField(third));
        r.kind = 1;
    } else {
        std::string fourth;
        if (!c.next(fourth)) return false;
        r.attribute = nas_rtrim(textField(fourth));
        r.kind = 2;
        ok = ok && r.attribute.size() >= 2;
    }
    file.aggregationRules.insert(file.aggregationRules.begin(), r);
    return ok;
}

bool readPresentationObject(FieldCursor& c, NasMigrationControlFile& file) {
    std::string a, b;
    if (!c.next(a) || !c.next(b)) return false;
    if (blank(a) || blank(b)) return false;
    // A full list refuses the line, which is then reported like a malformed one.
    if (file.presentationObjects.size() >= MIG_PRESENTATION_LIMIT) return false;
    file.presentationObjects.push_back({nas_rtrim(textField(a)), nas_rtrim(textField(b))});
    return true;
}

bool readPresentationText(FieldCursor& c, NasMigrationControlFile& file) {
    std::string a, b, n;
    if (!c.next(a) || !c.next(b) || !c.next(n)) return false;
    if (blank(a) || blank(b) || blank(n)) return false;
    if (file.presentationTexts.size() >= MIG_PRESENTATION_LIMIT) return false;
    mig_PresentationTextRule r;
    std::string name = nas_rtrim(textField(a));
    // Strips the percent signs: "%NAME%" becomes NAME, while "%%" and a single "%" become empty.
    if (name.size() >= 2 && name[0] == '%')
        name = name.substr(1, name.size() - 2);
    else if (name == "%")
        name.clear();
    r.placeholder = name;
    r.attribute = nas_rtrim(textField(b));
    r.number = toInt(n);
    file.presentationTexts.push_back(r);
    return true;
}

// One line with its end-of-line, false at the end of the file; `tooLong` when it passes the line limit.
bool readLine(std::FILE* f, std::string& line, bool& tooLong) {
    line.clear();
    tooLong = false;
    int ch;
    while ((ch = std::fgetc(f)) != EOF) {
        // Dropping carriage returns makes CRLF and LF files read alike and keeps them out of the
        // length.
        if (ch == '\r') continue;
        line.push_back(static_cast<char>(ch));
        if (ch == '\n') break;
    }
    if (line.empty() && ch == EOF) return false;
    std::size_t content = line.size() - (!line.empty() && line.back() == '\n' ? 1 : 0);
    tooLong = content > kLineLimit;
    return true;
}

bool readEntry(Section section, const std::string& content, NasMigrationControlFile& file) {
    FieldCursor c(content);
    switch (section) {
    case Section::Classes:
        return readClassRule(c, file);
    case Section::Aggregation:
        return readAggregationRule(c, file);
    case Section::PresentationObjects:
        return readPresentationObject(c, file);
    case Section::PresentationTexts:
        return readPresentationText(c, file);
    case Section::None:
        // Lines ahead of the first header are accepted and ignored.
        return true;
    }
    return true;
}

// "false" counts as 0, "true" as 1, anything else by its decimal value.
int conditionValue(const std::string& v) {
    std::string t = nas_rtrim(v);
    if (t == "false") return 0;
    if (t == "true") return 1;
    return toInt(t);
}

bool hasValue(WorkFile* ctx, DBObject* object, bool warn, const std::string& attribute, int wanted) {
    std::string v;
    std::string name = mig_attributeName(attribute);
    // A missing attribute fails the condition even when the wanted value is 0.
    if (!nas_attribute(ctx, object, warn, name.c_str(), v, 199)) return false;
    return conditionValue(v) == wanted;
}

} // namespace

bool mig_AggregationRule::location() const {
    return mig_attributeName(attribute) == "implizit";
}

std::size_t mig_trimmedLength(const std::string& text) {
    return nas_rtrim(text).size();
}

bool mig_sameTrimmed(const std::string& a, const std::string& b) {
    return nas_rtrim(a) == nas_rtrim(b);
}

std::string mig_attributeName(const std::string& field) {
    std::size_t start = 0;
    while (start < field.size() && field[start] == ' ')
        ++start;
    // Only the first word counts: "  abc def" gives abc.
    std::size_t blankAt = field.find(' ', start + 1);
    return nas_rtrim(field.substr(start, blankAt == std::string::npos ? std::string::npos : blankAt - start));
}

int mig_readControlFileAt(WorkFile* ctx, const char* path, const char* name, NasMigrationControlFile& file) {
    IOPipes* out = DBgetIOpipes(ctx);
    std::FILE* f = path && *path ? util_openOnSearchPath(path, "r", 0) : nullptr;
    if (!f) {
        IOwprintf(out, "Steuerdatei %s.LOG nicht gefunden !\n", name);
        return 1;
    }
    int result = 0;
    try {
        Section section = Section::None;
        std::string line;
        bool tooLong = false;
        for (int number = 1; readLine(f, line, tooLong); ++number) {
            std::string content = line;
            if (!content.empty() && content.back() == '\n') content.pop_back();
            bool bad = tooLong;
            if (!bad) {
                if (content[0] == '*' || content[0] == '!') continue;
                if (mig_trimmedLength(content) < 2) continue;
                if (Section s = headerOf(content); s != Section::None) {
                    section = s;
                    continue;
                }
                bad = !readEntry(section, content, file);
            }
            if (bad) {
                IOwprintf(out, "Fehler in Steuerdatei %s.LOG !\n", name);
                IOwprintf(out, "Zeile %d: %s\n", number, line.c_str());
                result = 1;
            }
        }
    } catch (const std::bad_alloc&) {
        SYSerrorMessage(ctx, 407);
        std::fclose(f);
        return 1;
    }
    std::fclose(f);
    // An empty field was stored as one blank; without this trim mig_findClassKeys would take it
    // for a second condition, and its exact comparison of oart would miss names with trailing
    // blanks.
    for (mig_ClassRule& r : file.classRules) {
        r.oart = nas_rtrim(r.oart);
        r.condition1 = nas_rtrim(r.condition1);
        r.condition2 = nas_rtrim(r.condition2);
    }
    return result;
}

int mig_readControlFile(WorkFile* ctx, const char* name, NasMigrationControlFile& file) {
    char dir[2000] = "";
    DBgetVariableText(ctx, "PLM$PARAMETER", dir, "", 2, sizeof dir);
    char full[CORE_PATH_MAX] = "";
    if (SYSfullPath("PLM$PARAMETER", "", name, ".LOG", full, DBgetPath(2), DBgetPath(2, dir, 0), 0,
                    sizeof full) != 0)
        full[0] = 0;
    // An empty path ends in the "nicht gefunden" message of mig_readControlFileAt.
    return mig_readControlFileAt(ctx, full, name, file);
}

int mig_findClassKeys(WorkFile* ctx, const std::vector<mig_ClassRule>& rules, DBObject* object,
                      const std::string& oart, int& key1, int& key2, int& displayKey) {
    key1 = key2 = displayKey = 0;
    const mig_ClassRule* hit = nullptr;
    // Rules with two conditions go first, in list order, so a more exact rule wins over a general
    // one standing ahead of it.
    for (const mig_ClassRule& r : rules) {
        if (r.oart != oart) continue;
        if (r.global()) {
            if (!r.condition2.empty()) hit = &r;
        } else if (r.condition1.size() > 1 && hasValue(ctx, object, true, r.condition1, r.value1) &&
                   hasValue(ctx, object, false, r.condition2, r.value2)) {
            hit = &r;
        }
        if (hit) break;
    }
    for (std::size_t i = 0; !hit && i < rules.size(); ++i) {
        const mig_ClassRule& r = rules[i];
        // The second pass is for rules without a second condition; the keys stay 0 and the result
        // is 1 if none fits here either.
        if (r.oart != oart || r.condition2.size() >= 2) continue;
        if (r.global() || hasValue(ctx, object, false, r.condition1, r.value1)) hit = &r;
    }
    if (!hit) return 1;
    key1 = hit->key1;
    key2 = hit->key2;
    displayKey = hit->displayKey;
    return 0;
}

} // namespace spezial::nas
