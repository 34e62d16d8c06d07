/*
 * Turns an adapter number into six address bytes: it lists the interface folder, sorts what it
 * finds by kernel index and parses the address text of the chosen entry. The small readers report
 * failure by their result alone; adapter_status logs it, sets the last error and returns the same
 * code. The folder name is the shared state, copied under its lock so that no file is read while
 * the lock is held.
 */
#include "port/sys/adapter.h"

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "port/core/last_error.h"
#include "port/core/port_log.h"

namespace port {
namespace {

std::mutex g_folder_lock;
std::string g_folder = "/sys/class/net";

// ARPHRD_LOOPBACK, the interface type of a loopback device.
const long k_loopback_type = 772;

bool read_line(const std::string& path, std::string* line) {
    std::ifstream f(path);
    return f && static_cast<bool>(std::getline(f, *line));
}

bool read_number(const std::string& path, long* value) {
    std::string line;
    if (!read_line(path, &line)) return false;
    char* end = nullptr;
    *value = std::strtol(line.c_str(), &end, 10);
    // strtol leaves end at the start when it finds no digits, which tells an unreadable number
    // from a real 0.
    return end != line.c_str();
}

// The %c catches text after the sixth pair: a longer address gives 7 conversions, not 6. The
// length test then refuses one-digit groups, as "1:2:3:4:5:6" has 11 characters, not 17. By then
// mac is already written, so its bytes count only when the result is true.
bool parse_mac(const std::string& text, uint8_t mac[6]) {
    unsigned v[6];
    char tail = 0;
    if (std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &tail) != 6)
        return false;
    for (int i = 0; i < 6; ++i) mac[i] = static_cast<uint8_t>(v[i]);
    return text.size() == 17;
}

}  // namespace

int adapter_status(int lana, uint8_t mac[6]) {
    static const char name[] = "port::adapter_status";
    if (lana < 0 || lana > 99 || !mac) {
        log_line(log_level::error, name, "no adapter number %d", lana);
        win::SetLastError(win::ERROR_INVALID_PARAMETER);
        return win::ERROR_INVALID_PARAMETER;
    }
    std::string folder;
    {
        std::lock_guard<std::mutex> hold(g_folder_lock);
        folder = g_folder;
    }
    std::vector<std::pair<long, std::string>> interfaces;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* e = readdir(dir)) {
            std::string entry = e->d_name;
            if (entry == "." || entry == ".." || entry == "lo") continue;
            long index = 0, type = 0;
            // Entries without a readable ifindex, such as the plain file bonding_masters, are not
            // interfaces.
            if (!read_number(folder + "/" + entry + "/ifindex", &index)) continue;
            if (read_number(folder + "/" + entry + "/type", &type) && type == k_loopback_type) continue;
            interfaces.emplace_back(index, entry);
        }
        closedir(dir);
    }
    // readdir promises no order. With wlan0 at index 3 and eth0 at index 2, number 0 is eth0
    // whichever was read first.
    std::sort(interfaces.begin(), interfaces.end());
    // A folder that could not be opened leaves the list empty and ends here too.
    if (static_cast<size_t>(lana) >= interfaces.size()) {
        log_line(log_level::debug, name, "no adapter %d (%zu interfaces in %s)", lana, interfaces.size(), folder.c_str());
        win::SetLastError(win::ERROR_FILE_NOT_FOUND);
        return win::ERROR_FILE_NOT_FOUND;
    }
    const std::string& interface = interfaces[static_cast<size_t>(lana)].second;
    std::string text;
    if (!read_line(folder + "/" + interface + "/address", &text) || !parse_mac(text, mac)) {
        log_line(log_level::error, name, "adapter %d (%s): unreadable address \"%s\"", lana, interface.c_str(),
                 text.c_str());
        win::SetLastError(win::ERROR_INVALID_DATA);
        return win::ERROR_INVALID_DATA;
    }
    return 0;
}

void set_net_class_folder_for_test(const char* folder) {
    std::lock_guard<std::mutex> hold(g_folder_lock);
    g_folder = folder ? folder : "/sys/class/net";
}

}  // namespace port
