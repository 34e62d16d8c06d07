// The listener the teaching-file web service answers the station on: a TCP
// port of its own (port.conf's teaching.port, else 3251), where the service
// writes a short message naming the new teaching file's identifier and an
// AE title. Each read of a connection (at most 1999 bytes) is one message:
// 4 bytes the station does not read, then NUL-ended tokens in key and value
// pairs, "id" and "aetitle" the keys it takes. Each message goes to the
// station's windows as teaching_ae_message (1184) with the address of two
// texts, the AE title and the identifier, the shape the main listener gives
// the "TEACHING_AE" signal. Only the teaching-file server's host (the
// "TF_Server" service) and this machine are heard; others are closed with a
// line.
#pragma once
#include <cstdint>
#include <string>

#include "shell/seam/socket_listener.h"

enum : int32_t {
    TEACHING_LISTENER_PORT = 3251,
    TEACHING_LISTENER_BACKLOG = 5,
    // One read takes at most this many bytes.
    TEACHING_MESSAGE_LIMIT = 1999,
};

// The walk over a message's tokens: the identifier after "id", the AE title
// after "aetitle" (the walk stops there); both empty when their key is
// missing or the last token. Never fails.
void parse_teaching_message(const unsigned char* buffer, int32_t size, std::string& ae_title, std::string& id);

class vexa_teaching_socket_listener_class : public socket_listener_class {
public:
    explicit vexa_teaching_socket_listener_class(int32_t kind = SOCKET_LISTENER_LISTENING);
    ~vexa_teaching_socket_listener_class() override;

    // The message's texts into ae_title() and id(), and the record's name
    // and first text where they fit: always 0.
    int parse_buffer(const unsigned char* buffer, int32_t size) override;
    // Sends teaching_ae_message with the two texts: 0.
    int handle_signal() override;
    socket_listener_class* create_connection_socket() override;

    const std::string& ae_title() const { return ae_title_; }
    const std::string& id() const { return id_; }

protected:
    // Each read is parsed and handled at once; the connection stays until
    // its peer closes, and then deletes itself.
    void OnReceive(int error) override;
    void OnClose(int error) override;
    // A connection idle past the time-out is closed.
    void time_out() override;
    // The hosts of the "TF_Server" services alone.
    void read_site_addresses(std::vector<std::string>& out) override;

private:
    std::string ae_title_, id_;
};

// The port of teaching.port, else 3251; a value that is no port is logged
// and 3251 taken.
port::win::UINT teaching_listener_port();
// The station's listener made and listening: the object, or null (logged).
vexa_teaching_socket_listener_class* start_teaching_listener(port::win::UINT port);
