// The Qt back end as a loadable module: its one exported symbol hands over the table. The
// module carries the program's icons (Qt resources); everything else it gets through the
// operations. It is built with hidden symbols, so nothing of its own Qt or C++ runtime use
// meets the program's.
#include "pmqt.h"

extern "C" __attribute__((visibility("default"))) const PmBackend *
pmBackendEntry(uint32_t version, char *why, size_t whySize) {
    return pmBackendForVersion(pmqtBackend(), version, why, whySize);
}
