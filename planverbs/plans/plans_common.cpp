// Shared routines of the plan commands.
#include "plans/plans_common.h"

#include <limits.h>
#include <stdlib.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/conv/conv.h"
#include "support/planframes.h"

namespace tervalo::plans {

// Supplies the plan commands with text helpers, folder paths and converter lookups. Paths are
// built in steps: variableDirectory gives a base ending in a slash, underRoot joins a relative
// part by text alone, and insideTree adds the check against the real folders on disk.
// planDirectory uses the first two steps only. Failure shows as an empty string or false, which
// callers have to test before using a path.
std::string slashes(std::string text) {
    for (auto& c : text)
        if (c == '\\') c = '/';
    return text;
}

std::string upper(std::string text) {
    // The cast to unsigned char is needed because toupper is undefined for negative char values,
    // as letters beyond ASCII can have.
    for (auto& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Empty parts are dropped, so "a//b/" gives "a" and "b".
std::vector<std::string> split(const std::string& text, const char* separators) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // The start may equal the length after a closing separator; substr is still valid there and
    // gives an empty part.
    while (start <= text.size()) {
        std::size_t e = text.find_first_of(separators, start);
        std::string part = text.substr(start, e == std::string::npos ? std::string::npos : e - start);
        if (!part.empty()) out.push_back(part);
        if (e == std::string::npos) break;
        start = e + 1;
    }
    return out;
}

std::string variableDirectory(WorkFile* ctx, const char* variable, int baseKind) {
    char result[CORE_PATH_MAX];
    result[0] = 0;
    if (!variable || !*variable) {
        SYSstrlcpy(result, DBgetPath(baseKind), sizeof result);
    } else {
        char value[CORE_PATH_MAX];
        DBgetVariableText(ctx, variable, value, "", 8);
        // If no full path can be formed, the variable's value is used as it stands.
        if (SYSfullPath(variable, "", "", "", result, DBgetPath(baseKind), value, 0) != 0)
            SYSstrlcpy(result, value, sizeof result);
    }
    std::string d = slashes(result);
    // An empty result stays empty, since a slash added to it would name the root folder.
    if (!d.empty() && d.back() != '/') d += '/';
    return d;
}

bool pathVariableSet(WorkFile* ctx, const char* variable) {
    if (!variable || !*variable) return false;
    // The core's standard path variables have a folder of the installation without being set.
    static const char* const kStandard[] = {
        "PLM$DBB",        "PLM$RASTER",     "PLM$PARAMETER",   "PLM$TABLES_CHECK",   "PLM$TABLES_TOOL",
        "PLM$TABLES_SIG", "PLM$TABLES_SYM", "PLM$TABLES_HEA",  "PLM$TABLES_DLT",     "PLM$TABLES_CHAR",
        "PLM$TABLES_TEX", "PLM$TABLES_RPO", "PLM$TABLES_ATX",  "PLM$TABLES_CLASSES", "PLM$BATCH",
        "PLM$MENUE",      "PLM$REPORT",     "PLM$PLOTFILES",   "PLM$RESULT",         "PLM$DATABASE",
        "PLM$DATA",       "PLM$DATA_OUT",   "PLM$DATA_EXTERN", "PLM$WORKFILE",       "PLM$BITMAP",
        "PLM$WWW",        "PLM$DOC",        "PLM$HELP",        "PLM$TABLES_LIB",     "PLM$TABLES_DETAIL"};
    for (const char* name : kStandard)
        if (SYSstrcasecmp(name, variable) == 0) return true;
    // The default is a text that stands for "not set", so a variable set to an empty text still
    // counts as set.
    static const char kUnset[] = "\x01";
    char* v = DBgetVariableTextLong(ctx, variable, kUnset, 8);
    bool set = v && std::strcmp(v, kUnset) != 0;
    Free(v);
    return set;
}

std::string planDirectory(WorkFile* ctx, const char* layer) {
    std::string d = variableDirectory(ctx, "PLM$DBB");
    if (layer && *layer) {
        std::string joined;
        // A layer with a ".." part gives an empty result. On success joined holds at least the
        // layer's own text, so back() below is valid.
        if (!underRoot(d, layer, joined)) return std::string();
        d = joined;
        if (d.back() != '/') d += '/';
    }
    return d;
}

std::string askFormat(WorkFile* ctx, const char* section, int number) {
    SYSmessageShow(ctx, section, number);
    std::string line, names;
    const ConverterDescriptor* head = DBgetConvertProcedures(ctx, nullptr);
    for (const ConverterDescriptor* d = head; d; d = d->next) {
        if (d->name && *d->name) names += std::string(d->name) + "\n";
        // Entries are joined by "/" and the last ends in ":", so converters AA and BB without
        // descriptions show as "AA/BB:". An entry longer than 255 characters is cut in the shown
        // line, not in the choices.
        char entry[256];
        std::snprintf(entry, sizeof entry, "%s%s%s%s", d == head ? "" : "/", d->name ? d->name : "",
                      d->description ? d->description : "", d->next ? "" : ":");
        line += entry;
    }
    IOwprintf(DBgetIOpipes(ctx), "%s\n", line.c_str());
    // The formats are the choices of the question.
    IOnextAnswerKind(ctx, "choice", names.c_str());
    char answer[101];
    // Ended input and an empty line both give an empty string; other answers come back as typed,
    // without a check against the list.
    if (IOgetText(ctx, answer, sizeof answer) < 0) return std::string();
    return answer;
}

int layerOfFolder(WorkFile* ctx, const char* folder, const char* registerPath) {
    int n = cmdlib_openGdvLayer(folder, nullptr, ctx, registerPath);
    // Only the number 150 needs confirming; other results are passed on unchanged.
    if (n != 150) return n;
    std::string last = slashes(folder ? folder : "");
    while (!last.empty() && last.back() == '/')
        last.pop_back();
    std::size_t cut = last.find_last_of('/');
    if (cut != std::string::npos) last = last.substr(cut + 1);
    // A last folder part of digits and blanks, or none at all, is accepted without comparing
    // names.
    if (last.find_first_not_of("0123456789 ") == std::string::npos) return n;
    // Otherwise layer 150 must bear the folder's name: for ".../roads" a record named "ROADS"
    // confirms 150, a different name gives 0.
    GdvLayer rec{};
    if (DBgdvReturnLayer(ctx, 150, &rec, 1, registerPath) != 0 || SYSstrcasecmp(rec.name, last.c_str()) != 0)
        return 0;
    return n;
}

// True does not mean that the result lies below root: a path starting with a slash or a drive such
// as "c:" is handed back as it is. insideTree makes that test.
bool underRoot(const std::string& root, const std::string& relative, std::string& out) {
    std::string r = slashes(relative);
    if (!r.empty() && (r[0] == '/' || (r.size() > 1 && r[1] == ':'))) {
        out = r;
        return true;
    }
    std::string base = slashes(root);
    if (!base.empty() && base.back() != '/') base += '/';
    // Whole parts are compared, so "a..b" passes while "a/../b" is refused.
    for (const auto& part : split(r, "/"))
        if (part == "..") return false;
    out = base + r;
    return true;
}

namespace {

// The real path of a native path: the longest part that exists resolved, the rest appended as it is; empty
// when a part that does not exist is "." or "..", whose meaning would depend on what is created later.
std::string realForm(const std::string& native) {
    // Works upwards until a part exists: if /data links to /mnt/d, then "/data/new/x" fails twice,
    // "/data" resolves, and the result is "/mnt/d/new/x".
    char real[PATH_MAX];
    if (::realpath(native.c_str(), real)) return real;
    std::string p = native;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    std::size_t cut = p.find_last_of('/');
    if (cut == std::string::npos) return std::string();
    std::string last = p.substr(cut + 1);
    if (last.empty() || last == "." || last == "..") return std::string();
    std::string parent = realForm(cut == 0 ? std::string("/") : p.substr(0, cut));
    if (parent.empty()) return std::string();
    // The root already ends in a slash, and adding another would spoil the prefix comparison in
    // insideTree.
    return parent == "/" ? "/" + last : parent + "/" + last;
}

} // namespace

bool insideTree(const std::string& root, const std::string& path, std::string& canonical) {
    std::string joined;
    if (!underRoot(root, path, joined)) return false;
    char native[CORE_PATH_MAX];
    char nativeRoot[CORE_PATH_MAX];
    if (SYSresolvePath(joined.c_str(), native, sizeof native, 0) != 0 ||
        SYSresolvePath(slashes(root).c_str(), nativeRoot, sizeof nativeRoot, 0) != 0)
        return false;
    std::string r = realForm(nativeRoot), c = realForm(native);
    if (r.empty() || c.empty()) return false;
    // The slash after the root keeps "/data/plans2" from passing as part of "/data/plans". The
    // root folder itself is accepted, and "/" is exempt because no path would begin with "//".
    if (r != "/" && c != r && c.rfind(r + "/", 0) != 0) return false;
    // Set only on success; callers must not read it after false.
    canonical = c;
    return true;
}

bool isPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos;
}

// Removes the ending only if it belongs to the converter: "a.b.shp" becomes "a.b" for a converter
// named SHP, while "a.b" stays whole. A name such as ".shp" is kept, since nothing would remain.
std::string planNameOfFile(const std::string& file, const ConverterDescriptor* d) {
    std::size_t dot = file.find_last_of('.');
    if (dot == std::string::npos || dot == 0 || !d) return file;
    std::string ext = file.substr(dot + 1);
    if (d->name && SYSstrcasecmp(ext.c_str(), d->name) == 0) return file.substr(0, dot);
    if (d->extensions)
        for (const auto& e : split(d->extensions, ";"))
            if (SYSstrcasecmp(ext.c_str(), e.c_str()) == 0) return file.substr(0, dot);
    return file;
}

bool isSilent(WorkFile* ctx, int argc, char** argv) {
    return (getEcho(ctx) & ECHO_SILENT) || SYShasSwitch(argc, argv, "SILENT");
}

} // namespace tervalo::plans
