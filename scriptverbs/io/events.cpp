// Event handlers of the command language: commands attached to the core's events, either as objects of the
// event plans of segment 65520 (the object's key is the event, its "NAM" the command text) or, for the object
// callbacks (1013), as registrations the core keeps in memory; and the firing of the core's callbacks.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core.h"
#include "lang/common.h"
#include "userinput.h"

namespace {

// This number as the first argument selects the registrations kept in memory; any other word names
// an event plan.
constexpr int kObjectCallbacks = 1013;
// Registering and unregistering pass the same class, so it must stay the same for both.
constexpr int kCallbackClass = 13;

// Accepts only a text that is a number to its end: "12a", "" and out-of-range values fail. out may
// be overwritten even then, with 12 for "12a".
bool readLong(const char* text, long& out) {
    if (!text || !*text) return false;
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it, so an old ERANGE would reject a good
    // number.
    errno = 0;
    out = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && errno != ERANGE;
}

bool isObjectCallback(const char* word) {
    long n = 0;
    return readLong(word, n) && n == kObjectCallbacks;
}

bool wantsHelp(WorkFile* ctx, int argc, char** argv, const char* section) {
    if (!SYShasSwitch(argc, argv, "HELP")) return false;
    lang::showHelp(ctx, section, 1);
    return true;
}

// The text of the object's "NAM" element, empty when it has none.
std::string commandOf(DBObject* o) {
    DBInfo* info = DBinfoElementOfObjectByName(o, "NAM");
    if (!info) return {};
    std::vector<char> value(256);
    InfoSettings s{};
    // A value that doesn't fit with a byte to spare is read again: a length of 300 enlarges the
    // 256 bytes to 301, enough for the second pass.
    for (;;) {
        s.value = value.data();
        s.valueCapacity = static_cast<uint32_t>(value.size());
        if (DBreturnInfoSettings(info, &s, 1) != 0) return {};
        if (s.valueLength < value.size()) break;
        value.resize(s.valueLength + 1);
    }
    std::string text(value.data(), s.valueLength);
    // addText stores the terminating zero as part of the value; left in, it would make the
    // comparison in io_unregisterEvent fail.
    while (!text.empty() && text.back() == '\0')
        text.pop_back();
    return text;
}

bool addText(DBObject* o, const char* name, const char* value) {
    return DBaddInfo(o, name, value, static_cast<int>(std::strlen(value) + 1)) != nullptr;
}

// The event plan of that name, made (with its segment) when missing.
DBPlan* eventPlan(WorkFile* ctx, const char* name) {
    DBSegment* seg = DBsegmentFromID(ctx, SEG_EVENTS);
    if (!seg) seg = DBaddSegment(ctx, SEG_EVENTS);
    if (!seg) return nullptr;
    if (DBPlan* plan = DBplanOfSegmentByName(seg, name)) return plan;
    return DBaddPlan(seg, name, 1, 0, 0, 1000, 1000, 1000, ".\\", 0, 0, 0, 0, "RUZ", 0.01);
}

} // namespace

TERVALO_EXPORT CommandResult io_registerEvent(int argc, char** argv, WorkFile* ctx) {
    if (wantsHelp(ctx, argc, argv, "io_registerEvent")) return 0;
    if (argc < 4) return 2;
    long event = 0;
    // An event that is no number would be registered for event 0.
    if (!readLong(argv[1], event) || event < SHRT_MIN || event > SHRT_MAX) {
        SYSmessageEx(ctx, "io_registerEvent", 2, MSG_ERROR, nullptr, argv[1]);
        return 1;
    }
    if (isObjectCallback(argv[0])) {
        auto* object = static_cast<DBObject*>(SYSparseObjectRef(ctx, argv[3], PT_OBJECT));
        if (!object) {
            SYSmessageEx(ctx, "io_registerEvent", 3, MSG_ERROR, nullptr, argv[3]);
            return 0;
        }
        long number = 1000;
        // readLong may have left part of a bad number behind, so the default is set again.
        if (argc >= 5 && !readLong(argv[4], number)) number = 1000;
        DBregisterEvent(ctx, kCallbackClass, static_cast<int>(event), object, argv[2], 1,
                        static_cast<int>(number), argc >= 6 ? argv[5] : nullptr);
        return 0;
    }
    DBPlan* plan = eventPlan(ctx, argv[0]);
    // The cast keeps the value, because the range check above admits only what a 16-bit key holds.
    const int16_t key = static_cast<int16_t>(event);
    DBObject* o = plan ? DBaddObject(plan, &key, 1) : nullptr;
    if (!o || !addText(o, "NAM", argv[2])) return 1;
    // Further name and value pairs start at the fifth argument; a last name without a value is
    // ignored.
    for (int i = 4; i + 1 < argc; i += 2)
        if (!addText(o, argv[i], argv[i + 1])) return 1;
    return 0;
}

TERVALO_EXPORT CommandResult io_unregisterEvent(int argc, char** argv, WorkFile* ctx) {
    if (wantsHelp(ctx, argc, argv, "io_unregisterEvent")) return 0;
    if (argc < 2) return 2;
    if (isObjectCallback(argv[0])) {
        long event = 0;
        if (argc < 3 || !readLong(argv[1], event)) return 1;
        // Without a fourth argument the open object is meant.
        DBObject* object = argc >= 4 ? static_cast<DBObject*>(SYSparseObjectRef(ctx, argv[3], PT_OBJECT))
                                     : DBgetOpenObject(ctx);
        if (!object) return 1;
        return DBregisterEvent(ctx, kCallbackClass, static_cast<int>(event), object, argv[2], 0, 0, nullptr)
                   ? 1
                   : 0;
    }
    // Looks up only; unlike eventPlan it makes neither segment nor plan.
    DBSegment* seg = DBsegmentFromID(ctx, SEG_EVENTS);
    DBPlan* plan = seg ? DBplanOfSegmentByName(seg, argv[0]) : nullptr;
    if (!plan) return 1;
    // Removes the first object with exactly this command text and returns at once, so the walk
    // never continues from a deleted object; of two equal entries one call removes one.
    for (DBObject* o = DBfirstObjectOfPlan(plan); o; o = DBnextObjectOfPlan(o))
        if (commandOf(o) == argv[1]) return DBdeleteObject(o) == 0 ? 0 : 1;
    return 1;
}

// The arguments from the third on are optional and go on as null when missing.
TERVALO_EXPORT CommandResult io_doEvent(int argc, char** argv, WorkFile* ctx) {
    if (wantsHelp(ctx, argc, argv, "io_doEvent")) return 0;
    if (argc < 2) return 2;
    DBdoCallbacks(std::atoi(argv[0]), std::atoi(argv[1]), ctx, 0, argc > 2 ? argv[2] : nullptr, 0,
                  argc > 3 ? argv[3] : nullptr, 0, argc > 4 ? argv[4] : nullptr);
    return 0;
}
