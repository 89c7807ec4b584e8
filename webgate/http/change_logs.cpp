// Change logs and templates (change_logs.h).
//
// The templates' instructions run commands of the session: they are the job of a template, so the files
// must come from folders that web clients cannot write (the file services serve them read-only).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "change_logs.h"

#include "support/files.h"

namespace webgate {

namespace {

// Keeps two records of changes, a plain text log and a table of attribute changes, and separately
// fills in templates. The table is created on demand: a failed insert leads to the create
// statements and one more insert. Template expansion copies the literal text and hands each
// instruction to the instruction runner, which appends to the same output buffer, so results land
// where their instruction stood. Both work on the caller's work file under one core lock.
constexpr const char* kCreateList =
    "CREATE TABLE Fehlerliste(LFNR INTEGER PRIMARY KEY AUTOINCREMENT, ID TEXT, X_Koordinate ,Y_Koordinate ,"
    "Beschreibung TEXT, STATUS TEXT, MsgArt TEXT, Datei TEXT, Zeile TEXT, Titel TEXT, Starttext TEXT, ObjText "
    "TEXT, Username TEXT, Rechnername TEXT)";
// The same table for servers whose SQL has neither AUTOINCREMENT nor columns without a type (PostgreSQL).
constexpr const char* kCreateListServer =
    "CREATE TABLE Fehlerliste(LFNR SERIAL PRIMARY KEY, ID TEXT, X_Koordinate TEXT, Y_Koordinate TEXT, "
    "Beschreibung TEXT, STATUS TEXT, MsgArt TEXT, Datei TEXT, Zeile TEXT, Titel TEXT, Starttext TEXT, ObjText "
    "TEXT, Username TEXT, Rechnername TEXT)";

int runStatement(ExtdbConnection* c, const char* sql, const ExtdbParam* params, int count) {
    return EXTDBexternQueryString(nullptr, c, sql, params, count, nullptr, nullptr, nullptr);
}

} // namespace

void svc_writeChangeLog(const char* text) {
    if (!text) return;
    std::FILE* f = util_openOnSearchPath("%PLM$WORKFILE%\\WebChange.log", "a", 0);
    if (!f) return;
    // The text is passed as an argument, not as the format, so percent signs in it are written as
    // they are.
    std::fprintf(f, "%s", text);
    std::fclose(f);
}

void svc_logAttributeChange(const char* time, const char* user, const char* plan, const char* id, const char*,
                            const char* attribute, const char* oldValue, const char* newValue) {
    ExtdbConnection* c = EXTDBgetConnection("Fehlerliste");
    if (!c) c = EXTDBgetConnection("Workfile");
    if (!c) return;
    // Packs four values into one column, in the order attribute, old, new, time: "Height", "3",
    // "4" and "12:00" become "Height;3;4;12:00". A null value leaves its place empty, so the
    // positions stay the same.
    std::string description = std::string(attribute ? attribute : "") + ";" + (oldValue ? oldValue : "") + ";" +
                              (newValue ? newValue : "") + ";" + (time ? time : "");
    // The order must follow the placeholders of the insert below: ID, Beschreibung, MsgArt, Datei,
    // Titel, Username. The entries hold bare pointers, so `description` has to outlive both
    // inserts.
    const ExtdbParam params[] = {{id ? id : "", 0},       {description.c_str(), 0}, {"Hint", 0},
                                 {plan ? plan : "", 0},   {"Attr-Change", 0},       {user ? user : "", 0}};
    const char* insert =
        "INSERT INTO Fehlerliste (ID, X_Koordinate, Y_Koordinate, Beschreibung, MsgArt, Datei, Titel, Username) "
        "VALUES (?, '0', '0', ?, ?, ?, ?, ?)";
    if (runStatement(c, insert, params, 6) == 0) return;
    // The second form is tried only when the first is rejected. If the insert failed for another
    // reason than a missing table, the creates change nothing useful and the repeated insert
    // decides.
    if (runStatement(c, kCreateList, nullptr, 0) != 0) runStatement(c, kCreateListServer, nullptr, 0);
    runStatement(c, insert, params, 6);
}

void svc_runTemplateInstruction(const char* instruction, MemText* output, WorkFile* ctx) {
    const char* p = instruction;
    while (*p && static_cast<unsigned char>(*p) <= 32) ++p;
    if (std::strncmp(p, "begin", 5) == 0) {
        DBmakeBlock(ctx, 2);
    } else if (std::strncmp(p, "end", 3) == 0) {
        DBObject* block = DBgetInitial(ctx, 1);
        // Deletes only when the two lookups answer different objects; an "end" for which both
        // answer the same one leaves it in place.
        if (block && block != DBgetInitial(ctx, 2)) DBdeleteObjectReal(block);
    } else if (std::strncmp(p, "exec", 4) == 0) {
        // Skips the keyword and one separator: "exec Foo" runs "Foo", a bare "exec" runs an empty
        // line. The result is freed unread, which is the difference from "out".
        CR_free(SYSdispatchBefehlsSequenzEx(ctx, std::strlen(p) > 5 ? p + 5 : "", 0));
    } else if (std::strncmp(p, "out", 3) == 0) {
        CommandResult r = SYSdispatchBefehlsSequenzEx(ctx, std::strlen(p) > 4 ? p + 4 : "", 0);
        if (CR_isText(r)) {
            SYSmemstrcat(output, CR_text(r));
        } else {
            SYSmemstrcat(output, std::to_string(CR_number(r)).c_str());
        }
        CR_free(r);
    } else if (std::strncmp(p, "version", 7) == 0) {
        VersionRecord v{};
        IOversion(&v);
        char text[64];
        // The third part is printed less 96, and the minor part with two digits: 7, 3 and 98 give
        // "7.03.2".
        std::snprintf(text, sizeof text, "%d.%02d.%d", v.major, v.minor, v.third - 96);
        SYSmemstrcat(output, text);
    }
}

char* svc_expandTemplate(WorkFile* ctx, char* text) {
    MemText out = SYSmemMerkerMake();
    SYSmemstrcat(&out, "");
    if (text) {
        // Held for the whole expansion, so the instructions of one template run without another
        // holder of the lock in between.
        CoreLock lock;
        const char* rest = text;
        for (;;) {
            const char* start = std::strstr(rest, "<?mr ");
            if (!start) {
                SYSmemstrcat(&out, rest);
                break;
            }
            std::string before(rest, static_cast<std::size_t>(start - rest));
            SYSmemstrcat(&out, before.c_str());
            const char* end = std::strstr(start + 5, "?>");
            if (!end) break;  // an unclosed instruction drops the rest
            // For "A<?mr out x?>B" start is at 1 and end at 11, so the length is 11 - 1 - 5 = 5
            // and the instruction is "out x".
            std::string instruction(start + 5, static_cast<std::size_t>(end - start - 5));
            svc_runTemplateInstruction(instruction.c_str(), &out, ctx);
            // Continues in the source behind "?>"; what an instruction put out is not searched for
            // further instructions.
            rest = end + 2;
        }
        // Freed only here, because `rest`, `start` and `end` point into it.
        Free(text);
    }
    return out.text;
}

} // namespace webgate
