// The clean-up list ("files.lst") as the installer reads it: one entry per line, an entry code
// and a file name. The installation engine deletes by these entries and zefpack checks a list
// before it goes into a package, so both see exactly the same entries.
#pragma once

#include "languages.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

// One line of the list. A line ends with a line feed (the last one may lack it); a carriage
// return before the line end is not part of the line. The entry code is the line's first
// character, the name the rest of the line taken as written, blanks included, up to the end of
// the line or a zero byte, whichever comes first. An empty line has the code '\0' and an empty
// name.
struct CleanupEntry {
    size_t line;           // 1 for the first line
    char code;             // G, E, D, K or anything else
    std::string_view name; // within the list's bytes
    // The line is longer than `cleanupLineMax` characters: no name is that long, so the line is
    // taken for a damaged one and deletes nothing, whatever its code.
    bool overlong;
    size_t length; // of the line, without its line end
};

// Every line of `list`, in order; the names point into `list`.
std::vector<CleanupEntry> parseCleanupList(std::span<const uint8_t> list);

// Whether an entry of `code` deletes its file when the chosen language is `langId`: a language's
// code (G German, E English) unless that language is chosen, D always; K and every other code
// never. The languages are those of `rows`.
bool cleanupDeletes(char code, long langId,
                    std::span<const languages::Language> rows = languages::table);
