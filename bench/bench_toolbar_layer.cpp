// The toolbar layer's hot paths, each next to the plain calls it makes:
// a mouse move's status bar update (the image under the pointer read, its
// texts formatted into six panes and the other screen's cleared) next to
// SetPaneText of the same texts; and a button state set on all 80 modality
// toolbars (and the info bars and combined toolbar) next to as many
// set_current_state calls on the buttons themselves.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "display/layout/layout_shell.h"
#include "tools/main_window/main_window_base.h"
#include "tools/toolbars/bitmap_colour.h"
// After the window headers: the settings bring ODBC's, which define BOOL.
#include "display/layout/user_modality.h"

namespace {

using namespace port::win;

// Answers the status bar from constants and from its arguments, so an update's time holds no image
// or database access. The values are chosen to give the texts that BM_set_pane_text_of_its_texts
// writes by hand.
class memory_source : public status_bar_source {
public:
    int read_image(int32_t canvas, status_image_info& out) override {
        // Even canvases are on screen 0 and odd ones on screen 1, so a canvas number that grows by
        // one changes the screen.
        out.screen = canvas & 1;
        out.has_image = true;
        out.photometric = "MONOCHROME2";
        out.series_position = 1;
        out.series_count = 4;
        out.cells_per_page = 4;
        out.images_in_series = 120;
        // Counted from 0: canvas 11 gives position 11, which the plain benchmark writes as image
        // 12 of 120.
        out.image_position = canvas % 120;
        out.has_magnification = true;
        out.magnification = 1.25;
        out.calibration = "Modality";
        out.lossy_value = "00";
        out.series_description = "AXIAL 5MM";
        return 0;
    }
    int true_pixel_value(int32_t x, int32_t, int32_t, int32_t& value, norva_string_class& unit) override {
        // The value follows x, so the pixel text differs from one move to the next: x = 11 gives
        // -989.
        value = x - 1000;
        unit = "HU";
        return 0;
    }
    int32_t pixel_overlay_state() override { return 0; }
    void clear_pixel_overlay_state() override {}
    bool current_snapshot(norva_string_class&) override { return false; }
};

// The program's language texts, as its language library answers them.
int english(uint32_t id, norva_string_class& text) {
    text = id == 568 ? "Series" : id == 732 ? "Total" : "Text";
    return 0;
}

struct status_scene {
    // The text loader is set before the bar is created and its panes are laid out for two screens,
    // the 0 and 1 that memory_source answers.
    status_scene() {
        set_display_string_loader(english);
        parent.CreateEx(0, nullptr, "main", WS_POPUP, 0, 0, 2560, 1024, port::win::HWND(), HMENU());
        bar.set_source(&source);
        bar.Create(&parent);
        bar.layout_panes(2);
    }
    ~status_scene() {
        set_display_string_loader(nullptr);
        bar.DestroyWindow();
        parent.DestroyWindow();
    }
    port::afx::CWnd parent;
    memory_source source;
    // Declared after source and therefore destroyed before it, so the pointer given to set_source
    // stays valid for the bar's whole life.
    CDlgStatusBar bar;
};

void BM_status_update_of_a_mouse_move(benchmark::State& state) {
    status_scene s;
    shell_word words[3] = {10, 20, 1};
    for (auto _ : state) {
        // Runs through 0 to 1023 and back to 0.
        words[0] = (words[0] + 1) & 1023;
        // The third word moves along with the first. Its lowest bit flips at each step, also from
        // 1023 to 0, so each move lands on the other screen and no update repeats the one before.
        words[2] = words[0];
        benchmark::DoNotOptimize(s.bar.take_display_message(image_mouse_move_message, words, 3));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_status_update_of_a_mouse_move);

// The same six texts and six clears written straight into the panes.
void BM_set_pane_text_of_its_texts(benchmark::State& state) {
    status_scene s;
    // Starts at 10 like words[0] above, so both benchmarks go through the same sequence, 11 first.
    int32_t x = 10;
    for (auto _ : state) {
        x = (x + 1) & 1023;
        const int32_t screen = x & 1, other = screen ^ 1;
        char pixel[32], page[64];
        std::snprintf(pixel, sizeof pixel, "%d (HU)", static_cast<int>(x - 1000));
        // With four images to a page, x = 11 gives page 11 / 4 + 1 = 3 of 30 and image 12 of 120.
        std::snprintf(page, sizeof page, "Pg: %d of %d    Im: %d of %d", (x % 120) / 4 + 1, 30, x % 120 + 1, 120);
        // A pane's index is its screen times 10 plus its place, so place 7 of screen 1 is pane 17.
        // Five of the other screen's panes are cleared here and the sixth, place 6, further down.
        for (int p : {9, 7, 8, 2, 4}) s.bar.SetPaneText(other * 10 + p, "");
        s.bar.SetPaneText(screen * 10 + 7, "AXIAL 5MM");
        s.bar.SetPaneText(screen * 10 + 8, "Series: #2 / Total 4");
        s.bar.SetPaneText(screen * 10 + 9, page);
        s.bar.SetPaneText(screen * 10 + 2, "1.250");
        s.bar.SetPaneText(screen * 10 + 4, "Modality");
        s.bar.SetPaneText(other * 10 + 6, "");
        s.bar.SetPaneText(screen * 10 + 6, pixel);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_set_pane_text_of_its_texts);

constexpr int32_t k_button = 2001;

// 80 context toolbars with windows, each holding the button.
struct toolbar_scene {
    toolbar_scene() {
        face = screen_compatible_bitmap(8, 8);
        button_details* d = new button_details;
        d->button_id = k_button;
        d->number_of_states = 2;
        d->state_faces[0] = d->state_faces[1] = face.id();
        // This list is shared by the whole process. The destructor must empty it, or the next
        // scene would add a second description with the same button id.
        global_button_details()->append(d);
        for (int32_t t = 0; t < MAIN_WINDOW_TOOLBARS; ++t) {
            modality_toolbar_entry& e = settings.toolbar_entries[settings.toolbar_entry_count++];
            e.toolbar_id = 100 + t;
            e.modality = "CT";
            e.body_part = "DEFAULT";
            e.toolbar_type = TOOLBAR_TYPE_CONTEXT;
            // The record carries the same toolbar id, 100 + t, as the entry above, which ties the
            // button to its toolbar.
            norva_ref_list_push_back(settings.button_list, new toolbar_button_record(100 + t, k_button, 0, 0));
        }
        window.reset(new main_window_base_class_nt(0, nullptr));
        window->CreateEx(0, nullptr, "main", WS_POPUP, 0, 0, 1280, 1024, port::win::HWND(), HMENU());
        window->set_user_modality(&settings);
        window->create_modality_toolbars();
        for (int32_t i = 0; i < window->modality_toolbar_count(); ++i) {
            toolbar_dialog_class& t = window->modality_toolbar(i);
            // The buttons are created here, before find_button looks for them; a toolbar where it
            // finds none adds nothing to the list.
            t.create_toolbar_from_button_list();
            if (CMultibutton* b = t.find_button(k_button)) buttons.push_back(b);
        }
    }
    ~toolbar_scene() {
        // The window goes first, while the settings, button descriptions and face bitmap that its
        // toolbars were built from still exist.
        window->DestroyWindow();
        window.reset();
        norva_ref_list_clear<button_details>(*global_button_details());
        DeleteObject(face);
    }
    HBITMAP face;
    user_modality_class settings;
    std::unique_ptr<main_window_base_class_nt> window;
    std::vector<CMultibutton*> buttons;
};

void BM_set_button_state_everywhere_over_80_toolbars(benchmark::State& state) {
    toolbar_scene s;
    int32_t value = 0;
    for (auto _ : state) {
        // Alternates between 1 and 0, so no call asks for the state that the call before it has
        // set.
        value ^= 1;
        benchmark::DoNotOptimize(s.window->set_button_state_everywhere(k_button, value));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_set_button_state_everywhere_over_80_toolbars);

void BM_set_current_state_on_80_buttons(benchmark::State& state) {
    toolbar_scene s;
    int32_t value = 0;
    for (auto _ : state) {
        value ^= 1;
        for (CMultibutton* b : s.buttons) benchmark::DoNotOptimize(b->set_current_state(value));
    }
    // One item is a pass over all the collected buttons, to match the single
    // set_button_state_everywhere call that counts as one item above.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_set_current_state_on_80_buttons);

}  // namespace
