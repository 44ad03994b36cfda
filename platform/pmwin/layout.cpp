// The layout arithmetic of dialog templates, shared by the graphical back ends.
#include "pmlayout.h"

#include <algorithm>

namespace pmlayout {

int dialogWidth(const DLGTEMPLATE &tmpl, DialogUnits u) {
    return u.x(tmpl.cx);
}

int dialogHeight(const DLGTEMPLATE &tmpl, DialogUnits u) {
    return u.y(tmpl.cy);
}

Rect controlRect(const DLGTITEM &item, int clientHeight, DialogUnits u) {
    // Both edges are rounded on their own, so that neighbouring controls meet exactly.
    const int left = u.x(item.x), right = u.x(item.x + item.cx);
    // Template y counts up from the bottom edge while the result counts down from the top, so the
    // item's upper edge, y + cy, becomes the smaller pixel value.
    const int top = clientHeight - u.y(item.y + item.cy), bottom = clientHeight - u.y(item.y);
    return {left, top, right - left, bottom - top};
}

// Grows all four sides by half the missing height, rounded up: 15 high with 20 wanted gives 3 a
// side, so 21. Text already high enough stays as it is.
Rect withMargin(Rect text, int wantedHeight) {
    const int grow = std::max(0, (wantedHeight - text.height + 1) / 2);
    return {text.left - grow, text.top - grow, text.width + 2 * grow, text.height + 2 * grow};
}

Rect iconRect(Rect box, const int *sizes, size_t count) {
    if (box.empty()) return {box.left, box.top + box.height - 32, 32, 32};
    int side = 0;
    for (size_t i = 0; i < count; ++i)
        if (sizes[i] <= box.width && sizes[i] <= box.height) side = std::max(side, sizes[i]);
    // No offered size fits, so the icon is scaled to the box's shorter side.
    if (side == 0) side = std::min(box.width, box.height);
    return {box.left + (box.width - side) / 2, box.top + (box.height - side) / 2, side, side};
}

// Centres the bounding box of all the set's templates, not this dialog alone, so that the dialogs
// keep their places relative to each other.
Point framePosition(const DLGTEMPLATE &tmpl, const DLGRESOURCES *set, Rect area, int width,
                    int height, DialogUnits u) {
    int left = tmpl.x, bottom = tmpl.y, right = tmpl.x + tmpl.cx, top = tmpl.y + tmpl.cy;
    if (set)
        for (size_t i = 0; i < set->count; ++i) {
            const DLGTEMPLATE &t = *set->dialogs[i];
            left = std::min<int>(left, t.x);
            bottom = std::min<int>(bottom, t.y);
            right = std::max<int>(right, t.x + t.cx);
            top = std::max<int>(top, t.y + t.cy);
        }
    const int setWidth = u.x(right) - u.x(left), setHeight = u.y(top) - u.y(bottom);
    const int originX = area.left + (area.width - setWidth) / 2 - u.x(left);
    // Pixel row of template y 0: with area top 0, height 600, set height 200 and bottom 20 pixels,
    // 400 + 20 = 420.
    const int originY = area.top + (area.height + setHeight) / 2 + u.y(bottom);
    const int x = originX + u.x(tmpl.x);
    const int y = originY - u.y(tmpl.y) - height;
    const int areaRight = area.left + area.width, areaBottom = area.top + area.height;
    // The inner max keeps the bounds in order, as std::clamp requires; an oversized dialog then
    // keeps its left and top edges in the area.
    return {std::clamp(x, area.left, std::max(area.left, areaRight - width)),
            std::clamp(y, area.top + titleBarHeight,
                       std::max(area.top + titleBarHeight, areaBottom - height))};
}

} // namespace pmlayout
