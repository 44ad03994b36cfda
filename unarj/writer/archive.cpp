// Headers and the archive as a whole, in the layout of arjformat.h: every header has the 30
// fixed fields, the name and an empty comment, and no extended header. The archive ends with the
// marker and a size of 0.
#include "arjwriter.h"
#include "crc32.h"
#include "pieces.h"

#include <algorithm>
#include <cstring>
#include <sched.h>
#include <thread>
#include <utility>

namespace arjw {
namespace {

// Any archiver version but 1 lets the extractor take method 4; members need no more than
// version 1 to extract.
constexpr uint8_t ARCHIVER_VERSION = 6;
constexpr uint8_t MIN_VERSION = 1;

void put8(std::vector<uint8_t> &out, unsigned v) {
    out.push_back(uint8_t(v));
}
void put16(std::vector<uint8_t> &out, unsigned v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t> &out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

struct BasicHeader {
    uint8_t method = 0;
    uint8_t file_type = FILE_TYPE_BINARY;
    uint32_t time_stamp = 0;
    uint32_t compsize = 0; // the main header keeps its modification time here
    uint32_t origsize = 0;
    uint32_t crc = 0;
    uint16_t attributes = 0;
    std::string name;
};

std::vector<uint8_t> basicHeader(const BasicHeader &h) {
    if (h.name.empty() || h.name.size() > STORED_NAME_MAX || h.name.find('\0') != std::string::npos)
        throw WriteError("unusable member name '" + h.name + "' (1 to 511 bytes, no NUL)");
    const size_t slash = h.name.rfind('/');
    const unsigned entry = slash == std::string::npos ? 0 : unsigned(slash + 1);
    std::vector<uint8_t> b;
    put8(b, FIXED_FIELDS);
    put8(b, ARCHIVER_VERSION);
    put8(b, MIN_VERSION);
    put8(b, HOST_OS_UNIX); // the attribute word is the input's mode
    put8(b, FLAG_PATHSYM);
    put8(b, h.method);
    put8(b, h.file_type);
    put8(b, 0); // reserved
    put32(b, h.time_stamp);
    put32(b, h.compsize);
    put32(b, h.origsize);
    put32(b, h.crc);
    put16(b, h.file_type == FILE_TYPE_MAIN ? 0 : entry);
    put16(b, h.attributes);
    put16(b, 0); // host data
    b.insert(b.end(), h.name.begin(), h.name.end());
    put8(b, 0);
    put8(b, 0); // empty comment
    static_assert(STORED_NAME_MAX + 32 <= HEADER_SIZE_MAX);
    return b;
}

void frameHeader(std::vector<uint8_t> &frame, const std::vector<uint8_t> &basic) {
    frame = {HEADER_MARKER & 0xFF, HEADER_MARKER >> 8};
    put16(frame, unsigned(basic.size()));
    frame.insert(frame.end(), basic.begin(), basic.end());
    put32(frame, crc32(basic.data(), basic.size()));
    put16(frame, 0); // no extended header
}

} // namespace

std::string storedName(std::string_view path) {
    std::string name;
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string_view::npos) j = path.size();
        const std::string_view part = path.substr(i, j - i);
        if (!part.empty() && part != "." && part != "..") {
            if (!name.empty()) name += '/';
            name += part;
        }
        i = j + 1;
    }
    if (name.empty()) throw WriteError("no file name left in '" + std::string(path) + "'");
    return name;
}

uint32_t dosTime(const std::tm &t) {
    const int year = t.tm_year + 1900;
    if (year < 1980) return (1u << 21) | (1u << 16); // 1980-01-01 00:00:00
    if (year > 2107)
        return (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;
    return (uint32_t(year - 1980) << 25) | (uint32_t(t.tm_mon + 1) << 21) |
           (uint32_t(t.tm_mday) << 16) | (uint32_t(t.tm_hour) << 11) | (uint32_t(t.tm_min) << 5) |
           uint32_t(std::min(t.tm_sec, 59) / 2);
}

uint32_t dosTime(std::time_t t) {
    const std::tm *local = std::localtime(&t);
    if (!local) return (1u << 21) | (1u << 16); // 1980-01-01 00:00:00
    return dosTime(*local);
}

size_t SpanSource::read(uint8_t *buffer, size_t capacity) {
    const size_t n = std::min(capacity, data_.size() - done_);
    if (n) std::memcpy(buffer, data_.data() + done_, n);
    done_ += n;
    return n;
}

void ArchiveWriter::BufferedSink::write(const uint8_t *data, size_t size) {
    pending_.insert(pending_.end(), data, data + size);
}

void ArchiveWriter::BufferedSink::rewrite(uint64_t offset, const uint8_t *data, size_t size) {
    std::memcpy(pending_.data() + (offset - passed_), data, size);
}

void ArchiveWriter::BufferedSink::truncate(uint64_t offset) {
    pending_.resize(size_t(offset - passed_));
}

void ArchiveWriter::BufferedSink::pass() {
    if (!pending_.empty()) sink_(pending_.data(), pending_.size());
    passed_ += pending_.size();
    pending_.clear();
}

namespace {

// Reads a member through to its check value and size.
class CheckedSource : public MemberSource {
  public:
    CheckedSource(MemberSource &source, const Progress &progress)
        : source_(source), progress_(progress) {}
    uint64_t size() const override { return source_.size(); }
    size_t read(uint8_t *buffer, size_t capacity) override {
        const size_t n = source_.read(buffer, capacity);
        crc_ = crc32Update(crc_, buffer, n);
        count_ += n;
        if (progress_ && count_ > reported_) progress_(reported_ = count_);
        return n;
    }
    void rewind() override {
        source_.rewind();
        crc_ = 0;
        count_ = 0; // a second reading is reported only where it passes the first
    }
    uint32_t crc() const { return crc_; }
    uint64_t count() const { return count_; }

  private:
    MemberSource &source_;
    const Progress &progress_;
    uint64_t reported_ = 0;
    uint32_t crc_ = 0;
    uint64_t count_ = 0;
};

} // namespace

ArchiveWriter::ArchiveWriter(ArchiveOutput &out, const std::string &archive_name,
                             uint32_t time_stamp)
    : out_(&out) {
    writeMainHeader(archive_name, time_stamp);
}

ArchiveWriter::ArchiveWriter(Sink sink, const std::string &archive_name, uint32_t time_stamp)
    : buffered_(std::in_place, std::move(sink)), out_(&*buffered_) {
    writeMainHeader(archive_name, time_stamp);
    buffered_->pass();
}

void ArchiveWriter::writeMainHeader(const std::string &archive_name, uint32_t time_stamp) {
    BasicHeader h;
    h.file_type = FILE_TYPE_MAIN;
    h.time_stamp = time_stamp;
    h.compsize = time_stamp;
    h.name = archive_name.empty() ? std::string("ARCHIVE.ARJ") : archive_name;
    if (h.name.size() > STORED_NAME_MAX) h.name.resize(STORED_NAME_MAX);
    writeHeader(basicHeader(h));
}

MemberResult ArchiveWriter::add(const MemberInput &m) {
    SpanSource source(m.data);
    return add(m, source);
}

MemberResult ArchiveWriter::add(const MemberInput &m, MemberSource &input) {
    if (finished_) throw WriteError("archive already finished");
    if (m.method < 0 || m.method > MAX_METHOD)
        throw WriteError("no such compression method: " + std::to_string(m.method));
    const uint64_t size = input.size();
    if (size > uint64_t(INT32_MAX))
        throw WriteError("'" + m.name + "' is too large for the archive format (2 GiB - 1)");
    BasicHeader h;
    h.name = m.name;
    h.file_type = m.text ? FILE_TYPE_TEXT : FILE_TYPE_BINARY;
    h.time_stamp = m.time_stamp;
    h.attributes = m.attributes;
    h.origsize = uint32_t(size);
    const std::vector<uint8_t> draft = basicHeader(h); // refuses unusable names before any output

    const uint64_t header_at = out_->position();
    writeHeader(draft);
    const uint64_t data_at = out_->position();
    CheckedSource source(input, m.progress);
    bool packed = false;
    if (m.method != 0 && size != 0)
        packed = compressTo(
            source, m.method, size, [this](const uint8_t *d, size_t n) { out_->write(d, n); },
            pool_);
    if (!packed) {
        // Stored: compression did not pay, or was not asked for.
        out_->truncate(data_at);
        source.rewind();
        uint8_t chunk[1 << 16];
        for (size_t n; (n = source.read(chunk, sizeof chunk)) > 0;)
            out_->write(chunk, n);
    }
    if (source.count() != size)
        throw WriteError("'" + m.name + "' changed its size while it was read");
    h.method = packed ? uint8_t(m.method) : 0;
    h.compsize = uint32_t(out_->position() - data_at);
    h.crc = source.crc();

    std::vector<uint8_t> frame;
    frameHeader(frame, basicHeader(h));
    out_->rewrite(header_at, frame.data(), frame.size());
    if (buffered_) buffered_->pass();
    return MemberResult{h.method, h.compsize, h.origsize, h.crc};
}

ArchiveWriter::~ArchiveWriter() {
    delete pool_;
}

void ArchiveWriter::setThreads(unsigned threads) {
    if (threads == 0) {
        // The processors this process may run on, which a container or `taskset` may limit; every
        // thread holds a parser and two pieces under way (about 10 MB), so that the default keeps
        // the writer within 64 MB on any machine.
        cpu_set_t cpus;
        threads = sched_getaffinity(0, sizeof cpus, &cpus) == 0
                      ? unsigned(CPU_COUNT(&cpus))
                      : std::max(1u, std::thread::hardware_concurrency());
        threads = std::min(threads, DEFAULT_THREADS_MAX);
    }
    delete std::exchange(pool_, nullptr);
    if (threads > 1) pool_ = new PiecePool(threads);
}

void ArchiveWriter::finish() {
    if (finished_) return;
    const uint8_t end[4] = {HEADER_MARKER & 0xFF, HEADER_MARKER >> 8, 0, 0};
    out_->write(end, sizeof end);
    if (buffered_) buffered_->pass();
    finished_ = true;
}

void ArchiveWriter::writeHeader(const std::vector<uint8_t> &basic) {
    std::vector<uint8_t> frame;
    frameHeader(frame, basic);
    out_->write(frame.data(), frame.size());
}

} // namespace arjw
