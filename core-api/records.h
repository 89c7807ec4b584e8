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

// The head of a self-describing typed record: the entries (10 bytes each: type 16 bits, length 32 bits, value
// or offset 32 bits, little-endian and unaligned) follow at byte 12; offsets count from the record's start.
struct AttributeRecord {
    uint32_t totalSize;
    uint32_t used;
    uint32_t entryCount;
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
struct HttpConnection;
struct HttpRequest;
// A web handler, called on a connection thread of the core's HTTP server (http.h).
using HttpHandler = void (*)(HttpConnection* connection, HttpRequest* request);
// One service of the service list (DBgetServiceProcedures); `parameter` is a text of the core allocator. The
// last argument of registerHandler is nullptr, or IOhttpAnswersAtOnce() (http.h) for a handler that answers
// at once on the thread that read its request.
struct ServiceProcedures {
    ServiceProcedures* next;
    const char* name;
    char* parameter;
    int (*start)(WorkFile* ctx);
    int (*stop)(WorkFile* ctx);
    int (*registerHandler)(WorkFile* ctx, const char* path, HttpHandler handler, void* reserved);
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

// ---- database: records of the work file ----
// A reader zeroes nothing itself: the core fills every field of the record. A writer's fields outside the mask
// are ignored.

struct PointSettings {
    double x, y, z;
    int16_t dimension;   // 1 = the point carries z
    uint8_t pointClass;  // bit 1 NODRAW, bit 2 DRAW
    uint8_t linkCode;    // LinkCode
    int16_t pointSymbol;
    uint32_t idFirst, idSecond;
    int32_t infoRecordCount;  // read only
};
enum PointMask : uint32_t { PM_COORDS = 0x01, PM_LINK = 0x02, PM_CLASS = 0x04, PM_SYMBOL = 0x08 };

struct PlanSettings {
    char name[100];
    int16_t version;
    double xmin, ymin, xmax, ymax;
    int16_t extentStale;
    uint32_t planId;
    uint8_t flags;
    double scale;
    double resolution;
    uint8_t changeMark;
    char directory[300];
    char format[300];
    char description[100];
    int32_t objectCount;
    char crs[20];
    double sxmin, symin, sxmax, symax;  // level 2
    uint8_t touched;
};
enum PlanMask : uint32_t {
    PLM_FORMAT = 0x01,
    PLM_EXTENT = 0x02,
    PLM_SCALE = 0x08,
    PLM_FLAGS = 0x10,
    PLM_VERSION = 0x20,
    PLM_NAME = 0x40,
    PLM_DIRECTORY = 0x80,
    PLM_REFRESH_EXTENT = 0x100,
};

struct SegmentSettings {
    uint16_t flagWord;  // 0 = switched off
    uint16_t number;
    uint8_t askBeforeDelete;
    uint8_t isVirtual;
    uint16_t stateWord;  // bit 2: not identifiable
};
enum SegmentMask : uint32_t { SGM_FLAGWORD = 0x01, SGM_VIRTUAL = 0x08, SGM_STATE = 0x10 };

struct ObjectSettings {
    uint32_t idFirst, idSecond;
    DBPlan* plan;
    int16_t extentKind;
    double xmin, ymin, xmax, ymax;  // empty when xmax < xmin
    int32_t keyCount;
    uint16_t flagWord;
};
enum ObjectMask : uint32_t { OM_ID = 0x01, OM_FLAGS = 0x02, OM_EXTENT = 0x04 };

// Note the order: the x pair first.
struct ExtentRect {
    double xmin, xmax, ymin, ymax;
};

struct ColourSet {
    int32_t active;  // 0 normal, -1 own colour
    uint8_t kind;    // 5 pen, 6 RGB
    uint8_t lineType;
    int32_t value;
    int16_t size;
};

struct TextCorner {
    double x, y;
};

struct TextSettings {
    uint16_t flags;  // bit 0: attribute text
    uint32_t idFirst, idSecond;
    uint16_t dky, dka, font, mode, size;
    double x, y, z;
    float angle, beta;
    double length;
    int32_t baseWord1, baseWord2;
    DBString* baseString;
    uint32_t baseIdFirst, baseIdSecond;
    DBText* previous;
    uint32_t characterCount;
    ColourSet lineColour, areaColour;
    uint16_t sysFlags;
    TextCorner corner[4];     // level 2
    double anchorX, anchorY;  // level 3
};
enum TextMask : uint32_t {
    TM_FLAGS = 0x01,
    TM_DKY = 0x02,
    TM_DKA = 0x04,
    TM_FONT = 0x08,
    TM_SIZE = 0x10,
    TM_POSITION = 0x20,
    TM_ANGLES = 0x40,
    TM_BASEWORDS = 0x80,
    TM_BASESTRING = 0x100,
    TM_MODE = 0x200,
    TM_ID = 0x400,
    TM_COLOURS = 0x800,
    TM_BASEID = 0x1000,
    TM_SYSFLAGS = 0x2000,
};

struct SymbolSettings {
    uint32_t idFirst, idSecond;
    double x, y, z;
    int16_t dimension;
    float angle;
    float scale;  // 0 = not given
    int16_t number;
    uint16_t dky;
    uint16_t flags;
    uint8_t pointClass, linkCode;
    int16_t pointSymbol;
};
enum SymbolMask : uint32_t {
    SM_POSITION = 0x01,
    SM_ANGLE = 0x02,
    SM_NUMBER = 0x04,
    SM_FLAGS = 0x08,
    SM_SCALE = 0x10,
    SM_ID = 0x20,
    SM_DKY = 0x40,
};

struct PointelementSettings {
    uint32_t idFirst, idSecond;
    double x, y, z;
    uint8_t sizeAndReference;
    int16_t icon;
    uint16_t flags;  // 1 = carries z
};
enum PointelementMask : uint32_t { PEM_POSITION = 0x01, PEM_ICON = 0x02, PEM_SIZEREF = 0x04 };

struct ColourTable {
    int32_t count;
    int32_t entrySize;
    int32_t offset;
    int16_t reference;
    uint32_t entries[256];
};

struct RasterSettings {
    uint16_t flags;
    DBPoint* firstClipPoint;   // the clip outline's first point; none until an outline is made
    DBPoint* firstOriginPoint; // the frame's: its two corners, the four corners behind them once transformed
    int32_t type, width, height;
    uint16_t dky;
    const char* file;  // borrowed
    char fileFormat[20];
    ColourTable colourTable;
    int32_t dataLength;
    const void* data;  // borrowed
    uint8_t makeOutline;    // with mask 0x20: the clip outline made anew, the closed rectangle of the corners
    double x1, y1, x2, y2;  // the clip corners
};
enum RasterMask : uint32_t { RM_COLOURS = 0x01, RM_FLAGS = 0x04, RM_FILE = 0x08, RM_CLIP = 0x20 };

struct InfoSettings {
    char* name;
    uint16_t nameCapacity;
    void* value;
    uint32_t valueCapacity;
    uint32_t valueLength;
    uint16_t kind;
    uint16_t sysFlags;
};

struct StringSettings {
    int16_t dimension;
    uint32_t idFirst, idSecond;
    uint16_t dky, dka;
    ColourSet lineColour, areaColour;
    uint16_t hatching;
    uint16_t sysFlags;
    int32_t pointCount;  // read only
};
enum StringMask : uint32_t { STM_DKY = 0x02, STM_DKA = 0x04, STM_DISPLAY = 0x08, STM_ID = 0x10, STM_SYSFLAGS = 0x20 };

struct SetSettings {
    char name[100];
    int32_t flags;
    int32_t masterCount;
    int32_t memberCount;
};

struct SetRelation {
    DBObject* object;  // none when not loaded
    uint32_t idFirst, idSecond;
};

// ---- database: converter descriptors ----
struct ConverterDescriptor;
struct ApplyOperation {
    int16_t code;  // 1 copy, 2 replace, 3 remove; 0 ends
    DBObject* object;
};
using EnumerateCallback = int (*)(const PlanSettings*, void* userData, WorkFile*);
// The range a caller of an enumeration (LoadArea) hands over as its eighth argument: with bit 0 of `flags`
// the converter may leave out the files whose extent misses the box. `size` is 52; the last twelve bytes
// are not used.
struct EnumerateRange {
    int32_t size = 52;
    int32_t flags = 0;
    double xlow = 0, ylow = 0, xhigh = 0, yhigh = 0;
    unsigned char reserved[12] = {};
};

// One record per plan format, in the field order of the converter interface; slots a format lacks are none.
struct ConverterDescriptor {
    uint32_t size;  // sizeof(ConverterDescriptor)
    const ConverterDescriptor* next;
    const char* name;
    std::intptr_t reserved1;
    std::intptr_t (*conv_onEvent)(int event, int reserved, int argc, char** argv, const ConverterDescriptor*,
                                  WorkFile*, DBPlan*);
    std::intptr_t (*conv_preLoad)(int one, int reserved, int argc, char** argv, const ConverterDescriptor*,
                                  char* planName, char* directory, WorkFile*);
    std::intptr_t (*conv_read)(int argc, char** argv, const ConverterDescriptor*, const char* planName,
                               const char* directory, int updateFlag, WorkFile*, const char* fullPath,
                               DBItem* target, int flags, std::intptr_t, std::intptr_t, std::intptr_t);
    std::intptr_t (*conv_unlock)(DBPlan*, int flags, const PlanSettings*, std::intptr_t reserved, WorkFile*,
                                 const ConverterDescriptor*);
    std::intptr_t (*conv_lock)(DBPlan*, int reserved, const PlanSettings*, int layer, int shared, WorkFile*,
                               const ConverterDescriptor*);
    const char* description;
    std::intptr_t (*conv_help)(int argc, char** argv, const ConverterDescriptor*, DBPlan*, WorkFile*);
    std::intptr_t (*conv_write)(int argc, char** argv, const ConverterDescriptor*, DBPlan*, WorkFile*,
                                const char* fileName, const char* directory, int flags, std::intptr_t);
    std::intptr_t (*conv_enumerate)(const char* directory, const ConverterDescriptor*, WorkFile*,
                                    EnumerateCallback, void* userData, std::intptr_t, int flags, std::intptr_t,
                                    DBSegment*, int argc, char** argv);
    uint32_t kind;  // 2 plan storage, 4 no register layers, 8 keeps its format after a PV read
    std::intptr_t (*conv_apply)(int argc, char** argv, const ConverterDescriptor*, const PlanSettings*, int flags,
                                const ApplyOperation* operations, std::intptr_t, WorkFile*);
    std::intptr_t (*conv_export)(int argc, char** argv, const ConverterDescriptor*, DBPlan*, WorkFile*,
                                 DBObject* const* objects, const PlanSettings*, int flags, const SegmentSettings*);
    std::intptr_t reserved2;
    std::intptr_t (*conv_delete)(int argc, char** argv, WorkFile*, const char* planName, const char* formatName,
                                 const char* directory, const char* layer, std::intptr_t,
                                 const ConverterDescriptor*);
    const char* extensions;
    const char* displayName;
    std::intptr_t (*conv_query)(int code, int subCode, int argc, char** argv, const ConverterDescriptor*, DBPlan*,
                                WorkFile*, std::intptr_t);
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

// Access rights of a user to the plan files of one folder (SYSparseRights).
struct AccessRightsRecord {
    uint8_t fileRights;  // RIGHT_READ, RIGHT_WRITE, RIGHT_DELETE, RIGHT_QUIET
};
enum AccessRight : uint8_t { RIGHT_READ = 0x10, RIGHT_WRITE = 0x20, RIGHT_DELETE = 0x40, RIGHT_QUIET = 0x80 };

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

// ---- database: signature tables ----
// One attribute condition of a signature entry: kind 1 integer range, 2 integer, 3 real range, 4 real, 5 text
// (0 none), on the information element (or computed attribute) `name` of the object.
struct SignatureCondition {
    int32_t kind;
    char name[31];
    int32_t intLow, intHigh;
    double realLow, realHigh;
    char text[100];
};
// A drawing-key entry: how the strings and texts of the objects with a key in keyFrom..keyTo and a DKY in
// dkyFrom..dkyTo are drawn. style bit 3 (8) hides the entry's lines.
struct DrawingkeyEntry {
    int16_t keyFrom, keyTo;
    int16_t dkyFrom, dkyTo;  // read as uint16_t: 0 .. 65535
    int32_t lineType, size, style;
    uint32_t colour;  // a<<24 | r<<16 | g<<8 | b
    int16_t symbol[3];
    int32_t colourNumber, patternCount;
    SignatureCondition condition;  // the first condition (kind 0 when none)
};
// An area-key entry: the outline and fill of the areas with a DKA in dkaFrom..dkaTo.
struct AreakeyEntry {
    int16_t keyFrom, keyTo;
    int16_t dkaFrom, dkaTo;  // read as uint16_t
    int32_t lineType, secondary, hatch1, hatch2, flags;
    uint32_t colour;
    int16_t symbol[3];
    int32_t patternCount;
    SignatureCondition condition;
};
// A symbol entry: symbols symbolFrom..symbolTo of the objects with a key in keyFrom..keyTo are drawn as
// `target` (the first of `list`).
struct SymbolEntry {
    int16_t keyFrom, keyTo;
    int16_t symbolFrom, symbolTo;
    int32_t flags, target, count;
    int16_t list[16];  // the first `count` (at most 16) of the listed symbols
    SignatureCondition condition;
};
