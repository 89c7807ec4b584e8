// isyBauImportKanal and IsyBau96ImportKanal: sewer inspection data after the ISYBAU exchange conventions,
// attached to the sewer network drawn in the open plan. The older command reads the fixed-column format
// (record kinds 1 to 3), the newer the ISYBAU-96 format ("HI" records). A pipe section (Haltung) names its
// start and end manhole; the manholes are the selected objects whose label text is the node name, the pipe
// line is the string that joins a symbol of each. Every observation becomes a symbol at its distance along
// the pipe line: in the pipe's object (older format), or in an object of its own with a leader line, a
// label and information elements (ISYBAU-96, codes mapped to symbols by a mapping file).
//
// State and lifecycle: a run first reads the whole data file and checks every record it will use — its
// length, its numbers, the line length of 500 characters. A broken or truncated file is refused with the
// line that is wrong, before anything is changed. Only then are the records applied, in file order, with the
// current pipe section (start node, end node, pipe line, symbol angle; in ISYBAU-96 also the observation
// counter and the previous label point) replaced on every section record. Pipe objects are kept for the
// undo before a symbol or an information element is added, so a run is one undo step. Across runs only the
// ISYBAU-96 mapping table and its eleven information element names live on, as the last mapping file left
// them.
//
// Distances are counted from the start manhole: when the pipe line is drawn from the end manhole towards
// the start, the distance is measured back from the string's last point.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core.h"
#include "edit.h"
#include "support/files.h"
#include "support/raba/markers.h"
#include "support/raba/rabadb.h"

namespace {

constexpr const char* kSection = "ISYbau";
constexpr std::size_t kMaxLine = 500;
constexpr int kHeaderKey = 7500;
constexpr int kObservationKey = 2490;

// ---- Lines and fixed columns ----

// One line of the data file as characters (UTF-8 as it is, anything else read as Windows-1252), so that
// columns count characters whatever the file's code page.
struct Line {
    int number = 0;
    std::vector<unsigned> text;

    std::size_t size() const { return text.size(); }
    // The characters [offset, offset + length) that the line holds, as UTF-8.
    std::string field(std::size_t offset, std::size_t length) const {
        std::string out;
        for (std::size_t i = offset; i < offset + length && i < text.size(); ++i)
            appendUtf8(out, text[i]);
        return out;
    }
    std::string trimmed(std::size_t offset, std::size_t length) const { return trim(field(offset, length)); }
    bool startsWith(const char* prefix) const {
        std::size_t n = std::strlen(prefix);
        if (text.size() < n) return false;
        for (std::size_t i = 0; i < n; ++i)
            if (text[i] != static_cast<unsigned char>(prefix[i])) return false;
        return true;
    }

    static std::string trim(std::string s) {
        std::size_t a = s.find_first_not_of(' ');
        if (a == std::string::npos) return {};
        std::size_t b = s.find_last_not_of(' ');
        return s.substr(a, b - a + 1);
    }
    static void appendUtf8(std::string& out, unsigned c) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
};

// The characters of a line: valid UTF-8 decoded, otherwise every byte as Windows-1252.
std::vector<unsigned> decode(const std::string& bytes) {
    std::vector<unsigned> out;
    for (std::size_t i = 0; i < bytes.size();) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        int n = c < 0x80                   ? 0
                : (c >= 0xC2 && c <= 0xDF) ? 1
                : (c >= 0xE0 && c <= 0xEF) ? 2
                : (c >= 0xF0 && c <= 0xF4) ? 3
                                           : -1;
        bool valid = n >= 0 && i + static_cast<std::size_t>(n) < bytes.size();
        unsigned cp = n <= 0 ? c : c & (0x3Fu >> n);
        for (int k = 1; valid && k <= n; ++k) {
            unsigned char d = static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]);
            valid = (d & 0xC0) == 0x80;
            cp = (cp << 6) | (d & 0x3Fu);
        }
        if (!valid) {
            out.clear();
            for (char b : bytes)
                out.push_back(SYScp1252ToUnicode(static_cast<unsigned char>(b)));
            return out;
        }
        out.push_back(cp);
        i += static_cast<std::size_t>(n) + 1;
    }
    return out;
}

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

enum class ReadFault { None, TooLong, ZeroByte, ReadError };

// Reads every line of the file (CRLF and LF); stops at the first line that no reader of these formats can
// take: longer than 500 characters, or holding a zero byte.
ReadFault readLines(std::FILE* f, std::vector<Line>& lines, int& badLine) {
    std::string bytes;
    int number = 0;
    auto finish = [&]() -> ReadFault {
        ++number;
        if (!bytes.empty() && bytes.back() == '\r') bytes.pop_back();
        if (bytes.find('\0') != std::string::npos) return badLine = number, ReadFault::ZeroByte;
        Line l;
        l.number = number;
        l.text = decode(bytes);
        if (l.text.size() > kMaxLine) return badLine = number, ReadFault::TooLong;
        lines.push_back(std::move(l));
        bytes.clear();
        return ReadFault::None;
    };
    int c;
    bool any = false;
    while ((c = std::fgetc(f)) != EOF) {
        any = true;
        if (c == '\n') {
            if (ReadFault r = finish(); r != ReadFault::None) return r;
            any = false;
        } else {
            bytes += static_cast<char>(c);
        }
    }
    if (std::ferror(f)) return badLine = number + 1, ReadFault::ReadError;
    if (any) return finish();
    return ReadFault::None;
}

// A distance field: blank reads as 0 (as the data has always been read), anything else must be a number.
bool readDistance(const std::string& text, double& value) {
    value = 0;
    if (text.empty()) return true;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return end && *end == '\0' && std::isfinite(value);
}

// ---- Messages ----

void show(WorkFile* ctx, int number, int style) {
    SYSmessageEx(ctx, kSection, number, style);
}
template <class... A> void show(WorkFile* ctx, int number, int style, const A&... args) {
    SYSmessageEx(ctx, kSection, number, style, nullptr, args...);
}

// Message 15 to 18: why the file is refused, with the line; nothing has been imported.
void refuse(WorkFile* ctx, ReadFault fault, int line) {
    int number = fault == ReadFault::TooLong ? 15 : fault == ReadFault::ZeroByte ? 16 : 18;
    show(ctx, number, MSG_ERROR, line);
}

// ---- The network ----

// The first selected object with a text element whose string is the node name.
DBObject* findNode(WorkFile* ctx, const std::string& name) {
    for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o))
        for (DBText* t = DBfirstTextElementOfObject(o); t; t = DBnextTextElementOfObject(t)) {
            char buffer[101] = "";
            if (DBreturnTextString(t, buffer, 100) != 0) continue;
            buffer[100] = '\0';
            if (name == buffer) return o;
        }
    return nullptr;
}

struct PipeSection {
    std::string startName, endName;
    DBObject* start = nullptr;
    DBObject* end = nullptr;
    DBString* pipe = nullptr;
    DBPoint* atStart = nullptr; // the pipe line's point at the start manhole
    double angle = 0;
};

bool symbolPosition(DBSymbol* s, double& x, double& y) {
    SymbolSettings r{};
    if (DBreturnSymbolSettings(s, &r, 1) != 0) return false;
    x = r.x, y = r.y;
    return true;
}

// The string that joins a symbol of the start node to a symbol of the end node.
void findPipeLine(WorkFile* ctx, PipeSection& s, double tolerance) {
    for (DBSymbol* a = DBfirstSymbolElementOfObject(s.start); a; a = DBnextSymbolElementOfObject(a)) {
        double ax, ay;
        if (!symbolPosition(a, ax, ay)) continue;
        DBPoint* outer[100] = {};
        int no = 100;
        no = DBidentifyObjectUsingKnots(ctx, ax, ay, tolerance, &no, outer, IDK_STRINGS, nullptr);
        for (DBSymbol* b = DBfirstSymbolElementOfObject(s.end); b; b = DBnextSymbolElementOfObject(b)) {
            double bx, by;
            if (!symbolPosition(b, bx, by)) continue;
            DBPoint* inner[100] = {};
            int ni = 100;
            ni = DBidentifyObjectUsingKnots(ctx, bx, by, tolerance, &ni, inner, IDK_STRINGS, nullptr);
            for (int i = 0; i < no && i < 100; ++i)
                for (int j = 0; j < ni && j < 100; ++j) {
                    DBElement* e = DBownerOfPoint(outer[i]);
                    if (!e || e != DBownerOfPoint(inner[j]) || DBreturnPointerTyp(e) != PT_STRING) continue;
                    s.pipe = static_cast<DBString*>(e);
                    s.atStart = outer[i];
                    s.angle = GEOangle(ax, ay, bx, by) + M_PI / 2;
                    return;
                }
        }
    }
}

// Finds the nodes and the pipe line of a section record, with markers, highlight and messages.
void findSection(WorkFile* ctx, PipeSection& s, const std::string& start, const std::string& end,
                 double tolerance) {
    s = PipeSection{};
    s.startName = start, s.endName = end;
    show(ctx, 5, MSG_REPORT, start.c_str());
    s.start = findNode(ctx, start);
    if (s.start)
        cmdlib_markObjectPoints(ctx, s.start, 1);
    else
        show(ctx, 6, MSG_WARNING, start.c_str());
    show(ctx, 7, MSG_REPORT, end.c_str());
    s.end = findNode(ctx, end);
    if (s.end)
        cmdlib_markObjectPoints(ctx, s.end, 2);
    else
        show(ctx, 6, MSG_WARNING, end.c_str());
    if (!s.start || !s.end) return;
    findPipeLine(ctx, s, tolerance);
    if (s.pipe)
        DBhighlight(s.pipe, 2);
    else
        show(ctx, 8, MSG_WARNING, start.c_str(), end.c_str());
}

// The position at `distance` from the start manhole along the pipe line, arcs included; false (message 19)
// when the pipe line is shorter.
bool positionAlong(WorkFile* ctx, const PipeSection& s, double distance, double& x, double& y) {
    DBPoint* first = DBfirstPointOfString(s.pipe);
    DBPoint* last = DBlastPointOfString(s.pipe);
    double length = raba_lengthBetweenPoints(ctx, first, last, false);
    double d = distance;
    if (s.atStart == last && last != first) d = length - distance;
    constexpr double kEnd = 1e-9;
    if (distance < 0 || distance > length + kEnd) {
        show(ctx, 19, MSG_WARNING, distance, length);
        return false;
    }
    // The very end of the line: the walk finds positions inside its pieces only.
    DBPoint* at = d >= length - kEnd ? last : d <= kEnd ? first : nullptr;
    if (at) {
        PointSettings p{};
        if (DBreturnPointSettings(at, &p, 1) != 0) return false;
        x = p.x, y = p.y;
        return true;
    }
    double rest = 0;
    DBPoint* where = nullptr;
    if (raba_getStringElemPos(first, d, false, &where, &rest, &x, &y)) return true;
    show(ctx, 19, MSG_WARNING, distance, length);
    return false;
}

std::string fileNameArgument(WorkFile* ctx, int argc, char** argv, bool& ok) {
    ok = true;
    if (const char* a = SYSgetNormalArg(argc, argv, 1)) return a;
    show(ctx, 1, MSG_REPORT);
    char buffer[201] = "";
    if (IOgetText(ctx, buffer, 200) < 0 || !buffer[0]) {
        ok = false;
        return {};
    }
    return buffer;
}

// What both imports need first: the open plan and the data file's name (asked for when not given); null
// after the message.
DBPlan* importTarget(WorkFile* ctx, int argc, char** argv, std::string& name) {
    DBPlan* plan = DBgetOpenPlan(ctx);
    if (!plan) {
        SYSerrorMessage(ctx, ERR_NO_PLAN);
        return nullptr;
    }
    bool ok = true;
    name = fileNameArgument(ctx, argc, argv, ok);
    return ok ? plan : nullptr;
}

// Information values are stored with their closing zero.
void addInfo(DBObject* o, const char* name, const std::string& value) {
    DBaddInfo(o, name, value.c_str(), static_cast<int>(value.size() + 1), 1);
}
void changeInfo(DBObject* o, const char* name, const std::string& value) {
    DBfindChangeInfoElement(o, name, value.c_str(), static_cast<int>(value.size() + 1), 1);
}

// Opens and reads the data file; false after its message (nothing is changed then).
bool loadDataFile(WorkFile* ctx, const std::string& name, std::vector<Line>& lines) {
    File f(util_openOnSearchPath(name.c_str(), "r", 0, nullptr));
    if (!f) {
        show(ctx, 2, MSG_ERROR, name.c_str());
        return false;
    }
    int bad = 0;
    ReadFault fault = readLines(f.get(), lines, bad);
    if (fault != ReadFault::None) {
        refuse(ctx, fault, bad);
        return false;
    }
    return true;
}

// Message 17 for a record that ends before a column it needs.
bool needs(WorkFile* ctx, const Line& l, std::size_t length) {
    if (l.size() >= length) return true;
    show(ctx, 17, MSG_ERROR, l.number, static_cast<int>(length));
    return false;
}
bool numberField(WorkFile* ctx, const Line& l, std::size_t offset, std::size_t length, double& value) {
    std::string t = l.trimmed(offset, length);
    if (readDistance(t, value)) return true;
    show(ctx, 20, MSG_ERROR, l.number, t.c_str());
    return false;
}

void waitForReader(WorkFile* ctx) {
    char buffer[11] = "";
    IOnextAnswerKind(ctx, "continue");
    IOgetText(ctx, buffer, 10);
}

// ---- The older fixed-column format ----

int codeSymbol(const std::string& code) {
    static const struct {
        const char* code;
        int symbol;
    } table[] = {{"BC-O", 2000}, {"LH-L", 2001}, {"BC-U", 2002}, {"BCAU", 2003}, {"HF-", 2004},
                 {"SE-R", 2005}, {"SN-L", 2006}, {"BC-L", 2007}, {"BC-R", 2008}};
    for (const auto& e : table)
        if (code == e.code) return e.symbol;
    return 0;
}

int oldKind(const Line& l) {
    return std::atoi(l.field(0, 3).c_str());
}

// The checks of the older format: every record holds the columns its use needs.
bool checkOld(WorkFile* ctx, const std::vector<Line>& lines) {
    for (const Line& l : lines) {
        int kind = oldKind(l);
        if (kind == 2 && !needs(ctx, l, 245)) return false;
        if (kind != 3) continue;
        if (!needs(ctx, l, 4)) return false;
        std::string letter = l.field(3, 1);
        double d;
        if (letter == "M" && !needs(ctx, l, 116)) return false;
        if (letter == "P" && (!needs(ctx, l, 174) || !numberField(ctx, l, 10, 4, d))) return false;
    }
    return true;
}

} // namespace

TERVALO_EXPORT CommandResult isyBauImportKanal(int argc, char** argv, WorkFile* ctx) {
    std::string name;
    DBPlan* plan = importTarget(ctx, argc, argv, name);
    if (!plan) return 1;
    bool infoOnly = SYShasSwitch(argc, argv, "INFOONLY") != 0;
    std::vector<Line> lines;
    if (!loadDataFile(ctx, name, lines) || !checkOld(ctx, lines)) return 1;

    PipeSection section;
    for (const Line& l : lines) {
        int kind = oldKind(l);
        if (kind == 1) {
            std::string fir = l.field(3, 20), gem = l.field(23, 40), ort = l.field(63, 40),
                        ins = l.field(103, 10), aus = l.field(113, 10), amt = l.field(143, 18);
            show(ctx, 3, MSG_REPORT, name.c_str(), fir.c_str(), amt.c_str(), gem.c_str(), ort.c_str(),
                 ins.c_str(), aus.c_str());
            if (!infoOnly) {
                int16_t key = kHeaderKey;
                if (DBObject* o = DBaddObject(plan, &key, 1)) {
                    const std::pair<const char*, const std::string*> infos[] = {{"FIR", &fir}, {"AMT", &amt},
                                                                                {"GEM", &gem}, {"ORT", &ort},
                                                                                {"INS", &ins}, {"AUS", &aus}};
                    for (const auto& i : infos)
                        addInfo(o, i.first, *i.second);
                }
            }
            waitForReader(ctx);
        } else if (kind == 2) {
            std::string f[] = {l.trimmed(3, 10),   l.trimmed(13, 20),  l.trimmed(42, 20),
                               l.trimmed(82, 11),  l.trimmed(93, 11),  l.trimmed(104, 40),
                               l.trimmed(284, 20), l.trimmed(304, 40), l.trimmed(344, 40)};
            show(ctx, 4, MSG_REPORT, f[0].c_str(), f[1].c_str(), f[2].c_str(), f[3].c_str(), f[4].c_str(),
                 f[5].c_str(), f[6].c_str(), f[7].c_str(), f[8].c_str());
            findSection(ctx, section, l.trimmed(204, 40), l.trimmed(244, 40), 1e-09);
            waitForReader(ctx);
        } else if (kind == 3) {
            std::string letter = l.field(3, 1);
            if (letter == "M") {
                std::string node = l.trimmed(115, 43);
                bool known =
                    (node == section.startName && section.start) || (node == section.endName && section.end);
                if (!known) show(ctx, 10, MSG_WARNING, node.c_str());
            } else if (letter == "P") {
                int value = 7 - std::atoi(l.field(173, 2).c_str());
                if (value == 7 || !section.pipe) continue;
                int symbol = codeSymbol(l.trimmed(25, 4));
                if (symbol == 0) continue;
                double distance = 0, x = 0, y = 0;
                readDistance(l.trimmed(10, 4), distance);
                if (!positionAlong(ctx, section, distance, x, y)) continue;
                show(ctx, 9, MSG_REPORT, value, distance);
                DBObject* pipe = DBownerOfElement(section.pipe);
                DBtransactionKeepObject(ctx, pipe);
                // Keeping the object for the undo may not move its elements: the pipe line stays valid.
                DBaddSymbol(pipe, symbol, x, y, 0.0, static_cast<float>(section.angle), 1.0f);
            }
        }
    }
    return 0;
}

// ---- ISYBAU-96 ----

namespace {

struct MappingEntry {
    std::string pattern;
    int symbol;
    int damageClass;
    std::string description;
};

// The mapping table and the information element names of ISYBAU-96: they live for the process, each mapping
// file read replaces them.
struct Mapping {
    std::mutex lock;
    std::vector<MappingEntry> entries{{"*", 1, 1, ""}};
    std::string names[11] = {"FIR", "ORT", "INS", "HLR", "HLT", "HLV", "HLN", "SBE", "SHA", "SKL", "SNR"};
};

Mapping& mapping() {
    static Mapping m;
    return m;
}

enum NameIndex { N_FIR, N_ORT, N_INS, N_HLR, N_HLT, N_HLV, N_HLN, N_SBE, N_SHA, N_SKL, N_SNR };

void readMappingFile(WorkFile* ctx, const char* name) {
    File f(util_openInVariableDir(ctx, name, "r", "PLM$PARAMETER", ".LOG", 2, nullptr));
    if (!f) {
        SYSerrorMessage(ctx, ERR_OPEN_INPUT);
        return;
    }
    std::vector<Line> lines;
    int bad = 0;
    readLines(f.get(), lines, bad); // a line that cannot be read ends the table there
    Mapping& m = mapping();
    std::lock_guard g(m.lock);
    std::vector<MappingEntry> entries;
    bool first = true;
    for (const Line& l : lines) {
        std::string text = l.field(0, l.size());
        if (!text.empty() && text[0] == '!') continue;
        if (first) {
            first = false;
            int numbers[7];
            char n[11][50] = {};
            int got = std::sscanf(
                text.c_str(), "%d %d %d %d %d %d %d %49s %49s %49s %49s %49s %49s %49s %49s %49s %49s %49s",
                &numbers[0], &numbers[1], &numbers[2], &numbers[3], &numbers[4], &numbers[5], &numbers[6],
                n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7], n[8], n[9], n[10]);
            for (int i = 0; i < 11 && i + 7 < got; ++i)
                m.names[i] = n[i];
            if (got < 18) show(ctx, 11, MSG_WARNING);
            continue;
        }
        char pattern[100] = "", description[100] = "";
        int symbol = 0, damageClass = 0;
        if (std::sscanf(text.c_str(), "%99s %d %d %99s", pattern, &symbol, &damageClass, description) == 4)
            entries.push_back({pattern, symbol, damageClass, description});
    }
    entries.push_back({"*", 0, 0, "Default"});
    m.entries = std::move(entries);
    if (first) show(ctx, 11, MSG_WARNING); // no first line at all
}

bool checkHi(WorkFile* ctx, const std::vector<Line>& lines) {
    for (const Line& l : lines) {
        if (!l.startsWith("HI")) continue;
        int kind = std::atoi(l.field(2, 2).c_str());
        double d;
        if (kind == 3 && !needs(ctx, l, 25)) return false;
        if (kind == 4 && (!needs(ctx, l, 50) || !numberField(ctx, l, 14, 6, d))) return false;
    }
    return true;
}

} // namespace

TERVALO_EXPORT CommandResult IsyBau96ImportKanal(int argc, char** argv, WorkFile* ctx) {
    std::string name;
    DBPlan* plan = importTarget(ctx, argc, argv, name);
    if (!plan) return 1;
    bool infoOnly = SYShasSwitch(argc, argv, "INFOONLY") != 0;
    if (const char* log = SYShasValueSwitchText(argc, argv, "LOGFILE")) readMappingFile(ctx, log);
    double tolerance = 1e-09;
    if (!SYShasValueSwitchDouble(argc, argv, "TOLERANCE", &tolerance) || !std::isfinite(tolerance) ||
        tolerance < 0)
        tolerance = 1e-09;
    std::vector<Line> lines;
    if (!loadDataFile(ctx, name, lines) || !checkHi(ctx, lines)) return 1;

    Mapping& m = mapping();
    std::lock_guard g(m.lock);
    const std::string* names = m.names;
    PipeSection section;
    int counter = 0;
    double labelX = 0, labelY = 0;
    for (const Line& l : lines) {
        if (!l.startsWith("HI")) continue;
        int kind = std::atoi(l.field(2, 2).c_str());
        if (kind == 1) {
            std::string first = l.field(44, 36), second = l.field(14, 30), third = l.field(4, 10);
            show(ctx, 12, MSG_REPORT, first.c_str(), second.c_str(), third.c_str());
            if (infoOnly) continue;
            int16_t key = kObservationKey;
            if (DBObject* o = DBaddObject(plan, &key, 1)) {
                addInfo(o, names[N_FIR].c_str(), first);
                addInfo(o, names[N_ORT].c_str(), second);
                addInfo(o, names[N_INS].c_str(), third);
            }
        } else if (kind == 2) {
            std::string f[] = {l.trimmed(19, 30), l.trimmed(50, 5), l.trimmed(56, 1), l.trimmed(58, 1),
                               l.trimmed(60, 20)};
            show(ctx, 13, MSG_REPORT, f[0].c_str(), f[1].c_str(), f[2].c_str(), f[3].c_str(), f[4].c_str());
        } else if (kind == 3) {
            findSection(ctx, section, l.trimmed(14, 10), l.trimmed(24, 10), tolerance);
            labelX = 0, labelY = 0;
            if (!section.pipe) continue;
            DBObject* pipe = DBownerOfElement(section.pipe);
            DBtransactionKeepObject(ctx, pipe);
            std::string both = section.startName + "-" + section.endName;
            changeInfo(pipe, names[N_HLT].c_str(), both);
            changeInfo(pipe, names[N_HLV].c_str(), section.startName);
            changeInfo(pipe, names[N_HLN].c_str(), section.endName);
            counter = 0;
        } else if (kind == 4) {
            if (!section.pipe) continue;
            std::string code = l.trimmed(49, 7);
            const MappingEntry* entry = nullptr;
            for (const MappingEntry& e : m.entries)
                if (SYSmatch(e.pattern.c_str(), code.c_str())) {
                    entry = &e;
                    break;
                }
            if (!entry || entry->symbol < 0) continue;
            ++counter;
            double distance = 0, x = 0, y = 0;
            readDistance(l.trimmed(14, 6), distance);
            if (!positionAlong(ctx, section, distance, x, y)) continue;
            show(ctx, 14, MSG_REPORT, distance, x, y);
            int16_t key = kObservationKey;
            DBObject* o = DBaddObject(DBplanOfObject(DBownerOfElement(section.pipe)), &key, 1);
            if (!o) continue;
            if (entry->symbol != 0) {
                double a = section.angle;
                DBaddSymbol(o, entry->symbol, x, y, 0.0, static_cast<float>(a), 1.0f);
                DBString* leader = DBaddString(o, 0, 1, 1);
                double ex = x + std::cos(a), ey = y + std::sin(a);
                if (GEOdistance(ex, ey, labelX, labelY) < 1)
                    ex = labelX + std::cos(a + M_PI / 2), ey = labelY + std::sin(a + M_PI / 2);
                if (leader) {
                    double p0[3] = {x, y, 0}, p1[3] = {ex, ey, 0};
                    DBaddPointExisting(leader, p0, 3, 0, 0, 0);
                    DBaddPointExisting(leader, p1, 1, 0, 0, 0);
                }
                labelX = ex, labelY = ey;
                DBaddText(o, 1, ex + 0.5 * std::cos(a - M_PI / 2), ey + 0.5 * std::sin(a - M_PI / 2), 0.0,
                          static_cast<float>(a), 0, 0, 1, 300, 0, code.c_str(), nullptr, 0, 1);
            }
            std::string cls = std::to_string(entry->damageClass);
            changeInfo(o, names[N_SBE].c_str(), entry->description);
            changeInfo(o, names[N_SHA].c_str(), code);
            changeInfo(o, names[N_SKL].c_str(), cls);
            std::string both = section.startName + "-" + section.endName;
            addInfo(o, names[N_HLR].c_str(), both);
            std::string number = both + "-" + std::to_string(counter);
            addInfo(o, names[N_SNR].c_str(), number);
        }
    }
    return 0;
}
