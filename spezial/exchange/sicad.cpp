// The exchange with Sicad: DumpToSicadDB writes the component structure of the selected objects as DBF and
// CSV tables, SicadNoDraw turns the NODRAW/DRAW records of imported Sicad lines into gaps and point flags,
// and SQDdecodeNumber decodes numbers of the SQD notation.
//
// The tables (under the prefix given by DATABASE):
//   komponents.dbf/.csv  one row per object and per line string, symbol and text of it
//   Details.dbf/.csv     one row per element: its object (MASTER), itself (SLAVE) and its number in the
//   object
// Identifiers are written as the unsigned 32-bit words they are, and "EB" (first key plus 65536 times the
// fourth) is wide enough for every pair of keys; keys are read as 0 to 65535.
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core.h"
#include "edit.h"
#include "exchange/exchange_common.h"

namespace spezial::exchange {
namespace {

// ---- DumpToSicadDB ----

struct Tables {
    // A slot stays null when its file could not be made or opened; putRow skips it and the
    // destructor has nothing to close for it.
    ExtdbTable* komponentsDbf = nullptr;
    ExtdbTable* komponentsCsv = nullptr;
    ExtdbTable* detailsDbf = nullptr;
    ExtdbTable* detailsCsv = nullptr;
    ~Tables() {
        for (ExtdbTable* t : {komponentsDbf, komponentsCsv, detailsDbf, detailsCsv})
            if (t) EXTDBclose(t);
    }
};

struct Value {
    const char* field;
    std::string text;
};

// A null table is skipped silently, so the remaining files are still written when one of them
// failed to open.
void putRow(ExtdbTable* t, const std::vector<Value>& values) {
    if (!t) return;
    ExtdbRow* row = EXTDBnewDataset(t);
    if (!row) return;
    for (const Value& v : values)
        EXTDBputField(t, row, v.field, v.text.c_str());
    EXTDBaddDataset(t, row);
}

std::string number(unsigned long v) {
    return std::to_string(v);
}

// One row of the komponents tables. The two id words are what the Details rows refer to, as SLAVE
// for an element and as MASTER for its object.
struct Component {
    uint32_t idFirst, idSecond;
    const char* etyp;
    unsigned long eb, st, sm;
};

void writeComponent(Tables& t, const Component& c) {
    std::vector<Value> v = {
        {"ENUM_H", number(c.idFirst)}, {"ENUM_L", number(c.idSecond)}, {"ETYP", c.etyp}, {"EB", number(c.eb)},
        {"ST", number(c.st)},          {"SM", number(c.sm)},           {"FILENR", "0"},  {"POSITION", "0"}};
    putRow(t.komponentsDbf, v);
    putRow(t.komponentsCsv, v);
}

// The master is the object's settings as read in dumpToSicadDB, so its id words equal those of the
// "OB" row written just before.
void writeDetail(Tables& t, const ObjectSettings& master, uint32_t slaveFirst, uint32_t slaveSecond,
                 long seq) {
    std::vector<Value> v = {{"SLAVE_H", number(slaveFirst)},
                            {"SLAVE_L", number(slaveSecond)},
                            {"MASTER_H", number(master.idFirst)},
                            {"MASTER_L", number(master.idSecond)},
                            {"SEQ", std::to_string(seq)}};
    putRow(t.detailsDbf, v);
    putRow(t.detailsCsv, v);
}

// Makes the file and ends its definition without keeping it open; the caller opens it again for
// appending. A failed field insert does not stop the loop, and EXTDBendCreateDatabase stands first
// in the last condition so that it runs even then.
bool createTable(const std::string& path, int kind,
                 const std::vector<std::pair<const char*, std::pair<char, int>>>& fields) {
    ExtdbTable* t = EXTDBcreateDatabase(path.c_str(), kind, 10);
    if (!t) return false;
    bool ok = true;
    for (const auto& [name, type] : fields)
        if (kind == 0 && EXTDBinsertField(t, name, type.first, type.second, 0) != 0) ok = false;
    return EXTDBendCreateDatabase(t) == 0 && ok;
}

CommandResult dumpToSicadDB(int argc, char** argv, WorkFile* ctx) {
    const char* prefix = SYShasValueSwitchText(argc, argv, "DATABASE");
    if (!prefix) {
        SYSerrorMessage(ctx, ERR_ARGUMENTS);
        return 1;
    }
    IOPipes* out = DBgetIOpipes(ctx);
    // The prefix is put in front of the file names without a separator: "out/" gives
    // "out/komponents.dbf", while "x_" gives "x_Details.csv".
    const std::string base = prefix;
    const std::string komponents = base + "komponents", details = base + "Details";
    const std::vector<std::pair<const char*, std::pair<char, int>>> komponentFields = {
        {"ENUM_H", {'N', 13}},   {"ENUM_L", {'N', 13}}, {"ETYP", {'C', 5}},
        {"EB", {'C', 10}},       {"ST", {'C', 5}},      {"SM", {'C', 5}},
        {"POSITION", {'N', 13}}, {"FILENR", {'N', 5}},  {"STUFE", {'N', 5}}};
    const std::vector<std::pair<const char*, std::pair<char, int>>> detailFields = {{"MASTER_H", {'N', 13}},
                                                                                    {"MASTER_L", {'N', 13}},
                                                                                    {"SLAVE_H", {'N', 13}},
                                                                                    {"SLAVE_L", {'N', 13}},
                                                                                    {"SEQ", {'N', 10}}};
    struct File {
        std::string path;
        int kind;
        const std::vector<std::pair<const char*, std::pair<char, int>>>* fields;
        ExtdbTable** slot;
    };
    // The files array below holds pointers to the slots of t, so t must be declared first and must
    // stay in place.
    Tables t;
    // The details files are opened with the spelling they were made with, so that a stale "details.dbf" of
    // another spelling is never written instead.
    const File files[] = {{komponents + ".dbf", 0, &komponentFields, &t.komponentsDbf},
                          {komponents + ".csv", 1, &komponentFields, &t.komponentsCsv},
                          {details + ".dbf", 0, &detailFields, &t.detailsDbf},
                          {details + ".csv", 1, &detailFields, &t.detailsCsv}};
    int opened = 0;
    for (const File& f : files) {
        if (createTable(f.path, f.kind, *f.fields))
            *f.slot = EXTDBopen(f.path.c_str(), EXTDB_APPEND, f.kind == 1 ? EXTDB_CSV : 0);
        if (*f.slot)
            ++opened;
        else
            SYSmessageEx(ctx, "DumpToSicadDB", 1, MSG_ERROR, nullptr, f.path.c_str());
    }
    // The export goes on with whatever tables did open and gives up only when there are none.
    if (opened == 0) return 1;

    for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o)) {
        // Preset to zero, so a key that the object does not have is written as 0.
        int16_t keys[6] = {0, 0, 0, 0, 0, 0};
        int count = 6;
        if (DBreturnObjectKeys(o, &count, keys) != 0) count = 0;
        int total = 0;
        // Asks for the number of keys without fetching them. An object with more than four is
        // reported but still written, with its first four keys.
        DBreturnObjectKeys(o, &total, nullptr);
        if (total > 4)
            IOwprintf(out, "Fehler DumpToSicadDB: mehr als 4 Schlüssel lassen sich nicht übertragen\n");
        // The step through uint16_t keeps the sign from spreading: a stored -1 becomes 65535,
        // where a direct cast to unsigned long would give a huge number.
        auto key = [&](int i) { return static_cast<unsigned long>(static_cast<uint16_t>(keys[i])); };
        ObjectSettings os{};
        DBreturnObjectSettings(o, &os);
        // EB packs two keys into one number: first key 5 and fourth key 2 give 5 + 2 * 65536 =
        // 131077. The largest pair gives 4294967295, which just fills the ten characters of the
        // field.
        writeComponent(t, {os.idFirst, os.idSecond, "OB", key(0) + 65536UL * key(3), key(1), key(2)});
        // Runs on through all three loops below, so numbers are unique within the object and
        // grouped by kind: two line strings, a symbol and a text get 1, 2, 3 and 4.
        long seq = 0;
        for (DBString* s = DBfirstStringElementOfObject(o); s; s = DBnextStringElementOfObject(s)) {
            StringSettings ss{};
            DBreturnStringSettings(s, &ss);
            writeComponent(t, {ss.idFirst, ss.idSecond, "LY", 0, ss.dky, ss.dka});
            writeDetail(t, os, ss.idFirst, ss.idSecond, ++seq);
        }
        for (DBSymbol* s = DBfirstSymbolElementOfObject(o); s; s = DBnextSymbolElementOfObject(s)) {
            SymbolSettings ss{};
            DBreturnSymbolSettings(s, &ss);
            writeComponent(t, {ss.idFirst, ss.idSecond, "SY", 0,
                               static_cast<unsigned long>(static_cast<uint16_t>(ss.number)), 0});
            writeDetail(t, os, ss.idFirst, ss.idSecond, ++seq);
        }
        for (DBText* x = DBfirstTextElementOfObject(o); x; x = DBnextTextElementOfObject(x)) {
            TextSettings ts{};
            DBreturnTextSettings(x, &ts);
            // Bit 0 of the flags decides between the two text types, "TA" when set and "TX" when
            // clear.
            writeComponent(t, {ts.idFirst, ts.idSecond, (ts.flags & 1) ? "TA" : "TX", 0, ts.dky, ts.dka});
            writeDetail(t, os, ts.idFirst, ts.idSecond, ++seq);
        }
    }
    return 0;
}

// ---- SicadNoDraw ----

void noDrawString(DBString* s, bool onlyFlags) {
    // Works out the new link codes in a copy first and writes to the points only in the last loop,
    // because the steps between look at neighbouring points in both directions. link[i] stands for
    // the line that ends at point i, and code 3 marks a gap.
    std::vector<DBPoint*> points;
    for (DBPoint* p = DBfirstPointOfString(s); p; p = DBnextPointOfString(p))
        points.push_back(p);
    const std::size_t n = points.size();
    std::vector<PointSettings> ps(n);
    std::vector<uint8_t> link(n);
    std::vector<bool> noDraw(n), draw(n);
    for (std::size_t i = 0; i < n; ++i) {
        DBreturnPointSettings(points[i], &ps[i]);
        link[i] = ps[i].linkCode;
        noDraw[i] = DBfindInformationRecord(points[i], "NODRAW") != nullptr;
        draw[i] = DBfindInformationRecord(points[i], "DRAW") != nullptr;
    }
    // Each NODRAW record flips the state, after the link of its own point has been settled. With
    // five points and NODRAW at 1 and 3, link[2] and link[3] become 3, while link[1] and link[4]
    // keep their codes.
    bool off = false; // the no-draw state
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0 && off) link[i] = 3;
        if (noDraw[i]) off = !off;
    }
    // A gap left open at the end is drawn again.
    if (off)
        for (std::size_t i = n; i-- > 1 && link[i] == 3;)
            link[i] = 1;
    // A DRAW point cancels the whole run of gaps that touches it, first backwards from its own
    // link, then forwards. With gaps at 2 and 3 and DRAW at point 2, both become 1. The backward
    // loop ends at index 1, since no line leads to point 0.
    for (std::size_t d = 0; d < n; ++d) {
        if (!draw[d]) continue;
        for (std::size_t i = d + 1; i-- > 1 && link[i] == 3;)
            link[i] = 1;
        for (std::size_t i = d + 1; i < n && link[i] == 3; ++i)
            link[i] = 1;
    }
    for (std::size_t i = 0; i < n; ++i) {
        PointSettings change = ps[i];
        // The class is built anew from the two records, 0x02 for NODRAW and 0x04 for DRAW, so
        // other bits of the old value are not carried over.
        change.pointClass = static_cast<uint8_t>((noDraw[i] ? 0x02 : 0) | (draw[i] ? 0x04 : 0));
        // The mask names the fields to be written. The link joins it only when it changed and
        // ONLY_PCL was not given; a point with neither change is not touched at all.
        uint32_t mask = PM_CLASS;
        if (!onlyFlags && link[i] != ps[i].linkCode) {
            change.linkCode = link[i];
            mask |= PM_LINK;
        }
        if (change.pointClass != ps[i].pointClass || (mask & PM_LINK))
            DBmodifyPointSettings(points[i], mask, &change);
    }
}

CommandResult sicadNoDraw(int argc, char** argv, WorkFile* ctx) {
    if (ex_helpAsked(argc, argv)) {
        SYSmessageEx(ctx, "SicadNoDraw", 1, ex_helpStyle(ctx));
        return 0;
    }
    bool onlyFlags = SYShasSwitch(argc, argv, "ONLY_PCL") != 0;
    // With SELECTIONLIST an empty selection is no error: the list stays empty and the command ends
    // with 0. Without the switch an open object is required.
    std::vector<DBObject*> objects;
    if (SYShasSwitch(argc, argv, "SELECTIONLIST")) {
        for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o))
            objects.push_back(o);
    } else if (DBObject* o = DBgetOpenObject(ctx)) {
        objects.push_back(o);
    } else {
        SYSerrorMessage(ctx, ERR_NO_OBJECT);
        return 1;
    }
    DBtransactionStartNamed(ctx, "SicadNoDraw");
    for (DBObject* o : objects) {
        if (!DBfirstStringElementOfObject(o)) continue;
        // Each object is handed to the transaction before its points are modified. Objects without
        // line strings were skipped above and do not enter it.
        DBtransactionKeepObject(ctx, o);
        for (DBString* s = DBfirstStringElementOfObject(o); s; s = DBnextStringElementOfObject(s))
            noDrawString(s, onlyFlags);
    }
    DBtransactionEnd(ctx);
    return 0;
}

// ---- SQDdecodeNumber ----

int hexValue(char c) {
    // Answers -1 for any other character, including the terminating zero, which is what stops the
    // digit loops of sqd_decodeNumber at the end of the text.
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes three notations, told apart by the first character after leading spaces: a digit starts
// a plain decimal number, Z a hexadecimal fixed-point number, X the bit pattern of a
// floating-point number. Null and any other start give 0.
double sqd_decodeNumber(const char* text) {
    if (!text) return 0;
    while (*text == ' ')
        ++text;
    if (std::isdigit(static_cast<unsigned char>(*text))) return std::strtod(text, nullptr);
    if (*text == 'Z') {
        // Must come before text[2] is looked at, which would otherwise lie behind the terminating
        // zero of a lone "Z".
        if (!text[1]) return 0;
        double sign = text[1] == 'C' ? -1.0 : 1.0;
        if (!std::isdigit(static_cast<unsigned char>(text[2]))) return 0; // no digit count: not an SQD number
        // The digit after the sign letter tells how many hexadecimal digits form the integer part;
        // those that follow are the fraction. "ZC1A8" has the sign -1, one integer digit A = 10
        // and the fraction 8/16, which gives -10.5.
        int n = text[2] - '0';
        const char* p = text + 3;
        uint64_t whole = 0;
        for (int i = 0; i < n && hexValue(*p) >= 0; ++i, ++p)
            whole = (whole << 4) | static_cast<uint64_t>(hexValue(*p));
        // The low 32 bits are read as a signed number, so eight digits FFFFFFFF count as -1,
        // before the sign letter is applied.
        double integer = static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(whole)));
        double fraction = 0, scale = 1;
        // Takes at most eight fraction digits; scale grows with each one, so "8" gives 8/16 and
        // "80" gives 128/256, both 0.5.
        for (int k = 0; k < 8 && hexValue(*p) >= 0; ++k, ++p) {
            fraction = fraction * 16 + hexValue(*p);
            scale *= 16;
        }
        return sign * (integer + fraction / scale);
    }
    if (*text == 'X') {
        std::string digits;
        for (const char* p = text + 1; *p && *p != ' ' && hexValue(*p) >= 0; ++p)
            digits += *p;
        if (digits.empty()) return 0;
        // Up to eight digits are the bits of a 32-bit float: "X3F800000" gives 1.0. The bits are
        // copied with memcpy because the number must be reinterpreted, not converted.
        if (digits.size() <= 8) {
            uint32_t bits = static_cast<uint32_t>(std::strtoul(digits.c_str(), nullptr, 16));
            float f;
            std::memcpy(&f, &bits, sizeof f);
            return f;
        }
        // More than eight digits make a double, the first eight as the high word and up to eight
        // more as the low word: "X3FF0000000000000" gives 1.0. Digits after the sixteenth are
        // ignored.
        uint64_t high = std::strtoull(digits.substr(0, 8).c_str(), nullptr, 16);
        uint64_t low = std::strtoull(digits.substr(8, 8).c_str(), nullptr, 16);
        uint64_t bits = (high << 32) | low;
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    return 0;
}

} // namespace

// Joins the decoded arguments into one text, one number per line with six decimals and no line
// break at the end; an argument "ZC1A8" yields "-10.500000".
CommandResult sqdDecode(int argc, char** argv) {
    if (argc <= 0) return 0;
    MemText m = SYSmemMerkerMake();
    for (int i = 0; i < argc; ++i) {
        // Large enough for the longest double that %lf can print, 309 digits before the point,
        // plus sign, point, six decimals, line break and terminating zero.
        char value[400];
        std::snprintf(value, sizeof value, "%s%lf", i ? "\n" : "", sqd_decodeNumber(argv[i]));
        SYSmemstrcat(&m, value);
    }
    // The text is detached before the collector is removed, since it is still needed for the
    // result.
    char* text = SYSmemDetach(&m);
    SYSmemMerkerRemove(&m);
    return text ? CR_fromText(text) : 0;
}

} // namespace spezial::exchange

TERVALO_EXPORT CommandResult DumpToSicadDB(int argc, char** argv, WorkFile* ctx) {
    return spezial::exchange::dumpToSicadDB(argc, argv, ctx);
}

TERVALO_EXPORT CommandResult SicadNoDraw(int argc, char** argv, WorkFile* ctx) {
    return spezial::exchange::sicadNoDraw(argc, argv, ctx);
}

// Works on the arguments alone and answers the numbers as its result text, so nothing in the work
// file is read or changed.
TERVALO_EXPORT CommandResult SQDdecodeNumber(int argc, char** argv, WorkFile* ctx) {
    (void)ctx;
    return spezial::exchange::sqdDecode(argc, argv);
}
