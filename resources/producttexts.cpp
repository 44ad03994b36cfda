// The texts and the icon of a product of its own (product.h) in the dialog templates: where each
// text goes, whether it fits its control, and putting them in before the first dialog is made.
#include "product.h"
#include "resource.h"

#include "cpconv.h"
#include "pmitems.h"
#include "termlayout.h"

#include <algorithm>
#include <iterator>
#include <list>
#include <string>
#include <vector>

namespace {

// The templates' items, which this file alone changes (the templates are the program's own data).
DLGTITEM *welcomeItems() {
    return const_cast<DLGTITEM *>(editableDialog(DLG_WELCOME)->items);
}
DLGTITEM *optionsItems() {
    return const_cast<DLGTITEM *>(editableDialog(DLG_OPTIONS)->items);
}

// Where a product's texts go (resource.h): the welcome boxes' lines, and in the options dialog
// the group boxes' titles, the example destination, the start-up choice and the credits lines.
using namespace textplaces;

// The description's field of the welcome text in `language`: "de.welcome".
std::string welcomeField(size_t language) {
    return std::string(languages::table[language].code) + ".welcome";
}

// The characters a control shows in a line, its frame's lines or its mark left out.
int columnsFor(const DLGTITEM &item) {
    const int columns = termlayout::textColumns(item);
    if (pmitems::isGroupBox(item)) return columns - termlayout::groupBoxTitleInset;
    if (pmitems::isCheck(item) || pmitems::isRadio(item)) return columns - termlayout::markColumns;
    return columns;
}

std::vector<std::string> linesOf(const std::string &text) {
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1)
        lines.push_back(text.substr(from, end - from));
    lines.push_back(text.substr(from));
    return lines;
}

// The text as a terminal shows it at its longest: where its character set lacks a letter, in
// the letter's ASCII spelling ("ue" for u-umlaut), one cell a character.
std::string shownAtLongest(const std::string &utf8) {
    std::u32string text;
    if (!cp::decodeUtf8(utf8, text)) return utf8;
    std::string shown;
    for (const char32_t c : text)
        shown += cp::asciiFallback(c); // never empty: "?" for what has no spelling
    return shown;
}

size_t charactersOf(const std::string &utf8) {
    return shownAtLongest(utf8).size();
}

// One text and the control it goes to, with the description's field it comes from.
struct Placed {
    std::string field;
    int line; // 1-based within the field
    std::string text;
    DLGTITEM *item;
    bool title = false; // the dialog's title rather than a control
};

std::vector<Placed> placements(const Product &p) {
    std::vector<Placed> out;
    for (size_t lang = 0; lang < languages::count; ++lang) {
        if (p.welcome[lang].empty()) continue; // the installer's own welcome stays
        const std::vector<std::string> lines = linesOf(p.welcome[lang]);
        for (size_t i = 0; i < lines.size(); ++i)
            out.push_back({welcomeField(lang), int(i + 1), lines[i],
                           i < welcomeLines ? &welcomeItems()[welcomeFirst[lang] + i] : nullptr});
    }
    out.push_back({"name", 1, p.name, &optionsItems()[optionsFilesBox]});
    out.push_back({"name", 1, "Beim Rechnerstart " + p.name + " starten/",
                   &optionsItems()[optionsStartupDe]});
    out.push_back(
        {"name", 1, " start " + p.name + " at system start", &optionsItems()[optionsStartupEn]});
    out.push_back({"name", 1, "Install - " + p.name, nullptr, true});
    out.push_back(
        {"destination", 1, "z.B./e.g.: " + p.destination, &optionsItems()[optionsExample]});
    out.push_back({"version", 1, p.version, &optionsItems()[optionsVersionBox]});
    for (size_t i = 0; i < p.credits.size(); ++i)
        out.push_back(
            {"credits", int(i + 1), p.credits[i],
             i < std::size(optionsCredits) ? &optionsItems()[optionsCredits[i]] : nullptr});
    return out;
}

// The title bar shows the options dialog's title in the dialog's width, less the frame's buttons.
constexpr int titleButtons = 4;

} // namespace

std::string productCompletionText(const Product &p) {
    std::string text;
    for (const std::string &done : p.done)
        text += (text.empty() ? "" : " / ") + done;
    return text;
}

std::vector<TextProblem> productTextProblems(const Product &p) {
    std::vector<TextProblem> problems;
    for (size_t lang = 0; lang < languages::count; ++lang) {
        const size_t lines = linesOf(p.welcome[lang]).size();
        if (lines > welcomeLines)
            problems.push_back({welcomeField(lang), 0,
                                "has " + std::to_string(lines) + " lines; the welcome box holds " +
                                    std::to_string(welcomeLines)});
    }
    if (p.credits.size() > std::size(optionsCredits))
        problems.push_back({"credits", 0,
                            "has " + std::to_string(p.credits.size()) +
                                " lines; the credits box holds " +
                                std::to_string(std::size(optionsCredits))});
    // The completion box wraps both texts at spaces; on the smallest terminal its lines must not
    // run past the screen.
    if (std::any_of(p.done.begin(), p.done.end(),
                    [](const std::string &t) { return !t.empty(); })) {
        const size_t width = size_t(termlayout::messageBoxWidth(termlayout::minColumns));
        const size_t lines =
            termlayout::wrap(shownAtLongest(productCompletionText(p)), width).size();
        if (lines > size_t(termlayout::messageBoxLines))
            problems.push_back({"de.done and en.done", termlayout::messageBoxLines + 1,
                                "is past the completion box, which shows both texts in lines of " +
                                    std::to_string(width) + " characters: they take " +
                                    std::to_string(lines) + " lines, " +
                                    std::to_string(termlayout::messageBoxLines) + " fit"});
    }
    for (const Placed &at : placements(p)) {
        if (!at.item && !at.title) continue;
        const int room =
            at.title ? editableDialog(DLG_OPTIONS)->cx / 4 - titleButtons : columnsFor(*at.item);
        const int length = int(charactersOf(at.text));
        if (length > room)
            problems.push_back({at.field, at.line,
                                "is " + std::to_string(length - room) + " character" +
                                    (length - room == 1 ? "" : "s") + " too long (\"" + at.text +
                                    "\": " + std::to_string(room) + " fit)"});
    }
    return problems;
}

void applyProductTexts(const Product &p) {
    // The product's pictures stand in for all of the program's own of the icons they are given
    // for; the other icons keep theirs.
    static std::vector<PmIconPicture> pictures;
    pictures.clear();
    constexpr ULONG given[] = {ICON_WELCOME, ICON_WELCOME_FOOT, ICON_CREDITS};
    for (const ULONG id : given)
        for (const ProductIcon &icon : p.icons)
            pictures.push_back({id, icon.size,
                                reinterpret_cast<const unsigned char *>(icon.png.data()),
                                icon.png.size()});
    if (!pictures.empty()) {
        for (size_t i = 0; i < programIconPictureCount; ++i)
            if (std::find(std::begin(given), std::end(given), programIconPictures[i].id) ==
                std::end(given))
                pictures.push_back(programIconPictures[i]);
        *editableIcons() = {pictures.data(), pictures.size()};
    }

    // The texts live as long as the templates, which keep pointers to them (a list: its strings
    // never move).
    static std::list<std::string> texts;
    texts.clear();
    for (size_t lang = 0; lang < languages::count; ++lang)
        if (!p.welcome[lang].empty())
            for (size_t i = 0; i < welcomeLines; ++i)
                welcomeItems()[welcomeFirst[lang] + i].text = "";
    for (size_t i : optionsCredits)
        optionsItems()[i].text = "";
    for (const Placed &at : placements(p)) {
        if (!at.item && !at.title) continue;
        texts.push_back(productTextCp437(at.text));
        (at.title ? editableDialog(DLG_OPTIONS)->title : at.item->text) = texts.back().c_str();
    }
}
