/*
 * Finds the host name and picks one IPv4 address from two lists, the resolver's answers first and
 * the interfaces' addresses after them. Values fixed by the test setters share one lock with their
 * flags; readers copy them under it and do the system calls after releasing it. Addresses stay in
 * host order until the chosen one is split into bytes.
 */
#include "port/sys/host.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <mutex>

#include "port/core/port_log.h"

namespace port {
namespace {
std::mutex g_host_lock;
bool g_host_fixed = false;
std::string g_host_name;
bool g_sources_fixed = false;
ipv4_sources g_sources{};

int system_resolve(const std::string& host, ipv4_list& out) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Without a socket type getaddrinfo repeats each address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return -1;
    for (addrinfo* a = found; a; a = a->ai_next)
        if (a->ai_family == AF_INET)
            out.push_back(ntohl(reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr));
    freeaddrinfo(found);
    return 0;
}

int system_interfaces(ipv4_list& out) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return -1;
    // ifa_addr can be null for an interface that has no address.
    for (ifaddrs* i = list; i; i = i->ifa_next)
        if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET)
            out.push_back(ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr));
    freeifaddrs(list);
    return 0;
}

bool usable(uint32_t address) { return address != 0 && (address >> 24) != 127; }

}  // namespace

int get_host_name(std::string& out) {
    {
        std::lock_guard<std::mutex> hold(g_host_lock);
        if (g_host_fixed) {
            out = g_host_name;
            return 0;
        }
    }
    // Zeroed and one byte longer than gethostname is told, so the name is terminated even if it
    // was cut.
    char buffer[HOST_NAME_MAX + 1] = {};
    if (gethostname(buffer, sizeof(buffer) - 1) != 0)
        return -1;
    out = buffer;
    return 0;
}

void set_host_name_for_test(const char* name) {
    std::lock_guard<std::mutex> hold(g_host_lock);
    g_host_fixed = name != nullptr;
    g_host_name = name ? name : "";
}

int get_first_ipv4_address(uint8_t out[4]) {
    static const char name[] = "port::get_first_ipv4_address";
    ipv4_sources sources{system_resolve, system_interfaces};
    {
        // The lock must be released before get_host_name, which takes the same non-recursive
        // mutex.
        std::lock_guard<std::mutex> hold(g_host_lock);
        if (g_sources_fixed) sources = g_sources;
    }
    std::string host;
    ipv4_list addresses;
    // A failed lookup is not an error here: the interfaces may still give an address.
    if (get_host_name(host) == 0 && sources.resolve) sources.resolve(host, addresses);
    ipv4_list interfaces;
    if (sources.interfaces && sources.interfaces(interfaces) == 0)
        addresses.insert(addresses.end(), interfaces.begin(), interfaces.end());
    for (uint32_t a : addresses) {
        if (!usable(a)) continue;
        out[0] = static_cast<uint8_t>(a >> 24);
        out[1] = static_cast<uint8_t>(a >> 16);
        out[2] = static_cast<uint8_t>(a >> 8);
        out[3] = static_cast<uint8_t>(a);
        return 0;
    }
    log_line(log_level::error, name, "no IPv4 address outside 127.0.0.0/8 for host \"%s\"", host.c_str());
    return -1;
}

void set_ipv4_sources_for_test(const ipv4_sources* sources) {
    std::lock_guard<std::mutex> hold(g_host_lock);
    g_sources_fixed = sources != nullptr;
    g_sources = sources ? *sources : ipv4_sources{};
}

}  // namespace port
