// Small commands of the special library: ConcatText joins texts imported one character per object back into
// words, ExpandObjects makes one object per value of a list attribute (or per marked element), and
// korrectSymbols takes symbol numbers from a reference segment for symbols at the same place.
//
// Each command that changes objects does it as one undo step: the objects are kept for undo before their
// first change, and objects it makes or deletes are recorded by the step.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/xtc_info.h"
#include "core.h"
#include "edit.h"
#include "exchange/exchange_common.h"

namespace spezial::exchange {
namespace {

constexpr double kTwoPi = 2.0 * M_PI;

double normalised(double a) {
    // fmod keeps the sign of a, so a negative angle gets one turn added: -0.5 becomes about 5.783.
    a = std::fmod(a, kTwoPi);
    if (a < 0) a += kTwoPi;
    return a;
}

// The difference of two directions, the short way round, so that 0.001 and 6.282 count as close.
double angleDifference(double a, double b) {
    // For 0.001 and 6.282 the plain gap 6.281 exceeds pi and turns into about 0.002; the result
    // never exceeds pi.
    double d = std::fabs(normalised(a) - normalised(b));
    return d > M_PI ? kTwoPi - d : d;
}

// Copies the selection first, so objects made or deleted during a command's loop cannot disturb
// the walk.
std::vector<DBObject*> selectedObjects(WorkFile* ctx) {
    std::vector<DBObject*> out;
    for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o))
        out.push_back(o);
    return out;
}

// A transaction that is closed on every road out.
struct Step {
    WorkFile* ctx;
    // A Step must stay a plain local: a copy of it would end the transaction a second time.
    Step(WorkFile* c, const char* name) : ctx(c) { DBtransactionStartNamed(ctx, name); }
    ~Step() { DBtransactionEnd(ctx); }
};

std::string textOf(const DBText* t) {
    // The returned string is the caller's to free; null reads as empty text.
    char* c = DBreturnTextString(t);
    std::string s = c ? c : "";
    Free(c);
    return s;
}

} // namespace

// ---- ConcatText ----

CommandResult concatText(WorkFile* ctx) {
    Step step(ctx, "ConcatText");
    // head receives the joined text; x, y, angle and size are those of its first character,
    // reached the distance from there to the latest one. A null head means no open run.
    struct Run {
        DBText* head = nullptr;
        std::string text;
        double angle = 0, x = 0, y = 0, reached = 0;
        uint16_t size = 0;
    } run;
    auto startRun = [&](DBText* t, const TextSettings& ts, const std::string& c) {
        run.head = t;
        run.text = c;
        run.angle = normalised(ts.angle);
        run.size = ts.size;
        run.x = ts.x;
        run.y = ts.y;
        run.reached = 0;
    };
    for (DBObject* o : selectedObjects(ctx)) {
        DBText* t = DBfirstTextElementOfObject(o);
        std::string c = t ? textOf(t) : std::string();
        // Anything but a lone text element of one character closes the run, so texts are not
        // joined across it.
        if (!t || DBnextTextElementOfObject(t) || ex_characterCount(c) != 1) {
            run.head = nullptr;
            continue;
        }
        TextSettings ts{};
        DBreturnTextSettings(t, &ts);
        if (!run.head) {
            startRun(t, ts, c);
            continue;
        }
        double a = normalised(ts.angle);
        double d = GEOangle(run.x, run.y, ts.x, ts.y);
        double distance = GEOdistance(run.x, run.y, ts.x, ts.y);
        // Both distances start at the head, so the difference is the latest advance: characters at
        // 0, 1 and 2.8 give steps of 1 and 1.8, and the third opens a new run.
        double stepLength = distance - run.reached;
        run.reached = distance;
        // Besides size, direction and advance, d must agree with the character's own angle, which
        // keeps it on the head's writing line. The last test holds a run at 999 characters.
        if (angleDifference(run.angle, a) > 0.02 || ts.size != run.size || stepLength > 1.5 ||
            angleDifference(a, d) > 0.02 || ex_characterCount(run.text) >= 999) {
            startRun(t, ts, c);
            continue;
        }
        DBObject* headObject = DBownerOfElement(run.head);
        DBtransactionKeepObject(ctx, headObject);
        DBtransactionKeepObject(ctx, o);
        std::string joined = run.text + c;
        // The character is deleted only once the head holds the longer text; on failure it stays
        // and the next one opens a new run.
        if (DBmodifyTextString(run.head, joined.c_str()) != 0) {
            run.head = nullptr;
            continue;
        }
        run.text = joined;
        DBdeleteElement(t);
    }
    return 0;
}

// ---- ExpandObjects ----

namespace {

// Each byte of separators cuts on its own: with ";," the value "a;b,c" gives a, b and c.
std::vector<std::string> splitList(const std::string& value, const std::string& separators) {
    std::vector<std::string> parts;
    std::string current;
    for (char ch : value) {
        if (separators.find(ch) != std::string::npos) {
            // Runs of separators and a separator at either end give no empty parts.
            if (!current.empty()) parts.push_back(current);
            current.clear();
        } else {
            current += ch;
        }
    }
    if (!current.empty()) parts.push_back(current);
    return parts;
}

std::string cutCharacters(const std::string& s, std::size_t room) {
    std::size_t chars = 0, i = 0;
    for (; i < s.size(); ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            // The cut falls only in front of a byte that starts a character, so a multi-byte UTF-8
            // character is kept whole or dropped whole.
            if (chars == room) break;
            ++chars;
        }
    return s.substr(0, i);
}

DBObject* copyIntoOwnPlan(DBObject* o) {
    // Records travel with the copy, so that nothing the source carries is lost.
    return DBcopyObject(o, DBplanOfObject(o), 1.0, 1.0, 1.0, 0, 0, 0, 0, 1);
}

void expandLists(WorkFile* ctx, const char* attribute, const std::string& separators) {
    for (DBObject* o : selectedObjects(ctx)) {
        DBInfo* info = DBinfoElementOfObjectByName(o, attribute);
        if (!info) continue;
        std::vector<std::string> parts = splitList(cutCharacters(ex_infoText(info).value, 1023), separators);
        int copies = 0;
        // The copies come first, while the source still holds the full list: "1 2 3" gives copies
        // with 2 and 3, and the source then takes 1. A single value makes no copy and leaves the
        // object untouched.
        for (std::size_t i = 1; i < parts.size(); ++i) {
            DBObject* copy = copyIntoOwnPlan(o);
            if (!copy) continue;
            xtc_setInfoElement(copy, attribute, parts[i].c_str());
            ++copies;
        }
        if (copies > 0) {
            DBtransactionKeepObject(ctx, o);
            xtc_setInfoElement(o, attribute, parts[0].c_str());
        }
    }
}

void expandElements(WorkFile* ctx, const char* attribute, const char* record) {
    for (DBObject* o : selectedObjects(ctx)) {
        std::vector<DBElement*> graphical;
        for (DBElement* e = DBfirstGraphicalElementOfObject(o); e; e = DBnextGraphicalElementOfObject(e))
            graphical.push_back(e);
        std::string text;
        // A lone element needs no copy: its object just receives the record's text as the
        // attribute.
        if (graphical.size() == 1) {
            if (ex_recordText(graphical[0], record, 80, text)) {
                DBtransactionKeepObject(ctx, o);
                xtc_setInfoElement(o, attribute, text.c_str());
            }
            continue;
        }
        int moved = 0;
        for (DBElement* e : graphical) {
            if (!ex_recordText(e, record, 80, text)) continue;
            DBObject* copy = copyIntoOwnPlan(o);
            if (!copy) continue;
            xtc_setInfoElement(copy, attribute, text.c_str());
            // The copy arrives with the source's graphical elements and is emptied before it takes
            // the one it stands for; next is fetched first because c is gone after the deletion.
            for (DBElement* c = DBfirstGraphicalElementOfObject(copy); c;) {
                DBElement* next = DBnextGraphicalElementOfObject(c);
                DBdeleteElement(c);
                c = next;
            }
            // If the element cannot be copied, the new object is removed again and the element
            // stays in the source.
            if (!DBcopyElement(e, copy, 1.0, 1.0, 1.0, 0, 0, 0, 0, 1)) {
                DBdeleteObject(copy);
                continue;
            }
            // Kept once, before the first element leaves the source.
            if (moved == 0) DBtransactionKeepObject(ctx, o);
            DBdeleteElement(e);
            ++moved;
        }
        // The source goes only when nothing graphical is left in it; elements without the record stay there.
        if (moved > 0 && !DBfirstGraphicalElementOfObject(o)) DBdeleteObject(o);
    }
}

} // namespace

CommandResult expandObjects(int argc, char** argv, WorkFile* ctx) {
    const char* attribute = SYShasValueSwitchText(argc, argv, "Qtx");
    if (!attribute || !*attribute) {
        SYSerrorMessage(ctx, ERR_ARGUMENTS);
        return 1;
    }
    const char* sep = SYShasValueSwitchText(argc, argv, "fieldsep");
    std::string separators = sep && *sep ? sep : " ";
    const char* record = SYShasValueSwitchText(argc, argv, "EQtx");
    Step step(ctx, "ExpandObjects");
    // A non-empty EQtx chooses the split by elements, and fieldsep then plays no part.
    if (record && *record)
        expandElements(ctx, attribute, record);
    else
        expandLists(ctx, attribute, separators);
    return 0;
}

// ---- korrectSymbols ----

CommandResult korrectSymbols(int argc, char** argv, WorkFile* ctx) {
    const char* a = SYSgetNormalArg(argc, argv, 1);
    const char* b = SYSgetNormalArg(argc, argv, 2);
    if (!a || !b) {
        SYSmessageEx(ctx, "SPEZ", 3, MSG_ERROR);
        return 1;
    }
    DBSegment* reference = nullptr;
    DBSegment* target = nullptr;
    // The whole argument must be a number from 1 to 65535: "12a" stops strtol at the a and is
    // refused, just like a number without a segment.
    for (auto [text, seg] : {std::pair{a, &reference}, std::pair{b, &target}}) {
        char* end = nullptr;
        long id = std::strtol(text, &end, 10);
        *seg = (end != text && *end == 0 && id > 0 && id <= 65535)
                   ? DBsegmentFromID(ctx, static_cast<int>(id))
                   : nullptr;
        if (!*seg) {
            SYSmessageEx(ctx, "SPEZ", 4, MSG_ERROR, nullptr, text);
            return 1;
        }
    }
    // The symbols of the selected objects of the reference segment by their exact position.
    std::multimap<std::pair<double, double>, DBSymbol*> references;
    std::vector<DBObject*> toCorrect;
    for (DBObject* o : selectedObjects(ctx)) {
        // Only selected objects count, on both sides; those in other segments are passed over.
        DBSegment* seg = DBownerOfObject(o);
        if (seg == reference)
            for (DBSymbol* s = DBfirstSymbolElementOfObject(o); s; s = DBnextSymbolElementOfObject(s)) {
                SymbolSettings ss{};
                DBreturnSymbolSettings(s, &ss);
                references.emplace(std::pair{ss.x, ss.y}, s);
            }
        if (seg == target) toCorrect.push_back(o);
    }
    Step step(ctx, "korrectSymbols");
    bool inputLeft = true;
    for (DBObject* o : toCorrect) {
        for (DBSymbol* s = DBfirstSymbolElementOfObject(o); s; s = DBnextSymbolElementOfObject(s)) {
            SymbolSettings ss{};
            DBreturnSymbolSettings(s, &ss);
            // The doubles must agree exactly. One reference symbol decides by itself; none, or
            // several at the same point, leaves the choice to the user.
            auto [first, last] = references.equal_range(std::pair{ss.x, ss.y});
            std::size_t found = static_cast<std::size_t>(std::distance(first, last));
            if (found == 1) {
                SymbolSettings rs{};
                DBreturnSymbolSettings(first->second, &rs);
                if (rs.number != ss.number) {
                    SYSmessageEx(ctx, "SPEZ", 2, MSG_REPORT, nullptr, static_cast<int>(ss.number),
                                 static_cast<int>(rs.number));
                    DBtransactionKeepObject(ctx, o);
                    SymbolSettings change = ss;
                    change.number = rs.number;
                    change.dky = rs.dky;
                    DBmodifySymbolSettings(s, SM_NUMBER | SM_DKY, &change);
                }
                continue;
            }
            // The loop goes on after the input has ended, because later symbols with a single
            // reference are still corrected without asking.
            if (!inputLeft) continue;
            DBzoomAbsolut(ctx, 15.0, 15.0, -2);
            DBmoveAbsolut(ctx, ss.x, ss.y, -2);
            DBnewDisplayMarker(ctx, ss.x, ss.y, 3);
            SYSmessageEx(ctx, "SPEZ", 1, MSG_REPORT, nullptr, static_cast<int>(ss.number));
            IOnextAnswerKind(ctx, "number");
            char answer[201] = "";
            // At the end of the input nobody is left to ask: the remaining symbols stay as they are.
            if (IOgetText(ctx, answer, sizeof answer) < 0) {
                inputLeft = false;
                continue;
            }
            int number = 0;
            // An empty answer, one that does not begin with a number, or 0 leaves the symbol as it
            // is.
            if (std::sscanf(answer, "%d", &number) == 1 && number != 0) {
                // The number is stored as int16_t, so 40000 is refused instead of wrapping.
                if (number < -32768 || number > 32767) {
                    SYSmessageEx(ctx, "korrectSymbols", 1, MSG_ERROR, nullptr, answer);
                    continue;
                }
                DBtransactionKeepObject(ctx, o);
                SymbolSettings change = ss;
                change.number = static_cast<int16_t>(number);
                // A typed number says nothing of dky, so unlike the match above only the number
                // goes into the mask.
                DBmodifySymbolSettings(s, SM_NUMBER, &change);
            }
        }
    }
    return 0;
}

} // namespace spezial::exchange

TERVALO_EXPORT CommandResult ConcatText(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    (void)argv;
    return spezial::exchange::concatText(ctx);
}

TERVALO_EXPORT CommandResult ExpandObjects(int argc, char** argv, WorkFile* ctx) {
    return spezial::exchange::expandObjects(argc, argv, ctx);
}

TERVALO_EXPORT CommandResult korrectSymbols(int argc, char** argv, WorkFile* ctx) {
    // The full qualification matters: the plain name would here mean this exported function, which
    // would call itself.
    return spezial::exchange::korrectSymbols(argc, argv, ctx);
}
