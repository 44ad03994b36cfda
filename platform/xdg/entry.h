// The values of a desktop entry file (the freedesktop.org Desktop Entry format) as the Startup
// folder's entries and the menu entry write them.
#pragma once

#include <string>

namespace xdg {

// Well-formed UTF-8 without U+FFFD and without control characters: what a desktop entry may
// carry in a value.
bool isUtf8WithoutControls(const std::string &text);

// A value of type string: backslashes doubled, a leading blank written as \s.
std::string stringValue(const std::string &text);

// One argument of Exec, quoted: inside the quotes '"', '`', '$' and '\' take a backslash, and a
// literal '%' is written "%%" so that it is no field code. (Written into the file through
// stringValue, which doubles the backslashes once more.)
std::string execArgument(const std::string &argument);

// The file name of an entry titled `title` (UTF-8): every character but letters, digits, '.',
// '-' and '_' replaced by '_', ".desktop" appended ("Zefrin/2" gives Zefrin_2.desktop).
std::string entryFileName(const std::string &title);

} // namespace xdg
