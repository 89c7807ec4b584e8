// xxxxx and DSS: a quick look at a vector description file without importing it. The file describes objects,
// graphs of poly items with their points, and areas with their borders; xxxxx draws the line work of its
// graphs as display vectors, DSS only reads its words. The parser reads one token ahead and takes exactly
// the grammar of the format; the first token that does not fit ends the parse with "parse error".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core.h"
#include "genare_words.h"

namespace {

// The values are repeated as plain numbers in kKeywords, so a token that moves here has to move
// there too. No keyword may have 0: it is T_END and also the "no keyword" answer of
// spec_vectorKeyword, while Parser keeps -1 for "nothing read".
enum Token : int {
    T_END = 0,
    T_PROJECT = 3,
    T_OBJECT_DEFINITIONS,
    T_NO_RANGE,
    T_NO_NAME,
    T_CREA,
    T_OBJE,
    T_RDWR,
    T_POINT_OBJECT_DEFINITIONS,
    T_POINT_DEFINITIONS,
    T_GRAPHS,
    T_GRAF,
    T_PNT,
    T_PITM,
    T_IITM,
    T_AITM,
    T_EPLN,
    T_EGRA,
    T_SYMBOLS,
    T_LINE_SYMBOLS,
    T_GRAPHIC_TEXT,
    T_LINE_TEXT,
    T_ATTR_TEXT_REP,
    T_USER_ATTR,
    T_TABLE,
    T_EDET,
    T_LITM,
    T_AREAS,
    T_AREA,
    T_EARE,
    T_BORD,
    T_EBOR,
    T_WORD = 34,
    T_NUMBER = 35,
    T_QUOTED = 36,
    T_COLON = 37,
};

// The keywords, compared exactly.
struct Keyword {
    const char* text;
    int code;
};
const Keyword kKeywords[] = {
    {"<Project_Definition>", 3}, {"<Object_Definitions>", 4}, {"<NO_RANGE>", 5}, {"<NO_NAME>", 6},
    {"CREA", 7}, {"OBJE", 8}, {"RDWR", 9}, {"<Point_Object_Definitions>", 10}, {"<Point_Definitions>", 11},
    {"<Graphs>", 12}, {"GRAF", 13}, {"<PNT>", 14}, {"PITM", 15}, {"IITM", 16}, {"AITM", 17}, {"EPLN", 18},
    {"EGRA", 19}, {"<Symbols>", 20}, {"<Line_Symbols>", 21}, {"<Graphic_Text>", 22}, {"<Line_Text>", 23},
    {"<Attr_Text_Rep>", 24}, {"<User_Attr>", 25}, {"TABLE", 26}, {"EDET", 27}, {"LITM", 28}, {"<Areas>", 29},
    {"AREA", 30}, {"EARE", 31}, {"BORD", 32}, {"EBOR", 33}, {":", 37},
};

// A word without a match gives 0, which lets spec_vectorToken test the result directly. "CREA"
// gives 7, while "crea" gives 0 and ends up as T_WORD.
int spec_vectorKeyword(const char* word) {
    for (const Keyword& k : kKeywords)
        if (std::strcmp(word, k.text) == 0) return k.code;
    return 0;
}

// Reads the next word and classifies it.
int spec_vectorToken(std::string& text) {
    int quoted = genare_readWord();
    text = genare_token();
    // Tested before all else, so a quoted "CREA" is no keyword and a quoted empty text does not
    // count as the end of the input.
    if (quoted) return T_QUOTED;
    if (text.empty()) return T_END;
    if (int k = spec_vectorKeyword(text.c_str())) return k;
    // The first character alone decides: "12ab" is a number, ".5" a word. An empty text must have
    // been ruled out above, because strchr also finds the terminating null and would report a
    // number.
    if (std::strchr("0123456789-+", text[0])) return T_NUMBER;
    return T_WORD;
}

// Each rule method takes the tokens it covers and returns false once something does not fit, so
// rules chain with && and stop at the first misfit. No rule steps back: a choice is made on peek()
// before the token is taken.
struct Parser {
    WorkFile* ctx;
    bool draw;
    int lineBase;
    // -1 marks that no token is held; text belongs to the last token read and keeps its content
    // until peek() reads on.
    int token = -1;
    std::string text;
    double x = 0, y = 0; // the current point
    bool failed = false;

    int peek() {
        if (token < 0) token = spec_vectorToken(text);
        return token;
    }
    void take() { token = -1; }
    // The current token when it is `code`, taken; otherwise the parse fails on its line.
    bool expect(int code) {
        if (failed) return false;
        if (peek() != code) return error();
        take();
        return true;
    }
    bool number(double* value = nullptr) {
        if (failed) return false;
        if (peek() != T_NUMBER) return error();
        if (value) *value = std::strtod(text.c_str(), nullptr);
        take();
        return true;
    }
    bool numbers(int n, double* values = nullptr) {
        for (int i = 0; i < n; ++i)
            if (!number(values ? &values[i] : nullptr)) return false;
        return true;
    }
    // Returns false for use in a return statement; failed keeps the message to one per parse.
    bool error() {
        // On the session console, where the user who ran the command reads it.
        if (!failed)
            IOwprintf(DBgetIOpipes(ctx), "line %d: %s\n", genare_lineCount() + lineBase, "parse error");
        failed = true;
        return false;
    }
    void lineTo(double tx, double ty) {
        if (draw) DBnewDisplayVector(ctx, x, y, tx, ty, 5, 1, 0, 1);
        x = tx, y = ty;
    }

    bool header() {
        return expect(T_PROJECT) && expect(T_WORD) && expect(T_COLON) && expect(T_WORD) && expect(T_WORD) &&
               expect(T_WORD) && expect(T_WORD) && expect(T_WORD) && expect(T_COLON) && numbers(3) &&
               expect(T_WORD) && expect(T_COLON) && numbers(5) && expect(T_WORD);
    }
    bool objectId() { return expect(T_OBJE) && numbers(2); }
    bool oneOf(int a, int b) {
        if (peek() == a || peek() == b) {
            take();
            return true;
        }
        return error();
    }
    bool objects() {
        if (!expect(T_OBJECT_DEFINITIONS)) return false;
        while (!failed && peek() == T_OBJE)
            if (!(objectId() && oneOf(T_NO_RANGE, T_WORD) && oneOf(T_NO_NAME, T_WORD) && expect(T_WORD) &&
                  expect(T_WORD) && oneOf(T_CREA, T_RDWR)))
                return false;
        return !failed;
    }
    // "<PNT>" and `least` numbers, up to `most`: x and y first.
    bool point(int least, int most, double& px, double& py) {
        if (!expect(T_PNT)) return false;
        double v[6] = {};
        if (!numbers(least, v)) return false;
        // Optional numbers are taken while they last; the first other token stays held for the
        // calling rule.
        for (int n = least; n < most && peek() == T_NUMBER; ++n)
            if (!number(&v[n])) return false;
        px = v[0], py = v[1];
        return true;
    }
    bool polyItem() {
        if (!(expect(T_PITM) && numbers(2))) return false;
        double px, py;
        if (!point(3, 3, px, py)) return false;
        x = px, y = py;
        // An AITM is read in full but neither draws nor moves the current point: with a start at
        // 0,0, an AITM and then a LITM to 10,0, the one vector runs from 0,0 to 10,0.
        for (;;) {
            int kind = peek();
            if (kind != T_IITM && kind != T_LITM && kind != T_AITM) break;
            take();
            if (!(expect(T_WORD) && numbers(4))) return false;
            if (kind == T_IITM) {
                if (!point(3, 4, px, py)) return false;
                lineTo(px, py);
            } else if (kind == T_LITM) {
                if (!point(2, 3, px, py)) return false;
                lineTo(px, py);
            } else if (!point(6, 6, px, py)) {
                return false;
            }
        }
        return expect(T_EPLN);
    }
    bool graphs() {
        if (!expect(T_GRAPHS)) return false;
        while (!failed && peek() == T_OBJE) {
            if (!objectId()) return false;
            while (!failed && peek() == T_GRAF) {
                take();
                if (!(expect(T_WORD) && numbers(2))) return false;
                while (!failed && peek() == T_PITM)
                    if (!polyItem()) return false;
                if (!expect(T_EGRA)) return false;
            }
            if (!expect(T_EDET)) return false;
        }
        return !failed;
    }
    // A border is one poly item between BORD and EBOR, and since it runs through polyItem() its
    // lines are drawn like those of a graph.
    bool areas() {
        if (!expect(T_AREAS)) return false;
        while (!failed && peek() == T_OBJE) {
            if (!objectId()) return false;
            while (!failed && peek() == T_AREA) {
                take();
                if (!(expect(T_WORD) && numbers(6) && expect(T_BORD) && polyItem() && expect(T_EBOR) &&
                      expect(T_EARE)))
                    return false;
            }
            if (!expect(T_EDET)) return false;
        }
        return !failed;
    }
    // The sections come in this fixed order, with the two point headings directly after each
    // other. T_END at the close makes leftover words a parse error.
    bool file() {
        return header() && objects() && expect(T_POINT_OBJECT_DEFINITIONS) && expect(T_POINT_DEFINITIONS) &&
               graphs() && areas() && expect(T_END);
    }
};

// The parse of an open file: 0 parsed, 101 after a parse error.
int spec_parseVectorDescription(WorkFile* ctx, std::FILE* f) {
    genare_setInput(f);
    // Drawing happens while parsing, so the vectors of items before a parse error have already
    // been made.
    Parser p{ctx, true, 0};
    bool ok = p.file();
    // The reader's input is state outside the parser; it is let go here, before the caller closes
    // the file.
    genare_setInput(nullptr);
    return ok ? 0 : 101;
}

} // namespace

TERVALO_EXPORT CommandResult xxxxx(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1) return 1;
    std::FILE* f = std::fopen(argv[0], "rb");
    if (!f) return 102;
    int r = spec_parseVectorDescription(ctx, f);
    std::fclose(f);
    return r;
}

TERVALO_EXPORT CommandResult DSS(int argc, char** argv, WorkFile*) {
    if (argc < 1) return 1;
    std::FILE* f = std::fopen(argv[0], "rb");
    if (!f) return 102;
    genare_setInput(f);
    std::string text;
    // Words are classified but checked against no grammar, so DSS returns 0 even for a file that
    // xxxxx answers with 101.
    while (spec_vectorToken(text) != T_END) {
    }
    genare_setInput(nullptr);
    std::fclose(f);
    return 0;
}
