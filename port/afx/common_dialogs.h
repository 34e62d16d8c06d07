// The class library's file dialog and font chooser over port/controls'
// common dialogs. A filter is written as "Text (*.x)|*.x|All Files (*.*)|*.*||".
#pragma once
#include <string>

#include "port/afx/cstring.h"
#include "port/afx/dialog.h"
#include "port/controls/common_dialogs.h"

namespace port {
namespace afx {

class CFileDialog : public CDialog {
public:
    CFileDialog(BOOL open, const char* default_ext = nullptr, const char* file_name = nullptr,
                DWORD flags = win::OFN_HIDEREADONLY | win::OFN_OVERWRITEPROMPT, const char* filter = nullptr,
                CWnd* parent = nullptr);
    // IDOK with the path chosen, IDCANCEL (also on a failure).
    win::INT_PTR DoModal() override;
    CString GetPathName() const;
    CString GetFileName() const;
    CString GetFileExt() const;
    CString GetFileTitle() const;

    win::OPENFILENAME m_ofn;

private:
    BOOL open_;
    std::string filter_, default_ext_;
    char file_[4096] = {};
    char title_[1024] = {};
};

class CFontDialog : public CDialog {
public:
    explicit CFontDialog(const win::LOGFONT* initial = nullptr, DWORD flags = win::CF_SCREENFONTS,
                         win::HDC printer = win::HDC(), CWnd* parent = nullptr);
    win::INT_PTR DoModal() override;
    CString GetFaceName() const;
    // Tenths of a point.
    int GetSize() const;
    void GetCurrentFont(win::LOGFONT* out) const;

    win::CHOOSEFONT m_cf;
    win::LOGFONT m_lf;
};

}  // namespace afx
}  // namespace port
