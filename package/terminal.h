// What zefpack shows: member names made safe to print, the lines on standard error (every one
// starts with the program's name), and the one updating progress line.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace zefpack {

// The name in front of every line on standard error.
extern const char *programName;

// `name` with control bytes (below 0x20, 0x7F and the C1 controls) and bytes that are not valid
// UTF-8 written as C escapes, as `ls -b` writes them ("\n", "\033", "\201"), so that no name can
// move the cursor or forge a line of a listing. Backslashes stay: they separate the directories of
// names from DOS and OS/2.
std::string escapeName(std::string_view name);

// "zefpack: MESSAGE" on standard error.
void complain(const std::string &message);
// "zefpack: warning: MESSAGE" on standard error.
void warn(const std::string &message);
// One line of the command's own output on standard output.
void say(const std::string &line);

// True when a progress line can be shown and -q did not turn it off: standard error is a
// terminal.
bool progressWanted(bool quiet);

// The progress line on standard error: the member at work, the bytes done out of the total and
// the rate, redrawn at most ten times a second. It is shown only when it was started as wanted
// and standard error is a terminal, and taken away before any other line is printed.
class Progress {
  public:
    // `verb` names the work ("extracting"); a total of 0 is unknown.
    void start(bool wanted, const char *verb, uint64_t total);
    // Cheap when the line is not shown or not due.
    void update(std::string_view member, uint64_t done);
    // Takes the line away; a later update draws it again.
    void clear();
    // Takes the line away for good.
    void stop();
    bool shown() const { return on_; }

  private:
    void draw(std::string_view member, uint64_t done);

    bool on_ = false;
    bool drawn_ = false;
    const char *verb_ = "";
    uint64_t total_ = 0;
    std::chrono::steady_clock::time_point started_, next_;
};

// The one progress line of the process.
extern Progress progress;

} // namespace zefpack
