// The pages that the welcome dialog's "~Ok" leads through, one after the other, each a modal
// dialog above the welcome dialog: the licence, for a product that has one, then the options
// dialog, whose "~Install" installs. A page ended with DID_OK leads on to the next one; any other
// end (declined, stopped, closed, or the quit request after an install) leads back to the
// welcome dialog, whose loop then goes on or ends. A new page is a procedure and a row here.
#include "frontend.h"
#include "product.h"
#include "resource.h"

namespace {

struct Page {
    ULONG dialog;
    PFNWP procedure;
    bool (*shown)(); // whether the product being installed has the page
};

bool hasLicense() {
    return !productLicenseText(currentProduct()).empty();
}

const Page pages[] = {
    {DLG_LICENSE, LicenseDialog, hasLicense},
    {DLG_OPTIONS, OptionsDialog, [] { return true; }},
};

} // namespace

void runInstallPages(HWND owner) {
    for (const Page &page : pages) {
        if (!page.shown()) continue;
        if (WinDlgBox(HWND_DESKTOP, owner, page.procedure, NULLHANDLE, page.dialog, nullptr) !=
            DID_OK)
            return;
    }
}

MRESULT LicenseDialog(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_INITDLG:
        // The field's text is host text (UTF-8), as the licence is.
        WinSetDlgItemText(hwnd, DID_LICENSE_TEXT, productLicenseText(currentProduct()).c_str());
        return MRFROMLONG(FALSE);
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case DID_LICENSE_ACCEPT:
            WinDismissDlg(hwnd, DID_OK);
            break;
        case DID_LICENSE_DECLINE:
        case DID_CANCEL: // Escape declines, as the close request does
            WinDismissDlg(hwnd, DID_CANCEL);
            break;
        default:
            break;
        }
        return 0;
    default:
        return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}
