// Re-keying in place: ReplacePointClass sets the point class of the open string's points or of picked points,
// ReplaceDrawingKey the drawing and area keys of the open string or text, ReplaceLinkage the link code that
// ends a picked piece of a string, ReplaceZ the height of picked points. Only the named field of each record
// is written (through its change mask). Each command is one undo step; points of plans that may not be
// written are left alone (message EDIT 1).
//
// The interactive loops end when the user breaks off a pick. Such a run answers 0 when it changed something
// and 1 when it changed nothing, so that a caller can tell a run that did its work from one cancelled at
// once.
//
// cons_parseCoordinateText, the coordinate line with a knot snap, lives here as well; it is the support
// library's typed-coordinate reader with the identification step on.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "editing/coordinate_text.h"
#include "editing/edit_common.h"
#include "plans/link_codes.h"
#include "support/raba/markers.h"
#include "support/raba/raba.h"
#include "support/raba/rabadb.h"

int cons_parseCoordinateText(WorkFile* ctx, double* x, double* y, int markerMode, const char* hint) noexcept {
    char line[104];
    return raba_readCoordinate(ctx, line, true, markerMode, x, y, hint);
}

namespace {

// The command's undo step, ended on every path.
struct Step {
    WorkFile* ctx;
    Step(WorkFile* c, const char* name) : ctx(c) { DBtransactionStartNamed(ctx, name); }
    ~Step() { DBtransactionEnd(ctx); }
    Step(const Step&) = delete;
    Step& operator=(const Step&) = delete;
};

void help(WorkFile* ctx, const char* section) {
    Free(SYSmessage(ctx, section, 1));
}

// A kept message text used as a format, its conversions checked against the values, on the session output.
template <class... A> void printFormat(WorkFile* ctx, const char* section, int number, const A&... args) {
    const char* format = edit_text(section, number);
    if (!*format) return;
    MessageArg packed[sizeof...(A) + 1] = {tervalo_detail::toMessageArg(args)...};
    char* text = SYSformatMessage(format, packed, static_cast<int>(sizeof...(A)));
    IOPipes* pipes = DBgetIOpipes(ctx);
    if (text && pipes) IOwprintf(pipes, "%s", text);
    Free(text);
}

bool hasPrefix(const char* word, const char* prefix) {
    std::size_t n = std::strlen(prefix);
    return std::strlen(word) >= n && SYSstrncasecmp(word, prefix, n) == 0;
}

// A whole number after a value switch's prefix, within [low, high].
bool readValue(const char* text, int low, int high, int* value) {
    int v = 0;
    char rest = 0;
    if (std::sscanf(text, "%d %c", &v, &rest) != 1 || v < low || v > high) return false;
    *value = v;
    return true;
}

bool readPoint(DBPoint* point, PointSettings& s) {
    return point && DBreturnPointSettings(point, &s, 1) == 0;
}

// Writes the masked fields of a point after keeping its object for the undo; false when its plan refuses.
bool writePoint(WorkFile* ctx, DBPoint* point, uint32_t mask, const PointSettings& s) {
    DBObject* object = edit_objectOfPoint(point);
    if (!object || !edit_prepareObject(ctx, object)) return false;
    return DBmodifyPointSettings(point, mask, &s, 1) == 0;
}

bool setPointClass(WorkFile* ctx, DBPoint* point, int pointClass) {
    PointSettings s{};
    if (!readPoint(point, s)) return false;
    s.pointClass = static_cast<uint8_t>(pointClass);
    return writePoint(ctx, point, PM_CLASS, s);
}

bool setLinkCode(WorkFile* ctx, DBPoint* point, int code) {
    PointSettings s{};
    if (!readPoint(point, s)) return false;
    s.linkCode = static_cast<uint8_t>(code);
    return writePoint(ctx, point, PM_LINK, s);
}

int letterCode(char letter) {
    switch (std::toupper(static_cast<unsigned char>(letter))) {
    case 'L':
        return 1;
    case 'R':
        return 2;
    case 'P':
        return 3;
    case 'C':
        return 4;
    default:
        return 0;
    }
}

} // namespace

TERVALO_EXPORT CommandResult ReplacePointClass(int argc, char** argv, WorkFile* ctx) {
    const char* section = "RCL";
    bool fix = false, identify = false, known = false;
    int pointClass = 0;
    for (int i = 0; i < argc; ++i) {
        const char* w = argv[i];
        if (!w) continue;
        if (SYSstrcasecmp(w, "-h") == 0 || SYSstrcasecmp(w, "/h") == 0) {
            help(ctx, section);
            return 0;
        }
        if (hasPrefix(w, "/FIX")) {
            fix = true;
        } else if (hasPrefix(w, "/IDE")) {
            identify = true;
        } else if (hasPrefix(w, "PCL/")) {
            if (std::strlen(w) <= 4) continue;
            // A class is one byte of the point record: what does not fit is refused, not cut.
            if (!readValue(w + 4, 0, 255, &pointClass)) {
                SYSerrorMessage(ctx, ERR_ARGUMENTS);
                return 1;
            }
            known = true;
        } else {
            known = raba_parseInt(w, &pointClass);
            if (known && (pointClass < 0 || pointClass > 255)) {
                SYSerrorMessage(ctx, ERR_ARGUMENTS);
                return 1;
            }
        }
    }
    if (!raba_takeToleranceFromPlan(ctx)) return 1;
    if (!known) {
        help(ctx, section);
        return 0;
    }
    if (!identify) {
        auto* string = DBcast<DBString>(DBgetOpenElement(ctx));
        if (!string) {
            SYSerrorMessage(ctx, ERR_NO_ELEMENT);
            return 1;
        }
        Step step(ctx, "ReplacePointClass");
        if (!edit_prepareElement(ctx, string)) return 1;
        for (DBPoint* p = DBfirstPointOfString(string); p; p = DBnextPointOfString(p))
            setPointClass(ctx, p, pointClass);
        return 0;
    }
    Step step(ctx, "ReplacePointClass");
    const char* prompt = edit_text("RPS", 3);
    bool changed = false;
    for (;;) {
        double x = 0, y = 0;
        DBPoint* picked = nullptr;
        if (SYSidentifyCoordinate(ctx, &x, &y, &picked, 0x93a1u, 1, 1, 1, prompt, 6) == 0)
            return changed ? 0 : 1;
        DBPoint* hits[200] = {};
        int count = 200;
        DBidentifyObjectUsingKnots(ctx, x, y, 1e-08, &count, hits, IDK_ALL, nullptr);
        for (int i = 0; i < count && i < 200; ++i)
            if (DBreturnPointerTyp(hits[i]) == PT_POINT && setPointClass(ctx, hits[i], pointClass))
                changed = true;
        if (fix) continue;
        for (;;) {
            if (!raba_askNumberInt(ctx, section, 2, &pointClass)) return 0;
            if (pointClass >= 0 && pointClass <= 255) break;
            SYSerrorMessage(ctx, ERR_ARGUMENTS);
        }
    }
}

TERVALO_EXPORT CommandResult ReplaceDrawingKey(int argc, char** argv, WorkFile* ctx) {
    const char* section = "RDK";
    if (SYShasSwitch(argc, argv, "HELP")) {
        help(ctx, section);
        return 0;
    }
    bool hasDky = false, hasDka = false, silent = false;
    int dky = 0, dka = 0;
    for (int i = 0; i < argc; ++i) {
        const char* w = argv[i];
        if (!w) continue;
        bool isDky = hasPrefix(w, "dky/"), isDka = hasPrefix(w, "dka/");
        if (isDky || isDka) {
            int v = 0;
            // Keys are 16-bit fields of the element records.
            if (!readValue(w + 4, 0, 65535, &v)) {
                SYSerrorMessage(ctx, ERR_ARGUMENTS);
                return 1;
            }
            (isDky ? dky : dka) = v;
            (isDky ? hasDky : hasDka) = true;
        } else if (SYSstrcasecmp(w, "SILENT") == 0) {
            silent = true;
        }
    }
    DBElement* element = DBgetOpenElement(ctx);
    int kind = element ? DBreturnPointerTyp(element) : 0;
    if (kind != PT_TEXT && kind != PT_STRING) {
        SYSerrorMessage(ctx, ERR_NO_ELEMENT);
        return 1;
    }
    auto* text = kind == PT_TEXT ? static_cast<DBText*>(element) : nullptr;
    auto* string = kind == PT_STRING ? static_cast<DBString*>(element) : nullptr;
    TextSettings ts{};
    StringSettings ss{};
    if (text ? DBreturnTextSettings(text, &ts, 1) != 0 : DBreturnStringSettings(string, &ss, 1) != 0) {
        SYSerrorMessage(ctx, ERR_NO_ELEMENT);
        return 1;
    }
    if (!silent && !(getEcho(ctx) & ECHO_SILENT)) {
        if (text)
            printFormat(ctx, section, 3, static_cast<int>(ts.dky), static_cast<int>(ts.dka));
        else
            printFormat(ctx, section, 4, static_cast<int>(ss.dky), static_cast<int>(ss.dka));
    }
    if (!hasDky && !hasDka) {
        edit_print(ctx, section, 2);
        char answer[101] = "";
        if (IOgetText(ctx, answer, sizeof answer) < 0) return 1;
        const char* p = answer;
        while (*p == ' ' || *p == '\t')
            ++p;
        if (*p) {
            int a = 0, b = 0;
            int n = std::sscanf(p, "%d,%d", &a, &b);
            if (n >= 1) {
                dky = a, hasDky = true;
                if (n == 2) dka = b, hasDka = true;
            } else if (std::sscanf(p, ",%d", &b) == 1) {
                dka = b, hasDka = true;
            } else {
                SYSerrorMessage(ctx, ERR_ARGUMENTS);
                return 1;
            }
            if ((hasDky && (dky < 0 || dky > 65535)) || (hasDka && (dka < 0 || dka > 65535))) {
                SYSerrorMessage(ctx, ERR_ARGUMENTS);
                return 1;
            }
        }
    }
    uint32_t mask = (hasDky ? 2u : 0u) | (hasDka ? 4u : 0u);
    if (!mask) return 0;
    Step step(ctx, "ReplaceDrawingKey");
    if (!edit_prepareElement(ctx, element)) return 1;
    int written;
    if (text) {
        ts.dky = static_cast<uint16_t>(dky);
        ts.dka = static_cast<uint16_t>(dka);
        written = DBmodifyTextSettings(text, mask, &ts, 1);
    } else {
        ss.dky = static_cast<uint16_t>(dky);
        ss.dka = static_cast<uint16_t>(dka);
        written = DBmodifyStringSettings(string, mask, &ss, 1);
    }
    return written == 0 ? 0 : 1;
}

namespace {

enum class Pass { Done, Changed, Failed, Cancelled };

// One pass of ReplaceLinkage: a picked piece of a string gets the link code of `letter`.
Pass linkagePass(WorkFile* ctx, bool letterMode, int& letter) {
    const char* section = "RLK";
    double x = 0, y = 0;
    edit_print(ctx, section, letterMode ? 2 : 4);
    int status = DBgetCoordinates(ctx, &x, &y, nullptr);
    if (status == 5) return Pass::Cancelled;
    if (!letterMode) {
        if (status >= 1 && status <= 4)
            letter = status;
        else if (letter == 0)
            return Pass::Failed;
    }
    DBPoint* found = nullptr;
    uint32_t flags = 0;
    double px = 0, py = 0;
    int count = 1;
    if (DBidentifyObjectUsingPath(ctx, x, y, 0.0, &count, IDK_STRINGS, &found, &flags, &px, &py, 1, nullptr) <
            1 ||
        !found)
        return Pass::Failed;
    if (letterMode) DBnewDisplayMarker(ctx, px, py, 2);
    DBPoint* start = found;
    if (flags & PATH_BEFORE_POINT) {
        start = DBpreviousPointOfString(found);
        if (!start) return Pass::Failed;
    }
    DBPoint* end = DBnextPointOfString(start);
    if (!end) return Pass::Failed;
    PointSettings es{};
    if (!readPoint(end, es)) return Pass::Failed;
    if (letterMode) {
        printFormat(ctx, section, 5, tervalo::plans::linkLetter(es.linkCode, "?"));
        edit_print(ctx, section, 3);
        IOnextAnswerKind(ctx, "choice", "L\nR\nP\nC");
        char answer[101] = "";
        if (IOgetText(ctx, answer, sizeof answer) < 0) return Pass::Cancelled;
        char c = answer[0] == '#' ? answer[1] : answer[0];
        letter = letterCode(c);
        if (letter == 0) return Pass::Failed;
    }
    cmdlib_markPoint(ctx, start, 10);
    cmdlib_markPoint(ctx, end, 11);
    DBnewDisplayMarker(ctx, x, y, 12);
    switch (es.linkCode) {
    case 1:
    case 3:
    case 4: {
        if (letter != 2) return setLinkCode(ctx, end, letter) ? Pass::Changed : Pass::Done;
        // The piece becomes the first half of an arc through the end point to the point after it.
        DBPoint* after = DBnextPointOfString(end);
        PointSettings as{};
        if (!after || !readPoint(after, as)) return Pass::Failed;
        if (as.linkCode == 2) return Pass::Done;
        DBObject* object = edit_objectOfPoint(end);
        if (!object || !edit_prepareObject(ctx, object)) return Pass::Done;
        return setLinkCode(ctx, end, 2) && setLinkCode(ctx, after, 2) ? Pass::Changed : Pass::Done;
    }
    case 2: {
        if (letter == 2) return Pass::Done;
        // Both points of the arc (its middle and its end) become points of the new kind.
        DBPoint* arcStart = start;
        if (flags & PATH_ARC_SECOND_HALF) {
            arcStart = DBpreviousPointOfString(start);
            if (!arcStart) return Pass::Failed;
        }
        DBPoint* middle = DBnextPointOfString(arcStart);
        DBPoint* arcEnd = middle ? DBnextPointOfString(middle) : nullptr;
        if (!middle || !arcEnd) return Pass::Failed;
        DBObject* object = edit_objectOfPoint(middle);
        if (!object || !edit_prepareObject(ctx, object)) return Pass::Done;
        return setLinkCode(ctx, middle, letter) && setLinkCode(ctx, arcEnd, letter) ? Pass::Changed
                                                                                    : Pass::Done;
    }
    default:
        return Pass::Done;
    }
}

} // namespace

TERVALO_EXPORT CommandResult ReplaceLinkage(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        help(ctx, "RLK");
        return 0;
    }
    bool letterMode = false, loop = false;
    for (int i = 0; i < argc; ++i) {
        if (!argv[i]) continue;
        if (std::strcmp(argv[i], "/s") == 0 || std::strcmp(argv[i], "-s") == 0 ||
            std::strcmp(argv[i], "/S") == 0 || std::strcmp(argv[i], "-S") == 0)
            letterMode = true;
        else if (SYSstrcasecmp(argv[i], "LOOP") == 0 || SYSstrcasecmp(argv[i], "/LOOP") == 0)
            loop = true;
    }
    Step step(ctx, "ReplaceLinkage");
    int letter = 0;
    bool changed = false;
    for (;;) {
        Pass p = linkagePass(ctx, letterMode, letter);
        if (p == Pass::Changed) changed = true;
        if (p == Pass::Failed) return 1;
        if (p == Pass::Cancelled) return loop && changed ? 0 : 1;
        if (!loop) return 0;
    }
}

TERVALO_EXPORT CommandResult ReplaceZ(int argc, char** argv, WorkFile* ctx) {
    const char* section = "RPZ";
    if (SYShasSwitch(argc, argv, "HELP")) {
        help(ctx, section);
        return 0;
    }
    double z = 0;
    if (argc > 0 && argv[0]) {
        if (std::sscanf(argv[0], "%lf", &z) != 1 || !std::isfinite(z)) {
            help(ctx, section);
            return 1;
        }
    } else {
        edit_print(ctx, section, 2);
        IOnextAnswerKind(ctx, "number");
        char answer[101] = "";
        if (IOgetText(ctx, answer, sizeof answer) < 0 || std::sscanf(answer, "%lf", &z) != 1 ||
            !std::isfinite(z)) {
            SYSerrorMessage(ctx, ERR_ARGUMENTS);
            return 1;
        }
    }
    Step step(ctx, "ReplaceZ");
    bool changed = false;
    for (;;) {
        double x = 0, y = 0;
        DBPoint* point = nullptr;
        if (cmdlib_identifyAndMark(ctx, &x, &y, &point, 1) != 3 || !point) return changed ? 0 : 1;
        if (DBreturnPointerTyp(point) != PT_POINT) {
            // A symbol or point element has no point record to carry the height.
            Free(SYSmessage(ctx, section, 3));
            continue;
        }
        PointSettings s{};
        if (!readPoint(point, s)) continue;
        s.z = z;
        s.dimension = 1; // the point now carries a height
        if (writePoint(ctx, point, PM_COORDS, s)) changed = true;
    }
}
