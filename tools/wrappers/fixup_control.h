// The study fix-up control, control 10135 of the fix-up dialog's template.
#pragma once
#include "tools/wrappers/control_wrapper.h"

// Passes a study and the station's settings to the fix-up control and starts or closes it. The
// settings go in as property puts, while Start and Close are method calls without arguments or
// results, so a host learns of a failure only from the wrapper's dispatch exception. The object
// holds no copy of what was set.
class C_fixup_control : public control_wrapper_window {
    DECLARE_DYNCREATE(C_fixup_control)
public:
    BOOL Create(LPCTSTR class_name, LPCTSTR window_name, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                CCreateContext* context = nullptr) override;

    // The VTS_ string tells InvokeHelper how to read the arguments, and the compiler does not
    // compare the two, so a changed parameter type needs its VTS_ type changed with it.
    void SetMonitorsDown(LONG count) { call(this, 0x68030000, put, VTS_I4, count); }
    void SetMonitorsAcross(LONG count) { call(this, 0x68030001, put, VTS_I4, count); }
    void SetMonitorNumber(LONG number) { call(this, 0x68030002, put, VTS_I4, number); }
    void SetServiceKind(LPCTSTR kind) { call(this, 0x68030003, put, VTS_BSTR, kind); }
    void SetUserId(LPCTSTR user_id) { call(this, 0x68030005, put, VTS_BSTR, user_id); }
    void SetAeRef(LONG ae_ref) { call(this, 0x68030007, put, VTS_I4, ae_ref); }
    void SetAeTitle(LPCTSTR ae_title) { call(this, 0x68030008, put, VTS_BSTR, ae_title); }
    void SetBrokerService(LPCTSTR service) { call(this, 0x68030009, put, VTS_BSTR, service); }
    void SetFontSize(LONG size) { call(this, 0x6803000a, put, VTS_I4, size); }
    void SetFontName(LPCTSTR name) { call(this, 0x6803000b, put, VTS_BSTR, name); }
    void SetLanguage(LPCTSTR language) { call(this, 0x6803000c, put, VTS_BSTR, language); }
    void SetDbConnection(LONG connection) { call(this, 0x6803000d, put, VTS_I4, connection); }
    // A newly allocated automation string (automation_text), which the
    // control may replace.
    void SetMonitorSize(BSTR* size) { call(this, 0x6803000e, put, VTS_PBSTR, size); }
    // The ids have gaps (04, 06 and 10 are not used here), so take an id from the control and do
    // not count on from the line above.
    void SetLogFile(LPCTSTR file) { call(this, 0x6803000f, put, VTS_BSTR, file); }
    void SetLogLevel(LONG level) { call(this, 0x68030011, put, VTS_I4, level); }
    // The study's ref as a decimal number.
    void SetStudyRef(LPCTSTR study_ref) { call(this, 0x68030012, put, VTS_BSTR, study_ref); }
    void Start() { call(this, 0x60030041, method, VTS_NONE); }
    void Close() { call(this, 0x60030043, method, VTS_NONE); }

    // Handled by the fix-up dialog's OnFixupAttemptedFixupControl.
    CONTROL_WRAPPER_EVENT(FixupAttempted, 1, VTS_BOOL)
    CONTROL_WRAPPER_EVENT(event_2, 2, VTS_NONE)
};
