// Switches and count input of the parallel commands.
#include "construction/parallel_switches.h"

#include <cstdio>

#include "construction/cons_common.h"
#include "construction/parallel_engine.h"
#include "support/raba/raba.h"
#include "support/raba/rabadb.h"

void cons_formatNumberMessage(const char* section, int number, long value, char* out, int size) noexcept {
    // A missing or zero-size buffer is left untouched; any other is emptied first, so the caller
    // can print it even when no text comes back.
    if (!out || size <= 0) return;
    out[0] = '\0';
    MessageArg arg = tervalo_detail::toMessageArg(value);
    char* text = SYSformatMessage(cons_prompt(section, number), &arg, 1);
    if (text) SYSstrlcpy(out, text, static_cast<std::size_t>(size));
    Free(text);
}

// Key 0 means "not given": the user is then asked for one. `*object` is written only on success,
// so a cancelled prompt or a failed add leaves the caller's pointer as it was.
bool cons_newParallelObject(WorkFile* ctx, DBObject** object, int32_t key) noexcept {
    if (key == 0) {
        int asked = 0;
        if (!raba_askNumberInt(ctx, "PARALLEL", 20, &asked)) return false;
        key = asked;
    }
    int16_t keys[1] = {static_cast<int16_t>(key)};
    DBPlan* plan = DBgetOpenPlan(ctx);
    DBObject* o = plan ? DBaddObject(plan, keys, 1) : nullptr;
    if (!o) {
        cons_parallelMessage(ctx, 112);
        return false;
    }
    // The new object becomes the open one, and the open element and point are cleared with it. A
    // later cons_identifyParallelBase therefore finds no open element and asks for the string.
    DBsetOpenObject(ctx, o);
    DBsetOpenElement(ctx, nullptr);
    DBsetOpenPoint(ctx, nullptr);
    *object = o;
    return true;
}

// An open element is taken without asking; otherwise the user picks a point and the element owning
// it becomes the base.
bool cons_identifyParallelBase(WorkFile* ctx, DBElement** string) noexcept {
    DBElement* e = DBgetOpenElement(ctx);
    if (!e) {
        DBPoint* point = nullptr;
        if (!SYSidentifyCoordinate(ctx, nullptr, nullptr, &point, 0x93A1, 0x01, 0x01, 0x01,
                                   cons_prompt("PARALLEL", 21), 0) ||
            !point)
            return false;
        e = DBownerOfPoint(point);
        if (!e) return false;
    }
    *string = e;
    raba_markPoint(DBfirstPointOfString(e), 13);
    return true;
}

bool cons_parseParallelSwitches(WorkFile* ctx, const char* section, int argc, char** argv,
                                ParallelSwitches* out) noexcept {
    *out = ParallelSwitches{};
    out->object = DBgetOpenObject(ctx);
    if (SYShasSwitch(argc, argv, "HELP")) {
        cons_show(ctx, section, 1);
        return false;
    }
    out->roundEdges = SYShasSwitch(argc, argv, "EDGE") != 0;
    out->cut = SYShasSwitch(argc, argv, "CUT") == 0;
    out->base = SYShasSwitch(argc, argv, "BASE") != 0;
    // Only clears the target; the object itself is made further down, by the same branch that
    // serves a work file without an open object.
    if (SYShasSwitch(argc, argv, "NEW")) out->object = nullptr;
    if (SYShasSwitch(argc, argv, "CSIGN")) out->sign = -1.0;
    int32_t key = 0, sym = 0;
    bool haveKey = SYShasValueSwitchLong(argc, argv, "KEY", &key) != 0;
    if (SYShasSwitch(argc, argv, "BUFFER")) {
        out->buffer = DBmakeConstructionBuffer(ctx);
        if (!out->buffer) {
            cons_show(ctx, section, 115);
            return false;
        }
    }
    if (out->buffer) {
        out->object = nullptr;
        // With the buffer, an object is made only when both KEY and SYM are given; otherwise the
        // target stays null. SYM's value is not kept, only its presence counts.
        if (haveKey && SYShasValueSwitchLong(argc, argv, "SYM", &sym) &&
            !cons_newParallelObject(ctx, &out->object, key))
            return false;
    } else if (!out->object) {
        if (!haveKey) key = 0;
        if (!cons_newParallelObject(ctx, &out->object, key)) return false;
    }
    double v;
    // Both values land in `v` and are dropped: the test only decides whether a base string has to
    // be identified.
    bool polyline =
        SYShasValueSwitchDouble(argc, argv, "X", &v) && SYShasValueSwitchDouble(argc, argv, "Y", &v);
    if (SYShasSwitch(argc, argv, "MULTIELEMENT") || polyline) return true;
    return cons_identifyParallelBase(ctx, &out->baseString);
}

bool cons_askParallelCount(WorkFile* ctx, int32_t* count) noexcept {
    for (;;) {
        *count = 0;
        char text[256];
        int status = 0;
        double x = 0, y = 0;
        int r = SYSgetCoordinate(ctx, &status, &x, &y, 0x210, text, 255, cons_prompt("PARALLEL", 10));
        if (status == 5) return false;
        if (!(r & 1)) {
            int n = 0;
            // Zero is accepted as a count; a negative number or text that is no number brings the
            // message and a new prompt.
            if (r == 0 || !raba_parseInt(text, &n) || n < 0) {
                raba_msgCancelled(ctx);
                continue;
            }
            *count = n;
            return true;
        }
        if (status != 3) {
            raba_msgCancelled(ctx);
            continue;
        }
        *count = 1;
        // Counting by input: the first status 3 gave 1, each further one adds 1, and status 5 ends
        // it. So 3, 3, 3, 5 gives 3. Here status 5 keeps the count, whereas at the first prompt it
        // cancels.
        for (;;) {
            char prompt[256];
            cons_formatNumberMessage("PARALLEL", 11, *count, prompt, sizeof prompt);
            int s = 0;
            SYSgetCoordinate(ctx, &s, &x, &y, 0x200, prompt);
            if (s == 5) break;
            if (s == 3)
                ++*count;
            else
                cons_parallelMessage(ctx, 110);
        }
        char done[256];
        cons_formatNumberMessage("PARALLEL", 12, *count, done, sizeof done);
        if (IOPipes* pipes = DBgetIOpipes(ctx)) IOwprintf(pipes, "%s\n", done);
        return true;
    }
}
