// KWQ_Typ2Rohr: every pipe object of the work file gets its pipe type as the information element "NAM". The
// type comes from the line objects that the pipe's axis crosses: their own "Typ", or their line function and
// pressure stage looked up in the table "Leitungstypen" of the external connection "Migration_Velmsried".
// Crossings that give no type, or two different types, leave the pipe with "VOLL_0R".
//
// The two looked-up values reach the database only as bound parameters of SQLquery ("PARAM/"), never as
// part of the statement. There is no spatial index: each segment of each axis is tested against every line
// object, first against its extent rectangle.
#include <cstring>
#include <string>

#include "core.h"
#include "edit.h"
#include "support/cmdlib.h"
#include "support/raba/markers.h"

namespace {

constexpr const char* kSection = "KWQ_Typ2Rohr";
constexpr const char* kFallbackType = "VOLL_0R";
constexpr std::size_t kTypeLength = 11;
constexpr std::size_t kValueLength = 51;
// Room for 255 numbers or ranges: the count, then (from, to) pairs.
constexpr int kListRoom = 1 + 2 * 255;

enum : int { LINK_LINE = 1, LINK_MOVE = 3 };

struct KeyList {
    int16_t list[kListRoom] = {};
};

// Whether one of the object's first ten keys is in the list.
bool hasListedKey(DBObject* o, const KeyList& keys) {
    int16_t k[10];
    int count = 10;
    if (DBreturnObjectKeys(o, &count, k) != 0) return false;
    for (int i = 0; i < count && i < 10; ++i)
        if (SYSvalueIsInShortfield(k[i], keys.list)) return true;
    return false;
}

// The readable text value of an information element; false when it is missing or cannot be read.
bool infoText(DBObject* o, const char* name, std::string& out) {
    DBInfo* i = DBinfoElementOfObjectByName(o, name);
    InfoSettings r{};
    if (!i || DBreturnInfoSettings(i, &r, 1) != 0) return false;
    bool ok = r.value != nullptr;
    if (ok) out = static_cast<const char*>(r.value);
    Free(r.name);
    Free(r.value);
    return ok;
}

// The type of the line-type table for a line function and pressure stage; false when the query gives none.
bool typeFromTable(WorkFile* ctx, const std::string& function, const std::string& stage, std::string& type) {
    if (function.size() > kValueLength || stage.size() > kValueLength) return false;
    bool ok = true;
    std::string line =
        "SQLquery Migration_Velmsried \"SELECT TYP FROM Leitungstypen WHERE leitungsfunktion = ? "
        "AND druckstufe = ?\" " +
        cmdlib_quoted("PARAM/" + function, ok) + " " + cmdlib_quoted("PARAM/" + stage, ok) + " /NOQ";
    if (!ok) return false; // a value with a line break cannot be passed on
    CommandResult r = SYSdispatchBefehl(ctx, line.c_str());
    if (!CR_isText(r)) return false;
    std::string rows = CR_text(r);
    CR_free(r);
    type = rows.substr(0, rows.find('\n'));
    return true;
}

// 1 a type found, 0 none, -1 two different types, -2 no line object.
int imp_pipeTypeFromLine(WorkFile* ctx, DBObject* line, double x1, double y1, double x2, double y2,
                         std::string& type) {
    if (!line) return -2;
    if (!DBfirstStringElementOfObject(line) || !cmdlib_segmentTouchesBox(line, x1, y1, x2, y2)) return 0;
    bool found = false;
    for (DBString* s = DBfirstStringElementOfObject(line); s; s = DBnextStringElementOfObject(s)) {
        DBPoint* prev = DBfirstPointOfString(s);
        PointSettings a{};
        if (!prev || DBreturnPointSettings(prev, &a, 1) != 0) continue;
        for (DBPoint* p = DBnextPointOfString(prev); p; p = DBnextPointOfString(p)) {
            PointSettings b{};
            if (DBreturnPointSettings(p, &b, 1) != 0) break;
            bool closes = b.linkCode == LINK_LINE || b.linkCode == LINK_MOVE;
            double ix = 0, iy = 0;
            bool crosses = closes && GEOintersectLineLine(a.x, a.y, b.x, b.y, x1, y1, x2, y2, &ix, &iy,
                                                          nullptr, nullptr) != 0;
            a = b;
            if (!crosses) continue;
            std::string t, function, stage;
            bool got = false;
            if (infoText(line, "Typ", t))
                got = true;
            else if (infoText(line, "leitungsfunktion", function) && infoText(line, "druckstufe", stage))
                got = typeFromTable(ctx, function, stage, t);
            // A type longer than a pipe type can be is no type: it would be stored cut.
            if (!got || t.size() > kTypeLength) continue;
            if (found && t != type) return -1;
            type = t;
            found = true;
            break; // this string gave its type: on with the next string
        }
    }
    return found ? 1 : 0;
}

// 1 a type found, 0 none, -1 line objects of different types, -2 no pipe object.
int imp_pipeTypeOfPipe(WorkFile* ctx, DBPlan* plan, DBObject* pipe, const KeyList& keys,
                       const KeyList& axisKeys, std::string& type) {
    (void)plan;
    if (!pipe) return -2;
    DBString* axis = nullptr;
    for (DBString* s = DBfirstStringElementOfObject(pipe); s && !axis; s = DBnextStringElementOfObject(s)) {
        StringSettings ss{};
        if (DBreturnStringSettings(s, &ss, 1) == 0 &&
            SYSvalueIsInShortfield(static_cast<int16_t>(ss.dky), axisKeys.list) && DBfirstPointOfString(s))
            axis = s;
    }
    if (!axis) return 0;
    bool found = false;
    DBPoint* prev = DBfirstPointOfString(axis);
    PointSettings a{};
    if (DBreturnPointSettings(prev, &a, 1) != 0) return 0;
    for (DBPoint* p = DBnextPointOfString(prev); p; p = DBnextPointOfString(p)) {
        PointSettings b{};
        if (DBreturnPointSettings(p, &b, 1) != 0) break;
        for (DBObject* o = DBfirstObjectOfDB(ctx); o; o = DBnextObjectOfDB(o)) {
            if (!hasListedKey(o, keys)) continue;
            std::string t;
            int r = imp_pipeTypeFromLine(ctx, o, a.x, a.y, b.x, b.y, t);
            if (r == -1 || r == -2) return r;
            if (r != 1) continue;
            if (!found) {
                type = t;
                found = true;
            } else if (t != type) {
                std::string id;
                if (infoText(o, "id", id)) SYSmessageEx(ctx, kSection, 6, MSG_WARNING, nullptr, id.c_str());
                return -1;
            }
        }
        a = b;
    }
    return found ? 1 : 0;
}

// A list switch that is missing, or that names no number, counts as missing: an empty list would match
// every object of the work file.
bool takeList(int argc, char** argv, const char* name, KeyList& out) {
    return SYShasValueSwitchShortfield(argc, argv, name, out.list, kListRoom) && out.list[0] > 0;
}

} // namespace

TERVALO_EXPORT CommandResult KWQ_Typ2Rohr(int argc, char** argv, WorkFile* ctx) {
    DBPlan* plan = DBgetOpenPlan(ctx);
    if (!plan) {
        SYSmessageEx(ctx, kSection, 2, MSG_WARNING);
        return 1;
    }
    KeyList axisKeys, lineKeys, pipeKeys;
    if (!takeList(argc, argv, "ROHRDKY", axisKeys)) {
        SYSmessageEx(ctx, kSection, 3, MSG_WARNING);
        return 1;
    }
    if (!takeList(argc, argv, "KEY", lineKeys)) {
        SYSmessageEx(ctx, kSection, 4, MSG_WARNING);
        return 1;
    }
    if (!takeList(argc, argv, "ROHRKEY", pipeKeys)) {
        SYSmessageEx(ctx, kSection, 5, MSG_WARNING);
        return 1;
    }
    for (DBObject* o = DBfirstObjectOfDB(ctx); o; o = DBnextObjectOfDB(o)) {
        if (!hasListedKey(o, pipeKeys)) continue;
        std::string type;
        if (imp_pipeTypeOfPipe(ctx, plan, o, lineKeys, axisKeys, type) != 1) type = kFallbackType;
        DBtransactionKeepObject(ctx, o);
        DBaddInfo(o, "NAM", type.c_str(), static_cast<int>(type.size() + 1), 1);
    }
    return 0;
}
