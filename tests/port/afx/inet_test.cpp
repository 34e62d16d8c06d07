// URL parsing of the internet classes, what an FTP connection refuses
// before it reaches any server, the size cap of a retrieve, and HTTP fetches
// from a loopback server: statuses, redirects, caps, time-outs.
#include <gtest/gtest.h>

#include <dirent.h>

#include <string>

#include "port/afx/inet.h"
#include "port/core/last_error.h"
#include "tests/support/ftp_peer.h"
#include "tests/support/http_peer.h"
#include "tests/support/require_tool.h"
#include "tests/support/state_guard.h"

namespace {

using namespace port::afx;
using port::win::FALSE;
using port::win::TRUE;

TEST(AfxParseURL, services_servers_objects_and_ports) {
    struct row {
        const char* url;
        BOOL ok;
        DWORD service;
        const char* server;
        const char* object;
        INTERNET_PORT port;
    } rows[] = {
        {"ftp://srv/sr/cache/1.xml", TRUE, AFX_INET_SERVICE_FTP, "srv", "/sr/cache/1.xml", 21},
        {"FTP://user:pw@srv:2121/a", TRUE, AFX_INET_SERVICE_FTP, "srv", "/a", 2121},
        {"http://host", TRUE, AFX_INET_SERVICE_HTTP, "host", "/", 80},
        {"https://host.example:8443/x?y=1", TRUE, AFX_INET_SERVICE_HTTPS, "host.example", "/x?y=1", 8443},
        {"file:///c:/images/a.jpg", TRUE, AFX_INET_SERVICE_FILE, "", "c:/images/a.jpg", 0},
        {"file://c:\\images\\a.jpg", TRUE, AFX_INET_SERVICE_FILE, "", "c:\\images\\a.jpg", 0},
        {"file:///srv/data/a.jpg", TRUE, AFX_INET_SERVICE_FILE, "", "/srv/data/a.jpg", 0},
        {"file://fileserver/share/a.jpg", TRUE, AFX_INET_SERVICE_FILE, "fileserver", "/share/a.jpg", 0},
        {"http:///path", FALSE, AFX_INET_SERVICE_HTTP, "", "/path", 80},
        {"ftp://user@:21/x", FALSE, AFX_INET_SERVICE_FTP, "", "/x", 21},
        {"ftp://srv:0/x", FALSE, AFX_INET_SERVICE_FTP, "", "/x", 21},
        {"ftp://srv:65536/x", FALSE, AFX_INET_SERVICE_FTP, "", "/x", 21},
        {"ftp://srv:2a/x", FALSE, AFX_INET_SERVICE_FTP, "", "/x", 21},
        {"gopher://srv/x", FALSE, AFX_INET_SERVICE_UNK, "", "", 0},
        {"c:\\images\\a.jpg", FALSE, AFX_INET_SERVICE_UNK, "", "", 0},
        {"file://", FALSE, AFX_INET_SERVICE_FILE, "", "", 0},
        {"file://@srv:::2/a.jpg", FALSE, AFX_INET_SERVICE_FILE, "", "", 0},
        {"ftp://srv/a\r\nDELE b", FALSE, AFX_INET_SERVICE_UNK, "", "", 0},
    };
    for (const row& r : rows) {
        DWORD service = 99;
        CString server = "old", object = "old";
        INTERNET_PORT port = 7;
        EXPECT_EQ(AfxParseURL(r.url, service, server, object, port), r.ok) << r.url;
        EXPECT_EQ(service, r.service) << r.url;
        if (r.ok) {
            EXPECT_STREQ(server.GetString(), r.server) << r.url;
            EXPECT_STREQ(object.GetString(), r.object) << r.url;
            EXPECT_EQ(port, r.port) << r.url;
        }
    }
    DWORD service;
    CString server, object;
    INTERNET_PORT port;
    EXPECT_FALSE(AfxParseURL(nullptr, service, server, object, port));
}

TEST(CInternetSession, a_server_that_is_not_there_or_not_a_host_name_gives_an_exception) {
    CInternetSession session(nullptr, 1, INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    struct row {
        const char* host;
        INTERNET_PORT port;
        DWORD error;
    } rows[] = {
        {"127.0.0.1", 1, ERROR_INTERNET_CANNOT_CONNECT},
        {"srv/evil", 21, ERROR_INTERNET_INVALID_URL},
        {"user@srv", 21, ERROR_INTERNET_INVALID_URL},
        {"", 21, ERROR_INTERNET_INVALID_URL},
        {"srv", 0, ERROR_INTERNET_INVALID_URL},
    };
    for (const row& r : rows) {
        CInternetException* error = nullptr;
        CFtpConnection* c = session.GetFtpConnection(r.host, "user", "secret-word", r.port, FALSE, &error);
        EXPECT_EQ(c, nullptr) << r.host;
        ASSERT_NE(error, nullptr) << r.host;
        EXPECT_EQ(error->m_dwError, r.error) << r.host;
        char message[8];
        EXPECT_TRUE(error->GetErrorMessage(message, sizeof message));
        EXPECT_LE(std::string(message).size(), 7u);
        EXPECT_EQ(error->message().find("secret-word"), std::string::npos);
        error->Delete();
    }
}

// A file larger than port.conf's cap is refused and leaves nothing behind,
// whether the server tells its size before sending or only sends it.
TEST(CFtpConnection, a_retrieve_stops_at_the_size_cap) {
    RQ_REQUIRE_TOOL(rq_ftp_peer::available(), "python3-pyftpdlib");
    rq_state_guard guard({"PORT_INET_MAX_FILE_SIZE"});
    std::string bytes(10000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 + 7);
    for (bool hide_sizes : {false, true}) {
        SCOPED_TRACE(hide_sizes ? "sizes hidden" : "sizes told");
        rq_ftp_peer peer(hide_sizes);
        ASSERT_TRUE(peer.start());
        ASSERT_TRUE(rq_write_file(peer.home() + "/report.bin", bytes));
        CInternetSession session;
        CInternetException* error = nullptr;
        std::unique_ptr<CFtpConnection> c(session.GetFtpConnection(
            "127.0.0.1", peer.user().c_str(), peer.password().c_str(), static_cast<INTERNET_PORT>(peer.port()), FALSE,
            &error));
        ASSERT_NE(c, nullptr);
        rq_temp_dir dir;
        const std::string local = dir.file("report.bin");
        struct row {
            const char* cap;  // nullptr: the default
            bool fetched;
        } rows[] = {{"4096", false}, {"9999", false}, {"10000", true}, {nullptr, true}};
        for (const row& r : rows) {
            SCOPED_TRACE(r.cap ? r.cap : "default");
            if (r.cap)
                setenv("PORT_INET_MAX_FILE_SIZE", r.cap, 1);
            else
                unsetenv("PORT_INET_MAX_FILE_SIZE");
            ::unlink(local.c_str());
            port::win::SetLastError(0);
            EXPECT_EQ(c->GetFile("report.bin", local.c_str(), FALSE), r.fetched ? TRUE : FALSE);
            if (r.fetched) {
                EXPECT_TRUE(rq_read_file(local) == bytes);
            } else {
                EXPECT_EQ(port::win::GetLastError(), port::win::ERROR_FILE_TOO_LARGE);
                // Neither the file nor its partial copy is left.
                int entries = 0;
                if (DIR* d = ::opendir(dir.path().c_str())) {
                    while (dirent* e = ::readdir(d)) entries += e->d_name[0] != '.';
                    ::closedir(d);
                }
                EXPECT_EQ(entries, 0);
            }
        }
    }
}

TEST(AfxHttpGet, statuses_redirects_caps_and_time_outs) {
    rq_http_peer peer;
    ASSERT_TRUE(peer.start());
    rq_state_guard guard({"PORT_INET_MAX_FILE_SIZE", "PORT_INET_HTTP_TIMEOUT"});
    setenv("PORT_INET_HTTP_TIMEOUT", "1", 1);
    ASSERT_TRUE(rq_write_file(peer.root() + "/index.html", "<p>home</p>"));
    ASSERT_TRUE(rq_write_file(peer.root() + "/big.bin", std::string(10000, 'b')));
    const struct {
        std::string url;
        const char* cap;  // nullptr: the default
        BOOL ok;
        long status;
        port::win::DWORD error;
        const char* body;
    } rows[] = {
        {peer.url("/index.html"), nullptr, TRUE, 200, 0, "<p>home</p>"},
        {peer.url("/status/404"), nullptr, TRUE, 404, 0, nullptr},
        {peer.url("/redirect/5"), nullptr, TRUE, 200, 0, "<p>home</p>"},
        {peer.url("/redirect/6"), nullptr, FALSE, 0, ERROR_INTERNET_EXTENDED_ERROR, nullptr},
        {peer.url("/to_ftp"), nullptr, FALSE, 0, ERROR_INTERNET_EXTENDED_ERROR, nullptr},
        {peer.url("/big.bin"), "4096", FALSE, 0, port::win::ERROR_FILE_TOO_LARGE, nullptr},
        {peer.url("/big.bin"), "10000", TRUE, 200, 0, nullptr},
        {peer.url("/silent"), nullptr, FALSE, 0, ERROR_INTERNET_TIMEOUT, nullptr},
        {"http://127.0.0.1:1/", nullptr, FALSE, 0, ERROR_INTERNET_CANNOT_CONNECT, nullptr},
        {"ftp://127.0.0.1/x", nullptr, FALSE, 0, ERROR_INTERNET_INVALID_URL, nullptr},
        {"http://", nullptr, FALSE, 0, ERROR_INTERNET_INVALID_URL, nullptr},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.url + (r.cap ? std::string(" cap ") + r.cap : ""));
        if (r.cap) setenv("PORT_INET_MAX_FILE_SIZE", r.cap, 1);
        else unsetenv("PORT_INET_MAX_FILE_SIZE");
        http_response got;
        port::win::SetLastError(0);
        ASSERT_EQ(AfxHttpGet(r.url.c_str(), &got), r.ok);
        if (r.ok) {
            EXPECT_EQ(got.status, r.status);
            if (r.body) EXPECT_EQ(got.body, r.body);
        } else {
            EXPECT_EQ(port::win::GetLastError(), r.error);
            EXPECT_TRUE(got.body.empty());
        }
    }
    // A cancelled fetch of a server that never answers ends at once.
    std::atomic<bool> cancel{true};
    http_response got;
    EXPECT_EQ(AfxHttpGet(peer.url("/silent").c_str(), &got, &cancel), FALSE);
    EXPECT_EQ(port::win::GetLastError(), ERROR_INTERNET_OPERATION_CANCELLED);
}

TEST(AfxHttpGet, urls_are_logged_without_user_information) {
    const struct {
        const char* in;
        const char* out;
    } rows[] = {
        {"http://user:secret@host/a", "http://host/a"},
        {"https://u@host:8443/a?b=c@d", "https://host:8443/a?b=c@d"},
        {"http://host/a@b", "http://host/a@b"},
        {"file:///c:/x", "file:///c:/x"},
        {"no url", "no url"},
    };
    for (const auto& r : rows) EXPECT_EQ(url_without_user(r.in), r.out) << r.in;
}

}  // namespace
