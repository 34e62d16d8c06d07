// The report control, control 1067 of the report dialog's template 143
// (which names it by port::components::report_sb_template_clsid; Create
// makes the one of report_sb_clsid), and a second report wrapper that no
// dialog hosts, made by name only.
#pragma once
#include "tools/wrappers/control_wrapper.h"

// Connects the report control to the database, shows and saves a study's report, and lets the host
// read or replace the displayed text. Two texts and the cache folder are properties; the rest are
// methods, many with a numeric status. Where a status of 0 stands for success, a call that never
// reached the control answers 0 too, so a careful host also looks at the dispatch exception.
class C_ZeltoReportSB : public control_wrapper_window {
    DECLARE_DYNCREATE(C_ZeltoReportSB)
public:
    BOOL Create(LPCTSTR class_name, LPCTSTR window_name, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                CCreateContext* context = nullptr) override;

    void SetReportText0(LPCTSTR text) { call(this, 0x68030000, put, VTS_BSTR, text); }
    void SetReportText1(LPCTSTR text) { call(this, 0x68030001, put, VTS_BSTR, text); }
    void SetCacheFolder(LPCTSTR folder) { call(this, 0x68030002, put, VTS_BSTR, folder); }
    void Connect(LONG connection, LPCTSTR user_id) { call(this, 0x60030004, method, VTS_I4 VTS_BSTR, connection, user_id); }
    // The digit in the name is the last one of the dispatch id: SetReportSetting5 calls
    // 0x60030005, and so on up to 9. They share one shape, so a wrong id would compile and quietly
    // change another setting.
    LONG SetReportSetting5(LPCTSTR text) { return call_for<LONG>(this, 0x60030005, method, port::win::VT_I4, VTS_BSTR, text); }
    LONG SetReportSetting6(LPCTSTR text) { return call_for<LONG>(this, 0x60030006, method, port::win::VT_I4, VTS_BSTR, text); }
    LONG SetReportSetting7(LPCTSTR text) { return call_for<LONG>(this, 0x60030007, method, port::win::VT_I4, VTS_BSTR, text); }
    LONG SetReportSetting8(LPCTSTR text) { return call_for<LONG>(this, 0x60030008, method, port::win::VT_I4, VTS_BSTR, text); }
    LONG SetReportSetting9(LPCTSTR text) { return call_for<LONG>(this, 0x60030009, method, port::win::VT_I4, VTS_BSTR, text); }
    // One call sets both the log file and the level, where other wrappers have a property for
    // each.
    void SetLog(LPCTSTR file, LONG level) { call(this, 0x6003000a, method, VTS_BSTR VTS_I4, file, level); }
    // Non-zero is failure.
    LONG StudyChanged(LONG study_ref) { return call_for<LONG>(this, 0x6003000d, method, port::win::VT_I4, VTS_I4, study_ref); }
    LONG SaveReport(LPCTSTR name) { return call_for<LONG>(this, 0x6003000e, method, port::win::VT_I4, VTS_BSTR, name); }
    // Asks for the report of the given study, while GetDisplayedReport takes no study and answers
    // the one on display. Both answer an empty string when the call fails.
    CString GetReport(LONG study_ref) { return call_for<CString>(this, 0x60030010, method, port::win::VT_BSTR, VTS_I4, study_ref); }
    CString GetDisplayedReport() { return call_for<CString>(this, 0x60030012, method, port::win::VT_BSTR, VTS_NONE); }
    // Has no result, so a failed update shows only in the wrapper's dispatch exception.
    void UpdateDisplayedReport(LPCTSTR report) { call(this, 0x60030013, method, VTS_BSTR, report); }
    // 0 is success for the views, RunCommand and Print.
    LONG ViewDetail() { return call_for<LONG>(this, 0x60030015, method, port::win::VT_I4, VTS_NONE); }
    // The three views differ only in their ids, 15 to 17, and take no arguments.
    LONG ViewSummary() { return call_for<LONG>(this, 0x60030016, method, port::win::VT_I4, VTS_NONE); }
    LONG ViewReadOnly() { return call_for<LONG>(this, 0x60030017, method, port::win::VT_I4, VTS_NONE); }
    LONG RunCommand(LPCTSTR command) { return call_for<LONG>(this, 0x6003001b, method, port::win::VT_I4, VTS_BSTR, command); }
    void AddExam(LONG exam_ref) { call(this, 0x6003001d, method, VTS_I4, exam_ref); }
    LONG SyncExam(LONG exam_ref) { return call_for<LONG>(this, 0x6003001e, method, port::win::VT_I4, VTS_I4, exam_ref); }
    LONG Print() { return call_for<LONG>(this, 0x60030022, method, port::win::VT_I4, VTS_NONE); }
    // The three texts go in the order element id, attribute, location; as they have the same type,
    // the compiler will not notice a swap.
    LONG InsertBinaryData(LPCTSTR element_id, LPCTSTR attribute, LPCTSTR location) {
        return call_for<LONG>(this, 0x60030025, method, port::win::VT_I4, VTS_BSTR VTS_BSTR VTS_BSTR, element_id,
                              attribute, location);
    }

    // Hands the host's handler four texts, one more than InsertBinaryData takes.
    CONTROL_WRAPPER_EVENT(BinDataFound, 1, VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR)
};

// Offers no operations beyond making its control. Being made by name, it depends on the class name
// registered by the macro in control_wrappers.cpp, so renaming the class breaks such a lookup
// without a compile error.
class C_ZeltoReport : public control_wrapper_window {
    DECLARE_DYNCREATE(C_ZeltoReport)
public:
    BOOL Create(LPCTSTR class_name, LPCTSTR window_name, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                CCreateContext* context = nullptr) override;
};
