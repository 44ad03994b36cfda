// Another process that holds something open (a file, a directory) while a test meets it: another
// installer still writing its archive, a second holder of a directory.
#pragma once

#include <functional>
#include <sys/types.h>

namespace testsupport {

class OtherProcess {
  public:
    // Forks a child that runs `hold` and keeps what it opened until release(); it then runs
    // `letGo`, if given, and exits with status 0 when both succeeded.
    explicit OtherProcess(const std::function<bool()> &hold,
                          const std::function<bool()> &letGo = nullptr);
    ~OtherProcess();
    OtherProcess(const OtherProcess &) = delete;
    OtherProcess &operator=(const OtherProcess &) = delete;

    // Whether the child got hold of it; false also when it could not be started.
    bool holding() const { return holding_; }
    // Lets the child go and waits for it; true when it exited with status 0.
    bool release();

  private:
    pid_t pid_ = -1;
    int release_ = -1; // the write end the child waits on
    bool holding_ = false;
};

} // namespace testsupport
