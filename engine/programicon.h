// The program's icon for the menu entry: the welcome dialog's window icon in the sizes the project
// draws it, compiled in once with the program's other icons (instzef/resources).
#pragma once

#include "pmmenu.h"

#include <cstddef>

extern const MenuIcon programIcons[];
extern const size_t programIconCount;
