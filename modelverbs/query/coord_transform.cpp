// TransformCoordSystem and DeclareTransformation: work-file geometry converted between coordinate systems.
//
// The systems, their parameters and the arithmetic belong to the core (transform.h); this module collects the
// coordinates, passes the parameter values, writes the results back and keeps texts and symbols turned: each
// text or symbol takes a direction point beside its position, and the bearing of the converted pair is added
// to its angle. The selection is converted in batches of at most about 500000 coordinates, one core call
// each. Every changed object is kept for undo first, so that a conversion is one undo step.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core.h"
#include "edit.h"
#include "transform.h"

namespace {

// Reads a source and a target system from the switches, then either lists what is known of them or
// converts a selection, an element, a point, an object or a typed pair of coordinates. Both
// systems are first folded into one Conversion, whose values hold the source's parameters followed
// by the target's. Geometry then passes through a CoordinateBatch: elements are flattened into
// parallel arrays, converted on copies and written back by kind. The modes that write to the work
// file open a Step before the first object is kept. DeclareTransformation fixes parameter values
// in a system's record, and a later conversion takes these instead of arguments.
constexpr std::size_t kBatchLimit = 500000;
constexpr int kMaxValues = 100;
constexpr int kDigitiserValues = 20;
constexpr double kPi = 3.141592653589793;

// The kind decides how an entry is written back and what its handle points to. A direction entry
// must directly follow its position entry; it is never written itself and serves only to measure
// the turn.
enum CoordKind : int {
    kPoint = 0,
    kTextPos = 1,
    kTextDir = 2,
    kSymbolPos = 3,
    kSymbolDir = 4,
    kPointElement = 5
};

// Filled once per command and then passed by reference. The text values point into the strings of
// texts, so a copy of this struct would still point at the strings of the original.
struct Conversion {
    WorkFile* ctx = nullptr;
    std::string source, target; // the core's names (a declared system's base)
    // One run without gaps: the source's values from index 0, the target's directly behind them.
    TransformValue values[kMaxValues] = {};
    int sourceCount = 0, targetCount = 0;
    std::vector<std::string> texts; // owners of text values
};

// Four parallel arrays, where index i describes one coordinate in all of them. Entries go in
// through add and out through clear, which keeps the lengths equal.
struct CoordinateBatch {
    std::vector<int> kinds;
    // The point itself for kPoint, the owning element for the other kinds; writeBack casts by kind
    // and relies on this.
    std::vector<DBItem*> handles;
    // These stay the original coordinates until clear, because ctrans_applyBatch converts copies
    // and needs the originals for its second attempt.
    std::vector<double> xs, ys;
    std::size_t size() const { return kinds.size(); }
    void add(int kind, DBItem* handle, double x, double y) {
        // The arrays grow together in steps of 1024 entries, and kinds stands for all four when
        // the capacity is tested.
        if (kinds.size() == kinds.capacity()) {
            std::size_t more = kinds.size() + 1024;
            kinds.reserve(more), handles.reserve(more), xs.reserve(more), ys.reserve(more);
        }
        kinds.push_back(kind), handles.push_back(handle), xs.push_back(x), ys.push_back(y);
    }
    void clear() { kinds.clear(), handles.clear(), xs.clear(), ys.clear(); }
};

const char* typeName(int type) {
    switch (type) {
    case TRANSFORM_INTEGER:
        return "Ganzzahl";
    case TRANSFORM_REAL:
        return "Fließkommazahl";
    default:
        return "Text";
    }
}

// Reals are shown with six decimals, so 0.5 gives 0.500000; a text parameter without a value gives
// an empty text.
std::string valueText(const TransformParameter* p) {
    char b[64];
    if (p->type == TRANSFORM_INTEGER) {
        std::snprintf(b, sizeof b, "%d", p->value.i);
        return b;
    }
    if (p->type == TRANSFORM_REAL) {
        std::snprintf(b, sizeof b, "%f", p->value.d);
        return b;
    }
    return p->value.t ? p->value.t : "";
}

// The separating blank goes before each item but the first, so a line never ends in a blank.
// Quotes inside an item are not escaped.
void appendItem(std::string& out, const std::string& item, bool noquote, bool first) {
    if (!first) out += ' ';
    if (noquote)
        out += item;
    else
        out += '"' + item + '"';
}

// A point beside (x, y) whose bearing after the conversion gives the turn of the element: east of it by a
// ten-thousandth of |x| (at least 1e-4), so that western and zero abscissas still point east.
double directionX(double x) {
    // With x = -5000 the step is 5000 * 1e-4 = 0.5 and the result -4999.5; with x = 0 the lower
    // bound of 1.0 gives 0.0001. Scaling with |x| keeps the step well above the rounding of a
    // double at large abscissas.
    return x + std::fmax(std::fabs(x), 1.0) * 1e-4;
}

CommandResult textResult(const std::string& s) {
    char* t = SYSstrdup(s.c_str());
    return t ? CR_fromText(t) : 1;
}

// Works in place: on success xs and ys hold the converted coordinates, so callers that still need
// the originals pass copies.
int convert(const Conversion& c, double* xs, double* ys, int n) {
    return SYStransformCoordinateExtern(c.source.c_str(), c.target.c_str(), c.values, xs, ys, n,
                                        c.sourceCount, c.targetCount);
}

// Reads the settings first and changes only the coordinates in them, so that the structure handed
// back holds the point's current values. A point whose settings cannot be read stays unchanged.
void writePoint(DBPoint* p, double x, double y) {
    PointSettings ps{};
    if (DBreturnPointSettings(p, &ps, 1) != 0) return;
    ps.x = x, ps.y = y;
    DBmodifyPointSettings(p, PM_COORDS, &ps, 1);
}

void writeText(DBText* t, double x, double y, double turn) {
    TextSettings ts{};
    if (DBreturnTextSettings(t, &ts, 1) != 0) return;
    ts.x = x, ts.y = y;
    // The turn is added to the angle the text already has, so a text that was slanted before keeps
    // its slant relative to the converted east direction.
    ts.angle = static_cast<float>(ts.angle + turn);
    DBmodifyTextSettings(t, 0x60, &ts, 1);
}

void writeSymbol(DBSymbol* s, double x, double y, double turn) {
    SymbolSettings ss{};
    if (DBreturnSymbolSettings(s, &ss, 1) != 0) return;
    ss.x = x, ss.y = y;
    ss.angle = static_cast<float>(ss.angle + turn);
    DBmodifySymbolSettings(s, 3, &ss, 1);
}

void writePointElement(DBPointElement* e, double x, double y) {
    PointelementSettings ps{};
    if (DBreturnPointelementSettings(e, &ps, 1) != 0) return;
    ps.x = x, ps.y = y;
    DBmodifyPointElementSettings(e, 1, &ps, 1);
}

// Collects the coordinates of one element into the batch; other kinds than these are left as they are.
void ctrans_addToBatch(CoordinateBatch& batch, DBElement* e) {
    switch (DBreturnPointerTyp(e)) {
    case PT_STRING:
    case PT_RASTER: {
        // A raster's clip outline goes with its frame.
        RasterSettings rs{};
        // Stays null for a string and for a raster whose settings cannot be read; the second pass
        // of the loop below then has nothing to walk.
        DBPoint* clip = nullptr;
        if (DBreturnPointerTyp(e) == PT_RASTER &&
            DBreturnRasterSettings(static_cast<DBRaster*>(e), &rs, 1) == 0)
            clip = rs.firstClipPoint;
        for (DBPoint* first : {DBfirstPointOfString(e), clip})
            for (DBPoint* p = first; p; p = DBnextPointOfString(p)) {
                PointSettings ps{};
                if (DBreturnPointSettings(p, &ps, 1) == 0) batch.add(kPoint, p, ps.x, ps.y);
            }
        break;
    }
    case PT_TEXT: {
        TextSettings ts{};
        if (DBreturnTextSettings(static_cast<DBText*>(e), &ts, 1) != 0) break;
        // Position and direction go in as a pair, in this order and with nothing between them;
        // writeBack and the single retry both depend on it.
        batch.add(kTextPos, e, ts.x, ts.y);
        batch.add(kTextDir, e, directionX(ts.x), ts.y);
        break;
    }
    case PT_SYMBOL: {
        SymbolSettings ss{};
        if (DBreturnSymbolSettings(static_cast<DBSymbol*>(e), &ss, 1) != 0) break;
        batch.add(kSymbolPos, e, ss.x, ss.y);
        batch.add(kSymbolDir, e, directionX(ss.x), ss.y);
        break;
    }
    case PT_POINTELEMENT: {
        PointelementSettings ps{};
        if (DBreturnPointelementSettings(static_cast<DBPointElement*>(e), &ps, 1) == 0)
            batch.add(kPointElement, e, ps.x, ps.y);
        break;
    }
    default:
        break;
    }
}

// Writes entries [from, to) of a converted batch back by their kinds; a position takes the direction point
// that follows it.
void writeBack(const CoordinateBatch& b, const double* xs, const double* ys, std::size_t from,
               std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        switch (b.kinds[i]) {
        case kPoint:
            writePoint(static_cast<DBPoint*>(b.handles[i]), xs[i], ys[i]);
            break;
        case kTextPos:
        case kSymbolPos: {
            // A position at the very end of the range has no direction point to measure against
            // and is left unwritten.
            if (i + 1 >= to) break;
            // The turn is small: taken in (-pi, pi] so that an angle just below east does not grow by 2 pi.
            double turn = GEOangle(xs[i], ys[i], xs[i + 1], ys[i + 1]);
            // A bearing of 6.2822 becomes 6.2822 - 6.2832 = -0.0010, a slight clockwise turn
            // instead of almost a full circle.
            if (turn > kPi) turn -= 2 * kPi;
            if (b.kinds[i] == kTextPos)
                writeText(static_cast<DBText*>(b.handles[i]), xs[i], ys[i], turn);
            else
                writeSymbol(static_cast<DBSymbol*>(b.handles[i]), xs[i], ys[i], turn);
            // Skips the direction entry just used; together with the loop's own step, i moves on
            // by two.
            ++i;
            break;
        }
        case kPointElement:
            writePointElement(static_cast<DBPointElement*>(b.handles[i]), xs[i], ys[i]);
            break;
        default:
            break;
        }
    }
}

// Converts the whole batch with one call and writes it back. When the call fails, the batch is converted
// again element by element from its original coordinates, so that every element that can be converted is, and
// no text or symbol gets a position converted without its direction point.
int ctrans_applyBatch(const Conversion& c, CoordinateBatch& b) {
    if (b.size() == 0) return 0;
    // The core overwrites the arrays it is given, so it gets copies and the batch keeps the
    // original coordinates.
    std::vector<double> xs = b.xs, ys = b.ys;
    int rc = convert(c, xs.data(), ys.data(), static_cast<int>(b.size()));
    if (rc == 0) {
        writeBack(b, xs.data(), ys.data(), 0, b.size());
        b.clear();
        return 0;
    }
    // The failed call may have converted part of the arrays, so the retry starts from fresh
    // copies; otherwise some coordinates could be converted twice.
    xs = b.xs, ys = b.ys;
    for (std::size_t i = 0; i < b.size();) {
        // A text or symbol takes two entries, everything else one. A string is therefore retried
        // point by point, and the points that fail keep their old place while the others move.
        std::size_t n = (b.kinds[i] == kTextPos || b.kinds[i] == kSymbolPos) ? 2 : 1;
        // Guards against a position without its direction entry, which would make the call read
        // past the end of the arrays.
        if (i + n > b.size()) break;
        int one = convert(c, &xs[i], &ys[i], static_cast<int>(n));
        if (one == 0)
            writeBack(b, xs.data(), ys.data(), i, i + n);
        else
            rc = one;
        i += n;
    }
    // The batch is emptied after a failure too, so the caller can go on filling it. The result
    // stays nonzero on this path even when each single call succeeds, since rc starts with the
    // code of the whole call.
    b.clear();
    return rc;
}

// Converts one element directly.
int ctrans_transformElement(const Conversion& c, DBElement* e) {
    CoordinateBatch b;
    ctrans_addToBatch(b, e);
    return ctrans_applyBatch(c, b);
}

// A failing element does not stop the walk; the last error code is the one returned.
int ctrans_transformObject(const Conversion& c, DBObject* o) {
    int rc = 0;
    DBtransactionKeepObject(c.ctx, o);
    for (DBElement* e = DBfirstElementOfObject(o); e; e = DBnextElementOfObject(e)) {
        int one = ctrans_transformElement(c, e);
        if (one) rc = one;
    }
    return rc;
}

// The values of the parameters of both systems: fixed ones their declared value, the others the next
// positional argument. False (message 1 of "Trans") when an argument is missing.
bool ctrans_readParameters(WorkFile* ctx, int argc, char** argv, const TransformRecord* from,
                           const TransformRecord* to, Conversion& c) {
    // Both counters run on across the two systems: n is the place in values, next the place among
    // the arguments. If the source has a fixed and a free parameter and the target one free
    // parameter, values[0] is the fixed value, values[1] argument 1 and values[2] argument 2.
    int next = 1, n = 0;
    // The values keep pointers into these strings, and a reallocation could move short strings and
    // leave the pointers dangling. The loop takes at most kMaxValues parameters, so the reserved
    // room is never exceeded.
    c.texts.reserve(kMaxValues);
    for (const TransformRecord* r : {from, to}) {
        int count = 0;
        for (const TransformParameter* p = r->parameters; p && n < kMaxValues; p = p->next, ++n, ++count) {
            TransformValue& v = c.values[n];
            if (p->flags & TRANSFORM_FIXED) {
                v = p->value;
                // A fixed parameter uses up a place in values but no argument.
                continue;
            }
            const char* a = SYSgetNormalArg(argc, argv, next++);
            if (!a) {
                SYSmessageEx(ctx, "Trans", 1, MSG_ERROR, nullptr, p->name);
                return false;
            }
            if (p->type == TRANSFORM_INTEGER)
                v.i = std::atoi(a);
            else if (p->type == TRANSFORM_REAL)
                v.d = std::strtod(a, nullptr);
            else {
                c.texts.emplace_back(a);
                v.t = c.texts.back().c_str();
            }
        }
        (r == from ? c.sourceCount : c.targetCount) = count;
    }
    return true;
}

// True when the record has its own conversion to "GEO" or a block for that way is registered;
// reachedFromGeo is the counterpart for the opposite way.
bool leadsToGeo(const TransformRecord* r) {
    return r->toGeo || SYSgetTransformBlock(r->name, "GEO");
}
bool reachedFromGeo(const TransformRecord* r) {
    return r->fromGeo || SYSgetTransformBlock("GEO", r->name);
}

std::string nameLine(const TransformRecord* r, bool noquote) {
    std::string line;
    appendItem(line, r->name, noquote, true);
    appendItem(line, r->description ? r->description : "", noquote, false);
    return line + "\n";
}

std::string ctrans_listNames(const TransformRecord* from, const TransformRecord* to, bool fromGiven,
                             bool toGiven, bool noquote) {
    std::string out;
    if (fromGiven && toGiven) {
        // The pair is listed only when it can be converted: directly, or by way of "GEO".
        if (!from || !to) return out;
        if (!SYSgetTransformBlock(from->name, to->name) && !(leadsToGeo(from) && reachedFromGeo(to)))
            return out;
        // Walking the registered list gives the pair in the list's order, not source first, and
        // names a system once when both ends are the same.
        for (const TransformRecord* r = SYSgetTransformProcedures(nullptr); r; r = r->next)
            if (r == from || r == to) out += nameLine(r, noquote);
        return out;
    }
    // With neither system given, all of them are listed. A given but unknown name matches nothing
    // and gives an empty text.
    for (const TransformRecord* r = SYSgetTransformProcedures(nullptr); r; r = r->next) {
        bool take = true;
        if (fromGiven)
            take = from &&
                   (SYSgetTransformBlock(from->name, r->name) || (reachedFromGeo(r) && leadsToGeo(from)));
        else if (toGiven)
            take = to && (SYSgetTransformBlock(r->name, to->name) ||
                          (SYSgetTransformBlock(r->name, "GEO") && SYSgetTransformBlock("GEO", to->name)));
        if (take) out += nameLine(r, noquote);
    }
    return out;
}

std::string ctrans_listParameters(const TransformRecord* r, bool noquote, bool shortForm) {
    std::string out;
    for (const TransformParameter* p = r->parameters; p; p = p->next) {
        // Fixed parameters take no argument, so leaving them out makes the lines match the order
        // in which ctrans_readParameters expects the arguments.
        if (p->flags & TRANSFORM_FIXED) continue;
        appendItem(out, p->name, noquote, true);
        appendItem(out, typeName(p->type), noquote, false);
        appendItem(out, valueText(p), noquote, false);
        if (!shortForm) appendItem(out, p->description ? p->description : "", noquote, false);
        out += "\n";
    }
    return out;
}

void ctrans_listTransformations(WorkFile* ctx) {
    IOPipes* pipes = DBgetIOpipes(ctx);
    for (const TransformRecord* r = SYSgetTransformProcedures(nullptr); r; r = r->next) {
        IOwprintf(pipes, "%s(%s):\n", r->name, r->description ? r->description : "");
        for (const TransformParameter* p = r->parameters; p; p = p->next)
            if (!(p->flags & TRANSFORM_FIXED))
                IOwprintf(pipes, "\t%s(%s): %s\n", p->name, typeName(p->type),
                          p->description ? p->description : "");
    }
}

int ctrans_setDigitizer(WorkFile* ctx, const TransformRecord* from, const TransformRecord* to,
                        const Conversion& c) {
    IOPipes* out = DBgetIOpipes(ctx);
    int rc = IOsetTransformation(out, 7);
    if (rc) return rc;
    int count = c.sourceCount + c.targetCount;
    // The arrays handed on hold 20 values, so any beyond that are cut off before the copy.
    if (count > kDigitiserValues) count = kDigitiserValues;
    double source = from->number, target = to->number;
    double values[kDigitiserValues] = {};
    // Copies raw bytes, not numbers: this relies on a TransformValue being as large as a double,
    // and integer or text values arrive as their bit patterns.
    std::memcpy(values, c.values, sizeof(double) * static_cast<std::size_t>(count));
    double work[kDigitiserValues] = {};
    return IOsetTransformParams(out, count < 1 ? 1 : count, &source, &target, values, work);
}

void reportError(WorkFile* ctx, int rc) {
    if (rc == 0) return;
    // Other codes are used as the message number within "TransformError".
    if (rc == ERR_UNKNOWN_COORDSYS)
        SYSerrorMessage(ctx, ERR_UNKNOWN_COORDSYS);
    else
        SYSmessageEx(ctx, "TransformError", rc, MSG_ERROR, nullptr);
}

// The format pads to 18 characters, which the loop strips again: 12.5 is printed with five leading
// blanks and returned as 12.5000000000.
std::string fixed10(double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%18.10f", v);
    const char* p = b;
    while (*p == ' ')
        ++p;
    return p;
}

// One undo step around the changing modes; closed on every way out.
struct Step {
    WorkFile* ctx;
    explicit Step(WorkFile* c) : ctx(c) { DBtransactionStartNamed(ctx, "TransformCoordSystem"); }
    ~Step() { DBtransactionEnd(ctx); }
};

} // namespace

TERVALO_EXPORT CommandResult TransformCoordSystem(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1) return 1;
    if (SYShasSwitch(argc, argv, "HELP")) {
        int option =
            (getEcho(ctx) & ECHO_STOPMODE_MASK) == ECHO_STOPMODE_MASK ? MSG_WINDOW : MSG_HELP_CONSOLE;
        SYSmessageEx(ctx, "TransformCoordSystem", 1, option);
        ctrans_listTransformations(ctx);
        return 0;
    }
    const char* fromName = SYShasValueSwitchText(argc, argv, "VON");
    const char* toName = SYShasValueSwitchText(argc, argv, "NACH");
    // A name that was not given and a name that is unknown both end as null here; the listing
    // modes tell them apart by the name pointers.
    const TransformRecord* from = fromName ? SYSgetTransformProcedures(fromName) : nullptr;
    const TransformRecord* to = toName ? SYSgetTransformProcedures(toName) : nullptr;
    bool noquote = SYShasSwitch(argc, argv, "NOQUOTE") != 0;

    // The listing modes come before the check for both systems, because they also work with one
    // system or none.
    if (SYShasSwitch(argc, argv, "NAMES"))
        return textResult(ctrans_listNames(from, to, fromName != nullptr, toName != nullptr, noquote));
    if (SYShasSwitch(argc, argv, "PARAMETER")) {
        if (!from) return 0;
        return textResult(ctrans_listParameters(from, noquote, SYShasSwitch(argc, argv, "SHORT") != 0));
    }
    if (!from || !to) {
        const char* unknown = !from ? (fromName ? fromName : "") : (toName ? toName : "");
        SYSmessageEx(ctx, "Trans", 2, MSG_ERROR, nullptr, unknown);
        return 1;
    }
    Conversion c;
    c.ctx = ctx;
    // A declared system is converted under the name of its base, while its parameters are still
    // read from its own record.
    c.source = (from->base ? from->base : from)->name;
    c.target = (to->base ? to->base : to)->name;
    if (!ctrans_readParameters(ctx, argc, argv, from, to, c)) return 2;

    int rc = 0;
    // The switches are tested in this order and the first one present decides; without any of them
    // the open object is converted.
    if (SYShasSwitch(argc, argv, "SELECTIONLIST")) {
        Step step(ctx);
        CoordinateBatch batch;
        for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o)) {
            DBtransactionKeepObject(ctx, o);
            for (DBElement* e = DBfirstElementOfObject(o); e; e = DBnextElementOfObject(e)) {
                ctrans_addToBatch(batch, e);
                // Tested only after a whole element was added, so a position and its direction
                // point never fall into different batches. A batch can thus exceed the limit by
                // the coordinates of one element.
                if (batch.size() > kBatchLimit)
                    if (int one = ctrans_applyBatch(c, batch)) rc = one;
            }
        }
        // Converts what is left since the last full batch; an empty batch gives 0 and leaves an
        // earlier error in rc.
        if (int one = ctrans_applyBatch(c, batch)) rc = one;
    } else if (SYShasSwitch(argc, argv, "ELEMENT")) {
        DBElement* e = DBgetOpenElement(ctx);
        if (!e) {
            SYSerrorMessage(ctx, ERR_NO_ELEMENT);
            return 1;
        }
        Step step(ctx);
        // The undo state belongs to the object, so the owner is kept even though only one element
        // changes.
        if (DBObject* o = DBownerOfElement(e)) DBtransactionKeepObject(ctx, o);
        rc = ctrans_transformElement(c, e);
    } else if (SYShasSwitch(argc, argv, "DIGITIZER")) {
        rc = ctrans_setDigitizer(ctx, from, to, c);
    } else if (SYShasSwitch(argc, argv, "POINT")) {
        DBPoint* p = DBgetOpenPoint(ctx);
        PointSettings ps{};
        if (!p || DBreturnPointSettings(p, &ps, 1) != 0) {
            SYSerrorMessage(ctx, ERR_NO_POINT);
            return 1;
        }
        Step step(ctx);
        if (DBElement* e = DBownerOfPoint(p))
            if (DBObject* o = DBownerOfElement(e)) DBtransactionKeepObject(ctx, o);
        // Converted in local variables, so a failing conversion leaves the point where it was.
        double x = ps.x, y = ps.y;
        rc = convert(c, &x, &y, 1);
        if (rc == 0) writePoint(p, x, y);
    } else if (SYShasValueSwitchText(argc, argv, "X")) {
        double x = 0, y = 0;
        // Both values must be present and readable; X alone is an argument error.
        if (SYShasValueSwitchDouble(argc, argv, "X", &x) <= 0 ||
            SYShasValueSwitchDouble(argc, argv, "Y", &y) <= 0) {
            SYSerrorMessage(ctx, ERR_ARGUMENTS);
            return 1;
        }
        // This mode touches nothing in the work file and so opens no step; its result is a text
        // with both coordinates at ten decimals.
        rc = convert(c, &x, &y, 1);
        if (rc) SYSmessageEx(ctx, "TransformError", rc, MSG_ERROR, nullptr);
        return textResult(fixed10(x) + " " + fixed10(y));
    } else {
        DBObject* o = DBgetOpenObject(ctx);
        if (!o) {
            SYSerrorMessage(ctx, ERR_NO_OBJECT);
            return 1;
        }
        Step step(ctx);
        rc = ctrans_transformObject(c, o);
    }
    // Conversion errors are shown as a message only; the command itself still returns 0.
    reportError(ctx, rc);
    return 0;
}

TERVALO_EXPORT CommandResult DeclareTransformation(int argc, char** argv, WorkFile* ctx) {
    (void)ctx;
    if (argc < 2) return 1;
    TransformRecord* r = SYSdeclareTransformation(argv[1], argv[0]);
    if (!r) return 2;
    // Name and value pairs start at index 2. With argc = 5 the pair at 2 and 3 is used, and the
    // lone name at 4 is ignored.
    for (int i = 2; i + 1 < argc; i += 2) {
        for (TransformParameter* p = r->parameters; p; p = p->next) {
            // Names are compared without regard to case, and a name that matches no parameter is
            // passed over silently.
            if (SYSstrcasecmp(p->name, argv[i]) != 0) continue;
            // From now on ctrans_readParameters takes the stored value and expects no argument for
            // this parameter, and the listings leave it out.
            p->flags |= TRANSFORM_FIXED;
            if (p->type == TRANSFORM_INTEGER)
                p->value.i = static_cast<int32_t>(std::atol(argv[i + 1]));
            else if (p->type == TRANSFORM_REAL)
                p->value.d = std::strtod(argv[i + 1], nullptr);
            else
                p->value.t = SYSstrdup(argv[i + 1]); // the earlier text may still be read by a listing
            break;
        }
    }
    return 0;
}
