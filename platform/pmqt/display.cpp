// The display probe. Qt ends a program whose platform plugin cannot connect; the installer wants
// to say in its own words that there is no desktop, so the connection is tried first where a
// failure costs nothing: in a child process, with Qt's own choice of platform and its messages
// silenced.
#include "display.h"

#include <QGuiApplication>
#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pmqt {

bool windowSystemReachable() {
    const pid_t child = fork();
    if (child < 0) return true; // no probe possible: let Qt try for real
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, STDERR_FILENO);
        int argc = 1;
        char name[] = "probe";
        char *argv[] = {name, nullptr};
        QGuiApplication probe(argc, argv);
        _exit(0);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return true;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace pmqt
