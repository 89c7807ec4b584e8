// The "TVQ" converter's work-file side: the object pass that builds objects, strings, symbols and texts
// from a TAVEX file, the relations pass that writes relations onto the objects, the read slot, and the
// mapping rows they share. The line reading (format/) never calls the core; this does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core.h"
#include "mapping_table.h"

namespace tervalo::converters::tavexconv {

// ---- The mapping table of a run: open from tavex_openTable to the end of tavex_readFile ----
mapping::MappingTable* tavex_table();
// Opens the table named by LOGFILE (default "BELQTAVEX_Default.log") in the folder of "PLM$PARAMETER".
// 0 on success, 1 when the table record could not be made.
int tavex_openTable(int argc, char** argv, WorkFile* ctx);
// Writes what is pending and releases the table.
void tavex_closeTable();

// The path as it is when that file exists; else, when it ends in the (upper-case) extension that a name was
// completed with, the same path with that extension in lower case if that file exists.
std::string tavex_existingVariant(const std::string& path, const char* extension);
// A cell of a row, none past its end.
const char* tavex_cell(const mapping::MappingRow* row, int column);
// Appends a row of words to the table at once and tells the console "Achtung: Logfile erweitert: ...".
mapping::MappingRow* tavex_addRow(WorkFile* ctx, mapping::MappingTable* t, const std::vector<std::string>& words);
// The first number from 1 upward, below 32768, that no row of the keyword holds in column 3.
int tavex_firstFreeNumber(mapping::MappingTable* t, const char* keyword);
// The row of `keyword` for the class (column 1) and name (column 2), byte for byte; else the general row
// ("*" in column 1); none when neither exists.
mapping::MappingRow* tavex_specificOrGeneral(mapping::MappingTable* t, const char* keyword, const char* className,
                                             const char* name);
mapping::MappingRow* tavex_generalRow(mapping::MappingTable* t, const char* keyword, const char* name);
// Column 2 of the REL_PAR row of a role ("1" to "11"); false when the row is missing.
bool tavex_relationName(mapping::MappingTable* t, int role, std::string* name);

// Console output of the work file.
void tavex_print(WorkFile* ctx, const char* format, ...) __attribute__((format(printf, 2, 3)));

// ---- The passes ----
struct TavexParseOptions {
    bool append = false;
    std::string appendAttribute;
    bool ignoreStrings = false, ignoreSymbols = false, ignoreTexts = false;
    bool fileNameAttribute = false, lineNumberAttribute = false;
    std::string fileNameAttributeName, lineNumberAttributeName;
    std::string fileNameText;
    bool model = false;
    int additionalKey = 0;
    std::string modelName;
    bool stringAggregation = true;
    bool ignoreEmptyAttributes = false;
};
// The object pass: 0 when the file was read to its end, 1 on an error. A file that fails takes back what
// this pass added to the work file.
int tavexParse(WorkFile* ctx, DBSegment* segment, DBPlan* plan, const char* path, const TavexParseOptions& options);
// The relations pass: 0 when it ran, 1 when it could not start or the file is broken (then no relation of
// the file is written).
int tavex_readRelations(WorkFile* ctx, DBSegment* segment, const char* path);

// The `conv_read` slot of "TVQ".
std::intptr_t tavex_readFile(int argc, char** argv, const ConverterDescriptor* descriptor, const char* planName,
                             const char* directory, int updateFlag, WorkFile* ctx, const char* fullPath,
                             DBItem* target, int flags, std::intptr_t, std::intptr_t, std::intptr_t);

// The information element `name` of an object as text; false when it has none.
bool tavex_attributeText(DBObject* object, const char* name, std::string* value);

} // namespace tervalo::converters::tavexconv
