#include "imaging/server/norva_predict_file.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "base/norva_log.h"
#include "imaging/pixels/is_log.h"

// What the reader and the pool's workers share. Whoever holds busy alone uses
// the underlying file; a worker lets go of it after each piece it reads, so a
// waiting reader never waits longer than one piece.
struct norva_predict_file_shared {
    norva_ref_ptr<norva_file_class> underlying;
    int32_t close_on_exit = 0;
    norva_predict_file_result_list_class results;

    std::mutex lock;
    std::condition_variable idle;
    // Announced ranges not yet read, in the order announced.
    std::deque<std::pair<int64_t, int32_t>> queue;
    bool busy = false;
    // In the pool's list of files with work.
    bool queued = false;
    // Closed or going: nothing more is read ahead.
    bool closed = false;
    // The results are full of bytes the reader has not passed yet.
    bool paused = false;
    // The reader is in a read: workers leave the file to it.
    bool reader_inside = false;
    // When the reader last left a read, and whether it came back sooner
    // than a worker could have woken to read for it meanwhile.
    std::chrono::steady_clock::time_point left_at{};
    bool back_soon = false;
    // Callers waiting to use the underlying file themselves.
    int32_t readers_waiting = 0;
    // The piece a worker reads now ([reading_at, reading_end) while busy),
    // and the count of pieces read, which a reader waiting for them watches.
    int64_t reading_at = -1;
    int64_t reading_end = -1;
    std::atomic<uint64_t> pieces{0};
    // The reader's position after its last read.
    int64_t passed = 0;
    // Whether the system reads the file ahead itself (a local file): -1 not
    // known until the first announced range, else 0 or 1. A local file is
    // read only by its reader, with one copy out of the system's cache: the
    // system's own read-ahead keeps up with a reader going forward, and an
    // announced range that does not follow the last is asked of it.
    int32_t local = -1;
    // The end of the last announced range.
    int64_t announced_end = -1;
};

namespace {

// Pieces a worker reads at once, so that a reader who needs the next bytes
// soon gets them and the pool's files take turns.
const int32_t k_piece = 1 << 20;
// How long a reader looks for a piece being read before it sleeps.
const int k_spin_us = 50;
// A reader back in a read sooner than this after the last gains nothing from
// a worker woken in between.
const int k_back_soon_us = 50;
// Bytes a worker reads for one file before it lets the others have a turn.
const int64_t k_turn = 4 << 20;

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Whether [position, position + length) is a range of the file: neither end
// negative and the end representable.
bool is_file_range(int64_t position, int64_t length) {
    return position >= 0 && length >= 0 && position <= INT64_MAX - length;
}

// Blocks of dropped results, kept for the next results of any file. The store
// lives as long as the process, so that results released late still find it.
class predict_block_store {
public:
    static predict_block_store& get() {
        static predict_block_store* store = new predict_block_store();
        return *store;
    }

    norva_buffer_ptr<uint8_t[]> take(size_t length, size_t* capacity) {
        {
            std::lock_guard<std::mutex> g(lock_);
            // The smallest kept block that holds length without wasting more
            // than half of it; of equal ones the last given, whose bytes
            // may still be in the cache.
            size_t best = blocks_.size();
            for (size_t i = 0; i < blocks_.size(); ++i) {
                const size_t c = blocks_[i].first;
                if (c >= length && c / 2 <= length && (best == blocks_.size() || c <= blocks_[best].first))
                    best = i;
            }
            if (best != blocks_.size()) {
                *capacity = blocks_[best].first;
                norva_buffer_ptr<uint8_t[]> b = std::move(blocks_[best].second);
                kept_ -= *capacity;
                blocks_.erase(blocks_.begin() + static_cast<ptrdiff_t>(best));
                return b;
            }
        }
        *capacity = length;
        return norva_alloc_buffer<uint8_t>(length);
    }

    void give(norva_buffer_ptr<uint8_t[]> block, size_t capacity) {
        if (!block)
            return;
        std::lock_guard<std::mutex> g(lock_);
        // The oldest kept blocks go first when a new one does not fit.
        while (!blocks_.empty() &&
               kept_ + capacity > static_cast<size_t>(norva_predict_file_result_list_class::max_result_size)) {
            kept_ -= blocks_.front().first;
            blocks_.erase(blocks_.begin());
        }
        if (kept_ + capacity > static_cast<size_t>(norva_predict_file_result_list_class::max_result_size))
            return;
        kept_ += capacity;
        blocks_.emplace_back(capacity, std::move(block));
    }

private:
    std::mutex lock_;
    std::vector<std::pair<size_t, norva_buffer_ptr<uint8_t[]>>> blocks_;
    size_t kept_ = 0;
};

// The process's readers ahead: a few threads serving every predicting file in
// turn. They start with the first announced range and are joined at exit; a
// file announced after that is read only as its reader asks.
class predict_pool {
public:
    static predict_pool& get() {
        static predict_pool* pool = [] {
            predict_pool* p = new predict_pool();
            std::atexit([] { predict_pool::get().stop(); });
            return p;
        }();
        return *pool;
    }

    // The caller holds the file's lock and has seen it has work; a worker
    // takes the file no sooner than not_before.
    void post(const std::shared_ptr<norva_predict_file_shared>& s,
              std::chrono::steady_clock::time_point not_before = {}) {
        std::lock_guard<std::mutex> g(lock_);
        if (stopping_)
            return;
        if (threads_.empty()) {
            for (int i = 0; i < k_threads; ++i)
                threads_.emplace_back([this] { run(); });
        }
        s->queued = true;
        ready_.emplace_back(not_before, s);
        wake_.notify_one();
    }

    void stop() {
        std::vector<std::thread> threads;
        {
            std::lock_guard<std::mutex> g(lock_);
            stopping_ = true;
            threads.swap(threads_);
            wake_.notify_all();
        }
        for (std::thread& t : threads)
            t.join();
        std::deque<std::pair<std::chrono::steady_clock::time_point, std::shared_ptr<norva_predict_file_shared>>> left;
        {
            std::lock_guard<std::mutex> g(lock_);
            left.swap(ready_);
        }
        for (auto& waiting : left) {
            std::lock_guard<std::mutex> g(waiting.second->lock);
            waiting.second->queued = false;
        }
    }

    // Whether another file waits for a turn.
    bool others_waiting() {
        std::lock_guard<std::mutex> g(lock_);
        return !ready_.empty();
    }

private:
    static const int k_threads = 2;

    void run() {
        std::unique_lock<std::mutex> g(lock_);
        for (;;) {
            if (stopping_)
                return;
            // The first file whose time has come, else a wait for the earliest.
            const auto now = std::chrono::steady_clock::now();
            auto next = ready_.end();
            auto earliest = std::chrono::steady_clock::time_point::max();
            for (auto it = ready_.begin(); it != ready_.end(); ++it) {
                if (it->first <= now) {
                    next = it;
                    break;
                }
                earliest = std::min(earliest, it->first);
            }
            if (next == ready_.end()) {
                if (ready_.empty())
                    wake_.wait(g);
                else
                    wake_.wait_until(g, earliest);
                continue;
            }
            std::shared_ptr<norva_predict_file_shared> s = std::move(next->second);
            ready_.erase(next);
            g.unlock();
            serve(s);
            s.reset();
            g.lock();
        }
    }

    void serve(const std::shared_ptr<norva_predict_file_shared>& s);

    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::pair<std::chrono::steady_clock::time_point, std::shared_ptr<norva_predict_file_shared>>> ready_;
    std::vector<std::thread> threads_;
    bool stopping_ = false;
};

// Whether a worker should take the file now; the file's lock is held.
bool has_work(const norva_predict_file_shared& s) {
    return !s.closed && !s.busy && !s.paused && !s.reader_inside && s.readers_waiting == 0 && !s.queue.empty();
}

// Lets go of the underlying file and hands the file to the pool when work is
// left; the file's lock is held.
void release(const std::shared_ptr<norva_predict_file_shared>& s) {
    s->busy = false;
    s->idle.notify_all();
    if (!s->queued && has_work(*s))
        predict_pool::get().post(s);
}

// Waits until the underlying file is free and takes it; the lock is held.
void acquire(norva_predict_file_shared& s, std::unique_lock<std::mutex>& held) {
    if (s.busy) {
        ++s.readers_waiting;
        s.idle.wait(held, [&s] { return !s.busy; });
        --s.readers_waiting;
    }
    s.busy = true;
}

// The underlying position at the end of a read that reached the file's size.
int32_t at_end_of_file(norva_file_class* f) {
    int64_t here = f->lseek(0, SEEK_CUR);
    return here >= 0 && here == f->get_size() ? 1 : 0;
}

// Announced ranges lose the bytes [from, to): the reader has them already.
void forget_range(std::deque<std::pair<int64_t, int32_t>>& queue, int64_t from, int64_t to) {
    for (size_t i = 0; i < queue.size(); ++i) {
        const int64_t start = queue[i].first, end = queue[i].first + queue[i].second;
        if (end <= from || start >= to)
            continue;
        if (start < from && end > to) {
            queue[i].second = static_cast<int32_t>(from - start);
            queue.insert(queue.begin() + static_cast<ptrdiff_t>(i) + 1,
                         std::make_pair(to, static_cast<int32_t>(end - to)));
            return;
        }
        if (start < from) {
            queue[i].second = static_cast<int32_t>(from - start);
        } else if (end > to) {
            queue[i] = std::make_pair(to, static_cast<int32_t>(end - to));
        } else {
            queue.erase(queue.begin() + static_cast<ptrdiff_t>(i));
            --i;
        }
    }
}

void predict_pool::serve(const std::shared_ptr<norva_predict_file_shared>& s) {
    static const char name[] = "norva_predict_file_class::read_ahead";
    std::unique_lock<std::mutex> held(s->lock);
    s->queued = false;
    int64_t turn = 0;
    while (has_work(*s)) {
        if (turn >= k_turn && others_waiting()) {
            // Another file's turn: this one goes to the back of the list.
            post(s);
            return;
        }
        // The first hole of the first range, which only moves forward.
        std::pair<int64_t, int32_t>& range = s->queue.front();
        int64_t hole_position = range.first;
        int64_t hole_length = range.second;
        if (s->results.check_data_avail(&hole_position, &hole_length) == 0 || hole_length <= 0) {
            s->queue.pop_front();
            continue;
        }
        const int32_t length = static_cast<int32_t>(std::min<int64_t>(hole_length, k_piece));
        // Whatever lies before the hole is stored: the range starts there.
        range.second = static_cast<int32_t>(range.first + range.second - hole_position);
        range.first = hole_position;
        if (!s->results.has_room(length, s->passed)) {
            is_log.debug() << name << ": results full until the reader moves on" << norva_log_eol;
            s->paused = true;
            return;
        }
        s->busy = true;
        s->reading_at = hole_position;
        s->reading_end = hole_position + length;
        held.unlock();

        norva_file_class* f = s->underlying.get();
        int32_t got = -1;
        size_t capacity = 0;
        if (f->lseek(hole_position, SEEK_SET) < 0) {
            norva_log_error() << name << ": bad read, current location caused error" << norva_log_eol;
        } else {
            // Only the bytes read are ever stored or served, so the block needs no zeroing.
            norva_buffer_ptr<uint8_t[]> bytes =
                norva_predict_file_result_list_class::take_block(static_cast<size_t>(length), &capacity);
            if (!bytes) {
                norva_log_error() << name << ": unable to allocate " << length << " bytes" << norva_log_eol;
            } else {
                got = f->read(bytes.get(), length);
                if (got < 0)
                    norva_log_error() << name << ": predict request failed" << norva_log_eol;
                else if (got == 0)
                    is_log.debug() << name << ": predict called read, and read returned 0" << norva_log_eol;
                else if (s->results.add_result(std::move(bytes), capacity, hole_position, got, at_end_of_file(f)) != 0)
                    got = -1;
                else
                    is_log.debug() << name << ": predict added result offset " << hole_position << " with length "
                                   << got << norva_log_eol;
            }
        }

        held.lock();
        s->busy = false;
        s->reading_at = s->reading_end = -1;
        ++s->pieces;
        s->idle.notify_all();
        turn += length;
        if (s->closed)
            return;
        // The range may have been cut by the reader meanwhile; what was read
        // is dropped from whatever range still holds it.
        if (got > 0)
            forget_range(s->queue, hole_position, hole_position + got);
        // A short read met the file's end (or failed): nothing lies beyond it
        // to fetch for this range.
        if (got < length && !s->queue.empty() && s->queue.front().first <= hole_position + std::max(got, 0))
            s->queue.pop_front();
    }
}

}  // namespace

const int32_t norva_predict_file_result_list_class::max_result_size;

norva_predict_file_result_list_class::~norva_predict_file_result_list_class() {
    for (result_node& n : nodes_)
        predict_block_store::get().give(std::move(n.bytes), n.capacity);
}

norva_buffer_ptr<uint8_t[]> norva_predict_file_result_list_class::take_block(size_t length, size_t* capacity) {
    return predict_block_store::get().take(length, capacity);
}

int norva_predict_file_result_list_class::add_result(const void* bytes, int64_t position, int32_t length,
                                                     int32_t end_of_file) {
    static const char name[] = "norva_predict_file_result_list_class::add_result";
    if (length <= 0 || length > max_result_size || bytes == nullptr)
        return add_result(norva_buffer_ptr<uint8_t[]>(), position, length, end_of_file);
    size_t capacity = 0;
    norva_buffer_ptr<uint8_t[]> copy = take_block(static_cast<size_t>(length), &capacity);
    if (!copy) {
        norva_log_error() << name << ": unable to allocate " << length << " bytes" << norva_log_eol;
        return -1;
    }
    std::memcpy(copy.get(), bytes, static_cast<size_t>(length));
    return add_result(std::move(copy), capacity, position, length, end_of_file);
}

int norva_predict_file_result_list_class::add_result(norva_buffer_ptr<uint8_t[]> bytes, int64_t position,
                                                     int32_t length, int32_t end_of_file) {
    return add_result(std::move(bytes), length > 0 ? static_cast<size_t>(length) : 0, position, length,
                      end_of_file);
}

int norva_predict_file_result_list_class::add_result(norva_buffer_ptr<uint8_t[]> bytes, size_t capacity,
                                                     int64_t position, int32_t length, int32_t end_of_file) {
    static const char name[] = "norva_predict_file_result_list_class::add_result";
    norva_lock_guard g(lock_);
    if (length > max_result_size) {
        norva_log_info() << name << ": a read which is larger than the result buffer has been issued."
                         << "  Things are still OK." << norva_log_eol;
        return -1;
    }
    if (length <= 0 || !is_file_range(position, length) || !bytes) {
        norva_log_error() << name << ": refused a result of " << length << " bytes at " << position
                          << norva_log_eol;
        return -1;
    }
    is_log.info() << name << ": result length is " << length << ", max_result_size is " << max_result_size
                  << norva_log_eol;
    if (static_cast<int64_t>(total_) + length > max_result_size) {
        is_log.debug() << name << ": result list is too big, running clean up" << norva_log_eol;
        cleanup_result_list(length);
    }
    result_node node;
    node.position = position;
    node.length = length;
    node.end_of_file = end_of_file;
    node.capacity = capacity;
    node.bytes = std::move(bytes);
    total_ += length;
    auto it = nodes_.end();
    while (it != nodes_.begin() && std::prev(it)->position > position)
        --it;
    nodes_.insert(it, std::move(node));
    return 0;
}

void norva_predict_file_result_list_class::cleanup_result_list(int32_t length) {
    static const char name[] = "norva_predict_file_result_list_class::cleanup_result_list";
    while (static_cast<int64_t>(total_) + length > max_result_size && !nodes_.empty()) {
        int32_t n = nodes_.front().length;
        predict_block_store::get().give(std::move(nodes_.front().bytes), nodes_.front().capacity);
        nodes_.pop_front();
        total_ -= n;
        is_log.debug() << name << ": deleted results node of " << n << " bytes" << norva_log_eol;
        is_log.debug() << name << ": result size is now " << total_ << " bytes" << norva_log_eol;
    }
}

bool norva_predict_file_result_list_class::has_room(int32_t length, int64_t passed) {
    norva_lock_guard g(lock_);
    int64_t left = static_cast<int64_t>(total_) + length;
    for (auto it = nodes_.begin(); left > max_result_size && it != nodes_.end(); ++it) {
        if (it->position + it->length > passed)
            break;
        left -= it->length;
    }
    return left <= max_result_size;
}

int64_t norva_predict_file_result_list_class::stored_from(int64_t position) {
    norva_lock_guard g(lock_);
    int64_t stored = 0;
    for (const result_node& n : nodes_)
        if (n.position + n.length > position)
            stored += n.position + n.length - std::max(n.position, position);
    return stored;
}

int norva_predict_file_result_list_class::check_data_avail(int64_t* position, int64_t* length) {
    static const char name[] = "norva_predict_file_result_list_class::check_data_avail";
    norva_lock_guard g(lock_);
    int64_t p = *position;
    int64_t l = *length;
    if (!is_file_range(p, l)) {
        norva_log_error() << name << ": refused a range of " << l << " bytes at " << p << norva_log_eol;
        *length = 0;
        return 1;
    }
    is_log.debug() << name << ": checking for availability of data from offset " << p << " for a length of " << l
                   << norva_log_eol;
    for (const result_node& n : nodes_) {
        const int64_t end = n.position + n.length;
        if (n.position >= p + l)
            break;
        if (p >= end)
            continue;
        if (p < n.position) {
            l = n.position - p;
            continue;
        }
        l = p + l - end;
        if (l < 0) {
            l = 0;
            break;
        }
        p = end;
    }
    *position = p;
    *length = l;
    if (l > 0) {
        is_log.debug() << name << ": located a hole from offset " << p << " potentially for a length of " << l
                       << norva_log_eol;
        return 1;
    }
    if (l < 0) {
        norva_log_error() << name << ": fatal error, negative length.  Length cannot be negative."
                          << norva_log_eol;
        return 1;
    }
    is_log.debug() << name << ": buffered list can satisfy read" << norva_log_eol;
    return 0;
}

int32_t norva_predict_file_result_list_class::serve(void* buffer, int64_t position, int32_t length,
                                                    int32_t* end_of_file, int64_t* hole) {
    norva_lock_guard g(lock_);
    uint8_t* out = static_cast<uint8_t*>(buffer);
    int64_t c = position;
    int64_t r = length;
    *end_of_file = 0;
    *hole = 0;
    if (r <= 0 || !is_file_range(c, r))
        return 0;
    for (const result_node& n : nodes_) {
        const int64_t end = n.position + n.length;
        if (n.position > c) {
            *hole = std::min(r, n.position - c);
            return static_cast<int32_t>(c - position);
        }
        if (c < end) {
            const int64_t k = r < end - c ? r : end - c;
            std::memcpy(out + (c - position), n.bytes.get() + (c - n.position), static_cast<size_t>(k));
            c += k;
            r -= k;
            if (r == 0)
                return static_cast<int32_t>(c - position);
        }
        if (n.end_of_file) {
            *end_of_file = 1;
            return static_cast<int32_t>(c - position);
        }
    }
    *hole = r;
    return static_cast<int32_t>(c - position);
}

int norva_predict_file_result_list_class::get_data(void* buffer, int64_t position, int32_t* length) {
    if (*length == 0)
        return 0;
    int32_t end_of_file = 0;
    int64_t hole = 0;
    const int32_t served = serve(buffer, position, *length, &end_of_file, &hole);
    if (served == *length || end_of_file) {
        *length = served;
        return 0;
    }
    return DATA_NOT_AVAIL;
}

int32_t norva_predict_file_result_list_class::total_size() {
    norva_lock_guard g(lock_);
    return total_;
}

norva_predict_file_class::norva_predict_file_class(norva_file_class* underlying, int32_t close_on_exit)
    : shared_(std::make_shared<norva_predict_file_shared>()), position_(0) {
    static const char name[] = "norva_predict_file_class::norva_predict_file_class";
    shared_->underlying = underlying;
    shared_->close_on_exit = close_on_exit;
    shared_->left_at = std::chrono::steady_clock::now();
    int64_t here = underlying->lseek(0, SEEK_CUR);
    if (here < 0) {
        is_log.debug() << name << ": worker file not open, proceed as normal with current location " << position_
                       << norva_log_eol;
    } else {
        position_ = here;
        is_log.debug() << name << ": worker file already open, parent file current location updated to "
                       << position_ << norva_log_eol;
    }
}

norva_predict_file_class::~norva_predict_file_class() {
    static const char name[] = "norva_predict_file_class::~norva_predict_file_class";
    {
        // The pool may still hold the shared state; it finds it closed.
        std::unique_lock<std::mutex> held(shared_->lock);
        shared_->closed = true;
        shared_->queue.clear();
        acquire(*shared_, held);
    }
    if (shared_->close_on_exit) {
        norva_log_info() << name
                         << ": Worker has been instructed to close the file while exitting.  Closing file now."
                         << norva_log_eol;
        if (shared_->underlying->close() != 0)
            norva_log_error() << name << ": Worker cannot close file while exiting." << norva_log_eol;
    } else {
        norva_log_info() << name << ": Worker has been instructed not to close file while exitting."
                         << norva_log_eol;
    }
    // The file's count is plain: it is released here, on the owner's thread,
    // never by a worker's last hold on the shared state.
    shared_->underlying = nullptr;
}

norva_predict_file_result_list_class& norva_predict_file_class::results() { return shared_->results; }

namespace {
// Runs one call on the underlying file while no worker reads it.
template <class Call>
auto with_underlying(const std::shared_ptr<norva_predict_file_shared>& s, Call call) -> decltype(call()) {
    {
        std::unique_lock<std::mutex> held(s->lock);
        acquire(*s, held);
    }
    auto result = call();
    std::unique_lock<std::mutex> held(s->lock);
    release(s);
    return result;
}

// The reader leaves a read at passed: the results below it may go, and the
// workers may read ahead again.
void leave(const std::shared_ptr<norva_predict_file_shared>& s, int64_t passed) {
    std::lock_guard<std::mutex> held(s->lock);
    s->reader_inside = false;
    s->passed = passed;
    // A worker stopped by full results waits until half of them are read,
    // so that it is woken once for many pieces.
    if (s->paused && s->results.stored_from(passed) <= norva_predict_file_result_list_class::max_result_size / 2)
        s->paused = false;
    s->left_at = std::chrono::steady_clock::now();
    // Waking a worker costs the reader about as much as a read: a reader
    // who reads on at once is left to read for itself.
    if (!s->back_soon && !s->queued && has_work(*s))
        predict_pool::get().post(s);
}

// With the underlying file taken: reads [at, at + n) straight into out, then
// lets the file go.
int32_t read_taken(const std::shared_ptr<norva_predict_file_shared>& s, const char* name, void* out, int64_t at,
                   int32_t n) {
    norva_file_class* f = s->underlying.get();
    int32_t got = -1;
    if (f->lseek(at, SEEK_SET) < 0) {
        norva_log_error() << name << ": bad read, current location caused error" << norva_log_eol;
    } else {
        got = f->read(out, n);
        is_log.debug() << name << ": handled read directly from file" << norva_log_eol;
    }
    std::unique_lock<std::mutex> held(s->lock);
    release(s);
    return got;
}
}  // namespace

int32_t norva_predict_file_class::read(void* buffer, int32_t n) {
    static const char name[] = "norva_predict_file_class::read";
    if (n < 0 || buffer == nullptr || !is_file_range(position_, n)) {
        norva_log_error() << name << ": refused a read of " << n << " bytes at " << position_ << norva_log_eol;
        return -1;
    }
    std::shared_ptr<norva_predict_file_shared>& s = shared_;
    {
        // Reads that follow each other closely leave a worker nothing to do
        // between them: it reads ahead only while the reader is away.
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard<std::mutex> held(s->lock);
        s->reader_inside = true;
        s->back_soon = now - s->left_at < std::chrono::microseconds(k_back_soon_us);
    }
    uint8_t* out = static_cast<uint8_t*>(buffer);
    const int64_t start = position_;
    int64_t at = start;
    int32_t left = n;
    if (n > norva_predict_file_result_list_class::max_result_size) {
        is_log.debug() << name
                       << ": length is larger than buffer size, by-pass buffer and read directly from the "
                          "worker file"
                       << norva_log_eol;
        {
            std::unique_lock<std::mutex> held(s->lock);
            acquire(*s, held);
            forget_range(s->queue, at, at + n);
        }
        const int32_t got = read_taken(s, name, out, at, n);
        if (got < 0) {
            leave(s, position_);
            return got;
        }
        at += got;
        left = 0;
    }
    while (left > 0) {
        int32_t end_of_file = 0;
        int64_t hole = 0;
        const int32_t served = s->results.serve(out + (at - start), at, left, &end_of_file, &hole);
        at += served;
        left -= served;
        if (left == 0 || end_of_file)
            break;
        {
            std::unique_lock<std::mutex> held(s->lock);
            if (s->busy && s->reading_at <= at && at < s->reading_end) {
                // A worker is fetching these very bytes: wait for its piece
                // and look again, while it goes on to the next.
                const uint64_t seen = s->pieces.load();
                held.unlock();
                // A piece takes about as long as a wake: look for it a while first.
                const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(k_spin_us);
                // No yield: on a busy machine it gives the processor away for
                // far longer than the piece takes.
                while (s->pieces.load() == seen && std::chrono::steady_clock::now() < until)
                    cpu_relax();
                held.lock();
                s->idle.wait(held, [&s, seen] { return s->pieces.load() != seen; });
                continue;
            }
            if (s->busy) {
                ++s->readers_waiting;
                s->idle.wait(held, [&s] { return !s->busy; });
                --s->readers_waiting;
                int64_t p = at, l = hole;
                if (s->results.check_data_avail(&p, &l) != 0 && p == at) {
                    // Still missing: take the file before a worker does.
                    s->busy = true;
                    forget_range(s->queue, at, at + hole);
                } else {
                    if (!s->queued && has_work(*s))
                        predict_pool::get().post(s);
                    continue;
                }
            } else {
                s->busy = true;
                forget_range(s->queue, at, at + hole);
            }
        }
        // Nobody has these bytes: they go straight into the caller's buffer.
        const int32_t got = read_taken(s, name, out + (at - start), at, static_cast<int32_t>(hole));
        if (got < 0) {
            leave(s, position_);
            return -1;
        }
        at += got;
        left -= got;
        if (got < hole)
            break;
    }
    position_ = at;
    leave(s, at);
    return static_cast<int32_t>(at - start);
}

int32_t norva_predict_file_class::write(const void*, int32_t) { return -1; }

int32_t norva_predict_file_class::close() {
    {
        // Nothing announced is read from a closed file.
        std::lock_guard<std::mutex> held(shared_->lock);
        shared_->queue.clear();
    }
    return with_underlying(shared_, [this] { return shared_->underlying->close(); });
}

int32_t norva_predict_file_class::tickle(int32_t option, int32_t value) {
    return with_underlying(shared_, [&] { return shared_->underlying->tickle(option, value); });
}

int32_t norva_predict_file_class::open(const char* path, int32_t flags, int32_t mode) {
    return with_underlying(shared_, [&] { return shared_->underlying->open(path, flags, mode); });
}

int64_t norva_predict_file_class::get_size() {
    return with_underlying(shared_, [this] { return shared_->underlying->get_size(); });
}

int64_t norva_predict_file_class::get_last_access() {
    return with_underlying(shared_, [this] { return shared_->underlying->get_last_access(); });
}

int64_t norva_predict_file_class::get_last_modification() {
    return with_underlying(shared_, [this] { return shared_->underlying->get_last_modification(); });
}

int64_t norva_predict_file_class::lseek(int64_t offset, int32_t origin) {
    int64_t base;
    switch (origin) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = position_; break;
    case SEEK_END: base = get_size(); break;
    default: return -1;
    }
    int64_t next;
    if (base < 0 || __builtin_add_overflow(base, offset, &next))
        return -1;
    // A read from a negative position would reach before the file.
    if (next < 0)
        return -1;
    position_ = next;
    return position_;
}

int32_t norva_predict_file_class::truncate(int64_t) { return -1; }

void norva_predict_file_class::predict(int64_t position, int32_t length) {
    static const char name[] = "norva_predict_file_class::predict";
    if (length <= 0 || !is_file_range(position, length)) {
        norva_log_error() << name << ": refused a range of " << length << " bytes at " << position << norva_log_eol;
        return;
    }
    std::shared_ptr<norva_predict_file_shared>& s = shared_;
    int32_t local;
    bool follows;
    {
        std::lock_guard<std::mutex> held(s->lock);
        if (s->closed)
            return;
        local = s->local;
        follows = position == (s->announced_end < 0 ? position_ : s->announced_end);
        s->announced_end = position + length;
    }
    if (local < 0)
        local = with_underlying(s, [&] { return s->underlying->system_reads_ahead(); }) ? 1 : 0;
    // A range that does not go on from the last (or from the reader) is
    // beyond the system's own read-ahead: its start is asked for, and the
    // system's read-ahead carries on from there as the reader goes forward.
    if (local == 1 && !follows)
        with_underlying(s, [&] { return s->underlying->will_need(position, std::min(length, k_piece)); });
    std::lock_guard<std::mutex> held(s->lock);
    s->local = local;
    if (local == 1 || s->closed)
        return;
    s->queue.emplace_back(position, length);
    // A reader that reads at once after announcing reads for itself; the
    // worker starts once it could be of use.
    if (!s->queued && has_work(*s))
        predict_pool::get().post(s, s->left_at + std::chrono::microseconds(k_back_soon_us));
}
