// The word reader of the Genare selection files, shared with the vector description parser of the data
// model library (which carries its own build of genare_words.cpp).
//
// One current input file per thread, a push-back buffer, a shared token buffer and a line counter. Words
// are separated by blanks, tabs, line feeds, carriage returns and the end of the text; "!" where a word
// would begin starts a comment to the end of the line; a word that begins with a double quote or "$" runs
// to the next such character and is a quoted text.
#pragma once

#include <cstdio>

// Makes `file` (none: no input) the current input; empties the push-back buffer, the token buffer and the
// line counter. The caller keeps and closes the file.
void genare_setInput(std::FILE* file);
// The next character of the current input, the pushed-back ones first; 0 at the end of the file (a NUL byte
// reads as the end too). Every line feed read raises the line counter.
int genare_nextChar();
// Puts a character back in front of the input; a line feed put back lowers the line counter again.
void genare_pushBack(int c);
// Reads one word into the token buffer and pushes its separator back. `extraSeparators` also end a word, and
// a word that begins with one of them is that single character. Result 1 for a quoted word, 0 otherwise; at
// the end of the file the token buffer is empty.
int genare_readWord(const char* extraSeparators = "");
// The token buffer (valid until the next read) and the line counter.
const char* genare_token();
int genare_lineCount();
