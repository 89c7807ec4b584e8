// Area checks and point collection: CheckAreas tells whether the strings of the selected objects with given
// keys are closed and marks open ends; CollectAreas hands area strings to the core's area collection, which
// builds the area of the open object; CollectPoints lets the user pick points and hands back their list;
// TotalLengthOfStringpart measures a string between two of its points.
//
// CollectPoints keeps the picked points and their marker objects in two parallel arrays in pick order; the
// prompt text it hands to SYSmessage lives for the session.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "editing/edit_common.h"
#include "selection.h"
#include "support/raba/rabadb.h"

namespace {
// Runs commands on the strings and points of objects, taken from the selection list, from
// references in the arguments or from the user's picks. The commands parse the switches and decide
// the result, while the helpers ahead of them work on one object or list. Number results differ in
// meaning: CheckAreas returns 1 when the areas are closed, CollectAreas returns 0 on success. The
// two other commands hand back a newly allocated text through the result value. The pick prompt is
// shared between runs and guarded by a lock.
constexpr int kKeyRoom = 100;

std::string refText(const DBItem* item) {
    // Starts empty, so the message still gets a valid text if no reference is written.
    char ref[40] = "";
    SYSformatObjectRef(item, ref);
    return ref;
}

bool edit_objectHasKey(DBObject* o, const int32_t* keys) {
    // At most ten keys are looked at, and the loop stops there even if count comes back larger.
    int16_t own[10];
    int count = 10;
    if (DBreturnObjectKeys(o, &count, own) != 0) return false;
    for (int i = 0; i < count && i < 10; ++i)
        if (SYSvalueIsInLongfield(own[i], keys)) return true;
    return false;
}

// False when a string of the object is open (its ends marked) or the object has no string.
bool edit_checkAreaClosed(WorkFile* ctx, DBObject* o, int marker) {
    DBString* s = DBfirstStringElementOfObject(o);
    if (!s) {
        SYSmessageEx(ctx, "CheckAreas", 3, 1, nullptr, refText(o).c_str());
        return false;
    }
    bool closed = true;
    for (; s; s = DBnextStringElementOfObject(s)) {
        PointSettings a{}, b{};
        // A string whose ends cannot be read is passed over and does not count as open.
        if (DBreturnPointSettings(DBfirstPointOfString(s), &a, 1) != 0 ||
            DBreturnPointSettings(DBlastPointOfString(s), &b, 1) != 0)
            continue;
        // Compared exactly, without tolerance: ends at 10.0 and 10.001 make the string open. The
        // loop goes on afterwards, so each open string found in the object is reported.
        if (a.x == b.x && a.y == b.y) continue;
        SYSmessageEx(ctx, "CheckAreas", 2, 1, nullptr, refText(o).c_str());
        if (marker > 0) {
            DBnewDisplayMarker(ctx, a.x, a.y, marker);
            DBnewDisplayMarker(ctx, b.x, b.y, marker);
        }
        closed = false;
    }
    return closed;
}
} // namespace

TERVALO_EXPORT CommandResult CheckAreas(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "CheckAreas", 1, 1);
        return 0;
    }
    int32_t marker = 1;
    SYShasValueSwitchLong(argc, argv, "MARKER", &marker);
    std::vector<int32_t> keys(2 * kKeyRoom + 2, 0);
    if (SYShasValueSwitchLongfield(argc, argv, "KEYS", keys.data(), kKeyRoom) <= 0) {
        SYSerrorMessage(ctx, 108);
        return 0;
    }
    int counted = 0;
    bool failed = false;
    for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o)) {
        if (!edit_objectHasKey(o, keys.data())) continue;
        ++counted;
        if (!edit_checkAreaClosed(ctx, o, marker)) failed = true;
    }
    // Without this test a selection holding no object with the wanted keys would pass as closed.
    if (counted == 0) {
        SYSerrorMessage(ctx, 104);
        return 0;
    }
    // Only a run in which each counted object was closed returns 1; help, missing keys and an
    // empty count return 0, just like an open area.
    return failed ? 0 : 1;
}

// ---- CollectAreas ----

TERVALO_EXPORT CommandResult CollectAreas(int argc, char** argv, WorkFile* ctx) {
    DBPlan* plan = DBgetOpenPlan(ctx);
    DBObject* object = DBgetOpenObject(ctx);
    if (SYShasSwitch(argc, argv, "HELP")) {
        char* t = SYSmessage(ctx, "CollectAreas", 1);
        Free(t);
        return 0;
    }
    if (!plan) {
        SYSerrorMessage(ctx, 102);
        return 1;
    }
    if (!object) {
        SYSerrorMessage(ctx, 104);
        return 1;
    }
    const char* label = SYShasValueSwitchText(argc, argv, "LBL");
    const char* value = SYShasValueSwitchText(argc, argv, "TXT");
    // TXT only narrows a search by LBL, so on its own it is refused.
    if (value && !label) {
        char* t = SYSmessage(ctx, "CollectAreas", 2);
        Free(t);
        return 1;
    }
    int32_t dky = 0, dka = 0;
    // The flags keep a given 0 apart from a missing switch, so 0 can be set.
    bool hasDky = SYShasValueSwitchLong(argc, argv, "DKY", &dky) > 0;
    bool hasDka = SYShasValueSwitchLong(argc, argv, "DKA", &dka) > 0;
    bool del = SYShasSwitch(argc, argv, "DEL"), alternate = SYShasSwitch(argc, argv, "ALTERNATE");
    bool noHoles = SYShasSwitch(argc, argv, "NOHOLES");

    std::vector<DBString*> strings;
    // References in the arguments are read only when neither SELECTIONLIST nor LBL is given; LBL
    // alone is enough to search the selection list. Only that search leaves out strings with DKA
    // 0.
    if (!SYShasSwitch(argc, argv, "SELECTIONLIST") && !label) {
        for (int i = 0; i < argc; ++i) {
            if (std::strncmp(argv[i], "PTR_", 4) != 0) continue;
            if (DBItem* item = SYSparseObjectRef(ctx, argv[i], PT_STRING)) strings.push_back(static_cast<DBString*>(item));
        }
    } else {
        for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o)) {
            if (label) {
                DBInfo* info = DBinfoElementOfObjectByName(o, label);
                InfoSettings r{};
                if (!info || DBreturnInfoSettings(info, &r, 1) != 0) continue;
                // Name and value have to match exactly, capitals included. The match is worked out
                // before the two strings are freed, as it reads them.
                bool match = r.name && std::strcmp(r.name, label) == 0 &&
                             (!value || (r.value && std::strcmp(static_cast<const char*>(r.value), value) == 0));
                Free(r.name);
                Free(r.value);
                if (!match) continue;
            }
            for (DBString* s = DBfirstStringElementOfObject(o); s; s = DBnextStringElementOfObject(s)) {
                StringSettings ss{};
                if (DBreturnStringSettings(s, &ss, 1) == 0 && ss.dka != 0) strings.push_back(s);
            }
        }
    }
    // The strings given stay where they are: the collection gets copies, unless DEL hands them over.
    if (!del)
        for (DBString*& s : strings)
            if (DBElement* copy = DBcopyElement(s, DBownerOfElement(s), 1.0, 1.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0))
                s = static_cast<DBString*>(copy);
    // Redraw is held during the collection and set back to its former state before the result is
    // looked at, so the error path has it restored too.
    int before = DBstopRedraw(ctx, 1);
    int rc = SYScollectAreas(plan, object, strings.data(), static_cast<int>(strings.size()), noHoles ? 1 : 0,
                             1 | (alternate ? 2 : 0));
    DBstopRedraw(ctx, before);
    if (rc != 0) {
        // Copies that the collection did not take are not left behind.
        if (!del)
            for (DBString* s : strings)
                if (DBreturnPointerTyp(s) == PT_STRING) DBdeleteElement(s);
        SYSerrorMessage(ctx, rc);
        return 1;
    }
    if (DBString* first = DBfirstStringElementOfObject(object)) {
        StringSettings r{};
        // Only the object's first string gets the new DKY and DKA. The mask in each call names the
        // one field to take from the otherwise zeroed settings.
        r.dky = static_cast<int16_t>(dky), r.dka = static_cast<int16_t>(dka);
        if (hasDky) DBmodifyStringSettings(first, STM_DKY, &r, 1);
        if (hasDka) DBmodifyStringSettings(first, STM_DKA, &r, 1);
    }
    DBdoRedraw(ctx);
    return 0;
}

// ---- CollectPoints ----

namespace {
char* g_pickPrompt = nullptr; // handed back to SYSmessage on the next prompt
std::mutex g_pickPromptLock;

// Makes a display object with a marker where the picked point lies. For strings and rasters the
// point itself is read; for texts, symbols and point elements the position comes from the element.
// If it cannot be read, the object comes back without a marker; null is returned only when no
// object could be made.
DBObject* edit_newPointMarkerObject(WorkFile* ctx, DBElement* owner, DBPoint* point, int marker) {
    DBObject* o = DBnewDisplayObject(ctx);
    if (!o) {
        SYSmessageEx(ctx, "CollectPoints", 4, 1);
        return nullptr;
    }
    double xyz[3] = {0, 0, 0};
    bool have = true;
    switch (DBreturnPointerTyp(owner)) {
    case PT_STRING:
    case PT_RASTER: {
        PointSettings s{};
        have = DBreturnPointSettings(point, &s, 1) == 0;
        xyz[0] = s.x, xyz[1] = s.y;
        break;
    }
    case PT_TEXT: {
        TextSettings t{};
        have = DBreturnTextSettings(static_cast<DBText*>(owner), &t, 1) == 0;
        xyz[0] = t.x, xyz[1] = t.y;
        break;
    }
    case PT_SYMBOL: {
        SymbolSettings s{};
        have = DBreturnSymbolSettings(static_cast<DBSymbol*>(owner), &s, 1) == 0;
        xyz[0] = s.x, xyz[1] = s.y;
        break;
    }
    case PT_POINTELEMENT: {
        PointelementSettings s{};
        have = DBreturnPointelementSettings(static_cast<DBPointElement*>(owner), &s, 1) == 0;
        xyz[0] = s.x, xyz[1] = s.y;
        break;
    }
    default:
        have = false;
    }
    if (have) DBaddPointElement(o, xyz, 3, 0, marker, 0);
    return o;
}

void edit_highlightPointOwners(const std::vector<DBPoint*>& points, int mode) {
    for (DBPoint* p : points)
        if (DBElement* owner = DBownerOfPoint(p)) DBhighlight(owner, mode);
}

int edit_findCollectedPoint(const std::vector<DBPoint*>& points, DBPoint* p) {
    for (std::size_t i = 0; i < points.size(); ++i)
        if (points[i] == p) return static_cast<int>(i);
    return -1;
}

// Gives the references in pick order, separated by commas: points at 1a0 and 2b0 become
// PTR_1a0,PTR_2b0. An empty list gives an empty text.
std::string edit_formatPointList(const std::vector<DBPoint*>& points) {
    std::string out;
    for (std::size_t i = 0; i < points.size(); ++i) {
        char ref[40];
        std::snprintf(ref, sizeof ref, "%sPTR_%lx", i ? "," : "", reinterpret_cast<unsigned long>(points[i]));
        out += ref;
    }
    return out;
}
} // namespace

TERVALO_EXPORT CommandResult CollectPoints(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "CollectPoints", 1, 1);
        return 0;
    }
    bool path = SYShasSwitch(argc, argv, "path"), elements = SYShasSwitch(argc, argv, "elements");
    bool clear = SYShasSwitch(argc, argv, "clear"), fullDb = SYShasSwitch(argc, argv, "FULLDB");
    int32_t marker = 3;
    SYShasValueSwitchLong(argc, argv, "marker", &marker);
    // Index i stands for the same pick in both vectors, so an insert, erase or replacement has to
    // touch both. An entry in markers may be null.
    std::vector<DBPoint*> points;
    std::vector<DBObject*> markers;
    try {
        points.reserve(100);
        markers.reserve(100);
    } catch (...) {
        SYSerrorMessage(ctx, 407);
        return 0;
    }
    if (DBgetOpenPoint(ctx)) DBsetOpenPoint(ctx, nullptr);
    if (DBgetOpenElement(ctx)) DBsetOpenElement(ctx, nullptr);
    if (DBgetOpenObject(ctx)) DBsetOpenObject(ctx, nullptr);
    int hidden = static_cast<int>(DBgetVariableLong(ctx, "pIsHiddenL", 1, 8));
    for (;;) {
        {
            // The lock covers only the exchange of the prompt buffer and is released before the
            // wait for the user, so one run does not hold up another.
            std::lock_guard g(g_pickPromptLock);
            g_pickPrompt = SYSmessage(ctx, "CollectPoints", 2, g_pickPrompt);
        }
        double x = 0, y = 0;
        int kind = IOgetCoordinates(ctx, &x, &y, static_cast<int>(getEcho(ctx) & 4));
        // This ends the picking, not the command: the points gathered so far are still returned.
        if (kind == 5 || kind <= 0) break;
        uint32_t mode = kind == 1 ? 1 : kind == 2 ? 0x10 : kind == 3 ? 0x3F : 2;
        if (fullDb) mode |= 0x40;
        int count = 1;
        DBPoint* point = nullptr;
        if (path) {
            uint32_t flags = 0;
            double px = 0, py = 0;
            DBidentifyObjectUsingPath(ctx, x, y, 0, &count, mode, &point, &flags, &px, &py, hidden, nullptr);
        } else {
            DBidentifyObjectUsingKnots(ctx, x, y, 0, &count, &point, mode, nullptr);
        }
        if (count < 1 || !point) {
            SYSmessageEx(ctx, "CollectPoints", 3, 1);
            continue;
        }
        DBElement* owner = DBownerOfPoint(point);
        int at = edit_findCollectedPoint(points, point);
        if (at >= 0) {
            // A second pick takes the point out again.
            DBresetHighlight(ctx);
            if (markers[static_cast<std::size_t>(at)]) DBdeleteObject(markers[static_cast<std::size_t>(at)]);
            points.erase(points.begin() + at);
            markers.erase(markers.begin() + at);
            // An element may own other points that are still picked, so the highlight is cleared
            // as a whole and set again for the owners that remain.
            edit_highlightPointOwners(points, 2);
            DBdoRedraw(ctx);
        } else {
            // With the elements switch, a new pick on an element already in the list replaces its
            // old point at the same place in the order, and the element's highlight stays.
            int same = -1;
            if (elements)
                for (std::size_t i = 0; i < points.size() && same < 0; ++i)
                    if (DBownerOfPoint(points[i]) == owner) same = static_cast<int>(i);
            if (same >= 0) {
                auto i = static_cast<std::size_t>(same);
                if (markers[i]) DBdeleteObject(markers[i]);
                points[i] = point;
                markers[i] = edit_newPointMarkerObject(ctx, owner, point, marker);
            } else {
                points.push_back(point);
                // Pushed even when null, since the vectors must stay the same length.
                markers.push_back(edit_newPointMarkerObject(ctx, owner, point, marker));
                if (owner) DBhighlight(owner, 2);
            }
        }
        SYSmessageEx(ctx, "CollectPoints", 5, 1, nullptr, static_cast<int>(points.size()));
    }
    // Without clear, markers and highlights are left on the display when the command ends.
    if (clear) {
        for (DBObject* m : markers)
            if (m) DBdeleteObject(m);
        edit_highlightPointOwners(points, 0);
    }
    std::string list = edit_formatPointList(points);
    // The result carries a pointer, not a number. The text has to be a copy because list ends with
    // the function.
    return reinterpret_cast<CommandResult>(SYSstrdup(list.c_str()));
}

// ---- TotalLengthOfStringpart ----

TERVALO_EXPORT CommandResult TotalLengthOfStringpart(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "LEL", 1, 1);
        return 0;
    }
    DBItem *a = nullptr, *b = nullptr;
    SYShasValueSwitchPointer(argc, argv, "PNTPTR1", &a);
    SYShasValueSwitchPointer(argc, argv, "PNTPTR2", &b);
    // Stays -1 when a point is missing, has another type or belongs to a different owner, so the
    // caller gets "-1.000000", which cannot be mistaken for a length.
    double length = -1.0;
    // The types are checked before the casts, which are valid only for points.
    if (!a || !b || DBreturnPointerTyp(a) != PT_POINT || DBreturnPointerTyp(b) != PT_POINT ||
        DBownerOfPoint(static_cast<DBPoint*>(a)) != DBownerOfPoint(static_cast<DBPoint*>(b)))
        SYSmessageEx(ctx, "LEL", 2, 1);
    else
        length = raba_lengthBetweenPoints(ctx, static_cast<DBPoint*>(a), static_cast<DBPoint*>(b), false);
    char text[64];
    std::snprintf(text, sizeof text, "%f", length);
    return reinterpret_cast<CommandResult>(SYSstrdup(text));
}
