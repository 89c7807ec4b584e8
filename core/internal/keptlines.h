// Kept lines: the lines of a loop or procedure body copied once into records of their own, each with what
// the main loop and the dispatcher work out of a line (whether it holds a word, its first word, its words
// split ahead and its command), so that a body run again and again is read and looked up only once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/evaluate.h"
#include "bodies.h"
#include "types.h"

namespace tervalo::core {

// A line split ahead, with the command its word named in the generation of the command index it was looked
// up in (the dispatcher's own for lines it ran from elsewhere).
struct PreparedLine {
    std::vector<PreparedWord> words;
    bool simple = false;
    CommandProc proc = nullptr;
    unsigned generation = ~0u;
    // A simple line of a kept body runs from one buffer: its literal arguments each with its NUL in `flat`
    // (a variable's place empty), `at` where each argument begins there, `literal` when no argument is a
    // variable (the buffer is then copied whole), `owns` when the command works on the undo steps itself.
    bool direct = false;
    bool literal = false;
    bool owns = false;
    std::string flat;
    std::vector<std::uint32_t> at;
};

struct KeptLine {
    std::string_view text;
    std::string_view firstWord; // after one leading ESC, as the end word of a loop is compared
    bool runs = false;          // holds a word and is not a comment
    bool prepared = false;      // `line` made (on the first run)
    PreparedLine line;
    KeptSlot slot;
};

// Fills a kept line for `text`, which stays where it is while the line lives (mainloop.cpp).
void keepLine(KeptLine& kept, const char* text);

// readLine's answer when the next line is a line of a kept body on the top level: that kept line, read; none,
// having read nothing, for any other next line (readLine then reads it) (input.cpp).
KeptLine* readKeptLine(IOPipes* pipes, int stopDepth) noexcept;

// Runs one command line through the dispatcher, with the line split ahead in `kept` (made when not yet).
CommandResult runKeptLine(WorkFile* ctx, KeptLine& kept, int* status);

} // namespace tervalo::core

struct KeptBody {
    std::string texts;                // the lines, each with its NUL
    std::vector<RawRecord> records;   // linked in order, their texts in `texts`
    std::vector<tervalo::core::KeptLine> lines; // one per record
    // The kept line of a record of this body; none for any other record.
    tervalo::core::KeptLine* lineOf(const RawRecord* r) {
        if (records.empty() || r < records.data() || r >= records.data() + records.size()) return nullptr;
        return &lines[static_cast<std::size_t>(r - records.data())];
    }
};
