// Settings by keyword: AnyModify sets and AnyGetinfo reads global flags, work-file parameters, view parameters,
// names of alternative positions and a few facts of the session, chosen by a keyword path; AnyModify also changes
// the appearance of text, string and symbol elements (attribute-text flag, colours, hatching, line type, and the
// outfit a display model gives at a scale).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "core.h"
#include "lang/common.h"

namespace {
// Keywords compare ignoring case, and a null word matches nothing, so the chains of tests below
// can pass an argv entry without a null check of their own.
bool is(const char* a, const char* keyword) { return a && SYSstrcasecmp(a, keyword) == 0; }
// Reads the leading digits only: "12abc" gives 12 and "abc" gives 0. A caller therefore cannot
// tell an unreadable word from a real 0, and several of them treat 0 as "not given".
int number(const char* a) { return a ? std::atoi(a) : 0; }
// Reading stops at the first character that does not belong to the number; a word without a number
// gives 0.
double real(const char* a) { return a ? std::strtod(a, nullptr) : 0.0; }
// View 1 of the command line is the core's view -2; other numbers pass unchanged. Setting and
// reading both go through here, so the same word addresses the same view in AnyModify and
// AnyGetinfo.
int viewOf(const char* a) { return number(a) == 1 ? -2 : number(a); }

// Help counts as a failed call here, unlike in getinfoHelp. The non-zero result is also what ends
// the loops over the selection in elementBranch.
CommandResult modifyHelp(WorkFile* ctx) {
    SYSmessageEx(ctx, "AnyModify", 1, 2, nullptr);
    return 1;
}
CommandResult getinfoHelp(WorkFile* ctx) {
    SYSmessageEx(ctx, "AnyGetinfo", 1, 2, nullptr);
    return 0;
}

// The format must take exactly one double. The room suffices for "%f" of the largest double: a
// sign, 309 digits, the point and 6 decimals make 317 characters.
CommandResult text(const char* format, double v) {
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, format, v);
    return lang::textResult(buffer);
}
CommandResult textOfInt(long v) { return lang::textResult(std::to_string(v)); }

// Global flags that hold numbers the core reads as numbers: a text copy there would be taken for a number.
bool flagHoldsNumber(int n) { return n == 22 || n == 23 || n == 24 || n == 26 || n == 38 || n == 44; }

// The texts this library put into global flags. A flag is read as a text only while it still holds the copy
// handed to it here: a flag that holds a number is never taken for an address.
std::mutex g_flagLock;
// The map is created at the first call. Its users, keepFlagText and AnyGetinfo, hold g_flagLock
// while they touch it; a new user must do the same.
std::map<int, char*>& flagTexts() {
    static std::map<int, char*> m;
    return m;
}

// Puts a copy of the text into global flag n. The copy it replaces is never freed: the core or another
// thread may still read the earlier pointer.
void keepFlagText(int n, const char* text) {
    // The flag needs a copy that outlives the command, because the caller's argument words need
    // not last beyond the call.
    char* copy = SYSstrdup(text);
    // Flag and map entry change under one lock. A reader between the two steps would find the new
    // pointer in the flag but the old one in the map, and would take the text for a foreign value.
    std::lock_guard<std::mutex> hold(g_flagLock);
    SYSglobalFlag(n, 1, reinterpret_cast<std::intptr_t>(copy));
    flagTexts()[n] = copy;
}

// The object with the first key 19 in the first plan of segment 65533: the names of alternative positions.
DBObject* parameterObject(WorkFile* ctx, bool make) {
    // Each level is looked up first and created only when make is set. Reading a name thus leaves
    // the work file as it is, while setting one builds segment, plan and object as needed.
    DBSegment* s = DBsegmentFromID(ctx, 65533);
    if (!s && make) s = DBaddSegment(ctx, 65533);
    if (!s) return nullptr;
    DBPlan* p = DBfirstPlanOfSegment(s);
    if (!p && make) p = DBaddPlan(s, "Params", 1, 0.0, 0.0, 1000.0, 1000.0, 1000.0, "SYSTEM\\", 0, 0, 0, 3, "", 0.01);
    if (!p) return nullptr;
    for (DBObject* o = DBfirstObjectOfPlan(p); o; o = DBnextObjectOfPlan(o)) {
        // The count goes in as the room of key, a single entry, so it is set afresh for each
        // object.
        int count = 1;
        int16_t key = 0;
        if (DBreturnObjectKeys(o, &count, &key) == 0 && count >= 1 && key == 19) return o;
    }
    if (!make) return nullptr;
    // The new object carries 19 as its first key, which is what the search above looks for; the
    // next call finds this object instead of adding a second.
    int16_t key = 19;
    return DBaddObject(p, &key, 1);
}

// The word is read as a number first, so "3" and "03" both give "PN3". AnyModify writes and
// AnyGetinfo looks up the name built here, so a change of the form would lose names already
// stored.
std::string positionName(const char* n) { return "PN" + std::to_string(number(n)); }

// ---- Element appearance ----
// The size of the screen table's drawing-key entry for an element's object and DKY; 0 when there is none.
int drawingKeySize(WorkFile* ctx, const DBElement* element, int dky) {
    DBObject* o = DBownerOfElement(element);
    int16_t keys[10] = {};
    int count = 10;
    if (!o || DBreturnObjectKeys(o, &count, keys) != 0) return 0;
    // The count is capped at 10, the room of keys, so that the lookup cannot run past the array
    // whatever count came back.
    int index = DBsignaturFindDrawingkeyEntry(ctx, keys, count < 10 ? count : 10, dky, 2);
    DrawingkeyEntry entry{};
    // The index is tested first, so the entry is fetched only for a positive one; a failed fetch
    // also counts as no entry.
    if (index <= 0 || DBsignaturReturnDrawingkeyEntry(ctx, 2, index, &entry, nullptr, nullptr) != 0) return 0;
    return static_cast<int16_t>(entry.size);
}

// The number behind a five-letter prefix ("MODEL2", "SCALE500"); 0 when the word has another prefix.
int prefixedNumber(const char* word, const char* prefix) {
    // A word shorter than the prefix already differs at its end, so the step to word + 5 below is
    // taken only when five characters matched. "SCALE" with nothing behind it gives 0, the same
    // answer as a wrong prefix.
    if (!word || SYSstrncasecmp(word, prefix, 5) != 0) return 0;
    return std::atoi(word + 5);
}

// The interpretation table of the session's signature-table folder ("outfits.tab"), loaded when it changed.
// A line that is no entry is reported; the table's other entries still hold.
void loadOutfits(WorkFile* ctx) {
    char folder[CORE_PATH_MAX] = "";
    DBgetVariableText(ctx, "PLM$TABLES_SIG", folder, DBgetPath(5), 8);
    std::string file = std::string(folder);
    // Either kind of separator at the end is accepted. Without a folder none is added, as a
    // leading '/' would turn the bare file name into a path from the root.
    if (!file.empty() && file.back() != '/' && file.back() != '\\') file += '/';
    file += "outfits.tab";
    char native[CORE_PATH_MAX] = "";
    // A path that cannot be resolved is tried as it stands, cut to the room of native.
    if (SYSresolvePath(file.c_str(), native, sizeof native, 0) != 0)
        SYSstrlcpy(native, file.c_str(), sizeof native);
    // Only a positive result is reported, and the number goes into the message. The caller gets no
    // result and goes on to its lookup in either case.
    int rc = DBloadInterpretationsTab(native);
    if (rc > 0) SYSmessageEx(ctx, "AnyModify", 2, MSG_WARNING, nullptr, native, rc);
}

// OUTFIT MODEL<m> SCALE<s>: the element takes the display keys, font, size or symbol the interpretation table
// gives for its object's keys in model m at scale s; nothing changes without such an entry.
CommandResult outfit(WorkFile* ctx, DBElement* element, int argc, char** argv) {
    // A missing, misspelt or zero model or scale ends the command with 0 before the table is
    // loaded or a transaction is opened.
    int model = argc > 3 ? prefixedNumber(argv[3], "MODEL") : 0;
    int scale = argc > 4 ? prefixedNumber(argv[4], "SCALE") : 0;
    if (!model || !scale) return 0;
    loadOutfits(ctx);
    DBObject* o = DBownerOfElement(element);
    int count = 0;
    // The first call asks only for the number of keys; the room is then made to fit and the second
    // call fills it.
    if (o) DBreturnObjectKeys(o, &count, nullptr);
    // The string serves as zero-filled storage of two bytes a key, with room for at least one key
    // even when the object has none.
    std::string room(static_cast<std::size_t>(count > 0 ? count : 1) * sizeof(int16_t), '\0');
    auto* keys = reinterpret_cast<int16_t*>(room.data());
    // When the keys cannot be read the count drops to 0, so the lookups below are not given zeros
    // as if they were keys.
    if (o && count > 0 && DBreturnObjectKeys(o, &count, keys) != 0) count = 0;
    uint16_t kind = DBreturnPointerTyp(element);
    // All three branches run on to DBtransactionEnd at the bottom. A return added between the two
    // would leave the transaction open.
    DBtransactionStartNamed(ctx, "AnyModify");
    if (kind == PT_TEXT) {
        TextSettings t{};
        DBreturnTextSettings(static_cast<DBText*>(element), &t, 1);
        // The variables start with the element's present values, so whatever the lookup leaves
        // alone is written back unchanged.
        int dky = t.dky, dka = t.dka, font = t.font;
        double factor = 0;
        if (DBfindInterpretationsTabDataText(keys, count, &dky, &dka, static_cast<float>(scale), model, &font,
                                             &factor) == 0) {
            t.dky = static_cast<uint16_t>(dky);
            t.dka = static_cast<uint16_t>(dka);
            t.font = static_cast<uint16_t>(font);
            // The sign of the factor chooses its meaning. Negative scales the present size: 200
            // with -1.5 becomes 300. Positive is the new size itself: 350 gives 350. With 0 the
            // size stays. Fractions are cut off.
            if (factor < 0)
                t.size = static_cast<uint16_t>(t.size * -factor);
            else if (factor > 0)
                t.size = static_cast<uint16_t>(factor);
            DBmodifyTextSettings(static_cast<DBText*>(element), TM_DKY | TM_DKA | TM_FONT | TM_SIZE, &t, 1);
        }
    } else if (kind == PT_SYMBOL) {
        SymbolSettings sy{};
        DBreturnSymbolSettings(static_cast<DBSymbol*>(element), &sy, 1);
        // Within this block the variable hides the helper number().
        int number = sy.number;
        if (DBfindInterpretationsTabDataSymbol(keys, count, &number, static_cast<float>(scale), model) == 0) {
            sy.number = static_cast<int16_t>(number);
            DBmodifySymbolSettings(static_cast<DBSymbol*>(element), SM_NUMBER, &sy, 1);
        }
    } else {
        // Whatever is neither text nor symbol is handled as a string. The cast holds because
        // elementBranch lets through only elements that DBcast accepts as DBString or that come
        // from the string list.
        StringSettings st{};
        DBreturnStringSettings(static_cast<DBString*>(element), &st, 1);
        int dky = st.dky, dka = st.dka;
        if (DBfindInterpretationsTabDataString(keys, count, &dky, &dka, static_cast<float>(scale), model) ==
            0) {
            st.dky = static_cast<uint16_t>(dky);
            st.dka = static_cast<uint16_t>(dka);
            DBmodifyStringSettings(static_cast<DBString*>(element), STM_DKY | STM_DKA, &st, 1);
        }
    }
    DBtransactionEnd(ctx);
    return 0;
}

// One keyword on one element: 0 done (or a keyword the kind does not know), 1 after the help.
CommandResult appearance(WorkFile* ctx, DBElement* element, bool isText, int argc, char** argv) {
    // argv[2] and argv[3] can be read without a test because elementBranch has already asked for
    // four words; later words are tested where they are used.
    const char* key = argv[2];
    if (is(key, "OUTFIT")) return outfit(ctx, element, argc, argv);
    // Will point into t or st, whichever matches the element, so that the colour code below is the
    // same for both kinds and write() sends the edited set.
    ColourSet* colour = nullptr;
    TextSettings t{};
    StringSettings st{};
    if (isText) DBreturnTextSettings(static_cast<DBText*>(element), &t, 1);
    else DBreturnStringSettings(static_cast<DBString*>(element), &st, 1);
    // Sends the edited settings in a transaction of its own; the mask of the other kind is
    // ignored. It runs after the words were checked, so a way out through the help leaves no
    // transaction open.
    auto write = [&](uint32_t textMask, uint32_t stringMask) {
        DBtransactionStartNamed(ctx, "AnyModify");
        if (isText) DBmodifyTextSettings(static_cast<DBText*>(element), textMask, &t, 1);
        else DBmodifyStringSettings(static_cast<DBString*>(element), stringMask, &st, 1);
        DBtransactionEnd(ctx);
        return 0;
    };
    if (is(key, "ATXFLAG")) {
        if (!isText) return 0;
        // Only the lowest bit changes: flags 6 become 7 with a non-zero word and go back to 6 with
        // 0.
        t.flags = static_cast<uint16_t>(number(argv[3]) ? (t.flags | 1) : (t.flags & ~1));
        return write(TM_FLAGS, 0);
    }
    bool area = is(key, "AREACOL"), line = is(key, "LINECOL");
    if (area || line) {
        colour = area ? (isText ? &t.areaColour : &st.areaColour) : (isText ? &t.lineColour : &st.lineColour);
        const char* mode = argv[3];
        if (is(mode, "NORMAL")) {
            // Only the switch is cleared; kind, value and size keep what was read.
            colour->active = 0;
        } else if (is(mode, "PEN")) {
            if (argc < 5) return modifyHelp(ctx);
            colour->active = -1;
            colour->kind = 5;
            colour->value = number(argv[4]);
        } else if (is(mode, "RGB")) {
            // AREACOL must give the size as a sixth word, whereas LINECOL may leave it out.
            if (argc < (area ? 6 : 5)) return modifyHelp(ctx);
            colour->active = -1;
            colour->kind = 6;
            colour->value = number(argv[4]);
            // A line colour without a size takes the size its drawing key gives on the screen.
            colour->size = static_cast<int16_t>(argc >= 6    ? number(argv[5])
                                                : area       ? 0
                                                             : drawingKeySize(ctx, element, isText ? t.dky : st.dky));
        } else if (area && !isText && is(mode, "SCHRAFFUR")) {
            if (argc < 5) return modifyHelp(ctx);
            colour->active = -1;
            // Only the bits of 0x788 are replaced, and only those of the given number count.
            // Hatching 9 with the word 256: 9 loses its bit 8 and leaves 1, 256 lies inside the
            // mask, and the result is 257.
            st.hatching = static_cast<uint16_t>((st.hatching & ~0x788) | (number(argv[4]) & 0x788));
        } else {
            return modifyHelp(ctx);
        }
        return write(TM_COLOURS, STM_DISPLAY);
    }
    if (is(key, "LINETYPE")) {
        if (isText) return 0;
        // The line type is part of the line's colour set, so that set is switched on and put to
        // kind 6, as LINECOL RGB does. Its value and size stay as they were read.
        st.lineColour.active = -1;
        st.lineColour.kind = 6;
        st.lineColour.lineType = static_cast<uint8_t>(number(argv[3]));
        return write(0, STM_DISPLAY);
    }
    return 0;
}

CommandResult elementBranch(WorkFile* ctx, int argc, char** argv) {
    // Neither TEXT nor SYMBOL means STRING here, since AnyModify sends only these three words on.
    bool isText = is(argv[0], "TEXT");
    bool isSymbol = is(argv[0], "SYMBOL");
    if (argc < 4) return modifyHelp(ctx);
    if (is(argv[1], "OPEN")) {
        DBElement* e = DBgetOpenElement(ctx);
        if (!e) return 0;
        uint16_t kind = DBreturnPointerTyp(e);
        if (isSymbol) {
            if (kind != PT_SYMBOL) return modifyHelp(ctx);
            return is(argv[2], "OUTFIT") ? outfit(ctx, e, argc, argv) : 0;
        }
        // An open element of another kind gets the help and result 1. This test also guards the
        // casts in appearance, which go by isText alone.
        if ((isText && kind != PT_TEXT) || (!isText && !DBcast<DBString>(e))) return modifyHelp(ctx);
        return appearance(ctx, e, isText, argc, argv);
    }
    if (!is(argv[1], "SEL")) return 0;
    // A non-zero result ends the walk. It can only come from the help, which depends on the words
    // and the kind and not on the single element, so wrong words stop at the first element, before
    // anything has changed, and the help appears once.
    for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o)) {
        if (isSymbol) {
            // Symbols know only the outfit keyword.
            if (!is(argv[2], "OUTFIT")) return 0;
            for (DBSymbol* y = DBfirstSymbolElementOfObject(o); y; y = DBnextSymbolElementOfObject(y))
                if (CommandResult r = outfit(ctx, y, argc, argv)) return r;
        } else if (isText) {
            for (DBText* t = DBfirstTextElementOfObject(o); t; t = DBnextTextElementOfObject(t))
                if (CommandResult r = appearance(ctx, t, true, argc, argv)) return r;
        } else {
            for (DBString* s = DBfirstStringElementOfObject(o); s; s = DBnextStringElementOfObject(s))
                if (CommandResult r = appearance(ctx, s, false, argc, argv)) return r;
        }
    }
    return 0;
}

// A signature call the core refused (a slot number out of range, a name that is no slot): its message, result 1.
CommandResult signatureDone(WorkFile* ctx, int rc) {
    if (rc == 0) return 0;
    SYSerrorMessage(ctx, rc);
    return 1;
}

// ROOT SIGNATUR: the names of the signature tables and the slot register.
CommandResult modifySignature(WorkFile* ctx, int argc, char** argv) {
    if (argc < 3) return modifyHelp(ctx);
    const char* key = argv[2];
    // Keyword, slot or table number, and a name or name list.
    struct SlotOperation {
        const char* keyword;
        int operation;
    };
    // Further keywords that take a slot number and a name need only a row here. The order of the
    // rows is free: words are compared whole, so ADDREFNAME does not catch ADDREFNAMEPRE.
    static const SlotOperation slotOperations[] = {{"SLOTNAME", 5},  {"REFNAMES", 1},      {"ADDREFNAME", 3},
                                                   {"ADDREFNAMEPRE", 10}, {"DELREFNAME", 4}};
    if (is(key, "NAME")) {
        if (argc < 5) return modifyHelp(ctx);
        return signatureDone(ctx, DBsignaturSetTableName(ctx, number(argv[3]), argv[4]));
    }
    for (const auto& so : slotOperations)
        if (is(key, so.keyword)) {
            if (argc < 5) return modifyHelp(ctx);
            return signatureDone(ctx, DBsignaturReference(ctx, number(argv[3]), so.operation, argv[4], 0));
        }
    if (is(key, "ADDSLOT")) {
        if (argc < 4) return modifyHelp(ctx);
        int slot = 0;
        // The address of slot travels in the integer argument, and the core puts the new slot's
        // number there.
        int rc = DBsignaturReference(ctx, 0, 8, argv[3], reinterpret_cast<intptr_t>(&slot));
        // Must come before the answer, or a refused name would be reported as slot 0 and look like
        // success.
        if (rc != 0) return signatureDone(ctx, rc);
        return textOfInt(slot);
    }
    if (is(key, "DELSLOT")) {
        if (argc < 4) return modifyHelp(ctx);
        return signatureDone(ctx, DBsignaturReference(ctx, 0, 7, argv[3], 0));
    }
    if (is(key, "DELALLTABLES")) return signatureDone(ctx, DBsignaturReference(ctx, 0, 12, nullptr, 0));
    return 0;
}

CommandResult modifyView(WorkFile* ctx, int argc, char** argv) {
    // Five words guarantee view, keyword and one value for each branch below; branches that use
    // more test for themselves.
    if (argc < 5) return modifyHelp(ctx);
    int view = viewOf(argv[2]);
    const char* key = argv[3];
    double a = 0, b = 0;
    if (is(key, "MINSCALE") || is(key, "MAXSCALE")) {
        // Lower and upper limit are set by one call, so the pair is read first and only the named
        // half replaced. CX and CY work the same way.
        DBgetViewParameter(ctx, view, 13, &a, &b, nullptr, 0);
        is(key, "MINSCALE") ? a = real(argv[4]) : b = real(argv[4]);
        DBsetViewParameter(ctx, view, 13, a, b, nullptr, 0);
    } else if (is(key, "RX") || is(key, "RY")) {
        // w and h are the window's size, hx and hy half the visible extent. The other half extent
        // follows the window's proportions: RX 100 in a window of 800 by 400 gives hx 50 and hy
        // 25.
        double w = 0, h = 0, hx = 0, hy = 0;
        DBgetViewParameter(ctx, view, 11, &w, &h, nullptr, 0);
        DBgetViewParameter(ctx, view, 3, &hx, &hy, nullptr, 0);
        // A window without a size (headless, or minimised) keeps the other half extent as it is.
        if (is(key, "RX")) {
            hx = real(argv[4]) / 2;
            if (w > 0 && h > 0) hy = hx * h / w;
        } else {
            hy = real(argv[4]) / 2;
            if (w > 0 && h > 0) hx = hy * w / h;
        }
        DBsetViewParameter(ctx, view, 3, hx, hy, nullptr, 0);
    } else if (is(key, "CX") || is(key, "CY")) {
        DBgetViewParameter(ctx, view, 1, &a, &b, nullptr, 0);
        is(key, "CX") ? a = real(argv[4]) : b = real(argv[4]);
        DBsetViewParameter(ctx, view, 1, a, b, nullptr, 0);
    } else if (is(key, "CZ")) {
        DBgetViewParameter(ctx, view, 30, &a, &b, nullptr, 0);
        a = real(argv[4]);
        // The second value is optional; without it the one just read is written back.
        if (argc >= 6) b = real(argv[5]);
        DBsetViewParameter(ctx, view, 30, a, b, nullptr, 0);
    } else if (is(key, "SCALE")) {
        // The value is given relative to the pixel size, parameter 8, while parameter 9 holds the
        // product. SCALE 500 at a pixel size of 0.25 stores 125, and getinfoView divides again to
        // answer 500.
        DBgetViewParameter(ctx, view, 8, &a, &b, nullptr, 0);
        DBsetViewParameter(ctx, view, 9, real(argv[4]) * a, 0, nullptr, 0);
    } else if (is(key, "SIGNATUR") || is(key, "VIEWDIRECTION") || is(key, "POSIDX")) {
        // getinfoView reads these keywords under the same three numbers; a change here must be
        // made there too.
        int id = is(key, "SIGNATUR") ? 10 : is(key, "VIEWDIRECTION") ? 29 : 27;
        DBsetViewParameter(ctx, view, id, number(argv[4]), 0, nullptr, 0);
    } else if (is(key, "CS")) {
        // CS needs three words more than the other keywords, and a short call gets error 108
        // instead of the help. The first of its words, argv[4], goes into the call's last
        // argument.
        if (argc < 8) {
            SYSerrorMessage(ctx, 108);
            return 1;
        }
        DBsetViewParameter(ctx, view, 14, number(argv[5]), number(argv[6]), argv[7], number(argv[4]));
    } else if (is(key, "ROTATION")) {
        // The command takes degrees and the core radians: 90 is stored as about 1.5708.
        DBsetViewParameter(ctx, view, 7, real(argv[4]) * M_PI / 180.0, 0, nullptr, 0);
        DBsetViewParameter(ctx, view, 12, 0, 0, nullptr, 0);
    } else {
        SYSerrorMessage(ctx, 108);
        return 1;
    }
    return 0;
}
} // namespace

// argv[0] is already the first keyword, not the command's name. An unknown first word does nothing
// and gives 0, whereas an unknown keyword after ROOT is reported and gives 1.
TERVALO_EXPORT CommandResult AnyModify(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1 || lang::isHelp(argv[0])) return modifyHelp(ctx);
    if (is(argv[0], "TEXT") || is(argv[0], "STRING") || is(argv[0], "SYMBOL")) return elementBranch(ctx, argc, argv);
    if (is(argv[0], "GLOBAL")) {
        if (argc < 2) return modifyHelp(ctx);
        if (!is(argv[1], "FLAG")) return 0;
        if (argc < 4) return modifyHelp(ctx);
        int n = number(argv[2]);
        // Flags below 3 are refused without a message. A word that is no number lands here as
        // well, since it reads as 0.
        if (n < 3) return 1;
        const char* v = argv[3];
        // The first character alone decides between number and text: "12abc" sets 12, while "+5"
        // is kept as a text.
        if ((*v >= '0' && *v <= '9') || *v == '-') {
            // Flag 44 can be changed only while it is non-zero; from 0 this command cannot set it.
            if (n == 44 && SYSglobalFlag(44) == 0) return 1;
            SYSglobalFlag(n, 1, std::atol(v));
            return 0;
        }
        // A text in a flag the core reads as a number would be taken for one: refused.
        if (flagHoldsNumber(n)) return 1;
        keepFlagText(n, v);
        return 0;
    }
    if (!is(argv[0], "ROOT")) return 0;
    if (argc < 2) return modifyHelp(ctx);
    const char* key = argv[1];
    if (is(key, "FLAG") || is(key, "PFLAG")) {
        if (argc < 4) return modifyHelp(ctx);
        // FLAG and PFLAG share the numbering from 512 and differ only in the last argument, 2 or
        // 1: FLAG 3 addresses parameter 515 with 2. XFLAG takes that argument from the command
        // line, and AnyGetinfo reads by the same scheme.
        DBsetParameterValueLong(ctx, 512 + number(argv[2]), number(argv[3]), is(key, "FLAG") ? 2 : 1);
        return 0;
    }
    if (is(key, "XFLAG")) {
        if (argc < 5) return modifyHelp(ctx);
        DBsetParameterValueLong(ctx, 512 + number(argv[2]), number(argv[3]), number(argv[4]));
        return 0;
    }
    if (is(key, "LOADING")) {
        if (argc < 3) return modifyHelp(ctx);
        DBsetLoadingStatus(ctx, number(argv[2]));
        return 0;
    }
    if (is(key, "VIEW")) return modifyView(ctx, argc, argv);
    if (is(key, "SIGNATUR")) return modifySignature(ctx, argc, argv);
    if (is(key, "ALTPOS")) {
        if (argc < 3 || !is(argv[2], "NAME")) return 0;
        if (argc < 5) return modifyHelp(ctx);
        DBObject* o = parameterObject(ctx, true);
        if (!o) return 1;
        std::string name = positionName(argv[3]);
        // The length includes the closing zero, so a name of five characters is passed with 6.
        DBfindChangeInfoElement(o, name.c_str(), argv[4], static_cast<int>(std::strlen(argv[4]) + 1), 1);
        return 0;
    }
    SYSerrorMessage(ctx, 108);
    return 1;
}

namespace {
CommandResult getinfoView(WorkFile* ctx, int argc, char** argv) {
    // LIST stands before the test for four words because it takes no view number.
    if (argc >= 3 && is(argv[2], "LIST")) {
        int views[100];
        int n = DBlistViews(ctx, views, 100);
        std::string out;
        for (int i = 0; i < n; ++i) out += (i ? " " : "") + std::to_string(views[i]);
        return lang::textResult(out);
    }
    if (argc < 4) return getinfoHelp(ctx);
    int view = viewOf(argv[2]);
    const char* key = argv[3];
    double a = 0, b = 0;
    // Each call overwrites a and b, and a refused one leaves both 0. A branch that needs several
    // parameters must copy the pair before the next call.
    auto get = [&](int id) {
        a = b = 0;
        if (DBgetViewParameter(ctx, view, id, &a, &b, nullptr, 0) != 0) a = b = 0;
    };
    if (is(key, "RX") || is(key, "RY")) {
        get(3);
        // The core keeps half extents; doubling them gives back the value that RX or RY of
        // modifyView was called with.
        return text("%f", 2 * (is(key, "RX") ? a : b));
    }
    if (is(key, "CX") || is(key, "CY")) {
        get(1);
        return text("%f", is(key, "CX") ? a : b);
    }
    if (is(key, "CZ")) {
        get(30);
        char buffer[200];
        std::snprintf(buffer, sizeof buffer, "%f %f", a, b);
        return lang::textResult(buffer);
    }
    if (is(key, "POSLEFT") || is(key, "POSTOP") || is(key, "POSRIGHT") || is(key, "POSBOTTOM")) {
        get(25);
        double left = a, top = b;
        get(11);
        if (is(key, "POSLEFT")) return text("%f", left);
        if (is(key, "POSTOP")) return text("%f", top);
        // The window's size has replaced the position in a and b by now, so right and bottom are
        // the saved corner plus the size: left 100 and width 800 give 900.
        return text("%f", is(key, "POSRIGHT") ? left + a : top + b);
    }
    if (is(key, "SCALE")) {
        get(8);
        // Stands in for a pixel size that is missing or not positive, so that the division below
        // is defined.
        double pixel = a > 0 ? a : 1;
        get(9);
        double q = a / pixel;
        long r = static_cast<long>(q + 0.5);
        // The form of the answer depends on the size. Below 100 the decimals matter and 50.5 comes
        // as the text "50.500000"; 500.4 comes as the number 500; anything rounded above 32000
        // comes as a text of digits.
        if (q < 100) return text("%f", q);
        if (r > 32000) return textOfInt(r);
        return CR_fromNumber(static_cast<int>(r));
    }
    if (is(key, "PIXELSIZE")) {
        get(8);
        return text("%f", a);
    }
    if (is(key, "MINSCALE") || is(key, "MAXSCALE")) {
        get(13);
        return text("%f", is(key, "MINSCALE") ? a : b);
    }
    if (is(key, "SIGNATUR") || is(key, "VIEWDIRECTION") || is(key, "POSIDX")) {
        get(is(key, "SIGNATUR") ? 10 : is(key, "VIEWDIRECTION") ? 29 : 27);
        return textOfInt(static_cast<long>(a));
    }
    if (is(key, "ROTATION")) {
        get(7);
        double deg = a * 180.0 / M_PI;
        // Angles beyond a half turn are given as negative ones: 270 becomes -90. One turn at most
        // is taken off, and the decimals are then cut towards zero, so 45.9 gives 45.
        if (deg > 180) deg -= 360;
        return CR_fromNumber(static_cast<int>(std::trunc(deg)));
    }
    if (is(key, "COORD2POS")) {
        if (argc < 6) return getinfoHelp(ctx);
        get(1);
        double cx = a, cy = b;
        get(9);
        double upp = a > 0 ? a : 1;
        get(11);
        double w = a, h = b;
        get(25);
        double left = a, top = b;
        // Distance from the view's centre in pixels, plus the window's middle and corner. With
        // centre 0,0, 0.5 units a pixel and a window of 800 by 600 at 100,50, the point 10,20
        // gives 20 + 400 + 100 = 520 across and 50 + 300 - 40 = 310 down. The second line
        // subtracts because screen rows count downwards.
        long px = static_cast<long>((real(argv[4]) - cx) / upp + w / 2 + left);
        long py = static_cast<long>(top + h / 2 - (real(argv[5]) - cy) / upp);
        return lang::textResult(std::to_string(px) + " " + std::to_string(py));
    }
    return textOfInt(DBgetParameterValueLong(ctx, 512 + view, 1));
}
// ROOT SIGNATUR: the slot count, table names, slot names, reference names and slot numbers.
CommandResult getinfoSignature(WorkFile* ctx, int argc, char** argv) {
    if (argc < 3) return getinfoHelp(ctx);
    const char* key = argv[2];
    if (is(key, "SLOTCOUNT")) {
        int count = 0;
        DBsignaturReference(ctx, 1, 11, nullptr, reinterpret_cast<intptr_t>(&count));
        return textOfInt(count);
    }
    // Unknown keywords leave with 0 before the words are counted, so the help appears only for a
    // known keyword without its argument.
    if (!is(key, "NAME") && !is(key, "SLOTNAME") && !is(key, "REFNAMES") && !is(key, "GETSLOT")) return 0;
    if (argc < 4) return getinfoHelp(ctx);
    if (is(key, "NAME")) {
        int slot = number(argv[3]);
        // Called without a buffer first to learn the length. A negative answer is taken as 0, and
        // one character more is reserved for the closing zero.
        int length = DBsignaturGetTableName(ctx, slot, BufferArg(nullptr));
        std::string name(static_cast<std::size_t>(length > 0 ? length : 0) + 1, '\0');
        DBsignaturGetTableName(ctx, slot, BufferArg(name.data()), static_cast<int>(name.size()));
        name.resize(std::strlen(name.c_str()));
        return lang::textResult(name);
    }
    if (is(key, "GETSLOT")) {
        int slot = 0;
        DBsignaturReference(ctx, 0, 9, argv[3], reinterpret_cast<intptr_t>(&slot));
        return textOfInt(slot);
    }
    bool slotName = is(key, "SLOTNAME");
    std::string text(slotName ? 200 : 500, '\0');
    DBsignaturReference(ctx, number(argv[3]), slotName ? 6 : 2, text.data(), static_cast<intptr_t>(text.size()));
    // Cuts the zero filling off. The string keeps a zero behind its last character, so the search
    // ends even when the core has used the whole room.
    text.resize(std::strlen(text.c_str()));
    return lang::textResult(text);
}
} // namespace

TERVALO_EXPORT CommandResult AnyGetinfo(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1 || lang::isHelp(argv[0])) return getinfoHelp(ctx);
    if (is(argv[0], "GLOBAL")) {
        if (argc < 3) return getinfoHelp(ctx);
        if (!is(argv[1], "FLAG")) return 0;
        const char* n = argv[2];
        // A digit or '-' in front asks for the number. Any other first character is skipped and
        // asks for the text, so "$7" reads flag 7 as a text.
        if ((*n >= '0' && *n <= '9') || *n == '-') return textOfInt(static_cast<long>(SYSglobalFlag(std::atoi(n))));
        // The text form: only flags this function set to a text are read as texts, never a flag holding a number.
        int flag = std::atoi(n + 1);
        std::lock_guard<std::mutex> hold(g_flagLock);
        auto it = flagTexts().find(flag);
        // Having an entry is not enough, the flag must still hold that very pointer. After a text
        // and then the number 12 were put into a flag, the entry remains but differs from 12, and
        // the answer is empty.
        bool ours = it != flagTexts().end() && SYSglobalFlag(flag) == reinterpret_cast<std::intptr_t>(it->second);
        return lang::textResult(ours ? it->second : "");
    }
    if (is(argv[0], "ROOT")) {
        if (argc < 2) return getinfoHelp(ctx);
        const char* key = argv[1];
        if (is(key, "FLAG") || is(key, "PFLAG")) {
            if (argc < 3) return getinfoHelp(ctx);
            return textOfInt(DBgetParameterValueLong(ctx, 512 + number(argv[2]), is(key, "FLAG") ? 2 : 1));
        }
        if (is(key, "XFLAG")) {
            if (argc < 4) return getinfoHelp(ctx);
            return textOfInt(DBgetParameterValueLong(ctx, 512 + number(argv[2]), number(argv[3])));
        }
        if (is(key, "VIEW")) return getinfoView(ctx, argc, argv);
        if (is(key, "PLANVERWALTUNG")) {
            char buffer[200] = "";
            DBgdvReturnGdvName(ctx, sizeof buffer, buffer);
            return lang::textResult(buffer);
        }
        if (is(key, "WORKFILE")) {
            const char* w = DBgetWorkfile(ctx);
            return lang::textResult(w ? w : "");
        }
        if (is(key, "PROCESSID")) return textOfInt(DBgetProcessID());
        if (is(key, "SIGNATUR")) return getinfoSignature(ctx, argc, argv);
        if (is(key, "ALTPOS")) {
            if (argc < 3 || !is(argv[2], "NAME")) return 0;
            if (argc < 4) return getinfoHelp(ctx);
            // Asks without creating, so a query on a work file without such names adds nothing to
            // it.
            DBObject* o = parameterObject(ctx, false);
            DBInfo* e = o ? DBinfoElementOfObjectByName(o, positionName(argv[3]).c_str()) : nullptr;
            // A position without a name gives 1 and no text, which sets it apart from a name that
            // is stored but empty.
            if (!e) return 1;
            char* v = DBreturnAttributeValue(e, "$value");
            CommandResult r = lang::textResult(v ? v : "");
            Free(v);
            return r;
        }
        return 0;
    }
    if (is(argv[0], "SEGMENT")) {
        // Segment 0 cannot be asked for, because a word that is no number reads as 0 too.
        if (argc < 2 || number(argv[1]) == 0) return getinfoHelp(ctx);
        DBSegment* s = DBsegmentFromID(ctx, number(argv[1]));
        // CREATE adds the segment only when the lookup found none, so repeating the call does not
        // add another. Without CREATE a missing segment is answered with 0.
        if (!s && argc >= 3 && is(argv[2], "CREATE")) s = DBaddSegment(ctx, number(argv[1]));
        return textOfInt(static_cast<long>(reinterpret_cast<std::intptr_t>(s)));
    }
    if (is(argv[0], "PLANNAMES")) {
        if (argc < 4 || number(argv[3]) == 0) return getinfoHelp(ctx);
        DBSegment* s = DBsegmentFromID(ctx, number(argv[3]));
        std::string out;
        // For an unknown segment the loop starts with null and the answer is an empty text, not
        // the help.
        for (DBPlan* p = s ? DBfirstPlanOfSegment(s) : nullptr; p; p = DBnextPlanOfSegment(p)) {
            PlanSettings ps{};
            DBreturnPlanSettings(p, &ps, 1);
            if (!out.empty()) out += '\n';
            out += ps.name;
        }
        return lang::textResult(out);
    }
    if (is(argv[0], "OBJ")) {
        if (argc < 4) return getinfoHelp(ctx);
        DBObject* o = DBgetOpenObject(ctx);
        // Only the open object is asked. No open object, another word than ATTR and an unknown
        // attribute all end in the same answer, 0.
        DBInfo* e = o && is(argv[2], "ATTR") ? DBinfoElementOfObjectByName(o, argv[3]) : nullptr;
        if (!e) return 0;
        char* v = DBreturnAttributeValue(e, "$value");
        // The result is built before v is released, as it is made from its characters.
        CommandResult r = lang::textResult(v ? v : "");
        Free(v);
        return r;
    }
    if (is(argv[0], "ELEMENT")) {
        if (argc < 3) return getinfoHelp(ctx);
        DBElement* e = DBgetOpenElement(ctx);
        char* name = e ? DBreturnPointerName(e) : nullptr;
        // An empty name counts as none: it is released here and the answer becomes 0, so that only
        // a name with characters reaches CR_fromText.
        if (name && !*name) {
            Free(name);
            name = nullptr;
        }
        return name ? CR_fromText(name) : 0;
    }
    return 0;
}
