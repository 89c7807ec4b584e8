// A loop body translated once into a compiled form: each line's command resolved, its words split ahead and
// its variables bound (by the core), c_if constructs turned into their condition and branches, so that a pass
// runs the commands one after the other without reading its lines as input again.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "bodies.h"
#include "core.h"

namespace lang {

class CompiledBody {
  public:
    // Translates the lines from `first` up to, not including, `end`, as a pass of a loop whose end word is
    // `endWord` reads them. False where a line must go the general way: a command that may read the lines
    // after it or run lines of its own, a construct other than c_if, a word the core does not split ahead.
    bool compile(WorkFile* ctx, const RawRecord* first, const RawRecord* end, const char* endWord);
    // Whether the compiled form still stands for the lines: the commands name what they named, and nothing
    // that the general way shows (executed commands, verbose traces) is switched on.
    bool usable(WorkFile* ctx) const;
    // Runs one pass.
    void run(WorkFile* ctx);

  private:
    // What a line does: its command called as the dispatcher calls it, or, for the plain forms of the
    // language's own commands, the same done here: a variable set (Value name value), an error level
    // compared (c_errorLevel n, c_notErrorLevel n), nothing (NoOperation).
    enum class Op { Call, Set, Copy, ErrorLevel, NotErrorLevel, Nothing, If };
    struct Node {
        Op op = Op::Call;
        std::unique_ptr<CompiledCommand, CompiledCommandFree> command;
        VariableSlot slot;   // Set, Copy: the variable
        std::string name;    // Set, Copy: its name
        VariableSlot source; // Copy: the variable whose value it takes
        std::string sourceName;
        int level = 0;                   // ErrorLevel, NotErrorLevel: the number compared with
        std::unique_ptr<Node> condition; // If
        std::vector<Node> then, otherwise;
    };
    bool compileRange(WorkFile* ctx, const RawRecord* first, const RawRecord* end, const char* endWord,
                      std::vector<Node>& out, int nesting);
    bool compileLine(WorkFile* ctx, const char* line, Node& node);
    [[gnu::always_inline]] static inline CommandResult runOne(WorkFile* ctx, Node& node, int& stop,
                                                              int& state);
    static bool runNodes(WorkFile* ctx, std::vector<Node>& nodes, int& state);
    std::vector<Node> nodes_;
    const CompiledCommand* any_ = nullptr;
};

} // namespace lang
