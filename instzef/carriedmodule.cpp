// Unpacking a carried back end (carriedmodule.h) with the extractor's member decoder.
#include "carriedmodule.h"
#include "unarj.h"

#include <climits>
#include <cstring>

namespace carried {
namespace {

uint32_t le32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool append(const uint8_t *data, size_t length, void *context) {
    auto &file = *static_cast<std::vector<uint8_t> *>(context);
    file.insert(file.end(), data, data + length);
    return true;
}

} // namespace

std::optional<std::vector<uint8_t>> unpack(const uint8_t *bytes, size_t size) {
    if (size < headerSize || std::memcmp(bytes, magic, sizeof magic) != 0) return std::nullopt;
    const uint32_t original = le32(bytes + 4), compressed = le32(bytes + 8), crc = le32(bytes + 12);
    if (compressed > size - headerSize || original > INT32_MAX || compressed > INT32_MAX)
        return std::nullopt;
    arj::MemberInfo info{};
    info.name = "";
    info.comment = "";
    info.method = method;
    info.compsize = int32_t(compressed);
    info.origsize = int32_t(original);
    info.file_crc = crc;
    arj::MemberData data;
    data.bytes = bytes + headerSize;
    data.available = compressed;
    std::vector<uint8_t> file;
    file.reserve(original);
    arj::MemberDecoder decoder;
    const arj::MemberResult r = decoder.decode(info, data, append, &file);
    if (r.outcome != arj::MEMBER_OK || file.size() != original) return std::nullopt;
    return file;
}

} // namespace carried
