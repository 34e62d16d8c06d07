/*
 * Builds the controls of the thumbnail window, lays them out on each resize and turns slider and
 * button messages into calls on the thumbnail list. OnInitDialog must have attached the list
 * before layout or remove_selected does anything; until then both return at once. WindowProc
 * routes scrolling to set_slider_position, which sizes the thumbnails and records the step, and
 * passes what it does not consume to the base class.
 */
#include "tools/navigation/image_tray_dialog.h"

#include <algorithm>
#include <string>

#include "base/norva_log.h"
#include "shell/seam/display_station.h"
#include "shell/seam/string_table.h"

using namespace port::win;

image_tray_dialog_class::image_tray_dialog_class() : base_size(high_resolution_station_flag() ? 140 : 80) {}

BOOL image_tray_dialog_class::OnInitDialog() {
    static const char name[] = "image_tray_dialog_class::OnInitDialog";
    messaging_dialog_class::OnInitDialog();
    image_tray.SubclassDlgItem(IMAGE_TRAY_DIALOG_LIST, this);
    if (slider.SubclassDlgItem(IMAGE_TRAY_DIALOG_SLIDER, this)) {
        slider.SetRange(0, 2);
        slider.SetPos(1);
    }
    if (CWnd* remove = GetDlgItem(IMAGE_TRAY_DIALOG_REMOVE)) {
        norva_string_class text;
        if (get_string_table().load_string(718, text) != 0) {
            norva_log_error() << name << ": unable to load Language resource string" << norva_log_eol;
            text = "*Remove";
        }
        remove->SetWindowText(text.c_str());
    }
    RECT client{};
    GetClientRect(&client);
    layout(client.right, client.bottom);
    return TRUE;
}

// The list keeps its top edge and takes the height left above the button. With cy 400, list top
// 30, slider 26 and button 24, the list is 346 high and the button starts at 346 + 26 + 4 = 376,
// ending at 400.
void image_tray_dialog_class::layout(int cx, int cy) {
    if (!image_tray.m_hWnd) return;
    RECT list{}, s{}, b{};
    image_tray.GetWindowRect(&list);
    ScreenToClient(&list);
    int slider_h = 0, button_h = 0;
    if (slider.m_hWnd) {
        slider.GetWindowRect(&s);
        ScreenToClient(&s);
        slider_h = s.bottom - s.top;
    }
    CWnd* remove = GetDlgItem(IMAGE_TRAY_DIALOG_REMOVE);
    if (remove) {
        remove->GetWindowRect(&b);
        button_h = b.bottom - b.top;
    }
    const int list_h = std::max(0, static_cast<int>(cy - list.top - button_h));
    image_tray.MoveWindow(0, list.top, cx, list_h, TRUE);
    if (remove) remove->MoveWindow(0, list_h + slider_h + 4, cx, button_h, TRUE);
    if (slider.m_hWnd) slider.MoveWindow(s.left, s.top, cx, slider_h, TRUE);
}

void image_tray_dialog_class::set_slider_position(int32_t p) {
    p = std::max(0, std::min(2, p));
    if (slider.m_hWnd && slider.GetPos() != p) slider.SetPos(p);
    // The cast truncates: base 80 at p 1 gives 161 x 0.25 = 40.25, so 40; base 140 at p 0 gives
    // 35.25, so 35.
    const int32_t size = static_cast<int32_t>(((static_cast<double>(p) + 1.0) * base_size + 1.0) * 0.25);
    image_tray.set_image_list(size, 1);
    window_data = norva_string_class(std::to_string(p).c_str());
    update_window_position();
    if (image_tray.m_hWnd) image_tray.SendMessage(LVM_ARRANGE, LVA_ALIGNTOP, 0);
}

void image_tray_dialog_class::remove_selected() {
    if (!image_tray.m_hWnd) return;
    // Backwards, so that the indexes not yet visited stay valid.
    for (int i = image_tray.GetItemCount() - 1; i >= 0; --i)
        if (image_tray.GetItemState(i, LVIS_SELECTED) & LVIS_SELECTED) image_tray.remove_item(i);
}

LRESULT image_tray_dialog_class::WindowProc(UINT message, WPARAM w, LPARAM l) {
    switch (message) {
    case WM_SIZE: {
        const LRESULT r = messaging_dialog_class::WindowProc(message, w, l);
        layout(LOWORD(l), HIWORD(l));
        return r;
    }
    case WM_HSCROLL:
        if (slider.m_hWnd) set_slider_position(slider.GetPos());
        return 0;
    // The base class never sees the close, so the window stays until the owner's on_close acts.
    case WM_CLOSE:
        if (on_close) on_close();
        return 0;
    case WM_COMMAND:
        if (LOWORD(w) == IMAGE_TRAY_DIALOG_REMOVE) {
            remove_selected();
            return 0;
        }
        // Enter and Escape do nothing.
        if (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL) return 0;
        break;
    default: break;
    }
    return messaging_dialog_class::WindowProc(message, w, l);
}
