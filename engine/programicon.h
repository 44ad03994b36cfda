// The program's icon, the welcome dialog's window icon in the sizes the project draws it
// (instzef/resources/icons), bound into the engine for the menu entry.
#pragma once

#include "pmmenu.h"

#include <cstddef>

extern const MenuIcon programIcons[];
extern const size_t programIconCount;
