// zefpack uninstall: removes what the record of an installation in DEST names, without asking:
// a line on standard error for each file kept because it was changed, and one with the counts.
#include "commands.h"
#include "terminal.h"

#include "instfile.h"
#include "messages.h"
#include "pmtext.h"
#include "uninstall.h"

#include <cstring>

namespace zefpack {

int cmdUninstall(const UninstallOptions &o) {
    char destPath[256];
    if (o.dest.size() >= sizeof destPath) {
        complain(pmtextToLocale(installStatusText(INSTALL_INVALID_PATH)));
        return INSTALL_INVALID_PATH;
    }
    std::strcpy(destPath, o.dest.c_str());
    UninstallReport report;
    const LONG status = uninstall(destPath, &report);
    if (report.folder.empty() && status != INSTALL_OK)
        complain(o.dest + ": " + pmtextToLocale(uninstallStatusText(status)));
    else
        for (const std::string &line : uninstallLines(report))
            complain(line);
    return status;
}

} // namespace zefpack
