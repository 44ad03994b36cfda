// Reading packages without installing them: the member list and the check of every member, as
// `zefpack l` and `zefpack t` print them and as the installer's --list and --check do.
#pragma once

#include <cstdint>
#include <string>

namespace zefpack {

// The name under which the extractor opens `path` unchanged: it appends ".arj" to names without
// a suffix, so an existing file without one is passed with a final '.', which it drops.
std::string extractorName(const std::string &path);

// `part` as a share of `whole`, "%5.1f%%" (100% of nothing).
std::string percent(uint64_t part, uint64_t whole);

// Prints the members of the archive or package at `path` on standard output; an archive error
// goes to standard error after "`program`: ". 0, or 8 after an archive error.
int listArchive(const char *path, const char *program);
// Decodes and checks every member without writing anything, one line each on standard output:
// 0 when all are whole, else 8.
int testArchive(const char *path, const char *program);

} // namespace zefpack
