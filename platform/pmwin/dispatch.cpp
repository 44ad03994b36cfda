// Which back end serves the program: the choice at WinInitialize, and its end at WinTerminate.
//
// The choice: the back ends offered by their priority, the first that opens and whose screen
// answers (the terminal's own check is that standard input and output are a terminal); a
// forced name allows that back end alone. Before a back end is in place, and after
// WinTerminate, only WinMessageBox works: the box becomes a line on standard error.
#include "pmchoose.h"
#include "pmwinimpl.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const PmOffer *offers = nullptr;
size_t offerCount = 0;
std::string forcedName;

const PmBackend *chosen = nullptr; // set by pmwinUse or by the choice
const PmBackend *inUse = nullptr;  // between WinInitialize and WinTerminate
std::string failure;

// One reason per back end tried, joined for the user.
void addReason(const char *name, const char *why) {
    if (!failure.empty()) failure += "; ";
    failure += name;
    failure += ": ";
    failure += why[0] ? why : "not available";
}

bool start(const PmBackend *backend) {
    char why[256] = "";
    if (backend->initialize(&programDialogs, pmwin::host(), why, sizeof why)) {
        inUse = backend;
        return true;
    }
    addReason(backend->name, why);
    return false;
}

HAB tryBackend(const PmOffer &offer) {
    char why[256] = "";
    const PmBackend *backend = offer.open(why, sizeof why);
    if (backend && backend->version != PM_BACKEND_VERSION) {
        std::snprintf(why, sizeof why, "built for another version of the installer");
        backend = nullptr;
    }
    if (!backend) {
        addReason(offer.name, why);
        return NULLHANDLE;
    }
    return start(backend) ? pmwin::anchorBlock : NULLHANDLE;
}

} // namespace

const PmBackend *pmwin::active() {
    return inUse;
}

void pmwinOffer(const PmOffer *list, size_t count, const char *forced) {
    offers = list;
    offerCount = count;
    forcedName = forced ? forced : "";
}

void pmwinUse(const PmBackend *backend) {
    chosen = backend;
}

const PmBackend *pmwinActive() {
    return inUse;
}

const char *pmwinFailure() {
    return failure.c_str();
}

HAB WinInitialize(ULONG) {
    failure.clear();
    if (inUse) return pmwin::anchorBlock; // a second connection of the same thread
    if (chosen) return start(chosen) ? pmwin::anchorBlock : NULLHANDLE;
    if (!forcedName.empty()) {
        for (size_t i = 0; i < offerCount; ++i)
            if (forcedName == offers[i].name) return tryBackend(offers[i]);
        std::string known;
        for (size_t i = 0; i < offerCount; ++i)
            known += std::string(i ? ", " : "") + offers[i].name;
        failure = "no user interface named \"" + forcedName + "\" (there are: " + known + ")";
        return NULLHANDLE;
    }
    std::vector<const PmOffer *> byPriority;
    for (size_t i = 0; i < offerCount; ++i)
        if (offers[i].priority() != PmPriority::never) byPriority.push_back(&offers[i]);
    std::stable_sort(byPriority.begin(), byPriority.end(), [](const PmOffer *a, const PmOffer *b) {
        return a->priority() > b->priority();
    });
    for (const PmOffer *offer : byPriority)
        if (const HAB hab = tryBackend(*offer)) {
            failure.clear();
            return hab;
        }
    return NULLHANDLE;
}

BOOL WinTerminate(HAB hab) {
    if (!inUse || hab != pmwin::anchorBlock) return FALSE;
    pmwin::dropAll();
    inUse->terminate();
    inUse = nullptr;
    return TRUE;
}
