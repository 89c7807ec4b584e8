// What a class carries besides its name and rules: component names ("ELN.") and their descriptions ("ELV."),
// methods ("F<n>" names, "B<n>" bodies) and mouse bindings, and free attributes. ClassCreateObjectComponent,
// ClassCreateComponentDescription, ClassCreateClassFunction and ClassCreateAttribute write them.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "class_model.h"

using namespace classmodel;

namespace {

// Writes the parts of a class as named information elements, where the prefix and the number or
// attribute in the name tell what a part is. The two component commands share componentClass,
// which checks the arguments and finds the class before they choose an element name from the kind.
// ClassCreateClassFunction sorts its second argument into a method number or a mouse event, and
// may read a method's body from the session's input. Two ways of writing run through the code:
// addOnly tries a plain add, while setElement falls back to changing the element, so the choice
// decides whether a repeated command replaces earlier text.
constexpr const char* kSection = "CLASS";
// Counts characters without the closing zero; setElement stores that as one more, so a description
// takes at most 2300 bytes.
constexpr std::size_t kMaxDescription = 2299;
constexpr const char* kEndLine = "ClassCreateClassFunctionEnd";

template <class... A> void classMessage(WorkFile* ctx, int number, const A&... args) {
    SYSmessageEx(ctx, kSection, number, 1, nullptr, args...);
}

bool addOnly(DBObject* cls, const std::string& name, const std::string& value, int kind = 1) {
    return DBaddInfo(cls, name.c_str(), value.c_str(), static_cast<int>(value.size() + 1), kind) != nullptr;
}

// Adds the element, or changes it when it exists.
void setElement(DBObject* cls, const std::string& name, const std::string& value, int kind = 1) {
    if (!addOnly(cls, name, value, kind))
        DBfindChangeInfoElement(cls, name.c_str(), value.c_str(), static_cast<int>(value.size() + 1), kind, 1);
}

bool readElement(DBObject* cls, const std::string& name, std::string& value) {
    DBInfo* info = DBinfoElementOfObjectByName(cls, name.c_str());
    std::string n;
    return info && readInfo(info, n, value, false);
}

// Positions count from 1, so position 4 is argv[3]; one past the end gives empty text, which the
// merge below reads as "keep the old field".
std::string arg(int argc, char** argv, int position) {
    return position <= argc ? argv[position - 1] : "";
}

// Fields 1 to 4 with flag x and fifth text y give "1 | 2 | 3 | 4 |x|y". A text over the limit
// loses its end, so the fifth part is cut first.
std::string textDescription(const std::string f[4], char flag, const std::string* fifth) {
    std::string s = f[0] + " | " + f[1] + " | " + f[2] + " | " + f[3] + " |";
    if (flag) s += flag;
    if (fifth) s += "|" + *fifth;
    if (s.size() > kMaxDescription) s.resize(kMaxDescription);
    return s;
}

// "ELV.T<n>": set, or merged into the description there: empty new fields keep the old ones.
void cls_setTextDescription(DBObject* cls, int argc, char** argv) {
    std::string name = "ELV.T" + std::to_string(std::atoi(argv[2]));
    std::string fields[4];
    for (int k = 0; k < 4; ++k)
        fields[k] = arg(argc, argv, 4 + k);
    char flag = argc >= 8 ? argv[7][0] : 0;
    bool hasFifth = argc >= 9;
    std::string fifth = arg(argc, argv, 9);
    std::string old;
    if (!readElement(cls, name, old)) {
        setElement(cls, name, textDescription(fields, flag, hasFifth ? &fifth : nullptr));
        return;
    }
    char o[4][100] = {};
    char oldFlag = 0;
    int end = -1;
    // Reads blank-separated words of at most 99 characters. %n is reached only after the flag was
    // read, so end stays -1 for a shorter text and no fifth part is looked for. In "1 | 2 | 3 | 4
    // |x|y" end is 16, the bar before y.
    std::sscanf(old.c_str(), "%99s | %99s | %99s | %99s |%c%n", o[0], o[1], o[2], o[3], &oldFlag, &end);
    std::string oldFifth;
    if (end >= 0) {
        std::size_t bar = old.find('|', static_cast<std::size_t>(end));
        if (bar != std::string::npos) oldFifth = old.substr(bar + 1);
    }
    for (int k = 0; k < 4; ++k)
        if (fields[k].empty()) fields[k] = o[k];
    if (!flag) flag = oldFlag;
    // A fifth argument that is given but empty still counts as given and replaces the old text,
    // unlike the four fields and the flag, where empty means keep.
    if (!hasFifth && !oldFifth.empty()) {
        fifth = oldFifth;
        hasFifth = true;
    }
    setElement(cls, name, textDescription(fields, flag, hasFifth ? &fifth : nullptr));
}

// The hidden mark of an attribute's description: a leading "-".
CommandResult cls_setAttributeVisibility(DBObject* cls, const std::string& attribute, int flag) {
    // Only an attribute that has its component name can be hidden or shown. Flag 0 removes a
    // leading mark, any other value puts "-" there: "+Len" becomes "Len" or "-Len".
    if (!DBinfoElementOfObjectByName(cls, ("ELN.A" + attribute).c_str())) return 419;
    std::string name = "ELV.A" + attribute;
    DBInfo* info = DBinfoElementOfObjectByName(cls, name.c_str());
    if (!info) {
        // With no description yet, only flag 1 creates one, holding just the mark; other flags
        // return 1.
        if (flag != 1) return 1;
        return addOnly(cls, name, "-") ? 0 : 1;
    }
    std::string n, value;
    if (!readInfo(info, n, value, false)) return 1;
    if (!value.empty() && (value[0] == '-' || value[0] == '+')) {
        if (flag == 0) value.erase(0, 1);
        else value[0] = '-';
    } else if (flag != 0) {
        value.insert(0, "-");
    }
    // Read only to write the element back with the kind it had; kind 1 stands in when the settings
    // cannot be read.
    InfoSettings is{};
    int kind = DBreturnInfoSettings(info, &is, 1) == 0 ? is.kind : 1;
    Free(is.name);
    Free(is.value);
    DBchangeInfoElement(info, value.c_str(), static_cast<int>(value.size() + 1), kind);
    return 0;
}

// The body of a method from the session's input, up to the end line (or one with one leading character).
std::string readBodyLines(WorkFile* ctx) {
    std::string body;
    body.reserve(1000);
    IOPipes* pipes = DBgetIOpipes(ctx);
    // Runs until the end line or until the input gives no more records. The text is copied before
    // its record is freed, and every kept line ends in one "\n" whatever its ending was.
    while (RawRecord* r = IOgetRawData(pipes)) {
        std::string line = r->text ? r->text : "";
        IOfreeBefehl(r);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        // The comparison is exact in case. The end line is taken from the input but not stored, so
        // the next read starts after it.
        if (line == kEndLine || (!line.empty() && line.substr(1) == kEndLine)) break;
        body += line + "\n";
    }
    return body;
}

// The class of a component command: help (0), too few arguments or no such class (1), else -1 and the class.
CommandResult componentClass(int argc, char** argv, WorkFile* ctx, int help, DBObject*& cls) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        classMessage(ctx, help);
        return 0;
    }
    // The callers use argv[1] to argv[3] without a check of their own and rely on this one.
    if (argc < 4) {
        classMessage(ctx, 33);
        return 1;
    }
    cls = DBclassClassobjectByName(ctx, argv[0]);
    if (!cls) {
        classMessage(ctx, 34, argv[0]);
        return 1;
    }
    return -1;
}

} // namespace

TERVALO_EXPORT CommandResult ClassCreateObjectComponent(int argc, char** argv, WorkFile* ctx) {
    DBObject* cls = nullptr;
    if (CommandResult refused = componentClass(argc, argv, ctx, 32, cls); refused >= 0) return refused;
    const char* kind = argv[2];
    if (SYSstrcasecmp(kind, "Group") == 0) {
        // A group takes no sub-number, so a fifth argument makes the command do nothing and still
        // return 0.
        if (argc > 4) return 0;
        addOnly(cls, "ELN.G" + std::to_string(std::atoi(argv[3])), argv[1]);
        return 0;
    }
    // The optional part stands before the number: TEXT with number 3 and sub-part 2 gives
    // "ELN.T_23", without it "ELN.T3". Numbers pass through atoi, so "03" also gives 3, while an
    // attribute keeps its text.
    std::string sub = argc > 4 && *argv[4] ? std::string("_") + argv[4] : "";
    const char* letter = SYSstrcasecmp(kind, "TEXT") == 0       ? "T"
                         : SYSstrcasecmp(kind, "SYMBOL") == 0   ? "S"
                         : SYSstrcasecmp(kind, "STRING") == 0   ? "P"
                         : SYSstrcasecmp(kind, "ATTRIBUT") == 0 ? "A"
                         : SYSstrcasecmp(kind, "ICON") == 0     ? "I"
                                                                : nullptr;
    if (!letter) return 0;
    std::string last = *letter == 'A' ? std::string(argv[3]) : std::to_string(std::atoi(argv[3]));
    addOnly(cls, std::string("ELN.") + letter + sub + last, argv[1]);
    return 0;
}

TERVALO_EXPORT CommandResult ClassCreateComponentDescription(int argc, char** argv, WorkFile* ctx) {
    DBObject* cls = nullptr;
    if (CommandResult refused = componentClass(argc, argv, ctx, 35, cls); refused >= 0) return refused;
    const char* kind = argv[1];
    if (SYSstrcasecmp(kind, "TEXT") == 0) {
        cls_setTextDescription(cls, argc, argv);
    } else if (SYSstrcasecmp(kind, "STRING") == 0) {
        // Uses the plain add, whereas the ATTRIBUT and ATL branches replace an earlier
        // description.
        addOnly(cls, "ELV.P" + std::to_string(std::atoi(argv[2])), argv[3]);
    } else if (SYSstrcasecmp(kind, "ATTRIBUT") == 0) {
        setElement(cls, std::string("ELV.A") + argv[2], argv[3]);
    } else if (SYSstrcasecmp(kind, "ATL") == 0) {
        setElement(cls, "ELV.TD" + std::to_string(std::atoi(argv[2])), argv[3]);
    } else if (SYSstrcasecmp(kind, "HIDDEN") == 0) {
        if (SYSstrcasecmp(argv[2], "ATTRIBUT") != 0) return 0;
        // Without a flag argument the attribute is shown.
        return cls_setAttributeVisibility(cls, argv[3], argc > 4 ? std::atoi(argv[4]) : 0);
    }
    return 0;
}

TERVALO_EXPORT CommandResult ClassCreateClassFunction(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP") || argc < 3) {
        classMessage(ctx, 19);
        return 0;
    }
    DBObject* cls = DBclassClassobjectByName(ctx, argv[0]);
    if (!cls) {
        classMessage(ctx, 23, argv[0]);
        // The body lines that follow are no commands of their own.
        if (argc == 3) readBodyLines(ctx);
        return 1;
    }
    // A leading digit means a method number; any other text must be one of the five events,
    // compared case-blind.
    if (!std::isdigit(static_cast<unsigned char>(argv[1][0]))) {
        static const char* const events[5][2] = {{"MidClick", "MKL"},   {"LeftClick", "LKL"}, {"RightClick", "RKL"},
                                                 {"MidDblClick", "MDB"}, {"LeftDblClick", "LDB"}};
        const char* binding = nullptr;
        for (const auto& e : events)
            if (SYSstrcasecmp(argv[1], e[0]) == 0) binding = e[1];
        if (!binding) {
            classMessage(ctx, 22);
            return 1;
        }
        // A failed add is reported first, and then the new value replaces the binding; method
        // names below are handled the same way.
        if (!addOnly(cls, binding, argv[2])) {
            classMessage(ctx, 21, binding, argv[0]);
            setElement(cls, binding, argv[2]);
        }
        return 0;
    }
    int n = std::atoi(argv[1]);
    char name[16], body[16];
    // Two digits at least: 1 gives "F01" and "B01", 100 gives "F100" and "B100".
    std::snprintf(name, sizeof name, "F%02d", n);
    std::snprintf(body, sizeof body, "B%02d", n);
    if (!addOnly(cls, name, argv[2])) {
        classMessage(ctx, 20, argv[1], argv[0]);
        setElement(cls, name, argv[2]);
    }
    if (argc >= 5) {
        setElement(cls, body, argv[4], 1);
        if (n == 1) {
            // The class's first record is marked as one that carries methods: its first entry's type 11.
            DBInfo* first = DBfirstInfoElementOfObject(cls);
            InfoSettings is{};
            if (first && DBreturnInfoSettings(first, &is, 2) == 0 && is.value && is.valueLength >= 14) {
                // Offset 12 is entry 0, right after the header laid out in initialDisplayRules,
                // hence the minimum of 14 bytes. The change is made in the returned buffer, which
                // is freed only after it has been written back.
                auto* r = static_cast<unsigned char*>(is.value);
                r[12] = 11;
                r[13] = 0;
                DBchangeInfoElement(first, r, static_cast<int>(is.valueLength), 8);
            }
            Free(is.name);
            Free(is.value);
        }
        return 1;
    }
    // With four arguments the last is the body; with three the body follows in the input. Both are
    // stored as kind 2, unlike the kind 1 of the branch above.
    setElement(cls, body, argc == 4 ? std::string(argv[3]) : readBodyLines(ctx), 2);
    return 1;
}

TERVALO_EXPORT CommandResult ClassCreateAttribute(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP") || argc < 3) {
        classMessage(ctx, 24);
        return 0;
    }
    DBObject* cls = DBclassClassobjectByName(ctx, argv[0]);
    if (!cls) {
        classMessage(ctx, 23, argv[0]);
        return 1;
    }
    // The element name is taken as given, without a prefix, so an existing element of that name
    // gets the new text.
    setElement(cls, argv[1], argv[2]);
    return 0;
}
