// The clean-up after unpacking: the temporary archive and the entries of the clean-up list.
//
// Each line of the list is a code and a file name (cleanuplist.h): G deletes the file unless the
// language is German (0), E unless it is English (1), D always; K, any other character and an
// empty line keep it. The name is taken as written, blanks included; the list deletes itself at
// the end.
//
// A package's list deletes only within the destination: a name with a drive, one that starts at
// a root and one with a ".." component are refused with a line on standard error, whoever runs
// the install, and so are the record and the file layer's own names. A name with folders reaches
// into them through the destination's descriptor, one folder at a time and never through a link,
// so that nothing a name or a link leads to outside the destination is deleted.
#include "instfile.h"

#include "cleanuplist.h"
#include "doscalls.h"
#include "dosnames.h"
#include "manifest.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Why the list may not delete `name`, or nullptr.
const char *outside(std::string_view name) {
    if (name.size() >= 2 && name[1] == ':' && isAsciiLetter(name[0]))
        return "it names a drive, outside the destination";
    if (!name.empty() && isSeparator(name[0]))
        return "it starts at a root, outside the destination";
    for (size_t i = 0; i <= name.size();) {
        size_t j = name.find_first_of("\\/", i);
        if (j == std::string_view::npos) j = name.size();
        if (name.substr(i, j - i) == "..") return "it climbs out of the destination with ..";
        i = j + 1;
    }
    const std::string last(bareName(name));
    if (equalsIgnoringCase(last, manifestName)) return "it is the record of the installation";
    if (dosIsReservedName(last.c_str())) return "the installer keeps that name for itself";
    return nullptr;
}

// Deletes `name` below the folder `hDir` as DosDelete would, through each folder on its way.
void deleteWithin(HFILE hDir, std::string_view name) {
    std::vector<std::string> parts;
    for (size_t i = 0; i <= name.size();) {
        size_t j = name.find_first_of("\\/", i);
        if (j == std::string_view::npos) j = name.size();
        const std::string_view part = name.substr(i, j - i);
        if (!part.empty() && part != ".") parts.emplace_back(part);
        i = j + 1;
    }
    if (parts.empty()) return;
    HFILE folder = hDir;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        HFILE sub = 0;
        const APIRET rc = dosOpenFolderIn(folder, parts[i].c_str(), &sub);
        if (folder != hDir) dosCloseFolder(folder);
        if (rc) return;
        folder = sub;
    }
    dosDeleteEntryIn(folder, parts.back().c_str(), nullptr);
    if (folder != hDir) dosCloseFolder(folder);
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

    // The list is read whole and then worked through, entry by entry (cleanuplist.h).
    std::vector<uint8_t> bytes;
    uint8_t block[4096];
    for (size_t n; (n = std::fread(block, 1, sizeof block, list)) > 0;)
        bytes.insert(bytes.end(), block, block + n);
    HFILE destination = 0;
    const bool entered = dosOpenFolder(".", &destination) == NO_ERROR;
    for (const CleanupEntry &line : parseCleanupList(bytes)) {
        if (line.overlong || !cleanupDeletes(line.code, langId) || line.name.empty()) continue;
        if (const char *why = outside(line.name))
            tellUser("not deleting " + std::string(line.name) + " (" + cleanupListName +
                     "): " + why);
        else if (entered)
            deleteWithin(destination, line.name);
    }
    if (entered) dosCloseFolder(destination);
    dosCloseStream(list);
    dosDeleteKept();
    return INSTALL_OK;
}
