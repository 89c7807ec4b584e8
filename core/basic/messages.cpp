// The message store: texts by (section, number, language), loaded from the installation's message files.
//
// A message file is UTF-8 text in blocks: a header line "---- <LANG> <SECTION> <NUMBER>" and the text up to
// the next line that begins with "---". Sections compare case-blind; a second text for one key is refused. A
// header "--- <SECTION> <NUMBER>" opens a block of no language, as the translation dictionaries write them.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "basic.h"
#include "basic/format_internal.h"
#include "basic/messages_internal.h"
#include "codes.h"
#include "database.h"
#include "io.h"
#include "system.h"
#include "selection.h"
#include "messagestore.h"
#include "internal/changes.h"

namespace tervalo::basic {

// Parses message files into a table keyed by language, section and number, and turns its texts
// into console output, error reports and strings for callers. Keys are folded here, ASCII letters
// only, both when stored and when looked up, so the two must stay alike. Readers copy a text out
// under the shared store lock and format or print it after release; loading, reloading and single
// changes take the lock exclusively and advance the generation. Texts read from a single named
// file live in a separate cache with its own lock.
std::string foldKey(const char* text) {
    std::string s = text ? text : "";
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}

// Dialog definitions, control commands and help texts are not printf formats: they hold the dialog
// placeholders ("%I%", "%101c%", "%px%"), which the io dialog model fills.
bool isFormatSection(const std::string& folded) {
    auto endsWith = [&](const char* tail) {
        std::size_t n = std::strlen(tail);
        return folded.size() >= n && folded.compare(folded.size() - n, n, tail) == 0;
    };
    if (endsWith("DEFINE") || endsWith("DEFINEDEFAULTS")) return false;
    // The infix must be followed to the end by digits or minus signs: "HELP_12" is exempt from the
    // format check, "HELP_TEXT" is not.
    for (const char* infix : {"EXEC_", "HELP_"}) {
        std::size_t at = folded.rfind(infix);
        if (at == std::string::npos) continue;
        std::size_t digits = at + std::strlen(infix);
        if (digits < folded.size() && folded.find_first_not_of("-0123456789", digits) == std::string::npos)
            return false;
    }
    return true;
}

// The language of the blocks whose header names none ("--- <SECTION> <NUMBER>"); found after the
// session's language and German.
const char* const kAnyLanguage = "*";

// Adds to the table without clearing it, so several files can fill one table. False means that at
// least one problem was met; the other blocks are stored all the same. problems may be null when
// nobody wants the details.
bool parseMessageText(const std::string& content, const std::string& origin, MessageTable& table,
                      std::vector<std::string>* problems) {
    bool ok = true;
    std::size_t pos = 0;
    bool inBlock = false;
    MessageKey key;
    std::string text;
    std::size_t lineNo = 0, blockLine = 0;
    auto finish = [&]() {
        if (!inBlock) return;
        // The text is the block's lines; the line break before the next header is not part of it.
        if (!text.empty() && text.back() == '\n') text.pop_back();
        std::string problem;
        // A bad format is reported and makes the result false, but the text is still stored below.
        if (isFormatSection(key.section) && !validFormat(text.c_str(), &problem)) {
            if (problems)
                problems->push_back(origin + ":" + std::to_string(blockLine) + ": " + key.section + " " +
                                    std::to_string(key.number) + ": " + problem);
            ok = false;
        }
        // The first text for a key wins, across files as well, because they share the table.
        if (table.count(key)) {
            if (problems)
                problems->push_back(origin + ":" + std::to_string(blockLine) + ": second text for " + key.language +
                                    " " + key.section + " " + std::to_string(key.number) + " ignored");
            ok = false;
        } else {
            table.emplace(key, text);
        }
        inBlock = false;
    };
    while (pos <= content.size()) {
        std::size_t end = content.find('\n', pos);
        if (end == std::string::npos) end = content.size();
        if (end == content.size() && pos == end) break;  // nothing after the last line break
        std::string line = content.substr(pos, end - pos);
        // Files with CR LF line ends give the same texts as those with LF alone.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        ++lineNo;
        if (line.rfind("---", 0) == 0) {
            // Any line starting with three dashes ends the open block, even if it turns out not to
            // be a valid header.
            finish();
            char lang[64], section[256];
            long number = 0;
            // The widths leave one byte of each array for the terminator.
            if (std::sscanf(line.c_str(), "---- %63s %255s %ld", lang, section, &number) == 3) {
                key = MessageKey{foldKey(lang), foldKey(section), static_cast<int>(number)};
                text.clear();
                inBlock = true;
                blockLine = lineNo;
            } else if (line.rfind("--- ", 0) == 0 &&
                       std::sscanf(line.c_str(), "--- %255s %ld", section, &number) == 2) {
                // A block of no language: the entries of the translation dictionaries.
                key = MessageKey{kAnyLanguage, foldKey(section), static_cast<int>(number)};
                text.clear();
                inBlock = true;
                blockLine = lineNo;
            } else if (line.rfind("----", 0) == 0 && line.find_first_not_of("- ") != std::string::npos) {
                // A bare row of dashes is a mere separator; four dashes followed by other
                // characters that do not form a header are reported.
                if (problems) problems->push_back(origin + ":" + std::to_string(lineNo) + ": bad header line");
                ok = false;
            }
        } else if (inBlock) {
            text += line;
            text += '\n';
        }
        if (end == content.size()) break;
        pos = end + 1;
    }
    // The last block has no header after it to close it.
    finish();
    return ok;
}

// Returns false on a read error too, when content may already hold part of the file.
bool readFile(const char* path, std::string& content) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    char buf[65536];
    std::size_t n;
    content.clear();
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) content.append(buf, n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

} // namespace tervalo::basic

using namespace tervalo::basic;

namespace {
std::shared_mutex g_storeLock;
MessageTable g_store;
std::atomic<unsigned long> g_storeGeneration{1}; // counted up under the store's lock, with every change
// Kept in loading order, which a reload repeats so that the same text wins for a duplicate key.
std::vector<std::string> g_loadedDirectories;

// A parsed file is reused as long as its modification time and size are unchanged.
struct FileCacheEntry {
    time_t mtime = 0;
    off_t size = 0;
    MessageTable table;
};
std::mutex g_fileCacheLock;
std::map<std::string, FileCacheEntry> g_fileCache;

std::string currentLanguage() {
    auto lang = reinterpret_cast<const char*>(SYSglobalFlag(GF_LANGUAGE));
    if (!lang || !*lang) return "DE";
    return foldKey(lang);
}

// The result points into the table, so the caller must hold the table's lock until it has copied
// the text.
const std::string* find(const MessageTable& t, const std::string& lang, const char* section, int number) {
    auto it = t.find(MessageKey{lang, foldKey(section), number});
    return it == t.end() ? nullptr : &it->second;
}

// The text for the current language, else German; none when neither exists.
bool lookup(const char* section, int number, std::string& out) {
    std::shared_lock lock(g_storeLock);
    std::string lang = currentLanguage();
    const std::string* t = find(g_store, lang, section, number);
    if (!t && lang != "DE") t = find(g_store, "DE", section, number);
    if (!t) return false;
    out = *t;
    return true;
}

std::string defaultText(const char* section, int number) {
    return "[" + std::string(section ? section : "") + " " + std::to_string(number) + "]";
}

// The caller holds g_storeLock exclusively. Returns the number of files with problems, or 1 if the
// folder itself cannot be opened. Problems are collected, not printed, so that output can wait
// until the lock is released.
int loadDirectoryLocked(const std::string& dir, std::vector<std::string>& problems) {
    DIR* d = opendir(dir.c_str());
    if (!d) {
        problems.push_back(dir + ": message folder cannot be read");
        return 1;
    }
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n.size() > 4 && n.compare(n.size() - 4, 4, ".msg") == 0) names.push_back(n);
    }
    closedir(d);
    // readdir gives no fixed order; since the first text for a key wins, sorting makes the outcome
    // the same on each run.
    std::sort(names.begin(), names.end());
    int failed = 0;
    for (const auto& n : names) {
        std::string content;
        std::string path = dir + "/" + n;
        if (!readFile(path.c_str(), content)) {
            problems.push_back(path + ": cannot be read");
            ++failed;
            continue;
        }
        if (!parseMessageText(content, path, g_store, &problems)) ++failed;
    }
    return failed;
}

void report(const std::vector<std::string>& problems) {
    for (const auto& p : problems) IOpprintf("Meldungen: %s\n", p.c_str());
}

// Writes a formatted text to the session console, with a line break at its end.
void show(WorkFile* ctx, const char* text) {
    // Without a context the output goes to the session's root.
    IOPipes* pipes = DBgetIOpipes(ctx ? ctx : DBsessionRoot());
    std::size_t n = std::strlen(text);
    if (n > 0 && text[n - 1] == '\n')
        IOputs(pipes, text);
    else {
        IOputs(pipes, text);
        IOputs(pipes, "\n");
    }
}
} // namespace

// Returns the number of files with problems, 0 also for a folder already loaded, and 1 if an
// exception ends the loading. Folder names are compared as written, so two spellings of one path
// count as two folders.
int SYSmessageLoadDirectory(const char* directory) noexcept {
    try {
        std::vector<std::string> problems;
        int failed;
        {
            std::unique_lock lock(g_storeLock);
            std::string dir = directory ? directory : "";
            // A folder is loaded once per process; a second session reuses the store.
            for (const auto& d : g_loadedDirectories)
                if (d == dir) return 0;
            failed = loadDirectoryLocked(dir, problems);
            // Entered even when files failed: another call for this folder returns 0 at once, and
            // SYSmessageString() is the way to read it again.
            g_loadedDirectories.push_back(dir);
            ++g_storeGeneration;
        }
        // Called after the lock is released, as is the report, so that readers of the store do not
        // wait for either.
        tervalo::core::noteServedChange();
        report(problems);
        return failed;
    } catch (...) {
        return 1;
    }
}

int SYSmessageString() noexcept {
    try {
        std::vector<std::string> problems;
        int failed = 0;
        {
            std::unique_lock lock(g_storeLock);
            // This also drops texts set with SYSputMessage, as the folders alone are read again.
            // The exclusive lock keeps lookups from seeing the half-filled store.
            g_store.clear();
            for (const auto& d : g_loadedDirectories) failed += loadDirectoryLocked(d, problems);
            ++g_storeGeneration;
        }
        tervalo::core::noteServedChange();
        report(problems);
        return failed;
    } catch (...) {
        return 1;
    }
}

// The result is a new allocation that the caller releases with Free. With allowDefault a missing
// text gives a placeholder such as "[SYSERROR 12]", otherwise null.
char* SYSmessageString(const char* section, int number, int allowDefault) noexcept {
    try {
        std::string text;
        if (lookup(section, number, text)) return SYSstrdup(text.c_str());
        if (!allowDefault) return nullptr;
        return SYSstrdup(defaultText(section, number).c_str());
    } catch (...) {
        return nullptr;
    }
}

// Replaces an existing text, unlike loading, which keeps the first. Without a language the current
// one is used; a null text is stored as an empty one and does not remove the entry.
int SYSputMessage(const char* section, int number, const char* text, const char* language) noexcept {
    try {
        std::unique_lock lock(g_storeLock);
        std::string lang = (language && *language) ? foldKey(language) : currentLanguage();
        g_store[MessageKey{lang, foldKey(section), number}] = text ? text : "";
        ++g_storeGeneration;
        return 0;
    } catch (...) {
        return ERR_OUT_OF_MEMORY;
    }
}

char* SYSmessageStringFromFile(const char* file, const char* section, int number, int allowDefault) noexcept {
    try {
        char path[CORE_PATH_MAX];
        if (!file || SYSresolvePath(file, path, sizeof path, 1) != 0) return nullptr;
        struct stat st{};
        if (stat(path, &st) != 0) return nullptr;
        // Held through reading and parsing, because the entry and the pointers found in its table
        // are used up to the final copy.
        std::lock_guard lock(g_fileCacheLock);
        FileCacheEntry& e = g_fileCache[path];
        // A new entry has an empty table and is therefore read whatever the file's time and size
        // are.
        if (e.mtime != st.st_mtime || e.size != st.st_size || e.table.empty()) {
            std::string content;
            // Time and size are still the old ones here, so a later call tries the file again.
            if (!readFile(path, content)) return nullptr;
            e.table.clear();
            parseMessageText(content, path, e.table, nullptr);
            e.mtime = st.st_mtime;
            e.size = st.st_size;
        }
        std::string lang = currentLanguage();
        const std::string* t = find(e.table, lang, section, number);
        if (!t && lang != "DE") t = find(e.table, "DE", section, number);
        if (!t) t = find(e.table, kAnyLanguage, section, number);
        if (!t) return nullptr;
        (void)allowDefault;
        return SYSstrdup(t->c_str());
    } catch (...) {
        return nullptr;
    }
}

// cache is the unformatted text from an earlier call, which saves the lookup. The first call
// passes null and gets a copy to keep; for a missing text the placeholder is shown and null
// returned, so the next call looks it up again.
char* SYSmessageV(WorkFile* ctx, const char* section, int number, char* cache, const MessageArg* args,
                  int count) noexcept {
    try {
        std::string format;
        if (cache) {
            format = cache;
        } else if (!lookup(section, number, format)) {
            show(ctx, defaultText(section, number).c_str());
            return nullptr;
        }
        if (char* text = SYSformatMessage(format.c_str(), args, count)) {
            show(ctx, text);
            Free(text);
        }
        return cache ? cache : SYSstrdup(format.c_str());
    } catch (...) {
        return nullptr;
    }
}

int SYSmessageExV(WorkFile* ctx, const char* section, int number, int style, const char* caption,
                  const MessageArg* args, int count) noexcept {
    try {
        (void)caption;
        std::string format;
        bool found = lookup(section, number, format);
        if (!found) format = defaultText(section, number);
        // The low four bits select the kind of message: a style of 0x13 gives 3.
        int base = style & 0x0F;
        // Silent mode holds back reports and warnings; other kinds are still shown. The result
        // tells whether the text exists in either case.
        if ((getEcho(ctx) & ECHO_SILENT) && (base == MSG_REPORT || base == MSG_WARNING)) return found ? 0 : 1;
        // The placeholder is shown as it stands, since it is not a format for the arguments.
        if (char* text = found ? SYSformatMessage(format.c_str(), args, count) : SYSstrdup(format.c_str())) {
            show(ctx, text);
            Free(text);
        }
        return found ? 0 : 1;
    } catch (...) {
        return 1;
    }
}

int SYSerrorMessage(WorkFile* ctx, int number) noexcept {
    // 0 stands for no error and shows nothing.
    if (number == 0) return 0;
    std::string text;
    if (lookup("SYSERROR", number, text))
        show(ctx, text.c_str());
    else
        show(ctx, ("SYSERROR " + std::to_string(number)).c_str());
    return 0;
}

// Null when no text exists, with no placeholder; otherwise the caller owns the copy.
char* SYSerrorString(int number) noexcept {
    std::string text;
    if (!lookup("SYSERROR", number, text)) return nullptr;
    return SYSstrdup(text.c_str());
}

namespace {
// The text of an element report: kind, the item with its kind's name, object and plan, origin, the text.
std::string errorEntry(DBItem* item, const char* module, int line, const char* text, const char* kind,
                       const MessageArg* args, int count) {
    std::string entry = (kind && *kind) ? std::string(kind) + ": " : std::string();
    if (item && DBreturnPointerTyp(item)) {
        char ref[32] = "";
        SYSformatObjectRef(item, ref);
        entry += ref;
        if (char* name = DBreturnPointerName(item)) {
            entry += std::string(" (") + name + ")";
            Free(name);
        }
        // An item that is an object describes itself; for others the owning object supplies the
        // numbers and the plan.
        DBItem* owner = DBreturnPointerTyp(item) == PT_OBJECT ? item : DBgetAnyOwner(item, PT_OBJECT);
        ObjectSettings os{};
        if (owner && DBreturnObjectSettings(static_cast<DBObject*>(owner), &os, 1) == 0) {
            char id[64];
            std::snprintf(id, sizeof id, " Objekt %u.%u", os.idFirst, os.idSecond);
            entry += id;
            PlanSettings ps{};
            if (os.plan && DBreturnPlanSettings(os.plan, &ps, 1) == 0) entry += std::string(" Plan ") + ps.name;
        }
        entry += " ";
    }
    if (module && *module) entry += "[" + std::string(module) + ":" + std::to_string(line) + "] ";
    if (text) {
        // text is a format here, so callers with plain text must double its percent signs first.
        if (char* t = SYSformatMessage(text, args, count)) {
            entry += t;
            Free(t);
        }
    }
    return entry;
}
} // namespace

int SYSprintErrorV(DBItem* item, int level, const char* module, int line, const char* text, const char* kind,
                   const MessageArg* args, int count) noexcept {
    try {
        // The report goes to the console of the root that owns the item, or to the session's root
        // if there is none.
        WorkFile* ctx = item ? static_cast<WorkFile*>(DBgetAnyOwner(item, PT_ROOT)) : nullptr;
        if (!ctx) ctx = DBsessionRoot();
        // Levels from MSG_ERROR upwards are shown even in silent mode.
        if ((getEcho(ctx) & ECHO_SILENT) && level < MSG_ERROR) return 0;
        show(ctx, errorEntry(item, module, line, text, kind, args, count).c_str());
        return 0;
    } catch (...) {
        return 0;
    }
}

int SYSprintError2(DBItem* item, int level, const char* module, int line, const char* text, const char* kind,
                   DBItem* second) noexcept {
    try {
        WorkFile* ctx = item ? static_cast<WorkFile*>(DBgetAnyOwner(item, PT_ROOT)) : nullptr;
        if (!ctx) ctx = DBsessionRoot();
        if ((getEcho(ctx) & ECHO_SILENT) && level < MSG_ERROR) return 0;
        std::string plain;
        // "50% voll" becomes "50%% voll", so that the formatter in errorEntry sees a literal
        // percent sign and not a conversion that wants an argument.
        for (const char* c = text ? text : ""; *c; ++c) {
            plain += *c;
            if (*c == '%') plain += '%';
        }
        std::string entry = errorEntry(item, module, line, plain.c_str(), kind, nullptr, 0);
        // The second item is described by reference, name, object and plan alone, after a slash.
        if (second && DBreturnPointerTyp(second)) entry += " / " + errorEntry(second, nullptr, 0, "", nullptr, nullptr, 0);
        show(ctx, entry.c_str());
        return 0;
    } catch (...) {
        return 0;
    }
}

// Builds the same kind of entry as SYSprintError2 but hands it to the caller, who releases it with
// Free, instead of showing it.
char* SYSreturnError(DBItem* item, const char* text, const char* kind) noexcept {
    try {
        // The text is taken as it stands: it is not a format of arguments here.
        std::string plain;
        for (const char* c = text ? text : ""; *c; ++c) {
            plain += *c;
            if (*c == '%') plain += '%';
        }
        return SYSstrdup(errorEntry(item, nullptr, 0, plain.c_str(), kind, nullptr, 0).c_str());
    } catch (...) {
        return nullptr;
    }
}

int SYSprintf(WorkFile* ctx, int channel, int kind, const char* title, const char* format, ...) noexcept {
    try {
        uint32_t echo = getEcho(ctx);
        // Channel 3 is shown in verbose mode alone, whatever the kind; the silent test below still
        // applies to it.
        if (channel == 3 && !(echo & ECHO_VERBOSE)) return 0;
        if ((echo & ECHO_SILENT) && kind < MSG_ERROR) return 0;
        va_list ap;
        va_start(ap, format);
        char buffer[4096] = "";
        // Longer output is cut to 4095 characters. vsnprintf then returns the full length, so n
        // serves only to detect a failure.
        int n = format ? std::vsnprintf(buffer, sizeof buffer, format, ap) : 0;
        va_end(ap);
        if (n < 0) return 0;
        std::string entry = (title && *title) ? std::string(title) + ": " + buffer : std::string(buffer);
        show(ctx, entry.c_str());
        // Counts title and separator but not the line break that show may add: title "A" with text
        // "abc" gives 6.
        return static_cast<int>(entry.size());
    } catch (...) {
        return 0;
    }
}

int SYSwalkMessageStore(int (*visit)(const MessageStoreEntry* entry, void* data), void* data) noexcept {
    if (!visit) return 0;
    try {
        struct Copy {
            std::string section, language, text;
            int number;
        };
        // The entries are copied so that visit runs without the store lock and may itself call
        // functions that take it, such as SYSputMessage.
        std::vector<Copy> entries;
        {
            std::shared_lock lock(g_storeLock);
            entries.reserve(g_store.size());
            for (const auto& [key, text] : g_store) entries.push_back({key.section, key.language, text, key.number});
        }
        // Gives an order by section, then number, then language, independent of how the table
        // sorts its keys.
        std::sort(entries.begin(), entries.end(), [](const Copy& a, const Copy& b) {
            return std::tie(a.section, a.number, a.language) < std::tie(b.section, b.number, b.language);
        });
        for (const Copy& c : entries) {
            // The pointers lead into the local copy, so visit must copy whatever it wants to keep.
            MessageStoreEntry e{c.number, c.language.c_str(), c.section.c_str(), c.text.c_str()};
            // A non-zero result from visit ends the walk and is passed on to the caller.
            if (int r = visit(&e, data)) return r;
        }
        return 0;
    } catch (...) {
        return ERR_OUT_OF_MEMORY;
    }
}

unsigned long tervalo::basic::messageStoreGeneration() noexcept {
    // Read without the store lock: a differing value shows that the store has changed since the
    // earlier reading.
    return g_storeGeneration.load();
}
