// The record of a successful installation, the uninstaller and the menu entry.
#include "record.h"

#include "doscalls.h"
#include "instfile.h"
#include "manifest.h"
#include "pkglayout.h"
#include "pmmenu.h"
#include "product.h"
#include "programicon.h"
#include "unarj.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <strings.h>
#include <vector>

namespace {

std::string baseName(const std::string &hostPath) {
    const size_t slash = hostPath.rfind('/');
    return slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
}

bool sameName(const std::string &a, const std::string &b) {
    return strcasecmp(a.c_str(), b.c_str()) == 0;
}

void addMemberName(const arj::MemberInfo &info, arj::MemberOutcome, void *context) {
    // Members land under their bare names, as the extractor writes them.
    const char *bare = info.name;
    for (const char *p = info.name; *p; ++p)
        if (*p == '/' || *p == '\\') bare = p + 1;
    auto *names = static_cast<std::vector<std::string> *>(context);
    for (const std::string &n : *names)
        if (sameName(n, bare)) return;
    names->push_back(bare);
}

// The bare names of the package's members; the package has just been checked by the install.
bool memberNames(PCSZ installerPath, std::vector<std::string> *names) {
    uint32_t offset = 0;
    if (!packageArchiveOffset(installerPath, &offset)) return false;
    FILE *package = dosOpenReadStream(installerPath);
    if (!package) return false;
    arj::setErrFunc(arj::throwError);
    try {
        arj::unarj_run_stream(package, installerPath, arj::CMD_LIST, long(offset), addMemberName,
                              names);
    } catch (const arj::ExtractError &) {
        return false;
    }
    return true;
}

// The installer's program without the archive: the uninstaller. Written as every installed file
// is, under a temporary name renamed into place.
bool copyUninstaller(PCSZ installerPath) {
    uint32_t offset = 0;
    if (!packageArchiveOffset(installerPath, &offset)) return false;
    HFILE package = 0, copy = 0;
    ULONG action = 0, pos = 0, copied = 0;
    if (DosOpen(installerPath, &package, &action, 0, FILE_NORMAL,
                OPEN_ACTION_FAIL_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE | OPEN_FLAGS_NOINHERIT, nullptr))
        return false;
    bool ok = DosSetFilePtr(package, 0, FILE_BEGIN, &pos) == NO_ERROR &&
              dosCreateReplacement(uninstallerName, offset, &copy) == NO_ERROR;
    if (ok) {
        std::vector<char> buffer(1 << 16);
        ok = dosCopyFileData(package, copy, offset, buffer.data(), ULONG(buffer.size()), &copied) ==
                 NO_ERROR &&
             copied == offset;
        ok = (ok ? dosCommitReplacement(copy) : dosDiscardReplacement(copy)) == NO_ERROR && ok;
    }
    DosClose(package);
    return ok && dosAllowExecute(uninstallerName, 0111) == NO_ERROR;
}

// Names are looked up in the folder without regard to case and recorded as stored.
bool recordFile(const std::string &folder, const std::string &name,
                std::vector<RecordedFile> *files) {
    std::string host;
    Measured m;
    if (dosHostPath((folder + "/" + name).c_str(), DOS_HOST_PATH, &host) != NO_ERROR ||
        measureFile(host.c_str(), &m) != NO_ERROR)
        return false;
    files->push_back({baseName(host), m.size, m.crc});
    return true;
}

bool recordDesktopFile(const DesktopFile &file, std::vector<RecordedDesktopFile> *files) {
    Measured m;
    const std::string path = desktopFilePath(file);
    if (path.empty() || measureFile(path.c_str(), &m) != NO_ERROR) return false;
    files->push_back({file.place, {file.name, m.size, m.crc}});
    return true;
}

std::string utcNow() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

// What an earlier install recorded and this one did not write again stays recorded as long as it
// is still as it was, so that the uninstall still removes it.
void carryOver(const std::string &folder, const Manifest &earlier, Manifest *now) {
    for (const RecordedFile &f : earlier.files) {
        bool again = false;
        for (const RecordedFile &g : now->files)
            again = again || sameName(f.name, g.name);
        Measured m;
        if (!again && isAsRecorded((folder + "/" + f.name).c_str(), f, &m)) now->files.push_back(f);
    }
    for (const RecordedDesktopFile &d : earlier.desktopFiles) {
        bool again = false;
        for (const RecordedDesktopFile &e : now->desktopFiles)
            again = again || (e.place == d.place && e.file.name == d.file.name);
        Measured m;
        if (!again && isAsRecorded(desktopFilePath({d.place, d.file.name}).c_str(), d.file, &m))
            now->desktopFiles.push_back(d);
    }
    if (now->profileApplication.empty()) now->profileApplication = earlier.profileApplication;
}

} // namespace

std::string programTitle() {
    return productTextCp850(currentProduct().name);
}

std::string programStem() {
    return productStem(currentProduct());
}

bool packageArchiveOffset(PCSZ path, uint32_t *offset) {
    HFILE package = 0;
    ULONG action = 0, end = 0, got = 0;
    if (DosOpen(path, &package, &action, 0, FILE_NORMAL,
                OPEN_ACTION_FAIL_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE | OPEN_FLAGS_NOINHERIT, nullptr))
        return false;
    uint8_t trailer[trailerSize] = {};
    const bool read = DosSetFilePtr(package, -LONG(trailerSize), FILE_END, &end) == NO_ERROR &&
                      DosRead(package, trailer, trailerSize, &got) == NO_ERROR &&
                      got == trailerSize;
    DosClose(package);
    // An installer precedes the archive and the archive holds something: a file that merely ends
    // in zero bytes, as an executable may, is no package.
    return read && readTrailer(trailer, offset) && *offset > 0 && *offset < end;
}

bool recordInstall(const InstallRecordRequest &request, InstallRecordResult *result) {
    *result = {};
    if (!request.installerPath || !request.destPath ||
        dosHostPath(request.destPath, DOS_HOST_PATH, &result->folder) != NO_ERROR)
        return false;
    std::vector<std::string> members;
    bool complete = memberNames(request.installerPath, &members);

    ULONG savedDir = 0;
    if (dosSaveCurrentDir(&savedDir)) return false;
    if (changeDir(request.destPath) != INSTALL_OK) {
        installStatus = INSTALL_OK; // the install itself succeeded; only its record failed
        dosRestoreCurrentDir(savedDir);
        return false;
    }
    HFILE hold = 0;
    const bool held = dosHoldDirectory(&hold) == NO_ERROR;

    Manifest earlier, now;
    const bool hadRecord = readManifest(&earlier) == NO_ERROR;
    now.package = baseName(request.installerPath);
    now.date = utcNow();
    if (request.profileApplication) now.profileApplication = request.profileApplication;
    // A member the clean-up list deleted is gone now and is not recorded.
    for (const std::string &name : members)
        recordFile(result->folder, name, &now.files);
    complete = copyUninstaller(request.installerPath) && complete;
    recordFile(result->folder, uninstallerName, &now.files);

    if (request.startupTitle)
        recordDesktopFile(startupEntryOf(request.startupTitle), &now.desktopFiles);
    if (request.menu) {
        const Product &product = currentProduct();
        const std::string program = result->folder + "/" + product.program;
        const std::string uninstaller = result->folder + "/" + uninstallerName;
        const std::string title = programTitle(), stem = programStem();
        std::string categories;
        for (const std::string &category : product.categories)
            categories += category + ";";
        std::vector<MenuIcon> icons;
        for (const ProductIcon &icon : product.icons)
            if (std::find(std::begin(productIconSizes), std::end(productIconSizes), icon.size) !=
                std::end(productIconSizes))
                icons.push_back({icon.size,
                                 reinterpret_cast<const unsigned char *>(icon.png.data()),
                                 icon.png.size()});
        const MenuProgram menu{title.c_str(),
                               stem.c_str(),
                               program.c_str(),
                               result->folder.c_str(),
                               uninstaller.c_str(),
                               icons.empty() ? programIcons : icons.data(),
                               icons.empty() ? programIconCount : icons.size(),
                               categories.c_str()};
        std::vector<DesktopFile> written;
        complete = menuCreateEntry(menu, &written) && complete;
        for (const DesktopFile &file : written) {
            recordDesktopFile(file, &now.desktopFiles);
            if (file.place == DesktopPlace::menu) result->menuEntry = desktopFilePath(file);
        }
    }
    if (hadRecord) carryOver(result->folder, earlier, &now);
    complete = writeManifest(now) == NO_ERROR && complete;

    if (held) dosReleaseDirectory(hold);
    dosRestoreCurrentDir(savedDir);
    return complete;
}
