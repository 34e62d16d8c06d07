/*
 * Shows the lookup-table graph control for one clicked image and writes the curve and window
 * edited there back to that image. A click or a replayed wizard action goes through shared_step,
 * which finds the cell, keeps it in widget_image_ and sends the stored and current curves and
 * windows to the control as text. The control answers with events: a graph change is parsed and
 * applied to the held cell, and its closing event returns the program to the base mode. Stopping
 * the mode drops the held cell and hides the window, which is reused by later starts.
 */
#include "tools/dialogs/lut_dialog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/norva_buffer.h"
#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "display/widgets/widget_series.h"
#include "imaging/presentation/presentation_record.h"
#include "imaging/presentation/presentation_values.h"
#include "port/afx/app.h"
#include "shell/seam/message_router.h"
#include "shell/seam/string_table.h"
#include "tools/dialogs/wl_preset_dialog.h"
#include "tools/modes/controller_mode_map.h"
#include "tools/modes/mode_dialogs.h"
#include "tools/modes/window_level_base.h"
#include "tools/wizards/wizard_master_base.h"
#include "tools/wrappers/station_environment.h"

using namespace port::win;
using port::afx::CWnd;

// The constructor, the map entry and the check in specific_apply share this constant; the wizard
// finds the dialog only while they agree.
const char LUT_DIALOG_NAME[] = "lut_dialog_class";

namespace {
const char k_position_name[] = "DISPLAY_LUT_DIALOG";

// A curve object without entries counts as no curve.
bool holds_curve(const norva_ref_ptr<presentation_lut_class>& record) {
    return record && record->voi_lut && record->voi_lut->get_number_of_entries() > 0;
}

// 64 bytes are enough for a float printed with %f and a comma: at most 39 digits before the point,
// a sign, the point and six decimals.
std::string format_number(const char* format, double v) {
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    return text;
}
}  // namespace

// Points are written as x,y pairs in one flat list, so (0, 0) and (1, 0.5) become
// 0.000000,0.000000,1.000000,0.500000. The guard before pop_back is needed because zero points
// leave the text empty.
std::string lut_points_text(const float* x, const float* y, uint32_t count) {
    std::string text;
    for (uint32_t i = 0; i < count; ++i) text += format_number("%f,", x[i]) + format_number("%f,", y[i]);
    if (!text.empty()) text.pop_back();
    return text;
}

// Reverses lut_points_text. A token that is not a number reads as 0, and a token left without a
// partner is dropped, so x and y end up equally long.
int lut_parse_points(const std::string& text, std::vector<float>& x, std::vector<float>& y) {
    x.clear();
    y.clear();
    std::vector<float> tokens;
    size_t start = 0;
    // The <= lets a trailing comma yield one last empty token: "1,2," gives 1, 2 and 0, and the
    // unpaired 0 is then dropped. Empty text gives no tokens at all.
    while (start <= text.size() && !text.empty()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        const std::string token = text.substr(start, end - start);
        tokens.push_back(static_cast<float>(std::strtod(token.c_str(), nullptr)));
        start = end + 1;
    }
    for (size_t k = 0; k + 1 < tokens.size(); k += 2) {
        x.push_back(tokens[k]);
        y.push_back(tokens[k + 1]);
    }
    return 0;
}

// The text must be a BSTR, since its real length is asked of SysStringLen. The smaller of that and
// the caller's length is used, so a length that is too large does not read past the end. Only the
// low byte of each character is kept.
std::string lut_low_bytes(const char16_t* text, long length) {
    std::string out;
    if (!text || length <= 0) return out;
    const long available = static_cast<long>(port::win::SysStringLen(const_cast<char16_t*>(text)));
    const long n = length < available ? length : available;
    out.reserve(static_cast<size_t>(n));
    for (long i = 0; i < n; ++i) out.push_back(static_cast<char>(text[i] & 0xFF));
    return out;
}

void lut_window_texts(float centre, float width, std::string& high, std::string& low) {
    const double l = static_cast<double>(centre) - static_cast<double>(width) / 2.0;
    low = format_number("%g", l);
    high = format_number("%g", l + static_cast<double>(width));
}

// Puts the parsed points into the record as a named curve and returns non-zero when the curve
// refuses them. point_count is set before that, so it changes even on failure.
int lut_store_curve(presentation_lut_class& record, const presentation_lut_class* stored, const std::string& name,
                    const std::string& points, int32_t& point_count) {
    std::vector<float> x, y;
    lut_parse_points(points, x, y);
    point_count = static_cast<int32_t>(x.size());
    // The stored record shares its stages with the current one; a curve
    // held by both is replaced, never written into.
    const bool shared = stored && stored->voi_lut && stored->voi_lut == record.voi_lut;
    // A missing or empty curve gets a new object, even if the empty one was shared, so the direct
    // write at the end never reaches the stored record.
    if (!record.voi_lut || record.voi_lut->get_number_of_entries() <= 0) record.voi_lut = new dicom_voi_lut_class;
    if (shared && record.voi_lut->get_number_of_entries() > 0) {
        norva_ref_ptr<dicom_voi_lut_class> fresh(new dicom_voi_lut_class);
        // The new curve is filled before it replaces the old one; if that fails, the record keeps
        // the curve it had.
        if (fresh->set_new_normalized_curve(x.data(), y.data(), point_count, name.c_str()) != 0) return -1;
        record.voi_lut = fresh;
        return 0;
    }
    return record.voi_lut->set_new_normalized_curve(x.data(), y.data(), point_count, name.c_str());
}

// The nine by-reference types of GraphChange must match the parameters of OnGraphChange in number
// and order: name, high and low, each followed by its length, then the flag, then the points and
// their length.
BEGIN_EVENTSINK_MAP(lut_dialog_class, controller_mode_dialog_class)
    ON_EVENT(lut_dialog_class, LUT_CONTROL_ID, C_LutControl::AllDone, OnAllDone, VTS_NONE)
    ON_EVENT(lut_dialog_class, LUT_CONTROL_ID, C_LutControl::GraphChange, OnGraphChange,
             VTS_PBSTR VTS_PI4 VTS_PBSTR VTS_PI4 VTS_PBSTR VTS_PI4 VTS_PI4 VTS_PBSTR VTS_PI4)
END_EVENTSINK_MAP()

lut_dialog_class::lut_dialog_class() {
    set_dialog_name(LUT_DIALOG_NAME);
    set_window_position_name(k_position_name);
    // Only hides the window; the held cell and image stay, unlike in stop_mode.
    add_message_handler(hide_dialogs_message, [this](shell_word*, int) -> LRESULT {
        if (m_hWnd) ShowWindow(SW_HIDE);
        return 1;
    });
}

lut_dialog_class::~lut_dialog_class() = default;

void lut_dialog_class::DoDataExchange(port::afx::CDataExchange* dx) {
    controller_mode_dialog_class::DoDataExchange(dx);
    DDX_Control(dx, LUT_CONTROL_ID, graph_);
}

BOOL lut_dialog_class::OnInitDialog() {
    static const char name[] = "lut_dialog_class::OnInitDialog";
    // The base call comes first, because graph_ has to be tied to its control by the data exchange
    // before the calls below can use it.
    controller_mode_dialog_class::OnInitDialog();
    graph_.SetDbConnection(get_station_db_connection());
    graph_.SetLanguage(get_string_table().language().c_str());
    norva_string_class title;
    // A missing title is not fatal: the English text is used and the dialog still opens.
    if (get_string_table().load_string(4918, title) != 0) {
        norva_log_error() << name << ": unable to load Language resource string" << norva_log_eol;
        title = "Graphical Lookup Table";
    }
    SetWindowText(title.c_str());
    return TRUE;
}

// Without a wizard master there is nothing to register with, and that counts as success.
int lut_dialog_class::register_wizard_actions() {
    wizard_master_base_class* master = the_wizard_master();
    if (!master) return 0;
    wizard_script_details_ref details(
        new wizard_script_details_class("DR_window_level_tool", 5006, 0, 1, LUT_DIALOG_MODE, 3, 0, 0, 1));
    // The action has no parameters of its own; specific_apply works only from the series in its
    // context.
    const int32_t none[WIZARD_PARAMETERS] = {0, 0, 0, 0, 0};
    // Clicked image, clicked series and clicked study.
    int32_t contexts[WIZARD_CONTEXTS] = {};
    contexts[CONTEXT_CLICKED_IMAGE] = contexts[CONTEXT_CLICKED_SERIES] = contexts[CONTEXT_CLICKED_STUDY] = 1;
    details->set_parameter_name_ids(none);
    details->set_parameter_types(none);
    details->set_allowed_contexts(contexts);
    return master->register_wizard_action([] { return wizard_change_ref(new DR_window_level_tool_wizard_class); },
                                          details);
}

int lut_dialog_class::stop_mode() {
    if (m_hWnd) ShowWindow(SW_HIDE);
    // A cell held past the mode would keep its canvas on the screen after
    // the display changed.
    widget_image_ = nullptr;
    image_ = nullptr;
    return controller_mode_dialog_class::stop_mode();
}

// Opens the dialog on the cell with this uid, for clicks and for the wizard alike. Stored means
// the image's initial presentation and current the one now in use; the control gets both. Returns
// -1 as soon as a step fails, before anything is sent to the graph.
int lut_dialog_class::shared_step(int32_t uid) {
    static const char name[] = "lut_dialog_class::shared_step";
    port::afx::CWaitCursor wait;
    image_controller_class* controller = the_image_controller();
    if (!controller) return -1;
    // The window has to exist before graph_ is used, since the control is created with it.
    if (create_now() != 0) return -1;
    norva_string_class user;
    controller->get_user_id(user);
    graph_.SetUserId(user.c_str());
    int32_t screen = -1, index = -1;
    widget_image_ref cell;
    if (controller->get_widget_image_by_uid(uid, &screen, &index, cell) != 0 || !cell) {
        norva_log_error() << name << ": could not get widget image by uid " << uid << norva_log_eol;
        return -1;
    }
    clicked_screen = screen;
    widget_image_ = cell;
    if (controller->verify_widget_image(screen, cell) != 0) {
        norva_log_error() << name << ": problems verifying widget image" << norva_log_eol;
        return -1;
    }
    // Cleared first, so that a failed lookup does not leave the image of an earlier click behind.
    image_ = nullptr;
    if (cell->get_associated_image(image_) != 0 || !image_) {
        norva_log_error() << name << ": cannot find displayed associated image" << norva_log_eol;
        return -1;
    }
    // Both records are read only after this, because setup_presentation may be what creates them.
    if (!image_->get_presentation_lut() || !image_->get_initial_presentation_lut()) image_->setup_presentation();
    const norva_ref_ptr<presentation_lut_class> stored = image_->get_initial_presentation_lut();
    const norva_ref_ptr<presentation_lut_class> current = image_->get_presentation_lut();

    std::string stored_name, stored_points, current_name;
    if (holds_curve(stored)) {
        dicom_float_array_class x, y;
        // The points are sent only if x and y have the same count, since lut_points_text reads
        // both arrays up to one count.
        if (stored->voi_lut->get_normalized_curve(x, y) == 0 && x.count() == y.count()) {
            point_count = static_cast<int32_t>(x.count());
            stored_points = lut_points_text(x.data(), y.data(), x.count());
        }
        norva_string_class explanation;
        stored->voi_lut->get_explanation(explanation);
        stored_name = explanation.c_str();
    }
    // Only the name of the current curve is sent; the points come from the stored one.
    if (holds_curve(current)) {
        norva_string_class explanation;
        current->voi_lut->get_explanation(explanation);
        current_name = explanation.c_str();
    }
    std::string texts[4];
    // The first pass fills texts 0 and 1 with the stored high and low, the second fills 2 and 3
    // with the current ones. A missing record keeps centre and width at 0, so both its edges read
    // 0.
    for (int k = 0; k < 2; ++k) {
        const norva_ref_ptr<presentation_lut_class>& record = k == 0 ? stored : current;
        float c = 0.0f, w = 0.0f;
        if (record) record->get_frac_wl(c, w);
        lut_window_texts(c, w, texts[2 * k], texts[2 * k + 1]);
    }
    // Named variables keep the automation strings alive for the whole call, which takes them by
    // reference. Their order is stored name, points, high, low, then current name, high, low.
    automation_text t1(stored_name.c_str()), t2(stored_points.c_str()), t3(texts[0].c_str()), t4(texts[1].c_str()),
        t5(current_name.c_str()), t6(texts[2].c_str()), t7(texts[3].c_str());
    graph_.SetGraph(t1.ref(), t2.ref(), t3.ref(), t4.ref(), t5.ref(), t6.ref(), t7.ref());

    screen_number = screen;
    study_number = 0;
    // The default place is used only when no stored position could be set.
    if (set_stored_window_position() != 0) set_default_window_position(1);
    ShowWindow(SW_SHOW);
    RECT box{};
    GetWindowRect(&box);
    norva_log_info() << name << ": cell " << uid << " on screen " << screen << ", " << point_count
                     << " stored points, the window at " << box.left << ", " << box.top << " ("
                     << box.right - box.left << " x " << box.bottom - box.top << ")" << norva_log_eol;
    return 0;
}

// The click counts as handled whatever shared_step returns. While the wizard master is recording,
// a new action is handed to it as well.
int lut_dialog_class::image_left_up(int32_t, int32_t, int32_t uid) {
    shared_step(uid);
    wizard_master_base_class* master = the_wizard_master();
    if (master && master->recording_flag == 1) master->record_action(new DR_window_level_tool_wizard_class, 0);
    return 1;
}

void lut_dialog_class::OnGraphChange(BSTR* name_text, LONG* name_length, BSTR* high, LONG* high_length, BSTR* low,
                                     LONG* low_length, LONG* curve_flag, BSTR* points, LONG* points_length) {
    // The event passes pointers, and either the text or the length may be null; both cases give
    // empty text. A null flag is likewise taken as 0 below.
    auto text = [](BSTR* t, LONG* n) { return lut_low_bytes(t ? *t : nullptr, n ? *n : 0); };
    // The name is kept in at most LUT_NAME_BYTES bytes, cut where a
    // character starts.
    const norva_string_class name = wl_preset_cut(text(name_text, name_length).c_str(), LUT_NAME_BYTES);
    apply_graph_change(name.c_str(), text(high, high_length), text(low, low_length),
                       curve_flag ? static_cast<int32_t>(*curve_flag) : 0, text(points, points_length));
}

// Applies one edit to the held cell's image. The curve is stored before the window is set, because
// the window is applied only if the record holds a curve, and this same call may have just brought
// the first one.
void lut_dialog_class::apply_graph_change(const std::string& curve_name, const std::string& high_text,
                                          const std::string& low_text, int32_t curve_flag,
                                          const std::string& points_text) {
    static const char name[] = "lut_dialog_class::OnGraphChange";
    image_controller_class* controller = the_image_controller();
    int32_t scope = 0;
    if (!controller || controller->get_global_scope(&scope) != 0) {
        norva_log_error() << name << ": Unable to get global scope" << norva_log_eol;
        return;
    }
    // The clicked image alone, whatever the scope.
    if (!widget_image_) {
        norva_log_error() << name << ": Can't get associated image" << norva_log_eol;
        return;
    }
    image_tree_ref image;
    if (widget_image_->get_associated_image(image) != 0 || !image) {
        norva_log_error() << name << ": Can't get associated image" << norva_log_eol;
        return;
    }
    // Only a flag of -1 stores the points as a curve; with other values the existing curve stays
    // and just the window can change.
    if (curve_flag == -1) {
        if (!image->get_presentation_lut()) image->setup_presentation();
        if (const norva_ref_ptr<presentation_lut_class> record = image->get_presentation_lut())
            lut_store_curve(*record, image->get_initial_presentation_lut().get(), curve_name, points_text,
                            point_count);
    }
    const float high = static_cast<float>(std::strtod(high_text.c_str(), nullptr));
    const float low = static_cast<float>(std::strtod(low_text.c_str(), nullptr));
    // High 0.75 and low 0.25 give width 0.5 and centre 0.5, the reverse of lut_window_texts.
    const float width = high - low, centre = low + width / 2.0f;
    const norva_ref_ptr<presentation_lut_class> record = image->get_presentation_lut();
    if (holds_curve(record)) {
        // Mind the argument order: this setter takes width before centre, while get_frac_wl gives
        // the centre first. The same two fractions go into the displayable attributes, so record
        // and attributes stay in step.
        record->set_window_level(width, centre);
        if (displayable_image_attributes* attributes = image->get_displayable_image_attributes().get()) {
            attributes->set_centre_fraction(centre);
            attributes->set_width_fraction(width);
            attributes->set_apply_fractions(1);
        }
        image->set_window_level_changed(1);
    }
    norva_log_info() << name << ": flag " << curve_flag << ", " << point_count << " points, window " << low << " to "
                     << high << ", curve " << (holds_curve(record) ? "held" : "none") << norva_log_eol;
    // The cell is redrawn even when no window was applied.
    if (window_level_base_class* wl = the_window_level()) wl->refresh_screen_image(widget_image_);
}

// The position is saved while the window is still showing, before the mode change. The window is
// hidden even if the return to the base mode fails.
void lut_dialog_class::OnAllDone() {
    update_window_position();
    image_controller_class* controller = the_image_controller();
    if (!controller || controller->return_to_base_mode() != 0)
        norva_log_error() << "lut_dialog_class::OnAllDone" << ": Unable to switch to reset to base operating mode"
                          << norva_log_eol;
    if (m_hWnd) ShowWindow(SW_HIDE);
}

void lut_dialog_class::OnClose() {
    // The map keeps this one object: the window is hidden, not destroyed.
    stop_mode();
}

// Stretches the control to the client area, using its left and top offsets as the right and bottom
// margins too. A control at (10, 8) in a 400 by 300 client area becomes 380 by 284. A window
// smaller than its margins gives size 0, not a negative one.
void lut_dialog_class::fit_control() {
    // WM_SIZE can arrive before the control is bound, hence both window checks.
    if (!m_hWnd || !graph_.m_hWnd) return;
    RECT client{}, control{};
    GetClientRect(&client);
    graph_.GetWindowRect(&control);
    POINT at{control.left, control.top};
    ScreenToClient(&at);
    const int width = (client.right - client.left) - 2 * at.x;
    const int height = (client.bottom - client.top) - 2 * at.y;
    graph_.MoveWindow(at.x, at.y, width > 0 ? width : 0, height > 0 ? height : 0);
}

LRESULT lut_dialog_class::WindowProc(UINT message, WPARAM w, LPARAM l) {
    if (message == WM_SIZE) {
        const LRESULT result = controller_mode_dialog_class::WindowProc(message, w, l);
        fit_control();
        return result;
    }
    // The message is not passed on, so the base's own close handling never runs and the window
    // survives.
    if (message == WM_CLOSE) {
        OnClose();
        return 0;
    }
    return controller_mode_dialog_class::WindowProc(message, w, l);
}

// The series is represented by its image widget of value 0, whose uid then takes the same path as
// a click. A null series or one without that widget gives -1.
int lut_dialog_class::automate_DR_window_level_tool(widget_series_ref series) {
    static const char name[] = "lut_dialog_class::automate_DR_window_level_tool";
    widget_image_ref first;
    if (!series || series->get_image_widget_by_val(first, 0) != 0 || !first) {
        norva_log_error() << name << ": could not get image widget by val" << norva_log_eol;
        return -1;
    }
    return shared_step(first->get_uid());
}

// Replays the tool on each series in the context, stopping at the first failure; series already
// done stay done. As each one replaces the held cell, the dialog ends up on the last. A null
// context counts as success.
int DR_window_level_tool_wizard_class::specific_apply(wizard_object_lists_ref context) {
    static const char name[] = "DR_window_level_tool_wizard_class::specific_apply";
    controller_mode_map_class* map = the_controller_mode_map().get();
    controller_mode_skeleton_class* found = nullptr;
    lut_dialog_class* dialog = nullptr;
    // The mode number alone is not enough: the name and the cast must also fit before the entry is
    // used as this dialog.
    if (map && map->get_controller_mode_dialog(LUT_DIALOG_MODE, found) == 1 && found &&
        std::strcmp(found->dialog_name().c_str(), LUT_DIALOG_NAME) == 0)
        dialog = dynamic_cast<lut_dialog_class*>(found);
    if (!dialog) {
        norva_log_error() << name << ": unable to get controller mode dialog." << norva_log_eol;
        return -1;
    }
    if (!context) return 0;
    for (const widget_series_ref& series : context->widget_series)
        if (dialog->automate_DR_window_level_tool(series) != 0) {
            norva_log_error() << name << ": error doing automate." << norva_log_eol;
            return -1;
        }
    return 0;
}

namespace {
// Ties the object's life to its window: it deletes itself once the window is gone. The base
// handler must run first, since no member may be touched after the delete.
class station_lut_dialog final : public lut_dialog_class {
protected:
    void PostNcDestroy() override {
        lut_dialog_class::PostNcDestroy();
        delete this;
    }
};
}  // namespace

// Makes the single dialog at start-up and enters it in the controller-mode map, where
// specific_apply looks it up. Once this succeeds the window owns the object, so the caller gets
// only 0 or -1 and has nothing to free.
int make_lut_dialog(CWnd* parent) {
    static const char name[] = "make_lut_dialog";
    const norva_ref_ptr<controller_mode_map_class>& map = the_controller_mode_map();
    if (!map) {
        norva_log_error() << name << ": no controller-mode map" << norva_log_eol;
        return -1;
    }
    auto* dialog = new station_lut_dialog;
    // Made at once, hidden, so that it goes with the main window.
    if (dialog->create_and_register_dialog_on_demand(LUT_DIALOG_TEMPLATE, parent, 1) != 0) {
        norva_log_error() << name << ": could not create the lookup-table dialog" << norva_log_eol;
        delete dialog;
        return -1;
    }
    dialog->unregister_from_router();
    enter_tool_dialog_keys(*map, *dialog, LUT_DIALOG_NAME);
    return 0;
}
