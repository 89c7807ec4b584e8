// The undo commands: transactions opened and closed by hand, undo and redo of the recorded steps, the state,
// the limit and recording switch, and the log. The recording itself is the core's.
#include <cstdio>
#include <cstdlib>

#include "core.h"

namespace {

// Thin commands over the core's transaction calls, with the WorkFile passed through and no state
// kept here. Undo and Redo read the current level, stop with a message when it is 0, and otherwise
// roll the steps and request a redraw. Message texts come from SYSmessage and are freed here, a
// null one being skipped.
void message(WorkFile* ctx, const char* section, int number) {
    if (char* text = SYSmessage(ctx, section, number)) Free(text);
}

} // namespace

TERVALO_EXPORT CommandResult TransactionStart(int argc, char** argv, WorkFile* ctx) {
    DBtransactionStartNamed(ctx, argc > 0 ? argv[0] : nullptr);
    return 0;
}

TERVALO_EXPORT CommandResult TransactionCommit(int, char**, WorkFile* ctx) {
    int answer = DBtransactionEnd(ctx);
    if (answer == 2) message(ctx, "Undo", 4);
    // The core's answer becomes the command result unchanged; 2 additionally brings a message, as
    // it does in Undo and Redo.
    return answer;
}

TERVALO_EXPORT CommandResult Undo(int argc, char** argv, WorkFile* ctx) {
    int level = DBtransactionLevel(ctx);
    if (level == 0) {
        message(ctx, "Undo", 2);
        return 1;
    }
    int answer = DBtransactionRollback(ctx, level, SYShasSwitch(argc, argv, "VERBOSE") ? 1 : 0);
    // The redraw is requested whatever the answer was.
    DBrequestRedraw(ctx, 0);
    if (answer == 2) message(ctx, "Undo", 3);
    return answer;
}

TERVALO_EXPORT CommandResult Redo(int argc, char** argv, WorkFile* ctx) {
    int level = DBtransactionLevel(ctx);
    if (level == 0) {
        message(ctx, "Redo", 2);
        return 1;
    }
    int answer = DBtransactionRollforward(ctx, level, SYShasSwitch(argc, argv, "VERBOSE") ? 1 : 0);
    DBrequestRedraw(ctx, 0);
    if (answer == 2) message(ctx, "Redo", 3);
    return answer;
}

TERVALO_EXPORT CommandResult GetUndo(int argc, char** argv, WorkFile* ctx) {
    const bool count = SYShasSwitch(argc, argv, "COUNT"), memory = SYShasSwitch(argc, argv, "MEMORY");
    if (count || memory) {
        char text[32];
        // COUNT wins when both switches are given.
        std::snprintf(text, sizeof text, "%lu", count ? DBtransactionCountGet() : DBtransactionMemoryGet());
        // The text is duplicated because the local buffer ends with this function.
        char* result = SYSstrdup(text);
        return result ? CR_fromText(result) : 1;
    }
    // Here 1 means that the level is not 0, the condition Undo and Redo need; it does not signal a
    // failure.
    return DBtransactionLevel(ctx) != 0 ? 1 : 0;
}

TERVALO_EXPORT CommandResult SetUndo(int argc, char** argv, WorkFile* ctx) {
    int32_t limit = 0;
    if (SYShasValueSwitchLong(argc, argv, "LIMIT", &limit) > 0) {
        DBtransactionLimitSet(ctx, limit);
        return 0;
    }
    // "SetUndo LIMIT n" written as two words.
    for (int i = 0; i + 1 < argc; ++i)
        if (SYSstrcasecmp(argv[i], "LIMIT") == 0) {
            // The loop stops one short of argc, so a value always follows the word: "LIMIT 50"
            // sets 50.
            DBtransactionLimitSet(ctx, std::atoi(argv[i + 1]));
            return 0;
        }
    // No argument passes 1, "0" passes 0 and "5" passes 1.
    DBtransactionDump(ctx, 2, argc > 0 && std::atoi(argv[0]) == 0 ? 0 : 1, 0, 0, 0);
    return 0;
}

TERVALO_EXPORT CommandResult TransactionDump(int argc, char** argv, WorkFile* ctx) {
    int depth = argc > 0 ? std::atoi(argv[0]) : 0;
    // A missing, zero or non-numeric depth becomes 10.
    if (depth == 0) depth = 10;
    DBtransactionDump(ctx, SYShasSwitch(argc, argv, "COMPACT") ? 3 : 1, depth, 0, 0, 0);
    return 0;
}
