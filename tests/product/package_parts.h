// A real package of a publisher's product, made by zefpack from the real installer, and its parts
// as bytes: the installer part, the product block, the archive and the trailer, to be changed
// and put together again as someone who changes a package would.
#pragma once

#include "arj_builder.h"
#include "product.h"
#include "run_program.h"
#include "scratch_dir.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace packageparts {

using testarj::Bytes;
using Result = testsupport::RunResult;

inline Result zefpack(const std::vector<std::string> &args) {
    return testsupport::runProgram(ZEFPACK, args, {.env = {"LC_ALL=C.UTF-8"}});
}

inline uint32_t get32(const Bytes &b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

// The parts of a package, each as its bytes.
struct Parts {
    Bytes installer, block, archive;

    // The package they make, with the trailer that names where the archive begins.
    Bytes joined() const {
        Bytes out = installer;
        out.insert(out.end(), block.begin(), block.end());
        const uint32_t offset = uint32_t(out.size());
        out.insert(out.end(), archive.begin(), archive.end());
        for (const uint32_t v : {offset, 0u - offset, 0u})
            for (int i = 0; i < 4; ++i)
                out.push_back(uint8_t(v >> (8 * i)));
        return out;
    }
};

// The parts of the package `bytes`, found as an installer finds them.
inline Parts partsOf(const Bytes &bytes) {
    const uint32_t offset = get32(bytes, bytes.size() - 12);
    const uint32_t blockSize = get32(bytes, offset - 12) + get32(bytes, offset - 8) + 24;
    Parts p;
    p.installer.assign(bytes.begin(), bytes.begin() + long(offset - blockSize));
    p.block.assign(bytes.begin() + long(offset - blockSize), bytes.begin() + long(offset));
    p.archive.assign(bytes.begin() + long(offset), bytes.end() - 12);
    return p;
}

inline ProductBlock decoded(const Bytes &block) {
    ProductBlock read;
    decodeProductBlock(block.data(), block.size(), read);
    return read;
}

inline void writeText(const std::filesystem::path &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A scratch directory with a product "Hello" (program "hello", a README) and its description.
class PackageTest : public testsupport::ScratchDirTest {
  protected:
    void SetUp() override {
        ScratchDirTest::SetUp();
        ::setenv("SOURCE_DATE_EPOCH", "946684800", 1);
        testarj::writeFile("hello", testarj::bytesOf("#!/bin/sh\necho hello\n"));
        testarj::writeFile("readme.txt", testarj::bytesOf("read me\n"));
        writeText("hello.toml", "name = \"Hello\"\nprogram = \"hello\"\n"
                                "destination = 'C:\\HELLO'\nversion = \"Hello 1.0\"\n"
                                "credits = [\"Hello team\"]\ncategories = [\"Utility\"]\n"
                                "[de]\nwelcome = \"Willkommen!\"\ndone = \"Fertig.\"\n"
                                "[en]\nwelcome = \"Welcome!\"\ndone = \"Done.\"\n");
    }

    // Builds `output` from the real installer and the product's files, with `args` added.
    static Result package(const std::string &output, const std::vector<std::string> &args) {
        std::vector<std::string> all = {"package",     "-q",      "-o",        output,
                                        "--installer", INSTALLER, "--product", "hello.toml"};
        all.insert(all.end(), args.begin(), args.end());
        all.insert(all.end(), {"hello", "readme.txt"});
        return zefpack(all);
    }

    // Writes `bytes` as the package `name`, runnable.
    std::string save(const std::string &name, const Bytes &bytes) const {
        testarj::writeFile(name, bytes);
        std::filesystem::permissions(name, std::filesystem::perms::owner_all);
        return (dir() / name).string();
    }

    // The environment of an install whose home, profile and desktop files lie in the scratch
    // directory.
    std::vector<std::string> home() const {
        const std::string h = (dir() / "home").string();
        std::filesystem::create_directories(h);
        return {"HOME=" + h,
                "XDG_CONFIG_HOME=", "XDG_DATA_HOME=", "INSTZEF_DRIVES=", "LC_ALL=C.UTF-8"};
    }
};

} // namespace packageparts
