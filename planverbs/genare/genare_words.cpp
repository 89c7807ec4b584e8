// The word reader of the Genare selection files (see genare_words.h). Tokens grow as long as the input
// makes them: the buffer is a string, not a fixed array.
#include "genare_words.h"

#include <cstring>
#include <string>
#include <vector>

namespace {
struct WordInput {
    std::FILE* file = nullptr;
    // This works as a stack, since genare_nextChar takes from the back; several characters must
    // therefore be pushed back in reverse order to be read again in their old order.
    std::vector<int> pushed;
    std::string token;
    int lines = 0;
    bool ended = false; // a NUL byte ends the input for good
};
thread_local WordInput t_in;

// Counting 0 as blank ends the last word of a file that has no separator after it.
bool blank(int c) {
    return c == 0 || c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
} // namespace

void genare_setInput(std::FILE* file) {
    t_in.file = file;
    t_in.pushed.clear();
    t_in.token.clear();
    t_in.lines = 0;
    t_in.ended = false;
}

int genare_nextChar() {
    int c;
    if (!t_in.pushed.empty()) {
        c = t_in.pushed.back();
        t_in.pushed.pop_back();
    } else {
        c = t_in.file && !t_in.ended ? std::fgetc(t_in.file) : EOF;
        if (c == EOF || c == 0) {
            t_in.ended = true;
            c = 0;
        }
    }
    if (c == '\n') ++t_in.lines;
    return c;
}

void genare_pushBack(int c) {
    if (c == '\n') --t_in.lines;
    t_in.pushed.push_back(c);
}

int genare_readWord(const char* extraSeparators) {
    std::string& tok = t_in.token;
    tok.clear();
    const char* extra = extraSeparators ? extraSeparators : "";
    // strchr also finds the terminating NUL of its string, so 0 is kept away from it here.
    auto separator = [&](int c) { return blank(c) || (c != 0 && std::strchr(extra, c) != nullptr); };
    int c;
    for (;;) {
        c = genare_nextChar();
        if (c == 0) return 0;
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
        if (c == '!') {
            while (c != 0 && c != '\n' && c != '\r')
                c = genare_nextChar();
            if (c == 0) return 0;
            continue;
        }
        break;
    }
    // Tested before the extra separators, so a quote listed there still opens a text. An empty
    // quoted text gives an empty token with result 1, unlike the end of the file, which gives 0.
    if (c == '"' || c == '$') {
        int quote = c;
        for (c = genare_nextChar(); c != 0 && c != quote; c = genare_nextChar())
            tok += static_cast<char>(c);
        return 1;
    }
    if (std::strchr(extra, c) != nullptr) {
        tok += static_cast<char>(c);
        return 0;
    }
    while (!separator(c)) {
        tok += static_cast<char>(c);
        c = genare_nextChar();
    }
    // With "=" as extra separator, "A=5" reads as "A", "=", "5": the "=" put back here becomes the
    // next word.
    if (c != 0) genare_pushBack(c);
    return 0;
}

const char* genare_token() {
    return t_in.token.c_str();
}

int genare_lineCount() {
    return t_in.lines;
}
