// The page windows the main window makes at start-up (not in the Vantrel
// edition): the report and waveform pages and the hospital report
// controller, each made at once from template 142, its keys entered into
// the controller-mode map. 0, or -1 with the "need to install" line.
#pragma once
#include "port/afx/afx.h"

int make_report_servlet_dialog(port::afx::CWnd* parent);
int make_ecg_servlet_dialog(port::afx::CWnd* parent);
int make_his_report_controller_dialog(port::afx::CWnd* parent);
// The windows made above destroyed (their objects with them), at the
// station's close-down: nothing owns them.
void destroy_web_page_dialogs();
