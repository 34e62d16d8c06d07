/*
 * Wraps an outside control in a dialog sized to fit it. The control is made hidden, given the
 * database, monitor, font and language values, and started; only then is it measured, the dialog
 * fitted around it, and the control shown. Its event_1 ends the dialog.
 */
#include "tools/dialogs/series_description_dialog.h"

#include "base/norva_log.h"
#include "shell/seam/display_station.h"
#include "shell/seam/string_table.h"
#include "tools/wrappers/station_environment.h"

using namespace port::win;

BEGIN_EVENTSINK_MAP(series_description_dialog_class_nt, CNTDialog)
    ON_EVENT(series_description_dialog_class_nt, IDC_SERIES_DESCRIPTION, C_norva_series_description::event_1,
             OnDoneSeriesDescription, C_norva_series_description::event_1_params)
END_EVENTSINK_MAP()

series_description_dialog_class_nt::series_description_dialog_class_nt(port::afx::CWnd* parent)
    : CNTDialog(IDD, parent) {}

BOOL series_description_dialog_class_nt::OnInitDialog() {
    static const char name[] = "series_description_dialog_class_nt::OnInitDialog";
    CNTDialog::OnInitDialog();
    norva_string_class title;
    if (get_string_table().load_string(570, title) != 0) {
        norva_log_error() << name << ": unable to load Language resource string" << norva_log_eol;
        title = "* Series Description";
    }
    SetWindowText(title.text());
    // WS_VISIBLE is left out and the 10 by 10 size is provisional: the control appears only after
    // it has been started and measured.
    if (!m_series_description.Create(nullptr, nullptr, WS_CHILD, port::afx::CRect(0, 0, 10, 10), this,
                                      IDC_SERIES_DESCRIPTION)) {
        norva_log_error() << name << ": could not create series description control" << norva_log_eol;
        norva_log_service() << name
                            << ": could not create series description control, is norva_series_description.ocx "
                               "available and registered?"
                            << norva_log_eol;
        // Leaves before the property calls, which need a control that exists. The dialog itself
        // still opens.
        return TRUE;
    }
    // The control connects to the station's database on its own.
    const norva_database_class* db = get_display_station().database();
    // Without a database the control gets empty texts, never a null pointer.
    m_series_description.SetDbName(db ? db->data_source() : "");
    m_series_description.SetDbUser(db ? db->user() : "");
    m_series_description.SetDbPassword(db ? db->password() : "");
    const station_environment_class env(screen_number, nullptr, false);
    m_series_description.SetMonitorSize(env.monitor_size.text());
    // With no font given, neither font property is touched and the control keeps its own.
    if (env.font_given()) {
        m_series_description.SetFontName(env.font_name.text());
        m_series_description.SetFontSize(env.font_size);
    }
    m_series_description.SetLanguage(env.language.text());
    m_series_description.SetMonitorsAcross(env.monitors_across);
    m_series_description.SetMonitorsDown(env.monitors_down);
    m_series_description.SetMonitorNumber(screen_number);
    m_series_description.Start();

    RECT control{};
    // Measured after Start, so a size the control takes while starting is the one used. A control
    // of 400 by 300 gives a dialog of 410 by 323; the flags leave the dialog's position and
    // stacking order alone.
    m_series_description.GetWindowRect(&control);
    const int width = control.right - control.left, height = control.bottom - control.top;
    set_window_pos_in_screen_coordinates(nullptr, 0, 0, width + 10, height + 23, SWP_NOMOVE | SWP_NOZORDER);
    m_series_description.MoveWindow(0, 0, width, height);
    m_series_description.ShowWindow(SW_SHOW);
    return TRUE;
}

void series_description_dialog_class_nt::OnDoneSeriesDescription() { EndDialog(0); }
