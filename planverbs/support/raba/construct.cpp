// Coordinate prompts, typed coordinates with knot identification, number attributes and the construction
// buffer.
#include <cstdio>
#include <cstring>

#include "support/raba/raba.h"
#include "support/raba/rabadb.h"

namespace {
constexpr uint32_t kCoordinateMode = 33281; // snap, prompt and marker: 0x8201
constexpr uint32_t kKnotsAllKinds = 0x3F;

void showRaba(WorkFile* ctx, int number) {
    Free(SYSmessage(ctx, "RABA", number, nullptr));
}

// The core's text SYS 400, fetched once for the life of the library.
const char* identifyPrompt() {
    // The text is never freed here, and callers must not free it either. A fetch that fails leaves
    // null for good, which raba_readCoordinate answers with 5.
    static char* text = SYSmessageString("SYS", 400, 1);
    return text;
}
} // namespace

bool raba_askCoordinate(WorkFile* ctx, const char* section, int number, int modeValue, bool identify,
                        DBPoint** item, double* x, double* y) noexcept {
    char* prompt = SYSmessageString(section, number, 1);
    const char* shown = prompt ? prompt : "";
    int result;
    if (identify) {
        result = SYSidentifyCoordinate(ctx, x, y, item, kCoordinateMode, shown, modeValue);
    } else {
        int kind = 0;
        result = SYSgetCoordinate(ctx, &kind, x, y, kCoordinateMode, shown, modeValue);
        // Kind 5 is an ended input, so it counts as no coordinate whatever the core returned.
        if (kind == 5) result = 0;
    }
    // shown may point into the prompt, so it is released only after the input is done.
    Free(prompt);
    return (result & 1) != 0;
}

// Returns the input kind, 5 when input ends or identification fails, and 0 for a null buffer or
// text that is no coordinate. x and y are written only when everything has succeeded. The buffer
// must hold 101 characters.
int raba_readCoordinate(WorkFile* ctx, char* buffer, bool identify, int markerMode, double* x, double* y,
                        const char* hint) noexcept {
    if (!buffer) return 0;
    buffer[0] = '\0';
    IOnextAnswerKind(ctx, "position");
    if ((hint ? IOgetTextHinted(ctx, hint, buffer, 101) : IOgetText(ctx, buffer, 101)) < 0) return 5;
    int kind = 0;
    double px = 0.0, py = 0.0;
    if (DBconvertToCoordinates(ctx, buffer, &kind, &px, &py, 0) != 0) return 0;
    if (kind == 5) return 5;
    // Kind 7 asks for a second line, the position at which to look for a knot. That line
    // overwrites kind, so the value returned is its kind and no longer the 7.
    if (identify && kind == 7) {
        const char* prompt = identifyPrompt();
        if (!prompt) return 5;
        IOPipes* pipes = DBgetIOpipes(ctx);
        if (pipes && !(getEcho(ctx) & ECHO_SILENT)) IOwprintf(pipes, "%s", prompt);
        char line[101];
        IOnextAnswerKind(ctx, "position");
        if (IOgetText(ctx, line, sizeof line) < 0) return 5;
        if (SYSconvertToCoordinate(line, &kind, &px, &py, 0) != 0 || kind == 5) return 5;
        DBPoint* hit = nullptr;
        int count = 1;
        if (DBidentifyObjectUsingKnots(ctx, px, py, 0.0, &count, &hit, kKnotsAllKinds, nullptr) < 1 || !hit) return 5;
        PointSettings r{};
        if (DBreturnPointSettings(hit, &r, 1) != 0) return 5;
        // The knot's own coordinates replace the typed ones, so the result lies exactly on the
        // knot.
        px = r.x;
        py = r.y;
        // Mode 2 marks only an identified knot, whereas mode 1 marks any accepted position below.
        if (markerMode == 2) DBnewDisplayMarker(ctx, px, py, 1);
    }
    if (x) *x = px;
    if (y) *y = py;
    if (markerMode == 1) DBnewDisplayMarker(ctx, px, py, 1);
    return kind;
}

bool raba_setAttributeNumber(DBObject* object, const char* name, double value, int decimals,
                             bool overwrite) noexcept {
    if (!object || !name) return false;
    char text[400];
    // A precision beyond what a double carries only makes the text long; it is held to what fits.
    if (decimals < 0) decimals = 0;
    if (decimals > 300) decimals = 300;
    int n = std::snprintf(text, sizeof text, "%.*f", decimals, value);
    // Text that does not fit is refused rather than stored cut off: 1e200 with 300 decimals needs
    // 201 digits, the point and 300 more, beyond the 400 held here.
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof text) return false;
    // The stored length includes the closing zero.
    int length = n + 1;
    if (!DBinfoElementOfObjectByName(object, name) && DBaddInfo(object, name, text, length, 1)) return true;
    bool yes = overwrite;
    // An existing value is changed only with overwrite set or after the answer 1; any other answer
    // leaves it and returns false.
    if (!yes) {
        char* question = SYSmessageString("RABA", 90, 1);
        auto* root = static_cast<WorkFile*>(DBgetAnyOwner(object, PT_ROOT));
        yes = IOyesNoCancel3(root, question ? question : "", 1, 0, __FILE__, __LINE__, 0) == 1;
        Free(question);
    }
    if (!yes) return false;
    return DBfindChangeInfoElement(object, name, text, length, 1) != nullptr;
}

bool raba_addConstructionPoint(WorkFile* ctx, DBString** buffer, double x, double y, int kind) noexcept {
    DBString* local = nullptr;
    // With a buffer pointer the string made here is handed to the caller, and passing it again
    // adds further points to the same string. A null pointer makes the call get a construction
    // buffer of its own.
    DBString** target = buffer ? buffer : &local;
    if (!*target) *target = DBmakeConstructionBuffer(ctx);
    if (!*target) {
        showRaba(ctx, 111);
        return false;
    }
    double xyz[3] = {x, y, 0.0};
    if (!DBaddPointExisting(*target, xyz, 3, kind, 0, 0, 0, 0)) {
        showRaba(ctx, 210);
        return false;
    }
    // The marker follows the stored point, so a point that could not be added shows none.
    DBnewDisplayMarker(ctx, x, y, kind);
    return true;
}

bool raba_constructionString(WorkFile* ctx, DBString** string, uint16_t segmentNumber, const char* planName,
                             uint32_t objectNumber) noexcept {
    if (!string) return false;
    if (*string) return true;
    // Finds or creates segment, plan, object and string in turn. Each step depends on the one
    // before, so a failure leaves the rest null and the single test at the end reports it; levels
    // already created stay. The plan name and the fixed plan values serve only when the segment
    // has no plan, otherwise its first plan is used.
    DBSegment* segment = DBsegmentFromID(ctx, segmentNumber);
    if (!segment) segment = DBaddSegment(ctx, segmentNumber);
    DBPlan* plan = segment ? DBfirstPlanOfSegment(segment) : nullptr;
    if (segment && !plan)
        plan = DBaddPlan(segment, planName ? planName : "", 1, 0.0, 0.0, 1000.0, 1000.0, 1000.0, ".\\", 0, 0, 0, 3,
                         "", 0.01);
    DBObject* object = segment ? DBobjectFromID2(segment, objectNumber, 0) : nullptr;
    if (plan && !object) object = DBaddTempObject(plan, nullptr, 0, objectNumber, 0);
    DBString* found = object ? DBfirstStringElementOfObject(object) : nullptr;
    if (object && !found) found = DBaddString(object, 0, 0, 0);
    if (!found) {
        showRaba(ctx, 210);
        return false;
    }
    *string = found;
    return true;
}
