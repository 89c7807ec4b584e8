/*
 * Support calls shared by the annotation commands. Some only forward to the editing helpers; the
 * colour parser, the object preparation and the open-object check add rules of their own.
 */
#include <cstdlib>

#include "annotation/anno_common.h"
#include "editing/edit_common.h"

const char* anno_text(const char* section, int number) noexcept {
    return edit_text(section, number);
}

bool anno_silent(WorkFile* ctx, int argc, char** argv) noexcept {
    return (getEcho(ctx) & ECHO_SILENT) || SYShasSwitch(argc, argv, "SILENT");
}

bool anno_parseColour(const char* value, ColourSet& colour) noexcept {
    if (!value) return false;
    long v[5];
    const char* p = value;
    for (int i = 0; i < 5; ++i) {
        char* end = nullptr;
        // strtol skips blanks before a number, so "1, 2,3,4,5" reads like "1,2,3,4,5". Text after
        // the fifth number is ignored.
        v[i] = std::strtol(p, &end, 10);
        if (end == p) return false;
        p = end;
        if (i < 4) {
            if (*p != ',') return false;
            ++p;
        }
    }
    // Written only after all five numbers were read, so a failed parse leaves the caller's colour
    // as it was. "255,128,0,2,1" gives value 16744448, size 2 and line type 1.
    colour = ColourSet{};
    colour.active = -1;
    colour.kind = 6;
    colour.value = static_cast<int32_t>(v[0] * 65536 + v[1] * 256 + v[2]);
    colour.size = static_cast<int16_t>(v[3]);
    colour.lineType = static_cast<uint8_t>(v[4]);
    return true;
}

bool anno_prepareObject(WorkFile* ctx, DBObject* object) noexcept {
    // Display objects are the session's scratch items (a digitised selection polygon): drawn into freely,
    // never written to a plan and kept out of the undo.
    DBSegment* display = DBsegmentFromID(ctx, SEG_REGISTER_AND_DISPLAY);
    // A null object or a missing display segment falls through to the editing check.
    if (object && display && DBownerOfObject(object) == display) return true;
    return edit_prepareObject(ctx, object);
}

DBObject* anno_openObject(WorkFile* ctx) noexcept {
    if (!DBgetOpenPlan(ctx)) {
        SYSerrorMessage(ctx, 102);
        return nullptr;
    }
    DBObject* object = DBgetOpenObject(ctx);
    if (!object) SYSerrorMessage(ctx, 104);
    return object;
}

bool anno_pointXY(DBPoint* point, double& x, double& y) noexcept {
    return edit_pointXY(point, x, y);
}

int anno_linkCode(DBPoint* point) noexcept {
    return edit_linkCode(point);
}

int anno_helpStyle(WorkFile* ctx) noexcept {
    return (getEcho(ctx) & ECHO_STOPMODE_MASK) == 0x60 ? MSG_WINDOW : MSG_HELP_CONSOLE;
}
