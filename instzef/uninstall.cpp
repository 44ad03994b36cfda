// The front end's part of the record and of the uninstall: what a successful installation adds
// after the product (the uninstaller, the menu entry, the record), the line that says where it
// went, and the uninstall with its question and its answer, bilingual as every box.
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
bool installedSaid = false; // by sayInstalled

// `text` with the built-in product's name replaced by the current product's.
std::string named(const std::string &text) {
    return replaceEvery(text, builtinProductName, programTitle());
}

// `text` with every `pattern` ("%s", "%d") replaced by `value`.
std::string filled(const std::string &text, const char *pattern, const std::string &value) {
    return replaceEvery(text, pattern, value);
}

} // namespace

std::string hostText(const std::string &cp850) {
    return cp::toUtf8(cp::CodePage::cp850, cp850.c_str());
}

void noteInstalled(const InstallOutcome &outcome) {
    installed = currentProduct().name + " is installed in " + outcome.folder;
    installed +=
        outcome.menuEntry.empty() ? "; no menu entry" : "; menu entry " + outcome.menuEntry;
    installed += installOutcomeNotes(outcome);
    if (!outcome.recordComplete) installed += " (the uninstall record is incomplete)";
    installedSaid = false;
}

const std::string &installedLine() {
    return installed;
}

void sayInstalled() {
    if (installed.empty() || installedSaid) return;
    std::fprintf(stderr, "%s\n", installed.c_str());
    installedSaid = true;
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
    readProfileData(); // the destination when none is given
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
        const std::string question = filled(
            hostText(named(languages::everyLanguage(&languages::Language::uninstallQuestion))),
            "%s", folder);
        if (WinMessageBox(HWND_DESKTOP, NULLHANDLE, question.c_str(), hostText(caption).c_str(),
                          BOX_UNINSTALL_ASK, MB_YESNO | MB_HOSTTEXT) != MBID_YES) {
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
            status == INSTALL_OK
                ? named(languages::everyLanguage(&languages::Language::uninstalled))
            : !report.kept.empty()
                ? filled(named(languages::everyLanguage(&languages::Language::uninstalledKept)),
                         "%d", std::to_string(report.kept.size()))
            : status == UNINSTALL_KEPT
                ? languages::everyLanguage(&languages::Language::nothingRemoved)
                : std::string(uninstallStatusText(status));
        WinMessageBox(HWND_DESKTOP, NULLHANDLE, done.c_str(), caption.c_str(), BOX_UNINSTALL_DONE,
                      MB_OK);
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
    }
    if (report.folder.empty() && status != INSTALL_OK)
        std::fprintf(stderr, "%s: %s: %s\n", program, folder.c_str(),
                     pmtextToLocale(uninstallStatusText(status)).c_str());
    else
        for (const std::string &line : uninstallLines(report))
            std::fprintf(stderr, "%s: %s\n", program, line.c_str());
    return int(status);
}
