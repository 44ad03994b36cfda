// Inside the window-system layer: the back end in use, shared by the choice (dispatch.cpp) and
// the windows, queue and messages (windows.cpp).
#pragma once

#include "pmbackend.h"

namespace pmwin {

constexpr HAB anchorBlock = 0x100;

// The back end between a successful WinInitialize and WinTerminate; null otherwise.
const PmBackend *active();

// The host table the back ends hand their input to.
const PmHost *host();

// Everything the layer holds for the back end in use (its dialogs, the queue, the pointer, a
// progress display) goes, before the back end itself ends.
void dropAll();

} // namespace pmwin
