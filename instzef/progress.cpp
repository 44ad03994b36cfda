// The installation's progress on the screen: the extractor's reports of how far it has read the
// temporary archive, and the engine's of the copy-out, become the back end's progress display
// (pmwinProgress), without a change to
// the install sequence or the dialog procedures.
//
// One bar spans the copy-out of the archive from the package and its unpacking, which read the
// same bytes once each. The display comes only when an installation has run for half a second,
// counted from the start of the copy-out, and is updated (which also repaints the dialogs) at
// most twenty times a second, so that short installs look as before and long ones are not
// slowed.
#include "dosnames.h"
#include "frontend.h"
#include "instfile.h"
#include "pmchoose.h"
#include "resource.h"
#include "unarj.h"

#include <chrono>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto showAfter = std::chrono::milliseconds(500);
constexpr auto updateEvery = std::chrono::milliseconds(50);

Clock::time_point nextUpdate; // the display waits until then

void show(PCSZ member, uint64_t done, uint64_t total) {
    const Clock::time_point now = Clock::now();
    if (now < nextUpdate) return;
    nextUpdate = now + updateEvery;
    pmwinProgress(NULLHANDLE, installTitle().c_str(), member, done, total);
    // The display's Cancel stops the install, as far as it can still be stopped.
    if (pmwinProgressCancelled()) cancelInstall();
}

void onRead(const arj::ReadProgress &p, void *) {
    if (p.command != arj::CMD_EXTRACT) return;
    if (p.done == p.total) {
        pmwinProgress(NULLHANDLE, installTitle().c_str(), "", 0, 0); // unpacked: the display goes
        return;
    }
    show(bareName(p.member).data(), p.total + p.done, 2 * p.total);
}

} // namespace

std::string note; // shown while the archive is copied out

void showCopyProgress(uint64_t done, uint64_t total) {
    if (done == 0) nextUpdate = Clock::now() + showAfter; // an install begins
    show(note.c_str(), done, 2 * total);
}

void showInstallNote(PCSZ text) {
    note = text ? text : "";
}

void showInstallWaiting(PCSZ text) {
    pmwinProgress(NULLHANDLE, installTitle().c_str(), text, 0, 1);
}

void watchInstallProgress() {
    arj::Watcher watcher;
    watcher.read = onRead;
    arj::setWatcher(watcher);
}
