// The Genare selection language: the scanner over the shared word reader, the parser of the grammar below
// and the filing of every ended block into the key entries of its selection.
//
//   file   = { list }
//   list   = (KNOTENLISTE | KANTENLISTE) String { entry }
//   entry  = (KEY number | CLASS String) [MULTIKNOTEN] { block }
//   block  = (TEXT | LINE | SYMBOL | ATTRIBUT) [String] { clause of that kind }
//
// The parser reads one token ahead and takes the longer form where a clause could end or go on (ENKLAVE
// with two or four numbers, a range after a number). The first syntax error ends the parse; blocks filed
// before it stay, the block being read when it comes is dropped.
#include <cstdlib>
#include <cstring>

#include "genare/genare.h"
#include "genare/genare_words.h"
#include "support/files.h"

namespace {
// Turns a selection file into key entries held per thread. genare_readSelFile opens the file,
// gives it to the word reader and runs a Parser, which pulls its tokens one by one through
// advance(). The parse functions descend from list to entry to block and gather a block's clauses
// in a BlockFields; fileBlock sees them only once the token after the block is one that may
// follow. The results collect in t_sel: a parse adds to what is there and genare_freeSelections
// empties it, so pointers to entries last until then. A syntax error leaves the descent as an
// exception, which run() turns into a return code.
enum Tok {
    T_END,
    T_NAME,
    T_STRING,
    T_NUMBER,
    TOK_KNOTENLISTE,
    TOK_KANTENLISTE,
    TOK_KEY,
    TOK_ALL,
    TOK_CLASS,
    TOK_MULTIKNOTEN,
    TOK_TEXT,
    TOK_LINE,
    TOK_SYMBOL,
    TOK_NAME,
    TOK_ODD,
    TOK_INNER,
    TOK_ATTRIBUT,
    TOK_DKY,
    TOK_ART,
    TOK_DKA,
    TOK_SIZE,
    TOK_FACE,
    TOK_REF,
    TOK_PSY,
    TOK_PCL,
    TOK_FIRST,
    TOK_LAST,
    TOK_EVEN,
    TOK_ENDS,
    TOK_VONBIS,
    TOK_KOMMA,
    TOK_NEW,
    TOK_OLD,
    TOK_DELETE,
    TOK_ATT,
    TOK_ADD,
    TOK_ENKLAVE,
    TOK_EXKLAVE,
    TOK_AREA,
    TOK_OFF,
    TOK_NUM,
};

// One fixed word and its token. The comparison is exact, so case counts, and the word need not
// match the token's name: "FONT" gives TOK_FACE and "FLA" gives TOK_AREA.
struct Keyword {
    const char* word;
    Tok tok;
};
// In the order they are looked up.
const Keyword kKeywords[] = {
    {"KNOTENLISTE", TOK_KNOTENLISTE},
    {"KANTENLISTE", TOK_KANTENLISTE},
    {"KEY", TOK_KEY},
    {"ALL", TOK_ALL},
    {"CLASS", TOK_CLASS},
    {"MULTIKNOTEN", TOK_MULTIKNOTEN},
    {"TEXT", TOK_TEXT},
    {"LINE", TOK_LINE},
    {"SYMBOL", TOK_SYMBOL},
    {"NAME", TOK_NAME},
    {"ODD", TOK_ODD},
    {"INNER", TOK_INNER},
    {"ATTRIBUT", TOK_ATTRIBUT},
    {"DKY", TOK_DKY},
    {"ART", TOK_ART},
    {"DKA", TOK_DKA},
    {"SIZE", TOK_SIZE},
    {"FONT", TOK_FACE},
    {"REF", TOK_REF},
    {"PSY", TOK_PSY},
    {"PCL", TOK_PCL},
    {"FIRST", TOK_FIRST},
    {"LAST", TOK_LAST},
    {"EVEN", TOK_EVEN},
    {"ENDS", TOK_ENDS},
    {"-", TOK_VONBIS},
    {",", TOK_KOMMA},
    {"NEW", TOK_NEW},
    {"OLD", TOK_OLD},
    {"DELETE", TOK_DELETE},
    {"ATT", TOK_ATT},
    {"ADD", TOK_ADD},
    {"ENKLAVE", TOK_ENKLAVE},
    {"EXKLAVE", TOK_EXKLAVE},
    {"FLA", TOK_AREA},
    {"OFF", TOK_OFF},
    {"NUM", TOK_NUM},
};

enum BlockKind { BK_TEXT = 1, BK_LINE = 2, BK_SYMBOL = 3, BK_ATTRIBUTE = 4 };

// The accumulator of the block being read.
struct BlockFields {
    // -1 stays where no clause gave a value. The action fields further down start at 0 or empty
    // instead, and fileBlock reads that as no action asked for.
    int dky = -1, dka = -1, size = -1, font = -1, number = -1, reference = 0;
    GenareValueList pcl, psy, addKeys, oldKeys, newDky;
    int deleteFlag = 0, textOff = 0;
    int enclave[4] = {0, 0, 0, 0};
    // First index: 0 for ADD SYMBOL alone, 1 with ENKLAVE, 2 with EXKLAVE. Second index: the two
    // numbers of the clause in the order read.
    int symbolAdd[3][2] = {{0, 0}, {0, 0}, {0, 0}};
    std::string attribute;
    bool hasAttribute = false;
    std::string area;
    bool hasArea = false;
    int newEnclaveDka = 0, newSymbolNum = 0;
};

// The entries of selections 1 to 3 at index 0 to 2. They are held by pointer, so an entry stays at
// its address when its list grows or shifts.
struct Selections {
    std::vector<std::unique_ptr<GenareKeyEntry>> lists[3];
};
// One set per thread: a selection has to be read, used and freed on the thread that parsed it.
thread_local Selections t_sel;

// Carries nothing: fail() leaves the line in errorLine_ before it throws, and run() catches it in
// the same parser.
struct SyntaxError {};

class Parser {
  public:
    Parser(WorkFile* ctx, int selection) : ctx_(ctx), selection_(selection) {}

    // 0 accepted, 1 syntax error.
    int run() {
        // advance() loads the first token before any parse function looks at tok_. From then on
        // each function starts with its own first token in tok_ and leaves the first token it did
        // not use.
        try {
            advance();
            while (tok_ != T_END)
                parseList();
            return 0;
        } catch (const SyntaxError&) {
            SYSmessageEx(ctx_, "GENARE", 43, MSG_REPORT, nullptr, errorLine_, "parse error");
            return 1;
        }
    }

  private:
    WorkFile* ctx_;
    int selection_;
    Tok tok_ = T_END;
    std::string text_;
    long value_ = 0;
    int errorLine_ = 0;
    // The key of the entry being read, 0 for a CLASS entry. It is a member because fileBlock needs
    // it long after parseEntry read it.
    int key_ = 0;
    // Set by the list heading and valid for every entry up to the next heading; parseBlock uses it
    // to turn away TEXT blocks.
    bool edgeList_ = false;

    // Reads the next word and sorts it: the end first, then the keywords, then quoted strings,
    // numbers and names. "," and "-" are handed to the reader as extra characters and come back as
    // the keywords TOK_KOMMA and TOK_VONBIS.
    void advance() {
        int quoted = genare_readWord(",-");
        text_ = genare_token();
        if (text_.empty()) {
            tok_ = T_END;
            return;
        }
        // The keywords are tried before the quoted flag and the first character, so a word in the
        // table never becomes a string or a name.
        for (const Keyword& k : kKeywords)
            if (text_ == k.word) {
                tok_ = k.tok;
                return;
            }
        if (quoted) {
            tok_ = T_STRING;
        } else if ((text_[0] >= '0' && text_[0] <= '9') || text_[0] == '+') {
            // A number token has no minus: "-" is a token of its own, and number() joins the two.
            // A leading "+" is left to strtol.
            tok_ = T_NUMBER;
            value_ = std::strtol(text_.c_str(), nullptr, 10);
        } else {
            tok_ = T_NAME;
        }
    }
    // Takes the line from the reader at once. As the parser reads one token ahead, this is the
    // line of the token that did not fit, not of the clause's start.
    [[noreturn]] void fail() {
        errorLine_ = genare_lineCount();
        throw SyntaxError{};
    }
    void expect(Tok t) {
        if (tok_ != t) fail();
        advance();
    }
    std::string takeString() {
        if (tok_ != T_STRING) fail();
        std::string s = text_;
        advance();
        return s;
    }
    std::string takeName() {
        if (tok_ != T_NAME) fail();
        std::string s = text_;
        advance();
        return s;
    }
    // Reads an optional "-" and a number. Callers that test whether a number follows must
    // therefore accept TOK_VONBIS as well as T_NUMBER, as the ENKLAVE clause does.
    int number() {
        bool negative = false;
        if (tok_ == TOK_VONBIS) {
            negative = true;
            advance();
        }
        if (tok_ != T_NUMBER) fail();
        long v = value_;
        advance();
        return static_cast<int>(negative ? -v : v);
    }
    // A number list expanded: a range from-to gives every value up to `to`, from alone when from > to.
    std::vector<int> numberList() {
        // The list returned holds at least one value, since number() fails when none is there.
        // "3,5-7" gives 3, 5, 6, 7; "7-5" gives 7.
        std::vector<int> out;
        for (;;) {
            int from = number(), to = from;
            // A "-" right after a number is taken as a range sign; a second one belongs to the
            // upper bound. So "-3--1" reads as from -3 to -1 and gives -3, -2, -1.
            if (tok_ == TOK_VONBIS) {
                advance();
                to = number();
            }
            if (from > to) {
                out.push_back(from);
            } else {
                for (long v = from; v <= to; ++v)
                    out.push_back(static_cast<int>(v));
            }
            if (tok_ != TOK_KOMMA) break;
            advance();
        }
        return out;
    }

    // Reads one heading and its entries. It stops at the first token that starts no entry; run()
    // then calls it again, and a token that is no heading either fails here.
    void parseList() {
        if (tok_ != TOK_KNOTENLISTE && tok_ != TOK_KANTENLISTE) fail();
        bool edges = tok_ == TOK_KANTENLISTE;
        advance();
        std::string name = takeString();
        IOwprintf(DBgetIOpipes(ctx_), "%s\n", name.c_str());
        edgeList_ = edges;
        while (tok_ == TOK_KEY || tok_ == TOK_CLASS)
            parseEntry();
    }

    void parseEntry() {
        if (tok_ == TOK_KEY) {
            advance();
            key_ = number();
        } else {
            advance();
            takeString(); // the class text: no step of the run reads it
            // Key 0 makes fileBlock drop the blocks of this entry. They are still parsed in full,
            // so a syntax error in them ends the run like any other.
            key_ = 0;
        }
        if (tok_ == TOK_MULTIKNOTEN) advance();
        while (tok_ == TOK_TEXT || tok_ == TOK_LINE || tok_ == TOK_SYMBOL || tok_ == TOK_ATTRIBUT)
            parseBlock();
    }

    void parseBlock() {
        BlockKind kind = tok_ == TOK_TEXT     ? BK_TEXT
                         : tok_ == TOK_LINE   ? BK_LINE
                         : tok_ == TOK_SYMBOL ? BK_SYMBOL
                                              : BK_ATTRIBUTE;
        advance();
        if (tok_ == T_STRING) advance(); // a label
        // Fresh for every block, so no clause carries over into the next one.
        BlockFields f;
        while (clause(kind, f)) {
        }
        // clause() returns false both at a proper end of the block and at a word this kind does
        // not take. Only tokens that can begin a block, an entry or a list, or the end of the
        // file, are accepted here. NUM in a TEXT block, for example, fails, and the block is not
        // filed.
        switch (tok_) {
        case TOK_TEXT:
        case TOK_LINE:
        case TOK_SYMBOL:
        case TOK_ATTRIBUT:
        case TOK_KEY:
        case TOK_CLASS:
        case TOK_KNOTENLISTE:
        case TOK_KANTENLISTE:
        case T_END:
            break;
        default:
            fail();
        }
        // Checked after the clauses were read, so the parse goes on at the next block: this is a
        // message, not a syntax error.
        if (kind == BK_TEXT && edgeList_) {
            SYSmessageEx(ctx_, "GENARE", 42, MSG_REPORT);
            return;
        }
        fileBlock(kind, f);
    }

    // One clause of the block kind; false when the token begins none.
    bool clause(BlockKind kind, BlockFields& f) {
        // An ATTRIBUT block knows NAME only, followed by an unquoted name. This must come before
        // the switch, where NAME takes a quoted string.
        if (kind == BK_ATTRIBUTE) {
            if (tok_ != TOK_NAME) return false;
            advance();
            f.attribute = takeName();
            f.hasAttribute = true;
            return true;
        }
        switch (tok_) {
        case TOK_NAME:
            advance();
            takeString();
            // NAME sets back what DKY, DKA or NUM gave earlier in the block, so order counts: DKY
            // 5 before NAME ends as -1, DKY 5 after it stays 5.
            f.dky = f.dka = -1;
            if (kind == BK_SYMBOL) f.number = -1;
            return true;
        case TOK_DKY:
            if (kind == BK_SYMBOL) return false;
            advance();
            f.dky = number();
            return true;
        case TOK_DKA:
            if (kind == BK_SYMBOL) return false;
            advance();
            f.dka = number();
            return true;
        case TOK_ART:
            if (kind == BK_SYMBOL) return false;
            advance();
            takeName();
            return true;
        case TOK_SIZE:
            if (kind != BK_TEXT) return false;
            advance();
            f.size = number();
            return true;
        case TOK_FACE:
            if (kind != BK_TEXT) return false;
            advance();
            f.font = number();
            return true;
        case TOK_REF:
            if (kind != BK_TEXT) return false;
            advance();
            f.reference = 1;
            return true;
        case TOK_FIRST:
        case TOK_LAST:
        case TOK_ODD:
        case TOK_EVEN:
        case TOK_INNER:
        case TOK_ENDS:
            if (kind != BK_LINE) return false;
            advance();
            return true;
        case TOK_NUM:
            if (kind == BK_TEXT) return false;
            advance();
            // A symbol block keeps its one number. A line block may give a whole list, which is
            // read for the grammar and not kept.
            if (kind == BK_SYMBOL)
                f.number = number();
            else
                numberList();
            return true;
        default:
            // The clauses that are not tied to one kind of block. Its false means that neither
            // function takes the token.
            return action(kind, f);
        }
    }

    // The clauses that say what to do, together with PCL and PSY. A clause given twice overwrites
    // its earlier values.
    bool action(BlockKind kind, BlockFields& f) {
        switch (tok_) {
        case TOK_ATT:
            advance();
            if (tok_ == TOK_AREA) {
                advance();
                f.area = takeName();
                f.hasArea = true;
            } else {
                f.attribute = takeName();
                f.hasAttribute = true;
            }
            return true;
        case TOK_DELETE:
            advance();
            f.deleteFlag = 1;
            return true;
        case TOK_OFF:
            advance();
            expect(TOK_TEXT);
            f.textOff = 1;
            return true;
        case TOK_OLD:
            advance();
            if (tok_ == TOK_KEY) {
                advance();
                f.oldKeys = numberList();
            } else {
                expect(TOK_DKY);
                // Read past, not kept; only the OLD KEY form reaches the rule.
                numberList();
            }
            return true;
        case TOK_NEW:
            advance();
            if (tok_ == TOK_ENKLAVE) {
                advance();
                expect(TOK_DKA);
                f.newEnclaveDka = number();
            } else if (tok_ == TOK_DKY) {
                advance();
                f.newDky = numberList();
            } else if (tok_ == TOK_SYMBOL) {
                advance();
                expect(TOK_NUM);
                f.newSymbolNum = number();
            } else if (kind == BK_TEXT && (tok_ == TOK_SIZE || tok_ == TOK_ART)) {
                advance();
                number();
            } else {
                fail();
            }
            return true;
        case TOK_ENKLAVE:
        case TOK_EXKLAVE: {
            advance();
            // The declarations run left to right, so a is the first number in the file. Two
            // numbers leave c and d at 0: ENKLAVE 10 -5 gives 10, -5, 0, 0.
            int a = number(), b = number(), c = 0, d = 0;
            if (tok_ == T_NUMBER || tok_ == TOK_VONBIS) {
                c = number();
                d = number();
            }
            f.enclave[0] = a;
            f.enclave[1] = b;
            f.enclave[2] = c;
            f.enclave[3] = d;
            return true;
        }
        case TOK_ADD:
            advance();
            if (tok_ == TOK_KEY) {
                advance();
                f.addKeys = numberList();
            } else {
                expect(TOK_SYMBOL);
                int which = 0;
                if (tok_ == TOK_ENKLAVE || tok_ == TOK_EXKLAVE) {
                    // Index 0 stays for the plain form. The three forms have separate slots, so
                    // one block can hold all of them.
                    which = tok_ == TOK_ENKLAVE ? 1 : 2;
                    advance();
                }
                f.symbolAdd[which][0] = number();
                f.symbolAdd[which][1] = number();
            }
            return true;
        case TOK_PCL:
            advance();
            f.pcl = numberList();
            return true;
        case TOK_PSY:
            advance();
            f.psy = numberList();
            return true;
        default:
            return false;
        }
    }

    // Files a finished block by selection. 1 and 2 only take criteria; in 3 the first block of a
    // key becomes its rule and the later ones become criteria.
    void fileBlock(BlockKind kind, const BlockFields& f) {
        // The new-value pair; a NEW DKY list of one value leaves the second value 0.
        int pair[2] = {f.newEnclaveDka, 0};
        // The block's own kind wins over NEW ENKLAVE DKA: a symbol block with NEW SYMBOL NUM 8
        // gets 8, and a line block with NEW DKY 7,9 gets the pair 7, 9.
        if (kind == BK_SYMBOL && f.newSymbolNum != 0) pair[0] = f.newSymbolNum;
        if (kind == BK_LINE && f.newDky && !f.newDky->empty()) {
            pair[0] = (*f.newDky)[0];
            pair[1] = f.newDky->size() > 1 ? (*f.newDky)[1] : 0;
        }
        // Blocks without a key have no entry to go to.
        if (key_ == 0) return;
        GenareKeyEntry* e = genare_findKeyEntry(selection_, key_);
        if (!e) {
            auto made = std::make_unique<GenareKeyEntry>();
            made->key = key_;
            // The pointer is taken before the move. It stays good because the move passes on
            // ownership and leaves the entry where it is.
            e = made.get();
            auto& list = genare_selection(selection_);
            list.insert(list.begin(), std::move(made));
        }
        // Puts the item at the head, so lists run from the last block read to the first: blocks A,
        // B, C end as C, B, A. New entries go into their selection the same way.
        auto front = [](auto& v, auto item) { v.insert(v.begin(), std::move(item)); };
        if (selection_ == 1) {
            if (kind == BK_TEXT) front(e->texts, GenareTextCriterion{f.dky, f.dka, f.font, f.size, {}, 0});
            if (kind == BK_LINE) {
                GenareLineCriterion c;
                c.dky = f.dky;
                c.dka = f.dka;
                // Lines with a PSY list go to a list of their own, and only there is psy filled.
                if (f.psy) {
                    c.psy = f.psy;
                    front(e->psyLines, c);
                } else {
                    front(e->lines, c);
                }
            }
            if (kind == BK_SYMBOL) front(e->symbols, GenareSymbolCriterion{f.number, {}, 0});
            return;
        }
        if (selection_ == 2) {
            if (kind == BK_LINE) {
                GenareLineCriterion c;
                c.dky = f.dky;
                c.dka = f.dka;
                front(e->lines, c);
            }
            return;
        }
        if (kind == BK_ATTRIBUTE) {
            // This counts as the key's first block: a TEXT, LINE or SYMBOL block after it is filed
            // as a criterion, not as the rule.
            e->hasBlock = true;
            if (f.hasAttribute) front(e->attributes, GenareAttributeCriterion{f.attribute});
            return;
        }
        if (!e->hasBlock) {
            e->hasBlock = true;
            auto r = std::make_unique<GenareRule>();
            r->pcl = f.pcl;
            r->psy = f.psy;
            if (kind == BK_TEXT) {
                r->dky = f.dky;
                r->dka = f.dka;
                r->font = f.font;
                r->size = f.size;
            } else if (kind == BK_LINE) {
                r->dky = f.dky;
                r->dka = f.dka;
            } else {
                r->number = f.number;
            }
            // Whether the block asks for any action. If not, the action fields of the rule keep
            // the defaults of GenareRule.
            bool more = f.addKeys || f.deleteFlag || f.textOff || f.enclave[0] || f.enclave[1] ||
                        f.enclave[2] || f.enclave[3] || f.hasAttribute || f.oldKeys || f.hasArea ||
                        pair[0] != 0;
            for (auto& p : f.symbolAdd)
                more = more || p[0] || p[1];
            if (more) {
                r->addKeys = f.addKeys;
                r->deleteFlag = f.deleteFlag;
                r->textOff = f.textOff;
                std::memcpy(r->enclave, f.enclave, sizeof r->enclave);
                r->attribute = f.hasAttribute ? f.attribute : "";
                r->oldKeys = f.oldKeys;
                if (f.hasArea) {
                    r->hasAreaAttribute = true;
                    // Splits a name of the form attribute(format): "AB(CD)" has open 2 and close
                    // 5, which gives "AB" and the 2 characters from position 3, "CD". With no ")"
                    // the format runs to the end; with no "(" both fields get the whole name.
                    std::size_t open = f.area.find('(');
                    if (open == std::string::npos) {
                        r->areaAttribute = r->areaFormat = f.area;
                    } else {
                        r->areaAttribute = f.area.substr(0, open);
                        std::size_t close = f.area.find(')', open + 1);
                        r->areaFormat = f.area.substr(
                            open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
                    }
                }
                std::memcpy(r->symbolAdd, f.symbolAdd, sizeof r->symbolAdd);
                // A rule keeps only the first value of the pair; the second reaches the line
                // criteria below.
                r->newValue = pair[0];
            }
            (kind == BK_TEXT ? e->textRule : kind == BK_LINE ? e->lineRule : e->symbolRule) = std::move(r);
            return;
        }
        if (kind == BK_TEXT)
            front(e->texts, GenareTextCriterion{f.dky, f.dka, f.font, f.size, f.pcl, f.reference});
        if (kind == BK_LINE) {
            GenareLineCriterion c;
            c.dky = f.dky;
            c.dka = f.dka;
            c.pcl = f.pcl;
            c.psy = f.psy;
            c.newValue[0] = pair[0];
            c.newValue[1] = pair[1];
            front(e->lines, c);
        }
        if (kind == BK_SYMBOL) front(e->symbols, GenareSymbolCriterion{f.number, f.pcl, pair[0]});
    }
};
} // namespace

// Numbers outside 1 to 3 are brought to the nearer end, so the index stays within the array: 0
// gives lists[0] and 5 gives lists[2].
std::vector<std::unique_ptr<GenareKeyEntry>>& genare_selection(int number) {
    return t_sel.lists[(number < 1 ? 1 : number > 3 ? 3 : number) - 1];
}

// A walk from the head of the list, or null when the key is not there. fileBlock adds an entry
// only after this found none, so a key occurs once per selection.
GenareKeyEntry* genare_findKeyEntry(int number, int key) {
    for (auto& e : genare_selection(number))
        if (e->key == key) return e.get();
    return nullptr;
}

// Parses whatever input genare_setInput gave the word reader. Entries already in the selection
// stay and are added to; a caller who wants a fresh start calls genare_freeSelections first.
int genare_parseSelection(WorkFile* ctx, int number) {
    return Parser(ctx, number).run();
}

void genare_freeSelections() {
    for (auto& l : t_sel.lists)
        l.clear();
}

// Builds the full path of a .SEL file from its name and the directory in PLM$PARAMETER. An empty
// result means that no path could be made.
std::string genare_selFilePath(WorkFile* ctx, const char* name) {
    char dir[CORE_PATH_MAX] = "";
    DBgetVariableText(ctx, "PLM$PARAMETER", dir, "", 8);
    char path[CORE_PATH_MAX] = "";
    if (SYSfullPath("PLM$PARAMETER", nullptr, name, ".SEL", path, DBgetPath(2), dir, 0, sizeof path) != 0)
        return "";
    return path;
}

// Returns 0 when the file was read, 101 after a syntax error and 102 when there is no path or the
// file does not open.
int genare_readSelFile(WorkFile* ctx, int number, const char* name) {
    std::string path = genare_selFilePath(ctx, name);
    std::FILE* f = path.empty() ? nullptr : util_openOnSearchPath(path.c_str(), "r", 0);
    if (!f) return 102;
    IOwprintf(DBgetIOpipes(ctx), "\n");
    genare_setInput(f);
    int r = genare_parseSelection(ctx, number);
    // Taken from the reader before fclose, so that it is not left with a closed file. A syntax
    // error comes this way too, because run() returns it as a code.
    genare_setInput(nullptr);
    std::fclose(f);
    return r == 0 ? 0 : 101;
}
