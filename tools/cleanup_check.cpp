// The checks of a clean-up list, entry by entry as the installer reads it (cleanuplist.h).
#include "cleanup_check.h"
#include "terminal.h"

#include "cleanuplist.h"
#include "dosnames.h"
#include "pkglayout.h"

#include <cstring>
#include <string_view>

namespace zefpack {
namespace {

// Why the name reaches outside the destination, or nullptr.
const char *outside(std::string_view name) {
    if (name.size() >= 2 && name[1] == ':' && isAsciiLetter(name[0])) return "names a drive";
    if (!name.empty() && isSeparator(name[0])) return "starts at a root";
    for (size_t i = 0; i <= name.size();) {
        size_t j = name.find_first_of("\\/", i);
        if (j == std::string_view::npos) j = name.size();
        if (name.substr(i, j - i) == "..") return "climbs out with ..";
        i = j + 1;
    }
    return nullptr;
}

} // namespace

std::vector<std::string> checkCleanupList(std::span<const uint8_t> list) {
    std::vector<std::string> problems;
    for (const CleanupEntry &e : parseCleanupList(list)) {
        const std::string where = std::to_string(e.line) + ": ";
        if (e.overlong) {
            problems.push_back(where + "line of " + std::to_string(e.length) +
                               " characters; the installer reads at most " +
                               std::to_string(cleanupLineMax) + " and skips it");
            continue;
        }
        if (e.length == 0) continue;
        if (!std::strchr(cleanupCodes.data(), e.code) || e.code == '\0') {
            problems.push_back(where + "unknown entry code '" +
                               escapeName(std::string_view(&e.code, 1)) + "' (the codes are " +
                               cleanupCodes.data() + "); the line deletes nothing");
            continue;
        }
        if (e.code == languages::cleanupKeep) continue; // kept files reach nothing
        if (const char *why = outside(e.name))
            problems.push_back(where + "'" + escapeName(e.name) + "' " + why +
                               ": the installer deletes it outside the destination");
    }
    return problems;
}

} // namespace zefpack
