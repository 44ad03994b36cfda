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
// pieces of `width`.
template <class String> std::vector<String> wrap(const String &text, size_t width) {
    std::vector<String> lines;
    String line;
    size_t i = 0;
    while (i < text.size()) {
        size_t end = text.find(' ', i);
        if (end == String::npos) end = text.size();
        String word = text.substr(i, end - i);
        while (word.size() > width) {
            if (!line.empty()) lines.push_back(line), line.clear();
            lines.push_back(word.substr(0, width));
            word.erase(0, width);
        }
        if (!line.empty() && line.size() + 1 + word.size() > width)
            lines.push_back(line), line.clear();
        if (!line.empty()) line += ' ';
        line += word;
        i = end + 1;
    }
    if (!line.empty() || lines.empty()) lines.push_back(line);
    return lines;
}

} // namespace termlayout
