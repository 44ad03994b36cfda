// The archive that the copy-out wrote, checked against the SHA-256 that the package's product
// block names, before any member of it is unpacked.
#include "instfile.h"

#include "doscalls.h"
#include "messages.h"
#include "pkgsign.h"
#include "pmwin.h"
#include "product.h"

#include <vector>

namespace {

// Shown as the extractor's fatal errors are, in a box captioned "Error".
constexpr char digestMismatch[] = "Das Archiv stimmt nicht mit seiner Pr\x81"
                                  "fsumme \x81"
                                  "berein / The archive does not match its SHA-256";

} // namespace

bool archiveMatchesProduct() {
    const Product &product = currentProduct();
    if (!product.hasDigest) return true;
    pkgsign::Sha256 sha;
    std::vector<uint8_t> buffer(1 << 16);
    ULONG pos = 0, got = 0;
    bool read = tempArchive && DosSetFilePtr(tempArchive, 0, FILE_BEGIN, &pos) == NO_ERROR;
    while (read &&
           (read = DosRead(tempArchive, buffer.data(), ULONG(buffer.size()), &got) == NO_ERROR) &&
           got > 0)
        sha.add(buffer.data(), got);
    if (read && sha.finish() == product.archiveDigest) return true;
    WinMessageBox(HWND_DESKTOP, NULLHANDLE, digestMismatch, "Error", BOX_DIGEST, MB_OK);
    return false;
}
