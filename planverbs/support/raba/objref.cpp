// objref lists, point records and the text prompt.
//
// The list parsers run two passes over copies of the text with the same tokeniser: one to count, one to
// convert, so the array always has exactly the counted size.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "support/raba/objref.h"

namespace {
// Factor pi/180: objref_scaleUp multiplies by it and objref_scaleDown divides by it, so 180
// becomes about 3.14159 and comes back as about 180.
constexpr double kDegree = 0.017453292519943295;

// Allocates n + 1 bytes so that the terminator is copied too. Null means the allocation failed;
// the text itself must not be null, because strlen reads it unchecked. The caller frees the copy.
char* copyText(const char* text) {
    std::size_t n = std::strlen(text);
    auto* c = static_cast<char*>(Calloc(n + 1, 1));
    if (c) std::memcpy(c, text, n + 1);
    return c;
}

// Works on a scratch copy because the tokeniser takes a writable text and moves the cursor through
// it. The copy is not used again after counting.
int countWith(char* copy, const char* separators) {
    int n = 0;
    char* cursor = copy;
    while (SYSstrtok(&cursor, separators))
        ++n;
    return n;
}

// An integer token read as "%d" reads it: leading white space, a sign, digits, anything after them. Values
// beyond the target's range are refused rather than cut.
bool readInteger(const char* token, long low, long high, long& value) {
    const char* p = token;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v')
        ++p;
    // At least one digit must follow the sign, because strtol also answers 0 for a text without a
    // number. So "12abc" reads as 12, while "abc" and "-" are refused.
    const char* digits = (*p == '+' || *p == '-') ? p + 1 : p;
    if (*digits < '0' || *digits > '9') return false;
    // strtol sets errno on overflow but does not clear it on success, so an older ERANGE would
    // otherwise refuse a good number.
    errno = 0;
    long v = std::strtol(p, nullptr, 10);
    // The errno test is needed beside the range test: where long is no wider than int, an
    // overflowing value is clamped to exactly INT_MAX or INT_MIN and would pass as in range.
    if (errno == ERANGE || v < low || v > high) return false;
    value = v;
    return true;
}

// The two passes shared by every list parser. `Convert(token, element)` answers whether the token converted.
template <class T, class Convert, class Release>
bool parseList(WorkFile* ctx, const char* text, T** out, int* count, Convert convert, Release release) {
    // Both outputs are cleared before any check, so every failing path leaves the caller with no
    // array and a count of 0.
    if (out) *out = nullptr;
    if (count) *count = 0;
    if (!text || !out || !count) return false;
    if (!*text) return true;
    char* copy = copyText(text);
    if (!copy) {
        SYSerrorMessage(ctx, ERR_OUT_OF_MEMORY);
        return false;
    }
    int n = countWith(copy, ",");
    Free(copy);
    if (n == 0) return true;
    auto* array = static_cast<T*>(Calloc(static_cast<std::size_t>(n), sizeof(T)));
    // The counting pass used up the first copy, so converting needs a new one. It must be
    // tokenised with the same separator, or n would not match.
    copy = array ? copyText(text) : nullptr;
    if (!array || !copy) {
        Free(array);
        SYSerrorMessage(ctx, ERR_OUT_OF_MEMORY);
        return false;
    }
    int done = 0;
    bool ok = true;
    char* cursor = copy;
    // Bounded by the counted n, so no conversion can write past the array.
    while (done < n) {
        char* token = SYSstrtok(&cursor, ",");
        if (!token || !convert(token, array[done])) {
            ok = false;
            break;
        }
        // Counts converted elements only. For "7,x,9" read as shorts, n is 3 and "x" fails with
        // done at 1, so the clean-up releases element 0 alone and then frees the array.
        ++done;
    }
    Free(copy);
    if (!ok) {
        for (int i = 0; i < done; ++i)
            release(array[i]);
        Free(array);
        return false;
    }
    *out = array;
    *count = n;
    return true;
}
} // namespace

bool objref_parsePtrList(WorkFile* ctx, const char* text, DBItem*** items, int* count) noexcept {
    // The function is noexcept, so an exception leaving it would end the program; it becomes a
    // plain false instead.
    try {
        return parseList<DBItem*>(
            ctx, text, items, count,
            [ctx](const char* token, DBItem*& item) {
                // Nothing may stand before the prefix; the registry decides whether the handle is live.
                if (std::strncmp(token, "PTR_", 4) != 0) return false;
                // A handle that yields no item fails the whole list. The items are not owned by
                // the array, so the release step does nothing and the caller frees only the array.
                item = SYSparseObjectRef(ctx, token, 0);
                return item != nullptr;
            },
            [](DBItem*) {});
    } catch (...) {
        return false;
    }
}

bool objref_parseShortList(WorkFile* ctx, const char* text, int16_t** values, int* count) noexcept {
    try {
        return parseList<int16_t>(
            ctx, text, values, count,
            [](const char* token, int16_t& v) {
                long l;
                // The limits are those of int16_t, so the cast below cannot change the value:
                // "32767" passes, "32768" fails the list.
                if (!readInteger(token, INT16_MIN, INT16_MAX, l)) return false;
                v = static_cast<int16_t>(l);
                return true;
            },
            [](int16_t) {});
    } catch (...) {
        return false;
    }
}

bool objref_parseIntList(WorkFile* ctx, const char* text, int** values, int* count) noexcept {
    try {
        return parseList<int>(
            ctx, text, values, count,
            [](const char* token, int& v) {
                long l;
                if (!readInteger(token, INT_MIN, INT_MAX, l)) return false;
                v = static_cast<int>(l);
                return true;
            },
            [](int) {});
    } catch (...) {
        return false;
    }
}

bool objref_splitList(WorkFile* ctx, const char* text, char*** texts, int* count) noexcept {
    try {
        return parseList<char*>(
            ctx, text, texts, count,
            [ctx](const char* token, char*& t) {
                // Each element is a separate allocation, which is why this parser has a release
                // step that frees the texts already made when a later one fails.
                t = objref_dupText(token);
                // Reported here because parseList stays silent when a conversion fails.
                if (!t) SYSerrorMessage(ctx, ERR_OUT_OF_MEMORY);
                return t != nullptr;
            },
            [](char* t) { Free(t); });
    } catch (...) {
        return false;
    }
}

int objref_countTokens(const char* text, const char* separators) noexcept {
    if (!text) return 0;
    char* copy = copyText(text);
    // A failed allocation also answers 0, so callers cannot tell it from a text without tokens.
    if (!copy) return 0;
    int n = countWith(copy, separators);
    Free(copy);
    return n;
}

char* objref_dupText(const char* text) noexcept {
    return text ? copyText(text) : nullptr;
}

// The count must be the one delivered with the array. Clearing the caller's pointer at the end
// makes a repeated call return at once.
void objref_freeTextArray(char*** texts, int count) noexcept {
    if (!texts || !*texts) return;
    for (int i = 0; i < count; ++i)
        Free((*texts)[i]);
    Free(*texts);
    *texts = nullptr;
}

void objref_printHexList(WorkFile* ctx, const char* argument, const int* values, int count) noexcept {
    IOPipes* pipes = DBgetIOpipes(ctx);
    if (!values) {
        SYSmessageEx(ctx, "Service", 2, MSG_REPORT);
    } else {
        SYSmessageEx(ctx, "Service", 1, MSG_REPORT, nullptr, argument ? argument : "", count);
        // Values print as unsigned, so -1 appears as ffffffff. A count of 0 leaves just the
        // heading and the line break.
        for (int i = 0; i < count; ++i)
            IOwprintf(pipes, " %x", static_cast<unsigned>(values[i]));
    }
    IOputs(pipes, "\n");
}

// Exchanges two single doubles, so swapping two points takes one call for x and another for y.
void objref_swapPoints(double* a, double* b) noexcept {
    if (!a || !b) return;
    double t = *a;
    *a = *b;
    *b = t;
}

// A tolerance would break the sort, since a could equal b and b equal c while a and c differ. The
// number decides only between identical positions: (1, 5) number 2 comes before (1, 5) number 3.
int objref_comparePointRecords(const void* a, const void* b) noexcept {
    const auto* p = static_cast<const ObjrefPointRecord*>(a);
    const auto* q = static_cast<const ObjrefPointRecord*>(b);
    if (p->x < q->x) return -1;
    if (p->x > q->x) return 1;
    if (p->y < q->y) return -1;
    if (p->y > q->y) return 1;
    if (p->number < q->number) return -1;
    if (p->number > q->number) return 1;
    return 0;
}

double objref_scaleUp(double x) noexcept {
    return x * kDegree;
}
double objref_scaleDown(double x) noexcept {
    return x / kDegree;
}

// Negative zero gives 0. A NaN fails both tests and gives 1.
int objref_sign(double x) noexcept {
    if (x < 0.0) return -1;
    if (x == 0.0) return 0;
    return 1;
}

bool objref_askText(WorkFile* ctx, const char* section, int number, int size, char* buffer) noexcept {
    if (!buffer || size <= 0) return false;
    buffer[0] = '\0';
    if (section) {
        char* prompt = SYSmessageString(section, number, 1);
        // Silent echo suppresses the prompt only; the answer is still read below.
        if (prompt && !(getEcho(ctx) & ECHO_SILENT)) IOwprintf(DBgetIOpipes(ctx), "%s", prompt);
        Free(prompt);
    }
    int n = IOgetText(ctx, buffer, size);
    // Exact comparisons, unlike the case-blind prefix test of raba_isCancelInput: "#Con" or "#N5"
    // counts as an ordinary answer here.
    if (n < 0 || !buffer[0] || std::strcmp(buffer, "#CON") == 0 || std::strcmp(buffer, "#con") == 0 ||
        std::strcmp(buffer, "#N") == 0 || std::strcmp(buffer, "#n") == 0) {
        buffer[0] = '\0';
        return false;
    }
    return true;
}

bool objref_askReal(WorkFile* ctx, const char* section, int number, double* value) noexcept {
    char buffer[200];
    IOnextAnswerKind(ctx, "number");
    if (!objref_askText(ctx, section, number, sizeof buffer, buffer)) {
        if (value) *value = 0.0;
        return false;
    }
    // Text that strtod cannot read still counts as an answer: "abc" gives 0.0 and true, a cancel
    // gives 0.0 and false. Only the result tells them apart.
    if (value) *value = std::strtod(buffer, nullptr);
    return true;
}
