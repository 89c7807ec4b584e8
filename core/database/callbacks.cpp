// Object callbacks: command texts that run when an event of class 13 is fired for an object.
//
// Owns: per root the registrations (event, object and its handle generation, command, number, text) in the
// order they were made. They live in memory only, from DBregisterEvent(on 1) to DBregisterEvent(on 0) or
// the death of their object, which DBdoCallbacks notices (a new object at the same address has another
// generation) and drops them for. A fired command may register or withdraw callbacks: the commands are taken
// out before any of them runs.
#include <mutex>
#include <string>
#include <vector>

#include "basic.h"
#include "codes.h"
#include "database.h"
#include "system.h"
#include "userinput.h"

namespace {

struct Callback {
    WorkFile* root;
    int eventClass, event;
    DBObject* object;
    uint32_t generation;
    std::string command, text;
    int number;
};

std::mutex g_lock;
std::vector<Callback>& callbacks() {
    static auto* c = new std::vector<Callback>();
    return *c;
}

bool live(const Callback& c) {
    return DBreturnPointerTypOf(c.root, c.object) == PT_OBJECT &&
           DBhandleGeneration(c.object) == c.generation;
}

// Appends one word to a command line; false when the value cannot be one word (a line break).
bool appendWord(std::string& line, const char* value) {
    line += ' ';
    char* q = SYSquoteArgAt(line.c_str(), value);
    if (!q) return false;
    line += q;
    Free(q);
    return true;
}

} // namespace

int DBregisterEvent(WorkFile* ctx, int eventClass, int event, DBObject* object, const char* command, int on,
                    int number, const char* text) noexcept {
    if (!ctx || !command || !*command || DBreturnPointerTypOf(ctx, object) != PT_OBJECT) return 1;
    try {
        std::lock_guard lock(g_lock);
        auto& list = callbacks();
        if (!on) {
            std::erase_if(list, [&](const Callback& c) {
                return c.root == ctx && c.eventClass == eventClass && c.event == event &&
                       c.object == object && c.command == command;
            });
            return 0;
        }
        list.push_back({ctx, eventClass, event, object, DBhandleGeneration(object), command, text ? text : "",
                        number ? number : 1000});
        return 0;
    } catch (...) {
        return 1;
    }
}

int DBdoCallbacks(int eventClass, int event, WorkFile* ctx, int r1, const char* text1, int r2,
                  const char* text2, int r3, const char* text3) noexcept {
    (void)r1;
    (void)r2;
    (void)r3;
    if (!ctx) return 0;
    try {
        std::vector<std::string> lines;
        {
            std::lock_guard lock(g_lock);
            auto& list = callbacks();
            std::erase_if(list, [&](const Callback& c) { return c.root == ctx && !live(c); });
            for (const Callback& c : list) {
                if (c.root != ctx || c.eventClass != eventClass || c.event != event) continue;
                char ref[32];
                SYSformatObjectRef(c.object, ref);
                std::string line = c.command + " " + ref + " " + std::to_string(c.number);
                bool ok = c.text.empty() || appendWord(line, c.text.c_str());
                for (const char* t : {text1, text2, text3}) {
                    if (!t || !ok) break;
                    ok = appendWord(line, t);
                }
                if (ok) lines.push_back(std::move(line));
            }
        }
        for (const std::string& line : lines)
            CR_free(SYSdispatchBefehl(ctx, line.c_str()));
        return static_cast<int>(lines.size());
    } catch (...) {
        return 0;
    }
}
