// The file and folder selection of a console session: the request is shown, the choice is a typed line. The
// screen shows it as a question of its own with the files it may pick from: those of the session's own
// folders (the work file's and the session's current folder, and folders below them), never the whole disk.
#include <fnmatch.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "basic.h"
#include "browse.h"
#include "internal/session.h"
#include "io.h"
#include "system.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kChoicesShown = 500;

// The canonical folder of a path, or empty when it does not exist.
std::string folderOf(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(path.empty() ? fs::path(".") : fs::path(path), ec);
    if (ec || !fs::is_directory(p, ec)) return {};
    return p.string();
}

bool within(const std::string& folder, const std::string& root) {
    return !root.empty() && (folder == root || (folder.size() > root.size() &&
                                                folder.compare(0, root.size(), root) == 0 &&
                                                (root.back() == '/' || folder[root.size()] == '/')));
}

// The session's own folders: the work file's and the current one.
std::vector<std::string> sessionFolders(WorkFile* ctx) {
    std::vector<std::string> out;
    if (auto* r = tervalo::core::rootOf(ctx)) {
        std::string path = r->holder.empty() ? r->path : r->holder;
        if (!path.empty()) {
            std::string f = folderOf(fs::path(path).parent_path().string());
            if (!f.empty()) out.push_back(f);
        }
    }
    std::string cwd = folderOf(".");
    if (!cwd.empty() && std::find(out.begin(), out.end(), cwd) == out.end()) out.push_back(cwd);
    return out;
}

// The files (or, for a folder selection, the folders) the screen offers: in the start folder when it lies in
// one of the session's folders, else in the first of them; the pattern's matches, sorted, at most
// kChoicesShown.
std::vector<std::string> choices(WorkFile* ctx, const std::string& kind, const std::string& start,
                                 const std::string& pattern) {
    std::vector<std::string> out;
    std::vector<std::string> roots = sessionFolders(ctx);
    if (roots.empty()) return out;
    std::string folder = folderOf(start);
    bool inside = false;
    for (const std::string& r : roots)
        if (within(folder, r)) inside = true;
    if (!inside) folder = roots.front();
    bool folders = SYSstrcasecmp(kind.c_str(), "FOLDER") == 0 || SYSstrcasecmp(kind.c_str(), "DIR") == 0;
    // "*.*" means every file, as the selection's filter says it.
    std::string match = pattern.empty() || pattern == "*.*" ? "*" : pattern;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        std::error_code e2;
        bool dir = it->is_directory(e2);
        if (dir != folders) continue;
        bool any = false;
        // A filter of several patterns separated by ";".
        std::size_t from = 0;
        while (from <= match.size() && !any) {
            std::size_t semi = match.find(';', from);
            std::string one = match.substr(from, semi == std::string::npos ? std::string::npos : semi - from);
            if (!one.empty() && fnmatch(one.c_str(), name.c_str(), FNM_CASEFOLD) == 0) any = true;
            if (semi == std::string::npos) break;
            from = semi + 1;
        }
        if (any) out.push_back(it->path().string());
    }
    std::sort(out.begin(), out.end());
    if (out.size() > kChoicesShown) out.resize(kChoicesShown);
    return out;
}

} // namespace

CommandResult IObrowse(IOPipes* pipes, const char* request) noexcept {
    if (!pipes || !request) return 0;
    try {
        WorkFile* ctx = pipes->root;
        // The request's lines, by name: kind, start folder, preset name, pattern and filter.
        std::string lines[5];
        int n = 0;
        for (const char* p = request; *p && n < 5; ++n) {
            const char* end = p;
            while (*end && *end != '\n') ++end;
            lines[n].assign(p, end);
            p = *end ? end + 1 : end;
        }
        SYSmessageEx(ctx, "IOBrowse", 1, MSG_CONSOLE, nullptr, lines[0].c_str(), lines[1].c_str(),
                     lines[3].c_str(), lines[4].c_str());
        char chosen[4096];
        char* prompt = SYSmessageString("IOBrowse", 2, 1);
        if (std::this_thread::get_id() == pipes->mainThread)
            tervalo::core::nextQuestion("file", std::string(), choices(ctx, lines[0], lines[1], lines[3]));
        int got = IOgetText(pipes, prompt ? prompt : "", chosen, sizeof chosen);
        Free(prompt);
        if (got <= 0 || !chosen[0]) return 0;
        // A break-off chooses nothing, as an empty line does.
        if (SYSstrncasecmp(chosen, "#CON", 4) == 0 || SYSstrcasecmp(chosen, "#N") == 0) return 0;
        char* text = SYSstrdup(chosen);
        return text ? CR_fromText(text) : 0;
    } catch (...) {
        return 0;
    }
}
