// Texts exactly as long as zefpack lets them be, and what a screenshot shows of them. The product
// puts every text at the length that productTextProblems (zefpack's measure) still accepts, in
// m (as wide as the widest capitals, but no taller than an x) and full blocks (the height of a
// whole line), which a screenshot can count: a block cut off at the control's edge, or drawn
// outside the control's rectangle, is missing from the count or narrower than the others. Shared
// by the Qt and GTK back ends' tests and the terminal's (tests/product/greet_test.cpp).
#pragma once

#include "product.h"
#include "resource.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace textfit {

// UTF-8 of the full block, and its code page 437 byte in the templates.
inline constexpr char block[] = "\xE2\x96\x88";
inline constexpr char blockCp437 = '\xDB';

// `n` characters "...m#m#" of a `letter` and a `mark` (the full block unless given), ending in
// the mark: a text cut at its end loses a mark.
inline std::string atLength(size_t n, const std::string &letter = "m",
                            const std::string &mark = block) {
    std::string text;
    for (size_t i = 0; i < n; ++i)
        text += (n - 1 - i) % 2 == 0 ? mark : letter;
    return text;
}

// Grows the text that `set` puts into `p` until productTextProblems names `field` and `line`,
// and leaves it at the longest length accepted.
inline void growToTheLimit(Product &p, const std::function<void(Product &, size_t)> &set,
                           const std::string &field, int line) {
    const auto refused = [&](size_t n) {
        Product probe = p;
        set(probe, n);
        for (const TextProblem &problem : productTextProblems(probe))
            if (problem.field == field && problem.line == line) return true;
        return false;
    };
    size_t n = 1;
    while (n < 300 && !refused(n + 1))
        ++n;
    set(p, n);
}

// The product whose every text zefpack accepts and one character more it would refuse, in
// `letter` and `mark` as atLength writes them.
inline Product productAtTheLimits(const std::string &letter = "m",
                                  const std::string &mark = block) {
    const auto atLength = [&](size_t n) { return textfit::atLength(n, letter, mark); };
    Product p = builtinProduct();
    const size_t lines = 8, credits = 3;
    for (size_t lang = 0; lang < 2; ++lang) {
        std::vector<std::string> text(lines, "x");
        const auto join = [](const std::vector<std::string> &v) {
            std::string out;
            for (const std::string &s : v)
                out += (out.empty() ? "" : "\n") + s;
            return out;
        };
        for (size_t i = 0; i < lines; ++i) {
            growToTheLimit(
                p,
                [&](Product &q, size_t n) {
                    text[i] = atLength(n);
                    q.welcome[lang] = join(text);
                },
                lang == 0 ? "de.welcome" : "en.welcome", int(i + 1));
        }
    }
    p.credits.assign(credits, "x");
    for (size_t i = 0; i < credits; ++i)
        growToTheLimit(
            p, [&, i](Product &q, size_t n) { q.credits[i] = atLength(n); }, "credits", int(i + 1));
    growToTheLimit(
        p, [&](Product &q, size_t n) { q.version = atLength(n); }, "version", 1);
    growToTheLimit(
        p, [&](Product &q, size_t n) { q.destination = "C:\\" + atLength(n); }, "destination", 1);
    growToTheLimit(
        p, [&](Product &q, size_t n) { q.name = atLength(n); }, "name", 1);
    return p;
}

// While it lives, the templates show a product's texts; afterwards the program's own again.
class ProductTexts {
  public:
    explicit ProductTexts(const Product &product) : product(product) {
        for (const ULONG id : {DLG_WELCOME, DLG_OPTIONS}) {
            DLGTEMPLATE *t = editableDialog(id);
            saved.push_back({t, *t, std::vector<DLGTITEM>(t->items, t->items + t->itemCount)});
        }
        icons = *editableIcons();
        applyProductTexts(this->product);
    }
    ~ProductTexts() {
        for (const Saved &s : saved) {
            std::copy(s.items.begin(), s.items.end(), const_cast<DLGTITEM *>(s.where->items));
            *s.where = s.frame;
        }
        *editableIcons() = icons;
    }
    ProductTexts(const ProductTexts &) = delete;
    ProductTexts &operator=(const ProductTexts &) = delete;

  private:
    struct Saved {
        DLGTEMPLATE *where;
        DLGTEMPLATE frame;
        std::vector<DLGTITEM> items;
    };
    Product product;
    std::vector<Saved> saved;
    PmIconTable icons;
};

// The blocks a control's text holds.
inline int blocksIn(const char *cp437) {
    return int(std::count(cp437, cp437 + std::strlen(cp437), blockCp437));
}

// A rectangle of a screenshot, in pixels, y downwards.
struct Area {
    int left, top, width, height;
};

// Whether a screenshot shows `blocks` whole blocks inside `area` from `textLeft` on: the empty
// string, or what is wrong. `ink(x, y)` says whether the pixel is the text's colour. A block is
// a run of columns at least four fifths as tall as the tallest column of ink and at least half
// as wide as the widest such run (the stems of letters are tall but thin); the last one must be
// as wide as the others, or the control's edge cut it.
inline std::string blocksShownWhole(const std::function<bool(int, int)> &ink, Area area,
                                    int textLeft, int blocks) {
    const int from = std::max(area.left, textLeft), to = area.left + area.width;
    std::vector<int> tallest;
    for (int x = from; x < to; ++x) {
        int best = 0, run = 0;
        for (int y = area.top; y < area.top + area.height; ++y) {
            run = ink(x, y) ? run + 1 : 0;
            best = std::max(best, run);
        }
        tallest.push_back(best);
    }
    const int height = tallest.empty() ? 0 : *std::max_element(tallest.begin(), tallest.end());
    if (height == 0) return "no text in the control";
    std::vector<int> widths;
    for (size_t i = 0; i < tallest.size();) {
        size_t j = i;
        while (j < tallest.size() && tallest[j] * 5 >= height * 4)
            ++j;
        if (j > i) widths.push_back(int(j - i));
        i = j + 1;
    }
    const int widest = widths.empty() ? 0 : *std::max_element(widths.begin(), widths.end());
    std::erase_if(widths, [&](int w) { return w < std::max(2, widest / 2); });
    std::string shown;
    for (const int w : widths)
        shown += " " + std::to_string(w);
    if (int(widths.size()) != blocks)
        return std::to_string(widths.size()) + " of " + std::to_string(blocks) +
               " blocks shown (widths" + shown + ")";
    if (widths.back() + 1 < widest) return "the last block is cut (widths" + shown + ")";
    return "";
}

} // namespace textfit
