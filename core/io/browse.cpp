// The file and folder selection of a console session: the request is shown, the choice is a typed line. The
// screen shows it as a question of its own with the files it may pick from: those of the session's own
// folders (the work file's and the session's current folder, and folders below them), never the whole disk.
#include <fnmatch.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "basic.h"
#include "browse.h"
#include "internal/session.h"
#include "internal/workbench.h"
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
    return !root.empty() &&
           (folder == root || (folder.size() > root.size() && folder.compare(0, root.size(), root) == 0 &&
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

// The selection asked last, for the screen's listing of further folders: its kind and pattern.
std::mutex g_requestLock;
std::string g_kind = "FILE", g_pattern = "*", g_folder;

bool matches(const std::string& match, const std::string& name) {
    // A filter of several patterns separated by ";".
    std::size_t from = 0;
    while (from <= match.size()) {
        std::size_t semi = match.find(';', from);
        std::string one = match.substr(from, semi == std::string::npos ? std::string::npos : semi - from);
        if (!one.empty() && fnmatch(one.c_str(), name.c_str(), FNM_CASEFOLD) == 0) return true;
        if (semi == std::string::npos) break;
        from = semi + 1;
    }
    return false;
}

bool isFolderKind(const std::string& kind) {
    return SYSstrcasecmp(kind.c_str(), "FOLDER") == 0 || SYSstrcasecmp(kind.c_str(), "DIR") == 0;
}

// What a folder holds for the selection: its subfolders, and (for a file selection) the files that match the
// pattern; sorted, at most kChoicesShown each.
void listing(const std::string& folder, const std::string& kind, const std::string& pattern,
             std::vector<std::string>& folders, std::vector<std::string>& files,
             const std::vector<std::string>& roots) {
    // "*.*" means every file, as the selection's filter says it.
    std::string match = pattern.empty() || pattern == "*.*" ? "*" : pattern;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        std::error_code e2;
        if (it->is_directory(e2)) {
            // A folder that leads out of the session's folders (a link) is not offered.
            std::string inside = folderOf(it->path().string());
            if (std::any_of(roots.begin(), roots.end(),
                            [&](const std::string& r) { return within(inside, r); }))
                folders.push_back(it->path().string());
        } else if (!isFolderKind(kind) && matches(match, name))
            files.push_back(it->path().string());
    }
    for (auto* list : {&folders, &files}) {
        std::sort(list->begin(), list->end());
        if (list->size() > kChoicesShown) list->resize(kChoicesShown);
    }
}

// The folder the selection starts in: the start folder when it lies in one of the session's folders, else
// the first of them; empty when the session has none.
std::string startFolder(WorkFile* ctx, const std::string& start) {
    std::vector<std::string> roots = sessionFolders(ctx);
    if (roots.empty()) return {};
    std::string folder = folderOf(start);
    for (const std::string& r : roots)
        if (within(folder, r)) return folder;
    return roots.front();
}

// What the screen offers first: the start folder's subfolders (each ending in "/", to open or, for a folder
// selection, to choose) and its files that match the pattern.
std::vector<std::string> choices(WorkFile* ctx, const std::string& kind, const std::string& start,
                                 const std::string& pattern) {
    std::vector<std::string> folders, files;
    std::string folder = startFolder(ctx, start);
    if (!folder.empty()) listing(folder, kind, pattern, folders, files, sessionFolders(ctx));
    for (std::string& f : folders)
        f += '/';
    files.insert(files.begin(), folders.begin(), folders.end());
    std::lock_guard hold(g_requestLock);
    g_kind = kind.empty() ? "FILE" : kind;
    g_pattern = pattern;
    g_folder = folder;
    return files;
}

std::string jsonList(const std::vector<std::string>& list) {
    std::string out = "[";
    for (std::size_t i = 0; i < list.size(); ++i)
        out += (i ? "," : "") + tervalo::core::jsonText(list[i]);
    return out + "]";
}

} // namespace

namespace tervalo::core {

std::string browseListingJson(WorkFile* ctx, const std::string& asked) {
    std::string kind, pattern, folder;
    {
        std::lock_guard hold(g_requestLock);
        kind = g_kind;
        pattern = g_pattern;
        folder = asked.empty() ? g_folder : asked;
    }
    // Only the session's own folders and those below them, whatever the path says (a link out of them
    // resolves to where it leads, and is refused there).
    std::vector<std::string> roots = sessionFolders(ctx);
    std::string canonical = folderOf(folder);
    const std::string* root = nullptr;
    for (const std::string& r : roots)
        if (within(canonical, r) && (!root || r.size() > root->size())) root = &r;
    if (!root) return {};
    std::vector<std::string> folders, files;
    listing(canonical, kind, pattern, folders, files, roots);
    std::string parent = canonical == *root ? std::string() : fs::path(canonical).parent_path().string();
    return "{\"folder\":" + jsonText(canonical) +
           ",\"parent\":" + (parent.empty() ? "null" : jsonText(parent)) +
           ",\"folders\":" + jsonList(folders) + ",\"files\":" + jsonList(files) + "}";
}

} // namespace tervalo::core

CommandResult IObrowse(IOPipes* pipes, const char* request) noexcept {
    if (!pipes || !request) return 0;
    try {
        WorkFile* ctx = pipes->root;
        // The request's lines, by name: kind, start folder, preset name, pattern and filter.
        std::string lines[5];
        int n = 0;
        for (const char* p = request; *p && n < 5; ++n) {
            const char* end = p;
            while (*end && *end != '\n')
                ++end;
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
