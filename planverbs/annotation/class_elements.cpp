// The class element lookups: the first information element of the class object, in the core's order, whose
// name begins with the kind's prefix (case-sensitive) and whose value is the wanted name (case-blind, whole)
// decides. Names and values are read into 200-character buffers, as the definitions are written.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "annotation/class_elements.h"

namespace {

constexpr std::size_t kField = 200;

struct Found {
    bool hasNumber = false;
    int number = 0;
};

bool readInfo(DBInfo* e, char* name, char* value) {
    InfoSettings r{};
    r.name = name;
    r.nameCapacity = kField;
    r.value = value;
    r.valueCapacity = kField;
    name[0] = value[0] = '\0';
    if (DBreturnInfoSettings(e, &r, 1) != 0) return false;
    name[kField - 1] = '\0';
    std::size_t n = r.valueLength < kField ? r.valueLength : kField - 1;
    value[n] = '\0';
    return true;
}

// The number of a definition's name: directly after the prefix, or after a qualifier that an underscore
// in the sixth place opens, at the first decimal digit.
Found numberOf(const char* name) {
    Found f;
    const char* p = name + 5;
    if (*p == '_') {
        while (*p && !std::isdigit(static_cast<unsigned char>(*p)))
            ++p;
        if (!*p) return f;
    }
    f.hasNumber = true;
    f.number = std::atoi(p);
    return f;
}

// Walks the class object's information elements; 0 with `found` set, 1 when no definition matched.
int lookup(WorkFile* ctx, DBObject* object, const char* prefix, const char* wanted, DBObject** cls, Found& found) {
    DBObject* c = object ? DBclassObjectOfObject(object) : nullptr;
    if (!c) {
        SYSerrorMessage(ctx, 123);
        return 1;
    }
    *cls = c;
    char name[kField], value[kField];
    for (DBInfo* e = DBfirstInfoElementOfObject(c); e; e = DBnextInfoElementOfObject(e)) {
        if (!readInfo(e, name, value)) continue;
        if (std::strncmp(name, prefix, 5) != 0) continue;
        if (!wanted || SYSstrcasecmp(value, wanted) != 0) continue;
        found = numberOf(name);
        return 0;
    }
    return 1;
}

// The value of the companion element ("ELV.P%d", "ELV.T%d"); false when the class has none.
bool companion(DBObject* cls, const char* prefix, int number, char* value) {
    char name[kField];
    std::snprintf(name, sizeof name, "%s%d", prefix, number);
    DBInfo* e = DBinfoElementOfObjectByName(cls, name);
    return e && readInfo(e, name, value);
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

struct TextDefinition {
    int fields = 0; // how many of the numeric fields 1-3 were read
    int areaKey = 0, textSize = 0, font = 0;
    bool haveMark = false;
    char mark = 0;
    bool haveContent = false;
    std::string content;
};

// "DKA | TXI | TXM | x |A|content": the first four fields end at a bar or a blank; exactly one character
// stands between the fourth and the fifth bar; then one word, or everything between two double quotes that
// follow the bar directly. Reading stops at the first mismatch; what was read before counts.
TextDefinition parseTextDefinition(const char* line) {
    TextDefinition d;
    const char* p = line;
    std::string f[4];
    for (int i = 0; i < 4; ++i) {
        while (isBlank(*p))
            ++p;
        const char* s = p;
        while (*p && !isBlank(*p) && *p != '|')
            ++p;
        if (p == s) return d;
        f[i].assign(s, p);
        if (i < 3) {
            (i == 0 ? d.areaKey : i == 1 ? d.textSize : d.font) = std::atoi(f[i].c_str());
            d.fields = i + 1;
        }
        while (isBlank(*p))
            ++p;
        if (*p != '|') return d;
        ++p;
    }
    if (!*p) return d;
    d.haveMark = true;
    d.mark = *p++;
    if (*p != '|') return d;
    ++p;
    if (*p == '"') {
        const char* close = std::strchr(p + 1, '"');
        if (close && close > p + 1) {
            d.haveContent = true;
            d.content.assign(p + 1, close);
        }
        return d;
    }
    while (isBlank(*p))
        ++p;
    const char* s = p;
    while (*p && !std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    // A word that opens a quote without following the bar directly does not read as quoted content.
    if (p > s && *s != '"') {
        d.haveContent = true;
        d.content.assign(s, p);
    }
    return d;
}

} // namespace

int sym_findClassSymbolDefinition(WorkFile* ctx, DBObject* object, const char* name, int* symbolNumber) {
    DBObject* cls = nullptr;
    Found f;
    if (lookup(ctx, object, "ELN.S", name, &cls, f) != 0) return 1;
    if (f.hasNumber && symbolNumber) *symbolNumber = f.number;
    return 0;
}

int cons_findClassStringDefinition(WorkFile* ctx, DBObject* object, const char* name, int* drawingKey,
                                   int* areaKey) {
    DBObject* cls = nullptr;
    Found f;
    if (lookup(ctx, object, "ELN.P", name, &cls, f) != 0) return 1;
    if (!f.hasNumber) return 0;
    if (drawingKey) *drawingKey = f.number;
    char value[kField];
    int dka = 0;
    if (companion(cls, "ELV.P", f.number, value) && std::sscanf(value, "%d", &dka) == 1 && areaKey) *areaKey = dka;
    return 0;
}

int text_findClassTextDefinition(WorkFile* ctx, DBObject* object, const char* name, int* drawingKey, int* areaKey,
                                 int* textSize, int* fontNumber, int* expand, char* content,
                                 std::size_t contentSize, int* attributeText) {
    DBObject* cls = nullptr;
    Found f;
    if (lookup(ctx, object, "ELN.T", name, &cls, f) != 0) return 1;
    if (!f.hasNumber) return 0;
    if (drawingKey) *drawingKey = f.number;
    char value[kField];
    if (!companion(cls, "ELV.T", f.number, value)) return 0;
    TextDefinition d = parseTextDefinition(value);
    if (d.fields >= 1 && areaKey) *areaKey = d.areaKey;
    if (d.fields >= 2 && textSize) *textSize = d.textSize;
    if (d.fields >= 3 && fontNumber) *fontNumber = d.font;
    if (d.haveMark && expand) *expand = d.mark == 'A' ? 1 : 0;
    if (d.haveContent && content && contentSize > 0) SYSstrlcpy(content, d.content.c_str(), contentSize);
    if (content && *content && attributeText) *attributeText = 1;
    return 0;
}
