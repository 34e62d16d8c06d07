// The cine viewer page over stored cine settings of any bytes, headless:
// the flags text, start percentage, speed, play type and maximum scale text
// of a group, then texts of any bytes typed into the speed, start and
// maximum magnification edits and list ticks flipped. The page shows every
// control once, every on/off value it gathers is 0 or 1, the flags it
// would store read back to the same values, and the sample panel it builds
// asks for no flag outside the panel's.
#include "fuzz/fuzz_quiet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "port/afx/sheet.h"
#include "tools/cine/cine_panel_dialog.h"
#include "tools/customise/customize_cine.h"
// After the window headers: the settings bring ODBC's, which define BOOL.
#include "display/layout/user_modality.h"

using namespace port::win;

namespace {

class fuzzed_viewer : public CCustomizeCineViewer {
public:
    user_modality_class* table = nullptr;
    user_modality_class* user_modality() const override { return table; }
    int tool_allowed(int32_t, const char*, const char*) override { return 1; }
};

struct reader {
    const uint8_t* data;
    size_t size, at = 0;
    uint8_t byte() { return at < size ? data[at++] : 0; }
    int32_t word() { return static_cast<int32_t>(byte() | byte() << 8 | byte() << 16 | uint32_t(byte()) << 24); }
    std::string text(size_t most) {
        std::string out;
        const size_t n = byte() % (most + 1);
        for (size_t i = 0; i < n && at < size; ++i) out += static_cast<char>(byte());
        return out;
    }
};

void check(bool ok) {
    if (!ok) std::abort();
}

void check_values(const cine_settings_record& s) {
    for (int i = 0; i < CINE_SETTINGS_MEMBERS; ++i)
        if (i != 2) check(s.members[i] == 0 || s.members[i] == 1);
    cine_settings_record back;
    back.read_flags(s.flags_text().text(), s.members[2]);
    for (int i = 0; i < CINE_SETTINGS_MEMBERS; ++i) check(back.members[i] == s.members[i]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    static bool made = [] {
        setenv("PORT_DISPLAY", "headless", 1);
        port::register_control_classes();
        return true;
    }();
    (void)quiet;
    (void)made;
    if (size > 2048) return 0;
    reader in{data, size};
    user_modality_class table;
    table.attributes[0] = new user_modality_container_class;
    table.attributes[0]->modality = "DEFAULT";
    table.attributes[0]->body_part = "DEFAULT";
    table.attribute_count = 1;
    user_modality_container_class& group = *table.attributes[0];
    const std::string flags = in.text(40);
    group.cine.read_flags(flags.c_str(), in.word());
    group.cine_speed = in.word();
    group.cine_type = in.byte() % 4;
    group.max_scale_factor = in.text(20).c_str();
    {
        fuzzed_viewer page;
        page.table = &table;
        page.set_modality_list("DEFAULT,CT");
        page.set_body_part_list("DEFAULT");
        page.set_modality("CT");
        page.set_body_part("DEFAULT");
        port::afx::CPropertySheet sheet("fuzz");
        sheet.AddPage(&page);
        if (sheet.Create(nullptr, WS_POPUP)) {
            CCustomizeUserCine& s = page.settings_page();
            port::afx::CListCtrl& list = s.controls_list();
            check(list.GetItemCount() == CINE_SELECTABLE_CONTROLS);
            int32_t seen = 0;
            for (int i = 0; i < list.GetItemCount(); ++i) {
                const int32_t code = static_cast<int32_t>(list.GetItemData(i));
                check(code >= 2 && code <= 16 && !(seen & (1 << code)));
                seen |= 1 << code;
            }
            const int edits[] = {CINE_SET_SPEED, CINE_SET_START, CINE_SET_MAX_SCALE};
            for (int round = in.byte() % 4; round > 0; --round) {
                SetDlgItemText(s.m_hWnd, edits[in.byte() % 3], in.text(24).c_str());
                const int item = in.byte() % CINE_SELECTABLE_CONTROLS;
                list.SetCheck(item, !list.GetCheck(item));
                s.gather_settings();
                check_values(s.settings);
                if (cine_panel_dialog_class_nt* sample = page.sample())
                    check((sample->panel_flags & ~0x3FFFDu) == 0 &&
                          ((sample->panel_flags & CINE_PANEL_VERTICAL) != 0) !=
                              ((sample->panel_flags & CINE_PANEL_HORIZONTAL) != 0));
            }
            sheet.DestroyWindow();
        }
    }
    return 0;
}
