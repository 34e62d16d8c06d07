// The step panel loading a record list of 200 steps (the step numbers and
// the last step's rows) next to filling one combo box with 200 texts: the
// panel is expected within 3x of the plain fill. The Wizards page filled
// with 500 wizards next to inserting 500 rows of seven cells into a report
// list: within 2x.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "display/controller/interface_controller.h"
#include "port/afx/list_ctrl.h"
#include "port/controls/list_view.h"
#include "port/controls/std_controls.h"
#include "tools/customise/customize_wizards.h"
#include "shell/seam/nt_dialog.h"
#include "tools/wizard_windows/record_wizard_child.h"
#include "tools/wizard_windows/wizard_step_host_dialog.h"
#include "tools/wizards/wizard_master.h"
#include "tools/wizards/wizard_step_table.h"

namespace {

using namespace port::win;

// Times two window fills beside the bare control calls for the same number of rows. For the panel,
// a fixture records the steps once per benchmark run, outside the timed loop, and the loop just
// reloads them. The page reloads from the current user's store, which is filled beforehand.
// Control classes are registered before a window is created, and the global controller pointer and
// the user's store are let go by the benchmark that set them, so a repeated run starts anew.
// Sharing k_steps and k_wizards between the sides keeps the pairs comparable when a count changes.
constexpr int k_steps = 200;

struct setup {
    setup() {
        port::register_control_classes();
        controller.reset(new interface_controller_class);
        // The global keeps a plain pointer while the unique_ptr stays the owner, so the destructor
        // must clear it before the controller goes.
        the_image_controller() = controller.get();
        master = new wizard_master_class;
        register_general_wizard_actions(master.get());
        parent.Create(WIZARD_HOST_TEMPLATE, nullptr);
        panel.reset(new record_wizard_child_class_nt(&parent, 1));
        panel->create_window(&parent);
        master->start_recording();
        // A negative result means the name was not found, and the loop then falls back to action
        // 0. A step that cannot be created is not recorded, which leaves the count short of 200
        // for the benchmark to notice.
        const int32_t action = master->find_registered_action("set_state");
        for (int i = 0; i < k_steps; ++i) {
            wizard_change_ref step;
            if (master->create_change(action < 0 ? 0 : action, step) == 0) master->record_action(step, 0);
        }
    }
    // The order matters: the panel was built on the address of parent, so it goes before the
    // parent window is destroyed. Recording ends while the master is still held, and the global is
    // cleared before the controller member is destroyed after this body.
    ~setup() {
        panel.reset();
        parent.DestroyWindow();
        master->end_recording(0);
        master.release();
        the_image_controller() = nullptr;
    }
    std::unique_ptr<interface_controller_class> controller;
    norva_ref_ptr<wizard_master_class> master;
    messaging_dialog_class parent;
    std::unique_ptr<record_wizard_child_class_nt> panel;
};

void BM_panel_loads_200_steps(benchmark::State& state) {
    setup s;
    // Without this check a setup that recorded fewer steps would give a flattering time.
    if (s.master->get_record_count() != k_steps) return state.SkipWithError("the steps were not recorded");
    for (auto _ : state) {
        // Steps count from zero, so 199 asks for the last one.
        s.panel->load_steps(k_steps - 1);
        benchmark::DoNotOptimize(s.panel->step_list().GetCount());
    }
}
BENCHMARK(BM_panel_loads_200_steps)->Unit(benchmark::kMicrosecond);

void BM_combo_box_filled_with_200_texts(benchmark::State& state) {
    port::register_control_classes();
    // The popup has no WS_VISIBLE, so it stays hidden. Without CBS_SORT the texts keep the order
    // they were added in, and no sorting enters the time.
    HWND combo =
        CreateWindowEx(0, "combobox", "", WS_POPUP | CBS_DROPDOWNLIST, 0, 0, 100, 200, HWND(), 0, HINSTANCE(), nullptr);
    for (auto _ : state) {
        SendMessage(combo, CB_RESETCONTENT, 0, 0);
        for (int i = 0; i < k_steps; ++i) {
            const std::string text = std::to_string(i + 1);
            const LRESULT at = SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
            SendMessage(combo, CB_SETITEMDATA, static_cast<WPARAM>(at), i);
        }
        benchmark::DoNotOptimize(SendMessage(combo, CB_GETCOUNT, 0, 0));
    }
    DestroyWindow(combo);
}
BENCHMARK(BM_combo_box_filled_with_200_texts)->Unit(benchmark::kMicrosecond);

constexpr int k_wizards = 500;

void BM_wizard_page_filled_with_500_wizards(benchmark::State& state) {
    port::register_control_classes();
    user_wizard_ref store = make_current_user_wizards();
    for (int i = 0; i < k_wizards; ++i) {
        wizard_definition_ref d(new wizard_definition);
        d->set_id(5000 + i);
        // 7919 shares no factor with 500, so the titles take each number from 0 to 499 once, in
        // scrambled order: i = 1 gives 419 and i = 2 gives 338. A count that is a multiple of 7919
        // would lose this.
        const std::string title = "wizard " + std::to_string((i * 7919) % k_wizards);
        d->set_name(title.c_str());
        d->set_description(title.c_str());
        d->set_group(100 + i % 4);
        d->set_script("wizard invert");
        store->add_wizard_to_map(d);
    }
    messaging_dialog_class parent;
    parent.Create(WIZARD_HOST_TEMPLATE, nullptr);
    CCustomizeWizards page;
    page.Create(CUSTOMIZE_WIZARDS_PAGE_TEMPLATE, &parent);
    for (auto _ : state) {
        page.populate_wizard_list(-1);
        benchmark::DoNotOptimize(page.list().GetItemCount());
    }
    // Checked after the loop, so it speaks for the last fill and adds nothing to the time.
    if (page.list().GetItemCount() != k_wizards) state.SkipWithError("the page did not list every wizard");
    page.DestroyWindow();
    parent.DestroyWindow();
    // The library may call this function several times while it settles the iteration count, so
    // the store is dropped here for the next call to build afresh.
    current_user_wizards().release();
}
BENCHMARK(BM_wizard_page_filled_with_500_wizards)->Unit(benchmark::kMillisecond);

void BM_report_list_with_500_rows(benchmark::State& state) {
    port::register_control_classes();
    messaging_dialog_class parent;
    parent.Create(WIZARD_HOST_TEMPLATE, nullptr);
    port::afx::CListCtrl list;
    // Shown, as the page's list is.
    list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_SINGLESEL, RECT{0, 0, 400, 300}, &parent, 1);
    for (int c = 0; c < 7; ++c) list.InsertColumn(c, "c", LVCFMT_LEFT, 100);
    for (auto _ : state) {
        list.DeleteAllItems();
        for (int i = 0; i < k_wizards; ++i) {
            const std::string text = "wizard " + std::to_string(i);
            // InsertItem fills column 0 and the inner loop columns 1 to 6, which makes the seven
            // cells of a row.
            const int row = list.InsertItem(i, text.c_str());
            for (int c = 1; c < 7; ++c) list.SetItemText(row, c, text.c_str());
            list.SetItemData(row, static_cast<DWORD_PTR>(i));
        }
        benchmark::DoNotOptimize(list.GetItemCount());
    }
    list.DestroyWindow();
    parent.DestroyWindow();
}
BENCHMARK(BM_report_list_with_500_rows)->Unit(benchmark::kMillisecond);

}  // namespace
