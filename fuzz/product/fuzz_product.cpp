// Fuzz target: the product block as the installer and zefpack read it from the bytes before a
// package's archive, the whole input being the block. Whatever it holds, a block is either
// damaged, with a reason, or decodes to a product whose names an install can use; a valid
// block's product, written out again, reads back the same; a signature part is checked against
// the key it carries without reading past it. Each input is read as it is and once more with its
// CRC made right, so that the fields behind the CRC are reached too.
#include "pkglayout.h"
#include "pkgsign.h"
#include "product.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

void check(const uint8_t *data, size_t size) {
    ProductBlock block;
    decodeProductBlock(data, size, block);
    if (block.state != ProductBlock::valid) {
        if (block.state != ProductBlock::damaged || block.fault.empty()) std::abort();
        return;
    }
    const Product &p = block.product;
    if (p.name.empty() || !isBareProgramName(p.program)) std::abort();

    const std::vector<uint8_t> again =
        assembleProductBlock(encodeProductBody(p), block.signature, block.version);
    ProductBlock reread;
    decodeProductBlock(again.data(), again.size(), reread);
    if (reread.state != ProductBlock::valid || !(reread.product == p)) std::abort();

    if (!block.signature.empty()) {
        pkgsign::PublicKey key;
        std::copy_n(block.signature.begin(), key.size(), key.begin());
        (void)pkgsign::verifyBlock(block, key);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    check(data, size);
    if (size >= productFooterSize) {
        std::vector<uint8_t> mended(data, data + size);
        setLe32(mended.data() + size - 4, productBlockCrc(mended.data(), size - 4));
        check(mended.data(), mended.size());
    }
    return 0;
}
