// The customisation sheet's toolbar page: the 13 group lists filled from the
// station's catalogue of feature buttons next to inserting the same items
// into one list view (aim: within 3x); ten edited toolbars stored through
// the main window, as Apply stores them, next to the bare deletes and
// inserts of their rows (aim: within 2x).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

// The window headers before the ODBC ones, whose BOOL is a macro.
#include "port/afx/sheet.h"
#include "port/controls/list_view.h"
#include "tools/customise/customize_context.h"
#include "tools/main_window/feature_catalogue.h"
#include "tools/main_window/main_window_base.h"

#include "tests/support/bench_database.h"
#include "display/layout/user_modality.h"
#include "platform/qeb_parameters.h"
#include "shell/seam/display_station.h"

namespace {

using namespace port::win;

// Ten toolbars of twelve buttons make 120 button rows stored in a round.
constexpr int EDITED = 10;
constexpr int BUTTONS = 12;

// Answers 1 whatever button it is asked about, so the lists are filled without a real permission
// check.
class open_page : public CCustomizeContext {
protected:
    int button_allowed(int32_t, const char*, const char*) override { return 1; }
};

// The page made in a modeless sheet over the whole catalogue.
struct page_scene {
    // The sheet keeps a pointer to the page, and the page is given the descriptions. Members are
    // destroyed in reverse order, so each goes before what it refers to.
    norva_ref_ptr<button_details_list> descriptions{new button_details_list};
    open_page page;
    port::afx::CPropertySheet sheet{"bench"};
    bool ok = false;
    page_scene() {
        // The catalogue is read and the page given its lists and buttons before Create, which
        // makes the windows.
        fill_button_details_from_catalogue(feature_button_catalogue(), *descriptions);
        page.set_modality_list("DEFAULT,CT");
        page.set_body_part_list("DEFAULT");
        page.set_button_details(descriptions.get(), 40);
        sheet.AddPage(&page);
        // Both the sheet and its page must have a window; otherwise ok stays false and the
        // benchmarks skip instead of filling lists that do not exist.
        ok = sheet.Create(nullptr, WS_POPUP) && page.m_hWnd;
    }
    ~page_scene() {
        if (sheet.m_hWnd) sheet.DestroyWindow();
    }
};

// The holder is allocated and never deleted, so no static destructor takes the scene down at exit.
// main empties it at a chosen moment instead.
std::unique_ptr<page_scene>& page_holder() {
    static std::unique_ptr<page_scene>* s = new std::unique_ptr<page_scene>;
    return *s;
}

// Built on first use and shared by both list benchmarks, so a filtered run that needs neither
// makes no window. The call comes before the timed loop.
page_scene& pages() {
    if (!page_holder()) page_holder().reset(new page_scene);
    return *page_holder();
}

void BM_customise_group_lists(benchmark::State& state) {
    page_scene& s = pages();
    if (!s.ok) return state.SkipWithError("no page");
    for (auto _ : state) {
        s.page.initialize_button_lists();
        benchmark::DoNotOptimize(s.page.group_list(0).GetItemCount());
    }
    // Counts descriptions, whereas the list view benchmark counts inserted rows, and one
    // description can give several. Compare the two by time, not by items per second.
    state.SetItemsProcessed(state.iterations() * s.descriptions->count());
}
BENCHMARK(BM_customise_group_lists)->Unit(benchmark::kMicrosecond);

// The items the lists get (all of them, a group's twice as many as a
// description's bits give), inserted into one list view.
void BM_customise_one_list_view(benchmark::State& state) {
    page_scene& s = pages();
    if (!s.ok) return state.SkipWithError("no page");
    port::afx::CListCtrl& list = s.page.group_list(0);
    int32_t items = 0;
    for (auto _ : state) {
        // Emptied each round so that rows do not pile up; the deletion is part of the time.
        list.DeleteAllItems();
        items = 0;
        int32_t position = 0;
        norva_iterator_class it(*s.descriptions);
        while (it.next()) {
            const button_details& d = *norva_ref_list_element<button_details>(it.node());
            // One row, plus one for each bit set above bit 0: a mask of 7 shifts to 3, has two
            // bits and gives three copies, while 0 and 1 give one. The cast makes the shift bring
            // in zeros.
            const int copies = 1 + __builtin_popcount(static_cast<unsigned>(d.group_mask) >> 1);
            for (int c = 0; c < copies; ++c) {
                LVITEM item{};
                item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
                item.iItem = list.GetItemCount();
                // An empty label is replaced by a space. pszText is not const because the
                // structure also serves for reading text back; an insert only reads it.
                item.pszText = const_cast<char*>(d.state_labels[0].length() ? d.state_labels[0].text() : " ");
                item.iImage = position;
                item.lParam = d.button_id;
                list.InsertItem(&item);
                ++items;
            }
            // Advances once per description, outside the copies loop, so copies of one button
            // share an image index.
            ++position;
        }
    }
    state.SetItemsProcessed(state.iterations() * items);
}
BENCHMARK(BM_customise_one_list_view)->Unit(benchmark::kMicrosecond);

// The user's ten toolbars, each kept by the main window.
struct store_scene {
    // The database and settings come before the window that uses them, and so are destroyed after
    // it.
    bench_database_class d{"customise", 1};
    user_modality_class settings;
    std::unique_ptr<main_window_base_class_nt> window;
    norva_ref_ptr<toolbar_dialog_class> edited[EDITED];
    bool ok = false;
    store_scene() {
        // Leaves ok false and the window and toolbars null, which the destructor allows for.
        if (!d.ok) return;
        get_display_station().set_database(&d.db);
        window.reset(new main_window_base_class_nt(102, nullptr));
        window->set_user_modality(&settings);
        ok = true;
        for (int t = 0; t < EDITED && ok; ++t) {
            const std::string modality = "M" + std::to_string(t);
            // Toolbar t belongs to modality "Mt" and has id 7000 + t. Both store benchmarks rely
            // on this pairing.
            ok = settings.save_modality_toolbar(&d.db, "BENCH", "RQ7410", modality.c_str(), "DEFAULT",
                                                TOOLBAR_TYPE_CONTEXT, 7000 + t) == 0;
            edited[t] = new toolbar_dialog_class;
            edited[t]->set_attached_object(global_button_details().get());
            edited[t]->set_context(0, 7000 + t, 0);
            // Lays the twelve buttons out four across and three down: b = 7 is button 2008 at
            // column 3, row 1.
            for (int b = 0; b < BUTTONS; ++b)
                norva_ref_list_push_back(edited[t]->buttons, new toolbar_button_record(7000 + t, 2001 + b, b % 4, b / 4));
        }
        // Runs only after all ten toolbars are saved.
        if (ok) ok = window->create_modality_toolbars() == 0;
    }
    ~store_scene() {
        for (auto& t : edited)
            if (t && t->m_hWnd) t->DestroyWindow();
        if (window && window->m_hWnd) window->DestroyWindow();
        // Cleared after the windows are gone but before d is destroyed, since the station holds
        // only its address.
        get_display_station().set_database(nullptr);
    }
};

std::unique_ptr<store_scene>& store_holder() {
    static std::unique_ptr<store_scene>* s = new std::unique_ptr<store_scene>;
    return *s;
}

store_scene& stores() {
    if (!store_holder()) store_holder().reset(new store_scene);
    return *store_holder();
}

// Stores the ten toolbars in turn. Success here is 1, unlike the calls above that return 0.
void BM_customise_apply_ten(benchmark::State& state) {
    store_scene& s = stores();
    if (!s.ok) return state.SkipWithError("no database");
    for (auto _ : state)
        for (int t = 0; t < EDITED; ++t)
            if (s.window->update_modality_toolbar(("M" + std::to_string(t)).c_str(), "DEFAULT", TOOLBAR_TYPE_CONTEXT,
                                                  *s.edited[t]) != 1)
                return state.SkipWithError("store failed");
    state.SetItemsProcessed(state.iterations() * EDITED);
}
BENCHMARK(BM_customise_apply_ten)->Unit(benchmark::kMillisecond);

void BM_customise_bare_rows(benchmark::State& state) {
    store_scene& s = stores();
    if (!s.ok) return state.SkipWithError("no database");
    for (auto _ : state) {
        for (int t = 0; t < EDITED; ++t) {
            // One transaction per toolbar: a delete and twelve inserts share a commit, so a round
            // makes ten commits.
            odbc_transaction_class txn(s.d.db.get_dbc());
            if (qeb_run_values_change("bench", &s.d.db, txn.pool(),
                                      "delete from norva_display_toolbar_buttons where toolbar_id=?",
                                      {qeb_number_value(7000 + t)}) != 0)
                return state.SkipWithError("delete failed");
            // The delete has just emptied this toolbar, so repeated rounds leave twelve rows, not
            // a growing table. Ids and positions match those given to the edited toolbars.
            for (int b = 0; b < BUTTONS; ++b)
                if (qeb_run_values_change("bench", &s.d.db, txn.pool(),
                                          "insert into norva_display_toolbar_buttons (toolbar_id,button_id,button_x,"
                                          "button_y,button_size) values (?,?,?,?,?)",
                                          {qeb_number_value(7000 + t), qeb_number_value(2001 + b),
                                           qeb_number_value(b % 4), qeb_number_value(b / 4), qeb_number_value(50)}) != 0)
                    return state.SkipWithError("insert failed");
            txn.commit();
        }
    }
    // Counts toolbars, as BM_customise_apply_ten does, so these two can also be compared by items
    // per second.
    state.SetItemsProcessed(state.iterations() * EDITED);
}
BENCHMARK(BM_customise_bare_rows)->Unit(benchmark::kMillisecond);

}  // namespace

// The scenes' windows go before the window system does.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize takes out the flags it knows; whatever is left is an error, and the program ends
    // before a scene is built.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    // Resetting a holder whose scene was never built does nothing, so this also suits a filtered
    // run.
    page_holder().reset();
    store_holder().reset();
    benchmark::Shutdown();
    return 0;
}
