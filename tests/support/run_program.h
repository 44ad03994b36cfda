// Starting a program under test (zefpack) as a user starts it, with its output captured.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

struct RunResult {
    int status = -1; // the exit status; -1 when the program did not start or was killed
    std::string out; // standard output
    std::string err; // standard error, or what reached the terminal
};

struct RunOptions {
    std::vector<std::string> env; // NAME=value entries that replace or add to the inherited ones
    bool errOnTerminal = false;   // standard error on a pseudo-terminal instead of a pipe
};

// Runs `program` with `args` in the current directory and waits for it.
RunResult runProgram(const std::string &program, const std::vector<std::string> &args,
                     const RunOptions &options = {});

// Starts `program` with `args`, its output discarded; returns its process id, or -1.
pid_t startProgram(const std::string &program, const std::vector<std::string> &args);
// The raw wait status of a process started by startProgram.
int waitProgram(pid_t pid);

// Whether the process `pid` (stopped) is writing a member into the folder `dir`: a temporary file
// of the file layer there holds bytes, or a file without a name in `dir` that the process holds
// open does.
bool writingInto(pid_t pid, const std::string &dir);

// `args` of zefpack with "--user" right after an "install" that comes first: the tests run as
// root, whose install is for every user unless it says otherwise, and most of them look at a
// user's own install.
std::vector<std::string> userInstall(std::vector<std::string> args);

// A command line split at spaces, for tests that write one as a single string.
std::vector<std::string> words(const std::string &line);

} // namespace testsupport
