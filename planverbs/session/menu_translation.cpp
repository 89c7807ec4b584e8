// Menu texts translated on demand through a translation web service, every answer kept in a dictionary file
// per language pair in the parameter folder; and NewLanguage, which gives message files a block of a new
// language for every German block.
//
// The service's address is the setting "SYSTEM.TranslationService" (http or https only). Dictionary names are
// made from language codes, which must be plain letters, digits, "_" or "-", so a name never leaves its
// folder. A translation is kept on one line and never begins a block header, so an answer cannot plant
// further dictionary entries. NewLanguage writes the new file beside the old one and replaces the old one
// only when it is complete; the previous file stays as the backup that UNDO puts back.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "httpclient.h"
#include "session/menus.h"
#include "session/view_support.h"

namespace planverbs::menus {

namespace {

constexpr const char* kServiceVariable = "SYSTEM.TranslationService";
constexpr const char* kDefaultService = "https://api.mymemory.translated.net";

// Checks both the file name built in dictionaryPath and the languages put into the request
// address. With letters, digits, "_" and "-" only, a code such as "../X" is refused, and so is an
// empty one or one longer than 16 characters.
bool validCode(const std::string& code) {
    if (code.empty() || code.size() > 16) return false;
    for (char c : code)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return false;
    return true;
}

// Gives the full name of the dictionary, for example "Dictionary-DE-EN.dat" in the parameter
// folder. An empty result means there is no usable dictionary, and both the lookup and the store
// must test for it before they open anything.
std::string dictionaryPath(WorkFile* ctx, const std::string& source, const std::string& target) {
    if (!validCode(source) || !validCode(target)) return "";
    char directory[CORE_PATH_MAX] = "";
    DBgetVariableText(ctx, "PLM$PARAMETER", directory, "", 8);
    const std::string name = "Dictionary-" + source + "-" + target + ".dat";
    char path[CORE_PATH_MAX] = "";
    if (SYSfullPath("PLM$PARAMETER", "", name.c_str(), "", path, DBgetPath(2), directory, 0, sizeof path) !=
        0)
        return "";
    return path;
}

// Appends one code point as one to four UTF-8 bytes: the first byte carries the length mark and
// the highest bits, each further byte six more bits. For 0xE4 the second branch gives 0xC0 | 3 =
// 0xC3 and 0x80 | 0x24 = 0xA4. Surrogate values are not filtered here; the decoder replaces them
// before it calls.
void appendUtf8(std::string& out, unsigned long code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads exactly four hex digits from position at. Fewer than four characters left, or a character
// that is no hex digit, gives false, and value may then hold a partial number, so callers use it
// only after true.
bool hex4(const std::string& s, std::size_t at, unsigned long& value) {
    if (at + 4 > s.size()) return false;
    value = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        int h = hexValue(s[i]);
        if (h < 0) return false;
        value = value * 16 + static_cast<unsigned long>(h);
    }
    return true;
}

// The raw text of the JSON string value of `key`, its escapes kept; false when the answer holds none.
bool jsonStringValue(const std::string& answer, const char* key, std::string& value) {
    const std::string quoted = std::string("\"") + key + "\"";
    // Only the first place where the quoted key stands is looked at. If no colon and opening quote
    // follow it, apart from white space, the search ends with false instead of trying a later
    // place.
    std::size_t at = answer.find(quoted);
    if (at == std::string::npos) return false;
    std::size_t p = at + quoted.size();
    while (p < answer.size() && std::isspace(static_cast<unsigned char>(answer[p])))
        ++p;
    if (p >= answer.size() || answer[p] != ':') return false;
    ++p;
    while (p < answer.size() && std::isspace(static_cast<unsigned char>(answer[p])))
        ++p;
    if (p >= answer.size() || answer[p] != '"') return false;
    ++p;
    value.clear();
    for (; p < answer.size(); ++p) {
        // A backslash is copied together with the character after it, so an escaped quote does not
        // end the value. For the raw text a\"b" the result is a\"b, and the last quote is the one
        // that closes it. Decoding is left to pulldown_decodeServiceText.
        if (answer[p] == '\\' && p + 1 < answer.size()) {
            value += answer[p];
            value += answer[++p];
            continue;
        }
        if (answer[p] == '"') return true;
        value += answer[p];
    }
    // The text ended before a closing quote, as in an answer that was cut off. What was gathered
    // in value so far is no result, and the caller drops it.
    return false;
}

// One line of text that cannot begin a block of a message file.
void keepOnOneLine(std::string& text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
}

} // namespace

// Maps two codes, in any letter case, to the ones used for the request and the dictionary name: VN
// becomes VI and ENG becomes EN. Every other code comes back unchanged, its letter case included.
std::string pulldown_languageCode(const std::string& code) {
    if (SYSstrcasecmp(code.c_str(), "VN") == 0) return "VI";
    if (SYSstrcasecmp(code.c_str(), "ENG") == 0) return "EN";
    return code;
}

// The result serves twice: as the query value in the address and as the key in the dictionary. Any
// change to this encoding therefore makes the entries already stored under the old form
// unreachable. A blank becomes %20, so the key stays one word in the block header.
std::string pulldown_requestText(const std::string& part) {
    static const char kHex[] = "0123456789ABCDEF";
    auto percent = [&](std::string& out, unsigned char b) {
        out += '%';
        out += kHex[b >> 4];
        out += kHex[b & 15];
    };
    std::string out;
    for (std::size_t i = 0; i < part.size(); ++i) {
        unsigned char b = static_cast<unsigned char>(part[i]);
        // An "&" would begin a new parameter in the address, so it is left out. Texts that differ
        // only in this character therefore share one dictionary entry.
        if (b == '&') continue;
        if (b == ' ') {
            out += "%20";
        } else if (b < 0x20 || b == '#' || b == '+' || b >= 0x7F) {
            // A Latin-1 umlaut alone (not part of a UTF-8 sequence) is sent as its UTF-8 form.
            static const unsigned char kLatin1[] = {0xE4, 0xF6, 0xFC, 0xC4, 0xD6, 0xDC, 0xDF};
            // The seven listed bytes can also begin a UTF-8 sequence, so the next byte decides: if
            // it has the form 10xxxxxx, the byte is sent as it is. "Öl" in Latin-1 (D6 6C) becomes
            // %C3%96l, and in UTF-8 (C3 96 6C) it becomes the same text, so both spellings find
            // the same entry.
            bool single = std::memchr(kLatin1, b, sizeof kLatin1) &&
                          (i + 1 >= part.size() || (static_cast<unsigned char>(part[i + 1]) & 0xC0) != 0x80);
            if (single) {
                std::string utf8;
                appendUtf8(utf8, b);
                for (char c : utf8)
                    percent(out, static_cast<unsigned char>(c));
            } else {
                percent(out, b);
            }
        } else {
            out += static_cast<char>(b);
        }
    }
    return out;
}

// Turns the raw JSON string value into plain text in three passes over the whole text: numeric
// character references, then JSON escapes, then &quot; and the percent marker. Each pass builds a
// new string and swaps it in, so a pass sees what the pass before it produced.
void pulldown_decodeServiceText(std::string& text) {
    // Each escape is decoded once, left to right: what a decoding gives is not read again.
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '&' && i + 1 < text.size() && text[i + 1] == '#') {
            std::size_t j = i + 2;
            unsigned long value = 0;
            // At most four digits are read. For "&#39;" j stops at the semicolon with value 39 and
            // an apostrophe is appended. A longer number, a missing semicolon or the value 0 fails
            // the test below, and the characters are copied as they stand.
            while (j < text.size() && j < i + 6 && std::isdigit(static_cast<unsigned char>(text[j])))
                value = value * 10 + static_cast<unsigned long>(text[j++] - '0');
            if (j > i + 2 && j < text.size() && text[j] == ';' && value > 0) {
                appendUtf8(out, value);
                i = j + 1;
                continue;
            }
        }
        out += text[i++];
    }
    text.swap(out);
    out.clear();
    for (std::size_t i = 0; i < text.size();) {
        unsigned long code = 0;
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'u' && hex4(text, i + 2, code)) {
            i += 6;
            unsigned long low = 0;
            if (code >= 0xD800 && code < 0xDC00 && i + 1 < text.size() && text[i] == '\\' &&
                text[i + 1] == 'u' && hex4(text, i + 2, low) && low >= 0xDC00 && low < 0xE000) {
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                i += 6;
            } else if (code >= 0xD800 && code < 0xE000) {
                // Half of a surrogate pair on its own is no character and has no valid UTF-8 form,
                // so a question mark takes its place.
                code = '?';
            }
            appendUtf8(out, code);
            continue;
        }
        if (text[i] == '\\' && i + 1 < text.size()) {
            // The other escapes of a JSON string; control characters become blanks.
            char c = text[i + 1];
            if (c == '"' || c == '\\' || c == '/') {
                out += c;
                i += 2;
                continue;
            }
            if (c == 'n' || c == 't' || c == 'r' || c == 'b' || c == 'f') {
                out += ' ';
                i += 2;
                continue;
            }
        }
        // Also reached by a backslash before any other character, or at the very end of the text;
        // it is then kept as an ordinary character.
        out += text[i++];
    }
    text.swap(out);
    out.clear();
    for (std::size_t i = 0; i < text.size();) {
        if (text.compare(i, 6, "&quot;") == 0) {
            out += '"';
            i += 6;
        } else if (text.compare(i, 3, "bbb") == 0) {
            out += '%';
            i += 3;
        } else {
            out += text[i++];
        }
    }
    text.swap(out);
}

bool pulldown_dictionaryLookup(WorkFile* ctx, const std::string& request, const std::string& source,
                               const std::string& target, std::string& translation) {
    std::string path = dictionaryPath(ctx, source, target);
    if (path.empty()) return false;
    // This name must be put together exactly as in the header that pulldown_dictionaryStore
    // writes, or stored entries are never found again.
    const std::string section = "DICT_" + source + "_" + target + "_" + request;
    char* text = SYSmessageStringFromFile(path.c_str(), section.c_str(), 1, 0);
    if (!text) return false;
    translation = text;
    Free(text);
    return true;
}

void pulldown_dictionaryStore(WorkFile* ctx, const std::string& request, const std::string& source,
                              const std::string& target, const std::string& translation) {
    std::string path = dictionaryPath(ctx, source, target);
    // A key the reader cannot take back (too long for a header word) is not kept.
    if (path.empty() || request.empty() || request.size() > 200) return;
    std::string text = translation;
    keepOnOneLine(text);
    // Such a text would be read as a block header, so it is not stored. The caller still shows it,
    // and the next call asks the service again.
    if (text.compare(0, 3, "---") == 0) return;
    std::FILE* f = std::fopen(path.c_str(), "ab");
    if (!f) return;
    // A block written in part would keep a cut translation for good: on failure the file is cut back.
    std::fseek(f, 0, SEEK_END);
    // The length before writing is the point to cut back to. The file is open for appending, and
    // the explicit seek to the end makes the position reported here the real end of the file.
    const long before = std::ftell(f);
    // The leading line feed puts the header on a line of its own, since the text written by the
    // entry before has no line end.
    const std::string block = "\n--- DICT_" + source + "_" + target + "_" + request + " 1\n" + text;
    // The flush belongs to the test: without it a full disk might show only at fclose, after the
    // decision whether to cut the file back.
    const bool written = std::fwrite(block.data(), 1, block.size(), f) == block.size() && std::fflush(f) == 0;
    if (!written && before >= 0) {
        int cut = ftruncate(fileno(f), before);
        (void)cut;
    }
    std::fclose(f);
}

// Translates a menu text part by part and appends the result to output, which is not cleared
// first. Parts are separated by "|", and the separators are kept: in "Datei|CONTROL S" only
// "Datei" is translated. For each part the dictionary is asked first, then the service; if both
// fail, the original part is used. A null language counts as DE, and a null input as empty text.
void pulldown_translateOnline(WorkFile* ctx, std::string& output, const char* input,
                              const char* sourceLanguage, const char* targetLanguage) {
    const std::string source = pulldown_languageCode(sourceLanguage ? sourceLanguage : "DE");
    const std::string target = pulldown_languageCode(targetLanguage ? targetLanguage : "DE");
    std::string rest = input ? input : "";
    for (bool firstPart = true;; firstPart = false) {
        std::size_t bar = rest.find('|');
        std::string part = rest.substr(0, bar);
        if (!firstPart) output += '|';
        // Key names such as "CONTROL S", parts that begin with a digit and empty parts are passed
        // on untouched, without a lookup or a request.
        if (part.compare(0, 8, "CONTROL ") == 0 || part.compare(0, 4, "ALT ") == 0 ||
            part.compare(0, 6, "SHIFT ") == 0 || (!part.empty() && part[0] >= '0' && part[0] <= '9') ||
            part.empty()) {
            output += part;
        } else {
            // pulldown_requestText lets a percent sign through as it is, and in an address it
            // would begin an escape. It is therefore replaced first: "Zoom 50%" is sent as
            // "Zoom%2050bbb", and the decoder turns the marker back.
            std::string marked;
            for (char c : part)
                if (c == '%')
                    marked += "bbb";
                else
                    marked += c;
            const std::string request = pulldown_requestText(marked);
            std::string translation;
            if (pulldown_dictionaryLookup(ctx, request, source, target, translation)) {
                output += translation;
            } else {
                char base[1024];
                DBgetVariableText(ctx, kServiceVariable, base, kDefaultService, 8);
                std::string address = base;
                // The path added below begins with a slash, so slashes at the end of the setting
                // are removed to avoid a double one.
                while (!address.empty() && address.back() == '/')
                    address.pop_back();
                char* answer = nullptr;
                // The lookup also fails for codes that are not valid, so they can reach this
                // point. They are tested again here to keep them out of the address; answer then
                // stays null and the original part is shown.
                if (validCode(source) && validCode(target) &&
                    (SYSstrncasecmp(address.c_str(), "http://", 7) == 0 ||
                     SYSstrncasecmp(address.c_str(), "https://", 8) == 0)) {
                    std::string url =
                        address + "/api/get?q=" + request + "&langpair=" + source + "%7C" + target;
                    answer = SYShttpGet(url.c_str(), 0, 0, nullptr, nullptr);
                }
                std::string value;
                if (!answer || !jsonStringValue(answer, "translatedText", value) ||
                    value.compare(0, 17, "MYMEMORY WARNING:") == 0 || value.empty()) {
                    // The untranslated part is shown but not stored, so a failed request or a
                    // warning from the service does not become a lasting entry, and a later call
                    // tries again.
                    output += part;
                } else {
                    // This has to come before the decoding, because the decoder itself makes
                    // percent signs out of the marker, and those must stay.
                    for (char& c : value)
                        if (c == '%') c = '?';
                    pulldown_decodeServiceText(value);
                    keepOnOneLine(value);
                    pulldown_dictionaryStore(ctx, request, source, target, value);
                    output += value;
                }
                Free(answer);
            }
        }
        if (bar == std::string::npos) break;
        rest.erase(0, bar + 1);
    }
}

} // namespace planverbs::menus

using namespace planverbs::menus;

namespace {

bool exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// The copy of a file, written completely under a temporary name before it takes the target's place.
bool copyFile(const std::string& from, const std::string& to) {
    std::FILE* in = std::fopen(from.c_str(), "rb");
    if (!in) return false;
    // The temporary file lies in the same folder as the target, so the rename stays within one
    // file system and replaces the target in one step. Until then an older target is untouched.
    const std::string temporary = to + ".tmp";
    std::FILE* out = std::fopen(temporary.c_str(), "wb");
    if (!out) {
        std::fclose(in);
        return false;
    }
    char buf[65536];
    std::size_t n;
    bool ok = true;
    while ((n = std::fread(buf, 1, sizeof buf, in)) > 0)
        if (std::fwrite(buf, 1, n, out) != n) ok = false;
    // fread returns 0 at the end of the file and also on a read error. Without this test a copy
    // cut short by an error would count as complete.
    if (std::ferror(in)) ok = false;
    std::fclose(in);
    // The data is forced to the disk before the rename, so that the final name does not come to
    // stand for contents not yet written. The result of fclose counts too, as it can report a late
    // write error.
    if (std::fflush(out) != 0 || fsync(fileno(out)) != 0) ok = false;
    if (std::fclose(out) != 0) ok = false;
    if (ok && std::rename(temporary.c_str(), to.c_str()) != 0) ok = false;
    if (!ok) std::remove(temporary.c_str());
    return ok;
}

// Replaces the last three characters, whatever they are: "menu.dat" gives "menu.bak". The name
// must have at least three characters, which session_addLanguageToFile ensures before it calls.
std::string backupName(const std::string& file) {
    return file.substr(0, file.size() - 3) + "bak";
}

// A line of up to 1000 characters with its line end; false at the end of the file.
bool readLine(std::FILE* f, std::string& line) {
    line.clear();
    char buf[1001];
    // fgets takes at most 1000 characters here, so a longer line comes back in pieces: one of 2500
    // characters as 1000, 1000 and the rest. A last line without a line end is still returned, and
    // only the call after it gives false.
    while (std::fgets(buf, sizeof buf, f)) {
        line += buf;
        if (!line.empty() && line.back() == '\n') return true;
        if (line.size() >= 1000) return true;
    }
    return !line.empty();
}

// Either puts the backup back (undo) or copies the file line by line into a new one, adding after
// each German block the same block under the new language. A failure is reported by a message and
// leaves the file as it was; there is no return value, so the caller goes on with its next file.
void session_addLanguageToFile(WorkFile* ctx, const std::string& file, const std::string& prefix, bool undo) {
    const bool verbose = getEcho(ctx) & ECHO_VERBOSE;
    // A name that already ends in "bak" would be its own backup, and the copy kept for UNDO would
    // be the file itself. Names under four characters are refused as well.
    if (file.size() < 4 || backupName(file) == file) {
        SYSmessageEx(ctx, "NEWLANGUAGE", 5, MSG_ERROR, nullptr, file.c_str());
        return;
    }
    const std::string backup = backupName(file);
    if (undo) {
        if (!exists(backup)) {
            SYSmessageEx(ctx, "NEWLANGUAGE", 3, MSG_WARNING, nullptr, file.c_str());
            return;
        }
        // The backup takes the file's place in one step: the file is never missing.
        if (std::rename(backup.c_str(), file.c_str()) != 0) {
            SYSmessageEx(ctx, "NEWLANGUAGE", 6, MSG_ERROR, nullptr, file.c_str());
            return;
        }
        if (verbose) IOwprintf(DBgetIOpipes(ctx), "%s\n", file.c_str());
        return;
    }
    std::FILE* in = std::fopen(file.c_str(), "rb");
    if (!in) {
        SYSmessageEx(ctx, "NEWLANGUAGE", 5, MSG_ERROR, nullptr, file.c_str());
        return;
    }
    const std::string fresh = file + "neu";
    std::FILE* out = std::fopen(fresh.c_str(), "wb");
    if (!out) {
        std::fclose(in);
        SYSmessageEx(ctx, "NEWLANGUAGE", 6, MSG_ERROR, nullptr, fresh.c_str());
        return;
    }
    bool ok = true;
    // A failed write only clears ok, and the loop runs on. The flag is tested once at the end,
    // before anything replaces the old file.
    auto put = [&](const std::string& text) {
        if (!text.empty() && std::fwrite(text.data(), 1, text.size(), out) != text.size()) ok = false;
    };
    std::string line;
    // From here on line holds the next line not yet handled, and pending tells whether there is
    // one. Each branch of the loop must write or use line before it reads another, or a line would
    // be lost.
    bool pending = readLine(in, line);
    while (pending) {
        if (line.compare(0, 7, "---- DE") != 0) {
            put(line);
            pending = readLine(in, line);
            continue;
        }
        std::string header = line;
        while (!header.empty() && (header.back() == '\n' || header.back() == '\r'))
            header.pop_back();
        char language[64], key[256];
        long number = 0;
        // Language, key and number must all be present; a header with fewer fields is copied like
        // an ordinary line. The widths 63 and 255 leave room for the closing zero in the two
        // arrays.
        if (std::sscanf(header.c_str(), "---- %63s %255s %ld", language, key, &number) != 3) {
            put(line);
            pending = readLine(in, line);
            continue;
        }
        std::string block;
        // Stops at the next line that begins with "---" and leaves it in line, so the outer loop
        // handles it next. That way a German block directly behind this one gets its copy too.
        while ((pending = readLine(in, line)) && line.compare(0, 3, "---") != 0) {
            if (block.size() + line.size() > 20000) break;
            block += line;
        }
        // The German text is written with its last line end taken off and a plain line feed put
        // back. Text at the end of a file without a line end thus still leaves the new header on
        // its own line.
        std::string withoutEnd = block;
        if (!withoutEnd.empty() && withoutEnd.back() == '\n') withoutEnd.pop_back();
        if (!withoutEnd.empty() && withoutEnd.back() == '\r') withoutEnd.pop_back();
        put(header);
        put("\n");
        put(withoutEnd);
        if (!withoutEnd.empty()) put("\n");
        // prefix already ends in a blank. With LANGUAGE/FR, the header "---- DE MENU 3" is
        // followed, after its text, by "---- FR MENU 3" and the same text, still to be translated.
        put("---- " + prefix + key + " " + std::to_string(number));
        put("\n");
        put(block);
        if (!block.empty() && block.back() != '\n') put("\n");
        // A block longer than the limit keeps its remaining lines as they are.
        if (pending && line.compare(0, 3, "---") != 0) {
            put(line);
            pending = readLine(in, line);
        }
    }
    // The end of the loop alone does not show whether the whole file was read; after a read error
    // the new file would lack the rest and must not replace the old one.
    if (std::ferror(in)) ok = false;
    std::fclose(in);
    if (std::fflush(out) != 0 || fsync(fileno(out)) != 0) ok = false;
    if (std::fclose(out) != 0) ok = false;
    // The old file is kept as the backup before the new one takes its place; on any failure the file stays as
    // it was.
    if (!ok || !copyFile(file, backup) || std::rename(fresh.c_str(), file.c_str()) != 0) {
        std::remove(fresh.c_str());
        SYSmessageEx(ctx, "NEWLANGUAGE", 6, MSG_ERROR, nullptr, file.c_str());
        return;
    }
    if (verbose) IOwprintf(DBgetIOpipes(ctx), "%s\n", file.c_str());
}

// Takes off the first and last character, whatever they are; the caller has checked that they are
// quotes. Text shorter than two characters gives an empty string.
std::string session_stripEnds(const std::string& text) {
    return text.size() < 2 ? std::string() : text.substr(1, text.size() - 2);
}

} // namespace

// Checks the switches, gathers the file names from the BATCH list or the arguments, and handles
// them one after the other. It returns 0 after the help text or a wrong call, and 1 once the files
// were gone through, even if some of them failed with their own message.
TERVALO_EXPORT CommandResult NewLanguage(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1 || SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "NEWLANGUAGE", 1, planverbs::views::helpStyle(ctx));
        return 0;
    }
    const char* code = SYShasValueSwitchText(argc, argv, "LANGUAGE");
    const bool undo = SYShasSwitch(argc, argv, "UNDO") != 0;
    // Exactly one of LANGUAGE and UNDO must be given: the test is true both when the two are
    // present and when neither is.
    if ((code != nullptr) == undo) {
        SYSmessageEx(ctx, "NEWLANGUAGE", 2, MSG_ERROR);
        return 0;
    }
    if (undo && (argc < 2 || SYSstrncasecmp(argv[1], "LANGUAGE/", 9) == 0)) {
        SYSmessageEx(ctx, "NEWLANGUAGE", 4, MSG_ERROR);
        return 0;
    }
    // An empty value would leave the new headers without a language word, so it is refused before
    // any file is touched.
    if (code && !*code) {
        SYSmessageEx(ctx, "NEWLANGUAGE", 2, MSG_ERROR);
        return 0;
    }
    const std::string prefix = code ? std::string(code) + " " : std::string();
    std::vector<std::string> files;
    // With BATCH the names come from the list file alone, and file names among the arguments are
    // not looked at.
    if (const char* list = SYShasValueSwitchText(argc, argv, "BATCH")) {
        std::string name = list;
        if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = session_stripEnds(name);
        std::FILE* f = std::fopen(name.c_str(), "rb");
        if (!f) {
            SYSmessageEx(ctx, "NEWLANGUAGE", 7, MSG_ERROR, nullptr, name.c_str());
            return 0;
        }
        std::string line;
        while (readLine(f, line)) {
            std::size_t cut = 0;
            // The name ends at the first control character, which removes LF as well as CR LF; a
            // tab cuts it too. Lines left empty are skipped.
            while (cut < line.size() && static_cast<unsigned char>(line[cut]) >= 0x20)
                ++cut;
            line.resize(cut);
            if (!line.empty()) files.push_back(line);
        }
        std::fclose(f);
    } else {
        // Every argument behind the first is a file, except the command's own switches.
        for (int i = 1; i < argc; ++i) {
            const char* w = argv[i];
            if (!w || !*w) continue;
            // The slash is skipped only for the comparison with the switch names. The argument
            // itself is stored whole, so an absolute path such as "/data/menu.dat" remains a file
            // name.
            const char* name = *w == '/' ? w + 1 : w;
            if (SYSstrcasecmp(name, "UNDO") == 0 || SYSstrcasecmp(name, "HELP") == 0 ||
                SYSstrncasecmp(name, "LANGUAGE/", 9) == 0 || SYSstrncasecmp(name, "BATCH/", 6) == 0)
                continue;
            files.push_back(w);
        }
    }
    for (const std::string& file : files)
        session_addLanguageToFile(ctx, file, prefix, undo);
    return 1;
}
