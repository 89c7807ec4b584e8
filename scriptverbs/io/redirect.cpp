// Output redirection: the session console's texts into files, nowhere, a dialog's list box, the owner root's
// console, the status bar or the three lines of the information box, through the core's output event.
//
// State and lifecycle: each kind is idle until its start command registers its callback, and idle again when the
// same command without arguments withdraws it. Only files stack (up to 10, ended newest first); every other kind
// runs at most once, and a second start while it runs is refused with message 1 of "ReDirect". The status record
// of the status bar stays registered for the rest of the session.
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "core.h"
#include "lang/common.h"
#include "support/files.h"

namespace {
std::recursive_mutex g_lock;

bool wantsHelp(WorkFile* ctx, int argc, char** argv, const char* section) {
    for (int i = 0; i < argc; ++i)
        if (lang::isHelp(argv[i])) {
            lang::showHelp(ctx, section, 1);
            return true;
        }
    return false;
}

void refuse(WorkFile* ctx, int number) { SYSmessageEx(ctx, "ReDirect", number, MSG_ERROR); }

// ---- Files ----
struct FileState {
    IOPipes* pipes = nullptr;
    struct Open {
        std::FILE* file;
        std::string name;
    };
    std::vector<Open> files;
    int mode = 0;
} g_files;

std::intptr_t fileCallback(void* user, const IOEvent* e) {
    auto* s = static_cast<FileState*>(user);
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    for (const auto& open : s->files) {
        std::fwrite(e->text, 1, static_cast<std::size_t>(e->length), open.file);
        std::fflush(open.file);
    }
    return s->mode;
}
} // namespace

TERVALO_EXPORT CommandResult OutputToFile(int argc, char** argv, WorkFile* ctx) {
    if (wantsHelp(ctx, argc, argv, "OutputToFile")) return 0;
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    IOPipes* out = DBgetIOpipes(ctx);
    if (argc < 1) {
        if (g_files.files.empty()) return 0;
        IOregisterEvent(g_files.pipes, 1, fileCallback, &g_files, 0, 0);
        // A write that failed on the way (a full disk) or at the end leaves the file short: the user is told.
        auto [f, name] = g_files.files.back();
        g_files.files.pop_back();
        bool failed = std::ferror(f) != 0;
        failed = std::fclose(f) != 0 || failed;
        if (!g_files.files.empty()) IOregisterEvent(g_files.pipes, 1, fileCallback, &g_files, 1, 0);
        if (failed) {
            SYSmessageEx(ctx, "ReDirect", 3, MSG_ERROR, nullptr, name.c_str());
            return 1;
        }
        return 0;
    }
    if (g_files.files.size() >= 10) {
        refuse(ctx, 1);
        return 1;
    }
    char directory[CORE_PATH_MAX] = "";
    DBgetVariableText(ctx, "PLM$RESULT", directory, "", 8, sizeof directory);
    char full[CORE_PATH_MAX] = "";
    if (SYSfullPath(nullptr, nullptr, argv[0], ".LOG", full, DBgetPath(18), directory, 0, sizeof full) != 0) {
        refuse(ctx, 2);
        return 1;
    }
    bool append = SYShasSwitch(argc, argv, "APPEND") != 0;
    std::FILE* f = util_openOnSearchPath(full, append ? "a" : "w", 0);
    if (!f) {
        refuse(ctx, 2);
        return 1;
    }
    if (g_files.files.empty()) {
        g_files.pipes = out;
        g_files.mode = SYShasSwitch(argc, argv, "ONLY_FILE") ? 2 : 0;
        g_files.files.push_back({f, full});
        IOregisterEvent(out, 1, fileCallback, &g_files, 1, 0);
    } else {
        g_files.files.push_back({f, full});
    }
    return 0;
}

namespace {
// ---- Nowhere ----
struct NulState {
    IOPipes* pipes = nullptr;
    bool active = false;
} g_nul;

std::intptr_t nulCallback(void*, const IOEvent*) { return 2; }
} // namespace

TERVALO_EXPORT CommandResult OutputToNUL(int argc, char** argv, WorkFile* ctx) {
    if (wantsHelp(ctx, argc, argv, "OutputToNUL")) return 0;
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    if (argc < 1) {
        if (g_nul.active) IOregisterEvent(g_nul.pipes, 1, nulCallback, &g_nul, 0, 0);
        g_nul.active = false;
        return 0;
    }
    if (g_nul.active) {
        refuse(ctx, 1);
        return 1;
    }
    g_nul.pipes = DBgetIOpipes(ctx);
    g_nul.active = true;
    IOregisterEvent(g_nul.pipes, 1, nulCallback, &g_nul, 1, 0);
    return 0;
}

namespace {
// ---- List box ----
struct ListState {
    IOPipes* pipes = nullptr;
    std::intptr_t dialog = 0;
    int item = 0;
    int mode = 0;
    bool active = false;
    std::string line;
} g_list;

void sendLine(ListState* s) {
    IOdialogAddEntry(s->pipes, s->dialog, s->item, s->line.c_str(), 0, 0, 0);
    s->line.clear();
}

std::intptr_t listCallback(void* user, const IOEvent* e) {
    auto* s = static_cast<ListState*>(user);
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    for (int i = 0; i < e->length; ++i) {
        char c = e->text[i];
        if (c == '\n') {
            sendLine(s);
            continue;
        }
        if (s->line.size() >= 500) sendLine(s);
        s->line += c;
    }
    return s->mode;
}
} // namespace

TERVALO_EXPORT CommandResult OutputToListbox(int argc, char** argv, WorkFile* ctx) {
    if (wantsHelp(ctx, argc, argv, "OutputToListbox")) return 0;
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    if (argc < 2) {
        if (!g_list.active) return 0;
        IOregisterEvent(g_list.pipes, 1, listCallback, &g_list, 0, 0);
        // What waits after the last line end is the last entry: nothing is lost, and nothing is left over for
        // the next redirection.
        if (!g_list.line.empty()) sendLine(&g_list);
        g_list.active = false;
        return 0;
    }
    if (g_list.active) {
        refuse(ctx, 1);
        return 1;
    }
    g_list.pipes = DBgetIOpipes(ctx);
    g_list.dialog = std::atol(argv[0]);
    g_list.item = std::atoi(argv[1]);
    g_list.mode = SYShasSwitch(argc, argv, "ONLY_LISTBOX") ? 2 : 0;
    g_list.line.clear();
    g_list.active = true;
    IOregisterEvent(g_list.pipes, 1, listCallback, &g_list, 1, 0);
    return 0;
}

namespace {
// ---- The owner root's console ----
struct MasterState {
    IOPipes* pipes = nullptr;
    IOPipes* owner = nullptr;
    bool active = false;
    bool busy = false;
} g_master;

std::intptr_t masterCallback(void* user, const IOEvent* e) {
    auto* s = static_cast<MasterState*>(user);
    if (s->busy || !s->owner || s->owner == s->pipes) return 0;
    s->busy = true;
    std::string text(e->text, static_cast<std::size_t>(e->length));
    IOputs(s->owner, text.c_str());
    s->busy = false;
    return 0;
}
} // namespace

TERVALO_EXPORT CommandResult OutputToMasterroot(int argc, char** argv, WorkFile* ctx) {
    if (wantsHelp(ctx, argc, argv, "OutputToMasterroot")) return 0;
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    if (argc < 1) {
        if (g_master.active) IOregisterEvent(g_master.pipes, 1, masterCallback, &g_master, 0, 0);
        g_master.active = false;
        return 0;
    }
    if (g_master.active) {
        refuse(ctx, 1);
        return 1;
    }
    g_master.pipes = DBgetIOpipes(ctx);
    WorkFile* owner = DBowner(ctx);
    g_master.owner = owner ? DBgetIOpipes(owner) : nullptr;
    g_master.active = true;
    IOregisterEvent(g_master.pipes, 1, masterCallback, &g_master, 1, 0);
    return 0;
}

namespace {
// ---- Status bar ----
// The record the core reads on event 5: a change counter, the part of the status bar, and the last line.
struct StatusRecord {
    int32_t changes;
    int32_t number;
    int32_t zero1, zero2;
    int32_t area;
    int32_t zero3;
    int32_t index;
    int32_t zero4;
    char text[201];
};

struct StatusState {
    IOPipes* pipes = nullptr;
    int number = 0;
    int index = 0;
    bool active = false;
    StatusRecord* record = nullptr;
} g_status;

std::intptr_t statusCallback(void* user, const IOEvent* e) {
    auto* s = static_cast<StatusState*>(user);
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    if (!s->record) {
        s->record = static_cast<StatusRecord*>(Calloc(1, sizeof(StatusRecord)));
        if (!s->record) return 0;
        s->record->area = 6;
        IOregisterEvent(s->pipes, 5, reinterpret_cast<IOEventCallback>(1), s->record, 1, 0);
    }
    // Each redirection writes to its own part of the bar, not to the one of the first redirection.
    s->record->number = s->number;
    s->record->index = s->index;
    std::string text(e->text, static_cast<std::size_t>(e->length));
    // The last line that has text: from behind the last line end that something other than line ends follows.
    std::size_t start = 0;
    for (std::size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == '\n' && text.find_first_not_of('\n', i + 1) != std::string::npos) start = i + 1;
    SYSstrlcpy(s->record->text, text.c_str() + start, 201);
    ++s->record->changes;
    return 0;
}
} // namespace

TERVALO_EXPORT CommandResult OutputToStatusline(int argc, char** argv, WorkFile* ctx) {
    if (wantsHelp(ctx, argc, argv, "OutputToStatusline")) return 0;
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    if (argc < 2) {
        if (g_status.active) IOregisterEvent(g_status.pipes, 1, statusCallback, &g_status, 0, 0);
        g_status.active = false;
        return 0;
    }
    if (g_status.active) {
        refuse(ctx, 1);
        return 1;
    }
    g_status.pipes = DBgetIOpipes(ctx);
    g_status.number = std::atoi(argv[0]);
    g_status.index = std::atoi(argv[1]);
    g_status.active = true;
    IOregisterEvent(g_status.pipes, 1, statusCallback, &g_status, 1, 0);
    return 0;
}

namespace {
// ---- Information box ----
struct InfoState {
    IOPipes* pipes = nullptr;
    bool active = false;
    bool lineEnded = false;
    std::string lines[3];
} g_info;

void showInfo(InfoState* s) {
    for (int i = 0; i < 3; ++i) IOchangeDialogEntry(s->pipes, 2, 10 + i, s->lines[i].c_str(), 0);
}

void takePiece(InfoState* s, const std::string& piece) {
    if (s->lineEnded) {
        s->lines[0] = s->lines[1];
        s->lines[1] = s->lines[2];
        s->lines[2] = piece.substr(0, 50);
    } else {
        s->lines[2] = (s->lines[2] + piece).substr(0, 50);
    }
}

std::intptr_t infoCallback(void* user, const IOEvent* e) {
    auto* s = static_cast<InfoState*>(user);
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    std::string piece;
    for (int i = 0; i < e->length; ++i) {
        unsigned char c = static_cast<unsigned char>(e->text[i]);
        if (c >= 0x20) {
            piece += static_cast<char>(c);
            continue;
        }
        takePiece(s, piece);
        piece.clear();
        s->lineEnded = true;
    }
    // A remainder after the last control character, however short, joins the last line.
    if (!piece.empty()) {
        takePiece(s, piece);
        s->lineEnded = false;
    }
    showInfo(s);
    return 0;
}

std::intptr_t infoClear(void* user, const IOEvent* e) {
    auto* s = static_cast<InfoState*>(user);
    if (!e->state) return 0;
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    for (auto& l : s->lines) l.clear();
    showInfo(s);
    return 0;
}
} // namespace

TERVALO_EXPORT CommandResult OutputToInfobox(int argc, char** argv, WorkFile* ctx) {
    if (wantsHelp(ctx, argc, argv, "OutputToInfobox")) return 0;
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    if (argc < 1) {
        if (g_info.active) {
            IOregisterEvent(g_info.pipes, 1, infoCallback, &g_info, 0, 0);
            IOregisterEvent(g_info.pipes, 2, infoClear, &g_info, 0, 0);
        }
        g_info.active = false;
        return 0;
    }
    if (g_info.active) {
        refuse(ctx, 1);
        return 1;
    }
    g_info.pipes = DBgetIOpipes(ctx);
    g_info.active = true;
    g_info.lineEnded = false;
    for (auto& l : g_info.lines) l.clear();
    IOregisterEvent(g_info.pipes, 1, infoCallback, &g_info, 1, 0);
    IOregisterEvent(g_info.pipes, 2, infoClear, &g_info, 1, 0);
    return 0;
}
