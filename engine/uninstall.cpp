// The uninstall: the destination's files, the desktop files, the profile application, the
// record and the folder, in that order, so that an uninstall that stops half-way can be run
// again from the record.
#include "uninstall.h"

#include "doscalls.h"
#include "instfile.h"
#include "manifest.h"
#include "pmmenu.h"
#include "pmshl.h"

namespace {

enum class Removal { removed, gone, changed };

// Removes the file `name` of `folder` when it is still the one recorded, the very file measured;
// a link or another file in its place is changed and stays.
Removal removeIfAsRecorded(HFILE folder, PCSZ name, const RecordedFile &recorded) {
    Measured m;
    const APIRET rc = measureEntry(folder, name, &m);
    if (rc == ERROR_FILE_NOT_FOUND) return Removal::gone;
    if (rc != NO_ERROR || m.size != recorded.size || m.crc != recorded.crc) return Removal::changed;
    return dosDeleteEntryIn(folder, name, &m.id) == NO_ERROR ? Removal::removed : Removal::changed;
}

Removal removeDesktopFile(const RecordedDesktopFile &d) {
    HFILE folder = 0;
    std::string name;
    const APIRET rc = openDesktopFolder({d.place, d.file.name}, &folder, &name);
    if (rc == ERROR_PATH_NOT_FOUND || rc == ERROR_FILE_NOT_FOUND) return Removal::gone;
    if (rc != NO_ERROR) return Removal::changed;
    const Removal removal = removeIfAsRecorded(folder, name.c_str(), d.file);
    dosCloseFolder(folder);
    return removal;
}

std::string hostPathOf(PCSZ path) {
    std::string host;
    return dosHostPath(path, DOS_HOST_PATH, &host) == NO_ERROR ? host : std::string();
}

void removeDesktopFiles(const Manifest &m, UninstallReport *report) {
    // The icon belongs to the menu entry beside it (the user's or the system's): while another
    // installation's entry stands there, it keeps the icon it shows.
    bool menuEntryOfAnother[2] = {false, false};
    bool systemTouched = false;
    for (const DesktopPlace place :
         {DesktopPlace::startup, DesktopPlace::menu, DesktopPlace::icons,
          DesktopPlace::systemStartup, DesktopPlace::systemMenu, DesktopPlace::systemIcons})
        for (const RecordedDesktopFile &d : m.desktopFiles) {
            if (d.place != place) continue;
            const bool system = isSystemPlace(place);
            const std::string path = desktopFilePath({d.place, d.file.name});
            const bool icon = place == DesktopPlace::icons || place == DesktopPlace::systemIcons;
            if (icon && menuEntryOfAnother[system]) {
                report->left.push_back(path);
                continue;
            }
            switch (removeDesktopFile(d)) {
            case Removal::removed:
                ++report->removed;
                systemTouched = systemTouched || system;
                desktopRemoveEmptyFolders({d.place, d.file.name});
                break;
            case Removal::gone:
                desktopRemoveEmptyFolders({d.place, d.file.name});
                break;
            case Removal::changed:
                report->left.push_back(path);
                if (place == DesktopPlace::menu || place == DesktopPlace::systemMenu)
                    menuEntryOfAnother[system] = true;
                break;
            }
        }
    if (systemTouched) desktopRefreshSystemCaches();
}

// The profile application goes when it still names this destination (or none): a later
// installation elsewhere keeps its settings.
void removeProfileApplication(const Manifest &m, const std::string &folder,
                              UninstallReport *report) {
    if (m.profileApplication.empty()) return;
    const char *app = m.profileApplication.c_str();
    char stored[257] = {};
    ULONG size = sizeof stored - 1;
    if (PrfQueryProfileData(HINI_USERPROFILE, app, "Path", stored, &size) && size > 0 &&
        hostPathOf(stored) != folder) {
        report->left.push_back("profile application " + m.profileApplication);
        return;
    }
    PrfWriteProfileData(HINI_USERPROFILE, app, nullptr, nullptr, 0);
}

// Removes what the record names, and the temporary archive an interrupted install left.
void removeRecorded(HFILE folder, const std::string &host, const Manifest &m,
                    const DOSENTRYID &recordId, UninstallReport *report) {
    for (const RecordedFile &f : m.files) {
        switch (removeIfAsRecorded(folder, f.name.c_str(), f)) {
        case Removal::removed:
            ++report->removed;
            break;
        case Removal::gone:
            break;
        case Removal::changed:
            report->kept.push_back(host + "/" + f.name);
            break;
        }
    }
    if (dosDeleteEntryIn(folder, tempArchiveName, nullptr) == NO_ERROR) ++report->removed;
    // Another user's desktop files and profile are not ours to remove, whatever their record
    // says: a record names them by place, and the places are this user's.
    if (writtenByThisUser(m, recordId)) {
        removeDesktopFiles(m, report);
        removeProfileApplication(m, host, report);
    } else {
        report->ofAnotherUser = !m.desktopFiles.empty() || !m.profileApplication.empty();
    }
    dosDeleteEntryIn(folder, manifestName, &recordId);
}

} // namespace

LONG uninstall(PSZ destPath, UninstallReport *report) {
    *report = {};
    if (LONG rc = preparePath(destPath)) return rc;
    if (LONG rc = checkFileExists(destPath, 1)) return rc;
    const std::string host = hostPathOf(destPath);
    if (host.empty()) return INSTALL_NOT_FOUND;

    ULONG savedDir = 0;
    if (dosSaveCurrentDir(&savedDir)) return INSTALL_CURRENT_DIR;
    if (LONG rc = changeDir(destPath)) {
        dosRestoreCurrentDir(savedDir);
        return rc;
    }
    // Entered, the folder is held by its descriptor; one that another user could change is left
    // as it is.
    HFILE folder = 0;
    if (!checkDestinationTrust(destPath, host, "not uninstalling from", true) ||
        dosOpenFolder(".", &folder) != NO_ERROR) {
        dosRestoreCurrentDir(savedDir);
        return INSTALL_WRITE_PROTECTED;
    }
    report->folder = host;
    // No install into the folder meanwhile: it waits for the hold, which also finishes the
    // renames of an install killed during them and sweeps its temporary files.
    HFILE hold = 0;
    const bool held = dosHoldDirectory(&hold) == NO_ERROR;
    Manifest m;
    DOSENTRYID recordId{};
    const APIRET rc = readManifest(folder, &m, &recordId);
    report->noRecord = rc == ERROR_FILE_NOT_FOUND;
    report->damaged = rc != NO_ERROR && !report->noRecord;
    if (rc == NO_ERROR) removeRecorded(folder, host, m, recordId, report);
    if (held) dosReleaseDirectory(hold);
    dosRestoreCurrentDir(savedDir);
    if (!report->noRecord && !report->damaged)
        report->folderRemoved = dosDeleteFolder(folder) == NO_ERROR;
    dosCloseFolder(folder);
    if (report->noRecord) return INSTALL_NOT_FOUND;
    if (report->damaged) return UNINSTALL_KEPT;
    return report->kept.empty() ? INSTALL_OK : UNINSTALL_KEPT;
}

std::vector<std::string> uninstallLines(const UninstallReport &r) {
    std::vector<std::string> lines;
    if (r.noRecord) {
        lines.push_back("no installation is recorded in " + r.folder);
        return lines;
    }
    if (r.damaged) {
        lines.push_back("the record " + r.folder + "/" + manifestName +
                        " is damaged; nothing was removed");
        return lines;
    }
    for (const std::string &path : r.kept)
        lines.push_back("kept " + path + ": changed since the installation");
    for (const std::string &what : r.left)
        lines.push_back("left " + what + ": written by another installation since");
    if (r.ofAnotherUser)
        lines.push_back("left the desktop files and the profile entry that the record names: "
                        "another user wrote the record");
    lines.push_back(std::to_string(r.removed) + (r.removed == 1 ? " file" : " files") +
                    " removed, " + std::to_string(r.kept.size()) + " kept; the folder " + r.folder +
                    (r.folderRemoved ? " is removed" : " stays"));
    return lines;
}
