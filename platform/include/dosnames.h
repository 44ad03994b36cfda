// File names as the Control Program layer takes them: ASCII letters and case (drive letters and
// name matching are ASCII whatever the locale), the separators, the bare name that a stored path
// lands under, and the one rule for which bare names a new file can take. The extractor, the
// packing tool and the file layer all ask this rule, so a name that a check passes is a name that
// extraction writes.
#pragma once

#include <cstddef>
#include <string_view>

// Backslash is the separator users write; '/' counts as well.
inline bool isSeparator(char c) {
    return c == '\\' || c == '/';
}
inline bool isAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
inline char asciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}
inline char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}
// True when the names are equal without regard to ASCII case.
inline bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (asciiUpper(a[i]) != asciiUpper(b[i])) return false;
    return true;
}

// The name a stored path is written under: what follows its last separator ('/' or '\').
inline std::string_view bareName(std::string_view stored) {
    const size_t sep = stored.find_last_of("/\\");
    return sep == std::string_view::npos ? stored : stored.substr(sep + 1);
}

// The longest bare name, in bytes, that a file system of this system takes.
inline constexpr size_t bareNameMax = 255;

// The file layer's temporary files and its lock begin with this prefix (in any case); no member or
// input may take such a name, and only the layer itself creates or removes one.
inline constexpr std::string_view tempFilePrefix = ".zeftmp-";
inline bool isTempFileName(std::string_view name) {
    return name.size() >= tempFilePrefix.size() &&
           equalsIgnoringCase(name.substr(0, tempFilePrefix.size()), tempFilePrefix);
}

// Why no file can be created under the bare name `name` in a directory ("is empty", "holds ':'"),
// or nullptr when one can: a name must not be empty, "." or "..", hold a separator, a drive colon
// or a wildcard, be longer than `bareNameMax` bytes, or be one the file layer keeps for itself.
inline const char *unwritableNameReason(std::string_view name) {
    if (name.empty()) return "is empty";
    if (name == "." || name == "..") return "is . or ..";
    bool separator = false, colon = false, wildcard = false; // one pass: it runs for every member
    for (const char c : name) {
        separator |= c == '\\' || c == '/';
        colon |= c == ':';
        wildcard |= c == '*' || c == '?';
    }
    if (separator) return "holds a path separator";
    if (colon) return "holds ':'";
    if (wildcard) return "holds a wildcard ('*' or '?')";
    if (name.size() > bareNameMax) return "is longer than 255 bytes";
    if (isTempFileName(name)) return "begins with .zeftmp-, kept for temporary files";
    return nullptr;
}
