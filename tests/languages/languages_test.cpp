// What the table of languages (languages.h) makes, with its rows and with a third row beside
// them, as a new language would add it: the options dialog's language buttons (where they stand,
// their numbers, the group a screen reader names, the arrow keys and the clicks of the dialog
// manager in that group), the values --lang takes and the message that lists them, the clean-up
// list's codes, and the checks that refuse a table whose rows collide.
#include "cleanuplist.h"
#include "languages.h"
#include "pkglayout.h"
#include "pmdialog.h"
#include "pmitems.h"
#include "resource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using languages::Language;

// A third language, as a row of its own would add it.
constexpr Language french = {
    .code = "fr",
    .name = "Fran\x87"
            "ais", // c-cedilla, code page 437
    .englishName = "French",
    .profileId = 2,
    .cleanupCode = 'F',
    .fields = {.welcome = 19, .done = 20, .license = 21},
    .busy = "veuillez patienter",
    .terminalTooSmall = "Le terminal est trop petit",
    .uninstallAction = "D\x82sinstaller",
    .yes = "Oui",
    .no = "Non",
    .cancel = "Annuler",
    .uninstallQuestion = "Supprimer Zefrin/2 du dossier %s ?",
    .uninstalled = "Zefrin/2 est supprim\x82.",
    .uninstalledKept = "Zefrin/2 est supprim\x82. %d fichier(s) gard\x82(s).",
    .nothingRemoved = "Rien n'a \x82t\x82 supprim\x82.",
};
constexpr Language threeLanguages[] = {languages::table[0], languages::table[1], french};
static_assert(languages::wellFormed(threeLanguages));

// The options dialog's items with the buttons of `buttons` in place of its own.
template <size_t N> std::vector<DLGTITEM> optionsWith(const std::array<DLGTITEM, N> &buttons) {
    const DLGTEMPLATE &options = *editableDialog(DLG_OPTIONS);
    std::vector<DLGTITEM> items(options.items, options.items + textplaces::optionsLanguages);
    items.insert(items.end(), buttons.begin(), buttons.end());
    items.insert(items.end(), options.items + textplaces::optionsLanguages + languages::count,
                 options.items + options.itemCount);
    return items;
}

bool overlap(const DLGTITEM &a, const DLGTITEM &b) {
    return a.x < b.x + b.cx && b.x < a.x + a.cx && a.y < b.y + b.cy && b.y < a.y + a.cy;
}

std::string text(const DLGTITEM &item) {
    return item.text ? item.text : "";
}

// The options dialog has a button for each row, named by it, as the template always had them.
TEST(LanguageButtons, OneForEachRowInTheOptionsDialog) {
    const DLGTEMPLATE &options = *editableDialog(DLG_OPTIONS);
    std::vector<std::string> names;
    for (size_t i = 0; i < options.itemCount; ++i)
        if (pmitems::isRadio(options.items[i])) {
            names.push_back(text(options.items[i]));
            EXPECT_EQ(options.items[i].id, languageButton(names.size() - 1));
            EXPECT_EQ(pmitems::groupName(options, i), "Sprache/ language:");
        }
    EXPECT_EQ(names, (std::vector<std::string>{"Deutsch", "English"}));
    EXPECT_EQ(DID_OPTIONS_GERMAN, 130);
    EXPECT_EQ(DID_OPTIONS_ENGLISH, 131);
}

// A third row gives a third button in the same group, under the others, above the start-up box
// and inside the group box, with a number no other control has.
TEST(LanguageButtons, AThirdRowFitsTheGroup) {
    const std::vector<DLGTITEM> items = optionsWith(languageButtons(threeLanguages));
    const DLGTEMPLATE dialog = {DLG_OPTIONS, "",  WS_VISIBLE,   0,           0, 0,
                                240,         200, items.data(), items.size()};
    std::vector<size_t> buttons;
    for (size_t i = 0; i < items.size(); ++i)
        if (pmitems::isRadio(items[i])) buttons.push_back(i);
    ASSERT_EQ(buttons.size(), 3u);
    EXPECT_EQ(text(items[buttons[2]]), "Fran\x87"
                                       "ais");
    const DLGTITEM &box = items[textplaces::optionsFilesBox];
    for (size_t k = 0; k < buttons.size(); ++k) {
        const DLGTITEM &b = items[buttons[k]];
        EXPECT_EQ(pmitems::groupName(dialog, buttons[k]), "Sprache/ language:");
        EXPECT_EQ(pmdialog::groupStart(dialog, buttons[k]), buttons[0]);
        EXPECT_TRUE(b.x >= box.x && b.x + b.cx <= box.x + box.cx && b.y >= box.y &&
                    b.y + b.cy <= box.y + box.cy);
        for (size_t i = 0; i < items.size(); ++i) {
            if (i == buttons[k]) continue;
            EXPECT_NE(items[i].id, b.id) << i;
            if (!pmitems::isGroupBox(items[i]) && !pmitems::isIcon(items[i])) {
                EXPECT_FALSE(overlap(b, items[i])) << text(b) << " and " << text(items[i]);
            }
        }
    }
}

// The dialog manager takes the third button into the group, which the start-up box closes: the
// arrow keys walk all three and the box, round, clicking each button; a click on one clears the
// other two.
TEST(LanguageButtons, TheArrowKeysWalkAllThree) {
    const std::vector<DLGTITEM> items = optionsWith(languageButtons(threeLanguages));
    const DLGTEMPLATE dialog = {DLG_OPTIONS, "",  WS_VISIBLE,   0,           0, 0,
                                240,         200, items.data(), items.size()};
    const pmdialog::Controls controls = pmdialog::templateControls(dialog);
    const size_t first = textplaces::optionsLanguages;
    size_t at = first;
    std::vector<size_t> walked;
    for (int i = 0; i < 4; ++i) {
        const pmdialog::Action a =
            pmdialog::keyAction(controls, at, pmdialog::KeyPress{pmdialog::Key::down});
        EXPECT_EQ(a.click, pmitems::isRadio(items[a.focus]) ? a.focus : pmdialog::none);
        walked.push_back(at = a.focus);
    }
    EXPECT_EQ(walked, (std::vector<size_t>{first + 1, first + 2, first + 3, first}));
    EXPECT_EQ(items[first + 3].id, DID_OPTIONS_STARTUP);
    std::vector<std::pair<size_t, USHORT>> ticks;
    for (const pmdialog::Tick &t : pmdialog::clickTicks(controls, first + 2))
        ticks.push_back({t.item, t.check});
    std::sort(ticks.begin(), ticks.end());
    EXPECT_EQ(ticks,
              (std::vector<std::pair<size_t, USHORT>>{{first, 0}, {first + 1, 0}, {first + 2, 1}}));
}

// --lang takes the rows' codes; the message for any other lists them.
TEST(LanguageCodes, WhatLangTakes) {
    EXPECT_EQ(languages::codes(", ", " or "), "de or en");
    EXPECT_EQ(languages::codes("|"), "de|en");
    EXPECT_EQ(languages::codes(", ", " or ", threeLanguages), "de, en or fr");
    ASSERT_NE(languages::byCode("fr", threeLanguages), nullptr);
    EXPECT_EQ(languages::byCode("fr", threeLanguages)->profileId, 2);
    EXPECT_EQ(languages::byCode("fr"), nullptr);
    EXPECT_EQ(languages::byCode("DE"), nullptr);
    // An identifier of no row, as a profile written by hand may hold, counts as English.
    EXPECT_STREQ(languages::byId(7).code, "en");
    EXPECT_STREQ(languages::byId(-1, threeLanguages).code, "en");
    EXPECT_STREQ(languages::byId(2, threeLanguages).code, "fr");
}

// A language's code deletes the files of that language unless it is chosen: with a third row, F
// as well, and G and E then delete when French is chosen.
TEST(LanguageCleanupCodes, EachRowsCode) {
    EXPECT_STREQ(cleanupCodes.data(), "GEDK");
    struct Expected {
        char code;
        bool deletes[3]; // German, English, French chosen
    };
    for (const Expected &e :
         {Expected{'G', {false, true, true}}, Expected{'E', {true, false, true}},
          Expected{'F', {true, true, false}}, Expected{'D', {true, true, true}},
          Expected{'K', {false, false, false}}}) {
        for (long lang = 0; lang < 3; ++lang)
            EXPECT_EQ(cleanupDeletes(e.code, lang, threeLanguages), e.deletes[lang])
                << e.code << " " << lang;
    }
    // Without the third row F is no code: it deletes nothing.
    EXPECT_FALSE(cleanupDeletes('F', 0));
}

// Rows that collide are refused before anything is built from them.
TEST(LanguageTable, RowsThatCollideAreRefused) {
    constexpr Language sameCode[] = {languages::table[0], {.code = "de", .profileId = 1}};
    constexpr Language sameCleanupCode[] = {languages::table[0],
                                            {.code = "fr", .profileId = 1, .cleanupCode = 'G'}};
    constexpr Language deleteAlways[] = {languages::table[0],
                                         {.code = "fr", .profileId = 1, .cleanupCode = 'D'}};
    constexpr Language outOfPlace[] = {languages::table[1]};
    EXPECT_FALSE(languages::wellFormed(sameCode));
    EXPECT_FALSE(languages::wellFormed(sameCleanupCode));
    EXPECT_FALSE(languages::wellFormed(deleteAlways));
    EXPECT_FALSE(languages::wellFormed(outOfPlace));
    EXPECT_TRUE(languages::wellFormed(languages::table));
}

// The texts the program says in every language at once.
TEST(LanguageTexts, EveryLanguageAtOnce) {
    EXPECT_EQ(languages::everyLanguage(&Language::busy), "bitte warten / busy, please wait");
    EXPECT_EQ(languages::everyLanguage(&Language::terminalTooSmall),
              "Das Terminal ist zu klein / the terminal is too small");
}

} // namespace
