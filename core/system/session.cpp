// Session start and end: the core starts on a work file, loads the plug-ins and runs their start hooks.
//
// States: none -> started (PelmarPC_Init) -> main loop -> ended (PelmarPC_Exit). PelmarPC_Exit from another
// thread (the launcher's signal thread) only asks the main thread to end; the main thread completes it.
#include <dirent.h>
#include <dlfcn.h>
#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "basic.h"
#include "codes.h"
#include "database.h"
#include "internal/httpserver.h"
#include "internal/davcache.h"
#include "internal/navigation.h"
#include "internal/plugins.h"
#include "internal/session.h"
#include "internal/templates.h"
#include "internal/threads.h"
#include "io.h"
#include "system.h"

using namespace tervalo::core;

namespace {
constexpr int kArenas = 4;
std::thread::id g_mainThread;
SessionRecord* g_session = nullptr;

std::vector<std::string> splitColon(const std::string& s) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos <= s.size()) {
        std::size_t e = s.find(':', pos);
        if (e == std::string::npos) e = s.size();
        if (e > pos) out.push_back(s.substr(pos, e - pos));
        pos = e + 1;
    }
    return out;
}

// The plug-ins in load order: those named in "plugins.conf" first, in its order, then the rest by name.
std::vector<std::string> pluginFiles() {
    std::vector<std::string> found;
    std::set<std::string> seen;
    for (const auto& dir : splitColon(SYSpluginDirectory())) {
        DIR* d = opendir(dir.c_str());
        if (!d) continue;
        std::vector<std::string> names;
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n.size() > 3 && n.compare(n.size() - 3, 3, ".so") == 0 && !seen.count(n)) names.push_back(n);
        }
        closedir(d);
        std::sort(names.begin(), names.end());
        for (const auto& n : names) {
            seen.insert(n);
            found.push_back(dir + "/" + n);
        }
    }
    std::vector<std::string> order;
    std::ifstream conf(std::string(SYSdataDirectory()) + "/plugins.conf");
    std::string line;
    while (std::getline(conf, line)) {
        auto hash = line.find('#');
        if (hash != std::string::npos) line = line.substr(0, hash);
        line.erase(0, line.find_first_not_of(" \t\r"));
        line.erase(line.find_last_not_of(" \t\r") + 1);
        if (!line.empty()) order.push_back("lib" + line + ".so");
    }
    std::vector<std::string> result;
    for (const auto& o : order)
        for (auto it = found.begin(); it != found.end(); ++it)
            if (it->size() >= o.size() && it->compare(it->size() - o.size(), o.size(), o) == 0 &&
                (it->size() == o.size() || (*it)[it->size() - o.size() - 1] == '/')) {
                result.push_back(*it);
                found.erase(it);
                break;
            }
    result.insert(result.end(), found.begin(), found.end());
    return result;
}
} // namespace

SessionRecord* PelmarPC_Init(const char* workfile, void* instance, int mode, int flags) noexcept {
    (void)mode;
    (void)flags;
    try {
        if (g_session) return g_session;
        // Each thread that allocates while others do gets an arena of its own, and an arena keeps what was
        // freed in it: after rounds of concurrent map requests the process stayed at many times its idle
        // size. A few arenas serve the HTTP server's fixed workers and the thread pool; MALLOC_ARENA_MAX in
        // the environment still decides when it is set.
        if (!std::getenv("MALLOC_ARENA_MAX")) mallopt(M_ARENA_MAX, kArenas);
        g_mainThread = std::this_thread::get_id();
        resetExitState();
        std::string messages = std::string(SYSdataDirectory()) + "/messages";
        SYSmessageLoadDirectory(messages.c_str());
        WorkFile* wf = DBopenWorkfile(workfile);
        if (!wf) return nullptr;
        httpAddService();
        navigationAddService();
        RootRecord* root = rootOf(wf);
        root->pipes = new IOPipes();
        root->pipes->root = root;
        root->pipes->mainThread = g_mainThread;
        // A work file that does not exist yet starts from a template, before the libraries see it.
        if (root->isNew) startFromTemplate(root);
        SYSglobalFlag(GF_MENU_THREAD, 1, static_cast<std::intptr_t>(SYSgetCurrentThreadId()));
        auto* s = new SessionRecord{};
        s->root = wf;
        s->instance = instance;
        g_session = s;
        for (const auto& f : pluginFiles()) SYSloadLibrary(f.c_str());
        // Every library's start hook, in load order, inside the work-file lock.
        for (const auto& L : loadedLibraries()) {
            auto init = reinterpret_cast<UserInitProc>(dlsym(L.handle, "USERinit"));
            if (!init) continue;
            SYSsync(1);
            try {
                CR_free(init(0, nullptr, wf));
            } catch (...) {
                SYSerrorMessage(wf, ERR_INTERNAL);
            }
            SYSsync(0);
        }
        return s;
    } catch (...) {
        return nullptr;
    }
}

int PelmarPC_Exit(SessionRecord* session, int flags) noexcept {
    (void)flags;
    if (!session || session != g_session) return 0;
    if (std::this_thread::get_id() != g_mainThread) {
        // From the signal thread: ask the main thread to wind down; it completes the exit.
        if (RootRecord* r = rootOf(session->root)) r->breakWord.fetch_or(BREAK_EXTREME);
        requestExit(SYSprocessExitCode());
        return 0;
    }
    postQuitToEndOfJobThreads();
    httpStopServer();
    navigationStopService();
    davForget();
    unloadLibraries();
    RootRecord* r = rootOf(session->root);
    IOPipes* pipes = r ? r->pipes : nullptr;
    if (r) DBcloseWorkfile(r);
    delete pipes;
    g_session = nullptr;
    delete session;
    return 0;
}
