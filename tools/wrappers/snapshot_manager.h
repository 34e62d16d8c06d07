// The snapshot manager control, hosted by the snapshot manager dialog as
// control 1673.
#pragma once
#include "tools/wrappers/control_wrapper.h"

// Passes the station's values, the monitor grid and the AE reference to an outside control as
// property puts by dispatch id, with Refresh as the one method call. Nothing here returns a
// result, and the class declares no field that keeps what it sent. The control answers through
// events 1 to 3, which carry no arguments, so a handler learns only which one fired.
class C_snapshot_manager : public control_wrapper_window {
    DECLARE_DYNCREATE(C_snapshot_manager)
public:
    BOOL Create(LPCTSTR class_name, LPCTSTR window_name, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                CCreateContext* context = nullptr) override;

    void SetUserId(LPCTSTR user_id) { call(this, 0x68030000, put, VTS_BSTR, user_id); }
    // Ids belong to one control: 0x68030001 is the count of monitors down here but the language in
    // C_ShowAllComments, so a setter cannot be copied between wrappers by its name.
    void SetMonitorsDown(LONG count) { call(this, 0x68030001, put, VTS_I4, count); }
    void SetMonitorsAcross(LONG count) { call(this, 0x68030002, put, VTS_I4, count); }
    void SetMonitorNumber(LONG number) { call(this, 0x68030003, put, VTS_I4, number); }
    void SetLogFile(LPCTSTR file) { call(this, 0x68030004, put, VTS_BSTR, file); }
    void SetLogLevel(LONG level) { call(this, 0x68030005, put, VTS_I4, level); }
    void SetLanguage(LPCTSTR language) { call(this, 0x68030006, put, VTS_BSTR, language); }
    void SetMonitorSize(LPCTSTR size) { call(this, 0x68030007, put, VTS_BSTR, size); }
    void SetFontSize(LONG size) { call(this, 0x68030008, put, VTS_I4, size); }
    void SetFontName(LPCTSTR name) { call(this, 0x68030009, put, VTS_BSTR, name); }
    void SetDbConnection(LONG connection) { call(this, 0x6803000a, put, VTS_I4, connection); }
    void SetAeRef(LONG ae_ref) { call(this, 0x6803000b, put, VTS_I4, ae_ref); }
    void Refresh() { call(this, 0x6003000c, method, VTS_NONE); }

    CONTROL_WRAPPER_EVENT(event_1, 1, VTS_NONE)
    CONTROL_WRAPPER_EVENT(event_2, 2, VTS_NONE)
    CONTROL_WRAPPER_EVENT(event_3, 3, VTS_NONE)
};
