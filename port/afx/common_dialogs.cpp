/*
 * Fills the OPENFILENAME and CHOOSEFONT structures for the platform's file and font dialogs, runs
 * them from DoModal, and reads the answers back out of the same structures. The structures hold
 * pointers into the dialog object itself (file_, title_, filter_, default_ext_, m_lf), so they
 * stay good only while that object lives at the same address. The getters tell nothing of whether
 * the user confirmed; that comes only from DoModal's result.
 */
#include "port/afx/common_dialogs.h"

#include <cstring>

namespace port {
namespace afx {

CFileDialog::CFileDialog(BOOL open, const char* default_ext, const char* file_name, DWORD flags, const char* filter,
                         CWnd* parent)
    : open_(open), default_ext_(default_ext ? default_ext : "") {
    m_pParentWnd = parent;
    // "a|b|c|d||" becomes the zero-separated list the dialog reads.
    if (filter) {
        filter_ = filter;
        for (char& c : filter_)
            if (c == '|') c = '\0';
        // Two zeros end the list even when the filter was written without its closing bars:
        // "A|*.a" becomes A, 0, *.a, 0, 0.
        filter_.push_back('\0');
        filter_.push_back('\0');
    }
    // file_ starts zeroed and its last byte is left alone, so a name cut at 4095 bytes is still
    // terminated.
    if (file_name) std::strncpy(file_, file_name, sizeof file_ - 1);
    m_ofn.hwndOwner = parent ? parent->m_hWnd : win::HWND();
    m_ofn.lpstrFilter = filter_.empty() ? nullptr : filter_.data();
    m_ofn.lpstrFile = file_;
    m_ofn.nMaxFile = sizeof file_;
    m_ofn.lpstrFileTitle = title_;
    m_ofn.nMaxFileTitle = sizeof title_;
    m_ofn.lpstrDefExt = default_ext_.empty() ? nullptr : default_ext_.c_str();
    m_ofn.Flags = flags;
}

win::INT_PTR CFileDialog::DoModal() {
    // The parent may have had no window yet at construction, so its handle is asked for again
    // here.
    if (!m_ofn.hwndOwner && m_pParentWnd) m_ofn.hwndOwner = m_pParentWnd->m_hWnd;
    const BOOL chosen = open_ ? win::GetOpenFileName(&m_ofn) : win::GetSaveFileName(&m_ofn);
    return chosen ? win::IDOK : win::IDCANCEL;
}

CString CFileDialog::GetPathName() const { return CString(m_ofn.lpstrFile ? m_ofn.lpstrFile : ""); }
CString CFileDialog::GetFileName() const {
    return CString(m_ofn.lpstrFile ? m_ofn.lpstrFile + m_ofn.nFileOffset : "");
}
CString CFileDialog::GetFileExt() const {
    // An extension offset of 0 means none; one at the terminator, as for "name.", also gives an
    // empty result.
    if (!m_ofn.lpstrFile || m_ofn.nFileExtension == 0 || m_ofn.nFileExtension >= std::strlen(m_ofn.lpstrFile))
        return CString();
    return CString(m_ofn.lpstrFile + m_ofn.nFileExtension);
}
CString CFileDialog::GetFileTitle() const {
    std::string name = GetFileName().GetString();
    // Only the last dot counts: "a.tar.gz" gives "a.tar".
    const size_t dot = name.find_last_of('.');
    return CString(dot == std::string::npos ? name.c_str() : name.substr(0, dot).c_str());
}

CFontDialog::CFontDialog(const win::LOGFONT* initial, DWORD flags, win::HDC printer, CWnd* parent) : m_lf{} {
    m_pParentWnd = parent;
    if (initial) {
        m_lf = *initial;
        // Without this flag the chooser ignores the font in m_lf.
        flags |= win::CF_INITTOLOGFONTSTRUCT;
    }
    m_cf.hwndOwner = parent ? parent->m_hWnd : win::HWND();
    m_cf.hDC = printer;
    m_cf.lpLogFont = &m_lf;
    m_cf.Flags = flags;
}

win::INT_PTR CFontDialog::DoModal() {
    if (!m_cf.hwndOwner && m_pParentWnd) m_cf.hwndOwner = m_pParentWnd->m_hWnd;
    return win::ChooseFont(&m_cf) ? win::IDOK : win::IDCANCEL;
}

CString CFontDialog::GetFaceName() const { return CString(m_lf.lfFaceName); }
int CFontDialog::GetSize() const { return m_cf.iPointSize; }
void CFontDialog::GetCurrentFont(win::LOGFONT* out) const {
    if (out) *out = m_lf;
}

}  // namespace afx
}  // namespace port
