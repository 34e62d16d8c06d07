#include "port/core/registry_store.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "port/core/paths.h"
#include "port/core/port_log.h"

namespace port {

namespace {

std::mutex g_store_lock;

struct entry {
    std::string key, name, value;
};

std::string escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

std::string unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            ++i;
            out += s[i] == 'n' ? '\n' : s[i] == 'r' ? '\r' : s[i];
        } else {
            out += s[i];
        }
    }
    return out;
}

// Splits at the first '=' that is not escaped.
bool split_line(const std::string& line, std::string* name, std::string* value) {
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\') {
            ++i;
            continue;
        }
        if (line[i] == '=') {
            *name = unescape(line.substr(0, i));
            *value = unescape(line.substr(i + 1));
            return true;
        }
    }
    return false;
}

std::vector<entry> load(bool* ok) {
    std::vector<entry> out;
    std::ifstream f(registry_store_path());
    *ok = static_cast<bool>(f);
    std::string line, key;
    while (std::getline(f, line)) {
        // A file edited elsewhere may end its lines with CR LF; a CR inside a
        // value is always written escaped.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            key = line.substr(1, line.size() - 2);
            continue;
        }
        entry e;
        if (!key.empty() && split_line(line, &e.name, &e.value)) {
            e.key = key;
            out.push_back(e);
        }
    }
    return out;
}

}  // namespace

std::string registry_store_path() { return root_folder() + "/registry"; }

int registry_store_check(std::string* why) {
    std::string path = registry_store_path();
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return 0;
    std::string reason;
    if (S_ISLNK(st.st_mode))
        reason = "is a symbolic link; replace it with the file itself (mode 600)";
    else if (!S_ISREG(st.st_mode))
        reason = "is not a plain file";
    else if (st.st_uid != ::geteuid())
        reason = "belongs to another user; give it to this user (chown) and chmod 600";
    else if (st.st_mode & 077)
        reason = "may be read or written by others; chmod 600 " + path;
    if (reason.empty()) return 0;
    if (why) *why = "the registry file " + path + " " + reason;
    return -1;
}

namespace {
// A refused file is named in the log with its mend; nothing is read or written.
bool refused(const char* name) {
    std::string why;
    if (registry_store_check(&why) == 0) return false;
    log_line(log_level::error, name, "%s", why.c_str());
    return true;
}
}  // namespace

int registry_store_read(const char* key, const char* name, std::string* value) {
    if (!key || !name || !value) return -1;
    std::lock_guard<std::mutex> g(g_store_lock);
    if (refused("port::registry_store_read")) return -2;
    bool ok = false;
    for (const entry& e : load(&ok)) {
        if (strcasecmp(e.key.c_str(), key) == 0 && strcasecmp(e.name.c_str(), name) == 0) {
            *value = e.value;
            return 0;
        }
    }
    return -1;
}

int registry_store_write(const char* key, const char* name, const char* value) {
    if (!key || !name || !value) return -1;
    std::lock_guard<std::mutex> g(g_store_lock);
    if (refused("port::registry_store_write")) return -2;
    bool ok = false;
    std::vector<entry> all = load(&ok);
    bool replaced = false;
    for (entry& e : all) {
        if (strcasecmp(e.key.c_str(), key) == 0 && strcasecmp(e.name.c_str(), name) == 0) {
            e.value = value;
            replaced = true;
        }
    }
    if (!replaced) all.push_back({key, name, value});
    std::ostringstream text;
    std::string current;
    bool first = true;
    // Group values under their keys, keeping the order of first appearance.
    std::vector<std::string> keys;
    for (const entry& e : all) {
        bool seen = false;
        for (const auto& k : keys) seen = seen || strcasecmp(k.c_str(), e.key.c_str()) == 0;
        if (!seen) keys.push_back(e.key);
    }
    for (const auto& k : keys) {
        if (!first) text << "\n";
        first = false;
        text << "[" << k << "]\n";
        for (const entry& e : all)
            if (strcasecmp(e.key.c_str(), k.c_str()) == 0) text << escape(e.name) << "=" << escape(e.value) << "\n";
    }
    std::string path = registry_store_path();
    std::string tmp = path + ".new";
    mkdir(root_folder().c_str(), 0700);
    // Never through a link planted at the temporary name.
    ::unlink(tmp.c_str());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    fchmod(fd, 0600);
    std::string bytes = text.str();
    bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    written = (::fsync(fd) == 0) && written;
    ::close(fd);
    if (!written || std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        return -1;
    }
    return 0;
}

}  // namespace port
