// The clean-up after unpacking: the temporary archive and the entries of the clean-up list.
//
// Each line of the list is a code and a file name: G deletes the file unless the language is
// German (0), E unless it is English (1), D always; K, any other character and an empty line
// keep it. The name is taken as written, blanks included; the list deletes itself at the end.
#include "instfile.h"

#include "doscalls.h"

#include <cstdio>
#include <cstring>

namespace {

// Lines are read 1021 characters at a time.
constexpr int lineLimit = cleanupLineMax + 1;

bool shouldDelete(char code, LONG langId) {
    switch (code) {
    case 'G':
        return langId != 0;
    case 'E':
        return langId != 1;
    case 'D':
        return true;
    default:
        return false;
    }
}

} // namespace

LONG deleteObsoleteFiles(LONG langId, PCSZ archiveName) {
    DosForceDelete(archiveName);

    // The list is the file that this install unpacked as its list, read through what was
    // written: a list that lay in the destination before, or one that someone put under that
    // name since, is never read.
    FILE *list = dosOpenKeptStream();
    if (!list) {
        dosKeepCommitted(nullptr);
        return INSTALL_OK;
    }

    char line[1024];
    while (std::fgets(line, lineLimit, list)) {
        size_t n = std::strlen(line);
        if (n == size_t(lineLimit - 1) && line[n - 1] != '\n') {
            // The buffer is full: unless the line ends right here, it is longer than any name and
            // its remainder must not be taken for entries of their own, so it is skipped whole.
            // A line end is one with or without its carriage return, so that an entry counts the
            // same in a list written on either kind of system.
            int c = std::fgetc(list);
            if (c == '\r') c = std::fgetc(list);
            if (c != '\n' && c != EOF) {
                while ((c = std::fgetc(list)) != EOF && c != '\n') {
                }
                continue;
            }
        }
        if (n > 0 && line[n - 1] == '\n') line[--n] = '\0';
        // Text mode keeps the carriage return of a CR LF line end on this host.
        if (n > 0 && line[n - 1] == '\r') line[--n] = '\0';
        if (shouldDelete(line[0], langId)) DosDelete(line + 1);
    }
    dosCloseStream(list);
    dosDeleteKept();
    return INSTALL_OK;
}
