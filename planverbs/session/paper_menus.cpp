// Paper menus: printed grids of command fields on the digitiser tablet. The core's input layer does the
// picking; these commands register menus with it, keep each menu's corners and texts in the work file so that
// it can be registered again, switch menus on and off, change single fields, bind function numbers, and show
// a menu file as a dialog of push buttons.
#include "session/paper_menus.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "planetransform.h"
#include "session/answers.h"
#include "transform.h"

namespace {

using planverbs::session::askLine;
using planverbs::session::trimmed;

// Moves menu grids between three places: the `.men` files on disk, objects in the work file, and
// the input layer's registrations. `Papiermenue` reads corners and grid size, registers the grid,
// stores it and loads the field texts. `ReloadPapiermenue` goes the other way and registers a menu
// from its stored object without opening the menu file. `PapiermenueStatus` works on registrations
// and on a table of saved states held in memory, while `MenueToScreen` reads a menu file straight
// into a dialog and stores nothing. Storing a number replaces its earlier object, and lookups take
// the last object of a number.
constexpr int kStates = 200; // saved states of menus -1 to 198
// Indexed by menu number plus 1, so menu -1 uses entry 0 and menu 198 uses entry 199. The table
// starts at zero, so RESTORE without an earlier SAVE switches a menu off. It lives in the process
// and is not written to the work file.
unsigned char g_saved[kStates] = {};

// A menu file's full path in the menu directory ("PLM$MENUE", else the core's path 15).
std::string menuPath(WorkFile* ctx, const std::string& name, const char* extension) {
    // An empty name stays empty; `menuEntry` and `menuSize` take that as "no file" and do not try
    // to open one.
    if (name.empty()) return std::string();
    char dir[CORE_PATH_MAX] = "";
    DBgetVariableText(ctx, "PLM$MENUE", dir, "", 8);
    char full[CORE_PATH_MAX] = "";
    // When no full path can be made, the caller gets the bare name back, not an empty string, so
    // the later read is still tried with it.
    if (SYSfullPath("PLM$MENUE", "", name.c_str(), extension, full, DBgetPath(15), dir, 0, sizeof full) != 0)
        return name;
    return full;
}

// One entry of a menu file, or of the common file when the own file lacks it; empty when neither has it.
bool menuEntry(const std::string& file, const std::string& common, const char* section, int k,
               std::string& out) {
    // The fallback works entry by entry: a file that has entry 3 but lacks entry 4 gives its own 3
    // and the common file's 4.
    for (const std::string* f : {&file, &common}) {
        if (f->empty()) continue;
        if (char* t = SYSmessageStringFromFile(f->c_str(), section, k, 0)) {
            // The text is copied before it is freed, because the returned buffer belongs to the
            // caller.
            out = t;
            Free(t);
            return true;
        }
    }
    return false;
}

// The "MENU" entry 0: 1 read (two numbers), 0 missing, -1 present with fewer than two numbers.
int menuSize(const std::string& file, int& columns, int& rows) {
    columns = rows = 0;
    if (file.empty()) return 0;
    char* t = SYSmessageStringFromFile(file.c_str(), "MENU", 0, 0);
    if (!t) return 0;
    // "12 8" gives 12 columns and 8 rows; "12" alone yields one number and so the result -1.
    int n = std::sscanf(t, "%d %d", &columns, &rows);
    Free(t);
    if (n < 2) {
        columns = rows = 0;
        return -1;
    }
    // A negative size still counts as read (result 1) but comes back as 0 by 0. Callers therefore
    // have to test the two numbers as well as the result.
    if (columns < 0 || rows < 0) columns = rows = 0;
    return 1;
}

// Sends each field's text and help text to the input layer and, when there is an object, keeps the
// same text in it. Fields run from 1 to rows times columns, so 3 rows of 4 columns give 1 to 12. A
// null object is allowed and only skips the keeping. Without an own file nothing is loaded, even
// if a common file was given.
void loadFieldTexts(WorkFile* ctx, DBObject* object, int rows, int columns, const std::string& file,
                    int number, const std::string& common) {
    if (file.empty()) return;
    IOPipes* pipes = DBgetIOpipes(ctx);
    for (int k = 1; k <= rows * columns; ++k) {
        std::string text;
        char name[24];
        if (menuEntry(file, common, "MENU", k, text)) {
            IOcreatePapiermenueText(pipes, number, k, text.c_str());
            std::snprintf(name, sizeof name, "%d", k);
            // The element names, "7" for a text and "H7" for its help, are the ones
            // `tablet_registerStoredMenu` builds when it reads the texts back.
            if (object) DBfindChangeInfoElement(object, name, text.c_str(), -1, 1);
        }
        if (menuEntry(file, common, "MENU_HELP", k, text)) {
            IOcreatePapiermenueHelp(pipes, number, k, text.c_str());
            std::snprintf(name, sizeof name, "H%d", k);
            if (object) DBfindChangeInfoElement(object, name, text.c_str(), -1, 1);
        }
    }
}

// Replaces a stored menu by one with a new grid and file but the old corners. The layout must be
// copied into `l` first, because `tablet_storePaperMenu` deletes the objects of this number, `old`
// among them. Null means either that no layout was stored or that the new object could not be
// made.
DBObject* reloadWithStoredCorners(WorkFile* ctx, int number, int columns, int rows, const std::string& file) {
    DBObject* old = tablet_findPaperMenu(ctx, number);
    PaperMenuLayout l{};
    if (!old || !tablet_readLayout(old, &l)) {
        SYSmessageShow(ctx, "MEN", 3);
        return nullptr;
    }
    DBObject* o = tablet_storePaperMenu(ctx, number, columns, rows, file.c_str(), l.x1, l.y1, l.x2, l.y2,
                                        l.x3, l.y3, l.x4, l.y4);
    // The input layer takes rows before columns, while the store call above takes columns before
    // rows; swapping them would transpose the grid.
    if (o)
        IOcreatePapiermenue(DBgetIOpipes(ctx), number, rows, columns, l.x1, l.y1, l.x2, l.y2, l.x3, l.y3,
                            l.x4, l.y4);
    return o;
}

// Finds the plan by name, ignoring case, and creates it only when `make` is set. A plan whose
// settings cannot be read is passed over.
DBPlan* menuPlan(DBSegment* segment, bool make) {
    for (DBPlan* p = DBfirstPlanOfSegment(segment); p; p = DBnextPlanOfSegment(p)) {
        PlanSettings s{};
        if (DBreturnPlanSettings(p, &s) == 0 && SYSstrcasecmp(s.name, "Menues") == 0) return p;
    }
    if (!make) return nullptr;
    return DBaddPlan(segment, "Menues", 1, 0.0, 0.0, 1000.0, 1.0, 1.0, "SYSTEM\\", 1, 0, 0, 7, "", 0.001);
}

// Tells whether another object with the same number follows in the segment. The automatic reload
// skips such an object, so the last one is registered, the same one `tablet_findPaperMenu` would
// return.
bool laterTwin(DBObject* object) {
    int n = tablet_menuNumber(object);
    for (DBObject* o = DBnextObjectOfSegment(object); o; o = DBnextObjectOfSegment(o))
        if (tablet_menuNumber(o) == n) return true;
    return false;
}

// A label of a button: at most 20 characters, commas as "-", parentheses as blanks, so that the label
// cannot break the dialog text's syntax.
std::string buttonLabel(std::string label) {
    // The parameter is a copy, so shortening and replacing leave the caller's text as it was.
    if (label.size() > 20) label.resize(20);
    for (char& c : label) {
        if (c == ',') c = '-';
        if (c == '(' || c == ')') c = ' ';
    }
    return label;
}

} // namespace

// ---- The stored form ----

int tablet_menuNumber(DBObject* object) noexcept {
    // Yields 0 for a null object or unreadable settings, which cannot be told apart from a menu
    // numbered 0.
    ObjectSettings s{};
    if (!object || DBreturnObjectSettings(object, &s) != 0) return 0;
    // The number was handed over as an unsigned value when the object was added; the cast brings a
    // negative one back, so 4294967295 reads as -1.
    return static_cast<int>(s.idSecond);
}

DBObject* tablet_findPaperMenu(WorkFile* ctx, int number) noexcept {
    DBSegment* segment = DBsegmentFromID(ctx, kPaperMenuSegment);
    if (!segment) return nullptr;
    DBObject* found = nullptr;
    // The walk does not stop at the first match, since the last object of a number is the valid
    // one.
    for (DBObject* o = DBfirstObjectOfSegment(segment); o; o = DBnextObjectOfSegment(o))
        if (tablet_menuNumber(o) == number) found = o;
    return found;
}

void tablet_deletePaperMenu(WorkFile* ctx, int number) noexcept {
    DBSegment* segment = DBsegmentFromID(ctx, kPaperMenuSegment);
    if (!segment) return;
    // The objects are gathered first and deleted afterwards, because the walk needs the current
    // object to reach the next one.
    std::vector<DBObject*> doomed;
    for (DBObject* o = DBfirstObjectOfSegment(segment); o; o = DBnextObjectOfSegment(o))
        if (tablet_menuNumber(o) == number) doomed.push_back(o);
    for (DBObject* o : doomed)
        DBdeleteObjectReal(o);
}

// Makes sure that segment and plan exist, removes the number's earlier objects, then adds one with
// layout and file name. Field texts are not written here; `loadFieldTexts` adds them to the
// returned object. Null means that segment, plan or object could not be had.
DBObject* tablet_storePaperMenu(WorkFile* ctx, int number, int columns, int rows, const char* file, double x1,
                                double y1, double x2, double y2, double x3, double y3, double x4,
                                double y4) noexcept {
    DBSegment* segment = DBsegmentFromID(ctx, kPaperMenuSegment);
    if (!segment) {
        segment = DBaddSegment(ctx, kPaperMenuSegment);
        if (!segment) return nullptr;
        // Set only when the segment has just been created; an existing one keeps its setting.
        DBmodifySegmentSelectability(segment, 0);
    }
    DBPlan* plan = menuPlan(segment, true);
    if (!plan) return nullptr;
    // Runs only once there is a plan to write to. Pointers to the old object are dead from here
    // on, so a caller must have copied what it needs from it.
    tablet_deletePaperMenu(ctx, number);
    DBObject* o = DBaddTempObject(plan, nullptr, 0, static_cast<uint32_t>(number), 0);
    if (!o) return nullptr;
    // Filled by position, so the order must stay that of the struct: columns, rows, then the
    // corner pairs.
    PaperMenuLayout l{columns, rows, x1, y1, x2, y2, x3, y3, x4, y4};
    DBaddInfo(o, "Daten", &l, static_cast<int>(sizeof l), 2);
    const char* f = file ? file : "";
    // The length includes the terminating zero, so an empty name is kept as one byte.
    DBaddInfo(o, "Datei", f, static_cast<int>(std::strlen(f)) + 1, 1);
    return o;
}

bool tablet_readLayout(DBObject* object, PaperMenuLayout* layout) noexcept {
    std::memset(layout, 0, sizeof *layout);
    DBInfo* i = object ? DBinfoElementOfObjectByName(object, "Daten") : nullptr;
    InfoSettings r{};
    if (!i || DBreturnInfoSettings(i, &r, 1) != 0) return false;
    // The copy is made only if the length matches exactly; an element of another size is refused
    // and the layout stays zeroed.
    bool ok = r.value && r.valueLength == sizeof *layout;
    if (ok) std::memcpy(layout, r.value, sizeof *layout);
    // Name and value are released whether or not the value was usable.
    Free(r.name);
    Free(r.value);
    return ok;
}

// Reads an element's value as text. `out` is changed only when the result is true, so a caller
// that reuses a string must check the result.
bool tablet_infoText(DBObject* object, const char* name, std::string& out) noexcept {
    DBInfo* i = object ? DBinfoElementOfObjectByName(object, name) : nullptr;
    InfoSettings r{};
    if (!i || DBreturnInfoSettings(i, &r, 1) != 0) return false;
    bool ok = r.value != nullptr;
    // The length is bounded by the stored size as well as by a zero byte, so a value without a
    // terminator is not read past its end.
    if (ok)
        out.assign(static_cast<const char*>(r.value),
                   strnlen(static_cast<const char*>(r.value), r.valueLength));
    Free(r.name);
    Free(r.value);
    return ok;
}

// Rebuilds a registration from the object alone: layout first, then the texts field by field.
// Result 1 also covers a refusal by the input layer, for which no message is shown here.
int tablet_registerStoredMenu(WorkFile* ctx, DBObject* object, int number) noexcept {
    PaperMenuLayout l{};
    if (!tablet_readLayout(object, &l)) {
        SYSmessageShow(ctx, "MEN", 3);
        return 1;
    }
    IOPipes* pipes = DBgetIOpipes(ctx);
    // The cursor viewport needs only the first two corners and has no fields, so the text loop is
    // skipped.
    if (number == 1) return IOcreateCursorViewport(pipes, l.x1, l.y1, l.x2, l.y2) == 0 ? 0 : 1;
    if (IOcreatePapiermenue(pipes, number, l.rows, l.columns, l.x1, l.y1, l.x2, l.y2, l.x3, l.y3, l.x4,
                            l.y4) != 0)
        return 1;
    // Fields without a stored text or help text are simply left without one.
    for (int k = 1; k <= l.rows * l.columns; ++k) {
        char name[24];
        std::string text;
        std::snprintf(name, sizeof name, "%d", k);
        if (tablet_infoText(object, name, text)) IOcreatePapiermenueText(pipes, number, k, text.c_str());
        std::snprintf(name, sizeof name, "H%d", k);
        if (tablet_infoText(object, name, text)) IOcreatePapiermenueHelp(pipes, number, k, text.c_str());
    }
    return 0;
}

std::vector<PaperMenuStatusEntry> tablet_paperMenuStates(IOPipes* pipes) noexcept {
    std::vector<PaperMenuStatusEntry> states;
    auto* list = static_cast<PaperMenuStatusList*>(Calloc(1, 9200));
    if (!list) return states;
    // Size and version are filled in before the call, which receives the block as its output
    // buffer.
    list->size = 9200;
    list->version = 1;
    // Copying the entries can throw for lack of memory. Catching it here lets the block be freed
    // and keeps the exception inside this `noexcept` function.
    try {
        if (IOlistPapiermenueStatus(pipes, list) == 0 && list->count > 0)
            states.assign(list->entries, list->entries + list->count);
    } catch (...) {
        states.clear();
    }
    Free(list);
    return states;
}

// ---- Commands ----

TERVALO_EXPORT CommandResult Papiermenue(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageShow(ctx, "MEN", 1);
        return 0;
    }
    IOPipes* pipes = DBgetIOpipes(ctx);
    std::string common;
    // Without the switch `common` stays empty, which the entry lookup skips.
    if (const char* c = SYShasValueSwitchText(argc, argv, "COMMON")) common = menuPath(ctx, c, ".men");
    int32_t number = 0;
    if (!SYShasValueSwitchLong(argc, argv, "NUMBER", &number)) {
        IOnextAnswerKind(ctx, "number");
        std::string text = askLine(ctx, "MEN", 8);
        if (std::sscanf(text.c_str(), "%d", &number) != 1) {
            SYSmessageShow(ctx, "MEN", 13);
            return 1;
        }
    }
    if (number == 1) {
        // Menu 1 is the cursor viewport, which CursorViewport defines.
        SYSmessageShow(ctx, "MEN", 13);
        return 1;
    }
    // Only the registration goes here; the stored object stays until a new one is written. After
    // an aborted definition `ReloadPapiermenue` can therefore still bring the old menu back.
    IOdeletePapiermenue(pipes, number);
    // A lambda so that the question for the file comes only where it is called: at once for
    // NOPOSITION, otherwise after the corners.
    auto fileName = [&]() {
        const char* f = SYShasValueSwitchText(argc, argv, "FILE");
        std::string name = f ? trimmed(f) : askLine(ctx, "MEN", 11);
        return menuPath(ctx, name, ".men");
    };

    if (SYShasSwitch(argc, argv, "NOPOSITION")) {
        std::string file = fileName();
        int columns = 0, rows = 0;
        // This path has no question for the grid size, so the file itself must supply two numbers
        // above zero.
        if (menuSize(file, columns, rows) != 1 || columns == 0 || rows == 0) {
            SYSmessageShow(ctx, "MEN", 14);
            return 1;
        }
        DBObject* o = reloadWithStoredCorners(ctx, number, columns, rows, file);
        if (!o) {
            SYSmessageShow(ctx, "MEN", 12);
            return 1;
        }
        // The object was newly made and holds no texts yet, so they are loaded into it from the
        // file.
        loadFieldTexts(ctx, o, rows, columns, file, number, common);
        SYSmessageShow(ctx, "MEN", 15);
        return 0;
    }

    // The corners are raw tablet positions: the input transformation is off while they are read and comes
    // back as it was.
    int previousKind = IOgetTransformation(pipes, nullptr);
    SYSmessageEx(ctx, "MEN", 21, 1);
    // Every way out of the corner loop must reach the call that restores the previous kind, which
    // is why the loop breaks or clears `ok` and does not return.
    IOsetTransformation(pipes, 0);
    int echo = static_cast<int>(getEcho(nullptr) & 4);
    double c[8] = {};
    bool ok = true;
    // Corner n goes into `c[2n]` and `c[2n + 1]`, in the order P1 to P4 of the layout.
    for (int corner = 0; corner < 4 && ok; ++corner) {
        SYSmessageShow(ctx, "MEN", 4 + corner);
        int r = IOgetCoordinates(ctx, &c[2 * corner], &c[2 * corner + 1], echo);
        if (r >= 1 && r <= 4) continue;
        // If the third corner is not given, the first two span an upright rectangle. With P1 =
        // (10, 10) and P2 = (110, 60), P3 becomes (10, 60) and P4 becomes (110, 10). Any other
        // missing corner ends the command.
        if (corner == 2) {
            c[4] = c[0];
            c[5] = c[3];
            c[6] = c[2];
            c[7] = c[1];
            break;
        }
        ok = false;
    }
    IOsetTransformation(pipes, previousKind);
    if (!ok) return 1;

    std::string file;
    int columns = 0, rows = 0;
    if (!SYShasSwitch(argc, argv, "NOFILE")) {
        file = fileName();
        int size = menuSize(file, columns, rows);
        // A malformed size entry ends the command, whereas a missing one only drops the file and
        // leads to the question for the grid below.
        if (size < 0) {
            SYSmessageShow(ctx, "MEN", 14);
            return 1;
        }
        if (size == 0) {
            SYSmessageShow(ctx, "MEN", 14);
            file.clear();
        }
    }
    if (columns == 0 || rows == 0) {
        // Reached also when the file gave a zero size; its texts are then not loaded and the menu
        // is stored without a file name.
        file.clear();
        std::string text = askLine(ctx, "MEN", 16);
        if (std::sscanf(text.c_str(), "%d %d", &columns, &rows) != 2 || columns <= 0 || rows <= 0) {
            SYSmessageShow(ctx, "MEN", 14);
            return 1;
        }
    }
    // Registering comes before storing, so the menu can be used even when the work file cannot
    // take it.
    IOcreatePapiermenue(pipes, number, rows, columns, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
    DBObject* o = tablet_storePaperMenu(ctx, number, columns, rows, file.c_str(), c[0], c[1], c[2], c[3],
                                        c[4], c[5], c[6], c[7]);
    // `o` may be null here; the texts then reach the input layer only.
    if (!file.empty()) loadFieldTexts(ctx, o, rows, columns, file, number, common);
    if (!o) {
        // Registered for this session only: the work file does not keep it.
        SYSmessageShow(ctx, "MEN", 12);
        return 1;
    }
    SYSmessageShow(ctx, "MEN", 15);
    return 0;
}

TERVALO_EXPORT CommandResult ReloadPapiermenue(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageShow(ctx, "MEN", 18);
        return 0;
    }
    if (argc != 1) {
        SYSmessageShow(ctx, "MEN", 18);
        return 1;
    }
    DBSegment* segment = DBsegmentFromID(ctx, kPaperMenuSegment);
    if (SYSstrcasecmp(argv[0], "AUTOLOAD") == 0) {
        // A work file without stored menus is a normal case for the automatic reload and counts as
        // success.
        if (!segment) return 0;
        for (DBObject* o = DBfirstObjectOfSegment(segment); o; o = DBnextObjectOfSegment(o)) {
            if (laterTwin(o)) continue;
            // One menu that fails is reported and the walk goes on with the rest.
            if (tablet_registerStoredMenu(ctx, o, tablet_menuNumber(o)) != 0) SYSmessageShow(ctx, "MEN", 17);
        }
        return 0;
    }
    int number = 0;
    if (std::sscanf(argv[0], "%d", &number) != 1) {
        SYSmessageShow(ctx, "MEN", 18);
        return 1;
    }
    DBObject* o = tablet_findPaperMenu(ctx, number);
    if (!o) {
        SYSmessageShow(ctx, "MEN", 2);
        return 1;
    }
    return tablet_registerStoredMenu(ctx, o, number);
}

TERVALO_EXPORT CommandResult PapiermenueStatus(int argc, char** argv, WorkFile* ctx) {
    IOPipes* pipes = DBgetIOpipes(ctx);
    if (argc == 2) {
        // Text that is no number becomes 0 and so addresses menu 0.
        int number = std::atoi(argv[0]);
        const char* word = argv[1];
        // Accepts -1 to 198, the range for which `number + 1` is a valid index of the saved
        // states.
        bool inTable = number >= -1 && number < kStates - 1;
        if (SYSstrcasecmp(word, "ON") == 0)
            IOpapiermenueStatus(pipes, number, 1);
        else if (SYSstrcasecmp(word, "OFF") == 0)
            IOpapiermenueStatus(pipes, number, 2);
        else if (SYSstrcasecmp(word, "TOGGLE") == 0)
            IOpapiermenueStatus(pipes, number, 3);
        else if (SYSstrcasecmp(word, "DELETE") == 0) {
            if (number == 1)
                IOdeleteCursorViewport(pipes);
            else
                IOdeletePapiermenue(pipes, number);
        } else if (SYSstrcasecmp(word, "RESTORE") == 0) {
            if (inTable) IOpapiermenueStatus(pipes, number, g_saved[number + 1] ? 1 : 2);
        } else if (SYSstrcasecmp(word, "SAVE") == 0) {
            // SAVE changes the table only if the menu is in the current list; for one that is not
            // registered the earlier saved state remains.
            if (inTable)
                for (const PaperMenuStatusEntry& m : tablet_paperMenuStates(pipes))
                    if (m.menu == number) g_saved[number + 1] = m.on ? 1 : 0;
        } else {
            SYSmessageEx(ctx, "MEN", 22, 1);
        }
        return 0;
    }
    if (argc == 1 && SYSstrcasecmp(argv[0], "LIST") == 0) {
        // Lists stored objects, not registrations, one message per object.
        if (DBSegment* segment = DBsegmentFromID(ctx, kPaperMenuSegment))
            for (DBObject* o = DBfirstObjectOfSegment(segment); o; o = DBnextObjectOfSegment(o))
                SYSmessageShow(ctx, "MEN", 20, tablet_menuNumber(o));
        return 0;
    }
    SYSmessageShow(ctx, "MEN", 19);
    return 0;
}

TERVALO_EXPORT CommandResult SetMenueFunction(int argc, char** argv, WorkFile* ctx) {
    if (argc == 2 && !SYShasSwitch(argc, argv, "HELP"))
        IOchangeDialogFunction(DBgetIOpipes(ctx), -2, std::atoi(argv[0]), argv[1], 0);
    else
        SYSmessageShow(ctx, "SetMenueFunction", 1);
    return 0;
}

TERVALO_EXPORT CommandResult MenueText(int argc, char** argv, WorkFile* ctx) {
    IOPipes* pipes = DBgetIOpipes(ctx);
    if (argc == 3) {
        // The text goes to the input layer only; the work file's copy is not touched, so a reload
        // brings the stored text back.
        IOcreatePapiermenueText(pipes, std::atoi(argv[0]), std::atoi(argv[1]), argv[2]);
        return 0;
    }
    SYSmessageEx(ctx, "Menu", 1, 1);
    char line[101] = "";
    if (IOgetText(ctx, line, sizeof line) < 0) return 1;
    int menu = 0, field = 0;
    // Accepts "#M5 12" as well as "5 12", both meaning menu 5, field 12. The second pattern is
    // tried only when the first does not give both numbers.
    if (std::sscanf(line, "#M%d %d", &menu, &field) != 2 && std::sscanf(line, "%d %d", &menu, &field) != 2)
        return 1;
    SYSmessageShow(ctx, "Menu", 2);
    char text[101] = "";
    if (IOgetText(ctx, text, sizeof text) < 0) return 1;
    IOcreatePapiermenueText(pipes, menu, field, trimmed(text).c_str());
    return 0;
}

TERVALO_EXPORT CommandResult MenueToScreen(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1 || SYShasSwitch(argc, argv, "HELP")) {
        uint32_t echo = getEcho(nullptr);
        SYSmessageEx(ctx, "MenueToScreen", 1, (echo & 0x20) && (echo & 0x40) ? 64 : 160);
        return 0;
    }
    int32_t xsize = 20, ysize = 10;
    SYShasValueSwitchLong(argc, argv, "XSIZE", &xsize);
    SYShasValueSwitchLong(argc, argv, "YSIZE", &ysize);
    // Values below 1 fall back to the defaults, so that buttons keep a positive size.
    if (xsize < 1) xsize = 20;
    if (ysize < 1) ysize = 10;
    int dialogNumber = argc >= 2 ? std::atoi(argv[1]) : 0;
    std::string file = menuPath(ctx, argv[0], ".MEN");
    std::string common = argc >= 3 ? menuPath(ctx, argv[2], ".MEN") : std::string();
    int columns = 0, rows = 0;
    int size = menuSize(file, columns, rows);
    if (size < 0) {
        SYSmessageEx(ctx, "MEN", 14, 3);
        return 1;
    }
    if (size == 0) SYSmessageEx(ctx, "MEN", 14, 3);
    if (columns == 0 || rows == 0) {
        // With the own file dropped, commands and labels can come only from the common file;
        // without one, the dialog has no buttons.
        file.clear();
        SYSmessageEx(ctx, "MEN", 16, 3);
        char line[101] = "";
        if (IOgetText(ctx, line, sizeof line) < 0 || std::sscanf(line, "%d %d", &columns, &rows) != 2 ||
            columns <= 0 || rows <= 0) {
            SYSmessageEx(ctx, "MEN", 14, 3);
            return 1;
        }
    }
    MemText text = SYSmemMerkerMake();
    IOdialogStart(&text);
    IOdialogFrameStart(&text, 0, 0, columns * xsize, rows * ysize, 1, "", "");
    for (int c = 1; c <= columns; ++c)
        for (int r = 1; r <= rows; ++r) {
            // Fields count along the rows: with 4 columns, row 2, column 3 is field (2 - 1) * 4 +
            // 3 = 7.
            int k = (r - 1) * columns + c;
            std::string command, label;
            if (!menuEntry(file, common, "MENU", k, command)) continue;
            // Without a help text the label is the position, for instance "2:3".
            if (!menuEntry(file, common, "MENU_HELP", k, label))
                label = std::to_string(r) + ":" + std::to_string(c);
            // The first row gets the largest y: with 3 rows of height 10 the rows lie at 20, 10
            // and 0.
            IOdialogButton(&text, buttonLabel(label).c_str(), (c - 1) * xsize, (rows - r) * ysize, xsize,
                           ysize, k, command.c_str(), "WS_VISIBLE|BS_PUSHBUTTON", nullptr);
        }
    IOdialogFrameEnd(&text);
    IOdialogEnd(&text);
    IOPipes* pipes = DBgetIOpipes(ctx);
    // Printed through "%s" because the commands in the text may hold percent signs.
    IOwprintf(pipes, "%s", text.text ? text.text : "");
    // The dialog is shown under its number, owned by the main window.
    IOdialog(pipes, text.text ? text.text : "", argv[0], "no Help", 0, 0, columns * xsize, rows * ysize,
             dialogNumber, 0);
    // The buffer is released only now, since both the printout and the dialog read from it.
    SYSmemMerkerRemove(&text);
    return 0;
}
