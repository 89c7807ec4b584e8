// Navigation and AddWall3D. Navigation drives the outside navigation program MapTrip through the core's
// service "MAPTRIP": it starts and stops it, sends it control codes and sends it positions, addresses and
// waypoint lists as request texts; what the program does with them is its own. AddWall3D adds to the open
// object a vertical wall between two digitised positions: a closed string standing 2.5 units high.
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "editing/edit_common.h"
#include "services.h"

namespace {
// Turns command words into calls on an outside service, and two entered positions into a wall
// string. Navigation checks its words and the service first, starts the program next, and then
// either sends control codes or builds one text in a RequestBuffer. That buffer goes to the
// service, and what it holds afterwards becomes the command's result. AddWall3D shares no state
// with this: it gathers both positions before it touches the open object, so input that ends early
// changes nothing.
constexpr const char* kSection = "Navigation";
// The one result of the service's start that counts as failure; with every other value Navigation
// goes on.
constexpr int kStartFailed = 421;
constexpr double kWallHeight = 2.5;

// A command word and up to two codes, sent in array order. A 0 marks an unused slot and is never
// sent, so FRONT sends 17 and then 18, while MINIMIZE sends 17 alone.
struct ControlAction {
    const char* name;
    int codes[2];
};
constexpr ControlAction kControls[] = {
    {"OPENADDRESSINPUT", {24, 0}}, {"MINIMIZE", {17, 0}},       {"FRONT", {17, 18}},
    {"STARTNAVI", {3, 0}},         {"STARTSIMULATION", {4, 0}}, {"RESTART", {7, 0}},
};

// Null means only that the word is not in the table; STOP and the request words also give null, so
// the caller has to test for those separately.
const ControlAction* nav_control(const char* action) {
    for (const ControlAction& c : kControls)
        if (strcasecmp(action, c.name) == 0) return &c;
    return nullptr;
}

bool nav_isRequest(const char* action) {
    return strcasecmp(action, "GETPOS") == 0 || strcasecmp(action, "ADDADDRESS") == 0 ||
           strcasecmp(action, "WAYPOINTS") == 0;
}

// The request buffer of one call, removed on every road.
struct RequestBuffer {
    MemText text = SYSmemMerkerMake();
    ~RequestBuffer() { SYSmemMerkerRemove(&text); }
    void add(const char* s) { SYSmemstrcat(&text, s); }
    std::string str() const { return text.text ? std::string(text.text) : std::string(); }
};

// Ten significant digits without trailing zeros: 2.50 gives "2.5", and 12345678.912 gives
// "12345678.91".
std::string nav_number(double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%.10g", v);
    return b;
}

// Appends the waypoint list; false (after its message) when a needed position is missing.
bool nav_waypoints(WorkFile* ctx, RequestBuffer& request) {
    // Each turn writes its number, then a position, then ";". The number goes in before the input
    // is known, so the turn that ends the list leaves a number without a position. With (1.5, 2)
    // and (3, 4) entered, the buffer ends as "WAYPOINTS 0 #P 1.5 2;1 #P 3 4;2 ".
    for (int i = 0;; ++i) {
        char number[32];
        std::snprintf(number, sizeof number, "%d ", i);
        request.add(number);
        char input[1000] = "";
        int status = 0;
        double x = 0, y = 0;
        int got =
            SYSgetCoordinate(ctx, &status, &x, &y, 0x211, input, static_cast<int>(sizeof input), number);
        // Tested before the coordinate bit: when both are set, the typed text is passed on as it
        // stands and x and y are ignored.
        if (got & 0x10) {
            request.add(input);
        } else if (got & 1) {
            request.add(("#P " + nav_number(x) + " " + nav_number(y)).c_str());
        } else if (status == 5 && i == 0) {
            // The first waypoint by default is where the GPS says we are.
            char gps[1000] = "";
            DBgetVariableText(ctx, "GPS-Pos", gps, "", 8);
            if (!*gps) {
                SYSmessageEx(ctx, kSection, 6, 3);
                return false;
            }
            request.add("#P ");
            request.add(gps);
        } else if (status == 5 && i == 1) {
            DBPoint* p = DBgetOpenPoint(ctx);
            double px, py;
            if (!edit_pointXY(p, px, py)) {
                SYSerrorMessage(ctx, ERR_NO_POINT);
                return false;
            }
            char pos[96];
            std::snprintf(pos, sizeof pos, "#P %ld %ld", static_cast<long>(px), static_cast<long>(py));
            request.add(pos);
        } else {
            break;
        }
        request.add(";");
    }
    // The last waypoint number (and anything after the last ";") goes.
    std::string text = request.str();
    // The ending turn adds nothing after its number, so the last ";" is the one this loop wrote,
    // even if a typed text contains others. The example above becomes "WAYPOINTS 0 #P 1.5 2;1 #P 3
    // 4".
    std::size_t cut = text.rfind(';');
    if (cut != std::string::npos) {
        text.erase(cut);
        SYSmemstrcpy(&request.text, text.c_str());
    }
    return true;
}
} // namespace

TERVALO_EXPORT CommandResult Navigation(int argc, char** argv, WorkFile* ctx) {
    if (argc < 2 || SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, kSection, 1, 3);
        return 0;
    }
    if (strcasecmp(argv[0], "maptrip") != 0) return 0;
    const char* action = argv[1];
    const ControlAction* control = nav_control(action);
    bool stop = strcasecmp(action, "STOP") == 0;
    if (!stop && !control && !nav_isRequest(action)) {
        SYSerrorMessage(ctx, ERR_ARGUMENTS);
        return 1;
    }
    const ServiceProcedures* service = DBgetServiceProcedures("MAPTRIP");
    const ServiceOperations* ops = service ? DBgetServiceOperations(service) : nullptr;
    // All four procedures are required whatever the action, so the calls below need no further
    // null tests.
    if (!service || !service->start || !service->stop || !ops || !ops->sendCode || !ops->sendRequest) {
        SYSmessageEx(ctx, kSection, 8, 3);
        return 1;
    }
    // Handled before the start call, so that STOP does not first launch the program.
    if (stop) {
        service->stop(ctx);
        return 0;
    }
    // Missing arguments are refused before the program is started.
    bool getpos = strcasecmp(action, "GETPOS") == 0, address = strcasecmp(action, "ADDADDRESS") == 0;
    if ((getpos && argc < 3) || (address && argc < 4)) {
        SYSerrorMessage(ctx, ERR_ARGUMENTS);
        return 1;
    }
    if (service->start(ctx) == kStartFailed) {
        SYSmessageEx(ctx, kSection, 7, 3);
        return 1;
    }
    if (control) {
        for (int code : control->codes)
            if (code) ops->sendCode(ctx, code, 0);
        return 0;
    }
    RequestBuffer request;
    std::string name = getpos ? "GETPOS" : address ? "ADDADDRESS" : "WAYPOINTS";
    SYSmemstrcpy(&request.text, name.c_str());
    if (getpos) {
        request.add(" ");
        request.add(argv[2]);
    } else if (address) {
        request.add(" ");
        request.add(argv[2]);
        request.add(" ");
        request.add(argv[3]);
    } else {
        request.add(" ");
        if (!nav_waypoints(ctx, request)) return 1;
    }
    ops->sendRequest(ctx, &request.text, name.c_str());
    // Read only after the call, because the service is given the buffer itself and may replace its
    // content.
    std::string answer = request.str();
    // The result carries a pointer to text; it must be a copy, since the request buffer is removed
    // on return.
    return reinterpret_cast<CommandResult>(SYSstrdup(answer.c_str()));
}

TERVALO_EXPORT CommandResult AddWall3D(int argc, char** argv, WorkFile* ctx) {
    bool silent = (getEcho(ctx) & ECHO_SILENT) || SYShasSwitch(argc, argv, "SILENT");
    DBObject* o = DBgetOpenObject(ctx);
    if (!o) {
        SYSerrorMessage(ctx, ERR_NO_OBJECT);
        return ERR_NO_OBJECT;
    }
    int dky = DBgetVariableLong(ctx, "DKY", 10, 8), dka = DBgetVariableLong(ctx, "DKA", 0, 8);
    int pcl = DBgetVariableLong(ctx, "PCL", 0, 8), psy = DBgetVariableLong(ctx, "PSY", 0, 8);
    if (!silent) edit_print(ctx, "STR", 114);
    uint32_t mode = 0x84000000u | (silent ? 2u : 0u);
    double pos[2][2] = {{0, 0}, {0, 0}};
    int symbol = 0, pointClass = 0;
    for (auto& p : pos) {
        int status = 0;
        double z = 0;
        int s = 0, c = 0;
        int got = SYSgetCoordinate(ctx, &status, &p[0], &p[1], mode, &s, &c, 0x21, &z);
        // Ending the input at either position is no error; nothing has been prepared or added yet.
        if (status == 5) return 0;
        if (!(got & 1)) return 0;
        // What the input did not supply (bit 31 clear) comes from the variables.
        symbol = (static_cast<uint32_t>(s) & 0x80000000u) ? s : psy;
        pointClass = (static_cast<uint32_t>(c) & 0x80000000u) ? c : pcl;
    }
    // Strips the "supplied" mark: 0x80000007 becomes 7.
    symbol = static_cast<int>(static_cast<uint32_t>(symbol) & 0x7fffffffu);
    pointClass = static_cast<int>(static_cast<uint32_t>(pointClass) & 0x7fffffffu);
    if (!edit_prepareObject(ctx, o)) return 1;
    DBString* wall = DBaddString(o, 1, dky, dka);
    if (!wall) {
        SYSerrorMessage(ctx, ERR_OUT_OF_MEMORY);
        return 1;
    }
    // Columns are x, y, height and the code handed over with the point, 3 for the first and 1 for
    // the rest. From (0, 0) to (4, 0) the string runs along the bottom, up to (4, 0, 2.5), back to
    // (0, 0, 2.5) and down to its start, which closes it.
    const double ring[5][4] = {{pos[0][0], pos[0][1], 0, 3},
                               {pos[1][0], pos[1][1], 0, 1},
                               {pos[1][0], pos[1][1], kWallHeight, 1},
                               {pos[0][0], pos[0][1], kWallHeight, 1},
                               {pos[0][0], pos[0][1], 0, 1}};
    for (const auto& r : ring) {
        double xyz[3] = {r[0], r[1], r[2]};
        if (!DBaddPointExisting(wall, xyz, static_cast<int>(r[3]), symbol, pointClass, 1, 0, 0)) {
            // Never half a wall.
            DBdeleteElement(wall);
            SYSerrorMessage(ctx, ERR_OUT_OF_MEMORY);
            return 1;
        }
    }
    return 0;
}
