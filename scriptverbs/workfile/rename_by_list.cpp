// RenameQTXbyList: renames information elements of the selected objects after a control file "<name>.LOG" of
// PLM$PARAMETER. The value of the object's key attribute (QTX/<name>) picks the group of control lines that
// applies to it; each line names an attribute, a condition on its value and the new name.
//
// Promises: the command is all or nothing. The whole file is read and checked first (a line that does not
// give the six fields is named with its number and refused), then every selected object's renaming is
// worked out on a model of its attribute names, and only when no rename would collide with an attribute the
// object already has are the changes made, in one undo step.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core.h"
#include "edit.h"
#include "functions/utf8.h"
#include "lang/common.h"
#include "support/files.h"

namespace {
constexpr const char* kSection = "RenameQTXbyList";
constexpr std::size_t kLineRoom = 999;   // characters of a control line
constexpr std::size_t kFieldRoom = 127;  // characters of a text field

struct Rule {
    int line;
    std::string attribute, condition, second, newName;
    int deleteFlag;
};
struct Group {
    std::string key;
    std::vector<Rule> rules;
};
struct Rules {
    std::vector<Group> groups; // in the order of their first line
    std::map<std::string, std::size_t> byKey; // keys compare case-sensitively
};

void say(WorkFile* ctx, int number, const char* a = "", int line = 0, const char* b = "", const char* c = "") {
    SYSmessageEx(ctx, kSection, number, MSG_ERROR, nullptr, a, line, b, c);
}

// The control file is 8-bit text: a line that is not UTF-8 is taken as Windows-1252.
std::string toUtf8(const std::string& s) {
    bool valid = true;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = lang::utf8::charLength(s.data() + i, s.size() - i);
        if (n == 1 && static_cast<unsigned char>(s[i]) >= 0x80) {
            valid = false;
            break;
        }
        i += n;
    }
    if (valid) return s;
    std::string out;
    for (unsigned char c : s) lang::utf8::append(out, c < 0x80 ? c : SYScp1252ToUnicode(c));
    return out;
}

std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> w;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::strchr(" \t\r\n\v\f", line[i])) ++i;
        std::size_t start = i;
        while (i < line.size() && !std::strchr(" \t\r\n\v\f", line[i])) ++i;
        if (i > start) w.push_back(line.substr(start, i - start));
    }
    return w;
}

// Reads the whole file; false (after a message naming the line) when a line cannot be used.
bool readRules(WorkFile* ctx, std::FILE* f, const char* name, Rules& rules) {
    std::string line;
    int number = 0;
    for (;;) {
        line.clear();
        int ch;
        while ((ch = std::fgetc(f)) != EOF && ch != '\n') line += static_cast<char>(ch);
        if (ch == EOF && line.empty()) break;
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        line = toUtf8(line);
        if (!line.empty() && line[0] == '!') continue;
        if (lang::utf8::count(line) > kLineRoom) {
            say(ctx, 3, name, number);
            return false;
        }
        std::vector<std::string> w = words(line);
        if (w.empty()) continue; // an empty line holds no rule
        int flag = 0;
        if (w.size() < 6 || std::sscanf(w[5].c_str(), "%d", &flag) != 1) {
            say(ctx, 4, name, number, line.c_str());
            return false;
        }
        for (int i = 0; i < 5; ++i)
            if (lang::utf8::count(w[i]) > kFieldRoom) {
                say(ctx, 5, name, number, w[i].c_str());
                return false;
            }
        auto [it, added] = rules.byKey.emplace(w[0], rules.groups.size());
        if (added) rules.groups.push_back({w[0], {}});
        rules.groups[it->second].rules.push_back({number, w[1], w[2], w[3], w[4], flag});
    }
    return true;
}

std::string valueOf(DBObject* object, const char* name) {
    char* v = DBreturnAttributeValue(object, name);
    std::string s = v ? v : "";
    Free(v);
    return s;
}

// One object's renaming, worked out before anything changes: the names its information elements will carry
// and the elements to delete, looked up as the core looks them up (names compare ignoring case).
class Plan {
  public:
    explicit Plan(DBObject* object) : object_(object) {}

    DBInfo* find(const std::string& name) const {
        for (const auto& [e, n] : renamed_)
            if (!gone(e) && SYSstrcasecmp(n.c_str(), name.c_str()) == 0) return e;
        DBInfo* e = DBinfoElementOfObjectByName(object_, name.c_str());
        return e && !renamed_.count(e) && !gone(e) ? e : nullptr;
    }
    std::string currentName(DBInfo* e) const {
        auto it = renamed_.find(e);
        if (it != renamed_.end()) return it->second;
        InfoSettings r{};
        if (DBreturnInfoSettings(e, &r, 2) != 0) return {};
        std::string n = r.name ? r.name : "";
        Free(r.name);
        Free(r.value);
        return n;
    }
    // False when the object holds another attribute of the new name.
    bool rename(DBInfo* e, const std::string& name) {
        DBInfo* other = find(name);
        if (other && other != e) return false;
        renamed_[e] = name;
        steps_.push_back({e, name, false});
        return true;
    }
    void remove(DBInfo* e) {
        deleted_.push_back(e);
        steps_.push_back({e, {}, true});
    }
    bool changes() const { return !steps_.empty(); }

    // Makes the changes worked out; false when the core refused one.
    bool apply(WorkFile* ctx) const {
        if (steps_.empty()) return true;
        DBtransactionKeepObject(ctx, object_);
        for (const Step& s : steps_) {
            int r = s.remove ? DBdeleteElement(s.element)
                             : DBmodifyAttributeValue(s.element, "$name", s.name.c_str(), 0);
            if (r != 0) return false;
        }
        return true;
    }

  private:
    struct Step {
        DBInfo* element;
        std::string name;
        bool remove;
    };
    bool gone(DBInfo* e) const {
        for (DBInfo* d : deleted_)
            if (d == e) return true;
        return false;
    }
    DBObject* object_;
    std::map<DBInfo*, std::string> renamed_;
    std::vector<DBInfo*> deleted_;
    std::vector<Step> steps_;
};

std::string objectName(DBObject* object) {
    char text[40];
    SYSformatObjectRef(object, text);
    return text;
}

// Works out the lines of the group on one object; false (after a message) when a rename would collide.
bool planObject(WorkFile* ctx, const char* file, const Group& group, Plan& plan, DBObject* object, int& count) {
    for (const Rule& rule : group.rules) {
        DBInfo* first = plan.find(rule.attribute);
        if (!first) continue;
        if (rule.condition != "*" && valueOf(object, plan.currentName(first).c_str()) != rule.condition) continue;
        ++count;
        DBInfo* target = first;
        if (SYSstrcasecmp(rule.second.c_str(), rule.attribute.c_str()) != 0) {
            target = plan.find(rule.second);
            if (!target) continue; // the line counts, but there is nothing to rename
            if (rule.deleteFlag != 0) plan.remove(first);
        }
        if (!plan.rename(target, rule.newName)) {
            std::string what = plan.currentName(target);
            SYSmessageEx(ctx, kSection, 6, MSG_ERROR, nullptr, file, rule.line, what.c_str(), rule.newName.c_str(),
                         objectName(object).c_str());
            return false;
        }
    }
    return true;
}
} // namespace

TERVALO_EXPORT CommandResult RenameQTXbyList(int argc, char** argv, WorkFile* ctx) {
    for (int i = 0; i < argc; ++i)
        if (lang::isHelp(argv[i])) {
            lang::showHelp(ctx, kSection, 1);
            return 0;
        }
    const char* logFile = SYShasValueSwitchText(argc, argv, "LOGFILE");
    if (!logFile || !*logFile) {
        SYSerrorMessage(ctx, 112);
        return 1;
    }
    const char* qtx = SYShasValueSwitchText(argc, argv, "QTX");
    if (!qtx || !*qtx) {
        SYSmessageEx(ctx, kSection, 2, MSG_ERROR);
        return 1;
    }
    std::string name = logFile, key = qtx;
    IOPipes* out = DBgetIOpipes(ctx);

    char directory[CORE_PATH_MAX] = "";
    DBgetVariableText(ctx, "PLM$PARAMETER", directory, "", 8, -1);
    char full[CORE_PATH_MAX] = "";
    std::FILE* f = nullptr;
    if (SYSfullPath("PLM$PARAMETER", "", name.c_str(), ".LOG", full, DBgetPath(2), directory, 0, sizeof full) == 0)
        f = util_openOnSearchPath(full, "r", 0);
    if (!f) {
        IOwprintf(out, "Steuerdatei %s.LOG nicht gefunden !\n", name.c_str());
        return 1;
    }
    Rules rules;
    bool read = false;
    try {
        read = readRules(ctx, f, name.c_str(), rules);
    } catch (...) {
        SYSerrorMessage(ctx, 407);
    }
    std::fclose(f);
    if (!read) return 1;

    try {
        std::vector<std::pair<DBObject*, Plan>> plans;
        int count = 0;
        for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o)) {
            if (!DBinfoElementOfObjectByName(o, key.c_str())) continue;
            auto group = rules.byKey.find(valueOf(o, key.c_str()));
            if (group == rules.byKey.end()) continue;
            Plan plan(o);
            if (!planObject(ctx, name.c_str(), rules.groups[group->second], plan, o, count)) return 1;
            if (plan.changes()) plans.emplace_back(o, std::move(plan));
        }
        bool made = true;
        if (!plans.empty()) {
            DBtransactionStartNamed(ctx, kSection);
            for (const auto& [o, plan] : plans)
                if (!(made = plan.apply(ctx))) break;
            DBtransactionEnd(ctx);
        }
        if (!made) {
            // Not foreseen by the checks above: take the step back rather than leave half of it.
            DBtransactionRollback(ctx, 1, 0);
            SYSmessageEx(ctx, kSection, 7, MSG_ERROR);
            return 1;
        }
        IOwprintf(out, "%d Ersetzungen durchgeführt\n", count);
        return 0;
    } catch (...) {
        SYSerrorMessage(ctx, 407);
        return 1;
    }
}
