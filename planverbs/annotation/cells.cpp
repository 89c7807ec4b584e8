// Cell and symbol number replacement: ReplaceCell rebuilds objects drawn from a cell (a named definition
// object of segment 65509) from the cell's current definition, at the object's old reference point and
// angle; ReplaceSymbolNumber gives the open symbol another number.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "annotation/anno_common.h"

namespace {
constexpr int kCellSegment = 65509;
constexpr int kReferenceSymbol = 11025;
// Tested in `flags` for symbols and texts but in `sysFlags` for strings.
constexpr uint16_t kReferenceFlag = 0x40;

// Both pointers are set together or both stay null. They refer to live elements, so a Reference
// must not be used once its element has been deleted.
struct Reference {
    DBElement* element = nullptr;
    DBPoint* point = nullptr;
};

// An element whose settings cannot be read counts as not flagged.
bool flagged(DBElement* e) {
    switch (DBreturnPointerTyp(e)) {
    case PT_SYMBOL: {
        SymbolSettings s{};
        return DBreturnSymbolSettings(static_cast<DBSymbol*>(e), &s, 1) == 0 && (s.flags & kReferenceFlag);
    }
    case PT_TEXT: {
        TextSettings s{};
        return DBreturnTextSettings(static_cast<DBText*>(e), &s, 1) == 0 && (s.flags & kReferenceFlag);
    }
    case PT_STRING: {
        StringSettings s{};
        return DBreturnStringSettings(static_cast<DBString*>(e), &s, 1) == 0 && (s.sysFlags & kReferenceFlag);
    }
    default:
        return false;
    }
}

// The reference point of a cell object: the flagged element's, else the first reference symbol's, else that
// of the first graphical element with a point.
Reference referenceOf(DBObject* o) {
    Reference r;
    // Each pass walks the whole object before the next, weaker rule is tried, so a flagged element
    // at the end still wins over a reference symbol at the start.
    for (int pass = 0; pass < 3 && !r.element; ++pass)
        for (DBElement* e = DBfirstGraphicalElementOfObject(o); e && !r.element; e = DBnextGraphicalElementOfObject(e)) {
            bool take = false;
            if (pass == 0) take = flagged(e);
            if (pass == 1 && DBreturnPointerTyp(e) == PT_SYMBOL) {
                SymbolSettings s{};
                take = DBreturnSymbolSettings(static_cast<DBSymbol*>(e), &s, 1) == 0 && s.number == kReferenceSymbol;
            }
            if (pass == 2) take = true;
            // An element without a point cannot give a position; it is passed over even when
            // flagged, and the search goes on.
            if (take && DBfirstPointOfString(e)) {
                r.element = e;
                r.point = DBfirstPointOfString(e);
            }
        }
    return r;
}

// x, y and angle of a reference point; a string's angle is its direction less `base`.
bool placement(const Reference& r, double base, double& x, double& y, double& angle) {
    if (!anno_pointXY(r.point, x, y)) return false;
    angle = 0;
    if (DBreturnPointerTyp(r.element) == PT_SYMBOL) {
        SymbolSettings s{};
        if (DBreturnSymbolSettings(static_cast<DBSymbol*>(r.element), &s, 1) == 0) angle = s.angle;
    } else if (DBreturnPointerTyp(r.element) == PT_STRING) {
        double nx, ny;
        // The direction runs from the first point to the second. With base 0.5 and a direction of
        // 0.8 the angle is 0.3, the turn still needed. A string with a single point keeps angle 0.
        if (DBPoint* n = DBnextPointOfString(r.point); n && anno_pointXY(n, nx, ny)) angle = GEOangle(x, y, nx, ny) - base;
    }
    return true;
}

std::string infoText(DBObject* o, const char* name) {
    DBInfo* e = DBinfoElementOfObjectByName(o, name);
    InfoSettings r{};
    if (!e || DBreturnInfoSettings(e, &r, 1) != 0) return {};
    // Only kind 1 is read as text; other kinds give an empty string. The value is copied before
    // the buffers are freed, since no caller buffers were passed in.
    std::string v = r.value && r.kind == 1 ? static_cast<const char*>(r.value) : "";
    Free(r.name);
    Free(r.value);
    return v;
}

DBObject* findDefinition(WorkFile* ctx, const std::string& name) {
    DBSegment* cells = DBsegmentFromID(ctx, kCellSegment);
    // The first match in segment order wins, compared case-blind. Without the cell segment the
    // loop does not run and the result is null.
    for (DBObject* o = cells ? DBfirstObjectOfSegment(cells) : nullptr; o; o = DBnextObjectOfSegment(o))
        if (SYSstrcasecmp(infoText(o, "NAM").c_str(), name.c_str()) == 0) return o;
    return nullptr;
}

// All lookups and both placements come before the first change, so an object whose cell cannot be
// resolved keeps its drawing.
bool replaceCell(WorkFile* ctx, DBObject* o) {
    Reference r = referenceOf(o);
    if (!r.element) {
        SYSerrorMessage(ctx, 421);
        return false;
    }
    char name[101] = "";
    // Goes in as the capacity, one byte short to leave room for the terminator, and comes back as
    // the length.
    int nameLength = 0, valueLength = sizeof name - 1;
    DBInfoRecord* record = DBfindInformationRecord(r.element, "CellName");
    if (!record || DBreturnInformationRecord(record, nullptr, &nameLength, name, &valueLength) != 0) {
        SYSerrorMessage(ctx, 421);
        return false;
    }
    name[valueLength >= 0 && valueLength < static_cast<int>(sizeof name) ? valueLength : sizeof name - 1] = '\0';
    std::string cell = name;
    (void)infoText(o, "LIB"); // the library is read but the definition is found by name
    DBObject* def = findDefinition(ctx, cell);
    if (!def) {
        SYSerrorMessage(ctx, 421);
        return false;
    }
    Reference rd = referenceOf(def);
    double xd, yd, ad, xo, yo, ao;
    // The definition is placed first because its angle `ad` is the base for a string reference in
    // the object.
    if (!rd.element || !placement(rd, 0, xd, yd, ad) || !placement(r, ad, xo, yo, ao)) return false;
    // Must come before the deletions below, so that the old elements are kept for the undo.
    if (!anno_prepareObject(ctx, o)) return false;
    for (DBElement* e = DBfirstGraphicalElementOfObject(o); e;) {
        // The successor is fetched first because `e` cannot be followed after its deletion.
        DBElement* next = DBnextGraphicalElementOfObject(e);
        DBdeleteElement(e);
        e = next;
    }
    for (DBElement* e = DBfirstElementOfObject(def); e; e = DBnextElementOfObject(e)) {
        // The copy is shifted by the distance between the two reference points: with the
        // definition's at (10, 5) and the object's at (110, 45) it moves by (100, 40). Information
        // elements are copied too but skip the turn below.
        DBElement* copy = DBcopyElement(e, o, 1, 1, 1, xo - xd, yo - yd, 0, 0, 0);
        if (!copy || DBreturnPointerTyp(copy) == PT_INFO) continue;
        // Takes the reference point to the origin, so that the turn by `ao` in the next call
        // pivots on that point and not on the plan's origin.
        DBmoveElement(copy, 1, 1, 1, -xo, -yo, 0, 0);
        DBmoveElement(copy, 1, 1, 1, xo, yo, 0, ao);
    }
    int16_t keys[20];
    // Capacity on the way in, number of keys on the way out; the loop also stops at 20 to stay
    // inside the array.
    int count = 20;
    DBdeleteAllObjectKeys(o);
    if (DBreturnObjectKeys(def, &count, keys) == 0)
        for (int i = 0; i < count && i < 20; ++i)
            DBaddObjectKeys(o, keys[i]);
    // The old reference element was deleted with its record, so `r` is stale here. The cell name
    // goes onto the new reference element, where the next ReplaceCell looks for it; the length
    // includes the terminator.
    Reference fresh = referenceOf(o);
    if (fresh.element)
        DBaddInformationRecord(fresh.element, "CellName", cell.c_str(), static_cast<int>(cell.size() + 1));
    return true;
}
} // namespace

TERVALO_EXPORT CommandResult ReplaceCell(int argc, char** argv, WorkFile* ctx) {
    // One transaction spans the whole selection, so every exit below has to end it.
    DBtransactionStartNamed(ctx, "ReplaceCell");
    if (SYShasSwitch(argc, argv, "SELECTIONLIST")) {
        int replaced = 0;
        for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o))
            if (replaceCell(ctx, o)) ++replaced;
        DBtransactionEnd(ctx);
        char text[32];
        std::snprintf(text, sizeof text, "%d", replaced);
        // The count is returned as an allocated string with its pointer cast to the result type,
        // unlike the plain numbers of the single-object path.
        return reinterpret_cast<CommandResult>(SYSstrdup(text));
    }
    DBObject* o = DBgetOpenObject(ctx);
    if (!o) {
        DBtransactionEnd(ctx);
        SYSerrorMessage(ctx, 104);
        return 1;
    }
    bool done = replaceCell(ctx, o);
    DBtransactionEnd(ctx);
    return done ? 1 : 0;
}

TERVALO_EXPORT CommandResult ReplaceSymbolNumber(int argc, char** argv, WorkFile* ctx) {
    const char* section = "RFK";
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, section, 1, anno_helpStyle(ctx));
        return 0;
    }
    DBElement* e = DBgetOpenElement(ctx);
    if (!e) {
        SYSerrorMessage(ctx, 105);
        return 1;
    }
    auto* symbol = DBcast<DBSymbol>(e);
    if (!symbol) {
        SYSerrorMessage(ctx, 109);
        return 1;
    }
    SymbolSettings s{};
    // Fills the whole record, so the prompt can show the current number and the later modify call
    // gets the other fields unchanged.
    if (DBreturnSymbolSettings(symbol, &s, 1) != 0) return 1;
    char answer[101] = "";
    const char* text = argc > 0 ? argv[0] : nullptr;
    if (!text) {
        SYSmessageShow(ctx, section, 2, static_cast<int>(s.number));
        IOnextAnswerKind(ctx, "number");
        // The end of the input becomes an empty text, which fails the number test below with error
        // 108.
        if (IOgetText(ctx, answer, sizeof answer) < 0) answer[0] = '\0';
        text = answer;
    }
    int number = 0;
    // A leading number is enough: "12abc" reads as 12.
    if (std::sscanf(text, "%d", &number) != 1) {
        SYSerrorMessage(ctx, 108);
        return 1;
    }
    s.number = static_cast<decltype(s.number)>(number);
    DBtransactionStartNamed(ctx, "ReplaceSymbolNumber");
    // The short circuit keeps the symbol untouched when its object cannot be prepared.
    bool ok = anno_prepareObject(ctx, DBownerOfElement(symbol)) && DBmodifySymbolSettings(symbol, 4, &s, 1) == 0;
    DBtransactionEnd(ctx);
    return ok ? 0 : 1;
}
