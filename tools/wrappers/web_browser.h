// The web browser control, hosted by the web page windows.
#pragma once
#include "tools/wrappers/control_wrapper.h"

class CWebBrowser : public control_wrapper_window {
    DECLARE_DYNCREATE(CWebBrowser)
public:
    BOOL Create(LPCTSTR class_name, LPCTSTR window_name, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                CCreateContext* context = nullptr) override;

    // The station passes the four optional arguments as null.
    void Navigate(LPCTSTR url, VARIANT* flags, VARIANT* target_frame, VARIANT* post_data, VARIANT* headers) {
        call(this, 0x68, method, VTS_BSTR VTS_PVARIANT VTS_PVARIANT VTS_PVARIANT VTS_PVARIANT, url, flags,
             target_frame, post_data, headers);
    }

    CONTROL_WRAPPER_EVENT(DocumentComplete, 259, VTS_DISPATCH VTS_PVARIANT)
    CONTROL_WRAPPER_EVENT(OnQuit, 253, VTS_NONE)
    CONTROL_WRAPPER_EVENT(WindowClosing, 263, VTS_BOOL VTS_PBOOL)
};
