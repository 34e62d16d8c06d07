/*
 * Shows facts about the image under the pointer in a status bar that has one row of panes per
 * screen. Messages enter at take_display_message, the data comes from a status_bar_source, free
 * functions turn it into text, and set_pane_text writes it to pane screen *
 * STATUS_PANES_PER_SCREEN + pane. layout_panes sets screens_, which limits the pane writes and the
 * loops over screens, so it has to run before text can appear. A refusal text overrides its pane
 * until it is dropped, and two flags, enabled and held, decide whether pixel values are shown.
 * Auto-hide only records the wanted state.
 */
#include "tools/main_window/status_bar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/norva_log.h"
#include "display/layout/layout_shell.h"
#include "port/gdi/gdi.h"
#include "port/ui/ui.h"
#include "resources/zeltog32/zeltog32.h"
#include "shell/seam/access_control.h"
#include "shell/seam/display_station.h"
#include "tools/main_window/feature_catalogue.h"

using namespace port::win;
using port::afx::CPoint;
using port::afx::CWnd;

namespace {

// Each row of fractions adds up to 1. The wide row gives more to pane 7 and takes it from the last
// two panes.
const float k_narrow[STATUS_PANES_PER_SCREEN] = {0.05f, 0.0125f, 0.05f, 0.0125f, 0.175f,
                                                 0.0125f, 0.0875f, 0.1f, 0.2f, 0.3f};
const float k_wide[STATUS_PANES_PER_SCREEN] = {0.05f, 0.0125f, 0.05f, 0.0125f, 0.175f,
                                               0.0125f, 0.0875f, 0.225f, 0.15f, 0.225f};
const COLORREF k_cyan = RGB(0, 255, 255);

// A picture of the graphics library on the face colour at its own size, or
// shrunk to a square of the room where it is larger: never stretched out of
// shape. Its size in size.
HBITMAP fitted_picture(int id, int room_width, int room_height, COLORREF face, SIZE& size) {
    // Tried at its own size first; the size is known only after loading.
    HBITMAP b = get_scaled_mapped_bitmap(id, 0, 0, k_cyan, face);
    BITMAP bm{};
    if (b && GetObject(b, sizeof bm, &bm) && bm.bmWidth <= room_width && bm.bmHeight <= room_height) {
        size = SIZE{bm.bmWidth, bm.bmHeight};
        return b;
    }
    if (b) DeleteObject(b);
    // At least one pixel, because a side of 0 would ask for the picture's own size again. A 20 by
    // 16 picture in a room of 30 by 12 is too high, so it is loaded again at 12 by 12.
    const int side = std::max(1, std::min(room_width, room_height));
    size = SIZE{side, side};
    return get_scaled_mapped_bitmap(id, side, side, k_cyan, face);
}
// The panes an image's information fills, in the order they are cleared.
const int32_t k_image_panes[] = {STATUS_PANE_PAGE, STATUS_PANE_LOSSY_AND_DESCRIPTION, STATUS_PANE_SERIES,
                                 STATUS_PANE_MAGNIFICATION, STATUS_PANE_CALIBRATION};

}  // namespace

// A width of exactly 800 still takes the narrow row, and so does 0, which the constructor passes
// when screen 0 cannot be read.
const float* status_pane_fractions(int32_t screen_width) { return screen_width > 800 ? k_wide : k_narrow; }

// An empty result means there is nothing to refuse, and show_refusal takes it that way.
norva_string_class status_refusal_text(int32_t mode) {
    static const char name[] = "status_refusal_text";
    const char* word = access_control_base_class::feature_of_mode(mode);
    if (!word) return norva_string_class();
    const int32_t button = access_control_base_class::rights_button_of_mode(mode);
    norva_string_class tool;
    // The catalogue ends at a row with button 0. A mode without a button skips the search. The
    // loop does not stop at a match, so the last matching row with a tooltip gives the name.
    for (const button_catalogue_row* r = feature_button_catalogue(); button && r->button_id; ++r)
        if (r->button_id == button && r->tooltip_string_ids[0]) display_load_string_or(name, r->tooltip_string_ids[0], "", tool);
    // Without a tool name the text begins "This tool: not granted to your privilege level".
    std::string text = tool.length() ? tool.text() : "This tool";
    text += ": not granted to your privilege level (right ";
    text += word;
    text += ")";
    return norva_string_class(text.c_str());
}

norva_string_class status_page_text(int32_t cells, int32_t total, int32_t position) {
    // A page without cells has no page number to tell.
    if (cells < 1) return norva_string_class();
    // The position counts from zero. With 4 cells, 10 images and position 5, image 6 lies on page
    // 2 (6 / 4 rounded up) of 3 (10 / 4 rounded up), giving "Pg: 2 of 3    Im: 6 of 10".
    const int32_t i = position + 1;
    char text[96];
    std::snprintf(text, sizeof text, "%s: %d of %d    %s: %d of %d", "Pg",
                  static_cast<int>(std::ceil(static_cast<double>(i) / cells)),
                  static_cast<int>(std::ceil(static_cast<double>(total) / cells)), "Im", i, total);
    return norva_string_class(text);
}

norva_string_class status_lossy_value(bool has_data_set, const char* cached, const char* attribute,
                                      const char* transfer_syntax) {
    // "00" stands when there is no data set, or when neither the cached value nor the attribute
    // gives one.
    norva_string_class value("00");
    if (has_data_set) {
        // A cached value that is not empty wins over the attribute and is taken as it is; only the
        // attribute is put in upper case.
        if (cached && *cached) {
            value = cached;
        } else if (attribute) {
            std::string upper(attribute);
            for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            value = upper.c_str();
        }
    }
    // A baseline or extended JPEG image lost detail whatever it says.
    if (!status_value_is_lossy(value.text()) && transfer_syntax &&
        (std::strcmp(transfer_syntax, "1.2.840.10008.1.2.4.50") == 0 ||
         std::strcmp(transfer_syntax, "1.2.840.10008.1.2.4.51") == 0))
        value = "01";
    return value;
}

bool status_value_is_lossy(const char* value) {
    if (!value) return false;
    // The number is read as well as the exact text, so "1" and " 1" also count as lossy, while
    // "00", "10" and an empty text do not.
    return std::strcmp(value, "01") == 0 || std::atoi(value) == 1;
}

norva_string_class status_note_and_description(const char* lossy_value, const char* derivation,
                                               const char* description) {
    norva_string_class text;
    // The derivation text is the preferred note, and the fixed words replace it when it is null or
    // empty. The description follows directly, without a separator.
    if (status_value_is_lossy(lossy_value)) text = derivation && *derivation ? derivation : "LOSSY COMPRESSED";
    text += description ? description : "";
    return text;
}

void status_pixel_texts(int32_t value, const char* unit, norva_string_class& pane, norva_string_class& floating) {
    // Stays empty for a null or unknown unit, so such a value is not shown as a number.
    char text[48] = "";
    // OD values arrive in thousandths: 1234 becomes "1.234 (OD)". HU values are whole numbers: -50
    // becomes "-50 (HU)".
    if (unit && std::strcmp(unit, "OD") == 0)
        std::snprintf(text, sizeof text, "%4.3f (OD)", value * 0.001);
    else if (unit && std::strcmp(unit, "OTHER") == 0)
        std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
    else if (unit && std::strcmp(unit, "HU") == 0)
        std::snprintf(text, sizeof text, "%d (HU)", static_cast<int>(value));
    pane = text;
    // The floating text is a blank rather than empty, so the length test in show_pixel_value still
    // passes for an unknown unit.
    floating = text[0] ? text : " ";
}

// --- the bar -------------------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CDlgStatusBar, port::afx::CStatusBar)
    ON_WM_CREATE()
    ON_WM_MOUSEMOVE()
    ON_MESSAGE(WM_NCMOUSEMOVE, &CDlgStatusBar::OnNcMouseMove)
    ON_WM_TIMER()
    ON_WM_LBUTTONUP()
    ON_WM_MOVE()
END_MESSAGE_MAP()

CDlgStatusBar::CDlgStatusBar() {
    screen_rectangle screen0;
    // Screen 0 alone decides the fractions for all screens, and they are chosen once here;
    // layout_panes does not choose again.
    const int32_t width = get_display_station().get_screen(0, screen0) == 0 ? screen0.width : 0;
    std::memcpy(fractions_, status_pane_fractions(width), sizeof fractions_);
    for (auto& row : bitmaps_)
        for (HBITMAP& b : row) b = HBITMAP();
}

// Child windows and bitmaps go while the bar's own window still exists.
CDlgStatusBar::~CDlgStatusBar() {
    if (pixel_window_ && pixel_window_->m_hWnd) pixel_window_->DestroyWindow();
    destroy_pictures();
    if (m_hWnd) DestroyWindow();
}

// Without a source of its own the bar reads from the controller's.
status_bar_source& CDlgStatusBar::source() const { return source_ ? *source_ : controller_status_source(); }

// Covers all possible screens, not just screens_, so a layout with fewer screens leaves no
// pictures behind. The controls are destroyed before the bitmaps they show are deleted. Handles
// and tips are reset, so a second call does no harm.
void CDlgStatusBar::destroy_pictures() {
    for (int32_t s = 0; s < STATUS_MAX_SCREENS; ++s) {
        for (int k = 0; k < 2; ++k) {
            if (tips_[s][k] && tips_[s][k]->m_hWnd) tips_[s][k]->DestroyWindow();
            tips_[s][k].reset();
            if (indicators_[s][k].m_hWnd) indicators_[s][k].DestroyWindow();
        }
        for (CWnd& label : labels_[s])
            if (label.m_hWnd) label.DestroyWindow();
        for (HBITMAP& b : bitmaps_[s])
            if (b) {
                DeleteObject(b);
                b = HBITMAP();
            }
    }
}

int CDlgStatusBar::OnCreate(CREATESTRUCT* cs) {
    // The popup is made once and kept if the bar's window is created again. A failed Create is not
    // reported here, which is why each use of the popup checks its m_hWnd.
    if (!pixel_window_) {
        pixel_window_.reset(new pixel_value_popup_class_nt(this));
        pixel_window_->Create(STATUS_PIXEL_WINDOW_TEMPLATE, this);
    }
    return port::afx::CStatusBar::OnCreate(cs);
}

int CDlgStatusBar::layout_panes(int32_t screens) {
    static const char name[] = "CDlgStatusBar::layout_panes";
    if (!m_hWnd) return -1;
    // The limit is the size of the per-screen arrays for bitmaps, tips and controls.
    if (screens < 1 || screens > STATUS_MAX_SCREENS) {
        norva_log_error() << name << ": cannot lay out " << screens << " screens, at most " << STATUS_MAX_SCREENS
                          << norva_log_eol;
        return -1;
    }
    int horizontal = 0, vertical = 0, spacing = 0;
    GetStatusBarCtrl().GetBorders(horizontal, vertical, spacing);
    RECT client{};
    GetClientRect(&client);
    // The width of one screen's share, less room for the gaps between its panes. With ten panes
    // and a spacing of 2, a client 1920 wide on one screen leaves 1920 - 38 = 1882.
    const int available =
        (client.right - client.left) / screens - static_cast<int>((STATUS_PANES_PER_SCREEN - 0.5) * spacing * 2);
    screens_ = screens;
    // Empty panes first; each takes its index as identifier below.
    std::vector<UINT> ids(static_cast<size_t>(screens * STATUS_PANES_PER_SCREEN), 0);
    SetIndicators(ids.data(), static_cast<int>(ids.size()));
    for (int32_t s = 0; s < screens; ++s) {
        int used = 0;
        for (int32_t p = 0; p < STATUS_PANES_PER_SCREEN; ++p) {
            int width = static_cast<int>(available * fractions_[p]);
            // The last pane takes what is left over, which absorbs the rounding of the others and
            // the 4 pixels counted for each of them.
            if (p == STATUS_PANES_PER_SCREEN - 1) width = available - used;
            used += width + 4;
            const int index = s * STATUS_PANES_PER_SCREEN + p;
            // A negative width can come from a very narrow bar and is cut to 0.
            SetPaneInfo(index, static_cast<UINT>(index), 0, width < 0 ? 0 : width);
        }
    }
    // The pictures of an earlier layout make way for this one's.
    destroy_pictures();
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    for (int32_t s = 0; s < screens; ++s) {
        RECT pane{};
        GetItemRect(s * STATUS_PANES_PER_SCREEN, &pane);
        const int pane_width = pane.right - pane.left;
        // Two pixels stay free above and below, and each picture may take at most half the pane,
        // so that both fit side by side. A pane 60 wide and 24 high gives a room of 20, with the
        // second picture starting 32 pixels from the left.
        int room = pane.bottom - pane.top - 4;
        if (room > pane_width / 2) room = pane_width / 2;
        for (int k = 0; k < 2; ++k) {
            SIZE size{};
            HBITMAP b = fitted_picture(STATUS_INDICATOR_RETRIEVAL_BITMAP + k, room, room, face, size);
            bitmaps_[s][k] = b;
            CWnd& picture = indicators_[s][k];
            // Created without WS_VISIBLE, so the indicator stays hidden until show_indicator.
            // SS_NOTIFY lets the static control receive the mouse, which its tip needs. The
            // identifiers are 100 and 101 on screen 0, 200 and 201 on screen 1.
            picture.CreateEx(0, "STATIC", "", WS_CHILD | SS_BITMAP | SS_NOTIFY,
                             pane.left + k * (pane_width / 2) + 2, pane.top + 2, size.cx, size.cy, m_hWnd,
                             HMENU(static_cast<uintptr_t>(100 * (s + 1) + k)));
            picture.SendMessage(STM_SETIMAGE, IMAGE_BITMAP, static_cast<LPARAM>(b.id()));
            tips_[s][k].reset(new port::afx::CToolTipCtrl);
            tips_[s][k]->Create(this, TTS_ALWAYSTIP);
            // The tool is registered now with a blank text, because show_indicator only updates
            // the text of an existing tool. The tip stays inactive as long as its picture is
            // hidden.
            tips_[s][k]->AddTool(&picture, " ");
            tips_[s][k]->Activate(FALSE);
        }
        for (int k = 0; k < 3; ++k) {
            RECT r{};
            // The three labels go into panes 1, 3 and 5, each in front of the pane it names.
            GetItemRect(s * STATUS_PANES_PER_SCREEN + 1 + 2 * k, &r);
            // Centred in its pane.
            SIZE size{};
            HBITMAP b = fitted_picture(STATUS_LABEL_FIRST_BITMAP + k, r.right - r.left, r.bottom - r.top, face, size);
            // The first two places hold the indicators, so the labels' bitmaps start at 2.
            bitmaps_[s][2 + k] = b;
            CWnd& label = labels_[s][k];
            label.CreateEx(0, "STATIC", "", WS_CHILD | WS_VISIBLE | SS_BITMAP,
                           (r.left + r.right - size.cx) / 2, (r.top + r.bottom - size.cy) / 2, size.cx, size.cy, m_hWnd,
                           HMENU(static_cast<uintptr_t>(65535)));
            label.SendMessage(STM_SETIMAGE, IMAGE_BITMAP, static_cast<LPARAM>(b.id()));
        }
    }
    return 0;
}

void CDlgStatusBar::set_pane_text(const char* text, int32_t pane, int32_t screen) {
    // Calls before the window exists, or for a screen or pane outside the layout, are dropped
    // without a message.
    if (!m_hWnd || screen < 0 || screen >= screens_ || pane < 0 || pane >= STATUS_PANES_PER_SCREEN) return;
    // A refusal outlasts the image texts that follow the pointer.
    if (pane == STATUS_PANE_LOSSY_AND_DESCRIPTION && refusal_.length() > 0) text = refusal_.text();
    // Panes are numbered straight through all screens: with ten panes each, pane 3 of screen 1 is
    // 13.
    SetPaneText(screen * STATUS_PANES_PER_SCREEN + pane, text ? text : "", TRUE);
}

void CDlgStatusBar::show_refusal(int32_t mode) {
    refusal_ = status_refusal_text(mode);
    // A mode without a refusal text clears an earlier refusal, but the panes are not rewritten
    // here.
    if (refusal_.length() == 0) return;
    // The empty text is replaced by the refusal inside set_pane_text.
    for (int32_t s = 0; s < screens_; ++s) set_pane_text("", STATUS_PANE_LOSSY_AND_DESCRIPTION, s);
}

void CDlgStatusBar::drop_refusal() {
    if (refusal_.length() == 0) return;
    // Cleared before the panes are written, otherwise set_pane_text would put the refusal back.
    refusal_.clear();
    for (int32_t s = 0; s < screens_; ++s) set_pane_text("", STATUS_PANE_LOSSY_AND_DESCRIPTION, s);
}

norva_string_class CDlgStatusBar::pane_text(int32_t pane, int32_t screen) const {
    if (!m_hWnd || screen < 0 || screen >= screens_) return norva_string_class();
    return norva_string_class(GetPaneText(screen * STATUS_PANES_PER_SCREEN + pane).GetString());
}

// While a refusal stands, the description pane shows it even after this call.
int CDlgStatusBar::clear_image_panes() {
    for (int32_t s = 0; s < screens_; ++s)
        for (int32_t p : k_image_panes) set_pane_text("", p, s);
    return 0;
}

int CDlgStatusBar::clear_pixel_value_pane() {
    for (int32_t s = 0; s < screens_; ++s) set_pane_text("", STATUS_PANE_PIXEL_VALUE, s);
    return 0;
}

int CDlgStatusBar::show_indicator(int32_t kind, const char* text) {
    // Two indicators exist for each screen, 0 and 1; another kind is refused before it is used as
    // an index.
    if (kind < 0 || kind > 1) return -1;
    for (int32_t s = 0; s < screens_; ++s) {
        if (!tips_[s][kind] || !indicators_[s][kind].m_hWnd) continue;
        // The text is set before the tip is activated, so an old text does not appear.
        tips_[s][kind]->UpdateTipText(text ? text : "", &indicators_[s][kind]);
        tips_[s][kind]->Activate(TRUE);
        indicators_[s][kind].ShowWindow(SW_SHOW);
    }
    return 0;
}

int CDlgStatusBar::hide_indicator(int32_t kind) {
    if (kind < 0 || kind > 1) return -1;
    for (int32_t s = 0; s < screens_; ++s) {
        if (!tips_[s][kind] || !indicators_[s][kind].m_hWnd) continue;
        indicators_[s][kind].ShowWindow(SW_HIDE);
        tips_[s][kind]->Activate(FALSE);
    }
    return 0;
}

int CDlgStatusBar::show_image_and_page_number(int32_t canvas) {
    static const char name[] = "CDlgStatusBar::show_image_and_page_number";
    status_image_info info;
    // On failure the panes keep what they show; only the return value tells the caller.
    if (source().read_image(canvas, info) != 0) {
        norva_log_debug() << name << ": could not get widget image" << norva_log_eol;
        return -1;
    }
    const int32_t screen = info.screen;
    if (screen < 0 || screen >= screens_) return 0;
    // The pointer is over one screen only, so the image texts on the other screens are out of
    // date.
    for (int32_t s = 0; s < screens_; ++s)
        if (s != screen)
            for (int32_t p : k_image_panes) set_pane_text("", p, s);
    if (!info.has_image) {
        for (int32_t p : {STATUS_PANE_PAGE, STATUS_PANE_LOSSY_AND_DESCRIPTION, STATUS_PANE_MAGNIFICATION,
                          STATUS_PANE_CALIBRATION})
            set_pane_text("", p, screen);
        return 0;
    }
    set_pane_text(status_note_and_description(info.lossy_value.text(), info.derivation.text(),
                                              info.series_description.text())
                      .text(),
                  STATUS_PANE_LOSSY_AND_DESCRIPTION, screen);
    // Pane 8: the series label.
    std::string eight;
    norva_string_class word;
    if (info.extended_format) {
        display_load_string_or(name, 2674, "Projection", word);
        eight += word.text();
        eight += " - ";
    }
    // -1 marks a clone, which has no series number. Otherwise the position counts from zero:
    // position 2 of 7 gives "Series: #3 / Total 7" with the default words.
    if (info.series_position == -1) {
        display_load_string_or(name, 5237, "Clone", word);
        eight += word.text();
    } else {
        display_load_string_or(name, 568, "Series", word);
        eight += word.text();
        eight += ": #" + std::to_string(info.series_position + 1);
        // The total is left out when it is unknown (negative) and for the extended format, which
        // reads "Projection - Series: #3".
        if (info.series_count >= 0 && !info.extended_format) {
            display_load_string_or(name, 732, "Total", word);
            eight += " / ";
            eight += word.text();
            eight += " " + std::to_string(info.series_count);
        }
    }
    set_pane_text(eight.c_str(), STATUS_PANE_SERIES, screen);
    set_pane_text(status_page_text(info.cells_per_page, info.images_in_series, info.image_position).text(),
                  STATUS_PANE_PAGE, screen);
    if (info.has_magnification) {
        char text[32];
        std::snprintf(text, sizeof text, "%.3f", info.magnification);
        set_pane_text(text, STATUS_PANE_MAGNIFICATION, screen);
    } else {
        norva_log_debug() << name << ": error getting current mag level for status bar" << norva_log_eol;
        set_pane_text("", STATUS_PANE_MAGNIFICATION, screen);
    }
    set_pane_text(info.calibration.text(), STATUS_PANE_CALIBRATION, screen);
    return 0;
}

// Any result but 0 means no canvas, so a source that does not override this makes
// show_under_pointer clear the panes.
int status_bar_source::canvas_under_pointer(int32_t&, int32_t&, int32_t&) { return -1; }

int CDlgStatusBar::show_under_pointer() {
    int32_t x = 0, y = 0, canvas = 0;
    // With no canvas under the pointer, old values would belong to nothing, so the panes are
    // emptied and the popup is hidden. That counts as success.
    if (source().canvas_under_pointer(x, y, canvas) != 0) {
        clear_pixel_value_pane();
        clear_image_panes();
        if (pixel_window_ && pixel_window_->m_hWnd) pixel_window_->ShowWindow(SW_HIDE);
        return 0;
    }
    const int shown = show_image_and_page_number(canvas);
    // A failed pixel value turns the result into -1; otherwise the result of the image texts is
    // returned.
    if (enabled == 1 && show_pixel_value(x, y, canvas) != 0) return -1;
    return shown;
}

int CDlgStatusBar::show_pixel_value(int32_t x, int32_t y, int32_t canvas) {
    static const char name[] = "CDlgStatusBar::show_pixel_value";
    if (enabled != 1) return 0;
    status_image_info info;
    if (source().read_image(canvas, info) != 0) {
        norva_log_debug() << name << ": could not get widget image.  Clearing pixel value pane in status bar"
                          << norva_log_eol;
        // A failed read may leave no valid screen in info; a negative one is replaced by screen 0.
        set_pane_text("", STATUS_PANE_PIXEL_VALUE, info.screen < 0 ? 0 : info.screen);
        return -1;
    }
    const int32_t screen = info.screen;
    // Done before the range check, so a screen outside the layout still clears the value
    // everywhere.
    for (int32_t s = 0; s < screens_; ++s)
        if (s != screen) set_pane_text("", STATUS_PANE_PIXEL_VALUE, s);
    if (screen < 0 || screen >= screens_) return 0;
    if (!info.has_image) {
        set_pane_text("", STATUS_PANE_PIXEL_VALUE, screen);
        return 0;
    }
    // Only the first four characters count, so MONOCHROME1 and MONOCHROME2 both pass. For other
    // images no value is asked for.
    if (std::strncmp(info.photometric.text(), "MONO", 4) != 0) return 0;
    int32_t value = 0;
    norva_string_class unit;
    if (source().true_pixel_value(x, y, canvas, value, unit) != 0) {
        norva_log_debug() << name << ": could not get true pixel value.  Clearing pixel value pane." << norva_log_eol;
        set_pane_text("", STATUS_PANE_PIXEL_VALUE, screen);
        return -1;
    }
    norva_string_class pane, floating;
    status_pixel_texts(value, unit.text(), pane, floating);
    if (pixel_window_ && pixel_window_->m_hWnd) {
        if (source().pixel_overlay_state() == 1 && floating.length() != 0) {
            pixel_window_->show_text(floating.text());
            // Shown without activation, so the popup does not take the focus from the window being
            // used.
            pixel_window_->ShowWindow(SW_SHOWNA);
        } else {
            pixel_window_->ShowWindow(SW_HIDE);
        }
    }
    set_pane_text(pane.text(), STATUS_PANE_PIXEL_VALUE, screen);
    return 0;
}

void CDlgStatusBar::suspend_pixel_value(int32_t flag) {
    // A suspend with flag 1 sets a hold that only a resume with flag 1 lifts. After suspend(1) and
    // suspend(0), resume(0) changes nothing and resume(1) switches the values on again.
    if (flag == 1) held = 1;
    enabled = 0;
    clear_pixel_value_pane();
    if (pixel_window_ && pixel_window_->m_hWnd) pixel_window_->ShowWindow(SW_HIDE);
}

void CDlgStatusBar::resume_pixel_value(int32_t flag) {
    const int32_t overlay = source().pixel_overlay_state();
    if (held == 1) {
        // Returns before enabled is set, so the value stays off while the hold lasts.
        if (flag != 1) return;
        held = 0;
    }
    enabled = 1;
    if (overlay == 1 && pixel_window_ && pixel_window_->m_hWnd) {
        port::afx::CString text;
        pixel_window_->GetDlgItemText(STATUS_PIXEL_WINDOW_TEXT, text);
        // An empty popup is not brought back; it appears again with its next text.
        if (!text.IsEmpty()) pixel_window_->ShowWindow(SW_SHOWNA);
    }
    // What lies under the pointer may have changed while the value was held.
    show_under_pointer();
}

// --- auto-hide -----------------------------------------------------------------------------------------------

void CDlgStatusBar::apply_request(int32_t shown) {
    // Only notes the wanted state; the window itself is not moved here. Clearing moving lets
    // OnMove take the next position.
    requested_shown = shown;
    moving = 0;
}

int CDlgStatusBar::set_auto_hide(int32_t flag) {
    // The first call always goes through, even if the flag equals the value already stored; later
    // calls with the same flag do nothing.
    if (auto_hide_set_ && flag == auto_hide) return 0;
    auto_hide_set_ = true;
    auto_hide = flag;
    // Without a window there can be no timer, so only the flag is kept.
    if (!m_hWnd) return 0;
    if (flag == 1) {
        apply_request(0);
        SetTimer(STATUS_AUTO_HIDE_TIMER, STATUS_AUTO_HIDE_PERIOD, nullptr);
    } else {
        apply_request(1);
        KillTimer(STATUS_AUTO_HIDE_TIMER);
    }
    return 0;
}

void CDlgStatusBar::OnMouseMove(UINT, CPoint) {
    if (auto_hide != 1 || pinned) return;
    if (!requested_shown) apply_request(1);
    // Setting the same timer again restarts its period, so the bar is not hidden while the pointer
    // keeps moving over it.
    SetTimer(STATUS_AUTO_HIDE_TIMER, STATUS_AUTO_HIDE_PERIOD, nullptr);
}

LRESULT CDlgStatusBar::OnNcMouseMove(WPARAM, LPARAM) {
    // Movement over the bar's border counts like movement inside it. The position is not used, so
    // zeros will do.
    OnMouseMove(0, CPoint(0, 0));
    return 0;
}

void CDlgStatusBar::OnTimer(UINT_PTR id) {
    if (id == STATUS_AUTO_HIDE_TIMER) {
        POINT cursor{};
        GetCursorPos(&cursor);
        RECT r{};
        GetWindowRect(&r);
        // Both the cursor and the rectangle are in screen coordinates. While the pointer rests on
        // the bar the timer keeps running and asks again each period; once it has left, the bar is
        // asked to hide and the timer ends.
        if (!PtInRect(&r, cursor)) {
            KillTimer(STATUS_AUTO_HIDE_TIMER);
            apply_request(0);
        }
    }
    port::afx::CStatusBar::OnTimer(id);
}

void CDlgStatusBar::OnLButtonUp(UINT, CPoint) {
    if (auto_hide != 1) return;
    // A click pins the bar, the next one frees it. Pinning stops the timer, so the bar stays
    // shown. After unpinning, the next mouse move starts the timer again.
    pinned = pinned ? 0 : 1;
    if (pinned) {
        KillTimer(STATUS_AUTO_HIDE_TIMER);
        apply_request(1);
    }
}

void CDlgStatusBar::OnMove(int, int) {
    if (moving) return;
    GetWindowRect(&moved_rect);
    // Four fifths down the bar: a bar from 1000 to 1030 gives 1000 + 24 = 1024.
    hidden_top = moved_rect.top + static_cast<int32_t>(0.8 * (moved_rect.bottom - moved_rect.top));
    if (auto_hide == 1) apply_request(requested_shown);
}

// --- the display's messages ----------------------------------------------------------------------------------

LRESULT CDlgStatusBar::take_display_message(uint32_t message, const shell_word* words, int count) {
    // A missing word or a null list reads as 0. For a resume that means flag 0, which does not
    // lift a hold.
    const auto word = [&](int i) { return words && i < count ? static_cast<int32_t>(words[i]) : 0; };
    switch (message) {
        case image_mouse_move_message:
            show_image_and_page_number(word(2));
            // These words carry the pointer's position and canvas, so the source need not be asked
            // where the pointer is.
            if (enabled == 1) show_pixel_value(word(0), word(1), word(2));
            return 0;
        case image_mouse_wheel_message:
            show_image_and_page_number(word(2));
            return 0;
        // The words name where a change started, which need not be where
        // the pointer is now (a page by its keys or bar, a layout, a window).
        case navigation_end_message:
        case format_change_end_message:
        case auto_format_change_end_message:
        case study_positions_changed_message:
        case series_rearrange_end_message:
        case window_level_ended_message:
            show_under_pointer();
            return 0;
        case wheel_navigation_on_message:
        case image_tracking_resume_message:
            resume_pixel_value(word(0));
            return 1;
        case wheel_navigation_off_message:
        case image_tracking_suspend_message:
            suspend_pixel_value(word(0));
            return 1;
        case cleanup_for_exit_message:
            // Cleared before the loop, or set_pane_text would write the refusal into the
            // description pane instead of emptying it.
            refusal_.clear();
            for (int32_t s = 0; s < screens_; ++s)
                for (int32_t p : {STATUS_PANE_PIXEL_VALUE, STATUS_PANE_PAGE, STATUS_PANE_LOSSY_AND_DESCRIPTION,
                                  STATUS_PANE_SERIES, STATUS_PANE_CALIBRATION})
                    set_pane_text("", p, s);
            if (pixel_window_ && pixel_window_->m_hWnd) pixel_window_->ShowWindow(SW_HIDE);
            source().clear_pixel_overlay_state();
            hide_indicator(1);
            return 1;
        case image_panes_clear_message:
            clear_pixel_value_pane();
            clear_image_panes();
            if (pixel_window_ && pixel_window_->m_hWnd) pixel_window_->ShowWindow(SW_HIDE);
            return 1;
        case mode_refused_message:
            show_refusal(word(0));
            return 1;
        case operating_mode_changed_message:
            // A refusal lasts until the mode changes, a patient change ends or the display is
            // cleaned up for exit.
            drop_refusal();
            return 0;
        case patient_change_end_message: {
            drop_refusal();
            norva_string_class snapshot;
            // Here a true result means there is a snapshot, unlike the source's read calls, which
            // return 0 on success. Its text becomes the tip of indicator 1.
            if (source().current_snapshot(snapshot))
                show_indicator(1, snapshot.text());
            else
                hide_indicator(1);
            return 1;
        }
        // Tells the caller that the message is not one the bar handles.
        default: return -1;
    }
}
