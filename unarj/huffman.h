// Decoding tables for the canonical prefix codes of methods 1 to 3.
//
// A code is given by one length per symbol (0: the symbol does not occur, 1 to 16 bits). Codes
// are assigned canonically: by increasing length, and within a length by increasing symbol.
// A table is a direct look-up on the next `index_bits` bits; codes longer than that continue in
// a subtable indexed by the bits that follow, sized for the longest code below that prefix.
//
// Entry layout (32 bits):
//   bits 0-5    the code length to consume, or for a subtable pointer its index bits; in the
//               low bits so that a shift can take the entry as its count
//   bit 6       subtable pointer
//   bit 7       no code here: the code has no symbols, or its only symbol is out of range
//   bits 16-31  the symbol, or for a subtable pointer the subtable's first entry
// The symbol in the top bits makes "symbol below n" one comparison of the whole entry, for every
// n up to the first subtable position (pointers hold at least 2^index_bits there; an entry
// without a code holds 0xFFFF).
//
// Code lengths come from the archive and are untrusted: a set is accepted only when it forms a
// complete prefix code (Kraft sum exactly 2^16) with no length above 16, so every table entry
// is filled and every look-up ends after at most two steps. A set of all zero lengths builds a
// table that decodes nothing: archives may send such a code for a part they never use, so the
// refusal waits until a symbol is actually asked of it.
#pragma once

#include "bitin.h"
#include "extract.h"

#include <cstddef>
#include <cstdint>

namespace arj {

constexpr uint32_t ENTRY_SUBTABLE = 1u << 6;
constexpr uint32_t ENTRY_INVALID = 1u << 7;
constexpr uint32_t ENTRY_FLAGS = ENTRY_SUBTABLE | ENTRY_INVALID;
constexpr unsigned ENTRY_VALUE_SHIFT = 16;
constexpr uint32_t ENTRY_LENGTH_MASK = 63;
constexpr uint32_t ENTRY_NO_CODE = (0xFFFFu << ENTRY_VALUE_SHIFT) | ENTRY_INVALID;

constexpr uint32_t make_entry(uint32_t value, unsigned length) {
    return (value << ENTRY_VALUE_SHIFT) | length;
}
constexpr unsigned entry_value(uint32_t e) {
    return e >> ENTRY_VALUE_SHIFT;
}
// The entry of the code that follows a subtable pointer `e`; `buf` holds the code at its top.
inline uint32_t subtable_entry(const uint32_t *lookup, uint32_t e, uint64_t buf,
                               unsigned index_bits) {
    return lookup[entry_value(e) + unsigned((buf << index_bits) >> (64 - (e & ENTRY_LENGTH_MASK)))];
}

// Entries a table needs for `symbols` symbols and `index_bits` direct bits: the direct part and
// at most one subtable of 2^(16 - index_bits) entries per symbol.
constexpr size_t table_capacity(unsigned symbols, unsigned index_bits) {
    return (size_t(1) << index_bits) + size_t(symbols) * (size_t(1) << (16 - index_bits));
}

// Builds the table for `symbol_count` lengths; "Bad Huffman code" when they form no code.
// Returns the entries used (the direct part and the subtables).
size_t build_decode_table(int symbol_count, const uint8_t *lengths, int index_bits,
                          uint32_t *lookup, size_t lookup_capacity);
// A code of the one symbol `symbol`, which takes no bits; a symbol at or above `symbol_count`
// makes a table that decodes nothing.
void build_single_symbol_table(int symbol_count, unsigned symbol, int index_bits, uint32_t *lookup);

[[noreturn]] void bad_code();

// Decodes one symbol; the reader must hold at least 16 valid bits.
inline unsigned decode_symbol(BitReader &r, const uint32_t *lookup, unsigned index_bits) {
    uint32_t e = lookup[r.peek(index_bits)];
    if (e & ENTRY_FLAGS) [[unlikely]] {
        if (e & ENTRY_INVALID) bad_code();
        e = subtable_entry(lookup, e, r.bitbuf, index_bits);
    }
    r.consume(e & ENTRY_LENGTH_MASK);
    return entry_value(e);
}

} // namespace arj
