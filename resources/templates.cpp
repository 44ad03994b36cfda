// The installer's dialog templates (resources 10, 35 and 50), as the resource compiler would bind
// them into the program: every control with its class, id, style, place and size in dialog
// units. Texts are code page 437 ("\x81" is u-umlaut). A product of its own (product.h) puts its
// texts into them before the first dialog is made (producttexts.cpp).
#include "pmwin.h"
#include "resource.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace {

constexpr ULONG groupBox = SS_GROUPBOX | WS_GROUP | WS_VISIBLE;
constexpr ULONG text = SS_TEXT | WS_GROUP | WS_VISIBLE;
constexpr ULONG centredText = SS_TEXT | DT_CENTER | WS_GROUP | WS_VISIBLE;
constexpr ULONG icon = SS_ICON | WS_VISIBLE;
constexpr ULONG dialogStyle = WS_VISIBLE | WS_CLIPSIBLINGS | WS_SAVEBITS | FS_DLGBORDER;

// The items of `a`, then those of `b`, then those of `c`.
template <size_t A, size_t B, size_t C>
constexpr std::array<DLGTITEM, A + B + C>
joined(const DLGTITEM (&a)[A], const std::array<DLGTITEM, B> &b, const DLGTITEM (&c)[C]) {
    std::array<DLGTITEM, A + B + C> items{};
    std::copy(std::begin(a), std::end(a), items.begin());
    std::copy(b.begin(), b.end(), items.begin() + A);
    std::copy(std::begin(c), std::end(c), items.begin() + A + B);
    return items;
}

// The welcome dialog: the same welcome in German (upper box) and in English (lower box).
DLGTITEM welcomeItems[] = {
    {WC_STATIC, DID_NONE, groupBox, 4, 100, 300, 80, ""},
    {WC_STATIC, DID_NONE, groupBox, 4, 22, 300, 78, ""},
    {WC_STATIC, DID_NONE, centredText, 5, 164, 290, 8, "Willkommen!"},
    {WC_STATIC, DID_NONE, centredText, 5, 154, 290, 8,
     "Dieses Programm installiert Zefrin/2 auf Ihrem Rechner. Zefrin/2"},
    {WC_STATIC, DID_NONE, centredText, 5, 146, 290, 8,
     "zeigt Ihnen jeden Tag eine Zefrine, ein Wort aus der Bibel, denn"},
    {WC_STATIC, DID_NONE, centredText, 5, 138, 290, 8, "die Heilige Schrift sagt von sich selbst:"},
    {WC_STATIC, DID_NONE, centredText, 5, 128, 290, 8,
     "\"Denn alle Schrift, von Gott eingegeben, ist n\x81"
     "tze zur Lehre,"},
    {WC_STATIC, DID_NONE, centredText, 5, 120, 290, 8,
     "zur Strafe, zur Besserung, zur Z\x81"
     "chtigung in der Gerechtigkeit\""},
    {WC_STATIC, DID_NONE, centredText, 5, 112, 290, 8, "(2. Timotheus 3,16)"},
    {WC_STATIC, DID_NONE, centredText, 5, 102, 290, 8,
     "Jedes neue Jahr ist eine Chance, die Bibel zu lesen."},
    {WC_STATIC, DID_NONE, centredText, 5, 86, 290, 8, "Welcome!"},
    {WC_STATIC, DID_NONE, centredText, 5, 76, 290, 8,
     "This program installs Zefrin/2 on your computer. Each day Zefrin/2"},
    {WC_STATIC, DID_NONE, centredText, 5, 68, 290, 8,
     "shows you the watch word, a word from the Bible, for the Holy"},
    {WC_STATIC, DID_NONE, centredText, 5, 60, 290, 8, "Scripture says of itself:"},
    {WC_STATIC, DID_NONE, centredText, 5, 50, 290, 8,
     "\"All scripture is given by inspiration of God, and is profitable"},
    {WC_STATIC, DID_NONE, centredText, 5, 42, 290, 8,
     "for doctrine, for reproof, for correction, for instruction in"},
    {WC_STATIC, DID_NONE, centredText, 5, 34, 290, 8, "righteousness\" (2 Timothy 3:16)"},
    {WC_STATIC, DID_NONE, centredText, 5, 24, 290, 8,
     "Every new year is a chance to read the Bible."},
    {WC_STATIC, DID_WELCOME_ICON, icon, 120, 4, 0, 0, "#30"},
    {WC_BUTTON, DID_WELCOME_OK, BS_PUSHBUTTON | BS_DEFAULT | WS_TABSTOP | WS_VISIBLE, 4, 4, 50, 15,
     "~Ok"},
    {WC_BUTTON, DID_WELCOME_STOP, BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 252, 4, 50, 15, "~Stop"},
};

DLGTEMPLATE welcome = {
    .id = DLG_WELCOME,
    .title = "Install",
    .style = dialogStyle,
    .frameFlags = FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER | FCF_TASKLIST | FCF_ICON,
    .x = 100,
    .y = 100,
    .cx = 308,
    .cy = 180,
    .items = welcomeItems,
    .itemCount = std::size(welcomeItems),
};

// The options dialog: destination, language and start-up choice above, credits below. The
// language buttons, one for each language, stand between the label "Sprache/ language:" and
// the start-up box.
constexpr DLGTITEM optionsAbove[] = {
    {WC_STATIC, DID_OPTIONS_FILES, groupBox, 4, 100, 230, 97, "Zefrinsdateien / watch word files"},
    {WC_STATIC, DID_NONE, text, 10, 175, 190, 8, "Installieren nach / destination path:"},
    {WC_ENTRYFIELD, DID_OPTIONS_PATH, ES_AUTOSCROLL | ES_MARGIN | ES_LEFT | WS_TABSTOP | WS_VISIBLE,
     60, 165, 160, 8, ""},
    {WC_STATIC, DID_NONE, text, 60, 155, 140, 8, "z.B./e.g.: C:\\ZEFRIN"},
    {WC_STATIC, DID_OPTIONS_PATH_ICON, icon, 25, 160, 20, 16, "#39"},
    {WC_STATIC, DID_NONE, text, 10, 140, 50, 8, "Sprache/"},
    {WC_STATIC, DID_NONE, text, 10, 130, 50, 8, " language:"},
};
constexpr DLGTITEM optionsBelow[] = {
    {WC_BUTTON, DID_OPTIONS_STARTUP, BS_CHECKBOX | WS_TABSTOP | WS_VISIBLE, 60, 115, 20, 8, ""},
    {WC_STATIC, DID_NONE, text, 70, 115, 150, 8, "Beim Rechnerstart Zefrin anzeigen/"},
    {WC_STATIC, DID_NONE, text, 70, 105, 150, 8, " display watch word at system start"},
    {WC_STATIC, DID_NONE, groupBox, 4, 22, 230, 70, "Zefrin/2 v2.1"},
    {WC_STATIC, DID_NONE, text, 10, 70, 50, 8, "Initiator:"},
    {WC_STATIC, DID_NONE, text, 10, 50, 50, 8, "Autor/"},
    {WC_STATIC, DID_NONE, text, 10, 42, 50, 8, " author:"},
    {WC_STATIC, DID_NONE, text, 60, 70, 140, 8, "Zefrin/2-Team / Zefrin/2 team"},
    {WC_STATIC, DID_NONE, text, 60, 50, 140, 8, "Zefrin/2-Team / Zefrin/2 team"},
    {WC_STATIC, DID_NONE, text, 60, 42, 140, 8, "zefrin2@example.org"},
    {WC_STATIC, DID_OPTIONS_CREDITS_ICON, icon, 202, 60, 20, 16, "#40"},
    {WC_BUTTON, DID_OPTIONS_INSTALL, BS_PUSHBUTTON | BS_DEFAULT | WS_TABSTOP | WS_VISIBLE, 4, 4, 50,
     15, "~Install"},
    {WC_BUTTON, DID_OPTIONS_STOP, BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 181, 4, 50, 15, "~Stop"},
};
constexpr auto optionsTemplateItems =
    joined(optionsAbove, languageButtons(languages::table), optionsBelow);
// The items a product's texts go into (applyProductTexts).
auto optionsItems = optionsTemplateItems;

// The places where a product's texts go are what they say.
static_assert(textplaces::optionsLanguages == std::size(optionsAbove));
static_assert(optionsAbove[textplaces::optionsFilesBox].id == DID_OPTIONS_FILES);
static_assert(optionsTemplateItems[textplaces::optionsStartupDe - 1].id == DID_OPTIONS_STARTUP);
static_assert(optionsTemplateItems[textplaces::optionsVersionBox].style == groupBox);
static_assert(optionsTemplateItems[textplaces::optionsCredits[2] + 1].id ==
              DID_OPTIONS_CREDITS_ICON);

DLGTEMPLATE options = {
    .id = DLG_OPTIONS,
    .title = "Install - Zefrin/2", // the built-in product's installTitle()
    .style = dialogStyle,
    .frameFlags = FCF_TITLEBAR | FCF_SYSMENU,
    .x = 0,
    .y = 0,
    .cx = 240,
    .cy = 200,
    .items = optionsItems.data(),
    .itemCount = optionsItems.size(),
};

// The licence page, between the welcome and the options dialog of a product with a licence: the
// text to read and scroll, and the buttons that accept it and decline it. Neither is the default
// nor has a mnemonic, so that no key pressed while reading accepts the licence.
DLGTITEM licenseItems[] = {
    {WC_STATIC, DID_NONE, text, 4, 168, 300, 8,
     "Bitte lesen Sie die Lizenz / please read the licence:"},
    {WC_MLE, DID_LICENSE_TEXT,
     MLS_READONLY | MLS_WORDWRAP | MLS_VSCROLL | MLS_BORDER | WS_TABSTOP | WS_GROUP | WS_VISIBLE, 4,
     24, 300, 140, ""},
    {WC_BUTTON, DID_LICENSE_ACCEPT, BS_PUSHBUTTON | WS_TABSTOP | WS_GROUP | WS_VISIBLE, 4, 4, 100,
     15, "Annehmen / Accept"},
    {WC_BUTTON, DID_LICENSE_DECLINE, BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 204, 4, 100, 15,
     "Ablehnen / Decline"},
};

DLGTEMPLATE license = {
    .id = DLG_LICENSE,
    .title = "Lizenz / licence",
    .style = dialogStyle,
    .frameFlags = FCF_TITLEBAR | FCF_SYSMENU,
    .x = 0,
    .y = 0,
    .cx = 308,
    .cy = 180,
    .items = licenseItems,
    .itemCount = std::size(licenseItems),
};

const DLGTEMPLATE *const dialogs[] = {&welcome, &options, &license};

// The pictures of the program's icons: its own, unless applyProductTexts puts a product's in.
PmIconTable givenIcons = {programIconPictures, programIconPictureCount};

} // namespace

PmIconTable *editableIcons() {
    return &givenIcons;
}

DLGTEMPLATE *editableDialog(ULONG id) {
    return id == DLG_WELCOME   ? &welcome
           : id == DLG_OPTIONS ? &options
           : id == DLG_LICENSE ? &license
                               : nullptr;
}

extern const DLGRESOURCES programDialogs = {dialogs, std::size(dialogs), &givenIcons};
