// The structured-report viewer control, hosted by the structured-report
// dialog.
#pragma once
#include "tools/wrappers/control_wrapper.h"

// Drives an outside report viewer through dispatch ids. The two XSL values, the document and the
// station's values go in as property puts, while Display, Edit, NewReport, Reset and Clear are
// methods without arguments. The document is the one property that can also be read back. No
// events are declared, so the host gets the text by asking for it.
class C_sr_viewer : public control_wrapper_window {
    DECLARE_DYNCREATE(C_sr_viewer)
public:
    BOOL Create(LPCTSTR class_name, LPCTSTR window_name, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                CCreateContext* context = nullptr) override;

    void SetReadOnlyXsl(LPCTSTR xsl) { call(this, 0x68030000, put, VTS_BSTR, xsl); }
    void SetEditableXsl(LPCTSTR xsl) { call(this, 0x68030001, put, VTS_BSTR, xsl); }
    // One property: "" clears the document.
    void SetDocument(LPCTSTR document) { call(this, 0x68030004, put, VTS_BSTR, document); }
    // Uses the same id as SetDocument; only the get or put flag tells the two calls apart. The
    // CString comes back by value, so the caller owns it.
    CString GetDocument() { return call_for<CString>(this, 0x68030004, get, port::win::VT_BSTR, VTS_NONE); }
    void SetAeTitle(LPCTSTR ae_title) { call(this, 0x68030005, put, VTS_BSTR, ae_title); }
    void SetUserId(LPCTSTR user_id) { call(this, 0x68030007, put, VTS_BSTR, user_id); }
    void SetMonitorNumber(LONG number) { call(this, 0x68030008, put, VTS_I4, number); }
    void SetMonitorsDown(LONG count) { call(this, 0x68030009, put, VTS_I4, count); }
    void SetMonitorsAcross(LONG count) { call(this, 0x6803000a, put, VTS_I4, count); }
    void SetLogLevel(LONG level) { call(this, 0x6803000b, put, VTS_I4, level); }
    void SetLogFile(LPCTSTR file) { call(this, 0x6803000c, put, VTS_BSTR, file); }
    void SetMonitorSize(LPCTSTR size) { call(this, 0x6803000d, put, VTS_BSTR, size); }
    void SetFontSize(LONG size) { call(this, 0x6803000e, put, VTS_I4, size); }
    void SetFontName(LPCTSTR name) { call(this, 0x6803000f, put, VTS_BSTR, name); }
    void SetLanguage(LPCTSTR language) { call(this, 0x68030010, put, VTS_BSTR, language); }
    void SetDbConnection(LONG connection) { call(this, 0x68030011, put, VTS_I4, connection); }
    void Display() { call(this, 0x60030012, method, VTS_NONE); }
    void Edit() { call(this, 0x60030013, method, VTS_NONE); }
    void NewReport() { call(this, 0x60030014, method, VTS_NONE); }
    // Invoked as a method (0x6003....), whereas C_study_info_control puts its study reference as a
    // property, so the flag and the id have to stay paired.
    void SetStudyRef(LONG study_ref) { call(this, 0x60030018, method, VTS_I4, study_ref); }
    // The three VTS_BSTR literals join into one parameter list, one entry for each argument in
    // order; another argument needs another entry.
    LONG InsertImage(LPCTSTR sop_class_uid, LPCTSTR sop_instance_uid, LPCTSTR jpeg_file) {
        return call_for<LONG>(this, 0x60030019, method, port::win::VT_I4, VTS_BSTR VTS_BSTR VTS_BSTR, sop_class_uid,
                              sop_instance_uid, jpeg_file);
    }
    void Reset() { call(this, 0x6003001a, method, VTS_NONE); }
    void Clear() { call(this, 0x6003001b, method, VTS_NONE); }
};
