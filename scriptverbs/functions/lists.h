// List helpers shared by the list functions and the commands that read comma lists.
#pragma once

#include <string>
#include <vector>

namespace lang::lists {

// 1 when `item` is a whole item of the comma list, compared without case; 0 otherwise and for an empty item.
int text_listHasItem(const char* item, const char* list);

// A word of a command line as a list function writes it back: in double quotes when it is empty or holds a
// blank.
std::string quotedWord(const std::string& word);

// The words of a text by the command-line rules (blanks separate, double quotes group).
std::vector<std::string> words(const char* text);

// The arguments with every script list among them taken apart into its items: the list functions take their
// items as separate arguments, and a variable that holds a list arrives as one argument.
class Items {
  public:
    Items(int argc, char** argv, int from = 0);
    int count() const { return static_cast<int>(pointers_.size()) - 1; }
    char** values() { return pointers_.data(); }

  private:
    std::vector<std::string> store_;
    std::vector<char*> pointers_;
};

// The numbers of a range list such as "1-3,5", in order (up to `most` numbers).
std::vector<int> rangeNumbers(const char* text, int most);

} // namespace lang::lists
