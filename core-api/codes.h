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
    ERR_OPEN_INPUT = 415,
    ERR_FILE = 441,
    ERR_WRITE = 461,
    ERR_INTERNAL = 474,
};
