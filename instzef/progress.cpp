// The installation's progress on the screen: the extractor's reports of how far it has read the
// temporary archive become the back end's progress display (pmwinProgress), without a change to
// the install sequence or the dialog procedures.
//
// An install reads the archive twice, first to check every member and then to unpack them; one
// bar spans both readings. The display comes only when an installation has run for half a
// second, and is updated (which also repaints the dialogs) at most twenty times a second, so
// that short installs look as before and long ones are not slowed.
#include "dosnames.h"
#include "frontend.h"
#include "pmchoose.h"
#include "resource.h"
#include "unarj.h"

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto showAfter = std::chrono::milliseconds(500);
constexpr auto updateEvery = std::chrono::milliseconds(50);

Clock::time_point nextUpdate; // the display waits until then

void onRead(const arj::ReadProgress &p, void *) {
    const bool check = p.command == arj::CMD_CHECK;
    if (check && p.done == 0) nextUpdate = Clock::now() + showAfter; // an install begins
    if (!check && p.command != arj::CMD_EXTRACT) return;
    if (!check && p.done == p.total) {
        pmwinProgress(NULLHANDLE, installTitle().c_str(), "", 0, 0); // unpacked: the display goes
        return;
    }
    const Clock::time_point now = Clock::now();
    if (now < nextUpdate) return;
    nextUpdate = now + updateEvery;
    const uint64_t before = check ? 0 : p.total;
    pmwinProgress(NULLHANDLE, installTitle().c_str(), bareName(p.member).data(), before + p.done,
                  2 * p.total);
}

} // namespace

void showInstallWaiting(PCSZ text) {
    pmwinProgress(NULLHANDLE, installTitle().c_str(), text, 0, 1);
}

void watchInstallProgress() {
    arj::Watcher watcher;
    watcher.read = onRead;
    arj::setWatcher(watcher);
}
