// Text editing: the size, font, justification or content of the open text (ReplaceTextHeight,
// ReplaceTextFace, ReplaceTextMode, ReplaceTextString), the core's text buffer (AddTextToBuffer), and plain
// texts whose content is an attribute value turned into attribute texts (ReplaceTextByAttributetext). Every
// change is one named undo step that keeps the text's object as it was before.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "annotation/anno_common.h"
#include "annotation/text_common.h"
#include "support/cmdlib.h"
#include "support/raba/raba.h"
#include "support/raba/rabadb.h"

namespace {

// The open element as a text, after core error 105 (none) or 110 (another kind).
DBText* openText(WorkFile* ctx) {
    DBElement* e = DBgetOpenElement(ctx);
    if (!e) {
        SYSerrorMessage(ctx, 105);
        return nullptr;
    }
    auto* t = DBcast<DBText>(e);
    if (!t) SYSerrorMessage(ctx, 110);
    return t;
}

// Starts the named undo step that keeps the text's object; false (step closed) when the plan is read-only.
bool beginChange(WorkFile* ctx, DBElement* e, const char* name) {
    DBtransactionStartNamed(ctx, name);
    // On success the step stays open and the caller has to end it. On failure, which includes an
    // element without an owner, it is already closed and the caller just returns.
    DBObject* o = DBownerOfElement(e);
    if (o && anno_prepareObject(ctx, o)) return true;
    DBtransactionEnd(ctx);
    return false;
}

enum class Field { Size, Font, Mode };

// One whole number from the argument or a typed line after message 2; false when it does not read.
bool readValue(WorkFile* ctx, const char* section, const char* argument, int current, int& value, bool helpOnBad) {
    char line[101];
    const char* text = argument;
    if (!text) {
        SYSmessageShow(ctx, section, 2, current);
        IOnextAnswerKind(ctx, "number");
        line[0] = '\0';
        // A failed read is treated like an empty answer, which then does not parse as a number.
        if (IOgetText(ctx, line, sizeof line) < 0) line[0] = '\0';
        text = line;
    }
    // Only the beginning has to be a number: "12abc" reads as 12, "abc" fails.
    if (std::sscanf(text, "%d", &value) == 1) return true;
    // Help appears only for a bad argument given with the command; a bad typed answer ends
    // quietly.
    if (argument && helpOnBad) SYSmessageShow(ctx, section, 1);
    return false;
}

CommandResult replaceField(int argc, char** argv, WorkFile* ctx, Field field) {
    // The three commands share this path. The field selects the message section, the name of the
    // undo step, the current value shown in the prompt and the mask of what is written.
    const char* section = field == Field::Size ? "RTH" : field == Field::Font ? "RTN" : "RTM";
    const char* step = field == Field::Size ? "ReplaceTextHeight" : field == Field::Font ? "ReplaceTextFace" : "ReplaceTextMode";
    if (field == Field::Mode) {
        if (SYShasSwitch(argc, argv, "HELP")) {
            SYSmessageShow(ctx, section, 1);
            return 1;
        }
    } else if (cmdlib_findArg(argc, argv, "/h") || cmdlib_findArg(argc, argv, "-h")) {
        SYSmessageShow(ctx, section, 1);
        return 0;
    }
    DBText* t = openText(ctx);
    if (!t) return 1;
    TextSettings ts{};
    if (DBreturnTextSettings(t, &ts, 1) != 0) return 1;
    // The mode command also takes switches, so its value is the first argument that is not one;
    // the other two read the very first argument.
    const char* argument = field == Field::Mode ? SYSgetNormalArg(argc, argv, 1) : (argc > 0 ? argv[0] : nullptr);
    int current = field == Field::Size ? ts.size : field == Field::Font ? ts.font : ts.mode;
    int value = 0;
    // The value is read before the undo step starts, so an unusable answer leaves no step behind.
    if (!readValue(ctx, section, argument, current, value, field != Field::Mode)) return 1;
    if (!beginChange(ctx, t, step)) return 1;
    uint32_t mask = field == Field::Size ? TM_SIZE : field == Field::Font ? TM_FONT : TM_MODE;
    int old = ts.mode;
    TextSettings changed = ts;
    if (field == Field::Size) changed.size = static_cast<uint16_t>(value);
    else if (field == Field::Font) changed.font = static_cast<uint16_t>(value);
    else changed.mode = static_cast<uint16_t>(value);
    // With FIXPOSITION the text should stay where it is while its justification changes, so the
    // reference point has to move. The shift is either measured, by applying the mode and
    // comparing anchors, or calculated from the text's length.
    if (field == Field::Mode && SYShasSwitch(argc, argv, "FIXPOSITION")) {
        // The calculation uses a table that covers modes 1 to 3 only; any other old or new mode,
        // which includes one with higher bits set, has to be measured.
        bool display = SYShasSwitch(argc, argv, "DISPLAY") || old < 1 || old > 3 || value < 1 || value > 3;
        if (display) {
            TextSettings before{};
            DBreturnTextSettings(t, &before, 3);
            // The new mode is written first so that the second reading shows where the anchor
            // goes. If it moves from 100 to 130, the reference point is set 30 lower in x, which
            // cancels the movement.
            DBmodifyTextSettings(t, TM_MODE, &changed, 1);
            TextSettings after{};
            DBreturnTextSettings(t, &after, 3);
            changed.x = ts.x - (after.anchorX - before.anchorX);
            changed.y = ts.y - (after.anchorY - before.anchorY);
            // Without this bit the final write would cover the mode alone and leave out the
            // corrected position.
            mask |= TM_POSITION;
        } else if (old != value) {
            // This is segment 65532, the one that holds the character tables. When it is absent
            // the step is closed before anything has been written to the text.
            DBSegment* metrics = DBsegmentFromID(ctx, 0xfffc);
            if (!metrics) {
                SYSmessageShow(ctx, section, 2, current);
                DBtransactionEnd(ctx);
                return 1;
            }
            // Factor of the text length by which the reference point moves, old justification by row.
            static const double kShift[4][4] = {{0, 0, 0, 0}, {0, 0, 1, 1}, {0, -1, 0, -1}, {0, -1, 1, 0}};
            // The table gives the sign and the halving below the amount when mode 3 takes part.
            // For a text 40 long at angle 0, going from 1 to 2 moves x by +40, from 1 to 3 by +20,
            // from 2 to 1 by -40 and from 3 to 2 by +20.
            double factor = kShift[old][value];
            if (old == 3 || value == 3) factor *= 0.5;
            char expanded[501] = "";
            // The length is taken from the expanded text, not from the stored string, because
            // placeholders can differ in length from what they stand for.
            DBreturnExpandedText(t, expanded, sizeof expanded);
            DBObject* o = DBgetOpenObject(ctx);
            // The scale counts in 256ths, so 256 leaves the length unchanged. It comes from the
            // open object, or from the text's owner when no object is open.
            double length = DBcalculateTextLen(metrics, expanded, ts.font, nullptr, nullptr) * ts.size * 0.00001 *
                            DBgetTextScale(o ? o : DBownerOfElement(t)) / 256.0;
            // The shift runs along the text's own direction, so a rotated text moves in both x and
            // y.
            double dx = factor * length * std::cos(ts.angle), dy = factor * length * std::sin(ts.angle);
            changed.x = ts.x + dx;
            changed.y = ts.y + dy;
            mask |= TM_POSITION;
            if (!anno_silent(ctx, argc, argv)) SYSmessageShow(ctx, section, 3, dx, dy);
        }
    }
    DBmodifyTextSettings(t, mask, &changed, 1);
    DBtransactionEnd(ctx);
    return 0;
}
} // namespace

TERVALO_EXPORT CommandResult ReplaceTextHeight(int argc, char** argv, WorkFile* ctx) {
    return replaceField(argc, argv, ctx, Field::Size);
}
TERVALO_EXPORT CommandResult ReplaceTextFace(int argc, char** argv, WorkFile* ctx) {
    return replaceField(argc, argv, ctx, Field::Font);
}
TERVALO_EXPORT CommandResult ReplaceTextMode(int argc, char** argv, WorkFile* ctx) {
    return replaceField(argc, argv, ctx, Field::Mode);
}

TERVALO_EXPORT CommandResult ReplaceTextString(int argc, char** argv, WorkFile* ctx) {
    const char* section = "RTX";
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageShow(ctx, section, 1);
        return 1;
    }
    DBText* t = openText(ctx);
    if (!t) return 1;
    std::string content;
    if (argc > 0) {
        for (int i = 0; i < argc; ++i) {
            // Arguments are joined by line breaks, and the break counts towards the limit. An
            // argument that would pass 10000 bytes is left out whole, not cut, and a shorter one
            // after it can still fit: at 9990 bytes, 20 more are skipped but 5 more are taken.
            std::size_t grown = content.size() + (content.empty() ? 0 : 1) + std::strlen(argv[i]);
            if (grown > 10000) continue;
            if (!content.empty()) content += '\n';
            content += argv[i];
        }
        // The unescaping works in place on a C string, hence the writable copy with its own
        // terminator.
        std::vector<char> buffer(content.begin(), content.end());
        buffer.push_back('\0');
        if (content.find('\n') != std::string::npos) cmdlib_unescapeNewlines(buffer.data());
        content = buffer.data();
    } else {
        char current[1001] = "";
        DBreturnTextString(t, current, sizeof current);
        char shown[1001];
        SYSstrlcpy(shown, current, sizeof shown);
        // Line breaks are escaped in the copy so that the current text fits on one input line;
        // `current` itself is not altered.
        cmdlib_escapeNewlines(shown, sizeof shown);
        SYSmessageShow(ctx, section, 2, shown);
        IOPipes* pipes = DBgetIOpipes(ctx);
        IOchangeDialogEntry(pipes, -1, 2, shown, 0);
        char line[1001] = "";
        if (IOgetText(ctx, line, sizeof line) < 0) line[0] = '\0';
        // The dialog entry is emptied before the answer is examined, so it is also reset when the
        // command gives up on the next line.
        IOchangeDialogEntry(pipes, -1, 2, "", 0);
        // A coordinate input (also a cancel word) and an empty answer leave the text as it is.
        if (!*line || SYSconvertToCoordinate(line, nullptr, nullptr, nullptr) == 0) return 1;
        // The typed line reaches the text buffer before it is checked, so it stays there even if
        // the content is then refused. Content from arguments does not go into the buffer.
        DBsetTextbufferContents(ctx, line);
        content = line;
    }
    // Font -1 turns the glyph check off, leaving the encoding and the length. The check comes
    // before the undo step, so refused content opens none.
    if (!text_acceptContent(ctx, content.c_str(), 10000, -1)) return 1;
    if (!beginChange(ctx, t, "ReplaceTextString")) return 1;
    DBmodifyTextString(t, content.c_str());
    DBtransactionEnd(ctx);
    return 0;
}

TERVALO_EXPORT CommandResult AddTextToBuffer(int argc, char** argv, WorkFile* ctx) {
    const char* section = "TQL";
    const char* label = nullptr;
    const char* text = nullptr;
    for (int i = 0; i < argc; ++i) {
        const char* w = argv[i];
        if (SYSstrncasecmp(w, "-h", 2) == 0 || SYSstrncasecmp(w, "/h", 2) == 0) {
            SYSmessageShow(ctx, section, 1);
            return 0;
        }
        // Later words replace earlier ones of the same kind. A label takes precedence over plain
        // text, because its branch returns before the text is used.
        if (SYSstrncasecmp(w, "LBL/", 4) == 0) label = w + 4;
        else text = w;
    }
    if (!raba_takeToleranceFromPlan(ctx)) return 1;
    // An open object is required even for plain text that needs no attribute.
    DBObject* o = DBgetOpenObject(ctx);
    if (!o) {
        SYSerrorMessage(ctx, 104);
        return 1;
    }
    // Declared outside the branch because `label` may point into it until the lookup is done.
    char typed[256] = "";
    // The typed answer is taken as an attribute name, not as text. A bare "LBL/" sets an empty
    // label and therefore does not prompt.
    if (!text && !label) {
        SYSmessageShow(ctx, section, 2);
        if (IOgetText(ctx, typed, sizeof typed) < 0) typed[0] = '\0';
        label = typed;
    }
    if (label) {
        DBInfo* info = DBinfoElementOfObjectByName(o, label);
        InfoSettings r{};
        if (!info || DBreturnInfoSettings(info, &r, 2) != 0) {
            SYSmessageShow(ctx, section, 104, label);
            return 1;
        }
        // The value is built from its stated length and copied before both returned buffers are
        // freed, as they belong to the caller.
        std::string value(static_cast<const char*>(r.value), r.valueLength);
        Free(r.name);
        Free(r.value);
        DBsetTextbufferContents(ctx, value.c_str());
        return 0;
    }
    // `text` is set here: without a word and without a label, the prompt would have supplied a
    // label and the branch above would have returned.
    DBsetTextbufferContents(ctx, text);
    return 0;
}

namespace {
// The value of an object's attribute (information element); false when it has none or an empty one.
bool attributeValue(DBObject* o, const std::string& name, std::string& value) {
    DBInfo* info = DBinfoElementOfObjectByName(o, name.c_str());
    InfoSettings r{};
    if (!info || DBreturnInfoSettings(info, &r, 2) != 0) return false;
    value.assign(static_cast<const char*>(r.value), r.valueLength);
    Free(r.name);
    Free(r.value);
    // Terminators counted in the stored length would spoil every comparison. A value that is empty
    // afterwards counts as missing, so convert() never searches for an empty string, which would
    // match everywhere without moving on.
    while (!value.empty() && value.back() == '\0')
        value.pop_back();
    return !value.empty();
}

std::string placeholder(const std::string& name) {
    return "%" + name + "%";
}

bool equalWithoutBlanks(const std::string& content, const std::string& value) {
    std::size_t i = 0;
    bool any = false;
    for (char c : value) {
        // Blanks are passed over in both strings before each comparison, so "R 30" equals "R30".
        // `any` keeps a value made of blanks alone from matching.
        if (c == ' ') continue;
        while (i < content.size() && content[i] == ' ')
            ++i;
        if (i >= content.size() || content[i] != c) return false;
        ++i;
        any = true;
    }
    return any && i == content.size();
}

struct AtxOptions {
    // The order of the names matters when there are several. `all` has an effect only with several
    // names, `ignoreBlanks` only with a single name and without `partial`.
    std::vector<std::string> names;
    bool all = false, partial = false, ignoreBlanks = false;
};

// The attribute-text form of a content, or false when the content does not turn into one.
bool convert(DBObject* o, const std::string& content, const AtxOptions& opt, std::string& out) {
    std::vector<std::string> values(opt.names.size());
    std::vector<bool> have(opt.names.size());
    for (std::size_t i = 0; i < opt.names.size(); ++i)
        have[i] = attributeValue(o, opt.names[i], values[i]);
    if (opt.names.size() == 1) {
        // A single name without a value on this object can replace nothing, whatever the options
        // say.
        if (!have[0]) return false;
        const std::string& v = values[0];
        // Without PARTIAL the whole content has to be the value.
        if (!opt.partial) {
            if (content == v || (opt.ignoreBlanks && equalWithoutBlanks(content, v))) {
                out = placeholder(opt.names[0]);
                return true;
            }
            return false;
        }
        out.clear();
        int replaced = 0;
        for (std::size_t i = 0; i < content.size();) {
            // Replaces each occurrence from left to right: with name N and value "12", "a12b12"
            // becomes "a%N%b%N%". Near the end compare() sees fewer characters than the value has
            // and reports a difference, so no length check is needed.
            if (content.compare(i, v.size(), v) == 0) {
                out += placeholder(opt.names[0]);
                i += v.size();
                ++replaced;
            } else {
                out += content[i++];
            }
        }
        return replaced > 0;
    }
    out.clear();
    std::size_t i = 0, k = opt.names.size();
    if (opt.partial) {
        std::size_t expected = 0, replaced = 0;
        while (i < content.size()) {
            // Names are used in their given order, each at most once, and a name without a value
            // holds back those after it. With A = "10" and B = "20", "20 10 20" becomes "20 %A%
            // %B%": the first 20 is copied because A is still awaited.
            if (expected < k && have[expected] && content.compare(i, values[expected].size(), values[expected]) == 0) {
                out += placeholder(opt.names[expected]);
                i += values[expected].size();
                ++expected;
                ++replaced;
            } else {
                out += content[i++];
            }
        }
        // With `all` every name must have found its place; otherwise one replacement is enough.
        return opt.all ? replaced == k : replaced > 0;
    }
    auto skipBlanks = [&] {
        // Blanks are copied to the result, not dropped, so the spacing between values survives.
        while (i < content.size() && content[i] == ' ')
            out += content[i++];
    };
    if (opt.all) {
        // The values must stand at the start of the content in the given order with only blanks
        // between them; whatever follows is kept. With A = "10" and B = "20", "10 20 mm" becomes
        // "%A% %B% mm".
        for (std::size_t n = 0; n < k; ++n) {
            skipBlanks();
            if (!have[n] || content.compare(i, values[n].size(), values[n]) != 0) return false;
            out += placeholder(opt.names[n]);
            i += values[n].size();
        }
        out += content.substr(i);
        return true;
    }
    // Here the values may come in any order and repeat, but together with blanks they must cover
    // the whole content. An empty content does not convert.
    for (;;) {
        skipBlanks();
        if (i >= content.size()) return !out.empty();
        bool fitted = false;
        // The first name that fits wins and there is no going back. With A = "1" listed before B =
        // "12", the content "12" takes A, the remaining "2" fits nothing, and the text is left
        // alone.
        for (std::size_t n = 0; n < k && !fitted; ++n) {
            if (have[n] && content.compare(i, values[n].size(), values[n]) == 0) {
                out += placeholder(opt.names[n]);
                i += values[n].size();
                fitted = true;
            }
        }
        if (!fitted) return false;
    }
}

void convertObject(WorkFile* ctx, DBObject* o, const AtxOptions& opt, int dky) {
    bool kept = false;
    for (DBText* t = DBfirstTextElementOfObject(o); t; t = DBnextTextElementOfObject(t)) {
        TextSettings ts{};
        // Flag bit 1 marks a text that is already an attribute text; skipping it keeps a second
        // run from converting its placeholders. A negative `dky` admits every drawing key.
        if (DBreturnTextSettings(t, &ts, 1) != 0 || (ts.flags & 1) || (dky >= 0 && ts.dky != dky)) continue;
        char content[201] = "";
        DBreturnTextString(t, content, sizeof content);
        std::string out;
        if (!convert(o, content, opt, out)) continue;
        // The object is prepared once, just before its first real change, so objects without a
        // matching text are not touched. If that fails, the function returns with nothing written.
        if (!kept) {
            if (!anno_prepareObject(ctx, o)) return;
            kept = true;
        }
        TextSettings flag{};
        // The other flags are carried over, since the mask writes the flags as a whole.
        flag.flags = static_cast<uint16_t>(ts.flags | 1);
        DBmodifyTextSettings(t, TM_FLAGS, &flag, 1);
        DBmodifyTextString(t, out.c_str());
    }
}
} // namespace

TERVALO_EXPORT CommandResult ReplaceTextByAttributetext(int argc, char** argv, WorkFile* ctx) {
    const char* section = "TXT2ATX";
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, section, 1, anno_helpStyle(ctx));
        return 0;
    }
    const char* qtx = SYShasValueSwitchText(argc, argv, "QTX");
    if (!qtx || !*qtx) {
        SYSmessageEx(ctx, section, 2, 3);
        return 1;
    }
    AtxOptions opt;
    std::string names = qtx;
    for (std::size_t start = 0;;) {
        std::size_t comma = names.find(',', start);
        std::string n = names.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // Empty parts are dropped, so "A,,B" gives two names. Blanks around a name stay part of
        // it.
        if (!n.empty()) opt.names.push_back(n);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    // A list of commas alone yields no name and is answered like a missing QTX.
    if (opt.names.empty()) {
        SYSmessageEx(ctx, section, 2, 3);
        return 1;
    }
    opt.all = SYShasSwitch(argc, argv, "ALL") != 0;
    opt.partial = SYShasSwitch(argc, argv, "PARTIAL") != 0;
    opt.ignoreBlanks = SYShasSwitch(argc, argv, "IGNOREBLANKS") != 0;
    int dky = -1;
    int32_t v = 0;
    if (SYShasValueSwitchLong(argc, argv, "DKY", &v) > 0) dky = v;
    bool selection = SYShasSwitch(argc, argv, "SELECTIONLIST") != 0;
    // An open object is needed only when the selection list is not used.
    if (!selection && !DBgetOpenObject(ctx)) {
        SYSerrorMessage(ctx, 104);
        return 1;
    }
    // One step spans all objects, so a single undo takes back the whole run. An object that cannot
    // be prepared is passed over and the loop goes on with the next.
    DBtransactionStartNamed(ctx, "ReplaceTextByAttributetext");
    if (selection) {
        for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o))
            convertObject(ctx, o, opt, dky);
    } else {
        convertObject(ctx, DBgetOpenObject(ctx), opt, dky);
    }
    DBtransactionEnd(ctx);
    return 0;
}
