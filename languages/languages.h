// The languages the installer speaks, one row each. Everything that differs by language is made
// from this table: the options dialog's language buttons, the values of every --lang, the product
// description's tables and the product block's fields of a product's texts, the clean-up list's
// entry codes, the language identifier the profile stores as "LangID", the desktop entry's
// translated names, the uninstall's question and answers, and the program texts that say one
// thing in every language at once ("bitte warten / busy, please wait"). A language is added as a
// row here with its texts, and a box for its welcome in the welcome dialog (resources/).
//
// The first row is the language the options dialog preselects and --lang takes by default.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace languages {

struct Language {
    // The ISO 639-1 code: --lang, the description's table, a desktop entry's locale.
    const char *code;
    // The language's own name, its button in the options dialog (code page 437).
    const char *name;
    // Its name in English, for zefpack's messages and help ("German").
    const char *englishName;
    // The language identifier: the engine's `langId`, stored as the profile's "LangID". The
    // identifiers are the rows' places, 0 on.
    int32_t profileId;
    // The clean-up list's code of a file of this language, deleted unless it is installed.
    char cleanupCode;
    // The product block's fields of the texts a product supplies in this language: the welcome
    // box, the completion text and the licence.
    struct BlockFields {
        uint8_t welcome, done, license;
    } fields;

    // The program's texts in this language, code page 850.
    const char *busy;             // after the title of a dialog that waits
    const char *terminalTooSmall; // before the sizes a terminal needs
    const char *uninstallAction;  // the menu entry's action that uninstalls
    const char *yes, *no;         // the buttons of a question box
    const char *cancel;           // the progress window's button that cancels the install
    // The uninstall's question and answers; "Zefrin/2" stands for the product's name, "%s" for
    // the folder and "%d" for a count of files.
    const char *uninstallQuestion;
    const char *uninstalled;
    const char *uninstalledKept;
    const char *nothingRemoved;
};

inline constexpr Language table[] = {
    {
        .code = "de",
        .name = "Deutsch",
        .englishName = "German",
        .profileId = 0,
        .cleanupCode = 'G',
        .fields = {.welcome = 7, .done = 9, .license = 19},
        .busy = "bitte warten",
        .terminalTooSmall = "Das Terminal ist zu klein",
        .uninstallAction = "Deinstallieren",
        .yes = "Ja",
        .no = "Nein",
        .cancel = "Abbrechen",
        .uninstallQuestion = "Zefrin/2 aus dem Ordner %s entfernen? Dateien, die seit der "
                             "Installation ge\x84ndert wurden, bleiben erhalten.",
        .uninstalled = "Zefrin/2 ist entfernt.",
        .uninstalledKept = "Zefrin/2 ist entfernt. %d seit der Installation ge\x84nderte "
                           "Datei(en) sind geblieben.",
        .nothingRemoved = "Es wurde nichts entfernt.",
    },
    {
        .code = "en",
        .name = "English",
        .englishName = "English",
        .profileId = 1,
        .cleanupCode = 'E',
        .fields = {.welcome = 8, .done = 10, .license = 20},
        .busy = "busy, please wait",
        .terminalTooSmall = "the terminal is too small",
        .uninstallAction = "Uninstall",
        .yes = "Yes",
        .no = "No",
        .cancel = "Cancel",
        .uninstallQuestion =
            "Remove Zefrin/2 from the folder %s? Files changed since the installation are kept.",
        .uninstalled = "Zefrin/2 has been removed.",
        .uninstalledKept =
            "Zefrin/2 has been removed. %d file(s) changed since the installation were kept.",
        .nothingRemoved = "Nothing was removed.",
    },
};
inline constexpr size_t count = std::size(table);

// The clean-up list's codes that belong to no language: D deletes always, K keeps.
inline constexpr char cleanupAlways = 'D', cleanupKeep = 'K';

// Where two rows must not meet: the identifiers are the rows' places, and no two rows (nor a row
// and D or K) share a code.
constexpr bool wellFormed(std::span<const Language> rows) {
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].profileId != int32_t(i)) return false;
        if (rows[i].cleanupCode == cleanupAlways || rows[i].cleanupCode == cleanupKeep)
            return false;
        for (size_t j = 0; j < i; ++j)
            if (std::string_view(rows[i].code) == rows[j].code ||
                rows[i].cleanupCode == rows[j].cleanupCode)
                return false;
    }
    return !rows.empty();
}
static_assert(wellFormed(table));

// The row whose code is `code`; null for none.
const Language *byCode(std::string_view code, std::span<const Language> rows = table);
// The row of the language identifier `langId`. An identifier of no row (a profile written by
// hand) counts as the language a desktop shows where it has no text of ours, English.
const Language &byId(long langId, std::span<const Language> rows = table);
// That language: the row whose texts a desktop entry gives without a locale.
const Language &fallback(std::span<const Language> rows = table);

// One field of every row, joined by `separator` ("de|en"); the last one after `lastSeparator`
// when given ("German and English").
std::string listed(const char *Language::*field, const char *separator,
                   const char *lastSeparator = nullptr, std::span<const Language> rows = table);
// Every row's code so ("de|en", "de or en").
inline std::string codes(const char *separator, const char *lastSeparator = nullptr,
                         std::span<const Language> rows = table) {
    return listed(&Language::code, separator, lastSeparator, rows);
}

// One text of every row, joined by " / ": what the program says in every language at once.
std::string everyLanguage(const char *Language::*text, std::span<const Language> rows = table);

// The clean-up list's codes: every row's, then D and K ("GEDK").
constexpr auto cleanupCodes() {
    std::array<char, count + 3> codes{};
    for (size_t i = 0; i < count; ++i)
        codes[i] = table[i].cleanupCode;
    codes[count] = cleanupAlways;
    codes[count + 1] = cleanupKeep;
    return codes;
}

} // namespace languages
