// Echo: the switchboard of the session's echo flag word, and text output to the console or a message box;
// Message, s_isMessageDefined and s_defineMessage: the message store for scripts.
//
// Library state (one per loaded library, shared by every caller): the graphics-off flag, the lock flag
// (one-way: once set, the lockable switches do nothing) and the save stack of (echo word, graphics-off).
// Parallel tasks may run Echo at the same time, so the state is guarded.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "argcheck.h"
#include "core.h"
#include "support/cmdlib.h"

namespace {
// The lock flag is not part of an entry, so a /RESTORE cannot lift a /LOCK.
struct Saved {
    uint32_t echo;
    int graphicsOff;
};

// flagSwitch holds this for its whole run, including the core calls it makes. std::mutex is not
// recursive, so nothing called from there may come back into flagSwitch on the same thread.
std::mutex g_echoLock;
int g_graphicsOff = 0;
bool g_locked = false;
// Owned here and grown by one entry for each /SAVE. /RESTORE only lowers g_depth and keeps the
// block; the first g_depth entries are the valid ones.
Saved* g_stack = nullptr;
std::size_t g_depth = 0;

uint32_t stopMode(WorkFile* ctx) {
    return getEcho(ctx) & ECHO_STOPMODE_MASK;
}

// Clears before it sets, so a field of several bits takes the new value whole: going from mode 3
// to mode 1 without the clear would give 3 | 1, still 3. The read and the write are separate
// steps, so callers hold g_echoLock.
void setBits(WorkFile* ctx, uint32_t clear, uint32_t set) {
    setEcho((getEcho(ctx) & ~clear) | set, ctx);
}

bool beginsWith(const char* word, const char* prefix) {
    return word && SYSstrncasecmp(word, prefix, std::strlen(prefix)) == 0;
}

// Acts on one flag switch; false when the word is no flag switch. `result` gets the command's result.
bool flagSwitch(WorkFile* ctx, const char* word, CommandResult& result) {
    struct Bits {
        const char* name;
        uint32_t clear, set;
        // Entries with false here keep working after /LOCK.
        bool lockable;
    };
    static const Bits table[] = {
        {"/ON", ECHO_MODE_MASK, 3, true},
        {"/OFF", ECHO_MODE_MASK, 0, true},
        {"/INPUT", ECHO_MODE_MASK, 1, true},
        {"/EXEC", ECHO_MODE_MASK, 2, true},
        {"/COORDINATES", 0, ECHO_COORDINATES, true},
        {"/NOCOORDINATES", ECHO_COORDINATES, 0, true},
        {"/SUBON", 0, ECHO_SUBCOMMANDS, true},
        {"/SUBOFF", ECHO_SUBCOMMANDS, 0, true},
        {"/VERBOSEON", 0, ECHO_VERBOSE, true},
        {"/VERBOSEOFF", ECHO_VERBOSE, 0, true},
        {"/NOSTOP", ECHO_STOPMODE_MASK, 0, true},
        {"/POPUPTEXT", ECHO_STOPMODE_MASK, 0x20, true},
        {"/STOPTEXT", ECHO_STOPMODE_MASK, 0x40, true},
        {"/NOCOND_MSG", 0, ECHO_NO_CONDITIONAL, false},
        {"/COND_MSG", ECHO_NO_CONDITIONAL, 0, false},
        {"/SILENTON", 0, ECHO_SILENT, true},
        {"/SILENTOFF", ECHO_SILENT, 0, true},
        {"/ALIASOFF", 0, ECHO_NO_ALIASES, false},
        {"/ALIASON", ECHO_NO_ALIASES, 0, false},
    };
    result = 0;
    std::lock_guard lock(g_echoLock);
    for (const auto& b : table)
        if (SYSstrcasecmp(word, b.name) == 0) {
            // A switch that the lock disables still counts as recognised, with result 0; otherwise
            // Echo would print the word as text.
            if (!(b.lockable && g_locked)) setBits(ctx, b.clear, b.set);
            return true;
        }
    auto is = [&](const char* name) { return SYSstrcasecmp(word, name) == 0; };
    if (is("/DIALOGS")) {
        if (!g_locked)
            setBits(ctx, static_cast<uint32_t>(ECHO_STOPMODE_MASK),
                    SYSglobalFlag(GF_DIALOG_STOPMODE) ? 0x40u : 0x60u);
    } else if (is("/GRAPHICOFF") || is("/GRAPHICON")) {
        if (!g_locked) {
            // The flag and the redraw state change together under the mutex, so that parallel
            // callers cannot leave them disagreeing.
            g_graphicsOff = is("/GRAPHICOFF") ? 1 : 0;
            DBstopRedraw(ctx, g_graphicsOff);
        }
    } else if (is("/SAVE")) {
        if (!g_locked) {
            // The answer goes into its own pointer because g_stack must still reach the old block
            // if growing fails, to free it.
            auto* grown = static_cast<Saved*>(Realloc(g_stack, (g_depth + 1) * sizeof(Saved)));
            if (!grown) {
                // A failed growth empties the stack.
                Free(g_stack);
                g_stack = nullptr;
                g_depth = 0;
            } else {
                g_stack = grown;
                // Writes at the old depth, then counts: with two entries saved, the new one goes
                // to index 2 and the depth becomes 3.
                g_stack[g_depth++] = Saved{getEcho(ctx), g_graphicsOff};
            }
        }
    } else if (is("/RESTORE")) {
        if (!g_locked) {
            if (g_depth == 0) {
                SYSmessageEx(ctx, "Echo", 3, 2);
            } else {
                Saved s = g_stack[--g_depth];
                setEcho(s.echo, ctx);
                // The redraw state is touched only when the flag really changes; the echo word is
                // written back in either case.
                if (s.graphicsOff != g_graphicsOff) {
                    g_graphicsOff = s.graphicsOff;
                    DBstopRedraw(ctx, g_graphicsOff);
                }
            }
        }
    } else if (is("/RETURN")) {
        // Graphics off shows as 0x400 too. The word stays below 0x10000 so that it is never taken for a text.
        uint32_t w = getEcho(ctx) | (g_graphicsOff ? static_cast<uint32_t>(ECHO_NO_ALIASES) : 0u);
        result = static_cast<CommandResult>(w & 0xFFFF);
    } else if (is("/REHASH")) {
        SYSmessageString();
        // The text itself is not wanted here, but the caller owns what SYSmessageString returns
        // and has to free it.
        Free(SYSmessageString("GLOBAL", 5, 1));
    } else if (is("/REINDEX")) {
        DBreIndex(ctx);
        EXTDBremove(0);
    } else if (is("/LOCK")) {
        g_locked = true;
    } else if (is("/h")) {
        SYSmessageShow(ctx, "ECHO", 1);
    } else {
        // Tells Echo that the word is ordinary text to be written out.
        return false;
    }
    return true;
}

// Adds its own bits to the style cmdlib works out from the same words. The two switches are
// independent: with both given, 0x80800000 is added.
uint32_t boxStyle(int argc, char** argv) {
    uint32_t style = cmdlib_messageBoxStyle(argc, argv);
    if (SYShasSwitch(argc, argv, "TIMEOUT")) style |= 0x80000000u;
    if (SYShasSwitch(argc, argv, "TASKDIALOG")) style |= 0x800000u;
    return style;
}

void writeText(int argc, char** argv, WorkFile* ctx) {
    IOPipes* pipes = DBgetIOpipes(ctx);
    // /WINDOW wins over /NOWINDOW. With neither, the text goes to a box only when both stop-mode
    // bits are on (0x20 | 0x40 = 0x60), one of the two values /DIALOGS can set.
    bool window = SYShasSwitch(argc, argv, "WINDOW")     ? true
                  : SYShasSwitch(argc, argv, "NOWINDOW") ? false
                                                         : stopMode(ctx) == 0x60;
    bool multiline = SYShasSwitch(argc, argv, "MULTILINE") != 0;
    bool beep = SYShasSwitch(argc, argv, "BEEP") != 0;
    std::string text;
    if (window) {
        for (int i = 0; i < argc; ++i) {
            const char* w = argv[i];
            if (!w) continue;
            if (beginsWith(w, "/icon") || beginsWith(w, "/w") || beginsWith(w, "/b") || beginsWith(w, "/m") ||
                beginsWith(w, "/t") || beginsWith(w, "titel/") || beginsWith(w, "title/"))
                continue;
            // The separator goes only between words here, so "a" and "b" give "a b". The console
            // loop below puts it before every word it keeps and prints " a b", or starts with a
            // line break under /MULTILINE.
            if (!text.empty()) text += multiline ? "\n" : " ";
            text += w;
        }
        // Both spellings are accepted, TITEL first; without either the box is titled "Echo".
        const char* title = SYShasValueSwitchText(argc, argv, "TITEL");
        if (!title) title = SYShasValueSwitchText(argc, argv, "TITLE");
        if (!title) title = "Echo";
        if (beep) SYSbeep(1000, 50);
        IOinformation(pipes, text.c_str(), title, boxStyle(argc, argv), "", 0);
        return;
    }
    for (int i = 0; i < argc; ++i) {
        const char* w = argv[i];
        // The prefix is "/now" and not "/w", since a call with /WINDOW has already returned
        // through the box branch. If no word is left, just the line end is printed.
        if (!w || beginsWith(w, "/b") || beginsWith(w, "/now") || beginsWith(w, "/m")) continue;
        text += multiline ? "\n" : " ";
        text += w;
    }
    text += "\n";
    IOputs(pipes, text.c_str());
    if (beep) SYSbeep(1000, 50);
}
} // namespace

TERVALO_EXPORT CommandResult Echo(int argc, char** argv, WorkFile* ctx) {
    // Every word is Echo's: a switch it has, or text it shows ("Echo /tmp/a.wfl" shows the path).
    for (int i = 0; i < argc; ++i)
        SYSargumentUsed(argv[i]);
    // A flag switch counts only when it is the sole word: "Echo /OFF" changes the mode, while
    // "Echo /OFF now" is written as text and leaves the flags alone.
    if (argc == 1 && argv[0]) {
        CommandResult result = 0;
        if (flagSwitch(ctx, argv[0], result)) return result;
    }
    writeText(argc, argv, ctx);
    return 0;
}

// Takes the message's group name and number, then either shows the message or, with /RETURNIT,
// answers its text. A number word that does not start with a number reads as 0 through atoi.
TERVALO_EXPORT CommandResult Message(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "Message", 1, stopMode(ctx) == 0x60 ? 0x40 : 0xA0);
        return 0;
    }
    if (argc < 2) {
        SYSerrorMessage(ctx, ERR_ARGUMENTS);
        return 1;
    }
    int number = std::atoi(argv[1]);
    if (SYShasSwitch(argc, argv, "RETURNIT")) {
        // /NODEFAULT passes 0 as the last argument, the same lookup s_isMessageDefined makes, so
        // the two agree on whether a message exists. A missing text gives result 0.
        char* text = SYSmessageString(argv[0], number, SYShasSwitch(argc, argv, "NODEFAULT") ? 0 : 1);
        return text ? CR_fromText(text) : 0;
    }
    SYSmessageEx(ctx, argv[0], number, 1);
    return 0;
}

// Answers 1 when the lookup finds a text and 0 when it does not, or when the name or number is
// missing. The text is fetched just for this test and freed again.
TERVALO_EXPORT CommandResult s_isMessageDefined(int argc, char** argv, WorkFile* ctx) {
    (void)ctx;
    if (argc < 2) return 0;
    char* text = SYSmessageString(argv[0], std::atoi(argv[1]), 0);
    if (!text) return 0;
    Free(text);
    return 1;
}

// Words 0 to 2 go to the store as they are, apart from the number conversion; the words from index
// 3 on become the lines of the text, so "a" and "b" are stored as "a\nb". A null word gives an
// empty line. The result is 0 even when too few words came and nothing was stored, so it does not
// tell a caller whether the message was defined.
TERVALO_EXPORT CommandResult s_defineMessage(int argc, char** argv, WorkFile* ctx) {
    (void)ctx;
    if (argc < 4) return 0;
    std::string text;
    for (int i = 3; i < argc; ++i) {
        if (i > 3) text += '\n';
        text += argv[i] ? argv[i] : "";
    }
    SYSputMessage(argv[0], std::atoi(argv[1]), text.c_str(), argv[2]);
    return 0;
}
