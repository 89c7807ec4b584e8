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

// ---- Dialogs (io dialog model) ----
// What the io dialog model tells about one control of a shown dialog (IOdialogFieldInfo).
struct DialogFieldRecord {
    int number;
    char controlClass[32];  // "BUTTON", "CHECKBOX", "RADIO", "EDIT", "TEXT", "GROUPBOX", "FRAME", "COMBOBOX", ...
    int x, y, width, height;
    int hidden;    // 1: not visible (style without visibility, a denied right, or status 1)
    int disabled;  // 1: cannot be changed or used
    int check;     // check box and radio state: 0 off, 1 on, 2 undetermined
    int selected;  // the selected entry of a list field, -1 none
    int entries;   // the number of entries of a list field
};

// ---- Command support: services ----
struct HttpResponseProcedures;
// One service of the service list (DBgetServiceProcedures); `parameter` is a text of the core allocator.
struct ServiceProcedures {
    ServiceProcedures* next;
    const char* name;
    char* parameter;
    int (*start)(WorkFile* ctx);
    int (*stop)(WorkFile* ctx);
    int (*registerHandler)(WorkFile* ctx, const char* path, void* handler, void* reserved);
    const HttpResponseProcedures* response;
};

// ---- extdb: database drivers and statement parameters ----
struct ParameterBinding;

// One bound parameter as extdb hands it to a driver's prepare procedure. `length` is the column size, the
// buffer length and, by its address, the length/indicator cell (SQL_NULL_DATA for a NULL value).
struct ParameterBinding {
    int16_t sqlType;
    int16_t cType;
    long length;
    int16_t digits;
    void* value;
};

// The table a database driver exports through `__DRIVER_PROCS`; the procedures take the session's io pipes
// first (none: print nothing) and, but for connect, the driver's own connection record second.
struct DriverProcs {
    const DriverProcs* next;
    const char* name;
    std::intptr_t reserved1;
    std::intptr_t reserved2;
    void* (*connect)(IOPipes* out, void* owner, const char* source, const char* user, const char* password,
                     int flags);
    void (*disconnect)(IOPipes* out, void* conn);
    int (*execDirect)(IOPipes* out, void* conn, const char* statement);
    int (*prepare)(IOPipes* out, void* conn, const char* statement, const ParameterBinding* params, int count,
                   int lock, int rowFlags);
    int (*execute)(IOPipes* out, void* conn);
    int (*fetch)(IOPipes* out, void* conn);
    int (*getColumn)(IOPipes* out, void* conn, int column, char** text, int* length);
    void (*freeStatement)(IOPipes* out, void* conn);
    int (*transaction)(IOPipes* out, void* conn, int kind);
    int (*setCursorName)(IOPipes* out, void* conn, const char* name);
    int (*getCursorName)(IOPipes* out, void* conn, char* buffer, int* length);
    int (*selectStatement)(IOPipes* out, void* conn, int slot);
    int (*setPosition)(IOPipes* out, void* conn, int row);
};
using DriverProcsEntry = const DriverProcs* (*)();

// A typed statement parameter: the text (none = SQL NULL) and its SQL type (SQL_VARCHAR when 0).
struct ExtdbParam {
    const char* text;
    int16_t sqlType;
};

// Called per streamed row; answers 0 to go on, non-zero to stop.
using ExtdbRowCallback = int (*)(void* context, long row, int columnCount, char* const* columns);
