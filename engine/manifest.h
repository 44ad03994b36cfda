// The record of an installation: a hidden file in the destination that names every file the
// install left there with its size and CRC-32, the desktop files it wrote (the Startup folder's
// entry, the menu entry and the icon's pictures, each by its place and a name within it), the
// profile application it wrote, the package's name, the date and the user who wrote it. The
// uninstall removes exactly what it names, and only what is still as recorded.
//
// The file is text, one record a line, fields separated by one blank; bytes below 0x21, '%' and
// 0x7F in names are written as %XX:
//
//   zefrin2-installed 1                      (the first line, and the format's version)
//   package <name>                           (the package's file name)
//   date <YYYY-MM-DDTHH:MM:SSZ>              (when the record was made, UTC)
//   user <uid>                               (the host user who wrote it; absent in older records)
//   profile <application>                    (the user profile's application, code page 850)
//   product <name>                           (the product installed, UTF-8; absent in older
//                                             records)
//   release <dotted numbers>                 (its release, when it names one)
//   signer <public key>                      (the key that signed the package, 64 lower-case
//                                             hexadecimal digits; absent for an unsigned one)
//   license <sha256>                         (the SHA-256 of the licence accepted, 64 lower-case
//                                             hexadecimal digits; absent when the product has
//                                             none, and in older records)
//   file <size> <crc> <bare name>            (a file in the destination)
//   desktop <place> <size> <crc> <name>      (startup, menu or icons, as pmmenu.h names them,
//                                             or system-startup, system-menu, system-icons)
//
// Sizes are decimal, CRCs eight hexadecimal digits. A record of any other shape, a file name
// that is not a bare name in the destination (a separator, "." or "..", a wildcard, nothing) and
// a desktop name that its place does not hold make the whole file damaged: nothing of it is used.
// A name recorded twice is one entry, the later line's (file names match without regard to case,
// as the destination's names do). A record larger than `manifestMax` is damaged without being read
// whole, and none so large is written.
#pragma once

#include "doscalls.h"
#include "os2def.h"
#include "pmmenu.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The record's file name in the destination.
inline constexpr char manifestName[] = ".zefrin2-installed";
// The largest record: 64 MiB, over a million files with names of usual length (a line is the
// name and some 25 bytes). An install of more writes no record and says that it is incomplete.
inline constexpr size_t manifestMax = size_t(64) << 20;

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
    bool hasWriter = false; // the record names the user who wrote it
    ULONG writer = 0;
    std::string profileApplication; // empty when the install wrote no profile
    std::string product;            // empty in records of older installers
    std::string release;            // empty when the product names none
    std::string signer;             // the signer's public key in hexadecimal; empty: unsigned
    std::string license;            // the SHA-256 of the licence accepted; empty for none
    std::vector<RecordedFile> files;
    std::vector<RecordedDesktopFile> desktopFiles;
};

// The text of the record.
std::string formatManifest(const Manifest &manifest);
// Reads the text of a record; false when it is damaged.
bool parseManifest(std::string_view text, Manifest *manifest);

// What a file is now: its size and CRC-32 and, for a later deletion, which file it is. Read
// without following a link, through the folder that holds it (dosReadEntryIn): a link, a
// directory or a device is no recorded file.
struct Measured {
    uint64_t size = 0;
    uint32_t crc = 0;
    DOSENTRYID id{};
};
// The file `name` of the folder `folder`.
APIRET measureEntry(HFILE folder, PCSZ name, Measured *measured);
// Whether the file `name` of `folder` is still as `recorded`; its identity goes to *measured.
bool isAsRecorded(HFILE folder, PCSZ name, const RecordedFile &recorded, Measured *measured);
// The folder that holds the desktop file, opened (dosOpenFolder), and the file's name in it.
APIRET openDesktopFolder(const DesktopFile &file, HFILE *folder, std::string *name);
// The desktop file, measured through the folder that holds it.
APIRET measureDesktopFile(const DesktopFile &file, Measured *measured);
// Measures the bytes handed to `take`, for a file read some other way (dosReadDeferred).
BOOL measureBytes(const void *data, ULONG length, void *measured);
void finishMeasure(Measured *measured);

// The record of `folder`: NO_ERROR, ERROR_FILE_NOT_FOUND when there is none, ERROR_INVALID_DATA
// (any other error) when it cannot be read, is damaged or is too large. *pId (if given) receives
// which file it was and who owns it.
APIRET readManifest(HFILE folder, Manifest *manifest, DOSENTRYID *pId = nullptr);
// Writes the record into the current directory, replacing the earlier one at once, as written by
// this process's user (the `user` line).
APIRET writeManifest(const Manifest &manifest);
// Whether the record, read as the file `id`, was written by this process's user: the file is
// theirs and it names no other writer. Only then are its desktop files and profile entry theirs.
bool writtenByThisUser(const Manifest &manifest, const DOSENTRYID &id);

// Whether `name` may stand in a record as a file of the destination.
bool isRecordableName(const std::string &name);
// `name` in upper case (ASCII), as file names of the destination are compared.
std::string foldedName(std::string_view name);
