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
    CompiledBody() = default;
    ~CompiledBody() { release(); }
    CompiledBody(const CompiledBody&) = delete;
    CompiledBody& operator=(const CompiledBody&) = delete;
    // Translates the lines from `first` up to, not including, `end`, as a pass of a loop whose end word is
    // `endWord` reads them. False where a line must go the general way: a command that may read the lines
    // after it or run lines of its own, a construct other than c_if, a word the core does not split ahead.
    bool compile(WorkFile* ctx, const RawRecord* first, const RawRecord* end, const char* endWord);
    // Whether the compiled form still stands for the lines: the commands name what they named, and nothing
    // that the general way shows (executed commands, verbose traces) is switched on.
    bool usable(WorkFile* ctx) const;
    // The loop's variable, written at the start of every pass as the loop writes it (none: no variable).
    void bindLoopVariable(KeptVariable* variable, const char* name) {
        loopVariable_ = variable;
        loopName_ = name;
    }
    // Runs one pass with the loop's variable set to `value` (`length` characters) first. False, having run
    // and set nothing, where the loop must not go on in the compiled form: a break is set, or the compiled
    // form no longer stands (usable).
    bool pass(WorkFile* ctx, const char* value, std::size_t length);

  private:
    // What a line does: its command called as the dispatcher calls it, or, for the plain forms of the
    // language's own commands, the same done here: a variable set (Value name value), an error level
    // compared (c_errorLevel n, c_notErrorLevel n), nothing (NoOperation).
    enum class Op { Call, Set, Copy, ErrorLevel, NotErrorLevel, Nothing, If };
    struct Node {
        Op op = Op::Call;
        std::unique_ptr<CompiledCommand, CompiledCommandFree> command;
        VariableSlot slot;    // Set, Copy: the variable
        std::string name;     // Set, Copy: its name
        bool literal = false; // Set: the value is the literal text `value`
        std::string value;
        VariableSlot source; // Copy: the variable whose value it takes
        std::string sourceName;
        int level = 0;                   // ErrorLevel, NotErrorLevel: the number compared with
        std::unique_ptr<Node> condition; // If
        std::vector<Node> then, otherwise;
    };
    bool compileRange(WorkFile* ctx, const RawRecord* first, const RawRecord* end, const char* endWord,
                      std::vector<Node>& out, int nesting);
    bool compileLine(WorkFile* ctx, const char* line, Node& node);
    // The variable writes of the lines between commands go under one hold (DBholdVariableWrites), kept from
    // pass to pass up to a command, a message, the end of the loop or kHeldPasses passes.
    bool hold(WorkFile* ctx) {
        if (!held_) {
            held_ = DBholdVariableWrites(ctx, writes_);
            heldPasses_ = 0;
        }
        return held_;
    }
    void release() {
        if (held_) DBreleaseVariableWrites(writes_);
        held_ = false;
    }
    [[gnu::always_inline]] inline CommandResult runOne(WorkFile* ctx, Node& node, int& stop);
    bool runNodes(WorkFile* ctx, std::vector<Node>& nodes);
    // SYSlineStops.
    int stops() const { return SYSwatchedLineState(watch_) == 2 ? 2 : 0; }
    std::vector<Node> nodes_;
    PassWatch watch_;
    bool watched_ = false;
    VariableWrites writes_;
    bool held_ = false;
    int heldPasses_ = 0;
    // SYSlineState as it was after the line before (the main loop asks nothing between the end of one line
    // and the start of the next).
    int state_ = 0;
    const CompiledCommand* any_ = nullptr;
    KeptVariable* loopVariable_ = nullptr;
    const char* loopName_ = nullptr;
};

} // namespace lang
