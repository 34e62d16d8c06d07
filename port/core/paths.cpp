#include "port/core/paths.h"

#include <cctype>
#include <cstdlib>
#include <mutex>

namespace port {
namespace {
std::mutex g_root_lock;
std::string g_root_override;
}  // namespace

std::string root_folder() {
    {
        std::lock_guard<std::mutex> g(g_root_lock);
        if (!g_root_override.empty()) return g_root_override;
    }
    const char* env = std::getenv("RQ7410_ROOT");
    if (env && *env) return env;
    const char* home = std::getenv("HOME");
    if (home && *home) return std::string(home) + "/.rq7410";
    return "/tmp/rq7410";
}

void set_root_folder(const std::string& root) {
    std::lock_guard<std::mutex> g(g_root_lock);
    g_root_override = root;
}

namespace {

// "host/a/b/" (the share's text after its two separators) under
// <root>/unc/, or empty when the host is not a plain host name or a folder
// is empty (but for a closing separator), "." or "..".
std::string map_share(const std::string& rest) {
    const size_t slash = rest.find('/');
    const std::string host = rest.substr(0, slash);
    if (host.empty()) return std::string();
    for (char c : host)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') return std::string();
    if (host == "." || host == "..") return std::string();
    std::string out = root_folder() + "/unc/" + host;
    if (slash == std::string::npos) return out;
    size_t start = slash + 1;
    while (start < rest.size()) {
        const size_t end = rest.find('/', start);
        const std::string part = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part.empty() || part == "." || part == "..") return std::string();
        out += '/';
        out += part;
        if (end == std::string::npos) return out;
        start = end + 1;
    }
    return out + '/';
}

}  // namespace

std::string map_path(const char* path) {
    if (!path) return std::string();
    std::string p(path);
    // "\zelto\logs" is rooted on the current drive, which is always C here; a
    // path written with "/" is already this machine's, and "\\host" is a share.
    if (p[0] == '\\' && p[1] != '\\') p.insert(0, "C:");
    for (char& c : p)
        if (c == '\\') c = '/';
    if (p.size() >= 2 && p[0] == '/' && p[1] == '/') return map_share(p.substr(2));
    if (p.size() >= 2 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':') {
        std::string rest = p.substr(2);
        while (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
        std::string out = root_folder();
        out += '/';
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(p[0])));
        if (!rest.empty()) {
            out += '/';
            out += rest;
        }
        return out;
    }
    return p;
}

}  // namespace port
