// The database connection server: the handle the station hands its
// controls, from port.conf.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "port/components/components.h"
#include "port/components/components_internal.h"
#include "port/core/config.h"
#include "port/core/port_log.h"

namespace port {
namespace components {

using namespace win;
using com::variant;

namespace {

LONG configured_handle() {
    static const char name[] = "db_connect::get_handle";
    std::string text = port::config_value("db_connect.handle", "1");
    // strtol sets errno on overflow but does not clear it on success, so an old error would
    // otherwise be taken for this one.
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    // Empty text leaves end at the start, and "12x" leaves it at the 'x'. The range test matters
    // where long has 64 bits: 3000000000 parses without an error but does not fit the handle, so 1
    // is used.
    if (errno || end == text.c_str() || *end || v < INT32_MIN || v > INT32_MAX) {
        log_line(log_level::error, name, "db_connect.handle \"%s\" is no 32-bit number: 1 is used", text.c_str());
        return 1;
    }
    return static_cast<LONG>(v);
}

class db_connect : public com::dispatch {
protected:
    HRESULT on_invoke(DISPID id, WORD kind, variant*, size_t count, variant* result, EXCEPINFO*) override {
        // kind is a set of bits, so a call marked as both method and property get is accepted. The
        // setting is read again at each call.
        if (id != db_connect_get_handle || !(kind & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
        if (count) return DISP_E_BADPARAMCOUNT;
        *result = variant::i4(configured_handle());
        return S_OK;
    }
};

}  // namespace

com::ref<com::dispatch> make_db_connect() { return com::make<db_connect>(); }

}  // namespace components
}  // namespace port
