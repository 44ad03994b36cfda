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

// Removes the file when it is still the one recorded; a link or another file in its place is
// changed and stays.
Removal removeIfAsRecorded(const std::string &path, const RecordedFile &recorded) {
    Measured m;
    if (measureFile(path.c_str(), &m) == ERROR_FILE_NOT_FOUND) return Removal::gone;
    if (!isAsRecorded(path.c_str(), recorded, &m)) return Removal::changed;
    return dosDeleteEntry(path.c_str(), &m.id) == NO_ERROR ? Removal::removed : Removal::changed;
}

std::string hostPathOf(PCSZ path) {
    std::string host;
    return dosHostPath(path, DOS_HOST_PATH, &host) == NO_ERROR ? host : std::string();
}

void removeDesktopFiles(const Manifest &m, UninstallReport *report) {
    // The icon belongs to the menu entry: while another installation's entry stands there, it
    // keeps the icon it shows.
    bool menuEntryOfAnother = false;
    for (const DesktopPlace place :
         {DesktopPlace::startup, DesktopPlace::menu, DesktopPlace::icons})
        for (const RecordedDesktopFile &d : m.desktopFiles) {
            if (d.place != place) continue;
            const std::string path = desktopFilePath({d.place, d.file.name});
            if (place == DesktopPlace::icons && menuEntryOfAnother) {
                report->left.push_back(path);
                continue;
            }
            switch (removeIfAsRecorded(path, d.file)) {
            case Removal::removed:
                ++report->removed;
                desktopRemoveEmptyFolders({d.place, d.file.name});
                break;
            case Removal::gone:
                desktopRemoveEmptyFolders({d.place, d.file.name});
                break;
            case Removal::changed:
                report->left.push_back(path);
                if (place == DesktopPlace::menu) menuEntryOfAnother = true;
                break;
            }
        }
}

// The profile application goes when it still names this destination (or none): a later
// installation elsewhere keeps its settings.
void removeProfileApplication(const Manifest &m, UninstallReport *report) {
    if (m.profileApplication.empty()) return;
    const char *app = m.profileApplication.c_str();
    char stored[257] = {};
    ULONG size = sizeof stored - 1;
    if (PrfQueryProfileData(HINI_USERPROFILE, app, "Path", stored, &size) && size > 0 &&
        hostPathOf(stored) != report->folder) {
        report->left.push_back("profile application " + m.profileApplication);
        return;
    }
    PrfWriteProfileData(HINI_USERPROFILE, app, nullptr, nullptr, 0);
}

} // namespace

LONG uninstall(PSZ destPath, UninstallReport *report) {
    *report = {};
    if (LONG rc = preparePath(destPath)) return rc;
    if (LONG rc = checkFileExists(destPath, 1)) return rc;
    report->folder = hostPathOf(destPath);
    if (report->folder.empty()) return INSTALL_NOT_FOUND;

    ULONG savedDir = 0;
    if (dosSaveCurrentDir(&savedDir)) return INSTALL_CURRENT_DIR;
    if (LONG rc = changeDir(destPath)) {
        dosRestoreCurrentDir(savedDir);
        return rc;
    }
    // No install into the folder meanwhile: it waits for the hold.
    HFILE hold = 0;
    const bool held = dosHoldDirectory(&hold) == NO_ERROR;
    Manifest m;
    const APIRET rc = readManifest(&m);
    report->noRecord = rc == ERROR_FILE_NOT_FOUND;
    report->damaged = rc != NO_ERROR && !report->noRecord;
    if (rc == NO_ERROR) {
        for (const RecordedFile &f : m.files) {
            const std::string path = report->folder + "/" + f.name;
            switch (removeIfAsRecorded(path, f)) {
            case Removal::removed:
                ++report->removed;
                break;
            case Removal::gone:
                break;
            case Removal::changed:
                report->kept.push_back(path);
                break;
            }
        }
        removeDesktopFiles(m, report);
        removeProfileApplication(m, report);
        DosDelete(manifestName);
    }
    if (held) dosReleaseDirectory(hold);
    dosRestoreCurrentDir(savedDir);
    if (report->noRecord) return INSTALL_NOT_FOUND;
    if (report->damaged) return UNINSTALL_KEPT;
    report->folderRemoved = DosDeleteDir(report->folder.c_str()) == NO_ERROR;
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
    lines.push_back(std::to_string(r.removed) + (r.removed == 1 ? " file" : " files") +
                    " removed, " + std::to_string(r.kept.size()) + " kept; the folder " + r.folder +
                    (r.folderRemoved ? " is removed" : " stays"));
    return lines;
}
