// Work-file identifiers from ALKIS object numbers: the last eight characters of the 16-character number as
// six bits each (bits 0 to 47), the number of its eight-character prefix (bits 48 to 59, from the message
// text "ALKIS_Praefix"), bits 62 and 63 set; the object's one string carries bit 60 as well, its text bit 61,
// its symbol both.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core.h"
#include "nas_glue.h"

namespace tervalo::converters::nasconv {

namespace {

// Case counts: "a" is 10 and "A" is 36, so the values run from 0 to 61 and fit six bits. Any other
// character gives -1, which makes nas_identifier refuse the number.
int sixBits(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return 10 + c - 'a';
    if (c >= 'A' && c <= 'Z') return 36 + c - 'A';
    return -1;
}

// The prefix number from the lines of "ALKIS_Praefix" (prefix, one separator, number); 0 when not listed.
int prefixNumber(const std::string& table, const std::string& prefix) {
    // The first line that matches wins. A last line without a line break still counts, since its
    // end is then the end of the text.
    std::size_t pos = 0;
    while (pos < table.size()) {
        std::size_t nl = table.find('\n', pos);
        if (nl == std::string::npos) nl = table.size();
        std::string line = table.substr(pos, nl - pos);
        pos = nl + 1;
        // Eight prefix characters, the separator and at least one more character make ten, the
        // shortest line that can hold a number.
        if (line.size() > 9 && line.compare(0, 8, prefix) == 0) return std::atoi(line.c_str() + 9);
    }
    return 0;
}

// An attribute of the object, read up to 78 characters.
std::string attribute(DBObject* o, const char* name, bool* found) {
    *found = false;
    DBInfo* info = DBinfoElementOfObjectByName(o, name);
    if (!info) return "";
    InfoSettings r{};
    if (DBreturnInfoSettings(info, &r, 2) != 0) return "";
    // The value is copied before Free releases it. A null value reads as an empty text but still
    // counts as found, unlike a missing attribute.
    std::string v = r.value ? static_cast<const char*>(r.value) : "";
    Free(r.name);
    Free(r.value);
    *found = true;
    if (v.size() > 78) v.resize(78);
    return v;
}

} // namespace

bool nas_identifier(const std::string& number, int prefix, uint32_t* high, uint32_t* low) {
    // The prefix number has twelve bits, hence 4095 as its limit; a larger one would run into bits
    // 60 and 61, which must stay 0 here because the caller sets them for strings, texts and
    // symbols. The 0 of an unlisted prefix is refused too. On failure the outputs stay untouched.
    if (number.size() != 16 || prefix < 1 || prefix > 4095) return false;
    uint64_t id = 0;
    for (int i = 8; i < 16; ++i) {
        int v = sixBits(number[static_cast<std::size_t>(i)]);
        if (v < 0) return false;
        // The ninth character lands highest, at bit 42, and the last at bit 0. With prefix number
        // 5 and the ending "00000001" the result is high 0xC0050000, low 1.
        id |= static_cast<uint64_t>(v) << (6 * (15 - i));
    }
    id |= static_cast<uint64_t>(prefix) << 48;
    id |= 3ull << 62;
    *high = static_cast<uint32_t>(id >> 32);
    *low = static_cast<uint32_t>(id);
    return true;
}

// Runs over the plan twice, because an object to be replaced may come before the filter object
// that names it.
void nas_assignIdentifiers(WorkFile* ctx) {
    DBPlan* plan = DBgetOpenPlan(ctx);
    if (!plan) {
        IOwprintf(DBgetIOpipes(ctx), "Fehler: Kein Plan geöffnet !\n");
        return;
    }
    std::set<std::string> replaced;
    for (DBObject* o = DBfirstObjectOfPlan(plan); o; o = DBnextObjectOfPlan(o)) {
        bool a = false, b = false, c = false;
        std::string sg = attribute(o, "_SG", &a), op = attribute(o, "TX_OP_NAME", &b), fid = attribute(o, "FID", &c);
        if (a && b && c && sg == "TX_FILTER__" && op == "Replace") replaced.insert(fid.substr(0, 39));
    }
    char* table = nullptr;
    std::string lastPrefix;
    int number = 0;
    bool reported = false;
    for (DBObject* o = DBfirstObjectOfPlan(plan); o; o = DBnextObjectOfPlan(o)) {
        bool hasNumber = false, hasClass = false, hasFid = false;
        std::string obnr = attribute(o, "OBNR", &hasNumber);
        attribute(o, "_SG", &hasClass);
        std::string fid = attribute(o, "FID", &hasFid);
        // For "_SG" only its presence matters here, not its value.
        if (!hasNumber || !hasClass || !hasFid || replaced.count(fid.substr(0, 39))) continue;
        std::string prefix = obnr.substr(0, 8);
        // Neighbouring objects with the same prefix reuse the number found last; the text is
        // fetched again only when the prefix changes or no text is held.
        if (prefix != lastPrefix || !table) {
            Free(table);
            table = SYSmessageString("ALKIS_Praefix", 1, 1);
            number = prefixNumber(table ? table : "", prefix);
            lastPrefix = prefix;
        }
        uint32_t high = 0, low = 0;
        if (!nas_identifier(obnr, number, &high, &low)) {
            // One message per run, with the prefix of the first refused object; later ones are
            // skipped silently.
            if (!reported) SYSmessageEx(ctx, "nasRead", 1, 3, nullptr, prefix.c_str());
            reported = true;
            continue;
        }
        ObjectSettings os{};
        os.idFirst = high;
        os.idSecond = low;
        DBmodifyObjectSettings(o, OM_ID, &os, 1);
        std::vector<DBString*> strings;
        std::vector<DBText*> texts;
        std::vector<DBSymbol*> symbols;
        for (DBElement* e = DBfirstElementOfObject(o); e; e = DBnextElementOfObject(e)) {
            if (auto* s = DBcast<DBString>(e)) strings.push_back(s);
            if (auto* t = DBcast<DBText>(e)) texts.push_back(t);
            if (auto* y = DBcast<DBSymbol>(e)) symbols.push_back(y);
        }
        // Several strings would all get the same identifier, so none is set unless there is
        // exactly one.
        if (strings.size() == 1) {
            StringSettings s{};
            s.idFirst = high | (1u << 28);
            s.idSecond = low;
            DBmodifyStringSettings(strings[0], STM_ID, &s, 1);
        }
        std::set<int> keys;
        bool unique = true;
        for (DBText* t : texts) {
            TextSettings s{};
            DBreturnTextSettings(t, &s, 1);
            // The insert stands before the "&&" so that it runs for each text. Keys 1, 2, 1 fail
            // at the third, and then no text gets an identifier.
            unique = keys.insert(s.dky).second && unique;
        }
        if (!texts.empty() && unique) {
            TextSettings s{};
            s.idFirst = high | (1u << 29);
            s.idSecond = low;
            // With several texts of distinct keys, only the last one carries the identifier.
            DBmodifyTextSettings(texts.back(), TM_ID, &s, 1);
        }
        // Text keys left in the set would pass for duplicates of equal symbol numbers.
        keys.clear();
        unique = true;
        for (DBSymbol* y : symbols) {
            SymbolSettings s{};
            DBreturnSymbolSettings(y, &s, 1);
            unique = keys.insert(s.number).second && unique;
        }
        if (!symbols.empty() && unique) {
            SymbolSettings s{};
            s.idFirst = high | (3u << 28);
            s.idSecond = low;
            DBmodifySymbolSettings(symbols.back(), SM_ID, &s, 1);
        }
    }
    Free(table);
}

} // namespace tervalo::converters::nasconv
