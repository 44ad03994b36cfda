// A back-end module for the loader's test: its table answers only to its name, and it refuses
// every version of the operations but the one it was built for.
#include "pmbackend.h"

#include <cstdio>

namespace {
const PmBackend table = {PM_BACKEND_VERSION, "fake"};
}

extern "C" __attribute__((visibility("default"))) const PmBackend *
pmBackendEntry(uint32_t version, char *why, size_t whySize) {
    if (version != PM_BACKEND_VERSION) {
        std::snprintf(why, whySize, "built for another version");
        return nullptr;
    }
    return &table;
}
