// Commands that only the selection session tests load: they make plans and objects with keys, graphics and
// attributes, show the selection by the objects' names, and run a command showing its result with the names
// of the objects it refers to.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core.h"
#include "selection.h"

namespace {
std::string nameOf(DBItem* item) {
    DBObject* o = nullptr;
    if (DBreturnPointerTyp(item) == PT_OBJECT)
        o = static_cast<DBObject*>(item);
    else if (item)
        o = static_cast<DBObject*>(DBgetAnyOwner(item, PT_OBJECT));
    DBInfo* i = o ? DBinfoElementOfObjectByName(o, "NAME") : nullptr;
    InfoSettings r{};
    if (!i || DBreturnInfoSettings(i, &r, 2) != 0) return "?";
    std::string n = r.value ? static_cast<const char*>(r.value) : "?";
    Free(r.name);
    Free(r.value);
    if (DBreturnPointerTyp(item) == PT_STRING) n += ".s";
    return n;
}

std::vector<std::string> split(const char* text, char sep) {
    std::vector<std::string> out;
    std::string cur;
    for (const char* p = text; *p; ++p) {
        if (*p == sep) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += *p;
        }
    }
    out.push_back(cur);
    return out;
}
} // namespace

// StPlan <name> [segment] [OFF]: a plan in the segment (default 100), selectable unless OFF; it becomes the
// open plan and segment.
TERVALO_EXPORT CommandResult StPlan(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1) return 1;
    int number = argc > 1 ? std::atoi(argv[1]) : 100;
    DBSegment* s = DBsegmentFromID(ctx, number);
    if (!s) s = DBaddSegment(ctx, number);
    DBPlan* p = s ? DBplanOfSegmentByName(s, argv[0]) : nullptr;
    if (s && !p) p = DBaddPlan(s, argv[0], 0, -1000, -1000, 1000, 1000, 1000, "", 1, 0, 0, 0, "", 0.0001);
    if (!p) return 1;
    bool off = argc > 2 && std::strcmp(argv[2], "OFF") == 0;
    DBmodifySegmentSelectability(s, 1);
    DBmodifySegmentSelectability(p, off ? 0 : 1);
    DBsetOpenSegment(ctx, s);
    DBsetOpenPlan(ctx, p);
    return 0;
}

// StObj <name> <keys a,b,...|-> <part> ...: an object of the open plan named by its information element NAME.
// Parts: S:dky:dka:x,y,c;x,y,c... a string; T:dky:x,y:text a text; Y:number:x,y a symbol; I:name=value an
// information element. The object becomes the open object, its last string the open element.
TERVALO_EXPORT CommandResult StObj(int argc, char** argv, WorkFile* ctx) {
    DBPlan* plan = DBgetOpenPlan(ctx);
    if (!plan || argc < 2) return 1;
    std::vector<int16_t> keys;
    if (std::strcmp(argv[1], "-") != 0)
        for (auto& k : split(argv[1], ','))
            keys.push_back(static_cast<int16_t>(std::atoi(k.c_str())));
    DBObject* o = DBaddObject(plan, keys.data(), static_cast<int>(keys.size()));
    if (!o) return 1;
    DBaddInfo(o, "NAME", argv[0], static_cast<int>(std::strlen(argv[0]) + 1), 1);
    DBElement* last = nullptr;
    for (int i = 2; i < argc; ++i) {
        std::vector<std::string> f = split(argv[i], ':');
        if (f[0] == "S" && f.size() >= 4) {
            DBString* s = DBaddString(o, 0, std::atoi(f[1].c_str()), std::atoi(f[2].c_str()));
            if (!s) return 1;
            for (auto& p : split(f[3].c_str(), ';')) {
                std::vector<std::string> v = split(p.c_str(), ',');
                if (v.size() < 3) return 1;
                double xyz[3] = {std::atof(v[0].c_str()), std::atof(v[1].c_str()), 0.0};
                if (!DBaddPointExisting(s, xyz, std::atoi(v[2].c_str()), 0, 0, 0)) return 1;
            }
            last = s;
        } else if (f[0] == "T" && f.size() >= 4) {
            std::vector<std::string> v = split(f[2].c_str(), ',');
            if (v.size() < 2) return 1;
            std::string text = argv[i] + f[0].size() + f[1].size() + f[2].size() + 3;
            if (!DBaddText(o, std::atoi(f[1].c_str()), std::atof(v[0].c_str()), std::atof(v[1].c_str()), 0, 0,
                           0, 0, 0, 250, 0, text.c_str(), nullptr, text.find('%') != std::string::npos, 0))
                return 1;
        } else if (f[0] == "Y" && f.size() >= 3) {
            std::vector<std::string> v = split(f[2].c_str(), ',');
            if (v.size() < 2 || !DBaddSymbol(o, std::atoi(f[1].c_str()), std::atof(v[0].c_str()),
                                             std::atof(v[1].c_str()), 0, 0, 1))
                return 1;
        } else if (f[0] == "I" && f.size() >= 2) {
            std::string rest = argv[i] + 2;
            std::size_t eq = rest.find('=');
            if (eq == std::string::npos) return 1;
            std::string value = rest.substr(eq + 1);
            DBaddInfo(o, rest.substr(0, eq).c_str(), value.c_str(), static_cast<int>(value.size() + 1), 1);
        } else {
            return 1;
        }
    }
    DBsetOpenObject(ctx, o);
    DBsetOpenElement(ctx, last);
    return 0;
}

namespace {
DBObject* byName(WorkFile* ctx, const char* name) {
    for (DBObject* o = DBfirstObjectOfDB(ctx); o; o = DBnextObjectOfDB(o))
        if (nameOf(o) == name) return o;
    return nullptr;
}
} // namespace

// StPick <names>: exactly these objects become the selection, in this order.
TERVALO_EXPORT CommandResult StPick(int argc, char** argv, WorkFile* ctx) {
    std::vector<DBObject*> list;
    for (int i = 0; i < argc; ++i)
        if (DBObject* o = byName(ctx, argv[i])) list.push_back(o);
    return DBselectObjectsByObjectlist(ctx, SEL_NEW, list.data(), static_cast<int>(list.size()));
}

// StWithRefs <command> <words>: runs the command with every word that names an object replaced by the
// object's reference, and prints its result.
TERVALO_EXPORT CommandResult StWithRefs(int argc, char** argv, WorkFile* ctx) {
    std::string line;
    for (int i = 0; i < argc; ++i) {
        DBObject* o = i > 0 ? byName(ctx, argv[i]) : nullptr;
        char ref[32];
        if (o) SYSformatObjectRef(o, ref);
        line += (i ? " " : "") + std::string(o ? ref : argv[i]);
    }
    CommandResult r = SYSdispatchBefehl(ctx, line.c_str());
    IOwprintf(DBgetIOpipes(ctx), "result: %d\n", CR_isText(r) ? -99 : CR_number(r));
    if (CR_isText(r)) Free(reinterpret_cast<void*>(r));
    return 0;
}

// StMany <count> <key>: that many objects in the open plan, each a one-point string, named m0, m1, ...
TERVALO_EXPORT CommandResult StMany(int argc, char** argv, WorkFile* ctx) {
    DBPlan* plan = DBgetOpenPlan(ctx);
    if (!plan || argc < 2) return 1;
    int n = std::atoi(argv[0]);
    int16_t key = static_cast<int16_t>(std::atoi(argv[1]));
    for (int i = 0; i < n; ++i) {
        DBObject* o = DBaddObject(plan, &key, 1);
        DBString* s = o ? DBaddString(o, 0, 0, 0) : nullptr;
        double xyz[3] = {double(i % 1000), double(i / 1000), 0};
        if (!s || !DBaddPointExisting(s, xyz, 3, 0, 0, 0)) return 1;
        std::string name = "m" + std::to_string(i);
        DBaddInfo(o, "NAME", name.c_str(), static_cast<int>(name.size() + 1), 1);
    }
    return 0;
}

// StOpen: the open plan, segment, object and element.
TERVALO_EXPORT CommandResult StOpen(int, char**, WorkFile* ctx) {
    PlanSettings ps{};
    DBPlan* p = DBgetOpenPlan(ctx);
    std::string plan = p && DBreturnPlanSettings(p, &ps, 1) == 0 ? ps.name : "-";
    SegmentSettings ss{};
    DBSegment* s = DBgetOpenSegment(ctx);
    std::string segment = s && DBreturnSegmentSettings(s, &ss, 1) == 0 ? std::to_string(ss.number) : "-";
    DBObject* o = DBgetOpenObject(ctx);
    DBElement* e = DBgetOpenElement(ctx);
    IOwprintf(DBgetIOpipes(ctx), "open: plan %s segment %s object %s element %s\n", plan.c_str(),
              segment.c_str(), o ? nameOf(o).c_str() : "-",
              e ? std::to_string(DBreturnPointerTyp(e)).c_str() : "-");
    return 0;
}

// StPlans: every plan with its segment and whether it and its segment are selectable.
TERVALO_EXPORT CommandResult StPlans(int, char**, WorkFile* ctx) {
    std::string line = "plans:";
    for (DBSegment* s = DBfirstSegment(ctx); s; s = DBnextSegment(s)) {
        SegmentSettings ss{};
        if (DBreturnSegmentSettings(s, &ss, 1) != 0 || ss.number >= 65001) continue;
        for (DBPlan* p = DBfirstPlanOfSegment(s); p; p = DBnextPlanOfSegment(p)) {
            PlanSettings ps{};
            if (DBreturnPlanSettings(p, &ps, 1) != 0) continue;
            line += " " + std::string(ps.name) + "/" + std::to_string(ss.number) + (ss.flagWord ? "+" : "-") +
                    ((ps.flags & PLAN_SELECTABLE) ? "+" : "-");
        }
    }
    IOwprintf(DBgetIOpipes(ctx), "%s\n", line.c_str());
    return 0;
}

// StLabels: the texts of the display objects (the labels that display commands wrote), with positions, size,
// font and justification.
TERVALO_EXPORT CommandResult StLabels(int, char**, WorkFile* ctx) {
    std::string line = "labels:";
    DBSegment* s = DBsegmentFromID(ctx, 65535);
    DBPlan* p = s ? DBplanOfSegmentByName(s, "$Display") : nullptr;
    for (DBObject* o = p ? DBfirstObjectOfPlan(p) : nullptr; o; o = DBnextObjectOfPlan(o))
        for (DBText* t = DBfirstTextElementOfObject(o); t; t = DBnextTextElementOfObject(t)) {
            TextSettings r{};
            char text[64] = "";
            if (DBreturnTextSettings(t, &r, 1) != 0) continue;
            DBreturnTextString(t, text, sizeof text);
            char one[160];
            std::snprintf(one, sizeof one, " %s@%g,%g/%d/%d/%d", text, r.x, r.y, r.size, r.font, r.mode);
            line += one;
        }
    IOwprintf(DBgetIOpipes(ctx), "%s\n", line.c_str());
    DBclearDisplayObjects(ctx);
    return 0;
}

// StSel: the names of the selected objects in selection order.
TERVALO_EXPORT CommandResult StSel(int, char**, WorkFile* ctx) {
    std::string line = "selected:";
    for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o))
        line += " " + nameOf(o);
    IOwprintf(DBgetIOpipes(ctx), "%s\n", line.c_str());
    return 0;
}

// StDelete <name>: deletes the first object of that name.
TERVALO_EXPORT CommandResult StDelete(int argc, char** argv, WorkFile* ctx) {
    DBObject* o = argc > 0 ? byName(ctx, argv[0]) : nullptr;
    return o && DBdeleteObject(o) == 0 ? 0 : 1;
}

// StDump: every object of the open plan with its keys and its element kinds.
TERVALO_EXPORT CommandResult StDump(int, char**, WorkFile* ctx) {
    DBPlan* plan = DBgetOpenPlan(ctx);
    IOPipes* pipes = DBgetIOpipes(ctx);
    for (DBObject* o = plan ? DBfirstObjectOfPlan(plan) : nullptr; o; o = DBnextObjectOfPlan(o)) {
        int16_t keys[32];
        int n = 32;
        DBreturnObjectKeys(o, &n, keys);
        std::string line = "object " + nameOf(o) + " keys";
        for (int i = 0; i < n && i < 32; ++i)
            line += " " + std::to_string(keys[i]);
        line += " elements";
        for (DBElement* e = DBfirstElementOfObject(o); e; e = DBnextElementOfObject(e)) {
            line += " " + std::to_string(DBreturnPointerTyp(e));
            if (DBreturnPointerTyp(e) == PT_INFO) {
                InfoSettings r{};
                if (DBreturnInfoSettings(static_cast<DBInfo*>(e), &r, 2) == 0) {
                    line += std::string("(") + (r.name ? r.name : "") + "=" +
                            (r.value ? static_cast<const char*>(r.value) : "") + ")";
                    Free(r.name);
                    Free(r.value);
                }
            }
        }
        IOwprintf(pipes, "%s\n", line.c_str());
    }
    return 0;
}

// StClip <name> <polygon> <side> <replace> [STRING]: clips the object (or with STRING its first string) by
// the first string of the polygon object.
TERVALO_EXPORT CommandResult StClip(int argc, char** argv, WorkFile* ctx) {
    DBObject* o = argc > 3 ? byName(ctx, argv[0]) : nullptr;
    DBObject* p = o ? byName(ctx, argv[1]) : nullptr;
    DBString* polygon = p ? DBfirstStringElementOfObject(p) : nullptr;
    if (!polygon) return 1;
    DBItem* target = argc > 4 && std::strcmp(argv[4], "STRING") == 0
                         ? static_cast<DBItem*>(DBfirstStringElementOfObject(o))
                         : o;
    int r = SYSdeleteAreaFromElement(ctx, target, polygon, std::atoi(argv[2]), std::atoi(argv[3]));
    IOwprintf(DBgetIOpipes(ctx), "clip: %d\n", r);
    return 0;
}

// StUndo, StRedo: the last step undone or redone.
TERVALO_EXPORT CommandResult StUndo(int, char**, WorkFile* ctx) {
    return DBtransactionRollback(ctx, 1, 0) == 0 ? 0 : 1;
}
TERVALO_EXPORT CommandResult StRedo(int, char**, WorkFile* ctx) {
    return DBtransactionRollforward(ctx, 1, 0) == 0 ? 0 : 1;
}

// StGeom <name>: the object's graphics, one line each: "string dka x,y,c;..." with the link codes, "text
// x,y", "symbol x,y".
TERVALO_EXPORT CommandResult StGeom(int argc, char** argv, WorkFile* ctx) {
    DBObject* o = argc > 0 ? byName(ctx, argv[0]) : nullptr;
    if (!o) return 1;
    IOPipes* pipes = DBgetIOpipes(ctx);
    for (DBElement* e = DBfirstGraphicalElementOfObject(o); e; e = DBnextGraphicalElementOfObject(e)) {
        switch (DBreturnPointerTyp(e)) {
        case PT_STRING: {
            StringSettings ss{};
            DBreturnStringSettings(static_cast<DBString*>(e), &ss, 1);
            std::string line = "geom string " + std::to_string(ss.dka) + " ";
            for (DBPoint* q = DBfirstPointOfString(e); q; q = DBnextPointOfString(q)) {
                PointSettings r{};
                DBreturnPointSettings(q, &r, 1);
                char buf[96];
                std::snprintf(buf, sizeof buf, "%.12g,%.12g,%d;", r.x, r.y, r.linkCode);
                line += buf;
            }
            IOwprintf(pipes, "%s\n", line.c_str());
            break;
        }
        case PT_TEXT: {
            TextSettings t{};
            DBreturnTextSettings(static_cast<DBText*>(e), &t, 1);
            IOwprintf(pipes, "geom text %.12g,%.12g\n", t.x, t.y);
            break;
        }
        case PT_SYMBOL: {
            SymbolSettings y{};
            DBreturnSymbolSettings(static_cast<DBSymbol*>(e), &y, 1);
            IOwprintf(pipes, "geom symbol %.12g,%.12g\n", y.x, y.y);
            break;
        }
        default:
            break;
        }
    }
    IOwprintf(pipes, "geom end\n");
    return 0;
}

// StRun <command line>: runs the command; prints its result, and for a text the names of the objects (or
// elements, marked ".s" for strings) whose references it holds.
TERVALO_EXPORT CommandResult StRun(int argc, char** argv, WorkFile* ctx) {
    std::string line;
    for (int i = 0; i < argc; ++i) {
        if (i) line += ' ';
        bool quote = std::strpbrk(argv[i], " \t") != nullptr || !*argv[i];
        line += quote ? "\"" + std::string(argv[i]) + "\"" : std::string(argv[i]);
    }
    CommandResult r = SYSdispatchBefehl(ctx, line.c_str());
    IOPipes* pipes = DBgetIOpipes(ctx);
    if (!CR_isText(r)) {
        IOwprintf(pipes, "result: %d\n", CR_number(r));
        return 0;
    }
    std::string text = reinterpret_cast<const char*>(r);
    Free(reinterpret_cast<void*>(r));
    std::string names;
    for (std::size_t at = text.find("PTR_"); at != std::string::npos; at = text.find("PTR_", at + 4)) {
        std::size_t end = text.find_first_not_of("0123456789abcdefABCDEF", at + 4);
        DBItem* item = SYSparseObjectRef(ctx, text.substr(at, end - at).c_str(), 0);
        names += " " + (item ? nameOf(item) : std::string("?"));
    }
    IOwprintf(pipes, "result text: [%s]\nresult names:%s\n", text.c_str(), names.c_str());
    return 0;
}
