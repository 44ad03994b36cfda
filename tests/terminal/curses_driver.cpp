// The installer itself on the terminal back end, for terminal_test: its own `instzefMain` with its
// dialog procedures, offered the terminal alone, and a log (the file named by the first argument)
// of what a test looks at: once the welcome dialog waits for input "ready FOCUS PID", after every
// key "key FOCUS [CHECKS TEXT]" (while the options dialog takes the input, CHECKS are the ticks of
// 130, 131 and 132 and TEXT is the destination field's), "box ID" for each message box the
// program asks for (shown all the same), "failed REASON" when the terminal cannot be had, and
// "ended STATUS" at the end. Its own file is the package it installs from: it holds none, so
// "~Install" fails with the installer's message for that.
#include "frontend.h"
#include "pmchoose.h"
#include "pmcurses.h"
#include "pmwin.h"
#include "resource.h"

#include <cstdio>
#include <string>
#include <unistd.h>

// The installer's back ends here: the terminal.
void offerBackends() {
    static const PmOffer terminal = {"text", [] { return PmPriority::last; },
                                     [](char *, size_t) { return pmcursesBackend(); }};
    pmwinOffer(&terminal, 1, nullptr);
}

namespace {

FILE *logFile = nullptr;

void logLine(const std::string &line) {
    std::fprintf(logFile, "%s\n", line.c_str());
    std::fflush(logFile);
}

// The id of a control of the dialog that takes the input; "none" for none.
std::string idOf(HWND control) {
    const HWND dialog = pmwinInputDialog();
    for (const USHORT id :
         {DID_WELCOME_OK, DID_WELCOME_STOP, DID_OPTIONS_INSTALL, DID_OPTIONS_STOP, DID_OPTIONS_PATH,
          DID_OPTIONS_GERMAN, DID_OPTIONS_ENGLISH, DID_OPTIONS_STARTUP})
        if (control && WinWindowFromID(dialog, id) == control) return std::to_string(id);
    return "none";
}

void afterKey(int) {
    std::string line = "key " + idOf(pmcursesFocus());
    const HWND options = pmwinInputDialog();
    if (WinWindowFromID(options, DID_OPTIONS_PATH)) {
        line += ' ';
        for (const USHORT id : {DID_OPTIONS_GERMAN, DID_OPTIONS_ENGLISH, DID_OPTIONS_STARTUP})
            line += char('0' + WinSendDlgItemMsg(options, id, BM_QUERYCHECK, 0, 0));
        char text[256];
        WinQueryDlgItemText(options, DID_OPTIONS_PATH, sizeof text, text);
        line += ' ';
        line += text;
    }
    logLine(line);
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) return 2;
    logFile = std::fopen(argv[1], "w");
    if (!logFile) return 2;
    pmcursesSetKeyHook(afterKey);
    pmwinAnswerBoxes([](const PmBoxAsked &box) {
        logLine("box " + std::to_string(box.id));
        return 0UL;
    });
    pmwinWhenIdle(
        [] { logLine("ready " + idOf(pmcursesFocus()) + " " + std::to_string(getpid())); });
    // The tests run as root, whose install is for every user: the user's own dialogs are meant.
    char user[] = "--user";
    char *program[] = {argv[0], user, nullptr};
    offerBackends();
    const int status = instzefMain(2, program);
    if (*pmwinFailure()) logLine(std::string("failed ") + pmwinFailure());
    logLine("ended " + std::to_string(status));
    return 0;
}
