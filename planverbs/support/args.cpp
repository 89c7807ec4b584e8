// KEY/value argument helpers.
//
// The whole scan walks the words once: after a removal the word that moved into the current place is not
// examined, and a later match replaces the value of an earlier one. The first-match scans stop at the first
// usable match.
#include "support/args.h"

#include "argcheck.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {
bool matches(const char* word, const char* key) {
    return word && key && SYSstrncasecmp(word, key, std::strlen(key)) == 0;
}

// The outcome of looking at position i: the value text, and how many words it used (0: no usable value).
struct Take {
    const char* value = nullptr;
    int words = 0;
};

Take lookAt(int argc, char** argv, int i, const char* key) {
    Take t;
    if (!matches(argv[i], key)) return t;
    const char* rest = argv[i] + std::strlen(key);
    if (*rest) {
        t.value = rest;
        t.words = 1;
    } else if (i + 1 < argc && argv[i + 1]) {
        t.value = argv[i + 1];
        t.words = 2;
    }
    return t;
}

// The whole scan; `convert` is called with each value taken (the last one wins).
template <class F> bool wholeScan(int* argc, char** argv, const char* key, F convert) {
    if (!argc || !argv || !key) return false;
    bool found = false;
    for (int i = 0; i < *argc; ++i) {
        Take t = lookAt(*argc, argv, i, key);
        if (t.words == 0) {
            if (matches(argv[i], key)) found = false;
            continue;
        }
        found = convert(t.value, argv[i]);
        args_removeWords(argc, argv, i, t.words);
    }
    return found;
}

// A number value that does not read as one is still converted as atoi converts it (to what its leading digits
// give, 0 without any), but the user is told, naming the word: "DKY/abc" is a typo, not key 0.
void checkNumber(const char* word, const char* value, bool integer) {
    if (!value) return;
    std::string text = value;
    for (char& c : text)
        if (c == ',') c = '.'; // a decimal comma reads as the core's readers read it
    const char* p = text.c_str();
    while (*p == ' ')
        ++p;
    char* end = nullptr;
    if (integer)
        (void)std::strtol(p, &end, 10);
    else
        (void)std::strtod(p, &end);
    while (end && *end == ' ')
        ++end;
    if (end == p || (end && *end)) SYSargumentNotNumber(word, value);
}

void copyText(char* buffer, const char* text, std::size_t size) {
    if (!buffer || size == 0) return;
    std::size_t n = text ? std::strlen(text) : 0;
    if (n > size - 1) n = size - 1;
    if (n) std::memcpy(buffer, text, n);
    buffer[n] = '\0';
}
} // namespace

void args_removeWords(int* argc, char** argv, int index, int count) {
    if (!argc || !argv || index < 0 || count <= 0 || index >= *argc) return;
    if (index + count > *argc) count = *argc - index;
    for (int i = index; i + count < *argc; ++i)
        argv[i] = argv[i + count];
    *argc -= count;
}

int args_takeShort(int* argc, char** argv, const char* key, int16_t* value, int16_t fallback) {
    int16_t v = fallback;
    bool found = wholeScan(argc, argv, key, [&](const char* t, const char* w) {
        checkNumber(w, t, true);
        v = static_cast<int16_t>(std::atoi(t));
        return true;
    });
    if (value) *value = found ? v : fallback;
    return found ? 1 : 0;
}

int args_takeInt(int* argc, char** argv, const char* key, int* value, int fallback) {
    int v = fallback;
    bool found = wholeScan(argc, argv, key, [&](const char* t, const char* w) {
        checkNumber(w, t, true);
        v = std::atoi(t);
        return true;
    });
    if (value) *value = found ? v : fallback;
    return found ? 1 : 0;
}

int args_takeLong(int* argc, char** argv, const char* key, long* value, long fallback) {
    long v = fallback;
    bool found = wholeScan(argc, argv, key, [&](const char* t, const char* w) {
        checkNumber(w, t, true);
        v = std::atol(t);
        return true;
    });
    if (value) *value = found ? v : fallback;
    return found ? 1 : 0;
}

int args_takeText(int* argc, char** argv, const char* key, char* buffer, const char* fallback,
                  std::size_t size) {
    std::string v;
    bool found = wholeScan(argc, argv, key, [&](const char* t, const char*) {
        v = t;
        return true;
    });
    copyText(buffer, found ? v.c_str() : fallback, size);
    return found ? 1 : 0;
}

int args_takeChoice(int* argc, char** argv, const char* key, const char* first, const char* second,
                    int* value, int fallback) {
    int v = fallback;
    bool found = wholeScan(argc, argv, key, [&](const char* t, const char*) {
        if (first && SYSstrncasecmp(t, first, std::strlen(first)) == 0) {
            v = 1;
            return true;
        }
        if (second && SYSstrncasecmp(t, second, std::strlen(second)) == 0) {
            v = 0;
            return true;
        }
        return false;
    });
    if (value) *value = found ? v : fallback;
    return found ? 1 : 0;
}

int args_takeFlag(int* argc, char** argv, const char* key, int* value) {
    bool found = false;
    if (argc && argv && key) {
        for (int i = 0; i < *argc;) {
            if (matches(argv[i], key)) {
                SYSargumentUsed(argv[i]);
                args_removeWords(argc, argv, i, 1);
                found = true;
            } else {
                ++i;
            }
        }
    }
    if (value) *value = found ? 1 : 0;
    return found ? 1 : 0;
}

int args_takeDouble(int* argc, char** argv, const char* key, double* value, double fallback) {
    if (value) *value = fallback;
    if (!argc || !argv || !key) return 0;
    for (int i = *argc - 1; i >= 0; --i) {
        Take t = lookAt(*argc, argv, i, key);
        if (t.words == 0) continue;
        checkNumber(argv[i], t.value, false);
        if (value) *value = std::strtod(t.value, nullptr);
        args_removeWords(argc, argv, i, t.words);
        return 1;
    }
    return 0;
}

int args_takeDupText(int* argc, char** argv, const char* key, char** value, const char* fallback) {
    if (!argc || !argv || !key) return 0;
    for (int i = 0; i < *argc; ++i) {
        if (!matches(argv[i], key)) continue;
        Take t = lookAt(*argc, argv, i, key);
        // A key word with nothing behind it at the end: the caller's pointer stays as it was.
        if (t.words == 0) return 0;
        char* copy = strdup(t.value);
        if (value)
            *value = copy;
        else
            std::free(copy);
        args_removeWords(argc, argv, i, t.words);
        return 1;
    }
    if (value) *value = fallback ? strdup(fallback) : nullptr;
    return 0;
}

int args_print(int argc, char** argv, const char* prefix, WorkFile* ctx) {
    IOPipes* pipes = DBgetIOpipes(ctx);
    for (int i = 0; i < argc && argv; ++i)
        IOwprintf(pipes, "%s%s\n", prefix ? prefix : "", argv[i] ? argv[i] : "");
    return argc;
}
