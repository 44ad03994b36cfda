// Code page 437 (template texts) and 850 (the program's messages and dialog items) to and from
// Unicode, for the terminal back end.
#pragma once

#include <string>

namespace pmcurses {

enum class CodePage { cp437, cp850 };

// The characters of zero-terminated `bytes` (null gives an empty text).
std::u32string fromCodePage(CodePage cp, const char *bytes);
// `text` in the code page; a character it cannot hold becomes '?', as in the Qt back end.
std::string toCodePage(CodePage cp, const std::u32string &text);

} // namespace pmcurses
