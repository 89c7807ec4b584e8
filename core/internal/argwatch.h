// The switch words of the commands running on a thread, watched while they run: a switch word that no switch
// query of the command took, and that its help does not name, is a mistake of the user's (a typo, a switch of
// another command). It is said once, before the command first reads input (which a waiting command would
// otherwise take unseen from the lines that follow) or when it ends. Value words whose number does not read
// are said the same way, by the readers that find them.
#pragma once

#include <cstdint>
#include <string_view>

#include "types.h"

namespace tervalo::core {

// The name of the innermost command running on this thread (empty when none): a question names its asker.
std::string_view runningCommand() noexcept;

class ArgumentWatch {
  public:
    // One pass over the words; the watch itself is a few stores on the thread.
    ArgumentWatch(WorkFile* ctx, std::string_view command, int argc, char** argv) noexcept;
    ~ArgumentWatch();
    ArgumentWatch(const ArgumentWatch&) = delete;
    ArgumentWatch& operator=(const ArgumentWatch&) = delete;

    static constexpr int kWords = 16;

  private:
    friend void noteArgumentUsed(const char* word) noexcept;
    friend void noteBadNumber(const char* word, const char* value) noexcept;
    friend void reportUnknownSwitches() noexcept;
    friend std::string_view runningCommand() noexcept;
    void report() noexcept;

    WorkFile* ctx_ = nullptr;
    std::string_view command_;
    const char* words_[kWords] = {};
    int count_ = 0;
    uint32_t used_ = 0;
    uint32_t said_ = 0;              // words already named in a message
    const char* badNumbers_[4] = {}; // value words already said to hold no number
    bool reported_ = false;
    bool active_ = false;
    ArgumentWatch* outer_ = nullptr;
};

// A switch query took `word` (one of the running command's words, by its address).
void noteArgumentUsed(const char* word) noexcept;
// A value reader found `word` but its value is no number: said once, naming the word.
void noteBadNumber(const char* word, const char* value) noexcept;
// A command that refuses unknown switches (a typo would make it act other than meant) and got one: each is
// named, `failure` is its result for bad arguments, and the command is not run.
bool refusesUnknownSwitch(WorkFile* ctx, std::string_view command, int argc, char** argv,
                          CommandResult& failure) noexcept;
// The commands running on this thread are about to read input: their unknown switches are said now.
void reportUnknownSwitches() noexcept;

} // namespace tervalo::core
