// Bytes as sequences of calls (dispatch id, kind, argument types and
// values) against each in-house component: the connection server, the JPEG
// tools (over a small picture, writing under a root folder of its own), the
// recording components and the scroll control in a site window. Every call
// must answer a code and leave no fault behind; references given as
// arguments stay the caller's, whatever the component wrote into them.
#include "fuzz/fuzz_quiet.h"
#include "fuzz/fuzz_variants.h"

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "port/com/picture.h"
#include "port/com/site.h"
#include "port/components/components.h"
#include "port/controls/controls.h"
#include "port/core/paths.h"

namespace {

using namespace port::win;
using port::com::ref;
using port::com::variant;
namespace pc = port::components;

using reader = rq_fuzz_reader;
using places = rq_fuzz_places;

// Drives one component per input through a run of late-bound calls and aborts when a call reports
// an exception without describing it. The first input has start() prepare the process: log,
// private folder under /tmp, window classes and component registration. After that the leading
// byte selects the component, the next one the depth of the picture, and the remaining bytes are
// spent call by call, with argument() building each value. The slots behind reference arguments
// live for the whole input, so what one call writes into them can reach a later call.
std::string root;

// Runs at exit, before root is destroyed, because start() registers it after root was constructed.
// The error code overload keeps a failed removal from throwing during exit.
void remove_root() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

// mkdtemp fills in the template in place, hence the writable array. The root folder is set before
// the components are registered, so they don't see another root first.
bool start() {
    rq_fuzz_quiet_log();
    char folder[] = "/tmp/rq_fuzz_components.XXXXXX";
    if (!mkdtemp(folder)) std::abort();
    root = folder;
    std::atexit(remove_root);
    port::set_root_folder(root);
    port::register_control_classes();
    pc::register_components();
    return true;
}

const DISPID interesting[] = {pc::db_connect_get_handle,
                              pc::jpeg_tools_write_jpeg,
                              pc::scroll_minimum,
                              pc::scroll_maximum,
                              pc::scroll_page,
                              pc::scroll_value,
                              0x6003000E,
                              0};

// Reference kinds store their value in p and pass the address, so p must outlive the call. Two
// references of one kind in the same call share a slot: with 3 and then 5 as ref_i4, both
// arguments read 5.
variant argument(reader& in, places& p, port::com::dispatch* picture) {
    switch (in.byte() % 14) {
    case 0: return variant();
    case 1: return variant::null();
    case 2: return variant::i2(static_cast<int16_t>(in.word()));
    case 3: return variant::i4(static_cast<LONG>(in.word()));
    case 4: {
        // Copying the raw bits also yields NaN, infinities and denormals, which a conversion from
        // an integer would not.
        uint32_t bits = in.word();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return variant::r4(f);
    }
    case 5: return variant::r8(static_cast<double>(static_cast<int32_t>(in.word())) / 7.0);
    case 6: return variant::boolean(in.byte() & 1);
    case 7: {
        // Drives and shares map under the root folder, which has no folders.
        static const char* const prefixes[] = {"", "C:\\", "\\\\host\\share\\", "..\\", "/"};
        return variant::text(std::string(prefixes[in.byte() % 5]) + in.text());
    }
    case 8: return variant::object(in.byte() & 1 ? picture : nullptr);
    case 9: p.number = static_cast<LONG>(in.word()); return variant::ref_i4(&p.number);
    case 10: p.flag = static_cast<VARIANT_BOOL>(in.byte() & 1 ? -1 : 0); return variant::ref_bool(&p.flag);
    case 11:
        // Frees whatever the slot holds now, be it an earlier argument or a string that a
        // component put there, before the pointer is overwritten.
        SysFreeString(p.text);
        p.text = port::com::bstr_of(in.text());
        return variant::ref_bstr(&p.text);
    // The slot is not reset here, so the component sees what an earlier call left in it; the other
    // choice is a null reference.
    case 12: return variant::ref_variant(in.byte() & 1 ? &p.any : nullptr);
    default: return variant::ref_i4(nullptr);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = start();
    (void)started;
    if (size > 4096) return 0;
    reader in{data, size};
    static const char* const names[] = {pc::db_connect_progid, pc::jpeg_tools_progid, pc::keywords_progid,
                                        pc::histogram_progid, pc::scroll_control_clsid};
    int which = in.byte() % 5;
    ref<port::com::dispatch> component;
    HWND parent, site;
    if (which == 4) {
        // The scroll control in its site, so that its bar follows each put.
        parent = CreateWindowEx(0, "static", "", WS_POPUP, 0, 0, 200, 40, HWND(), 0, HINSTANCE(), nullptr);
        site = CreateWindowEx(0, port::com::control_site_class, names[which], WS_CHILD | WS_VISIBLE, 0, 0, 150, 16,
                              parent, static_cast<HMENU>(1244), HINSTANCE(), nullptr);
        component = port::com::control_dispatch(site);
    } else if (port::com::create(names[which], &component) != S_OK) {
        std::abort();
    }
    if (!component) std::abort();

    // BITMAPINFO itself has room for one colour only, while an 8-bit DIB reads 256 entries after
    // the header.
    struct {
        BITMAPINFOHEADER h;
        RGBQUAD colours[256];
    } bi{};
    bi.h = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 8, 8, 1, static_cast<WORD>(in.byte() & 1 ? 8 : 24), BI_RGB, 0, 0,
                            0, 0, 0};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(HDC(), reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS, &bits, HANDLE(), 0);
    ref<port::com::dispatch> picture = port::com::make_picture(bitmap, HPALETTE(), true);

    places p;
    for (int calls = 0; in.more() && calls < 32; ++calls) {
        uint8_t pick = in.byte();
        // Picks 0 to 199 take a listed id, 25 picks for each of the eight entries, so about 78% of
        // calls aim at one; pick 10 gives entry 2, scroll_minimum. Higher picks try an arbitrary
        // id.
        DISPID id = pick < 200 ? interesting[pick % (sizeof interesting / sizeof interesting[0])]
                               : static_cast<DISPID>(in.word());
        WORD kind = static_cast<WORD>(in.byte() & 7);
        size_t count = in.byte() % 5;
        std::vector<variant> args;
        for (size_t i = 0; i < count; ++i) args.push_back(argument(in, p, picture.get()));
        variant result;
        EXCEPINFO ex;
        HRESULT hr = component->invoke(id, kind, args.data(), args.size(), &result, &ex);
        if (hr == DISP_E_EXCEPTION && ex.description.empty()) std::abort();
    }
    // The reference is dropped while the site window still exists; destroying the parent then
    // destroys its child site too.
    component = nullptr;
    if (which == 4) DestroyWindow(parent);
    return 0;
}
