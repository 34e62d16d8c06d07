// scripts/signal.py for the tests: records sent to the station's listener
// by a program of their own, and a receiver that prints each record it
// gets; the host's address other than loopback, for the peer rule.
#pragma once
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <cstdlib>
#include <string>

#include "shell/seam/socket_listener.h"
#include "tests/support/log_capture.h"

namespace seam_test {

inline std::string signal_script() {
    const char* top = std::getenv("RQ_TEST_SOURCE_DIR");
    return std::string(top ? top : ".") + "/scripts/signal.py";
}

// "signal.py send --port PORT ARGS": its exit status.
inline int send_signal(unsigned port, const std::string& args) {
    return rq_run("python3 '" + signal_script() + "' send --port " + std::to_string(port) + " " + args +
                  " >/dev/null 2>&1");
}

// The host's first IPv4 address outside 127/8; empty without one.
inline std::string outside_address() {
    std::string out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return out;
    for (ifaddrs* i = list; i && out.empty(); i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
        char text[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text);
        if (!socket_listener_class::is_loopback(text)) out = text;
    }
    freeifaddrs(list);
    return out;
}

}  // namespace seam_test
