// Work-file pointer functions: the items the core keeps open (plan, object, element, point, the open pointer)
// as object reference texts ("PTR_%lx"), single fields of points and texts, and the lists of plans and formats.
//
// A reference text is taken only after the core's handle registry confirms a live item of the kind asked for,
// so a stale or made-up text is refused and never dereferenced.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core.h"
#include "raster.h"
#include "lang/common.h"
#include "plot.h"

namespace {
// Translates between the core's items and the reference texts that scripts hold. Getters such as
// db_GetPlan ask the core for an item and format it through refText. db_Get, db_Set and the
// setters go the other way: they parse the text into an item and settle its kind before casting it
// to a concrete type. Field changes, and changes of the open plan, object, element or point, run
// inside a named transaction. The enum functions walk the core's linked lists and join the names
// with line breaks into one text.
std::string refText(const DBItem* item) {
    char text[40];
    SYSformatObjectRef(item, text);
    return text;
}

// A missing item gives the plain result 0 and no text, unlike db_GetOpen and db_GetVarObject,
// which answer "PTR_0" in that case.
CommandResult refOrZero(const DBItem* item) { return item ? lang::textResult(refText(item)) : 0; }

bool helpSwitch(int argc, char** argv) {
    for (int i = 0; i < argc; ++i)
        if (lang::isHelp(argv[i])) return true;
    return false;
}

// SYSmessage returns a buffer that is released here at once; its text is not handed to the script,
// and the result is 0.
CommandResult helpOf(WorkFile* ctx, const char* section) {
    Free(SYSmessage(ctx, section, 1));
    return 0;
}

// "0" names no item; anything else must be a live reference of the kind.
bool itemArgument(WorkFile* ctx, int argc, char** argv, uint16_t kind, DBItem*& item) {
    // Cleared first, so a refusal leaves a null item. True with a null item means that "0" was
    // given, so callers must expect null even on success.
    item = nullptr;
    if (argc < 1 || !argv[0]) return false;
    if (std::strcmp(argv[0], "0") == 0) return true;
    item = SYSparseObjectRef(ctx, argv[0], kind);
    return item != nullptr;
}
} // namespace

TERVALO_EXPORT CommandResult db_GetPlan(int, char**, WorkFile* ctx) { return refOrZero(DBgetOpenPlan(ctx)); }
TERVALO_EXPORT CommandResult db_GetPoint(int, char**, WorkFile* ctx) { return refOrZero(DBgetOpenPoint(ctx)); }
TERVALO_EXPORT CommandResult db_GetElement(int, char**, WorkFile* ctx) { return refOrZero(DBgetOpenElement(ctx)); }

TERVALO_EXPORT CommandResult db_GetObject(int argc, char** argv, WorkFile* ctx) {
    DBObject* object = DBgetOpenObject(ctx);
    if (!object) return 0;
    // The number forms carry the whole 64-bit handle, so that they stay usable as handles.
    char text[40];
    // LONG is tested before HEX and wins when both are given. A handle of 0x1f40 reads "8000" with
    // LONG, "1f40" with HEX, and takes the reference form without either.
    if (SYShasSwitch(argc, argv, "LONG"))
        std::snprintf(text, sizeof text, "%ld", static_cast<long>(reinterpret_cast<std::intptr_t>(object)));
    else if (SYShasSwitch(argc, argv, "HEX"))
        std::snprintf(text, sizeof text, "%lx", static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(object)));
    else
        return lang::textResult(refText(object));
    // The handle is published as a reference text would be, so that the number stays a valid handle.
    refText(object);
    return lang::textResult(text);
}

TERVALO_EXPORT CommandResult db_GetOpen(int, char**, WorkFile* ctx) {
    DBItem* open = DBgetOpen(ctx);
    return lang::textResult(open ? refText(open) : "PTR_0");
}

TERVALO_EXPORT CommandResult db_GetVarObject(int, char**, WorkFile* ctx) {
    DBObject* base = DBgetInitial(ctx, 2);
    return lang::textResult(base ? refText(base) : "PTR_0");
}

TERVALO_EXPORT CommandResult db_GetRoot(int argc, char** argv, WorkFile* ctx) {
    // With TLS a nonzero global flag value is written out as the handle; if it is zero, control
    // falls through to the work file's own pointer below.
    if (SYShasSwitch(argc, argv, "TLS")) {
        std::intptr_t tls = SYSglobalFlag(1000001);
        if (tls) {
            char text[40];
            std::snprintf(text, sizeof text, "PTR_%lx", static_cast<unsigned long>(tls));
            return lang::textResult(text);
        }
    }
    char text[40];
    std::snprintf(text, sizeof text, "PTR_%lx", static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(ctx)));
    return lang::textResult(text);
}

TERVALO_EXPORT CommandResult db_GetTextbuffer(int argc, char** argv, WorkFile* ctx) {
    // Starts as an empty string, so a call without an index still returns a valid, empty text.
    char buffer[200] = "";
    if (argc >= 1) DBgetTexttabEntry(ctx, buffer, sizeof buffer, std::atoi(argv[0]));
    return lang::textResult(buffer);
}

TERVALO_EXPORT CommandResult db_Get(int argc, char** argv, WorkFile* ctx) {
    // Exactly two arguments are needed, the reference and the field name; any other number ends in
    // the help path with result 0.
    if (helpSwitch(argc, argv) || argc != 2) return helpOf(ctx, "db_Get");
    DBItem* item = SYSparseObjectRef(ctx, argv[0], 0);
    if (!item) return 1;
    char text[400];
    // The item's kind decides which field names are known. An unknown field of a point or text
    // gives 0, while an item of another kind gives 1.
    switch (DBreturnPointerTyp(item)) {
    case PT_POINT: {
        PointSettings p{};
        DBreturnPointSettings(static_cast<DBPoint*>(item), &p, 1);
        double v;
        if (SYSstrcasecmp(argv[1], "x") == 0) v = p.x;
        else if (SYSstrcasecmp(argv[1], "y") == 0) v = p.y;
        else if (SYSstrcasecmp(argv[1], "z") == 0) v = p.z;
        else return 0;
        std::snprintf(text, sizeof text, "%f", v);
        return lang::textResult(text);
    }
    case PT_TEXT: {
        if (SYSstrcasecmp(argv[1], "alpha") != 0) return 0;
        TextSettings t{};
        DBreturnTextSettings(static_cast<DBText*>(item), &t, 1);
        // The angle is held in radians and reported in degrees: an angle of pi/2 comes out as
        // 90.000000, give or take float rounding.
        std::snprintf(text, sizeof text, "%f", t.angle * 180.0 / M_PI);
        return lang::textResult(text);
    }
    default:
        return 1;
    }
}

TERVALO_EXPORT CommandResult db_Set(int argc, char** argv, WorkFile* ctx) {
    if (helpSwitch(argc, argv) || argc != 3) return helpOf(ctx, "db_Set");
    DBItem* item = SYSparseObjectRef(ctx, argv[0], 0);
    if (!item) return 1;
    const char* field = argv[1];
    const char* value = argv[2];
    switch (DBreturnPointerTyp(item)) {
    case PT_POINT: {
        auto* point = static_cast<DBPoint*>(item);
        PointSettings p{};
        // The mask names the one group of settings filled in below. The other members of p stay
        // zero, so a new field needs its own mask bit, or those zeros would be offered as values.
        uint32_t mask = 0;
        if (SYSstrcasecmp(field, "x") == 0 || SYSstrcasecmp(field, "y") == 0 || SYSstrcasecmp(field, "z") == 0) {
            // The three coordinates share one mask, so the current ones are read first; setting x
            // would otherwise write zeros into y and z.
            DBreturnPointSettings(point, &p, 1);
            // Text without a leading number yields 0. The next line folds the field's first letter
            // to lower case with 0x20, because the comparison above accepts "X" as well as "x".
            double v = std::strtod(value, nullptr);
            (field[0] | 0x20) == 'x' ? p.x = v : (field[0] | 0x20) == 'y' ? p.y = v : p.z = v;
            mask = PM_COORDS;
        } else if (SYSstrcasecmp(field, "linkage") == 0) {
            const char* codes = "LRPC";
            const char* at = std::strchr(codes, std::toupper(static_cast<unsigned char>(value[0])));
            // strchr also matches the terminating zero of the code list, so an empty value would
            // pass as position 4 without the first test.
            if (!value[0] || !at) return 0;
            // The code is the letter's place counted from 1: L gives 1, R 2, P 3 and C 4, in
            // either case.
            p.linkCode = static_cast<uint8_t>(at - codes + 1);
            mask = PM_LINK;
        } else if (SYSstrcasecmp(field, "klasse") == 0) {
            p.pointClass = static_cast<uint8_t>(std::atoi(value));
            mask = PM_CLASS;
        } else if (SYSstrcasecmp(field, "symbol") == 0) {
            p.pointSymbol = static_cast<int16_t>(std::atoi(value));
            mask = PM_SYMBOL;
        } else {
            return 0;
        }
        // Opened only once field and value have been accepted, so that the early returns above
        // cannot leave a transaction open.
        DBtransactionStartNamed(ctx, "db_Set");
        DBmodifyPointSettings(point, mask, &p, 1);
        DBtransactionEnd(ctx);
        return 0;
    }
    case PT_TEXT: {
        if (SYSstrcasecmp(field, "alpha") != 0) return 0;
        auto* t = static_cast<DBText*>(item);
        TextSettings s{};
        // The present settings are loaded first, so the record handed back differs from them only
        // in the angle.
        DBreturnTextSettings(t, &s, 1);
        // Degrees to radians, the reverse of db_Get: "180" is stored as about 3.14159.
        s.angle = static_cast<float>(std::strtod(value, nullptr) * M_PI / 180.0);
        DBtransactionStartNamed(ctx, "db_Set");
        DBmodifyTextSettings(t, TM_ANGLES, &s, 1);
        DBtransactionEnd(ctx);
        return 0;
    }
    default:
        return 1;
    }
}

namespace {
// Makes the item of the reference (or none, for "0") open through `set`, in a transaction of its own.
template <class T>
CommandResult setOpen(WorkFile* ctx, int argc, char** argv, uint16_t kind, const char* name,
                      int (*set)(WorkFile*, T*)) {
    DBItem* item;
    // The kind check is what makes the cast to T below valid, so each caller must pass the kind
    // that belongs to its T. A refusal returns before the transaction starts.
    if (!itemArgument(ctx, argc, argv, kind, item)) return 1;
    DBtransactionStartNamed(ctx, name);
    set(ctx, static_cast<T*>(item));
    DBtransactionEnd(ctx);
    return 0;
}
} // namespace

TERVALO_EXPORT CommandResult db_SetPoint(int argc, char** argv, WorkFile* ctx) {
    return setOpen<DBPoint>(ctx, argc, argv, PT_POINT, "db_SetPoint", DBsetOpenPoint);
}
TERVALO_EXPORT CommandResult db_SetElement(int argc, char** argv, WorkFile* ctx) {
    DBItem* item;
    // Kind 0 sets no single kind here, because the element test follows as a DBcast on the next
    // line.
    if (!itemArgument(ctx, argc, argv, 0, item)) return 1;
    // Only a real item is tested; the null that "0" produces must get through, as it means that no
    // element is to be open.
    if (item && !DBcast<DBElement>(item)) return 1;
    DBtransactionStartNamed(ctx, "db_SetElement");
    DBsetOpenElement(ctx, static_cast<DBElement*>(item));
    DBtransactionEnd(ctx);
    return 0;
}
// Makes the object of the reference (or none, for "0") the open object; 1 without an argument or for a text that
// names no live object.
TERVALO_EXPORT CommandResult db_SetObject(int argc, char** argv, WorkFile* ctx) {
    return setOpen<DBObject>(ctx, argc, argv, PT_OBJECT, "db_SetObject", DBsetOpenObject);
}
TERVALO_EXPORT CommandResult db_SetPlan(int argc, char** argv, WorkFile* ctx) {
    return setOpen<DBPlan>(ctx, argc, argv, PT_PLAN, "db_SetPlan", DBsetOpenPlan);
}
TERVALO_EXPORT CommandResult db_SetOpen(int argc, char** argv, WorkFile* ctx) {
    DBItem* item;
    // No particular kind is asked for, since DBsetOpen takes a plain DBItem and no cast is needed.
    if (!itemArgument(ctx, argc, argv, 0, item)) return 1;
    DBsetOpen(ctx, item);
    return 0;
}

TERVALO_EXPORT CommandResult db_enumPlans(int argc, char** argv, WorkFile* ctx) {
    if (helpSwitch(argc, argv)) {
        lang::showHelp(ctx, "db_enumPlans", 1);
        return 0;
    }
    // OPEN is answered before ALL and SEGMENTS are looked at, so it overrides both. It returns one
    // name, or 0 when no plan is open.
    if (SYShasSwitch(argc, argv, "OPEN")) {
        DBPlan* open = DBgetOpenPlan(ctx);
        if (!open) return 0;
        PlanSettings ps{};
        DBreturnPlanSettings(open, &ps, 1);
        return lang::textResult(ps.name);
    }
    bool all = SYShasSwitch(argc, argv, "ALL") != 0;
    int16_t segments[202] = {0};
    SYShasValueSwitchShortfield(argc, argv, "SEGMENTS", segments, 201);
    std::string out;
    for (DBSegment* s = DBfirstSegment(ctx); s; s = DBnextSegment(s)) {
        SegmentSettings ss{};
        DBreturnSegmentSettings(s, &ss, 1);
        // Segments numbered 65001 or higher are left out whatever switches are given, even with
        // ALL; the others must also pass the SEGMENTS selection.
        if (ss.number >= 65001 || !SYSvalueIsInShortfield(ss.number, segments)) continue;
        for (DBPlan* p = DBfirstPlanOfSegment(s); p; p = DBnextPlanOfSegment(p)) {
            PlanSettings ps{};
            DBreturnPlanSettings(p, &ps, 1);
            // Without ALL only plans with bit 0x04 set are listed: flags 0x06 pass, 0x03 do not.
            if (!all && !(ps.flags & 0x04)) continue;
            // The break goes in front of a name once the list holds text, so plans A and B give
            // "A", a break and "B" with nothing trailing.
            if (!out.empty()) out += '\n';
            out += ps.name;
        }
    }
    return lang::textResult(out);
}

TERVALO_EXPORT CommandResult db_enumFileFormats(int argc, char** argv, WorkFile* ctx) {
    if (helpSwitch(argc, argv)) return helpOf(ctx, "db_enumFileFormats");
    bool read = SYShasSwitch(argc, argv, "READ") != 0, write = SYShasSwitch(argc, argv, "WRITE") != 0,
         exp = SYShasSwitch(argc, argv, "EXPORT") != 0, del = SYShasSwitch(argc, argv, "DELETE") != 0,
         unlock = SYShasSwitch(argc, argv, "UNLOCK") != 0;
    std::string out;
    for (const ConverterDescriptor* d = DBgetConvertProcedures(ctx, nullptr); d; d = d->next) {
        // The switches add up: READ with WRITE lists only converters that have both procedures,
        // and without a switch every converter passes.
        if ((read && !d->conv_read) || (write && !d->conv_write) || (exp && !d->conv_export) ||
            (del && !d->conv_delete) || (unlock && !d->conv_unlock))
            continue;
        if (!out.empty()) out += '\n';
        // A null name is replaced by an empty one, because appending a null pointer to a
        // std::string is undefined.
        out += d->name ? d->name : "";
    }
    return lang::textResult(out);
}

TERVALO_EXPORT CommandResult db_enumPlotFormats(int argc, char** argv, WorkFile* ctx) {
    if (helpSwitch(argc, argv)) return helpOf(ctx, "db_enumPlotFormats");
    std::string out;
    // There is no selection here: each driver in the list adds an entry, in list order.
    for (const PlotDriverDescriptor* d = DBgetPlotProcedures(ctx, nullptr); d; d = d->next) {
        if (!out.empty()) out += '\n';
        out += d->name ? d->name : "";
    }
    return lang::textResult(out);
}

TERVALO_EXPORT CommandResult db_enumRasterFormats(int argc, char** argv, WorkFile* ctx) {
    if (helpSwitch(argc, argv)) return helpOf(ctx, "db_enumRasterFormats");
    std::string out;
    // The raster list is fetched without the work file, so ctx serves only the help call above.
    for (const RasterDescriptor* d = DBgetRasterProcedures(nullptr); d; d = d->next) {
        if (!out.empty()) out += '\n';
        out += d->name ? d->name : "";
    }
    return lang::textResult(out);
}
