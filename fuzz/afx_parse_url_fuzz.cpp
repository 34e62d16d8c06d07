// URLs as any text: split or refused, never a server that could carry a
// path, user or second command, and no control characters passed on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "port/afx/inet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace port::afx;
    const std::string url(reinterpret_cast<const char*>(data), size);
    DWORD service = 0;
    CString server, object;
    INTERNET_PORT port = 0;
    if (!AfxParseURL(url.c_str(), service, server, object, port)) return 0;
    const std::string s = server.GetString(), o = object.GetString();
    if (s.find_first_of("/@") != std::string::npos) std::abort();
    for (char c : s + o)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) std::abort();
    if (o.empty()) std::abort();
    if (service == AFX_INET_SERVICE_FILE) {
        if (port != 0) std::abort();
    } else if (service == AFX_INET_SERVICE_FTP || service == AFX_INET_SERVICE_HTTP ||
               service == AFX_INET_SERVICE_HTTPS) {
        if (port == 0 || s.empty() || o[0] != '/') std::abort();
    } else {
        std::abort();
    }
    return 0;
}
