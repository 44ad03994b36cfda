// Code page 437 (the dialog templates' texts) and 850 (the program's messages and dialog items)
// to and from Unicode, and UTF-8, the host's encoding, in which the names the user types travel.
// Both code pages are single-byte: every byte has a character, and every character at most one
// byte.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace cp {

enum class CodePage { cp437, cp850 };

// The characters of zero-terminated `bytes` (null gives an empty text).
std::u32string toUnicode(CodePage page, const char *bytes);
// The same as UTF-8.
std::string toUtf8(CodePage page, const char *bytes);
// `text` in the code page; a character it cannot hold becomes '?'.
std::string fromUnicode(CodePage page, const std::u32string &text);

// The characters of well-formed UTF-8 (no overlong forms, no surrogates, nothing above
// U+10FFFF) into `text`; false, with `text` unspecified, for anything else.
bool decodeUtf8(std::string_view bytes, std::u32string &text);
// `text` as UTF-8; a character that UTF-8 cannot hold (a surrogate, above U+10FFFF) becomes
// U+FFFD.
std::string encodeUtf8(const std::u32string &text);

// How a character that the terminal's character set lacks is written in ASCII letters: German
// umlauts and sharp s by their usual spelling (u-umlaut "ue", U-umlaut "Ue", sharp s "ss"),
// other accented Latin letters without the accent, ASCII as it is, anything else "?". The one
// rule for every text shown where the locale's character set lacks a character.
const char *asciiFallback(char32_t c);

// The text of an entry field, a host name the user types, travels as UTF-8. Bytes that are not
// UTF-8 are read as code page 850, the way texts were stored before.
std::u32string fromHostText(const char *bytes);
// `text` as UTF-8 in at most `capacity` bytes, ending before a character that does not fit
// whole.
std::string toHostText(const std::u32string &text, size_t capacity);

} // namespace cp
