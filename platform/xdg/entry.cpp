// Desktop entry values.
#include "entry.h"

#include "cpconv.h"

#include <algorithm>
#include <cctype>
#include <unistd.h>

namespace xdg {

bool isUtf8WithoutControls(const std::string &text) {
    std::u32string chars;
    if (!cp::decodeUtf8(text, chars)) return false;
    return std::none_of(chars.begin(), chars.end(),
                        [](char32_t c) { return c < 0x20 || c == 0x7F || c == 0xFFFD; });
}

std::string stringValue(const std::string &text) {
    std::string out;
    for (const char c : text)
        out += c == '\\' ? std::string("\\\\") : std::string(1, c);
    if (!out.empty() && out[0] == ' ') out.replace(0, 1, "\\s");
    return out;
}

std::string execArgument(const std::string &argument) {
    std::string out = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        if (c == '%') out += '%';
        out += c;
    }
    return out + '"';
}

std::string execCommand(const std::string &program, std::string &why) {
    why.clear();
    if (!isUtf8WithoutControls(program)) {
        why = "the program's path is no UTF-8 or holds a control character, which a desktop "
              "entry cannot hold";
        return "";
    }
    if (program.find('%') == std::string::npos) return execArgument(program);
    constexpr char env[] = "/usr/bin/env";
    if (program.find('=') != std::string::npos) {
        why = "the program's path holds a '%', which GLib starts only through env, and a '=', "
              "which env takes for a variable";
        return "";
    }
    if (access(env, X_OK) != 0) {
        why = std::string("the program's path holds a '%', which GLib starts only through ") + env +
              ", and there is none";
        return "";
    }
    return std::string(env) + " " + execArgument(program);
}

std::string entryFileName(const std::string &title) {
    std::string name;
    for (const unsigned char c : title)
        name += std::isalnum(c) || c == '.' || c == '-' || c == '_' ? char(c) : '_';
    if (name.empty() || name[0] == '.') name.insert(0, "object");
    return name + ".desktop";
}

} // namespace xdg
