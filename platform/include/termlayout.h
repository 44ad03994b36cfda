// Where the terminal back end puts text: the smallest terminal it lays the dialogs out for, the
// character cells of a template's control, and the lines of a message box. A product's texts
// are measured against these (no back end shows fewer characters: the desktop ones make a line
// of wide letters smaller rather than cut it), so they live here, apart from the drawing.
#pragma once

#include "os2def.h"

#include <algorithm>
#include <string>
#include <vector>

namespace termlayout {

constexpr int minColumns = 80;
constexpr int minRows = 25;

// A column for every four dialog units (the average character's width), rounded.
inline int textColumn(int x) {
    return (x + 2) / 4;
}
inline int textColumns(const DLGTITEM &item) {
    return textColumn(item.x + item.cx) - textColumn(item.x);
}
// A group box's title has its width less the frame's corner, a line and a space on each side
// ("+- Title -+"); a check box's or radio button's text, its width less its mark and a space
// ("[x] Text").
constexpr int groupBoxTitleInset = 6;
constexpr int markColumns = 4;

// A message box's text: lines of at most this many characters on a screen `columns` wide, and
// at most this many lines on the smallest screen (the frame, a blank and the button take the
// rest).
inline int messageBoxWidth(int columns) {
    return std::min(64, columns - 6);
}
constexpr int messageBoxFrameRows = 4;
constexpr int messageBoxLines = minRows - messageBoxFrameRows;

// Splits `text` into lines of at most `width` characters at spaces; a longer word is cut into
// pieces of `width`. With `cells`, what a piece of text takes is measured by it (the columns of a
// terminal, where some letters take two).
template <class String, class Measure>
std::vector<String> wrap(const String &text, size_t width, Measure cells) {
    // The longest start of `word` that fits `width`, at least one character.
    const auto fitting = [&](const String &word) {
        size_t n = 1;
        while (n < word.size() && cells(word.substr(0, n + 1)) <= width)
            ++n;
        return n;
    };
    std::vector<String> lines;
    String line;
    size_t i = 0;
    while (i < text.size()) {
        size_t end = text.find(' ', i);
        if (end == String::npos) end = text.size();
        String word = text.substr(i, end - i);
        while (cells(word) > width) {
            if (!line.empty()) lines.push_back(line), line.clear();
            const size_t n = fitting(word);
            lines.push_back(word.substr(0, n));
            word.erase(0, n);
        }
        if (!line.empty() && cells(line) + 1 + cells(word) > width)
            lines.push_back(line), line.clear();
        if (!line.empty()) line += ' ';
        line += word;
        i = end + 1;
    }
    if (!line.empty() || lines.empty()) lines.push_back(line);
    return lines;
}
template <class String> std::vector<String> wrap(const String &text, size_t width) {
    return wrap(text, width, [](const String &s) { return s.size(); });
}

} // namespace termlayout
