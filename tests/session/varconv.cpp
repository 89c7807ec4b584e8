// Converters for the session tests: "VAR", the variant converter that no library of the system provides,
// whose query, write and unlock slots report what they are called with as "[VAR ...]" console lines, and
// "NOU", a format without an unlock slot.
#include <string>

#include "core.h"

namespace {

void say(WorkFile* ctx, const std::string& text) {
    IOwprintf(DBgetIOpipes(ctx), "[VAR %s]\n", text.c_str());
}

std::string planName(DBPlan* plan) {
    PlanSettings s{};
    if (!plan || DBreturnPlanSettings(plan, &s, 1) != 0) return "-";
    return s.name;
}

std::string words(int argc, char** argv) {
    std::string out;
    for (int i = 0; i < argc; ++i)
        out += std::string(i ? " " : "") + (argv[i] ? argv[i] : "");
    return out;
}

// Answers 100 times the code plus the argument count: the caller's result shows both.
std::intptr_t var_query(int code, int subCode, int argc, char** argv, const ConverterDescriptor* d,
                        DBPlan* plan, WorkFile* ctx, std::intptr_t) {
    say(ctx, "query " + std::to_string(code) + " " + std::to_string(subCode) + " plan=" + planName(plan) +
                 " desc=" + (d ? "yes" : "none") + " args=" + words(argc, argv));
    return 100 * code + argc;
}

std::intptr_t var_write(int argc, char** argv, const ConverterDescriptor* d, DBPlan* plan, WorkFile* ctx,
                        const char* file, const char* directory, int flags, std::intptr_t) {
    say(ctx, "write plan=" + planName(plan) + " flags=" + std::to_string(flags) +
                 " desc=" + (d ? "yes" : "none") + " file=" + (file ? file : "none") +
                 " dir=" + (directory ? directory : "none") + " args=" + words(argc, argv));
    return 77;
}

std::intptr_t var_unlock(DBPlan* plan, int flags, const PlanSettings* s, std::intptr_t, WorkFile* ctx,
                         const ConverterDescriptor*) {
    say(ctx, "unlock plan=" + std::string(plan ? "given" : "none") + " name=" + (s ? s->name : "-") +
                 " flags=" + std::to_string(flags) + " planflags=" + std::to_string(s ? s->flags : -1) +
                 " dir=" + (s ? s->directory : "-"));
    return 5;
}

ConverterDescriptor makeNou() {
    ConverterDescriptor d{};
    d.size = sizeof d;
    d.name = "NOU";
    d.description = "";
    d.kind = 4;
    return d;
}
ConverterDescriptor g_nou = makeNou();

ConverterDescriptor makeVar() {
    ConverterDescriptor d{};
    d.size = sizeof d;
    d.next = &g_nou;
    d.name = "VAR";
    d.description = "";
    d.kind = 4;
    d.conv_query = var_query;
    d.conv_write = var_write;
    d.conv_unlock = var_unlock;
    return d;
}
ConverterDescriptor g_var = makeVar();

} // namespace

TERVALO_EXPORT const ConverterDescriptor* __CONVERT_PROCS(WorkFile*) {
    return &g_var;
}
