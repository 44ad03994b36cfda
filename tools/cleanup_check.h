// Checking a clean-up list before it goes into a package: the lines that the installer would not
// take as the publisher most likely meant them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zefpack {

// One text per problem, in line order, each starting with the line number ("3: ..."): an entry
// code the list does not know, a line longer than the installer reads whole, and an entry that
// deletes outside the destination (a drive, a root, "..").
std::vector<std::string> checkCleanupList(std::span<const uint8_t> list);

} // namespace zefpack
