// The customisation sheet's toolbar and screen-format pages over stored
// rows of any bytes, headless: the user's toolbars (odd keys, ids and cells,
// more than the 80 kept), the button descriptions (any group mask, label and
// wizard group, an id described more than once) and the modality and body part list texts. The lists never
// offer a button of mask -1, a wizard's own button never lies under All
// tools, every group tab has items, and a list text is kept whole names only.
#include "fuzz/fuzz_quiet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "port/afx/sheet.h"
#include "tools/customise/customize_context.h"
#include "tools/customise/customize_screen.h"
#include "tools/main_window/main_window_base.h"
#include "tools/toolbars/bitmap_colour.h"
// After the window headers: the settings bring ODBC's, which define BOOL.
#include "display/layout/user_modality.h"

using namespace port::win;

namespace {

// The page with the rights and counter of a test: everything allowed, ids
// counted in memory.
class fuzzed_context : public CCustomizeContext {
protected:
    int button_allowed(int32_t, const char*, const char*) override { return 1; }
    int next_toolbar_id(int32_t& id) override {
        id = next_++;
        return 0;
    }

private:
    int32_t next_ = 1000;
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

HBITMAP face() {
    static HBITMAP f = screen_compatible_bitmap(8, 8);
    return f;
}

void check_cut(const std::string& text, size_t max) {
    const std::string kept = customize_cut_list(text.c_str(), max).text();
    // The text up to its first zero byte is the list.
    const std::string list = text.substr(0, text.find('\0'));
    if (kept.size() > max || list.compare(0, kept.size(), kept) != 0) std::abort();
    if (!kept.empty() && kept.size() < list.size() && list[kept.size()] != ',') std::abort();
}

// Whether one of the button's descriptions (a button may be described once
// for each of its groups) may be listed in group g.
bool offered_in(const button_details_list& descriptions, int32_t button_id, int32_t g) {
    for (norva_listable_class* n = descriptions.first(); n && n != descriptions.sentinel(); n = n->next()) {
        const button_details* d = norva_ref_list_element<button_details>(n);
        if (!d || d->button_id != button_id || d->group_mask == BUTTON_GROUP_NOT_AVAILABLE) continue;
        if (g == 0 ? !(d->group_mask == G_WIZARDS && d->wizard_group != 0)
                   : (static_cast<uint32_t>(d->group_mask) & (1u << g)) != 0)
            return true;
    }
    return false;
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
    const std::string modalities = in.text(300), body_parts = in.text(300);
    check_cut(modalities, CUSTOMIZE_MODALITY_TEXT_MAX);
    check_cut(body_parts, 40);

    norva_ref_ptr<button_details_list> descriptions(new button_details_list);
    const int32_t described = in.byte() % 24;
    for (int32_t i = 0; i < described; ++i) {
        button_details* d = new button_details;
        d->button_id = in.word() % 5000;
        d->group_mask = in.byte() % 8 == 0 ? BUTTON_GROUP_NOT_AVAILABLE : in.word();
        d->wizard_group = in.byte() % 3;
        d->state_labels[0] = in.text(12).c_str();
        d->state_faces[0] = in.byte() % 2 ? face().id() : 0;
        descriptions->append(d);
    }
    user_modality_class settings;
    const char* names[] = {"DEFAULT", "CT", "MR", "", "ct", "DEFAULT "};
    const int32_t toolbars = in.byte() % 90;
    for (int32_t t = 0; t < toolbars && settings.toolbar_entry_count < MODALITY_TOOLBAR_MAX; ++t) {
        modality_toolbar_entry& e = settings.toolbar_entries[settings.toolbar_entry_count++];
        e.toolbar_id = in.word();
        e.modality = names[in.byte() % 6];
        e.body_part = names[in.byte() % 6];
        e.toolbar_type = in.byte() % 5;
        const int32_t buttons = in.byte() % 6;
        for (int32_t b = 0; b < buttons; ++b)
            norva_ref_list_push_back(settings.button_list,
                                     new toolbar_button_record(e.toolbar_id, in.word() % 5000, in.byte() % 24 - 2,
                                                               in.byte() % 24 - 2));
    }
    main_window_base_class_nt* window = new main_window_base_class_nt(102, nullptr);
    window->set_user_modality(&settings);
    window->create_modality_toolbars();
    {
        fuzzed_context page;
        page.set_modality_list(modalities.c_str());
        page.set_body_part_list(body_parts.c_str());
        page.set_current_modality(names[in.byte() % 6]);
        page.set_handler(window);
        page.set_button_details(descriptions.get(), 16);
        CCustomizeScreen screen;
        screen.set_modality_list(modalities.c_str());
        screen.set_body_part_list(body_parts.c_str());
        screen.set_handler(window);
        screen.set_screen_format_details(descriptions.get(), 16);
        port::afx::CPropertySheet sheet("fuzz");
        sheet.AddPage(&page);
        sheet.AddPage(&screen);
        if (sheet.Create(nullptr, WS_POPUP)) {
            for (int32_t g = 0; g < BUTTON_GROUP_COUNT; ++g) {
                port::afx::CListCtrl& list = page.group_list(g);
                for (int i = 0; i < list.GetItemCount(); ++i)
                    if (!offered_in(*descriptions, static_cast<int32_t>(list.GetItemData(i)), g)) std::abort();
            }
            for (int32_t t = 0; t < page.group_tabs().GetItemCount(); ++t)
                if (page.tab_group(t) < 0 || page.group_list(page.tab_group(t)).GetItemCount() == 0) std::abort();
            sheet.SetActivePage(1);
            sheet.DestroyWindow();
        }
    }
    window->DestroyWindow();
    delete window;
    norva_ref_list_clear<toolbar_button_record>(settings.button_list);
    return 0;
}
