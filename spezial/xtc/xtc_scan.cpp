#include "xtc/xtc_scan.h"

#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

namespace spezial::xtc {

int xtc_lineNumber = 0;

void xtc_print(WorkFile* ctx, const char* format, ...) {
    char buf[4096];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    IOwprintf(DBgetIOpipes(ctx), "%s", buf);
}

int xtc_atoi(const char* text) {
    if (!text) return 0;
    const char* p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    long v = 0;
    while (std::isdigit(static_cast<unsigned char>(*p)) && v < 1000000000L)
        v = v * 10 + (*p++ - '0');
    return static_cast<int>(negative ? -v : v);
}

int xtc_trimmedLength(const char* text) {
    if (!text) return 0;
    int n = static_cast<int>(std::strlen(text));
    while (n > 0 && static_cast<unsigned char>(text[n - 1]) <= 32)
        --n;
    return n;
}

int xtc_equalsIgnoreCase(const char* a, const char* b) {
    int n = xtc_trimmedLength(a);
    if (n != xtc_trimmedLength(b)) return 0;
    for (int i = 0; i < n; ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return 0;
    return 1;
}

int xtc_toggle(int flag) {
    return flag == 0 ? 1 : 0;
}

int xtc_indexOf(char c, const char* text) {
    int n = xtc_trimmedLength(text);
    for (int i = 0; i < n; ++i)
        if (text[i] == c) return i;
    return -1;
}

int xtc_findKeyword(int anchored, const char* keyword, const char* line, int* position) {
    int k = xtc_trimmedLength(keyword);
    int n = xtc_trimmedLength(line);
    if (k == 0 || !position) return 0;
    for (int p = *position; p >= 0 && p < n; ++p) {
        bool match = p + k <= n;
        for (int i = 0; match && i < k; ++i)
            match = line[p + i] == keyword[i];
        if (match) {
            *position = p + k;
            return 1;
        }
        if (anchored) break;
    }
    return 0;
}

int xtc_copyUntil(char* out, const char* text, char stop) {
    int n = xtc_trimmedLength(text);
    int len = 0;
    int result = 1;
    for (int i = 0; i < n; ++i) {
        if (text[i] == stop) {
            result = 0;
            break;
        }
        if (len < kFieldSize - 1) out[len++] = text[i];
    }
    out[len] = 0;
    return result;
}

int xtc_copyBetween(char* out, const char* text, char open, char close) {
    int n = xtc_trimmedLength(text);
    int len = 0;
    bool opened = false;
    out[0] = 0;
    for (int i = 0; i < n; ++i) {
        if (text[i] == close) {
            out[len] = 0;
            return opened ? 0 : 1;
        }
        if (opened) {
            if (len < kFieldSize - 1) out[len++] = text[i];
        } else if (text[i] == open) {
            opened = true;
        }
    }
    out[len] = 0;
    return 1;
}

namespace {

int fieldOf(int n, char separator, const char* buffer, int first, int last, int capacity, char* out,
            bool braced) {
    bool quoted = false;
    int count = 0;
    int len = 0;
    out[0] = 0;
    for (int i = first; i <= last && buffer[i]; ++i) {
        char c = buffer[i];
        if (c == '{' || c == '}') {
            if (braced) quoted = c == '{';
            continue;
        }
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        if (!quoted && c == separator) {
            if (++count == n) {
                out[len] = 0;
                return len == 0 ? 1 : 0;
            }
            len = 0;
            continue;
        }
        if (len + 1 >= capacity) {
            out[len] = 0;
            return 1;
        }
        out[len++] = c;
    }
    out[len] = 0;
    return 0;
}

} // namespace

int xtc_getField(int n, char separator, const char* buffer, int first, int last, int capacity, char* out) {
    return fieldOf(n, separator, buffer, first, last, capacity, out, false);
}

int xtc_getBracedField(int n, char separator, const char* buffer, int first, int last, int capacity,
                       char* out) {
    return fieldOf(n, separator, buffer, first, last, capacity, out, true);
}

int xtc_appendRange(char* statement, int length, const char* text, int first, int last) {
    if (first > last || first < 0) return -1;
    if (length + (last - first + 1) > kStatementMax) return -1;
    for (int i = first; i <= last; ++i)
        statement[length++] = text[i];
    statement[length] = 0;
    return length;
}

int xtc_parenthesesBalanced(const char* buffer, int last) {
    int sum = 0;
    for (int i = 0; i <= last && buffer[i]; ++i) {
        if (buffer[i] == '(') ++sum;
        if (buffer[i] == ')') --sum;
    }
    return sum == 0 ? 1 : 0;
}

void xtc_dumpBuffer(WorkFile* ctx, const char* label, const char* buffer, int first, int last) {
    xtc_print(ctx, "%s\n", label);
    xtc_print(ctx, "buffer\n %s\n", buffer);
    xtc_print(ctx, "buffer[%d,%d]: ", first, last);
    int n = static_cast<int>(std::strlen(buffer));
    std::string range;
    for (int i = first < 0 ? 0 : first; i <= last && i < n; ++i)
        range += buffer[i];
    xtc_print(ctx, "%s\n", range.c_str());
}

int xtc_gatherStatement(std::FILE* file, const char* line, int position, char* buffer) {
    buffer[0] = 0;
    int len = xtc_appendRange(buffer, 0, line, position, xtc_trimmedLength(line) - 1);
    if (len < 1) return 1;
    while (!xtc_parenthesesBalanced(buffer, len - 1)) {
        char next[kLineSize];
        if (!file || !std::fgets(next, sizeof next, file)) return 1;
        ++xtc_lineNumber;
        int n = xtc_trimmedLength(next);
        if (n == 0) break; // a blank continuation line ends the statement
        int r = xtc_appendRange(buffer, len, next, 0, n - 1);
        if (r < 0) return 1;
        len = r;
    }
    return 0;
}

int scan_xy(WorkFile* ctx, const char* buffer, int position, double* x, double* y) {
    int n = xtc_trimmedLength(buffer);
    if (position < 0 || position >= n || buffer[position] != '(') {
        xtc_dumpBuffer(ctx, "StartPos", buffer, position, position);
        return 1;
    }
    int j = position;
    while (j < n && buffer[j] != ')')
        ++j;
    if (j >= n) {
        xtc_dumpBuffer(ctx, "EndPos", buffer, position - 1, position - 1);
        return 1;
    }
    // Two numbers separated by a comma, nothing else is a coordinate.
    return std::sscanf(buffer + position, "(%lf,%lf", x, y) == 2 ? 0 : 1;
}

int scan_units(WorkFile* ctx, const char* buffer, int position, double* factor) {
    int n = xtc_trimmedLength(buffer);
    if (position < 0 || position >= n || buffer[position] != '(') {
        xtc_dumpBuffer(ctx, "StartPos", buffer, position, position);
        return 1;
    }
    if (buffer[n - 1] != ')') {
        xtc_dumpBuffer(ctx, "EndPos", buffer, n - 1, n - 1);
        return 1;
    }
    int colon = -1;
    for (int i = n - 1; i >= position; --i)
        if (buffer[i] == ':') {
            colon = i;
            break;
        }
    if (colon <= 0 || colon + 2 >= n) return 1;
    char a = buffer[colon + 1], b = buffer[colon + 2];
    if (b == 'm' && a == 'm') {
        *factor = 0.001;
    } else if (b == 'm' && a == 'u') {
        *factor = 0.000001;
    } else if (b == 'm' && a == 'n') {
        *factor = 0.000000001;
    } else {
        xtc_dumpBuffer(ctx, "Units unbekannt", buffer, colon + 1, colon + 2);
        return 1;
    }
    return 0;
}

int scan_sectorkenn(WorkFile* ctx, const char* buffer, int position, char* word) {
    int n = xtc_trimmedLength(buffer);
    word[0] = 0;
    if (n <= 1) return 1;
    int p = position;
    if (p < n && buffer[p] == '(') ++p;
    int len = 0;
    while (true) {
        if (p >= n || len >= kFieldSize - 1) {
            word[len] = 0;
            xtc_dumpBuffer(ctx, "EndPos", buffer, position, n - 1);
            return 1;
        }
        if (buffer[p] == '.') break;
        word[len++] = buffer[p++];
    }
    word[len] = 0;
    return 0;
}

int xtc_sectorKind(WorkFile* ctx, const char* word) {
    if (std::strcmp(word, "sector") == 0) return 1;
    if (std::strcmp(word, "arc") == 0) return 2;
    if (std::strcmp(word, "circle") == 0) return 3;
    xtc_print(ctx, "!!! Kennung %s unbekannt, Polygon wird unterstellt\n", word);
    return 1;
}

int scan_sector(WorkFile* ctx, double scale, std::FILE* file, const char* line, int position, double* x,
                double* y, int* count, int* kind, int* clockwise) {
    *count = 0;
    if (scale < 0) return 1;
    static char buffer[kStatementSize];
    if (xtc_gatherStatement(file, line, position, buffer) != 0) return 1;
    char word[kFieldSize];
    if (scan_sectorkenn(ctx, buffer, 0, word) != 0) {
        xtc_print(ctx, "Fehler in scan_sectorkenn\n");
        return 1;
    }
    int k = xtc_sectorKind(ctx, word);
    int n = 0;
    int p = 0;
    int afterLast = 0;
    while (xtc_findKeyword(0, "coordinate", buffer, &p)) {
        if (buffer[p] == '2' && buffer[p + 1] == 'h') p += 2;
        double px = 0, py = 0;
        if (scan_xy(ctx, buffer, p, &px, &py) != 0) {
            xtc_print(ctx, "Fehler in scan_xy\n");
            return 1;
        }
        if (n >= kSectorPoints) {
            xtc_print(ctx, "Ueberlauf xpol, ypol\n");
            return 1;
        }
        x[n] = px * scale;
        y[n] = py * scale;
        ++n;
        afterLast = p;
    }
    int cw = 0;
    if (k == 2) {
        cw = -1;
        int q = afterLast;
        if (xtc_findKeyword(0, "_false", buffer, &q)) cw = 0;
        if (xtc_findKeyword(0, "_true", buffer, &q)) cw = 1;
        if (cw < 0) {
            xtc_print(ctx, "Fehler in Clockwise\n");
            return 1;
        }
    }
    *count = n;
    *kind = k;
    *clockwise = cw;
    return 0;
}

// ---- Statement readers ----

namespace {

// The name before the first "<" and the index of the first "{" of a definition statement; false when the
// statement lacks either.
bool definition(const char* line, char* name, int* brace) {
    *brace = xtc_indexOf('{', line);
    if (*brace < 0) return false;
    return xtc_copyUntil(name, line, '<') == 0;
}

int braced(const char* line, int brace, int n, char* out) {
    return xtc_getBracedField(n, ',', line, brace + 1, xtc_trimmedLength(line) - 1, kFieldSize, out);
}

// The shape of a gathered point-style statement: "(" and "{" open it, and it holds more than that.
bool pointStyleShape(const char* buffer) {
    int last = static_cast<int>(std::strlen(buffer)) - 1;
    return last > 2 && buffer[0] == '(' && buffer[1] == '{';
}

char g_lastClass[kFieldSize];
char g_lastElement[kFieldSize];
char g_lastScale[kFieldSize];

} // namespace

void xtc_resetCrsrst() {
    g_lastClass[0] = g_lastElement[0] = g_lastScale[0] = 0;
}

int scan_color(WorkFile*, const char* line, char* name, int* red, int* green, int* blue) {
    int brace = 0;
    if (!definition(line, name, &brace)) return 1;
    char list[kFieldSize];
    xtc_copyBetween(list, line, '{', '}');
    return std::sscanf(list, "%d,%d,%d", red, green, blue) == 3 ? 0 : 1;
}

int scan_tbt(WorkFile*, const char* line, char* name, char* size, char* aspect) {
    int brace = 0;
    if (!definition(line, name, &brace)) return 1;
    if (braced(line, brace, 3, size) != 0) return 1;
    if (braced(line, brace, 4, aspect) != 0) return 1;
    return 0;
}

int xtc_lbtHasPattern(WorkFile*, const char* line) {
    char name[kFieldSize], f[kFieldSize];
    int brace = 0;
    if (!definition(line, name, &brace)) return 0;
    if (braced(line, brace, 1, f) != 0 || braced(line, brace, 2, f) != 0 || braced(line, brace, 3, f) != 0)
        return 0;
    return std::strchr(f, ',') ? 1 : 0;
}

int scan_pattern(WorkFile*, const char* line, char* patternName, char* dashes) {
    char name[kFieldSize];
    int brace = 0;
    if (!definition(line, name, &brace)) return 1;
    if (braced(line, brace, 2, patternName) != 0) return 1;
    if (braced(line, brace, 3, dashes) != 0) return 1;
    return 0;
}

int scan_lbt(WorkFile* ctx, const char* line, char* name, char* patternName, char* width) {
    int brace = 0;
    if (!definition(line, name, &brace)) return 1;
    if (braced(line, brace, 2, patternName) != 0) {
        xtc_print(ctx, "%s\n", line);
        xtc_print(ctx, "Pattern fehlt, Default : solid\n");
        std::strcpy(patternName, "solid");
    }
    if (braced(line, brace, 6, width) != 0) return 2;
    return 0;
}

int scan_glt(WorkFile*, const char* line, char* name, char* field4, char* field5) {
    int brace = 0;
    if (!definition(line, name, &brace)) return 1;
    if (braced(line, brace, 4, field4) != 0) return 2;
    if (braced(line, brace, 5, field5) != 0) return 3;
    return 0;
}

int scan_gtt(WorkFile* ctx, const char* line, char* name, char* field4, char* field5) {
    return scan_glt(ctx, line, name, field4, field5);
}

int scan_gat(WorkFile*, const char* line, char* name, char* field10, char* field7, int* flag4, int* flag9) {
    *flag4 = 1;
    *flag9 = 1;
    int brace = 0;
    if (!definition(line, name, &brace)) return 1;
    if (braced(line, brace, 10, field10) != 0) return 2;
    if (braced(line, brace, 7, field7) != 0) return 3;
    char f[kFieldSize];
    if (braced(line, brace, 4, f) != 0) return 4;
    if (std::strcmp(f, "_false") == 0) *flag4 = 0;
    if (braced(line, brace, 9, f) != 0) return 4;
    if (std::strcmp(f, "_false") == 0) *flag9 = 0;
    return 0;
}

int scan_gpt(WorkFile*, std::FILE* file, const char* line, int position, char* field11, char* field10) {
    static char buffer[kStatementSize];
    field11[0] = field10[0] = 0;
    if (xtc_gatherStatement(file, line, position, buffer) != 0) return 1;
    if (!pointStyleShape(buffer)) return 1;
    int last = static_cast<int>(std::strlen(buffer)) - 1;
    if (xtc_getBracedField(10, ',', buffer, 2, last, kFieldSize, field10) != 0) return 1;
    if (xtc_getBracedField(11, ',', buffer, 2, last, kFieldSize, field11) != 0) field11[0] = 0;
    return 0;
}

int scan_scale(WorkFile*, std::FILE* file, const char* line, int position, char* name, double* scale) {
    static char buffer[kStatementSize];
    name[0] = 0;
    if (xtc_gatherStatement(file, line, position, buffer) != 0) return 1;
    if (!pointStyleShape(buffer)) return 1;
    int last = static_cast<int>(std::strlen(buffer)) - 1;
    char f[kFieldSize];
    if (xtc_getBracedField(7, ',', buffer, 2, last, kFieldSize, f) != 0) return 1;
    *scale = std::strtod(f, nullptr);
    if (xtc_getBracedField(11, ',', buffer, 2, last, kFieldSize, name) != 0) name[0] = 0;
    return 0;
}

int scan_crsrst(WorkFile*, std::FILE* file, const char* line, int position, char* f2, char* f3, char* f4,
                char* f5, char* f6, char* f7, char* f11, int* substyle) {
    static char buffer[kStatementSize];
    if (xtc_gatherStatement(file, line, position, buffer) != 0) return 1;
    int last = static_cast<int>(std::strlen(buffer)) - 1;
    if (last <= 0) return 1;
    char* outs[] = {f2, f3, f4, f5, f6, f7};
    for (int i = 0; i < 6; ++i)
        if (xtc_getField(i + 2, ',', buffer, 0, last, kFieldSize, outs[i]) != 0) return 1;
    if (std::strcmp(f3, g_lastClass) != 0 || std::strcmp(f4, g_lastElement) != 0 ||
        std::strcmp(f6, g_lastScale) != 0) {
        *substyle = 0;
        std::strcpy(g_lastClass, f3);
        std::strcpy(g_lastElement, f4);
        std::strcpy(g_lastScale, f6);
    }
    if (std::strcmp(f7, "0") == 0) {
        *substyle = 0;
        char f9[kFieldSize];
        if (xtc_getField(9, ',', buffer, 0, last, kFieldSize, f9) == 0 && xtc_trimmedLength(f9) > 1)
            *substyle = 1;
    }
    if (xtc_getField(11, ',', buffer, 0, last, kFieldSize, f11) != 0) return 1;
    return 0;
}

int scan_name(WorkFile*, const char* line, int position, char* name) {
    name[0] = 0;
    int n = xtc_trimmedLength(line);
    if (n - 1 <= position) return 1;
    int open = -1;
    for (int i = position; i < n; ++i)
        if (line[i] == '"') {
            open = i;
            break;
        }
    if (open < 0) return 1;
    int len = 0;
    for (int i = open + 1; i < n; ++i) {
        if (line[i] == '"') {
            name[len] = 0;
            return 0;
        }
        if (len < kFieldSize - 1) name[len++] = line[i];
    }
    name[0] = 0;
    return 1;
}

int scan_symtxt(WorkFile*, const char* line, int position, char* text) {
    text[0] = 0;
    int n = xtc_trimmedLength(line);
    if (position < 0 || position >= n || line[position] != '(') return 1;
    int first = position + 1, last = n - 2;
    if (last - first + 1 <= 1) return 1;
    return xtc_getField(3, ',', line, first, last, kFieldSize, text) != 0 ? 1 : 0;
}

int scan_sid(WorkFile*, const char* line, int position, char* id) {
    id[0] = 0;
    int n = xtc_trimmedLength(line);
    if (position < 0 || position >= n || line[position] != '(') return 1;
    int first = position + 1, last = n - 1;
    if (last - first + 1 <= 1) return 1;
    char f2[kFieldSize];
    if (xtc_getField(2, ',', line, first, last, kFieldSize, f2) != 0 || std::strcmp(f2, "sid") == 0) return 1;
    return xtc_getField(1, ',', line, first, last, kFieldSize, id) != 0 ? 1 : 0;
}

} // namespace spezial::xtc
