// ALB file lines and the two script functions that read ALB files directly: ReadALB (fields of every parcel
// group) and ReadALBkey (the key catalogues D09 and E09).
#include "alb_file.h"

#include <iconv.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace alb {

// Both ends are clamped to the line, so a field reached only in part comes back shorter: on a line
// of 20 bytes, columns 19 to 21 give two bytes and columns 27 to 29 give none.
std::string AlbFileLine::bytes(int from, int to) const {
    if (from < 1) from = 1;
    if (to > length()) to = length();
    if (to < from) return std::string();
    return raw.substr(static_cast<std::size_t>(from - 1), static_cast<std::size_t>(to - from + 1));
}

// Columns count bytes of the file, so the cut comes before the conversion; in UTF-8 an umlaut
// takes two bytes and would shift the columns after it.
std::string AlbFileLine::field(int from, int to) const {
    return fromCp850(bytes(from, to));
}

// Binary mode keeps the byte offsets of seek() exact. A null or empty path leaves file_ null,
// which ok() reports and next() treats as the end of the file.
AlbReader::AlbReader(const char* path) {
    if (path && *path) file_ = std::fopen(path, "rb");
}

AlbReader::~AlbReader() {
    if (file_) std::fclose(file_);
}

// An empty line still answers true with empty raw; false means that not one byte was left. A last
// line without a line end is delivered too.
bool AlbReader::next(AlbFileLine& line) {
    line.raw.clear();
    if (!file_) return false;
    int c;
    bool any = false;
    while ((c = std::getc(file_)) != EOF) {
        any = true;
        if (c == '\n') break;
        // Bytes beyond the limit are read and dropped, so the following call starts at the next
        // line and not in the rest of this one.
        if (line.raw.size() < kLineLimit) line.raw.push_back(static_cast<char>(c));
    }
    if (!any) return false;
    if (!line.raw.empty() && line.raw.back() == '\r') line.raw.pop_back();
    return true;
}

void AlbReader::rewind() {
    if (file_) std::rewind(file_);
}

void AlbReader::seek(long offset) {
    if (file_) std::fseek(file_, offset, SEEK_SET);
}

std::string fromCp850(const std::string& bytes) {
    bool ascii = true;
    for (unsigned char c : bytes)
        if (c >= 0x80) {
            ascii = false;
            break;
        }
    // Pure ASCII is the same in both encodings and returns before the shared converter and its
    // lock are touched.
    if (ascii) return bytes;
    // One converter for the process: conversions are short and serialised.
    static std::mutex lock;
    static iconv_t cd = iconv_open("UTF-8", "CP850");
    std::lock_guard guard(lock);
    std::string out;
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        for (unsigned char c : bytes)
            out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
        return out;
    }
    // Puts the shared converter back into its initial state, whatever an earlier call left behind.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::string in = bytes;
    char* src = in.data();
    std::size_t left = in.size();
    // No CP850 character needs more than three bytes in UTF-8, so the output has room for the
    // whole input.
    out.resize(in.size() * 3 + 4);
    char* dst = out.data();
    std::size_t room = out.size();
    while (left > 0) {
        // On failure iconv has already moved src and dst past what it converted, so the '?'
        // replaces just the byte it stopped at and the loop goes on behind it.
        if (iconv(cd, &src, &left, &dst, &room) == static_cast<std::size_t>(-1)) {
            if (room == 0) break;
            *dst++ = '?';
            --room;
            ++src;
            --left;
        }
    }
    out.resize(out.size() - room);
    return out;
}

// Works on single bytes: the replaced characters are ASCII, so multi-byte UTF-8 characters already
// in the text pass through untouched.
std::string germanCharacters(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        switch (c) {
        case '[': out += "Ä"; break;
        case '\\': out += "Ö"; break;
        case ']': out += "Ü"; break;
        case '{': out += "ä"; break;
        case '|': out += "ö"; break;
        case '}': out += "ü"; break;
        case '~': out += "ß"; break;
        default: out.push_back(c);
        }
    }
    return out;
}

std::string trim(const std::string& s) {
    if (s.empty()) return s;
    std::size_t a = s.find_first_not_of(' ');
    if (a == std::string::npos) return " ";
    std::size_t b = s.find_last_not_of(' ');
    return s.substr(a, b - a + 1);
}

std::string trimRight(const std::string& s) {
    std::size_t b = s.find_last_not_of(' ');
    // Blanks alone give an empty text here, whereas trim() keeps one blank.
    return b == std::string::npos ? std::string() : s.substr(0, b + 1);
}

std::string noZeros(const std::string& s) {
    std::size_t a = s.find_first_not_of('0');
    if (a == std::string::npos) return s.empty() ? s : "0";
    return s.substr(a);
}

void cutAtControl(std::string& s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed, and an
        // umlaut would count as a control character.
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 && c != '\t') {
            s.resize(i);
            return;
        }
    }
}

} // namespace alb

namespace {

using alb::AlbFileLine;

std::string cutAt(const std::string& s, char c) {
    std::size_t p = s.find(c);
    return p == std::string::npos ? s : s.substr(0, p);
}

std::string skipLeading(const std::string& s, char c) {
    std::size_t a = s.find_first_not_of(c);
    return a == std::string::npos ? std::string() : s.substr(a);
}

// "12345678" as "1234567.8".
std::string decimetres(const std::string& digits) {
    if (digits.empty()) return digits;
    return digits.substr(0, digits.size() - 1) + "." + digits.substr(digits.size() - 1);
}

// The parcel number "FL_Ganz": numerator and denominator without their padding zeros.
std::string wholeNumber(const AlbFileLine& b) {
    // Nine characters are taken after the zeros are skipped, so they can reach past the number;
    // the cut at '.' removes that: "00012/003.01" becomes "12/003.01", then "12/003".
    std::string s = skipLeading(b.rest(13), '0').substr(0, 9);
    s = cutAt(s, '.');
    std::size_t n = s.size();
    // The longest run of zeros is tested first, because "/000" also matches the two shorter
    // patterns. "12/000" gives "12", "12/003" gives "12/3" and "12/030" gives "12/30".
    if (n >= 4 && s.compare(n - 4, 4, "/000") == 0) return s.substr(0, n - 4);
    if (n >= 4 && s.compare(n - 4, 3, "/00") == 0) return s.erase(n - 3, 2);
    if (n >= 4 && s.compare(n - 4, 2, "/0") == 0) return s.erase(n - 3, 1);
    return s;
}

// One B line with the lines that follow it, indexed by record letter minus 'A'; has[] tells a line
// that was read from an empty slot.
struct Group {
    AlbFileLine b;
    AlbFileLine slot[26];
    bool has[26] = {};
};

// An unknown name or a missing line gives an empty text, so appendGroup still writes a pair of
// quotes and the later fields keep their position.
std::string groupField(const Group& g, const char* name) {
    auto line = [&](char s) -> const AlbFileLine* {
        int i = s - 'A';
        return g.has[i] ? &g.slot[i] : nullptr;
    };
    if (SYSstrcasecmp(name, "Land") == 0) return g.b.field(1, 2);
    if (SYSstrcasecmp(name, "Gemarkung") == 0) return g.b.field(3, 7);
    if (SYSstrcasecmp(name, "GemSchl") == 0) return line('G') ? line('G')->field(31, 38) : "";
    if (SYSstrcasecmp(name, "StrSchl") == 0)
        return line('G') ? skipLeading(cutAt(line('G')->field(40, 59), ':'), ' ') : "";
    if (SYSstrcasecmp(name, "HausNr") == 0) return line('G') ? skipLeading(line('G')->field(49, 52), '0') : "";
    if (SYSstrcasecmp(name, "FL_Zae") == 0) return cutAt(skipLeading(g.b.rest(13), '0').substr(0, 5), '/');
    if (SYSstrcasecmp(name, "FL_Nen") == 0) {
        std::string s = g.b.field(19, 21);
        // At most two of the three digits go, so "003" gives "3" and "000" still gives "0".
        for (int i = 0; i < 2 && !s.empty() && s[0] == '0'; ++i)
            s.erase(0, 1);
        return s;
    }
    if (SYSstrcasecmp(name, "FL_Ganz") == 0) return wholeNumber(g.b);
    if (SYSstrcasecmp(name, "X") == 0) return line('D') ? decimetres(line('D')->field(72, 79)) : "";
    if (SYSstrcasecmp(name, "Y") == 0) return line('D') ? decimetres(line('D')->field(81, 88)) : "";
    return "";
}

void appendGroup(MemText* out, const Group& g, int argc, char** argv) {
    // argv[0] is the file path; the field names start at 1 and set the order of the output.
    for (int i = 1; i < argc; ++i) {
        std::string v = "\"" + groupField(g, argv[i]) + "\"";
        if (i + 1 < argc) v += " ";
        SYSmemstrcat(out, v.c_str());
    }
    SYSmemstrcat(out, "\n");
}

CommandResult detach(MemText* text) {
    if (!text->text || text->length == 0) {
        SYSmemMerkerRemove(text);
        return CR_fromText(SYSstrdup(""));
    }
    return CR_fromText(SYSmemDetach(text));
}

} // namespace

TERVALO_EXPORT CommandResult ReadALB(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1) return 1;
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "ALBimport", 15, MSG_REPORT, nullptr);
        return 0;
    }
    alb::AlbReader reader(argv[0]);
    if (!reader.ok()) return 0;
    // A record letter must stand here before groupField can find its line; lines with other
    // letters are skipped.
    static const char kSlots[] = "DFGHKMNPRUVW";
    MemText out;
    SYSmemMerkerMake(&out);
    AlbFileLine line;
    bool have = false;
    // Lines before the first B line belong to no group and are passed over.
    while (reader.next(line))
        if (line.satzart() == 'B') {
            have = true;
            break;
        }
    while (have) {
        // A fresh group each round, so no line of the previous parcel carries over.
        Group g;
        g.b = line;
        have = false;
        while (reader.next(line)) {
            char s = line.satzart();
            if (s == 'B') {
                // The B line that ends this group stays in line and opens the next one; at the end
                // of the file have stays false and the outer loop stops after this group.
                have = true;
                break;
            }
            // strchr also finds the terminating zero, so a line too short for column 27 must be
            // ruled out first, or its index would lie outside slot. When a letter repeats within a
            // group, the last line wins.
            if (s && std::strchr(kSlots, s)) {
                g.slot[s - 'A'] = line;
                g.has[s - 'A'] = true;
            }
        }
        appendGroup(&out, g, argc, argv);
    }
    return detach(&out);
}

TERVALO_EXPORT CommandResult ReadALBkey(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1) return 1;
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "ALBimport", 16, MSG_REPORT, nullptr);
        return 0;
    }
    bool d09 = argc > 1 && SYSstrcasecmp(argv[1], "D09") == 0;
    bool e09 = argc > 1 && SYSstrcasecmp(argv[1], "E09") == 0;
    if (!d09 && !e09) return 0;
    alb::AlbReader reader(argv[0]);
    if (!reader.ok()) return 0;
    // The catalogues begin after a head of 15 bytes.
    reader.seek(15);
    MemText out;
    SYSmemMerkerMake(&out);
    AlbFileLine line;
    while (reader.next(line)) {
        std::string kind = line.bytes(27, 29);
        std::string key = cutAt(line.field(2, 10), ' ');
        // at() gives zero for a line that ends before column 60, so short D09 lines count like
        // those with a blank there.
        if (d09 && kind == "D09" && (line.at(60) == ' ' || line.at(60) == '\0')) {
            std::string word = cutAt(line.rest(30), ' ');
            SYSmemstrcat(&out, ("\"" + key + "\" \"" + word + "\"\n").c_str());
        } else if (e09 && kind == "E09") {
            // A missing or non-numeric length reads as 0, and the entry is left out.
            long n = std::strtol(line.bytes(60, line.length()).c_str(), nullptr, 10);
            if (n == 0) continue;
            std::string word = cutAt(line.rest(14), ' ');
            // The length counts bytes of the file; the text is converted after the cut.
            std::string text = line.bytes(30, line.length());
            // With n = 12 the text keeps columns 30 to 41; a negative length, or one not below the
            // text's size, leaves it whole.
            if (n > 0 && static_cast<std::size_t>(n) < text.size()) text.resize(static_cast<std::size_t>(n));
            SYSmemstrcat(&out, ("\"" + key + "\" \"" + word + "\" \"" + alb::fromCp850(text) + "\"\n").c_str());
        }
    }
    return detach(&out);
}
