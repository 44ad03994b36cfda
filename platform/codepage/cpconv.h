// Code page 437 (the dialog templates' texts) and 850 (the program's messages and dialog items)
// to and from Unicode. Both are single-byte: every byte has a character, and every character
// at most one byte.
#pragma once

#include <string>

namespace cp {

enum class CodePage { cp437, cp850 };

// The characters of zero-terminated `bytes` (null gives an empty text).
std::u32string toUnicode(CodePage page, const char *bytes);
// The same as UTF-8.
std::string toUtf8(CodePage page, const char *bytes);
// `text` in the code page; a character it cannot hold becomes '?'.
std::string fromUnicode(CodePage page, const std::u32string &text);

} // namespace cp
