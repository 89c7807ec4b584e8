/*
 * Wraps the core's element access for the ALKIS commands and turns its buffers and linked lists
 * into strings and vectors. The comparisons build on each other: the case-blind test on the prefix
 * test, the text comparison on the shortened text content.
 */
#include "alkis/alkis_common.h"

#include <cctype>
#include <cstring>

#include "common/spez_common.h"

namespace spezial::alkis {

std::string alkis_cut(const std::string& text, std::size_t limit) {
    return spez_cutUtf8(text, limit);
}

int alkis_getAttribute(WorkFile* ctx, DBObject* object, bool warn, const char* name, std::string& value,
                       std::size_t limit) {
    return spez_attribute(ctx, object, warn, name, value, limit) ? 0 : 1;
}

int alkis_getInfoRecord(const DBItem* element, const char* name, std::string& value) {
    // Cleared first, so that every failure leaves an empty value and not the one of an earlier
    // call.
    value.clear();
    DBInfoRecord* rec = element && name ? DBfindInformationRecord(element, name) : nullptr;
    if (!rec) return 1;
    char buffer[81] = "";
    int length = 80;
    if (DBreturnInformationRecord(rec, nullptr, nullptr, buffer, &length) != 0) return 1;
    value.assign(buffer, strnlen(buffer, static_cast<std::size_t>(length > 0 ? length : 0)));
    return 0;
}

bool alkis_prefixEquals(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size()) return false;
    // toupper needs the value of an unsigned char: a byte of a UTF-8 character may be negative as
    // a plain char. An empty prefix matches any text.
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(text[i])) !=
            std::toupper(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

bool alkis_sameCaseBlind(const std::string& a, const std::string& b) {
    return a.size() == b.size() && alkis_prefixEquals(a, b);
}

std::string alkis_textString(DBText* text) {
    std::string s;
    if (char* t = DBreturnTextString(text)) {
        s = t;
        Free(t);
    }
    return alkis_cut(s, 512);
}

int alkis_compareTexts(DBText* a, DBText* b) {
    return alkis_textString(a) == alkis_textString(b) ? 0 : 1;
}

// The list is walked to its end before the caller changes its first object.
std::vector<DBObject*> alkis_selection(WorkFile* ctx) {
    std::vector<DBObject*> list;
    for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o))
        list.push_back(o);
    return list;
}

} // namespace spezial::alkis
