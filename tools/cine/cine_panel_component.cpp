/*
 * Gives one labelled control of a panel a common interface, whether a spin button, a trackbar or a
 * multislide does the work. Calls for position, range and trims switch on kind_, check that the
 * window still exists, and then send a message or call the control's own method. Values become
 * text through get_text, which the enhance and scaled classes replace with their own wording, and
 * the result goes to value_edit_. The state lives in the windows themselves, so with no live
 * window setters do nothing and position reads give 0.
 */
#include "tools/cine/cine_panel_component.h"

#include <cstdio>

#include "base/norva_log.h"
#include "port/controls/bar_controls.h"
#include "port/res/res.h"
#include "shell/seam/string_table.h"
#include "tools/cine/multislide.h"

using namespace port::win;

namespace {

// Positions come back in the low 16 bits of the controls' answers.
int low_word(LRESULT answer) { return int(int16_t(uint16_t(answer & 0xFFFF))); }

// Both halves are cut to 16 bits before joining, so a negative low part cannot spill into the high
// half: (-1, 2) gives 0x0002FFFF.
LPARAM make_long(int low, int high) { return LPARAM(uint32_t(uint16_t(low)) | (uint32_t(uint16_t(high)) << 16)); }

// A wrapper can outlive its window, so a non-null handle is not enough and IsWindow has the last
// word.
bool live(const port::afx::CWnd* w) { return w && w->m_hWnd && IsWindow(w->m_hWnd); }

void decimal(norva_string_class& out, int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    out = text;
}

}  // namespace

// Only the spin kind gets a spin button here. slider_ is not set in this list, and the slider
// branches stay idle while it is empty.
cine_panel_component_class::cine_panel_component_class(int kind)
    : kind_(kind),
      label_(new port::afx::CStatic),
      value_edit_(new port::afx::CEdit),
      spin_button_(kind == CINE_COMPONENT_SPIN ? new port::afx::CSpinButtonCtrl : nullptr),
      frame_static_(new port::afx::CStatic) {}

cine_panel_component_class::~cine_panel_component_class() = default;

bool cine_panel_component_class::slider_live() const { return live(slider_.get()); }
bool cine_panel_component_class::spin_live() const { return live(spin_button_.get()); }
// The kind test is what justifies the static_casts to CMultislide below: whoever fills slider_ for
// this kind must put a CMultislide in it.
bool cine_panel_component_class::multislide_live() const {
    return kind_ == CINE_COMPONENT_MULTISLIDE && slider_live();
}

void cine_panel_component_class::get_text(norva_string_class& out, int value) {
    static const char name[] = "cine_panel_component_class::get_text";
    if ((options_ & CINE_OPTION_ZERO_IS_ALL) && value == 0) {
        // A zero result means the load failed, so the fixed text stands in.
        if (get_string_table().load_string(CINE_ALL_STRING, out) != 0) {
            norva_log_error() << name << ": unable to load Language resource string" << norva_log_eol;
            out = "*All";
        }
        return;
    }
    decimal(out, value);
}

void cine_panel_enhance_component_class::get_text(norva_string_class& out, int value) {
    static const char* const levels[] = {"3L", "3M", "3H", "5L", "5M", "5H", "7L", "7M", "7H"};
    // Levels count from 1, so 4 picks index 3, "5L"; 0, negatives and values above 9 read "NO".
    out = value >= 1 && value <= 9 ? levels[value - 1] : "NO";
}

void cine_panel_scaled_component_class::get_text(norva_string_class& out, int value) {
    char text[32];
    // The control holds whole hundredths, and %g drops trailing zeros: 150 shows as "1.5".
    std::snprintf(text, sizeof text, "%g", double(float(value * 0.01)));
    out = text;
}

int cine_panel_component_class::get_position() {
    switch (kind_) {
    case CINE_COMPONENT_SPIN:
        return spin_live() ? low_word(spin_button_->SendMessage(UDM_GETPOS)) : 0;
    case CINE_COMPONENT_TRACKBAR:
        return slider_live() ? low_word(slider_->SendMessage(TBM_GETPOS)) : 0;
    case CINE_COMPONENT_MULTISLIDE:
        return multislide_live() ? static_cast<CMultislide*>(slider_.get())->get_position() : 0;
    default:
        return 0;
    }
}

void cine_panel_component_class::set_position(int value, int update_text) {
    switch (kind_) {
    case CINE_COMPONENT_SPIN:
        if (!spin_live()) return;
        spin_button_->SendMessage(UDM_SETPOS, 0, LPARAM(uint16_t(value & 0xFFFF)));
        break;
    case CINE_COMPONENT_TRACKBAR:
        if (!slider_live()) return;
        slider_->SendMessage(TBM_SETPOS, TRUE, LPARAM(value));
        break;
    case CINE_COMPONENT_MULTISLIDE:
        if (!multislide_live()) return;
        static_cast<CMultislide*>(slider_.get())->set_position(value);
        break;
    default:
        return;
    }
    // The text is made from the requested value, not read back from the control. Only exactly 1
    // updates it, and the dead-window returns above skip it.
    if (update_text == 1) {
        norva_string_class text;
        get_text(text, value);
        set_value_text(text.c_str());
    }
}

void cine_panel_component_class::set_position_float(double value, int update_text) {
    // Truncated toward zero; a value past int's reach goes to its end.
    int whole = value >= 2147483647.0 ? 2147483647 : value <= -2147483648.0 ? -2147483647 - 1 : value == value ? int(value) : 0;
    // Passing 0 keeps the whole-number text from being written, since the fraction is shown below:
    // 2.75 sets position 2 but displays "2.75". NaN fails value == value and becomes position 0.
    set_position(whole, 0);
    if (update_text == 1) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", value);
        set_value_text(text);
    }
}

// With no live control, low and high are left untouched, so callers should initialise them first.
void cine_panel_component_class::get_range(int* low, int* high) {
    switch (kind_) {
    case CINE_COMPONENT_SPIN:
        if (spin_live()) spin_button_->GetRange(*low, *high);
        break;
    case CINE_COMPONENT_TRACKBAR:
        if (slider_live()) slider_->GetRange(*low, *high);
        break;
    case CINE_COMPONENT_MULTISLIDE:
        if (multislide_live()) static_cast<CMultislide*>(slider_.get())->get_range(low, high);
        break;
    default:
        break;
    }
}

void cine_panel_component_class::set_range(int low, int high) {
    switch (kind_) {
    case CINE_COMPONENT_SPIN:
        // UDM_SETRANGE wants the maximum in the low word, hence the swapped arguments: 1 to 9 is
        // sent as 0x00010009.
        if (spin_live()) spin_button_->SendMessage(UDM_SETRANGE, 0, make_long(high, low));
        break;
    case CINE_COMPONENT_TRACKBAR:
        // FALSE suppresses the redraw; invalidate() can request one afterwards.
        if (slider_live()) slider_->SetRange(low, high, FALSE);
        break;
    case CINE_COMPONENT_MULTISLIDE:
        if (multislide_live()) static_cast<CMultislide*>(slider_.get())->set_range(low, high);
        break;
    default:
        break;
    }
}

// Returns 1 when both trims were written, or 0 with the outputs unchanged.
int cine_panel_component_class::get_trims(int* low, int* high) {
    if (!multislide_live()) return 0;
    auto* m = static_cast<CMultislide*>(slider_.get());
    *low = m->get_low_trim();
    *high = m->get_high_trim();
    return 1;
}

void cine_panel_component_class::set_selection(int a, int b) {
    if (kind_ == CINE_COMPONENT_TRACKBAR && slider_live()) {
        slider_->Invalidate();
        slider_->SendMessage(TBM_SETSEL, TRUE, make_long(a, b));
    } else if (multislide_live()) {
        auto* m = static_cast<CMultislide*>(slider_.get());
        m->set_low_trim(a);
        m->set_high_trim(b);
    }
}

void cine_panel_component_class::show_low_trim_tip() {
    if (multislide_live()) static_cast<CMultislide*>(slider_.get())->show_low_trim_tip();
}

void cine_panel_component_class::show_high_trim_tip() {
    if (multislide_live()) static_cast<CMultislide*>(slider_.get())->show_high_trim_tip();
}

void cine_panel_component_class::invalidate() {
    if ((kind_ == CINE_COMPONENT_TRACKBAR || kind_ == CINE_COMPONENT_MULTISLIDE) && slider_live())
        slider_->Invalidate(TRUE);
}

// Kinds without a slider are measured by their label instead.
int cine_panel_component_class::get_width() {
    RECT r{};
    if (kind_ == CINE_COMPONENT_TRACKBAR || kind_ == CINE_COMPONENT_MULTISLIDE) {
        if (!slider_live()) return 0;
        slider_->GetWindowRect(&r);
    } else {
        if (!live(label_.get())) return 0;
        label_->GetWindowRect(&r);
    }
    return r.right - r.left;
}

// The edit's text wins, even when empty or typed by the user; the slider position is used only
// when there is no live edit.
void cine_panel_component_class::get_value_text(norva_string_class& out) {
    if (live(value_edit_.get())) {
        port::afx::CString text;
        value_edit_->GetWindowText(text);
        out = static_cast<const char*>(text);
        return;
    }
    if (slider_live()) {
        decimal(out, low_word(slider_->SendMessage(TBM_GETPOS)));
        return;
    }
    out = "0";
}

void cine_panel_component_class::set_value_text(const char* text) {
    if (live(value_edit_.get())) value_edit_->SetWindowText(text ? text : "");
}

// Frees the bitmap but does not clear it from the label, which keeps the old handle. Call this
// only when the image is about to be replaced or the label destroyed.
void cine_panel_component_class::delete_label_bitmap() {
    if (!live(label_.get())) return;
    HBITMAP bitmap(static_cast<uint32_t>(label_->SendMessage(STM_GETIMAGE, IMAGE_BITMAP)));
    if (bitmap) DeleteObject(bitmap);
}
