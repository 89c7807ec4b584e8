// UpdateAlkisStrDky, MoveAlkisSymOrthInLine and SetAlkisSymAngle: imported ALKIS line objects finished for
// display: drawing keys of strings by a record value, symbols put onto their object's line and turned, or
// given a fixed angle. Each run is one undo step.
#include <cmath>
#include <string>

#include "alkis/alkis_common.h"
#include "core.h"
#include "edit.h"
#include "objectpath.h"

using namespace spezial::alkis;

namespace {

constexpr double kDegree = 0.017453292519943295;

bool intSwitch(int argc, char** argv, const char* name, int& value) {
    return SYShasValueSwitchInt(argc, argv, name, &value) > 0;
}

bool doubleSwitch(int argc, char** argv, const char* name, double& value) {
    return SYShasValueSwitchDouble(argc, argv, name, &value) > 0;
}

// Moves the symbol to the point that the path search finds on the object's line and turns it by
// the direction between that point and its old place, plus the offset in degrees. An offset of 90
// adds about 1.5708 radians.
void alkis_moveSymbolOntoLine(WorkFile* ctx, DBObject* object, DBSymbol* symbol, double offset) {
    SymbolSettings s{};
    if (DBreturnSymbolSettings(symbol, &s, 1) != 0) return;
    double px = 0, py = 0;
    if (DBidentifyPointsInObjectUsingPath(object, s.x, s.y, 0.0, &px, &py) != 1) return;
    // A symbol already on the line gives no direction to turn by, so it keeps its place and angle.
    // The negated test also stops on a distance that is not a number.
    if (!(GEOdistance(s.x, s.y, px, py) > 0.0)) return;
    DBtransactionKeepObject(ctx, object);
    DBmoveElement(symbol, 1.0, 1.0, 1.0, px - s.x, py - s.y, 0.0, 0.0);
    // s still holds the position from before the move, which the angle needs; the mask SM_ANGLE
    // then names the angle as the one value to change.
    s.angle = static_cast<float>(GEOangle(px, py, s.x, s.y) + offset * kDegree);
    DBmodifySymbolSettings(symbol, SM_ANGLE, &s, 1);
}

} // namespace

TERVALO_EXPORT CommandResult UpdateAlkisStrDky(int argc, char** argv, WorkFile* ctx) {
    const char* name = SYShasValueSwitchText(argc, argv, "ATNAM");
    const char* value = SYShasValueSwitchText(argc, argv, "ATVAL");
    int dky = 0;
    // An empty ATVAL is allowed and matches strings whose record is there but empty; a string
    // without the record is passed over in either case.
    if (!name || !*name || !value || !intSwitch(argc, argv, "DKY", dky)) {
        SYSerrorMessage(ctx, 108);
        return 1;
    }
    // The step opens only after the arguments are accepted, and its destructor closes it when the
    // function returns.
    AlkisStep step(ctx, "UpdateAlkisStrDky");
    for (DBObject* o : alkis_selection(ctx))
        for (DBString* s = DBfirstStringElementOfObject(o); s; s = DBnextStringElementOfObject(s)) {
            std::string v;
            if (alkis_getInfoRecord(s, name, v) != 0 || v != value) continue;
            // The object is handed to the undo step before its string changes, once for each
            // matching string.
            DBtransactionKeepObject(ctx, o);
            StringSettings r{};
            r.dky = static_cast<uint16_t>(dky);
            DBmodifyStringSettings(s, STM_DKY, &r, 1);
        }
    return 0;
}

TERVALO_EXPORT CommandResult MoveAlkisSymOrthInLine(int argc, char** argv, WorkFile* ctx) {
    int number = 0;
    double offset = 0;
    if (!intSwitch(argc, argv, "SNR", number) || !doubleSwitch(argc, argv, "OFFSET", offset)) {
        SYSerrorMessage(ctx, 108);
        return 1;
    }
    AlkisStep step(ctx, "MoveAlkisSymOrthInLine");
    for (DBObject* o : alkis_selection(ctx)) {
        // Without a string the object has no line to put a symbol on.
        if (!DBfirstStringElementOfObject(o)) continue;
        for (DBSymbol* s = DBfirstSymbolElementOfObject(o); s; s = DBnextSymbolElementOfObject(s)) {
            SymbolSettings r{};
            if (DBreturnSymbolSettings(s, &r, 1) == 0 && r.number == number)
                alkis_moveSymbolOntoLine(ctx, o, s, offset);
        }
    }
    return 0;
}

TERVALO_EXPORT CommandResult SetAlkisSymAngle(int argc, char** argv, WorkFile* ctx) {
    int number = 0;
    double angle = 0;
    if (!intSwitch(argc, argv, "SNR", number) || !doubleSwitch(argc, argv, "ANGLE", angle)) {
        SYSerrorMessage(ctx, 108);
        return 1;
    }
    AlkisStep step(ctx, "SetAlkisSymAngle");
    for (DBObject* o : alkis_selection(ctx)) {
        if (!DBfirstStringElementOfObject(o)) continue;
        for (DBSymbol* s = DBfirstSymbolElementOfObject(o); s; s = DBnextSymbolElementOfObject(s)) {
            SymbolSettings r{};
            if (DBreturnSymbolSettings(s, &r, 1) != 0 || r.number != number) continue;
            DBtransactionKeepObject(ctx, o);
            // ANGLE is the final angle in degrees, not an addition to the present one: 90 becomes
            // about 1.5708 whatever the symbol had before.
            r.angle = static_cast<float>(angle * kDegree);
            DBmodifySymbolSettings(s, SM_ANGLE, &r, 1);
        }
    }
    return 0;
}
