// The machine's identity as the station reports it: its host name and its
// first IPv4 address. Both go through seams so tests can fix them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace port {

// The host name (gethostname). 0, else -1.
int get_host_name(std::string& out);

// Test seam: a fixed host name (nullptr restores the system's).
void set_host_name_for_test(const char* name);

// The first IPv4 address of this machine, in network order (10.1.2.3 gives
// {10, 1, 2, 3}): the host name's first address outside 127.0.0.0/8, else the
// first interface address outside it. Loopback addresses are skipped because
// resolvers commonly give 127.0.1.1 for the own name, which would make every
// station look alike. 0, else -1 (the caller uses its fallback).
int get_first_ipv4_address(uint8_t out[4]);

// Where the addresses come from: the resolver's IPv4 answers for a host name,
// and the addresses of the machine's interfaces. Each returns 0 with the
// addresses in order, else -1.
using ipv4_list = std::vector<uint32_t>;  // each in host order: 10.1.2.3 is 0x0A010203
struct ipv4_sources {
    int (*resolve)(const std::string& host, ipv4_list& out);
    int (*interfaces)(ipv4_list& out);
};

// Test seam: replaces the sources (nullptr restores getaddrinfo and getifaddrs).
void set_ipv4_sources_for_test(const ipv4_sources* sources);

}  // namespace port
