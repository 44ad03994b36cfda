#include "arj_builder.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testarj {

uint32_t crc32(const uint8_t *data, size_t size) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        c ^= data[i];
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    }
    return ~c;
}

void put16(Bytes &out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void put32(Bytes &out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

Bytes frame(const Bytes &basic, const std::vector<Bytes> &ext) {
    Bytes out{0x60, 0xEA};
    put16(out, uint32_t(basic.size()));
    out.insert(out.end(), basic.begin(), basic.end());
    put32(out, crc32(basic));
    for (const Bytes &e : ext) {
        put16(out, uint32_t(e.size()));
        out.insert(out.end(), e.begin(), e.end());
        put32(out, crc32(e));
    }
    put16(out, 0);
    return out;
}

Bytes basicHeader(const Member &m) {
    const Bytes &stored = m.packed ? *m.packed : m.data;
    Bytes h;
    h.push_back(m.first_size);
    h.push_back(m.arj_version);
    h.push_back(m.min_version);
    h.push_back(m.host_os);
    h.push_back(m.flags);
    h.push_back(m.packed ? m.method : 0);
    h.push_back(m.file_type);
    h.push_back(0); // reserved
    put32(h, m.time_stamp);
    put32(h, uint32_t(m.compsize.value_or(int32_t(stored.size()))));
    put32(h, uint32_t(m.origsize.value_or(int32_t(m.data.size()))));
    put32(h, m.crc.value_or(crc32(m.data)));
    uint16_t entry = 0;
    if (auto slash = m.name.rfind('/'); slash != std::string::npos) entry = uint16_t(slash + 1);
    put16(h, m.entry_pos.value_or(entry));
    put16(h, m.file_attr);
    put16(h, 0); // host data
    while (h.size() < m.first_size)
        h.push_back(0);
    h.insert(h.end(), m.name.begin(), m.name.end());
    h.push_back(0);
    h.insert(h.end(), m.comment.begin(), m.comment.end());
    h.push_back(0);
    return h;
}

Bytes mainHeader(const std::string &name, const std::string &comment) {
    Member m;
    m.name = name;
    m.comment = comment;
    m.file_type = 2;
    m.time_stamp = 0x275E9425;
    m.compsize = 0x275E942C; // the modification time lives here in a main header
    m.origsize = 0;
    m.crc = 0;
    m.entry_pos = 0;
    Bytes basic = basicHeader(m);
    basic[26] = basic[27] = 0; // no attributes
    return frame(basic);
}

Bytes member(const Member &m) {
    Bytes out = frame(basicHeader(m), m.ext_headers);
    const Bytes &stored = m.packed ? *m.packed : m.data;
    out.insert(out.end(), stored.begin(), stored.end());
    return out;
}

Bytes endOfArchive() {
    return Bytes{0x60, 0xEA, 0x00, 0x00};
}

Bytes archive(const std::vector<Member> &members) {
    Bytes out = mainHeader();
    for (const Member &m : members) {
        Bytes b = member(m);
        out.insert(out.end(), b.begin(), b.end());
    }
    Bytes end = endOfArchive();
    out.insert(out.end(), end.begin(), end.end());
    return out;
}

Bytes package(const Bytes &exe, const Bytes &arc) {
    Bytes out = exe;
    out.insert(out.end(), arc.begin(), arc.end());
    const uint32_t a = uint32_t(exe.size());
    put32(out, a);
    put32(out, uint32_t(0) - a);
    put32(out, 0);
    return out;
}

Bytes readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string &path, const Bytes &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

} // namespace testarj
