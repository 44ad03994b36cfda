// What is wrong with an installer package that cannot be installed, told as one line for the
// user who fetched it: that it is incomplete or damaged, where, and to download it again.
#pragma once

#include <string>

namespace zefpack {

// Whether the last bytes of the package at `path` form a trailer that names an archive behind an
// installer. "" when they do, else the fault as packageFault tells it.
std::string trailerFault(const std::string &path);
// The same for the package open as `fd`, which `path` names.
std::string trailerFault(int fd, const std::string &path);

// What `t`, --check and the fault line say of an archive that is not the one its product block
// names.
inline constexpr char archiveDigestMismatch[] =
    "the archive does not match the SHA-256 in its product block";

// What is wrong with the product block of the package at `path` (product.h), or with its archive
// against the block's SHA-256; "" when it has no block or block and archive are sound.
std::string productFault(const std::string &path);

// The fault of the package at `path`, read and checked as an installation reads it: "the package
// P is incomplete or damaged (WHAT, WHERE); download it again". "" when the package reads whole
// (or cannot be opened at all, which is no fault of the download).
std::string packageFault(const std::string &path);
// The same for the package open as `fd` (read with pread and a stream over a duplicate, so its
// position moves), which `path` names: what was wrong with the very file that was read.
std::string packageFault(int fd, const std::string &path);

} // namespace zefpack
