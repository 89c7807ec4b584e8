// OpenElement, OpenPoint and Redraw: move the session's open element and open point that the editing commands
// work on, and redraw the display. They change no geometry, so there is nothing to undo.
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "editing/edit_common.h"

namespace {
// Help shown as a dialog when the stop mode asks for dialogs (both bits 0x20 and 0x40), else on the console.
int open_helpStyle(WorkFile* ctx) {
    return (getEcho(ctx) & 0x60) == 0x60 ? 0x40 : 0xa0;
}

bool open_isHelp(int argc, char** argv) {
    return argc == 0 || SYShasSwitch(argc, argv, "HELP") || edit_hasWord(argc, argv, "/h") ||
           edit_hasWord(argc, argv, "-h");
}

// The number of the first argument; false (message 2) when it is no whole number of at least 1.
bool open_takeCount(WorkFile* ctx, const char* section, const char* text, long& n) {
    char* end = nullptr;
    n = std::strtol(text, &end, 10);
    if (end == text || n < 1) {
        SYSmessageEx(ctx, section, 2, 1);
        return false;
    }
    return true;
}

DBElement* open_firstOfKind(DBObject* o, int kind) {
    switch (kind) {
    case PT_SYMBOL:
        return DBfirstSymbolElementOfObject(o);
    case PT_TEXT:
        return DBfirstTextElementOfObject(o);
    case PT_STRING:
        return DBfirstStringElementOfObject(o);
    default:
        return DBfirstElementOfObject(o);
    }
}

DBElement* open_nextOfKind(DBElement* e, int kind) {
    switch (kind) {
    case PT_SYMBOL:
        return DBnextSymbolElementOfObject(static_cast<DBSymbol*>(e));
    case PT_TEXT:
        return DBnextTextElementOfObject(static_cast<DBText*>(e));
    case PT_STRING:
        return DBnextStringElementOfObject(static_cast<DBString*>(e));
    default:
        return DBnextElementOfObject(e);
    }
}
} // namespace

TERVALO_EXPORT CommandResult OpenElement(int argc, char** argv, WorkFile* ctx) {
    if (open_isHelp(argc, argv)) {
        SYSmessageEx(ctx, "OpenElement", 1, open_helpStyle(ctx), nullptr);
        return 0;
    }
    long n = 0;
    if (!open_takeCount(ctx, "OpenElement", argv[0], n)) return 1;
    int kind = 0;
    if (edit_hasWord(argc, argv, "SYMBOL"))
        kind = PT_SYMBOL;
    else if (edit_hasWord(argc, argv, "TEXT"))
        kind = PT_TEXT;
    else if (edit_hasWord(argc, argv, "STRING"))
        kind = PT_STRING;
    DBObject* o = DBgetOpenObject(ctx);
    if (!o) {
        SYSerrorMessage(ctx, ERR_NO_OBJECT);
        return 1;
    }
    DBElement* e = open_firstOfKind(o, kind);
    for (long i = 1; e && i < n; ++i)
        e = open_nextOfKind(e, kind);
    // Fewer elements than asked: the open element stays as it was.
    if (!e) return 1;
    DBsetOpenElement(ctx, e);
    return 0;
}

TERVALO_EXPORT CommandResult OpenPoint(int argc, char** argv, WorkFile* ctx) {
    if (open_isHelp(argc, argv)) {
        SYSmessageEx(ctx, "OpenPoint", 1, open_helpStyle(ctx), nullptr);
        return 0;
    }
    const char* what = argv[0];
    bool last = strcasecmp(what, "LAST") == 0, next = strcasecmp(what, "NEXT") == 0,
         prev = strcasecmp(what, "PREV") == 0;
    long n = 0;
    if (!last && !next && !prev && !open_takeCount(ctx, "OpenPoint", what, n)) return 1;
    DBElement* e = DBgetOpenElement(ctx);
    if (!e) {
        SYSerrorMessage(ctx, ERR_NO_ELEMENT);
        return 1;
    }
    if (next || prev) {
        DBPoint* p = DBgetOpenPoint(ctx);
        if (!p) {
            SYSerrorMessage(ctx, ERR_NO_POINT);
            return 1;
        }
        // Past either end the open point is cleared.
        DBsetOpenPoint(ctx, next ? DBnextPointOfString(p) : DBpreviousPointOfString(p));
        return 0;
    }
    if (last) {
        DBsetOpenPoint(ctx, DBlastPointOfString(e));
        return 0;
    }
    DBPoint* p = DBfirstPointOfString(e);
    for (long i = 1; p && i < n; ++i)
        p = DBnextPointOfString(p);
    if (!p) return 1;
    DBsetOpenPoint(ctx, p);
    return 0;
}

TERVALO_EXPORT CommandResult Redraw(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "DRA", 1, open_helpStyle(ctx), nullptr);
        return 0;
    }
    if (edit_hasWord(argc, argv, "ASYNC"))
        DBrequestRedraw(ctx, 0);
    else
        DBdoRedraw(ctx);
    return 0;
}
