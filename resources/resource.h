// The installer's resource numbers: dialog templates, their controls and the icons. The dialog
// procedures and the templates meet here; so do the templates and the measure of a product's
// texts against their controls (producttexts.cpp), which the front end and zefpack share.
#pragma once

#include "languages.h"
#include "os2def.h"
#include "pmwin.h"
#include "programicon.h"

#include <array>
#include <cstddef>
#include <string>
#include <vector>

// Dialog templates.
constexpr ULONG DLG_WELCOME = 10;
constexpr ULONG DLG_OPTIONS = 35;
constexpr ULONG DLG_LICENSE = 50; // shown only for a product with a licence

struct Product;

// A text of a product description that its control would cut: the description's field, the line
// within it (1-based; 0 when the field as a whole is too long, with more lines than its box
// holds) and how.
struct TextProblem {
    std::string field;
    int line;
    std::string what;
};
// The completion box's text of a product with texts of its own: every language's (UTF-8).
std::string productCompletionText(const Product &product);
// Every text of `product` measured against the control it goes to, as the smallest terminal
// shows it (letters it lacks spelt in ASCII), and the completion box against that screen.
std::vector<TextProblem> productTextProblems(const Product &product);
// Puts the texts of a product of its own into the templates and its icon in place of the
// product's icons (the welcome dialog's window icon and foot, the credits), before the first
// dialog is made. The templates then point into `product`, which must outlive every dialog.
void applyProductTexts(const Product &product);
// The template `id` (DLG_WELCOME, DLG_OPTIONS or DLG_LICENSE) of the program's own, and the
// table of its icons' pictures (at first the program's own), for applyProductTexts.
DLGTEMPLATE *editableDialog(ULONG id);
PmIconTable *editableIcons();

// Icons. The welcome dialog's frame shows the icon with its own number.
constexpr ULONG ICON_WELCOME = 10;
constexpr ULONG ICON_SPARE = 20; // carried, shown nowhere
constexpr ULONG ICON_WELCOME_FOOT = 30;
constexpr ULONG ICON_DESTINATION = 39;
constexpr ULONG ICON_CREDITS = 40;

// Controls of the welcome dialog.
constexpr USHORT DID_WELCOME_OK = 15;
constexpr USHORT DID_WELCOME_STOP = 16;
constexpr USHORT DID_WELCOME_ICON = 30;

// Controls of the options dialog.
constexpr USHORT DID_OPTIONS_INSTALL = 36;
constexpr USHORT DID_OPTIONS_STOP = 37;
constexpr USHORT DID_OPTIONS_PATH = 38;
constexpr USHORT DID_OPTIONS_PATH_ICON = 39;
constexpr USHORT DID_OPTIONS_CREDITS_ICON = 40;
constexpr USHORT DID_OPTIONS_STARTUP = 132;
constexpr USHORT DID_OPTIONS_FILES = 156;

// The options dialog's language buttons, one for each language (languages.h) in the order of the
// rows: the first two have the numbers 130 and 131, further ones (the start-up box took 132)
// come after the dialog's other controls.
constexpr USHORT languageButton(size_t language) {
    return language < 2 ? USHORT(130 + language) : USHORT(160 + language - 2);
}
constexpr USHORT DID_OPTIONS_GERMAN = languageButton(0);
constexpr USHORT DID_OPTIONS_ENGLISH = languageButton(1);

// The buttons of the languages `rows`: auto radio buttons of one group under the label "Sprache/
// language:", each with its language's name, the first where the first always stood (60, 140,
// 140 x 8) and the others below it, 10 units apart, or 8 when three share the room above the
// start-up box. More do not fit the dialog.
template <size_t N>
constexpr std::array<DLGTITEM, N> languageButtons(const languages::Language (&rows)[N]) {
    static_assert(N >= 1 && N <= 3, "the options dialog has room for three language buttons");
    constexpr SHORT step = N <= 2 ? 10 : 8;
    std::array<DLGTITEM, N> buttons{};
    for (size_t i = 0; i < N; ++i)
        buttons[i] = {WC_BUTTON,
                      languageButton(i),
                      BS_AUTORADIOBUTTON | (i == 0 ? WS_GROUP : 0) | WS_VISIBLE,
                      60,
                      SHORT(140 - step * SHORT(i)),
                      140,
                      8,
                      rows[i].name};
    return buttons;
}

// Where a product's texts go in the templates: the places (template order, 0 on) of the welcome
// boxes' first lines, one box a language, and of the options dialog's items around its language
// buttons.
namespace textplaces {
constexpr size_t welcomeFirst[] = {2, 10};
static_assert(std::size(welcomeFirst) == languages::count,
              "every language has a box of its own in the welcome dialog");
constexpr size_t welcomeLines = 8;
constexpr size_t optionsFilesBox = 0, optionsExample = 3, optionsLanguages = 7;
constexpr size_t optionsStartupDe = optionsLanguages + languages::count + 1,
                 optionsStartupEn = optionsStartupDe + 1, optionsVersionBox = optionsStartupEn + 1;
constexpr size_t optionsCredits[] = {optionsVersionBox + 4, optionsVersionBox + 5,
                                     optionsVersionBox + 6};
} // namespace textplaces

// Controls of the licence page: the text, and the buttons that accept it (on to the options
// dialog) and decline it (back to the welcome dialog).
constexpr USHORT DID_LICENSE_TEXT = 51;
constexpr USHORT DID_LICENSE_ACCEPT = 52;
constexpr USHORT DID_LICENSE_DECLINE = 53;
