// What the ALKIS commands share: attributes, element records, text contents, prefix tests, the selection and
// the undo step of a run.
#pragma once

#include <string>
#include <vector>

#include "core.h"

namespace spezial::alkis {

// The object's information element `name` (at most `limit` bytes) into `value`: 0, or 1 when missing, then
// with `warn` the console line of a missing attribute.
int alkis_getAttribute(WorkFile* ctx, DBObject* object, bool warn, const char* name, std::string& value,
                       std::size_t limit);
// The element's information record `name` (at most 80 bytes): 0 found, 1 missing.
int alkis_getInfoRecord(const DBItem* element, const char* name, std::string& value);
// The first prefix.size() characters equal, without regard to case.
bool alkis_prefixEquals(const std::string& text, const std::string& prefix);
bool alkis_sameCaseBlind(const std::string& a, const std::string& b);
// 0 when the two texts have the same content.
int alkis_compareTexts(DBText* a, DBText* b);
// A text's content (at most 512 bytes).
std::string alkis_textString(DBText* text);
// A text cut to at most `limit` bytes without splitting a character.
std::string alkis_cut(const std::string& text, std::size_t limit);
std::vector<DBObject*> alkis_selection(WorkFile* ctx);

// The undo step of one run.
struct AlkisStep {
    WorkFile* ctx;
    AlkisStep(WorkFile* c, const char* name) : ctx(c) { DBtransactionStartNamed(ctx, name); }
    ~AlkisStep() { DBtransactionEnd(ctx); }
    AlkisStep(const AlkisStep&) = delete;
    AlkisStep& operator=(const AlkisStep&) = delete;
};

} // namespace spezial::alkis
