// Which of the desktops' toolkits the desktop in use is built on.
#include "frontend.h"

#include <cstddef>
#include <strings.h>

bool desktopPrefersQt(const char *currentDesktop) {
    // XDG_CURRENT_DESKTOP is a colon-separated list of names, most specific first.
    for (const char *at = currentDesktop; at && *at;) {
        const char *end = at;
        while (*end && *end != ':')
            ++end;
        const size_t n = size_t(end - at);
        if ((n == 3 && strncasecmp(at, "KDE", 3) == 0) ||
            (n == 4 && strncasecmp(at, "LXQt", 4) == 0))
            return true;
        at = *end ? end + 1 : end;
    }
    return false;
}
