// The rounds schedule control, hosted by the teaching-rounds dialog as
// control 1074.
#pragma once
#include "tools/wrappers/control_wrapper.h"

// Hands the rounds schedule control its title, options and station settings as property puts, then
// has it load by a method call. None of these calls answers a value, so a failure shows only in
// the wrapper's dispatch exception. The control reports back through two events.
class C_rond : public control_wrapper_window {
    DECLARE_DYNCREATE(C_rond)
public:
    BOOL Create(LPCTSTR class_name, LPCTSTR window_name, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                CCreateContext* context = nullptr) override;

    void SetTitle(LPCTSTR title) { call(this, 0x68030000, put, VTS_BSTR, title); }
    // The number in an option's name is the end of its dispatch id: SetOption02 puts 0x68030002.
    void SetOption02(LONG value) { call(this, 0x68030002, put, VTS_I4, value); }
    void SetOption03(LONG value) { call(this, 0x68030003, put, VTS_I4, value); }
    void SetOption04(LONG value) { call(this, 0x68030004, put, VTS_I4, value); }
    void SetOption05(LONG value) { call(this, 0x68030005, put, VTS_I4, value); }
    // Options 06 and 07 are flags and go as VTS_BOOL, while 02 to 05 are numbers and go as VTS_I4.
    void SetOption06(BOOL value) { call(this, 0x68030006, put, VTS_BOOL, value); }
    void SetOption07(BOOL value) { call(this, 0x68030007, put, VTS_BOOL, value); }
    void SetMonitorSize(LPCTSTR size) { call(this, 0x68030009, put, VTS_BSTR, size); }
    void SetLanguage(LPCTSTR language) { call(this, 0x6803000a, put, VTS_BSTR, language); }
    void SetMonitorNumber(LONG number) { call(this, 0x6803000b, put, VTS_I4, number); }
    void SetMonitorsDown(LONG count) { call(this, 0x6803000c, put, VTS_I4, count); }
    void SetMonitorsAcross(LONG count) { call(this, 0x6803000d, put, VTS_I4, count); }
    void SetAeRef(LONG ae_ref) { call(this, 0x6803000e, put, VTS_I4, ae_ref); }
    void SetUserId(LPCTSTR user_id) { call(this, 0x6803000f, put, VTS_BSTR, user_id); }
    void SetFontSize(LONG size) { call(this, 0x68030010, put, VTS_I4, size); }
    void SetFontName(LPCTSTR name) { call(this, 0x68030011, put, VTS_BSTR, name); }
    void SetDbConnection(LONG connection) { call(this, 0x68030012, put, VTS_I4, connection); }
    // Takes no arguments, so whatever it should work with has to be set through the properties
    // beforehand.
    void Load() { call(this, 0x6003001f, method, VTS_NONE); }

    // The event ids are 1 and 3, with no 2 between them, so the names must not be renumbered in
    // sequence.
    CONTROL_WRAPPER_EVENT(RondUnload, 1, VTS_NONE)
    CONTROL_WRAPPER_EVENT(event_3, 3, VTS_I4 VTS_I4 VTS_I4 VTS_I4)
};
