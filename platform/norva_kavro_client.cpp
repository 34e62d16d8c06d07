/*
 * Talks to a remote file server over one TCP connection, sending tagged requests and sorting the
 * replies by their tags. Under the class lock a request goes through begin_request for its limits,
 * connect_send for the header words and any path, connect_wrap_out to flush, then receive_reply,
 * the body reads and connect_wrap_in for each reply frame. send_left_ and receive_left_ hold the
 * bytes still due in the current frame of either direction, and both must be back at 0 before
 * another frame starts. drop_connection clears them together with the open flag of every listed
 * file, which is how read_file knows later that a file must be opened again.
 */
#include "platform/norva_kavro_client.h"

#include <sys/socket.h>

#include <algorithm>
#include <cstring>

#include "base/norva_io.h"
#include "base/norva_log.h"
#include "port/core/clock.h"
#include "port/core/config.h"

namespace {
// Tags are compared as numbers in the machine's own order, since get_word has already converted
// them: "ROSR" is 0x524F5352 here, with 'R' (0x52) in the top byte because it travels first.
const uint32_t TAG_ROSR = kavro_tag("ROSR");
const uint32_t TAG_ROPN = kavro_tag("ROPN");
const uint32_t TAG_RRED = kavro_tag("RRED");
const uint32_t TAG_RCLS = kavro_tag("RCLS");
// Replies. OKFD ends an open and carries the server handle, OKOK ends a read, OKDF ends a close,
// and OERR ends any of them with an error code in its word. DAST and DATA come before the end and
// carry a body whose length is their word.
const uint32_t TAG_OKFD = kavro_tag("OKFD");
const uint32_t TAG_OERR = kavro_tag("OERR");
const uint32_t TAG_DAST = kavro_tag("DAST");
const uint32_t TAG_DATA = kavro_tag("DATA");
const uint32_t TAG_OKOK = kavro_tag("OKOK");
const uint32_t TAG_OKDF = kavro_tag("OKDF");

// Five 32-bit words, the size of the stat array in open_file_w.
const int32_t stat_block_size = 20;
// The longest group of header words connect_receive takes in one call: 16 words.
const int32_t staging_size = 64;
// The longest wait port.conf may set: a day.
const long long longest_timeout = 86400;

// Words go out most significant byte first whatever the machine's order.
void put_word(uint8_t* p, int32_t word) {
    // The shifts work on the unsigned value, so a negative word keeps its bit pattern. 20 goes out
    // as the bytes 00 00 00 14 (hex).
    const uint32_t u = static_cast<uint32_t>(word);
    p[0] = static_cast<uint8_t>(u >> 24);
    p[1] = static_cast<uint8_t>(u >> 16);
    p[2] = static_cast<uint8_t>(u >> 8);
    p[3] = static_cast<uint8_t>(u);
}

// Each byte is widened to uint32_t before it is shifted: as a plain int, a first byte of 0x80 or
// more would be shifted into the sign bit.
int32_t get_word(const uint8_t* p) {
    return static_cast<int32_t>((static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
                                (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]));
}

int32_t as_word(uint32_t tag) { return static_cast<int32_t>(tag); }

// An error code of the server: passed on, except that 0 would read as
// success for a request that opened, read or closed nothing.
int32_t server_error(int32_t code) { return code == 0 ? KAVRO_PROTOCOL_ERROR : code; }

// Asks for a socket buffer of 64240 bytes, then 4380 less at a time, where
// the system's own is smaller (Linux gives larger ones by default, and a
// smaller one would slow large reads).
void raise_buffer(norva_tcp_client_class& socket, int level_option, int32_t tickle_option) {
    int current = 0;
    socklen_t length = sizeof current;
    // A failed query counts as a small buffer, so the sizes below are tried then too.
    if (::getsockopt(socket.descriptor(), SOL_SOCKET, level_option, &current, &length) == 0 && current >= 64240)
        return;
    int32_t size = 64240;
    // Three sizes at most are tried: 64240, 59860 and 55480. The first one accepted ends the
    // search; if none is, the buffer stays as it was and the connection is used all the same.
    for (int i = 0; i < 3 && size > 8760; ++i, size -= 4380)
        if (socket.tickle(tickle_option, size) == 0) return;
}
}  // namespace

// The semaphore starts at 1, meaning free. Both byte counts start at 0, so the first words sent or
// received are taken as the start of a frame.
norva_kavro_client_class::norva_kavro_client_class()
    : lock_(1), port_(0), send_left_(0), receive_left_(0), send_buffer_{}, send_fill_(0) {}

norva_kavro_client_class::~norva_kavro_client_class() {
    files_.clear();
    connection_.release();
}

void norva_kavro_client_class::set_ae_ref(int32_t ae_ref) {
    norva_lock_guard g(lock_);
    ae_ref_ = ae_ref;
}

// Sets the limits anew for one request, so it must run before the request's first send. The caller
// and request names are kept as pointers and read later by give_up, so they must outlive the
// request; string literals do. A negative size counts as 0, and the sum is made in 64 bits so that
// a size near the int32_t maximum cannot overflow: 4096 bytes asked give 4096 + 1024 = 5120 bytes
// that may be skipped.
void norva_kavro_client_class::begin_request(const char* caller, const char* request, int32_t asked) {
    caller_ = caller;
    request_ = request;
    timed_out_ = false;
    control_frames_left_ = control_frame_limit;
    skip_left_ = int64_t{std::max(asked, 0)} + skip_allowance;
}

void norva_kavro_client_class::give_up(const char* why) {
    norva_log_stream_class& line = norva_log_error();
    line << caller_ << ": the file server";
    if (ae_ref_ >= 0) line << " of ae " << ae_ref_;
    line << " at " << host_ << " port " << port_ << " " << why << ", request " << request_ << "; connection dropped"
         << norva_log_eol;
    drop_connection();
}

// The count starts at 64 and is lowered before the test: the 64th such frame brings it to 0 and
// passes, the 65th brings it to -1 and ends the request.
bool norva_kavro_client_class::count_control_frame() {
    if (--control_frames_left_ >= 0) return true;
    norva_string_class why = "sent more than ";
    why += control_frame_limit;
    why += " frames without data";
    give_up(why.text());
    return false;
}

// A count of 0 means that somebody holds the semaphore. Which thread that is cannot be told from
// it, so this catches a forgotten lock but not a call made while another thread holds it.
bool norva_kavro_client_class::locked(const char* name, const char* text) {
    if (lock_.count() == 0) return true;
    norva_log_error() << name << text << norva_log_eol;
    return false;
}

// The list is copied under the lock, but its elements are references to the same file objects the
// client goes on using, so their fields may change after the return.
std::list<norva_ref_ptr<norva_kavro_open_file_class>> norva_kavro_client_class::open_files() {
    norva_lock_guard g(lock_);
    return files_;
}

bool norva_kavro_client_class::connected() {
    norva_lock_guard g(lock_);
    return static_cast<bool>(connection_);
}

int64_t norva_kavro_client_class::socket_write_count() {
    norva_lock_guard g(lock_);
    return socket_writes_;
}

// ---------------------------------------------------------------- public requests

int32_t norva_kavro_client_class::connect(const char* host, uint16_t port) {
    norva_lock_guard g(lock_);
    // Handles given out before stop being found even if the new connection fails. The host and
    // port are stored first because every later reconnection uses them.
    files_.clear();
    host_ = host;
    port_ = port;
    return make_connection();
}

int32_t norva_kavro_client_class::open_file(const char* path, int32_t* local_handle, int32_t* size,
                                            int32_t* last_access, int32_t* last_modification, void* buffer,
                                            int32_t* count, int32_t start_offset) {
    static const char name[] = "norva_kavro_client_class::open_file";
    norva_lock_guard g(lock_);
    int32_t rc = open_file_w(path, local_handle, size, last_access, last_modification, buffer, count, start_offset);
    // A server that let the time-out pass is not waited for twice.
    if (rc == KAVRO_CONNECTION_FAILED && !connection_ && !timed_out_) {
        if (make_connection() != 0) {
            norva_log_error() << name << ": Reconnection to server failed" << norva_log_eol;
            return KAVRO_RECONNECT_FAILED;
        }
        rc = open_file_w(path, local_handle, size, last_access, last_modification, buffer, count, start_offset);
    }
    return rc;
}

int32_t norva_kavro_client_class::read_file(int32_t local_handle, int32_t offset, int32_t count,
                                            void* destination) {
    static const char name[] = "norva_kavro_client_class::read_file";
    norva_lock_guard g(lock_);
    // The entry belongs to files_, so the pointer is good only while the lock is held and the
    // entry stays in the list.
    norva_kavro_open_file_class* entry = find_entry(local_handle);
    if (!entry) return KAVRO_NO_SUCH_FILE;
    // The flag is 0 when the connection on which the file was opened has gone. The re-open fills
    // in a new server handle, which must happen before the request words below are built from it.
    if (!entry->open_flag && open_file_internal(*entry) != 0) return KAVRO_RECONNECT_FAILED;
    // Comes after the re-open, which began a request of its own: the read needs its own name and
    // limits.
    begin_request(name, "RRED", count);
    // The frame is these five words alone, 20 bytes, with no raw bytes after them.
    const int32_t words[] = {20, as_word(TAG_RRED), offset, count, entry->server_handle};
    int32_t rc = connect_send(words, sizeof words);
    if (rc == 0) rc = connect_wrap_out();
    if (rc != 0) return rc;
    char* out = static_cast<char*>(destination);
    int32_t got = 0;
    // Data may come in several frames. A read of 100 bytes can be answered by DATA 60, DATA 40 and
    // OKOK: got goes 60, 100, and only then does OKOK mean success.
    for (;;) {
        uint32_t tag = 0;
        int32_t word = 0;
        rc = receive_reply(&tag, &word);
        if (rc != 0) return rc;
        if (tag == TAG_DATA) {
            if (word < 0) {
                drop_connection();
                return KAVRO_PROTOCOL_ERROR;
            }
            // Checked before a byte is stored, since the destination has room for count bytes and
            // no more. With 60 of 100 received, a frame of 41 is refused.
            if (word > count - got) {
                drop_connection();
                return KAVRO_RECONNECT_FAILED;
            }
            // A data reply without bytes carries nothing; the request goes on.
            if (word > 0) {
                // Also fails when the word claims more bytes than its frame holds; connect_receive
                // drops the connection in that case too.
                if (connect_receive(out + got, word) != 0) return unless_timed_out(KAVRO_DATA_READ_FAILED);
                got += word;
            } else if (!count_control_frame()) {
                return KAVRO_PROTOCOL_ERROR;
            }
            // Skips whatever the frame holds beyond its data. Without this the next receive_reply
            // would read its header from inside the old frame.
            rc = connect_wrap_in();
            if (rc != 0) return rc;
            continue;
        }
        rc = connect_wrap_in();
        if (rc != 0) return rc;
        if (tag == TAG_OKOK && got == count) return 0;
        // An answer that ended early may still have data on its way, which
        // the next request would take for its own: that connection goes.
        if (tag == TAG_OKOK || got > 0) {
            drop_connection();
            return tag == TAG_OERR ? server_error(word) : KAVRO_PROTOCOL_ERROR;
        }
        // No data came and the error frame has been read to its end, so the connection stays in
        // step and is kept.
        if (tag == TAG_OERR) return server_error(word);
        rc = finish_exchange(TAG_OKOK);
        return rc != 0 ? rc : KAVRO_PROTOCOL_ERROR;
    }
}

int32_t norva_kavro_client_class::close_file(int32_t local_handle) {
    static const char name[] = "norva_kavro_client_class::close_file";
    norva_lock_guard g(lock_);
    norva_kavro_open_file_class* entry = find_entry(local_handle);
    if (!entry) return KAVRO_NO_SUCH_FILE;
    // Not open on this connection: the server forgot it with the old one.
    if (!entry->open_flag) {
        // No request is sent, because the stored server handle means nothing on another
        // connection.
        remove_entry(entry);
        return 0;
    }
    begin_request(name, "RCLS", 0);
    const int32_t words[] = {12, as_word(TAG_RCLS), entry->server_handle};
    int32_t rc = connect_send(words, sizeof words);
    if (rc == 0) rc = connect_wrap_out();
    // A failed transfer has dropped the connection and so cleared the open flag, but the entry
    // stays listed. A second close_file for the same handle then removes it without asking the
    // server.
    if (rc != 0) return rc;
    uint32_t tag = 0;
    int32_t word = 0;
    rc = receive_reply(&tag, &word);
    if (rc == 0) rc = connect_wrap_in();
    if (rc != 0) return rc;
    if (tag == TAG_OERR) return server_error(word);
    if (tag == TAG_OKDF) {
        remove_entry(entry);
        return 0;
    }
    rc = finish_exchange(TAG_OKDF);
    return rc != 0 ? rc : KAVRO_PROTOCOL_ERROR;
}

// ---------------------------------------------------------------- under the lock

int32_t norva_kavro_client_class::make_connection() {
    static const char name[] = "norva_kavro_client_class::make_connection";
    if (!locked(name)) return KAVRO_NOT_LOCKED;
    // Dropping the old connection also marks the files as not open, so that no server handle from
    // it is used on the new one.
    if (connection_) drop_connection();
    norva_ref_ptr<norva_tcp_client_class> socket(new norva_tcp_client_class(1, 0));
    if (socket->descriptor() < 0) {
        norva_log_error() << name << ": Unable to create a socket" << norva_log_eol;
        return KAVRO_NO_SOCKET;
    }
    // The cap is applied before the value is narrowed to int32_t: a setting of 100000 becomes
    // 86400. The same number is kept for transfer_ended, which judges by it whether a wait ran
    // out.
    timeout_seconds_ = static_cast<int32_t>(std::min(port::config_positive("kavro.timeout", 10), longest_timeout));
    socket->set_timeout(timeout_seconds_);
    const int32_t rc = socket->connect(port_, host_.c_str());
    if (rc != 0) {
        norva_log_error() << name << ": Unable to open TCP connection to " << host_ << " port " << port_
                          << ", code is " << rc << norva_log_eol;
        return KAVRO_CONNECTION_FAILED;
    }
    raise_buffer(*socket, SO_SNDBUF, NORVA_IO_OPTION_SEND_BUFFER);
    raise_buffer(*socket, SO_RCVBUF, NORVA_IO_OPTION_RECEIVE_BUFFER);
    // Stored only once connected, so after a failure connection_ stays empty and the send and
    // receive calls answer KAVRO_CONNECTION_FAILED.
    connection_ = socket;
    return 0;
}

// The entries stay in files_ with their local handles, so callers can go on using them; only the
// server handles lose their meaning. Bytes queued but not sent are thrown away, and both frame
// counts return to 0, or the first frame of the next connection would be taken for the rest of an
// old one. A missing lock is logged but does not stop the drop.
void norva_kavro_client_class::drop_connection() {
    static const char name[] = "norva_kavro_client_class::drop_connection";
    locked(name);
    for (auto& f : files_) f->open_flag = 0;
    connection_.release();
    send_left_ = 0;
    receive_left_ = 0;
    send_fill_ = 0;
}

int32_t norva_kavro_client_class::send_path_request(const int32_t* words, int32_t byte_length, const char* path,
                                                    int32_t path_length) {
    int32_t rc = connect_send(words, byte_length);
    if (rc == 0) rc = connect_send(path, path_length);
    if (rc == 0) rc = connect_wrap_out();
    return rc;
}

int32_t norva_kavro_client_class::open_file_w(const char* path, int32_t* local_handle, int32_t* size,
                                              int32_t* last_access, int32_t* last_modification, void* buffer,
                                              int32_t* count, int32_t start_offset) {
    if (!locked("norva_kavro_client_class::open_file", "_w: Class not locked")) return KAVRO_NOT_LOCKED;
    begin_request("norva_kavro_client_class::open_file", "ROSR", *count);
    // The result is not looked at here: without a connection, connect_send below returns
    // KAVRO_CONNECTION_FAILED.
    if (!connection_) make_connection();
    const char* p = path ? path : "";
    const int32_t n = static_cast<int32_t>(std::strlen(p));
    // Five words and the path, without a terminating zero: a path of 10 characters gives a total
    // of 30 and a last word of 10.
    const int32_t words[] = {20 + n, as_word(TAG_ROSR), start_offset, *count, n};
    int32_t rc = send_path_request(words, sizeof words, p, n);
    if (rc != 0) return rc;

    // The room left in the buffer, while *count turns into the number of bytes stored. With room
    // for 4096, a frame of 3000 leaves 1096, and a following one of 1097 is refused.
    int32_t capacity = *count;
    *count = 0;
    char* out = static_cast<char*>(buffer);
    int32_t server_handle = 0;
    for (;;) {
        uint32_t tag = 0;
        int32_t word = 0;
        rc = receive_reply(&tag, &word);
        if (rc != 0) return rc;
        if (tag == TAG_OERR) {
            rc = connect_wrap_in();
            // Data already came: more may be on its way for this request.
            if (rc == 0 && *count > 0) drop_connection();
            return rc != 0 ? rc : server_error(word);
        }
        if (tag == TAG_OKFD) {
            rc = connect_wrap_in();
            if (rc != 0) return rc;
            server_handle = word;
            break;
        }
        // Stat replies, empty data frames and unknown tags all use up the limit, so a server that
        // sends nothing else cannot keep this loop going.
        if (tag != TAG_DATA || word == 0) {
            if (!count_control_frame()) return KAVRO_PROTOCOL_ERROR;
        }
        if (tag == TAG_DAST) {
            if (word < 0) {
                drop_connection();
                return KAVRO_PROTOCOL_ERROR;
            }
            if (word != stat_block_size) {
                // The rest of the exchange is read so that the connection
                // stays usable for the next request.
                rc = connect_wrap_in();
                if (rc == 0) rc = finish_exchange(TAG_OKFD);
                return rc != 0 ? rc : KAVRO_PROTOCOL_ERROR;
            }
            int32_t stat[5];
            // The stat block lies inside this frame or not at all.
            if (receive_left_ < stat_block_size || connect_receive(stat, sizeof stat) != 0) {
                drop_connection();
                return unless_timed_out(KAVRO_PROTOCOL_ERROR);
            }
            *size = stat[2];
            *last_modification = stat[3];
            *last_access = stat[4];
        } else if (tag == TAG_DATA) {
            if (word < 0) {
                drop_connection();
                return KAVRO_PROTOCOL_ERROR;
            }
            if (word > capacity) {
                drop_connection();
                return KAVRO_RECONNECT_FAILED;
            }
            if (word > 0) {
                if (connect_receive(out + *count, word) != 0) return unless_timed_out(KAVRO_DATA_READ_FAILED);
                *count += word;
                capacity -= word;
            }
        }
        rc = connect_wrap_in();
        if (rc != 0) return rc;
    }

    // The local handle: the server's, made unique among the open files (and
    // never -1, which a remote file keeps for "not open").
    int32_t handle = server_handle == -1 ? 0 : server_handle;
    // Relies on files_ being sorted from the largest local handle down: larger ones are passed
    // over, and the first smaller one proves the handle free. After a clash the scan starts again,
    // since the raised handle may equal an entry already passed. With 9, 5 and 4 in use and 4 from
    // the server, it tries 4, then 5, and settles on 6.
    for (bool again = true; again;) {
        again = false;
        for (const auto& f : files_) {
            if (f->local_handle > handle) continue;
            if (f->local_handle == handle) {
                // Added as unsigned because a signed addition at the int32_t maximum would
                // overflow.
                handle = static_cast<int32_t>(static_cast<uint32_t>(handle) + 1u);
                if (handle == -1) handle = 0;
                again = true;
            }
            break;
        }
    }
    norva_ref_ptr<norva_kavro_open_file_class> entry(new norva_kavro_open_file_class(p, handle));
    // The constructor set the server handle to the local one. The two differ after a clash or a
    // -1, and requests must carry the server's.
    entry->server_handle = server_handle;
    insert_entry(entry);
    *local_handle = handle;
    return 0;
}

// Gives an entry whose connection was lost a new server handle and leaves its local handle alone.
// No file data is asked for, so the limit on skipped bytes is the bare allowance of 1024.
int32_t norva_kavro_client_class::open_file_internal(norva_kavro_open_file_class& entry) {
    static const char name[] = "norva_kavro_client_class::open_file_internal";
    if (!locked(name)) return KAVRO_NOT_LOCKED;
    begin_request("norva_kavro_client_class::read_file", "ROPN", 0);
    if (!connection_ && make_connection() != 0) return KAVRO_RECONNECT_FAILED;
    const int32_t n = static_cast<int32_t>(entry.path.length());
    const int32_t words[] = {12 + n, as_word(TAG_ROPN), n};
    uint32_t tag = 0;
    int32_t word = 0;
    int32_t rc = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        rc = send_path_request(words, sizeof words, entry.path.c_str(), n);
        if (rc == 0) rc = receive_reply(&tag, &word);
        // A connection the server closed while it was idle may show this only when it is next
        // used, so one fresh connection is tried. The words can be sent again unchanged, as they
        // hold nothing that belongs to the old connection.
        if (rc == KAVRO_CONNECTION_FAILED && !connection_ && attempt == 0 && !timed_out_) {
            if (make_connection() != 0) return KAVRO_RECONNECT_FAILED;
            continue;
        }
        break;
    }
    if (rc != 0) return rc;
    rc = connect_wrap_in();
    if (rc != 0) return rc;
    if (tag == TAG_OERR) return server_error(word);
    if (tag == TAG_OKFD) {
        entry.server_handle = word;
        entry.open_flag = 1;
        return 0;
    }
    rc = finish_exchange(TAG_OKFD);
    return rc != 0 ? rc : KAVRO_PROTOCOL_ERROR;
}

// Must be called between frames, with receive_left_ at 0. connect_receive uses the total itself,
// so only the tag and the word are handed on: a total of 112 leaves 100 bytes of body after this
// header.
int32_t norva_kavro_client_class::receive_reply(uint32_t* tag, int32_t* word) {
    int32_t header[3];
    const int32_t rc = connect_receive(header, sizeof header);
    if (rc != 0) return rc;
    *tag = static_cast<uint32_t>(header[1]);
    *word = header[2];
    return 0;
}

int32_t norva_kavro_client_class::finish_exchange(uint32_t last_tag) {
    for (;;) {
        uint32_t tag = 0;
        int32_t word = 0;
        int32_t rc = receive_reply(&tag, &word);
        if (rc == 0) rc = connect_wrap_in();
        if (rc != 0) return rc;
        // An OERR also gives 0, which only says that the exchange is over; the callers then return
        // KAVRO_PROTOCOL_ERROR for the reply that made them come here.
        if (tag == last_tag || tag == TAG_OERR) return 0;
        // Draws on the same limit as the frames counted earlier in this request.
        if (!count_control_frame()) return KAVRO_PROTOCOL_ERROR;
    }
}

// ---------------------------------------------------------------- frames out

int32_t norva_kavro_client_class::transfer_ended(int32_t moved, int32_t count, uint64_t start, bool writing) {
    if (moved == count) return 0;
    // Cut short after a whole wait: the server let the time-out pass.
    if (port::monotonic_ms() - start >= static_cast<uint64_t>(timeout_seconds_) * 1000u) {
        timed_out_ = true;
        norva_string_class why = writing ? "took no request bytes within " : "did not answer within ";
        why += timeout_seconds_;
        why += " s";
        give_up(why.text());
    } else {
        drop_connection();
    }
    return KAVRO_CONNECTION_FAILED;
}

int32_t norva_kavro_client_class::socket_write(const void* bytes, int32_t count) {
    ++socket_writes_;
    const uint64_t start = port::monotonic_ms();
    return transfer_ended(connection_->write(bytes, count), count, start, true);
}

int32_t norva_kavro_client_class::flush_send_buffer() {
    if (send_fill_ == 0) return 0;
    const int32_t fill = send_fill_;
    send_fill_ = 0;
    return socket_write(send_buffer_, fill);
}

// Queues words and keeps account of the length the frame announced. For an open with a path of 10
// bytes, words[0] is 30 and 20 bytes are queued here, so send_left_ is 10 until the path is added.
int32_t norva_kavro_client_class::connect_send(const int32_t* words, int32_t byte_length) {
    static const char name[] = "norva_kavro_client_class::connect_send";
    if (!locked(name)) return KAVRO_NOT_LOCKED;
    if (!connection_) return KAVRO_CONNECTION_FAILED;
    if (send_left_ == 0) {
        // A new frame: its first word is its total length.
        if (byte_length < 4 || words[0] < byte_length) return KAVRO_PROTOCOL_ERROR;
        send_left_ = words[0];
    } else if (send_left_ < byte_length) {
        // More words than announced would be read by the server as the start of the next request.
        drop_connection();
        return KAVRO_PROTOCOL_ERROR;
    }
    send_left_ -= byte_length;
    for (int32_t i = 0; i < byte_length / 4; ++i) {
        if (send_fill_ + 4 > send_buffer_size) {
            const int32_t rc = flush_send_buffer();
            if (rc != 0) return rc;
        }
        put_word(send_buffer_ + send_fill_, words[i]);
        send_fill_ += 4;
    }
    return 0;
}

int32_t norva_kavro_client_class::connect_send(const char* bytes, int32_t count) {
    static const char name[] = "norva_kavro_client_class::connect_send";
    if (!locked(name)) return KAVRO_NOT_LOCKED;
    if (!connection_) return KAVRO_CONNECTION_FAILED;
    // An empty path: nothing to add to the frame.
    if (count == 0) return 0;
    if (count < 0 || send_left_ < count) {
        drop_connection();
        return KAVRO_PROTOCOL_ERROR;
    }
    send_left_ -= count;
    // Header and path go out in one write where they fit together: 20 + 1004 bytes fill the 1024
    // exactly. With a path of 1005 the header is written first and the path is queued in the
    // emptied buffer, which makes two writes.
    if (send_fill_ + count > send_buffer_size && send_fill_ > 0) {
        const int32_t rc = flush_send_buffer();
        if (rc != 0) return rc;
    }
    if (count <= send_buffer_size - send_fill_) {
        std::memcpy(send_buffer_ + send_fill_, bytes, static_cast<size_t>(count));
        send_fill_ += count;
        return 0;
    }
    // Longer than the whole buffer, which is empty by now, so the bytes keep their place after the
    // header.
    return socket_write(bytes, count);
}

int32_t norva_kavro_client_class::connect_wrap_out() {
    static const char name[] = "norva_kavro_client_class::connect_wrap_out";
    if (!locked(name)) return KAVRO_NOT_LOCKED;
    if (!connection_) return KAVRO_CONNECTION_FAILED;
    // Fewer bytes were queued than the frame announced. The server would wait for the rest or take
    // it from the next request.
    if (send_left_ != 0) {
        drop_connection();
        return KAVRO_PROTOCOL_ERROR;
    }
    return flush_send_buffer();
}

// ---------------------------------------------------------------- frames in

int32_t norva_kavro_client_class::socket_read(void* bytes, int32_t count) {
    const uint64_t start = port::monotonic_ms();
    return transfer_ended(connection_->read(bytes, count), count, start, false);
}

// Reads whole words and turns them into the machine's order. With receive_left_ at 0 the first
// word is taken as the total length of a new frame, counted with the header itself; otherwise the
// words come out of the current frame's remainder.
int32_t norva_kavro_client_class::connect_receive(int32_t* words, int32_t byte_length) {
    static const char name[] = "norva_kavro_client_class::connect_receive";
    if (!locked(name)) return KAVRO_NOT_LOCKED;
    if (!connection_) return KAVRO_CONNECTION_FAILED;
    if (byte_length < 4 || byte_length > staging_size || byte_length % 4 != 0) return KAVRO_PROTOCOL_ERROR;
    const bool new_frame = receive_left_ == 0;
    // Inside a frame the words must lie within it: nothing past it is read.
    if (!new_frame && receive_left_ < byte_length) {
        drop_connection();
        return KAVRO_PROTOCOL_ERROR;
    }
    uint8_t staging[staging_size];
    const int32_t rc = socket_read(staging, byte_length);
    if (rc != 0) return rc;
    for (int32_t i = 0; i < byte_length / 4; ++i) words[i] = get_word(staging + 4 * i);
    if (new_frame) {
        // A negative total is never a length.
        if (words[0] < byte_length) {
            drop_connection();
            return KAVRO_PROTOCOL_ERROR;
        }
        receive_left_ = words[0] - byte_length;
    } else {
        receive_left_ -= byte_length;
    }
    return 0;
}

int32_t norva_kavro_client_class::connect_receive(char* bytes, int32_t count) {
    static const char name[] = "norva_kavro_client_class::connect_receive";
    if (!locked(name)) return KAVRO_NOT_LOCKED;
    if (!connection_) return KAVRO_CONNECTION_FAILED;
    // The bytes must lie within the frame, checked before reading so that
    // no byte of the next frame is taken.
    if (count <= 0 || receive_left_ < count) {
        drop_connection();
        return KAVRO_PROTOCOL_ERROR;
    }
    if (count > receive_piece_limit)
        norva_log_debug() << name << ": Breaking " << count << "-byte request into multiple "
                          << receive_piece_limit << "-byte requests." << norva_log_eol;
    // 1200000 bytes are read as 560000, 560000 and 80000. Each piece is timed by itself, so a long
    // transfer that keeps moving is not taken for a time-out.
    for (int32_t done = 0; done < count;) {
        const int32_t piece = std::min(count - done, receive_piece_limit);
        const int32_t rc = socket_read(bytes + done, piece);
        if (rc != 0) return rc;
        done += piece;
    }
    receive_left_ -= count;
    return 0;
}

// Has to follow every reply, even one whose body was read in full, where it finds nothing to skip.
int32_t norva_kavro_client_class::connect_wrap_in() {
    static const char name[] = "norva_kavro_client_class::connect_wrap_in";
    if (!locked(name)) return KAVRO_NOT_LOCKED;
    if (receive_left_ > 0 && connection_) {
        // A frame announced longer than the request may take is not read
        // at all.
        if (receive_left_ > skip_left_) {
            give_up("sent more bytes than the request asked for");
            return KAVRO_PROTOCOL_ERROR;
        }
        skip_left_ -= receive_left_;
    }
    char scratch[1024];
    while (receive_left_ > 0 && connection_) {
        const int32_t piece = std::min<int32_t>(receive_left_, sizeof scratch);
        if (socket_read(scratch, piece) != 0) return unless_timed_out(KAVRO_PROTOCOL_ERROR);
        receive_left_ -= piece;
    }
    receive_left_ = 0;
    return 0;
}

// ---------------------------------------------------------------- the open files

norva_kavro_open_file_class* norva_kavro_client_class::find_entry(int32_t local_handle) {
    for (auto& f : files_)
        if (f->local_handle == local_handle) return f.get();
    return nullptr;
}

// Keeps the list sorted from the largest local handle down, which the search for a free handle in
// open_file_w depends on.
void norva_kavro_client_class::insert_entry(const norva_ref_ptr<norva_kavro_open_file_class>& entry) {
    auto it = files_.begin();
    while (it != files_.end() && (*it)->local_handle > entry->local_handle) ++it;
    files_.insert(it, entry);
}

// Gives up the list's reference, so the caller must not use the pointer afterwards. A copy of the
// list taken through open_files may still hold the object.
void norva_kavro_client_class::remove_entry(norva_kavro_open_file_class* entry) {
    files_.remove_if([entry](const norva_ref_ptr<norva_kavro_open_file_class>& f) { return f.get() == entry; });
}
