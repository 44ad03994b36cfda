// The record of a successful installation, the uninstaller and the menu entry.
#include "record.h"

#include "doscalls.h"
#include "instfile.h"
#include "manifest.h"
#include "pkglayout.h"
#include "pkgsign.h"
#include "pmmenu.h"
#include "product.h"
#include "programicon.h"
#include "unarj.h"

#include "dosnames.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <iterator>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

// The SHA-256 of the licence the user accepted to install `product` (productLicenseText), as
// the record notes it; empty for a product without one.
std::string licenseDigest(const Product &product) {
    const std::string text = productLicenseText(product);
    if (text.empty()) return "";
    pkgsign::Sha256 sha;
    sha.add(text.data(), text.size());
    const pkgsign::Digest digest = sha.finish();
    return pkgsign::hex(digest.data(), digest.size());
}

std::string baseName(const std::string &hostPath) {
    const size_t slash = hostPath.rfind('/');
    return slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
}

// The members' bare names, each once (names that differ only in case are one), in their order.
struct MemberNames {
    std::vector<std::string> names;
    std::unordered_set<std::string> seen; // folded
};

void addMemberName(const arj::MemberInfo &info, arj::MemberOutcome, void *context) {
    // Members land under their bare names, as the extractor writes them.
    const std::string bare(bareName(info.name));
    auto *members = static_cast<MemberNames *>(context);
    if (members->seen.insert(foldedName(bare)).second) members->names.push_back(bare);
}

bool listMembers(const InstallPackage &package, MemberNames *members) {
    if (!package.hasTrailer) return false;
    FILE *stream = dosOpenHandleStream(package.file);
    if (!stream) return false;
    arj::setErrFunc(arj::throwError);
    try {
        arj::unarj_run_stream(stream, package.path.c_str(), arj::CMD_LIST,
                              long(package.archiveOffset), addMemberName, members);
    } catch (const arj::ExtractError &) {
        return false;
    }
    return true;
}

// The bare names of the package's members; the package has just been checked by the install.
bool memberNames(const InstallPackage &package, std::vector<std::string> *names) {
    MemberNames members;
    const bool listed = listMembers(package, &members);
    *names = std::move(members.names);
    return listed;
}

// The installer's program without the archive: the uninstaller, the bytes before the archive as
// the package's check read them (a package changed in place since gives none). Written as every
// installed file is, under a temporary name renamed into place; `recordIt` records it, as
// measured while it was written, before it takes its name, so that no uninstaller stands in the
// destination unrecorded.
bool copyUninstaller(const InstallPackage &package,
                     const std::function<void(const RecordedFile &)> &recordIt) {
    if (!package.hasTrailer || !package.partRead) return false;
    const uint32_t offset = package.archiveOffset;
    HFILE copy = 0;
    ULONG pos = 0;
    bool ok = DosSetFilePtr(package.file, 0, FILE_BEGIN, &pos) == NO_ERROR &&
              dosCreateReplacement(uninstallerName, offset, &copy) == NO_ERROR;
    if (!ok) return false;
    std::vector<char> buffer(1 << 16);
    Measured m;
    m.crc = 0xFFFFFFFF;
    pkgsign::Sha256 sha;
    for (ULONG done = 0; ok && done < offset;) {
        ULONG got = 0, written = 0;
        const ULONG want = std::min<ULONG>(ULONG(buffer.size()), offset - done);
        ok = DosRead(package.file, buffer.data(), want, &got) == NO_ERROR && got == want &&
             DosWrite(copy, buffer.data(), got, &written) == NO_ERROR && written == got;
        measureBytes(buffer.data(), got, &m);
        sha.add(reinterpret_cast<const uint8_t *>(buffer.data()), got);
        done += got;
    }
    finishMeasure(&m);
    if (ok && sha.finish() != package.partDigest) {
        tellUser("no uninstaller is written: the package " + package.path +
                 " changed after it was checked");
        ok = false;
    }
    if (ok) recordIt({uninstallerName, m.size, m.crc});
    ok = (ok ? dosCommitReplacement(copy) : dosDiscardReplacement(copy)) == NO_ERROR && ok;
    return ok && dosAllowExecute(uninstallerName, 0111) == NO_ERROR;
}

// Names are looked up in the folder without regard to case and recorded as stored; the file is
// measured there unless the install knows what it wrote (`written`).
bool recordFile(HFILE folder, const std::string &name, std::vector<RecordedFile> *files,
                const UnpackedMember *written = nullptr) {
    std::string stored;
    if (dosFindEntryIn(folder, name.c_str(), &stored) != NO_ERROR) return false;
    if (written && written->checked) {
        files->push_back({stored, written->size, written->crc});
        return true;
    }
    Measured m;
    if (measureEntry(folder, stored.c_str(), &m) != NO_ERROR) return false;
    files->push_back({stored, m.size, m.crc});
    return true;
}

bool recordDesktopFile(const DesktopFile &file, std::vector<RecordedDesktopFile> *files) {
    Measured m;
    if (measureDesktopFile(file, &m) != NO_ERROR) return false;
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
// is still as it was, so that the uninstall still removes it. The desktop files and the profile
// entry of a record that another user wrote are theirs: they are not taken over.
void carryOver(HFILE folder, const Manifest &earlier, bool earlierIsOurs, Manifest *now) {
    std::unordered_set<std::string> again;
    for (const RecordedFile &g : now->files)
        again.insert(foldedName(g.name));
    for (const RecordedFile &f : earlier.files) {
        Measured m;
        if (again.insert(foldedName(f.name)).second && isAsRecorded(folder, f.name.c_str(), f, &m))
            now->files.push_back(f);
    }
    if (!earlierIsOurs) return;
    std::set<std::pair<DesktopPlace, std::string>> written;
    for (const RecordedDesktopFile &e : now->desktopFiles)
        written.insert({e.place, e.file.name});
    for (const RecordedDesktopFile &d : earlier.desktopFiles) {
        Measured m;
        if (written.insert({d.place, d.file.name}).second &&
            measureDesktopFile({d.place, d.file.name}, &m) == NO_ERROR && m.size == d.file.size &&
            m.crc == d.file.crc)
            now->desktopFiles.push_back(d);
    }
    if (now->profileApplication.empty()) now->profileApplication = earlier.profileApplication;
}

// The uninstaller is added to the record at once, before it takes its name and before the menu
// entry is written: an install killed in between leaves no file in the destination that the
// record does not name.
void recordAtOnce(const RecordedFile &uninstaller, bool hadRecord, const Manifest &earlier,
                  const DOSENTRYID &earlierId) {
    Manifest m;
    if (hadRecord) {
        m = earlier;
        if (!writtenByThisUser(earlier, earlierId)) {
            m.desktopFiles.clear();
            m.profileApplication.clear();
        }
    }
    m.files.erase(std::remove_if(m.files.begin(), m.files.end(),
                                 [&](const RecordedFile &f) {
                                     return foldedName(f.name) == foldedName(uninstaller.name);
                                 }),
                  m.files.end());
    m.files.push_back(uninstaller);
    writeManifest(m);
}

// The names of the files waiting for the commit (dosQueryDeferred).
void addDeferredName(PCSZ name, void *context) {
    static_cast<std::vector<std::string> *>(context)->push_back(name);
}

} // namespace

std::string programTitle() {
    return productTextCp850(currentProduct().name);
}

std::string programStem() {
    return productStem(currentProduct());
}

bool recordInstall(const InstallRecordRequest &request, InstallRecordResult *result) {
    *result = {};
    if (!request.package || !request.destPath ||
        dosHostPath(request.destPath, DOS_HOST_PATH, &result->folder) != NO_ERROR)
        return false;
    // The members as the install wrote them, else as the package lists them.
    std::vector<UnpackedMember> listed;
    bool complete = true;
    if (!request.members) {
        std::vector<std::string> names;
        complete = memberNames(*request.package, &names);
        for (std::string &name : names)
            listed.push_back({std::move(name)});
    }
    const std::vector<UnpackedMember> &members = request.members ? *request.members : listed;

    ULONG savedDir = 0;
    if (dosSaveCurrentDir(&savedDir)) return false;
    if (changeDir(request.destPath) != INSTALL_OK) {
        installStatus = INSTALL_OK; // the install itself succeeded; only its record failed
        dosRestoreCurrentDir(savedDir);
        return false;
    }
    const FixedModes modes;
    HFILE hold = 0, folder = 0;
    const bool held = dosHoldDirectory(&hold) == NO_ERROR;
    if (dosOpenFolder(".", &folder) != NO_ERROR) {
        if (held) dosReleaseDirectory(hold);
        dosRestoreCurrentDir(savedDir);
        return false;
    }

    Manifest earlier, now;
    DOSENTRYID earlierId{};
    const bool hadRecord = readManifest(folder, &earlier, &earlierId) == NO_ERROR;
    now.package = baseName(request.package->path);
    nameProduct(*request.package, &now);
    now.date = utcNow();
    if (request.profileApplication) now.profileApplication = request.profileApplication;
    now.license = licenseDigest(currentProduct());
    // A member the clean-up list deleted is gone now and is not recorded.
    // A changed file that the install kept stays recorded as it was installed, so that the
    // uninstall keeps it too; its new version is recorded beside it.
    const auto kept = [&](const std::string &name) {
        for (const std::string &k : request.keptConfig)
            if (foldedName(k) == foldedName(name)) return true;
        return false;
    };
    for (const UnpackedMember &member : members) {
        const std::string &name = member.name;
        if (!kept(name)) {
            recordFile(folder, name, &now.files, &member);
            continue;
        }
        recordFile(folder, name + ".new", &now.files, &member);
        for (const RecordedFile &f : earlier.files)
            if (hadRecord && foldedName(f.name) == foldedName(name)) now.files.push_back(f);
    }
    complete = copyUninstaller(*request.package,
                               [&](const RecordedFile &uninstaller) {
                                   recordAtOnce(uninstaller, hadRecord, earlier, earlierId);
                               }) &&
               complete;
    recordFile(folder, uninstallerName, &now.files);

    if (request.startupEntry) recordDesktopFile(*request.startupEntry, &now.desktopFiles);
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
                               categories.c_str(),
                               product.terminal};
        std::vector<DesktopFile> written;
        complete = menuCreateEntry(menu, &written) && complete;
        bool system = false;
        for (const DesktopFile &file : written)
            system = system || isSystemPlace(file.place);
        if (system) desktopRefreshSystemCaches();
        for (const DesktopFile &file : written) {
            recordDesktopFile(file, &now.desktopFiles);
            if (file.place == DesktopPlace::menu || file.place == DesktopPlace::systemMenu)
                result->menuEntry = desktopFilePath(file);
        }
    }
    if (hadRecord) carryOver(folder, earlier, writtenByThisUser(earlier, earlierId), &now);
    complete = writeManifest(now) == NO_ERROR && complete;

    dosCloseFolder(folder);
    if (held) dosReleaseDirectory(hold);
    dosRestoreCurrentDir(savedDir);
    return complete;
}

APIRET recordDeferred(const InstallPackage &package, const std::vector<UnpackedMember> &members) {
    std::vector<std::string> names;
    if (APIRET rc = dosQueryDeferred(addDeferredName, &names)) return rc;
    HFILE folder = 0;
    if (APIRET rc = dosOpenFolder(".", &folder)) return rc;
    Manifest earlier, now;
    DOSENTRYID earlierId{};
    const bool hadRecord = readManifest(folder, &earlier, &earlierId) == NO_ERROR;
    dosCloseFolder(folder);
    now.package = baseName(package.path);
    nameProduct(package, &now);
    now.date = utcNow();
    std::unordered_map<std::string, const UnpackedMember *> written;
    for (const UnpackedMember &member : members)
        written[foldedName(member.name)] = &member;
    std::unordered_set<std::string> waiting;
    for (const std::string &name : names) {
        std::string folded = foldedName(name);
        const auto found = written.find(folded);
        if (found != written.end() && found->second->checked) {
            now.files.push_back({name, found->second->size, found->second->crc});
        } else {
            // A file that waits under another name than its member's (NAME.new), or one whose
            // bytes are not those its check covered.
            Measured m;
            m.crc = 0xFFFFFFFF;
            if (dosReadDeferred(name.c_str(), measureBytes, &m) != NO_ERROR) continue;
            finishMeasure(&m);
            now.files.push_back({name, m.size, m.crc});
        }
        waiting.insert(std::move(folded));
    }
    // The earlier record's entries stay as they were: the record that follows the install looks
    // at each again.
    if (hadRecord) {
        for (const RecordedFile &f : earlier.files)
            if (!waiting.count(foldedName(f.name))) now.files.push_back(f);
        if (writtenByThisUser(earlier, earlierId)) {
            now.desktopFiles = earlier.desktopFiles;
            now.profileApplication = earlier.profileApplication;
        }
    }
    return writeManifest(now);
}

bool recordUnderWay(DOSENTRYID *pId) {
    HFILE folder = 0;
    if (dosOpenFolder(".", &folder) != NO_ERROR) return false;
    Manifest m;
    const bool wrote = readManifest(folder, &m) == ERROR_FILE_NOT_FOUND &&
                       writeManifest(Manifest{}) == NO_ERROR &&
                       readManifest(folder, &m, pId) == NO_ERROR;
    dosCloseFolder(folder);
    return wrote;
}

void forgetUnderWay(const DOSENTRYID &id) {
    HFILE folder = 0;
    if (dosOpenFolder(".", &folder) != NO_ERROR) return;
    dosDeleteEntryIn(folder, manifestName, &id);
    dosCloseFolder(folder);
}

void nameProduct(const InstallPackage &package, Manifest *manifest) {
    const Product &product = currentProduct();
    manifest->product = product.name;
    manifest->release = product.release;
    manifest->signer.clear();
    const ProductBlock &block = package.block;
    // A signature that leaves the installer part out vouches for less than the whole package.
    if (block.state != ProductBlock::valid || block.signature.size() != productSignedSize ||
        !block.product.hasInstallerDigest)
        return;
    static const char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < productKeySize; ++i) {
        manifest->signer += digits[block.signature[i] >> 4];
        manifest->signer += digits[block.signature[i] & 15];
    }
}

bool recordedSigner(const Manifest &manifest, pkgsign::PublicKey *key) {
    if (manifest.signer.size() != 2 * key->size()) return false;
    const auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    for (size_t i = 0; i < key->size(); ++i)
        (*key)[i] = uint8_t(digit(manifest.signer[2 * i]) << 4 | digit(manifest.signer[2 * i + 1]));
    return true;
}
