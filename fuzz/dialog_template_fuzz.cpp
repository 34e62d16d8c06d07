// The dialog template parser on arbitrary text: a template it accepts has a
// size, and its control ids are unique but for IDC_STATIC. Each template it
// accepts is then made into a dialog, headless and never shown, and
// destroyed again.
#include "fuzz/fuzz_quiet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "port/controls/controls.h"
#include "port/res/dialog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    if (size > (1u << 16)) return 0;
    port::res::dialog_form form;
    int line = 0;
    std::string why;
    std::string text(reinterpret_cast<const char*>(data), size);
    if (!port::res::dialog_parse(text, &form, &line, &why)) {
        if (why.empty() || line < 0) std::abort();
        return 0;
    }
    if (form.w <= 0 || form.h <= 0) std::abort();
    std::set<int> ids;
    for (const port::res::dialog_control& c : form.controls) {
        if (c.w < 0 || c.h < 0) std::abort();
        if (c.id != port::res::IDC_STATIC && !ids.insert(c.id).second) std::abort();
    }
    using namespace port::win;
    // Shown, a top-level dialog would get a backing store of its full size.
    form.style &= ~static_cast<DWORD>(WS_VISIBLE);
    HWND dlg = CreateDialogIndirectParam(HINSTANCE(), form, HWND(), nullptr, 0);
    if (dlg) {
        if (!IsWindow(dlg) || port::dialog_template_id(dlg) != form.id) std::abort();
        DestroyWindow(dlg);
        if (IsWindow(dlg)) std::abort();
    }
    return 0;
}
