// The form the installer carries its back ends in: what the build's compress_module writes, the
// installer unpacks to the very bytes, and a damaged form is refused rather than loaded.
#include "carriedmodule.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;

class CarriedModule : public testsupport::ScratchDirTest {
  protected:
    // `file` through compress_module, as the build carries it.
    std::vector<uint8_t> carry(const std::vector<uint8_t> &file) {
        std::ofstream(dir() / "module.so", std::ios::binary)
            .write(reinterpret_cast<const char *>(file.data()), std::streamsize(file.size()));
        const std::string command = std::string(COMPRESS_MODULE) + " module.so module.zmod";
        EXPECT_EQ(std::system(command.c_str()), 0);
        const std::string text = testsupport::readText(dir() / "module.zmod");
        return {text.begin(), text.end()};
    }
};

// Bytes like a module's: some repeating, some not.
std::vector<uint8_t> moduleLike(size_t size) {
    std::mt19937 random(7);
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = i % 3 == 0 ? uint8_t(random()) : uint8_t(i / 64);
    return bytes;
}

TEST_F(CarriedModule, UnpacksToTheModulesBytes) {
    for (const size_t size : {size_t(1), size_t(100000)}) {
        const std::vector<uint8_t> file = moduleLike(size);
        const std::vector<uint8_t> form = carry(file);
        ASSERT_GE(form.size(), carried::headerSize);
        const auto back = carried::unpack(form.data(), form.size());
        ASSERT_TRUE(back.has_value()) << size;
        EXPECT_EQ(*back, file);
    }
}

TEST_F(CarriedModule, RefusesADamagedForm) {
    const std::vector<uint8_t> form = carry(moduleLike(100000));
    struct Damage {
        const char *name;
        size_t at;
    };
    for (const Damage d : {Damage{"magic", 0}, Damage{"file size", 5}, Damage{"stream size", 9},
                           Damage{"check value", 13}, Damage{"stream", form.size() / 2}}) {
        std::vector<uint8_t> bad = form;
        bad[d.at] ^= 0x20;
        EXPECT_FALSE(carried::unpack(bad.data(), bad.size()).has_value()) << d.name;
    }
    EXPECT_FALSE(carried::unpack(form.data(), form.size() - 1).has_value()) << "cut short";
    EXPECT_FALSE(carried::unpack(form.data(), carried::headerSize - 1).has_value()) << "header";
}

} // namespace
