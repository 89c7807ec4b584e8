// ViewLimits, ViewSegments, ViewLoadedTables, ViewHeader, ViewConstructionBuffer and Version: the displays of
// the work file as a whole. They print on the session console, show the information window or add temporary
// display objects; none changes stored data. Window texts grow as long as their lines need.
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "core.h"
#include "session/view_output.h"
#include "session/view_support.h"
#include "support/cmdlib.h"
#include "support/raba/markers.h"

namespace {

using namespace planverbs::views;

// Indexed by the sum formed in ViewLimits: 1 for a switched-on segment or 3 for another, plus 1
// for a selectable plan, plus 4 for the open plan. The sums run from 1 to 8, so entry 0 is not
// reached, and the open plan gets colour 5 whatever its other states.
constexpr int kFrameColours[9] = {0, 4, 3, 4, 10, 5, 5, 5, 5};
constexpr std::size_t kSegmentsWindowGuard = 3500;
constexpr int kModelLimit = 60000;

bool isUserSegment(DBSegment* s) {
    return DBidFromSegment(s) < SEG_FIRST_SYSTEM;
}

bool segmentSelected(DBSegment* s) {
    SegmentSettings ss{};
    return DBreturnSegmentSettings(s, &ss, 1) == 0 && ss.flagWord != 0;
}

// toupper is undefined for negative values, which a plain char above 127 may have, hence the cast
// to unsigned char.
std::string upper(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

void printMessage(WorkFile* ctx, const char* section, int number) {
    char* text = SYSmessageString(section, number, 1);
    if (text) printText(ctx, asLine(text));
    Free(text);
}

// The plan's frame as a closed display vector, with corner marks and its name when asked for.
void drawFrame(WorkFile* ctx, DBPlan* plan, int colourIndex, bool symbols, bool names) {
    PlanSettings ps{};
    if (DBreturnPlanSettings(plan, &ps, 1) != 0) return;
    double ox = 0, oy = 0, oz = 0;
    DBreturnDatabaseOffset(ctx, &ox, &oy, &oz);
    // Display elements take coordinates without the database offset, while plan extents include
    // it: an extent of 1000 to 1200 with an offset of 1000 is drawn from 0 to 200.
    double x0 = ps.xmin - ox, y0 = ps.ymin - oy, x1 = ps.xmax - ox, y1 = ps.ymax - oy;
    DBString* vector =
        DBnewDisplayVector(ctx, x0, y0, x1, y0, 1, static_cast<uint32_t>(kFrameColours[colourIndex]), 0, 0);
    if (!vector) return;
    // The vector already holds the lower edge; these three corners add the other edges and lead
    // back to the start.
    const double corners[3][2] = {{x1, y1}, {x0, y1}, {x0, y0}};
    for (const auto& c : corners) {
        double xyz[3] = {c[0], c[1], 0};
        DBaddPointExisting(vector, xyz, 1, 0, 0, 0);
    }
    DBItem* display = DBowner(vector);
    if (!display) return;
    if (symbols) {
        const double all[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
        for (const auto& c : all) {
            double xyz[3] = {c[0], c[1], 0};
            DBaddPointElement(display, xyz, 3, 0, 2, 0);
        }
    }
    if (names) DBaddText(display, 0, x0, y0, 0, 0.f, 0.f, 0, 0, 4000, 0, ps.name, nullptr, 0, 1);
}

struct Record {
    std::string name, value;
};

std::vector<Record> informationRecords(const DBItem* item) {
    std::vector<Record> out;
    for (DBInfoRecord* r = DBfirstInformationRecord(item); r; r = DBnextInformationRecord(r)) {
        // Both arrays start filled with zeros and are one byte longer than the lengths passed,
        // which keeps a name of 200 characters terminated. The lengths are set anew for each
        // record because the call may overwrite them.
        char name[201] = "", value[201] = "";
        int nameLength = 200, valueLength = 200;
        if (DBreturnInformationRecord(r, name, &nameLength, value, &valueLength) != 0) continue;
        value[valueLength >= 0 && valueLength <= 200 ? valueLength : 0] = 0;
        out.push_back({name, value});
    }
    return out;
}

std::string signatureName(WorkFile* ctx, int slot) {
    // The first call has no buffer and just asks for the length. A zero or negative length still
    // leaves a buffer of one zero byte, so the result is then an empty string.
    int length = DBsignaturGetTableName(ctx, slot, BufferArg(nullptr), 0);
    std::vector<char> buffer(static_cast<std::size_t>(length > 0 ? length : 0) + 1, 0);
    DBsignaturGetTableName(ctx, slot, BufferArg(buffer.data()), static_cast<int>(buffer.size()));
    return buffer.data();
}

std::string orUnavailable(const std::string& s) {
    return s.empty() ? std::string("Name nicht verfügbar") : s;
}

// Accepts a null segment and returns an empty string for it, so callers can pass a lookup result
// straight in. The format has to take exactly one string.
std::string planLines(DBSegment* segment, const char* format) {
    std::string out;
    for (DBPlan* p = segment ? DBfirstPlanOfSegment(segment) : nullptr; p; p = DBnextPlanOfSegment(p)) {
        PlanSettings ps{};
        if (DBreturnPlanSettings(p, &ps, 1) == 0) out += formatted(format, ps.name);
    }
    return out;
}

// Builds the whole report as one string, so window and console show the same text. Sections whose
// segment does not exist are left out. The all flag widens the counts and the segment list;
// verbose adds empty segments and plan directories.
std::string loadedTablesText(WorkFile* ctx, bool all, bool verbose) {
    std::string t = "\n";
    const char* wf = DBgetWorkfile(ctx);
    t += std::string("Workfile:\t") + (wf ? wf : "") + "\n";

    if (DBSegment* model = DBsegmentFromID(ctx, SEG_CLASSES)) {
        t += "Modell:\t";
        bool first = true;
        for (DBPlan* p = DBfirstPlanOfSegment(model); p; p = DBnextPlanOfSegment(p)) {
            PlanSettings ps{};
            // SYSTEM is left out of the names since its objects supply the second line, the
            // PlanArt values.
            if (DBreturnPlanSettings(p, &ps, 1) != 0 || SYSstrcasecmp(ps.name, "SYSTEM") == 0) continue;
            t += std::string(first ? "" : ",") + ps.name;
            first = false;
        }
        t += "\n\t\t";
        first = true;
        if (DBPlan* system = DBplanOfSegmentByName(model, "SYSTEM"))
            for (DBObject* o = DBfirstObjectOfPlan(system); o; o = DBnextObjectOfPlan(o)) {
                char* kind = DBreturnAttributeValue(o, "PlanArt");
                if (kind && *kind) {
                    t += std::string(first ? "" : ",") + kind;
                    first = false;
                }
                Free(kind);
            }
        t += "\n";
    }
    if (DBSegment* menus = DBsegmentFromID(ctx, SEG_PAPER_MENUS))
        for (DBObject* o = DBfirstObjectOfSegment(menus); o; o = DBnextObjectOfSegment(o)) {
            DBInfo* file = DBinfoElementOfObjectByName(o, "Datei");
            if (!file) continue;
            InfoSettings s{};
            if (DBreturnInfoSettings(file, &s, 1) != 0) continue;
            ObjectSettings os{};
            DBreturnObjectSettings(o, &os, 1);
            // strnlen handles both kinds of value, with and without a terminating zero inside the
            // given length.
            std::string value = s.value
                                    ? std::string(static_cast<const char*>(s.value),
                                                  strnlen(static_cast<const char*>(s.value), s.valueLength))
                                    : std::string();
            t += formatted("Menü %2d:\t%s\n", os.idSecond, value.c_str());
            Free(s.name);
            Free(s.value);
        }
    t += "Plottersignatur:\t" + orUnavailable(signatureName(ctx, 1)) + "\n";
    t += planLines(DBsegmentFromID(ctx, SEG_SYMBOL_DEFINITIONS), "Symboltabelle:\t%s\n");
    t += planLines(DBsegmentFromID(ctx, SEG_SYMBOL_LIBRARIES), "Library:\t%s\n");
    t += planLines(DBsegmentFromID(ctx, SEG_PLOT_DETAILS), "Plot-Detail:\t%s\n");
    t += "Bildschirmsignatur:\t" + orUnavailable(signatureName(ctx, 2)) + "\n";

    int slots = 0;
    // The number of slots comes back through the last argument, which carries the address of slots
    // as an integer. If nothing is written there, slots stays 0 and the loop does not run.
    DBsignaturReference(ctx, 1, 11, nullptr, reinterpret_cast<intptr_t>(&slots));
    for (int i = 0; i < slots && i < 100; ++i) {
        // One byte more than the 2000 passed on, so a full buffer still ends in a zero.
        std::vector<char> name(2001, 0), refs(2001, 0);
        DBsignaturReference(ctx, i, 6, name.data(), 2000);
        DBsignaturReference(ctx, i, 2, refs.data(), 2000);
        t += formatted("Slot %d:\t%s\n", i, orUnavailable(name.data()).c_str());
        t += std::string("   Ref:\t") + refs.data() + "\n";
        t += "   Tabs:\t" + signatureName(ctx, i) + "\n";
    }
    if (DBSegment* chars = DBsegmentFromID(ctx, SEG_CHARACTER_TABLES)) {
        t += "Zeichentabellen:\n";
        for (DBPlan* p = DBfirstPlanOfSegment(chars); p; p = DBnextPlanOfSegment(p)) {
            PlanSettings ps{};
            if (DBreturnPlanSettings(p, &ps, 1) == 0)
                t += std::string("\t\t") + ps.directory + ps.name + "\n";
        }
    }
    char gdv[101] = "";
    DBgdvReturnGdvName(ctx, 100, gdv);
    if (*gdv) t += std::string("Planverwaltung:\t") + gdv + "\n";

    long loaded = 0, selected = 0, sheets = 0;
    for (DBSegment* s = DBfirstSegment(ctx); s; s = DBnextSegment(s)) {
        // The counts take in system segments when all is set; the list below leaves those out even
        // then, so the counts can be larger than the number of segments listed.
        if (!all && !isUserSegment(s)) continue;
        ++loaded;
        if (segmentSelected(s)) ++selected;
        for (DBPlan* p = DBfirstPlanOfSegment(s); p; p = DBnextPlanOfSegment(p))
            ++sheets;
    }
    t += formatted("Geladene Segmente:\t%ld\n", loaded);
    t += formatted("Selektierte Segmente:\t%ld\n", selected);
    t += formatted("Geladene Blätter:\t\t%ld\n", sheets);
    DBPlan* open = DBgetOpenPlan(ctx);
    for (DBSegment* s = DBfirstSegment(ctx); s; s = DBnextSegment(s)) {
        if (!isUserSegment(s) || (!all && DBidFromSegment(s) >= kModelLimit)) continue;
        DBPlan* first = DBfirstPlanOfSegment(s);
        // An empty segment is mentioned only in verbose output, and then with its heading alone.
        if (!first && !verbose) continue;
        t += formatted("Segment\t\t\t%d\n", DBidFromSegment(s));
        if (!first) continue;
        t += "  Pläne:\n";
        for (DBPlan* p = first; p; p = DBnextPlanOfSegment(p)) {
            PlanSettings ps{};
            if (DBreturnPlanSettings(p, &ps, 1) != 0) continue;
            // The letters in brackets are W or R, then O for the open plan and S for a selectable
            // one: [WOS] is a writable, open, selectable plan and [R] a read-only one that is
            // neither.
            t += std::string("\t") + (verbose ? ps.directory : "") + ps.name + "[" +
                 ((ps.flags & PLAN_WRITABLE) ? "W" : "R") + (p == open ? "O" : "") +
                 ((ps.flags & PLAN_SELECTABLE) ? "S" : "") + "]\n";
        }
    }
    t += "\n";
    return t;
}

} // namespace

TERVALO_EXPORT CommandResult ViewLimits(int argc, char** argv, WorkFile* ctx) {
    bool symbols = SYShasSwitch(argc, argv, "SYMBOLS") != 0;
    bool names = SYShasSwitch(argc, argv, "NAMES") != 0;
    bool plain = false;
    // One word without a leading slash, or a null argument, turns the whole call into messages; no
    // frames are drawn then.
    for (int i = 0; i < argc; ++i)
        if (!argv[i] || argv[i][0] != '/') plain = true;
    if (plain) {
        for (int i = 0; i < argc; ++i) {
            std::string word = argv[i] ? argv[i] : "";
            if (word.size() >= 20) {
                printMessage(ctx, "ViewLimits", 2);
                continue;
            }
            word = upper(word);
            if (word == "/NAMES" || word == "/SYMBOLS") continue;
            printMessage(ctx, "ViewLimits", word == "/H" ? 1 : 2);
        }
        return 0;
    }
    DBPlan* open = DBgetOpenPlan(ctx);
    for (DBSegment* s = DBfirstSegment(ctx); s; s = DBnextSegment(s)) {
        if (!isUserSegment(s)) continue;
        int base = segmentSelected(s) ? 1 : 3;
        for (DBPlan* p = DBfirstPlanOfSegment(s); p; p = DBnextPlanOfSegment(p)) {
            PlanSettings ps{};
            if (DBreturnPlanSettings(p, &ps, 1) != 0) continue;
            // An open, selectable plan in a switched-on segment gives 1 + 1 + 4 = 6, colour 5; a
            // closed selectable one in another segment gives 3 + 1 = 4, colour 10.
            int index = base + ((ps.flags & PLAN_SELECTABLE) ? 1 : 0) + (p == open ? 4 : 0);
            drawFrame(ctx, p, index, symbols, names);
        }
    }
    return 0;
}

TERVALO_EXPORT CommandResult ViewSegments(int argc, char** argv, WorkFile* ctx) {
    bool window = SYShasSwitch(argc, argv, "WINDOW") != 0;
    bool all = SYShasSwitch(argc, argv, "ALL") != 0;
    DBSegment* openSegment = DBgetOpenSegment(ctx);
    DBPlan* open = DBgetOpenPlan(ctx);
    std::string text;
    // Console lines go out at once, window lines are collected until the end and shown in one
    // call.
    auto put = [&](const std::string& line) {
        if (window)
            text += line;
        else
            printText(ctx, line);
    };
    for (DBSegment* s = DBfirstSegment(ctx); s; s = DBnextSegment(s)) {
        if (!all && !isUserSegment(s)) continue;
        put(formatted("Segment %d %s%s\n", DBidFromSegment(s), s == openSegment ? "O" : " ",
                      segmentSelected(s) ? "S" : " "));
        for (DBPlan* p = DBfirstPlanOfSegment(s); p; p = DBnextPlanOfSegment(p)) {
            // Tested before each plan: above 3500 characters the dots replace the remaining plans
            // of the segment. Later segments still get their heading, followed by the dots if they
            // have plans.
            if (window && text.size() > kSegmentsWindowGuard) {
                text += "....";
                break;
            }
            PlanSettings ps{};
            if (DBreturnPlanSettings(p, &ps, 1) != 0) continue;
            const char* r = (ps.flags & PLAN_WRITABLE) ? " " : "R";
            const char* o = p == open ? "O" : " ";
            const char* sel = (ps.flags & PLAN_SELECTABLE) ? "S" : " ";
            if (window)
                text += formatted(" %s %s %s%s%s\n", ps.name, ps.directory, r, o, sel);
            else
                put(formatted(" Plan %s ID=%8lu Pfad %s %s%s%s\n", ps.name,
                              static_cast<unsigned long>(ps.planId), ps.directory, r, o, sel));
        }
    }
    if (window) showWindow(ctx, text, "Segmente");
    return 0;
}

TERVALO_EXPORT CommandResult ViewLoadedTables(int argc, char** argv, WorkFile* ctx) {
    if (cmdlib_findArg(argc, argv, "/h") || cmdlib_findArg(argc, argv, "-h")) {
        prompt(ctx, "VLT", 1);
        return 0;
    }
    bool all = cmdlib_findArg(argc, argv, "/all") != 0;
    bool verbose = SYShasSwitch(argc, argv, "VERBOSE") != 0;
    std::string text = loadedTablesText(ctx, all, verbose);
    if (useWindow(ctx, argc, argv))
        showWindow(ctx, text, "ViewLoadedTables");
    else
        printText(ctx, text);
    return 0;
}

TERVALO_EXPORT CommandResult ViewHeader(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        prompt(ctx, "VHD", 1);
        return 0;
    }
    const char* recordFormat = outputFormat("VHD", 4);
    DBItem* source = nullptr;
    // A plan's coordinate system heads its records (a segment has none): "unbekannt" when the plan has none.
    std::string systemLine;
    if (SYShasSwitch(argc, argv, "SEGMENT")) {
        source = DBgetOpenSegment(ctx);
        if (!source) {
            SYSerrorMessage(ctx, ERR_NO_SEGMENT);
            return 1;
        }
    } else {
        source = DBgetOpenPlan(ctx);
        if (!source) {
            SYSerrorMessage(ctx, ERR_NO_PLAN);
            return 1;
        }
    }
    std::vector<Record> records = informationRecords(source);
    if (!SYShasSwitch(argc, argv, "SEGMENT")) {
        // The system the plan's import or its file named: its "CRS" record, else the plan register's.
        std::string crs;
        // There is no break, so the last CRS record wins if there are several.
        for (const Record& r : records)
            if (SYSstrcasecmp(r.name.c_str(), "CRS") == 0) crs = r.value;
        PlanSettings ps{};
        // An empty or missing record falls back to the plan settings. If these fail too, crs stays
        // empty and the line shows the text for an unknown system.
        if (crs.empty() && DBreturnPlanSettings(DBgetOpenPlan(ctx), &ps, 1) == 0) crs = ps.crs;
        const char* name = outputFormat("VHD", 6);
        const char* unknown = outputFormat("VHD", 7);
        if (name && unknown)
            systemLine = asLine(formatted(recordFormat, name, crs.empty() ? unknown : crs.c_str()));
    }
    // Compares whole arguments without regard to case. A leading slash is part of the comparison,
    // so /WINDOW does not select a record named WINDOW.
    auto isArgument = [&](const std::string& name) {
        for (int i = 0; i < argc; ++i)
            if (argv[i] && SYSstrcasecmp(argv[i], name.c_str()) == 0) return true;
        return false;
    };

    if (!useWindow(ctx, argc, argv)) {
        std::string label;
        if (argc > 0 && argv[0]) {
            label = argv[0];
        } else {
            prompt(ctx, "VHD", 5);
            char line[101] = "";
            // A failed read is treated like an empty answer, and both become "/", which stands for
            // every record.
            if (IOgetText(ctx, line, sizeof line) < 0) line[0] = 0;
            label = *line ? line : "/";
        }
        bool every = SYSstrcasecmp(label.c_str(), "LBL/ALL") == 0 || label == "/";
        // Comes after the test for LBL/ALL, which would otherwise be cut to ALL and looked up as a
        // record name. LBL/Scale becomes Scale.
        if (!every && SYSstrncasecmp(label.c_str(), "LBL/", 4) == 0) label = label.substr(4);
        prompt(ctx, "VHD", 2);
        if (!systemLine.empty()) printText(ctx, systemLine);
        // The label selects records, and so do further arguments, so several names can be given in
        // one call.
        for (const Record& r : records)
            if (every || SYSstrcasecmp(r.name.c_str(), label.c_str()) == 0 || isArgument(r.name))
                printText(ctx, asLine(formatted(recordFormat, r.name.c_str(), r.value.c_str())));
        prompt(ctx, "VHD", 3);
        return 0;
    }
    // Every record unless a word beside the display and source switches names some.
    bool every = true;
    // The slash is skipped so that /WINDOW and WINDOW count alike. One other word switches the
    // output from all records to the named ones; if no record bears that name, the heading, the
    // system line and the closing line remain.
    for (int i = 0; i < argc; ++i) {
        const char* w = argv[i] ? argv[i] : "";
        if (*w == '/') ++w;
        if (SYSstrcasecmp(w, "WINDOW") != 0 && SYSstrcasecmp(w, "NOWINDOW") != 0 &&
            SYSstrcasecmp(w, "SEGMENT") != 0)
            every = false;
    }
    std::string text = asLine(formatted(outputFormat("VHD", 2))) + systemLine;
    for (const Record& r : records)
        if (every || isArgument(r.name))
            text += asLine(formatted(recordFormat, r.name.c_str(), r.value.c_str()));
    text += asLine(formatted(outputFormat("VHD", 3)));
    showWindow(ctx, text, "Blattkopfinformationen");
    return 0;
}

TERVALO_EXPORT CommandResult ViewConstructionBuffer(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "VWS", 1, helpStyle(ctx));
        return 0;
    }
    int32_t kind = 1;
    if (!SYShasValueSwitchLong(argc, argv, "MARKER", &kind)) kind = 1;
    DBString* buffer = DBgetConstructionBuffer(ctx);
    if (!buffer) return 0;
    if (!SYShasSwitch(argc, argv, "LINES")) {
        for (DBPoint* p = DBfirstPointOfString(buffer); p; p = DBnextPointOfString(p))
            cmdlib_markPoint(ctx, p, kind);
        return 0;
    }
    DBString* target = buffer;
    // When the copy succeeds, the settings below are changed on it rather than on the buffer. Its
    // type is tested first because static_cast does not check it.
    if (DBObject* display = DBnewDisplayObject(ctx))
        if (DBElement* copy = DBcopyElement(buffer, display, 1.0, 1.0, 1.0, 0, 0, 0, 0, 0))
            if (DBreturnPointerTyp(copy) == PT_STRING) target = static_cast<DBString*>(copy);
    StringSettings s{};
    // The settings are read first, so that the write-back changes the line colour and keeps the
    // rest.
    if (DBreturnStringSettings(target, &s, 1) != 0) return 0;
    s.lineColour.active = -1;
    s.lineColour.kind = 5;
    s.lineColour.value = 3;
    DBmodifyStringSettings(target, STM_DISPLAY, &s, 1);
    return 0;
}

TERVALO_EXPORT CommandResult Version(int argc, char** argv, WorkFile* ctx) {
    VersionRecord v{};
    IOversion(&v);
    // The fields may fill their arrays without a terminating zero, so strnlen limits the read to
    // the array size.
    std::string product(v.product, strnlen(v.product, sizeof v.product));
    std::string build(v.build, strnlen(v.build, sizeof v.build));
    // A stored 97 is shown as 1 and 99 as 3.
    int third = v.third - 96;
    if (SYShasSwitch(argc, argv, "RETURNIT")) {
        // RETURNIT hands the text back instead of showing it. With 5, 3 and 2 the format gives
        // "5.03.2" followed by one space, since the minor number is padded to two digits.
        std::string text = SYShasSwitch(argc, argv, "DATE")
                               ? build + " " + product
                               : formatted("%d.%02d.%d%s", v.major, v.minor, third, " ");
        // The local string ends with this block, so a heap copy is handed to the result; if it
        // cannot be made the command returns 1.
        char* result = SYSstrdup(text.c_str());
        return result ? CR_fromText(result) : 1;
    }
    if (useWindow(ctx, argc, argv)) {
        std::string text = formatted("Version %d.%02d.%d%s\n%s %s", v.major, v.minor, third, "\n",
                                     build.c_str(), product.c_str());
        showWindow(ctx, text, "Tervalo");
    } else {
        SYSmessageEx(ctx, "Version", 2, MSG_REPORT, nullptr, v.major, v.minor, third, build.c_str(),
                     product.c_str());
    }
    return 0;
}
