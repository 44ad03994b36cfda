// The members of an archive on their way out: read in pieces in the order queued, the pieces of
// every member under way compressed side by side on the pool's threads, and each member written,
// header and data, as soon as it and every member before it are complete.
//
// One thread, the caller's, reads the sources, joins the pieces' bits and writes; the pool's
// threads only compress. Reading runs ahead of writing by a bounded number of pieces and of bytes,
// and only the members with pieces under way are held open, so memory stays bounded whatever the
// number and size of the members. A member's stream is made of the same pieces however many threads
// compress them (pieces.h), so the archive is the same byte for byte for every number.
//
// A member whose stream stays small is held until complete and written with its header at once;
// a larger one is written as it comes behind a draft header that is completed at its end. A
// member whose stream would not be smaller than its data is stored: read once more and copied.
#pragma once

#include "arjwriter.h"
#include "bit_output.h"
#include "headers.h"
#include "pieces.h"

#include <deque>
#include <memory>
#include <optional>

namespace arjw {

class MemberQueue {
  public:
    // `written` is called after each member (nothing when empty).
    MemberQueue(ArchiveOutput &out, std::function<void()> written);
    MemberQueue(const MemberQueue &) = delete;
    MemberQueue &operator=(const MemberQueue &) = delete;
    ~MemberQueue();

    void setThreads(unsigned threads);

    // Takes the member in (refusing unusable names, methods and sizes before anything else) and
    // works on until every member before it is read. `owned` is `source` when the queue is to
    // keep it.
    void push(const MemberInput &member, MemberSource &source, std::unique_ptr<MemberSource> owned,
              ArchiveWriter::Done done);
    // Works on until every member is written.
    void drain();

  private:
    struct Entry;

    void work(bool all);
    bool writeFront(bool wait);
    void readPiece(Entry &e);
    void join(Entry &e, const PieceBits &piece);
    void startStream(Entry &e);
    void finishFront();
    void store(Entry &e);
    void report(Entry &e, uint64_t done);

    ArchiveOutput &out_;
    std::function<void()> written_;
    std::unique_ptr<PiecePool> pool_;
    std::deque<std::unique_ptr<Entry>> entries_;
    size_t under_way_ = 0;         // pieces submitted and not yet taken
    uint64_t bytes_under_way_ = 0; // their input
};

} // namespace arjw
