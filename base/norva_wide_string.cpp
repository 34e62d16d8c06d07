#include "base/norva_wide_string.h"

#include <tcl.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// The "unicode" encoding handle, taken once from a short-lived interpreter.
Tcl_Encoding unicode_encoding() {
    static Tcl_Encoding enc = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        Tcl_FindExecutable(nullptr);
        Tcl_Interp* interp = Tcl_CreateInterp();
        enc = Tcl_GetEncoding(interp, "unicode");
        Tcl_DeleteInterp(interp);
        std::atexit([] {
            if (enc) Tcl_FreeEncoding(enc);
            enc = nullptr;
        });
    });
    return enc;
}

// Tcl's conversion routines are thread-safe, but the handle is shared.
std::mutex g_convert_lock;

}  // namespace

norva_wide_string_class::norva_wide_string_class(const char16_t* w) : wide_(nullptr) { assign_wide(w); }

norva_wide_string_class::~norva_wide_string_class() { drop_wide(); }

void norva_wide_string_class::drop_wide() {
    std::free(wide_);
    wide_ = nullptr;
}

norva_wide_string_class& norva_wide_string_class::operator=(const norva_wide_string_class& o) {
    if (this != &o) {
        text_ = o.text_;
        drop_wide();
    }
    return *this;
}

norva_wide_string_class norva_wide_string_class::operator=(const char16_t* w) {
    assign_wide(w);
    return *this;
}

void norva_wide_string_class::assign_wide(const char16_t* w) {
    if (!w) return;
    drop_wide();
    size_t units = 0;
    while (w[units]) ++units;
    Tcl_Encoding enc = unicode_encoding();
    Tcl_DString ds;
    {
        std::lock_guard<std::mutex> g(g_convert_lock);
        Tcl_ExternalToUtfDString(enc, reinterpret_cast<const char*>(w), static_cast<int>(units * 2), &ds);
    }
    text_.assign(Tcl_DStringValue(&ds), Tcl_DStringLength(&ds));
    Tcl_DStringFree(&ds);
}

norva_wide_string_class& norva_wide_string_class::operator+=(const norva_wide_string_class& o) {
    text_ += o.text_;
    drop_wide();
    return *this;
}

void norva_wide_string_class::truncate(int32_t n) {
    text_.truncate(n);
    drop_wide();
}

const char16_t* norva_wide_string_class::get_wide() {
    if (wide_) return wide_;
    Tcl_Encoding enc = unicode_encoding();
    Tcl_DString ds;
    {
        std::lock_guard<std::mutex> g(g_convert_lock);
        Tcl_UtfToExternalDString(enc, text_.c_str(), text_.length(), &ds);
    }
    size_t bytes = static_cast<size_t>(Tcl_DStringLength(&ds));
    wide_ = static_cast<char16_t*>(std::malloc(bytes + sizeof(char16_t)));
    if (wide_) {
        std::memcpy(wide_, Tcl_DStringValue(&ds), bytes);
        wide_[bytes / 2] = 0;
    }
    Tcl_DStringFree(&ds);
    return wide_;
}
