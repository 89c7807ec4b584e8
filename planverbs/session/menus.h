// Stored window menus: the routines that the menu commands share (the entry-block reader, the stored form in
// segment 65511, style words, the online translation of entry texts).
#pragma once

#include <cstdint>
#include <string>

#include "core.h"

namespace planverbs::menus {

// What the definition switches fix for every entry of a definition.
struct EntryOptions {
    bool styleGiven = false, attributeGiven = false, iconWanted = false, positionGiven = false,
         silent = false;
    std::string style, attribute, position;
};

// The switches PullDown and DefineWindowMenu read alike for the entries they define.
EntryOptions pulldown_entryOptions(int argc, char** argv);

// One entry as the block reader gives it.
struct MenuEntryText {
    std::string style, attribute, text, icon, position, command, number, baseText, helpName;
};

// Reads one line of the session input (without echo when silent); false at the end of the input, which then
// counts as an empty line.
bool pulldown_readLine(WorkFile* ctx, char* buffer, int size, bool silent);
// Reads an entry's command block up to its empty line; a "__FIXNUMBER__" line gives `number`.
void pulldown_readCommandBlock(WorkFile* ctx, std::string& block, bool silent, std::string* number);
// Reads one entry block; false when the input ended the definition. With an entry object the language lines
// are stored on it as they are read ("TEXT_%s", "LANG_RES").
bool pulldown_readMenuEntry(WorkFile* ctx, const EntryOptions& options, MenuEntryText& entry,
                            DBObject* object);

// The plan's name, or the empty text.
std::string planName(DBPlan* plan);
// The first plan of the segment whose name equals `name`, exactly or ignoring case.
DBPlan* findPlan(DBSegment* segment, const char* name, bool ignoreCase);
// The first key of an object, 0 when it has none.
int firstKey(DBObject* object);
// The header object of a menu plan (first key 1), or none.
DBObject* headerOf(DBPlan* plan);
// The value text of an information element; false when the object has no element of that name.
bool pulldown_readInfoText(DBObject* object, const char* name, std::string& value);
// Adds a text element with its terminating zero.
void addText(DBObject* object, const char* name, const std::string& value);

// The style bits of the menu words, of the tool-bar words; `checked` adds "CHECKED" (entries shown directly).
uint32_t menuStyleBits(const std::string& style, bool checked = false);
uint32_t toolbarStyleBits(const std::string& style);
// The position of an entry: its number when the text begins with a digit, else `fallback`.
int entryPosition(const std::string& position, int fallback);
// True for a non-zero number (an INVISIBLE mark).
bool isSet(const std::string& value);
// A number text read leniently (leading blanks, then digits), 0 otherwise.
int numberOf(const std::string& value);
// Kind 9 (tool bar) becomes 3, 4 or 5 by SMALL/NORMAL/BIG and "SYSTEM.BitmapSize".
void pulldown_toolbarBitmapKind(int& kind, int argc, char** argv, WorkFile* ctx);
// A help topic name made from an entry text.
void pulldown_helpNameFromText(std::string& text);
// 1 when the window is an open dialog.
int pulldown_isDialogWindow(WorkFile* ctx, int window);
// The session language, "DE" when none is set.
std::string sessionLanguage();

// Appends the translation of `input` (sub-menu names separated by "|") from `source` into `target`.
void pulldown_translateOnline(WorkFile* ctx, std::string& output, const char* input, const char* source,
                              const char* target);
// The service's code of a language.
std::string pulldown_languageCode(const std::string& code);
// The dictionary entry of a request text, or false.
bool pulldown_dictionaryLookup(WorkFile* ctx, const std::string& request, const std::string& source,
                               const std::string& target, std::string& translation);
void pulldown_dictionaryStore(WorkFile* ctx, const std::string& request, const std::string& source,
                              const std::string& target, const std::string& translation);
// Decodes the escapes of a service answer in place.
void pulldown_decodeServiceText(std::string& text);
// A part of a text encoded for the query string of the service.
std::string pulldown_requestText(const std::string& part);

} // namespace planverbs::menus
