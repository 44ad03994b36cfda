// The record of an installation: a hidden file in the destination that names every file the
// install left there with its size and CRC-32, the desktop files it wrote (the Startup folder's
// entry, the menu entry and the icon's pictures, each by its place and a name within it), the
// profile application it wrote, and the package's name and the date. The uninstall removes
// exactly what it names, and only what is still as recorded.
//
// The file is text, one record a line, fields separated by one blank; bytes below 0x21, '%' and
// 0x7F in names are written as %XX:
//
//   zefrin2-installed 1                      (the first line, and the format's version)
//   package <name>                           (the package's file name)
//   date <YYYY-MM-DDTHH:MM:SSZ>              (when the record was made, UTC)
//   profile <application>                    (the user profile's application, code page 850)
//   file <size> <crc> <bare name>            (a file in the destination)
//   desktop <place> <size> <crc> <name>      (startup, menu or icons, as pmmenu.h names them)
//
// Sizes are decimal, CRCs eight hexadecimal digits. A record of any other shape, a file name
// that is not a bare name in the destination (a separator, "." or "..", a wildcard, nothing) and
// a desktop name that its place does not hold make the whole file damaged: nothing of it is used.
#pragma once

#include "doscalls.h"
#include "os2def.h"
#include "pmmenu.h"

#include <cstdint>
#include <string>
#include <vector>

// The record's file name in the destination.
inline constexpr char manifestName[] = ".zefrin2-installed";

struct RecordedFile {
    std::string name; // a bare name in the destination, or a name within a desktop place
    uint64_t size = 0;
    uint32_t crc = 0;
};

struct RecordedDesktopFile {
    DesktopPlace place;
    RecordedFile file;
};

struct Manifest {
    std::string package;
    std::string date;
    std::string profileApplication; // empty when the install wrote no profile
    std::vector<RecordedFile> files;
    std::vector<RecordedDesktopFile> desktopFiles;
};

// The text of the record.
std::string formatManifest(const Manifest &manifest);
// Reads the text of a record; false when it is damaged.
bool parseManifest(const std::string &text, Manifest *manifest);

// What a file is now: its size and CRC-32 and, for a later deletion, which file it is. Read
// without following a link (dosReadEntry): a link, a directory or a device is no recorded file.
struct Measured {
    uint64_t size = 0;
    uint32_t crc = 0;
    DOSENTRYID id{};
};
APIRET measureFile(PCSZ path, Measured *measured);
// Whether `path` is still the file as `recorded`; its identity goes to *measured.
bool isAsRecorded(PCSZ path, const RecordedFile &recorded, Measured *measured);

// The record of the current directory: NO_ERROR, ERROR_FILE_NOT_FOUND when there is none,
// ERROR_INVALID_DATA... (any other error) when it cannot be read or is damaged.
APIRET readManifest(Manifest *manifest);
// Writes the record into the current directory, replacing the earlier one at once.
APIRET writeManifest(const Manifest &manifest);

// Whether `name` may stand in a record as a file of the destination.
bool isRecordableName(const std::string &name);
