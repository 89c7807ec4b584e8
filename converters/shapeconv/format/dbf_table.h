// dBASE III tables (".dbf") beside shape files: open, create, describe, read and write fields.
//
// A DbfTable owns its file and one record buffer. Invariants: current record is -1 or a record
// number below the record count; when `recordModified` is set the buffer differs from the file at
// headerLength + current * recordLength; while `headerPending` is set nothing but the first byte
// of the file has been written and fields may still be added.
//
// Lifecycle: dbf_createTable -> (dbf_addField)* -> dbf_write* (first write writes the header and
// ends field adding) -> dbf_closeTable; or dbf_openTable -> dbf_read* / dbf_write* ->
// dbf_closeTable. Every offset taken from a file is checked against the file's real size at open,
// so no read leaves the record buffer or the file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "codepage.h"
#include "format_error.h"

namespace tervalo::converters::shapeconv::format {

enum DbfFieldType : int {
    DBF_TEXT = 0,
    DBF_INTEGER = 1,
    DBF_DOUBLE = 2,
    DBF_DATE = 3,
    DBF_INVALID = 4,
    DBF_LOGICAL = 5, // added for the feature model; dbf_fieldInfo still reports "L" as text
};

struct DbfTable {
    std::FILE* file = nullptr;
    std::string path;
    bool writable = false;
    int recordCount = 0;
    int recordLength = 1;
    int headerLength = 33;
    int languageDriver = 0;
    int closingCode = 0; // the language driver a table closed without records is written with
    std::vector<int> fieldOffsets, fieldWidths, fieldDecimals;
    std::vector<char> fieldTypes;
    std::vector<unsigned char> descriptors; // raw 32-byte descriptors in file order
    int currentRecord = -1;
    bool recordModified = false;
    std::vector<char> record;
    bool headerPending = false;
    bool updated = false;
    // A table written in place of another: that one's 32 header bytes (written with the new counts and
    // lengths; the close keeps its date) and the header bytes behind the descriptors.
    std::vector<unsigned char> headerTemplate;
    std::vector<unsigned char> headerTail;
    bool endMark = false; // the close writes the end-of-file byte 0x1A behind the last record
    // Numbers of fields with decimals keep the digits they have where the width holds them (a field "N 12.3"
    // takes 0.1111049 as it is), as tables written by other programs hold them; else the declared decimals.
    bool keepDigits = false;
    long long filePosition = -1; // where the stream stands, -1 unknown
    int lastOperation = 0;       // 1 read, 2 write: C streams need a seek between the two
    std::string textBuffer;      // what the text reads return; valid until the next read
    double numberBuffer = 0.0;
    FormatError error;                // the last failure
    bool failed = false;              // a write failed since the open: the close reports it
    std::unique_ptr<TextCodec> codec; // the converter of the last converted write, kept for the next
};

DbfTable* dbf_openTable(const std::string& path, const char* mode, FormatError* error = nullptr);
DbfTable* dbf_createTable(const std::string& path, FormatError* error = nullptr);
int dbf_addField(DbfTable* table, const char* name, int kind, int width, int decimals);
int dbf_fieldCount(const DbfTable* table);
int dbf_recordCount(const DbfTable* table);
// Describes a field; `name` (12 bytes) gets the name without trailing blanks.
DbfFieldType dbf_fieldInfo(const DbfTable* table, int field, char* name, int* width, int* decimals);
// The stored type letter of a field, 0 for a field number out of range.
char dbf_fieldLetter(const DbfTable* table, int field);
int dbf_findField(const DbfTable* table, const char* name);

int dbf_readInteger(DbfTable* table, int record, int field);
long long dbf_readInteger64(DbfTable* table, int record, int field);
double dbf_readDouble(DbfTable* table, int record, int field);
const char* dbf_readText(DbfTable* table, int record, int field);
const char* dbf_readTextByName(DbfTable* table, int record, const char* fieldName);
// True when the field holds only blanks (or, for numbers, the "*" overflow marks of other writers).
bool dbf_isNull(DbfTable* table, int record, int field);

// Writes: `code` is the language driver number for the header (65001 UTF-8, 0 none); with a
// field name the field is found by name. Result 1 written, 0 refused (see dbf_lastError).
int dbf_writeInteger(DbfTable* table, int record, int field, const int* value, int code,
                     const char* fieldName);
int dbf_writeInteger64(DbfTable* table, int record, int field, const long long* value, int code,
                       const char* fieldName);
int dbf_writeDouble(DbfTable* table, int record, int field, const double* value, int code,
                    const char* fieldName);
int dbf_writeText(DbfTable* table, int record, int field, const char* text, int code, const char* fieldName);
int dbf_writeTextConverted(DbfTable* table, int record, int field, const char* text, int code,
                           bool* truncated, const char* fieldName);

// A field of a table written in place of `source`: one of its fields (by number; a text field may be
// wider) or, with sourceField -1, a new field made as dbf_addField makes it.
struct DbfPatchField {
    int sourceField = -1;
    int width = 1;
    std::string name; // new fields only
    int kind = DBF_TEXT;
    int decimals = 0;
};
// Creates a table whose header is that of `source` (its bytes, its descriptors of the fields kept, byte for
// byte) for the fields given; the records are added with dbf_appendRawRecord or the writes.
DbfTable* dbf_createPatchTable(const std::string& path, const DbfTable* source,
                               const std::vector<DbfPatchField>& fields, FormatError* error = nullptr);
// The bytes of a record as stored (record length bytes, deletion flag first); none for a record that is
// not there. Valid until the next access to the table.
const char* dbf_readRawRecord(DbfTable* table, int record);
// Appends a record of exactly the table's record length. 1, or 0 with the error set.
int dbf_appendRawRecord(DbfTable* table, const char* bytes, int code);
// Writes a field's bytes as they are (cut or blank-padded to the width). 1, or 0.
int dbf_writeFieldBytes(DbfTable* table, int record, int field, const char* bytes, std::size_t length);
// Whether the byte behind the last record is the end-of-file mark 0x1A.
bool dbf_hasEndMark(DbfTable* table);

// Flushes, finishes the header, closes and frees. Answers 1, or 0 when any write since the open
// failed (the table on disk is then incomplete); `error` then says what failed.
int dbf_closeTable(DbfTable* table, FormatError* error = nullptr);
const FormatError& dbf_lastError(const DbfTable* table);

// The path without its extension (the last "." after the last "/" or "\").
std::string dbf_stripExtension(const std::string& path);
// A date as "D" fields hold it: exactly eight digits, year, month and day; false for any other text.
bool dbf_dateDigits(const char* text, int* year, int* month, int* day);

} // namespace tervalo::converters::shapeconv::format
