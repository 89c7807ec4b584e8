// File functions: text files through handle texts, line reading and rewriting by pattern, file status, copies,
// renames, deletion, directories and directory listings.
//
// Every path goes through the support library's search-path rule or the core's path resolution, so Windows-form
// names find their files case-blind. A handle text "HNDL_%lx" names a stream this library opened: the library
// keeps the set of its open streams and takes a handle text only when it is in that set, so a stale or made-up
// handle is refused instead of being dereferenced. Lines read from files are UTF-8 (a line that is not is taken
// as Windows-1252 and converted; a file that begins with the UTF-16LE byte-order mark is read as UTF-16).
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <map>
#include <string>
#include <vector>

#include "core.h"
#include "functions/lists.h"
#include "functions/utf8.h"
#include "lang/common.h"
#include "support/files.h"

namespace {
// Both line readers and the block copy share this size. As a text buffer it holds 4999 bytes and
// the closing zero, so a longer line reaches the caller in several pieces.
constexpr int kLineBuffer = 5000;

// Guards the map of open streams only. It is not held while a stream is read or written.
std::mutex g_streamsLock;
// The open streams, each with whether a read has met its end (f_eof answers 1 only after a read that found
// nothing, also when the last line had no line end).
std::map<std::FILE*, bool>& streams() {
    static std::map<std::FILE*, bool> s;
    return s;
}

// Writes the stream's address in hexadecimal. streamOf reads the same form back, so the prefix and
// the number base must change in both places together.
std::string handleText(std::FILE* f) {
    char text[40];
    std::snprintf(text, sizeof text, "HNDL_%lx", static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(f)));
    return text;
}

bool looksLikeHandle(const char* text) { return text && SYSstrncasecmp(text, "HNDL_", 5) == 0; }

// The open stream a handle text names, or none.
std::FILE* streamOf(const char* text) {
    if (!looksLikeHandle(text)) return nullptr;
    char* end = nullptr;
    unsigned long long v = std::strtoull(text + 5, &end, 16);
    // At least one digit must follow the prefix and nothing may follow the digits, so "HNDL_"
    // alone and "HNDL_12xy" are both refused.
    if (end == text + 5 || *end) return nullptr;
    auto* f = reinterpret_cast<std::FILE*>(static_cast<std::uintptr_t>(v));
    std::lock_guard<std::mutex> hold(g_streamsLock);
    // The lookup compares the pointer value only. The stream itself is not touched until it has
    // been found in the map.
    return streams().count(f) ? f : nullptr;
}

void help(WorkFile* ctx, const char* section) { SYSmessageEx(ctx, section, 1, 2, nullptr); }
bool helpAsked(int argc, char** argv) {
    for (int i = 0; i < argc; ++i)
        if (lang::isHelp(argv[i])) return true;
    return false;
}

// Turns a script path into one that the system calls take. A null path or a failed resolution
// gives an empty string, which callers must check before they use the result.
std::string native(const char* path) {
    char buf[CORE_PATH_MAX];
    if (!path || SYSresolvePath(path, buf, sizeof buf, 0) != 0) return std::string();
    return buf;
}

bool validUtf8(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = lang::utf8::charLength(s.data() + i, s.size() - i);
        // A byte of 0x80 or above that counts as a character of its own cannot be UTF-8, so the
        // whole text is judged invalid.
        if (n == 1 && static_cast<unsigned char>(s[i]) >= 0x80) return false;
        i += n;
    }
    return true;
}

std::string fromCp1252(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        unsigned cp = SYScp1252ToUnicode(c);
        // A byte for which the table gives 0 becomes the replacement character U+FFFD, so that no
        // zero gets into the text.
        lang::utf8::append(out, cp ? cp : 0xFFFD);
    }
    return out;
}

// The choice is made for the line as a whole: one invalid byte has every byte of it converted. A
// lone 0xE4, for example, becomes the two bytes C3 A4.
std::string asUtf8(const std::string& line) { return validUtf8(line) ? line : fromCp1252(line); }

// Reads the lines of an open file: 8-bit lines of at most 4999 bytes with their line ends, or, after the
// UTF-16LE byte-order mark, lines of UTF-16 units up to 0x000A converted to UTF-8.
class LineReader {
  public:
    explicit LineReader(std::FILE* f) : f_(f) {
        // Two bytes are read ahead to look for the byte-order mark. The second is asked for only
        // when the first exists, so empty and one-byte files work too.
        int a = std::fgetc(f), b = a == EOF ? EOF : std::fgetc(f);
        if (a == 0xFF && b == 0xFE) {
            wide_ = true;
            return;
        }
        // Bytes that are no mark belong to the first line. They are kept here and handed out by
        // next before it reads on in the file.
        if (a != EOF) pending_ += static_cast<char>(a);
        if (b != EOF) pending_ += static_cast<char>(b);
    }
    // The next line as it stands in the file (`raw`) and as UTF-8; false at the end.
    bool next(std::string& raw, std::string& text) {
        if (wide_) return nextWide(raw, text);
        raw.clear();
        // Stops at 4999 bytes even without a line end; the rest of the line comes with the next
        // call.
        while (raw.size() < kLineBuffer - 1) {
            int c;
            if (!pending_.empty()) {
                c = static_cast<unsigned char>(pending_[0]);
                pending_.erase(0, 1);
            } else if ((c = std::fgetc(f_)) == EOF) {
                break;
            }
            raw += static_cast<char>(c);
            if (c == '\n') break;
        }
        // Only a call that got no byte at all reports the end, so a last line without a line end
        // is still delivered.
        if (raw.empty()) return false;
        text = asUtf8(raw);
        return true;
    }

  private:
    // Builds the line straight in UTF-8 from little-endian units. An odd byte at the end of the
    // file is dropped.
    bool nextWide(std::string& raw, std::string& text) {
        std::string out;
        int units = 0;
        for (;;) {
            int lo = std::fgetc(f_);
            if (lo == EOF) break;
            int hi = std::fgetc(f_);
            if (hi == EOF) break;
            unsigned u = static_cast<unsigned>(lo | (hi << 8));
            // A high surrogate needs the unit after it. D83D followed by DE00 gives 0x10000 +
            // (0x3D << 10) + 0x200 = 0x1F600. If the second unit is missing or is no low
            // surrogate, the pair becomes U+FFFD.
            if (u >= 0xD800 && u <= 0xDBFF) {
                int lo2 = std::fgetc(f_), hi2 = std::fgetc(f_);
                unsigned v = lo2 == EOF || hi2 == EOF ? 0 : static_cast<unsigned>(lo2 | (hi2 << 8));
                u = v >= 0xDC00 && v <= 0xDFFF ? 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00) : 0xFFFD;
                // A pair counts as two units: one here and one in the length check below.
                ++units;
            }
            lang::utf8::append(out, u);
            if (u == 0x0A || ++units >= 2499) break;
        }
        if (out.empty()) return false;
        // The raw form is the converted text as well, so a rewrite of a UTF-16 file writes its
        // unchanged lines as UTF-8.
        raw = text = out;
        return true;
    }
    std::FILE* f_;
    bool wide_ = false;
    std::string pending_;
};

std::FILE* openPath(const char* path, const char* mode, int generations = 0, char* opened = nullptr) {
    return util_openOnSearchPath(path, mode, generations, opened);
}

// Opens a handle or a path for appending; `own` tells whether the caller closes it. A text that looks like a
// handle but names none is refused: it is never taken as a file name.
std::FILE* handleOrPath(const char* text, bool& own) {
    // Stays false for a stream found by its handle: that one belongs to the script and must remain
    // open after the call.
    own = false;
    if (std::FILE* f = streamOf(text)) return f;
    if (looksLikeHandle(text)) return nullptr;
    own = true;
    return openPath(text, "at");
}
} // namespace

TERVALO_EXPORT CommandResult f_open(int argc, char** argv, WorkFile* ctx) {
    if (argc < 2 || helpAsked(argc, argv)) {
        help(ctx, "f_open");
        return 0;
    }
    std::FILE* f = openPath(argv[0], argv[1]);
    if (!f) return 0;
    std::lock_guard<std::mutex> hold(g_streamsLock);
    // The stream must be in the map before its handle text goes out, otherwise the other functions
    // would refuse it. The end mark starts as false because nothing has been read yet.
    streams()[f] = false;
    return lang::textResult(handleText(f));
}

// Opens the file with the given mode and closes it at once. The answer is the path that was really
// opened, not a handle, so there is nothing for the script to close.
TERVALO_EXPORT CommandResult f_create(int argc, char** argv, WorkFile* ctx) {
    if (argc < 2 || helpAsked(argc, argv)) {
        help(ctx, "f_open");
        return 0;
    }
    int generations = DBgetVariableLong(ctx, "System.FileGenerations", 1, 8);
    char opened[UTIL_PATH_SIZE] = "";
    std::FILE* f = openPath(argv[0], argv[1], generations, opened);
    if (!f) return 0;
    std::fclose(f);
    return lang::textResult(opened);
}

TERVALO_EXPORT CommandResult f_close(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1 || helpAsked(argc, argv)) {
        help(ctx, "f_close");
        return 0;
    }
    std::FILE* f = streamOf(argv[0]);
    if (!f) return 1;
    {
        std::lock_guard<std::mutex> hold(g_streamsLock);
        // The entry goes before the stream is closed. After fclose the address may be given to a
        // new stream, and a later erase could then remove the entry another thread has just made
        // for it.
        streams().erase(f);
    }
    std::fclose(f);
    return 0;
}

TERVALO_EXPORT CommandResult f_gets(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1 || helpAsked(argc, argv)) {
        help(ctx, "f_gets");
        return 0;
    }
    std::FILE* f = streamOf(argv[0]);
    if (!f) return 0;
    char buf[kLineBuffer];
    // This is where the end is noted for f_eof. fgets also gives null on a read error, so an error
    // ends a reading loop in the same way.
    if (!std::fgets(buf, sizeof buf, f)) {
        std::lock_guard<std::mutex> hold(g_streamsLock);
        streams()[f] = true;
        return 0;
    }
    // The line keeps its line end, so an empty line in the file still differs from the end of the
    // file.
    return lang::textResult(asUtf8(buf));
}

TERVALO_EXPORT CommandResult f_eof(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1 || helpAsked(argc, argv)) {
        help(ctx, "f_eof");
        return 0;
    }
    std::FILE* f = streamOf(argv[0]);
    // An unknown or closed handle counts as being at its end, so a script loop that waits for the
    // end stops.
    if (!f) return 1;
    std::lock_guard<std::mutex> hold(g_streamsLock);
    // For a file holding one line, the first f_gets returns it and the answer here is still 0. The
    // second f_gets finds nothing, and from then on the answer is 1.
    return streams()[f] ? 1 : 0;
}

TERVALO_EXPORT CommandResult f_write(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1 || helpAsked(argc, argv)) {
        help(ctx, "f_write");
        return 0;
    }
    bool own;
    std::FILE* f = handleOrPath(argv[0], own);
    if (!f) return 1;
    int first = 1;
    // The word is recognised only directly after the target. Anywhere else it is written as
    // ordinary text.
    bool lineBreak = argc > 1 && SYSstrcasecmp(argv[1], "LINEBREAK") == 0;
    if (lineBreak) first = 2;
    // The separator stands before each argument but the first, and nothing follows the last.
    // LINEBREAK with a and b writes a, a line feed and b, without a closing line end.
    for (int i = first; i < argc; ++i) std::fprintf(f, "%s%s", i == first ? "" : lineBreak ? "\n" : " ", argv[i]);
    // A file opened here by its path is closed again. A script's own stream is only flushed, so
    // that its text reaches the file while it stays open.
    if (own) std::fclose(f);
    else std::fflush(f);
    return 0;
}

// Each argument after the target becomes one row, with its words as cells divided by tabs. The
// target may be a handle or a path, and a path is appended to.
TERVALO_EXPORT CommandResult f_writeTable(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1 || helpAsked(argc, argv)) {
        help(ctx, "f_writeTable");
        return 0;
    }
    bool own;
    std::FILE* f = handleOrPath(argv[0], own);
    if (!f) return 1;
    for (int i = 1; i < argc; ++i) {
        std::vector<std::string> ws = lang::lists::words(argv[i]);
        // Words after the thousandth are left out of the row. An argument without words still
        // gives an empty line.
        for (std::size_t k = 0; k < ws.size() && k < 1000; ++k) std::fprintf(f, k ? "\t%s" : "%s", ws[k].c_str());
        std::fputc('\n', f);
    }
    if (own) std::fclose(f);
    else std::fflush(f);
    return 0;
}

TERVALO_EXPORT CommandResult f_getLines(int argc, char** argv, WorkFile* ctx) {
    if (argc < 2 || helpAsked(argc, argv)) {
        help(ctx, "f_getLines");
        return 0;
    }
    std::FILE* f = openPath(argv[0], "rb");
    if (!f) return 0;
    LineReader reader(f);
    std::string out, raw, text;
    while (reader.next(raw, text)) {
        // A line is taken once however many patterns fit it. The patterns see the text with its
        // line end still on it, unlike those of the exchange functions, which strip it first.
        for (int i = 1; i < argc; ++i)
            if (SYSmatch(argv[i], text.c_str())) {
                out += text;
                break;
            }
    }
    std::fclose(f);
    return lang::textResult(out);
}

namespace {
// An empty text stays empty instead of becoming a blank line. That is how an empty replacement
// removes a line.
std::string withLineEnd(const std::string& s) { return s.empty() ? s : s + "\n"; }

// The rewrite of a file line by line: the old content is read back from the one backup generation that the
// open for writing leaves beside the file. `rewrite` gets each line (raw and as UTF-8) and appends what stands
// in its place; `finish` appends at the end.
template <class Rewrite, class Finish>
CommandResult rewriteFile(WorkFile* ctx, const char* path, Rewrite rewrite, Finish finish) {
    // Receives the path that was really opened. The backup's name is built from it, because the
    // search path may lead elsewhere than the path given.
    char opened[UTIL_PATH_SIZE] = "";
    std::FILE* out = openPath(path, "w", 1, opened);
    if (!out) {
        SYSmessageEx(ctx, "f_copy", 2, MSG_ERROR, nullptr, path);
        return 1;
    }
    std::string backup = std::string(opened) + ".bak";
    std::FILE* in = openPath(backup.c_str(), "rb");
    if (!in) {
        std::fclose(out);
        std::string n = native(opened);
        // Without a backup there is no old content to rewrite, so the file that the open for
        // writing has just made is removed again.
        if (!n.empty()) unlink(n.c_str());
        SYSmessageEx(ctx, "f_copy", 2, MSG_ERROR, nullptr, backup.c_str());
        return 1;
    }
    // The new content is gathered in memory and written in one go after the last line, so memory
    // use grows with the size of the file.
    std::string result, raw, text;
    LineReader reader(in);
    while (reader.next(raw, text)) rewrite(raw, text, result);
    finish(result);
    std::fputs(result.c_str(), out);
    std::fclose(in);
    // Buffered text may reach the disk only at the close, so a full disk can show up here first.
    // The status must come from this call.
    bool ok = std::fclose(out) == 0;
    return ok ? 0 : 1;
}
} // namespace

// Replaces lines by pairs of pattern and text. If no line matched and no end mark was met, all the
// texts are appended at the end of the file, so the settings get in either way.
TERVALO_EXPORT CommandResult f_exchangeLines(int argc, char** argv, WorkFile* ctx) {
    if (argc < 2 || helpAsked(argc, argv)) {
        help(ctx, "f_exchangeLines");
        return 0;
    }
    const char* endMark = nullptr;
    int first = 1;
    if (SYSstrncasecmp(argv[1], "ENDMARK/", 8) == 0) {
        // Points into the argument itself, which outlives the rewrite. The pairs then begin one
        // argument later.
        endMark = argv[1] + 8;
        first = 2;
    }
    std::vector<std::pair<std::string, std::string>> pairs;
    // Only full pairs are taken; a last pattern without a replacement is ignored.
    for (int i = first; i + 1 < argc; i += 2) pairs.emplace_back(argv[i], argv[i + 1]);
    bool done = false;
    auto allReplacements = [&](std::string& out) {
        for (const auto& p : pairs) out += withLineEnd(p.second);
    };
    return rewriteFile(
        ctx, argv[0],
        [&](const std::string& raw, const std::string& text, std::string& out) {
            // Patterns are compared without the line end, so one written for the whole line fits
            // with either kind of line end.
            std::string line = text;
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
            // The end mark counts only while nothing has been replaced. With the replacement A=1
            // and the mark END, the lines x and END become x, A=1 and END. Once a replacement has
            // been made, the END line is treated like any other.
            if (!done && endMark && SYSmatch(endMark, line.c_str())) {
                allReplacements(out);
                out += raw;
                done = true;
                return;
            }
            for (const auto& p : pairs)
                if (SYSmatch(p.first.c_str(), line.c_str())) {
                    // The first matching pair decides and later ones are not tried. The new line
                    // ends in a plain line feed whatever the old one had.
                    out += withLineEnd(p.second);
                    done = true;
                    return;
                }
            out += raw;
        },
        [&](std::string& out) {
            if (!done) allReplacements(out);
        });
}

// Like f_exchangeLines, but the second part of a pair is a command whose text answer replaces the
// line. Nothing is appended when no line matches.
TERVALO_EXPORT CommandResult f_exchangeLineInFile(int argc, char** argv, WorkFile* ctx) {
    if (argc < 2 || helpAsked(argc, argv)) {
        help(ctx, "f_exchangeLines");
        return 0;
    }
    std::vector<std::pair<std::string, std::string>> pairs;
    // A last pattern without a command drops its lines, as a command that answers nothing would.
    for (int i = 1; i < argc; i += 2) pairs.emplace_back(argv[i], i + 1 < argc ? argv[i + 1] : "");
    return rewriteFile(
        ctx, argv[0],
        [&](const std::string& raw, const std::string& text, std::string& out) {
            std::string line = text;
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
            for (const auto& p : pairs) {
                if (!SYSmatch(p.first.c_str(), line.c_str())) continue;
                // An empty command drops the line without running anything.
                if (p.second.empty()) return;
                // The line goes to the command as one quoted argument, so its content never becomes words,
                // switches or calls of the command line.
                char* quoted = SYSquoteArg(line.c_str());
                if (!quoted) return;
                std::string command = p.second + " " + quoted;
                Free(quoted);
                int status = 0;
                CommandResult r = SYSdispatchBefehlDirect(ctx, command.c_str(), &status);
                // The text is copied into the output before the result is freed. An answer that is
                // empty or no text leaves nothing in place of the line.
                if (CR_isText(r) && *CR_text(r)) out += std::string(CR_text(r)) + "\n";
                CR_free(r);
                return;
            }
            out += raw;
        },
        [](std::string&) {});
}

TERVALO_EXPORT CommandResult f_stat(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1 || helpAsked(argc, argv)) {
        help(ctx, "f_stat");
        return 0;
    }
    char opened[UTIL_PATH_SIZE] = "";
    // The file is opened only to learn which path the search finds. The status is then taken from
    // that path, so a file that cannot be opened for reading gives no status.
    std::FILE* f = openPath(argv[0], "rb", 0, opened);
    if (!f) return 0;
    std::fclose(f);
    struct stat st {};
    std::string n = native(opened);
    if (n.empty() || stat(n.c_str(), &st) != 0) return 0;
    // Room for the longest form: 13 numbers of at most 20 characters with 12 blanks and the
    // closing zero come to 273.
    char out[400];
    // The first switch in this order wins when several are given. Times are seconds since 1970.
    // Without a switch all 13 fields come in one line, the last two of them fixed at 0.
    if (SYShasSwitch(argc, argv, "MTIME")) std::snprintf(out, sizeof out, "%lld", static_cast<long long>(st.st_mtime));
    else if (SYShasSwitch(argc, argv, "ATIME")) std::snprintf(out, sizeof out, "%lld", static_cast<long long>(st.st_atime));
    else if (SYShasSwitch(argc, argv, "CTIME")) std::snprintf(out, sizeof out, "%lld", static_cast<long long>(st.st_ctime));
    else if (SYShasSwitch(argc, argv, "SIZE")) std::snprintf(out, sizeof out, "%lld", static_cast<long long>(st.st_size));
    else if (SYShasSwitch(argc, argv, "ATTR")) std::snprintf(out, sizeof out, "0");
    else
        std::snprintf(out, sizeof out, "%llu %llu %u %llu %u %u %llu %lld %lld %lld %lld %u %u",
                      static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
                      static_cast<unsigned>(st.st_mode), static_cast<unsigned long long>(st.st_nlink),
                      static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_gid),
                      static_cast<unsigned long long>(st.st_rdev), static_cast<long long>(st.st_size),
                      static_cast<long long>(st.st_atime), static_cast<long long>(st.st_mtime),
                      static_cast<long long>(st.st_ctime), 0u, 0u);
    return lang::textResult(out);
}

TERVALO_EXPORT CommandResult f_size(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1 || helpAsked(argc, argv)) {
        help(ctx, "f_size");
        return 0;
    }
    std::FILE* f = openPath(argv[0], "rb");
    if (!f) return 0;
    // 64-bit: files beyond 2 GiB keep their size.
    fseeko(f, 0, SEEK_END);
    // The position after the seek to the end is the size in bytes, so an empty file answers the
    // text 0.
    long long size = static_cast<long long>(ftello(f));
    std::fclose(f);
    return lang::textResult(std::to_string(size));
}

TERVALO_EXPORT CommandResult f_rename(int argc, char** argv, WorkFile* ctx) {
    if (helpAsked(argc, argv)) {
        help(ctx, "f_rename");
        return 0;
    }
    if (argc < 2) {
        help(ctx, "f_rename");
        return 1;
    }
    std::string old = argv[0];
    std::size_t sep = old.find_last_of("\\/");
    std::string dir = sep == std::string::npos ? "" : old.substr(0, sep + 1);
    std::string name = sep == std::string::npos ? old : old.substr(sep + 1);
    std::size_t dot = name.rfind('.');
    std::string ext = dot == std::string::npos ? "" : name.substr(dot);
    char target[CORE_PATH_MAX];
    if (dir.size() > 300 ||
        SYSfullPath(nullptr, nullptr, argv[1], ext.c_str(), target, dir.c_str(), nullptr, 0, sizeof target) != 0) {
        SYSmessageEx(ctx, "Scriptverbs", 16, MSG_ERROR, nullptr, argv[0]);
        return 1;
    }
    std::string a = native(argv[0]), b = native(target);
    // A rename replaces an existing target file and fails when the two paths lie on different file
    // systems. A failure is reported under the old name.
    if (a.empty() || b.empty() || std::rename(a.c_str(), b.c_str()) != 0) {
        SYSmessageEx(ctx, "Scriptverbs", 16, MSG_ERROR, nullptr, argv[0]);
        return 1;
    }
    return 0;
}

namespace {
// Copies an open stream into another; 0, 4 on a read error, 5 on a write error.
int copyStream(std::FILE* in, std::FILE* out) {
    std::vector<char> block(kLineBuffer);
    for (;;) {
        std::size_t n = std::fread(block.data(), 1, block.size(), in);
        // An empty read means either the end or an error, and only the end flag tells them apart.
        if (n == 0) return std::feof(in) ? 0 : 4;
        if (std::fwrite(block.data(), 1, n, out) != n) return 5;
    }
}

// The system copy: through a new file beside the target that then takes the target's place, so that a target
// that cannot be opened for writing is still replaced.
bool systemCopy(const std::string& source, const std::string& target) {
    std::FILE* in = std::fopen(source.c_str(), "rb");
    if (!in) return false;
    // The temporary file must stand in the target's directory: a rename works only within one file
    // system, and there it swaps the file in a single step. mkstemp replaces the six X characters
    // in this string with the real name.
    std::string temp = target + ".copy-XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) {
        std::fclose(in);
        return false;
    }
    std::FILE* out = fdopen(fd, "wb");
    int r = out ? copyStream(in, out) : 5;
    std::fclose(in);
    // The close comes before the check of the copy result, so the stream is closed even after a
    // failed copy.
    bool ok = out && std::fclose(out) == 0 && r == 0;
    // Once fdopen has succeeded the descriptor belongs to the stream. It is closed directly only
    // when there is no stream.
    if (!out) close(fd);
    if (ok) ok = std::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) unlink(temp.c_str());
    return ok;
}
} // namespace

TERVALO_EXPORT CommandResult f_copy(int argc, char** argv, WorkFile* ctx) {
    if (argc < 2 || helpAsked(argc, argv)) {
        help(ctx, "f_copy");
        return 1;
    }
    std::FILE* in = openPath(argv[0], "rb");
    // The target is opened only after the source, because opening it for writing empties it. A
    // missing source thus leaves the target as it was.
    std::FILE* out = in ? openPath(argv[1], "wb") : nullptr;
    if (in && out) {
        int r = copyStream(in, out);
        std::fclose(in);
        // An error at the close counts as a write error, unless the copy has already failed with a
        // code of its own.
        if (std::fclose(out) != 0 && r == 0) r = 5;
        // Code 4 names the source in the message, code 5 the target.
        if (r) SYSmessageEx(ctx, "f_copy", r, MSG_ERROR, nullptr, argv[r == 4 ? 0 : 1]);
        return r ? 1 : 0;
    }
    if (in) std::fclose(in);
    char source[UTIL_PATH_SIZE] = "";
    // One of the two opens failed. Opening the source again tells which: if it fails, the source
    // is at fault; if not, its real path is now known for the system copy.
    std::FILE* probe = openPath(argv[0], "rb", 0, source);
    if (!probe) {
        SYSmessageEx(ctx, "f_copy", 2, MSG_ERROR, nullptr, argv[0]);
        return 1;
    }
    std::fclose(probe);
    std::string s = native(source), t = native(argv[1]);
    if (s.empty() || t.empty() || !systemCopy(s, t)) {
        SYSmessageEx(ctx, "f_copy", 3, MSG_ERROR, nullptr, argv[1]);
        return 1;
    }
    return 0;
}

TERVALO_EXPORT CommandResult f_unlink(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1 || helpAsked(argc, argv)) {
        help(ctx, "f_unlink");
        return 0;
    }
    std::string n = native(argv[0]);
    if (n.empty()) return 1;
    if (unlink(n.c_str()) == 0) return 0;
    // With WAIT the deletion is tried up to 100 times at intervals of 50 ms, about five seconds,
    // for a file that cannot be deleted at once.
    if (SYShasSwitch(argc, argv, "WAIT"))
        for (int i = 0; i < 100; ++i) {
            SYSsleep(50);
            if (unlink(n.c_str()) == 0) return 0;
        }
    SYSsleep(50);
    // There is one more try after a pause even without WAIT. A file that is already gone counts as
    // deleted.
    return unlink(n.c_str()) == 0 || errno == ENOENT ? 0 : 1;
}

TERVALO_EXPORT CommandResult f_dir(int argc, char** argv, WorkFile* ctx) {
    if (helpAsked(argc, argv)) {
        lang::showHelp(ctx, "f_dir", 1);
        return 0;
    }
    // The directory is read before the change, so after a successful change the answer is the
    // previous one and a script can use it to go back. The current directory belongs to the whole
    // process, so a change affects its other threads too.
    char cwd[CORE_PATH_MAX] = "";
    if (!getcwd(cwd, sizeof cwd)) cwd[0] = 0;
    if (argc >= 1) {
        std::string n = native(argv[0]);
        if (!n.empty() && chdir(n.c_str()) != 0) {
            // A failing change is not reported: the answer is the directory that stays current.
        }
    }
    return lang::textResult(cwd);
}

namespace {
std::vector<std::string> splitEntries(const std::string& list) {
    std::vector<std::string> out;
    std::size_t at = 0;
    // The comparison includes the end of the list so that the piece after the last semicolon is
    // taken too. "a;;b" gives a, an empty entry and b, and an empty list gives one empty entry.
    while (at <= list.size()) {
        std::size_t end = list.find(';', at);
        if (end == std::string::npos) end = list.size();
        out.push_back(list.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

bool makeDirectory(const std::string& path) {
    std::string n = native(path.c_str());
    // An existing directory counts as a failure, since mkdir refuses it. The mode is still reduced
    // by the process's umask.
    return !n.empty() && mkdir(n.c_str(), 0777) == 0;
}
} // namespace

TERVALO_EXPORT CommandResult f_mkdir(int argc, char** argv, WorkFile* ctx) {
    if (helpAsked(argc, argv)) {
        lang::showHelp(ctx, "f_mkdir", 1);
        return 0;
    }
    if (argc < 1) {
        SYSerrorMessage(ctx, 412);
        return 1;
    }
    std::string arg = argv[0];
    if (arg.find(';') != std::string::npos) {
        // The part after the last separator is the new name and all before it the list of parents.
        // "C:\a;D:\b\new" is cut into the name new and the list "C:\a;D:\b\".
        std::size_t cut = arg.find_last_of(";\\/");
        std::string name = arg.substr(cut + 1), list = arg.substr(0, cut + 1);
        char* expanded = util_expandPathList(list.c_str());
        std::string entries = expanded ? expanded : "";
        Free(expanded);
        IOwprintf(DBgetIOpipes(ctx), "%s\n", entries.c_str());
        for (const std::string& entry : splitEntries(entries)) {
            if (entry.empty()) continue;
            std::string dir = entry;
            if (dir.back() != '\\' && dir.back() != '/') dir += '\\';
            dir += name;
            // The first parent that takes the new directory ends the search, and the answer is the
            // full path made there. A parent that already has the name is passed over.
            if (makeDirectory(dir)) return lang::textResult(dir);
        }
        return 0;
    }
    if (SYShasSwitch(argc, argv, "REC")) {
        // Makes the parents from the outside in: for a/b/c first a, then a/b. Results are ignored
        // because parents often exist already. Starting at 1 skips a leading separator, and the
        // test of the character before skips doubled ones.
        for (std::size_t i = 1; i < arg.size(); ++i)
            if ((arg[i] == '\\' || arg[i] == '/') && arg[i - 1] != '\\' && arg[i - 1] != '/')
                makeDirectory(arg.substr(0, i));
    }
    // Only a directory made by this call answers its path; one that was already there gives 0.
    return makeDirectory(arg) ? lang::textResult(arg) : 0;
}

TERVALO_EXPORT CommandResult f_shortname(int argc, char** argv, WorkFile*) {
    if (argc < 1) return 1;
    // Linux names have no short form: the path is its own short name when it exists.
    std::string n = native(argv[0]);
    struct stat st {};
    return lang::textResult(!n.empty() && stat(n.c_str(), &st) == 0 ? std::string(argv[0]) : std::string());
}

TERVALO_EXPORT CommandResult enumFiles(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1 || helpAsked(argc, argv)) {
        SYSmessageEx(ctx, "Scriptverbs", 14, 2, nullptr);
        return 0;
    }
    // Bit 1 asks for directories and bit 2 for files, both when neither word is given. DIRECTORIES
    // wins when both are.
    int flags = SYShasSwitch(argc, argv, "DIRECTORIES") ? 1 : SYShasSwitch(argc, argv, "FILES") ? 2 : 3;
    if (SYShasSwitch(argc, argv, "BREAK")) flags |= 8;
    std::string filter;
    // The filter and the cut character are the second and third words that are none of the switches (these
    // are also written without "/").
    static const char* const switches[] = {"DIRECTORIES", "FILES", "BREAK", "REGEX", "ABSOLUTE", "SHORTNAMES", "QUOTE"};
    std::vector<const char*> plain;
    for (int i = 0; i < argc; ++i) {
        const char* w = argv[i][0] == '/' ? argv[i] + 1 : argv[i];
        bool isSwitch = false;
        for (const char* name : switches) isSwitch = isSwitch || SYSstrcasecmp(w, name) == 0;
        if (!isSwitch) plain.push_back(argv[i]);
    }
    const char* filterArg = plain.size() > 1 ? plain[1] : nullptr;
    const char* cutArg = plain.size() > 2 ? plain[2] : nullptr;
    if (filterArg) {
        filter = filterArg;
        // Filter and hits are both put into capitals before they are compared, so case does not
        // matter for a to z. Other letters, umlauts included, must match exactly.
        for (char& c : filter)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    // Only the first character of the argument is used; 0 means that nothing is cut.
    char cut = cutArg && *cutArg ? *cutArg : 0;
    bool regex = SYShasSwitch(argc, argv, "REGEX") != 0;
    // The search fetches everything and the filter is applied below. Only a filter ending in "\."
    // is passed on to the search as that pattern.
    const char* pattern = filter.size() >= 2 && filter.compare(filter.size() - 2, 2, "\\.") == 0 ? "\\." : "*";
    char* hits = util_findFiles(argv[0], pattern, 1, flags);
    std::string all = hits ? hits : "";
    Free(hits);
    std::string out;
    std::size_t at = 0;
    while (at < all.size()) {
        std::size_t end = all.find(';', at);
        if (end == std::string::npos) end = all.size();
        std::string hit = all.substr(at, end - at);
        at = end + 1;
        if (hit.empty()) continue;
        if (!filter.empty()) {
            std::string upper = hit;
            for (char& c : upper)
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
            if (!SYSmatchEx(filter.c_str(), upper.c_str(), regex ? 0 : 1)) continue;
        }
        // The filter has already seen the hit as the search gave it, so patterns need not fit the
        // absolute form. A path that cannot be resolved stays as it was found.
        if (SYShasSwitch(argc, argv, "ABSOLUTE")) {
            std::string n = native(hit.c_str());
            if (!n.empty()) hit = n;
        }
        if (cut) {
            // Cuts at the last occurrence and drops the character too: with a dot, b.tar.gz
            // becomes b.tar.
            std::size_t c = hit.rfind(cut);
            if (c != std::string::npos) hit.erase(c);
        }
        if (SYShasSwitch(argc, argv, "SHORTNAMES")) {
            std::size_t s = hit.find_last_of("\\/");
            if (s != std::string::npos) hit = hit.substr(s + 1);
        }
        // The quotes come last, so that they enclose the finished name and neither the cut nor the
        // short form can remove one of them.
        if (SYShasSwitch(argc, argv, "QUOTE")) hit = "\"" + hit + "\"";
        out += hit + "\n";
    }
    return lang::textResult(out);
}
