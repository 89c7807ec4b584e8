// The control file "shape.log" beside shapefiles: numbering lines (keys and default display values
// of the plans an import creates), attribute lines (what a table field stands for, its type and
// width) and list lines (the fields of a table the export creates).
//
// Lines are split by a bounded tokenizer (words separated by blanks, a word in double quotes may
// hold blanks); a line longer than 1000 characters is judged by its first 1000. Every reader
// treats a missing file as empty and skips lines that fit none of its forms.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "dbf_table.h"
#include "feature.h"

namespace tervalo::converters::shapeconv::format {

// Words of one line; `quoted[i]` tells whether word i was written in double quotes.
struct ControlLine {
    std::vector<std::string> words;
    std::vector<bool> quoted;
};
ControlLine controlfile_splitLine(const std::string& line);
// Reads all lines (at most 19999); false when the file cannot be opened (`notRegular`: something other than a
// regular file lies under the name, which is not opened).
bool controlfile_readLines(const std::string& path, std::vector<ControlLine>& lines,
                           bool* notRegular = nullptr);
// Case-blind wildcard match of a whole text: "*", "?", "[...]" (with "!" or "^" negation), "\" escapes.
bool controlfile_match(const std::string& pattern, const std::string& text);
// The control file beside a file: its directory and "shape.log".
std::string controlfile_pathBeside(const std::string& path);

struct NumberingValues {
    std::vector<int> keys;
    int lineDky = 9, lineDka = 0, symbol = 1, areaDky = 1, areaDka = 1;
    bool fileCreated = false; // the file did not exist and was made by this call
    bool lineAdded = false;   // the plan had no line and one was appended
    int passedOver = 0;       // the first key passed over because it was taken (0: none)
};

// The numbering of a plan: its line's values, or a new key (highest key of the file + 1) whose
// line is then appended, so that the next new plan gets the next key. False when the file can
// neither be opened nor created. A new key that `taken` answers true for (a key of a data-model class or of
// objects already loaded) is passed over for the next one that is free: a user's file never joins a class
// by accident. A key the file's own line gives is always taken as it stands.
bool shp_readNumbering(const std::string& controlPath, const std::string& planName, NumberingValues& out,
                       FormatError* error = nullptr, const std::function<bool(int)>& taken = {});

enum class AttributeTypeKind { None, Text, Integer, Double, Date, Skip, Order };
struct AttributeType {
    AttributeTypeKind kind = AttributeTypeKind::None;
    bool hasWidth = false; // a width was given ("TEXT" alone gives a kind without width)
    int width = 0;
    int decimals = 0;
};
// Parses a type word ("ATTRIBUT_TYP_TEXT(20)", "ATTRIBUT_TYP_DOUBLE(12,3)", "SKIP_ATTRIBUT" ...);
// decimals keep their value when a double gives only the width. False for an unknown word.
bool controlfile_parseTypeWord(const std::string& word, AttributeType& type);

// Whether some attribute line describes the field of the table file (both compared whole and case-blind).
bool shp_hasAttributeLine(const std::vector<ControlLine>& lines, const std::string& fileName,
                          const std::string& fieldName);
// Appends a line for every field of the table that no line describes; only an existing file is
// extended. Answers the number of lines appended, or -1 when the file cannot be written.
int shp_extendAttributeFile(DbfTable* table, const std::string& controlPath, const std::string& fileName);
// The attribute name per field (the field's name unless a line names another; the last line wins).
std::vector<std::string> shp_readAttributeNames(DbfTable* table, const std::string& controlPath,
                                                const std::string& fileName);

// An export attribute as the control file may fix it.
struct ExportAttribute {
    std::string name;
    AttributeTypeKind kind = AttributeTypeKind::None; // as described; None when no line matched
    bool skip = false;
    bool fixedWidth = false;
    int width = 0;
    int decimals = 0;
};
// Applies the attribute lines of the object's first key and plan to the attribute; true when one matched.
bool shp_lookupExportAttribute(const std::vector<ControlLine>& lines, int firstKey,
                               const std::string& planName, ExportAttribute& attribute);
// The attribute line of a listed field of the table (file pattern matched); true when found.
bool shp_lookupListedField(const std::vector<ControlLine>& lines, const std::string& tableFileName,
                           const std::string& fieldName, AttributeType& type);
// The fields of the first list line matching the table file name, in list order, each as its attribute
// line describes it; true when a line matched (the table then has exactly these fields: a listed name
// that no attribute line describes gets none).
bool shp_listedFields(const std::vector<ControlLine>& lines, const std::string& tableFileName,
                      std::vector<FieldDef>& fields);
// Adds the fields that shp_listedFields gives to a new table; true when a line matched.
bool shp_defineListedFields(DbfTable* table, const std::vector<ControlLine>& lines,
                            const std::string& tableFileName);

} // namespace tervalo::converters::shapeconv::format
