// Handles, command results and the small value types shared by the core and every library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "export.h"

// Handles are opaque: the core's records derive from these empty classes.
struct DBItem {};
struct WorkFile : DBItem {};
struct DBSegment : DBItem {};
struct DBPlan : DBItem {};
struct DBObject : DBItem {};
struct DBElement : DBItem {};
struct DBPoint : DBItem {};
struct DBString : DBElement {};
struct DBText : DBElement {};
struct DBSymbol : DBElement {};
struct DBInfo : DBElement {};
struct DBPointElement : DBElement {};
struct DBRaster : DBElement {};
struct DBSet : DBElement {};
struct DBSetMaster : DBElement {};
struct DBSetMember : DBElement {};
struct DBInfoRecord : DBItem {};

struct IOPipes;
struct SessionRecord;
struct ExtdbConnection;
struct RawRecord;
struct PoolGroup;
struct IORingBuffer;

// A command's value: below 0x10000 a 16-bit number, otherwise a core-allocated text.
using CommandResult = std::intptr_t;
using CommandProc = CommandResult (*)(int argc, char** argv, WorkFile* ctx);
using UserInitProc = CommandResult (*)(int argc, char** argv, WorkFile* ctx);
using SequenceRunner = int (*)(WorkFile* ctx, const char* text);

TERVALO_CORE void Free(void* p) noexcept;

inline bool CR_isText(CommandResult r) noexcept { return r >= 0x10000; }
inline int CR_number(CommandResult r) noexcept {
    return static_cast<int16_t>(static_cast<uint16_t>(r & 0xFFFF));
}
inline CommandResult CR_fromNumber(int v) noexcept { return static_cast<uint16_t>(static_cast<int16_t>(v)); }
inline CommandResult CR_fromText(char* text) noexcept { return reinterpret_cast<CommandResult>(text); }
inline const char* CR_text(CommandResult r) noexcept {
    return CR_isText(r) ? reinterpret_cast<const char*>(r) : nullptr;
}
inline void CR_free(CommandResult r) noexcept {
    if (CR_isText(r)) Free(reinterpret_cast<void*>(r));
}
TERVALO_CORE CommandResult CR_fromLong(long v) noexcept;

// An io event handed to the callbacks of IOregisterEvent: 1 console output (`text`, `length`), 2 input state
// (`state`), 5 a status record (`record`).
struct IOEvent {
    int event;
    WorkFile* ctx;
    const char* text;
    int length;
    int state;
    int type;
    int code;
    std::intptr_t value;
    double x, y;
    double originX, originY, scale;
    void (*drawLine)(const IOEvent*, double x1, double y1, double x2, double y2);
    void* record;
};
using IOEventCallback = std::intptr_t (*)(void* userData, const IOEvent* event);

// Growable text of the core allocator.
struct MemText {
    char* text;
    std::size_t length;
    std::size_t capacity;
};

// Pointer form of a caller's buffer; the array form of each operation is preferred for arrays.
struct BufferArg {
    char* p;
    BufferArg(char* q) noexcept : p(q) {}
    BufferArg(std::nullptr_t) noexcept : p(nullptr) {}
    BufferArg(int zero) noexcept : p(nullptr) { (void)zero; }
    BufferArg(long zero) noexcept : p(nullptr) { (void)zero; }
};

constexpr long CORE_UNSIZED_BUFFER = 256;
constexpr std::size_t CORE_PATH_MAX = 4096;

// One value of a coordinate system's free parameter: an integer, a real or a text, by the parameter's type.
union TransformValue {
    std::int32_t i;
    double d;
    const char* t;
};

// One input line of the session input.
struct RawRecord {
    char* text;
    RawRecord* next;
};
