// The members of an archive, one after the other: each header read, the member's output made,
// its data decoded and checked, its file closed and its outcome reported, in archive order.
//
// With one thread the walk decodes each member as it reads its header. With more, it reads on
// while other threads decode: a member of at least `parallel_from` compressed bytes becomes a job
// for the pool, and the walk steps over its data to the next header; smaller members it decodes
// itself on the way. Whatever the outside sees happens here, on the walk's thread, in archive
// order: a member is finished (its file closed and named, its outcome counted and reported) only
// when it is the oldest under way, once its decoding is done; the walk's own errors wait their
// turn behind the members before them.
//
// Stepping over a member's data assumes that the next header follows them, which a whole archive
// always satisfies. Where the decoder finds that the member's data ended earlier, the jobs behind
// it are given up (their files discarded) and the walk goes on from where the data ended, as on
// one thread. A fatal error gives up the jobs behind it the same way.
#include "decode.h"
#include "environ.h"
#include "extract.h"
#include "workers.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace arj {

namespace {

// Members under way per decoding thread, enough that no thread waits for the walk; and at most,
// each of which may hold an output file open.
constexpr size_t JOBS_PER_THREAD = 4;
constexpr size_t JOBS_MAX = 64;

class Pipeline;

struct Job {
    enum State { QUEUED, RUNNING, DONE };

    Header hdr;
    uint64_t data_start = 0;
    char name[NAME_SIZE] = ""; // the output name
    FILE *out = nullptr;       // the output file (CMD_EXTRACT)
    bool decode = false;       // else `outcome` is known from the header
    bool speculated = false;   // the walk stepped over the compressed size to the next header
    MemberOutcome outcome = MEMBER_OK;
    // Set by the decoding thread before DONE.
    DecodeResult result;
    uint64_t decoded = 0;

    // Between the decoding thread and the walk.
    std::atomic<uint64_t> progress_decoded{0};
    std::atomic<uint64_t> progress_read{0};
    std::atomic<bool> cancel{false};
    std::atomic<bool> watched{false}; // the walk waits for it and shows its progress
    bool on_walk_thread = false;      // decoded by the walk itself
    bool at_stream = false;           // ... as it read the header, from the archive stream
    State state = QUEUED;             // under the pool's lock
    Pipeline *owner = nullptr;
};

class Pipeline {
  public:
    explicit Pipeline(Context &ctx)
        : ctx_(ctx),
          depth_(ctx.threads > 1 ? std::min(JOBS_PER_THREAD * ctx.threads, JOBS_MAX) : 1),
          fd_(ctx.memory ? -1 : file_descriptor(ctx.arcfile)),
          archive_size_(ctx.memory ? ctx.memory_size : uint64_t(std::max(0LL, file_size_of(fd_)))) {
    }
    ~Pipeline();
    Pipeline(const Pipeline &) = delete;
    Pipeline &operator=(const Pipeline &) = delete;

    void run();

    // A block of `job` was decoded (on its decoding thread).
    void on_block(Job &job, const Decoder &d);

  private:
    void read_next();
    void finish(Job &job);
    void decode_job(Job &job, Decoder *d);
    // Decodes the job on the walk's thread.
    void decode_here(Job &job);
    MemberData source(const Job &job) const;
    void show_progress(Job &job);
    // Ends the run as at a failed read once it is cancelled (RunOptions::cancelled).
    void check_cancelled();
    // Gives up every job behind the first `keep`.
    void give_up_after(size_t keep);

    // The pool of decoding threads.
    void start_pool();
    void work();
    void submit(Job &job);
    bool claim(Job &job);
    bool is_done(Job &job);
    void wait(Job &job);
    void done(Job &job);

    Context &ctx_;
    const size_t depth_;
    const int fd_;                          // the archive file, for other threads; -1 for memory
    const uint64_t archive_size_;           // its size (0 where it cannot be told)
    std::deque<std::unique_ptr<Job>> jobs_; // under way, oldest first
    bool walked_ = false;                   // the walk has met the end, or an error
    std::optional<Fatal> pending_;          // the walk's error, behind every job under way

    std::mutex lock_;
    std::condition_variable work_ready_, job_done_;
    std::deque<Job *> queue_; // jobs no thread has taken yet
    std::vector<std::thread> threads_;
    bool stopping_ = false;
    Job *waited_ = nullptr; // the job whose progress the walk shows while it decodes another
};

void block_done(Decoder &d, void *job) {
    Job &j = *static_cast<Job *>(job);
    j.owner->on_block(j, d);
}

void Pipeline::on_block(Job &job, const Decoder &d) {
    job.progress_decoded.store(d.decoded, std::memory_order_relaxed);
    job.progress_read.store(d.in.taken(), std::memory_order_relaxed);
    if (job.cancel.load(std::memory_order_relaxed)) throw Cancelled{};
    if (job.on_walk_thread) {
        // The walk decodes this job, for its own sake or while it waits for an older one.
        if (waited_)
            show_progress(*waited_);
        else if (job.watched.load(std::memory_order_relaxed))
            show_progress(job);
        check_cancelled();
    } else if (job.watched.load(std::memory_order_relaxed)) {
        const std::lock_guard<std::mutex> l(lock_);
        job_done_.notify_all();
    }
}

MemberData Pipeline::source(const Job &job) const {
    MemberData data;
    data.offset = job.data_start;
    if (ctx_.memory) {
        const uint64_t at = std::min<uint64_t>(job.data_start, ctx_.memory_size);
        data.bytes = ctx_.memory + at;
        data.available =
            size_t(std::min<uint64_t>(ctx_.memory_size - at, uint32_t(job.hdr.compsize)));
    } else if (!job.at_stream) {
        data.fd = fd_;
    }
    return data;
}

void Pipeline::decode_job(Job &job, Decoder *d) {
    if (!d) {
        job.result.fatal = M_NOMEMORY;
        return;
    }
    d->on_block = block_done;
    d->on_block_context = &job;
    // On the walk's thread the archive stream stands at the member's data: its own buffer serves
    // small members without a read of their own.
    job.result = decode_member(*d, job.hdr, source(job), job.at_stream ? ctx_.arcfile : nullptr,
                               file_sink(job.out, job.hdr));
    job.decoded = d->decoded;
    d->on_block = nullptr;
    d->on_block_context = nullptr;
}

void Pipeline::decode_here(Job &job) {
    // Done even when a watcher's callback leaves by an exception, so that nothing waits for it.
    struct Done {
        Pipeline &p;
        Job &j;
        ~Done() {
            p.waited_ = nullptr;
            p.done(j);
        }
    } done{*this, job};
    decode_job(job, &ctx_.decoder());
}

void Pipeline::show_progress(Job &job) {
    decoded_progress(ctx_, job.hdr.stored_name,
                     ctx_.run_decoded + job.progress_decoded.load(std::memory_order_relaxed));
    read_progress(ctx_, job.hdr.stored_name,
                  job.data_start + job.progress_read.load(std::memory_order_relaxed));
}

void Pipeline::check_cancelled() {
    if (ctx_.cancelled && ctx_.cancelled(ctx_.member_observer_context)) fail(M_CANTREAD);
}

void Pipeline::read_next() {
    check_cancelled();
    int more = 0;
    try {
        more = load_header(ctx_, 0, ctx_.arcfile, ctx_.arc_name);
    } catch (const Fatal &f) {
        pending_ = f;
    }
    if (!more) {
        walked_ = true;
        return;
    }
    auto job = std::unique_ptr<Job>(new (std::nothrow) Job);
    if (!job) fail(M_NOMEMORY);
    Job &j = *job;
    j.owner = this;
    j.hdr = ctx_.hdr;
    j.data_start = uint64_t(file_tell(ctx_.arcfile));
    const Header &h = j.hdr;
    jobs_.push_back(std::move(job));

    auto step_over = [&] { file_seek(ctx_.arcfile, long(h.compsize), 1); };
    if (ctx_.command == CMD_LIST) {
        j.outcome = member_supported(h) ? MEMBER_OK : MEMBER_UNSUPPORTED;
        return step_over();
    }
    if (!member_supported(h)) {
        j.outcome = MEMBER_UNSUPPORTED;
        return step_over();
    }
    const bool usable = output_name(ctx_, h, j.name, sizeof j.name);
    if (ctx_.command == CMD_EXTRACT) {
        if (h.host_os != HOST_OS_OWN) default_case_path(j.name);
        if (usable) j.out = file_open(j.name, (h.file_type & 1) ? "w" : "wb");
        // Decoded output goes out in large blocks of its own; masked text goes through the
        // stream's buffer.
        if (j.out && !writes_masked_text(h.file_type, h.host_os)) file_unbuffer(j.out);
        // A large stored member whose bytes the archive holds has its room taken at once.
        if (j.out && h.method == METHOD_STORED && uint64_t(h.compsize) >= STORED_VIEW_FROM &&
            j.data_start + uint64_t(h.compsize) <= archive_size_)
            file_reserve(j.out, uint64_t(h.compsize));
    }
    if ((ctx_.command == CMD_EXTRACT && !j.out) || (ctx_.command == CMD_CHECK && !usable)) {
        j.outcome = MEMBER_NOT_WRITTEN;
        return step_over();
    }
    j.decode = true;
    if (ctx_.threads > 1 && uint64_t(h.compsize) >= ctx_.parallel_from &&
        (ctx_.memory || fd_ >= 0)) {
        j.speculated = true;
        file_seek(ctx_.arcfile, long(j.data_start + uint64_t(h.compsize)), 0);
        submit(j);
        return;
    }
    // A large stored member of a file is copied from the file itself (decode.h), past the
    // stream's buffer.
    const bool from_file = h.method == METHOD_STORED && fd_ >= 0 && !ctx_.memory &&
                           uint64_t(h.compsize) >= STORED_VIEW_FROM;
    j.on_walk_thread = true;
    j.at_stream = !from_file;
    j.watched = jobs_.size() == 1; // the oldest: its progress is the run's
    j.state = Job::RUNNING;
    decode_here(j);
    if (j.result.fatal)
        walked_ = true; // nothing behind it counts
    else if (ctx_.memory || from_file)
        file_seek(ctx_.arcfile, long(j.data_start + j.result.used), 0);
    // else the member was read from the stream, which stands behind the bytes used
}

void Pipeline::finish(Job &j) {
    const Header &h = j.hdr;
    if (j.decode) {
        if (!is_done(j)) {
            j.watched = true;
            if (claim(j)) {
                // No thread has taken it yet: the walk decodes it itself.
                j.on_walk_thread = true;
                decode_here(j);
            } else {
                wait(j);
            }
        }
        if (j.result.fatal) {
            // As far as it came, as the run on one thread shows it while it decodes.
            show_progress(j);
            give_up_after(1);
            // The member's output stays open for the error callback, and goes afterwards.
            ctx_.outfile = std::exchange(j.out, nullptr);
            fail(j.result.fatal);
        }
        if (j.out) {
            // Buffered output is written at the latest here; a failure is a failed write.
            if (file_close(std::exchange(j.out, nullptr)) != 0) {
                give_up_after(1);
                fail(M_CANTWRIT);
            }
            set_ftime_mode(j.name, h.time_stamp, h.file_attr, h.host_os);
        }
        j.outcome = j.result.whole && h.file_crc == j.result.crc ? MEMBER_OK : MEMBER_CRC_ERROR;
    }
    if (j.outcome != MEMBER_OK && ctx_.command != CMD_LIST) ++ctx_.error_count;
    ctx_.run_decoded += j.decoded;
    decoded_progress(ctx_, h.stored_name, ctx_.run_decoded);
    const uint64_t used = j.decode ? j.result.used : uint64_t(h.compsize);
    read_progress(ctx_, h.stored_name, j.data_start + used);
    notify(ctx_, h, j.outcome);
    if (j.speculated && used != uint64_t(h.compsize)) {
        // The data ended before their size: the next header is where the one-thread walk finds
        // it, and what was read behind the data is not the archive's.
        give_up_after(1);
        pending_.reset();
        walked_ = false;
        file_seek(ctx_.arcfile, long(j.data_start + used), 0);
    }
}

void Pipeline::run() {
    for (;;) {
        while (!walked_ && jobs_.size() < depth_)
            read_next();
        if (jobs_.empty()) {
            if (pending_) throw *pending_;
            return;
        }
        finish(*jobs_.front());
        jobs_.pop_front();
    }
}

void Pipeline::give_up_after(size_t keep) {
    for (size_t i = keep; i < jobs_.size(); ++i)
        jobs_[i]->cancel = true;
    for (size_t i = keep; i < jobs_.size(); ++i) {
        Job &j = *jobs_[i];
        if (j.decode && !is_done(j) && !claim(j)) wait(j);
        if (j.out) file_discard(std::exchange(j.out, nullptr));
    }
    jobs_.resize(std::min(keep, jobs_.size()));
}

Pipeline::~Pipeline() {
    give_up_after(0);
    {
        const std::lock_guard<std::mutex> l(lock_);
        stopping_ = true;
    }
    work_ready_.notify_all();
    for (std::thread &t : threads_)
        t.join();
}

// ---- The pool ---------------------------------------------------------------------------------

void Pipeline::start_pool() {
    // The walk's thread decodes too: it takes the oldest job when no other thread has.
    const unsigned others = ctx_.threads - 1;
    threads_.reserve(others);
    for (unsigned i = 0; i < others; ++i) {
        try {
            threads_.push_back(startWorker([this] { work(); }));
        } catch (const std::system_error &) {
            break; // fewer threads: the walk takes what is left
        }
    }
}

void Pipeline::work() {
    // Made on the first job, kept for the others.
    std::unique_ptr<Decoder> decoder;
    for (;;) {
        Job *job;
        {
            std::unique_lock<std::mutex> l(lock_);
            work_ready_.wait(l, [&] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;
            job = queue_.front();
            queue_.pop_front();
            job->state = Job::RUNNING;
        }
        if (!decoder) decoder.reset(new (std::nothrow) Decoder);
        decode_job(*job, decoder.get());
        done(*job);
    }
}

void Pipeline::submit(Job &job) {
    if (threads_.empty()) start_pool();
    {
        const std::lock_guard<std::mutex> l(lock_);
        queue_.push_back(&job);
    }
    work_ready_.notify_one();
}

bool Pipeline::claim(Job &job) {
    const std::lock_guard<std::mutex> l(lock_);
    if (job.state != Job::QUEUED) return false;
    const auto queued = std::find(queue_.begin(), queue_.end(), &job);
    if (queued != queue_.end()) queue_.erase(queued);
    job.state = Job::RUNNING;
    return true;
}

bool Pipeline::is_done(Job &job) {
    const std::lock_guard<std::mutex> l(lock_);
    return job.state == Job::DONE;
}

void Pipeline::wait(Job &job) {
    std::unique_lock<std::mutex> l(lock_);
    const bool watched = job.watched.load(std::memory_order_relaxed);
    while (job.state != Job::DONE) {
        if (watched && !queue_.empty()) {
            // Rather than wait, the walk decodes the next job no thread has taken yet, showing
            // the progress of the one it waits for meanwhile.
            Job &other = *queue_.front();
            queue_.pop_front();
            other.state = Job::RUNNING;
            other.on_walk_thread = true;
            l.unlock();
            waited_ = &job;
            decode_here(other);
            check_cancelled();
            l.lock();
            continue;
        }
        job_done_.wait(l);
        if (watched && job.state != Job::DONE) {
            l.unlock();
            show_progress(job);
            check_cancelled();
            l.lock();
        }
    }
}

void Pipeline::done(Job &job) {
    {
        const std::lock_guard<std::mutex> l(lock_);
        job.state = Job::DONE;
    }
    job_done_.notify_all();
}

} // namespace

void walk_members(Context &ctx) {
    Pipeline(ctx).run();
}

} // namespace arj
