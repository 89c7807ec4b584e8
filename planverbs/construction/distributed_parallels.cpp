// DistributedParallels: a row of parallels drawn by GeneralParallels, then each parallel moved into an
// object of its own according to a code character typed for it. A character's definition is message
// 256 + its code in the section "PSO" (or "PSO_<NAME>"): a first line "key DKY DKA segment" and attribute
// lines ("key n", "qtx ask name default", "qtx eval name command", "qtx force name value"). Marker
// characters (the texts of PSO 3 to 6) ask for a closed start or end, the other side, or a gap.
//
// ABSTAND and KEY reach GeneralParallels once, as this command appends them, so that the other-side marker
// turns the distance. Only an object that the run of GeneralParallels made is distributed: when the open
// object afterwards is the one that was open before, the run made none, and nothing of that object is moved
// or deleted.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "construction/cons_common.h"
#include "support/raba/raba.h"

namespace {
struct Markers {
    char closeStart = 0, closeEnd = 0, otherSide = 0, gap = 0;
};

char markerOf(int number) {
    char* t = SYSmessageString("PSO", number, 0);
    char c = t && *t ? static_cast<char>(std::toupper(static_cast<unsigned char>(*t))) : 0;
    Free(t);
    return c;
}

std::vector<std::string> splitLines(const char* text) {
    std::vector<std::string> lines;
    std::string cur;
    for (const char* p = text; *p; ++p) {
        if (*p == '\n') {
            lines.push_back(cur);
            cur.clear();
        } else if (*p != '\r') {
            cur += *p;
        }
    }
    lines.push_back(cur);
    return lines;
}

std::vector<std::string> words(const std::string& line, std::size_t max, std::string* rest = nullptr) {
    std::vector<std::string> w;
    std::size_t i = 0;
    while (i < line.size() && w.size() < max) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i])))
            ++i;
        if (i >= line.size()) break;
        std::size_t j = i;
        while (j < line.size() && !std::isspace(static_cast<unsigned char>(line[j])))
            ++j;
        w.push_back(line.substr(i, j - i));
        i = j;
    }
    if (rest) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i])))
            ++i;
        *rest = line.substr(i < line.size() ? i : line.size());
    }
    return w;
}

// The value of "ask" and "force": between the first double quote and the next, else the first word.
std::string valueOf(const std::string& rest) {
    std::size_t q = rest.find('"');
    if (q != std::string::npos) {
        std::size_t e = rest.find('"', q + 1);
        return rest.substr(q + 1, e == std::string::npos ? std::string::npos : e - q - 1);
    }
    std::vector<std::string> w = words(rest, 1);
    return w.empty() ? std::string() : w[0];
}

bool same(const std::string& a, const char* b) {
    return SYSstrcasecmp(a.c_str(), b) == 0;
}

void addAttribute(WorkFile* ctx, DBObject* o, const std::string& name, const std::string& value) {
    if (!DBaddInfo(o, name.c_str(), value.c_str(), static_cast<int>(value.size()) + 1, 1))
        SYSmessageEx(ctx, "PSO", 13, 1, nullptr, name.c_str());
}

void runStatements(WorkFile* ctx, DBObject* o, const std::vector<std::string>& lines) {
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        std::string rest;
        std::vector<std::string> w = words(line, 3, &rest);
        if (w.empty()) continue;
        if (same(w[0], "key") && w.size() >= 2) {
            int16_t key = static_cast<int16_t>(std::atoi(w[1].c_str()));
            DBaddObjectKeys(o, 1, &key);
            continue;
        }
        if (!same(w[0], "qtx") || w.size() < 3) {
            SYSmessageEx(ctx, "PSO", 12, 1, nullptr, line.c_str());
            continue;
        }
        const std::string& name = w[2];
        std::string value;
        if (same(w[1], "force")) {
            value = valueOf(rest);
        } else if (same(w[1], "ask")) {
            std::string def = valueOf(rest);
            SYSmessageEx(ctx, "PSO", 11, 1, nullptr, name.c_str(), def.c_str());
            IOPipes* pipes = DBgetIOpipes(ctx);
            IOchangeDialogEntry(pipes, -1, 2, def.c_str(), 0);
            char answer[1001];
            if (IOgetText(ctx, answer, sizeof answer) < 0) answer[0] = '\0';
            IOchangeDialogEntry(pipes, -1, 2, "", 0);
            value = answer;
        } else if (same(w[1], "eval")) {
            CommandResult r = SYSdispatchBefehl(ctx, rest.c_str());
            if (CR_isText(r)) {
                value = reinterpret_cast<const char*>(r);
                Free(reinterpret_cast<void*>(r));
            } else {
                long n = static_cast<long>(r);
                if (n >= 0x8000) n -= 0x10000;
                value = std::to_string(n);
            }
        } else {
            SYSmessageEx(ctx, "PSO", 12, 1, nullptr, line.c_str());
            continue;
        }
        addAttribute(ctx, o, name, value);
    }
}

// The segment and plan a definition names; the open ones when it names none or one that is not there.
void targetOf(WorkFile* ctx, int segmentId, DBSegment*& segment, DBPlan*& plan) {
    SegmentSettings ss{};
    if (segmentId == 0 || !segment || DBreturnSegmentSettings(segment, &ss, 1) != 0 || ss.number == segmentId)
        return;
    DBSegment* other = DBsegmentFromID(ctx, static_cast<uint16_t>(segmentId));
    if (!other) {
        SYSmessageEx(ctx, "PSO", 9, 1, nullptr, segmentId);
        return;
    }
    PlanSettings ps{};
    if (!plan || DBreturnPlanSettings(plan, &ps, 1) != 0) return;
    for (DBPlan* p = DBfirstPlanOfSegment(other); p; p = DBnextPlanOfSegment(p)) {
        PlanSettings qs{};
        if (DBreturnPlanSettings(p, &qs, 1) == 0 && SYSstrcasecmp(qs.name, ps.name) == 0) {
            segment = other;
            plan = p;
            return;
        }
    }
    SYSmessageEx(ctx, "PSO", 10, 1, nullptr, ps.name, segmentId);
}

void distribute(WorkFile* ctx, DBElement* element, const std::string& section, unsigned char c) {
    char* def = SYSmessageString(section.c_str(), 256 + c, 0);
    if (!def) {
        char ch[2] = {static_cast<char>(c), 0};
        SYSmessageEx(ctx, "PSO", 7, 1, nullptr, ch, section.c_str(), 256 + c);
        DBdeleteElement(element);
        return;
    }
    std::vector<std::string> lines = splitLines(def);
    Free(def);
    short key = 0;
    int dky = 0, dka = 0, seg = 0;
    std::sscanf(lines[0].c_str(), "%hd %d %d %d", &key, &dky, &dka, &seg);
    DBSegment* segment = DBgetOpenSegment(ctx);
    DBPlan* plan = DBgetOpenPlan(ctx);
    targetOf(ctx, seg, segment, plan);
    int16_t keys[1] = {key};
    DBObject* o = plan ? DBaddObject(plan, keys, 1) : nullptr;
    if (o) {
        DBselectObjectsByObjectlist(ctx, SEL_IOR, &o, 1);
        if (DBreturnPointerTyp(element) == PT_STRING) {
            StringSettings r{};
            DBreturnStringSettings(static_cast<DBString*>(element), &r, 1);
            r.dky = static_cast<uint16_t>(dky);
            r.dka = static_cast<uint16_t>(dka);
            DBmodifyStringSettings(static_cast<DBString*>(element), STM_DKY | STM_DKA, &r, 1);
        }
        DBElement* copy = DBcopyElement(element, o, 1.0, 1.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1);
        if (copy) {
            DBsetOpenObject(ctx, o);
            DBsetOpenElement(ctx, copy);
            DBhighlight(o, 2);
            runStatements(ctx, o, lines);
            DBhighlight(o, 0);
        }
    }
    DBdeleteElement(element);
}
} // namespace

TERVALO_EXPORT CommandResult DistributedParallels(int argc, char** argv, WorkFile* ctx) {
    if (!DBgetOpenSegment(ctx)) {
        SYSerrorMessage(ctx, 101);
        return 1;
    }
    if (!DBgetOpenPlan(ctx)) {
        SYSerrorMessage(ctx, 102);
        return 1;
    }
    Markers m{markerOf(3), markerOf(4), markerOf(5), markerOf(6)};
    if (SYShasSwitch(argc, argv, "HELP")) {
        cons_show(ctx, "PSO", 1);
        return 0;
    }
    std::string section = "PSO";
    char name[96] = "";
    if (SYShasValueSwitchText(argc, argv, "NAME", name, static_cast<int>(sizeof name)) > 0)
        section = std::string("PSO_") + name;
    cons_printPrompt(ctx, "PSO", 2);
    char code[101] = "";
    if (IOgetText(ctx, code, sizeof code) < 0) code[0] = '\0';
    for (char* p = code; *p; ++p)
        *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    int count = static_cast<int>(std::strlen(code));
    auto has = [&](char c) { return c && std::strchr(code, c); };
    bool closeStart = has(m.closeStart), closeEnd = has(m.closeEnd), otherSide = has(m.otherSide);
    count -= (closeStart ? 1 : 0) + (closeEnd ? 1 : 0) + (otherSide ? 1 : 0);

    char* custom = SYSmessageString("PSO", 8, 0);
    std::string command = custom ? custom : "GeneralParallels /NEW /MULTI /ORTHO";
    Free(custom);
    // ABSTAND and KEY are appended below; handed on as given as well, the first occurrence would win and
    // the other-side marker could not turn the distance.
    for (int i = 0; i < argc; ++i)
        if (argv[i] && !SYShasValueSwitchText(1, &argv[i], "ABSTAND") &&
            !SYShasValueSwitchText(1, &argv[i], "KEY"))
            command += std::string(" ") + argv[i];
    char part[128];
    double abstand = 0;
    if (SYShasValueSwitchDouble(argc, argv, "ABSTAND", &abstand) > 0) {
        std::snprintf(part, sizeof part, " ABSTAND/%f", otherSide ? -abstand : abstand);
        command += part;
    }
    int32_t key = 0;
    if (SYShasValueSwitchLong(argc, argv, "KEY", &key) > 0) {
        std::snprintf(part, sizeof part, " KEY/%d", key);
        command += part;
    }
    if (closeStart) command += " /CLOSESTART";
    if (closeEnd) command += " /CLOSEEND";
    if (!otherSide) command += " /CSIGN";
    std::snprintf(part, sizeof part, " COUNT/%d", count);
    command += part;
    if (command.size() > 299 || command.find('\n') != std::string::npos) {
        raba_msgCancelled(ctx);
        return 1;
    }
    if (IOPipes* pipes = DBgetIOpipes(ctx)) IOwprintf(pipes, "%s\n", command.c_str());
    DBObject* before = DBgetOpenObject(ctx);
    CR_free(SYSdispatchBefehl(ctx, command.c_str()));
    DBObject* made = DBgetOpenObject(ctx);
    if (!made || made == before) return 1;
    for (const char* p = code; *p; ++p) {
        char c = *p;
        if (c == m.closeStart || c == m.closeEnd || c == m.otherSide) continue;
        DBElement* e = DBfirstElementOfObject(made);
        if (!e) continue;
        if (c == m.gap) {
            DBdeleteElement(e);
            continue;
        }
        distribute(ctx, e, section, static_cast<unsigned char>(c));
    }
    if (!DBfirstElementOfObject(made)) DBdeleteObject(made);
    DBsetOpenObject(ctx, nullptr);
    DBsetOpenElement(ctx, nullptr);
    DBsetOpenPoint(ctx, nullptr);
    return 0;
}
