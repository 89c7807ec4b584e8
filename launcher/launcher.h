// The launcher: command line, language, splash, core start, main loop, shut-down and restart.
#pragma once

#include <string>
#include <vector>

namespace tervalo::launcher {

// Rebuilds the raw command line the way the original platform passes it: words joined by blanks,
// a word with blanks, tabs or quotes written in double quotes with inner quotes doubled.
std::string rawCommandLine(int argc, char** argv);

// The work file named by the first word, or empty when that word is a switch (then the default is used).
// On Linux a path may hold "/": only "/NAME" and "LANGUAGE/..." forms are switch words here.
std::string workfileFromFirstWord(const char* word);

// A first word beginning with "-": "--help" and "-h" ask for the usage line, any other is refused.
enum class DashWord { None, Help, Refused };
DashWord dashWord(const char* word);

// The default work-file name of this version: "dorvelian-%d-%02d-%d-64".
std::string defaultWorkfileName();

// The command line of a restart: the program, the quoted work file and "/DEBUG" when the session ran with it.
std::vector<std::string> restartArguments(const std::string& program, const std::string& workfile, bool debug);

// The launcher's small word routines.
// The n-th word (from 1) that is not a switch: no '/' and not beginning with '-'; empty when there is none.
std::string nthPlainWord(const std::vector<std::string>& words, int n);
// The 1-based index of a switch written "-x" or "/x", compared case-blind; 0 when absent.
int switchIndex(const std::vector<std::string>& words, const std::string& name);
// Unescapes a message text: "[a][b]" pieces become lines; otherwise "\\n", "\\r" and "\\\\" are turned
// into new line, carriage return and one backslash.
std::string unescapeMessage(const std::string& text);
// A message read from a first message file and, failing that, from a second; empty when neither has it.
std::string messageFromFiles(const std::string& first, const std::string& second, const char* section, int number);

// Runs the launcher; answers the process exit code. `argv0` is the path the process was started with.
int run(int argc, char** argv);

} // namespace tervalo::launcher
