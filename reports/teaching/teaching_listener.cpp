/*
 * Hears notices of new teaching files on a socket and passes them to the shell. The object made by
 * start_teaching_listener listens, and create_connection_socket supplies an object of the same
 * class for a connection. That object splits what it receives into zero-terminated texts, picks
 * out the AE title and the identifier, and sends both through the message router as
 * teaching_ae_message. Connection objects delete themselves when the peer closes, a read fails or
 * the connection idles too long. The port comes from the configuration, and the teaching-file
 * server's addresses from its service record.
 */
#include "reports/teaching/teaching_listener.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/norva_log.h"
#include "platform/qeb_service.h"
#include "port/core/config.h"
#include "reports/teaching/teaching_file_controller.h"
#include "shell/seam/display_station.h"
#include "shell/seam/message_router.h"
#include "shell/seam/shell_messages.h"

using namespace port::win;

// Skips the first four bytes and cuts the rest at its zero bytes into keys and values. After those
// four bytes, "id", "T7", "aetitle", "WS1" give identifier T7 and title WS1. A last text without
// its zero runs to the end of the buffer; a null buffer or one of four bytes or fewer leaves both
// results empty.
void parse_teaching_message(const unsigned char* buffer, int32_t size, std::string& ae_title, std::string& id) {
    std::vector<std::string> tokens;
    const char* bytes = reinterpret_cast<const char*>(buffer);
    for (int32_t at = 4; buffer && at < size;) {
        const void* end = std::memchr(bytes + at, 0, static_cast<size_t>(size - at));
        const int32_t stop = end ? static_cast<int32_t>(static_cast<const char*>(end) - bytes) : size;
        tokens.emplace_back(bytes + at, static_cast<size_t>(stop - at));
        at = stop + 1;
    }
    ae_title.clear();
    id.clear();
    for (size_t i = 0; i < tokens.size(); ++i) {
        // The value is stepped over so that it is not read as a key. A later "id" replaces an
        // earlier one, but "aetitle" ends the scan, so the identifier has to come before it.
        if (tokens[i] == "id" && i + 1 < tokens.size()) id = tokens[++i];
        // The identifier just taken may itself read "aetitle".
        if (tokens[i] == "aetitle" && i + 1 < tokens.size()) {
            ae_title = tokens[i + 1];
            break;
        }
    }
}

vexa_teaching_socket_listener_class::vexa_teaching_socket_listener_class(int32_t kind)
    : socket_listener_class(kind) {}

vexa_teaching_socket_listener_class::~vexa_teaching_socket_listener_class() { Close(); }

// Answers 0 for any content: a message with neither key leaves both texts empty, and the callers
// still go on to handle_signal.
int vexa_teaching_socket_listener_class::parse_buffer(const unsigned char* buffer, int32_t size) {
    parse_teaching_message(buffer, size, ae_title_, id_);
    // The record keeps what fits; the texts themselves go whole.
    std::snprintf(m_record.signal_name, sizeof m_record.signal_name, "%s", ae_title_.c_str());
    std::snprintf(m_record.string_arg1, sizeof m_record.string_arg1, "%s", id_.c_str());
    return 0;
}

int vexa_teaching_socket_listener_class::handle_signal() {
    static const char name[] = "vexa_teaching_socket_listener_class::handle_signal";
    // The message's single word is the address of this array, title first and identifier second.
    // The array lives on the stack and the texts in this object, so a receiver that needs them
    // after send_message returns must copy them.
    const char* texts[2] = {ae_title_.c_str(), id_.c_str()};
    shell_word words[1] = {reinterpret_cast<shell_word>(texts)};
    norva_log_debug() << name << ": teaching file \"" << id_.c_str() << "\" from \"" << ae_title_.c_str() << "\""
                      << norva_log_eol;
    if (message_router_class* router = get_message_router()) router->send_message(teaching_ae_message, words, 1);
    return 0;
}

socket_listener_class* vexa_teaching_socket_listener_class::create_connection_socket() {
    // The same class is used so that OnReceive and OnClose parse what arrives on the connection.
    return new vexa_teaching_socket_listener_class(SOCKET_LISTENER_CONNECTION);
}

void vexa_teaching_socket_listener_class::OnReceive(int) {
    static const char name[] = "vexa_teaching_socket_listener_class::OnReceive";
    // One byte longer than the read limit and zeroed, so a zero follows even a full read.
    unsigned char buffer[TEACHING_MESSAGE_LIMIT + 1] = {};
    const int n = Receive(buffer, TEACHING_MESSAGE_LIMIT);
    if (n > 0) {
        parse_buffer(buffer, n);
        handle_signal();
        return;
    }
    // Would-block means only that nothing is there yet, so the connection is kept. A read of 0
    // bytes, the peer's orderly close, and any other error fall through to the delete.
    if (n < 0 && GetLastError() == WSAEWOULDBLOCK) return;
    if (n < 0) norva_log_error() << name << ": read failed, error " << GetLastError() << norva_log_eol;
    // Nothing may touch the object after this, which also requires that connections be created
    // with new.
    delete this;
}

void vexa_teaching_socket_listener_class::OnClose(int) {
    // What the peer wrote before it closed is still read.
    unsigned char buffer[TEACHING_MESSAGE_LIMIT + 1] = {};
    for (;;) {
        const int n = Receive(buffer, TEACHING_MESSAGE_LIMIT);
        // Stops at the end of the stream and at any error alike, since the object is deleted next
        // in either case.
        if (n <= 0) break;
        parse_buffer(buffer, n);
        handle_signal();
    }
    delete this;
}

void vexa_teaching_socket_listener_class::time_out() {
    norva_log_info() << "vexa_teaching_socket_listener_class::time_out: closing an idle connection" << norva_log_eol;
    delete this;
}

// Fills the list with the IPv4 addresses of the configured server's host. It is emptied first, so
// a missing database, service or host name, or a failed lookup, leaves it empty and not stale.
void vexa_teaching_socket_listener_class::read_site_addresses(std::vector<std::string>& out) {
    static const char name[] = "vexa_teaching_socket_listener_class::read_site_addresses";
    out.clear();
    norva_database_class* db = get_display_station().database();
    qeb_service_configuration_record server;
    if (!db || qeb_service_class(db).get_service_configuration(TEACHING_FILE_SERVER, "PUBLIC", "DICOM", server) != 0 ||
        !server.host.length()) {
        norva_log_error() << name << ": no single \"" << TEACHING_FILE_SERVER
                          << "\" service: only this machine is heard" << norva_log_eol;
        return;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Naming one socket type keeps getaddrinfo from returning each address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(server.host.text(), nullptr, &hints, &found) != 0 || !found) {
        norva_log_error() << name << ": host " << server.host.text() << " not found" << norva_log_eol;
        return;
    }
    for (addrinfo* a = found; a; a = a->ai_next) {
        char text[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr, text, sizeof text);
        // A host can still resolve to the same address more than once; it is listed once, in the
        // order found.
        if (std::find(out.begin(), out.end(), text) == out.end()) out.push_back(text);
    }
    freeaddrinfo(found);
}

UINT teaching_listener_port() {
    // A configured value above 65535, such as 70000, is logged and replaced by the default; cast
    // to a port number it would turn into a different port.
    const long long port = port::config_positive("teaching.port", TEACHING_LISTENER_PORT);
    if (port > 65535) {
        norva_log_error() << "teaching_listener_port: teaching.port " << static_cast<int64_t>(port) << " is no port; "
                          << static_cast<int32_t>(TEACHING_LISTENER_PORT) << " it is" << norva_log_eol;
        return TEACHING_LISTENER_PORT;
    }
    return static_cast<UINT>(port);
}

// The caller owns the listener returned; null means that it could not listen and has already been
// deleted.
vexa_teaching_socket_listener_class* start_teaching_listener(UINT port) {
    static const char name[] = "start_teaching_listener";
    auto* listener = new vexa_teaching_socket_listener_class(SOCKET_LISTENER_LISTENING);
    if (listener->listen_on(port, TEACHING_LISTENER_BACKLOG) != 0) {
        // The error number is read from the listener, so the log line must come before the delete.
        norva_log_error() << name << ": Socket Listen Failed. AsyncSocket Error #" << listener->GetLastError() << norva_log_eol;
        delete listener;
        return nullptr;
    }
    return listener;
}
