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

// What Exec holds to start the program at the host path `program` without arguments, as a
// desktop starts it (before stringValue); "" with the reason in `why` when no value can. The
// program's quoted path; but GLib looks the program up before it reads "%%" as '%', so a path
// with a '%' is started through /usr/bin/env, which runs it without a shell. That in turn takes
// an argument with a '=' for a variable: a path with both '%' and '=' has no value, nor has one
// that is no UTF-8 or holds a control character (a line break ends the value).
std::string execCommand(const std::string &program, std::string &why);

// The file name of an entry titled `title` (UTF-8): every character but letters, digits, '.',
// '-' and '_' replaced by '_', ".desktop" appended ("Zefrin/2" gives Zefrin_2.desktop).
std::string entryFileName(const std::string &title);

} // namespace xdg
