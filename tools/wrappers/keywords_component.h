// The keywords component, made by ProgID (port::components::keywords_progid)
// each time the keywords mode starts.
#pragma once
#include "tools/wrappers/control_wrapper.h"

// Feeds settings and a study to the keywords component and shows it. It has no window of its own
// to create: the dispatch driver must first be connected with CreateDispatch, since the operations
// go through that connection. Settings are property puts, the study is given by method calls, and
// Show is the one call that answers a value.
class C_keywords_component : public component_wrapper {
public:
    void SetDbConnection(LONG connection) { call(this, 0x68030000, put, VTS_I4, connection); }
    void SetLogFile(LPCTSTR file) { call(this, 0x68030001, put, VTS_BSTR, file); }
    void SetLogLevel(LONG level) { call(this, 0x68030002, put, VTS_I4, level); }
    void SetMonitorNumber(LONG number) { call(this, 0x68030003, put, VTS_I4, number); }
    void SetMonitorsDown(LONG count) { call(this, 0x68030004, put, VTS_I4, count); }
    void SetMonitorsAcross(LONG count) { call(this, 0x68030005, put, VTS_I4, count); }
    void SetAeRef(LONG ae_ref) { call(this, 0x68030006, put, VTS_I4, ae_ref); }
    void SetMonitorSize(LPCTSTR size) { call(this, 0x6803000a, put, VTS_BSTR, size); }
    void SetFontSize(LONG size) { call(this, 0x6803000b, put, VTS_I4, size); }
    void SetFontName(LPCTSTR name) { call(this, 0x6803000c, put, VTS_BSTR, name); }
    void SetUserId(LPCTSTR user_id) { call(this, 0x6803000d, put, VTS_BSTR, user_id); }
    // The study's id and ref are set by methods, not properties, so they keep the method call kind
    // although they read like the setters above.
    void SetStudyId(LPCTSTR study_id) { call(this, 0x6003000e, method, VTS_BSTR, study_id); }
    void SetStudyRef(LONG study_ref) { call(this, 0x6003000f, method, VTS_I4, study_ref); }
    // Also answers 0 when the call itself fails.
    LONG Show() { return call_for<LONG>(this, 0x60030010, method, port::win::VT_I4, VTS_NONE); }
};
