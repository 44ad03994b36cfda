// Headers and the archive as a whole, in the layout of arjformat.h: the main header, the members
// as the queue (member_queue.h) writes them, and the end of the archive, the marker and a size
// of 0.
#include "arjwriter.h"
#include "crc32.h"
#include "headers.h"
#include "member_queue.h"

#include <algorithm>
#include <cstring>
#include <memory>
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

} // namespace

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

std::vector<uint8_t> framedHeader(const BasicHeader &h) {
    const std::vector<uint8_t> basic = basicHeader(h);
    std::vector<uint8_t> frame;
    frame.reserve(basic.size() + 10);
    put16(frame, HEADER_MARKER);
    put16(frame, unsigned(basic.size()));
    frame.insert(frame.end(), basic.begin(), basic.end());
    put32(frame, crc32(basic.data(), basic.size()));
    put16(frame, 0); // no extended header
    return frame;
}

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

ArchiveWriter::ArchiveWriter(ArchiveOutput &out, const std::string &archive_name,
                             uint32_t time_stamp)
    : out_(&out), queue_(new MemberQueue(out, {})) {
    writeMainHeader(archive_name, time_stamp);
}

ArchiveWriter::ArchiveWriter(Sink sink, const std::string &archive_name, uint32_t time_stamp)
    : buffered_(std::in_place, std::move(sink)), out_(&*buffered_),
      queue_(new MemberQueue(*out_, [this] { buffered_->pass(); })) {
    writeMainHeader(archive_name, time_stamp);
    buffered_->pass();
}

ArchiveWriter::~ArchiveWriter() {
    delete queue_;
}

void ArchiveWriter::writeMainHeader(const std::string &archive_name, uint32_t time_stamp) {
    BasicHeader h;
    h.file_type = FILE_TYPE_MAIN;
    h.time_stamp = time_stamp;
    h.compsize = time_stamp;
    h.name = archive_name.empty() ? std::string("ARCHIVE.ARJ") : archive_name;
    if (h.name.size() > STORED_NAME_MAX) h.name.resize(STORED_NAME_MAX);
    const std::vector<uint8_t> frame = framedHeader(h);
    out_->write(frame.data(), frame.size());
}

void ArchiveWriter::queue(const MemberInput &member, MemberSource *source, Done done) {
    std::unique_ptr<MemberSource> owned(source);
    if (finished_) throw WriteError("archive already finished");
    queue_->push(member, *source, std::move(owned), std::move(done));
}

void ArchiveWriter::queue(const MemberInput &member, Done done) {
    queue(member, new SpanSource(member.data), std::move(done));
}

void ArchiveWriter::flush() {
    queue_->drain();
}

MemberResult ArchiveWriter::add(const MemberInput &m) {
    SpanSource source(m.data);
    return add(m, source);
}

MemberResult ArchiveWriter::add(const MemberInput &m, MemberSource &source) {
    if (finished_) throw WriteError("archive already finished");
    MemberResult result{};
    queue_->push(m, source, nullptr, [&](const MemberResult &r) { result = r; });
    queue_->drain();
    return result;
}

void ArchiveWriter::setThreads(unsigned threads) {
    queue_->setThreads(threads);
}

void ArchiveWriter::finish() {
    if (finished_) return;
    queue_->drain();
    const uint8_t end[4] = {HEADER_MARKER & 0xFF, HEADER_MARKER >> 8, 0, 0};
    out_->write(end, sizeof end);
    if (buffered_) buffered_->pass();
    finished_ = true;
}

} // namespace arjw
