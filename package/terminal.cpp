// Escaped names, the message lines and the progress line.
#include "terminal.h"

#include <cstdio>
#include <sys/ioctl.h>
#include <unistd.h>

namespace zefpack {

const char *programName = "zefpack";
Progress progress;

namespace {

// The length of the valid UTF-8 sequence at the start of `s` that encodes a printable character
// (no C1 control), or 0.
size_t printableSequence(std::string_view s) {
    const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const auto cont = [&](size_t i) { return i < s.size() && (b(i) & 0xC0) == 0x80; };
    const unsigned c = b(0);
    if (c >= 0xC2 && c <= 0xDF && cont(1)) return c == 0xC2 && b(1) < 0xA0 ? 0 : 2;
    if (c >= 0xE0 && c <= 0xEF && cont(1) && cont(2)) {
        if (c == 0xE0 && b(1) < 0xA0) return 0;  // overlong
        if (c == 0xED && b(1) >= 0xA0) return 0; // surrogate
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4 && cont(1) && cont(2) && cont(3)) {
        if (c == 0xF0 && b(1) < 0x90) return 0;  // overlong
        if (c == 0xF4 && b(1) >= 0x90) return 0; // beyond U+10FFFF
        return 4;
    }
    return 0;
}

std::string octal(unsigned char c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\%03o", unsigned(c));
    return buf;
}

std::string size(uint64_t bytes) {
    static const char *const units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    double v = double(bytes);
    int u = 0;
    while (v >= 1024 && u < 4) {
        v /= 1024;
        ++u;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, u == 0 ? "%.0f %s" : "%.1f %s", v, units[u]);
    return buf;
}

unsigned terminalWidth() {
    winsize ws{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col >= 20) return ws.ws_col;
    return 80;
}

} // namespace

std::string escapeName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (size_t i = 0; i < name.size();) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += char(c);
            ++i;
            continue;
        }
        if (c >= 0x80) {
            if (const size_t n = printableSequence(name.substr(i))) {
                out.append(name.substr(i, n));
                i += n;
                continue;
            }
        }
        switch (c) {
        case '\a':
            out += "\\a";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\v':
            out += "\\v";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += octal(c);
            break;
        }
        ++i;
    }
    return out;
}

void complain(const std::string &message) {
    progress.clear();
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", programName, message.c_str());
}

void warn(const std::string &message) {
    complain("warning: " + message);
}

void say(const std::string &line) {
    progress.clear();
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

bool progressWanted(bool quiet) {
    return !quiet && ::isatty(STDERR_FILENO);
}

void Progress::start(bool wanted, const char *verb, uint64_t total) {
    on_ = wanted && ::isatty(STDERR_FILENO);
    drawn_ = false;
    verb_ = verb;
    total_ = total;
    started_ = next_ = std::chrono::steady_clock::now();
}

void Progress::update(std::string_view member, uint64_t done) {
    if (!on_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now < next_) return;
    next_ = now + std::chrono::milliseconds(100);
    draw(member, done);
}

void Progress::draw(std::string_view member, uint64_t done) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    std::string tail = "  " + size(done);
    if (total_ > 0) {
        char pct[16];
        std::snprintf(pct, sizeof pct, " (%d%%)", int(done >= total_ ? 100 : 100 * done / total_));
        tail += " of " + size(total_) + pct;
    }
    if (seconds > 0.05) tail += "  " + size(uint64_t(double(done) / seconds)) + "/s";
    // The line must never wrap, or the next carriage return would not reach its start.
    const size_t room = terminalWidth() - 1;
    std::string head = std::string(verb_) + " ";
    std::string name = escapeName(member);
    const size_t fixed = head.size() + tail.size();
    if (fixed + name.size() > room) {
        size_t from = name.size() - (room > fixed + 3 ? room - fixed - 3 : 0);
        while (from < name.size() && (static_cast<unsigned char>(name[from]) & 0xC0) == 0x80)
            ++from; // never half a character
        name = "..." + name.substr(from);
    }
    std::string line = "\r" + head + name + tail;
    if (line.size() > room + 1) line.resize(room + 1);
    std::fprintf(stderr, "%s\033[K", line.c_str());
    std::fflush(stderr);
    drawn_ = true;
}

void Progress::clear() {
    if (!drawn_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    drawn_ = false;
}

void Progress::stop() {
    clear();
    on_ = false;
}

} // namespace zefpack
