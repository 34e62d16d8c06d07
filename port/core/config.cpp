/*
 * Answers settings from the environment first, port.conf second and the caller's fallback last.
 * config_value turns the key into an environment name, then stats the file and either uses the map
 * kept from an earlier call or fills it again through config_parse. A function-local record under
 * a mutex holds that map together with the identity, size and times of the file it came from. The
 * numeric settings build on config_value and check its text.
 */
#include "port/core/config.h"

#include <sys/stat.h>
#include <time.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include "port/core/paths.h"
#include "port/core/port_log.h"

namespace port {
namespace {

bool key_char(unsigned char c) { return std::isalnum(c) || c == '.' || c == '_' || c == '-'; }

// Taking '\r' off as well lets files with CRLF line ends parse the same way.
std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
    return s.substr(b, e - b);
}

std::string lower(std::string s) {
    // The cast matters: tolower on a negative char is undefined.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

int config_parse(const std::string& text, std::map<std::string, std::string>* values) {
    static const char name[] = "port::config_parse";
    int skipped = 0;
    size_t start = 0;
    // Blank lines and comments count too, so the logged number matches what an editor shows. With
    // <= an empty text still passes once, as one empty line.
    for (int number = 1; start <= text.size(); ++number) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = trim(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line[0] == '#' || line[0] == ';') {
            if (end == text.size()) break;
            continue;
        }
        size_t eq = line.find('=');
        // The first '=' splits the line: "a = b = c" gives key "a" and value "b = c". Without one
        // the key stays empty and the line is rejected, so the substr(eq + 1) below has a real
        // position to start from.
        std::string key = eq == std::string::npos ? std::string() : trim(line.substr(0, eq));
        bool good = !key.empty() && line.find('\0') == std::string::npos;
        for (char c : key) good = good && key_char(static_cast<unsigned char>(c));
        if (!good) {
            log_line(log_level::error, name, "port.conf line %d skipped: not \"key = value\"", number);
            ++skipped;
        } else {
            (*values)[lower(key)] = trim(line.substr(eq + 1));
        }
        if (end == text.size()) break;
    }
    return skipped;
}

std::string config_path() { return port::root_folder() + "/port.conf"; }

std::string config_value(const char* key, const char* fallback) {
    // A null fallback becomes an empty string, because std::string cannot be built from null.
    if (!key || !*key) return fallback ? fallback : "";
    std::string env = "PORT_";
    for (const char* p = key; *p; ++p) {
        char c = *p;
        // "xml.max_bytes" is looked up as PORT_XML_MAX_BYTES. Keys that differ only in '.', '-'
        // and '_' share one variable.
        env += (c == '.' || c == '-') ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // A variable that is set but empty still overrides the file.
    if (const char* v = std::getenv(env.c_str())) return v;
    // Settings are asked for on hot paths (a cell's captions ask the locale):
    // the parsed file is kept while the file on disk stays the same one,
    // unchanged, which a stat tells for the cost of one call. A file written
    // in the last two seconds is read again: its times are as coarse as the
    // kernel's clock tick, so a second write in the same tick would not show.
    static std::mutex lock;
    static struct {
        bool read = false;
        std::string path;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        struct timespec modified {}, changed {};
        std::map<std::string, std::string> values;
    } kept;
    const std::string path = config_path();
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // Both times are tested because mtime can be set back by a program while ctime moves on. For a
    // missing file st is all zeros and this comes out true, so the comparison below needs exists
    // as well.
    const bool settled = now.tv_sec - st.st_mtim.tv_sec > 2 && now.tv_sec - st.st_ctim.tv_sec > 2;
    std::lock_guard<std::mutex> hold(lock);
    const bool same = kept.read && exists && settled && kept.path == path && kept.device == st.st_dev &&
                      kept.inode == st.st_ino && kept.size == st.st_size &&
                      kept.modified.tv_sec == st.st_mtim.tv_sec && kept.modified.tv_nsec == st.st_mtim.tv_nsec &&
                      kept.changed.tv_sec == st.st_ctim.tv_sec && kept.changed.tv_nsec == st.st_ctim.tv_nsec;
    if (!same) {
        // Cleared first, so that a file that is gone or cannot be opened leaves no old values
        // behind and the next call tries again.
        kept.read = false;
        kept.values.clear();
        std::ifstream f(path, std::ios::binary);
        if (!exists || !f) return fallback ? fallback : "";
        std::ostringstream text;
        text << f.rdbuf();
        config_parse(text.str(), &kept.values);
        kept.read = true;
        kept.path = path;
        // These come from the stat made before the read: a write in between leaves times that no
        // longer match, and the next call parses again.
        kept.device = st.st_dev;
        kept.inode = st.st_ino;
        kept.size = st.st_size;
        kept.modified = st.st_mtim;
        kept.changed = st.st_ctim;
    }
    auto it = kept.values.find(lower(key));
    if (it != kept.values.end()) return it->second;
    return fallback ? fallback : "";
}

long long config_positive(const char* key, long long fallback) {
    const std::string text = config_value(key);
    if (text.empty()) return fallback;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success.
    errno = 0;
    const long long n = std::strtoll(text.c_str(), &end, 10);
    // Text without digits, trailing text ("10 MB"), overflow, zero and negative numbers all end in
    // the fallback.
    if (end == text.c_str() || *end != '\0' || errno != 0 || n <= 0) {
        log_line(log_level::error, "port::config_positive", "%s \"%s\" is not a positive whole number; %lld it is", key,
                 text.c_str(), fallback);
        return fallback;
    }
    return n;
}

long long xml_max_bytes() { return config_positive("xml.max_bytes", 64ll << 20); }

}  // namespace port
