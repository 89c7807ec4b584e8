// The steps the parallel commands share before any geometry: reading their switches (where the parallels
// go, how they are shaped, which string they follow) and asking how many parallels to draw.
#pragma once

#include <cstdint>

#include "core.h"

// The results of cons_parseParallelSwitches.
struct ParallelSwitches {
    bool roundEdges = false;         // "EDGE"
    bool base = false;               // "BASE": a parallel at distance 0 is made
    bool cut = true;                 // "CUT" switches the loop removal off
    DBObject* object = nullptr;      // the target object: the open one unless "NEW" or "BUFFER"
    DBElement* baseString = nullptr; // none with "MULTIELEMENT" or both "X/" and "Y/"
    double sign = 1.0;               // "CSIGN": -1
    DBString* buffer = nullptr;      // "BUFFER": the construction buffer
};

// False after help, a failure or a cancelled prompt (`section` is the calling command's message section).
bool cons_parseParallelSwitches(WorkFile* ctx, const char* section, int argc, char** argv,
                                ParallelSwitches* out) noexcept;
bool cons_askParallelCount(WorkFile* ctx, int32_t* count) noexcept;
bool cons_newParallelObject(WorkFile* ctx, DBObject** object, int32_t key) noexcept;
bool cons_identifyParallelBase(WorkFile* ctx, DBElement** string) noexcept;
// The text of a message of `section` formatted with one number; empty when the store has none.
void cons_formatNumberMessage(const char* section, int number, long value, char* out, int size) noexcept;
