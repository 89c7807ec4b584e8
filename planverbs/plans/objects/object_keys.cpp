// AddKey and DeleteObjectKey (also AOK and DOK): add and remove object keys of the open object or of every
// selected object. A key word is a number, "key/" with a number, or a class name standing for the keys of
// that class; negative keys are dropped, since they are the class's membership offers, never object keys.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core.h"
#include "edit.h"

namespace {

// The keys of an object or class, in order.
std::vector<int16_t> keysOf(DBObject* object) {
    int count = 0;
    DBreturnObjectKeys(object, &count, nullptr);
    std::vector<int16_t> keys(static_cast<std::size_t>(std::max(count, 0)));
    if (count > 0 && DBreturnObjectKeys(object, &count, keys.data()) != 0) keys.clear();
    keys.resize(static_cast<std::size_t>(std::max(0, std::min<int>(count, static_cast<int>(keys.size())))));
    return keys;
}

struct KeyWords {
    std::vector<int16_t> keys;
    std::vector<std::string> classes;
    std::size_t maxKeys, maxClasses;
    bool empty() const { return keys.empty() && classes.empty(); }
    void addKey(int16_t k) {
        if (keys.size() < maxKeys) keys.push_back(k);
    }
    void addClass(const std::string& name) {
        if (classes.size() < maxClasses) classes.push_back(name.substr(0, 49));
    }
    // A word: "%hd" reads a key from it, otherwise it names a class.
    void addWord(const char* word) {
        if (SYSstrncasecmp(word, "key/", 4) == 0) word += 4;
        short k = 0;
        if (std::sscanf(word, "%hd", &k) == 1)
            addKey(k);
        else if (*word)
            addClass(word);
    }
    // A typed line: pieces at blanks, tabs and commas, a piece reading as 0 naming a class.
    void addLine(const std::string& line) {
        std::size_t at = 0;
        while (at < line.size()) {
            std::size_t end = line.find_first_of(" \t,", at);
            std::string piece = line.substr(at, end == std::string::npos ? std::string::npos : end - at);
            at = end == std::string::npos ? line.size() : end + 1;
            if (piece.empty()) continue;
            if (int k = std::atoi(piece.c_str()))
                addKey(static_cast<int16_t>(k));
            else
                addClass(piece);
        }
    }
    // The keys of the named classes that exist are appended, then negative keys dropped.
    void finish(WorkFile* ctx) {
        for (const auto& name : classes)
            if (DBObject* cls = DBclassClassobjectByName(ctx, name.c_str()))
                for (int16_t k : keysOf(cls))
                    addKey(k);
        keys.erase(std::remove_if(keys.begin(), keys.end(), [](int16_t k) { return k < 0; }), keys.end());
    }
};

void collect(int argc, char** argv, KeyWords& words) {
    for (int i = 0; i < argc; ++i)
        if (argv[i] && argv[i][0] != '/') words.addWord(argv[i]);
}

// One answer line after a prompt; false when cancelled ("#" at its start) or the input ended.
bool askLine(WorkFile* ctx, std::string& line) {
    char answer[201] = "";
    if (IOgetText(ctx, answer, 200) < 0 || answer[0] == '#') return false;
    line = answer;
    return true;
}

// Runs `change` on the open object, or with "SELECTIONLIST" on every selected object, each kept for the
// undo of the command first.
template <class F> void forObjects(WorkFile* ctx, DBObject* open, bool selection, F change) {
    if (!selection) {
        DBtransactionKeepObject(ctx, open);
        change(open);
        return;
    }
    for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o)) {
        DBtransactionKeepObject(ctx, o);
        change(o);
    }
}

// Help, or the objects the command works on: the open one, which it needs without "SELECTIONLIST". -1 goes
// on, any other answer is the command's result.
int start(int argc, char** argv, WorkFile* ctx, const char* section, bool& selection, DBObject*& open) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, section, 1, MSG_HELP_CONSOLE);
        return 0;
    }
    selection = SYShasSwitch(argc, argv, "SELECTIONLIST") != 0;
    open = DBgetOpenObject(ctx);
    if (!selection && !open) {
        SYSerrorMessage(ctx, 104);
        return 1;
    }
    return -1;
}

int deleteAll(WorkFile* ctx, DBObject* open, bool selection) {
    DBtransactionStartNamed(ctx, "DeleteObjectKey");
    forObjects(ctx, open, selection, [](DBObject* o) { DBdeleteAllObjectKeys(o); });
    DBtransactionEnd(ctx);
    return 0;
}

} // namespace

TERVALO_EXPORT CommandResult AddKey(int argc, char** argv, WorkFile* ctx) {
    bool selection = false;
    DBObject* open = nullptr;
    if (int r = start(argc, argv, ctx, "AOK", selection, open); r >= 0) return r;
    KeyWords words{{}, {}, 200, 58};
    collect(argc, argv, words);
    if (words.empty()) {
        SYSmessageEx(ctx, "AOK", 2, MSG_REPORT, nullptr);
        std::string line;
        if (!askLine(ctx, line)) return 1;
        words.addLine(line);
    }
    words.finish(ctx);
    DBtransactionStartNamed(ctx, "AddKey");
    if (!words.keys.empty())
        forObjects(ctx, open, selection, [&](DBObject* o) {
            DBaddObjectKeys(o, static_cast<int>(words.keys.size()), words.keys.data());
        });
    DBtransactionEnd(ctx);
    return 0;
}

TERVALO_EXPORT CommandResult DeleteObjectKey(int argc, char** argv, WorkFile* ctx) {
    bool selection = false;
    DBObject* open = nullptr;
    if (int r = start(argc, argv, ctx, "DOK", selection, open); r >= 0) return r;
    if (SYShasSwitch(argc, argv, "ALL")) return deleteAll(ctx, open, selection);
    KeyWords words{{}, {}, 1000, 50};
    for (int i = 0; i < argc; ++i)
        if (argv[i] && argv[i][0] != '/' && SYSstrcasecmp(argv[i], "NOTALL") != 0) words.addWord(argv[i]);
    if (words.empty()) {
        std::string current;
        if (open)
            for (int16_t k : keysOf(open))
                current += (current.empty() ? "" : ",") + std::to_string(k);
        SYSmessageEx(ctx, "DOK", 2, MSG_REPORT, nullptr, current.c_str());
        std::string line;
        if (!askLine(ctx, line)) return 1;
        if (SYSstrcasecmp(line.c_str(), "ALL") == 0) return deleteAll(ctx, open, selection);
        words.addLine(line);
    }
    words.finish(ctx);
    if (words.keys.empty()) return 0;
    if (!selection) {
        std::vector<int16_t> held = keysOf(open);
        for (int16_t k : words.keys)
            if (std::find(held.begin(), held.end(), k) == held.end())
                SYSmessageEx(ctx, "DOK", 4, MSG_REPORT, nullptr, static_cast<int>(k));
        bool all = std::all_of(held.begin(), held.end(), [&](int16_t k) {
            return std::find(words.keys.begin(), words.keys.end(), k) != words.keys.end();
        });
        if (SYShasSwitch(argc, argv, "NOTALL") && all) {
            SYSmessageEx(ctx, "DOK", 5, MSG_WARNING, nullptr);
            return 1;
        }
    }
    DBtransactionStartNamed(ctx, "DeleteObjectKey");
    forObjects(ctx, open, selection, [&](DBObject* o) {
        DBdeleteObjectKeys(o, static_cast<int>(words.keys.size()), words.keys.data());
    });
    DBtransactionEnd(ctx);
    return 0;
}

// The short names under which generated dialog commands run them.
TERVALO_EXPORT CommandResult AOK(int argc, char** argv, WorkFile* ctx) {
    return AddKey(argc, argv, ctx);
}

TERVALO_EXPORT CommandResult DOK(int argc, char** argv, WorkFile* ctx) {
    return DeleteObjectKey(argc, argv, ctx);
}
