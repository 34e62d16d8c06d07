#include "port/core/paths.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "port/core/port_log.h"

namespace port {
namespace {
std::mutex g_root_lock;
std::string g_root_override;
// The folder made for this process when it has neither RQ7410_ROOT nor HOME.
std::string g_private_root;

// A folder of this process's own under the temporary folder: a fixed name
// there could be another account's folder or link, made first.
std::string private_root() {
    std::string made;
    {
        std::lock_guard<std::mutex> g(g_root_lock);
        if (!g_private_root.empty()) return g_private_root;
        const char* tmp = std::getenv("TMPDIR");
        std::string name = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/rq7410-XXXXXX";
        // Below the null device nothing can ever be made: what the station
        // writes then fails instead of landing somewhere shared.
        g_private_root = ::mkdtemp(&name[0]) ? name : std::string("/dev/null/rq7410");
        made = g_private_root;
    }
    // Logged outside the lock: the trace log may map a path on the way.
    log_line(log_level::error, "port::root_folder",
             "neither RQ7410_ROOT nor HOME is set: the root folder is %s, for this run only", made.c_str());
    return made;
}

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
    return private_root();
}

void set_root_folder(const std::string& root) {
    std::lock_guard<std::mutex> g(g_root_lock);
    g_root_override = root;
    if (root.empty()) g_private_root.clear();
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

namespace {

// The root folder's text without closing separators.
std::string root_text() {
    std::string root = root_folder();
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    return root;
}

// Whether path is folder or lies below it, by text.
bool lies_in(const std::string& path, const std::string& folder) {
    if (folder == "/") return !path.empty() && path[0] == '/';
    return path.compare(0, folder.size(), folder) == 0 && (path.size() == folder.size() || path[folder.size()] == '/');
}

std::string resolved(const std::string& path) {
    std::string out;
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        out = real;
        std::free(real);
    }
    return out;
}

// A mapped path, checked: the path itself, or empty with a line.
std::string checked(const char* given, std::string mapped) {
    if (resolves_under_root(mapped)) return mapped;
    log_line(log_level::error, "port::map_path", "\"%s\" leads out of the root folder through a link or \"..\": refused",
             given);
    return std::string();
}

}  // namespace

bool resolves_under_root(const std::string& local) {
    const std::string root = root_text();
    if (!lies_in(local, root)) return false;
    for (size_t at = root.size(); at < local.size();) {
        const size_t next = local.find('/', at + 1);
        const std::string part = local.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
        if (part == "." || part == "..") return false;
        at = next == std::string::npos ? local.size() : next;
    }
    const std::string real_root = resolved(root);
    // Nothing lies below a root that is not there yet.
    if (real_root.empty()) return true;
    std::string path = local;
    while (path.size() > root.size()) {
        while (path.size() > root.size() && path.back() == '/') path.pop_back();
        const std::string real = resolved(path);
        if (!real.empty()) return lies_in(real, real_root);
        // Any other failure fails the open as well, and it says why.
        if (errno != ENOENT && errno != ENOTDIR) return true;
        struct stat st;
        if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return false;
        path.erase(path.rfind('/'));
    }
    return true;
}

std::string map_path(const char* path) {
    if (!path) return std::string();
    std::string p(path);
    // "\zelto\logs" is rooted on the current drive, which is always C here; a
    // path written with "/" is already this machine's, and "\\host" is a share.
    if (p[0] == '\\' && p[1] != '\\') p.insert(0, "C:");
    for (char& c : p)
        if (c == '\\') c = '/';
    if (p.size() >= 2 && p[0] == '/' && p[1] == '/') {
        std::string share = map_share(p.substr(2));
        return share.empty() ? share : checked(path, share);
    }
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
        return checked(path, out);
    }
    // A path of this machine's that names a place under the root is held
    // to the same.
    if (p[0] == '/' && lies_in(p, root_text())) return checked(path, p);
    return p;
}

}  // namespace port
