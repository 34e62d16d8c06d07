/*
 * Serves reads of a remote file from one memory block that mirrors a contiguous stretch of it,
 * from buffer_start_ up to but not including buffer_end_. open fills the block and records that
 * range; read and actual_read compare it with position_ and then copy, refill or bypass the block.
 * lseek only moves position_, so correct reads depend on the range staying true to the block's
 * contents. For that reason the range is cut or emptied where the block shrinks or may have been
 * overwritten. Reads are capped at the size that open reported.
 */
#include "platform/norva_kavro_file.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

norva_log_category_class kavro_file_log("kavro_file_log", NORVA_LOG_AUDIT, NORVA_LOG_AUDIT);

// buffer_size_ is worked out from buffer_, which relies on the header declaring buffer_ first,
// since members are initialised in declaration order. If the allocation gives null the size is 0,
// and reads then bypass the block.
norva_kavro_file_class::norva_kavro_file_class(norva_kavro_client_class* client)
    : client_(client),
      handle_(-1),
      position_(0),
      size_(-1),
      last_access_(0),
      last_modification_(0),
      buffer_(norva_alloc_buffer<uint8_t>(default_buffer_size)),
      buffer_size_(buffer_ ? default_buffer_size : 0),
      buffer_start_(0),
      buffer_end_(0) {}

norva_kavro_file_class::~norva_kavro_file_class() {
    // Tests the handle first because actual_close on a closed file would log an error through
    // is_open.
    if (handle_ != -1) actual_close();
}

bool norva_kavro_file_class::is_open(const char* name) {
    if (handle_ != -1) return true;
    norva_log_error() << name << ": File not open" << norva_log_eol;
    return false;
}

// Both readers take 0 to mean that all count bytes have arrived. The casts lose nothing, as offset
// and count stay within size_, itself an int32_t.
int32_t norva_kavro_file_class::fetch(uint32_t offset, uint32_t count, void* destination) {
    return client_->read_file(handle_, static_cast<int32_t>(offset), static_cast<int32_t>(count), destination);
}

// A known option returns 0 even when the block could not be resized, or when the start offset was
// ignored because the file is open.
int32_t norva_kavro_file_class::tickle(int32_t option, int32_t value) {
    if (option == KAVRO_OPTION_BUFFER_SIZE) {
        if (value < 0) return -1;
        // The block keeps its bytes, as far as they fit.
        void* grown = std::realloc(buffer_.get(), static_cast<size_t>(value > 0 ? value : 1));
        // realloc has already dealt with the old block, so buffer_ gives it up before taking the
        // new one, or it would be freed twice. A size of 0 is requested as 1 because realloc with
        // 0 may free the block and return null.
        if (grown) {
            buffer_.release();
            buffer_.reset(static_cast<uint8_t*>(grown));
            buffer_size_ = value;
        } else {
            // The old block survives a failed realloc, but with size 0 it is no longer used: the
            // range becomes empty below and reads go directly to the server until a later resize
            // works.
            buffer_size_ = 0;
            buffer_start_ = 0;
        }
        // Cuts the range to what a smaller block still holds: bytes 1000 to 5000 in a block shrunk
        // to 1024 become 1000 to 2024.
        if (buffer_start_ + static_cast<uint32_t>(buffer_size_) < buffer_end_)
            buffer_end_ = buffer_start_ + static_cast<uint32_t>(buffer_size_);
        return 0;
    }
    if (option == KAVRO_OPTION_START_OFFSET) {
        if (handle_ == -1) position_ = static_cast<uint32_t>(value);
        return 0;
    }
    return -1;
}

// The first fill starts at position_, as left by tickle or by an earlier close. A failed open does
// not change it, so a retry asks for the same offset.
int32_t norva_kavro_file_class::open(const char* path, int32_t flags, int32_t mode) {
    static const char name[] = "norva_kavro_file_class::open";
    (void)mode;
    if (handle_ != -1) {
        norva_log_error() << name << ": File ALREADY open" << norva_log_eol;
        return -1;
    }
    if (flags & (port::crt_o_wronly | port::crt_o_rdwr))
        norva_log_debug() << name << ": Warning file will be readonly despite flags " << flags << norva_log_eol;
    // Carries the block's capacity into open_file and comes back as the number of bytes placed
    // there. Start offset 1000 and a returned count of 131072 give the range 1000 to 132072.
    int32_t count = buffer_size_;
    int32_t handle = -1;
    const int32_t rc = client_->open_file(path, &handle, &size_, &last_access_, &last_modification_, buffer_.get(),
                                          &count, static_cast<int32_t>(position_));
    if (rc != 0) {
        norva_log_error() << name << ": Error opening path " << (path ? path : "") << norva_log_eol;
        handle_ = -1;
        buffer_start_ = buffer_end_ = 0;
        return rc;
    }
    handle_ = handle;
    buffer_start_ = position_;
    buffer_end_ = position_ + static_cast<uint32_t>(count);
    if (size_ > 0 && buffer_end_ > static_cast<uint32_t>(size_)) {
        buffer_end_ = static_cast<uint32_t>(size_);
        norva_log_error() << name << ": internal error in program logic, contact service" << norva_log_eol;
    }
    if (norva_log_debug().live())
        norva_log_debug() << name << ": file \"" << (path ? path : "") << "\" has been opened, size " << size_
                          << ", time modified " << last_modification_ << ", time accessed " << last_access_
                          << ", buffered up " << count << " bytes starting at offset " << buffer_start_
                          << ", last byte buffered starts at offset " << static_cast<int64_t>(buffer_end_) - 1
                          << norva_log_eol;
    // Done after buffer_start_ was taken from position_, because the buffered bytes still begin at
    // the old offset.
    if (flags & port::crt_o_append) position_ = static_cast<uint32_t>(size_);
    return 0;
}

// Copies what the buffer holds, then gets the rest with at most one fetch. position_ advances only
// over delivered bytes, so after a failed fetch the caller receives the length of the prefix and
// can carry on from there.
int32_t norva_kavro_file_class::read(void* destination, int32_t count) {
    static const char name[] = "norva_kavro_file_class::read";
    if (!is_open(name)) return -1;
    if (count < 0) return -1;
    const uint32_t size = size_ > 0 ? static_cast<uint32_t>(size_) : 0;
    // At position 900 of a 1000-byte file, a request for 500 becomes 100. The cap also keeps
    // position_ + len within size_, so the unsigned sum cannot wrap.
    uint32_t len = std::min(static_cast<uint32_t>(count), position_ < size ? size - position_ : 0u);
    if (len == 0) return 0;
    uint8_t* out = static_cast<uint8_t*>(destination);
    const uint32_t buffer_size = static_cast<uint32_t>(buffer_size_);
    const uint32_t half = buffer_size / 2;

    if (buffer_start_ <= position_ && position_ + len <= buffer_end_) {
        kavro_file_log.info() << name << ": (1/6) read area is contained in buffered area" << norva_log_eol;
        std::memcpy(out, buffer_.get() + (position_ - buffer_start_), len);
        position_ += len;
        return static_cast<int32_t>(len);
    }
    uint32_t k = 0;
    if (buffer_start_ <= position_ && position_ < buffer_end_) {
        kavro_file_log.info() << name << ": (2/6) prefix of read area is contained in buffered area"
                              << norva_log_eol;
        // A full hit was ruled out above, so k is the whole tail of the buffer and position_ ends
        // up equal to buffer_end_.
        k = std::min(buffer_end_ - position_, len);
        std::memcpy(out, buffer_.get() + (position_ - buffer_start_), k);
        out += k;
        position_ += k;
        len -= k;
    }
    int32_t rc;
    // position_ can only equal buffer_end_ here, since a smaller one inside the range was moved up
    // by the prefix copy. buffer_start_ < position_ then rules out an empty buffer.
    if (len < half && buffer_start_ < position_ && position_ <= buffer_end_) {
        kavro_file_log.info() << name
                              << ": (3/6) read area is less than 1/2 buffer size and contiguous with the end of the "
                                 "buffered area"
                              << norva_log_eol;
        // Never less than len, which is below half and within the file, so the copy after the
        // fetch is fully covered.
        const uint32_t g = std::min(half, size - position_);
        if (buffer_end_ + g > buffer_start_ + buffer_size) {
            kavro_file_log.info() << name << ": (4/6) buffer more than 1/2 full, making room" << norva_log_eol;
            // With a block of 131072 holding 0 to 131072 and g at 65536, start is 65536: the newer
            // half moves to the front, the fetch fills the rest, and the range becomes 65536 to
            // 196608.
            const uint32_t start = buffer_end_ + g - buffer_size;
            std::memmove(buffer_.get(), buffer_.get() + (start - buffer_start_), buffer_end_ - start);
            buffer_start_ = start;
        }
        rc = fetch(buffer_end_, g, buffer_.get() + (buffer_end_ - buffer_start_));
        if (rc == 0) {
            buffer_end_ += g;
            std::memcpy(out, buffer_.get() + (position_ - buffer_start_), len);
            position_ += len;
            return static_cast<int32_t>(k + len);
        }
    } else if (len <= buffer_size) {
        kavro_file_log.info() << name
                              << ": (5/6) read area may or may not be contiguous with the end of buffered area, but "
                                 "will fit in the buffer"
                              << norva_log_eol;
        // The fetch overwrites the block from its first byte, so the range is emptied beforehand;
        // a failure then cannot leave old offsets attached to new bytes.
        buffer_start_ = buffer_end_ = position_;
        const uint32_t g = std::min(buffer_size, size - position_);
        rc = fetch(position_, g, buffer_.get());
        if (rc == 0) {
            buffer_end_ = position_ + g;
            std::memcpy(out, buffer_.get(), len);
            position_ += len;
            return static_cast<int32_t>(k + len);
        }
    } else {
        kavro_file_log.info() << name
                              << ": (6/6) read area is not contiguous with the end of buffered area, and too big"
                              << norva_log_eol;
        // Reads straight into the caller's memory, so the block and its range stay usable for a
        // later seek back.
        rc = fetch(position_, len, out);
        if (rc == 0) {
            position_ += len;
            return static_cast<int32_t>(k + len);
        }
    }
    norva_log_error() << name << ": Unable to read from connection" << norva_log_eol;
    return k > 0 ? static_cast<int32_t>(k) : -1;
}

// Unlike read, this never joins buffered and fetched bytes: a request not wholly buffered is
// fetched anew from position_, and a failure gives -1 with the position unmoved.
int32_t norva_kavro_file_class::actual_read(void* destination, int32_t count) {
    static const char name[] = "norva_kavro_file_class::actual_read";
    if (!is_open(name)) return -1;
    if (count < 0) return -1;
    const uint32_t size = size_ > 0 ? static_cast<uint32_t>(size_) : 0;
    const uint32_t len = std::min(static_cast<uint32_t>(count), position_ < size ? size - position_ : 0u);
    if (len == 0) return 0;
    const uint32_t buffer_size = static_cast<uint32_t>(buffer_size_);
    if (buffer_start_ <= position_ && position_ + len <= buffer_end_) {
        std::memcpy(destination, buffer_.get() + (position_ - buffer_start_), len);
    } else if (len < buffer_size) {
        const uint32_t g = std::min(buffer_size, size - position_);
        if (fetch(position_, g, buffer_.get()) != 0) {
            buffer_start_ = buffer_end_ = 0;
            return -1;
        }
        buffer_start_ = position_;
        buffer_end_ = position_ + g;
        std::memcpy(destination, buffer_.get(), len);
    } else if (fetch(position_, len, destination) != 0) {
        return -1;
    }
    position_ += len;
    return static_cast<int32_t>(len);
}

int32_t norva_kavro_file_class::write(const void* data, int32_t count) {
    static const char name[] = "norva_kavro_file_class::write";
    (void)data;
    (void)count;
    // is_open reports a closed file itself, so exactly one message is logged in either case.
    if (is_open(name)) norva_log_error() << name << ": Writes not allowed" << norva_log_eol;
    return -1;
}

int32_t norva_kavro_file_class::actual_write(const void* data, int32_t count) {
    static const char name[] = "norva_kavro_file_class::actual_write";
    (void)data;
    (void)count;
    if (is_open(name)) norva_log_error() << name << ": Writes not allowed" << norva_log_eol;
    return -1;
}

int32_t norva_kavro_file_class::truncate(int64_t length) {
    static const char name[] = "norva_kavro_file_class::truncate";
    (void)length;
    if (is_open(name)) norva_log_error() << name << ": Illegal operation on KAVRO file" << norva_log_eol;
    return -1;
}

int32_t norva_kavro_file_class::close_on_server(const char* name) {
    const int32_t rc = client_->close_file(handle_);
    if (rc != 0) {
        norva_log_error() << name << ": Unable to close on connection" << norva_log_eol;
        return rc;
    }
    handle_ = -1;
    return 0;
}

int32_t norva_kavro_file_class::close() {
    static const char name[] = "norva_kavro_file_class::close";
    if (!is_open(name)) return 0;
    // Emptied even if the server then refuses the close, so later reads on the still open file
    // fetch again. position_ stays, and a reopen starts from it.
    buffer_start_ = buffer_end_ = 0;
    return close_on_server(name);
}

int32_t norva_kavro_file_class::actual_close() {
    static const char name[] = "norva_kavro_file_class::actual_close";
    if (!is_open(name)) return 0;
    position_ = 0;
    return close_on_server(name);
}

int32_t norva_kavro_file_class::enable_nbio() {
    static const char name[] = "norva_kavro_file_class::enable_nbio";
    return is_open(name) ? 0 : -1;
}

int32_t norva_kavro_file_class::disable_nbio() {
    static const char name[] = "norva_kavro_file_class::disable_nbio";
    return is_open(name) ? 0 : -1;
}

int64_t norva_kavro_file_class::get_size() {
    static const char name[] = "norva_kavro_file_class::get_size";
    return is_open(name) ? size_ : -1;
}

int64_t norva_kavro_file_class::get_last_access() {
    static const char name[] = "norva_kavro_file_class::get_last_access";
    return is_open(name) ? last_access_ : 0;
}

int64_t norva_kavro_file_class::get_last_modification() {
    static const char name[] = "norva_kavro_file_class::get_last_modification";
    return is_open(name) ? last_modification_ : -1;
}

// Makes no server request; the next read finds out whether the target is buffered. With size 1000
// and position 200, origin 1 and offset -300 give -100, raised to 0; origin 2 and offset 50 give
// 1050, lowered to 1000.
int64_t norva_kavro_file_class::lseek(int64_t offset, int32_t origin) {
    static const char name[] = "norva_kavro_file_class::lseek";
    if (!is_open(name)) return -1;
    const int64_t size = size_ > 0 ? size_ : 0;
    int64_t target = origin == 0 ? offset : (origin == 1 ? static_cast<int64_t>(position_) : size) + offset;
    // Before the start is the start, from every origin.
    if (target < 0) target = 0;
    if (target > size) target = size;
    position_ = static_cast<uint32_t>(target);
    return target;
}
