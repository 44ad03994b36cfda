// A member's compressed stream made of pieces that compress independently, so that they can be
// compressed side by side and the stream is the same byte for byte however many threads made it.
//
// The member is cut into pieces of PIECE_SIZE input bytes at fixed offsets. Each piece is parsed
// afresh (new match finder, block splitter and code model) with the bytes of the window before it
// as history: its matches may reach back into the previous piece, which the decoder has already
// restored, exactly as in one long parse. A piece ends its last block; its bits, unpadded, follow
// the previous piece's bits directly, and only the member's stream as a whole is padded to a byte.
// What this costs against one parse: the window's positions inserted once more per piece and the
// first block's model of each piece built from scratch, a few per cent of time at most.
#pragma once

#include "arjwriter.h"
#include "uninitialized.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace arjw {

constexpr size_t PIECE_SIZE = size_t(1) << 20;

// A piece's input: `history` bytes from before the piece, then the piece's own bytes.
struct PieceInput {
    UninitializedVector<uint8_t> bytes; // read into as soon as reserved
    size_t history = 0;
};

// A piece's stream: `bits` bits, the last byte padded with zeros.
struct PieceBits {
    std::vector<uint8_t> bytes;
    uint64_t bits = 0;
};

// Compresses one piece with method 1, 2, 3 or 4.
PieceBits compressPiece(const PieceInput &piece, int method);

// Reads a member into pieces, each with the history its method's matches can reach.
class PieceReader {
  public:
    PieceReader(MemberSource &source, int method);
    // The next piece; false at the end of the member.
    bool next(PieceInput &piece);

  private:
    MemberSource &source_;
    size_t history_;
    std::vector<uint8_t> tail_; // the last history_ bytes read
    uint64_t read_ = 0;
    bool done_ = false;
};

// Compresses pieces on worker threads, each handed back in turn.
class PiecePool {
  public:
    // With fewer than two threads nothing runs beside the caller: a piece is compressed when it
    // is submitted.
    explicit PiecePool(unsigned threads);
    ~PiecePool();
    PiecePool(const PiecePool &) = delete;
    PiecePool &operator=(const PiecePool &) = delete;

    struct Job;
    using Ticket = std::shared_ptr<Job>;
    Ticket submit(PieceInput piece, int method);
    // Waits for the piece and hands its stream over; an error of its compression is thrown here.
    PieceBits take(const Ticket &ticket);
    // Whether take() would return at once.
    bool ready(const Ticket &ticket);
    // The piece is no longer wanted: a thread that has not begun it leaves it. Not to be taken.
    void cancel(const Ticket &ticket);
    // The threads that compress beside the caller (0: the caller compresses).
    size_t threads() const { return workers_.size(); }

  private:
    void work();

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable queued_, finished_;
    std::deque<Ticket> queue_;
    bool stopping_ = false;
};

} // namespace arjw
