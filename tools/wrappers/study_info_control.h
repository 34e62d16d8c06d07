// The study information control, hosted by the study information pane as
// control 1071.
#pragma once
#include "tools/wrappers/control_wrapper.h"

// Feeds an outside study information control by dispatch id. The station's values, the study (by
// reference or by UID) and the option and right flags are property puts, and the station's values
// go in before Start. Retrieve is a separate method call that hands the control's LONG back
// unchecked. Events 3, 4 and 7 signal without arguments, while event 8 brings a LONG.
class C_study_info_control : public control_wrapper_window {
    DECLARE_DYNCREATE(C_study_info_control)
public:
    BOOL Create(LPCTSTR class_name, LPCTSTR window_name, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                CCreateContext* context = nullptr) override;

    // The option names carry the last two hex digits of their dispatch id, as SetOption07 puts
    // 0x68030007, so name and id change together.
    void SetOption00(BOOL value) { call(this, 0x68030000, put, VTS_BOOL, value); }
    void SetMonitorSize(LPCTSTR size) { call(this, 0x68030001, put, VTS_BSTR, size); }
    void SetLanguage(LPCTSTR language) { call(this, 0x68030002, put, VTS_BSTR, language); }
    void SetStudyRef(LONG study_ref) { call(this, 0x68030003, put, VTS_I4, study_ref); }
    void SetOption04(BOOL value) { call(this, 0x68030004, put, VTS_BOOL, value); }
    void SetOption05(BOOL value) { call(this, 0x68030005, put, VTS_BOOL, value); }
    // The numbers in the SetRight names run against the ids: 70 goes to 0x68030006, 69 to
    // 0x68030008 and 68 to 0x68030009, with SetOption07 in between.
    void SetRight70(BOOL held) { call(this, 0x68030006, put, VTS_BOOL, held); }
    void SetOption07(BOOL value) { call(this, 0x68030007, put, VTS_BOOL, value); }
    void SetRight69(BOOL held) { call(this, 0x68030008, put, VTS_BOOL, held); }
    void SetRight68(BOOL held) { call(this, 0x68030009, put, VTS_BOOL, held); }
    void SetAeTitle(LPCTSTR ae_title) { call(this, 0x6803000a, put, VTS_BSTR, ae_title); }
    void SetAeRef(LONG ae_ref) { call(this, 0x6803000b, put, VTS_I4, ae_ref); }
    void SetMonitorNumber(LONG number) { call(this, 0x6803000c, put, VTS_I4, number); }
    void SetMonitorsDown(LONG count) { call(this, 0x6803000d, put, VTS_I4, count); }
    void SetMonitorsAcross(LONG count) { call(this, 0x6803000e, put, VTS_I4, count); }
    void SetUserId(LPCTSTR user_id) { call(this, 0x6803000f, put, VTS_BSTR, user_id); }
    void SetStudyUid(LPCTSTR uid) { call(this, 0x68030010, put, VTS_BSTR, uid); }
    void SetDbConnection(LONG connection) { call(this, 0x68030011, put, VTS_I4, connection); }
    // The ids jump from 0x68030011 to 0x68030016 here, so an id cannot be found by counting on
    // from the setter above.
    void SetFontSize(LONG size) { call(this, 0x68030016, put, VTS_I4, size); }
    void SetFontName(LPCTSTR name) { call(this, 0x68030017, put, VTS_BSTR, name); }
    void Start() { call(this, 0x60030035, method, VTS_NONE); }
    LONG Retrieve() { return call_for<LONG>(this, 0x60030040, method, port::win::VT_I4, VTS_NONE); }

    CONTROL_WRAPPER_EVENT(event_3, 3, VTS_NONE)
    CONTROL_WRAPPER_EVENT(event_4, 4, VTS_NONE)
    CONTROL_WRAPPER_EVENT(event_7, 7, VTS_NONE)
    CONTROL_WRAPPER_EVENT(event_8, 8, VTS_I4)
};
