/*
 * Runs a floating magnifying glass: a window that shows an enlarged part of the image beneath its
 * centre and follows drags, resizes, wheel steps and keys. The first class answers the shell's
 * messages by restoring the window level, rebuilding the glass or closing it; the second handles
 * the real window and the mouse messages of the glass's canvas. Both leave the image work to
 * controller_, which must hold the glass's current size and centre before a set-up, so
 * store_centre runs first whenever the window has moved or changed size. The level is kept in
 * window_data with the window position, and open_magnify_glass reads it back for the next glass.
 * Closing destroys the window, and the object deletes itself with it.
 */
#include "tools/modes/magnify_glass_dialog.h"

#include <cstdio>
#include <cstdlib>

#include "base/norva_log.h"
#include "display/canvas/image_canvas.h"
#include "display/widgets/widget_series.h"
#include "port/gdi/gdi.h"
#include "port/ui/ui.h"
#include "shell/seam/message_router.h"
#include "shell/seam/string_table.h"
#include "shell/seam/user_profile.h"
#include "study/series_tree.h"
#include "tools/modes/window_level_dialog.h"

namespace w = port::win;

// Key of the stored window position; window_data, which carries the level as text, is stored and
// read along with it.
const char MAGNIFY_GLASS_POSITION_NAME[] = "DISPLAY_MAGNIFY_GLASS";

namespace {

// The operating modes a glass tests.
enum {
    // Modes 1, 2, 7 and 140 are treated alike here: a left button release inside the glass runs
    // the controller's window level selection before the release is passed on.
    MODE_WINDOW_LEVEL = 1,
    MODE_SCOUT = 2,
    // In this mode the wheel message of the glass window does not change the level, and a middle
    // button release is forwarded to the shell.
    MODE_WINDOW_LEVEL_DRAG = 3,
    MODE_INVERT = 5,
    MODE_CURSOR = 7,
    // While this mode is on, pointer moves do not drag the glass and a right button release is
    // forwarded instead of closing it. A size change of the glass ends the mode.
    MODE_GLASS_LEVEL = 71,
    MODE_SCOUT_LEVEL = 72,
    MODE_SCOUT_ZOOM = 140,
};
// Not among the port's messages: a middle click on the frame.
constexpr w::UINT WM_NCMBUTTONUP_MESSAGE = 0x00A8;

// Goes up by one for each glass constructed and is not lowered when one closes, so numbers are not
// reused: if two glasses were opened and both closed, the next one still gets number 3.
int32_t g_glass_count = 0;

// Gives 0 without a controller. No mode listed above is 0, so each test for a particular mode then
// fails and the plain behaviour applies.
int32_t current_mode() {
    image_controller_class* controller = the_image_controller();
    return controller ? controller->get_current_operating_mode() : 0;
}

// The router takes a writable array, so the words are copied and the caller's stay as they were.
// Exactly three words are read; the caller must supply at least that many.
int send_words(uint32_t message, const shell_word* words) {
    shell_word copy[3] = {words[0], words[1], words[2]};
    return get_message_router()->send_message(message, copy, 3);
}

// Gives a null reference for a null image, for an image whose parent cannot be had, and for a
// parent that is not a series. Callers must test the result before comparing two of them, since
// two nulls would compare equal.
series_tree_ref series_of(const image_tree_ref& image) {
    base_tree_ref parent;
    if (!image || image->get_parent(parent) != 0) return series_tree_ref();
    return series_tree_ref(dynamic_cast<series_tree_class*>(parent.get()));
}

}  // namespace

// --- the logic half -------------------------------------------------------------------------

magnify_glass_dialog_class::magnify_glass_dialog_class() {
    // The count is raised before the controller is built, so the first glass is numbered 1.
    ++g_glass_count;
    controller_.reset(new magnify_glass_controller_class(g_glass_count, this));
    set_window_position_name(MAGNIFY_GLASS_POSITION_NAME);
    // Binds one action to several messages. Each handler holds its own copy of the action, as the
    // local one ends with the constructor, and answers 1 whatever the action returned; failures
    // show up only in the log.
    const auto on = [this](std::initializer_list<uint32_t> messages, std::function<int(shell_word*, int)> run) {
        for (uint32_t m : messages)
            add_message_handler(m, [run](shell_word* words, int count) -> w::LRESULT {
                run(words, count);
                return 1;
            });
    };
    // These messages close the glass whichever image it shows.
    on({new_patient_message, cleanup_for_exit_message, series_rearrange_start_message, zoom_click_message,
        image_mouse_track_message, undo_start_message, undo_message, redo_message},
       [this](shell_word*, int) { return OnZeltoExit(); });
    // The start messages here pair with the end messages below: the image gets its window values
    // back before the layout or study changes, and the glass is rebuilt once the change is over.
    on({series_mode_change_start_message, study_mode_change_message, format_change_start_message, new_study_message,
        study_position_change_start_message, study_displayed_message},
       [this](shell_word*, int) { return OnRestoreWL(); });
    on({series_mode_changed_message, study_mode_change_end_message, format_change_end_message,
        study_change_end_message, study_positions_changed_message, display_study_for_screen_message},
       [this](shell_word*, int) { return OnUpdate(); });
    // The third word is the uid of the paged cell, hence the check for at least three words. The
    // last argument tells start (1) from end (0), which matters only for linked series.
    on({navigation_start_message}, [this](shell_word* words, int count) {
        return count >= 3 ? OnUpdateIfSameSeriesOrLinked(words[2], 1) : 0;
    });
    on({navigation_end_message}, [this](shell_word* words, int count) {
        return count >= 3 ? OnUpdateIfSameSeriesOrLinked(words[2], 0) : 0;
    });
    // These act on the cell named in the third word, so the glass closes only if its own image is
    // affected, or its series when the global scope is the series.
    on({restore_magnify_window_level_message, invert_click_message, window_level_click_message},
       [this](shell_word* words, int count) { return count >= 3 ? OnCloseIfSameSeries(words[2]) : 0; });
}

magnify_glass_dialog_class::~magnify_glass_dialog_class() = default;

int32_t magnify_glass_dialog_class::glass_count() { return g_glass_count; }

int magnify_glass_dialog_class::OnCloseMagnifyGlass() {
    if (controller_->close_magnify_glass() != 0) {
        norva_log_error() << "magnify_glass_dialog_class::OnCloseMagnifyGlass" << ": could not close magnify glass"
                          << norva_log_eol;
        return -1;
    }
    return 0;
}

// Hands the glass's present size and centre to the controller. Call it after each move or resize
// and before a set-up, or the controller works from the old place. The centre is converted in
// place from screen to main window coordinates; without a window or a controller nothing is stored
// and the result is -1.
int magnify_glass_dialog_class::store_centre() {
    int32_t left = 0, top = 0, cx = 0, cy = 0, gw = 0, gh = 0;
    if (get_glass_geometry(left, top, cx, cy, gw, gh) != 0) return -1;
    image_controller_class* controller = the_image_controller();
    w::POINT centre{cx, cy};
    if (!controller || controller->screen_point_to_main_window(centre) != 0) return -1;
    controller_->set_glass_size(gw, gh);
    return controller_->set_screen_position(centre.x, centre.y);
}

int magnify_glass_dialog_class::OnZeltoExit() {
    if (OnCloseMagnifyGlass() == -1) {
        norva_log_error() << "magnify_glass_dialog_class::OnZeltoExit" << ": could not close magnify glass"
                          << norva_log_eol;
        return -1;
    }
    return 0;
}

int magnify_glass_dialog_class::OnRestoreWL() {
    // Without a glass cell there is no image to give values back to, which counts as success.
    if (!controller_->get_glass_cell()) return 0;
    if (controller_->restore_original_window_level_values() != 0) {
        norva_log_error() << "magnify_glass_dialog_class::OnRestoreWL"
                          << ": could not restore_window_level_values for magnify image" << norva_log_eol;
        return -1;
    }
    return 0;
}

// Rebuilds the glass at its present level after a layout or study change. A failed restore is
// logged but does not stop the rebuild; only a failed set-up gives -1.
int magnify_glass_dialog_class::OnUpdate() {
    if (!controller_->get_glass_cell()) return 0;
    // The window taken below is the image's own, not one levelled in the glass.
    if (controller_->restore_original_window_level_values() != 0)
        norva_log_error() << "magnify_glass_dialog_class::OnUpdate"
                          << ": could not restore_window_level_values for magnify image" << norva_log_eol;
    if (controller_->setup_magnify_image(controller_->get_level(), 1) != 0) {
        norva_log_error() << "magnify_glass_dialog_class::OnUpdate" << ": could not setup magnify image"
                          << norva_log_eol;
        return -1;
    }
    return 0;
}

// Closes the glass when the cell with this uid shows the same image, or, under series scope,
// another image of the same series. The uid is resolved before the glass is looked at, so an
// unknown uid gives -1 even when the glass has no cell.
int magnify_glass_dialog_class::OnCloseIfSameSeries(int32_t uid) {
    static const char name[] = "magnify_glass_dialog_class::OnCloseIfSameSeries";
    image_controller_class* controller = the_image_controller();
    widget_image_ref cell;
    if (!controller || controller->get_widget_image_by_uid(uid, nullptr, nullptr, cell) != 0) {
        norva_log_error() << name << ": could not get widget image by uid " << uid << norva_log_eol;
        return -1;
    }
    image_tree_ref touched;
    if (cell->get_associated_image(touched) != 0 || !touched) {
        norva_log_error() << name << ": could not get associated image" << norva_log_eol;
        return -1;
    }
    if (!controller_->get_glass_cell()) {
        norva_log_debug() << name << ": magnify widget image is null" << norva_log_eol;
        return 0;
    }
    const image_tree_ref mine = controller_->glass_image();
    if (!mine) {
        norva_log_error() << name << ": could not get associated image" << norva_log_eol;
        return -1;
    }
    // Identity of the tree node decides, and this test comes before the scope is read: a change to
    // the very image in the glass closes it under any scope.
    if (mine.get() == touched.get()) {
        norva_log_debug() << name << ": closing down something is touching the currently magged image"
                          << norva_log_eol;
        return OnCloseMagnifyGlass();
    }
    int32_t scope = 0;
    if (controller->get_global_scope(&scope) != 0) {
        norva_log_error() << name << ": could not get global scope" << norva_log_eol;
        return -1;
    }
    // Under any other scope a change to a neighbouring image does not reach the one in the glass,
    // so the glass stays open.
    if (scope != GLOBAL_SCOPE_SERIES) return 0;
    const series_tree_ref a = series_of(mine), b = series_of(touched);
    if (!a || !b) {
        norva_log_error() << name << ": could not get parent of image tree" << norva_log_eol;
        return -1;
    }
    if (a.get() != b.get()) return 0;
    norva_log_debug() << name << ": closing down something is touching the currently magged series" << norva_log_eol;
    return OnCloseMagnifyGlass();
}

// Keeps the glass in step while a series is paged. If the paged series is the one in the glass, it
// is restored and rebuilt at both ends of the step. Otherwise the glass reacts only when the paged
// series and the series beneath it both have linked navigation: restored at the start (step 1),
// rebuilt at the end (step 0).
int magnify_glass_dialog_class::OnUpdateIfSameSeriesOrLinked(int32_t uid, int32_t step) {
    static const char name[] = "magnify_glass_dialog_class::OnUpdateIfSameSeriesOrLinked";
    image_controller_class* controller = the_image_controller();
    widget_image_ref paged;
    int32_t paged_screen = 0;
    if (!controller || controller->get_widget_image_by_uid(uid, &paged_screen, nullptr, paged) != 0) {
        norva_log_error() << name << ": could not get widget image by uid " << uid << norva_log_eol;
        return -1;
    }
    image_tree_ref paged_image;
    if (paged->get_associated_image(paged_image) != 0 || !paged_image) {
        norva_log_error() << name << ": could not get associated image" << norva_log_eol;
        return -1;
    }
    const series_tree_ref paged_series = series_of(paged_image);
    if (!paged_series) {
        norva_log_error() << name << ": could not get parent of image tree" << norva_log_eol;
        return -1;
    }
    if (!controller_->get_glass_cell()) {
        norva_log_debug() << name << ": magnify widget image is null" << norva_log_eol;
        return 0;
    }
    const series_tree_ref mine = series_of(controller_->glass_image());
    if (!mine) {
        norva_log_error() << name << ": could not get parent of image tree" << norva_log_eol;
        return -1;
    }
    // Passes 0 for take_window, where OnUpdate passes 1. The caption follows the set-up because it
    // reads the level back from the controller.
    const auto rebuild = [&]() {
        if (controller_->setup_magnify_image(controller_->get_level(), 0) != 0) {
            norva_log_error() << name << ": could not setup magnify image" << norva_log_eol;
            return -1;
        }
        set_window_caption();
        return 0;
    };
    const auto restore = [&]() {
        if (controller_->restore_original_window_level_values() != 0) {
            norva_log_error() << name << ": could not restore_window_level_values for magnify image" << norva_log_eol;
            return -1;
        }
        return 0;
    };
    if (mine.get() == paged_series.get()) {
        // The restore must come first, while the controller still refers to the old image; if it
        // fails, no rebuild is tried. The step is not consulted on this path.
        if (restore() != 0) return -1;
        return rebuild();
    }
    widget_series_ref paged_widget, under_widget;
    if (paged->get_widget_series_parent(paged_widget) != 0 || !paged_widget) {
        norva_log_error() << name << ": could not get widget series" << norva_log_eol;
        return -1;
    }
    // The linked test concerns the cell now under the glass centre, looked up on the screen of the
    // paged cell, not the cell the glass was built from.
    int32_t left = 0, top = 0, cx = 0, cy = 0, gw = 0, gh = 0;
    get_glass_geometry(left, top, cx, cy, gw, gh);
    w::POINT centre{cx, cy};
    widget_image_ref under;
    if (controller->screen_point_to_main_window(centre) != 0 ||
        controller->get_current_widget_image_by_cursor_position(paged_screen, centre.x, centre.y, under) != 0) {
        norva_log_error() << name << ": could not get current widget image uid" << norva_log_eol;
        return -1;
    }
    if (under->get_widget_series_parent(under_widget) != 0 || !under_widget) {
        norva_log_error() << name << ": could not get widget series" << norva_log_eol;
        return -1;
    }
    // Both series must have linked navigation set to 1; if either has not, paging one does not
    // move the other and the glass is left as it is.
    if (paged_widget->get_linked_navigation() != 1 || under_widget->get_linked_navigation() != 1) return 0;
    return step ? restore() : rebuild();
}

// --- the window -----------------------------------------------------------------------------

magnify_glass_dialog_class_nt::magnify_glass_dialog_class_nt() {
    set_dialog_name("magnify_glass_dialog_class_nt");
    accelerators = w::LoadAccelerators(nullptr, w::MAKEINTRESOURCE(MAGNIFY_GLASS_ACCELERATORS));
}

magnify_glass_dialog_class_nt::~magnify_glass_dialog_class_nt() = default;

// The last call the window gets, so the object can free itself here. It must therefore have been
// made with new, and nobody else may delete it once its window exists.
void magnify_glass_dialog_class_nt::PostNcDestroy() {
    magnify_glass_dialog_class::PostNcDestroy();
    delete this;
}

w::BOOL magnify_glass_dialog_class_nt::OnInitDialog() {
    static const char name[] = "magnify_glass_dialog_class_nt::OnInitDialog";
    magnify_glass_dialog_class::OnInitDialog();
    norva_string_class caption;
    // A missing string leaves a placeholder caption instead of failing, so the dialog still opens.
    if (get_string_table().load_string(MAGNIFY_GLASS_CAPTION_STRING, caption) != 0) {
        norva_log_error() << name << ": unable to load Language resource string" << norva_log_eol;
        caption = "XXXXX";
    }
    SetWindowText(caption.text());
    // Registration waits until the window exists; DestroyWindow undoes it before the window goes,
    // so no router message arrives during the teardown.
    register_with_router();
    return 1;
}

w::BOOL magnify_glass_dialog_class_nt::DestroyWindow() {
    unregister_from_router();
    return magnify_glass_dialog_class::DestroyWindow();
}

w::BOOL magnify_glass_dialog_class_nt::PreTranslateMessage(w::MSG* msg) {
    // The glass's keys first: the dialog keyboard would take Page Up, Page
    // Down and Home as its own navigation and leave the level where it is.
    if (accelerators && m_hWnd && w::TranslateAccelerator(m_hWnd, accelerators, msg)) return 1;
    // Keys outside the accelerator table fall through to the ordinary dialog handling.
    return magnify_glass_dialog_class::PreTranslateMessage(msg);
}

// All results are in screen coordinates: left and top are the frame's corner, while the centre and
// size belong to the client area. The two differ by border and caption, so the centre is not the
// frame's middle. With a client origin at 108 and a width of 301, the centre is 108 + 150 = 258,
// the half pixel being dropped. Gives -1 and leaves the arguments alone without a window.
int magnify_glass_dialog_class_nt::get_glass_geometry(int32_t& left, int32_t& top, int32_t& centre_x,
                                                      int32_t& centre_y, int32_t& gw, int32_t& gh) {
    if (!m_hWnd) return -1;
    w::RECT window{};
    w::GetWindowRect(m_hWnd, &window);
    w::POINT origin{0, 0};
    w::ClientToScreen(m_hWnd, &origin);
    w::RECT client{};
    w::GetClientRect(m_hWnd, &client);
    left = window.left;
    top = window.top;
    // The client area's own size: the frame's right and bottom edges are
    // no picture.
    gw = client.right - client.left;
    gh = client.bottom - client.top;
    centre_x = origin.x + gw / 2;
    centre_y = origin.y + gh / 2;
    return 0;
}

// Writes the level into the caption and into window_data. A level of 2 shows as " (1 : 2.0000)"
// and is stored as "2.000000", which open_magnify_glass turns back into a number. It must follow
// each change of level, or the caption and the stored value lag behind.
int magnify_glass_dialog_class_nt::set_window_caption() {
    static const char name[] = "magnify_glass_dialog_class_nt::set_window_caption";
    norva_string_class text;
    if (get_string_table().load_string(MAGNIFY_GLASS_CAPTION_STRING, text) != 0) {
        norva_log_error() << name << ": unable to load Language resource string" << norva_log_eol;
        text = "XXXXX";
    }
    char number[64];
    std::snprintf(number, sizeof number, " (1 : %2.4f)", static_cast<double>(controller_->get_level()));
    text += number;
    norva_log_debug() << name << ": " << text.text() << norva_log_eol;
    if (m_hWnd) {
        SetWindowText(text.text());
        // The caption is drawn by the frame, which the text alone leaves.
        w::RedrawWindow(m_hWnd, nullptr, w::HRGN(), w::RDW_FRAME | w::RDW_INVALIDATE);
    }
    std::snprintf(number, sizeof number, "%f", static_cast<double>(controller_->get_level()));
    window_data = number;
    if (m_hWnd) update_window_position();
    return 0;
}

// Turns a point in the cell's canvas into screen coordinates, in place. Without a cell or a canvas
// window the point is left alone, so the caller then goes on with it as a screen point.
void MapImageWndCoordinates(const widget_image_ref& cell, w::POINT& point) {
    norva_ref_ptr<NTnorvaImageCanvas> canvas;
    if (cell && cell->get_image_display_widget(canvas) == 0 && canvas && canvas->m_hWnd)
        w::ClientToScreen(canvas->m_hWnd, &point);
    else
        norva_log_debug() << "MapImageWndCoordinates" << ": coordinates are being mapped" << norva_log_eol;
}

int magnify_glass_dialog_class_nt::setup_magnify_glass(int32_t x, int32_t y, float level,
                                                       const widget_image_ref& cell) {
    static const char name[] = "magnify_glass_dialog_class_nt::setup_magnify_glass";
    w::POINT point{x, y};
    MapImageWndCoordinates(cell, point);
    int32_t left = 0, top = 0, cx = 0, cy = 0, gw = 0, gh = 0;
    if (get_glass_geometry(left, top, cx, cy, gw, gh) != 0) return -1;
    // Moves the frame so that the client centre, not the corner, lands on the point. With the
    // frame at 100, the centre at 210 and the point at 500, the new left edge is 100 + 500 - 210 =
    // 390, which puts the centre at 500. The size is kept and the window becomes visible.
    w::SetWindowPos(m_hWnd, w::HWND_TOP, left + point.x - cx, top + point.y - cy, 0, 0,
                    w::SWP_NOSIZE | w::SWP_SHOWWINDOW);
    // Must follow the move, since it reads the centre from the window's actual place.
    if (store_centre() != 0) return -1;
    if (controller_->setup_magnify_image(level, 1) != 0) {
        norva_log_error() << name << ": could not setup magnify image" << norva_log_eol;
        return -1;
    }
    set_window_caption();
    get_glass_geometry(left, top, cx, cy, gw, gh);
    norva_log_info() << name << ": glass at " << cx << ", " << cy << " (" << gw << " x " << gh << ") level "
                     << controller_->get_level() << " format " << controller_->get_glass_screen_format()
                     << norva_log_eol;
    return 0;
}

// Hides the window, lets the controller finish with the image, then destroys the window. The
// object is deleted during DestroyWindow, so nothing after that call may touch a member, here or
// in a caller. A failed close in the controller does not keep the window open.
int magnify_glass_dialog_class_nt::OnCloseMagnifyGlass() {
    if (m_hWnd) ShowWindow(w::SW_HIDE);
    magnify_glass_dialog_class::OnCloseMagnifyGlass();
    norva_log_info() << "magnify_glass_dialog_class_nt::OnCloseMagnifyGlass" << ": glass closed" << norva_log_eol;
    // The object goes with its window (PostNcDestroy).
    if (m_hWnd) DestroyWindow();
    return 0;
}

int magnify_glass_dialog_class_nt::OnMouseWheelImage(int32_t delta) {
    if (controller_->OnMagnifyGlassMouseWheel(delta) != 0) {
        norva_log_error() << "magnify_glass_dialog_class_nt::OnMouseWheelImage" << ": error magnifying image"
                          << norva_log_eol;
        return -1;
    }
    set_window_caption();
    return 0;
}

// Turns a point in the glass's canvas into screen coordinates. On failure sx and sy keep their
// values, which lets the drag code pass its own fields directly.
int magnify_glass_dialog_class_nt::map_magnify_glass_coordinates(int32_t x, int32_t y, int32_t& sx, int32_t& sy) {
    norva_ref_ptr<NTnorvaImageCanvas> canvas;
    const widget_image_ref& cell = controller_->get_glass_cell();
    w::POINT p{x, y};
    if (!cell || cell->get_image_display_widget(canvas) != 0 || !canvas || !canvas->m_hWnd) return -1;
    w::ClientToScreen(canvas->m_hWnd, &p);
    sx = p.x;
    sy = p.y;
    return 0;
}

// Moves the glass to a new frame corner without resizing it, repaints what it uncovered and has
// the controller follow. Used both for middle button drags and for moves by the frame.
void magnify_glass_dialog_class_nt::move_glass_to(int32_t left, int32_t top) {
    static const char name[] = "magnify_glass_dialog_class_nt::move_glass_to";
    w::RECT old{};
    w::GetWindowRect(m_hWnd, &old);
    // The system neither repaints nor copies the old pixels: they show the image under the
    // previous place and would be wrong at the new one. The explicit redraws below replace that
    // work.
    w::SetWindowPos(m_hWnd, w::HWND(), left, top, 0, 0,
                    w::SWP_NOSIZE | w::SWP_NOZORDER | w::SWP_NOREDRAW | w::SWP_NOCOPYBITS | w::SWP_NOACTIVATE);
    w::RECT now{};
    w::GetWindowRect(m_hWnd, &now);
    // The glass shows what lies under it: the main window repaints where
    // it was, the glass where it is.
    w::RECT both{};
    w::UnionRect(&both, &old, &now);
    w::RedrawWindow(m_hWnd, nullptr, w::HRGN(), w::RDW_INVALIDATE | w::RDW_ERASE | w::RDW_ALLCHILDREN | w::RDW_ERASENOW);
    if (w::HWND owner = w::GetParent(m_hWnd)) {
        // The area just left is converted to the owner's client coordinates corner by corner,
        // since the window rectangle is in screen coordinates. UpdateWindow then paints it at
        // once, before the glass's image is worked out.
        w::POINT corner[2] = {{old.left, old.top}, {old.right, old.bottom}};
        w::ScreenToClient(owner, &corner[0]);
        w::ScreenToClient(owner, &corner[1]);
        w::RECT in_owner{corner[0].x, corner[0].y, corner[1].x, corner[1].y};
        w::InvalidateRect(owner, &in_owner, 1);
        w::UpdateWindow(owner);
    }
    // The controller reads its stored centre when it moves, so the new one has to be in place
    // first.
    store_centre();
    if (controller_->OnMagnifyGlassMove() != 0)
        norva_log_debug() << name << ": error moving magnify glass" << norva_log_eol;
    set_window_caption();
}

// Passes a pointer move inside the glass on to the image cell beneath it, as if the glass were not
// there. The point goes from glass canvas to screen, then to the lower canvas: screen x 640 over a
// canvas starting at 600 is sent as 40, with that cell's uid as the third word. If no cell lies
// there, nothing is sent.
void magnify_glass_dialog_class_nt::forward_move(const char* name, const shell_word* words) {
    int32_t sx = 0, sy = 0;
    image_controller_class* controller = the_image_controller();
    if (!controller || map_magnify_glass_coordinates(words[0], words[1], sx, sy) != 0) return;
    w::POINT main{sx, sy};
    int32_t screen = -1;
    widget_image_ref under;
    if (controller->screen_point_to_main_window(main) != 0 ||
        controller->get_screen_number_from_point(main.x, main.y, screen) != 0 ||
        controller->get_current_widget_image_by_cursor_position(screen, main.x, main.y, under) != 0) {
        norva_log_debug() << name << ": could not get current widget image uid" << norva_log_eol;
        return;
    }
    norva_ref_ptr<NTnorvaImageCanvas> canvas;
    if (under->get_image_display_widget(canvas) != 0 || !canvas || !canvas->m_hWnd) {
        norva_log_error() << name << ": error getting image display widget " << norva_log_eol;
        return;
    }
    w::POINT local{sx, sy};
    w::ScreenToClient(canvas->m_hWnd, &local);
    const shell_word moved[3] = {local.x, local.y, under->get_uid()};
    send_words(image_mouse_move_message, moved);
}

// Handles the mouse messages of the glass's canvas. The first two words are the pointer position
// in the canvas; fewer than three words are ignored, because forwarding reads three.
void magnify_glass_dialog_class_nt::canvas_message(w::UINT message, const shell_word* words, int count) {
    static const char name[] = "magnify_glass_dialog_class_nt::canvas_message";
    if (!words || count < 3) return;
    const int32_t mode = current_mode();
    switch (message) {
        case CANVAS_MBUTTON_DOWN:
            // The drag starts only if the point could be mapped, so last_drag_x and last_drag_y
            // are valid whenever dragging is 1. They hold screen coordinates, as the canvas itself
            // moves during the drag.
            if (map_magnify_glass_coordinates(words[0], words[1], last_drag_x, last_drag_y) == 0) dragging = 1;
            break;
        case CANVAS_MOUSE_MOVE: {
            // Comes before the drag test, so the cell beneath hears of the pointer in every mode,
            // dragging or not.
            forward_move(name, words);
            if (mode == MODE_GLASS_LEVEL || !dragging) break;
            int32_t sx = 0, sy = 0;
            if (map_magnify_glass_coordinates(words[0], words[1], sx, sy) != 0) break;
            // Moving the glass can bring another move message for a resting pointer; with no
            // change on screen there is nothing to do.
            if (sx == last_drag_x && sy == last_drag_y) break;
            w::RECT r{};
            w::GetWindowRect(m_hWnd, &r);
            // The frame moves by the same distance as the pointer: from 500 to 512 on screen gives
            // dx 12, and a left edge at 100 goes to 112.
            const int32_t dx = sx - last_drag_x, dy = sy - last_drag_y;
            move_glass_to(r.left + dx, r.top + dy);
            // The canvas moved with the pointer: the point is where it was.
            last_drag_x = sx;
            last_drag_y = sy;
            break;
        }
        case CANVAS_LBUTTON_UP:
            // The glass is treated first and the release forwarded after. If the glass's part
            // fails, the break leaves the switch and the release is not sent on.
            if (mode == MODE_WINDOW_LEVEL || mode == MODE_SCOUT || mode == MODE_CURSOR || mode == MODE_SCOUT_ZOOM) {
                if (controller_->perform_magnify_window_level_select() != 0) {
                    norva_log_error() << name << ": could not perform window leveling on magnifying glass"
                                      << norva_log_eol;
                    break;
                }
            } else if (mode == MODE_INVERT) {
                if (controller_->invert_magnify_glass() != 0) {
                    norva_log_error() << name << ": could not invert greyscale of magnify glass" << norva_log_eol;
                    break;
                }
            }
            send_words(image_left_up_message, words);
            break;
        case CANVAS_RBUTTON_UP:
            // Closing may delete this object, so the code after it only leaves the function.
            if (mode == MODE_GLASS_LEVEL)
                send_words(image_right_up_message, words);
            else
                OnCloseMagnifyGlass();
            break;
        case CANVAS_MBUTTON_UP:
            // The drag ends in any mode; forwarding the release depends on the mode.
            dragging = 0;
            if (mode == MODE_WINDOW_LEVEL_DRAG || mode == MODE_GLASS_LEVEL || mode == MODE_SCOUT_LEVEL)
                send_words(image_middle_up_message, words);
            break;
        case CANVAS_MOUSE_WHEEL: {
            // The wheel delta is the fifth word, so this message needs more words than the others.
            // The profile flag flips its sign: 120 becomes -120.
            if (count < 5) break;
            int32_t delta = words[4];
            const norva_ref_ptr<user_display_config_class> profile = current_user_profile();
            if (profile && profile->user_flags[USER_FLAG_INVERT_MOUSE_WHEEL]) delta = -delta;
            if (OnMouseWheelImage(delta) != 0)
                norva_log_error() << name << ": error magnifying image" << norva_log_eol;
            break;
        }
        default:
            break;
    }
}

// Runs once the size has settled. Fits the canvas to the client area, rebuilds the image if the
// size really changed, and stores position and level even when the glass has no cell yet.
int magnify_glass_dialog_class_nt::resize_magnify_glass() {
    static const char name[] = "magnify_glass_dialog_class_nt::resize_magnify_glass";
    if (controller_->get_glass_cell()) {
        // The old size must be read before store_centre, which overwrites it in the controller;
        // read later, the two would match and the rebuild would be skipped.
        int32_t old_w = 0, old_h = 0;
        controller_->get_glass_size(old_w, old_h);
        int32_t left = 0, top = 0, cx = 0, cy = 0, gw = 0, gh = 0;
        get_glass_geometry(left, top, cx, cy, gw, gh);
        // The canvas is a child window whose control id is the uid of the glass cell.
        if (w::HWND canvas = w::GetDlgItem(m_hWnd, controller_->get_glass_cell()->get_uid())) {
            w::SetWindowPos(canvas, w::HWND(), 0, 0, gw, gh, w::SWP_NOMOVE | w::SWP_NOZORDER | w::SWP_SHOWWINDOW);
        }
        store_centre();
        if (gw != old_w || gh != old_h) {
            if (controller_->setup_magnify_image(controller_->get_level(), 0) != 0) {
                norva_log_error() << name << ": error setting up magnify glass image" << norva_log_eol;
                return -1;
            }
            set_window_caption();
        }
    }
    char number[64];
    std::snprintf(number, sizeof number, "%f", static_cast<double>(controller_->get_level()));
    window_data = number;
    update_window_position();
    return 0;
}

w::LRESULT magnify_glass_dialog_class_nt::WindowProc(w::UINT message, w::WPARAM wp, w::LPARAM lp) {
    static const char name[] = "magnify_glass_dialog_class_nt::WindowProc";
    // The canvas sends its messages as a range of nine; wp carries a pointer to the words and lp
    // their count. They are handled here and do not reach the base class.
    if (message >= canvas_first_message && message <= canvas_first_message + 8) {
        canvas_message(message, reinterpret_cast<const shell_word*>(wp), static_cast<int>(lp));
        return 1;
    }
    switch (message) {
        case w::WM_MOVING: {
            const w::RECT* proposed = reinterpret_cast<const w::RECT*>(lp);
            w::RECT r{};
            w::GetWindowRect(m_hWnd, &r);
            // A proposed place equal to the present one is skipped, which saves a full repaint and
            // a new image.
            if (proposed && (proposed->left != r.left || proposed->top != r.top))
                move_glass_to(proposed->left, proposed->top);
            return 1;
        }
        case w::WM_SIZE: {
            image_controller_class* controller = the_image_controller();
            if (controller && controller->get_current_operating_mode() == MODE_GLASS_LEVEL &&
                controller->restore_base_operating_mode() != 0)
                norva_log_error() << name << ": Unable to reset to base operating mode" << norva_log_eol;
            const w::LRESULT result = magnify_glass_dialog_class::WindowProc(message, wp, lp);
            // Each size message restarts the timer, so a drag of the frame costs one rebuild,
            // after the delay has passed without a further change.
            w::KillTimer(m_hWnd, MAGNIFY_GLASS_RESIZE_TIMER);
            w::SetTimer(m_hWnd, MAGNIFY_GLASS_RESIZE_TIMER, MAGNIFY_GLASS_RESIZE_DELAY_MS, nullptr);
            return result;
        }
        case w::WM_TIMER:
            if (wp == MAGNIFY_GLASS_RESIZE_TIMER) {
                // Windows timers repeat until killed; stopping it first makes this a single shot.
                w::KillTimer(m_hWnd, MAGNIFY_GLASS_RESIZE_TIMER);
                if (resize_magnify_glass() != 0)
                    norva_log_error() << name << ": error resizing magnify glass" << norva_log_eol;
            }
            return magnify_glass_dialog_class::WindowProc(message, wp, lp);
        case w::WM_MOUSEWHEEL:
            if (current_mode() != MODE_WINDOW_LEVEL_DRAG) {
                // The delta is the signed high word of wp. A high word of 0xFF88 is -120; without
                // the 16-bit cast it would read as 65416 and turn a step back into a huge step
                // forward.
                const int16_t delta = static_cast<int16_t>((wp >> 16) & 0xFFFF);
                if (OnMouseWheelImage(delta) != 0)
                    norva_log_error() << name << ": error magnifying image" << norva_log_eol;
            }
            return magnify_glass_dialog_class::WindowProc(message, wp, lp);
        case w::WM_CLOSE:
            if (OnCloseMagnifyGlass() == -1)
                norva_log_error() << name << ": could not close magnify glass" << norva_log_eol;
            // The base class is not called: the object may already be gone, and the close has been
            // dealt with.
            return 0;
        case w::WM_PAINT: {
            w::PAINTSTRUCT ps{};
            // The BeginPaint and EndPaint pair marks the area as painted; without it Windows would
            // keep sending the paint message.
            w::HDC dc = w::BeginPaint(m_hWnd, &ps);
            w::RECT client{};
            w::GetClientRect(m_hWnd, &client);
            w::FillRect(dc, &client, static_cast<w::HBRUSH>(w::GetStockObject(w::BLACK_BRUSH)));
            w::EndPaint(m_hWnd, &ps);
            return 0;
        }
        case WM_NCMBUTTONUP_MESSAGE:
            // A drag begun in the canvas may end with the release over the frame, which the canvas
            // does not see; without this the glass would keep following the pointer.
            dragging = 0;
            return magnify_glass_dialog_class::WindowProc(message, wp, lp);
        case w::WM_COMMAND:
            // The command id is the low word. For accelerator keys the high word is 1, so
            // comparing the whole of wp would miss them.
            switch (wp & 0xFFFF) {
                case MAGNIFY_GLASS_STEP_OUT:
                    OnMouseWheelImage(-1);
                    return 0;
                case MAGNIFY_GLASS_STEP_IN:
                    OnMouseWheelImage(1);
                    return 0;
                case MAGNIFY_GLASS_HOME:
                    if (controller_->OnMagnifyGlassHome() != 0)
                        norva_log_error() << name << ": error magnifying image to minimum mag level" << norva_log_eol;
                    set_window_caption();
                    return 0;
                default:
                    break;
            }
            break;
        default:
            break;
    }
    return magnify_glass_dialog_class::WindowProc(message, wp, lp);
}

// Creates a glass centred on a point of the given cell and returns it, or null if the window could
// not be made. The window owns the object from then on, so the caller must not delete it and must
// not use it after a close. A failed set-up is only logged: the glass is still returned.
magnify_glass_dialog_class_nt* open_magnify_glass(port::afx::CWnd* parent, int32_t x, int32_t y,
                                                  const widget_image_ref& cell) {
    static const char name[] = "open_magnify_glass";
    magnify_glass_dialog_class_nt* glass = new magnify_glass_dialog_class_nt;
    if (!glass->Create(MAGNIFY_GLASS_TEMPLATE, parent)) {
        norva_log_error() << name << ": could not create magnify glass window" << norva_log_eol;
        delete glass;
        return nullptr;
    }
    float level = 0.0f;
    // The stored level is used only if a stored position was found; otherwise 0 is passed to the
    // set-up. Text that is not a number also gives 0.
    if (glass->set_stored_window_position() == 0) level = static_cast<float>(std::atof(glass->window_data.text()));
    if (glass->setup_magnify_glass(x, y, level, cell) != 0)
        norva_log_error() << name << ": could not setup magnify glass" << norva_log_eol;
    return glass;
}
