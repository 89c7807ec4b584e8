// Codes shared by the core and the libraries: kinds, global flags, echo bits, error numbers.
#pragma once

#include <cstdint>

// PointerTyp: the kind of a handle.
enum PointerTyp : uint16_t {
    PT_NONE = 0,
    PT_SEGMENT = 2,
    PT_OBJECT = 4,
    PT_STRING = 8,
    PT_INFO = 12,
    PT_TEXT = 14,
    PT_SYMBOL = 16,
    PT_POINTELEMENT = 18,
    PT_SETMASTER = 20,
    PT_SETMEMBER = 22,
    PT_POINT = 26,
    PT_PLAN = 28,
    PT_ROOT = 30,
    PT_RASTER = 48,
    PT_SET = 50,
};

// Global flags of SYSglobalFlag.
enum GlobalFlagNumber : int {
    GF_DIALOG_STOPMODE = 20,
    GF_END_OF_JOB = 21,
    GF_DEBUG = 22,
    GF_RESTART = 23,
    GF_LANGUAGE = 24,
    GF_SETTINGS = 25,
    GF_INSTANCE = 26,
    GF_ENQUIRY_BUSY = 31,
    GF_BREAK = 32,
    GF_MENU_THREAD = 33,
    GF_COMMIT_TO_DISK = 35,
    GF_BASE_DIRECTORY = 38,
    GF_NONZERO_ONLY = 44,
    GF_THREAD_ROOT = 1000001,
};

// Echo word bits.
enum EchoBits : uint32_t {
    ECHO_MODE_MASK = 0x3,
    ECHO_INPUT = 0x1,
    ECHO_EXECUTED = 0x2,
    ECHO_COORDINATES = 0x4,
    ECHO_SUBCOMMANDS = 0x8,
    ECHO_VERBOSE = 0x10,
    ECHO_STOPMODE_MASK = 0x60,
    ECHO_NO_CONDITIONAL = 0x80,
    ECHO_SILENT = 0x200,
    ECHO_NO_ALIASES = 0x400,
};

// Styles of SYSmessageEx.
enum MessageStyle : int {
    MSG_REPORT = 1,
    MSG_WARNING = 2,
    MSG_ERROR = 3,
    MSG_WINDOW = 0x40,
    MSG_CONSOLE = 0x80,
    MSG_HELP_CONSOLE = 0xA0,
};

// Break word bits.
enum BreakBits : uint32_t {
    BREAK_USER = 0x2,
    BREAK_EXTREME = 0x8,
};

// Core error numbers shown through SYSerrorMessage (section "SYSERROR").
enum CoreError : int {
    ERR_NO_SEGMENT = 101,
    ERR_NO_PLAN = 102,
    ERR_NO_WORKFILE = 103,
    ERR_NO_OBJECT = 104,
    ERR_NO_ELEMENT = 105,
    ERR_NO_POINT = 107,
    ERR_ARGUMENTS = 108,
    ERR_OUT_OF_MEMORY = 407,
    ERR_UNKNOWN_COORDSYS = 413,
    ERR_OPEN_INPUT = 415,
    ERR_FILE = 441,
    ERR_WRITE = 461,
    ERR_INTERNAL = 474,
};

// ---- database: fixed segments of the work file, further kinds ----
// Segment numbers that the libraries share. User segments are 1..65000; 65001 and above belong to the system.
enum SystemSegment : uint16_t {
    SEG_WORK = 150,
    SEG_SYMBOL_MATRIX = 151,
    SEG_SYMBOL_MATRIX_DIALOG = 30001,
    SEG_TRASH = 64998,
    SEG_TRACER_DEBUG = 64999,
    SEG_LOU_SPECIAL = 65000,
    SEG_FIRST_SYSTEM = 65001,
    SEG_PASS_POINTS = 65065,
    SEG_CLASSES = 65100,
    SEG_AREA_SHIFT = 65401,
    SEG_XML = 65507,
    SEG_PLOT_DETAILS = 65508,
    SEG_SYMBOL_LIBRARIES = 65509,
    SEG_RUZ_APPLY = 65510,
    SEG_WINDOW_MENUS = 65511,
    SEG_CLIPBOARD = 65516,
    SEG_PLAN_REFERENCES = 65517,
    SEG_PROCEDURE_MODULES = 65518,
    SEG_EVENTS = 65520,
    SEG_POPUP_ENTRIES = 65521,
    SEG_TEXT_TABLES = 65522,
    SEG_VARIABLES = 65523,
    SEG_FIND = 65524,
    SEG_ATTRIBUTE_TEXT_TABLES = 65527,
    SEG_SHEET_HEADERS = 65528,
    SEG_PAPER_MENUS = 65531,
    SEG_CHARACTER_TABLES = 65532,
    SEG_DRAWING_AIDS = 65533,
    SEG_SYMBOL_DEFINITIONS = 65534,
    SEG_REGISTER_AND_DISPLAY = 65535,
};

// The kind of an information record handle (the records have no code of their own elsewhere).
constexpr uint16_t PT_INFORECORD = 40;

// Object flag word bits.
enum ObjectFlagBits : uint16_t {
    OBJ_NEW = 0x01,
    OBJ_MODIFIED = 0x02,
    OBJ_DELETED = 0x04,
    OBJ_VARIANT = 0x08,
    OBJ_FLAG_MASK = 0x1FFF,
};

// Plan flags byte bits.
enum PlanFlagBits : uint8_t {
    PLAN_WRITABLE = 0x01,
    PLAN_MODIFIED = 0x02,
    PLAN_SELECTABLE = 0x04,
    PLAN_LOCKED_ELSEWHERE = 0x08,
};

// Value kinds of information elements; +0x100 marks a value that is not written to files.
enum InfoKind : uint16_t {
    INFO_TEXT = 1,
    INFO_BLOB = 2,
    INFO_SHORT = 3,
    INFO_USHORT = 4,
    INFO_LONG = 5,
    INFO_ULONG = 6,
    INFO_BYTE = 7,
    INFO_DOUBLE = 10,
    INFO_SELECTION = 11,
    INFO_VOLATILE_KIND = 0x100,
};

// System flag bits of items.
enum SysFlagBits : uint16_t {
    SYSF_VOLATILE = 0x08,
    SYSF_CELL = 0x20,
    SYSF_REFERENCE = 0x40,
};

// Combination modes of the selecting calls.
enum SelectionMode : int {
    SEL_NOT = 0,
    SEL_IOR = 1,
    SEL_NEW = 2,
    SEL_AND = 3,
    SEL_XOR = 4,
    SEL_WITH_CLASS_STATE = 8, // added to a key-group mode: the object's class must have its flag 1 on
};

// Further core errors of the work file.
constexpr int ERR_NO_OBJECT_CREATED = 115;
constexpr int ERR_PLAN_NOT_DELETABLE = 116;
constexpr int ERR_NO_SEGMENT_CREATED = 114;
