// The wrappers' run-time classes and Create (each makes its control by its
// own class id), the shared destroy, and the few operations over several
// calls.
#include "port/com/variant.h"
#include "tools/wrappers/fixup_control.h"
#include "tools/wrappers/implant_manager.h"
#include "tools/wrappers/lut_control.h"
#include "tools/wrappers/qc_control.h"
#include "tools/wrappers/report_control.h"
#include "tools/wrappers/rond_control.h"
#include "tools/wrappers/scroll_control.h"
#include "tools/wrappers/series_description_control.h"
#include "tools/wrappers/show_all_comments.h"
#include "tools/wrappers/snapshot_manager.h"
#include "tools/wrappers/sr_viewer.h"
#include "tools/wrappers/study_info_control.h"
#include "tools/wrappers/study_list_control.h"
#include "tools/wrappers/teaching_file_control.h"
#include "tools/wrappers/template_chooser.h"
#include "tools/wrappers/web_browser.h"

namespace pc = port::components;
using port::afx::CCreateContext;
using port::afx::CWnd;
using port::afx::LPCTSTR;
using port::win::BOOL;
using port::win::DWORD;
using port::win::LONG;
using port::win::RECT;
using port::win::UINT;

// Gives the wrapper classes their run-time identity and ties each listed class to one control's
// class id through a macro, so a new control wrapper needs a line in that list as well as its
// header. The base class is registered without dynamic creation, so it serves type checks but
// cannot be made by name. Below the list come the functions that need more than one call:
// destroying a wrapper, owning a string lent by reference, refilling the study list, and stepping
// through an implant model. They keep no state between calls and check no call for failure.
IMPLEMENT_DYNAMIC(control_wrapper_window, CWnd)

#define CONTROL_WRAPPER_CLASS(class_name, clsid)                                                                  \
    IMPLEMENT_DYNCREATE(class_name, control_wrapper_window)                                                       \
    BOOL class_name::Create(LPCTSTR, LPCTSTR window_name, DWORD style, const RECT& rect, CWnd* parent, UINT id, \
                            CCreateContext*) {                                                                    \
        return CreateControl(clsid, window_name, style, rect, parent, id);                                        \
    }

CONTROL_WRAPPER_CLASS(CWebBrowser, pc::web_browser_clsid)
CONTROL_WRAPPER_CLASS(C_study_list_control, pc::study_list_clsid)
CONTROL_WRAPPER_CLASS(C_study_info_control, pc::study_info_clsid)
CONTROL_WRAPPER_CLASS(C_ShowAllComments, pc::show_all_comments_clsid)
CONTROL_WRAPPER_CLASS(C_LutControl, pc::lut_control_clsid)
CONTROL_WRAPPER_CLASS(C_ScrollControl, pc::scroll_control_clsid)
CONTROL_WRAPPER_CLASS(C_norva_series_description, pc::series_description_clsid)
CONTROL_WRAPPER_CLASS(C_snapshot_manager, pc::snapshot_manager_clsid)
CONTROL_WRAPPER_CLASS(C_ZeltoReportSB, pc::report_sb_clsid)
CONTROL_WRAPPER_CLASS(C_ZeltoReport, pc::report_clsid)
CONTROL_WRAPPER_CLASS(C_sr_viewer, pc::sr_viewer_clsid)
CONTROL_WRAPPER_CLASS(C_teaching_file_ctl, pc::teaching_file_clsid)
CONTROL_WRAPPER_CLASS(C_rond, pc::rond_clsid)
CONTROL_WRAPPER_CLASS(C_TemplateChooser, pc::template_chooser_clsid)
CONTROL_WRAPPER_CLASS(C_QCControl, pc::qc_control_clsid)
CONTROL_WRAPPER_CLASS(C_fixup_control, pc::fixup_control_clsid)
CONTROL_WRAPPER_CLASS(C_Implant_manager, pc::implant_manager_clsid)

void destroy_control_wrapper(control_wrapper_window* wrapper) {
    if (!wrapper) return;
    // The window goes while the object is still whole, so its handlers and virtual functions still
    // run as the derived class. A wrapper whose Create was never called has no window and skips
    // this.
    if (wrapper->m_hWnd) wrapper->DestroyWindow();
    // The wrapper must be on the heap; one that is a member of a dialog or a local variable must
    // not come here.
    delete wrapper;
}

// Null becomes an empty string, so callers need not test their text first.
automation_text::automation_text(const char* utf8) : text_(port::com::bstr_of(utf8 ? utf8 : "")) {}

// Frees whatever string the member holds at the end, which may be one the control put there
// through ref() and not the one allocated above.
automation_text::~automation_text() { port::win::SysFreeString(text_); }

// Converts the string held now, so after a call that took ref() this gives the control's
// replacement, if it made one.
port::afx::CString automation_text::utf8() const { return port::afx::CString(port::com::utf8_of(text_)); }

void refresh_study_list(C_study_list_control& list, const char* user_id, const char* patient_id,
                        const std::vector<norva_string_class>& linked_patient_ids, int32_t study_ref) {
    // Both the rows and the patient ids are cleared first, so that ids from an earlier refresh do
    // not widen the new query.
    list.ClearList();
    list.ClearPatientIds();
    list.SetUserId(user_id);
    // Linked ids take the place of patient_id and do not add to it: with linked ids A and B and a
    // patient_id of C, the query gets A and B only.
    if (linked_patient_ids.empty()) {
        list.AddPatientId(patient_id);
    } else {
        for (const norva_string_class& id : linked_patient_ids) list.AddPatientId(id.text());
    }
    // The query runs once the user and patient ids are in place, and the study is selected
    // afterwards, from the new result.
    list.RunQuery();
    list.SelectStudy(study_ref, port::win::TRUE);
}

// An overshoot is not carried over: with a count of 5, position 5 gives 0 and so does 7, while -1
// and -3 both give 4. A count of 0 gives 0 for positions from 0 up and -1 for negative ones.
int32_t wrap_component_position(int32_t position, int32_t count) {
    if (position > count - 1) return 0;
    if (position < 0) return count - 1;
    return position;
}

// The model is asked for first because the count and the final lookup depend on it. In a model of
// 3, stepping +1 from position 2 gives 3, which wraps to 0; stepping -1 from position 0 gives -1,
// which wraps to 2. A model of one component answers that same component.
int32_t step_component_in_model(C_Implant_manager& manager, int32_t component, int step) {
    LONG model = manager.GetComponentModel(component);
    LONG position = manager.GetComponentPosition(component);
    LONG count = manager.GetComponentCount(model);
    return manager.GetComponentAt(model, wrap_component_position(position + step, count));
}
