/*
 * Runs the structured-report window of one screen, which follows the study selected there, hosts
 * the control that renders the report and shows a row of buttons whose state comes from
 * button_bits and view_mode. Work arrives as shell messages, button clicks, menu commands and
 * events of the control. A study change passes through do_internal_report to update_report, which
 * makes the current_report that listing, templates, saving and removing then work on or replace.
 * The report controller reaches the window through a small link object, which the destructor cuts
 * off. Closing only hides the window, so its state is kept for the next start of the mode.
 */
#include "reports/sr/report_dialog.h"

#include <cstring>
#include <string>

#include "base/norva_list.h"
#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "display/widgets/widget_study.h"
#include "port/controls/menu.h"
#include "reports/sr/report_controller_nt.h"
#include "shell/seam/display_station.h"
#include "shell/seam/message_box.h"
#include "shell/seam/shell_messages.h"
#include "shell/seam/string_table.h"
#include "tools/modes/controller_mode_map.h"
#include "tools/modes/mode_dialogs.h"
#include "tools/toolbars/button_details.h"
#include "tools/toolbars/multibutton.h"
#include "tools/wrappers/station_environment.h"

using namespace port::win;

namespace {

const char k_dialog_name[] = "report_dialog_class_nt";
// Handed to the control by update_report. It is separate from the config's cache_path, which goes
// into the report record's own path.
const char k_cache_folder[] = "c:\\temp\\srcache\\";

// A text of the string table, or the fallback with the line when it cannot
// be loaded.
norva_string_class text_or(uint32_t id, const char* fallback, const char* name, const char* line) {
    // An empty string counts as a failed load, so a caption shows the fallback rather than
    // nothing.
    norva_string_class text;
    if (get_string_table().load_string(id, text) != 0 || text.length() == 0) {
        norva_log_error() << name << line << norva_log_eol;
        text = fallback;
    }
    return text;
}

// The first time any report dialog reaches a study, it moves to its screen.
bool g_placed = false;

}  // namespace

// Each left edge adds up the widths of the buttons before it and the gaps. For s = 40 the edges
// are 20, 70, 125, 180 and 235: with buttons 40 wide that leaves a gap of 10 after the first and
// 15 after the others.
void report_dialog_buttons(int32_t s, report_button_row out[REPORT_BUTTON_COUNT]) {
    const report_button_row rows[REPORT_BUTTON_COUNT] = {
        {REPORT_LIST_BUTTON, 20, 1, {263, 0, 0}, 2753, REPORT_BIT_LIST},
        {REPORT_TEMPLATES_BUTTON, s + 30, 1, {264, 0, 0}, 2755, REPORT_BIT_TEMPLATES},
        {REPORT_VIEW_BUTTON, 2 * s + 45, 3, {162, 284, 160}, 2760, REPORT_BITS_VIEW},
        {REPORT_SAVE_BUTTON, 3 * s + 60, 1, {21, 0, 0}, 515, REPORT_BIT_SAVE},
        {REPORT_PRINT_BUTTON, 4 * s + 75, 1, {74, 0, 0}, 449, REPORT_BIT_PRINT},
    };
    for (int i = 0; i < REPORT_BUTTON_COUNT; ++i) out[i] = rows[i];
}

// One matching bit is enough, so a row with several bits does not need all of them. Print also
// needs view 1 (summary) or 2 (read only): with its bit set and view_mode 0 (detail) the answer is
// still false.
bool report_button_enabled(const report_button_row& row, int32_t bits, int32_t view_mode) {
    if (!(bits & row.bits)) return false;
    return row.id != REPORT_PRINT_BUTTON || view_mode == 1 || view_mode == 2;
}

// --- the controller's link ------------------------------------------------------------------

int report_dialog_link::get_currently_displayed_report(norva_string_class& report) {
    // After the dialog's destructor has nulled the pointer, a call through a link that the
    // controller still holds gives -1 instead of reaching a dead object. The dialog's own screen
    // number is passed, so the screen test inside the dialog's method passes on this path.
    return dialog ? dialog->get_currently_displayed_report(dialog->screen_number, report) : -1;
}

int report_dialog_link::update_currently_displayed_report(norva_string_class report) {
    return dialog ? dialog->update_currently_displayed_report(dialog->screen_number, std::move(report)) : -1;
}

int report_dialog_link::create_new_report(norva_string_class& report) {
    return dialog ? dialog->create_new_report(dialog->screen_number, report) : -1;
}

// --- the dialog ------------------------------------------------------------------------------

BEGIN_EVENTSINK_MAP(report_dialog_class_nt, CNTDialog)
    ON_EVENT(report_dialog_class_nt, REPORT_CONTROL, C_ZeltoReportSB::BinDataFound, OnBinDataFound,
             C_ZeltoReportSB::BinDataFound_params)
END_EVENTSINK_MAP()

report_dialog_class_nt::report_dialog_class_nt(report_controller_class* controller)
    : template_dialog(new report_template_dialog_class_nt(controller)),
      link(new report_dialog_link(this)),
      controller_(controller) {
    set_dialog_name(k_dialog_name);
    // Word 0 is the screen number. A message without words does nothing and is still answered with
    // 1.
    add_message_handler(display_study_for_screen_message, [this](shell_word* w, int n) -> LRESULT {
        if (w && n > 0) display_study(static_cast<int32_t>(w[0]));
        return 1;
    });
    add_message_handler(cleanup_for_exit_message, [this](shell_word*, int) -> LRESULT {
        clean_up();
        return 1;
    });
    // Needs two words, the cell's uid and the address of a text carried in an integer-sized word,
    // hence the cast back to a pointer.
    add_message_handler(reportable_observation_message, [this](shell_word* w, int n) -> LRESULT {
        if (w && n > 1) OnReportableObservation(static_cast<int32_t>(w[0]), reinterpret_cast<const char*>(w[1]));
        return 1;
    });
}

report_dialog_class_nt::~report_dialog_class_nt() {
    // The controller may hold the link longer than the dialog lives, so the link is cut before
    // anything else goes.
    link->dialog = nullptr;
    if (report_list_menu) DestroyMenu(report_list_menu);
}

// Empty so that an instance owned elsewhere survives the destruction of its window.
// station_report_dialog, made on the heap, overrides it to delete itself.
void report_dialog_class_nt::PostNcDestroy() {}

report_controller_class* report_dialog_class_nt::controller() const {
    // A controller given at construction wins. Otherwise the program's one is looked up at each
    // call, so a dialog made before the controller still finds it later; callers must test for
    // null.
    return controller_ ? controller_ : the_report_controller();
}

void report_dialog_class_nt::DoDataExchange(port::afx::CDataExchange* dx) {
    controller_mode_dialog_class::DoDataExchange(dx);
    // Binds the member to the control of the dialog template. The report_control calls in
    // OnInitDialog depend on this having run.
    port::afx::DDX_Control(dx, REPORT_CONTROL, report_control);
}

BOOL report_dialog_class_nt::OnInitDialog() {
    static const char name[] = "report_dialog_class_nt::OnInitDialog";
    report_list_menu = CreatePopupMenu();
    SetWindowText(text_or(3777, "XXXXX", name, ": unable to load Language resource string").text());
    controller_mode_dialog_class::OnInitDialog();
    rescale_to_station_font();
    // The template dialog opens only later, from run_template_dialog, so it is given the screen
    // number here, and the font and scale as they stand after rescale_to_station_font.
    template_dialog->screen_number = screen_number;
    template_dialog->set_dialog_font(dialog_font().text());
    template_dialog->set_dialog_scale(scale_x(), scale_y());
    // Read before the button rows are computed and before place_control runs, since both derive
    // positions from it.
    button_size = get_display_station().config().button_size();
    report_button_row rows[REPORT_BUTTON_COUNT];
    report_dialog_buttons(button_size, rows);
    for (const report_button_row& b : rows) {
        const norva_string_class label = text_or(b.label, "XXXXX", name, ": unable to load Language resource string");
        if (create_multibutton_from_dll_default_size(b.id, b.left, 5, b.states, b.faces[0], b.faces[1], b.faces[2], 0,
                                                     this, label.text()) != 0)
            norva_log_error() << name << ": could not create button " << b.id << norva_log_eol;
    }
    // No report is loaded yet, so there is nothing to save.
    toggle_button_enable(REPORT_SAVE_BUTTON, 0);
    const station_environment_class env(screen_number, nullptr, false);
    image_controller_class* images = the_image_controller();
    // The log is set first, so it is already in place when the control connects to the database.
    // Without an image controller the user id is passed as an empty string.
    report_control.SetLog(env.log_file.text(), env.log_level);
    report_control.Connect(env.db_connection, images ? images->get_user_id().text() : "");
    report_controller_class* c = controller();
    // The link is registered, not the dialog, so the controller's reference does not decide how
    // long the dialog lives. A failure is logged and the window still opens.
    if (!c || c->set_report_dialog(screen_number, link.get()) != 0)
        norva_log_error() << name << ": could not register with the report controller for screen number "
                          << screen_number << norva_log_eol;
    RECT client{};
    GetClientRect(&client);
    place_control(client.right - client.left, client.bottom - client.top);
    return TRUE;
}

int report_dialog_class_nt::get_selected_study(study_tree_ref& out) {
    image_controller_class* images = the_image_controller();
    if (!images) return -1;
    return images->get_selected_study_tree_for_screen(screen_number, out);
}

int report_dialog_class_nt::run_template_dialog() { return static_cast<int>(template_dialog->DoModal()); }

// Callers go on only when the result is 1, which they take as the first button. The argument order
// changes on the way: box.show takes the button labels before the text and the title.
int report_dialog_class_nt::ask(int32_t icon_kind, const char* title, const char* text, const char* first,
                                const char* second) {
    messagebox_class box(this);
    return box.show(screen_number, icon_kind, first, second, text, title);
}

void report_dialog_class_nt::place_control(int width, int height) {
    // A size message can come before the control has a window; there is nothing to place then.
    if (!report_control.m_hWnd || !IsWindow(report_control.m_hWnd)) return;
    // The button strip is button_size + 20 high. With button_size 40, a client area of 800 x 600
    // puts the control at 2, 60 with a size of 796 x 540. A client area lower than the strip gives
    // height 0 instead of a negative one.
    const int top = button_size + 20;
    report_control.MoveWindow(2, top, width > 4 ? width - 4 : 0, height > top ? height - top : 0, TRUE);
}

int report_dialog_class_nt::start_mode(int32_t mode) {
    static const char name[] = "report_dialog_class_nt::start_mode";
    norva_log_debug() << name << ": starting report mode." << norva_log_eol;
    if (controller_mode_dialog_class::start_mode(mode) != 0) {
        norva_log_error() << name << ": controller_mode_dialog_class::start_mode failed" << norva_log_eol;
        return -1;
    }
    // Set before do_internal_report, which repaints and restores the window only when shown is
    // set. If no study is selected, that call logs it and the mode starts all the same.
    shown = 1;
    do_internal_report();
    report_button_row rows[REPORT_BUTTON_COUNT];
    report_dialog_buttons(button_size, rows);
    for (const report_button_row& b : rows) report_log_placement(name, m_hWnd, b.id, "button");
    report_log_placement(name, m_hWnd, REPORT_CONTROL, "control");
    RECT r{};
    if (m_hWnd) GetWindowRect(&r);
    if (m_hWnd)
        norva_log_debug() << name << ": window " << REPORT_DIALOG_TEMPLATE << " at " << r.left << ", " << r.top
                          << " (" << r.right - r.left << " x " << r.bottom - r.top << ")" << norva_log_eol;
    return 0;
}

// Brings the window to the selected study. The reload is skipped when the ref equals
// last_study_ref, so a repeated message keeps the open report and its buttons. last_study_ref
// changes only after a successful update, so a failed one is tried again at the next call.
int report_dialog_class_nt::do_internal_report() {
    static const char name[] = "report_dialog_class_nt::do_internal_report";
    study_tree_ref study;
    if (get_selected_study(study) != 0) {
        norva_log_error() << name << ": Could not get study for study widget:0, screen number: " << screen_number
                          << norva_log_eol;
        return -1;
    }
    if (!study) {
        norva_log_error() << name << ": Study null" << norva_log_eol;
        return -1;
    }
    selected_study = study;
    displayed_study_ref = static_cast<int32_t>(study->get_study_ref());
    if (displayed_study_ref == last_study_ref) {
        norva_log_debug() << name << ": same study" << norva_log_eol;
    } else {
        if (update_report() != 0) {
            norva_log_error() << name << ": could not update the report for the new study_ref " << displayed_study_ref
                              << norva_log_eol;
            return -1;
        }
        // A new study starts with the list button alone; the others come on once a report is
        // picked or begun.
        button_bits = REPORT_BIT_LIST;
        update_buttons();
        last_study_ref = displayed_study_ref;
    }
    if (!g_placed && m_hWnd) {
        g_placed = true;
        move_to_screen(screen_number);
        RECT client{};
        GetClientRect(&client);
        // Moving to another screen may change the client size, so the control is laid out again.
        place_control(client.right - client.left, client.bottom - client.top);
    }
    if (m_hWnd) {
        UpdateData(FALSE);
        if (shown) {
            Invalidate();
            UpdateWindow();
            // A minimized window stays minimized, so a change of study does not pop it up over the
            // user's work.
            ShowWindow(IsIconic(m_hWnd) ? SW_SHOWMINIMIZED : SW_RESTORE);
        }
    }
    return 0;
}

int report_dialog_class_nt::display_study(int32_t screen) {
    static const char name[] = "report_dialog_class_nt::display_study";
    // A hidden dialog ignores study changes. start_mode catches up by calling do_internal_report
    // itself.
    if (!shown) return 0;
    // A message for another screen is no error, so the answer is 0.
    if (screen != screen_number) {
        norva_log_debug() << name << ": screen number (" << screen << ") is not my screen number(" << screen_number
                          << ")" << norva_log_eol;
        return 0;
    }
    return do_internal_report();
}

// Starts a blank report for displayed_study_ref. The order matters: the controller takes the
// study, its config supplies the paths and stylesheets, and the control hears of the study last,
// when its settings are already in place. Returns -1 at the first step that fails, with the
// previous record already replaced.
int report_dialog_class_nt::update_report() {
    static const char name[] = "report_dialog_class_nt::update_report";
    current_report = new sr_report_record;
    current_report->study_ref = displayed_study_ref;
    report_controller_class* c = controller();
    if (!c || c->study_changed(screen_number, displayed_study_ref) != 0) {
        norva_log_error() << name << ": could not change study in ReportController." << norva_log_eol;
        return -1;
    }
    norva_ref_ptr<sr_config_record> config;
    if (c->get_current_config(screen_number, config) != 0 || !config) {
        norva_log_error() << name << ": could not get current config from ReportController." << norva_log_eol;
        return -1;
    }
    norva_string_class base;
    config->get_base_location(base);
    // Plain joining: base "a/" and cache_path "b/" give "a/b/". No separator is added, so the base
    // location must end in one, and the same holds for the stylesheet paths built by the lambda
    // below.
    norva_string_class path = base;
    path += config->cache_path;
    current_report->path = path;
    current_report->config = config;
    current_report->config_ref = config->config_ref;
    current_report->format = "XML";
    const auto located = [&base](const norva_string_class& file) {
        norva_string_class t = base;
        t += file;
        return t;
    };
    // Settings 6 and 5 take the two opposite conversion directions. Swapping them would give the
    // control each sheet for the wrong direction.
    report_control.SetReportSetting6(located(config->dicom_to_zelto_xsl).text());
    report_control.SetReportSetting5(located(config->zelto_to_dicom_xsl).text());
    report_control.SetReportSetting7(located(config->zelto_report_xsl).text());
    report_control.SetReportSetting8(located(config->zelto_summary_xsl).text());
    report_control.SetReportSetting9(located(config->xhtml_to_zelto_xsl).text());
    report_control.SetCacheFolder(k_cache_folder);
    report_control.SetReportText1(base.text());
    report_control.SetReportText0(located("navigation/").text());
    // Any code but 0 is a failure. It is logged here because the caller sees only -1.
    const LONG code = report_control.StudyChanged(displayed_study_ref);
    if (code != 0) {
        norva_log_error() << name << ": StudyChanged failed for study_ref " << displayed_study_ref << ", code is "
                          << static_cast<int32_t>(code) << norva_log_eol;
        return -1;
    }
    return 0;
}

// Deletes position 0 again and again, because the remaining items move down as each one goes.
// GetMenuItemCount gives -1 on failure, which ends the loop too. The menu itself stays for the
// next fill.
void report_dialog_class_nt::empty_menu() {
    if (!report_list_menu) return;
    while (GetMenuItemCount(report_list_menu) > 0) DeleteMenu(report_list_menu, 0, MF_BYPOSITION);
}

// Returns how many reports were listed, without counting the New entry. When the controller cannot
// supply the list, New is the only entry and the result is 0, so a first report can still be
// started.
int report_dialog_class_nt::fill_report_list() {
    static const char name[] = "report_dialog_class_nt::show_report_list";
    if (!report_list_menu) report_list_menu = CreatePopupMenu();
    empty_menu();
    AppendMenu(report_list_menu, MF_STRING, REPORT_MENU_NEW, "New");
    norva_list_class reports;
    report_controller_class* c = controller();
    if (!c || c->get_reports(screen_number, reports) != 0) {
        norva_log_debug() << name << ": error retrieving first report record, assuming new report..."
                          << norva_log_eol;
        return 0;
    }
    int32_t n = 0;
    sr_for_each<sr_report_record>(reports, [&](sr_report_record* r) {
        // The menu's command range holds a hundred reports.
        if (n > REPORT_MENU_LAST - REPORT_MENU_FIRST) return;
        // The command id carries the position: the third report has n = 2 and gets
        // REPORT_MENU_FIRST + 2, which OnReportListCommand turns back into index 2. With a hundred
        // ids the last entry has n = 99.
        AppendMenu(report_list_menu, MF_STRING, static_cast<UINT_PTR>(REPORT_MENU_FIRST + n), r->description.text());
        ++n;
    });
    // AppendMenu has copied the descriptions, so the records can be let go.
    norva_ref_list_clear<sr_report_record>(reports);
    return n;
}

int report_dialog_class_nt::show_report_list() {
    static const char name[] = "report_dialog_class_nt::show_report_list";
    const int listed = fill_report_list();
    POINT at{};
    GetCursorPos(&at);
    // Where the menu opens, for scripts that pick from it.
    norva_log_debug() << name << ": New and " << listed << " reports at " << at.x << ", " << at.y << norva_log_eol;
    // Without TPM_RETURNCMD the choice comes as a WM_COMMAND message to this window, not as a
    // return value. That message carries only the id, so the menu can be emptied right after.
    if (!TrackPopupMenu(report_list_menu, TPM_RIGHTBUTTON, at.x, at.y, 0, m_hWnd, nullptr))
        norva_log_error() << name << ": could not show the report list" << norva_log_eol;
    empty_menu();
    return 0;
}

// Handles a choice from the report list. New resets to a blank report and opens the templates. Any
// other id fetches the list a second time and picks by position, so the controller must return the
// reports in the same order as when the menu was filled.
void report_dialog_class_nt::OnReportListCommand(UINT id) {
    static const char name[] = "report_dialog_class_nt::OnReportListCommand";
    empty_menu();
    report_controller_class* c = controller();
    if (!c) return;
    if (id == REPORT_MENU_NEW) {
        // With 0 here, save_report asks the controller for a new description.
        existing_report = 0;
        button_bits &= ~(REPORT_BIT_SAVE | REPORT_BIT_PRINT);
        button_bits |= REPORT_BIT_TEMPLATES;
        // Marks left by the report shown before would otherwise be carried into the new one by
        // synch_ocx_exams.
        c->clear_exam_associations(screen_number);
        if (update_report() == 0) {
            view_mode = 0;
            // 0 means the template dialog was not closed with OK, so there is nothing to view and
            // the view bits go off.
            if (!manage_templates()) {
                button_bits &= ~REPORT_BITS_VIEW;
                norva_log_debug() << name << ": could not manage templates, (cancelled?)" << norva_log_eol;
            }
            update_buttons();
        } else {
            norva_log_error() << name << ": could not update the report for the new study_ref " << displayed_study_ref
                              << norva_log_eol;
        }
        return;
    }
    // WindowProc passes on the whole range from REPORT_MENU_NEW, so an id that is neither New nor
    // a report is dropped here.
    if (id < REPORT_MENU_FIRST || id > REPORT_MENU_LAST) return;
    existing_report = 1;
    button_bits |= REPORT_BIT_TEMPLATES;
    norva_list_class reports;
    if (c->get_reports(screen_number, reports) != 0) {
        norva_log_error() << name << ": could not get reports." << norva_log_eol;
        return;
    }
    const int32_t index = static_cast<int32_t>(id - REPORT_MENU_FIRST);
    // Holds its own reference, so the chosen record outlives the clearing of the list.
    norva_ref_ptr<sr_report_record> picked;
    int32_t i = 0;
    sr_for_each<sr_report_record>(reports, [&](sr_report_record* r) {
        if (i++ == index) picked = r;
    });
    norva_ref_list_clear<sr_report_record>(reports);
    // Null when the list has become shorter since the menu was filled.
    if (!picked) {
        norva_log_error() << name
                          << ": could not find report in list: list was used to create selection. BIG problem! "
                             "Returning..."
                          << norva_log_eol;
        return;
    }
    current_report = picked;
    // Retrieval has to come before the control is given the report's location, which is path and
    // name joined without a separator.
    if (c->retrieve_report(screen_number, current_report.get()) != 0) {
        norva_log_error() << name << ": could not retrieve report." << norva_log_eol;
        return;
    }
    norva_string_class location = current_report->path.text();
    location += current_report->name.text();
    if (report_control.RunCommand(location.text()) != 0) {
        norva_log_error() << name << ": could not load dicom report using ocx." << norva_log_eol;
        return;
    }
    if (!current_report->exams.is_empty()) {
        // The controller's marks are replaced by the exams stored with the report.
        c->clear_exam_associations(screen_number);
        bool marked = true;
        sr_for_each<sr_exam_record>(current_report->exams, [&](sr_exam_record* exam) {
            // The loop has no early exit, so after the first exam that cannot be marked the flag
            // turns the rest of the pass into no work. The synch below is then skipped as well,
            // but the report is still displayed.
            if (!marked) return;
            if (c->set_exam_associated_by_ref(screen_number, exam->exam_ref, 1) != 0) {
                norva_log_error() << name << ": could not set exam associated by ref " << exam->exam_ref
                                  << norva_log_eol;
                marked = false;
            }
        });
        // Must stay outside the loop above, because synch_ocx_exams clears the very list that the
        // loop walks.
        if (marked && !synch_ocx_exams())
            norva_log_debug() << name << ": could not synch ocx exams." << norva_log_eol;
    }
    display();
}

// Returns 1 when the user confirmed the template dialog, even if no exam is associated afterwards,
// and 0 otherwise. The view is refreshed only when at least one exam is associated.
int report_dialog_class_nt::manage_templates() {
    if (run_template_dialog() != IDOK) return 0;
    if (synch_ocx_exams()) display();
    return 1;
}

// Rebuilds the report's exam list from the controller's marks, which are the master. With exams 7,
// 8 and 9 and only 8 marked, the report ends up with exam 8 alone and the result is 1. With none
// marked the list is empty and the result is 0.
int report_dialog_class_nt::synch_ocx_exams() {
    static const char name[] = "report_dialog_class_nt::synch_ocx_exams";
    report_controller_class* c = controller();
    norva_list_class exams;
    if (!c || !current_report || c->get_exams(screen_number, exams) != 0) {
        norva_log_error() << name << ": could not get associated exams." << norva_log_eol;
        return 0;
    }
    current_report->clear_exams();
    sr_for_each<sr_exam_record>(exams, [&](sr_exam_record* exam) {
        if (exam->associated == 0) {
            report_control.AddExam(exam->exam_ref);
        } else if (exam->associated == 1) {
            norva_ref_list_push_back(current_report->exams, exam);
            report_control.SyncExam(exam->exam_ref);
        } else {
            // Only 0 and 1 are valid marks. An exam with another value is logged and stays out of
            // the report.
            norva_log_error() << name << "illegal value for exam->associated, (" << exam->associated << ")"
                              << norva_log_eol;
        }
    });
    norva_ref_list_clear<sr_exam_record>(exams);
    if (!current_report->exams.is_empty()) {
        // These bits depend on having an exam: they are set when the rebuilt list holds one and
        // cleared when it is empty.
        button_bits |= REPORT_BITS_EXAMS;
        update_buttons();
        return 1;
    }
    button_bits &= ~REPORT_BITS_EXAMS;
    update_buttons();
    report_control.StudyChanged(displayed_study_ref);
    norva_log_debug() << name << ": no exams associated with report, returning..." << norva_log_eol;
    return 0;
}

int report_dialog_class_nt::OnMultibuttonClick(int32_t id, int32_t state) {
    switch (id) {
    case REPORT_SAVE_BUTTON:
        return save_report();
    case REPORT_PRINT_BUTTON:
        return print_report();
    case REPORT_VIEW_BUTTON:
        // State 0 asks for the detail view, which needs REPORT_BIT_DETAIL. Without that bit the
        // button is pushed on to state 2 and the view becomes read only, so the face and the view
        // agree. State 1 is the summary, and other states are read only.
        if (state == 0) {
            if (button_bits & REPORT_BIT_DETAIL) {
                view_mode = 0;
            } else {
                view_mode = 2;
                if (auto* b = dynamic_cast<CMultibutton*>(GetDlgItem(REPORT_VIEW_BUTTON))) b->set_current_state(2);
            }
        } else {
            view_mode = state == 1 ? 1 : 2;
        }
        return display();
    case REPORT_LIST_BUTTON:
        return show_report_list();
    case REPORT_TEMPLATES_BUTTON:
        return manage_templates();
    case REPORT_REMOVE_COMMAND:
        return remove_report();
    default:
        return 0;
    }
}

// Shows the report in the view chosen by view_mode: 0 detail, 1 summary, 2 read only, with any
// other value treated as read only. The result tells whether the buttons could be updated; a
// failed view is logged and shows in the buttons instead.
int report_dialog_class_nt::display() {
    static const char name[] = "report_dialog_class_nt::display";
    static const struct {
        const char* suffix;
        LONG (C_ZeltoReportSB::*view)();
        const char* failure;
    } views[] = {
        {" - Detail View", &C_ZeltoReportSB::ViewDetail, ": could not view detail."},
        {" - Summary View", &C_ZeltoReportSB::ViewSummary, ": could not view summary."},
        {" - Read Only View", &C_ZeltoReportSB::ViewReadOnly, ": could not view read only."},
    };
    const auto& v = views[view_mode >= 0 && view_mode <= 2 ? view_mode : 2];
    button_bits |= REPORT_BITS_SHOWN;
    if ((report_control.*v.view)() != 0) {
        norva_log_error() << name << v.failure << norva_log_eol;
        // Overwrites the bits just added, so after a failed view only the list button stays on and
        // the user can pick another report.
        button_bits = REPORT_BIT_LIST;
    }
    norva_string_class title = text_or(3777, "XXXXX", name, ": unable to load Language resource string");
    title += v.suffix;
    if (m_hWnd) SetWindowText(title.text());
    return update_buttons();
}

// The state is shown through the button's highlight. The cast gives null both for a missing item
// and for one of another class, and either is logged with -1.
int report_dialog_class_nt::toggle_button_enable(int32_t id, int on) {
    static const char name[] = "report_dialog_class_nt::toggle_button_enable";
    auto* button = m_hWnd ? dynamic_cast<CMultibutton*>(GetDlgItem(id)) : nullptr;
    if (!button) {
        norva_log_error() << name << ": button id " << id << " is null and shouldn't be" << norva_log_eol;
        return -1;
    }
    button->set_highlight(on);
    return 0;
}

int report_dialog_class_nt::update_buttons() {
    report_button_row rows[REPORT_BUTTON_COUNT];
    report_dialog_buttons(button_size, rows);
    int rc = 0;
    // Carries on after a failure, so one missing button does not leave the rest in an old state;
    // rc remembers that it happened.
    for (const report_button_row& b : rows)
        if (toggle_button_enable(b.id, report_button_enabled(b, button_bits, view_mode) ? 1 : 0) != 0) rc = -1;
    return rc;
}

// Asks first, then takes the text from the control, copies it into the record and hands the record
// to the controller. Returns 0 both after a save and when the user declines, and -1 when a step
// fails.
int report_dialog_class_nt::save_report() {
    static const char name[] = "report_dialog_class_nt::save_report";
    const char missing[] = ": could not get language resource LANGUAGE_RESOURCES_";
    // The star in the fallbacks shows on screen that a text did not come from the string table.
    // The joined resource name tells the log which one was missing.
    const norva_string_class title = text_or(4902, "*Save Report", name, (std::string(missing) + "SAVE_REPORT").c_str());
    const norva_string_class ok = text_or(402, "*OK", name, (std::string(missing) + "OK").c_str());
    const norva_string_class cancel = text_or(63, "*Cancel", name, (std::string(missing) + "CANCEL").c_str());
    const norva_string_class question = text_or(106, "*Continue with save?", name,
                                                (std::string(missing) + "CONTINUE_WITH_SAVE_QUESTION").c_str());
    const norva_string_class not_saved = text_or(83, "*Changes not saved.", name,
                                                 (std::string(missing) + "CHANGES_NOT_SAVED").c_str());
    if (ask(MESSAGE_ICON_WARNING, title.text(), question.text(), ok.text(), cancel.text()) != 1) {
        norva_log_debug() << name << ": save cancelled." << norva_log_eol;
        return 0;
    }
    report_controller_class* c = controller();
    if (!c || !current_report) {
        norva_log_error() << name << ": no report to store." << norva_log_eol;
        return -1;
    }
    // A report opened from the list or saved before keeps its description; only a new one gets a
    // fresh one from the controller.
    if (!existing_report) {
        norva_wide_string_class description;
        if (c->create_report_description(screen_number, description) != 0) {
            norva_log_error() << name << ": could not create report description." << norva_log_eol;
            return -1;
        }
        current_report->description = description.text();
    }
    report_control.SaveReport("name_doesnt_matter");
    norva_string_class text;
    if (get_currently_displayed_report(screen_number, text) != 0) {
        norva_log_error() << name << ": could not get currently displayed report contents." << norva_log_eol;
        return -1;
    }
    if (!current_report->content) current_report->content = new sr_content_class;
    // Sized to the exact length of the text, so the stored content has no terminating zero.
    if (current_report->content->resize(text.length()) != 0) {
        norva_log_error() << name << ": could not get currently displayed report contents." << norva_log_eol;
        return -1;
    }
    // An empty text leaves a buffer of size 0, and the copy is skipped.
    if (text.length() > 0) std::memcpy(current_report->content->data(), text.text(), static_cast<size_t>(text.length()));
    current_report->format = "XML";
    if (c->store_report(screen_number, current_report) != 0) {
        // The box only informs, so its answer is not used.
        ask(MESSAGE_ICON_ERROR, title.text(), not_saved.text(), ok.text(), cancel.text());
        norva_log_error() << name << ": could not store report." << norva_log_eol;
        return -1;
    }
    norva_log_debug() << name << ": report file is " << current_report->name.text() << norva_log_eol;
    // From here on the report counts as existing, so saving again keeps its description.
    existing_report = 1;
    button_bits |= REPORT_BIT_SAVE;
    display();
    return 0;
}

int report_dialog_class_nt::remove_report() {
    static const char name[] = "report_dialog_class_nt::remove_report";
    const char missing[] = ": could not get language resource";
    const norva_string_class title = text_or(3777, "*Structured Report", name, missing);
    const norva_string_class ok = text_or(402, "*OK", name, missing);
    const norva_string_class cancel = text_or(63, "*Cancel", name, missing);
    const char* description = current_report ? current_report->description.text() : "";
    norva_string_class question;
    // The loaded question carries <%1> where the description belongs: "Delete <%1>?" with the
    // description "Chest" becomes "Delete Chest?". Without the string the question is put together
    // in English.
    if (get_string_table().load_string(3778, question) == 0 && question.length() > 0) {
        string_table_class::replace_text(question, "<%1>", description);
    } else {
        norva_log_error() << name << missing << norva_log_eol;
        question = "Are you sure you want to delete the report '";
        question += description;
        question += "'?";
    }
    if (ask(MESSAGE_ICON_WARNING, title.text(), question.text(), ok.text(), cancel.text()) != 1) return 0;
    report_controller_class* c = controller();
    if (!c || c->remove_report(screen_number, current_report.get()) != 0) {
        norva_log_error() << name << ": could not remove report." << norva_log_eol;
        return -1;
    }
    // current_report still points at the removed report, so a blank record for the same study
    // takes its place.
    if (update_report() != 0) {
        norva_log_error() << name << ": could not update the report for the new study_ref " << displayed_study_ref
                          << norva_log_eol;
        return -1;
    }
    button_bits = REPORT_BIT_LIST;
    update_buttons();
    return 0;
}

int report_dialog_class_nt::print_report() {
    static const char name[] = "report_dialog_class_nt::print_report";
    const LONG code = report_control.Print();
    if (code != 0) {
        norva_log_error() << name << ": error printing " << ", code is " << static_cast<int32_t>(code) << norva_log_eol;
        return -1;
    }
    return 0;
}

// Runs on the exit message. The window is hidden, not destroyed, and the caches are cleared
// through the controller if there is one.
void report_dialog_class_nt::clean_up() {
    if (m_hWnd) ShowWindow(SW_HIDE);
    if (report_controller_class* c = controller()) c->clear_local_caches();
}

// Gives the XML that the control holds for the selected study. Unlike the update and create calls,
// a wrong screen number is an error here, because the caller would otherwise go on with a text
// that was never filled.
int report_dialog_class_nt::get_currently_displayed_report(int32_t screen, norva_string_class& report) {
    static const char name[] = "report_dialog_class_nt::get_currently_displayed_report";
    if (screen != screen_number) {
        norva_log_error() << name << ": " << screen << " not my screen_number, returning..." << norva_log_eol;
        return -1;
    }
    study_tree_ref study;
    if (get_selected_study(study) != 0 || !study) {
        norva_log_error() << name << ": could not get currently selected study." << norva_log_eol;
        return -1;
    }
    // The selection may have moved on without this dialog following, for instance while it was
    // hidden, so it catches up before the text is read.
    if (static_cast<int32_t>(study->get_study_ref()) != displayed_study_ref) do_internal_report();
    report = report_control.GetDisplayedReport().GetString();
    // With nothing on display, the control's report for the study is taken instead. If that is
    // empty too, the caller gets an empty string and 0.
    if (report.length() == 0) report = report_control.GetReport(displayed_study_ref).GetString();
    norva_log_debug() << name << ": Report xml has length " << report.length() << norva_log_eol;
    return 0;
}

int report_dialog_class_nt::update_currently_displayed_report(int32_t screen, norva_string_class report) {
    static const char name[] = "report_dialog_class_nt::update_currently_displayed_report";
    if (screen != screen_number) {
        norva_log_debug() << name << ": " << screen << " not my screen_number, returning..." << norva_log_eol;
        return 0;
    }
    // An empty text leaves the shown report as it is, and the result is still 0.
    if (report.length() == 0) {
        norva_log_error() << name << ": current report xml is null and shouldn't be, not updating report."
                          << norva_log_eol;
        return 0;
    }
    report_control.UpdateDisplayedReport(report.text());
    display();
    // Without exams the report is offered read only: the button goes to state 2 and a second
    // display() shows that view. The view bits are cleared after it, because display() adds bits
    // of its own.
    if (!current_report || current_report->exams.is_empty()) {
        if (auto* b = m_hWnd ? dynamic_cast<CMultibutton*>(GetDlgItem(REPORT_VIEW_BUTTON)) : nullptr)
            b->set_current_state(2);
        view_mode = 2;
        display();
        button_bits &= ~REPORT_BITS_VIEW;
        update_buttons();
    }
    return 0;
}

int report_dialog_class_nt::create_new_report(int32_t screen, norva_string_class& report) {
    static const char name[] = "report_dialog_class_nt::create_new_report";
    if (screen != screen_number) {
        norva_log_debug() << name << ": " << screen << " not my screen_number, returning..." << norva_log_eol;
        return 0;
    }
    // Hands out the control's report for the study; nothing is stored and the record is left
    // alone. For another screen the caller's string stays untouched although the result is 0.
    report = report_control.GetReport(displayed_study_ref).GetString();
    return 0;
}

// Event of the control for a binary object named in the report. A record is made for the object,
// the controller copies it to the cache, and the control is then given the cached location for the
// same element and attribute.
void report_dialog_class_nt::OnBinDataFound(const char* format, const char* element_id, const char* attribute_name,
                                            const char* attribute_value) {
    static const char name[] = "report_dialog_class_nt::OnBinDataFound";
    report_controller_class* c = controller();
    if (!c || !current_report) {
        norva_log_error() << name << ": no report to take the object." << norva_log_eol;
        return;
    }
    norva_ref_ptr<sr_report_record> object(new sr_report_record);
    // Initialised from the current report first, so that the object's own format, id and url, set
    // next, are not overwritten.
    object->init_referenced_object(*current_report);
    object->format = format ? format : "";
    object->id = element_id ? element_id : "";
    object->url = attribute_value ? attribute_value : "";
    if (c->copy_referenced_object_to_cache(screen_number, object) != 0) {
        norva_log_debug() << name << ": could not copy referenced object to cache." << norva_log_eol;
        return;
    }
    // Added only after the copy succeeded, so the report does not list an object that failed to
    // reach the cache.
    current_report->add_referenced_object(object.get());
    norva_string_class location = object->path.text();
    location += object->name.text();
    if (report_control.InsertBinaryData(element_id ? element_id : "", attribute_name ? attribute_name : "",
                                        location.text()) != 0)
        norva_log_error() << name << ": could not modify report element: id=" << (element_id ? element_id : "")
                          << ", attributeName=" << (attribute_name ? attribute_name : "")
                          << ", attributeValue=" << (attribute_value ? attribute_value : "")
                          << ", cached_url=" << location << norva_log_eol;
}

void report_dialog_class_nt::OnReportableObservation(int32_t cell_uid, const char* text) {
    static const char name[] = "report_dialog_class_nt::OnReportableObservation";
    (void)text;
    report_controller_class* c = controller();
    // The range is tested before the flag is read, since screen_number indexes the controller's
    // array.
    if (!c || screen_number < 0 || screen_number >= REPORT_SCREEN_COUNT || !c->reportable_observation[screen_number]) {
        norva_log_debug() << name << ": not enabled." << norva_log_eol;
        return;
    }
    image_controller_class* images = the_image_controller();
    int32_t screen = -1, index = -1;
    widget_image_ref cell;
    // The observation names only a cell, so its study is found by climbing from the image cell to
    // its study widget and on to the associated study. Each step needs both a 0 result and a
    // non-null reference.
    if (!images || images->get_widget_image_by_uid(cell_uid, &screen, &index, cell) != 0 || !cell) {
        norva_log_error() << name << ": could not get widget image from uid " << cell_uid << norva_log_eol;
        return;
    }
    widget_study_ref study_widget;
    if (cell->get_widget_study_grandparent(study_widget) != 0 || !study_widget) {
        norva_log_error() << name << ": could not get widget study grandparent for widget uid " << cell_uid
                          << norva_log_eol;
        return;
    }
    study_tree_ref study;
    if (study_widget->get_associated_study(study) != 0 || !study) {
        norva_log_error() << name << ": could not get associated study for study widget." << norva_log_eol;
        return;
    }
    const int32_t ref = static_cast<int32_t>(study->get_study_ref());
    if (ref != displayed_study_ref)
        norva_log_debug() << name << ": this observation is not for me [observation study_ref=" << ref
                          << ", my study_ref=" << displayed_study_ref << norva_log_eol;
}

LRESULT report_dialog_class_nt::WindowProc(UINT message, WPARAM w, LPARAM l) {
    static const char name[] = "report_dialog_class_nt::OnClose";
    switch (message) {
    case WM_MULTIBUTTON_CLICK:
        OnMultibuttonClick(static_cast<int32_t>(w), static_cast<int32_t>(l));
        return 0;
    case WM_COMMAND: {
        const UINT id = LOWORD(w);
        // These ids come from the report list menu. They are taken here and do not reach the base
        // class.
        if (id >= REPORT_MENU_NEW && id <= REPORT_MENU_LAST) {
            OnReportListCommand(id);
            return 0;
        }
        if (id == REPORT_REMOVE_COMMAND) {
            remove_report();
            return 0;
        }
        break;
    }
    case WM_SIZE: {
        // The base class handles the new size first, then the control is fitted. For WM_SIZE the
        // low word is the client width and the high word the height.
        const LRESULT r = controller_mode_dialog_class::WindowProc(message, w, l);
        place_control(LOWORD(l), HIWORD(l));
        return r;
    }
    case WM_CLOSE:
        norva_log_debug() << name << ": hiding window." << norva_log_eol;
        // The message stops here, so default handling does not destroy the window. The dialog, its
        // report and its registration stay for the next start_mode.
        ShowWindow(SW_HIDE);
        shown = 0;
        return 0;
    case WM_SHOWWINDOW: {
        empty_menu();
        const LRESULT r = controller_mode_dialog_class::WindowProc(message, w, l);
        // w is non-zero when the window is being shown. This keeps shown right for ShowWindow
        // calls made elsewhere too, such as the one in clean_up.
        shown = w ? 1 : 0;
        return r;
    }
    default:
        break;
    }
    return controller_mode_dialog_class::WindowProc(message, w, l);
}

namespace {
// The heap instance made by make_report_dialog. It deletes itself once its window is gone, so no
// pointer to it may be used after that.
class station_report_dialog final : public report_dialog_class_nt {
protected:
    void PostNcDestroy() override { delete this; }
};
}  // namespace

int make_report_dialog(port::afx::CWnd* parent) {
    static const char name[] = "make_report_dialog";
    // Checked before the dialog is made, so a missing map leaves nothing to undo.
    const norva_ref_ptr<controller_mode_map_class>& map = the_controller_mode_map();
    if (!map) {
        norva_log_error() << name << ": no controller-mode map" << norva_log_eol;
        return -1;
    }
    auto* dialog = new station_report_dialog;
    if (dialog->create_and_register_dialog_on_demand(REPORT_DIALOG_TEMPLATE, parent, 1) != 0) {
        norva_log_error() << name << ":need to install web browser control (for structured report)" << norva_log_eol;
        delete dialog;
        return -1;
    }
    // Messages reach it once its mode starts.
    dialog->unregister_from_router();
    // The same constant names the dialog in its constructor, which keeps the map entry and the
    // dialog's own name alike.
    enter_tool_dialog_keys(*map, *dialog, k_dialog_name);
    return 0;
}
