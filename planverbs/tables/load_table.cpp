// LoadTable: loads the symbology tables of the work file, by kind, into the system segment or signature slot
// the kind names.
//
//   SY symbols (65534), LIB symbol libraries (65509), DETAIL detail tables (65508), SG signature table (a
//   slot, 1 unless the third argument is a number), ST signature table for the screen (slots 2 and 3, or the
//   slot given), LT display table (".DLT", slots 2 and 3; a signature table when it is none), HD sheet headers
//   (65528), TX text table (65522), AT attribute-text table (65527), CH character table (65532; ".sym" a
//   geometry table, else a width table).
//
// The clearing question is asked before the load; the clearing itself happens in the loader once the table has
// read, so a table with an error leaves the one loaded before in force. The command answers 0 when the table
// loaded, and 1 for an empty name, an unknown kind or a table that did not load (printed with the core's text).
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "annotation/text_tables.h"
#include "tables/dlt_reader.h"
#include "tables/table_loading.h"

using namespace tervalo::tables;

namespace {

constexpr int PARAM_DRAW = 522, PARAM_FROM_DLT = 525, PARAM_FROM_SIG = 526;

bool silentOf(WorkFile* ctx, int argc, char** argv) {
    return (getEcho(ctx) & 0x200) || SYShasSwitch(argc, argv, "SILENT");
}

// The answer to the clearing question: yes when its first character after blanks is Y or J.
bool askClear(WorkFile* ctx, int argc, char** argv, bool noEcho) {
    char answer[500] = "";
    if (const char* a = SYShasValueSwitchText(argc, argv, "ANSWER")) {
        SYSstrlcpy(answer, a, sizeof answer);
    } else {
        bool silent = silentOf(ctx, argc, argv);
        if (!silent) SYSmessageShow(ctx, "LoadTable", 3);
        IOnextAnswerKind(ctx, "yesno", "n");
        if (noEcho && silent)
            IOgetTextNoEcho(ctx, answer, sizeof answer);
        else
            IOgetText(ctx, answer, sizeof answer);
    }
    const char* p = answer;
    while (*p == ' ' || *p == '\t') ++p;
    return *p == 'Y' || *p == 'y' || *p == 'j' || *p == 'J';
}

int slotOfSwitch(WorkFile* ctx, int argc, char** argv, int fallback) {
    char text[200];
    if (!SYShasValueSwitchText(argc, argv, "SLOT", text)) return fallback;
    int slot = fallback;
    if (DBsignaturReference(ctx, 0, 8, text, reinterpret_cast<intptr_t>(&slot)) != 0) return fallback;
    return slot;
}

// Removes one loaded file from a slot: its name from the list and its table part.
void deleteFromSlot(WorkFile* ctx, int slot, const char* name) {
    std::string list = table_slotNames(ctx, slot);
    int position = table_removeNameFromList(list, name);
    if (position < 0) return;
    DBsetParameterValueLong(ctx, PARAM_DRAW, 1, slot);
    DBsignaturSetTableName(ctx, slot, list.c_str());
    DBsignaturDeleteTablePart(ctx, slot, position);
}

int numberArg(const char* text) {
    return text ? std::atoi(text) : 0;
}

void printError(WorkFile* ctx, int code, const char* name) {
    if (!code) return;
    char* format = SYSerrorString(code);
    if (!format) return;
    std::string text = format;
    Free(format);
    // The core's texts are formats for the file name; one without a conversion gets the name behind it.
    std::size_t at = text.find("%s");
    if (at != std::string::npos)
        text.replace(at, 2, name);
    else
        text += std::string(": ") + name;
    SYSmessageEx(ctx, "TABLES", 9, MSG_REPORT, nullptr, text.c_str());
}

struct RedrawPause {
    WorkFile* ctx;
    int state;
    explicit RedrawPause(WorkFile* c) : ctx(c), state(DBstopRedraw(c, 1)) {}
    ~RedrawPause() { DBstopRedraw(ctx, state); }
};

} // namespace

TERVALO_EXPORT CommandResult LoadTable(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageShow(ctx, "LoadTable", 1);
        return 0;
    }
    bool silent = silentOf(ctx, argc, argv);
    char kindText[101] = "", nameText[101] = "";
    if (const char* k = SYSgetNormalArg(argc, argv, 1)) {
        SYSstrlcpy(kindText, k, sizeof kindText);
    } else {
        SYSmessageShow(ctx, "LoadTable", 2);
        IOnextAnswerKind(ctx, "choice", "SY\nLIB\nDETAIL\nSG\nST\nLT\nHD\nTX\nAT\nCH");
        IOgetText(ctx, kindText, sizeof kindText);
    }
    if (const char* n = SYSgetNormalArg(argc, argv, 2)) {
        SYSstrlcpy(nameText, n, sizeof nameText);
    } else {
        if (!silent) SYSmessageShow(ctx, "LoadTable", 4);
        IOgetText(ctx, nameText, sizeof nameText);
    }
    if (!*nameText) return 1;
    std::string kind = kindText;
    for (char& c : kind) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The third argument: switch words written without their slash ("SILENT") are no argument.
    const char* third = nullptr;
    for (int n = 3; const char* w = SYSgetNormalArg(argc, argv, n); ++n) {
        bool isSwitch = false;
        for (const char* s : {"SILENT", "DELETE", "DEFAULTDRAW", "TEMPORAER", "HELP"})
            isSwitch = isSwitch || SYSstrcasecmp(w, s) == 0;
        if (!isSwitch) {
            third = w;
            break;
        }
    }
    const char* name = nameText;

    static const char* const kKinds[] = {"SY", "LIB", "DETAIL", "SG", "HD", "TX", "AT", "ST", "LT", "CH"};
    bool known = false;
    for (const char* k : kKinds) known = known || kind == k;
    if (!known) {
        SYSmessageShow(ctx, "LoadTable", 1);
        return 1;
    }
    bool deleting = SYShasSwitch(argc, argv, "DELETE") != 0;
    if (deleting && kind == "SG") {
        int slot = third && std::isdigit(static_cast<unsigned char>(third[0])) ? std::atoi(third) : 1;
        slot = slotOfSwitch(ctx, argc, argv, slot);
        RedrawPause pause(ctx);
        deleteFromSlot(ctx, slot, name);
        return 0;
    }
    if (deleting && kind == "LT") {
        RedrawPause pause(ctx);
        deleteFromSlot(ctx, slotOfSwitch(ctx, argc, argv, 2), name);
        deleteFromSlot(ctx, 3, name);
        return 0;
    }
    bool clear = kind != "AT" && askClear(ctx, argc, argv, kind == "HD");
    int code = 0;
    if (kind == "HD") {
        code = table_loadSheetHeader(ctx, name, clear);
    } else if (kind == "TX") {
        // The text-table loader answers 1 for a file it cannot find: reported as the missing table it is.
        code = tervalo::annotation::text_loadTexTable(ctx, name, clear);
        if (code == 1) code = ERR_OPEN_INPUT;
    } else {
        RedrawPause pause(ctx);
        if (kind == "SY") {
            code = table_loadSymbols(ctx, name, numberArg(third), clear);
        } else if (kind == "LIB") {
            code = table_loadSymbolLibrary(ctx, name, numberArg(third), clear);
        } else if (kind == "DETAIL") {
            code = table_loadDetailTable(ctx, name, clear);
        } else if (kind == "AT") {
            code = table_readAtxTable(ctx, name);
        } else if (kind == "SG") {
            int slot = third && std::isdigit(static_cast<unsigned char>(third[0])) ? std::atoi(third) : 1;
            slot = slotOfSwitch(ctx, argc, argv, slot);
            code = table_loadSignatures(ctx, name, slot, -1, clear);
        } else if (kind == "ST") {
            int first = third ? std::atoi(third) : 2;
            first = slotOfSwitch(ctx, argc, argv, first);
            int second = third || SYShasSwitch(argc, argv, "TEMPORAER") ? -1 : 3;
            DBsetParameterValueLong(ctx, PARAM_DRAW, 0, first);
            DBsetParameterValueLong(ctx, PARAM_FROM_DLT, 0, first);
            DBsetParameterValueLong(ctx, PARAM_FROM_SIG, 1, first);
            code = table_loadSignatures(ctx, name, first, second, clear);
            if (!SYShasSwitch(argc, argv, "DEFAULTDRAW")) DBsetParameterValueLong(ctx, PARAM_DRAW, 1, first);
        } else if (kind == "LT") {
            int second = SYShasSwitch(argc, argv, "TEMPORAER") ? -1 : 3;
            DBsetParameterValueLong(ctx, PARAM_DRAW, 1, 2);
            int dlt = view_readDltFile(ctx, name, clear);
            if (dlt == 0) {
                DBsetParameterValueLong(ctx, PARAM_FROM_DLT, 1, 2);
                DBsetParameterValueLong(ctx, PARAM_FROM_SIG, 0, 2);
            } else {
                if (!silent) SYSmessageShow(ctx, "LoadTable", 10, name);
                code = table_loadSignatures(ctx, name, 2, second, clear);
                if (code == 0) {
                    for (int slot : {2, second}) {
                        if (slot < 0) continue;
                        DBsetParameterValueLong(ctx, PARAM_DRAW, 0, slot);
                        DBsetParameterValueLong(ctx, PARAM_FROM_DLT, 0, slot);
                        DBsetParameterValueLong(ctx, PARAM_FROM_SIG, 1, slot);
                        if (!SYShasSwitch(argc, argv, "DEFAULTDRAW")) DBsetParameterValueLong(ctx, PARAM_DRAW, 1, slot);
                    }
                }
            }
        } else if (kind == "CH") {
            std::size_t n = std::strlen(name);
            bool geometry = n > 4 && SYSstrcasecmp(name + n - 4, ".sym") == 0;
            code = geometry ? table_loadCharGeometry(ctx, name, SEG_CHARACTER_TABLES, numberArg(third), clear)
                            : table_loadCharWidths(ctx, name, SEG_CHARACTER_TABLES, numberArg(third), clear);
        }
    }
    printError(ctx, code, name);
    // A table that did not load is a failure for the script that asked for it.
    return code ? 1 : 0;
}
