// AddAttribut (also AddAttribute): sets an attribute of the open object, of a given object or of every
// object of the selection list. An attribute is an information element of a data type, or a pseudo attribute
// ("$..." names) that the core computes and stores itself. The value comes from a switch, an argument, the
// text table or a prompt; the object dialog of Properties runs this command from its entry fields.
//
// A value of a number type is stored as a 4-byte number, when added and when overwritten alike, so that its
// readers always find a number; a value that is no whole number of its type is refused with a message.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core.h"
#include "support/cmdlib.h"

namespace {

struct DataType {
    const char* name;
    int code;
};
constexpr DataType kDataTypes[] = {{"TEXT", 1}, {"LINK", 13}, {"SHORT", 3}, {"USHORT", 4},
                                   {"LONG", 5}, {"ULONG", 6}, {"BYTE", 7}};
constexpr int kVolatile = 256;

bool isNumberType(int code) {
    int base = code & 0x2f;
    return base >= 3 && base <= 7;
}

// The stored form of a value: a text with its terminator, or for a number type a 4-byte number in the range
// of the type. False when the value is no such number.
bool storedForm(int code, const std::string& value, std::string& bytes) {
    if (!isNumberType(code)) {
        bytes.assign(value.c_str(), value.size() + 1);
        return true;
    }
    const char* s = value.c_str();
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(s, &end, 10);
    while (end && (*end == ' ' || *end == '\t'))
        ++end;
    if (end == s || *end || errno) return false;
    long long low = 0, high = 0;
    switch (code & 0x2f) {
    case 3:
        low = INT16_MIN, high = INT16_MAX;
        break;
    case 4:
        low = 0, high = UINT16_MAX;
        break;
    case 5:
        low = INT32_MIN, high = INT32_MAX;
        break;
    case 6:
        low = 0, high = UINT32_MAX;
        break;
    default:
        low = 0, high = UINT8_MAX;
        break;
    }
    if (v < low || v > high) return false;
    uint32_t word = static_cast<uint32_t>(v);
    bytes.assign(reinterpret_cast<const char*>(&word), sizeof word);
    return true;
}

// Asks for the value of `name`, the input line preset with the current value; no value when the answer is
// empty, a coordinate or a cancel, or the value the attribute already has.
bool qtx_askValue(WorkFile* ctx, std::string& value, const std::string& name, DBObject* object) {
    IOPipes* pipes = DBgetIOpipes(ctx);
    SYSmessageEx(ctx, "QTX", 3, MSG_REPORT, nullptr, name.c_str());
    std::string current = cmdlib_attributeText(object, name.c_str());
    if (object) {
        char preset[1000];
        SYSstrlcpy(preset, current.c_str(), sizeof preset);
        if (cmdlib_escapeNewlines(preset, sizeof preset)) IOchangeDialogEntry(pipes, -1, 2, preset, 0);
    }
    char answer[101] = "";
    int n = IOgetText(ctx, answer, 100);
    IOchangeDialogEntry(pipes, -1, 2, "", 0);
    if (n < 0 || !*answer || SYSconvertToCoordinate(answer, nullptr, nullptr, nullptr) == 0) return false;
    if (object && current == answer) return false;
    value = answer;
    DBsetTextbufferContents(ctx, answer);
    return true;
}

const char* overwriteQuestion() {
    // Read once for the session.
    static const std::string question = [] {
        char* t = SYSmessageString("QTX", 4, 0);
        std::string q = t ? t : "";
        Free(t);
        return q;
    }();
    return question.c_str();
}

struct Request {
    std::string name, value;
    bool hasValue = false;
    bool pseudo = false;
    bool noEmpty = false;
    bool force = false;
    bool noWarnings = false;
    int code = 1;
};

void warn(WorkFile* ctx, const Request& r, int error) {
    if (!r.noWarnings) SYSerrorMessage(ctx, error);
}

// The value in its stored form; a number that does not read is reported (element not made).
bool valueBytes(WorkFile* ctx, const Request& r, std::string& bytes) {
    if (storedForm(r.code, r.value, bytes)) return true;
    if (!r.noWarnings) SYSmessageEx(ctx, "QTX", 5, MSG_ERROR, nullptr, r.value.c_str(), r.name.c_str());
    return false;
}

// One object of the selection list: set, or without a value delete.
void setOnSelected(WorkFile* ctx, DBObject* object, const Request& r) {
    if (!r.hasValue) {
        DBInfo* e = DBinfoElementOfObjectByName(object, r.name.c_str());
        if (!e) return;
        if (DBgetOpenElement(ctx) == e) DBsetOpenElement(ctx, nullptr);
        DBdeleteElement(e);
        return;
    }
    if (r.pseudo) {
        if (DBmodifyAttributeValue(object, r.name.c_str(), r.value.c_str(), 1) != 0) warn(ctx, r, 118);
        return;
    }
    std::string bytes;
    if (!valueBytes(ctx, r, bytes)) return;
    int length = static_cast<int>(bytes.size());
    if (!DBaddInfo(object, r.name.c_str(), bytes.data(), length, r.code) &&
        !DBfindChangeInfoElement(object, r.name.c_str(), bytes.data(), length, r.code))
        warn(ctx, r, 118);
}

// The one object with a value.
void setOnObject(WorkFile* ctx, DBObject* object, const Request& r) {
    if (r.pseudo) {
        const char* args[] = {r.name.c_str(), r.value.c_str()};
        CR_free(DBclassExecProcedure(ctx, object, 15, 4, 2, args));
        // A pseudo attribute the core computes cannot be set; that is told, not passed over.
        if (DBmodifyAttributeValue(object, r.name.c_str(), r.value.c_str(), 1) != 0) warn(ctx, r, 118);
        CR_free(DBclassExecProcedure(ctx, object, 15, 5, 2, args));
        return;
    }
    if (r.value.empty() && r.noEmpty) return;
    std::string bytes;
    if (!valueBytes(ctx, r, bytes)) return;
    int length = static_cast<int>(bytes.size());
    if (DBaddInfo(object, r.name.c_str(), bytes.data(), length, r.code)) return;
    if (!DBinfoElementOfObjectByName(object, r.name.c_str())) {
        warn(ctx, r, 118);
        return;
    }
    // The attribute exists: overwritten with FORCE, else when the user agrees.
    if (!r.force && !IOyesNo3(ctx, overwriteQuestion(), 0, 0, "..\\qtx", 311, 0)) return;
    if (!DBfindChangeInfoElement(object, r.name.c_str(), bytes.data(), length, r.code)) warn(ctx, r, 118);
}

} // namespace

TERVALO_EXPORT CommandResult AddAttribut(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "QTX", 1, MSG_HELP_CONSOLE);
        return 0;
    }
    Request r;
    r.noWarnings = SYShasSwitch(argc, argv, "NOWARNINGS") != 0;
    r.noEmpty = SYShasSwitch(argc, argv, "NOEMPTY") != 0;
    r.force = SYShasSwitch(argc, argv, "FORCE") != 0;
    if (const char* type = SYShasValueSwitchText(argc, argv, "DATATYPE"))
        for (const auto& t : kDataTypes)
            if (SYSstrcasecmp(type, t.name) == 0) r.code = t.code;
    if (SYShasSwitch(argc, argv, "VOLATIL")) r.code += kVolatile;
    bool selection = SYShasSwitch(argc, argv, "SELECTIONLIST") != 0;
    DBObject* object = nullptr;
    DBItem* given = nullptr;
    if (SYShasValueSwitchPointer(argc, argv, "ID", &given))
        object = DBcast<DBObject>(given);
    else
        object = DBgetOpenObject(ctx);
    if (!object && !selection) {
        warn(ctx, r, 104);
        return 104;
    }

    // Name and value.
    const char* label = SYShasValueSwitchText(argc, argv, "LBL");
    const char* text = SYShasValueSwitchText(argc, argv, "TXT");
    int32_t entry = 0;
    bool fromTable = SYShasValueSwitchLong(argc, argv, "QTX", &entry) > 0 && entry != 0;
    auto tableValue = [&] {
        char buffer[201];
        DBgetTexttabEntry(ctx, buffer, 200, entry);
        r.value = buffer;
        r.hasValue = true;
    };
    if (label || SYSgetNormalArg(argc, argv, 1)) {
        r.name = label ? label : SYSgetNormalArg(argc, argv, 1);
        const char* next = SYSgetNormalArg(argc, argv, label ? 1 : 2);
        if (text) {
            r.value = text;
            r.hasValue = true;
        } else if (SYShasValueSwitchText(argc, argv, "QTX")) {
            if (fromTable) tableValue();
        } else if (next) {
            r.value = next;
            r.hasValue = true;
        } else {
            r.hasValue = qtx_askValue(ctx, r.value, r.name, object);
        }
    } else {
        SYSmessageEx(ctx, "QTX", 2, MSG_REPORT, nullptr);
        char answer[201] = "";
        if (IOgetText(ctx, answer, 200) < 0 || !*answer) return 1;
        std::string line = answer;
        std::size_t blank = line.find(' ');
        r.name = line.substr(0, blank);
        if (fromTable) {
            tableValue();
        } else if (blank != std::string::npos) {
            r.value = line.substr(blank + 1);
            r.hasValue = true;
        } else {
            r.hasValue = qtx_askValue(ctx, r.value, r.name, object);
        }
    }
    if (r.name.empty()) return 1;
    r.pseudo = SYShasSwitch(argc, argv, "PSEUDO") || r.name[0] == '$';

    DBtransactionStartNamed(ctx, "AddAttribut");
    if (selection) {
        for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o))
            setOnSelected(ctx, o, r);
    } else if (r.hasValue) {
        setOnObject(ctx, object, r);
    } else if (DBInfo* e = DBinfoElementOfObjectByName(object, r.name.c_str())) {
        if (DBgetOpenElement(ctx) == e) DBsetOpenElement(ctx, nullptr);
    } else {
        warn(ctx, r, 118);
    }
    DBtransactionEnd(ctx);
    return 0;
}

TERVALO_EXPORT CommandResult AddAttribute(int argc, char** argv, WorkFile* ctx) {
    return AddAttribut(argc, argv, ctx);
}
