// AddHeader and OpenDatabase: a header entry (an information record) of the open plan or of a segment, and
// the plan information of the open plan, which also becomes the open plan of its segment.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core.h"

namespace {

// A line of at most `size` characters from the session input; false when the input ended.
bool readLine(WorkFile* ctx, std::string& line, int size) {
    // One byte more than the limit keeps a closing zero behind the longest input; the assignment
    // from c_str() then drops the unused rest.
    std::string buffer(static_cast<std::size_t>(size) + 1, '\0');
    if (IOgetText(ctx, buffer.data(), size) < 0) return false;
    line = buffer.c_str();
    return true;
}

} // namespace

// Works in three steps: choose the plan or segment, settle the label and any record already under
// it, then store the value. Label and value come from switches or, failing those, from the session
// input.
TERVALO_EXPORT CommandResult AddHeader(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "MHD", 1, MSG_HELP_CONSOLE);
        return 0;
    }
    DBItem* target = nullptr;
    int32_t number = 0;
    // Without SEGMENT the open plan is the target, 0 means the open segment, and 1 to 65535 a
    // segment by its number, added if absent. Other numbers, such as 70000, leave the target null
    // and end in the segment error below; the range check also keeps the cast to 16 bits from
    // wrapping.
    if (!SYShasValueSwitchLong(argc, argv, "SEGMENT", &number)) {
        target = DBgetOpenPlan(ctx);
        if (!target) {
            SYSerrorMessage(ctx, ERR_NO_PLAN);
            return 1;
        }
    } else if (number == 0) {
        target = DBgetOpenSegment(ctx);
    } else if (number > 0 && number <= 65535) {
        target = DBsegmentFromID(ctx, static_cast<uint16_t>(number));
        if (!target) target = DBaddSegment(ctx, static_cast<uint16_t>(number));
    }
    if (!target) {
        SYSerrorMessage(ctx, ERR_NO_SEGMENT);
        return 1;
    }
    std::string label;
    if (const char* l = SYShasValueSwitchText(argc, argv, "LBL")) {
        label = l;
    } else {
        SYSmessageEx(ctx, "MHD", 5, MSG_REPORT);
        if (!readLine(ctx, label, 100)) return 1;
    }
    if (label.empty()) return 1;
    if (DBInfoRecord* old = DBfindInformationRecord(target, label.c_str())) {
        if (!SYShasSwitch(argc, argv, "FORCE")) {
            char* format = SYSmessageString("MHD", 2, 1);
            MessageArg arg = tervalo_detail::toMessageArg(label.c_str());
            char* question = format ? SYSformatMessage(format, &arg, 1) : nullptr;
            int yes = IOyesNo3(ctx, question ? question : "", 0, 0, "..\\mhd", 109, 0);
            Free(question);
            Free(format);
            // Only the answer 1 replaces the record; with any other the old one stays untouched.
            if (yes != 1) {
                IOwprintf(DBgetIOpipes(ctx), "\n");
                return 1;
            }
        }
        // The old record goes before the new value is known. An empty value then ends the command
        // with 0, which leaves the label without a record.
        DBdeleteInformationRecord(target, old);
    }
    std::string value;
    int32_t qtx = 0;
    // QTX wins over TXT when both are given. The entry buffer starts empty, so a number that fills
    // in nothing counts as an empty value.
    if (SYShasValueSwitchLong(argc, argv, "QTX", &qtx)) {
        char entry[101] = "";
        DBgetTexttabEntry(ctx, entry, 100, qtx);
        value = entry;
    } else if (const char* t = SYShasValueSwitchText(argc, argv, "TXT")) {
        value = t;
    } else {
        SYSmessageEx(ctx, "MHD", 4, MSG_REPORT);
        readLine(ctx, value, 100);
    }
    // The table entry and the typed line are limited already; this cut matters for TXT. A text of
    // 130 bytes is stored as 100 plus the closing zero, a length of 101.
    value.resize(std::min<std::size_t>(value.size(), 100));
    if (value.empty()) return 0;
    if (!DBaddInformationRecord(target, label.c_str(), value.c_str(), static_cast<int>(value.size()) + 1)) {
        SYSmessageEx(ctx, "MHD", 3, MSG_WARNING);
        return 1;
    }
    return 0;
}

namespace {

std::string number(double v, int decimals) {
    if (!std::isfinite(v)) return "NaN";
    char text[41];
    int n = std::snprintf(text, sizeof text, "%.*lf", decimals, v);
    // A return value of 41 or more means the text was cut. 1e30 with 15 decimals needs 47
    // characters and is therefore written as 1.000000E+30.
    if (n < 0 || n >= static_cast<int>(sizeof text)) std::snprintf(text, sizeof text, "%E", v);
    return text;
}

DBPlan* firstSelectablePlan(WorkFile* ctx) {
    for (DBSegment* s = DBfirstSegment(ctx); s; s = DBnextSegment(s)) {
        SegmentSettings ss{};
        // Segments whose settings cannot be read or whose flag word is 0 are passed over.
        if (DBreturnSegmentSettings(s, &ss, 1) != 0 || ss.flagWord == 0) continue;
        for (DBPlan* p = DBfirstPlanOfSegment(s); p; p = DBnextPlanOfSegment(p)) {
            PlanSettings ps{};
            if (DBreturnPlanSettings(p, &ps, 1) == 0 && (ps.flags & PLAN_SELECTABLE)) return p;
        }
        return nullptr; // the first segment that is switched on decides
    }
    return nullptr;
}

} // namespace

// Keeps the plan that is already open, otherwise takes the first selectable one, makes it and its
// segment the open ones, and then shows their data in a window or as a message.
TERVALO_EXPORT CommandResult OpenDatabase(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "OPE", 1, MSG_HELP_CONSOLE);
        return 0;
    }
    if (!ctx) return 1;
    if (!DBfirstSegment(ctx)) {
        SYSerrorMessage(ctx, ERR_NO_SEGMENT);
        return 1;
    }
    DBPlan* plan = DBgetOpenPlan(ctx);
    if (!plan) plan = firstSelectablePlan(ctx);
    if (!plan) {
        SYSerrorMessage(ctx, ERR_NO_PLAN);
        return 1;
    }
    // The segment is taken from the plan, so the open segment and the open plan belong together
    // even if another segment was open before.
    DBSegment* segment = DBownerOfPlan(plan);
    DBsetOpenSegment(ctx, segment);
    DBsetOpenPlan(ctx, plan);
    PlanSettings p{};
    SegmentSettings s{};
    if (DBreturnPlanSettings(plan, &p, 1) != 0 || DBreturnSegmentSettings(segment, &s, 1) != 0) return 1;
    float scale = static_cast<float>(p.scale), resolution = static_cast<float>(p.resolution);
    // The decimals shown follow from the resolution: 0.0078125 gives log10(128), about 2.1, hence
    // 2. A resolution of 10 gives -1 and is raised to 0; the upper limit of 15 is about what a
    // double can carry.
    int d = resolution > 0 ? static_cast<int>(std::log10(1.0 / resolution)) : 0;
    if (d < 0) d = 0;
    if (d > 15) d = 15;
    double width = p.xmax - p.xmin, height = p.ymax - p.ymin;
    // WINDOW wins over NOWINDOW. Without either, the window appears only when all bits of the stop
    // mode mask are set in the echo value.
    bool window = SYShasSwitch(argc, argv, "WINDOW") ||
                  (!SYShasSwitch(argc, argv, "NOWINDOW") && (getEcho(ctx) & ECHO_STOPMODE_MASK) == ECHO_STOPMODE_MASK);
    if (window) {
        char box[2048];
        // The strings returned by number() live until the end of this statement, so their pointers
        // must not be kept for later use.
        std::snprintf(box, sizeof box,
                      "Name\t: %s\nVersion\t: %d\nType\t: %d\nScale\t: %g\nResolution: %g\nRange\t: %s   %s\nArea\n  "
                      "(low)\t: %s   %s\n  (high)\t: %s   %s\nFormat\t: %s\n\n",
                      p.name, p.version, s.number, static_cast<double>(scale), static_cast<double>(resolution),
                      number(width, d).c_str(), number(height, d).c_str(), number(p.xmin, d).c_str(),
                      number(p.ymin, d).c_str(), number(p.xmax, d).c_str(), number(p.ymax, d).c_str(), p.format);
        IOinformation(DBgetIOpipes(ctx), box, "SEGMENT Information", 0, nullptr, 0);
    } else {
        // The message receives plain doubles, each size and coordinate preceded by its decimals d,
        // whereas the window gets finished texts.
        SYSmessageEx(ctx, "DGOP", 1, MSG_REPORT, nullptr, static_cast<const char*>(p.name), static_cast<int>(p.version),
                     static_cast<int>(s.number), static_cast<double>(scale), static_cast<double>(resolution), d, width,
                     d, height, d, p.xmin, d, p.ymin, d, p.xmax, d, p.ymax, static_cast<const char*>(p.format));
    }
    if (SYShasSwitch(argc, argv, "SELECTION") && IOyesNo2(ctx, "OPE", 2, 1, 0) == 0) SYSdispatchBefehl(ctx, "Select ALL");
    return 0;
}
