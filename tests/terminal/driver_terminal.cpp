// The dialog suite's driver (dialog_driver.h) for the terminal back end. The suite runs inside a
// terminal of its own (on_tmux.sh): keys go in through tmux as a person types them, the back end
// reads them from the terminal, and what it shows is read from tmux's copy of the screen. A
// terminal sends characters only, no releases and no repeats it could tell apart. The test's
// report goes to standard error, since the terminal is the back end's.
#include "dialog_driver.h"
#include "pmcurses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The keys the back end has read.
int keysRead = 0;
HAB connected = NULLHANDLE;

std::string quote(const std::string &text) {
    std::string out = "'";
    for (const char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A tmux command (`name`, then `arguments`) on the pane the program runs in.
std::string tmux(const std::string &name, const std::string &arguments = "") {
    const char *pane = std::getenv("TMUX_PANE");
    const std::string command =
        "tmux " + name + " -t " + quote(pane ? pane : "") + " " + arguments + " 2>/dev/null";
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE *)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return out;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;)
        out.append(buffer, n);
    return out;
}

std::string screen() {
    return tmux("capture-pane", "-p");
}

// The key as tmux names it, or the text it types.
std::string keyName(const KeyPress &k) {
    switch (k.key) {
    case Key::tab:
        return "Tab";
    case Key::backTab:
        return "BTab";
    case Key::enter:
        return "Enter";
    case Key::escape:
        return "Escape";
    case Key::space:
        return "Space";
    case Key::up:
        return "Up";
    case Key::down:
        return "Down";
    case Key::left:
        return "Left";
    case Key::right:
        return "Right";
    case Key::pageUp:
        return "PPage";
    case Key::pageDown:
        return "NPage";
    case Key::home:
        return "Home";
    case Key::end:
        return "End";
    case Key::other:
        return k.character == U'\b' ? "BSpace" : "";
    case Key::character:
        break;
    }
    std::string utf8;
    const char32_t c = k.character;
    if (c < 0x80) {
        utf8 += char(c);
    } else if (c < 0x800) {
        utf8 += char(0xC0 | c >> 6);
        utf8 += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        utf8 += char(0xE0 | c >> 12);
        utf8 += char(0x80 | (c >> 6 & 0x3F));
        utf8 += char(0x80 | (c & 0x3F));
    } else {
        utf8 += char(0xF0 | c >> 18);
        utf8 += char(0x80 | (c >> 12 & 0x3F));
        utf8 += char(0x80 | (c >> 6 & 0x3F));
        utf8 += char(0x80 | (c & 0x3F));
    }
    return k.alt ? "M-" + utf8 : utf8;
}

class TerminalDriver : public DialogDriver {
  public:
    ~TerminalDriver() override {
        if (boxWatch_.joinable()) boxWatch_.join();
    }

    Abilities abilities() const override {
        return {.releases = false,
                .typing = true,
                .paste = false,
                .mouse = false,
                .boxOwner = false,
                .shownTexts = true,
                .accessible = false,
                .pixels = false,
                .radioGroups = false,
                .progress = true,
                .terminal = true};
    }

    HAB start() override {
        pmwinUse(pmcursesBackend());
        pmcursesSetKeyHook([](int) { ++keysRead; });
        connected = WinInitialize(0);
        if (connected) WinCreateMsgQueue(connected, 0);
        return connected;
    }

    void settle() override {
        QMSG qmsg;
        while (WinPeekMsg(0, &qmsg, NULLHANDLE, 0, 0, PM_REMOVE))
            WinDispatchMsg(0, &qmsg);
    }

    void keyDown(const KeyPress &k, bool) override { send(k); }
    void keyUp(const KeyPress &) override {}

    void press(const KeyPress &k) override {
        const int before = keysRead;
        send(k);
        waitForKeys(before + 1);
    }
    void type(const std::string &utf8) override {
        const int before = keysRead;
        int characters = 0;
        for (const char c : utf8)
            characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        tmux("send-keys", "-l " + quote(utf8));
        waitForKeys(before + characters);
    }

    HWND focus() override { return pmcursesFocus(); }
    bool drawn(HWND dialog) override { return pmcursesShown(dialog); }
    bool modal(HWND dialog) override { return pmcursesModal(dialog); }
    long topLine(HWND control) override { return pmcursesTopLine(control); }
    std::string selection(HWND entry) override { return pmcursesSelection(entry); }
    // The wait pointer shows as the busy line in the title bar.
    LONG pointer(HWND) override {
        return screen().find("busy, please wait") != std::string::npos ? SPTR_WAIT : SPTR_ARROW;
    }

    // The box is a loop of the back end's own, which waits for the key: it is typed once the box
    // is on the screen, from beside the program.
    void answerNextBox(const KeyPress &k) override {
        if (boxWatch_.joinable()) boxWatch_.join();
        last_ = {};
        boxWatch_ = std::thread([this, k] {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
            while (std::chrono::steady_clock::now() < end) {
                const std::string shown = screen();
                const std::vector<std::string> labels = boxLabels(shown);
                if (!labels.empty()) {
                    last_.seen = true;
                    last_.text = shown;
                    last_.labels = labels;
                    last_.buttons = int(labels.size());
                    send(k);
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    ShownBox lastBox() override {
        if (boxWatch_.joinable()) boxWatch_.join();
        return last_;
    }

    // The progress line: the item, a bar, "NN %".
    ProgressSeen progress() override {
        const std::string shown = screen();
        for (size_t end = 0, start = 0; (end = shown.find('\n', start)) != std::string::npos;
             start = end + 1) {
            const std::string line = shown.substr(start, end - start);
            const size_t bar = line.find("] ");
            const size_t sign = line.find(" %", bar == std::string::npos ? 0 : bar);
            if (bar == std::string::npos || sign == std::string::npos || line.find('[') > bar)
                continue;
            return {true, line, std::atoi(line.c_str() + bar + 2)};
        }
        return {};
    }

    // tmux's own view of the pane (not the alternate screen) and the terminal's modes (lines
    // edited and echoed).
    bool terminalGivenBack() override {
        struct termios modes {};
        return tmux("display-message", "-p '#{alternate_on}'") == "0\n" &&
               tcgetattr(STDIN_FILENO, &modes) == 0 && (modes.c_lflag & ICANON) &&
               (modes.c_lflag & ECHO);
    }

    bool showsText(HWND, const std::string &utf8) override {
        return screen().find(utf8) != std::string::npos;
    }

  private:
    // The labels of a message box's buttons, sorted: the row of the box's frame that holds
    // nothing but buttons ("[ label ]"), where a dialog's row of buttons also shows its others
    // ("< Stop >") or the rest of the dialog; none when no box shows.
    static std::vector<std::string> boxLabels(const std::string &shown) {
        const std::string bar = "|"; // drawn as U+2502 where the terminal has it
        std::vector<std::string> found;
        for (size_t start = 0, end; (end = shown.find('\n', start)) != std::string::npos;
             start = end + 1) {
            std::string line = shown.substr(start, end - start);
            for (size_t at; (at = line.find("\u2502")) != std::string::npos;)
                line.replace(at, 3, bar);
            for (size_t left = line.find(bar); left != std::string::npos;) {
                const size_t right = line.find(bar, left + bar.size());
                if (right == std::string::npos) break;
                std::string inside = line.substr(left + bar.size(), right - left - bar.size());
                std::vector<std::string> labels;
                size_t at = 0;
                for (; at < inside.size(); ++at) {
                    if (inside[at] == ' ') continue;
                    if (inside.compare(at, 2, "[ ") != 0) break;
                    const size_t close = inside.find(" ]", at + 2);
                    if (close == std::string::npos) break;
                    labels.push_back(inside.substr(at + 2, close - at - 2));
                    at = close + 1;
                }
                if (at >= inside.size() && !labels.empty()) found = labels;
                left = right;
            }
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    static void send(const KeyPress &k) {
        const std::string name = keyName(k);
        if (k.key == Key::character && !k.alt)
            tmux("send-keys", "-l " + quote(name));
        else
            tmux("send-keys", quote(name));
    }
    // Reads what the terminal sends until the back end has read `count` keys in all.
    void waitForKeys(int count) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (keysRead < count && std::chrono::steady_clock::now() < end) {
            settle();
            if (keysRead < count) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        settle();
    }

    std::thread boxWatch_;
    ShownBox last_;
};

// The test's report, on standard error.
class Report : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo &t) override {
        std::fprintf(stderr, "[ RUN      ] %s.%s\n", t.test_suite_name(), t.name());
    }
    void OnTestPartResult(const ::testing::TestPartResult &r) override {
        if (r.failed())
            std::fprintf(stderr, "%s:%d: Failure\n%s\n", r.file_name() ? r.file_name() : "",
                         r.line_number(), r.message());
        else if (r.skipped())
            std::fprintf(stderr, "Skipped: %s\n", r.message());
    }
    void OnTestEnd(const ::testing::TestInfo &t) override {
        const ::testing::TestResult *r = t.result();
        std::fprintf(stderr, "[ %8s ] %s.%s\n",
                     r->Failed()    ? "FAILED"
                     : r->Skipped() ? "SKIPPED"
                                    : "OK",
                     t.test_suite_name(), t.name());
    }
    void OnTestProgramEnd(const ::testing::UnitTest &u) override {
        std::fprintf(stderr, "%d tests: %d passed, %d skipped, %d failed\n", u.test_to_run_count(),
                     u.successful_test_count(), u.skipped_test_count(), u.failed_test_count());
    }
};

} // namespace

DialogDriver &dialogDriver() {
    static TerminalDriver driver;
    return driver;
}

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::TestEventListeners &listeners = ::testing::UnitTest::GetInstance()->listeners();
    delete listeners.Release(listeners.default_result_printer());
    listeners.Append(new Report);
    const int status = RUN_ALL_TESTS();
    // The terminal as it was.
    if (connected) WinTerminate(connected);
    return status;
}
