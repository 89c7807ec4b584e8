// Classes and methods: ClassExec, ClassSuperExec, VarVal, VarSet, db_ClassObjectByName, db_ClassObjectByKey.
//
// A method is a pair of information elements of a class object: "F<n>" (its name) and "B<n>" (its lines).
// It runs in a block of its own holding ARGC, ARG0 (the method), ARG1 ... and ClassName; its generated end
// line "\033EndProcedure" hands back ReturnValue and closes the block. Whatever way the lines end, the
// caller closes the block if it is still open.
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "lang/common.h"

using namespace lang;

namespace {
constexpr int kClassSegment = 65100;
constexpr int kMethodNameMax = 199;
constexpr CommandResult kNotFound = 65535;

struct InfoPair {
    std::string name, value;
};

std::vector<InfoPair> infosOf(DBObject* object) {
    std::vector<InfoPair> out;
    for (DBInfo* e = DBfirstInfoElementOfObject(object); e; e = DBnextInfoElementOfObject(e)) {
        InfoSettings s{};
        if (DBreturnInfoSettings(e, &s, 2) != 0) continue;
        out.push_back({s.name ? s.name : "", s.value ? static_cast<const char*>(s.value) : ""});
        Free(s.name);
        Free(s.value);
    }
    return out;
}

bool infoOf(DBObject* object, const char* name, std::string& value) {
    for (const auto& p : infosOf(object))
        if (SYSstrcasecmp(p.name.c_str(), name) == 0) {
            value = p.value;
            return true;
        }
    return false;
}

void setBlockVariable(WorkFile* ctx, DBObject* block, const std::string& name, const std::string& value) {
    DBblockSetVariable(ctx, block, name.c_str(), value.c_str(), 1);
}

bool hasClassSegment(WorkFile* ctx) { return DBsegmentFromID(ctx, kClassSegment) != nullptr; }

// The class chain of an object: its class and each superclass up to the top, then the default class.
std::vector<DBObject*> classChain(WorkFile* ctx, DBObject* object) {
    std::vector<DBObject*> chain;
    DBObject* c = DBclassObjectOfObject(object);
    for (int guard = 0; c && guard < 256; ++guard) {
        chain.push_back(c);
        DBObject* s = DBclassSuperOfClass(c);
        if (!s || s == c) break;
        c = s;
    }
    if (DBObject* d = DBclassClassobjectByName(ctx, "")) chain.push_back(d);
    return chain;
}
} // namespace

// 1 when the class itself has the method and it ran (its result in *result), else 0.
int lang_runClassMethod(WorkFile* ctx, const char* method, DBObject* cls, CommandResult* result, DBObject* block) {
    std::vector<InfoPair> infos = infosOf(cls);
    bool numeric = std::isdigit(static_cast<unsigned char>(method[0])) != 0;
    int number = std::atoi(method);
    for (const auto& f : infos) {
        if (f.name.empty() || (f.name[0] != 'F' && f.name[0] != 'f')) continue;
        bool match = numeric ? (f.name.size() > 1 && std::isdigit(static_cast<unsigned char>(f.name[1])) &&
                                std::atoi(f.name.c_str() + 1) == number)
                             : SYSstrcasecmp(f.value.c_str(), method) == 0;
        if (!match) continue;
        const InfoPair* body = nullptr;
        std::string bname = "B" + f.name.substr(1);
        for (const auto& b : infos)
            if (SYSstrcasecmp(b.name.c_str(), bname.c_str()) == 0) body = &b;
        if (!body) continue;
        bool debug = SYSglobalFlag(GF_DEBUG) != 0;
        long t0 = debug ? clockTicks() : 0;
        RawRecord* lines = plan_appendToChain(IOstringToCmd(body->value.c_str()), IOstringToCmd("\033EndProcedure"));
        const char* cn = DBclassNameOfClass(cls);
        std::string className = cn ? cn : "";
        if (className.size() > kMethodNameMax) className.resize(kMethodNameMax);
        setBlockVariable(ctx, block, "ClassName", className);
        *result = runLines(ctx, lines);
        if (debug) SYSdebugCommandParameter2(className.c_str(), method, 0, clockTicks() - t0, -1);
        return 1;
    }
    return 0;
}

// 0 when the method was found along the object's class chain or in the default class, else 1.
int lang_runObjectMethod(DBObject* object, const char* method, WorkFile* ctx, CommandResult* result, DBObject* block) {
    *result = kNotFound;
    for (DBObject* c : classChain(ctx, object))
        if (lang_runClassMethod(ctx, method, c, result, block)) return 0;
    if (verbose(ctx)) SYSmessageEx(ctx, "Scriptverbs", 1, MSG_WARNING);
    return 1;
}

// 0 when found in a superclass of the class named by the block variable "ClassName", else 1.
int lang_runSuperMethod(WorkFile* ctx, const char* method, CommandResult* result, DBObject* block) {
    *result = kNotFound;
    char name[200];
    if (plan_getVariableText(ctx, "ClassName", name, sizeof name, 0) != 0) return 1;
    DBObject* cls = DBclassClassobjectByName(ctx, name);
    if (!cls) return 1;
    DBObject* c = DBclassSuperOfClass(cls);
    for (int guard = 0; c && c != cls && guard < 256; ++guard) {
        if (lang_runClassMethod(ctx, method, c, result, block)) return 0;
        DBObject* s = DBclassSuperOfClass(c);
        if (!s || s == c) break;
        cls = c;
        c = s;
    }
    return 1;
}

// Replaces a mouse-event name by the method the object's classes bind to it.
void lang_mapMouseEventMethod(WorkFile* ctx, DBObject* object, std::string& method) {
    static const char* const events[][2] = {{"LeftDblClick", "LDB"}, {"MidDblClick", "MDB"}, {"LeftClick", "LKL"},
                                            {"MidClick", "MKL"},      {"RightClick", "RKL"}};
    if (method.empty() || std::isdigit(static_cast<unsigned char>(method[0]))) return;
    for (const auto& e : events) {
        if (SYSstrcasecmp(method.c_str(), e[0]) != 0) continue;
        for (DBObject* c : classChain(ctx, object)) {
            std::string bound;
            if (infoOf(c, e[1], bound)) {
                method = bound;
                return;
            }
        }
        return;
    }
}

TERVALO_EXPORT CommandResult ClassExec(int argc, char** argv, WorkFile* ctx) {
    if (argc >= 1 && isHelp(argv[0])) {
        showHelp(ctx, "Scriptverbs", 2);
        return 1;
    }
    if (!hasClassSegment(ctx)) {
        SYSmessageEx(ctx, "REO", 13, MSG_ERROR);
        return 1;
    }
    DBObject* object = nullptr;
    bool byId = argc >= 2 && SYSstrncasecmp(argv[1], "ID/", 3) == 0;
    if (byId) {
        const char* ref = argv[1] + 3;
        if (SYSstrncasecmp(ref, "PTR_", 4) != 0) {
            SYSerrorMessage(ctx, ERR_NO_OBJECT);
            return 1;
        }
        object = static_cast<DBObject*>(SYSparseObjectRef(ctx, ref, PT_OBJECT));
        if (!object) return 1;
    } else {
        object = DBgetOpenObject(ctx);
        if (!object) {
            if (!SYShasSwitch(argc, argv, "SILENT")) SYSerrorMessage(ctx, ERR_NO_OBJECT);
            return 1;
        }
    }
    if (argc < 1) return 1;
    std::string method = argv[0];
    if (method.size() > kMethodNameMax) method.resize(kMethodNameMax);
    lang_mapMouseEventMethod(ctx, object, method);
    DBObject* outer = DBgetInitial(ctx, 1);
    DBObject* block = DBmakeBlock(ctx, 2);
    if (!block) return 1;
    int first = byId ? 2 : 1;
    char ref[40];
    SYSformatObjectRef(object, ref);
    // ARG1 (the object) and one variable for each argument after the method and the ID/ word.
    setBlockVariable(ctx, block, "ARGC", std::to_string(argc - first + 1));
    setBlockVariable(ctx, block, "ARG0", method);
    setBlockVariable(ctx, block, "ARG1", std::string("ID/") + ref);
    for (int i = first; i < argc; ++i) setBlockVariable(ctx, block, "ARG" + std::to_string(i - first + 2), argv[i]);
    CommandResult result = kNotFound;
    lang_runObjectMethod(object, method.c_str(), ctx, &result, block);
    // Not found, or the lines stopped before their end line: the method's block does not outlive the call.
    closeBlocksDownTo(ctx, outer);
    return result;
}

TERVALO_EXPORT CommandResult ClassSuperExec(int argc, char** argv, WorkFile* ctx) {
    if (argc >= 1 && isHelp(argv[0])) {
        showHelp(ctx, "REO", 12);
        return 1;
    }
    if (!hasClassSegment(ctx)) {
        SYSmessageEx(ctx, "REO", 13, MSG_ERROR);
        return 1;
    }
    char method[200];
    plan_getVariableText(ctx, "ARG0", method, sizeof method, 0);
    DBObject* outer = DBgetInitial(ctx, 1);
    DBObject* block = DBmakeBlock(ctx, 2);
    if (!block) return 1;
    if (argc > 0) {
        setBlockVariable(ctx, block, "ARGC", std::to_string(argc));
        setBlockVariable(ctx, block, "ARG0", method);
        for (int i = 0; i < argc; ++i) setBlockVariable(ctx, block, "ARG" + std::to_string(i + 1), argv[i]);
    }
    CommandResult result = kNotFound;
    lang_runSuperMethod(ctx, method, &result, block);
    closeBlocksDownTo(ctx, outer);
    return result;
}

namespace {
// The object the current method runs for: "ID/PTR_..." in its variable ARG1.
DBObject* methodObject(WorkFile* ctx) {
    char buf[100];
    DBgetVariableText(ctx, "ARG1", buf, "", 1);
    if (SYSstrncasecmp(buf, "ID/PTR_", 7) != 0) return nullptr;
    return static_cast<DBObject*>(SYSparseObjectRef(ctx, buf + 3, PT_OBJECT));
}
} // namespace

TERVALO_EXPORT CommandResult VarVal(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1) return 0;
    DBObject* object = methodObject(ctx);
    std::string value;
    if (!object || !infoOf(object, argv[0], value)) return 0;
    return textResult(value);
}

TERVALO_EXPORT CommandResult VarSet(int argc, char** argv, WorkFile* ctx) {
    if (argc < 2) return 0;
    if (DBObject* object = methodObject(ctx))
        DBfindChangeInfoElement(object, argv[0], argv[1], static_cast<int>(std::strlen(argv[1]) + 1), 1);
    return 0;
}

namespace {
CommandResult classRef(DBObject* cls) {
    if (!cls) return 0;
    char ref[40];
    SYSformatObjectRef(cls, ref);
    return textResult(ref);
}
} // namespace

TERVALO_EXPORT CommandResult db_ClassObjectByName(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1 || isHelp(argv[0])) {
        showHelp(ctx, "db_ClassObjectByName", 1);
        return 0;
    }
    return classRef(DBclassClassobjectByName(ctx, argv[0]));
}

TERVALO_EXPORT CommandResult db_ClassObjectByKey(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1 || isHelp(argv[0])) {
        showHelp(ctx, "db_ClassObjectByName", 1);
        return 0;
    }
    int16_t keys[100];
    int n = 0;
    for (int i = 0; i < argc && n < 100; ++i) {
        int k = std::atoi(argv[i]);
        if (k != 0) keys[n++] = static_cast<int16_t>(k);
    }
    if (n == 0) return 0;
    return classRef(DBclassClassobjectByKeys(ctx, n, keys));
}
