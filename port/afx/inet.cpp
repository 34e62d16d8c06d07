/*
 * Splits URLs into their parts and runs HTTP fetches and FTP transfers as blocking libcurl calls,
 * turning libcurl's results into last-error numbers. An HTTP fetch makes and frees its own handle.
 * An FTP connection is made by a session, which logs in once and passes the handle on inside the
 * connection's state; put, get and remove then reset that handle's per-transfer options, set their
 * own and run it, so its login and open control connection carry over. Received bytes go through
 * callbacks that count down a size cap and note in a shared struct when it was passed, because
 * libcurl reports that stop as a plain write error.
 */
#include "port/afx/inet.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "port/core/config.h"
#include "port/core/last_error.h"
#include "port/core/paths.h"
#include "port/core/win_errors.h"

namespace port {
namespace afx {
namespace {

// One supported scheme. The port is the default used when the URL names none; file URLs have no
// port, so theirs is the invalid number.
struct scheme_row {
    const char* name;
    DWORD service;
    INTERNET_PORT port;
};
const scheme_row k_schemes[] = {
    {"ftp", AFX_INET_SERVICE_FTP, INTERNET_DEFAULT_FTP_PORT},
    {"http", AFX_INET_SERVICE_HTTP, INTERNET_DEFAULT_HTTP_PORT},
    {"https", AFX_INET_SERVICE_HTTPS, INTERNET_DEFAULT_HTTPS_PORT},
    {"file", AFX_INET_SERVICE_FILE, INTERNET_INVALID_PORT_NUMBER},
};

// Lowers the case of a alone, so b must already be lower case, as the scheme names in k_schemes
// are.
bool iequal(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
    return true;
}

// True where a drive letter and colon stand at the given place, followed by a slash, a backslash
// or the end: "c:" and "c:/a" match, "c:x" does not. The size test comes first, so a short text is
// never read past its end.
bool drive_start(const std::string& s, size_t at) {
    return s.size() >= at + 2 && std::isalpha(static_cast<unsigned char>(s[at])) && s[at + 1] == ':' &&
           (s.size() == at + 2 || s[at + 2] == '/' || s[at + 2] == '\\');
}

// A host the URLs we build can carry as it stands.
bool plain_host(const std::string& host) {
    if (host.empty()) return false;
    for (char c : host)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') return false;
    return true;
}

// libcurl wants its global setup done before a handle is made. Both the session constructor and
// AfxHttpGet call this, and call_once makes threads that arrive together wait until the first has
// finished.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Maps a failed transfer to an internet error number. A transfer stopped by a size cap or a cancel
// has no case of its own and would come out as the extended error, so callers test for those
// themselves.
DWORD error_of(CURLcode rc) {
    switch (rc) {
    case CURLE_OPERATION_TIMEDOUT:
        return ERROR_INTERNET_TIMEOUT;
    case CURLE_URL_MALFORMAT:
        return ERROR_INTERNET_INVALID_URL;
    case CURLE_COULDNT_RESOLVE_HOST:
        return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_LOGIN_DENIED:
        return ERROR_INTERNET_LOGIN_FAILURE;
    case CURLE_COULDNT_CONNECT:
        return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
        return ERROR_INTERNET_CONNECTION_ABORTED;
    // Failures of the data connection, including the server not connecting back in active mode,
    // count as a dropped FTP transfer.
    case CURLE_PARTIAL_FILE:
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_FTP_ACCEPT_TIMEOUT:
    case CURLE_FTP_PORT_FAILED:
        return ERROR_FTP_DROPPED;
    default:
        return ERROR_INTERNET_EXTENDED_ERROR;
    }
}

// A remote name as a URL path: each folder and the name escaped, no empty,
// "." or ".." part, no control characters.
bool remote_url_path(CURL* curl, const char* remote, std::string& out) {
    // Walks the name one part at a time, escaping the parts but not the slashes between them: "a
    // b/c.jpg" gives "a%20b/c.jpg". A leading, doubled or trailing slash leaves an empty part and
    // is refused. On false, out may hold the parts done so far.
    out.clear();
    if (!remote || !*remote) return false;
    std::string name(remote);
    size_t start = 0;
    for (;;) {
        size_t slash = name.find('/', start);
        std::string part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part.empty() || part == "." || part == "..") return false;
        for (char c : part)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
        // libcurl takes a length of 0 to mean "measure the string", which the empty-part test
        // above has ruled out. The result is libcurl's memory and goes back through curl_free.
        char* escaped = curl_easy_escape(curl, part.data(), static_cast<int>(part.size()));
        if (!escaped) return false;
        if (!out.empty()) out += '/';
        out += escaped;
        curl_free(escaped);
        if (slash == std::string::npos) return true;
        start = slash + 1;
    }
}

// A retrieved file as it arrives, refused past its cap: libcurl checks the
// cap itself only where the server announces the size.
struct capped_file {
    std::FILE* f;
    // Bytes still allowed; write_capped lowers it with each block it accepts.
    curl_off_t left;
    bool over = false;
};

// The write callback for GetFile. Returning a count other than n makes libcurl stop with a write
// error; over tells the cap apart from a short fwrite, such as on a full disk. A block that would
// pass the cap is refused whole, so none of it reaches the file.
size_t write_capped(char* bytes, size_t size, size_t count, void* user) {
    capped_file& out = *static_cast<capped_file*>(user);
    const size_t n = size * count;
    if (static_cast<curl_off_t>(n) > out.left) {
        out.over = true;
        return 0;
    }
    out.left -= static_cast<curl_off_t>(n);
    return std::fwrite(bytes, 1, n, out.f);
}

}  // namespace

// The outputs are cleared first and then filled step by step, so after FALSE some may already hold
// parts of the refused URL; use them only after TRUE.
BOOL AfxParseURL(const char* url, DWORD& service_type, CString& server, CString& object, INTERNET_PORT& port) {
    service_type = AFX_INET_SERVICE_UNK;
    server = "";
    object = "";
    port = INTERNET_INVALID_PORT_NUMBER;
    if (!url) return win::FALSE;
    const std::string u(url);
    for (char c : u)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return win::FALSE;
    const size_t colon = u.find("://");
    if (colon == std::string::npos || colon == 0) return win::FALSE;
    const scheme_row* row = nullptr;
    for (const scheme_row& r : k_schemes)
        if (iequal(u.substr(0, colon), r.name)) row = &r;
    if (!row) return win::FALSE;
    service_type = row->service;
    std::string rest = u.substr(colon + 3);
    if (row->service == AFX_INET_SERVICE_FILE) {
        // file:///c:/a, file://c:\a and file:///a name local paths; any
        // other text before the first slash is a host.
        if (drive_start(rest, 0)) {
            object = rest.c_str();
        } else if (!rest.empty() && rest[0] == '/') {
            object = (drive_start(rest, 1) ? rest.substr(1) : rest).c_str();
        } else {
            const size_t slash = rest.find_first_of("/\\");
            if (slash == std::string::npos || !plain_host(rest.substr(0, slash))) return win::FALSE;
            server = rest.substr(0, slash).c_str();
            object = rest.substr(slash).c_str();
        }
        return object.IsEmpty() ? win::FALSE : win::TRUE;
    }
    const size_t slash = rest.find('/');
    std::string authority = rest.substr(0, slash);
    object = slash == std::string::npos ? "/" : rest.substr(slash).c_str();
    const size_t at = authority.rfind('@');
    if (at != std::string::npos) authority.erase(0, at + 1);
    std::string host = authority;
    port = row->port;
    const size_t port_colon = authority.rfind(':');
    // A colon with "]" after it lies inside an IPv6 address and starts no port: "[::1]" keeps the
    // default port, while "[::1]:81" gives port 81 and server "[::1]", brackets included.
    if (port_colon != std::string::npos && authority.find(']', port_colon) == std::string::npos) {
        host = authority.substr(0, port_colon);
        const std::string digits = authority.substr(port_colon + 1);
        // At most five digits keeps value at 99999 or less, so the sum cannot overflow before the
        // range test below.
        if (digits.empty() || digits.size() > 5) return win::FALSE;
        long value = 0;
        for (char c : digits) {
            if (!std::isdigit(static_cast<unsigned char>(c))) return win::FALSE;
            value = value * 10 + (c - '0');
        }
        if (value < 1 || value > 65535) return win::FALSE;
        port = static_cast<INTERNET_PORT>(value);
    }
    if (host.empty()) return win::FALSE;
    server = host.c_str();
    return win::TRUE;
}

std::string url_without_user(const std::string& url) {
    const size_t colon = url.find("://");
    if (colon == std::string::npos) return url;
    const size_t start = colon + 3;
    const size_t end = url.find_first_of("/?#", start);
    const size_t at = url.rfind('@', end == std::string::npos ? url.size() : end);
    if (at == std::string::npos || at < start) return url;
    return url.substr(0, start) + url.substr(at + 1);
}

namespace {

// A body as it arrives, refused past its cap (libcurl checks the cap
// itself only where the server announces the size) or once cancelled.
struct capped_body {
    std::string* body;
    size_t left;
    // Not owned and may be null; another thread may set it while the transfer runs.
    const std::atomic<bool>* cancel;
    bool over = false;
};

// The write callback for AfxHttpGet. A cancel or a passed cap returns 0, which differs from the
// block's size and so ends the transfer; over is set for the cap alone, letting the caller tell
// the two apart.
size_t append_capped(char* bytes, size_t size, size_t count, void* user) {
    capped_body& out = *static_cast<capped_body*>(user);
    const size_t n = size * count;
    if (out.cancel && out.cancel->load()) return 0;
    if (n > out.left) {
        out.over = true;
        return 0;
    }
    out.left -= n;
    out.body->append(bytes, n);
    return n;
}

// A non-zero answer makes libcurl abort. libcurl calls this also while no data arrives, so a
// cancel is noticed on a stalled server where append_capped would not run.
int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* cancel = static_cast<const std::atomic<bool>*>(user);
    return cancel && cancel->load() ? 1 : 0;
}

}  // namespace

// out must not be null: it is reset before the URL is looked at, so no earlier response survives a
// failure. AfxParseURL serves here as a check on form and scheme; libcurl is given the original
// URL.
BOOL AfxHttpGet(const char* url, http_response* out, const std::atomic<bool>* cancel) {
    *out = http_response{};
    DWORD service = 0;
    CString server, object;
    INTERNET_PORT port_number = 0;
    if (!url || !AfxParseURL(url, service, server, object, port_number) ||
        (service != AFX_INET_SERVICE_HTTP && service != AFX_INET_SERVICE_HTTPS)) {
        win::SetLastError(ERROR_INTERNET_INVALID_URL);
        return win::FALSE;
    }
    global_init();
    CURL* c = curl_easy_init();
    if (!c) {
        win::SetLastError(ERROR_INTERNET_EXTENDED_ERROR);
        return win::FALSE;
    }
    const long long cap = port::config_positive("inet.max_file_size", 64 << 20);
    capped_body body{&out->body, static_cast<size_t>(cap), cancel};
    curl_easy_setopt(c, CURLOPT_URL, url);
    // Keeps libcurl from using signals for its timeouts, which matters in a program with several
    // threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 20L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(port::config_positive("inet.http_timeout", 30)));
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(cap));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, append_capped);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    // libcurl leaves its progress callback uncalled unless this is turned off.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(cancel));
    const CURLcode rc = curl_easy_perform(c);
    BOOL ok = win::TRUE;
    if (rc != CURLE_OK) {
        DWORD error = error_of(rc);
        // Both ways of passing the cap come first: libcurl's own refusal of an announced size, and
        // append_capped's stop. After that a set cancel flag outranks whatever libcurl reported.
        if (body.over || rc == CURLE_FILESIZE_EXCEEDED) error = win::ERROR_FILE_TOO_LARGE;
        else if (cancel && cancel->load()) error = ERROR_INTERNET_OPERATION_CANCELLED;
        win::SetLastError(error);
        out->body.clear();
        ok = win::FALSE;
    } else {
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &out->status);
        // The type and final URL point into the handle's memory, so they are copied before
        // curl_easy_cleanup frees it.
        char* type = nullptr;
        if (curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) out->content_type = type;
        char* final_url = nullptr;
        if (curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &final_url) == CURLE_OK && final_url)
            out->final_url = final_url;
    }
    curl_easy_cleanup(c);
    return ok;
}

// A longer message is cut and still answers TRUE: with max 4, "hello" becomes "hel" and its
// terminator. Refusing max 0 first keeps max - 1 from wrapping round.
BOOL CInternetException::GetErrorMessage(char* buffer, UINT max) const {
    if (!buffer || max == 0) return win::FALSE;
    const size_t n = message_.size() < max - 1 ? message_.size() : max - 1;
    std::memcpy(buffer, message_.data(), n);
    buffer[n] = '\0';
    return win::TRUE;
}

// What a logged-in connection keeps between transfers. libcurl holds the address of error, so the
// state must stay where it is; handing over the unique_ptr moves the pointer, not the object.
struct CFtpConnection::state {
    CURL* curl = nullptr;
    std::string base;  // "ftp://host:port/"
    char error[CURL_ERROR_SIZE] = {};

    ~state() {
        if (curl) curl_easy_cleanup(curl);
    }
    // Options every operation starts from.
    void reset() {
        // Undoes what single operations set and leaves the login, ports and timeouts alone;
        // curl_easy_reset would wipe those too.
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 0L);
        curl_easy_setopt(curl, CURLOPT_NOBODY, 0L);
        curl_easy_setopt(curl, CURLOPT_QUOTE, nullptr);
        // The file or struct of the previous operation is gone by now, so its pointer must not
        // stay in the handle.
        curl_easy_setopt(curl, CURLOPT_READDATA, nullptr);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
        // Null brings back libcurl's own write function. Below, 0 means no size cap and -1 an
        // unknown upload size.
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, nullptr);
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(0));
        curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(-1));
        error[0] = '\0';
    }
    // Sets the last error on failure alone; a success leaves the earlier value standing.
    BOOL finish(CURLcode rc) {
        if (rc == CURLE_OK) return win::TRUE;
        win::SetLastError(error_of(rc));
        return win::FALSE;
    }
};

// Keeps the context and ignores the other arguments. Connections hold no pointer back to the
// session, so they may outlive it.
CInternetSession::CInternetSession(const char*, DWORD context, DWORD, const char*, const char*, DWORD)
    : context_(context) {
    global_init();
}

CInternetSession::~CInternetSession() { Close(); }

// Sets the options that last for the connection's life, then runs a transfer without a body to
// connect and log in. Until the end the state belongs to s, so an early return frees the handle
// too.
CFtpConnection* CInternetSession::GetFtpConnection(const char* server, const char* user, const char* password,
                                                   INTERNET_PORT port, BOOL passive, CInternetException** error) {
    if (error) *error = nullptr;
    auto fail = [&](DWORD code, const std::string& message) -> CFtpConnection* {
        if (error) *error = new CInternetException(code, message);
        return nullptr;
    };
    const std::string host = server ? server : "";
    if (!plain_host(host)) return fail(ERROR_INTERNET_INVALID_URL, "the server name is not a host name");
    if (port == 0) return fail(ERROR_INTERNET_INVALID_URL, "no port");
    std::unique_ptr<CFtpConnection::state> s(new CFtpConnection::state);
    s->curl = curl_easy_init();
    if (!s->curl) return fail(ERROR_INTERNET_EXTENDED_ERROR, "could not start a transfer handle");
    s->base = "ftp://" + host + ":" + std::to_string(port) + "/";
    CURL* c = s->curl;
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, s->error);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(c, CURLOPT_USERNAME, user ? user : "");
    curl_easy_setopt(c, CURLOPT_PASSWORD, password ? password : "");
    // Active mode: the server connects back to the address of our control
    // connection, with PORT rather than EPRT.
    if (!passive) {
        curl_easy_setopt(c, CURLOPT_FTPPORT, "-");
        curl_easy_setopt(c, CURLOPT_FTP_USE_EPRT, 0L);
    }
    curl_easy_setopt(c, CURLOPT_TRANSFERTEXT, 0L);
    // Names are sent whole from the login folder; the session never changes folder.
    curl_easy_setopt(c, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 20L);
    curl_easy_setopt(c, CURLOPT_ACCEPTTIMEOUT_MS, 20000L);
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, 60L);
    // Gives up when less than a byte a second arrives or leaves for 60 seconds. No limit is set on
    // the whole transfer, so a large file may take as long as it keeps moving.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(c, CURLOPT_URL, s->base.c_str());
    // Must come before NOBODY is set, since reset clears it. With NOBODY the login fetches no
    // folder listing.
    s->reset();
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    const CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK) {
        std::string message = curl_easy_strerror(rc);
        if (s->error[0]) message += std::string(": ") + s->error;
        return fail(error_of(rc), message);
    }
    return new CFtpConnection(std::move(s));
}

CFtpConnection::CFtpConnection(std::unique_ptr<state> s) : s_(std::move(s)) {}

CFtpConnection::~CFtpConnection() { Close(); }

// Freeing the state cleans up the handle, which closes the control connection. The null s_ left
// behind is what the transfers test, and a second Close, as from the destructor, does nothing.
void CFtpConnection::Close() { s_.reset(); }

BOOL CFtpConnection::PutFile(const char* local_file, const char* remote_file, DWORD, DWORD) {
    if (!s_) {
        win::SetLastError(ERROR_INTERNET_CONNECTION_ABORTED);
        return win::FALSE;
    }
    std::string path;
    if (!remote_url_path(s_->curl, remote_file, path) || !local_file) {
        win::SetLastError(ERROR_INTERNET_INVALID_URL);
        return win::FALSE;
    }
    const std::string local = port::map_path(local_file);
    std::FILE* f = std::fopen(local.c_str(), "rb");
    if (!f) {
        win::SetLastError(static_cast<DWORD>(port::system_error_of(errno)));
        return win::FALSE;
    }
    struct stat st;
    // Measures the file already open, so the size belongs to what is sent even if the name is
    // replaced meanwhile.
    if (::fstat(fileno(f), &st) != 0) {
        // fclose may change errno, so it is saved first.
        const int e = errno;
        std::fclose(f);
        win::SetLastError(static_cast<DWORD>(port::system_error_of(e)));
        return win::FALSE;
    }
    s_->reset();
    const std::string url = s_->base + path;
    curl_easy_setopt(s_->curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(s_->curl, CURLOPT_UPLOAD, 1L);
    // No read function is set, so libcurl reads with fread from this FILE; it must stay open until
    // curl_easy_perform returns.
    curl_easy_setopt(s_->curl, CURLOPT_READDATA, f);
    curl_easy_setopt(s_->curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(st.st_size));
    const CURLcode rc = curl_easy_perform(s_->curl);
    std::fclose(f);
    return s_->finish(rc);
}

BOOL CFtpConnection::GetFile(const char* remote_file, const char* local_file, BOOL fail_if_exists, DWORD, DWORD,
                             DWORD) {
    if (!s_) {
        win::SetLastError(ERROR_INTERNET_CONNECTION_ABORTED);
        return win::FALSE;
    }
    std::string path;
    if (!remote_url_path(s_->curl, remote_file, path) || !local_file || !*local_file) {
        win::SetLastError(ERROR_INTERNET_INVALID_URL);
        return win::FALSE;
    }
    const std::string local = port::map_path(local_file);
    if (fail_if_exists && ::access(local.c_str(), F_OK) == 0) {
        win::SetLastError(win::ERROR_ALREADY_EXISTS);
        return win::FALSE;
    }
    // The temporary file sits in the target's own folder, so the rename below stays within one
    // file system and replaces the name in a single step. mkstemp writes the name it chose over
    // the six X's.
    std::string temp = local + ".partXXXXXX";
    const int fd = ::mkstemp(&temp[0]);
    if (fd < 0) {
        win::SetLastError(static_cast<DWORD>(port::system_error_of(errno)));
        return win::FALSE;
    }
    // From here fclose closes the descriptor as well; if fdopen fails, the descriptor is still
    // ours to close.
    std::FILE* f = ::fdopen(fd, "wb");
    if (!f) {
        const int e = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        win::SetLastError(static_cast<DWORD>(port::system_error_of(e)));
        return win::FALSE;
    }
    s_->reset();
    const std::string url = s_->base + path;
    capped_file out{f, static_cast<curl_off_t>(port::config_positive("inet.max_file_size", 64 << 20))};
    curl_easy_setopt(s_->curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(s_->curl, CURLOPT_MAXFILESIZE_LARGE, out.left);
    curl_easy_setopt(s_->curl, CURLOPT_WRITEFUNCTION, write_capped);
    curl_easy_setopt(s_->curl, CURLOPT_WRITEDATA, &out);
    const CURLcode rc = curl_easy_perform(s_->curl);
    // fclose writes out what is still buffered, so an error here means the file is incomplete even
    // when the transfer went well.
    const bool closed = std::fclose(f) == 0;
    if (rc != CURLE_OK || !closed) {
        ::unlink(temp.c_str());
        // Tested before finish, which would report a stop by write_capped as the extended error.
        if (rc == CURLE_FILESIZE_EXCEEDED || out.over) {
            win::SetLastError(win::ERROR_FILE_TOO_LARGE);
            return win::FALSE;
        }
        if (rc == CURLE_OK) {
            win::SetLastError(static_cast<DWORD>(port::system_error_of(errno)));
            return win::FALSE;
        }
        return s_->finish(rc);
    }
    if (::rename(temp.c_str(), local.c_str()) != 0) {
        const int e = errno;
        ::unlink(temp.c_str());
        win::SetLastError(static_cast<DWORD>(port::system_error_of(e)));
        return win::FALSE;
    }
    return win::TRUE;
}

// Deletes through a quoted command sent on a transfer without a body. A server that refuses it
// makes the transfer fail, so the answer is FALSE.
BOOL CFtpConnection::Remove(const char* file_name) {
    if (!s_) {
        win::SetLastError(ERROR_INTERNET_CONNECTION_ABORTED);
        return win::FALSE;
    }
    std::string path;
    // The checked form keeps control characters out of the command.
    if (!remote_url_path(s_->curl, file_name, path)) {
        win::SetLastError(ERROR_INTERNET_INVALID_URL);
        return win::FALSE;
    }
    s_->reset();
    // The command takes the name as given, since the server does not decode URL escapes: "a b.jpg"
    // is sent as "DELE a b.jpg". The escaped path serves as the check alone.
    const std::string command = std::string("DELE ") + file_name;
    curl_slist* quote = curl_slist_append(nullptr, command.c_str());
    curl_easy_setopt(s_->curl, CURLOPT_URL, s_->base.c_str());
    curl_easy_setopt(s_->curl, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(s_->curl, CURLOPT_QUOTE, quote);
    const CURLcode rc = curl_easy_perform(s_->curl);
    // libcurl keeps the list's address without copying it, so the list must live through the
    // transfer and leave the handle before it is freed.
    curl_easy_setopt(s_->curl, CURLOPT_QUOTE, nullptr);
    curl_slist_free_all(quote);
    return s_->finish(rc);
}

}  // namespace afx
}  // namespace port
