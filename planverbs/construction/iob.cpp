// IdentifyObject and FindNearPoints: objects found by a picked position. IdentifyObject finds the knot at the
// pick, chooses one of the elements that share it and makes it the open point, with its element and object;
// FindNearPoints lists every knot near a position.
//
// State kept for the process: the last picked position (read only by NEXT in path mode). The open point is
// the lasting effect of a run; the display objects of the markers stay until the core clears them.
//
// Run by text, the pick is a "#P x y" line; its way (1-4) chooses the element kinds: 1 strings, 2 symbols,
// 3 all, 4 texts.
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "construction/cons_common.h"
#include "edit.h"
#include "construction/identify_object.h"
#include "session/view_classname.h"
#include "support/raba/markers.h"
#include "support/raba/objrefdb.h"

namespace {
constexpr int kRoom = 100;

struct LastPick {
    std::mutex lock;
    double x = 0, y = 0;
};
LastPick& lastPick() {
    static LastPick kept;
    return kept;
}

// False when the echo word is silent or an argument other than "/S" is the SILENT switch.
bool iob_messagesWanted(int argc, char** argv) {
    if (getEcho() & ECHO_SILENT) return false;
    for (int i = 0; i < argc; ++i) {
        if (!argv[i] || SYSstrcasecmp(argv[i], "/S") == 0) continue;
        if (SYShasSwitch(1, &argv[i], "SILENT")) return false;
    }
    return true;
}

bool elementPosition(DBElement* e, double& x, double& y) {
    return objref_pointXY(DBfirstPointOfString(e), &x, &y);
}

// The object's knots into the display object: style 2 for the given point, 3 for the others of strings; one
// point element of style 2 at a text, symbol or point element.
void iob_markObjectKnots(DBObject* object, DBObject* display, DBPoint* point) {
    for (DBElement* e = DBfirstElementOfObject(display); e;) {
        DBElement* next = DBnextElementOfObject(e);
        DBdeleteElement(e);
        e = next;
    }
    for (DBElement* e = DBfirstGraphicalElementOfObject(object); e; e = DBnextElementOfObject(e)) {
        double x, y;
        switch (DBreturnPointerTyp(e)) {
        case PT_STRING:
            for (DBPoint* p = DBfirstPointOfString(e); p; p = DBnextPointOfString(p))
                if (objref_pointXY(p, &x, &y)) iob_addMarker(display, x, y, p == point ? 2 : 3);
            break;
        case PT_TEXT:
        case PT_SYMBOL:
        case PT_POINTELEMENT:
            if (elementPosition(e, x, y)) iob_addMarker(display, x, y, 2);
            break;
        default:
            break;
        }
    }
}

// The object of the element on the console: its class name, then each key with the name of its class.
void iob_printObjectKeys(WorkFile* ctx, DBElement* element) {
    DBObject* object = DBownerOfElement(element);
    char name[256] = "";
    view_getClassName(object, name, sizeof name);
    if (!*name) SYSstrlcpy(name, "- unbekannt -", sizeof name);
    SYSmessageEx(ctx, "IOB", 2, MSG_REPORT, nullptr);
    SYSmessageEx(ctx, "IOB", 3, MSG_REPORT, nullptr, static_cast<const char*>(name));
    SYSmessageEx(ctx, "IOB", 4, MSG_REPORT, nullptr);
    IOPipes* pipes = DBgetIOpipes(ctx);
    int16_t keys[20];
    int count = 20;
    if (object && DBreturnObjectKeys(object, &count, keys) == 0) {
        DBObject* own = DBclassObjectOfObject(object);
        for (int i = 0; i < count && i < 20; ++i) {
            std::string text;
            DBObject* cls = DBclassClassobjectByKeys(ctx, 1, &keys[i]);
            if (cls && cls != own) {
                char keyName[256] = "";
                view_getClassName(cls, keyName, sizeof keyName);
                if (*keyName) text = std::string(" ") + keyName;
            }
            if (pipes) IOwprintf(pipes, "   %4d%s\n", keys[i], text.c_str());
        }
    }
    if (pipes) IOwprintf(pipes, "\n");
}

struct Options {
    bool markers, warnings, path, next, rubberband, giveBack, alwaysBefore, area, anyArea, repeat, loop;
    uint32_t fullDb;
    double tolerance = 0, distance = -1;
};

// A parameter list freed when the identification ends.
struct Parameters {
    ParameterList* list;
    ~Parameters() { SYSfreeParameterList(list); }
};

// Opens the point with its element and object and marks the object's knots.
void openAndMark(WorkFile* ctx, const Options& o, DBPoint* point) {
    DBsetOpenPoint(ctx, point);
    DBElement* element = DBownerOfPoint(point);
    DBsetOpenElement(ctx, element);
    DBsetOpenObject(ctx, DBownerOfElement(element));
    DBObject* display = DBnewDisplayObject(ctx);
    if (o.markers && display) {
        iob_markObjectKnots(DBownerOfElement(element), display, point);
        cmdlib_markPoint(ctx, point, 2);
    }
}

CommandResult identify(WorkFile* ctx, int argc, char** argv, const Options& o, Parameters& parameters) {
    bool wanted = iob_messagesWanted(argc, argv);
    double x = 0, y = 0;
    uint32_t kinds = 0;
    bool path = o.path;
    int status = 0;
    CoordinateInputInfo input{20, 0, 0, 0, 0};
    int echo = static_cast<int>(getEcho(ctx) & 4);
    if (o.next && path) {
        std::lock_guard g(lastPick().lock);
        x = lastPick().x;
        y = lastPick().y;
        kinds = IDK_ALL;
        status = 3;
    } else if (o.next) {
        DBPoint* open = DBgetOpenPoint(ctx);
        if (!open || !objref_pointXY(open, &x, &y)) {
            if (o.warnings) SYSmessageEx(ctx, "IOB", 124, MSG_REPORT, nullptr);
            return 2;
        }
        status = 3;
    } else if (o.rubberband) {
        // Headless tracking: the knot under the pointer is the one at the position given.
        status = IOgetCoordinates(ctx, &x, &y, echo, &input);
        DBPoint* tracked = nullptr;
        int count = 1;
        if (status >= 1 && status <= 4)
            DBidentifyObjectUsingKnots(ctx, x, y, 0.0, &count, &tracked, IDK_ALL, parameters.list);
        if (status < 1 || status > 4) return o.giveBack ? reinterpret_cast<CommandResult>(SYSstrdup("")) : 1;
        if (o.giveBack) {
            char text[32];
            std::snprintf(text, sizeof text, "PTR_%lx", reinterpret_cast<unsigned long>(tracked));
            return reinterpret_cast<CommandResult>(SYSstrdup(text));
        }
        DBsetOpenPoint(ctx, tracked);
        return 0;
    } else {
        if (wanted) cons_printPrompt(ctx, "IOB", 120);
        status = IOgetCoordinates(ctx, &x, &y, echo, &input);
        if (status < 1 || status > 4) return 2;
    }
    if (kinds == 0) kinds = iob_kindsOfWay(status);
    if (!o.next && status == 1 && SYShasSwitch(argc, argv, "Vanthrell")) path = true;
    {
        std::lock_guard g(lastPick().lock);
        lastPick().x = x;
        lastPick().y = y;
    }
    kinds |= o.fullDb;
    // The options of the command line that the identification applies (DKY/, DKA/, KEYS/), evaluated
    // against the input.
    if (ParameterList* evaluated = SYSevaluateCoordinateParameters(parameters.list, &input, ctx)) {
        SYSfreeParameterList(parameters.list);
        parameters.list = evaluated;
    }
    void* params = parameters.list;
    int hidden = DBgetVariableLong(ctx, "pIsHiddenL", 0, 8);

    // First pass: the one knot or piece nearest the pick.
    DBPoint* candidates[kRoom] = {};
    uint32_t flags[kRoom] = {};
    double hitX[kRoom] = {}, hitY[kRoom] = {};
    int count = 1;
    double foundX = x, foundY = y;
    if (path) {
        DBidentifyObjectUsingPath(ctx, x, y, o.tolerance, &count, kinds, candidates, flags, hitX, hitY,
                                  hidden, params);
        if (count > 0) {
            foundX = hitX[0];
            foundY = hitY[0];
        }
    } else {
        DBidentifyObjectUsingKnots(ctx, x, y, o.tolerance, &count, candidates, kinds, params);
        if (count > 0) objref_pointXY(candidates[0], &foundX, &foundY);
    }
    if (path && count > 0 && o.alwaysBefore) {
        DBPoint* point = candidates[0];
        DBPoint* before = (flags[0] & 0x10) ? DBpreviousPointOfString(point) : nullptr;
        if (before) point = before;
        DBsetOpenPoint(ctx, point);
        DBObject* display = DBnewDisplayObject(ctx);
        if (o.markers && display) {
            iob_markObjectKnots(DBownerOfElement(DBownerOfPoint(point)), display, point);
            cmdlib_markPoint(ctx, point, 2);
        }
        return 0;
    }
    // An area asked for and clicked in: the smallest one that holds the pick is what the user pointed at,
    // even where another object's line (a building's edge in the parcel) lies nearer than its own outline.
    if (path && !o.next && (o.area || o.anyArea)) {
        if (DBPoint* inside = cmdlib_areaHolding(ctx, x, y, kinds, hidden, params, o.anyArea)) {
            openAndMark(ctx, o, inside);
            return 0;
        }
    }
    if (count > 0 && o.distance > 0 && GEOdistance(x, y, foundX, foundY) > o.distance) count = 0;
    if (count <= 0) {
        if (wanted && o.warnings) SYSmessageEx(ctx, "IOB", 122, MSG_REPORT, nullptr);
        return 2;
    }

    // Second pass: every knot on that spot.
    double spot = std::fabs(foundX) + std::fabs(foundY) > 100000.0 ? 0.01 : 0.000001;
    count = kRoom;
    if (path)
        DBidentifyObjectUsingPath(ctx, foundX, foundY, spot, &count, kinds, candidates, flags, hitX, hitY,
                                  hidden, params);
    else
        DBidentifyObjectUsingKnots(ctx, foundX, foundY, spot, &count, candidates, kinds, params);
    if (count <= 0) {
        if (o.loop) return 0;
        if (o.warnings) SYSmessageEx(ctx, "IOB", 122, MSG_REPORT, nullptr);
        return 2;
    }
    auto candidateXY = [&](int i, double& cx, double& cy) {
        if (path) {
            cx = hitX[i];
            cy = hitY[i];
            return true;
        }
        return objref_pointXY(candidates[i], &cx, &cy);
    };

    int chosen = -1;
    if (o.next) {
        DBPoint* open = DBgetOpenPoint(ctx);
        chosen = 0;
        for (int i = 0; i < count; ++i)
            if (candidates[i] == open) {
                chosen = (i + 1) % count;
                break;
            }
    } else if (o.area || o.anyArea) {
        for (int i = 0; i < count && chosen < 0; ++i) {
            DBElement* owner = DBownerOfPoint(candidates[i]);
            if (DBreturnPointerTyp(owner) != PT_STRING) continue;
            if (o.area) {
                StringSettings r{};
                if (DBreturnStringSettings(static_cast<DBString*>(owner), &r, 1) != 0 || r.dka == 0) continue;
            }
            if (DBippIsInsideString(DBfirstPointOfString(owner), DBlastPointOfString(owner), nullptr, x, y) &
                1)
                chosen = i;
        }
    }
    if (chosen < 0) {
        chosen = 0;
        if (!o.repeat && count > 1) {
            double best = 0;
            for (int i = 0; i < count; ++i) {
                double cx, cy;
                if (!candidateXY(i, cx, cy)) continue;
                double d = std::fabs(cx - x) + std::fabs(cy - y);
                if (i == 0 || d < best) {
                    best = d;
                    chosen = i;
                }
            }
        }
    }

    for (int i = chosen;;) {
        DBPoint* point = candidates[i];
        DBsetOpenPoint(ctx, point);
        DBElement* element = DBownerOfPoint(point);
        DBObject* object = DBownerOfElement(element);
        DBsetOpenElement(ctx, element);
        DBsetOpenObject(ctx, object);
        DBObject* display = DBnewDisplayObject(ctx);
        if (o.markers && display) {
            iob_markObjectKnots(object, display, point);
            cmdlib_markPoint(ctx, point, 2);
        }
        if (!o.repeat) return 0;
        if (i + 1 >= count) {
            if (!o.loop) return 0;
            i = 0;
            continue;
        }
        DBhighlight(element, 2);
        iob_printObjectKeys(ctx, element);
        int yes = IOyesNo3(ctx, "Dieses", 1, 0, "iob", __LINE__, 0);
        DBhighlight(element, 0);
        if (yes == 1) return 0;
        if (display) DBdeleteObjectReal(display);
        ++i;
    }
}
} // namespace

uint32_t iob_kindsOfWay(int status) noexcept {
    switch (status) {
    case 1:
        return IDK_STRINGS;
    case 2:
        return IDK_SYMBOLS;
    case 3:
        return IDK_ALL;
    case 4:
        return IDK_TEXTS;
    default:
        return 0;
    }
}

bool iob_markersOff(WorkFile* ctx, int argc, char** argv) noexcept {
    if (SYShasSwitch(argc, argv, "NOMARKER")) return true;
    for (int n : {168, 169, 170})
        if (DBgetParameterValueLong(ctx, n, 2) != 0) return true;
    return false;
}

void iob_addMarker(DBObject* display, double x, double y, int style) noexcept {
    double xyz[3] = {x, y, 0.0};
    DBaddPointElement(display, xyz, 3, 0, style, 0);
}

TERVALO_EXPORT CommandResult IdentifyObject(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        uint32_t e = getEcho(ctx);
        SYSmessageEx(ctx, "IOB", 1, (e & 0x60) == 0x60 ? MSG_WINDOW : MSG_HELP_CONSOLE, nullptr);
        return 0;
    }
    Options o{};
    o.warnings = !SYShasSwitch(argc, argv, "NOWARNINGS");
    if (!ctx) {
        if (o.warnings) SYSerrorMessage(ctx, 103);
        return 1;
    }
    o.markers = !iob_markersOff(ctx, argc, argv);
    SYShasValueSwitchDouble(argc, argv, "TOLERANZ", &o.tolerance);
    SYShasValueSwitchDouble(argc, argv, "DISTANCE", &o.distance);
    o.path = SYShasSwitch(argc, argv, "Path");
    o.next = SYShasSwitch(argc, argv, "NEXT");
    o.rubberband = SYShasSwitch(argc, argv, "RUBBERBAND");
    o.giveBack = SYShasSwitch(argc, argv, "RETURN");
    o.fullDb = SYShasSwitch(argc, argv, "FULLDB") ? static_cast<uint32_t>(IDK_WHOLE_FILE) : 0u;
    o.alwaysBefore = SYShasSwitch(argc, argv, "ALWAYSBEFORE");
    o.area = SYShasSwitch(argc, argv, "AREA");
    o.anyArea = SYShasSwitch(argc, argv, "AR0");
    o.repeat = SYShasSwitch(argc, argv, "REPEAT");
    o.loop = SYShasSwitch(argc, argv, "LOOP");
    if (!(o.tolerance >= 0)) o.tolerance = 0;
    DBtransactionStartNamed(ctx, "IdentifyObject");
    CommandResult r;
    {
        Parameters parameters{SYSmakeParameterList(argc, argv)};
        r = identify(ctx, argc, argv, o, parameters);
    }
    DBtransactionEnd(ctx);
    return r;
}

TERVALO_EXPORT CommandResult FindNearPoints(int argc, char** argv, WorkFile* ctx) {
    double x, y, dist;
    MemText text = SYSmemMerkerMake();
    if (!text.text) return 0;
    if (SYShasValueSwitchDouble(argc, argv, "X", &x) <= 0 ||
        SYShasValueSwitchDouble(argc, argv, "Y", &y) <= 0 ||
        SYShasValueSwitchDouble(argc, argv, "DIST", &dist) <= 0 || !ctx)
        return reinterpret_cast<CommandResult>(text.text);
    uint32_t kinds = IDK_ALL;
    bool symbol = SYShasSwitch(argc, argv, "SYMBOL"), txt = SYShasSwitch(argc, argv, "TEXT"),
         string = SYShasSwitch(argc, argv, "STRING");
    if (symbol || txt || string)
        kinds = (symbol ? 0x10u : 0u) | (txt ? 0x02u : 0u) | (string ? 0x01u : 0u);
    else if (SYShasSwitch(argc, argv, "FULLDB"))
        kinds |= IDK_WHOLE_FILE;
    std::vector<DBPoint*> hits(500);
    int count = 500;
    DBidentifyObjectUsingKnots(ctx, x, y, dist, &count, hits.data(), kinds, nullptr);
    if (count == 500) {
        // Full room: ask how many there are and take them all.
        int all = 0;
        DBidentifyObjectUsingKnots(ctx, x, y, dist, &all, nullptr, kinds, nullptr);
        if (all > 500) {
            hits.assign(static_cast<std::size_t>(all), nullptr);
            count = all;
            DBidentifyObjectUsingKnots(ctx, x, y, dist, &count, hits.data(), kinds, nullptr);
        }
    }
    bool first = true;
    for (int i = 0; i < count; ++i) {
        if (!hits[static_cast<std::size_t>(i)]) continue;
        char item[40];
        std::snprintf(item, sizeof item, "%sPTR_%lx", first ? "" : ",",
                      reinterpret_cast<unsigned long>(hits[static_cast<std::size_t>(i)]));
        SYSmemstrcat(&text, item);
        first = false;
    }
    return reinterpret_cast<CommandResult>(text.text);
}
