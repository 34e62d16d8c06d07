// The screen updater on four headless screens: the patient menu of 99
// patients built from their values, next to appending the same 99 finished
// texts to a menu; and a patient change (1143, then 1144) next to the
// label writes it makes, alone.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

// The window headers before the database's (which define BOOL).
#include "tools/main_window/main_window_base.h"
#include "tools/main_window/screen_updater_nt.h"
#include "tests/support/bench_database.h"
#include "display/controller/interface_controller.h"
#include "fuzz/study_fuzz_dictionary.h"
#include "shell/seam/display_station.h"
#include "port/controls/menu.h"
#include "port/ui/screens.h"
#include "shell/seam/message_router.h"
#include "shell/seam/string_table.h"
#include "shell/seam/user_profile.h"
#include "study/patient_tree.h"
#include "study/topnode_tree.h"

namespace {

// Times the updater's menu build and its handling of a patient change, each beside the bare window
// calls that produce a like result. A scene sets up the whole program around the updater: screens,
// database, profile, patient tree, controller, main window, labels and message router. Each
// benchmark makes its own scene before its loop. Much of that state is global and is reset by the
// scene's destructor, so scenes must follow one another and not overlap. The two benchmarks that
// drive the updater read the windows back after the loop and report an error if the expected text
// is missing.
constexpr int k_screens = 4;
constexpr int k_patients = 99;

class bench_controller : public interface_controller_class {
public:
    // Moves the position directly, with no range check and no message sent; callers keep it within
    // 0..98 and notify the updater themselves.
    void set_current_patient(int32_t position) { m_current_patient_position = position; }
};

// A screen tall enough for every patient entry.
class roomy_updater : public screen_updater_class_nt {
public:
    using screen_updater_class_nt::screen_updater_class_nt;
    // Every metric other than the screen height answers 20, so the results do not depend on the
    // machine's real display.
    int system_metric(int index) const override { return index == port::win::SM_CYSCREEN ? 100000 : 20; }
};

// Owns everything a benchmark needs. Construction runs from the global settings through the data
// to the windows, and ends with the updater, because each stage uses the ones before it.
struct scene {
    scene() {
        // The node values the menus and labels show.
        const qdz_dictionary_row extra[] = {
            rq_fuzz_dictionary_row("patient", "patient_id", "STRING", 64, 0x00100020, "lo", ""),
            rq_fuzz_dictionary_row("patient", "patient_name", "STRING", 64, 0x00100010, "pn", ""),
            rq_fuzz_dictionary_row("study", "study_description", "STRING", 64, 0x00081030, "lo", ""),
        };
        // Set before the scene creates any window; the 1 replaces a value already in the
        // environment.
        setenv("PORT_DISPLAY", "headless", 1);
        std::vector<screen_rectangle> screens;
        // The screens stand side by side: their left edges are 0, 1280, 2560 and 3840, which gives
        // the width of 5120 the main window is moved to below.
        for (int32_t sc = 0; sc < k_screens; ++sc) screens.push_back({sc * 1280, 0, 1280, 1280});
        get_display_station().set_screens(screens);
        get_display_station().set_database(&d.db);
        rq_fuzz_load_image_dictionary(extra, sizeof extra / sizeof extra[0]);
        // The controller's and updater's lines of failed steps cost nothing.
        norva_log_set_level(NORVA_LOG_AUDIT);
        norva_log_set_file_name("/dev/null");
        // A fixed pattern keeps the menu text independent of the user's settings: 20030105 shows
        // as 05/01/2003, which the menu check expects.
        set_date_pattern_source([] { return std::string("dd/MM/yyyy"); });
        // The router has to exist before the updater registers with it at the end of this
        // constructor.
        create_message_router();
        current_user_profile() = new user_display_config_class;
        current_user_profile()->study_order = "L";
        // The order here is the order of the parts in a menu entry: name, ID, date, description.
        current_user_profile()->patient_menu_items = {"PATIENT_NAME", "PATIENT_ID", "STUDY_DATE", "STUDY_DESCRIPTION"};
        current_user_profile()->study_menu_items = {"STUDY_DATE", "STUDY_TIME", "STUDY_DESCRIPTION"};
        top = new topnode_tree_class();
        for (int i = 0; i < k_patients; ++i) {
            qdz_object_class row;
            // The carets separate the name's components; DOE98^JOHN^Q is expected on screen as
            // DOE98,JOHN Q.
            row.set_attribute_by_name("patient", "patient_name", ("DOE" + std::to_string(i) + "^JOHN^Q").c_str());
            row.set_attribute_by_name("patient", "patient_id", ("ID" + std::to_string(i)).c_str());
            patient_tree_ref p(new patient_tree_class(row));
            for (int s = 0; s < 3; ++s) {
                qdz_object_class study;
                // Ten references are set aside per patient and three used, so none repeats:
                // patient 12 has 120, 121 and 122.
                study.set_attribute_by_name("study", "study_ref", static_cast<long>(i * 10 + s));
                study.set_attribute_by_name("study", "study_date", "20030105");
                study.set_attribute_by_name("study", "study_time", "093015");
                study.set_attribute_by_name("study", "study_description", "Head CT");
                p->add_study_to_tail(study_tree_ref(new study_tree_class(study)));
            }
            // Adding at the tail makes the position in the tree equal to the number in the name,
            // which the label check after the patient changes relies on.
            top->add_patient_to_tail(p);
        }
        controller = new bench_controller;
        controller->set_image_hierarchy(top);
        controller->set_current_patient(0);
        // The global holds a plain pointer while the scene's reference keeps the controller alive,
        // so the destructor clears the global first.
        the_image_controller() = controller.get();
        main = std::make_unique<main_window_base_class_nt>(102, nullptr);
        main->Create(102, nullptr);
        main->MoveWindow(0, 0, k_screens * 1280, 1280, port::win::FALSE);
        // The info bars must exist before the labels, which are created as their children.
        main->create_info_bars();
        for (int32_t s = 0; s < k_screens; ++s)
            for (int id = LABEL_PATIENT_ID; id <= LABEL_PATIENT_NAME; ++id) {
                // The loop counts through the label identifiers, so it makes a label for each
                // value from LABEL_PATIENT_ID to LABEL_PATIENT_NAME.
                labels.emplace_back(new port::afx::CWnd);
                // For a child window the menu argument carries the control identifier, by which
                // GetDlgItemText finds the label later. Labels are 60 apart and 58 wide, so they
                // do not overlap.
                labels.back()->CreateEx(0, "STATIC", "", port::win::WS_CHILD | port::win::WS_VISIBLE,
                                        10 + 60 * (id - LABEL_PATIENT_ID), 2, 58, 20, main->info_bar(s).m_hWnd,
                                        port::win::HMENU(static_cast<uintptr_t>(id)));
            }
        updater = std::make_unique<roomy_updater>(main.get());
        updater->Create(141, main.get());
        updater->register_with_router();
    }
    // Takes the scene down from the updater backwards: child windows go before the main window,
    // and the router after the updater registered with it. The globals are emptied here because
    // the members they point to, the database among them, are destroyed only after this body ends.
    ~scene() {
        updater->DestroyWindow();
        updater.reset();
        for (auto& l : labels) l->DestroyWindow();
        labels.clear();
        main->DestroyWindow();
        main.reset();
        the_image_controller() = nullptr;
        controller.release();
        top.release();
        current_user_profile() = nullptr;
        release_message_router();
        get_display_station().set_database(nullptr);
    }
    // Declared first, so it is constructed before and destroyed after all the other members.
    bench_database_class d{"screen_updater", NORVA_LOG_ERROR};
    topnode_tree_ref top;
    norva_ref_ptr<bench_controller> controller;
    std::unique_ptr<main_window_base_class_nt> main;
    std::vector<std::unique_ptr<port::afx::CWnd>> labels;
    std::unique_ptr<roomy_updater> updater;
};

void BM_initialize_patient_menu_of_99(benchmark::State& state) {
    scene s;
    for (auto _ : state) benchmark::DoNotOptimize(s.updater->initialize_patient_menu());
    char last[256] = "";
    // Positions count from 0, so the last of the 99 entries is at 98.
    port::win::GetMenuString(s.main->patient_menu().m_hMenu, k_patients - 1, last, sizeof last, port::win::MF_BYPOSITION);
    // A count of exactly 99 after many builds also shows that each build replaces the old entries
    // instead of adding to them.
    if (s.main->patient_menu().GetMenuItemCount() != k_patients || std::string(last) != " DOE98,JOHN Q ID98 05/01/2003 Head CT")
        state.SkipWithError(("not the 99 entries: " + std::string(last)).c_str());
    // Counted per menu entry, as in the append benchmark, so the two rates compare directly.
    state.SetItemsProcessed(state.iterations() * k_patients);
}
BENCHMARK(BM_initialize_patient_menu_of_99);

void BM_append_menu_of_the_99_texts(benchmark::State& state) {
    scene s;
    // One untimed build supplies the texts, which are copied out so that the loop below neither
    // formats nor reads anything from this menu.
    s.updater->initialize_patient_menu();
    std::vector<std::string> texts;
    port::win::HMENU built = s.main->patient_menu().m_hMenu;
    for (int i = 0; i < k_patients; ++i) {
        char text[256] = "";
        port::win::GetMenuString(built, static_cast<port::win::UINT>(i), text, sizeof text, port::win::MF_BYPOSITION);
        texts.emplace_back(text);
    }
    port::afx::CMenu menu;
    menu.CreatePopupMenu();
    for (auto _ : state) {
        // Emptied as the patient menu is before each build.
        const port::win::UINT n = menu.GetMenuItemCount();
        // Deleting position 0 moves the rest up, so repeating it n times empties the menu. The
        // count is taken beforehand because it shrinks with each deletion; on the first pass it is
        // 0.
        for (port::win::UINT i = 0; i < n; ++i) menu.DeleteMenu(0, port::win::MF_BYPOSITION);
        for (int i = 0; i < k_patients; ++i)
            menu.AppendMenu(port::win::MF_STRING, static_cast<port::win::UINT_PTR>(32800 + i), texts[i].c_str());
    }
    benchmark::DoNotOptimize(menu.GetMenuItemCount());
    state.SetItemsProcessed(state.iterations() * k_patients);
}
BENCHMARK(BM_append_menu_of_the_99_texts);

void BM_patient_change_on_four_screens(benchmark::State& state) {
    scene s;
    int32_t position = 0;
    for (auto _ : state) {
        shell_word begin[1] = {position};
        // The controller is moved first, so that it and the message name the same patient when the
        // updater is called.
        s.controller->set_current_patient(position);
        get_message_router()->send_message(new_patient_message, begin, 1);
        get_message_router()->send_message(patient_change_end_message, nullptr, 0);
        position = (position + 1) % k_patients;
    }
    // The last patient's name on the last screen, and its counter.
    char name[64] = "", counter[64] = "";
    port::win::GetDlgItemText(s.main->info_bar(k_screens - 1).m_hWnd, LABEL_PATIENT_NAME, name, sizeof name);
    port::win::GetDlgItemText(s.main->info_bar(k_screens - 1).m_hWnd, LABEL_PATIENT_COUNTER, counter, sizeof counter);
    // The position has already advanced past the last patient shown, so this steps back by one
    // modulo 99: position 0 gives 98, whose counter reads 99/99.
    const int32_t last = (position + k_patients - 1) % k_patients;
    if (std::string(name) != "DOE" + std::to_string(last) + ",JOHN Q" ||
        std::string(counter) != std::to_string(last + 1) + "/" + std::to_string(k_patients))
        state.SkipWithError(("labels not written: " + std::string(name) + " " + counter).c_str());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_patient_change_on_four_screens);

// The change's label writes: every screen's study labels emptied and its
// patient labels fitted (1143), then the patient counter of every screen
// written once per screen (1144).
void BM_the_label_writes_of_a_patient_change(benchmark::State& state) {
    scene s;
    int32_t position = 0;
    for (auto _ : state) {
        const std::string name = "DOE" + std::to_string(position) + ",JOHN Q", id = "ID" + std::to_string(position);
        for (int32_t sc = 0; sc < k_screens; ++sc) {
            s.main->set_label_text(sc, LABEL_STUDY_DATE_TIME, "", 0);
            s.main->set_label_text(sc, LABEL_ACCESSION, "", 0);
        }
        for (int32_t sc = 0; sc < k_screens; ++sc) {
            s.main->set_label_text(sc, LABEL_PATIENT_NAME, name.c_str(), 1);
            s.main->set_label_text(sc, LABEL_PATIENT_ID, id.c_str(), 1);
        }
        const std::string counter = std::to_string(position + 1) + "/" + std::to_string(k_patients);
        // Four passes over four screens make 16 counter writes; with the 8 emptied study labels
        // and 8 patient labels, one change costs 32 writes.
        for (int32_t passed = 0; passed < k_screens; ++passed)
            for (int32_t sc = 0; sc < k_screens; ++sc)
                s.main->set_label_text(sc, LABEL_PATIENT_COUNTER, counter.c_str(), 0);
        position = (position + 1) % k_patients;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_the_label_writes_of_a_patient_change);

}  // namespace
