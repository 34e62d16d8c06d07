// The port's window headers first: the ODBC headers that the controller
// brings define BOOL as a macro.
#include "shell/seam/access_control.h"
#include "display/controller/interface_controller.h"

#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "base/norva_log.h"
#include "shell/seam/mode_table.h"
#include "display/controller/image_cell_setup_request.h"
#include "display/controller/study_view_audit.h"
#include "display/widgets/display_image_widget.h"
#include "display/widgets/image_fetch_parameters.h"
#include "display/widgets/widget_image.h"
#include "display/widgets/widget_series.h"
#include "shell/seam/display_station.h"
#include "shell/seam/user_profile.h"

namespace {

// The displayable of the image for the screen format, made when the image
// has none for it yet.
norva_ref_ptr<displayable_image_class> displayable_for(image_tree_class& image, int32_t format) {
    // Asks the image first, so a displayable that exists for the format is used again. A new one
    // is added to the image before it is returned, which lets setup_cell and the read ahead work
    // with the same one instead of each making its own.
    norva_ref_ptr<displayable_image_class> out;
    if (image.get_displayable_by_screen_format(out, format) == 0 && out) return out;
    out = new displayable_image_class(format);
    image.add_displayable(out);
    return out;
}

// What the cell set-ups ask of the controller's side.
class controller_cell_hooks : public display_image_widget_hooks {
public:
    void add_image_statistics(int32_t study_value, int64_t header_ms, int64_t fetch_ms, int32_t kilobytes) override {
        get_study_view_audit().add_image_statistics(study_value, header_ms, fetch_ms, kilobytes);
    }
    // Read at each call, so a change of the switch counts from the next question on.
    int statistics_on() override { return display_timing_switch; }
    int value_range_wanted(const char* modality, const char* body_part) override {
        // Without user modality settings the answer is 0. Null names are passed on as empty
        // strings, and only a result of exactly 1 counts as yes.
        user_modality_class* settings = get_controller_companions().user_modality.get();
        return settings && settings->window_level_with_dynamic_range(norva_string_class(modality ? modality : ""),
                                                                       norva_string_class(body_part ? body_part : "")) == 1;
    }
};

}  // namespace

interface_controller_class::interface_controller_class() {
    // The hooks are handed over as a bare pointer, so they are static and outlive the controller
    // that sets them. They hold no data of their own, and several controllers can share them.
    static controller_cell_hooks hooks;
    set_display_image_widget_hooks(&hooks);
}

// Gathers what one cell needs to show its image and hands it to the cell's display widget. A cell
// without an image returns 0, as there is nothing to set up; one without a display widget returns
// -1; otherwise the widget's own status is returned, including the one for an image not in the
// cache.
int interface_controller_class::setup_cell(const char* name, int32_t* screen_formats, float max_scale_factor,
                                           const widget_image_ref& cell, int32_t implants_shown,
                                           int32_t demographics_shown) {
    image_tree_ref image;
    if (!cell || cell->get_associated_image(image) != 0 || !image) return 0;
    int32_t screen = 0;
    cell->get_image_widget_screen(screen);
    const int32_t format = cell_format(cell, screen_formats);
    norva_ref_ptr<display_image_widget_class> widget;
    if (cell->get_display_image_widget(widget) != 0 || !widget) {
        norva_log_error() << name << ": the cell has no display widget" << norva_log_eol;
        return -1;
    }
    const display_station_class& station = get_display_station();
    const screen_layout_ref& layout = cell->get_screen_layout();
    // A cell without a layout is treated as a normal one.
    const int32_t kind = layout ? layout->special_kind : SCREEN_FORMAT_KIND_NORMAL;
    norva_ref_ptr<shown_markup_filter_base_class> filter;
    get_shown_markup_filter(screen, filter);
    series_tree_ref series;
    // The modality is read only when a series was found, so a cell without one counts as not
    // ultrasound. The flag is passed to the parameters below inverted: 0 for ultrasound and 1 for
    // the rest.
    const int ultrasound = cell->get_series_parent(series) == 0 && series &&
                           std::strcmp(series->get_series_modality(), "US") == 0;
    const norva_ref_ptr<user_display_config_class>& profile = current_user_profile();
    // Without a profile the curve is off.
    const int32_t ecg = profile && profile->user_flags[USER_FLAG_DISPLAY_ECG_CURVE] ? 1 : 0;
    int32_t x = 0, y = 0, width = -1, height = -1;
    cell->get_position(x, y);
    cell->get_dimensions(width, height);
    norva_log_debug() << name << ": image " << image->get_image_sop_instance_uid() << " on screen " << screen
                      << " in format " << format << " at " << x << ", " << y << " (" << width << " x " << height
                      << ")" << norva_log_eol;
    // The station's screen pixel size sizes true-size cells alone.
    const bool true_size = kind == SCREEN_FORMAT_KIND_TRUE;
    // Width and height are the cell's own, or stay -1 if the cell does not set them. Cells of
    // other kinds than true size get 1.0 for both pixel sizes in place of the station's values.
    image_fetch_parameters params(&m_image_server, image, width, height, displayable_for(*image, format), nullptr,
                                  demographics_shown ? 1 : 0, 0, norva_ref_ptr<norva_file_opener_class>(m_kavro_client.get()),
                                  station.config().monitor_type, filter, m_user_id, implants_shown, ultrasound ? 0 : 1,
                                  kind == SCREEN_FORMAT_KIND_PIXEL ? 1 : 0, true_size ? 1 : 0,
                                  true_size ? station.config().screen_pixel_size_x : 1.0f,
                                  true_size ? station.config().screen_pixel_size_y : 1.0f, ecg, 0, 0, 0);
    // A factor below 1 leaves the parameters' own limit as it is. The cast cuts off the fraction,
    // so 2.7 gives 2. read_ahead_paged_series must do the same, or its request would differ from
    // the one made here.
    if (max_scale_factor >= 1.0f) params.max_zoom = static_cast<int32_t>(max_scale_factor);
    params.cell = cell;
    widget->set_font_name(station.config().font_name.text());
    norva_ref_ptr<gspss_class> state;
    // With a current state on the image the widget is set up from that state, otherwise from the
    // parameters alone. A state reported as found but null also takes the plain way.
    const int status = image->get_current_gspss(state) == 0 && state ? widget->setup_widget_with_gspss(params, state)
                                                                     : widget->setup_widget(params);
    // The picture set up shows at the canvas's next paint, also when the
    // canvas painted (empty) earlier in the set-up, as a new cell does.
    norva_ref_ptr<NTnorvaImageCanvas> canvas;
    if (cell->get_image_display_widget(canvas) == 0 && canvas) canvas->canvas_invalidate();
    // Logged as information and not as an error, because the rest of the screen can still be
    // shown. The status goes back to the caller all the same.
    if (status == DISPLAY_IMAGE_NOT_IN_CACHE) {
        norva_log_info() << name << ": image " << image->get_image_sop_instance_uid()
                         << " is not in the cache: the other cells are shown" << norva_log_eol;
    } else if (status != 0) {
        norva_log_error() << name << ": could not set up the cell of image " << image->get_image_sop_instance_uid()
                          << ", status " << status << norva_log_eol;
    }
    return status;
}

// The format comes from the caller's array when there is one, and otherwise from the cell itself.
// With formats {4, 7}, a cell on screen 1 gets 7. The array must have CONTROLLER_SCREENS entries,
// since any screen number below that is used as an index. A screen number out of range falls back
// to the cell's format.
int32_t interface_controller_class::cell_format(const widget_image_ref& cell, const int32_t* screen_formats) {
    int32_t screen = 0, format = 0;
    cell->get_image_widget_screen(screen);
    if (screen_formats && screen >= 0 && screen < CONTROLLER_SCREENS)
        format = screen_formats[screen];
    else
        cell->get_image_widget_screen_format(format);
    return format;
}

void interface_controller_class::read_ahead_paged_series(const int32_t* screen_formats, float max_scale_factor,
                                                         const widget_list& cells) {
    static const char name[] = "interface_controller_class::read_ahead_paged_series";
    // A page ahead at most: the worker's reads stay within what the next
    // step shows, and the cache keeps them beside the shown page.
    const int32_t k_most_ahead = 16;
    // Each image is paired with the cell it is to be read for, as size and format come from the
    // cell.
    std::vector<std::pair<widget_image_ref, image_tree_ref>> ahead;
    std::set<widget_series_class*> seen;
    for (const widget_base_ref& node : cells) {
        widget_image_class* cell = dynamic_cast<widget_image_class*>(node.get());
        widget_series_ref series;
        // Several cells can show images of one series widget, and seen lets only the first of them
        // through. The paging step is thus taken once for each series widget and its images are
        // not gathered twice.
        if (!cell || cell->get_widget_series_parent(series) != 0 || !series || !seen.insert(series.get()).second)
            continue;
        // A step of 0 means the series was not paged, and nothing is read ahead for it.
        const int32_t by = series->take_paged_by();
        if (by != 0) series->gather_images_ahead(by, k_most_ahead, ahead);
    }
    if (ahead.empty()) return;
    norva_list_class list;
    for (const auto& [cell, image] : ahead) {
        int32_t width = -1, height = -1;
        cell->get_dimensions(width, height);
        const int32_t format = cell_format(cell, screen_formats);
        // No markup filter is given here, and the displayable comes from displayable_for as it
        // does in setup_cell.
        image_cell_setup_request setup(cell, width, height, displayable_for(*image, format),
                                       IMAGE_CELL_SETUP_READ_AHEAD, format, 0,
                                       norva_ref_ptr<shown_markup_filter_base_class>(), 0, 0, 1, 0);
        // The request the cell's own set-up reuses: made as that set-up makes it.
        if (max_scale_factor >= 1.0f) setup.params().max_zoom = static_cast<int32_t>(max_scale_factor);
        norva_ref_ptr<ip_image_server_request_class> request;
        // An image without a request is passed over and the rest go on. Reading ahead only saves
        // time later, so no failure in this method reaches the caller.
        if (setup.build_image_server_request(request) != 0 || !request) {
            norva_log_debug() << name << ": no request to read image " << image->get_image_sop_instance_uid()
                              << " ahead" << norva_log_eol;
            continue;
        }
        // The server reads ahead only a request whose header it has: read
        // here, it is the one the cell's fetch then finds.
        if (!request->dicom_data) {
            // The header is read with the image server's own tolerances, fetched here for each
            // request that lacks its header.
            float upper_reduce = 0, upper_magnify = 0, lower_reduce = 0, lower_magnify = 0;
            m_image_server.get_tolerances(&upper_reduce, &upper_magnify, &lower_reduce, &lower_magnify);
            norva_ref_ptr<norva_file_class> file;
            int32_t local = 0;
            // A request whose header cannot be read is left out of the list, and the loop goes on
            // with the next image.
            if (request->read_and_parse_header(m_kavro_client.get(), m_image_server.reader_control(), upper_reduce,
                                               upper_magnify, lower_reduce, lower_magnify, &file, &local) != 0)
                continue;
        }
        norva_ref_list_push_back(list, request.get());
    }
    // The requests go to the server together, after all headers are in. The local list is then
    // cleared.
    m_image_server.add_prefetch_requests(list);
    norva_ref_list_clear<ip_image_server_request_class>(list);
}

// Sets up the image cells of the list, or just the first one when this_cell_only is set. The
// status of setup_cell is not used: a cell that fails is logged there, the others are still set
// up, and the method returns 0.
int interface_controller_class::display_image_widgets(int32_t* screen_formats, float max_scale_factor,
                                                      widget_list& cells, int32_t, int32_t implants_shown,
                                                      int32_t demographics_shown, int32_t this_cell_only) {
    static const char name[] = "interface_controller_class::display_image_widgets";
    // A set, so a screen with many cells is checked for true size once.
    std::set<int32_t> screens;
    for (const widget_base_ref& node : cells) {
        const widget_image_ref cell(dynamic_cast<widget_image_class*>(node.get()));
        if (!cell) continue;
        setup_cell(name, screen_formats, max_scale_factor, cell, implants_shown, demographics_shown);
        int32_t screen = 0;
        if (cell->get_image_widget_screen(screen) == 0) screens.insert(screen);
        // Nodes that are not image cells were skipped above, so this ends the loop after the first
        // real cell, even if other widgets come before it.
        if (this_cell_only) break;
    }
    // A screen whose cells cannot be shown at true size changes format
    // once all of them are set up.
    for (int32_t screen : screens) display_true_size_check(screen);
    // Setting up a single cell does not start a read ahead.
    if (!this_cell_only) read_ahead_paged_series(screen_formats, max_scale_factor, cells);
    return 0;
}

// Screens count from 0 to one below the station's number of screens. The result is 0 whatever the
// single calls return.
int interface_controller_class::set_button_state_everywhere(int32_t button, int32_t state) {
    for (int32_t s = 0; s < get_display_station().screen_count(); ++s) set_button_state(button, s, state);
    return 0;
}

int interface_controller_class::press_mode_button(int32_t mode) {
    mode_toolbar_row row;
    // A mode that has no row, or whose row names button 0, has no button to press, which is not an
    // error. The row also gives the state to set, so pressing need not mean state 1.
    if (!mode_toolbar_table(mode, row) || row.feature == 0) return 0;
    return set_button_state_everywhere(row.feature, row.state);
}

int interface_controller_class::release_mode_button(int32_t mode) {
    // The wizard mode's row names the record button: leaving the mode must
    // not lift it while a recording goes on.
    if (mode == 54 || mode == 55 || mode == 104) return 0;
    mode_toolbar_row row;
    // Released means state 0 on every screen, whatever state the row gives for pressing.
    if (mode_toolbar_table(mode, row) && row.feature != 0) set_button_state_everywhere(row.feature, 0);
    return 0;
}

// Here the button comes from the access rights' mapping and not from the toolbar table. On each
// screen it is first set to state 0 and then disabled, so it does not stay pressed while greyed.
int interface_controller_class::grey_mode_button(int32_t mode) {
    const int32_t button = access_control_base_class::rights_button_of_mode(mode);
    if (button == 0) return 0;
    for (int32_t s = 0; s < get_display_station().screen_count(); ++s) {
        set_button_state(button, s, 0);
        set_button_enabled_state(button, s, 0);
    }
    return 0;
}

int interface_controller_class::set_mode(int32_t mode) {
    const int result = image_controller_class::set_mode(mode);
    // Pressed after the base class has accepted the mode, and by m_base_mode rather than the
    // argument, so the toolbar follows what the controller really holds.
    if (result == 0) press_mode_button(m_base_mode);
    return result;
}

int interface_controller_class::set_current_mode(int32_t mode) {
    // Kept from before the call to tell whether the mode really changed. Setting the mode that is
    // already current sends nothing to the toolbar. After a change it is the base mode's button
    // that is pressed, not that of the new current mode.
    const int32_t before = m_current_mode;
    const int result = image_controller_class::set_current_mode(mode);
    if (result == 0 && m_current_mode != before) press_mode_button(m_base_mode);
    return result;
}

int interface_controller_class::restore_base_mode() {
    // The same comparison as in set_current_mode: a restore that changes nothing leaves the
    // buttons alone.
    const int32_t before = m_current_mode;
    const int result = image_controller_class::restore_base_mode();
    if (result == 0 && m_current_mode != before) press_mode_button(m_base_mode);
    return result;
}

// Screen -1: every screen's button.
int interface_controller_class::mirror_state(int32_t key, int32_t screen, int32_t value) {
    const controller_hooks& h = get_controller_hooks();
    // The hook gets the key, screen and value as they were set, before the value is turned into a
    // button state. It is also called for the key that returns on the next line, which has its
    // step recorded but sets no button.
    if (h.record_state_step) h.record_state_step(key, screen, value);
    if (key == STATE_LINK_SERIES_MASK) return 0;
    // The button of 2194 is up only while the state is 6.
    const int32_t button = key == 2194 ? (value == 6 ? 0 : 1) : value;
    // The state's key serves as the button's number as well.
    return screen < 0 ? set_button_state_everywhere(key, button) : set_button_state(key, screen, button);
}

// The three set_state forms work alike: the base class stores the value first, and the toolbar
// follows only if that worked. The result of mirror_state is dropped, so a button that cannot be
// set does not make the state fail. In this form second is taken as the screen, and third has no
// part in the mirroring.
int interface_controller_class::set_state(int32_t key, int32_t second, int32_t third, int32_t value) {
    if (image_controller_class::set_state(key, second, third, value) != 0) return -1;
    mirror_state(key, second, value);
    return 0;
}

int interface_controller_class::set_state(int32_t key, int32_t second, int32_t value) {
    if (image_controller_class::set_state(key, second, value) != 0) return -1;
    mirror_state(key, second, value);
    return 0;
}

int interface_controller_class::set_state(int32_t key, int32_t value) {
    if (image_controller_class::set_state(key, value) != 0) return -1;
    // This form names no screen, so -1 sends the value to the button of each screen.
    mirror_state(key, -1, value);
    return 0;
}

int interface_controller_class::enable_toolbars(int32_t enable) {
    const controller_hooks& h = get_controller_hooks();
    // A hook that is not set counts as success, here and in the button methods below, so the
    // controller also works with no toolbar attached.
    return h.enable_toolbars ? h.enable_toolbars(enable) : 0;
}

int interface_controller_class::set_global_scope(int32_t scope) {
    // Scopes 0, 1 and 2 are taken; anything else is refused before a state or button changes.
    if (scope < 0 || scope > 2) {
        norva_log_error() << "interface_controller_class::set_global_scope: invalid scope " << scope << norva_log_eol;
        return -1;
    }
    // This is the class's own set_state, so the scope also reaches button 2400 on all screens. The
    // base class gets the scope only when that has worked.
    if (set_state(2400, scope) != 0) return -1;
    return image_controller_class::set_global_scope(scope);
}

int interface_controller_class::set_button_state(int32_t button, int32_t screen, int32_t state) {
    const controller_hooks& h = get_controller_hooks();
    return h.set_button_state ? h.set_button_state(button, screen, state) : 0;
}

int interface_controller_class::get_button_state(int32_t button, int32_t screen, int32_t* state) {
    const controller_hooks& h = get_controller_hooks();
    if (h.get_button_state) return h.get_button_state(button, screen, state);
    // Without a hook the caller still gets a defined value, 0, and may pass null when it wants
    // none.
    if (state) *state = 0;
    return 0;
}

int interface_controller_class::set_button_enabled_state(int32_t button, int32_t screen, int32_t enabled) {
    const controller_hooks& h = get_controller_hooks();
    return h.set_button_enabled_state ? h.set_button_enabled_state(button, screen, enabled) : 0;
}

int interface_controller_class::set_button_show_state(int32_t button, int32_t screen, int32_t shown) {
    const controller_hooks& h = get_controller_hooks();
    return h.set_button_show_state ? h.set_button_show_state(button, screen, shown) : 0;
}

int interface_controller_class::get_button_show_state(int32_t button, int32_t screen, int32_t* shown) {
    const controller_hooks& h = get_controller_hooks();
    if (h.get_button_show_state) return h.get_button_show_state(button, screen, shown);
    // As in get_button_state: with no hook the answer is 0, and a null pointer is left alone.
    if (shown) *shown = 0;
    return 0;
}

// Returns 1 when a cell made the screen change its format, 0 when none did and -1 when the cells
// could not be gathered. It stops at the first change, because the list was gathered for the
// format just left. A cell that returns -1 does not end the search.
int interface_controller_class::display_true_size_check(int32_t screen) {
    widget_list cells;
    if (gather_all_widget_images(screen, cells, 0) != 0) return -1;
    for (const widget_base_ref& node : cells) {
        const widget_image_ref cell(dynamic_cast<widget_image_class*>(node.get()));
        if (cell && display_true_size_check(cell) == 1) return 1;
    }
    return 0;
}

int interface_controller_class::display_true_size_check(const widget_image_ref& cell) {
    static const char name[] = "interface_controller_class::display_true_size_check";
    norva_ref_ptr<display_image_widget_class> widget;
    if (!cell || cell->get_display_image_widget(widget) != 0 || !widget) return 0;
    int32_t flags = 0;
    norva_string_class label;
    widget->get_status(flags, label);
    // Only the lowest three bits of the status matter here. Flags 8 gives 8 & 7 = 0 and the cell
    // is left as it is, while flags 5 gives 5 and goes on to the change.
    if ((flags & 0x7) == 0) return 0;
    int32_t screen = 0, format = -1;
    const norva_ref_ptr<screen_format_class>& table = get_controller_companions().screen_formats;
    // The table is tested for null before it is asked for the format, and format is used below
    // only when the lookup has worked.
    if (cell->get_image_widget_screen(screen) != 0 || !table ||
        table->get_format_index_from_name("1:1:1:1:1:1:N", format) != 0) {
        norva_log_error() << name << ": no format to show the screen in instead of true size" << norva_log_eol;
        return -1;
    }
    int32_t current = -1;
    // A screen already in the replacement format is left alone. Without this, a cell that still
    // reports one of the bits there would ask for the same change again at each check.
    if (get_current_screen_format(screen, current) == 0 && current == format) return 0;
    norva_log_info() << name << ": true size cannot be shown (status " << flags << "): screen " << screen
                     << " changes to format 1:1:1:1:1:1:N" << norva_log_eol;
    // Success is turned into 1, which tells the screen's loop to stop; a failed change gives -1.
    return change_view_format(format, screen, 1, 1) == 0 ? 1 : -1;
}

// Returns the pointer itself by reference, so a caller can set it as well as read it. It is null
// until someone does, so a reader must test it, and nothing here deletes the controller.
interface_controller_class*& the_interface_controller() {
    static interface_controller_class* controller = nullptr;
    return controller;
}

// Takes a point in the magnify glass's own canvas and finds the image cell at that place on the
// screen. With the canvas's corner at screen point 400, 200, the point 30, 20 becomes 430, 220,
// and that is what is looked up. The outputs are written only on success.
int interface_controller_class::get_underneath_widget_coordinates(int32_t x, int32_t y, int32_t glass_uid,
                                                                  int32_t& out_x, int32_t& out_y, int32_t& out_uid) {
    static const char name[] = "interface_controller_class::get_underneath_widget_coordinates";
    widget_image_ref glass;
    norva_ref_ptr<NTnorvaImageCanvas> canvas;
    // The order of the tests matters: the glass is used only once it was found, and the canvas's
    // window only once the canvas is known not to be null.
    if (find_magnify_glass_widget_image_by_uid(glass_uid, nullptr, nullptr, glass) != 0 ||
        glass->get_image_display_widget(canvas) != 0 || !canvas || !canvas->m_hWnd) {
        norva_log_error() << name << ": could not get magnify glass widget image " << glass_uid << norva_log_eol;
        return -1;
    }
    port::win::POINT p{x, y};
    port::win::ClientToScreen(canvas->m_hWnd, &p);
    return cell_under_screen_point(name, p, out_x, out_y, out_uid);
}

// The same search for the mouse pointer. GetCursorPos already gives screen coordinates, so no
// conversion comes first.
int interface_controller_class::get_underneath_widget_coordinates(int32_t& out_x, int32_t& out_y, int32_t& out_uid) {
    static const char name[] = "interface_controller_class::get_underneath_widget_coordinates";
    port::win::POINT p{0, 0};
    if (!port::win::GetCursorPos(&p)) {
        norva_log_error() << name << ": could not get cursor position" << norva_log_eol;
        return -1;
    }
    return cell_under_screen_point(name, p, out_x, out_y, out_uid);
}

int interface_controller_class::cell_under_screen_point(const char* name, port::win::POINT point, int32_t& out_x,
                                                        int32_t& out_y, int32_t& out_uid) {
    // A copy, because screen_point_to_main_window converts the point in place and the screen point
    // is needed again below.
    port::win::POINT main = point;
    if (screen_point_to_main_window(main) != 0) return -1;
    int32_t screen = -1;
    widget_image_ref cell;
    norva_ref_ptr<NTnorvaImageCanvas> canvas;
    // The screen and the cell are looked up in the main window's coordinates. Each test relies on
    // the one before: the cell is searched for on the screen just found, and it is used only when
    // that search has worked.
    if (get_screen_number_from_point(main.x, main.y, screen) != 0 ||
        get_current_widget_image_by_cursor_position(screen, main.x, main.y, cell) != 0 ||
        cell->get_image_display_widget(canvas) != 0 || !canvas || !canvas->m_hWnd) {
        norva_log_debug() << name << ": no image cell under " << main.x << ", " << main.y << norva_log_eol;
        return -1;
    }
    // Starts again from the screen point, as ScreenToClient expects one and main no longer is.
    // With the canvas's corner at 420, 260, the screen point 500, 300 gives 80, 40 in the cell.
    port::win::POINT local = point;
    port::win::ScreenToClient(canvas->m_hWnd, &local);
    // Set only here, after every lookup has worked, so on -1 the caller's values are as they were.
    out_x = local.x;
    out_y = local.y;
    out_uid = cell->get_uid();
    return 0;
}
