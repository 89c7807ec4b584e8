// Enquiry themes: a theme is a start command file and an optional stop file in the folder "Themen" of the
// batch directory, an application's own files ("<application>-<theme>") taking the place of the generic ones.
// EXEC PLANART_THEMA runs the stop file of the current theme and the start file of the new one as one
// generated command sequence; SETUP PLANART_THEMA_COPY copies a theme's files under a new name, rewriting the
// lines that name the theme.
//
// Theme names go into a command sequence and into file names: a name that could leave its word (a double
// quote, a line break) or its folder (a slash, a backslash) is refused.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ausk.h"
#include "support/files.h"

namespace ausk {
namespace {

constexpr int kBatch = 14; // the standard directory of "PLM$BATCH"

bool usableName(const std::string& name) {
    if (name.empty()) return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f || c == '"' || c == '/' || c == '\\') return false;
    return name != "." && name != "..";
}

std::string bar(std::string s, char from, char to) {
    for (char& c : s)
        if (c == from) c = to;
    return s;
}

std::string lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool containsNoCase(const std::string& text, const std::string& part) {
    return lower(text).find(lower(part)) != std::string::npos;
}

// The full path of a file of the batch directory.
std::string batchPath(WorkFile* ctx, const std::string& file) {
    char batch[CORE_PATH_MAX] = "";
    char path[CORE_PATH_MAX] = "";
    DBgetVariableText(ctx, "PLM$BATCH", batch, "", 8);
    if (SYSfullPath("PLM$BATCH", "", file.c_str(), ".CMD", path, DBgetPath(kBatch), batch, 0, sizeof path) != 0)
        return "";
    return path;
}

// One rewritten line of a theme file, or the line itself.
std::string rewrite(const std::string& line, const std::string& type, const std::string& theme, bool start,
                    const std::string& menu20) {
    std::string head = "InitializeParameter Auskunft.Planarten." + type + ".Thema";
    if (start && line.size() >= head.size() && SYSstrncasecmp(line.c_str(), head.c_str(), head.size()) == 0)
        return "InitializeParameter \"Auskunft.Planarten." + type + ".Thema\" \"" + theme + "\"\n";
    const char* checks = start ? " 1 1" : " 0 1";
    if (containsNoCase(line, "io_checkDialogEntry") && containsNoCase(line, "Themen"))
        return bar("io_checkDialogEntry -2 \"Themen|" + theme + "\"" + checks, '!', '|') + "\n";
    if (containsNoCase(line, "io_checkDialogEntry") && line.find("AUSKUNFT_MSG 20") != std::string::npos)
        return bar("io_checkDialogEntry -2 s_concat(Message(AUSKUNFT_MSG 20 /RETURN) \"|" + theme + "\")" + checks,
                   '!', '|') +
               "\n";
    (void)menu20;
    return line;
}

// Copies a theme file line by line; false when the target cannot be made.
bool copyFile(std::FILE* in, const std::string& target, const std::string& type, const std::string& theme,
              bool start) {
    std::FILE* out = util_openOnSearchPath(target.c_str(), "w", 0, nullptr);
    if (!out) return false;
    char buf[1000];
    bool ok = true;
    while (std::fgets(buf, sizeof buf, in)) {
        std::string line = rewrite(buf, type, theme, start, "");
        ok = std::fputs(line.c_str(), out) >= 0 && ok;
    }
    ok = std::fclose(out) == 0 && ok;
    return ok;
}

} // namespace

CommandResult ausk_startTheme(int argc, char** argv, WorkFile* ctx) {
    std::string theme = argv[2];
    bool temp = argc > 3 && ausk_sameName(argv[3], "TEMP");
    if (!usableName(theme)) {
        SYSmessageEx(ctx, "AuskunftWorkproc", 4, MSG_ERROR, nullptr, theme.c_str());
        return 1;
    }
    const std::string esc = "\x1b";
    // The Part's lines ask s_isValidCommand and c_activeApplication inside c_if texts; a console c_if runs its
    // text as a command line, so the file names are resolved here and only the files that exist are called.
    std::string app;
    if (CommandResult r = SYSdispatchBefehl(ctx, "c_activeApplication"); CR_isText(r)) {
        app = CR_text(r);
        CR_free(r);
    }
    auto file = [](const std::string& name) { return "@\"themen\\" + name + "\""; };
    auto exists = [&](const std::string& line) {
        int unknown = 0;
        CommandResult r = SYSdispatchBefehlDirect(ctx, ("s_isValidCommand " + line).c_str(), &unknown);
        long valid = CR_isText(r) ? std::atol(CR_text(r)) : CR_number(r);
        CR_free(r);
        return !unknown && valid != 0;
    };
    std::string s;
    if (!temp) {
        std::string current = ausk_text(ctx, "Auskunft.CurrentThema");
        if (usableName(current)) {
            if (!app.empty() && exists(file(app + "-" + current + "-Stop")))
                s += esc + file(app + "-" + current + "-Stop") + "\n";
            else if (exists(file(current + "-Stop")))
                s += esc + file(current + "-Stop") + "\n";
        }
    }
    if (!app.empty() && exists(file(app + "-" + theme)))
        s += esc + file(app + "-" + theme) + "\n";
    else
        s += esc + file(theme) + "\n";
    if (!temp) s += esc + "InitializeParameter Auskunft.CurrentThema \"" + theme + "\"\n";
    s = bar(s, '|', '!');
    if (ausk_trace(ctx)) IOwprintf(DBgetIOpipes(ctx), "%s", s.c_str());
    ausk_runSequence(ctx, s);
    ausk_applySelections(argc, argv, ctx);
    return 0;
}

void ausk_copyTheme(WorkFile* ctx, const std::string& type, const std::string& source, const std::string& target) {
    std::string listName = "Auskunft.Planarten." + type + ".Themenliste";
    if (!usableName(source) || !usableName(target)) {
        SYSmessageEx(ctx, "AuskunftWorkproc", 4, MSG_ERROR, nullptr, usableName(source) ? target.c_str()
                                                                                       : source.c_str());
        return;
    }
    std::string list = bar(ausk_text(ctx, listName), '|', '!');
    std::string from = bar(source, '|', '!'), to = bar(target, '|', '!');
    bool hasSource = false, hasTarget = false;
    for (const std::string& item : ausk_items(list)) {
        if (ausk_sameName(item, from)) hasSource = true;
        if (ausk_sameName(item, to)) hasTarget = true;
    }
    if (!hasSource) {
        ausk_info(ctx, "Thema existiert nicht", "Auskunft");
        return;
    }
    if (hasTarget) {
        ausk_info(ctx, "Thema existiert bereits", "Auskunft");
        return;
    }
    list += "," + to;
    DBsetVariableText(ctx, listName.c_str(), bar(list, '!', '|').c_str(), 8);

    std::FILE* in = util_openOnSearchPath(batchPath(ctx, "Themen\\" + source + ".cmd").c_str(), "r", 0, nullptr);
    if (!in) {
        ausk_info(ctx, "Themendatei konnte nicht gelesen werden", "Fehler");
        return;
    }
    bool made = copyFile(in, batchPath(ctx, "Themen\\" + target + ".cmd"), type, target, true);
    std::fclose(in);
    if (!made) {
        ausk_info(ctx, "Themendatei konnte nicht erzeugt werden", "Fehler");
        return;
    }
    in = util_openOnSearchPath(batchPath(ctx, "Themen\\" + source + "-Stop.cmd").c_str(), "r", 0, nullptr);
    if (!in) return;
    made = copyFile(in, batchPath(ctx, "Themen\\" + target + "-Stop.cmd"), type, target, false);
    std::fclose(in);
    if (!made) ausk_info(ctx, "Themen-Stopdatei konnte nicht erzeugt werden", "Fehler");
}

} // namespace ausk
