// Hectometre stationing: Hektometrie marks a string with a symbol at every step along it, each symbol's
// object carrying its station as the information "POS"; it can also hand back the first station as a
// coordinate text, or project listed objects onto the string and label them with their station ("lot").
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "annotation/anno_common.h"
#include "annotation/stationing.h"
#include "projection.h"
#include "support/raba/raba.h"

namespace {
constexpr double kHalfPi = 1.5707963267948966;
constexpr int kMaxStations = 5000;
const char* const kSection = "HEKTO";

// A value switch that is given but holds no number: error 108 and the failure result.
bool badValue(WorkFile* ctx, int rc) {
    if (rc >= 0) return false;
    SYSerrorMessage(ctx, 108);
    return true;
}

// Moves the station point onto the straight piece (arcs by their chords) nearest to it within 1, at the
// offset `ord` to the piece's right.
void shiftSideways(DBString* string, StationRecord& station, double ord) {
    double best = 1.0;
    DBPoint* a = DBfirstPointOfString(string);
    for (DBPoint* b = a ? DBnextPointOfString(a) : nullptr; b; a = b, b = DBnextPointOfString(b)) {
        double ax, ay, bx, by;
        if (!anno_pointXY(a, ax, ay) || !anno_pointXY(b, bx, by)) continue;
        double d = raba_distance(ax, ay, bx, by);
        if (!(d > 0)) continue;
        double c = (bx - ax) / d, s = (by - ay) / d;
        double u = (station.x - ax) * c + (station.y - ay) * s;
        double v = (station.x - ax) * s - (station.y - ay) * c;
        if (u >= 0 && u <= d && std::fabs(v) < best) {
            best = std::fabs(v);
            station.x = ax + u * c + ord * s;
            station.y = ay + u * s - ord * c;
        }
    }
}

// The string's object gets every symbol (key 0), or each symbol goes into a new object with the one key.
int placeSymbols(WorkFile* ctx, DBString* string, DBObject* owner, const StationRecord* stations, int count,
                 double start, double step, int number, int16_t key) {
    DBtransactionStartNamed(ctx, "Hektometrie");
    if (!anno_prepareObject(ctx, owner)) {
        DBtransactionEnd(ctx);
        return 1;
    }
    DBObject* current = owner;
    DBPlan* plan = DBplanOfObject(owner);
    std::vector<DBObject*> madeObjects;
    std::vector<DBElement*> madeElements;
    int result = 0;
    for (int k = 0; k < count; ++k) {
        if (key != 0) {
            DBObject* made = plan ? DBaddObject(plan, &key, 1) : nullptr;
            if (!made) {
                SYSerrorMessage(ctx, 407);
                result = 1;
                break;
            }
            madeObjects.push_back(made);
            current = made;
        }
        const StationRecord& s = stations[k];
        DBSymbol* symbol = DBaddSymbol(current, number, s.x, s.y, 0, static_cast<float>(s.direction - kHalfPi), 0);
        if (!symbol) {
            SYSerrorMessage(ctx, 109);
            result = 1;
            break;
        }
        madeElements.push_back(symbol);
        char pos[64];
        std::snprintf(pos, sizeof pos, "%.2f", start > 0 ? start + k * step : (k + 1) * step);
        if (DBInfo* info = DBaddInfo(current, "POS", pos, -1, 1)) madeElements.push_back(info);
        DBsetOpenObject(ctx, current);
    }
    // A symbol that could not be placed leaves no part of the run behind.
    if (result != 0) {
        if (key == 0)
            for (DBElement* e : madeElements)
                DBdeleteElement(e);
        for (DBObject* o : madeObjects)
            DBdeleteObject(o);
        DBsetOpenObject(ctx, owner);
    }
    DBtransactionEnd(ctx);
    (void)string;
    return result;
}

// The first point of the first graphical element of the object that has points.
bool firstPointOf(DBObject* object, double& x, double& y) {
    for (DBElement* e = DBfirstGraphicalElementOfObject(object); e; e = DBnextGraphicalElementOfObject(e))
        if (DBPoint* p = DBfirstPointOfString(e)) return anno_pointXY(p, x, y);
    return false;
}

// The listed objects projected onto the string: a symbol at the foot, the station as "DIS", and with
// `withText` a text showing it.
int perpendicularStations(WorkFile* ctx, DBString* string, const char* list, int number, bool withText, int dky,
                          int txi, int resolution) {
    if (resolution < 0 || resolution > 6) resolution = 2;
    char format[16];
    std::snprintf(format, sizeof format, "%%.%if", resolution);
    std::vector<DBObject*> objects;
    std::string copy = list ? list : "";
    char* save = nullptr;
    for (char* t = strtok_r(copy.data(), ",", &save); t; t = strtok_r(nullptr, ",", &save)) {
        while (*t == ' ')
            ++t;
        if (std::strcmp(t, "0") == 0) continue;
        DBItem* item = std::strncmp(t, "PTR_", 4) == 0 ? SYSparseObjectRef(ctx, t, 0) : nullptr;
        DBObject* o = item && DBreturnPointerTyp(item) == PT_OBJECT ? static_cast<DBObject*>(item) : nullptr;
        // An entry that names no object ends the list.
        if (!o) break;
        objects.push_back(o);
    }
    DBtransactionStartNamed(ctx, "Hektometrie");
    for (DBObject* o : objects)
        if (!anno_prepareObject(ctx, o)) {
            DBtransactionEnd(ctx);
            return 1;
        }
    for (DBObject* o : objects) {
        double qx, qy, station = 0, angle = 0, fx = 0, fy = 0;
        DBPoint* piece = nullptr;
        if (!firstPointOf(o, qx, qy) ||
            !DBcalculateDistanceToFirstPoint(string, qx, qy, 1, &station, &angle, &fx, &fy, &piece))
            continue;
        double px, py, nx, ny;
        DBPoint* next = piece ? DBnextPointOfString(piece) : nullptr;
        if (next && anno_pointXY(piece, px, py) && anno_pointXY(next, nx, ny)) angle = GEOangle(px, py, nx, ny);
        for (DBSymbol* s = DBfirstSymbolElementOfObject(o); s;) {
            DBSymbol* n = DBnextSymbolElementOfObject(s);
            SymbolSettings ss{};
            if (DBreturnSymbolSettings(s, &ss, 1) == 0 && ss.number == number) DBdeleteElement(s);
            s = n;
        }
        DBaddSymbol(o, number, fx, fy, 0, static_cast<float>(angle), 0);
        char value[64];
        std::snprintf(value, sizeof value, format, station);
        DBfindChangeInfoElement(o, "DIS", value, -1, 1, 1);
        if (withText) {
            for (DBText* t = DBfirstTextElementOfObject(o); t;) {
                DBText* n = DBnextTextElementOfObject(t);
                TextSettings ts{};
                if (DBreturnTextSettings(t, &ts, 1) == 0 && ts.dky == dky) DBdeleteElement(t);
                t = n;
            }
            DBaddText(o, dky, fx, fy, 0, static_cast<float>(angle - kHalfPi), 0, 0, 1, txi, 0, "%DIS%", nullptr, 1,
                      0);
        }
    }
    DBtransactionEnd(ctx);
    return 0;
}
} // namespace

TERVALO_EXPORT CommandResult Hektometrie(int argc, char** argv, WorkFile* ctx) {
    if (argc == 0 || SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, kSection, 999, anno_helpStyle(ctx));
        return 1;
    }
    double step = -1, start = -1, ord = 0;
    int number = -1, keyValue = -1, dky = 1, txi = 100, resolution = 2;
    if (badValue(ctx, SYShasValueSwitchDouble(argc, argv, "abs", &step)) ||
        badValue(ctx, SYShasValueSwitchDouble(argc, argv, "start", &start)) ||
        badValue(ctx, SYShasValueSwitchInt(argc, argv, "sym", &number)) ||
        badValue(ctx, SYShasValueSwitchInt(argc, argv, "KEY", &keyValue)) ||
        badValue(ctx, SYShasValueSwitchDouble(argc, argv, "ord", &ord)) ||
        badValue(ctx, SYShasValueSwitchInt(argc, argv, "dky", &dky)) ||
        badValue(ctx, SYShasValueSwitchInt(argc, argv, "txi", &txi)) ||
        badValue(ctx, SYShasValueSwitchInt(argc, argv, "resolution", &resolution)))
        return 1;
    bool retkoord = SYShasSwitch(argc, argv, "RETKOORD") > 0;
    bool perpendicular = SYShasSwitch(argc, argv, "lot") > 0;
    DBElement* element = DBgetOpenElement(ctx);
    if (SYShasSwitch(argc, argv, "ident")) {
        SYSmessageShow(ctx, kSection, 2);
        double x = 0, y = 0;
        DBPoint* point = nullptr;
        element = nullptr;
        if (SYSidentifyCoordinate(ctx, &x, &y, &point, 1) == 1 && point) element = DBownerOfPoint(point);
    }
    auto* string = DBcast<DBString>(element);
    if (!string) {
        SYSmessageShow(ctx, kSection, 3);
        return 3;
    }
    if (retkoord) number = 0;
    int capacity = kMaxStations;
    if (SYShasSwitch(argc, argv, "ONLY_ONE") || retkoord) {
        capacity = 1;
        if (start > 0) step = 0;
    }
    if (!perpendicular && step < 0 && !raba_askNumberReal(ctx, kSection, 4, &step)) return 4;
    if (number < 0 && !raba_askNumberInt(ctx, kSection, 5, &number)) return 5;
    if (!perpendicular && !(step >= 0 && std::isfinite(step))) {
        SYSerrorMessage(ctx, 108);
        return 4;
    }
    // A step of 0 cannot advance along the string: it gives the one station at the start.
    if (!perpendicular && step == 0) capacity = 1;
    bool gaps = true;
    if (perpendicular)
        return perpendicularStations(ctx, string, SYShasValueSwitchText(argc, argv, "objekte"), number,
                                     SYShasSwitch(argc, argv, "text") > 0, dky, txi, resolution);
    std::vector<StationRecord> stations(static_cast<std::size_t>(capacity));
    int count = capacity;
    if (!cons_stationPoints(ctx, string, start, step, gaps, stations.data(), &count) || count == 0) return 0;
    DBObject* owner = DBownerOfElement(string);
    if (!owner) {
        SYSmessageShow(ctx, kSection, 6);
        return 6;
    }
    if (retkoord) {
        if (ord != 0) shiftSideways(string, stations[0], ord);
        char text[128];
        std::snprintf(text, sizeof text, "%f %f %f", stations[0].x, stations[0].y, stations[0].direction);
        return reinterpret_cast<CommandResult>(SYSstrdup(text));
    }
    return placeSymbols(ctx, string, owner, stations.data(), count, start, step, number,
                        static_cast<int16_t>(keyValue));
}
