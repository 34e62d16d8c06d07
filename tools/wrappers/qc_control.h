// The study quality-control control, control 1669 of the quality-control
// dialog's template. Its QC operation code's image mark index is the code
// less 407; the split flag is 1 for splitting a study, 0 for segmenting it.
#pragma once
#include "tools/wrappers/control_wrapper.h"

class C_QCControl : public control_wrapper_window {
    DECLARE_DYNCREATE(C_QCControl)
public:
    BOOL Create(LPCTSTR class_name, LPCTSTR window_name, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                CCreateContext* context = nullptr) override;

    void SetDbConnection(LONG connection) { call(this, 0x68030000, put, VTS_I4, connection); }
    void SetLogFile(LPCTSTR file) { call(this, 0x68030001, put, VTS_BSTR, file); }
    void SetOption02(LONG value) { call(this, 0x68030002, put, VTS_I4, value); }
    void SetMonitorNumber(LONG number) { call(this, 0x68030003, put, VTS_I4, number); }
    void SetMonitorsDown(LONG count) { call(this, 0x68030004, put, VTS_I4, count); }
    void SetMonitorsAcross(LONG count) { call(this, 0x68030005, put, VTS_I4, count); }
    void SetAeTitle(LPCTSTR ae_title) { call(this, 0x68030006, put, VTS_BSTR, ae_title); }
    void SetAeRef(LONG ae_ref) { call(this, 0x68030007, put, VTS_I4, ae_ref); }
    void SetMonitorSize(LPCTSTR size) { call(this, 0x68030009, put, VTS_BSTR, size); }
    void SetFontSize(LONG size) { call(this, 0x6803000a, put, VTS_I4, size); }
    void SetFontName(LPCTSTR name) { call(this, 0x6803000b, put, VTS_BSTR, name); }
    void SetStudyRef(LONG study_ref) { call(this, 0x6803000d, put, VTS_I4, study_ref); }
    // -1 when none is selected.
    LONG GetOperation() { return call_for<LONG>(this, 0x6803000e, get, port::win::VT_I4, VTS_NONE); }
    void SetSplitMode(LONG split) { call(this, 0x6803000f, put, VTS_I4, split); }
    LONG GetSplitMode() { return call_for<LONG>(this, 0x6803000f, get, port::win::VT_I4, VTS_NONE); }
    // Non-zero: the hospital information system could not be reached.
    LONG LoadStudy() { return call_for<LONG>(this, 0x60030010, method, port::win::VT_I4, VTS_NONE); }
    // Non-zero is an error code.
    LONG ConnectHis() { return call_for<LONG>(this, 0x60030011, method, port::win::VT_I4, VTS_NONE); }
    // localizers: the object references of the image's localizers, comma-separated.
    void MarkImage(LONG* operation, LONG* image_object_ref, LPCTSTR localizers) {
        call(this, 0x60030012, method, VTS_PI4 VTS_PI4 VTS_BSTR, operation, image_object_ref, localizers);
    }
    void UnmarkImage(LONG* operation, LONG* image_object_ref) {
        call(this, 0x60030014, method, VTS_PI4 VTS_PI4, operation, image_object_ref);
    }

    CONTROL_WRAPPER_EVENT(event_1, 1, VTS_NONE)
    // Handled by the quality-control dialog's OnAllDoneQccontrol.
    CONTROL_WRAPPER_EVENT(AllDone, 2, VTS_NONE)
    CONTROL_WRAPPER_EVENT(event_3, 3, VTS_PI4)
    CONTROL_WRAPPER_EVENT(event_4, 4, VTS_PI4)
};
