/*
 * Wraps one late-bound COM component behind two calls: create makes the component and keeps the
 * reference, and write_jpeg, which fails until create has succeeded, invokes it to save a picture.
 */
#include "reports/output/jpeg_tools.h"

#include "base/norva_log.h"
#include "port/com/variant.h"
#include "port/components/components.h"

using namespace port::win;

int jpeg_tools_class::create() {
    static const char name[] = "jpeg_tools_class::create";
    if (port::com::create(port::components::jpeg_tools_progid, &tools) != S_OK || !tools) {
        norva_log_error() << name << ": the JPEG tools cannot be made" << norva_log_eol;
        return -1;
    }
    return 0;
}

bool jpeg_tools_class::write_jpeg(const char* path, port::com::dispatch* picture, int32_t quality) {
    static const char name[] = "jpeg_tools_class::write_jpeg";
    if (!tools) {
        norva_log_error() << name << ": no component" << norva_log_eol;
        return false;
    }
    using port::com::variant;
    variant args[] = {variant::text(path ? path : ""), variant::object(picture), variant::i4(quality)};
    variant result;
    // The type is checked before boolVal is read, since a result of another type leaves that union
    // member meaningless.
    if (tools->invoke(port::components::jpeg_tools_write_jpeg, DISPATCH_METHOD, args, 3, &result, nullptr) != S_OK ||
        result.vt != VT_BOOL) {
        norva_log_error() << name << ": the component refused the call" << norva_log_eol;
        return false;
    }
    // COM's true is -1, so the test is against zero, not one.
    return result.boolVal != 0;
}
