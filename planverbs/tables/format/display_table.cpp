/*
 * Turns the text of a display table into a list of entries, each tying object keys and drawing or
 * area keys to a colour number. The parser picks the kind of item from its first character; a K
 * item only sets the key range that later D and A items copy. An entry is stored once its colour
 * has been read, and a malformed item throws a Failure out of run().
 */
#include "display_table.h"

namespace tervalo::tables {
namespace {

using Failure = TableFailure;

class Parser {
  public:
    explicit Parser(DisplayTable& out) : out_(out) {}

    void run(const std::string& path, const std::string& bytes) {
        TableError e;
        if (!in_.start(path, bytes, e)) throw Failure{e};
        for (;;) {
            int c = skip();
            if (c == -1) return;
            int line = in_.line();
            if (c == 'K' || c == 'k') {
                keyFrom_ = keyTo_ = number(skip(), line, 0, 32767);
            } else if (c == 'D' || c == 'd' || c == 'A' || c == 'a') {
                DisplayEntry e;
                e.area = c == 'A' || c == 'a';
                e.keyFrom = keyFrom_;
                e.keyTo = keyTo_;
                e.from = e.to = number(skip(), line, 0, 65535);
                colour(e, line);
            } else if (c >= '0' && c <= '9') {
                DisplayEntry e;
                // The digit already read starts the number, so it is passed on instead of a fresh
                // skip(). The range set by K is neither used nor changed here.
                e.keyFrom = e.keyTo = number(c, line, 0, 32767);
                e.from = 0;
                e.to = 65535;
                colour(e, line);
            } else {
                fail(line, std::string("Syntaxfehler bei \"") + static_cast<char>(c) + "\"");
            }
        }
    }

  private:
    int skip() {
        for (;;) {
            int c = in_.get();
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
            if (c == '!') {
                while ((c = in_.get()) != -1 && c != '\n') {
                }
                if (c == -1) return -1;
                continue;
            }
            return c;
        }
    }
    [[noreturn]] void fail(int line, const std::string& message) {
        throw Failure{TableError{in_.file(), line, message}};
    }
    // Takes the first digit from the caller and puts back the character that ends the number.
    // Testing the range after each digit stops a long run of digits before it can overflow.
    int number(int c, int line, long low, long high) {
        if (c < '0' || c > '9') fail(line, "Zahl erwartet");
        long v = 0;
        while (c >= '0' && c <= '9') {
            v = v * 10 + (c - '0');
            if (v > high) fail(line, "Zahl außerhalb von " + std::to_string(low) + " bis " + std::to_string(high));
            c = in_.get();
        }
        if (c != -1) in_.unget(c);
        return static_cast<int>(v);
    }
    void colour(DisplayEntry& e, int line) {
        // Read with get(), not skip(), so no blank may stand on either side of the slash. "D 5/12"
        // stores colour 13 with the odd pattern; "D 5/11" stores 12 and no pattern.
        if (in_.get() != '/') fail(line, "\"/\" erwartet");
        e.colourNumber = number(in_.get(), line, 0, 32766) + 1;
        if (e.colourNumber > 12) e.pattern = e.colourNumber % 2 == 0 ? std::vector<double>{100, 50}
                                                                   : std::vector<double>{100, 30, 30, 30};
        out_.entries.push_back(std::move(e));
    }

    DisplayTable& out_;
    TableInput in_;
    int keyFrom_ = 0, keyTo_ = 32767;
};

} // namespace

bool parseDisplayTable(const std::string& path, const std::string& bytes, DisplayTable& out, TableError& error) {
    return runTableParser(path, out, error, [&] {
        Parser p(out);
        p.run(path, bytes);
    });
}

} // namespace tervalo::tables
