// DefineWindowMenu and DeleteWindowMenu: window menus, tool bars, status bars and accelerators kept in the
// work file, one plan per menu in segment 65511, with a header object (key 1) and one object per entry (keys
// from 1000) in the order of the definition. The entry-block reader is shared with DisplayMenuEntry.
#include <cstring>
#include <string>
#include <vector>

#include "session/dialog_builder.h"
#include "session/menus.h"
#include "session/view_support.h"

namespace planverbs::menus {

namespace {

// Turns prompts and input lines into stored menus, and removes such menus again. DefineWindowMenu
// settles the plan first, makes sure it has a header, then adds an object for each entry and lets
// pulldown_readMenuEntry put language texts on that object and the other answers into a text
// record, from which the remaining elements are written. Empty answers steer the flow: depending
// on the place, one ends the definition, the text lines or a command block. The lookups for plans,
// keys and element values also serve the commands that show menus.
constexpr int kLineSize = 8196;

void prompt(WorkFile* ctx, int number, bool silent) {
    if (!silent) SYSmessageEx(ctx, "MENU", number, MSG_REPORT);
}

// Compares only as many characters as `head` has, so a shorter text does not match.
bool startsWithNoCase(const std::string& text, const char* head) {
    return SYSstrncasecmp(text.c_str(), head, std::strlen(head)) == 0;
}

// A language line "DE:SPRACHE:text": the colon eight characters behind the first one.
bool languageLine(const std::string& line, std::string& code, std::string& text) {
    // In "DE:SPRACHE:Datei" the colons are at 2 and 10, so the code is "DE" and the text starts at
    // 11. Only the distance is tested, not the word between. The length test comes first so that
    // the index exists, and the text may be empty.
    std::size_t colon = line.find(':');
    if (colon == std::string::npos || line.size() <= colon + 8 || line[colon + 8] != ':') return false;
    code = line.substr(0, colon);
    text = line.substr(colon + 9);
    return true;
}

// A help line "DE:HILFE:name": the colon five characters behind the first one.
bool helpLine(const std::string& line, std::string& name) {
    std::size_t colon = line.find(':');
    if (colon == std::string::npos || line.size() <= colon + 5 || line[colon + 5] != ':') return false;
    name = line.substr(colon + 6);
    return true;
}

// Returns the empty text for an empty line and for the end of the input alike, which is why
// callers can treat both as the end of the definition.
std::string readText(WorkFile* ctx, int size, bool silent, bool convert) {
    // One byte more than the reader is told about, zeroed, so the text is terminated in any case.
    std::vector<char> buf(static_cast<std::size_t>(size) + 1, '\0');
    pulldown_readLine(ctx, buf.data(), size, silent);
    if (convert) SYSconvertNoUnicodeIfPossible(buf.data());
    return buf.data();
}

// Reads and drops lines up to the first empty one (or the end of the input).
void skipToEmptyLine(WorkFile* ctx, bool silent) {
    char buf[501];
    while (pulldown_readLine(ctx, buf, sizeof buf, silent) && buf[0]) {
    }
}

void stripCrypt(std::string& text) {
    // Texts without one of the two eight-character marks stay as they are. The marker routine
    // works in place on a C string, hence the copy with its own terminating zero.
    if (text.compare(0, 8, "::ENCR::") != 0 && text.compare(0, 8, "::DECR::") != 0) return;
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back('\0');
    planverbs::dialogs::dlg_stripCryptMarker(buf.data());
    text = buf.data();
}

// Reads the entry's text lines; false when the first of them is empty (the definition ends).
bool readEntryText(WorkFile* ctx, const EntryOptions& options, MenuEntryText& entry, DBObject* object) {
    // A stored entry takes its base text from the DE line whatever the session language is. An
    // entry shown directly, without an object, takes the line of the session language.
    const std::string language = object ? std::string("DE") : sessionLanguage();
    const bool silent = options.silent;
    if (!object && SYSstrcasecmp(language.c_str(), "STD") == 0) {
        std::string line = readText(ctx, kLineSize, silent, false);
        if (line.empty()) return false;
        if (startsWithNoCase(line, "DE:")) {
            line.erase(0, 3);
            skipToEmptyLine(ctx, silent);
        }
        entry.text = line;
        return true;
    }
    std::string line = readText(ctx, kLineSize, silent, true);
    if (line.empty()) return false;
    for (;;) {
        std::string code, text;
        if (languageLine(line, code, text)) {
            // Only the length of the session language is compared, so "EN" also accepts a line
            // with the code "ENG".
            const bool ours = SYSstrncasecmp(code.c_str(), language.c_str(), language.size()) == 0;
            if (object) {
                // This mark is what showEntry looks for before it translates a missing language
                // online.
                DBfindChangeInfoElement(object, "LANG_RES", "1", 2, 1);
                // Every language line is kept, as TEXT_DE or TEXT_ENG for example, and the loop
                // goes on until a line of another form arrives.
                addText(object, ("TEXT_" + code).c_str(), text);
                if (ours) entry.text = text;
            } else if (ours) {
                entry.text = text;
                // The text is settled, so the remaining language lines have to be read away, or
                // they would be taken as answers to the next prompts.
                skipToEmptyLine(ctx, silent);
                break;
            } else if (startsWithNoCase(line, "DE:")) {
                // The German text is remembered in case no line for the session language follows.
                entry.baseText = text;
            }
        } else if (helpLine(line, text)) {
            entry.helpName = text;
        } else {
            // A plain line is the text itself and ends the reading. An empty line ends it too, but
            // for a stored entry the text from the DE line stays.
            if (!line.empty())
                entry.text = line;
            else if (!object)
                entry.text.clear();
            break;
        }
        line = readText(ctx, 500, silent, true);
    }
    return true;
}

} // namespace

std::string sessionLanguage() {
    // The flag's value is used as a pointer to text, so both null and an empty text have to lead
    // to "DE".
    const char* language = reinterpret_cast<const char*>(SYSglobalFlag(GF_LANGUAGE, 0, 0));
    return language && *language ? language : "DE";
}

bool pulldown_readLine(WorkFile* ctx, char* buffer, int size, bool silent) {
    if (size <= 0) return false;
    // The buffer is emptied before the read and again after a failed one, so callers that ignore
    // the result see an empty line. With a size of 0 or less it is not touched.
    buffer[0] = '\0';
    int n = silent ? IOgetTextNoEcho(ctx, buffer, size) : IOgetText(ctx, buffer, size);
    if (n < 0) {
        buffer[0] = '\0';
        return false;
    }
    return true;
}

void pulldown_readCommandBlock(WorkFile* ctx, std::string& block, bool silent, std::string* number) {
    block.clear();
    char line[901];
    // The lines "a" and "b" give "a\nb\n": each line gets its own line break, and the empty line
    // that ends the block is not part of it.
    while (pulldown_readLine(ctx, line, sizeof line, silent) && line[0]) {
        // The mark is 13 characters long, so "__FIXNUMBER__4711" gives "4711". The line stays out
        // of the block even when the caller wants no number.
        if (std::strncmp(line, "__FIXNUMBER__", 13) == 0) {
            if (number) *number = line + 13;
            continue;
        }
        // An empty line would end the block, so this word stands for one inside it.
        if (std::strcmp(line, "__LEERZEILE__") == 0) {
            block += "\n";
            continue;
        }
        block += line;
        block += "\n";
    }
}

EntryOptions pulldown_entryOptions(int argc, char** argv) {
    EntryOptions options;
    // SILENT reaches the line reader through these options, so it turns off both the prompts and
    // the echo.
    options.silent = SYShasSwitch(argc, argv, "SILENT") != 0;
    if (const char* v = SYShasValueSwitchText(argc, argv, "STYLE"))
        options.styleGiven = true, options.style = v;
    if (const char* v = SYShasValueSwitchText(argc, argv, "ATTRIBUTE"))
        options.attributeGiven = true, options.attribute = v;
    if (const char* v = SYShasValueSwitchText(argc, argv, "POSITION"))
        options.positionGiven = true, options.position = v;
    options.iconWanted = SYShasSwitch(argc, argv, "ICON") != 0;
    return options;
}

bool pulldown_readMenuEntry(WorkFile* ctx, const EntryOptions& options, MenuEntryText& entry,
                            DBObject* object) {
    // Clears what the previous entry left, since callers may use one record for several entries.
    entry = MenuEntryText{};
    const bool silent = options.silent;
    // The order of questions is fixed: style, attribute, text, icon, position, commands. A value
    // given by switch is not asked for, so with STYLE/ the input must not hold a style line, and
    // the definition ends at the next empty answer.
    if (options.styleGiven) {
        entry.style = options.style;
    } else {
        prompt(ctx, 25, silent);
        entry.style = readText(ctx, kLineSize, silent, false);
        if (entry.style.empty()) return false;
    }
    if (options.attributeGiven) {
        entry.attribute = options.attribute;
    } else {
        prompt(ctx, 26, silent);
        entry.attribute = readText(ctx, kLineSize, silent, false);
        if (entry.attribute.empty()) return false;
    }
    prompt(ctx, 27, silent);
    // The object may already carry language texts when a later answer ends the definition, so on
    // false the caller has to drop it.
    if (!readEntryText(ctx, options, entry, object)) return false;
    stripCrypt(entry.text);
    if (options.iconWanted) {
        prompt(ctx, 33, silent);
        // An empty icon is allowed and does not end the definition, unlike an empty style,
        // attribute, text or position.
        entry.icon = readText(ctx, kLineSize, silent, false);
    }
    if (options.positionGiven) {
        entry.position = options.position;
    } else {
        prompt(ctx, 28, silent);
        entry.position = readText(ctx, kLineSize, silent, false);
        if (entry.position.empty()) return false;
    }
    prompt(ctx, 29, silent);
    pulldown_readCommandBlock(ctx, entry.command, silent, &entry.number);
    return true;
}

std::string planName(DBPlan* plan) {
    PlanSettings s{};
    // A missing plan and one whose settings cannot be read both give the empty text.
    if (!plan || DBreturnPlanSettings(plan, &s, 1) != 0) return "";
    // The name is a fixed array, so its last byte is set to zero before it is read as a string.
    s.name[sizeof s.name - 1] = '\0';
    return s.name;
}

DBPlan* findPlan(DBSegment* segment, const char* name, bool ignoreCase) {
    // A null segment is accepted, so callers can pass the result of DBsegmentFromID without a
    // test.
    if (!segment || !name) return nullptr;
    for (DBPlan* p = DBfirstPlanOfSegment(segment); p; p = DBnextPlanOfSegment(p)) {
        std::string n = planName(p);
        if (ignoreCase ? SYSstrcasecmp(n.c_str(), name) == 0 : n == name) return p;
    }
    return nullptr;
}

int firstKey(DBObject* object) {
    int16_t keys[200];
    int count = 200;
    // A failed call and an object without keys give 0, which headerOf cannot mistake for the
    // header's key 1.
    if (!object || DBreturnObjectKeys(reinterpret_cast<DBItem*>(object), &count, keys) != 0 || count < 1)
        return 0;
    return keys[0];
}

DBObject* headerOf(DBPlan* plan) {
    for (DBObject* o = DBfirstObjectOfPlan(plan); o; o = DBnextObjectOfPlan(o))
        if (firstKey(o) == 1) return o;
    return nullptr;
}

bool pulldown_readInfoText(DBObject* object, const char* name, std::string& value) {
    // Cleared at the start, so after false the value is empty and not left over from an earlier
    // call.
    value.clear();
    DBInfo* e = object ? DBinfoElementOfObjectByName(object, name) : nullptr;
    if (!e) return false;
    InfoSettings s{};
    if (DBreturnInfoSettings(e, &s, 2) != 0) return false;
    // Kinds 1 and 2 are text, read up to the first zero but not beyond the stored length. Kinds 3
    // to 7 are numbers and are turned into digits. Other kinds give true with an empty value, so
    // true alone does not mean there is a text.
    if (s.kind == 1 || s.kind == 2) {
        if (s.value)
            value.assign(static_cast<const char*>(s.value),
                         strnlen(static_cast<const char*>(s.value), s.valueLength));
    } else if (s.kind >= 3 && s.kind <= 7) {
        value = std::to_string(DBinfoElementOfObjectByNameAsULONG(object, name, 0));
    }
    Free(s.name);
    // For the number kinds the value is not freed; for the others it is, like the name above.
    if (s.kind < 3 || s.kind > 7) Free(s.value);
    return true;
}

void addText(DBObject* object, const char* name, const std::string& value) {
    DBaddInfo(object, name, value.c_str(), static_cast<int>(value.size() + 1), 1);
}

} // namespace planverbs::menus

using namespace planverbs::menus;

namespace {

// The plan to write the definition into, with its header object when it is kept. False when nothing is to
// be written: `result` then holds the command's result.
bool pulldown_replaceMenuPlan(WorkFile* ctx, DBSegment* segment, const char* name, DBPlan*& plan,
                              DBObject*& header, int& result) {
    header = nullptr;
    // The work file holds one plan for names that differ only in case, so the lookup ignores case too.
    plan = findPlan(segment, name, false);
    // An exact match is preferred, and the search without case is the second choice.
    if (!plan) plan = findPlan(segment, name, true);
    if (plan) {
        // Asks one question with the menu's name in it and frees both texts afterwards. If no text
        // can be made, the bare name is shown.
        auto ask = [&](int number) {
            char* format = SYSmessageString("MENU", number, 1);
            MessageArg arg = tervalo_detail::toMessageArg(name);
            char* text = SYSformatMessage(format ? format : "", &arg, 1);
            int yes = IOyesNo3(ctx, text ? text : name, 1, 0, "menus_store", __LINE__, 0);
            Free(text);
            Free(format);
            return yes == 1;
        };
        // A yes to the first question deletes the plan and goes on to make a new one. A yes to the
        // second keeps the plan and its entries. A no to both leaves everything alone, with 0 as
        // the command's result.
        if (ask(22)) {
            DBdeletePlan(plan, segment);
            plan = nullptr;
        } else if (ask(23)) {
            // This may be null when the kept plan has no header, in which case DefineWindowMenu
            // adds one.
            header = headerOf(plan);
            return true;
        } else {
            result = 0;
            return false;
        }
    }
    plan = DBaddPlan(segment, name, 1, 0.0, 0.0, 1000.0, 1.0, 1.0, ".\\", 0, 0, 0, 3, "", 0.01);
    if (!plan) {
        if (!(getEcho(ctx) & ECHO_SILENT)) SYSmessageEx(ctx, "MENU", 104, MSG_ERROR);
        result = 4;
        return false;
    }
    return true;
}

uint32_t forbiddenBits(WorkFile* ctx, const char* words) {
    static const struct {
        const char* word;
        uint32_t bit;
    } kWindows[] = {{"MAIN", 1}, {"COMMAND", 2}, {"DIALOG", 4}, {"DETAIL", 8}, {"DOCK", 16}};
    uint32_t bits = 0;
    std::string list = words;
    std::size_t pos = 0;
    // "MAIN,DETAIL" gives 1 | 8 = 9, the number barredWindow tests later. Empty parts are skipped.
    while (pos <= list.size()) {
        std::size_t end = list.find(',', pos);
        if (end == std::string::npos) end = list.size();
        std::string word = list.substr(pos, end - pos);
        pos = end + 1;
        if (word.empty()) continue;
        bool known = false;
        for (const auto& w : kWindows)
            if (SYSstrcasecmp(word.c_str(), w.word) == 0) {
                bits |= w.bit;
                known = true;
            }
        // An unknown word only brings a warning; the other words still count.
        if (!known) SYSmessageEx(ctx, "MENU", 36, MSG_WARNING, nullptr, word.c_str());
    }
    return bits;
}

} // namespace

TERVALO_EXPORT CommandResult DefineWindowMenu(int argc, char** argv, WorkFile* ctx) {
    int kind = 1;
    // Without a switch the menu is of kind 1, and with several the last match in this list wins. A
    // tool bar is stored as 9, and its bitmap size is settled only when it is shown.
    for (auto [word, k] : {std::pair{"SYSTEMMENUE", 8},
                           {"MENUEBAR", 1},
                           {"TOOLBAR", 9},
                           {"POPUP", 2},
                           {"ACCEL", 7},
                           {"STATUSBAR", 6}})
        if (SYShasSwitch(argc, argv, word)) kind = k;
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "MENU", 20, planverbs::views::helpStyle(ctx));
        return 1;
    }
    const EntryOptions options = pulldown_entryOptions(argc, argv);

    std::string name;
    if (const char* v = SYShasValueSwitchText(argc, argv, "NAME")) {
        name = v;
    } else {
        if (!options.silent) SYSmessageEx(ctx, "MENU", 21, MSG_REPORT);
        char line[161];
        pulldown_readLine(ctx, line, sizeof line, options.silent);
        name = line;
    }
    if (name.empty()) return 0;

    DBSegment* segment = DBsegmentFromID(ctx, SEG_WINDOW_MENUS);
    // The segment is made on first use, so a work file without menus needs no preparation.
    if (!segment) segment = DBaddSegment(ctx, SEG_WINDOW_MENUS);
    if (!segment) {
        SYSmessageEx(ctx, "MENU", 104, MSG_ERROR);
        return 4;
    }
    DBPlan* plan = nullptr;
    DBObject* header = nullptr;
    int result = 0;
    if (!pulldown_replaceMenuPlan(ctx, segment, name.c_str(), plan, header, result)) return result;
    // Only a new header gets TYPE from the switches; a kept header keeps the type it has.
    if (!header) {
        const int16_t key = 1;
        header = DBaddObject(plan, &key, 1);
        if (!header) {
            SYSmessageEx(ctx, "MENU", 104, MSG_ERROR);
            return 4;
        }
        addText(header, "TYPE", std::to_string(kind));
    }
    if (kind == 9)
        if (const char* words = SYShasValueSwitchText(argc, argv, "FORBIDDEN")) {
            int32_t bits = static_cast<int32_t>(forbiddenBits(ctx, words));
            // Written only when a word was known, so a FORBIDDEN/ with nothing but unknown words
            // changes nothing.
            if (bits) DBfindChangeInfoElement(header, "FORBIDDEN", &bits, 4, 4);
        }

    for (int16_t key = 1000;; ++key) {
        // The object has to exist before the entry is read, because the reader puts the language
        // texts straight on it.
        DBObject* object = DBaddObject(plan, &key, 1);
        if (!object) {
            SYSmessageEx(ctx, "MENU", 104, MSG_ERROR);
            return 4;
        }
        MenuEntryText entry;
        if (!pulldown_readMenuEntry(ctx, options, entry, object)) {
            // The object added for the entry that never came is taken away again, so no empty
            // entry is left at the end.
            DBdeleteObjectReal(object);
            break;
        }
        if (!entry.number.empty()) addText(object, "NUMBER", entry.number);
        addText(object, "STYLE", entry.style);
        addText(object, "ATTRIBUTE", entry.attribute);
        addText(object, "TEXT", entry.text);
        if (!entry.helpName.empty()) addText(object, "HELPNAME", entry.helpName);
        addText(object, "POSITION", entry.position);
        addText(object, "EXECUTION", entry.command);
        // Stored even when empty; showEntry reads an empty icon as 0.
        addText(object, "ICON", entry.icon);
        // Leaves before the 16-bit key could overflow: 1000 to 32767 gives room for 31768 entries.
        if (key == INT16_MAX) break;
    }

    if (SYShasSwitch(argc, argv, "ASK_EXECUTE")) {
        std::string block;
        pulldown_readCommandBlock(ctx, block, options.silent, nullptr);
        // The first block runs before the display and the second after it. If the first is empty,
        // no second one is read.
        if (!block.empty()) {
            addText(header, "EXEC_BEFORE_DISPLAY", block);
            pulldown_readCommandBlock(ctx, block, options.silent, nullptr);
        }
        // Written in any case, so an empty block replaces an older sequence, and DisplayWindowMenu
        // skips empty ones.
        DBfindChangeInfoElement(header, "EXEC_AFTER_DISPLAY", block.c_str(),
                                static_cast<int>(block.size() + 1), 1);
    }
    return 0;
}

TERVALO_EXPORT CommandResult DeleteWindowMenu(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "MENU", 30, planverbs::views::helpStyle(ctx));
        return 1;
    }
    const bool silent = SYShasSwitch(argc, argv, "SILENT") != 0;
    std::string name;
    if (const char* v = SYShasValueSwitchText(argc, argv, "NAME")) {
        name = v;
    } else {
        if (!silent) SYSmessageEx(ctx, "MENU", 31, MSG_REPORT);
        char line[161];
        pulldown_readLine(ctx, line, sizeof line, silent);
        name = line;
    }
    if (name.empty()) return 0;
    DBSegment* segment = DBsegmentFromID(ctx, SEG_WINDOW_MENUS);
    if (!segment) {
        // A missing segment is an error with result 2 and is reported even with SILENT.
        SYSmessageEx(ctx, "MENU", 101, MSG_ERROR, nullptr, name.c_str());
        return 2;
    }
    // The name has to match exactly, including its case.
    if (DBPlan* plan = findPlan(segment, name.c_str(), false)) {
        DBdeletePlan(plan, segment);
        return 0;
    }
    // A menu that is not there brings only a warning, which SILENT or a silent echo suppresses,
    // and the result is still 0.
    if (!silent && !(getEcho(ctx) & ECHO_SILENT))
        SYSmessageEx(ctx, "MENU", 101, MSG_WARNING, nullptr, name.c_str());
    return 0;
}
