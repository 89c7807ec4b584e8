// Commands that only the table session tests load: they show what the tables put into the work file, read
// back through the core.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core.h"

namespace {

// The line is passed as an argument and not as the format, so a percent sign in it, as in the text
// %FLUR%, is printed as it stands.
void say(WorkFile* ctx, const std::string& line) {
    IOwprintf(DBgetIOpipes(ctx), "%s\n", line.c_str());
}

// Kind 0 means that the entry has no condition. The empty result lets the callers append it to
// every entry line without asking first.
std::string condition(const SignatureCondition& c) {
    if (!c.kind) return "";
    char b[200];
    std::snprintf(b, sizeof b, " if %s kind %d %d-%d %g-%g '%s'", c.name, c.kind, c.intLow, c.intHigh, c.realLow,
                  c.realHigh, c.text);
    return b;
}

} // namespace

// TestSignature slot: the slot's names and entries.
TERVALO_EXPORT CommandResult TestSignature(int argc, char** argv, WorkFile* ctx) {
    // argv holds only the arguments, without the command's name, so the slot is argv[0].
    if (argc < 1) return 1;
    int slot = std::atoi(argv[0]);
    char names[1000];
    DBsignaturGetTableName(ctx, slot, names);
    say(ctx, "slot " + std::to_string(slot) + " names '" + names + "' draw " +
                 std::to_string(DBgetParameterValueLong(ctx, 522, slot)) + " dlt " +
                 std::to_string(DBgetParameterValueLong(ctx, 525, slot)) + " sig " +
                 std::to_string(DBgetParameterValueLong(ctx, 526, slot)));
    char b[400];
    // The entries are counted from 1 and their number is not asked for: the first nonzero return
    // ends the list. The loops for areas and symbols below work the same way.
    for (int i = 1;; ++i) {
        DrawingkeyEntry e{};
        double pattern[16];
        // Gives the room in pattern and is passed by address. Declared inside the loop, it starts
        // at 16 for every entry, whatever the call before left in it.
        int n = 16;
        if (DBsignaturReturnDrawingkeyEntry(ctx, slot, i, &e, &n, pattern) != 0) break;
        // The casts show drawing keys as 0 to 65535; a key held as -1 in 16 bits prints as 65535.
        // Of the pattern only the count is printed.
        std::snprintf(b, sizeof b, "D%d keys %d-%d dky %u-%u type %d colour %08x size %d style %d sym %d %d %d "
                      "colno %d pattern %d",
                      i, e.keyFrom, e.keyTo, static_cast<uint16_t>(e.dkyFrom), static_cast<uint16_t>(e.dkyTo),
                      e.lineType, e.colour, e.size, e.style, e.symbol[0], e.symbol[1], e.symbol[2], e.colourNumber,
                      e.patternCount);
        say(ctx, b + condition(e.condition));
    }
    for (int i = 1;; ++i) {
        AreakeyEntry e{};
        // The two null pointers stand where the drawing key call takes the pattern and its length;
        // area lines print no pattern.
        if (DBsignaturReturnAreakeyEntry(ctx, slot, i, &e, nullptr, nullptr) != 0) break;
        std::snprintf(b, sizeof b, "A%d keys %d-%d dka %u-%u type %d colour %08x secondary %d hatch %d %d flags %x",
                      i, e.keyFrom, e.keyTo, static_cast<uint16_t>(e.dkaFrom), static_cast<uint16_t>(e.dkaTo),
                      e.lineType, e.colour, e.secondary, e.hatch1, e.hatch2, e.flags);
        say(ctx, b + condition(e.condition));
    }
    for (int i = 1;; ++i) {
        SymbolEntry e{};
        if (DBsignaturReturnSymbolEntry(ctx, slot, i, &e) != 0) break;
        std::snprintf(b, sizeof b, "S%d keys %d-%d symbols %d-%d target %d flags %d", i, e.keyFrom, e.keyTo,
                      e.symbolFrom, e.symbolTo, e.target, e.flags);
        say(ctx, b + condition(e.condition));
    }
    return 0;
}

// TestSegment number: the plans of a segment, their objects and what each object holds.
TERVALO_EXPORT CommandResult TestSegment(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1) return 1;
    DBSegment* s = DBsegmentFromID(ctx, std::atoi(argv[0]));
    if (!s) {
        // A missing segment is a result and not a failure: the command prints it and returns 0, so
        // that a session can check that a segment is absent.
        say(ctx, "segment " + std::string(argv[0]) + " missing");
        return 0;
    }
    char b[400];
    // Prints from the outside in: plan, object with its infos on one line, then the object's
    // strings, texts and symbols, each indented below it.
    for (DBPlan* p = DBfirstPlanOfSegment(s); p; p = DBnextPlanOfSegment(p)) {
        PlanSettings ps{};
        DBreturnPlanSettings(p, &ps, 1);
        say(ctx, std::string("plan ") + ps.name + " objects " + std::to_string(ps.objectCount));
        for (DBObject* o = DBfirstObjectOfPlan(p); o; o = DBnextObjectOfPlan(o)) {
            ObjectSettings os{};
            DBreturnObjectSettings(o, &os, 1);
            int16_t keys[8];
            // Goes in as the room in keys and comes back as the number found. Only the first key
            // is printed, or "-" if there is none.
            int nk = 8;
            DBreturnObjectKeys(o, &nk, keys);
            std::string line = "  object " + std::to_string(os.idSecond) + " key " + (nk > 0 ? std::to_string(keys[0]) : "-");
            for (DBInfo* i = DBfirstInfoElementOfObject(o); i; i = DBnextInfoElementOfObject(i)) {
                InfoSettings is{};
                if (DBreturnInfoSettings(i, &is, 2) != 0) continue;
                std::string value;
                const char* v = static_cast<const char*>(is.value);
                if (is.kind == 1 && v)
                    value = std::string(v, strnlen(v, is.valueLength));
                else if (v && is.valueLength == 2) {
                    int16_t x;
                    // Copying the bytes avoids reading a number through a pointer that may not be
                    // aligned for it.
                    std::memcpy(&x, v, 2);
                    value = std::to_string(x);
                } else if (v && is.valueLength == 4) {
                    int32_t x;
                    std::memcpy(&x, v, 4);
                    value = std::to_string(x);
                } else {
                    // Values of other lengths, and a null value, show only their size, which keeps
                    // raw bytes out of the output.
                    value = "<" + std::to_string(is.valueLength) + " bytes>";
                }
                line += std::string(" ") + (is.name ? is.name : "") + "=" + value;
                // Name and value belong to the caller after the read. They are released only now,
                // because v points into the value and the line had to copy both first.
                Free(is.name);
                Free(is.value);
            }
            say(ctx, line);
            for (DBString* st = DBfirstStringElementOfObject(o); st; st = DBnextStringElementOfObject(st)) {
                // The points are gathered into one line per string, since b is overwritten for
                // each point. Six significant digits hide tiny rounding differences: 1.0000001
                // prints as 1. The last number is the link code.
                std::string pts = "    string";
                for (DBPoint* pt = DBfirstPointOfString(st); pt; pt = DBnextPointOfString(pt)) {
                    PointSettings q{};
                    DBreturnPointSettings(pt, &q, 1);
                    std::snprintf(b, sizeof b, " (%.6g %.6g %d)", q.x, q.y, q.linkCode);
                    pts += b;
                }
                say(ctx, pts);
            }
            for (DBText* t = DBfirstTextElementOfObject(o); t; t = DBnextTextElementOfObject(t)) {
                char text[200];
                // The size of the buffer is passed along, so the length of the text read is
                // bounded by it.
                DBreturnTextString(t, text, sizeof text);
                TextSettings ts{};
                DBreturnTextSettings(t, &ts, 1);
                std::snprintf(b, sizeof b, "    text '%s' font %d size %d", text, ts.font, ts.size);
                say(ctx, b);
            }
            for (DBSymbol* sy = DBfirstSymbolElementOfObject(o); sy; sy = DBnextSymbolElementOfObject(sy)) {
                SymbolSettings ss{};
                DBreturnSymbolSettings(sy, &ss, 1);
                std::snprintf(b, sizeof b, "    symbol %d", ss.number);
                say(ctx, b);
            }
        }
    }
    return 0;
}

// TestTextLength font text: the length of a text line from the character widths of segment 65532.
TERVALO_EXPORT CommandResult TestTextLength(int argc, char** argv, WorkFile* ctx) {
    if (argc < 2) return 1;
    // The command takes the font first and the text second, while the call wants the text before
    // the font.
    double len = DBcalculateTextLen(DBsegmentFromID(ctx, SEG_CHARACTER_TABLES), argv[1], std::atoi(argv[0]));
    char b[100];
    std::snprintf(b, sizeof b, "length %.1f", len);
    say(ctx, b);
    return 0;
}
