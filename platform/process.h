// Process control on Linux: console signals on a thread of their own, restart by exec, priority.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tervalo::platform {

// The console events of the original platform that the launcher handles.
enum ConsoleEvent { CONSOLE_CTRL_C = 0, CONSOLE_BREAK = 1, CONSOLE_CLOSE = 2, CONSOLE_LOGOFF = 5, CONSOLE_SHUTDOWN = 6 };

// Blocks SIGINT, SIGTERM, SIGHUP and SIGQUIT in the calling thread; threads started later inherit the mask.
void blockConsoleSignals();
// Blocks the console signals and delivers them to `handler` on a dedicated thread: SIGINT as Ctrl-C, SIGQUIT as Ctrl-Break, SIGTERM and
// SIGHUP as close.
void startConsoleSignalThread(std::function<void(ConsoleEvent)> handler);
// Unblocks the signals again (before exec) and ends the signal thread's delivery.
void stopConsoleSignalThread();

// Replaces the process image with `argv` (argv[0] a path). Answers only on failure, with errno.
int restartProcess(const std::vector<std::string>& argv);

// A program to start: its argument vector (argv[0] a path, or a name looked up in $PATH), the folder it
// starts in (empty: the process's), and what it gets as its standard input, output and error: a descriptor of
// the caller, kNullDevice for /dev/null, or kInherit for the process's own.
constexpr int kNullDevice = -1;
constexpr int kInherit = -2;
struct ProgramStart {
    std::vector<std::string> argv;
    std::string directory;
    int input = kNullDevice;
    int output = kInherit;
    int error = kInherit;
    // Further descriptors of the caller, each given to the program as the number beside it (a link to a
    // helper of our own).
    std::vector<std::pair<int, int>> passed;
};

// Starts a program with an argument vector, never through a shell. It starts with an empty signal mask and
// every signal at its default action: the threads that start programs block the console signals (the signal
// thread takes them), and a program that inherited that mask could not be ended by SIGTERM, SIGINT or SIGHUP.
// Answers 0 with the process id in `pid`, or the errno of a failed start.
int startProgram(const ProgramStart& start, int& pid);

// Lowest scheduling priority for the process and the calling thread.
void lowerPriority();

// Starts a detached thread with at least the given stack size.
bool startThread(std::function<void()> body, std::size_t stackSize);

} // namespace tervalo::platform
