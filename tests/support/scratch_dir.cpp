// The scratch directory of the tests.
#include "scratch_dir.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace testsupport {

namespace fs = std::filesystem;

void ScratchDirTest::SetUp() {
    saved_ = fs::current_path();
    char templ[] = "/tmp/zef-test.XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    dir_ = fs::canonical(templ);
    fs::current_path(dir_);
}

void ScratchDirTest::TearDown() {
    if (!saved_.empty()) fs::current_path(saved_);
    if (dir_.empty()) return;
    // Tests make entries read-only; they must become writable again before they can go.
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir_, ec); !ec && it != fs::end(it);
         it.increment(ec))
        if (!it->is_symlink(ec)) // a planted link's target lies outside: leave it alone
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_);
}

std::string readText(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

} // namespace testsupport
