// Commands that only the area building session tests load: they make plans and objects with strings
// (link codes given), texts with all their keys, symbols and attributes, read many objects from a file,
// and dump the objects of the user's segments.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "akima.h"
#include "core.h"

namespace {
// Builds test objects from compact words and prints the state of the work file as text that a test
// can compare. GnPlan comes first, since it sets the open plan into which GnObj and GnLoad write
// through makeObject. That function takes each word apart with split, which keeps empty fields and
// returns at least one, so the first field can be read without a check. GnDump walks segments,
// plans, objects and their elements and prints what it finds, while the remaining commands print
// one result each. Output goes to the pipes of the context, and a command returns 0, or 1 when it
// refuses its arguments.
std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : text) {
        if (c == sep) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    out.push_back(cur);
    return out;
}

// One object of the open plan from its words: a name, keys (a,b,... or -) and parts
// S:dky:dka:x,y,c;...  T:dky:dka:font:size:x,y:text  Y:number:x,y  I:name=value
bool makeObject(WorkFile* ctx, const std::vector<std::string>& w) {
    DBPlan* plan = DBgetOpenPlan(ctx);
    if (!plan || w.size() < 2) return false;
    std::vector<int16_t> keys;
    // A dash leaves the list empty, so the object is made without keys.
    if (w[1] != "-")
        for (auto& k : split(w[1], ','))
            keys.push_back(static_cast<int16_t>(std::atoi(k.c_str())));
    DBObject* o = DBaddObject(plan, keys.data(), static_cast<int>(keys.size()));
    if (!o) return false;
    // The length includes the closing zero byte, so the stored value can be read back as a C
    // string, as GnDump does.
    if (w[0] != "-") DBaddInfo(o, "NAME", w[0].c_str(), static_cast<int>(w[0].size() + 1), 1);
    // The first refused part ends the work with false; the object and the parts added before it
    // stay in the plan.
    for (std::size_t i = 2; i < w.size(); ++i) {
        std::vector<std::string> f = split(w[i], ':');
        if (f[0] == "S" && f.size() >= 4) {
            DBString* s = DBaddString(o, 0, std::atoi(f[1].c_str()), std::atoi(f[2].c_str()));
            if (!s) return false;
            // A point needs x, y and a link code; a fourth number is its symbol, otherwise 0. In
            // 0,0,1;10,0,2,5 the second point has link code 2 and symbol 5. A semicolon at the end
            // makes an empty piece, which is refused.
            for (auto& p : split(f[3], ';')) {
                std::vector<std::string> v = split(p, ',');
                if (v.size() < 3) return false;
                double xyz[3] = {std::atof(v[0].c_str()), std::atof(v[1].c_str()), 0.0};
                int sym = v.size() > 3 ? std::atoi(v[3].c_str()) : 0;
                if (!DBaddPointExisting(s, xyz, std::atoi(v[2].c_str()), sym, 0, 0)) return false;
            }
        } else if (f[0] == "T" && f.size() >= 7) {
            std::vector<std::string> v = split(f[5], ',');
            if (v.size() < 2) return false;
            // The text may itself contain colons, so it is cut from the whole word behind the
            // sixth colon, not taken from f[6]. In T:3:4:1:2:5,6:a:b the first six fields with
            // their colons take 14 characters, which leaves a:b.
            std::size_t skip = 0;
            for (int k = 0; k < 6; ++k)
                skip += f[static_cast<std::size_t>(k)].size() + 1;
            std::string text = w[i].substr(skip);
            if (!DBaddText(o, std::atoi(f[1].c_str()), std::atof(v[0].c_str()), std::atof(v[1].c_str()), 0, 0,
                           0, std::atoi(f[2].c_str()), std::atoi(f[3].c_str()), std::atoi(f[4].c_str()), 0,
                           text.c_str(), nullptr, 0, 0))
                return false;
        } else if (f[0] == "Y" && f.size() >= 3) {
            std::vector<std::string> v = split(f[2], ',');
            if (v.size() < 2 || !DBaddSymbol(o, std::atoi(f[1].c_str()), std::atof(v[0].c_str()),
                                             std::atof(v[1].c_str()), 0, 0, 1))
                return false;
        } else if (f[0] == "I" && f.size() >= 2) {
            // Taken from the whole word, so that the value may hold colons, and cut at the first
            // equals sign: I:URL=a:b=c gives the name URL and the value a:b=c. The two fields
            // checked above ensure that two characters are there to skip.
            std::string rest = w[i].substr(2);
            std::size_t eq = rest.find('=');
            if (eq == std::string::npos) return false;
            std::string value = rest.substr(eq + 1);
            DBaddInfo(o, rest.substr(0, eq).c_str(), value.c_str(), static_cast<int>(value.size() + 1), 1);
        } else {
            return false;
        }
    }
    return true;
}
} // namespace

// GnPlan <name> [segment]: a selectable plan in the segment (default 100); it becomes the open plan.
TERVALO_EXPORT CommandResult GnPlan(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1) return 1;
    int number = argc > 1 ? std::atoi(argv[1]) : 100;
    // Segment and plan are looked up before they are made, so calling the command again with the
    // same name reopens the plan and adds to it.
    DBSegment* s = DBsegmentFromID(ctx, number);
    if (!s) s = DBaddSegment(ctx, number);
    DBPlan* p = s ? DBplanOfSegmentByName(s, argv[0]) : nullptr;
    if (s && !p) p = DBaddPlan(s, argv[0], 0, -1000, -1000, 1000, 1000, 1000, "", 1, 0, 0, 0, "", 0.0001);
    if (!p) return 1;
    DBmodifySegmentSelectability(s, 1);
    DBmodifySegmentSelectability(p, 1);
    DBsetOpenSegment(ctx, s);
    DBsetOpenPlan(ctx, p);
    return 0;
}

// GnObj <words>: one object of the open plan.
TERVALO_EXPORT CommandResult GnObj(int argc, char** argv, WorkFile* ctx) {
    // The arguments start with the object's name; the command's own name is not among them.
    return makeObject(ctx, std::vector<std::string>(argv, argv + argc)) ? 0 : 1;
}

// GnLoad <file>: one object per line of the file, written as the words of GnObj.
TERVALO_EXPORT CommandResult GnLoad(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1) return 1;
    std::ifstream in(argv[0]);
    if (!in) return 1;
    std::string line;
    long n = 0;
    while (std::getline(in, line)) {
        // Words are cut at white space, so a text or value in the file cannot contain blanks.
        std::istringstream ws(line);
        std::vector<std::string> w;
        std::string x;
        while (ws >> x)
            w.push_back(x);
        if (w.empty()) continue;
        // The first refused line stops the loading; objects of earlier lines remain.
        if (!makeObject(ctx, w)) {
            IOwprintf(DBgetIOpipes(ctx), "GnLoad: line %ld refused\n", n + 1);
            return 1;
        }
        ++n;
    }
    return 0;
}

// GnDump [segment]: the objects of the user's segments (or of one), each with its plan, keys and elements.
TERVALO_EXPORT CommandResult GnDump(int argc, char** argv, WorkFile* ctx) {
    int only = argc > 0 ? std::atoi(argv[0]) : -1;
    IOPipes* io = DBgetIOpipes(ctx);
    IOwprintf(io, "dump:\n");
    for (DBSegment* s = DBfirstSegment(ctx); s; s = DBnextSegment(s)) {
        int number = DBidFromSegment(s);
        // Segments numbered 65000 and above are left out even when asked for by number; a negative
        // argument works like none and dumps all the others.
        if (number >= 65000 || (only >= 0 && number != only)) continue;
        for (DBPlan* p = DBfirstPlanOfSegment(s); p; p = DBnextPlanOfSegment(p)) {
            PlanSettings ps{};
            DBreturnPlanSettings(p, &ps);
            for (DBObject* o = DBfirstObjectOfPlan(p); o; o = DBnextObjectOfPlan(o)) {
                ObjectSettings os{};
                DBreturnObjectSettings(o, &os);
                if (os.flagWord & 0x04) continue;
                int16_t keys[100];
                // Goes in as the room in keys and is then used as the number of keys to print.
                int n = 100;
                DBreturnObjectKeys(o, &n, keys);
                IOwprintf(io, "object %d %s %s dir=%s keys:", number, ps.name, ps.name[0] ? "" : "-",
                          ps.directory);
                for (int i = 0; i < n; ++i)
                    IOwprintf(io, " %d", keys[i]);
                IOwprintf(io, "\n");
                for (DBInfo* i = DBfirstInfoElementOfObject(o); i; i = DBnextInfoElementOfObject(i)) {
                    InfoSettings is{};
                    if (DBreturnInfoSettings(i, &is, 2) != 0) continue;
                    IOwprintf(io, "info %s=%s\n", is.name ? is.name : "",
                              is.value ? static_cast<const char*>(is.value) : "");
                    // Name and value belong to the caller after the call and are released once
                    // printed; either may be null, which prints as empty.
                    Free(is.name);
                    Free(is.value);
                }
                for (DBString* st = DBfirstStringElementOfObject(o); st;
                     st = DBnextStringElementOfObject(st)) {
                    StringSettings ss{};
                    DBreturnStringSettings(st, &ss);
                    // The casts print the keys as signed 16-bit numbers, so 65531 appears as -5.
                    IOwprintf(io, "string %d %d:", static_cast<int16_t>(ss.dky),
                              static_cast<int16_t>(ss.dka));
                    for (DBPoint* q = DBfirstPointOfString(st); q; q = DBnextPointOfString(q)) {
                        PointSettings qs{};
                        DBreturnPointSettings(q, &qs);
                        // 17 significant digits identify a double exactly, so a coordinate that
                        // differs in its last bit shows in the dump; 0.1 prints as
                        // 0.10000000000000001.
                        IOwprintf(io, " %.17g %.17g %d %d %d", qs.x, qs.y, qs.linkCode, qs.pointSymbol,
                                  qs.pointClass);
                    }
                    IOwprintf(io, "\n");
                }
                for (DBText* t = DBfirstTextElementOfObject(o); t; t = DBnextTextElementOfObject(t)) {
                    TextSettings ts{};
                    DBreturnTextSettings(t, &ts);
                    // The text comes as a separate copy that must be freed, unlike the settings,
                    // which live on the stack.
                    char* c = DBreturnTextString(t);
                    IOwprintf(io, "text %d %d %d %d %.17g %.17g: %s\n", static_cast<int16_t>(ts.dky),
                              static_cast<int16_t>(ts.dka), static_cast<int16_t>(ts.font),
                              static_cast<int16_t>(ts.size), ts.x, ts.y, c ? c : "");
                    Free(c);
                }
                for (DBSymbol* y = DBfirstSymbolElementOfObject(o); y; y = DBnextSymbolElementOfObject(y)) {
                    SymbolSettings ys{};
                    DBreturnSymbolSettings(y, &ys);
                    IOwprintf(io, "symbol %d %.17g %.17g\n", ys.number, ys.x, ys.y);
                }
            }
        }
    }
    IOwprintf(io, "end dump\n");
    return 0;
}

// GnSelCount: the number of selected objects.
TERVALO_EXPORT CommandResult GnSelCount(int, char**, WorkFile* ctx) {
    IOwprintf(DBgetIOpipes(ctx), "selected: %d\n", DBcountSelectedObjects(ctx));
    return 0;
}

// GnRun <command line>: runs it and prints its result.
TERVALO_EXPORT CommandResult GnRun(int argc, char** argv, WorkFile* ctx) {
    std::string line;
    // The arguments are joined by single blanks; quotes or wider gaps of the original line are not
    // restored.
    for (int i = 0; i < argc; ++i)
        line += (i ? " " : "") + std::string(argv[i]);
    CommandResult r = SYSdispatchBefehl(ctx, line.c_str());
    // A result is either a number or a text. A text prints as -99 and is then freed here, since
    // the result itself is the pointer to it. GnRun returns 0 whatever the inner command gave, so
    // a failure is seen only in the printed line.
    IOwprintf(DBgetIOpipes(ctx), "result: %d\n", CR_isText(r) ? -99 : CR_number(r));
    if (CR_isText(r)) Free(reinterpret_cast<void*>(r));
    return 0;
}

// GnVar <name>: prints a core variable's text.
TERVALO_EXPORT CommandResult GnVar(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1) return 1;
    // Starts empty, so that there is a valid string to print even if nothing is written to it.
    char value[512] = "";
    DBgetVariableText(ctx, argv[0], value, "(none)", 8);
    IOwprintf(DBgetIOpipes(ctx), "var %s=%s\n", argv[0], value);
    return 0;
}

// GnAkima <position> <t,t,...> <x,y> <x,y> ...: the Akima piece of the window that ends at the position,
// evaluated at each t.
TERVALO_EXPORT CommandResult GnAkima(int argc, char** argv, WorkFile* ctx) {
    if (argc < 3) return 1;
    std::vector<double> x, y;
    // Points start at the third argument and must have exactly two numbers: 1,2 is taken, 1,2,3
    // refuses the command.
    for (int i = 2; i < argc; ++i) {
        std::vector<std::string> v = split(argv[i], ',');
        if (v.size() != 2) return 1;
        x.push_back(std::atof(v[0].c_str()));
        y.push_back(std::atof(v[1].c_str()));
    }
    AkimaState state{};
    // Fills the state that each evaluation below reads, so the evaluations run only when rc is 0.
    // Any other rc is printed, and the command still returns 0.
    int rc = GEOakimaParameter(x.data(), y.data(), static_cast<int>(x.size()), std::atoi(argv[0]), &state);
    IOPipes* io = DBgetIOpipes(ctx);
    IOwprintf(io, "akima %d\n", rc);
    if (rc == 0)
        for (auto& t : split(argv[1], ',')) {
            double px = 0, py = 0;
            GEOakimaInterpolation(&state, std::atof(t.c_str()), &px, &py);
            IOwprintf(io, "akima point %.17g %.17g\n", px, py);
        }
    return 0;
}
