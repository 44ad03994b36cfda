// Loading a back end that the program carries as bytes (a shared module inside its own file).
#pragma once

#include "pmbackend.h"

#include <cstddef>

// Puts the module into an anonymous memory file and loads it from there; where that cannot be
// done, from a file created anew in a folder that only the effective user can change (the
// runtime directory, the temporary directories or the shared-memory file system, in turn, since
// one of them may forbid running code; a new private folder in a sticky one), loaded through its
// descriptor where /proc allows and removed at once. A place another user could change is passed
// over. Returns the module's table, or null with the reason in `why`: the module's libraries are
// missing, it was built for other operations, no private place to load it from.
// The module stays loaded for the rest of the program.
const PmBackend *pmwinLoadModule(const unsigned char *bytes, size_t size, const char *name,
                                 char *why, size_t whySize);
