// Fuzz target: the bit input and the decoding tables, in memory. The first byte picks one of the
// format's codes (main, code-length or offset) and its table width, the next bytes give the code
// lengths, and the rest is a bit stream that is decoded symbol by symbol through the table, with
// a few extra bits taken after each symbol. Lengths that form no code must end in "Bad Huffman
// code"; every symbol decoded must be one of the code's.
#include "huffman.h"
#include "member_data.h"

#include <cstdlib>
#include <vector>

namespace {

struct Code {
    int symbols;
    int index_bits;
};
constexpr Code codes[] = {
    {arj::NUM_MAIN, 12}, {arj::NUM_LENGTH_CODE, 8}, {arj::NUM_OFFSET_CODE, 8}, {arj::NUM_MAIN, 9}};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const Code code = codes[data[0] % std::size(codes)];
    ++data;
    --size;
    if (size < size_t(code.symbols)) return 0;
    uint8_t lengths[arj::NUM_MAIN];
    for (int i = 0; i < code.symbols; ++i)
        lengths[i] = data[i] % (arj::MAX_CODE_LENGTH + 1);
    data += code.symbols;
    size -= size_t(code.symbols);

    std::vector<uint32_t> table(
        arj::table_capacity(unsigned(code.symbols), unsigned(code.index_bits)));
    static arj::Decoder d;
    try {
        arj::build_decode_table(code.symbols, lengths, code.index_bits, table.data(), table.size());
        d.compsize = int32_t(size);
        d.in.start(fuzzlayer::inMemory(data, size), nullptr, uint32_t(size));
        arj::init_getbits(d);
        // Every symbol takes a bit at least, so the stream and its zero fill run out in time.
        for (size_t i = 0; i < 8 * size + 64; ++i) {
            d.bits.refill();
            const unsigned symbol =
                arj::decode_symbol(d.bits, table.data(), unsigned(code.index_bits));
            if (symbol >= unsigned(code.symbols)) std::abort();
            arj::getbits(d, int(symbol % 17));
        }
        if (arj::finish_getbits(d) > size) std::abort();
    } catch (const arj::Fatal &) {
    }
    return 0;
}
