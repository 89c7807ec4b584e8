// SelectElements: graphical elements picked one after the other, returned as a list of references. The
// selection list is not touched; the picked elements are highlighted while the command runs.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>
#include "selection.h"

namespace {
constexpr std::size_t kMaxResult = 2000;

// The element of a hit: a point's owner, or the hit itself when it is an element.
DBElement* elementOf(DBPoint* hit) {
    if (!hit) return nullptr;
    if (DBreturnPointerTyp(hit) == PT_POINT) return DBownerOfPoint(hit);
    return DBcast<DBElement>(hit);
}

void highlightAll(WorkFile* ctx, const std::vector<DBElement*>& list) {
    DBresetHighlight(ctx);
    for (DBElement* e : list)
        DBhighlight(e, 2);
}

std::string refText(DBElement* e) {
    char ref[32];
    SYSformatObjectRef(e, ref);
    return std::string(ref) + " ";
}
} // namespace

TERVALO_EXPORT CommandResult SelectElements(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "SelectElements", 1, MSG_HELP_CONSOLE, nullptr);
        return 0;
    }
    if (!DBgetOpenPlan(ctx)) {
        SYSerrorMessage(ctx, ERR_NO_PLAN);
        return 1;
    }
    bool all = SYShasSwitch(argc, argv, "ALL"), path = SYShasSwitch(argc, argv, "PATH");
    DBresetHighlight(ctx);
    std::vector<DBElement*> list;
    std::string result;
    uint32_t mask = IDK_ALL;
    for (;;) {
        SYSmessageEx(ctx, "SelectElements", 2, MSG_CONSOLE, nullptr);
        int status = 0;
        double x = 0, y = 0;
        char answer[51] = "";
        SYSgetCoordinate(ctx, &status, &x, &y, 0x10, answer, static_cast<int>(sizeof answer));
        if (SYSstrcasecmp(answer, "NEU") == 0 || SYSstrcasecmp(answer, "NEW") == 0) {
            list.clear();
            result.clear();
            DBresetHighlight(ctx);
            continue;
        }
        if (status == 5 || status < 1 || status > 9) break;
        if (status == 1) mask = IDK_STRINGS;
        if (status == 2) mask = IDK_SYMBOLS;
        if (status == 3) mask = IDK_ALL;
        if (status == 4) mask = IDK_TEXTS;
        uint32_t kinds = mask | (all ? static_cast<uint32_t>(IDK_WHOLE_FILE) : 0u);
        DBPoint* hit = nullptr;
        int count = 1;
        if (path) {
            uint32_t flags = 0;
            double fx, fy;
            DBidentifyObjectUsingPath(ctx, x, y, 0.0, &count, kinds, &hit, &flags, &fx, &fy, 0);
        } else {
            DBidentifyObjectUsingKnots(ctx, x, y, 0.0, &count, &hit, kinds, nullptr);
        }
        DBElement* e = count > 0 ? elementOf(hit) : nullptr;
        if (e) {
            auto it = std::find(list.begin(), list.end(), e);
            if (it != list.end()) {
                list.erase(it);
                std::string ref = refText(e);
                result.erase(result.find(ref), ref.size());
            } else if (result.size() + refText(e).size() <= kMaxResult) {
                // A pick that would carry the list beyond its room is not taken.
                list.push_back(e);
                result += refText(e);
            }
        }
        highlightAll(ctx, list);
    }
    DBresetHighlight(ctx);
    return reinterpret_cast<CommandResult>(SYSstrdup(result.c_str()));
}
