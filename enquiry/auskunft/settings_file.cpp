// The enquiry settings files: "AuskunftWorkproc SAVE" writes the enquiry's variables as a command file of
// "InitializeParameter" lines, which sets them again when it runs. "SAVE" alone writes every variable whose
// name begins "Auskunft." into "AuskConf.cmd" of the batch directory (replaced, the old file kept as backup
// generations); "SAVE <type>" rewrites the existing "once\Settings<type>.cmd" with the variables of that plan
// type and the lines that run its site extension.
//
// A value is written whole with its backslashes, quotes, line breaks and bytes 255 escaped, so the file
// gives back the exact text. A name is written as a command word: one that holds a double quote, a slash or
// a control character cannot be, and is left out with a warning rather than written into the file, where it
// would change what the file runs.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "ausk.h"
#include "support/files.h"

namespace ausk {
namespace {

constexpr int kBatch = 14; // the standard directory of "PLM$BATCH"

bool writableName(const std::string& name) {
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F || c == '"' || c == '/') return false;
    return !name.empty();
}

struct Variable {
    std::string name, value;
};

bool variableOf(DBInfo* e, Variable& out) {
    InfoSettings r{}; // no buffers: the core hands out copies of the name and the whole value
    if (DBreturnInfoSettings(e, &r, 1) != 0) return false;
    out.name = r.name ? r.name : "";
    std::size_t length = r.valueLength;
    const char* value = static_cast<const char*>(r.value);
    while (length > 0 && value && value[length - 1] == '\0')
        --length;
    out.value.assign(value ? value : "", value ? length : 0);
    Free(r.name);
    Free(r.value);
    return true;
}

} // namespace

std::string ausk_valueToken(const std::string& value) {
    std::string t = "\"VALUE/";
    for (unsigned char c : value) {
        switch (c) {
        case '\\':
            t += "\\\\";
            break;
        case '"':
            t += "\"\"";
            break;
        case '\n':
            t += "\\n";
            break;
        case '\r':
            t += "\\r";
            break;
        case 0xFF:
            t += "\\377";
            break;
        default:
            t += static_cast<char>(c);
        }
    }
    return t + "\"";
}

int ausk_saveSettings(WorkFile* ctx, const char* planType) {
    bool forType = planType && *planType;
    std::string prefix = forType ? std::string("Auskunft.Planarten.") + planType + "." : "Auskunft.";
    std::string file = forType ? std::string("once\\Settings") + planType + ".cmd" : "AuskConf.cmd";
    const char* mode = forType ? "r+" : "w";
    char batch[CORE_PATH_MAX] = "";
    char path[CORE_PATH_MAX] = "";
    DBgetVariableText(ctx, "PLM$BATCH", batch, "", 8);
    std::FILE* f = nullptr;
    if (SYSfullPath("PLM$BATCH", "", file.c_str(), ".CMD", path, DBgetPath(kBatch), batch, 0, sizeof path) ==
        0) {
        int generations = forType ? 0 : DBgetVariableLong(ctx, "SYSTEM.fileGenerations", 1, 8);
        f = util_openOnSearchPath(path, mode, generations, nullptr);
    }
    if (!f) {
        IOinformation(DBgetIOpipes(ctx), "Datei konnte nicht erzeugt werden", "Fehler", 0, "", 0);
        return 1;
    }
    bool trace = (getEcho(ctx) & ECHO_VERBOSE) != 0;
    std::string text = "\n";
    DBObject* store = DBgetInitial(ctx, 8);
    for (DBInfo* e = store ? DBfirstInfoElementOfObject(store) : nullptr; e;
         e = DBnextInfoElementOfObject(e)) {
        Variable v;
        if (!variableOf(e, v) || v.name.size() < prefix.size() ||
            SYSstrncasecmp(v.name.c_str(), prefix.c_str(), prefix.size()) != 0)
            continue;
        if (!writableName(v.name)) {
            SYSmessageEx(ctx, "AuskunftWorkproc", 3, MSG_WARNING, nullptr, v.name.c_str());
            continue;
        }
        if (trace) IOwprintf(DBgetIOpipes(ctx), "%10s %s\n", v.name.c_str(), v.value.c_str());
        bool quoted = v.name.find(' ') != std::string::npos;
        text += std::string("InitializeParameter ") + (quoted ? "\"" : "") + v.name + (quoted ? "\"" : "") +
                " " + ausk_valueToken(v.value) + "\n";
    }
    text += "\n";
    if (forType) {
        std::string t = planType;
        text += "c_if \"s_isValidCommand( s_concat(@hidden\\Settings\\" + t +
                "- GetEnvironment(ArtConfig /return )))\"\n";
        text += "  Exec s_concat(@hidden\\Settings\\" + t + "- GetEnvironment(ArtConfig /return ))\n";
        text += "c_endIf\n";
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size() && std::fflush(f) == 0;
    long end = std::ftell(f);
    if (ok && end >= 0) ok = ftruncate(fileno(f), end) == 0;
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        IOinformation(DBgetIOpipes(ctx), "Datei konnte nicht erzeugt werden", "Fehler", 0, "", 0);
        return 1;
    }
    return 0;
}

} // namespace ausk
