// Object: makes an object of the work file current, or hands back its reference, given its keys or the name
// of its class.
//
// With keys the object is added to a plan: the named one, the open one, or the one the class of the keys
// chooses through its default segment ("defSeg"). With a class name the class's creation procedure runs (the
// body "B<n>" of its method "F<n>" numbered 0, searched up the "OKL" chain), and without one an object with
// the class's keys is added. Everything happens in the transaction "Object".
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core.h"
#include "support/cmdlib.h"
#include "support/lang/variables.h"

namespace {

constexpr int kClassChoices = 200; // class names a question offers at most

// The names of the work file's classes, one a line: what a question for a class name offers to pick (the
// screen shows them beside the answer's field; a typed answer stays free).
void offerClassNames(WorkFile* ctx) {
    std::string names;
    int n = 0;
    if (DBSegment* segment = DBsegmentFromID(ctx, SEG_CLASSES))
        for (DBObject* o = DBfirstObjectOfSegment(segment); o && n < kClassChoices;
             o = DBnextObjectOfSegment(o)) {
            char name[101] = "";
            if (DBclassNameOfClass(ctx, o, name, sizeof name) != 0 || !*name) continue;
            names += std::string(name) + "\n";
            ++n;
        }
    IOnextAnswerKind(ctx, "text", names.c_str());
}

constexpr int kMaxKeys = 100;
constexpr int kMaxClassDepth = 64;

void note(WorkFile* ctx, const char* section, int number, int style = MSG_REPORT) {
    SYSmessageEx(ctx, section, number, style, nullptr);
}

std::string ownInfo(DBObject* object, const char* name) {
    return DBinfoElementOfObjectByName(object, name) ? cmdlib_attributeText(object, name) : std::string();
}

// The keys of a class, every negative one given as 0.
std::vector<int16_t> obj_classKeysByName(WorkFile* ctx, const char* name) {
    std::vector<int16_t> keys;
    DBObject* cls = DBclassClassobjectByName(ctx, name);
    int count = kMaxKeys;
    int16_t buffer[kMaxKeys];
    if (!cls || DBreturnObjectKeys(cls, &count, buffer) != 0) return keys;
    for (int i = 0; i < count && i < kMaxKeys; ++i)
        keys.push_back(buffer[i] < 0 ? 0 : buffer[i]);
    return keys;
}

// Makes `object` the open object and the selection.
void openObject(WorkFile* ctx, DBObject* object) {
    DBsetOpenObject(ctx, object);
    DBsetOpenElement(ctx, nullptr);
    DBsetOpenPoint(ctx, nullptr);
    DBselectObjectsByObjectlist(ctx, SEL_NEW, &object, 1);
}

struct Creation {
    bool found = false; // a procedure ran or an object was made
    bool noted = false; // the reason for making nothing was told already
    std::set<DBObject*> visited;
};

// The class's creation procedure: the first information element "F" or "F<number>" whose number is 0; its
// body is the element of the same name with "B". False when the class declares none.
bool creationBody(DBObject* cls, std::string& body) {
    for (DBInfo* e = DBfirstInfoElementOfObject(cls); e; e = DBnextInfoElementOfObject(e)) {
        InfoSettings s{};
        if (DBreturnInfoSettings(e, &s, 1) != 0 || !s.name) continue;
        std::string name = s.name;
        Free(s.name);
        Free(s.value);
        if (name.empty() || (name[0] != 'F' && name[0] != 'f')) continue;
        std::string rest = name.substr(1);
        if (rest.find_first_not_of("0123456789") != std::string::npos || std::atoi(rest.c_str()) != 0)
            continue;
        std::string bodyName = "B" + rest;
        if (!DBinfoElementOfObjectByName(cls, bodyName.c_str())) return false;
        body = cmdlib_attributeText(cls, bodyName.c_str());
        return true;
    }
    return false;
}

int obj_createByClass(int argc, char** argv, WorkFile* ctx, int depth, Creation& c, DBPlan* plan) {
    std::string name;
    if (argc >= 1 && argv[0]) {
        name = argv[0];
    } else {
        note(ctx, "Classes", 2);
        char answer[101] = "";
        offerClassNames(ctx);
        if (IOgetText(ctx, answer, 100) >= 0) name = answer;
    }
    if (!DBsegmentFromID(ctx, SEG_CLASSES)) {
        SYSmessageEx(ctx, "CLASS", 8, MSG_REPORT, nullptr, static_cast<int>(SEG_CLASSES));
        c.noted = true;
        return 1;
    }
    DBObject* cls = DBclassClassobjectByName(ctx, name.c_str());
    if (!cls) {
        SYSmessageEx(ctx, "OBJ", 4, MSG_REPORT, nullptr, name.c_str());
        c.noted = true;
        return 1;
    }
    std::string body;
    if (creationBody(cls, body)) {
        if (getEcho(ctx) & ECHO_VERBOSE) IOwprintf(DBgetIOpipes(ctx), "%s\n", body.c_str());
        RawRecord* sequence = plan_appendToChain(IOstringToCmd(body.c_str()), IOstringToCmd("\x1b"
                                                                                            "EndProcedure"));
        CR_free(SYSdispatchBefehlsSequenzCMD(ctx, sequence));
        c.found = true;
        return 0;
    }
    // The superclass; a chain that comes back to a class it passed ends there.
    c.visited.insert(cls);
    std::string super = ownInfo(cls, "OKL");
    DBObject* superClass = super.empty() ? nullptr : DBclassClassobjectByName(ctx, super.c_str());
    if (!superClass || superClass == cls || c.visited.count(superClass) || depth >= kMaxClassDepth) return 0;
    char* superArgs[] = {super.data(), nullptr};
    int result = obj_createByClass(1, superArgs, ctx, depth + 1, c, plan);
    if (c.found || c.noted || depth > 0) return result;
    // Nothing along the chain: an object with the class's own keys.
    std::vector<int16_t> keys = obj_classKeysByName(ctx, name.c_str());
    if (keys.empty()) {
        note(ctx, "OBJ", 5, 3);
        c.noted = true;
        return 1;
    }
    DBObject* object = DBaddObject(plan, keys.data(), static_cast<int>(keys.size()));
    if (!object) {
        SYSerrorMessage(ctx, 115);
        c.noted = true;
        return 1;
    }
    openObject(ctx, object);
    c.found = true;
    return 0;
}

// Runs the creation of the class named by argv[0], the words handed to the procedure as "ARGC" and "ARG<n>"
// of a new variable block. The procedure's last line (EndProcedure) removes the block; when no procedure
// ran, it is removed here.
int obj_createByClassArgs(int argc, char** argv, WorkFile* ctx, Creation& c, DBPlan* plan) {
    DBenterDatabase(ctx, 0);
    DBObject* block = DBmakeBlock(ctx, 2);
    auto set = [&](const std::string& name, const std::string& value) {
        if (block)
            DBfindChangeInfoElement(block, name.c_str(), value.c_str(), static_cast<int>(value.size() + 1),
                                    1);
    };
    set("ARGC", std::to_string(argc));
    for (int i = 0; i < argc; ++i)
        set("ARG" + std::to_string(i + 1), argv[i] ? argv[i] : "");
    DBleaveDatabase(ctx, 0);
    int result = obj_createByClass(argc, argv, ctx, 0, c, plan);
    if (block && DBreturnPointerTyp(block) == PT_OBJECT) DBdeleteObjectReal(block);
    return result;
}

// A class name: the creation by class, told when nothing came of it.
int byClass(int argc, char** argv, WorkFile* ctx, DBPlan* plan) {
    Creation c;
    int result = plan ? obj_createByClassArgs(argc, argv, ctx, c, plan) : 0;
    if (!c.found && !c.noted) note(ctx, "OBJ", 5);
    return result;
}

bool startsWithKey(const char* word) {
    return SYSstrncasecmp(word, "key/", 4) == 0;
}

bool isNumberWord(const char* word) {
    return word[0] == '-' || std::isdigit(static_cast<unsigned char>(word[0]));
}

// The plan of the class's default segment: its first plan that is writable and changed, else the first one
// that is changed, else a new plan when the segment allows one.
DBPlan* defaultPlan(WorkFile* ctx, const std::vector<int16_t>& keys) {
    DBObject* cls =
        keys.empty() ? nullptr : DBclassClassobjectByKeys(ctx, static_cast<int>(keys.size()), keys.data());
    if (!cls) return nullptr;
    std::string defSeg = cmdlib_attributeText(cls, "defSeg");
    if (defSeg.empty()) return nullptr;
    int number = std::atoi(defSeg.c_str());
    if (number == 0) {
        GdvLayer layer{};
        SYSstrlcpy(layer.name, defSeg.c_str(), sizeof layer.name);
        if (DBgdvReturnLayer(ctx, 0, &layer, 2, nullptr) != 0) return nullptr;
        number = layer.number;
    }
    DBSegment* segment = DBsegmentFromID(ctx, number);
    if (!segment) return nullptr;
    auto flags = [](DBPlan* p) {
        PlanSettings s{};
        return DBreturnPlanSettings(p, &s) == 0 ? s.flags : 0;
    };
    DBPlan* first = DBfirstPlanOfSegment(segment);
    for (DBPlan* p = first; p; p = DBnextPlanOfSegment(p))
        if ((flags(p) & 0x03) == 0x03) return p;
    if (first && (flags(first) & 0x02)) return first;
    SegmentSettings s{};
    if (DBreturnSegmentSettings(segment, &s) == 0 && (s.isVirtual & 0x2))
        return DBaddPlan(segment, "", 1, 0.0, 0.0, 1000.0, 1000.0, 1000.0, "", 1, 0, 0, 0, "RUZ", 0.001);
    return nullptr;
}

CommandResult run(int argc, char** argv, WorkFile* ctx) {
    DBPlan* plan = DBgetOpenPlan(ctx);
    bool chooseDefault = true;
    int32_t segmentId = 0;
    const char* planName = SYShasValueSwitchText(argc, argv, "PLAN");
    if (SYShasValueSwitchLong(argc, argv, "SEGMENT", &segmentId) > 0) {
        chooseDefault = false;
        DBSegment* segment = DBsegmentFromID(ctx, segmentId);
        plan = !segment   ? nullptr
               : planName ? DBplanOfSegmentByName(segment, planName)
                          : DBfirstPlanOfSegment(segment);
    } else if (planName) {
        chooseDefault = false;
        DBSegment* segment = DBgetOpenSegment(ctx);
        plan = segment ? DBplanOfSegmentByName(segment, planName) : nullptr;
    }
    int maximum = kMaxKeys;
    for (int i = 0; i < argc; ++i)
        if (argv[i] && std::strcmp(argv[i], "/1") == 0) maximum = 1;

    std::vector<int16_t> keys;
    for (int i = 0; i < argc && keys.size() < kMaxKeys; ++i) {
        const char* w = argv[i];
        if (!w || !*w) continue;
        const char* className = nullptr;
        if (startsWithKey(w)) {
            if (std::isdigit(static_cast<unsigned char>(w[4]))) {
                keys.push_back(static_cast<int16_t>(std::atoi(w + 4)));
                continue;
            }
            className = w + 4;
        } else if (!isNumberWord(w) && w[0] != '/' && keys.empty()) {
            className = w;
        }
        if (className) {
            if (SYShasSwitch(argc, argv, "CREATE")) {
                keys = obj_classKeysByName(ctx, className);
                break;
            }
            std::vector<char*> words(argv + i, argv + argc);
            std::string own = className;
            words[0] = own.data();
            return byClass(static_cast<int>(words.size()), words.data(), ctx, plan);
        }
        if (isNumberWord(w))
            if (int k = std::atoi(w)) keys.push_back(static_cast<int16_t>(k));
    }

    if (plan && keys.empty()) {
        while (keys.size() < static_cast<std::size_t>(maximum)) {
            note(ctx, "OBJ", 3);
            char answer[101] = "";
            offerClassNames(ctx);
            if (IOgetText(ctx, answer, 100) < 0 || !*answer) break;
            if (std::isalpha(static_cast<unsigned char>(answer[0]))) {
                char* words[] = {answer, nullptr};
                return byClass(1, words, ctx, plan);
            }
            if (int k = std::atoi(answer)) keys.push_back(static_cast<int16_t>(k));
        }
    }
    if (keys.empty() && maximum == 1) {
        note(ctx, "OBJ", 2);
        return 1;
    }
    if (chooseDefault)
        if (DBPlan* p = defaultPlan(ctx, keys)) plan = p;
    if (!plan) {
        SYSerrorMessage(ctx, 115);
        return 1;
    }
    bool positive = false, negative = false;
    for (int16_t k : keys)
        (k > 0 ? positive : negative) |= k != 0;
    if (positive && negative)
        for (int16_t& k : keys)
            if (k < 0) k = 0;
    DBObject* object = DBaddObject(plan, keys.data(), static_cast<int>(keys.size()));
    if (!object) {
        SYSerrorMessage(ctx, 115);
        return 1;
    }
    if (SYShasSwitch(argc, argv, "DONOTOPEN")) {
        char ref[32];
        SYSformatObjectRef(object, ref);
        char* text = SYSstrdup(ref);
        return text ? CR_fromText(text) : 1;
    }
    openObject(ctx, object);
    return 0;
}

} // namespace

TERVALO_EXPORT CommandResult Object(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        note(ctx, "OBJ", 1);
        return 0;
    }
    DBtransactionStartNamed(ctx, "Object");
    CommandResult result = run(argc, argv, ctx);
    DBtransactionEnd(ctx);
    return result;
}
