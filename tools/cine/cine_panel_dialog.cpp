/*
 * Builds and runs the window of a cine panel: push buttons, sliders with a label and value edit, a
 * series selector and an optional embedded tool bar. OnInitDialog creates what panel_flags asks
 * for and lays it out in up to four slots, rows normally and columns when vertical, keeping a
 * running offset per slot. WindowProc then passes button, slider and timer messages to the
 * handlers, and the getters and setters work through the component of a tool. Components sit in
 * components_ at the index component_index gives; where one is missing, the value getters return
 * 0. place_on_screen measures the window, so it has to follow OnInitDialog, which sizes it.
 */
#include "tools/cine/cine_panel_dialog.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "tools/main_window/main_window_base.h"
#include "tools/toolbars/toolbar_dialog.h"
#include "port/controls/bar_controls.h"
#include "port/ui/screens.h"
#include "resources/zeltog32/zeltog32.h"
#include "shell/seam/display_station.h"
#include "shell/seam/string_table.h"
#include "tools/cine/multislide.h"

using namespace port::win;

namespace {

// The component table's order: Frame, Sharpen, Speed, Series, tool bar,
// Brightness, Contrast, Zoom.
int component_index(int tool) {
    // These numbers are positions in components_, so an entry may only be moved or added together
    // with that array. Control ids from scroll messages arrive here too, which is why an unknown
    // number gives -1 and callers test for it.
    switch (tool) {
    case CINE_TOOL_FRAME: return 0;
    case CINE_TOOL_SHARPEN: return 1;
    case CINE_TOOL_SPEED: return 2;
    case CINE_TOOL_SERIES: return 3;
    case CINE_TOOL_TOOL_BAR: return 4;
    case CINE_TOOL_BRIGHTNESS: return 5;
    case CINE_TOOL_CONTRAST: return 6;
    case CINE_TOOL_ZOOM: return 7;
    default: return -1;
    }
}

// A non-null wrapper is not enough, since its window may not have been created yet or may already
// be gone with its parent. The placing code relies on this test to skip such controls.
bool live(const port::afx::CWnd* w) { return w && w->m_hWnd && IsWindow(w->m_hWnd); }

// Scales the bitmap to a square and hands over the key colour together with the system's button
// face colour, so that the picture's background blends with the control it is drawn on.
HBITMAP mapped_face(int id, int side) {
    return get_scaled_mapped_bitmap(id, side, side, CINE_PANEL_KEY_COLOUR, GetSysColor(COLOR_BTNFACE));
}

// Brightness and Contrast are shown as 1 - x.
float shown(float value, bool inverted) { return inverted ? 1.0f - value : value; }

}  // namespace

cine_panel_dialog_class_nt::cine_panel_dialog_class_nt(cine_controller_dialog_class_nt* c) : controller(c) {}

cine_panel_dialog_class_nt::~cine_panel_dialog_class_nt() {
    // The window goes first, because its WM_DESTROY handling in WindowProc still walks components_
    // to free label bitmaps and to detach the tool bar. Releasing the components before this would
    // leave that handler nothing to work on.
    if (m_hWnd) DestroyWindow();
    destroy_tool_bar();
    for (cine_panel_component_class*& c : components_) {
        // The extra reference keeps the object alive past release(), so the slot is already null
        // by the time the object is really destroyed at the end of the loop body.
        norva_ref_ptr<cine_panel_component_class> last(c);
        if (c) c->release();
        c = nullptr;
    }
    norva_ref_list_clear<button_details>(tools_list_);
    // Deleted last: the controls were given this font without owning it, and a GDI font must
    // outlive the windows that draw with it.
    if (panel_font_) DeleteObject(panel_font_);
}

// Returns the slot by reference so that initialize_component can release the old component and
// store a new one in place. An unknown tool gets a shared dummy slot, reset to null on every such
// call, so nothing written to it is seen by the next caller.
cine_panel_component_class*& cine_panel_dialog_class_nt::component_slot(int tool) {
    static cine_panel_component_class* none = nullptr;
    int i = component_index(tool);
    if (i < 0) {
        none = nullptr;
        return none;
    }
    return components_[i];
}

// Read-only counterpart of component_slot: an unknown tool and a tool whose component was not
// created both give null, so callers need one test for both.
cine_panel_component_class* cine_panel_dialog_class_nt::component(int tool) const {
    int i = component_index(tool);
    return i < 0 ? nullptr : components_[i];
}

// Gives a button only while its window exists, so a caller may use the result without a further
// check. The range test guards the array, as tool numbers outside 0 to CINE_TOOL_INDIVIDUAL have
// no entry in it.
CMultibutton* cine_panel_dialog_class_nt::button(int tool) const {
    if (tool < 0 || tool > CINE_TOOL_INDIVIDUAL) return nullptr;
    return live(buttons_[tool]) ? buttons_[tool] : nullptr;
}

// Replaces the configured tool bar buttons; a null list just empties them. The old entries are
// cleared before the new ones are read, so the argument must not be tools_list_ itself.
// place_tool_bar reads the result, so a new list shows up only when the bar is next built.
void cine_panel_dialog_class_nt::set_tools_list(button_details_list* list) {
    norva_ref_list_clear<button_details>(tools_list_);
    if (!list) return;
    norva_listable_class* n = list->first();
    for (int32_t i = 0; n && i < list->count(); ++i, n = n->next())
        tools_list_.append(norva_ref_list_element<button_details>(n));
}

// Reads the buttons back from the live tool bar, not from tools_list_, so changes made on the bar
// are included. Entries are appended to whatever the caller's list already holds. Returns 0 on
// success and -1 when there is no bar or no output list.
int cine_panel_dialog_class_nt::get_tools_list(button_details_list* out) {
    static const char name[] = "cine_panel_dialog_class_nt::get_tools_list";
    toolbar_dialog_class* bar = get_tool_bar();
    if (!(panel_flags & CINE_PANEL_TOOL_BAR) || !bar || !out) {
        norva_log_debug() << name << " : no button list to return" << norva_log_eol;
        return -1;
    }
    // Button ids are positive, so 0 or less from the bar ends the walk.
    for (int32_t id = bar->get_first_button_id(); id > 0; id = bar->get_next_button_id(id)) {
        norva_ref_ptr<button_details> d(new button_details);
        // A nonzero result means that the bar has no details for this button. The entry is still
        // returned with its id, so the button keeps its place in the list.
        if (bar->get_button_details(id, *d) != 0) d->button_id = id;
        out->append(d.get());
    }
    return 0;
}

// Creates the embedded tool bar behind the longest slot and returns the length it takes along the
// panel, or 0 if it could not be made. The offset is a y coordinate in a vertical panel and an x
// coordinate otherwise. Failures are logged under the name of OnInitDialog, its caller.
int cine_panel_dialog_class_nt::place_tool_bar(int offset) {
    static const char name[] = "cine_panel_dialog_class_nt::OnInitDialog";
    const int size = button_size_;
    // The component comes first because get_tool_bar finds the bar through it; without one the bar
    // would be unreachable, so none is built.
    cine_panel_component_class* c = initialize_component(CINE_TOOL_TOOL_BAR, CINE_COMPONENT_TOOLBAR, 0, nullptr, 0);
    if (!c) return 0;
    tool_bar_ = new toolbar_dialog_class;
    toolbar_dialog_class& t = *tool_bar_;
    t.parent_window = this;
    t.child = 1;
    t.caption = 0;
    t.set_attached_object(global_button_details().get());
    t.set_context(embed_screen, CINE_TOOL_TOOL_BAR, 0);
    t.cell_size = size + 10;
    t.set_hide_delay(250);
    t.set_base_offset(0);
    t.set_extra_offset(0);
    t.set_scope_state(1);
    t.pinned = 1;
    t.allowed_groups = 0x1BFF;
    norva_list_class records;
    int32_t column = 0;
    norva_listable_class* n = tools_list_.first();
    for (int32_t i = 0; n && i < tools_list_.count(); ++i, n = n->next()) {
        button_details* d = norva_ref_list_element<button_details>(n);
        // Entries without a positive id are skipped without advancing column, so they leave no
        // gap. Vertical panels wrap after three buttons: the fifth one has column 4 and lands at 4
        // % 3 = 1, 4 / 3 = 1, the middle of the second line.
        if (!d || d->button_id <= 0) continue;
        norva_ref_ptr<toolbar_button_record> r(
            new toolbar_button_record(CINE_TOOL_TOOL_BAR, d->button_id, vertical_ ? column % 3 : column, vertical_ ? column / 3 : 0));
        norva_ref_list_push_back(records, r.get());
        ++column;
    }
    // Only a starting size for creating the window; the real rectangle is set further down, once
    // the buttons are in.
    const RECT rect = vertical_ ? RECT{0, 0, size, 2 * size} : RECT{0, 0, 2 * size, size};
    t.set_toolbar_rect(rect);
    // On failure the only reference is dropped here. The component has not been given its plain
    // pointer yet, so nothing is left pointing at the dead bar.
    if (t.create_toolbar_from_button_list() != 0) {
        norva_log_error() << name << ": could not create the cine tool bar" << norva_log_eol;
        norva_ref_list_clear<toolbar_button_record>(records);
        tool_bar_ = nullptr;
        return 0;
    }
    t.set_button_list(records, 0);
    norva_ref_list_clear<toolbar_button_record>(records);
    t.set_handler(nullptr);
    // Buttons can be dropped on the bar only while the panel is being customised, so the mode has
    // to be set before the bar is built.
    if (customize_mode) t.register_drop_target();
    // The component stores a plain pointer and tool_bar_ holds the reference. Whoever drops
    // tool_bar_ must therefore clear this pointer first, as destroy_tool_bar does.
    c->set_tool_bar(&t);
    int extent;
    // The returned extent is 10 more than the window, which leaves a margin behind it. With a size
    // of 40 a vertical bar is 150 wide and 100 high and takes 110; a horizontal one is 300 wide
    // and takes 310.
    if (vertical_) {
        t.MoveWindow(0, offset, 3 * size + 30, 2 * size + 20);
        t.set_toolbar_rect(RECT{0, offset, 3 * size + 30, offset + 2 * size + 20});
        extent = 2 * size + 30;
    } else {
        t.MoveWindow(offset, 0, 6 * size + 60, size + 10);
        t.set_toolbar_rect(RECT{offset, 0, offset + 6 * size + 60, size + 10});
        extent = 6 * size + 70;
    }
    t.docked_rect = vertical_ ? RECT{0, offset, 3 * size + 30, offset + 2 * size + 20}
                              : RECT{offset, 0, offset + 6 * size + 60, size + 10};
    // Shown without activation, so that building the panel does not take the focus from the window
    // the user is working in.
    t.ShowWindow(SW_SHOWNOACTIVATE);
    current_cine_toolbar() = &t;
    return extent;
}

// Undoes place_tool_bar and may be called when there is no bar. The plain pointers, the global one
// and the component's, are cleared before the window and the reference go.
void cine_panel_dialog_class_nt::destroy_tool_bar() {
    if (!tool_bar_) return;
    // Another panel may have made its own bar the current one since; only our own entry is
    // cleared.
    if (current_cine_toolbar() == tool_bar_.get()) current_cine_toolbar() = nullptr;
    if (cine_panel_component_class* c = component(CINE_TOOL_TOOL_BAR)) c->set_tool_bar(nullptr);
    if (tool_bar_->m_hWnd) tool_bar_->DestroyWindow();
    tool_bar_ = nullptr;
}

// Goes through the component and not through tool_bar_, because WM_DESTROY clears the component's
// pointer while tool_bar_ still holds the object. Callers thus get null as soon as the window is
// going away.
toolbar_dialog_class* cine_panel_dialog_class_nt::get_tool_bar() {
    cine_panel_component_class* c = component(CINE_TOOL_TOOL_BAR);
    return (panel_flags & CINE_PANEL_TOOL_BAR) && c ? c->get_tool_bar() : nullptr;
}

// WM_MOVING looks at this flag each time, but place_tool_bar reads it only once to register the
// drop target. Set it before the dialog is initialised if the bar is to accept drops.
void cine_panel_dialog_class_nt::set_customize_mode(int flag) { customize_mode = flag; }

// Measures the window as it is now, lets cine_panel_place choose the corner for that size on the
// panel's monitor, and shows it on top. An unpinned panel then starts its hide timer.
void cine_panel_dialog_class_nt::place_on_screen() {
    static const char name[] = "cine_panel_dialog_class_nt::place_on_screen";
    if (!m_hWnd) return;
    RECT r{};
    GetWindowRect(&r);
    width = r.right - r.left;
    height = r.bottom - r.top;
    screen_rectangle s;
    // A nonzero result means that the monitor is unknown. The panel then stays where it is, and
    // neither the hidden flag nor the timer is touched.
    if (get_display_station().get_screen(embed_screen, s) != 0) {
        norva_log_error() << name << " : no monitor " << embed_screen << norva_log_eol;
        return;
    }
    int x = 0, y = 0;
    cine_panel_place(panel_flags, cine_panel_monitor{s.left, s.top, s.width, s.height}, width, height, &x, &y);
    // SWP_NOSIZE makes Windows ignore the two zeros given as width and height.
    SetWindowPos(nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
    BringWindowToTop();
    hidden = 0;
    if (!pinned) SetTimer(CINE_PANEL_HIDE_TIMER, CINE_PANEL_HIDE_MS);
}

// Loads a language text with a fallback for when the string table has none. An id of 0 means that
// no text is wanted and leaves the output as it was, so callers pass in an empty string.
void cine_panel_dialog_class_nt::load_text(const char* name, uint32_t id, const char* fallback,
                                           norva_string_class& out) {
    if (id == 0) return;
    if (get_string_table().load_string(id, out) == 0) return;
    norva_log_error() << name << ": unable to load Language resource string" << norva_log_eol;
    out = fallback ? fallback : "";
}

// The settings key depends on the screen width, and so does the fallback. The panel's own settings
// are preferred to the shared ones. Every other measure of the panel is derived from the result.
int cine_panel_dialog_class_nt::read_button_size() {
    static const char name[] = "cine_panel_dialog_class_nt::OnInitDialog";
    cine_panel_size_key key = cine_panel_button_size_key(GetSystemMetrics(SM_CXSCREEN));
    display_internals_loader_class* settings = internals_.get();
    if (!settings) settings = get_controller_companions().internals.get();
    int32_t size = 0;
    // A missing loader, a failed read and a size of 8 or less are handled alike: the miss is
    // logged and the key's fallback is used. The order matters, since size is only meaningful
    // after a successful read.
    if (!settings || settings->get_integer_value(key.key, size) != 0 || size <= 8) {
        norva_log_error() << name << key.missing_line << norva_log_eol;
        size = key.fallback;
    }
    return size;
}

// Makes or remakes the button of a tool at the panel's origin; the caller moves it into place. A
// second face of 1 or more makes it a two-state button. Returns null, with the entry cleared, if
// the window cannot be created. The tool number indexes buttons_ unchecked, so it must be valid.
CMultibutton* cine_panel_dialog_class_nt::initialize_button(int tool, int face0, int face1, uint32_t string0,
                                                            uint32_t string1, const char* fixed0,
                                                            const char* fixed1) {
    static const char name[] = "cine_panel_dialog_class_nt::initialize_button";
    norva_string_class label[2];
    const cine_panel_button* row = cine_panel_button_of(tool);
    load_text(name, string0, row ? row->fallback[0] : nullptr, label[0]);
    load_text(name, string1, row ? row->fallback[1] : nullptr, label[1]);
    // A fixed text wins over the language text loaded just before, so it must be applied after
    // load_text.
    if (fixed0) label[0] = fixed0;
    if (fixed1) label[1] = fixed1;
    if (live(buttons_[tool])) buttons_[tool]->DestroyWindow();
    auto* b = new CMultibutton;
    const int size = button_size_;
    // The tool number is also the control id, so the button's messages can name the tool they
    // belong to.
    if (!b->create(RECT{0, 0, size, size}, this, UINT(tool), 1)) {
        norva_log_error() << name << " : unable to create the button " << tool << norva_log_eol;
        delete b;
        buttons_[tool] = nullptr;
        return nullptr;
    }
    // The picture takes about four fifths of the button and leaves a rim around it: a size of 40
    // gives 40 - 8 = 32.
    const int face = size - size / 5;
    b->set_state_bitmap(mapped_face(face0, face), 0);
    if (label[0].c_str()[0]) b->set_state_label(label[0].c_str(), 0);
    if (face1 >= 1) {
        b->set_state_bitmap(mapped_face(face1, face), 1);
        if (label[1].c_str()[0]) b->set_state_label(label[1].c_str(), 1);
        b->set_number_of_states(2);
    } else {
        b->set_number_of_states(1);
    }
    b->set_current_state(0);
    if (label[0].c_str()[0] || label[1].c_str()[0]) b->activate_tooltip(1);
    buttons_[tool] = b;
    return b;
}

// Creates a button only if the table knows the tool and panel_flags asks for it. Returns 1 if it
// now exists and 0 otherwise, so callers can tell whether space has to be reserved.
int cine_panel_dialog_class_nt::make_button(int tool) {
    const cine_panel_button* row = cine_panel_button_of(tool);
    if (!row || !cine_panel_has_button(panel_flags, *row)) return 0;
    return initialize_button(tool, cine_panel_button_face(*row, 0, vertical_, wide_),
                             cine_panel_button_face(*row, 1, vertical_, wide_), row->strings[0], row->strings[1],
                             row->fixed[0], row->fixed[1])
               ? 1
               : 0;
}

// Moves a button to its slot and returns the length used, which the caller adds to the slot's
// running offset. A missing button returns 0 and so takes no space. In a vertical panel the slot
// gives x and the offset y; otherwise they change places.
int cine_panel_dialog_class_nt::place_button(int tool, int slot, int offset) {
    CMultibutton* b = button(tool);
    if (!b) return 0;
    const int size = button_size_;
    const bool wide_placement = !vertical_ && (tool == CINE_TOOL_PLAY || (tool >= CINE_TOOL_PREVIOUS_SERIES &&
                                                                          tool <= CINE_TOOL_NEXT_SERIES_PAGE));
    if (wide_placement) {
        // The face keeps its size; the button is 8 wider and taller.
        b->MoveWindow(offset, slot * size, b->get_width() + MULTIBUTTON_BORDER, b->get_height() + MULTIBUTTON_BORDER);
        return b->get_width() + MULTIBUTTON_BORDER;
    }
    // The pictures are rescaled before the move, so that the faces match the square the button is
    // about to fill.
    b->resize_state_bitmaps(size, size);
    if (vertical_)
        b->MoveWindow(slot * size, offset, size, size);
    else
        b->MoveWindow(offset, slot * size, size, size);
    return size;
}

// Creates the component of a tool with its child windows, replacing an earlier one. The windows
// are made at the origin and place_component moves them later. Spin kinds are handed to
// initialize_edit; the others get a slider, a label if there is text, and a value edit. Returns
// null if the slider cannot be created.
cine_panel_component_class* cine_panel_dialog_class_nt::initialize_component(int tool, int kind, int options,
                                                                             const char* label, int label_bitmap) {
    static const char name[] = "cine_panel_dialog_class_nt::initialize_component";
    cine_panel_component_class*& slot = component_slot(tool);
    if (slot) {
        norva_ref_ptr<cine_panel_component_class> last(slot);
        slot->release();
        slot = nullptr;
    }
    cine_panel_component_class* c = nullptr;
    // The class decides how values become text: levels for Sharpen, hundredths for Zoom,
    // Brightness and Contrast, and the base class for the rest.
    if (tool == CINE_TOOL_SHARPEN)
        c = new cine_panel_enhance_component_class(kind);
    else if (tool == CINE_TOOL_ZOOM || tool == CINE_TOOL_BRIGHTNESS || tool == CINE_TOOL_CONTRAST)
        c = new cine_panel_scaled_component_class(kind);
    else
        c = new cine_panel_component_class(kind);
    // This is the panel's reference, given back when the component is replaced or the panel is
    // destroyed.
    c->add_ref();
    c->set_options(options);
    const int size = button_size_;
    const bool has_label = label && *label;
    if (kind == CINE_COMPONENT_SPIN) {
        slot = c;
        initialize_edit(c, label);
        return c;
    }
    port::afx::CSliderCtrl* slider = kind == CINE_COMPONENT_MULTISLIDE ? new CMultislide : new port::afx::CSliderCtrl;
    c->set_slider(slider);
    DWORD style = WS_CHILD | TBS_AUTOTICKS;
    if (kind == CINE_COMPONENT_MULTISLIDE) style |= TBS_ENABLESELRANGE | TBS_TOP;
    if (options & CINE_OPTION_SELECTION) style |= TBS_ENABLESELRANGE;
    if (vertical_) style |= 0;
    // The slider's control id is the tool number, which is how WindowProc gets from a scroll
    // message back to the component.
    if (!slider->Create(style, RECT{0, 0, slider_length_, size / 2}, this, UINT(tool))) {
        norva_log_error() << name << " : unable to create the slider " << tool << norva_log_eol;
        // The slot has not been filled yet, so after a failure component() keeps returning null
        // for this tool, and the new object goes with its last reference.
        norva_ref_ptr<cine_panel_component_class> last(c);
        c->release();
        return nullptr;
    }
    slot = c;
    if (panel_font_) slider->SetFont(panel_font_, FALSE);
    slider->SetTicFreq(10);
    // A provisional range; the setters replace it once the real limits are known.
    slider->SetRange(0, 100, FALSE);
    slider->SetSelection(0, 100);
    slider->SendMessage(TBM_SETPOS, TRUE, 0);
    if (has_label) {
        port::afx::CStatic* text = c->get_label();
        RECT lr{0, 0, 2 * size, size / 2};
        if (label_bitmap) {
            c->get_frame_static()->Create("", WS_CHILD | WS_BORDER, lr, this, CINE_PANEL_LABEL_ID);
            text->Create("", WS_CHILD | WS_VISIBLE | SS_BITMAP, lr, this, CINE_PANEL_LABEL_ID);
            // A static control does not free the bitmap it shows, and setting a new one hands back
            // the previous. That one is deleted here; the current one is freed by
            // delete_label_bitmap during WM_DESTROY.
            HBITMAP old = text->SetBitmap(mapped_face(label_bitmap, size / 2));
            if (old) DeleteObject(old);
        } else {
            text->Create(label, WS_CHILD | WS_VISIBLE | SS_CENTER, lr, this, CINE_PANEL_LABEL_ID);
        }
        if (panel_font_) text->SetFont(panel_font_, FALSE);
    }
    DWORD edit_style = WS_CHILD | WS_BORDER;
    // ES_NUMBER blocks only typed characters. Controls with fractions need CINE_OPTION_ANY_TEXT to
    // accept a decimal point, while text set by the program passes either way.
    if (!(options & CINE_OPTION_ANY_TEXT)) edit_style |= ES_NUMBER;
    if (options & CINE_OPTION_READ_ONLY) edit_style |= ES_READONLY;
    port::afx::CEdit* edit = c->get_value_edit();
    // The edit's id is the tool number plus a fixed offset, which keeps it apart from the slider
    // of the same tool.
    if (edit->Create(edit_style, RECT{0, 0, size - 1, size / 2}, this, UINT(tool + CINE_EDIT_ID_OFFSET))) {
        if (panel_font_) edit->SetFont(panel_font_, FALSE);
        norva_string_class text;
        c->get_text(text, int(slider->SendMessage(TBM_GETPOS)) & 0xFFFF);
        edit->SetWindowText(text.c_str());
        edit->ShowWindow(SW_SHOW);
    }
    slider->ShowWindow(SW_SHOW);
    return c;
}

// Builds the windows of a spin component: a value edit with either Previous and Next buttons or a
// spin button beside it. With CINE_OPTION_PREVIOUS_NEXT no spin button window is created, so the
// range setup below is skipped for it.
void cine_panel_dialog_class_nt::initialize_edit(cine_panel_component_class* c, const char* label) {
    static const char name[] = "cine_panel_dialog_class_nt::initialize_edit";
    const int size = button_size_;
    const int options = c->get_options();
    if (options & CINE_OPTION_PREVIOUS_NEXT) {
        norva_string_class previous_text, next_text;
        load_text(name, 448, "*Previous", previous_text);
        load_text(name, 380, "*Next", next_text);
        previous_.reset(new port::afx::CButton);
        next_.reset(new port::afx::CButton);
        previous_->Create(previous_text.c_str(), WS_CHILD | WS_VISIBLE, RECT{0, 0, size * 3 / 2, size / 2}, this,
                          CINE_PANEL_PREVIOUS_ID);
        next_->Create(next_text.c_str(), WS_CHILD | WS_VISIBLE, RECT{0, 0, size * 3 / 2, size / 2}, this,
                      CINE_PANEL_NEXT_ID);
        if (panel_font_) {
            previous_->SetFont(panel_font_, FALSE);
            next_->SetFont(panel_font_, FALSE);
        }
    } else {
        DWORD style = WS_CHILD | WS_VISIBLE | UDS_NOTHOUSANDS;
        // With free text the spin button must not write its number into the edit, so it gets
        // neither this style nor a buddy window.
        if (!(options & CINE_OPTION_ANY_TEXT)) style |= UDS_SETBUDDYINT;
        c->get_spin_button()->Create(style, RECT{0, 0, size / 2, size / 2}, this, UINT(CINE_TOOL_SERIES));
    }
    DWORD edit_style = WS_CHILD | WS_VISIBLE | WS_BORDER;
    // Where 0 is shown as a word, the edit has to accept letters as well.
    if (!(options & (CINE_OPTION_ANY_TEXT | CINE_OPTION_ZERO_IS_ALL))) edit_style |= ES_NUMBER;
    if (options & CINE_OPTION_READ_ONLY) edit_style |= ES_READONLY;
    port::afx::CEdit* edit = c->get_value_edit();
    edit->Create(edit_style, RECT{0, 0, size - 1, size / 2}, this, UINT(CINE_TOOL_SERIES + CINE_EDIT_ID_OFFSET));
    if (panel_font_) edit->SetFont(panel_font_, FALSE);
    port::afx::CSpinButtonCtrl* spin = c->get_spin_button();
    // This has to wait until the edit exists, since the buddy is given by its window handle. The
    // range starts at 0 only if 0 has a meaning of its own, and at 1 otherwise; the starting
    // position is the lower end in both cases.
    if (live(spin)) {
        if (!(options & CINE_OPTION_ANY_TEXT)) spin->SendMessage(UDM_SETBUDDY, WPARAM(edit->m_hWnd.id()));
        if (options & CINE_OPTION_ZERO_IS_ALL) {
            spin->SetRange(0, 100);
            spin->SetPos(0);
        } else {
            spin->SetRange(1, 100);
            spin->SetPos(1);
        }
    }
    norva_string_class text;
    if (options & CINE_OPTION_ZERO_IS_ALL)
        load_text(name, CINE_ALL_STRING, "*All", text);
    else
        c->get_text(text, 1);
    edit->SetWindowText(text.c_str());
    if (label && *label) {
        DWORD label_style = WS_CHILD | WS_VISIBLE | SS_CENTERIMAGE;
        if (options & CINE_OPTION_PREVIOUS_NEXT) label_style |= SS_CENTER;
        c->get_label()->Create(label, label_style, RECT{0, 0, 2 * size, size / 2}, this, CINE_PANEL_LABEL_ID);
        if (panel_font_) c->get_label()->SetFont(panel_font_, FALSE);
    }
}

// Moves the windows of a component into place and returns the length used along its slot, or 0 if
// there is nothing to place. It may be called again for the same component: OnInitDialog does so
// for the Frame slider, with extra as the pixels to lengthen it by.
int cine_panel_dialog_class_nt::place_component(cine_panel_component_class* c, int offset, int slot, int extra) {
    if (!c) return 0;
    const int size = button_size_;
    auto move = [](port::afx::CWnd* w, int x, int y, int cx, int cy) {
        if (live(w)) w->MoveWindow(x, y, cx, cy);
    };
    // GetWindowRect answers in screen coordinates while MoveWindow wants those of the parent,
    // hence the conversion. The neighbour must already be in its final place, so it is always
    // moved first.
    auto place_right_of = [](port::afx::CWnd* w, port::afx::CWnd* of, int cx, int cy) {
        if (!live(w) || !live(of)) return;
        RECT r{};
        of->GetWindowRect(&r);
        of->GetParent()->ScreenToClient(&r);
        w->MoveWindow(r.right, r.top, cx, cy);
    };
    if (c->get_kind() == CINE_COMPONENT_SPIN) {
        if (!vertical_) {
            const int y = slot * size + size / 6;
            move(c->get_value_edit(), offset, y, size - 1, size / 2);
            place_right_of(c->get_spin_button(), c->get_value_edit(), size / 2, size / 2);
            move(c->get_label(), offset, y + size / 2, 2 * size, size / 2);
            return size + size / 2 + 9;
        }
        // With a size of 40 the edit starts 6 below the offset and is 20 high, the label follows
        // to 46, and the extent is 20 + 20 + 10 = 50. Without a label only 20 is returned.
        const int y = offset + size / 6;
        int extent = size / 2;
        if (live(previous_.get())) {
            move(previous_.get(), slot * size, y, size * 3 / 2, size / 2);
            move(c->get_value_edit(), slot * size + size * 3 / 2, y, size - 1, size / 2);
            place_right_of(next_.get(), c->get_value_edit(), size * 3 / 2, size / 2);
        } else {
            move(c->get_value_edit(), slot * (size + 4), y, size - 1, size / 2);
            place_right_of(c->get_spin_button(), c->get_value_edit(), size / 2, size / 2);
        }
        if (live(c->get_label())) {
            move(c->get_label(), slot * (size + 4), y + size / 2, 2 * size, size / 2);
            extent += size / 2 + 10;
        }
        return extent;
    }
    port::afx::CSliderCtrl* slider = c->get_slider();
    // Without a slider window nothing is moved, and no space is claimed.
    if (!live(slider)) return 0;
    const bool frame_step = (c->get_options() & CINE_OPTION_FRAME_STEP) != 0;
    int extent = 0;
    if (vertical_) {
        move(slider, slot * (size + 1), offset, slider_length_, size);
        RECT label{};
        if (live(c->get_label())) {
            c->get_label()->GetWindowRect(&label);
            move(c->get_label(), slot * (size + 4), offset + size, label.right - label.left, label.bottom - label.top);
            place_right_of(c->get_value_edit(), c->get_label(), size - 1, size / 2);
        } else {
            move(c->get_value_edit(), slot * (size + 4), offset + size, size - 1, size / 2);
        }
        // The label and value edit share the line under the slider, so only one of their heights
        // counts. Without an edit the label's own height is used, which stays 0 if there is no
        // label either.
        extent = live(c->get_value_edit()) ? size + size / 2 + 10 : size + (label.bottom - label.top) + 10;
    } else {
        // Other sliders give up half a button size at their left for the label; the Frame slider
        // uses the full length. For a size of 40 and a slider length of 160, the edit starts at
        // offset + 160 and the extent is 160 + 39 + 10 = 209, with extra added to both.
        if (frame_step)
            move(slider, offset, slot * size, slider_length_ + extra, size);
        else
            move(slider, offset + size / 2, slot * size, slider_length_ + extra - size / 2, size);
        move(c->get_label(), offset + 2, slot * size, size / 2, size / 2);
        move(c->get_value_edit(), offset + slider_length_ + extra, slot * size + size / 4, size - 1, size / 2);
        extent = slider_length_ + extra + (size - 1) + 10;
    }
    if (frame_step) {
        // Room at both ends of the slider for the frame step buttons.
        RECT r{};
        slider->GetWindowRect(&r);
        ScreenToClient(&r);
        // The slider was just moved to its full length, so cutting it back here does not add up
        // over repeated calls. With a size of 40 and a width of 160, f is 32, the slider covers 32
        // to 123, and the Next button starts at 160 - 32 - 5 = 123.
        const int f = (4 * size) / 5;
        const int w = r.right - r.left, h = r.bottom - r.top;
        slider->MoveWindow(r.left + f, r.top + 5, w - 2 * f - 5, h - 5);
        // The step buttons are created on the first placing and reused on later ones, when only
        // their size and position are set again.
        if (!button(CINE_TOOL_PREVIOUS_FRAME)) initialize_button(CINE_TOOL_PREVIOUS_FRAME, 124, 0, 448, 0);
        if (!button(CINE_TOOL_NEXT_FRAME)) initialize_button(CINE_TOOL_NEXT_FRAME, 141, 0, 380, 0);
        if (CMultibutton* b = button(CINE_TOOL_PREVIOUS_FRAME)) {
            b->resize_state_bitmaps(f, f);
            b->MoveWindow(r.left, r.bottom - f - 5, f, f);
        }
        if (CMultibutton* b = button(CINE_TOOL_NEXT_FRAME)) {
            b->resize_state_bitmaps(f, f);
            b->MoveWindow(r.right - f - 5, r.bottom - f - 5, f, f);
        }
    } else if (offset > 0 && live(c->get_frame_static()) && !live(c->get_label())) {
        c->get_frame_static()->MoveWindow(offset, slot * size, 1, size);
        c->get_frame_static()->ShowWindow(SW_SHOW);
    }
    return extent;
}

// Creates and places the controls, then sizes the window around them. The order of the calls below
// is the order on screen, because each control placed moves its slot's offset on. In a horizontal
// panel the Frame row may be laid out a second time at the end, to match the longest row.
BOOL cine_panel_dialog_class_nt::OnInitDialog() {
    static const char name[] = "cine_panel_dialog_class_nt::OnInitDialog";
    embedded_dialog_class_nt::OnInitDialog();
    if (dialog_font_) {
        // The panel font is the dialog font with another height. In whole numbers 80 * 96 / 72 is
        // 106, plus 5 is 111, and a tenth of that is 11, so the height becomes -11. The negative
        // sign asks for character height instead of cell height.
        LOGFONT lf{};
        if (GetObject(dialog_font_, sizeof lf, &lf)) {
            // Eight points at the screen's 96 pixels an inch.
            lf.lfHeight = -((80 * 96 / 72 + 5) / 10);
            HFONT font = CreateFontIndirect(&lf);
            if (font) {
                if (panel_font_) DeleteObject(panel_font_);
                panel_font_ = font;
            }
        }
    }
    vertical_ = (panel_flags & CINE_PANEL_VERTICAL) != 0;
    wide_ = GetSystemMetrics(SM_CXSCREEN) > 1024;
    set_speed_minimum(0);
    set_speed_maximum(60);
    set_frame_page_size(1);
    cine_panel_slots slots(panel_flags);
    RECT window{}, client{};
    GetWindowRect(&window);
    GetClientRect(&client);
    // Title bar and borders together. The layout is counted in client pixels, so this is added
    // again when the window height is set.
    const int non_client = (window.bottom - window.top) - (client.bottom - client.top);
    button_size_ = read_button_size();
    slider_length_ = 4 * button_size_;
    const int size = button_size_;
    // How far each slot is filled so far: x positions for rows, y positions for columns.
    int offsets[4] = {0, 0, 0, 0};
    // Creates a button and places it at the end of its slot. Returns the slot, or -1 if the tool
    // has no slot or was not created; the offset then stays as it was.
    auto add_button = [&](int tool) {
        int s = slots.slot(tool);
        if (s < 0 || s > 3 || !make_button(tool)) return -1;
        offsets[s] += place_button(tool, s, offsets[s]);
        return s;
    };
    // Buttons that follow the Frame slider in its row, and the components.
    std::vector<int> frame_row_buttons, frame_row_components;

    add_button(CINE_TOOL_PIN);
    if (vertical_) add_button(CINE_TOOL_PLAY);
    add_button(CINE_TOOL_PREVIOUS_SERIES_PAGE);
    add_button(CINE_TOOL_PREVIOUS_SERIES);
    // In a row Play stands between the previous and next buttons; in a vertical panel it comes
    // right after the pin.
    if (!vertical_) add_button(CINE_TOOL_PLAY);
    add_button(CINE_TOOL_NEXT_SERIES);
    add_button(CINE_TOOL_NEXT_SERIES_PAGE);

    norva_string_class text;
    // Creates a component but does not place it, so that callers can adjust the slider first or
    // let other tools go ahead of it. The slot it returns is passed to place, which ignores -1.
    auto add_component = [&](int tool, int kind, int options, const char* label, int bitmap) {
        int s = slots.slot(tool);
        if (s < 0 || s > 3) return -1;
        cine_panel_component_class* c = initialize_component(tool, kind, options, label, bitmap);
        if (!c) return -1;
        return s;
    };
    auto place = [&](int tool, int s) {
        if (s < 0) return;
        offsets[s] += place_component(component(tool), offsets[s], s, 0);
    };
    if (!vertical_ && (panel_flags & CINE_PANEL_SHARPEN))
        place(CINE_TOOL_SHARPEN, add_component(CINE_TOOL_SHARPEN, CINE_COMPONENT_TRACKBAR, CINE_OPTION_READ_ONLY,
                                                "Sharpen", 71));
    // Only the multislide has trims. With a plain track bar get_low_limit and get_high_limit fall
    // back to the whole range.
    const int frame_kind = (panel_flags & CINE_PANEL_TRIMS) ? CINE_COMPONENT_MULTISLIDE : CINE_COMPONENT_TRACKBAR;
    norva_string_class frame_label;
    // In a horizontal panel the label stays empty, so initialize_component creates no label window
    // for the Frame slider.
    if (vertical_) load_text(name, 3591, "*Frame", frame_label);
    const int frame_slot = add_component(CINE_TOOL_FRAME, frame_kind, CINE_OPTION_FRAME_STEP, frame_label.c_str(), 0);
    // Remembered before the slider is placed, so that the second layout below can start the row
    // again from the same point.
    const int frame_start = frame_slot >= 0 ? offsets[frame_slot] : 0;
    if (!vertical_) place(CINE_TOOL_FRAME, frame_slot);
    // In a row these buttons follow the Frame slider, and those that share its slot are noted,
    // since they must move if it grows. In a vertical panel the slider is placed after them and so
    // ends up underneath.
    for (int tool : {CINE_TOOL_INVERT, CINE_TOOL_LOOP, CINE_TOOL_DIRECTION, CINE_TOOL_ALL_SERIES, CINE_TOOL_INDIVIDUAL}) {
        int s = add_button(tool);
        if (!vertical_ && s >= 0 && s == frame_slot) frame_row_buttons.push_back(tool);
    }
    if (vertical_) place(CINE_TOOL_FRAME, frame_slot);
    if (panel_flags & CINE_PANEL_SPEED) {
        norva_string_class label;
        if (vertical_) load_text(name, 3500, "*Speed", label);
        // Multiplying by !vertical_ gives bitmap 541 in a row and 0, meaning a text label, in a
        // column. With a bitmap the text is not drawn, but it must not be empty, or no label is
        // made at all.
        int s = add_component(CINE_TOOL_SPEED, CINE_COMPONENT_TRACKBAR, CINE_OPTION_SELECTION | CINE_OPTION_ANY_TEXT,
                              vertical_ ? label.c_str() : "Speed", 541 * !vertical_);
        place(CINE_TOOL_SPEED, s);
        if (!vertical_ && s >= 0 && s == frame_slot) frame_row_components.push_back(CINE_TOOL_SPEED);
    }
    if (panel_flags & CINE_PANEL_SERIES) {
        norva_string_class label;
        if (vertical_) load_text(name, 568, "*Series", label);
        // The series choice differs in kind as well as in looks: a vertical panel gets an edit
        // between Previous and Next buttons, a horizontal one a slider.
        int s = vertical_ ? add_component(CINE_TOOL_SERIES, CINE_COMPONENT_SPIN,
                                          CINE_OPTION_PREVIOUS_NEXT | CINE_OPTION_ZERO_IS_ALL, label.c_str(), 0)
                          : add_component(CINE_TOOL_SERIES, CINE_COMPONENT_TRACKBAR, CINE_OPTION_ZERO_IS_ALL, "Series",
                                          503);
        place(CINE_TOOL_SERIES, s);
    }
    if (panel_flags & CINE_PANEL_ZOOM) {
        norva_string_class label;
        if (vertical_) load_text(name, 1264, "*Zoom", label);
        int s = add_component(CINE_TOOL_ZOOM, CINE_COMPONENT_TRACKBAR, CINE_OPTION_ANY_TEXT,
                              vertical_ ? label.c_str() : "Zoom", 10 * !vertical_);
        if (cine_panel_component_class* c = component(CINE_TOOL_ZOOM)) {
            // Positions are hundredths of the zoom factor, so an arrow key step of 12 changes it
            // by 0.12 and the ticks are 1.2 apart.
            c->get_slider()->SetTicFreq(120);
            c->get_slider()->SetLineSize(12);
        }
        place(CINE_TOOL_ZOOM, s);
    }
    if (vertical_ && (panel_flags & CINE_PANEL_PANNING)) {
        // The four pan buttons form a cross in the first column and bypass the slots. With a size
        // of 40, Up is at x 40 and y0, Left and Right are 20 lower at x 0 and 80, and Down is at
        // y0 + 40. The label starts at y0 + 80, and the column goes on at y0 + 110.
        const int y0 = offsets[0];
        auto put = [&](int tool, int x, int y) {
            if (!make_button(tool)) return;
            buttons_[tool]->resize_state_bitmaps(size, size);
            buttons_[tool]->MoveWindow(x, y, size, size);
        };
        put(CINE_TOOL_SHIFT_UP, size, y0);
        put(CINE_TOOL_SHIFT_LEFT, 0, y0 + size / 2);
        put(CINE_TOOL_SHIFT_RIGHT, 2 * size, y0 + size / 2);
        put(CINE_TOOL_SHIFT_DOWN, size, y0 + size);
        norva_string_class panning;
        load_text(name, 3507, "*Panning", panning);
        panning_.reset(new port::afx::CStatic);
        panning_->Create(panning.c_str(), WS_CHILD | WS_VISIBLE | SS_CENTER, RECT{0, y0 + 2 * size, 2 * size,
                                                                                 y0 + 2 * size + size / 2},
                         this, CINE_PANEL_LABEL_ID);
        if (panel_font_) panning_->SetFont(panel_font_, FALSE);
        offsets[0] = y0 + 2 * size + size / 2 + 10;
    }
    if (vertical_ && (panel_flags & CINE_PANEL_SHARPEN))
        place(CINE_TOOL_SHARPEN, add_component(CINE_TOOL_SHARPEN, CINE_COMPONENT_TRACKBAR, CINE_OPTION_READ_ONLY,
                                                "Sharpen", 0));
    if (panel_flags & CINE_PANEL_BRIGHTNESS_CONTRAST) {
        for (int tool : {CINE_TOOL_BRIGHTNESS, CINE_TOOL_CONTRAST}) {
            norva_string_class label;
            const bool bright = tool == CINE_TOOL_BRIGHTNESS;
            if (vertical_) load_text(name, bright ? 3592 : 3593, bright ? "*Brightness" : "*Contrast", label);
            int s = add_component(tool, CINE_COMPONENT_TRACKBAR, CINE_OPTION_ANY_TEXT,
                                  vertical_ ? label.c_str() : (bright ? "Brightness" : "Contrast"),
                                  vertical_ ? 0 : (bright ? 576 : 577));
            if (cine_panel_component_class* c = component(tool)) {
                c->get_slider()->SetTicFreq(10);
                c->get_slider()->SetPageSize(10);
            }
            place(tool, s);
            if (!vertical_ && s >= 0 && s == frame_slot) frame_row_components.push_back(tool);
        }
    }

    int longest = 0, last_slot = 0;
    for (int s = 0; s < 4; ++s) {
        longest = std::max(longest, offsets[s]);
        // Ends as the highest slot in use. Empty slots below it still count towards the height of
        // a horizontal panel.
        if (offsets[s] > 0) last_slot = s;
    }
    // The bar goes behind the longest slot, so it can be built only when all the others are
    // filled.
    const int tool_bar_extent = (panel_flags & CINE_PANEL_TOOL_BAR) ? place_tool_bar(longest) : 0;
    if (vertical_) {
        panel_height_ = longest + tool_bar_extent + non_client;
        RECT fr{};
        cine_panel_component_class* frame = component(CINE_TOOL_FRAME);
        // place_component has narrowed the slider to make room for the step buttons, so the width
        // of two such buttons is added back to get the panel's width.
        if (frame && live(frame->get_slider())) frame->get_slider()->GetWindowRect(&fr);
        CMultibutton* next = button(CINE_TOOL_NEXT_FRAME);
        panel_width_ = (fr.right - fr.left) + 2 * (next ? next->get_width() : 0);
    } else {
        panel_width_ = longest + tool_bar_extent;
        if (frame_slot >= 0 && offsets[frame_slot] < longest && component(CINE_TOOL_FRAME)) {
            // The Frame slider grows so that its row is as long as the longest,
            // and what follows it in its row moves behind it.
            const int extra = longest - offsets[frame_slot];
            int at = frame_start + place_component(component(CINE_TOOL_FRAME), frame_start, frame_slot, extra);
            for (int tool : frame_row_buttons) at += place_button(tool, frame_slot, at);
            for (int tool : frame_row_components) at += place_component(component(tool), at, frame_slot, 0);
            offsets[frame_slot] = at;
        }
        panel_height_ = (last_slot + 1) * size + non_client;
    }
    for (int tool : {CINE_TOOL_SPEED, CINE_TOOL_SERIES})
        if (cine_panel_component_class* c = component(tool)) c->invalidate();
    // Adds a small margin and changes the size only. The position is left to place_on_screen,
    // which reads this size back from the window.
    SetWindowPos(nullptr, 0, 0, panel_width_ + 10, panel_height_ + 5, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return TRUE;
}

// Button and multislide messages are answered here and go no further. Scroll messages are handled
// and then still passed to the base class, as is anything not recognised.
LRESULT cine_panel_dialog_class_nt::WindowProc(UINT message, WPARAM w, LPARAM l) {
    switch (message) {
    case WM_MULTIBUTTON_DOWN: return OnMultibuttonDown(int(w), int(l));
    case WM_MULTIBUTTON_CLICK: return OnMultibuttonClick(int(w), int(l));
    case MULTISLIDE_POSITION_MESSAGE: return OnMultislideChangePosition(int(w));
    case MULTISLIDE_LOW_TRIM_MESSAGE: return OnMultislideChangeLowTrim(int(w));
    case MULTISLIDE_HIGH_TRIM_MESSAGE: return OnMultislideChangeHighTrim(int(w));
    case WM_HSCROLL:
    case WM_VSCROLL:
        // The lParam is the handle of the control that scrolled, and 0 for the window's own scroll
        // bars, which belong to no component. The low word of wParam tells the handler what kind
        // of movement it was.
        if (l) {
            const int id = port::win::GetDlgCtrlID(HWND(static_cast<uint32_t>(l)));
            cine_panel_component_class* c = component(id);
            on_slider(id, c ? c->get_position() : 0, int(LOWORD(w)));
        }
        break;
    case WM_COMMAND:
        if (HIWORD(w) == BN_CLICKED && LOWORD(w) == CINE_PANEL_PREVIOUS_ID) return OnPreviousSeriesButtonClicked();
        if (HIWORD(w) == BN_CLICKED && LOWORD(w) == CINE_PANEL_NEXT_ID) return OnNextSeriesButtonClicked();
        break;
    case WM_TIMER:
        // Only the panel's own timers are taken; others must reach the base class, which may have
        // set them.
        if (w == CINE_PAN_REPEAT_TIMER || w == CINE_PREVIOUS_REPEAT_TIMER || w == CINE_NEXT_REPEAT_TIMER ||
            w == CINE_PANEL_HIDE_TIMER) {
            on_timer(uintptr_t(w));
            return 0;
        }
        break;
    case WM_MOVING:
        // A preview being customised stays where it is drawn.
        if (customize_mode) return customize_mode;
        break;
    default: break;
    }
    if (message == WM_DESTROY) {
        // The tool bar's window goes with the panel's; its object when the
        // panel's does.
        if (tool_bar_ && current_cine_toolbar() == tool_bar_.get()) current_cine_toolbar() = nullptr;
        // Windows sends WM_DESTROY to a parent before its child windows are destroyed, so the
        // labels still exist here and can give up their bitmaps. From now on get_tool_bar returns
        // null.
        if (cine_panel_component_class* c = component(CINE_TOOL_TOOL_BAR)) c->set_tool_bar(nullptr);
        for (cine_panel_component_class* c : components_)
            if (c) c->delete_label_bitmap();
    }
    return embedded_dialog_class_nt::WindowProc(message, w, l);
}

// A button that this panel does not have is ignored, so callers can report a state without
// checking the flags.
void cine_panel_dialog_class_nt::set_state(int tool, int state) {
    if (CMultibutton* b = button(tool)) b->set_current_state(state);
}

int cine_panel_dialog_class_nt::get_speed_minimum() {
    int low = 0, high = 0;
    if (cine_panel_component_class* c = component(CINE_TOOL_SPEED)) c->get_range(&low, &high);
    return low;
}

int cine_panel_dialog_class_nt::get_speed_maximum() {
    int low = 0, high = 0;
    if (cine_panel_component_class* c = component(CINE_TOOL_SPEED)) c->get_range(&low, &high);
    return high;
}

// Changes the lower end and keeps the upper one. A position below the new minimum is raised to it
// first, without rewriting the value text.
void cine_panel_dialog_class_nt::set_speed_minimum(int m) {
    cine_panel_component_class* c = component(CINE_TOOL_SPEED);
    if (!c) return;
    if (c->get_position() < m) c->set_position(m, 0);
    c->set_range(m, get_speed_maximum());
}

void cine_panel_dialog_class_nt::set_speed_maximum(int m) {
    cine_panel_component_class* c = component(CINE_TOOL_SPEED);
    if (!c) return;
    if (c->get_position() > m) c->set_position(m, 0);
    c->set_range(get_speed_minimum(), m);
}

// Reads the value edit instead of the slider, because slider positions are whole numbers: a typed
// 7.5 is returned as 7.5. Text that does not begin with a number gives 0.
float cine_panel_dialog_class_nt::get_speed() {
    cine_panel_component_class* c = component(CINE_TOOL_SPEED);
    if (!c) return 0;
    norva_string_class text;
    c->get_value_text(text);
    return float(std::strtod(text.c_str(), nullptr));
}

// Sets the position and text, and marks the slider from 0 to the rate as its selection. The mark
// is cut to a whole number, so 7.5 selects 0 to 7.
void cine_panel_dialog_class_nt::set_speed(float rate) {
    cine_panel_component_class* c = component(CINE_TOOL_SPEED);
    if (!c) return;
    c->set_position_float(rate, 1);
    c->set_selection(0, int(rate));
}

// Moves only the selection mark, so a rate can be shown on the slider while the chosen speed and
// its text stay as they are.
void cine_panel_dialog_class_nt::set_speed_marker(float rate) {
    if (cine_panel_component_class* c = component(CINE_TOOL_SPEED)) c->set_selection(0, int(rate));
}

int cine_panel_dialog_class_nt::get_frame_minimum() {
    int low = 0, high = 0;
    if (cine_panel_component_class* c = component(CINE_TOOL_FRAME)) c->get_range(&low, &high);
    return low;
}

int cine_panel_dialog_class_nt::get_frame_maximum() {
    int low = 0, high = 0;
    if (cine_panel_component_class* c = component(CINE_TOOL_FRAME)) c->get_range(&low, &high);
    return high;
}

void cine_panel_dialog_class_nt::set_frame_minimum(int m) {
    if (cine_panel_component_class* c = component(CINE_TOOL_FRAME)) c->set_range(m, get_frame_maximum());
}

void cine_panel_dialog_class_nt::set_frame_maximum(int m) {
    if (cine_panel_component_class* c = component(CINE_TOOL_FRAME)) c->set_range(get_frame_minimum(), m);
}

int cine_panel_dialog_class_nt::get_frame_position() {
    cine_panel_component_class* c = component(CINE_TOOL_FRAME);
    return c ? c->get_position() : 0;
}

void cine_panel_dialog_class_nt::set_frame_position(int p) {
    if (cine_panel_component_class* c = component(CINE_TOOL_FRAME)) c->set_position(p, 1);
}

// The first frame that may be shown: the low trim on a multislide, otherwise the lower end of the
// range. get_trims leaves its outputs alone when it returns 0, so get_range fills them then.
int cine_panel_dialog_class_nt::get_low_limit() {
    cine_panel_component_class* c = component(CINE_TOOL_FRAME);
    if (!c) return 0;
    int low = 0, high = 0;
    if (!c->get_trims(&low, &high)) c->get_range(&low, &high);
    return low;
}

int cine_panel_dialog_class_nt::get_high_limit() {
    cine_panel_component_class* c = component(CINE_TOOL_FRAME);
    if (!c) return 0;
    int low = 0, high = 0;
    if (!c->get_trims(&low, &high)) c->get_range(&low, &high);
    return high;
}

void cine_panel_dialog_class_nt::set_frame_page_size(int size) {
    cine_panel_component_class* c = component(CINE_TOOL_FRAME);
    if (c && live(c->get_slider())) c->get_slider()->SetPageSize(size);
}

// The limit is stored even without a component, since set_series_position clamps against the
// member. An existing position below it is raised, text included, before the range changes.
void cine_panel_dialog_class_nt::set_series_minimum(int m) {
    series_minimum = m;
    cine_panel_component_class* c = component(CINE_TOOL_SERIES);
    if (!c) return;
    int low = 0, high = 0;
    c->get_range(&low, &high);
    if (c->get_position() < m) c->set_position(m, 1);
    c->set_range(m, high);
}

void cine_panel_dialog_class_nt::set_series_maximum(int m) {
    series_maximum = m;
    cine_panel_component_class* c = component(CINE_TOOL_SERIES);
    if (!c) return;
    int low = 0, high = 0;
    c->get_range(&low, &high);
    if (c->get_position() > m) c->set_position(m, 1);
    c->set_range(low, m);
}

int cine_panel_dialog_class_nt::get_series_position() {
    cine_panel_component_class* c = component(CINE_TOOL_SERIES);
    return c ? c->get_position() : 0;
}

void cine_panel_dialog_class_nt::set_series_position(int n) {
    // The maximum is tested first and wins should the two limits ever cross. With limits 0 and 9,
    // a request for 12 gives 9 and one for -1 gives 0.
    int v = n > series_maximum ? series_maximum : std::max(n, series_minimum);
    if (cine_panel_component_class* c = component(CINE_TOOL_SERIES)) c->set_position(v, 1);
}

void cine_panel_dialog_class_nt::set_scaled_end(int tool, float value, bool minimum, bool inverted) {
    cine_panel_component_class* c = component(tool);
    if (!c) return;
    int low = 0, high = 0;
    c->get_range(&low, &high);
    const int end = int(shown(value, inverted) * 100);
    // Inverted, a minimum is the slider's upper end.
    if (minimum != inverted)
        c->set_range(end, high);
    else
        c->set_range(low, end);
}

void cine_panel_dialog_class_nt::set_scaled(int tool, float value, bool inverted) {
    cine_panel_component_class* c = component(tool);
    if (!c) return;
    const float v = shown(value, inverted);
    // The slider gets whole hundredths and leaves the text alone, because the edit is to show the
    // finer value. An inverted 0.6875 is shown as 0.3125: the position becomes 31 and the text
    // reads 0.3125.
    c->set_position(int(v * 100), 0);
    char text[32];
    std::snprintf(text, sizeof text, "%g", double(v));
    c->set_value_text(text);
}

// Levels outside 1 to 9 are not clamped to the nearest end but become 0, so 10 gives 0 and not 9.
// The text is updated with the position.
void cine_panel_dialog_class_nt::set_sharpen_level(int level) {
    cine_panel_component_class* c = component(CINE_TOOL_SHARPEN);
    if (c) c->set_position(level >= 1 && level <= 9 ? level : 0, 1);
}
