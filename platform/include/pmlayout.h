// Where a dialog template puts its frame and its controls on a screen, in pixels: dialog units
// turned into pixels from the system font's average character width and height, y turned
// round from upwards (templates) to downwards (screens). Every graphical back end places its
// widgets from these numbers, so that all of them show the same layout for the same font.
#pragma once

#include "pmwin.h"

#include <cstddef>

namespace pmlayout {

// A rectangle in pixels, top left corner and size, y downwards.
struct Rect {
    int left, top, width, height;
    bool empty() const { return width <= 0 || height <= 0; }
    bool operator==(const Rect &) const = default;
};

// Dialog units of a font.
struct DialogUnits {
    int charWidth;  // average character width in pixels: 4 units
    int charHeight; // character height in pixels: 8 units
    int x(int units) const { return (units * charWidth + 2) / 4; }
    int y(int units) const { return (units * charHeight + 4) / 8; }
};

// The frame's inner size (the client area) in pixels.
int dialogWidth(const DLGTEMPLATE &tmpl, DialogUnits u);
int dialogHeight(const DLGTEMPLATE &tmpl, DialogUnits u);

// The control's rectangle inside a client area `clientHeight` pixels high.
Rect controlRect(const DLGTITEM &item, int clientHeight, DialogUnits u);

// An entry field with ES_MARGIN draws its border around its rectangle, which stays the text
// area: the rectangle grown on every side so that a widget `wantedHeight` pixels high fits.
Rect withMargin(Rect text, int wantedHeight);

// An icon in a static control: in a box, the largest of the picture sizes `sizes` (squares,
// `count` of them) that fits, else a square as big as the box allows, centred in the box; in an
// empty box (0 x 0, "the icon's own size") 32 x 32 with its lower left corner at the control's
// place.
Rect iconRect(Rect box, const int *sizes, size_t count);

// The top left corner of the frame on a screen whose usable area is `area`. The templates'
// desktop is the rectangle that holds all of `set` at their template positions, centred on the
// area: the dialogs keep their places relative to each other, and the set appears in the middle
// at any resolution. Where the set is larger than the area, each dialog still shows whole, its
// title bar (which the window manager adds above) included. `height` is the frame's height in
// pixels.
struct Point {
    int x, y;
};
Point framePosition(const DLGTEMPLATE &tmpl, const DLGRESOURCES *set, Rect area, int width,
                    int height, DialogUnits u);

// The title bar a window manager adds above a frame, as far as placement allows for it.
constexpr int titleBarHeight = 32;

} // namespace pmlayout
