// Where the installer's ELF headers say it ends: the place a product block must begin, and the
// end of an installer that zefpack takes to build a package on.
#include "arj_builder.h"
#include "package.h"
#include "run_program.h"
#include "scratch_dir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using testarj::Bytes;

class ExecutableEnd : public testsupport::ScratchDirTest {
  protected:
    uint64_t endOf(const Bytes &bytes) {
        testarj::writeFile("exe", bytes);
        const int fd = ::open("exe", O_RDONLY | O_CLOEXEC);
        const uint64_t end = zefpack::executableEnd(fd);
        ::close(fd);
        return end;
    }
};

void put(Bytes &b, size_t at, uint64_t v, size_t width) {
    for (size_t i = 0; i < width; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}

TEST_F(ExecutableEnd, IsWhereTheInstallerEndsWhateverFollows) {
    const Bytes installer = testarj::readFile(INSTALLER);
    EXPECT_EQ(endOf(installer), installer.size());
    Bytes longer = installer;
    longer.insert(longer.end(), 100, 'x');
    EXPECT_EQ(endOf(longer), installer.size());
    // Headers that name more than the file holds, and a file that is no ELF file, tell nothing.
    EXPECT_EQ(endOf(Bytes(installer.begin(), installer.end() - 1)), 0u);
    EXPECT_EQ(endOf(testarj::bytesOf("MZ an installer of another kind")), 0u);
}

// A 32-bit program with one segment of 100 bytes and no sections; then one whose section count,
// kept in its first section header, is far more than any file holds.
TEST_F(ExecutableEnd, ReadsBothClassesAndReservesNothingForHugeCounts) {
    Bytes elf32(120, 0);
    const uint8_t ident[] = {0x7F, 'E', 'L', 'F', 1, 1, 1};
    std::copy(std::begin(ident), std::end(ident), elf32.begin());
    put(elf32, 0x1C, 52, 4);     // program headers at 52
    put(elf32, 0x28, 52, 2);     // header size
    put(elf32, 0x2A, 32, 2);     // program header size
    put(elf32, 0x2C, 1, 2);      // one of them
    put(elf32, 52 + 4, 0, 4);    // the segment's offset
    put(elf32, 52 + 16, 100, 4); // and size in the file
    EXPECT_EQ(endOf(elf32), 100u);

    Bytes elf64(200, 0);
    const uint8_t ident64[] = {0x7F, 'E', 'L', 'F', 2, 1, 1};
    std::copy(std::begin(ident64), std::end(ident64), elf64.begin());
    put(elf64, 0x28, 64, 8);              // section headers at 64
    put(elf64, 0x34, 64, 2);              // header size
    put(elf64, 0x3A, 64, 2);              // section header size
    put(elf64, 0x3C, 0, 2);               // the count is in the first section header...
    put(elf64, 64 + 0x20, 1ull << 40, 8); // ...and huge
    EXPECT_EQ(endOf(elf64), 0u);
}

TEST_F(ExecutableEnd, ZefpackBuildsOnlyOnAnInstallerAsBuilt) {
    Bytes installer = testarj::readFile(INSTALLER);
    const size_t size = installer.size();
    installer.insert(installer.end(), 16, 0);
    testarj::writeFile("installer", installer);
    testarj::writeFile("zefrin2.exe", testarj::bytesOf("program"));
    const testsupport::RunResult r = testsupport::runProgram(
        ZEFPACK, {"package", "-q", "-o", "p", "--installer", "installer", "zefrin2.exe"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("installer holds 16 bytes behind the end of its executable at byte " +
                         std::to_string(size) + " (is it a package?)"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(::access("p", F_OK), -1);
}

} // namespace
