// The graphical lookup-table control, control 1684 of its dialog's
// template (which names it by port::components::lut_template_clsid; Create
// makes the one of lut_control_clsid).
#pragma once
#include "tools/wrappers/control_wrapper.h"

// Hands the lookup-table control its connection, language, user and graph, and receives the user's
// changes as events. The graph goes in as one method call of seven strings by reference, while a
// change comes back as a mix of strings and numbers, also by reference.
class C_LutControl : public control_wrapper_window {
    DECLARE_DYNCREATE(C_LutControl)
public:
    BOOL Create(LPCTSTR class_name, LPCTSTR window_name, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                CCreateContext* context = nullptr) override;

    void SetDbConnection(LONG connection) { call(this, 0x68030000, put, VTS_I4, connection); }
    void SetLanguage(LPCTSTR language) { call(this, 0x68030003, put, VTS_BSTR, language); }
    void SetUserId(LPCTSTR user_id) { call(this, 0x68030004, put, VTS_BSTR, user_id); }
    void SetGraph(BSTR* t1, BSTR* t2, BSTR* t3, BSTR* t4, BSTR* t5, BSTR* t6, BSTR* t7) {
        // Seven pointers need seven VTS_PBSTR entries. Lend them from automation_text objects,
        // which then free whatever the control leaves in them.
        call(this, 0x60030005, method, VTS_PBSTR VTS_PBSTR VTS_PBSTR VTS_PBSTR VTS_PBSTR VTS_PBSTR VTS_PBSTR, t1, t2,
             t3, t4, t5, t6, t7);
    }

    CONTROL_WRAPPER_EVENT(AllDone, 1, VTS_NONE)
    CONTROL_WRAPPER_EVENT(GraphChange, 2,
                          VTS_PBSTR VTS_PI4 VTS_PBSTR VTS_PI4 VTS_PBSTR VTS_PI4 VTS_PI4 VTS_PBSTR VTS_PI4)
};
