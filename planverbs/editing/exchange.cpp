// ExchangeGlobalSettings: replaces one kind of setting in the elements of all selected objects: the drawing
// or area key of strings and texts, the font, mode or size of texts, the symbol number of symbols, or the
// height of string points. An old value restricts the change to elements that carry it; the new value is a
// number or the name of an element definition of each object's class. The whole run is one undo step: every
// object is kept before its first change, and objects of plans that may not be written stay as they are.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "annotation/class_elements.h"
#include "editing/edit_common.h"
#include "editing/kept_objects.h"
#include "support/raba/raba.h"
#include "support/raba/rabadb.h"

namespace {
constexpr const char* kSection = "EXCHANGE";

enum SettingKind { KIND_DKY, KIND_DKA, KIND_TXM, KIND_MOD, KIND_TXI, KIND_SYM, KIND_Z, KIND_NONE };

// Case is ignored and three characters decide, so "dkyx" gives KIND_DKY; "Z" is the exception and
// must be a lone capital. A shorter or unknown word gives KIND_NONE, on which the command asks for
// the setting.
SettingKind exchange_kind(const char* name) {
    // The order must follow SettingKind from KIND_DKY on, because the index found here is cast
    // straight to the enum.
    static const char* const names[] = {"DKY", "DKA", "TXM", "MOD", "TXI", "SYM"};
    if (std::strcmp(name, "Z") == 0) return KIND_Z;
    if (std::strlen(name) < 3) return KIND_NONE;
    for (int i = 0; i < 6; ++i)
        if (strncasecmp(name, names[i], 3) == 0) return static_cast<SettingKind>(i);
    return KIND_NONE;
}

bool exchange_prefix(const char* word, const char* prefix) {
    return strncasecmp(word, prefix, std::strlen(prefix)) == 0;
}

struct Selection {
    bool strings = false, symbols = false, texts = false, attributeTexts = false;
};

// Filled from the arguments and the answers before the first object is visited, then handed
// read-only to the exchange functions. A new value goes by number while isNumber holds and
// otherwise by name; KIND_Z uses height instead.
struct Request {
    SettingKind kind = KIND_NONE;
    Selection sel;
    // A negative number means no restriction: the comparisons with keys, text fields and symbol
    // numbers run only from 0 up.
    long old = -1;
    bool heightList = false;
    // Slot 0 tells how many values follow. An old height of 5 that was asked for is stored as 2,
    // 5, 5.
    double heights[402] = {0};
    bool isNumber = true;
    long number = 0;
    double height = 0;
    std::string name;
};

int exchange_textField(const TextSettings& t, SettingKind kind) {
    switch (kind) {
    case KIND_DKY:
        return t.dky;
    case KIND_DKA:
        return t.dka;
    case KIND_TXM:
        return t.font;
    case KIND_MOD:
        return t.mode;
    case KIND_TXI:
        return t.size;
    default:
        // No old value can match this, since old values are compared only when they are 0 or more.
        return -1;
    }
}

void exchange_texts(WorkFile* ctx, DBObject* o, const Request& r, edit_KeptObjects& kept) {
    // Indexed by SettingKind, so the order must stay that of the kinds KIND_DKY to KIND_TXI.
    static const uint32_t masks[] = {TM_DKY, TM_DKA, TM_FONT, TM_MODE, TM_SIZE};
    // A height exchange also comes here when texts are selected; leaving at once keeps
    // masks[r.kind] inside its five entries.
    if (r.kind > KIND_TXI) return;
    for (DBText* t = DBfirstTextElementOfObject(o); t; t = DBnextTextElementOfObject(t)) {
        TextSettings s{};
        if (DBreturnTextSettings(t, &s, 1) != 0) continue;
        // Flag 0 goes with the choice of texts and flag 1 with that of attribute texts; a text
        // with another value is passed over.
        if (!((s.flags == 0 && r.sel.texts) || (s.flags == 1 && r.sel.attributeTexts))) continue;
        if (r.old >= 0 && exchange_textField(s, r.kind) != r.old) continue;
        // Unfilled values of a definition leave the text's own.
        int dky = s.dky, dka = s.dka, size = s.size, font = s.font, expand = 0, attribute = 0;
        if (!r.isNumber) {
            char content[200] = "";
            if (text_findClassTextDefinition(ctx, o, r.name.c_str(), &dky, &dka, &size, &font, &expand,
                                             content, sizeof content, &attribute) != 0)
                continue;
        } else {
            // All four take the number because the switch below stores just the one that belongs
            // to the kind.
            dky = dka = size = font = static_cast<int>(r.number);
        }
        switch (r.kind) {
        case KIND_DKY:
            s.dky = static_cast<uint16_t>(dky);
            break;
        case KIND_DKA:
            s.dka = static_cast<uint16_t>(dka);
            break;
        case KIND_TXM:
            s.font = static_cast<uint16_t>(font);
            break;
        case KIND_MOD:
            s.mode = static_cast<uint16_t>(r.number);
            break;
        case KIND_TXI:
            s.size = static_cast<uint16_t>(size);
            break;
        default:
            break;
        }
        // Reached only by a text that passed every test, so an object without a match is not kept
        // here. A refusal ends the work on this object, and the command goes on with the next one.
        if (!kept.prepare(o)) return;
        DBmodifyTextSettings(t, masks[r.kind], &s, 1);
    }
}

void exchange_symbols(WorkFile* ctx, DBObject* o, const Request& r, edit_KeptObjects& kept) {
    for (DBSymbol* y = DBfirstSymbolElementOfObject(o); y; y = DBnextSymbolElementOfObject(y)) {
        SymbolSettings s{};
        if (DBreturnSymbolSettings(y, &s, 1) != 0) continue;
        if (r.old >= 0 && s.number != r.old) continue;
        int number = static_cast<int>(r.number);
        // The lookup runs in the class of this object, so one name can give different numbers
        // across the selection. Where it fails, the symbol keeps its number.
        if (!r.isNumber && sym_findClassSymbolDefinition(ctx, o, r.name.c_str(), &number) != 0) continue;
        s.number = static_cast<int16_t>(number);
        if (!kept.prepare(o)) return;
        DBmodifySymbolSettings(y, SM_NUMBER, &s, 1);
    }
}

// A kind other than KIND_DKY is handled as KIND_DKA throughout, so the caller must let in only
// these two.
void exchange_strings(WorkFile* ctx, DBObject* o, const Request& r, edit_KeptObjects& kept) {
    for (DBString* g = DBfirstStringElementOfObject(o); g; g = DBnextStringElementOfObject(g)) {
        StringSettings s{};
        if (DBreturnStringSettings(g, &s, 1) != 0) continue;
        if (r.old >= 0 && (r.kind == KIND_DKY ? s.dky : s.dka) != r.old) continue;
        int dky = s.dky, dka = s.dka;
        if (!r.isNumber) {
            if (cons_findClassStringDefinition(ctx, o, r.name.c_str(), &dky, &dka) != 0) continue;
        } else {
            dky = dka = static_cast<int>(r.number);
        }
        if (r.kind == KIND_DKY)
            s.dky = static_cast<uint16_t>(dky);
        else
            s.dka = static_cast<uint16_t>(dka);
        if (!kept.prepare(o)) return;
        DBmodifyStringSettings(g, r.kind == KIND_DKY ? STM_DKY : STM_DKA, &s, 1);
    }
}

// Decides point by point, so one string can end with changed and unchanged heights. With an old
// height of 12, a point at 12.7 is cut to 12 and changed, while one at 13.1 stays.
void exchange_heights(DBObject* o, const Request& r, edit_KeptObjects& kept) {
    for (DBString* g = DBfirstStringElementOfObject(o); g; g = DBnextStringElementOfObject(g)) {
        for (DBPoint* p = DBfirstPointOfString(g); p; p = DBnextPointOfString(p)) {
            PointSettings s{};
            if (DBreturnPointSettings(p, &s, 1) != 0) continue;
            // The height's whole part, cut towards zero (-0.5 counts as 0).
            if (r.heightList && !SYSvalueIsInDoublefield(std::trunc(s.z) + 0.0, r.heights)) continue;
            // x and y are still the values just read, so writing the coordinates back alters the
            // height alone.
            s.z = r.height;
            if (!kept.prepare(o)) return;
            DBmodifyPointSettings(p, PM_COORDS, &s, 1);
        }
    }
}

// Asks a whole number with the message until it is not negative; false on a cancel.
bool exchange_askNumber(WorkFile* ctx, int message, long& value) {
    // The answer goes to value only after the loop, so a cancel leaves the caller's number as it
    // was.
    int v = -1;
    do {
        if (!raba_askNumberInt(ctx, kSection, message, &v)) return false;
    } while (v < 0);
    value = v;
    return true;
}

// The new value as a number fits the field it goes into.
bool exchange_numberFits(const Request& r) {
    // Heights are checked where they are parsed, and a name has no number to test.
    if (r.kind == KIND_Z || !r.isNumber) return true;
    if (r.kind == KIND_SYM) return r.number >= -32768 && r.number <= 32767;
    // The fields are unsigned 16-bit: 65536 would be stored as 0, and -1 as 65535.
    return r.number >= 0 && r.number <= 65535;
}
} // namespace

TERVALO_EXPORT CommandResult ExchangeGlobalSettings(int argc, char** argv, WorkFile* ctx) {
    // Help is searched for in all arguments first, so it wins wherever it stands and nothing has
    // been asked or changed by then.
    for (int i = 0; i < argc; ++i)
        if (exchange_prefix(argv[i], "-h") || exchange_prefix(argv[i], "/h")) {
            SYSmessageEx(ctx, kSection, 1, 1);
            return 0;
        }
    Request r;
    std::string setting;
    bool askSelection = false, askOld = false;
    long selection = 0;
    for (int i = 0; i < argc; ++i) {
        const char* w = argv[i];
        if (exchange_prefix(w, "SET/")) {
            setting = std::string(w + 4).substr(0, std::strcspn(w + 4, " \t"));
        } else if (exchange_prefix(w, "MOD/ask")) {
            // This word has to be tested before the plain "MOD/", where atol would turn "ask" into
            // 0, the choice of everything. The last MOD/ argument counts: a number after it
            // withdraws the question.
            askSelection = true;
        } else if (exchange_prefix(w, "MOD/")) {
            selection = std::atol(w + 4), askSelection = false;
        } else if (exchange_prefix(w, "OLD/ask")) {
            askOld = true;
        } else if (exchange_prefix(w, "OLD/")) {
            r.old = std::atol(w + 4), askOld = false;
            // The same text is read twice: as one number for keys, text fields and symbol numbers,
            // and as a list of values for heights.
            int n = SYStextToDoublefield(w + 4, r.heights, 401);
            r.heightList = n > 0;
            if (n < 0) {
                SYSerrorMessage(ctx, ERR_ARGUMENTS);
                return 1;
            }
        }
    }
    if (!raba_takeToleranceFromPlan(ctx)) return 1;

    r.kind = exchange_kind(setting.c_str());
    // Asks until the word names a kind; an empty answer or a failed read leaves with 0, as nothing
    // was changed.
    while (r.kind == KIND_NONE) {
        edit_print(ctx, kSection, 2);
        char name[6] = "";
        if (IOgetText(ctx, name, sizeof name) < 0 || !*name) return 0;
        r.kind = exchange_kind(name);
    }
    if (askSelection) {
        if (!exchange_askNumber(ctx, 5, selection)) return 1;
    }
    if (selection == 0) {
        r.sel = {true, true, true, true};
    } else {
        // The selection is a sum of 8, 4, 2 and 1, taken off from the largest down. 12 gives
        // attribute texts and texts; 16 leaves a rest of 1 and a negative number stays negative,
        // and both are turned down.
        long rest = selection;
        if (rest >= 8) r.sel.attributeTexts = true, rest -= 8;
        if (rest >= 4) r.sel.texts = true, rest -= 4;
        if (rest >= 2) r.sel.symbols = true, rest -= 2;
        if (rest >= 1) r.sel.strings = true, rest -= 1;
        if (rest != 0) {
            SYSmessageEx(ctx, kSection, 105, 1);
            return 0;
        }
    }
    if (r.kind == KIND_SYM) {
        // The kind outranks the selection: if symbols were not chosen, the user must agree before
        // the run is switched to them.
        if (!r.sel.symbols && IOyesNo3(ctx, edit_text(kSection, 11), 0, 0, "exchange", 0, 0) != 1) return 0;
        r.sel = {false, true, false, false};
    } else if (r.kind == KIND_TXM || r.kind == KIND_MOD || r.kind == KIND_TXI) {
        bool any = r.sel.texts || r.sel.attributeTexts;
        if (!any && IOyesNo3(ctx, edit_text(kSection, 11), 0, 0, "exchange", 0, 0) != 1) return 0;
        // Of the text kinds chosen, just those stay; if neither was chosen and the user agreed,
        // both are taken. A selection of 3 (strings and symbols) with TXM thus ends with texts and
        // attribute texts.
        r.sel = {false, false, any ? r.sel.texts : true, any ? r.sel.attributeTexts : true};
    }
    if (askOld) {
        if (!exchange_askNumber(ctx, 4, r.old)) return 1;
        // Heights are compared through the list, so the answer is entered there too, as a field of
        // two equal values.
        r.heights[0] = 2, r.heights[1] = r.heights[2] = static_cast<double>(r.old);
        r.heightList = true;
    }

    char value[201] = "";
    if (SYShasValueSwitchText(argc, argv, "NEW", value, sizeof value) <= 0 || strcasecmp(value, "ask") == 0) {
        if (IOPipes* pipes = DBgetIOpipes(ctx)) IOwprintf(pipes, "%s", edit_text(kSection, 3));
        if (IOgetText(ctx, value, sizeof value) < 0) *value = 0;
        if (!*value) return 1;
    }
    r.number = std::atol(value);
    // atol gives 0 for a word such as "ROAD", so 0 counts as a number only when the text is
    // exactly "0"; otherwise the text is a definition's name.
    r.isNumber = r.number != 0 || std::strcmp(value, "0") == 0;
    r.name = value;
    if (r.kind == KIND_Z) {
        char* end = nullptr;
        r.height = std::strtod(value, &end);
        // Text without a leading number leaves end at the start, and strtod also accepts "inf" and
        // "nan", which must not become a height.
        if (end == value || !std::isfinite(r.height)) {
            SYSerrorMessage(ctx, ERR_ARGUMENTS);
            return 1;
        }
    }
    if (!exchange_numberFits(r)) {
        SYSerrorMessage(ctx, ERR_ARGUMENTS);
        return 1;
    }
    if (!(getEcho(ctx) & ECHO_SILENT) && !SYShasSwitch(argc, argv, "SILENT")) edit_print(ctx, kSection, 12);

    // One keeper serves the whole loop, so the element functions share its record of the objects
    // already prepared.
    edit_KeptObjects kept{ctx, {}, {}};
    // Keys can sit in both texts and strings, so a DKY or DKA run may pass through two of these
    // functions for one object.
    for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o)) {
        if (r.sel.texts || r.sel.attributeTexts) exchange_texts(ctx, o, r, kept);
        if (r.kind == KIND_SYM) exchange_symbols(ctx, o, r, kept);
        if ((r.kind == KIND_DKY || r.kind == KIND_DKA) && r.sel.strings) exchange_strings(ctx, o, r, kept);
        if (r.kind == KIND_Z && r.sel.strings) exchange_heights(o, r, kept);
    }
    return 0;
}
