// A module bundle from arbitrary bytes, registered as a language library a
// site dropped in would be: every entry is then loaded (pictures through
// libpng with the size cap, strings, templates, accelerator tables, version
// values) and the bundle unregistered, leaving no handle behind.
#include "fuzz/fuzz_quiet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "port/core/handles.h"
#include "port/res/bundle.h"
#include "port/res/res.h"
#include "port/sys/modules.h"

using namespace port::win;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    if (size > (1u << 20)) return 0;
    static const HMODULE program = GetModuleHandle(nullptr);
    // The stock objects enter the handle table on first use, and stay.
    static const bool stock_made = GetStockObject(WHITE_BRUSH) && GetStockObject(DEFAULT_GUI_FONT);
    (void)stock_made;
    uint32_t handles_before = port::handle_count();
    std::vector<port::res::bundle_entry> entries;
    std::string why;
    bool readable = port::res::bundle_read(data, size, &entries, &why);
    if (!port::res::register_bundle_for(program, data, size, "fuzz")) return 0;
    if (!readable) std::abort();  // registered what the reader refuses
    for (const port::res::bundle_entry& e : entries) {
        std::string name(e.name);
        resource_name n = e.name.empty() ? resource_name(static_cast<int>(e.id)) : resource_name(name.c_str());
        switch (e.kind) {
            case port::res::entry_kind::bitmap:
            case port::res::entry_kind::icon:
            case port::res::entry_kind::cursor: {
                UINT type = e.kind == port::res::entry_kind::bitmap ? IMAGE_BITMAP
                            : e.kind == port::res::entry_kind::icon ? IMAGE_ICON
                                                                    : IMAGE_CURSOR;
                LoadImage(program, n, type, 0, 0, LR_SHARED);
                image_handle h = LoadImage(program, n, type, 7, 5, 0);
                if (h && type == IMAGE_BITMAP) DeleteObject(HBITMAP(h));
                if (h && type != IMAGE_BITMAP) DestroyIcon(HICON(h));
                break;
            }
            case port::res::entry_kind::string: {
                char buffer[8];
                int n_copied = LoadString(program, e.id, buffer, sizeof buffer);
                if (n_copied < 0 || n_copied > 7 || buffer[n_copied] != '\0') std::abort();
                port::res::string(program, e.id);
                break;
            }
            case port::res::entry_kind::dialog:
                port::res::dialog_template(program, e.id);
                break;
            case port::res::entry_kind::accelerators: {
                HACCEL table = LoadAccelerators(program, static_cast<int>(e.id));
                ACCEL first[2];
                if (table && CopyAcceleratorTable(table, first, 2) < 0) std::abort();
                break;
            }
            case port::res::entry_kind::version:
                port::res::version_value(program, name.c_str());
                break;
        }
    }
    port::res::unregister_bundle(data);
    if (port::handle_count() != handles_before) std::abort();  // shared images and tables went with the bundle
    return 0;
}
