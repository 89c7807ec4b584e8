// Core records that pass between the core and the libraries.
#pragma once

#include "types.h"

// The version of the running core; `third` is shown minus 96.
struct VersionRecord {
    char product[20];
    char build[20];
    int32_t major;
    int32_t minor;
    int32_t third;
};

// What PelmarPC_Init hands the launcher: the third field is the session root, the fourth the main-loop state.
struct SessionRecord {
    void* reserved0;
    void* reserved1;
    WorkFile* root;
    std::intptr_t mainLoopState;
    void* instance;
};

// Allocator and process figures of MemDump.
struct MemDumpRecord {
    std::size_t allocatedBytes;
    std::size_t blocks;
    std::size_t peakBytes;
    std::size_t peakBlocks;
    std::size_t residentBytes;
    std::size_t virtualBytes;
    std::size_t heapBytes;
    std::size_t freeHeapBytes;
};

// ---- system: plan locks ----
// What the lock table tells of a lock held by another work file.
struct LockRecord {
    char user[255];
    char workFile[255];
    char time[20];
    char mode[10];
    char kind[256];
    char detail[4][64];  // SYSgetLockStatus: plan, layer, shared, lock-table path
};

// ---- database: plan register ----
// One layer of the plan register (the layer table's row): the folder of its plans and their format.
struct GdvLayer {
    int32_t number;  // the segment number for user segments; 150 is the default layer
    int32_t scale;
    double resolution;
    char name[51];  // the layer's folder (column TYP)
    int32_t version;
    char state[2];  // "D", "R", "M" after a rebuild
    int32_t v7;
    int32_t hierarchy;
    char access[2];  // "W" writable
    int32_t v10;
    char loader[20];  // the format name of the folder's plan files
};
// One plan row of the register.
struct GdvPlanEntry {
    char name[100];
    double xmin, ymin, xmax, ymax;
    int32_t layer;
    int32_t version;
    char access[2];
    char format[20];
    char crs[20];
    int32_t objectCount;
};
