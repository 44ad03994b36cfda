// Worker threads that leave the process's signals to the threads that started them.
//
// SIGINT, SIGTERM and SIGHUP end a run through a handler that removes the files being written;
// those files are created and named on the run's own thread, which blocks the signals while it
// does. A process-directed signal goes to any thread that does not block it: were that a worker,
// the handler would sweep while the run's thread goes on creating a file, and that file would
// outlive the process. So workers start with every signal they may block blocked.
#pragma once

#include <csignal>
#include <pthread.h>
#include <thread>
#include <utility>

// Starts `work` on a new thread whose signal mask blocks every signal but those that report its
// own faults. Throws std::system_error like std::thread when no thread can be had.
template <typename Work> std::thread startWorker(Work &&work) {
    sigset_t all, before;
    sigfillset(&all);
    for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP})
        sigdelset(&all, fault);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    struct Restore {
        sigset_t *mask;
        ~Restore() { pthread_sigmask(SIG_SETMASK, mask, nullptr); }
    } restore{&before};
    return std::thread(std::forward<Work>(work)); // the new thread inherits the mask
}
