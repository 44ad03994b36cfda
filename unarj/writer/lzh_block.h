// One block of the methods 1 to 3 format: the symbol count, the three codes, the symbols.
//
// Block layout, in the order the decoder reads it:
//   16 bits   symbol count (0 stands for 65536)
//   code-length code: 5-bit count k, then k lengths in the side format (3 bits; 7 followed by
//             one bits and a closing 0 for longer codes), with a 2-bit zero run after the third;
//             or k = 0 and a 5-bit symbol for a code of one symbol
//   main code: 9-bit count k, then k lengths as code-length symbols (0: one zero, 1 + 4 bits:
//             3..18 zeros, 2 + 9 bits: 20..531 zeros, 3..18: lengths 1..16); or k = 0 and the
//             9-bit single symbol
//   offset code: like the code-length code, without the zero run
//   the symbols: main code; for a match then the offset code and the offset's extra bits
// A code of a single symbol uses no bits per symbol; a code with no symbol at all (the offset
// code of a block without matches) is sent as a single-symbol code. A block of raw bytes is one
// whose literals are all coded with 8 bits and that has no matches: its symbols are its bytes.
#pragma once

#include "bit_output.h"
#include "format.h"

#include <cstddef>
#include <cstdint>

namespace arjw {

// A parsed symbol of methods 1 to 4: a literal byte (sym < 256) or a match of length
// sym - MATCH_SYMBOL_BASE at `offset` (distance - 1).
struct Item {
    uint16_t sym;
    uint16_t offset;

    static Item literal(uint8_t byte) { return Item{byte, 0}; }
    static Item match(int length, int offset) {
        return Item{uint16_t(length + MATCH_SYMBOL_BASE), uint16_t(offset)};
    }
    bool isMatch() const { return sym >= 256; }
    int length() const { return isMatch() ? sym - MATCH_SYMBOL_BASE : 1; }
};

// Writes one block of 1 to MAX_BLOCK_SYMBOLS items with codes fitted to them. With `bytes`, the
// data the items stand for, the block goes as blocks of raw bytes where those take fewer bits.
void writeBlock(BitWriter &out, const Item *items, size_t count, const uint8_t *bytes = nullptr);

} // namespace arjw
