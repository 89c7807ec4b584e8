// User input of the command language: a coordinate, a hidden text, yes/no questions with the look of a task
// dialog, the angle between two points, the centre of the circle through three points, and where an element
// lies against the open area.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core.h"
#include "edit.h"
#include "functions/utf8.h"
#include "lang/common.h"
#include "selection.h"
#include "support/cmdlib.h"
#include "userinput.h"

namespace {

constexpr const char* kModule = "..\\io";

// Help texts of these functions are fetched from the message store (which shows them) and freed.
bool helpShown(WorkFile* ctx, int argc, char** argv, const char* section) {
    if (!SYShasSwitch(argc, argv, "HELP")) return false;
    Free(SYSmessage(ctx, section, 1));
    return true;
}

// The kind prefix of a coordinate input.
const char* kindPrefix(int kind) {
    static const char* const kPrefixes[] = {"#L", "#R", "#P", "#C", "#CON", "#RPT", "#CLS", "#EBD"};
    return kind >= 1 && kind <= 8 ? kPrefixes[kind - 1] : "";
}

// Asks for one position; false when none was given or the input was cancelled (kind 5).
bool askPoint(WorkFile* ctx, double& x, double& y) {
    int kind = 0;
    int given = SYSgetCoordinate(ctx, &kind, &x, &y, 0);
    return (given & 1) && kind != 5;
}

// The message-box flags of the box switches: the first button switch present in this order counts.
uint32_t ui_parseTaskDialogSwitches(int argc, char** argv) {
    uint32_t flags = cmdlib_messageBoxStyle(argc, argv);
    if (SYShasSwitch(argc, argv, "TASKDIALOG")) flags |= 0x800000;
    if (SYShasSwitch(argc, argv, "NOHIDEBUTTON")) flags |= 0x400000;
    return flags;
}

CommandResult question(WorkFile* ctx, int argc, char** argv, bool withCancel) {
    // The question is the first argument unless that is already a switch.
    const char* given = argc >= 1 && argv[0] && argv[0][0] != '/' ? argv[0] : "";
    std::string text;
    for (const char* c = given; *c; ++c) {
        if (!withCancel && c[0] == '\\' && c[1] == 'n') {
            text += '\n';
            ++c;
        } else {
            text += *c;
        }
    }
    int32_t preselected = 1;
    SYShasValueSwitchLong(argc, argv, "DEFAULT", &preselected);
    uint32_t flags = ui_parseTaskDialogSwitches(argc, argv);
    int answer = withCancel ? IOyesNoCancel3(ctx, text.c_str(), preselected, 0, kModule, __LINE__, flags)
                            : IOyesNo3(ctx, text.c_str(), preselected, 0, kModule, __LINE__, flags);
    return static_cast<CommandResult>(static_cast<uint32_t>(answer) & 0xFFFF);
}

// ---- Inside the area ----

// The scratch object of one test: the strings made for it live here and go with it. It lies in the plan of
// the tested element, whose scale a symbol's definition is drawn at; that plan is left as it was, unchanged
// and with its extent, so that a test is never a change to save.
struct Scratch {
    DBPlan* plan;
    DBObject* object = nullptr;
    PlanSettings before{};
    explicit Scratch(DBPlan* p) : plan(p) {}
    DBObject* get() {
        if (!object && plan && DBreturnPlanSettings(plan, &before, 1) == 0)
            object = DBaddObject(plan, nullptr, 0);
        return object;
    }
    ~Scratch() {
        if (!object) return;
        DBdeleteObjectReal(object);
        DBmodifyPlanSettings(plan, PLM_FLAGS | PLM_EXTENT, &before, 1);
    }
};

// The frame of a text as one closed string of five points in the scratch object.
DBString* textFrame(DBText* text, Scratch& scratch) {
    TextSettings ts{};
    if (DBreturnTextSettings(text, &ts, 2) != 0 || !scratch.get()) return nullptr;
    DBString* s = DBaddString(scratch.get(), 0, 0, 0);
    if (!s) return nullptr;
    for (int i = 0; i <= 4; ++i) {
        const TextCorner& c = ts.corner[i % 4];
        const double xyz[3] = {c.x, c.y, 0};
        DBaddPointExisting(s, xyz, i == 0 ? 3 : 1, 0, 0, 0);
    }
    return s;
}

// Runs the symbol explosion on one symbol element of the scratch object, which receives the strings and texts
// of the symbol's definition, and removes that element.
void explodeInScratch(WorkFile* ctx, DBObject* scratch, DBSymbol* symbol) {
    DBsetOpenObject(ctx, scratch);
    DBsetOpenElement(ctx, symbol);
    CR_free(SYSdispatchBefehl(ctx, "ExplodeSymbols"));
    DBsetOpenElement(ctx, nullptr);
    DBsetOpenObject(ctx, nullptr);
    DBdeleteElement(symbol);
}

// The strings of an exploded symbol: its definition in the scratch object, nested symbols exploded in turn
// (a definition that holds itself stops after a bound), texts as their frames.
std::vector<DBString*> symbolStrings(WorkFile* ctx, DBSymbol* symbol, Scratch& scratch) {
    std::vector<DBString*> out;
    DBObject* o = scratch.get();
    if (!o) return out;
    DBSymbol* copy = static_cast<DBSymbol*>(DBcopyElement(symbol, o, 1.0, 1.0, 1.0, 0, 0, 0, 0, 0));
    if (!copy) return out;
    explodeInScratch(ctx, o, copy);
    for (int guard = 0; guard < 1000; ++guard) {
        DBSymbol* nested = DBfirstSymbolElementOfObject(o);
        if (!nested) break;
        explodeInScratch(ctx, o, nested);
    }
    while (DBSymbol* left = DBfirstSymbolElementOfObject(o))
        DBdeleteElement(left);
    std::vector<DBText*> texts;
    for (DBText* t = DBfirstTextElementOfObject(o); t; t = DBnextTextElementOfObject(t))
        texts.push_back(t);
    for (DBText* t : texts) {
        textFrame(t, scratch);
        DBdeleteElement(t);
    }
    for (DBString* s = DBfirstStringElementOfObject(o); s; s = DBnextStringElementOfObject(s))
        out.push_back(s);
    return out;
}

// The area is open again and the view redrawn, whatever the test found.
void restoreArea(WorkFile* ctx, DBString* area) {
    DBsetOpenObject(ctx, DBownerOfElement(area));
    DBsetOpenElement(ctx, area);
    DBdoRedraw(ctx);
}

} // namespace

TERVALO_EXPORT CommandResult io_GetCoordinate(int argc, char** argv, WorkFile* ctx) {
    if (helpShown(ctx, argc, argv, "io_GetCoordinate")) return 1;
    uint32_t flags = 16;
    if (SYShasSwitch(argc, argv, "IDENTIFY")) flags |= 0x400000;
    int kind = 0;
    double x = 0, y = 0;
    char buffer[100] = "";
    if (!(SYSgetCoordinate(ctx, &kind, &x, &y, flags, buffer, 100) & 1)) return 0;
    char text[100];
    std::snprintf(text, sizeof text, "%s %f %f", kindPrefix(kind), x, y);
    return lang::textResult(text);
}

TERVALO_EXPORT CommandResult io_Text(int argc, char** argv, WorkFile* ctx) {
    if (helpShown(ctx, argc, argv, "io_Text")) return 1;
    // Room for 999 characters of any width, then cut at 999 characters.
    std::vector<char> buffer(4 * 999 + 1);
    // A cancelled entry is no text: an empty line is.
    if (IOgetNewTextNoEcho(ctx, buffer.data(), static_cast<int>(buffer.size())) < 0) return 1;
    std::string text = buffer.data();
    text.resize(lang::utf8::offsetOf(text, 999));
    return lang::textResult(text);
}

TERVALO_EXPORT CommandResult io_YesNo(int argc, char** argv, WorkFile* ctx) {
    if (helpShown(ctx, argc, argv, "io_YesNo")) return 1;
    return question(ctx, argc, argv, false);
}

TERVALO_EXPORT CommandResult io_YesNoCancel(int argc, char** argv, WorkFile* ctx) {
    if (helpShown(ctx, argc, argv, "io_YesNoCancel")) return 1;
    return question(ctx, argc, argv, true);
}

TERVALO_EXPORT CommandResult io_GetAngle(int argc, char** argv, WorkFile* ctx) {
    if (helpShown(ctx, argc, argv, "io_GetAngle")) return 1;
    double p[4] = {0, 0, 0, 0};
    static const char* const kNames[4] = {"X1", "Y1", "X2", "Y2"};
    int found[4];
    for (int i = 0; i < 4; ++i) {
        found[i] = SYShasValueSwitchDouble(argc, argv, kNames[i], &p[i]);
        // A coordinate that is no number would silently be 0.
        if (found[i] < 0 || (found[i] > 0 && !std::isfinite(p[i]))) {
            SYSmessageEx(ctx, "io_GetAngle", 4, MSG_ERROR, nullptr, kNames[i]);
            return 1;
        }
    }
    for (int point = 0; point < 2; ++point) {
        if (found[2 * point] > 0 && found[2 * point + 1] > 0) continue;
        SYSmessageEx(ctx, "io_GetAngle", 2 + point, MSG_REPORT);
        if (!askPoint(ctx, p[2 * point], p[2 * point + 1])) return 1;
    }
    double reference = 0;
    if (SYShasSwitch(argc, argv, "HORIZONT") || SYShasValueSwitchText(argc, argv, "HORIZONT"))
        reference = DBgetHorizont(ctx, nullptr, 0);
    double angle = GEOangle(p[0], p[1], p[2], p[3]) - reference;
    int32_t unit = 0;
    SYShasValueSwitchLong(argc, argv, "ANG", &unit);
    char text[64];
    std::snprintf(text, sizeof text, "%lf", SYSconvertAngle(ctx, angle, 3, unit));
    if (char* point = std::strchr(text, '.')) {
        bool zeros = true;
        for (const char* d = point + 1; *d; ++d)
            zeros = zeros && *d == '0';
        if (zeros) *point = '\0';
    }
    return lang::textResult(text);
}

TERVALO_EXPORT CommandResult io_GetCircleCenter(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP") || argc < 6) {
        Free(SYSmessage(ctx, "CircleCenter", 1));
        return 1;
    }
    double v[6];
    for (int i = 0; i < 6; ++i) {
        char* end = nullptr;
        errno = 0;
        v[i] = std::strtod(argv[i], &end);
        // A word that is no number would be read as 0 and give a wrong centre.
        if (end == argv[i] || *end != '\0' || errno == ERANGE || !std::isfinite(v[i])) {
            SYSmessageEx(ctx, "CircleCenter", 4, MSG_ERROR, nullptr, argv[i]);
            return 1;
        }
    }
    double radius = 0, cx = 0, cy = 0;
    if (GEOarcFrom3Points(v[0], v[1], v[2], v[3], v[4], v[5], &radius, &cx, &cy) == -1) {
        SYSmessageEx(ctx, "CircleCenter", 3, MSG_ERROR);
        return 1;
    }
    SYSmessageEx(ctx, "CircleCenter", 2, MSG_CONSOLE, nullptr, cx, cy);
    char text[100];
    std::snprintf(text, sizeof text, "#P %lf %lf", cx, cy);
    return lang::textResult(text);
}

TERVALO_EXPORT CommandResult io_IsInsideArea(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        Free(SYSmessage(ctx, "InsideArea", 1));
        return 0;
    }
    if (!DBgetOpenPlan(ctx)) {
        SYSerrorMessage(ctx, ERR_NO_PLAN);
        return 0;
    }
    DBElement* open = DBgetOpenElement(ctx);
    if (!open || DBreturnPointerTyp(open) != PT_STRING) {
        SYSerrorMessage(ctx, ERR_NO_ELEMENT);
        return 0;
    }
    auto* area = static_cast<DBString*>(open);
    bool silent = SYShasSwitch(argc, argv, "SILENT") != 0;
    int location = 0;
    double x = 0, y = 0;
    if (SYShasValueSwitchDouble(argc, argv, "X", &x) > 0 &&
        SYShasValueSwitchDouble(argc, argv, "Y", &y) > 0) {
        int bits = DBippIsInsideString(DBfirstPointOfString(area), DBlastPointOfString(area), nullptr, x, y);
        location = (bits & 1) ? 2 : (bits & 2) ? 4 : (bits & 4) ? 1 : 0;
    } else {
        DBElement* element = nullptr;
        DBItem* item = nullptr;
        if (SYShasValueSwitchText(argc, argv, "PTR")) {
            if (SYShasValueSwitchPointer(argc, argv, "PTR", &item) <= 0 || !DBcast<DBElement>(item)) {
                SYSmessageEx(ctx, "InsideArea", 3, MSG_ERROR);
                return 0;
            }
            element = static_cast<DBElement*>(item);
        } else {
            SYSmessageEx(ctx, "InsideArea", 2, MSG_REPORT);
            if (!askPoint(ctx, x, y)) return 0;
            DBPoint* point = nullptr;
            int count = 1;
            DBidentifyObjectUsingKnots(ctx, x, y, 0, &count, &point, 63, nullptr);
            if (count < 1 || !point) return 0;
            element = DBownerOfPoint(point);
        }
        DBPlan* own = element ? DBplanOfObject(DBownerOfElement(element)) : nullptr;
        Scratch scratch(own ? own : DBgetOpenPlan(ctx));
        std::vector<DBString*> strings;
        switch (element ? DBreturnPointerTyp(element) : 0) {
        case PT_STRING:
            strings.push_back(static_cast<DBString*>(element));
            break;
        case PT_TEXT:
            if (DBString* frame = textFrame(static_cast<DBText*>(element), scratch)) strings.push_back(frame);
            break;
        case PT_SYMBOL:
            strings = symbolStrings(ctx, static_cast<DBSymbol*>(element), scratch);
            break;
        default:
            SYSmessageEx(ctx, "InsideArea", 3, MSG_ERROR);
            restoreArea(ctx, area);
            return 0;
        }
        if (!strings.empty()) location = DBippLocationOfString(ctx, strings[0], area);
        for (std::size_t i = 1; i < strings.size() && (location == 1 || location == 2); ++i)
            location |= DBippLocationOfString(ctx, strings[i], area);
    }
    if (!silent) {
        int message = (location & 4) ? 5 : (location & 1) ? 6 : location ? 4 : 7;
        SYSmessageEx(ctx, "InsideArea", message, MSG_REPORT);
    }
    restoreArea(ctx, area);
    return location;
}
