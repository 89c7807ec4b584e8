// SaveSettings: writes the present state of the session as a command file of the system's own command lines,
// each followed by the answers its command asks for, so that running the file ("@name") restores it: core
// variables, the open plan register, symbol, signature and text tables with every display parameter, hidden
// menu entries, stored procedures and character tables. With CHOOSE only the sections whose switches are
// given are written (the map services keep just the display settings: "/CHOOSE /SIGNATUR").
#include <cstdio>
#include <cstring>
#include <string>

#include "core.h"
#include "session/view_support.h"
#include "support/files.h"

using planverbs::views::helpStyle;

namespace {

// Turns live session state into text by walking the core's stores and printing one or more command
// lines per entry. SaveSettings settles the file name, opens the file and calls the section
// writers in a fixed order, all sharing one File. A writer returns nothing and leaves its section
// out when its store is not found. Write errors are not noticed along the way but collected in the
// stream, and only File::close reports them. Answer lines must directly follow the command that
// asks for them, so nothing may be put between the two.
constexpr int kBatchDirectory = 14; // the standard directory of "PLM$BATCH"
// Tables run from 0 to 9, layers from 1 to 16 and extra flags from 0 to 99, so writeSignatures
// prints 10 * (16 + 100) = 1160 parameter lines.
constexpr int kDisplayTables = 10;
constexpr int kDisplayLayers = 16;
constexpr int kExtraFlags = 100;
constexpr int kProcedureStore = 12;

// Owns the stream: the destructor closes it unless close() has already done so and set f to null.
// Hand it on by reference, since a copy would close the same stream a second time. The stream must
// be open before put is called.
struct File {
    std::FILE* f;
    ~File() {
        if (f) std::fclose(f);
    }
    void put(const std::string& s) const { std::fwrite(s.data(), 1, s.size(), f); }
    // Closes; false when any write or the close failed.
    bool close() {
        // The error flag has to be read before fclose, after which the stream may no longer be
        // touched. In the next line fclose stands left of the && so that it runs even after a
        // failed write.
        bool ok = !std::ferror(f);
        ok = std::fclose(f) == 0 && ok;
        f = nullptr;
        return ok;
    }
};

// Puts a in place of the first %s and b in place of the second; a null or a further %s becomes
// empty. Other percent signs pass unchanged, and inserted text is not scanned again, so a name
// containing %s survives.
std::string format(const char* f, const char* a, const char* b = nullptr) {
    std::string out;
    for (const char* p = f; *p; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            out += a ? a : "";
            a = b;
            b = nullptr;
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

std::string planName(DBPlan* p) {
    PlanSettings ps{};
    if (DBreturnPlanSettings(p, &ps) != 0) return {};
    // The last byte is forced to NUL so that a name filling the whole field still ends inside it.
    // A plan whose settings cannot be read gives an empty name.
    ps.name[sizeof ps.name - 1] = '\0';
    return ps.name;
}

// A variable's value as one line: the reader (InitializeParameter's "VALUE/") turns it back.
std::string escapedValue(const char* value, std::size_t length) {
    std::string out;
    for (std::size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(value[i]);
        // The backslash itself is doubled so that a typed \n stays distinct from a real line
        // break, which becomes the two characters \n. A quote is doubled because the value stands
        // inside quotes: say "hi" becomes say ""hi"".
        if (c == '\\') out += "\\\\";
        else if (c == '"') out += "\"\"";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == 255) out += "\\377";
        else out += static_cast<char>(c);
    }
    return out;
}

// Serves both variable stores: kind 8 for the normal variables and kind 4 for the hidden ones,
// which also get /HIDDEN on their line.
void writeVariables(WorkFile* ctx, const File& out, int kind) {
    DBObject* store = DBgetInitial(ctx, kind);
    if (!store) return;
    bool echo = (getEcho(ctx) & 0x10) != 0;
    for (DBInfo* e = DBfirstInfoElementOfObject(store); e; e = DBnextInfoElementOfObject(e)) {
        InfoSettings record{};
        if (DBreturnInfoSettings(e, &record, 1) != 0) continue;
        // The core marks every hidden variable volatile (they belong to the session, not to the work file),
        // so the mark tells only normal variables apart.
        if (kind == 4 || !(record.sysFlags & 8)) {
            const char* value = static_cast<const char*>(record.value);
            std::size_t length = value ? record.valueLength : 0;
            // The stored length counts the closing NUL of a text.
            while (length > 0 && value[length - 1] == '\0') --length;
            std::string shown(value ? value : "", length);
            if (echo) SYSmessageEx(ctx, "SaveSet", 1, MSG_REPORT, nullptr, record.name ? record.name : "", shown.c_str());
            // A normal variable X with the value 5 gives InitializeParameter X "VALUE/5". The
            // opening quote is in the format and the closing one comes with the line end, so the
            // two parts must be changed together.
            out.put(format("InitializeParameter %s \"VALUE/", record.name) + escapedValue(value ? value : "", length) +
                    (kind == 8 ? "\"\n" : "\" /HIDDEN\n"));
        }
        // Name and value belong to this loop once the record has been read, so they are freed for
        // skipped variables too.
        Free(record.name);
        Free(record.value);
    }
    out.put("\n");
}

void writeRegister(WorkFile* ctx, const File& out) {
    char name[100] = "";
    DBgdvReturnGdvName(ctx, sizeof name, name);
    // With no register open nothing is written, not even the CLOSE, so running the file leaves the
    // register of that session alone.
    if (!*name) return;
    out.put("Planverwaltung CLOSE\n");
    out.put(format("Planverwaltung OPEN %s\n\n", name));
}

// The tables of a system segment, one plan each: the first answers yes to clearing what is loaded.
void writeTablePlans(WorkFile* ctx, const File& out, int segment, const char* kind) {
    DBSegment* s = DBsegmentFromID(ctx, segment);
    if (!s) return;
    bool first = true;
    for (DBPlan* p = DBfirstPlanOfSegment(s); p; p = DBnextPlanOfSegment(p)) {
        // Plans A and B of kind SY give "LoadTable SY A", "j", "LoadTable SY B", "n". A "j" after
        // B would clear A again.
        out.put(format("LoadTable %s %s\n", kind, planName(p).c_str()) + (first ? "j\n" : "n\n"));
        first = false;
    }
    out.put("\n");
}

// Does for a comma-separated list of table names what writeTablePlans does for plans; the "j" is
// given once per slot.
void writeSlotTables(WorkFile* ctx, const File& out, int slot, const char* kind) {
    char names[500] = "";
    DBsignaturGetTableName(ctx, slot, names, sizeof names);
    names[sizeof names - 1] = '\0';
    char* cursor = names;
    bool first = true;
    while (char* name = SYSstrtok(&cursor, ",", 0)) {
        // An empty name is passed over before first is cleared, so the "j" still goes to the first
        // table really written.
        if (!*name) continue;
        out.put(format("LoadTable %s %s\n", kind, name) + (first ? "j\n" : "n\n"));
        first = false;
    }
}

void writeSignatures(WorkFile* ctx, const File& out) {
    writeSlotTables(ctx, out, 2, "LT");
    writeSlotTables(ctx, out, 1, "SG");
    bool echo = (getEcho(ctx) & 0x10) != 0;
    // The order of the values is the order of the positions of _DisplaySettings; the widths are not written.
    static const int offsets[] = {0, 96, 128, 32, 64, 160, 192, 224, 256};
    char line[200];
    for (int t = 0; t < kDisplayTables; ++t) {
        for (int l = 1; l <= kDisplayLayers; ++l) {
            int32_t v[9];
            // A parameter number is the layer plus the offset of its block: layer 3 reads 3, 99,
            // 131, 35 and so on. The blocks lie 32 apart, so layers 1 to 16 never run into the
            // next block.
            for (int i = 0; i < 9; ++i) v[i] = DBgetParameterValueLong(ctx, l + offsets[i], t);
            // The third value is written in hexadecimal, the others in decimal. Even with the
            // longest numbers the line stays below the 200 characters of the buffer.
            std::snprintf(line, sizeof line, "_DisplaySettings %d %d %d %d %x %d %d %d %d %d %d\n", t, l, v[0], v[1],
                          static_cast<unsigned>(v[2]), v[3], v[4], v[5], v[6], v[7], v[8]);
            out.put(line);
        }
        for (int k = 0; k < kExtraFlags; ++k) {
            // The flags are read from parameter 512 upwards but written by their index: parameter
            // 519 of table 2 appears as XFLAG 7, then its value, then 2.
            int32_t v = DBgetParameterValueLong(ctx, 512 + k, t);
            if (echo) SYSmessageEx(ctx, "SaveSet", 2, MSG_REPORT, nullptr, k, v, t);
            std::snprintf(line, sizeof line, "AnyModify ROOT XFLAG %d %d %d\n", k, v, t);
            out.put(line);
        }
    }
    out.put("\n");
}

void writeMenus(WorkFile* ctx, const File& out) {
    DBSegment* s = DBsegmentFromID(ctx, SEG_WINDOW_MENUS);
    if (!s) return;
    for (DBPlan* p = DBfirstPlanOfSegment(s); p; p = DBnextPlanOfSegment(p)) {
        std::string menu = planName(p);
        // An empty menu gets 0 and is skipped below. Otherwise the first object with a nonzero
        // TYPE decides, and 1 holds if none has one; only kinds 1 and 9 are written.
        uint32_t kind = DBfirstObjectOfPlan(p) ? 0 : 1;
        for (DBObject* o = DBfirstObjectOfPlan(p); o; o = DBnextObjectOfPlan(o))
            if (uint32_t t = DBinfoElementOfObjectByNameAsULONG(o, "TYPE", 0)) {
                kind = t;
                break;
            }
        if (kind == 1 || kind == 9) {
            for (DBObject* o = DBfirstObjectOfPlan(p); o; o = DBnextObjectOfPlan(o)) {
                if (!DBinfoElementOfObjectByNameAsULONG(o, "INVISIBLE", 0)) continue;
                char* text = DBreturnAttributeValue(reinterpret_cast<DBItem*>(o), "TEXT");
                std::string entry = text ? text : "";
                Free(text);
                // A tool-bar entry is named by its text before the tip.
                if (kind == 9) entry = entry.substr(0, entry.find('|'));
                out.put(format("ModifyMenuEntry AUS \"%s\" \"%s\" WINDOW/-2,-1\n", menu.c_str(), entry.c_str()));
            }
        }
        out.put("\n");
    }
    out.put("\n\n");
}

void writeProcedures(WorkFile* ctx, const File& out) {
    DBSegment* s = DBsegmentFromID(ctx, SEG_DRAWING_AIDS);
    if (!s || !DBfirstPlanOfSegment(s)) return;
    DBObject* store = DBobjectFromID2(s, kProcedureStore, 0);
    if (!store) return;
    // The characters handed to the conversion as its set, closed by a NUL like any C string.
    const char set[] = {'\n', '\r', '\x1b', '\t', '\0'};
    for (DBInfo* e = DBfirstInfoElementOfObject(store); e; e = DBnextInfoElementOfObject(e)) {
        InfoSettings record{};
        if (DBreturnInfoSettings(e, &record, 2) != 0) continue;
        out.put(format("\033DefineProcedure %s /SILENT\n", record.name));
        char* converted = nullptr;
        // The stored value need not end with a NUL, so strnlen stops at valueLength at the latest,
        // and the copy gives the conversion a terminated text.
        std::string value(static_cast<const char*>(record.value) ? static_cast<const char*>(record.value) : "",
                          record.value ? strnlen(static_cast<const char*>(record.value), record.valueLength) : 0);
        // If the conversion fails, the DefineProcedure line still stands, followed by an empty
        // line in place of the body.
        if (SYSconvertToSpecialText(&converted, value.c_str(), "", set) == 0 && converted)
            out.put(std::string(converted, std::strlen(converted)));
        out.put("\n");
        Free(converted);
        Free(record.value);
        Free(record.name);
    }
}

void writeCharacterTables(WorkFile* ctx, const File& out) {
    DBSegment* s = DBsegmentFromID(ctx, SEG_CHARACTER_TABLES);
    if (!s) return;
    for (DBPlan* p = DBfirstPlanOfSegment(s); p; p = DBnextPlanOfSegment(p)) {
        std::string name = planName(p);
        // Only plans whose name starts with a digit are written; the test for an empty name must
        // come first, as name[0] is read next.
        if (name.empty() || name[0] < '0' || name[0] > '9') continue;
        // The written block first stores the name of the open plan in its own variable plan,
        // because New opens another one; its last lines select the stored plan again.
        out.put("\033Begin\n\033Declare plan\n\033Value plan DBquery($name from open plan /noq)\n");
        // An older plan of the same name and type is deleted first, with "j" as the answer. The
        // lines after New, beginning with the name, are its answers, and their 65532 must match
        // the TYP in the delete line.
        out.put(format("\033DeletePlan \"NAM/%s\" TYP/65532\nj\n\033New /NODELETE\n", name.c_str()));
        out.put(name + "\nRUZ\n1\n65532\n1\n1\n0 0 1 1\n");
        auto* item = reinterpret_cast<DBItem*>(p);
        // The records are walked from last to first, so the MHD lines stand in reverse of the
        // stored order.
        for (DBInfoRecord* r = DBlastInformationRecord(item); r; r = DBprevInformationRecord(r)) {
            char label[200] = "", text[200] = "";
            // The lengths go in as buffer sizes and the text length comes back changed, so both
            // are set anew for each record.
            int labelLength = sizeof label, textLength = sizeof text;
            if (DBreturnInformationRecord(r, label, &labelLength, text, &textLength) != 0) continue;
            label[sizeof label - 1] = '\0';
            // A returned length from 0 to 199 marks the end of the text; any other value cuts at
            // the last byte, so 12 ends it at text[12] and 200 at text[199].
            text[textLength >= 0 && textLength < static_cast<int>(sizeof text) ? textLength : sizeof text - 1] = '\0';
            out.put(format("\033MHD \"LBL/%s\" \"TXT/%s\" /FORCE\n", label, text));
        }
        out.put("\033ClosePlan\n\033SelectPlan\n%%input(Value(plan))\n\033End\n\n\n");
    }
}

} // namespace

extern "C" {

// Returns 0 after help or a complete save, and 1 when the file cannot be opened or written.
TERVALO_EXPORT CommandResult SaveSettings(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "SaveSettings", 1, helpStyle(ctx));
        return 0;
    }
    std::string name;
    if (const char* given = SYSgetNormalArg(argc, argv, 1)) {
        name = given; // MULTIFILE is accepted with a name and changes nothing
    } else {
        SYSmessageEx(ctx, "SaveSet", 3, MSG_REPORT);
        char answer[301] = "";
        if (IOgetText(ctx, answer, sizeof answer) < 0) answer[0] = '\0';
        // An empty answer and a failed input both lead to the default name.
        name = *answer ? answer : "defaultSettings";
    }
    File out{util_openInVariableDir(ctx, name.c_str(), "w", "PLM$BATCH", ".CMD", kBatchDirectory)};
    if (!out.f) {
        IOinformation(DBgetIOpipes(ctx), "Datei konnte nicht erzeugt werden", "Fehler", 0, "", 0);
        return 1;
    }
    bool all = !SYShasSwitch(argc, argv, "CHOOSE");
    // Without CHOOSE every section is written and section switches have no effect. "/CHOOSE /VARS
    // /GDV" writes variables and register, while "/CHOOSE" alone leaves just the flag line below.
    // The order in the file follows the calls, not the switches.
    auto chosen = [&](const char* section) { return all || SYShasSwitch(argc, argv, section); };
    out.put("AnyModify global flag 25 1\n");
    if (chosen("VARS")) writeVariables(ctx, out, 8);
    if (chosen("HIDDENVARS")) writeVariables(ctx, out, 4);
    if (chosen("GDV")) writeRegister(ctx, out);
    if (chosen("SYMBOLS")) writeTablePlans(ctx, out, SEG_SYMBOL_DEFINITIONS, "SY");
    if (chosen("SIGNATUR")) writeSignatures(ctx, out);
    if (chosen("TEXTTAB")) writeTablePlans(ctx, out, SEG_TEXT_TABLES, "TX");
    if (chosen("MENUES")) writeMenus(ctx, out);
    if (chosen("PROCS")) writeProcedures(ctx, out);
    if (chosen("FONTS")) writeCharacterTables(ctx, out);
    // Closing explicitly, rather than leaving it to the destructor, is what lets a failed write
    // reach the user; the file is not removed in that case.
    if (!out.close()) {
        IOinformation(DBgetIOpipes(ctx), "Datei konnte nicht geschrieben werden", "Fehler", 0, "", 0);
        return 1;
    }
    return 0;
}

} // extern "C"
