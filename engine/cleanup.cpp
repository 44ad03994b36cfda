// The clean-up after unpacking: the temporary archive and the entries of the clean-up list.
//
// Each line of the list is a code and a file name (cleanuplist.h): G deletes the file unless the
// language is German (0), E unless it is English (1), D always; K, any other character and an
// empty line keep it. The name is taken as written, blanks included; the list deletes itself at
// the end.
#include "instfile.h"

#include "cleanuplist.h"
#include "doscalls.h"

#include <cstdio>
#include <string>
#include <vector>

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

    // The list is read whole and then worked through, entry by entry (cleanuplist.h).
    std::vector<uint8_t> bytes;
    uint8_t block[4096];
    for (size_t n; (n = std::fread(block, 1, sizeof block, list)) > 0;)
        bytes.insert(bytes.end(), block, block + n);
    for (const CleanupEntry &line : parseCleanupList(bytes))
        if (!line.overlong && cleanupDeletes(line.code, langId))
            DosDelete(std::string(line.name).c_str());
    dosCloseStream(list);
    dosDeleteKept();
    return INSTALL_OK;
}
