// What the exchange and utility commands share: reading texts out of the work file and the help display.
#pragma once

#include <string>

#include "core.h"

namespace spezial::exchange {

// The name and the value text of an information element (empty texts for a bad handle).
struct InfoText {
    std::string name, value;
};
InfoText ex_infoText(const DBInfo* info);

// The text of an element's information record `name`, cut to `room` characters; false when it has none.
bool ex_recordText(const DBItem* item, const char* name, std::size_t room, std::string& text);

// The display flags of a help message: a dialog when the stop mode is dialogs, else the console.
int ex_helpStyle(WorkFile* ctx);

// Whether one of the words is the switch /HELP (only words with a leading slash, so that a plain argument
// such as a class name "H" is never taken for it).
bool ex_helpAsked(int argc, char** argv);

// The number of characters of a UTF-8 text.
std::size_t ex_characterCount(const std::string& text);

} // namespace spezial::exchange
