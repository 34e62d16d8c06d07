// The class library's internet classes over libcurl: URL parsing, and an FTP
// session whose connection logs in once and then stores, fetches and deletes
// files in binary type and active mode, reusing its control connection.
// Failures of the transfers answer FALSE with an internet error number as
// last error; a session that cannot reach or log in to its server hands back
// a CInternetException instead of a connection (the class library raises it;
// here it is returned, as the station's code passes no exceptions). The
// password goes to libcurl alone: no URL, message or log line holds it.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "port/afx/cstring.h"
#include "port/core/win_types.h"

namespace port {
namespace afx {

using win::BOOL;
using win::DWORD;
using win::UINT;
using INTERNET_PORT = uint16_t;

enum : DWORD {
    AFX_INET_SERVICE_FTP = 1,
    AFX_INET_SERVICE_HTTP = 3,
    AFX_INET_SERVICE_UNK = 0x1000,
    AFX_INET_SERVICE_FILE = 0x1001,
    AFX_INET_SERVICE_HTTPS = 0x1007,
};

enum : INTERNET_PORT {
    INTERNET_INVALID_PORT_NUMBER = 0,
    INTERNET_DEFAULT_FTP_PORT = 21,
    INTERNET_DEFAULT_HTTP_PORT = 80,
    INTERNET_DEFAULT_HTTPS_PORT = 443,
};

enum : DWORD {
    INTERNET_OPEN_TYPE_DIRECT = 1,
    FTP_TRANSFER_TYPE_BINARY = 2,
    FILE_ATTRIBUTE_NORMAL = 0x80,
};

// The internet error numbers the transfers leave as last error.
enum : DWORD {
    ERROR_INTERNET_TIMEOUT = 12002,
    ERROR_INTERNET_EXTENDED_ERROR = 12003,
    ERROR_INTERNET_OPERATION_CANCELLED = 12017,
    ERROR_INTERNET_INVALID_URL = 12005,
    ERROR_INTERNET_NAME_NOT_RESOLVED = 12007,
    ERROR_INTERNET_LOGIN_FAILURE = 12015,
    ERROR_INTERNET_CANNOT_CONNECT = 12029,
    ERROR_INTERNET_CONNECTION_ABORTED = 12030,
    ERROR_FTP_DROPPED = 12111,
};

// Splits "scheme://[user[:password]@]host[:port][/object]" (ftp, http, https)
// and file URLs ("file:///c:/a/b.jpg", "file://c:\a\b.jpg", "file://host/a"),
// whose object is the file's path. The port is the scheme's default when
// none is written. FALSE for an unknown scheme, a missing host (file URLs
// excepted), a port that is not 1 to 65535, or a text with control
// characters.
BOOL AfxParseURL(const char* url, DWORD& service_type, CString& server, CString& object, INTERNET_PORT& port);

// The URL with any user name and password taken out, for log lines.
std::string url_without_user(const std::string& url);

// What an HTTP or HTTPS GET brought back: the last response's status, its
// content type and body, and the URL it came from after redirects.
struct http_response {
    long status = 0;
    std::string content_type, body, final_url;
};

// Fetches an http:// or https:// URL, at most 5 redirects (to http or https
// only), TLS peers and host names verified, no proxy from the environment.
// TRUE with the response whatever its status; FALSE with an internet error
// number as last error (ERROR_INTERNET_TIMEOUT past port.conf's
// inet.http_timeout seconds, 30, for the whole fetch; ERROR_FILE_TOO_LARGE
// for a body over inet.max_file_size, 64 MiB; ERROR_INTERNET_OPERATION_CANCELLED
// when cancel turns true). Logs nothing: the caller names what failed.
BOOL AfxHttpGet(const char* url, http_response* out, const std::atomic<bool>* cancel = nullptr);

class CInternetException {
public:
    CInternetException(DWORD error, std::string message) : m_dwError(error), message_(std::move(message)) {}
    // Writes at most max - 1 characters and a terminator: TRUE.
    BOOL GetErrorMessage(char* buffer, UINT max) const;
    const std::string& message() const { return message_; }
    void Delete() { delete this; }

    DWORD m_dwError;

private:
    std::string message_;
};

class CFtpConnection;

class CInternetSession {
public:
    explicit CInternetSession(const char* agent = nullptr, DWORD context = 1,
                              DWORD access_type = INTERNET_OPEN_TYPE_DIRECT, const char* proxy = nullptr,
                              const char* proxy_bypass = nullptr, DWORD flags = 0);
    ~CInternetSession();
    CInternetSession(const CInternetSession&) = delete;
    CInternetSession& operator=(const CInternetSession&) = delete;

    // Connects and logs in. The connection (the caller's, to delete) or
    // null with *error set (the caller's too).
    CFtpConnection* GetFtpConnection(const char* server, const char* user, const char* password,
                                     INTERNET_PORT port, BOOL passive, CInternetException** error);
    void Close() {}
    DWORD context() const { return context_; }

private:
    DWORD context_;
};

class CFtpConnection {
public:
    ~CFtpConnection();
    CFtpConnection(const CFtpConnection&) = delete;
    CFtpConnection& operator=(const CFtpConnection&) = delete;

    // Remote names are relative to the login folder, "/" between folders.
    BOOL PutFile(const char* local_file, const char* remote_file, DWORD flags = FTP_TRANSFER_TYPE_BINARY,
                 DWORD context = 1);
    // The file arrives whole or not at all: it is written beside the local
    // name and renamed onto it. One larger than port.conf's
    // inet.max_file_size (64 MiB) is refused with ERROR_FILE_TOO_LARGE.
    BOOL GetFile(const char* remote_file, const char* local_file, BOOL fail_if_exists = win::TRUE,
                 DWORD attributes = FILE_ATTRIBUTE_NORMAL, DWORD flags = FTP_TRANSFER_TYPE_BINARY, DWORD context = 1);
    BOOL Remove(const char* file_name);
    // Says goodbye to the server; later transfers fail.
    void Close();

private:
    friend class CInternetSession;
    struct state;
    explicit CFtpConnection(std::unique_ptr<state> s);
    std::unique_ptr<state> s_;
};

}  // namespace afx
}  // namespace port
