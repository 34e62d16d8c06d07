/*
 * Asks, in a modal dialog, for a snapshot's name, contents and lifetime. ask_snapshot_options
 * hands the caller's values to the constructor, OnInitDialog puts them into the controls, and OnOK
 * reads them back into the public members, which are copied out only after OK. The day count is
 * judged before anything is stored, and a refused count keeps the dialog open. A non-zero rond
 * takes the days out of the whole exchange.
 */
#include "tools/dialogs/snapshot_options_dialog.h"

#include <cstdlib>
#include <string>

#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "display/controller/snapshots.h"
#include "shell/seam/message_box.h"
#include "shell/seam/string_table.h"

using namespace port::win;

namespace {
// An empty string in the table counts as missing, so a label is not left blank while the fallback
// has text.
norva_string_class text_of(uint32_t id, const char* fallback) {
    norva_string_class text;
    if (get_string_table().load_string(id, text) != 0 || !text.length()) text = fallback;
    return text;
}
}  // namespace

// A null name becomes empty and a count of 0 or less becomes 30. A count above 365 is kept as
// given and is refused only when OK is pressed.
snapshot_options_dialog_class_nt::snapshot_options_dialog_class_nt(port::afx::CWnd* parent, const char* initial,
                                                                   int32_t name_editable, int32_t initial_days,
                                                                   int32_t rond)
    : CNTDialog(IDD, parent),
      name(initial ? initial : ""),
      days(initial_days <= 0 ? SNAPSHOT_DAYS_DEFAULT : initial_days),
      name_editable_(name_editable),
      rond_(rond) {
    set_dialog_name("snapshot_options_dialog_class_nt");
}

BOOL snapshot_options_dialog_class_nt::OnInitDialog() {
    CNTDialog::OnInitDialog();
    SetWindowText(text_of(3576, "Take Snapshot").text());
    SetDlgItemText(IDOK, text_of(402, "OK").text());
    SetDlgItemText(IDCANCEL, text_of(63, "Cancel").text());
    SetDlgItemText(IDC_NAME_LABEL, text_of(2571, "Name").text());
    SetDlgItemText(IDC_EXPIRE_LABEL, text_of(2081, "Expire time").text());
    SetDlgItemText(IDC_DAYS_LABEL, text_of(1215, "Days").text());
    // This limit holds for typing only; text set by the program passes it, hence the separate cut
    // to 31 characters below.
    SendDlgItemMessage(IDC_NAME, EM_LIMITTEXT, SNAPSHOT_NAME_LIMIT, 0);
    std::string shown = name.str().substr(0, SNAPSHOT_NAME_LIMIT);
    SetDlgItemText(IDC_NAME, shown.c_str());
    if (port::afx::CWnd* edit = GetDlgItem(IDC_NAME)) edit->EnableWindow(name_editable_ ? TRUE : FALSE);
    CheckDlgButton(IDC_WINDOWS, BST_CHECKED);
    CheckDlgButton(IDC_GEOMETRY, BST_CHECKED);
    if (rond_) {
        SetDlgItemText(IDC_DAYS, "");
        if (port::afx::CWnd* edit = GetDlgItem(IDC_DAYS)) edit->EnableWindow(FALSE);
    } else {
        SetDlgItemText(IDC_DAYS, std::to_string(days).c_str());
    }
    norva_log_info() << "snapshot_options_dialog_class_nt::OnInitDialog: asking for \"" << shown << "\", "
                     << (rond_ ? 0 : days) << " days" << norva_log_eol;
    return TRUE;
}

// The range is tested on the long, before the cast, so digits too many for a long still give 3763.
// "400" gives 3763, empty text reads as 0 and gives 3764, "12x" gives 12. A refusal leaves out
// untouched.
int32_t snapshot_options_dialog_class_nt::check_days(const char* text, int32_t& out) {
    const long value = std::strtol(text ? text : "", nullptr, 10);
    if (value > SNAPSHOT_DAYS_MOST) return 3763;
    if (value < 1) return 3764;
    out = static_cast<int32_t>(value);
    return 0;
}

void snapshot_options_dialog_class_nt::OnOK() {
    port::afx::CString text;
    GetDlgItemText(IDC_NAME, text);
    const std::string entered = std::string(text.GetString()).substr(0, SNAPSHOT_NAME_LIMIT);
    if (!rond_) {
        port::afx::CString day_text;
        GetDlgItemText(IDC_DAYS, day_text);
        int32_t value = 0;
        if (const int32_t message = check_days(day_text.GetString(), value)) {
            norva_string_class said = text_of(static_cast<uint32_t>(message),
                                              message == 3763 ? "The most days a snapshot is kept is 365"
                                                              : "A snapshot is kept one day at least");
            if (message == 3763) string_table_class::replace_text(said, "%1", "365");
            messagebox_class box(this);
            box.show(screen_number, MESSAGE_ICON_WARNING, text_of(402, "OK").text(), "", said.text(),
                     text_of(3576, "Take Snapshot").text());
            // Leaving without the base OnOK keeps the dialog open, with name, days and flags as
            // they were.
            return;
        }
        days = value;
    }
    name = entered.c_str();
    // With both boxes cleared the flags are 0, which is accepted.
    content_flags = (IsDlgButtonChecked(IDC_WINDOWS) == BST_CHECKED ? SNAPSHOT_CONTENT_WINDOWS : 0) |
                    (IsDlgButtonChecked(IDC_GEOMETRY) == BST_CHECKED ? SNAPSHOT_CONTENT_GEOMETRY : 0);
    CNTDialog::OnOK();
}

int ask_snapshot_options(norva_string_class& name, int32_t name_editable, int32_t& content_flags, int32_t& days,
                         port::afx::CWnd* parent, int32_t rond) {
    snapshot_options_dialog_class_nt dialog(parent, name.text(), name_editable, days, rond);
    image_controller_class* c = the_image_controller();
    if (c) c->enable_toolbars(0);
    const INT_PTR answer = dialog.DoModal();
    // Switched back on before the answer is looked at, so that Cancel restores the toolbars too.
    if (c) c->enable_toolbars(1);
    if (answer != IDOK) return 0;
    name = dialog.name;
    content_flags = dialog.content_flags;
    if (!rond) days = dialog.days;
    return 1;
}
