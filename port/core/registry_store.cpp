#include "port/core/registry_store.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "port/core/paths.h"
#include "port/core/port_log.h"

namespace port {

namespace {

std::mutex g_store_lock;

// One line under a key: a value, or a line the store does not read (a
// comment, text without "="), kept as it stands.
struct line_item {
    bool is_value;
    std::string name, value, text;
};

// The keys in order of first appearance, each with its lines; a key that
// appears twice is one key. Lines before the first key are kept too.
struct store {
    std::vector<std::string> preamble;
    std::vector<std::pair<std::string, std::vector<line_item>>> keys;
    std::unordered_map<std::string, size_t> index;  // lower-case name -> place in keys

    std::vector<line_item>* find(const std::string& key) {
        auto it = index.find(lower(key));
        return it == index.end() ? nullptr : &keys[it->second].second;
    }
    std::vector<line_item>& add(const std::string& key) {
        auto it = index.emplace(lower(key), keys.size());
        if (it.second) keys.push_back({key, {}});
        return keys[it.first->second].second;
    }
    static std::string lower(std::string s) {
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    }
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

store load() {
    store out;
    std::ifstream f(registry_store_path());
    std::string line;
    std::vector<line_item>* current = nullptr;
    while (std::getline(f, line)) {
        // A file edited elsewhere may end its lines with CR LF; a CR inside a
        // value is always written escaped.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            current = &out.add(line.substr(1, line.size() - 2));
            continue;
        }
        // Blank lines only part the keys, and the writer makes them anew.
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        line_item item{false, "", "", line};
        if (current && split_line(line, &item.name, &item.value)) item.is_value = true;
        if (current)
            current->push_back(std::move(item));
        else
            out.preamble.push_back(line);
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
    store all = load();
    if (const std::vector<line_item>* items = all.find(key)) {
        for (const line_item& i : *items) {
            if (i.is_value && strcasecmp(i.name.c_str(), name) == 0) {
                *value = i.value;
                return 0;
            }
        }
    }
    return -1;
}

int registry_store_write(const char* key, const char* name, const char* value) {
    if (!key || !name || !value) return -1;
    std::lock_guard<std::mutex> g(g_store_lock);
    if (refused("port::registry_store_write")) return -2;
    store all = load();
    std::vector<line_item>& items = all.add(key);
    bool replaced = false;
    for (line_item& i : items) {
        if (i.is_value && strcasecmp(i.name.c_str(), name) == 0) {
            i.value = value;
            replaced = true;
        }
    }
    if (!replaced) items.push_back({true, name, value, ""});
    std::string bytes;
    for (const std::string& line : all.preamble) bytes += line + "\n";
    for (size_t k = 0; k < all.keys.size(); ++k) {
        if (k > 0) bytes += "\n";
        bytes += "[" + all.keys[k].first + "]\n";
        for (const line_item& i : all.keys[k].second)
            bytes += (i.is_value ? escape(i.name) + "=" + escape(i.value) : i.text) + "\n";
    }
    std::string path = registry_store_path();
    std::string tmp = path + ".new";
    mkdir(root_folder().c_str(), 0700);
    // Never through a link planted at the temporary name.
    ::unlink(tmp.c_str());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    fchmod(fd, 0600);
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
