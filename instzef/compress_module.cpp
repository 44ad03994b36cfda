// Build tool: writes a back end's module in the form the installer carries it
// (carriedmodule.h). usage: compress_module MODULE OUT
#include "arjwriter.h"
#include "carriedmodule.h"
#include "crc32.h"

#include <climits>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

void put32(std::vector<uint8_t> &out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: compress_module MODULE OUT\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<uint8_t> file;
    if (in) file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad() || file.empty() || file.size() > INT32_MAX) {
        std::fprintf(stderr, "compress_module: cannot read %s\n", argv[1]);
        return 1;
    }
    const auto stream = arjw::compress(file, carried::method);
    if (!stream) {
        std::fprintf(stderr, "compress_module: cannot compress %s\n", argv[1]);
        return 1;
    }
    std::vector<uint8_t> out(carried::magic, carried::magic + sizeof carried::magic);
    put32(out, uint32_t(file.size()));
    put32(out, uint32_t(stream->size()));
    put32(out, arjw::crc32(file.data(), file.size()));
    out.insert(out.end(), stream->begin(), stream->end());
    std::ofstream o(argv[2], std::ios::binary | std::ios::trunc);
    o.write(reinterpret_cast<const char *>(out.data()), std::streamsize(out.size()));
    if (!o.flush()) {
        std::fprintf(stderr, "compress_module: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
