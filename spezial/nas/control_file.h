// The NAS migration control file: which object keys and display keys each NAS object class gets, which
// classes are merged into which (by a reference attribute or by location), which objects present others and
// which placeholder texts are filled from attributes.
//
// The file is "<name>.LOG" in the directory of "PLM$PARAMETER", plain text, one entry a line under the four
// section headers. Reading reports every bad line with its number and goes on; a file with a bad line is
// not used. Class and aggregation rules are searched from the last line of the file to the first (a later
// line wins), the two presentation tables in file order.
#pragma once

#include <string>
#include <vector>

#include "core.h"

namespace spezial::nas {

struct mig_ClassRule {
    std::string oart;
    int key1 = 0, key2 = 0, displayKey = 0;
    std::string condition1; // an attribute name or "Global"
    int value1 = 0;
    std::string condition2; // may be empty
    int value2 = 0;
    bool global() const { return condition1 == "Global"; }
};

struct mig_AggregationRule {
    std::string classA, classB;
    std::string attribute; // "implizit" for a location rule
    int kind = 1;          // 1 the attribute sits on the class-A object, 2 on the class-B object
    bool location() const;
};

struct mig_PresentationObjectRule {
    std::string oart, attribute;
};

struct mig_PresentationTextRule {
    std::string placeholder; // the name, without the enclosing "%"
    std::string attribute;
    int number = 0; // read and kept, without effect
};

constexpr std::size_t MIG_PRESENTATION_LIMIT = 10;

struct NasMigrationControlFile {
    std::vector<mig_ClassRule> classRules;                       // in search order: the last file line first
    std::vector<mig_AggregationRule> aggregationRules;           // likewise
    std::vector<mig_PresentationObjectRule> presentationObjects; // file order
    std::vector<mig_PresentationTextRule> presentationTexts;     // file order
};

// 0 when the file was read without a bad line, else 1 (a missing file is reported by name).
int mig_readControlFile(WorkFile* ctx, const char* name, NasMigrationControlFile& file);
// Reads the control file from an explicit path; `name` is the name the messages show.
int mig_readControlFileAt(WorkFile* ctx, const char* path, const char* name, NasMigrationControlFile& file);
// 0 and the numbers of the first class rule that applies to the object, else 1 (numbers 0).
int mig_findClassKeys(WorkFile* ctx, const std::vector<mig_ClassRule>& rules, DBObject* object,
                      const std::string& oart, int& key1, int& key2, int& displayKey);

// The length of a text without trailing blanks and control characters.
std::size_t mig_trimmedLength(const std::string& text);
// Equal up to trailing blanks and control characters.
bool mig_sameTrimmed(const std::string& a, const std::string& b);
// An attribute name as given in the file: up to its first blank after the first character.
std::string mig_attributeName(const std::string& field);

} // namespace spezial::nas
