// Properties: the properties of the open object or element in a dialog, and the commands that apply what the
// user changes there.
//
// The object dialog (69) and the tabbed object dialog (125) are built from their definitions with generated
// rows: a check box per membership the object's class offers (a negative class key), an entry per class
// attribute, a read-only entry per further information element. Their controls carry commands that make the
// dialog's object current (its handle is the dialog's identifier) and then add or delete a key (AOK, DOK) or
// store an attribute (AddAttribut). Element dialogs are shown by their kind; rasters also get their colour
// table and file name changed through "Properties /CHANGE".
//
// Names taken from the class model go into generated command texts only through the core's quoting helper; a
// value the user types goes in through the io library's placeholders, which quote it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core.h"
#include "session/dialog_builder.h"
#include "session/view_support.h"
#include "support/cmdlib.h"

using namespace planverbs::dialogs;

namespace {

// Shows the properties of the open object or element and applies changes to rasters. `Properties`
// chooses the path by its switches. Object dialogs are built as text, shown, filled field by field
// and only then run; element dialogs take the same course through `dlg_makeDialogBox`. Each
// dialog's identifier is the pointer of the object or element it shows, and later calls use it to
// find the dialog again for a refresh. Class information elements steer the content: "ELN." names
// give components, attributes and groups, "ELV.A" names give attribute types.
constexpr int kMaxKeys = 100;
// Flags for rows of the attribute list (field 140): the first goes with a heading's text, the
// second with a row that holds label, column and colour.
constexpr uint32_t kGroupRow = 0x50000000;
constexpr uint32_t kColourRow = 0x30000000;
constexpr int kMarkColour = 14737632; // 0xE0E0E0
// Generated command lines begin with the escape character.
const char* const kEsc = "\x1b";
// Stands at the front of the generated commands and ends with a line break, so that what follows
// is a command line of its own and finds the object already set.
const char* const kSetObject = "\x1bs.db_SetObject s_concat( PTR_ s_dez2hex(%I%))\n";
const char* const kEntryStyle = "ES_LEFT | ES_AUTOHSCROLL | WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP";
const char* const kLabelStyle = "SS_LEFT | WS_CHILD | WS_VISIBLE";

// Holds copies of the texts, so the entries do not depend on the core's element once they are
// read.
struct Info {
    std::string name, value;
};

// The information elements of an object (or class block) in order, with their values as text.
std::vector<Info> infosOf(DBObject* object) {
    // A null object gives an empty list, so an object without a class needs no special case in the
    // callers.
    std::vector<Info> infos;
    for (DBInfo* e = object ? DBfirstInfoElementOfObject(object) : nullptr; e;
         e = DBnextInfoElementOfObject(e)) {
        Info i{cmdlib_attributeText(e, "$name"), cmdlib_attributeText(e, "$value")};
        infos.push_back(std::move(i));
    }
    return infos;
}

// Compares with regard to case, unlike `findInfo`. A text shorter than the prefix does not match.
bool startsWith(const std::string& s, const char* prefix) {
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// The session's language; without one set, the message store's "DE".
std::string language() {
    const char* l = reinterpret_cast<const char*>(SYSglobalFlag(GF_LANGUAGE));
    return l && *l ? l : "DE";
}

// `count` goes in as the room in the array and comes back as the number of keys; it is clamped
// before use, so at most 100 keys are taken. A null item or a failed read gives an empty list.
std::vector<int16_t> keysOf(DBItem* item) {
    int count = kMaxKeys;
    int16_t keys[kMaxKeys];
    if (!item || DBreturnObjectKeys(item, &count, keys) != 0) return {};
    return std::vector<int16_t>(keys, keys + std::clamp(count, 0, kMaxKeys));
}

// Keys 3 and -12 become "3,-12"; an empty list becomes an empty text.
std::string joined(const std::vector<int16_t>& keys) {
    std::string s;
    for (int16_t k : keys)
        s += (s.empty() ? "" : ",") + std::to_string(k);
    return s;
}

// Keeps the order of the class's keys. Check boxes are numbered by position in this list, both
// when they are built and when they are ticked, so the order must be the same in both places.
std::vector<int16_t> negatives(const std::vector<int16_t>& keys) {
    std::vector<int16_t> n;
    for (int16_t k : keys)
        if (k < 0) n.push_back(k);
    return n;
}

// A class attribute of the object dialog: an "ELN.A<name>" element that is neither a language label
// ("ELN.A_...") nor hidden ("ELN.A." names, values that begin with ".").
bool isDialogAttribute(const Info& i) {
    // The length is tested before the sixth character is read, so a bare "ELN.A" is refused.
    return startsWith(i.name, "ELN.A") && i.name.size() > 5 && i.name[5] != '.' && i.name[5] != '_' &&
           !startsWith(i.value, ".");
}

std::string attributeValue(DBObject* object, const std::string& name, const std::string& label) {
    // A name holding "$" is read under its label.
    const std::string& key = name.find('$') == std::string::npos ? name : label;
    return cmdlib_attributeText(object, ("$xattr." + key + ".$uservalue").c_str());
}

// Compares without regard to case and returns a pointer into the given list, valid only as long as
// that list is unchanged.
const Info* findInfo(const std::vector<Info>& infos, const std::string& name) {
    for (const auto& i : infos)
        if (SYSstrcasecmp(i.name.c_str(), name.c_str()) == 0) return &i;
    return nullptr;
}

// ---- Counting rows ----

int prop_keyRows(DBObject* object, DBObject* cls) {
    (void)object;
    // An object without a class still reserves one row, though no boxes are put in it.
    if (!cls) return 1;
    // Two boxes share a row, rounded up: 5 offers need (5 + 1) / 2 = 3 rows.
    return (static_cast<int>(negatives(keysOf(cls)).size()) + 1) / 2;
}

// Uses the same test as `prop_addAttributeRows`; if the two differed, the room reserved in the
// dialog would not fit the rows written into it.
int prop_countAttributes(const std::vector<Info>& classInfos) {
    return static_cast<int>(std::count_if(classInfos.begin(), classInfos.end(), isDialogAttribute));
}

// The object's information elements that are no class attribute.
std::vector<Info> extraInfos(DBObject* object, DBObject* cls, const std::vector<Info>& classInfos) {
    std::vector<Info> extra;
    for (auto& i : infosOf(object)) {
        // Names that begin with a dot are kept out of the dialogs.
        if (startsWith(i.name, ".")) continue;
        // An element "Width" belongs to the class if the class has "ELN.AWidth" in any case. Names
        // of 90 characters or more are not looked up and count as further elements.
        if (cls && i.name.size() < 90 && findInfo(classInfos, "ELN.A" + i.name)) continue;
        extra.push_back(std::move(i));
    }
    return extra;
}

// ---- Generated rows of the object dialog ----

void prop_addKeyBoxes(WorkFile* ctx, MemText* text, DBObject* cls, int left, int top) {
    if (!cls) return;
    std::vector<int16_t> offers = negatives(keysOf(cls));
    for (std::size_t n = 0; n < offers.size(); ++n) {
        // The class offers a membership as a negative key: -12 stands for the class with key 12.
        int16_t key = static_cast<int16_t>(-offers[n]);
        std::string label;
        // The label is the member class's "altname", else its class name, and the bare key when
        // neither gives a text.
        if (DBObject* member = DBclassClassobjectByKeys(ctx, 1, &key)) {
            label = DBinfoElementOfObjectByName(member, "altname") ? cmdlib_attributeText(member, "altname") : "";
            if (label.empty()) {
                char name[100] = "";
                DBclassNameOfClass(ctx, member, name, sizeof name);
                label = name;
            }
        }
        if (label.empty()) label = std::to_string(key);
        // The n-th offer gets field 150 + n; `prop_showKeys` relies on this to tick the right box.
        int number = 150 + static_cast<int>(n);
        // Checked, the box adds the key; cleared, it deletes it.
        std::string k = std::to_string(key);
        // For the first offer with key 12 this asks whether field 150 is checked and runs "AOK 12"
        // or "DOK 12" accordingly.
        std::string command = std::string(kSetObject) + "%?(checked(" + std::to_string(number) + "))?(" +
                              kEsc + "AOK " + k + "):(" + kEsc + "DOK " + k + ")%\n";
        // Room is made for the variable command plus a reserve for the rest of the button before
        // anything is appended.
        SYSmemMerkerAssertFree(text, command.size() + 1000);
        // Two columns 100 units apart: offer n = 3 lies in the right column, one row below the
        // first.
        IOdialogButton(text, label.c_str(), left + static_cast<int>(n % 2) * 100,
                       top - static_cast<int>(n / 2) * kRowHeight - 12, 90, 12, number, command.c_str(),
                       "BS_PUSHBUTTON | WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX", nullptr);
    }
}

void prop_addAttributeRows(MemText* text, DBObject* object, const std::vector<Info>& classInfos,
                           const DialogRowArea& area) {
    // Counts only the accepted attributes, not the position in the list, so rows and field numbers
    // stay without gaps. The third accepted one (i = 2) gets label 304 and entry field 305.
    int i = 0;
    for (const auto& info : classInfos) {
        if (!isDialogAttribute(info)) continue;
        // Cuts off "ELN.A", five characters, and leaves the attribute's own name.
        std::string name = info.name.substr(5);
        std::string value = attributeValue(object, name, info.value);
        // The name becomes one quoted word of the command; a name that cannot be one gets no command.
        std::string command;
        if (char* quoted = SYSquoteArg(name.c_str())) {
            // The placeholder names the row's own entry field, such as "%301c%" in the first row,
            // so the command stores what stands in that field when it runs.
            command = std::string(kSetObject) + "\x1bis.AddAttribut " + quoted + " \"TXT/%" +
                      std::to_string(301 + 2 * i) + "c%\" /FORCE\n";
            Free(quoted);
        }
        SYSmemMerkerAssertFree(text, command.size() + value.size() + 2000);
        IOdialogText(text, info.value.c_str(), area.left, area.top - kRowHeight * i - 12, 90, 12, 300 + 2 * i,
                     kLabelStyle);
        IOdialogEntryfieldStart(text, value.c_str(), area.left + 90, area.top - kRowHeight * i - 10, 120, 14,
                                301 + 2 * i, command.c_str(), kEntryStyle, nullptr);
        IOdialogEntryfieldEnd(text);
        ++i;
    }
}

// One label and one read-only field per further element, numbered 400 + 2i and 401 + 2i. The
// command is empty, so these rows change nothing.
void prop_addExtraRows(MemText* text, const std::vector<Info>& extra, const DialogRowArea& area) {
    const std::string style = std::string(kEntryStyle) + " | ES_READONLY";
    for (std::size_t n = 0; n < extra.size(); ++n) {
        int i = static_cast<int>(n);
        SYSmemMerkerAssertFree(text, extra[n].value.size() + 2000);
        IOdialogText(text, extra[n].name.c_str(), area.left, area.top - kRowHeight * i - 12, 90, 12,
                     400 + 2 * i, kLabelStyle);
        IOdialogEntryfieldStart(text, extra[n].value.c_str(), area.left + 90, area.top - kRowHeight * i - 10,
                                120, 14, 401 + 2 * i, "", style.c_str(), nullptr);
        IOdialogEntryfieldEnd(text);
    }
}

// ---- Filling a shown dialog ----

struct Shown {
    WorkFile* ctx;
    IOPipes* pipes;
    DialogId id;
    void set(int field, const std::string& text) const {
        IOchangeDialogEntry(pipes, id, field, text.c_str(), 0);
    }
    // Adds a row to a list; "|" separates the columns, so "3|T|name" fills three of them.
    void add(int field, const std::string& text, uint32_t flags = 0) const {
        IOdialogAddEntry(pipes, id, field, text.c_str(), 0, flags, 0);
    }
    void status(int field, int value) const { IOchangeDialogFieldStatus(pipes, id, field, value); }
    void disable(int field) const {
        IOchangeDialogFieldStatusEx(pipes, id, field, 1, "(WS_DISABLED)");
        status(field, 1);
    }
};

// The key field gets the class's own keys (the object's without a class), the object-key field, when given,
// all the object's keys; the memberships the object holds check their boxes.
void prop_showKeys(DBObject* cls, DBObject* object, const Shown& d, int keyField, bool check,
                   int objectKeyField) {
    std::vector<int16_t> own = keysOf(object);
    // Field number 0 means that the dialog has no field for the object's keys.
    if (objectKeyField) d.set(objectKeyField, joined(own));
    // Without a class there are no offers either, so no boxes are ticked.
    if (!cls) {
        d.set(keyField, joined(own));
        return;
    }
    std::vector<int16_t> classKeys = keysOf(cls), positive;
    for (int16_t k : classKeys)
        if (k > 0) positive.push_back(k);
    d.set(keyField, joined(positive));
    std::vector<int16_t> offers = negatives(classKeys);
    for (std::size_t n = 0; n < offers.size() && check; ++n) {
        // The offer is negative and the object's own key positive, so the sign is turned before
        // the search: offer -12 is ticked when the object holds 12.
        bool held = std::find(own.begin(), own.end(), static_cast<int16_t>(-offers[n])) != own.end();
        if (held) IOdialogCheckEntry(d.pipes, d.id, 150 + static_cast<int>(n), 1);
    }
}

// Turns the letter of a component name into the letter shown in the list. "P" becomes "L", the
// letter the string rows also use; an unknown letter gives a blank.
char kindLetter(char letter) {
    switch (letter) {
    case 'I':
        return 'I';
    case 'P':
        return 'L';
    case 'T':
        return 'T';
    case 'S':
        return 'S';
    default:
        return ' ';
    }
}

// Works in two passes over the same elements. The first goes through the class's components and
// lists the elements that fill each one, or a row without a number if none does. The second adds
// elements that have no user name, described by their kind. The number in a row is the element's
// position in the object, counted from 1, in both passes.
void prop_fillElementList(const Shown& d, DBObject* object, DBObject* cls, int listField) {
    // The class's components, with the object's elements that belong to each.
    std::vector<Info> classInfos = infosOf(cls);
    std::vector<DBElement*> elements;
    for (DBElement* e = DBfirstElementOfObject(object); e; e = DBnextElementOfObject(e))
        elements.push_back(e);
    for (const auto& c : classInfos) {
        if (!startsWith(c.name, "ELN.") || c.name.size() < 5) continue;
        char letter = c.name[4];
        // Attributes and groups are no components, and names with "_" after the letter are
        // language labels.
        if (letter == 'A' || letter == 'G' || (c.name.size() > 5 && c.name[5] == '_')) continue;
        char shown = kindLetter(letter);
        bool any = false;
        for (std::size_t n = 0; n < elements.size(); ++n) {
            const char* block = DBclassNameOfBlock(elements[n]);
            // An element fills a component when its block's class name equals the component's
            // value, case aside.
            if (!block || SYSstrcasecmp(block, c.value.c_str()) != 0) continue;
            char user[200] = "";
            DBclassUsernameOfBlock(d.ctx, elements[n], user, sizeof user);
            d.add(listField, std::to_string(n + 1) + "|" + shown + "|" + user);
            any = true;
        }
        if (any) continue;
        // For "ELN.P1" and the language "DE" the label is looked up as "ELN.P_DE1"; without it the
        // component's value is shown.
        const Info* label =
            findInfo(classInfos, "ELN." + std::string(1, letter) + "_" + language() + c.name.substr(5));
        d.add(listField, std::string("|") + shown + "|" + (label ? label->value : c.value));
    }
    // The elements without a name of their own, by kind.
    for (std::size_t n = 0; n < elements.size(); ++n) {
        DBElement* e = elements[n];
        char user[200] = "";
        // A result of 0 means that the element has a user name; such elements are left to the
        // first pass.
        if (DBclassUsernameOfBlock(d.ctx, e, user, sizeof user) == 0) continue;
        std::string number = std::to_string(n + 1);
        // Stays empty for kinds that have no row of their own, and an empty row is not added to
        // the list.
        char row[400] = "";
        switch (DBreturnPointerTyp(e)) {
        case PT_SYMBOL: {
            SymbolSettings s{};
            DBreturnSymbolSettings(static_cast<DBSymbol*>(e), &s);
            std::snprintf(row, sizeof row, "%s|S|Symbol Nummer %d", number.c_str(), s.number);
            break;
        }
        case PT_TEXT: {
            TextSettings s{};
            DBreturnTextSettings(static_cast<DBText*>(e), &s);
            std::snprintf(row, sizeof row, "%s|T|Text DKY %d", number.c_str(), s.dky);
            break;
        }
        case PT_STRING: {
            StringSettings s{};
            DBreturnStringSettings(static_cast<DBString*>(e), &s);
            std::snprintf(row, sizeof row, "%s|L|String DKY %d", number.c_str(), s.dky);
            break;
        }
        case PT_POINTELEMENT: {
            PointelementSettings s{};
            DBreturnPointelementSettings(static_cast<DBPointElement*>(e), &s);
            // One number holds icon, reference point and size, in steps of 27, 3 and 1. With
            // `sizeAndReference` 100 and `icon` 4, v is 100 + 1024 - 1000 = 124, which gives icon
            // 124 / 27 + 10000 = 10004 and remainder 16: size 16 % 3 = 1, reference point 16 / 3 =
            // 5.
            int v = s.sizeAndReference + 256 * s.icon - 1000;
            std::snprintf(row, sizeof row, "%s|P|Pointelement Icon %d size %d refpoint %d", number.c_str(),
                          v / 27 + 10000, (v % 27) % 3, (v % 27) / 3);
            break;
        }
        case PT_RASTER: {
            RasterSettings s{};
            DBreturnRasterSettings(static_cast<DBRaster*>(e), &s);
            std::snprintf(row, sizeof row, "%s|R|%s", number.c_str(), s.file ? s.file : "");
            break;
        }
        case PT_SETMASTER:
        case PT_SETMEMBER:
            // Set entries are listed in the tabbed dialog only, in a list of their own.
            if (listField == 133)
                d.add(170, number + "|" +
                               (DBreturnPointerTyp(e) == PT_SETMASTER ? "MASTER_OF" : "MEMBER_OF") + "|" +
                               cmdlib_attributeText(e, "$set.$up.$altname") + "|" + cmdlib_attributeText(e, "$set.$name"));
            break;
        case PT_SET:
            // Goes straight into list 170 and leaves `row` empty, so the general list gets no
            // entry for it.
            if (listField == 133) d.add(170, number + "|SET|" + cmdlib_attributeText(e, "$name"));
            break;
        default:
            break;
        }
        if (*row) d.add(listField, row);
    }
    if (SYScheckRight(d.ctx, "186", "DIALOGFIELD", "125"))
        for (int m = 6; m <= 10; ++m)
            if (char* t = SYSmessageString("SYSTEM_MESSAGE_DIALOG_125", m, 0)) {
                d.add(listField, t);
                Free(t);
            }
}

// Fills list 140 in the order of the class's elements, then adds the object's further elements.
// Each attribute's type decides its form: one plain row, or a heading with a row per table line.
// Optional attributes without a value appear only with `showAll`, and then coloured.
void prop_fillAttributeList(DBObject* object, DBObject* cls, const Shown& d, bool showAll) {
    std::vector<Info> classInfos = infosOf(cls);
    // A leading minus marks an attribute as optional, the rest is its type: "-32" is optional with
    // type 0x20. Without an "ELV.A" element the type is 0 and the attribute is not optional.
    auto typeOf = [&](const std::string& name, bool& optional) {
        const Info* t = findInfo(classInfos, "ELV.A" + name);
        std::string v = t ? t->value : "";
        optional = !v.empty() && v[0] == '-';
        return std::abs(std::atoi(v.c_str()));
    };
    // Group view: groups that follow attributes, or attributes of rows or lines.
    bool groups = false, seenAttribute = false;
    // A group that stands before the first attribute does not switch the group view on by itself;
    // the order of the class's elements therefore matters.
    for (const auto& i : classInfos) {
        if (startsWith(i.name, "ELN.G") && seenAttribute) groups = true;
        if (startsWith(i.name, "ELN.A")) seenAttribute = true;
        if (startsWith(i.name, "ELV.A") && (std::abs(std::atoi(i.value.c_str())) & 0x60)) groups = true;
    }
    if (groups) d.add(140, "", kGroupRow);
    const std::string lang = "ELN.A_" + language();
    for (const auto& i : classInfos) {
        if (startsWith(i.name, "ELN.G")) {
            d.add(140, i.value, kGroupRow);
            continue;
        }
        if (!startsWith(i.name, "ELN.A") || startsWith(i.value, ".")) continue;
        std::string name = i.name.substr(5);
        // Language labels stand for their attribute.
        if (name.empty() || name[0] == '_') continue;
        bool optional = false;
        int type = typeOf(name, optional);
        bool marked = false;
        if (optional) {
            DBInfo* own = DBinfoElementOfObjectByName(object, name.c_str());
            // An element that is missing and one with an empty value are treated alike.
            bool empty = !own || cmdlib_attributeText(own, "$value").empty();
            if (empty && !showAll) continue;
            // Remembered until the attribute's row is added, because the colour entry comes after
            // it.
            marked = empty;
        }
        std::string value = attributeValue(object, name, i.value);
        // Names with "$" are not shown in full; their value was read under the label instead.
        std::string shownName = name.find('$') == std::string::npos ? name : "$...";
        // Looks for the label in the session's language, for instance "ELN.A_DEWidth" for the
        // attribute "Width".
        const Info* translated = findInfo(classInfos, lang + name);
        std::string label = translated ? translated->value : i.value;
        // A translated label is tested first, so such an attribute gets a single plain row
        // whatever its type.
        if (translated) {
            d.add(140, label + "|" + shownName + "|" + value);
        } else if (const Info* other = findInfo(classInfos, "ELN.A" + label); other && other != &i) {
            // The label is itself the name of another attribute of the class, so this entry gets
            // no row. If "ELN.AX" has the value "Y" and "ELN.AY" exists, X is passed over and Y is
            // listed by its own entry.
            continue;
        } else if (type & 0x20) {
            d.add(140, label, kGroupRow);
            char*** rows = nullptr;
            int count = 0, columns = 0;
            if (SYSstring2resultarray(value.c_str(), &rows, &count, &columns) == 0)
                for (int r = 0; r < count; ++r) {
                    // Missing columns and null cells are shown as empty text.
                    const char* a = columns > 0 && rows[r][0] ? rows[r][0] : "";
                    const char* b = columns > 1 && rows[r][1] ? rows[r][1] : "";
                    d.add(140, std::string(a) + "| |" + b);
                }
            // Called whether or not the split succeeded; the pointers and counts start at zero for
            // the case that nothing was filled in.
            SYSfreeResults(rows, count, columns);
        } else if (type & 0x40) {
            d.add(140, label, kGroupRow);
            std::size_t start = 0;
            while (start <= value.size()) {
                std::size_t end = value.find('\n', start);
                std::string line =
                    value.substr(start, end == std::string::npos ? std::string::npos : end - start);
                d.add(140, "||" + line);
                d.add(140, line);
                // Ends the loop after the last line. A value without a line break gives one line,
                // and so does an empty value.
                if (end == std::string::npos) break;
                start = end + 1;
            }
        } else {
            d.add(140, label + "|" + shownName + "|" + value);
        }
        // Uses the same label as the row it colours and must follow it.
        if (marked) d.add(140, label + "|1|" + std::to_string(kMarkColour), kColourRow);
    }
    std::vector<Info> extra = extraInfos(object, cls, classInfos);
    if (groups && !extra.empty()) d.add(140, "Erweiterte Daten", kGroupRow);
    for (const auto& info : extra)
        d.add(140, info.name + "||" + info.value);
    d.add(140, "||");
    // Switched on only after all rows and headings are in the list.
    if (groups) IOchangeDialogFieldStatusEx(d.pipes, d.id, 140, 1, "(_LVS_ENABLEGROUPVIEW)");
}

void prop_showPlanName(DBObject* object, const Shown& d) {
    PlanSettings s{};
    DBPlan* plan = DBplanOfObject(object);
    // An object without a readable plan clears the field, so a refresh does not leave an old name
    // there.
    d.set(127, plan && DBreturnPlanSettings(plan, &s) == 0 ? s.name : "");
}

void prop_showSegment(DBObject* object, const Shown& d) {
    DBPlan* plan = DBplanOfObject(object);
    DBSegment* segment = plan ? DBownerOfPlan(plan) : nullptr;
    if (!segment) {
        d.set(129, "");
        return;
    }
    int number = DBidFromSegment(segment);
    GdvLayer layer{};
    std::string text = std::to_string(number);
    // The layer's name is added only if one is found: "12/Roads" with it, "12" without.
    if (DBgdvReturnLayer(d.ctx, number, &layer, 1, nullptr) == 0) text += std::string("/") + layer.name;
    d.set(129, text);
}

// The position of an object made of one graphical element, with as many decimals as the plan resolves.
void prop_showFirstPoint(DBObject* object, const Shown& d) {
    DBElement* only = DBfirstGraphicalElementOfObject(object);
    // Demands exactly one graphical element: with two or more, `first` is null and the coordinate
    // fields only get their status changed.
    DBPoint* first = only && !DBnextGraphicalElementOfObject(only) ? DBfirstPointOfString(only) : nullptr;
    PointSettings p{};
    if (!first || DBreturnPointSettings(first, &p) != 0) {
        for (int field = 111; field <= 115; ++field)
            d.status(field, 1);
        return;
    }
    PlanSettings s{};
    DBPlan* plan = DBplanOfObject(object);
    // The number of decimals comes from this value: 0.001 gives log10(1000 + 0.1), just above 3,
    // cut to 3. The added 0.1 keeps rounding noise from turning an exact power of ten into one
    // decimal too few.
    double resolution = plan && DBreturnPlanSettings(plan, &s) == 0 ? s.resolution : 0.0;
    // A plan without a resolution shows millimetres; no more than ten decimals are shown.
    int decimals = resolution > 0 ? static_cast<int>(std::trunc(std::log10(1.0 / resolution + 0.1))) : 3;
    // A coarse resolution could give a negative count and a very fine one an unreasonably long
    // number.
    decimals = std::clamp(decimals, 0, 10);
    char x[64], y[64];
    std::snprintf(x, sizeof x, "%.*f", decimals, p.x);
    std::snprintf(y, sizeof y, "%.*f", decimals, p.y);
    d.set(113, x);
    d.set(115, y);
}

int owner(WorkFile* ctx) {
    return DBgetVariableLong(ctx, "System.DialogRoot", -2, 8);
}

// A start command of the tabbed dialog, traced through "Property" 1 under the echo's verbose bit.
void runExec125(WorkFile* ctx, int number) {
    char* command = SYSmessageString("DialogExec_125", number, 0);
    // A start command is optional; without one the dialog goes on unchanged.
    if (!command) return;
    if (getEcho(ctx) & ECHO_VERBOSE)
        SYSmessageEx(ctx, "Property", 1, MSG_REPORT, nullptr, static_cast<const char*>(command));
    // A text that cannot be turned into a command sequence is not dispatched; the result of one
    // that ran is released at once.
    if (RawRecord* sequence = IOstringToCmd(command)) CR_free(SYSdispatchBefehlsSequenzCMD(ctx, sequence));
    Free(command);
}

// Builds a dialog of the store with the rows the caller adds, and shows it as the dialog of `object`.
int buildAndShow(WorkFile* ctx, int number, DBObject* object, DBObject* cls, DialogRowArea* areas,
                 int areaCount, const std::vector<Info>& classInfos, const std::vector<Info>& extra) {
    MemText text{};
    char title[300] = "";
    int x = 0, y = 0, width = 0, height = 0;
    int r = dlg_buildDialog(ctx, &text, "Dialog", number, title, &x, &y, &width, &height, areaCount, areas,
                            nullptr, nullptr, 1);
    // Any other outcome means there is no usable dialog text; the buffer is released and the
    // builder's result is passed on to the caller.
    if (r != Built && r != BuiltOwnClose) {
        SYSmemMerkerRemove(&text);
        return r;
    }
    // Only dialog 69 brings row areas, in the order keys, attributes, further elements. The tabbed
    // dialog passes a null pointer for them, so its boxes go to a fixed place and `areas` must not
    // be touched.
    if (number == 69) {
        prop_addKeyBoxes(ctx, &text, cls, areas[0].left, areas[0].top);
        prop_addAttributeRows(&text, object, classInfos, areas[1]);
        prop_addExtraRows(&text, extra, areas[2]);
    } else {
        prop_addKeyBoxes(ctx, &text, cls, 20, 180);
    }
    // The frame is closed here and not by the builder, because the generated rows have to lie
    // inside it.
    IOdialogFrameEnd(&text);
    IOdialogEnd(&text);
    char label[300];
    // The class's user name, when there is one, replaces the title from the dialog's definition.
    if (cls && DBclassUsernameOfBlock(ctx, cls, label, sizeof label) == 0)
        SYSstrlcpy(title, label, sizeof title);
    // The object's pointer becomes the dialog's identifier; `Shown` and the commands behind the
    // controls depend on it.
    int shown = IOdialog(DBgetIOpipes(ctx), text.text, title, "", x, y, width, height,
                         reinterpret_cast<DialogId>(object), owner(ctx));
    SYSmemMerkerRemove(&text);
    return shown == 0 ? 0 : 1;
}

int objectDialog(WorkFile* ctx, int argc, char** argv) {
    DBObject* object = DBgetOpenObject(ctx);
    if (!object) {
        SYSerrorMessage(ctx, 104);
        return 1;
    }
    DBObject* cls = DBclassObjectOfObject(object);
    Shown d{ctx, DBgetIOpipes(ctx), reinterpret_cast<DialogId>(object)};
    // Refreshes a dialog that is already open: the list is emptied before it is filled, otherwise
    // the rows would appear twice. Keys, attributes and coordinates are left as they are.
    if (SYShasSwitch(argc, argv, "RELOAD")) {
        IOdialogDeleteListboxEntries(d.pipes, d.id, 117);
        prop_fillElementList(d, object, cls, 117);
        prop_showPlanName(object, d);
        prop_showSegment(object, d);
        return 0;
    }
    std::vector<Info> classInfos = infosOf(cls);
    std::vector<Info> extra = extraInfos(object, cls, classInfos);
    // The row counts must be known before the dialog is built, as the layout depends on them; the
    // two zeros of each area are its position, read after building.
    DialogRowArea areas[3] = {{prop_keyRows(object, cls), 0, 0},
                              {prop_countAttributes(classInfos), 0, 0},
                              {static_cast<int>(extra.size()), 0, 0}};
    int r = buildAndShow(ctx, 69, object, cls, areas, 3, classInfos, extra);
    if (r != 0) return r;
    // The fields can be filled only now, since they are addressed through the shown dialog.
    prop_showKeys(cls, object, d, 122, true, 102);
    prop_fillElementList(d, object, cls, 117);
    prop_showFirstPoint(object, d);
    prop_showPlanName(object, d);
    prop_showSegment(object, d);
    if (SYShasSwitch(argc, argv, "NOCHANGE"))
        for (int field : {106, 118, 119, 120})
            d.disable(field);
    IOdialogRun(d.pipes, d.id);
    return 0;
}

int tabbedDialog(WorkFile* ctx, int argc, char** argv) {
    // An object given with "PTR" takes precedence over the open one, so the dialog can be
    // refreshed for an object that is not open.
    DBItem* given = nullptr;
    DBObject* object =
        SYShasValueSwitchPointer(argc, argv, "PTR", &given) ? DBcast<DBObject>(given) : DBgetOpenObject(ctx);
    if (!object) {
        SYSerrorMessage(ctx, 104);
        return 1;
    }
    DBObject* cls = DBclassObjectOfObject(object);
    Shown d{ctx, DBgetIOpipes(ctx), reinterpret_cast<DialogId>(object)};
    bool showAll = SYShasSwitch(argc, argv, "showAllQTX") != 0;
    if (SYShasSwitch(argc, argv, "RELOAD")) {
        // Both lists are emptied because `prop_fillElementList` called with 133 also writes the
        // set entries into list 170.
        IOdialogDeleteListboxEntries(d.pipes, d.id, 133);
        IOdialogDeleteListboxEntries(d.pipes, d.id, 170);
        prop_fillElementList(d, object, cls, 133);
        prop_showPlanName(object, d);
        prop_showSegment(object, d);
        return 0;
    }
    // Refreshes the attribute list alone; `showAllQTX` decides again whether empty optional
    // attributes appear.
    if (SYShasSwitch(argc, argv, "QTXRELOAD")) {
        IOdialogDeleteListboxEntries(d.pipes, d.id, 140);
        prop_fillAttributeList(object, cls, d, showAll);
        return 0;
    }
    int r = buildAndShow(ctx, 125, object, cls, nullptr, 0, {}, {});
    if (r != 0) return r;
    // Start command 0 runs before the fields are filled, command 175 after them and just before
    // the dialog is run.
    runExec125(ctx, 0);
    prop_fillAttributeList(object, cls, d, showAll);
    prop_showKeys(cls, object, d, 122, true, 102);
    prop_fillElementList(d, object, cls, 133);
    for (int field : {130, 131, 132, 133, 140, 141, 142, 145})
        d.status(field, 1);
    for (int field = 140; field <= 142; ++field)
        d.status(field, 2);
    for (int field = 150; field <= 169; ++field)
        d.status(field, 1);
    prop_showPlanName(object, d);
    prop_showSegment(object, d);
    if (SYShasSwitch(argc, argv, "NOCHANGE"))
        for (int field : {106, 132, 130, 131, 142})
            d.disable(field);
    runExec125(ctx, 175);
    IOdialogRun(d.pipes, d.id);
    return 0;
}

void showRaster(DBRaster* raster, const Shown& d) {
    RasterSettings s{};
    if (DBreturnRasterSettings(raster, &s) != 0) return;
    if (!(s.flags & 0x1)) IOdialogCheckEntry(d.pipes, d.id, 118, 1);
    static const int modeField[4] = {116, 113, 114, 115}; // modes 0, 2, 4, 6
    // Bits 1 and 2 of the flags hold the mode; (flags & 6) / 2 gives the index, so mode 4 picks
    // index 2, field 114.
    IOdialogCheckEntry(d.pipes, d.id, modeField[(s.flags & 6) / 2], 1);
    if (s.flags & 0x8) IOdialogCheckEntry(d.pipes, d.id, 117, 1);
    if (s.file && *s.file) d.set(103, s.file);
    // Without a colour table the fields for index and colour are left alone; with one, entry 0 is
    // shown first.
    if (s.colourTable.count > 0) {
        char colour[16];
        std::snprintf(colour, sizeof colour, "0x%x", s.colourTable.entries[0]);
        d.set(108, "0");
        d.set(119, colour);
    }
}

int elementDialog(WorkFile* ctx, int argc, char** argv) {
    DBElement* element = DBgetOpenElement(ctx);
    if (!element) {
        SYSerrorMessage(ctx, 105);
        return 1;
    }
    // `kindField` is the field that NOCHANGE disables; it differs from dialog to dialog and 138
    // serves where no other is set.
    int number = 0, kindField = 138;
    switch (DBreturnPointerTyp(element)) {
    case PT_STRING:
        number = 55, kindField = 139;
        break;
    case PT_TEXT:
        number = 119;
        break;
    case PT_SYMBOL:
        number = 118, kindField = 127;
        break;
    case PT_POINTELEMENT:
        number = 385;
        break;
    case PT_SET:
        number = 284;
        break;
    case PT_RASTER:
        number = 18, kindField = 142;
        break;
    default: {
        // A kind without a dialog is reported by name and counts as success. The name may be null,
        // and it is freed after the message.
        char* name = DBreturnPointerName(element);
        SYSmessageEx(ctx, "Property", 2, MSG_REPORT, nullptr, static_cast<const char*>(name ? name : ""));
        Free(name);
        return 0;
    }
    }
    // The element's dialog stays open until its fields are filled, then it is answered.
    std::string dialog = std::to_string(number);
    std::string id = "ID/" + std::to_string(reinterpret_cast<long>(element));
    // The entries point into the two strings above, which must stay alive and unchanged during the
    // call.
    char* words[] = {dialog.data(), id.data(), nullptr};
    int r = dlg_makeDialogBox(ctx, 2, words, false);
    if (r != 0) return r;
    Shown d{ctx, DBgetIOpipes(ctx), reinterpret_cast<DialogId>(element)};
    if (number == 18) {
        showRaster(static_cast<DBRaster*>(element), d);
    } else {
        // An element without an owner or class passes null, which `prop_showKeys` handles. Only
        // the key field 109 is filled; these dialogs get neither ticked boxes nor a field for the
        // object's keys.
        DBObject* objectOwner = DBownerOfElement(element);
        prop_showKeys(objectOwner ? DBclassObjectOfObject(objectOwner) : nullptr, objectOwner, d, 109, false,
                      0);
    }
    if (SYShasSwitch(argc, argv, "NOCHANGE")) d.disable(kindField);
    IOdialogRun(d.pipes, d.id);
    return 0;
}

// ---- Raster colours and file ----

// The colour table of a raster, grey when it has none.
ColourTable colourTableOf(const RasterSettings& s) {
    ColourTable t = s.colourTable;
    if (t.count <= 0) {
        t = ColourTable{};
        t.count = 256;
        t.entrySize = 4;
        // Entry i gets the same value in its three lower bytes: 128 * 255 / 256 = 127 gives
        // 0x7f7f7f, and entry 255 gives 0xfefefe.
        for (uint32_t i = 0; i < 256; ++i)
            t.entries[i] = (i * 255 / 256) * 0x010101u;
    }
    return t;
}

// Changes one entry in a copy of the table and writes the whole table back. A raster without a
// table therefore receives the full grey table with this one entry changed. Returns 0 on success.
int setRasterColour(WorkFile* ctx, DBRaster* raster, int index, uint32_t value) {
    RasterSettings s{};
    if (DBreturnRasterSettings(raster, &s) != 0) return 1;
    ColourTable t = colourTableOf(s);
    // An index outside the table changes nothing.
    if (index < 0 || index >= std::min(t.count, 256)) {
        SYSmessageEx(ctx, "Property", 3, MSG_ERROR, nullptr, index, std::min(t.count, 256));
        return 1;
    }
    t.entries[index] = value;
    s.colourTable = t;
    return DBmodifyRasterSettings(raster, RM_COLOURS, &s, 1);
}

int change(WorkFile* ctx, int argc, char** argv) {
    DBItem* given = nullptr;
    DBElement* element =
        SYShasValueSwitchPointer(argc, argv, "ID", &given) ? DBcast<DBElement>(given) : DBgetOpenElement(ctx);
    const char* function = SYShasValueSwitchText(argc, argv, "FKT");
    int32_t index = 0, value = 0;
    // Kept apart from the value, because 0 is a valid index and a valid colour.
    bool hasIndex = SYShasValueSwitchLong(argc, argv, "INDEX", &index) > 0;
    bool hasValue = SYShasValueSwitchLong(argc, argv, "VALUE", &value) > 0;
    // Not checked yet: with SELECTIONLIST the rasters come from the selected objects and no open
    // raster is needed.
    DBRaster* raster = DBcast<DBRaster>(element);
    if (function && SYSstrcasecmp(function, "SETRASTERCOLOR") == 0) {
        if (!hasIndex || !hasValue) {
            SYSmessageEx(ctx, "Property", 4, MSG_ERROR, nullptr, function);
            return 1;
        }
        if (!SYShasSwitch(argc, argv, "SELECTIONLIST")) {
            if (!raster) {
                SYSerrorMessage(ctx, 105);
                return 1;
            }
            return setRasterColour(ctx, raster, index, static_cast<uint32_t>(value)) == 0 ? 0 : 1;
        }
        // Covers every raster of every selected object. A raster that fails does not stop the
        // others, and the command still returns 0.
        for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o))
            for (DBElement* e = DBfirstElementOfObject(o); e; e = DBnextElementOfObject(e))
                if (DBRaster* r = DBcast<DBRaster>(e))
                    setRasterColour(ctx, r, index, static_cast<uint32_t>(value));
        return 0;
    }
    // The functions below work on a single raster, so one must have been given or be open.
    if (!raster) {
        SYSerrorMessage(ctx, 105);
        return 1;
    }
    RasterSettings s{};
    if (DBreturnRasterSettings(raster, &s) != 0) return 1;
    if (function && SYSstrcasecmp(function, "GETRASTERCOLOR") == 0) {
        Shown d{ctx, DBgetIOpipes(ctx), reinterpret_cast<DialogId>(raster)};
        // No table is a normal state, not an error: the colour field is emptied.
        if (s.colourTable.count <= 0) {
            d.set(119, "");
            return 0;
        }
        if (!hasIndex || index < 0 || index >= std::min(s.colourTable.count, 256)) {
            SYSmessageEx(ctx, "Property", 3, MSG_ERROR, nullptr, static_cast<int>(index),
                         std::min(s.colourTable.count, 256));
            return 1;
        }
        char colour[16];
        std::snprintf(colour, sizeof colour, "0x%x", s.colourTable.entries[index]);
        d.set(119, colour);
        return 0;
    }
    if (function && SYSstrcasecmp(function, "SETRASTERFILE") == 0) {
        const char* file = SYShasValueSwitchText(argc, argv, "FILE");
        if (!file) {
            SYSmessageEx(ctx, "Property", 4, MSG_ERROR, nullptr, function);
            return 1;
        }
        // Only the pointer is set, not a copy; the argument text must last until the settings have
        // been written.
        s.file = file;
        return DBmodifyRasterSettings(raster, RM_FILE, &s, 1) == 0 ? 0 : 1;
    }
    // Reached for a missing function as well as an unknown one.
    SYSmessageEx(ctx, "Property", 4, MSG_ERROR, nullptr, function ? function : "");
    return 1;
}

} // namespace

// Chooses the action by switch, in a fixed order: if several are given, the first one tested wins.
// HELP comes first and so shows the text without changing anything; without a known switch the
// open element's dialog is shown.
TERVALO_EXPORT CommandResult Properties(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "Properties", 1, planverbs::views::helpStyle(ctx));
        return 0;
    }
    if (SYShasSwitch(argc, argv, "CHANGE")) return change(ctx, argc, argv);
    if (SYShasSwitch(argc, argv, "TABBED_OBJECT")) return tabbedDialog(ctx, argc, argv);
    if (SYShasSwitch(argc, argv, "OBJECT")) return objectDialog(ctx, argc, argv);
    return elementDialog(ctx, argc, argv);
}
