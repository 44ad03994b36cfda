// Pieces of a member's stream: reading, compressing, and the threads that compress them.
#include "pieces.h"

#include "bit_output.h"
#include "input_window.h"
#include "lazy_parser.h"
#include "lzh_block.h"
#include "method4.h"
#include "optimal_parser.h"
#include "workers.h"

#include <algorithm>

namespace arjw {
namespace {

// The method numbers trade size for speed: 1 parses near-optimally with refined costs, 2 matches
// lazily, 3 greedily with short searches.
constexpr OptimalParams METHOD1 = {
    .method4 = false, .max_depth = 32, .nice_length = 64, .passes = 2, .max_block_bytes = 1 << 17};
constexpr LazyParams METHOD2 = {
    .lazy = true, .max_depth = 96, .nice_length = 128, .good_length = 16, .max_insert = 256};
constexpr LazyParams METHOD3 = {
    .lazy = false, .max_depth = 16, .nice_length = 32, .good_length = 0, .max_insert = 32};
constexpr OptimalParams METHOD4 = {
    .method4 = true, .max_depth = 24, .nice_length = 96, .passes = 1, .max_block_bytes = 1 << 17};

static_assert(PIECE_SIZE > size_t(MAX_DISTANCE), "a piece's history lies in the piece before");

} // namespace

PieceBits compressPiece(const PieceInput &piece, int method) {
    InputWindow input(piece.bytes);
    PieceBits result;
    BitWriter bits(result.bytes);
    const int start = int(piece.history);
    // Where each block's data begin in the piece, for blocks sent as raw bytes.
    size_t at = piece.history;
    auto block = [&](const std::vector<Item> &items) {
        writeBlock(bits, items.data(), items.size(), piece.bytes.data() + at);
        for (const Item &it : items)
            at += size_t(it.length());
    };
    if (method == 1 || method == 4) {
        OptimalParser parser(input, method == 1 ? METHOD1 : METHOD4, start);
        while (!parser.done()) {
            const std::vector<Item> &items = parser.nextBlock();
            if (method == 1)
                block(items);
            else
                for (const Item &it : items)
                    putMethod4Item(bits, it);
        }
    } else {
        LazyParser parser(input, method == 2 ? METHOD2 : METHOD3, start);
        while (!parser.done())
            block(parser.nextBlock());
    }
    result.bits = bits.bitCount();
    bits.finish();
    return result;
}

PieceReader::PieceReader(MemberSource &source, int method)
    : source_(source), history_(size_t(method == 4 ? MAX_DISTANCE_M4 : MAX_DISTANCE)) {}

bool PieceReader::next(PieceInput &piece) {
    if (done_) return false;
    piece.history = tail_.size();
    // Room for what the member should still hold (a small member takes little memory), at least
    // a byte to find its end by.
    const uint64_t expected = source_.size() > read_ ? source_.size() - read_ : 1;
    const size_t want = size_t(std::min<uint64_t>(PIECE_SIZE, expected));
    piece.bytes.resize(piece.history + want);
    std::copy(tail_.begin(), tail_.end(), piece.bytes.begin());
    // Whole pieces whatever the source delivers per read: the cuts lie at fixed offsets.
    size_t got = 0;
    while (got < want) {
        const size_t n = source_.read(piece.bytes.data() + piece.history + got, want - got);
        if (n == 0) {
            done_ = true;
            break;
        }
        got += n;
    }
    piece.bytes.resize(piece.history + got);
    read_ += got;
    if (got == 0) return false;
    const size_t keep = std::min(history_, piece.bytes.size());
    tail_.assign(piece.bytes.end() - ptrdiff_t(keep), piece.bytes.end());
    return true;
}

struct PiecePool::Job {
    PieceInput piece;
    int method;
    PieceBits result;
    std::exception_ptr error;
    bool done = false;
    std::atomic<bool> cancelled = false;

    void run() {
        if (cancelled.load(std::memory_order_relaxed)) {
            piece = {};
            return;
        }
        try {
            result = compressPiece(piece, method);
        } catch (...) {
            error = std::current_exception();
        }
        piece = {};
    }
};

PiecePool::PiecePool(unsigned threads) {
    if (threads < 2) return;
    for (unsigned i = 0; i < threads; ++i)
        workers_.push_back(startWorker([this] { work(); }));
}

PiecePool::~PiecePool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    queued_.notify_all();
    for (std::thread &t : workers_)
        t.join();
}

void PiecePool::work() {
    for (;;) {
        Ticket job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            queued_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        job->run();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            job->done = true;
        }
        finished_.notify_all();
    }
}

PiecePool::Ticket PiecePool::submit(PieceInput piece, int method) {
    auto job = std::make_shared<Job>();
    job->piece = std::move(piece);
    job->method = method;
    if (workers_.empty()) {
        job->run();
        job->done = true;
        return job;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(job);
    }
    queued_.notify_one();
    return job;
}

PieceBits PiecePool::take(const Ticket &ticket) {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        finished_.wait(lock, [&] { return ticket->done; });
    }
    if (ticket->error) std::rethrow_exception(ticket->error);
    return std::move(ticket->result);
}

bool PiecePool::ready(const Ticket &ticket) {
    std::lock_guard<std::mutex> lock(mutex_);
    return ticket->done;
}

void PiecePool::cancel(const Ticket &ticket) {
    ticket->cancelled.store(true, std::memory_order_relaxed);
}

} // namespace arjw
