// The client of one archive file server: one TCP connection carrying open,
// read and close requests for the files of one AE, one request at a time.
// Every frame is a total length, a four-letter tag and 32-bit words in
// network order, then raw bytes (a path or file data) where the tag has them.
// A broken connection is made again by the next request; a file whose
// server handle belonged to the old connection is opened again ("ROPN")
// before its next read, under the local handle its caller knows.
//
// A server is not trusted to behave: every wait lasts at most port.conf's
// kavro.timeout (seconds, 10 unless set), and one request skips at most a
// bounded number of frames that carry none of its data and no more bytes
// than it asked for; past either the connection is dropped with a line
// naming the AE and the request, so that the class lock, which every
// reader of the AE's files waits for, is never held for ever.
#pragma once
#include <cstdint>
#include <list>

#include "base/norva_refable.h"
#include "base/norva_socket.h"
#include "base/norva_string.h"
#include "base/norva_thread.h"

// Status codes of the file-server client.
enum : int32_t {
    KAVRO_OK = 0,
    // A frame cut short or overrun, an unexpected reply, a stat block of the
    // wrong size, a read answered with fewer bytes than asked, too many
    // frames or bytes for one request.
    KAVRO_PROTOCOL_ERROR = 8601,
    KAVRO_NO_SOCKET = 8602,
    // No connection, a socket transfer moved fewer bytes than asked, or the
    // server did not answer within the time-out.
    KAVRO_CONNECTION_FAILED = 8603,
    KAVRO_NO_SUCH_FILE = 8604,
    // A reconnection or re-open failed, or more data came than was asked.
    KAVRO_RECONNECT_FAILED = 8605,
    // A file, client or connection object could not be made.
    KAVRO_NO_MEMORY = 8624,
    // Reading the bytes of a data reply failed (the connection is gone).
    KAVRO_DATA_READ_FAILED = 1,
    KAVRO_NOT_LOCKED = -1,
};

// One file opened through the client. The local handle is what callers
// hold; the server handle is valid while the open flag is set.
class norva_kavro_open_file_class : public norva_refable_class {
public:
    norva_kavro_open_file_class(const char* file_path, int32_t handle)
        : path(file_path), local_handle(handle), server_handle(handle), open_flag(1) {}
    virtual ~norva_kavro_open_file_class() = default;

    norva_string_class path;
    int32_t local_handle;
    int32_t server_handle;
    int32_t open_flag;
};

class norva_kavro_client_class : public norva_trefable_class {
public:
    norva_kavro_client_class();
    ~norva_kavro_client_class() override;
    norva_kavro_client_class(const norva_kavro_client_class&) = delete;
    norva_kavro_client_class& operator=(const norva_kavro_client_class&) = delete;

    // Forgets every open file and connects to the server: 0, 8602 or 8603.
    int32_t connect(const char* host, uint16_t port);
    // The AE whose server this is, for the lines that name it.
    void set_ae_ref(int32_t ae_ref);
    // Opens the file and stores up to *count of its bytes from start_offset
    // into buffer; *count returns how many arrived. Size and times come from
    // the server's stat reply and are left alone without one.
    int32_t open_file(const char* path, int32_t* local_handle, int32_t* size, int32_t* last_access,
                      int32_t* last_modification, void* buffer, int32_t* count, int32_t start_offset);
    // Exactly count bytes from offset.
    int32_t read_file(int32_t local_handle, int32_t offset, int32_t count, void* destination);
    int32_t close_file(int32_t local_handle);

    // Under the class lock only (-1 and a line otherwise).
    int32_t make_connection();
    void drop_connection();
    int32_t open_file_w(const char* path, int32_t* local_handle, int32_t* size, int32_t* last_access,
                        int32_t* last_modification, void* buffer, int32_t* count, int32_t start_offset);
    int32_t open_file_internal(norva_kavro_open_file_class& entry);
    // Header words (byte_length a multiple of 4; the first word of a new
    // frame is its total length), and raw bytes inside the frame.
    int32_t connect_send(const int32_t* words, int32_t byte_length);
    int32_t connect_send(const char* bytes, int32_t count);
    // Header words of a reply (at most 64 bytes), and raw bytes inside it.
    int32_t connect_receive(int32_t* words, int32_t byte_length);
    int32_t connect_receive(char* bytes, int32_t count);
    // Ends the outgoing request; skips the rest of the incoming frame.
    int32_t connect_wrap_out();
    int32_t connect_wrap_in();

    // For tests: the open files the client knows, newest (largest handle) first.
    std::list<norva_ref_ptr<norva_kavro_open_file_class>> open_files();
    bool connected();
    // For tests: socket writes made so far (a request that fits the send
    // buffer costs one).
    int64_t socket_write_count();

    static constexpr int32_t send_buffer_size = 1024;
    static constexpr int32_t receive_piece_limit = 560000;
    // Frames without data one request may skip (stat replies, empty data
    // frames, unknown tags), and the bytes it may skip beyond those it asked
    // for (the bodies of frames it does not know).
    static constexpr int32_t control_frame_limit = 64;
    static constexpr int32_t skip_allowance = 1024;

private:
    // Whether the caller holds the class lock; a line under the name when not.
    bool locked(const char* name, const char* text = ": Class not locked");
    // A request starts: what its lines name, and its budgets.
    void begin_request(const char* caller, const char* request, int32_t asked);
    // One more frame without data: false (the connection dropped, a line)
    // past the limit.
    bool count_control_frame();
    // The connection is dropped with a line naming the server, why and the
    // request.
    void give_up(const char* why);
    // A failure's code, unless the server let a wait expire: then 8603.
    int32_t unless_timed_out(int32_t code) const { return timed_out_ ? KAVRO_CONNECTION_FAILED : code; }
    int32_t flush_send_buffer();
    // 0 for a whole transfer; else the connection dropped (with a line when
    // the wait from start lasted the time-out) and 8603.
    int32_t transfer_ended(int32_t moved, int32_t count, uint64_t start, bool writing);
    int32_t socket_write(const void* bytes, int32_t count);
    int32_t socket_read(void* bytes, int32_t count);
    // The 12-byte header of the next reply: its tag and word.
    int32_t receive_reply(uint32_t* tag, int32_t* word);
    // Reads the replies of the request in progress up to its last one (the
    // tag given or "OERR"), skipping them, so that the connection stays in
    // step after a reply the request could not use.
    int32_t finish_exchange(uint32_t last_tag);
    norva_kavro_open_file_class* find_entry(int32_t local_handle);
    void insert_entry(const norva_ref_ptr<norva_kavro_open_file_class>& entry);
    void remove_entry(norva_kavro_open_file_class* entry);
    // The header words, the path and the end of the request.
    int32_t send_path_request(const int32_t* words, int32_t byte_length, const char* path, int32_t path_length);

    norva_semaphore_class lock_;
    norva_ref_ptr<norva_tcp_client_class> connection_;
    std::list<norva_ref_ptr<norva_kavro_open_file_class>> files_;
    norva_string_class host_;
    uint16_t port_;
    int32_t send_left_;
    int32_t receive_left_;
    uint8_t send_buffer_[send_buffer_size];
    int32_t send_fill_;
    int64_t socket_writes_ = 0;
    int32_t ae_ref_ = -1;
    int32_t timeout_seconds_ = 10;
    // The request in progress.
    const char* caller_ = "";
    const char* request_ = "";
    bool timed_out_ = false;
    int32_t control_frames_left_ = control_frame_limit;
    int64_t skip_left_ = skip_allowance;
};

// The four letters of a tag as the word that carries them.
constexpr uint32_t kavro_tag(const char (&t)[5]) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(t[0])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(t[1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(t[2])) << 8) | static_cast<uint32_t>(static_cast<uint8_t>(t[3]));
}
