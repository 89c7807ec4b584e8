// Input helpers of the selection commands.
#include "plans/selection_input.h"

#include <cstring>

int edit_splitWords(char* text, const char* separators, char** words, int room) noexcept {
    if (!text || !separators || !words || room <= 0) return 0;
    int n = 0;
    char* p = text;
    while (*p && n < room) {
        // strchr also finds the terminating zero, so without the *p test this skip would run past
        // the end of the text.
        while (*p && std::strchr(separators, *p))
            ++p;
        if (!*p) break;
        words[n++] = p;
        while (*p && !std::strchr(separators, *p))
            ++p;
        // At the end of the text p stays on its zero, which ends the outer loop.
        if (*p) *p++ = '\0';
    }
    return n;
}
