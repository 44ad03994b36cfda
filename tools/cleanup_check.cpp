// The checks of a clean-up list, line by line as the installer reads it.
#include "cleanup_check.h"
#include "terminal.h"

#include "pkglayout.h"

#include <cstring>
#include <string_view>

namespace zefpack {
namespace {

// Why the name reaches outside the destination, or nullptr.
const char *outside(std::string_view name) {
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
        return "names a drive";
    if (!name.empty() && (name[0] == '\\' || name[0] == '/')) return "starts at a root";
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
    const std::string_view text(reinterpret_cast<const char *>(list.data()), list.size());
    size_t number = 0;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        ++number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::string where = std::to_string(number) + ": ";
        if (line.size() > size_t(cleanupLineMax)) {
            problems.push_back(where + "line of " + std::to_string(line.size()) +
                               " characters; the installer reads at most " +
                               std::to_string(cleanupLineMax) + " and skips it");
            continue;
        }
        if (line.empty()) continue;
        const char code = line[0];
        if (!std::strchr(cleanupCodes, code) || code == '\0') {
            problems.push_back(where + "unknown entry code '" + escapeName(line.substr(0, 1)) +
                               "' (the codes are " + cleanupCodes + "); the line deletes nothing");
            continue;
        }
        const std::string_view name = line.substr(1);
        if (code == 'K') continue; // kept files reach nothing
        if (const char *why = outside(name))
            problems.push_back(where + "'" + escapeName(name) + "' " + why +
                               ": the installer deletes it outside the destination");
    }
    return problems;
}

} // namespace zefpack
