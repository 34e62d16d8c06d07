// The study list control, hosted by the study list pane as control 1036.
#pragma once
#include <vector>

#include "base/norva_string.h"
#include "tools/wrappers/control_wrapper.h"

class C_study_list_control : public control_wrapper_window {
    DECLARE_DYNCREATE(C_study_list_control)
public:
    BOOL Create(LPCTSTR class_name, LPCTSTR window_name, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                CCreateContext* context = nullptr) override;

    void SetFontSize(LONG size) { call(this, 0x68030004, put, VTS_I4, size); }
    void SetFontName(LPCTSTR name) { call(this, 0x68030005, put, VTS_BSTR, name); }
    void SetLanguage(LPCTSTR language) { call(this, 0x68030006, put, VTS_BSTR, language); }
    void SetMonitorSize(LPCTSTR size) { call(this, 0x68030007, put, VTS_BSTR, size); }
    void SetOption0C(LONG value) { call(this, 0x6803000c, put, VTS_I4, value); }
    void SetAeRef(LONG ae_ref) { call(this, 0x6803000d, put, VTS_I4, ae_ref); }
    void SetAeTitle(LPCTSTR ae_title) { call(this, 0x6803000e, put, VTS_BSTR, ae_title); }
    void SetUserId(LPCTSTR user_id) { call(this, 0x68030010, put, VTS_BSTR, user_id); }
    void SetLogLevel(LONG level) { call(this, 0x68030011, put, VTS_I4, level); }
    void SetLogFile(LPCTSTR file) { call(this, 0x68030012, put, VTS_BSTR, file); }
    void SetDbConnection(LONG connection) { call(this, 0x68030013, put, VTS_I4, connection); }
    void ClearPatientIds() { call(this, 0x60030015, method, VTS_NONE); }
    void AddPatientId(LPCTSTR patient_id) { call(this, 0x60030016, method, VTS_BSTR, patient_id); }
    void ClearList() { call(this, 0x60030018, method, VTS_NONE); }
    void RunQuery() { call(this, 0x60030019, method, VTS_NONE); }
    void SelectStudy(LONG study_ref, BOOL select) { call(this, 0x6003001a, method, VTS_I4 VTS_BOOL, study_ref, select); }
    // FALSE: the control could not start.
    BOOL Start() { return call_for<BOOL>(this, 0x6003001f, method, port::win::VT_BOOL, VTS_NONE); }
    void Resize(LONG height, LONG width) { call(this, 0x60030022, method, VTS_I4 VTS_I4, height, width); }

    CONTROL_WRAPPER_EVENT(event_3, 3, VTS_I4 VTS_BSTR VTS_BSTR)
    CONTROL_WRAPPER_EVENT(event_4, 4, VTS_I4 VTS_I4 VTS_I4 VTS_BSTR)
    CONTROL_WRAPPER_EVENT(StudyListAddToWorklist, 5, VTS_I4)
    CONTROL_WRAPPER_EVENT(event_6, 6, VTS_NONE)
    CONTROL_WRAPPER_EVENT(event_7, 7, VTS_I2 VTS_I2 VTS_R4 VTS_R4)
    CONTROL_WRAPPER_EVENT(event_10, 10, VTS_I4)
    CONTROL_WRAPPER_EVENT(StudyListAddToWorklistAndDisplay, 13, VTS_I4)
};

// A query refresh of the list: the list and the ids cleared, the user set,
// each id of the current patient's group of linked ids added (the patient's
// own id when no group holds it), the query run, the displayed study marked.
void refresh_study_list(C_study_list_control& list, const char* user_id, const char* patient_id,
                        const std::vector<norva_string_class>& linked_patient_ids, int32_t study_ref);
