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

// The numbers of a range list such as "1-3,5", in order (up to `most` numbers).
std::vector<int> rangeNumbers(const char* text, int most);

} // namespace lang::lists
