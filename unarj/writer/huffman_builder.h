// Length-limited canonical prefix codes for the encoders.
//
// `buildCodeLengths` chooses code lengths of at most `max_length` bits that minimise the total
// coded size of the given symbol frequencies (package-merge). Every code it returns with two or
// more used symbols is complete, as the extractor's table builder demands. A code of one used
// symbol gets length 1; the block writer sends such a code in its single-symbol form instead.
//
// `assignCodes` numbers the codes canonically, as the extractor does when it builds its tables:
// shorter lengths first, within one length in increasing symbol order.
#pragma once

#include <cstdint>

namespace arjw {

void buildCodeLengths(const uint32_t *freq, int symbol_count, int max_length, uint8_t *lengths);

void assignCodes(const uint8_t *lengths, int symbol_count, uint16_t *codes);

} // namespace arjw
