// The console's help, from the command index and the message store.
//
// A command's help text is a message whose first line begins with the command's syntax: the command's name
// (alternatives joined by "|", or further forms after a lone "/"), its arguments, then ": " and one sentence
// (or the sentence on the next line); further commands of the text begin a later line or a sentence with their
// own syntax. The texts are found by the names their syntax gives, so the core answers "HELP" without running
// the command for the commands that have no answer of their own: "<command> HELP" never acts. A command
// without such a text answers with its name and that it has no help. The manual's command list is made from
// the same answers.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "basic.h"
#include "basic/messages_internal.h"
#include "codes.h"
#include "internal/commandhelp.h"
#include "internal/plugins.h"
#include "io.h"
#include "messagestore.h"
#include "system.h"

namespace tervalo::core {
namespace {

std::string folded(std::string_view s) {
    std::string k(s);
    for (char& c : k)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return k;
}

bool isNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
           c == '@' || c == '.';
}

// A command name of a help text, and where its syntax begins in the text.
struct NamedForm {
    std::string name;
    std::size_t at = 0; // 0: the syntax at the head of the text
};

// The command names a help text gives; none for a text that is no help. The syntax at its head: a help's first
// line goes on to ": " and its sentence, the sentence stands on the next line, or the line is a syntax of
// arguments alone. Further commands the text describes begin a later line or a sentence with their own syntax:
// "ViewLoadedTables2: zeigt ...", ". TxtFrei [RADIUS/..] ...".
std::vector<NamedForm> namesOfSyntax(std::string_view text) {
    std::vector<NamedForm> names;
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    std::size_t colon = line.find(": ");
    bool nextLine = nl != std::string_view::npos && nl + 1 < text.size() && text[nl + 1] != '\n';
    // A help of one line may be its syntax alone: "SelectObjectsInPolygon [SEL/IN,OUT,PART] ...".
    bool syntaxAlone = line.find_first_of("[<{|") != std::string_view::npos;
    if (colon == std::string_view::npos && !nextLine && !syntaxAlone) return names;
    std::string_view syntax = colon == std::string_view::npos ? line : line.substr(0, colon);
    if (!syntax.empty() && syntax.back() == ':') syntax.remove_suffix(1);
    // The first word, its alternatives joined by "|".
    std::size_t i = 0;
    auto word = [&](std::size_t at) {
        std::size_t e = at;
        while (e < syntax.size() && (isNameChar(syntax[e]) || syntax[e] == '|')) ++e;
        std::string_view w = syntax.substr(at, e - at);
        for (std::size_t a = 0; a <= w.size();) {
            std::size_t b = std::min(w.find('|', a), w.size());
            if (b > a) names.push_back(NamedForm{std::string(w.substr(a, b - a)), 0});
            a = b + 1;
        }
        return e;
    };
    i = word(0);
    // Further forms after a lone "/": "m_or / m_bitxor <Zahlen>".
    while ((i = syntax.find(" / ", i)) != std::string_view::npos) i = word(i + 3);
    // The forms of further commands: a name, then ":" or arguments with a syntax mark before the line ends.
    for (std::size_t at = 1; at < text.size(); ++at) {
        bool lineStart = text[at - 1] == '\n';
        bool sentenceStart = at >= 2 && text[at - 1] == ' ' && text[at - 2] == '.';
        if ((!lineStart && !sentenceStart) || !isNameChar(text[at])) continue;
        std::size_t e = at;
        while (e < text.size() && isNameChar(text[e])) ++e;
        if (e >= text.size() || (text[e] != ':' && text[e] != ' ')) continue;
        std::string_view rest = text.substr(e, text.find('\n', e) - e);
        if (text[e] == ' ' && rest.find_first_of(":[<{/") == std::string_view::npos) continue;
        names.push_back(NamedForm{std::string(text.substr(at, e - at)), at});
    }
    return names;
}

// A message with printf conversions is shown with arguments: it is no help text, which is shown as it stands.
bool hasConversion(const char* text) {
    for (const char* p = std::strchr(text, '%'); p; p = std::strchr(p, '%')) {
        ++p;
        if (*p == '%') {
            ++p;
            continue;
        }
        while (*p && std::strchr("-+ #0123456789.*l", *p)) ++p;
        if (*p && std::strchr("diouxXeEfgGcsp", *p)) return true;
    }
    return false;
}

// A text whose first line writes a command's arguments ("Select PERM <Klasse> ON|OFF …"), as a further form
// of the command does; a prompt or a note that merely begins with the command's name ("End point (#P x y) …")
// writes none.
bool writesArguments(const char* text) {
    std::string_view line(text);
    line = line.substr(0, line.find('\n'));
    line = line.substr(0, line.find(": "));
    return line.find_first_of("[<|") != std::string_view::npos;
}

struct HelpRef {
    std::string section;
    int number = 0;
    std::size_t at = 0; // where the command's own syntax begins in the text
    int rank = 0;       // lower is better: the command's own section and message 1 first, a further form last
    // The other texts whose syntax at their head is the command's: its further forms, shown after this one
    // ("Select PERM …" beside "Select NEW|IOR … CONDITION …").
    std::vector<std::pair<std::string, int>> further;
    bool argumentsWritten = false; // writesArguments of its text
};

using HelpIndex = std::map<std::string, HelpRef>;

// The help texts of the store by folded command name, walked afresh.
HelpIndex walkHelpTexts() {
    struct Walk {
        std::map<std::string, HelpRef> refs;
        std::map<std::string, std::string> names; // folded -> as the index spells it
    } walk;
    for (const std::string& n : commandNames()) walk.names.emplace(folded(n), n);
    // "@file" runs a command file: "@" is no name of the index (it is a prefix), but it has a help.
    walk.names.emplace("@", "@");
    SYSwalkMessageStore(
        [](const MessageStoreEntry* e, void* data) -> int {
            auto& w = *static_cast<Walk*>(data);
            auto& refs = w.refs;
            auto indexName = [&w](const std::string& n) -> const std::string* {
                auto it = w.names.find(folded(n));
                return it == w.names.end() ? nullptr : &it->second;
            };
            if (!e || !e->text || !e->section || hasConversion(e->text)) return 0;
            bool shown = false, asked = false;
            for (const NamedForm& form : namesOfSyntax(e->text)) {
                const std::string& name = form.name;
                // The name as the index spells it: a dialog "ABOUT DIALOG ..." is no help of "About".
                const std::string* spelled = indexName(name);
                if (!spelled || *spelled != name) continue;
                // Only texts of the language the session shows.
                if (!asked) {
                    asked = true;
                    if (char* t = SYSmessageString(e->section, e->number, 0)) {
                        shown = std::strcmp(t, e->text) == 0;
                        Free(t);
                    }
                }
                if (!shown) break;
                std::string key = folded(name);
                int rank = (form.at ? 4 : 0) + (folded(e->section) == key ? 0 : 2) + (e->number == 1 ? 0 : 1);
                auto it = refs.find(key);
                const bool arguments = writesArguments(e->text);
                if (it == refs.end()) {
                    refs[key] = HelpRef{e->section, e->number, form.at, rank, {}, arguments};
                    continue;
                }
                HelpRef& best = it->second;
                if (rank < best.rank) {
                    if (best.at == 0 && best.argumentsWritten)
                        best.further.emplace_back(best.section, best.number);
                    auto further = std::move(best.further);
                    best = HelpRef{e->section, e->number, form.at, rank, std::move(further), arguments};
                } else if (form.at == 0 && arguments) {
                    best.further.emplace_back(e->section, e->number);
                }
            }
            return 0;
        },
        &walk);
    return walk.refs;
}

// The same, kept: the store can change during a session (messages put or loaded, another language shown, a
// library loaded), and each of those makes the next question walk it again. Commands that check their
// switches ask for every run (a web map's print, many a second), and a walk of the whole store costs more
// than the map's selection.
std::shared_ptr<const HelpIndex> helpTexts() {
    struct Kept {
        unsigned long store = 0;
        unsigned commands = 0;
        std::string language;
        std::shared_ptr<const HelpIndex> index;
    };
    static std::mutex lock;
    static Kept kept;
    auto lang = reinterpret_cast<const char*>(SYSglobalFlag(GF_LANGUAGE));
    std::string language = lang ? lang : "";
    unsigned long store = tervalo::basic::messageStoreGeneration();
    unsigned commands = commandIndexGeneration();
    {
        std::lock_guard guard(lock);
        if (kept.index && kept.store == store && kept.commands == commands && kept.language == language)
            return kept.index;
    }
    auto index = std::make_shared<const HelpIndex>(walkHelpTexts());
    std::lock_guard guard(lock);
    kept = Kept{store, commands, language, index};
    return index;
}

// The syntax line of a command in a help text: from where its syntax begins to the sentence or the line's end.
std::string syntaxLine(const std::string& text, std::size_t at) {
    if (at >= text.size()) at = 0;
    std::string line = text.substr(at, text.find('\n', at) - at);
    std::size_t colon = line.find(": ");
    if (colon != std::string::npos) line.erase(colon);
    while (!line.empty() && (line.back() == ':' || line.back() == ' ' || line.back() == '\r')) line.pop_back();
    return line;
}

std::string messageText(const HelpRef& ref) {
    std::string out;
    if (char* t = SYSmessageString(ref.section.c_str(), ref.number, 0)) {
        out = t;
        Free(t);
    }
    return out;
}

// A help text shown as the commands show theirs: in a window in dialog stop mode, else on the console.
int helpStyle(WorkFile* ctx) {
    return (getEcho(ctx) & ECHO_STOPMODE_MASK) == ECHO_STOPMODE_MASK ? MSG_WINDOW : MSG_HELP_CONSOLE;
}

// The commands without a "HELP" answer of their own. Run with HELP they would act: close or change something,
// ask a question or read the next lines, end the session, or answer with something that is no help. The help
// sweep (robust.help_sweep) runs every command with HELP: a new command that acts on it belongs here, or
// better answers HELP itself.
// clang-format off
constexpr std::string_view kCoreAnswersHelp[] = {
    "@", "__ChangeSelectability", "_DefaultKontextMenue", "_DisplaySettings", "_load", "About", "Absturz", "AddArc",
    "AddPointElement", "AddText", "AddTextToBuffer", "AddWall3D", "AktualisiereAus", "AktualisiereEin",
    "AktualisiereStatus", "AlternatePosition", "Arrange", "AuskunftLayers", "AuskunftNewProfile", "AuskunftSetup",
    "AuskunftStart", "AuskunftWorkproc", "Babel", "Begin", "Break", "BusyBox", "c_activeApplication", "c_break",
    "c_case", "c_else", "c_endFor", "c_endIf", "c_endParallelFor", "c_endSwitch", "c_endWhile", "c_errorLevel",
    "c_getBreak", "c_getErrorLevel", "c_notErrorLevel", "c_resetBreak", "c_resetErrorLevel", "c_setErrorLevel",
    "c_until", "CheckClassname", "CheckUser", "ClassCopy", "ClassDeleteClasses", "ClassesSave", "ClassLoad", "Clear",
    "ClearWorkspace", "CloseElement", "CloseMenue", "CloseObject", "ClosePoint", "CloseSegment", "colors",
    "ComputeArea", "ComputeDistanceAndAngle", "ComputeLengthOfElement", "ComputeTangentPoints", "ConcatHoles",
    "ConcatString", "ConcatText", "ConnectPlanElements", "ConstructPoints", "CountAllObjects",
    "CreateAttributeDatabase", "CurrentTime", "Datamodel", "Datum2Float", "db_EnterDatabase", "db_GetElement",
    "db_GetObject", "db_GetOpen", "db_GetPlan", "db_GetPoint", "db_GetRoot", "db_GetTextbuffer", "db_GetUUID",
    "db_GetVarObject", "db_LeaveDatabase", "db_RestoreSelection", "db_SaveSelection", "db_SetElement",
    "db_SetObject", "db_SetOpen", "db_SetPlan", "db_SetPoint", "db_SetSelection", "db_tempParam", "DBquery",
    "DebugClock", "DeclareTransformation", "defaultStatusLine", "DelCircuits", "DeleteAlias",
    "DeleteAllElementInfos", "DeleteConstructionBuffer", "DeletePlan", "DeletePoint", "DeleteSegment",
    "DeleteSymbolNumber0", "Detailzeichnung", "DiffLouAndWF", "DisintegrateSymbols", "Dispatch", "DisplayRotation",
    "DistanceToFirstPoint", "DistributedParallels", "DivideDistance", "DrawViewFrames", "DSS", "DumpAttributeRecord",
    "DumpToFile", "DumpToScreen", "DumpToSicadDB", "DW_ReplacePointSymbols", "Echo", "End", "EndBatch",
    "EndProcedure", "EOJ", "ExchangeGlobalSettings", "Exec", "ExitWithoutSave", "ExpandObjects", "f_shortname",
    "FileDump", "FindConnection", "FindNearPoints", "FindQtxConnection", "FormatedParallels", "GeneralParallels",
    "GetCommandName", "GetComponentNames", "getElem", "GetIPAdress", "getObj", "getPnt", "GetUndo", "GetUser",
    "getWMStiles", "HALT", "HatchWithLines", "HelpHorizon", "Horizont", "IdentifyPlan", "IdentifyPoint",
    "IntersectCircleCircle", "IntersectLineCircle", "IntersectLineLine", "IntersectStringString",
    "io_ChangeMenueItem", "io_DeleteService", "io_DeleteTempMenueEntries", "io_emptyListbox", "io_Event",
    "io_httpGet", "io_InstallAsService", "io_putRawData", "io_registerHttpRedirService", "io_registerHttpService",
    "io_sendMailslot", "io_SetMenueVisibility", "isLineUnderLine", "IsyBau96ImportKanal", "isyBauImportKanal",
    "kantentest", "KWQ_Typ2Rohr", "Legend", "Listbox_Auswahl", "ListProcedure", "LoadAllControlAccel",
    "LoadAllShiftAccel", "LoaderEBE", "LockCommand", "Login", "Logout", "M_AnyDBconnect", "m_sort", "m_unused",
    "MakeCharsets", "MarkerMatrix", "MarkOutPoints", "MeasurePoints", "MenueText", "ModifyCommandName",
    "MoveAlkisSymOrthInLine", "MoveElement", "MoveObject", "MoveRelative", "NASmodifyIDs16to18", "NASNBA_Delete",
    "NASNBA_Insert", "NASNBA_Replace", "NASparse", "Net", "NetHierarchy", "NewTervalo", "NoOperation",
    "NoOperationOutput", "OptimizeDatamodel", "PageDown", "PageLeft", "PageRight", "PageUp", "ParallelIntersect",
    "ParTest", "PlaceSymbol", "PMI", "PositionAndConnectSymbols", "PositionSymbol", "Progress", "QXB_EBJR2LT",
    "QXB_TextPos", "RainbowColor", "Redo", "RedrawState", "RepairMifAreas", "RepeatCommand", "RepeatMenue",
    "ReplaceCell", "ReplaceLineSection", "ReplacePoints", "ReplacePointSymbols", "ReplaceTextFace",
    "ReplaceTextHeight", "ReplaceTexts", "RestoreDisplaySig", "RestoreSymbols", "ReverseString", "RotateElement",
    "s_base64decode", "s_base64encode", "s_blockList", "s_chr2dez", "s_chrcnt", "s_compare", "s_concat", "s_concat2",
    "s_concatComma", "s_concatNewLine", "s_convertNoUnicodeIfPossible1", "s_convertNoUnicodeIfPossible2", "s_copy",
    "s_date2filetime", "s_decrypt", "s_defineMessage", "s_dez2chr", "s_dez2hex", "s_encrypt", "s_filetime2date",
    "s_generateKeypair", "s_generateSalt", "s_hasalpha", "s_hash", "s_hashPassword", "s_hex2dez", "s_icompare",
    "s_isalpha", "s_isdigit", "s_isInCommaList", "s_isMessageDefined", "s_isValidCommand", "s_isvalidnumber",
    "s_locase", "s_removeFromCommaList", "s_sort", "s_splitargs", "s_strchr", "s_stripBlanks", "s_stristr",
    "s_strlen", "s_strrchr", "s_strstr", "s_trim", "s_trimName", "s_uniformDate", "s_uniq", "s_uniqi", "s_upcase",
    "SAGzaehlen", "ScaleObject", "SegmentSetVirtuel", "Select", "SelectDB", "SelectPlan", "SendChar",
    "SeparatePlanObjects", "SetAlkisSymAngle", "SetFocus", "SetIconPath", "SetLocalCoordinateSystem", "SetUndo",
    "ShowSymUmr", "ShowTxtUmr", "SicadNoDraw", "SimplifyAreas", "SmallworldBemassung", "SmallworldBemerkungInDB",
    "SmallworldCollectDimensiontexts", "SmallworldReadPlotfile", "SmallworldSachdatenInDB", "SQDdecodeNumber",
    "StringDump", "StringExtractNumbers", "SwapText", "SwitchState", "SymbolAuffaechern",
    "Symbole_in_Listbox_listen", "Symbole_laden", "Symbolgroesse_berechnen", "Symbolgroesse_zuweisen",
    "Symboltabelle_hinzuladen", "Symboltabellen_aus_Speicher_listen", "Symboltabellen_listen", "SyncRead",
    "SyncWrite", "TableJoin", "TervaloDetach", "Test1RestoreSymbols", "Test2RestoreSymbols", "Textverdraengung",
    "Threadpool", "TransactionCommit", "TransactionDump", "TransactionStart", "TransformationOff", "Undo",
    "UpdateAlkisATX", "UpdateAlkisPraes", "UpdateAlkisStrDky", "UpdateLogfile", "UWAzaehlen", "Varparam", "VarSet",
    "VarVal", "VColor", "Version", "ViewElement", "ViewLimits", "ViewLoadedTables", "ViewObject", "ViewSegments",
    "WDB", "Webstatus", "WindowChangeDialogTitle", "WindowCloseMenue", "WindowSeparatLines", "WindowSetMenuEntry",
    "WindowSoftBreak", "WindowTriggerDialogField", "WriteImportID", "XTCCheckLog", "XTCConvertStyle", "XTCLog2DB",
    "xxxxx",
};
// clang-format on

bool isWord(std::string_view w, const char* name) {
    return w.size() == std::strlen(name) && SYSstrncasecmp(w.data(), name, w.size()) == 0;
}

} // namespace

bool coreAnswersHelp(std::string_view name) {
    try {
        static const std::unordered_set<std::string> names = [] {
            std::unordered_set<std::string> out;
            for (std::string_view n : kCoreAnswersHelp) out.insert(folded(n));
            return out;
        }();
        return names.count(folded(name)) != 0;
    } catch (...) {
        return true; // out of memory: the safe answer, which runs nothing
    }
}

std::string commandHelpText(std::string_view name) {
    try {
        auto refs = helpTexts();
        auto it = refs->find(folded(name));
        return it == refs->end() ? std::string() : messageText(it->second);
    } catch (...) {
        return {};
    }
}

CommandResult showCommandHelp(WorkFile* ctx, std::string_view name) {
    std::string shown(name);
    try {
        auto refs = helpTexts();
        auto it = refs->find(folded(name));
        if (it != refs->end()) {
            SYSmessageEx(ctx, it->second.section.c_str(), it->second.number, helpStyle(ctx));
            // Each further form once: the same text may stand in two sections.
            std::vector<std::string> shownTexts{messageText(it->second)};
            for (const auto& [section, number] : it->second.further) {
                HelpRef ref{section, number, 0, 0, {}, false};
                std::string text = messageText(ref);
                if (text.empty() || std::find(shownTexts.begin(), shownTexts.end(), text) != shownTexts.end())
                    continue;
                shownTexts.push_back(text);
                SYSmessageEx(ctx, section.c_str(), number, helpStyle(ctx));
            }
            return 0;
        }
    } catch (...) {
    }
    SYSmessageEx(ctx, "SYSCMD", 130, helpStyle(ctx), nullptr, shown.c_str());
    return 1;
}

bool answerHelpWord(WorkFile* ctx, std::string_view word, int argc, char** argv, CommandResult& result) {
    if (!isWord(word, "help") && !isWord(word, "hilfe") && !isWord(word, "?")) return false;
    result = 0;
    const char* part = argc >= 1 && argv && argv[0] && *argv[0] ? argv[0] : nullptr;
    if (!part) {
        SYSmessageEx(ctx, "SYSCMD", 131, MSG_HELP_CONSOLE);
        return true;
    }
    try {
        std::string key = folded(part);
        std::vector<std::string> found;
        for (const std::string& n : commandNames())
            if (folded(n).find(key) != std::string::npos) found.push_back(n);
        std::sort(found.begin(), found.end(),
                  [](const std::string& a, const std::string& b) { return folded(a) < folded(b); });
        if (found.empty()) {
            SYSmessageEx(ctx, "SYSCMD", 133, MSG_HELP_CONSOLE, nullptr, part);
            return true;
        }
        SYSmessageEx(ctx, "SYSCMD", 132, MSG_HELP_CONSOLE, nullptr, static_cast<int>(found.size()), part);
        auto refs = helpTexts();
        IOPipes* pipes = DBgetIOpipes(ctx);
        for (const std::string& n : found) {
            auto it = refs->find(folded(n));
            std::string syntax =
                it == refs->end() ? std::string() : syntaxLine(messageText(it->second), it->second.at);
            if (syntax.empty()) syntax = n;
            IOwprintf(pipes, "  %s\n", syntax.c_str());
        }
    } catch (...) {
        SYSerrorMessage(ctx, ERR_OUT_OF_MEMORY);
        result = 1;
    }
    return true;
}

} // namespace tervalo::core
