#include "port/sys/host.h"

#include <unistd.h>

#include <climits>
#include <mutex>

namespace port {
namespace {
std::mutex g_host_lock;
bool g_host_fixed = false;
std::string g_host_name;
}  // namespace

int get_host_name(std::string& out) {
    {
        std::lock_guard<std::mutex> hold(g_host_lock);
        if (g_host_fixed) {
            out = g_host_name;
            return 0;
        }
    }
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

}  // namespace port
