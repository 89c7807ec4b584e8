// MakeCharsets: the narrow, wide and slanted character sets 2 to 9, derived from set 0 of segment 65532.
//
// Each character object code of set 0 is copied, as the object set * 256 + code of the segment's first plan,
// with its strings and texts transformed by a scaling in x (the width factor) and a shear (the slant); its
// width "Breite" is multiplied by the width factor. An object of the target number made before is replaced.
#include <cstring>
#include <string>

#include "tables/table_loading.h"

namespace {

struct Variant {
    int set;
    double width, shear;
};
constexpr Variant kVariants[] = {{2, 0.6, 0},   {3, 1.4, 0},    {4, 1.0, 0.3},  {5, 0.6, 0.3},
                                 {6, 1.4, 0.3}, {7, 1.0, -0.3}, {8, 0.6, -0.3}, {9, 1.4, -0.3}};

// x' = width * x + shear * y: the scaling first, then the shear.
void transform(const Variant& v, double& x, double y) {
    x = v.width * x + v.shear * y;
}

bool copyCharacter(DBPlan* plan, DBObject* source, const Variant& v, uint32_t number) {
    DBObject* o = DBaddTempObject(plan, nullptr, 0, number, 0);
    if (!o) return false;
    if (DBInfo* w = DBinfoElementOfObjectByName(source, "Breite")) {
        InfoSettings is{};
        if (DBreturnInfoSettings(w, &is, 2) == 0) {
            int16_t width = 0;
            if (is.value && is.valueLength >= 2) std::memcpy(&width, is.value, 2);
            width = static_cast<int16_t>(static_cast<int>(width * v.width));
            DBaddInfo(o, "Breite", &width, 2, 4);
            Free(is.name);
            Free(is.value);
        }
    }
    for (DBString* s = DBfirstStringElementOfObject(source); s; s = DBnextStringElementOfObject(s)) {
        StringSettings ss{};
        if (DBreturnStringSettings(s, &ss, 1) != 0) continue;
        DBString* t = DBaddString(o, 0, ss.dky, ss.dka);
        if (!t) return false;
        for (DBPoint* p = DBfirstPointOfString(s); p; p = DBnextPointOfString(p)) {
            PointSettings ps{};
            if (DBreturnPointSettings(p, &ps, 1) != 0) continue;
            double xyz[3] = {ps.x, ps.y, ps.z};
            transform(v, xyz[0], xyz[1]);
            if (!DBaddPointExisting(t, xyz, ps.linkCode, 0, 0, 0, 0, 0)) return false;
        }
    }
    for (DBText* s = DBfirstTextElementOfObject(source); s; s = DBnextTextElementOfObject(s)) {
        TextSettings ts{};
        if (DBreturnTextSettings(s, &ts, 1) != 0) continue;
        char* text = DBreturnTextString(s);
        double x = ts.x;
        transform(v, x, ts.y);
        DBText* t = DBaddText(o, ts.dky, x, ts.y, ts.z, ts.angle, ts.beta, ts.dka, ts.font, ts.size, ts.length,
                              text ? text : "", nullptr, ts.flags & 1, ts.mode);
        Free(text);
        if (!t) return false;
    }
    return true;
}

} // namespace

TERVALO_EXPORT CommandResult MakeCharsets(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    (void)argv;
    DBSegment* seg = DBsegmentFromID(ctx, SEG_CHARACTER_TABLES);
    DBPlan* plan = seg ? DBfirstPlanOfSegment(seg) : nullptr;
    for (const Variant& v : kVariants) {
        if (!plan) {
            SYSmessageShow(ctx, "MakeCharSets", 2, v.set);
            continue;
        }
        int made = 0;
        for (uint32_t code = 0; code < 256; ++code) {
            DBObject* source = DBobjectFromID2(seg, code, 0);
            if (!source) continue;
            uint32_t number = static_cast<uint32_t>(v.set) * 256 + code;
            while (DBObject* old = DBobjectFromID2(seg, number, 0))
                if (DBdeleteObjectReal(old) != 0) break;
            if (!copyCharacter(plan, source, v, number)) {
                SYSmessageShow(ctx, "MakeCharSets", 3, v.set, static_cast<int>(code));
                break;
            }
            ++made;
        }
        if (plan) SYSmessageShow(ctx, "MakeCharSets", 1, v.set, made);
    }
    return 0;
}
