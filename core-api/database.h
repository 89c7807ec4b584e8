// database: the work file, its root and session state, core variables and events.
#pragma once

#include "codes.h"
#include "records.h"
#include "types.h"

// ---- Root, session state, work-file identity, handles ----
TERVALO_CORE uint16_t DBreturnPointerTyp(const DBItem* item) noexcept;
TERVALO_CORE const char* DBgetWorkfile(WorkFile* ctx) noexcept;
TERVALO_CORE int DBsetWorkfile(WorkFile* ctx, const char* name) noexcept;
TERVALO_CORE int32_t DBgetSystemID(WorkFile* ctx) noexcept;
TERVALO_CORE int DBsetSystemID(WorkFile* ctx, int32_t id) noexcept;
TERVALO_CORE int32_t DBgetProcessID() noexcept;
TERVALO_CORE WorkFile* DBowner(WorkFile* ctx) noexcept;
TERVALO_CORE uint32_t DBgetBreak(WorkFile* ctx) noexcept;
TERVALO_CORE int DBsetUserBreak(WorkFile* ctx) noexcept;
TERVALO_CORE int DBsetExtreemBreak(WorkFile* ctx) noexcept;
// Clears the given break bits of a root (the main loop clears the user break after each command).
TERVALO_CORE int DBclearBreak(WorkFile* ctx, uint32_t bits) noexcept;

// ---- Opening, saving and closing the work file ----
// Opens the work file at `path` (a new empty one when the file does not exist); none with a message on failure.
TERVALO_CORE WorkFile* DBopenWorkfile(const char* path) noexcept;
// Writes the work file to its path in one transaction; answers 0 or a core error number.
TERVALO_CORE int DBsaveWorkfile(WorkFile* ctx) noexcept;
TERVALO_CORE int DBcloseWorkfile(WorkFile* ctx) noexcept;
// The session root of the process, or none before PelmarPC_Init.
TERVALO_CORE WorkFile* DBsessionRoot() noexcept;

// ---- Variables ----
TERVALO_CORE int DBgetVariableText(WorkFile* ctx, const char* name, BufferArg buffer, const char* fallback, int kind,
                                   long size) noexcept;
template <std::size_t N>
inline int DBgetVariableText(WorkFile* ctx, const char* name, char (&buffer)[N], const char* fallback, int kind,
                             long size = -1) noexcept {
    long room = (size < 0 || static_cast<std::size_t>(size) > N) ? static_cast<long>(N) : size;
    return DBgetVariableText(ctx, name, BufferArg(buffer), fallback, kind, room);
}
TERVALO_CORE char* DBgetVariableTextLong(WorkFile* ctx, const char* name, const char* fallback, int kind) noexcept;
TERVALO_CORE int32_t DBgetVariableLong(WorkFile* ctx, const char* name, int32_t fallback, int kind,
                                       int* exists = nullptr) noexcept;
TERVALO_CORE double DBgetVariableDouble(WorkFile* ctx, const char* name, double fallback, int kind) noexcept;
TERVALO_CORE int DBsetVariableText(WorkFile* ctx, const char* name, const char* value, int kind) noexcept;
TERVALO_CORE int DBsetVariableLong(WorkFile* ctx, const char* name, int32_t value, int kind) noexcept;
TERVALO_CORE int DBsetVariableDouble(WorkFile* ctx, const char* name, double value, int kind) noexcept;

// ---- Events ----
TERVALO_CORE int DBdoEvents(int event, WorkFile* ctx, DBPlan* plan, void* reserved, SequenceRunner runner) noexcept;

// ---- Command support: paths, services, display objects, indexes ----
// The standard directory of a path kind ("PLM$DBB" 0 ... "PLM$TABLES_DETAIL" 29), with a trailing "/".
TERVALO_CORE const char* DBgetPath(int kind) noexcept;
// The variable's text with its "%VAR%" elements expanded, or the standard directory when it is empty.
TERVALO_CORE const char* DBgetPath(int kind, const char* value, int flags) noexcept;
// The user's own directory for path kind `kind`, where files go that the installation's standard directory
// would otherwise receive: "$XDG_DATA_HOME/tervalo/<name>/" ("$HOME/.local/share/tervalo/<name>/" without the
// variable), <name> as in the standard directory. With `create` it is made when missing. ".\\" for an unknown
// kind. Borrowed until the next call on the thread.
TERVALO_CORE const char* DBgetUserPath(int kind, bool create = false) noexcept;
// A service record by name (case-blind); with none the head of the list.
TERVALO_CORE const ServiceProcedures* DBgetServiceProcedures(const char* name) noexcept;
// Appends a service record (kept, never freed); 1 when the name is taken.
TERVALO_CORE int DBaddServiceProcedures(ServiceProcedures* service) noexcept;
TERVALO_CORE int DBclearDisplayObjects(WorkFile* ctx) noexcept;
TERVALO_CORE int DBreIndex(WorkFile* ctx) noexcept;

// ---- Login of the session ----
// The session's login name ("*" when no valid login was made, the initial value), per session root.
TERVALO_CORE int DBgetLogin(WorkFile* ctx, char* buffer, std::size_t size = 100) noexcept;
// Sets the login name; "*" clears it. The third argument is ignored.
TERVALO_CORE int DBsetLogin(WorkFile* ctx, const char* user, const char* reserved = "") noexcept;

// The control-id cache: what the dialogs shown in this process registered for their controls. A control's
// label (the text it shows) names its number; "<dialog>.<number>" names its class and label as a text. Mode 1
// reads: a number below 0x10000, or a new text (the caller frees it); 0 when the id is unknown. Other modes
// answer 0.
TERVALO_CORE CommandResult DBcontrolIDcache(const char* id, int mode) noexcept;

// ---- database: the model of the work file ----
// Handles are checked against the live-handle registry; a handle that is not live, or not of the kind an
// operation needs, gives the operation's failure result.

// The kind of a live handle on the work file of `ctx` (0 for a handle of another work file).
TERVALO_CORE uint16_t DBreturnPointerTypOf(WorkFile* ctx, const DBItem* item) noexcept;
TERVALO_CORE char* DBreturnPointerName(const DBItem* item) noexcept;
// The generation of a live record's place: the records of variable blocks are made and deleted often, and a
// place is used again for a newer record under the next generation. A holder that keeps a handle across
// commands compares the generation to tell its record from a newer one. 0 for other records and non-records.
TERVALO_CORE uint32_t DBhandleGeneration(const DBItem* item) noexcept;
// A number that moves on with every change that a document built from the work files could show: records
// made, changed or destroyed (their extents with them), a variable's value, the language, the message store.
// A reader that keeps such a document (the capabilities of the web services) builds it again only when the
// number it was built at has moved on. Read without the core lock; 0 without a session.
TERVALO_CORE uint64_t DBchangeGeneration(WorkFile* ctx) noexcept;
TERVALO_CORE int DBreturnDatabaseOffset(WorkFile* ctx, double* x, double* y, double* z = nullptr) noexcept;
TERVALO_CORE int DBsetDatabaseOffset(WorkFile* ctx, double x, double y, double z = 0.0) noexcept;
TERVALO_CORE DBObject* DBfindID(WorkFile* ctx, uint32_t low, uint32_t high) noexcept;
TERVALO_CORE int DBdeleteDatabase(WorkFile* ctx) noexcept;
TERVALO_CORE int DBresetBreak(WorkFile* ctx) noexcept;
TERVALO_CORE WorkFile* DBcreateRoot4thread(WorkFile* ctx) noexcept;
TERVALO_CORE int DBreleaseRoot4thread(WorkFile* root) noexcept;

// The checked downcast: the item when it is live and of T's kind, else none.
namespace tervalo_db_detail {
template <class T> struct KindOf;
template <> struct KindOf<DBSegment> { static bool ok(uint16_t k) { return k == PT_SEGMENT; } };
template <> struct KindOf<DBPlan> { static bool ok(uint16_t k) { return k == PT_PLAN; } };
template <> struct KindOf<DBObject> { static bool ok(uint16_t k) { return k == PT_OBJECT; } };
template <> struct KindOf<DBPoint> { static bool ok(uint16_t k) { return k == PT_POINT; } };
template <> struct KindOf<WorkFile> { static bool ok(uint16_t k) { return k == PT_ROOT; } };
template <> struct KindOf<DBString> { static bool ok(uint16_t k) { return k == PT_STRING; } };
template <> struct KindOf<DBText> { static bool ok(uint16_t k) { return k == PT_TEXT; } };
template <> struct KindOf<DBSymbol> { static bool ok(uint16_t k) { return k == PT_SYMBOL; } };
template <> struct KindOf<DBInfo> { static bool ok(uint16_t k) { return k == PT_INFO; } };
template <> struct KindOf<DBPointElement> { static bool ok(uint16_t k) { return k == PT_POINTELEMENT; } };
template <> struct KindOf<DBRaster> { static bool ok(uint16_t k) { return k == PT_RASTER; } };
template <> struct KindOf<DBSet> { static bool ok(uint16_t k) { return k == PT_SET; } };
template <> struct KindOf<DBSetMaster> { static bool ok(uint16_t k) { return k == PT_SETMASTER; } };
template <> struct KindOf<DBSetMember> { static bool ok(uint16_t k) { return k == PT_SETMEMBER; } };
template <> struct KindOf<DBInfoRecord> { static bool ok(uint16_t k) { return k == PT_INFORECORD; } };
template <> struct KindOf<DBElement> {
    static bool ok(uint16_t k) {
        return k == PT_STRING || k == PT_TEXT || k == PT_SYMBOL || k == PT_INFO || k == PT_POINTELEMENT ||
               k == PT_RASTER || k == PT_SET || k == PT_SETMASTER || k == PT_SETMEMBER;
    }
};
template <> struct KindOf<DBItem> { static bool ok(uint16_t k) { return k != 0; } };
} // namespace tervalo_db_detail
template <class T> T* DBcast(DBItem* item) noexcept {
    return tervalo_db_detail::KindOf<T>::ok(DBreturnPointerTyp(item)) ? static_cast<T*>(item) : nullptr;
}

// ---- Segments ----
TERVALO_CORE DBSegment* DBfirstSegment(WorkFile* ctx) noexcept;
TERVALO_CORE DBSegment* DBnextSegment(DBSegment* segment) noexcept;
TERVALO_CORE DBSegment* DBlastSegment(WorkFile* ctx) noexcept;
TERVALO_CORE DBSegment* DBsegmentFromID(WorkFile* ctx, int number) noexcept;
TERVALO_CORE DBSegment* DBaddSegment(WorkFile* ctx, int number) noexcept;
TERVALO_CORE int DBidFromSegment(DBSegment* segment) noexcept;
TERVALO_CORE int DBdeleteSegment(DBSegment* segment) noexcept;
TERVALO_CORE int DBreturnSegmentSettings(DBSegment* segment, SegmentSettings* record, int level = 1) noexcept;
TERVALO_CORE int DBmodifySegmentSettings(DBSegment* segment, uint32_t mask, const SegmentSettings* record,
                                         int level = 1) noexcept;
TERVALO_CORE int DBmodifySegmentSelectability(DBItem* segmentOrPlan, int selectable) noexcept;
TERVALO_CORE int DBsegmentIsSelectable(DBSegment* segment) noexcept;
TERVALO_CORE int SYSclearSegment(WorkFile* ctx, DBSegment* segment, int deletePlans) noexcept;

// ---- Plans ----
TERVALO_CORE DBPlan* DBfirstPlanOfSegment(DBSegment* segment) noexcept;
TERVALO_CORE DBPlan* DBnextPlanOfSegment(DBPlan* plan) noexcept;
TERVALO_CORE DBPlan* DBplanOfSegmentByName(DBSegment* segment, const char* name) noexcept;
TERVALO_CORE DBPlan* DBaddPlan(DBSegment* segment, const char* name, int version, double xlow, double ylow,
                               double scale, double xhigh, double yhigh, const char* directory, int writable,
                               int reserved1, int reserved2, int creationFlags, const char* format,
                               double resolution) noexcept;
TERVALO_CORE int DBdeletePlan(DBPlan* plan) noexcept;
TERVALO_CORE int DBdeletePlan(DBPlan* plan, DBSegment* segment) noexcept;
TERVALO_CORE int DBreturnPlanSettings(DBPlan* plan, PlanSettings* record, int level = 1) noexcept;
TERVALO_CORE int DBmodifyPlanSettings(DBPlan* plan, uint32_t mask, const PlanSettings* record,
                                      int level = 1) noexcept;
TERVALO_CORE int DBplanIsSelectable(DBPlan* plan) noexcept;
TERVALO_CORE DBPlan* DBplanOfObject(DBObject* object) noexcept;
TERVALO_CORE DBSegment* DBownerOfPlan(DBPlan* plan) noexcept;
TERVALO_CORE int DBsavePlan(DBPlan* plan, const char* file = nullptr, const char* directory = nullptr,
                            int flags = 0) noexcept;
TERVALO_CORE int DBresetSysflags(DBItem* item, int deep, uint32_t mask) noexcept;
TERVALO_CORE int DBsetSysflags(DBItem* item, uint32_t clearMask, uint32_t setMask) noexcept;

// ---- Objects ----
TERVALO_CORE DBObject* DBfirstObjectOfPlan(DBPlan* plan) noexcept;
TERVALO_CORE DBObject* DBnextObjectOfPlan(DBObject* object) noexcept;
TERVALO_CORE DBObject* DBfirstObjectOfPlanFlagged(DBPlan* plan, uint32_t flags, int reserved = 0) noexcept;
TERVALO_CORE DBObject* DBnextObjectOfPlanFlagged(DBObject* object, uint32_t flags, int reserved = 0) noexcept;
TERVALO_CORE DBObject* DBfirstObjectOfSegment(DBSegment* segment) noexcept;
TERVALO_CORE DBObject* DBnextObjectOfSegment(DBObject* object) noexcept;
TERVALO_CORE DBObject* DBfirstObjectOfSegmentFlagged(DBSegment* segment, uint32_t flags, int reserved = 0) noexcept;
TERVALO_CORE DBObject* DBnextObjectOfSegmentFlagged(DBObject* object, uint32_t flags, int reserved = 0) noexcept;
TERVALO_CORE DBObject* DBfirstObjectOfDB(WorkFile* ctx) noexcept;
TERVALO_CORE DBObject* DBnextObjectOfDB(DBObject* object) noexcept;
TERVALO_CORE DBObject* DBaddObject(DBPlan* plan, const int16_t* keys, int count) noexcept;
TERVALO_CORE DBObject* DBaddTempObject(DBPlan* plan, const int16_t* keys, int count, uint32_t second,
                                       uint32_t first) noexcept;
TERVALO_CORE int DBdeleteObject(DBObject* object) noexcept;
TERVALO_CORE int DBdeleteObjectReal(DBObject* object) noexcept;
TERVALO_CORE int DBreturnObjectSettings(DBObject* object, ObjectSettings* record, int level = 1) noexcept;
TERVALO_CORE int DBmodifyObjectSettings(DBObject* object, uint32_t mask, const ObjectSettings* record,
                                        int level = 1) noexcept;
TERVALO_CORE int DBreturnExtent(DBItem* item, ExtentRect* rect, int level = 1) noexcept;
TERVALO_CORE int DBreturnObjectKeys(DBItem* object, int* count, int16_t* keys) noexcept;
TERVALO_CORE int DBaddObjectKeys(DBObject* object, int count, const int16_t* keys) noexcept;
TERVALO_CORE int DBaddObjectKeys(DBObject* object, int16_t key) noexcept;
TERVALO_CORE int DBdeleteObjectKeys(DBObject* object, int count, const int16_t* keys) noexcept;
TERVALO_CORE int DBdeleteAllObjectKeys(DBObject* object) noexcept;
TERVALO_CORE DBObject* DBobjectFromID2(DBItem* container, uint32_t second, uint32_t first) noexcept;
TERVALO_CORE int DBobjectCreateInfoIndex(DBObject* object) noexcept;
TERVALO_CORE int DBmoveObjectToPlan(DBItem* item, DBItem* anchor) noexcept;
TERVALO_CORE DBItem* DBnextBlock(DBItem* item) noexcept;
TERVALO_CORE DBItem* DBpreviousBlock(DBItem* item) noexcept;
TERVALO_CORE DBSegment* DBownerOfObject(DBObject* object) noexcept;
TERVALO_CORE DBItem* DBowner(const DBItem* item) noexcept;
TERVALO_CORE DBObject* DBownerOfElement(const DBElement* element) noexcept;
TERVALO_CORE DBElement* DBownerOfPoint(const DBPoint* point) noexcept;
TERVALO_CORE DBItem* DBgetAnyOwner(const DBItem* item, uint16_t kind) noexcept;

// ---- Elements of an object ----
TERVALO_CORE DBElement* DBfirstElementOfObject(DBObject* object) noexcept;
TERVALO_CORE DBElement* DBnextElementOfObject(DBElement* element) noexcept;
TERVALO_CORE DBElement* DBfirstGraphicalElementOfObject(DBObject* object) noexcept;
TERVALO_CORE DBElement* DBnextGraphicalElementOfObject(DBElement* element) noexcept;
TERVALO_CORE DBString* DBfirstStringElementOfObject(DBObject* object) noexcept;
TERVALO_CORE DBString* DBnextStringElementOfObject(DBString* string) noexcept;
TERVALO_CORE DBText* DBfirstTextElementOfObject(DBObject* object) noexcept;
TERVALO_CORE DBText* DBnextTextElementOfObject(DBText* text) noexcept;
TERVALO_CORE DBSymbol* DBfirstSymbolElementOfObject(DBObject* object) noexcept;
TERVALO_CORE DBSymbol* DBnextSymbolElementOfObject(DBSymbol* symbol) noexcept;
TERVALO_CORE DBPointElement* DBfirstPointElementOfObject(DBObject* object) noexcept;
TERVALO_CORE DBPointElement* DBnextPointElementOfObject(DBPointElement* element) noexcept;
TERVALO_CORE DBInfo* DBfirstInfoElementOfObject(DBObject* object) noexcept;
TERVALO_CORE DBInfo* DBnextInfoElementOfObject(DBInfo* info) noexcept;
TERVALO_CORE DBSet* DBfirstSetElementOfObject(DBObject* object) noexcept;
TERVALO_CORE DBSet* DBnextSetElementOfObject(DBSet* set) noexcept;
TERVALO_CORE DBSetMaster* DBfirstMasterElementOfObject(DBObject* object) noexcept;
TERVALO_CORE DBSetMaster* DBnextMasterElementOfObject(DBSetMaster* entry) noexcept;
TERVALO_CORE DBSetMember* DBfirstMemberElementOfObject(DBObject* object) noexcept;
TERVALO_CORE DBSetMember* DBnextMemberElementOfObject(DBSetMember* entry) noexcept;
TERVALO_CORE int DBdeleteElement(DBElement* element) noexcept;
TERVALO_CORE DBElement* DBcopyElement(DBElement* element, DBObject* target, double sx, double sy, double sz,
                                      double dx, double dy, double dz, double angle, int flags) noexcept;
TERVALO_CORE DBObject* DBcopyObject(DBObject* object, DBPlan* plan, double sx, double sy, double sz, double dx,
                                    double dy, double dz, double angle, int flags) noexcept;
TERVALO_CORE int DBmoveElement(DBElement* element, double sx, double sy, double sz, double dx, double dy,
                               double dz, double angle) noexcept;

// ---- Strings and points ----
TERVALO_CORE DBString* DBaddString(DBItem* owner, int dimension, int dky, int dka) noexcept;
TERVALO_CORE DBString* DBaddStringExisting(DBObject* object, int dimension, int dky, int dka, uint32_t second,
                                           uint32_t first) noexcept;
TERVALO_CORE DBPoint* DBfirstPointOfString(DBElement* element) noexcept;
TERVALO_CORE DBPoint* DBnextPointOfString(DBPoint* point) noexcept;
TERVALO_CORE DBPoint* DBpreviousPointOfString(DBPoint* point) noexcept;
TERVALO_CORE DBPoint* DBlastPointOfString(DBElement* element) noexcept;
TERVALO_CORE DBPoint* DBaddPointExisting(DBItem* string, const double xyz[3], int linkCode, int pointSymbol,
                                         int pointClass, int dimension, int reserved1 = 0,
                                         int reserved2 = 0) noexcept;
TERVALO_CORE DBPoint* DBaddPointExisting(DBItem* string, const PointSettings* point, int linkCode, int pointSymbol,
                                         int pointClass, int dimension, int reserved1 = 0,
                                         int reserved2 = 0) noexcept;
// Appends `count` points to a string, display string or raster at once, as that many DBaddPointExisting calls
// with point symbol and class 0 would: x, y, z of point i at xyz[3 * i] (z ignored when `dimension` is 0),
// its LinkCode at linkCodes[i], or 1 for every point when linkCodes is none. Either all points are appended
// or none. Answers the last new point, or none.
TERVALO_CORE DBPoint* DBaddPointsExisting(DBItem* string, int count, const double* xyz,
                                          const uint8_t* linkCodes, int dimension) noexcept;
// The same with each point's symbol at pointSymbols[i] and class at pointClasses[i]; where an array is none,
// 0 for every point.
TERVALO_CORE DBPoint* DBaddPointsExisting(DBItem* string, int count, const double* xyz,
                                          const uint8_t* linkCodes, const int16_t* pointSymbols,
                                          const uint8_t* pointClasses, int dimension) noexcept;
// The points of an element at once, in order: for each of the first `room` points x, y, z into xyz[3 * i] and
// its LinkCode into linkCodes[i] (either array may be none). Answers the element's point count, which exceeds
// `room` when the arrays are too short, or -1 when the item is no element.
TERVALO_CORE int DBreturnStringPoints(const DBItem* element, double* xyz, uint8_t* linkCodes,
                                      int room) noexcept;
TERVALO_CORE DBPoint* DBinsertPoint(DBPoint* after, const double xyz[3], int linkCode, int pointSymbol,
                                    int pointClass, int dimension) noexcept;
TERVALO_CORE DBPoint* DBinsertPoint(DBString* string, const double xyz[3], int linkCode, int pointSymbol,
                                    int pointClass, int dimension) noexcept;
TERVALO_CORE DBPoint* DBinsertPoint(DBPoint* after, const PointSettings* point, int linkCode, int pointSymbol,
                                    int pointClass, int dimension) noexcept;
TERVALO_CORE DBPoint* DBinsertPoint(DBString* string, const PointSettings* point, int linkCode, int pointSymbol,
                                    int pointClass, int dimension) noexcept;
TERVALO_CORE DBPoint* DBcopyPoint(DBPoint* point, DBItem* string) noexcept;
TERVALO_CORE int DBdeletePoint(DBPoint* first, int count) noexcept;
TERVALO_CORE int DBreturnStringSettings(const DBString* string, StringSettings* record, int level = 1) noexcept;
TERVALO_CORE int DBmodifyStringSettings(DBString* string, uint32_t mask, const StringSettings* record,
                                        int level = 1) noexcept;
TERVALO_CORE int DBreturnPointSettings(const DBPoint* point, PointSettings* record, int level = 1) noexcept;
TERVALO_CORE int DBmodifyPointSettings(DBPoint* point, uint32_t mask, const PointSettings* record,
                                       int level = 1) noexcept;

// ---- Texts, symbols, point elements, rasters ----
TERVALO_CORE DBText* DBaddText(DBItem* owner, int dky, double x, double y, double z, float angle, float beta,
                               int dka, int font, int size, double length, const char* text, DBText* previous,
                               int attributeText, int mode) noexcept;
TERVALO_CORE int DBreturnTextSettings(const DBText* text, TextSettings* record, int level = 1) noexcept;
TERVALO_CORE int DBmodifyTextSettings(DBText* text, uint32_t mask, const TextSettings* record,
                                      int level = 1) noexcept;
TERVALO_CORE int DBreturnTextString(const DBText* text, int* length, char* buffer) noexcept;
TERVALO_CORE int DBreturnTextString(const DBText* text, char* buffer, int size) noexcept;
TERVALO_CORE char* DBreturnTextString(const DBText* text) noexcept;
TERVALO_CORE int DBmodifyTextString(DBText* text, const char* content) noexcept;
// The displayed content: in an attribute text "%NAME%" becomes the value of the object's information element
// NAME (empty when it has none) and "%%" a single "%"; other texts give their stored content.
TERVALO_CORE int DBreturnExpandedText(const DBText* text, int* length, char* buffer) noexcept;
TERVALO_CORE int DBreturnExpandedText(const DBText* text, char* buffer, int size) noexcept;
// The length of a text line in 1/256 of the text size, from the glyph widths ("Breite") of the character
// table objects (font * 256 + code) of segment 65532; a missing glyph counts 256 * 0.6.
TERVALO_CORE double DBcalculateTextLen(DBSegment* characterTables, const char* text, int font,
                                       double* units = nullptr, double* second = nullptr) noexcept;
TERVALO_CORE DBSymbol* DBaddSymbol(DBItem* owner, int number, double x, double y, double z, float angle,
                                   float scale) noexcept;
TERVALO_CORE int DBreturnSymbolSettings(const DBSymbol* symbol, SymbolSettings* record, int level = 1) noexcept;
TERVALO_CORE int DBmodifySymbolSettings(DBSymbol* symbol, uint32_t mask, const SymbolSettings* record,
                                        int level = 1) noexcept;
TERVALO_CORE DBPointElement* DBaddPointElement(DBItem* owner, const double xyz[3], int coordinateCount, int icon,
                                               int sizeAndReference, int flags) noexcept;
TERVALO_CORE DBPointElement* DBaddPointElement(DBItem* owner, const PointSettings* point, int coordinateCount,
                                               int icon, int sizeAndReference, int flags) noexcept;
TERVALO_CORE int DBreturnPointelementSettings(const DBPointElement* element, PointelementSettings* record,
                                              int level = 1) noexcept;
TERVALO_CORE int DBmodifyPointElementSettings(DBPointElement* element, uint32_t mask,
                                              const PointelementSettings* record, int level = 1) noexcept;
TERVALO_CORE DBRaster* DBaddRasterElement(DBItem* owner, int type, int width, int height, const void* data,
                                          uint32_t flags, double x1, double y1, double x2, double y2,
                                          const void* colourTable, int dataLength, const char* file,
                                          const char* format, int dky, int colourTableLength) noexcept;
TERVALO_CORE int DBreturnRasterSettings(const DBRaster* raster, RasterSettings* record, int level = 1) noexcept;
TERVALO_CORE int DBmodifyRasterSettings(DBRaster* raster, uint32_t mask, const RasterSettings* record,
                                        int level = 1) noexcept;

// ---- Information elements ----
TERVALO_CORE DBInfo* DBaddInfo(DBObject* object, const char* name, const void* value, int length,
                               int kind = 1) noexcept;
// Adds information elements to an object at once, as `count` DBaddInfo calls in a row would: names[i] with
// the value values[i] of lengths[i] bytes (-1: a text with its NUL) and the kind kinds[i] (kinds none: 1 for
// every element). A name that is empty or that the object has by then is passed over. Answers the number
// added, or -1 when the object is none.
TERVALO_CORE int DBaddInfos(DBObject* object, int count, const char* const* names, const void* const* values,
                            const int* lengths, const int* kinds) noexcept;
TERVALO_CORE int DBchangeInfoElement(DBInfo* element, const void* value, int length, int kind) noexcept;
TERVALO_CORE DBInfo* DBfindChangeInfoElement(DBObject* object, const char* name, const void* value, int length = -1,
                                             int kind = 1, int changeFlags = 1) noexcept;
TERVALO_CORE DBInfo* DBinfoElementOfObjectByName(DBObject* object, const char* name) noexcept;
TERVALO_CORE uint32_t DBinfoElementOfObjectByNameAsULONG(DBObject* object, const char* name,
                                                         uint32_t fallback = 0) noexcept;
TERVALO_CORE uint16_t DBinfoElementOfObjectByNameAsUSHORT(DBObject* object, const char* name,
                                                          uint16_t fallback = 0) noexcept;
TERVALO_CORE int DBreturnInfoSettings(const DBInfo* element, InfoSettings* record, int level = 1) noexcept;

// ---- Information records ----
TERVALO_CORE DBInfoRecord* DBaddInformationRecord(DBItem* item, const char* name, const void* value,
                                                  int length) noexcept;
TERVALO_CORE DBInfoRecord* DBfindInformationRecord(const DBItem* item, const char* name) noexcept;
TERVALO_CORE DBInfoRecord* DBfirstInformationRecord(const DBItem* item) noexcept;
TERVALO_CORE DBInfoRecord* DBnextInformationRecord(const DBInfoRecord* record) noexcept;
TERVALO_CORE DBInfoRecord* DBlastInformationRecord(const DBItem* item) noexcept;
TERVALO_CORE DBInfoRecord* DBprevInformationRecord(const DBInfoRecord* record) noexcept;
TERVALO_CORE int DBreturnInformationRecord(const DBInfoRecord* record, char* name, int* nameLength, void* value,
                                           int* valueLength) noexcept;
TERVALO_CORE int DBchangeInformationRecord(WorkFile* root, DBInfoRecord* record, const void* value,
                                           int length) noexcept;
TERVALO_CORE int DBdeleteInformationRecord(DBItem* item, DBInfoRecord* record) noexcept;

// ---- Text table and text buffer ----
// Entry `number` of the loaded text table (segment 65522) into the buffer; the empty text when missing.
// Answers the length.
TERVALO_CORE int DBgetTexttabEntry(WorkFile* ctx, char* buffer, int size, int number) noexcept;
// The session's text buffer: the default content of the next text command and the paste text. Set answers 0;
// get answers the length copied.
TERVALO_CORE int DBsetTextbufferContents(WorkFile* ctx, const char* text) noexcept;
TERVALO_CORE int DBgetTextbufferContents(WorkFile* ctx, char* buffer, int size) noexcept;

// ---- Sets ----
TERVALO_CORE DBSet* DBaddSet(DBObject* object, const char* name, int flags) noexcept;
TERVALO_CORE DBSet* DBfindSetElementByName(DBObject* object, const char* name) noexcept;
TERVALO_CORE int DBreturnSetSettings(const DBSet* set, SetSettings* record, int level = 1) noexcept;
TERVALO_CORE DBSetMaster* DBaddMasterElement(DBObject* master, DBSet* set, uint32_t first, uint32_t second) noexcept;
TERVALO_CORE DBSetMember* DBaddMemberElement(DBObject* member, DBSet* set, uint32_t first, uint32_t second) noexcept;
TERVALO_CORE DBSetMaster* DBaddMaster(DBObject* object, uint32_t second, uint32_t first) noexcept;
TERVALO_CORE DBSetMember* DBaddMember(DBObject* object, uint32_t second, uint32_t first) noexcept;
TERVALO_CORE int DBreturnSetMembers(const DBSet* set, SetRelation* entries, int capacity) noexcept;
TERVALO_CORE int DBreturnSetMasters(const DBSet* set, SetRelation* entries, int capacity) noexcept;
TERVALO_CORE int DBreturnSetOfMemberElement(const DBSetMember* entry, SetRelation* set) noexcept;
TERVALO_CORE int DBreturnSetOfMasterElement(const DBSetMaster* entry, SetRelation* set) noexcept;
TERVALO_CORE DBSetMaster* DBfirstMasterOfConnection(DBSet* set) noexcept;
TERVALO_CORE DBSetMaster* DBnextMasterOfConnection(DBSetMaster* entry) noexcept;
TERVALO_CORE DBSetMember* DBfirstMemberOfConnection(DBSet* set) noexcept;
TERVALO_CORE DBSetMember* DBnextMemberOfConnection(DBSetMember* entry) noexcept;
TERVALO_CORE int DBdisconnectMember(DBSet* set, DBObject* member, uint32_t first, uint32_t second) noexcept;
TERVALO_CORE int DBreturnLastError(const DBItem* item) noexcept;

// ---- Classes of the data model (segment 65100) ----
TERVALO_CORE DBObject* DBclassObjectOfObject(const DBObject* object) noexcept;
TERVALO_CORE DBObject* DBclassSuperOfClass(const DBObject* cls) noexcept;
TERVALO_CORE DBObject* DBclassClassobjectByName(WorkFile* ctx, const char* name) noexcept;
TERVALO_CORE DBObject* DBclassClassobjectByKeys(WorkFile* ctx, int count, const int16_t* keys) noexcept;
TERVALO_CORE int DBclassNameOfClass(WorkFile* ctx, const DBObject* cls, char* buffer, int size) noexcept;
TERVALO_CORE const char* DBclassNameOfClass(const DBObject* cls) noexcept;
// Borrowed: the name of a class block; none for elements (the work file keeps no element blocks).
TERVALO_CORE const char* DBclassNameOfBlock(const DBItem* element) noexcept;
// The display label of a class block ("NAM_<language>", else "ALTNAME", else "NAM"); 0, or 1 when none.
TERVALO_CORE int DBclassUsernameOfBlock(WorkFile* ctx, const DBItem* block, char* buffer, int size) noexcept;
// Runs the numbered method "F<procedure>" of the object's class chain (ClassExec) with the phase and the
// arguments; answers its result, 0 when no class of the chain has the method.
TERVALO_CORE CommandResult DBclassExecProcedure(WorkFile* ctx, DBObject* object, int procedure, int phase,
                                                int argc, const char* const* argv) noexcept;
TERVALO_CORE int DBdeleteClassObject(DBObject* cls, int flags) noexcept;
TERVALO_CORE int DBremoveClassObjectFromKeyHashTable(DBObject* cls) noexcept;
TERVALO_CORE int DBinsertClassObject2KeyHashTable(DBObject* cls) noexcept;

// ---- Open items ----
TERVALO_CORE DBItem* DBgetOpen(WorkFile* ctx) noexcept;
TERVALO_CORE int DBsetOpen(WorkFile* ctx, DBItem* item) noexcept;
TERVALO_CORE DBSegment* DBgetOpenSegment(WorkFile* ctx) noexcept;
TERVALO_CORE int DBsetOpenSegment(WorkFile* ctx, DBSegment* segment) noexcept;
TERVALO_CORE DBPlan* DBgetOpenPlan(WorkFile* ctx) noexcept;
TERVALO_CORE int DBsetOpenPlan(WorkFile* ctx, DBPlan* plan) noexcept;
TERVALO_CORE DBObject* DBgetOpenObject(WorkFile* ctx) noexcept;
TERVALO_CORE int DBsetOpenObject(WorkFile* ctx, DBObject* object) noexcept;
TERVALO_CORE DBElement* DBgetOpenElement(WorkFile* ctx) noexcept;
TERVALO_CORE int DBsetOpenElement(WorkFile* ctx, DBElement* element) noexcept;
TERVALO_CORE DBPoint* DBgetOpenPoint(WorkFile* ctx) noexcept;
TERVALO_CORE int DBsetOpenPoint(WorkFile* ctx, DBPoint* point) noexcept;

// ---- Selection ----
TERVALO_CORE DBObject* DBfirstObjectOfSelectionList(WorkFile* ctx) noexcept;
TERVALO_CORE DBObject* DBnextObjectOfSelectionList(DBObject* object) noexcept;
TERVALO_CORE int DBcountSelectedObjects(WorkFile* ctx) noexcept;
TERVALO_CORE int DBobjectIsSelected(const DBObject* object) noexcept;
TERVALO_CORE int DBselectObjectsByObjectlist(WorkFile* ctx, int mode, DBObject* const* objects, int count) noexcept;
TERVALO_CORE int DBselectObjectsByKeylist(WorkFile* ctx, int mode, const int16_t* keys, int count) noexcept;
TERVALO_CORE int DBselectObjectsByKeygroup(WorkFile* ctx, int mode, int first, int last) noexcept;
TERVALO_CORE int DBselectObjectsByArea(WorkFile* ctx, int mode, double x1, double y1, double x2, double y2) noexcept;
TERVALO_CORE int DBselectAllSelectableSegments(WorkFile* ctx) noexcept;
TERVALO_CORE int DBaddSelectAllSegments(WorkFile* ctx) noexcept;
TERVALO_CORE int DBaddSelectAllSelectableSegments(WorkFile* ctx) noexcept;
TERVALO_CORE int DBaddSelectSegment(WorkFile* ctx, DBPlan* plan) noexcept;
TERVALO_CORE int DBaddSelectSegment2(WorkFile* ctx, DBSegment* segment) noexcept;
TERVALO_CORE int DBdeselectAll(WorkFile* ctx) noexcept;
// Selection flags of classes, numbered 0 to 31: DBselectSetClassState sets flag `flag` of the class to `state`
// (1 on, 0 off, 2 permanently on), with `all` for its subclasses too, and answers the previous state;
// DBselectGetClassState answers 1 when the flag is on. Other numbers and handles that are no class answer 0.
TERVALO_CORE int DBselectSetClassState(WorkFile* ctx, int reserved, DBObject* cls, int flag, int state,
                                       int all) noexcept;
TERVALO_CORE int DBselectGetClassState(WorkFile* ctx, int reserved, DBObject* cls, int flag,
                                       int reserved2 = 0) noexcept;
TERVALO_CORE DBObject** DBsaveSelection(WorkFile* ctx) noexcept;
TERVALO_CORE int DBrestoreSelection(WorkFile* ctx, const void* saved) noexcept;

// ---- Work-file maintenance ----
// A new random identifier (version 4): the 36-character text (room 37) and/or the 16 bytes; either may be none.
TERVALO_CORE int DBnewUUID(WorkFile* ctx, char* text, unsigned char* bytes16) noexcept;
// Marks the work file as being loaded (1) or not (0); answers the previous state.
TERVALO_CORE int DBsetLoadingStatus(WorkFile* ctx, int loading) noexcept;
// Rebuilds the identifier index, the class key table and the extents.
TERVALO_CORE int DBreIndex(WorkFile* ctx) noexcept;
// Writes a tree of the work file to the session console: 1 segments and plans, 2 objects, 3 elements and points.
TERVALO_CORE int DBdumpRoot(WorkFile* ctx, int level) noexcept;
// The same tree into the file "<workfile>.dmp" beside the work file; earlier dumps are kept as generations
// ".dmp.1" (the latest) to ".dmp.9". Answers 0 or 415.
TERVALO_CORE int DBfileDumpRoot(WorkFile* ctx, int level) noexcept;
// Clears the user's segments (below 65001); with `all` also the system segments except the class model, the
// window menus, the pop-up entries and the variable blocks. Answers non-zero on success.
TERVALO_CORE int SYSclearWorkspace(WorkFile* ctx, int all) noexcept;
// The text scale: an object's plan scale, for a root the open plan's scale (1.0 without one).
TERVALO_CORE double DBgetTextScale(DBItem* objectOrRoot) noexcept;
// Empties the views' display plan "$Display" of segment 65535; the plan register's plans stay.
TERVALO_CORE int DBclearDisplayObjects(WorkFile* ctx) noexcept;
// Key-range selection restricted to one segment, on the session root's selection.
TERVALO_CORE int DBselectSegmentObjectsByKeygroup(DBSegment* segment, int mode, int first, int last) noexcept;

// ---- Variable objects (segment 65523) ----
// The information element that holds a variable, resolved as a read; with `create` 1 made empty when missing.
TERVALO_CORE DBInfo* DBgetVariable(WorkFile* ctx, const char* name, int kind, int create) noexcept;
// The store object of a scope: 1 the current block, 2 the base block, 4 the hidden variables, 8 the globals.
TERVALO_CORE DBObject* DBgetInitial(WorkFile* ctx, int kind) noexcept;
TERVALO_CORE DBObject* DBmakeInitial(WorkFile* ctx, int kind) noexcept;
// A new variable block (kind 2), which becomes the current block until it is removed (DBdeleteObjectReal).
TERVALO_CORE DBObject* DBmakeBlock(WorkFile* ctx, int kind) noexcept;

// ---- Converters ----
// The descriptor of a format (case-blind), or with none the head of the list of all formats.
TERVALO_CORE const ConverterDescriptor* DBgetConvertProcedures(WorkFile* ctx, const char* format) noexcept;
// Adds the descriptors of a converter library (a copy of each, linked into the list). Answers how many.
TERVALO_CORE int DBregisterConvertProcedures(const ConverterDescriptor* first) noexcept;

// ---- database: plan register ----
// A register is a layer table "<base>.gdv", a plan table "<base>.dbf" (row 0 the summary row) and a header
// table "<base>.hea"; each layer folder holds the same three tables as "GDVdefault". Register paths are given
// without extension. One register is open per session. Errors: 414 register not open (plan lookups), 416 folder
// unusable, 419 empty input, 420 gap while listing, 422 no register, 424 not in the register, 425 a table cannot
// be opened or made, 426 layer exists, 460 table not in the expected state, 464 rebuild refused.
TERVALO_CORE int DBgdvNewDatabase(const char* pathWithoutExtension) noexcept;
TERVALO_CORE int DBgdvOpen(WorkFile* ctx, const char* path, int mode) noexcept;
TERVALO_CORE int DBgdvClose(WorkFile* ctx) noexcept;
TERVALO_CORE int DBgdvReturnGdvName(WorkFile* ctx, int size, char* buffer) noexcept;
template <std::size_t N>
inline int DBgdvReturnGdvName(WorkFile* ctx, char (&buffer)[N]) noexcept {
    return DBgdvReturnGdvName(ctx, static_cast<int>(N), buffer);
}
TERVALO_CORE int DBgdvGetTree(WorkFile* ctx, MemText* text, int flags = 0) noexcept;
TERVALO_CORE int DBgdvReturnLayer(WorkFile* ctx, int number, GdvLayer* record, int mode,
                                  const char* registerPath) noexcept;
TERVALO_CORE int DBgdvInsertLayer(WorkFile* ctx, int number, int v2, double v3, const char* folder, int v5,
                                  char state, int v7, int v8, char v9, int v10, const char* loader,
                                  const char* registerPath) noexcept;
TERVALO_CORE int DBgdvModifyLayer(WorkFile* ctx, int number, uint32_t mask, const GdvLayer* record, int level,
                                  const char* registerPath) noexcept;
TERVALO_CORE int DBgdvDeleteLayer(WorkFile* ctx, int number, const char* registerPath) noexcept;
TERVALO_CORE int DBgdvInsertPlan(WorkFile* ctx, const char* name, double xmin, double ymin, double xmax,
                                 double ymax, int layer, const char* folderRegisterPath, double sxmin, double symin,
                                 double sxmax, double symax, int flags) noexcept;
TERVALO_CORE int DBgdvInsertOrUpdatePlan(WorkFile* ctx, const char* nameOrNull, const PlanSettings* settingsOrNull,
                                         double xmin, double ymin, double xmax, double ymax, int layer,
                                         const char* registerPath, double sxmin, double symin, double sxmax,
                                         double symax, int objectCount, const char* format, int version,
                                         const char* crs) noexcept;
TERVALO_CORE int DBgdvReturnPlanByName(WorkFile* ctx, const char* name, GdvPlanEntry* entry, int mode,
                                       const char* registerPath) noexcept;
TERVALO_CORE int DBgdvListAllPlans(WorkFile* ctx, const char* pattern, GdvPlanEntry** array, int mode,
                                   int reserved, int* count) noexcept;
TERVALO_CORE int DBgdvDeletePlan(WorkFile* ctx, const char* name, const char* registerPath) noexcept;
TERVALO_CORE int DBgdvDeletePlanInLayer(WorkFile* ctx, const char* name, int layer,
                                        const char* registerPath) noexcept;
TERVALO_CORE int DBgdvUpdatePlanLimits(WorkFile* ctx, const char* registerPath, int layer, const char* entryName,
                                       double* xul, double* yul, double* xor_, double* yor, double* minxul,
                                       double* minyul, double* maxxor, double* maxyor, const char* crs) noexcept;
TERVALO_CORE int DBgdvRepair(WorkFile* ctx, const char* registerPath, int layer, const char* folder,
                             GdvLayer record) noexcept;
// The register's name prefix for plans: the value (third column) of its header row "PRENAME", empty when it
// has none. Answers the length.
TERVALO_CORE int DBgdvReturnPlanPrename(WorkFile* ctx, const char* registerPath, char* buffer, int size) noexcept;
TERVALO_CORE int DBgdvInsertHeader(WorkFile* ctx, const char* a, int b, const char* c, const char* d,
                                   int reserved) noexcept;
// Adds one index definition, the nine values as given, to the open register's index table "<register>.idx".
// Answers 0, 422 without an open register, 425 when the table cannot be made or written.
TERVALO_CORE int DBgdvCreateIndex(WorkFile* ctx, int i1, const char* t2, double d3, double d4, double d5,
                                  double d6, double d7, int i8, int i9) noexcept;

// ---- Command language: variable blocks ----
// Blocks are the objects of plan "Blocks" of segment 65523 (DBmakeBlock, DBgetInitial); these work on them
// and on the hidden and global stores.
// The block that encloses `block`: the next outer block, the base block under the outermost, none for the
// base block and the hidden and global stores.
TERVALO_CORE DBObject* DBenclosingBlock(WorkFile* ctx, DBObject* block) noexcept;
// Deletes a block with its variables and the blocks opened inside it; its enclosing block becomes current.
// The base block and the hidden and global stores are never deleted. Answers 0, 1 when refused.
TERVALO_CORE int DBdeleteBlock(WorkFile* ctx, DBObject* block) noexcept;
// The store that holds the variable `name` (a plain name): with `hidden` 0 the first of the current block, its
// enclosing blocks, the base block and the global variables that has it; with 1 the hidden variables. None
// when no store has it.
TERVALO_CORE DBObject* DBblockFindVariable(WorkFile* ctx, const char* name, int hidden) noexcept;
// Answers 1 when the store holds the variable (its value as a new text in *value when value is given), else 0.
TERVALO_CORE int DBblockGetVariable(WorkFile* ctx, DBObject* block, const char* name, char** value) noexcept;
// mode 0: change an existing variable (1 when missing); 1: change or add; 2: add only (1 when it exists).
// flags 8 marks a new variable volatile. Answers 0 on success.
TERVALO_CORE int DBblockSetVariable(WorkFile* ctx, DBObject* block, const char* name, const char* value, int mode,
                                    uint32_t flags = 0) noexcept;

// ---- Work-file parameters ----
// Indexes below 512: display parameter `index` (layer + offset) of signature table `table` (0-9). 512 + n: flag
// n of kind `table` (1 PFLAG, 2 ROOT FLAG, k XFLAG). The fixed indexes (522, 525, 526, 527, 538, 544, 545 ...)
// go with their table. A parameter never set reads 0. Saved with the work file, except the session state
// (527 and 168-170 of table 2).
TERVALO_CORE int32_t DBgetParameterValueLong(WorkFile* ctx, int index, int table) noexcept;
// Answers 0, ERR_NO_WORKFILE without a work file, ERR_ARGUMENTS for an index or table out of range.
TERVALO_CORE int DBsetParameterValueLong(WorkFile* ctx, int index, int32_t value, int table) noexcept;

// ---- Attributes and attribute paths ----
// Evaluates an attribute name or path on an object, element, point, plan, segment or root and appends the
// value to `out`. A plain name is the information element of the item's object, then of its class and
// superclasses (an information record on a plan, segment or root); "$" steps are computed ("$id", "$name",
// "$keys", "$typ", "$x", "$len", "$box.xul", "$up.", "$inf.", "$set.", "$class.$upsearch.", "$str.2.$pos.1.$x",
// "$txt.1.$text", "$sym.num12.$ang", "$pointer", "$coordSys" ...). Answers 0 when it exists; otherwise non-zero
// and `out` is unchanged. Changes nothing (safe on pool threads).
TERVALO_CORE int DBreturnAttributeValue(const DBItem* item, const char* path, MemText* out) noexcept;
// The same as a new text (free with Free), or none when missing.
TERVALO_CORE char* DBreturnAttributeValue(const DBItem* item, const char* path) noexcept;
// As DBreturnAttributeValue; `*kind` (none allowed) gets the value kind (1 text for computed values).
TERVALO_CORE int DBreturnAttributeValueEx(const DBItem* item, const char* path, MemText* out, int flags,
                                          int* kind) noexcept;
// Writes an attribute: mode 1 modifies or creates, 0 only modifies; a null value deletes it. "$name" on an
// information element renames it; "$name", "$altname", "$keys" of an object; "$format", "$xpath", "$scale",
// "$version" of a plan; "$coordSys" of the root; "$" + name writes an existing element of that name.
// Answers 0, non-zero when refused (missing with mode 0, computed, a value not of the element's kind).
TERVALO_CORE int DBmodifyAttributeValue(DBItem* item, const char* name, const char* value, int mode) noexcept;
// Why the last DBmodifyAttributeValue of the calling thread was refused, when it said (the GML of "$all":
// its line, an unknown class, property or coordinate); empty otherwise. Valid until the next change.
TERVALO_CORE const char* DBattributeRefusal() noexcept;
// Borrowed: the work file's coordinate system as set through "$coordSys" (empty when none), valid until the
// next change of it.
TERVALO_CORE const char* DBgetCoordSys(WorkFile* ctx) noexcept;
// The automatic reloading of the enquiry's layers for the first view: mode 1 switches it on (the view is due at
// once), 0 off, 2 asks, 3 reloads when it is on and the view's range changed since its last reload. Answers the
// state after the call (0 or 1), 0 for mode 3.
TERVALO_CORE int DBautoLoad(WorkFile* ctx, int mode) noexcept;

// ---- Transactions and undo ----
// A transaction groups changes into one undo step; they nest and the outermost makes the step. Recorded are the
// objects made and those deleted with undo (DBdeleteObject); undoing flags made objects deleted (0x04, they stay
// registered) and clears the flag of deleted ones. The undo log is per root.
// Opens a transaction named `name` (copied); answers the new depth.
TERVALO_CORE int DBtransactionStartNamed(WorkFile* ctx, const char* name) noexcept;
// Closes the innermost transaction; answers 0, or 2 when none (but the dispatcher's) is open.
TERVALO_CORE int DBtransactionEnd(WorkFile* ctx) noexcept;
// Steps that can be undone or redone plus the transactions open now.
TERVALO_CORE int DBtransactionLevel(WorkFile* ctx) noexcept;
// Undoes (redoes) the most recent step; with `verbose` shows its name. Answers 0, or 2 when none is left.
TERVALO_CORE int DBtransactionRollback(WorkFile* ctx, int level, int verbose) noexcept;
TERVALO_CORE int DBtransactionRollforward(WorkFile* ctx, int level, int verbose) noexcept;
// Mode 1 prints the most recent `value` steps, mode 3 compactly; mode 2 switches recording off (0) and on (1),
// counted, so that a bracket around a plan read never switches on what the user switched off.
TERVALO_CORE int DBtransactionDump(WorkFile* ctx, int mode, int value, int r1 = 0, int r2 = 0, int r3 = 0) noexcept;
// Sets the maximum number of undo steps (default 50); answers the previous limit.
TERVALO_CORE int DBtransactionLimitSet(WorkFile* ctx, int steps) noexcept;
// The steps on, and the bytes held by, the session root's undo log.
TERVALO_CORE unsigned long DBtransactionCountGet() noexcept;
TERVALO_CORE unsigned long DBtransactionMemoryGet() noexcept;
// The dispatcher's transaction around one command: not counted by DBtransactionLevel, not closed by
// DBtransactionEnd. The end closes it and every transaction the command left open, and answers how many of
// those there were (the dispatcher warns about them).
TERVALO_CORE int DBtransactionBeginCommand(WorkFile* ctx, const char* name) noexcept;
TERVALO_CORE int DBtransactionEndCommand(WorkFile* ctx) noexcept;

// ---- Signature tables ----
// The core keeps signature slots 0-99 (1 the plotter table, 2 the screen table, 3 the screen table as loaded;
// 10 on for slots named through DBsignaturReference 8). A slot holds drawing-key, area-key and symbol entries,
// numbered from 1 in their order, and its table name: the comma-separated list of the files loaded into it. An
// entry belongs to the table part of the last name in that list when it was added. The slots are saved with the
// work file. Colours are a<<24 | r<<16 | g<<8 | b.
// `index` <= 0 (or past the end) appends, else inserts before entry `index`; `modify` 1 replaces entry `index`
// (keeping its conditions unless another condition is given),
// 2 adds a further key range of the entry added last (with its conditions), 4 adds `condition` to the entry
// added last and its further key ranges (all conditions must hold). Answers the entry's index, -1 on failure.
TERVALO_CORE int DBsignaturAddDrawingkeyEntry(WorkFile* ctx, int slot, int keyFrom, int keyTo, int dkyFrom, int dkyTo,
                                              int lineType, uint32_t colour, int size, int style, int symbol1,
                                              int symbol2, int symbol3, int patternCount, const double* pattern,
                                              int colourNumber, int index, int modify) noexcept;
TERVALO_CORE int DBsignaturAddDrawingkeyEntryEx(WorkFile* ctx, int slot, int keyFrom, int keyTo, int dkyFrom,
                                                int dkyTo, int lineType, uint32_t colour, int size, int style,
                                                int symbol1, int symbol2, int symbol3, int patternCount,
                                                const double* pattern, int colourNumber, int index, int modify,
                                                const SignatureCondition* condition) noexcept;
// Area entries: colour is the fill colour (secondary << 24 when hatch 1 is 0), flags +0x80 fills the area.
TERVALO_CORE int DBsignaturAddAreakeyEntry(WorkFile* ctx, int slot, int keyFrom, int keyTo, int dkaFrom, int dkaTo,
                                           int lineType, uint32_t colour, int secondary, int hatch1, int hatch2,
                                           int flags, int symbol1, int symbol2, int symbol3, int patternCount,
                                           const double* pattern, int colourNumber, int index, int modify) noexcept;
TERVALO_CORE int DBsignaturAddAreakeyEntryEx(WorkFile* ctx, int slot, int keyFrom, int keyTo, int dkaFrom, int dkaTo,
                                             int lineType, uint32_t colour, int secondary, int hatch1, int hatch2,
                                             int flags, int symbol1, int symbol2, int symbol3, int patternCount,
                                             const double* pattern, int colourNumber, int index, int modify,
                                             const SignatureCondition* condition) noexcept;
// Symbols symbolFrom..symbolTo are drawn as `target` (or the first of `list`, at most 16 kept).
TERVALO_CORE int DBsignaturAddSymbolEntry(WorkFile* ctx, int slot, int keyFrom, int keyTo, int symbolFrom,
                                          int symbolTo, int flags, int target, int count, const int16_t* list,
                                          int reserved, const SignatureCondition* condition) noexcept;
// Entry `index` (from 1) and its pattern: `*patternLength` is the room of `pattern` on entry (none: no pattern
// wanted) and the pattern's length on return. Answer 0 when the entry exists.
TERVALO_CORE int DBsignaturReturnDrawingkeyEntry(WorkFile* ctx, int slot, int index, DrawingkeyEntry* entry,
                                                 int* patternLength, double* pattern) noexcept;
TERVALO_CORE int DBsignaturReturnAreakeyEntry(WorkFile* ctx, int slot, int index, AreakeyEntry* entry,
                                              int* patternLength, double* pattern) noexcept;
TERVALO_CORE int DBsignaturReturnSymbolEntry(WorkFile* ctx, int slot, int index, SymbolEntry* entry) noexcept;
// The number of entries of a kind in a slot: 1 drawing keys, 2 area keys, 3 symbols.
TERVALO_CORE int DBsignaturCountEntries(WorkFile* ctx, int slot, int kind) noexcept;
TERVALO_CORE int DBsignaturDeleteDrawingkeyEntry(WorkFile* ctx, int slot, int index) noexcept;
TERVALO_CORE int DBsignaturDeleteAreakeyEntry(WorkFile* ctx, int slot, int index) noexcept;
// Empties a slot's entries (its names stay). Answers 0.
TERVALO_CORE int DBsignaturDeleteTable(WorkFile* ctx, int slot) noexcept;
// Deletes the entries of table part `position` (the file at that place of the name list); the later parts
// move down by one. Answers 0.
TERVALO_CORE int DBsignaturDeleteTablePart(WorkFile* ctx, int slot, int position) noexcept;
// Replaces the entries of slot `to` by copies of those of slot `from`, each with all its key ranges,
// conditions, pattern and table part; the names of `to` stay. Answers 0.
TERVALO_CORE int DBsignaturCopyEntries(WorkFile* ctx, int from, int to) noexcept;
// The slot's table-name list into the buffer; with a null buffer the length needed. Answers the length.
TERVALO_CORE int DBsignaturGetTableName(WorkFile* ctx, int slot, BufferArg buffer, int size = -1) noexcept;
template <std::size_t N>
inline int DBsignaturGetTableName(WorkFile* ctx, int slot, char (&buffer)[N], int size = -1) noexcept {
    return DBsignaturGetTableName(ctx, slot, BufferArg(buffer), size < 0 || std::size_t(size) > N ? int(N) : size);
}
TERVALO_CORE int DBsignaturSetTableName(WorkFile* ctx, int slot, const char* names) noexcept;
// The slot register: 1 set the reference names (text, comma-separated), 2 read them (room `extra`), 3 add one,
// 4 delete one, 5 set the slot name, 6 read it (room `extra`), 7 delete a slot by name (text), 8 the slot of a
// name, added when missing, into *(int*)extra (a number 0-99 is that slot), 9 find it (0 none), 10 add a
// reference name in front, 11 the number of slots with entries or names into *(int*)extra, 12 delete all
// tables. Answers 0 on success.
TERVALO_CORE int DBsignaturReference(WorkFile* ctx, int slot, int operation, char* text, intptr_t extra) noexcept;
// The first drawing-key entry of the slot for an object's keys and a DKY; entries with a condition are passed
// over (no object to test). 0 when none.
TERVALO_CORE int DBsignaturFindDrawingkeyEntry(WorkFile* ctx, const int16_t* keys, int count, int dky,
                                               int slot) noexcept;
// The same for an object, whose conditions are tested on its attributes.
TERVALO_CORE int DBsignaturFindDrawingkeyEntry(WorkFile* ctx, const DBObject* object, int dky, int slot) noexcept;
TERVALO_CORE int DBsignaturFindAreakeyEntry(WorkFile* ctx, const int16_t* keys, int count, int dka,
                                            int slot) noexcept;
TERVALO_CORE int DBsignaturFindAreakeyEntry(WorkFile* ctx, const DBObject* object, int dka, int slot) noexcept;
TERVALO_CORE int DBsignaturFindSymbolEntry(WorkFile* ctx, const int16_t* keys, int count, int symbol,
                                           int slot) noexcept;
TERVALO_CORE int DBsignaturFindSymbolEntry(WorkFile* ctx, const DBObject* object, int symbol, int slot) noexcept;

// ---- Display outfits: the interpretation table ----
// The outfit an element takes in a display model at a display scale (AnyModify OUTFIT). The table is one
// process-wide table, loaded from its table file by DBloadInterpretationsTab; one entry a line, "#" starts a
// comment:
//   TEXT   <model> <scales> <keys> <dky> <dka> <new dky> <new dka> <font> <size factor>
//   STRING <model> <scales> <keys> <dky> <dka> <new dky> <new dka>
//   SYMBOL <model> <scales> <keys> <symbol>    <new symbol>
// <scales> and <keys> are a number, a range "from-to" (both inclusive) or "*" for any; a key range holds
// when one of the object's keys lies in it. <dky>, <dka> and <symbol> are a number or "*". The first entry
// that holds for the element gives its outfit.
// Loads the table file, replacing the table; the same file unchanged since it was loaded is not read again.
// Answers 0, -1 when the file cannot be read (the table is then empty), or the number of the first line that
// is no entry (the other lines are loaded).
TERVALO_CORE int DBloadInterpretationsTab(const char* path) noexcept;
// For a text of an object with these keys: DKY and DKA in, the new DKY, DKA, font and size factor out (a
// negative factor multiplies the text's size by its amount, a positive one is the size, 0 keeps it). Answers
// 0 when an entry holds, else 1 (nothing changed).
TERVALO_CORE int DBfindInterpretationsTabDataText(const int16_t* keys, int count, int* dky, int* dka,
                                                  float scale, int model, int* font,
                                                  double* sizeFactor) noexcept;
// The same for strings: the new DKY and DKA.
TERVALO_CORE int DBfindInterpretationsTabDataString(const int16_t* keys, int count, int* dky, int* dka,
                                                    float scale, int model) noexcept;
// The same for symbols: the new symbol number.
TERVALO_CORE int DBfindInterpretationsTabDataSymbol(const int16_t* keys, int count, int* symbol, float scale,
                                                    int model) noexcept;

// ---- Key-range selection by a list of ranges ----
// As DBselectSegmentObjectsByKeygroup with a short field of ranges ({count, from, to, ...}; none or count 0
// selects nothing new). Modes SEL_NOT ... SEL_XOR; with SEL_WITH_CLASS_STATE added only objects whose class has
// its selection flag 1 on.
TERVALO_CORE int DBselectSegmentObjectsByKeygroups(DBSegment* segment, int mode, const int16_t* ranges) noexcept;
// Adds to the selection the objects of the segment's selectable plans whose class has selection flag `state` on.
TERVALO_CORE int DBselectSegmentByClassState(DBSegment* segment, int state, int reserved = 0) noexcept;
