// The save-state tracking under random input, headless: a user whose
// save_auto_prompt text is any run of letters of any length and whose
// rights of the nine kinds are any, a patient of one to three studies on
// one screen, then a sequence of reports of any kind (of known and unknown
// studies), changes to the images, inventories, undo and redo of those
// changes, rechecks, patient changes and the exit. After each, every flag
// of every study is 0 or 1, the map holds only the patient's studies, and
// no save button is turned on for a screen whose selected study the map
// does not hold.
#include "shell/seam/display_station.h"
#include "shell/seam/message_router.h"
#include "shell/seam/nt_dialog.h"

#include "fuzz/fuzz_quiet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "display/canvas/canvas_resources.h"
#include "display/controller/interface_controller.h"
#include "display/controller/undo_redo_controller.h"
#include "display/layout/user_modality.h"
#include "display/views/view_controllers.h"
#include "fuzz/fuzz_controller.h"
#include "fuzz/fuzz_take.h"
#include "fuzz/fuzz_window.h"
#include "fuzz/study_fuzz_dictionary.h"
#include "shell/seam/access_control.h"
#include "shell/seam/user_profile.h"
#include "study/study_seams.h"
#include "tools/modes/save_dialog.h"

namespace w = port::win;

namespace {
namespace wk = qdz_well_known;

const int32_t k_side = 256;
const int k_most_operations = 48;
// This table serves twice: an entry's index is its bit position in fuzz_rights::mask, and the
// operation loop picks the reported kind from it. Its 13 entries use bits 0 to 12; more than 16
// would outrun the uint16_t the mask is read from.
const int32_t k_kinds[] = {46, 50, 54, 63, 64, 65, 66, 67, 118, 150, 0, -1, 999};

// The rights of the input: a bit per save kind's word, every other word
// granted.
class fuzz_rights : public shell_site_services {
public:
    int read_station_ae(norva_database_class*, int32_t* ae_ref, norva_string_class& title) override {
        *ae_ref = 1;
        title = "FUZZ";
        return 0;
    }
    int get_message_translation(norva_database_class*, const char*, int32_t, char* buffer, int32_t size) override {
        if (size > 0) buffer[0] = 0;
        return -1;
    }
    int get_privilege_level(norva_database_class*, const char*, norva_string_class& level) override {
        level = "FUZZ";
        return unreadable ? -1 : 0;
    }
    // A kind whose bit is clear returns 1 and leaves word untouched; a set bit, or a name outside
    // the table, gives -1, which has all bits on. With mask 5 (binary 101), FEATURE_46 at index 0
    // and FEATURE_54 at index 2 are granted, while FEATURE_50 at index 1 is refused.
    int get_feature_word(norva_database_class*, const char*, const char* feature, int32_t* word) override {
        const std::string f(feature ? feature : "");
        for (size_t i = 0; i < sizeof k_kinds / sizeof k_kinds[0]; ++i)
            if (f == "FEATURE_" + std::to_string(k_kinds[i])) {
                if (!(mask >> i & 1)) return 1;
                break;
            }
        *word = -1;
        return 0;
    }
    uint32_t mask = 0;
    bool unreadable = false;
};

// These overrides answer 0 at once in place of the base class's versions, so a patient change or
// an exit that calls them does not wait for a user in a headless run.
class counting_save_dialog : public save_dialog_class {
public:
    int save_study_without_prompt(study_tree_class*) override { return 0; }
    int configurable_prompt_to_save_study(study_tree_class*) override { return 0; }
    int prompt_to_save_study(study_tree_class*) override { return 0; }
};

// Built once and kept for the whole process, since the services are given plain pointers to its
// undo and rights members. It must stay at one address, and what one input changes in it carries
// over to the next unless the target resets it.
struct scene {
    w::HWND parent;
    rq_fuzz_controller* controller;
    undo_redo_controller_class undo;
    fuzz_rights rights;
    counting_save_dialog* save;

    scene() {
        if (!rq_fuzz_load_image_dictionary(nullptr, 0)) std::abort();
        parent = rq_fuzz_headless_window("save state fuzz", k_side, k_side);
        set_shared_canvas_resources(new canvas_resources_class);
        create_message_router();
        controller = new rq_fuzz_controller;
        the_image_controller() = controller;
        the_undo_controller() = &undo;
        study_get_services().undo = &undo;
        set_shell_site_services(&rights);
        get_view_services().hanging_table = nullptr;
        get_controller_companions().user_modality = new user_modality_class;
        get_display_station().set_screens({{0, 0, k_side, k_side}});
        save = new counting_save_dialog;
        save->set_dialog_name("save_dialog_class");
        if (save->create_and_register_dialog_on_demand(141, port::afx::CWnd::FromHandle(parent), 0) != 0) std::abort();
    }
};

scene& the_scene() {
    static scene* s = new scene();
    return *s;
}

}  // namespace

// Bytes are consumed in a fixed order: user, patient, shown study, then operations. Adding or
// moving a read changes what stored inputs mean from that point on.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    if (size > 1 << 10) return 0;
    scene& sc = the_scene();
    rq_fuzz_controller& c = *sc.controller;
    counting_save_dialog& save = *sc.save;
    const uint8_t* p = data;
    size_t left = size;
    auto byte = [&] { return rq_fuzz_take<uint8_t>(p, left); };

    // The user: his prompt text (letters, any length) and rights.
    std::string prompt;
    for (int n = byte() % 24; n > 0; --n) prompt += static_cast<char>('A' + byte() % 26);
    norva_ref_ptr<user_display_config_class> profile(new user_display_config_class);
    // Letter i of the prompt becomes flag i: T gives 1, another letter 0. ATB gives 0, 1, 0 and
    // then zeros up to SAVE_PROMPT_LENGTH; letters past that length are dropped.
    for (int32_t i = 0; i < SAVE_PROMPT_LENGTH; ++i)
        profile->save_auto_prompt[i] = i < static_cast<int32_t>(prompt.size()) && prompt[i] == 'T' ? 1 : 0;
    profile->user_id = "fuzz";
    current_user_profile() = profile;
    sc.rights.mask = rq_fuzz_take<uint16_t>(p, left);
    sc.rights.unreadable = byte() % 8 == 0;

    // The patient: one to three studies of one series of two images.
    patient_tree_ref patient(new patient_tree_class);
    const int32_t studies = 1 + byte() % 3;
    std::vector<image_tree_ref> images;
    for (int32_t k = 0; k < studies; ++k) {
        qdz_object_class study_row, series_row;
        // References lie in separate ranges: studies from 100, series from 200, images from 300.
        // The third study, k = 2, is 102 with series 202 and images 304 and 305. The checks after
        // each operation rely on the studies running from 100 without a gap.
        study_row.set_attribute(wk::study.study_ref, static_cast<long>(100 + k));
        series_row.set_attribute(wk::series.series_ref, static_cast<long>(200 + k));
        study_tree_ref study(new study_tree_class(study_row));
        series_tree_ref series(new series_tree_class(series_row));
        for (int i = 0; i < 2; ++i) {
            qdz_object_class row;
            row.set_attribute(wk::object.object_ref, static_cast<long>(300 + 2 * k + i));
            image_tree_ref image(new image_tree_class(row));
            image->set_displayable_image_attributes(new displayable_image_attributes(400, 40, 400, 40, 0, 0, 0, 0));
            series->add_child_to_tail(image);
            images.push_back(image);
        }
        study->add_series_to_tail(series);
        patient->add_study_to_tail(study);
    }
    // The controller outlives the input, so the previous patient has to go before this one can
    // stand at position 0.
    c.get_image_hierarchy()->remove_all_children();
    c.get_image_hierarchy()->add_child_to_tail(patient);
    c.m_current_patient_position = 0;
    c.m_study_mode = STUDY_MODE_ONE_SCREEN;
    // Format 7 on screen 0 has to agree in three places: here, in the layout's format_index and in
    // the get_widget_study lookup, whose failure aborts.
    c.m_current_screen_format[0] = 7;
    widget_topnode_ref top(new widget_topnode_class(1));
    c.set_widget_hierarchy(top);
    screen_layout_ref layout(new screen_format_record_class);
    layout->screen = 0;
    layout->format_index = 7;
    layout->study_mode = STUDY_MODE_ONE_SCREEN;
    layout->study_rows = layout->study_columns = layout->series_rows = layout->series_columns = 1;
    layout->image_rows = layout->image_columns = 1;
    layout->compute_slots();
    if (top->build_tree_for_screen(layout, 0, 0, k_side, k_side, port::afx::CWnd::FromHandle(sc.parent)) != 0)
        std::abort();
    study_tree_ref shown;
    patient->get_study_by_position(shown, byte() % studies);
    study_view_ref view(new study_view_controller_class(shown));
    view->force_rebuild();
    widget_study_ref study_widget;
    if (top->get_widget_study(0, 7, 0, study_widget) != 0) std::abort();
    widget_list cells;
    study_widget->setup_new_study(0, 0, view, 0, cells, 0);

    // Buttons turned on are checked against the map as they come.
    bool stray = false;
    // The hook records a stray button and leaves the abort to the loop, once the operation has
    // returned. A failed lookup or an empty selection is tested before the study is dereferenced,
    // and either one counts as stray too.
    get_controller_hooks().set_main_toolbar_button_state = [&](int32_t screen, int32_t feature, int32_t state) {
        study_tree_ref selected;
        if (state == 1 && (feature == SAVE_FEATURE || feature == QUICK_SAVE_FEATURE) &&
            (c.get_selected_study_tree_for_screen(screen, selected) != 0 || !selected ||
             !save.find_state(static_cast<int32_t>(selected->get_study_ref()))))
            stray = true;
        return 0;
    };

    // The history is kept in the scene, so without this an undo could reach changes made by the
    // previous input.
    sc.undo.clear_history();
    const int operations = byte() % k_most_operations;
    for (int i = 0; i < operations && left > 0; ++i) {
        const uint8_t op = byte() % 9;
        // The range runs from one below the patient's first study to one above the last: with 3
        // studies, byte() % 5 gives 99 to 103, of which 99 and 103 are unknown.
        const int32_t ref = 99 + byte() % (studies + 2);
        const int32_t kind = k_kinds[byte() % (sizeof k_kinds / sizeof k_kinds[0])];
        image_tree_ref image = images[byte() % images.size()];
        switch (op) {
            case 0: save.OnUpdateSaveState(ref, kind); break;
            case 1: save.OnStudyChangeStart(); break;
            case 2:
                sc.undo.begin_action();
                image->set_rotation(byte() % 8);
                image->apply_window_level(byte(), 1 + byte());
                image->set_tabstop(byte() % 2);
                sc.undo.end_action();
                break;
            case 3: sc.undo.undo(); save.OnUpdateSaveStateGlobal(); break;
            case 4: sc.undo.redo(); save.OnUpdateSaveStateGlobal(); break;
            case 5: save.OnPatientChangeStart(byte() % 3 - 1); break;
            case 6: save.OnUpdateSaveStateSpecific(ref); break;
            case 7: save.OnRefreshSaveButtons(); break;
            default: save.OnCleanupForExit(); break;
        }
        // The scan covers the reported references 99 to 103 with a margin on both sides, so an
        // entry made for an unknown study is caught. With 2 studies, 100 and 101 may have entries,
        // while one for 102 aborts. A study without an entry is passed over.
        for (int32_t r = 95; r < 110; ++r) {
            const study_save_state* state = save.find_state(r);
            if (!state) continue;
            if (r < 100 || r >= 100 + studies) std::abort();
            for (int32_t k : {46, 50, 63, 64, 65, 66, 67, 118, 150})
                if (state->flag_of(k) != 0 && state->flag_of(k) != 1) std::abort();
        }
        if (stray) std::abort();
    }
    // This last exit runs while the hook and the profile are still in place. The hook must then be
    // cleared before the function returns, because its lambda holds the local variable stray by
    // reference.
    save.OnCleanupForExit();
    get_controller_hooks().set_main_toolbar_button_state = nullptr;
    current_user_profile().release();
    return 0;
}
