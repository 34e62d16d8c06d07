// Every wrapper operation against the recording controls (a recording
// fake stands in for the web browser here): one call with its dispatch id,
// kind, argument types and result; the web browser's Navigate showing a
// page in its template's dialog; the same operations on
// wrappers made by name without a window fail in the class library; the
// controls made by Create and bound from a template; the study list's
// refresh and the stepping through a model's components.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "port/afx/dialog.h"
#include "port/com/site.h"
#include "port/components/components.h"
#include "port/components/recording.h"
#include "port/core/paths.h"
#include "port/testkit/display.h"
#include "port/testkit/image.h"
#include "tests/support/log_capture.h"
#include "tools/wrappers/fixup_control.h"
#include "tools/wrappers/implant_manager.h"
#include "tools/wrappers/keywords_component.h"
#include "tools/wrappers/lut_control.h"
#include "tools/wrappers/qc_control.h"
#include "tools/wrappers/report_control.h"
#include "tools/wrappers/rond_control.h"
#include "tools/wrappers/series_description_control.h"
#include "tools/wrappers/show_all_comments.h"
#include "tools/wrappers/snapshot_manager.h"
#include "tools/wrappers/sr_viewer.h"
#include "tools/wrappers/study_info_control.h"
#include "tools/wrappers/study_list_control.h"
#include "tools/wrappers/teaching_file_control.h"
#include "tools/wrappers/template_chooser.h"
#include "tools/wrappers/web_browser.h"

namespace {

using namespace port::win;
using port::afx::COleDispatchException;
using port::afx::CRect;
using port::afx::CRuntimeClass;
using port::afx::CString;
using port::afx::CWnd;
using port::com::variant;
using port::components::recorded_call;
using port::components::recording_component;
using port::components::recording_of;
namespace pc = port::components;

// Drives the wrapper classes against components that record every call, and compares ids, kinds,
// argument types and results. The table from operations() feeds two tests: after make_all() its
// calls are recorded, and after make_by_name(), which gives no window, the same calls must fail. A
// target ties a table row to its wrapper, and the struct below turns it into a window, a failure
// or a dispatch object. The wrappers must exist before a row runs, because its call uses them
// unchecked. Further tests cover argument values, class ids, call sequences and a real page.
enum target {
    web_t,
    list_t,
    info_t,
    comments_t,
    lut_t,
    series_t,
    snapshot_t,
    keywords_t,
    report_t,
    viewer_t,
    teaching_t,
    rond_t,
    chooser_t,
    qc_t,
    fixup_t,
    implant_t,
    target_count
};

// One of each wrapper: controls in windows of a host (or made by name
// without one), components made by ProgID (or never made).
struct wrappers {
    std::unique_ptr<CWebBrowser> web;
    std::unique_ptr<C_study_list_control> list;
    std::unique_ptr<C_study_info_control> info;
    std::unique_ptr<C_ShowAllComments> comments;
    std::unique_ptr<C_LutControl> lut;
    std::unique_ptr<C_norva_series_description> series;
    std::unique_ptr<C_snapshot_manager> snapshot;
    // Held by value and reached with a dot, because it drives a component directly and has no
    // window. That is why control() has no case for it, and why failure() and component() deal
    // with it first.
    C_keywords_component keywords;
    std::unique_ptr<C_ZeltoReportSB> report;
    std::unique_ptr<C_sr_viewer> viewer;
    std::unique_ptr<C_teaching_file_ctl> teaching;
    std::unique_ptr<C_rond> rond;
    std::unique_ptr<C_TemplateChooser> chooser;
    std::unique_ptr<C_QCControl> qc;
    std::unique_ptr<C_fixup_control> fixup;
    std::unique_ptr<C_Implant_manager> implant;

    // Gives the wrapper as its window base class, without passing on ownership. The result is null
    // for keywords_t, and for a member that has not been made yet.
    CWnd* control(target t) const {
        switch (t) {
        case web_t: return web.get();
        case list_t: return list.get();
        case info_t: return info.get();
        case comments_t: return comments.get();
        case lut_t: return lut.get();
        case series_t: return series.get();
        case snapshot_t: return snapshot.get();
        case report_t: return report.get();
        case viewer_t: return viewer.get();
        case teaching_t: return teaching.get();
        case rond_t: return rond.get();
        case chooser_t: return chooser.get();
        case qc_t: return qc.get();
        case fixup_t: return fixup.get();
        case implant_t: return implant.get();
        default: return nullptr;
        }
    }
    // Null when the wrapper's last call succeeded. The exception belongs to the wrapper and lasts
    // only until its next call, so read it before calling again.
    const COleDispatchException* failure(target t) const {
        if (t == keywords_t) return keywords.GetDispatchException();
        return control(t)->GetDispatchException();
    }
    // A control's object is looked up through its window handle, so the control must have been
    // created. The keywords component holds its dispatch pointer itself.
    port::com::ref<port::com::dispatch> component(target t) const {
        if (t == keywords_t) return port::com::ref<port::com::dispatch>(keywords.m_lpDispatch);
        return port::com::control_dispatch(control(t)->m_hWnd);
    }
};

template <class T>
void make_control(std::unique_ptr<T>& w, CWnd* host, UINT id) {
    // ASSERT_TRUE leaves only this helper, not the test that called it, so callers check
    // HasFatalFailure() afterwards. By then the wrapper object exists even if its window does not.
    // The class name "ignored" has no effect on the control that is made, because each wrapper
    // supplies its own class id.
    w = std::make_unique<T>();
    ASSERT_TRUE(w->Create("ignored", "", WS_CHILD | WS_VISIBLE, CRect(0, 0, 80, 40), host, id));
}

// Made by name, as a host that creates its control dynamically starts.
template <class T>
void make_by_name(std::unique_ptr<T>& w, const char* name) {
    // The lookup by name gives null for a class that is not registered. The cast then checks that
    // the name really belongs to T, so a name paired with the wrong member stops here and not in a
    // later call. The object is made without a window.
    CRuntimeClass* cls = CRuntimeClass::FromName(name);
    ASSERT_TRUE(cls) << name;
    w.reset(dynamic_cast<T*>(cls->CreateObject()));
    ASSERT_TRUE(w) << name;
}

// The types as the control sees them.
constexpr VARTYPE I4 = VT_I4, TX = VT_BSTR, BL = VT_BOOL, PTX = VT_BYREF | VT_BSTR,
                  PI4 = VT_BYREF | VT_I4, PV = VT_BYREF | VT_VARIANT;
// One dispatch id can serve both a put and a get, so the id alone does not identify an operation.
// SetDocument and GetDocument share 0x68030004 and differ only in this kind.
constexpr WORD PUT = DISPATCH_PROPERTYPUT, GET = DISPATCH_PROPERTYGET, METHOD = DISPATCH_METHOD;

// Bring a wrapper's result into the form that same() compares. A BOOL result takes the LONG
// overload and so becomes a VT_I4, which is why expected() and empty_of() give integers for
// VT_BOOL.
variant as_variant(LONG v) { return variant::i4(v); }
variant as_variant(const CString& v) { return variant::text(v.str()); }

// One row of the table: which wrapper to use, what the component must see, and how to make the
// call. The name serves only as the trace text when a check fails.
struct operation {
    target on;
    const char* name;
    DISPID id;
    WORD kind;
    // The argument types in the order of the call, as the component receives them. An empty list
    // means that the call must arrive without arguments.
    std::vector<VARTYPE> types;
    VARTYPE result;  // VT_EMPTY: none
    // Makes the call on the wrappers it is given and returns the result as a variant. A call
    // without a result returns an empty variant, to match VT_EMPTY above.
    std::function<variant(wrappers&)> call;
};

// The expression starts with its own access operator, so the same macro serves the controls with
// -> and the keywords component with a dot. Commas inside the call's parentheses do not split the
// macro's arguments. The lambda captures nothing, so a row can be kept and run long after the
// table was built.
#define DO(w, expr) [](wrappers& x) { x.w expr; return variant(); }
#define GIVES(w, expr) [](wrappers& x) { return as_variant(x.w expr); }

// The tables of the controls and components, in order of dispatch id.
std::vector<operation> operations() {
    // Several rows pass the address of this number, and they run after this function has returned,
    // so it must be static. A static can also be named in the lambdas without a capture.
    static LONG number = 3;
    // Reading a row: SelectStudy has id 0x6003001a, is a method, takes {I4, BL} and has no result.
    // Calling it with 4 and TRUE must therefore reach the component as a VT_I4 and a VT_BOOL,
    // although TRUE is a plain integer for the caller. A new wrapper operation needs a row here,
    // and both tests that walk the table then cover it.
    return {
        {web_t, "Navigate", 0x68, METHOD, {TX, PV, PV, PV, PV}, VT_EMPTY,
         DO(web, ->Navigate("http://x/", nullptr, nullptr, nullptr, nullptr))},

        {list_t, "SetFontSize", 0x68030004, PUT, {I4}, VT_EMPTY, DO(list, ->SetFontSize(9))},
        {list_t, "SetFontName", 0x68030005, PUT, {TX}, VT_EMPTY, DO(list, ->SetFontName("Arial"))},
        {list_t, "SetLanguage", 0x68030006, PUT, {TX}, VT_EMPTY, DO(list, ->SetLanguage("English"))},
        {list_t, "SetMonitorSize", 0x68030007, PUT, {TX}, VT_EMPTY, DO(list, ->SetMonitorSize("LARGE"))},
        {list_t, "SetOption0C", 0x6803000c, PUT, {I4}, VT_EMPTY, DO(list, ->SetOption0C(0))},
        {list_t, "SetAeRef", 0x6803000d, PUT, {I4}, VT_EMPTY, DO(list, ->SetAeRef(12))},
        {list_t, "SetAeTitle", 0x6803000e, PUT, {TX}, VT_EMPTY, DO(list, ->SetAeTitle("AE"))},
        {list_t, "SetUserId", 0x68030010, PUT, {TX}, VT_EMPTY, DO(list, ->SetUserId("u"))},
        {list_t, "SetLogLevel", 0x68030011, PUT, {I4}, VT_EMPTY, DO(list, ->SetLogLevel(7))},
        {list_t, "SetLogFile", 0x68030012, PUT, {TX}, VT_EMPTY, DO(list, ->SetLogFile("l"))},
        {list_t, "SetDbConnection", 0x68030013, PUT, {I4}, VT_EMPTY, DO(list, ->SetDbConnection(1))},
        {list_t, "ClearPatientIds", 0x60030015, METHOD, {}, VT_EMPTY, DO(list, ->ClearPatientIds())},
        {list_t, "AddPatientId", 0x60030016, METHOD, {TX}, VT_EMPTY, DO(list, ->AddPatientId("p"))},
        {list_t, "ClearList", 0x60030018, METHOD, {}, VT_EMPTY, DO(list, ->ClearList())},
        {list_t, "RunQuery", 0x60030019, METHOD, {}, VT_EMPTY, DO(list, ->RunQuery())},
        {list_t, "SelectStudy", 0x6003001a, METHOD, {I4, BL}, VT_EMPTY, DO(list, ->SelectStudy(4, TRUE))},
        {list_t, "Start", 0x6003001f, METHOD, {}, VT_BOOL, GIVES(list, ->Start())},
        {list_t, "Resize", 0x60030022, METHOD, {I4, I4}, VT_EMPTY, DO(list, ->Resize(100, 200))},

        {info_t, "SetOption00", 0x68030000, PUT, {BL}, VT_EMPTY, DO(info, ->SetOption00(TRUE))},
        {info_t, "SetMonitorSize", 0x68030001, PUT, {TX}, VT_EMPTY, DO(info, ->SetMonitorSize("SMALL"))},
        {info_t, "SetLanguage", 0x68030002, PUT, {TX}, VT_EMPTY, DO(info, ->SetLanguage("English"))},
        {info_t, "SetStudyRef", 0x68030003, PUT, {I4}, VT_EMPTY, DO(info, ->SetStudyRef(5))},
        {info_t, "SetOption04", 0x68030004, PUT, {BL}, VT_EMPTY, DO(info, ->SetOption04(TRUE))},
        {info_t, "SetOption05", 0x68030005, PUT, {BL}, VT_EMPTY, DO(info, ->SetOption05(TRUE))},
        {info_t, "SetRight70", 0x68030006, PUT, {BL}, VT_EMPTY, DO(info, ->SetRight70(FALSE))},
        {info_t, "SetOption07", 0x68030007, PUT, {BL}, VT_EMPTY, DO(info, ->SetOption07(TRUE))},
        {info_t, "SetRight69", 0x68030008, PUT, {BL}, VT_EMPTY, DO(info, ->SetRight69(TRUE))},
        {info_t, "SetRight68", 0x68030009, PUT, {BL}, VT_EMPTY, DO(info, ->SetRight68(TRUE))},
        {info_t, "SetAeTitle", 0x6803000a, PUT, {TX}, VT_EMPTY, DO(info, ->SetAeTitle("AE"))},
        {info_t, "SetAeRef", 0x6803000b, PUT, {I4}, VT_EMPTY, DO(info, ->SetAeRef(2))},
        {info_t, "SetMonitorNumber", 0x6803000c, PUT, {I4}, VT_EMPTY, DO(info, ->SetMonitorNumber(1))},
        {info_t, "SetMonitorsDown", 0x6803000d, PUT, {I4}, VT_EMPTY, DO(info, ->SetMonitorsDown(1))},
        {info_t, "SetMonitorsAcross", 0x6803000e, PUT, {I4}, VT_EMPTY, DO(info, ->SetMonitorsAcross(2))},
        {info_t, "SetUserId", 0x6803000f, PUT, {TX}, VT_EMPTY, DO(info, ->SetUserId("u"))},
        {info_t, "SetStudyUid", 0x68030010, PUT, {TX}, VT_EMPTY, DO(info, ->SetStudyUid("1.2.3"))},
        {info_t, "SetDbConnection", 0x68030011, PUT, {I4}, VT_EMPTY, DO(info, ->SetDbConnection(1))},
        {info_t, "SetFontSize", 0x68030016, PUT, {I4}, VT_EMPTY, DO(info, ->SetFontSize(8))},
        {info_t, "SetFontName", 0x68030017, PUT, {TX}, VT_EMPTY, DO(info, ->SetFontName("Arial"))},
        {info_t, "Start", 0x60030035, METHOD, {}, VT_EMPTY, DO(info, ->Start())},
        {info_t, "Retrieve", 0x60030040, METHOD, {}, VT_I4, GIVES(info, ->Retrieve())},

        {comments_t, "SetLanguage", 0x68030001, PUT, {TX}, VT_EMPTY, DO(comments, ->SetLanguage("English"))},
        {comments_t, "SetLogFile", 0x68030002, PUT, {TX}, VT_EMPTY, DO(comments, ->SetLogFile("l"))},
        {comments_t, "SetLogLevel", 0x68030003, PUT, {I4}, VT_EMPTY, DO(comments, ->SetLogLevel(3))},
        {comments_t, "SetPatientId", 0x68030004, PUT, {TX}, VT_EMPTY, DO(comments, ->SetPatientId("p"))},
        {comments_t, "SetDbConnection", 0x68030005, PUT, {I4}, VT_EMPTY, DO(comments, ->SetDbConnection(1))},
        {comments_t, "SetFontSize", 0x68030006, PUT, {I4}, VT_EMPTY, DO(comments, ->SetFontSize(8))},
        {comments_t, "SetFontName", 0x68030007, PUT, {TX}, VT_EMPTY, DO(comments, ->SetFontName("Arial"))},
        {comments_t, "Start", 0x6003000e, METHOD, {}, VT_I4, GIVES(comments, ->Start())},
        {comments_t, "Refresh", 0x6003000f, METHOD, {}, VT_I4, GIVES(comments, ->Refresh())},

        {lut_t, "SetDbConnection", 0x68030000, PUT, {I4}, VT_EMPTY, DO(lut, ->SetDbConnection(1))},
        {lut_t, "SetLanguage", 0x68030003, PUT, {TX}, VT_EMPTY, DO(lut, ->SetLanguage("English"))},
        {lut_t, "SetUserId", 0x68030004, PUT, {TX}, VT_EMPTY, DO(lut, ->SetUserId("u"))},
        {lut_t, "SetGraph", 0x60030005, METHOD, {PTX, PTX, PTX, PTX, PTX, PTX, PTX}, VT_EMPTY, [](wrappers& x) {
             // The seven arguments go by reference, so the control may replace each text. They
             // have to be variables that live until the call returns, and literals as in the other
             // rows would not do. Declaring them takes several statements, so the row has its own
             // lambda in place of DO.
             automation_text t[] = {automation_text("1"), automation_text("2"), automation_text("3"),
                                    automation_text("4"), automation_text("5"), automation_text("6"),
                                    automation_text("7")};
             x.lut->SetGraph(t[0].ref(), t[1].ref(), t[2].ref(), t[3].ref(), t[4].ref(), t[5].ref(), t[6].ref());
             // Empty, to agree with the VT_EMPTY in this row.
             return variant();
         }},

        {series_t, "SetMonitorNumber", 0x68030000, PUT, {I4}, VT_EMPTY, DO(series, ->SetMonitorNumber(1))},
        {series_t, "SetMonitorsDown", 0x68030001, PUT, {I4}, VT_EMPTY, DO(series, ->SetMonitorsDown(1))},
        {series_t, "SetMonitorsAcross", 0x68030002, PUT, {I4}, VT_EMPTY, DO(series, ->SetMonitorsAcross(2))},
        {series_t, "SetMonitorSize", 0x68030003, PUT, {TX}, VT_EMPTY, DO(series, ->SetMonitorSize("SMALL"))},
        {series_t, "SetLanguage", 0x68030004, PUT, {TX}, VT_EMPTY, DO(series, ->SetLanguage("English"))},
        {series_t, "SetDbPassword", 0x68030007, PUT, {TX}, VT_EMPTY, DO(series, ->SetDbPassword("pw"))},
        {series_t, "SetDbUser", 0x68030008, PUT, {TX}, VT_EMPTY, DO(series, ->SetDbUser("user"))},
        {series_t, "SetDbName", 0x68030009, PUT, {TX}, VT_EMPTY, DO(series, ->SetDbName("dsn"))},
        {series_t, "SetFontSize", 0x6803000a, PUT, {I4}, VT_EMPTY, DO(series, ->SetFontSize(8))},
        {series_t, "SetFontName", 0x6803000b, PUT, {TX}, VT_EMPTY, DO(series, ->SetFontName("Arial"))},
        {series_t, "Start", 0x60030017, METHOD, {}, VT_EMPTY, DO(series, ->Start())},

        {snapshot_t, "SetUserId", 0x68030000, PUT, {TX}, VT_EMPTY, DO(snapshot, ->SetUserId("u"))},
        {snapshot_t, "SetMonitorsDown", 0x68030001, PUT, {I4}, VT_EMPTY, DO(snapshot, ->SetMonitorsDown(1))},
        {snapshot_t, "SetMonitorsAcross", 0x68030002, PUT, {I4}, VT_EMPTY, DO(snapshot, ->SetMonitorsAcross(1))},
        {snapshot_t, "SetMonitorNumber", 0x68030003, PUT, {I4}, VT_EMPTY, DO(snapshot, ->SetMonitorNumber(1))},
        {snapshot_t, "SetLogFile", 0x68030004, PUT, {TX}, VT_EMPTY, DO(snapshot, ->SetLogFile("l"))},
        {snapshot_t, "SetLogLevel", 0x68030005, PUT, {I4}, VT_EMPTY, DO(snapshot, ->SetLogLevel(3))},
        {snapshot_t, "SetLanguage", 0x68030006, PUT, {TX}, VT_EMPTY, DO(snapshot, ->SetLanguage("English"))},
        {snapshot_t, "SetMonitorSize", 0x68030007, PUT, {TX}, VT_EMPTY, DO(snapshot, ->SetMonitorSize("LARGE"))},
        {snapshot_t, "SetFontSize", 0x68030008, PUT, {I4}, VT_EMPTY, DO(snapshot, ->SetFontSize(8))},
        {snapshot_t, "SetFontName", 0x68030009, PUT, {TX}, VT_EMPTY, DO(snapshot, ->SetFontName("Arial"))},
        {snapshot_t, "SetDbConnection", 0x6803000a, PUT, {I4}, VT_EMPTY, DO(snapshot, ->SetDbConnection(1))},
        {snapshot_t, "SetAeRef", 0x6803000b, PUT, {I4}, VT_EMPTY, DO(snapshot, ->SetAeRef(2))},
        {snapshot_t, "Refresh", 0x6003000c, METHOD, {}, VT_EMPTY, DO(snapshot, ->Refresh())},

        {keywords_t, "SetDbConnection", 0x68030000, PUT, {I4}, VT_EMPTY, DO(keywords, .SetDbConnection(1))},
        {keywords_t, "SetLogFile", 0x68030001, PUT, {TX}, VT_EMPTY, DO(keywords, .SetLogFile("l"))},
        {keywords_t, "SetLogLevel", 0x68030002, PUT, {I4}, VT_EMPTY, DO(keywords, .SetLogLevel(3))},
        {keywords_t, "SetMonitorNumber", 0x68030003, PUT, {I4}, VT_EMPTY, DO(keywords, .SetMonitorNumber(1))},
        {keywords_t, "SetMonitorsDown", 0x68030004, PUT, {I4}, VT_EMPTY, DO(keywords, .SetMonitorsDown(1))},
        {keywords_t, "SetMonitorsAcross", 0x68030005, PUT, {I4}, VT_EMPTY, DO(keywords, .SetMonitorsAcross(1))},
        {keywords_t, "SetAeRef", 0x68030006, PUT, {I4}, VT_EMPTY, DO(keywords, .SetAeRef(2))},
        {keywords_t, "SetMonitorSize", 0x6803000a, PUT, {TX}, VT_EMPTY, DO(keywords, .SetMonitorSize("SMALL"))},
        {keywords_t, "SetFontSize", 0x6803000b, PUT, {I4}, VT_EMPTY, DO(keywords, .SetFontSize(0))},
        {keywords_t, "SetFontName", 0x6803000c, PUT, {TX}, VT_EMPTY, DO(keywords, .SetFontName(""))},
        {keywords_t, "SetUserId", 0x6803000d, PUT, {TX}, VT_EMPTY, DO(keywords, .SetUserId("u"))},
        {keywords_t, "SetStudyId", 0x6003000e, METHOD, {TX}, VT_EMPTY, DO(keywords, .SetStudyId("s"))},
        {keywords_t, "SetStudyRef", 0x6003000f, METHOD, {I4}, VT_EMPTY, DO(keywords, .SetStudyRef(5))},
        {keywords_t, "Show", 0x60030010, METHOD, {}, VT_I4, GIVES(keywords, .Show())},

        {report_t, "SetReportText0", 0x68030000, PUT, {TX}, VT_EMPTY, DO(report, ->SetReportText0("a"))},
        {report_t, "SetReportText1", 0x68030001, PUT, {TX}, VT_EMPTY, DO(report, ->SetReportText1("a"))},
        {report_t, "SetCacheFolder", 0x68030002, PUT, {TX}, VT_EMPTY, DO(report, ->SetCacheFolder("c:\\temp\\srcache\\"))},
        {report_t, "Connect", 0x60030004, METHOD, {I4, TX}, VT_EMPTY, DO(report, ->Connect(1, "u"))},
        {report_t, "SetReportSetting5", 0x60030005, METHOD, {TX}, VT_I4, GIVES(report, ->SetReportSetting5("x"))},
        {report_t, "SetReportSetting6", 0x60030006, METHOD, {TX}, VT_I4, GIVES(report, ->SetReportSetting6("x"))},
        {report_t, "SetReportSetting7", 0x60030007, METHOD, {TX}, VT_I4, GIVES(report, ->SetReportSetting7("x"))},
        {report_t, "SetReportSetting8", 0x60030008, METHOD, {TX}, VT_I4, GIVES(report, ->SetReportSetting8("x"))},
        {report_t, "SetReportSetting9", 0x60030009, METHOD, {TX}, VT_I4, GIVES(report, ->SetReportSetting9("x"))},
        {report_t, "SetLog", 0x6003000a, METHOD, {TX, I4}, VT_EMPTY, DO(report, ->SetLog("l", 3))},
        {report_t, "StudyChanged", 0x6003000d, METHOD, {I4}, VT_I4, GIVES(report, ->StudyChanged(5))},
        {report_t, "SaveReport", 0x6003000e, METHOD, {TX}, VT_I4, GIVES(report, ->SaveReport("name_doesnt_matter"))},
        {report_t, "GetReport", 0x60030010, METHOD, {I4}, TX, GIVES(report, ->GetReport(5))},
        {report_t, "GetDisplayedReport", 0x60030012, METHOD, {}, TX, GIVES(report, ->GetDisplayedReport())},
        {report_t, "UpdateDisplayedReport", 0x60030013, METHOD, {TX}, VT_EMPTY, DO(report, ->UpdateDisplayedReport("r"))},
        {report_t, "ViewDetail", 0x60030015, METHOD, {}, VT_I4, GIVES(report, ->ViewDetail())},
        {report_t, "ViewSummary", 0x60030016, METHOD, {}, VT_I4, GIVES(report, ->ViewSummary())},
        {report_t, "ViewReadOnly", 0x60030017, METHOD, {}, VT_I4, GIVES(report, ->ViewReadOnly())},
        {report_t, "RunCommand", 0x6003001b, METHOD, {TX}, VT_I4, GIVES(report, ->RunCommand("f"))},
        {report_t, "AddExam", 0x6003001d, METHOD, {I4}, VT_EMPTY, DO(report, ->AddExam(6))},
        {report_t, "SyncExam", 0x6003001e, METHOD, {I4}, VT_I4, GIVES(report, ->SyncExam(6))},
        {report_t, "Print", 0x60030022, METHOD, {}, VT_I4, GIVES(report, ->Print())},
        {report_t, "InsertBinaryData", 0x60030025, METHOD, {TX, TX, TX}, VT_I4,
         GIVES(report, ->InsertBinaryData("e", "a", "l"))},

        {viewer_t, "SetReadOnlyXsl", 0x68030000, PUT, {TX}, VT_EMPTY, DO(viewer, ->SetReadOnlyXsl("x"))},
        {viewer_t, "SetEditableXsl", 0x68030001, PUT, {TX}, VT_EMPTY, DO(viewer, ->SetEditableXsl("x"))},
        {viewer_t, "SetDocument", 0x68030004, PUT, {TX}, VT_EMPTY, DO(viewer, ->SetDocument(""))},
        {viewer_t, "GetDocument", 0x68030004, GET, {}, TX, GIVES(viewer, ->GetDocument())},
        {viewer_t, "SetAeTitle", 0x68030005, PUT, {TX}, VT_EMPTY, DO(viewer, ->SetAeTitle("AE"))},
        {viewer_t, "SetUserId", 0x68030007, PUT, {TX}, VT_EMPTY, DO(viewer, ->SetUserId("u"))},
        {viewer_t, "SetMonitorNumber", 0x68030008, PUT, {I4}, VT_EMPTY, DO(viewer, ->SetMonitorNumber(1))},
        {viewer_t, "SetMonitorsDown", 0x68030009, PUT, {I4}, VT_EMPTY, DO(viewer, ->SetMonitorsDown(1))},
        {viewer_t, "SetMonitorsAcross", 0x6803000a, PUT, {I4}, VT_EMPTY, DO(viewer, ->SetMonitorsAcross(1))},
        {viewer_t, "SetLogLevel", 0x6803000b, PUT, {I4}, VT_EMPTY, DO(viewer, ->SetLogLevel(3))},
        {viewer_t, "SetLogFile", 0x6803000c, PUT, {TX}, VT_EMPTY, DO(viewer, ->SetLogFile("l"))},
        {viewer_t, "SetMonitorSize", 0x6803000d, PUT, {TX}, VT_EMPTY, DO(viewer, ->SetMonitorSize("SMALL"))},
        {viewer_t, "SetFontSize", 0x6803000e, PUT, {I4}, VT_EMPTY, DO(viewer, ->SetFontSize(8))},
        {viewer_t, "SetFontName", 0x6803000f, PUT, {TX}, VT_EMPTY, DO(viewer, ->SetFontName("Arial"))},
        {viewer_t, "SetLanguage", 0x68030010, PUT, {TX}, VT_EMPTY, DO(viewer, ->SetLanguage("English"))},
        {viewer_t, "SetDbConnection", 0x68030011, PUT, {I4}, VT_EMPTY, DO(viewer, ->SetDbConnection(1))},
        {viewer_t, "Display", 0x60030012, METHOD, {}, VT_EMPTY, DO(viewer, ->Display())},
        {viewer_t, "Edit", 0x60030013, METHOD, {}, VT_EMPTY, DO(viewer, ->Edit())},
        {viewer_t, "NewReport", 0x60030014, METHOD, {}, VT_EMPTY, DO(viewer, ->NewReport())},
        {viewer_t, "SetStudyRef", 0x60030018, METHOD, {I4}, VT_EMPTY, DO(viewer, ->SetStudyRef(5))},
        {viewer_t, "InsertImage", 0x60030019, METHOD, {TX, TX, TX}, VT_I4, GIVES(viewer, ->InsertImage("c", "i", "j"))},
        {viewer_t, "Reset", 0x6003001a, METHOD, {}, VT_EMPTY, DO(viewer, ->Reset())},
        {viewer_t, "Clear", 0x6003001b, METHOD, {}, VT_EMPTY, DO(viewer, ->Clear())},

        {teaching_t, "SetAeTitle", 0x68030000, PUT, {TX}, VT_EMPTY, DO(teaching, ->SetAeTitle("AE"))},
        {teaching_t, "SetMonitorNumber", 0x68030005, PUT, {I4}, VT_EMPTY, DO(teaching, ->SetMonitorNumber(1))},
        {teaching_t, "SetMonitorsDown", 0x68030006, PUT, {I4}, VT_EMPTY, DO(teaching, ->SetMonitorsDown(1))},
        {teaching_t, "SetMonitorsAcross", 0x68030007, PUT, {I4}, VT_EMPTY, DO(teaching, ->SetMonitorsAcross(1))},
        {teaching_t, "SetMonitorSize", 0x68030008, PUT, {TX}, VT_EMPTY, DO(teaching, ->SetMonitorSize("SMALL"))},
        {teaching_t, "SetDbConnection", 0x6803000a, PUT, {I4}, VT_EMPTY, DO(teaching, ->SetDbConnection(1))},
        {teaching_t, "SetUserId", 0x6803000c, PUT, {TX}, VT_EMPTY, DO(teaching, ->SetUserId("u"))},
        {teaching_t, "SetLanguage", 0x68030010, PUT, {TX}, VT_EMPTY, DO(teaching, ->SetLanguage("English"))},
        {teaching_t, "SetLogFile", 0x68030060, PUT, {TX}, VT_EMPTY, DO(teaching, ->SetLogFile("l"))},
        {teaching_t, "SetLogLevel", 0x68030061, PUT, {I4}, VT_EMPTY, DO(teaching, ->SetLogLevel(3))},
        {teaching_t, "ChangeUser", 0x6003002a, METHOD, {}, VT_EMPTY, DO(teaching, ->ChangeUser())},
        {teaching_t, "Refresh", 0x60030033, METHOD, {}, VT_EMPTY, DO(teaching, ->Refresh())},

        {rond_t, "SetTitle", 0x68030000, PUT, {TX}, VT_EMPTY, DO(rond, ->SetTitle("Rond Schedule"))},
        {rond_t, "SetOption02", 0x68030002, PUT, {I4}, VT_EMPTY, DO(rond, ->SetOption02(0))},
        {rond_t, "SetOption03", 0x68030003, PUT, {I4}, VT_EMPTY, DO(rond, ->SetOption03(0))},
        {rond_t, "SetOption04", 0x68030004, PUT, {I4}, VT_EMPTY, DO(rond, ->SetOption04(0))},
        {rond_t, "SetOption05", 0x68030005, PUT, {I4}, VT_EMPTY, DO(rond, ->SetOption05(0))},
        {rond_t, "SetOption06", 0x68030006, PUT, {BL}, VT_EMPTY, DO(rond, ->SetOption06(TRUE))},
        {rond_t, "SetOption07", 0x68030007, PUT, {BL}, VT_EMPTY, DO(rond, ->SetOption07(TRUE))},
        {rond_t, "SetMonitorSize", 0x68030009, PUT, {TX}, VT_EMPTY, DO(rond, ->SetMonitorSize("SMALL"))},
        {rond_t, "SetLanguage", 0x6803000a, PUT, {TX}, VT_EMPTY, DO(rond, ->SetLanguage("English"))},
        {rond_t, "SetMonitorNumber", 0x6803000b, PUT, {I4}, VT_EMPTY, DO(rond, ->SetMonitorNumber(1))},
        {rond_t, "SetMonitorsDown", 0x6803000c, PUT, {I4}, VT_EMPTY, DO(rond, ->SetMonitorsDown(1))},
        {rond_t, "SetMonitorsAcross", 0x6803000d, PUT, {I4}, VT_EMPTY, DO(rond, ->SetMonitorsAcross(1))},
        {rond_t, "SetAeRef", 0x6803000e, PUT, {I4}, VT_EMPTY, DO(rond, ->SetAeRef(2))},
        {rond_t, "SetUserId", 0x6803000f, PUT, {TX}, VT_EMPTY, DO(rond, ->SetUserId("u"))},
        {rond_t, "SetFontSize", 0x68030010, PUT, {I4}, VT_EMPTY, DO(rond, ->SetFontSize(8))},
        {rond_t, "SetFontName", 0x68030011, PUT, {TX}, VT_EMPTY, DO(rond, ->SetFontName("Arial"))},
        {rond_t, "SetDbConnection", 0x68030012, PUT, {I4}, VT_EMPTY, DO(rond, ->SetDbConnection(1))},
        {rond_t, "Load", 0x6003001f, METHOD, {}, VT_EMPTY, DO(rond, ->Load())},

        {chooser_t, "SetMonitorNumber", 0x68030000, PUT, {I4}, VT_EMPTY, DO(chooser, ->SetMonitorNumber(1))},
        {chooser_t, "SetMonitorsDown", 0x68030001, PUT, {I4}, VT_EMPTY, DO(chooser, ->SetMonitorsDown(1))},
        {chooser_t, "SetMonitorsAcross", 0x68030002, PUT, {I4}, VT_EMPTY, DO(chooser, ->SetMonitorsAcross(1))},
        {chooser_t, "SetMonitorSize", 0x68030003, PUT, {TX}, VT_EMPTY, DO(chooser, ->SetMonitorSize("SMALL"))},
        {chooser_t, "SetFontSize", 0x68030004, PUT, {I4}, VT_EMPTY, DO(chooser, ->SetFontSize(8))},
        {chooser_t, "SetFontName", 0x68030005, PUT, {TX}, VT_EMPTY, DO(chooser, ->SetFontName("Arial"))},
        {chooser_t, "SetLanguage", 0x68030006, PUT, {TX}, VT_EMPTY, DO(chooser, ->SetLanguage("English"))},
        {chooser_t, "SetDbConnection", 0x68030007, PUT, {I4}, VT_EMPTY, DO(chooser, ->SetDbConnection(1))},
        {chooser_t, "SetCurrentTemplate", 0x68030008, PUT, {TX}, VT_EMPTY, DO(chooser, ->SetCurrentTemplate("t"))},
        {chooser_t, "SetAeRef", 0x68030009, PUT, {I4}, VT_EMPTY, DO(chooser, ->SetAeRef(2))},
        {chooser_t, "SetLogLevel", 0x6803000a, PUT, {I4}, VT_EMPTY, DO(chooser, ->SetLogLevel(3))},
        {chooser_t, "SetLogFile", 0x6803000b, PUT, {TX}, VT_EMPTY, DO(chooser, ->SetLogFile("l"))},
        {chooser_t, "GetLayout", 0x6803000c, GET, {}, TX, GIVES(chooser, ->GetLayout())},
        {chooser_t, "Reload", 0x60030019, METHOD, {}, VT_EMPTY, DO(chooser, ->Reload())},
        {chooser_t, "Reset", 0x6003001a, METHOD, {}, VT_EMPTY, DO(chooser, ->Reset())},
        {chooser_t, "AddPredefinedTextType", 0x6003004f, METHOD, {TX, TX, I4}, VT_EMPTY,
         DO(chooser, ->AddPredefinedTextType("a", "b", 3))},

        {qc_t, "SetDbConnection", 0x68030000, PUT, {I4}, VT_EMPTY, DO(qc, ->SetDbConnection(1))},
        {qc_t, "SetLogFile", 0x68030001, PUT, {TX}, VT_EMPTY, DO(qc, ->SetLogFile("l"))},
        {qc_t, "SetOption02", 0x68030002, PUT, {I4}, VT_EMPTY, DO(qc, ->SetOption02(7))},
        {qc_t, "SetMonitorNumber", 0x68030003, PUT, {I4}, VT_EMPTY, DO(qc, ->SetMonitorNumber(1))},
        {qc_t, "SetMonitorsDown", 0x68030004, PUT, {I4}, VT_EMPTY, DO(qc, ->SetMonitorsDown(1))},
        {qc_t, "SetMonitorsAcross", 0x68030005, PUT, {I4}, VT_EMPTY, DO(qc, ->SetMonitorsAcross(1))},
        {qc_t, "SetAeTitle", 0x68030006, PUT, {TX}, VT_EMPTY, DO(qc, ->SetAeTitle("AE"))},
        {qc_t, "SetAeRef", 0x68030007, PUT, {I4}, VT_EMPTY, DO(qc, ->SetAeRef(2))},
        {qc_t, "SetMonitorSize", 0x68030009, PUT, {TX}, VT_EMPTY, DO(qc, ->SetMonitorSize("SMALL"))},
        {qc_t, "SetFontSize", 0x6803000a, PUT, {I4}, VT_EMPTY, DO(qc, ->SetFontSize(8))},
        {qc_t, "SetFontName", 0x6803000b, PUT, {TX}, VT_EMPTY, DO(qc, ->SetFontName("Arial"))},
        {qc_t, "SetStudyRef", 0x6803000d, PUT, {I4}, VT_EMPTY, DO(qc, ->SetStudyRef(5))},
        {qc_t, "GetOperation", 0x6803000e, GET, {}, VT_I4, GIVES(qc, ->GetOperation())},
        {qc_t, "SetSplitMode", 0x6803000f, PUT, {I4}, VT_EMPTY, DO(qc, ->SetSplitMode(1))},
        {qc_t, "GetSplitMode", 0x6803000f, GET, {}, VT_I4, GIVES(qc, ->GetSplitMode())},
        {qc_t, "LoadStudy", 0x60030010, METHOD, {}, VT_I4, GIVES(qc, ->LoadStudy())},
        {qc_t, "ConnectHis", 0x60030011, METHOD, {}, VT_I4, GIVES(qc, ->ConnectHis())},
        {qc_t, "MarkImage", 0x60030012, METHOD, {PI4, PI4, TX}, VT_EMPTY, DO(qc, ->MarkImage(&number, &number, "1,2"))},
        {qc_t, "UnmarkImage", 0x60030014, METHOD, {PI4, PI4}, VT_EMPTY, DO(qc, ->UnmarkImage(&number, &number))},

        {fixup_t, "SetMonitorsDown", 0x68030000, PUT, {I4}, VT_EMPTY, DO(fixup, ->SetMonitorsDown(1))},
        {fixup_t, "SetMonitorsAcross", 0x68030001, PUT, {I4}, VT_EMPTY, DO(fixup, ->SetMonitorsAcross(1))},
        {fixup_t, "SetMonitorNumber", 0x68030002, PUT, {I4}, VT_EMPTY, DO(fixup, ->SetMonitorNumber(1))},
        {fixup_t, "SetServiceKind", 0x68030003, PUT, {TX}, VT_EMPTY, DO(fixup, ->SetServiceKind("service"))},
        {fixup_t, "SetUserId", 0x68030005, PUT, {TX}, VT_EMPTY, DO(fixup, ->SetUserId("u"))},
        {fixup_t, "SetAeRef", 0x68030007, PUT, {I4}, VT_EMPTY, DO(fixup, ->SetAeRef(2))},
        {fixup_t, "SetAeTitle", 0x68030008, PUT, {TX}, VT_EMPTY, DO(fixup, ->SetAeTitle("AE"))},
        {fixup_t, "SetBrokerService", 0x68030009, PUT, {TX}, VT_EMPTY, DO(fixup, ->SetBrokerService("ZELTO_BROKER"))},
        {fixup_t, "SetFontSize", 0x6803000a, PUT, {I4}, VT_EMPTY, DO(fixup, ->SetFontSize(8))},
        {fixup_t, "SetFontName", 0x6803000b, PUT, {TX}, VT_EMPTY, DO(fixup, ->SetFontName("Arial"))},
        {fixup_t, "SetLanguage", 0x6803000c, PUT, {TX}, VT_EMPTY, DO(fixup, ->SetLanguage("English"))},
        {fixup_t, "SetDbConnection", 0x6803000d, PUT, {I4}, VT_EMPTY, DO(fixup, ->SetDbConnection(1))},
        {fixup_t, "SetMonitorSize", 0x6803000e, PUT, {PTX}, VT_EMPTY, [](wrappers& x) {
             // This wrapper passes the monitor size by reference, while the other wrappers that
             // have SetMonitorSize pass plain text. The row therefore expects PTX, though it is a
             // property put, and needs a text variable that outlives the call.
             automation_text size("LARGE");
             x.fixup->SetMonitorSize(size.ref());
             return variant();
         }},
        {fixup_t, "SetLogFile", 0x6803000f, PUT, {TX}, VT_EMPTY, DO(fixup, ->SetLogFile("l"))},
        {fixup_t, "SetLogLevel", 0x68030011, PUT, {I4}, VT_EMPTY, DO(fixup, ->SetLogLevel(3))},
        {fixup_t, "SetStudyRef", 0x68030012, PUT, {TX}, VT_EMPTY, DO(fixup, ->SetStudyRef("5"))},
        {fixup_t, "Start", 0x60030041, METHOD, {}, VT_EMPTY, DO(fixup, ->Start())},
        {fixup_t, "Close", 0x60030043, METHOD, {}, VT_EMPTY, DO(fixup, ->Close())},

        {implant_t, "SetMonitorSize", 0x68030001, PUT, {TX}, VT_EMPTY, DO(implant, ->SetMonitorSize("SMALL"))},
        {implant_t, "SetLanguage", 0x68030002, PUT, {TX}, VT_EMPTY, DO(implant, ->SetLanguage("English"))},
        {implant_t, "SetAeRef", 0x68030003, PUT, {I4}, VT_EMPTY, DO(implant, ->SetAeRef(2))},
        {implant_t, "SetMonitorNumber", 0x68030004, PUT, {I4}, VT_EMPTY, DO(implant, ->SetMonitorNumber(1))},
        {implant_t, "SetMonitorsDown", 0x68030005, PUT, {I4}, VT_EMPTY, DO(implant, ->SetMonitorsDown(1))},
        {implant_t, "SetMonitorsAcross", 0x68030006, PUT, {I4}, VT_EMPTY, DO(implant, ->SetMonitorsAcross(1))},
        {implant_t, "SetUserId", 0x68030007, PUT, {TX}, VT_EMPTY, DO(implant, ->SetUserId("u"))},
        {implant_t, "SetFontSize", 0x68030008, PUT, {PI4}, VT_EMPTY, DO(implant, ->SetFontSize(&number))},
        {implant_t, "SetFontName", 0x68030009, PUT, {TX}, VT_EMPTY, DO(implant, ->SetFontName("Arial"))},
        {implant_t, "SetDbConnection", 0x6803000a, PUT, {I4}, VT_EMPTY, DO(implant, ->SetDbConnection(1))},
        {implant_t, "Activate", 0x60030031, METHOD, {}, VT_I4, GIVES(implant, ->Activate())},
        {implant_t, "GetComponentLabel1", 0x60030035, METHOD, {I4}, TX, GIVES(implant, ->GetComponentLabel1(9))},
        {implant_t, "GetComponentModel", 0x60030036, METHOD, {I4}, VT_I4, GIVES(implant, ->GetComponentModel(9))},
        {implant_t, "GetComponentCount", 0x60030037, METHOD, {I4}, VT_I4, GIVES(implant, ->GetComponentCount(9))},
        {implant_t, "GetComponentAt", 0x6003003a, METHOD, {I4, I4}, VT_I4, GIVES(implant, ->GetComponentAt(9, 1))},
        {implant_t, "GetComponentLabel2", 0x6003003b, METHOD, {I4}, TX, GIVES(implant, ->GetComponentLabel2(9))},
        {implant_t, "GetComponentPosition", 0x6003003d, METHOD, {I4}, VT_I4, GIVES(implant, ->GetComponentPosition(9))},
        {implant_t, "AddComponentData", 0x6003003e, METHOD, {I4, I4, BL, TX, TX, I4}, VT_EMPTY,
         DO(implant, ->AddComponentData(1, 2, TRUE, "a", "b", 3))},
        {implant_t, "AddImplantData", 0x6003003f, METHOD, {I4, I4, TX, TX, I4}, VT_EMPTY,
         DO(implant, ->AddImplantData(1, 2, "a", "b", 3))},
        {implant_t, "Refresh", 0x60030040, METHOD, {}, VT_EMPTY, DO(implant, ->Refresh())},
        {implant_t, "SetRotateTranslateMode", 0x60030041, METHOD, {I4}, VT_EMPTY, DO(implant, ->SetRotateTranslateMode(0))},
        {implant_t, "SetActiveImplant", 0x60030042, METHOD, {I4}, VT_EMPTY, DO(implant, ->SetActiveImplant(1))},
        {implant_t, "ClearImplants", 0x60030043, METHOD, {}, VT_EMPTY, DO(implant, ->ClearImplants())},
        {implant_t, "ClearSelection", 0x60030044, METHOD, {}, VT_EMPTY, DO(implant, ->ClearSelection())},
        {implant_t, "Notify45", 0x60030045, METHOD, {I4, I4}, VT_I4, GIVES(implant, ->Notify45(1, 0))},
        {implant_t, "Notify46", 0x60030046, METHOD, {I4, I4}, VT_I4, GIVES(implant, ->Notify46(0, 0))},
        {implant_t, "Notify47", 0x60030047, METHOD, {I4, TX}, VT_I4, GIVES(implant, ->Notify47(0, nullptr))},
        {implant_t, "Reset", 0x6003004d, METHOD, {}, VT_EMPTY, DO(implant, ->Reset())},
        {implant_t, "Start", 0x60030069, METHOD, {}, VT_EMPTY, DO(implant, ->Start())},
    };
}

// What a scripted result of the type comes back as.
variant scripted(VARTYPE type) {
    // The values differ from what a failed call gives (0, FALSE or empty text), so a result that
    // was lost on the way cannot pass for the scripted one. The text ends in a character of two
    // UTF-8 bytes, which shows up a conversion that handles ASCII only.
    switch (type) {
    case VT_I4: return variant::i4(4242);
    case VT_BOOL: return variant::boolean(true);
    case VT_BSTR: return variant::text("scripted \xC3\xA9");
    default: return variant::r8(2.5);  // a VARIANT result as it came
    }
}

variant expected(VARTYPE type) {
    // Pairs with scripted(): the same number and text must come back unchanged, but a truth value
    // changes form. The component answers with a VT_BOOL, and the wrapper's caller sees the
    // integer TRUE. For a row without a result the answer is an empty variant, as DO returns it.
    switch (type) {
    case VT_I4: return variant::i4(4242);
    case VT_BOOL: return variant::i4(TRUE);  // the caller's truth value
    case VT_BSTR: return variant::text("scripted \xC3\xA9");
    case VT_VARIANT: return variant::r8(2.5);
    default: return variant();
    }
}

// What a call of that result type answers when it fails.
variant empty_of(VARTYPE type) {
    // A failing wrapper call does not throw to its caller but returns a neutral value: 0 for
    // numbers, FALSE for truth values and empty text for strings. That value alone does not prove
    // a failure, so the tests also look at GetDispatchException().
    switch (type) {
    case VT_I4:
    case VT_BOOL: return variant::i4(0);
    case VT_BSTR: return variant::text("");
    default: return variant();
    }
}

bool same(const variant& a, const variant& b) {
    // The types must agree before the values are looked at, so a VT_BOOL never equals a VT_I4 even
    // when both mean true. Texts are compared by content as UTF-8, not by pointer. A type without
    // a case gives false, so a new result type fails its test until it is added here.
    if (a.vt != b.vt) return false;
    switch (a.vt) {
    case VT_EMPTY: return true;
    case VT_I4: return a.lVal == b.lVal;
    case VT_R8: return a.dblVal == b.dblVal;
    case VT_BSTR: return port::com::utf8_of(a.bstrVal) == port::com::utf8_of(b.bstrVal);
    default: return false;
    }
}

class wrappers_test : public ::testing::Test {
protected:
    // Gives each test its own display and a host window to hold the controls. The display is a
    // member initialised in the constructor, so it is there before SetUp creates the host window.
    wrappers_test() : display_(virtual_clock()) {}
    // Static because it runs while display_ is still being constructed, when the fixture's members
    // cannot be used yet.
    static port::test::display_options virtual_clock() {
        port::test::display_options o;
        o.virtual_clock = true;
        return o;
    }
    void SetUp() override {
        // The call sequences are checked against a recording fake.
        port::components::register_recording(pc::web_browser_progid, pc::web_browser_clsid, true);
        // If the host cannot be made, this fatal failure in SetUp keeps the test body from
        // running, so the tests may rely on a valid host.
        ASSERT_TRUE(host_.CreateEx(0, nullptr, "host", WS_OVERLAPPED, CRect(0, 0, 600, 400), nullptr, 0));
    }
    void TearDown() override {
        // TearDown also runs after SetUp has failed, when there may be no window to destroy. The
        // wrappers are locals of the test bodies, so they are gone before the host.
        if (host_.m_hWnd) host_.DestroyWindow();
    }
    // Every control in the host, every component made.
    void make_all(wrappers& w) {
        // Each control gets its own child id, counting up from 2000 for the web browser to 2014
        // for the implant manager. The keywords component has no window and takes no id. A failure
        // in one helper does not stop the following ones, so a test checks HasFatalFailure() once
        // after the whole set.
        UINT id = 2000;
        make_control(w.web, &host_, id++);
        make_control(w.list, &host_, id++);
        make_control(w.info, &host_, id++);
        make_control(w.comments, &host_, id++);
        make_control(w.lut, &host_, id++);
        make_control(w.series, &host_, id++);
        make_control(w.snapshot, &host_, id++);
        make_control(w.report, &host_, id++);
        make_control(w.viewer, &host_, id++);
        make_control(w.teaching, &host_, id++);
        make_control(w.rond, &host_, id++);
        make_control(w.chooser, &host_, id++);
        make_control(w.qc, &host_, id++);
        make_control(w.fixup, &host_, id++);
        make_control(w.implant, &host_, id++);
        // Made from its ProgID instead of through a window. Without this step m_lpDispatch would
        // lead to no component, which is the state the test without windows relies on.
        ASSERT_TRUE(w.keywords.CreateDispatch(pc::keywords_progid));
    }

    // Declared before host_, so it is constructed first and destroyed last, and the host window
    // object never outlives the display.
    port::test::display display_;
    CWnd host_;
};

TEST_F(wrappers_test, each_operation_is_one_call_of_its_id_kind_and_types_with_its_result) {
    wrappers w;
    make_all(w);
    // The assertions inside make_all() end only the helper they stand in. Without this check the
    // loop would go on with wrappers that have no window or no component.
    ASSERT_FALSE(HasFatalFailure());
    for (const operation& op : operations()) {
        SCOPED_TRACE(op.name);
        port::com::ref<port::com::dispatch> d = w.component(op.on);
        // Null if the object behind the wrapper is not a recording component, for example when a
        // real one is registered under that class id.
        recording_component* rec = recording_of(d.get());
        ASSERT_TRUE(rec);
        // The components are shared by all rows of one wrapper, so the earlier calls are dropped.
        // Otherwise the count of one below would hold only for the first row.
        rec->clear_calls();
        // The answer is set for this row's id only. For Start of the study list, id 0x6003001f is
        // told to answer a VT_BOOL of true, the wrapper returns TRUE, as_variant() makes that a
        // VT_I4 of 1, and expected(VT_BOOL) gives the same.
        if (op.result != VT_EMPTY) rec->answer(op.id, scripted(op.result));
        variant got = op.call(w);
        // Exactly one call: a wrapper that asked for something extra, or did nothing, fails here.
        // It has to be an assertion, because the next line takes the first element.
        ASSERT_EQ(rec->calls().size(), 1u);
        const recorded_call& c = rec->calls()[0];
        EXPECT_EQ(c.dispid, op.id);
        EXPECT_EQ(c.kind, op.kind);
        EXPECT_EQ(c.types, op.types);
        EXPECT_TRUE(same(got, expected(op.result))) << "result of type " << op.result;
        // Also proves that the call cleared, or never set, a failure, so a result that happens to
        // look right cannot hide one.
        EXPECT_EQ(w.failure(op.on), nullptr);
    }
}

TEST_F(wrappers_test, values_cross_as_the_controls_take_them) {
    wrappers w;
    make_all(w);
    ASSERT_FALSE(HasFatalFailure());
    // Looks the recorder up anew for each use, from the wrapper's current window or dispatch
    // pointer.
    auto rec = [&](target t) { return recording_of(w.component(t).get()); };

    // Truth values are -1 and 0 on the wire; text arrives as UTF-16.
    w.list->SelectStudy(77, TRUE);
    w.info->SetRight70(FALSE);
    // Two calls go to the study information control, so below calls()[0] is the put of the truth
    // value and calls()[1] the put of this text. The text is UTF-8 here and ends in a character of
    // two bytes.
    w.info->SetStudyUid("1.2.\xC3\xA9");
    EXPECT_EQ(rec(list_t)->calls().back().args[1].boolVal, -1);
    EXPECT_EQ(rec(list_t)->calls().back().args[0].lVal, 77);
    EXPECT_EQ(rec(info_t)->calls()[0].args[0].boolVal, 0);
    EXPECT_EQ(port::com::utf8_of(rec(info_t)->calls()[1].args[0].bstrVal), "1.2.\xC3\xA9");

    // A newly allocated text by reference: the control may replace it, and
    // the caller frees whichever it holds after.
    rec(fixup_t)->write_back(0x6803000e, 0, variant::text("REPLACED"));
    {
        // The block ends the life of the text right after the checks. The record holds "LARGE"
        // because it keeps what was sent, while size holds "REPLACED", because the control's new
        // text was written through the reference. Both checks are needed: one shows the way in,
        // the other the way back.
        automation_text size("LARGE");
        w.fixup->SetMonitorSize(size.ref());
        EXPECT_EQ(port::com::utf8_of(rec(fixup_t)->calls().back().args[0].bstrVal), "LARGE");
        EXPECT_EQ(size.utf8(), "REPLACED");
    }
    // An integer by reference, and what the control writes back.
    LONG font = 12;
    // The arguments are the dispatch id, the index of the argument and the value to store there.
    // Index 0 is the pointer to font, so 12 is recorded as sent and font holds 14 after the call.
    rec(implant_t)->write_back(0x68030008, 0, variant::i4(14));
    w.implant->SetFontSize(&font);
    EXPECT_EQ(rec(implant_t)->calls().back().args[0].lVal, 12);
    EXPECT_EQ(font, 14);
    // The web browser's null variants.
    w.web->Navigate("file:///x", nullptr, nullptr, nullptr, nullptr);
    // Argument 0 is the address, so index 1 is the first of the four optional ones. A null pointer
    // from the caller is recorded as an empty variant, though the argument still travels as a
    // reference to a variant.
    EXPECT_EQ(rec(web_t)->calls().back().args[1].vt, VT_EMPTY) << "a null reference";
    // A property put and get of one id share the value.
    w.viewer->SetDocument("<doc/>");
    // No answer is scripted for the get. The recorder keeps the value of the put under its id and
    // returns it when the same id is read.
    EXPECT_EQ(w.viewer->GetDocument(), "<doc/>");
}

TEST_F(wrappers_test, a_failing_operation_answers_empty_and_leaves_the_failure_with_the_wrapper) {
    wrappers w;
    make_all(w);
    ASSERT_FALSE(HasFatalFailure());
    rq_log_capture log;
    // Makes one id of each control fail with a description and the code E_FAIL, while the other
    // ids go on working. That is what lets RunQuery succeed further down on the same control.
    recording_of(w.component(list_t).get())->fail_with(0x6003001f, "cannot start", static_cast<SCODE>(0x80004005u));
    recording_of(w.component(report_t).get())->fail_with(0x60030010, "no report", static_cast<SCODE>(0x80004005u));
    // The failure is not thrown to the caller. Start returns FALSE, which a control could also
    // answer on its own, so only the stored exception tells the two apart.
    EXPECT_EQ(w.list->Start(), FALSE);
    ASSERT_TRUE(w.list->GetDispatchException());
    EXPECT_EQ(w.list->GetDispatchException()->m_strDescription, "cannot start");
    EXPECT_EQ(w.report->GetReport(5), "");
    // The code the component failed with is kept as it came and is not replaced by a general one.
    EXPECT_EQ(w.report->GetDispatchException()->m_scError, static_cast<SCODE>(0x80004005u));
    EXPECT_TRUE(log.contains("dispatch id 0x6003001f failed: \"cannot start\""));
    // A call that succeeds on the same wrapper removes the stored exception, so a caller that
    // wants to know about Start must ask before it calls anything else.
    w.list->RunQuery();
    EXPECT_EQ(w.list->GetDispatchException(), nullptr) << "kept until the next call";
}

TEST_F(wrappers_test, wrappers_made_by_name_without_a_window_fail_in_the_class_library) {
    wrappers w;
    // Each wrapper is made from its class name only and never gets a window, so there is no
    // control behind it to take a call. The names must match the registered classes exactly, and
    // make_by_name() stops on one that does not.
    make_by_name(w.web, "CWebBrowser");
    make_by_name(w.list, "C_study_list_control");
    make_by_name(w.info, "C_study_info_control");
    make_by_name(w.comments, "C_ShowAllComments");
    make_by_name(w.lut, "C_LutControl");
    make_by_name(w.series, "C_norva_series_description");
    make_by_name(w.snapshot, "C_snapshot_manager");
    make_by_name(w.report, "C_ZeltoReportSB");
    make_by_name(w.viewer, "C_sr_viewer");
    make_by_name(w.teaching, "C_teaching_file_ctl");
    make_by_name(w.rond, "C_rond");
    make_by_name(w.chooser, "C_TemplateChooser");
    make_by_name(w.qc, "C_QCControl");
    make_by_name(w.fixup, "C_fixup_control");
    make_by_name(w.implant, "C_Implant_manager");
    ASSERT_FALSE(HasFatalFailure());
    std::unique_ptr<C_ZeltoReport> second;
    // The second report class has no rows in the table, so here it is only shown that it can be
    // made by its name.
    make_by_name(second, "C_ZeltoReport");
    ASSERT_FALSE(HasFatalFailure());

    // The same rows as in the recording test. The keywords component takes part too: it was never
    // given a dispatch object, so it fails in the same way as the controls without windows.
    for (const operation& op : operations()) {
        SCOPED_TRACE(op.name);
        // A new capture for every row, so a line logged by an earlier row cannot satisfy the
        // checks of this one.
        rq_log_capture log;
        variant got = op.call(w);
        EXPECT_TRUE(same(got, empty_of(op.result)));
        const COleDispatchException* e = w.failure(op.on);
        ASSERT_TRUE(e);
        // The failure comes from the class library before any component is involved, hence
        // E_POINTER and the text "no dispatch object" in place of a component's own error.
        EXPECT_EQ(e->m_scError, E_POINTER);
        // Controls log through CWnd and the keywords component through COleDispatchDriver, so the
        // expected prefix follows the target. With the wrong prefix the rows of keywords_t would
        // fail although the call behaved as it should.
        const std::string line = std::string(op.on == keywords_t ? "COleDispatchDriver" : "CWnd") +
                                 "::InvokeHelper: dispatch id ";
        EXPECT_TRUE(log.contains(line)) << log.text();
        EXPECT_TRUE(log.contains("\"no dispatch object\"")) << log.text();
    }
}

TEST_F(wrappers_test, create_makes_each_control_by_its_own_class_id_and_a_template_may_name_another) {
    wrappers w;
    make_all(w);
    ASSERT_FALSE(HasFatalFailure());
    // Pairs each control with the ProgID its own class id must lead to. The keywords component is
    // not in the list because the loop uses windows, and it is checked after the loop instead.
    const struct {
        target t;
        const char* progid;
    } made[] = {{web_t, pc::web_browser_progid},       {list_t, pc::study_list_progid},
                {info_t, pc::study_info_progid},       {comments_t, pc::show_all_comments_progid},
                {lut_t, pc::lut_control_progid},       {series_t, pc::series_description_progid},
                {snapshot_t, pc::snapshot_manager_progid}, {report_t, pc::report_sb_progid},
                {viewer_t, pc::sr_viewer_progid},      {teaching_t, pc::teaching_file_progid},
                {rond_t, pc::rond_progid},             {chooser_t, pc::template_chooser_progid},
                {qc_t, pc::qc_control_progid},         {fixup_t, pc::fixup_control_progid},
                {implant_t, pc::implant_manager_progid}};
    for (const auto& m : made) {
        SCOPED_TRACE(m.progid);
        recording_component* rec = recording_of(w.component(m.t).get());
        ASSERT_TRUE(rec);
        // The recorder's name tells which component was really made, so a wrapper that carries
        // another control's class id is caught here.
        EXPECT_EQ(rec->name(), m.progid);
        char shown[80] = "";
        GetWindowText(rec->window(), shown, sizeof shown);
        EXPECT_STREQ(shown, m.progid) << "the placeholder shows the control's name";
        // The parent must be the host that was passed to Create, with no extra window in between.
        EXPECT_EQ(w.control(m.t)->GetParent()->m_hWnd, host_.m_hWnd);
    }
    EXPECT_EQ(recording_of(w.component(keywords_t).get())->name(), pc::keywords_progid);

    // The second report wrapper, made by name and created.
    std::unique_ptr<C_ZeltoReport> second;
    make_by_name(second, "C_ZeltoReport");
    // The class name may be null, and the wrapper still creates the control of its own class id.
    // The name checked next is the plain report's, not that of the other report wrapper.
    ASSERT_TRUE(second->Create(nullptr, "", WS_CHILD, CRect(0, 0, 10, 10), &host_, 3000));
    EXPECT_EQ(recording_of(port::com::control_dispatch(second->m_hWnd).get())->name(), pc::report_progid);

    // The lookup table's and the report's templates name controls of other
    // class ids; bound to the wrapper, as DDX_Control does, they take its calls.
    const struct {
        const char* clsid;
        const char* progid;
    } templated[] = {{pc::lut_template_clsid, pc::lut_template_progid},
                     {pc::report_sb_template_clsid, pc::report_sb_template_progid}};
    for (const auto& t : templated) {
        // What the dialog manager makes of the template's control.
        port::com::register_control_site();
        // The window class is the control site's, and the window text carries the class id of the
        // control it must make. The site class has to be registered before this call, or there is
        // nothing to create the window from.
        HWND h = CreateWindowEx(0, port::com::control_site_class, t.clsid, WS_CHILD, 0, 0, 10, 10, host_.m_hWnd,
                                static_cast<HMENU>(3001), HINSTANCE(), nullptr);
        ASSERT_TRUE(h);
        C_LutControl bound_lut;
        C_ZeltoReportSB bound_report;
        // Both wrappers are constructed in each pass, but only the one that fits the row is bound.
        // The comparison is between pointers, not texts, so the row has to use this same constant.
        CWnd& bound = t.progid == pc::lut_template_progid ? static_cast<CWnd&>(bound_lut) : bound_report;
        // Attaches the wrapper to the window that already exists. Its own class id plays no part,
        // which is how a wrapper comes to drive a control of another class id.
        ASSERT_TRUE(bound.SubclassWindow(h));
        // One property put on each wrapper, enough to show that the call reaches the template's
        // control. Exactly one call is expected, with id 0x68030004 for the user id or 0x68030002
        // for the cache folder.
        if (&bound == &bound_lut) bound_lut.SetUserId("u");
        else bound_report.SetCacheFolder("c:\\temp\\srcache\\");
        recording_component* rec = recording_of(port::com::control_dispatch(h).get());
        ASSERT_TRUE(rec);
        EXPECT_EQ(rec->name(), t.progid);
        ASSERT_EQ(rec->calls().size(), 1u);
        EXPECT_EQ(rec->calls()[0].dispid, &bound == &bound_lut ? 0x68030004 : 0x68030002);
        // Ends the window while the wrapper bound to it still exists. The next pass creates a
        // window with the same child id 3001 under the same host.
        bound.DestroyWindow();
    }

    // The shared destroy: window, control and object go.
    auto* dynamic = new C_rond;
    ASSERT_TRUE(dynamic->Create(nullptr, "", WS_CHILD, CRect(0, 0, 10, 10), &host_, 3002));
    // The handle is copied because destroy_control_wrapper() also deletes the wrapper object,
    // after which dynamic may no longer be used.
    HWND window = dynamic->m_hWnd;
    destroy_control_wrapper(dynamic);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(port::com::control_dispatch(window)) << "a control gone is no control";
    EXPECT_FALSE(port::com::control_dispatch(host_.m_hWnd)) << "nor is a window of another class";
    // A null wrapper is accepted and nothing is done.
    destroy_control_wrapper(nullptr);
}

TEST_F(wrappers_test, the_study_list_refresh_queries_the_linked_ids_and_marks_the_study) {
    C_study_list_control list;
    ASSERT_TRUE(list.Create(nullptr, "", WS_CHILD, CRect(0, 0, 80, 40), &host_, 1036));
    recording_component* rec = recording_of(port::com::control_dispatch(list.m_hWnd).get());
    ASSERT_TRUE(rec);
    // With no linked ids the patient's own id is added, so the query never runs without one. With
    // linked ids just those are added, in their given order. P1 is among them and is not added a
    // second time.
    const struct {
        std::vector<norva_string_class> linked;
        std::vector<std::string> added;
    } cases[] = {
        {{}, {"P1"}},
        {{"P1", "P1-OLD", "X9"}, {"P1", "P1-OLD", "X9"}},
    };
    for (const auto& c : cases) {
        // One control serves both cases, so the calls of the first are dropped before the
        // positions are checked for the second.
        rec->clear_calls();
        refresh_study_list(list, "doctor", "P1", c.linked, 314);
        std::vector<DISPID> ids;
        for (const recorded_call& call : rec->calls()) ids.push_back(call.dispid);
        // The required order: clear the list, clear the patient ids, set the user, add the ids,
        // run the query, select the study. The old ids must go before the new ones are added, and
        // the study can be marked only after the query has filled the list. This makes six calls
        // for the first case and eight for the second.
        std::vector<DISPID> want = {0x60030018, 0x60030015, 0x68030010};
        for (size_t i = 0; i < c.added.size(); ++i) want.push_back(0x60030016);
        want.push_back(0x60030019);
        want.push_back(0x6003001a);
        EXPECT_EQ(ids, want);
        // Call 2 is the user id, after the two clearing calls, so the added patient ids start at
        // call 3.
        EXPECT_EQ(port::com::utf8_of(rec->calls()[2].args[0].bstrVal), "doctor");
        for (size_t i = 0; i < c.added.size(); ++i)
            EXPECT_EQ(port::com::utf8_of(rec->calls()[3 + i].args[0].bstrVal), c.added[i]);
        // The selection is the last call. It carries the study reference 314 and a true value,
        // which is -1 as the control receives it.
        const recorded_call& select = rec->calls().back();
        EXPECT_EQ(select.args[0].lVal, 314);
        EXPECT_EQ(select.args[1].boolVal, -1);
    }
    list.DestroyWindow();
}

TEST_F(wrappers_test, stepping_through_a_model_wraps_at_both_ends) {
    const struct {
        int32_t position, count, step, want;
    } rows[] = {
        {3, 4, 1, 0},   // last + 1
        {0, 4, -1, 3},  // 0 - 1
        {1, 4, 1, 2},
        {2, 4, -1, 1},
        {0, 1, 1, 0},
        {0, 1, -1, 0},
    };
    // The sum is passed in unwrapped, so it may be one below 0 or equal to the count. With four
    // components 3 + 1 = 4 becomes 0, and 0 - 1 = -1 becomes 3. With a single component both
    // directions stay at 0.
    for (const auto& r : rows)
        EXPECT_EQ(wrap_component_position(r.position + r.step, r.count), r.want) << r.position << " " << r.step;

    C_Implant_manager manager;
    ASSERT_TRUE(manager.Create(nullptr, "", WS_CHILD, CRect(0, 0, 80, 40), &host_, 10123));
    recording_component* rec = recording_of(port::com::control_dispatch(manager.m_hWnd).get());
    ASSERT_TRUE(rec);
    rec->answer(0x60030036, variant::i4(7));     // the model
    rec->answer(0x6003003d, variant::i4(4));     // the component's position: the last
    rec->answer(0x60030037, variant::i4(5));     // five components
    rec->answer(0x6003003a, variant::i4(1001));  // the one found
    // Traced with the answers above: component 1005 belongs to model 7 and has position 4. One
    // step on is 5, which with five components wraps to 0, and the component at position 0 of
    // model 7 is 1001, the value returned.
    EXPECT_EQ(step_component_in_model(manager, 1005, 1), 1001);
    // Four calls and no more: the model, the position, the count and the component found. The
    // first asks by component, 1005, while the count and the last call ask by the model, 7.
    ASSERT_EQ(rec->calls().size(), 4u);
    EXPECT_EQ(rec->calls()[0].args[0].lVal, 1005);
    EXPECT_EQ(rec->calls()[2].args[0].lVal, 7);
    const recorded_call& at = rec->calls()[3];
    EXPECT_EQ(at.dispid, 0x6003003a);
    EXPECT_EQ(at.args[0].lVal, 7);
    EXPECT_EQ(at.args[1].lVal, 0) << "past the last: the first";
    rec->clear_calls();
    // Clearing the calls leaves the scripted answers in place, so only the position needs a new
    // one. The model is still 7 and the count still 5, and 0 - 1 = -1 wraps to position 4.
    rec->answer(0x6003003d, variant::i4(0));
    step_component_in_model(manager, 1001, -1);
    EXPECT_EQ(rec->calls().back().args[1].lVal, 4) << "before the first: the last";
    manager.DestroyWindow();
}

// The web page window's template with its browser bound as the dialog
// binds it.
class web_page_dialog : public port::afx::CDialog {
public:
    // The number is the dialog template's id, and Create() in the test must be given the same one.
    web_page_dialog() : CDialog(142) {}
    CWebBrowser m_browser;
    // Runs while the dialog is being set up. DDX_Control finds the child window with id 1069 that
    // the template made and attaches m_browser to it, so the wrapper has no window, and must not
    // be called, before the dialog is created.
    void DoDataExchange(port::afx::CDataExchange* dx) override { DDX_Control(dx, 1069, m_browser); }
};

TEST_F(wrappers_test, navigate_shows_a_page_in_the_web_page_template) {
    // Registers the real components in place of the recording browser that SetUp put in. It must
    // come before the dialog is created, because the template's control is made at that moment.
    pc::register_components();
    rq_temp_dir root;
    port::set_root_folder(root.path());
    mkdir((root.path() + "/c").c_str(), 0700);
    ASSERT_TRUE(rq_write_file(root.path() + "/c/page.html",
                              "<html><body style='margin:0'><div style='position:absolute;left:0;top:0;"
                              "width:300px;height:200px;background:#00ff00'></div></body></html>"));
    web_page_dialog dlg;
    ASSERT_TRUE(dlg.Create(142));
    // Guards the rest of the test: a recording control would accept Navigate without showing
    // anything, and the wait below would then run for its full minute.
    EXPECT_EQ(recording_of(port::com::control_dispatch(dlg.m_browser.m_hWnd).get()), nullptr)
        << "the real browser, not a recording control";
    dlg.ShowWindow(SW_SHOW);
    dlg.m_browser.Navigate("file:///c:/page.html", nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(dlg.m_browser.GetDispatchException(), nullptr);
    // The page is drawn in the first child window of the browser control, so the picture has to be
    // taken from that child.
    HWND page = GetWindow(dlg.m_browser.m_hWnd, GW_CHILD);
    ASSERT_TRUE(page);
    // The page appears some time after Navigate returns, so the condition is tried again until it
    // holds or a minute has passed. Each try lets the display settle and takes a new picture. The
    // point (100, 100) lies inside the green area of 300 by 200 pixels at the top left corner, and
    // an empty picture is refused before a pixel is read.
    EXPECT_TRUE(display_.run_until(
        [&] {
            display_.settle();
            port::test::image shot = display_.grab_client(page);
            return !shot.empty() && shot.at(100, 100) == RGB(0, 255, 0);
        },
        std::chrono::minutes(1)))
        << "the page shows in the dialog";
    // The dialog goes first, while the root folder its page came from is still set. Then the
    // setting is cleared for the tests that follow.
    dlg.DestroyWindow();
    port::set_root_folder("");
}

}  // namespace
