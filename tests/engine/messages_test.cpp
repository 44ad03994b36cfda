// The status messages: one bilingual text per code in code page 850, the fallback text, the
// caption and owner of the boxes, and the conversion of the texts for a terminal.
#include "fixture.h"
#include "instfile.h"
#include "messages.h"

namespace enginetest {
namespace {

using Messages = DrivesTest;

const std::string unknown =
    "Leider trat ein Fehler auf (Ursache unbekannt) / Sorry, unknown error occured";

TEST_F(Messages, EveryBoxIsInfoWithTheStatusText) {
    for (LONG status : {90, 120, 130, 170, 190, 230, 110, 111, -5, 0})
        reportInstallError(status);
    ASSERT_EQ(boxes().size(), 10u);
    for (const Box &b : boxes())
        EXPECT_EQ(b.caption, "Info");
    EXPECT_EQ(boxes()[0].text, "Zuwenig Speicher / Low memory");
    // a-umlaut and U-umlaut are the code page 850 bytes 0x84 and 0x9A.
    EXPECT_EQ(boxes()[1].text, "Pfad unzul\x84ssig / Invalid path");
    EXPECT_EQ(boxes()[2].text, "Fehler beim \x9A"
                               "bertragen der Dateien / Error transferring files (open)");
    EXPECT_EQ(boxes()[3].text,
              "In das angegebene Zielverzeichnis kann nicht geschrieben werden  (Schreibschutz? "
              "CDROM?) / Cannot write into destination path (write protected? CDROM?)");
    EXPECT_EQ(boxes()[4].text, boxes()[3].text); // 190 shows the text of 170
    EXPECT_EQ(boxes()[5].text, "Fehler beim \x9A"
                               "bertragen der Dateien / Error transferring files (unpack)");
    for (size_t i = 6; i < 10; ++i)
        EXPECT_EQ(boxes()[i].text, unknown) << i;
}

TEST_F(Messages, EveryFailureCodeHasItsOwnTextButTheSharedOnes) {
    const LONG codes[] = {90, 100, 112, 115, 120, 130, 140, 150, 160, 170, 180, 200, 210, 220, 230};
    for (LONG a : codes) {
        EXPECT_NE(installStatusText(a), unknown) << a;
        for (LONG b : codes) {
            if (a < b) {
                EXPECT_STRNE(installStatusText(a), installStatusText(b)) << a << " " << b;
            }
        }
    }
}

TEST_F(Messages, BoxesAreOwnedByTheWelcomeWindow) {
    welcomeWindow = 42;
    EXPECT_EQ(MsgBox("Die Installation ist abgeschlossen."), MBID_OK);
    reportInstallError(INSTALL_START);
    welcomeWindow = NULLHANDLE;
    ASSERT_EQ(boxes().size(), 2u);
    for (const Box &b : boxes()) {
        EXPECT_EQ(b.owner, 42u);
        EXPECT_EQ(b.caption, "Info");
    }
    EXPECT_EQ(boxes()[0].text, "Die Installation ist abgeschlossen.");
}

TEST(TextBoxes, ConvertFromCodePage850ToTheLocale) {
    const char *old = std::getenv("LC_ALL");
    std::string saved = old ? old : "";
    ::setenv("LC_ALL", "C.UTF-8", 1);
    EXPECT_EQ(pmtextToLocale("Pfad unzul\x84ssig, \x9A"
                             "bertragen, Anschlie\xE1"
                             "end"),
              "Pfad unzul\xC3\xA4ssig, \xC3\x9C"
              "bertragen, Anschlie\xC3\x9F"
              "end");
    // Where the locale's set lacks them, every umlaut and the sharp s are spelt out alike.
    ::setenv("LC_ALL", "C", 1);
    EXPECT_EQ(pmtextToLocale("Pfad unzul\x84ssig, \x9A"
                             "bertragen, Anschlie\xE1"
                             "end, \x94\x81\x8E\x99, \x82t\x82, \xAB"),
              "Pfad unzulaessig, Uebertragen, Anschliessend, oeueAeOe, ete, ?");
    if (old)
        ::setenv("LC_ALL", saved.c_str(), 1);
    else
        ::unsetenv("LC_ALL");
}

} // namespace
} // namespace enginetest
