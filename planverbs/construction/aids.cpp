// The construction aids kept as objects of segment 65533: the snap grid (Grid, object 11), the reference
// direction (Horizont, object 10, and HelpHorizon, which sets the variable "HOR2") and the coordinate net
// (Net, object 17, whose lines are drawn over the display). The first aid written names the segment's plan;
// later aids use that plan.
#include <cmath>
#include <cstdio>
#include <string>

#include "construction/cons_common.h"
#include "construction/locco.h"
#include "edit.h"
#include "editing/edit_transform.h"
#include "support/raba/coordinput.h"
#include "support/raba/rabadb.h"

namespace {
// Reads points and numbers from the user and stores each aid as a short string of points, which
// writeAid replaces as a whole. The first two points carry the meaning: an origin and a second
// point that gives the direction and, for the grid and the net, also the spacing by its distance.
// drawNet works from the stored points alone, so a net has to be written before it can be drawn.
// Grid shares one GridInput record with the typed-text handler and the preview functions while its
// two positions are read. HelpHorizon stands apart: it writes no object, only a variable set
// through the command dispatcher.
constexpr uint16_t kAidSegment = 0xfffd;
// The aids are found again by these ids, so a changed number leaves aids already stored in a work
// file unfound. Object 15 is written only by Grid with UNION.
constexpr uint32_t kHorizont = 10, kGrid = 11, kLocal = 15, kNet = 17;
// A net of more lines than this is refused: drawing it would flood the display.
constexpr double kMostNetLines = 20000;

// Looks up and creates nothing; a missing segment and a missing object both give null, so callers
// test one pointer.
DBObject* aidObject(WorkFile* ctx, uint32_t id) {
    DBSegment* s = DBsegmentFromID(ctx, kAidSegment);
    return s ? DBobjectFromID2(s, id, 0) : nullptr;
}

// The aid's string emptied and filled with the points; false when the storage cannot be made.
bool writeAid(WorkFile* ctx, uint32_t id, const char* planName,
              std::initializer_list<std::pair<double, double>> pts, int firstCode, int nextCode) {
    DBString* s = nullptr;
    if (!raba_constructionString(ctx, &s, kAidSegment, planName, id)) return false;
    // The first point is fetched anew after each deletion. A refused deletion has to end the loop,
    // since the same point would come back for ever.
    while (DBPoint* p = DBfirstPointOfString(s))
        if (DBdeletePoint(p, 1) != 0) return false;
    // The first point gets firstCode and the others nextCode: with 3 and 1, three points are coded
    // 3, 1, 1.
    int code = firstCode;
    for (auto [x, y] : pts) {
        double xyz[3] = {x, y, 0.0};
        if (!DBaddPointExisting(s, xyz, code, 0, 0, 0, 0, 0)) return false;
        code = nextCode;
    }
    return true;
}

// One position; false when the input gave none (cancelled or empty).
bool askPoint(WorkFile* ctx, double* x, double* y) {
    int kind = cmdlib_askCoordinate(ctx, x, y, 2);
    return kind != 0 && kind != 5;
}

void printKept(WorkFile* ctx, const char* section, int n) {
    // The text goes through "%s", so a percent sign in it is printed and not read as a format.
    const char* text = cons_prompt(section, n);
    if (IOPipes* pipes = DBgetIOpipes(ctx)) IOwprintf(pipes, "%s", text);
}

// The reference direction deleted: HOR 2, or HOR 3 when there is none.
CommandResult deleteHorizont(WorkFile* ctx) {
    // The object is deleted before the text is looked up, so the direction is gone even when an
    // empty text makes the answer 1.
    if (DBObject* o = aidObject(ctx, kHorizont)) {
        DBdeleteObjectReal(o);
        if (!*cons_prompt("HOR", 2)) return 1;
        printKept(ctx, "HOR", 2);
        return 0;
    }
    printKept(ctx, "HOR", 3);
    return 0;
}

// Each step passes a null on, so a missing object, string or second point all end in an empty b.
// The outputs are written only on success.
bool aidPoints(DBObject* o, double& x1, double& y1, double& x2, double& y2) {
    DBString* s = o ? DBfirstStringElementOfObject(o) : nullptr;
    DBPoint* a = s ? DBfirstPointOfString(s) : nullptr;
    DBPoint* b = a ? DBnextPointOfString(a) : nullptr;
    PointSettings ra{}, rb{};
    if (!b || DBreturnPointSettings(a, &ra, 1) != 0 || DBreturnPointSettings(b, &rb, 1) != 0) return false;
    x1 = ra.x, y1 = ra.y, x2 = rb.x, y2 = rb.y;
    return true;
}

// The net's lines over the display window; false when the net cannot be drawn.
bool drawNet(WorkFile* ctx, bool* refused) {
    double ox, oy, px, py;
    if (!aidPoints(aidObject(ctx, kNet), ox, oy, px, py)) return false;
    double cx = 0, cy = 0, rx = 0, ry = 0, dx0 = 0, dy0 = 0;
    DBgetDisplayCenter(ctx, &cx, &cy);
    DBgetDisplayRange(ctx, &rx, &ry);
    DBreturnDatabaseOffset(ctx, &dx0, &dy0);
    double dx = px - ox, dy = py - oy, spacing = std::hypot(dx, dy);
    // Two stored points at the same place give no direction, and the spacing is a divisor below.
    if (spacing == 0) return false;
    double a = GEOangle(0, 0, dx, dy);
    double imin = 0, imax = 0, jmin = 0, jmax = 0;
    bool first = true;
    // The four window corners are turned into the net's own axes and divided by the spacing, so u
    // and v count net lines. With origin 0,0, second point 10,0, no offset, centre 50,50 and range
    // 50 by 30, u runs from 0 to 10 and v from 2 to 8. Taking all four corners keeps a turned net
    // covering the window.
    for (double sx : {-1.0, 1.0})
        for (double sy : {-1.0, 1.0}) {
            double u = 0, v = 0;
            GEOrotate(cx + sx * rx - dx0 - ox, cy + sy * ry - dy0 - oy, -a, &u, &v);
            u /= spacing, v /= spacing;
            if (first || u < imin) imin = u;
            if (first || u > imax) imax = u;
            if (first || v < jmin) jmin = v;
            if (first || v > jmax) jmax = v;
            first = false;
        }
    // Rounded outwards, so the lines reach at least to the window's edge and the loops below step
    // through whole line numbers.
    imin = std::floor(imin), jmin = std::floor(jmin), imax = std::ceil(imax), jmax = std::ceil(jmax);
    double lines = (imax - imin) + (jmax - jmin);
    // Tested before the loops, which might never end on infinite limits; a NaN would pass the
    // comparison alone. The answer is true with `refused` set, because the user has already been
    // told and callers must not add a second message.
    if (!std::isfinite(lines) || lines > kMostNetLines) {
        cons_show(ctx, "NET", 8);
        if (refused) *refused = true;
        return true;
    }
    // Declining the question is no failure: the answer is true and `refused` stays unset.
    if (lines > 500 && IOyesNo3(ctx, cons_prompt("GRD", 5), 0, 0, "aids", __LINE__, 0) != 1) return true;
    auto at = [&](double i, double j, double& x, double& y) {
        // The reverse of the corner step: line numbers times the spacing, turned by the net's
        // angle, then moved to its origin.
        GEOrotate(i * spacing, j * spacing, a, &x, &y);
        x += ox, y += oy;
    };
    for (double i = imin; i <= imax; ++i) {
        double x1, y1, x2, y2;
        at(i, jmin, x1, y1);
        at(i, jmax, x2, y2);
        DBnewDisplayVector(ctx, x1, y1, x2, y2, 1, 3, 0, 0);
    }
    for (double j = jmin; j <= jmax; ++j) {
        double x1, y1, x2, y2;
        at(imin, j, x1, y1);
        at(imax, j, x2, y2);
        DBnewDisplayVector(ctx, x1, y1, x2, y2, 1, 3, 0, 0);
    }
    return true;
}

// The input record of one grid definition, which the typed-text handler changes: the spacing, the fixed angle
// (degrees) and whether it is fixed, the preview and where the preview was moved to.
struct GridInput {
    // Starts as the command's number; the handler replaces it only by a finite value above zero.
    double spacing = 0;
    double angle = 0;
    // While this is 1, the typed angle wins over a picked direction.
    int angleFixed = 0;
    // The owner of both strings below; deleting it removes them, so the three pointers are set and
    // cleared together.
    DBObject* preview = nullptr;
    DBString* axes = nullptr;
    DBString* ticks = nullptr;
    // Added to each piece, so a spacing typed after the origin was picked refills the preview at
    // that origin.
    double atX = 0, atY = 0;
};

// Each pair opens with code 3 and goes on with 1, which lets one string hold many separate pieces.
void addPiece(DBString* s, double x1, double y1, double x2, double y2, double dx, double dy) {
    double a[3] = {x1 + dx, y1 + dy, 0.0}, b[3] = {x2 + dx, y2 + dy, 0.0};
    DBaddPointExisting(s, a, 3, 0, 0, 0, 0, 0);
    DBaddPointExisting(s, b, 1, 0, 0, 0, 0, 0);
}

// The preview's two strings emptied and filled for the record's spacing: the axes over twice the view's
// size and 9 by 9 tick crosses in each quadrant, centred on the work file's origin (or where the preview
// has been moved since).
void fillPreview(WorkFile* ctx, GridInput& in) {
    // The view is asked before anything is deleted, so a failed query leaves the old preview as it
    // was.
    double u = 0, v = 0, w = 0, h = 0;
    if (!in.axes || DBgetViewParameter(ctx, -2, 1, &u, &v, nullptr, 0) != 0 ||
        DBgetViewParameter(ctx, -2, 3, &w, &h, nullptr, 0) != 0)
        return;
    for (DBString* s : {in.axes, in.ticks})
        while (DBPoint* p = DBfirstPointOfString(s))
            if (DBdeletePoint(p, 1) != 0) break;
    double dx = in.atX, dy = in.atY, sp = in.spacing;
    addPiece(in.axes, -2 * w, 0, 2 * w, 0, dx, dy);
    addPiece(in.axes, 0, -2 * h, 0, 2 * h, dx, dy);
    for (int i = 1; i <= 9; ++i)
        for (int j = 1; j <= 9; ++j)
            for (auto [si, sj] : {std::pair{1, 1}, {-1, 1}, {1, -1}, {-1, -1}}) {
                // With spacing 10, i = 3, j = 2 and the signs -1, 1, the cross stands at -30,20
                // and its level arm runs from -31 to -29. Counting from 1 keeps the crosses off
                // the axes.
                double x = si * i * sp, y = sj * j * sp;
                addPiece(in.ticks, x - 0.1 * sp, y, x + 0.1 * sp, y, dx, dy);
                addPiece(in.ticks, x, y - 0.1 * sp, x, y + 0.1 * sp, dx, dy);
            }
}

// The preview object for the record's spacing; none when the view gives no size.
void makePreview(WorkFile* ctx, GridInput& in) {
    // The values are not used here; the queries only make sure that fillPreview will get its view,
    // so no empty preview is left standing.
    double u = 0, v = 0;
    if (DBgetViewParameter(ctx, -2, 1, &u, &v, nullptr, 0) != 0 ||
        DBgetViewParameter(ctx, -2, 3, &u, &v, nullptr, 0) != 0)
        return;
    DBString* axes = DBnewDisplayStringColored(ctx, 6, 0xff0000, 2, 1);
    if (!axes) return;
    DBObject* owner = static_cast<DBObject*>(DBowner(axes));
    // Copied while the axes string is still empty, and into the same owner, so one deletion
    // removes both.
    auto* ticks = static_cast<DBString*>(DBcopyElement(axes, owner, 1, 1, 1, 0, 0, 0, 0, 1));
    if (!ticks) {
        DBdeleteObjectReal(owner);
        return;
    }
    in.preview = owner, in.axes = axes, in.ticks = ticks;
    // Comes after the record is set, because fillPreview works on the strings named there.
    fillPreview(ctx, in);
}

// May be called without a preview. The cleared pointers make a later fillPreview return at once.
void dropPreview(GridInput& in) {
    if (in.preview) DBdeleteObjectReal(in.preview);
    in.preview = nullptr, in.axes = in.ticks = nullptr;
}

// Typed texts while the origin or the direction is read: "a <value>" a new spacing, "w <value>" a fixed
// angle in degrees, "w" alone frees the angle.
std::intptr_t gridText(void* data, const IOEvent* event) {
    auto& in = *static_cast<GridInput*>(data);
    WorkFile* ctx = event->ctx;
    IOPipes* pipes = DBgetIOpipes(ctx);
    const char* t = event->text ? event->text : "";
    auto valueText = [](const char* p) {
        while (*p == ' ' || *p == '\t')
            ++p;
        return p;
    };
    if (SYSstrncasecmp(t, "a ", 2) == 0) {
        const char* v = valueText(t + 2);
        IOwprintf(pipes, "Abstand: %s\n", v);
        double s = 0;
        char tail = 0;
        // The extra %c catches anything after the number: "5" converts one item and is taken, "5
        // x" converts two and is ignored, as are zero and negative values.
        if (std::sscanf(v, "%lf %c", &s, &tail) == 1 && std::isfinite(s) && s > 0) in.spacing = s;
        if (in.preview) fillPreview(ctx, in);
        return 0;
    }
    if (SYSstrncasecmp(t, "w ", 2) == 0 || SYSstrcasecmp(valueText(t), "w") == 0) {
        const char* v = *t ? valueText(t + 1) : t;
        double a = 0;
        char tail = 0;
        if (*v && std::sscanf(v, "%lf %c", &a, &tail) == 1 && std::isfinite(a)) {
            in.angle = a;
            in.angleFixed = 1;
            IOwprintf(pipes, "Winkel: %s\n", v);
            // An accepted angle is the one case that answers 1 to the event's caller.
            return 1;
        }
        if (!*v) {
            in.angleFixed = 0;
            IOwprintf(pipes, "Winkel frei\n");
            return 0;
        }
    }
    // An angle that does not read as a number also ends up here, with the record unchanged.
    IOwprintf(pipes, "?: %s\n", t);
    return 0;
}

bool writeGrid(WorkFile* ctx, double x, double y, double s, double a, bool display) {
    // Starts again from the first element after each deletion, as a deleted element cannot lead to
    // the next; a refused deletion ends the loop.
    if (DBObject* o = aidObject(ctx, kGrid))
        for (DBElement* e = DBfirstElementOfObject(o); e; e = DBfirstElementOfObject(o))
            if (DBdeleteElement(e) != 0) break;
    // The angle is in radians. Spacing 5 and angle 0 at 10,20 store the points 10,20 and 15,20.
    bool ok = writeAid(ctx, kGrid, "Gitter", {{x, y}, {x + s * std::cos(a), y + s * std::sin(a)}}, 0, 0);
    if (ok && display && aidObject(ctx, kGrid)) DBdoRedraw(ctx);
    return ok;
}
} // namespace

TERVALO_EXPORT CommandResult Horizont(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "DEL")) return deleteHorizont(ctx);
    if (!*cons_prompt("HOR", 1)) return 1;
    printKept(ctx, "HOR", 1);
    double x1, y1, x2, y2;
    // No first point deletes the stored direction, just as DEL does; a missing second point leaves
    // it untouched.
    if (!askPoint(ctx, &x1, &y1)) return deleteHorizont(ctx);
    if (!askPoint(ctx, &x2, &y2)) return 0;
    if (!writeAid(ctx, kHorizont, "Horizont", {{x1, y1}, {x2, y2}}, 3, 1)) return 1;
    DBnewDisplayVector(ctx, x1, y1, x2, y2, 1, 1, 0, 0);
    return 0;
}

TERVALO_EXPORT CommandResult HelpHorizon(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    (void)argv;
    auto run = [&](const char* text) {
        // A result that is a text belongs to the caller and is freed here.
        CommandResult r = SYSdispatchBefehlsSequenzEx(ctx, text, 0);
        if (CR_isText(r)) Free(reinterpret_cast<void*>(r));
    };
    run("Echo /NOSTOP\nRepair /EMPTYOBJECT /EMPTYSTRING /1POINTSTRING /NOGRAPHICS /EQUALCOORDS\nEcho "
        "/STOPTEXT\n");
    auto setHorizon = [&](double value) {
        char text[96];
        // The dispatcher takes the command's words apart; the call form "InitializeParameter(HOR2 x)" is the
        // command language's.
        std::snprintf(text, sizeof text, "InitializeParameter HOR2 %lf\n", value);
        // "%lf" writes six decimals, so the variable gets a rounded angle. The report reads the
        // variable back and thus shows what was really stored.
        run(text);
        SYSmessageEx(ctx, "DIV", 32, MSG_REPORT, nullptr, DBgetVariableDouble(ctx, "HOR2", 0.0, 8));
    };
    cons_show(ctx, "DIV", 203);
    double x1, y1, x2, y2;
    int status = 0;
    SYSgetCoordinate(ctx, &status, &x1, &y1, 0x80000003u, 0);
    if (status == 5) {
        setHorizon(0.0);
        return 1;
    }
    SYSgetCoordinate(ctx, &status, &x2, &y2, 0x80000003u, 0);
    if (status == 5) {
        setHorizon(0.0);
        return 1;
    }
    SYSmessageEx(ctx, "DIV", 33, MSG_REPORT, nullptr, x1, y1, x2, y2);
    setHorizon(GEOangle(x1, y1, x2, y2));
    return 0;
}

TERVALO_EXPORT CommandResult Net(int argc, char** argv, WorkFile* ctx) {
    char line[104] = "";
    const char* arg = SYSgetNormalArg(argc, argv, 1);
    if (!arg) {
        cons_printPrompt(ctx, "NET", 2);
        IOgetText(ctx, line, 100);
        arg = line;
    }
    if (SYSstrcasecmp(arg, "D") == 0) {
        // Checked apart from drawNet, so that a missing net gets its own message.
        if (!aidObject(ctx, kNet)) {
            cons_show(ctx, "NET", 6);
            return 1;
        }
        bool refused = false;
        if (!drawNet(ctx, &refused) || refused) {
            if (!refused) cons_show(ctx, "NET", 7);
            return 1;
        }
        return 0;
    }
    double s = 0;
    char tail = 0;
    // A negative spacing is accepted: -5 at 0,0 with angle 0 stores -5,0 as second point, and
    // drawNet, which takes the distance, draws with spacing 5.
    if (std::sscanf(arg, "%lf %c", &s, &tail) != 1 || !std::isfinite(s)) return 1;
    if (s == 0) {
        // A net of no spacing has no lines: said, and nothing changes.
        cons_show(ctx, "NET", 9);
        return 0;
    }
    // No path returns between here and DBtransactionEnd; an added early return would have to end
    // the transaction first.
    DBtransactionStartNamed(ctx, nullptr);
    cons_printPrompt(ctx, "NET", 3);
    // The reference direction is the default angle. It stays when no second position is given, and
    // without an origin the net starts at 0,0.
    double x = 0, y = 0, a = DBgetHorizont(ctx, nullptr, 0);
    if (!askPoint(ctx, &x, &y)) {
        x = y = 0;
    } else {
        cons_printPrompt(ctx, "GRD", 4);
        double px, py;
        if (askPoint(ctx, &px, &py)) a = GEOangle(x, y, px, py);
    }
    if (writeAid(ctx, kNet, "Netz", {{x, y}, {x + s * std::cos(a), y + s * std::sin(a)}}, 0, 0)) {
        bool refused = false;
        // The net stays stored even when its drawing is refused or declined.
        if (!drawNet(ctx, &refused)) cons_show(ctx, "GRD", 7);
    }
    DBtransactionEnd(ctx);
    return 0;
}

TERVALO_EXPORT CommandResult Grid(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        cons_show(ctx, "GRD", 1);
        return 0;
    }
    DBObject* grid = aidObject(ctx, kGrid);
    if (SYShasSwitch(argc, argv, "ON") || SYShasSwitch(argc, argv, "OFF")) {
        if (!grid) {
            cons_show(ctx, "GRD", 6);
            return 1;
        }
        // The grid is off as long as an info named "OFF" exists; its text is not looked at here.
        // ON wins when both switches are given, and OFF adds no second mark.
        DBInfo* off = DBinfoElementOfObjectByName(grid, "OFF");
        if (SYShasSwitch(argc, argv, "ON")) {
            if (off) DBdeleteElement(off);
        } else if (!off) {
            DBaddInfo(grid, "OFF", "ja", 3, 1);
        }
        return 0;
    }
    char line[104] = "";
    const char* arg = SYSgetNormalArg(argc, argv, 1);
    if (!arg) {
        cons_printPrompt(ctx, "GRD", 2);
        IOgetText(ctx, line, 100);
        arg = line;
    }
    if (SYSstrcasecmp(arg, "D") == 0) {
        if (!grid) {
            cons_show(ctx, "GRD", 6);
            return 1;
        }
        if (DBinfoElementOfObjectByName(grid, "OFF"))
            cons_show(ctx, "GRD", 8);
        else
            DBdoRedraw(ctx);
        return 0;
    }
    double s = 0;
    char tail = 0;
    // LAST takes the spacing kept by the previous definition, including one typed during the
    // input, or 1.0 when there is none.
    if (SYSstrcasecmp(arg, "LAST") == 0)
        s = DBgetVariableDouble(ctx, "GRD", 1.0, 8);
    else if (std::sscanf(arg, "%lf %c", &s, &tail) != 1 || !std::isfinite(s))
        return 1;
    // The old grid goes before any position is read, so cancelling does not bring it back. From
    // here on the pointer is only compared with null and must not be followed.
    if (grid) DBdeleteObjectReal(grid);
    // Spacing 0 means delete only; it is an error when there was no grid.
    if (s == 0) {
        if (grid) return 0;
        cons_show(ctx, "GRD", 6);
        return 1;
    }
    bool unionAids = SYShasSwitch(argc, argv, "UNION"), display = SYShasSwitch(argc, argv, "DISPLAY");
    bool rubber = SYShasSwitch(argc, argv, "Rubberband") != 0;
    uint32_t mode = (getEcho(ctx) & ECHO_SILENT) ? 0x80000003u : 0x80000001u;
    GridInput in;
    in.spacing = s;
    cons_printPrompt(ctx, "GRD", 3);
    RubberBand* band = nullptr;
    if (rubber) {
        makePreview(ctx, in);
        DBItem* list[1] = {in.preview};
        if (in.preview) band = DBrubberbandMoveStart(ctx, list, 1, 1, 0.0, 0.0);
    }
    double x = 0, y = 0;
    int status = 0;
    bool origin = (SYSgetCoordinate(ctx, &status, &x, &y, mode, 64, gridText, &in) & 1) && status != 5;
    // The band is stopped before its preview is deleted or moved.
    if (band) DBrubberbandMoveStop(ctx, band, 0);
    band = nullptr;
    auto dropLocal = [&] {
        if (DBObject* o = aidObject(ctx, kLocal)) DBdeleteObjectReal(o);
    };
    if (!origin) {
        dropPreview(in);
        if (unionAids) {
            writeAid(ctx, kHorizont, "Horizont", {{0, 0}, {10, 0}}, 3, 1);
            dropLocal();
        }
        writeGrid(ctx, 0, 0, in.spacing, DBgetHorizont(ctx, nullptr, 0), display);
        DBsetVariableDouble(ctx, "GRD", in.spacing, 8);
        return 0;
    }
    cons_printPrompt(ctx, "GRD", 4);
    if (in.preview) {
        // The preview is moved to the origin and the same position is recorded, so a later refill
        // lands where the rotation is centred.
        edit_transformObject(in.preview, 1, 1, 1, x, y, 0, 0);
        in.atX = x, in.atY = y;
        DBItem* list[1] = {in.preview};
        band = DBrubberbandRotateStart(ctx, list, 1, 1, 0.0, x, y, 0.0, 0.0, 0.0);
    }
    double px = x, py = y;
    bool direction = (SYSgetCoordinate(ctx, &status, &px, &py, mode, 64, gridText, &in) & 1) && status != 5;
    if (band) DBrubberbandRotateStop(ctx, band, 0);
    dropPreview(in);
    // Covers an angle typed during either input, and counts as a direction even when the second
    // position was cancelled. 90 degrees at x,y gives the point x,y+1; distance 1 will do, since
    // only the angle matters to the grid.
    if (in.angleFixed) {
        double a = in.angle * (1.0 / 180.0) * 3.141592653589793;
        px = x + std::cos(a), py = y + std::sin(a);
        direction = true;
    }
    double a;
    if (direction) {
        if (unionAids) {
            writeAid(ctx, kHorizont, "Horizont", {{x, y}, {px, py}}, 3, 1);
            // The third point is the direction turned a quarter to the left: origin 10,20 and
            // direction point 13,24 give 6,23.
            writeAid(ctx, kLocal, "KoordSys", {{x, y}, {px, py}, {x - (py - y), y + (px - x)}}, 3, 1);
        }
        a = GEOangle(x, y, px, py);
    } else {
        if (unionAids) {
            writeAid(ctx, kHorizont, "Horizont", {{x, y}, {px, py}}, 3, 1);
            dropLocal();
        }
        a = DBgetHorizont(ctx, nullptr, 0);
    }
    // Uses the record's spacing and not `s`, because the handler may have changed it during the
    // input.
    writeGrid(ctx, x, y, in.spacing, a, display);
    DBsetVariableDouble(ctx, "GRD", in.spacing, 8);
    return 0;
}
