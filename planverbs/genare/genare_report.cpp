// The reports of Genare: numbered messages of section "GENARE", alone or naming the object they are about
// (its place in its plan, the plan, the sheet type and the identifier), so that the user can find it.
#include "genare/genare.h"

namespace {
void report(WorkFile* ctx, DBItem* object, int number, int kind, const MessageArg* arg, int count) {
    if (!object) {
        SYSmessageExV(ctx, "GENARE", number, kind, "GENARE", arg, count);
        return;
    }
    if (DBreturnPointerTyp(object) != PT_OBJECT) return;
    char* format = SYSmessageString("GENARE", number, 1);
    char* text = SYSformatMessage(format ? format : "", arg, count);
    genare_reportFaultyObject(ctx, static_cast<DBObject*>(object), kind, text ? text : "");
    Free(text);
    Free(format);
}
} // namespace

void genare_reportMessage(WorkFile* ctx, DBItem* object, int number, int kind) {
    report(ctx, object, number, kind, nullptr, 0);
}

void genare_reportMessage(WorkFile* ctx, DBItem* object, int number, int kind, int parameter) {
    MessageArg a = tervalo_detail::toMessageArg(parameter);
    report(ctx, object, number, kind, &a, 1);
}

void genare_reportFaultyObject(WorkFile* ctx, DBObject* object, int kind, const char* text) {
    ObjectSettings os{};
    if (DBreturnObjectSettings(object, &os) != 0) return;
    int position = 0;
    for (DBObject* o = DBfirstObjectOfPlan(os.plan); o; o = DBnextObjectOfPlan(o)) {
        ++position;
        if (o == object) break;
    }
    PlanSettings ps{};
    DBreturnPlanSettings(os.plan, &ps);
    SegmentSettings ss{};
    DBreturnSegmentSettings(DBownerOfObject(object), &ss);
    SYSprintf(ctx, 0, kind, "GENARE", "Objekt %d, Plan %s, Blatttyp %d, ID %08x%08x:\n%s\n", position,
              ps.name, static_cast<int16_t>(ss.number), os.idFirst, os.idSecond, text);
}
