// Whether the window system that Qt would pick can be reached.
#pragma once

namespace pmqt {

// Tries the platform connection in a child process, so that a missing display ends the child
// (Qt gives up on it for good) instead of this program. True when it worked.
bool windowSystemReachable();

} // namespace pmqt
