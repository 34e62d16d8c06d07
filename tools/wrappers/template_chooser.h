// The print-template chooser control, hosted by the print layout dialog as
// control 1059.
#pragma once
#include "tools/wrappers/control_wrapper.h"

// Connects the host to an outside print-template chooser by dispatch id. The station's values and
// the current template go in as property puts, and the layout comes back through GetLayout, the
// one call here that returns a value. Reload, Reset and AddPredefinedTextType are method calls.
// Events 6 and 7 bring a string, while the others only signal.
class C_TemplateChooser : public control_wrapper_window {
    DECLARE_DYNCREATE(C_TemplateChooser)
public:
    BOOL Create(LPCTSTR class_name, LPCTSTR window_name, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                CCreateContext* context = nullptr) override;

    void SetMonitorNumber(LONG number) { call(this, 0x68030000, put, VTS_I4, number); }
    void SetMonitorsDown(LONG count) { call(this, 0x68030001, put, VTS_I4, count); }
    void SetMonitorsAcross(LONG count) { call(this, 0x68030002, put, VTS_I4, count); }
    void SetMonitorSize(LPCTSTR size) { call(this, 0x68030003, put, VTS_BSTR, size); }
    void SetFontSize(LONG size) { call(this, 0x68030004, put, VTS_I4, size); }
    void SetFontName(LPCTSTR name) { call(this, 0x68030005, put, VTS_BSTR, name); }
    void SetLanguage(LPCTSTR language) { call(this, 0x68030006, put, VTS_BSTR, language); }
    void SetDbConnection(LONG connection) { call(this, 0x68030007, put, VTS_I4, connection); }
    // Write-only in this wrapper: there is no matching getter, so a host that needs the name later
    // has to keep it.
    void SetCurrentTemplate(LPCTSTR name) { call(this, 0x68030008, put, VTS_BSTR, name); }
    void SetAeRef(LONG ae_ref) { call(this, 0x68030009, put, VTS_I4, ae_ref); }
    void SetLogLevel(LONG level) { call(this, 0x6803000a, put, VTS_I4, level); }
    void SetLogFile(LPCTSTR file) { call(this, 0x6803000b, put, VTS_BSTR, file); }
    // The entries separated by '~'.
    CString GetLayout() { return call_for<CString>(this, 0x6803000c, get, port::win::VT_BSTR, VTS_NONE); }
    void Reload() { call(this, 0x60030019, method, VTS_NONE); }
    void Reset() { call(this, 0x6003001a, method, VTS_NONE); }
    // The type list follows the argument order: type, text, value. The first two are both strings,
    // so exchanging them would compile unnoticed.
    void AddPredefinedTextType(LPCTSTR type, LPCTSTR text, LONG value) {
        call(this, 0x6003004f, method, VTS_BSTR VTS_BSTR VTS_I4, type, text, value);
    }

    // The number ties a handler to the control's event, not the name: DataDropSuccess is event 3,
    // and the numbers skip 2 and 5.
    CONTROL_WRAPPER_EVENT(event_1, 1, VTS_NONE)
    CONTROL_WRAPPER_EVENT(DataDropSuccess, 3, VTS_NONE)
    CONTROL_WRAPPER_EVENT(event_4, 4, VTS_NONE)
    CONTROL_WRAPPER_EVENT(event_6, 6, VTS_BSTR)
    CONTROL_WRAPPER_EVENT(event_7, 7, VTS_BSTR)
};
