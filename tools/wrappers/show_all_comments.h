// The comments control, hosted by the comments dialog as control 1075.
#pragma once
#include "tools/wrappers/control_wrapper.h"

// Turns typed C++ calls into automation calls on an outside control, each picked by its dispatch
// id. The setters put properties (0x6803....), and the host makes those puts before Start. Start
// and Refresh invoke methods (0x6003....) and return the control's LONG. Event 1 comes back the
// other way and brings a LONG.
class C_ShowAllComments : public control_wrapper_window {
    DECLARE_DYNCREATE(C_ShowAllComments)
public:
    BOOL Create(LPCTSTR class_name, LPCTSTR window_name, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                CCreateContext* context = nullptr) override;

    void SetLanguage(LPCTSTR language) { call(this, 0x68030001, put, VTS_BSTR, language); }
    void SetLogFile(LPCTSTR file) { call(this, 0x68030002, put, VTS_BSTR, file); }
    void SetLogLevel(LONG level) { call(this, 0x68030003, put, VTS_I4, level); }
    void SetPatientId(LPCTSTR patient_id) { call(this, 0x68030004, put, VTS_BSTR, patient_id); }
    void SetDbConnection(LONG connection) { call(this, 0x68030005, put, VTS_I4, connection); }
    void SetFontSize(LONG size) { call(this, 0x68030006, put, VTS_I4, size); }
    void SetFontName(LPCTSTR name) { call(this, 0x68030007, put, VTS_BSTR, name); }
    // LONG and VT_I4 name the same result, one for the compiler and one for the call, so they
    // change together.
    LONG Start() { return call_for<LONG>(this, 0x6003000e, method, port::win::VT_I4, VTS_NONE); }
    LONG Refresh() { return call_for<LONG>(this, 0x6003000f, method, port::win::VT_I4, VTS_NONE); }

    CONTROL_WRAPPER_EVENT(event_1, 1, VTS_I4)
};
