// Embedded tool windows on random screens, headless, through the screen
// updater's resize message: the input's first bytes choose the screens'
// areas and up to four windows' sizes; the rest is a sequence of embeds at
// any location (valid or not) and screen, unembeds, direct restores, the
// maximize box and a reset of an area to its whole screen (a new patient).
// After each, every screen's area lies within its whole area and the
// container lists exactly the embedded windows, each once.
#include "tools/main_window/screen_updater.h"
#include "tools/modes/embedded_dialog.h"

#include "fuzz/fuzz_quiet.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/fuzz_take.h"
#include "shell/seam/display_station.h"
#include "shell/seam/message_router.h"

namespace w = port::win;

namespace {

// The updater's logic without its window half.
class quiet_updater : public screen_updater_class {
public:
    quiet_updater() : screen_updater_class(141, nullptr) {}
    // These overrides answer 0 and do nothing, which leaves the base class's handling of the
    // screen areas to run without toolbars, menus or labels.
    int disable_study_scrollbars() override { return 0; }
    int patient_change_begin(int32_t) override { return 0; }
    int cleanup_image_area() override { return 0; }
    int initialize_study_menu() override { return 0; }
    int OnStudyStatusChange(long) override { return 0; }
    int relabel_patient_info(int32_t, patient_tree_class*) override { return 0; }
    int clear_patient_labels() override { return 0; }
    int hide_screen_windows() override { return 0; }
    int clear_study_labels(int32_t) override { return 0; }
    int disable_study_buttons(int32_t) override { return 0; }
    int relabel_study_info(int32_t, study_tree_class*) override { return 0; }
    int display_study_scrollbar(int32_t, int32_t, int32_t, int32_t) override { return 0; }
    int display_patient_scrollbar(int32_t, int32_t, int32_t) override { return 0; }
    int initialize_patient_menu() override { return 0; }
    int clear_patient_menu() override { return 0; }
    int study_menu_clear() override { return 0; }
    int show_exit_toolbar() override { return 0; }
    int study_menu_add_status(int32_t, study_tree_class*) override { return 0; }
    int show_main_toolbar(int32_t, int32_t) override { return 0; }
    int show_patient_infobar(int32_t, int32_t) override { return 0; }
    int show_context_toolbar() override { return 0; }
    int enable_button_on_all_toolbars(int32_t, int32_t) override { return 0; }
    int update_context_toolbar_for_visible_studies() override { return 0; }
    int redisplay_all_screens() override { return 0; }
    int screen_has_multiple_study_format(int32_t) override { return 0; }
};

class fuzz_window : public embedded_dialog_class_nt {
protected:
    // Agrees with the updater's screen_has_multiple_study_format, so both sides treat every screen
    // as holding a single study.
    int embed_screen_is_multiple_study() override { return 0; }
};

// Built once and kept for the life of the process. The headless setting is made before the router
// and before any window is created.
struct world {
    world() {
        setenv("PORT_DISPLAY", "headless", 1);
        create_message_router();
    }
};

void check(const std::vector<fuzz_window*>& windows) {
    const screen_area_record& areas = get_screen_area_record();
    for (int32_t s = 0; s < areas.count; ++s) {
        const screen_area& a = areas.current[s];
        const screen_area& f = areas.full[s];
        // Summed in 64 bits: in 32 bits an area whose width had wrapped below zero could wrap back
        // to a small right edge and pass.
        if (a.x < f.x || a.y < f.y || uint64_t{a.x} + a.width > uint64_t{f.x} + f.width ||
            uint64_t{a.y} + a.height > uint64_t{f.y} + f.height)
            std::abort();
    }
    const std::vector<embedded_dialog_class_nt*>& listed = the_embedded_dialog_container().dialogs();
    // Being listed exactly once must go with being embedded, so an embedded window that is missing
    // or listed twice fails here.
    for (fuzz_window* d : windows)
        if ((std::count(listed.begin(), listed.end(), d) == 1) != (d->is_embedded() == 1)) std::abort();
    // The total catches what the loop lets through: a window listed twice though not embedded, or
    // an entry that is none of these windows.
    if (listed.size() != static_cast<size_t>(std::count_if(windows.begin(), windows.end(),
                                                           [](fuzz_window* d) { return d->is_embedded() == 1; })))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    static world* w = new world;
    (void)quiet;
    (void)w;
    if (size > 512) return 0;
    const uint8_t* p = data;
    size_t left = size;
    auto byte = [&] { return rq_fuzz_take<uint8_t>(p, left); };
    screen_area_record& areas = get_screen_area_record();
    // The record is global, so it is cleared first; otherwise areas shrunk by the previous input
    // would carry over.
    areas = screen_area_record();
    areas.count = 1 + byte() % 4;
    std::vector<screen_rectangle> screens;
    for (int32_t s = 0; s < areas.count; ++s) {
        // From 50 to 50 + 4 * 255 = 1070. Screens start 1000 apart, so the widest ones overlap
        // their right-hand neighbour.
        const uint32_t width = 50 + 4 * byte(), height = 50 + 4 * byte();
        areas.full[s] = areas.current[s] = screen_area{1000u * static_cast<uint32_t>(s), 0, width, height};
        screens.push_back(screen_rectangle{1000 * s, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)});
    }
    if (get_display_station().set_screens(screens) != 0) return 0;
    quiet_updater updater;
    // Registered before any window is embedded, because the resize message reaches the updater
    // through the router.
    if (!updater.Create(141, nullptr) || updater.register_with_router() != 0) std::abort();
    std::vector<fuzz_window*> windows;
    const int count = 1 + byte() % 4;
    for (int i = 0; i < count; ++i) {
        auto* d = new fuzz_window;
        if (!d->Create(141, nullptr)) std::abort();
        // Sides run from 10 to 775, so a window can be larger than the screen it is embedded in.
        d->SetWindowPos(nullptr, 0, 0, 10 + 3 * byte(), 10 + 3 * byte(), w::SWP_NOZORDER | w::SWP_NOACTIVATE);
        windows.push_back(d);
    }
    for (int op = 0; op < 24 && left > 0; ++op) {
        fuzz_window* d = windows[byte() % windows.size()];
        switch (byte() % 6) {
        case 0:
            // The signed remainder gives screens -4 to 4 and, below, locations -5 to 5. With two
            // screens only 0 and 1 exist, so refused embeds are common.
            d->embed_screen = static_cast<int8_t>(byte()) % 5;
            d->embed_location = static_cast<int8_t>(byte()) % 6;
            d->embed_window_now();
            break;
        case 1: d->unembed_window_now(); break;
        case 2: d->restore_image_area(); break;
        // The message a release of the mouse over the maximize box would send, so the window's own
        // handler runs.
        case 3: d->SendMessage(w::WM_NCLBUTTONUP, w::HTMAXBUTTON, 0); break;
        case 4: {
            const int32_t s = byte() % areas.count;
            // Windows embedded here stay embedded although the area has taken back their space. A
            // later restore must still not push the area past its full size.
            areas.current[s] = areas.full[s];
            break;
        }
        // No window is null, so the list must come out unchanged, which the check after the switch
        // confirms.
        default: the_embedded_dialog_container().remove_dialog(nullptr); break;
        }
        check(windows);
    }
    for (fuzz_window* d : windows) {
        // The image area is given back while the window still exists; only then is it destroyed
        // and freed.
        d->restore_image_area();
        d->DestroyWindow();
        delete d;
    }
    // The container outlives this input, so an entry left in it would point to a deleted window
    // during the next one.
    if (!the_embedded_dialog_container().dialogs().empty()) std::abort();
    // Last to go, so the updater is still there for any resize the windows cause while they are
    // taken down.
    updater.DestroyWindow();
    return 0;
}
