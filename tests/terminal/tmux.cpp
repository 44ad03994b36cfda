// Test terminals through the tmux command.
#include "tmux.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

// Returns the command's standard output. A failed popen gives the same empty string as a command
// that prints nothing, and the exit status that pclose yields is dropped.
std::string capture(const std::string &command) {
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE *)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return out;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;)
        out.append(buffer, n);
    return out;
}

} // namespace

// Inside single quotes the shell treats only the quote itself specially, so each one closes the
// string, adds an escaped quote and reopens it: a'b becomes 'a'\''b'.
std::string shellQuote(const std::string &text) {
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

bool Tmux::available() {
    return std::system("tmux -V >/dev/null 2>&1") == 0;
}

Tmux::Tmux(int columns, int rows, const std::string &command, const std::vector<std::string> &env) {
    // The process id separates test programs running at once, the counter the terminals within one
    // program.
    static std::atomic<int> count{0};
    socket_ = "zeftest-" + std::to_string(getpid()) + "-" + std::to_string(count++);
    // The pane stays after the command ends, so that its last screen can still be read.
    std::string arguments =
        "start-server \\; set-option -g remain-on-exit on \\; new-session -d -x " +
        std::to_string(columns) + " -y " + std::to_string(rows);
    for (const std::string &e : env)
        arguments += " -e " + shellQuote(e);
    // Quoted as one word, so that tmux hands the whole command line to a shell.
    arguments += " " + shellQuote(command);
    run(arguments);
}

// Whether a process of the session `sid` still runs (the pane's command and whatever it started:
// tmux gives each pane a session of its own).
static bool sessionLives(pid_t sid) {
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        std::getline(in, stat);
        // pid (comm) state ppid pgrp session ...: the name may hold blanks, so count from ')'.
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 1));
        std::string state;
        long ppid = 0, pgrp = 0, session = 0;
        fields >> state >> ppid >> pgrp >> session;
        if (session == sid && state != "Z") return true;
    }
    return false;
}

Tmux::~Tmux() {
    // The pane's programs end on the hang-up that the server's end sends them, but not at once:
    // an installer removes its temporary files first. Wait for them, so that the test's folder is
    // no longer written when the test removes it.
    const std::string pane = run("display-message -p '#{pane_pid}'");
    const pid_t sid = pid_t(std::atol(pane.c_str()));
    run("kill-server");
    if (sid > 0) waitUntil([&] { return !sessionLives(sid); }, std::chrono::seconds(10));
}

std::string Tmux::run(const std::string &arguments) {
    // The null configuration keeps the user's tmux settings out. Error output is merged in, so
    // screen() returns tmux's message if the capture fails.
    return capture("tmux -f /dev/null -L " + socket_ + " " + arguments + " 2>&1");
}

void Tmux::resize(int columns, int rows) {
    run("resize-window -x " + std::to_string(columns) + " -y " + std::to_string(rows));
}

void Tmux::key(const std::string &name) {
    run("send-keys " + shellQuote(name));
}

void Tmux::type(const std::string &text) {
    // With -l a text such as "Enter" is typed as letters, not pressed as a key.
    run("send-keys -l " + shellQuote(text));
}

std::string Tmux::screen() {
    return run("capture-pane -p");
}

bool waitUntil(const std::function<bool()> &done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        // Checked only after a failed poll, so `done` runs at least once even with a limit of
        // zero.
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}
