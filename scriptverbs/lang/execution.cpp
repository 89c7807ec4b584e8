// Command execution, error levels and batch folders: Exec, io_putRawData, AutoBatch, NoOperation,
// NoOperationOutput, the error-level commands, DebugClock, db_GetUUID, io_Event, Attr, Varparam and Option.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "lang/common.h"

using namespace lang;

// The integer of n bits read from a byte array from a bit offset, the first bit read the least significant.
static long cls_extractBits(const unsigned char* bytes, int byteCount, int offset, int n) {
    long v = 0;
    for (int k = 0; k < n; ++k) {
        int j = offset + k;
        // Bit j sits in byte j / 8 at position j % 8, counted from the low end. With offset 6 and
        // n 6, k = 0 and 1 take bits 6 and 7 of byte 0, and k = 2 to 5 take bits 0 to 3 of byte 1.
        // A position past the array counts as 0, so a group may hang over the end.
        int bit = (j / 8 < byteCount) ? (bytes[j / 8] >> (j % 8)) & 1 : 0;
        v |= static_cast<long>(bit) << k;
    }
    return v;
}

// Each remaining argument is a command sequence of its own, run in order. The result of the last
// one counts: it is returned, or with RETURNADRESS written as text to the variable while the call
// itself answers 0. RETURNADRESS and BACKSLASH are recognised as the first argument only, so they
// exclude each other.
TERVALO_EXPORT CommandResult Exec(int argc, char** argv, WorkFile* ctx) {
    if (argc == 0) return 0;
    int first = 0;
    bool doubleBackslashes = false;
    // RETURNADRESS/<name> names the variable that receives the result: a script cannot make the core write
    // to an address of its choosing.
    const char* target = nullptr;
    char* w0 = argv[0];
    if (const char* t = SYShasValueSwitchText(1, &w0, "RETURNADRESS")) {
        target = t;
        first = 1;
    } else if (SYSstrcasecmp(argv[0], "BACKSLASH") == 0) {
        doubleBackslashes = true;
        first = 1;
    }
    CommandResult last = 0;
    for (int i = first; i < argc; ++i) {
        std::string text = argv[i];
        // Every backslash is written twice before dispatch: a\b goes out as a\\b.
        if (doubleBackslashes) {
            std::string d;
            for (char c : text) {
                d += c;
                if (c == '\\') d += '\\';
            }
            text = d;
        }
        // The result of the previous sequence is released before it is overwritten; the one left
        // after the loop is still needed below.
        CR_free(last);
        last = SYSdispatchBefehlsSequenzEx(ctx, text.c_str(), 0);
    }
    if (target) {
        // The variable is looked up after the sequences have run, so one that they create can be
        // found. A missing variable gives a warning and the result is dropped.
        VariableRef ref;
        if (plan_findVariableElement(ctx, target, 0, ref))
            DBblockSetVariable(ctx, ref.owner, ref.name.c_str(), resultString(last).c_str(), 0);
        else
            SYSmessageEx(ctx, "Value", 2, MSG_WARNING, nullptr, target);
        CR_free(last);
        return 0;
    }
    return last;
}

TERVALO_EXPORT CommandResult io_putRawData(int argc, char** argv, WorkFile* ctx) {
    if (argc == 0) return 1;
    for (int i = 0; i < argc; ++i)
        if (RawRecord* lines = IOstringToCmd(argv[i])) IOputRawData(DBgetIOpipes(ctx), lines);
    return 0;
}

// Polls the folder argv[1] and runs each file found, either as command input or as the argument of
// the PREFIX command. A file that ran is then deleted or renamed, so it does not come up again in
// the next scan.
TERVALO_EXPORT CommandResult AutoBatch(int argc, char** argv, WorkFile* ctx) {
    if (argc >= 1 && isHelp(argv[0])) {
        showHelp(ctx, "AutoBatch", 1);
        return 1;
    }
    if (argc < 2) return 1;
    int pause = std::atoi(argv[0]);
    // Text that is not a number reads as 0 and so becomes a pause of 1 too.
    if (pause < 1) pause = 1;
    int32_t scans = 2147483647;
    SYShasValueSwitchLong(argc, argv, "COUNT", &scans);
    const char* p = SYShasValueSwitchText(argc, argv, "PREFIX");
    std::string prefix = p ? p : "@";
    std::string folder = argv[1];
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
    // The count is used up before the scan: COUNT/3 gives three scans and COUNT/0 none. Without
    // COUNT the loop in practice runs until a break.
    while (!breakSet(ctx) && scans-- > 0) {
        // The names are gathered first and the directory closed before any file runs, because
        // running removes and renames entries of this same folder.
        std::vector<std::string> files;
        if (DIR* d = opendir(folder.c_str())) {
            while (dirent* e = readdir(d)) {
                std::string n = e->d_name;
                // Skipping names that end in ".failed" keeps a file that failed once from being
                // run again at every scan.
                if (n == "." || n == ".." || (n.size() > 7 && n.compare(n.size() - 7, 7, ".failed") == 0)) continue;
                struct stat st{};
                if (stat((folder + n).c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
                files.push_back(n);
            }
            closedir(d);
        }
        for (const auto& n : files) {
            std::string path = folder + n;
            std::FILE* f = std::fopen(path.c_str(), "r+");
            if (!f) continue;  // a writer still holds it: taken in a later scan
            std::fclose(f);
            CommandResult r;
            if (prefix == "@") {
                // "@file": the file's lines run as commands.
                IOPipes* pipes = DBgetIOpipes(ctx);
                // The depth before the push is the mark to return to: input levels still open when
                // the main loop comes back are popped, so the next file starts from the same
                // level.
                int depth = IOinputDepth(pipes);
                // Like the other early continues in this loop, this leaves the file in place under
                // its name, and the next scan tries it again.
                if (IOpushInputToFile(pipes, path.c_str()) != 0) continue;
                r = SYShauptschleife(ctx, nullptr, nullptr, 1);
                while (IOinputDepth(pipes) > depth) IOpopInput(pipes);
            } else {
                // The file name goes in as one quoted word: blanks, quotes or "%" in it change nothing.
                char* quoted = SYSquoteArg(path.c_str());
                if (!quoted) continue;
                std::string line = prefix + " \"" + quoted + "\"";
                Free(quoted);
                if (line.size() > 4000) continue;
                r = SYSdispatchBefehl(ctx, line.c_str());
            }
            // A number other than 0 means failure; a text result counts as success whatever it
            // says. This has to be worked out before the result is freed.
            bool failed = !CR_isText(r) && CR_number(r) != 0;
            CR_free(r);
            // A failed file is kept for inspection instead of being lost.
            if (failed) std::rename(path.c_str(), (path + ".failed").c_str());
            else std::remove(path.c_str());
        }
        // No pause follows the last scan or a break, so the command returns at once.
        if (scans > 0 && !breakSet(ctx)) SYSsleep(pause);
    }
    return 0;
}

TERVALO_EXPORT CommandResult NoOperation(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    (void)argv;
    (void)ctx;
    return 0;
}

// Prints its arguments as they arrived after parsing: a and b give KommandoParameter: "a", "b".
TERVALO_EXPORT CommandResult NoOperationOutput(int argc, char** argv, WorkFile* ctx) {
    std::string out = "KommandoParameter: ";
    for (int i = 0; i < argc; ++i) {
        if (i) out += ", ";
        out += "\"";
        out += argv[i];
        out += "\"";
    }
    out += "\n";
    IOputs(DBgetIOpipes(ctx), out.c_str());
    return 0;
}

// Tests whether the level has reached the argument; c_notErrorLevel is the opposite test. At level
// 8 the argument 8 gives 1 here and 0 there. Without an argument this one answers 1 and the other
// 0.
TERVALO_EXPORT CommandResult c_errorLevel(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1) return 1;
    return getErrorLevel(ctx) >= lang::readAtoi(argv[0]) ? 1 : 0;
}

TERVALO_EXPORT CommandResult c_notErrorLevel(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1) return 0;
    return getErrorLevel(ctx) < std::atoi(argv[0]) ? 1 : 0;
}

TERVALO_EXPORT CommandResult c_setErrorLevel(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1) return 1;
    long n = std::atol(argv[0]);
    // The cap comes before the cast to int, so a large long cannot be cut to some other value.
    if (n > 32767) n = 32767;
    // The level can only rise here: at level 8 an argument of 4 changes nothing. Lowering it takes
    // c_resetErrorLevel.
    if (n > getErrorLevel(ctx)) setErrorLevel(static_cast<int>(n), ctx);
    return 0;
}

TERVALO_EXPORT CommandResult c_getErrorLevel(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    (void)argv;
    return CR_fromNumber(getErrorLevel(ctx));
}

TERVALO_EXPORT CommandResult c_resetErrorLevel(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    (void)argv;
    setErrorLevel(0, ctx);
    return 0;
}

// Without arguments it hands out the current tick count. A script keeps that and passes it back as
// the third argument, and the difference is reported with the first two. One or two arguments do
// nothing.
TERVALO_EXPORT CommandResult DebugClock(int argc, char** argv, WorkFile* ctx) {
    (void)ctx;
    long now = clockTicks();
    if (argc == 0) return textResult(std::to_string(now));
    if (argc >= 3) SYSdebugCommandParameter2(argv[0], argv[1], 0, now - std::atol(argv[2]), -1);
    return 0;
}

TERVALO_EXPORT CommandResult db_GetUUID(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "KEYS")) {
        unsigned char b[16];
        if (DBnewUUID(ctx, nullptr, b) != 0) return 0;
        std::string out;
        // 22 groups of 6 bits make 132, four more than the 16 bytes hold. The last group starts at
        // bit 126, so it has two real bits and four zeros.
        for (int i = 0; i < 22; ++i) {
            // Each position has its own range of 64 numbers: group 0 gives 31296 to 31359, group 1
            // gives 31360 to 31423. No two groups can yield the same number, and the last stays
            // within 32640 to 32643.
            long v = 31296 + 64 * i + cls_extractBits(b, 16, 6 * i, 6);
            out += (i ? " " : "") + std::to_string(v);
        }
        return textResult(out);
    }
    char text[40];
    if (DBnewUUID(ctx, text, nullptr) != 0) return 0;
    return textResult(text);
}

TERVALO_EXPORT CommandResult io_Event(int argc, char** argv, WorkFile* ctx) {
    if (argc < 2) return 0;
    // The number names an event of the core's table, never a raw handle of the process.
    char* end = nullptr;
    long number = std::strtol(argv[1], &end, 10);
    // The whole argument must be a positive decimal number: "12x", an empty text and 0 are
    // refused.
    bool valid = end != argv[1] && *end == '\0' && number > 0;
    if (SYSstrcasecmp(argv[0], "SIGNAL") == 0) {
        if (valid && SYSeventSignal(number) == 0) return 0;
    } else if (SYSstrcasecmp(argv[0], "WAIT") == 0) {
        // Without a time the wait lasts until the event comes or the user breaks it off.
        long ms = argc >= 3 ? std::max(0L, std::atol(argv[2])) : -1;
        // A negative time given by the script was raised to 0, so it cannot turn into the -1 of an
        // unlimited wait. An invalid number skips the wait and ends in the error message below.
        int r = valid ? SYSeventWait(ctx, number, ms) : -1;
        if (r >= 0) return r;
    } else {
        return 1;
    }
    SYSmessageEx(ctx, "Scriptverbs", 46, MSG_ERROR, nullptr, argv[1]);
    return 1;
}

namespace {
// The item an attribute reference names: "PTR_<hex>" of a live item of this work file, or the 16 hexadecimal
// digits of an object's id.
DBItem* referencedItem(WorkFile* ctx, const std::string& ref) {
    if (SYSstrncasecmp(ref.c_str(), "PTR_", 4) == 0) return SYSparseObjectRef(ctx, ref.c_str(), 0);
    // The check comes before the conversion because strtoull alone would also take leading blanks,
    // a sign or "0x", and stop quietly at a wrong character.
    if (ref.size() != 16 || ref.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return nullptr;
    unsigned long long id = std::strtoull(ref.c_str(), nullptr, 16);
    // The lower half goes first: "0000000100000002" is looked up as 2 and 1.
    return DBfindID(ctx, static_cast<uint32_t>(id & 0xFFFFFFFFu), static_cast<uint32_t>(id >> 32));
}
} // namespace

// Reads an attribute when no value follows the name, otherwise sets or deletes it. The item and
// name may come as ref->Name, as ref and ->Name, or as ref, -> and Name.
TERVALO_EXPORT CommandResult Attr(int argc, char** argv, WorkFile* ctx) {
    if (argc == 0) return 1;
    if (SYSstrcasecmp(argv[0], "HELP") == 0) {
        showHelp(ctx, "Scriptverbs", 30);
        return 0;
    }
    std::string first = argv[0];
    std::size_t arrow = first.find("->");
    // Without an arrow, substr takes the whole argument as the reference.
    DBItem* item = referencedItem(ctx, first.substr(0, arrow));
    if (!item) return 0;
    // The name: after the arrow of the first argument, or after an arrow that begins the second; an arrow
    // with nothing after it takes the next argument.
    int next = 1;
    std::string name;
    if (arrow != std::string::npos) {
        name = first.substr(arrow + 2);
    } else {
        if (argc < 2 || std::strncmp(argv[1], "->", 2) != 0) return 0;
        name = argv[1] + 2;
        next = 2;
    }
    if (name.empty()) {
        if (next >= argc) return 0;
        name = argv[next++];
    }
    if (name.empty()) return 0;
    int values = argc - next;
    if (values == 0) {
        char* value = DBreturnAttributeValue(item, name.c_str());
        return value ? CR_fromText(value) : 0;
    }
    std::string value;
    // /DELETE deletes only when it is the sole value; among several it is stored as ordinary text.
    // Several values are joined into one, a line each.
    bool remove = values == 1 && SYSstrcasecmp(argv[next], "/DELETE") == 0;
    for (int i = next; i < argc && !remove; ++i) {
        if (i > next) value += '\n';
        value += argv[i];
    }
    DBtransactionStartNamed(ctx, "Attr");
    int rc = remove ? DBmodifyAttributeValue(item, name.c_str(), nullptr, 0)
                    : DBmodifyAttributeValue(item, name.c_str(), value.c_str(), 1);
    DBtransactionEnd(ctx);
    return CR_fromLong(rc);
}

TERVALO_EXPORT CommandResult Varparam(int argc, char** argv, WorkFile* ctx) {
    if (argc < 5) return 0;
    char value[1000];
    if (plan_getVariableText(ctx, argv[1], value, sizeof value, 0) != 0) return 0;
    // The message section is composed from the variable's value and argv[2]: a value of "abc" and
    // "x" look in "abc_x".
    std::string section = std::string(value) + "_" + argv[2];
    char* msg = SYSmessageString(section.c_str(), std::atoi(argv[3]), 0);
    if (!msg) return 0;
    std::string text = msg;
    Free(msg);
    int item = std::atoi(argv[4]);
    // For item 1 or less, or a text that begins with a blank or control character, the message is
    // used whole. Otherwise it is split: in 10,20 "a b" 30 item 2 is 20, item 3 is a b and item 4
    // is 30.
    if (item > 1 && !text.empty() && !(static_cast<unsigned char>(text[0]) <= ' ')) {
        while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.pop_back();
        std::size_t i = 0;
        std::string found;
        for (int k = 1; k <= item; ++k) {
            while (i < text.size() && text[i] == ' ') ++i;
            std::string it;
            if (i < text.size() && text[i] == '"') {
                std::size_t e = text.find('"', i + 1);
                // A quote that is never closed runs to the end of the text.
                if (e == std::string::npos) e = text.size();
                it = text.substr(i + 1, e - i - 1);
                i = e + 1;
            } else {
                std::size_t e = text.find_first_of(" ,\n", i);
                if (e == std::string::npos) e = text.size();
                it = text.substr(i, e - i);
                // The separator that ends an unquoted item is passed over; after a quoted item a comma
                // ends an empty one.
                i = e + 1;
            }
            if (k == item) found = it;
            // After an item that reaches the end, i is size + 1, hence the >= comparison.
            if (i >= text.size() && k < item) {
                found.clear();  // fewer items than asked for: the empty text
                break;
            }
        }
        text = found;
    }
    // With a name in argv[0] the answer has the form name/text; with an empty one it is the bare
    // text.
    if (!*argv[0]) return textResult(text);
    return textResult(std::string(argv[0]) + "/" + text);
}

TERVALO_EXPORT CommandResult Option(int argc, char** argv, WorkFile* ctx) {
    if (argc >= 1 && SYSstrcasecmp(argv[0], "HELP") == 0) {
        showHelp(ctx, "Option", 1);
        return emptyText();
    }
    // Missing arguments count as empty text, so a missing flag reads as 0 and selects b.
    const char* flag = argc >= 1 ? argv[0] : "";
    const char* a = argc >= 2 ? argv[1] : "";
    const char* b = argc >= 3 ? argv[2] : "";
    // The flag is judged as a number: "1" and "-1" select a, while "0" and a word such as "yes"
    // select b.
    return textResult(std::atoi(flag) != 0 ? a : b);
}
