// The clean-up list's lines and entry codes.
#include "cleanuplist.h"

#include "pkglayout.h"

std::vector<CleanupEntry> parseCleanupList(std::span<const uint8_t> list) {
    const std::string_view text(reinterpret_cast<const char *>(list.data()), list.size());
    std::vector<CleanupEntry> entries;
    size_t number = 0;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        // A list written on either kind of system counts the same.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        CleanupEntry e{.line = ++number,
                       .code = line.empty() ? '\0' : line[0],
                       .name = {},
                       .overlong = line.size() > size_t(cleanupLineMax),
                       .length = line.size()};
        if (!line.empty() && !e.overlong) {
            e.name = line.substr(1);
            e.name = e.name.substr(0, e.name.find('\0'));
        }
        entries.push_back(e);
    }
    return entries;
}

bool cleanupDeletes(char code, long langId, std::span<const languages::Language> rows) {
    if (code == languages::cleanupAlways) return true;
    for (const languages::Language &row : rows)
        if (code == row.cleanupCode) return langId != row.profileId;
    return false;
}
