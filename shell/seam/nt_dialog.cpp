/*
 * Places, scales and remembers dialogs on the station's screens, and connects them to the message
 * router. Positions are saved and restored in screen coordinates under a name, a screen number and
 * a study number, and are turned into parent coordinates just before a child window is moved. A
 * messaging dialog looks up incoming messages in its handler table, whether they come from the
 * router or through its window, and leaves the router's list when its window or object goes. A
 * forwarding dialog turns button messages and a range of commands into calls on its handler.
 */
#include "shell/seam/nt_dialog.h"

#include <cstring>

#include "base/norva_log.h"
#include "port/gdi/gdi.h"
#include "shell/seam/display_station.h"
#include "shell/seam/message_router.h"

using namespace port::win;
using port::afx::CWnd;

// --- stored positions --------------------------------------------------------------------

int window_position_class::find(const char* name, int32_t screen, int32_t sub_index,
                                window_position_record& out) const {
    // Name, screen and sub-index must all match; a null name is looked up as an empty one. When
    // nothing matches, out is left untouched and the answer is 1.
    for (const window_position_record& r : records_) {
        if (std::strcmp(r.window_name.text(), name ? name : "") == 0 && r.screen_number == screen &&
            r.sub_index == sub_index) {
            out = r;
            return 0;
        }
    }
    return 1;
}

// Overwrites the record with the same three keys, so a key has at most one record and the first
// match in find is the right one.
void window_position_class::store(const window_position_record& record) {
    for (window_position_record& r : records_) {
        if (std::strcmp(r.window_name.text(), record.window_name.text()) == 0 &&
            r.screen_number == record.screen_number && r.sub_index == record.sub_index) {
            r = record;
            return;
        }
    }
    records_.push_back(record);
}

window_position_class& get_window_positions() {
    static window_position_class* positions = new window_position_class;
    return *positions;
}

// Answers 1 for success and 0 for failure, unlike the placing methods, where 0 is success. The
// point first holds screen coordinates and is then converted in place.
int get_cursor_pos_in_main_window(POINT* out) {
    CWnd* main = port::afx::AfxGetMainWnd();
    if (!out || !main || !main->m_hWnd || !GetCursorPos(out)) return 0;
    return port::win::ScreenToClient(main->m_hWnd, out) ? 1 : 0;
}

// --- CNTDialog ---------------------------------------------------------------------------

CNTDialog::~CNTDialog() {
    // The font belongs to this object: controls given one by WM_SETFONT do not free it.
    if (font_) DeleteObject(font_);
}

const char* CNTDialog::log_name() const { return dialog_name_.length() ? dialog_name_.text() : "unnamed dialog"; }

// Dialogs that end up with the same name share one stored position for the same screen and study
// number.
const norva_string_class& CNTDialog::window_position_name() const {
    return position_name_.length() ? position_name_ : dialog_name_;
}

namespace {

// The rectangle of a window in its parent's client coordinates (screen
// coordinates for a top-level window).
RECT placed_rect(HWND hwnd) {
    RECT r{};
    port::win::GetWindowRect(hwnd, &r);
    HWND parent = port::win::GetParent(hwnd);
    // GetParent also answers the owner of a popup, which is placed in screen coordinates, so the
    // child style decides. With the parent's client origin at (100, 200), a child at screen (130,
    // 250) becomes (30, 50).
    if (parent && (port::win::GetWindowLongPtr(hwnd, GWL_STYLE) & WS_CHILD)) {
        POINT a{r.left, r.top}, b{r.right, r.bottom};
        port::win::ScreenToClient(parent, &a);
        port::win::ScreenToClient(parent, &b);
        r = RECT{a.x, a.y, b.x, b.y};
    }
    return r;
}

void scale_window(HWND hwnd, float sx, float sy) {
    RECT r = placed_rect(hwnd);
    // Position and size are both scaled and cut to whole pixels: at 1.5, a left edge of 10 becomes
    // 15 and a width of 101 becomes 151.
    port::win::MoveWindow(hwnd, static_cast<int>(r.left * sx), static_cast<int>(r.top * sy),
               static_cast<int>((r.right - r.left) * sx), static_cast<int>((r.bottom - r.top) * sy), TRUE);
}

}  // namespace

// The dialog keeps its top left corner and changes size; its direct children are scaled in both
// place and size. It starts from the current layout, so scaling by 1.5 twice gives 2.25.
void scale_dialog_layout(HWND dialog, float scale_x, float scale_y) {
    RECT r{};
    port::win::GetWindowRect(dialog, &r);
    port::win::MoveWindow(dialog, r.left, r.top, static_cast<int>((r.right - r.left) * scale_x),
                          static_cast<int>((r.bottom - r.top) * scale_y), TRUE);
    for (HWND c = port::win::GetWindow(dialog, GW_CHILD); c; c = port::win::GetWindow(c, GW_HWNDNEXT))
        scale_window(c, scale_x, scale_y);
}

namespace {

// A child window's screen point mapped into its parent's client area.
POINT to_parent(HWND hwnd, int x, int y) {
    POINT p{x, y};
    HWND parent = port::win::GetParent(hwnd);
    // An owned popup has a GetParent result too but keeps its screen point, hence the test of the
    // child style.
    if (parent && (port::win::GetWindowLongPtr(hwnd, GWL_STYLE) & WS_CHILD)) port::win::ScreenToClient(parent, &p);
    return p;
}

}  // namespace

void CNTDialog::apply_dialog_font() {
    if (!m_hWnd) return;
    if (font_name_.length()) {
        const int32_t size = get_display_station().config().font_size;
        // A negative height asks for the character height without internal leading. Points become
        // pixels at 96 to the inch in whole numbers: 12 gives 16, and 10 gives 13.
        HFONT made = CreateFont(-(size * 96 / 72), 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, font_name_.text());
        // If no font could be made, the dialog keeps the one it has.
        if (made) {
            if (font_) DeleteObject(font_);
            font_ = made;
            port::win::SendMessage(m_hWnd, WM_SETFONT, static_cast<WPARAM>(font_.id()), TRUE);
            // WM_SETFONT is not passed on by a window to its children, so the controls are told
            // one by one.
            for (HWND c = port::win::GetWindow(m_hWnd, GW_CHILD); c; c = port::win::GetWindow(c, GW_HWNDNEXT))
                port::win::SendMessage(c, WM_SETFONT, static_cast<WPARAM>(font_.id()), TRUE);
        }
    }
    // Scaling does not depend on a font name being set; a factor of 1 both ways leaves the layout
    // alone.
    if (scale_x_ == 1.0f && scale_y_ == 1.0f) return;
    scale_dialog_layout(m_hWnd, scale_x_, scale_y_);
}

// The name and scale have to be set before apply_dialog_font, which reads them; it takes the font
// size from the same configuration itself.
void CNTDialog::rescale_to_station_font() {
    const ae_config_class& config = get_display_station().config();
    set_dialog_font(config.font_name.text());
    set_dialog_scale(config.font_scale());
    apply_dialog_font();
}

int CNTDialog::set_stored_window_position() {
    window_position_record r;
    // Answers 1 when nothing is stored for this name, screen and study, so a caller can choose a
    // default position instead.
    if (get_window_positions().find(window_position_name().text(), screen_number, study_number, r) != 0) return 1;
    if (m_hWnd) move_window_in_screen_coordinates(r.x, r.y, r.width, r.height, TRUE);
    // Taken over even without a window; the position is then not applied, yet the answer is still
    // 0.
    window_data = r.window_data;
    return 0;
}

int CNTDialog::set_default_window_position(int kind) {
    static const char name[] = "CNTDialog::set_default_window_position";
    screen_rectangle s;
    if (!m_hWnd || (kind != DEFAULT_POSITION_CENTRE && kind != DEFAULT_POSITION_TOP_LEFT)) {
        norva_log_error() << name << ": " << log_name() << ": no window or unknown kind " << kind << norva_log_eol;
        return -1;
    }
    if (kind == DEFAULT_POSITION_CENTRE) return move_to_screen(screen_number);
    // A screen the station does not know ends the call before the window is moved.
    if (get_display_station().get_screen(screen_number, s) != 0) return -1;
    RECT r{};
    port::win::GetWindowRect(m_hWnd, &r);
    // The image area's corner, below the screen's bars: the patient's name
    // on the information bar stays in sight.
    POINT at{s.left, s.top};
    const screen_area_record& areas = get_screen_area_record();
    // The bounds test guards the index into the areas. Without a usable area or parent window, the
    // screen's own corner stays the target.
    if (screen_number >= 0 && screen_number < areas.count && areas.parent && areas.parent->m_hWnd) {
        at = POINT{static_cast<LONG>(areas.full[screen_number].x), static_cast<LONG>(areas.full[screen_number].y)};
        // The area is given in its parent's client coordinates, while the move below expects
        // screen coordinates.
        port::win::ClientToScreen(areas.parent->m_hWnd, &at);
    }
    return move_window_in_screen_coordinates(at.x, at.y, r.right - r.left, r.bottom - r.top, TRUE);
}

int CNTDialog::update_window_position() {
    static const char name[] = "CNTDialog::update_window_position";
    if (!m_hWnd || !port::win::IsWindow(m_hWnd)) {
        norva_log_error() << name << ": " << log_name() << ": no window" << norva_log_eol;
        return -1;
    }
    RECT r{};
    port::win::GetWindowRect(m_hWnd, &r);
    window_position_record record;
    // Uses the same three keys as set_stored_window_position, which reads this record back. The
    // corner is saved in screen coordinates and the size as differences of the edges.
    record.window_name = window_position_name();
    record.screen_number = screen_number;
    record.sub_index = study_number;
    record.x = r.left;
    record.y = r.top;
    record.width = r.right - r.left;
    record.height = r.bottom - r.top;
    record.window_data = window_data;
    get_window_positions().store(record);
    return 0;
}

int CNTDialog::move_to_screen(int32_t screen) {
    static const char name[] = "CNTDialog::move_to_screen";
    screen_rectangle s;
    if (!m_hWnd || !port::win::IsWindow(m_hWnd)) {
        norva_log_error() << name << ": " << log_name() << ": no window" << norva_log_eol;
        return -1;
    }
    if (get_display_station().get_screen(screen, s) != 0) return -1;
    RECT r{};
    port::win::GetWindowRect(m_hWnd, &r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    // Halves rounded down, also below 0.
    auto half = [](int v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); };
    // On a screen starting at 1920 and 1920 wide, a window 600 wide goes to 1920 + 660 = 2580.
    int x = s.left + half(s.width - w);
    int y = s.top + half(s.height - h);
    // A window 1200 wide on a screen 1024 wide starting at 0 would begin at -88; it is put at 0 so
    // that its left edge stays in sight.
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    const POINT p = to_parent(m_hWnd, x, y);
    // The flags keep size, stacking order and activation as they are, so the zero width and height
    // are ignored.
    port::win::SetWindowPos(m_hWnd, HWND(), p.x, p.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return 0;
}

int CNTDialog::move_window_in_screen_coordinates(int x, int y, int width, int height, BOOL repaint) {
    return move_window_in_screen_coordinates(this, x, y, width, height, repaint);
}

int CNTDialog::move_window_in_screen_coordinates(CWnd* window, int x, int y, int width, int height, BOOL repaint) {
    static const char name[] = "CNTDialog::move_window_in_screen_coordinates";
    if (!window || !window->m_hWnd || !port::win::IsWindow(window->m_hWnd)) {
        norva_log_error() << name << ": no window" << norva_log_eol;
        return -1;
    }
    // MoveWindow takes a child's position in its parent's client coordinates, so the screen point
    // is converted first. The size needs no conversion.
    const POINT p = to_parent(window->m_hWnd, x, y);
    return port::win::MoveWindow(window->m_hWnd, p.x, p.y, width, height, repaint) ? 0 : -1;
}

int CNTDialog::set_window_pos_in_screen_coordinates(const CWnd* insert_after, int x, int y, int width, int height,
                                                    UINT flags) {
    return set_window_pos_in_screen_coordinates(this, insert_after, x, y, width, height, flags);
}

int CNTDialog::set_window_pos_in_screen_coordinates(CWnd* window, const CWnd* insert_after, int x, int y, int width,
                                                    int height, UINT flags) {
    static const char name[] = "CNTDialog::set_window_pos_in_screen_coordinates";
    if (!window || !window->m_hWnd || !port::win::IsWindow(window->m_hWnd)) {
        norva_log_error() << name << ": no window" << norva_log_eol;
        return -1;
    }
    POINT p{x, y};
    // With SWP_NOMOVE the position is ignored, so it is not converted. A null insert_after puts
    // the window at the top of the stacking order unless SWP_NOZORDER is given.
    if (!(flags & SWP_NOMOVE)) p = to_parent(window->m_hWnd, x, y);
    return port::win::SetWindowPos(window->m_hWnd, insert_after ? insert_after->m_hWnd : HWND(), p.x, p.y, width, height, flags)
               ? 0
               : -1;
}

// --- messaging_dialog_class ----------------------------------------------------------------

messaging_dialog_class::~messaging_dialog_class() {
    // Catches a dialog still listed when its object goes. The router holds plain pointers, so the
    // entry must be gone before the memory is. Asking first avoids the logged refusal for one that
    // has already left.
    message_router_class* router = get_message_router();
    if (router && router->is_registered(this)) router->unregister_dialog(this);
}

void messaging_dialog_class::add_message_handler(uint32_t message, message_handler handler) {
    // One handler per message number: adding a second replaces the first.
    handlers_[message] = std::move(handler);
}

void messaging_dialog_class::remove_message_handler(uint32_t message) { handlers_.erase(message); }

int messaging_dialog_class::register_with_router() {
    static const char name[] = "messaging_dialog_class::register_with_router";
    message_router_class* router = get_message_router();
    if (!router) {
        norva_log_error() << name << ": " << log_name() << ": no message router" << norva_log_eol;
        return ROUTER_REFUSED;
    }
    // Call this once the window exists, as in OnInitDialog; the router refuses a dialog without
    // one.
    return router->register_dialog(this);
}

int messaging_dialog_class::unregister_from_router() {
    message_router_class* router = get_message_router();
    return router ? router->unregister_dialog(this) : ROUTER_REFUSED;
}

void messaging_dialog_class::PostNcDestroy() {
    // A window that goes leaves the receivers.
    message_router_class* router = get_message_router();
    // With the entry removed here, the same object can register again after its window is created
    // anew.
    if (router && router->is_registered(this)) router->unregister_dialog(this);
    CNTDialog::PostNcDestroy();
}

// Called directly by the router's deliver and by WindowProc for messages that arrive through the
// window. The two parameters are read as a words pointer and a count whatever the sender put in
// them, so a handler must know how its message is sent.
bool messaging_dialog_class::take_internal_message(UINT message, WPARAM w, LPARAM l, LRESULT* result) {
    auto it = handlers_.find(message);
    if (it == handlers_.end()) return false;
    // A copy: the handler may replace its own entry.
    const message_handler handler = it->second;
    *result = handler(reinterpret_cast<shell_word*>(w), static_cast<int>(l));
    // True means a handler was found, not that the message is consumed; the marker in the router
    // is separate.
    return true;
}

LRESULT messaging_dialog_class::WindowProc(UINT message, WPARAM w, LPARAM l) {
    LRESULT result = 0;
    // Handlers come before the base class, so one added for an ordinary window message takes the
    // place of its default handling.
    if (take_internal_message(message, w, l, &result)) return result;
    return CNTDialog::WindowProc(message, w, l);
}

// --- forwarding_dialog_class ---------------------------------------------------------------

forwarding_dialog_class::~forwarding_dialog_class() {
    // The window goes while this class's WindowProc can still answer the messages that
    // DestroyWindow sends; in the base destructors these overrides no longer apply.
    if (m_hWnd && port::win::IsWindow(m_hWnd)) DestroyWindow();
}

int forwarding_dialog_class::handle_multibutton_click_event(int32_t screen, int32_t toolbar_id, int32_t third,
                                                            int32_t control_id, int32_t state) {
    // Without a handler the event counts as answered with 0.
    return handler_ ? handler_->handle_multibutton_click_event(screen, toolbar_id, third, control_id, state) : 0;
}

int forwarding_dialog_class::handle_multibutton_move_event(int32_t screen, int32_t toolbar_id, int32_t third,
                                                           int32_t control_id, int32_t y, int32_t x) {
    return handler_ ? handler_->handle_multibutton_move_event(screen, toolbar_id, third, control_id, y, x) : 0;
}

int forwarding_dialog_class::handle_command_event(int32_t screen, int32_t toolbar_id, int32_t third,
                                                  int32_t command) {
    return handler_ ? handler_->handle_command_event(screen, toolbar_id, third, command) : 0;
}

bool forwarding_dialog_class::take_internal_message(UINT message, WPARAM w, LPARAM l, LRESULT* result) {
    // Refusing these two makes the router send them to the window, where WindowProc adds the
    // screen and toolbar context. A table entry for either number is therefore not used.
    if (message == WM_USER + FORWARD_BUTTON_STATE_OFFSET || message == WM_USER + FORWARD_BUTTON_MOVE_OFFSET)
        return false;
    return messaging_dialog_class::take_internal_message(message, w, l, result);
}

LRESULT forwarding_dialog_class::WindowProc(UINT message, WPARAM w, LPARAM l) {
    if (message == WM_USER + FORWARD_BUTTON_STATE_OFFSET)
        return handle_multibutton_click_event(context_screen, context_toolbar, context_third, static_cast<int32_t>(w),
                                              static_cast<int32_t>(l));
    if (message == WM_USER + FORWARD_BUTTON_MOVE_OFFSET) {
        // The low word is x and the high word y, both signed 16-bit: 0xFFFB000A gives x = 10 and y
        // = -5. Without the casts, positions left of or above the origin would come out as large
        // positive numbers.
        const int32_t x = static_cast<int16_t>(l & 0xFFFF);
        const int32_t y = static_cast<int16_t>((l >> 16) & 0xFFFF);
        return handle_multibutton_move_event(context_screen, context_toolbar, context_third, static_cast<int32_t>(w), y,
                                             x);
    }
    if (message == WM_COMMAND) {
        // The low word is the command id; the high word, a notification code, is left out.
        const int32_t id = LOWORD(w);
        // Both ends of the range belong to the handler. Such a command does not reach the base
        // class, even when no handler is set and the answer is 0.
        if (id >= static_cast<int32_t>(FORWARD_FIRST_COMMAND) && id <= static_cast<int32_t>(FORWARD_LAST_COMMAND))
            return handle_command_event(context_screen, context_toolbar, context_third, id);
    }
    return messaging_dialog_class::WindowProc(message, w, l);
}
