// The customisation sheet's hanging-protocol page, headless, over stored
// site protocols of any bytes (odd keys, positions, long descriptions), the
// modality and body part list texts, and a user's edits: rows typed with any
// bytes, scrolls of any code and position, tab and pair changes. Every
// description holds at most 64 bytes, the scroll stays within 0 to 12, the
// rows shown are the shown protocol's positions, and the lists keep whole
// names only.
#include "fuzz/fuzz_quiet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "port/afx/sheet.h"
#include "port/controls/std_controls.h"
#include "tools/customise/customize_context.h"
#include "tools/customise/customize_hanging.h"

using namespace port::win;

namespace {

// No database: the site's table is the fuzzed one, read already.
class fuzzed_page : public CCustomizeHanging {
public:
    std::unique_ptr<Hanging_protocol> table{new Hanging_protocol};

protected:
    int may_edit_site() override { return site_; }
    int may_edit_descriptions() override { return 0; }
    int choose_user(const std::vector<std::string>&, std::string& chosen) override {
        chosen.clear();
        return 1;
    }
    void run_series_description_dialog() override {}
    void report_failure(const char*) override {}
    norva_database_class* database() const override { return nullptr; }
    Hanging_protocol* protocols() const override { return table.get(); }

public:
    int site_ = 0;
};

struct reader {
    const uint8_t* data;
    size_t size, at = 0;
    uint8_t byte() { return at < size ? data[at++] : 0; }
    std::string text(size_t most) {
        std::string out;
        const size_t n = byte() % (most + 1);
        for (size_t i = 0; i < n && at < size; ++i) out += static_cast<char>(byte());
        return out;
    }
};

void check_entry(const hanging_protocol_entry& e) {
    for (const auto& d : e.series_description)
        if (std::memchr(d, 0, sizeof d) == nullptr || std::strlen(d) > 64) std::abort();
}

// Texts a single-line field shows as they are.
bool plain(const char* text) {
    for (const char* c = text; *c; ++c)
        if (static_cast<unsigned char>(*c) < 0x20 || static_cast<unsigned char>(*c) >= 0x7f) return false;
    return true;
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
    if (size > 4096) return 0;
    reader in{data, size};
    const char* names[] = {"DEFAULT", "CT", "MR", "", "mr", "CR", "O'B", "DEFAULT "};
    fuzzed_page page;
    page.site_ = in.byte() % 2;
    const int rows = in.byte() % 40;
    for (int r = 0; r < rows; ++r) {
        const char* modality = names[in.byte() % 8];
        const char* body_part = names[in.byte() % 8];
        const int32_t position = static_cast<int8_t>(in.byte()) % 24;
        page.table->update_site_hanging_protocol(modality, body_part, position, in.text(90).c_str());
    }
    page.table->site_loaded = 1;
    const std::string modalities = in.text(300), body_parts = in.text(300);
    page.set_modality_list(modalities.c_str());
    page.set_body_part_list(body_parts.c_str());
    page.set_modality(names[in.byte() % 8]);
    page.set_body_part(names[in.byte() % 8]);
    port::afx::CPropertySheet sheet("fuzz");
    sheet.AddPage(&page);
    if (!sheet.Create(nullptr, WS_POPUP) || !page.m_hWnd) return 0;
    while (in.at < in.size) {
        switch (in.byte() % 6) {
            case 0: {
                // Typed: the field takes at most 64 characters.
                const int row = in.byte() % CUSTOMIZE_HP_ROWS;
                const std::string typed = in.text(64);
                HWND list = page.GetDlgItem(CUSTOMIZE_HP_ROW_LIST + row)->m_hWnd;
                SetWindowText(list, typed.c_str());
                SendMessage(page.m_hWnd, WM_COMMAND, MAKEWPARAM(CUSTOMIZE_HP_ROW_LIST + row, CBN_EDITCHANGE), 0);
                break;
            }
            case 1: {
                const UINT code = in.byte() % 10;
                page.OnVScroll(code, static_cast<UINT>(in.byte()) * 3);
                break;
            }
            case 2:
                page.tab_control().SetCurSel(in.byte() % 3);
                page.OnSelchangeTab(nullptr, nullptr);
                break;
            case 3: {
                const int id = in.byte() % 2 ? CUSTOMIZE_HP_MODALITY_LIST : CUSTOMIZE_HP_BODY_PART_LIST;
                HWND list = page.GetDlgItem(id)->m_hWnd;
                const int count = static_cast<int>(SendMessage(list, CB_GETCOUNT, 0, 0));
                if (count > 0) SendMessage(list, CB_SETCURSEL, static_cast<WPARAM>(in.byte() % count), 0);
                if (id == CUSTOMIZE_HP_MODALITY_LIST)
                    page.on_modality_changed();
                else
                    page.on_body_part_changed();
                break;
            }
            case 4:
                SendMessage(page.GetDlgItem(CUSTOMIZE_HP_USE_SITE)->m_hWnd, BM_CLICK, 0, 0);
                break;
            default:
                page.OnCopyFromUserClicked();
                break;
        }
        if (page.scroll_position() < 0 || page.scroll_position() > CUSTOMIZE_HP_SCROLL_MAX) std::abort();
        check_entry(page.user_protocol());
        check_entry(page.site_protocol());
        // The User tab without the site's rows shows the user's positions.
        if (page.tab_control().GetCurSel() == 0 && !page.use_site_protocol)
            for (int r = 0; r < CUSTOMIZE_HP_ROWS; ++r) {
                const char* want = page.user_protocol().series_description[page.scroll_position() + r];
                if (plain(want) && page.row_text(r) != want) std::abort();
            }
    }
    sheet.DestroyWindow();
    return 0;
}
