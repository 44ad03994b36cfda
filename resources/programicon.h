// The program's icons, compiled in once from icons/ (icons.cmake): every picture of every icon,
// for the dialogs' icon table that the back ends are handed at run time, and the welcome
// dialog's window icon in the sizes the project draws it, for the menu entry.
#pragma once

#include "pmmenu.h"
#include "pmwin.h"

#include <cstddef>

extern const PmIconPicture programIconPictures[];
extern const size_t programIconPictureCount;

extern const MenuIcon programIcons[];
extern const size_t programIconCount;
