// Work-file events: the commands registered for an event are the objects of the event plans of segment
// 65520 whose keys hold the event number; each object's "NAM" is the command text.
#include <string>
#include <vector>

#include "basic.h"
#include "database.h"
#include "database/model.h"
#include "system.h"

using namespace tervalo::core;
using namespace tervalo::core::db;

namespace {
std::string nameText(const ObjectRec* o) {
    for (DBElement* e = o->first; e; e = ec(e)->next) {
        if (ec(e)->kind != PT_INFO) continue;
        auto* i = static_cast<InfoRec*>(e);
        if (!caseEqual(i->name, "NAM")) continue;
        std::string s(i->value.begin(), i->value.end());
        while (!s.empty() && s.back() == 0)
            s.pop_back();
        return s;
    }
    return {};
}

// Puts the plan's name where the text says "%s", as one literal word (SYSquoteArgAt), so that a name is
// never evaluated or split; nothing else of the text is interpreted. False for a name that cannot be one
// word (a line break in it).
bool substitute(const std::string& text, const std::string& planName, std::string& out) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 's') {
            char* q = SYSquoteArgAt(out.c_str(), planName.c_str());
            if (!q) return false;
            out += q;
            Free(q);
            ++i;
        } else {
            out += text[i];
        }
    }
    return true;
}

std::string shownOnOneLine(std::string s) {
    for (char& c : s)
        if (c == '\n' || c == '\r') c = ' ';
    return s;
}
} // namespace

int DBdoEvents(int event, WorkFile* ctx, DBPlan* plan, void* reserved, SequenceRunner runner) noexcept {
    (void)reserved;
    Model* m = modelOf(ctx);
    if (!m) return 0;
    if (!runner && event != 9) return 0;
    try {
        std::string planName;
        if (plan && DBreturnPointerTypOf(ctx, plan) == PT_PLAN) planName = static_cast<PlanRec*>(plan)->name;
        // The commands are taken first: running one may change the event plans.
        std::vector<std::string> commands;
        auto it = m->byNumber.find(SEG_EVENTS);
        if (it == m->byNumber.end()) return 0;
        for (PlanRec* p = it->second->first; p; p = p->next)
            for (ObjectRec* o = p->first; o; o = o->next) {
                if (o->flagWord & OBJ_DELETED) continue;
                bool keyed = false;
                for (int16_t k : o->keys)
                    keyed = keyed || k == event;
                if (!keyed) continue;
                std::string text = nameText(o);
                if (text.empty()) continue;
                if (event != 9) {
                    commands.push_back(text);
                    continue;
                }
                std::string command;
                if (substitute(text, planName, command))
                    commands.push_back(command);
                else
                    SYSmessageShow(ctx, "DATABASE", 11, shownOnOneLine(planName).c_str());
            }
        int run = 0;
        for (const std::string& c : commands) {
            if (runner)
                runner(ctx, c.c_str());
            else
                CR_free(SYSdispatchBefehlsSequenzEx(ctx, c.c_str(), 0));
            ++run;
        }
        return run;
    } catch (...) {
        return 0;
    }
}
