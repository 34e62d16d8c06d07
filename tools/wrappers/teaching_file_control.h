// The teaching-file control, hosted by the teaching-file dialog as control
// 1791.
#pragma once
#include "tools/wrappers/control_wrapper.h"

// Hands the station's values to an outside teaching-file control as property puts by dispatch id.
// The wrapper has no start method; ChangeUser and Refresh are its methods, and neither takes an
// argument or returns a result. ChangeUser carries no user id itself, since the id travels only
// through SetUserId. Event 1 arrives without arguments.
class C_teaching_file_ctl : public control_wrapper_window {
    DECLARE_DYNCREATE(C_teaching_file_ctl)
public:
    BOOL Create(LPCTSTR class_name, LPCTSTR window_name, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                CCreateContext* context = nullptr) override;

    void SetAeTitle(LPCTSTR ae_title) { call(this, 0x68030000, put, VTS_BSTR, ae_title); }
    void SetMonitorNumber(LONG number) { call(this, 0x68030005, put, VTS_I4, number); }
    // Down and across both take a LONG, so exchanged ids would still compile and the control would
    // get the grid transposed.
    void SetMonitorsDown(LONG count) { call(this, 0x68030006, put, VTS_I4, count); }
    void SetMonitorsAcross(LONG count) { call(this, 0x68030007, put, VTS_I4, count); }
    void SetMonitorSize(LPCTSTR size) { call(this, 0x68030008, put, VTS_BSTR, size); }
    void SetDbConnection(LONG connection) { call(this, 0x6803000a, put, VTS_I4, connection); }
    void SetUserId(LPCTSTR user_id) { call(this, 0x6803000c, put, VTS_BSTR, user_id); }
    void SetLanguage(LPCTSTR language) { call(this, 0x68030010, put, VTS_BSTR, language); }
    void SetLogFile(LPCTSTR file) { call(this, 0x68030060, put, VTS_BSTR, file); }
    void SetLogLevel(LONG level) { call(this, 0x68030061, put, VTS_I4, level); }
    void ChangeUser() { call(this, 0x6003002a, method, VTS_NONE); }
    void Refresh() { call(this, 0x60030033, method, VTS_NONE); }

    CONTROL_WRAPPER_EVENT(event_1, 1, VTS_NONE)
};
