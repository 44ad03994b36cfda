// The publisher's side of a product for the tests: a description with every field (each line
// replaceable), the files of a product in a scratch directory, packages made of them by the real
// zefpack and installer, and the product block of a package as the installer reads it.
#pragma once

#include "arj_builder.h"
#include "product.h"
#include "run_program.h"
#include "scratch_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace productfixture {

namespace fs = std::filesystem;
using testarj::Bytes;
using Result = testsupport::RunResult;

inline Result zefpack(const std::vector<std::string> &args) {
    return testsupport::runProgram(ZEFPACK, args, {.env = {"LC_ALL=C.UTF-8"}});
}

inline void writeText(const fs::path &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
}

inline uint32_t get32(const Bytes &b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

// A description with every field; `overrides` replace whole lines by their key, or add them.
inline std::string description(const std::map<std::string, std::string> &overrides = {}) {
    std::map<std::string, std::string> top = {
        {"name", R"(name = "Hällo")"},
        {"program", R"(program = "hello")"},
        {"destination", R"(destination = 'C:\HELLO')"},
        {"version", R"(version = "Hällo 1.0")"},
        {"credits", R"(credits = ["Hällo team", "hello@example.org"])"},
        {"icon", R"(icon = "art/hello.png")"},
        {"categories", R"(categories = ["Utility", "Education"])"},
    };
    std::map<std::string, std::string> de = {
        {"de.welcome", "welcome = \"Willkommen!\\nDieses Programm installiert Hällo.\""},
        {"de.done", R"(done = "Die Installation ist abgeschlossen. Hällo startet jetzt.")"}};
    std::map<std::string, std::string> en = {
        {"en.welcome", "welcome = \"Welcome!\\nThis program installs Hällo.\""},
        {"en.done", R"(done = "Installation complete. Hällo starts now.")"}};
    for (auto *table : {&top, &de, &en})
        for (auto &[key, line] : *table)
            if (auto it = overrides.find(key); it != overrides.end()) line = it->second;
    // A key the description lacks is added to its table ("startup", "de.title").
    for (const auto &[key, line] : overrides) {
        auto &table = key.rfind("de.", 0) == 0 ? de : key.rfind("en.", 0) == 0 ? en : top;
        table.emplace(key, line);
    }
    std::string text;
    for (const auto &[key, line] : top)
        text += line + "\n";
    text += "[de]\n";
    for (const auto &[key, line] : de)
        text += line + "\n";
    text += "[en]\n";
    for (const auto &[key, line] : en)
        text += line + "\n";
    return text;
}

class ProductTest : public testsupport::ScratchDirTest {
  protected:
    void SetUp() override {
        ScratchDirTest::SetUp();
        ::setenv("SOURCE_DATE_EPOCH", "946684800", 1);
        testarj::writeFile("hello", testarj::bytesOf("#!/bin/sh\necho hello\n"));
        testarj::writeFile("zefrin2.exe", testarj::bytesOf("the watch word program"));
        testarj::writeFile("readme.txt", testarj::bytesOf("read me\n"));
        fs::create_directory("art");
        fs::copy_file(PRODUCT_ICON, "art/hello.png");
        writeText("hello.toml", description());
    }

    // Builds `package` from the real installer with the extra arguments `args`.
    static Result package(const std::string &output, std::vector<std::string> args,
                          const std::vector<std::string> &files = {"hello", "readme.txt"}) {
        std::vector<std::string> all = {"package", "-q", "-o", output, "--installer", INSTALLER};
        all.insert(all.end(), args.begin(), args.end());
        all.insert(all.end(), files.begin(), files.end());
        return zefpack(all);
    }

    // The product block of the package `path`, as the installer reads it.
    static ProductBlock blockOf(const std::string &path, uint32_t *archiveOffset = nullptr) {
        const Bytes bytes = testarj::readFile(path);
        const uint32_t offset = get32(bytes, bytes.size() - 12);
        if (archiveOffset) *archiveOffset = offset;
        ProductBlock block;
        const uint32_t bodyLength = get32(bytes, offset - 12),
                       signatureLength = get32(bytes, offset - 8);
        const size_t size = bodyLength + signatureLength + productFooterSize;
        decodeProductBlock(bytes.data() + offset - size, size, block);
        block.offset = offset - size;
        return block;
    }
};

} // namespace productfixture
