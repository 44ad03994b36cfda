// The front end's part of the record and of the uninstall: what a successful installation adds
// after the product (the uninstaller, the menu entry, the record), the line that says where it
// went, and the uninstall with its question in the language of the profile.
#include "uninstall.h"
#include "frontend.h"
#include "instfile.h"
#include "languages.h"
#include "messages.h"
#include "product.h"
#include "record.h"
#include "transaction.h"

#include "cpconv.h"
#include "pmchoose.h"
#include "pmtext.h"

#include <cstdio>
#include <cstring>

namespace {

std::string installed;


// `text` with the built-in product's name replaced by the current product's.
std::string named(const char *text) {
    return replaceEvery(text, builtinProductName, programTitle());
}

std::string format(const char *pattern, const std::string &value) {
    std::string text(std::strlen(pattern) + value.size(), '\0');
    const int n = std::snprintf(text.data(), text.size() + 1, pattern, value.c_str());
    text.resize(n > 0 ? size_t(n) : 0);
    return text;
}

std::string format(const char *pattern, int value) {
    char text[256];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

} // namespace

std::string shownPath(const std::string &hostPath) {
    return cp::fromUnicode(cp::CodePage::cp850, cp::fromHostText(hostPath.c_str()));
}

void noteInstalled(const InstallOutcome &outcome) {
    installed = currentProduct().name + " is installed in " + outcome.folder;
    installed +=
        outcome.menuEntry.empty() ? "; no menu entry" : "; menu entry " + outcome.menuEntry;
    installed += installOutcomeNotes(outcome);
    if (!outcome.recordComplete) installed += " (the uninstall record is incomplete)";
}

const std::string &installedLine() {
    return installed;
}

std::string replaceEvery(std::string text, const std::string &from, const std::string &to) {
    if (from.empty()) return text;
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

std::string folderOf(PCSZ path) {
    const char *slash = std::strrchr(path, '/');
    return slash == path ? std::string("/") : std::string(path, size_t(slash - path));
}

int runUninstall(const std::string &dest, bool yes, const char *program) {
    readProfileData(); // the language, and the destination when none is given
    const languages::Language &language = languages::byId(langId);
    std::string folder = dest.empty() ? std::string(destPath) : dest;
    if (folder.empty()) {
        std::fprintf(stderr,
                     "%s: no installation is stored in the profile; name its folder: %s "
                     "--uninstall DEST\n",
                     program, program);
        return 2;
    }
    if (folder.size() >= sizeof destPath) {
        std::fprintf(stderr, "%s: the destination is longer than 255 bytes\n", program);
        return 2;
    }
    char path[256];
    std::strcpy(path, folder.c_str());

    const std::string caption = programTitle();
    HAB hab = NULLHANDLE;
    HMQ hmq = NULLHANDLE;
    if (!yes) {
        hab = WinInitialize(0);
        if (!hab) {
            std::fprintf(stderr,
                         "%s: cannot ask before uninstalling (%s); to uninstall without asking: "
                         "%s --uninstall %s --yes\n",
                         program, pmwinFailure(), program, folder.c_str());
            return 2;
        }
        hmq = WinCreateMsgQueue(hab, 0);
        const std::string question =
            format(named(language.uninstallQuestion).c_str(), shownPath(folder));
        if (WinMessageBox(HWND_DESKTOP, NULLHANDLE, question.c_str(), caption.c_str(),
                          BOX_UNINSTALL_ASK, MB_YESNO) != MBID_YES) {
            WinDestroyMsgQueue(hmq);
            WinTerminate(hab);
            std::fprintf(stderr, "%s: nothing removed\n", program);
            return UNINSTALL_KEPT;
        }
    }
    UninstallReport report;
    const LONG status = uninstall(path, &report);
    if (hab) {
        const std::string done =
            status == INSTALL_OK ? named(language.uninstalled)
            : !report.kept.empty()
                ? format(named(language.uninstalledKept).c_str(), int(report.kept.size()))
            : status == UNINSTALL_KEPT ? std::string(language.nothingRemoved)
                                       : std::string(installStatusText(status));
        WinMessageBox(HWND_DESKTOP, NULLHANDLE, done.c_str(), caption.c_str(), BOX_UNINSTALL_DONE,
                      MB_OK);
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
    }
    if (report.folder.empty() && status != INSTALL_OK)
        std::fprintf(stderr, "%s: %s: %s\n", program, folder.c_str(),
                     pmtextToLocale(installStatusText(status)).c_str());
    else
        for (const std::string &line : uninstallLines(report))
            std::fprintf(stderr, "%s: %s\n", program, line.c_str());
    return int(status);
}
