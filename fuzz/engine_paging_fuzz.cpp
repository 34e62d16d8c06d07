// The screen format engine's paging, pins, arrivals and removals on random
// formats, headless. The input's first bytes choose the screens, the study
// mode, format 1's grids (and whether its first study slot is a layout
// area) and the studies; the rest is a sequence of operations: advance,
// retreat, advance to a position, a pin in memory and a new placement,
// unpinning all, a study arriving under one of the signal names, a study
// removed, and a study mode change. After each, every slot of every screen
// shows a study of the view, -2, -3 or no entry; slot paging leaves pinned slots
// where they were; and the paging messages come in pairs.
// The window headers before ODBC's, which define HWND and BOOL.
#include "shell/seam/display_station.h"
#include "shell/seam/message_router.h"
#include "shell/seam/nt_dialog.h"
#include "shell/seam/shell_messages.h"

#include "fuzz/fuzz_quiet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "display/canvas/canvas_resources.h"
#include "display/controller/interface_controller.h"
#include "display/engine/screen_format_engine.h"
#include "display/layout/layout_shell.h"
#include "display/layout/user_modality.h"
#include "fuzz/fuzz_controller.h"
#include "fuzz/fuzz_take.h"
#include "fuzz/fuzz_window.h"
#include "fuzz/placement_scene.h"
#include "fuzz/study_fuzz_dictionary.h"

namespace w = port::win;

namespace {
namespace wk = qdz_well_known;

// Width and height of each screen. Screens sit side by side, so screen s starts at x = s * 256 and
// four of them fill the 1024 wide parent window.
const int32_t k_side = 256;
// Upper bound on operations for one input, so that a long input cannot stretch a single run.
const int k_most_operations = 24;

// Answers each string request with -1 and leaves the string untouched, so the scene needs no
// resource table.
int no_strings(uint32_t, norva_string_class&) { return -1; }

// Counts the paging messages; aborts on an opening one while one is open.
class paging_receiver : public messaging_dialog_class {
public:
    paging_receiver() {
        add_message_handler(study_position_change_start_message, [this](shell_word*, int) -> w::LRESULT {
            if (open) std::abort();
            open = true;
            return 1;
        });
        add_message_handler(study_positions_changed_message, [this](shell_word*, int) -> w::LRESULT {
            if (!open) std::abort();
            open = false;
            return 1;
        });
    }
    // True between an opening and a closing message. The target also reads it after every
    // operation, which catches an opening message whose closing one never came.
    bool open = false;
};

// Process-wide state that the engine reaches through globals. It is built once and reused by every
// input, so whatever an input changes here must be set again at the start of the next.
struct scene {
    w::HWND parent;
    rq_fuzz_controller* controller;

    scene() {
        const qdz_dictionary_row extra[] = {
            rq_fuzz_dictionary_row("study", "body_part", "STRING", 16, 0, "", ""),
            rq_fuzz_dictionary_row("study", "status", "STRING", 16, 0, "", ""),
            rq_fuzz_dictionary_row("patient", "patient_uid", "STRING", 64, 0, "", ""),
        };
        if (!rq_fuzz_load_image_dictionary(extra, sizeof extra / sizeof extra[0])) std::abort();
        parent = rq_fuzz_headless_window("engine paging fuzz", 4 * k_side, k_side);
        set_shared_canvas_resources(new canvas_resources_class);
        set_display_string_loader(no_strings);
        create_message_router();
        controller = new rq_fuzz_controller;
        the_image_controller() = controller;
        // No database: the views keep the model's order.
        get_view_services().hanging_table = nullptr;
        get_controller_companions().user_modality = new user_modality_class;
        screen_area_record& areas = get_screen_area_record();
        areas.parent = port::afx::CWnd::FromHandle(parent);
        // All four areas are filled in even when an input uses fewer screens; the count that
        // varies goes to the display station instead.
        areas.count = 4;
        for (int s = 0; s < 4; ++s) areas.current[s] = {uint32_t(s * k_side), 0, uint32_t(k_side), uint32_t(k_side)};
    }
};

study_tree_ref make_study(long ref) { return placement_ct_study(ref, ref); }

// Built on first use and kept until the process ends, so its set-up is paid once and its
// controller outlives each input.
scene& the_scene() {
    static scene* s = new scene();
    return *s;
}

// Every slot of every screen shows a study of the view, -2, -3 or no entry
// (a placement that could not get a screen's format leaves it unplaced).
void check_slots(screen_format_engine_controller_class& engine, patient_view_controller_class& view, int screens) {
    // Read from the view at each call, because arrivals and removals change it. With 3 studies,
    // positions 0 to 2 pass and 3 aborts.
    const int32_t count = static_cast<int32_t>(view.get_children().size());
    for (int32_t s = 0; s < screens; ++s) {
        // A screen without a format record has no slots to look at.
        if (!engine.screen_formats[s]) continue;
        for (int32_t slot = 0; slot < engine.screen_formats[s]->study_slots; ++slot) {
            const int32_t v = engine.find_positional_info(s, slot);
            if (v != POSITION_NO_STUDY_LEFT && v != POSITION_COVERED && v != POSITION_NO_ENTRY && (v < 0 || v >= count))
                std::abort();
        }
    }
}

// The slots a stored pin holds, with what they show.
std::map<std::pair<int32_t, int32_t>, int32_t> pinned_slots(screen_format_engine_controller_class& engine,
                                                            int screens) {
    // Keyed by screen and slot, where slot = row * columns + column: row 1, column 2 of a grid
    // with 3 columns is slot 5. The uid only satisfies the call below and is not read.
    std::map<std::pair<int32_t, int32_t>, int32_t> out;
    for (int32_t s = 0; s < screens; ++s) {
        const screen_format_record_ref& record = engine.screen_formats[s];
        if (!record) continue;
        for (int32_t row = 0; row < record->study_rows; ++row)
            for (int32_t column = 0; column < record->study_columns; ++column) {
                norva_string_class uid;
                if (engine.pinnable_view_controller->is_study_pinned(record, row, column, uid))
                    out[{s, row * record->study_columns + column}] =
                        engine.find_positional_info(s, row * record->study_columns + column);
            }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    if (size > 1 << 10) return 0;
    scene& sc = the_scene();
    rq_fuzz_controller& c = *sc.controller;
    const uint8_t* p = data;
    size_t left = size;
    // Gives zero once the input runs out, so even an empty input gets a full scene: one screen,
    // study mode 0 and one study.
    auto byte = [&] { return rq_fuzz_take<uint8_t>(p, left); };

    const int screens = 1 + byte() % 4;
    std::vector<screen_rectangle> rects;
    for (int s = 0; s < screens; ++s) rects.push_back({s * k_side, 0, k_side, k_side});
    get_display_station().set_screens(rects);
    c.m_study_mode = byte() % 3;
    // One byte makes the whole format text. For 0x9D (157), 157 % 3 gives 2, 39 % 3 gives 1 and 9
    // % 2 gives 2, so the text is "2:1:2:1:1:1:N"; the top bit is set, so the dockable text is
    // "ST0-0".
    const uint8_t grid = byte();
    const std::string format = std::to_string(1 + grid % 3) + ":" + std::to_string(1 + (grid >> 2) % 3) + ":" +
                               std::to_string(1 + (grid >> 4) % 2) + ":1:1:1:N";
    const std::string dockable = (grid & 0x80) ? "ST0-0" : "";
    norva_ref_ptr<screen_format_class> table(new screen_format_class);
    // Format 1 carries the text from the input, while format 5 is a fixed single grid without
    // dockable text. Each gives all its monitors the same text.
    for (int32_t index : {1, 5}) {
        norva_ref_ptr<screen_format_entry> entry(new screen_format_entry);
        entry->format_index = index;
        for (int m = 0; m < SCREEN_FORMAT_MONITORS; ++m)
            entry->add_monitor("fuzz", index == 1 ? format.c_str() : "1:1:1:1:1:1:N",
                               index == 1 ? dockable.c_str() : "");
        norva_ref_list_push_back(table->formats, entry.get());
    }
    get_controller_companions().screen_formats = table;
    set_station_screen_formats(table.get());
    for (int32_t position = 0; position < 4; ++position)
        get_controller_companions().user_modality->modify_format_info_for_format_using_index("CT", "CHEST", position,
                                                                                             1);
    // The controller is shared between inputs, so all four screens go back to format 1 whatever
    // the previous run left there.
    for (int s = 0; s < 4; ++s) c.m_current_screen_format[s] = 1;

    patient_tree_ref patient(new patient_tree_class);
    patient->set_attribute(wk::patient.patient_uid, "2.1");
    // Counts on through later arrivals, so no two studies of a run are made from the same number.
    long next_ref = 1;
    for (int n = 1 + byte() % 10; n > 0; --n) patient->add_study_to_tail(make_study(next_ref++));
    // The previous input's patient is still in the hierarchy. Emptying it first makes the new
    // patient the only child, the one position 0 refers to.
    c.get_image_hierarchy()->remove_all_children();
    c.get_image_hierarchy()->add_child_to_tail(patient);
    c.m_current_patient_position = 0;
    c.set_widget_hierarchy(widget_topnode_ref());

    // A local, so each input starts with no paging open. It is registered before the engine exists
    // and thus is in place for the first placement too.
    paging_receiver receiver;
    if (!receiver.Create(232, nullptr) || receiver.register_with_router() != 0) std::abort();
    screen_format_engine_controller_ref engine(new screen_format_engine_controller_class(&c));
    get_controller_companions().screen_format_engine = engine.get();
    engine->build_view_for_patient(patient, 1);
    patient_view_ref view;
    if (engine->get_current_patient_view(view) != 0) std::abort();
    engine->hang_studies_in_study_slots(view, 0);
    engine->display_all_studies();
    // Checks the first placement by itself, so a failure there is not blamed on an operation.
    check_slots(*engine, *view, screens);

    static const char* const names[] = {"WL_STUDY_INFO", "WL_STUDY_INFO_AND_DISPLAY", "WL_STUDY_INFO_NEXT"};
    // Input is tested only between operations; one that starts on the last byte takes zeros for
    // its remaining choices.
    for (int op = 0; op < k_most_operations && left > 0; ++op) {
        const int32_t count = static_cast<int32_t>(view->get_children().size());
        // Taken before the operation, like the pins below, so the comparison at the end rests on
        // the state that paging started from.
        const bool slot_move =
            c.m_study_mode == STUDY_MODE_ONE_SCREEN && engine->is_multiple_study_format_on_any_screen() == 1;
        const auto pinned_before = pinned_slots(*engine, screens);
        int32_t limit = 0;
        bool paged = false;
        switch (byte() % 8) {
            case 0:
                engine->advance_study_positions(limit);
                paged = true;
                break;
            case 1:
                engine->retreat_study_positions(limit);
                paged = true;
                break;
            case 2:
                // Ranges from -1 to count, so one position before the first study and one past the
                // last are tried as well: with 3 studies, -1 to 3.
                engine->advance_study_positions_to_given_position(static_cast<int32_t>(byte() % (count + 2)) - 1);
                break;
            case 3: {
                const int32_t s = byte() % screens;
                // No record means no grid to choose from, and a count of zero would make the
                // modulo below divide by zero. The break leaves only the switch, so the checks
                // after it still run.
                if (!engine->screen_formats[s] || count == 0) break;
                const screen_format_record_ref record = engine->screen_formats[s];
                const int32_t slot = byte() % record->study_slots;
                const study_tree_ref study(dynamic_cast<study_tree_class*>(patient->child_at(byte() % count)));
                if (!study) break;
                // Splits the slot back into row and column: slot 5 with 3 columns is row 1, column
                // 2.
                engine->pinnable_view_controller->pin_study_in_memory(record, slot / record->study_columns,
                                                                      slot % record->study_columns,
                                                                      study->get_study_uid());
                // The pin alone moves nothing on screen. The studies are hung again, then the
                // series positions are set up from the new placement, then all is displayed.
                engine->hang_studies_in_study_slots(view, 1);
                engine->initialize_series_position_information(*view);
                engine->display_all_studies();
                break;
            }
            case 4:
                // Pins are cleared in two places, the pin controller and the marks on the view's
                // studies, so that the two agree.
                engine->pinnable_view_controller->clear_pins();
                view->clear_all_study_views_pinned();
                break;
            case 5: {
                // Bounds the patient's growth: ten initial studies and 24 arrivals would otherwise
                // make 34.
                if (patient->get_number_of_children() >= 16) break;
                const study_tree_ref study = make_study(next_ref++);
                // The study joins the patient's tree before the engine hears of it, at the head or
                // the tail, so arrivals both shift the existing studies and follow them.
                if (byte() & 1)
                    patient->add_study_to_head(study);
                else
                    patient->add_study_to_tail(study);
                engine->add_new_study(study, names[byte() % 3]);
                break;
            }
            case 6: {
                // The last study stays, so the patient is never emptied by removals.
                if (patient->get_number_of_children() <= 1) break;
                const study_tree_ref study(
                    dynamic_cast<study_tree_class*>(patient->child_at(byte() % patient->get_number_of_children())));
                // Taken out of the tree first, so the engine works from the patient as it now
                // stands; the local reference still holds the study for the call.
                patient->remove_child(study);
                engine->remove_study(patient, study);
                break;
            }
            default:
                c.m_study_mode = byte() % 3;
                engine->study_mode_changed();
                break;
        }
        // Holds after every operation, not just paging: whatever messages it sent must have closed
        // by now.
        if (receiver.open) std::abort();
        check_slots(*engine, *view, screens);
        // Only single advances and retreats in slot paging must keep pins still. A pin seen at
        // screen 0, slot 2 showing study 1 must show study 1 there afterwards; moves to a given
        // position are not compared.
        if (paged && slot_move)
            for (const auto& pin : pinned_before)
                if (engine->find_positional_info(pin.first.first, pin.first.second) != pin.second) std::abort();
    }
    // Ends this input's use of the shared scene: the engine cleans up first, then the companions
    // and the controller drop the engine and the widgets, and the receiver's window goes last.
    engine->cleanup_for_exit();
    get_controller_companions().screen_format_engine.release();
    c.set_widget_hierarchy(widget_topnode_ref());
    receiver.DestroyWindow();
    return 0;
}
