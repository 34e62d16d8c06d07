/*
 * Accepts TCP connections and turns each into one parsed record, with a single class in two roles.
 * A listener's OnAccept creates connection objects and hands them to accept_one, which checks the
 * peer and enters them in the listener's set, the count per address and the shared timer map.
 * After that a connection is driven by its own events through OnReceive, OnClose or time_out, and
 * ends in finish or refuse, which delete it, so no caller may touch it afterwards. Listener and
 * connection point at each other, and leave_listener is where that link and the counts are undone.
 */
#include "shell/seam/socket_listener.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/resource.h>

#include <algorithm>
#include <map>

#include "base/norva_log.h"
#include "platform/qeb_service.h"
#include "port/core/clock.h"
#include "port/core/config.h"
#include "shell/seam/display_station.h"

using namespace port::win;
using port::afx::CString;

namespace {

// The site's addresses are read again for an unknown peer after this long.
const uint64_t k_site_reread_ms = 60000;

// The connections' time-outs by timer id (thread timers carry no object).
std::map<UINT_PTR, socket_listener_class*>& timeouts() {
    // Allocated once and never freed, so a socket destroyed while the program exits still finds a
    // live map to erase itself from.
    static std::map<UINT_PTR, socket_listener_class*>* map = new std::map<UINT_PTR, socket_listener_class*>;
    return *map;
}

}  // namespace

socket_listener_class::socket_listener_class(int32_t kind) : kind_(kind) {}

// Both map entries have to go before the object does, because on_timeout reaches it through the
// plain pointer stored there. A connection that went through finish has already cleared its timer
// and left its listener, and those steps then do nothing.
socket_listener_class::~socket_listener_class() {
    if (timer_) {
        KillTimer(HWND(), timer_);
        timeouts().erase(timer_);
    }
    if (pause_timer_) {
        KillTimer(HWND(), pause_timer_);
        timeouts().erase(pause_timer_);
    }
    leave_listener();
    Close();
}

// Can be called twice: finish calls it before handling the record and the destructor calls it
// again, when listener_ is already null.
void socket_listener_class::leave_listener() {
    if (!listener_) return;
    listener_->connections_.erase(this);
    auto it = listener_->per_client_.find(peer_address_);
    if (it != listener_->per_client_.end()) {
        // With a cap of 256, an address that falls from 256 to 255 is forgotten in capped_, so the
        // next time it fills up the log says so again.
        if (--it->second < listener_->client_cap_) listener_->capped_.erase(peer_address_);
        if (it->second <= 0) listener_->per_client_.erase(it);
    }
    listener_ = nullptr;
}

void socket_listener_class::Close() {
    // Each connection takes itself out of the set as it goes.
    while (!connections_.empty()) delete *connections_.begin();
    CAsyncSocket::Close();
}

int socket_listener_class::listen_on(UINT port, int backlog) {
    static const char name[] = "socket_listener_class::listen_on";
    if (kind_ != SOCKET_LISTENER_LISTENING) {
        norva_log_error() << name << ": a connection socket does not listen" << norva_log_eol;
        return -1;
    }
    if (!Create(port) || !Listen(backlog)) {
        norva_log_error() << name << ": could not listen on port " << static_cast<int32_t>(port) << ", error "
                          << GetLastError() << norva_log_eol;
        CAsyncSocket::Close();
        return -1;
    }
    CString address;
    // Overwrites port_ with the port really bound, which matters when port 0 was asked for. The
    // bound address is kept as well, because peer_rule judges each peer against it.
    GetSockName(address, port_);
    bound_ = address.GetString();
    // An eighth of the descriptor limit, held between 1 and 256: a limit of 1024 gives 128, 4096
    // gives 256 and 4 gives 1. If the limit is infinite or cannot be read, the default of 256
    // stands.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY)
        client_cap_ = static_cast<int32_t>(
            std::max<rlim_t>(1, std::min<rlim_t>(SOCKET_LISTENER_PER_CLIENT, files.rlim_cur / 8)));
    // On a loopback address peer_rule calls each peer local, so the site's hosts are not needed
    // and never looked up.
    if (!is_loopback(bound_.c_str())) {
        read_site_addresses(site_addresses_);
        site_read_ms_ = port::monotonic_ms();
        site_read_ = true;
    }
    norva_log_audit() << name << ": listening on " << bound_.c_str() << ":" << static_cast<int32_t>(port_)
                      << norva_log_eol;
    return 0;
}

bool socket_listener_class::is_loopback(const char* address) {
    in_addr a{};
    return address && inet_pton(AF_INET, address, &a) == 1 && (ntohl(a.s_addr) >> 24) == 127;
}

socket_peer_rule socket_listener_class::peer_rule(const char* peer, const char* bound,
                                                  const std::vector<std::string>& site_addresses) {
    // Only this machine reaches a loopback address.
    if (is_loopback(peer) || is_loopback(bound)) return SOCKET_PEER_LOCAL;
    // Compared as text, so the list must hold addresses in the dotted form that inet_ntop writes
    // in read_site_addresses.
    if (peer && std::find(site_addresses.begin(), site_addresses.end(), peer) != site_addresses.end())
        return SOCKET_PEER_SITE;
    return SOCKET_PEER_REFUSED;
}

void socket_listener_class::read_site_addresses(std::vector<std::string>& out) {
    static const char name[] = "socket_listener_class::read_site_addresses";
    // Emptied before the services are read: if that fails, the addresses known earlier are gone
    // too, until a later read succeeds.
    out.clear();
    norva_database_class* db = get_display_station().database();
    qeb_service_configuration_list services;
    if (!db || qeb_service_class(db).get_service_configurations(services) != 0) {
        norva_log_error() << name << ": the site's services cannot be read: only this machine is heard"
                          << norva_log_eol;
        return;
    }
    // A set, so a host that runs several services is looked up once.
    std::set<std::string> hosts;
    for (const auto& s : services)
        if (s->host.length()) hosts.insert(s->host.text());
    for (const std::string& host : hosts) {
        addrinfo hints{};
        // IPv4 only, which is what makes the cast to sockaddr_in below valid. The stream type
        // keeps getaddrinfo from listing an address once for each socket type.
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) {
            norva_log_error() << name << ": host " << host.c_str() << " of a registered service not found"
                              << norva_log_eol;
            continue;
        }
        for (addrinfo* a = found; a; a = a->ai_next) {
            char text[INET_ADDRSTRLEN] = "";
            inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr, text, sizeof text);
            if (std::find(out.begin(), out.end(), text) == out.end()) out.push_back(text);
        }
        freeaddrinfo(found);
    }
    norva_log_debug() << name << ": " << static_cast<int32_t>(out.size()) << " addresses of registered hosts"
                      << norva_log_eol;
}

// Makes an object of this base class, whose handle_signal fails each record. A listener class with
// a handler of its own has to override this too, or its connections never reach that handler.
socket_listener_class* socket_listener_class::create_connection_socket() {
    return new socket_listener_class(SOCKET_LISTENER_CONNECTION);
}

void socket_listener_class::OnAccept(int) {
    // The bound lets the loop do other work during a burst; what is still queued after 64 accepts
    // waits for a later turn.
    for (int32_t i = 0; i < SOCKET_LISTENER_ACCEPTS_PER_TURN; ++i) {
        socket_listener_class* connection = create_connection_socket();
        if (!Accept(*connection)) {
            // Taken before the delete, since closing the socket in the destructor may change the
            // last error.
            const int error = GetLastError();
            delete connection;
            if (error == WSAEMFILE || error == WSAENOBUFS) {
                shed_connections(error);
                return;
            }
            if (error == WSAEWOULDBLOCK) short_of_descriptors_ = false;  // the queue is empty: all taken
            else
                norva_log_error() << "socket_listener_class::OnAccept: accept failed, error " << error
                                  << norva_log_eol;
            return;
        }
        accept_one(connection);
    }
}

void socket_listener_class::shed_connections(int error) {
    static const char name[] = "socket_listener_class::OnAccept";
    // The socket stays readable while the queue holds connections: watched,
    // it would wake the loop at every turn with nothing it can take.
    std::vector<socket_listener_class*> idle;
    // A connection that has delivered even one byte is spared, as its record may be nearly
    // complete.
    for (socket_listener_class* c : connections_)
        if (c->size_ == 0) idle.push_back(c);
    // The set is ordered by pointer, which says nothing about age; number_ rises with each
    // accepted connection, so the lowest is the oldest.
    std::sort(idle.begin(), idle.end(),
              [](const socket_listener_class* a, const socket_listener_class* b) { return a->number_ < b->number_; });
    // Counted before the deletes, because each one shrinks connections_.
    const size_t held = connections_.size();
    // With 100 held and 10 idle, all 10 go, though a quarter would be 25. With 3 held and 2 idle,
    // one goes. With none idle, nothing is closed and only the pause helps.
    const size_t shed = std::min(idle.size(), std::max<size_t>(1, held / 4));
    for (size_t i = 0; i < shed; ++i) delete idle[i];
    AsyncSelect(0);
    // If no timer can be had, the socket is watched again at once; otherwise nothing would ever
    // call resume_accepting and the listener would stay deaf.
    pause_timer_ = SetTimer(HWND(), 0, SOCKET_LISTENER_PAUSE_MS, &socket_listener_class::on_timeout);
    if (pause_timer_)
        timeouts()[pause_timer_] = this;
    else
        AsyncSelect();
    // Said once until the queue has been emptied again.
    if (!short_of_descriptors_)
        norva_log_error() << name << ": out of descriptors (error " << error << ") with "
                          << static_cast<int64_t>(held) << " connections open: the " << static_cast<int64_t>(shed)
                          << " oldest idle closed, accepting again in " << static_cast<int32_t>(SOCKET_LISTENER_PAUSE_MS)
                          << " ms, and so on while it lasts" << norva_log_eol;
    short_of_descriptors_ = true;
}

// Timers repeat until killed, so the pause's timer is removed at its first tick. If descriptors
// are still short, the next failed accept starts a new pause.
void socket_listener_class::resume_accepting() {
    if (pause_timer_) {
        KillTimer(HWND(), pause_timer_);
        timeouts().erase(pause_timer_);
        pause_timer_ = 0;
    }
    AsyncSelect();
}

// Takes over the connection: it is either deleted here or entered in the listener's books with a
// running time-out.
void socket_listener_class::accept_one(socket_listener_class* connection) {
    static const char name[] = "socket_listener_class::OnAccept";
    CString address;
    UINT peer_port = 0;
    connection->GetPeerName(address, peer_port);
    connection->peer_ = std::string(address.GetString()) + ":" + std::to_string(peer_port);
    norva_log_audit() << name << ": Accepting connection from: " << connection->peer_.c_str() << norva_log_eol;
    socket_peer_rule rule = peer_rule(address.GetString(), bound_.c_str(), site_addresses_);
    // Only a refused peer can cause a new read, and looking up hosts blocks the thread. After a
    // read at 0 s, an unknown peer at 30 s is judged by the old list and one at 60 s by a fresh
    // one.
    if (rule == SOCKET_PEER_REFUSED && (!site_read_ || port::monotonic_ms() - site_read_ms_ >= k_site_reread_ms)) {
        read_site_addresses(site_addresses_);
        site_read_ms_ = port::monotonic_ms();
        site_read_ = true;
        rule = peer_rule(address.GetString(), bound_.c_str(), site_addresses_);
    }
    if (rule == SOCKET_PEER_REFUSED) {
        norva_log_error() << name << ": refused connection from " << connection->peer_.c_str()
                          << ", neither this machine nor a registered host" << norva_log_eol;
        delete connection;
        return;
    }
    connection->peer_address_ = address.GetString();
    // A new address starts at 0 here. As client_cap_ is at least 1, it always passes the test
    // below, so no entry with a zero count is left behind.
    int32_t& held = per_client_[connection->peer_address_];
    if (held >= client_cap_) {
        if (capped_.insert(connection->peer_address_).second)
            norva_log_error() << name << ": " << connection->peer_address_.c_str() << " holds " << client_cap_
                              << " connections already: its further ones are closed until some end" << norva_log_eol;
        // listener_ is still null at this point, so the destructor leaves the address's count as
        // it is.
        delete connection;
        return;
    }
    // This count, listener_ and the entry in connections_ belong together; leave_listener reverses
    // all three.
    ++held;
    connection->remote_ = rule == SOCKET_PEER_SITE ? 1 : 0;
    connection->listener_ = this;
    connection->number_ = ++accepted_;
    connections_.insert(connection);
    // Runs from the accept and is not restarted by arriving bytes, so a slow sender has 5 s for
    // the whole record.
    connection->timer_ = SetTimer(HWND(), 0, SOCKET_LISTENER_READ_TIMEOUT_MS, &socket_listener_class::on_timeout);
    if (connection->timer_) timeouts()[connection->timer_] = connection;
}

// A tick already queued when its timer was killed finds no entry and is dropped. The iterator must
// not be used after either call, since both erase the entry.
void socket_listener_class::on_timeout(HWND, UINT, UINT_PTR id, DWORD) {
    auto it = timeouts().find(id);
    if (it == timeouts().end()) return;
    if (it->second->pause_timer_ == id)
        it->second->resume_accepting();
    else
        it->second->time_out();
}

void socket_listener_class::time_out() {
    // The loop may have been busy past the time-out while the sender wrote
    // and closed: what the socket holds already is read before refusing.
    for (;;) {
        // size_ is below the limit whenever this is reached, so the length asked for is never 0. A
        // result of 0 therefore means that the peer has finished sending.
        const int n = Receive(buffer_ + size_, SIGNAL_RECORD_LIMIT - size_);
        if (n == 0) {
            finish();
            return;
        }
        if (n < 0) break;
        size_ += n;
        if (size_ >= SIGNAL_RECORD_LIMIT) {
            refuse("512 bytes or more");
            return;
        }
    }
    refuse("no whole record within 5 s");
}

// The record has no length field; the peer's close marks its end. Chunks of 200 and 100 bytes
// followed by a read of 0 make finish parse 300 bytes.
void socket_listener_class::OnReceive(int) {
    static const char name[] = "socket_listener_class::OnReceive";
    const int n = Receive(buffer_ + size_, SIGNAL_RECORD_LIMIT - size_);
    if (n > 0) {
        size_ += n;
        if (size_ >= SIGNAL_RECORD_LIMIT) refuse("512 bytes or more");
        return;
    }
    if (n == 0) {
        finish();
        return;
    }
    const int error = GetLastError();
    // Nothing to read yet is no failure: the connection stays and waits for its next event or the
    // time-out.
    if (error == WSAEWOULDBLOCK) return;
    norva_log_error() << name << ": read from " << peer_.c_str() << " failed, error " << error << norva_log_eol;
    delete this;
}

void socket_listener_class::OnClose(int) { finish(); }

void socket_listener_class::refuse(const char* reason) {
    static const char name[] = "socket_listener_class::OnReceive";
    norva_log_error() << name << ": could not parse signal (" << reason << ") from " << peer_.c_str()
                      << norva_log_eol;
    delete this;
}

void socket_listener_class::finish() {
    static const char name[] = "socket_listener_class::OnReceive";
    // A record being handled may run loops of its own: the time-out, the
    // socket and the listener's hold on it go first.
    if (timer_) {
        KillTimer(HWND(), timer_);
        timeouts().erase(timer_);
        // Cleared so that the destructor does not kill this id again, which may by then belong to
        // another socket's timer.
        timer_ = 0;
    }
    CAsyncSocket::Close();
    // From here the listener may be closed or destroyed while the record is being handled, without
    // deleting this object under its handler.
    leave_listener();
    if (parse_buffer(buffer_, size_) != 0) {
        norva_log_error() << name << ": could not parse signal (" << parse_reason_ << ") from " << peer_.c_str()
                          << norva_log_eol;
        delete this;
        return;
    }
    // Set after parsing because the bytes do not carry it; it comes from the peer rule applied at
    // the accept.
    m_record.remote = remote_;
    if (handle_signal() != 0) {
        norva_log_error() << name << " : failed to handle signal \"" << m_record.signal_name << "\" from "
                          << peer_.c_str() << norva_log_eol;
    }
    delete this;
}

int socket_listener_class::parse_buffer(const unsigned char* buffer, int32_t size) {
    return parse_signal_record(buffer, size, m_record, &parse_reason_);
}

int socket_listener_class::handle_signal() {
    norva_log_error() << "socket_listener_class::handle_signal: no handler for \"" << m_record.signal_name << "\""
                      << norva_log_eol;
    return -1;
}

UINT station_signal_port() {
    // A configured 70000 is logged and 3250 used instead. The value stays a long long until it has
    // been checked, so the cast below cannot cut it.
    const long long port = port::config_positive("signal.port", STATION_SIGNAL_PORT);
    if (port > 65535) {
        norva_log_error() << "station_signal_port: signal.port " << static_cast<int64_t>(port) << " is no port; "
                          << static_cast<int32_t>(STATION_SIGNAL_PORT) << " it is" << norva_log_eol;
        return STATION_SIGNAL_PORT;
    }
    return static_cast<UINT>(port);
}
