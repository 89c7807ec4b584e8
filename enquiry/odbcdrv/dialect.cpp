// Statement rewriting per DBMS family. Oracle, the desktop file databases and SQL Server each get a fixed set
// of textual rules; PostgreSQL, SQLBase and unknown systems get the statement unchanged. Words compare
// without case; every search works on the current text, so offsets stay valid after each replacement.
#include "dialect.h"

#include <cctype>
#include <strings.h>

#include <cstring>

namespace odbcdrv {

namespace {

constexpr auto npos = std::string::npos;

// A comma counts as a separator here, so a word in a column list is still found. An opening
// parenthesis does not count, so a word right behind "(" has no word boundary before it.
bool isSep(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',';
}
// Same set as isSep without the comma: nextToken must stop on a comma, since a comma ends a column
// definition.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool isIdent(char c) {
    // The cast matters because isalnum is undefined for negative char values, which bytes of UTF-8
    // text can be.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

bool equalAt(const std::string& text, std::size_t pos, std::string_view word) {
    // The length test comes first so that the comparison cannot read past the text. `pos` must be
    // a real offset, because npos plus the word length would wrap around; tokenIs filters npos out
    // before it calls.
    if (pos + word.size() > text.size()) return false;
    return strncasecmp(text.data() + pos, word.data(), word.size()) == 0;
}

std::size_t findNoCase(const std::string& text, std::string_view word, std::size_t from) {
    for (std::size_t i = from; i + word.size() <= text.size(); ++i)
        if (equalAt(text, i, word)) return i;
    return npos;
}

bool hasWord(const std::string& text, std::string_view word) {
    return findWord(text, word) != npos;
}

// The first character after `pos` that is not a blank; npos at the end.
std::size_t nextToken(const std::string& text, std::size_t pos) {
    // The character at `pos` itself counts: if it is no blank, `pos` comes back unchanged.
    while (pos < text.size() && isBlank(text[pos]))
        ++pos;
    return pos < text.size() ? pos : npos;
}

// Compares a prefix, not a whole word, so "CONSTR" accepts CONSTRAINT. Taking npos as "no match"
// lets callers pass the result of nextToken straight on.
bool tokenIs(const std::string& text, std::size_t pos, std::string_view prefix) {
    return pos != npos && equalAt(text, pos, prefix);
}

// Replaces every occurrence of `from` outside literals. With `wordStart`, an occurrence must not continue an
// identifier ("varchar(" is no "char(").
void replaceOutsideLiterals(std::string& text, std::string_view from, std::string_view to, bool caseBlind,
                            bool wordStart) {
    std::size_t i = 0;
    while (i + from.size() <= text.size()) {
        bool hit = caseBlind ? equalAt(text, i, from) : text.compare(i, from.size(), from) == 0;
        if (hit && wordStart && i > 0 && isIdent(text[i - 1])) hit = false;
        // The quote test runs only on a hit because it scans from the start of the text. It reads
        // the already changed text, so `i` and the quotes it counts belong together.
        if (hit && !insideLiteral(text, i)) {
            text.replace(i, from.size(), to);
            // Goes on behind the inserted text, so a replacement is never searched again.
            i += to.size();
        } else {
            ++i;
        }
    }
}

// Every word start of `word` from `from` on becomes `to`.
void replaceWordStarts(std::string& text, std::string_view word, std::string_view to, std::size_t from) {
    std::size_t p = findWordStart(text, word, from);
    while (p != npos) {
        text.replace(p, word.size(), to);
        // Searching behind the replacement keeps the loop finite even if `to` contained `word`.
        p = findWordStart(text, word, p + to.size());
    }
}

// "[name]" or the quotes around a name after VIEW become blanks.
void unbracketView(std::string& text, bool quotesToo) {
    std::size_t v = findWord(text, "VIEW");
    if (v == npos) return;
    std::size_t nt = nextToken(text, v + 4);
    if (nt == npos) return;
    if (text[nt] == '[') {
        // Brackets are overwritten rather than erased, so the length of the text stays the same
        // and offsets found earlier remain valid: "VIEW [v] AS" becomes "VIEW  v  AS".
        text[nt] = ' ';
        std::size_t close = text.find(']', nt);
        if (close != npos) text[close] = ' ';
    } else if (quotesToo && text[nt] == '"') {
        std::size_t open = nt;
        while (open < text.size() && text[open] == '"')
            ++open;
        // Counts the quotes on both sides of the name, as the name may arrive with several of
        // them, such as ""v"".
        std::size_t openRun = open - nt;
        std::size_t close = text.find('"', open);
        if (close == npos) return;
        std::size_t closeRun = 0;
        while (close + closeRun < text.size() && text[close + closeRun] == '"')
            ++closeRun;
        // Quotes go in pairs from the name outward, as many as both sides have. With three in
        // front and one behind, only the innermost pair is blanked.
        std::size_t pairs = openRun < closeRun ? openRun : closeRun;
        for (std::size_t k = 0; k < pairs; ++k) {
            text[open - 1 - k] = ' ';
            text[close + k] = ' ';
        }
    }
}

void removeAddColumn(std::string& text, std::size_t from) {
    std::size_t a = findWord(text, "ADD", from);
    if (a == npos) return;
    // The 3 is the length of ADD. Only the keyword is erased and the blanks around it stay: "ADD
    // COLUMN x" becomes "ADD  x".
    std::size_t nt = nextToken(text, a + 3);
    if (tokenIs(text, nt, "COLUMN")) text.erase(nt, 6);
}

// id INTEGER PRIMARY KEY AUTOINCREMENT -> id + blanks + AUTOINCREMENT PRIMARY KEY.
void moveAutoincrement(std::string& text, std::size_t from) {
    // The cheap test first: without AUTOINCREMENT nothing can move. After that, each keyword has
    // to follow the one before with only blanks between; any other order leaves the text as it is.
    if (findWord(text, "AUTOINCREMENT", from) == npos) return;
    std::size_t i = findWord(text, "INTEGER", from);
    if (i == npos) return;
    std::size_t n1 = nextToken(text, i + 7);
    if (!tokenIs(text, n1, "PRIMARY")) return;
    std::size_t n2 = nextToken(text, n1 + 7);
    if (!tokenIs(text, n2, "KEY")) return;
    std::size_t n3 = nextToken(text, n2 + 3);
    if (!tokenIs(text, n3, "AUTOINCREMENT")) return;
    // Edits run from right to left so that the smaller offsets stay valid. In "id INTEGER PRIMARY
    // KEY AUTOINCREMENT" the offsets are i=3, n1=11, n2=19 and n3=23; the result is "id", four
    // blanks and "AUTOINCREMENT PRIMARY KEY".
    text.replace(n3, 13, "AUTOINCREMENT PRIMARY KEY");
    text.erase(n2, 3);
    text.erase(n1, 7);
    text.erase(i, 7);
}

// NUMBER(p) -> INTEGER, NUMBER(p,s) -> DOUBLE; without parentheses `bare` (none: unchanged).
void replaceNumberType(std::string& text, std::string_view word, std::size_t from, const char* bare) {
    std::size_t p = findWordStart(text, word, from);
    while (p != npos) {
        std::size_t nt = nextToken(text, p + word.size());
        // Default for the case that nothing is replaced, such as a missing ")" or no `bare`: the
        // search still moves on past the word.
        std::size_t next = p + word.size();
        if (nt != npos && text[nt] == '(') {
            std::size_t close = text.find(')', nt);
            if (close != npos) {
                std::size_t comma = text.find(',', nt);
                // The comma must lie before the closing parenthesis. In "a NUMBER(5), b
                // NUMBER(7,2)" the first comma follows the ")", so `a` becomes INTEGER, while `b`
                // has its comma inside and becomes DOUBLE.
                const char* to = comma != npos && comma < close ? "DOUBLE" : "INTEGER";
                text.replace(p, close + 1 - p, to);
                next = p + std::char_traits<char>::length(to);
            }
        } else if (bare) {
            text.replace(p, word.size(), bare);
            next = p + std::char_traits<char>::length(bare);
        }
        p = findWordStart(text, word, next);
    }
}

void generalRules(std::string& text, int kind) {
    if (kind == kDbmsDesktop) {
        std::size_t d = findWord(text, "DROP");
        if (d != npos) {
            std::size_t nt = nextToken(text, d + 4);
            if (tokenIs(text, nt, "VIEW")) text.replace(nt, 4, "TABLE");
        }
    }
    // One qualifier anywhere in the statement switches the rule off, so an "INNER JOIN" or "LEFT
    // JOIN" is never given a second qualifier.
    if (hasWord(text, "JOIN") && !hasWord(text, "INNER") && !hasWord(text, "OUTER") &&
        !hasWord(text, "RIGHT") && !hasWord(text, "LEFT")) {
        std::size_t j = findWord(text, "JOIN");
        text.replace(j, 4, "INNER JOIN");
    }
    if (kind == kDbmsSqlServer) {
        std::size_t pos = 0;
        for (;;) {
            std::size_t f = findWord(text, "FROM", pos);
            std::size_t j = findWord(text, "JOIN", pos);
            // npos is the largest value, so the smaller of the two is the nearer keyword, and it
            // is npos only when neither FROM nor JOIN is left.
            std::size_t k = f < j ? f : j;
            if (k == npos) break;
            std::size_t name = nextToken(text, k + 4);
            if (name == npos) break;
            std::size_t end;
            // A bracketed name may contain blanks, so it ends at its "]" and not at the first
            // blank.
            if (text[name] == '[') {
                end = text.find(']', name);
                end = end == npos ? text.size() : end + 1;
            } else {
                end = name;
                while (end < text.size() && !isBlank(text[end]))
                    ++end;
            }
            std::size_t nt = nextToken(text, end);
            // "FROM orders AS o" becomes "FROM orders o". Demanding a blank after AS protects
            // names that merely begin with these letters and makes the three erased characters
            // exactly "AS" and one blank.
            if (tokenIs(text, nt, "AS") && nt + 2 < text.size() && isBlank(text[nt + 2])) text.erase(nt, 3);
            // `end` lies before the erased part, so it is still a valid offset. It is also beyond
            // the keyword just handled, so the loop advances each time.
            pos = end;
        }
    }
}

void concatRules(std::string& text, int kind) {
    // The operator is turned towards the target: "a & b" becomes "a || b" for Oracle, and "a || b"
    // becomes "a & b" for the other kinds that get here.
    if (kind == kDbmsOracle)
        replaceOutsideLiterals(text, "&", "||", false, false);
    else
        replaceOutsideLiterals(text, "||", "&", false, false);
    // The comparison is case-sensitive, so just the lower-case spelling is replaced.
    replaceOutsideLiterals(text, "char(", "chr(", false, true);
}

// Answers whether a rule group ran, which the caller reports as `applied`. A statement with both
// TABLE and VIEW follows the table rules, since TABLE is looked for first.
bool tableAndViewRules(std::string& text, int kind) {
    std::size_t t = findWord(text, "TABLE");
    if (t != npos) {
        if (kind == kDbmsOracle) {
            removeAddColumn(text, t);
            replaceWordStarts(text, "Text(", "VARCHAR2(", t);
            // Completes DOUBLE to DOUBLE PRECISION: "x DOUBLE, y DOUBLE" gets the insertion before
            // the comma and then the append at the end of the text. A DOUBLE that is already
            // followed by PRECISION stays as it is.
            std::size_t d = findWordStart(text, "DOUBLE", t);
            while (d != npos) {
                std::size_t after = d + 6;
                std::size_t nt = nextToken(text, after);
                if (nt == npos) {
                    text += " PRECISION";
                    break;
                }
                if (!tokenIs(text, nt, "PRECISION")) text.insert(after, " PRECISION");
                d = findWordStart(text, "DOUBLE", after);
            }
            return true;
        }
        if (kind == kDbmsDesktop) {
            std::size_t a = findWord(text, "ADD", t);
            if (a != npos) {
                std::size_t nt = nextToken(text, a + 3);
                // The blank just before the next token is swapped for " COLUMN ", so "ADD x"
                // becomes "ADD COLUMN x". ADD CONSTRAINT adds no column and is left alone.
                if (nt != npos && !tokenIs(text, nt, "COLUMN") && !tokenIs(text, nt, "CONSTR"))
                    text.replace(nt - 1, 1, " COLUMN ");
            }
        } else {
            // SQL Server takes the column definition directly after ADD, without the keyword.
            removeAddColumn(text, t);
        }
        // Runs before the replacements that start at 0, because those may shift the text in front
        // of `t`. It therefore sees the INTEGERs as written, not those later made from NUMBER(p).
        moveAutoincrement(text, t);
        if (kind == kDbmsSqlServer) replaceWordStarts(text, "TEXT(", "VARCHAR(", 0);
        replaceWordStarts(text, "VARCHAR2(", "VARCHAR(", 0);
        // A NUMBER without parentheses turns into INTEGER for SQL Server and stays NUMBER for the
        // desktop kind.
        replaceNumberType(text, "NUMBER", 0, kind == kDbmsSqlServer ? "INTEGER" : nullptr);
        replaceNumberType(text, "DECIMAL", 0, nullptr);
        return true;
    }
    if (hasWord(text, "VIEW")) {
        // For Oracle only brackets are blanked, while quotes around the name stay.
        unbracketView(text, kind != kDbmsOracle);
        return true;
    }
    // Oracle has no rule for an ALTER or CREATE with neither TABLE nor VIEW, so the statement
    // counts as not rewritten.
    if (kind == kDbmsOracle) return false;
    generalRules(text, kind);
    return true;
}

// Strips the space character only, so tabs and line breaks at the ends stay. A text of nothing but
// spaces becomes empty.
std::string trimmed(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && s[b] == ' ')
        ++b;
    while (e > b && s[e - 1] == ' ')
        --e;
    return std::string(s.substr(b, e - b));
}

} // namespace

std::size_t findWord(const std::string& text, std::string_view word, std::size_t from) {
    for (std::size_t i = findNoCase(text, word, from); i != npos; i = findNoCase(text, word, i + 1)) {
        bool before = i == 0 || isSep(text[i - 1]);
        std::size_t after = i + word.size();
        // A ")" may follow the word but not precede it. TABLE is thus not found in "TABLES",
        // because the character behind it is neither a separator nor ")".
        bool behind = after == text.size() || isSep(text[after]) || text[after] == ')';
        if (before && behind) return i;
    }
    return npos;
}

// Looser than findWord behind the word, where anything may follow, so "NUMBER" is found in
// "NUMBER(5)". It is stricter in front: a separator is required, so a hit at offset 0 does not
// count.
std::size_t findWordStart(const std::string& text, std::string_view word, std::size_t from) {
    for (std::size_t i = findNoCase(text, word, from); i != npos; i = findNoCase(text, word, i + 1))
        if (i > 0 && isSep(text[i - 1])) return i;
    return npos;
}

// SQL literals: a quote opens, the same quote closes; a doubled quote closes and reopens, which needs no
// special case. A backslash is an ordinary character in SQL ('C:\' is a complete literal).
bool insideLiteral(const std::string& text, std::size_t position) {
    // Looks only at characters before `position`. In a='x' the opening quote at 2 counts as
    // outside, while x at 3 and the closing quote at 4 count as inside. The other kind of quote
    // within a literal is plain text.
    char open = 0;
    for (std::size_t i = 0; i < position && i < text.size(); ++i) {
        char c = text[i];
        if (open) {
            if (c == open) open = 0;
        } else if (c == '\'' || c == '"') {
            open = c;
        }
    }
    return open != 0;
}

int detectDbms(std::string_view name) {
    auto is = [&](std::string_view s) { return name == s; };
    // substr from 0 is valid for a name shorter than the prefix as well; the shorter piece simply
    // compares unequal.
    auto begins = [&](std::string_view s) { return name.substr(0, s.size()) == s; };
    if (is("ACCESS") || is("DBASE")) return kDbmsDesktop;
    if (is("Oracle")) return kDbmsOracle;
    if (is("EXCEL") || is("TEXT")) return kDbmsDesktop;
    if (is("Gupta SQLBase") || begins("Unify SQLBase")) return kDbmsSqlBase;
    if (begins("PostgreSQL")) return kDbmsPostgres;
    if (begins("Microsoft SQL Server")) return kDbmsSqlServer;
    return kDbmsUnknown;
}

std::string rewriteStatement(std::string_view statement, int kind, bool& applied) {
    std::string text = trimmed(statement);
    applied = false;
    if (kind != kDbmsOracle && kind != kDbmsDesktop && kind != kDbmsSqlServer) return text;
    // ALTER and CREATE are tested first, so a CREATE VIEW with a Select in it gets the view rules
    // and not the concatenation rules.
    if (hasWord(text, "ALTER") || hasWord(text, "CREATE")) {
        applied = tableAndViewRules(text, kind);
    } else if (hasWord(text, "Select") || hasWord(text, "INSERT")) {
        concatRules(text, kind);
        // Set even if no operator was found, so `applied` does not mean that the text differs.
        applied = true;
    }
    return text;
}

std::string foldName(std::string_view name, int kind) {
    std::string s(name);
    if (kind == kDbmsDesktop) return s;
    for (char& c : s)
        c = static_cast<char>(kind == kDbmsPostgres ? std::tolower(static_cast<unsigned char>(c))
                                                    : std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// ---- Connection strings ----

// A value inside a connection string: braced when it holds characters that would end or change the entry.
std::string connectionValue(const char* v) {
    std::string s = v;
    // A blank at either end also forces braces, because it could otherwise be trimmed from the
    // value. An empty value stays empty. `v` must not be null.
    if (s.find_first_of(";{}=") == std::string::npos && (s.empty() || (s.front() != ' ' && s.back() != ' ')))
        return s;
    std::string q = "{";
    for (char ch : s) {
        q += ch;
        // A closing brace inside the value is doubled so that it does not end it: a;b}c becomes
        // {a;b}}c}.
        if (ch == '}') q += '}';
    }
    return q + "}";
}

bool isConnectionString(const char* source) {
    return std::strchr(source, '\\') || std::strchr(source, '=');
}

// The connection string without its password entries, for texts that leave the driver.
std::string withoutPassword(const char* source) {
    std::string s = source ? source : "";
    // A plain data source name has no entries and is returned as it is. A null source was turned
    // into an empty text above, since isConnectionString needs a real pointer.
    if (!isConnectionString(s.c_str())) return s;
    std::string out;
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t eq = s.find('=', i);
        std::size_t end;
        if (eq == std::string::npos) {
            end = s.size();
        } else if (eq + 1 < s.size() && s[eq + 1] == '{') {
            // In a braced value a ";" is data and "}}" stands for one brace. For
            // PWD={a;b}}c};DSN=x the scan passes the ";" and the double brace, stops after the
            // single "}" and leaves DSN=x.
            end = eq + 2;
            while (end < s.size()) {
                if (s[end] == '}') {
                    if (end + 1 < s.size() && s[end + 1] == '}') {
                        end += 2;
                        continue;
                    }
                    ++end;
                    break;
                }
                ++end;
            }
            // Whatever stands between the closing brace and the next ";" still belongs to this
            // entry.
            end = s.find(';', end);
            if (end == std::string::npos) end = s.size();
        } else {
            end = s.find(';', eq);
            if (end == std::string::npos) end = s.size();
        }
        std::string entry = s.substr(i, end - i);
        std::string key = entry.substr(0, entry.find('='));
        // Blanks around the key are dropped for the comparison only; a kept entry is copied as it
        // was written.
        while (!key.empty() && key.front() == ' ')
            key.erase(0, 1);
        while (!key.empty() && key.back() == ' ')
            key.pop_back();
        if (strcasecmp(key.c_str(), "PWD") != 0 && strcasecmp(key.c_str(), "PASSWORD") != 0) {
            if (!out.empty()) out += ';';
            out += entry;
        }
        i = end + 1;
    }
    return out;
}

} // namespace odbcdrv
