// The installer's resource numbers: dialog templates, their controls and the icons. The dialog
// procedures and the templates meet here.
#pragma once

#include "os2def.h"
#include "pmwin.h"

// Dialog templates.
constexpr ULONG DLG_WELCOME = 10;
constexpr ULONG DLG_OPTIONS = 35;

#include <string>
#include <vector>

struct Product;

// The options dialog's title, which the progress window of an installation shares: "Install - "
// and the product's name, code page 850.
std::string installTitle();

// A text of a product description that its control would cut: the description's field, the line
// within it (1-based; 0 when the field as a whole is too long, with more lines than its box
// holds) and how.
struct TextProblem {
    std::string field;
    int line;
    std::string what;
};
// The completion box's text of a product with texts of its own: both languages' (UTF-8).
std::string productCompletionText(const Product &product);
// Every text of `product` measured against the control it goes to, as the smallest terminal
// shows it (letters it lacks spelt in ASCII), and the completion box against that screen.
std::vector<TextProblem> productTextProblems(const Product &product);
// Puts the texts of a product of its own into the templates and its icon in place of the
// product's icons (the welcome dialog's window icon and foot, the credits), before the first
// dialog is made. The templates then point into `product`, which must outlive every dialog.
void applyProductTexts(const Product &product);
// The template `id` (DLG_WELCOME or DLG_OPTIONS) of the program's own, and the table of its icons'
// pictures (at first the program's own), for applyProductTexts.
DLGTEMPLATE *editableDialog(ULONG id);
PmIconTable *editableIcons();

// Every picture of the program's own icons (resources/icons, compiled in by icons.cmake).
extern const PmIconPicture programIconPictures[];
extern const size_t programIconPictureCount;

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
constexpr USHORT DID_OPTIONS_GERMAN = 130;
constexpr USHORT DID_OPTIONS_ENGLISH = 131;
constexpr USHORT DID_OPTIONS_STARTUP = 132;
constexpr USHORT DID_OPTIONS_FILES = 156;
