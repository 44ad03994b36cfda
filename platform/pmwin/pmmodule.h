// Loading a back end that the program carries as bytes (a shared module inside its own file).
#pragma once

#include "pmbackend.h"

#include <cstddef>

// Puts the module into an anonymous memory file and loads it from there; where that cannot be
// done, from a private temporary file that is removed at once (trying the runtime directory,
// the temporary directories and the shared-memory file system in turn, since one of them may
// forbid running code). Returns the module's table, or null with the reason in `why`: the
// module's libraries are missing, it was built for other operations, nowhere to load it from.
// The module stays loaded for the rest of the program.
const PmBackend *pmwinLoadModule(const unsigned char *bytes, size_t size, const char *name,
                                 char *why, size_t whySize);
