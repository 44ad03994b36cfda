// The queue of members: reading, compressing side by side, and writing in order.
#include "member_queue.h"

#include "crc32.h"

#include <algorithm>
#include <sched.h>
#include <thread>

namespace arjw {
namespace {

// A member whose stream (or, stored, whose data) stays below this is written whole, its header
// first, without going back; beyond it the header is completed afterwards.
constexpr size_t HELD_MAX = PIECE_SIZE;

// Reads a member through to its check value and size.
class CheckedSource : public MemberSource {
  public:
    explicit CheckedSource(MemberSource &source) : source_(source) {}
    uint64_t size() const override { return source_.size(); }
    size_t read(uint8_t *buffer, size_t capacity) override {
        const size_t n = source_.read(buffer, capacity);
        crc_ = crc32Update(crc_, buffer, n);
        count_ += n;
        return n;
    }
    void rewind() override {
        source_.rewind();
        crc_ = 0;
        count_ = 0;
    }
    uint32_t crc() const { return crc_; }
    uint64_t count() const { return count_; }

  private:
    MemberSource &source_;
    uint32_t crc_ = 0;
    uint64_t count_ = 0;
};

} // namespace

struct MemberQueue::Entry {
    Entry(const MemberInput &m, MemberSource &source, std::unique_ptr<MemberSource> owned,
          ArchiveWriter::Done done)
        : input(m), owned(std::move(owned)), done(std::move(done)), checked(source),
          size(source.size()) {}

    MemberInput input;
    std::unique_ptr<MemberSource> owned;
    ArchiveWriter::Done done;
    CheckedSource checked;
    uint64_t size;
    BasicHeader header;

    // Reading: while pieces remain to be read.
    std::optional<PieceReader> reader;
    struct Piece {
        PiecePool::Ticket ticket;
        uint64_t end; // the member's bytes read up to the end of this piece
        size_t bytes; // held for it, history included
    };
    std::deque<Piece> pieces; // submitted, oldest first

    // Writing: the stream so far, less what has gone out.
    std::vector<uint8_t> out;
    BitWriter bits{out};
    uint64_t passed = 0;
    bool streaming = false; // the draft header and the stream's start are written
    uint64_t header_at = 0, data_at = 0;
    bool over = false; // the stream would not be smaller than the data: stored
    uint64_t reported = 0;

    bool compressed() const { return input.method != METHOD_STORED && size != 0; }
    bool reachedLimit() const { return passed + bits.bitCount() / 8 >= size; }
};

MemberQueue::MemberQueue(ArchiveOutput &out, std::function<void()> written)
    : out_(out), written_(std::move(written)), pool_(std::make_unique<PiecePool>(1)) {}

MemberQueue::~MemberQueue() {
    // The threads end before the pieces they may be working on go.
    pool_.reset();
}

void MemberQueue::setThreads(unsigned threads) {
    if (threads == 0) {
        // The processors this process may run on, which a container or `taskset` may limit.
        cpu_set_t cpus;
        threads = sched_getaffinity(0, sizeof cpus, &cpus) == 0
                      ? unsigned(CPU_COUNT(&cpus))
                      : std::max(1u, std::thread::hardware_concurrency());
    }
    threads = std::min(threads, ArchiveWriter::THREADS_MAX);
    drain();
    pool_.reset();
    pool_ = std::make_unique<PiecePool>(threads);
}

void MemberQueue::push(const MemberInput &m, MemberSource &source,
                       std::unique_ptr<MemberSource> owned, ArchiveWriter::Done done) {
    if (m.method < 0 || m.method > MAX_METHOD)
        throw WriteError("no such compression method: " + std::to_string(m.method));
    const uint64_t size = source.size();
    if (size > uint64_t(INT32_MAX))
        throw WriteError("'" + m.name + "' is too large for the archive format (2 GiB - 1)");
    auto e = std::make_unique<Entry>(m, source, std::move(owned), std::move(done));
    e->header.name = m.name;
    e->header.file_type = m.text ? FILE_TYPE_TEXT : FILE_TYPE_BINARY;
    e->header.time_stamp = m.time_stamp;
    e->header.attributes = m.attributes;
    e->header.origsize = uint32_t(size);
    basicHeader(e->header); // refuses an unusable name before anything is queued
    if (e->compressed()) e->reader.emplace(e->checked, m.method);
    entries_.push_back(std::move(e));
    work(false);
}

void MemberQueue::drain() {
    work(true);
}

// Reads while pieces may be under way, writes out what is complete, and waits for the oldest piece
// when nothing else can be done; until everything is written (`all`) or every member but the
// newest is read and the queue is not full.
//
// What may be under way: a few pieces' worth of input bytes more than there are threads (memory
// stays bounded whatever the members), and many pieces of small members, so that one larger
// member at the front does not leave the threads without work while the caller waits for it.
void MemberQueue::work(bool all) {
    const size_t threads = pool_->threads();
    const size_t pieces_max = threads == 0 ? 1 : 16 * threads;
    const uint64_t bytes_max = threads == 0 ? 1 : (threads + 2) * uint64_t(PIECE_SIZE);
    for (;;) {
        while (!entries_.empty() && writeFront(false)) {
        }
        if (entries_.empty()) return;
        // Members are read in order: the first with pieces left is the one being read.
        Entry *reading = nullptr;
        size_t unread = 0;
        for (const std::unique_ptr<Entry> &e : entries_)
            if (e->reader) {
                if (!reading) reading = e.get();
                ++unread;
            }
        if (reading && under_way_ < pieces_max && bytes_under_way_ < bytes_max) {
            readPiece(*reading);
            continue;
        }
        if (!all && unread <= 1 && entries_.size() <= pieces_max + 1) return;
        writeFront(true);
    }
}

void MemberQueue::readPiece(Entry &e) {
    PieceInput piece;
    if (!e.reader->next(piece)) {
        e.reader.reset();
        return;
    }
    const uint64_t end = e.checked.count();
    const size_t bytes = piece.bytes.size();
    e.pieces.push_back({pool_->submit(std::move(piece), e.input.method), end, bytes});
    ++under_way_;
    bytes_under_way_ += bytes;
}

// Takes the front member's next piece, or writes the member once all are taken. Without `wait`
// only what is ready; returns whether anything was done.
bool MemberQueue::writeFront(bool wait) {
    Entry &e = *entries_.front();
    if (!e.pieces.empty()) {
        if (!wait && !pool_->ready(e.pieces.front().ticket)) return false;
        const Entry::Piece piece = std::move(e.pieces.front());
        e.pieces.pop_front();
        --under_way_;
        bytes_under_way_ -= piece.bytes;
        const PieceBits bits = pool_->take(piece.ticket);
        if (!e.over) {
            join(e, bits);
            if (!e.over) report(e, piece.end);
        }
        return true;
    }
    if (e.reader) return false; // its next pieces are still to be read
    finishFront();
    return true;
}

void MemberQueue::join(Entry &e, const PieceBits &piece) {
    e.bits.putBits(piece.bytes.data(), piece.bits);
    if (e.reachedLimit()) {
        // Stored after all: the rest need not be compressed, nor read now.
        e.over = true;
        for (const Entry::Piece &p : e.pieces)
            pool_->cancel(p.ticket);
        e.reader.reset();
        return;
    }
    if (!e.streaming && e.out.size() >= HELD_MAX) startStream(e);
    if (e.streaming && !e.out.empty()) {
        out_.write(e.out.data(), e.out.size());
        e.passed += e.out.size();
        e.out.clear();
    }
}

void MemberQueue::startStream(Entry &e) {
    e.header_at = out_.position();
    const std::vector<uint8_t> draft = framedHeader(e.header);
    out_.write(draft.data(), draft.size());
    e.data_at = out_.position();
    e.streaming = true;
}

void MemberQueue::finishFront() {
    std::unique_ptr<Entry> owned = std::move(entries_.front());
    entries_.pop_front();
    Entry &e = *owned;
    bool packed = false;
    if (e.compressed() && !e.over) {
        e.bits.finish();
        packed = !e.reachedLimit();
    }
    if (packed) {
        if (e.checked.count() != e.size)
            throw WriteError("'" + e.input.name + "' changed its size while it was read");
        e.header.method = uint8_t(e.input.method);
        e.header.compsize = uint32_t(e.passed + e.out.size());
        e.header.crc = e.checked.crc();
        const std::vector<uint8_t> frame = framedHeader(e.header);
        if (e.streaming) {
            out_.write(e.out.data(), e.out.size());
            out_.rewrite(e.header_at, frame.data(), frame.size());
        } else {
            out_.write(frame.data(), frame.size());
            out_.write(e.out.data(), e.out.size());
        }
    } else {
        store(e);
    }
    report(e, e.size);
    if (written_) written_();
    if (e.done)
        e.done(MemberResult{e.header.method, e.header.compsize, e.header.origsize, e.header.crc});
}

// Writes the member stored: its data as they are, read (once more) from the start.
void MemberQueue::store(Entry &e) {
    if (e.streaming) out_.truncate(e.header_at);
    e.out = {};
    if (e.compressed()) e.checked.rewind();
    e.header.method = METHOD_STORED;
    e.header.compsize = e.header.origsize;
    const bool held = e.size <= HELD_MAX;
    std::vector<uint8_t> chunk(held ? size_t(e.size) + 1 : size_t(1) << 16);
    if (held) {
        size_t got = 0;
        for (size_t n; (n = e.checked.read(chunk.data() + got, chunk.size() - got)) > 0;)
            if ((got += n) == chunk.size()) break; // grew: the count tells
    } else {
        startStream(e);
        for (size_t n; (n = e.checked.read(chunk.data(), chunk.size())) > 0;) {
            out_.write(chunk.data(), n);
            report(e, e.checked.count());
        }
    }
    if (e.checked.count() != e.size)
        throw WriteError("'" + e.input.name + "' changed its size while it was read");
    e.header.crc = e.checked.crc();
    const std::vector<uint8_t> frame = framedHeader(e.header);
    if (held) {
        out_.write(frame.data(), frame.size());
        out_.write(chunk.data(), size_t(e.size));
    } else {
        out_.rewrite(e.header_at, frame.data(), frame.size());
    }
}

// Progress only moves forward: a member stored after all is not counted again as it is read
// once more.
void MemberQueue::report(Entry &e, uint64_t done) {
    if (!e.input.progress || done <= e.reported) return;
    e.reported = done;
    e.input.progress(done);
}

} // namespace arjw
