// The route cross-section's parameter set: switches, the ".PAR" file, prompts, defaults (in that order of
// precedence; a value given once is not replaced by a later source).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "construction/cross_section_params.h"
#include "support/files.h"

namespace {
// Fills one CrossSectionParameters, whose empty optionals mark the values still to be found.
// cons_gatherCrossSectionParameters runs the stages: it stores the switches, passes the opened
// file to cons_readCrossSectionFile, asks for essential values and then sets defaults. File lines
// and typed answers go through setValue, which picks the parser for a Key and leaves the slot
// empty when the text cannot be read, so a later stage can still fill it. The order of the stages
// matters, because the file reader and the prompts pass over filled slots and the last fallbacks
// copy values that the defaults have just ensured.
constexpr int kLineRoom = 1000;

bool blank(char c) { return c == ' ' || c == '\t'; }

// Items separated by commas, each a key or a range "low-high"; kept in the reverse of the written order.
CrossKeyList parseKeyList(const char* text) {
    // An item is cut to 19 characters and an empty one is skipped, so "10-20,,5" gives {5,5}
    // followed by {10,20}.
    CrossKeyList list;
    const char* p = text;
    while (*p) {
        const char* end = std::strchr(p, ',');
        std::size_t n = end ? static_cast<std::size_t>(end - p) : std::strlen(p);
        std::string item(p, std::min<std::size_t>(n, 19));
        p += n + (end ? 1 : 0);
        const char* s = cons_skipBlanks(item.c_str());
        if (!*s) continue;
        // The search starts behind the first character so that a leading minus stays part of the
        // low key: "-5" is the single key -5, and "-5--2" is the range -5 to -2.
        const char* dash = std::strchr(s + 1, '-');
        int low = std::atoi(s), high = dash ? std::atoi(dash + 1) : low;
        // cons_keyInList relies on low <= high, so "20-10" is stored as 10 to 20.
        if (low > high) std::swap(low, high);
        list.insert(list.begin(), CrossKeyRange{low, high});
    }
    return list;
}

// Only the start of the text has to be a number, so "500 mm" reads as 500. On failure v keeps its
// value.
bool readDouble(const char* text, double& v) { return std::sscanf(text, "%lf", &v) == 1; }
bool readInt(const char* text, int& v) { return std::sscanf(text, "%d", &v) == 1; }

void setSqdky(CrossSectionParameters& p, const char* text) {
    const char* s = cons_skipBlanks(text);
    // The mode keeps the sign as it was written, which the number alone cannot show: "+5" and "5"
    // both store 5, but with modes 3 and 1.
    p.sqdkyMode = *s == '-' ? 2 : *s == '+' ? 3 : 1;
    p.sqdky = std::atoi(s);
}

bool setSqlen(CrossSectionParameters& p, const char* text) {
    double first = 0;
    // Nothing in p is touched before the first number is read, so a failed call leaves the length
    // missing.
    if (!readDouble(text, first)) return false;
    const char* dash = std::strchr(text, '-');
    double second = 0;
    // "1500-2000" stores 1500 and 2000 with mode 2; "1500" and "1500-" store 1500 alone with mode
    // 1.
    if (dash && readDouble(dash + 1, second)) {
        p.sqlenMode = 2;
        p.sqlenLast = second;
    } else {
        p.sqlenMode = 1;
    }
    p.sqlen = first;
    return true;
}

enum class Key { SCALE, QDKY, WQDKY, SDKY, WSDKY, SQDKY, WQLEN, WSLEN, DIST, PREDIST, POSTDIST, TDIST, SQLEN,
                 LEITKEYS, KEYS, TEXT };
struct KeyName {
    const char* name;
    Key key;
};
// The order in which a key word is matched against the names: the first name it begins with wins.
constexpr KeyName kKeys[] = {{"SCALE", Key::SCALE}, {"QDKY", Key::QDKY},         {"WQDKY", Key::WQDKY},
                             {"SDKY", Key::SDKY},   {"WSDKY", Key::WSDKY},       {"SQDKY", Key::SQDKY},
                             {"WQLEN", Key::WQLEN}, {"WSLEN", Key::WSLEN},       {"DIST", Key::DIST},
                             {"PREDIST", Key::PREDIST}, {"POSTDIST", Key::POSTDIST}, {"TDIST", Key::TDIST},
                             {"SQLEN", Key::SQLEN}, {"LEITKEYS", Key::LEITKEYS}, {"KEYS", Key::KEYS},
                             {"TEXT", Key::TEXT}};

bool given(const CrossSectionParameters& p, Key k) {
    switch (k) {
    case Key::SCALE: return p.scale.has_value();
    case Key::QDKY: return p.qdky.has_value();
    case Key::WQDKY: return p.wqdky.has_value();
    case Key::SDKY: return p.sdky.has_value();
    case Key::WSDKY: return p.wsdky.has_value();
    case Key::SQDKY: return p.sqdky.has_value();
    case Key::WQLEN: return p.wqlen.has_value();
    case Key::WSLEN: return p.wslen.has_value();
    case Key::DIST: return p.dist.has_value();
    case Key::PREDIST: return p.predist.has_value();
    case Key::POSTDIST: return p.postdist.has_value();
    case Key::TDIST: return p.tdist.has_value();
    case Key::SQLEN: return p.sqlen.has_value();
    case Key::LEITKEYS: return p.leitkeys.has_value();
    case Key::KEYS: return p.keys.has_value();
    // Text definitions accumulate instead of filling one slot, so they never count as given.
    case Key::TEXT: return false;
    }
    return false;
}

// Reads one value into its key; false when it cannot be read (the key stays missing).
bool setValue(CrossSectionParameters& p, Key k, const char* text) {
    double d = 0;
    int i = 0;
    // The slot is assigned only after a successful read, because a filled optional counts as given
    // and would shut out the later sources.
    auto real = [&](std::optional<double>& slot) {
        if (!readDouble(text, d)) return false;
        slot = d;
        return true;
    };
    auto whole = [&](std::optional<int>& slot) {
        if (!readInt(text, i)) return false;
        slot = i;
        return true;
    };
    // Without this test a blank value would fill the keys whose parsers cannot fail: SQDKY would
    // become 0, and the key lists would be present but empty.
    if (!*cons_skipBlanks(text)) return false;
    switch (k) {
    case Key::SCALE: return real(p.scale);
    case Key::QDKY: return whole(p.qdky);
    case Key::WQDKY: return whole(p.wqdky);
    case Key::SDKY: return whole(p.sdky);
    case Key::WSDKY: return whole(p.wsdky);
    case Key::SQDKY: setSqdky(p, text); return true;
    case Key::WQLEN: return real(p.wqlen);
    case Key::WSLEN: return real(p.wslen);
    case Key::DIST: return real(p.dist);
    case Key::PREDIST: return real(p.predist);
    case Key::POSTDIST: return real(p.postdist);
    case Key::TDIST: return real(p.tdist);
    case Key::SQLEN: return setSqlen(p, text);
    case Key::LEITKEYS: p.leitkeys = parseKeyList(text); return true;
    case Key::KEYS: p.keys = parseKeyList(text); return true;
    case Key::TEXT: return false;
    }
    return false;
}

// Seven words, each ended by a blank, then the text in double quotes (a doubled quote stands for one).
bool parseText(const char* value, CrossTextDefinition& t) {
    // For example, 1 100-200 +5 3 0 250 0 "No. ""A""" gives side 1, the keys 100 to 200, dky "+5",
    // dka "3", a 0, b 250, literal 0 and the text No. "A".
    std::string words[7];
    const char* p = value;
    for (std::string& w : words) {
        const char* end = std::strchr(p, ' ');
        // Only a space ends a word here, not a tab; when none is left, words or the quoted text
        // are missing and the line is rejected.
        if (!end || end == p) return false;
        w.assign(p, static_cast<std::size_t>(end - p));
        p = end;
        while (*p == ' ')
            ++p;
    }
    if (*p != '"') return false;
    std::string text;
    for (++p;; ++p) {
        if (!*p) return false;
        if (*p == '"') {
            // A quote followed by a second one is taken as a character; a single one closes the
            // text, and whatever follows it on the line is ignored.
            if (p[1] != '"') break;
            ++p;
        }
        text += *p;
    }
    // All checks come before the first assignment to t, so a rejected line leaves the definition
    // untouched.
    if (words[2].size() > 7 || words[3].size() > 7) return false;
    t.side = std::atoi(words[0].c_str());
    t.keys = parseKeyList(words[1].c_str());
    t.dky = words[2];
    t.dka = words[3];
    t.a = std::atoi(words[4].c_str());
    t.b = std::atoi(words[5].c_str());
    t.literal = std::atoi(words[6].c_str());
    t.text = text;
    return true;
}

void badLine(WorkFile* ctx, int line) { SYSmessageEx(ctx, "QUP", 34, MSG_WARNING, nullptr, line); }

bool readLine(std::FILE* f, std::string& line) {
    line.clear();
    int c;
    // Tells an empty line, which still counts as a line, from the end of the file. A last line
    // without a newline is returned as well.
    bool any = false;
    while ((c = std::fgetc(f)) != EOF) {
        any = true;
        if (c == '\n') break;
        // Characters beyond kLineRoom are read and dropped, so the tail of an overlong line is not
        // taken for a line of its own and the line numbers stay right.
        if (c != '\r' && line.size() < static_cast<std::size_t>(kLineRoom)) line += static_cast<char>(c);
    }
    return any;
}

// A prompt with its offered value and one typed line; false for an empty answer or the end of input.
bool ask(WorkFile* ctx, int number, double offered, std::string& answer) {
    SYSmessageEx(ctx, "QUP", number, MSG_CONSOLE, nullptr, offered);
    char buffer[101] = "";
    // A false answer is no error for the caller: the parameter stays empty and gets its default
    // afterwards.
    if (IOgetText(ctx, buffer, sizeof buffer) <= 0) return false;
    answer = buffer;
    return !answer.empty();
}
} // namespace

const char* cons_skipBlanks(const char* text) noexcept {
    if (!text) return nullptr;
    // The terminating zero is no blank, so an all-blank text ends in a pointer to an empty string,
    // which callers test by looking at its first character.
    while (blank(*text))
        ++text;
    return text;
}

bool cons_keyInList(const CrossKeyList& list, int key) {
    // Both bounds belong to the range, and an empty list contains no key.
    for (const CrossKeyRange& r : list)
        if (r.low <= key && key <= r.high) return true;
    return false;
}

bool cons_readCrossSectionFile(WorkFile* ctx, std::FILE* file, CrossSectionParameters& p) {
    std::string line;
    // Blank lines and comment lines are counted too, so the number in a warning is the line's
    // position in the file.
    for (int number = 1; readLine(file, line); ++number) {
        const char* s = line.c_str();
        while (blank(*s) || *s == ':' || *s == '=')
            ++s;
        const char* wordEnd = s;
        while (*wordEnd && *wordEnd != ' ' && *wordEnd != ':' && *wordEnd != '=')
            ++wordEnd;
        std::string word(s, static_cast<std::size_t>(wordEnd - s));
        // A line whose first word begins with "!" is a comment.
        if (word.empty() || word[0] == '!') continue;
        const KeyName* match = nullptr;
        // The word only has to begin with the name, so "SCALEX" selects SCALE as well. The
        // comparison is case-sensitive, and a word shorter than the name does not match it.
        for (const KeyName& k : kKeys)
            if (word.compare(0, std::strlen(k.name), k.name) == 0) {
                match = &k;
                break;
            }
        if (!match) {
            badLine(ctx, number);
            continue;
        }
        // Separators may be mixed: "SCALE=500", "SCALE : 500" and "SCALE 500" all leave "500"
        // here.
        const char* value = wordEnd;
        while (blank(*value) || *value == ':' || *value == '=')
            ++value;
        // TEXT is handled before the test for given values because it may occur on many lines,
        // each adding a definition.
        if (match->key == Key::TEXT) {
            CrossTextDefinition t{};
            if (!parseText(value, t)) {
                badLine(ctx, number);
                continue;
            }
            // A definition with an empty text is dropped without a warning, and a file holding
            // only such definitions fails the check at the end.
            if (!t.text.empty()) p.texts.push_back(std::move(t));
            continue;
        }
        // A repeated key is passed over silently. A line that could not be read left its slot
        // empty, so a later line with the same key can still fill it.
        if (given(p, match->key)) continue;
        if (!setValue(p, match->key, value)) badLine(ctx, number);
    }
    if (p.texts.empty()) {
        SYSmessageEx(ctx, "QUP", 11, MSG_ERROR);
        return false;
    }
    return true;
}

int cons_gatherCrossSectionParameters(WorkFile* ctx, int argc, char** argv, CrossSectionParameters& p) noexcept {
    try {
        // Switches.
        double d = 0;
        int i = 0;
        if (SYShasValueSwitchDouble(argc, argv, "SCALE", &d)) p.scale = d;
        struct IntSwitch {
            const char* name;
            std::optional<int>* slot;
        };
        for (IntSwitch s : {IntSwitch{"QDKY", &p.qdky}, IntSwitch{"WQDKY", &p.wqdky}, IntSwitch{"SDKY", &p.sdky},
                            IntSwitch{"WSDKY", &p.wsdky}})
            if (SYShasValueSwitchInt(argc, argv, s.name, &i)) *s.slot = i;
        struct RealSwitch {
            const char* name;
            std::optional<double>* slot;
        };
        for (RealSwitch s : {RealSwitch{"WQLEN", &p.wqlen}, RealSwitch{"WSLEN", &p.wslen}, RealSwitch{"DIST", &p.dist},
                             RealSwitch{"PREDIST", &p.predist}, RealSwitch{"POSTDIST", &p.postdist},
                             RealSwitch{"TDIST", &p.tdist}})
            if (SYShasValueSwitchDouble(argc, argv, s.name, &d)) *s.slot = d;
        char text[256] = "";
        if (SYShasValueSwitchText(argc, argv, "SQDKY", text)) setSqdky(p, text);
        // The result can be ignored: an unreadable length leaves the slot empty for the file or
        // the prompt.
        if (SYShasValueSwitchText(argc, argv, "SQLEN", text)) setSqlen(p, text);
        if (SYShasValueSwitchText(argc, argv, "LEITKEYS", text)) p.leitkeys = parseKeyList(text);
        if (SYShasValueSwitchText(argc, argv, "KEYS", text)) p.keys = parseKeyList(text);
        p.noSelObj = SYShasSwitch(argc, argv, "NOSELOBJ") != 0;

        // The parameter file.
        char name[256] = "";
        if (!SYShasValueSwitchText(argc, argv, "PARFILE", name) || !*name) {
            for (;;) {
                SYSmessageEx(ctx, "QUP", 12, MSG_CONSOLE);
                // The end of input declines: asking again could never be answered.
                if (IOgetText(ctx, name, sizeof name) < 0) return 0;
                if (*cons_skipBlanks(name)) break;
                // After a blank name, only the answer 1 leads back to the question for the name;
                // any other ends the run as declined.
                if (IOyesNo2(ctx, "QUP", 13, 1, 0) != 1) return 0;
            }
        }
        char opened[UTIL_PATH_SIZE] = "";
        std::FILE* f = util_openInVariableDir(ctx, cons_skipBlanks(name), "r", "PLM$PARAMETER", ".PAR",
                                              static_cast<const char*>(nullptr), opened);
        if (!f) {
            SYSmessageEx(ctx, "QUP", 10, MSG_ERROR, nullptr, name);
            return -1;
        }
        bool read = cons_readCrossSectionFile(ctx, f, p);
        // The file is closed before the result is looked at, so both outcomes release it.
        std::fclose(f);
        if (!read) return -1;

        // Prompts for the essential values still missing.
        std::string answer;
        // An unreadable answer is not asked for again; setValue leaves the slot empty and the
        // default below takes over. The same holds for the five prompts that follow.
        if (!p.scale && ask(ctx, 14, 500.0, answer)) setValue(p, Key::SCALE, answer.c_str());
        if (!p.keys && ask(ctx, 15, 1000.0, answer)) setValue(p, Key::KEYS, answer.c_str());
        if (!p.qdky && ask(ctx, 16, 0.0, answer)) setValue(p, Key::QDKY, answer.c_str());
        if (!p.wqlen && ask(ctx, 17, 1000.0, answer)) setValue(p, Key::WQLEN, answer.c_str());
        if (!p.sqlen && ask(ctx, 18, 1500.0, answer)) setValue(p, Key::SQLEN, answer.c_str());
        if (!p.dist && ask(ctx, 19, 500.0, answer)) setValue(p, Key::DIST, answer.c_str());

        // Defaults, each announced.
        bool announced = false;
        auto announce = [&](int number, double value) {
            // Message 20 introduces the list of defaults, so it appears once, before the first of
            // them, and not at all when nothing was missing.
            if (!announced) SYSmessageEx(ctx, "QUP", 20, MSG_CONSOLE);
            announced = true;
            SYSmessageEx(ctx, "QUP", number, MSG_CONSOLE, nullptr, value);
        };
        if (!p.scale) {
            PlanSettings ps{};
            DBPlan* plan = DBgetOpenPlan(ctx);
            // The open plan's scale is preferred, but only when its settings could be read and the
            // scale is positive; otherwise 500 is used.
            p.scale = plan && DBreturnPlanSettings(plan, &ps, 1) == 0 && ps.scale > 0 ? ps.scale : 500.0;
            announce(21, *p.scale);
        }
        if (!p.keys) {
            p.keys = CrossKeyList{{1000, 1000}};
            announce(22, 1000.0);
        }
        if (!p.qdky) {
            p.qdky = 0;
            announce(23, 0.0);
        }
        if (!p.wqlen) {
            p.wqlen = 1000.0;
            announce(24, 1000.0);
        }
        if (!p.sqlen) {
            p.sqlen = 1500.0;
            // The mode has to be set along with the value, since 0 would still mean that no length
            // is present.
            p.sqlenMode = 1;
            announce(25, 1500.0);
        }
        if (!p.dist) {
            p.dist = 500.0;
            announce(26, 500.0);
        }
        // The order matters from here on, because WSDKY falls back on SDKY, which may itself have
        // come from QDKY. With QDKY 3 alone all four become 3; with SDKY 5 given as well, WSDKY
        // becomes 5.
        if (!p.wqdky) p.wqdky = *p.qdky;
        if (!p.sdky) p.sdky = *p.qdky;
        if (!p.wsdky) p.wsdky = *p.sdky;
        if (!p.wslen) p.wslen = *p.wqlen;
        if (!p.predist) p.predist = *p.dist;
        if (!p.postdist) p.postdist = *p.dist;
        if (!p.tdist) p.tdist = 0.0;
        // A complete set can still lack SQDKY and LEITKEYS, which have no default, so users of the
        // set must test them.
        return 1;
    } catch (...) {
        // The function is noexcept, so an exception from growing a string or list would end the
        // program if it were not turned into a failure here.
        return -1;
    }
}
