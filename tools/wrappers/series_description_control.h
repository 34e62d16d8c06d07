// The series description control, made by the series description dialog
// as control 1027.
#pragma once
#include "tools/wrappers/control_wrapper.h"

class C_norva_series_description : public control_wrapper_window {
    DECLARE_DYNCREATE(C_norva_series_description)
public:
    BOOL Create(LPCTSTR class_name, LPCTSTR window_name, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                CCreateContext* context = nullptr) override;

    void SetMonitorNumber(LONG number) { call(this, 0x68030000, put, VTS_I4, number); }
    void SetMonitorsDown(LONG count) { call(this, 0x68030001, put, VTS_I4, count); }
    void SetMonitorsAcross(LONG count) { call(this, 0x68030002, put, VTS_I4, count); }
    void SetMonitorSize(LPCTSTR size) { call(this, 0x68030003, put, VTS_BSTR, size); }
    void SetLanguage(LPCTSTR language) { call(this, 0x68030004, put, VTS_BSTR, language); }
    // The station's database password: the control connects on its own.
    void SetDbPassword(LPCTSTR password) { call(this, 0x68030007, put, VTS_BSTR, password); }
    void SetDbUser(LPCTSTR user) { call(this, 0x68030008, put, VTS_BSTR, user); }
    void SetDbName(LPCTSTR data_source) { call(this, 0x68030009, put, VTS_BSTR, data_source); }
    void SetFontSize(LONG size) { call(this, 0x6803000a, put, VTS_I4, size); }
    void SetFontName(LPCTSTR name) { call(this, 0x6803000b, put, VTS_BSTR, name); }
    void Start() { call(this, 0x60030017, method, VTS_NONE); }

    // The user is done: the host ends its dialog.
    CONTROL_WRAPPER_EVENT(event_1, 1, VTS_NONE)
};
