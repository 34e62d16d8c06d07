#include "imaging/server/norva_predict_file.h"

#include <cstdint>
#include <cstring>

#include "base/norva_log.h"
#include "imaging/pixels/is_log.h"

namespace {
// Seeks never reach the worker (the position is the client's own) and
// truncation is refused where it is asked.
enum {
    REQUEST_NONE = 0,
    REQUEST_OPEN = 1,
    REQUEST_GET_SIZE = 2,
    REQUEST_GET_LAST_ACCESS = 3,
    REQUEST_GET_LAST_MODIFICATION = 4,
    REQUEST_TICKLE = 7,
    REQUEST_READ = 8,
    REQUEST_CLOSE = 10,
};
}  // namespace

// What the client and the worker share. The worker thread deletes itself after
// its shutdown, possibly after the client is gone, so both hold this.
struct norva_predict_file_shared {
    norva_predict_file_shared() : request_lock(1), result_lock(1), queue_lock(1), request_signal(0), done_signal(0),
                                  exit_signal(0), stop_lock(1) {}

    norva_ref_ptr<norva_file_class> underlying;
    norva_semaphore_class request_lock;
    int32_t code = REQUEST_NONE;
    const char* path = nullptr;
    int32_t int_a = 0;
    int32_t int_b = 0;
    int64_t offset = 0;
    void* buffer = nullptr;
    norva_semaphore_class result_lock;
    int64_t result = -1;
    norva_semaphore_class queue_lock;
    std::deque<std::pair<int64_t, int32_t>> queue;
    norva_predict_file_result_list_class results;
    norva_semaphore_class request_signal;
    norva_semaphore_class done_signal;
    norva_semaphore_class exit_signal;
    norva_semaphore_class stop_lock;
    int32_t stop = 0;
    int32_t close_on_exit = 0;

    int32_t stopping() {
        norva_lock_guard g(stop_lock);
        return stop;
    }
    void answer(int64_t value) {
        {
            norva_lock_guard g(result_lock);
            result = value;
        }
        done_signal.signal();
    }
};

namespace {

class norva_predict_file_worker_task : public norva_thread_class {
public:
    explicit norva_predict_file_worker_task(std::shared_ptr<norva_predict_file_shared> shared)
        : norva_thread_class(0), s_(std::move(shared)) {}

    void main() override {
        while (s_->stopping() == 0) {
            s_->request_signal.wait();
            int32_t code;
            {
                norva_lock_guard g(s_->request_lock);
                code = s_->code;
                s_->code = REQUEST_NONE;
            }
            handle_request(code);
            if (s_->stopping() != 0)
                break;
            handle_one_prediction();
        }
    }

    void shutdown(norva_thread_class*) override {
        static const char name[] = "norva_predict_file_worker_task::shutdown";
        if (s_->close_on_exit) {
            norva_log_info() << name
                             << ": Worker has been instructed to close the file while exitting.  Closing file now."
                             << norva_log_eol;
            if (s_->underlying->close() != 0)
                norva_log_error() << name << ": Worker cannot close file while exiting." << norva_log_eol;
        } else {
            norva_log_info() << name << ": Worker has been instructed not to close file while exitting."
                             << norva_log_eol;
        }
        s_->exit_signal.signal();
    }

private:
    // The underlying position at the end of a read that reached the file's size.
    int32_t at_end_of_file() {
        int64_t here = s_->underlying->lseek(0, SEEK_CUR);
        return here >= 0 && here == s_->underlying->get_size() ? 1 : 0;
    }

    // Reads [position, position + length) into a fresh buffer and stores it:
    // the count read, 0 at the end of the file, -1 on a failed seek or read,
    // -2 when the result could not be stored.
    int32_t read_hole(const char* name, int64_t position, int32_t length) {
        if (s_->underlying->lseek(position, SEEK_SET) < 0) {
            norva_log_error() << name << ": bad read, current location caused error" << norva_log_eol;
            return -1;
        }
        // Only the bytes read are ever stored or served, so the block needs no zeroing.
        norva_buffer_ptr<uint8_t[]> bytes = norva_alloc_buffer<uint8_t>(static_cast<size_t>(length));
        if (!bytes) {
            norva_log_error() << name << ": unable to allocate " << length << " bytes" << norva_log_eol;
            return -2;
        }
        int32_t got = s_->underlying->read(bytes.get(), length);
        if (got < 0) {
            norva_log_error() << name << ": predict request failed" << norva_log_eol;
            return -1;
        }
        if (got == 0)
            return 0;
        if (s_->results.add_result(std::move(bytes), position, got, at_end_of_file()) != 0)
            return -2;
        return got;
    }

    // Whether a hole remains, leaving it in *position and *length for the next
    // check of the loops (which repeat the same question).
    bool peek_hole(int64_t* position, int64_t* length) {
        int64_t p = *position, l = *length;
        if (s_->results.check_data_avail(&p, &l) == 0 || l <= 0)
            return false;
        *position = p;
        *length = l;
        return true;
    }

    int64_t read_directly(const char* name, void* buffer, int64_t position, int32_t length) {
        if (s_->underlying->lseek(position, SEEK_SET) < 0) {
            norva_log_error() << name << ": bad read, current location caused error" << norva_log_eol;
            return -1;
        }
        int32_t got = s_->underlying->read(buffer, length);
        is_log.debug() << name << ": handled read directly from file" << norva_log_eol;
        return got;
    }

    void handle_read() {
        static const char name[] = "norva_predict_file_worker_task::handle_read";
        void* buffer;
        int64_t position;
        int32_t length;
        {
            norva_lock_guard g(s_->request_lock);
            buffer = s_->buffer;
            position = s_->offset;
            length = s_->int_a;
        }
        is_log.debug() << name << ": got a read request for offset " << position << " length " << length
                       << norva_log_eol;
        if (length > norva_predict_file_result_list_class::max_result_size) {
            is_log.debug() << name
                           << ": length is larger than buffer size, by-pass buffer and read directly from the "
                              "worker file"
                           << norva_log_eol;
            s_->answer(read_directly(name, buffer, position, length));
            return;
        }
        int64_t hole_position = position;
        int64_t hole_length = length;
        while (s_->results.check_data_avail(&hole_position, &hole_length) != 0 && hole_length > 0) {
            int32_t got = read_hole(name, hole_position, static_cast<int32_t>(hole_length));
            if (got == -1) {
                s_->answer(-1);
                return;
            }
            if (got <= 0)
                break;
            // Storing a hole may drop an earlier one under the cap; go on only
            // while the holes move forward.
            const int64_t last = hole_position;
            hole_position = position;
            hole_length = length;
            if (peek_hole(&hole_position, &hole_length) && hole_position <= last)
                break;
        }
        int32_t served = length;
        if (s_->results.get_data(buffer, position, &served) == 0) {
            is_log.debug() << name << ": read was OK" << norva_log_eol;
            s_->answer(served);
            return;
        }
        norva_log_error() << name << ": get_data returns DATA_NOT_AVAIL, "
                          << " cause is result list is too small." << norva_log_eol;
        s_->answer(read_directly(name, buffer, position, length));
    }

    void handle_request(int32_t code) {
        static const char name[] = "norva_predict_file_worker_task::main";
        norva_file_class* f = s_->underlying.get();
        switch (code) {
        case REQUEST_NONE: return;
        case REQUEST_OPEN: s_->answer(f->open(s_->path, s_->int_a, s_->int_b)); return;
        case REQUEST_GET_SIZE: s_->answer(f->get_size()); return;
        case REQUEST_GET_LAST_ACCESS: s_->answer(f->get_last_access()); return;
        case REQUEST_GET_LAST_MODIFICATION: s_->answer(f->get_last_modification()); return;
        case REQUEST_TICKLE: s_->answer(f->tickle(s_->int_a, s_->int_b)); return;
        case REQUEST_READ: handle_read(); return;
        case REQUEST_CLOSE: s_->answer(f->close()); return;
        default:
            norva_log_error() << name << ": bad request type parameter passed to worker thread." << norva_log_eol;
            s_->answer(-1);
            return;
        }
    }

    void handle_one_prediction() {
        static const char name[] = "norva_predict_file_worker_task::handle_predict";
        std::pair<int64_t, int32_t> range;
        {
            norva_lock_guard g(s_->queue_lock);
            if (s_->queue.empty())
                return;
            range = s_->queue.front();
            s_->queue.pop_front();
        }
        int64_t hole_position = range.first;
        int64_t hole_length = range.second;
        while (s_->results.check_data_avail(&hole_position, &hole_length) != 0 && hole_length > 0) {
            is_log.debug() << name << ": handle predict: seeking to " << hole_position << norva_log_eol;
            // Holes larger than the whole cap could never be stored.
            int32_t length = static_cast<int32_t>(
                hole_length > norva_predict_file_result_list_class::max_result_size
                    ? norva_predict_file_result_list_class::max_result_size
                    : hole_length);
            int32_t got = read_hole(name, hole_position, length);
            if (got == 0)
                is_log.debug() << name << ": predict called read, and read returned 0" << norva_log_eol;
            if (got <= 0)
                return;
            is_log.debug() << name << ": predict added result offset " << hole_position << " with length " << got
                           << norva_log_eol;
            // A short read met the file's end: nothing lies beyond it to fetch.
            if (got < length)
                return;
            const int64_t last = hole_position;
            hole_position = range.first;
            hole_length = range.second;
            if (peek_hole(&hole_position, &hole_length) && hole_position <= last)
                return;
        }
    }

    std::shared_ptr<norva_predict_file_shared> s_;
};

// Whether [position, position + length) is a range of the file: neither end
// negative and the end representable.
bool is_file_range(int64_t position, int64_t length) {
    return position >= 0 && length >= 0 && position <= INT64_MAX - length;
}

}  // namespace

int norva_predict_file_result_list_class::add_result(const void* bytes, int64_t position, int32_t length,
                                                     int32_t end_of_file) {
    static const char name[] = "norva_predict_file_result_list_class::add_result";
    if (length <= 0 || length > max_result_size || bytes == nullptr)
        return add_result(norva_buffer_ptr<uint8_t[]>(), position, length, end_of_file);
    norva_buffer_ptr<uint8_t[]> copy = norva_alloc_buffer<uint8_t>(static_cast<size_t>(length));
    if (!copy) {
        norva_log_error() << name << ": unable to allocate " << length << " bytes" << norva_log_eol;
        return -1;
    }
    std::memcpy(copy.get(), bytes, static_cast<size_t>(length));
    return add_result(std::move(copy), position, length, end_of_file);
}

int norva_predict_file_result_list_class::add_result(norva_buffer_ptr<uint8_t[]> bytes, int64_t position,
                                                     int32_t length, int32_t end_of_file) {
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
    node.bytes = std::move(bytes);
    total_ += length;
    auto it = nodes_.begin();
    while (it != nodes_.end() && it->position <= position)
        ++it;
    nodes_.insert(it, std::move(node));
    return 0;
}

void norva_predict_file_result_list_class::cleanup_result_list(int32_t length) {
    static const char name[] = "norva_predict_file_result_list_class::cleanup_result_list";
    while (static_cast<int64_t>(total_) + length > max_result_size && !nodes_.empty()) {
        int32_t n = nodes_.front().length;
        nodes_.pop_front();
        total_ -= n;
        is_log.debug() << name << ": deleted results node of " << n << " bytes" << norva_log_eol;
        is_log.debug() << name << ": result size is now " << total_ << " bytes" << norva_log_eol;
    }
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
        is_log.debug() << name << ": range of buffered list entry starts at " << n.position << " and is of length "
                       << n.length << norva_log_eol;
        const int64_t end = n.position + n.length;
        if (n.position >= p + l) {
            is_log.debug() << name << ": disjoint with entry in back, on a sorted list, we isolated a hole, done"
                           << norva_log_eol;
            break;
        }
        if (p >= end) {
            is_log.debug() << name << ": disjoint with entry in front, on a sorted list, keep going"
                           << norva_log_eol;
            continue;
        }
        if (p < n.position) {
            is_log.debug() << name << ": intersection with entry in back" << norva_log_eol;
            l = n.position - p;
            continue;
        }
        is_log.debug() << name << ": intersection with entry in front" << norva_log_eol;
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

int norva_predict_file_result_list_class::get_data(void* buffer, int64_t position, int32_t* length) {
    norva_lock_guard g(lock_);
    uint8_t* out = static_cast<uint8_t*>(buffer);
    int64_t c = position;
    int64_t r = *length;
    if (r <= 0 || !is_file_range(c, r))
        return r == 0 ? 0 : DATA_NOT_AVAIL;
    for (const result_node& n : nodes_) {
        const int64_t end = n.position + n.length;
        if (n.position >= c + r)
            return DATA_NOT_AVAIL;
        if (c < end) {
            if (c < n.position)
                return DATA_NOT_AVAIL;
            const int64_t k = r < end - c ? r : end - c;
            std::memcpy(out + (c - position), n.bytes.get() + (c - n.position), static_cast<size_t>(k));
            c += k;
            r -= k;
            if (r == 0)
                return 0;
            if (n.end_of_file) {
                *length -= static_cast<int32_t>(r);
                return 0;
            }
        } else if (n.end_of_file) {
            *length -= static_cast<int32_t>(r);
            return 0;
        }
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
    int64_t here = underlying->lseek(0, SEEK_CUR);
    if (here < 0) {
        is_log.debug() << name << ": worker file not open, proceed as normal with current location " << position_
                       << norva_log_eol;
    } else {
        position_ = here;
        is_log.debug() << name << ": worker file already open, parent file current location updated to "
                       << position_ << norva_log_eol;
    }
    (new norva_predict_file_worker_task(shared_))->start();
}

norva_predict_file_class::~norva_predict_file_class() {
    {
        norva_lock_guard g(shared_->stop_lock);
        shared_->stop = 1;
    }
    shared_->request_signal.signal();
    shared_->exit_signal.wait();
    // The file's count is plain: it is released here, on the owner's thread,
    // never by the worker's last hold on the shared state.
    shared_->underlying = nullptr;
}

norva_predict_file_result_list_class& norva_predict_file_class::results() { return shared_->results; }

int64_t norva_predict_file_class::forward(int32_t code) {
    {
        norva_lock_guard g(shared_->request_lock);
        shared_->code = code;
    }
    shared_->request_signal.signal();
    shared_->done_signal.wait();
    norva_lock_guard g(shared_->result_lock);
    return shared_->result;
}

int32_t norva_predict_file_class::read(void* buffer, int32_t n) {
    static const char name[] = "norva_predict_file_class::read";
    if (n < 0 || buffer == nullptr || !is_file_range(position_, n)) {
        norva_log_error() << name << ": refused a read of " << n << " bytes at " << position_ << norva_log_eol;
        return -1;
    }
    int32_t served = n;
    if (shared_->results.get_data(buffer, position_, &served) == 0) {
        position_ += served;
        return served;
    }
    {
        norva_lock_guard g(shared_->request_lock);
        shared_->buffer = buffer;
        shared_->offset = position_;
        shared_->int_a = n;
    }
    int64_t got = forward(REQUEST_READ);
    if (got > 0)
        position_ += got;
    return static_cast<int32_t>(got);
}

int32_t norva_predict_file_class::write(const void*, int32_t) { return -1; }

int32_t norva_predict_file_class::close() { return static_cast<int32_t>(forward(REQUEST_CLOSE)); }

int32_t norva_predict_file_class::tickle(int32_t option, int32_t value) {
    {
        norva_lock_guard g(shared_->request_lock);
        shared_->int_a = option;
        shared_->int_b = value;
    }
    return static_cast<int32_t>(forward(REQUEST_TICKLE));
}

int32_t norva_predict_file_class::open(const char* path, int32_t flags, int32_t mode) {
    {
        norva_lock_guard g(shared_->request_lock);
        shared_->path = path;
        shared_->int_a = flags;
        shared_->int_b = mode;
    }
    return static_cast<int32_t>(forward(REQUEST_OPEN));
}

int64_t norva_predict_file_class::get_size() { return forward(REQUEST_GET_SIZE); }
int64_t norva_predict_file_class::get_last_access() { return forward(REQUEST_GET_LAST_ACCESS); }
int64_t norva_predict_file_class::get_last_modification() { return forward(REQUEST_GET_LAST_MODIFICATION); }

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
    {
        norva_lock_guard g(shared_->queue_lock);
        shared_->queue.emplace_back(position, length);
    }
    shared_->request_signal.signal();
}
