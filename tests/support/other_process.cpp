// The holding child process of the tests.
#include "other_process.h"

#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

OtherProcess::OtherProcess(const std::function<bool()> &hold, const std::function<bool()> &letGo) {
    int ready[2], release[2];
    if (::pipe(ready) != 0) return;
    if (::pipe(release) != 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        const bool ok = hold();
        [[maybe_unused]] ssize_t n = ::write(ready[1], ok ? "1" : "0", 1);
        char c = 0;
        n = ::read(release[0], &c, 1);
        ::_exit(ok && (!letGo || letGo()) ? 0 : 1);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char ok = 0;
    holding_ = pid_ > 0 && ::read(ready[0], &ok, 1) == 1 && ok == '1';
    ::close(ready[0]);
}

OtherProcess::~OtherProcess() {
    release();
}

bool OtherProcess::release() {
    if (release_ >= 0) {
        [[maybe_unused]] ssize_t n = ::write(release_, "x", 1);
        ::close(release_);
        release_ = -1;
    }
    if (pid_ <= 0) return false;
    int status = 0;
    const bool waited = ::waitpid(pid_, &status, 0) == pid_;
    pid_ = -1;
    return waited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace testsupport
