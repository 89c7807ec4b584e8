// ViewElement, ViewObject and ViewAttributs: the information displays of the open element and the open
// object. They read the core's records and print on the session console or show the information window; they
// change nothing in the work file. The output templates are formats of the message sections "VEL", "VOB" and
// "VQL"; a template the store lacks leaves its output out. Window texts grow as long as their records need.
#include <cstdint>
#include <cstring>
#include <string>

#include "core.h"
#include "plans/objects/element_counts.h"
#include "session/view_output.h"

namespace {

using namespace planverbs::views;

// The value of an information element as it is shown: a text up to its end, a number of a number kind.
std::string infoValue(const InfoSettings& s) {
    const unsigned char* v = static_cast<const unsigned char*>(s.value);
    if (!v) return std::string();
    // Builds a number from the first n bytes, lowest byte first, and stops at valueLength so that
    // a short value is not read past its end. The bytes 34 12 (hex) give 0x1234, which is 4660.
    auto word = [&](int n) {
        uint64_t x = 0;
        for (int i = 0; i < n && static_cast<uint32_t>(i) < s.valueLength; ++i)
            x |= static_cast<uint64_t>(v[i]) << (8 * i);
        return x;
    };
    // Only the low byte of the kind selects the case. A number kind whose value has too few bytes
    // leaves the switch and is shown as text, like the kinds not listed.
    switch (s.kind & 0xFF) {
    case INFO_SHORT:
        // The cast to the signed type restores the sign: the bytes FF FF assemble to 65535 and
        // show as -1 here, while the unsigned case below shows 65535.
        if (s.valueLength >= 2) return std::to_string(static_cast<int16_t>(word(2)));
        break;
    case INFO_USHORT:
        if (s.valueLength >= 2) return std::to_string(static_cast<uint16_t>(word(2)));
        break;
    case INFO_LONG:
        if (s.valueLength >= 4) return std::to_string(static_cast<int32_t>(word(4)));
        break;
    case INFO_ULONG:
        if (s.valueLength >= 4) return std::to_string(static_cast<uint32_t>(word(4)));
        break;
    case INFO_BYTE:
        if (s.valueLength >= 1) return std::to_string(v[0]);
        break;
    case INFO_DOUBLE:
        if (s.valueLength >= 8) {
            uint64_t bits = word(8);
            double d;
            std::memcpy(&d, &bits, sizeof d);
            char t[64];
            std::snprintf(t, sizeof t, "%.10g", d);
            return t;
        }
        break;
    default:
        break;
    }
    // The text ends at its first NUL or at valueLength, whichever comes first, so a value stored
    // without a terminator is not overrun.
    return std::string(reinterpret_cast<const char*>(v),
                       strnlen(reinterpret_cast<const char*>(v), s.valueLength));
}

// Name and value of an information element, read into a cleared record (the core allocates both).
bool readInfo(DBInfo* info, std::string& name, std::string& value) {
    // Both texts are copied into the caller's strings before they are freed. When the read fails,
    // name and value keep what they held, so callers use them only after a true result.
    InfoSettings s{};
    if (DBreturnInfoSettings(info, &s, 1) != 0) return false;
    name = s.name ? s.name : "";
    value = infoValue(s);
    Free(s.name);
    Free(s.value);
    return true;
}

// A failed lookup gives the empty string, which callers take as "no class name" and replace with a
// title or line form of their own.
std::string classUserName(WorkFile* ctx, const DBItem* block) {
    char buffer[200] = "";
    if (DBclassUsernameOfBlock(ctx, block, buffer, sizeof buffer) != 0) return std::string();
    return buffer;
}

// The returned name belongs to this function: it is copied into a string and then freed, and a
// null name becomes the empty string.
std::string kindName(const DBItem* item) {
    char* n = DBreturnPointerName(item);
    std::string s = n ? n : "";
    Free(n);
    return s;
}

// The lines of an element's information records: "name\t\t\t: value".
std::string recordLines(const DBItem* element) {
    std::string out;
    for (DBInfoRecord* r = DBfirstInformationRecord(element); r; r = DBnextInformationRecord(r)) {
        char name[101] = "", value[101] = "";
        // The lengths go in as the room available, one less than the buffers, which leaves a byte
        // for the terminator.
        int nameLength = 100, valueLength = 100;
        if (DBreturnInformationRecord(r, name, &nameLength, value, &valueLength) != 0) continue;
        // The value is ended at the length reported by the call; a length outside 0 to 100 turns
        // it into an empty text instead of writing outside the buffer.
        value[valueLength >= 0 && valueLength <= 100 ? valueLength : 0] = 0;
        out += std::string(name) + "\t\t\t: " + value + "\n";
    }
    return out;
}

// Holds what the displays of all element kinds share. Each kind's method reads its own settings,
// picks a template by window and vanthrell, and passes the filled text to emit. ViewElement
// initialises the members up to n by position, so their order must match that initialiser; a, b
// and object are set afterwards and stay zero or null for an element without an owner.
struct ElementView {
    WorkFile* ctx;
    DBElement* element;
    bool window;
    bool vanthrell;
    int d;                 // decimals
    int k;                 // kind code
    std::string n;         // kind name
    uint32_t a = 0, b = 0; // the owner object's identifier words
    DBObject* object = nullptr;

    // On the console only first is printed; title, extra and the information records count for the
    // window alone.
    void emit(const std::string& first, const std::string& title, const std::string& extra = std::string()) {
        if (!window) {
            printText(ctx, asLine(first));
            return;
        }
        std::string text = asLine(first) + extra + recordLines(element);
        // The object's block is its class object; elements have no blocks of their own in this work file.
        std::string classTitle = classUserName(ctx, object ? DBclassObjectOfObject(object) : nullptr) + "/" +
                                 classUserName(ctx, element);
        // The slash is always present, so a length above 1 means that at least one of the two
        // class names was found. With neither, classTitle is just "/" and the caller's title is
        // used.
        showWindow(ctx, text, classTitle.size() > 1 ? classTitle.c_str() : title.c_str());
    }

    void string() {
        StringSettings s{};
        if (DBreturnStringSettings(static_cast<DBString*>(element), &s, 1) != 0) return;
        // The position counts from 1 and stays 0 when the open point is not met among the points
        // of this element. The loop does not stop at the match, because count needs the whole
        // chain.
        int count = 0, position = 0;
        DBPoint* open = DBgetOpenPoint(ctx);
        for (DBPoint* p = DBfirstPointOfString(element); p; p = DBnextPointOfString(p)) {
            ++count;
            if (p == open) position = count;
        }
        double x = 0, y = 0;
        PointSettings ps{};
        if (open && DBreturnPointSettings(open, &ps, 1) == 0) x = ps.x, y = ps.y;
        std::string text;
        if (window) {
            PlanSettings plan{};
            ObjectSettings os{};
            std::string planName;
            if (DBreturnObjectSettings(object, &os, 1) == 0 && os.plan &&
                DBreturnPlanSettings(os.plan, &plan, 1) == 0)
                planName = plan.name;
            // The arguments must stand in the order and with the types the template's conversions
            // expect; formatted replaces a mismatch with a marker. The decimals d go before each
            // coordinate because the template takes the precision as an argument.
            text = formatted(outputFormat("VEL", 3), planName.c_str(), a, b, s.idFirst, s.idSecond, s.dky,
                             s.dka, count, position, d, x, d, y);
        } else if (vanthrell) {
            text =
                formatted(outputFormat("VEL", 1), b, k, n.c_str(), s.dky, s.dka, count, position, d, x, d, y);
        } else {
            text = formatted(outputFormat("VEL", 2), b, a, k, n.c_str(), s.dky, s.dka, count, position, d, x,
                             d, y);
        }
        // An empty text means the template is lacking, so neither a blank line nor an empty window
        // appears.
        if (!text.empty()) emit(text, "Linienzug");
    }

    // Splits the mode into its low three bits and the rest, and looks up a text for each: mode 18
    // gives 2 and 16. If either text is lacking, the result is "---" and the one that was found is
    // still freed.
    static std::string modeText(uint16_t mode) {
        uint16_t low = mode % 8;
        uint16_t high = static_cast<uint16_t>(mode - low);
        char* first = SYSmessageString("TEXTMODE", low, 0);
        char* second = SYSmessageString("TEXTMODE", high, 0);
        std::string out = first && second ? std::string(first) + ", " + second : "---";
        Free(first);
        Free(second);
        return out;
    }

    void text() {
        TextSettings s{};
        auto* t = static_cast<DBText*>(element);
        if (DBreturnTextSettings(t, &s, 1) != 0) return;
        char content[100] = "";
        int length = 99;
        // A failed read shows an empty content, but the other settings of the text are still
        // displayed.
        if (DBreturnTextString(t, &length, content) != 0) length = 0;
        content[length >= 0 && length < 100 ? length : 0] = 0;
        // Bit 0 of the flags marks an attribute text. It selects the prefix and the title, and in
        // the window adds the expanded text.
        bool attribute = s.flags & 1;
        const char* prefix1 = attribute ? "ATTRIBUT-" : "";
        const char* prefix2 = attribute ? "A T X - " : "";
        std::string mode = modeText(s.mode);
        // The number of characters actually shown, never more than the text has: with 99 read out
        // of 250, c is 99. The plain console template, number 4, does not take it.
        uint32_t c = static_cast<uint32_t>(length) < s.characterCount ? static_cast<uint32_t>(length)
                                                                      : s.characterCount;
        double angle = s.angle;
        std::string out;
        if (window)
            out = formatted(outputFormat("VEL", 6), prefix1, b, a, k, n.c_str(), s.dky, s.dka, s.font,
                            mode.c_str(), s.size, d, s.x, d, s.y, angle, c, s.length, content);
        else if (vanthrell)
            out = formatted(outputFormat("VEL", 5), prefix2, b, k, n.c_str(), s.dky, s.dka, s.font,
                            mode.c_str(), s.size, d, s.x, d, s.y, angle, c, s.length, content);
        else
            out = formatted(outputFormat("VEL", 4), prefix1, b, a, k, n.c_str(), s.dky, s.dka, s.font,
                            mode.c_str(), s.size, d, s.x, d, s.y, angle, s.length, content);
        if (out.empty()) return;
        std::string extra;
        // The expansion is read only when it will be shown, since emit drops extra on the console.
        // Its buffer follows the same pattern as content: 500 characters plus the terminator.
        if (window && attribute) {
            char expanded[501] = "";
            int el = 500;
            if (DBreturnExpandedText(t, &el, expanded) != 0) el = 0;
            expanded[el >= 0 && el <= 500 ? el : 0] = 0;
            extra = std::string("ATX-Text-Inhalt\t: ") + expanded + "\n";
        }
        emit(out, attribute ? "ViewElement - Attributtext" : "ViewElement - Text", extra);
    }

    // Template 9 serves the window, 8 the VANTHRELL form and 7 the plain console. The VANTHRELL
    // form leaves out the identifier word a.
    void symbol() {
        SymbolSettings s{};
        if (DBreturnSymbolSettings(static_cast<DBSymbol*>(element), &s, 1) != 0) return;
        double angle = s.angle;
        std::string out;
        if (window)
            out = formatted(outputFormat("VEL", 9), b, a, k, n.c_str(), s.number, d, s.x, d, s.y, angle);
        else if (vanthrell)
            out = formatted(outputFormat("VEL", 8), b, k, n.c_str(), s.number, d, s.x, d, s.y, angle);
        else
            out = formatted(outputFormat("VEL", 7), b, a, k, n.c_str(), s.number, d, s.x, d, s.y, angle);
        if (!out.empty()) emit(out, "ViewElement - Symbol");
    }

    // One template serves the window and both console forms, so the vanthrell switch makes no
    // difference here. The coordinates stay 0 when there is neither a clip point nor an origin
    // point, or when the point cannot be read.
    void raster() {
        RasterSettings s{};
        if (DBreturnRasterSettings(static_cast<DBRaster*>(element), &s, 1) != 0) return;
        double x = 0, y = 0;
        PointSettings ps{};
        // A raster without a clip outline is shown at its frame.
        DBPoint* at = s.firstClipPoint ? s.firstClipPoint : s.firstOriginPoint;
        if (at && DBreturnPointSettings(at, &ps, 1) == 0) x = ps.x, y = ps.y;
        std::string out = formatted(outputFormat("VEL", 10), k, n.c_str(), s.file ? s.file : "", s.fileFormat,
                                    s.flags, d, x, d, y);
        if (!out.empty()) emit(out, "ViewElement - Raster");
    }

    // Works like symbol with templates 13, 12 and 11, and shows sizeAndReference as the single
    // number in which it is stored.
    void pointElement() {
        PointelementSettings s{};
        if (DBreturnPointelementSettings(static_cast<DBPointElement*>(element), &s, 1) != 0) return;
        std::string out;
        if (window)
            out = formatted(outputFormat("VEL", 13), b, a, k, n.c_str(), s.sizeAndReference, s.icon, d, s.x,
                            d, s.y);
        else if (vanthrell)
            out = formatted(outputFormat("VEL", 12), b, k, n.c_str(), s.sizeAndReference, s.icon, d, s.x, d,
                            s.y);
        else
            out = formatted(outputFormat("VEL", 11), b, a, k, n.c_str(), s.sizeAndReference, s.icon, d, s.x,
                            d, s.y);
        if (!out.empty()) emit(out, "ViewElement - Pointelement");
    }
};

} // namespace

// Gathers the owner's identifier, the plan's decimals and the kind name into an ElementView, then
// lets the method for the element's kind do the output. Only a missing open element makes it
// return 1; a kind without a method, or a failed settings read inside one, shows nothing and still
// returns 0.
TERVALO_EXPORT CommandResult ViewElement(int argc, char** argv, WorkFile* ctx) {
    bool window = useWindow(ctx, argc, argv);
    bool vanthrell = SYShasSwitch(argc, argv, "VANTHRELL") != 0;
    DBElement* element = DBgetOpenElement(ctx);
    if (!element) {
        SYSerrorMessage(ctx, ERR_NO_ELEMENT);
        return 1;
    }
    DBObject* object = DBownerOfElement(element);
    // Positional initialisation: the values must follow the member order of ElementView. An
    // element without an owner passes a null plan, for which decimalsOfPlan gives 3.
    ElementView v{ctx,
                  element,
                  window,
                  vanthrell,
                  decimalsOfPlan(object ? DBplanOfObject(object) : nullptr),
                  static_cast<int>(DBreturnPointerTyp(element)),
                  kindName(element)};
    v.object = object;
    ObjectSettings os{};
    if (object && DBreturnObjectSettings(object, &os, 1) == 0) v.a = os.idFirst, v.b = os.idSecond;
    switch (DBreturnPointerTyp(element)) {
    case PT_STRING:
        v.string();
        break;
    case PT_TEXT:
        v.text();
        break;
    case PT_SYMBOL:
        v.symbol();
        break;
    case PT_RASTER:
        v.raster();
        break;
    case PT_POINTELEMENT:
        v.pointElement();
        break;
    default:
        break;
    }
    return 0;
}

// Collects counts, keys, position and plan once, then either prints line by line and returns, or
// builds one text for the window with class names and information elements added.
TERVALO_EXPORT CommandResult ViewObject(int argc, char** argv, WorkFile* ctx) {
    bool window = useWindow(ctx, argc, argv);
    bool vanthrell = SYShasSwitch(argc, argv, "VANTHRELL") != 0;
    DBObject* object = DBgetOpenObject(ctx);
    if (!object) {
        SYSerrorMessage(ctx, ERR_NO_OBJECT);
        return 1;
    }
    const char* f1 = outputFormat("VOB", 1);
    const char* f2 = outputFormat("VOB", 2);
    const char* f3 = outputFormat("VOB", 3);
    const char* f4 = outputFormat("VOB", 4);
    // All four templates are required before anything is shown, although each form uses only two
    // of them; if one is lacking the command returns 1 without output. The pointers stay valid
    // because outputFormat keeps the texts.
    if (!f1 || !f2 || !f3 || !f4) return 1;

    const tervalo::objects::ElementCounts c = tervalo::objects::countElements(object);
    int16_t keys[30] = {};
    // Goes in as the room in keys and is used afterwards as the number of keys filled; a failed
    // read sets it to 0, so no keys are listed.
    int keyCount = 30;
    if (DBreturnObjectKeys(object, &keyCount, keys) != 0) keyCount = 0;

    ObjectSettings os{};
    DBreturnObjectSettings(object, &os, 1);
    // The place among the plan's objects, counted from 1; the count of them when the object is not met.
    long position = 0;
    if (DBPlan* plan = DBplanOfObject(object))
        for (DBObject* o = DBfirstObjectOfPlanFlagged(plan, 0, 0); o;
             o = DBnextObjectOfPlanFlagged(o, 0, 0)) {
            ++position;
            if (o == object) break;
        }
    // These placeholders remain in the head line when the object has no plan or the plan's
    // settings cannot be read.
    std::string planName = "???????", path = "???";
    PlanSettings ps{};
    if (os.plan && DBreturnPlanSettings(os.plan, &ps, 1) == 0) planName = ps.name, path = ps.directory;

    if (!window) {
        // The short form takes the same head line: its format reads the identifier too.
        printText(ctx,
                  asLine(formatted(f1, position, planName.c_str(), path.c_str(), os.idFirst, os.idSecond)));
        for (int i = 0; i < keyCount; ++i)
            IOwprintf(DBgetIOpipes(ctx), " %d\n", keys[i]);
        if (vanthrell)
            printText(ctx, asLine(formatted(f2, c.strings, c.symbols, c.texts, c.infos)));
        else
            printText(ctx, asLine(formatted(f3, c.strings, c.symbols, c.texts, c.infos, c.pointElements,
                                            c.others)));
        return 0;
    }

    std::string text =
        asLine(formatted(f1, position, planName.c_str(), path.c_str(), os.idFirst, os.idSecond));
    // The object's own class gives the window its title, so its key is listed without a name; only
    // keys that lead to another class get one.
    DBObject* ownClass = DBclassObjectOfObject(object);
    for (int i = 0; i < keyCount; ++i) {
        std::string suffix;
        DBObject* cls = DBclassClassobjectByKeys(ctx, 1, &keys[i]);
        if (cls && cls != ownClass) {
            if (DBInfo* nam = DBinfoElementOfObjectByName(cls, "NAM")) {
                std::string name, value;
                // The name is cut to 199 bytes, and an empty one adds no suffix, so the key does
                // not end in a stray space.
                if (readInfo(nam, name, value) && !value.empty()) suffix = " " + value.substr(0, 199);
            }
        }
        char line[32];
        // Keys are padded to four places after a space, so 42 becomes three spaces and "42". The
        // 32 bytes hold any 16-bit key with its sign.
        std::snprintf(line, sizeof line, " %4d", keys[i]);
        text += line + suffix + "\n";
    }
    text += asLine(
        formatted(f4, c.strings, c.symbols, c.texts, c.attributeTexts, c.infos, c.pointElements, c.others));
    text += "\n";
    for (DBInfo* info = DBfirstInfoElementOfObject(object); info; info = DBnextInfoElementOfObject(info)) {
        std::string name, value;
        if (!readInfo(info, name, value)) continue;
        std::string u = classUserName(ctx, info);
        // Without a class user name the line has the plain form used by recordLines. Otherwise the
        // tabs shrink as the user name grows, to keep the colons roughly aligned: two tabs up to
        // 10 bytes, one from 11 to 18, none beyond. The length of name is not counted.
        if (u.empty())
            text += name + "\t\t\t: " + value + "\n";
        else
            text += u + "(" + name + ")" + (u.size() <= 18 ? "\t" : "") + (u.size() <= 10 ? "\t" : "") +
                    ": " + value + "\n";
    }
    std::string title = classUserName(ctx, ownClass);
    showWindow(ctx, text, title.empty() ? "ViewObject" : title.c_str());
    return 0;
}

// Has three ways out: printing on the console, the window, or a text handed back as the command's
// result. Words that are not display switches name the elements wanted and restrict the console
// output to them.
TERVALO_EXPORT CommandResult ViewAttributs(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageShow(ctx, "VQL", 1);
        return 0;
    }
    bool returnIt = SYShasSwitch(argc, argv, "RETURN") != 0;
    // RETURN takes precedence over WINDOW and over the echo flags, because useWindow is then not
    // asked at all.
    bool window = !returnIt && useWindow(ctx, argc, argv);
    bool collect = returnIt || window;
    DBObject* object = DBgetOpenObject(ctx);
    if (!object) {
        SYSerrorMessage(ctx, ERR_NO_OBJECT);
        return 1;
    }
    IOPipes* pipes = DBgetIOpipes(ctx);
    // The heading belongs to the console form; a collected text for the window or the caller
    // starts directly with the first element.
    if (!collect) SYSmessageShow(ctx, "VQL", 2);

    // Names are the words beside the display switches.
    int names = 0;
    for (int i = 0; i < argc; ++i) {
        const char* w = argv[i] ? argv[i] : "";
        // One leading slash is skipped for this comparison, so "/WINDOW" and "WINDOW" both count
        // as switches and not as names.
        if (*w == '/') ++w;
        if (SYSstrcasecmp(w, "WINDOW") != 0 && SYSstrcasecmp(w, "NOWINDOW") != 0 &&
            SYSstrcasecmp(w, "RETURN") != 0)
            ++names;
    }
    // With RETURN, names are ignored and all information elements are returned. Without it, a
    // single name is enough to choose the console listing, even if the window was selected above.
    bool nameMode = !returnIt && names > 0;
    if (nameMode) {
        for (int i = 0; i < argc; ++i) {
            const char* wanted = argv[i] ? argv[i] : "";
            // Both "/nam/XYZ" and "nam/XYZ" are reduced to "XYZ". The slash is dropped only in
            // front of "nam/", so "/XYZ" is compared with its slash.
            if (*wanted == '/' && SYSstrncasecmp(wanted + 1, "nam/", 4) == 0) ++wanted;
            if (SYSstrncasecmp(wanted, "nam/", 4) == 0) wanted += 4;
            // The elements are walked again for every word, so the output follows the order of the
            // words, a word given twice prints twice, and several elements of the same name are
            // all printed. The comparison ignores case.
            for (DBElement* e = DBfirstElementOfObject(object); e; e = DBnextElementOfObject(e)) {
                if (DBreturnPointerTyp(e) != PT_INFO) continue;
                std::string name, value;
                if (readInfo(static_cast<DBInfo*>(e), name, value) &&
                    SYSstrcasecmp(name.c_str(), wanted) == 0)
                    IOwprintf(pipes, " %-5s  %s\n", name.c_str(), value.c_str());
            }
        }
        IOwprintf(pipes, "\n");
        return 0;
    }

    std::string text;
    for (DBElement* e = DBfirstElementOfObject(object); e; e = DBnextElementOfObject(e)) {
        if (DBreturnPointerTyp(e) != PT_INFO) continue;
        std::string name, value;
        if (!readInfo(static_cast<DBInfo*>(e), name, value)) continue;
        if (!collect) {
            // Only the console cuts long values, to 10000 bytes plus three dots; the window and
            // the returned text keep the full value.
            if (value.size() > 10000) value = value.substr(0, 10000) + "...";
            IOwprintf(pipes, " %-5s  %s\n", name.c_str(), value.c_str());
        } else {
            // Each entry ends in a line break, so this space opens every line after the first: A
            // with 1 and B with 2 give "A 1", a break, then " B 2" and a break.
            if (!text.empty()) text += ' ';
            text += name + " " + value + "\n";
        }
    }
    if (window)
        showWindow(ctx, text, "ViewAttributs");
    else if (!returnIt)
        IOwprintf(pipes, "\n");
    if (!returnIt) return 0;
    // The result needs a copy of its own, since text ends with this function. An object without
    // information elements returns an empty text, and 1 is returned only when the copy fails.
    char* result = SYSstrdup(text.c_str());
    return result ? CR_fromText(result) : 1;
}
