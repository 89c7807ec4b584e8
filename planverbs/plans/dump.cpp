// WriteDump: the selected objects, with keys, elements, points and attributes, and the open segment and plan
// written into a dump file (".DBD") in the result directory; each line's format is a text of the message
// store (section "DBD" for the body, "DUMP" for head and end), its arguments fixed here. The result-file
// services open, head and close such report files. DumpToScreen and DumpToFile hand the whole tree to the
// core's own dump.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core.h"
#include "plans/link_codes.h"
#include "plans/objects/objects_common.h"
#include "plans/result_files.h"
#include "support/files.h"

using tervalo::objects::format;

namespace {
// The text is complete once `format` returns and goes out through `fputs`, so a percent sign in an
// object's text or a plan name is written as it stands. Write errors are not looked at here; they
// stay on the stream until plan_closeResultFile asks for them.
template <class... A> void line(std::FILE* f, const char* section, int number, const A&... args) {
    std::string t = format(section, number, args...);
    std::fputs(t.c_str(), f);
    std::fputc('\n', f);
}
} // namespace

// The checks run from plan to selection to file, so no file is created when there is nothing to
// dump. On true the caller owns the open stream and must hand it to plan_closeResultFile; on false
// the reason has been reported and `*file` is null.
bool plan_openResultFile(WorkFile* ctx, std::FILE** file, const char* extension, DBObject** first,
                         DBPlan** plan) noexcept {
    *file = nullptr;
    *plan = DBgetOpenPlan(ctx);
    if (!*plan) {
        SYSerrorMessage(ctx, ERR_NO_PLAN);
        return false;
    }
    *first = DBfirstObjectOfSelectionList(ctx);
    if (!*first) {
        SYSerrorMessage(ctx, ERR_NO_OBJECT);
        return false;
    }
    // Zeroed first because the result of the settings call is not looked at.
    PlanSettings s{};
    DBreturnPlanSettings(*plan, &s, 1);
    std::string name = util_reportName(std::string(s.name, strnlen(s.name, sizeof s.name)), extension);
    char opened[1024] = "";
    *file = util_openInVariableDir(ctx, name.c_str(), "w", "PLM$RESULT", extension, 18, opened);
    if (!*file) {
        SYSmessageEx(ctx, "DUMP", 105, MSG_WARNING, nullptr, static_cast<const char*>(s.name));
        return false;
    }
    SYSmessageEx(ctx, "DUMP", 1, MSG_REPORT, nullptr, static_cast<const char*>(opened));
    SYSmessageEx(ctx, "DUMP", 4, MSG_REPORT);
    return true;
}

void plan_writeResultHead(const char* word, std::FILE* file) noexcept {
    line(file, "DUMP", 11, word);
}

// A null stream counts as closed, and `*file` is nulled at the end, so a second call does no harm
// and returns true. The result tells whether everything written since the opening reached the
// file.
bool plan_closeResultFile(std::FILE** file) noexcept {
    if (!*file) return true;
    line(*file, "DUMP", 99);
    // `ferror` has to be read before `fclose`, which ends the stream's life. It comes after the
    // end line, so a failure in that line counts too.
    bool ok = !std::ferror(*file);
    // `fclose` stands left of `&&` so that it runs even after an earlier write error. Its own
    // result matters because buffered text may fail, on a full disk for instance, no sooner than
    // this last flush.
    ok = std::fclose(*file) == 0 && ok;
    *file = nullptr;
    return ok;
}

namespace {

const char* typeName(int kind) {
    switch (kind) {
    case 1:
        return "TEXT";
    case 2:
        return "BLOB";
    case 3:
        return "SHORT";
    case 4:
        return "USHORT";
    case 5:
        return "LONG";
    case 6:
        return "ULONG";
    case 7:
        return "BYTE";
    case 10:
        return "DOUBLE";
    case 33:
        return "TEXTARRAY";
    case 129:
        return "TEXT_FILE";
    case 130:
        return "BLOB_FILE";
    default:
        return "*";
    }
}

// The value is an untyped buffer, so it is copied rather than read through a cast pointer, which
// would need the right alignment. A buffer shorter than T gives 0: two bytes read as `int32_t`
// yield 0, not half a number.
template <class T> T valueAs(const InfoSettings& r) {
    T v{};
    if (r.value && r.valueLength >= sizeof v) std::memcpy(&v, r.value, sizeof v);
    return v;
}

// Info elements whose settings cannot be read leave no line. Otherwise the kind picks the text of
// the line: 36 for words, 37 for whole numbers, 38 for doubles.
void writeInfo(std::FILE* f, DBInfo* info) {
    InfoSettings r{};
    if (DBreturnInfoSettings(info, &r, 1) != 0) return;
    const char* name = r.name ? r.name : "";
    switch (r.kind) {
    case 1: {
        // The length is bounded by `valueLength`, so a text without a closing zero byte is not
        // read past its end. A null value becomes an empty text.
        std::string v(r.value ? static_cast<const char*>(r.value) : "",
                      r.value ? strnlen(static_cast<const char*>(r.value), r.valueLength) : 0);
        line(f, "DBD", 36, name, v.c_str(), typeName(r.kind));
        break;
    }
    case 3:
        // The integer kinds are read in their own width and sign and then widened to `long`, so
        // that text 37 serves them all. The bytes of -5 give -5 here but 65531 under kind 4.
        line(f, "DBD", 37, name, static_cast<long>(valueAs<int16_t>(r)), typeName(r.kind));
        break;
    case 4:
        line(f, "DBD", 37, name, static_cast<long>(valueAs<uint16_t>(r)), typeName(r.kind));
        break;
    case 5:
        line(f, "DBD", 37, name, static_cast<long>(valueAs<int32_t>(r)), typeName(r.kind));
        break;
    case 6:
        line(f, "DBD", 37, name, static_cast<long>(valueAs<uint32_t>(r)), typeName(r.kind));
        break;
    case 7:
        line(f, "DBD", 37, name, static_cast<long>(valueAs<uint8_t>(r)), typeName(r.kind));
        break;
    case 10:
        line(f, "DBD", 38, name, valueAs<double>(r), typeName(r.kind));
        break;
    default:
        // Kinds without a branch of their own, such as 2, 33, 129 and 130, show their type name
        // but not their content.
        line(f, "DBD", 36, name, "HIDDEN", typeName(r.kind));
        break;
    }
    // Name and value belong to this function after a successful call. They are freed last because
    // `name` may point into `r.name`.
    Free(r.name);
    Free(r.value);
}

void writeObject(std::FILE* f, DBObject* o, int number) {
    line(f, "DBD", 20, number);
    int count = 0;
    // The first call, without a buffer, asks for the count; the second fills the vector sized from
    // it. The keys are then written from last to first.
    DBreturnObjectKeys(o, &count, nullptr);
    std::vector<int16_t> keys(static_cast<std::size_t>(std::max(count, 0)));
    if (count > 0 && DBreturnObjectKeys(o, &count, keys.data()) == 0)
        for (auto k = keys.rbegin(); k != keys.rend(); ++k)
            line(f, "DBD", 21, static_cast<int>(*k));
    // `element` runs on across the three kinds: with two strings, one symbol and one text the
    // numbers are 1, 2, 3 and 4. The other counters feed the totals line.
    int element = 1, strings = 0, symbols = 0, texts = 0;
    for (DBString* s = DBfirstStringElementOfObject(o); s;
         s = DBnextStringElementOfObject(s), ++element, ++strings) {
        StringSettings ss{};
        DBreturnStringSettings(s, &ss, 1);
        line(f, "DBD", 30, element, static_cast<int>(ss.dky), static_cast<int>(ss.dka));
        for (DBPoint* p = DBfirstPointOfString(s); p; p = DBnextPointOfString(p)) {
            PointSettings ps{};
            // A point that cannot be read is left out, whereas strings, symbols and texts are
            // listed whatever their settings call returns.
            if (DBreturnPointSettings(p, &ps, 1) != 0) continue;
            line(f, "DBD", 31, tervalo::plans::linkLetter(ps.linkCode, "*"), static_cast<int>(ps.pointClass),
                 static_cast<int>(ps.pointSymbol), ps.x, ps.y, ps.z);
        }
    }
    for (DBSymbol* y = DBfirstSymbolElementOfObject(o); y;
         y = DBnextSymbolElementOfObject(y), ++element, ++symbols) {
        SymbolSettings s{};
        DBreturnSymbolSettings(y, &s, 1);
        line(f, "DBD", 32, element, static_cast<int>(s.number), static_cast<double>(s.angle),
             static_cast<double>(s.scale), s.x, s.y, s.z);
    }
    for (DBText* t = DBfirstTextElementOfObject(o); t; t = DBnextTextElementOfObject(t), ++element, ++texts) {
        TextSettings s{};
        DBreturnTextSettings(t, &s, 1);
        char content[1024] = "";
        DBreturnTextString(t, content, sizeof content);
        // Modes 1 to 3 are worded by texts 50 to 52 (mode 2 gives 49 + 2 = 51); other values show
        // as "*".
        std::string mode = s.mode >= 1 && s.mode <= 3 ? format("DBD", 49 + s.mode) : "*";
        line(f, "DBD", 33, element, static_cast<int>(s.dky), static_cast<int>(s.dka),
             static_cast<int>(s.font), mode.c_str(), static_cast<double>(s.angle),
             static_cast<double>(s.beta), s.x, s.y, s.z, static_cast<int>(s.size),
             static_cast<int>(std::strlen(content)), static_cast<const char*>(content));
    }
    // The sum equals the number of the last element written, or 0 for an object without elements.
    line(f, "DBD", 34, strings, symbols, texts, strings + symbols + texts);
    line(f, "DBD", 35);
    for (DBInfo* i = DBfirstInfoElementOfObject(o); i; i = DBnextInfoElementOfObject(i))
        writeInfo(f, i);
}

} // namespace

TERVALO_EXPORT CommandResult WriteDump(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "DBD", 1, MSG_HELP_CONSOLE);
        return 0;
    }
    std::FILE* f = nullptr;
    DBObject* first = nullptr;
    DBPlan* plan = nullptr;
    // The open function has already reported why it failed, so the command just ends with 1.
    if (!plan_openResultFile(ctx, &f, ".DBD", &first, &plan)) return 1;
    plan_writeResultHead("DUMP", f);
    if (!SYShasSwitch(argc, argv, "NOSEGMENT")) {
        SegmentSettings s{};
        DBSegment* seg = DBgetOpenSegment(ctx);
        // Without an open segment the line is left out; that is no error.
        if (seg && DBreturnSegmentSettings(seg, &s, 1) == 0) line(f, "DBD", 11, static_cast<int>(s.number));
    }
    if (!SYShasSwitch(argc, argv, "NOPLAN")) {
        PlanSettings p{};
        DBreturnPlanSettings(plan, &p, 1);
        // The eighth value is the longer side of the plan: a range from (0, 0) to (400, 250) gives
        // 400.
        line(f, "DBD", 12, static_cast<const char*>(p.name), static_cast<int>(p.version), p.xmin, p.ymin,
             p.xmax, p.ymax, p.scale, std::max(p.xmax - p.xmin, p.ymax - p.ymin), p.resolution);
        for (DBInfoRecord* r = DBfirstInformationRecord(plan); r; r = DBnextInformationRecord(r)) {
            char name[256] = "", data[256] = "";
            // The lengths go in by address and are set anew for each record, so what one call
            // leaves in them cannot limit the next. 255 keeps the last byte of each buffer free
            // for the closing zero set below.
            int n = 255, d = 255;
            DBreturnInformationRecord(r, name, &n, data, &d);
            name[255] = data[255] = 0;
            line(f, "DBD", 13, static_cast<const char*>(name), static_cast<const char*>(data));
        }
    }
    int number = 0;
    for (DBObject* o = first; o; o = DBnextObjectOfSelectionList(o))
        writeObject(f, o, ++number);
    // After the loop `number` is both the number of the last object and the count of objects
    // written.
    line(f, "DBD", 22, number);
    // A dump that could not be written whole is not reported as written.
    if (!plan_closeResultFile(&f)) {
        // The file is closed at this point even though writing failed; the command reports the
        // error and returns 1.
        SYSerrorMessage(ctx, ERR_WRITE);
        return 1;
    }
    return 0;
}

TERVALO_EXPORT CommandResult DumpToScreen(int, char**, WorkFile* ctx) {
    DBdumpRoot(ctx, 1);
    return 0;
}

TERVALO_EXPORT CommandResult DumpToFile(int, char**, WorkFile* ctx) {
    DBfileDumpRoot(ctx, 1);
    return 0;
}
