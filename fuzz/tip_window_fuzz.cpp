// The tip window's texts: lines ('\n'), separators ('\r'), images ('\a'NN,
// also past the image list and cut short), long lines and stray bytes
// through its sizing on WM_SETTEXT and its painting, at places near and
// past the screen's edges; the window stays on the screen.
#include "fuzz/fuzz_quiet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_take.h"
#include "port/afx/image_list.h"
#include "port/controls/controls.h"
#include "port/gdi/gdi.h"
#include "tools/cine/tip_window.h"

using namespace port::win;

namespace {

struct tip_fixture {
    tip_fixture() {
        rq_fuzz_quiet_log();
        port::register_control_classes();
        images.Create(16, 16, ILC_COLOR32, 4, 0);
        for (int i = 0; i < 3; ++i) {
            HDC screen = GetDC(HWND());
            HBITMAP b = CreateCompatibleBitmap(screen, 16, 16);
            ReleaseDC(HWND(), screen);
            images.Add(b, HBITMAP());
            DeleteObject(b);
        }
        made = tip.create(nullptr, 1);
        tip.set_image_list(&images);
    }
    CTipWindow tip;
    port::afx::CImageList images;
    int made = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Never destroyed: the window system's state goes first at exit.
    static tip_fixture& f = *new tip_fixture;
    if (!f.made) return 0;
    const uint8_t* p = data;
    size_t left = size;
    const int x = rq_fuzz_take<int16_t>(p, left), y = rq_fuzz_take<int16_t>(p, left);
    std::string text(reinterpret_cast<const char*>(p), left);
    // Bias toward the tip's own control characters.
    for (char& c : text)
        if ((static_cast<unsigned char>(c) & 0xF0) == 0xF0) c = "\n\r\a"[static_cast<unsigned char>(c) % 3];
    const size_t nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
    f.tip.show_at(x, y, text.c_str());
    f.tip.UpdateWindow();
    RECT r{};
    f.tip.GetWindowRect(&r);
    if (r.right - r.left < 0 || r.bottom - r.top < 0) std::abort();
    f.tip.hide();
    return 0;
}
