// A terminal for tests: a detached tmux session of a given size that runs one command, takes
// keys and shows its screen. Each instance has a server of its own.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

class Tmux {
  public:
    // Starts `command` (run by sh) in a terminal of `columns` x `rows` with the extra
    // environment `env` ("NAME=value").
    Tmux(int columns, int rows, const std::string &command,
         const std::vector<std::string> &env = {});
    ~Tmux();
    Tmux(const Tmux &) = delete;
    Tmux &operator=(const Tmux &) = delete;

    static bool available();

    // tmux key names ("Enter", "Tab", "BTab", "Up", "M-s", "Escape", ...).
    void key(const std::string &name);
    // Literal text, typed character by character.
    void type(const std::string &text);
    // The screen as text, one line each.
    std::string screen();
    // Gives the terminal another size, as a user resizing its window would.
    void resize(int columns, int rows);

  private:
    std::string run(const std::string &arguments);
    std::string socket_;
};

// Polls `done` every 20 ms until it holds or `limit` has passed; false then.
bool waitUntil(const std::function<bool()> &done,
               std::chrono::milliseconds limit = std::chrono::seconds(15));

// The shell's quoting of `text`.
std::string shellQuote(const std::string &text);
