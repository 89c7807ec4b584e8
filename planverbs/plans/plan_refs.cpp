// The "$REF%d" records of a plan: numbered from 0 without gaps, each a text of five fields in angle brackets
// ("<name><a><b><c><d>"), the referenced plan's name first.
#include "plans/plan_refs.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace {
// Lists the numbered reference records of a plan as text, finds a plan's namesake in segment 65517
// and renews a plan's change mark. Listing for a variant chains the first two: the given plan
// supplies only the name, and the records are read from the namesake.
constexpr int kVariantSegment = 65517;
constexpr int kRecordRoom = 1000;

// The fields of a record: the text cut at '>', each piece without its first character.
std::vector<std::string> fieldsOf(const char* data) {
    std::vector<std::string> out;
    std::string piece;
    for (const char* c = data;; ++c) {
        if (*c == '>' || !*c) {
            // A '>' closes a field even when it is empty, while a rest at the end counts only if
            // it has characters: "<A><><1" gives "A", "" and "1". An empty piece is pushed as it
            // is because substr(1) throws on an empty string.
            if (*c || !piece.empty()) out.push_back(piece.empty() ? piece : piece.substr(1));
            piece.clear();
            if (!*c) break;
        } else {
            piece += *c;
        }
    }
    return out;
}
} // namespace

void plan_touchPlan(DBPlan* plan) noexcept {
    PlanSettings s{};
    if (!plan || DBreturnPlanSettings(plan, &s, 1) != 0) return;
    bool wasClear = !(s.flags & PLAN_MODIFIED);
    if (wasClear) {
        s.flags |= PLAN_MODIFIED;
        DBmodifyPlanSettings(plan, PLM_FLAGS, &s, 1);
    }
    s.changeMark = 1;
    DBmodifyPlanSettings(plan, PLM_FLAGS, &s, 1);
    if (DBObject* o = DBaddObject(plan, nullptr, 0)) DBdeleteObject(o);
    if (wasClear) {
        // Read afresh, so that clearing the flag starts from the settings as they stand after the
        // object came and went.
        PlanSettings now{};
        if (DBreturnPlanSettings(plan, &now, 1) == 0) {
            now.flags &= static_cast<uint8_t>(~PLAN_MODIFIED);
            now.changeMark = 1;
            DBmodifyPlanSettings(plan, PLM_FLAGS, &now, 1);
        }
    }
}

char* plan_listReferences(WorkFile* ctx, DBPlan* plan, int argc, char** argv, int details) noexcept {
    (void)ctx;
    // An exception leaving a noexcept function would end the program, so a failed allocation
    // becomes null.
    try {
        std::string filter;
        // NAME goes before the bare argument. A bare argument with a slash is not taken as a name,
        // and "*" leaves the filter empty, which lets each name through.
        if (const char* name = SYShasValueSwitchText(argc, argv, "NAME"))
            filter = name;
        else if (argc > 1 && argv[1] && std::strcmp(argv[1], "*") != 0 && !std::strchr(argv[1], '/'))
            filter = argv[1];
        const char* sepValue = SYShasValueSwitchText(argc, argv, "SEPARATOR");
        std::string separator = sepValue ? sepValue : " ";
        std::string out;
        for (int n = 0; plan; ++n) {
            char label[32];
            std::snprintf(label, sizeof label, "$REF%d", n);
            DBInfoRecord* r = DBfindInformationRecord(plan, label);
            if (!r) break;
            char data[kRecordRoom + 1] = "";
            int nameLength = 0, dataLength = kRecordRoom;
            // An unreadable record is skipped and the count goes on; a missing number ends the
            // loop.
            if (DBreturnInformationRecord(r, nullptr, &nameLength, data, &dataLength) != 0) continue;
            data[kRecordRoom] = '\0';
            std::vector<std::string> f = fieldsOf(data);
            if (f.empty()) continue;
            if (!filter.empty() && strcasecmp(f[0].c_str(), filter.c_str()) != 0) continue;
            out += f[0];
            // Four further columns come out even for a short record: "<A><1>" with the separator
            // ";" gives "A;1;;;".
            if (details)
                for (std::size_t k = 1; k < 5; ++k)
                    out += separator + (k < f.size() ? f[k] : std::string());
            out += "\n";
        }
        return SYSstrdup(out.c_str());
    } catch (...) {
        return nullptr;
    }
}

DBPlan* plan_findPlanInSegment(WorkFile* ctx, DBPlan* plan) noexcept {
    PlanSettings s{};
    if (!plan || DBreturnPlanSettings(plan, &s, 1) != 0) return nullptr;
    DBSegment* variants = DBsegmentFromID(ctx, kVariantSegment);
    for (DBPlan* p = variants ? DBfirstPlanOfSegment(variants) : nullptr; p; p = DBnextPlanOfSegment(p)) {
        PlanSettings v{};
        if (DBreturnPlanSettings(p, &v, 1) == 0 && strcasecmp(v.name, s.name) == 0) return p;
    }
    return nullptr;
}

char* plan_listReferencesOfPlan(WorkFile* ctx, DBPlan* plan, int argc, char** argv) noexcept {
    DBPlan* copy = plan_findPlanInSegment(ctx, plan);
    // The empty text is allocated as well, so the caller can release either result the same way.
    return copy ? plan_listReferences(ctx, copy, argc, argv, 1) : SYSstrdup("");
}
