// Command words and texts: whole-word lookup, NAME/value words, case-blind search, trailing numbers,
// angles in the session's unit, one-line escaping of line breaks, plain identifiers and quoted words of
// command lines, the message-box switches, attribute values as text and the information-element readers, and
// the result builder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core.h"

// 1-based position of the first argument equal to `word` (case-blind, whole word); 0 when none.
int cmdlib_findArg(int argc, char** argv, const char* word);
// The value behind "name/" of the first argument that begins with it (case-blind); none when absent.
char* cmdlib_switchValue(int argc, char** argv, const char* name);
// The first case-blind occurrence of `pattern` in `text`; an empty pattern is found at the start.
const char* cmdlib_findTextNoCase(const char* text, const char* pattern);
char* cmdlib_findTextNoCase(char* text, const char* pattern);
// The value of the last run of decimal digits in the text; 0 when it holds none.
int cmdlib_trailingNumber(const char* text);
// The angle text in radians, read in the unit of "WGR" (2 gon, 3 radians, otherwise degrees).
double cmdlib_parseAngle(WorkFile* ctx, const char* text);
double cmdlib_parseAngle(WorkFile* ctx, const char* text, int reserved);
// Every line break becomes backslash and 'r'. The text grows by one character per line break: when the
// result would not fit in `size` bytes the text is left unchanged and the answer is false.
bool cmdlib_escapeNewlines(char* text, std::size_t size);
// Every backslash followed by 'r' becomes one line break.
void cmdlib_unescapeNewlines(char* text);
bool cmdlib_hasFourArgs(const int* count, const int* flag);
double cmdlib_one();

// The value of an attribute or attribute path of an item as text; empty when it has none.
std::string cmdlib_attributeText(const DBItem* item, const char* path);
// The same into `value`; false, with `value` unchanged, when the item has none.
bool cmdlib_attributeValue(const DBItem* item, const char* path, std::string& value);
// A name that may stand unquoted in a statement: a letter or '_', then letters, digits and '_', at most 63
// characters (the longest name PostgreSQL keeps whole).
bool cmdlib_isPlainIdentifier(const std::string& name);
// A value as one quoted command word (SYSquoteArg). A value that cannot be one (it holds a line break) gives
// the empty text and sets `ok` false; otherwise `ok` stays as it is, so that one flag covers a whole line.
std::string cmdlib_quoted(const std::string& value, bool& ok);
// The icon and button bits of a message box's switches: every icon switch given (ICONERROR 0x10,
// ICONWARNING 0x30, ICONQUESTION 0x20, ICONINFORMATION 0x40) and the first button switch in the order
// BUTTONOK 0xF, BUTTONOKCANCEL 1, BUTTONABORTRETRYIGNORE 2, BUTTONRETRYIGNORE 5, BUTTONYESNO 4,
// BUTTONYESNOCANCEL 3, BUTTONCANCELTRYCONTINUE 6, BUTTONCLOSE 0xE.
uint32_t cmdlib_messageBoxStyle(int argc, char** argv);
// The console line of an attribute (information element) that an object lacks; the caller skips the object.
void cmdlib_reportMissingAttribute(WorkFile* ctx, const DBObject* object, const char* attribute) noexcept;
// The value of the object's information element `name` into `buffer` (at most size - 1 characters, always
// ended; empty when absent): 0 when present; 1 when absent, and then with `warn` the console line of
// cmdlib_reportMissingAttribute.
int constr_getAttributeText(WorkFile* ctx, DBObject* object, bool warn, std::size_t size, const char* name,
                            char* buffer) noexcept;
// The object's attribute "$id" into `buffer` (at most size - 1 characters; empty when it has none).
void constr_getObjectId(DBObject* object, char* buffer, std::size_t size) noexcept;

// A number from -32768 to 32767 as its low 16 bits; any other number as a new text "%ld".
CommandResult session_resultFromLong(long value);
