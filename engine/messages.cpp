// The bilingual texts of the install status codes (code page 850), `reportInstallError` and
// `MsgBox`.
#include "messages.h"

#include "instfile.h"
#include "pmwin.h"

HWND welcomeWindow = NULLHANDLE;

namespace {

// The German sentence first, then " / ", then the English one. "\x84" is a-umlaut and "\x9A"
// U-umlaut in code page 850.
constexpr char textUnknown[] =
    "Leider trat ein Fehler auf (Ursache unbekannt) / Sorry, unknown error occured";
constexpr char textWriteProtected[] =
    "In das angegebene Zielverzeichnis kann nicht geschrieben werden  (Schreibschutz? CDROM?) / "
    "Cannot write into destination path (write protected? CDROM?)";

struct StatusText {
    LONG status;
    const char *text;
};

constexpr StatusText statusTexts[] = {
    {INSTALL_NO_MEMORY, "Zuwenig Speicher / Low memory"},
    {INSTALL_NOT_FOUND, "Fehler beim Auspacken / Error unpacking"},
    {INSTALL_CURRENT_DIR, textUnknown},
    {INSTALL_MAKE_DIR, "Verzeichnis konnte nicht angelegt werden / Error making directory"},
    {INSTALL_NO_DRIVE, "Dieses Laufwerk gibt es nicht / This drive does not exist"},
    {INSTALL_INVALID_PATH, "Pfad unzul\x84ssig / Invalid path"},
    {INSTALL_OPEN, "Fehler beim \x9A"
                   "bertragen der Dateien / Error transferring files (open)"},
    {INSTALL_SEEK, "Fehler beim \x9A"
                   "bertragen der Dateien / Error transferring files (seek)"},
    {INSTALL_READ, "Fehler beim \x9A"
                   "bertragen der Dateien / Error transferring files (read)"},
    {INSTALL_FORMAT, "Fehler beim \x9A"
                     "bertragen der Dateien / Error transferring files (format)"},
    {INSTALL_WRITE_PROTECTED, textWriteProtected},
    {INSTALL_DISK_FULL, "Nicht genug Platz auf dem Laufwerk / Disk full"},
    {INSTALL_WRITE, textWriteProtected},
    {INSTALL_CHANGE_DRIVE, "Kann nicht auf das Zielverzeichnis wechseln / Error changing to "
                           "destination path (drive)"},
    {INSTALL_CHANGE_DIR, "Kann nicht auf das Zielverzeichnis wechseln / Error changing to "
                         "destination path (dir)"},
    {INSTALL_START, "Das Zefrinsprogramm kann im Moment nicht gestartet werden / Cannot start "
                    "the watch word program just now"},
    {INSTALL_UNPACK, "Fehler beim \x9A"
                     "bertragen der Dateien / Error transferring files (unpack)"},
    {INSTALL_OTHER_PRODUCT, "Im Zielverzeichnis ist ein anderes Programm installiert / Another "
                            "program is installed in the destination path"},
    {INSTALL_OTHER_SIGNER, "Das Paket ist nicht vom Herausgeber der installierten Version "
                           "signiert / The package is not signed by the publisher of the "
                           "installed version"},
    {INSTALL_CANCELLED, "Die Installation wurde abgebrochen / The installation was cancelled"},
};

} // namespace

PCSZ installStatusText(LONG status) {
    for (const StatusText &s : statusTexts)
        if (s.status == status) return s.text;
    return textUnknown;
}

PCSZ uninstallStatusText(LONG status) {
    return status == INSTALL_NOT_FOUND
               ? "Dort ist keine Installation verzeichnet / No installation is recorded there"
               : installStatusText(status);
}

ULONG MsgBox(PCSZ text, ULONG box) {
    return WinMessageBox(HWND_DESKTOP, welcomeWindow, text, "Info", box, MB_OK);
}

ULONG reportInstallError(LONG status) {
    return MsgBox(installStatusText(status), statusBox(status));
}
